#pragma once
// The two APROM banks of the Sylvex window, apart from the window: the
// normalisation of the typed bank offsets and the APROM capacity of a series
// (a bank's multi-file list is the kit's).
#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "catalogue/chip_flash_info.hpp"
#include "dialogs/families/common/multi_file_bank.hpp"

namespace quillon::families {

// The largest APROM image a series' multi-file list and project export take.
uint32_t ApromCapacityOfSeries(int seriesId);

// The bank offsets as typed, made sound against the part: an offset below its
// bank's end is aligned down to the page, any other becomes 0. Texts are
// hexadecimal in and "%X" out.
std::array<std::string, 2> NormalizedBankOffsets(const std::array<std::string, 2>& typed, const ChipFlashInfo& record,
                                                 uint32_t pageSize);

}  // namespace quillon::families
