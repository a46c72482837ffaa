#include "common/file_io.hpp"

#include "common/mfile_path.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <limits>
#include <system_error>

#include "platform/os/os.hpp"

FileIO::~FileIO() = default;

bool FileIO::OpenBuffer(ByteVector*, int, CString* err) {
  if (err) *err = "not supported";
  return false;
}

bool FileIO::OpenPath(const MFilePath&, int, CString* err) {
  if (err) *err = "not supported";
  return false;
}

int FileIO::Printf(const char* format, va_list args) {
  if (!format) return -1;
  // Short texts are formatted without touching the heap.
  char small[8];
  va_list copy;
  va_copy(copy, args);
  int length = std::vsnprintf(small, sizeof small, format, copy);
  va_end(copy);
  if (length < 0) return -1;
  if (length < static_cast<int>(sizeof small)) {
    Write(small, length);
    return length;
  }
  std::size_t capacity = 16;
  std::vector<char> heap;
  for (;;) {
    heap.resize(capacity);
    va_copy(copy, args);
    length = std::vsnprintf(heap.data(), capacity, format, copy);
    va_end(copy);
    if (length < 0) return -1;
    if (static_cast<std::size_t>(length) < capacity) break;
    capacity *= 2;
  }
  Write(heap.data(), length);
  return length;
}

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

bool BFileIO::OpenBuffer(ByteVector* buffer, int mode, CString*) {
  m_buffer = buffer;
  m_mode = mode;
  m_pos = 0;
  if (m_buffer && mode == kModeWrite) m_buffer->clear();
  return true;
}

namespace {
// Target of a seek within [0, size], or -1.
long long SeekTarget(long long pos, long long size, int offset, int origin) {
  long long target;
  switch (origin) {
    case SEEK_SET:
      target = offset;
      break;
    case SEEK_CUR:
      target = pos + offset;
      break;
    case SEEK_END:
      target = size + offset;
      break;
    default:
      return -1;
  }
  if (target < 0 || target > size) return -1;
  return target;
}

// Bytes up to and including the first newline, at most n - 1, from [data, data + avail).
int LineLength(const std::uint8_t* data, int avail, int n) {
  int count = 0;
  while (count < n - 1 && count < avail) {
    if (data[count++] == '\n') break;
  }
  return count;
}
}  // namespace

int BFileIO::Seek(int offset, int origin) {
  if (!m_buffer) return -1;
  const long long target = SeekTarget(m_pos, static_cast<long long>(m_buffer->size()), offset, origin);
  if (target < 0) return -1;
  m_pos = static_cast<int>(target);
  return 0;
}

int BFileIO::Tell() { return m_buffer ? m_pos : -1; }

int BFileIO::Read(void* buf, int n) {
  if (!m_buffer || m_mode != kModeRead || !buf || n <= 0) return 0;
  const long long size = static_cast<long long>(m_buffer->size());
  if (m_pos >= size) return 0;
  const int count = static_cast<int>(std::min<long long>(n, size - m_pos));
  std::memcpy(buf, m_buffer->data() + m_pos, static_cast<std::size_t>(count));
  m_pos += count;
  return count;
}

int BFileIO::Write(const void* buf, int n) {
  if (!m_buffer || m_mode != kModeWrite || !buf || n <= 0) return 0;
  // Positions are 32-bit: refuse to grow past them rather than wrap.
  if (n > std::numeric_limits<int>::max() - m_pos) return 0;
  const std::size_t end = static_cast<std::size_t>(m_pos) + static_cast<std::size_t>(n);
  if (end > m_buffer->size()) m_buffer->resize(end, 0);
  std::memcpy(m_buffer->data() + m_pos, buf, static_cast<std::size_t>(n));
  m_pos += n;
  return n;
}

char* BFileIO::Gets(char* buf, int n) {
  if (!m_buffer || m_mode != kModeRead || !buf || n <= 0) return nullptr;
  const long long size = static_cast<long long>(m_buffer->size());
  if (m_pos >= size) return nullptr;
  const int count = LineLength(m_buffer->data() + m_pos, static_cast<int>(size - m_pos), n);
  std::memcpy(buf, m_buffer->data() + m_pos, static_cast<std::size_t>(count));
  buf[count] = '\0';
  m_pos += count;
  return buf;
}

