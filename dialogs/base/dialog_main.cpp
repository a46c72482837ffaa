/*
 * Runs a family dialog as two cooperating threads: a worker that moves through the states of
 * m_worker and talks to the adapter, and the window thread that owns the controls. The worker
 * reports through WM_PROGRESS codes and queued control profiles; the window steers it by replacing
 * the current state or by handing over an adapter job. Requests that wait for the window must not
 * be made while holding the dialog lock. Closing sets the closing flag first and the null state
 * second, so that a worker's request is refused instead of waiting for a window that waits for the
 * worker.
 */
#include "dialogs/base/dialog_main.hpp"
#include "platform/os/trace_log.hpp"
#include "dialogs/base/window_fit.hpp"

#include <cassert>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <utility>

#include "catalogue/series.hpp"
#include "dialogs/base/about_dlg.hpp"
#include "dialogs/base/worker_events.hpp"
#include "flows/adapter_session.hpp"
#include "flows/family_description.hpp"
#include "flows/session.hpp"
#include "link/cice.hpp"
#include "link/cice_exception.hpp"
#include "platform/os/os.hpp"
#include "platform/os/shell.hpp"
#include "platform/ui/menu.hpp"
#include "platform/ui/res_strings.hpp"

using quillon::dlg::StateId;

namespace {

CString Res(UINT id, const char* name) { return LoadResString(id, name); }
#define RES(id) Res(id, #id)

// Replaces the first "%s" of a template text; the inserted text is never a format.
CString ReplaceFirstPercentS(const CString& format, const CString& value) {
  // A text without the mark comes back unchanged. The search runs once, so a "%s" inside the
  // inserted value stays as it is.
  std::string s = format.str();
  const auto at = s.find("%s");
  if (at != std::string::npos) s.replace(at, 2, value.str());
  return CString(s);
}

}  // namespace

const char* WorkerStateName(StateId state) {
  switch (state) {
    case kStateNull:
      return "null";
    case kStateIdle:
      return "StateIdle";
    case kStateDisconnected:
      return "StateDisconnected";
    case kStateNoAdapter:
      return "StateNoAdapter";
    case kStateCheckTarget:
      return "StateCheckTarget";
    case kStateConnected:
      return "StateConnected";
    case kStateConnect:
      return "StateConnect";
    case kStateProgram:
      return "StateProgram";
    case kStateReadAdapterData:
      return "StateReadAdapterData";
    case kStateCreateOffline:
      return "StateCreateOffline";
    case kStateWriteConfig:
      return "StateWriteConfig";
    case kStateEraseChip:
      return "StateEraseChip";
    case kStateHardwareReset:
      return "StateHardwareReset";
    case kStateSystemReset:
      return "StateSystemReset";
    case kStateEraseOfflineData:
      return "StateEraseOfflineData";
    case kStateAdapterJob:
      return "StateAdapterJob";
    default:
      // Numbers from kStateFamilyFirst upwards belong to the derived dialogs, so only a general
      // name can be given here.
      return state >= kStateFamilyFirst ? "family state" : "unknown state";
  }
}

WPARAM ProgressMessageCode(quillon::flows::ProgressEvent event) {
  for (const auto& c : kProgressEventCodes)
    if (c.event == event) return c.code;
  // Every event has its row (a test walks them all); an unknown one moves nothing.
  return kCodeQuietRead;
}

// Null means that the code carries no percentage, which sends OnProgress on to its switch. The
// result points into the table and is not owned by the caller.
const PercentCode* FindPercentCode(WPARAM code) {
  for (const auto& c : kPercentCodes)
    if (c.code == code) return &c;
  return nullptr;
}

CString FormatPercentText(const PercentCode& code, int percent) {
  return quillon::ui::FormatRes(code.textId, code.textName, percent);
}

CString FormatBuildText() {
  return quillon::ui::FormatRes(IDS_BUILD_VER, "IDS_BUILD_VER", kProgramBuildNumber, kProgramBuildSuffix);
}

// ---------------------------------------------------------------------------

BEGIN_MESSAGE_MAP(CDialogMain, CDialog)
ON_MESSAGE(WM_PROGRESS, &CDialogMain::OnProgress)
ON_MESSAGE(WM_APPLY_UI, &CDialogMain::OnApplyUi)
ON_WM_TIMER()
ON_WM_SIZE()
ON_WM_VSCROLL()
ON_WM_HSCROLL()
ON_WM_MOUSEWHEEL()
ON_WM_GETMINMAXINFO()
ON_WM_SYSCOMMAND()
ON_COMMAND(ID_PROJECT_IMPORT, &CDialogMain::ImportProject)
ON_COMMAND(ID_PROJECT_SAVE, &CDialogMain::OnSaveProject)
ON_COMMAND(ID_PROJECT_EXPORT, &CDialogMain::OnExportProject)
ON_COMMAND(ID_TOOL_OTP_FILE, &CDialogMain::OnCreateOtpMemoryFile)
ON_COMMAND(ID_TOOL_OFFLINE_FILE, &CDialogMain::OnCreateOfflineFile)
ON_COMMAND(ID_TOOL_SIGNED_IMAGE, &CDialogMain::OnCreateSignedImage)
ON_COMMAND(ID_TOOL_SECURE_BOOT_KEY, &CDialogMain::OnCreateSecureBootKey)
ON_COMMAND(ID_TOOL_MERGE_FILE, &CDialogMain::OpenMergeTool)
ON_COMMAND(ID_OPERATION_ERASE_OFFLINE, &CDialogMain::OnEraseOfflineData)
ON_COMMAND(ID_OPERATION_ERASE_CHIP, &CDialogMain::OnEraseWholeChip)
ON_COMMAND(ID_OPERATION_HARDWARE_RESET, &CDialogMain::OnHardwareReset)
ON_COMMAND(ID_OPERATION_SYSTEM_RESET, &CDialogMain::OnSystemReset)
ON_COMMAND_RANGE(ID_LANGUAGE_ENGLISH, ID_LANGUAGE_TRADITIONAL_CHINESE, &CDialogMain::OnLanguageCommand)
ON_COMMAND(ID_HELP_USER_MANUAL, &CDialogMain::OpenUserManual)
ON_COMMAND(ID_HELP_VERSION_CHECK, &CDialogMain::CheckVersion)
// Last: the specific commands above share the Chips commands' id range.
ON_COMMAND_RANGE(kChipsCommandFirst, kChipsCommandLast, &CDialogMain::OnChipsCommand)
END_MESSAGE_MAP()

