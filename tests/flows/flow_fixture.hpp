#pragma once
// The flows against a simulated Sylvex chip (built from the catalogue's part
// record) behind a simulated adapter on the in-process hub, with a recording
// FlowEvents that answers questions from a script.
#include <gtest/gtest.h>

#include <atomic>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "config/app_config.hpp"
#include "config/config.hpp"
#include "flows/families/registry.hpp"
#include "flows/session.hpp"
#include "drivers/family_target.hpp"
#include "flows/adapter_claim.hpp"
#include "flows/algorithms.hpp"
#include "flows/families/sylvex.hpp"
#include "flows/flow_events.hpp"
#include "link/cice.hpp"
#include "link/hub_transport.hpp"
#include "link/ice_global_mutex.hpp"
#include "link/ice_m0.hpp"
#include "link/port_registry.hpp"
#include "sim/parts/part_chip.hpp"
#include "sim/sim_adapter.hpp"
#include "sim/target/sim_target.hpp"

namespace quillon::test {

class RecordingEvents : public flows::FlowEvents {
 public:
  struct Question {
    std::string text;
    flows::Buttons buttons;
    flows::Icon icon;
  };
  void Post(flows::ProgressEvent event, uint32_t value) override {
    std::lock_guard lock(mutex_);
    posts.emplace_back(event, value);
    if (onPost) onPost(event, value);
  }
  flows::Answer Ask(const std::string& text, flows::Buttons buttons, flows::Icon icon) override {
    std::lock_guard lock(mutex_);
    questions.push_back({text, buttons, icon});
    if (answers.empty()) return buttons == flows::Buttons::YesNo ? flows::Answer::No : flows::Answer::Cancel;
    flows::Answer a = answers.front();
    answers.pop_front();
    return a;
  }
  bool Stopped() override { return stop.load(); }

  bool Posted(flows::ProgressEvent event) {
    std::lock_guard lock(mutex_);
    for (auto& p : posts)
      if (p.first == event) return true;
    return false;
  }

  std::vector<std::pair<flows::ProgressEvent, uint32_t>> posts;
  std::vector<Question> questions;
  std::deque<flows::Answer> answers;
  std::atomic<bool> stop{false};
  std::function<void(flows::ProgressEvent, uint32_t)> onPost;

 private:
  std::recursive_mutex mutex_;
};

// The first adapter on the bus, without asking.
inline int ClaimFirst(CICE& ice, CICEGlobalMutex& owner) {
  const std::vector<uint32_t> ids = flows::ListAdapterIds(&ice);
  if (ids.empty()) return flows::kClaimNone;
  flows::SelectAdapterIndex(&ice, 0, ids);
  owner.SetAdapterId(ids[0]);
  return flows::kClaimChosen;
}

inline std::filesystem::path ImageFile(const std::string& name) {
  return std::filesystem::path(QUILLON_BINARY_DIR) / name;
}

class SylvexFlowTest : public ::testing::Test {
 protected:
  using SylvexIce = CICE_Sylvex<CICE_M0_Cache>;

  void SetUp() override {
    link::InProcessHub::Instance().DetachAll();
    link::PortRegistry::Instance().SetTransports({std::make_shared<link::HubTransport>()});
    auto profile = sim::PartChip("Sylvex");
    ASSERT_TRUE(profile.has_value());
    chip_ = std::make_shared<sim::SimTarget>(*profile);
    adapter_ = std::make_shared<sim::SimAdapter>(sim::SimAdapterConfig{}, chip_);
    link::InProcessHub::Instance().Attach("a0", adapter_);
    ice_ = std::make_unique<SylvexIce>();
    ice_->Open(0);
    ASSERT_TRUE(ice_->IsOpen());
    desc_ = flows::SylvexDescription(flows::kSeriesSylvex);
  }
  void TearDown() override {
    algorithms_ = {};
    ice_.reset();
    link::PortRegistry::Instance().CloseAll();
    link::InProcessHub::Instance().DetachAll();
  }

  // Skips the test when the images were not built (no ARM cross compiler).
  bool HaveImages() { return std::filesystem::exists(ImageFile("FlashAlgorithm_TavrelM0.a")); }
  void LoadImages() {
    flows::LoadAlgorithmFiles(*ice_, algorithms_, ImageFile("RandAlgorithm_TavrelM0.a"),
                              ImageFile("FlashAlgorithm_TavrelM0.a"));
  }

  std::vector<uint8_t> ChipBytes(uint32_t address, uint32_t length) { return chip_->Peek(address, length); }

  static std::vector<uint8_t> RandomBytes(size_t n, uint32_t seed) {
    std::mt19937 g(seed);
    std::vector<uint8_t> v(n);
    for (auto& b : v) b = uint8_t(g());
    return v;
  }

