#include "dialogs/families/common/bank_offsets.hpp"

namespace quillon::families {

std::array<std::string, 2> BankOffsetTexts(const std::array<std::string, 2>& typed,
                                           const std::array<uint64_t, 2>& bankLimits, const flows::OffsetRule& rule) {
  return {flows::RegionOffsetText(typed[0], bankLimits[0], rule),
          flows::RegionOffsetText(typed[1], bankLimits[1], rule)};
}

void BankOffsets::Align(const std::array<uint32_t, 2>& bankSizes, uint32_t pageSize) {
  const flows::OffsetRule rule = kBankOffsetRule.InPagesOf(pageSize);
  for (size_t b = 0; b < 2; ++b) {
    value[b] = flows::RegionOffset(text[b].str(), bankSizes[b], rule);
    text[b] = flows::RegionOffsetText(text[b].str(), bankSizes[b], rule).c_str();
  }
}

}  // namespace quillon::families
