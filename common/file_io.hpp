#pragma once
// Byte streams: one small interface over plain files, project sub-files,
// memory vectors and the scrambling wrapper. Streams report by results and
// counts, never throw, and never close themselves on destruction (except that
// an abandoned plain-file write is discarded, see SFileIO).
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/os/cstring.hpp"

class MFilePath;

using ByteVector = std::vector<std::uint8_t>;

class FileIO {
 public:
  // Mode values: a stream is used in one direction at a time.
  static constexpr int kModeRead = 0;
  static constexpr int kModeWrite = 1;

  virtual ~FileIO();

  // Base: "not supported" into err, false.
  virtual bool OpenBuffer(ByteVector* buffer, int mode, CString* err = nullptr);
  virtual bool OpenPath(const MFilePath& path, int mode, CString* err = nullptr);

  // origin: SEEK_SET (0), SEEK_CUR (1), SEEK_END (2). 0 on success, -1 on failure.
  virtual int Seek(int offset, int origin) = 0;
  // Position, or -1 when nothing is open.
  virtual int Tell() = 0;
  // Bytes moved; 0 when not open in the matching mode.
  virtual int Read(void* buf, int n) = 0;
  virtual int Write(const void* buf, int n) = 0;
  // Formats and writes through Write; returns the text length, -1 on a format error.
  virtual int Printf(const char* format, va_list args);
  // One line (line end kept), at most n-1 bytes, NUL-terminated; null at the end.
  virtual char* Gets(char* buf, int n) = 0;
  virtual void Close() = 0;
  // Length in bytes, 0 when nothing is open.
  virtual int Size() = 0;
  virtual int Mode() = 0;

  // Close, and tell whether everything written reached its destination
  // (every write complete, file flushed, closed and put in place). A stream
  // opened for reading, or one that writes only to memory, gives true.
  virtual bool CloseChecked(CString* err = nullptr);
};

// printf-style output to any stream; returns what the stream's Printf returns.
int FilePrintf(FileIO* io, const char* format, ...) __attribute__((format(printf, 2, 3)));

// Memory stream over a byte vector that the caller owns.
class BFileIO : public FileIO {
 public:
  BFileIO() = default;
  ~BFileIO() override;

  bool OpenBuffer(ByteVector* buffer, int mode, CString* err = nullptr) override;
  int Seek(int offset, int origin) override;
  int Tell() override;
  int Read(void* buf, int n) override;
  int Write(const void* buf, int n) override;
  char* Gets(char* buf, int n) override;
  void Close() override;
  int Size() override;
  int Mode() override;

 private:
  int m_mode = 0;
  ByteVector* m_buffer = nullptr;
  int m_pos = 0;
};

// Plain-file stream. Reading opens the file itself. Writing goes to a
// temporary file beside it that replaces the file only when CloseChecked/Close
// finds every write complete, so a failed or abandoned save never leaves a
// half-written file behind; an existing file keeps its permission bits.
class SFileIO : public FileIO {
 public:
  SFileIO() = default;
  ~SFileIO() override;  // discards an unfinished write; never replaces the file
  SFileIO(const SFileIO&) = delete;
  SFileIO& operator=(const SFileIO&) = delete;

  bool OpenPath(const MFilePath& path, int mode, CString* err = nullptr) override;
  int Seek(int offset, int origin) override;
  int Tell() override;
  int Read(void* buf, int n) override;
  int Write(const void* buf, int n) override;
  int Printf(const char* format, va_list args) override;
  char* Gets(char* buf, int n) override;
  void Close() override;
  int Size() override;
  int Mode() override;
  bool CloseChecked(CString* err = nullptr) override;
  // Pushes what was written to the disk without putting the file in place, so
  // that several files can be made ready before any of them replaces its own;
  // false (the file then never replaces its own) when a byte did not get there.
  bool Flush(CString* err = nullptr);

  // Permission bits for a file this stream creates (default 0666, reduced by
  // the umask). Files holding keys or passwords ask for 0600 before OpenPath.
  void SetCreatePermissions(unsigned perms) { m_createPerms = perms; }
  // The file gets exactly these bits, new or replaced: a file about to hold a
  // secret must not keep the wider bits of the file it replaces.
  void SetPermissions(unsigned perms) {
    m_createPerms = perms;
    m_forcePerms = true;
  }
  // Reads come from data instead of the file OpenPath names: the content of
  // a pipe, read whole beforehand because it cannot be read twice.
  void UseData(std::string data) {
    m_data = std::move(data);
    m_useData = true;
  }

 private:
  void Discard();

  int m_mode = 0;
  std::FILE* m_file = nullptr;
  std::string m_target;   // the file a write replaces on close
  std::string m_temp;     // the temporary file being written
  bool m_failed = false;  // a write or output call fell short
  int m_error = 0;        // its error number
  unsigned m_createPerms = 0666;
  bool m_forcePerms = false;  // m_createPerms also replace an existing file's bits
  std::string m_data;         // what reads return when m_useData
  bool m_useData = false;
};
