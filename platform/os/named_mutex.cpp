#include "platform/os/named_mutex.hpp"

#include <fcntl.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <map>
#include <mutex>
#include <thread>

#include "platform/os/os.hpp"

namespace quillon::os {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// All handles of one name in this process share one open lock file, so that the
// flock (which belongs to the open file) is the process's, and ownership among
// the process's threads is kept here.
struct NamedMutex::Entry {
  int fd = -1;
  pid_t pid = 0;                  // the process that opened fd
  std::atomic<bool> dead{false};  // fd was inherited across fork and closed
  std::mutex m;
  std::condition_variable cv;
  std::thread::id owner;
  unsigned count = 0;
  bool acquiring = false;  // a thread of ours is taking the flock

  ~Entry() {
    if (fd >= 0 && !dead.load()) ::close(fd);
  }
};

namespace {

std::mutex g_tableLock;
std::map<std::string, std::weak_ptr<NamedMutex::Entry>>& Table() {
  static auto* table = new std::map<std::string, std::weak_ptr<NamedMutex::Entry>>;
  return *table;
}

// A child made by fork() must neither share the parent's locks (flock belongs
// to the open file, which the child would share) nor keep them alive after the
// parent ends; it starts with none.
void PrepareFork() { g_tableLock.lock(); }
void ParentAfterFork() { g_tableLock.unlock(); }
void ChildAfterFork() {
  for (auto& [name, weak] : Table()) {
    if (auto entry = weak.lock()) {
      if (!entry->dead.exchange(true) && entry->fd >= 0) ::close(entry->fd);
    }
  }
  Table().clear();
  g_tableLock.unlock();
}

void RegisterForkHandlers() {
  static std::once_flag once;
  std::call_once(once, [] { pthread_atfork(PrepareFork, ParentAfterFork, ChildAfterFork); });
}

bool Usable(const fs::path& folder) { return !folder.empty() && EnsurePrivateFolder(folder); }

}  // namespace

// A runtime folder we may use: absolute, a real folder, ours.
bool OwnRuntimeFolder(const char* path) {
  if (!path || path[0] != '/') return false;
  struct stat st {};
  return ::stat(path, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid();
}

fs::path LockFolder() {
  // A process started without the variable (from a service, su, cron) must
  // still meet the others, so the usual runtime folder is tried next.
  const std::string usual = "/run/user/" + std::to_string(::geteuid());
  for (const char* runtime : {static_cast<const char*>(std::getenv("XDG_RUNTIME_DIR")), usual.c_str()}) {
    if (OwnRuntimeFolder(runtime)) {
      fs::path folder = fs::path(runtime) / "quillon";
      if (Usable(folder)) return folder;
    }
  }
  fs::path fallback = fs::path("/tmp") / ("quillon-" + std::to_string(::geteuid()));
  if (Usable(fallback)) return fallback;
  return {};
}

namespace {

// A folder shared by every user: a real folder (not a link), sticky and writable
// by all. One we made ourselves may be put right.
bool UsableShared(const fs::path& folder) {
  if (::mkdir(folder.c_str(), 01777) == 0) ::chmod(folder.c_str(), 01777);  // past the umask
  struct stat st {};
  if (::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
  const mode_t wanted = S_ISVTX | 0777;
  if ((st.st_mode & wanted) == wanted) return true;
  return st.st_uid == ::geteuid() && ::chmod(folder.c_str(), 01777) == 0;
}

// A parent every user can write into, so every user arrives at the same choice.
bool OpenToAll(const char* parent) {
  struct stat st {};
  const mode_t wanted = S_ISVTX | 0777;
  return ::stat(parent, &st) == 0 && S_ISDIR(st.st_mode) && (st.st_mode & wanted) == wanted;
}

}  // namespace

fs::path DeviceLockFolder() {
  for (const char* parent : {"/run/lock", "/tmp"}) {
    if (!OpenToAll(parent)) continue;
    fs::path folder = fs::path(parent) / "quillon-devices";
    if (UsableShared(folder)) return folder;
  }
  return {};
}

int OpenMachineFile(const std::string& fileName) {
  const fs::path folder = DeviceLockFolder();
  if (folder.empty() || fileName.empty()) return -1;
  const fs::path file = folder / fileName;
  const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0666);
  if (fd < 0) return -1;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return -1;
  }
  // Created under our umask: opened up so that another user's program can lock it too.
  if (st.st_uid == ::geteuid() && (st.st_mode & 0666) != 0666) ::fchmod(fd, 0666);
  return fd;
}

std::string LockFileName(const std::string& name) {
  std::string out;
  out.reserve(name.size() + 5);
  for (unsigned char c : name) {
    const bool keep =
        (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' || c == '.';
    out.push_back(keep ? static_cast<char>(c) : '_');
  }
  if (out.empty() || out[0] == '.') out.insert(out.begin(), '_');
  return out + ".lock";
}

NamedMutex::NamedMutex() = default;

NamedMutex::~NamedMutex() { Close(); }

bool NamedMutex::Open(const std::string& name, LockScope scope) {
  Close();
  if (name.empty()) return false;
  RegisterForkHandlers();
  std::lock_guard table(g_tableLock);
  // A machine lock and a user lock of the same name are two different locks.
  auto& slot = Table()[(scope == LockScope::Machine ? "machine:" : "user:") + name];
  auto entry = slot.lock();
  if (!entry || entry->dead.load() || entry->pid != ::getpid()) {
    int fd = -1;
    if (scope == LockScope::Machine) {
      fd = OpenMachineFile(LockFileName(name));
    } else {
      const fs::path folder = LockFolder();
      if (folder.empty()) return false;
      const fs::path file = folder / LockFileName(name);
      fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    }
    if (fd < 0) return false;
    entry = std::make_shared<Entry>();
    entry->fd = fd;
    entry->pid = ::getpid();
    slot = entry;
  }
  m_entry = std::move(entry);
  m_name = name;
  m_heldHere = 0;
  return true;
}

bool NamedMutex::IsOpen() const { return m_entry != nullptr; }

void NamedMutex::Close() {
  if (!m_entry) return;
  while (m_heldHere > 0 && IsOwnedByCaller()) {
    if (!Release()) break;
  }
  m_heldHere = 0;
  m_entry.reset();
  m_name.clear();
}

WaitResult NamedMutex::Wait(std::uint32_t ms) {
  if (!m_entry) return WaitResult::Failed;
  Entry& e = *m_entry;
  const auto me = std::this_thread::get_id();
  const bool forever = ms == kInfinite;
  const auto deadline = Clock::now() + std::chrono::milliseconds(forever ? 0 : ms);

  std::unique_lock lock(e.m);
  if (e.dead.load()) return WaitResult::Failed;
  if (e.count > 0 && e.owner == me) {
    ++e.count;
    ++m_heldHere;
    return WaitResult::Acquired;
  }
  // First among the threads of this process...
  auto freeHere = [&] { return e.count == 0 && !e.acquiring; };
  if (forever) {
    e.cv.wait(lock, freeHere);
  } else if (!e.cv.wait_until(lock, deadline, freeHere)) {
    return WaitResult::TimedOut;
  }
  e.acquiring = true;
  lock.unlock();

  // ...then among the processes.
  WaitResult result = WaitResult::Failed;
  if (forever) {
    while (true) {
      if (::flock(e.fd, LOCK_EX) == 0) {
        result = WaitResult::Acquired;
        break;
      }
      if (errno != EINTR) break;
    }
  } else {
    auto pause = std::chrono::milliseconds(1);
    while (true) {
      if (::flock(e.fd, LOCK_EX | LOCK_NB) == 0) {
        result = WaitResult::Acquired;
        break;
      }
      if (errno == EINTR) continue;
      if (errno != EWOULDBLOCK) break;
      const auto now = Clock::now();
      if (now >= deadline) {
        result = WaitResult::TimedOut;
        break;
      }
      std::this_thread::sleep_for(std::min<Clock::duration>(pause, deadline - now));
      pause = std::min(pause * 2, std::chrono::milliseconds(10));
    }
  }

  lock.lock();
  e.acquiring = false;
  if (result == WaitResult::Acquired) {
    e.owner = me;
    e.count = 1;
    ++m_heldHere;
  } else {
    e.cv.notify_all();
  }
  return result;
}

bool NamedMutex::Release() {
  if (!m_entry) return false;
  Entry& e = *m_entry;
  std::lock_guard lock(e.m);
  if (e.count == 0 || e.owner != std::this_thread::get_id()) return false;
  if (m_heldHere > 0) --m_heldHere;
  if (--e.count == 0) {
    if (!e.dead.load()) ::flock(e.fd, LOCK_UN);
    e.owner = {};
    e.cv.notify_all();
  }
  return true;
}

bool NamedMutex::IsOwnedByCaller() const {
  if (!m_entry) return false;
  std::lock_guard lock(m_entry->m);
  return m_entry->count > 0 && m_entry->owner == std::this_thread::get_id();
}

}  // namespace quillon::os
