// The Bexlorn family on its simulated chips: which series and sub-series each
// catalogue part is, the SPROM only on the Erzvin parts, programming with the
// SPROM closed by its last byte and the CONFIG words, and the CONFIG0 bits a
// CONFIG erase and the adapter's whole-chip erase keep by sub-series. What the
// chip holds is read from the simulated chip itself.
#include <gtest/gtest.h>

#include <cstdio>
#include <optional>

#include "catalogue/decoders.hpp"
#include "catalogue/part_tables.hpp"
#include "catalogue/series.hpp"
#include "flows/connect.hpp"
#include "flows/families/bexlorn.hpp"
#include "flows/families/offline_tables.hpp"
#include "flows/family_job.hpp"
#include "flows/flow_texts.hpp"
#include "flows/offline_area.hpp"
#include "flows/offline_image.hpp"
#include "flows/plan.hpp"
#include "flows/program.hpp"
#include "flows/target_watch.hpp"
#include "tests/flows/catalogue_chip_flow.hpp"
#include "tests/flows/flow_fixture.hpp"
#include "tests/support/random_bytes.hpp"

namespace quillon::test {
namespace {

using BexlornIce = CICE_Bexlorn<CICE_M0_Cache>;

using RecordingBexlornIce = ChipEraseRecordingIce<BexlornIce>;

class BexlornFlow : public CatalogueChipFlow<RecordingBexlornIce> {
 protected:
  bool MakeChip(uint32_t productId) {
    const std::optional<catalogue::KnownChip> part = MakeCatalogueChip(productId);
    if (!part) return false;
    seriesId_ = part->seriesIndex == 54 ? flows::kSeriesJurvexa : flows::kSeriesBexlorn;
    return OpenIce(std::make_unique<RecordingBexlornIce>());
  }
  static bool HaveImages() { return std::filesystem::exists(ImageFile("FlashAlgorithm_Bexlorn.a")); }
  flows::ConnectResult Connect() { return ConnectWith(flows::BexlornSeriesDescription(seriesId_), "Bexlorn"); }

