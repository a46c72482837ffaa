#pragma once
// Frames over USB: the device I/O is behind a small interface so the framing can be
// tested without hardware.
#include <chrono>
#include <cstdint>
#include <memory>
#include <vector>

#include "link/transport.hpp"

namespace quillon::link {

// HID: 64-byte reports. Byte 0 of a report = how many frame bytes follow (1-63).
constexpr std::size_t kHidReportSize = 64;

class HidReportIo {
 public:
  virtual ~HidReportIo() = default;
  // Writes one report (exactly kHidReportSize bytes). False on failure.
  virtual bool WriteReport(const uint8_t* report) = 0;
  // Reads one report into report[kHidReportSize]: 1 got one, 0 time-out, -1 failure.
  virtual int ReadReport(uint8_t* report, int timeoutMs) = 0;
  virtual void Close() = 0;
};

class HidChannel : public IChannel {
 public:
  explicit HidChannel(std::unique_ptr<HidReportIo> io) : io_(std::move(io)) {}
  ~HidChannel() override { Close(); }
  void WriteFrame(std::span<const uint8_t> frame) override;
  bool ReadFrame(std::vector<uint8_t>& frame, std::chrono::milliseconds timeout) override;
  uint32_t MaxTransfer() const override { return kDefaultMaxTransfer; }
  void Close() override;

 private:
  std::unique_ptr<HidReportIo> io_;
  std::vector<uint8_t> pending_;
};

// Bulk: whole frames per transfer; a reply longer than one transfer continues in
// the next.
class BulkIo {
 public:
  virtual ~BulkIo() = default;
  // Returns bytes moved, 0 on time-out (reads only), -1 on failure.
  virtual int Out(const uint8_t* data, int length, int timeoutMs) = 0;
  virtual int In(uint8_t* data, int capacity, int timeoutMs) = 0;
  virtual void Close() = 0;
};

class BulkChannel : public IChannel {
 public:
  explicit BulkChannel(std::unique_ptr<BulkIo> io) : io_(std::move(io)) {}
  ~BulkChannel() override { Close(); }
  void WriteFrame(std::span<const uint8_t> frame) override;
  bool ReadFrame(std::vector<uint8_t>& frame, std::chrono::milliseconds timeout) override;
  uint32_t MaxTransfer() const override { return kDefaultMaxTransfer; }
  void Close() override;

 private:
  std::unique_ptr<BulkIo> io_;
  std::vector<uint8_t> pending_;
};

}  // namespace quillon::link
