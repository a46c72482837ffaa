#include "common/mfile.hpp"

MFileContent::MFileContent(std::string n, ByteVector d) : name(std::move(n)), data(std::move(d)) {}
MFileContent::~MFileContent() = default;

MFile::~MFile() = default;
bool MFile::Load(const char*, CString* err) {
    Clear();
    if (err) *err = "not supported";
    return false;
}
bool MFile::Save(const char*, CString* err) {
    if (err) *err = "not supported";
    return false;
}
MFileContent* MFile::Find(const char*) { return nullptr; }
MFileContent* MFile::Insert(const char*) { return nullptr; }
bool MFile::Remove(const char*) { return false; }
void MFile::Clear() {
    m_entries.clear();
    m_path.Clear();
}
bool IsMultiFile(const char*) { return false; }

MFileIO::~MFileIO() = default;
bool MFileIO::OpenPath(const MFilePath&, int, CString* err) {
    if (err) *err = "not supported";
    return false;
}
int MFileIO::Seek(int, int) { return -1; }
int MFileIO::Tell() { return -1; }
int MFileIO::Read(void*, int) { return 0; }
int MFileIO::Write(const void*, int) { return 0; }
char* MFileIO::Gets(char*, int) { return nullptr; }
void MFileIO::Close() {}
int MFileIO::Size() { return 0; }
int MFileIO::Mode() { return m_mode; }
bool MFileIO::CloseChecked(CString*) { return false; }
bool MFileIO::SaveTo(const MFilePath&) { return false; }
bool MFileIO::LoadFrom(const MFilePath&) { return false; }
