// The running code and the debugger polling a busy flash controller: they wait the
// command out on the bus instead of spinning through it, yet every read during the
// command still sees the controller busy, and code that gives up after so many polls still gives up on
// a controller that never becomes ready.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

#include "link/protocol.hpp"
#include "sim/target/family_profiles.hpp"
#include "sim/target/sim_target.hpp"
#include "target/include/isp_regs.h"
#include "tests/sim_target/chip_probe.hpp"

namespace quillon::test {
namespace {

using namespace link::proto;

constexpr uint32_t kCodeAt = 0x20000000u;

// isp_word(r0 = controller, r1 = address, r2 = word, r5 = poll limit): programs one
// word, then polls ISPTRG until it clears or the limit runs out; r3 is the last read.
//   movs r3, #0x21 ; str r3, [r0, #0xC] ; str r1, [r0, #4] ; str r2, [r0, #8]
//   movs r3, #1 ; str r3, [r0, #0x10]
// 1: ldr r3, [r0, #0x10] ; cmp r3, #0 ; beq 2f ; subs r5, #1 ; bne 1b
// 2: bkpt
const std::vector<uint8_t> kProgramAndPoll = {0x21, 0x23, 0xC3, 0x60, 0x41, 0x60, 0x82, 0x60, 0x01, 0x23, 0x03, 0x61,
                                              0x03, 0x69, 0x00, 0x2B, 0x01, 0xD0, 0x01, 0x3D, 0xFA, 0xD1, 0x00, 0xBE};
// The same up to the trigger, then bkpt: the command runs on after the core stops.
const std::vector<uint8_t> kProgramOnly = {0x21, 0x23, 0xC3, 0x60, 0x41, 0x60, 0x82,
                                           0x60, 0x01, 0x23, 0x03, 0x61, 0x00, 0xBE};

struct Outcome {
  uint32_t lastRead = 0, pollsLeft = 0;
  uint64_t elapsedNs = 0;
};

Outcome RunOnChip(Chip& chip, const std::vector<uint8_t>& code, uint32_t address, uint32_t word, uint32_t limit) {
  Outcome out;
  const sim::ChipProfile& p = chip.target.Profile();
  chip.Wr(p.ispBase + ISP_REG_CTL, ISPCTL_ENABLE_SECURE);
  EXPECT_TRUE(chip.target.Load(kCodeAt, code));
  auto& core = chip.target.Core();
  core.WriteReg(kRegR0, p.ispBase);
  core.WriteReg(kRegR1, address);
  core.WriteReg(kRegR2, word);
  core.WriteReg(kRegR3, 0xDEADu);
  core.WriteReg(5, limit);
  core.WriteReg(kRegPC, kCodeAt);
  const uint64_t before = core.NowNs();
  core.Run();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!core.IsHalted() && !core.IsLockedUp() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_TRUE(core.IsHalted());
  if (!core.IsHalted()) core.Halt();
  out.elapsedNs = core.NowNs() - before;
  core.ReadReg(kRegR3, &out.lastRead);
  core.ReadReg(5, &out.pollsLeft);  // r5
  return out;
}

TEST(SimTargetBusyWait, CoreWaitsOutACommandInAPollOrTwo) {
  auto profile = sim::ProfileCortexM0();
  Chip chip(profile);
  const uint32_t limit = 100000;
  const Outcome o = RunOnChip(chip, kProgramAndPoll, 0x400, 0x5A5AC3C3u, limit);
  EXPECT_EQ(o.lastRead, 0u);
  // The first poll found the command running; the wait on the bus took it to its end.
  const uint32_t busyPolls = limit - o.pollsLeft;
  EXPECT_GE(busyPolls, 1u);
  EXPECT_LE(busyPolls, 2u);
  // The command took the time the model gives it, no less.
  EXPECT_GE(o.elapsedNs, uint64_t{profile.ispLatencyUs} * 1000);
  EXPECT_EQ(chip.target.Peek(0x400, 4), (std::vector<uint8_t>{0xC3, 0xC3, 0x5A, 0x5A}));
  EXPECT_EQ(chip.Ctl() & ISPCTL_ISPFF, 0u);
}

TEST(SimTargetBusyWait, DebuggerSeesTheCommandRunAfterTheCoreStopped) {
  auto profile = sim::ProfileCortexM0();
  Chip chip(profile);
  const Outcome o = RunOnChip(chip, kProgramOnly, 0x800, 0x12345678u, 1);
  EXPECT_LT(o.elapsedNs, uint64_t{profile.ispLatencyUs} * 1000);
  // The debugger's read finds the command running; its next read comes a round
  // trip of the adapter's link later, when the command has ended.
  const uint32_t trg = profile.ispBase + ISP_REG_TRG;
  EXPECT_EQ(chip.Rd(trg) & ISPTRG_GO, ISPTRG_GO);
  EXPECT_EQ(chip.Rd(trg) & ISPTRG_GO, 0u);
  EXPECT_EQ(chip.target.Peek(0x800, 4), (std::vector<uint8_t>{0x78, 0x56, 0x34, 0x12}));
}

TEST(SimTargetBusyWait, PollLimitStillRunsOutOnAControllerThatNeverBecomesReady) {
  auto profile = sim::ProfileCortexM0();
  profile.ispLatencyUs = 0xFFFFFFFFu;  // over an hour: ready never, as far as the code can tell
  Chip chip(profile);
  const uint32_t limit = 20000;
  const Outcome o = RunOnChip(chip, kProgramAndPoll, 0x400, 0, limit);
  EXPECT_EQ(o.pollsLeft, 0u);  // the code gave up
  EXPECT_EQ(o.lastRead & ISPTRG_GO, ISPTRG_GO);
  EXPECT_LT(o.elapsedNs, uint64_t{profile.ispLatencyUs} * 1000);
  // A controller that stays busy takes no further command, and the debugger's
  // polls find it busy however many there are.
  for (int i = 0; i < 1000; ++i) ASSERT_EQ(chip.Rd(profile.ispBase + ISP_REG_TRG) & ISPTRG_GO, ISPTRG_GO) << i;
}

}  // namespace
}  // namespace quillon::test
