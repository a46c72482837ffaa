#include "flows/page_map.hpp"

#include <algorithm>
#include <random>

namespace quillon::flows {
namespace {

// Page bytes only need to look unpredictable in stored images; they carry no secret.
uint8_t RandomByte() {
  thread_local std::minstd_rand g(std::random_device{}());
  return static_cast<uint8_t>(g() >> 8);
}

}  // namespace

std::array<uint8_t, 520> PageMap::Bytes() const {
  std::array<uint8_t, 520> out{};
  std::copy(pages.begin(), pages.end(), out.begin());
  for (int i = 0; i < 4; ++i) {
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
    for (uint64_t a = start; a < ends[i]; a += pageSize) {
      if (a < apromBase) continue;
      uint64_t p = (a - apromBase) / pageSize;
      if (p >= PageMap::kPages) break;
      if (map.pages[p] == 0xFF) map.pages[p] = RandomByte() & 0xFE;
    }
  }
  map.regionBits |= bits;
}

void UpdatePageMap(std::span<const uint8_t> image, uint32_t pageSize, PageMap& map) {
  if (pageSize == 0) return;
  const uint64_t count = image.size() / pageSize;
  if (count > PageMap::kPages) return;
  bool marked = false;
  uint32_t counter = 0;
  for (uint32_t p = 0; p < count; ++p) {
    uint8_t c = map.pages[p];
    if (c == 0xFF)
      c = RandomByte() | 0x01;
    else
      marked = true;
    auto page = image.subspan(size_t(p) * pageSize, pageSize);
    bool data = std::any_of(page.begin(), page.end(), [](uint8_t b) { return b != 0xFF; });
    if (data) {
      map.pages[p] = c & 0x7F;
      ++counter;
    } else {
      map.pages[p] = (marked || counter) ? (c | 0x80) : 0xFF;
    }
  }
  map.dataPages = counter;
}

}  // namespace quillon::flows
