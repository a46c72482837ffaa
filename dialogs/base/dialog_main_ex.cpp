#include "dialogs/base/dialog_main_ex.hpp"

#include <algorithm>
#include <cstdio>
#include <filesystem>

#include "common/mfile.hpp"
#include "config/config.hpp"
#include "dialogs/base/project_io.hpp"
#include "dialogs/base/worker_events.hpp"
#include "drivers/axf.hpp"
#include "drivers/family_target.hpp"
#include "flows/adapter_session.hpp"
#include "flows/connect.hpp"
#include "flows/families/voice.hpp"
#include "flows/flow_texts.hpp"
#include "flows/offline_image.hpp"
#include "flows/plan_executor.hpp"
#include "flows/target_watch.hpp"
#include "link/cice.hpp"
#include "link/ice_m0.hpp"
#include "platform/text/safe_format.hpp"
#include "platform/text/string_ids.hpp"

namespace flows = quillon::flows;
using quillon::dlg::StateId;

namespace {

// Which of the session texts of the settings copy holds the firmware image the
// user chose for the adapter (its flag is the copy's session flag).
constexpr int kFirmwareImageText = CAppConfig_All::kSessionFirmwareImage;
constexpr char kTerminated[] = "Program process being terminated!";
// The error the adapter reports when the flash algorithm's breakpoint could not
// be taken away: the chip is left in an unknown state, so the dialog disconnects.
constexpr char kBreakpointError[] = "ICE: Cmd_ClrSWBreakPoint failed!";

flows::FamilySeries SeriesFor(const CAppConfig_All& settings, uint32_t seriesId) {
  flows::VoiceAlgorithmPlacement placement;
  placement.ramBase = settings.klozar_ram_address;
  if (settings.klozar_ram_stack_size > 0) placement.stackSize = static_cast<uint32_t>(settings.klozar_ram_stack_size);
  flows::FamilySeries series;
  series.seriesId = seriesId;
  series.description = flows::VoiceDescription(placement);
  return series;
}

}  // namespace

CDialogMainEx::CDialogMainEx(CAppConfig_All* settings, std::string* projectPath, uint32_t seriesId, UINT templateId,
                             CWnd* parent)
    : CDialogMain(settings, projectPath, seriesId, 0, templateId, parent),
      m_Config(settings ? *settings : CAppConfig_All()),
      m_session(SeriesFor(m_Config, seriesId), &m_Config) {
  // Until a region names its own, the flash algorithm gets the RAM the settings give.
  if (m_Config.klozar_ram_size > 0) m_uAlgorithmRamSize = static_cast<uint32_t>(m_Config.klozar_ram_size);
}

CDialogMainEx::~CDialogMainEx() { StopWorkerThread(); }

uint32_t CDialogMainEx::VoltageMv() const {
  const uint32_t mv = static_cast<uint32_t>(m_pConfig->klozar_io_voltage_mv) & 0xFFFF;
  return mv ? mv : 3300;
}

void CDialogMainEx::ShowUnderLock(void (CDialogMainEx::*show)()) {
  Lock();
  try {
    (this->*show)();
  } catch (...) {
    Unlock();
    throw;
  }
  Unlock();
}

bool CDialogMainEx::AutoSequence() {
  Lock();
  const bool on = m_bAutoSequence != FALSE;
  Unlock();
  return on;
}

bool CDialogMainEx::InStates(std::initializer_list<StateId> states) const {
  const StateId s = GetState();
  return std::find(states.begin(), states.end(), s) != states.end();
}

// ---------------------------------------------------------------- adapter

std::unique_ptr<CICE> CDialogMainEx::CreateAdapter() { return std::make_unique<CICE_Klozar<CICE_M0_Cache>>(); }

