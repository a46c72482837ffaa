#include "dialogs/families/quzane/dialog_quzane.hpp"

#include <algorithm>
#include <tuple>

#include "dialogs/base/project_io.hpp"
#include "dialogs/settings/keys/dialog_secret_words.hpp"
#include "dialogs/settings/security/small_containers.hpp"
#include "flows/families/registry.hpp"
#include "flows/region_offset.hpp"
#include "platform/text/safe_format.hpp"

namespace quillon::families {
namespace {

// The rows in the record's order; the banks of a flash share their row's
// controls and show one at a time.
constexpr RegionControls kQuzaneControls[] = {
    {flows::kRegionAprom, IDC_QZ_APROM_FILE, IDC_QZ_APROM_PATH, IDC_QZ_APROM_SIZE, IDC_QZ_CHECK_APROM0},
    {flows::kRegionAprom1, IDC_QZ_APROM_FILE, IDC_QZ_APROM_PATH, IDC_QZ_APROM_SIZE, IDC_QZ_CHECK_APROM1},
    {flows::kRegionDataFlash, IDC_QZ_DFLASH_FILE, IDC_QZ_DFLASH_PATH, IDC_QZ_DFLASH_SIZE, IDC_QZ_CHECK_DFLASH0},
    {flows::kRegionDataFlashBank1, IDC_QZ_DFLASH_FILE, IDC_QZ_DFLASH_PATH, IDC_QZ_DFLASH_SIZE, IDC_QZ_CHECK_DFLASH1},
    {flows::kRegionOtpOption, IDC_QZ_OTPO_FILE, IDC_QZ_OTPO_PATH, 0, IDC_QZ_CHECK_OTPO},
    {flows::kRegionOtpKey, IDC_QZ_OTPK_FILE, IDC_QZ_OTPK_PATH, 0, IDC_QZ_CHECK_OTPK},
};

// The settings key of each bank's offset, in the record's order.
using OffsetKey = uint32_t CAppConfig_All::*;
constexpr OffsetKey kOffsetKeys[4] = {
    &CAppConfig_All::Pexlor_iflash_offset, &CAppConfig_All::Pexlor_iflash_bank1_offset,
    &CAppConfig_All::Pexlor_dflash_offset, &CAppConfig_All::Pexlor_dflash_bank1_offset};
constexpr int kBankKinds[4] = {flows::kRegionAprom, flows::kRegionAprom1, flows::kRegionDataFlash,
                               flows::kRegionDataFlashBank1};
// The project's record of the APROM choice: 0, 1 or 2 ("0+1"), a 32-bit word.
constexpr const char* kApromChoiceTag = "<RADIO_IFLASH>";
// A project's page map: the four sections' page bytes, counts and mask.
constexpr const char* kPageMapTag = "<INDICATOR>";
// The largest list each region takes, in the record's order.
constexpr uint32_t kListCapacities[6] = {0x80000, 0x40000, 0x4000, 0x4000, 384, 384};

}  // namespace

BEGIN_MESSAGE_MAP(CDialog_Quzane, CFlowFamilyDialog)
ON_BN_CLICKED(IDC_CONNECT, &CDialog_Quzane::OnConnect)
ON_BN_CLICKED(IDC_FAMILY_START, &CDialog_Quzane::OnStart)
ON_BN_CLICKED(IDC_QZ_APROM_FILE, &CDialog_Quzane::OnAprom)
ON_BN_CLICKED(IDC_QZ_DFLASH_FILE, &CDialog_Quzane::OnDataFlash)
ON_BN_CLICKED(IDC_QZ_OTPO_FILE, &CDialog_Quzane::OnOtpOption)
ON_BN_CLICKED(IDC_QZ_OTPK_FILE, &CDialog_Quzane::OnOtpKey)
ON_BN_CLICKED(IDC_QZ_APROM_BANK0, &CDialog_Quzane::OnBank)
ON_BN_CLICKED(IDC_QZ_APROM_BANK1, &CDialog_Quzane::OnBank)
ON_BN_CLICKED(IDC_QZ_APROM_BOTH, &CDialog_Quzane::OnBank)
ON_BN_CLICKED(IDC_QZ_DFLASH_BANK0, &CDialog_Quzane::OnBank)
ON_BN_CLICKED(IDC_QZ_DFLASH_BANK1, &CDialog_Quzane::OnBank)
ON_EN_KILLFOCUS(IDC_QZ_APROM_OFFSET, &CDialog_Quzane::OnOffsetDone)
ON_EN_KILLFOCUS(IDC_QZ_DFLASH_OFFSET, &CDialog_Quzane::OnOffsetDone)
ON_STN_CLICKED(IDC_QZ_DPM_PASSWORD, &CDialog_Quzane::OnDpmPassword)
ON_STN_CLICKED(IDC_FAMILY_OPTIONS, &CDialog_Quzane::OnOptions)
ON_BN_CLICKED(IDC_FAMILY_SETTING, &CDialog_Quzane::OnSetting)
ON_BN_CLICKED(IDC_QZ_MULTI_APROM, &CDialog_Quzane::OnMultiFileMode)
ON_BN_CLICKED(IDC_QZ_MULTI_DFLASH, &CDialog_Quzane::OnMultiFileMode)
ON_BN_CLICKED(IDC_QZ_MULTI_OTPO, &CDialog_Quzane::OnMultiFileMode)
ON_BN_CLICKED(IDC_QZ_MULTI_OTPK, &CDialog_Quzane::OnMultiFileMode)
ON_BN_CLICKED(IDC_QZ_CHECK_OTPO, &CDialog_Quzane::OnOtpCheck)
ON_BN_CLICKED(IDC_QZ_CHECK_OTPK, &CDialog_Quzane::OnOtpCheck)
END_MESSAGE_MAP()

CDialog_Quzane::CDialog_Quzane(CAppConfig_All* settings, std::string* projectPath, uint32_t seriesId,
                               uint32_t displaySeriesId, CWnd* parent)
    : CFlowFamilyDialog(settings, projectPath, seriesId, displaySeriesId, kQuzaneTemplate,
                        flows::FamilyOfDialog("CDialog_Quzane"), kQuzaneControls, parent) {
  // The part a window works for before a chip is identified.
  m_defaultPart = PartGroup{0, flows::kQuzaneDefaultProductId};
  StartWorkerThread();
}

CDialog_Quzane::~CDialog_Quzane() { StopWorkerThread(); }

BOOL CDialog_Quzane::OnInitDialog() {
  CDialogMain::OnInitDialog();
  // "DPM Password" and "Options" read as links.
  for (auto [id, link] : {std::pair<int, CHyperLink*>{IDC_QZ_DPM_PASSWORD, &m_linkDpm},
                          std::pair<int, CHyperLink*>{IDC_FAMILY_OPTIONS, &m_linkOptions}})
    if (GetDlgItem(id) && link->SubclassDlgItem(id, this)) StyleFileLinks({}, *link);
  InitFamilyWindow();
  ShowBanks();
  m_otpTips.Create(this);
  m_otpTips.Activate(TRUE);
  m_otpTips.SetTipTextColor(RGB(0, 0, 0));
  m_otpTips.SetDelayTime(200, 5000);
  ShowOtpTips();
  SetStatusColour(RGB(255, 0, 0));
  FinishInitLayout();
  return TRUE;
}

void CDialog_Quzane::ShowOtpTips() {
  const CString tip = LoadResString(IDS_TIP_WRITE_OTP_AREA, "IDS_TIP_WRITE_OTP_AREA");
  for (int id : {IDC_QZ_CHECK_OTPO, IDC_QZ_CHECK_OTPK})
    if (CWnd* box = GetDlgItem(id))
      m_otpTips.UpdateTipText(IsDlgButtonChecked(id) == BST_CHECKED ? tip.c_str() : "", box);
}

bool CDialog_Quzane::FileShown(size_t f) const {
  if (f < 2) return m_bank[0] == static_cast<int>(f);
  if (f < 4) return m_bank[1] == static_cast<int>(f - 2);
  return true;
}

bool CDialog_Quzane::TakesDroppedFile(int f) {
  if (f == 1 || f == 3) {
    Lock();
    const bool bank0List = m_multi[f - 1].InUse();
    Unlock();
    if (bank0List) return false;
  }
  return CFlowFamilyDialog::TakesDroppedFile(f);
}

flows::ChipLayout CDialog_Quzane::ShownLayout() const {
  if (m_layout.productId) return m_layout;
  flows::ChipLayout part;
  flows::QuzanePartLayout(flows::kQuzaneDefaultProductId, part);
  return part;
}

std::array<uint32_t, 4> CDialog_Quzane::SoundOffsets() const {
  const flows::ChipLayout chip = ShownLayout();
  std::array<uint32_t, 4> out{};
  for (size_t i = 0; i < 4; ++i) {
    const flows::RegionLayout* bank = chip.Find(kBankKinds[i]);
    out[i] = flows::OffsetInRegion(m_pConfig->*kOffsetKeys[i], bank ? bank->size : 0, flows::kQuzaneOffset);
  }
  return out;
}

void CDialog_Quzane::OnBank() {
  Lock();
  m_banks = IsDlgButtonChecked(IDC_QZ_APROM_BOTH) == BST_CHECKED    ? flows::QuzaneBanks::Both
            : IsDlgButtonChecked(IDC_QZ_APROM_BANK1) == BST_CHECKED ? flows::QuzaneBanks::Bank1
                                                                    : flows::QuzaneBanks::Bank0;
  m_bank[0] = m_banks == flows::QuzaneBanks::Bank1 ? 1 : 0;
  m_bank[1] = IsDlgButtonChecked(IDC_QZ_DFLASH_BANK1) == BST_CHECKED ? 1 : 0;
  Unlock();
  ShowBanks();
}

void CDialog_Quzane::ShowBanks() {
  Lock();
  const int aprom = m_bank[0], dflash = m_bank[1];
  const flows::QuzaneBanks banks = m_banks;
  const flows::ChipLayout chip = ShownLayout();
  const std::array<uint32_t, 4> offsets = SoundOffsets();
  Unlock();
  CheckDlgButton(IDC_QZ_APROM_BANK0, banks == flows::QuzaneBanks::Bank0 ? BST_CHECKED : BST_UNCHECKED);
  CheckDlgButton(IDC_QZ_APROM_BANK1, banks == flows::QuzaneBanks::Bank1 ? BST_CHECKED : BST_UNCHECKED);
  CheckDlgButton(IDC_QZ_APROM_BOTH, banks == flows::QuzaneBanks::Both ? BST_CHECKED : BST_UNCHECKED);
  CheckDlgButton(IDC_QZ_DFLASH_BANK0, dflash ? BST_UNCHECKED : BST_CHECKED);
  CheckDlgButton(IDC_QZ_DFLASH_BANK1, dflash ? BST_CHECKED : BST_UNCHECKED);
  Lock();
  const bool multi[4] = {m_multi[aprom].enabled, m_multi[2 + dflash].enabled, m_multi[4].enabled, m_multi[5].enabled};
  Unlock();
  const int checks[4] = {IDC_QZ_MULTI_APROM, IDC_QZ_MULTI_DFLASH, IDC_QZ_MULTI_OTPO, IDC_QZ_MULTI_OTPK};
  for (int i = 0; i < 4; ++i)
    if (GetDlgItem(checks[i])) CheckDlgButton(checks[i], multi[i] ? BST_CHECKED : BST_UNCHECKED);
  const flows::RegionLayout* a = chip.Find(kBankKinds[aprom]);
  const flows::RegionLayout* d = chip.Find(kBankKinds[2 + dflash]);
  SetDlgItemText(IDC_QZ_APROM_BASE, text::SafeFormat("%08X", a ? a->base : 0u).c_str());
  SetDlgItemText(IDC_QZ_DFLASH_BASE, text::SafeFormat("%08X", d ? d->base : 0u).c_str());
  SetDlgItemText(IDC_QZ_APROM_OFFSET, text::SafeFormat("%X", offsets[static_cast<size_t>(aprom)]).c_str());
  SetDlgItemText(IDC_QZ_DFLASH_OFFSET, text::SafeFormat("%X", offsets[2 + static_cast<size_t>(dflash)]).c_str());
  RefreshFile(aprom);
  RefreshFile(2 + dflash);
}

void CDialog_Quzane::ChooseFile(int f) {
  Lock();
  const bool multi = m_multi[f].enabled;
  Unlock();
  if (!multi) return OnRegionFile(f);
  // The list's files sit at offsets of whole 16-byte units; a cancelled list
  // changes nothing.
  if (EditFileList(m_multi[f], kListCapacities[f], 16)) ShowBanks();
  PublishStateUi(GetState());
}

void CDialog_Quzane::OnMultiFileMode() {
  Lock();
  const std::pair<int, size_t> checks[] = {{IDC_QZ_MULTI_APROM, static_cast<size_t>(m_bank[0])},
                                           {IDC_QZ_MULTI_DFLASH, 2 + static_cast<size_t>(m_bank[1])},
                                           {IDC_QZ_MULTI_OTPO, 4},
                                           {IDC_QZ_MULTI_OTPK, 5}};
  for (const auto& [id, f] : checks)
    if (GetDlgItem(id)) m_multi[f].enabled = IsDlgButtonChecked(id) == BST_CHECKED;
  Unlock();
  RefreshFiles();
  ShowBanks();
  PublishStateUi(GetState());
}

void CDialog_Quzane::ChipConnected() {
  Lock();
  bool cleared = false;
  if (!flows::QuzaneOtpWritable(m_layout.dpm.plmStage))
    for (size_t f = 4; f < 6 && f < m_files.size(); ++f) {
      cleared = cleared || m_files[f].program;
      m_files[f].program = FALSE;
      m_pConfig->*m_rows[f].program = false;
    }
  Unlock();
  // The boxes show the choice as it is now.
  if (cleared) PostProgress(kCodePartSwitched, static_cast<LPARAM>(PartSource::Chosen));
}

void CDialog_Quzane::LoadSettings() {
  CFlowFamilyDialog::LoadSettings();
  const std::optional<CString> project = ProjectRecordsContainer();
  if (!project) return;
  // Another length is not the record: the map stays as it was.
  if (const std::optional<std::vector<uint8_t>> map =
          dialogs::ReadProjectEntry(*project, kPageMapTag, m_projectPageMap.size())) {
    Lock();
    std::copy(map->begin(), map->end(), m_projectPageMap.begin());
    Unlock();
  }
  // Another length, or a choice the radios do not have, is not the record.
  const std::optional<std::vector<uint8_t>> bytes = dialogs::ReadProjectEntry(*project, kApromChoiceTag, 4);
  if (!bytes) return;
  const uint32_t choice = (*bytes)[0] | (*bytes)[1] << 8 | (*bytes)[2] << 16 | uint32_t((*bytes)[3]) << 24;
  if (choice > static_cast<uint32_t>(flows::QuzaneBanks::Both)) return;
  m_banks = static_cast<flows::QuzaneBanks>(choice);
  m_bank[0] = m_banks == flows::QuzaneBanks::Bank1 ? 1 : 0;
}

std::array<uint8_t, 520> CDialog_Quzane::ProjectPageMap() {
  Lock();
  const std::array<uint8_t, 520> map = m_projectPageMap;
  Unlock();
  return map;
}

void CDialog_Quzane::ExportFamilyRecords(CAppConfig_All& project, const CString& containerPath) {
  CFlowFamilyDialog::ExportFamilyRecords(project, containerPath);
  // A bank's list goes into the project as its merged image from the bank's base.
  Lock();
  for (size_t i = 0; i < 4; ++i)
    if (m_multi[i].InUse()) project.*kOffsetKeys[i] = 0;
  const uint32_t choice = static_cast<uint32_t>(m_banks);
  Unlock();
  if (!project.Pexlor_program_option_write) return;
  const std::vector<uint8_t> bytes{uint8_t(choice), uint8_t(choice >> 8), uint8_t(choice >> 16), uint8_t(choice >> 24)};
  ExportRegionData(containerPath, kApromChoiceTag, bytes);
}

void CDialog_Quzane::OnOffsetDone() {
  CAppConfig_All& c = *m_pConfig;
  const std::pair<int, size_t> edits[] = {{IDC_QZ_APROM_OFFSET, static_cast<size_t>(m_bank[0])},
                                          {IDC_QZ_DFLASH_OFFSET, 2 + static_cast<size_t>(m_bank[1])}};
  for (const auto& [id, bank] : edits) {
    CString typed;
    GetDlgItemText(id, typed);
    Lock();
    const flows::ChipLayout chip = ShownLayout();
    const flows::RegionLayout* region = chip.Find(kBankKinds[bank]);
    c.*kOffsetKeys[bank] = flows::RegionOffset(typed.str(), region ? region->size : 0, flows::kQuzaneOffset);
    Unlock();
  }
  SaveSettingsFile();
  ShowBanks();
}

void CDialog_Quzane::OnDpmPassword() {
  CAppConfig_All& c = *m_pConfig;
  CDialogKeyCode dlg(0, this);
  dlg.m_nEnable[0] = c.Pexlor_EnableKeyCode ? 1 : 0;
  dlg.m_uWord = {c.Pexlor_KeyCode0, c.Pexlor_KeyCode1, c.Pexlor_KeyCode2, c.Pexlor_KeyCode3, 0, 0, 0, 0};
  if (dlg.DoModal() == IDOK) {
    Lock();
    c.Pexlor_EnableKeyCode = dlg.m_nEnable[0] != 0;
    c.Pexlor_KeyCode0 = dlg.m_uWord[0];
    c.Pexlor_KeyCode1 = dlg.m_uWord[1];
    c.Pexlor_KeyCode2 = dlg.m_uWord[2];
    c.Pexlor_KeyCode3 = dlg.m_uWord[3];
    Unlock();
    SaveSettingsFile();
  }
  // The key's words leave no copy in the dialog object.
  dlg.m_uWord.fill(0);
}

void CDialog_Quzane::OnSetting() {
  CAppConfig_All& c = *m_pConfig;
  settings::CDialogChipSetting_Quzane dlg(this);
  Lock();
  dlg.m_bPlmUpdate = (c.Pexlor_flash_option_write_flag & 0x400u) ? 1 : 0;
  dlg.m_uPlmCurrent = m_layout.dpm.plmStage;
  dlg.m_uPlmStage = c.Pexlor_iflash_option10 == 0xFFFFFFFFu ? 0u : c.Pexlor_iflash_option10;
  Unlock();
  if (dlg.DoModal() != IDOK) return;
  Lock();
  c.Pexlor_flash_option_write_flag = dlg.m_bPlmUpdate ? 0x400u : 0u;
  c.Pexlor_iflash_option10 = dlg.m_uPlmStage;
  Unlock();
  SaveSettingsFile();
}

flows::QuzaneStart CDialog_Quzane::StartOf() const {
  flows::QuzaneStart s = flows::QuzaneStartOf(*m_pConfig, m_banks, m_layout.dpm.plmStage);
  for (size_t f = 0; f < 6 && f < m_files.size(); ++f) s.regions[f] = m_files[f].program;
  s.chipSetting = m_programConfig;
  return s;
}

std::string CDialog_Quzane::FamilyStartRefusal(const flows::StartSelection& selection) const {
  flows::QuzaneStart s = StartOf();
  s.erase = selection.erase;
  s.program = selection.program;
  return flows::QuzaneStartRefusal(s, ShownLayout());
}

void CDialog_Quzane::FamilyStartNotes(flows::StartSelection& selection) const {
  CFlowFamilyDialog::FamilyStartNotes(selection);
  flows::QuzaneStart s = StartOf();
  s.program = selection.program;
  if (std::string plm = flows::QuzanePlmQuestion(s); !plm.empty()) selection.familyWarnings.push_back(std::move(plm));
}

std::string CDialog_Quzane::FamilyStartQuestion(const flows::StartSelection& selection) const {
  if (!m_bConfirmSuppressed) return {};
  flows::QuzaneStart s = StartOf();
  s.program = selection.program;
  return flows::QuzanePlmQuestion(s);
}

std::string CDialog_Quzane::ImageFileRefusal() const {
  flows::QuzaneStart s = StartOf();
  s.imageFile = true;
  const std::string refusal = flows::QuzaneStartRefusal(s, ShownLayout());
  // Only what an image file cannot carry is this check's to say.
  const bool fileText = refusal.find("Offline USB/SD File") != std::string::npos;
  return fileText ? refusal : std::string();
}

void CDialog_Quzane::FillJob(flows::FamilyJob& job) const {
  const std::array<uint32_t, 4> offsets = SoundOffsets();
  // A bank that programs its list starts at its base.
  for (size_t i = 0; i < 4; ++i) job.offsets[kBankKinds[i]] = m_multi[i].enabled ? 0 : offsets[i];
  flows::QuzaneJob q = flows::QuzaneJobOf(*m_pConfig, m_banks);
  q.plmUpdate = q.plmUpdate && m_programConfig;
  job.family = q;
  job.batch = m_batch;
}

void CDialog_Quzane::CompleteUi(StateId state, UiProfile& p) {
  CFlowFamilyDialog::CompleteUi(state, p);
  const bool ready = (state == kStateConnected || state == kStateCheckTarget) && !m_batch;
  const bool offline = m_pConfig->*m_keys.offlineMode && state != kStateProgram && state != kStateConnect &&
                       state != kStateCreateOffline && state != kStateReadAdapterData;
  // The shown bank's offset, unless the bank programs its list.
  p.Enable({IDC_QZ_APROM_OFFSET}, (ready || offline) && !m_multi[m_bank[0]].InUse());
  p.Enable({IDC_QZ_DFLASH_OFFSET}, (ready || offline) && !m_multi[2 + m_bank[1]].InUse());
  // A "Multi-File Mode" check goes with its row's button.
  for (const auto& [check, button] :
       {std::pair{IDC_QZ_MULTI_APROM, IDC_QZ_APROM_FILE}, std::pair{IDC_QZ_MULTI_DFLASH, IDC_QZ_DFLASH_FILE},
        std::pair{IDC_QZ_MULTI_OTPO, IDC_QZ_OTPO_FILE}, std::pair{IDC_QZ_MULTI_OTPK, IDC_QZ_OTPK_FILE}}) {
    bool on = false;
    for (const auto& [id, enabled] : p.controls)
      if (id == button) on = enabled;
    p.Enable({check}, on);
  }
  // The bank radios choose what the rows show: always open but while a run uses them.
  const bool idle = state != kStateProgram && state != kStateConnect && state != kStateCreateOffline &&
                    state != kStateReadAdapterData;
  p.Enable({IDC_QZ_APROM_BANK0, IDC_QZ_APROM_BANK1, IDC_QZ_APROM_BOTH, IDC_QZ_DFLASH_BANK0, IDC_QZ_DFLASH_BANK1}, idle);
  p.Enable({IDC_QZ_DPM_PASSWORD}, idle);
}

}  // namespace quillon::families
