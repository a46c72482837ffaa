#include "dialogs/families/config_history.hpp"

#include <algorithm>
#include <cctype>
#include <cstdio>

namespace quillon::families {

std::string ConfigRowText(const uint32_t* words, size_t shown) {
  std::string out;
  char word[16];
  for (size_t i = 0; i < shown; ++i) {
    std::snprintf(word, sizeof word, "0x%08X", words[i]);
    if (i) out += ' ';
    out += word;
  }
  return out;
}

std::string ConfigByteRowText(const uint32_t* words, size_t first, size_t count) {
  std::string out;
  char byte[8];
  for (size_t i = first; i < first + count; ++i) {
    std::snprintf(byte, sizeof byte, "0x%02X", (words[i / 4] >> (8 * (i % 4))) & 0xFFu);
    if (i > first) out += ' ';
    out += byte;
  }
  return out;
}

uint32_t ParseConfigText(const std::string& text) {
  size_t i = 0;
  while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
  if (i + 1 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X') && i + 2 < text.size() &&
      std::isxdigit(static_cast<unsigned char>(text[i + 2])))
    i += 2;
  uint64_t value = 0;
  for (; i < text.size() && std::isxdigit(static_cast<unsigned char>(text[i])); ++i) {
    const char c = static_cast<char>(std::tolower(static_cast<unsigned char>(text[i])));
    value = value * 16 + static_cast<uint64_t>(c <= '9' ? c - '0' : c - 'a' + 10);
    // Beyond 32 bits the value saturates, as the C library's conversion does.
    if (value > 0xFFFFFFFFu) value = 0xFFFFFFFFu + uint64_t{1};
  }
  return value > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(value);
}

std::string ConfigLineText(const ConfigBoxLine& line, const uint32_t* words, size_t available) {
  if (line.picked) {
    std::vector<uint32_t> picked;
    for (size_t i = 0; i < std::min<size_t>(available, 32); ++i)
      if (line.picked & (1u << i)) picked.push_back(words[i]);
    return line.label + ConfigRowText(picked.data(), picked.size());
  }
  if (line.bytes) {
    const size_t first = std::min(line.first, 4 * available);
    return line.label + ConfigByteRowText(words, first, std::min(line.count, 4 * available - first));
  }
  const size_t first = std::min(line.first, available);
  return line.label + ConfigRowText(words + first, std::min(line.count, available - first));
}

int ConfigGroupRow(int source, size_t linesPerSet) {
  const int lines = static_cast<int>(linesPerSet);
  return source == kConfigFromChip ? kHistoryRowChip : source == kConfigFromAdapter ? 2 + lines : 3 + 2 * lines;
}

ConfigHistoryChoice ChooseConfigHistoryRow(int row, size_t historyRows, size_t linesPerSet) {
  ConfigHistoryChoice c;
  if (row <= 0 || linesPerSet == 0) return c;
  const int lines = static_cast<int>(linesPerSet);
  if (row < ConfigGroupRow(kConfigFromAdapter, linesPerSet)) return {true, kConfigFromChip, -1};
  const int history = ConfigGroupRow(kConfigFromHistory, linesPerSet);
  if (row < history) return {true, kConfigFromAdapter, -1};
  const int index = row == history ? 0 : (row - history - 1) / lines;
  if (static_cast<size_t>(index) >= historyRows) return c;
  return {true, kConfigFromHistory, index};
}

}  // namespace quillon::families
