/*
 * Exercises posted and sent messages, timers and waits on a queue that belongs to the thread that
 * created the window. Recorder windows note what reaches them, while worker threads post or send
 * from outside and the test thread decides when to pump. A post waits for a pump; a send blocks
 * its worker until the test thread answers, the window dies or a time limit passes. The order of
 * pumping, destroying and joining is therefore what each case is about, and a join placed before
 * the answer would block.
 */
#include <atomic>
#include <thread>

#include "test_support.hpp"

namespace {

// A plain window that records the messages it receives.
std::vector<std::pair<UINT, WPARAM>> g_allSeen;

// Each delivery goes into two lists: the window's own, and a global one that can still be read
// after the window has been deleted.
class Recorder : public CWnd {
 public:
  std::vector<std::pair<UINT, WPARAM>> seen;
  LRESULT WindowProc(UINT msg, WPARAM w, LPARAM l) override {
    // The comma joins both appends into one statement, so the condition covers them both.
    if (msg >= WM_APP || msg == WM_TIMER) seen.emplace_back(msg, w), g_allSeen.emplace_back(msg, w);
    // The answer depends on wParam, so a sender can tell a real reply from a default one: 7 gives
    // 70.
    if (msg == WM_APP + 1) return static_cast<LRESULT>(w * 10);
    return CWnd::WindowProc(msg, w, l);
  }
};

class TimerDialog : public CDialog {
 public:
  TimerDialog() : CDialog(9003) {}
  int ticks = 0;
  BOOL OnInitDialog() override {
    SetTimer(5, 5);
    return TRUE;
  }
  void OnTimer(UINT_PTR id) {
    if (id != 5) return;
    // The third tick stops the timer before it ends the dialog, so the count stays at exactly 3.
    if (++ticks == 3) {
      KillTimer(5);
      EndDialog(IDOK);
    }
  }
  DECLARE_MESSAGE_MAP()
};
BEGIN_MESSAGE_MAP(TimerDialog, CDialog)
ON_WM_TIMER()
END_MESSAGE_MAP()

class QueueTest : public HeadlessTest {};

TEST_F(QueueTest, PostsKeepTheirOrder) {
  Recorder w;
  ASSERT_TRUE(w.CreateControl(quillon::ui::ControlKind::Window, "", 0, CRect(0, 0, 10, 10), nullptr, 0));
  // The first 50 are queued before the worker starts, and the join completes the other 50 before
  // the pump. Only then is the sequence 0 to 99 fixed.
  for (WPARAM i = 0; i < 50; ++i) ASSERT_TRUE(w.PostMessage(WM_APP + 2, i));
  std::thread worker([&] {
    for (WPARAM i = 50; i < 100; ++i) ::PostMessage(w.m_hWnd, WM_APP + 2, i, 0);
  });
  worker.join();
  quillon::ui::PumpPending();
  ASSERT_EQ(w.seen.size(), 100u);
  for (WPARAM i = 0; i < 100; ++i) EXPECT_EQ(w.seen[i].second, i);
}

TEST_F(QueueTest, PostToDestroyedWindowIsDropped) {
  Recorder other;
  ASSERT_TRUE(other.CreateControl(quillon::ui::ControlKind::Window, "", 0, CRect(), nullptr, 0));
  auto* doomed = new Recorder;
  ASSERT_TRUE(doomed->CreateControl(quillon::ui::ControlKind::Window, "", 0, CRect(), nullptr, 0));
  const HWND h = doomed->m_hWnd;
  ASSERT_TRUE(::PostMessage(h, WM_APP + 2, 1, 0));
  other.PostMessage(WM_APP + 2, 2);
  delete doomed;  // destroys the window with a post still queued
  // A post to a dead handle is refused at once, whereas post 1 was accepted earlier and has to
  // vanish from the queue.
  EXPECT_FALSE(::PostMessage(h, WM_APP + 2, 3, 0));
  // The list is shared by the tests in this process, so earlier entries must go before the count.
  g_allSeen.clear();
  quillon::ui::PumpPending();
  ASSERT_EQ(g_allSeen.size(), 1u);
  EXPECT_EQ(g_allSeen[0].second, 2u);
  ASSERT_EQ(other.seen.size(), 1u);
  EXPECT_FALSE(IsWindow(h));
}

TEST_F(QueueTest, SendFromWorkerIsAnsweredInsideNestedModalLoop) {
  RegisterTemplates(R"(DIALOG 9001 0 0 100 60 CAPTION "outer"
DEFPUSHBUTTON 1 "OK" 5 40 40 14
END
DIALOG 9002 0 0 80 40 CAPTION "inner"
DEFPUSHBUTTON 1 "OK" 5 20 40 14
END)");
  Recorder target;
  ASSERT_TRUE(target.CreateControl(quillon::ui::ControlKind::Window, "", 0, CRect(), nullptr, 0));
  // -1 means not answered yet; the expected reply 70 cannot be mistaken for it.
  std::atomic<LRESULT> answer{-1};
  std::thread worker;
  CDialog outer(9001);
  host().OnNextModal([&](CDialog& dlg) {
    CDialog inner(9002, &dlg);
    // Registered from inside the outer handler, so it serves the inner dialog. The different
    // results, IDOK and IDCANCEL, show that each EndDialog closes its own dialog.
    host().OnNextModal([&](CDialog& in) {
      // inside the nested loop: a worker sends and blocks until this thread answers
      worker = std::thread([&] { answer = ::SendMessage(target.m_hWnd, WM_APP + 1, 7, 0); });
      // The target belongs to this thread, so the worker's send is answered only while this thread
      // pumps. The limit of 5000 ms keeps a lost send from holding the loop forever.
      quillon::ui::PumpUntil([&] { return answer.load() != -1; }, 5000);
      in.EndDialog(IDOK);
    });
    EXPECT_EQ(inner.DoModal(), IDOK);
    dlg.EndDialog(IDCANCEL);
  });
  EXPECT_EQ(outer.DoModal(), IDCANCEL);
  worker.join();
  EXPECT_EQ(answer.load(), 70);
  ASSERT_EQ(target.seen.size(), 1u);
}

TEST_F(QueueTest, PumpingWaitAnswersPendingSend) {
  Recorder target;
  ASSERT_TRUE(target.CreateControl(quillon::ui::ControlKind::Window, "", 0, CRect(), nullptr, 0));
  std::atomic<bool> finished{false};
  std::atomic<LRESULT> answer{0};
  target.PostMessage(WM_APP + 3, 0);  // a post must not run during the wait
  std::thread worker([&] {
    answer = ::SendMessage(target.m_hWnd, WM_APP + 1, 4, 0);
    finished = true;
  });
  // Sends are answered during this wait but posts stay queued: one message is seen after it, and
  // the second only after PumpPending.
  EXPECT_TRUE(quillon::ui::PumpingWait([&] { return finished.load(); }, 5000));
  worker.join();
  EXPECT_EQ(answer.load(), 40);
  ASSERT_EQ(target.seen.size(), 1u);
  EXPECT_EQ(target.seen[0].first, WM_APP + 1u);
  quillon::ui::PumpPending();
  EXPECT_EQ(target.seen.size(), 2u);
}

TEST_F(QueueTest, PumpingWaitTimesOut) {
  // The condition never holds, so only the 30 ms limit can end the wait.
  EXPECT_FALSE(quillon::ui::PumpingWait([] { return false; }, 30));
}

TEST_F(QueueTest, SendToWindowDestroyedWhilePendingReturnsZero) {
  auto* target = new Recorder;
  ASSERT_TRUE(target->CreateControl(quillon::ui::ControlKind::Window, "", 0, CRect(), nullptr, 0));
  const HWND h = target->m_hWnd;
  std::atomic<bool> finished{false};
  std::atomic<LRESULT> answer{-1};
  std::thread worker([&] {
    answer = ::SendMessage(h, WM_APP + 1, 4, 0);
    finished = true;
  });
  // wait until the send is queued, then destroy the window without answering
  auto q = quillon::ui::ThisThreadQueue();
  // Looks up to 500 times, sleeping 1 ms between looks. The lock covers the look only; held during
  // the sleep, it would keep the worker from queueing its send.
  for (int i = 0; i < 500; ++i) {
    {
      std::lock_guard<std::mutex> lock(q->mutex);
      if (!q->sent.empty()) break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // Destroying the window has to release the blocked sender with 0; otherwise the join below would
  // not return.
  delete target;
  worker.join();
  EXPECT_TRUE(finished.load());
  EXPECT_EQ(answer.load(), 0);
}

TEST_F(QueueTest, SendTimeoutGivesUp) {
  Recorder target;
  ASSERT_TRUE(target.CreateControl(quillon::ui::ControlKind::Window, "", 0, CRect(), nullptr, 0));
  // Both start with values other than the expected ones, so the checks show that the call wrote
  // them.
  bool ok = true;
  LRESULT r = 5;
  std::thread worker([&] { ok = quillon::ui::SendMessageTimeout(target.m_hWnd, WM_APP + 1, 1, 0, 20, &r); });
  worker.join();  // this thread never pumps meanwhile
  EXPECT_FALSE(ok);
  EXPECT_EQ(r, 0);
  EXPECT_EQ(quillon::ui::PumpPending(), 0);  // the abandoned send is not run later
}

TEST_F(QueueTest, TimersFireInsideModalLoopAndStopWhenKilled) {
  RegisterTemplates(R"(DIALOG 9003 0 0 100 60 CAPTION "timer"
END)");
  TimerDialog dlg;
  EXPECT_EQ(dlg.DoModal(), IDOK);
  EXPECT_EQ(dlg.ticks, 3);
}

}  // namespace
