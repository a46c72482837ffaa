#include "dialogs/families/jozrek/dialog_jozrek_group.hpp"

#include <optional>
#include <string>

#include "flows/families/jozrek_offline.hpp"
#include "flows/families/jozrek_pages.hpp"
#include "catalogue/chip_info_text.hpp"
#include "flows/families/jozrek_records.hpp"
#include "flows/families/krivax_records.hpp"
#include "common/hex_bin_file.hpp"
#include "dialogs/base/project_io.hpp"
#include "flows/families/krivax_keys.hpp"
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

std::array<flows::KrivaxKeySlot, 8> CDialogJozrekGroup::DefaultOtpKeys() {
  std::array<flows::KrivaxKeySlot, 8> slots;
  for (size_t i = 0; i < slots.size(); ++i) {
    slots[i].attribute = i < 2 ? 0x80040610u : 0x80000000u;
    slots[i].key.fill(0xFF);
  }
  return slots;
}

namespace {
constexpr uint32_t kSecureKeyBytes = 32, kOtpBytes = 4096;
// Without secure access a Jozrek chip's algorithms run above the chip-information
// block at the front of its non-secure RAM.
constexpr uint32_t kNonSecureRamBlock = 96;
// Word 13 of the Jozrek chip-information block: the boot ROM's version.
constexpr size_t kBootRomWord = 13;

// The bytes of a settings file (a project's sub-file when name is set) up to
// capacity; a file that does not load, or is longer, throws the text.
std::vector<uint8_t> SettingFileBytes(const std::string& file, const std::string& name, uint32_t capacity,
                                      unsigned missing, const char* missingName, unsigned tooLong,
                                      const char* tooLongName) {
  CHexBinFile image(capacity);
  CString err;
  const bool loaded = !file.empty() && image.Load(MFilePath(file, name), &err, 0xFF, 4);
  if (!loaded && image.m_length <= capacity) flows::Fail(missing, missingName, 1);
  if (image.m_length > capacity) flows::Fail(tooLong, tooLongName, 1);
  return std::vector<uint8_t>(image.m_data.begin(), image.m_data.begin() + image.m_length);
}
}  // namespace

void CDialogJozrekGroup::LoadSettings() {
  CFlowFamilyDialog::LoadSettings();
  // Records a project keeps beside its region files; a plain configuration, or a
  // record of another size, leaves what the window holds.
  if (!m_pProjectPath || m_pProjectPath->empty()) return;
  const CString project(*m_pProjectPath);
  std::optional<std::vector<uint8_t>> kabl2, rotpk;
  if (&m_group == &flows::JozrekFamilyGroup() && m_pConfig->jozrek_ib_write_flag == flows::kJozrekKabl2Tag)
    if (auto bytes =
            quillon::dialogs::ReadProjectEntry(project, "<KABL2_INFO>", flows::kKabl2InfoLeast, flows::kKabl2InfoMost))
      kabl2 = std::move(bytes);
  if (&m_group == &flows::KrivaxFamilyGroup())
    for (size_t size : {size_t{64}, size_t{160}})
      if (auto bytes = quillon::dialogs::ReadProjectEntry(project, "<ROTPK>", size)) rotpk = std::move(bytes);
  Lock();
  if (kabl2) m_kabl2Info = std::move(*kabl2);
  if (rotpk) m_rotpkKey = std::move(*rotpk);
  Unlock();
}

void CDialogJozrekGroup::TakeOfflineFiles(flows::JozrekOfflineInput& in) const {
  const CAppConfig_All& c = *m_pConfig;
  if (c.jozrek_program_otp)
    in.otp = SettingFileBytes(c.jozrek_file_otp, c.jozrek_name_otp, kOtpBytes, IDS_CAN_NOT_LOAD_OTP_PROGRAMMING,
                              "IDS_CAN_NOT_LOAD_OTP_PROGRAMMING", IDS_INVALID_OTP_FILE, "IDS_INVALID_OTP_FILE");
  if (&m_group != &flows::JozrekFamilyGroup()) return;
  in.programSecureKey = c.jozrek_program_securekey;
  if (in.programSecureKey) {
    // The key file's bytes, zero-padded to the key's 32.
    in.secureKey = SettingFileBytes(c.jozrek_file_securekey, c.jozrek_name_securekey, kSecureKeyBytes,
                                    IDS_CAN_NOT_LOAD_SECURE_KEY_PROGRAMMING, "IDS_CAN_NOT_LOAD_SECURE_KEY_PROGRAMMING",
                                    IDS_INVALID_SECURE_KEY_FILE, "IDS_INVALID_SECURE_KEY_FILE");
    in.secureKey.resize(kSecureKeyBytes, 0);
  }
  // The information block's settings count only with secure access, which
  // writes the block.
  in.ibWriteFlag = in.secureAccess ? c.jozrek_ib_write_flag : 0;
  in.ibSettings = {c.jozrek_ib_setting0, c.jozrek_ib_setting1, c.jozrek_ib_setting2,
                   c.jozrek_ib_setting3, c.jozrek_ib_setting4, c.jozrek_ib_setting5};
  if (in.chip.chipInfo.size() > kBootRomWord) in.bootRomVersion = in.chip.chipInfo[kBootRomWord];
  if (in.chip.nonSecureOnly && in.chip.ramBase >= kNonSecureRamBlock)
    in.nsRamBase = in.chip.ramBase - kNonSecureRamBlock;
}

void CDialogJozrekGroup::TakeKrivaxOfflineKeys(flows::JozrekOfflineInput& in) {
  const CAppConfig_All& c = *m_pConfig;
  in.programSecureKey = c.jozrek_program_securekey;
  in.keyStoreFlag = c.krivax_ks_otpkey_write_flag;
  Lock();
  in.rotpk = m_rotpkKey;
  in.keySlots = m_ksOtpKeys;
  in.keySlotMask = m_ksOtpKeyMask;
  Unlock();
  // The root-key file chosen, read now; a project's container is no key file
  // and leaves the project's key.
  if (in.programSecureKey && (in.keyStoreFlag & flows::kKsRotpk) && !c.krivax_file_rotpk.empty()) {
    bool loaded = false;
    flows::LoadRotpkFile(c.krivax_file_rotpk, in.rotpk, loaded);
  }
}

flows::OfflinePlan CDialogJozrekGroup::PlanOffline(OfflineBuild& b) {
  const CAppConfig_All& c = *m_pConfig;
  const bool krivax = &m_group == &flows::KrivaxFamilyGroup();
  flows::JozrekOfflineInput in;
  in.group = &m_group;
  TakeOfflineBuild(b, in);
  Lock();
  // The image is built for the chip the last connect identified.
  in.chip = m_layout;
  in.kabl2Info = m_kabl2Info;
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
    TakeKrivaxOfflineKeys(in);
  } else {
    in.programKprom = c.jozrek_program_kprom;
    in.kpromRecord = {c.jozrek_kprom_option_key0,
                      c.jozrek_kprom_option_key1,
                      c.jozrek_kprom_option_key2,
                      static_cast<uint32_t>(c.jozrek_kprom_option_kpmax),
                      static_cast<uint32_t>(c.jozrek_kprom_option_kemax),
                      c.jozrek_kprom_option_keyen};
  }
  TakeOfflineFiles(in);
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
