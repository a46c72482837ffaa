#pragma once
// printf-style formatting that checks each conversion against the argument it
// is given. Format strings come from string tables and language packs, so a
// translated text may ask for other or more arguments than the caller passes:
// a mismatch prints the argument in its own kind, a missing argument prints
// nothing, %n is never honoured, and nothing reads past the arguments given.
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "platform/os/cstring.hpp"

namespace quillon::text {

struct FormatArg {
  enum class Kind { Signed, Unsigned, Double, Text, Pointer } kind = Kind::Signed;
  long long i = 0;
  unsigned long long u = 0;
  double d = 0;
  std::string text;
  const void* p = nullptr;
  int bytes = 8;  // width of the integer given

  template <typename T>
  static FormatArg From(const T& v) {
    FormatArg a;
    a.kind = Kind::Signed;
    if constexpr (std::is_same_v<T, bool>) {
      a.kind = Kind::Signed;
      a.i = v ? 1 : 0;
    } else if constexpr (std::is_enum_v<T>) {
      a.kind = Kind::Signed;
      a.i = static_cast<long long>(v);
    } else if constexpr (std::is_integral_v<T> && std::is_signed_v<T>) {
      a.kind = Kind::Signed;
      a.i = v;
      a.bytes = static_cast<int>(sizeof(T));
    } else if constexpr (std::is_integral_v<T>) {
      a.kind = Kind::Unsigned;
      a.u = v;
    } else if constexpr (std::is_floating_point_v<T>) {
      a.kind = Kind::Double;
      a.d = v;
    } else if constexpr (std::is_same_v<T, CString>) {
      a.kind = Kind::Text;
      a.text = v.str();
    } else if constexpr (std::is_convertible_v<const T&, std::string_view>) {
      a.kind = Kind::Text;
      a.text = std::string(std::string_view(v));
    } else if constexpr (std::is_pointer_v<T>) {
      a.kind = Kind::Pointer;
      a.p = v;
    } else {
      static_assert(sizeof(T) == 0, "unsupported format argument");
    }
    return a;
  }
};

std::string SafeFormatV(std::string_view format, const std::vector<FormatArg>& args);

template <typename... Args>
std::string SafeFormat(std::string_view format, const Args&... args) {
  return SafeFormatV(format, std::vector<FormatArg>{FormatArg::From(args)...});
}

// text::Load(id, fallback) followed by SafeFormat with the arguments.
std::string FormatResString(unsigned id, const char* fallback, const std::vector<FormatArg>& args);
template <typename... Args>
std::string FormatText(unsigned id, const char* fallback, const Args&... args) {
  return FormatResString(id, fallback, std::vector<FormatArg>{FormatArg::From(args)...});
}

}  // namespace quillon::text
