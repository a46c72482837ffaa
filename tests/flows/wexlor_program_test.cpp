// The Wexlor family on its simulated chips: the series each catalogue part is
// taken by (the Jovreziv parts only by their own window), the three SPROM pages
// each closed by its own last byte, the CONFIG words written last, the SPROM
// block of a chip without separate pages, and the images each series reads
// back. What the chip holds is read from the simulated chip itself.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>

#include "catalogue/part_tables.hpp"
#include "catalogue/series.hpp"
#include "flows/connect.hpp"
#include "flows/families/registry.hpp"
#include "flows/families/wexlor.hpp"
#include "flows/family_job.hpp"
#include "flows/offline_image.hpp"
#include "flows/offline_reader.hpp"
#include "flows/plan.hpp"
#include "flows/program.hpp"
#include "link/protocol.hpp"
#include "tests/flows/catalogue_chip_flow.hpp"
#include "tests/flows/flow_fixture.hpp"
#include "tests/support/random_bytes.hpp"

namespace quillon::test {
namespace {

using WexlorIce = CICE_Wexlor<CICE_M0_Cache>;

class WexlorFlow : public CatalogueChipFlow<WexlorIce> {
 protected:
  bool MakeChip(uint32_t productId, uint32_t spromMode = 0) {
    if (!MakeCatalogueChip(productId) || !OpenIce(std::make_unique<WexlorIce>())) return false;
    if (spromMode) ice_->WriteMemWord(flows::kWexlorSpromModeWord, spromMode);
    return true;
  }
  static bool HaveImages() { return std::filesystem::exists(ImageFile("FlashAlgorithm_Wexlor.a")); }
  flows::ConnectResult Connect(uint32_t seriesId) {
    return ConnectWith(flows::WexlorSeriesDescription(seriesId), "Wexlor");
  }
};

// Each catalogue part connects in the window of its series, and a Dyzmar part
// whose part number is a Jovreziv one only in the Jovreziv window.
struct SeriesCase {
  uint32_t productId;
  uint32_t seriesId;
  bool accepted;
};
TEST_F(WexlorFlow, EachPartIsTakenByItsSeriesWindow) {
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  const SeriesCase cases[] = {
      {0x00B01000u, flows::kSeriesWexlor, true},   {0x00B81000u, flows::kSeriesOvrazel, true},
      {0x00B05000u, flows::kSeriesDyzmar, true},   {0x00B05100u, flows::kSeriesJovreziv, true},
      {0x00B05100u, flows::kSeriesDyzmar, false},  {0x0C012300u, flows::kSeriesYazrel, true},
      {0x0C112400u, flows::kSeriesKelvozar, true}, {0x0C01230Bu, flows::kSeriesTolvazer, true},
      {0x0C01230Bu, flows::kSeriesYazrel, false},  {0x0C0A1000u, flows::kSeriesTezvalor, true},
      {0x00B01000u, flows::kSeriesYazrel, false},
  };
  for (const SeriesCase& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.productId << " in " << std::dec << c.seriesId);
    chip_.reset();
    layout_ = {};
    events_.questions.clear();
    events_.answers.clear();
    ASSERT_TRUE(MakeChip(c.productId));
    events_.answers.push_back(flows::Answer::No);
    const flows::ConnectResult r = Connect(c.seriesId);
    if (c.accepted) {
      ASSERT_EQ(r, flows::ConnectResult::Connected);
      EXPECT_EQ(layout_.productId, c.productId);
      // Three separate SPROM pages of 512 bytes.
      for (int kind : {flows::kRegionSprom, flows::kRegionSprom1, flows::kRegionSprom2}) {
        const flows::RegionLayout* page = layout_.Find(kind);
        ASSERT_NE(page, nullptr);
        EXPECT_EQ(page->size, 512u);
      }
    } else {
      EXPECT_NE(r, flows::ConnectResult::Connected);
      EXPECT_EQ(events_.questions.size(), 1u);
    }
    TearDown();
  }
}

// The part number a chip's UCID carries decides between the Dyzmar and the
// Jovreziv windows, whatever the catalogue names the ids: a Dyzmar part whose
// UCID says NALZERI (or JOVREZIV) belongs to the Jovreziv window only, and the
// other way round. A UCID that says it carries no name gives the part id in
// brackets as the part number: a Dyzmar part's, whatever the catalogue's name.
TEST_F(WexlorFlow, TheUcidsPartNumberChoosesBetweenDyzmarAndJovreziv) {
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  // Words 2..0 carry the text high byte first, 0xFF bytes left out; word 3's
  // bits 28-29 say a text is there.
  const std::array<uint32_t, 4> jovreziv{0x313233FFu, 0x455A4956u, 0x4A4F5652u, 0x30000000u};  // "JOVREZIV123"
  const std::array<uint32_t, 4> dyzmar{0x303031FFu, 0x4D415230u, 0x44595A4Du, 0x30000000u};    // "DYZMAR0001"
  const std::array<uint32_t, 4> nalzeri{0x303031FFu, 0x45524930u, 0x4E414C5Au, 0x30000000u};   // "NALZERI0001"
  const std::array<uint32_t, 4> noName{0x11223344u, 0x55667788u, 0x99AABBCCu, 0x0000ABCDu};    // bits 28-29 clear
  struct Case {
    uint32_t productId;
    std::array<uint32_t, 4> ucid;
    uint32_t seriesId;
    bool accepted;
  };
  const Case cases[] = {
      {0x00B05000u, jovreziv, flows::kSeriesDyzmar, false}, {0x00B05000u, jovreziv, flows::kSeriesJovreziv, true},
      {0x00B05100u, dyzmar, flows::kSeriesDyzmar, true},    {0x00B05100u, dyzmar, flows::kSeriesJovreziv, false},
      {0x00B05000u, nalzeri, flows::kSeriesDyzmar, false},  {0x00B05000u, nalzeri, flows::kSeriesJovreziv, true},
      {0x00B05100u, noName, flows::kSeriesDyzmar, true},    {0x00B05100u, noName, flows::kSeriesJovreziv, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.productId << " in " << std::dec << c.seriesId);
    chip_.reset();
    layout_ = {};
    events_.questions.clear();
    events_.answers.clear();
    ASSERT_TRUE(MakeCatalogueChip(c.productId, [&](sim::ChipProfile& p) { p.ucid = c.ucid; }));
    ASSERT_TRUE(OpenIce(std::make_unique<WexlorIce>()));
    events_.answers.push_back(flows::Answer::No);
    const flows::ConnectResult r = Connect(c.seriesId);
    if (c.accepted) {
      EXPECT_EQ(r, flows::ConnectResult::Connected);
    } else {
      EXPECT_NE(r, flows::ConnectResult::Connected);
      EXPECT_EQ(events_.questions.size(), 1u);
    }
    TearDown();
  }
}

// A Jovreziv part met by the Dyzmar window: the window's series check is given
// its part number (which alone tells it from a Dyzmar part), and without the
// window's decoders the question names the Jovreziv series. So for the
// catalogue's Jovreziv part and for a Dyzmar part whose UCID names it NALZERI.
TEST_F(WexlorFlow, AJovrezivPartInTheDyzmarWindowIsNamedByItsPartNumber) {
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  struct Case {
    uint32_t productId;
    std::optional<std::array<uint32_t, 4>> ucid;
    std::string_view prefix;
  };
  const Case cases[] = {
      {0x00B05100u, std::nullopt, flows::kJovrezivPartPrefix},
      {0x00B05000u, std::array<uint32_t, 4>{0x303031FFu, 0x45524930u, 0x4E414C5Au, 0x30000000u},
       flows::kNalzeriPartPrefix},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.productId);
    chip_.reset();
    layout_ = {};
    ASSERT_TRUE(MakeCatalogueChip(c.productId, [&](sim::ChipProfile& p) {
      if (c.ucid) p.ucid = *c.ucid;
    }));
    ASSERT_TRUE(OpenIce(std::make_unique<WexlorIce>()));
    struct NamesAsked : RecordingEvents {
      std::optional<std::string> DetectedSeries(uint32_t, uint32_t, const std::string& partName, int) override {
        names.push_back(partName);
        return std::nullopt;
      }
      std::vector<std::string> names;
    } events;
    desc_ = flows::WexlorSeriesDescription(flows::kSeriesDyzmar);
    flows::LoadAlgorithmFiles(*ice_, algorithms_, ImageFile("RandAlgorithm_Wexlor.a"),
                              ImageFile("FlashAlgorithm_Wexlor.a"));
    uint32_t clock = 4000;
    EXPECT_NE(flows::ConnectTarget(*ice_, desc_, algorithms_, layout_, clock, {}, events, nullptr),
              flows::ConnectResult::Connected);
    ASSERT_EQ(events.names.size(), 1u);
    EXPECT_TRUE(StartsWithNoCase(events.names[0], c.prefix)) << events.names[0];
    ASSERT_EQ(events.questions.size(), 1u);
    EXPECT_NE(events.questions[0].text.find("Jovreziv"), std::string::npos) << events.questions[0].text;
    EXPECT_EQ(events.questions[0].text.find("Dyzmar"), std::string::npos) << events.questions[0].text;
    TearDown();
  }
}

