#include "dialogs/families/luzmor/dialog_luzmor.hpp"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <system_error>
#include <thread>

#include "dialogs/base/file_choice.hpp"
#include "engine/engine_factory.hpp"
#include "flows/adapter_claim.hpp"
#include "platform/os/trace_log.hpp"
#include "platform/text/string_ids.hpp"
#include "platform/ui/res_strings.hpp"

namespace {

namespace fs = std::filesystem;
using quillon::engine::ChipIdentity;

constexpr uintmax_t kMaxFileBytes = 0x4000000;

// A settings path the user never chose reads as the settings' own folder: no file.
std::string ConfiguredFile(const std::string& path) {
  std::error_code ec;
  if (path.empty() || path.back() == '/' || fs::is_directory(fs::u8path(path), ec)) return {};
  return path;
}
constexpr unsigned kLinkClocksKHz[] = {1000, 500, 200, 100, 50};

struct FileChoice {
  const char* title;
  std::string CAppConfig_All::*key;
};
// APROM, APROMNS, LDROM, Data Flash, OTP, ROTPK / OTP key: the order of m_paths.
const FileChoice kFileChoices[] = {
    {"Select APROM", &CAppConfig_All::jozrek_file_aprom},
    {"Select APROMNS", &CAppConfig_All::jozrek_file_apromns},
    {"Select LDROM", &CAppConfig_All::jozrek_file_ldrom},
    {"Select Data Flash", &CAppConfig_All::jozrek_file_nvm},
    {"Select OTP", &CAppConfig_All::jozrek_file_otp},
    {"Select ROTPK / OTP Key", &CAppConfig_All::jozrek_file_securekey},
};
constexpr int kPathControls[] = {CDialog_Luzmor::IDC_LZ_APROM_PATH, CDialog_Luzmor::IDC_LZ_APROMNS_PATH,
                                 CDialog_Luzmor::IDC_LZ_LDROM_PATH, CDialog_Luzmor::IDC_LZ_DFLASH_PATH,
                                 CDialog_Luzmor::IDC_LZ_OTP_PATH,   CDialog_Luzmor::IDC_LZ_KEY_PATH};

}  // namespace

BEGIN_MESSAGE_MAP(CDialog_Luzmor, CDialogMain)
ON_BN_CLICKED(IDC_CONNECT, &CDialog_Luzmor::OnConnect)
ON_BN_CLICKED(IDC_LZ_START, &CDialog_Luzmor::OnStart)
ON_COMMAND(ID_OPERATION_ERASE_CHIP, &CDialog_Luzmor::OnForceErase)
ON_BN_CLICKED(IDC_LZ_APROM_FILE, &CDialog_Luzmor::OnChooseAprom)
ON_BN_CLICKED(IDC_LZ_APROMNS_FILE, &CDialog_Luzmor::OnChooseApromNs)
ON_BN_CLICKED(IDC_LZ_LDROM_FILE, &CDialog_Luzmor::OnChooseLdrom)
ON_BN_CLICKED(IDC_LZ_DFLASH_FILE, &CDialog_Luzmor::OnChooseDataFlash)
ON_BN_CLICKED(IDC_LZ_OTP_FILE, &CDialog_Luzmor::OnChooseOtp)
ON_BN_CLICKED(IDC_LZ_KEY_FILE, &CDialog_Luzmor::OnChooseKey)
ON_BN_CLICKED(IDC_LZ_EXCHANGE0, &CDialog_Luzmor::OnExchange)
ON_BN_CLICKED(IDC_LZ_EXCHANGE1, &CDialog_Luzmor::OnExchange)
ON_NOTIFY(TCN_SELCHANGE, quillon::families::IDC_REGION_TABS, &CDialog_Luzmor::OnTabChanged)
ON_MESSAGE(CDialog_Luzmor::kMsgLog, &CDialog_Luzmor::OnLog)
ON_MESSAGE(CDialog_Luzmor::kMsgProgress, &CDialog_Luzmor::OnEngineProgress)
ON_MESSAGE(CDialog_Luzmor::kMsgReadBack, &CDialog_Luzmor::OnReadBack)
END_MESSAGE_MAP()

