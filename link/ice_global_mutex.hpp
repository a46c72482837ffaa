#pragma once
// CICEGlobalMutex: one process's claim on one adapter. The claim is the adapter's own
// named mutex ("ICEGlobalMutex%08x"); a table of up to 16 adapters in shared memory,
// changed under the global "ICEGlobalMutex" lock, lists the adapters in use.
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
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
  // Ids the shared table lists as in use, stale entries (dead owners) left out.
  static std::vector<uint32_t> IdsInUse();

  // The sorted list of adapter ids last seen by the adapter chooser.
  std::vector<uint32_t> lastSeenIds;

 private:
  static std::string AdapterMutexBase(uint32_t id);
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
