#include "dialogs/families/drazmir/dialog_drazmir.hpp"

#include <algorithm>
#include <cstdio>

#include "common/hex_text.hpp"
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

std::string NormalizeDrazmirOffset(const std::string& typed, uint32_t apromSize) {
  const uint64_t value = HexPrefixValue(typed);
  const uint32_t offset = static_cast<uint32_t>(std::min<uint64_t>(value, apromSize)) & ~(flows::kDrazmirPage - 1);
  char text[16];
  std::snprintf(text, sizeof text, "%X", offset);
  return text;
}

BEGIN_MESSAGE_MAP(CDialog_Drazmir, CFlowFamilyDialog)
ON_BN_CLICKED(IDC_CONNECT, &CDialog_Drazmir::OnConnect)
ON_BN_CLICKED(IDC_FAMILY_START, &CDialog_Drazmir::OnStart)
ON_BN_CLICKED(IDC_DZ_LDROM_FILE, &CDialog_Drazmir::OnLdrom)
ON_BN_CLICKED(IDC_DZ_APROM_FILE, &CDialog_Drazmir::OnAprom)
ON_BN_CLICKED(IDC_FAMILY_SETTING, &CDialog_Drazmir::OnNotAvailable)
ON_STN_CLICKED(IDC_FAMILY_OPTIONS, &CDialog_Drazmir::OnOptions)
ON_EN_KILLFOCUS(IDC_DZ_APROM_OFFSET, &CDialog_Drazmir::OnOffsetDone)
END_MESSAGE_MAP()

CDialog_Drazmir::CDialog_Drazmir(CAppConfig_All* settings, std::string* projectPath, uint32_t seriesId,
                                 uint32_t displaySeriesId, CWnd* parent)
    : CFlowFamilyDialog(settings, projectPath, seriesId, displaySeriesId, kDrazmirTemplate,
                        flows::FamilyOfDialog("CDialog_Drazmir"), kDrazmirControls, parent) {
  m_historyKey = &CAppConfig_All::drazmir_config_history;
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
  return NormalizeDrazmirOffset(typed, aprom ? aprom->size : 0);
}

void CDialog_Drazmir::OnOffsetDone() {
  CString text;
  GetDlgItemText(IDC_DZ_APROM_OFFSET, text);
  Lock();
  const std::string shown = OffsetText(text.str());
  Unlock();
  if (shown != text.str()) SetDlgItemText(IDC_DZ_APROM_OFFSET, shown.c_str());
}

void CDialog_Drazmir::ReadWindowValues() {
  CString typed;
  GetDlgItemText(IDC_DZ_APROM_OFFSET, typed);
  m_apromOffset = static_cast<uint32_t>(std::stoul(OffsetText(typed.str()), nullptr, 16));
}

void CDialog_Drazmir::AdjustOptions(flows::ProgramOptions& o) {
  o.offsets[flows::kRegionAprom] = m_apromOffset;
  o.batch = m_batch;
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

flows::OfflinePlan CDialog_Drazmir::PlanOffline(OfflineBuild&) {
  throw CICEException("This dialog is not available in this version.", 1);
}

UiProfile CDialog_Drazmir::UiForState(StateId state) {
  UiProfile p = CFlowFamilyDialog::UiForState(state);
  const bool ready = state == kStateConnected || state == kStateCheckTarget;
  p.Enable({IDC_DZ_APROM_OFFSET}, ready && !(m_pConfig->*m_keys.offlineMode));
  return p;
}

}  // namespace quillon::families
