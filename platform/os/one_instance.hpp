#pragma once
// COneInstance2: a lockable named mutex with a lock count, shared between the
// processes of the user. Used for the adapter enumeration lock, the lock of one
// adapter, and as the lock of the shared-memory areas of the adapter link.
// One object is used by one thread at a time; its count is not protected.
#include <cstdint>
#include <memory>
#include <string>

#include "platform/os/named_mutex.hpp"

class COneInstance2 {
 public:
  // Appended to every base text so that our names never meet another
  // program's.
  static constexpr const char* kNameSuffix = "-5004780a-b256-43f3-88f5-1c1a798e40b3";
  // Longest name in characters (the terminator of the fixed buffer aside).
  static constexpr std::size_t kMaxNameLength = 127;

  COneInstance2() = default;
  explicit COneInstance2(const std::string& baseText) { COneInstance2::SetName(baseText); }
  COneInstance2(const COneInstance2&) = delete;
  COneInstance2& operator=(const COneInstance2&) = delete;
  // Unlock, then Close. Never throws.
  virtual ~COneInstance2();

  // Name = base text + kNameSuffix, cut to kMaxNameLength characters.
  virtual void SetName(const std::string& baseText);
  // Only when no handle is held and the count is 0: opens the named mutex
  // (not acquiring it). The handle stays null when that fails.
  virtual void Open();
  // Drops the handle if one is held.
  virtual void Close();
  // No handle: the count becomes 0. Otherwise waits up to `ms` milliseconds
  // (0: one try, quillon::os::kInfinite: no limit); only a successful
  // acquisition counts. Returns whether the mutex was acquired.
  virtual bool Wait(std::uint32_t ms);
  // Count 0: returns 0 and does nothing. Otherwise decrements the count and
  // releases the mutex once, returning 1; a refused release throws
  // std::runtime_error("ReleaseMutex(m_hMutexOneInstance)").
  virtual int Unlock();
  // Open, Wait, and Close again when the wait did not succeed (so a failed
  // Lock leaves no handle open). Returns whether the mutex was acquired.
  virtual bool Lock(std::uint32_t ms);
  // Unlock, then Close; returns what Unlock returned.
  virtual int UnlockAndClose();
  // The count is not 0.
  virtual bool IsLocked() const;

  const std::string& GetName() const { return m_szName; }
  unsigned GetLockCount() const { return m_nLockCount; }
  bool IsOpen() const { return m_hMutexOneInstance != nullptr; }

 protected:
  std::unique_ptr<quillon::os::NamedMutex> m_hMutexOneInstance;
  unsigned m_nLockCount = 0;
  std::string m_szName;
};
