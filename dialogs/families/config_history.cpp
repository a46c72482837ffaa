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

std::vector<std::string> ConfigSetLines(const uint32_t* words, size_t shown, std::span<const ConfigLine> lines) {
  if (lines.empty()) return {ConfigRowText(words, shown)};
  std::vector<std::string> out;
  for (const ConfigLine& line : lines) {
    const size_t count = line.first >= shown ? 0 : std::min(line.count, shown - line.first);
    out.push_back(std::string(line.label) + ConfigRowText(words + line.first, count));
  }
  return out;
}

ConfigHistoryChoice ChooseConfigHistoryRow(int row, size_t historyRows, size_t lines) {
  ConfigHistoryChoice c;
  const int perSet = lines ? static_cast<int>(lines) : 1;
  if (row <= 0) return c;
  if (row < AdapterHeaderRow(perSet)) return {true, kConfigFromChip, -1};
  if (row < HistoryHeaderRow(perSet)) return {true, kConfigFromAdapter, -1};
  const int index = row == HistoryHeaderRow(perSet) ? 0 : (row - HistoryHeaderRow(perSet) - 1) / perSet;
  if (static_cast<size_t>(index) >= historyRows) return c;
  return {true, kConfigFromHistory, index};
}

}  // namespace quillon::families
