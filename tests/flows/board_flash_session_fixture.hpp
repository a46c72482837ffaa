#pragma once
// A session of a family whose boards carry a SPI flash beside the chip: the
// series' part on the simulator with a 4 MiB board flash (unless the part
// brings its own), behind an adapter of a chosen generation on the in-process
// hub, and the session opened, probed and connected as a batch run does.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "config/app_config.hpp"
#include "config/config.hpp"
#include "flows/families/registry.hpp"
#include "flows/family_job.hpp"
#include "flows/session.hpp"
#include "link/hub_transport.hpp"
#include "link/port_registry.hpp"
#include "sim/sim_adapter.hpp"
#include "sim/spi_flash.hpp"
#include "sim/target/sim_target.hpp"
#include "tests/flows/flow_fixture.hpp"

namespace quillon::test {

template <class Case>
class BoardFlashSessionTest : public ::testing::TestWithParam<Case> {
 protected:
  // wiredPinSet: the pin set the board's flash hangs on (-1: every set reaches
  // it; none given: as the part's profile has it).
  void AttachChip(const char* series, const char* part, const char* family, int generation,
                  std::optional<int> wiredPinSet = std::nullopt) {
    std::optional<sim::ChipProfile> profile = sim::FindChip(part);
    ASSERT_TRUE(profile.has_value()) << part;
    if (wiredPinSet) profile->externalFlashPinSet = *wiredPinSet;
    sim::SimAdapterConfig config;
    config.generation = generation;
    AttachProfile(series, family, *profile, config);
  }
  // The same with the part's profile and the adapter as the test shapes them.
  void AttachProfile(const char* series, const char* family, const sim::ChipProfile& profile,
                     const sim::SimAdapterConfig& config) {
    link::InProcessHub::Instance().DetachAll();
    link::PortRegistry::Instance().SetTransports({std::make_shared<link::HubTransport>()});
    chip_ = std::make_shared<sim::SimTarget>(profile);
    if (!chip_->ExternalFlash()) {
      ASSERT_TRUE(chip_->AttachExternalFlash(std::make_shared<sim::SpiFlash>(0x400000)));
    }
    adapter_ = std::make_shared<sim::SimAdapter>(config, chip_);
    link::InProcessHub::Instance().Attach("a0", adapter_);
    ASSERT_TRUE(settings_.Load(GetDefaultConfigPath(0).c_str(), "project_v1"));
    series_ = flows::FindFamilySeries(series);
    ASSERT_TRUE(series_.has_value());
    ASSERT_STREQ(series_->family->name, family);
    session_.emplace(*series_, &settings_);
  }
  void TearDown() override {
    if (session_) session_->Close(owner_);
    session_.reset();
    link::PortRegistry::Instance().CloseAll();
    link::InProcessHub::Instance().DetachAll();
  }
  flows::ConnectResult Connect(flows::FlowEvents& events) {
    flows::SessionHooks hooks;
    hooks.claim = ClaimFirst;
    if (session_->Open(owner_, {}, hooks, events, nullptr) != flows::OpenResult::Opened) return {};
    if (!session_->Probe(5000)) return {};
    flows::ConnectOptions o;
    o.batch = true;
    o.batchErase = false;
    return session_->Connect(session_->layout, o, events, nullptr);
  }
  // A region of the job with one segment at its start (file: the name the job
  // gives it).
  static void Add(flows::FamilyJob& job, int kind, const std::vector<uint8_t>& bytes, const std::string& file = {}) {
    flows::JobRegion r;
    r.kind = kind;
    r.file = file;
    r.segments = std::vector<flows::ImageSegment>{flows::ImageSegment{0, bytes}};
    job.regions.push_back(r);
  }

  std::shared_ptr<sim::SimTarget> chip_;
  std::shared_ptr<sim::SimAdapter> adapter_;
  CAppConfig_All settings_;
  std::optional<flows::FamilySeries> series_;
  std::optional<flows::Session> session_;
  CICEGlobalMutex owner_;
};

}  // namespace quillon::test