CDialogMain::CDialogMain(CAppConfig_All* config, std::string* projectPath, uint32_t seriesId, uint32_t displaySeriesId,
                         UINT templateId, CWnd* parent)
    : CDialog(templateId, parent),
      m_pConfig(config),
      m_pProjectPath(projectPath),
      m_uChipSeries(seriesId),
      m_uOtherSeries(displaySeriesId) {
  // These are the same five states that IsRestingState accepts; keep the two lists in step.
  m_worker.SetRestingStates({kStateIdle, kStateNoAdapter, kStateDisconnected, kStateCheckTarget, kStateConnected},
                            kStateDisconnected);
}

CDialogMain::~CDialogMain() {
  // The family's destructor has stopped the worker; a worker still running
  // here could only call into a destroyed family, so this is the last resort.
  assert(!WorkerRunning());
  m_worker.SetNextState(kStateNull);
}

void CDialogMain::Lock() { m_worker.Lock(); }
void CDialogMain::Unlock() { m_worker.Unlock(); }

// In these states no operation is under way. ConnectOrStop uses the test to decide whether it
// interrupts something, and RunAdapterJob and the switch to a detected series use it to decide
// whether they may start.
bool CDialogMain::IsRestingState(StateId state) {
  switch (state) {
    case kStateIdle:
    case kStateNoAdapter:
    case kStateDisconnected:
    case kStateCheckTarget:
    case kStateConnected:
      return true;
    default:
      return false;
  }
}

// One button serves two purposes: from idle or disconnected it starts the search and returns true,
// from another state it disconnects and returns false. The null state is left alone because the
// worker is then ending. The lock makes reading and replacing the state one step.
bool CDialogMain::ConnectOrStop() {
  Lock();
  const StateId s = GetState();
  const bool search = s == kStateIdle || s == kStateDisconnected;
  if (search) {
    // Forgets an earlier stop, so the next plain disconnect is not reported as a stopped
    // operation.
    m_stoppedOperation = kStateNull;
    m_bOperationStopped = false;
    SetNextState(kStateNoAdapter);
  } else if (s != kStateNull) {
    // Every operation watches its state between its steps: replacing it is the stop.
    if (!IsRestingState(s)) m_stoppedOperation = s;
    SetNextState(kStateDisconnected);
  }
  Unlock();
  return search;
}

// Turns the recorded operation into the flag the status text reads, and uses the record up.
// Stopping a program run leaves kStateProgram recorded, so the flag becomes true; the next
// disconnect finds kStateNull and clears it.
void CDialogMain::TakeStopNote() {
  Lock();
  m_bOperationStopped = m_stoppedOperation != kStateNull;
  m_stoppedOperation = kStateNull;
  Unlock();
}

CString CDialogMain::DisconnectedStatusText() const {
  return m_bOperationStopped ? RES(IDS_OPERATION_STOPPED) : RES(IDS_DISCONNECTED);
}

void CDialogMain::SetNextState(StateId state) { m_worker.SetNextState(state); }
bool CDialogMain::ChangeState(StateId from, StateId to) { return m_worker.ChangeState(from, to); }

// ---- worker frame ----

void CDialogMain::StartWorkerThread() {
  // The worker starts while the object may still be under construction: a class
  // over the one that starts it sets its virtual table afterwards. Until the
  // window thread first moves it out of its initial idle state, the worker only
  // waits and calls nothing of the object.
  m_worker.Start(
      [this, first = true](StateId s) mutable {
        // The first call clears the flag whatever the state is, so this branch can run once at
        // most. If the state has already moved on from idle, that state is dispatched at once.
        if (std::exchange(first, false) && s == kStateIdle) {
          m_worker.WaitWhileCurrent(kStateIdle);
          return;
        }
        Dispatch(s);
      },
      [this](std::exception_ptr e) { OnWorkerError(e); },
      [this] {
        quillon::trace::Line("Thread close");
        // A failure while closing the adapter is swallowed so that OnWorkerEnded still runs.
        try {
          CloseAdapter();
        } catch (...) {
        }
        OnWorkerEnded();
      });
}

void CDialogMain::StopWorkerThread() {
  if (!m_worker.Started()) return;
  // From here on the worker's requests are refused, so it cannot wait for us.
  m_bClosing = true;
  m_worker.SetNextState(kStateNull);
  // Messages are pumped during the wait because the worker may be inside a request that this
  // window must answer. On the worker thread the wait is skipped, as it would wait for itself.
  if (!OnWorkerThread()) quillon::ui::PumpingWait([this] { return m_worker.Ended(); }, -1);
  m_worker.Join();
}

