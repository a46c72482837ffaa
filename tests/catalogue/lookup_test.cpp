#include <gtest/gtest.h>

#include <cstring>

#include "catalogue/lookup.hpp"

namespace {

constexpr uint32_t kAnyMask = 0xFFFFFFFFu;

struct GroupCase {
  uint32_t productId;
  uint32_t deviceId;
  int seriesIndex;
  const char* seriesName;
  const char* familyName;
  uint8_t seriesCode;
};

class LookupGroups : public testing::TestWithParam<GroupCase> {};

TEST_P(LookupGroups, SeriesOfGroup) {
  const GroupCase& c = GetParam();
  ChipFlashInfo info{};
  ASSERT_EQ(LookupPartInfo(c.productId, c.deviceId, 0xFF, kAnyMask, 0, &info, 0), 0);
  EXPECT_EQ(info.seriesIndex, c.seriesIndex);
  EXPECT_STREQ(info.seriesName, c.seriesName);
  EXPECT_STREQ(info.familyName, c.familyName);
  EXPECT_EQ(info.seriesCode, c.seriesCode);
}

INSTANTIATE_TEST_SUITE_P(Catalogue, LookupGroups,
                         testing::Values(GroupCase{0x01130000, 0x4F93, 36, "Sylvex", "Sylvex", 0x24},
                                         GroupCase{0x015A2000, 0x5833, 48, "Brixol", "Brixol", 0x30},
                                         GroupCase{0x01130600, 0x5941, 49, "Rizvol", "Rizvol", 0x31},
                                         GroupCase{0x01131600, 0x6042, 49, "Rizvol", "Rizvol", 0x31},
                                         GroupCase{0x01191600, 0x6042, 65, "Quorvane", "Quorvane", 0x41},
                                         GroupCase{0x03202000, 0x7970, 67, "Crozen", "Crozen", 0x43},
                                         GroupCase{0x01F03C00, 0x6E30, 67, "Crozen", "Crozen", 0x43},
                                         GroupCase{0x06202000, 0x7970, 76, "Wiltrax", "Wiltrax", 0x4C},
                                         GroupCase{0x01F03C01, 0x6E30, 76, "Wiltrax", "Wiltrax", 0x4C},
                                         GroupCase{0x03200000, 0x7F42, 92, "Orzmel", "Orzmel", 0x5C},
                                         GroupCase{0x01640000, 0x2940, 8, "Pravex", "Pravex", 0},
                                         GroupCase{0x01640100, 0x2B40, 8, "Pravex", "Pravex", 0},
                                         GroupCase{0x01647000, 0x3C40, 8, "Pravex", "Pravex", 0},
                                         GroupCase{0x01647100, 0x3C40, 51, "Pravex", "Pravex", 0},
                                         GroupCase{0x01680000, 0x5C40, 51, "Trezmo", "Trezmo", 0},
                                         GroupCase{0x0D610000, 0x6110, 60, "Rozvek", "Rozvek", 0},
                                         GroupCase{0x0D660000, 0x6670, 60, "Rozvek", "Rozvek", 0},
                                         GroupCase{0x01717000, 0x7170, 74, "Gluvex", "Gluvex", 0},
                                         GroupCase{0x01F31000, 0x6C90, 66, "Hozmar", "Hozmar", 0},
                                         GroupCase{0x01F31005, 0x8160, 66, "Hozmar", "Hozmar", 0},
                                         GroupCase{0x03200100, 0x7470, 80, "Ixtral", "Ixtral", 0},
                                         GroupCase{0, 0x7530, 80, "Ixtral", "Ixtral", 0},
                                         GroupCase{0x06201000, 0x7440, 82, "Zamvorn", "Zamvorn", 0}));

TEST(LookupPartInfo, DefaultsAndRowValues) {
  ChipFlashInfo info{};
  ASSERT_EQ(LookupPartInfo(0x01130000, 0x4F93, 0xFF, kAnyMask, 0, &info, 0), 0);
  EXPECT_EQ(info.flashSize, 0x80000u);
  EXPECT_EQ(info.ramSize, 0x18000u);
  EXPECT_EQ(info.algoRamSize, info.ramSize);
  EXPECT_EQ(1u << info.pageExp, 0x800u);
  EXPECT_EQ(info.aprom.base, 0u);
  EXPECT_EQ(info.aprom.size, 0x80000u);
  EXPECT_EQ(info.apromBank1.base, 0x40000u);
  EXPECT_EQ(info.apromBank1.size, 0u);
  EXPECT_EQ(info.dataFlash.base, 0x80000u);
  EXPECT_EQ(info.dataFlash.size, 0u);
  EXPECT_EQ(info.ldrom.base, 0x100000u);
  EXPECT_EQ(info.config.base, 0x300000u);
  EXPECT_EQ(info.config.size, 12u);
  EXPECT_EQ(info.otp.base, kNoAddress);
  EXPECT_EQ(info.spiWindow.base, kNoAddress);
  EXPECT_EQ(info.config0Mask, 0xFFFFFFFFu);
  EXPECT_EQ(info.keyMetaDefault, 0xFFFFFFFFu);
  EXPECT_EQ(info.offlineParam8, 170);
  EXPECT_EQ(info.offlineParam32, 0u);
  EXPECT_EQ(info.sprom[0].base, 0x200000u);
  EXPECT_EQ(info.sprom[0].size, 0x800u);
}

TEST(LookupPartInfo, GroupValues) {
  ChipFlashInfo p{};
  ASSERT_EQ(LookupPartInfo(0x01640000, 0x2940, 0xFF, kAnyMask, 0, &p, 0), 0);
  EXPECT_EQ(p.config.size, 8u);
  EXPECT_EQ(p.config0Mask, 0xFFFEFFFFu);
  EXPECT_FALSE(p.config2Lock);

  ChipFlashInfo t{};
  ASSERT_EQ(LookupPartInfo(0x01680000, 0x5C40, 0xFF, kAnyMask, 0, &t, 0), 0);
  EXPECT_EQ(t.dataRom.base, 0x400000u);
  EXPECT_EQ(t.dataRom.size, 0x8000u);
  EXPECT_EQ(t.dataRomPageExp, 8u);
  EXPECT_EQ(t.xomCount, 4u);
  EXPECT_TRUE(t.bankSplit);
  EXPECT_TRUE(t.config2Lock);

  ChipFlashInfo r{};
  ASSERT_EQ(LookupPartInfo(0x0D610000, 0x6110, 0xFF, kAnyMask, 0, &r, 0), 0);
  EXPECT_EQ(r.ldrom.base, 0xF100000u);
  EXPECT_EQ(r.config.base, 0xF300000u);
  EXPECT_EQ(r.config.size, 16u);
  EXPECT_EQ(r.otp.base, 0xF310000u);
  EXPECT_EQ(r.otp.size, 256u);
  EXPECT_EQ(r.algoRamSize, 0x20000u);
  EXPECT_EQ(r.keyStore, 2u);
  EXPECT_EQ(r.keyMetaDefault, 0x80040610u);
  EXPECT_EQ(r.spiWindow.base, r.flashSize);
  EXPECT_EQ(r.spiWindow.size, 0x2000000u);
  EXPECT_TRUE(r.bankSplit);

  ChipFlashInfo r6{};
  ASSERT_EQ(LookupPartInfo(0x0D660000, 0x6670, 0xFF, kAnyMask, 0, &r6, 0), 0);
  EXPECT_EQ(r6.algoRamSize, 0x8000u);
  EXPECT_EQ(r6.keyMetaDefault, 0x80050614u);
  EXPECT_EQ(r6.spiWindow.base, kNoAddress);
  EXPECT_FALSE(r6.bankSplit);

  ChipFlashInfo g{};
  ASSERT_EQ(LookupPartInfo(0x01715000, 0x7150, 0xFF, kAnyMask, 0, &g, 0), 0);
  EXPECT_EQ(g.sprom[0].base, 0x200000u);
  EXPECT_EQ(g.sprom[0].size, 2048u);
  EXPECT_EQ(g.config.base, 0x300000u);
  EXPECT_EQ(g.config.size, 44u);
  EXPECT_TRUE(g.hasDataFlash);
  EXPECT_TRUE(g.dualBank);

  ChipFlashInfo h{};
  ASSERT_EQ(LookupPartInfo(0x01F31000, 0x6C90, 0xFF, kAnyMask, 0, &h, 0), 0);
  EXPECT_EQ(h.ldrom.base, 0x0F100000u);
  EXPECT_EQ(h.config.base, 0x0F300000u);
  EXPECT_EQ(h.config.size, 44u);
  EXPECT_EQ(h.otp.base, 0x0F310000u);
  EXPECT_EQ(h.otp.size, 256u);
  EXPECT_EQ(h.ramSize, 40960u);
  EXPECT_EQ(h.xomCount, 4u);
  EXPECT_EQ(h.apwprotRegionSize, 8192u);
  EXPECT_EQ(h.keyMetaDefault, 0x80040610u);
  EXPECT_EQ(h.rotpk, 2u);
  EXPECT_TRUE(h.dualBank);

  const struct {
    uint32_t did, flash;
  } ixtral[] = {{0x7470, 256 * 1024}, {0x7450, 128 * 1024}, {0x7440, 64 * 1024}, {0x7530, 32 * 1024}};
  for (const auto& [did, flash] : ixtral) {
    ChipFlashInfo x{};
    ASSERT_EQ(LookupPartInfo(0, did, 0xFF, kAnyMask, 0, &x, 0), 0);
    EXPECT_EQ(x.flashSize, flash);
    EXPECT_EQ(x.ldrom.size, 4096u);
    EXPECT_EQ(1u << x.pageExp, 512u);
    EXPECT_EQ(x.xomCount, 2u);
    EXPECT_TRUE(x.dualBank);
    EXPECT_FALSE(x.bankCrossing);
    EXPECT_EQ(x.catalogueWord, 0u);
    EXPECT_EQ(x.catalogueByte, 80);
    // CONFIG0 to CONFIG10.
    EXPECT_EQ(x.config.size, 44u);
  }
}

TEST(LookupPartInfo, UnknownCodeLeavesRecordUntouched) {
  ChipFlashInfo info{};
  info.flashSize = 0x1234;
  info.seriesName = "sentinel";
  EXPECT_EQ(LookupPartInfo(0x01130000, 0x4F94, 0xFF, kAnyMask, 0, &info, 0), -1);
  EXPECT_EQ(info.flashSize, 0x1234u);
  EXPECT_STREQ(info.seriesName, "sentinel");
  EXPECT_EQ(LookupPartInfo(0x01130000, 0x4F93, 0xFF, kAnyMask, 0, nullptr, 0), -1);
}

struct DataFlashCase {
  uint32_t config0;
  uint32_t config1;
  uint32_t apromSize;
  uint32_t dfBase;
  uint32_t dfSize;
};

class LookupDataFlash : public testing::TestWithParam<DataFlashCase> {};

// Sylvex part 0x4F93: 512 KB flash with 2 KB pages.
TEST_P(LookupDataFlash, PlacedByConfig) {
  const DataFlashCase& c = GetParam();
  ChipFlashInfo info{};
  ASSERT_EQ(LookupPartInfo(0x01130000, 0x4F93, c.config0, c.config1, 0, &info, 0), 0);
  EXPECT_EQ(info.aprom.size, c.apromSize);
  EXPECT_EQ(info.dataFlash.base, c.dfBase);
  EXPECT_EQ(info.dataFlash.size, c.dfSize);
  EXPECT_EQ(info.aprom.size + info.dataFlash.size, info.flashSize);
}

INSTANTIATE_TEST_SUITE_P(
    Catalogue, LookupDataFlash,
    testing::Values(DataFlashCase{0xFF, kAnyMask, 0x80000, 0x80000, 0},
                    DataFlashCase{kAnyMask, 0x70000, 0x80000, 0x80000, 0},  // bit 0 set: no data flash
                    DataFlashCase{0xFE, 0x70000, 0x70000, 0x70000, 0x10000},
                    DataFlashCase{0xFFFFFFFE, 0x70000, 0x70000, 0x70000, 0x10000},  // byte == word
                    DataFlashCase{0xFE, 0x707FF, 0x70000, 0x70000, 0x10000},        // aligned down to the page
                    DataFlashCase{0xFE, 0x7F800, 0x7F800, 0x7F800, 0x800},
                    DataFlashCase{0xFE, 0x80000, 0x80000, 0x80000, 0},  // at the end: none
                    DataFlashCase{0xFE, 0x0, 0x80000, 0x80000, 0},
                    DataFlashCase{0xFE, 0x7FF, 0x80000, 0x80000, 0},            // below one page
                    DataFlashCase{0xFE, 0xFF070000, 0x70000, 0x70000, 0x10000}  // top byte ignored
                    ));

TEST(LookupPartInfo, BankFlagSplitsOnlyWithoutDataFlash) {
  ChipFlashInfo info{};
  ASSERT_EQ(LookupPartInfo(0x01130000, 0x4F93, 0xFF, kAnyMask, 1, &info, 0), 0);
  EXPECT_EQ(info.aprom.size, 0x40000u);
  EXPECT_EQ(info.apromBank1.base, 0x40000u);
  EXPECT_EQ(info.apromBank1.size, 0x40000u);

  ASSERT_EQ(LookupPartInfo(0x01130000, 0x4F93, 0xFE, 0x70000, 1, &info, 0), 0);
  EXPECT_EQ(info.aprom.size, 0x70000u);
  EXPECT_EQ(info.apromBank1.size, 0u);

  // Brixol has no bank 1: the flag changes nothing.
  ASSERT_EQ(LookupPartInfo(0x015A2000, 0x5833, 0xFF, kAnyMask, 1, &info, 0), 0);
  EXPECT_EQ(info.aprom.size, info.flashSize);
  EXPECT_EQ(info.apromBank1.size, 0u);
}

TEST(LookupPartInfo, CrozenProductWithoutSprom) {
  ChipFlashInfo info{};
  ASSERT_EQ(LookupPartInfo(0x01F03CFF, 0x6E30, 0xFF, kAnyMask, 0, &info, 0), 0);
  EXPECT_EQ(info.sprom[0].base, kNoAddress);
  EXPECT_EQ(info.sprom[0].size, 0u);
  ASSERT_EQ(LookupPartInfo(0x01F03CFF, 0x6E30, 0xFF, kAnyMask, 0, &info, 1), 0);
  EXPECT_EQ(info.sprom[0].size, 0x400u);
  ASSERT_EQ(LookupPartInfo(0x01F03C00, 0x6E30, 0xFF, kAnyMask, 0, &info, 0), 0);
  EXPECT_EQ(info.sprom[0].size, 0x400u);
}

TEST(LookupPartInfo, LyxenVariant) {
  ChipFlashInfo info{};
  ASSERT_EQ(LookupPartInfo(0x03204A00, 0x7C4A, 0xFF, kAnyMask, 0, &info, 0), 0);
  EXPECT_EQ(info.variant, 'J');
  EXPECT_EQ(info.seriesIndex, 67);
  EXPECT_STREQ(info.seriesName, "Lyxen");  // never shown as a Crozen part
  ASSERT_EQ(LookupPartInfo(0x03202000, 0x7970, 0xFF, kAnyMask, 0, &info, 0), 0);
  EXPECT_EQ(info.variant, 0);
  EXPECT_STREQ(info.seriesName, "Crozen");
}

// ---------------------------------------------------------------------------

struct TzSplitCase {
  uint32_t boundary;
  bool secure, mirror, bank1;
  MemRegion aprom, bank1Region, ns, nsBank1;
};

class LookupTzSplit : public testing::TestWithParam<TzSplitCase> {};

// Krivax part 0x5140: 256 KB at 0, 2 KB pages.
TEST_P(LookupTzSplit, Regions) {
  const TzSplitCase& c = GetParam();
  ChipFlashInfo info{};
  ASSERT_EQ(LookupPartInfoTZ(0, 0x5140, c.boundary, kAnyMask, c.secure, c.mirror, c.bank1, false, &info), 0);
  EXPECT_EQ(info.seriesIndex, 47);
  EXPECT_EQ(info.aprom.base, c.aprom.base);
  EXPECT_EQ(info.aprom.size, c.aprom.size);
  EXPECT_EQ(info.apromBank1.base, c.bank1Region.base);
  EXPECT_EQ(info.apromBank1.size, c.bank1Region.size);
  EXPECT_EQ(info.apromNs.base, c.ns.base);
  EXPECT_EQ(info.apromNs.size, c.ns.size);
  EXPECT_EQ(info.apromNsBank1.base, c.nsBank1.base);
  EXPECT_EQ(info.apromNsBank1.size, c.nsBank1.size);
}

constexpr uint32_t kOneKiB = 1024;
INSTANTIATE_TEST_SUITE_P(Catalogue, LookupTzSplit,
                         testing::Values(
                             // no boundary: all secure, NS at the end with size 0
                             TzSplitCase{kAnyMask,
                                         true,
                                         false,
                                         false,
                                         {0, 256 * kOneKiB},
                                         {128 * kOneKiB, 0},
                                         {256 * kOneKiB, 0},
                                         {256 * kOneKiB, 0}},
                             // secure + bank1 + no NS region: halves
                             TzSplitCase{kAnyMask,
                                         true,
                                         false,
                                         true,
                                         {0, 128 * kOneKiB},
                                         {128 * kOneKiB, 128 * kOneKiB},
                                         {256 * kOneKiB, 0},
                                         {256 * kOneKiB, 0}},
                             // bank1 without secure access: no halves
                             TzSplitCase{kAnyMask,
                                         false,
                                         false,
                                         true,
                                         {0, 256 * kOneKiB},
                                         {128 * kOneKiB, 0},
                                         {256 * kOneKiB, 0},
                                         {256 * kOneKiB, 0}},
                             // boundary inside, aligned down to the 2 KB page
                             TzSplitCase{0x10000 + 100,
                                         true,
                                         false,
                                         false,
                                         {0, 64 * kOneKiB},
                                         {128 * kOneKiB, 0},
                                         {0x10000, 192 * kOneKiB},
                                         {256 * kOneKiB, 0}},
                             // mirror: each bank split alike
                             TzSplitCase{0x10000,
                                         true,
                                         true,
                                         false,
                                         {0, 64 * kOneKiB},
                                         {128 * kOneKiB, 64 * kOneKiB},
                                         {0x10000, 64 * kOneKiB},
                                         {0x10000 + 128 * kOneKiB, 64 * kOneKiB}},
                             // mirror with the boundary in bank 1 cannot be repeated: plain split
                             TzSplitCase{0x30000,
                                         true,
                                         true,
                                         false,
                                         {0, 192 * kOneKiB},
                                         {128 * kOneKiB, 0},
                                         {0x30000, 64 * kOneKiB},
                                         {256 * kOneKiB, 0}},
                             // boundary outside APROM: ignored
                             TzSplitCase{0x50000,
                                         true,
                                         false,
                                         false,
                                         {0, 256 * kOneKiB},
                                         {128 * kOneKiB, 0},
                                         {256 * kOneKiB, 0},
                                         {256 * kOneKiB, 0}},
                             // boundary at 0 (below one page) leaves no secure part: ignored
                             TzSplitCase{0x100,
                                         true,
                                         false,
                                         false,
                                         {0, 256 * kOneKiB},
                                         {128 * kOneKiB, 0},
                                         {256 * kOneKiB, 0},
                                         {256 * kOneKiB, 0}}));

TEST(LookupPartInfoTZ, KrivaxKeys) {
  ChipFlashInfo info{};
  ASSERT_EQ(LookupPartInfoTZ(0xB0518000, 0x5180, kAnyMask, kAnyMask, true, false, false, false, &info), 0);
  EXPECT_EQ(info.ldrom.base, 0x100000u);
  EXPECT_EQ(info.dataFlash.base, 0x110000u);
  EXPECT_EQ(info.dataFlash.size, 8192u);
  EXPECT_EQ(info.keySlots, 2u);
  EXPECT_EQ(info.keyMeta256, 0x80040610u);
  EXPECT_EQ(info.keyMeta521, 0x80050614u);
  ASSERT_EQ(LookupPartInfoTZ(0xA0518000, 0x5180, kAnyMask, kAnyMask, true, false, false, false, &info), 0);
  EXPECT_EQ(info.keyMeta521, 0xFFFFFFFFu);
  ASSERT_EQ(LookupPartInfoTZ(0xB0518000, 0x5180, kAnyMask, kAnyMask, false, false, false, false, &info), 0);
  EXPECT_EQ(info.keyMeta256, 0xFFFFFFFFu);
  EXPECT_EQ(info.keyMeta521, 0xFFFFFFFFu);
}

TEST(LookupPartInfoTZ, UnknownLeavesRecord) {
  ChipFlashInfo info{};
  info.flashSize = 77;
  EXPECT_EQ(LookupPartInfoTZ(0, 0x4F93, kAnyMask, kAnyMask, true, false, false, false, &info), -1);
  EXPECT_EQ(info.flashSize, 77u);
}

TEST(LookupPartInfoTZ, FamilyValues) {
  ChipFlashInfo n{};
  ASSERT_EQ(LookupPartInfoTZ(0, 0x7640, kAnyMask, kAnyMask, true, false, false, false, &n), 0);
  EXPECT_EQ(n.seriesIndex, 79);
  EXPECT_EQ(n.algoInitArg, 17442u);
  ASSERT_EQ(LookupPartInfoTZ(0, 0x7780, kAnyMask, kAnyMask, true, false, false, false, &n), 0);
  EXPECT_EQ(n.algoInitArg, 17442u);
  ASSERT_EQ(LookupPartInfoTZ(0, 0x7820, kAnyMask, kAnyMask, true, false, false, false, &n), 0);
  EXPECT_EQ(n.algoInitArg, 0u);
  ASSERT_EQ(LookupPartInfoTZ(0, 0x7E80, kAnyMask, kAnyMask, true, false, false, false, &n), 0);
  EXPECT_EQ(n.seriesIndex, 83);

  for (bool secure : {true, false}) {
    ChipFlashInfo y{};
    ASSERT_EQ(LookupPartInfoTZ(0, 0xD220, kAnyMask, kAnyMask, secure, false, false, false, &y), 0);
    EXPECT_EQ(y.seriesIndex, 71);
    EXPECT_EQ(y.aprom.base, 0x100000u);
    EXPECT_EQ(y.config.base, 0x0F300000u);
    EXPECT_EQ(y.config.size, 44u);
    EXPECT_EQ(y.algoInitArg, 33835u);
    EXPECT_EQ(y.spim.base, secure ? 0x82000000u : kNoAddress);
    EXPECT_EQ(y.spim.size, secure ? 0x2000000u : 0u);
    EXPECT_EQ(y.ksOtpMetaSlots, 2u);
    EXPECT_EQ(y.ksOtpMetaExpected, secure ? 0x80000610u : 0xFFFFFFFFu);
    EXPECT_EQ(y.ksSlots, secure ? 16u : 0u);

    ChipFlashInfo z{};
    ASSERT_EQ(LookupPartInfoTZ(0, 0xE420, kAnyMask, kAnyMask, secure, false, false, false, &z), 0);
    EXPECT_EQ(z.seriesIndex, 89);
    EXPECT_EQ(z.aprom.base, 0x100000u);
    EXPECT_EQ(z.ldrom.base, 0x0F100000u);
    EXPECT_EQ(z.dataFlash.base, 0x0F400000u);
    EXPECT_EQ(z.dataFlash.size, 0x4000u);
    EXPECT_EQ(z.config.size, 76u);
    EXPECT_EQ(z.otp.base, 0x0F310000u);
    EXPECT_EQ(z.otp.size, 256u);
    EXPECT_EQ(z.spim.base, kNoAddress);
    EXPECT_EQ(z.algoInitArg, 0u);
    EXPECT_EQ(z.ksOtpMetaExpected, secure ? 0x80000610u : 0xFFFFFFFFu);
  }
  ChipFlashInfo nz{};
  ASSERT_EQ(LookupPartInfoTZ(0, 0xD320, kAnyMask, kAnyMask, true, false, false, false, &nz), 0);
  EXPECT_EQ(nz.seriesIndex, 81);
  EXPECT_EQ(nz.spim.base, 0x82000000u);
}

struct OzlenarCase {
  uint32_t controllerWord;  // the dialog's data-flash controller word w
  uint32_t secureSize, nsSize, eepromSize, eepromNsSize;
};

class OzlenarDataFlash : public testing::TestWithParam<OzlenarCase> {};

TEST_P(OzlenarDataFlash, Split) {
  const OzlenarCase& c = GetParam();
  const uint32_t w = c.controllerWord;
  const uint32_t code = ((w & 0x40u) ? 0u : 0x80000000u) | (w & 0xFu);
  const bool eeprom = (w & 0x20u) == 0;
  ChipFlashInfo info{};
  ASSERT_EQ(LookupPartInfoTZ(0, 0x9510, kAnyMask, code, true, false, false, eeprom, &info), 0);
  EXPECT_EQ(info.seriesIndex, 86);
  EXPECT_EQ(info.ldrom.base, 0x0F100000u);
  EXPECT_EQ(info.dflash0.base, 0x0F200000u);
  EXPECT_EQ(info.dflash0.size, 16 * kOneKiB);
  EXPECT_EQ(info.dflash1.base, 0x0F210000u);
  EXPECT_EQ(info.dflash1.size, c.secureSize);
  EXPECT_EQ(info.dflash1Ns.base, 0x0F210000u + c.secureSize);
  EXPECT_EQ(info.dflash1Ns.size, c.nsSize);
  EXPECT_EQ(info.eeprom.size, c.eepromSize);
  EXPECT_EQ(info.eepromNs.size, c.eepromNsSize);
  EXPECT_EQ(info.eeprom.base, 0x0F21E000u);
  EXPECT_EQ(info.xomCount, 2u);
  EXPECT_EQ(info.nsSramBlock, 8 * kOneKiB);
  EXPECT_EQ(info.flashSize, 1024 * kOneKiB);
  EXPECT_EQ(1u << info.pageExp, 8 * kOneKiB);
}

INSTANTIATE_TEST_SUITE_P(Catalogue, OzlenarDataFlash,
                         testing::Values(
                             // n = 3 with EEPROM on the NS side: 16 KB secure, 40 KB NS at 0x0F214000
                             OzlenarCase{0x03, 16 * kOneKiB, 40 * kOneKiB, 0, 256},
                             // bit 6 set: EEPROM on the secure side
                             OzlenarCase{0x43, 16 * kOneKiB, 40 * kOneKiB, 256, 0},
                             // bit 5 set: no EEPROM, the whole 64 KB is D-Flash 1
                             OzlenarCase{0x23, 16 * kOneKiB, 48 * kOneKiB, 0, 0},
                             // n = 15 is capped by what is there
                             OzlenarCase{0x0F, 56 * kOneKiB, 0, 0, 256}, OzlenarCase{0x2F, 64 * kOneKiB, 0, 0, 0},
                             OzlenarCase{0x20, 4 * kOneKiB, 60 * kOneKiB, 0, 0}));

// ---------------------------------------------------------------------------

TEST(GetPartInfo_Nyxar, IdRules) {
  const struct {
    uint32_t id;
    int result;
  } cases[] = {{0x08301000, 0},  {0x08302000, 0},  {0x18302FFF, 0},  {0x08300000, -1},
               {0x08303000, -1}, {0x08401000, -1}, {0x08201000, -1}, {0x0830F000, -1}};
  for (const auto& c : cases) {
    ChipFlashInfo info{};
    info.flashSize = 5;
    EXPECT_EQ(GetPartInfo_Nyxar(c.id, kAnyMask, kAnyMask, true, &info), c.result) << std::hex << c.id;
    if (c.result) {
      EXPECT_EQ(info.flashSize, 5u);
    }
  }
}

TEST(GetPartInfo_Nyxar, RecordAndBoundary) {
  ChipFlashInfo info{};
  ASSERT_EQ(GetPartInfo_Nyxar(0x08301000, kAnyMask, kAnyMask, true, &info), 0);
  EXPECT_EQ(info.aprom.size, 0x100000u);
  EXPECT_EQ(info.pageSize, 8192u);
  EXPECT_EQ(info.ramSize, 0x18000u);
  EXPECT_EQ(info.config.base, 0x208000u);
  EXPECT_EQ(info.config.size, 48u);
  EXPECT_EQ(info.xomCount, 4u);
  EXPECT_EQ(info.algoInitArg, 0x8430u);
  EXPECT_EQ(info.familyCode, 84u);
  EXPECT_EQ(info.xomStart, 8192u);
  EXPECT_EQ(info.xomEnd, 0x100000u);
  EXPECT_EQ(info.xomMaxPages, 127u);
  EXPECT_EQ(info.seriesIndex, 84);
  EXPECT_EQ(info.apromNs.size, 0u);

  const struct {
    uint32_t boundary;
    uint32_t secureSize;
  } cases[] = {{0x2000, 0x2000},   {0x3FFF, 0x2000},     {0xFE000, 0xFE000},
               {0x1FFF, 0x100000}, {0x100000, 0x100000}, {0, 0x100000}};
  for (const auto& c : cases) {
    ASSERT_EQ(GetPartInfo_Nyxar(0x08301000, c.boundary, kAnyMask, true, &info), 0);
    EXPECT_EQ(info.aprom.size, c.secureSize) << std::hex << c.boundary;
    EXPECT_EQ(info.apromNs.size, 0x100000u - c.secureSize);
  }
}

TEST(GetPartInfo_Nyxar, DataFlashBanks) {
  const struct {
    uint32_t mask;
    MemRegion s0, s1, n0, n1;
  } cases[] = {
      {0xFFFFFFFF, {0x200000, 0x8000}, kNoRegion, kNoRegion, kNoRegion},
      {0xF, {0x200000, 0x8000}, kNoRegion, kNoRegion, kNoRegion},
      {0x0, kNoRegion, kNoRegion, {0x200000, 0x8000}, kNoRegion},
      {0x3, {0x200000, 0x4000}, kNoRegion, {0x204000, 0x4000}, kNoRegion},
      {0x5, {0x200000, 0x2000}, {0x204000, 0x2000}, {0x202000, 0x2000}, {0x206000, 0x2000}},
      {0xA, {0x202000, 0x2000}, {0x206000, 0x2000}, {0x200000, 0x2000}, {0x204000, 0x2000}},
  };
  for (const auto& c : cases) {
    ChipFlashInfo info{};
    ASSERT_EQ(GetPartInfo_Nyxar(0x08302000, kAnyMask, c.mask, true, &info), 0);
    auto same = [](MemRegion a, MemRegion b) { return a.base == b.base && a.size == b.size; };
    EXPECT_TRUE(same(info.dfSecure[0], c.s0)) << c.mask;
    EXPECT_TRUE(same(info.dfSecure[1], c.s1)) << c.mask;
    EXPECT_TRUE(same(info.dfNonSecure[0], c.n0)) << c.mask;
    EXPECT_TRUE(same(info.dfNonSecure[1], c.n1)) << c.mask;
  }
}

// ---------------------------------------------------------------------------

TEST(ComputeDataFlashLayout, ConfigForm) {
  const struct {
    uint32_t c0, c1, flash, mode;
    DataFlashLayout expected;
  } cases[] = {
      {0xFFFFFFFE, 0x1F000, 0x20000, 0, {0x1F000, 0x1F000, 0x1000}},
      {0xFFFFFFFE, 0x1F1FF, 0x20000, 0, {0x1F000, 0x1F000, 0x1000}},
      {0xFFFFFFFE, 0x20000, 0x20000, 0, {0x20000, 0x20000, 0}},  // B = flash: in range, empty
      {0xFFFFFFFE, 0x20200, 0x20000, 0, {0x20000, 0x20000, 0}},  // beyond the flash
      {0xFFFFFFFE, 0x1FF, 0x20000, 0, {0x20000, 0x20000, 0}},    // B = 0
      {0xFFFFFFFF, 0x1F000, 0x20000, 0, {0x20000, 0x20000, 0}},  // bit 0 set
      {0xFFFFFFFE, 0xFF01F000, 0x20000, 0, {0x1F000, 0x1F000, 0x1000}},
      {0xFFFFFFFE, 0x1F000, 0x20000, 1, {0x20000, 0x20000, 0}},  // other modes: none
  };
  for (const auto& c : cases) {
    const DataFlashLayout l = ComputeDataFlashLayout(c.c0, c.c1, c.flash, c.mode, 0);
    EXPECT_EQ(l.address, c.expected.address) << std::hex << c.c1;
    EXPECT_EQ(l.apromSize, c.expected.apromSize) << std::hex << c.c1;
    EXPECT_EQ(l.dataSize, c.expected.dataSize) << std::hex << c.c1;
  }
}

TEST(ComputeDataFlashLayout, PartRecordForm) {
  const struct {
    uint32_t dfBase, flash, layout;
    uint32_t address, lower, upper;
  } cases[] = {
      {0x1F000, 0x20000, 0x000, 0x1F000, 0x1F000, 0x1000},
      {0x1F1FF, 0x20000, 0x000, 0x1F000, 0x1F000, 0x1000},  // aligned to 512
      {0x1F7FF, 0x20000, 0x200, 0x1F000, 0x1F000, 0x1000},  // aligned to 2 KB
      {0xFF01F000, 0x20000, 0x000, 0x1F000, 0x1F000, 0x1000},
      {0x21000, 0x20000, 0x000, 0x20000, 0x20000, 0},
      {0x0, 0x20000, 0x000, 0x20000, 0x20000, 0},
      {0x20800, 0x20000, 0x002, 0x20800, 0x20800, 0x800},   // low byte 2: +4 KB
      {0x10000, 0x20000, 0x001, 0x1F000, 0x1F000, 0x1000},  // fixed area
  };
  for (const auto& c : cases) {
    uint32_t a = 0, lo = 0, up = 0;
    ComputeDataFlashLayout(0, c.dfBase, c.flash, c.layout, 0, a, lo, up);
    EXPECT_EQ(a, c.address) << std::hex << c.dfBase;
    EXPECT_EQ(lo, c.lower) << std::hex << c.dfBase;
    EXPECT_EQ(up, c.upper) << std::hex << c.dfBase;
  }
}

TEST(FindRecords, Tables) {
  quillon::catalogue::PartRecord r{};
  ASSERT_EQ(FindPartRecord(0x6C90, r), &r);
  EXPECT_EQ(r.deviceId, 0x6C90u);
  EXPECT_EQ(r.layoutWord & 0xFFu, 0u);
  EXPECT_EQ(FindPartRecord(0xDEAD, r), nullptr);
  // A Krivax part's record comes from the TrustZone table.
  ASSERT_EQ(FindPartRecord(0x5140, r), &r);
  EXPECT_EQ(r.programFlashSize, 256u * 1024);
  EXPECT_EQ(quillon::catalogue::PageExpOfLayout(r.layoutWord), 11u);

  quillon::catalogue::Part8051 p{};
  EXPECT_EQ(FindPartRecord8051(0x2F20, &p), &p);
  EXPECT_STREQ(p.partName, "UVD020AT20");
  EXPECT_EQ(FindPartRecord8051(0x1234, &p), nullptr);

  quillon::catalogue::QuavexPart q{};
  ASSERT_TRUE(FindPartRecord_Quavex(0x1252, &q));
  EXPECT_EQ(q.flashSize, 16 * kOneKiB);
  EXPECT_EQ(q.flags, 0xE00u);
  ASSERT_TRUE(FindPartRecord_Quavex(0x1242, &q));
  EXPECT_EQ(q.flashSize, 8 * kOneKiB);
  EXPECT_EQ(q.flags, 0xE01u);
  EXPECT_FALSE(FindPartRecord_Quavex(0x1262, &q));

  quillon::catalogue::AdapterChipRecord a{};
  ASSERT_EQ(FindAdapterChipRecord(0x00D52000, &a), &a);
  EXPECT_EQ(a.applicationFlashSize, 256 * kOneKiB);
  EXPECT_EQ(FindAdapterChipRecord(1, &a), nullptr);
}

TEST(PartRecords, EveryRowHasAGroupAndSaneGeometry) {
  EXPECT_EQ(quillon::catalogue::PartRecords().size(), quillon::catalogue::kPartRecordCount);
  for (const quillon::catalogue::PartRecord& r : quillon::catalogue::PartRecords()) {
    ChipFlashInfo info{};
    EXPECT_EQ(LookupPartInfo(0, r.deviceId, 0xFF, kAnyMask, 0, &info, 1), 0) << std::hex << r.deviceId;
    EXPECT_GE(info.seriesIndex, 0) << std::hex << r.deviceId;
    EXPECT_EQ(r.programFlashSize % (1u << info.pageExp), 0u) << std::hex << r.deviceId;
  }
}

}  // namespace

