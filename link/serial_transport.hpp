#pragma once
// The serial transport: adapters on a serial line (USB CDC ports, /dev/ttyACM*, or
// ports named in QUILLON_SERIAL_PORTS, colon-separated), frames SLIP-delimited with
// a CRC-32, 115200 8N1 raw.
#include <string>
#include <vector>

#include "link/transport.hpp"

namespace quillon::link {

class SerialTransport : public ITransport {
 public:
  // No ports given: /dev/ttyACM* plus the ports QUILLON_SERIAL_PORTS names.
  explicit SerialTransport(std::vector<std::string> ports = {});
  const char* Kind() const override { return "serial"; }
  std::vector<DeviceInfo> Enumerate(bool loader) override;
  std::unique_ptr<IChannel> Open(const DeviceInfo& device) override;

 private:
  std::vector<std::string> Candidates() const;
  std::vector<std::string> ports_;
};

}  // namespace quillon::link