// LDROM, APROM at an offset, data flash, each SPROM page run to its end and
// closed by its own last byte, then the CONFIG words last; as the chip holds
// them afterwards.
TEST_F(WexlorFlow, ProgramsEveryRegionWithEachSpromPagesLastByteAndConfigLast) {
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  ASSERT_TRUE(MakeChip(0x0C012300u));
  ASSERT_EQ(Connect(flows::kSeriesYazrel), flows::ConnectResult::Connected);
  const flows::RegionLayout* aprom = layout_.Find(flows::kRegionAprom);
  const flows::RegionLayout* ldrom = layout_.Find(flows::kRegionLdrom);
  ASSERT_TRUE(aprom && ldrom);
  const auto ld = Bytes(0x301, 1), ap = Bytes(0x1403, 2);
  const std::vector<uint8_t> pages[3] = {Bytes(0x123, 3), Bytes(0x200, 4), Bytes(7, 5)};
  request_.images = {Image(flows::kRegionLdrom, "LDROM", ld), Image(flows::kRegionAprom, "APROM", ap),
                     Image(flows::kRegionSprom, "SPROM0", pages[0]), Image(flows::kRegionSprom1, "SPROM1", pages[1]),
                     Image(flows::kRegionSprom2, "SPROM2", pages[2])};
  request_.options.offsets[flows::kRegionAprom] = 0x800;
  request_.options.spromLastByte = 0x5A;
  request_.options.lastBytes = {{flows::kRegionSprom1, 0x11}, {flows::kRegionSprom2, 0x22}};
  request_.options.config = std::array<uint32_t, 4>{0xFFFFFF7Du, layout_.config[1], 0xFFFFFFFFu, 0xFFFFFFFFu};
  request_.options.partialErase = true;
  request_.options.batch = true;
  const auto plan = flows::DescribePlan(flows::PlanProgram(desc_, layout_, request_.images, request_.options));
  // CONFIG is the last region programmed.
  const auto lastProgram = std::find_if(plan.rbegin(), plan.rend(), [](const std::string& s) {
    return s.rfind("program", 0) == 0 || s.rfind("words", 0) == 0;
  });
  ASSERT_NE(lastProgram, plan.rend());
  EXPECT_NE(lastProgram->find("CONFIG"), std::string::npos) << ::testing::PrintToString(plan);
  try {
    ASSERT_TRUE(Run().completed);
  } catch (const CICEException& e) {
    FAIL() << e.GetText();
  }
  EXPECT_EQ(chip_->Peek(ldrom->base, 0x301), ld);
  EXPECT_EQ(chip_->Peek(aprom->base + 0x800, 0x1403), ap);
  const uint8_t lastBytes[3] = {0x5A, 0x11, 0x22};
  const uint32_t bases[3] = {0x200000u, 0x240000u, 0x280000u};
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    auto expected = pages[i];
    expected.resize(512, 0xFF);
    expected.back() = lastBytes[i];
    EXPECT_EQ(chip_->Peek(bases[i], 512), expected);
  }
  EXPECT_EQ(Word(0x300000u), 0xFFFFFF7Du);
}

