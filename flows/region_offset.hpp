#pragma once
// The offset a window takes for a region from what was typed.
#include <algorithm>
#include <cstdint>
#include <string_view>

#include "common/hex_text.hpp"

namespace quillon::flows {

// A region offset as typed (hexadecimal): at most the region's size, rounded
// down to whole units, so that a binary image placed there starts on a page
// the region can erase.
inline uint32_t ClampRegionOffset(std::string_view typed, uint32_t regionSize, uint32_t unit) {
  const uint64_t value = std::min<uint64_t>(HexPrefixValue(typed), regionSize);
  return static_cast<uint32_t>(unit ? value - value % unit : value);
}

}  // namespace quillon::flows
