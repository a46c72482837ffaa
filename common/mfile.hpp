#pragma once
// The project container: one file holding named sub-files, read and written
// whole. Format (integers unsigned 32-bit little-endian):
//   "KMFL", count, count directory records {body offset, name length, data length},
//   then the bodies (name bytes immediately followed by data bytes), in
//   ascending unsigned byte order of the names.
#include <map>
#include <string>

#include "common/file_io.hpp"
#include "common/mfile_path.hpp"

// Longest entry name the container accepts.
inline constexpr std::size_t kMFileMaxName = 260;

class MFileContent {
 public:
  MFileContent() = default;
  MFileContent(std::string name, ByteVector data = {});
  virtual ~MFileContent();

  friend bool operator==(const MFileContent& a, const MFileContent& b) { return a.name == b.name && a.data == b.data; }

  std::string name;
  ByteVector data;
};

class MFile {
 public:
  MFile() = default;
  virtual ~MFile();

  // Reads a container file; on failure the container is empty with no path.
  bool Load(const char* path, CString* err = nullptr);
  // Writes the container to path through a temporary file and a rename; on
  // failure the container in memory and the old file stay as they were.
  // createPerms are the permission bits of a file the save creates; bits for
  // the owner alone (a container holding keys or passwords) also replace
  // those of an existing file.
  bool Save(const char* path, CString* err = nullptr, unsigned createPerms = 0666);
  // Null while no container path is set.
  MFileContent* Find(const char* name);
  // A new empty entry; null when the name exists or is longer than kMFileMaxName.
  MFileContent* Insert(const char* name);
  bool Remove(const char* name);
  void Clear();
  bool IsOpen() const { return !m_path.GetPath().IsEmpty(); }

  const MFilePath& GetPath() const { return m_path; }
  // std::string compares as unsigned bytes, shorter first on a common prefix.
  const std::map<std::string, MFileContent>& Entries() const { return m_entries; }

  friend bool operator==(const MFile& a, const MFile& b) { return a.m_entries == b.m_entries && a.m_path == b.m_path; }

 private:
  MFilePath m_path;
  std::map<std::string, MFileContent> m_entries;
};

// True when the file at path starts with the container magic.
bool IsMultiFile(const char* path);

// Stream over one sub-file of a container. Opening reads the whole container;
// closing after a write stores it back only when its content changed.
class MFileIO : public FileIO {
 public:
  MFileIO() = default;
  ~MFileIO() override;  // frees the container without writing
  MFileIO(const MFileIO&) = delete;
  MFileIO& operator=(const MFileIO&) = delete;

  bool OpenPath(const MFilePath& path, int mode, CString* err = nullptr) override;
  int Seek(int offset, int origin) override;
  int Tell() override;
  int Read(void* buf, int n) override;
  int Write(const void* buf, int n) override;
  char* Gets(char* buf, int n) override;
  void Close() override;
  int Size() override;
  int Mode() override;
  // As Close, and false when changes could not be stored.
  bool CloseChecked(CString* err = nullptr) override;

  // Permission bits for a container this stream creates (default 0666, reduced
  // by the umask); projects that carry passwords and keys ask for 0600, which
  // an existing container then gets as well.
  void SetCreatePermissions(unsigned perms) { m_createPerms = perms; }

  // Copies the entry open for reading to destination.
  virtual bool SaveTo(const MFilePath& destination);
  // Replaces the entry open for writing with the content of source.
  virtual bool LoadFrom(const MFilePath& source);

 private:
  MFile m_container;
  int m_mode = 0;
  MFileContent* m_entry = nullptr;
  BFileIO m_data;  // the current entry's data, read or written like memory
  unsigned m_createPerms = 0666;
};
