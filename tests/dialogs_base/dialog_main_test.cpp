// The family-dialog base driven through a small test family on a simulated
// adapter, through the headless host.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <set>
#include <thread>

#include "catalogue/series.hpp"
#include "dialogs/base/worker_events.hpp"
#include "dialogs/settings/keys/dialog_otp_mtp.hpp"
#include "flows/families/registry.hpp"
#include "link/hub_transport.hpp"
#include "link/port_registry.hpp"
#include "platform/ui/headless_host.hpp"
#include "platform/ui/menu.hpp"
#include "platform/ui/resources.hpp"
#include "platform/text/string_table.hpp"
#include "platform/ui/ui.hpp"
#include "sim/sim_adapter.hpp"
#include "test_family.hpp"
#include "tests/support/temp_folder.hpp"

namespace quillon::test {
namespace {

// The headless host, noting which thread changes any window.
class ThreadCheckingHost : public ui::HeadlessHost {
 public:
  // Notes the calling thread and then forwards, so the base host still sees the change. The lock
  // is held across the forwarded call and std::mutex is not recursive, so the base must not come
  // back into this method on the same thread.
  void WindowChanged(HWND hwnd, unsigned changes) override {
    std::lock_guard lock(m_threadsMutex);
    threads.insert(std::this_thread::get_id());
    ui::HeadlessHost::WindowChanged(hwnd, changes);
  }
  std::set<std::thread::id> Threads() {
    std::lock_guard lock(m_threadsMutex);
    return threads;
  }

 private:
  std::mutex m_threadsMutex;
  std::set<std::thread::id> threads;
};

constexpr char kCloseConnectedQuestion[] = "A chip is connected. Disconnect it and close the window?";

// Gives each test a headless host, a hub without adapters and fresh settings. The hub, the port
// registry, the timeout scale and the list of resets are shared by the whole process, so SetUp and
// TearDown have to bring them to a known state or one test would see what another left behind.
class DialogMainTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ui::SetHost(&host);
    text::UseBuiltInLanguage();
    host.SetModalTimeout(10000);
    for (auto& t : ui::ParseDialogTemplates(kTestFamilyTemplateText, "test")) ui::RegisterDialogTemplate(std::move(t));
    link::InProcessHub::Instance().DetachAll();
    // With the hub transport as the only one, the dialogs can find just the adapters that a test
    // attaches.
    link::PortRegistry::Instance().SetTransports({std::make_shared<link::HubTransport>()});
    // Timeouts are scaled to 2 percent so that waits for an absent answer end quickly. The scale
    // is global, so TearDown sets it back to 100.
    link::SetTimeoutPercentForTesting(2);
    {
      // Worker threads may add to this list, so it is touched only under its mutex. Clearing it
      // lets tests compare the complete list of resets.
      std::lock_guard lock(RecordingIce::mutex);
      RecordingIce::resets.clear();
    }
    // Series 36 and language 0x0C09 are the starting values that later tests compare with to show
    // that a refused command changed nothing.
    config.default_chip = 36;
    config.default_language = 0x0C09;
  }
  void TearDown() override {
    // Order matters: pending window work is run while the host is still installed, ports are
    // closed before the adapters behind them are detached, and the host is removed last because it
    // is about to be destroyed with the fixture.
    ui::PumpPending();
    link::PortRegistry::Instance().CloseAll();
    link::InProcessHub::Instance().DetachAll();
    link::SetTimeoutPercentForTesting(100);
    ui::SetHost(nullptr);
  }
  // The fixture keeps its own reference next to the hub's, so a test can still read the target's
  // memory after the dialog has closed its connection.
  std::shared_ptr<sim::SimAdapter> AddAdapter() {
    adapter = std::make_shared<sim::SimAdapter>();
    link::InProcessHub::Instance().Attach("a", adapter);
    return adapter;
  }
  // Keeps handling this thread's window messages while it waits. A plain sleep would hold up the
  // worker's posts and the condition might never come true.
  static bool PumpUntil(const std::function<bool()>& done) { return ui::PumpUntil(done, 5000); }
  static std::string Text(CDialog& d, int id) {
    CString s;
    d.GetDlgItemText(id, s);
    return s.str();
  }
  // Connect and wait until the test family shows a connected chip.
  static bool Connect(CDialog_TestFamily& d) {
    ui::ClickDlgItem(d, IDC_CONNECT);
    // Both conditions are needed: the state can already be connected while the window has not yet
    // taken the new button text.
    return PumpUntil([&] { return d.IsState(kStateConnected) && Text(d, IDC_CONNECT) == "Disconnect"; });
  }
  // Returns a copy made under the lock, so the caller can compare it while a worker is still
  // running.
  std::vector<RecordingIce::Reset> Resets() {
    std::lock_guard lock(RecordingIce::mutex);
    return RecordingIce::resets;
  }
  std::vector<std::string> BoxTexts() {
    std::vector<std::string> texts;
    for (const auto& b : host.MessageBoxes()) texts.push_back(b.text);
    return texts;
  }

  ThreadCheckingHost host;
  CAppConfig_All config;
  std::shared_ptr<sim::SimAdapter> adapter;
};

