#include "dialogs/families/nyxar/dialog_nyxar.hpp"

#include <algorithm>
#include <array>
#include <cstdio>
#include <optional>
#include <string>

#include "dialogs/base/project_io.hpp"
#include "platform/text/safe_format.hpp"
#include "dialogs/settings/keys/dialog_secret_words.hpp"
#include "dialogs/settings/security/trustzone_containers.hpp"

namespace quillon::families {
namespace {

// The rows in the record's order: APROM, APROM NS, Data Flash, Data Flash NS, OTP
// (the one-time words: a file of their own, shown on no tab).
constexpr RegionControls kNyxarControls[] = {
    {flows::kRegionAprom, IDC_NX_APROM_FILE, IDC_NX_APROM_PATH, IDC_NX_APROM_SIZE, IDC_NX_CHECK_APROM},
    {flows::kRegionApromNs, IDC_NX_APROMNS_FILE, IDC_NX_APROMNS_PATH, IDC_NX_APROMNS_SIZE, IDC_NX_CHECK_APROMNS},
    {flows::kRegionDataFlash, IDC_NX_DFLASH_FILE, IDC_NX_DFLASH_PATH, IDC_NX_DFLASH_SIZE, IDC_NX_CHECK_DFLASH},
    {flows::kRegionDataFlashNs, IDC_NX_DFLASHNS_FILE, IDC_NX_DFLASHNS_PATH, IDC_NX_DFLASHNS_SIZE,
     IDC_NX_CHECK_DFLASHNS},
    {flows::kRegionOtp, IDC_NX_OTP_FILE, IDC_NX_OTP_PATH, IDC_NX_OTP_SIZE, IDC_NX_CHECK_OTP, false},
};

constexpr int kNameLabels[] = {IDC_NX_NAME_APROM, IDC_NX_NAME_APROMNS, IDC_NX_NAME_DFLASH, IDC_NX_NAME_DFLASHNS,
                               IDC_NX_NAME_OTP};

// Where the chip's CONFIG area holds CONFIG0, CONFIG4 and CONFIG5 (word slots).
constexpr size_t kShownSlots[][2] = {{0, 0}, {4, flows::kNyxarConfig4Slot}, {5, flows::kNyxarConfig5Slot}};

// A project's page map and its nine region sums.
constexpr const char* kPageMapTag = "<INDICATOR>";
constexpr const char* kSumsTag = "<CRC32>";

}  // namespace

BEGIN_MESSAGE_MAP(CDialog_Nyxar, CFlowFamilyDialog)
ON_BN_CLICKED(IDC_CONNECT, &CDialog_Nyxar::OnConnect)
ON_BN_CLICKED(IDC_FAMILY_START, &CDialog_Nyxar::OnStart)
ON_BN_CLICKED(IDC_NX_APROM_FILE, &CDialog_Nyxar::OnAprom)
ON_BN_CLICKED(IDC_NX_APROMNS_FILE, &CDialog_Nyxar::OnApromNs)
ON_BN_CLICKED(IDC_NX_DFLASH_FILE, &CDialog_Nyxar::OnDataFlash)
ON_BN_CLICKED(IDC_NX_DFLASHNS_FILE, &CDialog_Nyxar::OnDataFlashNs)
ON_BN_CLICKED(IDC_NX_OTP_FILE, &CDialog_Nyxar::OnOtp)
ON_STN_CLICKED(IDC_FAMILY_OPTIONS, &CDialog_Nyxar::OnOptions)
ON_BN_CLICKED(IDC_FAMILY_SETTING, &CDialog_Nyxar::OnSetting)
ON_EN_KILLFOCUS(IDC_NX_APROM_OFFSET, &CDialog_Nyxar::OnOffsetDone)
ON_EN_KILLFOCUS(IDC_NX_APROMNS_OFFSET, &CDialog_Nyxar::OnOffsetDone)
ON_CBN_SELCHANGE(IDC_NX_CLOCK, &CDialog_Nyxar::OnClock)
ON_STN_CLICKED(IDC_NX_DPM_PASSWORD, &CDialog_Nyxar::OnDpmPassword)
ON_STN_CLICKED(IDC_NX_DATA_SCRAMBLING, &CDialog_Nyxar::OnDataScrambling)
ON_BN_CLICKED(IDC_NX_MULTI_APROM, &CDialog_Nyxar::OnMultiFileMode)
ON_BN_CLICKED(IDC_NX_MULTI_APROMNS, &CDialog_Nyxar::OnMultiFileMode)
END_MESSAGE_MAP()

CDialog_Nyxar::CDialog_Nyxar(CAppConfig_All* settings, std::string* projectPath, uint32_t seriesId,
                             uint32_t displaySeriesId, CWnd* parent)
    : CFlowFamilyDialog(settings, projectPath, seriesId, displaySeriesId, kNyxarTemplate,
                        flows::FamilyOfDialog("CDialog_Nyxar"), kNyxarControls, parent) {
  // The part a window works for before a chip is identified.
  m_defaultPart = PartGroup{0, 0x08301000u};
  // CONFIG0 to CONFIG5, at most five rows, none with the same CONFIG0, CONFIG4 and CONFIG5.
  m_historyKey = &CAppConfig_All::nyxar_config_history;
  // The box shows of each set the words that tell rows apart.
  m_historyCompared = m_historyShown = (1u << 0) | (1u << 4) | (1u << 5);
  m_historyRows = 5;
  StartWorkerThread();
}

CDialog_Nyxar::~CDialog_Nyxar() { StopWorkerThread(); }

void CDialog_Nyxar::DoDataExchange(CDataExchange* dx) {
  CFlowFamilyDialog::DoDataExchange(dx);
  for (size_t i = 0; i < std::size(kNameLabels); ++i)
    if (GetDlgItem(kNameLabels[i])) DDX_Control(dx, kNameLabels[i], m_linkNames[i]);
  DDX_Control(dx, IDC_FAMILY_OPTIONS, m_linkOptions);
  if (GetDlgItem(IDC_NX_CLOCK)) DDX_Control(dx, IDC_NX_CLOCK, m_clock);
}

BOOL CDialog_Nyxar::OnInitDialog() {
  CDialogMain::OnInitDialog();
  StyleFileLinks(m_linkNames, m_linkOptions);
  for (auto [id, link] :
       {std::pair{IDC_NX_DPM_PASSWORD, &m_linkDpmPassword}, std::pair{IDC_NX_DATA_SCRAMBLING, &m_linkScrambling}})
    if (GetDlgItem(id) && link->SubclassDlgItem(id, this)) StyleFileLinks({}, *link);
  InitFamilyWindow();
  ConfigSet erased;
  erased.fill(0xFFFFFFFFu);
  InitConfigTextSet(erased);
  FillConfigHistory();
  // The offsets the settings keep, as the edits show them.
  Lock();
  const std::string apromOffset = text::SafeFormat("%X", m_apromOffset);
  const std::string apromNsOffset = text::SafeFormat("%X", m_apromNsOffset);
  const std::string nsBase = NonSecureBaseText();
  Unlock();
  SetDlgItemText(IDC_NX_APROM_OFFSET, apromOffset.c_str());
  SetDlgItemText(IDC_NX_APROMNS_OFFSET, apromNsOffset.c_str());
  SetDlgItemText(IDC_NX_APROMNS_BASE, nsBase.c_str());
  // The clock the search starts at: the one kept, else the first.
  if (m_clock.GetSafeHwnd()) {
    m_clock.ResetContent();
    int selected = 0;
    for (size_t i = 0; i < std::size(flows::kNyxarStartClocksKHz); ++i) {
      const uint32_t khz = flows::kNyxarStartClocksKHz[i];
      m_clock.AddString(text::SafeFormat("%uMHz", khz / 1000).c_str());
      if (khz == flows::NyxarSearchStart(m_pConfig->nyxar_ice_max_clock)) selected = static_cast<int>(i);
    }
    m_clock.SetCurSel(selected);
  }
  // "Disconnected" reads red until a chip answers.
  if (CWnd* status = GetDlgItem(IDC_STATUS_TEXT)) status->SetTextColour(RGB(255, 0, 0));
  FinishInitLayout();
  return TRUE;
}

CFlowFamilyDialog::ConfigSet CDialog_Nyxar::ChipConfigSet() const {
  ConfigSet words;
  words.fill(0xFFFFFFFFu);
  for (const auto& [shown, slot] : kShownSlots)
    if (slot < m_layout.configArea.size()) words[shown] = m_layout.configArea[slot];
  return words;
}

CFlowFamilyDialog::ConfigSet CDialog_Nyxar::HistoryRowOf(const ConfigSet& words) const {
  ConfigSet row;
  row.fill(0xFFFFFFFFu);
  for (const auto& [shown, slot] : kShownSlots) row[shown] = words[shown];
  return row;
}

std::string CDialog_Nyxar::NonSecureBaseText() const {
  // The chip's boundary (the 1 MB mark while the whole flash is secure), by
  // the address the debugger reaches it at.
  const flows::RegionLayout* ns = m_layout.Find(flows::kRegionApromNs);
  const uint32_t boundary = ns ? ns->base : flows::kNyxarFlashSize;
  return text::SafeFormat("%08X", boundary | (flows::NyxarSecure(m_layout) ? 0u : flows::kNyxarNsAlias));
}

std::string CDialog_Nyxar::OffsetText(int kind, const std::string& typed) const {
  // Before a part is known the region's size is 0, and so is any offset.
  const flows::RegionLayout* region = m_layout.Find(kind);
  return flows::RegionOffsetText(typed, region ? region->size : 0, flows::kNyxarApromOffset);
}

void CDialog_Nyxar::OnOffsetDone() {
  const std::pair<int, int> edits[] = {{IDC_NX_APROM_OFFSET, flows::kRegionAprom},
                                       {IDC_NX_APROMNS_OFFSET, flows::kRegionApromNs}};
  for (const auto& [id, kind] : edits) {
    CString text;
    GetDlgItemText(id, text);
    Lock();
    const std::string shown = OffsetText(kind, text.str());
    Unlock();
    if (shown != text.str()) SetDlgItemText(id, shown.c_str());
  }
}

void CDialog_Nyxar::ChooseApromFile(int f) {
  Lock();
  const bool multi = m_multi[f].enabled;
  Unlock();
  if (!multi) return OnRegionFile(f);
  // The list takes files as large as the flash at offsets of whole 8-byte
  // units; a cancelled list changes nothing.
  if (EditFileList(m_multi[f], flows::kNyxarFlashSize, 8)) RefreshFile(f);
  PublishStateUi(GetState());
}

void CDialog_Nyxar::OnMultiFileMode() {
  Lock();
  m_multi[0].enabled = IsDlgButtonChecked(IDC_NX_MULTI_APROM) == BST_CHECKED;
  m_multi[1].enabled = IsDlgButtonChecked(IDC_NX_MULTI_APROMNS) == BST_CHECKED;
  Unlock();
  RefreshFiles();
  PublishStateUi(GetState());
}

void CDialog_Nyxar::OnClock() {
  const int item = m_clock.GetCurSel();
  if (item < 0 || static_cast<size_t>(item) >= std::size(flows::kNyxarStartClocksKHz)) return;
  Lock();
  m_pConfig->nyxar_ice_max_clock = static_cast<int>(flows::kNyxarStartClocksKHz[item]);
  Unlock();
}

void CDialog_Nyxar::OnDpmPassword() {
  CAppConfig_All& c = *m_pConfig;
  CDialogDPMPassword dlg(this);
  Lock();
  dlg.m_nEnable = {c.nyxar_dpms_keycode_enable ? 1 : 0, c.nyxar_dpmns_keycode_enable ? 1 : 0};
  dlg.m_uWord = {c.nyxar_dpms_keycode0,  c.nyxar_dpms_keycode1,  c.nyxar_dpms_keycode2,  c.nyxar_dpms_keycode3,
                 c.nyxar_dpmns_keycode0, c.nyxar_dpmns_keycode1, c.nyxar_dpmns_keycode2, c.nyxar_dpmns_keycode3};
  Unlock();
  if (dlg.DoModal() != IDOK) return;
  Lock();
  c.nyxar_dpms_keycode_enable = dlg.m_nEnable[0] != 0;
  c.nyxar_dpmns_keycode_enable = dlg.m_nEnable[1] != 0;
  uint32_t* const words[8] = {&c.nyxar_dpms_keycode0,  &c.nyxar_dpms_keycode1,  &c.nyxar_dpms_keycode2,
                              &c.nyxar_dpms_keycode3,  &c.nyxar_dpmns_keycode0, &c.nyxar_dpmns_keycode1,
                              &c.nyxar_dpmns_keycode2, &c.nyxar_dpmns_keycode3};
  for (size_t i = 0; i < 8; ++i) *words[i] = dlg.m_uWord[i];
  Unlock();
}

void CDialog_Nyxar::OnDataScrambling() {
  CDialogDataScrambling dlg(this);
  Lock();
  dlg.m_nEnable[0] = m_pConfig->nyxar_dflash_scramble_enable ? 1 : 0;
  dlg.m_uWord[0] = m_pConfig->nyxar_dflash_scramble_key;
  Unlock();
  if (dlg.DoModal() != IDOK) return;
  Lock();
  m_pConfig->nyxar_dflash_scramble_enable = dlg.m_nEnable[0] != 0;
  m_pConfig->nyxar_dflash_scramble_key = dlg.m_uWord[0];
  Unlock();
}

void CDialog_Nyxar::OnSetting() {
  CAppConfig_All& c = *m_pConfig;
  Lock();
  const bool secure = flows::NyxarSecure(m_layout);
  const uint32_t partId = m_layout.productId;
  const flows::RegionLayout* ns = m_layout.Find(flows::kRegionApromNs);
  const uint32_t boundary = ns ? ns->base : flows::kNyxarFlashSize;
  const uint64_t nsEnd = uint64_t(boundary) + (ns ? ns->size : 0);
  const ConfigSet shown = ConfigTextSet();
  const flows::DpmState dpm = m_layout.dpm;
  const std::vector<flows::XomSpan> chipXom = m_layout.xom;
  const std::array<uint32_t, 4> chipXomInfo = m_layout.xomInfo;
  Unlock();
  settings::CDialogChipSetting_Nyxar dlg(secure, partId, static_cast<int>(flows::kSeriesNyxar), this);
  Lock();
  dlg.m_uConfig[0] = shown[0];
  dlg.m_uConfig[4] = secure ? shown[4] : boundary;
  dlg.m_uConfig[5] = shown[5];
  uint32_t* const addressKeys[4] = {&c.nyxar_xom0_address, &c.nyxar_xom1_address, &c.nyxar_xom2_address,
                                    &c.nyxar_xom3_address};
  uint32_t* const countKeys[4] = {&c.nyxar_xom0_count, &c.nyxar_xom1_count, &c.nyxar_xom2_count, &c.nyxar_xom3_count};
  uint32_t* const ctrlKeys[4] = {&c.nyxar_xom0_ctrl, &c.nyxar_xom1_ctrl, &c.nyxar_xom2_ctrl, &c.nyxar_xom3_ctrl};
  auto insideNonSecure = [&](uint64_t base, uint64_t length) { return base >= boundary && base + length <= nsEnd; };
  // Without secure access only regions the non-secure APROM holds whole are
  // the debugger's to write: the others are dropped from the settings.
  if (!secure)
    for (uint32_t i = 0; i < 4; ++i)
      if ((c.nyxar_xom_write_flag & (1u << i)) &&
          !insideNonSecure(*addressKeys[i], uint64_t(*countKeys[i]) * flows::kNyxarPage))
        c.nyxar_xom_write_flag &= ~(1u << i);
  dlg.m_uXomFlags = c.nyxar_xom_write_flag;
  // A region the settings do not write shows the chip's own, when it has one.
  uint32_t editable = 0xFu;
  for (uint32_t i = 0; i < 4; ++i) {
    if (c.nyxar_xom_write_flag & (1u << i)) {
      dlg.m_uXomAddress[i] = *addressKeys[i];
      dlg.m_uXomCount[i] = *countKeys[i];
      dlg.m_uXomMode[i] = *ctrlKeys[i];
      continue;
    }
    const auto x = std::find_if(chipXom.begin(), chipXom.end(),
                                [i](const flows::XomSpan& span) { return span.index == i && span.length; });
    if (x == chipXom.end()) {
      dlg.m_uXomAddress[i] = 0xFFFFFFFFu;
      dlg.m_uXomCount[i] = 0;
      dlg.m_uXomMode[i] = settings::kXomUnsetByte;
      continue;
    }
    dlg.m_uXomAddress[i] = x->base;
    dlg.m_uXomCount[i] = x->length / flows::kNyxarPage;
    // How the chip's region was set: the low byte of its information word.
    dlg.m_uXomMode[i] = chipXomInfo[i] & 0xFFu;
  }
  // With all four regions taken, those outside the non-secure APROM cannot be
  // changed without secure access.
  uint32_t active = 0;
  for (const flows::XomSpan& x : chipXom)
    if (x.length && x.index < 4) active |= 1u << x.index;
  if (!secure && active == editable)
    for (const flows::XomSpan& x : chipXom)
      if (x.length && x.index < 4 && !insideNonSecure(x.base, x.length)) editable &= ~(1u << x.index);
  // Bit 16 of a side's state: its debug access is disabled already.
  constexpr uint32_t kDisabled = 0x10000u;
  dlg.m_uDpmsState = dpm.secure;
  dlg.m_uDpmnsState = dpm.nonSecure;
  dlg.m_bDpmsLock = c.nyxar_dpms_lock;
  dlg.m_bDpmsDisable = c.nyxar_dpms_disable && !(dpm.secure & kDisabled);
  dlg.m_bDpmsUpdate = c.nyxar_dpms_update;
  dlg.m_bDpmsShow = c.nyxar_dpms_show_password;
  dlg.m_bDpmsRecord = c.nyxar_dpms_record;
  dlg.m_bDpmnsLock = c.nyxar_dpmns_lock;
  dlg.m_bDpmnsDisable = c.nyxar_dpmns_disable && !(dpm.nonSecure & kDisabled);
  dlg.m_bDpmnsUpdate = c.nyxar_dpmns_update;
  dlg.m_bDpmnsShow = c.nyxar_dpmns_show_password;
  dlg.m_bDpmnsRecord = c.nyxar_dpmns_record;
  const uint32_t dpms[4] = {c.nyxar_dpms_psw0, c.nyxar_dpms_psw1, c.nyxar_dpms_psw2, c.nyxar_dpms_psw3};
  const uint32_t dpmns[4] = {c.nyxar_dpmns_psw0, c.nyxar_dpmns_psw1, c.nyxar_dpmns_psw2, c.nyxar_dpmns_psw3};
  std::copy(std::begin(dpms), std::end(dpms), dlg.m_uDpmsPassword);
  std::copy(std::begin(dpmns), std::end(dpmns), dlg.m_uDpmnsPassword);
  dlg.m_bPlmUpdate = c.nyxar_plm_update;
  dlg.m_uPlmStage = c.nyxar_plm_stage;
  dlg.m_uPlmCurrent = dpm.plmStage;
  // All pages with secure access; else the XOM page while a region is the
  // debugger's, and the DPM page.
  dlg.m_uTabMask = secure ? 15u : editable ? 6u : 4u;
  Unlock();
  if (dlg.DoModal() != IDOK) return;
  ConfigSet words = shown;
  words[0] = dlg.m_uConfig[0];
  words[4] = dlg.m_uConfig[4];
  words[5] = dlg.m_uConfig[5];
  TakeConfigSet(words);
  Lock();
  // Without secure access the secure side's choices are not the debugger's to make.
  c.nyxar_dpms_lock = secure && dlg.m_bDpmsLock;
  c.nyxar_dpms_disable = secure && dlg.m_bDpmsDisable;
  c.nyxar_dpms_update = secure && dlg.m_bDpmsUpdate;
  c.nyxar_dpms_show_password = dlg.m_bDpmsShow != 0;
  c.nyxar_dpms_record = dlg.m_bDpmsRecord != 0;
  c.nyxar_dpmns_lock = dlg.m_bDpmnsLock, c.nyxar_dpmns_disable = dlg.m_bDpmnsDisable;
  c.nyxar_dpmns_update = dlg.m_bDpmnsUpdate;
  c.nyxar_dpmns_show_password = dlg.m_bDpmnsShow != 0;
  c.nyxar_dpmns_record = dlg.m_bDpmnsRecord != 0;
  uint32_t* const dpmsOut[4] = {&c.nyxar_dpms_psw0, &c.nyxar_dpms_psw1, &c.nyxar_dpms_psw2, &c.nyxar_dpms_psw3};
  uint32_t* const dpmnsOut[4] = {&c.nyxar_dpmns_psw0, &c.nyxar_dpmns_psw1, &c.nyxar_dpmns_psw2, &c.nyxar_dpmns_psw3};
  for (int i = 0; i < 4; ++i) *dpmsOut[i] = dlg.m_uDpmsPassword[i], *dpmnsOut[i] = dlg.m_uDpmnsPassword[i];
  c.nyxar_plm_update = secure && dlg.m_bPlmUpdate;
  c.nyxar_plm_stage = dlg.m_uPlmStage;
  c.nyxar_xom_write_flag = dlg.m_uXomFlags;
  for (int i = 0; i < 4; ++i) {
    *addressKeys[i] = dlg.m_uXomAddress[i];
    *countKeys[i] = dlg.m_uXomCount[i];
    *ctrlKeys[i] = dlg.m_uXomMode[i];
  }
  Unlock();
}

bool CDialog_Nyxar::RunOptionDialog(settings::ProgramOptions& options, const settings::ProgramOptionContext& context) {
  settings::ProgramOptionContext shown = context;
  Lock();
  shown.variant = flows::NyxarChipEraseAllowed(m_layout) ? 1 : 0;
  Unlock();
  return CFlowFamilyDialog::RunOptionDialog(options, shown);
}

std::string CDialog_Nyxar::FamilyStartRefusal(const flows::StartSelection& selection) const {
  const CAppConfig_All& c = *m_pConfig;
  if (!selection.program) return {};
  const std::optional<uint32_t> serial =
      c.nyxar_program_option_sn_write ? std::optional<uint32_t>(c.nyxar_program_option_sn_address) : std::nullopt;
  if (m_programConfig) {
    std::string refusal = flows::NyxarXomStartRefusal(flows::NyxarXomChoicesOf(c), flows::NyxarSecure(m_layout),
                                                      ConfigTextSet()[4], serial);
    if (!refusal.empty()) return refusal;
  }
  // The serial number's word lies in flash the debugger reaches, on the map of
  // the chip identified (before one is, there is no map to hold it to).
  if (serial && m_layout.productId) return flows::NyxarSerialRangeRefusal(m_layout, *serial);
  return {};
}

void CDialog_Nyxar::OnPartInfoChanged(bool hasText) {
  CFlowFamilyDialog::OnPartInfoChanged(hasText);
  Lock();
  const StateId s = GetState();
  const bool allowed = m_session.EraseChipRefusal(m_layout).empty();
  Unlock();
  const bool on = hasText ? allowed : (s != kStateDisconnected && s != kStateIdle);
  if (CMenu* menu = GetMenu())
    menu->EnableMenuItem(ID_OPERATION_ERASE_CHIP, MF_BYCOMMAND | (on ? MF_ENABLED : MF_GRAYED));
}

void CDialog_Nyxar::LoadSettings() {
  CFlowFamilyDialog::LoadSettings();
  m_apromOffset = m_pConfig->nyxar_aprom_offset;
  m_apromNsOffset = m_pConfig->nyxar_apromns_offset;
  const std::optional<CString> project = ProjectRecordsContainer();
  if (!project) return;
  // Another length is not the record: the parts stay as they were.
  if (std::optional<std::vector<uint8_t>> bytes =
          dialogs::ReadProjectEntry(*project, flows::kNyxarDataFlashRangeTag, flows::kNyxarDataFlashRangeBytes))
    if (auto parts = flows::ParseNyxarDataFlashRange(*bytes)) m_dataFlashParts = *parts;
  auto take = [&](const char* tag, auto& record) {
    const std::optional<std::vector<uint8_t>> bytes = dialogs::ReadProjectEntry(*project, tag, record.size());
    if (!bytes) return;
    Lock();
    std::copy(bytes->begin(), bytes->end(), record.begin());
    Unlock();
  };
  take(kPageMapTag, m_projectPageMap);
  take(kSumsTag, m_projectSums);
}

std::array<uint8_t, 520> CDialog_Nyxar::ProjectPageMap() {
  Lock();
  const std::array<uint8_t, 520> map = m_projectPageMap;
  Unlock();
  return map;
}

std::array<uint8_t, 36> CDialog_Nyxar::ProjectSums() {
  Lock();
  const std::array<uint8_t, 36> sums = m_projectSums;
  Unlock();
  return sums;
}

void CDialog_Nyxar::StoreSettings() {
  CFlowFamilyDialog::StoreSettings();
  m_pConfig->nyxar_aprom_offset = m_apromOffset;
  m_pConfig->nyxar_apromns_offset = m_apromNsOffset;
}

void CDialog_Nyxar::RegionFileTaken(int file) {
  CFlowFamilyDialog::RegionFileTaken(file);
  const int kind = m_rows[static_cast<size_t>(file)].kind;
  if (kind != flows::kRegionDataFlash && kind != flows::kRegionDataFlashNs) return;
  Lock();
  m_dataFlashParts[kind == flows::kRegionDataFlashNs ? 1 : 0] = flows::kNyxarNoDataFlashParts;
  Unlock();
}

void CDialog_Nyxar::ExportFamilyRecords(CAppConfig_All& project, const CString& containerPath) {
  CFlowFamilyDialog::ExportFamilyRecords(project, containerPath);
  // A list goes into the project as its merged image from the region's base;
  // without the secure side the project carries no secure APROM to place.
  Lock();
  if (m_multi[0].InUse() || !flows::NyxarSecure(m_layout)) project.nyxar_aprom_offset = 0;
  if (m_multi[1].InUse()) project.nyxar_apromns_offset = 0;
  Unlock();
  if (!project.nyxar_program_option_write) return;
  std::array<flows::NyxarDataFlashParts, 2> sides{flows::kNyxarNoDataFlashParts, flows::kNyxarNoDataFlashParts};
  Lock();
  const bool secure = flows::NyxarSecure(m_layout);
  flows::ChipLayout layout = PartLayout();
  // The ranges as the project's program run leaves the chip: the CONFIG words
  // it writes, or the erased words of its whole-chip erase; else the chip's.
  if (m_layout.productId && secure) {
    const ConfigSet shown = ConfigTextSet();
    std::optional<std::pair<uint32_t, uint32_t>> words;
    if (project.nyxar_program_chip_setting)
      words.emplace(shown[4], shown[5]);
    else if (flows::NyxarChipEraseAllowed(m_layout) && !project.nyxar_program_option_partial_erase)
      words.emplace(0xFFFFFFFFu, 0xFFFFFFFFu);
    flows::ChipLayout after;
    if (words && flows::NyxarLayoutWith(m_layout, words->first, words->second, after)) layout = std::move(after);
  }
  for (size_t f = 0; f < m_rows.size(); ++f) {
    const int kind = m_rows[f].kind;
    const bool ns = kind == flows::kRegionDataFlashNs;
    if ((kind != flows::kRegionDataFlash || !secure) && !ns) continue;
    const CHexBinFile& image = m_files[f].image;
    if (!image.IsLoaded()) continue;
    const bool hex = image.m_segmentCount > 0;
    const uint32_t start = hex ? image.m_start & ~flows::kNyxarNsAlias : 0;
    sides[ns ? 1 : 0] = flows::NyxarDataFlashPartsOf(
        hex, start, image.m_length, layout.Find(ns ? flows::kRegionDataFlashNs : flows::kRegionDataFlash),
        layout.Find(ns ? flows::kRegionDataFlashNsPart1 : flows::kRegionDataFlashPart1));
  }
  Unlock();
  ExportRegionData(containerPath, flows::kNyxarDataFlashRangeTag, flows::NyxarDataFlashRangeBytes(sides));
}

void CDialog_Nyxar::ReadWindowValues() {
  auto read = [this](int id, int kind) {
    CString typed;
    GetDlgItemText(id, typed);
    // Before a chip is identified no region bounds the offset: the one shown
    // (the settings' own) stays, in whole pages, for the connect to check.
    if (!m_layout.productId)
      return flows::OffsetInRegion(flows::TypedOffsetValue(typed.str(), flows::kNyxarApromOffset), 0x100000000ull,
                                   flows::kNyxarApromOffset);
    return static_cast<uint32_t>(std::stoul(OffsetText(kind, typed.str()), nullptr, 16));
  };
  m_apromOffset = read(IDC_NX_APROM_OFFSET, flows::kRegionAprom);
  m_apromNsOffset = read(IDC_NX_APROMNS_OFFSET, flows::kRegionApromNs);
}

void CDialog_Nyxar::FillJob(flows::FamilyJob& job) const {
  // A binary goes where the settings' offset places it (the window keeps the
  // typed one there before every run); a region that programs its list
  // starts at its base.
  job.offsets[flows::kRegionAprom] = m_multi[0].enabled ? 0 : m_pConfig->nyxar_aprom_offset;
  job.offsets[flows::kRegionApromNs] = m_multi[1].enabled ? 0 : m_pConfig->nyxar_apromns_offset;
  job.batch = m_batch;
  const ConfigSet words = ConfigTextSet();
  flows::NyxarJob n = flows::NyxarJobOf(*m_pConfig, m_layout, words[0], words[4], words[5]);
  n.dataFlashParts = m_dataFlashParts;
  for (int f = 0; f < 2; ++f)
    if (m_multi[f].InUse()) n.listSums[m_rows[static_cast<size_t>(f)].kind] = m_multi[f].FirstFileSum();
  job.family = n;
}

UiProfile CDialog_Nyxar::UiForState(StateId state) {
  UiProfile p = CFlowFamilyDialog::UiForState(state);
  const bool ready = state == kStateConnected || state == kStateCheckTarget;
  const bool offline = m_pConfig->*m_keys.offlineMode;
  // The secure APROM's offset needs the secure side; both serve offline images.
  // A region programming its list has no offset of its own.
  p.Enable({IDC_NX_APROM_OFFSET}, (offline || (ready && flows::NyxarSecure(m_layout))) && !m_multi[0].InUse());
  p.Enable({IDC_NX_APROMNS_OFFSET}, (offline || ready) && !m_multi[1].InUse());
  // A "Multi-File Mode" check goes with its region's button.
  for (const auto& [check, button] :
       {std::pair{IDC_NX_MULTI_APROM, IDC_NX_APROM_FILE}, std::pair{IDC_NX_MULTI_APROMNS, IDC_NX_APROMNS_FILE}}) {
    bool on = false;
    for (const auto& [id, enabled] : p.controls)
      if (id == button) on = enabled;
    p.Enable({check}, on);
  }
  // The clock is chosen before a connect looks for the chip.
  p.Enable({IDC_NX_CLOCK}, state == kStateIdle || state == kStateDisconnected);
  // The unlock codes are chosen while no connect runs; the scrambling is the
  // secure data flash's.
  p.Enable({IDC_NX_DPM_PASSWORD},
           state == kStateIdle || state == kStateDisconnected || (state == kStateConnected && !m_batch));
  p.Enable({IDC_NX_DATA_SCRAMBLING}, state == kStateConnected && !m_batch && flows::NyxarSecure(m_layout));
  // The non-secure APROM's base follows the boundary of the chip identified.
  p.texts.emplace_back(IDC_NX_APROMNS_BASE, CString(NonSecureBaseText()));
  // A connected chip's status names the clock the search found.
  if (state == kStateConnected || state == kStateConnect || state == kStateProgram) {
    uint32_t id = 0;
    m_Holder.GetAdapterIdHeld(&id);
    const CString status(text::SafeFormat(Resource(IDS_CHIP_CONNECTED_SWD_CLOCK, "IDS_CHIP_CONNECTED_SWD_CLOCK").str(),
                                          m_adapter.model.modelName, id, m_pConfig->nyxar_ice_max_clock / 1000));
    for (auto& [control, shown] : p.texts)
      if (control == IDC_STATUS_TEXT) shown = status;
  }
  return p;
}

}  // namespace quillon::families
