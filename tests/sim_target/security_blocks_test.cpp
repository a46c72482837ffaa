// The chip's debug-protection and life-cycle request blocks as the running code
// sees them on the bus: results, state words, and what holds from the next reset.
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "sim/parts/part_chip.hpp"
#include "sim/target/sim_target.hpp"
#include "target/include/security_regs.h"

namespace quillon::test {
namespace {

constexpr uint32_t kDpm = 0x40402600u, kPlm = 0x40402700u, kAlias = 0x10000000u;
constexpr uint32_t kNsRam = 0x30000000u, kSecureRam = 0x20000000u;

class Blocks : public ::testing::Test {
 protected:
  sim::SimTarget chip{sim::ProfileCortexM55()};

  // A request as an image sends it, through the core's bus.
  uint32_t Dpm(uint32_t flags, std::array<uint32_t, 8> pw = {}, uint32_t view = 0) {
    for (uint32_t i = 0; i < 8; ++i) chip.MmioWrite(kDpm + view + 4 + 4 * i, 4, pw[i]);
    chip.MmioWrite(kDpm + view + DPM_REQ_FLAGS, 4, flags);
    return chip.MmioRead(kDpm + view + DPM_REQ_STS, 4);
  }
  uint32_t Stage(uint32_t stage, uint32_t view = 0) {
    chip.MmioWrite(kPlm + view + PLM_REQ_STAGE, 4, stage);
    return chip.MmioRead(kPlm + view + PLM_REQ_STS, 4);
  }
  bool DebugReads(uint32_t address) {
    uint8_t b[4];
    return chip.Read(address, b);
  }
};

TEST_F(Blocks, DisabledSideRefusesDebugFromTheResetOnEvenWithItsPassword) {
  ASSERT_EQ(Dpm(0x80000u | 0x10000u, {0, 0, 0, 0, 7, 7, 7, 7}), 0u);
  EXPECT_EQ(chip.MmioRead(kDpm + DPM_REG_NSSTATE, 4), 0x100u | 0x10000u);
  EXPECT_TRUE(DebugReads(kNsRam));
  chip.ResetChip(true);
  EXPECT_FALSE(DebugReads(kNsRam));
  EXPECT_TRUE(DebugReads(kSecureRam));
  for (uint32_t i = 0; i < 4; ++i) chip.MmioWrite(0xF0001660u + 4 * i, 4, 7);
  chip.MmioWrite(0xF0001650u, 4, 0x9D938789u);
  EXPECT_FALSE(DebugReads(kNsRam));
  // And nothing about the side changes any more.
  EXPECT_NE(Dpm(0x20000u), 0u);
}

TEST_F(Blocks, LockWithoutAPasswordGuardsWithTheErasedPassword) {
  ASSERT_EQ(Dpm(0x2u), 0u);
  EXPECT_EQ(chip.MmioRead(kDpm + DPM_REG_SSTATE, 4), 0x20000u);
  chip.ResetChip(true);
  EXPECT_FALSE(DebugReads(kSecureRam));
  for (uint32_t i = 0; i < 4; ++i) chip.MmioWrite(0xF0001610u + 4 * i, 4, 0xFFFFFFFFu);
  chip.MmioWrite(0xF0001600u, 4, 0x9D938789u);
  EXPECT_TRUE(DebugReads(kSecureRam));
}

TEST_F(Blocks, NonSecureViewReachesOnlyTheNonSecureSide) {
  EXPECT_NE(Dpm(0x8u, {1, 1, 1, 1}, kAlias), 0u);
  EXPECT_EQ(chip.MmioRead(kDpm + DPM_REG_SSTATE, 4), 0u);
  EXPECT_EQ(Dpm(0x80000u, {0, 0, 0, 0, 2, 2, 2, 2}, kAlias), 0u);
  EXPECT_EQ(chip.MmioRead(kDpm + kAlias + DPM_REG_NSSTATE, 4), 0x100u);
  EXPECT_NE(Stage(3, kAlias), 0u);
  EXPECT_EQ(chip.MmioRead(kPlm + PLM_REG_STAGE, 4), 1u);
}

TEST_F(Blocks, StageMovesOnlyForwardToKnownStages) {
  struct Step {
    uint32_t stage;
    bool applied;
    uint32_t after;
  };
  const Step steps[] = {{0, false, 1}, {2, false, 1}, {3, true, 3}, {1, false, 3},
                        {3, false, 3}, {5, false, 3}, {7, true, 7}, {8, false, 7}};
  for (const Step& s : steps) {
    EXPECT_EQ(Stage(s.stage) == 0, s.applied) << s.stage;
    EXPECT_EQ(chip.MmioRead(kPlm + PLM_REG_STAGE, 4), s.after) << s.stage;
    EXPECT_EQ(chip.MmioRead(0xF00016F0u, 4), s.after) << s.stage;
  }
}

TEST(SecurityBlocks, AChipWithoutTheBlocksAnswersNoRequestAsApplied) {
  // The Cortex-M85 chips keep their blocks elsewhere; one without TrustZone has none.
  for (sim::ChipProfile p : {sim::ProfileCortexM85(), sim::ProfileCortexM4()}) {
    sim::SimTarget chip(p);
    chip.MmioWrite(kPlm + PLM_REQ_STAGE, 4, 3);
    EXPECT_NE(chip.MmioRead(kPlm + PLM_REQ_STS, 4), 0u) << p.name;
    chip.MmioWrite(kDpm + DPM_REQ_FLAGS, 4, 0x20000u);
    EXPECT_NE(chip.MmioRead(kDpm + DPM_REQ_STS, 4), 0u) << p.name;
  }
}

// A chip that reads its settings from information-flash records (Krivax) takes
// them at a power-on only: the debug-protection record, the life-cycle stage
// and the non-secure boundary written since leave the chip as it was through
// any reset, and hold from the power cycle on.
TEST(InformationFlashRecords, TakeHoldAtAPowerOnNotAtAReset) {
  auto p = sim::PartChip("Krivax");
  ASSERT_TRUE(p);
  ASSERT_TRUE(p->recordsAtPowerOnOnly);
  ASSERT_NE(p->nscbaAddress, 0u);
  sim::SimTarget chip(*p);
  auto le = [](std::vector<uint32_t> words) {
    std::vector<uint8_t> b;
    for (uint32_t w : words)
      for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(w >> (8 * i)));
    return b;
  };
  // {non-secure DPM state, life-cycle stage, non-secure boundary}
  auto seen = [&] {
    return std::array<uint32_t, 3>{chip.MmioRead(p->dpmStateRegisters + 0x54, 4),
                                   chip.MmioRead(p->dpmStateRegisters + 0x104, 4), chip.NonSecureBoundary()};
  };
  const std::array<uint32_t, 3> before = seen();
  EXPECT_EQ(before[1], 1u);
  EXPECT_EQ(before[2], 0xFFFFFFFFu);
  // Lock the non-secure side, stage 3 (Deployed), the boundary at 128 KiB.
  ASSERT_TRUE(chip.Load(p->dpmRecordAddress, le({0x20000u, 0, 0, 0, 0, 0, 0, 0, 0})));
  ASSERT_TRUE(chip.Load(p->plmRecordAddress, le({3})));
  ASSERT_TRUE(chip.Load(p->nscbaAddress, le({0x20000u})));
  for (bool halt : {true, false}) {
    chip.ResetChip(halt);
    EXPECT_EQ(seen(), before) << "reset, halt " << halt;
  }
  chip.PowerCycle();
  const std::array<uint32_t, 3> after = seen();
  EXPECT_NE(after[0], before[0]);
  EXPECT_EQ(after[1], 3u);
  EXPECT_EQ(after[2], 0x20000u);
  chip.ResetChip(true);
  EXPECT_EQ(seen(), after);
}

}  // namespace
}  // namespace quillon::test
