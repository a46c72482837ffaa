#include "dialogs/families/jozrek/dialog_jozrek_group.hpp"

#include <optional>
#include <string>

#include "flows/families/jozrek_offline.hpp"
#include "flows/families/jozrek_pages.hpp"
#include "catalogue/chip_info_text.hpp"
#include "flows/families/jozrek_records.hpp"
#include "flows/families/krivax_records.hpp"
#include "flows/flow_texts.hpp"
#include "platform/text/string_ids.hpp"

namespace quillon::families {

BEGIN_MESSAGE_MAP(CDialogJozrekGroup, CFlowFamilyDialog)
ON_BN_CLICKED(IDC_CONNECT, &CDialogJozrekGroup::OnConnect)
ON_BN_CLICKED(IDC_FAMILY_START, &CDialogJozrekGroup::OnFamilyStart)
ON_BN_CLICKED(IDC_JZ_LDROM_FILE, &CDialogJozrekGroup::OnLdrom)
ON_BN_CLICKED(IDC_JZ_APROM_FILE, &CDialogJozrekGroup::OnAprom)
ON_BN_CLICKED(IDC_JZ_APROMNS_FILE, &CDialogJozrekGroup::OnApromNs)
ON_BN_CLICKED(IDC_JZ_DFLASH_FILE, &CDialogJozrekGroup::OnDataFlash)
ON_BN_CLICKED(IDC_FAMILY_SETTING, &CDialogJozrekGroup::OnNotAvailable)
ON_STN_CLICKED(IDC_FAMILY_OPTIONS, &CDialogJozrekGroup::OnOptions)
ON_CONTROL_RANGE(EN_KILLFOCUS, IDC_JZ_APROM_OFFSET, IDC_JZ_APROM_OFFSET, &CDialogJozrekGroup::OnOffsetDone)
ON_CONTROL_RANGE(EN_KILLFOCUS, IDC_JZ_APROMNS_OFFSET, IDC_JZ_APROMNS_OFFSET, &CDialogJozrekGroup::OnOffsetDone)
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
  SetDlgItemText(IDC_JZ_APROM_OFFSET, "0");
  SetDlgItemText(IDC_JZ_APROMNS_OFFSET, "0");
  // "Disconnected" reads red until a chip answers.
  if (CWnd* status = GetDlgItem(IDC_STATUS_TEXT)) status->SetTextColour(RGB(255, 0, 0));
  FinishInitLayout();
  return TRUE;
}

std::array<uint32_t, 4> CDialogJozrekGroup::ConfigToProgram() const { return ConfigTextWords(); }

flows::OfflinePlan CDialogJozrekGroup::PlanOffline(OfflineBuild& b) {
  const CAppConfig_All& c = *m_pConfig;
  const bool krivax = &m_group == &flows::KrivaxFamilyGroup();
  flows::JozrekOfflineInput in;
  in.group = &m_group;
  TakeOfflineBuild(b, in);
  Lock();
  // The image is built for the chip the last connect identified.
  in.chip = m_layout;
  in.partName = PartNumberText().str();
  in.programConfig = m_programConfig;
  in.config = ConfigTextWords();
  in.offsets = {{flows::kRegionAprom, m_apromOffset}, {flows::kRegionApromNs, m_apromNsOffset}};
  Unlock();
  // Without secure debug access the chip shows its flash at the non-secure addresses.
  const flows::RegionLayout* ns = in.chip.Find(flows::kRegionApromNs);
  in.secureAccess = in.chip.Find(flows::kRegionAprom) && !(ns && (ns->base & 0x10000000u));
  in.xomWriteFlag = c.jozrek_xom_write_flag;
  in.xomSettings = {c.jozrek_xom_setting0, c.jozrek_xom_setting1, c.jozrek_xom_setting2, c.jozrek_xom_setting3};
  in.nsBaseWrite = c.jozrek_nonsecure_base_write;
  in.nsBaseAddress = c.jozrek_nonsecure_base_address;
  in.secureRegionLock = c.jozrek_secure_region_lock;
  in.allRegionLock = c.jozrek_all_region_lock;
  in.secureRegionClose = c.jozrek_secure_region_close;
  in.allRegionClose = c.jozrek_all_region_close;
  if (krivax) {
    in.dataScrambling = c.krivax_data_scrambling_enable;
    in.dataScramblingKey = c.krivax_data_scrambling_key;
    in.dpmsUpdate = c.krivax_dpms_update;
    in.dpmsPassword = {c.krivax_dpms_psw0, c.krivax_dpms_psw1, c.krivax_dpms_psw2, c.krivax_dpms_psw3};
    in.dpmnsUpdate = c.krivax_dpmns_update;
    in.dpmnsPassword = {c.krivax_dpmns_psw0, c.krivax_dpmns_psw1, c.krivax_dpmns_psw2, c.krivax_dpmns_psw3};
    in.plmUpdate = c.krivax_plm_update;
    in.plmStageToWrite = c.krivax_plm_stage;
    in.algoRamBase = in.chip.ramBase;
    in.algoRamSize = in.chip.ramSize;
  } else {
    in.programKprom = c.jozrek_program_kprom;
    in.kpromRecord = {c.jozrek_kprom_option_key0,
                      c.jozrek_kprom_option_key1,
                      c.jozrek_kprom_option_key2,
                      static_cast<uint32_t>(c.jozrek_kprom_option_kpmax),
                      static_cast<uint32_t>(c.jozrek_kprom_option_kemax),
                      c.jozrek_kprom_option_keyen};
  }
  return flows::PlanJozrekGroupOffline(in);
}

uint32_t CDialogJozrekGroup::OfflinePageSize() const { return flows::kMapPage; }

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