// The writes to the watchdog's control word, as value and keep-mask.
class WatchdogRecordingIce : public WexlorIce {
 public:
  void WriteMemWord(uint32_t address, uint32_t value, bool hideBp = false, uint32_t* after = nullptr,
                    uint32_t* before = nullptr, uint32_t keepMask = 0) override {
    if (address == 0x40004000u) writes.emplace_back(value, keepMask);
    WexlorIce::WriteMemWord(address, value, hideBp, after, before, keepMask);
  }
  std::vector<std::pair<uint32_t, uint32_t>> writes;
};

class WexlorWatchdog : public CatalogueChipFlow<WatchdogRecordingIce> {};

// A watchdog CONFIG0 keeps enabled is held off (longest period, reset mode)
// when the chip is identified; a program run then clears its enable bit alone,
// every other bit of the word kept, and holds it off again.
TEST_F(WexlorWatchdog, AWatchdogKeptOnIsHeldOffAndOnlyItsEnableBitCleared) {
  if (!std::filesystem::exists(ImageFile("FlashAlgorithm_Wexlor.a"))) GTEST_SKIP() << "target images not built";
  ASSERT_TRUE(MakeCatalogueChip(0x0C012300u));
  // CONFIG0 with bits 3 and 4 clear: the watchdog stays on from every reset.
  ASSERT_TRUE(chip_->Load(0x300000u, std::vector<uint8_t>{0xE7, 0xFF, 0xFF, 0xFF}));
  chip_->ResetChip(false);
  ASSERT_TRUE(OpenIce(std::make_unique<WatchdogRecordingIce>()));
  using Writes = std::vector<std::pair<uint32_t, uint32_t>>;
  ASSERT_EQ(ConnectWith(flows::WexlorSeriesDescription(flows::kSeriesYazrel), "Wexlor"),
            flows::ConnectResult::Connected);
  EXPECT_EQ(ice_->writes, (Writes{{0x701u, 0xFFFFF8FEu}}));
  ice_->writes.clear();
  request_.images = {Image(flows::kRegionAprom, "APROM", Bytes(0x200, 9))};
  request_.options.partialErase = true;
  try {
    ASSERT_TRUE(Run().completed);
  } catch (const CICEException& e) {
    FAIL() << e.GetText();
  }
  ASSERT_GE(ice_->writes.size(), 2u);
  EXPECT_EQ(ice_->writes[0], (std::pair{0u, 0xFFFFFF7Fu}));
  EXPECT_EQ(ice_->writes[1], (std::pair{0x701u, 0xFFFFF8FEu}));
}

