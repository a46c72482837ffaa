#include "dialogs/families/frazzik/dialog_frazzik.hpp"

#include <algorithm>

#include "common/hex_text.hpp"
#include "common/mfile.hpp"
#include "dialogs/base/project_io.hpp"
#include "dialogs/families/common/jozrek_chip_setting.hpp"
#include "dialogs/families/common/trust_boot_info.hpp"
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
constexpr size_t kApromFile = 0;
// The entries a project records the APROM and LDROM images' starts in.
constexpr RecordedStarts::Entry kFrazzikStarts[] = {{flows::kRegionAprom, 0}, {flows::kRegionLdrom, 4}};

constexpr const char* kTagKabl2 = "<KABL2_INFO>";

}  // namespace

BEGIN_MESSAGE_MAP(CDialog_Frazzik, CFlowFamilyDialog)
ON_BN_CLICKED(IDC_CONNECT, &CDialog_Frazzik::OnConnect)
ON_BN_CLICKED(IDC_FAMILY_START, &CDialog_Frazzik::OnStart)
ON_BN_CLICKED(IDC_FZ_APROM_FILE, &CDialog_Frazzik::OnAprom)
ON_BN_CLICKED(IDC_FZ_LDROM_FILE, &CDialog_Frazzik::OnLdrom)
ON_BN_CLICKED(IDC_FZ_OTP_FILE, &CDialog_Frazzik::OnOtp)
ON_BN_CLICKED(IDC_FAMILY_SETTING, &CDialog_Frazzik::OnSetting)
ON_COMMAND(ID_FZ_CHIP_SETTINGS, &CDialog_Frazzik::OnChipSettingsCommand)
ON_STN_CLICKED(IDC_FAMILY_OPTIONS, &CDialog_Frazzik::OnOptions)
ON_STN_CLICKED(IDC_FZ_KABL2_INFO, &CDialog_Frazzik::OnKabl2Info)
ON_EN_KILLFOCUS(IDC_FZ_APROM_OFFSET, &CDialog_Frazzik::OnOffsetDone)
END_MESSAGE_MAP()

CDialog_Frazzik::CDialog_Frazzik(CAppConfig_All* settings, std::string* projectPath, uint32_t seriesId,
                                 uint32_t displaySeriesId, CWnd* parent)
    : CFlowFamilyDialog(settings, projectPath, seriesId, displaySeriesId, kFrazzikTemplate,
                        flows::FamilyOfDialog("CDialog_Frazzik"), kFrazzikControls, parent) {
  m_historyKey = &CAppConfig_All::jozrek_config_history;
  // The box shows of each set the words that tell rows apart.
  m_historyCompared = m_historyShown = flows::kJozrekHistoryCompared;
  m_recordedStarts = RecordedStarts(kFrazzikStarts);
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
  if (GetDlgItem(IDC_FZ_KABL2_INFO)) DDX_Control(dx, IDC_FZ_KABL2_INFO, m_linkKabl2);
}

BOOL CDialog_Frazzik::OnInitDialog() {
  CDialogMain::OnInitDialog();
  StyleFileLinks(m_linkNames, m_linkOptions);
  // The record's link looks as the Options link does.
  StyleFileLinks({}, m_linkKabl2);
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
  return flows::RegionOffsetText(typed, aprom ? aprom->size : 0, flows::kFrazzikApromOffset);
}

void CDialog_Frazzik::OnOffsetDone() {
  CString text;
  GetDlgItemText(IDC_FZ_APROM_OFFSET, text);
  Lock();
  const std::string shown = OffsetText(text.str());
  Unlock();
  if (shown != text.str()) SetDlgItemText(IDC_FZ_APROM_OFFSET, shown.c_str());
}

void CDialog_Frazzik::OnSetting() { OpenChipSettings(true); }

void CDialog_Frazzik::OnChipSettingsCommand() { OpenChipSettings(false); }

