#include "dialogs/families/jozrek/dialog_jozrek_group.hpp"

#include <cstdio>
#include <optional>
#include <string>
#include <utility>

#include "dialogs/families/common/image_file.hpp"
#include "dialogs/families/common/jozrek_chip_setting.hpp"
#include "dialogs/families/common/trust_boot_info.hpp"
#include "flows/families/jozrek_offline.hpp"
#include "flows/families/frazzik.hpp"
#include "flows/families/krivax_keys.hpp"
#include "flows/families/jozrek_pages.hpp"
#include "flows/families/jozrek_start.hpp"
#include "common/mfile.hpp"
#include "catalogue/chip_info_text.hpp"
#include "flows/families/jozrek_records.hpp"
#include "flows/families/krivax_records.hpp"
#include "common/hex_bin_file.hpp"
#include "dialogs/base/project_io.hpp"
#include "dialogs/base/file_choice.hpp"
#include "dialogs/settings/keys/dialog_keystore_otp.hpp"
#include "dialogs/settings/keys/dialog_secret_words.hpp"
#include "dialogs/settings/keys/imgtool_dialog.hpp"
#include "dialogs/settings/options/dialog_small_options.hpp"
#include "dialogs/settings/keys/rotpk_dialog.hpp"
#include "dialogs/settings/security/trustzone_containers.hpp"
#include "flows/flow_texts.hpp"
#include "flows/setting_files.hpp"
#include "platform/text/string_ids.hpp"

