#pragma once
// The serial transport: adapters on a serial line, frames SLIP-delimited with a
// CRC-32, 115200 8N1 raw. Candidates are the USB CDC ports (/dev/ttyACM*) whose
// USB ids the id table lists as serial adapters, and the ports QUILLON_SERIAL_PORTS
// names (colon-separated); nothing is sent to any other line.
#include <string>
#include <vector>

#include "link/transport.hpp"

namespace quillon::link {

class SerialTransport : public ITransport {
 public:
  // No ports given: the candidates described above.
  explicit SerialTransport(std::vector<std::string> ports = {});
  const char* Kind() const override { return "serial"; }
  std::vector<DeviceInfo> Enumerate(bool loader) override;
  std::unique_ptr<IChannel> Open(const DeviceInfo& device) override;

 private:
  std::vector<std::string> Candidates() const;
  std::vector<std::string> ports_;
};

}  // namespace quillon::link
