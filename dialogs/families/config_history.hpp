#pragma once
// The CONFIG words of a family window as the user keeps them: the rows of the
// history box (the chip's words, the adapter's words, then the history, newest
// first) and the history itself, at most ten rows that never hold one row twice.
#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

namespace quillon::families {

inline constexpr size_t kConfigHistoryRows = 10;

// Where the shown CONFIG words came from; it picks the row the box selects.
enum ConfigSource : int { kConfigFromChip = 0, kConfigFromAdapter = 1, kConfigFromHistory = 2 };

// Rows of the box: "- Select -", "< On-board Config >", the chip's words,
// "< Offline Config >", the adapter's words, "< Update History >", then the history.
inline constexpr int kHistoryRowChip = 1, kHistoryRowAdapter = 3, kHistoryRowHistory = 5;

// "0x%08X 0x%08X ..." of the first `shown` words.
std::string ConfigRowText(const uint32_t* words, size_t shown);

// A CONFIG text as typed: hexadecimal with or without "0x", read up to the
// first character that is not a digit; an empty text is 0.
uint32_t ParseConfigText(const std::string& text);

// Moves the words to the front: a row equal in the words the mask's bits name
// (bit i: word i) goes, and the oldest rows go beyond `rows`.
template <size_t N>
void AddConfigHistoryMasked(std::deque<std::array<uint32_t, N>>& history, const std::array<uint32_t, N>& words,
                            uint32_t comparedMask, size_t rows = kConfigHistoryRows) {
  for (auto it = history.begin(); it != history.end(); ++it) {
    bool same = true;
    for (size_t i = 0; i < N && i < 32; ++i)
      if (comparedMask & (1u << i)) same = same && (*it)[i] == words[i];
    if (same) {
      history.erase(it);
      break;
    }
  }
  while (!history.empty() && history.size() >= rows) history.pop_back();
  history.push_front(words);
}

// The same comparing the first `compared` words.
template <size_t N>
void AddConfigHistory(std::deque<std::array<uint32_t, N>>& history, const std::array<uint32_t, N>& words,
                      size_t compared, size_t rows = kConfigHistoryRows) {
  const size_t n = compared < 32 ? compared : 32;
  AddConfigHistoryMasked(history, words, n >= 32 ? 0xFFFFFFFFu : (1u << n) - 1u, rows);
}

// The texts of the box's rows and the row it selects for the source.
struct ConfigHistoryBox {
  std::vector<std::string> rows;
  int selected = kHistoryRowHistory;
};
template <size_t N>
ConfigHistoryBox BuildConfigHistoryBox(const std::array<uint32_t, N>& chip, const std::array<uint32_t, N>& adapter,
                                       const std::deque<std::array<uint32_t, N>>& history, size_t shown, int source,
                                       const std::array<std::string, 4>& labels) {
  ConfigHistoryBox box;
  box.rows = {labels[0], labels[1], ConfigRowText(chip.data(), shown), labels[2], ConfigRowText(adapter.data(), shown),
              labels[3]};
  for (const auto& row : history) box.rows.push_back(ConfigRowText(row.data(), shown));
  box.selected = source == kConfigFromChip      ? kHistoryRowChip
                 : source == kConfigFromAdapter ? kHistoryRowAdapter
                                                : kHistoryRowHistory;
  return box;
}

// What choosing row `row` of the box means: the source and the history row the
// words come from (-1: the chip's or the adapter's words); none for the first
// row, nothing chosen, or a history row that does not exist.
struct ConfigHistoryChoice {
  bool valid = false;
  int source = kConfigFromHistory;
  int historyRow = -1;
};
ConfigHistoryChoice ChooseConfigHistoryRow(int row, size_t historyRows);

}  // namespace quillon::families
