// The Ixtral family's record: the layout a program operation checks its images
// against (the CONFIG words the chip will have), the lock rules, the
// execute-only overlap test and the offline blocks it takes as its own.
#include <gtest/gtest.h>

#include <vector>

#include "catalogue/lookup.hpp"
#include "flows/families/ixtral.hpp"
#include "flows/families/registry.hpp"
#include "flows/families/sylvex.hpp"
#include "flows/flow_texts.hpp"
#include "flows/offline_image.hpp"
#include "flows/plan.hpp"
#include "link/cice_exception.hpp"

namespace quillon::test {
namespace {

constexpr uint32_t kPid = 0x03200100u, kDid = 0x7470u;

// The 256 KiB part as the connect finds it with its CONFIG words: CONFIG0 bit 0
// clear and CONFIG1 = 0x38000 put a 32 KiB data flash at the top.
flows::ChipLayout ChipWithDataFlash() {
  flows::ChipLayout chip;
  chip.productId = kPid;
  chip.partCode = kDid;
  chip.config = {0xFFFFFFFEu, 0x00038000u, 0xFFFFFF5Au, 0xFFFFFFFFu};
  ChipFlashInfo record{};
  EXPECT_EQ(LookupPartInfo(kPid, kDid, chip.config[0], chip.config[1], 0, &record, 0), 0);
  chip.record = record;
  flows::LayoutFromRecord(record, chip);
  return chip;
}

flows::RegionImage ApromImage(uint32_t size) {
  flows::RegionImage r;
  r.kind = flows::kRegionAprom;
  r.name = "APROM";
  r.segments.push_back({0, std::vector<uint8_t>(size, 0x3C)});
  return r;
}

struct LayoutCase {
  const char* what;
  bool erase, partialErase;
  bool config;  // Chip Setting chosen (writing its words when program is on)
  bool accepted;
};

class IxtralLayoutTest : public ::testing::TestWithParam<LayoutCase> {};

// An APROM image that runs into the chip's data flash: refused unless the
// operation erases or rewrites the CONFIG words that place the data flash.
TEST_P(IxtralLayoutTest, ImagesAreCheckedAgainstTheWordsTheChipWillHave) {
  const LayoutCase& c = GetParam();
  const flows::FamilyDescription d = flows::IxtralSeriesDescription(flows::kSeriesIxtral);
  flows::ProgramOptions o;
  o.erase = c.erase;
  o.partialErase = c.partialErase;
  // The words written leave the whole flash to APROM.
  if (c.config) o.config = std::array<uint32_t, 4>{0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFF5Au, 0xFFFFFFFFu};
  const std::vector<flows::RegionImage> images{ApromImage(0x3A000)};
  if (c.accepted) {
    const flows::ProgramPlan plan = flows::PlanProgram(d, ChipWithDataFlash(), images, o);
    const flows::RegionLayout* aprom = plan.layout.Find(flows::kRegionAprom);
    ASSERT_NE(aprom, nullptr);
    EXPECT_EQ(aprom->size, 0x40000u);
  } else {
    EXPECT_THROW(flows::PlanProgram(d, ChipWithDataFlash(), images, o), CICEException);
  }
}

INSTANTIATE_TEST_SUITE_P(Options, IxtralLayoutTest,
                         ::testing::Values(LayoutCase{"NoEraseKeepsTheChipWords", false, false, false, false},
                                           LayoutCase{"PageEraseKeepsTheChipWords", true, true, false, false},
                                           LayoutCase{"ChipEraseClearsTheWords", true, false, false, true},
                                           LayoutCase{"ChipSettingWritesNewWords", false, false, true, true},
                                           LayoutCase{"PageEraseWithChipSetting", true, true, true, true}),
                         [](const auto& info) { return std::string(info.param.what); });

// The chip as identified with execute-only region 0 active over [0x1000, 0x1400).
flows::ChipLayout ChipWithXom() {
  flows::ChipLayout chip = ChipWithDataFlash();
  chip.config = {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFF5Au, 0xFFFFFFFFu};
  ChipFlashInfo record{};
  EXPECT_EQ(LookupPartInfo(kPid, kDid, 0xFFFFFFFFu, 0xFFFFFFFFu, 0, &record, 0), 0);
  chip.record = record;
  flows::LayoutFromRecord(record, chip);
  chip.xom = {{0, 0x1000, 0x400}};
  return chip;
}

flows::RegionImage HexAt(std::vector<std::pair<uint32_t, size_t>> runs) {
  flows::RegionImage r;
  r.kind = flows::kRegionAprom;
  r.name = "APROM";
  r.hex = true;
  r.pageMap = true;
  for (auto [address, size] : runs) r.segments.push_back({address, std::vector<uint8_t>(size, 0x5A)});
  return r;
}

// A page erase lists the pages the records touch, but not those of an active
// execute-only region: that region is erased whole, then the algorithms are
// loaded again before anything is programmed.
TEST(IxtralRecordTest, PageEraseTakesAnExecuteOnlyRegionWhole) {
  const flows::FamilyDescription d = flows::IxtralSeriesDescription(flows::kSeriesIxtral);
  flows::ProgramOptions o;
  o.partialErase = true;
  const flows::ProgramPlan plan = flows::PlanProgram(d, ChipWithXom(), {HexAt({{0x0, 0x100}, {0x1280, 0x80}})}, o);
  std::vector<uint32_t> pages;
  int xomErase = -1, reloadAfter = -1, firstProgram = -1;
  for (size_t i = 0; i < plan.steps.size(); ++i) {
    const flows::Step& s = plan.steps[i];
    if (const auto* e = std::get_if<flows::step::Erase>(&s))
      pages.insert(pages.end(), e->pages.begin(), e->pages.end());
    if (const auto* f = std::get_if<flows::step::Family>(&s); f && f->what == "XOM erase") xomErase = int(i);
    if (std::holds_alternative<flows::step::LoadAlgorithm>(s) && xomErase >= 0 && reloadAfter < 0) reloadAfter = int(i);
    if (std::holds_alternative<flows::step::Program>(s) && firstProgram < 0) firstProgram = int(i);
  }
  EXPECT_EQ(pages, std::vector<uint32_t>{0x0});
  ASSERT_GE(xomErase, 0);
  EXPECT_EQ(reloadAfter, xomErase + 1);
  EXPECT_GT(firstProgram, reloadAfter);

  // Without the region the same image erases both its pages.
  flows::ChipLayout plain = ChipWithXom();
  plain.xom.clear();
  pages.clear();
  for (const flows::Step& s : flows::PlanProgram(d, plain, {HexAt({{0x0, 0x100}, {0x1280, 0x80}})}, o).steps)
    if (const auto* e = std::get_if<flows::step::Erase>(&s))
      pages.insert(pages.end(), e->pages.begin(), e->pages.end());
  EXPECT_EQ(pages, (std::vector<uint32_t>{0x0, 0x1200}));
}

// A serial number inside an active execute-only region would take the
// region's page with it: refused unless the run erases the region.
TEST(IxtralRecordTest, SerialNumberInsideAnActiveXomRegionIsRefusedUnlessItIsErased) {
  const flows::FamilyDescription d = flows::IxtralSeriesDescription(flows::kSeriesIxtral);
  struct Case {
    const char* what;
    bool partialErase;
    uint32_t imageAt;  // where the image's one record lies
    uint32_t sn;
    bool refused;
  };
  for (const Case& c : {Case{"page erase away from the region", true, 0x0, 0x1100, true},
                        Case{"serial number just past the region", true, 0x0, 0x1400, false},
                        Case{"the run erases the region", true, 0x1000, 0x1100, false},
                        Case{"whole-chip erase", false, 0x0, 0x1100, false}}) {
    SCOPED_TRACE(c.what);
    flows::ProgramOptions o;
    o.partialErase = c.partialErase;
    o.serialNumber = true;
    o.serialAddress = c.sn;
    const std::vector<flows::RegionImage> images{HexAt({{c.imageAt, 0x40}})};
    if (c.refused) {
      try {
        flows::PlanProgram(d, ChipWithXom(), images, o);
        ADD_FAILURE() << "planned";
      } catch (const CICEException& e) {
        EXPECT_EQ(std::string(e.GetText()), QFLOW_TEXT(IDS_SN_OVERLAP_XOM));
      }
    } else {
      EXPECT_NO_THROW(flows::PlanProgram(d, ChipWithXom(), images, o));
    }
  }
}

// New execute-only settings take the place of the chip's region of the same
// number, or of a region they would overlap: a page erase removes that region
// whole first. The records follow the CONFIG words, with CONFIG4-10, and the
// run resets the chip so that it takes them.
TEST(IxtralRecordTest, NewXomSettingsEraseTheRegionsTheyReplace) {
  const flows::FamilyDescription d = flows::IxtralSeriesDescription(flows::kSeriesIxtral);
  const flows::IxtralConfigHigh high{0x44u, 0x55u, 0x66u, 0x77u, 0x88u, 0x99u, 0xAAu};
  struct Case {
    const char* what;
    bool config;
    uint32_t flag;
    uint32_t address1, count1;  // region 1's settings (region 0 unchanged unless flagged)
    bool xomErased, recordsWritten;
  };
  for (const Case& c : {Case{"region 0 set up anew elsewhere", true, 1, 0xFFFFFFFFu, 0, true, true},
                        Case{"region 1 apart from the chip's region 0", true, 2, 0x5000, 2, false, true},
                        Case{"region 1 over the chip's region 0", true, 2, 0x1200, 2, true, true},
                        Case{"region 1 flagged without pages", true, 2, 0x1200, 0, false, false},
                        Case{"CONFIG not chosen", false, 1, 0xFFFFFFFFu, 0, false, false}}) {
    SCOPED_TRACE(c.what);
    flows::ProgramOptions o;
    o.partialErase = true;
    if (c.config) o.config = std::array<uint32_t, 4>{0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFF5Au, 0x33u};
    flows::IxtralXomChoice xom;
    xom.writeFlag = c.flag;
    xom.address = {0x3000, c.address1};
    xom.count = {1, c.count1};
    xom.control = {0x12, 0x12};
    const flows::ChipLayout chip = ChipWithXom();
    flows::AddIxtralConfigWrites(o, chip, high, xom);
    const flows::ProgramPlan plan = flows::PlanProgram(d, chip, {HexAt({{0x0, 0x40}})}, o);
    bool xomErase = false, reset = false;
    std::vector<uint8_t> config, records;
    for (const flows::Step& s : plan.steps) {
      if (const auto* f = std::get_if<flows::step::Family>(&s); f && f->what == "XOM erase") xomErase = true;
      if (std::holds_alternative<flows::step::ChipReset>(s)) reset = true;
      if (const auto* p = std::get_if<flows::step::Program>(&s); p && p->kind == flows::kRegionConfig)
        config = p->bytes;
      if (const auto* p = std::get_if<flows::step::Program>(&s); p && p->address == flows::kIxtralXomRecords)
        records = p->bytes;
    }
    EXPECT_EQ(xomErase, c.xomErased);
    EXPECT_EQ(reset, c.recordsWritten || (c.config && c.flag));
    if (!c.config) {
      EXPECT_TRUE(config.empty());
      EXPECT_TRUE(records.empty());
      continue;
    }
    // All eleven words, CONFIG3 and CONFIG4-10 included.
    ASSERT_EQ(config.size(), 44u);
    EXPECT_EQ(config[12], 0x33u);
    for (size_t i = 0; i < high.size(); ++i) EXPECT_EQ(config[16 + 4 * i], high[i]) << i;
    if (!c.recordsWritten) {
      EXPECT_TRUE(records.empty());
      continue;
    }
    ASSERT_EQ(records.size(), 32u);
    auto word = [&](size_t i) {
      return uint32_t(records[4 * i]) | uint32_t(records[4 * i + 1]) << 8 | uint32_t(records[4 * i + 2]) << 16 |
             uint32_t(records[4 * i + 3]) << 24;
    };
    const bool one = c.flag & 1, two = c.flag & 2;
    EXPECT_EQ(word(0), one ? 0x3000u : 0xFFFFFFFFu);
    EXPECT_EQ(word(1), one ? 1u : 0u);
    EXPECT_EQ(word(2), one ? 0x12u : 0x5Au);
    EXPECT_EQ(word(4), two ? c.address1 : 0xFFFFFFFFu);
    EXPECT_EQ(word(5), two ? c.count1 : 0u);
    EXPECT_EQ(word(6), two ? 0x12u : 0x5Au);
    EXPECT_EQ(word(3), 0xFFFFFFFFu);
    EXPECT_EQ(word(7), 0xFFFFFFFFu);
  }
}

TEST(IxtralRecordTest, TheChipIsLockedByConfig0Bit1OrTheConfig2LockByte) {
  EXPECT_FALSE(flows::IxtralLocked({0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFF5Au, 0xFFFFFFFFu}));
  EXPECT_TRUE(flows::IxtralLocked({0xFFFFFFFDu, 0xFFFFFFFFu, 0xFFFFFF5Au, 0xFFFFFFFFu}));
  EXPECT_TRUE(flows::IxtralLocked({0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFF00u, 0xFFFFFFFFu}));
  // After programming bit 11 of CONFIG0 must be set as well.
  const flows::FamilyHooks h = flows::IxtralHooks(flows::kSeriesIxtral);
  EXPECT_TRUE(h.lockedAfterProgram({0xFFFFF7FFu, 0xFFFFFFFFu, 0xFFFFFF5Au, 0xFFFFFFFFu}));
  EXPECT_FALSE(h.lockedAfterProgram({0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu}));
}

TEST(IxtralRecordTest, XomOverlapsCountWholePagesOfTheRegion) {
  struct Case {
    std::vector<flows::XomRegion> list;
    uint32_t address, length;
    bool overlaps;
  };
  const std::vector<flows::XomRegion> one{{0x1000, 2}};
  for (const Case& c : {Case{one, 0x13FC, 4, true}, Case{one, 0x1400, 4, false}, Case{one, 0xFFC, 4, false},
                        Case{{{0x10000, 2}}, 0x103FC, 4, true}, Case{{{0x10000, 2}}, 0x10400, 4, false},
                        Case{{{0x0, 1}, {0x3FE00, 1}}, 0x3FFFC, 4, true}, Case{{}, 0, 0xFFFFFFFFu, false}}) {
    SCOPED_TRACE(c.address);
    EXPECT_EQ(flows::XomRangeOverlaps(c.list, c.address, c.length, 512), c.overlaps);
  }
}

TEST(IxtralRecordTest, TheRegistryServesBothSeriesWithTheFamilyRecord) {
  for (const uint32_t id : {flows::kSeriesIxtral, flows::kSeriesZamvorn}) {
    const std::optional<flows::FamilySeries> s = flows::SeriesOf(id);
    ASSERT_TRUE(s.has_value()) << id;
    EXPECT_STREQ(s->family->name, "Ixtral");
    EXPECT_EQ(s->description.chipType, 650);
    // The other series' parts are not the window's.
    flows::ChipLayout out;
    const uint32_t other = id == flows::kSeriesIxtral ? 0x06200100u : 0x03200100u;
    EXPECT_FALSE(s->description.partLayout(other, kDid, 0, out));
    EXPECT_TRUE(s->description.partLayout(flows::IxtralSeries(id).defaultProductId, kDid, 0, out));
  }
  EXPECT_EQ(flows::FindFamilySeries("zamvorn")->seriesId, flows::kSeriesZamvorn);
}

// Information blocks: the family code and the series' product ids, then the sum.
TEST(IxtralRecordTest, OfflineBlocksOfTheSeriesAreTakenAndOthersNot) {
  auto block = [](uint32_t family, uint32_t productId) {
    std::vector<uint8_t> b(576, 0);
    auto put = [&](uint32_t offset, uint32_t v) {
      for (int i = 0; i < 4; ++i) b[offset + i] = static_cast<uint8_t>(v >> (8 * i));
    };
    put(flows::offinfo::kStamp, flows::kOfflineStamp);
    put(flows::offinfo::kFamily, family);
    put(flows::offinfo::kProductId, productId);
    put(flows::offinfo::kChecksum, flows::InfoChecksum(b.data()));
    return b;
  };
  const int ix = static_cast<int>(flows::kSeriesIxtral), zm = static_cast<int>(flows::kSeriesZamvorn);
  EXPECT_TRUE(flows::CheckIxtralOfflineInfoBlock(block(650, 0x03201042u).data(), ix));
  EXPECT_FALSE(flows::CheckIxtralOfflineInfoBlock(block(650, 0x06200100u).data(), ix));
  EXPECT_FALSE(flows::CheckIxtralOfflineInfoBlock(block(651, 0x03200100u).data(), ix));
  EXPECT_TRUE(flows::CheckIxtralOfflineInfoBlock(block(650, 0x06200000u).data(), zm));
  EXPECT_FALSE(flows::CheckIxtralOfflineInfoBlock(block(650, 0x03200100u).data(), zm));
  std::vector<uint8_t> bad = block(650, 0x03200100u);
  bad[0x100] ^= 1;
  EXPECT_FALSE(flows::CheckIxtralOfflineInfoBlock(bad.data(), ix));
}

}  // namespace
}  // namespace quillon::test
