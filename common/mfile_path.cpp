#include "common/mfile_path.hpp"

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
bool FileExists(const CString&) { return false; }
bool EndsWithSeparator(const CString&) { return false; }
CString StripTrailingSeparators(const CString& path) { return path; }
CString GetFileDirectory(const CString&) { return {}; }
CString GetFileNamePart(const CString& path) { return path; }
bool IsRelativePath(const CString&) { return true; }
CString MakeAbsolutePath(const CString&, const CString& path, bool) { return path; }
CString MakeRelativePath(const CString&, const CString& target) { return target; }
CString AbsoluteFromCurrentDirectory(const CString& path) { return path; }
CString RelativeToCurrentDirectory(const CString& path) { return path; }
