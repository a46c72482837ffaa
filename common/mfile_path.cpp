#include "common/mfile_path.hpp"

#include <sys/stat.h>

#include <system_error>
#include <utility>

MFilePath::MFilePath(const CString& path, const std::string& subFile) : m_path(path), m_subFile(subFile) {}
MFilePath::MFilePath(const char* path, const std::string& subFile) : m_path(path), m_subFile(subFile) {}
MFilePath::MFilePath(const std::string& path, const std::string& subFile) : m_path(path), m_subFile(subFile) {}
MFilePath::MFilePath(const std::filesystem::path& path, const std::string& subFile)
    : m_path(path.string()), m_subFile(subFile) {}
MFilePath::~MFilePath() = default;

void MFilePath::Assign(const MFilePath& other) {
  MFilePath copy(other);
  Swap(copy);
}
void MFilePath::Assign(const CString& path, const std::string& subFile) {
  MFilePath copy(path, subFile);
  Swap(copy);
}
void MFilePath::AssignFile(const CString& path) { Assign(path, std::string()); }
void MFilePath::Clear() {
  m_path.Empty();
  m_subFile.clear();
}
void MFilePath::Swap(MFilePath& other) {
  std::swap(m_path.str(), other.m_path.str());
  std::swap(m_subFile, other.m_subFile);
}

bool IsPathSeparator(char ch) { return ch == '\\' || ch == '/'; }

bool FileExists(const CString& path) {
  if (path.IsEmpty()) return false;
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return false;
  return !S_ISDIR(st.st_mode);
}

bool EndsWithSeparator(const CString& path) { return !path.IsEmpty() && IsPathSeparator(path.str().back()); }

CString StripTrailingSeparators(const CString& path) {
  std::string text = path.str();
  while (!text.empty() && IsPathSeparator(text.back())) text.pop_back();
  return CString(std::move(text));
}

namespace {
// Index of the last separator, or npos.
std::size_t LastSeparator(const std::string& text) { return text.find_last_of("\\/"); }
}  // namespace

CString GetFileDirectory(const CString& path) {
  const std::string text = StripTrailingSeparators(path).str();
  const std::size_t sep = LastSeparator(text);
  if (sep == std::string::npos) return {};
  return CString(text.substr(0, sep + 1));
}

CString GetFileNamePart(const CString& path) {
  const std::string text = StripTrailingSeparators(path).str();
  const std::size_t sep = LastSeparator(text);
  if (sep == std::string::npos) return CString(text);
  return CString(text.substr(sep + 1));
}

bool IsRelativePath(const CString& path) {
  const std::string& text = path.str();
  if (text.empty()) return true;
  if (IsPathSeparator(text.front())) return false;
  const std::size_t sep = text.find_first_of("\\/");
  const std::size_t colon = text.find(':');
  // A ':' before any separator marks a drive or a scheme-like text.
  if (colon != std::string::npos && (sep == std::string::npos || colon < sep)) return false;
  return true;
}

namespace {
std::string WithNativeSeparators(std::string text) {
  for (char& ch : text)
    if (IsPathSeparator(ch)) ch = kPathSeparator;
  return text;
}
}  // namespace

CString MakeAbsolutePath(const CString& base, const CString& path, bool baseIsFile) {
  if (!IsRelativePath(path)) return path;
  // The stored part gets native separators, as MakeRelativePath gives them,
  // so a path reads the same before and after it is stored again.
  const std::string relative = WithNativeSeparators(path.str());
  if (EndsWithSeparator(base)) return CString(base.str() + relative);
  if (baseIsFile) return CString(GetFileDirectory(base).str() + relative);
  // A folder given without its trailing separator.
  if (base.IsEmpty()) return CString(relative);
  return CString(base.str() + kPathSeparator + relative);
}

CString MakeRelativePath(const CString& base, const CString& target) {
  const std::string folder = WithNativeSeparators(EndsWithSeparator(base) ? base.str() : GetFileDirectory(base).str());
  const std::string normalised = WithNativeSeparators(target.str());
  if (normalised.size() >= folder.size() && normalised.compare(0, folder.size(), folder) == 0)
    return CString(normalised.substr(folder.size()));
  return target;
}

namespace {
std::string CurrentDirectoryText() {
  std::error_code ec;
  std::filesystem::path cwd = std::filesystem::current_path(ec);
  if (ec) return {};
  return StripTrailingSeparators(CString(cwd.string())).str();
}
}  // namespace

CString AbsoluteFromCurrentDirectory(const CString& path) {
  if (!IsRelativePath(path)) return path;
  return CString(CurrentDirectoryText() + kPathSeparator + path.str());
}

CString RelativeToCurrentDirectory(const CString& path) {
  if (IsRelativePath(path)) return path;
  return MakeRelativePath(CString(CurrentDirectoryText() + kPathSeparator), path);
}
