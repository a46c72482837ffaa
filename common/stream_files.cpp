#include "common/stream_files.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <limits>
#include <map>
#include <mutex>

#include "common/file_io.hpp"
#include "common/mfile_path.hpp"

namespace quillon {

namespace {

std::atomic<bool> g_inputReadsCancelled{false};
static_assert(std::atomic<bool>::is_always_lock_free, "set from a signal handler");

// How often a wait for a pipe looks whether it should end.
constexpr int kInputPollMs = 100;

std::string InputTooLarge(std::size_t limit) {
  return "the file holds more than " + std::to_string(limit) + " bytes, more than such a file may hold";
}

// The file a name leads to through any symbolic links (it may not exist).
// Empty for a loop of links.
std::string FollowLinks(const std::string& path) {
  namespace fs = std::filesystem;
  fs::path at(path);
  for (int hops = 0; hops < 40; ++hops) {
    std::error_code ec;
    if (!fs::is_symlink(fs::symlink_status(at, ec))) return at.string();
    const fs::path to = fs::read_symlink(at, ec);
    if (ec) return at.string();
    at = to.is_absolute() ? to : at.parent_path() / to;
  }
  return {};
}

std::atomic<int> g_standardOutput{1};

bool AllDigits(const std::string& text) {
  return !text.empty() && text.size() < 10 && text.find_first_not_of("0123456789") == std::string::npos;
}

// The descriptor a name in a folder stands for: /dev/stdin, /dev/stdout,
// /dev/stderr, or N in this process's descriptor folder (/dev/fd and
// /proc/self/fd lead to /proc/<pid>/fd, /proc/thread-self/fd to a task's).
// -1 for any other name.
int DescriptorIn(const std::string& folder, const std::string& name) {
  if (folder == "/dev") {
    if (name == "stdin") return 0;
    if (name == "stdout") return 1;
    if (name == "stderr") return 2;
    return -1;
  }
  if (!AllDigits(name)) return -1;
  const std::string own = "/proc/" + std::to_string(::getpid());
  if (folder == own + "/fd") return std::stoi(name);
  const std::string tasks = own + "/task/";
  if (folder.size() > tasks.size() + 3 && folder.compare(0, tasks.size(), tasks) == 0 &&
      folder.compare(folder.size() - 3, 3, "/fd") == 0 &&
      AllDigits(folder.substr(tasks.size(), folder.size() - 3 - tasks.size())))
    return std::stoi(name);
  return -1;
}

// The descriptor of this process that a name or any link on its way leads
// to, by name rather than by what the descriptor is open on now: the links
// in /proc/self/fd lead to a descriptor's file, which is not where that
// descriptor writes once it was moved, and replacing that file would lose
// what it held (a log that standard error goes to, say). -1 for any other
// name. Descriptor 1 means the standard output the program names.
int DescriptorNamed(const std::string& path) {
  namespace fs = std::filesystem;
  fs::path at(path);
  for (int hops = 0; hops < 40; ++hops) {
    std::error_code ec;
    const fs::path folder = fs::weakly_canonical(fs::absolute(at, ec).parent_path(), ec);
    if (!ec) {
      const int fd = DescriptorIn(folder.string(), at.filename().string());
      if (fd >= 0) return fd == 1 ? g_standardOutput.load() : fd;
    }
    if (!fs::is_symlink(fs::symlink_status(at, ec))) return -1;
    const fs::path to = fs::read_symlink(at, ec);
    if (ec) return -1;
    at = to.is_absolute() ? to : at.parent_path() / to;
  }
  return -1;
}

// Whether fd is open for writing and is one the program was given; false
// with the reason. A descriptor marked to close on exec cannot have come from
// the shell or the parent (it would not have survived the exec): it is one
// the program or a library in it opened for itself (a timer, a socket, the
// adapter's link), which no output may write into. The standard output the
// program moved is its own by name and stays an output.
bool WritableDescriptor(int fd, std::string& error) {
  const int flags = fd < 0 ? -1 : ::fcntl(fd, F_GETFL);
  if (flags < 0) {
    error = std::strerror(EBADF);
    return false;
  }
  const int fdFlags = ::fcntl(fd, F_GETFD);
  if (fd > 2 && fd != g_standardOutput.load() && fdFlags >= 0 && (fdFlags & FD_CLOEXEC)) {
    error = "the descriptor is one the program opened for itself, no output";
    return false;
  }
  if ((flags & O_ACCMODE) == O_RDONLY) {
    error = "the descriptor is not open for writing";
    return false;
  }
  return true;
}

// Writes in pieces a pipe takes at once, each when the descriptor has room:
// a reader that stops reading then holds the program only until it is asked
// to stop, not for good.
bool WriteAllTo(int fd, const std::vector<std::uint8_t>& bytes, std::string& error) {
  constexpr std::size_t kPiece = 4096;
  std::size_t done = 0;
  while (done < bytes.size()) {
    pollfd p{fd, POLLOUT, 0};
    const int ready = ::poll(&p, 1, kInputPollMs);
    if (g_inputReadsCancelled.load()) {
      error = "interrupted while the output was being written";
      return false;
    }
    if (ready < 0 && errno != EINTR) {
      error = std::strerror(errno);
      return false;
    }
    if (ready <= 0) continue;
    const ssize_t put = ::write(fd, bytes.data() + done, std::min(kPiece, bytes.size() - done));
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) {
      error = std::strerror(put < 0 ? errno : EIO);
      return false;
    }
    done += static_cast<std::size_t>(put);
  }
  return true;
}

enum class OutputKind { File, Stream, Refused };

// Where an output goes: a pipe or device is written by the name given (a
// link such as /proc/self/fd/1 may lead to no path at all); a file, new or
// old, is replaced at the end of its links.
std::string OutputTarget(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0 && (S_ISFIFO(st.st_mode) || S_ISCHR(st.st_mode))) return path;
  return FollowLinks(path);
}