void CDialogMain::Dispatch(StateId state) {
  switch (state) {
    case kStateIdle:
      StateIdle();
      break;
    case kStateDisconnected:
      // Must come before the state's own code, which may ask for the status text that depends on
      // this note.
      TakeStopNote();
      StateDisconnected();
      break;
    case kStateNoAdapter:
      StateNoAdapter();
      break;
    case kStateCheckTarget:
      StateCheckTarget();
      break;
    case kStateConnected:
      StateConnected();
      break;
    case kStateConnect:
      StateConnect();
      break;
    case kStateProgram:
      StateProgram();
      break;
    case kStateReadAdapterData:
      StateReadAdapterData();
      break;
    case kStateCreateOffline:
      StateCreateOffline();
      break;
    case kStateWriteConfig:
      StateWriteConfig();
      break;
    case kStateEraseChip:
      StateEraseChip();
      break;
    case kStateHardwareReset:
      StateHardwareReset();
      break;
    case kStateSystemReset:
      StateSystemReset();
      break;
    case kStateEraseOfflineData:
      StateEraseOfflineData();
      break;
    case kStateAdapterJob:
      StateAdapterJob();
      break;
    default:
      // States not listed above go to the derived dialog. The base version of RunFamilyState does
      // no work and just waits until the state is replaced.
      RunFamilyState(state);
      break;
  }
}

// All three go out as posts, so the window handles them in this order after anything posted
// earlier. The tip text is not sent along: the window reads it under the lock when it handles
// kCodePartInfo.
void CDialogMain::ShowSearchingUi() {
  PublishStateUi(kStateNoAdapter);
  PostProgress(kCodePartInfo);
  PostProgress(kCodeRefreshConfig);
}

// Searches for an adapter every 100 ms until one opens, the state is replaced or the time runs
// out; a negative timeout means no limit. An adapter left open is closed before the first attempt.
void CDialogMain::WaitForAdapter(int timeoutMs) {
  if (!IsState(kStateNoAdapter)) return;
  m_failedSearches = 0;
  ShowSearchingUi();
  CloseAdapter();
  PollWhileCurrent(
      kStateNoAdapter,
      [this] {
        if (!OpenAdapter()) {
          // An attempt that fails after the user has stopped the search is not counted as a failed
          // search.
          if (IsState(kStateNoAdapter)) ++m_failedSearches;
          return false;
        }
        ChangeState(kStateNoAdapter, kStateReadAdapterData);
        return true;
      },
      100, timeoutMs);
}

void CDialogMain::RunFamilyState(StateId state) { m_worker.WaitWhileCurrent(state); }

void CDialogMain::OnWorkerError(std::exception_ptr error) {
  CString text;
  try {
    // Rethrowing is the way to learn the type of a stored exception. The message goes in through
    // "%s", so percent signs in it are not taken as format marks.
    std::rethrow_exception(error);
  } catch (const CICEException& e) {
    text.Format("%s", e.GetText());
  } catch (const std::exception& e) {
    text.Format("%s", e.what());
  } catch (...) {
    text = "Unknown error";
  }
  // The lock is never held past a state's own scope guards; a state that
  // leaked it would make the window wait on it.
  WorkerMessageBox(text, MB_ICONERROR);
  // Posted after the box has returned, so the user has seen the error before the dialog ends with
  // IDCANCEL. During closing the box is refused and this follows directly.
  PostProgress(kCodeCloseDialog);
}

bool CDialogMain::WaitWhileCurrent(StateId state, std::optional<int> limitMs) {
  // An absent limit means waiting for as long as the state lasts.
  std::optional<quillon::dlg::WorkerStateMachine::Duration> limit;
  if (limitMs) limit = std::chrono::milliseconds(*limitMs);
  return m_worker.WaitWhileCurrent(state, limit);
}

quillon::dlg::WorkerStateMachine::Poll CDialogMain::PollWhileCurrent(StateId state, const std::function<bool()>& step,
                                                                     int periodMs, int limitMs) {
  std::optional<quillon::dlg::WorkerStateMachine::Duration> limit;
  // Here a negative number stands for no limit: -1 leaves the optional empty, while 0 and 200
  // become real limits.
  if (limitMs >= 0) limit = std::chrono::milliseconds(limitMs);
  return m_worker.PollWhileCurrent(state, step, std::chrono::milliseconds(periodMs), limit);
}

// ---- worker to window ----

void CDialogMain::PostProgress(WPARAM code, LPARAM value) {
  // The handle is read once, so the test and the post use the same value even if DestroyWindow
  // clears it in between. Without a window the message is dropped. Nothing waits for a post, so
  // its value must not point to something that may be gone when it is handled.
  if (const HWND hwnd = m_hWndForWorker.load()) ::PostMessage(hwnd, WM_PROGRESS, code, value);
}

LRESULT CDialogMain::RefusalFor(WPARAM code) {
  // The claim's "refused", the offline check's "not allowed"; others have no answer.
  return code == kCodeClaimAdapter ? 1 : 0;
}