CDialog_Luzmor::CDialog_Luzmor(CAppConfig_All* settings, std::string* projectPath, uint32_t seriesId,
                               uint32_t displaySeriesId, CWnd* parent)
    : CDialogMain(settings, projectPath, seriesId, displaySeriesId, kTemplate, parent) {
  SetNextState(kStateDisconnected);
  StartWorkerThread();
}

CDialog_Luzmor::~CDialog_Luzmor() {
  StopWorkerThread();
  // The engine goes before the claim the base releases.
  m_engine.reset();
}

// ---- settings ----

void CDialog_Luzmor::LoadSettings() {
  m_bAprom = m_pConfig->jozrek_program_aprom;
  m_bLdrom = m_pConfig->jozrek_program_ldrom;
  m_bDataFlash = m_pConfig->jozrek_program_nvm;
}

void CDialog_Luzmor::StoreSettings() {
  m_pConfig->jozrek_program_aprom = m_bAprom != 0;
  m_pConfig->jozrek_program_ldrom = m_bLdrom != 0;
  m_pConfig->jozrek_program_nvm = m_bDataFlash != 0;
}

// ---- the adapter and the engine ----

void CDialog_Luzmor::EnsureEngine() {
  if (m_engine) return;
  quillon::engine::CreateChipProgrammer(m_engine, kFamilyId, static_cast<int>(m_uOtherSeries), m_pConfig);
  if (!m_engine) return;
  // The sinks post to the window as it is now; a window that is gone drops them.
  const HWND hwnd = m_hWndForWorker.load();
  m_engine->logSink = [hwnd](const std::string& line) {
    if (hwnd) ::PostMessage(hwnd, kMsgLog, 0, reinterpret_cast<LPARAM>(new CString(line.c_str())));
  };
  m_engine->progressSink = [hwnd](int percent) {
    if (hwnd) ::PostMessage(hwnd, kMsgProgress, static_cast<WPARAM>(percent), 0);
  };
  // With several adapters attached the user chooses one, as in every window.
  m_engine->askAdapter = [this](CICE& ice, CICEGlobalMutex& owner) { return AskAdapter(ice, owner); };
}

int CDialog_Luzmor::AskAdapter(CICE& ice, CICEGlobalMutex& owner) {
  const HWND hwnd = m_hWndForWorker.load();
  int result = quillon::flows::kClaimCancelled;
  if (IsClosing() || !hwnd) return result;
  if (!quillon::ui::SendTask(hwnd, [&] { result = quillon::flows::ClaimAdapter(&ice, &owner, m_AdapterChooser); }))
    return quillon::flows::kClaimCancelled;
  return result;
}

bool CDialog_Luzmor::OpenAdapter() {
  // The engine opens and claims the adapter through the session (the claim
  // across processes and among the engines of this one), so the window holds
  // no adapter object of its own.
  EnsureEngine();
  if (!m_engine) return false;
  if (m_engine->ice) return true;
  std::string err;
  if (m_engine->OpenAdapter(err)) return true;
  if (err.find("already in use") != std::string::npos) WorkerMessageBox(err.c_str(), MB_ICONERROR);
  return false;
}

void CDialog_Luzmor::CloseAdapter() {
  if (m_engine) m_engine->CloseAdapter();
}

CICE* CDialog_Luzmor::GetICE() { return m_engine ? m_engine->ice : nullptr; }

// ---- worker states ----

