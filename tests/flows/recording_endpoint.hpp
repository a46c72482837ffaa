#pragma once
// Stands between the link and a simulated adapter and keeps every request the
// program sent, so a test can prove what did (or did not) cross the link.
#include <memory>
#include <mutex>
#include <vector>

#include "link/protocol.hpp"

namespace quillon::test {

class RecordingEndpoint : public link::proto::FrameEndpoint {
 public:
  struct Request {
    uint32_t command = 0;
    std::vector<uint32_t> words;  // the payload after the command word
  };

  explicit RecordingEndpoint(std::shared_ptr<link::proto::FrameEndpoint> inner) : inner_(std::move(inner)) {}

  std::vector<std::vector<uint8_t>> OnFrame(std::span<const uint8_t> frame) override {
    if (auto f = link::proto::DecodeFrame(frame)) {
      Request r;
      r.command = link::proto::WordAt(f->payload, 0);
      for (std::size_t i = 1; 4 * (i + 1) <= f->payload.size(); ++i)
        r.words.push_back(link::proto::WordAt(f->payload, i));
      std::lock_guard<std::mutex> lock(mutex_);
      requests_.push_back(std::move(r));
    }
    return inner_->OnFrame(frame);
  }
  int Generation() const override { return inner_->Generation(); }
  bool InLoader() const override { return inner_->InLoader(); }
  uint32_t Epoch() const override { return inner_->Epoch(); }

  std::vector<Request> Requests() {
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_;
  }
  void Clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    requests_.clear();
  }

 private:
  std::shared_ptr<link::proto::FrameEndpoint> inner_;
  std::mutex mutex_;
  std::vector<Request> requests_;
};

}  // namespace quillon::test
