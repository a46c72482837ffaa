#pragma once
// The worker publishes each state's controls as a post of its own, so a
// window can show an earlier state's controls for a moment after the worker
// has moved on. A test that clicks what it sees waits until the window's
// thread has handled every post; then the controls are the latest state's.
#include <mutex>

#include "platform/ui/queue.hpp"

// Whether the calling thread's queue has no post left to handle; call it on
// the window's thread.
inline bool PostsHandled() {
  const auto q = quillon::ui::ThisThreadQueue();
  std::lock_guard<std::mutex> lock(q->mutex);
  return q->posted.empty();
}
