#include "link/device_sequence.hpp"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "platform/os/os.hpp"
#include "platform/os/shared_memory.hpp"

namespace quillon::link {

namespace {

// Held for one request and its reply, by whichever of the process's objects for
// the device asks first. A flag under a plain mutex rather than a timed mutex:
// the thread checker of our toolchain does not see a timed mutex's timed lock,
// and would then take every guarded access for a race.
struct LocalArea {
  std::mutex mutex;
  std::condition_variable released;
  bool held = false;
  uint32_t seq = 0;

  bool Take(std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex);
    if (!released.wait_for(lock, timeout, [&] { return !held; })) return false;
    held = true;
    return true;
  }
  void Release() {
    {
      std::lock_guard lock(mutex);
      held = false;
    }
    released.notify_one();
  }
};

std::mutex g_areasMutex;
std::map<std::string, std::shared_ptr<LocalArea>>& Areas() {
  static std::map<std::string, std::shared_ptr<LocalArea>> areas;
  return areas;
}

class LocalSequence : public DeviceSequence {
 public:
  explicit LocalSequence(std::shared_ptr<LocalArea> area) : area_(std::move(area)) {}
  ~LocalSequence() override {
    if (locked_) area_->Release();
  }
  bool Lock(std::chrono::milliseconds timeout) override {
    locked_ = area_->Take(timeout);
    return locked_;
  }
  void Unlock() override {
    if (locked_) {
      locked_ = false;
      area_->Release();
    }
  }
  uint32_t Next() override { return ++area_->seq; }  // only while held

 private:
  std::shared_ptr<LocalArea> area_;
  bool locked_ = false;
};

// Devices whose area another process held past the bounded wait, the notice
// that a wait for one begins, and that wait's bound.
std::mutex g_busyMutex;
std::set<std::string>& HeldElsewhere() {
  static auto* held = new std::set<std::string>;
  return *held;
}
std::function<void()>& BusyNotice() {
  static auto* notice = new std::function<void()>;
  return *notice;
}
std::chrono::milliseconds g_busyWait{5000};

bool ProcessAlive(uint32_t pid) { return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM; }

// The area every process shares: {u32 seq, u32 waiter} in shared memory named after
// the device, locked by the area's own named lock for a whole request and reply.
//
// The lock alone is not fair: a holder that asks again the moment its reply is in
// takes it back before a waiter, which can only try now and then, ever finds it
// free. So a process that finds the area taken names itself in the waiter word, and
// a process that finds another one named there lets it go first: a waiter gets its
// turn right after the request that was running. A waiter that gives up or gets the
// area clears the word; one that is gone, or does not come for a free area within
// kWaiterGraceMs, is passed over.
class SharedSequence : public DeviceSequence {
 public:
  bool Open(const std::string& devicePath) {
    // Device paths can be long and hold any character: name the area by a hash.
    uint64_t h = 1469598103934665603ull;
    for (unsigned char c : devicePath) h = (h ^ c) * 1099511628211ull;
    char name[40];
    std::snprintf(name, sizeof name, "seq-%016llx", static_cast<unsigned long long>(h));
    // The device is reached by every program on the machine whoever runs it, so
    // its area is the machine's, not the user's.
    // Locked for every request: its lock file stays while the device is open.
    // The count matters only while the device is open somewhere: the last
    // process to let it go removes its file, so the folder does not gather one
    // per device ever met.
    if (!OpenWaitingForAHolder(name, devicePath)) return false;
    // A count made anew starts at a random number, not at 1 again: a reply
    // the device still held from an earlier user must not match a request.
    os::SharedMemoryLock lock(area_, 1000);
    if (lock.IsLocked() && area_.LoadU32(0) == 0) {
      uint32_t start = 0;
      os::OsRandomBytes(&start, sizeof start);
      area_.StoreU32(0, start & 0x7FFFFFFFu);
    }
    return true;
  }
  ~SharedSequence() override { Unlock(); }
  // Another process holds the area between a request and its reply; one
  // stopped there (SIGSTOP, a debugger) holds it for as long as it stays
  // stopped. The user hears at once what the wait is for, the wait is
  // bounded, and a device found held so is not waited for again by this
  // process until it is free once more: every open of it would wait anew.
  bool OpenWaitingForAHolder(const std::string& name, const std::string& devicePath) {
    if (area_.Open(name, 8, os::LockScope::Machine, true, true, 0)) {
      std::lock_guard lock(g_busyMutex);
      HeldElsewhere().erase(devicePath);
      return true;
    }
    if (!area_.OpenTimedOut()) return false;
    std::function<void()> notice;
    std::chrono::milliseconds wait{};
    {
      std::lock_guard lock(g_busyMutex);
      if (HeldElsewhere().count(devicePath)) return false;
      notice = BusyNotice();
      wait = g_busyWait;
    }
    if (notice) notice();
    if (area_.Open(name, 8, os::LockScope::Machine, true, true, static_cast<std::uint32_t>(wait.count()))) return true;
    if (area_.OpenTimedOut()) {
      std::lock_guard lock(g_busyMutex);
      HeldElsewhere().insert(devicePath);
    }
    return false;
  }
  // Open failed because another process held the area all the while, not for
  // want of shared memory.
  static bool FoundHeld(const std::string& devicePath) {
    std::lock_guard lock(g_busyMutex);
    return HeldElsewhere().count(devicePath) != 0;
  }
  bool Lock(std::chrono::milliseconds timeout) override {
    using clock = std::chrono::steady_clock;
    const auto deadline = clock::now() + std::max(timeout, std::chrono::milliseconds(0));
    const uint32_t me = static_cast<uint32_t>(::getpid());
    std::atomic_ref<uint32_t> waiter(*reinterpret_cast<uint32_t*>(area_.Data() + kWaiterOffset));
    uint32_t passedTo = 0;
    clock::time_point passedSince;
    for (;;) {
      const auto now = clock::now();
      uint32_t named = waiter.load();
      const bool othersTurn = named != 0 && named != me && ProcessAlive(named);
      bool mayTake = true;
      if (othersTurn) {
        // Another process waited while the area was taken: it goes first, unless it
        // does not come for the area within the grace time (stopped, or gone and its
        // id taken by another program).
        if (named != passedTo) {
          passedTo = named;
          passedSince = now;
        }
        mayTake = now - passedSince > std::chrono::milliseconds(kWaiterGraceMs);
      }
      if (mayTake && area_.Lock(0) == os::WaitResult::Acquired) {
        uint32_t mine = me;
        waiter.compare_exchange_strong(mine, 0);
        if (named != 0 && named != me) waiter.compare_exchange_strong(named, 0);  // passed over
        locked_ = true;
        return true;
      }
      if (!othersTurn) {
        if (named != 0 && named != me) waiter.compare_exchange_strong(named, 0);  // its process is gone
        uint32_t none = 0;
        waiter.compare_exchange_strong(none, me);  // next in turn, unless another process already is
      }
      if (now >= deadline) {
        uint32_t mine = me;
        waiter.compare_exchange_strong(mine, 0);
        return false;
      }
      std::this_thread::sleep_for(std::min<clock::duration>(std::chrono::milliseconds(1), deadline - now));
    }
  }
  void Unlock() override {
    if (locked_) {
      locked_ = false;
      area_.Unlock();
    }
  }
  uint32_t Next() override {
    uint32_t seq = area_.LoadU32(0) + 1;
    area_.StoreU32(0, seq);
    return seq;
  }