// The whole-chip erase leaves the SPROM pages to be erased page by page; an
// erase without programming checks each chosen page erased.
TEST_F(WexlorFlow, TheWholeChipEraseErasesTheChosenSpromPagesAfter) {
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  ASSERT_TRUE(MakeChip(0x00B01000u));
  ASSERT_EQ(Connect(flows::kSeriesWexlor), flows::ConnectResult::Connected);
  request_.images = {Image(flows::kRegionSprom1, "SPROM1", Bytes(0x40, 6))};
  request_.options.lastBytes = {{flows::kRegionSprom1, 0x33}};
  request_.options.batch = true;
  ASSERT_TRUE(Run().completed);
  EXPECT_EQ(chip_->Peek(0x240000u + 511, 1)[0], 0x33);
  request_.options.program = false;
  const auto plan = flows::DescribePlan(flows::PlanProgram(desc_, layout_, request_.images, request_.options));
  EXPECT_TRUE(std::any_of(plan.begin(), plan.end(), [](const std::string& s) { return s.rfind("chip erase", 0) == 0; }))
      << ::testing::PrintToString(plan);
  try {
    ASSERT_TRUE(Run().completed);
  } catch (const CICEException& e) {
    FAIL() << e.GetText();
  }
  EXPECT_EQ(chip_->Peek(0x240000u, 512), std::vector<uint8_t>(512, 0xFF));
}

// An image of the Yazrel window downloaded to the adapter: the adapter alone
// programs LDROM and each chosen SPROM page, closed by its own last byte.
TEST_F(WexlorFlow, TheAdapterAloneProgramsEachSpromPageOfAnImage) {
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  ASSERT_TRUE(MakeChip(0x0C012300u));
  ASSERT_EQ(Connect(flows::kSeriesYazrel), flows::ConnectResult::Connected);
  const std::optional<flows::FamilySeries> series = flows::SeriesOf(flows::kSeriesYazrel);
  ASSERT_TRUE(series.has_value());
  CAppConfig_All settings;
  flows::FamilyJob job;
  flows::OfflineBuild b;
  b.series = &*series;
  b.description = &series->description;
  b.settings = &settings;
  b.job = &job;
  b.generation = 1;
  b.chip = b.connected = layout_;
  b.chipRead = true;
  const auto ld = Bytes(0x104, 21), page1 = Bytes(0x40, 22), page2 = Bytes(512, 23);
  b.request.images = {Image(flows::kRegionLdrom, "LDROM", ld), Image(flows::kRegionSprom1, "SPROM1", page1),
                      Image(flows::kRegionSprom2, "SPROM2", page2)};
  b.request.options.lastBytes = {{flows::kRegionSprom1, 0x3C}, {flows::kRegionSprom2, 0x5D}};
  b.common.random = algorithms_.random.get();
  b.common.flash = algorithms_.flash.get();
  const flows::OfflinePlan plan = series->hooks.planOffline(b);
  flows::OfflineTarget target = plan.target;
  target.verify = true;
  ASSERT_TRUE(flows::WriteOfflineImage(*ice_, plan.image, target, plan.scrambleKey, events_).completed);
  const std::vector<uint8_t> page0 = chip_->Peek(0x200000u, 512);
  auto run = adapter_->RunOfflineImage();
  ASSERT_TRUE(run.ok) << run.error;
  EXPECT_EQ(chip_->Peek(0x100000u, static_cast<uint32_t>(ld.size())), ld);
  auto expected1 = page1;
  expected1.resize(512, 0xFF);
  expected1.back() = 0x3C;
  EXPECT_EQ(chip_->Peek(0x240000u, 512), expected1);
  auto expected2 = page2;
  expected2.back() = 0x5D;
  EXPECT_EQ(chip_->Peek(0x280000u, 512), expected2);
  EXPECT_EQ(chip_->Peek(0x200000u, 512), page0);
}

