// The window-free session over a simulated adapter on the in-process hub, for a
// chip of each family: open and claim, probe, connect, the family's program
// operation, a region read back and the whole-chip erase, each checked against
// the simulated chip's memory; then the chip let go and the claim given up.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <random>

#include <unistd.h>

#include "config/app_config.hpp"
#include "config/config.hpp"
#include "flows/families/registry.hpp"
#include "flows/session.hpp"
#include "link/hub_transport.hpp"
#include "link/port_registry.hpp"
#include "sim/parts/part_chip.hpp"
#include "sim/sim_adapter.hpp"
#include "sim/target/sim_target.hpp"
#include "tests/flows/flow_fixture.hpp"

namespace quillon::test {
namespace {

struct SessionCase {
  const char* family;  // a family or series name
  const char* chip;    // the simulated chip: a family's default part, or a part number
  uint32_t imageSize = 0x1203;
};

class SessionTest : public ::testing::TestWithParam<SessionCase> {
 protected:
  void SetUp() override {
    link::InProcessHub::Instance().DetachAll();
    link::PortRegistry::Instance().SetTransports({std::make_shared<link::HubTransport>()});
    auto profile = sim::PartChip(GetParam().chip);
    ASSERT_TRUE(profile.has_value());
    chip_ = std::make_shared<sim::SimTarget>(*profile);
    adapter_ = std::make_shared<sim::SimAdapter>(sim::SimAdapterConfig{}, chip_);
    link::InProcessHub::Instance().Attach("a0", adapter_);
    // The delivered settings name the algorithm files, beside the test programs.
    ASSERT_TRUE(settings_.Load(GetDefaultConfigPath(0).c_str(), "project_v1"));
    series_ = flows::FindFamilySeries(GetParam().family);
    ASSERT_TRUE(series_.has_value());
  }
  void TearDown() override {
    link::PortRegistry::Instance().CloseAll();
    link::InProcessHub::Instance().DetachAll();
  }
  void ProgramReadAndErase();
  bool HaveImages() const {
    return std::filesystem::exists(ExeRelativeToAbsolute(settings_.*(series_->keys->algorithm)));
  }
  // Opens, claims, finds the target and connects.
  void Connect(flows::Session& s) {
    flows::SessionHooks hooks;
    hooks.claim = ClaimFirst;
    ASSERT_EQ(s.Open(owner_, {}, hooks, events_, nullptr), flows::OpenResult::Opened);
    EXPECT_TRUE(owner_.IsClaimed());
    ASSERT_TRUE(s.Probe(3300));
    flows::ConnectOptions o;
    ASSERT_EQ(s.Connect(s.layout, o, events_, nullptr), flows::ConnectResult::Connected);
  }