TEST_F(DialogMainTest, FreshDialogIsIdleTwiceWithTheBaseDefaults) {
  CDialog_TestFamily d(&config);
  EXPECT_EQ(d.GetState(), kStateIdle);
  EXPECT_EQ(d.GetPrevState(), kStateIdle);
  EXPECT_EQ(d.m_uProgramKey, (std::array<uint32_t, 3>{0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu}));
  EXPECT_EQ(d.m_uRandomResult, (std::array<uint32_t, 4>{}));
  EXPECT_EQ(d.m_nScrollMargin, 15);
  EXPECT_FALSE(d.m_bInitRectValid);
  EXPECT_EQ(d.m_bConfirmSuppressed, 0);
  EXPECT_EQ(d.m_bBatchQuestionSuppressed, 0);
  EXPECT_EQ(d.GetOfflineOptions(), 0);
  EXPECT_EQ(d.m_uChipSeries, 2197u);
}

// The worker's messages and the state profiles it publishes reach the window in
// the order they were sent, even when the window is slow to take them: a
// profile never overtakes an earlier message (a connected window showing the
// last chip's CONFIG words for a moment).
TEST_F(DialogMainTest, StateProfilesKeepTheirPlaceAmongTheWorkersMessages) {
  CDialog_TestFamily d(&config);
  host.OnNextModal([&](CDialog&) {
    ui::PumpPending();
    UiProfile first, second;
    first.connectText = CString("first");
    second.connectText = CString("second");
    // Sent while the window takes nothing, as a busy window would.
    d.PublishUi(first);
    // The refresh message is posted between the two profiles, and the test family notes the button
    // text when it handles it. If a profile took a faster path than the message queue, the noted
    // text would be "second" instead of "first".
    d.PostProgress(kCodeRefreshConfig);
    d.PublishUi(second);
    EXPECT_TRUE(PumpUntil([&] { return Text(d, IDC_CONNECT) == "second"; }));
    d.EndDialog(IDOK);
  });
  EXPECT_EQ(d.DoModal(), IDOK);
  ASSERT_FALSE(d.connectTextAtRefresh.empty());
  EXPECT_EQ(d.connectTextAtRefresh.back(), "first");
}

TEST_F(DialogMainTest, ConnectProgramAndCloseOnTheSimulatedAdapter) {
  AddAdapter();
  CDialog_TestFamily d(&config);
  // The callback is only queued here; it runs inside DoModal below, once the window is open. An
  // ASSERT that fails in it leaves just the callback, not the test, so the checks after DoModal
  // still run.
  host.OnNextModal([&](CDialog&) {
    ASSERT_TRUE(Connect(d));
    EXPECT_TRUE(d.GetDlgItem(IDC_START)->IsWindowEnabled());
    ui::ClickDlgItem(d, IDC_START);
    ASSERT_TRUE(PumpUntil([&] { return d.IsState(kStateConnected) && Text(d, IDC_VERSION_TEXT) == "Build: 8062r"; }));
    ui::PressKey(d.GetDlgItem(IDC_CONNECT)->m_hWnd, VK_ESCAPE);
  });
  EXPECT_EQ(d.DoModal(), IDCANCEL);
  // The chip holds what the dialog programmed.
  auto* mem = dynamic_cast<sim::PlainTargetMemory*>(&adapter->Target());
  // The cast gives null if the target is of another kind, so it is checked before the memory is
  // read. The bytes are then compared with the payload at the address the family programs.
  ASSERT_NE(mem, nullptr);
  EXPECT_EQ(mem->Peek(CDialog_TestFamily::kPayloadAddress, static_cast<uint32_t>(d.payload.size())), d.payload);
  EXPECT_EQ(d.GetState(), kStateNull);
  EXPECT_FALSE(d.adapterOpen.load());
  // Escape with the chip connected asked first (the host answers Yes).
  EXPECT_EQ(BoxTexts(), std::vector<std::string>{kCloseConnectedQuestion});
  // Every window change, the worker's included, happened on this thread.
  EXPECT_EQ(host.Threads(), std::set<std::thread::id>{std::this_thread::get_id()});
}

TEST_F(DialogMainTest, ExceptionInAStateShowsOneBoxClosesTheAdapterAndEndsTheDialog) {
  AddAdapter();
  CDialog_TestFamily d(&config);
  d.failConnect = true;
  // The callback clicks Connect and never ends the dialog. IDCANCEL below therefore comes from the
  // handling of the exception thrown in the connect state, whose text is also the text of the one
  // box.
  host.OnNextModal([&](CDialog&) { ui::ClickDlgItem(d, IDC_CONNECT); });
  EXPECT_EQ(d.DoModal(), IDCANCEL);
  EXPECT_EQ(BoxTexts(), std::vector<std::string>{"ICE: target does not answer!"});
  EXPECT_EQ(host.MessageBoxes()[0].type & MB_ICONMASK, static_cast<UINT>(MB_ICONERROR));
  EXPECT_EQ(d.GetState(), kStateNull);
  EXPECT_FALSE(d.adapterOpen.load());
}

