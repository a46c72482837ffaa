#include "dialogs/families/drazmir/dialog_drazmir.hpp"

#include <algorithm>
#include <cstdio>

#include "catalogue/part_names.hpp"
#include "catalogue/decoders.hpp"
#include "common/hex_text.hpp"
#include "dialogs/settings/security/classic_containers.hpp"
#include "flows/families/drazmir_offline.hpp"
#include "flows/flow_texts.hpp"
#include "platform/text/string_ids.hpp"

namespace quillon::families {
namespace {

// The rows in the window's order: LDROM, then APROM.
constexpr RegionControls kDrazmirControls[] = {
    {flows::kRegionLdrom, IDC_DZ_LDROM_FILE, IDC_DZ_LDROM_PATH, IDC_DZ_LDROM_SIZE, IDC_DZ_CHECK_LDROM},
    {flows::kRegionAprom, IDC_DZ_APROM_FILE, IDC_DZ_APROM_PATH, IDC_DZ_APROM_SIZE, IDC_DZ_CHECK_APROM},
};

constexpr int kNameLabels[] = {IDC_DZ_NAME_LDROM, IDC_DZ_NAME_APROM};

}  // namespace

BEGIN_MESSAGE_MAP(CDialog_Drazmir, CFlowFamilyDialog)
ON_BN_CLICKED(IDC_CONNECT, &CDialog_Drazmir::OnConnect)
ON_BN_CLICKED(IDC_FAMILY_START, &CDialog_Drazmir::OnStart)
ON_BN_CLICKED(IDC_DZ_LDROM_FILE, &CDialog_Drazmir::OnLdrom)
ON_BN_CLICKED(IDC_DZ_APROM_FILE, &CDialog_Drazmir::OnAprom)
ON_BN_CLICKED(IDC_FAMILY_SETTING, &CDialog_Drazmir::OnSetting)
ON_STN_CLICKED(IDC_FAMILY_OPTIONS, &CDialog_Drazmir::OnOptions)
ON_EN_KILLFOCUS(IDC_DZ_APROM_OFFSET, &CDialog_Drazmir::OnOffsetDone)
END_MESSAGE_MAP()

CDialog_Drazmir::CDialog_Drazmir(CAppConfig_All* settings, std::string* projectPath, uint32_t seriesId,
                                 uint32_t displaySeriesId, CWnd* parent)
    : CFlowFamilyDialog(settings, projectPath, seriesId, displaySeriesId, kDrazmirTemplate,
                        flows::FamilyOfDialog("CDialog_Drazmir"), kDrazmirControls, parent) {
  m_historyKey = &CAppConfig_All::drazmir_config_history;
  m_historyCompared = flows::kDrazmirHistoryCompared;
  if (seriesId == flows::kSeriesXantrel)
    m_defaultPart = {flows::kXantrelDefaultPartCode, flows::kXantrelDefaultProductId};
  else
    m_defaultPart = {flows::kDrazmirDefaultPartCode, flows::kDrazmirDefaultProductId};
  StartWorkerThread();
}

CDialog_Drazmir::~CDialog_Drazmir() { StopWorkerThread(); }

void CDialog_Drazmir::DoDataExchange(CDataExchange* dx) {
  CFlowFamilyDialog::DoDataExchange(dx);
  for (size_t i = 0; i < std::size(kNameLabels); ++i)
    if (GetDlgItem(kNameLabels[i])) DDX_Control(dx, kNameLabels[i], m_linkNames[i]);
  DDX_Control(dx, IDC_FAMILY_OPTIONS, m_linkOptions);
}

BOOL CDialog_Drazmir::OnInitDialog() {
  CDialogMain::OnInitDialog();
  StyleFileLinks(m_linkNames, m_linkOptions);
  InitFamilyWindow();
  InitConfigTexts({0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu});
  FillConfigHistory();
  SetDlgItemText(IDC_DZ_APROM_OFFSET, "0");
  // "Disconnected" reads red until a chip answers.
  if (CWnd* status = GetDlgItem(IDC_STATUS_TEXT)) status->SetTextColour(RGB(255, 0, 0));
  FinishInitLayout();
  return TRUE;
}

std::string CDialog_Drazmir::OffsetText(const std::string& typed) const {
  // Before a part is known its APROM size is 0, and so is any offset.
  const flows::RegionLayout* aprom = m_layout.Find(flows::kRegionAprom);
  return flows::RegionOffsetText(typed, aprom ? aprom->size : 0, flows::kDrazmirApromOffset);
}

void CDialog_Drazmir::OnOffsetDone() {
  CString text;
  GetDlgItemText(IDC_DZ_APROM_OFFSET, text);
  Lock();
  const std::string shown = OffsetText(text.str());
  Unlock();
  if (shown != text.str()) SetDlgItemText(IDC_DZ_APROM_OFFSET, shown.c_str());
}

int DrazmirSettingVariant(uint32_t deviceId) {
  switch (deviceId & 0xFF00u) {
    case 0x5B00u:
    case 0x6400u:
    case 0x6500u:
      return 1;
    case 0x5D00u:
      return 2;
    default:
      return 0;
  }
}

void CDialog_Drazmir::OnSetting() {
  Lock();
  const uint32_t deviceId = m_layout.productId != 0 ? m_layout.partCode : 0;
  Unlock();
  if (deviceId != 0) return OnChipSettings(DrazmirSettingVariant(deviceId));
  m_partGroupPopup.Show(this);
}

void CDialog_Drazmir::OnChipSettings(int variant, UINT command) {
  CAppConfig_All& c = *m_pConfig;
  Lock();
  m_settingVariant = variant;
  ChipFlashInfo record{};
  const bool decoded = m_layout.productId != 0 && DecodeChipInfo_Pravex(m_layout.productId, m_layout.partCode,
                                                                        0xFFFFFFFFu, 0xFFFFFFFFu, &record) != nullptr;
  const unsigned flashSize = decoded ? record.flashSize : 0x30000u;
  const bool identified = m_layout.productId != 0;
  Unlock();
  settings::CDialogChipSetting_Drazmir dlg(variant, flashSize, 212, this);
  Lock();
  if (decoded && m_configSource == kConfigFromChip) {
    // The on-board words chosen: the execute-only region as the chip has it,
    // its registers' base and page count also while it is not active.
    const bool active = !m_layout.xom.empty();
    const std::array<uint32_t, 4>& registers = m_layout.xomInfo;
    dlg.m_bXomEnable = active || registers[2] != 0;
    dlg.m_bXomDebug = false;
    dlg.m_uXomStart = active ? m_layout.xom.front().base : registers[0];
    dlg.m_uXomCount = active ? m_layout.xom.front().length / flows::kDrazmirPage : registers[1];
  } else {
    const uint32_t flag = c.drazmir_xom_write_flag, setting = c.drazmir_xom_setting0;
    dlg.m_bXomEnable = flag != 0;
    dlg.m_bXomDebug = flag > 15;
    dlg.m_uXomStart = flag != 0 ? setting >> 9 : 0xFFFFFFFFu;
    dlg.m_uXomCount = setting & 0x1FFu;
  }
  const std::array<uint32_t, 4> words = ConfigTextWords();
  dlg.m_uConfig[0] = words[0];
  dlg.m_uConfig[1] = words[1];
  Unlock();
  if (dlg.DoModal() != IDOK) return;
  if (!identified && command) m_partGroupPopup.Confirmed(command);
  TakeConfigWords({dlg.m_uConfig[0], dlg.m_uConfig[1], 0xFFFFFFFFu, 0xFFFFFFFFu});
  Lock();
  c.drazmir_xom_write_flag = (dlg.m_bXomDebug ? 16u : 0u) + (dlg.m_bXomEnable ? 1u : 0u);
  c.drazmir_xom_setting0 = c.drazmir_xom_write_flag != 0 ? dlg.m_uXomStart * 512u + dlg.m_uXomCount : 0u;
  Unlock();
}

void CDialog_Drazmir::ReadWindowValues() {
  CString typed;
  GetDlgItemText(IDC_DZ_APROM_OFFSET, typed);
  m_apromOffset = static_cast<uint32_t>(std::stoul(OffsetText(typed.str()), nullptr, 16));
}

void CDialog_Drazmir::FillJob(flows::FamilyJob& job) const {
  job.offsets[flows::kRegionAprom] = m_apromOffset;
  job.batch = m_batch;
  // The chip settings carry the execute-only area: its record follows the CONFIG words.
  if (job.config)
    if (auto record = flows::DrazmirXomRecordWrite(m_pConfig->drazmir_xom_write_flag, m_pConfig->drazmir_xom_setting0))
      job.areas.push_back(std::move(*record));
}

std::array<uint32_t, 4> CDialog_Drazmir::ConfigToProgram() const {
  if (!m_programConfig) return m_layout.config;
  std::array<uint32_t, 4> words = ConfigTextWords();
  words[2] = words[3] = 0xFFFFFFFFu;
  return words;
}

std::string CDialog_Drazmir::StartConfigWarning(bool program) const {
  if (!program) return {};
  return SecurityLockWarning(ConfigToProgram());
}

void CDialog_Drazmir::FillOfflineJob(flows::FamilyJob& job) const {
  job.offline.family = flows::DrazmirOfflineChoice{m_settingVariant};
}

UiProfile CDialog_Drazmir::UiForState(StateId state) {
  UiProfile p = CFlowFamilyDialog::UiForState(state);
  const bool ready = state == kStateConnected || state == kStateCheckTarget;
  p.Enable({IDC_DZ_APROM_OFFSET}, ready && !(m_pConfig->*m_keys.offlineMode));
  return p;
}

}  // namespace quillon::families
