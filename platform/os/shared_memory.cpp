#include "platform/os/shared_memory.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <stdexcept>

namespace quillon::os {

namespace {

// Creating or growing an area waits this long for its lock at most.
constexpr std::uint32_t kOpenWaitMs = 5000;

std::string Sanitise(const std::string& name) {
  std::string out;
  for (unsigned char c : name) {
    const bool keep =
        (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' || c == '.';
    out.push_back(keep ? static_cast<char>(c) : '_');
  }
  return out;
}

}  // namespace

SharedMemory::~SharedMemory() { Close(); }

std::filesystem::path SharedMemory::AreaFile(const std::string& name, LockScope scope) {
  // Beside the area's lock: processes that meet one lock meet one area, and a
  // process given a runtime folder of its own has both to itself.
  const std::filesystem::path folder = scope == LockScope::Machine ? DeviceLockFolder() : LockFolder();
  if (folder.empty() || name.empty()) return {};
  return folder / (Sanitise(name) + ".area");
}

namespace {

// Whether fd is still the file at path (not removed or replaced meanwhile).
bool StillNamed(int fd, const std::filesystem::path& path) {
  struct stat open {
  }, named{};
  return ::fstat(fd, &open) == 0 && ::lstat(path.c_str(), &named) == 0 && open.st_dev == named.st_dev &&
         open.st_ino == named.st_ino;
}

}  // namespace

bool SharedMemory::Open(const std::string& name, std::size_t size, LockScope scope, bool busy, bool transient,
                        std::uint32_t waitMs) {
  Close();
  m_openTimedOut = false;
  if (name.empty() || size == 0) return false;
  if (!m_lock.Open("shm." + name, scope, busy)) return false;
  if (const WaitResult waited = m_lock.Wait(waitMs); waited != WaitResult::Acquired) {
    m_openTimedOut = waited == WaitResult::TimedOut;
    m_lock.Close();
    return false;
  }
  bool ok = false;
  const bool machine = scope == LockScope::Machine;
  const std::filesystem::path file = AreaFile(name, scope);
  const int fd = machine        ? OpenMachineFile(Sanitise(name) + ".area")
                 : file.empty() ? -1
                                : ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd >= 0) {
    struct stat st {};
    // A user's object of that name made by someone else is not ours to share.
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
        (machine || (st.st_uid == ::geteuid() && (st.st_mode & 077) == 0)) &&
        (static_cast<std::size_t>(st.st_size) >= size || ::ftruncate(fd, static_cast<off_t>(size)) == 0)) {
      void* p = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
      if (p != MAP_FAILED) {
        m_data = static_cast<unsigned char*>(p);
        m_size = size;
        m_name = name;
        ok = true;
      }
    }
    // Taken under the area's lock, as the last user's removal is, so a user
    // that found the file is counted before anyone may remove it. Only a
    // closing user holds the exclusive lock, and only under the area's lock.
    if (ok && transient && ::flock(fd, LOCK_SH | LOCK_NB) == 0) {
      m_fd = fd;
      m_file = file;
    } else {
      ::close(fd);
    }
  }
  m_lock.Release();
  if (!ok) m_lock.Close();
  return ok;
}

void SharedMemory::Close() {
  if (m_fd >= 0) {
    // The last user removes the file; one still mapping it keeps its shared
    // lock, which the exclusive one cannot pass.
    if (m_lock.Wait(kOpenWaitMs) == WaitResult::Acquired) {
      if (::flock(m_fd, LOCK_EX | LOCK_NB) == 0 && StillNamed(m_fd, m_file)) ::unlink(m_file.c_str());
      m_lock.Release();
    }
    ::close(m_fd);
    m_fd = -1;
    m_file.clear();
  }
  if (m_data) ::munmap(m_data, m_size);
  m_data = nullptr;
  m_size = 0;
  m_name.clear();
  m_lock.Close();
}

WaitResult SharedMemory::Lock(std::uint32_t ms) {
  if (!IsOpen()) return WaitResult::Failed;
  return m_lock.Wait(ms);
}

bool SharedMemory::Unlock() { return m_lock.Release(); }

std::uint32_t SharedMemory::LoadU32(std::size_t offset) const {
  if (!m_data || offset > m_size || m_size - offset < 4) throw std::out_of_range("shared memory offset");
  const unsigned char* p = m_data + offset;
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

void SharedMemory::StoreU32(std::size_t offset, std::uint32_t value) {
  if (!m_data || offset > m_size || m_size - offset < 4) throw std::out_of_range("shared memory offset");
  unsigned char* p = m_data + offset;
  p[0] = static_cast<unsigned char>(value);
  p[1] = static_cast<unsigned char>(value >> 8);
  p[2] = static_cast<unsigned char>(value >> 16);
  p[3] = static_cast<unsigned char>(value >> 24);
}

bool SharedMemory::Remove(const std::string& name) {
  const std::filesystem::path file = AreaFile(name);
  return !file.empty() && ::unlink(file.c_str()) == 0;
}

}  // namespace quillon::os