// Escape while a chip is connected asks before it closes the window and with
// it the connection: No keeps both; Yes closes. Disconnected, it closes at once.
TEST_F(DialogMainTest, EscapeAsksBeforeClosingWhileAChipIsConnected) {
  AddAdapter();
  CDialog_TestFamily d(&config);
  // Both flags start at the value that fails the test, so a callback that stops early cannot pass
  // by accident.
  bool keptOnNo = false, askedWhileDisconnected = true;
  host.OnNextModal([&](CDialog&) {
    ASSERT_TRUE(Connect(d));
    host.AnswerMessageBoxWith([](const ui::HeadlessHost::MessageBoxRecord&) { return IDNO; });
    ui::PressKey(d.GetDlgItem(IDC_CONNECT)->m_hWnd, VK_ESCAPE);
    // Pending messages are handled first, so that a close wrongly started by the No answer would
    // show in the checks on the next line.
    ui::PumpPending();
    keptOnNo = d.IsState(kStateConnected) && !d.IsClosing() && d.adapterOpen.load();
    ui::ClickDlgItem(d, IDC_CONNECT);
    ASSERT_TRUE(PumpUntil([&] { return d.IsState(kStateDisconnected); }));
    // The count is taken just before the second Escape, because the earlier question has already
    // left a box in the list. An unchanged count means that no question was asked.
    const size_t boxes = host.MessageBoxes().size();
    ui::PressKey(d.GetDlgItem(IDC_CONNECT)->m_hWnd, VK_ESCAPE);
    askedWhileDisconnected = host.MessageBoxes().size() != boxes;
  });
  EXPECT_EQ(d.DoModal(), IDCANCEL);
  EXPECT_TRUE(keptOnNo);
  EXPECT_FALSE(askedWhileDisconnected);
  ASSERT_FALSE(host.MessageBoxes().empty());
  EXPECT_EQ(host.MessageBoxes()[0].text, kCloseConnectedQuestion);
  EXPECT_EQ(host.MessageBoxes()[0].type & 0xF, static_cast<UINT>(MB_YESNO));
}

TEST_F(DialogMainTest, EscTwiceExplainsOnceAndTheDialogEndsWithTheWorker) {
  CDialog_TestFamily d(&config);
  host.OnNextModal([&](CDialog&) {
    // Nothing is pumped between the two key presses, so the second arrives while the first is
    // still closing the window. It brings the "please wait" box, and only one such box is
    // expected.
    const HWND h = d.GetDlgItem(IDC_CONNECT)->m_hWnd;
    ui::PressKey(h, VK_ESCAPE);
    ui::PressKey(h, VK_ESCAPE);
  });
  EXPECT_EQ(d.DoModal(), IDCANCEL);
  EXPECT_EQ(BoxTexts(), std::vector<std::string>{"Please wait window close ..."});
  EXPECT_TRUE(d.m_worker.Ended());
}

// The worker waits in a question to the window while the window closes: the
// close answers it with a refusal, shows nothing, and the join ends.
TEST_F(DialogMainTest, CloseWhileTheWorkerWaitsInASendNeverDeadlocks) {
  struct Case {
    const char* name;
    bool byEsc;
    int result;
  };
  for (const Case c : {Case{"switch", false, IDOK}, Case{"esc", true, IDCANCEL}}) {
    host.ClearRecords();
    CDialog_TestFamily d(&config);
    host.OnNextModal([&](CDialog&) {
      // The state asks the window a blocking question. The callback spins on the flag without
      // pumping, so the question cannot be answered before the close starts. If the close then
      // joined the worker without replying, each thread would wait for the other. Both ways out,
      // Escape and EndDialog, must give the worker IDNO and show no box.
      d.SetNextState(kStateAsk);
      while (!d.asking) std::this_thread::yield();  // not pumping: the send stays unanswered
      if (c.byEsc)
        ui::PressKey(d.GetDlgItem(IDC_CONNECT)->m_hWnd, VK_ESCAPE);
      else
        d.EndDialog(IDOK);
    });
    EXPECT_EQ(d.DoModal(), c.result) << c.name;
    EXPECT_EQ(d.answer.load(), IDNO) << c.name;
    EXPECT_TRUE(host.MessageBoxes().empty()) << c.name;
    EXPECT_TRUE(d.m_worker.Ended()) << c.name;
  }
}

TEST_F(DialogMainTest, CommandsThatReplaceTheStateWaitForARunningOperation) {
  AddAdapter();
  CDialog_TestFamily d(&config);
  // Keeps the program state running until the flag is cleared, so the commands below surely meet
  // an operation in progress.
  d.holdProgram = true;
  host.OnNextModal([&](CDialog&) {
    ASSERT_TRUE(Connect(d));
    ui::ClickDlgItem(d, IDC_START);
    ASSERT_TRUE(PumpUntil([&] { return d.IsState(kStateProgram); }));
    // The menu accepts each of these commands, so ChooseMenuCommand returns true; the refusal
    // comes from the handler as a box asking to wait.
    for (UINT cmd :
         std::initializer_list<UINT>{ID_OPERATION_HARDWARE_RESET, ID_OPERATION_SYSTEM_RESET, ID_OPERATION_ERASE_OFFLINE,
                                     8076 /* a Chips command */, ID_LANGUAGE_SIMPLIFIED_CHINESE})
      EXPECT_TRUE(ui::ChooseMenuCommand(d.m_hWnd, cmd)) << cmd;
    ui::ChooseMenuCommand(d.m_hWnd, ID_OPERATION_ERASE_CHIP);  // refused without a word
    EXPECT_TRUE(d.IsState(kStateProgram));
    d.holdProgram = false;
    ASSERT_TRUE(PumpUntil([&] { return d.IsState(kStateConnected); }));
    d.EndDialog(IDOK);
  });
  EXPECT_EQ(d.DoModal(), IDOK);
  // Six commands were sent but only five boxes appear, since the erase-chip command is refused
  // silently. The empty reset list and the unchanged series and language show that none of the
  // others was carried out later, after the operation had ended.
  EXPECT_EQ(BoxTexts(), std::vector<std::string>(5, "Please wait for ICP operation."));
  EXPECT_TRUE(Resets().empty());
  EXPECT_EQ(config.default_chip, 36);
  EXPECT_EQ(config.default_language, 0x0C09);
  // The operation ran to its end once.
  auto* mem = dynamic_cast<sim::PlainTargetMemory*>(&adapter->Target());
  EXPECT_EQ(mem->Peek(CDialog_TestFamily::kPayloadAddress, static_cast<uint32_t>(d.payload.size())), d.payload);
}

