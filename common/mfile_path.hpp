#pragma once
// MFilePath designates a file: a path plus a sub-file name. An empty sub-file
// name designates the plain file at the path, a non-empty one the entry of
// that name inside the project container stored at the path.
//
// Beside it, the path helpers. They work on text only: both '\\' and '/'
// count as separators, nothing resolves "." or "..", changes case, or touches
// the file system (FileExists and the current-folder helpers aside). Where a
// helper has to produce a separator it produces '/', the native one.
#include <filesystem>
#include <string>

#include "platform/os/cstring.hpp"

class MFilePath {
 public:
  MFilePath() = default;
  MFilePath(const CString& path, const std::string& subFile);
  MFilePath(const char* path, const std::string& subFile);  // null: empty path
  MFilePath(const std::string& path, const std::string& subFile);
  MFilePath(const std::filesystem::path& path, const std::string& subFile);
  MFilePath(const MFilePath& other) = default;
  MFilePath& operator=(const MFilePath& other) = default;
  virtual ~MFilePath();

  void Assign(const MFilePath& other);
  void Assign(const CString& path, const std::string& subFile);
  // A plain-file designation of path.
  void AssignFile(const CString& path);
  void Clear();
  bool HasSubFile() const { return !m_subFile.empty(); }
  void Swap(MFilePath& other);

  const CString& GetPath() const { return m_path; }
  const std::string& GetSubFile() const { return m_subFile; }

  // Byte-exact on both members: no case folding, no separator normalisation.
  friend bool operator==(const MFilePath& a, const MFilePath& b) {
    return a.m_path == b.m_path && a.m_subFile == b.m_subFile;
  }

 private:
  CString m_path;
  std::string m_subFile;
};

inline constexpr char kPathSeparator = '/';

bool IsPathSeparator(char ch);
// True when path names an existing entry that is not a directory.
bool FileExists(const CString& path);
bool EndsWithSeparator(const CString& path);
// Removes every trailing separator.
CString StripTrailingSeparators(const CString& path);
// Everything up to and including the last separator (after stripping trailing
// ones); empty when there is none.
CString GetFileDirectory(const CString& path);
// Everything after the last separator (after stripping trailing ones).
CString GetFileNamePart(const CString& path);
// Empty and plain names are relative; a leading separator, or a ':' before the
// first separator (drive letters, scheme-like texts) makes a path absolute.
bool IsRelativePath(const CString& path);
// A relative path resolved against base (a file, or a folder ending in a
// separator); an absolute path comes back unchanged.
CString MakeAbsolutePath(const CString& base, const CString& path, bool baseIsFile);
// target relative to base's folder when it lies below it, else target as given.
CString MakeRelativePath(const CString& base, const CString& target);
CString AbsoluteFromCurrentDirectory(const CString& path);
CString RelativeToCurrentDirectory(const CString& path);
