#pragma once
// The USB transports: vendor bulk interface (libusb-1.0) and HID (hidapi), both
// finding adapters by the ids of link/usb_ids.hpp.
#include "link/transport.hpp"

namespace quillon::link {

class BulkTransport : public ITransport {
 public:
  const char* Kind() const override { return "bulk"; }
  std::vector<DeviceInfo> Enumerate(bool loader) override;
  std::unique_ptr<IChannel> Open(const DeviceInfo& device) override;
};

class HidTransport : public ITransport {
 public:
  const char* Kind() const override { return "hid"; }
  std::vector<DeviceInfo> Enumerate(bool loader) override;
  std::unique_ptr<IChannel> Open(const DeviceInfo& device) override;
};

}  // namespace quillon::link
