#include "common/mfile.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <limits>

MFileContent::MFileContent(std::string n, ByteVector d) : name(std::move(n)), data(std::move(d)) {}
MFileContent::~MFileContent() = default;

namespace {
constexpr std::uint8_t kMagic[4] = {'K', 'M', 'F', 'L'};
constexpr std::uint64_t kRecordSize = 12;
constexpr std::uint64_t kHeaderSize = 8;

const char kNotContainer[] = "not a project container";
const char kDamaged[] = "damaged project container";

std::uint32_t GetLe32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

void PutLe32(ByteVector& out, std::uint32_t value) {
  out.push_back(static_cast<std::uint8_t>(value));
  out.push_back(static_cast<std::uint8_t>(value >> 8));
  out.push_back(static_cast<std::uint8_t>(value >> 16));
  out.push_back(static_cast<std::uint8_t>(value >> 24));
}

// Reads exactly n bytes at offset; false on a short read or an error.
bool ReadAt(int fd, void* buf, std::size_t n, off_t offset) {
  auto* p = static_cast<std::uint8_t*>(buf);
  while (n > 0) {
    const ssize_t got = ::pread(fd, p, n, offset);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    p += got;
    n -= static_cast<std::size_t>(got);
    offset += got;
  }
  return true;
}

void SetErr(CString* err, const char* text) {
  if (err) *err = text;
}
}  // namespace

MFile::~MFile() = default;

bool MFile::Load(const char* path, CString* err) {
  Clear();
  if (!path || !*path) {
    SetErr(err, std::strerror(ENOENT));
    return false;
  }
  // Non-blocking, so that a FIFO given as a project cannot stall the open.
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    SetErr(err, std::strerror(errno));
    return false;
  }
  struct FdCloser {
    int fd;
    ~FdCloser() { ::close(fd); }
  } closer{fd};

  struct stat st;
  if (::fstat(fd, &st) != 0) {
    SetErr(err, std::strerror(errno));
    return false;
  }
  if (S_ISDIR(st.st_mode)) {
    SetErr(err, std::strerror(EISDIR));
    return false;
  }
  if (!S_ISREG(st.st_mode)) {
    SetErr(err, kNotContainer);
    return false;
  }
  // Every count, offset and length below is checked against the file's real
  // size before anything is allocated from it.
  const std::uint64_t size = static_cast<std::uint64_t>(st.st_size);
  if (size > static_cast<std::uint64_t>(std::numeric_limits<int>::max())) {
    SetErr(err, std::strerror(EFBIG));
    return false;
  }
  std::uint8_t header[kHeaderSize];
  if (size < sizeof kMagic || !ReadAt(fd, header, sizeof kMagic, 0) ||
      std::memcmp(header, kMagic, sizeof kMagic) != 0) {
    SetErr(err, kNotContainer);
    return false;
  }
  if (size < kHeaderSize || !ReadAt(fd, header, kHeaderSize, 0)) {
    SetErr(err, kDamaged);
    return false;
  }
  const std::uint64_t count = GetLe32(header + 4);
  if (kHeaderSize + kRecordSize * count > size) {
    SetErr(err, kDamaged);
    return false;
  }
  ByteVector image(static_cast<std::size_t>(size));
  if (size > 0 && !ReadAt(fd, image.data(), image.size(), 0)) {
    SetErr(err, kDamaged);
    return false;
  }

  std::map<std::string, MFileContent> entries;
  std::uint64_t totalData = 0;
  for (std::uint64_t i = 0; i < count; ++i) {
    const std::uint8_t* record = image.data() + kHeaderSize + kRecordSize * i;
    const std::uint64_t offset = GetLe32(record);
    const std::uint64_t nameLength = GetLe32(record + 4);
    const std::uint64_t dataLength = GetLe32(record + 8);
    if (nameLength > kMFileMaxName || offset + nameLength + dataLength > size) {
      SetErr(err, kDamaged);
      return false;
    }
    // NUL bytes that only pad the name end it; a NUL inside a name, or two
    // records of one name, would make entries unreachable and lose them at
    // the next save: such a container is damaged, not to be shortened.
    const char* nameBytes = reinterpret_cast<const char*>(image.data() + offset);
    std::size_t nameEnd = static_cast<std::size_t>(nameLength);
    while (nameEnd > 0 && nameBytes[nameEnd - 1] == '\0') --nameEnd;
    std::string name(nameBytes, nameEnd);
    if (name.find('\0') != std::string::npos || entries.count(name)) {
      SetErr(err, kDamaged);
      return false;
    }
    // Bodies of a sound container do not overlap, so their data add up to
    // less than the file; records that reuse one body many times do not.
    totalData += dataLength;
    if (totalData > size) {
      SetErr(err, kDamaged);
      return false;
    }
    const std::uint8_t* data = image.data() + offset + nameLength;
    entries.emplace(name, MFileContent(name, ByteVector(data, data + dataLength)));
  }
  m_entries = std::move(entries);
  m_path.AssignFile(CString(path));
  return true;
}