// The offline information names the series the window shows: the Jovreziv
// window its own, though the image's part id is a Dyzmar one; a window opened
// for a series it serves under another name (the Wexlor window showing
// Ovrazel chips) that one; the Dyzmar window showing its own the series the
// part id gives.
TEST_F(WexlorFlow, TheOfflineInformationNamesTheSeriesTheWindowShows) {
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  ASSERT_TRUE(MakeChip(0x00B05100u));
  ASSERT_EQ(Connect(flows::kSeriesJovreziv), flows::ConnectResult::Connected);
  const std::optional<flows::FamilySeries> series = flows::SeriesOf(flows::kSeriesJovreziv);
  ASSERT_TRUE(series.has_value());
  CAppConfig_All settings;
  flows::FamilyJob job;
  flows::OfflineBuild b;
  b.series = &*series;
  b.description = &series->description;
  b.settings = &settings;
  b.job = &job;
  b.generation = 1;
  b.chip = b.connected = layout_;
  b.chipRead = true;
  b.request.images = {Image(flows::kRegionAprom, "APROM", Bytes(0x100, 31))};
  b.common.random = algorithms_.random.get();
  b.common.flash = algorithms_.flash.get();
  const flows::OfflinePlan plan = series->hooks.planOffline(b);
  ASSERT_TRUE(flows::WriteOfflineImage(*ice_, plan.image, plan.target, plan.scrambleKey, events_).completed);
  const struct {
    uint32_t window, shown;
    const char* named;
  } cases[] = {
      {flows::kSeriesJovreziv, flows::kSeriesJovreziv, "Jovreziv Series"},
      {flows::kSeriesJovreziv, 0, "Jovreziv Series"},
      {flows::kSeriesDyzmar, flows::kSeriesDyzmar, "Dyzmar Series"},
      {flows::kSeriesDyzmar, 0, "Dyzmar Series"},
      {flows::kSeriesWexlor, flows::kSeriesOvrazel, "Ovrazel Series"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.window << " showing " << c.shown);
    std::string work;
    flows::OfflineReader reader{*ice_,
                                flows::WexlorOfflineTable(),
                                static_cast<int>(c.window),
                                ice_->GetFirmwareVersion(),
                                512,
                                work,
                                nullptr,
                                events_,
                                nullptr,
                                static_cast<int>(c.shown)};
    const std::string text = flows::FormatOfflineInfo(reader);
    EXPECT_NE(text.find(std::string("* Target chip type: ") + c.named + "\n"), std::string::npos) << text;
  }
}

