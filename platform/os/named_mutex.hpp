#pragma once
// A mutex with a name, shared by every process of the same user, or (for locks
// that belong to a device rather than to a user) by every process on the machine.
//
// Ownership follows the thread that acquired it, re-entrantly: the owning thread
// may acquire it again (through any handle of the same name) and must release it
// as often. Across processes the lock is an flock() on a file named after the
// mutex, so a lock held by a process that dies is free again at once; there is
// no "abandoned" state. The holder removes the file as it lets the lock go (and
// the last handle of a process does when nobody holds it), so released locks
// leave no files behind; a waiter that then finds its file gone locks the file
// the name leads to afresh.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

namespace quillon::os {

// Wait without a time limit.
inline constexpr std::uint32_t kInfinite = 0xFFFFFFFFu;

enum class WaitResult {
  Acquired,  // the calling thread now owns the mutex (once more)
  TimedOut,  // another thread or process held it for the whole wait
  Failed,    // no handle, or the system refused
};

// Folder of the lock files: $XDG_RUNTIME_DIR/quillon, else
// /run/user/<uid>/quillon, else a per-user folder /tmp/quillon-<uid>; created
// with mode 0700 and checked to be ours. Empty when no usable folder exists.
std::filesystem::path LockFolder();

// Who meets a mutex of a given name.
enum class LockScope {
  User,     // the processes of the user, in LockFolder()
  Machine,  // every process on the machine, in DeviceLockFolder()
};

// Folder of the locks every user meets: quillon-devices under /run/lock, else
// under /tmp, made sticky and writable by all (like its parent) so that any user
// can create a lock file there and nobody can remove another's. Every process
// picks the same one. Empty when none is usable.
std::filesystem::path DeviceLockFolder();

// Opens (creating when needed, readable and writable by every user) the file
// `fileName` in DeviceLockFolder(); -1 when that fails. Symbolic links are not
// followed and only a plain file is accepted.
int OpenMachineFile(const std::string& fileName);

class NamedMutex {
 public:
  NamedMutex();
  ~NamedMutex();  // Close()
  NamedMutex(const NamedMutex&) = delete;
  NamedMutex& operator=(const NamedMutex&) = delete;

  // Opens (creating when needed) the mutex `name`; any previous one is closed
  // first. Does not acquire it. False when the lock file cannot be opened.
  // A released lock takes its file along; with keepFile the file stays while the
  // process has the mutex open and goes with its last handle (a lock taken for
  // every request would otherwise create and remove its file each time).
  bool Open(const std::string& name, LockScope scope = LockScope::User, bool keepFile = false);
  bool IsOpen() const;
  // Gives back every acquisition this handle's thread still holds through it
  // and drops the handle.
  void Close();

  // Acquires the mutex, waiting at most `ms` milliseconds (0: one try,
  // kInfinite: no limit).
  WaitResult Wait(std::uint32_t ms);
  // Releases one acquisition. False when the calling thread does not own the
  // mutex (nothing changes then).
  bool Release();
  // True while the calling thread owns the mutex.
  bool IsOwnedByCaller() const;

  const std::string& Name() const { return m_name; }

  // The process-wide state of one name (opaque).
  struct Entry;

 private:
  std::shared_ptr<Entry> m_entry;
  std::string m_name;
  unsigned m_heldHere = 0;  // acquisitions taken through this handle
};

// The file name a mutex name maps to (characters other than letters, digits,
// '-', '_' and '.' become '_').
std::string LockFileName(const std::string& name);

}  // namespace quillon::os
