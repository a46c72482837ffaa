#pragma once
// The runner against the simulated adapter with a simulated chip behind it, on the
// in-process hub: images really run on the chip's core and program its flash.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <thread>

#include "drivers/axf.hpp"
#include "drivers/pow_mod.hpp"
#include "link/cice.hpp"
#include "link/hub_transport.hpp"
#include "link/ice_m4.hpp"
#include "link/port_registry.hpp"
#include "link/transport.hpp"
#include "sim/sim_adapter.hpp"
#include "sim/target/sim_target.hpp"

namespace quillon::test {

inline std::filesystem::path ImageFile(const std::string& name) {
  return std::filesystem::path(QUILLON_BINARY_DIR) / name;
}

class RunnerTest : public ::testing::Test {
 public:
  // The adapter's firmware decides whether calls take one request each (the core
  // wait and the call request) or the older separate requests and status polls.
  static constexpr uint32_t kFirmwareWithCalls = link::proto::kCoreCallFirmware;
  static constexpr uint32_t kFirmwareWithoutCalls = link::proto::kCoreCallFirmware - 1;

 protected:
  void SetUp() override {
    link::InProcessHub::Instance().DetachAll();
    link::PortRegistry::Instance().SetTransports({std::make_shared<link::HubTransport>()});
  }
  void TearDown() override {
    ice_.reset();
    link::PortRegistry::Instance().CloseAll();
    link::InProcessHub::Instance().DetachAll();
  }

  // Skips the test when the images were not built (no ARM cross compiler).
  bool HaveImages() { return std::filesystem::exists(ImageFile("FlashAlgorithm_Zelvix.a")); }

  void AttachChip(sim::ChipProfile profile, uint32_t firmware = kFirmwareWithCalls) {
    ice_.reset();
    link::InProcessHub::Instance().DetachAll();
    chip_ = std::make_shared<sim::SimTarget>(std::move(profile));
    sim::SimAdapterConfig cfg;
    cfg.firmwareVersion = firmware;
    adapter_ = std::make_shared<sim::SimAdapter>(cfg, chip_);
    link::InProcessHub::Instance().Attach("a0", adapter_);
    ice_ = std::make_unique<CICE_M4_Cache>();
    ice_->Open(0);
    ASSERT_TRUE(ice_->IsOpen());
    ice_->GetAdapterInfo(link::proto::kHostBuildNumber);
    ASSERT_EQ(ice_->HasCoreCalls(), firmware >= link::proto::kCoreCallFirmware);
    ice_->MCU_RESET(0, 0, 0, 0);
  }

  // The key exchange as the dialogs run it: the target's key stays at the
  // reserved area of the random image, the host's is returned.
  std::array<uint8_t, 16> Exchange(CAxf& rnd) {
    using namespace drivers;
    uint32_t t = rnd.GetReservedAddress() + 16;
    rnd.StartRand();
    uint8_t h[16];
    EXPECT_TRUE(DrawExchangeSecret(h));
    for (uint32_t i = 0; i < 16; ++i) {
      rnd.BusyLoop();
      std::this_thread::sleep_for(std::chrono::microseconds(200 * (i % 5)));
      rnd.StoreRand(t + i);
      uint8_t b;
      ice_->Read_Block(t + i, 1, &b);
    }
    U128 hostSecret{};
    for (int i = 0; i < 16; ++i) hostSecret[i / 4] |= uint32_t(h[i]) << (8 * (i % 4));
    const U128 g = {kExchangeGenerator, 0, 0, 0};
    rnd.PowMod(16, g.data(), kExchangeModulus.data(), t);
    U128 a = PowMod128(g, kExchangeModulus, hostSecret);
    uint8_t bBytes[16];
    rnd.WaitPowModResult(bBytes);
    U128 b{};
    for (int i = 0; i < 16; ++i) b[i / 4] |= uint32_t(bBytes[i]) << (8 * (i % 4));
    rnd.PowMod(16, a.data(), kExchangeModulus.data(), t);
    U128 key = PowMod128(b, kExchangeModulus, hostSecret);
    uint8_t targetKey[16];
    rnd.WaitPowModResult(targetKey);
    std::array<uint8_t, 16> out{};
    for (int i = 0; i < 16; ++i) out[i] = uint8_t(key[i / 4] >> (8 * (i % 4)));
    lastTargetKey_.assign(targetKey, targetKey + 16);
    return out;
  }

  static std::vector<uint8_t> RandomBytes(size_t n, uint32_t seed) {
    std::mt19937 g(seed);
    std::vector<uint8_t> v(n);
    for (auto& b : v) b = uint8_t(g());
    return v;
  }

  std::shared_ptr<sim::SimTarget> chip_;
  std::shared_ptr<sim::SimAdapter> adapter_;
  std::unique_ptr<CICE_M4_Cache> ice_;
  std::vector<uint8_t> lastTargetKey_;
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

}  // namespace quillon::test