OutputKind KindOfOutput(const std::string& target, std::string& error) {
  if (target.empty()) {
    error = std::strerror(ELOOP);
    return OutputKind::Refused;
  }
  struct stat st {};
  if (::stat(target.c_str(), &st) != 0) {
    if (errno == ENOENT) return OutputKind::File;
    error = std::strerror(errno);
    return OutputKind::Refused;
  }
  if (S_ISREG(st.st_mode)) return OutputKind::File;
  if (S_ISFIFO(st.st_mode) || S_ISCHR(st.st_mode)) return OutputKind::Stream;
  error = S_ISDIR(st.st_mode) ? std::strerror(EISDIR) : "not a regular file, pipe or character device";
  return OutputKind::Refused;
}

// The write ends of pipes whose reader a check found: closing one would end
// that reader's input before the bytes come, so the write takes it over.
std::mutex g_heldPipesLock;
std::map<std::string, int> g_heldPipes;

// Opens a pipe for writing without waiting for a reader: -1 with the reason
// when no process reads it.
int OpenPipeForWriting(const std::string& target, std::string& error) {
  const int fd = ::open(target.c_str(), O_WRONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    error = errno == ENXIO ? std::string("no process reads the pipe") : std::string(std::strerror(errno));
    return -1;
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return fd;
}

bool IsFifo(const std::string& target) {
  struct stat st {};
  return ::stat(target.c_str(), &st) == 0 && S_ISFIFO(st.st_mode);
}

}  // namespace

void SetStandardOutput(int fd) { g_standardOutput.store(fd < 0 ? 1 : fd); }

bool CheckOutputFile(const std::string& path, std::string& error) {
  if (const int fd = DescriptorNamed(path); fd >= 0) return WritableDescriptor(fd, error);
  const std::string target = OutputTarget(path);
  switch (KindOfOutput(target, error)) {
    case OutputKind::Refused:
      return false;
    case OutputKind::Stream: {
      if (!IsFifo(target)) return true;
      // A pipe without a reader is refused now, before the work, not after
      // it; one with a reader keeps this write end until the bytes come.
      std::lock_guard<std::mutex> hold(g_heldPipesLock);
      if (g_heldPipes.count(target)) return true;
      const int fd = OpenPipeForWriting(target, error);
      if (fd < 0) return false;
      g_heldPipes[target] = fd;
      return true;
    }
    case OutputKind::File:
      break;
  }
  // The file is written beside itself and renamed over: its folder must take
  // a new file. Tried with a name no one else uses, and removed again.
  const std::string probe = target + ".probe-" + std::to_string(::getpid());
  const int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) {
    error = std::strerror(errno);
    return false;
  }
  ::close(fd);
  ::unlink(probe.c_str());
  return true;
}