TEST_F(DialogMainTest, OneShotResetsReturnWhereTheyCameFrom) {
  AddAdapter();
  CDialog_TestFamily d(&config);
  host.OnNextModal([&](CDialog&) {
    // From a connected chip: back to the connected state.
    ASSERT_TRUE(Connect(d));
    ASSERT_TRUE(ui::ChooseMenuCommand(d.m_hWnd, ID_OPERATION_HARDWARE_RESET));
    // The dialog was connected before the command too, so the state alone would end the wait at
    // once. The reset count proves that the reset took place.
    ASSERT_TRUE(PumpUntil([&] { return Resets().size() == 1 && d.IsState(kStateConnected); }));
    // From a disconnected dialog: the adapter opens for the reset and closes again.
    ui::ClickDlgItem(d, IDC_CONNECT);
    ASSERT_TRUE(PumpUntil([&] { return d.IsState(kStateDisconnected) && !d.adapterOpen; }));
    ASSERT_TRUE(ui::ChooseMenuCommand(d.m_hWnd, ID_OPERATION_SYSTEM_RESET));
    ASSERT_TRUE(PumpUntil([&] { return Resets().size() == 2 && d.IsState(kStateDisconnected) && !d.adapterOpen; }));
    // The previous state shows that the dialog passed through the reset state and did not merely
    // stay disconnected.
    EXPECT_EQ(d.GetPrevState(), kStateSystemReset);
    d.EndDialog(IDOK);
  });
  EXPECT_EQ(d.DoModal(), IDOK);
  // The first number tells the kinds apart: 1 for the hardware reset and 2 for the system reset,
  // in the order they were chosen.
  EXPECT_EQ(Resets(), (std::vector<RecordingIce::Reset>{{1, 0, 0, 0}, {2, 0, 0, 0}}));
  EXPECT_TRUE(host.MessageBoxes().empty());
}

TEST_F(DialogMainTest, EraseOfflineDataExplainsWhyItCannotStart) {
  CDialog_TestFamily d(&config);  // no adapter attached
  host.OnNextModal([&](CDialog&) {
    ui::ClickDlgItem(d, IDC_CONNECT);
    // With an empty hub, Connect ends in the no-adapter state. The erase command then has nothing
    // to work on and explains this in a box.
    ASSERT_TRUE(PumpUntil([&] { return d.IsState(kStateNoAdapter); }));
    ui::ChooseMenuCommand(d.m_hWnd, ID_OPERATION_ERASE_OFFLINE);
    d.EndDialog(IDOK);
  });
  d.DoModal();
  EXPECT_EQ(BoxTexts(), std::vector<std::string>{"There is no Varrow dongle connected to a USB port."});
}

TEST_F(DialogMainTest, AMissingUserManualIsSaid) {
  CDialog_TestFamily d(&config);
  host.OnNextModal([&](CDialog&) {
    ui::ChooseMenuCommand(d.m_hWnd, ID_HELP_USER_MANUAL);
    d.EndDialog(IDOK);
  });
  d.DoModal();
  ASSERT_EQ(BoxTexts().size(), 1u);
  // rfind with position 0 matches only at the start of the text. The start and the end are tested
  // separately because the path between them depends on where the program runs.
  EXPECT_EQ(BoxTexts()[0].rfind("The user manual is not installed: ", 0), 0u) << BoxTexts()[0];
  EXPECT_NE(BoxTexts()[0].find("User Guide.pdf does not exist."), std::string::npos) << BoxTexts()[0];
}

TEST_F(DialogMainTest, TheChipsMenuOffersTheSeriesWithAWindowInOrder) {
  CDialog_TestFamily d(&config);
  std::vector<std::string> names;
  host.OnNextModal([&](CDialog&) {
    CMenu* chips = d.GetMenu() ? d.GetMenu()->GetSubMenu(1) : nullptr;
    ASSERT_NE(chips, nullptr);
    for (int i = 0; i < chips->GetMenuItemCount(); ++i) {
      CString text;
      chips->GetMenuString(static_cast<UINT>(i), text, MF_BYPOSITION);
      names.push_back(text.str());
      // Each item is traced back from its command id to a catalogue row, and that row must name a
      // dialog class with a registered family. An item failing this would offer a series for which
      // no window can be opened.
      const int index = catalogue::FindSeriesIndexByCommand(chips->GetMenuItemID(i));
      ASSERT_GE(index, 0) << text.str();
      const catalogue::SeriesEntry* row = catalogue::GetSeries(index);
      ASSERT_TRUE(row && row->dialogClass && flows::FindFamilyByDialogClass(row->dialogClass)) << text.str();
    }
    d.EndDialog(IDOK);
  });
  d.DoModal();
  // The lower bound catches a filter that drops too much, which the sort check alone would miss,
  // as an empty list is sorted as well.
  ASSERT_GE(names.size(), 18u);
  // The order ignores case, so lower-case and upper-case names are not split into two groups.
  EXPECT_TRUE(std::is_sorted(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                        [](char x, char y) { return std::tolower(x) < std::tolower(y); });
  }));
  // The menu template lists 87 series; it offers those with a window.
  EXPECT_LE(names.size(), 87u);
}

