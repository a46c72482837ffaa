// The product's flash images on a modelled flash controller, called entry by entry:
// region round trips with the offline Verify entry and junk in the image's state
// before Init. Records, requests and the EEPROM area run on the simulated chip
// (tests/drivers_axf).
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
               {"CONFIG", 0x0F300000u, 0x100u, 0x100u, true},
               {"OTP", 0x0F310000u, 0x1000u, 0x1000u}};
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
               {"CONFIG", 0x0F300000u, 0x100u, 0x100u, true}};
  return c;
}

ChipModel LyxenChip() {
  ChipModel c;
  c.ispBase = 0x4000C000u;
  c.sysBase = 0x40000000u;
  c.regions = {{"APROM", 0x00000000u, 0x40000u, 512},
               {"LDROM", 0x00100000u, 0x1000u, 512},
               {"SPROM", 0x00200000u, 0x400u, 512},
               {"CONFIG", 0x00300000u, 0x200u, 512, true}};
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
