#include "platform/ui/queue.hpp"

#include <algorithm>

#include "platform/ui/host.hpp"
#include "platform/ui/window.hpp"

namespace quillon::ui {

void SentCall::Complete(LRESULT r, bool didRun) {
  std::lock_guard<std::mutex> lock(mutex);
  result = r;
  ran = didRun;
  done = true;
  cv.notify_all();
}

void UiQueue::Close() {
  std::deque<std::shared_ptr<SentCall>> pending;
  {
    std::lock_guard<std::mutex> lock(mutex);
    closed = true;
    pending.swap(sent);
    posted.clear();
    timers.clear();
  }
  for (auto& call : pending) call->Complete(0, false);
}

void UiQueue::ForgetWindow(HWND hwnd) {
  std::vector<std::shared_ptr<SentCall>> dropped;
  {
    std::lock_guard<std::mutex> lock(mutex);
    timers.erase(std::remove_if(timers.begin(), timers.end(), [&](const Timer& t) { return t.hwnd == hwnd; }),
                 timers.end());
    for (auto it = sent.begin(); it != sent.end();) {
      if (!(*it)->task && (*it)->msg.hwnd == hwnd) {
        dropped.push_back(*it);
        it = sent.erase(it);
      } else {
        ++it;
      }
    }
  }
  for (auto& call : dropped) call->Complete(0, false);
}

namespace {

struct QueueHolder {
  std::shared_ptr<UiQueue> queue;
  ~QueueHolder() {
    if (queue) queue->Close();
  }
};
thread_local QueueHolder t_holder;

void RunSent(const std::shared_ptr<SentCall>& call) {
  if (call->task) {
    call->task();
    call->Complete(0, true);
    return;
  }
  if (!GetState(call->msg.hwnd)) {
    call->Complete(0, false);
    return;
  }
  const LRESULT r = DispatchToWindow(call->msg.hwnd, call->msg.message, call->msg.wParam, call->msg.lParam);
  call->Complete(r, true);
}

// Pops one runnable item (sent first, then posted, then a due timer).
bool RunOne(UiQueue& q) {
  std::unique_lock<std::mutex> lock(q.mutex);
  if (!q.sent.empty()) {
    auto call = q.sent.front();
    q.sent.pop_front();
    lock.unlock();
    RunSent(call);
    return true;
  }
  if (!q.posted.empty()) {
    UiQueue::Item item = std::move(q.posted.front());
    q.posted.pop_front();
    lock.unlock();
    if (item.task) {
      item.task();
    } else if (GetState(item.msg.hwnd)) {  // a post to a destroyed window is dropped here
      DeliverInput(item.msg);
    }
    return true;
  }
  const auto now = UiQueue::Clock::now();
  for (auto& t : q.timers) {
    if (t.due <= now) {
      t.due = now + t.period;
      const HWND hwnd = t.hwnd;
      const UINT_PTR id = t.id;
      lock.unlock();
      if (GetState(hwnd)) DispatchToWindow(hwnd, WM_TIMER, id, 0);
      return true;
    }
  }
  return false;
}

void WaitForWork(UiQueue& q, UiQueue::Clock::time_point until) {
  IUiHost& host = Host();
  if (host.PollsEvents()) {
    // the backend's own events are looked at every few milliseconds
    host.ProcessEvents(0);
    std::unique_lock<std::mutex> lock(q.mutex);
    if (!q.sent.empty() || !q.posted.empty()) return;
    auto deadline = std::min(until, UiQueue::Clock::now() + std::chrono::milliseconds(5));
    for (const auto& t : q.timers) deadline = std::min(deadline, t.due);
    q.cv.wait_until(lock, deadline);
    return;
  }
  std::unique_lock<std::mutex> lock(q.mutex);
  if (!q.sent.empty() || !q.posted.empty()) return;
  auto deadline = until;
  for (const auto& t : q.timers) deadline = std::min(deadline, t.due);
  q.cv.wait_until(lock, deadline);
}

}  // namespace

std::shared_ptr<UiQueue> ThisThreadQueue() {
  if (!t_holder.queue) {
    t_holder.queue = std::make_shared<UiQueue>();
    t_holder.queue->owner = std::this_thread::get_id();
  }
  return t_holder.queue;
}

bool ThisThreadHasQueue() { return static_cast<bool>(t_holder.queue); }

int ServeSent(UiQueue& q) {
  int n = 0;
  for (;;) {
    std::shared_ptr<SentCall> call;
    {
      std::lock_guard<std::mutex> lock(q.mutex);
      if (q.sent.empty()) return n;
      call = q.sent.front();
      q.sent.pop_front();
    }
    RunSent(call);
    ++n;
  }
}

bool PumpMessage(int waitMs) {
  auto q = ThisThreadQueue();
  if (Host().PollsEvents()) Host().ProcessEvents(0);
  if (RunOne(*q)) return true;
  if (waitMs <= 0) return false;
  WaitForWork(*q, UiQueue::Clock::now() + std::chrono::milliseconds(waitMs));
  return RunOne(*q);
}

int PumpPending() {
  int n = 0;
  while (PumpMessage(0)) ++n;
  return n;
}

bool PumpUntil(const std::function<bool()>& done, int timeoutMs) {
  const auto start = UiQueue::Clock::now();
  while (!done()) {
    int wait = 20;
    if (timeoutMs >= 0) {
      const auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(UiQueue::Clock::now() - start).count();
      if (spent >= timeoutMs) return done();
      wait = static_cast<int>(std::min<long long>(20, timeoutMs - spent));
    }
    PumpMessage(wait);
  }
  return true;
}

bool PumpingWait(const std::function<bool()>& done, int timeoutMs) {
  auto q = ThisThreadQueue();
  const auto start = UiQueue::Clock::now();
  while (!done()) {
    ServeSent(*q);
    if (done()) break;
    if (timeoutMs >= 0 && UiQueue::Clock::now() - start >= std::chrono::milliseconds(timeoutMs)) return done();
    std::unique_lock<std::mutex> lock(q->mutex);
    if (q->sent.empty()) q->cv.wait_for(lock, std::chrono::milliseconds(2));
  }
  return true;
}

void PostTask(std::function<void()> fn) {
  auto q = ThisThreadQueue();
  {
    std::lock_guard<std::mutex> lock(q->mutex);
    q->posted.push_back(UiQueue::Item{MSG{}, std::move(fn)});
  }
  q->Wake();
}

namespace {
std::shared_ptr<UiQueue> QueueOf(HWND hwnd) { return WindowQueue(hwnd); }

// Queues a call on the target thread and waits for it, answering sends made to
// this thread meanwhile (two UI threads may send to each other).
bool WaitSent(const std::shared_ptr<UiQueue>& target, const std::shared_ptr<SentCall>& call, int timeoutMs) {
  {
    std::lock_guard<std::mutex> lock(target->mutex);
    if (target->closed) return false;
    target->sent.push_back(call);
  }
  target->Wake();
  const auto start = UiQueue::Clock::now();
  std::shared_ptr<UiQueue> own = ThisThreadHasQueue() ? ThisThreadQueue() : nullptr;
  for (;;) {
    {
      std::unique_lock<std::mutex> lock(call->mutex);
      const auto slice = own ? std::chrono::milliseconds(2) : std::chrono::milliseconds(50);
      call->cv.wait_for(lock, slice, [&] { return call->done; });
      if (call->done) return call->ran;
    }
    if (own) ServeSent(*own);
    if (timeoutMs >= 0 && UiQueue::Clock::now() - start >= std::chrono::milliseconds(timeoutMs)) {
      std::lock_guard<std::mutex> lock(target->mutex);
      const auto it = std::find(target->sent.begin(), target->sent.end(), call);
      if (it != target->sent.end()) {
        target->sent.erase(it);
        return false;
      }
      // already running: its answer comes soon, wait for it
    }
  }
}
}  // namespace

bool PostTask(HWND hwnd, std::function<void()> fn) {
  auto q = QueueOf(hwnd);
  if (!q) return false;
  {
    std::lock_guard<std::mutex> lock(q->mutex);
    if (q->closed) return false;
    q->posted.push_back(UiQueue::Item{MSG{}, std::move(fn)});
  }
  q->Wake();
  return true;
}

bool SendTask(HWND hwnd, const std::function<void()>& fn) {
  auto q = QueueOf(hwnd);
  if (!q) return false;
  if (q->owner == std::this_thread::get_id()) {
    fn();
    return true;
  }
  auto call = std::make_shared<SentCall>();
  call->task = fn;
  return WaitSent(q, call, -1);
}

bool SendMessageTimeout(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, int timeoutMs, LRESULT* result) {
  if (result) *result = 0;
  auto q = QueueOf(hwnd);
  if (!q) return false;
  if (q->owner == std::this_thread::get_id()) {
    const LRESULT r = DispatchToWindow(hwnd, msg, wParam, lParam);
    if (result) *result = r;
    return true;
  }
  auto call = std::make_shared<SentCall>();
  call->msg = MSG{hwnd, msg, wParam, lParam};
  const bool ran = WaitSent(q, call, timeoutMs);
  if (result) *result = ran ? call->result : 0;
  return ran;
}

}  // namespace quillon::ui