TEST_F(DialogMainTest, ProgressCodesShowTheirExactTexts) {
  struct Case {
    WPARAM code;
    LPARAM value;
    const char* text;
  };
  CDialog_TestFamily d(&config);
  std::vector<std::string> seen;
  host.OnNextModal([&](CDialog&) {
    // Codes 3 and 8 both show "Erase", so the text alone does not identify the code. Code 1 puts
    // the build text back and carries no percentage, which is why the bar's position is not
    // checked for it.
    for (const Case c : {Case{3, 30, "Erase 30%"}, Case{8, 30, "Erase 30%"}, Case{8, 60, "Erase 60%"},
                         Case{8, 100, "Erase 100%"}, Case{4, 5, "Program 5%"}, Case{5, 77, "Verify 77%"},
                         Case{9, 0, "Read 0%"}, Case{14, 100, "Update 100%"}, Case{1, 0, "Build: 8062r"}}) {
      d.PostProgress(c.code, c.value);
      ui::PumpPending();
      EXPECT_EQ(Text(d, IDC_VERSION_TEXT), c.text) << c.code;
      if (c.code != 1) {
        EXPECT_EQ(d.GetDlgItem(IDC_PROGRESS)->SendMessage(PBM_GETPOS), c.value) << c.code;
      }
    }
    // The start and end codes only show and hide the progress bar here. The close code after them
    // ends the dialog with IDCANCEL, without a call to EndDialog.
    d.PostProgress(kCodeOperationStart);
    ui::PumpPending();
    EXPECT_TRUE(d.GetDlgItem(IDC_PROGRESS)->IsWindowVisible());
    d.PostProgress(kCodeOperationEnd);
    ui::PumpPending();
    EXPECT_FALSE(d.GetDlgItem(IDC_PROGRESS)->IsWindowVisible());
    d.PostProgress(kCodeCloseDialog);
  });
  EXPECT_EQ(d.DoModal(), IDCANCEL);
}

TEST_F(DialogMainTest, FlowProgressEventsArriveAsTheWindowsOwnCodes) {
  using E = flows::ProgressEvent;
  struct Case {
    E event;
    WPARAM code;  // the number windows and tests post: it stays as it is
    uint32_t value;
    const char* text;  // the version line after the event; null: no percent text
  };
  const Case cases[] = {
      {E::OperationStart, 2, 0, nullptr},          {E::ErasePercent, 3, 30, "Erase 30%"},
      {E::WriteConfigPercent, 8, 60, "Erase 60%"}, {E::ProgramPercent, 4, 5, "Program 5%"},
      {E::VerifyPercent, 5, 77, "Verify 77%"},     {E::ReadPercent, 9, 12, "Read 12%"},
      {E::UpdatePercent, 14, 100, "Update 100%"},  {E::QuietRead, 23, 40, nullptr},
      {E::ShowInfoText, 18, 0, nullptr},           {E::SwitchToDetected, 24, 0, nullptr},
      {E::OperationEnd, 1, 0, "Build: 8062r"},
  };
  // Every event the flows report has its one row, and no two share a code.
  ASSERT_EQ(std::size(cases), std::size(flows::kProgressEvents));
  // A set drops duplicates, so it is as large as the table only when no code occurs twice. The
  // count per event below then rules out missing and repeated rows.
  std::set<WPARAM> codes;
  for (const auto& row : kProgressEventCodes) codes.insert(row.code);
  EXPECT_EQ(codes.size(), std::size(kProgressEventCodes));
  for (const E event : flows::kProgressEvents) {
    const auto rows = std::count_if(std::begin(kProgressEventCodes), std::end(kProgressEventCodes),
                                    [&](const ProgressEventCode& row) { return row.event == event; });
    EXPECT_EQ(rows, 1) << static_cast<int>(event);
  }
  // The expected codes are written out in the cases and not taken from the table, so renumbering a
  // row fails here even when the table remains consistent.
  for (const Case& c : cases) EXPECT_EQ(ProgressMessageCode(c.event), c.code) << static_cast<int>(c.event);

  // Posted by a worker state the way a flow posts them, shown by the window.
  CDialog_TestFamily d(&config);
  host.OnNextModal([&](CDialog&) {
    // The events object is used on the window's thread here, but it posts through the same queue,
    // so each event shows up only after the pump.
    CDialogMain::WorkerEvents events(d, kStateFamilyFirst);
    for (const Case& c : cases) {
      if (c.event == E::ShowInfoText || c.event == E::SwitchToDetected) continue;  // their own tests
      // Events without a text must leave the version line as it was. QuietRead with 40, for
      // example, may not show a percentage.
      const std::string before = Text(d, IDC_VERSION_TEXT);
      events.Post(c.event, c.value);
      ui::PumpPending();
      EXPECT_EQ(Text(d, IDC_VERSION_TEXT), c.text ? c.text : before) << static_cast<int>(c.event);
      if (c.event == E::OperationStart) {
        EXPECT_TRUE(d.GetDlgItem(IDC_PROGRESS)->IsWindowVisible());
      }
      if (c.event == E::OperationEnd) {
        EXPECT_FALSE(d.GetDlgItem(IDC_PROGRESS)->IsWindowVisible());
      } else if (c.text) {
        EXPECT_EQ(d.GetDlgItem(IDC_PROGRESS)->SendMessage(PBM_GETPOS), c.value);
      }
    }
    d.PostProgress(kCodeCloseDialog);
  });
  EXPECT_EQ(d.DoModal(), IDCANCEL);
}

