#include "dialogs/families/sylvex/dialog_sylvex.hpp"

#include <cstdio>

#include "common/mfile_path.hpp"
#include "config/config.hpp"
#include "drivers/family_target.hpp"
#include "flows/adapter_claim.hpp"
#include "flows/adapter_session.hpp"
#include "flows/families/sylvex.hpp"
#include "flows/operation_start.hpp"
#include "dialogs/settings/options/dialog_program_option.hpp"
#include "flows/target_watch.hpp"
#include "link/ice_m0.hpp"
#include "platform/ui/safe_format.hpp"
#include "platform/ui/string_table.hpp"

namespace quillon::families {
namespace {

CString Res(UINT id, const char* name) { return LoadResString(id, name); }
#define RES(id) Res(id, #id)

std::unique_ptr<CICE> NewAdapter(uint32_t seriesId) {
  using namespace flows;
  switch (seriesId) {
    case kSeriesBrixol:
    case kSeriesWiltrax: return std::make_unique<CICE_Brixol<CICE_M0_Cache>>();
    case kSeriesRizvol:
    case kSeriesQuorvane: return std::make_unique<CICE_Rizvol<CICE_M0_Cache>>();
    case kSeriesCrozen: return std::make_unique<CICE_Crozen<CICE_M0_Cache>>();
    case kSeriesOrzmel: {
      auto ice = std::make_unique<CICE_Orzmel<CICE_M0_Cache>>();
      ice->SetPeripheralBase(0x50000000u);
      return ice;
    }
    default: return std::make_unique<CICE_Sylvex<CICE_M0_Cache>>();
  }
}

std::filesystem::path ProgramFile(const std::string& setting) {
  return std::filesystem::path(ExeRelativeToAbsolute(setting));
}

// The controls an operation or a missing chip leaves disabled.
constexpr int kOperationControls[] = {IDC_SY_APROM_FILE,   IDC_SY_LDROM_FILE,   IDC_SY_DFLASH_FILE,
                                      IDC_SY_SPROM_FILE,   IDC_SY_SETTING,      IDC_SY_CHECK_APROM,
                                      IDC_SY_CHECK_LDROM,  IDC_SY_CHECK_DFLASH, IDC_SY_CHECK_SPROM,
                                      IDC_SY_CHECK_CONFIG, IDC_SY_START};

// One row per region file of the window: its region, its controls, its settings
// and the capacity of its image.
struct RegionFileRow {
  int kind;
  const char* name;
  int button, path, size, check;
  uint32_t capacity;
  UINT cannotLoad;
  const char* cannotLoadName;
  std::string CAppConfig_All::*file;
  bool CAppConfig_All::*program;
};
const RegionFileRow kRegionFiles[kFileCount] = {
    {flows::kRegionAprom, "APROM", IDC_SY_APROM_FILE, IDC_SY_APROM_PATH, IDC_SY_APROM_SIZE, IDC_SY_CHECK_APROM,
     0x100000, IDS_CAN_NOT_LOAD_APROM_PROGRAMMING, "IDS_CAN_NOT_LOAD_APROM_PROGRAMMING",
     &CAppConfig_All::axmoor_file_aprom, &CAppConfig_All::axmoor_program_aprom},
    {flows::kRegionDataFlash, "Data Flash", IDC_SY_DFLASH_FILE, IDC_SY_DFLASH_PATH, IDC_SY_DFLASH_SIZE,
     IDC_SY_CHECK_DFLASH, 0x80000, IDS_CAN_NOT_LOAD_NVM_PROGRAMMING, "IDS_CAN_NOT_LOAD_NVM_PROGRAMMING",
     &CAppConfig_All::axmoor_file_nvm, &CAppConfig_All::axmoor_program_nvm},
    {flows::kRegionLdrom, "LDROM", IDC_SY_LDROM_FILE, IDC_SY_LDROM_PATH, IDC_SY_LDROM_SIZE, IDC_SY_CHECK_LDROM,
     0x2000, IDS_CAN_NOT_LOAD_LDROM_PROGRAMMING, "IDS_CAN_NOT_LOAD_LDROM_PROGRAMMING",
     &CAppConfig_All::axmoor_file_ldrom, &CAppConfig_All::axmoor_program_ldrom},
    {flows::kRegionSprom, "SPROM", IDC_SY_SPROM_FILE, IDC_SY_SPROM_PATH, IDC_SY_SPROM_SIZE, IDC_SY_CHECK_SPROM, 0x800,
     IDS_CAN_NOT_LOAD_SPROM_PROGRAMMING, "IDS_CAN_NOT_LOAD_SPROM_PROGRAMMING", &CAppConfig_All::axmoor_file_sprom,
     &CAppConfig_All::axmoor_program_sprom},
};

// "size: 286 Bytes, checksum: c9ef", in KiB from 10 KiB on.
CString SizeText(const CHexBinFile& image) {
  if (image.m_length >= 10240)
    return ui::SafeFormat("size: %.1fK Bytes, checksum: %04x", image.m_length / 1024.0, image.m_checksum).c_str();
  return ui::SafeFormat("size: %d Bytes, checksum: %04x", image.m_length, image.m_checksum).c_str();
}

}  // namespace

// The flows' view of this dialog's worker: progress posts, questions answered by
// the window thread, and a stop once another state was installed.
class CDialog_Sylvex::Events : public flows::FlowEvents {
 public:
  Events(CDialog_Sylvex& d, StateId state) : d_(d), state_(state) {}
  void Post(int code, uint32_t value) override { d_.PostProgress(static_cast<WPARAM>(code), value); }
  flows::Answer Ask(const std::string& text, flows::Buttons buttons, flows::Icon icon) override {
    UINT type = buttons == flows::Buttons::YesNoCancel ? MB_YESNOCANCEL
                : buttons == flows::Buttons::YesNo     ? MB_YESNO
                : buttons == flows::Buttons::OkCancel  ? MB_OKCANCEL
                                                       : MB_OK;
    if (buttons == flows::Buttons::YesNoCancel || buttons == flows::Buttons::YesNo) type |= MB_DEFBUTTON2;
    type |= icon == flows::Icon::Error         ? MB_ICONERROR
            : icon == flows::Icon::Warning     ? MB_ICONWARNING
            : icon == flows::Icon::Information ? MB_ICONINFORMATION
                                               : 0u;
    switch (d_.WorkerMessageBox(CString(text), type)) {
      case IDYES: return flows::Answer::Yes;
      case IDNO: return flows::Answer::No;
      case IDOK: return flows::Answer::Ok;
      default: return flows::Answer::Cancel;
    }
  }
  bool Stopped() override { return !d_.IsState(state_); }
  void Trace(const std::string& text) override { std::fputs(text.c_str(), stdout); }

