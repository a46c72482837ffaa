#include "platform/os/mutex2.hpp"

#include <chrono>

bool CMutex2::Lock(std::uint32_t ms) {
  const auto me = std::this_thread::get_id();
  std::unique_lock lock(m_guard);
  if (m_count > 0 && m_owner == me) {
    ++m_count;
    return true;
  }
  auto free = [this] { return m_count == 0; };
  if (ms == quillon::os::kInfinite) {
    m_freed.wait(lock, free);
  } else if (!m_freed.wait_for(lock, std::chrono::milliseconds(ms), free)) {
    return false;
  }
  m_owner = me;
  m_count = 1;
  return true;
}

bool CMutex2::Unlock() {
  std::lock_guard lock(m_guard);
  if (m_count == 0 || m_owner != std::this_thread::get_id()) return false;
  if (--m_count == 0) {
    m_owner = {};
    m_freed.notify_one();
  }
  return true;
}

bool CMutex2::IsOwnedByCaller() const {
  std::lock_guard lock(m_guard);
  return m_count > 0 && m_owner == std::this_thread::get_id();
}

unsigned CMutex2::GetLockCount() const {
  std::lock_guard lock(m_guard);
  return m_count;
}

ScopedMutex::ScopedMutex(CMutex2* mutex, int /*flags*/)
    : m_mutex(mutex), m_locked(mutex != nullptr && mutex->Lock(quillon::os::kInfinite)) {}

ScopedMutex::~ScopedMutex() { Unlock(); }

void ScopedMutex::Unlock() {
  if (m_locked) {
    m_locked = false;
    m_mutex->Unlock();
  }
}
