/*
 * Puts frame endpoints on Unix-domain sockets: one thread accepts for all listeners, and each
 * connection gets its own thread that hands incoming frames to the endpoint and sends back the
 * answers. The accept thread reads the listener list without a lock, so sockets are added before
 * the server is started. The connection lists are shared between threads under connMutex_.
 * Stopping ends the threads before it closes the listening sockets and removes their files.
 */
#include "sim/socket_server.hpp"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace quillon::sim {

using namespace link::proto;

namespace {
constexpr uint8_t kFlagHello = 0x04;
constexpr int kPollMs = 50;
}  // namespace

SocketServer::SocketServer(std::filesystem::path folder) : folder_(std::move(folder)) {}

SocketServer::~SocketServer() { Stop(); }

bool SocketServer::Add(const std::string& name, std::shared_ptr<FrameEndpoint> endpoint) {
  Listener l;
  l.name = name;
  l.path = folder_ / (name + ".sock");
  l.endpoint = std::move(endpoint);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  // Equality is refused too, as strcpy also writes the terminating zero: with a 108-byte sun_path,
  // 107 characters still fit.
  if (l.path.native().size() >= sizeof addr.sun_path) {
    error_ = "socket path too long: " + l.path.string();
    return false;
  }
  std::strcpy(addr.sun_path, l.path.c_str());
  // SOCK_SEQPACKET keeps message boundaries, so one recv in Serve yields one whole frame and needs
  // no reassembly.
  l.fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
  if (l.fd < 0) {
    error_ = std::strerror(errno);
    return false;
  }
  ::unlink(l.path.c_str());  // a socket left by an earlier run
  if (::bind(l.fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(l.fd, 16) != 0) {
    error_ = l.path.string() + ": " + std::strerror(errno);
    ::close(l.fd);
    return false;
  }
  listeners_.push_back(std::move(l));
  return true;
}

void SocketServer::Start() {
  stop_ = false;
  acceptThread_ = std::thread([this] { AcceptLoop(); });
}

void SocketServer::Stop() {
  stop_ = true;
  // Joined first, so that no connection is added while the ones below are shut down and joined.
  if (acceptThread_.joinable()) acceptThread_.join();
  {
    // Held for the shutdowns only: a leaving Serve takes this mutex, so joining under it would
    // deadlock.
    std::lock_guard lock(connMutex_);
    for (int fd : connFds_) ::shutdown(fd, SHUT_RDWR);
  }
  for (auto& t : connThreads_)
    if (t.joinable()) t.join();
  connThreads_.clear();
  connFds_.clear();
  for (auto& l : listeners_) {
    if (l.fd >= 0) ::close(l.fd);
    ::unlink(l.path.c_str());
  }
  listeners_.clear();
}

void SocketServer::AcceptLoop() {
  while (!stop_) {
    std::vector<pollfd> fds;
    for (auto& l : listeners_) fds.push_back({l.fd, POLLIN, 0});
    // The timeout bounds how long a set stop_ goes unnoticed.
    int n = ::poll(fds.data(), fds.size(), kPollMs);
    if (n <= 0) continue;
    for (std::size_t i = 0; i < fds.size(); ++i) {
      if (!(fds[i].revents & POLLIN)) continue;
      int c = ::accept4(listeners_[i].fd, nullptr, nullptr, SOCK_CLOEXEC);
      if (c < 0) continue;
      std::lock_guard lock(connMutex_);
      connFds_.push_back(c);
      connThreads_.emplace_back([this, c, ep = listeners_[i].endpoint] { Serve(c, ep); });
    }
  }
}

void SocketServer::Serve(int fd, std::shared_ptr<FrameEndpoint> endpoint) {
  // Ties the connection to the adapter's present epoch: accepted at 1, it ends once the endpoint
  // reports 2, and the client must connect anew.
  const uint32_t epoch = endpoint->Epoch();
  std::vector<uint8_t> buf(kFrameHeaderSize + kMaxFramePayload);
  while (!stop_) {
    pollfd p{fd, POLLIN, 0};
    int r = ::poll(&p, 1, kPollMs);
    if (r == 0) continue;
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) break;
    ssize_t got = ::recv(fd, buf.data(), buf.size(), 0);
    if (got <= 0) break;
    std::span<const uint8_t> frame(buf.data(), static_cast<std::size_t>(got));
    // The length is checked before the flag byte is read. Hellos come ahead of the epoch check, so
    // even an outdated connection learns the current epoch.
    if (got >= static_cast<ssize_t>(kFrameHeaderSize) && (buf[3] & kFlagHello)) {
      if (!endpoint->Present()) break;  // unplugged: nothing answers on this socket
      // A question to the socket, not to the adapter: what is behind it now.
      std::vector<uint8_t> p2;
      PutU32(p2, static_cast<uint32_t>(endpoint->Generation()));
      PutU32(p2, endpoint->InLoader() ? 1u : 0u);
      PutU32(p2, endpoint->Epoch());
      auto reply = EncodeFrame(kFlagHello | kFlagReply, LoadU32(buf.data() + 4), p2);
      ::send(fd, reply.data(), reply.size(), MSG_NOSIGNAL);
      continue;
    }
    if (endpoint->Epoch() != epoch) break;  // the adapter left the bus since this connection
    for (auto& reply : endpoint->OnFrame(frame)) ::send(fd, reply.data(), reply.size(), MSG_NOSIGNAL);
    // When the epoch moved while the frame was handled, its answers have still gone out before the
    // connection ends.
    if (endpoint->Epoch() != epoch) break;
  }
  ::shutdown(fd, SHUT_RDWR);
  std::lock_guard lock(connMutex_);
  // Cleared under the same lock as the close, so Stop cannot shut down an unrelated descriptor
  // that has reused the number.
  for (auto& c : connFds_)
    if (c == fd) c = -1;
  ::close(fd);
}

}  // namespace quillon::sim