namespace {

TEST(LookupPartInfoTZ, YoxmerMirroredBoundary) {
  ChipFlashInfo y{};
  ASSERT_EQ(LookupPartInfoTZ(0, 0xD220, 0x180000, kAnyMask, false, true, false, false, &y), 0);
  EXPECT_EQ(y.aprom.base, 0x100000u);
  EXPECT_EQ(y.aprom.size, 0x80000u);
  EXPECT_EQ(y.apromNs.base, 0x180000u);
  EXPECT_EQ(y.apromNs.size, 0x80000u);
  EXPECT_EQ(y.apromBank1.base, 0x200000u);
  EXPECT_EQ(y.apromBank1.size, 0x80000u);
  EXPECT_EQ(y.apromNsBank1.base, 0x280000u);
  EXPECT_EQ(y.apromNsBank1.size, 0x80000u);
  EXPECT_EQ(y.xomEnd, 0x300000u);
  EXPECT_TRUE(y.npu);
  // The ten words the engine reads lie back to back.
  const auto* first = reinterpret_cast<const char*>(&y.aprom);
  EXPECT_EQ(reinterpret_cast<const char*>(&y.apromBank1) - first, 8);
  EXPECT_EQ(reinterpret_cast<const char*>(&y.apromNs) - first, 16);
  EXPECT_EQ(reinterpret_cast<const char*>(&y.apromNsBank1) - first, 24);
  EXPECT_EQ(reinterpret_cast<const char*>(&y.ldrom) - first, 32);
}

TEST(LookupPartInfoTZ, ProtectionAndSecondDataFlash) {
  ChipFlashInfo n{};
  ASSERT_EQ(LookupPartInfoTZ(0, 0x7640, kAnyMask, kAnyMask, true, false, false, false, &n), 0);
  EXPECT_TRUE(n.eepromFlag);
  EXPECT_EQ(n.dataFlash2.size, 64 * kOneKiB);
  EXPECT_EQ(n.protRegionCount * n.protRegionSize, n.flashSize);
  ChipFlashInfo z{};
  ASSERT_EQ(LookupPartInfoTZ(0, 0xE420, kAnyMask, kAnyMask, true, false, false, false, &z), 0);
  EXPECT_FALSE(z.eepromFlag);
  EXPECT_EQ(z.dataFlash2.size, 0u);
}

TEST(LookupPartInfo, ProtectionRegions) {
  ChipFlashInfo h{};
  ASSERT_EQ(LookupPartInfo(0, 0x8140, 0xFF, kAnyMask, 0, &h, 0), 0);  // 256 KB Hozmar
  EXPECT_EQ(h.protRegionSize, 8192u);
  EXPECT_EQ(h.protRegionCount, 32u);
  ChipFlashInfo x{};
  ASSERT_EQ(LookupPartInfo(0, 0x7470, 0xFF, kAnyMask, 0, &x, 0), 0);
  EXPECT_EQ(x.protRegionCount * x.protRegionSize, x.flashSize);
  EXPECT_EQ(x.protUnit, x.protRegionSize);
}

}  // namespace
