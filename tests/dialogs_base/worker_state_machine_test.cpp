#include "dialogs/base/worker_state_machine.hpp"

#include <gtest/gtest.h>

#include <array>
#include <stdexcept>
#include <vector>

#include "platform/os/crt_random.hpp"

namespace {

using quillon::dlg::kNullState;
using quillon::dlg::StateId;
using quillon::dlg::WorkerStateMachine;
using namespace std::chrono_literals;

enum : StateId { kIdle = 1, kConnected, kProgram, kReset, kDisconnected };

void Rest(WorkerStateMachine& m) { m.SetRestingStates({kIdle, kConnected, kDisconnected}, kDisconnected); }

TEST(WorkerStateMachine, FreshMachineHasTheInitialStateTwice) {
  WorkerStateMachine m(kIdle);
  EXPECT_EQ(m.Current(), kIdle);
  EXPECT_EQ(m.Previous(), kIdle);
}

TEST(WorkerStateMachine, NullStateIsNeverReplaced) {
  WorkerStateMachine m(kIdle);
  Rest(m);
  m.SetNextState(kConnected);
  EXPECT_EQ(m.Previous(), kIdle);
  m.SetNextState(kNullState);
  EXPECT_EQ(m.Previous(), kConnected);
  m.SetNextState(kProgram);
  EXPECT_EQ(m.Current(), kNullState);
  EXPECT_EQ(m.Previous(), kNullState);
  EXPECT_FALSE(m.ChangeState(kNullState, kIdle));
  EXPECT_FALSE(m.RequestFromRest(kReset));
  EXPECT_EQ(m.Current(), kNullState);
}

TEST(WorkerStateMachine, StateChangesItselfOnlyWhileCurrent) {
  WorkerStateMachine m(kConnected);
  m.SetNextState(kReset);  // a command came first
  EXPECT_FALSE(m.ChangeState(kConnected, kIdle));
  EXPECT_EQ(m.Current(), kReset);
  EXPECT_TRUE(m.ChangeState(kReset, kConnected));
  EXPECT_EQ(m.Current(), kConnected);
  EXPECT_EQ(m.Previous(), kReset);
}

TEST(WorkerStateMachine, CommandsReplaceOnlyRestingStatesAndOneShotsReturnThere) {
  struct Case {
    StateId current;
    bool accepted;
    StateId returnTo;
  };
  for (const Case c : {Case{kIdle, true, kIdle}, Case{kConnected, true, kConnected},
                       Case{kDisconnected, true, kDisconnected}, Case{kProgram, false, kProgram}}) {
    WorkerStateMachine m(c.current);
    Rest(m);
    EXPECT_EQ(m.RequestFromRest(kReset), c.accepted) << c.current;
    EXPECT_EQ(m.Current(), c.accepted ? kReset : c.current);
    if (c.accepted) {
      EXPECT_EQ(m.ReturnState(), c.returnTo);
    }
  }
}

TEST(WorkerStateMachine, OneShotNeverReturnsIntoAnOperation) {
  WorkerStateMachine m(kProgram);
  Rest(m);
  m.SetNextState(kReset);  // a stop-and-reset the owner forced through
  EXPECT_EQ(m.ReturnState(), kDisconnected);
}

TEST(WorkerStateMachine, WorkerRunsStatesUntilNullThenEnds) {
  WorkerStateMachine m(kIdle);
  std::vector<StateId> ran;  // worker thread only until Ended
  bool endRan = false;
  m.Start(
      [&](StateId s) {
        ran.push_back(s);
        if (s == kIdle)
          m.ChangeState(kIdle, kConnected);
        else
          m.ChangeState(s, kNullState);
      },
      {}, [&] { endRan = true; });
  ASSERT_TRUE(m.WaitEnded(5s));
  EXPECT_TRUE(m.Join());
  EXPECT_EQ(ran, (std::vector<StateId>{kIdle, kConnected}));
  EXPECT_TRUE(endRan);
}

TEST(WorkerStateMachine, ExceptionInAStateIsReportedOnceAndEndsTheWorker) {
  WorkerStateMachine m(kConnected);
  std::vector<std::string> errors;
  StateId stateAtEnd = -1;
  m.Start([](StateId) { throw std::runtime_error("target lost"); },
          [&](std::exception_ptr e) {
            try {
              std::rethrow_exception(e);
            } catch (const std::exception& ex) {
              errors.push_back(ex.what());
            }
          },
          [&] { stateAtEnd = m.Current(); });
  ASSERT_TRUE(m.WaitEnded(5s));
  m.Join();
  EXPECT_EQ(errors, std::vector<std::string>{"target lost"});
  EXPECT_EQ(stateAtEnd, kNullState);
}

TEST(WorkerStateMachine, StopRequestWakesAWaitingStateAtOnce) {
  WorkerStateMachine m(kIdle);
  m.Start([&](StateId s) { m.WaitWhileCurrent(s); });
  m.SetNextState(kNullState);
  // The waiting state has no time limit: only the wake-up can end it.
  EXPECT_TRUE(m.WaitEnded(2s));
  m.Join();
}

TEST(WorkerStateMachine, PollStopsAtTheTimeLimitOnTheClock) {
  WorkerStateMachine m(kIdle);
  std::vector<WorkerStateMachine::Clock::duration> attempts;
  const auto start = WorkerStateMachine::Clock::now();
  const auto r = m.PollWhileCurrent(
      kIdle,
      [&] {
        attempts.push_back(WorkerStateMachine::Clock::now() - start);
        return false;
      },
      100ms, 200ms);
  EXPECT_EQ(r, WorkerStateMachine::Poll::TimedOut);
  EXPECT_GE(WorkerStateMachine::Clock::now() - start, 200ms);
  // Attempts at 0 and about 100 ms; a loaded machine may wake late and skip the second, but no
  // attempt is ever made at or after the limit.
  ASSERT_GE(attempts.size(), 1u);
  EXPECT_LE(attempts.size(), 2u);
  for (const auto at : attempts) EXPECT_LT(at, 200ms);
  if (attempts.size() == 2) {
    EXPECT_GE(attempts[1], 100ms);
  }
}

TEST(WorkerStateMachine, PollEndsWhenStepSucceedsOrStateChanges) {
  WorkerStateMachine m(kIdle);
  int attempts = 0;
  EXPECT_EQ(m.PollWhileCurrent(
                kIdle, [&] { return ++attempts == 3; }, 1ms),
            WorkerStateMachine::Poll::Done);
  EXPECT_EQ(attempts, 3);
  EXPECT_EQ(m.PollWhileCurrent(
                kIdle,
                [&] {
                  m.SetNextState(kConnected);
                  return false;
                },
                10s),
            WorkerStateMachine::Poll::StateChanged);
  EXPECT_EQ(m.PollWhileCurrent(kIdle, [] { return true; }), WorkerStateMachine::Poll::StateChanged);
}

TEST(WorkerStateMachine, WorkersStartedTogetherDrawDifferentSequences) {
  std::array<std::array<int, 4>, 2> seq{};
  std::array<WorkerStateMachine, 2> machines{WorkerStateMachine(kIdle), WorkerStateMachine(kIdle)};
  for (int i = 0; i < 2; ++i) {
    auto& m = machines[static_cast<size_t>(i)];
    m.Start([&, i](StateId) {
      for (int& v : seq[static_cast<size_t>(i)]) v = quillon::os::Rand();
      m.SetNextState(kNullState);
    });
  }
  for (auto& m : machines) {
    ASSERT_TRUE(m.WaitEnded(5s));
    m.Join();
  }
  EXPECT_NE(seq[0], seq[1]);
}

}  // namespace

namespace {

TEST(WorkerStateMachine, LockKnowsItsHolder) {
  WorkerStateMachine m(kIdle);
  EXPECT_FALSE(m.HeldByThisThread());
  m.Lock();
  m.Lock();
  m.SetNextState(kConnected);  // a command's test and change under one hold
  m.Unlock();
  EXPECT_TRUE(m.HeldByThisThread());
  bool otherSees = true;
  std::thread([&] { otherSees = m.HeldByThisThread(); }).join();
  EXPECT_FALSE(otherSees);
  m.Unlock();
  EXPECT_FALSE(m.HeldByThisThread());
}

}  // namespace
