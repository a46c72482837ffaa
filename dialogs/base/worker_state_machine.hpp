#pragma once
// The worker thread of a dialog as one state machine, independent of any
// window: family dialogs, the firmware-update dialog and the adapter chooser's
// blink worker all run their background work through it.
//
// A state is a small integer id; 0 (kNullState) means "the worker ends". The
// owner supplies what a state does (a dispatcher), and the machine runs the
// current state again and again until it becomes null.
//
// Rules the machine enforces:
//  - the current state is an atomic value, so polling loops read it without
//    the lock; the pair (current, previous) changes only under the lock;
//  - a null state is never replaced: once told to end, nothing revives it;
//  - states the owner marks as resting (waiting for the user, no operation in
//    progress) are the only ones a command may leave for another state, and
//    the only ones a one-shot state returns to; a stop (SetNextState) replaces
//    any state, and the state running meets it at its next check;
//  - waiting is done on a clock and wakes at once when the state changes.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <thread>

namespace quillon::dlg {

using StateId = int;
inline constexpr StateId kNullState = 0;

class WorkerStateMachine {
 public:
  using Clock = std::chrono::steady_clock;
  using Duration = std::chrono::milliseconds;
  static constexpr Duration kPollPeriod{100};

  // Runs one state once (the state itself loops while it is current).
  using Dispatcher = std::function<void(StateId)>;
  // Called on the worker thread when a state lets an exception out; the
  // machine sets the null state right after it returns.
  using ErrorHandler = std::function<void(std::exception_ptr)>;
  // Called on the worker thread after the loop ended (closing the adapter...).
  using EndHandler = std::function<void()>;

  explicit WorkerStateMachine(StateId initial);
  WorkerStateMachine(const WorkerStateMachine&) = delete;
  WorkerStateMachine& operator=(const WorkerStateMachine&) = delete;
  // Stops and joins a worker that still runs (without answering any window).
  ~WorkerStateMachine();

  // ---- the lock (recursive: a command holds it around a test and a change) ----
  void Lock() {
    m_mutex.lock();
    if (m_depth++ == 0) m_owner.store(std::this_thread::get_id());
  }
  void Unlock() {
    if (--m_depth == 0) m_owner.store(std::thread::id{});
    m_mutex.unlock();
  }
  // True while the calling thread holds the lock through Lock(); a thread
  // that is about to wait for the window must not.
  bool HeldByThisThread() const { return m_owner.load() == std::this_thread::get_id(); }

  // ---- states ----
  StateId Current() const { return m_state.load(std::memory_order_acquire); }
  StateId Previous() const;
  bool IsCurrent(StateId state) const { return Current() == state; }
  // previous = current; current = next unless current is null. Passing null is
  // the stop request.
  void SetNextState(StateId next);
  // The change a state makes for itself: only when `from` is still current, so
  // a command or stop request that came meanwhile is never overwritten.
  bool ChangeState(StateId from, StateId next);

  // States in which the worker waits for the user; commands that replace the
  // state are accepted only there, and one-shots return only there.
  void SetRestingStates(std::set<StateId> resting, StateId fallback);
  bool IsResting(StateId state) const;
  // A command's state change: accepted only while a resting state is current.
  // For one-shot states the current state is remembered as the return state.
  bool RequestFromRest(StateId next);
  // Where a one-shot returns: the state current when it was requested, or
  // the fallback state when that was not a resting state.
  StateId ReturnState() const;

  // ---- the thread ----
  // Starts the worker. Returns after the worker has taken its parameters and
  // seeded its own random generator (a semaphore hand-off).
  void Start(Dispatcher dispatch, ErrorHandler onError = {}, EndHandler onEnd = {});
  bool Started() const { return m_thread.joinable(); }
  bool Ended() const { return m_ended.load(std::memory_order_acquire); }
  bool OnWorkerThread() const { return std::this_thread::get_id() == m_workerId.load(); }
  // Waits up to `limit` for the worker to end (nullopt: no limit); true when it has.
  bool WaitEnded(std::optional<Duration> limit);
  // Joins an ended worker (call after Ended() or WaitEnded()); false when none.
  bool Join();

  // ---- waiting inside a state ----
  enum class Poll { Done, StateChanged, TimedOut };
  // Runs step() and, while it returns false and `state` is still current,
  // waits `period` and runs it again; gives up once `limit` has passed since
  // the call (nullopt: no limit). A state change ends the wait at once.
  Poll PollWhileCurrent(StateId state, const std::function<bool()>& step, Duration period = kPollPeriod,
                        std::optional<Duration> limit = std::nullopt);
  // Waits until `state` is no longer current (or `limit` passed); true when it changed.
  bool WaitWhileCurrent(StateId state, std::optional<Duration> limit = std::nullopt);

 private:
  void Run(Dispatcher dispatch, ErrorHandler onError, EndHandler onEnd);
  void Notify();

  mutable std::recursive_mutex m_mutex;
  int m_depth = 0;  // Lock() calls of the holder
  std::atomic<std::thread::id> m_owner{};
  std::atomic<StateId> m_state;
  StateId m_prev;
  StateId m_returnTo;
  std::set<StateId> m_resting;
  StateId m_fallback = kNullState;

  std::mutex m_waitMutex;
  std::condition_variable m_waitCv;
  std::thread m_thread;
  std::atomic<std::thread::id> m_workerId{};
  std::atomic<bool> m_ended{false};
};

}  // namespace quillon::dlg
