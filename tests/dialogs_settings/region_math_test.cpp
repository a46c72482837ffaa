#include <gtest/gtest.h>

#include "dialogs/settings/encodings.hpp"
#include "dialogs/settings/region_math.hpp"

namespace quillon::settings {
namespace {

TEST(RegionMath, AlignClampFitIn64Bits) {
  EXPECT_EQ(AlignDown(0x12345, 0x800), 0x12000u);
  EXPECT_EQ(AlignDown(0x12345, 0), 0x12345u);  // no regions: nothing divides
  EXPECT_EQ(Clamp(5, 10, 20), 10u);
  EXPECT_EQ(Clamp(25, 10, 20), 20u);
  EXPECT_EQ(Clamp(25, 10, 5), 10u);
  // A stored count near 2^32 would wrap a 32-bit end below the limit.
  EXPECT_EQ(FitCount(0x7F000, 0xFFFFFFFF, 0x1000, 0x80000), 1u);
  EXPECT_EQ(FitCount(0x7F000, 1, 0x1000, 0x80000), 1u);
  EXPECT_EQ(FitCount(0x70000, 5, 0x1000, 0x80000), 5u);
  EXPECT_EQ(FitCount(0x80000, 1, 0x1000, 0x80000), 0u);
  EXPECT_EQ(FitCount(0, 4, 0, 0x80000), 0u);
}

TEST(RegionMath, FieldsSaturateInsteadOfLosingHighBits) {
  struct Case {
    std::uint64_t value, mask, expected;
  };
  const Case cases[] = {
      {0x1000, 0x7E00, 0x1000}, {0x7E00, 0x7E00, 0x7E00}, {0x7FFF, 0x7E00, 0x7E00},  // in range: as ever
      {0x1234, 0x7E00, 0x1200},                                                      // low bits dropped as ever
      {0x8000, 0x7E00, 0x7E00}, {0xC000, 0x7E00, 0x7E00}, {0xFE00, 0x7E00, 0x7E00},  // beyond: the top, not 0x4000
      {0x180, 0xFF, 0xFF},      {0x80, 0xFF, 0x80},                                  // an 8-bit page number
  };
  for (const Case& c : cases) EXPECT_EQ(SaturateToField(c.value, c.mask), c.expected) << std::hex << c.value;
}

TEST(RegionMath, HexTextAsTheEditsHoldIt) {
  struct Row {
    const char* text;
    std::uint32_t value;
  } rows[] = {{"12345", 0x12345},        {"0x1F", 0x1F},          {"  ab", 0xAB}, {"12G4", 0x12}, {"", 0}, {"xyz", 0},
              {"123456789", 0xFFFFFFFF}, {"FFFFFFFF", 0xFFFFFFFF}};
  for (const Row& r : rows) EXPECT_EQ(ParseHex(r.text), r.value) << r.text;
}

TEST(RegionMath, DataFlashTextStepping) {
  const DataFlashView typed = ApplyDataFlashBase("12345", 0x20000, 2048);
  EXPECT_EQ(typed.baseText, "12000");
  EXPECT_EQ(typed.sizeText, "56.00K");
  EXPECT_EQ(typed.wordText, "0x00012000");

  struct Row {
    const char* text;
    int delta;
    std::uint32_t limit, page, base;
    const char* size;
  } rows[] = {
      {"1F800", +1, 0x20000, 2048, 0x1F800, "2.00K"},  // the last page stays
      {"800", -1, 0x20000, 2048, 0x800, "126.00K"},    // the first page stays
      {"1000", -1, 0x20000, 2048, 0x800, "126.00K"},
      {"1000", +1, 0x20000, 2048, 0x1800, "122.00K"},
      {"1000", 2, 0x20000, 2048, 0x1000, "124.00K"},  // other deltas change nothing
      {"0", 0, 0x20000, 2048, 0x800, "126.00K"},
      {"30000", 0, 0x20000, 2048, 0x1F800, "2.00K"},
      {"10800", 0, 0x11000, 512, 0x10800, "2.00K"},  // flash 0x10000 + 4 KB data flash
      {"10E00", +1, 0x11000, 512, 0x10E00, "0.50K"},
      {"FFFFFFFF", +1, 0x20000, 2048, 0x1F800, "2.00K"},  // no wrap past the limit
  };
  for (const Row& r : rows) {
    const DataFlashView v = StepDataFlashBase(r.text, r.delta, r.limit, r.page);
    EXPECT_EQ(v.base, r.base) << r.text << " " << r.delta;
    EXPECT_EQ(v.sizeText, r.size) << r.text << " " << r.delta;
  }
}

TEST(RegionMath, PageDataFlashPlacementAndSize) {
  const RegionSizes s{0x20000, 0x800};
  EXPECT_EQ(PlaceDataFlashBase(0x30000, s), 0x1F800u);
  EXPECT_EQ(PlaceDataFlashBase(0, s), 0x800u);
  EXPECT_EQ(PlaceDataFlashBase(0x12345, s), 0x12000u);
  EXPECT_EQ(DataFlashSize(0xFFFFFFFE, 0x12345, s), 0xE000u);
  EXPECT_EQ(DataFlashSize(0xFFFFFFFF, 0x12345, s), 0u);
  EXPECT_EQ(DataFlashSize(0xFFFFFFFE, 0x30000, s), 0u);
  // An unknown part hands zero sizes: no regions, no division.
  EXPECT_EQ(PlaceDataFlashBase(0x12345, {0, 0}), 0x12345u);
  EXPECT_EQ(DataFlashSize(0xFFFFFFFE, 0x12345, {0, 0}), 0u);
}

}  // namespace
}  // namespace quillon::settings
