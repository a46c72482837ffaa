#pragma once
// The virtual transport to simulated adapters served on Unix-domain sockets in one
// folder (by quillon-sim). The folder comes from QUILLON_SIM unless given.
#include <filesystem>

#include "link/transport.hpp"

namespace quillon::link {

// The folder a setting names for the simulator; it wins over QUILLON_SIM. Empty
// clears it. Takes effect for transports created afterwards.
void SetSimulatorFolder(const std::filesystem::path& folder);
std::filesystem::path SimulatorFolder();

class SocketTransport : public ITransport {
 public:
  // An empty folder means SimulatorFolder(): the setting, else QUILLON_SIM, else
  // none (no devices).
  explicit SocketTransport(std::filesystem::path folder = {});
  const char* Kind() const override { return "virtual"; }
  std::vector<DeviceInfo> Enumerate(bool loader) override;
  std::unique_ptr<IChannel> Open(const DeviceInfo& device) override;

 private:
  std::filesystem::path folder_;
};

}  // namespace quillon::link
