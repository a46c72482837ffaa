/*
 * Runs a background thread that reads raw bytes from the descriptor, rebuilds frames through a
 * SLIP decoder, hands finished frames to the endpoint and writes the encoded replies back on the
 * same descriptor. The constructor starts the thread, and the destructor joins it before closing
 * the descriptor.
 */
#include "sim/serial_server.hpp"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

#include "link/slip.hpp"

namespace quillon::sim {

namespace {
bool WriteAll(int fd, const std::vector<uint8_t>& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
    } else if (n < 0 && (errno == EINTR || errno == EAGAIN)) {
      pollfd p{fd, POLLOUT, 0};
      ::poll(&p, 1, 50);
    } else {
      return false;
    }
  }
  return true;
}
}  // namespace

SerialServer::SerialServer(int fd, std::shared_ptr<link::proto::FrameEndpoint> endpoint)
    : fd_(fd), endpoint_(std::move(endpoint)) {
  thread_ = std::thread([this] { Run(); });
}

SerialServer::~SerialServer() {
  stop_ = true;
  if (thread_.joinable()) thread_.join();
  ::close(fd_);
}

void SerialServer::Run() {
  // Lives outside the loop, so a frame split over two reads is still put together.
  link::slip::Decoder decoder;
  uint8_t buf[4096];
  while (!stop_) {
    pollfd p{fd_, POLLIN, 0};
    // An idle line wakes after 50 ms to look at stop_ again.
    int r = ::poll(&p, 1, 50);
    if (r <= 0) continue;
    ssize_t n = ::read(fd_, buf, sizeof buf);
    if (n <= 0) {
      // EIO on a pseudo-terminal master: nobody has the line open right now.
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      continue;
    }
    for (ssize_t i = 0; i < n; ++i) {
      auto frame = decoder.Feed(buf[i]);
      if (!frame) continue;
      for (auto& reply : endpoint_->OnFrame(*frame)) WriteAll(fd_, link::slip::Encode(reply));
    }
  }
}

}  // namespace quillon::sim
