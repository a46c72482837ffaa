#pragma once
// The virtual transport to simulated adapters served on Unix-domain sockets in one
// folder (by quillon-sim). The folder comes from QUILLON_SIM unless given.
#include <filesystem>

#include "link/transport.hpp"

namespace quillon::link {

class SocketTransport : public ITransport {
 public:
  // An empty folder means: the one QUILLON_SIM names, or none (no devices).
  explicit SocketTransport(std::filesystem::path folder = {});
  const char* Kind() const override { return "virtual"; }
  std::vector<DeviceInfo> Enumerate(bool loader) override;
  std::unique_ptr<IChannel> Open(const DeviceInfo& device) override;

 private:
  std::filesystem::path folder_;
};

}  // namespace quillon::link