void CDialog_Luzmor::StateIdle() { WaitWhileCurrent(kStateIdle); }
void CDialog_Luzmor::StateDisconnected() { WaitWhileCurrent(kStateDisconnected); }
void CDialog_Luzmor::StateConnected() { SetNextState(kStateDisconnected); }
void CDialog_Luzmor::StateReadAdapterData() { ChangeState(kStateReadAdapterData, kStateDisconnected); }
void CDialog_Luzmor::StateCreateOffline() { ChangeState(kStateCreateOffline, kStateDisconnected); }
void CDialog_Luzmor::StateWriteConfig() { ChangeState(kStateWriteConfig, kStateDisconnected); }

void CDialog_Luzmor::StateNoAdapter() {
  if (!IsState(kStateNoAdapter)) return;
  ShowStatus("Connecting...");
  if (OpenAdapter()) {
    ChangeState(kStateNoAdapter, kStateCheckTarget);
  } else {
    ShowStatus("Connect failed: no Varrow adapter detected.");
    ChangeState(kStateNoAdapter, kStateDisconnected);
  }
}

void CDialog_Luzmor::StateCheckTarget() {
  if (!IsState(kStateCheckTarget)) return;
  if (!m_engine) {
    ShowStatus("Connect failed: driver unavailable.");
    ChangeState(kStateCheckTarget, kStateDisconnected);
    return;
  }
  std::string err;
  bool linked = false;
  for (unsigned clock : kLinkClocksKHz) {
    if (!IsState(kStateCheckTarget)) return;
    err.clear();
    if (m_engine->TryLink(clock, err)) {
      linked = true;
      break;
    }
  }
  if (!IsState(kStateCheckTarget)) return;
  if (!linked) {
    std::string text = "Connect failed: cannot link to the target chip.";
    if (!err.empty()) text += "\n" + err;
    ShowStatus(text.c_str());
    ChangeState(kStateCheckTarget, kStateDisconnected);
    return;
  }
  quillon::engine::ChipGeometry geometry;
  err.clear();
  if (!m_engine->DetectGeometry(geometry, err)) geometry = {};
  Lock();
  m_geometry = geometry;
  Unlock();
  ShowStatus("Connected.");
  ChipIdentity identity;
  err.clear();
  const bool identified = m_engine->ReadIdentity(identity, err);
  if (!identified && !err.empty()) ShowStatus(("Identity: " + err).c_str());
  if (const HWND hwnd = m_hWndForWorker.load()) {
    char part[48] = "Luzmor";
    if (geometry.productId) std::snprintf(part, sizeof part, "Luzmor (PID 0x%08X)", geometry.productId);
    // The window thread sets the text (a posted status with no log line).
    ::PostMessage(hwnd, kMsgLog, 2, reinterpret_cast<LPARAM>(new CString(part)));
  }
  if (identified) {
    char line[64];
    std::snprintf(line, sizeof line, "DID: 0x%08X  CID: 0x%08X", identity.DID, identity.CID);
    ShowStatus(line);
    for (const auto& [name, words] : {std::pair{"UID:", &identity.UID}, std::pair{"UCID:", &identity.UCID}}) {
      if (words->empty()) continue;
      std::string text = name;
      for (uint32_t w : *words) {
        std::snprintf(line, sizeof line, " %08X", w);
        text += line;
      }
      ShowStatus(text.c_str());
    }
  }
  ChangeState(kStateCheckTarget, kStateDisconnected);
}