bool MFile::Save(const char* path, CString* err, unsigned createPerms) {
  if (!path || !*path) {
    SetErr(err, std::strerror(ENOENT));
    return false;
  }
  std::uint64_t total = kHeaderSize + kRecordSize * m_entries.size();
  for (const auto& [name, content] : m_entries) {
    if (name.size() > kMFileMaxName) {
      SetErr(err, std::strerror(ENAMETOOLONG));
      return false;
    }
    total += name.size() + content.data.size();
  }
  if (total > static_cast<std::uint64_t>(std::numeric_limits<int>::max())) {
    SetErr(err, std::strerror(EFBIG));
    return false;
  }
  ByteVector image;
  image.reserve(static_cast<std::size_t>(total));
  image.insert(image.end(), kMagic, kMagic + sizeof kMagic);
  PutLe32(image, static_cast<std::uint32_t>(m_entries.size()));
  std::uint64_t offset = kHeaderSize + kRecordSize * m_entries.size();
  for (const auto& [name, content] : m_entries) {
    PutLe32(image, static_cast<std::uint32_t>(offset));
    PutLe32(image, static_cast<std::uint32_t>(name.size()));
    PutLe32(image, static_cast<std::uint32_t>(content.data.size()));
    offset += name.size() + content.data.size();
  }
  for (const auto& [name, content] : m_entries) {
    image.insert(image.end(), name.begin(), name.end());
    image.insert(image.end(), content.data.begin(), content.data.end());
  }

  // Through a temporary file and a rename: a failed save keeps the old file.
  SFileIO out;
  // Bits for the owner alone mark a container that holds keys or
  // passwords: it becomes private even where it replaces a wider file.
  if ((createPerms & 077u) == 0)
    out.SetPermissions(createPerms);
  else
    out.SetCreatePermissions(createPerms);
  if (!out.OpenPath(MFilePath(path, std::string()), FileIO::kModeWrite, err)) return false;
  const int length = static_cast<int>(image.size());
  if (out.Write(image.data(), length) != length) {
    const int error = errno ? errno : EIO;
    out.Close();  // the short write makes the close discard the temporary file
    SetErr(err, std::strerror(error));
    return false;
  }
  if (!out.CloseChecked(err)) return false;
  m_path.AssignFile(CString(path));
  return true;
}

MFileContent* MFile::Find(const char* name) {
  if (!IsOpen() || !name) return nullptr;
  auto it = m_entries.find(name);
  return it == m_entries.end() ? nullptr : &it->second;
}

MFileContent* MFile::Insert(const char* name) {
  if (!name || std::strlen(name) > kMFileMaxName) return nullptr;
  auto [it, inserted] = m_entries.emplace(name, MFileContent(name));
  return inserted ? &it->second : nullptr;
}

bool MFile::Remove(const char* name) { return name && m_entries.erase(name) > 0; }

void MFile::Clear() {
  m_entries.clear();
  m_path.Clear();
}

bool IsMultiFile(const char* path) {
  if (!path || !*path) return false;
  // Only a regular file is opened to be looked at: opening a FIFO here would
  // let its writer start, and closing it again would end the writer with
  // SIGPIPE before the settings are read from it.
  struct stat st;
  if (::stat(path, &st) != 0 || !S_ISREG(st.st_mode)) return false;
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return false;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return false;
  }
  std::uint8_t magic[4];
  const bool ok = ReadAt(fd, magic, sizeof magic, 0) && std::memcmp(magic, kMagic, sizeof magic) == 0;
  ::close(fd);
  return ok;
}

// ---------------------------------------------------------------------------

MFileIO::~MFileIO() = default;

namespace {
// True when writing a fresh container at path loses nothing: no file there
// yet, or an empty one.
bool MayCreateContainer(const char* path) {
  struct stat st;
  if (::lstat(path, &st) != 0) return errno == ENOENT;
  return S_ISREG(st.st_mode) && st.st_size == 0;
}
}  // namespace

