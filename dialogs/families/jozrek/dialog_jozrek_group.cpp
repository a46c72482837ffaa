#include "dialogs/families/jozrek/dialog_jozrek_group.hpp"

#include "flows/flow_texts.hpp"
#include "platform/text/string_ids.hpp"

namespace quillon::families {

BEGIN_MESSAGE_MAP(CDialogJozrekGroup, CFlowFamilyDialog)
ON_BN_CLICKED(IDC_CONNECT, &CDialogJozrekGroup::OnConnect)
ON_BN_CLICKED(IDC_FAMILY_START, &CDialogJozrekGroup::OnStart)
ON_BN_CLICKED(IDC_JZ_LDROM_FILE, &CDialogJozrekGroup::OnLdrom)
ON_BN_CLICKED(IDC_JZ_APROM_FILE, &CDialogJozrekGroup::OnAprom)
ON_BN_CLICKED(IDC_JZ_APROMNS_FILE, &CDialogJozrekGroup::OnApromNs)
ON_BN_CLICKED(IDC_JZ_DFLASH_FILE, &CDialogJozrekGroup::OnDataFlash)
ON_BN_CLICKED(IDC_FAMILY_SETTING, &CDialogJozrekGroup::OnNotAvailable)
ON_STN_CLICKED(IDC_FAMILY_OPTIONS, &CDialogJozrekGroup::OnOptions)
END_MESSAGE_MAP()

CDialogJozrekGroup::CDialogJozrekGroup(CAppConfig_All* settings, std::string* projectPath, uint32_t seriesId,
                                       uint32_t displaySeriesId, UINT templateId, const flows::JozrekGroup& group,
                                       std::span<const RegionControls> controls, CWnd* parent)
    : CFlowFamilyDialog(settings, projectPath, seriesId, displaySeriesId, templateId,
                        flows::FamilyOfDialog(group.dialogClass), controls, parent),
      m_group(group) {
  m_historyKey = &CAppConfig_All::jozrek_config_history;
}

BOOL CDialogJozrekGroup::OnInitDialog() {
  CDialogMain::OnInitDialog();
  InitFamilyWindow();
  InitConfigTexts({0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu});
  FillConfigHistory();
  // "Disconnected" reads red until a chip answers.
  if (CWnd* status = GetDlgItem(IDC_STATUS_TEXT)) status->SetTextColour(RGB(255, 0, 0));
  FinishInitLayout();
  return TRUE;
}

std::array<uint32_t, 4> CDialogJozrekGroup::ConfigToProgram() const { return ConfigTextWords(); }

flows::OfflinePlan CDialogJozrekGroup::PlanOffline(OfflineBuild&) {
  throw CICEException("This dialog is not available in this version.", 1);
}

const flows::OfflineFamilyTable& CDialogJozrekGroup::OfflineTable() const {
  return &m_group == &flows::KrivaxFamilyGroup() ? flows::KrivaxOfflineTable() : flows::JozrekOfflineTable();
}

void CDialogJozrekGroup::AdjustImage(flows::RegionImage& image) {
  if (!image.hex || (image.kind != flows::kRegionApromNs && image.kind != flows::kRegionApromNs1)) return;
  const flows::RegionLayout* ns = m_layout.Find(image.kind);
  // Without secure access the region itself lies at the non-secure addresses.
  if (ns && (ns->base & 0x10000000u)) return;
  for (flows::ImageSegment& s : image.segments) s.address &= ~0x10000000u;
}

CDialog_Jozrek::CDialog_Jozrek(CAppConfig_All* settings, std::string* projectPath, uint32_t seriesId,
                               uint32_t displaySeriesId, CWnd* parent)
    : CDialogJozrekGroup(settings, projectPath, seriesId, displaySeriesId, kJozrekTemplate, flows::JozrekFamilyGroup(),
                         kJozrekRegionControls, parent) {
  StartWorkerThread();
}

CDialog_Jozrek::~CDialog_Jozrek() { StopWorkerThread(); }

CDialog_Krivax::CDialog_Krivax(CAppConfig_All* settings, std::string* projectPath, uint32_t seriesId,
                               uint32_t displaySeriesId, CWnd* parent)
    : CDialogJozrekGroup(settings, projectPath, seriesId, displaySeriesId, kKrivaxTemplate, flows::KrivaxFamilyGroup(),
                         kKrivaxRegionControls, parent) {
  StartWorkerThread();
}

CDialog_Krivax::~CDialog_Krivax() { StopWorkerThread(); }

}  // namespace quillon::families
