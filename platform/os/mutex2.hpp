#pragma once
// CMutex2: a process-local mutex that records its owner thread and a lock count,
// so the owning thread may lock it again; other threads wait. ScopedMutex holds
// it for one scope.
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

#include "platform/os/named_mutex.hpp"

class CMutex2 {
 public:
  CMutex2() = default;
  CMutex2(const CMutex2&) = delete;
  CMutex2& operator=(const CMutex2&) = delete;
  ~CMutex2() = default;

  // Locks, waiting at most `ms` milliseconds for another thread to unlock
  // (quillon::os::kInfinite: no limit). A relock by the owner always
  // succeeds at once. Returns whether the caller now holds the mutex.
  bool Lock(std::uint32_t ms = quillon::os::kInfinite);
  // One unlock per successful Lock; the mutex is free when the count reaches
  // 0. False (and no change) when the caller does not hold it.
  bool Unlock();

  // Whether the calling thread holds the mutex, and how often.
  bool IsOwnedByCaller() const;
  unsigned GetLockCount() const;

 private:
  mutable std::mutex m_guard;
  std::condition_variable m_freed;
  std::thread::id m_owner;
  unsigned m_count = 0;
};

class ScopedMutex {
 public:
  // Locks `mutex`, waiting without limit, and unlocks it when the scope ends.
  // The second argument is accepted as callers pass it (0) and has no
  // effect. A null mutex is allowed and does nothing.
  explicit ScopedMutex(CMutex2* mutex, int flags = 0);
  explicit ScopedMutex(CMutex2& mutex, int flags = 0) : ScopedMutex(&mutex, flags) {}
  ~ScopedMutex();
  ScopedMutex(const ScopedMutex&) = delete;
  ScopedMutex& operator=(const ScopedMutex&) = delete;

  // Whether the mutex is held by this guard.
  bool IsLocked() const { return m_locked; }
  // Unlocks early; the destructor then does nothing.
  void Unlock();

 private:
  CMutex2* m_mutex;
  bool m_locked;
};
