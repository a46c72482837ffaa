#include "dialogs/families/common/bank_window_offsets.hpp"

#include "flows/families/gluvex.hpp"
#include "flows/families/sylvex.hpp"

namespace quillon::families {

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
  return BankOffsetTexts(typed, {end(record.aprom), end(record.apromBank1)}, kSylvexBankOffsetRule.InPagesOf(pageSize));
}

}  // namespace quillon::families
