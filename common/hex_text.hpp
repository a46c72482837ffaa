#pragma once
// Hexadecimal numbers typed into the windows' fields and given on command lines.
#include <algorithm>
#include <cstdint>
#include <string_view>

namespace quillon {

// The value of a hexadecimal digit, -1 for any other character.
constexpr int HexDigit(char c) {
  return c >= '0' && c <= '9'   ? c - '0'
         : c >= 'a' && c <= 'f' ? c - 'a' + 10
         : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                : -1;
}

// The hexadecimal digits up to the first other character (none reads as 0),
// held at 2^32 once larger: a field's text then reads as too large for any
// 32-bit address rather than wrapping to a small one.
constexpr uint64_t HexPrefixValue(std::string_view text) {
  uint64_t value = 0;
  for (char c : text) {
    const int d = HexDigit(c);
    if (d < 0) break;
    value = std::min<uint64_t>(value * 16 + static_cast<uint64_t>(d), 0x100000000ull);
  }
  return value;
}

}  // namespace quillon
