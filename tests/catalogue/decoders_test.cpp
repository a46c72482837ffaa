#include <gtest/gtest.h>

#include <cstring>

#include "catalogue/decoders.hpp"
#include "catalogue/lookup.hpp"
#include "catalogue/part_tables.hpp"

namespace {

constexpr uint32_t kAllMask = 0xFFFFFFFFu;
constexpr uint32_t kKiB = 1024;

using Decoder = ChipFlashInfo* (*)(uint32_t, uint32_t, uint32_t, uint32_t, ChipFlashInfo*);

struct FamilyCase {
  const char* decoder;
  Decoder fn;
  uint32_t productId;
  uint32_t deviceId;
  const char* family;
  int seriesIndex;
};

class ProductDecoders : public testing::TestWithParam<FamilyCase> {};

TEST_P(ProductDecoders, NameTheFamily) {
  const FamilyCase& c = GetParam();
  ChipFlashInfo info{};
  ASSERT_EQ(c.fn(c.productId, c.deviceId, kAllMask, kAllMask, &info), &info) << c.decoder;
  EXPECT_STREQ(info.familyName, c.family);
  EXPECT_EQ(info.seriesIndex, c.seriesIndex);
  EXPECT_EQ(info.ldrom.base, 0x100000u);
  EXPECT_EQ(info.aprom.base, 0u);
  EXPECT_EQ(info.config.base, 0x300000u);
  EXPECT_FALSE(info.partName.empty());
  const char* family = nullptr;
  EXPECT_TRUE(DecodeAnyChipInfo(c.productId, c.deviceId, kAllMask, &family));
  EXPECT_STREQ(family, c.family);
}

INSTANTIATE_TEST_SUITE_P(
    Catalogue, ProductDecoders,
    testing::Values(FamilyCase{"Tazren", DecodeChipInfo_Tazren, 0x10012000, 0x1B40, "Tazren", 2},
                    FamilyCase{"Tazren", DecodeChipInfoNoQuery_Tazren, 0x30005810, 0x2540, "Exzolt", 22},
                    FamilyCase{"Azkelor", DecodeChipInfo_Azkelor, 0x01D12000, 0x6B40, "Nezvar", 61},
                    FamilyCase{"Axmoor", DecodeChipInfo_Axmoor, 0x00605000, 0x2A00, "Xorvim", 11},
                    FamilyCase{"Ryxvol", DecodeChipInfo_Ryxvol, 0x10060000, 0x1640, "Sezmir", 1},
                    FamilyCase{"Ryxvol", DecodeChipInfo_Ryxvol, 0x00051900, 0x1940, "Urvazol", 15},
                    FamilyCase{"Ryxvol", DecodeChipInfo_Ryxvol, 0x00052700, 0x2740, "Vizolrat", 5},
                    FamilyCase{"Wexlor", DecodeChipInfo_Wexlor, 0x00B81000, 0x4A40, "Ovrazel", 28},
                    FamilyCase{"Wexlor", DecodeChipInfo_Wexlor, 0x00B05000, 0x5A40, "Dyzmar", 33}));

TEST(DecodeChipInfo, GroupsDoNotCross) {
  ChipFlashInfo info{};
  info.flashSize = 9;
  EXPECT_EQ(DecodeChipInfo_Tazren(0x00605000, 0x2A00, kAllMask, kAllMask, &info), nullptr);
  EXPECT_EQ(DecodeChipInfo_Axmoor(0x10012000, 0x1B40, kAllMask, kAllMask, &info), nullptr);
  EXPECT_EQ(DecodeChipInfo_Ryxvol(0x10060000, 0x9999, kAllMask, kAllMask, &info), nullptr);
  EXPECT_EQ(info.flashSize, 9u);
  EXPECT_EQ(DecodeChipInfo_Tazren(0x10012000, 0x1B40, kAllMask, kAllMask, nullptr), nullptr);
}

TEST(DecodeChipInfo, DataFlashFollowsConfig) {
  ChipFlashInfo info{};
  // 64 KB Tazren part; CONFIG0 bit 0 clear, CONFIG1 = 0xF000 -> 4 KB data flash
  ASSERT_TRUE(DecodeChipInfo_Tazren(0x10012000, 0x1B40, 0xFFFFFFFE, 0xF000, &info));
  EXPECT_EQ(info.aprom.size, 0xF000u);
  EXPECT_EQ(info.dataFlash.base, 0xF000u);
  EXPECT_EQ(info.dataFlash.size, 0x1000u);
  ASSERT_TRUE(DecodeChipInfo_Tazren(0x10012000, 0x1B40, kAllMask, kAllMask, &info));
  EXPECT_EQ(info.aprom.size, 64 * kKiB);
  EXPECT_EQ(info.dataFlash.size, 0u);
  EXPECT_EQ(info.sprom[0].size, 0u);
  EXPECT_FALSE(info.optionFlag);
  ASSERT_TRUE(DecodeChipInfo_Tazren(0x10013000, 0x1C40, kAllMask, kAllMask, &info));
  EXPECT_TRUE(info.optionFlag);
  EXPECT_EQ(info.sprom[0].base, 0x200000u);
  EXPECT_EQ(info.sprom[0].size, 512u);
}

TEST(DecodeChipInfo_Ryxvol, NoSpromAndFlagByte) {
  ChipFlashInfo info{};
  ASSERT_TRUE(DecodeChipInfo_Ryxvol(0x1000B000, 0x1A40, kAllMask, kAllMask, &info));
  EXPECT_EQ(info.sprom[0].base, kNoAddress);
  EXPECT_EQ(info.sprom[0].size, 0u);
  EXPECT_TRUE(info.reloadOnConfigBit2);
  EXPECT_STREQ(info.familyName, "Jurvexa");
}

TEST(DecodeChipInfo_Wexlor, AcceptedDeviceClassesAndSproms) {
  ChipFlashInfo info{};
  ASSERT_TRUE(DecodeChipInfo_Wexlor(0x00B01000, 0x3140, kAllMask, kAllMask, &info));
  EXPECT_EQ(info.sprom[0].base, 0x200000u);
  EXPECT_EQ(info.sprom[1].base, 0x240000u);
  EXPECT_EQ(info.sprom[2].base, 0x280000u);
  for (const MemRegion& s : info.sprom) EXPECT_EQ(s.size, 512u);
  EXPECT_EQ(info.config.size, 8u);
  // The product id is known but the device id is of another class.
  EXPECT_EQ(DecodeChipInfo_Wexlor(0x00B01000, 0x3240, kAllMask, kAllMask, &info), nullptr);
}

TEST(DecodeChipInfo_Pravex, PartsAndChipInformationKinds) {
  ChipFlashInfo info{};
  ASSERT_TRUE(DecodeChipInfo_Pravex(0x00D51000, 0x1F00, kAllMask, kAllMask, &info));
  EXPECT_STREQ(info.familyName, "Uxlor");
  EXPECT_EQ(info.config.size, 16u);
  ASSERT_TRUE(DecodeChipInfo_Pravex(0x11343300, 0xD570, kAllMask, kAllMask, &info));
  EXPECT_EQ(info.kprom.base, 0x301000u);
  EXPECT_EQ(info.kprom.size, 8192u);
  ASSERT_TRUE(DecodeChipInfo_Pravex(0x00D55000, 0xD550, kAllMask, kAllMask, &info));
  EXPECT_EQ(info.sprom[0].size, 0u);  // Vexlin parts have no SPROM

  const struct {
    uint32_t pid;
    const char* family;
    int series;
  } kinds[] = {{0x1D100001, "Fyndor", 32}, {0x1D100006, "Quivoral", 41}, {0x1D700002, "Oxvira", 88}};
  for (const auto& k : kinds) {
    ASSERT_TRUE(DecodeChipInfo_Pravex(k.pid, 0, kAllMask, kAllMask, &info)) << k.family;
    EXPECT_STREQ(info.familyName, k.family);
    EXPECT_EQ(info.seriesIndex, k.series);
    EXPECT_EQ(info.flashSize, info.aprom.size + info.dataFlash.size);
    EXPECT_EQ(info.dataFlash.base, info.aprom.size);
    EXPECT_EQ(info.config.size, 16u);
    EXPECT_FALSE(info.partName.empty());
  }
  // A 0x1D part the chip information does not know, or classes otherwise.
  EXPECT_EQ(DecodeChipInfo_Pravex(0x1D000000, 0, kAllMask, kAllMask, &info), nullptr);
}

TEST(DecodeChipInfo_Rexmol, SeriesByDeviceClass) {
  const struct {
    uint32_t did;
    const char* name;
    int series;
    bool sprom, kprom;
  } cases[] = {
      {0x1470, "Rexmol", 3, false, false}, {0x2861, "Urzvol", 3, true, false}, {0x3470, "Tixmar", 18, false, true}};
  for (const auto& c : cases) {
    ChipFlashInfo info{};
    ASSERT_TRUE(DecodeChipInfo_Rexmol(c.did, 0xFFFFFFFE, 0x8000, &info)) << c.name;
    EXPECT_STREQ(info.seriesName, c.name);
    EXPECT_EQ(info.seriesIndex, c.series);
    EXPECT_EQ(info.deviceId, c.did);
    EXPECT_EQ(info.ldrom.base, 0x100000u);
    EXPECT_EQ(info.ldrom.size, 4096u);
    EXPECT_EQ(info.config.size, 8u);
    EXPECT_EQ(info.dataFlashMode, 0u);
    EXPECT_EQ(info.aprom.size, 0x8000u);
    EXPECT_EQ(info.dataFlash.base, 0x8000u);
    EXPECT_EQ(info.dataFlash.size, info.flashSize - 0x8000u);
    EXPECT_EQ(info.sprom[0].base, c.sprom ? 0x200000u : kNoAddress);
    EXPECT_EQ(info.sprom[0].size, c.sprom ? 512u : 0u);
    EXPECT_EQ(info.kprom.base, c.kprom ? 0x301000u : kNoAddress);
    EXPECT_EQ(info.kprom.size, c.kprom ? 1024u : 0u);
  }
  ChipFlashInfo info{};
  EXPECT_EQ(DecodeChipInfo_Rexmol(0x2099, kAllMask, kAllMask, &info), nullptr);
  EXPECT_EQ(quillon::catalogue::RexmolParts().size(), 38u);
  // A split that is no multiple of 512 is rounded down.
  ASSERT_TRUE(DecodeChipInfo_Rexmol(0x1470, 0xFFFFFFFE, 0x0000F3FF, &info));
  EXPECT_EQ(info.dataFlash.base, 0xF200u);
  EXPECT_EQ(info.dataFlash.size, 0xE00u);
}

// The device id's low digit gives the RAM, the digit above it the flash.
TEST(DecodeChipInfo_Rexmol, SizesFollowTheDeviceIdDigits) {
  const struct {
    uint32_t did, flash, ram;
  } cases[] = {{0x1440, 8 * 1024, 16 * 1024},  {0x1453, 16 * 1024, 2 * 1024},  {0x1462, 32 * 1024, 4 * 1024},
               {0x1471, 64 * 1024, 8 * 1024},  {0x1C60, 32 * 1024, 16 * 1024}, {0x1C73, 64 * 1024, 2 * 1024},
               {0x1C82, 0x1EC00, 4 * 1024},    {0x2852, 16 * 1024, 4 * 1024},  {0x2862, 32 * 1024, 4 * 1024},
               {0x3460, 32 * 1024, 16 * 1024}, {0x3472, 64 * 1024, 4 * 1024}};
  for (const auto& c : cases) {
    ChipFlashInfo info{};
    ASSERT_TRUE(DecodeChipInfo_Rexmol(c.did, kAllMask, kAllMask, &info)) << std::hex << c.did;
    EXPECT_EQ(info.flashSize, c.flash) << std::hex << c.did;
    EXPECT_EQ(info.ramSize, c.ram) << std::hex << c.did;
  }
  for (uint32_t outside : {0x1444u, 0x1C84u, 0x2851u, 0x2863u, 0x3463u, 0x3473u}) {
    ChipFlashInfo info{};
    EXPECT_EQ(DecodeChipInfo_Rexmol(outside, kAllMask, kAllMask, &info), nullptr) << std::hex << outside;
  }
}

TEST(DecodeChipInfo_Wazrel, IdWordRules) {
  const struct {
    uint32_t idWord;
    bool ok;
    uint32_t spi;
  } cases[] = {
      {0x0001, true, 0x20000}, {0x0003, true, 0x80000}, {0x1234, true, 0x20000u << 3}, {0x0010, false, 0},
      {0x0000, false, 0},      {0xFFFF, false, 0},      {0xABCD0000, false, 0},        {0x000F, true, 0x20000u << 14}};
  for (const auto& c : cases) {
    ChipFlashInfo info{};
    EXPECT_EQ(DecodeChipInfo_Wazrel(0x0505A001, c.idWord, &info), c.ok) << std::hex << c.idWord;
    if (!c.ok) continue;
    EXPECT_EQ(info.externalFlashSize, c.spi);
    EXPECT_EQ(info.ramSize, 0x20000u);
    EXPECT_EQ(info.aprom.base, 0u);
  }
}

TEST(DecodeChipInfo_Izmora, Families) {
  const struct {
    uint32_t a, b;
    int result;
    int series;
    MemRegion aprom;
    uint32_t pageSize;
  } cases[] = {
      {0, 0x08001000, 0, 70, {0, 0x80000}, 2048},
      {0, 0x08002000, 0, 70, {0, 0x80000}, 2048},
      {0, 0x08003000, 0, 72, {0, 0x40000}, 2048},
      {0, 0x08006000, 0, 72, {0, 0x40000}, 2048},
      {0, 0x08007000, -1, 0, {}, 0},
      {0, 0x08403000, 0, 63, {0x800000, 0x80000}, 4096},
      {0, 0x08400000, 0, 63, {0x800000, 0x40000}, 4096},
      {0, 0x08700000, 0, 64, {0x800000, 0x20000}, 8192},
      {0, 0x08701100, 0, 64, {0x800000, 0x40000}, 8192},
      {0, 0x08706000, -1, 0, {}, 0},
      {0x004B222C, 0x00200000, 0, 56, {0x800000, 0x20000}, 4096},
      {0x004B222D, 0x00200000, -1, 0, {}, 0},
      {0, 0x08300000, -1, 0, {}, 0},
  };
  for (const auto& c : cases) {
    ChipFlashInfo info{};
    info.flashSize = 3;
    ASSERT_EQ(DecodeChipInfo_Izmora(c.a, c.b, &info), c.result) << std::hex << c.b;
    if (c.result) {
      EXPECT_EQ(info.flashSize, 3u);
      continue;
    }
    EXPECT_EQ(info.seriesIndex, c.series) << std::hex << c.b;
    EXPECT_EQ(info.aprom.base, c.aprom.base) << std::hex << c.b;
    EXPECT_EQ(info.aprom.size, c.aprom.size) << std::hex << c.b;
    EXPECT_EQ(info.pageSize, c.pageSize);
  }
}

TEST(DecodeChipInfo_Izmora, JaxtorAndQuzaneMaps) {
  ChipFlashInfo j{};
  ASSERT_EQ(DecodeChipInfo_Izmora(0, 0x08000000, &j), 0);
  EXPECT_EQ(j.dataFlash.base, 0x100000u);
  EXPECT_EQ(j.dataFlash.size, 0xC000u);
  EXPECT_EQ(j.option.base, 0x200800u);
  EXPECT_EQ(j.option.size, 0x700u);
  EXPECT_EQ(j.sOption.base, 0x201000u);
  EXPECT_EQ(j.sOption.size, 0x1000u);
  EXPECT_EQ(j.dOption.base, 0x300800u);
  EXPECT_EQ(j.dOption.size, 0x800u);
  EXPECT_EQ(j.ramSize, 0x8000u);

  ChipFlashInfo q{};
  ASSERT_EQ(DecodeChipInfo_Izmora(0, 0x08701100, &q), 0);
  EXPECT_EQ(q.apromBank1.base, 0x840000u);
  EXPECT_EQ(q.apromBank1.size, 0x40000u);
  EXPECT_EQ(q.dataFlash.base, 0x00C04000u);
  EXPECT_EQ(q.dflashBank1.base, 0x00E04000u);
  EXPECT_EQ(q.dflashBank1.size, 0x4000u);
  EXPECT_EQ(q.otpOption.base, 0x01C00080u);
  EXPECT_EQ(q.otpOption.size, 384u);
  EXPECT_EQ(q.otpKey.base, 0x01E00080u);
  EXPECT_EQ(q.otpKey.size, 384u);
  EXPECT_EQ(q.startAlignment, 16u);
  EXPECT_EQ(q.ramSize, 0x10000u);
  EXPECT_EQ(q.familyCode, 64u);
  EXPECT_TRUE(q.readChipInfoWords);
  EXPECT_TRUE(q.readLifeCycle);

  ChipFlashInfo h{};
  ASSERT_EQ(DecodeChipInfo_Izmora(0x004B222C, 0x00200000, &h), 0);
  EXPECT_EQ(h.dataFlash.base, 0x10800000u);
  EXPECT_EQ(h.dataFlash.size, 0x10000u);
}

TEST(DecodeChipInfo_Jozrek, Groups) {
  const struct {
    uint32_t pid, code;
    const char* family;
    int series;
  } cases[] = {{0x00235000, 0x3940, "Jozrek", 35},
               {0x00260000, 0x3941, "Frazzik", 42},
               {0x00261000, 0x3942, "Frazzik", 44},
               {0xA0514000, 0x5140, "Krivax", 47}};
  for (const auto& c : cases) {
    ChipFlashInfo info{};
    ASSERT_EQ(DecodeChipInfo_Jozrek(c.pid, c.code, kAllMask, 1, 0, 0, &info), &info) << c.family;
    EXPECT_STREQ(info.familyName, c.family);
    EXPECT_EQ(info.seriesIndex, c.series);
    EXPECT_EQ(info.pageSize, 2048u);
    EXPECT_EQ(info.aprom.base, 0u);
    EXPECT_EQ(info.ldrom.base, 0x100000u);
    EXPECT_EQ(info.config.base, 0x300000u);
    EXPECT_EQ(info.config.size, 16u);
    if (c.code >> 8 == '9') {
      EXPECT_EQ(info.kprom.base, 0x311000u);
      EXPECT_EQ(info.kprom.size, 4096u);
    }
  }
  ChipFlashInfo info{};
  // Part code of the group but a part id outside both ranges, and a foreign code.
  EXPECT_EQ(DecodeChipInfo_Jozrek(0x00240000, 0x3940, kAllMask, 1, 0, 0, &info), nullptr);
  EXPECT_EQ(DecodeChipInfo_Jozrek(0x00235000, 0x4F93, kAllMask, 1, 0, 0, &info), nullptr);
  // Boundary splits the secure APROM.
  ASSERT_TRUE(DecodeChipInfo_Jozrek(0x00235000, 0x3940, 0x20100, 1, 0, 0, &info));
  EXPECT_EQ(info.aprom.size, 0x20000u);
  EXPECT_EQ(info.apromNs.base, 0x20000u);
  EXPECT_EQ(info.apromNs.size, 256 * kKiB - 0x20000u);
}

// A Krivax boundary word with bit 31 set splits both banks at the same place
// (as the chip's word holds it after a mirrored write); without the bit only
// bank 0 is split.
TEST(DecodeChipInfo_Jozrek, KrivaxBoundaryBit31MirrorsTheSplit) {
  constexpr uint32_t kPid = 0xA0514000, kCode = 0x5140, kBoundary = 0x10000;
  for (const bool mirror : {false, true}) {
    ChipFlashInfo decoded{}, looked{};
    ASSERT_TRUE(DecodeChipInfo_Jozrek(kPid, kCode, kBoundary | (mirror ? 0x80000000u : 0u), 1, 0, 0, &decoded));
    ASSERT_EQ(LookupPartInfoTZ(kPid, kCode, kBoundary, 0xFFFFFFFFu, true, mirror, false, false, &looked), 0);
    EXPECT_TRUE(decoded.hasNsAprom) << mirror;
    EXPECT_EQ(decoded.apromNs.base, kBoundary) << mirror;
    EXPECT_EQ(decoded.apromNs.base, looked.apromNs.base) << mirror;
    EXPECT_EQ(decoded.apromNs.size, looked.apromNs.size) << mirror;
    EXPECT_EQ(decoded.apromNsBank1.base, looked.apromNsBank1.base) << mirror;
    EXPECT_EQ(decoded.apromNsBank1.size, looked.apromNsBank1.size) << mirror;
    EXPECT_EQ(decoded.apromNsBank1.size != 0, mirror);
    if (mirror) {
      EXPECT_EQ(decoded.apromNsBank1.base, kBoundary + decoded.flashSize / 2);
    }
  }
}

TEST(GetPartInfo_Klozar, VoiceChipsOnly) {
  ChipFlashInfo info{};
  ASSERT_TRUE(GetPartInfo_Klozar(0x0B200001, 0, kAllMask, &info));
  EXPECT_STREQ(info.familyName, "Lexvorn");
  EXPECT_EQ(info.config.base, 0x300000u);
  EXPECT_EQ(info.config.size, 20u);
  EXPECT_EQ(info.externalFlashSize, 2048 * kKiB);
  ASSERT_TRUE(GetPartInfo_Klozar(0x0B720001, 0, kAllMask, &info));
  EXPECT_STREQ(info.familyName, "Mizrok");
  EXPECT_EQ(info.aprom.size, 0x12000u);
  EXPECT_EQ(GetPartInfo_Klozar(0x0B320001, 0, kAllMask, &info), nullptr);  // class 3: a Haxvel part
  EXPECT_EQ(GetPartInfo_Klozar(0x00010000, 0, kAllMask, &info), nullptr);
  EXPECT_EQ(GetPartInfo_Klozar(0x1001FFFF, 0, kAllMask, &info), nullptr);
  EXPECT_EQ(GetPartInfo_Klozar(0x12345678, 0, kAllMask, &info), nullptr);
}

TEST(QueryChipInformation, FailureLeavesClassZero) {
  ChipInformation r;
  r.classWord = 99;
  QueryChipInformation(0x11111111, &r, kAllMask, 1, nullptr, 0);
  EXPECT_EQ(r.classWord, 0u);
  EXPECT_TRUE(r.partNumber.empty());
  QueryChipInformation(0x0B320001, &r, kAllMask, 1, nullptr, 0);
  EXPECT_EQ(r.classWord, 0x300001u);
  EXPECT_EQ(r.flashSize1 + r.flashSize2, 68 * kKiB);
}

TEST(GetPartInfo_Xezvol, RecordByDeviceId) {
  ChipFlashInfo info{};
  ASSERT_TRUE(GetPartInfo_Xezvol(0x2F20, 0, kAllMask, &info));
  EXPECT_EQ(info.seriesIndex, 23);
  EXPECT_EQ(info.config.base, 0x30000u);
  EXPECT_EQ(info.config.size, 8u);
  EXPECT_EQ(info.ldrom.size, 0u);  // CONFIG bits 2..0 = 7: no LDROM
  EXPECT_EQ(info.aprom.size, 16 * kKiB);
  EXPECT_EQ(info.sprom[0].size, 128u);
  ASSERT_TRUE(GetPartInfo_Xezvol(0x2F20, 0, 0xFFFFFFFC, &info));
  EXPECT_EQ(info.ldrom.size, 3 * kKiB);
  EXPECT_EQ(info.aprom.size + info.ldrom.size, info.flashSize);
  ASSERT_TRUE(GetPartInfo_Xezvol(0x2F20, 0, 0xFFFFFFF8, &info));
  EXPECT_EQ(info.ldrom.size, 4 * kKiB);  // capped at the part's largest LDROM
  EXPECT_EQ(info.pageSize, 256u);        // flags bits 2-3 not both clear
  ASSERT_TRUE(GetPartInfo_Xezvol(0x1252, 0, kAllMask, &info));
  EXPECT_EQ(info.seriesIndex, 77);
  EXPECT_EQ(info.config.size, 4u);
  EXPECT_EQ(info.pageSize, 128u);
  // Only CONFIG0's unused bits are raised: CONFIG1 keeps the data-flash base.
  EXPECT_EQ(info.configFixedMask, 0x7Cu);
  ASSERT_TRUE(GetPartInfo_Xezvol(0x1252, 0, 0xFFFFFFF8, &info));
  EXPECT_EQ(info.ldrom.size, 2 * kKiB);  // the Quavex parts' largest LDROM
  EXPECT_EQ(info.xramSize, 256u);
  EXPECT_FALSE(GetPartInfo_Xezvol(0x9999, 0, kAllMask, &info));
  // The upper bits of a part id do not hide the device id.
  ASSERT_TRUE(GetPartInfo_Xezvol(0x10105744, 0, kAllMask, &info));
  EXPECT_STREQ(info.partName.c_str(), "UVD744AT28");
}

TEST(DecodeAnyChipInfo, LookupGroupsAndUnknown) {
  const char* family = "untouched";
  EXPECT_TRUE(DecodeAnyChipInfo(0x015A2000, 0x5833, kAllMask, &family));
  EXPECT_STREQ(family, "Brixol");
  EXPECT_TRUE(DecodeAnyChipInfo(0, 0x5140, kAllMask, &family));
  EXPECT_STREQ(family, "Krivax");
  family = "untouched";
  EXPECT_FALSE(DecodeAnyChipInfo(0x77777777, 0x7777, kAllMask, &family));
  EXPECT_STREQ(family, "untouched");
}

}  // namespace

