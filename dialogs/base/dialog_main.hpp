#pragma once
// CDialogMain: the abstract base of every chip-family main dialog. It holds what
// all families share (settings, project path, series identity, the worker and
// its states, the scrolling geometry, values the base operations exchange with
// the families), the family interface in its fixed order, the window side of
// the worker's progress messages, the shared menu commands and the fitting of
// the window to the screen.
//
// Threads: the window thread runs messages and commands; the worker thread
// runs the states. The worker never touches a control: it changes values under
// the dialog lock and posts progress codes or a UI profile, which the window
// thread applies; what must run on the window thread (boxes, questions, the
// adapter claim and the firmware checks) is a blocking send, answered with a
// refusal once the dialog is closing, so no close waits on a worker that waits
// on the window.
#include <array>
#include <atomic>
#include <cstdint>
#include <ctime>
#include <deque>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "config/app_config.hpp"
#include "dialogs/base/project_io.hpp"
#include "dialogs/base/update_fw.hpp"
#include "dialogs/base/varrow_select.hpp"
#include "dialogs/base/worker_state_machine.hpp"
#include "flows/flow_events.hpp"
#include "platform/os/cstring.hpp"
#include "platform/text/string_ids.hpp"
#include "link/ice_global_mutex.hpp"
#include "platform/ui/ui.hpp"

namespace quillon::link {
class CICE;
}
using quillon::link::CICE;
namespace quillon::drivers {
class CAxf_M0;
}
namespace quillon::flows {
struct ResetRequest;
struct SessionSettings;
struct AdapterInfo;
enum class OpenResult;
}  // namespace quillon::flows
using quillon::drivers::CAxf_M0;
class MFilePath;

// ---- worker states every family dialog has ----
enum WorkerState : quillon::dlg::StateId {
  kStateNull = quillon::dlg::kNullState,
  kStateIdle = 1,
  kStateDisconnected,
  kStateNoAdapter,
  kStateCheckTarget,
  kStateConnected,
  kStateConnect,
  kStateProgram,
  kStateReadAdapterData,
  kStateCreateOffline,
  kStateWriteConfig,
  kStateEraseChip,
  kStateHardwareReset,
  kStateSystemReset,
  kStateEraseOfflineData,
  // A short piece of adapter work the window asked for while a chip was connected.
  kStateAdapterJob,
  // A family's own extra states start here (dispatched to RunFamilyState).
  kStateFamilyFirst = 64,
};
// Name of a state for logs and test messages.
const char* WorkerStateName(quillon::dlg::StateId state);

// ---- the worker's message to the window ----
inline constexpr UINT WM_PROGRESS = WM_APP + 1;
// Private: "apply the UI profiles the worker queued".
inline constexpr UINT WM_APPLY_UI = WM_APP + 2;

enum ProgressCode : WPARAM {
  kCodeCloseDialog = 0,
  kCodeOperationEnd = 1,
  kCodeOperationStart = 2,
  kCodeErasePercent = 3,
  kCodeProgramPercent = 4,
  kCodeVerifyPercent = 5,
  kCodeOperationDone = 6,
  kCodeRefreshConfig = 7,
  kCodeWriteConfigPercent = 8,
  kCodeReadPercent = 9,
  kCodeRefreshFiles = 10,
  kCodeReloadRegions = 11,
  kCodeUpdatePercent = 14,
  kCodeFirmwareCheck = 15,
  kCodeOfflineDownloadCheck = 16,
  kCodeSerialNumbersUsed = 17,
  kCodeShowInfoText = 18,
  kCodeClaimAdapter = 19,
  kCodePartInfo = 20,
  kCodeReloadExternal = 21,
  kCodeResetView = 22,
  kCodeQuietRead = 23,  // a read no bar shows: the window takes no action
  kCodeSwitchToDetected = 24,
};

