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
#include <utility>

#include "platform/os/os.hpp"

namespace quillon::os {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// All handles of one name in this process share one open lock file, so that the
// flock (which belongs to the open file) is the process's, and ownership among
// the process's threads is kept here.
struct NamedMutex::Entry {
  int fd = -1;
  fs::path file;                  // the lock file fd was opened from
  bool machine = false;           // a machine lock (opened up for every user)
  bool keep = false;              // the file stays between holds (goes with the entry)
  pid_t pid = 0;                  // the process that opened fd
  std::atomic<bool> dead{false};  // fd was inherited across fork and closed
  std::mutex m;
  std::condition_variable cv;
  std::thread::id owner;
  unsigned count = 0;
  bool acquiring = false;  // a thread of ours is taking the flock

  ~Entry();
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

// Opens (creating when needed) a lock file; -1 when that fails. Symbolic links
// are not followed and only a plain file is accepted. A machine lock created
// under our umask is opened up so that another user's program can lock it too.
int OpenLockFile(const fs::path& file, bool machine) {
  const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, machine ? 0666 : 0600);
  if (fd < 0) return -1;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return -1;
  }
  if (machine && st.st_uid == ::geteuid() && (st.st_mode & 0666) != 0666) ::fchmod(fd, 0666);
  return fd;
}

// Whether fd is still the file the lock's name leads to. A holder removes the
// file as it lets go, so a lock taken on a file that is gone (or was made anew
// meanwhile) excludes nobody and is taken again on the file there now.
bool StillNamed(int fd, const fs::path& file) {
  struct stat open {
  }, named{};
  return ::fstat(fd, &open) == 0 && ::lstat(file.c_str(), &named) == 0 && open.st_dev == named.st_dev &&
         open.st_ino == named.st_ino;
}

// The same for a lock just taken, in one status call where it can: a holder
// removes the file by unlinking it, and a file renamed over its name unlinks
// it too, so a file no longer named has no links left. Only a file with more
// links than its name needs the look-up by name; none of our programs links
// lock files (a link made elsewhere and the name then removed would go
// unnoticed).
bool StillLinked(int fd, const fs::path& file) {
  struct stat open {};
  if (::fstat(fd, &open) != 0 || open.st_nlink == 0) return false;
  return open.st_nlink == 1 || StillNamed(fd, file);
}

// Removes the lock file while fd holds its lock, so that released locks leave
// no files behind (a lock folder otherwise gathers one per adapter and device
// ever met). Another user's file in the shared sticky folder stays.
void RemoveWhileHeld(int fd, const fs::path& file) {
  if (StillNamed(fd, file)) ::unlink(file.c_str());
}

}  // namespace

NamedMutex::Entry::~Entry() {
  if (fd < 0 || dead.load()) return;
  // The last handle of this process: the file goes too unless another process
  // holds or waits for the lock.
  if (::flock(fd, LOCK_EX | LOCK_NB) == 0) RemoveWhileHeld(fd, file);
  ::close(fd);
}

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
  return OpenLockFile(folder / fileName, true);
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

bool NamedMutex::Open(const std::string& name, LockScope scope, bool keepFile) {
  Close();
  if (name.empty()) return false;
  RegisterForkHandlers();
  std::lock_guard table(g_tableLock);
  // A machine lock and a user lock of the same name are two different locks.
  auto& slot = Table()[(scope == LockScope::Machine ? "machine:" : "user:") + name];
  auto entry = slot.lock();
  if (!entry || entry->dead.load() || entry->pid != ::getpid()) {
    const bool machine = scope == LockScope::Machine;
    const fs::path folder = machine ? DeviceLockFolder() : LockFolder();
    if (folder.empty()) return false;
    const fs::path file = folder / LockFileName(name);
    const int fd = OpenLockFile(file, machine);
    if (fd < 0) return false;
    entry = std::make_shared<Entry>();
    entry->fd = fd;
    entry->file = file;
    entry->machine = machine;
    entry->pid = ::getpid();
    slot = entry;
  }
  if (keepFile) {
    std::lock_guard held(entry->m);
    entry->keep = true;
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

  // ...then among the processes, on the file the name leads to now.
  WaitResult result = WaitResult::Failed;
  // Most locks are held for a moment (the table of claimed adapters is read
  // and written under one): the first retries come soon, and even a long hold
  // is looked at again every two milliseconds, so that a waiter takes the lock
  // about as soon as it is given back.
  std::chrono::microseconds pause(100);
  while (true) {
    if (::flock(e.fd, forever ? LOCK_EX : LOCK_EX | LOCK_NB) == 0) {
      // Checked at every acquisition (a device's lock is taken for each
      // request): one status call, not a path look-up as well.
      if (StillLinked(e.fd, e.file)) {
        result = WaitResult::Acquired;
        break;
      }
      // The holder we waited for removed the file: lock the one there now.
      const int fd = OpenLockFile(e.file, e.machine);
      if (fd < 0) break;  // the lock on the removed file is let go below
      ::close(std::exchange(e.fd, fd));
      continue;
    }
    if (errno == EINTR) continue;
    if (forever || errno != EWOULDBLOCK) break;
    const auto now = Clock::now();
    if (now >= deadline) {
      result = WaitResult::TimedOut;
      break;
    }
    std::this_thread::sleep_for(std::min<Clock::duration>(pause, deadline - now));
    pause = std::min<std::chrono::microseconds>(pause * 2, std::chrono::milliseconds(2));
  }
  if (result == WaitResult::Failed && !e.dead.load()) ::flock(e.fd, LOCK_UN);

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
    if (!e.dead.load()) {
      if (!e.keep) RemoveWhileHeld(e.fd, e.file);
      ::flock(e.fd, LOCK_UN);
    }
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