  uint32_t seriesId_ = 0;
};

// Each catalogue part of the two series is taken by its own series' window,
// with its sub-series and the SPROM only on the Erzvin part.
struct PartCase {
  uint32_t productId;
  uint32_t seriesId;
  flows::BexlornSubSeries sub;
  bool sprom;
};
TEST_F(BexlornFlow, EachPartIsTakenWithItsSubSeries) {
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  const PartCase cases[] = {
      {0x10295000u, flows::kSeriesBexlorn, flows::BexlornSubSeries::Oszmere, false},
      {0x20295000u, flows::kSeriesBexlorn, flows::BexlornSubSeries::Cruzvel, false},
      {0x30295100u, flows::kSeriesBexlorn, flows::BexlornSubSeries::Erzvin, true},
      {0x1000B000u, flows::kSeriesJurvexa, flows::BexlornSubSeries::Cruzvel, false},
  };
  for (const PartCase& c : cases) {
    SCOPED_TRACE(c.productId);
    chip_.reset();
    layout_ = {};
    ASSERT_TRUE(MakeChip(c.productId));
    EXPECT_EQ(seriesId_, c.seriesId);
    ASSERT_EQ(Connect(), flows::ConnectResult::Connected)
        << (events_.questions.empty() ? "" : events_.questions.back().text);
    EXPECT_EQ(layout_.productId, c.productId);
    EXPECT_EQ(flows::BexlornSubSeriesOfChip(layout_), c.sub);
    EXPECT_EQ(layout_.Find(flows::kRegionSprom) != nullptr, c.sprom);
    TearDown();
  }
}

// A part of the other series is refused by this window with its series' name.
TEST_F(BexlornFlow, AJurvexaPartIsNotTheBexlornWindows) {
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  ASSERT_TRUE(MakeChip(0x1000B000u));
  seriesId_ = flows::kSeriesBexlorn;
  events_.answers.push_back(flows::Answer::No);
  EXPECT_EQ(Connect(), flows::ConnectResult::Disconnect);
  ASSERT_EQ(events_.questions.size(), 1u);
  EXPECT_NE(events_.questions[0].text.find("Jurvexa"), std::string::npos) << events_.questions[0].text;
}

// The Erzvin part: LDROM, APROM at an offset, the SPROM run to its end with its
// last byte, and the CONFIG words, each as the chip holds them afterwards.
TEST_F(BexlornFlow, ProgramsEveryRegionWithTheSpromsLastByteAndConfig) {
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  ASSERT_TRUE(MakeChip(0x30295100u));
  ASSERT_EQ(Connect(), flows::ConnectResult::Connected);
  const flows::RegionLayout* sprom = layout_.Find(flows::kRegionSprom);
  const flows::RegionLayout* aprom = layout_.Find(flows::kRegionAprom);
  const flows::RegionLayout* ldrom = layout_.Find(flows::kRegionLdrom);
  ASSERT_TRUE(sprom && aprom && ldrom);
  const auto ld = Bytes(0x301, 1), ap = Bytes(0x1403, 2), sp = Bytes(0x123, 3);
  request_.images = {Image(flows::kRegionLdrom, "LDROM", ld), Image(flows::kRegionAprom, "APROM", ap),
                     Image(flows::kRegionSprom, "SPROM", sp)};
  request_.options.offsets[flows::kRegionAprom] = 0x800;
  request_.options.spromLastByte = 0x5A;
  request_.options.config = std::array<uint32_t, 4>{0xFFFFFF7Fu, layout_.config[1], 0xFFFFFFFFu, 0xFFFFFFFFu};
  request_.options.partialErase = true;
  request_.options.batch = true;
  try {
    ASSERT_TRUE(Run().completed);
  } catch (const CICEException& e) {
    FAIL() << e.GetText();
  }
  EXPECT_EQ(chip_->Peek(ldrom->base, 0x301), ld);
  EXPECT_EQ(chip_->Peek(aprom->base + 0x800, 0x1403), ap);
  auto spExpected = sp;
  spExpected.resize(sprom->size, 0xFF);
  spExpected.back() = 0x5A;
  EXPECT_EQ(chip_->Peek(sprom->base, sprom->size), spExpected);
  EXPECT_EQ(Word(0x300000u), 0xFFFFFF7Fu);
}

// The CONFIG0 the whole-chip erase has the adapter write back, and the word a
// CONFIG erase rewrites at once, by sub-series: the operation's CONFIG0 with
// the bits the part must not run without (none on the Cruzvel parts).
struct KeepCase {
  uint32_t productId;
  bool partial;
  const char* expected;  // the plan's step, or the adapter's call
};
TEST_F(BexlornFlow, TheErasesKeepCONFIG0BitsBySubSeries) {
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  const KeepCase cases[] = {
      {0x10295000u, false, "chip erase FFFFFBFF"},          // Oszmere: bit 10 kept clear
      {0x20295000u, false, "chip erase FFFFFFFF"},          // Cruzvel: nothing kept
      {0x10295000u, true, "words CONFIG 300000 fffbffff"},  // the CONFIG erase's rewrite
  };
  for (const KeepCase& c : cases) {
    SCOPED_TRACE(c.expected);
    chip_.reset();
    layout_ = {};
    request_ = {};
    ASSERT_TRUE(MakeChip(c.productId));
    ASSERT_EQ(Connect(), flows::ConnectResult::Connected);
    request_.images = {Image(flows::kRegionAprom, "APROM", Bytes(0x100, 5))};
    request_.options.config = std::array<uint32_t, 4>{0xFFFFFB7Bu, layout_.config[1], 0xFFFFFFFFu, 0xFFFFFFFFu};
    request_.options.partialErase = c.partial;
    request_.options.batch = true;
    const auto plan = flows::DescribePlan(flows::PlanProgram(desc_, layout_, request_.images, request_.options));
    if (c.partial) {
      EXPECT_TRUE(std::any_of(plan.begin(), plan.end(), [&](const std::string& s) {
        return s.rfind(c.expected, 0) == 0;
      })) << ::testing::PrintToString(plan);
    }
    try {
      ASSERT_TRUE(Run().completed);
    } catch (const CICEException& e) {
      FAIL() << e.GetText();
    }
    if (!c.partial) {
      EXPECT_EQ(ice_->calls, std::vector<std::string>{c.expected});
    }
    EXPECT_EQ(Word(0x300000u), 0xFFFFFB7Bu);
    TearDown();
  }
}

// The forced erase of a chip that cannot be read has the adapter write CONFIG0
// back with bit 10 clear, whatever the part's sub-series.
TEST_F(BexlornFlow, TheForcedEraseKeepsConfig0Bit10Clear) {
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  for (const uint32_t productId : {0x10295000u, 0x20295000u}) {
    SCOPED_TRACE(productId);
    chip_.reset();
    ASSERT_TRUE(MakeChip(productId));
    desc_ = flows::BexlornSeriesDescription(seriesId_);
    ASSERT_TRUE(chip_->Load(0, std::vector<uint8_t>(0x200, 0x5A)));
    ASSERT_EQ(flows::EraseLockedChip(*ice_, desc_, 3300, 4000, nullptr, 0x2000, events_), flows::EraseResult::Erased);
    EXPECT_EQ(ice_->calls, std::vector<std::string>{"chip erase FFFFFBFF (count 0)"});
    EXPECT_EQ(Word(0x300000u), 0xFFFFFBFFu);
    EXPECT_EQ(chip_->Peek(0, 0x200), std::vector<uint8_t>(0x200, 0xFF));
    TearDown();
  }
}

// The chip text names the SPROM where the decoder that knows the part says
// the part has one, and not as "0K" on the parts without.
TEST(BexlornRules, TheChipTextNamesTheSpromOnlyOnPartsThatHaveOne) {
  struct Case {
    uint32_t productId, deviceId;
    const char* sizes;
  };
  const Case cases[] = {
      {0x10295000u, 0x3D00u, "LDROM:4K, APROM:64K, Data:0K, RAM:8K"},
      {0x30295100u, 0x2500u, "LDROM:4K, APROM:32K, Data:0K, SPROM:2K, RAM:4K"},
      {0x1000B000u, 0x1A40u, "LDROM:4K, APROM:64K, Data:0K, RAM:8K"},
  };
  for (const Case& c : cases) {
    flows::ChipLayout chip;
    chip.productId = c.productId;
    chip.partCode = c.deviceId;
    chip.config = {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu};
    const std::string text = flows::TazrenChipInfoText(flows::BexlornGroup(), chip, false);
    EXPECT_EQ(text.substr(0, text.find('\n')), c.sizes) << std::hex << c.productId;
  }
}

// A device class without unique ids keeps the chip from being asked for them
// only on parts the Tazren decoder knows by that device id; any other part
// is asked, and its chip text gives the ids.
TEST(BexlornRules, OnlyTazrenPartsOfTheClassesWithoutIdsSkipTheirIds) {
  struct Case {
    uint32_t deviceId;
    bool asked;
  };
  const Case cases[] = {{0x0E00u, true}, {0x0F00u, true}, {0x1100u, true}, {0x1D000100u, true}, {0x3D00u, true}};
  for (const Case& c : cases) {
    EXPECT_EQ(flows::BexlornHasUniqueId(c.deviceId), c.asked) << std::hex << c.deviceId;
    EXPECT_EQ(flows::GroupHasUniqueIds(flows::BexlornGroup(), c.deviceId), c.asked) << std::hex << c.deviceId;
  }
  flows::ChipLayout chip;
  chip.productId = 0x00012000u;  // an Axmoor part
  chip.partCode = 0x1700u;
  chip.config = {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu};
  chip.uid = {0x11u, 0x22u, 0x33u};
  const std::string text = flows::TazrenChipInfoText(flows::BexlornGroup(), chip, true);
  EXPECT_NE(text.find("\nUID:00000011-00000022-00000033\nUCID:"), std::string::npos) << text;
}

// The window's series through the session: an Erzvin part runs the Erzvin
// algorithm with its small stack, the other parts the family's own.
class BexlornSessionTest : public ::testing::Test {
 protected:
  void Attach(const char* part) {
    link::InProcessHub::Instance().DetachAll();
    link::PortRegistry::Instance().SetTransports({std::make_shared<link::HubTransport>()});
    std::optional<sim::ChipProfile> profile = sim::FindChip(part);
    ASSERT_TRUE(profile.has_value()) << part;
    chip_ = std::make_shared<sim::SimTarget>(*profile);
    adapter_ = std::make_shared<sim::SimAdapter>(sim::SimAdapterConfig{}, chip_);
    link::InProcessHub::Instance().Attach("a0", adapter_);
    ASSERT_TRUE(settings_.Load(GetDefaultConfigPath(0).c_str(), "project_v1"));
    series_ = flows::FindFamilySeries("Bexlorn");
    ASSERT_TRUE(series_.has_value());
    session_.emplace(*series_, &settings_);
  }
  void TearDown() override {
    if (session_) session_->Close(owner_);
    session_.reset();
    link::PortRegistry::Instance().CloseAll();
    link::InProcessHub::Instance().DetachAll();
  }
  bool HaveImages() const {
    for (const std::string* f :
         {&settings_.bexlorn_algorithm, &settings_.erzvin_algorithm, &settings_.bexlorn_algorithm_rnd})
      if (!std::filesystem::exists(ExeRelativeToAbsolute(*f))) return false;
    return true;
  }
  flows::ConnectResult Connect(flows::FlowEvents& events) {
    flows::SessionHooks hooks;
    hooks.claim = ClaimFirst;
    if (session_->Open(owner_, {}, hooks, events, nullptr) != flows::OpenResult::Opened) return {};
    if (!session_->Probe(3300)) return {};
    flows::ConnectOptions o;
    o.batch = true;
    o.batchErase = false;
    return session_->Connect(session_->layout, o, events, nullptr);
  }