// The window's code for each event the flows report: the one place where the
// flows' events meet the window's message numbers.
struct ProgressEventCode {
  quillon::flows::ProgressEvent event;
  WPARAM code;
};
inline constexpr ProgressEventCode kProgressEventCodes[] = {
    {quillon::flows::ProgressEvent::OperationStart, kCodeOperationStart},
    {quillon::flows::ProgressEvent::OperationEnd, kCodeOperationEnd},
    {quillon::flows::ProgressEvent::ErasePercent, kCodeErasePercent},
    {quillon::flows::ProgressEvent::ProgramPercent, kCodeProgramPercent},
    {quillon::flows::ProgressEvent::VerifyPercent, kCodeVerifyPercent},
    {quillon::flows::ProgressEvent::ReadPercent, kCodeReadPercent},
    {quillon::flows::ProgressEvent::WriteConfigPercent, kCodeWriteConfigPercent},
    {quillon::flows::ProgressEvent::UpdatePercent, kCodeUpdatePercent},
    {quillon::flows::ProgressEvent::QuietRead, kCodeQuietRead},
    {quillon::flows::ProgressEvent::ShowInfoText, kCodeShowInfoText},
    {quillon::flows::ProgressEvent::SwitchToDetected, kCodeSwitchToDetected},
};
WPARAM ProgressMessageCode(quillon::flows::ProgressEvent event);

// The codes that report a percentage, and the text each shows.
struct PercentCode {
  WPARAM code;
  UINT textId;
  const char* textName;
};
inline constexpr PercentCode kPercentCodes[] = {
    {kCodeErasePercent, IDS_ERASE_PD, "IDS_ERASE_PD"},    {kCodeWriteConfigPercent, IDS_ERASE_PD, "IDS_ERASE_PD"},
    {kCodeReadPercent, IDS_READ_PD, "IDS_READ_PD"},       {kCodeProgramPercent, IDS_PROGRAM_PD, "IDS_PROGRAM_PD"},
    {kCodeVerifyPercent, IDS_VERIFY_PD, "IDS_VERIFY_PD"}, {kCodeUpdatePercent, IDS_UPDATE_PD, "IDS_UPDATE_PD"},
};
const PercentCode* FindPercentCode(WPARAM code);
// "Erase 30%" and its kin: the status text a percent code shows.
CString FormatPercentText(const PercentCode& code, int percent);

// The program's build, as the version text shows it ("Build: 8062r").
inline constexpr int kProgramBuildNumber = 8062;
inline constexpr char kProgramBuildSuffix[] = "r";
CString FormatBuildText();

// Controls every family template has.
inline constexpr int IDC_PROGRESS = 1003;      // progress bar, bottom-most control
inline constexpr int IDC_CONNECT = 1004;       // Connect / Disconnect / Stop check
inline constexpr int IDC_STATUS_TEXT = 1017;   // status line
inline constexpr int IDC_CHIP_INFO = 1020;     // chip information (tool-tip anchor)
inline constexpr int IDC_VERSION_TEXT = 1045;  // version / progress text, right-most control

// The About item every family window appends to its system menu.
inline constexpr UINT IDM_ABOUTBOX = 0x0010;

// Menu commands of the main menu.
enum MainMenuCommand : UINT {
  ID_TOOL_SIGNED_IMAGE = 8028,
  ID_TOOL_OTP_FILE = 8034,
  ID_TOOL_SECURE_BOOT_KEY = 8070,
  ID_TOOL_MERGE_FILE = 8087,
  ID_TOOL_OFFLINE_FILE = 8094,
  ID_PROJECT_IMPORT = 8114,
  ID_PROJECT_SAVE = 8115,
  ID_PROJECT_EXPORT = 8116,
  ID_OPERATION_ERASE_OFFLINE = 8117,
  ID_OPERATION_ERASE_CHIP = 8118,
  ID_OPERATION_HARDWARE_RESET = 8119,
  ID_OPERATION_SYSTEM_RESET = 8120,
  ID_LANGUAGE_ENGLISH = 8121,
  ID_LANGUAGE_SIMPLIFIED_CHINESE = 8122,
  ID_LANGUAGE_TRADITIONAL_CHINESE = 8123,
  ID_HELP_USER_MANUAL = 8124,
  ID_HELP_VERSION_CHECK = 8125,
};
inline constexpr UINT kMainMenuId = 118;
inline constexpr UINT kChipsCommandFirst = 8019;
inline constexpr UINT kChipsCommandLast = 8139;