bool CDialogMainEx::OpenAdapter() {
  if (m_pICE) return true;
  flows::SessionSettings s;
  s.clockKHz = m_uClockKHz;
  s.voltageMv = VoltageMv();
  s.power = m_pConfig->klozar_suppy_power;
  // An automatic sequence does not stop for the adapter's firmware.
  std::function<void(CICE&)> checkFirmware;
  if (!AutoSequence())
    checkFirmware = [this](CICE& ice) { SendProgress(kCodeFirmwareCheck, reinterpret_cast<LPARAM>(&ice)); };
  const StateId state = GetState();
  flows::AdapterInfo info;
  std::unique_ptr<CICE> opened;
  const flows::OpenResult r = OpenSessionAdapter(
      opened, [this] { return CreateAdapter(); }, s, std::move(checkFirmware), &info);
  if (r != flows::OpenResult::Opened) {
    Lock();
    m_uFirmwareVersion = 0;
    m_bProAdapter = 0;
    m_bIdentityWordLarge = 0;
    Unlock();
    if (r == flows::OpenResult::Disconnect) ChangeState(state, kStateDisconnected);
    // The adapter the search found went away while it was opened: said at
    // once, instead of a search that waits silently for another one.
    if (r == flows::OpenResult::Lost && state == kStateNoAdapter && ChangeState(state, kStateDisconnected))
      WorkerMessageBox(info.linkError.c_str(), MB_ICONERROR);
    return false;
  }
  Lock();
  m_pICE = std::move(opened);
  m_uFirmwareVersion = info.firmwareVersion;
  m_bProAdapter = info.pro;
  m_uIdentityWord = info.identityWord;
  m_ModelInfo = info.model;
  m_bIdentityWordLarge = info.secondGeneration && info.identityWord != 0xFFFFFFFFu && info.identityWord >= 0x800000u;
  Unlock();
  return true;
}

void CDialogMainEx::CloseAdapter() {
  // The runners talk through the adapter object: they go first.
  m_pRandomAlgorithm.reset();
  m_pFlashAlgorithm.reset();
  flows::CloseAdapterSession(m_pICE.get(), m_Holder);
  Lock();
  m_pICE.reset();
  m_uFirmwareVersion = 0;
  m_bProAdapter = 0;
  Unlock();
}

// ---------------------------------------------------------------- resting states

void CDialogMainEx::StateDisconnected() {
  if (!IsState(kStateDisconnected)) return;
  ShowUnderLock(&CDialogMainEx::ShowDisconnectedUi);
  PostProgress(kCodeOperationEnd);
  Lock();
  m_bAutoSequence = FALSE;
  m_bDisconnectAfterProgram = FALSE;
  Unlock();
  CloseAdapter();
  WaitWhileCurrent(kStateDisconnected);
}

void CDialogMainEx::ShowSearchingUi() { ShowUnderLock(&CDialogMainEx::ShowNoAdapterUi); }

void CDialogMainEx::StateCheckTarget() {
  if (!IsState(kStateCheckTarget)) return;
  ShowUnderLock(&CDialogMainEx::ShowCheckTargetUi);
  PollWhileCurrent(kStateCheckTarget, [this] {
    try {
      m_session.clockKHz = m_uClockKHz;
      if (m_session.Probe(VoltageMv())) {
        m_uClockKHz = m_session.clockKHz;
        return ChangeState(kStateCheckTarget, kStateConnect);
      }
    } catch (const CICEException& e) {
      // The link itself failed: the adapter the connect opened is gone, which
      // the user who asked to connect is told at once.
      if (!ChangeState(kStateCheckTarget, kStateDisconnected)) return true;
      WorkerMessageBox(e.GetText(), MB_ICONERROR);
      return true;
    }
    return false;
  });
}

void CDialogMainEx::StateConnected() {
  if (!IsState(kStateConnected)) return;
  ShowUnderLock(&CDialogMainEx::ShowConnectedUi);
  PollWhileCurrent(kStateConnected, [this] {
    try {
      if (!m_pICE) return ChangeState(kStateConnected, kStateNoAdapter);
      switch (flows::WatchTarget(*m_pICE)) {
        case flows::TargetState::Gone:
          return ChangeState(kStateConnected, kStateCheckTarget);
        case flows::TargetState::AdapterGone:
          return ChangeState(kStateConnected, kStateNoAdapter);
        case flows::TargetState::Present:
          break;
      }
    } catch (const CICEException&) {
    }
    CheckFilesChanged();
    return false;
  });
}

void CDialogMainEx::StateReadAdapterData() { WaitWhileCurrent(kStateReadAdapterData); }
void CDialogMainEx::StateCreateOffline() { WaitWhileCurrent(kStateCreateOffline); }
void CDialogMainEx::StateEraseChip() { WaitWhileCurrent(kStateEraseChip); }

// ---------------------------------------------------------------- connect: read the queue

void CDialogMainEx::CheckLink() {
  if (!m_pICE) QFLOW_FAIL(IDS_USB_DISCONNECTED, 1);
  const flows::LinkState link = flows::RefreshLink(*m_pICE, m_uClockKHz, VoltageMv(), m_pConfig->klozar_suppy_power);
  Lock();
  m_uFirmwareVersion = link.firmwareVersion;
  Unlock();
  // No answer is a link fault: a slower clock may help.
  if (!link.targetAnswers) QFLOW_FAIL(IDS_NO_LINK, 0);
}