bool WriteOutputFile(const std::string& path, const std::vector<std::uint8_t>& bytes, std::string& error) {
  // A descriptor the process holds is written where it points, and stays open.
  if (const int fd = DescriptorNamed(path); fd >= 0)
    return WritableDescriptor(fd, error) && WriteAllTo(fd, bytes, error);
  const std::string target = OutputTarget(path);
  const OutputKind kind = KindOfOutput(target, error);
  if (kind == OutputKind::Refused) return false;
  if (kind == OutputKind::File) {
    SFileIO out;
    CString why;
    const int n = static_cast<int>(bytes.size());
    if (bytes.size() > static_cast<std::size_t>(std::numeric_limits<int>::max())) {
      error = std::strerror(EFBIG);
      return false;
    }
    if (!out.OpenPath(MFilePath(target, std::string()), FileIO::kModeWrite, &why) ||
        (n > 0 && out.Write(bytes.data(), n) != n) || !out.CloseChecked(&why)) {
      error = why.IsEmpty() ? std::string(std::strerror(EIO)) : why.str();
      return false;
    }
    return true;
  }
  // Without a reader, opening a pipe for writing would wait for one forever.
  int fd = -1;
  {
    std::lock_guard<std::mutex> hold(g_heldPipesLock);
    const auto held = g_heldPipes.find(target);
    if (held != g_heldPipes.end()) {
      fd = held->second;
      g_heldPipes.erase(held);
    }
  }
  if (fd < 0) fd = OpenPipeForWriting(target, error);
  if (fd < 0) return false;
  if (!WriteAllTo(fd, bytes, error)) {
    ::close(fd);
    return false;
  }
  if (::close(fd) != 0 && errno != EINTR) {
    error = std::strerror(errno);
    return false;
  }
  return true;
}

void CancelInputReads() { g_inputReadsCancelled.store(true); }
bool InputReadsCancelled() { return g_inputReadsCancelled.load(); }

bool IsStreamFile(const std::string& path) {
  struct stat st {};
  return !path.empty() && ::stat(path.c_str(), &st) == 0 && (S_ISFIFO(st.st_mode) || S_ISCHR(st.st_mode));
}

int OpenInputFile(const std::string& path, bool& stream, std::string& error) {
  stream = false;
  if (path.empty()) {
    error = std::strerror(ENOENT);
    return -1;
  }
  // Not blocking: opening a pipe for reading would otherwise wait for a
  // writer where no signal can end the wait.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    error = std::strerror(errno);
    return -1;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode) ||
      !(S_ISREG(st.st_mode) || S_ISFIFO(st.st_mode) || S_ISCHR(st.st_mode))) {
    error = S_ISDIR(st.st_mode) ? std::strerror(EISDIR) : "not a regular file, pipe or character device";
    ::close(fd);
    return -1;
  }
  stream = !S_ISREG(st.st_mode);
  if (!stream) ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return fd;
}

long ReadInput(int fd, bool stream, void* buffer, std::size_t n, std::string& error) {
  for (;;) {
    if (stream) {
      // A pipe with no writer yet reads as ended: read only once poll says
      // there is data or the writer has gone.
      pollfd p{fd, POLLIN, 0};
      const int ready = ::poll(&p, 1, kInputPollMs);
      if (g_inputReadsCancelled.load()) {
        error = "interrupted while waiting for the file's data";
        return -1;
      }
      if (ready < 0 && errno != EINTR) {
        error = std::strerror(errno);
        return -1;
      }
      if (ready <= 0) continue;
    }
    const ssize_t got = ::read(fd, buffer, n);
    if (got >= 0) return static_cast<long>(got);
    if (errno == EINTR || errno == EAGAIN) continue;
    error = std::strerror(errno);
    return -1;
  }
}

bool ReadBoundedFile(const std::string& path, std::size_t limit, std::string& out, std::string& error) {
  out.clear();
  bool stream = false;
  const int fd = OpenInputFile(path, stream, error);
  if (fd < 0) return false;
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  if (!stream) {
    struct stat st {};
    if (::fstat(fd, &st) == 0 && static_cast<std::uint64_t>(st.st_size) > limit) {
      error = InputTooLarge(limit);
      return false;
    }
    if (st.st_size > 0) out.reserve(static_cast<std::size_t>(st.st_size));
  }
  char buffer[1 << 16];
  for (;;) {
    const long got = ReadInput(fd, stream, buffer, sizeof buffer, error);
    if (got < 0) {
      out.clear();
      return false;
    }
    if (got == 0) return true;
    if (out.size() + static_cast<std::size_t>(got) > limit) {
      // A regular file that grew while being read ends here too.
      error = InputTooLarge(limit);
      out.clear();
      return false;
    }
    out.append(buffer, static_cast<std::size_t>(got));
  }
}

}  // namespace quillon