TEST_F(DialogMainTest, SeriesAndLanguageCommandsInARestingState) {
  struct Case {
    UINT command;
    int answer;
    int result;
    int chip;
    int language;
  };
  // A result of -2 means that the command left the dialog open and the callback had to end it. An
  // answer of 0 means that no question is expected, which the box count at the end of the loop
  // checks. Only the Yes case stores the new language, 0x0804; after No it stays 0x0C09.
  for (const Case c : {Case{8076, 0, IDOK, 36, 0x0C09},               // the current series again still rebuilds
                       Case{8020, 0, IDOK, 2, 0x0C09},                // "Tazren Series"
                       Case{8096, 0, IDOK, 50, 0x0C09},               // "Gorzak Series"
                       Case{ID_LANGUAGE_ENGLISH, 0, -2, 36, 0x0C09},  // configured already: no question
                       Case{ID_LANGUAGE_SIMPLIFIED_CHINESE, IDNO, -2, 36, 0x0C09},
                       Case{ID_LANGUAGE_SIMPLIFIED_CHINESE, IDYES, IDOK, 36, 0x0804}}) {
    // The settings are shared by all cases and an accepted command changes them, so each round
    // starts from the same values.
    config.default_chip = 36;
    config.default_language = 0x0C09;
    host.ClearRecords();
    if (c.answer) host.AnswerMessageBox(c.answer);
    CDialog_TestFamily d(&config);
    host.OnNextModal([&](CDialog&) {
      ui::ChooseMenuCommand(d.m_hWnd, c.command);
      // A command that is carried out has already ended the dialog with IDOK, and this must not
      // overwrite that result.
      if (d.IsModalRunning()) d.EndDialog(-2);
    });
    EXPECT_EQ(d.DoModal(), c.result) << c.command;
    EXPECT_EQ(config.default_chip, c.chip) << c.command;
    EXPECT_EQ(config.default_language, c.language) << c.command;
    EXPECT_EQ(host.MessageBoxes().size(), c.answer ? 1u : 0u) << c.command;
  }
}

TEST_F(DialogMainTest, MenuMarksFollowTheSeriesAndTheLanguage) {
  struct Case {
    uint32_t displaySeries;
    int language;
    UINT checkedSeries;  // 0: none
    UINT checkedLanguage;
  };
  // The second case covers the fallbacks: an unknown display series leaves every item in the Chips
  // menu unchecked, while a language that is not offered puts the mark on English.
  for (const Case c : {Case{2197, 0x0404, 8076, ID_LANGUAGE_TRADITIONAL_CHINESE},
                       Case{99999, 0x0407, 0, ID_LANGUAGE_ENGLISH}}) {  // unknown name, language not offered
    config.default_language = c.language;
    CDialog_TestFamily d(&config, nullptr, c.displaySeries);
    host.OnNextModal([&](CDialog&) {
      CMenu* menu = d.GetMenu();
      ASSERT_NE(menu, nullptr);
      CMenu* chips = menu->GetSubMenu(1);
      for (const auto& item : chips->Items())
        EXPECT_EQ((item.flags & MF_CHECKED) != 0, item.id == c.checkedSeries) << item.id;
      // The language menu is found from the end, as the last but one, so menus added before it do
      // not break the test.
      CMenu* language = menu->GetSubMenu(menu->GetMenuItemCount() - 2);
      for (const auto& item : language->Items())
        EXPECT_EQ((item.flags & MF_CHECKED) != 0, item.id == c.checkedLanguage) << item.id;
      CString caption;
      d.GetWindowText(caption);
      // The caption is the same in both cases, so it does not follow the display series, even an
      // unknown one.
      EXPECT_EQ(caption.str(), "Test Sylvex Series");
      d.EndDialog(IDOK);
    });
    d.DoModal();
  }
}

TEST_F(DialogMainTest, PartInformationShowsAsToolTipAndGatesExport) {
  CDialog_TestFamily d(&config);
  host.OnNextModal([&](CDialog&) {
    for (const char* part : {"NUC-TEST-1", ""}) {
      // The tip is changed under the dialog's lock, and the posted code then tells the window to
      // take it over. Setting the text without posting the code would leave the tool tip and the
      // menu as they were.
      d.Lock();
      d.m_strPartInfoTip = part;
      d.Unlock();
      d.PostProgress(kCodePartInfo);
      ui::PumpPending();
      const std::string tip = ui::GetState(d.GetDlgItem(IDC_CHIP_INFO)->m_hWnd)->tooltip;
      EXPECT_EQ(tip, *part ? std::string("Information of target chip,\n\n") + part : "");
      // Export is available only while part information is known; an empty part clears the tool
      // tip and greys the command again.
      const UINT state = d.GetMenu()->GetMenuState(ID_PROJECT_EXPORT, MF_BYCOMMAND);
      EXPECT_EQ((state & MF_GRAYED) == 0, *part != 0) << part;
    }
    // The worker found a "Fozrel Series" chip and the user agreed.
    CDialogMain::WorkerEvents events(d, kStateFamilyFirst);
    // The call does more than build the question: it also records the series it found. The switch
    // code posted afterwards carries no series of its own, yet it makes the dialog store series 0
    // and end with IDOK.
    const std::optional<std::string> question = events.DetectedSeries(0x10050000u, 0x1040u, "FZR050ZE2AE", 0);
    ASSERT_TRUE(question.has_value());
    EXPECT_NE(question->find("Fozrel"), std::string::npos) << *question;
    d.PostProgress(kCodeSwitchToDetected);
  });
  EXPECT_EQ(d.DoModal(), IDOK);
  EXPECT_EQ(config.default_chip, 0);
}