// Waits for the window's answer, which allows the value to point to an object of the sender. When
// the window cannot be asked, the caller gets the refusal for that code and need not tell the
// cases apart.
LRESULT CDialogMain::SendProgress(WPARAM code, LPARAM value) {
  // The window takes the dialog lock for some codes: a sender holding it would deadlock.
  assert(!m_worker.HeldByThisThread());
  const HWND hwnd = m_hWndForWorker.load();
  // Repeats the condition of the assertion because assert is compiled out when NDEBUG is defined.
  if (m_worker.HeldByThisThread() || IsClosing() || !hwnd) return RefusalFor(code);
  LRESULT result = RefusalFor(code);
  if (!quillon::ui::SendTask(hwnd, [&] { result = ::SendMessage(hwnd, WM_PROGRESS, code, value); }))
    return RefusalFor(code);
  return result;
}

bool CDialogMain::WaitForWindowToCatchUp() {
  const HWND hwnd = m_hWndForWorker.load();
  if (!hwnd) return !IsClosing();
  // The window handles posts in order: once this one ran, so did every one the
  // worker posted before it.
  struct Mark {
    std::mutex mutex;
    std::condition_variable cv;
    bool reached = false;
  };
  // Shared ownership is needed because this function can give up while the task is still queued;
  // the task may then run later and must find the mark alive.
  auto mark = std::make_shared<Mark>();
  if (!quillon::ui::PostTask(hwnd, [mark] {
        std::lock_guard<std::mutex> lock(mark->mutex);
        mark->reached = true;
        mark->cv.notify_all();
      }))
    return false;
  std::unique_lock<std::mutex> lock(mark->mutex);
  // A closing window may drop its queue unhandled; it refuses the worker then.
  while (!mark->reached) {
    if (IsClosing() || !m_hWndForWorker.load()) return false;
    // Waits in short slices because neither the closing flag nor the cleared handle notifies the
    // condition variable.
    mark->cv.wait_for(lock, std::chrono::milliseconds(20));
  }
  return true;
}

int CDialogMain::WorkerMessageBox(const CString& text, UINT type) {
  // The low four bits of the type hold the button set. MB_YESNO | MB_ICONQUESTION is 0x24, which
  // leaves 4, that is MB_YESNO, and so refuses with IDNO; other sets refuse with IDCANCEL.
  const int refusal = (type & 0xF) == MB_YESNO ? IDNO : IDCANCEL;
  if (!OnWorkerThread()) return AfxMessageBox(text.c_str(), type);
  assert(!m_worker.HeldByThisThread());
  if (m_worker.HeldByThisThread() || IsClosing()) return refusal;
  const HWND hwnd = m_hWndForWorker.load();
  if (!hwnd) return AfxMessageBox(text.c_str(), type);  // before the window exists
  // A box is a request the window serves before its posts: without this it
  // would come up over progress the worker has long passed.
  if (!WaitForWindowToCatchUp()) return refusal;
  int answer = refusal;
  if (!quillon::ui::SendTask(hwnd, [&] {
        // Closing may have begun between the request and its turn in the window, so the flag is
        // tested again; answer then keeps the refusal.
        if (!IsClosing()) answer = AfxMessageBox(text.c_str(), type);
      }))
    return refusal;
  return answer;
}

void CDialogMain::PublishUi(UiProfile profile) {
  {
    // The profile is queued before the message is posted, so the handler finds it. Without a
    // window it stays in the queue until FinishInitLayout applies everything.
    std::lock_guard lock(m_uiMutex);
    m_uiQueue.push_back(std::move(profile));
  }
  // One message per profile, applied in its turn: a later state's controls must
  // not show before the worker's earlier messages (the chip's CONFIG words of a
  // connect, say) have been handled.
  if (const HWND hwnd = m_hWndForWorker.load()) ::PostMessage(hwnd, WM_APPLY_UI, kApplyOneProfile, 0);
}

void CDialogMain::PublishStateUi(StateId state) {
  UiProfile profile;
  Lock();
  // Lock and Unlock are plain calls without a scope guard, so an exception from the family's code
  // must release the lock by hand. The finished profile is published only after the lock is free.
  try {
    profile = UiForState(state);
    CompleteUi(state, profile);
  } catch (...) {
    Unlock();
    throw;
  }
  Unlock();
  PublishUi(std::move(profile));
}

// Describes changes, not the full look: a text or command missing from the profile stays as it
// was. States without a case give an empty profile, which CompleteUi can still fill.
UiProfile CDialogMain::UiForState(StateId state) {
  UiProfile p;
  switch (state) {
    case kStateIdle:
    case kStateDisconnected:
      p.connectText = RES(IDS_CONNECT);
      p.Command({ID_TOOL_OFFLINE_FILE}, false);
      break;
    case kStateNoAdapter:
      p.connectText = RES(IDS_STOP_CHECK);
      p.Command({ID_TOOL_OFFLINE_FILE}, false);
      break;
    case kStateCheckTarget:
      p.connectText = RES(IDS_STOP_CHECK);
      p.Command({ID_TOOL_OFFLINE_FILE}, true);
      break;
    case kStateConnected:
      p.connectText = RES(IDS_DISCONNECT);
      break;
    case kStateEraseChip:
      p.connectText = RES(IDS_DISCONNECT);
      p.Command({ID_TOOL_OFFLINE_FILE, ID_PROJECT_EXPORT}, false);
      break;
    default:
      break;
  }
  return p;
}

