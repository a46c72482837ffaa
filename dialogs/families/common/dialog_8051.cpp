#include "dialogs/families/common/dialog_8051.hpp"

#include <algorithm>
#include <limits>
#include <stdexcept>
#include <utility>

#include "common/hex_text.hpp"
#include "dialogs/families/common/tabbed_options.hpp"
#include "dialogs/settings/config_windows.hpp"
#include "dialogs/settings/options/option_pages.hpp"
#include "flows/operation_start.hpp"

namespace quillon::families {

CDialog8051::CDialog8051(CAppConfig_All* settings, std::string* projectPath, uint32_t seriesId,
                         uint32_t displaySeriesId, UINT templateId, const flows::FamilyRecord& family,
                         std::span<const RegionControls> rows, Controls controls, CWnd* parent)
    : CFlowFamilyDialog(settings, projectPath, seriesId, displaySeriesId, templateId, family, rows, parent),
      m_controls(std::move(controls)) {
  // The history keeps every row chosen (a row chosen again only moves to the front).
  m_historyKey = &CAppConfig_All::Pyzrel_config_history;
  m_historyRows = std::numeric_limits<size_t>::max();
}

void CDialog8051::DoDataExchange(CDataExchange* dx) {
  CFlowFamilyDialog::DoDataExchange(dx);
  for (size_t i = 0; i < 3; ++i) DDX_Control(dx, m_controls.names[i], m_linkNames[i]);
  DDX_Control(dx, IDC_FAMILY_OPTIONS, m_linkOptions);
}

BOOL CDialog8051::OnInitDialog() {
  CDialogMain::OnInitDialog();
  StyleFileLinks(m_linkNames, m_linkOptions);
  InitFamilyWindow();
  InitConfigTexts({0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu});
  FillConfigHistory();
  InitOwnValues();
  ShowOffset();
  if (CWnd* status = GetDlgItem(IDC_STATUS_TEXT)) status->SetTextColour(RGB(255, 0, 0));
  InitOwnWindow();
  FinishInitLayout();
  return TRUE;
}

uint32_t CDialog8051::ShownPartId() {
  Lock();
  const uint32_t id = ShownLayout().partCode;
  Unlock();
  return id;
}

uint32_t CDialog8051::ParseTypedHex(const CString& typed) {
  return static_cast<uint32_t>(std::min<uint64_t>(HexPrefixValue(typed.str().substr(0, 24)), 0xFFFFFFFFu));
}

void CDialog8051::OnRefreshConfig() {
  CFlowFamilyDialog::OnRefreshConfig();
  ShowOffset();
}

void CDialog8051::OnResetView() {
  SetDlgItemText(IDC_STATUS_TEXT, LoadResString(IDS_BATCHPROGRAM_STATUS, "IDS_BATCHPROGRAM_STATUS").c_str());
}

void CDialog8051::ShapeStartSelection(flows::StartSelection& selection) {
  selection.offlineWarning = LoadResString(IDS_OFFLINEMODE_WARNING_XEZVOL, "IDS_OFFLINEMODE_WARNING_XEZVOL").str();
}

void CDialog8051::FillJob(flows::FamilyJob& job) const {
  job.offsets[flows::kRegionAprom] = SoundOffset();
  job.batch = m_batch;
}

UiProfile CDialog8051::UiForState(StateId state) {
  UiProfile p = CFlowFamilyDialog::UiForState(state);
  const bool ready = (state == kStateConnected || state == kStateCheckTarget) && !m_batch;
  for (int id : m_controls.readyEdits) p.Enable({id}, ready);
  return p;
}

void CDialog8051::OnSetting() {
  Lock();
  const bool chip = m_layout.partCode != 0;
  const flows::ChipLayout part = ShownLayout();
  Unlock();
  if (!chip && m_partGroupPopup.HasPopup()) return m_partGroupPopup.Show(this);
  if (RunConfigDialog(part)) CheckOffset();
}

void CDialog8051::OnPartGroup(UINT command, const PartGroup& group) {
  flows::ChipLayout part;
  if (!m_desc.partLayout || !m_desc.partLayout(group.productId, group.partCode, CheckPid(), part)) return;
  if (!RunConfigDialog(part)) return;
  m_partGroupPopup.Confirmed(command);
  if (SwitchPart(group, PartSource::Chosen)) ShowSwitchedPart(PartSource::Chosen);
  CheckOffset();
}

void CDialog8051::CheckOffset() {
  // New CONFIG bytes may carve the APROM shorter than the offset kept: the
  // settings keep the offset the next Start and image take, not a stale one.
  // Those bytes count only while the Config box is ticked now; the box may
  // have been clicked since the last Start or load.
  Lock();
  ReadConfigBox();
  m_pConfig->Xezvol_aprom_offset = SoundOffset();
  ClampOwnValues();
  Unlock();
  ShowOffset();
}

std::optional<std::vector<uint32_t>> CDialog8051::RunConfigBytes(std::string_view name,
                                                                 const settings::ConfigDialogArgs& args,
                                                                 const std::array<uint32_t, 4>& words, size_t slots,
                                                                 size_t bytes) {
  std::unique_ptr<CConfigFrame> dlg;
  try {
    dlg = settings::MakeConfigWindow(name, args, this);
  } catch (const std::invalid_argument&) {
    OnNotAvailable();
    return std::nullopt;
  }
  dlg->m_uConfig.assign(slots, 0xFFu);
  for (size_t i = 0; i < bytes; ++i) dlg->m_uConfig[i] = (words[i / 4] >> (8 * (i % 4))) & 0xFFu;
  if (dlg->DoModal() != IDOK || dlg->m_uConfig.size() < bytes) return std::nullopt;
  return std::vector<uint32_t>(dlg->m_uConfig.begin(), dlg->m_uConfig.end());
}

void CDialog8051::FillPage(const settings::ProgramOptions& o, settings::PageOptions& p, bool crcVerify) const {
  p.erase = o.erase;
  p.eraseWholeChip = !o.partialErase;
  p.program = o.program;
  p.verify = o.verify;
  p.crcVerify = crcVerify && o.checksumVerify;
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
  p.supplyPower = m_pConfig->Pyzrel_suppy_power;
}

void CDialog8051::TakePage(const settings::PageOptions& b, settings::ProgramOptions& o, bool crcVerify) {
  o.erase = b.erase;
  o.partialErase = !b.eraseWholeChip;
  o.program = b.program;
  o.verify = b.verify;
  o.checksumVerify = crcVerify && b.crcVerify;
  o.writeSerialNumber = b.writeSerialNumber;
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
}

}  // namespace quillon::families