void CDialogMainEx::StateConnect() {
  if (!IsState(kStateConnect)) return;
  ShowUnderLock(&CDialogMainEx::ShowReadUi);
  PostProgress(kCodeReadPercent, 0);
  PostProgress(kCodeOperationStart);
  m_bRegionPending = false;
  for (;;) {
    try {
      if (!ReadRegions()) return;
      break;
    } catch (const CICEException& e) {
      if (e.GetCode() != 0 || m_uClockKHz < m_session.description.minClockKHz) {
        OnConnectError(e);
        PostProgress(kCodeOperationEnd);
        return;
      }
      // A link fault: the same regions again at half the clock.
      m_uClockKHz /= 2;
    }
  }
  PostProgress(kCodeRefreshFiles);
  if (m_pConfig->klozar_program_option_offline_mode || !AutoSequence()) {
    ChangeState(kStateConnect, kStateConnected);
  } else {
    OnReadDone();
    ChangeState(kStateConnect, kStateProgram);
  }
  PostProgress(kCodeOperationEnd);
}

bool CDialogMainEx::ReadRegions() {
  CheckLink();
  flows::PrepareVoiceChip(*m_pICE, m_session.description);
  // A region whose read a link fault cut short is read again first.
  if (m_bRegionPending && !ReadCurrentRegion()) return false;
  while (NextRegion()) {
    m_bRegionPending = true;
    if (!ReadCurrentRegion()) return false;
  }
  return true;
}

bool CDialogMainEx::ReadCurrentRegion() {
  bool needsReading = false;
  int ramSize = 0;
  GetRegionRange(&needsReading, &ramSize);
  if (ramSize > 0) m_uAlgorithmRamSize = static_cast<uint32_t>(ramSize);
  if (m_uRegionFlags & kRegionProgram) {
    if (!m_pRegionData) QFLOW_FAIL(IDS_CAN_NOT_LOAD_ALGORITHM, 1);
    LoadFlashAlgorithm();
    flows::ReadVoiceStatus(*m_pICE);
    if (!ReadRange(*m_pRegionData, m_uRegionBase, m_uRegionSize, 0, m_uRegionSize, flows::ProgressEvent::ReadPercent))
      return false;
  }
  StoreRegionData(needsReading);
  m_bRegionPending = false;
  return true;
}

void CDialogMainEx::OnConnectError(const CICEException& error) {
  ClearRegionQueue();
  m_bRegionPending = false;
  // A failed read ends an automatic sequence: the chip is erased only when the
  // user says so, never because a sequence that meant to keep its data ran.
  Lock();
  m_bAutoSequence = FALSE;
  Unlock();
  const std::string text = flows::TextWithText(IDS_CHIPERASE_MSG, "IDS_CHIPERASE_MSG", error.GetText());
  const int answer = WorkerMessageBox(CString(text), MB_YESNOCANCEL | MB_DEFBUTTON2 | MB_ICONERROR);
  ChangeState(kStateConnect, answer == IDYES ? kStateEraseChip : answer == IDNO ? kStateNoAdapter : kStateDisconnected);
}

// ---------------------------------------------------------------- program the queue

void CDialogMainEx::StateProgram() {
  if (!IsState(kStateProgram)) return;
  ShowUnderLock(&CDialogMainEx::ShowProgramUi);
  PostProgress(kCodeOperationStart);
  try {
    if (!m_pICE) QFLOW_FAIL(IDS_USB_DISCONNECTED, 1);
    PrepareRegionQueue();
    while (IsState(kStateProgram) && NextRegion()) {
      GetRegionSize();
      ProgramCurrentRegion();
    }
    if (IsState(kStateProgram)) {
      OnProgramDone();
      PostProgress(kCodeRefreshFiles);
      if (m_pConfig->klozar_program_option_serial_number) PostProgress(kCodeSerialNumbersUsed, 1);
      ChangeState(kStateProgram, m_bDisconnectAfterProgram ? kStateDisconnected : kStateConnected);
    }
  } catch (const CICEException& e) {
    ClearRegionQueue();
    // Every failure is told; one that leaves the chip's breakpoint behind
    // also ends the connection.
    WorkerMessageBox(CString(e.GetText()), MB_ICONERROR);
    ChangeState(kStateProgram, std::string(e.GetText()) == kBreakpointError ? kStateDisconnected : kStateNoAdapter);
  }
  PostProgress(kCodeOperationEnd);
  PostProgress(kCodeOperationDone);
}

