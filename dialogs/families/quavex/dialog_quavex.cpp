#include "dialogs/families/quavex/dialog_quavex.hpp"

#include <algorithm>
#include <stdexcept>

#include "common/hex_text.hpp"
#include "dialogs/settings/config_windows.hpp"
#include "dialogs/settings/options/dialog_option_tabs.hpp"
#include "flows/families/xezvol.hpp"
#include "flows/families/registry.hpp"
#include "platform/text/safe_format.hpp"

namespace quillon::families {
namespace {

// The rows in the record's order.
constexpr RegionControls kQuavexControls[] = {
    {flows::kRegionAprom, IDC_QV_APROM_FILE, IDC_QV_APROM_PATH, IDC_QV_APROM_SIZE, IDC_QV_CHECK_APROM},
    {flows::kRegionDataFlash, IDC_QV_DATA_FILE, IDC_QV_DATA_PATH, IDC_QV_DATA_SIZE, IDC_QV_CHECK_DATA},
    {flows::kRegionLdrom, IDC_QV_LDROM_FILE, IDC_QV_LDROM_PATH, IDC_QV_LDROM_SIZE, IDC_QV_CHECK_LDROM},
};

uint32_t QvParseHex(const std::string& text) {
  return static_cast<uint32_t>(std::min<uint64_t>(HexPrefixValue(text), 0xFFFFFFFFu));
}

uint32_t ApromSizeOf(const flows::ChipLayout& part) {
  const flows::RegionLayout* aprom = part.Find(flows::kRegionAprom);
  return aprom ? aprom->size : 0;
}

}  // namespace

BEGIN_MESSAGE_MAP(CDialog_Quavex, CFlowFamilyDialog)
ON_BN_CLICKED(IDC_CONNECT, &CDialog_Quavex::OnConnect)
ON_BN_CLICKED(IDC_FAMILY_START, &CDialog_Quavex::OnStart)
ON_BN_CLICKED(IDC_QV_APROM_FILE, &CDialog_Quavex::OnAprom)
ON_BN_CLICKED(IDC_QV_DATA_FILE, &CDialog_Quavex::OnData)
ON_BN_CLICKED(IDC_QV_LDROM_FILE, &CDialog_Quavex::OnLdrom)
ON_BN_CLICKED(IDC_FAMILY_SETTING, &CDialog_Quavex::OnSetting)
ON_STN_CLICKED(IDC_FAMILY_OPTIONS, &CDialog_Quavex::OnOptions)
ON_EN_KILLFOCUS(IDC_QV_APROM_OFFSET, &CDialog_Quavex::OnApromOffsetDone)
END_MESSAGE_MAP()

CDialog_Quavex::CDialog_Quavex(CAppConfig_All* settings, std::string* projectPath, uint32_t seriesId,
                               uint32_t displaySeriesId, CWnd* parent)
    : CFlowFamilyDialog(settings, projectPath, seriesId, displaySeriesId, kQuavexTemplate,
                        flows::FamilyOfDialog("CDialog_Quavex"), kQuavexControls, parent) {
  // The history keeps ten rows: a list without end would grow with every choice.
  m_historyKey = &CAppConfig_All::Pyzrel_config_history;
  m_defaultPart = PartGroup{flows::kQuavexDefaultPart};
  StartWorkerThread();
}

CDialog_Quavex::~CDialog_Quavex() { StopWorkerThread(); }

void CDialog_Quavex::DoDataExchange(CDataExchange* dx) {
  CFlowFamilyDialog::DoDataExchange(dx);
  DDX_Control(dx, IDC_QV_NAME_APROM, m_linkNames[0]);
  DDX_Control(dx, IDC_QV_NAME_DATA, m_linkNames[1]);
  DDX_Control(dx, IDC_QV_NAME_LDROM, m_linkNames[2]);
  DDX_Control(dx, IDC_FAMILY_OPTIONS, m_linkOptions);
}

BOOL CDialog_Quavex::OnInitDialog() {
  CDialogMain::OnInitDialog();
  StyleFileLinks(m_linkNames, m_linkOptions);
  InitFamilyWindow();
  InitConfigTexts({0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu});
  FillConfigHistory();
  ShowOffset();
  if (CWnd* status = GetDlgItem(IDC_STATUS_TEXT)) status->SetTextColour(RGB(255, 0, 0));
  FinishInitLayout();
  return TRUE;
}

uint32_t CDialog_Quavex::ShownPartId() {
  Lock();
  const uint32_t id = ShownLayout().partCode;
  Unlock();
  return id;
}

uint32_t CDialog_Quavex::SoundOffset() const {
  return flows::QuavexApromOffset(m_pConfig->Xezvol_aprom_offset, ApromSizeOf(ShownLayout()));
}

void CDialog_Quavex::ShowOffset() {
  Lock();
  const uint32_t offset = SoundOffset();
  Unlock();
  SetDlgItemText(IDC_QV_APROM_OFFSET, text::SafeFormat("%X", offset).c_str());
}

void CDialog_Quavex::OnApromOffsetDone() {
  CString typed;
  GetDlgItemText(IDC_QV_APROM_OFFSET, typed);
  Lock();
  m_pConfig->Xezvol_aprom_offset =
      flows::QuavexApromOffset(QvParseHex(typed.str().substr(0, 24)), ApromSizeOf(ShownLayout()));
  Unlock();
  SaveSettingsFile();
  ShowOffset();
}

void CDialog_Quavex::ReadWindowValues() {
  CString typed;
  GetDlgItemText(IDC_QV_APROM_OFFSET, typed);
  m_pConfig->Xezvol_aprom_offset =
      flows::QuavexApromOffset(QvParseHex(typed.str().substr(0, 24)), ApromSizeOf(ShownLayout()));
}

void CDialog_Quavex::OnRefreshConfig() {
  CFlowFamilyDialog::OnRefreshConfig();
  ShowOffset();
}

std::string CDialog_Quavex::ChipInfoText(bool withIds) const {
  return flows::FormatChipInfoText8051(m_layout.record, m_layout.uid, m_layout.ucid, withIds);
}

std::array<uint32_t, 4> CDialog_Quavex::ConfigToProgram() const {
  // CONFIG0-3; the bits no option of the part uses are written as 1.
  return {ConfigTextWords()[0] | ShownLayout().record.configFixedMask, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu};
}

void CDialog_Quavex::FillJob(flows::FamilyJob& job) const {
  job.offsets[flows::kRegionAprom] = SoundOffset();
  job.batch = m_batch;
}

UiProfile CDialog_Quavex::UiForState(StateId state) {
  UiProfile p = CFlowFamilyDialog::UiForState(state);
  const bool ready = (state == kStateConnected || state == kStateCheckTarget) && !m_batch;
  p.Enable({IDC_QV_APROM_OFFSET}, ready);
  return p;
}

void CDialog_Quavex::OnSetting() {
  Lock();
  const bool chip = m_layout.partCode != 0;
  const flows::ChipLayout part = ShownLayout();
  Unlock();
  // Without a chip the popup chooses the part.
  if (!chip && m_partGroupPopup.HasPopup()) return m_partGroupPopup.Show(this);
  RunConfigDialog(part);
}

void CDialog_Quavex::OnPartGroup(UINT command, const PartGroup& group) {
  flows::ChipLayout part;
  if (!m_desc.partLayout || !m_desc.partLayout(group.productId, group.partCode, CheckPid(), part)) return;
  if (!RunConfigDialog(part)) return;
  m_partGroupPopup.Confirmed(command);
  if (SwitchPart(group, PartSource::Chosen)) ShowSwitchedPart(PartSource::Chosen);
  ShowOffset();
}

bool CDialog_Quavex::RunConfigDialog(const flows::ChipLayout& part) {
  Lock();
  const uint32_t shown = ConfigTextWords()[0];
  Unlock();
  const uint32_t word = shown | part.record.configFixedMask;
  settings::ConfigDialogArgs args;
  args.flashSize = part.record.flashSize;
  // Parts with a fixed data flash (flags bits 0-1) show it as it is.
  args.indicator = static_cast<int>(part.record.flags8051 & 3u);
  std::unique_ptr<CConfigFrame> dlg;
  try {
    dlg = settings::MakeConfigWindow("Quavex", args, this);
  } catch (const std::invalid_argument&) {
    OnNotAvailable();
    return false;
  }
  dlg->m_uConfig.assign(4, 0xFFu);
  for (size_t i = 0; i < 4; ++i) dlg->m_uConfig[i] = (word >> (8 * i)) & 0xFFu;
  if (dlg->DoModal() != IDOK || dlg->m_uConfig.size() < 4) return false;
  uint32_t low = 0;
  for (size_t i = 0; i < 4; ++i) low |= (dlg->m_uConfig[i] & 0xFFu) << (8 * i);
  TakeConfigWords({low, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu});
  return true;
}

bool CDialog_Quavex::RunOptionDialog(settings::ProgramOptions& o, const settings::ProgramOptionContext& context) {
  CAppConfig_All& c = *m_pConfig;
  Lock();
  const flows::ChipLayout part = ShownLayout();
  Unlock();
  // The options page alone: these parts have no CRC-8 check and no unique id.
  CDialogProgramOptionTab_Xezvol dlg(context.firmwareVersion, context.adapterVoltageMask,
                                     (part.record.flags8051 >> 8) & 0xFu, 0x4000, 0u, this);
  settings::TabbedOptions& r = dlg.Record();
  r.pageMask = 1;
  settings::PageOptions& p = r.options;
  p.erase = o.erase;
  p.eraseWholeChip = !o.partialErase;
  p.program = o.program;
  p.verify = o.verify;
  p.crcVerify = false;
  p.writeSerialNumber = o.writeSerialNumber;
  p.resetAfterProgramming = o.resetAfterProgramming;
  p.serialNumberStart = o.serialNumberStart;
  p.serialNumberAddress = o.serialNumberAddress;
  p.offlineMode = o.offlineMode;
  p.useOfflinePassword = o.useOfflinePassword;
  p.offlinePassword = o.offlinePassword;
  p.limitOfflineCount = o.limitOfflineCount;
  p.maxOfflineCount = o.maxOfflineCount;
  p.autoProgramming = o.autoProgramming;
  p.targetVoltage = o.targetVoltage;
  p.supplyPower = c.Pyzrel_suppy_power;
  if (dlg.DoModal() != IDOK) return false;
  const settings::PageOptions& b = dlg.Record().options;
  o.erase = b.erase;
  o.partialErase = !b.eraseWholeChip;
  o.program = b.program;
  o.verify = b.verify;
  o.checksumVerify = false;
  o.writeSerialNumber = b.writeSerialNumber;
  // The adapter's offline run always lets the chip go after programming.
  o.resetAfterProgramming = true;
  o.serialNumberStart = b.serialNumberStart;
  o.serialNumberAddress = b.serialNumberAddress;
  o.offlineMode = b.offlineMode;
  o.useOfflinePassword = b.useOfflinePassword;
  o.offlinePassword = b.offlinePassword;
  o.limitOfflineCount = b.limitOfflineCount;
  o.maxOfflineCount = b.maxOfflineCount;
  o.autoProgramming = b.autoProgramming;
  o.targetVoltage = b.targetVoltage;
  Lock();
  c.Pyzrel_suppy_power = b.supplyPower;
  c.Xezvol_program_option_crc8_verify = false;
  Unlock();
  return true;
}

}  // namespace quillon::families
