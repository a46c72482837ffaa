#include "dialogs/families/zelvix/dialog_zelvix.hpp"

#include <algorithm>

#include "catalogue/chip_texts.hpp"
#include "dialogs/families/config_history.hpp"
#include "flows/dpm_session.hpp"
#include "flows/families/registry.hpp"
#include "flows/families/tz_m33_start.hpp"
#include "flows/families/zelvix_offline.hpp"
#include "platform/ui/res_strings.hpp"

namespace quillon::families {
namespace {

// The two banks of each side share the side's row of controls.
const RegionControls kRegionControls[kZxFileCount] = {
    {flows::kRegionAprom, IDC_ZX_APROM_FILE, IDC_ZX_APROM_PATH, IDC_ZX_APROM_SIZE, IDC_ZX_CHECK_APROM},
    {flows::kRegionAprom1, IDC_ZX_APROM_FILE, IDC_ZX_APROM_PATH, IDC_ZX_APROM_SIZE, IDC_ZX_CHECK_APROM1},
    {flows::kRegionApromNs, IDC_ZX_APROMNS_FILE, IDC_ZX_APROMNS_PATH, IDC_ZX_APROMNS_SIZE, IDC_ZX_CHECK_APROMNS},
    {flows::kRegionApromNs1, IDC_ZX_APROMNS_FILE, IDC_ZX_APROMNS_PATH, IDC_ZX_APROMNS_SIZE, IDC_ZX_CHECK_APROMNS1},
    {flows::kRegionLdrom, IDC_ZX_LDROM_FILE, IDC_ZX_LDROM_PATH, IDC_ZX_LDROM_SIZE, IDC_ZX_CHECK_LDROM},
    {flows::kRegionDataFlash, IDC_ZX_DATA_FILE, IDC_ZX_DATA_PATH, IDC_ZX_DATA_SIZE, IDC_ZX_CHECK_DATA},
};

}  // namespace

BEGIN_MESSAGE_MAP(CDialog_Zelvix, CFlowFamilyDialog)
ON_BN_CLICKED(IDC_CONNECT, &CDialog_Zelvix::OnConnect)
ON_BN_CLICKED(IDC_FAMILY_START, &CDialog_Zelvix::OnStart)
ON_BN_CLICKED(IDC_ZX_APROM_FILE, &CDialog_Zelvix::OnAprom)
ON_BN_CLICKED(IDC_ZX_APROMNS_FILE, &CDialog_Zelvix::OnApromNs)
ON_BN_CLICKED(IDC_ZX_LDROM_FILE, &CDialog_Zelvix::OnLdrom)
ON_BN_CLICKED(IDC_ZX_DATA_FILE, &CDialog_Zelvix::OnDataFlash)
ON_BN_CLICKED(IDC_ZX_APROM_BANK0, &CDialog_Zelvix::OnBank)
ON_BN_CLICKED(IDC_ZX_APROM_BANK1, &CDialog_Zelvix::OnBank)
ON_BN_CLICKED(IDC_ZX_APROMNS_BANK0, &CDialog_Zelvix::OnBank)
ON_BN_CLICKED(IDC_ZX_APROMNS_BANK1, &CDialog_Zelvix::OnBank)
ON_STN_CLICKED(IDC_FAMILY_OPTIONS, &CDialog_Zelvix::OnOptions)
ON_MESSAGE(WM_MENUSELECT, &CDialog_Zelvix::OnMenuSelect)
ON_MESSAGE(WM_EXITMENULOOP, &CDialog_Zelvix::OnExitMenuLoop)
END_MESSAGE_MAP()

CDialog_Zelvix::CDialog_Zelvix(CAppConfig_All* settings, std::string* projectPath, uint32_t seriesId,
                               uint32_t displaySeriesId, CWnd* parent)
    : CFlowFamilyDialog(settings, projectPath, seriesId, displaySeriesId, kZelvixTemplate,
                        flows::FamilyOfDialog("CDialog_Zelvix"), kRegionControls, parent) {
  const flows::YoxmerDefaultPart part = flows::ZelvixDefaultPart();
  m_defaultPart = PartGroup{part.partCode, part.productId};
  m_historyKey = &CAppConfig_All::TavrelM55_config_history;
  m_historyRows = 2;
  m_historyTrim = HistoryTrim::OldestOnce;
  StartWorkerThread();
}

CDialog_Zelvix::~CDialog_Zelvix() { StopWorkerThread(); }

BOOL CDialog_Zelvix::OnInitDialog() {
  CDialogMain::OnInitDialog();
  InitFamilyWindow();
  ConfigSet erased;
  erased.fill(0xFFFFFFFFu);
  InitConfigTextSet(erased);
  FillConfigHistory();
  ShowBanks();
  SetStatusColour(RGB(255, 0, 0));
  m_menuTip.Create(this);
  m_menuTip.Activate(TRUE);
  FinishInitLayout();
  return TRUE;
}

LRESULT CDialog_Zelvix::OnMenuSelect(WPARAM item, LPARAM menu) {
  const UINT id = LOWORD(item), flags = HIWORD(item);
  // Only the usable command has the tip; a closing menu takes it away.
  if ((flags == 0xFFFF && menu == 0) || id != ID_OPERATION_ERASE_CHIP ||
      (flags & (MF_GRAYED | MF_DISABLED | MF_POPUP | MF_SEPARATOR))) {
    m_menuTip.HideTip();
    return 0;
  }
  POINT at{};
  ::GetCursorPos(&at);
  const CString text =
      ui::FormatRes(IDS_HELP_ERASE_ALL, "IDS_HELP_ERASE_ALL", Resource(IDS_DATA_FLASH, "IDS_DATA_FLASH").str().c_str());
  m_menuTip.ShowTipAt(CPoint(at.x + 15, at.y + 45), text.c_str());
  return 0;
}

LRESULT CDialog_Zelvix::OnExitMenuLoop(WPARAM, LPARAM) {
  m_menuTip.HideTip();
  return 0;
}

ConfigBoxLayout CDialog_Zelvix::ConfigLayout() const { return {kElevenWordLines}; }

CFlowFamilyDialog::ConfigSet CDialog_Zelvix::ChipConfigSet() const {
  ConfigSet words;
  words.fill(0xFFFFFFFFu);
  std::copy_n(m_layout.configArea.begin(), std::min(m_layout.configArea.size(), words.size()), words.begin());
  return words;
}

std::vector<uint32_t> CDialog_Zelvix::ConfigTailToProgram() const {
  const ConfigSet shown = ConfigTextSet();
  return std::vector<uint32_t>(shown.begin() + 4, shown.begin() + ConfigWordsShown());
}

void CDialog_Zelvix::OnBank() {
  Lock();
  m_bank[0] = IsDlgButtonChecked(IDC_ZX_APROM_BANK1) == BST_CHECKED ? 1 : 0;
  m_bank[1] = IsDlgButtonChecked(IDC_ZX_APROMNS_BANK1) == BST_CHECKED ? 1 : 0;
  Unlock();
  ShowBanks();
}

void CDialog_Zelvix::ShowBanks() {
  Lock();
  const int aprom = m_bank[0], ns = m_bank[1];
  Unlock();
  CheckDlgButton(IDC_ZX_APROM_BANK0, aprom ? BST_UNCHECKED : BST_CHECKED);
  CheckDlgButton(IDC_ZX_APROM_BANK1, aprom ? BST_CHECKED : BST_UNCHECKED);
  CheckDlgButton(IDC_ZX_APROMNS_BANK0, ns ? BST_UNCHECKED : BST_CHECKED);
  CheckDlgButton(IDC_ZX_APROMNS_BANK1, ns ? BST_CHECKED : BST_UNCHECKED);
  RefreshFile(aprom ? kZxAprom1 : kZxAprom);
  RefreshFile(ns ? kZxApromNs1 : kZxApromNs);
}

bool CDialog_Zelvix::FileShown(size_t f) const {
  switch (f) {
    case kZxAprom:
      return m_bank[0] == 0;
    case kZxAprom1:
      return m_bank[0] == 1;
    case kZxApromNs:
      return m_bank[1] == 0;
    case kZxApromNs1:
      return m_bank[1] == 1;
    default:
      return true;
  }
}

std::string CDialog_Zelvix::ChipInfoText(bool withIds) const {
  if (!m_layout.productId) return {};
  MemoryMapTextTZOptions o;
  o.uid = m_layout.uid.data();
  o.ucid = m_layout.ucid.data();
  o.secure = m_layout.record.variant != 'N';
  o.ramSize = m_layout.ramSize;
  o.detailed = withIds;
  return FormatMemoryMapTextTZ(m_layout.record, o);
}

std::string CDialog_Zelvix::FamilyStartRefusal(const flows::StartSelection&) const {
  const CAppConfig_All& c = *m_pConfig;
  if (!c.TavrelM55_program_option_sn_write || !m_layout.productId) return {};
  return flows::TzM33SerialRangeRefusal(ProgramLayout(), c.TavrelM55_program_option_sn_address);
}

void CDialog_Zelvix::FillOfflineJob(flows::FamilyJob& job) const {
  flows::ZelvixOfflineChoice choice;
  choice.adapterPro = m_adapter.pro != 0;
  job.offline.family = choice;
}

}  // namespace quillon::families