void CDialog_Frazzik::OpenChipSettings(bool requireChip) {
  CAppConfig_All& c = *m_pConfig;
  Lock();
  const bool identified = m_layout.productId != 0 && m_layout.Find(flows::kRegionAprom);
  // Without a chip the window's part gives the flash the regions are placed in.
  const flows::ChipLayout layout = identified ? m_layout : PartLayout();
  const flows::RegionLayout* aprom = layout.Find(flows::kRegionAprom);
  const unsigned flashSize = aprom ? std::max(layout.record.flashSize, aprom->size) : layout.record.flashSize;
  const std::vector<uint32_t> info = identified ? m_layout.chipInfo : std::vector<uint32_t>{};
  const ChipFlashInfo part = layout.record;
  Unlock();
  if (requireChip && !identified) return;
  settings::CDialogChipSetting_Jozrek dlg(flashSize, flows::kFrazzikXomPage, TRUE, FALSE,
                                          static_cast<int>(m_uChipSeries), this);
  Lock();
  const std::array<uint32_t, 4> words = ConfigTextWords();
  std::copy(words.begin(), words.end(), dlg.m_uConfig);
  // A region the settings do not write shows the chip's.
  std::array<uint32_t, 4> chipXom{};
  for (uint32_t i = 0; i < 4; ++i) chipXom[i] = info.size() > 8 + i ? info[8 + i] : 0u;
  LoadJozrekChipSetting(c, part, chipXom, dlg);
  dlg.m_uTabMask = 15;
  Unlock();
  if (dlg.DoModal() != IDOK) return;
  Lock();
  StoreJozrekChipSetting(c, dlg);
  // The chips have neither: settings the Jozrek window left must not stay.
  c.jozrek_nonsecure_base_write = false;
  c.jozrek_secure_region_lock = false;
  Unlock();
  TakeConfigWords({dlg.m_uConfig[0], dlg.m_uConfig[1], dlg.m_uConfig[2], dlg.m_uConfig[3]});
}

void CDialog_Frazzik::OnKabl2Info() {
  CAppConfig_All& c = *m_pConfig;
  Lock();
  const flows::ChipLayout part = PartLayout();
  const flows::RegionLayout* aprom = part.Find(flows::kRegionAprom);
  const uint32_t flashSize = aprom ? std::max(part.record.flashSize, aprom->size) : part.record.flashSize;
  // A record taken from a file this session starts the dialog with that file.
  TrustBootInfo held{c.jozrek_program_kabl2info, m_kabl2Path, m_kabl2.info, c.jozrek_kabl2info_addr};
  Unlock();
  if (!EditTrustBootInfo(this, flashSize, held)) return;
  Lock();
  if (held.enabled) {
    m_kabl2Path = held.path;
    c.jozrek_program_kabl2info = true;
    c.jozrek_kabl2info_addr = held.offset.value_or(c.jozrek_kabl2info_addr);
    m_kabl2.info = held.info;
  } else {
    c.jozrek_program_kabl2info = false;
  }
  m_kabl2.program = c.jozrek_program_kabl2info;
  m_kabl2.offset = c.jozrek_kabl2info_addr;
  StoreSettings();
  Unlock();
}

void CDialog_Frazzik::ExportProject() {
  CString typed;
  GetDlgItemText(IDC_FZ_APROM_OFFSET, typed);
  if (HexPrefixValue(typed.str()) != 0) {
    MessageBox(LoadResString(IDS_NO_EXPORT_OFFSET, "IDS_NO_EXPORT_OFFSET").c_str(), nullptr, MB_ICONERROR);
    return;
  }
  CFlowFamilyDialog::ExportProject();
}

void CDialog_Frazzik::LoadSettings() {
  CFlowFamilyDialog::LoadSettings();
  const CAppConfig_All& c = *m_pConfig;
  m_kabl2.program = c.jozrek_program_kabl2info;
  m_kabl2.offset = c.jozrek_kabl2info_addr;
  // A project keeps its records in the container its region files name; a
  // record of another length is not one of them and changes nothing.
  if (!m_pProjectPath || !IsMultiFile(m_pProjectPath->c_str())) return;
  const CString container(c.jozrek_file_otp);
  if (c.jozrek_program_kabl2info)
    if (auto bytes = dialogs::ReadProjectEntry(container, kTagKabl2, flows::kKabl2InfoLeast, flows::kKabl2InfoMost))
      m_kabl2.info = *bytes;
  m_recordedStarts.Read(container);
}

