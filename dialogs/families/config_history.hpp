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
// "0x%02X 0x%02X ..." of `count` bytes of the words from byte `first` on (little-endian).
std::string ConfigByteRowText(const uint32_t* words, size_t first, size_t count);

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

// One line of a set of words in the box: the text before the words, and the
// words it shows (bytes: the bytes, "0x%02X" each, of a family of CONFIG bytes;
// picked, when not 0: only the words its bits name, bit i word i, in order).
struct ConfigBoxLine {
  const char* label;
  size_t first, count;
  bool bytes = false;
  uint32_t picked = 0;
};

// How the box shows a set of words: a line each (a family with many words
// spreads a set over several). A history row may show one of its words with
// bits forced: only `historyKeep`'s bits as stored, `historySet`'s set.
struct ConfigBoxLayout {
  std::span<const ConfigBoxLine> lines;
  int historyMaskedWord = -1;
  uint32_t historyKeep = 0xFFFFFFFFu, historySet = 0;
};

// A set of eleven words in three lines: CONFIG0 to 3, 4 to 7, 8 to 10.
inline constexpr ConfigBoxLine kElevenWordLines[] = {{"0-3:   ", 0, 4}, {"4-7:   ", 4, 4}, {"8-10: ", 8, 3}};

// The row that heads the source's words, when a set takes `linesPerSet` lines.
int ConfigGroupRow(int source, size_t linesPerSet);

// The words of a history row as the box shows them.
template <size_t N>
std::array<uint32_t, N> ShownHistoryRow(const ConfigBoxLayout& layout, std::array<uint32_t, N> row) {
  if (layout.historyMaskedWord >= 0 && static_cast<size_t>(layout.historyMaskedWord) < N) {
    uint32_t& w = row[static_cast<size_t>(layout.historyMaskedWord)];
    w = (w & layout.historyKeep) | layout.historySet;
  }
  return row;
}

// The texts of the box's rows and the row it selects for the source.
struct ConfigHistoryBox {
  std::vector<std::string> rows;
  int selected = kHistoryRowHistory;
};
std::string ConfigLineText(const ConfigBoxLine& line, const uint32_t* words, size_t available);
template <size_t N>
ConfigHistoryBox BuildConfigHistoryBox(const std::array<uint32_t, N>& chip, const std::array<uint32_t, N>& adapter,
                                       const std::deque<std::array<uint32_t, N>>& history,
                                       const ConfigBoxLayout& layout, int source,
                                       const std::array<std::string, 4>& labels) {
  ConfigHistoryBox box;
  auto addSet = [&](const std::array<uint32_t, N>& words) {
    for (const ConfigBoxLine& line : layout.lines) box.rows.push_back(ConfigLineText(line, words.data(), N));
  };
  box.rows.push_back(labels[0]);
  box.rows.push_back(labels[1]);
  addSet(chip);
  box.rows.push_back(labels[2]);
  addSet(adapter);
  box.rows.push_back(labels[3]);
  for (const auto& row : history) addSet(ShownHistoryRow(layout, row));
  box.selected = ConfigGroupRow(source, layout.lines.size());
  return box;
}
// The same with a line of the first `shown` words for each set.
template <size_t N>
ConfigHistoryBox BuildConfigHistoryBox(const std::array<uint32_t, N>& chip, const std::array<uint32_t, N>& adapter,
                                       const std::deque<std::array<uint32_t, N>>& history, size_t shown, int source,
                                       const std::array<std::string, 4>& labels) {
  const ConfigBoxLine line{"", 0, shown};
  return BuildConfigHistoryBox(chip, adapter, history, ConfigBoxLayout{{&line, 1}}, source, labels);
}

// What choosing row `row` of the box means: the source and the history row the
// words come from (-1: the chip's or the adapter's words); none for the first
// row, nothing chosen, or a history row that does not exist. Every line of a
// set stands for the whole set.
struct ConfigHistoryChoice {
  bool valid = false;
  int source = kConfigFromHistory;
  int historyRow = -1;
};
ConfigHistoryChoice ChooseConfigHistoryRow(int row, size_t historyRows, size_t linesPerSet = 1);

}  // namespace quillon::families