// The adapter's record names the image's part by the catalogue's name for the
// part id, while the window keeps the UCID's text as the part number: a UCID
// naming another part, one naming none, and the catalogue chip's own.
TEST_F(WexlorFlow, TheAdaptersRecordNamesThePartAsTheCatalogueDoes) {
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  const std::array<uint32_t, 4> dyzmar{0x3031FFFFu, 0x41523030u, 0x44595A4Du, 0x30000000u};    // "DYZMAR0001"
  const std::array<uint32_t, 4> jovreziv{0x313233FFu, 0x455A4956u, 0x4A4F5652u, 0x30000000u};  // "JOVREZIV123"
  const std::array<uint32_t, 4> noName{0x11223344u, 0x55667788u, 0x99AABBCCu, 0x0000ABCDu};    // bits 28-29 clear
  struct Case {
    uint32_t productId;
    std::optional<std::array<uint32_t, 4>> ucid;
    uint32_t seriesId;
    const char* partNumber;  // as the window shows it
    const char* recorded;    // the name in the adapter's record
  };
  const Case cases[] = {
      {0x00B05100u, dyzmar, flows::kSeriesDyzmar, "DYZMAR0001", "JOVREZIV051SE"},
      {0x00B05100u, noName, flows::kSeriesDyzmar, "[00B05100]", "JOVREZIV051SE"},
      {0x00B05000u, jovreziv, flows::kSeriesJovreziv, "JOVREZIV123", "DYZ050SE3AE"},
      {0x00B05000u, std::nullopt, flows::kSeriesDyzmar, "DYZ050SE3AE", "DYZ050SE3AE"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.productId << " in " << std::dec << c.seriesId);
    chip_.reset();
    layout_ = {};
    ASSERT_TRUE(MakeCatalogueChip(c.productId, [&](sim::ChipProfile& p) {
      if (c.ucid) p.ucid = *c.ucid;
    }));
    ASSERT_TRUE(OpenIce(std::make_unique<WexlorIce>()));
    ASSERT_EQ(Connect(c.seriesId), flows::ConnectResult::Connected);
    EXPECT_EQ(layout_.record.partName, c.partNumber);
    const std::optional<flows::FamilySeries> series = flows::SeriesOf(c.seriesId);
    ASSERT_TRUE(series.has_value());
    CAppConfig_All settings;
    flows::FamilyJob job;
    flows::OfflineBuild b;
    b.series = &*series;
    b.description = &series->description;
    b.settings = &settings;
    b.job = &job;
    b.generation = adapter_->Config().generation;
    b.chip = b.connected = layout_;
    b.chipRead = true;
    b.request.images = {Image(flows::kRegionAprom, "APROM", Bytes(0x100, 35))};
    b.common.random = algorithms_.random.get();
    b.common.flash = algorithms_.flash.get();
    const flows::OfflinePlan plan = series->hooks.planOffline(b);
    ASSERT_TRUE(flows::WriteOfflineImage(*ice_, plan.image, plan.target, plan.scrambleKey, events_).completed);
    EXPECT_EQ(flows::InfoWord(plan.image.info.data(), flows::offinfo::kProductId), c.productId);
    // The record as the adapter keeps it in its own flash.
    const uint32_t header = link::proto::mcu::OfflineHeaderAddress(adapter_->Config().generation);
    const std::vector<uint8_t> field = adapter_->McuBytes(header + 12, 16);
    ASSERT_EQ(field.size(), 16u);
    std::string name(field.begin(), field.end());
    name.resize(std::strlen(name.c_str()));
    EXPECT_EQ(name, c.recorded);
    TearDown();
  }
}

// An image built without a chip (Wexlor and Yazrel windows alike) keeps its
// option bits past the fifth clear, as the adapter stores it.
TEST_F(WexlorFlow, AnImageBuiltWithoutAChipMarksNoOptionBitForIt) {
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  for (const uint32_t seriesId : {flows::kSeriesWexlor, flows::kSeriesYazrel}) {
    SCOPED_TRACE(seriesId);
    chip_.reset();
    layout_ = {};
    ASSERT_TRUE(MakeChip(seriesId == flows::kSeriesWexlor ? 0x00B01000u : 0x0C012300u));
    ASSERT_EQ(Connect(seriesId), flows::ConnectResult::Connected);
    const std::optional<flows::FamilySeries> series = flows::SeriesOf(seriesId);
    ASSERT_TRUE(series.has_value());
    CAppConfig_All settings;
    settings.Wexlor_suppy_power = true;
    flows::FamilyJob job;
    flows::OfflineBuild b;
    b.series = &*series;
    b.description = &series->description;
    b.settings = &settings;
    b.job = &job;
    b.generation = 1;
    b.chipRead = false;
    b.request.images = {Image(flows::kRegionAprom, "APROM", Bytes(0x100, 33))};
    b.request.options.partialErase = true;
    b.common.random = algorithms_.random.get();
    b.common.flash = algorithms_.flash.get();
    const flows::OfflinePlan plan = series->hooks.planOffline(b);
    ASSERT_TRUE(flows::WriteOfflineImage(*ice_, plan.image, plan.target, plan.scrambleKey, events_).completed);
    const std::vector<uint8_t> stored = adapter_->OfflineFlash(0, 576);
    ASSERT_EQ(stored.size(), 576u);
    EXPECT_EQ(flows::InfoHalf(stored.data(), flows::offinfo::kOptions) & 0xFFE0u, 0u)
        << std::hex << flows::InfoHalf(stored.data(), flows::offinfo::kOptions);
    TearDown();
  }
}

