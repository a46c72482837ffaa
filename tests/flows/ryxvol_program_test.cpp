// The Ryxvol family on its simulated chips: each series takes its own parts
// and offers to switch for another series' part, programs every region at its
// place with the CONFIG words, and keeps CONFIG0 bits 2 and 10 as the operation
// leaves them through a CONFIG erase and the adapter's whole-chip erase. What
// the chip holds is read from the simulated chip itself.
#include <gtest/gtest.h>

#include <cstdio>
#include <optional>

#include "catalogue/part_tables.hpp"
#include "flows/connect.hpp"
#include "flows/families/offline_tables.hpp"
#include "flows/families/ryxvol.hpp"
#include "flows/families/vizmar.hpp"
#include "flows/offline_image.hpp"
#include "flows/plan.hpp"
#include "flows/program.hpp"
#include "link/ice_m4.hpp"
#include "tests/flows/catalogue_chip_flow.hpp"
#include "tests/flows/flow_fixture.hpp"
#include "tests/support/random_bytes.hpp"

namespace quillon::test {
namespace {

using RyxvolIce = CICE_Ryxvol<CICE_M0_Cache>;
using RecordingRyxvolIce = ChipEraseRecordingIce<RyxvolIce>;

class RyxvolFlow : public CatalogueChipFlow<CICE> {
 protected:
  bool MakeChip(uint32_t productId, uint32_t seriesId) {
    seriesId_ = seriesId;
    if (!MakeCatalogueChip(productId)) return false;
    if (seriesId == flows::kSeriesUxlor) {
      recording_ = nullptr;
      return OpenIce(std::make_unique<CICE_Vizmar<CICE_M4_Cache>>());
    }
    auto recording = std::make_unique<RecordingRyxvolIce>();
    recording_ = recording.get();
    return OpenIce(std::move(recording));
  }
  static bool HaveImages() {
    return std::filesystem::exists(ImageFile("FlashAlgorithm_Ryxvol.a")) &&
           std::filesystem::exists(ImageFile("FlashAlgorithm_Vizmar.a"));
  }
  flows::ConnectResult Connect() {
    if (seriesId_ == flows::kSeriesUxlor) return ConnectWith(flows::VizmarSeriesDescription(seriesId_), "Vizmar");
    return ConnectWith(flows::RyxvolSeriesDescription(seriesId_), "Ryxvol");
  }

