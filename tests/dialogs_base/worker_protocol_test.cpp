// A family-style dialog written on the window layer alone: a worker thread that
// posts progress, sends requests that must run on the window thread, and a
// close sequence that polls the worker's end with a timer.
#include <algorithm>
#include <atomic>
#include <thread>

#include "platform/text/string_ids.hpp"
#include "support.hpp"

namespace {

constexpr UINT kProgress = WM_APP + 1;

class WorkerDialog : public CDialog {
 public:
  WorkerDialog() : CDialog(9500) {}
  std::atomic<bool> stop{false};
  std::atomic<bool> finished{false};
  std::atomic<bool> claimed{false};
  std::atomic<int> claimAnswer{-1};
  std::thread worker;
  std::vector<std::string> log;  // window thread only
  bool closing = false;

  BOOL OnInitDialog() override {
    CDialog::OnInitDialog();
    const HWND h = m_hWnd;
    worker = std::thread([this, h] {
      ::PostMessage(h, kProgress, 2, 0);
      for (int p : {30, 60, 100}) ::PostMessage(h, kProgress, 8, p);
      claimAnswer = static_cast<int>(::SendMessage(h, kProgress, 19, 0));
      claimed = true;
      ::PostMessage(h, kProgress, 1, 0);
      while (!stop) std::this_thread::sleep_for(std::chrono::milliseconds(2));
      ::SendMessage(h, kProgress, 15, 0);  // a request made while the window closes
      finished = true;
    });
    return TRUE;
  }
  LRESULT OnProgress(WPARAM code, LPARAM value) {
    switch (code) {
      case 8:
        log.push_back(quillon::ui::FormatRes(IDS_ERASE_PD, "IDS_ERASE_PD", static_cast<int>(value)).str());
        break;
      case 19: {
        log.push_back("claim");
        return AfxMessageBox("Claim the adapter?", MB_YESNO) == IDYES ? 0 : 1;
      }
      case 15:
        log.push_back("firmware check");
        break;
      default:
        log.push_back("code " + std::to_string(code));
        break;
    }
    return 0;
  }
  void OnCancel() override {
    if (closing) {
      AfxMessageBox(LoadResString(IDS_WAIT_WINDOW_CLOSE, "IDS_WAIT_WINDOW_CLOSE").c_str(), MB_ICONERROR);
      return;
    }
    closing = true;
    stop = true;
    SetTimer(0, 100);
  }
  void OnTimer(UINT_PTR id) {
    if (id != 0 || !finished) return;
    worker.join();
    KillTimer(0);
    EndDialog(IDCANCEL);
  }
  BOOL DestroyWindow() override {
    if (worker.joinable()) {
      stop = true;
      // the worker may be waiting for this very window: keep answering it
      quillon::ui::PumpingWait([this] { return finished.load(); }, -1);
      worker.join();
    }
    return CDialog::DestroyWindow();
  }
  DECLARE_MESSAGE_MAP()
};
BEGIN_MESSAGE_MAP(WorkerDialog, CDialog)
ON_MESSAGE(kProgress, &WorkerDialog::OnProgress)
ON_WM_TIMER()
END_MESSAGE_MAP()

class WorkerProtocolTest : public WidgetTest {};

TEST_F(WorkerProtocolTest, CloseSequencePollsTheWorkerEnd) {
  WorkerDialog dlg;
  host().AnswerMessageBox(IDNO);
  host().OnNextModal([](CDialog& d) {
    auto& w = static_cast<WorkerDialog&>(d);
    // Closed once the post that follows the claim was handled: the request the
    // worker sends while the window closes is served before any post still queued.
    quillon::ui::PumpUntil([&] { return std::find(w.log.begin(), w.log.end(), "code 1") != w.log.end(); }, 5000);
    quillon::ui::PressKey(d.GetDlgItem(1201)->m_hWnd, VK_ESCAPE);
    quillon::ui::PressKey(d.GetDlgItem(1201)->m_hWnd, VK_ESCAPE);  // a second close request only explains
  });
  EXPECT_EQ(dlg.DoModal(), IDCANCEL);
  EXPECT_EQ(dlg.claimAnswer.load(), 1);
  // a sent request may overtake earlier posts (sent messages are served first);
  // the posts keep their order, and what was posted after the answer comes after it
  std::vector<std::string> posted = dlg.log;
  const auto claim = std::find(posted.begin(), posted.end(), "claim");
  ASSERT_NE(claim, posted.end());
  EXPECT_LT(claim - posted.begin(), std::find(posted.begin(), posted.end(), "code 1") - posted.begin());
  posted.erase(claim);
  EXPECT_EQ(posted,
            (std::vector<std::string>{"code 2", "Erase 30%", "Erase 60%", "Erase 100%", "code 1", "firmware check"}));
  const auto boxes = host().MessageBoxes();
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[1].text, "Please wait window close ...");
}

TEST_F(WorkerProtocolTest, DialogEndingOtherwiseStillAnswersTheWorker) {
  WorkerDialog dlg;
  host().OnNextModal([](CDialog& d) {
    auto& w = static_cast<WorkerDialog&>(d);
    quillon::ui::PumpUntil([&] { return w.claimed.load(); }, 5000);
    d.EndDialog(IDOK);  // a series switch: no close request, no timer
  });
  EXPECT_EQ(dlg.DoModal(), IDOK);
  EXPECT_TRUE(dlg.finished.load());
  EXPECT_EQ(dlg.claimAnswer.load(), 0);
  EXPECT_EQ(dlg.log.back(), "firmware check");
}

}  // namespace