LRESULT CDialogMain::OnApplyUi(WPARAM which, LPARAM) {
  // Profiles are moved to a local list so that the queue's mutex is free while controls change and
  // the worker can go on publishing. If three are waiting, kApplyAllProfiles takes all three in
  // order and kApplyOneProfile takes the front one. An empty queue is normal after an apply-all
  // has overtaken the single messages.
  std::deque<UiProfile> ready;
  {
    std::lock_guard lock(m_uiMutex);
    if (which != kApplyOneProfile) {
      ready.swap(m_uiQueue);
    } else if (!m_uiQueue.empty()) {
      ready.push_back(std::move(m_uiQueue.front()));
      m_uiQueue.pop_front();
    }
  }
  for (const auto& p : ready) ApplyUi(p);
  return 0;
}

void CDialogMain::ApplyUi(const UiProfile& profile) {
  if (profile.connectText) SetDlgItemText(IDC_CONNECT, profile.connectText->c_str());
  for (const auto& [id, on] : profile.controls)
    if (CWnd* w = GetDlgItem(id)) w->EnableWindow(on ? TRUE : FALSE);
  for (const auto& [id, text] : profile.texts) SetDlgItemText(id, text.c_str());
  if (profile.statusColour) SetStatusColour(*profile.statusColour);
  if (CMenu* menu = GetMenu())
    for (const auto& [id, on] : profile.commands)
      menu->EnableMenuItem(id, MF_BYCOMMAND | (on ? MF_ENABLED : MF_GRAYED));
  // Runs last, so the derived dialog has the final say over what the profile has just set.
  ApplyFamilyUi(profile);
}

void CDialogMain::SetStatusColour(COLORREF colour) {
  CWnd* status = GetDlgItem(IDC_STATUS_TEXT);
  const quillon::ui::WindowState* st = status ? quillon::ui::GetState(status->m_hWnd) : nullptr;
  // An unchanged colour ends here, so the derived dialog is told only about real changes.
  if (!st || st->textColour == colour) return;
  status->SetTextColour(colour);
  OnStatusColourChanged();
}

// ---- window procedure ----

void CDialogMain::SetVersionText(const CString& text) {
  if (CWnd* w = GetDlgItem(IDC_VERSION_TEXT)) w->SetWindowText(text.c_str());
}

LRESULT CDialogMain::OnProgress(WPARAM code, LPARAM value) {
  LRESULT result = 0;
  // The derived dialog sees every code first and can take it over, together with its result; only
  // codes it declines reach the shared handling below.
  if (OnFamilyProgress(code, value, &result)) return result;
  if (const PercentCode* pc = FindPercentCode(code)) {
    SetVersionText(FormatPercentText(*pc, static_cast<int>(value)));
    if (CWnd* bar = GetDlgItem(IDC_PROGRESS)) bar->SendMessage(PBM_SETPOS, static_cast<WPARAM>(value), 0);
    Invalidate();
    return 0;
  }
  CWnd* bar = GetDlgItem(IDC_PROGRESS);
  switch (code) {
    case kCodeCloseDialog:
      EndDialog(IDCANCEL);
      break;
    case kCodeOperationEnd:
      if (bar) bar->ShowWindow(SW_HIDE);
      SetVersionText(FormatBuildText());
      Invalidate();
      break;
    case kCodeOperationStart:
      if (bar) bar->ShowWindow(SW_SHOW);
      break;
    case kCodeRefreshConfig:
      OnRefreshConfig();
      break;
    case kCodeRefreshFiles:
      OnRefreshFiles(value);
      break;
    case kCodeReloadRegions:
      OnReloadRegions(value);
      break;
    case kCodeFirmwareCheck:
      // A closing dialog must not start work with the adapter, so the sender gets the same answer
      // as if the window had been unreachable.
      if (IsClosing()) return RefusalFor(code);
      OnFirmwareCheck(reinterpret_cast<CICE*>(value));
      m_bFirmwareChecked = TRUE;
      break;
    case kCodeOfflineDownloadCheck:
      if (IsClosing()) return RefusalFor(code);
      // 1 means allowed and 0 not allowed, in line with the refusal value of this code.
      return OnOfflineDownloadCheck(reinterpret_cast<CICE*>(value)) ? 1 : 0;
    case kCodeSerialNumbersUsed:
      OnSerialNumbersUsed(static_cast<uint32_t>(value));
      break;
    case kCodeShowInfoText:
      OnShowInfoText();
      break;
    case kCodeClaimAdapter:
      if (IsClosing()) return RefusalFor(code);
      return OnClaimAdapter(reinterpret_cast<CICE*>(value));
    case kCodePartInfo: {
      CString text;
      // The text is copied under the lock because the worker may replace it; the controls are
      // updated from the copy after the lock is released.
      Lock();
      text = m_strPartInfoTip;
      Unlock();
      if (CWnd* info = GetDlgItem(IDC_CHIP_INFO)) {
        CString tip;
        // An empty text leaves the tip empty, which removes the old tooltip instead of showing a
        // heading alone.
        if (!text.IsEmpty()) tip.Format("%s\n\n%s", RES(IDS_CHIP_PART_INFO).c_str(), text.c_str());
        info->SetToolTip(tip.str());
      }
      OnPartInfoChanged(!text.IsEmpty());
      break;
    }
    case kCodeReloadExternal:
      OnReloadExternal();
      break;
    case kCodeResetView:
      if (bar) bar->ShowWindow(SW_HIDE);
      if (CWnd* info = GetDlgItem(IDC_CHIP_INFO)) info->SetToolTip("");
      OnResetView();
      break;
    case kCodeSwitchToDetected: {
      // The worker asked after the user agreed; only a running write stops it.
      const StateId s = GetState();
      // An index that names no series in the catalogue is ignored, and so is a request that
      // arrives while an operation is running.
      if (quillon::catalogue::GetSeries(m_nDetectedSeries) && (IsRestingState(s) || s == kStateConnect)) {
        m_pConfig->default_chip = m_nDetectedSeries;
        // IDOK tells the caller this end apart from a plain close, which gives IDCANCEL; the
        // chosen series is already in default_chip by then.
        EndDialog(IDOK);
      }
      break;
    }
    default:
      break;
  }
  return 0;
}

