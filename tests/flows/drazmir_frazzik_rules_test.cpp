// The Drazmir and Frazzik records' own rules: the family value of a series, the
// execute-only record and area, the Frazzik region words and KPROM counters,
// and the offline information blocks each family takes for its own.
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "flows/families/drazmir.hpp"
#include "flows/families/frazzik.hpp"
#include "flows/offline_image.hpp"

namespace quillon::test {
namespace {

TEST(DrazmirRules, FamilyValueOfEachSeries) {
  EXPECT_EQ(flows::DrazmirFamilyValue(2198), 0x00F25000u);
  EXPECT_EQ(flows::DrazmirFamilyValue(2569), 0x06204000u);
  EXPECT_EQ(flows::DrazmirFamilyValue(2199), 0u);
}

TEST(DrazmirRules, ExecuteOnlyRecordFromTheChipSetting) {
  // Base 0x2000 in the setting's upper bits, 3 pages in its low 9 bits.
  const uint32_t setting = 0x2000u << 9 | 3u;
  EXPECT_EQ(flows::DrazmirXomRecord(1, setting), (std::array<uint32_t, 3>{0x2000u, 3u, 0xA5u}));
  EXPECT_EQ(flows::DrazmirXomRecord(17, setting), (std::array<uint32_t, 3>{0x2000u, 3u, 0x50u}));
  EXPECT_EQ(flows::DrazmirXomRecord(15, 0x1FFu), (std::array<uint32_t, 3>{0u, 0x1FFu, 0xA5u}));
}

TEST(DrazmirRules, ExecuteOnlyAreaOverlap) {
  flows::DrazmirXom x;
  x.base = 0x2000;
  x.pages = 3;  // [0x2000, 0x2600)
  struct Case {
    uint32_t address, size;
    bool overlaps;
  };
  for (const Case& c : {Case{0x1E00, 0x200, false}, Case{0x1E00, 0x201, true}, Case{0x25FF, 1, true},
                        Case{0x2600, 0x100, false}, Case{0, 0xFFFFFFFFu, true}}) {
    SCOPED_TRACE(c.address);
    EXPECT_EQ(x.Overlaps(c.address, c.size), c.overlaps);
  }
  // No area: nothing overlaps it.
  EXPECT_FALSE(flows::DrazmirXom{}.Overlaps(0, 0x80000));
}

TEST(FrazzikRules, RegionWordsAndTheirMask) {
  // Start address << 8 | 2 KB pages; 0 and 1 name no region, yet 1 counts in the mask.
  const std::array<uint32_t, 4> words{0x00100002u, 0u, 1u, 0x00300001u};
  const std::vector<flows::XomSpan> spans = flows::FrazzikXomSpans(words);
  ASSERT_EQ(spans.size(), 2u);
  EXPECT_EQ(spans[0].index, 0u);
  EXPECT_EQ(spans[0].base, 0x1000u);
  EXPECT_EQ(spans[0].length, 0x1000u);
  EXPECT_EQ(spans[1].index, 3u);
  EXPECT_EQ(spans[1].base, 0x3000u);
  EXPECT_EQ(spans[1].length, 0x800u);
  EXPECT_EQ(flows::FrazzikXomMask(words), 0b1101u);
}

TEST(FrazzikRules, KpromCountersShownOnlyWithKeysSet) {
  // 2 of 7 key errors, 1 of 3 power-ons.
  const uint32_t counters = 0x03010702u;
  EXPECT_EQ(flows::FrazzikKpromText(0x10u, counters), "KE: (2/7)\nKP: (1/3)");
  EXPECT_EQ(flows::FrazzikKpromText(0x0Fu, counters), "");
  // Only the counters' own bits count.
  EXPECT_EQ(flows::FrazzikKpromText(0x12u, 0xF8F8E0E0u | counters), "KE: (2/7)\nKP: (1/3)");
}

// A 576-byte information block: stamp, family code, product id, the CONFIG
// length word and the sum of words 1 to 143.
std::vector<uint8_t> InfoBlock(uint32_t family, uint32_t productId, uint32_t configLength) {
  std::vector<uint8_t> b(flows::kOfflineInfoSize, 0);
  auto put = [&](uint32_t offset, uint32_t w) {
    for (int i = 0; i < 4; ++i) b[offset + i] = uint8_t(w >> (8 * i));
  };
  put(flows::offinfo::kStamp, flows::kOfflineStamp);
  put(flows::offinfo::kFamily, family);
  put(flows::offinfo::kProductId, productId);
  put(90 * 4, configLength);
  put(flows::offinfo::kChecksum, flows::InfoChecksum(b.data()));
  return b;
}

// The family's parts have no SPROM: the text names none (the device class 0x37xx
// that has one is not among them).
TEST(DrazmirRules, ChipInformationOfThePartWithoutAnSprom) {
  flows::ChipLayout chip;
  chip.productId = 0x00D52000u;
  chip.uid = {0x11223344u, 0x55667788u, 0x99AABBCCu};
  chip.ucid = {1, 2, 3, 4};
  chip.config = {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu};
  chip.partCode = 0xD520u;
  EXPECT_EQ(flows::DrazmirChipInfoText(chip, false), "LDROM:4K, APROM:256K, Data:0K, RAM:64K\nUID/UCID: ...");
  EXPECT_EQ(flows::DrazmirChipInfoText(chip, true),
            "LDROM:4K, APROM:256K, Data:0K, RAM:64K\nUID:11223344-55667788-99AABBCC\n"
            "UCID:00000001-00000002-00000003-00000004");
  chip.productId = 0x0D000000u;  // no such part
  chip.partCode = 0x0D00u;
  EXPECT_EQ(flows::DrazmirChipInfoText(chip, false), "Invalid device ID");
}

TEST(DrazmirRules, OfflineBlockOfTheFamily) {
  struct Case {
    uint32_t family, configLength;
    bool broken;
    bool accepted;
  };
  for (const Case& c :
       {Case{513, 8, false, true}, Case{513, 9, false, false}, Case{801, 8, false, false}, Case{513, 0, true, false}}) {
    SCOPED_TRACE(c.family * 100 + c.configLength);
    std::vector<uint8_t> b = InfoBlock(c.family, 0x00D52000u, c.configLength);
    if (c.broken) b[100] ^= 1;
    EXPECT_EQ(flows::DrazmirOfflineTable().acceptsBlock(b.data(), 2198), c.accepted);
  }
}

TEST(FrazzikRules, OfflineBlockOfTheFamily) {
  struct Case {
    uint32_t family, productId, configLength;
    bool accepted;
  };
  for (const Case& c :
       {Case{801, 0x00260000u, 16, true}, Case{801, 0x00261000u, 16, true}, Case{801, 0x00235000u, 16, false},
        Case{801, 0x00260000u, 17, false}, Case{513, 0x00260000u, 16, false}}) {
    SCOPED_TRACE(c.productId);
    const std::vector<uint8_t> b = InfoBlock(c.family, c.productId, c.configLength);
    EXPECT_EQ(flows::FrazzikOfflineTable().acceptsBlock(b.data(), 2199), c.accepted);
  }
}

}  // namespace
}  // namespace quillon::test
