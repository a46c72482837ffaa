/*
 * Keeps one byte per flash page and serializes the map with its counters to 520 bytes. A byte
 * starts at 0xFF; range marking makes it random with bit 0 clear, and the image pass then settles
 * bit 7 from the page's contents. That pass reads what marking left, so ranges go in first. The
 * sectioned functions run the same classifier on 128-page slices of one map.
 */
#include "flows/page_map.hpp"

#include <algorithm>
#include <random>

namespace quillon::flows {
namespace {

// Page bytes only need to look unpredictable in stored images; they carry no secret.
uint8_t RandomByte() {
  // Each thread seeds a generator of its own, so concurrent callers share no state.
  thread_local std::minstd_rand g(std::random_device{}());
  return static_cast<uint8_t>(g() >> 8);
}

}  // namespace

std::array<uint8_t, 520> PageMap::Bytes() const {
  std::array<uint8_t, 520> out{};
  std::copy(pages.begin(), pages.end(), out.begin());
  for (int i = 0; i < 4; ++i) {
    // Lowest byte first whatever the host's byte order: 0x0102 is stored as 02 01 00 00.
    out[512 + i] = uint8_t(dataPages >> (8 * i));
    out[516 + i] = uint8_t(regionBits >> (8 * i));
  }
  return out;
}

void MarkPageRanges(std::span<const uint32_t> starts, std::span<const uint32_t> ends, uint32_t bits, uint32_t apromBase,
                    uint32_t pageSize, PageMap& map) {
  if (starts.empty() || ends.empty() || pageSize == 0) return;
  for (size_t i = 0; i < starts.size() && i < ends.size(); ++i) {
    uint32_t start = starts[i] - starts[i] % pageSize;
    // The cursor is 64 bits wide so that a range ending near 0xFFFFFFFF cannot wrap to 0 and loop.
    for (uint64_t a = start; a < ends[i]; a += pageSize) {
      if (a < apromBase) continue;
      uint64_t p = (a - apromBase) / pageSize;
      if (p >= PageMap::kPages) break;
      // Clearing bit 0 rules out 0xFF, so a marked page stays distinct from an untouched one, and
      // overlapping ranges keep the first byte drawn.
      if (map.pages[p] == 0xFF) map.pages[p] = RandomByte() & 0xFE;
    }
  }
  map.regionBits |= bits;
}

namespace {

// Classifies count pages of image into the map from page first; returns the
// number of data pages.
uint32_t ClassifyPages(std::span<const uint8_t> image, uint32_t pageSize, uint32_t first, uint32_t count,
                       PageMap& map) {
  bool marked = false;
  uint32_t counter = 0;
  for (uint32_t p = 0; p < count; ++p) {
    uint8_t& byte = map.pages[first + p];
    uint8_t c = byte;
    if (c == 0xFF)
      c = RandomByte() | 0x01;
    else
      marked = true;
    // Bytes past the image's end count as erased.
    const size_t from = size_t(p) * pageSize;
    auto page = image.subspan(from, std::min<size_t>(pageSize, image.size() - from));
    bool data = std::any_of(page.begin(), page.end(), [](uint8_t b) { return b != 0xFF; });
    if (data) {
      byte = c & 0x7F;
      ++counter;
    } else {
      // Blank pages ahead of the first marked or data page stay 0xFF; later ones get a byte with
      // bit 7 set. Unmarked pages blank, data, blank end as 0xFF, bit 7 clear, bit 7 set.
      byte = (marked || counter) ? (c | 0x80) : 0xFF;
    }
  }
  return counter;
}

}  // namespace

void UpdatePageMap(std::span<const uint8_t> image, uint32_t pageSize, PageMap& map) {
  if (pageSize == 0) return;
  const uint64_t count = image.size() / pageSize;
  if (count > PageMap::kPages) return;
  map.dataPages = ClassifyPages(image, pageSize, 0, static_cast<uint32_t>(count), map);
}

std::array<uint8_t, 520> SectionedPageMap::Bytes() const {
  std::array<uint8_t, 520> out{};
  std::copy(map.pages.begin(), map.pages.end(), out.begin());
  for (uint32_t i = 0; i < 4; ++i) {
    out[512 + i] = counts[i];
    out[516 + i] = uint8_t(sectionMask >> (8 * i));
  }
  return out;
}

void MarkSectionRanges(std::span<const uint32_t> starts, std::span<const uint32_t> ends, uint32_t section,
                       uint32_t base, uint32_t pageSize, SectionedPageMap& m) {
  if (section >= SectionedPageMap::kSections || pageSize == 0) return;
  for (size_t i = 0; i < starts.size() && i < ends.size(); ++i) {
    for (uint64_t a = starts[i] - starts[i] % pageSize; a < ends[i]; a += pageSize) {
      if (a < base) continue;
      const uint64_t p = (a - base) / pageSize;
      // A range past the section's pages does not spill into the next section.
      if (p >= SectionedPageMap::kSectionPages) break;
      uint8_t& byte = m.map.pages[SectionedPageMap::kSectionPages * section + p];
      if (byte == 0xFF) byte = RandomByte() & 0xFE;
    }
  }
  // Set even when no range touched a page of the section.
  m.sectionMask |= 1u << section;
}

void UpdateSection(std::span<const uint8_t> image, uint32_t section, uint32_t pageSize, SectionedPageMap& m) {
  if (section >= SectionedPageMap::kSections || pageSize == 0) return;
  if (image.empty()) {
    m.counts[section] = 0;
    return;
  }
  // Rounds up so that a short last page counts: 0x2500 bytes in 0x1000 pages make 3.
  const uint32_t count = std::min<uint32_t>(static_cast<uint32_t>((image.size() + pageSize - 1) / pageSize),
                                            SectionedPageMap::kSectionPages);
  m.counts[section] =
      static_cast<uint8_t>(ClassifyPages(image, pageSize, SectionedPageMap::kSectionPages * section, count, m.map));
}

}  // namespace quillon::flows