TEST_F(DialogMainTest, SmallScreensShrinkTheWindowAndScrollItsContents) {
  struct Case {
    int width, height;
    bool narrow, low;
  };
  for (const Case c : {Case{1920, 1080, false, false}, Case{500, 1080, true, false}, Case{1920, 200, false, true}}) {
    // The screen is set before the dialog is built, because the window is sized to it when it
    // opens.
    host.SetScreen(CRect(0, 0, c.width, c.height), 0);
    CDialog_TestFamily d(&config);
    host.OnNextModal([&](CDialog&) {
      ASSERT_TRUE(d.m_bInitRectValid);
      CRect now, anchor, bar;
      d.GetWindowRect(&now);
      d.GetDlgItem(IDC_VERSION_TEXT)->GetWindowRect(&anchor);
      d.GetDlgItem(IDC_PROGRESS)->GetWindowRect(&bar);
      SCROLLINFO h, v;
      d.GetScrollInfo(SB_HORZ, &h, SIF_ALL);
      d.GetScrollInfo(SB_VERT, &v, SIF_ALL);
      if (c.narrow) {
        EXPECT_EQ(now.Width(), c.width);
        EXPECT_EQ(d.m_rcInit.right, anchor.right + 30);
        // The range is the part that does not fit plus the margin of 15. If the full width were
        // 620 on this 500 wide screen, the range would be 15 + 620 - 500 = 135. The other
        // direction fits and gets a fixed 10. The full size itself ends 30 past the outermost
        // control, and the low screen follows the same rule with the progress bar.
        EXPECT_EQ(h.nMax, 15 + d.m_rcInit.Width() - c.width);
        EXPECT_EQ(v.nMax, 10);
      } else if (c.low) {
        EXPECT_EQ(now.Height(), c.height);
        EXPECT_EQ(d.m_rcInit.bottom, bar.bottom + 30);
        EXPECT_EQ(v.nMax, 15 + d.m_rcInit.Height() - c.height);
        EXPECT_EQ(h.nMax, 10);
        d.ScrollToBottom();
        // The dialog's own position and the scroll bar are kept separately, so both have to reach
        // the end of the range.
        EXPECT_EQ(d.m_nScrollPosY, v.nMax);
        EXPECT_EQ(d.GetScrollPos(SB_VERT), v.nMax);
      } else {
        EXPECT_EQ(now.Size(), d.m_rcInit.Size());
        // When everything fits, both ranges are zero and scrolling stays off, without the fixed 10
        // of the other cases.
        EXPECT_EQ(h.nMax, 0);
        EXPECT_EQ(v.nMax, 0);
        EXPECT_FALSE(d.m_bScrollActive);
      }
      d.EndDialog(IDOK);
    });
    d.DoModal();
  }
}

TEST_F(DialogMainTest, AdapterJobsRunOnTheWorkerOnlyWhileConnectedAndIdle) {
  AddAdapter();
  auto* mem = dynamic_cast<sim::PlainTargetMemory*>(&adapter->Target());
  const std::vector<uint8_t> stored{1, 2, 3, 4, 5, 6, 7, 8};
  // The bytes are put straight into the simulated target before the dialog exists, so a correct
  // read must have gone through the adapter.
  ASSERT_TRUE(mem->Program(0x2000, stored));
  CDialog_TestFamily d(&config);
  // The OTP memory dialog's reader over this family dialog.
  const OtpAreaReader read = FamilyOtpReader(d);
  std::vector<uint8_t> out;
  host.OnNextModal([&](CDialog&) {
    // Before Connect the reader refuses with a result of its own; it neither waits nor tries to
    // connect by itself.
    EXPECT_EQ(read(0x2000, 8, &out), OtpReadResult::kNotConnected);
    ASSERT_TRUE(Connect(d));
    ASSERT_EQ(read(0x2000, 8, &out), OtpReadResult::kDone);
    EXPECT_EQ(out, stored);
    EXPECT_TRUE(d.IsState(kStateConnected));
    // The job runs on the worker, never on the window's thread.
    std::thread::id jobThread;
    // The job captures a local by reference and the result is read right after the call, which
    // relies on RunAdapterJob returning only once the job has finished.
    ASSERT_TRUE(d.RunAdapterJob([&jobThread](CICE&) { jobThread = std::this_thread::get_id(); }, 5000));
    EXPECT_NE(jobThread, std::this_thread::get_id());
    // A job's adapter error reaches the caller; the chip stays connected.
    EXPECT_THROW(d.RunAdapterJob([](CICE&) { throw CICEException("ICE: read failed!"); }, 5000), CICEException);
    EXPECT_EQ(read(0x3F000000, 8, &out), OtpReadResult::kFailed);
    EXPECT_TRUE(d.IsState(kStateConnected));
    // Never during an operation.
    d.holdProgram = true;
    ui::ClickDlgItem(d, IDC_START);
    ASSERT_TRUE(PumpUntil([&] { return d.IsState(kStateProgram); }));
    // The buffer still holds the bytes of the good read. Emptying it lets the check below show
    // that a refused read writes nothing.
    out.clear();
    EXPECT_EQ(read(0x2000, 8, &out), OtpReadResult::kBusy);
    // During an operation the call returns false and drops the job. ADD_FAILURE in the job would
    // fail the test if it were run now or kept for later.
    EXPECT_FALSE(d.RunAdapterJob([](CICE&) { ADD_FAILURE() << "ran during an operation"; }, 5000));
    EXPECT_TRUE(out.empty());
    d.holdProgram = false;
    ASSERT_TRUE(PumpUntil([&] { return d.IsState(kStateConnected); }));
    d.EndDialog(IDOK);
  });
  EXPECT_EQ(d.DoModal(), IDOK);
  // One target reset per read that reached the adapter (the good one and the failing one).
  EXPECT_EQ(Resets(), (std::vector<RecordingIce::Reset>{{0, 0, 0, 0}, {0, 0, 0, 0}}));
}

