#pragma once
// The offset a window takes for a region from what was typed: one rule for
// every family, whose differences are the data of an OffsetRule.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "common/hex_text.hpp"

namespace quillon::flows {

// What a typed offset at or beyond the region's size becomes.
enum class OffsetPastEnd : uint8_t {
  kSize,  // the size, in whole units: the image starts as far in as the region allows
  kZero,  // 0: the image starts at the region's base
};

struct OffsetRule {
  // Offsets are whole multiples of this (0: of any byte), so that an image
  // placed there starts on a page the region can erase.
  uint32_t unit = 0;
  OffsetPastEnd pastEnd = OffsetPastEnd::kZero;
  // Blanks and a "0x" before the digits are read past; otherwise the text is
  // the hexadecimal digits up to the first other character.
  bool prefixed = false;

  // The rule in the pages of a part that gives its page size (0: gives none,
  // and the rule's own unit holds).
  constexpr OffsetRule InPagesOf(uint32_t page) const {
    OffsetRule r = *this;
    if (page) r.unit = page;
    return r;
  }
};

// An offset value made sound for a region of the size by the rule.
constexpr uint32_t OffsetInRegion(uint64_t value, uint64_t regionSize, const OffsetRule& rule) {
  if (value >= regionSize) {
    if (rule.pastEnd == OffsetPastEnd::kZero) return 0;
    value = regionSize;
  }
  return static_cast<uint32_t>(rule.unit ? value - value % rule.unit : value);
}

// The value of a typed offset text as the rule reads it, before any bound;
// one beyond 32 bits is held at the largest 32-bit value rather than wrapped.
constexpr uint32_t TypedOffsetValue(std::string_view typed, const OffsetRule& rule) {
  if (rule.prefixed) {
    typed.remove_prefix(std::min(typed.find_first_not_of(" \t"), typed.size()));
    if (typed.size() >= 3 && typed[0] == '0' && (typed[1] == 'x' || typed[1] == 'X') && HexDigit(typed[2]) >= 0)
      typed.remove_prefix(2);
  }
  return static_cast<uint32_t>(std::min<uint64_t>(HexPrefixValue(typed), 0xFFFFFFFFu));
}

// The offset used for a region of the size from the text typed for it.
constexpr uint32_t RegionOffset(std::string_view typed, uint64_t regionSize, const OffsetRule& rule) {
  return OffsetInRegion(TypedOffsetValue(typed, rule), regionSize, rule);
}

// The text the window shows for it ("%X").
inline std::string RegionOffsetText(std::string_view typed, uint64_t regionSize, const OffsetRule& rule) {
  char text[16];
  std::snprintf(text, sizeof text, "%X", RegionOffset(typed, regionSize, rule));
  return text;
}

}  // namespace quillon::flows