  uint32_t seriesId_ = 0;
  RecordingRyxvolIce* recording_ = nullptr;
};

// Each series' parts (the Fozrel series' Helvoran, Pozvix and Kyzmoran parts
// too) are taken and programmed: LDROM, APROM at an offset, data flash and the
// CONFIG words, each as the chip holds them afterwards. The Pozvix part's
// device class takes its program calls one at a time.
struct SeriesPartCase {
  uint32_t productId;
  uint32_t seriesId;
  bool plainProgram;
};
TEST_F(RyxvolFlow, EachSeriesPartIsTakenAndProgrammed) {
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  const SeriesPartCase cases[] = {
      {0x10050000u, flows::kSeriesFozrel, false},   {0x10050100u, flows::kSeriesFozrel, true},
      {0x10050200u, flows::kSeriesFozrel, false},   {0x10050300u, flows::kSeriesFozrel, false},
      {0x10060000u, flows::kSeriesSezmir, false},   {0x10051800u, flows::kSeriesUxmira, false},
      {0x00032000u, flows::kSeriesLorzevin, false}, {0x11413100u, flows::kSeriesQezmor, false},
      {0x100A8600u, flows::kSeriesKolzeran, false},
  };
  for (const SeriesPartCase& c : cases) {
    SCOPED_TRACE(c.productId);
    ASSERT_TRUE(MakeChip(c.productId, c.seriesId));
    ASSERT_EQ(Connect(), flows::ConnectResult::Connected)
        << (events_.questions.empty() ? "" : events_.questions.back().text);
    EXPECT_EQ(layout_.productId, c.productId);
    flows::FamilyDescription chipKind = desc_;
    desc_.forChip(chipKind, layout_);
    EXPECT_EQ(chipKind.pipelined, !c.plainProgram);
    const flows::RegionLayout* aprom = layout_.Find(flows::kRegionAprom);
    const flows::RegionLayout* ldrom = layout_.Find(flows::kRegionLdrom);
    ASSERT_TRUE(aprom && ldrom);
    const auto ld = Bytes(0x301, 1), ap = Bytes(0x1403, 2);
    request_.images = {Image(flows::kRegionLdrom, "LDROM", ld), Image(flows::kRegionAprom, "APROM", ap)};
    request_.options.offsets[flows::kRegionAprom] = 0x200;
    request_.options.config = std::array<uint32_t, 4>{0xFFFFFF7Fu, layout_.config[1], 0xFFFFFFFFu, 0xFFFFFFFFu};
    request_.options.partialErase = true;
    request_.options.batch = true;
    try {
      ASSERT_TRUE(Run().completed);
    } catch (const CICEException& e) {
      FAIL() << e.GetText();
    }
    EXPECT_EQ(chip_->Peek(ldrom->base, 0x301), ld);
    EXPECT_EQ(chip_->Peek(aprom->base + 0x200, 0x1403), ap);
    EXPECT_EQ(Word(0x300000u), 0xFFFFFF7Fu);
    TearDown();
  }
}

// A part of another series is refused with that series' name, for the user to
// switch to it.
TEST_F(RyxvolFlow, AnotherSeriesPartOffersItsSeries) {
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  ASSERT_TRUE(MakeChip(0x10050000u, flows::kSeriesSezmir));
  events_.answers.push_back(flows::Answer::No);
  EXPECT_EQ(Connect(), flows::ConnectResult::Disconnect);
  ASSERT_EQ(events_.questions.size(), 1u);
  EXPECT_NE(events_.questions[0].text.find("Fozrel"), std::string::npos) << events_.questions[0].text;
}

// The CONFIG0 the whole-chip erase has the adapter write back and the word a
// CONFIG erase rewrites at once: the operation's CONFIG0 with bits 2 and 10
// kept clear where it clears them.
TEST_F(RyxvolFlow, TheErasesKeepConfig0Bits2And10) {
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  for (const bool partial : {false, true}) {
    SCOPED_TRACE(partial);
    ASSERT_TRUE(MakeChip(0x10050000u, flows::kSeriesFozrel));
    ASSERT_EQ(Connect(), flows::ConnectResult::Connected);
    request_.images = {Image(flows::kRegionAprom, "APROM", Bytes(0x100, 5))};
    request_.options.config = std::array<uint32_t, 4>{0xFFFFFB7Bu, layout_.config[1], 0xFFFFFFFFu, 0xFFFFFFFFu};
    request_.options.partialErase = partial;
    request_.options.batch = true;
    const auto plan = flows::DescribePlan(flows::PlanProgram(desc_, layout_, request_.images, request_.options));
    if (partial) {
      // CONFIG is erased first and its kept bits go back before anything else.
      const auto erase = std::find_if(plan.begin(), plan.end(), [](const std::string& s) {
        return s.rfind("erase", 0) == 0 && s.find("CONFIG") != std::string::npos;
      });
      ASSERT_NE(erase, plan.end()) << ::testing::PrintToString(plan);
      ASSERT_NE(erase + 1, plan.end());
      EXPECT_EQ((erase + 1)->rfind("words CONFIG 300000 fbfbffff", 0), 0u) << ::testing::PrintToString(plan);
    }
    try {
      ASSERT_TRUE(Run().completed);
    } catch (const CICEException& e) {
      FAIL() << e.GetText();
    }
    if (!partial) {
      EXPECT_EQ(recording_->calls, std::vector<std::string>{"chip erase FFFFFBFB"});
    }
    EXPECT_EQ(Word(0x300000u), 0xFFFFFB7Bu);
    TearDown();
  }
  // The forced erase of a chip that cannot be reached leaves bit 10 clear.
  flows::ChipLayout none;
  EXPECT_EQ(flows::RyxvolSeriesDescription(flows::kSeriesFozrel).chipEraseWords(none),
            std::vector<uint32_t>{0xFFFFFBFFu});
}

// The Uxlor part: every region at its place and the four CONFIG words, CONFIG
// programmed first; after programming the chip reset is followed by the two
// resets that let it run.
TEST_F(RyxvolFlow, UxlorProgramsFourConfigWords) {
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  ASSERT_TRUE(MakeChip(0x00D51000u, flows::kSeriesUxlor));
  ASSERT_EQ(Connect(), flows::ConnectResult::Connected)
      << (events_.questions.empty() ? "" : events_.questions.back().text);
  const flows::RegionLayout* aprom = layout_.Find(flows::kRegionAprom);
  const flows::RegionLayout* ldrom = layout_.Find(flows::kRegionLdrom);
  ASSERT_TRUE(aprom && ldrom);
  const auto ld = Bytes(0x301, 11), ap = Bytes(0x1403, 12);
  request_.images = {Image(flows::kRegionLdrom, "LDROM", ld), Image(flows::kRegionAprom, "APROM", ap)};
  request_.options.offsets[flows::kRegionAprom] = 0x800;
  request_.options.config = std::array<uint32_t, 4>{0xFFFFFF7Fu, layout_.config[1], 0xFFFF5A5Au, 0xFFFFFFFEu};
  request_.options.partialErase = true;
  request_.options.resetAfter = true;
  request_.options.batch = true;
  const auto plan = flows::DescribePlan(flows::PlanProgram(desc_, layout_, request_.images, request_.options));
  const auto first = std::find_if(plan.begin(), plan.end(), [](const std::string& s) {
    return s.rfind("program", 0) == 0 || s.rfind("words", 0) == 0;
  });
  ASSERT_NE(first, plan.end());
  EXPECT_NE(first->find("CONFIG"), std::string::npos) << ::testing::PrintToString(plan);
  const auto reset = std::find(plan.begin(), plan.end(), std::string("chip reset"));
  ASSERT_NE(reset, plan.end()) << ::testing::PrintToString(plan);
  ASSERT_NE(reset + 1, plan.end());
  EXPECT_NE((reset + 1)->find("reset after program"), std::string::npos) << ::testing::PrintToString(plan);
  try {
    ASSERT_TRUE(Run().completed);
  } catch (const CICEException& e) {
    FAIL() << e.GetText();
  }
  EXPECT_EQ(chip_->Peek(ldrom->base, 0x301), ld);
  EXPECT_EQ(chip_->Peek(aprom->base + 0x800, 0x1403), ap);
  EXPECT_EQ(Word(0x300000u), 0xFFFFFF7Fu);
  EXPECT_EQ(Word(0x300008u), 0xFFFF5A5Au);
  EXPECT_EQ(Word(0x30000Cu), 0xFFFFFFFEu);
  // CONFIG goes first, so the program bar starts from it and never runs back.
  uint32_t last = 0;
  size_t programPosts = 0;
  for (const auto& [event, value] : events_.posts) {
    if (event != flows::ProgressEvent::ProgramPercent) continue;
    ++programPosts;
    EXPECT_GE(value, last);
    last = value;
  }
  EXPECT_GT(programPosts, 1u);
  EXPECT_EQ(last, 100u);
}

// An APROM offset at or past the APROM's end is refused before anything on the
// chip changes (the image would otherwise start past the region, or the
// length left would wrap).
TEST_F(RyxvolFlow, AnOffsetPastTheApromIsRefusedBeforeAnyChange) {
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  for (const uint32_t series : {flows::kSeriesFozrel, flows::kSeriesUxlor}) {
    SCOPED_TRACE(series);
    ASSERT_TRUE(MakeChip(series == flows::kSeriesUxlor ? 0x00D51000u : 0x10050000u, series));
    ASSERT_EQ(Connect(), flows::ConnectResult::Connected);
    const flows::RegionLayout* aprom = layout_.Find(flows::kRegionAprom);
    ASSERT_TRUE(aprom);
    const auto before = chip_->Peek(aprom->base, 0x400);
    request_.images = {Image(flows::kRegionAprom, "APROM", Bytes(0x100, 9))};
    request_.options.offsets[flows::kRegionAprom] = aprom->size + 0x200;
    request_.options.partialErase = true;
    request_.options.batch = true;
    std::string refused;
    try {
      Run();
    } catch (const CICEException& e) {
      refused = e.GetText();
    }
    EXPECT_EQ(refused, "The write address or size exceeds the range of APROM.");
    EXPECT_EQ(chip_->Peek(aprom->base, 0x400), before);
    TearDown();
  }
}

// The configuration dialog of each part: the Fozrel series by device class and
// product line (the popup without a chip), the others one kind each.
TEST(RyxvolConfigKind, EachPartOpensItsDialog) {
  struct Case {
    uint32_t seriesId, productId, deviceId;
    int kind;
  };
  const Case cases[] = {
      {2187, 0, 0, -1},
      {2187, 0x10050000u, 0x1140u, 1},
      {2187, 0x10050300u, 0x1B40u, 2},
      {2187, 0, 0x1E00u, 3},
      {2187, 0, 0x2C00u, 5},
      {2187, 0, 0x5400u, 5},
      {2187, 0x30012345u, 0x1040u, 4},
      {2187, 0x40010000u, 0x1040u, 4},
      {2187, 0x10050000u, 0x1040u, 0},
      {2188, 0, 0, 4},
      {2204, 0, 0, 5},
      {2455, 0x00032000u, 0x2C00u, 5},
      {2203, 0, 0, 5},
      {2468, 0, 0, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.deviceId);
    EXPECT_EQ(flows::RyxvolConfigKind(c.seriesId, c.productId, c.deviceId), c.kind);
  }
}

// Each series reads back its own offline images; the Fozrel and Sezmir series
// those of no other series' parts (the Kolzeran parts' and the Bexlorn parts'
// included), images without a chip (part id 0) too.
TEST(RyxvolOfflineBlock, EachSeriesReadsItsOwnImages) {
  struct Case {
    uint32_t productId;
    uint32_t family;
    int seriesId;
    bool accepted;
  };
  const Case cases[] = {
      {0x00032000u, 1, 2455, true},  {0x000320FFu, 1, 2455, true},  {0x00032100u, 1, 2455, false},
      {0x00000000u, 1, 2187, true},  {0x00000000u, 1, 2188, true},  {0x10051800u, 1, 2187, false},
      {0x00295000u, 1, 2187, false}, {0x100A8600u, 1, 2188, false}, {0x100A8600u, 1, 2468, true},
      {0x11413100u, 1, 2203, true},  {0x10013100u, 1, 2203, true},  {0x10051800u, 1, 2204, true},
      {0x10050000u, 1, 2187, true},  {0x10050000u, 3, 2187, false},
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
    EXPECT_EQ(flows::CheckRyxvolOfflineInfoBlock(block.data(), c.seriesId), c.accepted);
    // More than the two CONFIG words, or a sum off by one, is refused.
    put(flows::offinfo::kRegionTable, 12);
    put(flows::offinfo::kChecksum, flows::InfoChecksum(block.data()));
    EXPECT_FALSE(flows::CheckRyxvolOfflineInfoBlock(block.data(), c.seriesId));
    put(flows::offinfo::kRegionTable, 8);
    put(flows::offinfo::kChecksum, flows::InfoChecksum(block.data()) + 1);
    EXPECT_FALSE(flows::CheckRyxvolOfflineInfoBlock(block.data(), c.seriesId));
  }
}

}  // namespace
}  // namespace quillon::test

