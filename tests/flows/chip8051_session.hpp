#pragma once
// An 8051 part's simulated chip behind a simulated adapter that programs it by
// its own in-circuit commands, and a session of a series on it: the 8051
// families' program and offline tests share it. The parameter names the part.
#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "config/app_config.hpp"
#include "config/config.hpp"
#include "flows/families/registry.hpp"
#include "flows/session.hpp"
#include "link/hub_transport.hpp"
#include "link/ice_global_mutex.hpp"
#include "link/port_registry.hpp"
#include "sim/parts/part_chip.hpp"
#include "sim/sim_adapter.hpp"
#include "tests/flows/flow_fixture.hpp"

namespace quillon::test {

template <class Param>
class Chip8051Session : public ::testing::TestWithParam<Param> {
 protected:
  // The adapter's generation (0: the simulated adapter's own default).
  explicit Chip8051Session(int generation = 0) : generation_(generation) {}
  void SetUp() override {
    link::InProcessHub::Instance().DetachAll();
    link::PortRegistry::Instance().SetTransports({std::make_shared<link::HubTransport>()});
    auto chip = sim::Part8051Chip(this->GetParam().part);
    ASSERT_TRUE(chip.has_value());
    sim::SimAdapterConfig cfg;
    cfg.only8051 = true;
    if (generation_) cfg.generation = generation_;
    cfg.chip8051 = *chip;
    adapter_ = std::make_shared<sim::SimAdapter>(cfg);
    link::InProcessHub::Instance().Attach("a0", adapter_);
    ASSERT_TRUE(settings_.Load(GetDefaultConfigPath(0).c_str(), "project_v1"));
  }
  void TearDown() override {
    if (session_) session_->Close(owner_);
    session_.reset();
    link::PortRegistry::Instance().CloseAll();
    link::InProcessHub::Instance().DetachAll();
  }
  // A session of the series opened on the adapter, the chip connected.
  flows::ConnectResult ConnectSeries(const char* series) {
    std::optional<flows::FamilySeries> s = flows::FindFamilySeries(series);
    EXPECT_TRUE(s.has_value());
    if (!s) return flows::ConnectResult::Disconnect;
    session_ = std::make_unique<flows::Session>(*s, &settings_);
    flows::SessionHooks hooks;
    hooks.claim = ClaimFirst;
    EXPECT_EQ(session_->Open(owner_, {}, hooks, events_, nullptr), flows::OpenResult::Opened);
    EXPECT_TRUE(session_->Probe(3300));
    return session_->Connect(session_->layout, flows::ConnectOptions{}, events_, nullptr);
  }
  // What the session told, a line a question.
  std::string Told() const {
    std::string text;
    for (const auto& q : events_.questions) text += q.text + "\n";
    return text;
  }
  sim::Chip8051& Chip() { return adapter_->Target8051(); }
  // The reset requests (method, type, value) the adapter took from the mark on.
  std::vector<std::array<uint32_t, 3>> ResetsSince(size_t mark) {
    std::vector<std::array<uint32_t, 3>> out;
    const auto all = adapter_->Resets();
    for (size_t i = mark; i < all.size(); ++i) out.push_back({all[i][0], all[i][1], all[i][2]});
    return out;
  }

  int generation_;
  std::shared_ptr<sim::SimAdapter> adapter_;
  CAppConfig_All settings_;
  CICEGlobalMutex owner_;
  RecordingEvents events_;
  std::unique_ptr<flows::Session> session_;
};

}  // namespace quillon::test
