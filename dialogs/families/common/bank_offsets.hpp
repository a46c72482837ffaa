#pragma once
// The APROM offset of the windows whose APROM row shows one bank at a time:
// each bank keeps its own offset text (where a binary image of the bank goes,
// from the bank's base), and the row's edit shows the selected bank's.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "flows/region_offset.hpp"
#include "platform/os/cstring.hpp"

namespace quillon::families {

// A bank offset below its bank's size in whole pages of the part, else 0; a
// part that gives no page size counts in 512-byte pages.
inline constexpr flows::OffsetRule kBankOffsetRule{512, flows::OffsetPastEnd::kZero};

// The texts shown for the two banks' typed offsets, each made sound by the rule
// for its bank's limit ("%X").
std::array<std::string, 2> BankOffsetTexts(const std::array<std::string, 2>& typed,
                                           const std::array<uint64_t, 2>& bankLimits, const flows::OffsetRule& rule);

struct BankOffsets {
  CString text[2] = {"0", "0"};
  std::array<uint32_t, 2> value{};
  // The texts made sound for the banks' sizes in the part's pages
  // (kBankOffsetRule), their values with them.
  void Align(const std::array<uint32_t, 2>& bankSizes, uint32_t pageSize);
  // Either bank places its image away from the bank's base.
  bool AnyPlaced() const { return value[0] != 0 || value[1] != 0; }
};

// Of the windows whose APROM and APROM_NS rows each show one of two banks
// (files 0 and 1 APROM's banks, files 2 and 3 APROM_NS's; bank: the bank each
// row shows), whether a file is shown: a bank's file while its row shows it,
// every other file always.
inline bool TwoBankFileShown(size_t file, const int (&bank)[2]) {
  return file >= 4 || bank[file / 2] == static_cast<int>(file % 2);
}

}  // namespace quillon::families