namespace quillon::test {
namespace {

// The part an image built without a chip names, by series and (Fozrel) by the
// configuration kind chosen; the Uxlor series' image names no product id and
// the device id 0x1F00.
TEST(RyxvizNoChipPart, EachSeriesNamesItsPart) {
  struct Case {
    uint32_t seriesId;
    int kind;
    uint32_t productId, deviceId;
  };
  const Case cases[] = {
      {2187, 0, 0, 0x1800u},           {2187, 1, 0, 0x1100u},           {2187, 2, 0, 0x1B00u},
      {2187, 3, 0, 0x1E00u},           {2187, 4, 0, 0x1500u},           {2187, 5, 0, 0x2C00u},
      {2188, 4, 0, 0x1500u},           {2204, 5, 0x10051800u, 0x2C00u}, {2455, 5, 0x00032000u, 0x2C00u},
      {2203, 5, 0x11413100u, 0x5400u}, {2468, 5, 0x100A8600u, 0x2C00u},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.seriesId);
    SCOPED_TRACE(c.kind);
    EXPECT_EQ(flows::RyxvolDefaultDeviceId(c.seriesId, c.kind), c.deviceId);
    EXPECT_EQ(flows::RyxvolGroup().defaultProductIdFor(c.seriesId), c.productId);
    // The window's part group of the kind is that part.
    bool found = false;
    for (const flows::SeriesPartGroups& s : flows::RyxvolPartGroups())
      for (const flows::PartGroup& g : s.groups)
        if (s.seriesId == c.seriesId && g.configKind == c.kind) {
          found = true;
          EXPECT_EQ(g.partCode, c.deviceId);
        }
    EXPECT_TRUE(found);
  }
  const auto uxlor = flows::VizmarPartGroups();
  ASSERT_EQ(uxlor.size(), 1u);
  ASSERT_EQ(uxlor[0].groups.size(), 1u);
  EXPECT_EQ(uxlor[0].groups[0].partCode, 0x1F00u);
  EXPECT_EQ(uxlor[0].groups[0].productId, 0u);
  EXPECT_EQ(flows::VizmarGroup().offlineFamily, 1025u);
}

// The Uxlor window reads back images of family word 1025 with up to four
// CONFIG words, whatever part they name; a sum off by one is refused.
// The Vizmar chip text names an SPROM by the device class alone: a part of
// another class has none in the text, whatever size its record gives.
TEST(VizmarChipText, NamesTheSpromOnlyForItsSpromClass) {
  struct Case {
    uint32_t productId, deviceId;
    const char* sizes;
  };
  const Case cases[] = {
      {0x00D51000u, 0x1F00u, "LDROM:4K, APROM:256K, Data:0K, RAM:64K"},
      {0x00D54000u, 0xD540u, "LDROM:4K, APROM:256K, Data:0K, RAM:64K"},
  };
  for (const Case& c : cases) {
    flows::ChipLayout chip;
    chip.productId = c.productId;
    chip.partCode = c.deviceId;
    chip.config = {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu};
    const std::string text = flows::TazrenChipInfoText(flows::VizmarGroup(), chip, false);
    EXPECT_EQ(text.substr(0, text.find('\n')), c.sizes) << std::hex << c.deviceId;
  }
}

TEST(VizmarOfflineBlock, FourConfigWordsOfItsFamily) {
  struct Case {
    uint32_t family, configBytes;
    bool accepted;
  };
  const Case cases[] = {{1025, 16, true}, {1025, 8, true}, {1025, 0, true}, {1025, 20, false}, {1, 16, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.family * 100 + c.configBytes);
    std::vector<uint8_t> block(576, 0);
    auto put = [&](uint32_t offset, uint32_t v) {
      for (int b = 0; b < 4; ++b) block[offset + b] = static_cast<uint8_t>(v >> (8 * b));
    };
    put(flows::offinfo::kStamp, flows::kOfflineStamp);
    put(flows::offinfo::kFamily, c.family);
    put(flows::offinfo::kProductId, 0x00D51000u);
    put(flows::offinfo::kRegionTable, c.configBytes);
    put(flows::offinfo::kChecksum, flows::InfoChecksum(block.data()));
    EXPECT_EQ(flows::CheckVizmarOfflineInfoBlock(block.data(), 2207), c.accepted);
    put(flows::offinfo::kChecksum, flows::InfoChecksum(block.data()) + 1);
    EXPECT_FALSE(flows::CheckVizmarOfflineInfoBlock(block.data(), 2207));
  }
}

}  // namespace
}  // namespace quillon::test