  std::shared_ptr<sim::SimTarget> chip_;
  std::shared_ptr<sim::SimAdapter> adapter_;
  CAppConfig_All settings_;
  std::optional<flows::FamilySeries> series_;
  CICEGlobalMutex owner_;
  RecordingEvents events_;
};

TEST_P(SessionTest, ProgramsReadsBackAndErasesTheChip) {
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  try {
    ProgramReadAndErase();
  } catch (const CICEException& e) {
    FAIL() << e.GetText();
  }
}

void SessionTest::ProgramReadAndErase() {
  flows::Session s(*series_, &settings_);
  Connect(s);
  ASSERT_NE(s.layout.Find(flows::kRegionAprom), nullptr);
  // A copy: the program operation may place the regions again.
  const flows::RegionLayout aprom = *s.layout.Find(flows::kRegionAprom);

  std::mt19937 g(7);
  std::vector<uint8_t> data(GetParam().imageSize);
  for (auto& b : data) b = static_cast<uint8_t>(g());
  flows::ProgramRequest request;
  request.options.erase = request.options.partialErase = request.options.program = request.options.verify = true;
  flows::RegionImage r;
  r.kind = flows::kRegionAprom;
  r.name = "APROM";
  r.segments = {flows::ImageSegment{0, data}};
  request.images = {r};
  const flows::ProgramOutcome out = s.Program(request, s.layout, events_);
  ASSERT_TRUE(out.completed);
  EXPECT_EQ(chip_->Peek(aprom.base, static_cast<uint32_t>(data.size())), data);

  // The read-back is the chip's whole main flash, as the chip holds it.
  const std::vector<uint8_t> back = s.ReadRegion(flows::kRegionAprom, s.layout, events_);
  ASSERT_EQ(back.size(), aprom.size);
  EXPECT_EQ(back, chip_->Peek(aprom.base, aprom.size));
  EXPECT_TRUE(std::equal(data.begin(), data.end(), back.begin()));

  ASSERT_EQ(s.EraseChip(3300, s.layout.ramSize, events_), flows::EraseResult::Erased);
  const std::vector<uint8_t> erased = chip_->Peek(aprom.base, static_cast<uint32_t>(data.size()));
  EXPECT_TRUE(std::all_of(erased.begin(), erased.end(), [](uint8_t b) { return b == 0xFF; }));

  s.Release(true, false);
  s.Close(owner_);
  EXPECT_EQ(s.ice, nullptr);
  EXPECT_FALSE(s.algorithms.Loaded());
  EXPECT_FALSE(owner_.IsClaimed());
}

TEST_P(SessionTest, ARegionTheChipLacksIsRefusedWithoutReading) {
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  flows::Session s(*series_, &settings_);
  Connect(s);
  // Bank 1 is a second APROM bank only some Sylvex parts have; none of these do.
  try {
    s.ReadRegion(flows::kRegionAprom1, s.layout, events_);
    FAIL() << "read a region the chip lacks";
  } catch (const CICEException& e) {
    EXPECT_STREQ(e.GetText(), "Region not present on this chip.");
  }
  s.Close(owner_);
}

// The one-shot operations a window asks of the adapter (no flash algorithm runs):
// the chip's memory read by the adapter, the resets of the window's commands,
// the look at the target, the link refreshed and the whole-chip erase.
TEST_P(SessionTest, OneShotOperationsReachTheChip) {
  flows::Session s(*series_, &settings_);
  flows::SessionHooks hooks;
  hooks.claim = ClaimFirst;
  ASSERT_EQ(s.Open(owner_, {}, hooks, events_, nullptr), flows::OpenResult::Opened);
  const uint32_t at = 0x1234;
  std::vector<uint8_t> bytes(0x321);
  std::mt19937 g(11);
  for (auto& b : bytes) b = static_cast<uint8_t>(g());
  ASSERT_TRUE(chip_->Load(at, bytes));
  try {
    EXPECT_EQ(s.ReadMemory(at, static_cast<uint32_t>(bytes.size())), bytes);
    // The chip is reset before the adapter reads it.
    ASSERT_FALSE(adapter_->Resets().empty());
    EXPECT_EQ(adapter_->Resets().back()[0], 0u);

    for (auto [kind, method] : {std::pair{flows::ResetKind::Hardware, 1u}, std::pair{flows::ResetKind::System, 2u}}) {
      s.Reset(kind);
      const auto last = adapter_->Resets().back();
      EXPECT_EQ(last[0], method);
      EXPECT_EQ(last[1], 0u);
    }

    EXPECT_EQ(flows::WatchTarget(*s.ice), flows::TargetState::Present);
    flows::LinkState link = flows::RefreshLink(*s.ice, 1000, 3300, true);
    EXPECT_EQ(link.firmwareVersion, sim::SimAdapterConfig{}.firmwareVersion);
    EXPECT_TRUE(link.targetAnswers);
    adapter_->SetTargetPresent(false);
    EXPECT_EQ(flows::WatchTarget(*s.ice), flows::TargetState::Gone);
    EXPECT_FALSE(flows::RefreshLink(*s.ice, 1000, 3300, true).targetAnswers);
    adapter_->SetTargetPresent(true);

    events_.posts.clear();
    s.EraseWholeChip({0, 0, 0, 0}, events_);
    const std::vector<uint8_t> erased = chip_->Peek(at, static_cast<uint32_t>(bytes.size()));
    EXPECT_TRUE(std::all_of(erased.begin(), erased.end(), [](uint8_t b) { return b == 0xFF; }));
    EXPECT_EQ(events_.posts,
              (std::vector<std::pair<flows::ProgressEvent, uint32_t>>{{flows::ProgressEvent::WriteConfigPercent, 30}}));
  } catch (const CICEException& e) {
    FAIL() << e.GetText();
  }
  s.Close(owner_);

  // Without an adapter nothing is sent.
  EXPECT_THROW(s.Reset(flows::ResetKind::Hardware), CICEException);
  EXPECT_THROW(s.ReadMemory(0, 4), CICEException);
}

// The Tazren chip's algorithm buffer takes pipelined pieces of less than half its size.
// clang-format off
INSTANTIATE_TEST_SUITE_P(Families, SessionTest, ::testing::Values(
    SessionCase{"Sylvex", "Sylvex"},
    SessionCase{"Tazren", "Tazren_Fozrel", 0xB03},
    SessionCase{"Azkelor", "Azkelor"},
    SessionCase{"Novrix", "Novrix"},
    SessionCase{"Abzirel", "ABZ780KI5AE"},
    SessionCase{"Jozrek", "Jozrek", 0x1A03},
    SessionCase{"Krivax", "Krivax", 0x2405}),
    [](const auto& info) { return std::string(info.param.chip); });
// clang-format on

class SessionVariantTest : public SessionTest {};

// A Lyxen part of the Crozen series runs the Lyxen algorithms, loaded once the
// chip is identified, before anything is downloaded.
TEST_P(SessionVariantTest, APartVariantRunsItsOwnAlgorithms) {
  const std::filesystem::path lyxen = ExeRelativeToAbsolute(settings_.lyxen_algorithm);
  const std::filesystem::path series = ExeRelativeToAbsolute(settings_.*(series_->keys->algorithm));
  if (!std::filesystem::exists(lyxen) || !std::filesystem::exists(series)) GTEST_SKIP() << "target images not built";
  CICE probe;
  CAxf_M0 own(&probe), variant(&probe);
  ASSERT_TRUE(own.LoadFile(series));
  ASSERT_TRUE(variant.LoadFile(lyxen));
  ASSERT_NE(own.GetFlashDevice()->devName, variant.GetFlashDevice()->devName);
  flows::Session s(*series_, &settings_);
  Connect(s);
  EXPECT_EQ(s.layout.record.variant, 'J');
  ASSERT_TRUE(s.algorithms.Loaded());
  EXPECT_EQ(s.algorithms.flash->GetFlashDevice()->devName, variant.GetFlashDevice()->devName);
  s.Close(owner_);
}

INSTANTIATE_TEST_SUITE_P(Crozen, SessionVariantTest, ::testing::Values(SessionCase{"Crozen", "LYX040JD3AE"}),
                         [](const auto&) { return std::string("Lyxen"); });

// The auto-detection's link: an adapter object of any class opened and claimed
// for this process, the core and the chip's words read, the ids read through
// the family's flash driver; a cancelled choice of adapter claims nothing.
class DetectionLinkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    link::InProcessHub::Instance().DetachAll();
    link::PortRegistry::Instance().SetTransports({std::make_shared<link::HubTransport>()});
    profile_ = *sim::PartChip("Sylvex");
    profile_.ucid = {0x11223344u, 0x55667788u, 0x99AABBCCu, 0x0DEEFF00u};
    // The claim holds across processes: an adapter id of this test's own.
    sim::SimAdapterConfig config;
    config.adapterId = 0x67000000u | ((static_cast<uint32_t>(getpid()) & 0xFFFFu) << 8);
    adapter_ = std::make_shared<sim::SimAdapter>(config, std::make_shared<sim::SimTarget>(profile_));
    link::InProcessHub::Instance().Attach("a0", adapter_);
  }
  void TearDown() override {
    link::PortRegistry::Instance().CloseAll();
    link::InProcessHub::Instance().DetachAll();
  }
  static int First(CICE* ice, CICEGlobalMutex* owner) {
    if (!ice->IsOpen() || ice->GetDeviceCount() == 0) return flows::kClaimNone;
    ice->SelectDevice(0);
    owner->SetAdapterId(ice->GetAdapterId());
    return flows::kClaimChosen;
  }
  sim::ChipProfile profile_;
  std::shared_ptr<sim::SimAdapter> adapter_;
};

