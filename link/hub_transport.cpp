/*
 * Connects callers to device endpoints living in the same process, without any thread of its own.
 * A process-wide hub maps names to endpoints; enumeration turns the present ones into "hub:"
 * paths, and opening such a path looks the name up again and ties a channel to the endpoint's
 * current epoch. A written frame is answered by the endpoint on the writer's own thread, and the
 * replies wait in the channel's queue until a read takes them. The channel keeps only a weak
 * reference, so it fails once the endpoint is destroyed or its epoch changes.
 */
#include "link/hub_transport.hpp"

#include <condition_variable>
#include <deque>

namespace quillon::link {

InProcessHub& InProcessHub::Instance() {
  static InProcessHub hub;
  return hub;
}

void InProcessHub::Attach(const std::string& name, std::shared_ptr<proto::FrameEndpoint> endpoint) {
  std::lock_guard lock(mutex_);
  endpoints_[name] = std::move(endpoint);
}
void InProcessHub::Detach(const std::string& name) {
  std::lock_guard lock(mutex_);
  endpoints_.erase(name);
}
void InProcessHub::DetachAll() {
  std::lock_guard lock(mutex_);
  endpoints_.clear();
}
std::shared_ptr<proto::FrameEndpoint> InProcessHub::Find(const std::string& name) {
  std::lock_guard lock(mutex_);
  auto it = endpoints_.find(name);
  return it == endpoints_.end() ? nullptr : it->second;
}
// Hands out a copy, so callers walk the endpoints without holding the mutex, and the shared
// pointers keep them alive meanwhile.
std::map<std::string, std::shared_ptr<proto::FrameEndpoint>> InProcessHub::List() {
  std::lock_guard lock(mutex_);
  return endpoints_;
}

namespace {
constexpr const char* kPrefix = "hub:";

class HubChannel : public IChannel {
 public:
  HubChannel(std::string name, std::weak_ptr<proto::FrameEndpoint> ep, uint32_t epoch)
      : name_(std::move(name)), ep_(std::move(ep)), epoch_(epoch) {}

  void WriteFrame(std::span<const uint8_t> frame) override {
    auto ep = Alive();
    // Runs before the queue's mutex is taken, so a slow endpoint does not hold up a reader or
    // Close.
    auto replies = ep->OnFrame(frame);
    std::lock_guard lock(mutex_);
    for (auto& r : replies) queue_.push_back(std::move(r));
    cv_.notify_all();
  }

  bool ReadFrame(std::vector<uint8_t>& frame, std::chrono::milliseconds timeout) override {
    std::unique_lock lock(mutex_);
    if (!cv_.wait_for(lock, timeout, [&] { return !queue_.empty() || closed_; })) {
      lock.unlock();
      Alive();  // a device that left the bus is an error, not a time-out
      return false;
    }
    // Closing wins over replies still queued: they are not delivered.
    if (closed_) throw LinkIoError("channel closed");
    frame = std::move(queue_.front());
    queue_.pop_front();
    return true;
  }

  uint32_t MaxTransfer() const override { return kDefaultMaxTransfer; }

  void Close() override {
    std::lock_guard lock(mutex_);
    closed_ = true;
    cv_.notify_all();
  }

 private:
  // The returned strong reference keeps the endpoint alive for the whole call.
  std::shared_ptr<proto::FrameEndpoint> Alive() {
    auto ep = ep_.lock();
    if (!ep || ep->Epoch() != epoch_ || closed_) throw LinkIoError("device " + name_ + " is gone");
    return ep;
  }
  std::string name_;
  std::weak_ptr<proto::FrameEndpoint> ep_;
  uint32_t epoch_;
  std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<std::vector<uint8_t>> queue_;
  bool closed_ = false;
};
}  // namespace

std::vector<DeviceInfo> HubTransport::Enumerate(bool loader) {
  std::vector<DeviceInfo> out;
  for (auto& [name, ep] : InProcessHub::Instance().List()) {
    if (!ep->Present() || ep->InLoader() != loader) continue;
    DeviceInfo info;
    info.path = kPrefix + name;
    info.serial = name;
    info.generation = ep->Generation();
    info.loader = loader;
    info.shared = false;  // an in-process hub is reachable from this process only
    out.push_back(info);
  }
  return out;
}

std::unique_ptr<IChannel> HubTransport::Open(const DeviceInfo& device) {
  std::string name = device.path.substr(std::string(kPrefix).size());
  auto ep = InProcessHub::Instance().Find(name);
  // The device may have left, or moved into or out of its loader, since it was enumerated.
  if (!ep || !ep->Present() || ep->InLoader() != device.loader) throw LinkIoError("device " + name + " is gone");
  return std::make_unique<HubChannel>(name, ep, ep->Epoch());
}

}  // namespace quillon::link