int CDialogMain::OnClaimAdapter(CICE* ice) { return quillon::flows::ClaimAdapter(ice, &m_Holder, m_AdapterChooser); }

void CDialogMain::OnFirmwareCheck(CICE* ice) {
  const std::string image = FirmwareImagePath();
  // An empty path is passed on as a null pointer with 0, not as an empty string.
  quillon::flows::CheckAdapterFirmware(ice, image.empty() ? nullptr : image.c_str(), image.empty() ? 0 : 2,
                                       m_FirmwareWindows);
}

bool CDialogMain::OnOfflineDownloadCheck(CICE* ice) {
  return quillon::flows::CheckOfflineDownloadConfig(ice, m_FirmwareWindows);
}

void CDialogMain::OnPartInfoChanged(bool hasText) {
  if (CMenu* menu = GetMenu())
    menu->EnableMenuItem(ID_PROJECT_EXPORT, MF_BYCOMMAND | (hasText ? MF_ENABLED : MF_GRAYED));
}

// ---- initialisation and closing ----

BOOL CDialogMain::OnInitDialog() {
  CDialog::OnInitDialog();
  // The About item, when the window has a system menu and the text exists in
  // the current language.
  CString about;
  if (CMenu* sys = GetSystemMenu(FALSE); sys && about.LoadString(IDS_ABOUTBOX) && !about.IsEmpty()) {
    sys->AppendMenu(MF_SEPARATOR);
    sys->AppendMenu(MF_STRING, IDM_ABOUTBOX, about.c_str());
  }
  // From here on the worker's posts and requests reach this window. Until then PostProgress drops
  // its messages and published profiles wait in the queue.
  m_hWndForWorker = m_hWnd;
  InitCaptionAndMenus();
  return TRUE;
}

void CDialogMain::OnSysCommand(UINT id, LPARAM lParam) {
  // Windows uses the low four bits of a system command itself, so they are masked off before
  // comparing. All other commands must go on to the default procedure, or moving and closing the
  // window would stop working.
  if ((id & 0xFFF0) == IDM_ABOUTBOX)
    ShowAboutBox();
  else
    DefWindowProc(WM_SYSCOMMAND, id, lParam);
}

void CDialogMain::ShowAboutBox() {
  CAboutDlg dlg(CString(m_pConfig ? m_pConfig->update_url : std::string()));
  dlg.DoModal();
}

void CDialogMain::InitCaptionAndMenus() {
  // The caption from the dialog template serves as the pattern. Once the text is filled in the
  // mark is gone, so a second call would normally change nothing.
  CString caption;
  GetWindowText(caption);
  SetWindowText(ReplaceFirstPercentS(caption, CaptionSeriesText()).c_str());
  CheckSeriesMenuItem();
}

// The series id is also the id of its name in the string resources.
CString CDialogMain::CaptionSeriesText() const { return LoadResString(m_uChipSeries, "m_uChipSeries"); }

void CDialogMain::FinishInitLayout() {
  m_bInitRectValid = TRUE;
  // The size is recorded before the window is fitted to the screen, since fitting can change it;
  // the scroll and size handlers get this rectangle through GeometryOf.
  GetWindowRect(&m_rcInit);
  FitWindowToScreen();
  OnApplyUi(kApplyAllProfiles, 0);  // what the worker published before the window existed
}

// Does not end the dialog itself: it asks the worker to finish and starts a timer, and OnTimer
// ends the dialog once the worker has stopped. The window keeps answering messages in the
// meantime.
void CDialogMain::OnCancel() {
  quillon::trace::Line("On Close");
  if (IsClosing()) {
    AfxMessageBox(RES(IDS_WAIT_WINDOW_CLOSE).c_str(), MB_ICONERROR);
    return;
  }
  // Closing ends the connection (and whatever runs on the chip): with a chip
  // connected that is asked first, as Escape is easily pressed by mistake.
  Lock();
  const StateId state = GetState();
  Unlock();
  const bool chipConnected =
      state == kStateConnected || state == kStateProgram || state == kStateEraseChip || state == kStateWriteConfig;
  if (chipConnected &&
      AfxMessageBox("A chip is connected. Disconnect it and close the window?", MB_YESNO | MB_ICONQUESTION) != IDYES)
    return;
  // The question box runs its own message loop, so another close may have begun while it was open.
  if (IsClosing()) return;
  // The flag must be set before the state changes, so that a worker on its way out has its
  // requests refused.
  m_bClosing = true;
  SetNextState(kStateNull);
  m_timerRunning = true;
  SetTimer(0, 100);
}

void CDialogMain::OnTimer(UINT_PTR id) {
  if (id != 0) return;
  // Each tick waits 1 ms at most, so the window stays responsive; while the worker is still busy
  // the next tick tries again.
  if (m_worker.Started() && !m_worker.WaitEnded(std::chrono::milliseconds(1))) return;
  m_worker.Join();
  KillTimer(0);
  m_timerRunning = false;
  EndDialog(IDCANCEL);
}