namespace quillon::families {
namespace {

constexpr uint32_t kXomPage = 2048;
// DPM state word bit 16: the side is closed already.
constexpr uint32_t kDpmSideClosed = 0x10000u;
// The configuration dialog's pages: words, XOM, boundary, DPM, life cycle.
constexpr unsigned kAllPages = 31, kXomAndDpmPages = 10, kDpmPage = 8;
// Jozrek's: words, KPROM, XOM, secure setting.
constexpr unsigned kJozrekAllPages = 15, kJozrekXomAndSecurePages = 12, kJozrekSecurePage = 8;
// A region word the non-secure debugger sees as 1: active, but not its to see.
constexpr uint32_t kHiddenXom = 1;
constexpr uint32_t kNonSecureAlias = 0x10000000u;

// Whether [base, base + pages) lies wholly in the region (its non-secure
// addresses taken as the physical ones).
bool InsideRegion(const flows::ChipLayout& chip, int kind, uint64_t base, uint64_t end) {
  const flows::RegionLayout* r = chip.Find(kind);
  if (!r) return false;
  const uint64_t from = r->base & ~0x10000000u;
  return base >= from && end <= from + r->size;
}

bool InsideNonSecure(const flows::ChipLayout& chip, uint32_t word) {
  const uint64_t base = word >> 8, end = base + uint64_t(word & 0xFFu) * kXomPage;
  return InsideRegion(chip, flows::kRegionApromNs, base, end) || InsideRegion(chip, flows::kRegionApromNs1, base, end);
}

// The key-store operation radios, in the order of the operation's values
// (0 root key, 1 OTP keys, 2 both).
constexpr int kKeyStoreOperations[] = {IDC_KV_OP_ROTPK, IDC_KV_OP_OTPKEY, IDC_KV_OP_BOTH};
// The key-store dialog of the family: eight slots, the metadata flags it
// offers, two slots taking the default metadata.
constexpr unsigned kKeyStoreSlots = 8, kKeyStoreCapability = 3891, kKeyStoreDefaultSlots = 2;
constexpr uint32_t kKeyStoreDefaultMeta = 0x80040610u;

// The operation a key-store word asks for, as the radios show it.
int KeyStoreOperationOf(uint32_t word) {
  const bool rotpk = word & flows::kKsRotpk, otp = word & flows::kKsOtpKeys;
  return rotpk && otp ? 2 : otp ? 1 : 0;
}

// The chip's non-secure base as its connect read it (physical address; the
// flash's end when the chip has no non-secure APROM).
uint32_t ChipNonSecureBase(const flows::ChipLayout& chip) {
  const flows::RegionLayout* ns = chip.Find(flows::kRegionApromNs);
  return ns && ns->Present() ? ns->base & ~kNonSecureAlias : chip.record.flashSize;
}

// The information block's region words: start / 2048 in bits 20-31, length
// in bits 2-19; LDROM starts at kInfoSecondArea.
constexpr int kInfoRegions = 6;
constexpr uint32_t kInfoSecondArea = 0x100000u;
uint32_t CAppConfig_All::*const kInfoSettings[kInfoRegions] = {
    &CAppConfig_All::jozrek_ib_setting0, &CAppConfig_All::jozrek_ib_setting1, &CAppConfig_All::jozrek_ib_setting2,
    &CAppConfig_All::jozrek_ib_setting3, &CAppConfig_All::jozrek_ib_setting4, &CAppConfig_All::jozrek_ib_setting5};

// The chip's region word i as its connect read it (0: none).
uint32_t ChipXomWord(const flows::ChipLayout& chip, uint32_t i) {
  for (const flows::XomSpan& x : chip.xom)
    if (x.index == i) return x.base << 8 | (x.length / kXomPage & 0xFFu);
  return 0;
}

}  // namespace

BEGIN_MESSAGE_MAP(CDialogJozrekGroup, CFlowFamilyDialog)
ON_BN_CLICKED(IDC_CONNECT, &CDialogJozrekGroup::OnConnect)
ON_BN_CLICKED(IDC_FAMILY_START, &CDialogJozrekGroup::OnFamilyStart)
ON_BN_CLICKED(IDC_JZ_LDROM_FILE, &CDialogJozrekGroup::OnLdrom)
ON_BN_CLICKED(IDC_JZ_APROM_FILE, &CDialogJozrekGroup::OnAprom)
ON_BN_CLICKED(IDC_JZ_APROMNS_FILE, &CDialogJozrekGroup::OnApromNs)
ON_BN_CLICKED(IDC_JZ_DFLASH_FILE, &CDialogJozrekGroup::OnDataFlash)
ON_BN_CLICKED(IDC_FAMILY_SETTING, &CDialogJozrekGroup::OnSetting)
ON_COMMAND(ID_JZ_CHIP_SETTINGS, &CDialogJozrekGroup::OnChipSettingsCommand)
ON_STN_CLICKED(IDC_FAMILY_OPTIONS, &CDialogJozrekGroup::OnOptions)
ON_STN_CLICKED(IDC_KV_KEYSTORE_OTPKEY, &CDialogJozrekGroup::OnKeyStoreOtpKeys)
ON_STN_CLICKED(IDC_KV_DATA_SCRAMBLING, &CDialogJozrekGroup::OnDataScrambling)
ON_STN_CLICKED(IDC_JZ_PROTECTION_OPTIONS, &CDialogJozrekGroup::OnProtectionOptions)
ON_STN_CLICKED(IDC_JZ_TRUST_BOOT_INFO, &CDialogJozrekGroup::OnTrustBootInfo)
ON_BN_CLICKED(IDC_JZ_OTP_FILE, &CDialogJozrekGroup::OnOtp)
ON_BN_CLICKED(IDC_JZ_KEY_FILE, &CDialogJozrekGroup::OnKeyFile)
ON_STN_CLICKED(IDC_KV_ROTPK_OPTION, &CDialogJozrekGroup::OnRotpkOption)
ON_CONTROL_RANGE(EN_KILLFOCUS, IDC_JZ_APROM_OFFSET, IDC_JZ_APROM_OFFSET, &CDialogJozrekGroup::OnOffsetDone)
ON_CONTROL_RANGE(EN_KILLFOCUS, IDC_JZ_APROMNS_OFFSET, IDC_JZ_APROMNS_OFFSET, &CDialogJozrekGroup::OnOffsetDone)
ON_BN_CLICKED(IDC_JZ_APROM_BANK0, &CDialogJozrekGroup::OnBank)
ON_BN_CLICKED(IDC_JZ_APROM_BANK1, &CDialogJozrekGroup::OnBank)
ON_BN_CLICKED(IDC_JZ_APROMNS_BANK0, &CDialogJozrekGroup::OnBank)
ON_BN_CLICKED(IDC_JZ_APROMNS_BANK1, &CDialogJozrekGroup::OnBank)
ON_BN_CLICKED(IDC_JZ_MULTI_APROM, &CDialogJozrekGroup::OnMultiFileMode)
ON_BN_CLICKED(IDC_JZ_MULTI_APROMNS, &CDialogJozrekGroup::OnMultiFileMode)
END_MESSAGE_MAP()

namespace {
// The entries a project records its images' starts in. A Krivax project keeps
// a non-secure image's start without the alias bit, and the secure side's
// only while the connect reached it.
constexpr RecordedStarts::Entry kJozrekStarts[] = {
    {flows::kRegionAprom, 0}, {flows::kRegionApromNs, 1}, {flows::kRegionLdrom, 4}};
constexpr RecordedStarts::Entry kKrivaxStarts[] = {
    {flows::kRegionAprom, 0, 0, true},  {flows::kRegionApromNs, 1, kNonSecureAlias},
    {flows::kRegionAprom1, 2, 0, true}, {flows::kRegionApromNs1, 3, kNonSecureAlias},
    {flows::kRegionLdrom, 4, 0, true},  {flows::kRegionDataFlash, 5, 0, true}};
}  // namespace

CDialogJozrekGroup::CDialogJozrekGroup(CAppConfig_All* settings, std::string* projectPath, uint32_t seriesId,
                                       uint32_t displaySeriesId, UINT templateId, const flows::JozrekGroup& group,
                                       std::span<const RegionControls> controls, CWnd* parent)
    : CFlowFamilyDialog(settings, projectPath, seriesId, displaySeriesId, templateId,
                        flows::FamilyOfDialog(group.dialogClass), controls, parent),
      m_group(group) {
  m_historyKey = &CAppConfig_All::jozrek_config_history;
  // The box shows of each set the words that tell rows apart.
  m_historyCompared = m_historyShown = flows::kJozrekHistoryCompared;
  m_recordedStarts = IsKrivax() ? RecordedStarts(kKrivaxStarts) : RecordedStarts(kJozrekStarts);
}

BOOL CDialogJozrekGroup::OnInitDialog() {
  CDialogMain::OnInitDialog();
  InitFamilyWindow();
  InitConfigTexts({0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu});
  FillConfigHistory();
  SetDlgItemText(IDC_JZ_APROM_OFFSET, "0");
  SetDlgItemText(IDC_JZ_APROMNS_OFFSET, "0");
  if (IsKrivax()) {
    // Each bank's offset as the settings keep it; the rows show bank 0.
    const CAppConfig_All& c = *m_pConfig;
    const uint32_t kept[2][2] = {{c.jozrek_aprom_offset, c.jozrek_aprom_bank1_offset},
                                 {c.jozrek_apromns_offset, c.jozrek_apromns_bank1_offset}};
    Lock();
    for (int row = 0; row < 2; ++row)
      for (int bank = 0; bank < 2; ++bank) {
        char text[16];
        std::snprintf(text, sizeof text, "%X", kept[row][bank]);
        m_bankOffsets[row].text[bank] = text;
      }
    Unlock();
    ShowBanks();
  }
  // "Disconnected" reads red until a chip answers.
  if (CWnd* status = GetDlgItem(IDC_STATUS_TEXT)) status->SetTextColour(RGB(255, 0, 0));
  // The command links read as links (a template without one skips it); each
  // waits for a chip that allows it.
  const std::pair<int, CHyperLink*> links[] = {
      {IDC_FAMILY_OPTIONS, &m_linkOptions},        {IDC_JZ_PROTECTION_OPTIONS, &m_linkProtection},
      {IDC_JZ_TRUST_BOOT_INFO, &m_linkTrustBoot},  {IDC_KV_KEYSTORE_OTPKEY, &m_linkKeyStore},
      {IDC_KV_DATA_SCRAMBLING, &m_linkScrambling}, {IDC_KV_ROTPK_OPTION, &m_linkRotpkOption}};
  for (auto [id, link] : links)
    if (GetDlgItem(id) && link->SubclassDlgItem(id, this)) StyleFileLinks({}, *link);
  if (IsKrivax()) {
    CheckDlgButton(IDC_KV_CHECK_KEYSTORE, m_pConfig->jozrek_program_securekey ? BST_CHECKED : BST_UNCHECKED);
    const int operation = KeyStoreOperationOf(m_pConfig->krivax_ks_otpkey_write_flag);
    for (int op = 0; op < 3; ++op)
      CheckDlgButton(kKeyStoreOperations[op], op == operation ? BST_CHECKED : BST_UNCHECKED);
  }
  // The Tool menu's items the family has.
  const UINT toolItems[2] = {IsKrivax() ? ID_TOOL_SIGNED_IMAGE : ID_TOOL_SECURE_BOOT_KEY, ID_TOOL_OTP_FILE};
  if (CMenu* menu = GetMenu()) {
    for (UINT id : toolItems) menu->EnableMenuItem(id, MF_BYCOMMAND | MF_ENABLED);
    // The Krivax whole-chip erase waits for a chip whose stage allows it.
    if (IsKrivax()) menu->EnableMenuItem(ID_OPERATION_ERASE_CHIP, MF_BYCOMMAND | MF_GRAYED);
  }
  ShowKeyRow();
  ShowNonSecureBase();
  FinishInitLayout();
  return TRUE;
}

std::optional<CFlowFamilyDialog::OtpMemoryArea> CDialogJozrekGroup::OtpMemory() const {
  OtpMemoryArea area;
  area.readable = m_layout.Find(flows::kRegionAprom) != nullptr;
  return area;
}

void CDialogJozrekGroup::CreateSignedImage() {
  if (!IsKrivax()) return;
  CDialogImgtool dlg(0, 0, 0, nullptr);
  dlg.DoModal();
}

std::array<uint32_t, 4> CDialogJozrekGroup::ConfigToProgram() const { return ConfigTextWords(); }

namespace {
constexpr uint32_t kSecureKeyBytes = 32;
// The word of the chip-information block that names the boot ROM.
constexpr size_t kBootRomWord = flows::kJozrekBootRomInfoWord;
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
  m_recordedStarts.Read(project);
  Unlock();
}

void CDialogJozrekGroup::FillOfflineJob(flows::FamilyJob& job) const {
  flows::JozrekOfflineChoice choice;
  choice.kabl2Info = m_kabl2Info;
  choice.rotpk = m_rotpkKey;
  choice.keySlotMask = m_ksOtpKey.slots;
  for (size_t i = 0; i < choice.keySlots.size(); ++i) choice.keySlots[i] = {m_ksOtpKey.meta[i], m_ksOtpKey.keys[i]};
  job.offline.family = std::move(choice);
}

uint32_t CDialogJozrekGroup::OfflinePageSize() const { return flows::kMapPage; }

std::string CDialogJozrekGroup::OffsetText(int edit, const std::string& typed) const {
  // Without an identified part the offset is 0; on Krivax the edit is the
  // shown bank's.
  const int row = edit == IDC_JZ_APROM_OFFSET ? 0 : 1;
  const flows::RegionLayout* r = m_layout.Find(BankKind(row, IsKrivax() ? m_shownBank[row] : 0));
  return flows::RegionOffsetText(typed, r ? r->size : 0, flows::kJozrekRegionOffset);
}

void CDialogJozrekGroup::OnFamilyStart() { StartOperation(0); }

void CDialogJozrekGroup::OnSetting() {
  Lock();
  const flows::ChipLayout chip = m_layout;
  Unlock();
  // The dialogs work with the identified part's sizes.
  if (chip.partCode == 0) return;
  const bool secure = chip.Find(flows::kRegionAprom) != nullptr;
  if (IsKrivax())
    OpenKrivaxSetting(chip, secure);
  else
    OpenJozrekSetting(chip, secure);
}

void CDialogJozrekGroup::OnChipSettingsCommand() {
  Lock();
  const flows::ChipLayout chip = m_layout;
  Unlock();
  // Before a chip is identified nothing limits the access: the dialog offers
  // every page, and its OK keeps every setting it shows.
  const bool secure = chip.partCode == 0 || chip.Find(flows::kRegionAprom) != nullptr;
  if (IsKrivax())
    OpenKrivaxSetting(chip, secure);
  else
    OpenJozrekSetting(chip, secure);
}

void CDialogJozrekGroup::OpenKrivaxSetting(const flows::ChipLayout& chip, bool secure) {
  CAppConfig_All& c = *m_pConfig;
  const uint32_t flash = chip.record.flashSize;
  settings::CDialogChipSetting_Krivax dlg(flash, kXomPage, secure ? TRUE : FALSE, static_cast<int>(m_uChipSeries),
                                          this);
  Lock();
  const std::array<uint32_t, 4> words = ConfigTextWords();
  std::copy(words.begin(), words.end(), dlg.m_uConfig);
  uint32_t* settingXom[4] = {&c.jozrek_xom_setting0, &c.jozrek_xom_setting1, &c.jozrek_xom_setting2,
                             &c.jozrek_xom_setting3};
  // Without secure access the debugger reaches only the regions the non-secure
  // APROM holds whole: the others are not kept.
  if (!secure)
    for (uint32_t i = 0; i < 4; ++i)
      if ((c.jozrek_xom_write_flag & (1u << i)) && !InsideNonSecure(chip, *settingXom[i]))
        c.jozrek_xom_write_flag &= ~((1u << i) | (1u << (24 + i)));
  dlg.m_uXomFlags = c.jozrek_xom_write_flag;
  for (uint32_t i = 0; i < 4; ++i)
    dlg.m_uXomRegion[i] = (c.jozrek_xom_write_flag & (1u << i)) ? *settingXom[i] : ChipXomWord(chip, i);
  const bool nonSecureXom = flows::KrivaxXomEditMask(chip, secure) != 0;
  // The boundary may be chosen while the chip has none or is still in a
  // development stage.
  const flows::RegionLayout* ns = chip.Find(flows::kRegionApromNs);
  const uint32_t partBase = ns ? ns->base & ~0x10000000u : flash;
  const bool partMirror = chip.Find(flows::kRegionApromNs1) != nullptr;
  const bool editable = secure && (chip.dpm.plmStage <= 1 || partBase >= flash);
  dlg.m_bAllowNsRegion = editable ? 1 : 0;
  const bool write = editable && c.jozrek_nonsecure_base_write;
  dlg.m_bNsRegion = write ? 1 : 0;
  dlg.m_uNscba = write ? c.jozrek_nonsecure_base_address : partBase;
  dlg.m_bMirror = (write ? c.jozrek_mirror_boundary : partMirror) ? 1 : 0;
  dlg.m_uDpmsState = chip.dpm.secure;
  dlg.m_uDpmnsState = chip.dpm.nonSecure;
  dlg.m_bDpmsLock = c.jozrek_secure_region_lock;
  dlg.m_bDpmnsLock = c.jozrek_all_region_lock;
  // A side that is closed already is not offered its close again.
  dlg.m_bDpmsDisable = c.jozrek_secure_region_close && !(chip.dpm.secure & kDpmSideClosed);
  dlg.m_bDpmnsDisable = c.jozrek_all_region_close && !(chip.dpm.nonSecure & kDpmSideClosed);
  dlg.m_bDpmsUpdate = c.krivax_dpms_update;
  dlg.m_bDpmsShow = c.krivax_dpms_show_password;
  dlg.m_bDpmsRecord = c.krivax_dpms_record;
  dlg.m_bDpmnsUpdate = c.krivax_dpmns_update;
  dlg.m_bDpmnsShow = c.krivax_dpmns_show_password;
  dlg.m_bDpmnsRecord = c.krivax_dpmns_record;
  const uint32_t* dpms[4] = {&c.krivax_dpms_psw0, &c.krivax_dpms_psw1, &c.krivax_dpms_psw2, &c.krivax_dpms_psw3};
  const uint32_t* dpmns[4] = {&c.krivax_dpmns_psw0, &c.krivax_dpmns_psw1, &c.krivax_dpmns_psw2, &c.krivax_dpmns_psw3};
  for (int i = 0; i < 4; ++i) dlg.m_uDpmsPassword[i] = *dpms[i], dlg.m_uDpmnsPassword[i] = *dpmns[i];
  dlg.m_bPlmUpdate = c.krivax_plm_update;
  dlg.m_uPlmStage = c.krivax_plm_stage;
  dlg.m_uPlmCurrent = chip.dpm.plmStage;
  dlg.m_uTabMask = secure ? kAllPages : nonSecureXom ? kXomAndDpmPages : kDpmPage;
  Unlock();
  if (dlg.DoModal() != IDOK) return;
  Lock();
  c.jozrek_xom_write_flag = dlg.m_uXomFlags;
  for (uint32_t i = 0; i < 4; ++i) *settingXom[i] = dlg.m_uXomRegion[i];
  c.jozrek_nonsecure_base_write = dlg.m_bNsRegion != 0;
  c.jozrek_mirror_boundary = dlg.m_bMirror != 0;
  c.jozrek_nonsecure_base_address = dlg.m_bNsRegion ? dlg.m_uNscba : partBase;
  c.jozrek_secure_region_lock = dlg.m_bDpmsLock != 0;
  c.jozrek_all_region_lock = dlg.m_bDpmnsLock != 0;
  c.jozrek_secure_region_close = dlg.m_bDpmsDisable != 0;
  c.jozrek_all_region_close = dlg.m_bDpmnsDisable != 0;
  c.krivax_dpms_update = dlg.m_bDpmsUpdate != 0;
  c.krivax_dpms_show_password = dlg.m_bDpmsShow != 0;
  c.krivax_dpms_record = dlg.m_bDpmsRecord != 0;
  c.krivax_dpmns_update = dlg.m_bDpmnsUpdate != 0;
  c.krivax_dpmns_show_password = dlg.m_bDpmnsShow != 0;
  c.krivax_dpmns_record = dlg.m_bDpmnsRecord != 0;
  uint32_t* dpmsOut[4] = {&c.krivax_dpms_psw0, &c.krivax_dpms_psw1, &c.krivax_dpms_psw2, &c.krivax_dpms_psw3};
  uint32_t* dpmnsOut[4] = {&c.krivax_dpmns_psw0, &c.krivax_dpmns_psw1, &c.krivax_dpmns_psw2, &c.krivax_dpmns_psw3};
  for (int i = 0; i < 4; ++i) *dpmsOut[i] = dlg.m_uDpmsPassword[i], *dpmnsOut[i] = dlg.m_uDpmnsPassword[i];
  c.krivax_plm_update = dlg.m_bPlmUpdate != 0;
  c.krivax_plm_stage = dlg.m_uPlmStage;
  if (!secure) {
    // The secure side's settings need the secure side.
    c.jozrek_nonsecure_base_write = false;
    c.jozrek_secure_region_lock = false;
    c.jozrek_secure_region_close = false;
    c.krivax_dpms_update = false;
    c.krivax_plm_update = false;
  }
  Unlock();
  TakeConfigWords({dlg.m_uConfig[0], dlg.m_uConfig[1], dlg.m_uConfig[2], dlg.m_uConfig[3]});
}

void CDialogJozrekGroup::OpenJozrekSetting(const flows::ChipLayout& chip, bool secure) {
  CAppConfig_All& c = *m_pConfig;
  const uint32_t chipNsBase = ChipNonSecureBase(chip);
  settings::CDialogChipSetting_Jozrek dlg(chip.record.flashSize, kXomPage, secure ? TRUE : FALSE, TRUE,
                                          static_cast<int>(m_uChipSeries), this);
  Lock();
  const std::array<uint32_t, 4> words = ConfigTextWords();
  std::copy(words.begin(), words.end(), dlg.m_uConfig);
  const uint32_t settingXom[4] = {c.jozrek_xom_setting0, c.jozrek_xom_setting1, c.jozrek_xom_setting2,
                                  c.jozrek_xom_setting3};
  // Without secure access the debugger cannot set up a region in the secure
  // flash: such regions are not kept.
  if (!secure)
    for (uint32_t i = 0; i < 4; ++i)
      if ((c.jozrek_xom_write_flag & (1u << i)) && (settingXom[i] >> 8) < chipNsBase)
        c.jozrek_xom_write_flag &= ~((1u << i) | (1u << (24 + i)));
  // The region words as the chip-information block gave them.
  std::array<uint32_t, 4> chipXom{};
  for (uint32_t i = 0; i < 4; ++i) chipXom[i] = chip.chipInfo.size() > 8 + i ? chip.chipInfo[8 + i] : 0u;
  LoadJozrekChipSetting(c, chip.record, chipXom, dlg);
  const bool write = secure && c.jozrek_nonsecure_base_write;
  dlg.m_uNscba = write ? c.jozrek_nonsecure_base_address : chipNsBase;
  dlg.m_bNsRegion = c.jozrek_nonsecure_base_write ? 1 : 0;
  dlg.m_bSecureLock = c.jozrek_secure_region_lock ? 1 : 0;
  // A chip whose every region is hidden from the non-secure debugger has no
  // XOM page to offer.
  bool allHidden = true;
  for (uint32_t i = 0; i < 4; ++i) allHidden = allHidden && dlg.m_uXomRegion[i] == kHiddenXom;
  dlg.m_uTabMask = secure ? kJozrekAllPages : allHidden ? kJozrekSecurePage : kJozrekXomAndSecurePages;
  Unlock();
  if (dlg.DoModal() != IDOK) return;
  Lock();
  StoreJozrekChipSetting(c, dlg);
  c.jozrek_nonsecure_base_write = dlg.m_bNsRegion != 0;
  c.jozrek_secure_region_lock = dlg.m_bSecureLock != 0;
  c.jozrek_nonsecure_base_address = dlg.m_bNsRegion ? dlg.m_uNscba : chipNsBase;
  if (!secure) {
    // The key protection, the boundary and the secure lock need the secure side.
    c.jozrek_program_kprom = false;
    c.jozrek_nonsecure_base_write = false;
    c.jozrek_secure_region_lock = false;
  }
  Unlock();
  TakeConfigWords({dlg.m_uConfig[0], dlg.m_uConfig[1], dlg.m_uConfig[2], dlg.m_uConfig[3]});
  ShowNonSecureBase();
}

uint32_t CDialogJozrekGroup::NonSecureBaseShown() const {
  const CAppConfig_All& c = *m_pConfig;
  const flows::ChipLayout& chip = m_layout;
  if (chip.productId == 0) return c.jozrek_nonsecure_base_write ? c.jozrek_nonsecure_base_address : kJozrekNsBaseShown;
  // A boundary the chip settings write is the one a Start lays the part out by.
  if (chip.Find(flows::kRegionAprom) && c.jozrek_program_chipsetting && c.jozrek_nonsecure_base_write) {
    try {
      return ChipNonSecureBase(flows::JozrekLayoutAtBoundary(chip, c.jozrek_nonsecure_base_address, true));
    } catch (const CICEException&) {
      // A part the catalogue cannot lay out so keeps the chip's.
    }
  }
  const flows::RegionLayout* ns = chip.Find(flows::kRegionApromNs);
  // Without secure access the region goes by its non-secure address.
  return ns && ns->Present() ? ns->base : chip.record.flashSize;
}

void CDialogJozrekGroup::ShowNonSecureBase() {
  if (IsKrivax()) return;
  Lock();
  const uint32_t base = NonSecureBaseShown();
  Unlock();
  char text[16];
  std::snprintf(text, sizeof text, "%08X", base);
  SetDlgItemText(IDC_JZ_NS_BASE, text);
}

bool CDialogJozrekGroup::NewBootRom() const {
  const std::vector<uint32_t>& info = m_layout.chipInfo;
  return info.size() <= kBootRomWord || info[kBootRomWord] == flows::kJozrekNewBootRom;
}

void CDialogJozrekGroup::OnProtectionOptions() {
  if (IsKrivax()) return;
  CAppConfig_All& c = *m_pConfig;
  // The Chip Setting box as shown: the window takes its boxes at a Start.
  const bool chipSetting = IsDlgButtonChecked(IDC_FAMILY_CHECK_CONFIG) == BST_CHECKED;
  Lock();
  const flows::ChipLayout chip = m_layout;
  // The secure APROM the block's APROM regions lie in ends at the boundary a
  // Start writes, else at the chip's.
  const uint32_t nsBase =
      chipSetting && c.jozrek_nonsecure_base_write ? c.jozrek_nonsecure_base_address : ChipNonSecureBase(chip);
  const flows::RegionLayout* ldrom = chip.Find(flows::kRegionLdrom);
  CDialogInfoBlockOption dlg(nsBase, ldrom ? ldrom->size : 0, this);
  // The KaBL2 tag is no choice of regions: the words then hold the KaBL2
  // information's place.
  const uint32_t flag = c.jozrek_ib_write_flag == flows::kJozrekKabl2Tag ? 0 : c.jozrek_ib_write_flag;
  for (int i = 0; i < kInfoRegions; ++i) {
    const uint32_t word = c.*kInfoSettings[i];
    dlg.m_regions[i] = {(flag >> i) & 1 ? 1 : 0, (word >> 20) * 2048u, word & 0xFFFFCu};
  }
  Unlock();
  if (dlg.DoModal() != IDOK) return;
  Lock();
  uint32_t chosen = 0;
  for (int i = 0; i < kInfoRegions; ++i) {
    const settings::InfoRegion& r = dlg.m_regions[i];
    if (r.enabled && r.start != 0xFFFFFFFFu) {
      chosen |= 1u << i;
      if (r.start >= kInfoSecondArea) chosen |= 1u << (16 + i);
    }
    c.*kInfoSettings[i] = ((r.start & 0xFFFFF800u) << 9) | (r.size & 0xFFFFCu);
  }
  c.jozrek_ib_write_flag = chosen;
  Unlock();
  SaveSettings(false);
}

void CDialogJozrekGroup::OnTrustBootInfo() {
  if (IsKrivax()) return;
  CAppConfig_All& c = *m_pConfig;
  Lock();
  const uint32_t flash = m_layout.record.flashSize;
  const bool tagged = c.jozrek_ib_write_flag == flows::kJozrekKabl2Tag;
  TrustBootInfo held{tagged, m_kabl2Path, m_kabl2Info, std::nullopt};
  // The place the settings keep goes with a file taken in this window.
  if (tagged && !m_kabl2Path.IsEmpty()) held.offset = c.jozrek_ib_setting0;
  Unlock();
  if (!EditTrustBootInfo(this, flash, held)) return;
  Lock();
  if (held.enabled) {
    m_kabl2Path = held.path;
    c.jozrek_ib_write_flag = flows::kJozrekKabl2Tag;
    c.jozrek_ib_setting0 = held.offset.value_or(c.jozrek_ib_setting0);
    m_kabl2Info = held.info;
  } else if (tagged) {
    c.jozrek_ib_write_flag = 0;
  }
  Unlock();
}

void CDialogJozrekGroup::OnOffsetDone(UINT id) {
  CString text;
  GetDlgItemText(static_cast<int>(id), text);
  Lock();
  const std::string shown = OffsetText(static_cast<int>(id), text.str());
  Unlock();
  if (shown != text.str()) SetDlgItemText(static_cast<int>(id), shown.c_str());
}

void CDialogJozrekGroup::OnKeyStoreOtpKeys() {
  if (!IsKrivax()) return;
  CDialogKeyStoreOTPKey dlg(kKeyStoreSlots, kKeyStoreCapability, kKeyStoreDefaultSlots, kKeyStoreDefaultMeta, this);
  Lock();
  dlg.m_uSelectionMask = m_ksOtpKey.slots;
  dlg.m_uReverseMask = m_ksOtpReverse;
  for (size_t i = 0; i < kKeyStoreSlots; ++i) {
    dlg.m_uAttribute[i] = m_ksOtpKey.meta[i];
    dlg.m_strPath[i] = CString(m_ksOtpPaths[i]);
  }
  Unlock();
  if (dlg.DoModal() != IDOK) return;
  Lock();
  // Only the chosen slots keep key bytes; the others read erased.
  m_ksOtpKey.keys = flows::KrivaxOtpKeys::Erased();
  m_ksOtpKey.slots = dlg.m_uSelectionMask;
  m_ksOtpReverse = dlg.m_uReverseMask;
  for (size_t i = 0; i < kKeyStoreSlots; ++i) {
    m_ksOtpKey.meta[i] = dlg.m_uAttribute[i];
    m_ksOtpPaths[i] = dlg.m_strPath[i].str();
    if (!(m_ksOtpKey.slots & (1u << i))) continue;
    const std::vector<uint8_t>& bytes = dlg.m_keyData[i].bytes();
    std::copy_n(bytes.begin(), std::min<size_t>(bytes.size(), m_ksOtpKey.keys[i].size()), m_ksOtpKey.keys[i].begin());
  }
  Unlock();
}

void CDialogJozrekGroup::OnDataScrambling() {
  if (!IsKrivax()) return;
  CDialogDataScrambling dlg(this);
  Lock();
  dlg.m_nEnable[0] = m_pConfig->krivax_data_scrambling_enable ? 1 : 0;
  dlg.m_uWord[0] = m_pConfig->krivax_data_scrambling_key;
  Unlock();
  if (dlg.DoModal() != IDOK) return;
  Lock();
  m_pConfig->krivax_data_scrambling_enable = dlg.m_nEnable[0] != 0;
  m_pConfig->krivax_data_scrambling_key = dlg.m_uWord[0];
  Unlock();
}

bool CDialogJozrekGroup::FamilySelectionMade() const {
  // The secure key (Jozrek) and the key store (Krivax) are selections of
  // their own (the OTP area is a region row).
  return m_pConfig->jozrek_program_securekey;
}

CString CDialogJozrekGroup::ProgramFilesRefusal(bool program) const {
  if (!program) return {};
  // The first chosen file that is missing, in the order the families name
  // them: the APROM banks, the non-secure banks, LDROM, (Krivax) Data Flash,
  // then the Jozrek secure key before the OTP file, the Krivax root key after it.
  const int order[] = {flows::kRegionAprom,    flows::kRegionAprom1, flows::kRegionApromNs,
                       flows::kRegionApromNs1, flows::kRegionLdrom,  flows::kRegionDataFlash};
  for (const int kind : order)
    for (size_t f = 0; f < m_rows.size(); ++f)
      if (m_rows[f].kind == kind && m_files[f].program)
        if (CString refusal = FileRefusal(f); !refusal.IsEmpty()) return refusal;
  const CAppConfig_All& c = *m_pConfig;
  // A chosen key is refused whatever the chip: an offline image built before
  // any chip carries it as well.
  if (!IsKrivax() && c.jozrek_program_securekey) {
    CHexBinFile key(kSecureKeyBytes);
    CString err;
    if (!key.Load(MFilePath(c.jozrek_file_securekey, c.jozrek_name_securekey), &err, 0xFF, 4))
      return Resource(IDS_CAN_NOT_LOAD_SECURE_KEY_PROGRAMMING, "IDS_CAN_NOT_LOAD_SECURE_KEY_PROGRAMMING");
  }
  for (size_t f = 0; f < m_rows.size(); ++f)
    if (m_rows[f].kind == flows::kRegionOtp && m_files[f].program)
      if (CString refusal = FileRefusal(f); !refusal.IsEmpty()) return refusal;
  if (!IsKrivax() || !c.jozrek_program_securekey || !(c.krivax_ks_otpkey_write_flag & flows::kKsRotpk)) return {};
  std::vector<uint8_t> rotpk = m_rotpkKey;
  bool loaded = false;
  if (c.krivax_name_rotpk.empty() && !c.krivax_file_rotpk.empty())
    flows::LoadRotpkFile(c.krivax_file_rotpk, rotpk, loaded);
  if (rotpk.size() == 64 || rotpk.size() == 160) return {};
  return Resource(IDS_CAN_NOT_LOAD_SECURE_KEY_PROGRAMMING, "IDS_CAN_NOT_LOAD_SECURE_KEY_PROGRAMMING");
}

std::string CDialogJozrekGroup::FamilyStartRefusal(const flows::StartSelection& selection) const {
  // An erase alone writes none of the records the checks guard.
  if (!selection.program) return {};
  const CAppConfig_All& c = *m_pConfig;
  const std::array<uint32_t, 4> xom{c.jozrek_xom_setting0, c.jozrek_xom_setting1, c.jozrek_xom_setting2,
                                    c.jozrek_xom_setting3};
  // The side the export, the drops and the runs take too.
  const bool secure = SecureSideReachable();
  if (IsKrivax()) {
    flows::KrivaxStartInput in;
    in.chip = ProgramLayout();
    in.secureAccess = secure;
    in.chipSetting = m_programConfig;
    in.xomWriteFlag = c.jozrek_xom_write_flag;
    in.xomSettings = xom;
    in.nsBaseWrite = c.jozrek_nonsecure_base_write;
    in.nsBaseAddress = c.jozrek_nonsecure_base_address;
    in.mirrorBoundary = c.jozrek_mirror_boundary;
    for (int row = 0; row < 2; ++row)
      for (int bank = 0; bank < 2; ++bank) {
        const int file = FileOfKind(BankKind(row, bank));
        const MultiFileSet& list = BankList(row, bank);
        if (file < 0 || !m_files[static_cast<size_t>(file)].program || !list.InUse()) continue;
        for (const settings::FileListRow& r : list.rows)
          if (r.checked) in.lists[static_cast<size_t>(row * 2 + bank)].push_back({r.offset, r.size});
      }
    in.serialNumber = c.*m_keys.serialNumber;
    in.snAddress = c.*m_keys.snAddress;
    in.keyStore = c.jozrek_program_securekey;
    in.keyStoreWord = c.krivax_ks_otpkey_write_flag;
    in.otpKeySlots = m_ksOtpKey.slots & 0xFFu;
    return flows::KrivaxStartRefusal(in);
  }
  flows::JozrekStartInput in;
  in.chip = m_layout;
  in.secureAccess = secure;
  in.newBootRom = NewBootRom();
  in.kabl2.program = c.jozrek_ib_write_flag == flows::kJozrekKabl2Tag;
  const flows::RegionLayout* aprom = m_layout.Find(flows::kRegionAprom);
  in.kabl2.offset = c.jozrek_ib_setting0 - (aprom ? aprom->base : 0);
  in.kabl2.info = m_kabl2Info;
  auto chosen = [&](int kind) {
    const int file = FileOfKind(kind);
    return file >= 0 && m_files[static_cast<size_t>(file)].program;
  };
  in.programAprom = chosen(flows::kRegionAprom);
  in.programApromNs = chosen(flows::kRegionApromNs);
  in.programLdrom = chosen(flows::kRegionLdrom);
  if (const int file = FileOfKind(flows::kRegionAprom); in.programAprom && m_files[size_t(file)].image.IsLoaded()) {
    const CHexBinFile& image = m_files[size_t(file)].image;
    flows::RegionImage placed;
    placed.hex = image.m_segmentCount > 0;
    placed.segments = flows::SegmentsOf(image);
    m_recordedStarts.Place(placed);
    in.aprom = std::move(placed);
  }
  in.apromOffset = m_apromOffset;
  in.apromNsOffset = m_apromNsOffset;
  in.offline = selection.offline;
  in.chipSetting = m_programConfig;
  in.xomWriteFlag = c.jozrek_xom_write_flag;
  in.xomSettings = xom;
  in.serialNumber = c.*m_keys.serialNumber;
  in.snAddress = c.*m_keys.snAddress;
  in.programSecureKey = c.jozrek_program_securekey;
  in.ibWriteFlag = c.jozrek_ib_write_flag;
  in.ibSettings = {c.jozrek_ib_setting0, c.jozrek_ib_setting1, c.jozrek_ib_setting2,
                   c.jozrek_ib_setting3, c.jozrek_ib_setting4, c.jozrek_ib_setting5};
  in.nsBaseWrite = c.jozrek_nonsecure_base_write;
  in.nsBaseAddress = c.jozrek_nonsecure_base_address;
  in.projectContainer = m_pProjectPath && !m_pProjectPath->empty() && IsMultiFile(m_pProjectPath->c_str());
  return flows::JozrekStartRefusal(in);
}

void CDialogJozrekGroup::ReadWindowValues() {
  // The offsets as shown, even when an edit still has the focus.
  CString aprom, ns;
  GetDlgItemText(IDC_JZ_APROM_OFFSET, aprom);
  GetDlgItemText(IDC_JZ_APROMNS_OFFSET, ns);
  if (IsKrivax()) {
    // Each bank keeps its own offset.
    TakeShownOffsets(aprom, ns);
    CAppConfig_All& c = *m_pConfig;
    c.jozrek_aprom_offset = m_bankOffsets[0].value[0];
    c.jozrek_aprom_bank1_offset = m_bankOffsets[0].value[1];
    c.jozrek_apromns_offset = m_bankOffsets[1].value[0];
    c.jozrek_apromns_bank1_offset = m_bankOffsets[1].value[1];
    m_apromOffset = c.jozrek_aprom_offset;
    m_apromNsOffset = c.jozrek_apromns_offset;
    ReadKeyStoreChoice();
    return;
  }
  // A closed box keeps the setting: a chip without secure access cleared it.
  if (CWnd* box = GetDlgItem(IDC_JZ_CHECK_SECURE_KEY); box && box->IsWindowEnabled())
    m_pConfig->jozrek_program_securekey = IsDlgButtonChecked(IDC_JZ_CHECK_SECURE_KEY) == BST_CHECKED;
  m_apromOffset = static_cast<uint32_t>(std::stoul(OffsetText(IDC_JZ_APROM_OFFSET, aprom.str()), nullptr, 16));
  m_apromNsOffset = static_cast<uint32_t>(std::stoul(OffsetText(IDC_JZ_APROMNS_OFFSET, ns.str()), nullptr, 16));
  m_pConfig->jozrek_aprom_offset = m_apromOffset;
  m_pConfig->jozrek_apromns_offset = m_apromNsOffset;
  // The secure key goes only with an APROM image at the region's base: an
  // offset clears the choice.
  if (m_apromOffset != 0 && m_pConfig->jozrek_program_securekey) {
    m_pConfig->jozrek_program_securekey = false;
    CheckDlgButton(IDC_JZ_CHECK_SECURE_KEY, BST_UNCHECKED);
  }
}

void CDialogJozrekGroup::ReadKeyStoreChoice() {
  CAppConfig_All& c = *m_pConfig;
  // A closed box keeps the setting: a chip without secure access cleared it.
  if (CWnd* box = GetDlgItem(IDC_KV_CHECK_KEYSTORE); box && box->IsWindowEnabled())
    c.jozrek_program_securekey = IsDlgButtonChecked(IDC_KV_CHECK_KEYSTORE) == BST_CHECKED;
  c.krivax_ks_otpkey_mode = false;
  if (!c.jozrek_program_securekey) return;
  int operation = 2;
  for (int op = 0; op < 3; ++op)
    if (IsDlgButtonChecked(kKeyStoreOperations[op]) == BST_CHECKED) operation = op;
  // The root key's form (64 or 160 bytes) decides its slots: the file chosen,
  // else the key a project brought.
  std::vector<uint8_t> rotpk = m_rotpkKey;
  bool loaded = false;
  if (!c.krivax_file_rotpk.empty()) flows::LoadRotpkFile(c.krivax_file_rotpk, rotpk, loaded);
  c.krivax_ks_otpkey_write_flag =
      flows::KeyStoreWriteFlag(c.krivax_ks_otpkey_write_flag, operation, rotpk.size(), m_ksOtpKey.slots);
}

void CDialogJozrekGroup::FillJob(flows::FamilyJob& job) const {
  const CAppConfig_All& c = *m_pConfig;
  job.offsets[flows::kRegionAprom] = m_apromOffset;
  job.offsets[flows::kRegionApromNs] = m_apromNsOffset;
  if (IsKrivax())
    for (int row = 0; row < 2; ++row)
      for (int bank = 0; bank < 2; ++bank)
        // A list places its files from its bank's base.
        job.offsets[BankKind(row, bank)] = BankList(row, bank).enabled ? 0 : m_bankOffsets[row].value[bank];
  job.batch = m_batch;
  // The chips' security records, as a Start takes them; without secure access
  // the chip shows only its non-secure APROM.
  const bool secure = m_layout.Find(flows::kRegionAprom) != nullptr;
  flows::JozrekJob j;
  if (IsKrivax()) {
    j.boundary = flows::KrivaxBoundaryFromSettings(c);
    j.krivaxSecurity = flows::KrivaxSecurityFromSettings(c, secure);
    j.keyStore = c.jozrek_program_securekey;
    j.keys.word = c.krivax_ks_otpkey_write_flag;
    j.keys.otp = m_ksOtpKey;
    // A project's key is its "<ROTPK>" record, as the window read it; a key
    // file chosen is read again at the run.
    if (!c.krivax_name_rotpk.empty()) j.keys.rotpk = m_rotpkKey;
    job.files[flows::JobFileKind::RootKey] = {c.krivax_file_rotpk, c.krivax_name_rotpk};
    j.scrambling = c.krivax_data_scrambling_enable;
    j.scramblingKey = c.krivax_data_scrambling_key;
  } else {
    j.security = flows::JozrekSecurityFromSettings(c, secure);
    j.boot = flows::JozrekBootRecordsFromSettings(c, secure, NewBootRom());
    j.boot->kabl2Info = m_kabl2Info;
    j.programKey = c.jozrek_program_securekey && secure;
    job.files[flows::JobFileKind::SecureKey] = {c.jozrek_file_securekey, c.jozrek_name_securekey};
  }
  job.family = std::move(j);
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
  UiProfile p = GroupUiForState(state);
  if (&m_group != &flows::JozrekFamilyGroup() && !IsKrivax()) return p;
  if (state == kStateCheckTarget) {
    // While the window waits for a chip nothing is chosen or started from it,
    // not even the offline file: the choices are the chip's.
    p.Command({ID_TOOL_OFFLINE_FILE}, false);
    std::vector<int> off = {IDC_FAMILY_SETTING,       IDC_FAMILY_CONFIG_HISTORY, IDC_FAMILY_OPTIONS,
                            IDC_FAMILY_START,         IDC_FAMILY_CHECK_CONFIG,   IDC_JZ_CHECK_SECURE_KEY,
                            IDC_JZ_CHECK_APROM_BANK1, IDC_KV_CHECK_KEYSTORE};
    for (const RegionFileRow& row : m_rows) off.push_back(row.check);
    for (auto& [id, enabled] : p.controls)
      if (std::find(off.begin(), off.end(), id) != off.end()) enabled = false;
  }
  // On a connected chip the offline file is offered again, but in a batch.
  if (state == kStateConnected) p.Command({ID_TOOL_OFFLINE_FILE}, !m_batch);
  // An erase leaves the offset boxes as they were; the Jozrek window's
  // project export too (the Krivax window's waits for the erase to end).
  if (state == kStateEraseChip) {
    std::erase_if(p.controls, [](const std::pair<int, bool>& c) {
      return c.first == IDC_JZ_APROM_OFFSET || c.first == IDC_JZ_APROMNS_OFFSET;
    });
    if (!IsKrivax())
      std::erase_if(p.commands, [](const std::pair<UINT, bool>& c) { return c.first == ID_PROJECT_EXPORT; });
  }
  return p;
}

UiProfile CDialogJozrekGroup::GroupUiForState(StateId state) {
  UiProfile p = CFlowFamilyDialog::UiForState(state);
  Lock();
  p.Enable({IDC_JZ_APROM_OFFSET}, OffsetEditable(0, state));
  p.Enable({IDC_JZ_APROMNS_OFFSET}, OffsetEditable(1, state));
  const bool secure = m_layout.Find(flows::kRegionAprom) != nullptr;
  // A chip with the newer Jozrek boot ROM is set up through its trusted boot
  // code information: its secure-key row and information block stay closed.
  const bool newBootRom = !IsKrivax() && NewBootRom();
  Unlock();
  const bool connected = state == kStateConnected, batch = m_batch;
  const bool idle = state == kStateDisconnected || state == kStateNoAdapter || state == kStateIdle;
  // The OTP area and the keys are the secure side's: on a connected chip
  // their rows need secure access; a file may be chosen ahead of a chip.
  const bool keyChoice = connected && secure && !newBootRom && !batch;
  p.Enable({IDC_JZ_KEY_FILE}, idle || (state == kStateCheckTarget && !batch) || keyChoice);
  for (auto& [id, enabled] : p.controls)
    if (id == IDC_JZ_CHECK_OTP) enabled = connected && secure && !batch;
  if (!IsKrivax()) {
    p.Enable({IDC_JZ_CHECK_SECURE_KEY}, keyChoice);
    // The information block is the older boot ROM's, the KaBL2 information
    // the newer one's; both are the secure side's.
    const bool open = connected && secure && !batch;
    p.Enable({IDC_JZ_PROTECTION_OPTIONS}, open && !newBootRom);
    p.Enable({IDC_JZ_TRUST_BOOT_INFO}, open && newBootRom);
    return p;
  }
  // The key store's box and links need a chip that grants secure access; its
  // operation may be chosen ahead of a chip.
  p.Enable({IDC_KV_CHECK_KEYSTORE, IDC_KV_KEYSTORE_OTPKEY, IDC_KV_ROTPK_OPTION, IDC_KV_DATA_SCRAMBLING},
           connected && secure && !batch);
  p.Enable({IDC_KV_OP_ROTPK, IDC_KV_OP_OTPKEY, IDC_KV_OP_BOTH},
           idle || (state == kStateCheckTarget && !batch) || (connected && secure));
  // Each row's button serves both its banks: as the bank-0 row has it; the
  // bank radios and Multi-File Mode go with it.
  std::optional<bool> button[2];
  const int buttons[2] = {IDC_JZ_APROM_FILE, IDC_JZ_APROMNS_FILE};
  for (auto& [id, enabled] : p.controls)
    for (int row = 0; row < 2; ++row)
      if (id == buttons[row]) enabled = button[row].value_or(enabled), button[row] = enabled;
  p.Enable({IDC_JZ_APROM_BANK0, IDC_JZ_APROM_BANK1, IDC_JZ_MULTI_APROM}, button[0].value_or(false));
  p.Enable({IDC_JZ_APROMNS_BANK0, IDC_JZ_APROMNS_BANK1, IDC_JZ_MULTI_APROMNS}, button[1].value_or(false));
  // A chip seen with secure access and no boundary splits its APROM into two
  // banks when bank 1 is chosen: its box is offered as APROM's is.
  Lock();
  flows::ChipLayout split;
  const bool splits = flows::KrivaxBankLayout(m_layout, split);
  Unlock();
  if (splits)
    for (auto& [id, enabled] : p.controls)
      if (id == IDC_JZ_CHECK_APROM_BANK1)
        enabled = (state == kStateCheckTarget || state == kStateConnected) && !m_batch;
  return p;
}

void CDialogJozrekGroup::OnRefreshConfig() {
  CFlowFamilyDialog::OnRefreshConfig();
  if (&m_group != &flows::JozrekFamilyGroup()) return;
  ShowNonSecureBase();
  Lock();
  // The key status and counters as the chip-information block gave them.
  const std::vector<uint32_t> info = m_layout.productId ? m_layout.chipInfo : std::vector<uint32_t>();
  Unlock();
  SetDlgItemText(IDC_JZ_KEY_STATUS, info.size() > 7 ? flows::FrazzikKpromText(info[6], info[7]).c_str() : "");
}

void CDialogJozrekGroup::ChipConnected() {
  Lock();
  m_chipMet = true;
  bool cleared = false;
  // A boundary setting never given takes the chip's (the chip-information
  // block's word 5).
  if (&m_group == &flows::JozrekFamilyGroup() && m_pConfig->jozrek_nonsecure_base_address == 0 &&
      m_layout.chipInfo.size() > 5)
    m_pConfig->jozrek_nonsecure_base_address = m_layout.chipInfo[5];
  if (!m_layout.Find(flows::kRegionAprom)) {
    for (size_t f = 0; f < m_files.size(); ++f) {
      const int kind = RegionFileRows()[f].kind;
      if (kind == flows::kRegionApromNs || kind == flows::kRegionApromNs1 || !m_files[f].program) continue;
      m_files[f].program = FALSE;
      cleared = true;
    }
    // The one-time area and the key store are the secure side's too.
    cleared = cleared || m_pConfig->jozrek_program_securekey;
    m_pConfig->jozrek_program_otp = false;
    m_pConfig->jozrek_program_securekey = false;
  } else if (IsKrivax()) {
    // A chip without a non-secure boundary has no APROM_NS: its rows are
    // greyed, and a tick left from an earlier chip would refuse every Start
    // (a key store's too) with no way to take it back.
    for (size_t f = 0; f < m_files.size(); ++f) {
      const int kind = RegionFileRows()[f].kind;
      if ((kind != flows::kRegionApromNs && kind != flows::kRegionApromNs1) || !m_files[f].program ||
          flows::RegionBounds(m_layout, kind))
        continue;
      m_files[f].program = FALSE;
      cleared = true;
    }
  } else if (&m_group == &flows::JozrekFamilyGroup() && m_layout.chipInfo.size() > flows::kJozrekBootRomInfoWord) {
    // The information settings as this chip's boot ROM takes them (the connect
    // refused a boot ROM it does not know).
    const bool key = m_pConfig->jozrek_program_securekey;
    flows::ApplyJozrekBootRom(m_layout.chipInfo[flows::kJozrekBootRomInfoWord], *m_pConfig);
    cleared = key && !m_pConfig->jozrek_program_securekey;
  }
  Unlock();
  // The boxes show the choice as it is now.
  if (cleared) PostProgress(kCodePartSwitched, static_cast<LPARAM>(PartSource::Chosen));
}

void CDialogJozrekGroup::ShowPartSwitched(PartSource) {
  ShowKeyRow();
  ShowNonSecureBase();
  if (IsKrivax()) ShowBanks();
}

bool CDialogJozrekGroup::ConnectChecksProtection() const {
  return &m_group == &flows::KrivaxFamilyGroup() && m_pConfig->krivax_program_option_dpm_check;
}

void CDialogJozrekGroup::ShowKeyRow() {
  Lock();
  const CAppConfig_All& c = *m_pConfig;
  const std::string file = IsKrivax() ? c.krivax_file_rotpk : c.jozrek_file_securekey;
  const bool program = c.jozrek_program_securekey;
  Unlock();
  SetDlgItemText(IDC_JZ_KEY_PATH, NamesAFile(file) ? file.c_str() : "");
  CheckDlgButton(IDC_JZ_CHECK_SECURE_KEY, program ? BST_CHECKED : BST_UNCHECKED);
}

void CDialogJozrekGroup::OnOtp() {
  OnRegionFile(FileOfKind(flows::kRegionOtp), Resource(IDS_OTP_MEMORY_FILES, "IDS_OTP_MEMORY_FILES").str());
}

void CDialogJozrekGroup::OnKeyFile() {
  const CString filter =
      IsKrivax() ? Resource(IDS_ROTPK_FILES, "IDS_ROTPK_FILES") : Resource(IDS_BINARY_FILES2, "IDS_BINARY_FILES2");
  if (const std::optional<std::string> path = ChooseExistingFile(this, filter.str())) TakeKeyFile(*path);
}

bool CDialogJozrekGroup::TakeKeyFile(const std::string& path) {
  bool loaded = false;
  std::vector<uint8_t> rotpk;
  if (IsKrivax()) {
    flows::LoadRotpkFile(path, rotpk, loaded);
  } else {
    // The secure key is at most its 32 bytes; a shorter file is padded with zeros.
    CHexBinFile key(kSecureKeyBytes);
    CString err;
    loaded = key.Load(MFilePath(path, std::string()), &err, 0xFF, 4) && key.m_length <= kSecureKeyBytes;
  }
  if (!loaded) return false;
  Lock();
  CAppConfig_All& c = *m_pConfig;
  if (IsKrivax()) {
    c.krivax_file_rotpk = path;
    c.krivax_name_rotpk.clear();
    m_rotpkKey = std::move(rotpk);
  } else {
    c.jozrek_file_securekey = path;
    c.jozrek_name_securekey.clear();
  }
  Unlock();
  SetDlgItemText(IDC_JZ_KEY_PATH, path.c_str());
  return true;
}

void CDialogJozrekGroup::OnPartInfoChanged(bool hasText) {
  CFlowFamilyDialog::OnPartInfoChanged(hasText);
  if (!IsKrivax()) return;
  Lock();
  const StateId s = GetState();
  const uint32_t stage = m_layout.dpm.plmStage & 7u;
  Unlock();
  const bool on = hasText ? stage <= 1 : (s != kStateDisconnected && s != kStateIdle);
  if (CMenu* menu = GetMenu())
    menu->EnableMenuItem(ID_OPERATION_ERASE_CHIP, MF_BYCOMMAND | (on ? MF_ENABLED : MF_GRAYED));
}

bool CDialogJozrekGroup::TakesDroppedFile(int f) {
  const int kind = m_rows[static_cast<size_t>(f)].kind;
  Lock();
  const bool secure = SecureSideReachable();
  Unlock();
  if (!secure && kind != flows::kRegionApromNs && kind != flows::kRegionApromNs1) return false;
  return CFlowFamilyDialog::TakesDroppedFile(f);
}

bool CDialogJozrekGroup::TakeDroppedFile(CPoint at, const std::string& path) {
  const CWnd* button = GetDlgItem(IDC_JZ_KEY_FILE);
  Lock();
  const bool secure = SecureSideReachable();
  Unlock();
  if (!secure || !button || !button->IsWindowEnabled() || !DropLandsOn(IDC_JZ_KEY_PATH, at)) return false;
  TakeKeyFile(path);
  return true;
}

void CDialogJozrekGroup::OnRotpkOption() {
  if (!IsKrivax()) return;
  CDialogROTPKOption dlg(this);
  Lock();
  dlg.m_nCdiCalculation = (m_pConfig->krivax_ks_otpkey_write_flag & flows::kKsRotpkFlag) ? 1 : 0;
  Unlock();
  if (dlg.DoModal() != IDOK) return;
  Lock();
  uint32_t& word = m_pConfig->krivax_ks_otpkey_write_flag;
  word = dlg.m_nCdiCalculation ? word | flows::kKsRotpkFlag : word & ~flows::kKsRotpkFlag;
  Unlock();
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
