// The emulated core on its own: code the debugger rewrites takes effect.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

#include "sim/target/arm_core.hpp"

namespace quillon::sim {
namespace {

struct QuietBus : CoreBus {
  uint32_t MmioRead(uint32_t, unsigned) override { return 0; }
  void MmioWrite(uint32_t, unsigned, uint32_t) override {}
};

void Put16(std::vector<uint8_t>& m, uint32_t at, uint16_t v) {
  m[at] = uint8_t(v);
  m[at + 1] = uint8_t(v >> 8);
}

// A loop whose one translated block starts in one 4 KiB page and runs on into the
// next: rewriting an instruction in the second page changes what the running core
// does, as rewriting one in the first page does.
TEST(ArmCoreTest, CodeRewrittenInTheSecondPageOfABlockTakesEffect) {
  QuietBus bus;
  constexpr uint32_t kBase = 0x20000000u;
  std::vector<uint8_t> ram(0x4000, 0);
  Put16(ram, 0xFFC, 0x2100);   // movs r1, #0
  Put16(ram, 0xFFE, 0xBF00);   // nop
  Put16(ram, 0x1000, 0x2001);  // movs r0, #1      <- the next page
  Put16(ram, 0x1002, 0xE7FB);  // b 0xFFC
  ArmCore core(CoreKind::M4, bus, {{kBase, uint32_t(ram.size()), ram.data(), true}}, {}, false, 48);
  // The core runs on its own thread, which a loaded machine may not schedule for a while: run it in
  // short slices until r0 shows the value or a generous deadline passes.
  auto runUntilR0 = [&](uint32_t want) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    uint32_t r0 = 0;
    do {
      core.Run();
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
      EXPECT_TRUE(core.Halt());
      EXPECT_TRUE(core.ReadReg(0, &r0));
    } while (r0 != want && std::chrono::steady_clock::now() < deadline);
    return r0;
  };
  core.Reset(kBase + 0x3000, kBase + 0xFFC, false);
  EXPECT_EQ(runUntilR0(1), 1u);
  for (uint16_t value = 2; value < 6; ++value) {
    Put16(ram, 0x1000, uint16_t(0x2000 | value));  // movs r0, #value
    core.InvalidateCode(kBase + 0x1000, 2);
    EXPECT_EQ(runUntilR0(value), value);
  }
  // The same while the core runs.
  core.Run();
  std::this_thread::sleep_for(std::chrono::milliseconds(10));
  Put16(ram, 0x1000, 0x2009);
  core.InvalidateCode(kBase + 0x1000, 2);
  EXPECT_EQ(runUntilR0(9), 9u);
}

}  // namespace
}  // namespace quillon::sim
