/*
 * Runs the base dialog's state machine against a simulated chip. The constructor starts the worker
 * thread, which goes through the State functions, while the button handlers on the window thread
 * merely request a state under the lock. The worker reports back through posted progress codes and
 * published UI profiles. Tests steer it through the atomic flags and read the results from the
 * same object, so the worker must be stopped before the object's members go.
 */
#pragma once
// A small family dialog for the base's tests: it connects to a simulated
// adapter, watches the target, programs a few bytes into the simulated chip,
// and can be told to hold an operation, ask a question from the worker or
// fail in its connect state.
#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

#include "dialogs/base/dialog_main.hpp"
#include "link/cice.hpp"
#include "link/cice_exception.hpp"

namespace quillon::test {

// The template text below repeats 9600 and 1006 as plain numbers, so a change here must be made
// there too.
inline constexpr UINT kTestFamilyTemplate = 9600;
inline constexpr int IDC_START = 1006;
inline constexpr char kTestFamilyTemplateText[] = R"(DIALOG 9600 0 0 420 180 CAPTION "Test %s" MENU 118
  PUSHBUTTON 1004 "Connect" 10 10 60 14
  STATIC 1017 "Disconnected" 80 12 200 10
  EDIT 1020 "" 10 32 200 12 READONLY
  PUSHBUTTON 1006 "Start" 10 52 60 14 DISABLED
  PROGRESS 1003 "" 10 150 330 10 HIDDEN
  STATIC 1045 "Build" 345 150 70 10
END)";
// The extra state in which the worker asks the user a question.
inline constexpr quillon::dlg::StateId kStateAsk = kStateFamilyFirst;

// Records the resets the base's one-shots send.
class RecordingIce : public CICE {
 public:
  // The default comparison lets a test check a complete list of resets in one step.
  struct Reset {
    int method, type, value, extra;
    bool operator==(const Reset&) const = default;
  };
  // The inner block releases the mutex before the base call, so the list is not locked while the
  // reset runs.
  void MCU_RESET(int method, int type, int value, int extra) override {
    {
      std::lock_guard lock(mutex);
      resets.push_back({method, type, value, extra});
    }
    CICE::MCU_RESET(method, type, value, extra);
  }
  // Static, because OpenAdapter creates the adapter out of a test's reach and CloseAdapter
  // destroys it. The list outlives both and nothing here clears it, so a test has to start from an
  // empty one itself.
  static inline std::mutex mutex;
  static inline std::vector<Reset> resets;
};

class CDialog_TestFamily : public CDialogMain {
 public:
  explicit CDialog_TestFamily(CAppConfig_All* config, std::string* projectPath = nullptr,
                              uint32_t displaySeriesId = 2197)
      : CDialogMain(config, projectPath, 2197, displaySeriesId, kTestFamilyTemplate) {
    // Started in this constructor's body, when the members exist and virtual calls reach the
    // overrides below.
    StartWorkerThread();
  }
  // Stopping in a base destructor would be too late: the members and overrides the worker uses
  // would already be gone.
  ~CDialog_TestFamily() override { StopWorkerThread(); }

  // ---- knobs and records (atomics: read on either thread) ----
  std::atomic<bool> failConnect{false};
  // While set, programming waits between the two halves of the payload.
  std::atomic<bool> holdProgram{false};
  std::atomic<bool> asking{false};
  // -1 until the question has been answered.
  std::atomic<int> answer{-1};
  std::atomic<int> closeCalls{0};
  std::atomic<bool> adapterOpen{false};
  // Written in two equal halves, so the size must be even. It is not atomic: change it before
  // programming starts.
  std::vector<uint8_t> payload{0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88};
  static constexpr uint32_t kPayloadAddress = 0x1000;

  using CDialogMain::IsState;
  using CDialogMain::m_worker;
  using CDialogMain::PostProgress;
  using CDialogMain::PublishUi;

  // The Connect button's text each time the window refreshed the CONFIG words
  // (window thread only).
  std::vector<std::string> connectTextAtRefresh;
  void OnRefreshConfig() override {
    CString text;
    GetDlgItemText(IDC_CONNECT, text);
    connectTextAtRefresh.push_back(text.str());
  }

  void LoadSettings() override {}
  void StoreSettings() override {}

  // The adapter stays in a local pointer until the claim is accepted. If it does not open, or the
  // claim gets a nonzero reply, the local pointer destroys it and m_ice stays empty.
  bool OpenAdapter() override {
    if (m_ice) return true;
    auto ice = std::make_unique<RecordingIce>();
    ice->Open(0);
    if (!ice->IsOpen()) return false;
    if (SendProgress(kCodeClaimAdapter, reinterpret_cast<LPARAM>(ice.get())) != 0) return false;
    m_ice = std::move(ice);
    adapterOpen = true;
    return true;
  }
  // Counts calls, including those made with no adapter open.
  void CloseAdapter() override {
    ++closeCalls;
    if (m_ice) m_ice->Close();
    m_ice.reset();
    adapterOpen = false;
  }
  // The raw pointer is valid until CloseAdapter resets the owner.
  CICE* GetICE() override { return m_ice.get(); }