// What the window shows while the worker is in one state: computed by the
// worker under the dialog lock, applied by the window thread in order.
struct UiProfile {
  std::optional<CString> connectText;           // text of the Connect button
  std::vector<std::pair<int, bool>> controls;   // control id, enabled
  std::vector<std::pair<UINT, bool>> commands;  // menu command, enabled
  std::vector<std::pair<int, CString>> texts;   // control id, text
  std::optional<COLORREF> statusColour;         // text colour of the status line
  unsigned familyFlags = 0;                     // the family's own (views...), for ApplyFamilyUi

  UiProfile& Enable(std::initializer_list<int> ids, bool on) {
    for (int id : ids) controls.emplace_back(id, on);
    return *this;
  }
  UiProfile& Command(std::initializer_list<UINT> ids, bool on) {
    for (UINT id : ids) commands.emplace_back(id, on);
    return *this;
  }
};

class CDialogMain : public CDialog {
 public:
  using StateId = quillon::dlg::StateId;
  // The flows' view of a worker state (dialogs/base/worker_events.hpp).
  class WorkerEvents;

  // The family's constructor starts the worker (StartWorkerThread) once its
  // own members exist, and stops it (StopWorkerThread) first in its destructor.
  CDialogMain(CAppConfig_All* config, std::string* projectPath, uint32_t seriesId, uint32_t displaySeriesId,
              UINT templateId, CWnd* parent = nullptr);
  ~CDialogMain() override;

  // ---- data model ----
  int m_nDetectedSeries = -1;  // series index for code 24; -1: none detected
  int m_nScrollPosY = 0;
  int m_nScrollPosX = 0;
  int m_nScrollMargin = 15;
  BOOL m_bInitRectValid = FALSE;
  BOOL m_bScrollActive = FALSE;
  CRect m_rcInit{0, 0, 0, 0};
  std::array<uint32_t, 3> m_uProgramKey{0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu};
  CAppConfig_All* m_pConfig;
  // The start-up loop's project path (empty: no project open); not owned.
  std::string* m_pProjectPath;
  uint32_t m_uChipSeries;
  uint32_t m_uOtherSeries;
  std::array<uint32_t, 4> m_uRandomResult{};  // least significant word first
  // Set from the "do not show again" box of the confirmation and of the batch
  // question; never cleared while the dialog object lives.
  int m_bConfirmSuppressed = 0;
  int m_bBatchQuestionSuppressed = 0;
  // Offline settings text the offline builders and readers hand to the information pane.
  CString m_strOfflineSettings;
  // The chip-information tip text code 20 shows (under the lock).
  CString m_strPartInfoTip;
  // The family's copy of the settings for project data.
  CAppConfig_All m_ProjectConfig;
  // The firmware check (code 15) ran for this dialog.
  BOOL m_bFirmwareChecked = FALSE;
  // The cross-process claim on the adapter this dialog talks to (code 19 takes
  // it, the family's CloseAdapter gives it up, the destructor releases it).
  CICEGlobalMutex m_Holder;
  // When the last version check started: only a result dated at or after it is shown.
  std::time_t m_tVersionCheckStart = 0;
  // The windows of the claim and of the firmware checks (tests give the update
  // shorter waits).
  VarrowSelectChooser m_AdapterChooser;
  FirmwareCheckWindows m_FirmwareWindows;