void CDialog_Frazzik::StoreSettings() {
  CFlowFamilyDialog::StoreSettings();
  CAppConfig_All& c = *m_pConfig;
  // The Jozrek window's records these chips do not have.
  c.jozrek_program_apromns = false;
  c.jozrek_program_securekey = false;
  c.jozrek_ib_write_flag = 0;
  c.jozrek_kabl2info_size = m_kabl2.InUse() ? static_cast<int32_t>(m_kabl2.info.size()) : 0;
}

void CDialog_Frazzik::ExportRegions(CAppConfig_All* project, const CString& containerPath) {
  CFlowFamilyDialog::ExportRegions(project, containerPath);
  Lock();
  const std::vector<uint8_t> kabl2 = m_kabl2.info;
  const RecordedStarts::Words starts = LoadedImageStarts(true);
  m_recordedStarts.Clear();
  Unlock();
  // A failed record is reported with the region files that failed.
  if (project->jozrek_program_kabl2info && flows::FrazzikKabl2::ValidLength(kabl2.size()))
    ExportRegionData(containerPath, kTagKabl2, kabl2);
  if (project->jozrek_program_option_write)
    ExportRegionData(containerPath, RecordedStarts::kTag, m_recordedStarts.Bytes(starts));
}

std::string CDialog_Frazzik::FamilyStartRefusal(const flows::StartSelection& sel) const {
  // An erase alone writes neither the record nor a serial number.
  if (!sel.program) return {};
  const CAppConfig_All& c = *m_pConfig;
  flows::FrazzikStartInput in;
  in.chip = PartLayout();
  in.kabl2 = m_kabl2;
  in.programAprom = m_files[kApromFile].program;
  if (const CHexBinFile& file = m_files[kApromFile].image; in.programAprom && file.IsLoaded()) {
    flows::RegionImage aprom;
    aprom.hex = file.m_segmentCount > 0;
    aprom.segments = flows::SegmentsOf(file);
    m_recordedStarts.Place(aprom);
    in.aprom = std::move(aprom);
  }
  in.apromOffset = m_apromOffset;
  in.offline = sel.offline;
  in.chipSetting = m_programConfig;
  in.xomWriteFlag = c.jozrek_xom_write_flag;
  in.xomSettings = {c.jozrek_xom_setting0, c.jozrek_xom_setting1, c.jozrek_xom_setting2, c.jozrek_xom_setting3};
  in.serialNumber = c.*m_keys.serialNumber;
  in.snAddress = c.*m_keys.snAddress;
  return flows::FrazzikStartRefusal(in);
}

void CDialog_Frazzik::ReadWindowValues() {
  CString typed;
  GetDlgItemText(IDC_FZ_APROM_OFFSET, typed);
  m_apromOffset = static_cast<uint32_t>(std::stoul(OffsetText(typed.str()), nullptr, 16));
}

void CDialog_Frazzik::FillJob(flows::FamilyJob& job) const {
  job.offsets[flows::kRegionAprom] = m_apromOffset;
  job.batch = m_batch;
  flows::FrazzikJobChoice choice;
  choice.security = flows::FrazzikSecurityFromSettings(*m_pConfig);
  choice.kabl2 = m_kabl2;
  choice.apromOffset = m_apromOffset;
  job.family = std::move(choice);
}

std::array<uint32_t, 4> CDialog_Frazzik::ConfigToProgram() const {
  return m_programConfig ? ConfigTextWords() : m_layout.config;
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
  // The record goes with the program choices.
  p.Enable({IDC_FZ_KABL2_INFO}, state == kStateConnected && !(m_batch && BatchLocksControls()));
  return p;
}

}  // namespace quillon::families
