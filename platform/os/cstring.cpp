#include "platform/os/cstring.hpp"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdio>
#include <strings.h>

namespace {
std::atomic<CString::StringResolver> g_resolver{nullptr};
}

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(text[i])) != std::tolower(static_cast<unsigned char>(prefix[i])))
      return false;
  return true;
}

std::string StringPrintfV(const char* format, va_list args) {
  char small[256];
  va_list copy;
  va_copy(copy, args);
  const int n = std::vsnprintf(small, sizeof small, format, copy);
  va_end(copy);
  if (n < 0) return {};
  if (static_cast<size_t>(n) < sizeof small) return std::string(small, static_cast<size_t>(n));
  std::string out(static_cast<size_t>(n) + 1, '\0');
  std::vsnprintf(out.data(), out.size(), format, args);
  out.resize(static_cast<size_t>(n));
  return out;
}

std::string StringPrintf(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string out = StringPrintfV(format, args);
  va_end(args);
  return out;
}

int CString::FormatV(const char* format, va_list args) {
  m_text = StringPrintfV(format, args);
  return GetLength();
}

int CString::Format(const char* format, ...) {
  va_list args;
  va_start(args, format);
  FormatV(format, args);
  va_end(args);
  return GetLength();
}

void CString::AppendFormat(const char* format, ...) {
  va_list args;
  va_start(args, format);
  m_text += StringPrintfV(format, args);
  va_end(args);
}

void CString::SetStringResolver(StringResolver resolver) { g_resolver.store(resolver); }

bool CString::LoadString(unsigned id) {
  StringResolver resolver = g_resolver.load();
  std::string text;
  if (!resolver || !resolver(id, text)) return false;
  m_text = std::move(text);
  return true;
}

CString CString::Left(int count) const {
  count = std::clamp(count, 0, GetLength());
  return CString(m_text.substr(0, static_cast<size_t>(count)));
}

CString CString::Mid(int first, int count) const {
  first = std::clamp(first, 0, GetLength());
  const int rest = GetLength() - first;
  if (count < 0 || count > rest) count = rest;
  return CString(m_text.substr(static_cast<size_t>(first), static_cast<size_t>(count)));
}

CString CString::Right(int count) const {
  count = std::clamp(count, 0, GetLength());
  return CString(m_text.substr(m_text.size() - static_cast<size_t>(count)));
}

int CString::Find(char ch, int start) const {
  if (start < 0 || start > GetLength()) return -1;
  const size_t at = m_text.find(ch, static_cast<size_t>(start));
  return at == std::string::npos ? -1 : static_cast<int>(at);
}

int CString::Find(std::string_view sub, int start) const {
  if (start < 0 || start > GetLength()) return -1;
  const size_t at = m_text.find(sub, static_cast<size_t>(start));
  return at == std::string::npos ? -1 : static_cast<int>(at);
}

int CString::ReverseFind(char ch) const {
  const size_t at = m_text.rfind(ch);
  return at == std::string::npos ? -1 : static_cast<int>(at);
}

CString& CString::MakeUpper() {
  for (char& c : m_text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return *this;
}

CString& CString::MakeLower() {
  for (char& c : m_text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return *this;
}

CString& CString::Trim() {
  const auto is_space = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
  while (!m_text.empty() && is_space(m_text.back())) m_text.pop_back();
  size_t lead = 0;
  while (lead < m_text.size() && is_space(m_text[lead])) ++lead;
  m_text.erase(0, lead);
  return *this;
}

int CString::CompareNoCase(std::string_view other) const {
  const std::string rhs(other);
  const int r = strcasecmp(m_text.c_str(), rhs.c_str());
  return r < 0 ? -1 : (r > 0 ? 1 : 0);
}
