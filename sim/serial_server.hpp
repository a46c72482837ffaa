#pragma once
// Serves one simulated adapter on a byte stream (the master side of a pseudo-
// terminal, or any serial line), with the framing of link/slip.hpp.
#include <atomic>
#include <memory>
#include <thread>

#include "link/protocol.hpp"

namespace quillon::sim {

class SerialServer {
 public:
  // Takes ownership of fd.
  SerialServer(int fd, std::shared_ptr<link::proto::FrameEndpoint> endpoint);
  ~SerialServer();
  SerialServer(const SerialServer&) = delete;
  SerialServer& operator=(const SerialServer&) = delete;

 private:
  void Run();
  int fd_;
  std::shared_ptr<link::proto::FrameEndpoint> endpoint_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

}  // namespace quillon::sim