void CDialog_Luzmor::StateProgram() {
  if (!IsState(kStateProgram)) return;
  if (!EngineLinked()) {
    ChangeState(kStateProgram, kStateDisconnected);
    return;
  }
  Lock();
  const bool erase = m_pConfig->jozrek_program_option_erase;
  const bool verify = m_pConfig->jozrek_program_option_verify;
  const quillon::engine::ChipGeometry geometry = m_geometry;
  struct Step {
    bool selected;
    const char* key;
    std::string file;
    uint32_t base, size;
  };
  const Step steps[] = {
      {m_bAprom != 0, "APROM", ConfiguredFile(m_pConfig->jozrek_file_aprom), geometry.apromBase, geometry.apromSize},
      {m_bLdrom != 0, "LDROM", ConfiguredFile(m_pConfig->jozrek_file_ldrom), geometry.ldromBase, geometry.ldromSize},
      {m_bDataFlash != 0, "NVM", ConfiguredFile(m_pConfig->jozrek_file_nvm), geometry.nvmBase, geometry.nvmSize},
  };
  Unlock();
  for (const Step& s : steps) {
    if (!IsState(kStateProgram)) return;
    if (!s.selected || s.file.empty()) continue;
    std::string err;
    if (!m_engine->ProgramRegion(s.key, s.file, erase, verify, err, 0)) {
      ShowError(err);
      ChangeState(kStateProgram, kStateDisconnected);
      return;
    }
    unsigned sum = 0;
    if (s.size && m_engine->ReadChecksum(s.base, s.size, sum, err)) {
      char line[64];
      std::snprintf(line, sizeof line, "%s checksum: 0x%08X", s.key, sum);
      ShowStatus(line);
    }
  }
  ChangeState(kStateProgram, kStateDisconnected);
}

void CDialog_Luzmor::StateConnect() {
  if (!IsState(kStateConnect)) return;
  if (EngineLinked()) {
    for (size_t r = 0; r < kRegionKeys.size(); ++r) {
      if (!IsState(kStateConnect)) return;
      std::vector<uint8_t> bytes;
      ReadRegionToBuffer(kRegionKeys[r], bytes);
      Lock();
      m_readBack[r] = bytes;
      m_readBackCopy[r] = std::move(bytes);
      Unlock();
    }
    if (const HWND hwnd = m_hWndForWorker.load()) ::PostMessage(hwnd, kMsgReadBack, 0, 0);
  }
  ChangeState(kStateConnect, kStateDisconnected);
}

void CDialog_Luzmor::StateEraseChip() {
  if (m_engine) {
    std::string err;
    if (m_engine->ForceErase(err))
      ShowStatus("Force erase complete.");
    else
      ShowError(err);
  }
  ChangeState(kStateEraseChip, kStateDisconnected);
}

void CDialog_Luzmor::ShowError(const std::string& text) {
  // The engine's failures are told under the family's name, on the window's
  // thread once it has caught up with what the worker posted before.
  const HWND hwnd = m_hWndForWorker.load();
  if (!OnWorkerThread() || !hwnd) {
    MessageBox(text.c_str(), "Luzmor", MB_OK | MB_ICONERROR);
    return;
  }
  if (IsClosing() || !WaitForWindowToCatchUp()) return;
  quillon::ui::SendTask(hwnd, [&] {
    if (!IsClosing()) MessageBox(text.c_str(), "Luzmor", MB_OK | MB_ICONERROR);
  });
}

bool CDialog_Luzmor::LoadFileBytes(const std::string& path, std::vector<uint8_t>& buffer) {
  buffer.clear();
  if (path.empty()) return false;
  std::error_code ec;
  const uintmax_t size = fs::file_size(fs::u8path(path), ec);
  if (ec || size == 0 || size > kMaxFileBytes) return false;
  std::ifstream in(fs::u8path(path), std::ios::binary);
  if (!in) return false;
  buffer.resize(static_cast<size_t>(size));
  in.read(reinterpret_cast<char*>(buffer.data()), static_cast<std::streamsize>(size));
  buffer.resize(static_cast<size_t>(in.gcount()));
  return !buffer.empty();
}