  // ---- the family interface, in its fixed order ----
  virtual void Lock();
  virtual void Unlock();
  virtual void LoadSettings() = 0;
  virtual void StoreSettings() = 0;
  // The choices the window holds only on screen (which regions to program and
  // the like) into the settings, before the window closes for another series.
  virtual void KeepWindowChoices() {}
  virtual int GetOfflineOptions() { return 0; }
  virtual CString AskProjectPath();
  virtual void SaveSettings(bool omitSecrets);
  virtual void SaveSettingsFile();
  virtual void ExportRegions(CAppConfig_All* project, const CString& containerPath);
  virtual void ExportRegionFile(const CString& containerPath, const std::string& subFileName,
                                const MFilePath& regionFile, uint8_t fill, bool swapWords);
  // A region file whose image may be larger than ExportRegionFile takes, up to
  // capacity (padded with 0xFF).
  void ExportSizedRegionFile(const CString& containerPath, const std::string& subFileName, const MFilePath& regionFile,
                             uint32_t capacity);
  // Bytes the family made itself (tags, merged images) as a sub-file of the project.
  void ExportRegionData(const CString& containerPath, const std::string& subFileName, std::span<const uint8_t> bytes);
  virtual void RunRandomAlgorithm(CICE* ice, CAxf_M0* randomAlgorithm);
  virtual bool OpenAdapter() = 0;
  virtual void CloseAdapter() = 0;
  virtual CICE* GetICE() = 0;
  // Idle waits; NoAdapter searches without a limit (WaitForAdapter(-1)).
  virtual void StateIdle();
  virtual void StateDisconnected() = 0;
  virtual void StateNoAdapter();
  virtual void StateCheckTarget() = 0;
  virtual void StateConnected() = 0;
  virtual void StateConnect() = 0;
  virtual void StateProgram() = 0;
  virtual void StateReadAdapterData() = 0;
  virtual void StateCreateOffline() = 0;
  virtual void StateWriteConfig() = 0;
  virtual void StateEraseChip() = 0;
  virtual void StateHardwareReset();
  virtual void StateSystemReset();
  virtual void StateEraseOfflineData();
  // While StateNoAdapter is current: the searching window, then OpenAdapter every
  // 100 ms until it succeeds (-> StateReadAdapterData), the state changes or
  // timeoutMs passed (-1: no limit).
  virtual void WaitForAdapter(int timeoutMs);
  virtual void SaveProject() {}
  virtual void ExportProject();
  virtual void CreateOtpMemoryFile() {}
  virtual void CreateOfflineFile() {}
  virtual void CreateSignedImage() {}

  // ---- worker states ----
  // previous = current; current = state unless current is null.
  void SetNextState(StateId state);
  // A state's own transition: only while `from` is still current.
  bool ChangeState(StateId from, StateId to);
  StateId GetState() const { return m_worker.Current(); }
  StateId GetPrevState() const { return m_worker.Previous(); }
  bool IsState(StateId state) const { return m_worker.IsCurrent(state); }
  // The searches for an adapter that found none since the search began (the
  // state NoAdapter); a run with nobody to plug one in stops waiting on it.
  unsigned FailedAdapterSearches() const { return m_failedSearches.load(); }
  // Idle, NoAdapter, Disconnected, CheckTarget and Connected: the states in
  // which no operation runs and commands may change the state.
  static bool IsRestingState(StateId state);
  // A command's state change, accepted only from a resting state.
  bool RequestState(StateId state) { return m_worker.RequestFromRest(state); }
  // The Connect button (window thread): from Idle or Disconnected the adapter
  // search starts (true). In any other state the dialog disconnects: a search
  // stops, and an operation in progress ends at its next safe point and the
  // disconnected state tells that it was stopped. Takes the lock.
  bool ConnectOrStop();
  // The status line of the disconnected state: "Disconnected", or that the
  // operation was stopped (under the lock).
  CString DisconnectedStatusText() const;
  bool IsClosing() const { return m_bClosing.load(); }
  // Where an adapter job may run: only beside a connected chip, or in every
  // resting state but the adapter search (where no adapter is open, the job
  // opens one for itself and closes it again).
  enum class AdapterJobScope { ConnectedChip, AnyAdapter };
  // Runs job with the open adapter on the worker thread, only while no
  // operation runs and the scope allows the current state; the worker then
  // returns to that state. The window keeps serving messages while it waits up
  // to limitMs. False when refused or not finished in time; an exception the
  // job threw is thrown again here.
  bool RunAdapterJob(std::function<void(CICE&)> job, int limitMs,
                     AdapterJobScope scope = AdapterJobScope::ConnectedChip);