bool MFileIO::OpenPath(const MFilePath& path, int mode, CString* err) {
  Close();
  m_mode = mode;
  const char* file = path.GetPath().c_str();
  if (mode == kModeRead) {
    if (!m_container.Load(file, err)) return false;
    m_entry = m_container.Find(path.GetSubFile().c_str());
    if (!m_entry) {
      m_container.Clear();
      SetErr(err, "no sub-file");
      return false;
    }
    m_data.OpenBuffer(&m_entry->data, kModeRead);
    return true;
  }
  if (mode == kModeWrite) {
    CString loadErr;
    if (!m_container.Load(file, &loadErr)) {
      // Never replace a file that exists but is not a readable container.
      if (path.GetPath().IsEmpty() || !MayCreateContainer(file)) {
        if (err) *err = loadErr;
        return false;
      }
      if (!m_container.Save(file, err, m_createPerms)) {
        m_container.Clear();
        return false;
      }
    }
    m_entry = m_container.Find(path.GetSubFile().c_str());
    if (!m_entry) m_entry = m_container.Insert(path.GetSubFile().c_str());
    if (!m_entry) {
      m_container.Clear();
      SetErr(err, "can not insert sub-file");
      return false;
    }
    m_data.OpenBuffer(&m_entry->data, kModeWrite);  // empties the entry
    return true;
  }
  SetErr(err, std::strerror(EINVAL));
  return false;
}

int MFileIO::Seek(int offset, int origin) { return m_entry ? m_data.Seek(offset, origin) : -1; }
int MFileIO::Tell() { return m_entry ? m_data.Tell() : -1; }
int MFileIO::Read(void* buf, int n) { return m_entry ? m_data.Read(buf, n) : 0; }
int MFileIO::Write(const void* buf, int n) { return m_entry ? m_data.Write(buf, n) : 0; }
char* MFileIO::Gets(char* buf, int n) { return m_entry ? m_data.Gets(buf, n) : nullptr; }
int MFileIO::Size() { return m_entry ? m_data.Size() : 0; }
int MFileIO::Mode() { return m_mode; }

void MFileIO::Close() { CloseChecked(nullptr); }

bool MFileIO::CloseChecked(CString* err) {
  const bool wasWriting = m_entry && m_mode == kModeWrite;
  m_entry = nullptr;
  m_data.Close();
  m_mode = 0;
  bool ok = true;
  if (wasWriting && m_container.IsOpen()) {
    // Store only a real change, so saving identical bytes leaves the file
    // (and its modification time) alone.
    const std::string path = m_container.GetPath().GetPath().str();
    MFile onDisk;
    onDisk.Load(path.c_str(), nullptr);
    if (!(onDisk == m_container)) ok = m_container.Save(path.c_str(), err, m_createPerms);
  }
  m_container.Clear();
  return ok;
}

namespace {
// Opens a designation with the stream kind it needs.
FileIO* OpenDesignation(const MFilePath& where, int mode, SFileIO& plain, MFileIO& sub) {
  FileIO* io = where.HasSubFile() ? static_cast<FileIO*>(&sub) : static_cast<FileIO*>(&plain);
  return io->OpenPath(where, mode, nullptr) ? io : nullptr;
}
}  // namespace

bool MFileIO::SaveTo(const MFilePath& destination) {
  if (!m_entry || m_mode != kModeRead) return false;
  SFileIO plain;
  MFileIO sub;
  FileIO* out = OpenDesignation(destination, kModeWrite, plain, sub);
  if (!out) return false;
  const ByteVector& data = m_entry->data;
  const int length = static_cast<int>(data.size());
  const bool written = length == 0 || out->Write(data.data(), length) == length;
  // A plain file that fell short is discarded by its close, never put in place.
  const bool closed = out->CloseChecked(nullptr);
  return written && closed;
}

bool MFileIO::LoadFrom(const MFilePath& source) {
  if (!m_entry || m_mode != kModeWrite) return false;
  SFileIO plain;
  MFileIO sub;
  FileIO* in = OpenDesignation(source, kModeRead, plain, sub);
  if (!in) return false;
  const int size = in->Size();
  ByteVector& data = m_entry->data;
  data.assign(static_cast<std::size_t>(size > 0 ? size : 0), 0);
  m_data.Seek(0, SEEK_SET);
  const int got = size > 0 ? in->Read(data.data(), size) : 0;
  in->Close();
  if (got != size) {
    // A short read is an error, not a shorter sub-file.
    data.clear();
    return false;
  }
  return true;
}
