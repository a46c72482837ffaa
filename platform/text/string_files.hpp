#pragma once
// The text format of the string tables and language packs (resources/strings,
// resources/lang). The window layer's dialog and menu templates are written in
// the same line format and read with the same tokenizer.
#include <map>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quillon::text {

struct StringEntry {
  std::string name;  // symbolic IDS_ name
  std::string text;
};
using StringTableData = std::map<unsigned, StringEntry>;

// A language pack: the strings, and the texts of dialog controls (control 0 is
// the caption), menu commands and popup titles (by position path "1" or "1.2")
// that replace the built-in ones while the pack is current.
struct LanguagePack {
  StringTableData strings;
  std::map<std::pair<int, int>, std::string> dialogTexts;
  std::map<std::pair<int, unsigned>, std::string> menuTexts;
  std::map<std::pair<int, std::string>, std::string> popupTexts;
};

class ResourceError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Parsers of the text formats; they throw ResourceError naming the source and line.
StringTableData ParseStringTable(std::string_view text, const std::string& source);
LanguagePack ParseLanguagePack(std::string_view text, const std::string& source);

// The built-in (English) string table, compiled in from resources/strings
// (parsed on first use; a malformed built-in file throws).
const StringTableData& BuiltInStrings();

// The line format shared by every resource file: words and "quoted texts" with
// C escapes, '#' starts a comment.
struct Token {
  std::string text;
  bool quoted = false;
};
[[noreturn]] void FailAt(const std::string& source, int line, const std::string& what);
std::vector<Token> Tokenize(std::string_view line, const std::string& source, int lineNo);
long ParseNumber(const Token& t, const std::string& source, int lineNo);

template <typename Fn>
void ForEachLine(std::string_view text, Fn&& fn) {
  int lineNo = 0;
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    ++lineNo;
    fn(text.substr(start, end - start), lineNo);
    start = end + 1;
  }
}

// A resource file compiled into the program (generated at configure time).
struct EmbeddedFile {
  const char* name;
  const unsigned char* data;
  std::size_t size;
};

}  // namespace quillon::text