  // ---- shared commands and helpers ----
  void SwitchChip(int seriesIndex, bool ask);
  void ChangeLanguage(int languageIndex);
  void CheckSeriesMenuItem();
  void CheckDeviceMenuItem(int position);
  void FitWindowToScreen();
  void ScrollToBottom();
  // The series a chip the family refuses may belong to: the message for the
  // user, and m_nDetectedSeries for code 24 (the current series when nothing is named).
  CString* CheckDetectedSeries(CString* message, uint32_t word0, uint32_t word1, const CString& partName,
                               const uint32_t* extra, int mode);
  // The part-number choice at the dialog's start (the one series with two groups).
  void SelectPartNumber(uint32_t displaySeriesId, uint32_t seriesId);
  // The confirmation before an operation (the lettered list, "" for none) in the
  // OK/Cancel question with its "do not show again" box, unless that box was
  // ticked before; true to go on.
  bool ConfirmOperationStart(const std::string& text);
  // The batch question (Yes/No with the same box), unless suppressed: the new
  // value of the batch flag; offline starts are never batches.
  bool AskBatchMode(bool offline, bool current);
  // How a region file is shown, relative to the open project.
  CString FormatDisplayPath(const MFilePath& file) const;
  static CString GetPartNameText(uint32_t id, const uint32_t* uidWords);

  // ---- window side ----
  BOOL OnInitDialog() override;
  void OnOK() override {}
  void OnCancel() override;
  BOOL DestroyWindow() override;
  void OnTimer(UINT_PTR id);
  LRESULT OnProgress(WPARAM code, LPARAM value);
  // WM_APPLY_UI's wParam: the oldest profile waiting (each one published posts
  // one message), or every profile waiting (the window's own first call).
  static constexpr WPARAM kApplyAllProfiles = 0, kApplyOneProfile = 1;
  LRESULT OnApplyUi(WPARAM which, LPARAM);
  void OnSize(UINT type, int cx, int cy);
  void OnVScroll(UINT code, UINT pos, CScrollBar* bar);
  void OnHScroll(UINT code, UINT pos, CScrollBar* bar);
  BOOL OnMouseWheel(UINT flags, short delta, CPoint point);
  void OnGetMinMaxInfo(MINMAXINFO* info);
  // The About item opens the About box; other system commands take their
  // default course.
  void OnSysCommand(UINT id, LPARAM lParam);
  // The About box with the settings' update address (the About item and the
  // Version Info text).
  void ShowAboutBox();

  // Menu handlers.
  void OnChipsCommand(UINT id);
  void ImportProject();
  void OnSaveProject() { SaveProject(); }
  void OnExportProject() { ExportProject(); }
  void OnCreateOtpMemoryFile() { CreateOtpMemoryFile(); }
  void OnCreateOfflineFile() { CreateOfflineFile(); }
  void OnCreateSignedImage() { CreateSignedImage(); }
  void OnCreateSecureBootKey();
  void OpenMergeTool();
  void OnEraseOfflineData();
  void OnEraseWholeChip();
  void OnHardwareReset();
  void OnSystemReset();
  void OnLanguageCommand(UINT id);
  void OpenUserManual();
  void CheckVersion();
  // The user guide Help opens: beside the program, or in the folder a test
  // installs it in (empty: beside the program again). Window thread only.
  static std::filesystem::path UserManualPath();
  static void SetUserManualFolder(const std::filesystem::path& folder);
  // The folder of the version-check program Version Check starts: beside the
  // program, or where a test installs one (empty: beside the program again).
  static void SetVersionToolFolder(const std::filesystem::path& folder);

 protected:
  // ---- for the families' OnInitDialog ----
  // Caption with the series name, Chips and Language marks.
  void InitCaptionAndMenus();
  // What the caption's %s says: the name of the dialog's series.
  virtual CString CaptionSeriesText() const;
  // Records the template's size and fits the window to the screen: the last
  // step of every family's dialog initialisation.
  void FinishInitLayout();

