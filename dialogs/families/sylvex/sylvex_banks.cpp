#include "dialogs/families/sylvex/sylvex_banks.hpp"

#include <algorithm>

#include "dialogs/settings/region_math.hpp"
#include "flows/families/gluvex.hpp"
#include "flows/families/sylvex.hpp"

namespace quillon::families {

void MultiFileSet::SetRows(std::vector<::quillon::settings::FileListRow> list) {
  rows = std::move(list);
  uint64_t end = 0;
  for (const ::quillon::settings::FileListRow& r : rows) end = std::max<uint64_t>(end, uint64_t(r.offset) + r.size);
  imageSize = static_cast<uint32_t>(std::min<uint64_t>(end, 0xFFFFFFFCu));
  merged.assign((uint64_t(imageSize) + 3) & ~uint64_t(3), 0xFF);
  for (const ::quillon::settings::FileListRow& r : rows) {
    // A row's bytes are the file as loaded; its size says how many of them count.
    const size_t n = std::min<size_t>(r.data.size(), r.size);
    if (r.offset >= merged.size()) continue;
    std::copy_n(r.data.begin(), std::min<size_t>(n, merged.size() - r.offset), merged.begin() + r.offset);
  }
}

std::vector<std::pair<uint32_t, uint32_t>> MultiFileSet::Ranges(uint32_t base) const {
  std::vector<std::pair<uint32_t, uint32_t>> out;
  for (const ::quillon::settings::FileListRow& r : rows) {
    const uint64_t start = uint64_t(base) + r.offset, end = start + r.size;
    if (r.size == 0 || end > 0xFFFFFFFFu) continue;
    out.emplace_back(static_cast<uint32_t>(start), static_cast<uint32_t>(end));
  }
  return out;
}

uint32_t ApromCapacityOfSeries(int seriesId) {
  switch (seriesId) {
    case flows::kSeriesBrixol:
      return 0x8000;
    case flows::kSeriesRizvol:
    case flows::kSeriesQuorvane:
    case flows::kSeriesOrzmel:
      return 0x10000;
    // The Crozen list takes the whole 1 MiB window of its largest parts.
    case flows::kSeriesCrozen:
      return 0x100000;
    case flows::kSeriesWiltrax:
    case flows::kSeriesGluvex:
      return 0x40000;
    default:
      return 0x80000;
  }
}

std::array<std::string, 2> NormalizedBankOffsets(const std::array<std::string, 2>& typed, const ChipFlashInfo& record,
                                                 uint32_t pageSize) {
  // A bank the part does not place ends at 0: its offset is always 0.
  auto end = [](const MemRegion& r) { return r.base == kNoAddress ? 0 : uint64_t(r.base) + r.size; };
  const uint64_t ends[2] = {end(record.aprom), end(record.apromBank1)};
  std::array<std::string, 2> out;
  for (size_t b = 0; b < 2; ++b) {
    uint64_t offset = settings::ParseHex(typed[b]);
    offset = offset < ends[b] ? settings::AlignDown(offset, pageSize) : 0;
    out[b] = settings::FormatHex(static_cast<uint32_t>(offset));
  }
  return out;
}

}  // namespace quillon::families
