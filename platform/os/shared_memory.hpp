#pragma once
// A block of memory shared by the processes of the user (a file mapped in the
// user's lock folder, beside its lock), with a named lock of its own. The block is zero-filled when first created and
// outlives the processes that use it; what it holds is read and written by its
// users under the lock, little-endian, through the helpers below.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

#include "platform/os/named_mutex.hpp"

namespace quillon::os {

class SharedMemory {
 public:
  SharedMemory() = default;
  ~SharedMemory();  // Close()
  SharedMemory(const SharedMemory&) = delete;
  SharedMemory& operator=(const SharedMemory&) = delete;

  // Maps the area `name` with at least `size` bytes, creating it (zero-filled)
  // or growing it under its lock when needed. The area's file is private to
  // the user (in LockFolder(), mode 0600, owner checked). False
  // when it cannot be created or mapped; the object is then closed.
  //
  // With LockScope::Machine the area (and its lock) is met by every process on
  // the machine, whoever runs it: it is a file in DeviceLockFolder() that every
  // user may read and write. That is for areas that belong to a device.
  //
  // busy: the lock is taken very often (every request to a device): its file
  // stays while the area is open instead of going with every release.
  //
  // transient: what the area holds matters only while someone uses it (a
  // device's request counter): the last user to close it removes its file, so
  // the folder does not gather one per device ever met. Without it the area
  // outlives its users, for tables that must survive between uses.
  //
  // waitMs: how long the area's lock is waited for while another process
  // holds it; OpenTimedOut() then tells a held area from one that cannot be
  // had at all.
  bool Open(const std::string& name, std::size_t size, LockScope scope = LockScope::User, bool busy = false,
            bool transient = false, std::uint32_t waitMs = 5000);
  bool OpenTimedOut() const { return m_openTimedOut; }
  void Close();
  bool IsOpen() const { return m_data != nullptr; }

  unsigned char* Data() { return m_data; }
  const unsigned char* Data() const { return m_data; }
  std::size_t Size() const { return m_size; }
  const std::string& Name() const { return m_name; }

  // The area's own cross-process lock (re-entrant per thread).
  WaitResult Lock(std::uint32_t ms = kInfinite);
  bool Unlock();

  // Little-endian words at a byte offset; an offset outside the area throws
  // std::out_of_range.
  std::uint32_t LoadU32(std::size_t offset) const;
  void StoreU32(std::size_t offset, std::uint32_t value);

  // Removes the user's area `name` (the mapping of processes that still use it
  // stays valid). For tests and clean-up.
  static bool Remove(const std::string& name);
  // The file of the area `name`: "<name>.area" (unsafe characters as '_') in
  // the folder of its lock; empty when there is no such folder.
  static std::filesystem::path AreaFile(const std::string& name, LockScope scope = LockScope::User);

 private:
  unsigned char* m_data = nullptr;
  std::size_t m_size = 0;
  std::string m_name;
  NamedMutex m_lock;
  bool m_openTimedOut = false;
  // A transient area's file, held with a shared lock while open: the user who
  // can turn it into an exclusive one on closing is the last.
  int m_fd = -1;
  std::filesystem::path m_file;
};

// Holds a SharedMemory's lock for one scope.
class SharedMemoryLock {
 public:
  explicit SharedMemoryLock(SharedMemory& area, std::uint32_t ms = kInfinite)
      : m_area(area), m_locked(area.Lock(ms) == WaitResult::Acquired) {}
  ~SharedMemoryLock() {
    if (m_locked) m_area.Unlock();
  }
  SharedMemoryLock(const SharedMemoryLock&) = delete;
  SharedMemoryLock& operator=(const SharedMemoryLock&) = delete;
  bool IsLocked() const { return m_locked; }

 private:
  SharedMemory& m_area;
  bool m_locked;
};

}  // namespace quillon::os
