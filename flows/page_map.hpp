#pragma once
// The page map: one byte per APROM page, bit 7 clear for a page that holds data in
// the whole-flash image, bit 0 clear for a page inside a used address range; then
// the data-page count and the region bits. 520 bytes in projects and offline images.
#include <array>
#include <cstdint>
#include <span>
#include <vector>

namespace quillon::flows {

struct PageMap {
  static constexpr uint32_t kPages = 512;
  std::array<uint8_t, kPages> pages;
  uint32_t dataPages = 0;
  uint32_t regionBits = 0;

  PageMap() { Reset(); }
  void Reset() {
    pages.fill(0xFF);
    dataPages = 0;
    regionBits = 0;
  }
  // Programming and verification skip pages without data.
  bool HasData(uint32_t page) const { return page < kPages && (pages[page] & 0x80) == 0; }
  std::array<uint8_t, 520> Bytes() const;
};

// Marks the pages of [start, end) ranges (start aligned down to the page) with a
// random byte whose bit 0 is clear, and ORs bits into the region bits.
void MarkPageRanges(std::span<const uint32_t> starts, std::span<const uint32_t> ends, uint32_t bits, uint32_t apromBase,
                    uint32_t pageSize, PageMap& map);

// Sets bit 7 of each page byte by whether the whole-flash image holds data there;
// nothing when the flash has more pages than the map. The count of data pages
// lands in dataPages.
void UpdatePageMap(std::span<const uint8_t> image, uint32_t pageSize, PageMap& map);

}  // namespace quillon::flows