// Also covers ends that bypass OnCancel, such as the switch to a detected series. The worker is
// stopped while the window and its handle still exist, because its last requests may need them.
// After a normal close the worker has already ended.
BOOL CDialogMain::DestroyWindow() {
  StopWorkerThread();
  m_hWndForWorker = nullptr;
  return CDialog::DestroyWindow();
}

void CDialogMain::RunWriteConfig(const quillon::flows::ResetRequest& reset, const std::function<void()>& afterErase,
                                 const std::vector<uint32_t>& configWords) {
  // The state may have been replaced before this call; then nothing is erased and no progress is
  // shown.
  if (!IsState(kStateWriteConfig)) return;
  PostProgress(kCodeOperationStart);
  try {
    CICE* ice = GetICE();
    // A missing adapter is thrown as an exception so that it takes the same way out as an error
    // during the erase.
    if (!ice) throw CICEException(RES(IDS_USB_DISCONNECTED).str(), 1);
    WorkerEvents events(*this, kStateWriteConfig);
    quillon::flows::EraseWholeChip(*ice, reset, events, configWords);
    // The second step is optional. When there is one, the bar is set to 60 before it starts and to
    // 100 after it.
    if (afterErase) {
      PostProgress(kCodeWriteConfigPercent, 60);
      afterErase();
    }
    PostProgress(kCodeWriteConfigPercent, 100);
    ChangeState(kStateWriteConfig, kStateConnect);
  } catch (const CICEException& e) {
    WorkerMessageBox(CString(e.GetText()), MB_ICONERROR);
    // After an error the search for an adapter starts again, whereas success goes on to connect to
    // the chip.
    ChangeState(kStateWriteConfig, kStateNoAdapter);
  }
  PostProgress(kCodeOperationEnd);
}

quillon::flows::OpenResult CDialogMain::OpenSessionAdapter(std::unique_ptr<CICE>& opened,
                                                           const std::function<std::unique_ptr<CICE>()>& make,
                                                           const quillon::flows::SessionSettings& settings,
                                                           std::function<void(CICE&)> checkFirmware,
                                                           quillon::flows::AdapterInfo* info) {
  namespace flows = quillon::flows;
  // This function owns the raw pointer until the result is known: only Opened hands it to the
  // caller, and every other result deletes it. The factory is passed on as well, so the session
  // can make further objects of the same kind.
  CICE* raw = make().release();
  flows::SessionHooks hooks;
  hooks.claim = [this](CICE& ice, CICEGlobalMutex&) {
    // The claim is decided on the window thread while the worker waits. If the window is closing
    // or gone, the answer is 1, which means refused.
    return static_cast<int>(SendProgress(kCodeClaimAdapter, reinterpret_cast<LPARAM>(&ice)));
  };
  hooks.checkFirmware = std::move(checkFirmware);
  WorkerEvents events(*this, GetState());
  const flows::OpenResult r = flows::OpenAdapterSession(
      raw, [&make] { return make().release(); }, m_Holder, settings, hooks, events, info);
  if (r == flows::OpenResult::Opened)
    opened.reset(raw);
  else
    delete raw;
  return r;
}

// ---- resting states the families share ----

void CDialogMain::StateIdle() { WaitWhileCurrent(kStateIdle); }
// No time limit: the search ends when an adapter opens or the state is replaced.
void CDialogMain::StateNoAdapter() { WaitForAdapter(-1); }

// ---- one-shot states ----

void CDialogMain::StateHardwareReset() { RunOneShot(OneShot::HardwareReset); }
void CDialogMain::StateSystemReset() { RunOneShot(OneShot::SystemReset); }
void CDialogMain::StateEraseOfflineData() { RunOneShot(OneShot::EraseOfflineData); }

void CDialogMain::ResetTarget(CICE* ice, bool hardware) {
  quillon::flows::ResetChip(*ice, hardware ? quillon::flows::ResetKind::Hardware : quillon::flows::ResetKind::System);
}

// Tries every 100 ms until the limit. An adapter error counts as not open yet and leads to another
// attempt; an exception of another type is passed on. Callers may ignore the result and test
// GetICE instead, as both callers here do.
bool CDialogMain::OpenAdapterWithin(StateId oneShot, int limitMs) {
  const auto r = PollWhileCurrent(
      oneShot,
      [this] {
        try {
          return OpenAdapter();
        } catch (const CICEException&) {
          return false;
        }
      },
      100, limitMs);
  return r == quillon::dlg::WorkerStateMachine::Poll::Done;
}

// Performs one short operation and goes back to the state it came from. From the target watch, for
// example, it returns to kStateCheckTarget; from idle or disconnected it opens an adapter for up
// to 200 ms and ends in kStateDisconnected.
void CDialogMain::RunOneShot(OneShot kind) {
  const StateId self = kind == OneShot::HardwareReset ? kStateHardwareReset
                       : kind == OneShot::SystemReset ? kStateSystemReset
                                                      : kStateEraseOfflineData;
  if (!IsState(self)) return;
  const StateId back = m_worker.ReturnState();
  // No adapter is open in these states: open one here and leave it closed again.
  const bool opensAdapter = back == kStateDisconnected || back == kStateIdle;
  if (opensAdapter) OpenAdapterWithin(self, 200);
  CString error;
  try {
    CICE* ice = GetICE();
    // Also reached when the short search above found nothing; a reset then ends silently, while
    // the erase shows this text.
    if (!ice) throw CICEException(RES(IDS_NO_USB_LINK).str());
    if (kind == OneShot::EraseOfflineData)
      EraseAdapterOfflineData(ice);
    else
      ResetTarget(ice, kind == OneShot::HardwareReset);
  } catch (const CICEException& e) {
    // A reset that fails has nothing to tell; the erase reports its error.
    if (kind == OneShot::EraseOfflineData) error.Format("%s", e.GetText());
  }
  ChangeState(self, opensAdapter ? kStateDisconnected : back);
  // The boxes come after the state change, so the window already sees a resting state while the
  // user reads them.
  if (kind == OneShot::EraseOfflineData) {
    if (!error.IsEmpty())
      WorkerMessageBox(error, MB_ICONERROR);
    else
      WorkerMessageBox(RES(IDS_PROGRAM_FLASH_OK), MB_OK);
  }
}