// Every family window ends its system menu with the About item; however the user
// chooses it, the About box opens with the settings' update address.
TEST_F(DialogMainTest, AboutItemOfTheSystemMenuOpensTheAboutBoxWithTheUpdateAddress) {
  config.update_url = "https://quillon.example/update";
  struct Way {
    const char* name;
    std::function<void(CDialog_TestFamily&)> choose;
    std::vector<std::vector<std::string>> popups;  // the menus the host was asked to pop
  };
  const std::vector<std::string> shown{"&Close\tAlt+F4", "", "About Ostrel Tavrel Quillon(&A)..."};
  // Only the right click makes the host pop up a menu, so only that way expects one. The last way
  // matters because Windows uses the low four bits of a WM_SYSCOMMAND value itself: a handler
  // comparing the whole value would miss IDM_ABOUTBOX with 0x3 set.
  const Way ways[] = {
      {"menu item", [](CDialog_TestFamily& d) { EXPECT_TRUE(ui::ChooseSystemCommand(d.m_hWnd, IDM_ABOUTBOX)); }, {}},
      {"right click on the background",
       [this](CDialog_TestFamily& d) {
         host.ChoosePopupCommand(IDM_ABOUTBOX);
         ui::RightClick(d.m_hWnd, CPoint(40, 30));
       },
       {shown}},
      {"the system's low bits set",
       [](CDialog_TestFamily& d) { ::SendMessage(d.m_hWnd, WM_SYSCOMMAND, IDM_ABOUTBOX | 0x3, 0); },
       {}},
  };
  for (const Way& way : ways) {
    host.ClearRecords();
    CDialog_TestFamily d(&config);
    std::vector<std::pair<UINT, std::string>> items;
    std::string link;
    host.OnNextModal([&](CDialog&) {
      for (const auto& item : d.GetSystemMenu(FALSE)->Items()) items.emplace_back(item.id, item.text);
      // This has to be queued before the item is chosen, because the About box runs its own modal
      // loop inside that call and would otherwise find no callback to close it.
      host.OnNextModal([&](CDialog& about) {
        link = Text(about, 1102);
        about.EndDialog(IDOK);
      });
      way.choose(d);
      d.EndDialog(IDOK);
    });
    EXPECT_EQ(d.DoModal(), IDOK) << way.name;
    EXPECT_EQ(items,
              (std::vector<std::pair<UINT, std::string>>{{SC_CLOSE, shown[0]}, {0, ""}, {IDM_ABOUTBOX, shown[2]}}))
        << way.name;
    EXPECT_EQ(link, config.update_url) << way.name;
    EXPECT_EQ(host.PopupMenus(), way.popups) << way.name;
  }
}

// A language whose pack lacks the About text shows the English item; the menu's
// Close takes the window's own way out, the one Esc takes.
TEST_F(DialogMainTest, APackWithoutTheAboutTextShowsItInEnglishAndCloseClosesTheWindow) {
  // The using-declaration makes Write public in this local type, so the test can call it to place
  // the language file. The folder is removed when the test ends.
  struct Folder : TempFolder {
    using TempFolder::Write;
  } folder;
  // The pack holds a single text and the About text is not among them, which forces the fallback
  // to English.
  ASSERT_TRUE(text::LoadLanguagePack(folder.Write("lan_test.lang", "2003 IDS_BUILD_VER \"Build: %d%s\"\n")));
  CDialog_TestFamily d(&config);
  std::vector<std::pair<UINT, std::string>> items;
  host.OnNextModal([&](CDialog&) {
    for (const auto& item : d.GetSystemMenu(FALSE)->Items()) items.emplace_back(item.id, item.text);
    EXPECT_TRUE(ui::ChooseSystemCommand(d.m_hWnd, SC_CLOSE));
  });
  EXPECT_EQ(d.DoModal(), IDCANCEL);
  // The language is set for the whole process, so the built-in one is put back before the test
  // ends.
  text::UseBuiltInLanguage();
  EXPECT_EQ(items, (std::vector<std::pair<UINT, std::string>>{
                       {SC_CLOSE, "&Close\tAlt+F4"}, {0, ""}, {IDM_ABOUTBOX, "About Ostrel Tavrel Quillon(&A)..."}}));
  // Choosing Close ends the worker just as Escape does. No chip is connected, so no question
  // appears either.
  EXPECT_TRUE(d.m_worker.Ended());
  EXPECT_TRUE(host.MessageBoxes().empty());
}
}  // namespace
}  // namespace quillon::test