bool CDialog_Luzmor::ReadRegionToBuffer(const char* region, std::vector<uint8_t>& buffer) {
  buffer.clear();
  if (!EngineLinked()) return false;
  std::error_code ec;
  fs::path folder = fs::temp_directory_path(ec);
  if (ec) return false;
  // A name of our own in the temporary folder, made exclusively.
  fs::path name;
  for (unsigned n = 0; n < 1000 && name.empty(); ++n) {
    char leaf[48];
    std::snprintf(leaf, sizeof leaf, "lzm%08X.tmp",
                  static_cast<unsigned>(std::chrono::steady_clock::now().time_since_epoch().count()) + n);
    const fs::path candidate = folder / leaf;
    if (std::FILE* f = std::fopen(candidate.c_str(), "wbx")) {
      std::fclose(f);
      name = candidate;
    }
  }
  if (name.empty()) return false;
  std::string err;
  const bool ok = m_engine->ReadRegion(region, name.string(), err) && LoadFileBytes(name.string(), buffer);
  fs::remove(name, ec);
  return ok;
}

// ---- window side ----

BOOL CDialog_Luzmor::OnInitDialog() {
  CDialogMain::OnInitDialog();
  SetWindowText("Ostrel ICP - Luzmor (mock new-series, shared driver)");
  Lock();
  LoadSettings();
  Unlock();
  for (size_t i = 0; i < m_paths.size(); ++i)
    m_paths[i] = CString(ConfiguredFile(m_pConfig->*kFileChoices[i].key).c_str());
  // The template is shared with a window that enables its controls by state;
  // this window's own buttons are always on.
  for (int id : {IDC_CONNECT, int{IDC_LZ_START}, int{IDC_LZ_CHECK_APROM}, int{IDC_LZ_CHECK_LDROM},
                 int{IDC_LZ_CHECK_DFLASH}, int{IDC_LZ_APROM_FILE}, int{IDC_LZ_APROMNS_FILE}, int{IDC_LZ_LDROM_FILE},
                 int{IDC_LZ_DFLASH_FILE}, int{IDC_LZ_OTP_FILE}, int{IDC_LZ_KEY_FILE}})
    if (CWnd* w = GetDlgItem(id)) w->EnableWindow(TRUE);
  if (CWnd* bar = GetDlgItem(IDC_PROGRESS)) bar->ShowWindow(SW_SHOW);
  m_part.Empty();
  m_status = "Not connected.";
  m_views.Create(*this, {"APROM", "APROMNS", "LDROM", "DATA"}, LoadResString(IDS_OFFINFO, "IDS_OFFINFO").str());
  RefreshFileViews();
  UpdateData(FALSE);
  if (m_progress.GetSafeHwnd()) {
    m_progress.SetRange32(0, 100);
    m_progress.SetPos(0);
  }
  return TRUE;
}

void CDialog_Luzmor::DoDataExchange(CDataExchange* dx) {
  CDialogMain::DoDataExchange(dx);
  if (GetDlgItem(IDC_PROGRESS)) DDX_Control(dx, IDC_PROGRESS, m_progress);
  DDX_Check(dx, IDC_LZ_CHECK_APROM, m_bAprom);
  DDX_Check(dx, IDC_LZ_CHECK_LDROM, m_bLdrom);
  DDX_Check(dx, IDC_LZ_CHECK_DFLASH, m_bDataFlash);
  for (size_t i = 0; i < m_paths.size(); ++i)
    if (GetDlgItem(kPathControls[i])) DDX_Text(dx, kPathControls[i], m_paths[i]);
  DDX_Text(dx, IDC_LZ_STATUS, m_status);
  DDX_Text(dx, IDC_LZ_PART, m_part);
}

void CDialog_Luzmor::OnConnect() {
  Lock();
  const StateId s = GetState();
  if (s == kStateDisconnected || s == kStateIdle)
    SetNextState(kStateNoAdapter);
  else if (s != kStateNull)
    SetNextState(kStateDisconnected);
  Unlock();
}

void CDialog_Luzmor::OnStart() {
  Lock();
  const bool linked = EngineLinked();
  if (linked) {
    UpdateData(TRUE);
    SetNextState(kStateProgram);
  }
  Unlock();
  if (!linked) AfxMessageBox("Connect first.", MB_ICONINFORMATION);
}

