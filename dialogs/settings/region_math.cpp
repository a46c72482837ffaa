#include "dialogs/settings/region_math.hpp"

#include <cctype>
#include <cstdio>

namespace quillon::settings {

std::uint32_t ParseHex(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  if (text.size() >= i + 3 && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X') &&
      std::isxdigit(static_cast<unsigned char>(text[i + 2])))
    i += 2;
  std::uint64_t v = 0;
  for (; i < text.size(); ++i) {
    const char c = text[i];
    int d;
    if (c >= '0' && c <= '9')
      d = c - '0';
    else if (c >= 'a' && c <= 'f')
      d = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F')
      d = c - 'A' + 10;
    else
      break;
    v = v * 16 + static_cast<std::uint64_t>(d);
    if (v > 0xFFFFFFFFull) return 0xFFFFFFFFu;
  }
  return static_cast<std::uint32_t>(v);
}

std::string FormatHex(std::uint32_t v) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%X", v);
  return buf;
}

std::string FormatWord(std::uint32_t v) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "0x%08X", v);
  return buf;
}

std::string FormatKilobytes(std::uint64_t bytes) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.2fK", static_cast<double>(bytes) / 1024.0);
  return buf;
}

std::uint64_t ClampDataFlashBase(std::uint64_t base, std::uint64_t limit, std::uint64_t page) {
  if (page == 0) return base;
  if (base < page) return page;
  if (base >= limit) return limit >= page ? limit - page : 0;
  return AlignDown(base, page);
}

namespace {
DataFlashView Show(std::uint64_t base, std::uint64_t limit) {
  DataFlashView v;
  v.base = static_cast<std::uint32_t>(base);
  v.baseText = FormatHex(v.base);
  v.sizeText = FormatKilobytes(base < limit ? limit - base : 0);
  v.wordText = FormatWord(v.base);
  return v;
}
}  // namespace

DataFlashView ApplyDataFlashBase(std::string_view text, std::uint32_t limit, std::uint32_t page) {
  return Show(ClampDataFlashBase(ParseHex(text), limit, page), limit);
}

DataFlashView StepDataFlashBase(std::string_view text, int delta, std::uint32_t limit, std::uint32_t page) {
  std::uint64_t base = ParseHex(text);
  if (delta == 1 && base + page < limit)
    base += page;
  else if (delta == -1 && base > page)
    base -= page;
  return Show(ClampDataFlashBase(base, limit, page), limit);
}

}  // namespace quillon::settings
