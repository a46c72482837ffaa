/*
 * Checks the page map that UpdatePageMap fills from an image and MarkPageRanges from address
 * ranges, and the Percent helper. A new map holds 0xFF in its entries; image data clears bit 7 of
 * its page's entry, while marked ranges clear another bit. The two kinds of mark can therefore
 * share one byte per page.
 */
#include <gtest/gtest.h>

#include <vector>

#include "flows/flow_events.hpp"
#include "flows/page_map.hpp"

namespace quillon::test {
namespace {

TEST(PageMap, MarksOnlyPagesWithDataAndCountsThem) {
  const uint32_t page = 0x800;
  std::vector<uint8_t> image(8 * page, 0xFF);
  image[3 * page + 5] = 0x00;
  flows::PageMap map;
  flows::UpdatePageMap(image, page, map);
  for (int p = 0; p < 3; ++p) EXPECT_EQ(map.pages[p], 0xFF) << p;
  EXPECT_EQ(map.pages[3] & 0x80, 0);
  for (int p = 4; p < 8; ++p) EXPECT_NE(map.pages[p] & 0x80, 0) << p;
  EXPECT_EQ(map.dataPages, 1u);
  EXPECT_TRUE(map.HasData(3));
  EXPECT_FALSE(map.HasData(4));
}

TEST(PageMap, ErasedImageLeavesTheMapErased) {
  std::vector<uint8_t> image(16 * 512, 0xFF);
  flows::PageMap map;
  flows::UpdatePageMap(image, 512, map);
  for (uint8_t b : map.pages) EXPECT_EQ(b, 0xFF);
  EXPECT_EQ(map.dataPages, 0u);
}

TEST(PageMap, FlashWithMorePagesThanTheMapIsNotMapped) {
  std::vector<uint8_t> image(513 * 16, 0x00);
  flows::PageMap map;
  flows::UpdatePageMap(image, 16, map);
  EXPECT_EQ(map.dataPages, 0u);
}

TEST(PageMap, RangesClearBitZeroOfTheirPages) {
  flows::PageMap map;
  // The range starts in page 1 (0x900 / 0x800) and its last byte, 0x1800, is the first of page 3.
  const uint32_t starts[] = {0x900}, ends[] = {0x1801};
  flows::MarkPageRanges(starts, ends, 2, 0, 0x800, map);
  EXPECT_EQ(map.pages[0], 0xFF);
  for (int p = 1; p <= 3; ++p) EXPECT_EQ(map.pages[p] & 1, 0) << p;
  EXPECT_EQ(map.pages[4], 0xFF);
  EXPECT_EQ(map.regionBits, 2u);
}

TEST(Percent, ClampsAndNeverWraps) {
  EXPECT_EQ(flows::Percent(50, 200), 25u);
  EXPECT_EQ(flows::Percent(300, 200), 100u);
  EXPECT_EQ(flows::Percent(5, 0), 0u);
  // Here the value times 100 no longer fits 32 bits.
  EXPECT_EQ(flows::Percent(0x30000000ull, 0x40000000ull), 75u);
}

}  // namespace
}  // namespace quillon::test