namespace {

TEST(DecodeChipInfo, DeviceIdSelectsThePartProductIdTheFamily) {
  ChipFlashInfo info{};
  // No chip read yet: the part of the device id, with its own family.
  ASSERT_TRUE(DecodeChipInfo_Azkelor(0, 0x5E5D, kAllMask, kAllMask, &info));
  EXPECT_STREQ(info.familyName, "Lozrin");
  EXPECT_EQ(info.flashSize, 32 * kKiB);
  // Two families share one device id; the product id decides.
  ASSERT_TRUE(DecodeChipInfo_Axmoor(0x00682000, 0x2A00, kAllMask, kAllMask, &info));
  EXPECT_STREQ(info.familyName, "Pelzovar");
  ASSERT_TRUE(DecodeChipInfo_Axmoor(0x00605000, 0x2A00, kAllMask, kAllMask, &info));
  EXPECT_STREQ(info.familyName, "Xorvim");
  ASSERT_TRUE(DecodeChipInfo_Axmoor(0x00014000, 0x3800, kAllMask, kAllMask, &info));
  EXPECT_STREQ(info.familyName, "Axmoor");
  ASSERT_TRUE(DecodeChipInfo_Axmoor(0x00012100, 0x3800, kAllMask, kAllMask, &info));
  EXPECT_STREQ(info.familyName, "Ivrex");
}

}  // namespace
