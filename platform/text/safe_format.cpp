#include "platform/text/safe_format.hpp"

#include <cstdio>

#include "platform/text/string_table.hpp"

namespace quillon::text {
namespace {

template <typename T>
std::string Printf1(const std::string& conversion, T value) {
  char buf[128];
  const int n = std::snprintf(buf, sizeof buf, conversion.c_str(), value);
  if (n < 0) return {};
  if (static_cast<size_t>(n) < sizeof buf) return std::string(buf, static_cast<size_t>(n));
  std::string out(static_cast<size_t>(n) + 1, '\0');
  std::snprintf(out.data(), out.size(), conversion.c_str(), value);
  out.resize(static_cast<size_t>(n));
  return out;
}

std::string AsText(const FormatArg& a) {
  switch (a.kind) {
    case FormatArg::Kind::Signed:
      return std::to_string(a.i);
    case FormatArg::Kind::Unsigned:
      return std::to_string(a.u);
    case FormatArg::Kind::Double:
      return Printf1("%g", a.d);
    case FormatArg::Kind::Text:
      return a.text;
    case FormatArg::Kind::Pointer:
      return Printf1("%p", a.p);
  }
  return {};
}

}  // namespace

std::string SafeFormatV(std::string_view format, const std::vector<FormatArg>& args) {
  std::string out;
  size_t next = 0;
  auto take = [&]() -> const FormatArg* { return next < args.size() ? &args[next++] : nullptr; };
  size_t i = 0;
  while (i < format.size()) {
    const char c = format[i];
    if (c != '%') {
      out.push_back(c);
      ++i;
      continue;
    }
    if (i + 1 < format.size() && format[i + 1] == '%') {
      out.push_back('%');
      i += 2;
      continue;
    }
    // flags, width, precision (a '*' takes an argument), length, conversion
    const size_t start = i;
    std::string conversion = "%";
    size_t j = i + 1;
    while (j < format.size() && std::string_view("-+ #0'").find(format[j]) != std::string_view::npos)
      conversion.push_back(format[j++]);
    auto number = [&](bool allowStar) {
      if (allowStar && j < format.size() && format[j] == '*') {
        const FormatArg* a = take();
        long long v = 0;
        if (a && a->kind == FormatArg::Kind::Signed)
          v = a->i;
        else if (a && a->kind == FormatArg::Kind::Unsigned)
          v = static_cast<long long>(a->u);
        if (v > 4096) v = 4096;
        if (v < -4096) v = -4096;
        conversion += std::to_string(v);
        ++j;
        return;
      }
      size_t digits = 0;
      while (j < format.size() && format[j] >= '0' && format[j] <= '9') {
        if (digits++ < 4) conversion.push_back(format[j]);
        ++j;
      }
    };
    number(true);
    if (j < format.size() && format[j] == '.') {
      conversion.push_back('.');
      ++j;
      number(true);
    }
    for (;;) {  // length modifiers, including the I64/I32 forms of older format strings
      if (j < format.size() && std::string_view("hlLqjzt").find(format[j]) != std::string_view::npos) {
        ++j;
      } else if (j < format.size() && format[j] == 'I') {
        j += (format.substr(j, 3) == "I64" || format.substr(j, 3) == "I32") ? 3 : 1;
      } else {
        break;
      }
    }
    if (j >= format.size()) {  // a lone or truncated '%' is shown as written
      out.append(format.substr(i));
      break;
    }
    const char conv = format[j];
    i = j + 1;
    if (conv == 'n') {
      take();
      continue;
    }
    if (std::string_view("diuoxXcfFeEgGaAsSpC").find(conv) == std::string_view::npos) {
      out.append(format.substr(start, i - start));  // not a conversion: shown as written
      continue;
    }
    const FormatArg* a = take();
    if (!a) continue;
    switch (conv) {
      case 'd':
      case 'i':
        if (a->kind == FormatArg::Kind::Signed)
          out += Printf1(conversion + "lld", a->i);
        else if (a->kind == FormatArg::Kind::Unsigned)
          out += Printf1(conversion + "lld", static_cast<long long>(a->u));
        else
          out += AsText(*a);
        break;
      case 'u':
      case 'o':
      case 'x':
      case 'X':
        if (a->kind == FormatArg::Kind::Unsigned)
          out += Printf1(conversion + "ll" + conv, a->u);
        else if (a->kind == FormatArg::Kind::Signed) {
          unsigned long long v = static_cast<unsigned long long>(a->i);
          if (a->bytes < 8) v &= (1ull << (8 * a->bytes)) - 1;  // as the caller's type would print
          out += Printf1(conversion + "ll" + conv, v);
        } else
          out += AsText(*a);
        break;
      case 'c':
      case 'C':
        if (a->kind == FormatArg::Kind::Signed || a->kind == FormatArg::Kind::Unsigned) {
          const unsigned long long v =
              a->kind == FormatArg::Kind::Signed ? static_cast<unsigned long long>(a->i) : a->u;
          out.push_back(static_cast<char>(v & 0xFF));
        } else
          out += AsText(*a);
        break;
      case 'f':
      case 'F':
      case 'e':
      case 'E':
      case 'g':
      case 'G':
      case 'a':
      case 'A':
        if (a->kind == FormatArg::Kind::Double)
          out += Printf1(conversion + conv, a->d);
        else if (a->kind == FormatArg::Kind::Signed)
          out += Printf1(conversion + conv, static_cast<double>(a->i));
        else if (a->kind == FormatArg::Kind::Unsigned)
          out += Printf1(conversion + conv, static_cast<double>(a->u));
        else
          out += AsText(*a);
        break;
      case 's':
      case 'S':
        out += Printf1(conversion + "s", AsText(*a).c_str());
        break;
      case 'p':
        out += AsText(*a);
        break;
    }
  }
  return out;
}

std::string FormatResString(unsigned id, const char* fallback, const std::vector<FormatArg>& args) {
  return SafeFormatV(Load(id, fallback), args);
}

}  // namespace quillon::text