 private:
  CDialog_Sylvex& d_;
  StateId state_;
};

BEGIN_MESSAGE_MAP(CDialog_Sylvex, CDialogMain)
  ON_BN_CLICKED(IDC_CONNECT, &CDialog_Sylvex::OnConnect)
  ON_BN_CLICKED(IDC_SY_START, &CDialog_Sylvex::OnStart)
  ON_BN_CLICKED(IDC_SY_APROM_FILE, &CDialog_Sylvex::OnAprom)
  ON_BN_CLICKED(IDC_SY_DFLASH_FILE, &CDialog_Sylvex::OnDataFlash)
  ON_BN_CLICKED(IDC_SY_LDROM_FILE, &CDialog_Sylvex::OnLdrom)
  ON_BN_CLICKED(IDC_SY_SPROM_FILE, &CDialog_Sylvex::OnSprom)
  ON_BN_CLICKED(IDC_SY_SETTING, &CDialog_Sylvex::OnNotAvailable)
  ON_STN_CLICKED(IDC_SY_OPTIONS, &CDialog_Sylvex::OnOptions)
END_MESSAGE_MAP()

CDialog_Sylvex::CDialog_Sylvex(CAppConfig_All* settings, std::string* projectPath, uint32_t seriesId,
                               uint32_t displaySeriesId, CWnd* parent)
    : CDialogMain(settings, projectPath, seriesId, displaySeriesId, kSylvexTemplate, parent),
      m_desc(flows::SylvexDescription(static_cast<int>(seriesId))) {
  for (const RegionFileRow& row : kRegionFiles) m_files.emplace_back(row.capacity);
  StartWorkerThread();
}

CDialog_Sylvex::~CDialog_Sylvex() { StopWorkerThread(); }

uint32_t CDialog_Sylvex::VoltageMv() const {
  const uint32_t mv = static_cast<uint32_t>(m_pConfig->axmoor_io_voltage_mv) & 0xFFFF;
  return mv ? mv : 3300;
}

uint32_t CDialog_Sylvex::PageSizeOf(int kind) const {
  const flows::RegionLayout* r = m_layout.Find(kind);
  return r && r->pageSize ? r->pageSize : 0x800;
}

// ---------------------------------------------------------------- settings

void CDialog_Sylvex::LoadSettings() {
  for (int f = 0; f < kFileCount; ++f) {
    const RegionFileRow& row = kRegionFiles[f];
    RegionFile& file = m_files[f];
    file.program = m_pConfig->*row.program;
    // A region without a file is stored empty and reads back as the
    // configuration's folder; a folder is never an image, so it means no file.
    const CString stored(m_pConfig->*row.file);
    file.name = EndsWithSeparator(stored) ? CString() : stored;
    file.path = MFilePath(file.name.str(), std::string());
  }
  m_programConfig = m_pConfig->axmoor_program_config;
}

void CDialog_Sylvex::StoreSettings() {
  for (int f = 0; f < kFileCount; ++f) {
    m_pConfig->*kRegionFiles[f].program = m_files[f].program;
    m_pConfig->*kRegionFiles[f].file = m_files[f].name.str();
  }
  m_pConfig->axmoor_program_config = m_programConfig;
}

// ---------------------------------------------------------------- window

void CDialog_Sylvex::DoDataExchange(CDataExchange* dx) {
  CDialogMain::DoDataExchange(dx);
  DDX_Control(dx, IDC_SY_NAME_APROM, m_linkNames[0]);
  DDX_Control(dx, IDC_SY_NAME_DFLASH, m_linkNames[1]);
  DDX_Control(dx, IDC_SY_NAME_LDROM, m_linkNames[2]);
  DDX_Control(dx, IDC_SY_NAME_SPROM, m_linkNames[3]);
  DDX_Control(dx, IDC_SY_OPTIONS, m_linkOptions);
}

BOOL CDialog_Sylvex::OnInitDialog() {
  CDialogMain::OnInitDialog();
  // The file-name labels look like labels; Options is a link. The version text
  // stays a plain text: a link would keep the width of its first text.
  for (CHyperLink& link : m_linkNames) {
    link.SetUnderline(0);
    link.SetColours(0, 0, 0);
  }
  m_linkOptions.SetUnderline(1);
  m_linkOptions.SetColours(0xEE0000, 0xEE0000, 0xEE0000);
  // The template's sizes stay: the layout fits the window around them.
  for (CHyperLink* link : {&m_linkNames[0], &m_linkNames[1], &m_linkNames[2], &m_linkNames[3], &m_linkOptions})
    link->SetAutoSize(false);
  SetVersionText(FormatBuildText());
  InitCaptionAndMenus();
  Lock();
  LoadSettings();
  Unlock();
  for (int f = 0; f < kFileCount; ++f)
    CheckDlgButton(kRegionFiles[f].check, m_files[f].program ? BST_CHECKED : BST_UNCHECKED);
  CheckDlgButton(IDC_SY_CHECK_CONFIG, m_programConfig ? BST_CHECKED : BST_UNCHECKED);
  RefreshFiles();
  FinishInitLayout();
  return TRUE;
}

void CDialog_Sylvex::RefreshFile(int f) {
  const RegionFileRow& row = kRegionFiles[f];
  Lock();
  RegionFile& file = m_files[f];
  if (file.name.IsEmpty()) {
    file.size = "";
  } else if (!file.image.IsSameFile(file.path)) {
    CString err;
    if (file.image.Load(file.path, &err, 0xFF, PageSizeOf(row.kind)))
      file.size = SizeText(file.image);
    else
      file.size = file.image.m_length > file.image.m_maxSize ? "Too large file size!" : "File not load.";
  }
  const CString shown = file.name, sizeText = file.size;
  Unlock();
  SetDlgItemText(row.path, shown.c_str());
  SetDlgItemText(row.size, sizeText.c_str());
}

void CDialog_Sylvex::RefreshFiles() {
  for (int f = 0; f < kFileCount; ++f) RefreshFile(f);
}

void CDialog_Sylvex::OnRegionFile(int f) {
  CFileDialog dlg(TRUE, nullptr, nullptr, OFN_FILEMUSTEXIST | OFN_HIDEREADONLY | OFN_ENABLESIZING,
                  "Binary Files (*.bin;*.hex;*.rom)|*.bin;*.hex;*.rom|All Files|*.*||", this);
  if (dlg.DoModal() != IDOK) return;
  Lock();
  RegionFile& file = m_files[f];
  file.name = dlg.GetPathName();
  file.path = MFilePath(file.name.str(), std::string());
  file.image.Reset();
  Unlock();
  RefreshFile(f);
}

void CDialog_Sylvex::OnNotAvailable() {
  // The configuration-word and option dialogs come with their own windows.
  MessageBox("This dialog is not available in this version.", nullptr, MB_ICONINFORMATION);
}

void CDialog_Sylvex::OnOptions() {
  CAppConfig_All& c = *m_pConfig;
  settings::ProgramOptions r;
  r.erase = c.axmoor_program_option_erase;
  r.partialErase = c.axmoor_program_option_offline_specific_program;
  r.program = c.axmoor_program_option_write;
  r.verify = c.axmoor_program_option_verify;
  r.writeSerialNumber = c.axmoor_program_option_serial_number;
  r.resetAfterProgramming = c.axmoor_program_option_reset_after_program;
  r.serialNumberStart = c.axmoor_program_option_sn_start;
  r.serialNumberAddress = c.axmoor_program_option_sn_address;
  r.offlineMode = c.axmoor_program_option_offline_mode;
  r.useOfflinePassword = c.axmoor_program_option_use_offline_mode_password;
  r.offlinePassword = c.axmoor_program_option_offline_mode_password;
  r.limitOfflineCount = c.axmoor_program_option_offline_limit;
  r.maxOfflineCount = static_cast<uint32_t>(c.axmoor_program_option_offline_count);
  r.autoProgramming = c.axmoor_program_option_offline_auto;
  r.targetVoltage = VoltageMv();
  r.defaultTargetVoltage = 3300;
  r.defaultSerialNumberAddress = 0x100010;
  Lock();
  r.supplyPowerAfterDisconnect = m_powerOffAfterDisconnect;
  settings::ProgramOptionContext context;
  context.firmwareVersion = m_adapter.firmwareVersion;
  context.adapterVoltageMask = m_adapter.model.voltageMask;
  Unlock();
  // The parts of this group take 1.8 to 5.0 V and may leave the supply off.
  context.voltageChoiceMask = 0x0100000Fu;
  CDialogProgramOption dlg(r, context, this);
  if (dlg.DoModal() != IDOK) return;
  const settings::ProgramOptions& o = dlg.Options();
  c.axmoor_program_option_erase = o.erase;
  c.axmoor_program_option_offline_specific_program = o.partialErase;
  c.axmoor_program_option_write = o.program;
  c.axmoor_program_option_verify = o.verify;
  c.axmoor_program_option_blank_check = false;
  c.axmoor_program_option_offline_external_trigger = false;
  c.axmoor_program_option_serial_number = o.writeSerialNumber;
  c.axmoor_program_option_reset_after_program = o.resetAfterProgramming;
  c.axmoor_program_option_sn_start = o.serialNumberStart;
  c.axmoor_program_option_sn_address = o.serialNumberAddress;
  c.axmoor_program_option_offline_mode = o.offlineMode;
  c.axmoor_program_option_use_offline_mode_password = o.useOfflinePassword;
  c.axmoor_program_option_offline_mode_password = o.offlinePassword;
  c.axmoor_program_option_offline_limit = o.limitOfflineCount;
  c.axmoor_program_option_offline_count = static_cast<int>(o.maxOfflineCount);
  c.axmoor_program_option_offline_auto = o.autoProgramming;
  Lock();
  // The worker sets the new voltage the next time it opens the adapter.
  c.axmoor_io_voltage_mv = static_cast<int>(o.targetVoltage);
  m_powerOffAfterDisconnect = o.supplyPowerAfterDisconnect;
  Unlock();
  SaveSettings(false);
}

void CDialog_Sylvex::OnConnect() {
  Lock();
  const StateId s = GetState();
  if (s == kStateIdle || s == kStateDisconnected)
    SetNextState(kStateNoAdapter);
  else if (s != kStateNull && IsRestingState(s))
    SetNextState(kStateDisconnected);
  Unlock();
}

void CDialog_Sylvex::OnStart() {
  Lock();
  bool anyFile = false;
  for (int f = 0; f < kFileCount; ++f) {
    m_files[f].program = IsDlgButtonChecked(kRegionFiles[f].check) == BST_CHECKED;
    anyFile = anyFile || m_files[f].program;
  }
  m_programConfig = IsDlgButtonChecked(IDC_SY_CHECK_CONFIG) == BST_CHECKED;
  StoreSettings();
  Unlock();
  SaveSettings(false);
  RefreshFiles();

  flows::StartSelection sel;
  sel.anyRegion = anyFile || m_programConfig;
  sel.erase = m_pConfig->axmoor_program_option_erase;
  sel.program = m_pConfig->axmoor_program_option_write;
  sel.verify = m_pConfig->axmoor_program_option_verify;
  sel.offline = m_pConfig->axmoor_program_option_offline_mode;
  if (std::string refusal = flows::StartRefusal(sel); !refusal.empty()) {
    MessageBox(refusal.c_str(), nullptr, MB_ICONERROR);
    return;
  }
  if (!ConfirmOperationStart(flows::ConfirmationText(flows::ConfirmationItems(sel)))) return;
  m_batch = AskBatchMode(sel.offline, m_batch);
  CString error;
  Lock();
  if (IsState(kStateConnected)) {
    for (int f = 0; f < kFileCount && error.IsEmpty(); ++f)
      if (sel.program && m_files[f].program && !m_files[f].image.IsLoaded())
        error = Res(kRegionFiles[f].cannotLoad, kRegionFiles[f].cannotLoadName);
    if (error.IsEmpty()) RequestState(kStateProgram);
  } else if (!m_batch) {
    error = sel.offline ? RES(IDS_WAIT_ICP_OP) : RES(IDS_TARGET_NOT_FOUND_TRY_OFFLINEMODE);
  }
  Unlock();
  if (error.IsEmpty()) {
    for (int id : kOperationControls)
      if (CWnd* w = GetDlgItem(id)) w->EnableWindow(FALSE);
  } else {
    MessageBox(error.c_str(), nullptr, MB_ICONERROR);
  }
}

void CDialog_Sylvex::OnRefreshFiles(LPARAM value) {
  if (value) {
    Lock();
    for (RegionFile& file : m_files) file.image.Reset();
    Unlock();
  }
  RefreshFiles();
}

void CDialog_Sylvex::OnRefreshConfig() {
  Lock();
  const CString part = m_partNo, info = m_chipInfo;
  const auto config = m_layout.config;
  Unlock();
  SetDlgItemText(IDC_SY_PART_NO, part.c_str());
  SetDlgItemText(IDC_CHIP_INFO, info.c_str());
  SetDlgItemText(IDC_SY_CONFIG0, ui::SafeFormat("0x%08X", config[0]).c_str());
  SetDlgItemText(IDC_SY_CONFIG1, ui::SafeFormat("0x%08X", config[1]).c_str());
  SetDlgItemText(IDC_SY_CONFIG2, ui::SafeFormat("0x%08X", config[2]).c_str());
}

UiProfile CDialog_Sylvex::UiForState(StateId state) {
  UiProfile p = CDialogMain::UiForState(state);
  const bool connected = state == kStateConnected, batch = m_batch;
  const bool files = state == kStateDisconnected || state == kStateNoAdapter || state == kStateIdle ||
                     ((state == kStateCheckTarget || connected) && !batch);
  p.Enable({IDC_SY_APROM_FILE, IDC_SY_LDROM_FILE, IDC_SY_DFLASH_FILE, IDC_SY_SPROM_FILE}, files);
  p.Enable({IDC_SY_SETTING, IDC_SY_CHECK_APROM, IDC_SY_CHECK_LDROM, IDC_SY_CHECK_CONFIG, IDC_SY_START},
           (state == kStateCheckTarget || connected) && !batch);
  p.Enable({IDC_SY_CHECK_DFLASH}, connected && !batch && m_layout.Find(flows::kRegionDataFlash) != nullptr);
  p.Enable({IDC_SY_CHECK_SPROM}, connected && !batch && m_layout.Find(flows::kRegionSprom) != nullptr);
  p.Enable({IDC_SY_CHECK_BANK1}, false);
  if (state == kStateProgram || state == kStateConnect || state == kStateEraseChip)
    for (int id : kOperationControls) p.controls.emplace_back(id, false);
  uint32_t id = 0;
  m_Holder.GetAdapterIdHeld(&id);
  CString status = RES(IDS_DISCONNECTED);
  if (state == kStateConnected || state == kStateConnect || state == kStateProgram)
    status = CString(ui::SafeFormat(RES(IDS_CHIP_CONNECTED).str(), "Varrow", id));
  else if (state == kStateCheckTarget)
    status = CString(ui::SafeFormat(RES(IDS_VARROW_CONNECTED).str(), "Varrow", id));
  else if (state == kStateEraseChip)
    status = RES(IDS_MSG_ERASE_WHOLE_CHIP);
  p.texts.emplace_back(IDC_STATUS_TEXT, status);
  return p;
}

// ---------------------------------------------------------------- adapter

bool CDialog_Sylvex::OpenAdapter() {
  if (m_ice) return true;
  CICE* raw = NewAdapter(m_uChipSeries).release();
  flows::SessionSettings s;
  s.clockKHz = m_clockKHz;
  s.voltageMv = VoltageMv();
  flows::SessionHooks hooks;
  hooks.claim = [this](CICE& ice, CICEGlobalMutex&) {
    return static_cast<int>(SendProgress(kCodeClaimAdapter, reinterpret_cast<LPARAM>(&ice)));
  };
  // Once per dialog, and never in the middle of a batch.
  if (!m_batch)
    hooks.checkFirmware = [this](CICE& ice) {
      if (!m_bFirmwareChecked) SendProgress(kCodeFirmwareCheck, reinterpret_cast<LPARAM>(&ice));
    };
  Events events(*this, GetState());
  flows::AdapterInfo info;
  const flows::OpenResult r = flows::OpenAdapterSession(
      raw, [this] { return NewAdapter(m_uChipSeries).release(); }, m_Holder, s, hooks, events, &info);
  if (r != flows::OpenResult::Opened) {
    delete raw;
    if (r == flows::OpenResult::Disconnect) ChangeState(kStateNoAdapter, kStateDisconnected);
    return false;
  }
  m_ice.reset(raw);
  Lock();
  m_adapter = info;
  Unlock();
  return true;
}

void CDialog_Sylvex::CloseAdapter() {
  m_algorithms = {};
  flows::CloseAdapterSession(m_ice.get(), m_Holder);
  m_ice.reset();
}

// ---------------------------------------------------------------- states

void CDialog_Sylvex::StateIdle() { WaitWhileCurrent(kStateIdle); }

void CDialog_Sylvex::StateNoAdapter() { WaitForAdapter(-1); }

void CDialog_Sylvex::StateDisconnected() {
  if (!IsState(kStateDisconnected)) return;
  PublishStateUi(kStateDisconnected);
  m_batch = false;
  if (m_ice) flows::ReleaseTarget(*m_ice, m_desc, m_programmed, false);
  m_programmed = false;
  CloseAdapter();
  WaitWhileCurrent(kStateDisconnected);
}

void CDialog_Sylvex::StateReadAdapterData() {
  // The adapter's offline data has a reader of its own; without it the target is
  // checked straight away.
  ChangeState(kStateReadAdapterData, kStateCheckTarget);
}

void CDialog_Sylvex::StateCheckTarget() {
  if (!IsState(kStateCheckTarget)) return;
  PublishStateUi(kStateCheckTarget);
  PollWhileCurrent(kStateCheckTarget, [this] {
    try {
      if (!m_ice || !m_ice->IsOpen()) throw CICEException(RES(IDS_NO_USB_LINK).str(), 1);
      if (flows::ProbeTarget(*m_ice, m_desc, VoltageMv(), m_clockKHz))
        return ChangeState(kStateCheckTarget, kStateConnect);
    } catch (const CICEException&) {
      return ChangeState(kStateCheckTarget, m_batch ? kStateDisconnected : kStateNoAdapter);
    }
    return false;
  });
}

void CDialog_Sylvex::ShowChipTexts() {
  char line[160];
  const ChipFlashInfo& r = m_layout.record;
  std::snprintf(line, sizeof line, "APROM: %uKB, LDROM: %uKB, SPROM: %uB, RAM: %uKB, UID: %08X-%08X-%08X",
                r.aprom.size / 1024, r.ldrom.size / 1024, r.sprom[0].size, r.ramSize / 1024, m_layout.uid[0],
                m_layout.uid[1], m_layout.uid[2]);
  Lock();
  m_partNo = r.partName.empty() ? CString(ui::SafeFormat("%08X", m_layout.productId).c_str()) : CString(r.partName);
  m_chipInfo = line;
  m_strPartInfoTip = line;
  Unlock();
}

void CDialog_Sylvex::StateConnect() {
  if (!IsState(kStateConnect)) return;
  PublishStateUi(kStateConnect);
  PostProgress(kCodeRefreshConfig);
  PostProgress(kCodeReadPercent, 0);
  PostProgress(kCodeOperationStart);
  // A file that does not load ends the dialog through the worker's error frame.
  flows::LoadAlgorithmFiles(*m_ice, m_algorithms, ProgramFile(m_pConfig->TavrelM0_algorithm_rnd),
                            ProgramFile(m_pConfig->TavrelM0_algorithm));
  Events events(*this, kStateConnect);
  flows::ConnectOptions o;
  o.voltageMv = VoltageMv();
  o.batch = m_batch;
  flows::ConnectResult r =
      flows::ConnectTarget(*m_ice, m_desc, m_algorithms, m_layout, m_clockKHz, o, events, nullptr);
  switch (r) {
    case flows::ConnectResult::Connected:
      ShowChipTexts();
      PostProgress(kCodePartInfo);
      PostProgress(kCodeRefreshConfig);
      PostProgress(kCodeRefreshFiles, 0);
      ChangeState(kStateConnect, m_batch && !m_pConfig->axmoor_program_option_offline_mode ? kStateProgram
                                                                                           : kStateConnected);
      break;
    case flows::ConnectResult::Disconnect: ChangeState(kStateConnect, kStateDisconnected); break;
    case flows::ConnectResult::EraseChip: ChangeState(kStateConnect, kStateEraseChip); break;
    case flows::ConnectResult::Reconnect: ChangeState(kStateConnect, kStateNoAdapter); break;
    // The window switches the series; this dialog rests meanwhile.
    case flows::ConnectResult::SwitchSeries: ChangeState(kStateConnect, kStateIdle); break;
    case flows::ConnectResult::Stopped: break;
  }
}

void CDialog_Sylvex::StateConnected() {
  if (!IsState(kStateConnected)) return;
  PublishStateUi(kStateConnected);
  PostProgress(kCodeRefreshConfig);
  PollWhileCurrent(kStateConnected, [this] {
    try {
      if (m_ice && m_ice->IsTargetConnected()) return false;
    } catch (const CICEException&) {
      return false;
    }
    return ChangeState(kStateConnected,
                       m_ice && m_ice->IsOpen() ? kStateCheckTarget : m_batch ? kStateDisconnected : kStateNoAdapter);
  });
}

flows::ProgramPlan CDialog_Sylvex::BuildPlan(std::vector<std::vector<uint8_t>>& copies) {
  flows::ProgramPlan plan;
  plan.erase = m_pConfig->axmoor_program_option_erase;
  plan.program = m_pConfig->axmoor_program_option_write;
  plan.verify = m_pConfig->axmoor_program_option_verify;
  plan.partialErase = m_pConfig->axmoor_program_option_offline_specific_program;
  plan.resetAfter = m_pConfig->axmoor_program_option_reset_after_program;
  copies.resize(kFileCount);
  for (int f = 0; f < kFileCount; ++f) {
    const RegionFile& file = m_files[f];
    if (!file.program) continue;
    const CHexBinFile& image = file.image;
    flows::RegionRequest r;
    r.kind = kRegionFiles[f].kind;
    r.name = kRegionFiles[f].name;
    // The worker programs a copy: the window may reload the file meanwhile.
    const uint32_t n = std::min<uint32_t>(image.m_length, static_cast<uint32_t>(image.m_data.size()));
    copies[f].assign(image.m_data.begin(), image.m_data.begin() + n);
    r.data = copies[f];
    r.hex = image.m_segmentCount > 0;  // HEX files have segments
    r.hexStart = image.m_start;
    r.usePageMap = r.kind == flows::kRegionAprom;
    for (uint32_t i = 0; i < image.m_segmentCount && i < CHexBinFile::kMaxSegments; ++i)
      r.eraseRanges.emplace_back(image.m_segmentStart[i], image.m_segmentStart[i] + image.m_segmentLength[i]);
    plan.regions.push_back(std::move(r));
  }
  if (m_programConfig) plan.config = m_layout.config;
  return plan;
}

void CDialog_Sylvex::StateProgram() {
  if (!IsState(kStateProgram)) {
    PostProgress(m_batch ? kCodeResetView : kCodeOperationEnd);
    PostProgress(kCodeOperationDone);
    return;
  }
  PublishStateUi(kStateProgram);
  PostProgress(kCodeRefreshConfig);
  PostProgress(kCodeOperationStart);
  Events events(*this, kStateProgram);
  std::vector<std::vector<uint8_t>> copies;
  Lock();
  flows::ProgramPlan plan = BuildPlan(copies);
  Unlock();
  try {
    if (!m_ice) throw CICEException(RES(IDS_USB_DISCONNECTED).str(), 1);
    flows::ProgramOutcome out = flows::ProgramChip(*m_ice, m_desc, m_algorithms, m_layout, plan, events);
    m_programmed = out.chipReset;
    PostProgress(kCodePartInfo);
    PostProgress(kCodeRefreshConfig);
    PostProgress(kCodeRefreshFiles, 0);
    if (out.completed && ChangeState(kStateProgram, kStateConnected) && !m_batch) {
      WorkerMessageBox(RES(IDS_PROGRAM_FLASH_OK), MB_OK);
      // A chip left locked cannot stay connected.
      const auto& c = plan.config ? *plan.config : m_layout.config;
      if (const flows::SylvexSeriesRow* row = flows::FindSylvexSeries(static_cast<int>(m_uChipSeries))) {
        const bool locked =
            (c[0] & row->lockMask) != row->lockMask || (row->lockByConfig2 && (c[2] & 0x5Au) != 0x5Au);
        if (locked) ChangeState(kStateConnected, kStateDisconnected);
      }
    }
  } catch (const CICEException& e) {
    if (IsState(kStateProgram)) {
      m_batch = false;
      WorkerMessageBox(CString(e.GetText()), MB_ICONERROR);
      ChangeState(kStateProgram, kStateNoAdapter);
    }
  }
  PostProgress(m_batch ? kCodeResetView : kCodeOperationEnd);
  PostProgress(kCodeOperationDone);
}

void CDialog_Sylvex::StateWriteConfig() {
  // The program operation erases the chip in line; a state of its own only
  // erases and reconnects.
  if (!IsState(kStateWriteConfig)) return;
  PostProgress(kCodeOperationStart);
  try {
    if (!m_ice) throw CICEException(RES(IDS_USB_DISCONNECTED).str(), 1);
    const flows::ResetRequest& r = m_desc.algorithmReset;
    m_ice->MCU_RESET(r.method, r.type, r.value, r.extra);
    PostProgress(kCodeWriteConfigPercent, 30);
    m_ice->Erase_FlashChip(0, nullptr, 0);
    PostProgress(kCodeWriteConfigPercent, 100);
    ChangeState(kStateWriteConfig, kStateConnect);
  } catch (const CICEException& e) {
    WorkerMessageBox(CString(e.GetText()), MB_ICONERROR);
    ChangeState(kStateWriteConfig, kStateNoAdapter);
  }
  PostProgress(kCodeOperationEnd);
}

void CDialog_Sylvex::StateEraseChip() {
  if (!IsState(kStateEraseChip)) return;
  PublishStateUi(kStateEraseChip);
  Events events(*this, kStateEraseChip);
  try {
    if (!m_ice) throw CICEException(RES(IDS_USB_DISCONNECTED).str(), 1);
    if (!m_batch) WorkerMessageBox(RES(IDS_FORCE_ERASE_WARNING), MB_ICONWARNING);
    if (!IsState(kStateEraseChip)) return;
    flows::EraseResult r = flows::EraseLockedChip(*m_ice, m_desc, VoltageMv(), m_clockKHz, &m_algorithms,
                                                  m_layout.ramSize, events);
    if (r == flows::EraseResult::Erased) {
      PostProgress(kCodeRefreshConfig);
      if (!m_batch) WorkerMessageBox(RES(IDS_MSG_ERASECHIP_SENT), MB_ICONINFORMATION);
      ChangeState(kStateEraseChip, kStateConnect);
    }
  } catch (const CICEException& e) {
    WorkerMessageBox(CString(e.GetText()), MB_ICONERROR);
    ChangeState(kStateEraseChip, kStateNoAdapter);
  }
}

void CDialog_Sylvex::StateCreateOffline() {
  if (!IsState(kStateCreateOffline)) return;
  WorkerMessageBox(CString("Offline images are not available in this version."), MB_ICONINFORMATION);
  ChangeState(kStateCreateOffline, kStateConnected);
}

}  // namespace quillon::families
