#pragma once
// The APROM offset of the windows whose APROM row shows one bank at a time:
// each bank keeps its own offset text (where a binary image of the bank goes,
// from the bank's base), and the row's edit shows the selected bank's.
#include <array>
#include <cstdint>
#include <string>

#include "platform/os/cstring.hpp"

namespace quillon::families {

// Each typed offset (hex) below its bank's size, taken down to a whole page;
// one at or beyond the bank's size is 0. The texts are "%X" of the results.
std::array<std::string, 2> AlignBankOffsetTexts(const std::array<std::string, 2>& typed,
                                                const std::array<uint32_t, 2>& bankSizes, uint32_t pageSize);

struct BankOffsets {
  CString text[2] = {"0", "0"};
  std::array<uint32_t, 2> value{};
  // The texts made sound for the banks' sizes and the page (AlignBankOffsetTexts),
  // their values with them.
  void Align(const std::array<uint32_t, 2>& bankSizes, uint32_t pageSize);
  // Either bank places its image away from the bank's base.
  bool AnyPlaced() const { return value[0] != 0 || value[1] != 0; }
};

}  // namespace quillon::families
