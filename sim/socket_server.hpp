#pragma once
// Serves simulated adapters on Unix-domain sockets in one folder, one socket per
// adapter ("<name>.sock"), for other processes (the program, tests, benchmarks).
#include <atomic>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "link/protocol.hpp"

namespace quillon::sim {

class SocketServer {
 public:
  explicit SocketServer(std::filesystem::path folder);
  ~SocketServer();  // Stop()
  SocketServer(const SocketServer&) = delete;
  SocketServer& operator=(const SocketServer&) = delete;

  // Creates the socket; false when it cannot (the reason in LastError()).
  bool Add(const std::string& name, std::shared_ptr<link::proto::FrameEndpoint> endpoint);
  void Start();
  void Stop();
  const std::string& LastError() const { return error_; }
  const std::filesystem::path& Folder() const { return folder_; }

 private:
  struct Listener {
    std::string name;
    std::filesystem::path path;
    int fd = -1;
    std::shared_ptr<link::proto::FrameEndpoint> endpoint;
  };
  void AcceptLoop();
  void Serve(int fd, std::shared_ptr<link::proto::FrameEndpoint> endpoint);

  std::filesystem::path folder_;
  std::vector<Listener> listeners_;
  std::atomic<bool> stop_{false};
  std::thread acceptThread_;
  std::mutex connMutex_;
  std::vector<std::thread> connThreads_;
  std::vector<int> connFds_;
  std::string error_;
};

}  // namespace quillon::sim
