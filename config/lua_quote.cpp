#include "config/lua_quote.hpp"

#include <cstdio>

namespace quillon::config {

namespace {
std::string EscapedString(std::string_view text) {
  std::string out = "\"";
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (ch == '"' || ch == '\\') {
      out += '\\';
      out += ch;
    } else if (c < 0x20 || c == 0x7F) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\%03u", c);
      out += buf;
    } else {
      out += ch;
    }
  }
  out += '"';
  return out;
}
}  // namespace

std::string QuoteLuaText(std::string_view text) {
  // Lua turns every line-end sequence inside a long bracket into "\n".
  if (text.find('\r') != std::string_view::npos || text.find('\0') != std::string_view::npos)
    return EscapedString(text);
  std::size_t level = 2;
  for (;;) {
    const std::string close = "]" + std::string(level, '=') + "]";
    // A text ending in "]" followed by "=" signs could also merge with the closer.
    const std::string tail = "]" + std::string(level, '=');
    const bool endsOpen = text.size() >= tail.size() && text.substr(text.size() - tail.size()) == tail;
    if (text.find(close) == std::string_view::npos && !endsOpen) break;
    ++level;
  }
  const std::string eq(level, '=');
  std::string out = "[" + eq + "[";
  // The line feed right after the opening bracket is dropped by Lua.
  if (!text.empty() && text.front() == '\n') out += '\n';
  out.append(text);
  out += "]" + eq + "]";
  return out;
}

}  // namespace quillon::config
