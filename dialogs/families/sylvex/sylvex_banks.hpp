#pragma once
// The two APROM banks of the Sylvex window, apart from the window: a bank's
// multi-file list and the image it programs, the normalisation of the typed bank
// offsets and the APROM capacity of a series.
#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "catalogue/chip_flash_info.hpp"
#include "dialogs/settings/options/file_list_model.hpp"

namespace quillon::families {

// A bank's list of files, each at its own offset from the bank's base.
struct MultiFileSet {
  bool enabled = false;  // the bank's Multi-File Mode
  std::vector<::quillon::settings::FileListRow> rows;
  // The files merged: 0xFF where no file lies, as long as the furthest file
  // reaches (rounded up to 4).
  std::vector<uint8_t> merged;
  uint32_t imageSize = 0;  // largest offset + size

  // The bank programs the list instead of its own file.
  bool InUse() const { return enabled && !rows.empty(); }
  // Takes the list the dialog returned and merges its files.
  void SetRows(std::vector<::quillon::settings::FileListRow> list);
  // [start, end) of each file placed at base, for a partial erase.
  std::vector<std::pair<uint32_t, uint32_t>> Ranges(uint32_t base) const;
};

// The largest APROM image a series' multi-file list and project export take.
uint32_t ApromCapacityOfSeries(int seriesId);

// The bank offsets as typed, made sound against the part: an offset below its
// bank's end is aligned down to the page, any other becomes 0. Texts are
// hexadecimal in and "%X" out.
std::array<std::string, 2> NormalizedBankOffsets(const std::array<std::string, 2>& typed, const ChipFlashInfo& record,
                                                 uint32_t pageSize);

}  // namespace quillon::families