void BFileIO::Close() {
  m_buffer = nullptr;
  m_mode = 0;
  m_pos = 0;
}

int BFileIO::Size() { return m_buffer ? static_cast<int>(m_buffer->size()) : 0; }
int BFileIO::Mode() { return m_mode; }

// ---------------------------------------------------------------------------

namespace {
std::string ErrnoText(int error) { return std::strerror(error); }

// The file a write should replace: the target of a symbolic link, so that the
// link itself survives the rename.
std::string ResolveWriteTarget(const std::string& path) {
  std::error_code ec;
  if (std::filesystem::is_symlink(path, ec)) {
    std::filesystem::path resolved = std::filesystem::weakly_canonical(path, ec);
    if (!ec) return resolved.string();
  }
  return path;
}

// Opens a fresh temporary file beside target; -1 with errno set on failure.
int CreateTempBeside(const std::string& target, unsigned perms, std::string& tempOut) {
  static std::atomic<unsigned> counter{0};
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::uint32_t noise = 0;
    quillon::os::OsRandomBytes(&noise, sizeof noise);
    char suffix[64];
    std::snprintf(suffix, sizeof suffix, ".tmp-%ld-%u-%08x", static_cast<long>(::getpid()), counter.fetch_add(1),
                  noise);
    std::string candidate = target + suffix;
    int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, perms);
    if (fd >= 0) {
      tempOut = std::move(candidate);
      return fd;
    }
    if (errno != EEXIST) return -1;
  }
  errno = EEXIST;
  return -1;
}
}  // namespace

SFileIO::~SFileIO() {
  // An unfinished write never replaces the file; a read handle is released.
  if (m_file && m_mode == kModeWrite)
    Discard();
  else if (m_file)
    std::fclose(m_file);
  m_file = nullptr;
}

void SFileIO::Discard() {
  if (m_file) std::fclose(m_file);
  m_file = nullptr;
  if (!m_temp.empty()) ::unlink(m_temp.c_str());
  m_temp.clear();
  m_target.clear();
  m_failed = false;
  m_error = 0;
  m_mode = 0;
}

bool SFileIO::OpenPath(const MFilePath& path, int mode, CString* err) {
  Close();
  m_mode = mode;
  const std::string& name = path.GetPath().str();
  if (mode == kModeRead && m_useData) {
    // fmemopen takes no empty buffer; an empty stream reads as an empty file.
    m_file = m_data.empty() ? std::fopen("/dev/null", "rbe") : ::fmemopen(m_data.data(), m_data.size(), "rb");
    if (!m_file && err) *err = ErrnoText(errno);
    return m_file != nullptr;
  }
  if (mode == kModeRead) {
    std::FILE* file = name.empty() ? nullptr : std::fopen(name.c_str(), "rbe");
    if (!file) {
      if (err) *err = ErrnoText(name.empty() ? ENOENT : errno);
      return false;
    }
    struct stat st;
    if (::fstat(::fileno(file), &st) == 0 && S_ISDIR(st.st_mode)) {
      std::fclose(file);
      if (err) *err = ErrnoText(EISDIR);
      return false;
    }
    m_file = file;
    return true;
  }
  if (mode == kModeWrite) {
    if (name.empty()) {
      if (err) *err = ErrnoText(ENOENT);
      return false;
    }
    std::string target = ResolveWriteTarget(name);
    struct stat st;
    const bool exists = ::stat(target.c_str(), &st) == 0;
    if (exists && S_ISDIR(st.st_mode)) {
      if (err) *err = ErrnoText(EISDIR);
      return false;
    }
    std::string temp;
    int fd = CreateTempBeside(target, m_createPerms & 07777u, temp);
    if (fd < 0) {
      if (err) *err = ErrnoText(errno);
      return false;
    }
    // A replaced file keeps its permission bits (unless the caller set
    // them) and, where allowed, its owner.
    if (exists) {
      if (::fchown(fd, st.st_uid, st.st_gid) != 0) {
        // Not permitted for an ordinary user: the file becomes theirs, as any new file would.
      }
      if (!m_forcePerms) ::fchmod(fd, st.st_mode & 07777);
    }
    // Exactly the bits asked for, whatever the umask left.
    if (m_forcePerms && ::fchmod(fd, m_createPerms & 07777u) != 0) {
      const int error = errno;
      ::close(fd);
      ::unlink(temp.c_str());
      if (err) *err = ErrnoText(error);
      return false;
    }
    std::FILE* file = ::fdopen(fd, "wb");
    if (!file) {
      const int error = errno;
      ::close(fd);
      ::unlink(temp.c_str());
      if (err) *err = ErrnoText(error);
      return false;
    }
    m_file = file;
    m_target = std::move(target);
    m_temp = std::move(temp);
    m_failed = false;
    m_error = 0;
    return true;
  }
  if (err) *err = ErrnoText(EINVAL);
  return false;
}

