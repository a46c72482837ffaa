#pragma once
// Internal: the per-thread message queue behind PostMessage, SendMessage,
// timers and the modal loops.
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/ui/win_types.hpp"

namespace quillon::ui {

struct SentCall {
  MSG msg;
  std::function<void()> task;  // a task instead of a message when set
  std::mutex mutex;
  std::condition_variable cv;
  bool done = false;
  bool ran = false;
  LRESULT result = 0;
  void Complete(LRESULT r, bool didRun);
};

class UiQueue {
 public:
  using Clock = std::chrono::steady_clock;
  struct Item {
    MSG msg;
    std::function<void()> task;
  };
  struct Timer {
    HWND hwnd;
    UINT_PTR id;
    std::chrono::milliseconds period;
    Clock::time_point due;
  };

  std::mutex mutex;
  std::condition_variable cv;
  std::deque<Item> posted;
  std::deque<std::shared_ptr<SentCall>> sent;
  std::vector<Timer> timers;
  std::thread::id owner;
  bool closed = false;

  void Wake() { cv.notify_all(); }
  // Fails every pending send (the thread is ending).
  void Close();
  // Drops what belongs to a destroyed window; its pending sends complete with 0.
  void ForgetWindow(HWND hwnd);
};

// This thread's queue (created on first use).
std::shared_ptr<UiQueue> ThisThreadQueue();
// The queue of the thread that owns a window (null when it is gone); safe on any thread.
std::shared_ptr<UiQueue> WindowQueue(HWND hwnd);
// Runs sent items of this thread's queue; returns how many ran.
int ServeSent(UiQueue& queue);

}  // namespace quillon::ui
