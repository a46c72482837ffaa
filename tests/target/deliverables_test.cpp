// The product's flash images on the modelled flash controller: erase, program and
// read back with scrambled transfers, compared with the modelled flash itself, and
// the pseudo-address records that reach the chip.
#include <gtest/gtest.h>

#include <random>

#include "tests/target/image_bench.hpp"

using namespace quillon::target_test;
using quillon::drivers::AxfImage;

namespace {

std::vector<uint8_t> RandomBytes(size_t n, uint32_t seed) {
  std::mt19937 g(seed);
  std::vector<uint8_t> v(n);
  for (auto& b : v) b = uint8_t(g());
  return v;
}

const uint8_t kKey[16] = {0x3C, 0x91, 0x07, 0xEE, 0x52, 0x18, 0xA4, 0x6B,
                          0xD0, 0x2F, 0x77, 0x80, 0x19, 0xC5, 0x4E, 0xF3};

bool LoadImage(AxfImage& image, const char* file) {
  auto path = ImagePath(file);
  if (!std::filesystem::exists(path)) return false;
  std::string error;
  EXPECT_TRUE(image.Load(path, false, &error)) << error;
  return image.IsLoaded();
}

ChipModel ZelvixChip() {
  ChipModel c;
  c.ispBase = 0x40044000u;
  c.regions = {{"APROM", 0x00100000u, 0x40000u, 8192},
               {"LDROM", 0x0F100000u, 0x2000u, 8192},
               {"DATA", 0x0F400000u, 0x4000u, 8192},
               {"CONFIG", 0x0F300000u, 0x100u, 0x100u, false, true},
               {"OTP", 0x0F310000u, 0x1000u, 0x1000u}};
  c.dpmBase = 0x4022A600u;
  c.plmBase = 0x4022A700u;
  c.keyStoreBase = 0x40220000u;
  return c;
}

struct RegionCase {
  const char* image;
  ChipModel (*chip)();
  const char* region;
  uint32_t offset;  // from the region base
  uint32_t length;
  uint32_t eraseUnit;
  uint32_t reserved;
};

ChipModel OzlenarChip() {
  ChipModel c;
  c.ispBase = 0x5000C000u;
  c.regions = {{"APROM_NS", 0x00140000u, 0x40000u, 8192},
               {"DFLASH1_NS", 0x0F214000u, 0xA000u, 4096},
               {"EEPROM_NS", 0x0F21E000u, 0x100u, 0x100u, true},
               {"CONFIG", 0x0F300000u, 0x100u, 0x100u, false, true}};
  return c;
}

ChipModel LyxenChip() {
  ChipModel c;
  c.ispBase = 0x4000C000u;
  c.sysBase = 0x40000000u;
  c.regions = {{"APROM", 0x00000000u, 0x40000u, 512},
               {"LDROM", 0x00100000u, 0x1000u, 512},
               {"SPROM", 0x00200000u, 0x400u, 512},
               {"CONFIG", 0x00300000u, 0x200u, 512, false, true}};
  return c;
}

class RegionRoundTrip : public ::testing::TestWithParam<RegionCase> {};

// Erase the pages, program with scrambled transfers, read back scrambled and plain,
// and compare with the modelled flash bytes.
TEST_P(RegionRoundTrip, ScrambledProgramReadMatchesFlash) {
  const RegionCase& c = GetParam();
  AxfImage image;
  if (!LoadImage(image, c.image)) GTEST_SKIP() << "target images not built";
  ImageBench bench(c.chip());
  bench.Load(image, c.reserved);
  bench.SetKey(kKey);
  FlashRegion& region = bench.Region(c.region);
  std::fill(region.bytes.begin(), region.bytes.end(), 0x00);  // programmed before
  uint32_t start = region.base + c.offset;
  ASSERT_EQ(bench.Call("Init", 0, 0, 1), 0u);
  std::vector<uint32_t> pages;
  for (uint32_t a = start; a < start + c.length; a += c.eraseUnit) pages.push_back(a);
  ASSERT_EQ(bench.EraseSectorEx(pages, 0), 0u);
  for (uint32_t a : pages) EXPECT_EQ(region.bytes[a - region.base], 0xFF);
  ASSERT_EQ(bench.Call("UnInit", 1), 0u);

  ASSERT_EQ(bench.Call("Init", 0, 0, 2), 0u);
  auto data = RandomBytes(c.length, c.offset + c.length);
  const uint32_t chunk = 1024;
  for (uint32_t off = 0; off < c.length; off += chunk) {
    std::vector<uint8_t> piece(data.begin() + off, data.begin() + std::min(c.length, off + chunk));
    ASSERT_EQ(bench.ProgramPageEx(start + off, piece, false), 0u) << off;
  }
  ASSERT_EQ(bench.Call("UnInit", 2), 0u);
  std::vector<uint8_t> inFlash(region.bytes.begin() + c.offset, region.bytes.begin() + c.offset + c.length);
  EXPECT_EQ(inFlash, data);

  ASSERT_EQ(bench.Call("Init", 0, 0, 4), 0u);
  std::vector<uint8_t> back;
  ASSERT_EQ(bench.ReadPageEx(start, c.length, false, &back), 0u);
  EXPECT_EQ(back, data);
  ASSERT_EQ(bench.ReadPageEx(start, c.length, true, &back), 0u);
  EXPECT_EQ(back, data);
  // The offline Verify entry agrees, and names the first difference.
  bench.Write(bench.Buffer(), data);
  EXPECT_EQ(bench.Call("Verify", start, c.length, bench.Buffer()), start + c.length);
  region.bytes[c.offset + 5] ^= 0x10;
  EXPECT_EQ(bench.Call("Verify", start, c.length, bench.Buffer()), start + 5);
}

INSTANTIATE_TEST_SUITE_P(
    Deliverables, RegionRoundTrip,
    ::testing::Values(RegionCase{"FlashAlgorithm_Zelvix.a", ZelvixChip, "APROM", 0x2000, 0x4000, 8192, 100},
                      RegionCase{"FlashAlgorithm_Zelvix.a", ZelvixChip, "LDROM", 0, 0x2000, 8192, 100},
                      RegionCase{"FlashAlgorithm_Zelvix.a", ZelvixChip, "DATA", 0x2000, 0x2000, 8192, 100},
                      RegionCase{"FlashAlgorithm_Ozlenar_NS.a", OzlenarChip, "APROM_NS", 0x4000, 0x4000, 8192, 100},
                      RegionCase{"FlashAlgorithm_Ozlenar_NS.a", OzlenarChip, "DFLASH1_NS", 0x1000, 0x2000, 4096, 100},
                      RegionCase{"FlashAlgorithm_Lyxen.a", LyxenChip, "APROM", 0x400, 0x1000, 512, 36},
                      RegionCase{"FlashAlgorithm_Lyxen.a", LyxenChip, "LDROM", 0, 0x1000, 512, 36},
                      RegionCase{"FlashAlgorithm_Lyxen.a", LyxenChip, "SPROM", 0, 0x400, 512, 36}),
    [](const ::testing::TestParamInfo<RegionCase>& i) {
      std::string n = std::string(i.param.image).substr(15);
      n = n.substr(0, n.size() - 2) + "_" + i.param.region;
      return n;
    });

TEST(Zelvix, ConfigNscbaAndXomRecordsReachTheChip) {
  AxfImage image;
  if (!LoadImage(image, "FlashAlgorithm_Zelvix.a")) GTEST_SKIP() << "target images not built";
  ImageBench bench(ZelvixChip());
  bench.Load(image, 100);
  bench.SetKey(kKey);
  FlashRegion& config = bench.Region("CONFIG");
  std::fill(config.bytes.begin(), config.bytes.end(), 0x00);
  ASSERT_EQ(bench.Call("Init", 0, 0, 1), 0u);
  std::vector<uint32_t> words;
  for (uint32_t i = 0; i < 11; ++i) words.push_back(0x0F300000u + 4 * i);
  words.push_back(0x0F300030u);
  ASSERT_EQ(bench.EraseSectorEx(words, 2), 0u);
  for (uint32_t i = 0; i < 0x2C; ++i) EXPECT_EQ(config.bytes[i], 0xFF) << i;
  for (uint32_t i = 0x30; i < 0x34; ++i) EXPECT_EQ(config.bytes[i], 0xFF) << i;
  EXPECT_EQ(config.bytes[0x2C], 0x00);  // not listed, not erased
  EXPECT_EQ(config.bytes[0x34], 0x00);

  ASSERT_EQ(bench.Call("Init", 0, 0, 2), 0u);
  std::vector<uint8_t> cfg;
  for (uint32_t i = 0; i < 11; ++i)
    for (int b = 0; b < 4; ++b) cfg.push_back(uint8_t((0xA0 + i) >> (8 * b)) | (b ? 0xF0 : 0));
  ASSERT_EQ(bench.ProgramPageEx(0x0F300000u, cfg, false), 0u);
  EXPECT_TRUE(std::equal(cfg.begin(), cfg.end(), config.bytes.begin()));
  std::vector<uint8_t> nscba = {0x00, 0x00, 0x14, 0x80};  // boundary 0x140000, mirror bit
  ASSERT_EQ(bench.ProgramPageEx(0x0F300030u, nscba, false), 0u);
  EXPECT_TRUE(std::equal(nscba.begin(), nscba.end(), config.bytes.begin() + 0x30));

  // XOM: record 1 used, the others unused {0xFFFFFFFF, 0, 90, 0xFFFFFFFF}.
  std::fill(config.bytes.begin() + 0x40, config.bytes.begin() + 0x80, 0xFF);
  std::vector<uint32_t> xom = {0xFFFFFFFFu, 0, 90, 0xFFFFFFFFu, 0x00120000u, 4, 0x5A, 0xFFFFFFFFu,
                               0xFFFFFFFFu, 0, 90, 0xFFFFFFFFu, 0xFFFFFFFFu, 0, 90, 0xFFFFFFFFu};
  std::vector<uint8_t> xomBytes;
  for (uint32_t w : xom)
    for (int b = 0; b < 4; ++b) xomBytes.push_back(uint8_t(w >> (8 * b)));
  ASSERT_EQ(bench.ProgramPageEx(0x0F300040u, xomBytes, false), 0u);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(config.bytes[0x40 + i], 0xFF) << "unused record stays erased";
  EXPECT_TRUE(std::equal(xomBytes.begin() + 16, xomBytes.begin() + 32, config.bytes.begin() + 0x50));

  // Whole XOM regions are erased by their base.
  ASSERT_EQ(bench.EraseSectorEx({0x00120000u}, 1), 0u);
  EXPECT_EQ(bench.xomErased, (std::vector<uint32_t>{0x00120000u}));
  // CONFIG larger than its eleven words is refused, not written past.
  EXPECT_NE(bench.ProgramPageEx(0x0F300000u, std::vector<uint8_t>(48, 0), false), 0u);
}

TEST(Zelvix, DebugProtectionLifeCycleAndKeyStoreRequests) {
  AxfImage image;
  if (!LoadImage(image, "FlashAlgorithm_Zelvix.a")) GTEST_SKIP() << "target images not built";
  ChipModel chip = ZelvixChip();
  ImageBench bench(chip);
  bench.Load(image, 100);
  bench.SetKey(kKey);
  ASSERT_EQ(bench.Call("Init", 0, 0, 2), 0u);
  std::vector<uint32_t> dpm = {0x80008u, 1, 2, 3, 4, 5, 6, 7, 8};
  std::vector<uint8_t> dpmBytes;
  for (uint32_t w : dpm)
    for (int b = 0; b < 4; ++b) dpmBytes.push_back(uint8_t(w >> (8 * b)));
  ASSERT_EQ(bench.ProgramPageEx(0x4022A600u, dpmBytes, false), 0u);
  EXPECT_EQ(bench.dpmRequest, dpm);

  ASSERT_EQ(bench.ProgramPageEx(0x4022A700u, {3, 0, 0, 0}, false), 0u);
  EXPECT_EQ(bench.plmStage, 3u);

  std::vector<uint8_t> ks(40);
  for (int i = 0; i < 40; ++i) ks[i] = uint8_t(i * 7 + 1);
  ASSERT_EQ(bench.ProgramPageEx(0x40220000u, ks, false), 0u);
  ASSERT_EQ(bench.keyStoreRequest.size(), 10u);
  EXPECT_EQ(bench.keyStoreRequest[0], uint32_t(ks[0] | ks[1] << 8 | ks[2] << 16 | ks[3] << 24));
  EXPECT_EQ(bench.keyStoreRequest[9], uint32_t(ks[36] | ks[37] << 8 | ks[38] << 16 | uint32_t(ks[39]) << 24));

  // A refused key is a non-zero result the host turns into an error.
  bench.Chip().keyStoreRefuses = true;
  EXPECT_NE(bench.ProgramPageEx(0x40220000u, ks, false), 0u);
  // Request blocks cannot be read back.
  std::vector<uint8_t> back;
  EXPECT_NE(bench.ReadPageEx(0x4022A600u, 36, true, &back), 0u);
}

TEST(Zelvix, OtpAndFailedCommandsSurfaceAsResults) {
  AxfImage image;
  if (!LoadImage(image, "FlashAlgorithm_Zelvix.a")) GTEST_SKIP() << "target images not built";
  ImageBench bench(ZelvixChip());
  bench.Load(image, 100);
  bench.SetKey(kKey);
  ASSERT_EQ(bench.Call("Init", 0, 0, 2), 0u);
  auto otp = RandomBytes(100, 7);
  ASSERT_EQ(bench.ProgramPageEx(0x0F310000u, otp, false), 0u);
  EXPECT_TRUE(std::equal(otp.begin(), otp.end(), bench.Region("OTP").bytes.begin()));
  // Outside every memory the controller sets its fail flag; the image reports it.
  EXPECT_NE(bench.ProgramPageEx(0x30000000u, otp, false), 0u);
  std::vector<uint8_t> back;
  EXPECT_NE(bench.ReadPageEx(0x30000000u, 16, false, &back), 0u);
  EXPECT_NE(bench.Call("EraseSector", 0x30000000u), 0u);
  // ... and the flag is cleared for the next command.
  EXPECT_EQ(bench.Call("EraseSector", 0x00100000u), 0u);
}

TEST(OzlenarNs, EepromTakesUnroundedLengthsInPlace) {
  AxfImage image;
  if (!LoadImage(image, "FlashAlgorithm_Ozlenar_NS.a")) GTEST_SKIP() << "target images not built";
  ImageBench bench(OzlenarChip());
  bench.Load(image, 100);
  bench.SetKey(kKey);
  FlashRegion& ee = bench.Region("EEPROM_NS");
  std::fill(ee.bytes.begin(), ee.bytes.end(), 0x5A);
  ASSERT_EQ(bench.Call("Init", 0, 0, 2), 0u);
  auto data = RandomBytes(10, 3);  // not a whole number of words
  ASSERT_EQ(bench.ProgramPageEx(0x0F21E000u, data, false), 0u);
  EXPECT_TRUE(std::equal(data.begin(), data.end(), ee.bytes.begin()));
  EXPECT_EQ(ee.bytes[10], 0x5A);  // bytes after the length are kept
  EXPECT_EQ(ee.bytes[11], 0x5A);
  // Rewriting without an erase replaces the bytes (1 -> 0 and 0 -> 1).
  std::vector<uint8_t> again(10, 0xC3);
  ASSERT_EQ(bench.ProgramPageEx(0x0F21E000u, again, false), 0u);
  EXPECT_TRUE(std::equal(again.begin(), again.end(), ee.bytes.begin()));
  std::vector<uint8_t> back;
  ASSERT_EQ(bench.ReadPageEx(0x0F21E000u, 10, false, &back), 0u);
  EXPECT_EQ(back, again);
  // Past the area's end is refused.
  EXPECT_NE(bench.ProgramPageEx(0x0F21E0F8u, std::vector<uint8_t>(16, 0), false), 0u);
}

TEST(OzlenarNs, SecureRecordsAndFunctionsAreRefused) {
  AxfImage image;
  if (!LoadImage(image, "FlashAlgorithm_Ozlenar_NS.a")) GTEST_SKIP() << "target images not built";
  ImageBench bench(OzlenarChip());
  bench.Load(image, 100);
  bench.SetKey(kKey);
  ASSERT_EQ(bench.Call("Init", 0, 0, 2), 0u);
  FlashRegion& config = bench.Region("CONFIG");
  EXPECT_NE(bench.ProgramPageEx(0x0F300000u, std::vector<uint8_t>(44, 0), false), 0u);
  EXPECT_NE(bench.ProgramPageEx(0x0F300040u, std::vector<uint8_t>(64, 0), false), 0u);
  EXPECT_TRUE(std::all_of(config.bytes.begin(), config.bytes.end(), [](uint8_t b) { return b == 0xFF; }));
  EXPECT_NE(bench.EraseSectorEx({0x0F300000u}, 2), 0u);
  EXPECT_NE(bench.EraseSectorEx({0x00140000u}, 1), 0u);
  EXPECT_TRUE(bench.xomErased.empty());
}

TEST(Lyxen, ConfigWordsAndMarginReadModes) {
  AxfImage image;
  if (!LoadImage(image, "FlashAlgorithm_Lyxen.a")) GTEST_SKIP() << "target images not built";
  ImageBench bench(LyxenChip());
  bench.Load(image, 36);
  bench.SetKey(kKey);
  FlashRegion& config = bench.Region("CONFIG");
  std::fill(config.bytes.begin(), config.bytes.end(), 0x00);
  // Init(…, 1) serves the erase and the program that follows.
  ASSERT_EQ(bench.Call("Init", 0, 0, 1), 0u);
  EXPECT_EQ(bench.regLockWrites, 3u);
  ASSERT_EQ(bench.EraseSectorEx({0x00300000u, 0x00000000u}, 0), 0u);
  EXPECT_EQ(config.bytes[0], 0xFF);
  std::vector<uint8_t> words = {0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x5A, 0xFF, 0xFF, 0xFF};
  ASSERT_EQ(bench.ProgramPageEx(0x00300000u, words, false), 0u);
  EXPECT_TRUE(std::equal(words.begin(), words.end(), config.bytes.begin()));
  EXPECT_NE(bench.ProgramPageEx(0x00300000u, std::vector<uint8_t>(16, 0), false), 0u);
  // Connect read-back in each read mode, plain.
  for (uint32_t mode : {4u, 9u, 10u}) {
    ASSERT_EQ(bench.Call("Init", 0, 0, mode), 0u) << mode;
    std::vector<uint8_t> back;
    ASSERT_EQ(bench.ReadPageEx(0x00300000u, 12, true, &back), 0u);
    EXPECT_EQ(back, words);
    ASSERT_EQ(bench.Call("UnInit", mode), 0u);
  }
  EXPECT_NE(bench.Call("Init", 0, 0, 77), 0u);
}

TEST(Images, NoEntryReliesOnZeroedData) {
  // The runner never writes bss: fill the state with junk before Init and the
  // image still works.
  AxfImage image;
  if (!LoadImage(image, "FlashAlgorithm_Lyxen.a")) GTEST_SKIP() << "target images not built";
  ImageBench bench(LyxenChip());
  bench.Load(image, 36);
  bench.SetKey(kKey);
  bench.Write(bench.Reserved() + 36, std::vector<uint8_t>(image.Data().size() + image.BssSize(), 0xA5));
  ASSERT_EQ(bench.Call("Init", 0, 0, 2), 0u);
  ASSERT_EQ(bench.ProgramPageEx(0x200u, {1, 2, 3, 4}, false), 0u);
  EXPECT_EQ(bench.Region("APROM").bytes[0x200], 1);
}

}  // namespace
