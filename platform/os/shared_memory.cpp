#include "platform/os/shared_memory.hpp"

#include <fcntl.h>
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

std::string SharedMemory::SystemName(const std::string& name) {
  return "/quillon-" + std::to_string(::geteuid()) + "-" + Sanitise(name);
}

bool SharedMemory::Open(const std::string& name, std::size_t size, LockScope scope, bool busy) {
  Close();
  if (name.empty() || size == 0) return false;
  if (!m_lock.Open("shm." + name, scope, busy)) return false;
  if (m_lock.Wait(kOpenWaitMs) != WaitResult::Acquired) {
    m_lock.Close();
    return false;
  }
  bool ok = false;
  const bool machine = scope == LockScope::Machine;
  const int fd = machine ? OpenMachineFile(Sanitise(name) + ".area")
                         : ::shm_open(SystemName(name).c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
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
    ::close(fd);
  }
  m_lock.Release();
  if (!ok) m_lock.Close();
  return ok;
}

void SharedMemory::Close() {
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

bool SharedMemory::Remove(const std::string& name) { return ::shm_unlink(SystemName(name).c_str()) == 0; }

}  // namespace quillon::os
