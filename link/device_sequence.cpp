#include "link/device_sequence.hpp"

#include <algorithm>
#include <cstdio>
#include <map>
#include <mutex>

#include "platform/os/shared_memory.hpp"

namespace quillon::link {

namespace {

struct LocalArea {
  std::timed_mutex lock;
  uint32_t seq = 0;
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
    if (locked_) area_->lock.unlock();
  }
  bool Lock(std::chrono::milliseconds timeout) override {
    locked_ = area_->lock.try_lock_for(timeout);
    return locked_;
  }
  void Unlock() override {
    if (locked_) {
      locked_ = false;
      area_->lock.unlock();
    }
  }
  uint32_t Next() override { return ++area_->seq; }

 private:
  std::shared_ptr<LocalArea> area_;
  bool locked_ = false;
};

// The area every process shares: {u32 seq, u32 reserved} in shared memory named after
// the device, locked by the area's own named lock for a whole request and reply.
class SharedSequence : public DeviceSequence {
 public:
  bool Open(const std::string& devicePath) {
    // Device paths can be long and hold any character: name the area by a hash.
    uint64_t h = 1469598103934665603ull;
    for (unsigned char c : devicePath) h = (h ^ c) * 1099511628211ull;
    char name[40];
    std::snprintf(name, sizeof name, "seq-%016llx", static_cast<unsigned long long>(h));
    return area_.Open(name, 8);
  }
  ~SharedSequence() override { Unlock(); }
  bool Lock(std::chrono::milliseconds timeout) override {
    auto ms = static_cast<std::uint32_t>(std::max<int64_t>(0, timeout.count()));
    locked_ = area_.Lock(ms) == os::WaitResult::Acquired;
    return locked_;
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
  // Without shared memory this process still numbers its own requests in order.
  return MakeProcessLocalSequence(devicePath);
}

}  // namespace quillon::link
