#pragma once
// The in-process virtual transport: adapters (simulated ones) attached to a hub in
// this process. Unit tests and benchmarks use it; it costs nothing when empty.
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "link/protocol.hpp"
#include "link/transport.hpp"

namespace quillon::link {

class InProcessHub {
 public:
  static InProcessHub& Instance();
  // Devices are listed in the order of their names.
  void Attach(const std::string& name, std::shared_ptr<proto::FrameEndpoint> endpoint);
  void Detach(const std::string& name);
  void DetachAll();
  std::shared_ptr<proto::FrameEndpoint> Find(const std::string& name);
  std::map<std::string, std::shared_ptr<proto::FrameEndpoint>> List();

 private:
  std::mutex mutex_;
  std::map<std::string, std::shared_ptr<proto::FrameEndpoint>> endpoints_;
};

class HubTransport : public ITransport {
 public:
  const char* Kind() const override { return "hub"; }
  std::vector<DeviceInfo> Enumerate(bool loader) override;
  std::unique_ptr<IChannel> Open(const DeviceInfo& device) override;
};

}  // namespace quillon::link
