#include "platform/text/string_files.hpp"

#include <cstdlib>
#include <mutex>

#include "platform/text/embedded_strings.hpp"

namespace quillon::text {

[[noreturn]] void FailAt(const std::string& source, int line, const std::string& what) {
  throw ResourceError(source + ":" + std::to_string(line) + ": " + what);
}

std::vector<Token> Tokenize(std::string_view line, const std::string& source, int lineNo) {
  std::vector<Token> out;
  size_t i = 0;
  while (i < line.size()) {
    const char c = line[i];
    if (c == ' ' || c == '\t' || c == '\r') {
      ++i;
      continue;
    }
    if (c == '#') break;
    if (c == '"') {
      Token t;
      t.quoted = true;
      ++i;
      bool closed = false;
      while (i < line.size()) {
        char d = line[i++];
        if (d == '"') {
          closed = true;
          break;
        }
        if (d == '\\') {
          if (i >= line.size()) FailAt(source, lineNo, "dangling escape");
          const char e = line[i++];
          switch (e) {
            case 'n':
              d = '\n';
              break;
            case 'r':
              d = '\r';
              break;
            case 't':
              d = '\t';
              break;
            case '\\':
              d = '\\';
              break;
            case '"':
              d = '"';
              break;
            default:
              FailAt(source, lineNo, std::string("unknown escape \\") + e);
          }
        }
        t.text.push_back(d);
      }
      if (!closed) FailAt(source, lineNo, "unterminated string");
      out.push_back(std::move(t));
      continue;
    }
    Token t;
    while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r' && line[i] != '"') {
      t.text.push_back(line[i++]);
    }
    out.push_back(std::move(t));
  }
  return out;
}

long ParseNumber(const Token& t, const std::string& source, int lineNo) {
  if (t.quoted || t.text.empty()) FailAt(source, lineNo, "number expected, got '" + t.text + "'");
  char* end = nullptr;
  const long v = std::strtol(t.text.c_str(), &end, 0);
  if (*end != '\0') FailAt(source, lineNo, "bad number '" + t.text + "'");
  return v;
}

namespace {
void AddStringLine(StringTableData& out, const std::vector<Token>& tokens, const std::string& source, int lineNo) {
  if (tokens.size() != 3 || tokens[1].quoted || !tokens[2].quoted) FailAt(source, lineNo, "id NAME \"text\" expected");
  const long id = ParseNumber(tokens[0], source, lineNo);
  if (id <= 0 || id > 0xFFFF) FailAt(source, lineNo, "string id out of range");
  if (out.count(static_cast<unsigned>(id))) FailAt(source, lineNo, "duplicate string id " + tokens[0].text);
  out[static_cast<unsigned>(id)] = StringEntry{tokens[1].text, tokens[2].text};
}
}  // namespace

StringTableData ParseStringTable(std::string_view text, const std::string& source) {
  StringTableData out;
  ForEachLine(text, [&](std::string_view line, int lineNo) {
    const auto tokens = Tokenize(line, source, lineNo);
    if (!tokens.empty()) AddStringLine(out, tokens, source, lineNo);
  });
  return out;
}

LanguagePack ParseLanguagePack(std::string_view text, const std::string& source) {
  LanguagePack pack;
  ForEachLine(text, [&](std::string_view line, int lineNo) {
    const auto tokens = Tokenize(line, source, lineNo);
    if (tokens.empty()) return;
    const std::string& head = tokens[0].text;
    if (head == "DIALOGTEXT" || head == "MENUTEXT" || head == "POPUPTEXT") {
      if (tokens.size() != 4 || !tokens[3].quoted) FailAt(source, lineNo, head + " id item \"text\" expected");
      const int owner = static_cast<int>(ParseNumber(tokens[1], source, lineNo));
      if (head == "DIALOGTEXT")
        pack.dialogTexts[{owner, static_cast<int>(ParseNumber(tokens[2], source, lineNo))}] = tokens[3].text;
      else if (head == "MENUTEXT")
        pack.menuTexts[{owner, static_cast<unsigned>(ParseNumber(tokens[2], source, lineNo))}] = tokens[3].text;
      else
        pack.popupTexts[{owner, tokens[2].text}] = tokens[3].text;
      return;
    }
    AddStringLine(pack.strings, tokens, source, lineNo);
  });
  return pack;
}

const StringTableData& BuiltInStrings() {
  static const StringTableData strings = [] {
    StringTableData all;
    for (size_t i = 0; i < detail::kEmbeddedStringCount; ++i) {
      const EmbeddedFile& f = detail::kEmbeddedStrings[i];
      const std::string_view content(reinterpret_cast<const char*>(f.data), f.size);
      for (auto& [id, e] : ParseStringTable(content, f.name)) all[id] = std::move(e);
    }
    return all;
  }();
  return strings;
}

}  // namespace quillon::text