// The window rests disconnected between its steps, its engine linked: the
// whole-chip erase starts from there, where the base's waits for a connected
// state this window never rests in (and did nothing).
void CDialog_Luzmor::OnForceErase() {
  Lock();
  const bool linked = EngineLinked();
  if (linked) SetNextState(kStateEraseChip);
  Unlock();
  if (!linked) AfxMessageBox("Connect first.", MB_ICONINFORMATION);
}

void CDialog_Luzmor::ChooseFile(int which) {
  const auto chosen =
      ChooseExistingFile(this, "Binary (*.bin)|*.bin|All Files (*.*)|*.*||", nullptr, kFileChoices[which].title);
  if (!chosen) return;
  m_pConfig->*kFileChoices[which].key = *chosen;
  m_paths[static_cast<size_t>(which)] = CString(chosen->c_str());
  UpdateData(FALSE);
  RefreshFileViews();
}

void CDialog_Luzmor::RefreshFileViews() {
  for (size_t r = 0; r < kRegionKeys.size(); ++r) {
    if (!LoadFileBytes(m_paths[r].str(), m_fileBuffers[r])) m_fileBuffers[r].clear();
    if (m_views.Created()) m_views.ShowFile(r, m_fileBuffers[r]);
  }
}

void CDialog_Luzmor::OnTabChanged(NMHDR*, LRESULT* result) {
  m_views.OnTabChanged();
  if (result) *result = 0;
}

void CDialog_Luzmor::ShowStatus(const CString& text) {
  const HWND hwnd = m_hWndForWorker.load();
  if (!hwnd) return;
  // The window thread shows it (wParam 1: a status line as well as a log line).
  ::PostMessage(hwnd, kMsgLog, 1, reinterpret_cast<LPARAM>(new CString(text)));
}

LRESULT CDialog_Luzmor::OnLog(WPARAM kind, LPARAM text) {
  std::unique_ptr<CString> line(reinterpret_cast<CString*>(text));
  if (!line) return 0;
  if (kind == 2) {
    m_part = *line;
    SetDlgItemText(IDC_LZ_PART, m_part.c_str());
    return 0;
  }
  quillon::trace::Line(line->str());
  if (kind == 1) {
    m_status = *line;
    SetWindowText(("Ostrel ICP - Luzmor : " + line->str()).c_str());
    SetDlgItemText(IDC_LZ_STATUS, m_status.c_str());
  }
  return 0;
}

LRESULT CDialog_Luzmor::OnEngineProgress(WPARAM percent, LPARAM) {
  const int p = std::clamp(static_cast<int>(static_cast<intptr_t>(percent)), 0, 100);
  if (m_progress.GetSafeHwnd()) m_progress.SetPos(p);
  char caption[48];
  std::snprintf(caption, sizeof caption, "Luzmor progress: %d%%", p);
  SetWindowText(caption);
  return 0;
}

LRESULT CDialog_Luzmor::OnReadBack(WPARAM, LPARAM) {
  Lock();
  const auto readBack = m_readBack;
  const auto copies = m_readBackCopy;
  Unlock();
  for (size_t r = 0; r < kRegionKeys.size(); ++r) {
    m_views.ShowChip(quillon::families::ViewGroup::OnBoard, r, readBack[r]);
    m_views.ShowChip(quillon::families::ViewGroup::Offline, r, copies[r]);
  }
  return 0;
}

bool CDialog_Luzmor::OnFamilyProgress(WPARAM code, LPARAM, LRESULT* result) {
  if (code == kCodeClaimAdapter) return false;  // the base's claim
  *result = 0;
  if (code == 11 || code == 21) {
    RefreshFileViews();
    Lock();
    const StateId s = GetState();
    if (EngineLinked() && (s == kStateDisconnected || s == kStateIdle)) SetNextState(kStateConnect);
    Unlock();
  }
  return true;
}
