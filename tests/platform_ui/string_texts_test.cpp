// The built-in texts as the program loads them, checked against the table file
// itself: a text that the file's quoting cuts short, or that the embedding or the
// reader changes, shows here.
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "platform/text/string_ids.hpp"
#include "test_support.hpp"

namespace {

std::string ReadSource(const char* relative) {
  std::ifstream in(std::string(QUILLON_SOURCE_DIR) + "/" + relative, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

struct RawEntry {
  std::string name;
  std::string text;
};

// Reads the table without the resource reader: the text runs from the first
// quote after the name to the last quote of the line, so an unescaped inner quote
// would make it differ from what the reader yields.
std::map<UINT, RawEntry> RawTable() {
  std::map<UINT, RawEntry> out;
  std::istringstream lines(ReadSource("resources/strings/en.str"));
  std::string line;
  while (std::getline(lines, line)) {
    // id, a blank, the name, a blank, then the quoted text
    const std::size_t nameAt = line.find(' ');
    const std::size_t quoteAt = line.find(" \"", nameAt + 1);
    if (line.empty() || line[0] < '0' || line[0] > '9' || nameAt == std::string::npos || quoteAt == std::string::npos)
      continue;
    const std::size_t textAt = quoteAt + 2;
    const std::string quoted = line.substr(textAt, line.rfind('"') - textAt);
    std::string text;
    for (size_t i = 0; i < quoted.size(); ++i) {
      if (quoted[i] != '\\' || i + 1 == quoted.size()) {
        text.push_back(quoted[i]);
        continue;
      }
      const char e = quoted[++i];
      text.push_back(e == 'n' ? '\n' : e == 't' ? '\t' : e == 'r' ? '\r' : e);
    }
    out[static_cast<UINT>(std::stoul(line.substr(0, nameAt)))] = {line.substr(nameAt + 1, quoteAt - nameAt - 1), text};
  }
  return out;
}

TEST(StringTexts, EveryLoadedTextEqualsItsLineInTheTable) {
  quillon::text::UseBuiltInLanguage();
  const auto raw = RawTable();
  ASSERT_GT(raw.size(), 300u);
  EXPECT_EQ(raw.size(), quillon::text::BuiltInStrings().size()) << "a line the raw reading skipped or the reader added";
  for (const auto& [id, entry] : raw) {
    const auto it = quillon::text::BuiltInStrings().find(id);
    ASSERT_NE(it, quillon::text::BuiltInStrings().end()) << id;
    EXPECT_EQ(it->second.name, entry.name) << id;
    EXPECT_EQ(it->second.text, entry.text) << id << " " << entry.name;
    // an empty text loads as the caller's fallback
    const std::string loaded = LoadResString(id, "<fallback>").str();
    EXPECT_EQ(loaded, entry.text.empty() ? "<fallback>" : entry.text) << id << " " << entry.name;
  }
}

TEST(StringTexts, EverySymbolicIdNamesItsTableEntry) {
  const auto raw = RawTable();
  const std::string ids = ReadSource("platform/text/string_ids.hpp");
  std::istringstream lines(ids);
  std::string line;
  int seen = 0;
  const std::string head = "constexpr unsigned ";
  while (std::getline(lines, line)) {
    if (line.rfind(head, 0) != 0) continue;
    const std::size_t eq = line.find(" = ");
    ASSERT_NE(eq, std::string::npos) << line;
    const std::string name = line.substr(head.size(), eq - head.size());
    const auto entry = raw.find(static_cast<UINT>(std::stoul(line.substr(eq + 3))));
    ASSERT_NE(entry, raw.end()) << name;
    EXPECT_EQ(entry->second.name, name);
    ++seen;
  }
  EXPECT_GT(seen, 300);
}

// A text cut at an inner quote ends just before the quoted word, on a blank.
// Only the pieces the program joins into sentences end that way on purpose.
TEST(StringTexts, NoTextEndsWhereAQuotedWordWasCutOff) {
  const std::set<UINT> sentencePieces = {IDS_LATEST_VERSION, IDS_CURRENT_VERSION};
  for (const auto& [id, entry] : RawTable()) {
    if (entry.text.empty() || sentencePieces.count(id)) continue;
    const char last = entry.text.back();
    EXPECT_TRUE(last != ' ' && last != '(' && last != '=') << id << " " << entry.name << ": \"" << entry.text << "\"";
  }
}

TEST(StringTexts, TextsWithQuotedWordsAreWhole) {
  quillon::text::UseBuiltInLanguage();
  const std::pair<UINT, const char*> cases[] = {
      {IDS_CHIPERASE_MSG,
       "%s\n\nPress \"Yes\" to try to erase the whole chip,\n\"No\" to try to connect again,\n\"Cancel\" to "
       "disconnect."},
      {IDS_DISABLE_SECURITY_LOCK, "Disabled configuration bit \"SecurityLock\"\n"},
      {IDS_FILE_CHANGED_RELOAD, "File \"%s\" was changed since last read, reloaded automatically."},
      {IDS_MSG_ERASECHIP_SENT, "Command \"EraseChip\" has been sent!\nWill read the chip again!"},
      {IDS_PLS_SELECT_OPERATION1,
       "Please click \"Program Options\" to select at least one from \"Erase\" and \"Program\"."},
      {IDS_INPUT_MAX_NUMBER, "Please input the maximum number of programming!"},
      {IDS_CUSTOM_SN_ADDR_OVERLAP, "Address %X and Address %X overlap!"},
      {IDS_OFFLINE_MODE_TIPS,
       "Offline programming for mass production mostly. Suggest enabling \"Erase Whole Chip\" option."},
  };
  for (const auto& [id, text] : cases) EXPECT_EQ(LoadResString(id, "").str(), text) << id;
}

}  // namespace