  // ---- worker frame ----
  void StartWorkerThread();
  // Stops the worker and waits for it, answering what it sends meanwhile.
  void StopWorkerThread();
  bool WorkerRunning() const { return m_worker.Started() && !m_worker.Ended(); }
  bool OnWorkerThread() const { return m_worker.OnWorkerThread(); }
  // Waits while `state` is current (100 ms poll on the clock; a change wakes it).
  bool WaitWhileCurrent(StateId state, std::optional<int> limitMs = std::nullopt);
  // Repeats step every periodMs while `state` is current, until it returns true
  // or limitMs passed (-1: no limit).
  quillon::dlg::WorkerStateMachine::Poll PollWhileCurrent(StateId state, const std::function<bool()>& step,
                                                          int periodMs = 100, int limitMs = -1);
  // A family's extra state ids (kStateFamilyFirst and up).
  virtual void RunFamilyState(StateId state);
  // What the window shows while WaitForAdapter searches (worker thread).
  virtual void ShowSearchingUi();
  // The worker has ended its loop (adapter closed); on the worker thread.
  virtual void OnWorkerEnded() {}

  // ---- worker to window ----
  void PostProgress(WPARAM code, LPARAM value = 0);
  // A request that must run on the window thread; blocks until answered. The
  // caller must not hold the dialog lock. Closing dialogs answer RefusalFor(code).
  LRESULT SendProgress(WPARAM code, LPARAM value = 0);
  static LRESULT RefusalFor(WPARAM code);
  // A message box shown by the window thread for the worker; IDCANCEL (IDNO for
  // yes/no boxes) without showing anything once the dialog is closing. The box
  // comes up over what the worker posted before it (the progress it ends).
  int WorkerMessageBox(const CString& text, UINT type);
  // Waits until the window handled everything the worker posted so far; false
  // once the dialog is closing.
  bool WaitForWindowToCatchUp();
  // Queues a profile for the window thread.
  void PublishUi(UiProfile profile);
  // Computes the profile of a state under the dialog lock and queues it.
  void PublishStateUi(StateId state);
  // The family's per-state table (called under the dialog lock).
  virtual UiProfile UiForState(StateId state);
  // Last word on a state's profile, once the family has filled it in (under
  // the dialog lock): what depends on the whole profile, as the status colour
  // on the Start button.
  virtual void CompleteUi(StateId state, UiProfile& profile) { (void)state, (void)profile; }
  // Applies a profile on the window thread; families add their own parts.
  virtual void ApplyUi(const UiProfile& profile);
  virtual void ApplyFamilyUi(const UiProfile& profile) { (void)profile; }
  // The status line's text colour (window thread); a change is passed on to
  // OnStatusColourChanged.
  void SetStatusColour(COLORREF colour);
  virtual void OnStatusColourChanged() {}

  // ---- progress codes the families give a meaning ----
  // Called first for every code; true when the family handled it entirely.
  virtual bool OnFamilyProgress(WPARAM code, LPARAM value, LRESULT* result) {
    (void)code, (void)value, (void)result;
    return false;
  }
  virtual void OnRefreshConfig() {}                            // 7
  virtual void OnRefreshFiles(LPARAM value) { (void)value; }   // 10
  virtual void OnReloadRegions(LPARAM value) { (void)value; }  // 11
  // 15: the adapter firmware check, with the family's own image when it has one.
  virtual void OnFirmwareCheck(CICE* ice);
  // 16: whether the adapter is ready for an offline download (after an update if needed).
  virtual bool OnOfflineDownloadCheck(CICE* ice);
  virtual void OnSerialNumbersUsed(uint32_t count) { (void)count; }  // 17
  virtual void OnShowInfoText() {}                                   // 18
  // 19: 0 claimed, 1 refused, 2 go disconnected, 3 scan again (with the
  // chooser when several adapters are attached).
  virtual int OnClaimAdapter(CICE* ice);
  // 20: after the tool tip; most families enable Export with a part text.
  virtual void OnPartInfoChanged(bool hasText);
  virtual void OnReloadExternal() {}  // 21
  virtual void OnResetView() {}       // 22
  // After the version-check program started: waits (bounded) for a result dated
  // at or after m_tVersionCheckStart and shows it; false when none came.
  virtual bool ShowVersionCheckResult();
  // A firmware image the user chose for the adapter (empty: the one this program
  // carries): the project copy's request, which no file stores.
  virtual std::string FirmwareImagePath() const {
    return m_ProjectConfig.m_sessionFlag ? m_ProjectConfig.m_sessionText[CAppConfig_All::kSessionFirmwareImage]
                                         : std::string();
  }
  // Command 8070: the 256-bit secure boot key file dialog, modal and without a
  // parent; it hands nothing back. The option dialogs are built over this
  // library, so the family layer that has them opens it.
  virtual void OpenSecureBootKeyDialog() {}
  // The project sub-file ExportProject writes the settings to.
  virtual const char* ProjectSettingsEntry() const { return quillon::dialogs::kProjectSettingsEntry; }

