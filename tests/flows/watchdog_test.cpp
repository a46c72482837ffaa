// The flows quieten the watchdog where the simulated chip of each series of the
// Sylvex group keeps it: the reload key and the control word land on the chip's
// own watchdog registers.
#include "tests/flows/flow_fixture.hpp"

#include "flows/connect.hpp"

namespace quillon::test {
namespace {

struct WatchdogRow {
  const char* family;  // the simulated chip (sim::PartChip)
  flows::SylvexSeries series;
  std::function<std::unique_ptr<CICE>()> makeIce;
  uint32_t control;  // the control word the flow leaves
};

class Watchdog : public ::testing::TestWithParam<WatchdogRow> {
 protected:
  void TearDown() override {
    link::PortRegistry::Instance().CloseAll();
    link::InProcessHub::Instance().DetachAll();
  }
};

TEST_P(Watchdog, PrepareTargetWritesTheChipsWatchdog) {
  const WatchdogRow& r = GetParam();
  link::InProcessHub::Instance().DetachAll();
  link::PortRegistry::Instance().SetTransports({std::make_shared<link::HubTransport>()});
  const std::optional<sim::ChipProfile> profile = sim::PartChip(r.family);
  ASSERT_TRUE(profile);
  ASSERT_NE(profile->watchdogControl, 0u);
  auto chip = std::make_shared<sim::SimTarget>(*profile);
  auto adapter = std::make_shared<sim::SimAdapter>(sim::SimAdapterConfig{}, chip);
  link::InProcessHub::Instance().Attach("a0", adapter);
  std::unique_ptr<CICE> ice = r.makeIce();
  ice->Open(0);
  ASSERT_TRUE(ice->IsOpen());
  try {
    const uint32_t wdt = profile->watchdogControl;
    ASSERT_NE(ice->ReadMemWord(wdt + 8), 0x5AA5u);  // as the reset leaves it
    flows::PrepareTarget(*ice, flows::SylvexDescription(r.series));
    EXPECT_EQ(ice->ReadMemWord(wdt + 8), 0x5AA5u) << std::hex << wdt;
    EXPECT_EQ(ice->ReadMemWord(wdt), r.control) << std::hex << wdt;
  } catch (const CICEException& e) {
    FAIL() << e.GetText();
  }
  ice.reset();
}

template <class Ice>
std::function<std::unique_ptr<CICE>()> Make() {
  return [] { return std::unique_ptr<CICE>(std::make_unique<Ice>()); };
}

INSTANTIATE_TEST_SUITE_P(
    SylvexGroup, Watchdog,
    ::testing::Values(WatchdogRow{"Sylvex", flows::kSeriesSylvex, Make<CICE_Sylvex<CICE_M0_Cache>>(), 0x800u},
                      WatchdogRow{"Brixol", flows::kSeriesBrixol, Make<CICE_Brixol<CICE_M0_Cache>>(), 0x800u},
                      WatchdogRow{"Crozen", flows::kSeriesCrozen, Make<CICE_Crozen<CICE_M0_Cache>>(), 0x800u},
                      WatchdogRow{"Orzmel", flows::kSeriesOrzmel, Make<CICE_Orzmel<CICE_M0_Cache>>(), 0x700u}),
    [](const auto& info) { return std::string(info.param.family); });

}  // namespace
}  // namespace quillon::test