int SFileIO::Seek(int offset, int origin) {
  if (!m_file) return -1;
  return std::fseek(m_file, offset, origin) == 0 ? 0 : -1;
}

int SFileIO::Tell() {
  if (!m_file) return -1;
  const long pos = std::ftell(m_file);
  if (pos < 0 || pos > std::numeric_limits<int>::max()) return -1;
  return static_cast<int>(pos);
}

int SFileIO::Read(void* buf, int n) {
  if (!m_file || m_mode != kModeRead || !buf || n <= 0) return 0;
  return static_cast<int>(std::fread(buf, 1, static_cast<std::size_t>(n), m_file));
}

int SFileIO::Write(const void* buf, int n) {
  if (!m_file || m_mode != kModeWrite || !buf || n <= 0) return 0;
  const std::size_t written = std::fwrite(buf, 1, static_cast<std::size_t>(n), m_file);
  if (written != static_cast<std::size_t>(n)) {
    m_failed = true;
    if (!m_error) m_error = errno ? errno : EIO;
  }
  return static_cast<int>(written);
}

int SFileIO::Printf(const char* format, va_list args) {
  if (!m_file || m_mode != kModeWrite || !format) return -1;
  const int result = std::vfprintf(m_file, format, args);
  if (result < 0) {
    m_failed = true;
    if (!m_error) m_error = errno ? errno : EIO;
  }
  return result;
}

char* SFileIO::Gets(char* buf, int n) {
  if (!m_file || m_mode != kModeRead || !buf || n <= 0) return nullptr;
  return std::fgets(buf, n, m_file);
}

void SFileIO::Close() { CloseChecked(nullptr); }

bool SFileIO::CloseChecked(CString* err) {
  if (!m_file) {
    m_mode = 0;
    return true;
  }
  if (m_mode != kModeWrite) {
    std::fclose(m_file);
    m_file = nullptr;
    m_mode = 0;
    return true;
  }
  int error = 0;
  if (m_failed || std::ferror(m_file)) error = m_error ? m_error : EIO;
  if (!error && std::fflush(m_file) != 0) error = errno;
  if (!error && ::fsync(::fileno(m_file)) != 0) error = errno;
  std::FILE* file = m_file;
  m_file = nullptr;
  if (std::fclose(file) != 0 && !error) error = errno;
  if (!error && ::rename(m_temp.c_str(), m_target.c_str()) != 0) error = errno;
  if (error) {
    ::unlink(m_temp.c_str());
    if (err) *err = ErrnoText(error);
  }
  m_temp.clear();
  m_target.clear();
  m_failed = false;
  m_error = 0;
  m_mode = 0;
  return error == 0;
}

bool SFileIO::Flush(CString* err) {
  if (!m_file || m_mode != kModeWrite) return true;
  int error = 0;
  if (m_failed || std::ferror(m_file)) error = m_error ? m_error : EIO;
  if (!error && std::fflush(m_file) != 0) error = errno ? errno : EIO;
  if (!error && ::fsync(::fileno(m_file)) != 0) error = errno ? errno : EIO;
  if (error) {
    m_failed = true;
    if (!m_error) m_error = error;
    if (err) *err = ErrnoText(error);
  }
  return error == 0;
}

int SFileIO::Size() {
  if (!m_file) return 0;
  const long pos = std::ftell(m_file);
  if (pos < 0 || std::fseek(m_file, 0, SEEK_END) != 0) return 0;
  const long end = std::ftell(m_file);
  std::fseek(m_file, pos, SEEK_SET);
  if (end < 0 || end > std::numeric_limits<int>::max()) return 0;
  return static_cast<int>(end);
}

int SFileIO::Mode() { return m_mode; }
