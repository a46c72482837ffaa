#include "link/ice_global_mutex.hpp"

#include "platform/os/named_mutex.hpp"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <map>
#include <mutex>
#include <stdexcept>

namespace quillon::link {

namespace {
constexpr const char* kGlobalBase = "ICEGlobalMutex";
// Entry: {u32 id, u32 in use, u32 pid}.
constexpr std::size_t kEntrySize = 12;
constexpr std::size_t kTableSize = CICEGlobalMutex::kTableEntries * kEntrySize;
constexpr uint32_t kGlobalWaitMs = 5000;

std::string TableName() { return std::string(kGlobalBase) + COneInstance2::kNameSuffix; }

// The claim on an adapter whose device is known: every process on the machine
// meets it.
class DeviceClaimMutex : public COneInstance2 {
 public:
  explicit DeviceClaimMutex(const std::string& baseText) : COneInstance2(baseText) {}
  void Open() override {
    if (m_hMutexOneInstance || m_nLockCount != 0) return;
    auto handle = std::make_unique<os::NamedMutex>();
    if (handle->Open(m_szName, os::LockScope::Machine)) m_hMutexOneInstance = std::move(handle);
  }
};

std::mutex g_devicesMutex;
std::map<uint32_t, std::string>& Devices() {
  static auto* devices = new std::map<uint32_t, std::string>;
  return *devices;
}

// Device paths can be long and hold any character: the lock is named by a hash.
std::string DeviceMutexBase(const std::string& devicePath) {
  uint64_t h = 1469598103934665603ull;
  for (unsigned char c : devicePath) h = (h ^ c) * 1099511628211ull;
  char base[48];
  std::snprintf(base, sizeof base, "ICEDevice%016llx", static_cast<unsigned long long>(h));
  return base;
}

bool ProcessAlive(uint32_t pid) {
  if (pid == 0) return false;
  return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

// Runs f on the mapped table under the global lock. False when the table or the lock
// cannot be had.
//
// Every claim and release of every process of the user passes here, so the
// table's lock is opened once a thread and keeps its file while the thread
// runs: made and removed at each use, the file had side-by-side processes
// wait on each other's creates and removes far longer than on the table.
template <typename F>
bool WithTable(F&& f) {
  thread_local os::NamedMutex global;
  const auto take = [] {
    if (!global.IsOpen() && !global.Open(std::string(kGlobalBase) + COneInstance2::kNameSuffix, os::LockScope::User,
                                         /*keepFile=*/true))
      return os::WaitResult::Failed;
    return global.Wait(kGlobalWaitMs);
  };
  os::WaitResult taken = take();
  if (taken == os::WaitResult::Failed) {
    // A handle a fork left behind, or a folder put right meanwhile: opened anew once.
    global.Close();
    taken = take();
  }
  if (taken != os::WaitResult::Acquired) return false;
  os::SharedMemory table;
  bool ok = table.Open(TableName(), kTableSize);
  if (ok) f(table);
  table.Close();
  global.Release();
  return ok;
}

// An entry whose holder is gone no longer counts: its adapter mutex is free, or
// (for a holder of this process) the process is not the one that entered it.
bool EntryStale(os::SharedMemory& t, std::size_t i) {
  uint32_t id = t.LoadU32(i * kEntrySize);
  uint32_t pid = t.LoadU32(i * kEntrySize + 8);
  if (!ProcessAlive(pid)) return true;
  if (pid == static_cast<uint32_t>(::getpid())) return false;  // ours: kept until released
  return !CICEGlobalMutex::IsIdInUse(id);
}

void DropStale(os::SharedMemory& t) {
  for (std::size_t i = 0; i < CICEGlobalMutex::kTableEntries; ++i) {
    if (t.LoadU32(i * kEntrySize + 4) && EntryStale(t, i)) {
      t.StoreU32(i * kEntrySize, 0);
      t.StoreU32(i * kEntrySize + 4, 0);
      t.StoreU32(i * kEntrySize + 8, 0);
    }
  }
}
}  // namespace

std::string CICEGlobalMutex::AdapterMutexBase(uint32_t id) {
  char base[32];
  std::snprintf(base, sizeof base, "ICEGlobalMutex%08x", id);
  return base;
}

void CICEGlobalMutex::NoteAdapterDevice(uint32_t id, const std::string& devicePath, bool shared) {
  std::lock_guard lock(g_devicesMutex);
  // A device only this process reaches is claimed among the user's processes by id.
  if (shared && !devicePath.empty())
    Devices()[id] = devicePath;
  else
    Devices().erase(id);
}

std::unique_ptr<COneInstance2> CICEGlobalMutex::AdapterMutex(uint32_t id) {
  std::string path;
  {
    std::lock_guard lock(g_devicesMutex);
    auto it = Devices().find(id);
    if (it != Devices().end()) path = it->second;
  }
  if (path.empty()) return std::make_unique<COneInstance2>(AdapterMutexBase(id));
  return std::make_unique<DeviceClaimMutex>(DeviceMutexBase(path));
}

CICEGlobalMutex::CICEGlobalMutex() = default;

CICEGlobalMutex::~CICEGlobalMutex() {
  try {
    Release();
  } catch (...) {
  }
}

void CICEGlobalMutex::SetAdapterId(uint32_t id) {
  std::lock_guard lock(mutex_);
  id_ = id;
}

void CICEGlobalMutex::ClearAdapterId() {
  std::lock_guard lock(mutex_);
  id_.reset();
}

bool CICEGlobalMutex::GetAdapterIdHeld(uint32_t* out) const {
  std::lock_guard lock(mutex_);
  if (!id_) return false;
  if (out) *out = *id_;
  return true;
}

bool CICEGlobalMutex::IsClaimed() const {
  std::lock_guard lock(mutex_);
  return ClaimedLocked();
}

bool CICEGlobalMutex::ClaimedLocked() const { return adapterMutex_ && adapterMutex_->IsLocked(); }

bool CICEGlobalMutex::Claim() {
  std::lock_guard lock(mutex_);
  if (!id_) return false;
  if (ClaimedLocked()) return true;
  auto m = AdapterMutex(*id_);
  if (!m->Lock(0)) return false;
  adapterMutex_ = std::move(m);
  const uint32_t id = *id_;
  const uint32_t pid = static_cast<uint32_t>(::getpid());
  WithTable([&](os::SharedMemory& t) {
    DropStale(t);
    std::size_t slot = kTableEntries;
    for (std::size_t i = 0; i < kTableEntries; ++i) {
      if (t.LoadU32(i * kEntrySize + 4) && t.LoadU32(i * kEntrySize) == id) {
        slot = i;
        break;
      }
      if (slot == kTableEntries && !t.LoadU32(i * kEntrySize + 4)) slot = i;
    }
    // A full table does not stop the claim: the adapter's mutex is what owns it.
    if (slot == kTableEntries) return;
    t.StoreU32(slot * kEntrySize, id);
    t.StoreU32(slot * kEntrySize + 4, 1);
    t.StoreU32(slot * kEntrySize + 8, pid);
    entered_ = true;
  });
  return true;
}

void CICEGlobalMutex::Release() {
  std::lock_guard lock(mutex_);
  if (!adapterMutex_) return;
  if (entered_ && id_) {
    const uint32_t pid = static_cast<uint32_t>(::getpid());
    const uint32_t id = *id_;
    WithTable([&](os::SharedMemory& t) {
      for (std::size_t i = 0; i < kTableEntries; ++i) {
        if (t.LoadU32(i * kEntrySize) == id && t.LoadU32(i * kEntrySize + 8) == pid) {
          t.StoreU32(i * kEntrySize, 0);
          t.StoreU32(i * kEntrySize + 4, 0);
          t.StoreU32(i * kEntrySize + 8, 0);
        }
      }
    });
  }
  entered_ = false;
  // The claim belongs to the process, not to a thread: the window thread takes it and
  // the worker may give it up. A thread that does not own the mutex cannot unlock it;
  // dropping the last handle then gives the lock back all the same.
  try {
    adapterMutex_->UnlockAndClose();
  } catch (const std::runtime_error&) {
  }
  adapterMutex_.reset();
}

bool CICEGlobalMutex::IsIdInUse(uint32_t id) {
  auto m = AdapterMutex(id);
  if (m->Lock(0)) {
    m->UnlockAndClose();
    return false;
  }
  return true;
}

std::vector<uint32_t> CICEGlobalMutex::IdsInUse() {
  std::vector<uint32_t> ids;
  WithTable([&](os::SharedMemory& t) {
    DropStale(t);
    for (std::size_t i = 0; i < kTableEntries; ++i)
      if (t.LoadU32(i * kEntrySize + 4)) ids.push_back(t.LoadU32(i * kEntrySize));
  });
  return ids;
}

}  // namespace quillon::link