std::string CDialogJozrekGroup::OffsetText(int edit, const std::string& typed) const {
  // Without an identified part the offset is 0.
  const flows::RegionLayout* r =
      m_layout.Find(edit == IDC_JZ_APROM_OFFSET ? flows::kRegionAprom : flows::kRegionApromNs);
  return flows::NormalizeRegionOffset(typed, r ? r->size : 0);
}

void CDialogJozrekGroup::OnFamilyStart() {
  Lock();
  // The Krivax chips take the word in their data flash as well: their rule is
  // their own.
  const bool check =
      &m_group == &flows::JozrekFamilyGroup() && m_pConfig->*m_keys.serialNumber && m_pConfig->*m_keys.write;
  const std::string refusal = check ? flows::JozrekSerialNumberRefusal(m_pConfig->*m_keys.snAddress, m_layout) : "";
  Unlock();
  if (!refusal.empty()) {
    MessageBox(refusal.c_str(), nullptr, MB_ICONERROR);
    return;
  }
  StartOperation(0);
}

void CDialogJozrekGroup::OnOffsetDone(UINT id) {
  CString text;
  GetDlgItemText(static_cast<int>(id), text);
  Lock();
  const std::string shown = OffsetText(static_cast<int>(id), text.str());
  Unlock();
  if (shown != text.str()) SetDlgItemText(static_cast<int>(id), shown.c_str());
}

void CDialogJozrekGroup::ReadWindowValues() {
  // The offsets as shown, even when an edit still has the focus.
  CString aprom, ns;
  GetDlgItemText(IDC_JZ_APROM_OFFSET, aprom);
  GetDlgItemText(IDC_JZ_APROMNS_OFFSET, ns);
  m_apromOffset = static_cast<uint32_t>(std::stoul(OffsetText(IDC_JZ_APROM_OFFSET, aprom.str()), nullptr, 16));
  m_apromNsOffset = static_cast<uint32_t>(std::stoul(OffsetText(IDC_JZ_APROMNS_OFFSET, ns.str()), nullptr, 16));
  m_pConfig->jozrek_aprom_offset = m_apromOffset;
  m_pConfig->jozrek_apromns_offset = m_apromNsOffset;
}

void CDialogJozrekGroup::AdjustOptions(flows::ProgramOptions& o) {
  o.offsets[flows::kRegionAprom] = m_apromOffset;
  o.offsets[flows::kRegionApromNs] = m_apromNsOffset;
  o.batch = m_batch;
  // The Jozrek chips' security records, as a Start takes them; without secure
  // access the chip shows only its non-secure APROM.
  m_security.reset();
  m_krivaxBoundary.reset();
  m_krivaxSecurity.reset();
  if (&m_group == &flows::KrivaxFamilyGroup()) {
    m_krivaxBoundary = flows::KrivaxBoundaryFromSettings(*m_pConfig);
    m_krivaxSecurity = flows::KrivaxSecurityFromSettings(*m_pConfig, m_layout.Find(flows::kRegionAprom) != nullptr);
  }
  if (&m_group == &flows::JozrekFamilyGroup())
    m_security = flows::JozrekSecurityFromSettings(*m_pConfig, m_layout.Find(flows::kRegionAprom) != nullptr);
}

flows::ProgramOutcome CDialogJozrekGroup::RunProgram(const flows::ProgramRequest& request,
                                                     const flows::ChipLayout& layout, flows::FlowEvents& events) {
  Lock();
  const std::optional<flows::JozrekSecurity> security = m_security;
  const std::optional<flows::KrivaxBoundarySettings> boundary = m_krivaxBoundary;
  const std::optional<flows::KrivaxSecurity> krivaxSecurity = m_krivaxSecurity;
  Unlock();
  flows::ProgramRequest withRecords = request;
  flows::ChipLayout inLayout = layout;
  if (security) flows::AddJozrekSecurity(*security, layout, withRecords.options);
  // The Krivax boundary: the layout the images go in, the erase and the word.
  if (boundary) flows::AddKrivaxBoundary(*boundary, inLayout, withRecords.options);
  // The connect reads no protection state yet: the records are asked as for a
  // chip whose sides are open and take new passwords.
  if (krivaxSecurity) flows::AddKrivaxSecurity(*krivaxSecurity, {}, withRecords.options);
  return CFlowFamilyDialog::RunProgram(withRecords, inLayout, events);
}

std::string CDialogJozrekGroup::ChipInfoText(bool withIds) const {
  if (&m_group != &flows::JozrekFamilyGroup()) return CFlowFamilyDialog::ChipInfoText(withIds);
  const flows::ChipLayout& c = m_layout;
  const uint32_t uid[4] = {c.uid[0], c.uid[1], c.uid[2], 0};
  // The region words as the chip-information block gave them.
  const bool haveXom = c.chipInfo.size() >= 12;
  const uint32_t xom[4] = {haveXom ? c.chipInfo[8] : 0, haveXom ? c.chipInfo[9] : 0, haveXom ? c.chipInfo[10] : 0,
                           haveXom ? c.chipInfo[11] : 0};
  return FormatChipInfoText(c.record, uid, c.ucid.data(), haveXom ? xom : nullptr,
                            c.Find(flows::kRegionAprom) != nullptr, c.ramSize, 0, 0, 0, 0, withIds);
}

UiProfile CDialogJozrekGroup::UiForState(StateId state) {
  UiProfile p = CFlowFamilyDialog::UiForState(state);
  // The offsets are typed for a connected chip; an offline image starts each
  // region at its base.
  const bool ready = state == kStateConnected || state == kStateCheckTarget;
  p.Enable({IDC_JZ_APROM_OFFSET, IDC_JZ_APROMNS_OFFSET}, ready && !(m_pConfig->*m_keys.offlineMode));
  return p;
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
