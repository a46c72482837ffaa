// The link's replies as the adapter object reads them: a simulated adapter
// answers every request and the input changes, cuts or replaces its replies.
#include <deque>
#include <exception>
#include <memory>

#include "fuzz_target.hpp"
#include "link/cice.hpp"
#include "link/port_registry.hpp"
#include "link/protocol.hpp"
#include "sim/sim_adapter.hpp"

namespace {

using namespace quillon::link;

class ChangedReplies : public IChannel {
 public:
  ChangedReplies(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  void WriteFrame(std::span<const std::uint8_t> frame) override {
    for (auto& reply : adapter_.OnFrame(frame)) replies_.push_back(Change(std::move(reply)));
  }
  bool ReadFrame(std::vector<std::uint8_t>& frame, std::chrono::milliseconds) override {
    if (replies_.empty()) return false;
    frame = std::move(replies_.front());
    replies_.pop_front();
    return true;
  }
  std::uint32_t MaxTransfer() const override { return 1024; }
  void Close() override {}

 private:
  std::uint8_t Next() { return at_ < size_ ? data_[at_++] : 0; }

  std::vector<std::uint8_t> Change(std::vector<std::uint8_t> reply) {
    auto frame = proto::DecodeFrame(reply);
    if (!frame || at_ >= size_) return reply;
    std::vector<std::uint8_t>& payload = frame->payload;
    switch (Next() % 5) {
      case 0:
        return reply;  // as the adapter sent it
      case 1:          // a few bytes changed
        for (int i = Next() % 4; i >= 0 && !payload.empty(); --i) payload[Next() % payload.size()] ^= Next();
        break;
      case 2:  // cut short
        payload.resize(std::min<std::size_t>(payload.size(), Next()));
        break;
      case 3: {  // replaced by input bytes, flags too
        frame->flags = Next();
        payload.assign(Next(), 0);
        for (auto& b : payload) b = Next();
        break;
      }
      default:  // the frame itself damaged
        reply.resize(reply.size() > 4 ? reply.size() - 1 - Next() % 4 : 0);
        return reply;
    }
    return proto::EncodeFrame(frame->flags, frame->seq, payload);
  }

  // Small flashes: every run builds a new adapter, and filling megabytes of
  // erased flash was most of a run.
  static quillon::sim::SimAdapterConfig SmallAdapter() {
    quillon::sim::SimAdapterConfig config;
    config.offlineCapacity = 16 * 1024;
    config.spiFlashSize = 4096;
    return config;
  }
  quillon::sim::SimAdapter adapter_{SmallAdapter()};
  const std::uint8_t* data_;
  std::size_t size_, at_ = 0;
  std::deque<std::vector<std::uint8_t>> replies_;
};

class OneDevice : public ITransport {
 public:
  OneDevice(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  const char* Kind() const override { return "fuzz"; }
  std::vector<DeviceInfo> Enumerate(bool loader) override {
    if (loader) return {};
    DeviceInfo info;
    info.path = "fuzz";
    info.generation = 1;
    // Reached from this process only: its sequence area is the process's, not
    // a file mapped and locked anew for every run.
    info.shared = false;
    return {info};
  }
  std::unique_ptr<IChannel> Open(const DeviceInfo&) override { return std::make_unique<ChangedReplies>(data_, size_); }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
};

}  // namespace

QUILLON_FUZZ_TARGET(link_replies) {
  PortRegistry::Instance().SetTransports({std::make_shared<OneDevice>(data, size)});
  try {
    CICE ice;
    ice.Open(0);
    if (ice.IsOpen()) {
      std::uint8_t buffer[600] = {};
      try {
        ice.GetAdapterId();
      } catch (...) {
      }
      try {
        ice.WriteFlashBuffer(0x400, buffer, sizeof buffer);
      } catch (...) {
      }
      try {
        ice.ReadFlashBuffer(0x400, buffer, sizeof buffer);
      } catch (...) {
      }
      try {
        ice.Read_Block(0x20000000, 256, buffer);
      } catch (...) {
      }
    }
    ice.Close();
  } catch (...) {  // the adapter object's own exceptions and the link's
  }
  PortRegistry::Instance().CloseAll();
  return 0;
}
