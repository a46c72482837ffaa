#pragma once
// Stands between the link and a simulated adapter and, once armed, holds the
// first request of another thread for which its condition is true until the test
// lets it go: the test acts at a known point of a worker's operation. Requests of
// the thread that armed it (the window's, answering the worker) always pass.
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "link/protocol.hpp"

namespace quillon::test {

class GateEndpoint : public link::proto::FrameEndpoint {
 public:
  explicit GateEndpoint(std::shared_ptr<link::proto::FrameEndpoint> inner) : inner_(std::move(inner)) {}

  std::vector<std::vector<uint8_t>> OnFrame(std::span<const uint8_t> frame) override {
    std::function<bool()> hold;
    {
      std::lock_guard lock(mutex_);
      if (std::this_thread::get_id() != armedBy_) hold = hold_;
    }
    // The condition runs without the gate's lock: it may look at the chip.
    if (hold && hold()) {
      std::unique_lock lock(mutex_);
      hold_ = nullptr;
      held_ = true;
      changed_.notify_all();
      // A test that never lets go fails on its own; the request then goes on.
      changed_.wait_for(lock, std::chrono::seconds(60), [&] { return released_; });
    }
    return inner_->OnFrame(frame);
  }
  int Generation() const override { return inner_->Generation(); }
  bool InLoader() const override { return inner_->InLoader(); }
  uint32_t Epoch() const override { return inner_->Epoch(); }
  bool Present() const override { return inner_->Present(); }

  // The next request for which hold() is true waits (hold runs on the link's thread).
  void Arm(std::function<bool()> hold) {
    std::lock_guard lock(mutex_);
    hold_ = std::move(hold);
    armedBy_ = std::this_thread::get_id();
    held_ = released_ = false;
  }
  bool Held() {
    std::lock_guard lock(mutex_);
    return held_;
  }
  void Release() {
    std::lock_guard lock(mutex_);
    released_ = true;
    changed_.notify_all();
  }

 private:
  std::shared_ptr<link::proto::FrameEndpoint> inner_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::function<bool()> hold_;
  std::thread::id armedBy_;
  bool held_ = false, released_ = false;
};

}  // namespace quillon::test
