#include "common/file_io.hpp"

#include "common/mfile_path.hpp"

FileIO::~FileIO() = default;

bool FileIO::OpenBuffer(ByteVector*, int, CString* err) {
    if (err) *err = "not supported";
    return false;
}

bool FileIO::OpenPath(const MFilePath&, int, CString* err) {
    if (err) *err = "not supported";
    return false;
}

int FileIO::Printf(const char*, va_list) { return -1; }

bool FileIO::CloseChecked(CString*) {
    Close();
    return true;
}

int FilePrintf(FileIO* io, const char* format, ...) {
    va_list args;
    va_start(args, format);
    int result = io->Printf(format, args);
    va_end(args);
    return result;
}

BFileIO::~BFileIO() = default;
bool BFileIO::OpenBuffer(ByteVector*, int, CString*) { return false; }
int BFileIO::Seek(int, int) { return -1; }
int BFileIO::Tell() { return -1; }
int BFileIO::Read(void*, int) { return 0; }
int BFileIO::Write(const void*, int) { return 0; }
char* BFileIO::Gets(char*, int) { return nullptr; }
void BFileIO::Close() {}
int BFileIO::Size() { return 0; }
int BFileIO::Mode() { return m_mode; }

SFileIO::~SFileIO() = default;
void SFileIO::Discard() {}
bool SFileIO::OpenPath(const MFilePath&, int, CString*) { return false; }
int SFileIO::Seek(int, int) { return -1; }
int SFileIO::Tell() { return -1; }
int SFileIO::Read(void*, int) { return 0; }
int SFileIO::Write(const void*, int) { return 0; }
int SFileIO::Printf(const char*, va_list) { return -1; }
char* SFileIO::Gets(char*, int) { return nullptr; }
void SFileIO::Close() {}
int SFileIO::Size() { return 0; }
int SFileIO::Mode() { return m_mode; }
bool SFileIO::CloseChecked(CString*) { return false; }
