#include "link/device_sequence.hpp"

#include <map>
#include <mutex>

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
  return MakeProcessLocalSequence(devicePath);
}

}  // namespace quillon::link