// A chip whose mode word says it has no separate SPROM pages shows its SPROM
// as one block of three pages, and a run writes none of the SPROM files.
TEST_F(WexlorFlow, AChipWithoutSeparatePagesKeepsItsSpromBlock) {
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  ASSERT_TRUE(MakeChip(0x00B01000u, 0x400u));
  if ((ice_->ReadMemWord(flows::kWexlorSpromModeWord) & 0x400u) == 0) GTEST_SKIP() << "mode word not kept";
  ASSERT_EQ(Connect(flows::kSeriesWexlor), flows::ConnectResult::Connected);
  const flows::RegionLayout* block = layout_.Find(flows::kRegionSprom);
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(block->size, 1536u);
  EXPECT_EQ(layout_.Find(flows::kRegionSprom1), nullptr);
  EXPECT_FALSE(flows::WexlorSeparateSprom(layout_));
  flows::FamilyJob job;
  request_.images = {Image(flows::kRegionSprom, "SPROM0", Bytes(0x10, 7))};
  request_.options.spromLastByte = 0x44;
  flows::WexlorHooks(flows::kSeriesWexlor).shapeProgram(layout_, job, request_);
  EXPECT_TRUE(request_.images.empty());
  EXPECT_FALSE(request_.options.spromLastByte.has_value());
}

// An APROM offset past the APROM's end is refused, nothing erased.
TEST_F(WexlorFlow, AnOffsetPastTheApromIsRefused) {
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  ASSERT_TRUE(MakeChip(0x00B01000u));
  ASSERT_EQ(Connect(flows::kSeriesWexlor), flows::ConnectResult::Connected);
  const flows::RegionLayout* aprom = layout_.Find(flows::kRegionAprom);
  ASSERT_NE(aprom, nullptr);
  request_.images = {Image(flows::kRegionAprom, "APROM", Bytes(0x10, 8))};
  request_.options.offsets[flows::kRegionAprom] = aprom->size + 0x200;
  EXPECT_THROW(flows::PlanProgram(desc_, layout_, request_.images, request_.options), CICEException);
}

// An image built without a chip names the series' default part; each SPROM
// page goes in whole with its own last byte, after the pages before it, and
// only the first page's file has its byte sum in the block.
TEST(WexlorOfflinePlan, NamesTheDefaultPartAndClosesEachPageWithItsByte) {
  if (!std::filesystem::exists(ImageFile("FlashAlgorithm_Wexlor.a"))) GTEST_SKIP() << "target images not built";
  CICE ice;
  CAxf_M0 random{&ice}, flash{&ice};
  ASSERT_TRUE(random.LoadFile(ImageFile("RandAlgorithm_Wexlor.a")));
  ASSERT_TRUE(flash.LoadFile(ImageFile("FlashAlgorithm_Wexlor.a")));
  struct Case {
    uint32_t seriesId;
    uint32_t productId;
    uint32_t deviceId;
    const char* name;  // "": sixteen zero bytes
  };
  const Case cases[] = {
      {flows::kSeriesYazrel, 0x0C012300u, 0x4A00u, "Yazrel Series"},
      {flows::kSeriesKelvozar, 0x0C112400u, 0x5A00u, "Kelvozar Series"},
      {flows::kSeriesTezvalor, 0, 0x3100u, ""},
  };
  const auto page2 = Bytes(0x30, 11);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.seriesId);
    const std::optional<flows::FamilySeries> series = flows::SeriesOf(c.seriesId);
    ASSERT_TRUE(series.has_value());
    CAppConfig_All settings;
    flows::FamilyJob job;
    flows::OfflineBuild b;
    b.series = &*series;
    b.description = &series->description;
    b.settings = &settings;
    b.job = &job;
    b.generation = 2;
    flows::RegionImage image;
    image.kind = flows::kRegionSprom2;
    image.name = "SPROM2";
    image.segments.push_back({0, page2});
    b.request.images = {image};
    b.request.options.lastBytes = {{flows::kRegionSprom2, 0x77}};
    b.common.random = &random;
    b.common.flash = &flash;
    const flows::OfflinePlan plan = series->hooks.planOffline(b);
    const uint8_t* info = plan.image.info.data();
    EXPECT_EQ(flows::InfoWord(info, flows::offinfo::kFamily), 258u);
    EXPECT_EQ(flows::InfoWord(info, flows::offinfo::kProductId), c.productId);
    EXPECT_EQ(flows::InfoWord(info, 0x17C), 0u);
    EXPECT_EQ(flows::InfoWord(info, 0x180), 512u);
    EXPECT_EQ(flows::InfoWord(info, 0x1C), 0u);
    const flows::OfflinePart* part = nullptr;
    for (const flows::OfflinePart& p : plan.image.parts)
      if (p.kind == flows::kRegionSprom2) part = &p;
    ASSERT_NE(part, nullptr);
    auto expected = page2;
    expected.resize(512, 0xFF);
    expected.back() = 0x77;
    EXPECT_EQ(part->plain, expected);
    const std::vector<uint8_t>& block = plan.target.settingsBlock;
    ASSERT_GE(block.size(), 28u);
    EXPECT_EQ(flows::InfoWord(block.data(), 8), c.deviceId);
    std::string name(reinterpret_cast<const char*>(block.data() + 12), 16);
    name.resize(std::strlen(name.c_str()));
    EXPECT_EQ(name, c.name);
  }
}