 private:
  static constexpr std::size_t kWaiterOffset = 4;
  static constexpr int kWaiterGraceMs = 1000;
  os::SharedMemory area_;
  bool locked_ = false;
};

std::mutex g_factoryMutex;
DeviceSequenceFactory& Factory() {
  static DeviceSequenceFactory factory;
  return factory;
}

}  // namespace

std::unique_ptr<DeviceSequence> MakeProcessLocalSequence(const std::string& devicePath) {
  std::lock_guard lock(g_areasMutex);
  auto& area = Areas()[devicePath];
  if (!area) area = std::make_shared<LocalArea>();
  return std::make_unique<LocalSequence>(area);
}

void SetDeviceSequenceFactory(DeviceSequenceFactory factory) {
  std::lock_guard lock(g_factoryMutex);
  Factory() = std::move(factory);
}

std::unique_ptr<DeviceSequence> MakeDeviceSequence(const std::string& devicePath) {
  DeviceSequenceFactory factory;
  {
    std::lock_guard lock(g_factoryMutex);
    factory = Factory();
  }
  if (factory) return factory(devicePath);
  auto shared = std::make_unique<SharedSequence>();
  if (shared->Open(devicePath)) return shared;
  // A device another process holds in the middle of a request is not used
  // without its lock: the two processes' packets would mix, and the other's
  // command (an erase, a write) would fail halfway.
  if (SharedSequence::FoundHeld(devicePath)) return nullptr;
  // Without shared memory this process still numbers its own requests in order.
  return MakeProcessLocalSequence(devicePath);
}

bool AnyDeviceHeldElsewhere() {
  std::lock_guard lock(g_busyMutex);
  return !HeldElsewhere().empty();
}

void SetBusyDeviceNotice(std::function<void()> notice) {
  std::lock_guard lock(g_busyMutex);
  BusyNotice() = std::move(notice);
}

void SetBusyDeviceWait(std::chrono::milliseconds wait) {
  std::lock_guard lock(g_busyMutex);
  g_busyWait = wait;
}

}  // namespace quillon::link
