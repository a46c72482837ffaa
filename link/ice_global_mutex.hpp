#pragma once
// CICEGlobalMutex: one process's claim on one adapter. The claim is the adapter's own
// named mutex; a table of up to 16 adapters in shared memory, changed under the
// global "ICEGlobalMutex" lock, lists the user's adapters in use.
//
// The adapter belongs to the machine, not to a user: once the link has read an
// adapter's id on a device (NoteAdapterDevice), the claim on that id is a lock named
// after the device (its node, or the simulator's socket) that every process on the
// machine meets, whatever its user or runtime folder. An id never seen on a device
// is claimed by its id among the user's processes.
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/os/one_instance.hpp"
#include "platform/os/shared_memory.hpp"

namespace quillon::link {

class CICEGlobalMutex {
 public:
  static constexpr std::size_t kTableEntries = 16;

  CICEGlobalMutex();
  ~CICEGlobalMutex();  // releases a claim still held
  CICEGlobalMutex(const CICEGlobalMutex&) = delete;
  CICEGlobalMutex& operator=(const CICEGlobalMutex&) = delete;

  void SetAdapterId(uint32_t id);
  void ClearAdapterId();
  // True and id written when an id is recorded; out untouched otherwise.
  bool GetAdapterIdHeld(uint32_t* out) const;
  // Claims the recorded adapter for this process. False without an id or when
  // another owner holds it.
  bool Claim();
  bool IsClaimed() const;
  // Gives the claim up; harmless without one.
  void Release();

  // Another owner holds the adapter's mutex.
  static bool IsIdInUse(uint32_t id);
  // The link read adapter id on the device at devicePath, which other processes can
  // reach too (shared) or not. The last device seen for an id is the one claimed.
  static void NoteAdapterDevice(uint32_t id, const std::string& devicePath, bool shared);
  // Ids the shared table lists as in use, stale entries (dead owners) left out.
  static std::vector<uint32_t> IdsInUse();

  // The sorted list of adapter ids last seen by the adapter chooser.
  std::vector<uint32_t> lastSeenIds;

 private:
  static std::string AdapterMutexBase(uint32_t id);
  // The adapter's mutex, unopened: the device's when its device is known.
  static std::unique_ptr<COneInstance2> AdapterMutex(uint32_t id);
  bool ClaimedLocked() const;

  // The window thread claims the adapter and the worker gives the claim up;
  // either may ask about it meanwhile.
  mutable std::mutex mutex_;
  std::optional<uint32_t> id_;
  std::unique_ptr<COneInstance2> adapterMutex_;
  bool entered_ = false;
};

}  // namespace quillon::link

using quillon::link::CICEGlobalMutex;
