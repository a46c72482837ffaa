// The built-in texts as the program loads them, checked against the table file
// itself: a text that the file's quoting cuts short, or that the embedding or the
// reader changes, shows here.
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>

#include "platform/ui/string_ids.hpp"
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
    const std::regex head(R"(^(\d+) (IDS_\w+) ")");
    std::string line;
    while (std::getline(lines, line)) {
        std::smatch m;
        if (!std::regex_search(line, m, head)) continue;
        const std::string quoted = line.substr(m.length(0), line.rfind('"') - m.length(0));
        std::string text;
        for (size_t i = 0; i < quoted.size(); ++i) {
            if (quoted[i] != '\\' || i + 1 == quoted.size()) {
                text.push_back(quoted[i]);
                continue;
            }
            const char e = quoted[++i];
            text.push_back(e == 'n' ? '\n' : e == 't' ? '\t' : e == 'r' ? '\r' : e);
        }
        out[static_cast<UINT>(std::stoul(m[1]))] = {m[2], text};
    }
    return out;
}

TEST(StringTexts, EveryLoadedTextEqualsItsLineInTheTable) {
    ui::UseBuiltInLanguage();
    const auto raw = RawTable();
    ASSERT_GT(raw.size(), 300u);
    EXPECT_EQ(raw.size(), ui::BuiltInStrings().size()) << "a line the raw reading skipped or the reader added";
    for (const auto& [id, entry] : raw) {
        const auto it = ui::BuiltInStrings().find(id);
        ASSERT_NE(it, ui::BuiltInStrings().end()) << id;
        EXPECT_EQ(it->second.name, entry.name) << id;
        EXPECT_EQ(it->second.text, entry.text) << id << " " << entry.name;
        // an empty text loads as the caller's fallback
        const std::string loaded = LoadResString(id, "<fallback>").str();
        EXPECT_EQ(loaded, entry.text.empty() ? "<fallback>" : entry.text) << id << " " << entry.name;
    }
}

TEST(StringTexts, EverySymbolicIdNamesItsTableEntry) {
    const auto raw = RawTable();
    const std::string ids = ReadSource("platform/ui/string_ids.hpp");
    const std::regex decl(R"(constexpr UINT (IDS_\w+) = (\d+);)");
    int seen = 0;
    for (std::sregex_iterator it(ids.begin(), ids.end(), decl), end; it != end; ++it, ++seen) {
        const auto entry = raw.find(static_cast<UINT>(std::stoul((*it)[2])));
        ASSERT_NE(entry, raw.end()) << (*it)[1];
        EXPECT_EQ(entry->second.name, (*it)[1].str());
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
    ui::UseBuiltInLanguage();
    const std::pair<UINT, const char*> cases[] = {
        {IDS_CHIPERASE_MSG,
         "%s\n\nPress \"Yes\" to try to erase the whole chip,\n\"No\" to try to connect again,\n\"Cancel\" to "
         "disconnect."},
        {IDS_DISABLE_SECURITY_LOCK, "Disabled configuration bit \"SecurityLock\"\n"},
        {IDS_FILE_CHANGED_RELOAD, "File \"%s\" was changed since last read, reloaded automatically."},
        {IDS_MSG_ERASECHIP_SENT, "Command \"EraseChip\" has been sent!\nWill read the chip again!"},
        {IDS_PLS_SELECT_OPERATION1,
         "Please click \"Program Options\" to select at least one from \"Erase\" and \"Program\"."},
        {IDS_OFFLINE_MODE_TIPS,
         "Offline programming for mass production mostly. Suggest enabling \"Erase Whole Chip\" option."},
    };
    for (const auto& [id, text] : cases) EXPECT_EQ(LoadResString(id, "").str(), text) << id;
}

}  // namespace