TEST_F(DetectionLinkTest, OpensAnyAdapterAndReadsTheChipsIds) {
  flows::DetectionLink link(First, 3300);
  ASSERT_TRUE(link.Open(flows::DetectionLink::kGenericCortex));
  EXPECT_TRUE(link.owner.IsClaimed());
  EXPECT_NE(link.adapterInfo, 0u);
  EXPECT_EQ(link.CoreType(), 1);  // Cortex-M0
  EXPECT_EQ(link.ReadWord(0x40000000u, true), profile_.pdid);
  // The generic adapter object is not the Tavrel driver's.
  EXPECT_THROW(link.ReadChipIds(flows::ChipIdSource::Tavrel, nullptr), CICEException);
  link.Close();
  EXPECT_FALSE(link.owner.IsClaimed());

  ASSERT_TRUE(link.Open(2197));
  uint32_t ucid[4] = {};
  EXPECT_EQ(link.ReadChipIds(flows::ChipIdSource::Tavrel, ucid), profile_.partId2);
  EXPECT_TRUE(std::equal(profile_.ucid.begin(), profile_.ucid.end(), ucid));
  link.Close();
  EXPECT_FALSE(link.cancelled);
}

TEST_F(DetectionLinkTest, ACancelledChoiceClaimsNothing) {
  flows::DetectionLink link([](CICE*, CICEGlobalMutex*) { return flows::kClaimCancelled; }, 3300);
  EXPECT_FALSE(link.Open(flows::DetectionLink::kGenericCortex));
  EXPECT_TRUE(link.cancelled);
  EXPECT_FALSE(link.owner.IsClaimed());
  // A series with no adapter class of its own opens nothing.
  flows::DetectionLink none(First, 3300);
  EXPECT_FALSE(none.Open(1));
  EXPECT_EQ(none.ice, nullptr);
}

}  // namespace
}  // namespace quillon::test