BOOL PostMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  std::shared_ptr<quillon::ui::UiQueue> q = quillon::ui::WindowQueue(hwnd);
  if (!q) return FALSE;
  {
    std::lock_guard<std::mutex> lock(q->mutex);
    if (q->closed) return FALSE;
    q->posted.push_back(quillon::ui::UiQueue::Item{MSG{hwnd, msg, wParam, lParam}, {}});
  }
  q->Wake();
  return TRUE;
}

LRESULT SendMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  LRESULT r = 0;
  quillon::ui::SendMessageTimeout(hwnd, msg, wParam, lParam, -1, &r);
  return r;
}

UINT_PTR SetTimer(HWND hwnd, UINT_PTR id, UINT elapseMs, void*) {
  std::shared_ptr<quillon::ui::UiQueue> qp = quillon::ui::WindowQueue(hwnd);
  if (!qp) return 0;
  auto& q = *qp;
  {
    std::lock_guard<std::mutex> lock(q.mutex);
    const auto period = std::chrono::milliseconds(std::max<UINT>(elapseMs, 1));
    const auto due = quillon::ui::UiQueue::Clock::now() + period;
    bool found = false;
    for (auto& t : q.timers) {
      if (t.hwnd == hwnd && t.id == id) {
        t.period = period;
        t.due = due;
        found = true;
      }
    }
    if (!found) q.timers.push_back(quillon::ui::UiQueue::Timer{hwnd, id, period, due});
  }
  q.Wake();
  return id == 0 ? 1 : id;
}

BOOL KillTimer(HWND hwnd, UINT_PTR id) {
  std::shared_ptr<quillon::ui::UiQueue> qp = quillon::ui::WindowQueue(hwnd);
  if (!qp) return FALSE;
  auto& q = *qp;
  std::lock_guard<std::mutex> lock(q.mutex);
  const auto before = q.timers.size();
  q.timers.erase(std::remove_if(q.timers.begin(), q.timers.end(),
                                [&](const quillon::ui::UiQueue::Timer& t) { return t.hwnd == hwnd && t.id == id; }),
                 q.timers.end());
  return q.timers.size() != before;
}
