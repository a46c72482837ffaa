#include "link/usb_framing.hpp"

#include <algorithm>
#include <cstring>

#include "link/protocol.hpp"

namespace quillon::link {

namespace {
using clock = std::chrono::steady_clock;

int MsLeft(clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clock::now()).count();
  return static_cast<int>(std::max<int64_t>(0, left));
}

// Takes one whole frame off the front of pending when it is there. A header that
// cannot start a frame drops the stream collected so far: the engine times out and
// the port is reopened.
bool TakeFrame(std::vector<uint8_t>& pending, std::vector<uint8_t>& frame) {
  if (pending.size() < proto::kFrameHeaderSize) return false;
  if (proto::LoadU16(pending.data()) != proto::kFrameMagic ||
      proto::LoadU32(pending.data() + 8) > proto::kMaxFramePayload) {
    pending.clear();
    return false;
  }
  std::size_t need = proto::FrameLengthFromHeader(pending);
  if (pending.size() < need) return false;
  frame.assign(pending.begin(), pending.begin() + need);
  pending.erase(pending.begin(), pending.begin() + need);
  return true;
}
}  // namespace

// ------------------------------------------------------------------ HID
void HidChannel::WriteFrame(std::span<const uint8_t> frame) {
  if (!io_) throw LinkIoError("channel closed");
  uint8_t report[kHidReportSize];
  std::size_t at = 0;
  while (at < frame.size()) {
    std::size_t n = std::min(frame.size() - at, kHidReportSize - 1);
    std::memset(report, 0, sizeof report);
    report[0] = static_cast<uint8_t>(n);
    std::memcpy(report + 1, frame.data() + at, n);
    if (!io_->WriteReport(report)) throw LinkIoError("HID write failed");
    at += n;
  }
}

bool HidChannel::ReadFrame(std::vector<uint8_t>& frame, std::chrono::milliseconds timeout) {
  if (!io_) throw LinkIoError("channel closed");
  const auto deadline = clock::now() + timeout;
  uint8_t report[kHidReportSize];
  for (;;) {
    if (TakeFrame(pending_, frame)) return true;
    // A device that keeps sending reports that are not ours must not keep the caller
    // (who holds the device lock) past its deadline: every pass checks it.
    if (clock::now() >= deadline) return false;
    int r = io_->ReadReport(report, MsLeft(deadline));
    if (r < 0) throw LinkIoError("HID read failed");
    if (r == 0) return false;
    std::size_t n = report[0];
    if (n == 0 || n > kHidReportSize - 1) continue;  // not one of ours
    pending_.insert(pending_.end(), report + 1, report + 1 + n);
  }
}

void HidChannel::Close() {
  if (io_) io_->Close();
  io_.reset();
  pending_.clear();
}

// ------------------------------------------------------------------ bulk
void BulkChannel::WriteFrame(std::span<const uint8_t> frame) {
  if (!io_) throw LinkIoError("channel closed");
  int n = io_->Out(frame.data(), static_cast<int>(frame.size()), 1000);
  if (n != static_cast<int>(frame.size())) throw LinkIoError("bulk write failed");
}

bool BulkChannel::ReadFrame(std::vector<uint8_t>& frame, std::chrono::milliseconds timeout) {
  if (!io_) throw LinkIoError("channel closed");
  const auto deadline = clock::now() + timeout;
  std::vector<uint8_t> buf(proto::kFrameHeaderSize + proto::kMaxFramePayload);
  for (;;) {
    if (TakeFrame(pending_, frame)) return true;
    // Bytes that never make a frame (a bad header drops them) end at the deadline too.
    if (clock::now() >= deadline) return false;
    int n = io_->In(buf.data(), static_cast<int>(buf.size()), MsLeft(deadline));
    if (n < 0) throw LinkIoError("bulk read failed");
    if (n == 0) return false;
    pending_.insert(pending_.end(), buf.begin(), buf.begin() + n);
  }
}

void BulkChannel::Close() {
  if (io_) io_->Close();
  io_.reset();
  pending_.clear();
}

}  // namespace quillon::link
