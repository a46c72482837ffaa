// The emulated core on its own: code the debugger rewrites takes effect, and
// a halt stops the core whenever and however it is asked.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <ctime>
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

// The running code rewrites an instruction it has already run, then runs it again:
// the new instruction is what runs, whether the store goes through the address
// the code runs from or through another address of the same bytes, and however
// wide the store. A store next to the code, in its page, lands in memory.
TEST(ArmCoreTest, CodeTheCoreRewritesItselfTakesEffectWhenItRunsAgain) {
  constexpr uint32_t kBase = 0x20000000u, kAlias = 0x30000000u;
  struct Case {
    const char* what;
    uint32_t storeBase;                                    // where the rewriting store goes
    uint16_t store;                                        // the rewriting store of r3 to [r1]
    uint32_t r3;                                           // what it stores: movs r0, #7 first
  } const cases[] = {{"halfword", kBase, 0x800B, 0x2007},  // strh r3, [r1]
                     {"word", kBase, 0x600B, 0x60232007},  // str r3, [r1]
                     {"halfword through the alias", kAlias, 0x800B, 0x2007},
                     {"word through the alias", kAlias, 0x600B, 0x60232007}};
  for (const Case& c : cases) {
    QuietBus bus;
    std::vector<uint8_t> ram(0x4000, 0);
    Put16(ram, 0x100, 0x2001);   // movs r0, #1       <- rewritten
    Put16(ram, 0x102, 0x6023);   // str r3, [r4]      (next to the code)
    Put16(ram, 0x104, 0x2A00);   // cmp r2, #0
    Put16(ram, 0x106, 0xD103);   // bne 0x110
    Put16(ram, 0x108, c.store);  // the rewriting store
    Put16(ram, 0x10A, 0x2201);   // movs r2, #1
    Put16(ram, 0x10C, 0xE7F8);   // b 0x100
    Put16(ram, 0x10E, 0xBF00);   // nop
    Put16(ram, 0x110, 0xBE00);   // bkpt
    const uint32_t size = uint32_t(ram.size());
    ArmCore core(CoreKind::M4, bus, {{kBase, size, ram.data(), true}, {kAlias, size, ram.data(), true}}, {}, true, 48);
    core.Reset(kBase + 0x3000, kBase + 0x100, false);
    ASSERT_TRUE(core.WriteReg(1, c.storeBase + 0x100)) << c.what;
    ASSERT_TRUE(core.WriteReg(3, c.r3)) << c.what;
    ASSERT_TRUE(core.WriteReg(4, kBase + 0x120)) << c.what;
    core.Run();
    ASSERT_TRUE(core.WaitStopped(20'000)) << c.what;
    EXPECT_TRUE(core.IsHalted()) << c.what;
    uint32_t r0 = 0, pc = 0;
    ASSERT_TRUE(core.ReadReg(0, &r0)) << c.what;
    ASSERT_TRUE(core.ReadReg(15, &pc)) << c.what;
    EXPECT_EQ(r0, 7u) << c.what;
    EXPECT_EQ(pc, kBase + 0x110) << c.what;
    // The chip's memory holds both stores.
    EXPECT_EQ(ram[0x100] | ram[0x101] << 8, 0x2007) << c.what;
    uint32_t next = 0;
    for (int i = 0; i < 4; ++i) next |= uint32_t(ram[0x120 + i]) << (8 * i);
    EXPECT_EQ(next, c.r3) << c.what;
  }
}

// A core asked to halt stops at its next block, however its thread is
// scheduled: a halt asked at any point of the thread's cycle (idle, about to
// run a slice, inside one, between two) lands, and the core stays in its loop.
TEST(ArmCoreTest, HaltsAskedAtAnyPointOfTheCoreThreadsCycleLand) {
  QuietBus bus;
  constexpr uint32_t kBase = 0x20000000u;
  std::vector<uint8_t> ram(0x4000, 0);
  Put16(ram, 0x100, 0xE7FE);  // b .
  ArmCore core(CoreKind::M0, bus, {{kBase, uint32_t(ram.size()), ram.data(), true}}, {}, true, 48);
  core.Reset(kBase + 0x3000, kBase + 0x100, false);
  for (int i = 0; i < 2000; ++i) {
    core.Run();
    // From no pause at all to well past a slice.
    const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds((i * 37) % 1500);
    while (std::chrono::steady_clock::now() < until) {
    }
    ASSERT_TRUE(core.Halt(500)) << i;
    uint32_t pc = 0;
    ASSERT_TRUE(core.ReadReg(15, &pc)) << i;
    ASSERT_EQ(pc, kBase + 0x100) << i;
  }
}

// A peripheral whose accesses the test can make take a long while of the core
// thread's own processor time, as any work of that thread outside the code
// does (a peripheral's model, the work pending before a slice, page faults).
struct SlowBus : CoreBus {
  std::atomic<bool> slow{false}, entered{false}, left{false};
  std::chrono::milliseconds cpu{0};
  uint32_t Access() {
    if (slow.exchange(false)) {
      entered = true;
      timespec start{}, now{};
      clock_gettime(CLOCK_THREAD_CPUTIME_ID, &start);
      auto ns = [](const timespec& t) { return int64_t(t.tv_sec) * 1'000'000'000 + t.tv_nsec; };
      do clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
      while (ns(now) - ns(start) < std::chrono::duration_cast<std::chrono::nanoseconds>(cpu).count());
      left = true;
    }
    return 0;
  }
  uint32_t MmioRead(uint32_t, unsigned) override { return Access(); }
  void MmioWrite(uint32_t, unsigned, uint32_t) override { Access(); }
};

// A halt asked while the core thread spends its processor time in a
// peripheral access waits for the access, then stops the core at the next
// instruction: the core never ran code past the request, so it did halt,
// however long the access took.
TEST(ArmCoreTest, AHaltWaitsOutAPeripheralAccessThatTakesLongerThanItsLimit) {
  constexpr uint32_t kBase = 0x20000000u, kPeripheral = 0x40000000u;
  struct Case {
    const char* what;
    uint16_t access;
  } const cases[] = {{"read", 0x6808},    // ldr r0, [r1]
                     {"write", 0x6008}};  // str r0, [r1]
  for (const Case& c : cases) {
    SlowBus bus;
    bus.cpu = std::chrono::milliseconds(250);  // five times the halt's limit
    std::vector<uint8_t> ram(0x4000, 0);
    Put16(ram, 0x100, c.access);
    Put16(ram, 0x102, 0xE7FD);  // b 0x100
    ArmCore core(CoreKind::M0, bus, {{kBase, uint32_t(ram.size()), ram.data(), true}}, {{kPeripheral, 0x1000}}, true,
                 48);
    core.Reset(kBase + 0x3000, kBase + 0x100, false);
    ASSERT_TRUE(core.WriteReg(1, kPeripheral));
    bus.slow = true;
    core.Run();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!bus.entered && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_TRUE(bus.entered) << c.what;
    EXPECT_TRUE(core.Halt(50)) << c.what;
    EXPECT_TRUE(bus.left) << c.what;
    EXPECT_TRUE(core.IsHalted()) << c.what;
    EXPECT_FALSE(core.IsLockedUp()) << c.what;
    uint32_t pc = 0;
    EXPECT_TRUE(core.ReadReg(15, &pc)) << c.what;
    EXPECT_TRUE(pc == kBase + 0x100 || pc == kBase + 0x102) << c.what << " " << std::hex << pc;
    // And it runs on from there.
    core.Run();
    EXPECT_TRUE(core.Halt(500)) << c.what;
  }
}

}  // namespace
}  // namespace quillon::sim
