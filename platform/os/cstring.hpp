#pragma once
// CString: the platform string. A thin value wrapper over a UTF-8 std::string
// that keeps the few MFC-shaped operations the rest of the code expects.
#include <cstdarg>
#include <compare>
#include <string>
#include <string_view>

class CString {
 public:
  CString() = default;
  CString(const char* text) : m_text(text ? text : "") {}
  CString(std::string text) : m_text(std::move(text)) {}
  CString(std::string_view text) : m_text(text) {}

  const std::string& str() const { return m_text; }
  std::string& str() { return m_text; }
  const char* c_str() const { return m_text.c_str(); }
  operator const char*() const { return m_text.c_str(); }

  int GetLength() const { return static_cast<int>(m_text.size()); }
  bool IsEmpty() const { return m_text.empty(); }
  void Empty() { m_text.clear(); }
  char GetAt(int index) const { return m_text.at(static_cast<size_t>(index)); }

  // printf-style formatting into this string; returns the new length.
  int Format(const char* format, ...) __attribute__((format(printf, 2, 3)));
  int FormatV(const char* format, va_list args);
  void AppendFormat(const char* format, ...) __attribute__((format(printf, 2, 3)));

  // Looks the id up in the installed string table (see SetStringResolver);
  // false and an unchanged string when there is no such text.
  bool LoadString(unsigned id);

  CString Left(int count) const;
  CString Mid(int first, int count = -1) const;
  CString Right(int count) const;
  int Find(char ch, int start = 0) const;
  int Find(std::string_view sub, int start = 0) const;
  int ReverseFind(char ch) const;
  CString& MakeUpper();
  CString& MakeLower();
  CString& Trim();
  int CompareNoCase(std::string_view other) const;

  CString& operator+=(std::string_view more) {
    m_text.append(more);
    return *this;
  }
  CString& operator+=(char ch) {
    m_text.push_back(ch);
    return *this;
  }
  friend CString operator+(CString a, std::string_view b) {
    a += b;
    return a;
  }
  friend bool operator==(const CString& a, const CString& b) { return a.m_text == b.m_text; }
  friend bool operator==(const CString& a, const char* b) { return a.m_text == (b ? b : ""); }
  friend std::strong_ordering operator<=>(const CString& a, const CString& b) { return a.m_text <=> b.m_text; }

  // The string-table lookup behind LoadString; installed by the UI layer.
  using StringResolver = bool (*)(unsigned id, std::string& out);
  static void SetStringResolver(StringResolver resolver);

 private:
  std::string m_text;
};

// printf-style formatting into a std::string (no truncation).
std::string StringPrintf(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string StringPrintfV(const char* format, va_list args);

// Whether text begins with prefix, ASCII letters compared without case; a text
// shorter than the prefix does not.
bool StartsWithNoCase(std::string_view text, std::string_view prefix);