void CDialogMainEx::ProgramCurrentRegion() {
  LoadFlashAlgorithm();
  m_uEraseUnit = m_pFlashAlgorithm->GetErasePageSize(0);
  if (m_uEraseUnit == 0) m_uEraseUnit = AlgorithmPage();
  AlignRegion(m_uRegionBase, m_uRegionSize);
  // The bytes around the region are read first, under the read window.
  ShowUnderLock(&CDialogMainEx::ShowReadUi);
  PostProgress(kCodeReadPercent, 0);
  PostProgress(kCodeOperationStart);
  CheckLink();

  flows::VoiceRegionJob job;
  job.name = m_szRegionName.str();
  job.erase = (m_uRegionFlags & kRegionErase) != 0;
  job.program = (m_uRegionFlags & kRegionProgram) != 0;
  job.verify = (m_uRegionFlags & kRegionVerify) != 0;
  job.base = m_uRegionBase;
  job.size = m_uRegionSize;
  job.areaSize = m_uAreaSize;
  if (job.program) {
    if (!m_pRegionData) QFLOW_FAIL(IDS_CAN_NOT_LOAD_ALGORITHM, 1);
    job.bytes = *m_pRegionData;
  }
  if (m_uRegionSize) {
    const flows::ProgramPlan plan =
        flows::PlanVoiceRegion(m_session.description, job, m_uEraseUnit, AlgorithmPage(), m_uAlgorithmRamSize);
    WorkerEvents events(*this, GetState());
    if (!m_session.RunPlan(plan, events).completed) throw CICEException(kTerminated, 1);
  }
  BuildProgramReport(job.verify, static_cast<int>(m_uRegionBase), static_cast<int>(m_uRegionSize));
}

void CDialogMainEx::StateWriteConfig() {
  RunWriteConfig(flows::ResetRequest{2, 0, 0, 0}, [this] { LoadFlashAlgorithm(); });
}

// ---------------------------------------------------------------- region helpers

void CDialogMainEx::AlignRegion(uint32_t base, uint32_t size) {
  const uint32_t unit = m_uEraseUnit ? m_uEraseUnit : 1;
  m_uHeadPad = base % unit;
  m_uAlignedStart = base - m_uHeadPad;
  m_uRegionEnd = base + size;
  const uint32_t rest = m_uRegionEnd % unit;
  m_uTailPad = rest ? unit - rest : 0;
  m_vHeadData.clear();
  m_vTailData.clear();
}

void CDialogMainEx::LoadFlashAlgorithm() {
  if (!m_pICE || !m_pFlashAlgorithm) QFLOW_FAIL(IDS_CAN_NOT_LOAD_ALGORITHM, 1);
  // A missing file is an error before anything touches the chip: without its
  // algorithm a region would be read, erased or programmed by the last one.
  const std::string path = ExeRelativeToAbsolute(m_szAlgorithmPath.str());
  std::error_code ec;
  if (m_szAlgorithmPath.IsEmpty() || !std::filesystem::is_regular_file(path, ec))
    throw CICEException("Flash algorithm file not found: " + std::filesystem::path(path).filename().string(), 1);
  if (!m_pFlashAlgorithm->LoadFile(path)) QFLOW_FAIL(IDS_CAN_NOT_PARSE_ALGORITHM, 1);
  flows::DownloadAlgorithms(*m_pICE, m_session.description, m_session.algorithms, *m_pFlashAlgorithm,
                            m_uAlgorithmRamSize, false);
  WorkerEvents events(*this, GetState());
  m_uReadChunk = m_uWriteChunk = m_session.ReadChunk(AlgorithmPage(), events);
}

uint32_t CDialogMainEx::AlgorithmPage() const {
  const uint32_t page = m_pFlashAlgorithm ? m_pFlashAlgorithm->GetFlashDevice()->szPage : 0;
  return std::max<uint32_t>(page, 4);
}