// ---- adapter work for the window ----

bool CDialogMain::RunAdapterJob(std::function<void(CICE&)> job, int limitMs, AdapterJobScope scope) {
  // The worker cannot call this, since it would wait for itself.
  if (OnWorkerThread() || IsClosing()) return false;
  auto pending = std::make_shared<AdapterJob>();
  pending->run = std::move(job);
  Lock();
  const StateId from = GetState();
  // The default scope needs a connected chip. With AnyAdapter the other resting states count too,
  // except the search.
  bool allowed = from == kStateConnected;
  if (scope == AdapterJobScope::AnyAdapter) {
    // The search opens the adapter by itself; every other resting state has
    // one open (target watch) or none that anything else uses.
    allowed = IsRestingState(from) && from != kStateNoAdapter;
    pending->opensAdapter = from == kStateIdle || from == kStateDisconnected;
  }
  pending->back = from;
  // The job is stored before the state changes, and both happen under the lock, so the worker
  // finds it on entering kStateAdapterJob. If the change fails, the job is taken back.
  m_adapterJob = pending;
  const bool started = allowed && ChangeState(from, kStateAdapterJob);
  if (!started) m_adapterJob.reset();
  Unlock();
  if (!started) return false;
  // The job owns what it writes to, so a wait that gives up leaves it nothing dangling.
  // A close stops the worker, which may then never run the job: stop waiting too.
  quillon::ui::PumpingWait([this, &pending] { return pending->done.load() || IsClosing(); }, limitMs);
  // The flag is set as the job's last step, so once it reads true the error field is complete and
  // can be examined.
  if (!pending->done) return false;
  if (pending->error) std::rethrow_exception(pending->error);
  return true;
}

void CDialogMain::StateAdapterJob() {
  Lock();
  // Taking the job out of the member makes sure it runs only once and frees the place for the next
  // one.
  std::shared_ptr<AdapterJob> job = std::move(m_adapterJob);
  m_adapterJob.reset();
  Unlock();
  // Without a job there is no stored state to return to, so the connected state is used.
  if (!job) {
    ChangeState(kStateAdapterJob, kStateConnected);
    return;
  }
  if (job->opensAdapter) OpenAdapterWithin(kStateAdapterJob, 200);
  try {
    CICE* ice = GetICE();
    if (!ice) throw CICEException(RES(IDS_NO_USB_LINK).str());
    job->run(*ice);
  } catch (...) {
    job->error = std::current_exception();
  }
  // An adapter opened for the job alone is not kept.
  if (job->opensAdapter) CloseAdapter();
  // The old state is restored before done is set, so when RunAdapterJob returns normally the
  // caller is no longer in the job state and can start another job at once.
  ChangeState(kStateAdapterJob, job->back);
  job->done = true;
}

// ---- fitting and scrolling ----

namespace {
// Gathers the fields that all the fitting helpers share, so each handler below works on the same
// geometry.
quillon::dlg::FitGeometry GeometryOf(CDialogMain& d) {
  return {d.m_rcInit, d.m_bInitRectValid, d.m_bScrollActive, d.m_nScrollPosX, d.m_nScrollPosY, d.m_nScrollMargin};
}
}  // namespace

void CDialogMain::FitWindowToScreen() {
  quillon::dlg::FitToScreen(*this, GeometryOf(*this), IDC_VERSION_TEXT, {IDC_PROGRESS});
}
void CDialogMain::ScrollToBottom() { quillon::dlg::FitScrollToBottom(*this, GeometryOf(*this)); }
void CDialogMain::OnGetMinMaxInfo(MINMAXINFO* info) { quillon::dlg::FitMinMax(GeometryOf(*this), info); }
void CDialogMain::OnSize(UINT, int, int) { quillon::dlg::FitOnSize(*this, GeometryOf(*this)); }
void CDialogMain::ApplyScroll(int bar, UINT code, UINT pos) {
  // The default scroll handling runs first and the fitting helper second; both scroll bars use
  // this order.
  DefaultScroll(bar, code, pos);
  quillon::dlg::FitOnScroll(*this, GeometryOf(*this), bar, code, pos);
}
void CDialogMain::OnVScroll(UINT code, UINT pos, CScrollBar*) { ApplyScroll(SB_VERT, code, pos); }
void CDialogMain::OnHScroll(UINT code, UINT pos, CScrollBar*) { ApplyScroll(SB_HORZ, code, pos); }
BOOL CDialogMain::OnMouseWheel(UINT, short delta, CPoint) {
  quillon::dlg::FitOnMouseWheel(*this, GeometryOf(*this), delta);
  return FALSE;
}
