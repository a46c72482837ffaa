#pragma once
// Transports carry whole frames to and from one adapter. They are process-wide and
// scanned in a fixed order; CICE never knows which one is underneath.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

namespace quillon::link {

// A broken channel (device gone, write refused). The request engine turns it into
// the texts the callers know.
class LinkIoError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct DeviceInfo {
  std::string path;  // unique among all transports, e.g. "hub:a0", "/run/sim/varrow1-a.sock"
  std::string serial;
  int generation = -1;  // 0, 1, 2; -1 when the transport cannot tell
  bool loader = false;  // the device is an adapter's boot loader
  bool shared = true;   // other processes may reach it too (their requests share its sequence area)
};

class IChannel {
 public:
  virtual ~IChannel() = default;
  // Sends one whole frame. Throws LinkIoError.
  virtual void WriteFrame(std::span<const uint8_t> frame) = 0;
  // Waits up to timeout for one whole frame. False on time-out; throws LinkIoError
  // when the channel is broken.
  virtual bool ReadFrame(std::vector<uint8_t>& frame, std::chrono::milliseconds timeout) = 0;
  // Request payload bytes per frame (a multiple of 4).
  virtual uint32_t MaxTransfer() const = 0;
  virtual void Close() = 0;
};

class ITransport {
 public:
  virtual ~ITransport() = default;
  virtual const char* Kind() const = 0;
  // Adapters (loader false) or boot loaders (loader true) present now.
  virtual std::vector<DeviceInfo> Enumerate(bool loader) = 0;
  virtual std::unique_ptr<IChannel> Open(const DeviceInfo& device) = 0;
};

// Payload bytes of one request frame on every transport of ours.
constexpr uint32_t kDefaultMaxTransfer = 1024;

// Reply time-outs are scaled by this percentage; tests shrink them so a dead peer
// is noticed in milliseconds instead of seconds. Normal runs never change it.
void SetTimeoutPercentForTesting(int percent);
std::chrono::milliseconds ScaledTimeout(uint32_t ms);

// The fixed pauses a real chip needs to settle before it answers (after a reset,
// a key code, a clock change). The simulated chip is settled at once: the tests
// waive them with QUILLON_TEST_NO_SETTLE_PAUSES=1 in the environment, which the
// programs they start inherit. Normal runs never set it.
void SettlePause(std::chrono::milliseconds pause);

}  // namespace quillon::link
