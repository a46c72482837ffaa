// The link's framers and replies as the host reads them: frame headers, the
// serial SLIP stream, HID reports and bulk transfers from a device that sends
// the input.
#include <algorithm>
#include <cstring>
#include <memory>

#include "fuzz_target.hpp"
#include "link/protocol.hpp"
#include "link/slip.hpp"
#include "link/usb_framing.hpp"

namespace {

using namespace quillon::link;

// A device whose reports are the input, 64 bytes at a time, then silence.
class InputReports : public HidReportIo {
 public:
  InputReports(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  bool WriteReport(const std::uint8_t*) override { return true; }
  int ReadReport(std::uint8_t* report, int) override {
    if (at_ >= size_) return 0;
    const std::size_t n = std::min(kHidReportSize, size_ - at_);
    std::memset(report, 0, kHidReportSize);
    std::memcpy(report, data_ + at_, n);
    at_ += n;
    return 1;
  }
  void Close() override {}

 private:
  const std::uint8_t* data_;
  std::size_t size_, at_ = 0;
};

// A bulk endpoint that hands out the input in pieces whose sizes the input picks.
class InputBulk : public BulkIo {
 public:
  InputBulk(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  int Out(const std::uint8_t*, int length, int) override { return length; }
  int In(std::uint8_t* out, int capacity, int) override {
    if (at_ >= size_ || capacity <= 0) return 0;
    const std::size_t piece = 1 + data_[at_] % 97u;
    const std::size_t n = std::min({piece, size_ - at_, static_cast<std::size_t>(capacity)});
    std::memcpy(out, data_ + at_, n);
    at_ += n;
    return static_cast<int>(n);
  }
  void Close() override {}

 private:
  const std::uint8_t* data_;
  std::size_t size_, at_ = 0;
};

}  // namespace

QUILLON_FUZZ_TARGET(link_frames) {
  const std::span<const std::uint8_t> bytes(data, size);
  proto::DecodeFrame(bytes);
  proto::FrameLengthFromHeader(bytes);
  slip::Decoder decoder;
  for (std::uint8_t b : bytes)
    if (auto frame = decoder.Feed(b)) proto::DecodeFrame(*frame);
  std::vector<std::uint8_t> frame;
  try {
    HidChannel hid(std::make_unique<InputReports>(data, size));
    for (int i = 0; i < 4 && hid.ReadFrame(frame, std::chrono::milliseconds(1)); ++i) proto::DecodeFrame(frame);
  } catch (const std::exception&) {
  }
  try {
    BulkChannel bulk(std::make_unique<InputBulk>(data, size));
    for (int i = 0; i < 4 && bulk.ReadFrame(frame, std::chrono::milliseconds(1)); ++i) proto::DecodeFrame(frame);
  } catch (const std::exception&) {
  }
  return 0;
}