  std::shared_ptr<sim::SimTarget> chip_;
  std::shared_ptr<sim::SimAdapter> adapter_;
  std::unique_ptr<SylvexIce> ice_;
  flows::FamilyDescription desc_;
  flows::Algorithms algorithms_;
  RecordingEvents events_;
};

// A session of a TrustZone family (named series_) on its simulated chip, with
// or without secure debug access, claimed on its own.
class TzChipSession : public ::testing::Test {
 protected:
  explicit TzChipSession(const char* series) : series_(series) {}
  // adjust: what the test changes in the chip before it is made (null: nothing).
  void MakeChip(bool secureDebug, const char* chip, const std::function<void(sim::ChipProfile&)>& adjust = nullptr) {
    link::InProcessHub::Instance().DetachAll();
    link::PortRegistry::Instance().SetTransports({std::make_shared<link::HubTransport>()});
    auto profile = sim::PartChip(chip);
    ASSERT_TRUE(profile.has_value());
    profile->secureDebug = secureDebug;
    if (adjust) adjust(*profile);
    chip_ = std::make_shared<sim::SimTarget>(*profile);
    adapter_ = std::make_shared<sim::SimAdapter>(sim::SimAdapterConfig{}, chip_);
    link::InProcessHub::Instance().Attach("a0", adapter_);
    ASSERT_TRUE(settings_.Load(GetDefaultConfigPath(0).c_str(), "project_v1"));
  }
  void TearDown() override {
    if (session_) session_->Close(owner_);
    session_.reset();
    link::PortRegistry::Instance().CloseAll();
    link::InProcessHub::Instance().DetachAll();
  }
  std::string Told() const {
    std::string text;
    for (const auto& q : events_.questions) text += q.text + "\n";
    return text;
  }
  flows::ConnectResult Connect() {
    std::optional<flows::FamilySeries> series = flows::FindFamilySeries(series_);
    EXPECT_TRUE(series.has_value());
    session_ = std::make_unique<flows::Session>(*series, &settings_);
    session_->settingsLock = settingsLock_;
    flows::SessionHooks hooks;
    hooks.claim = ClaimFirst;
    EXPECT_EQ(session_->Open(owner_, {}, hooks, events_, nullptr), flows::OpenResult::Opened);
    EXPECT_TRUE(session_->Probe(3300));
    return session_->Connect(session_->layout, flows::ConnectOptions{}, events_, nullptr);
  }
  void Disconnect() {
    session_->Close(owner_);
    session_.reset();
  }
  // The whole-chip erase loads the algorithms again into the RAM window the
  // settings name when it runs, not the one of the connect before it (which
  // ended at 0x20004000): the new window holds them, and the debugger writes
  // nothing into the RAM outside it, neither the connect's window below it
  // (where the loader it left stays the chip's) nor the RAM past its end.
  void EraseAfterTheRamWindowMoved() {
    constexpr uint32_t kBase = 0x20004000u, kSize = 0x8000u;
    ASSERT_TRUE(chip_->Load(0x100000u, std::vector<uint8_t>(0x100, 0x5A)));
    try {
      ASSERT_EQ(Connect(), flows::ConnectResult::Connected) << Told();
      ASSERT_EQ(session_->layout.ramBase + session_->layout.ramSize, kBase);
      settings_.TavrelM55_ram_address = kBase;
      settings_.TavrelM55_ram_size = static_cast<int>(kSize);
      // What the chip's own program may hold there meanwhile.
      std::vector<uint8_t> below(kBase - 0x20000000u), window(kSize), above(0x1000);
      for (size_t i = 0; i < below.size(); ++i) below[i] = static_cast<uint8_t>(i * 3 + 2);
      for (size_t i = 0; i < window.size(); ++i) window[i] = static_cast<uint8_t>(i * 7 + 1);
      for (size_t i = 0; i < above.size(); ++i) above[i] = static_cast<uint8_t>(i * 13 + 5);
      ASSERT_TRUE(chip_->Load(0x20000000u, below));
      ASSERT_TRUE(chip_->Load(kBase, window));
      ASSERT_TRUE(chip_->Load(kBase + kSize, above));
      chip_->RecordRamWrites(true);
      EXPECT_EQ(session_->EraseChip(3300, session_->layout.ramSize, events_), flows::EraseResult::Erased) << Told();
      const std::vector<std::pair<uint32_t, uint32_t>> writes = chip_->RamWrites();
      chip_->RecordRamWrites(false);
      EXPECT_EQ(chip_->Peek(0x100000u, 0x100), std::vector<uint8_t>(0x100, 0xFF));
      EXPECT_FALSE(writes.empty());
      for (const auto& [at, length] : writes)
        EXPECT_TRUE(at >= kBase && uint64_t{at} + length <= uint64_t{kBase} + kSize)
            << std::hex << length << " bytes written at 0x" << at;
      EXPECT_NE(chip_->Peek(kBase, kSize), window);
      EXPECT_EQ(chip_->Peek(0x20000000u, kBase - 0x20000000u), below);
      EXPECT_EQ(chip_->Peek(kBase + kSize, 0x1000), above);
    } catch (const CICEException& e) {
      FAIL() << e.GetText();
    }
  }

  const char* series_;
  std::shared_ptr<sim::SimTarget> chip_;
  std::shared_ptr<sim::SimAdapter> adapter_;
  CAppConfig_All settings_;
  CICEGlobalMutex owner_;
  RecordingEvents events_;
  std::unique_ptr<flows::Session> session_;
  // The window's lock around the session's reads of the settings (null: none).
  std::function<void(const std::function<void()>& read)> settingsLock_;
};

}  // namespace quillon::test
