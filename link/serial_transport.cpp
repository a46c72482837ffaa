#include "link/serial_transport.hpp"

#include <glob.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "link/protocol.hpp"
#include "link/slip.hpp"
#include "link/usb_ids.hpp"
#include "platform/os/serial_line.hpp"

namespace quillon::link {

namespace {
constexpr int kProbeTimeoutMs = 300;

int OpenRaw(const std::string& path) {
  std::string err;
  const int fd = os::OpenRawSerialLine(path, &err);
  if (fd < 0) throw LinkIoError(err);
  return fd;
}

class SerialChannel : public IChannel {
 public:
  explicit SerialChannel(int fd) : fd_(fd) {}
  ~SerialChannel() override { Close(); }

  void WriteFrame(std::span<const uint8_t> frame) override {
    if (fd_ < 0) throw LinkIoError("channel closed");
    auto bytes = slip::Encode(frame);
    std::size_t done = 0;
    while (done < bytes.size()) {
      ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
      if (n > 0) {
        done += static_cast<std::size_t>(n);
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && errno == EAGAIN) {
        pollfd p{fd_, POLLOUT, 0};
        if (::poll(&p, 1, 1000) > 0) continue;
      }
      throw LinkIoError("serial write failed");
    }
  }

  bool ReadFrame(std::vector<uint8_t>& frame, std::chrono::milliseconds timeout) override {
    using clock = std::chrono::steady_clock;
    if (fd_ < 0) throw LinkIoError("channel closed");
    const auto deadline = clock::now() + timeout;
    for (;;) {
      while (pos_ < len_) {
        if (auto f = decoder_.Feed(buf_[pos_++])) {
          frame = std::move(*f);
          return true;
        }
      }
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clock::now()).count();
      if (left <= 0) return false;
      pollfd p{fd_, POLLIN, 0};
      int r = ::poll(&p, 1, static_cast<int>(left));
      if (r < 0 && errno == EINTR) continue;
      if (r < 0) throw LinkIoError("serial poll failed");
      if (r == 0) return false;
      if (p.revents & (POLLHUP | POLLERR | POLLNVAL) && !(p.revents & POLLIN)) throw LinkIoError("serial line hung up");
      ssize_t n = ::read(fd_, buf_, sizeof buf_);
      if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
      if (n <= 0) throw LinkIoError("serial line hung up");
      pos_ = 0;
      len_ = static_cast<std::size_t>(n);
    }
  }

  uint32_t MaxTransfer() const override { return kDefaultMaxTransfer; }

  void Close() override {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_;
  slip::Decoder decoder_;
  uint8_t buf_[4096];
  std::size_t pos_ = 0, len_ = 0;
};

// The USB ids of the device behind a tty, from sysfs; false when it has none.
bool TtyUsbIds(const std::string& devPath, uint16_t& vid, uint16_t& pid) {
  namespace fs = std::filesystem;
  std::error_code ec;
  fs::path dev = fs::canonical(fs::path("/sys/class/tty") / fs::path(devPath).filename() / "device", ec);
  if (ec) return false;
  // The tty's device is a USB interface; its parent carries the ids.
  for (fs::path p = dev; !p.empty() && p != p.root_path(); p = p.parent_path()) {
    std::ifstream v(p / "idVendor"), d(p / "idProduct");
    unsigned a = 0, b = 0;
    if (v >> std::hex >> a && d >> std::hex >> b) {
      vid = static_cast<uint16_t>(a);
      pid = static_cast<uint16_t>(b);
      return true;
    }
  }
  return false;
}

int GenerationOf(uint32_t productId) {
  if (productId == proto::kProductIdGen1 || productId == 0x00D4874Fu) return 1;
  if (productId == proto::kProductIdGen2) return 2;
  uint32_t hi = productId >> 16;
  if (hi == 0x4001 || hi == 0x3001 || hi == 0x0001) return 0;
  return -1;
}
}  // namespace

SerialTransport::SerialTransport(std::vector<std::string> ports) : ports_(std::move(ports)) {}

std::vector<std::string> SerialTransport::Candidates() const {
  if (!ports_.empty()) return ports_;
  std::vector<std::string> out;
  auto table = UsbIdTable();
  glob_t g{};
  if (::glob("/dev/ttyACM*", 0, nullptr, &g) == 0) {
    for (std::size_t i = 0; i < g.gl_pathc; ++i) {
      uint16_t vid = 0, pid = 0;
      if (!TtyUsbIds(g.gl_pathv[i], vid, pid)) continue;
      for (const auto& id : table) {
        if (id.kind == UsbKind::kSerial && id.vid == vid && id.pid == pid) {
          out.emplace_back(g.gl_pathv[i]);
          break;
        }
      }
    }
  }
  ::globfree(&g);
  if (const char* env = std::getenv("QUILLON_SERIAL_PORTS"); env && *env) {
    std::stringstream in(env);
    std::string p;
    while (std::getline(in, p, ':'))
      if (!p.empty()) out.push_back(p);
  }
  return out;
}

std::vector<DeviceInfo> SerialTransport::Enumerate(bool loader) {
  std::vector<DeviceInfo> out;
  if (loader) return out;  // boot loaders speak HID only
  for (const auto& path : Candidates()) {
    // Only a line that answers an identify request is an adapter.
    try {
      SerialChannel ch(OpenRaw(path));
      std::vector<uint8_t> req(proto::kIdentifyRequestSize, 0xFF);
      proto::StoreU32(req.data() + 4, 0xFFFFFFFFu);
      ch.WriteFrame(proto::EncodeFrame(0, 0, req));
      std::vector<uint8_t> bytes;
      if (!ch.ReadFrame(bytes, std::chrono::milliseconds(kProbeTimeoutMs))) continue;
      auto f = proto::DecodeFrame(bytes);
      if (!f || !(f->flags & proto::kFlagReply) || (f->flags & proto::kFlagError) ||
          f->payload.size() != proto::kIdentifyReplySize)
        continue;
      DeviceInfo info;
      info.path = path;
      info.serial = path;
      info.generation = GenerationOf(proto::WordAt(f->payload, 1));
      out.push_back(info);
    } catch (const LinkIoError&) {
    }
  }
  return out;
}

std::unique_ptr<IChannel> SerialTransport::Open(const DeviceInfo& device) {
  return std::make_unique<SerialChannel>(OpenRaw(device.path));
}

}  // namespace quillon::link