  // The write-config state: the chip reset with `reset` and erased whole,
  // afterErase (when given) run, then connected again; a failure is told and
  // the adapter searched again.
  void RunWriteConfig(const quillon::flows::ResetRequest& reset, const std::function<void()>& afterErase = {},
                      const std::vector<uint32_t>& configWords = {});

  // Opens an adapter object from make through the shared session steps: the
  // claim asked of the window thread, checkFirmware (may be empty) run on the
  // open adapter. On Opened the object is in `opened`; on any other result it
  // is gone and the caller decides the next state.
  quillon::flows::OpenResult OpenSessionAdapter(std::unique_ptr<CICE>& opened,
                                                const std::function<std::unique_ptr<CICE>()>& make,
                                                const quillon::flows::SessionSettings& settings,
                                                std::function<void(CICE&)> checkFirmware,
                                                quillon::flows::AdapterInfo* info);

  // ---- one-shot frame ----
  // The adapter work of the two reset states (the families that replace the
  // states change only this).
  virtual void ResetTarget(CICE* ice, bool hardware);
  // The adapter's offline data erase of the Operation menu.
  virtual void EraseAdapterOfflineData(CICE* ice);
  // Keys of the user's configuration the family changes even while a project
  // is open (its serial-number counters, see dialogs::SerialCounterKey).
  virtual std::vector<std::string> UserOwnedFamilyKeys() const { return {}; }
  // Runs the part-number chooser; the chosen choice index, nothing on cancel.
  virtual std::optional<int> AskPartNumber(uint32_t key);
  // Opens the adapter for a one-shot within limitMs; true when one is open.
  bool OpenAdapterWithin(StateId oneShot, int limitMs);

  // The status bar texts the base writes.
  void SetVersionText(const CString& text);
  // Saves the settings to the user's configuration file (only the user-owned
  // keys while a project is open).
  void SaveUserConfiguration(bool omitSecrets);
  // Writes the family's user-owned keys (the serial-number counters a run
  // moved on) into the open project's file, where the next Start with the
  // project reads them. A file that does not take them is told to the user,
  // once until it takes them again: the numbers would be handed out twice.
  void StoreCountersInProject();

  std::atomic<bool> m_bClosing{false};
  std::atomic<unsigned> m_failedSearches{0};
  // The project file that last did not take the counters (window thread).
  std::string m_countersRefusedBy;
  // The window as the worker may address it: set once the window exists,
  // cleared (after the worker ended) before it goes away.
  std::atomic<HWND> m_hWndForWorker{nullptr};
  quillon::dlg::WorkerStateMachine m_worker{kStateIdle};

  DECLARE_MESSAGE_MAP()

 private:
  enum class OneShot { HardwareReset, SystemReset, EraseOfflineData };
  void RunOneShot(OneShot kind);
  struct AdapterJob {
    std::function<void(CICE&)> run;
    std::exception_ptr error;
    std::atomic<bool> done{false};
    StateId back = kStateConnected;  // where the worker returns
    bool opensAdapter = false;       // no adapter was open for it
  };
  void StateAdapterJob();
  std::shared_ptr<AdapterJob> m_adapterJob;  // under Lock()
  void Dispatch(StateId state);
  // Entering the disconnected state: whether a stop brought it (under the lock).
  void TakeStopNote();
  // The operation state the Connect button stopped, until the disconnected
  // state takes the note; and the note (both under the lock).
  StateId m_stoppedOperation = kStateNull;
  bool m_bOperationStopped = false;
  void OnWorkerError(std::exception_ptr error);
  void ApplyScroll(int bar, UINT code, UINT pos);

  quillon::dialogs::ProjectExporter m_projectExporter;
  std::mutex m_uiMutex;
  std::deque<UiProfile> m_uiQueue;
  bool m_timerRunning = false;
};
