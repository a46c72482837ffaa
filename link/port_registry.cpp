#include "link/port_registry.hpp"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace quillon::link {

namespace {
std::atomic<int> g_timeoutPercent{100};
}

void SetTimeoutPercentForTesting(int percent) { g_timeoutPercent = percent > 0 ? percent : 100; }

std::chrono::milliseconds ScaledTimeout(uint32_t ms) {
  return std::chrono::milliseconds(static_cast<int64_t>(ms) * g_timeoutPercent.load() / 100);
}

void SettlePause(std::chrono::milliseconds pause) {
  // Read once: the environment does not change under a run.
  static const bool waived = [] {
    const char* env = std::getenv("QUILLON_TEST_NO_SETTLE_PAUSES");
    return env && std::strcmp(env, "1") == 0;
  }();
  if (!waived && pause.count() > 0) std::this_thread::sleep_for(pause);
}

PortRegistry& PortRegistry::Instance() {
  static PortRegistry registry;
  return registry;
}

void PortRegistry::EnsureTransports() {
  if (haveTransports_) return;
  for (auto& t : DefaultTransports()) ports_.push_back(Port{t, {}});
  haveTransports_ = true;
}

void PortRegistry::SetTransports(std::vector<std::shared_ptr<ITransport>> transports) {
  std::lock_guard lock(mutex_);
  for (auto& p : ports_)
    for (auto& d : p.devices) CloseDevice(*d);
  ports_.clear();
  for (auto& t : transports) ports_.push_back(Port{t, {}});
  haveTransports_ = true;
}

std::vector<std::shared_ptr<ITransport>> PortRegistry::Transports() {
  std::lock_guard lock(mutex_);
  EnsureTransports();
  std::vector<std::shared_ptr<ITransport>> out;
  for (auto& p : ports_) out.push_back(p.transport);
  return out;
}

void PortRegistry::CloseDevice(Device& d) {
  // The io lock waits for a request of another thread to end before the channel goes.
  std::lock_guard io(d.io);
  if (d.closed) return;
  d.closed = true;
  if (d.channel) d.channel->Close();
}

std::size_t PortRegistry::OpenAll() {
  std::lock_guard lock(mutex_);
  EnsureTransports();
  // Adapters open already (another engine of the process may hold one) stay as
  // they are; the scan adds the ones not open yet.
  for (auto& p : ports_) {
    std::vector<DeviceInfo> found;
    try {
      found = p.transport->Enumerate(false);
    } catch (const std::exception&) {
      continue;  // a transport that cannot scan has no adapters
    }
    for (auto& info : found) {
      bool open = false;
      for (auto& d : p.devices) open = open || d->info.path == info.path;
      if (open) continue;
      try {
        auto dev = std::make_shared<Device>();
        dev->info = info;
        dev->channel = p.transport->Open(info);
        if (!dev->channel) continue;
        dev->sequence = info.shared ? MakeDeviceSequence(info.path) : MakeProcessLocalSequence(info.path);
        if (!dev->sequence) {
          // another process holds it in the middle of a request
          dev->channel->Close();
          continue;
        }
        p.devices.push_back(std::move(dev));
      } catch (const std::exception&) {
        // busy or vanished between scan and open: not an adapter we can use
      }
    }
  }
  std::size_t count = 0;
  for (auto& p : ports_) count += p.devices.size();
  return count;
}

void PortRegistry::Drop(const std::shared_ptr<Device>& device) {
  if (!device) return;
  {
    std::lock_guard lock(mutex_);
    for (auto& p : ports_) std::erase(p.devices, device);
  }
  CloseDevice(*device);
}

void PortRegistry::Hold(const std::shared_ptr<Device>& device) {
  if (!device) return;
  std::lock_guard lock(mutex_);
  ++device->holders;
}

void PortRegistry::Release(const std::shared_ptr<Device>& device) {
  if (!device) return;
  std::lock_guard lock(mutex_);
  if (device->holders > 0) --device->holders;
}

void PortRegistry::CloseAll() {
  std::vector<std::shared_ptr<Device>> all;
  {
    std::lock_guard lock(mutex_);
    for (auto& p : ports_) {
      std::vector<std::shared_ptr<Device>> kept;
      for (auto& d : p.devices) (d->holders > 0 ? kept : all).push_back(d);
      p.devices = std::move(kept);
    }
  }
  for (auto& d : all) CloseDevice(*d);
}

bool PortRegistry::AnyOpen() {
  std::lock_guard lock(mutex_);
  for (auto& p : ports_)
    if (!p.devices.empty()) return true;
  return false;
}

std::size_t PortRegistry::DeviceCount() {
  std::lock_guard lock(mutex_);
  std::size_t n = 0;
  for (auto& p : ports_) n += p.devices.size();
  return n;
}

std::shared_ptr<Device> PortRegistry::DeviceAt(std::size_t index) {
  std::lock_guard lock(mutex_);
  for (auto& p : ports_) {
    if (index < p.devices.size()) return p.devices[index];
    index -= p.devices.size();
  }
  return nullptr;
}

std::size_t PortRegistry::CloseOthers(const std::shared_ptr<Device>& keep) {
  std::vector<std::shared_ptr<Device>> drop;
  std::size_t left = 0;
  {
    std::lock_guard lock(mutex_);
    for (auto& p : ports_) {
      std::vector<std::shared_ptr<Device>> kept;
      for (auto& d : p.devices) (d == keep || d->holders > 0 ? kept : drop).push_back(d);
      p.devices = std::move(kept);
      if (!p.devices.empty()) ++left;
    }
  }
  for (auto& d : drop) CloseDevice(*d);
  return left;
}

namespace {
// Holds the cross-process lock of a device for one exchange.
class SequenceLock {
 public:
  SequenceLock(DeviceSequence& s, std::chrono::milliseconds timeout) : s_(s), ok_(s.Lock(timeout)) {}
  ~SequenceLock() {
    if (ok_) s_.Unlock();
  }
  bool ok() const { return ok_; }

 private:
  DeviceSequence& s_;
  bool ok_;
};
}  // namespace

proto::Frame Exchange(Device& device, std::span<const uint8_t> payload, std::chrono::milliseconds timeout) {
  using clock = std::chrono::steady_clock;
  std::lock_guard io(device.io);
  if (device.closed || !device.channel) throw ExchangeFailure(true, "device closed");
  SequenceLock shared(*device.sequence, timeout);
  if (!shared.ok()) throw ExchangeFailure(false, "device lock not obtained in time");
  const uint32_t seq = device.sequence->Next();
  try {
    device.channel->WriteFrame(proto::EncodeFrame(0, seq, payload));
  } catch (const LinkIoError& e) {
    throw ExchangeFailure(true, e.what());
  }
  const auto deadline = clock::now() + timeout;
  std::vector<uint8_t> bytes;
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clock::now());
    if (left.count() < 0) left = std::chrono::milliseconds(0);
    bool got = false;
    try {
      got = device.channel->ReadFrame(bytes, left);
    } catch (const LinkIoError& e) {
      throw ExchangeFailure(false, e.what());
    }
    if (!got) throw ExchangeFailure(false, "time-out");
    auto frame = proto::DecodeFrame(bytes);
    // A late reply of an earlier request (or line noise) is not ours: drop it.
    if (!frame || !(frame->flags & proto::kFlagReply) || frame->seq != seq) {
      if (clock::now() >= deadline) throw ExchangeFailure(false, "time-out");
      continue;
    }
    return std::move(*frame);
  }
}

}  // namespace quillon::link
