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

// The map of chips whose flash regions lie apart: four sections of 128 pages,
// one per region, each counted from its region's base; a count byte per
// section and a mask of the sections marked from address ranges.
struct SectionedPageMap {
  static constexpr uint32_t kSections = 4, kSectionPages = 128;
  PageMap map;
  std::array<uint8_t, kSections> counts{};
  uint32_t sectionMask = 0;
  void Reset() {
    map.Reset();
    counts.fill(0);
    sectionMask = 0;
  }
  // Page bytes, then the four counts, then the mask (little-endian).
  std::array<uint8_t, 520> Bytes() const;
  // Whether a page of a section holds data (bit 7 clear).
  bool HasData(uint32_t section, uint32_t page) const { return map.HasData(kSectionPages * section + page); }
};
// Marks the pages of [start, end) ranges of a section's region (base) as
// MarkPageRanges does, and sets the section's mask bit.
void MarkSectionRanges(std::span<const uint32_t> starts, std::span<const uint32_t> ends, uint32_t section,
                       uint32_t base, uint32_t pageSize, SectionedPageMap& map);
// Classifies the pages of a section's region image (from its base) as
// UpdatePageMap does and keeps the section's count of data pages. An empty
// image leaves the section untouched and counts 0.
void UpdateSection(std::span<const uint8_t> image, uint32_t section, uint32_t pageSize, SectionedPageMap& map);

}  // namespace quillon::flows
