#include "dialogs/families/frazzik/dialog_frazzik.hpp"

#include <algorithm>

#include "dialogs/settings/security/trustzone_containers.hpp"
#include "flows/families/jozrek_krivax.hpp"
#include "flows/families/jozrek_offline.hpp"
#include "flows/families/jozrek_pages.hpp"
#include "platform/text/string_ids.hpp"

namespace quillon::families {
namespace {

// The rows in the registry's order: APROM, LDROM, OTP (whose file has no size line).
constexpr RegionControls kFrazzikControls[] = {
    {flows::kRegionAprom, IDC_FZ_APROM_FILE, IDC_FZ_APROM_PATH, IDC_FZ_APROM_SIZE, IDC_FZ_CHECK_APROM},
    {flows::kRegionLdrom, IDC_FZ_LDROM_FILE, IDC_FZ_LDROM_PATH, IDC_FZ_LDROM_SIZE, IDC_FZ_CHECK_LDROM},
    {flows::kRegionOtp, IDC_FZ_OTP_FILE, IDC_FZ_OTP_PATH, 0, IDC_FZ_CHECK_OTP},
};

constexpr int kNameLabels[] = {IDC_FZ_NAME_APROM, IDC_FZ_NAME_LDROM, IDC_FZ_NAME_OTP};

}  // namespace

BEGIN_MESSAGE_MAP(CDialog_Frazzik, CFlowFamilyDialog)
ON_BN_CLICKED(IDC_CONNECT, &CDialog_Frazzik::OnConnect)
ON_BN_CLICKED(IDC_FAMILY_START, &CDialog_Frazzik::OnStart)
ON_BN_CLICKED(IDC_FZ_APROM_FILE, &CDialog_Frazzik::OnAprom)
ON_BN_CLICKED(IDC_FZ_LDROM_FILE, &CDialog_Frazzik::OnLdrom)
ON_BN_CLICKED(IDC_FZ_OTP_FILE, &CDialog_Frazzik::OnOtp)
ON_BN_CLICKED(IDC_FAMILY_SETTING, &CDialog_Frazzik::OnSetting)
ON_STN_CLICKED(IDC_FAMILY_OPTIONS, &CDialog_Frazzik::OnOptions)
ON_EN_KILLFOCUS(IDC_FZ_APROM_OFFSET, &CDialog_Frazzik::OnOffsetDone)
END_MESSAGE_MAP()

CDialog_Frazzik::CDialog_Frazzik(CAppConfig_All* settings, std::string* projectPath, uint32_t seriesId,
                                 uint32_t displaySeriesId, CWnd* parent)
    : CFlowFamilyDialog(settings, projectPath, seriesId, displaySeriesId, kFrazzikTemplate,
                        flows::FamilyOfDialog("CDialog_Frazzik"), kFrazzikControls, parent) {
  m_historyKey = &CAppConfig_All::jozrek_config_history;
  if (seriesId == flows::kSeriesQovaltri)
    m_defaultPart = {flows::kQovaltriDefaultPartCode, flows::kQovaltriDefaultProductId};
  else
    m_defaultPart = {flows::kFrazzikDefaultPartCode, flows::kFrazzikDefaultProductId};
  StartWorkerThread();
}

CDialog_Frazzik::~CDialog_Frazzik() { StopWorkerThread(); }

void CDialog_Frazzik::DoDataExchange(CDataExchange* dx) {
  CFlowFamilyDialog::DoDataExchange(dx);
  for (size_t i = 0; i < std::size(kNameLabels); ++i)
    if (GetDlgItem(kNameLabels[i])) DDX_Control(dx, kNameLabels[i], m_linkNames[i]);
  DDX_Control(dx, IDC_FAMILY_OPTIONS, m_linkOptions);
}

BOOL CDialog_Frazzik::OnInitDialog() {
  CDialogMain::OnInitDialog();
  StyleFileLinks(m_linkNames, m_linkOptions);
  InitFamilyWindow();
  InitConfigTexts({0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu});
  FillConfigHistory();
  SetDlgItemText(IDC_FZ_APROM_OFFSET, "0");
  if (CWnd* status = GetDlgItem(IDC_STATUS_TEXT)) status->SetTextColour(RGB(255, 0, 0));
  FinishInitLayout();
  return TRUE;
}

std::string CDialog_Frazzik::OffsetText(const std::string& typed) const {
  const flows::RegionLayout* aprom = m_layout.Find(flows::kRegionAprom);
  return flows::NormalizeRegionOffset(typed, aprom ? aprom->size : 0);
}

void CDialog_Frazzik::OnOffsetDone() {
  CString text;
  GetDlgItemText(IDC_FZ_APROM_OFFSET, text);
  Lock();
  const std::string shown = OffsetText(text.str());
  Unlock();
  if (shown != text.str()) SetDlgItemText(IDC_FZ_APROM_OFFSET, shown.c_str());
}

void CDialog_Frazzik::OnSetting() {
  CAppConfig_All& c = *m_pConfig;
  Lock();
  const flows::RegionLayout* aprom = m_layout.Find(flows::kRegionAprom);
  const bool identified = m_layout.productId != 0 && aprom;
  const unsigned flashSize = identified ? std::max(m_layout.record.flashSize, aprom->size) : 0;
  const std::vector<uint32_t> info = m_layout.chipInfo;
  Unlock();
  if (!identified) return;
  settings::CDialogChipSetting_Jozrek dlg(flashSize, flows::kFrazzikXomPage, TRUE, FALSE,
                                          static_cast<int>(m_uChipSeries), this);
  Lock();
  const std::array<uint32_t, 4> words = ConfigTextWords();
  std::copy(words.begin(), words.end(), dlg.m_uConfig);
  dlg.m_uKpromKey[0] = c.jozrek_kprom_option_key0;
  dlg.m_uKpromKey[1] = c.jozrek_kprom_option_key1;
  dlg.m_uKpromKey[2] = c.jozrek_kprom_option_key2;
  dlg.m_uKpromPowerOnLimit = static_cast<unsigned>(c.jozrek_kprom_option_kpmax);
  dlg.m_uKpromPerPowerOnLimit = static_cast<unsigned>(c.jozrek_kprom_option_kemax);
  dlg.m_uKpromProtect = c.jozrek_kprom_option_keyen;
  dlg.m_bKpromShow = c.jozrek_kprom_option_showkey;
  dlg.m_bKpromRecord = c.jozrek_kprom_option_record;
  dlg.m_bKpromUpdate = c.jozrek_program_kprom;
  dlg.m_uXomFlags = c.jozrek_xom_write_flag;
  const uint32_t settingsXom[4] = {c.jozrek_xom_setting0, c.jozrek_xom_setting1, c.jozrek_xom_setting2,
                                   c.jozrek_xom_setting3};
  // A region the settings do not write shows the chip's.
  for (uint32_t i = 0; i < 4; ++i)
    dlg.m_uXomRegion[i] =
        (c.jozrek_xom_write_flag & (1u << i)) ? settingsXom[i] : (info.size() > 8 + i ? info[8 + i] : 0u);
  dlg.m_bAllLock = c.jozrek_all_region_lock;
  dlg.m_uTabMask = 15;
  Unlock();
  if (dlg.DoModal() != IDOK) return;
  Lock();
  c.jozrek_kprom_option_key0 = dlg.m_uKpromKey[0];
  c.jozrek_kprom_option_key1 = dlg.m_uKpromKey[1];
  c.jozrek_kprom_option_key2 = dlg.m_uKpromKey[2];
  c.jozrek_kprom_option_kpmax = static_cast<int>(dlg.m_uKpromPowerOnLimit);
  c.jozrek_kprom_option_kemax = static_cast<int>(dlg.m_uKpromPerPowerOnLimit);
  c.jozrek_kprom_option_keyen = dlg.m_uKpromProtect;
  c.jozrek_kprom_option_showkey = dlg.m_bKpromShow != 0;
  c.jozrek_kprom_option_record = dlg.m_bKpromRecord != 0;
  c.jozrek_program_kprom = dlg.m_bKpromUpdate != 0;
  c.jozrek_xom_write_flag = dlg.m_uXomFlags;
  c.jozrek_xom_setting0 = dlg.m_uXomRegion[0];
  c.jozrek_xom_setting1 = dlg.m_uXomRegion[1];
  c.jozrek_xom_setting2 = dlg.m_uXomRegion[2];
  c.jozrek_xom_setting3 = dlg.m_uXomRegion[3];
  c.jozrek_all_region_lock = dlg.m_bAllLock != 0;
  // The chips have neither: settings the Jozrek window left must not stay.
  c.jozrek_nonsecure_base_write = false;
  c.jozrek_secure_region_lock = false;
  Unlock();
  TakeConfigWords({dlg.m_uConfig[0], dlg.m_uConfig[1], dlg.m_uConfig[2], dlg.m_uConfig[3]});
}

void CDialog_Frazzik::ReadWindowValues() {
  CString typed;
  GetDlgItemText(IDC_FZ_APROM_OFFSET, typed);
  m_apromOffset = static_cast<uint32_t>(std::stoul(OffsetText(typed.str()), nullptr, 16));
}

void CDialog_Frazzik::AdjustOptions(flows::ProgramOptions& o) {
  o.offsets[flows::kRegionAprom] = m_apromOffset;
  o.batch = m_batch;
  // The chip settings' records: execute-only regions, KPROM keys and the lock
  // of all regions. The chips have no non-secure boundary and no lock of their
  // secure regions alone, whatever the shared jozrek_ settings say.
  m_security = flows::JozrekSecurityFromSettings(*m_pConfig, true);
  m_security->nsBase.reset();
  m_security->secureLock = false;
}

flows::ProgramOutcome CDialog_Frazzik::RunProgram(const flows::ProgramRequest& request, const flows::ChipLayout& layout,
                                                  flows::FlowEvents& events) {
  Lock();
  const std::optional<flows::JozrekSecurity> security = m_security;
  Unlock();
  flows::ProgramRequest withRecords = request;
  flows::TakeFrazzikOtpAsArea(withRecords);
  if (security) flows::AddJozrekSecurity(*security, layout, withRecords.options);
  return CFlowFamilyDialog::RunProgram(withRecords, layout, events);
}

std::array<uint32_t, 4> CDialog_Frazzik::ConfigToProgram() const {
  return m_programConfig ? ConfigTextWords() : m_layout.config;
}

flows::OfflinePlan CDialog_Frazzik::PlanOffline(OfflineBuild& b) {
  const CAppConfig_All& c = *m_pConfig;
  flows::JozrekOfflineInput in;
  in.group = &flows::FrazzikFamilyGroup();
  TakeOfflineBuild(b, in);
  // The OTP bytes are a section of the image, not a region the adapter places.
  for (auto it = in.regions.begin(); it != in.regions.end(); ++it)
    if (it->kind == flows::kRegionOtp) {
      const uint32_t from = it->hex && !it->segments.empty() ? it->segments.front().address : 0;
      in.otp = flows::Flatten(it->segments, from, it->segments.empty() ? from : it->segments.back().End());
      in.regions.erase(it);
      break;
    }
  Lock();
  // The image is built for the chip the last connect identified.
  in.chip = m_layout;
  in.partName = PartNumberText().str();
  in.programConfig = m_programConfig;
  in.config = ConfigTextWords();
  in.offsets = {{flows::kRegionAprom, m_apromOffset}};
  // Word 108 of a Frazzik image carries the chip's security word.
  in.bootRomVersion = m_layout.chipInfo.size() > 13 ? m_layout.chipInfo[13] : 0;
  Unlock();
  in.secureAccess = true;
  in.xomWriteFlag = c.jozrek_xom_write_flag;
  in.xomSettings = {c.jozrek_xom_setting0, c.jozrek_xom_setting1, c.jozrek_xom_setting2, c.jozrek_xom_setting3};
  in.allRegionLock = c.jozrek_all_region_lock;
  in.programKprom = c.jozrek_program_kprom;
  in.kpromRecord = {c.jozrek_kprom_option_key0,
                    c.jozrek_kprom_option_key1,
                    c.jozrek_kprom_option_key2,
                    static_cast<uint32_t>(c.jozrek_kprom_option_kpmax),
                    static_cast<uint32_t>(c.jozrek_kprom_option_kemax),
                    c.jozrek_kprom_option_keyen};
  // The adapter gives the chip only a key this build asked for: a key an
  // earlier chip took is not this one's and would spend its tries.
  in.kpromKey = {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu};
  return flows::PlanJozrekGroupOffline(in);
}

uint32_t CDialog_Frazzik::OfflinePageSize() const { return flows::kMapPage; }

void CDialog_Frazzik::OnRefreshConfig() {
  CFlowFamilyDialog::OnRefreshConfig();
  Lock();
  const std::vector<uint32_t> info = m_layout.chipInfo;
  const bool chip = m_layout.productId != 0;
  Unlock();
  const std::string text = chip && info.size() > 7 ? flows::FrazzikKpromText(info[6], info[7]) : std::string();
  SetDlgItemText(IDC_FZ_KPROM_STATUS, text.c_str());
}

UiProfile CDialog_Frazzik::UiForState(StateId state) {
  UiProfile p = CFlowFamilyDialog::UiForState(state);
  const bool ready = state == kStateConnected || state == kStateCheckTarget;
  p.Enable({IDC_FZ_APROM_OFFSET}, ready && !(m_pConfig->*m_keys.offlineMode));
  return p;
}

}  // namespace quillon::families
