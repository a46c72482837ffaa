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

void TakeTypedTzBankOffsets(const std::array<std::string, 2>& typed, const std::array<int, 2>& shownBank,
                            const flows::ChipLayout& layout, const std::array<TzBankFile, 4>& files,
                            const flows::OffsetRule& rule, std::array<uint32_t, 4>& offsets) {
  offsets[shownBank[0] ? 1 : 0] = flows::TypedOffsetValue(typed[0], rule);
  offsets[shownBank[1] ? 3 : 2] = flows::TypedOffsetValue(typed[1], rule);
  FitTzBankOffsets(layout, files, rule, offsets);
}

void FitTzBankOffsets(const flows::ChipLayout& layout, const std::array<TzBankFile, 4>& files,
                      const flows::OffsetRule& rule, std::array<uint32_t, 4>& offsets) {
  for (size_t f = 0; f < files.size(); ++f) {
    const flows::RegionLayout* bank = layout.Find(files[f].kind);
    const uint64_t size = layout.productId ? (bank ? bank->size : 0) : files[f].capacity;
    offsets[f] = flows::OffsetInRegion(offsets[f], size, rule);
  }
}

}  // namespace quillon::families