  void StateDisconnected() override {
    if (!IsState(kStateDisconnected)) return;
    PublishStateUi(kStateDisconnected);
    CloseAdapter();
    WaitWhileCurrent(kStateDisconnected);
  }
  void StateReadAdapterData() override { ChangeState(kStateReadAdapterData, kStateCheckTarget); }
  void StateCheckTarget() override {
    if (!IsState(kStateCheckTarget)) return;
    PublishStateUi(kStateCheckTarget);
    // Returning false keeps the poll going; a found target moves on to connecting.
    PollWhileCurrent(kStateCheckTarget, [this] {
      if (m_ice && m_ice->IsTargetConnected()) return ChangeState(kStateCheckTarget, kStateConnect);
      return false;
    });
  }
  void StateConnect() override {
    if (!IsState(kStateConnect)) return;
    // Left to the base to catch, as with a real connection error.
    if (failConnect) throw CICEException("ICE: target does not answer!");
    ChangeState(kStateConnect, kStateConnected);
  }
  void StateConnected() override {
    if (!IsState(kStateConnected)) return;
    // The part name is stored under the lock, and the message that announces it is posted only
    // afterwards, so a reader finds the new text.
    Lock();
    m_strPartInfoTip = "TEST-PART-01";
    Unlock();
    PostProgress(kCodePartInfo);
    PublishStateUi(kStateConnected);
    PollWhileCurrent(kStateConnected, [this] {
      if (m_ice && m_ice->IsTargetConnected()) return false;
      return ChangeState(kStateConnected, kStateCheckTarget);
    });
  }
  void StateProgram() override {
    if (!IsState(kStateProgram)) return;
    PublishStateUi(kStateProgram);
    PostProgress(kCodeOperationStart);
    // With 8 bytes, half is 4: the first write goes to 0x1000, the second to 0x1004.
    const uint32_t half = static_cast<uint32_t>(payload.size() / 2);
    m_ice->WriteFlashBuffer(kPayloadAddress, payload.data(), half);
    PostProgress(kCodeProgramPercent, 50);
    PollWhileCurrent(
        kStateProgram, [this] { return !holdProgram.load(); }, 5);
    m_ice->WriteFlashBuffer(kPayloadAddress + half, payload.data() + half, half);
    PostProgress(kCodeProgramPercent, 100);
    PostProgress(kCodeOperationEnd);
    ChangeState(kStateProgram, kStateConnected);
  }
  void StateCreateOffline() override { ChangeState(kStateCreateOffline, GetPrevState()); }
  void StateWriteConfig() override { ChangeState(kStateWriteConfig, kStateConnect); }
  void StateEraseChip() override {
    if (!IsState(kStateEraseChip)) return;
    PublishStateUi(kStateEraseChip);
    m_ice->Erase_FlashChip();
    // Goes back through connect rather than straight to connected, unlike programming.
    ChangeState(kStateEraseChip, kStateConnect);
  }
  void RunFamilyState(StateId state) override {
    if (state != kStateAsk) return CDialogMain::RunFamilyState(state);
    // Set before the question blocks the worker, so a test can wait for it.
    asking = true;
    answer = WorkerMessageBox(CString("Go on?"), MB_YESNO | MB_ICONQUESTION);
    ChangeState(kStateAsk, kStateIdle);
  }

  UiProfile UiForState(StateId state) override {
    UiProfile p = CDialogMain::UiForState(state);
    p.Enable({IDC_START}, state == kStateConnected);
    const char* status = state == kStateConnected                                 ? "Chip connected"
                         : state == kStateProgram                                 ? "Programming"
                         : state == kStateNoAdapter || state == kStateCheckTarget ? "Looking for a chip"
                                                                                  : "Disconnected";
    p.texts.emplace_back(IDC_STATUS_TEXT, CString(status));
    // An empty text clears the part name as soon as the chip is no longer connected.
    p.texts.emplace_back(IDC_CHIP_INFO, state == kStateConnected ? m_strPartInfoTip : CString());
    return p;
  }

  BOOL OnInitDialog() override {
    CDialogMain::OnInitDialog();
    FinishInitLayout();
    return TRUE;
  }
  void OnConnect() {
    // The lock covers both reading the state and choosing the next one, so the worker cannot
    // change it in between. The button toggles: idle or disconnected starts the search, other
    // states disconnect, and kStateNull is left alone.
    Lock();
    const StateId s = GetState();
    if (s == kStateIdle || s == kStateDisconnected)
      SetNextState(kStateNoAdapter);
    else if (s != kStateNull)
      SetNextState(kStateDisconnected);
    Unlock();
  }
  void OnStart() {
    Lock();
    // A click that arrives after the chip was lost does nothing.
    if (IsState(kStateConnected)) RequestState(kStateProgram);
    Unlock();
  }

  DECLARE_MESSAGE_MAP()

 private:
  std::unique_ptr<CICE> m_ice;  // worker thread only
};

}  // namespace quillon::test
