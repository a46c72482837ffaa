#pragma once
// What an engine tells a front end it can program and configure: the family's
// regions with accessors into the settings that select them and name their
// files, and the CONFIG words with their bit fields. The accessors read and
// write the settings object itself; a list an engine hands out is tied to
// that engine (TieRegionList), so one kept after the engine is gone reaches
// nothing instead of settings that may be gone too.
#include <array>
#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace quillon::engine {

struct ConfigFieldOption {
  uint32_t value = 0;  // the field's bits in place within the word
  std::string label;
};

struct ConfigField {
  std::string label;
  int32_t word = 0;  // 0 = CONFIG0
  uint32_t mask = 0;
  bool isBit = true;      // an on/off bit without options
  bool inverted = false;  // the feature is on while the bit reads 0
  std::vector<ConfigFieldOption> options;
};

struct ConfigLayout {
  int32_t wordCount = 0;  // 0: the family has no CONFIG layout
  std::function<bool()> getEnabled;
  std::function<void(bool)> setEnabled;
  std::function<std::vector<uint32_t>()> getWords;
  std::function<void(const std::vector<uint32_t>&)> setWords;
  std::vector<ConfigField> fields;
};

struct RegionEntry {
  std::string key;
  std::string caption;
  int32_t kind = 0;
  std::array<bool, 2> flags{true, true};
  std::function<bool()> getSelected;
  std::function<void(bool)> setSelected;
  std::function<std::string()> getFilePath;
  std::function<void(const std::string&)> setFilePath;
};

struct RegionList {
  std::vector<RegionEntry> entries;
  std::string title = "File";
  std::array<bool, 4> flags{false, false, false, false};
  ConfigLayout config;
};

// Makes every accessor of the list answer only while *alive holds: after that
// a getter reads nothing (not selected, no file, the words all ones) and a
// setter changes nothing.
void TieRegionList(RegionList& list, const std::shared_ptr<const std::atomic<bool>>& alive);

// Appends an on/off bit.
void AddConfigBit(std::vector<ConfigField>& fields, const char* label, int word, uint32_t mask, bool inverted);
// Appends a field with options, after giving it "Default (unprogrammed)" when
// no option covers its whole mask (an all-ones word always matches an option).
void AddConfigOptionField(std::vector<ConfigField>& fields, ConfigField field);

// The CONFIG words of a history of N-word entries (newest first): the accessors
// read and write its first entry; an empty history reads as all ones and gains
// one all-ones entry on the first write. selected null: no enable accessors.
template <size_t N>
ConfigLayout MakeConfigLayout(std::deque<std::array<uint32_t, N>>* history, bool* selected,
                              std::vector<ConfigField> fields) {
  ConfigLayout layout;
  layout.wordCount = static_cast<int32_t>(N);
  if (selected) {
    layout.getEnabled = [selected] { return *selected; };
    layout.setEnabled = [selected](bool on) { *selected = on; };
  }
  layout.getWords = [history] {
    std::vector<uint32_t> words(N, 0xFFFFFFFFu);
    if (history && !history->empty()) words.assign(history->front().begin(), history->front().end());
    return words;
  };
  layout.setWords = [history](const std::vector<uint32_t>& words) {
    if (!history) return;
    if (history->empty()) {
      std::array<uint32_t, N> blank;
      blank.fill(0xFFFFFFFFu);
      history->push_front(blank);
    }
    for (size_t i = 0; i < N && i < words.size(); ++i) history->front()[i] = words[i];
  };
  layout.fields = std::move(fields);
  return layout;
}

}  // namespace quillon::engine
