#pragma once
// A block of memory shared by the processes of the user (POSIX shared memory),
// with a named lock of its own. The block is zero-filled when first created and
// outlives the processes that use it; what it holds is read and written by its
// users under the lock, little-endian, through the helpers below.
#include <cstddef>
#include <cstdint>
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
  // or growing it under its lock when needed. The system object is private to
  // the user (its name carries the user id, mode 0600, owner checked). False
  // when it cannot be created or mapped; the object is then closed.
  //
  // With LockScope::Machine the area (and its lock) is met by every process on
  // the machine, whoever runs it: it is a file in DeviceLockFolder() that every
  // user may read and write. That is for areas that belong to a device.
  //
  // busy: the lock is taken very often (every request to a device): its file
  // stays while the area is open instead of going with every release.
  bool Open(const std::string& name, std::size_t size, LockScope scope = LockScope::User, bool busy = false);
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

  // Removes the system object of the area `name` (the mapping of processes
  // that still use it stays valid). For tests and clean-up.
  static bool Remove(const std::string& name);
  // The system name of the area `name` ("/quillon-<uid>-<name>").
  static std::string SystemName(const std::string& name);

 private:
  unsigned char* m_data = nullptr;
  std::size_t m_size = 0;
  std::string m_name;
  NamedMutex m_lock;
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
