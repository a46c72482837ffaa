#include "dialogs/families/yoxmer/dialog_yoxmer.hpp"

#include <algorithm>

#include "catalogue/chip_texts.hpp"
#include "dialogs/families/common/bank_offsets.hpp"
#include "dialogs/families/config_history.hpp"
#include "flows/families/registry.hpp"

namespace quillon::families {
namespace {

// The two banks of each side share the side's row of controls.
const RegionControls kRegionControls[kYxFileCount] = {
    {flows::kRegionAprom, IDC_YX_APROM_FILE, IDC_YX_APROM_PATH, IDC_YX_APROM_SIZE, IDC_YX_CHECK_APROM},
    {flows::kRegionAprom1, IDC_YX_APROM_FILE, IDC_YX_APROM_PATH, IDC_YX_APROM_SIZE, IDC_YX_CHECK_APROM1},
    {flows::kRegionApromNs, IDC_YX_APROMNS_FILE, IDC_YX_APROMNS_PATH, IDC_YX_APROMNS_SIZE, IDC_YX_CHECK_APROMNS},
    {flows::kRegionApromNs1, IDC_YX_APROMNS_FILE, IDC_YX_APROMNS_PATH, IDC_YX_APROMNS_SIZE, IDC_YX_CHECK_APROMNS1},
    {flows::kRegionLdrom, IDC_YX_LDROM_FILE, IDC_YX_LDROM_PATH, IDC_YX_LDROM_SIZE, IDC_YX_CHECK_LDROM},
};

}  // namespace

BEGIN_MESSAGE_MAP(CDialog_Yoxmer, CFlowFamilyDialog)
ON_BN_CLICKED(IDC_CONNECT, &CDialog_Yoxmer::OnConnect)
ON_BN_CLICKED(IDC_FAMILY_START, &CDialog_Yoxmer::OnStart)
ON_BN_CLICKED(IDC_YX_APROM_FILE, &CDialog_Yoxmer::OnAprom)
ON_BN_CLICKED(IDC_YX_APROMNS_FILE, &CDialog_Yoxmer::OnApromNs)
ON_BN_CLICKED(IDC_YX_LDROM_FILE, &CDialog_Yoxmer::OnLdrom)
ON_BN_CLICKED(IDC_YX_APROM_BANK0, &CDialog_Yoxmer::OnBank)
ON_BN_CLICKED(IDC_YX_APROM_BANK1, &CDialog_Yoxmer::OnBank)
ON_BN_CLICKED(IDC_YX_APROMNS_BANK0, &CDialog_Yoxmer::OnBank)
ON_BN_CLICKED(IDC_YX_APROMNS_BANK1, &CDialog_Yoxmer::OnBank)
ON_STN_CLICKED(IDC_FAMILY_OPTIONS, &CDialog_Yoxmer::OnOptions)
END_MESSAGE_MAP()

CDialog_Yoxmer::CDialog_Yoxmer(CAppConfig_All* settings, std::string* projectPath, uint32_t seriesId,
                               uint32_t displaySeriesId, CWnd* parent)
    : CFlowFamilyDialog(settings, projectPath, seriesId, displaySeriesId, kYoxmerTemplate,
                        flows::FamilyOfDialog("CDialog_Yoxmer"), kRegionControls, parent) {
  const flows::YoxmerDefaultPart part = flows::YoxmerDefaultPartOf(seriesId);
  m_defaultPart = PartGroup{part.partCode, part.productId};
  m_historyKey = &CAppConfig_All::TavrelM55_config_history;
  m_historyRows = 2;
  m_historyTrim = HistoryTrim::OldestOnce;
  StartWorkerThread();
}

CDialog_Yoxmer::~CDialog_Yoxmer() { StopWorkerThread(); }

BOOL CDialog_Yoxmer::OnInitDialog() {
  CDialogMain::OnInitDialog();
  InitFamilyWindow();
  ConfigSet erased;
  erased.fill(0xFFFFFFFFu);
  InitConfigTextSet(erased);
  FillConfigHistory();
  ShowBanks();
  SetStatusColour(RGB(255, 0, 0));
  FinishInitLayout();
  return TRUE;
}

ConfigBoxLayout CDialog_Yoxmer::ConfigLayout() const { return {kElevenWordLines}; }

CFlowFamilyDialog::ConfigSet CDialog_Yoxmer::ChipConfigSet() const {
  ConfigSet words;
  words.fill(0xFFFFFFFFu);
  std::copy_n(m_layout.configArea.begin(), std::min(m_layout.configArea.size(), words.size()), words.begin());
  return words;
}

std::vector<uint32_t> CDialog_Yoxmer::ConfigTailToProgram() const {
  const ConfigSet shown = ConfigTextSet();
  return std::vector<uint32_t>(shown.begin() + 4, shown.begin() + ConfigWordsShown());
}

void CDialog_Yoxmer::OnBank() {
  Lock();
  m_bank[0] = IsDlgButtonChecked(IDC_YX_APROM_BANK1) == BST_CHECKED ? 1 : 0;
  m_bank[1] = IsDlgButtonChecked(IDC_YX_APROMNS_BANK1) == BST_CHECKED ? 1 : 0;
  Unlock();
  ShowBanks();
}

void CDialog_Yoxmer::ShowBanks() {
  Lock();
  const int aprom = m_bank[0], ns = m_bank[1];
  Unlock();
  CheckDlgButton(IDC_YX_APROM_BANK0, aprom ? BST_UNCHECKED : BST_CHECKED);
  CheckDlgButton(IDC_YX_APROM_BANK1, aprom ? BST_CHECKED : BST_UNCHECKED);
  CheckDlgButton(IDC_YX_APROMNS_BANK0, ns ? BST_UNCHECKED : BST_CHECKED);
  CheckDlgButton(IDC_YX_APROMNS_BANK1, ns ? BST_CHECKED : BST_UNCHECKED);
  RefreshFile(aprom ? kYxAprom1 : kYxAprom);
  RefreshFile(ns ? kYxApromNs1 : kYxApromNs);
}

bool CDialog_Yoxmer::FileShown(size_t f) const { return TwoBankFileShown(f, m_bank); }

std::string CDialog_Yoxmer::ChipInfoText(bool withIds) const {
  if (!m_layout.productId) return {};
  MemoryMapTextTZOptions o;
  o.uid = m_layout.uid.data();
  o.ucid = m_layout.ucid.data();
  o.secure = m_layout.record.variant != 'N';
  o.ramSize = m_layout.ramSize;
  o.detailed = withIds;
  return FormatMemoryMapTextTZ(m_layout.record, o);
}

flows::OfflinePlan CDialog_Yoxmer::PlanOffline(OfflineBuild&) {
  // The family's offline image layout is not built yet: nothing is written
  // rather than an image the adapter would run wrongly.
  throw CICEException("Offline images of this series are not supported yet.", 1);
}

}  // namespace quillon::families
