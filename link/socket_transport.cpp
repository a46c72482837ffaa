#include "link/socket_transport.hpp"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "link/protocol.hpp"

namespace quillon::link {

namespace {
constexpr uint8_t kFlagHello = 0x04;
constexpr int kHelloTimeoutMs = 1000;

int Connect(const std::filesystem::path& path) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  if (path.native().size() >= sizeof addr.sun_path) throw LinkIoError("socket path too long");
  std::strcpy(addr.sun_path, path.c_str());
  int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
  if (fd < 0) throw LinkIoError(std::strerror(errno));
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    int e = errno;
    ::close(fd);
    throw LinkIoError(path.string() + ": " + std::strerror(e));
  }
  return fd;
}

// Waits for one message; false on time-out, throws when the peer is gone.
bool Receive(int fd, std::vector<uint8_t>& out, std::chrono::milliseconds timeout) {
  using clock = std::chrono::steady_clock;
  const auto deadline = clock::now() + timeout;
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clock::now()).count();
    pollfd p{fd, POLLIN, 0};
    int r = ::poll(&p, 1, static_cast<int>(std::max<int64_t>(0, left)));
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) throw LinkIoError(std::strerror(errno));
    if (r == 0) return false;
    out.resize(proto::kFrameHeaderSize + proto::kMaxFramePayload);
    ssize_t got = ::recv(fd, out.data(), out.size(), 0);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) throw LinkIoError("simulator closed the connection");
    out.resize(static_cast<std::size_t>(got));
    return true;
  }
}

class SocketChannel : public IChannel {
 public:
  explicit SocketChannel(int fd) : fd_(fd) {}
  ~SocketChannel() override { Close(); }
  void WriteFrame(std::span<const uint8_t> frame) override {
    if (fd_ < 0) throw LinkIoError("channel closed");
    ssize_t n = ::send(fd_, frame.data(), frame.size(), MSG_NOSIGNAL);
    if (n != static_cast<ssize_t>(frame.size())) throw LinkIoError("simulator does not take the frame");
  }
  bool ReadFrame(std::vector<uint8_t>& frame, std::chrono::milliseconds timeout) override {
    if (fd_ < 0) throw LinkIoError("channel closed");
    return Receive(fd_, frame, timeout);
  }
  uint32_t MaxTransfer() const override { return kDefaultMaxTransfer; }
  void Close() override {
    if (fd_ >= 0) {
      ::shutdown(fd_, SHUT_RDWR);
      ::close(fd_);
      fd_ = -1;
    }
  }

 private:
  int fd_;
};
}  // namespace

namespace {
std::mutex g_folderMutex;
std::filesystem::path g_folderSetting;
}  // namespace

void SetSimulatorFolder(const std::filesystem::path& folder) {
  std::lock_guard lock(g_folderMutex);
  g_folderSetting = folder;
}

std::filesystem::path SimulatorFolder() {
  {
    std::lock_guard lock(g_folderMutex);
    if (!g_folderSetting.empty()) return g_folderSetting;
  }
  if (const char* env = std::getenv("QUILLON_SIM"); env && *env) return env;
  return {};
}

SocketTransport::SocketTransport(std::filesystem::path folder) : folder_(std::move(folder)) {
  if (folder_.empty()) folder_ = SimulatorFolder();
}

std::vector<DeviceInfo> SocketTransport::Enumerate(bool loader) {
  std::vector<DeviceInfo> out;
  if (folder_.empty()) return out;
  std::error_code ec;
  std::vector<std::filesystem::path> sockets;
  for (auto& entry : std::filesystem::directory_iterator(folder_, ec)) {
    if (entry.path().extension() == ".sock") sockets.push_back(entry.path());
  }
  std::sort(sockets.begin(), sockets.end());
  for (auto& path : sockets) {
    try {
      int fd = Connect(path);
      auto hello = proto::EncodeFrame(kFlagHello, 0, {});
      std::vector<uint8_t> answer;
      bool ok = ::send(fd, hello.data(), hello.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(hello.size()) &&
                Receive(fd, answer, std::chrono::milliseconds(kHelloTimeoutMs));
      ::close(fd);
      auto f = ok ? proto::DecodeFrame(answer) : std::nullopt;
      if (!f || !(f->flags & kFlagHello) || f->payload.size() < 12) continue;
      bool inLoader = proto::WordAt(f->payload, 1) != 0;
      if (inLoader != loader) continue;
      DeviceInfo info;
      info.path = path.string();
      info.serial = path.stem().string();
      info.generation = static_cast<int>(proto::WordAt(f->payload, 0));
      info.loader = inLoader;
      out.push_back(info);
    } catch (const LinkIoError&) {
      // a socket nobody serves any more
    }
  }
  return out;
}

std::unique_ptr<IChannel> SocketTransport::Open(const DeviceInfo& device) {
  return std::make_unique<SocketChannel>(Connect(device.path));
}

}  // namespace quillon::link
