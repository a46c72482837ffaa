#include "dialogs/settings/options/option_fields.hpp"

#include <cstdio>

namespace quillon::settings {

namespace {
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

uint32_t ParseDigits(std::string_view text, unsigned radix) {
  uint64_t value = 0;
  for (char c : text) {
    int d = HexDigit(c);
    if (d < 0 || static_cast<unsigned>(d) >= radix) break;
    value = value * radix + static_cast<unsigned>(d);
    if (value > 0xFFFFFFFFu) return 0xFFFFFFFFu;
  }
  return static_cast<uint32_t>(value);
}
}  // namespace

uint32_t ParseHexField(std::string_view text) {
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X') && HexDigit(text[2]) >= 0)
    text.remove_prefix(2);
  return ParseDigits(text, 16);
}

uint32_t ParseDecimalField(std::string_view text) { return ParseDigits(text, 10); }

std::string FormatHex8(uint32_t value) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%08X", value);
  return buf;
}

int VoltageToRadioIndex(uint32_t millivolts) {
  switch (millivolts) {
    case 1800:
      return 0;
    case 2500:
      return 1;
    case 5000:
      return 3;
    default:
      return 2;
  }
}

uint32_t RadioIndexToVoltage(int index) {
  static constexpr uint32_t kVolts[] = {1800, 2500, 3300, 5000};
  return index >= 0 && index < 4 ? kVolts[index] : 3300;
}

bool IsStorableText(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    auto c = static_cast<unsigned char>(text[i]);
    if (c == 0) return false;
    if (c < 0x80) {
      ++i;
      continue;
    }
    int extra;
    uint32_t cp;
    if ((c & 0xE0) == 0xC0) {
      extra = 1;
      cp = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
      extra = 2;
      cp = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
      extra = 3;
      cp = c & 0x07;
    } else
      return false;
    if (i + extra >= text.size()) return false;
    for (int k = 1; k <= extra; ++k) {
      auto cc = static_cast<unsigned char>(text[i + k]);
      if ((cc & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (cc & 0x3F);
    }
    static constexpr uint32_t kMin[] = {0, 0x80, 0x800, 0x10000};
    if (cp < kMin[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    i += extra + 1;
  }
  return true;
}

const OptionControl& ControlStates::Get(int id) const {
  static const OptionControl kDefault;
  auto it = m_states.find(id);
  return it == m_states.end() ? kDefault : it->second;
}

}  // namespace quillon::settings
