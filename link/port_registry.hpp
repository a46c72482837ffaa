#pragma once
// The process-wide set of transports ("ports") and the adapters open on them, and
// the one place where a request meets its reply.
#include <chrono>
#include <memory>
#include <mutex>
#include <span>
#include <vector>

#include "link/device_sequence.hpp"
#include "link/protocol.hpp"
#include "link/transport.hpp"

namespace quillon::link {

struct Device {
  DeviceInfo info;
  std::unique_ptr<IChannel> channel;
  std::unique_ptr<DeviceSequence> sequence;
  std::mutex io;  // threads of this process; the sequence lock covers other processes
  bool closed = false;
  // CICE objects of this process that have the device selected (under the
  // registry's lock): closing ports leaves such a device to its holders.
  int holders = 0;
};

// Why an exchange failed; CICE turns it into the texts callers know.
class ExchangeFailure : public std::runtime_error {
 public:
  ExchangeFailure(bool write, const std::string& why) : std::runtime_error(why), write_(write) {}
  bool IsWrite() const { return write_; }

 private:
  bool write_;
};

class PortRegistry {
 public:
  static PortRegistry& Instance();

  // Replaces the transports (closing every device first). Until called, the
  // default list of DefaultTransports() is used.
  void SetTransports(std::vector<std::shared_ptr<ITransport>> transports);
  std::vector<std::shared_ptr<ITransport>> Transports();

  // Scans the transports in their order and opens every adapter found that is
  // not open yet. Returns the number of open adapters.
  std::size_t OpenAll();
  // Closes every device no CICE object of the process holds.
  void CloseAll();
  // Closes one device whoever holds it (its link is out of step).
  void Drop(const std::shared_ptr<Device>& device);
  // A CICE object selects (Hold) or lets go of (Release) a device.
  void Hold(const std::shared_ptr<Device>& device);
  void Release(const std::shared_ptr<Device>& device);
  bool AnyOpen();
  std::size_t DeviceCount();
  // Global index -> device (transport order, then device order); null when out of range.
  std::shared_ptr<Device> DeviceAt(std::size_t index);
  // Closes every device but keep and those another CICE object holds. Returns
  // the ports left.
  std::size_t CloseOthers(const std::shared_ptr<Device>& keep);

 private:
  struct Port {
    std::shared_ptr<ITransport> transport;
    std::vector<std::shared_ptr<Device>> devices;
  };
  void EnsureTransports();
  void CloseDevice(Device& d);
  std::mutex mutex_;
  bool haveTransports_ = false;
  std::vector<Port> ports_;
};

// The default transports in their fixed order: USB bulk, USB HID, serial, then the
// virtual ones (simulator sockets when QUILLON_SIM names a folder, in-process hub).
std::vector<std::shared_ptr<ITransport>> DefaultTransports();

// One request and its reply on a device: takes the device's locks, numbers the frame
// with the shared sequence number, discards frames with another number and waits up
// to timeout. Throws ExchangeFailure.
proto::Frame Exchange(Device& device, std::span<const uint8_t> payload, std::chrono::milliseconds timeout);

}  // namespace quillon::link
