#include "common/efile_io.hpp"

EFileIO::~EFileIO() = default;
int EFileIO::Seek(int, int) { return -1; }
int EFileIO::Tell() { return -1; }
int EFileIO::Read(void*, int) { return 0; }
int EFileIO::Write(const void*, int) { return 0; }
char* EFileIO::Gets(char*, int) { return nullptr; }
void EFileIO::Close() {}
int EFileIO::Size() { return 0; }
int EFileIO::Mode() { return 0; }
bool EFileIO::CloseChecked(CString*) { return false; }
int EFileIO::Attach(FileIO*, const std::string&) { return 0; }
