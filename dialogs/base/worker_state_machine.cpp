#include "dialogs/base/worker_state_machine.hpp"

#include <semaphore>

#include "platform/os/crt_random.hpp"
#include "platform/os/os.hpp"

namespace quillon::dlg {

WorkerStateMachine::WorkerStateMachine(StateId initial) : m_state(initial), m_prev(initial), m_returnTo(initial) {}

WorkerStateMachine::~WorkerStateMachine() {
  if (m_thread.joinable()) {
    SetNextState(kNullState);
    m_thread.join();
  }
}

StateId WorkerStateMachine::Previous() const {
  std::lock_guard lock(m_mutex);
  return m_prev;
}

void WorkerStateMachine::Notify() {
  // Taking the wait mutex orders the change before a waiter's re-check.
  { std::lock_guard lock(m_waitMutex); }
  m_waitCv.notify_all();
}

void WorkerStateMachine::SetNextState(StateId next) {
  {
    std::lock_guard lock(m_mutex);
    const StateId cur = m_state.load();
    m_prev = cur;
    if (cur != kNullState) m_state.store(next, std::memory_order_release);
  }
  Notify();
}

bool WorkerStateMachine::ChangeState(StateId from, StateId next) {
  {
    std::lock_guard lock(m_mutex);
    const StateId cur = m_state.load();
    if (cur != from || cur == kNullState) return false;
    m_prev = cur;
    m_state.store(next, std::memory_order_release);
  }
  Notify();
  return true;
}

void WorkerStateMachine::SetRestingStates(std::set<StateId> resting, StateId fallback) {
  std::lock_guard lock(m_mutex);
  m_resting = std::move(resting);
  m_fallback = fallback;
}

bool WorkerStateMachine::IsResting(StateId state) const {
  std::lock_guard lock(m_mutex);
  return m_resting.count(state) != 0;
}

bool WorkerStateMachine::RequestFromRest(StateId next) {
  {
    std::lock_guard lock(m_mutex);
    const StateId cur = m_state.load();
    if (cur == kNullState || m_resting.count(cur) == 0) return false;
    m_prev = cur;
    m_returnTo = cur;
    m_state.store(next, std::memory_order_release);
  }
  Notify();
  return true;
}

StateId WorkerStateMachine::ReturnState() const {
  std::lock_guard lock(m_mutex);
  return m_resting.count(m_returnTo) != 0 ? m_returnTo : m_fallback;
}

void WorkerStateMachine::Start(Dispatcher dispatch, ErrorHandler onError, EndHandler onEnd) {
  if (m_thread.joinable()) return;
  struct Params {
    WorkerStateMachine* self;
    Dispatcher dispatch;
    ErrorHandler onError;
    EndHandler onEnd;
    std::binary_semaphore taken{0};
  } params{this, std::move(dispatch), std::move(onError), std::move(onEnd)};
  m_ended = false;
  m_thread = std::thread([&params] {
    // Copy what the starter's frame holds before releasing it.
    WorkerStateMachine* self = params.self;
    Dispatcher d = std::move(params.dispatch);
    ErrorHandler e = std::move(params.onError);
    EndHandler end = std::move(params.onEnd);
    self->m_workerId = std::this_thread::get_id();
    // Each worker has its own generator; its seed comes from the kernel so
    // that two workers started in the same second do not share a sequence.
    std::uint32_t seed = 0;
    if (!os::OsRandomBytes(&seed, sizeof seed))
      os::SeedRandFromTime();
    else
      os::Srand(seed);
    params.taken.release();
    self->Run(std::move(d), std::move(e), std::move(end));
  });
  params.taken.acquire();
}

void WorkerStateMachine::Run(Dispatcher dispatch, ErrorHandler onError, EndHandler onEnd) {
  for (StateId s = Current(); s != kNullState; s = Current()) {
    try {
      dispatch(s);
    } catch (...) {
      if (onError) {
        try {
          onError(std::current_exception());
        } catch (...) {
        }
      }
      SetNextState(kNullState);
    }
  }
  if (onEnd) {
    try {
      onEnd();
    } catch (...) {
    }
  }
  m_ended.store(true, std::memory_order_release);
  Notify();
}

bool WorkerStateMachine::WaitEnded(std::optional<Duration> limit) {
  std::unique_lock lock(m_waitMutex);
  auto ended = [this] { return m_ended.load(std::memory_order_acquire); };
  if (!limit) {
    m_waitCv.wait(lock, ended);
    return true;
  }
  return m_waitCv.wait_for(lock, *limit, ended);
}

bool WorkerStateMachine::Join() {
  if (!m_thread.joinable()) return false;
  m_thread.join();
  return true;
}

WorkerStateMachine::Poll WorkerStateMachine::PollWhileCurrent(StateId state, const std::function<bool()>& step,
                                                              Duration period, std::optional<Duration> limit) {
  const auto start = Clock::now();
  for (;;) {
    if (!IsCurrent(state)) return Poll::StateChanged;
    if (step()) return Poll::Done;
    auto wake = Clock::now() + period;
    if (limit && start + *limit < wake) wake = start + *limit;
    {
      std::unique_lock lock(m_waitMutex);
      m_waitCv.wait_until(lock, wake, [&] { return !IsCurrent(state); });
    }
    if (!IsCurrent(state)) return Poll::StateChanged;
    if (limit && Clock::now() >= start + *limit) return Poll::TimedOut;
  }
}

bool WorkerStateMachine::WaitWhileCurrent(StateId state, std::optional<Duration> limit) {
  return PollWhileCurrent(
             state, [] { return false; }, limit ? *limit : kPollPeriod * 10, limit) == Poll::StateChanged;
}

}  // namespace quillon::dlg
