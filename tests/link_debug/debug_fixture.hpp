#pragma once
// One simulated adapter with a simulated chip (ARM core included) on the in-process
// hub, and helpers to call a routine on it the way the algorithm runner does.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "link/cice.hpp"
#include "link/hub_transport.hpp"
#include "link/ice_m0.hpp"
#include "link/ice_m4.hpp"
#include "link/port_registry.hpp"
#include "link/transport.hpp"
#include "sim/sim_adapter.hpp"
#include "sim/target/sim_target.hpp"
#include "tests/sim_target/thumb_routines.hpp"
#include "tests/support/hub_link.hpp"

namespace quillon::test {

using namespace link::proto;

constexpr uint32_t kCodeBase = 0x20000100u;
constexpr uint32_t kReturnWord = 0x20000400u;
constexpr uint32_t kStaticBase = 0x20000800u;
constexpr uint32_t kDataBase = 0x20001000u;
constexpr uint32_t kStackTop = 0x20003000u;

class DebugLinkTest : public ::testing::Test {
 protected:
  HubLink hub_{20};  // 5000 ms -> 1000 ms

  void AttachChip(sim::ChipProfile profile, sim::SimAdapterConfig cfg = {}, sim::SimTargetOptions options = {}) {
    chip_ = std::make_shared<sim::SimTarget>(std::move(profile), options);
    adapter_ = std::make_shared<sim::SimAdapter>(cfg, chip_);
    link::InProcessHub::Instance().Attach("a0", adapter_);
  }

  // Loads the routines into RAM and plants a software breakpoint on the return word.
  void Download(CICE& ice) {
    ice.Write_Block(kCodeBase, sizeof(kThumbRoutines), kThumbRoutines);
    ice.WriteMemWord(kReturnWord, 0);
    ice.ClearAllBreakPoints();
    ice.SetBreakPoint(kReturnWord, CICE::kBpSoftware);
    ASSERT_TRUE(ice.CommitBreakPoints(nullptr, 0, CICE::kBpAllKinds));
  }

  // Starts the routine at kCodeBase + entry with r0..r3 and waits (1 ms polls) until
  // the core halts. False when it does not within timeoutMs.
  static bool Call(CICE& ice, uint32_t entry, std::initializer_list<uint32_t> args, int timeoutMs = 2000) {
    uint32_t ids[8], values[8];
    uint32_t n = 0;
    for (uint32_t a : args) ids[n] = kRegR0 + n, values[n] = a, ++n;
    ids[n] = kRegSB, values[n++] = kStaticBase;
    ids[n] = kRegSP, values[n++] = kStackTop;
    ids[n] = kRegLR, values[n++] = kReturnWord | 1u;
    ids[n] = kRegPC, values[n++] = (kCodeBase + entry) | 1u;
    ice.MCU_Stop_Run();
    ice.WriteCoreRegs(n, ids, values);
    ice.MCU_Run();
    return WaitHalted(ice, timeoutMs);
  }

  static bool WaitHalted(CICE& ice, int timeoutMs) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < deadline) {
      if (ice.IsCoreHalted()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
  }

  std::shared_ptr<sim::SimTarget> chip_;
  std::shared_ptr<sim::SimAdapter> adapter_;
};

template <typename F>
std::string ThrownText(F&& f) {
  try {
    f();
  } catch (const CICEException& e) {
    return e.GetText();
  }
  return "";
}

inline uint32_t WordOf(const std::vector<uint8_t>& b, size_t i = 0) {
  return b.size() < i + 4 ? 0 : LoadU32(b.data() + i);
}

}  // namespace quillon::test
