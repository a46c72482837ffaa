#pragma once
// The two APROM banks of the bank window, apart from the window: the
// normalisation of the typed bank offsets and the APROM capacity of a series
// (a bank's multi-file list is the kit's).
#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "catalogue/chip_flash_info.hpp"
#include "dialogs/families/common/bank_offsets.hpp"
#include "dialogs/families/common/multi_file_bank.hpp"
#include "flows/family_description.hpp"
#include "flows/region_offset.hpp"

namespace quillon::families {

// The largest APROM image a series' multi-file list and project export take.
uint32_t ApromCapacityOfSeries(int seriesId);

// A bank offset typed in the window: below its bank's end in whole pages of
// the part (any byte when it gives none), else 0; blanks and "0x" before the
// digits are read past.
inline constexpr flows::OffsetRule kSylvexBankOffsetRule{0, flows::OffsetPastEnd::kZero, true};

// The bank offsets as typed, made sound against the part's bank ends by that
// rule. Texts are hexadecimal in and "%X" out.
std::array<std::string, 2> NormalizedBankOffsets(const std::array<std::string, 2>& typed, const ChipFlashInfo& record,
                                                 uint32_t pageSize);

// A TrustZone window's two APROM rows with two banks each, by file: APROM,
// its bank 1, APROM_NS, its bank 1. Each file's region kind and the largest
// image it takes.
struct TzBankFile {
  int kind = 0;
  uint64_t capacity = 0;
};
// The four bank offsets made sound by the rule against their banks where the
// layout the operation leaves puts them; before a chip is known (no product
// id), against the largest image each file takes.
void FitTzBankOffsets(const flows::ChipLayout& layout, const std::array<TzBankFile, 4>& files,
                      const flows::OffsetRule& rule, std::array<uint32_t, 4>& offsets);
// The four bank offsets after the shown banks' offsets were typed (the shown
// bank of each row: 0 or 1): the typed two read by the rule, then all fitted.
void TakeTypedTzBankOffsets(const std::array<std::string, 2>& typed, const std::array<int, 2>& shownBank,
                            const flows::ChipLayout& layout, const std::array<TzBankFile, 4>& files,
                            const flows::OffsetRule& rule, std::array<uint32_t, 4>& offsets);

}  // namespace quillon::families