// The chip text names each SPROM page; the unique ids only in the long form.
TEST(WexlorChipText, NamesEachSpromPage) {
  flows::ChipLayout chip;
  chip.productId = 0x0C012300u;
  chip.partCode = 0x3141u;
  chip.uid = {1, 2, 3};
  chip.ucid = {4, 5, 6, 0xABCDEF01u};
  const std::string shortText = flows::WexlorChipInfoText(chip, false);
  EXPECT_NE(shortText.find(", SPROM0:"), std::string::npos) << shortText;
  EXPECT_NE(shortText.find(", SPROM2:"), std::string::npos) << shortText;
  EXPECT_NE(shortText.find("\nUID/UCID: ..."), std::string::npos) << shortText;
  const std::string longText = flows::WexlorChipInfoText(chip, true);
  EXPECT_NE(longText.find("UID:00000001-00000002-00000003\nUCID:00000004-00000005-00000006-ABCDEF01"),
            std::string::npos)
      << longText;
  chip.partCode = 0x2000u;
  EXPECT_EQ(flows::WexlorChipInfoText(chip, false), "Invalid device ID");
}

// The part-number prefix decides the Jovreziv window, letter case aside.
TEST(WexlorSeriesTable, AcceptsEachPartInItsSeriesOnly) {
  struct Case {
    uint32_t seriesId;
    const char* family;
    const char* part;
    bool accepted;
  };
  const Case cases[] = {
      {flows::kSeriesWexlor, "Wexlor", "WXL010SE3AE", true},
      {flows::kSeriesDyzmar, "Dyzmar", "DYZ050", true},
      {flows::kSeriesDyzmar, "Dyzmar", "JOVREZIV051SE", false},
      {flows::kSeriesJovreziv, "Dyzmar", "jovreziv051", true},
      {flows::kSeriesJovreziv, "Wexlor", "JOVREZIV1", true},
      {flows::kSeriesJovreziv, "Dyzmar", "DYZ050", false},
      {flows::kSeriesYazrel, "Tolvazer", "TVZ123", false},
      {flows::kSeriesTezvalor, "Tezvalor", "TZV", true},
      {flows::kSeriesWexlor, nullptr, "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.part);
    EXPECT_EQ(flows::WexlorSeriesAccepts(c.seriesId, c.family, c.part), c.accepted);
  }
}

// Each series reads back only images of its own parts; a damaged block or one
// of another family is refused.
TEST(WexlorOfflineBlock, EachSeriesReadsItsOwnImages) {
  struct Case {
    uint32_t productId;
    uint32_t family;
    uint32_t configLength;
    int seriesId;
    bool accepted;
  };
  const Case cases[] = {
      {0x00B01234u, 258, 8, 2450, true},   {0x00B81000u, 258, 8, 2450, false}, {0x00B05100u, 258, 8, 2461, true},
      {0x0C0123FFu, 258, 8, 2452, true},   {0x0C01230Bu, 258, 8, 2452, false}, {0x0C01230Bu, 258, 8, 2449, true},
      {0x0C051022u, 258, 0, 2449, true},   {0x12345678u, 258, 8, 2454, true},  {0x00B01000u, 289, 8, 2450, false},
      {0x00B01000u, 258, 16, 2450, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.productId << " " << std::dec << c.seriesId);
    std::vector<uint8_t> block(576, 0);
    auto put = [&](uint32_t offset, uint32_t v) {
      for (int b = 0; b < 4; ++b) block[offset + b] = static_cast<uint8_t>(v >> (8 * b));
    };
    put(flows::offinfo::kStamp, flows::kOfflineStamp);
    put(flows::offinfo::kFamily, c.family);
    put(flows::offinfo::kProductId, c.productId);
    put(flows::offinfo::kRegionTable, c.configLength);
    put(flows::offinfo::kChecksum, flows::InfoChecksum(block.data()));
    EXPECT_EQ(flows::CheckWexlorOfflineInfoBlock(block.data(), c.seriesId), c.accepted);
    put(flows::offinfo::kChecksum, flows::InfoChecksum(block.data()) + 1);
    EXPECT_FALSE(flows::CheckWexlorOfflineInfoBlock(block.data(), c.seriesId));
  }
}

}  // namespace
}  // namespace quillon::test