  std::shared_ptr<sim::SimTarget> chip_;
  std::shared_ptr<sim::SimAdapter> adapter_;
  CAppConfig_All settings_;
  std::optional<flows::FamilySeries> series_;
  std::optional<flows::Session> session_;
  CICEGlobalMutex owner_;
};

TEST_F(BexlornSessionTest, AnErzvinPartRunsItsOwnAlgorithmWithItsSmallStack) {
  Attach("ERZ295FD2AE");
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  RecordingEvents events;
  ASSERT_EQ(Connect(events), flows::ConnectResult::Connected)
      << (events.questions.empty() ? "" : events.questions.back().text);
  EXPECT_EQ(session_->algorithms.stackSize, 128u);
  flows::FamilyJob job;
  job.erase = job.program = job.verify = true;
  job.partialErase = true;
  const std::vector<uint8_t> aprom = Bytes(0x900, 21);
  flows::JobRegion r;
  r.kind = flows::kRegionAprom;
  r.segments = std::vector<flows::ImageSegment>{flows::ImageSegment{0, aprom}};
  job.regions = {r};
  try {
    ASSERT_TRUE(session_->Program(job, session_->layout, events).completed);
  } catch (const CICEException& e) {
    FAIL() << e.GetText();
  }
  EXPECT_EQ(chip_->Peek(0, uint32_t(aprom.size())), aprom);

  // Without the Erzvin image the Erzvin part is not connected; another part is.
  for (const auto& [part, connects] : {std::pair{"ERZ295FD2AE", false}, std::pair{"BXN295ZE2AE", true}}) {
    session_->Close(owner_);
    session_.reset();
    Attach(part);
    settings_.erzvin_algorithm = "no_such_algorithm.a";
    RecordingEvents again;
    EXPECT_EQ(Connect(again) == flows::ConnectResult::Connected, connects) << part;
    if (connects) {
      EXPECT_EQ(session_->algorithms.stackSize, 0u);
    }
  }
}

// An offline image for an Erzvin part carries the Erzvin algorithm: the
// adapter alone writes APROM and the SPROM with its last byte; without the
// Erzvin image no image is built.
TEST_F(BexlornSessionTest, AnErzvinOfflineImageCarriesItsOwnAlgorithm) {
  Attach("ERZ295FD2AE");
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  RecordingEvents events;
  ASSERT_EQ(Connect(events), flows::ConnectResult::Connected);
  flows::FamilyJob job;
  job.erase = job.program = job.verify = true;
  job.partialErase = true;
  const std::vector<uint8_t> aprom = Bytes(0x700, 22), sprom = Bytes(0x30, 23);
  for (const auto& [kind, bytes] : {std::pair{flows::kRegionAprom, &aprom}, std::pair{flows::kRegionSprom, &sprom}}) {
    flows::JobRegion r;
    r.kind = kind;
    r.segments = std::vector<flows::ImageSegment>{flows::ImageSegment{0, *bytes}};
    job.regions.push_back(r);
  }
  job.spromLastByte = 0xA5;
  job.offline.voltageMv = 3300;
  std::string work;
  try {
    ASSERT_TRUE(session_->CreateOffline(job, session_->layout, session_->layout, work, events).completed);
  } catch (const CICEException& e) {
    FAIL() << e.GetText();
  }
  const sim::SimAdapter::OfflineRun run = adapter_->RunOfflineImage();
  ASSERT_TRUE(run.ok) << run.error;
  EXPECT_EQ(chip_->Peek(0, uint32_t(aprom.size())), aprom);
  std::vector<uint8_t> whole(0x800, 0xFF);
  std::copy(sprom.begin(), sprom.end(), whole.begin());
  whole.back() = 0xA5;
  EXPECT_EQ(chip_->Peek(0x200000u, 0x800), whole);

  settings_.erzvin_algorithm = "no_such_algorithm.a";
  EXPECT_THROW(session_->CreateOffline(job, session_->layout, session_->layout, work, events), CICEException);
}

// The watch finds a Bexlorn chip without resetting it: the first look only
// sets the clock and asks the link.
TEST_F(BexlornSessionTest, TheWatchFindsTheChipWithoutResettingIt) {
  Attach("BXN295ZE2AE");
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  RecordingEvents events;
  flows::SessionHooks hooks;
  hooks.claim = ClaimFirst;
  ASSERT_EQ(session_->Open(owner_, {}, hooks, events, nullptr), flows::OpenResult::Opened);
  const size_t before = adapter_->Resets().size();
  ASSERT_TRUE(session_->Probe(3300));
  EXPECT_EQ(adapter_->Resets().size(), before);
}

// Each series reads its own offline images back: the Jurvexa series the part
// id its images name without a chip, which the Bexlorn rule alone refuses.
TEST(BexlornOfflineBlock, EachSeriesReadsItsOwnImages) {
  struct Case {
    uint32_t productId;
    uint32_t family;
    int seriesId;
    bool accepted;
  };
  const Case cases[] = {
      {0x00295000u, 258, 2192, true},  {0x10295000u, 1, 2192, true},      {0x30295100u, 0x121, 2192, true},
      {0x01607100u, 258, 2192, false}, {0x01607100u, 258, 2462, true},    {0x00295000u, 258, 2462, false},
      {0x1000B000u, 3, 2462, true},    {0x10295000u, 0x200, 2192, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.productId);
    std::vector<uint8_t> block(576, 0);
    auto put = [&](uint32_t offset, uint32_t v) {
      for (int b = 0; b < 4; ++b) block[offset + b] = static_cast<uint8_t>(v >> (8 * b));
    };
    put(flows::offinfo::kStamp, flows::kOfflineStamp);
    put(flows::offinfo::kFamily, c.family);
    put(flows::offinfo::kProductId, c.productId);
    put(flows::offinfo::kRegionTable, 8);
    put(flows::offinfo::kChecksum, flows::InfoChecksum(block.data()));
    EXPECT_EQ(flows::CheckBexlornOfflineInfoBlock(block.data(), c.seriesId), c.accepted);
    // A sum off by one is refused.
    put(flows::offinfo::kChecksum, flows::InfoChecksum(block.data()) + 1);
    EXPECT_FALSE(flows::CheckBexlornOfflineInfoBlock(block.data(), c.seriesId));
  }
}

}  // namespace
}  // namespace quillon::test