bool CDialogMainEx::ReadRange(std::vector<uint8_t>& out, uint32_t address, uint32_t length, uint32_t progressOffset,
                              uint32_t progressTotal, flows::ProgressEvent progress) {
  out.resize(length);
  if (length == 0) return true;
  if (!m_pICE || !m_pFlashAlgorithm) QFLOW_FAIL(IDS_CAN_NOT_LOAD_ALGORITHM, 1);
  WorkerEvents events(*this, GetState());
  return m_session.ReadSpan(address, length, AlgorithmPage(), out.data(),
                            flows::Progress{progressOffset, progressTotal}, progress, m_szRegionName.str(), events);
}

// ---------------------------------------------------------------- adapter memory

void CDialogMainEx::ReadTargetBlocks(uint32_t address, uint32_t size, uint8_t* buffer, uint32_t progressBase,
                                     uint32_t progressTotal, flows::ProgressEvent progress) {
  if (!InStates({kStateReadAdapterData, kStateCreateOffline})) return;
  if (!m_pICE) QFLOW_FAIL(IDS_USB_DISCONNECTED, 1);
  WorkerEvents events(*this, GetState());
  flows::ReadOfflineFlash(*m_pICE, address, buffer, size, progressBase, progressTotal, progress, events);
}

void CDialogMainEx::WriteTargetBlocks(uint32_t address, uint32_t size, const uint8_t* data, uint32_t progressBase,
                                      uint32_t progressTotal) {
  if (!InStates({kStateCreateOffline})) return;
  if (!m_pICE) QFLOW_FAIL(IDS_USB_DISCONNECTED, 1);
  WorkerEvents events(*this, kStateCreateOffline);
  flows::WriteOfflineFlash(*m_pICE, address, data, size, progressBase, progressTotal, events);
}

void CDialogMainEx::ReadAndCompareBlocks(std::vector<uint8_t>& out, uint32_t address, uint32_t size,
                                         const uint8_t* expected, uint32_t progressBase, uint32_t progressTotal,
                                         const CString& errorText) {
  if (!InStates({kStateCreateOffline})) return;
  if (!m_pICE) QFLOW_FAIL(IDS_USB_DISCONNECTED, 1);
  WorkerEvents events(*this, kStateCreateOffline);
  out.assign((size + 3) & ~3u, 0xFF);
  if (!flows::ReadOfflineFlash(*m_pICE, address, out.data(), static_cast<uint32_t>(out.size()), progressBase,
                               progressTotal, flows::ProgressEvent::VerifyPercent, events))
    return;
  if (!std::equal(out.begin(), out.begin() + size, expected)) throw CICEException(errorText.str(), 1);
}

// ---------------------------------------------------------------- window side

std::string CDialogMainEx::FirmwareImagePath() const {
  return m_Config.m_sessionFlag ? m_Config.m_sessionText[kFirmwareImageText] : std::string();
}

void CDialogMainEx::OnSerialNumbersUsed(uint32_t count) {
  Lock();
  m_pConfig->klozar_program_option_sn_start += count;
  Unlock();
  SaveUserConfiguration(false);
  // A start with the project open reads the counter from the project: it is
  // counted there too, or the next start hands the same numbers out again.
  StoreCountersInProject();
}

std::vector<std::string> CDialogMainEx::UserOwnedFamilyKeys() const {
  return {quillon::dialogs::SerialCounterKey("klozar")};
}

LRESULT CDialogMainEx::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  // The progress codes and the close timer are the family dialog base's.
  return CDialogMain::WindowProc(message, wParam, lParam);
}

void CDialogMainEx::SaveProject() {
  Lock();
  try {
    UpdateData(TRUE);
    StoreSettings();
  } catch (...) {
    Unlock();
    throw;
  }
  Unlock();
  CString path = m_pProjectPath && !m_pProjectPath->empty() ? CString(*m_pProjectPath) : AskProjectPath();
  if (path.IsEmpty()) return;
  // A project container keeps its region files: only its settings entry is
  // replaced. Anything else is saved as a plain settings file.
  MFile container;
  const bool saved = container.Load(path.c_str())
                         ? m_pConfig->SaveProject(path.c_str(), quillon::dialogs::kProjectSettingsEntry)
                         : m_pConfig->Save(path.c_str());
  if (saved && m_pProjectPath) *m_pProjectPath = path.str();
  const CString text = saved ? quillon::ui::FormatRes(IDS_PROJECT_SAVED_OK, "IDS_PROJECT_SAVED_OK", path.str())
                             : quillon::ui::FormatRes(IDS_PROJECT_SAVED_FAIL, "IDS_PROJECT_SAVED_FAIL", path.str());
  MessageBox(text.c_str(), nullptr, MB_OK);
}
