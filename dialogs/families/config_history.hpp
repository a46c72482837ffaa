#pragma once
// The CONFIG words of a family window as the user keeps them: the rows of the
// history box (the chip's words, the adapter's words, then the history, newest
// first) and the history itself, at most ten rows that never hold one row twice.
#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <span>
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

// How a history keeps its length when a row is added: cut to its row count, or
// (a stored history longer than that keeps its length) only its oldest row goes.
enum class HistoryTrim { ToRows, OldestOnce };

// Moves the words to the front: a row equal in the words the mask's bits name
// (bit i: word i) goes, and the oldest rows go beyond `rows`.
template <size_t N>
void AddConfigHistoryMasked(std::deque<std::array<uint32_t, N>>& history, const std::array<uint32_t, N>& words,
                            uint32_t comparedMask, size_t rows = kConfigHistoryRows,
                            HistoryTrim trim = HistoryTrim::ToRows) {
  for (auto it = history.begin(); it != history.end(); ++it) {
    bool same = true;
    for (size_t i = 0; i < N && i < 32; ++i)
      if (comparedMask & (1u << i)) same = same && (*it)[i] == words[i];
    if (same) {
      history.erase(it);
      break;
    }
  }
  if (trim == HistoryTrim::OldestOnce) {
    if (history.size() >= rows) history.pop_back();
  } else {
    while (!history.empty() && history.size() >= rows) history.pop_back();
  }
  history.push_front(words);
}

// The same comparing the first `compared` words.
template <size_t N>
void AddConfigHistory(std::deque<std::array<uint32_t, N>>& history, const std::array<uint32_t, N>& words,
                      size_t compared, size_t rows = kConfigHistoryRows, HistoryTrim trim = HistoryTrim::ToRows) {
  const size_t n = compared < 32 ? compared : 32;
  AddConfigHistoryMasked(history, words, n >= 32 ? 0xFFFFFFFFu : (1u << n) - 1u, rows, trim);
}

// One line of a set of words in the box: its label and the words it shows.
struct ConfigLine {
  const char* label;
  size_t first, count;
};

// The lines of one set of words: one line of the first `shown` words when the
// family names no lines of its own.
std::vector<std::string> ConfigSetLines(const uint32_t* words, size_t shown, std::span<const ConfigLine> lines);

// The box's rows for sets of `lines` lines each (at least one): the header of
// the chip's words, of the adapter's words and of the history.
inline int ChipHeaderRow(size_t) { return kHistoryRowChip; }
inline int AdapterHeaderRow(size_t lines) { return 2 + static_cast<int>(lines); }
inline int HistoryHeaderRow(size_t lines) { return 3 + 2 * static_cast<int>(lines); }

// The texts of the box's rows and the row it selects for the source.
struct ConfigHistoryBox {
  std::vector<std::string> rows;
  int selected = kHistoryRowHistory;
};
template <size_t N>
ConfigHistoryBox BuildConfigHistoryBox(const std::array<uint32_t, N>& chip, const std::array<uint32_t, N>& adapter,
                                       const std::deque<std::array<uint32_t, N>>& history, size_t shown, int source,
                                       const std::array<std::string, 4>& labels,
                                       std::span<const ConfigLine> lines = {}) {
  ConfigHistoryBox box;
  auto add = [&](const std::array<uint32_t, N>& words) {
    for (std::string& line : ConfigSetLines(words.data(), shown < N ? shown : N, lines))
      box.rows.push_back(std::move(line));
  };
  box.rows = {labels[0], labels[1]};
  add(chip);
  box.rows.push_back(labels[2]);
  add(adapter);
  box.rows.push_back(labels[3]);
  for (const auto& row : history) add(row);
  const size_t perSet = lines.empty() ? 1 : lines.size();
  box.selected = source == kConfigFromChip      ? ChipHeaderRow(perSet)
                 : source == kConfigFromAdapter ? AdapterHeaderRow(perSet)
                                                : HistoryHeaderRow(perSet);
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
// With sets of `lines` lines each, any line of a set chooses the set; the
// history's header chooses its newest row.
ConfigHistoryChoice ChooseConfigHistoryRow(int row, size_t historyRows, size_t lines = 1);

}  // namespace quillon::families
