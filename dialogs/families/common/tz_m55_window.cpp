#include "dialogs/families/common/tz_m55_window.hpp"

#include <algorithm>
#include <iterator>
#include <type_traits>

#include "catalogue/chip_texts.hpp"
#include "catalogue/lookup.hpp"
#include "dialogs/families/common/bank_offsets.hpp"
#include "dialogs/families/common/bank_window_offsets.hpp"
#include "dialogs/families/config_history.hpp"
#include "dialogs/base/project_io.hpp"
#include "dialogs/settings/keys/dialog_keystore_otp.hpp"
#include "dialogs/settings/keys/imgtool_dialog.hpp"
#include "dialogs/settings/options/dialog_spim.hpp"
#include "flows/families/novrix.hpp"
#include "flows/flow_texts.hpp"
#include "platform/text/safe_format.hpp"
#include "dialogs/settings/security/trustzone_containers.hpp"

namespace quillon::families {
namespace {

// The key-store operation's OTP-key bit ("Select" of the OTP keys); bit 0 is
// the root-of-trust key's.
constexpr uint32_t kKsOtpKeysOperation = 0x10000u;
// The key-store dialog of these parts: sixteen keys, the attribute choices
// the parts take, the first two preset for the root-of-trust key's metadata.
constexpr unsigned kKsKeys = 16, kKsCapability = 0x1F31, kKsPresetKeys = 2;
// The offset keys of the four banks, in file order.
constexpr uint32_t CAppConfig_All::*kOffsets[4] = {
    &CAppConfig_All::TavrelM55_aprom_offset, &CAppConfig_All::TavrelM55_aprom_bank1_offset,
    &CAppConfig_All::TavrelM55_apromns_offset, &CAppConfig_All::TavrelM55_apromns_bank1_offset};
// Where the banks lie before a chip is known: APROM from 0x100000, its second
// bank from half the flash; APROM_NS's banks from 0x300000.
constexpr uint32_t kApromBase = 0x100000u, kApromNsBase = 0x300000u;
// What a bank's list of files may hold in all.
constexpr uint32_t kListLimit = 0x200000u;

// Whether a part has the SPIM interface: its window as the secure side sees
// it, whichever side the debugger reaches.
bool SpimCapable(const flows::ChipLayout& part) {
  ChipFlashInfo record{};
  return part.productId &&
         ::LookupPartInfoTZ(part.productId, part.partCode, 0xFFFFFFFFu, 0xFFFFFFFFu, true, false, false, false,
                            &record) == 0 &&
         record.spim.size != 0;
}

}  // namespace

CTzM55Window::CTzM55Window(CAppConfig_All* settings, std::string* projectPath, uint32_t seriesId,
                           uint32_t displaySeriesId, UINT templateId, const flows::FamilyRecord& family,
                           std::span<const RegionControls> controls, const flows::YoxmerDefaultPart& part,
                           const flows::TzM55Design& design, CWnd* parent)
    : CFlowFamilyDialog(settings, projectPath, seriesId, displaySeriesId, templateId, family, controls, parent),
      m_design(design) {
  m_defaultPart = PartGroup{part.partCode, part.productId};
  m_historyKey = &CAppConfig_All::TavrelM55_config_history;
  m_historyRows = 2;
  m_historyTrim = HistoryTrim::OldestOnce;
}

BOOL CTzM55Window::OnInitDialog() {
  CDialogMain::OnInitDialog();
  // The "File Name:" labels of the rows the template has, and its links.
  constexpr int kNameLabels[] = {1022, 1023, 1024, 1141, 1361, 1362, 1369};
  constexpr int kLinks[] = {IDC_FAMILY_OPTIONS, IDC_TZM55_KS_OTPKEY, IDC_TZM55_SPIM_SETTINGS};
  static_assert(std::size(kNameLabels) == std::extent_v<decltype(m_linkNames)>);
  for (size_t i = 0; i < std::size(kNameLabels); ++i)
    if (GetDlgItem(kNameLabels[i])) m_linkNames[i].SubclassDlgItem(kNameLabels[i], this);
  for (size_t i = 0; i < std::size(kLinks); ++i) {
    if (!GetDlgItem(kLinks[i])) continue;
    m_links[i].SubclassDlgItem(kLinks[i], this);
    m_links[i].SetUnderline(1);
    m_links[i].SetColours(0xEE0000, 0xEE0000, 0xEE0000);
    m_links[i].SetAutoSize(false);
  }
  for (CHyperLink& link : m_linkNames) {
    if (!link.m_hWnd) continue;
    link.SetUnderline(0);
    link.SetColours(0, 0, 0);
    link.SetAutoSize(false);
  }
  InitFamilyWindow();
  ConfigSet erased;
  erased.fill(0xFFFFFFFFu);
  InitConfigTextSet(erased);
  FillConfigHistory();
  ShowBanks();
  if (GetDlgItem(IDC_TZM55_ROTPK_PATH)) {
    const CAppConfig_All& c = *m_pConfig;
    CheckDlgButton(IDC_TZM55_CHECK_KEY_STORE, c.TavrelM55_program_ks ? BST_CHECKED : BST_UNCHECKED);
    CheckDlgButton(IDC_TZM55_ROTPK_SELECT, (c.TavrelM55_ks_otpkey_operation & 1u) ? BST_CHECKED : BST_UNCHECKED);
    CheckDlgButton(IDC_TZM55_ROTPK_LOCK, (c.TavrelM55_ks_otpkey_write_flag & 0x30000u) ? BST_CHECKED : BST_UNCHECKED);
    if (GetDlgItem(IDC_TZM55_KS_SELECT))
      CheckDlgButton(IDC_TZM55_KS_SELECT,
                     (c.TavrelM55_ks_otpkey_operation & kKsOtpKeysOperation) ? BST_CHECKED : BST_UNCHECKED);
    // A setting that names a folder (no file chosen yet) shows nothing.
    const std::string file = RotpkFile();
    SetDlgItemText(IDC_TZM55_ROTPK_PATH, NamesAFile(file) ? file.c_str() : "");
    m_tips.Create(this);
    m_tips.Activate(TRUE);
    m_tips.SetTipTextColor(RGB(0, 0, 0));
    m_tips.SetDelayTime(200, 5000);
    const CString rotpkTip = LoadResString(IDS_TIP_WRITE_ROTPK, "IDS_TIP_WRITE_ROTPK");
    for (int id : {IDC_TZM55_ROTPK_FILE, IDC_TZM55_ROTPK_PATH})
      if (CWnd* w = GetDlgItem(id)) m_tips.AddTool(w, rotpkTip.c_str());
    if (CWnd* w = GetDlgItem(IDC_TZM55_ROTPK_SELECT)) m_tips.AddTool(w, "Write ROTPK");
    if (CWnd* w = GetDlgItem(IDC_TZM55_KS_SELECT)) m_tips.AddTool(w, "Write Key Store OTP Key");
    ShowKeyTips();
  }
  SetStatusColour(RGB(255, 0, 0));
  // The chips are reset by the algorithms' own requests: the window offers no
  // reset of its own.
  if (CMenu* menu = GetMenu()) {
    for (UINT id : {ID_OPERATION_HARDWARE_RESET, ID_OPERATION_SYSTEM_RESET})
      menu->EnableMenuItem(id, MF_BYCOMMAND | MF_GRAYED);
    for (UINT id : {ID_TOOL_OTP_FILE, ID_TOOL_SIGNED_IMAGE}) menu->EnableMenuItem(id, MF_BYCOMMAND | MF_ENABLED);
  }
  FinishInitLayout();
  ShowSpiMode();
  return TRUE;
}

ConfigBoxLayout CTzM55Window::ConfigLayout() const { return {kElevenWordLines}; }

CFlowFamilyDialog::ConfigSet CTzM55Window::ChipConfigSet() const {
  ConfigSet words;
  words.fill(0xFFFFFFFFu);
  std::copy_n(m_layout.configArea.begin(), std::min(m_layout.configArea.size(), words.size()), words.begin());
  return words;
}

std::vector<uint32_t> CTzM55Window::ConfigTailToProgram() const {
  const ConfigSet shown = ConfigTextSet();
  return std::vector<uint32_t>(shown.begin() + 4, shown.begin() + ConfigWordsShown());
}

void CTzM55Window::OnBank() {
  Lock();
  m_bank[0] = IsDlgButtonChecked(IDC_TZM55_APROM_BANK1) == BST_CHECKED ? 1 : 0;
  m_bank[1] = IsDlgButtonChecked(IDC_TZM55_APROMNS_BANK1) == BST_CHECKED ? 1 : 0;
  Unlock();
  ShowBanks();
}

void CTzM55Window::ChooseBankFile(int row) {
  Lock();
  const int f = row ? (m_bank[1] ? kTzM55ApromNs1 : kTzM55ApromNs) : (m_bank[0] ? kTzM55Aprom1 : kTzM55Aprom);
  const bool multi = m_multi[f].enabled;
  Unlock();
  if (!multi) return OnRegionFile(f);
  // A cancelled list dialog changes nothing. Every bank's list may hold up to
  // the largest bank's size.
  if (EditFileList(m_multi[f], kListLimit, m_design.listAlignment)) ShowBanks();
}

void CTzM55Window::ExportRegions(CAppConfig_All* project, const CString& containerPath) {
  // The key-store OTP keys are secrets a project file would keep in the
  // clear: a project that writes them is refused before anything goes into
  // the container (a project made elsewhere may still bring its records).
  Lock();
  const bool secure = m_layout.record.variant != 'N';
  Unlock();
  // The offline options a project cannot carry are told before the key store's.
  if ((project->*m_keys.offlineMode) && ((project->*m_keys.usePassword) || (project->*m_keys.offlineLimit)))
    throw CICEException(flows::Text(IDS_NO_EXPORT_OFFLINE, "IDS_NO_EXPORT_OFFLINE"), 1);
  if (project->TavrelM55_program_option_write && project->TavrelM55_program_ks) {
    const uint32_t operation = project->TavrelM55_ks_otpkey_operation;
    // The project writes the root-of-trust key it carries: one that is not
    // there is refused rather than left out. Without the secure side nothing
    // of the key store goes into the project.
    if (secure && !(operation & (1u | kKsOtpKeysOperation)))
      throw CICEException("No Operation Selected for ROTPK and Key Store OTP Key!", 1);
    // The key may be a project's own record (a project opened and exported again).
    if (secure && (operation & 1u) && !flows::ReadYoxmerRotpk(project->TavrelM55_file_ks, project->TavrelM55_name_ks))
      throw CICEException(flows::Text(IDS_INVALID_SECURE_KEY_FILE, "IDS_INVALID_SECURE_KEY_FILE"), 1);
    if (secure && (operation & kKsOtpKeysOperation))
      throw CICEException("The options of Key Store OTP Key can not be exported!", 1);
  }
  CFlowFamilyDialog::ExportRegions(project, containerPath);
  Lock();
  for (int f = 0; f < 4; ++f)
    if (m_multi[f].InUse()) project->*kOffsets[f] = 0;
  // Without the secure side no secure APROM image is placed, at any offset.
  if (m_layout.record.variant == 'N') project->TavrelM55_aprom_offset = project->TavrelM55_aprom_bank1_offset = 0;
  Unlock();
}

void CTzM55Window::OnMultiFileMode() {
  Lock();
  if (GetDlgItem(IDC_TZM55_MULTI_APROM))
    m_multi[m_bank[0] ? kTzM55Aprom1 : kTzM55Aprom].enabled = IsDlgButtonChecked(IDC_TZM55_MULTI_APROM) == BST_CHECKED;
  if (GetDlgItem(IDC_TZM55_MULTI_APROMNS))
    m_multi[m_bank[1] ? kTzM55ApromNs1 : kTzM55ApromNs].enabled =
        IsDlgButtonChecked(IDC_TZM55_MULTI_APROMNS) == BST_CHECKED;
  Unlock();
  ShowBanks();
}

bool CTzM55Window::OffsetEditable(int row, StateId state) const {
  const int f = row ? (m_bank[1] ? kTzM55ApromNs1 : kTzM55ApromNs) : (m_bank[0] ? kTzM55Aprom1 : kTzM55Aprom);
  if (m_multi[f].InUse()) return false;
  // The secure APROM's offset needs the secure side.
  if (row == 0 && m_layout.record.variant == 'N') return false;
  const bool offline = m_pConfig->TavrelM55_program_option_offline_mode;
  // While no chip is looked for, offline mode lets the offsets be typed; a
  // chip takes them once connected (in offline mode whatever the batch), and
  // they wait while one is looked for, erased or operated on.
  if (state == kStateIdle || state == kStateNoAdapter) return offline;
  if (state != kStateConnected) return false;
  return offline || !(m_batch && BatchLocksControls());
}

void CTzM55Window::OnOffsetEdited() {
  CString shown[2];
  GetDlgItemText(IDC_TZM55_APROM_OFFSET, shown[0]);
  GetDlgItemText(IDC_TZM55_APROMNS_OFFSET, shown[1]);
  Lock();
  const std::array<std::string, 2> typed{shown[0].str(), shown[1].str()};
  TakeOffsets(&typed);
  Unlock();
  ShowBanks();
}

void CTzM55Window::TakeOffsets(const std::array<std::string, 2>* typed) {
  // The banks the operation leaves (the boundary the chip setting writes
  // moves APROM_NS).
  std::array<TzBankFile, 4> files;
  std::array<uint32_t, 4> offsets;
  for (int f = kTzM55Aprom; f <= kTzM55ApromNs1; ++f) {
    const auto& row = m_rows[static_cast<size_t>(f)];
    files[f] = {row.kind, row.capacity};
    offsets[f] = m_pConfig->*kOffsets[f];
  }
  const flows::ChipLayout layout = flows::TzM55OffsetLayout(*m_pConfig, ProgramLayout());
  if (typed)
    TakeTypedTzBankOffsets(*typed, {m_bank[0], m_bank[1]}, layout, files, flows::kTzM55BankOffsetRule, offsets);
  else
    FitTzBankOffsets(layout, files, flows::kTzM55BankOffsetRule, offsets);
  for (int f = kTzM55Aprom; f <= kTzM55ApromNs1; ++f) m_pConfig->*kOffsets[f] = offsets[f];
}

void CTzM55Window::RefreshFile(int file, bool notify) {
  CFlowFamilyDialog::RefreshFile(file, notify);
  // The files are shown again after a connect: so are the banks' bases and
  // offsets it may have moved.
  if (file == kTzM55Aprom) ShowOffsets();
  if (file >= 0 &&
      (file == ExternalFile(flows::kRegionExternalFlash) || file == ExternalFile(flows::kRegionExternalFlash1)))
    ShowExternalRange();
}

uint32_t CTzM55Window::FoundSpimSize() const {
  if (!m_layout.productId || !m_steps) return 0;
  const flows::TzM55Run::SpimAnswer last = m_steps->LastSpim();
  return last.option == m_pConfig->TavrelM55_spim_option ? last.Size() : 0u;
}

int CTzM55Window::ExternalFile(int kind) const {
  for (size_t f = 0; f < m_rows.size(); ++f)
    if (m_rows[f].kind == kind) return static_cast<int>(f);
  return -1;
}

void CTzM55Window::OnSpim() {
  Lock();
  const bool spi = m_spiMode;
  Unlock();
  const int file = ExternalFile(spi ? flows::kRegionExternalFlash1 : flows::kRegionExternalFlash);
  if (file >= 0) OnRegionFile(file);
}

void CTzM55Window::OnSpiMode() {
  Lock();
  m_spiMode = IsDlgButtonChecked(kTzM55SpiRadio) == BST_CHECKED;
  Unlock();
  ShowSpiMode();
}

void CTzM55Window::ShowSpiMode() {
  if (!GetDlgItem(kTzM55SpiRadio)) return;
  Lock();
  const bool spi = m_spiMode;
  Unlock();
  CheckDlgButton(kTzM55SpimRadio, spi ? BST_UNCHECKED : BST_CHECKED);
  CheckDlgButton(kTzM55SpiRadio, spi ? BST_CHECKED : BST_UNCHECKED);
  SetDlgItemText(IDC_TZM55_SPIM_FILE, spi ? "SPI Flash" : "SPIM");
  const int file = ExternalFile(spi ? flows::kRegionExternalFlash1 : flows::kRegionExternalFlash);
  if (file >= 0) RefreshFile(file);
  // The on-board view shows what was read of the memory the row now shows.
  ShowChipData();
}

void CTzM55Window::ShowExternalRange() {
  if (!GetDlgItem(IDC_TZM55_EXTERNAL_START)) return;
  Lock();
  const bool spi = m_spiMode;
  const int file = ExternalFile(spi ? flows::kRegionExternalFlash1 : flows::kRegionExternalFlash);
  const CHexBinFile* image = file >= 0 ? &m_files[static_cast<size_t>(file)].image : nullptr;
  const bool loaded = image && image->IsLoaded();
  // Where a run puts the image: a HEX file where it says, a binary SPI file
  // at the flash's start, a binary SPIM file at the SPIM start the settings
  // keep (or where the design's window puts it).
  const bool hex = loaded && image->m_segmentCount > 0;
  uint32_t start = 0;
  if (hex)
    start = image->m_start;
  else if (!spi && !m_design.spimShownStart)
    start = flows::TzM55SpimStart(m_pConfig->TavrelM55_spim_flash_base);
  else if (!spi)
    start = m_layout.productId ? m_layout.record.spim.base : m_design.spimShownStart;
  const uint32_t size = loaded ? image->m_length : 0u;
  Unlock();
  SetDlgItemText(IDC_TZM55_EXTERNAL_START, text::SafeFormat("%X", start).c_str());
  SetDlgItemText(IDC_TZM55_EXTERNAL_SIZE, text::SafeFormat("%X", size).c_str());
}

void CTzM55Window::ExportProject() {
  if (GetDlgItem(IDC_TZM55_CHECK_SPI) && IsDlgButtonChecked(IDC_TZM55_CHECK_SPI) == BST_CHECKED) {
    MessageBox("The options of SPI Flash cannot be export!", nullptr, MB_ICONERROR);
    return;
  }
  CFlowFamilyDialog::ExportProject();
}

void CTzM55Window::OnPartInfoChanged(bool hasText) {
  CFlowFamilyDialog::OnPartInfoChanged(hasText);
  Lock();
  const StateId s = GetState();
  const uint32_t stage = m_layout.dpm.plmStage & 7u;
  Unlock();
  const bool on = hasText ? stage <= 1 : (s != kStateDisconnected && s != kStateIdle);
  if (CMenu* menu = GetMenu())
    menu->EnableMenuItem(ID_OPERATION_ERASE_CHIP, MF_BYCOMMAND | (on ? MF_ENABLED : MF_GRAYED));
}

std::string CTzM55Window::WholeChipEraseRefusal() const {
  if (m_layout.record.variant == 'N') return {};
  return CFlowFamilyDialog::WholeChipEraseRefusal();
}

void CTzM55Window::ShowOffsets() {
  if (!GetDlgItem(IDC_TZM55_APROM_OFFSET)) return;
  const StateId state = GetState();
  Lock();
  const int aprom = m_bank[0], ns = m_bank[1];
  const uint32_t offsets[2] = {m_pConfig->*kOffsets[aprom ? kTzM55Aprom1 : kTzM55Aprom],
                               m_pConfig->*kOffsets[ns ? kTzM55ApromNs1 : kTzM55ApromNs]};
  const bool editable[2] = {OffsetEditable(0, state), OffsetEditable(1, state)};
  // The bases of the shown banks where the operation leaves them; before a
  // chip is known (or where it has no such bank), where the parts put them.
  const flows::ChipLayout layout = m_layout.productId ? ProgramLayout() : PartLayout();
  const flows::RegionLayout* apromBank = layout.Find(aprom ? flows::kRegionAprom1 : flows::kRegionAprom);
  const flows::RegionLayout* nsBank = layout.Find(ns ? flows::kRegionApromNs1 : flows::kRegionApromNs);
  const uint32_t flash = layout.record.flashSize;
  const uint32_t bases[2] = {apromBank && apromBank->Present() ? apromBank->base : kApromBase + (aprom ? flash / 2 : 0),
                             nsBank && nsBank->Present() ? nsBank->base : kApromNsBase};
  Unlock();
  SetDlgItemText(IDC_TZM55_APROM_BASE, text::SafeFormat("%08X", bases[0]).c_str());
  SetDlgItemText(IDC_TZM55_APROMNS_BASE, text::SafeFormat("%08X", bases[1]).c_str());
  SetDlgItemText(IDC_TZM55_APROM_OFFSET, text::SafeFormat("%X", offsets[0]).c_str());
  SetDlgItemText(IDC_TZM55_APROMNS_OFFSET, text::SafeFormat("%X", offsets[1]).c_str());
  const int edits[2] = {IDC_TZM55_APROM_OFFSET, IDC_TZM55_APROMNS_OFFSET};
  for (int row = 0; row < 2; ++row)
    if (CWnd* edit = GetDlgItem(edits[row])) edit->EnableWindow(editable[row] ? TRUE : FALSE);
}

void CTzM55Window::ShowBanks() {
  Lock();
  const int aprom = m_bank[0], ns = m_bank[1];
  const bool multi[2] = {m_multi[aprom ? kTzM55Aprom1 : kTzM55Aprom].enabled,
                         m_multi[ns ? kTzM55ApromNs1 : kTzM55ApromNs].enabled};
  Unlock();
  ShowOffsets();
  if (GetDlgItem(IDC_TZM55_MULTI_APROM)) CheckDlgButton(IDC_TZM55_MULTI_APROM, multi[0] ? BST_CHECKED : BST_UNCHECKED);
  if (GetDlgItem(IDC_TZM55_MULTI_APROMNS))
    CheckDlgButton(IDC_TZM55_MULTI_APROMNS, multi[1] ? BST_CHECKED : BST_UNCHECKED);
  CheckDlgButton(IDC_TZM55_APROM_BANK0, aprom ? BST_UNCHECKED : BST_CHECKED);
  CheckDlgButton(IDC_TZM55_APROM_BANK1, aprom ? BST_CHECKED : BST_UNCHECKED);
  CheckDlgButton(IDC_TZM55_APROMNS_BANK0, ns ? BST_UNCHECKED : BST_CHECKED);
  CheckDlgButton(IDC_TZM55_APROMNS_BANK1, ns ? BST_CHECKED : BST_UNCHECKED);
  RefreshFile(aprom ? kTzM55Aprom1 : kTzM55Aprom);
  RefreshFile(ns ? kTzM55ApromNs1 : kTzM55ApromNs);
}

std::string CTzM55Window::FamilyStartRefusal(const flows::StartSelection& selection) const {
  const int spi = ExternalFile(flows::kRegionExternalFlash1);
  if (selection.offline && spi >= 0 && m_files[static_cast<size_t>(spi)].program)
    return "SPI flash programming is not supported in offline programming mode!";
  return flows::TzM55StartRefusal(*m_pConfig, m_layout, m_programConfig, selection, m_ksWriteFlags);
}

bool CTzM55Window::RunOptionDialog(settings::ProgramOptions& o, const settings::ProgramOptionContext& context) {
  settings::ProgramOptionContext shown = context;
  Lock();
  const bool secure = !m_layout.productId || m_layout.record.variant != 'N';
  // "Erase Whole Chip" is offered where the chip takes the adapter's
  // whole-chip erase: secure debug and life-cycle stage 0 or 1.
  shown.variant = flows::TzM55ChipEraseAllowed(m_layout) ? 1 : 0;
  Unlock();
  // Without the secure side the whole chip cannot be erased, and the chip is
  // left running its non-secure program.
  if (!secure) o.partialErase = o.resetAfterProgramming = true;
  return CFlowFamilyDialog::RunOptionDialog(o, shown);
}

CString CTzM55Window::ProgramFilesRefusal(bool program) const {
  if (!program) return {};
  const CAppConfig_All& c = *m_pConfig;
  // The root-of-trust key is checked after the chip's own regions and before
  // the board's memories.
  bool keyDue = GetDlgItem(IDC_TZM55_ROTPK_PATH) && c.TavrelM55_program_ks && (c.TavrelM55_ks_otpkey_operation & 1u);
  auto keyRefusal = [&]() -> CString {
    keyDue = false;
    // A key file, or the key record of the project the settings came from.
    if (flows::ReadYoxmerRotpk(c.TavrelM55_file_ks, c.TavrelM55_name_ks)) return {};
    return Resource(IDS_CAN_NOT_LOAD_SECURE_KEY_PROGRAMMING, "IDS_CAN_NOT_LOAD_SECURE_KEY_PROGRAMMING");
  };
  for (size_t f = 0; f < m_rows.size(); ++f) {
    const int kind = m_rows[f].kind;
    if (keyDue && (kind == flows::kRegionExternalFlash || kind == flows::kRegionExternalFlash1))
      if (CString refusal = keyRefusal(); !refusal.IsEmpty()) return refusal;
    if (m_files[f].program)
      if (CString refusal = FileRefusal(f); !refusal.IsEmpty()) return refusal;
  }
  return keyDue ? keyRefusal() : CString();
}

void CTzM55Window::AddStartWarnings(flows::StartSelection& selection) const {
  flows::AddTzM55StartWarnings(*m_pConfig, selection, selection);
}

std::string CTzM55Window::RotpkFile() {
  Lock();
  const std::string file = m_pConfig->TavrelM55_file_ks;
  Unlock();
  return file;
}

void CTzM55Window::ShowKeyTips() {
  const bool write = IsDlgButtonChecked(IDC_TZM55_CHECK_KEY_STORE) == BST_CHECKED;
  const bool lock = IsDlgButtonChecked(IDC_TZM55_ROTPK_LOCK) == BST_CHECKED;
  if (CWnd* w = GetDlgItem(IDC_TZM55_CHECK_KEY_STORE))
    m_tips.UpdateTipText(write ? LoadResString(IDS_TIP_WRITE_ROTPK, "IDS_TIP_WRITE_ROTPK").c_str() : "", w);
  if (CWnd* w = GetDlgItem(IDC_TZM55_ROTPK_LOCK))
    m_tips.UpdateTipText(lock ? LoadResString(IDS_TIP_LOCK_ROTPK, "IDS_TIP_LOCK_ROTPK").c_str() : "", w);
}

void CTzM55Window::OnRotpk() {
  CFileDialog dlg(TRUE, nullptr, nullptr, OFN_FILEMUSTEXIST | OFN_HIDEREADONLY | OFN_ENABLESIZING,
                  "Key Files (*.bin;*.c;*.txt)|*.bin;*.c;*.txt|All Files|*.*||", this);
  if (dlg.DoModal() != IDOK) return;
  TakeRotpkFile(dlg.GetPathName().str());
}

bool CTzM55Window::TakeDroppedFile(CPoint at, const std::string& path) {
  // The key row takes a dropped key file while its button does (the secure
  // side is reachable).
  if (!GetDlgItem(IDC_TZM55_ROTPK_PATH) || !DropLandsOn(IDC_TZM55_ROTPK_PATH, at)) return false;
  const CWnd* button = GetDlgItem(IDC_TZM55_ROTPK_FILE);
  Lock();
  const bool secure = m_layout.record.variant != 'N';
  Unlock();
  if (secure && button && button->IsWindowEnabled()) TakeRotpkFile(path);
  return true;
}

void CTzM55Window::TakeRotpkFile(const std::string& path) {
  if (!flows::ReadYoxmerRotpkFile(path)) {
    MessageBox(flows::Text(IDS_INVALID_SECURE_KEY_FILE, "IDS_INVALID_SECURE_KEY_FILE").c_str(), nullptr, MB_ICONERROR);
    return;
  }
  Lock();
  m_pConfig->TavrelM55_file_ks = path;
  m_pConfig->TavrelM55_name_ks.clear();
  Unlock();
  SetDlgItemText(IDC_TZM55_ROTPK_PATH, path.c_str());
}

void CTzM55Window::OnKeyStoreOtpKeys() {
  CDialogKeyStoreOTPKey dlg(kKsKeys, kKsCapability, kKsPresetKeys, flows::kYoxmerRotpkMetadata, nullptr);
  Lock();
  dlg.m_uSelectionMask = m_ksWriteFlags;
  dlg.m_uReverseMask = m_ksReverse;
  for (size_t i = 0; i < kKsKeys; ++i) {
    dlg.m_uAttribute[i] = m_ksKeys.meta[i];
    dlg.m_strPath[i] = CString(m_ksPaths[i]);
  }
  Unlock();
  if (dlg.DoModal() != IDOK) return;
  Lock();
  // Only the chosen keys keep bytes; the other slots read erased.
  m_ksKeys.keys = flows::TzM55OtpKeys::ErasedKeys();
  m_ksWriteFlags = dlg.m_uSelectionMask;
  m_ksReverse = dlg.m_uReverseMask;
  for (size_t i = 0; i < kKsKeys; ++i) {
    m_ksKeys.meta[i] = dlg.m_uAttribute[i];
    m_ksPaths[i] = dlg.m_strPath[i].str();
    if (!(m_ksWriteFlags & (1u << i))) continue;
    // A 128-bit key fills the first half of its slot.
    const std::vector<uint8_t>& bytes = dlg.m_keyData[i].bytes();
    std::copy_n(bytes.begin(), std::min<size_t>(bytes.size(), 32), m_ksKeys.keys.begin() + 32 * i);
  }
  m_ksEntered = true;
  Unlock();
}

std::optional<flows::TzM55OtpKeys> CTzM55Window::KsOtpKeys() const {
  if (!m_ksEntered) return std::nullopt;
  return m_ksKeys;
}

void CTzM55Window::FillJob(flows::FamilyJob& job) const {
  CFlowFamilyDialog::FillJob(job);
  if (m_ksEntered) job.family = m_ksKeys;
  if (ExternalFile(flows::kRegionExternalFlash1) >= 0) job.spiPinSet = m_spiPinSet;
}

void CTzM55Window::LoadSettings() {
  CFlowFamilyDialog::LoadSettings();
  const CAppConfig_All& c = *m_pConfig;
  // The slots a choice of OTP keys names (beside the root-of-trust key its
  // two slots and their locks are the key's).
  if (c.TavrelM55_ks_otpkey_operation & kKsOtpKeysOperation)
    m_ksWriteFlags =
        c.TavrelM55_ks_otpkey_write_flag & ((c.TavrelM55_ks_otpkey_operation & 1u) ? 0xFFFCFFFCu : 0xFFFFFFFFu);
  // A project's records replace what they hold whole; one of another size is passed over.
  if (const std::optional<CString> project = ProjectRecordsContainer()) {
    if (const auto meta = dialogs::ReadProjectEntry(*project, flows::kTzM55KsMetadataTag, flows::kTzM55KsMetadataSize))
      if (const auto set = flows::TzM55OtpKeysOfRecords(*meta, std::vector<uint8_t>(flows::kTzM55KsOtpKeySize, 0xFF)))
        m_ksKeys.meta = set->meta;
    if (const auto keys = dialogs::ReadProjectEntry(*project, flows::kTzM55KsOtpKeyTag, flows::kTzM55KsOtpKeySize)) {
      std::copy(keys->begin(), keys->end(), m_ksKeys.keys.begin());
      m_ksEntered = true;
    }
  }
}

std::optional<CFlowFamilyDialog::OtpMemoryArea> CTzM55Window::OtpMemory() const {
  OtpMemoryArea area;
  area.base = flows::kTzM55Otp;
  area.size = 3072;
  area.entries = 256;
  // The area is the secure side's.
  area.readable = m_layout.productId != 0 && m_layout.record.variant != 'N';
  return area;
}

void CTzM55Window::CreateSignedImage() {
  CDialogImgtool dlg(1, 1, 0x100000, nullptr);
  dlg.DoModal();
}

void CTzM55Window::OnSpimSettings() {
  using quillon::settings::OtfcRegion;
  CDialogSPIMSetting_Yoxmer dlg(flows::kTzM55SpimWindow, flows::kTzM55SpimWindowSize, 16, this);
  dlg.m_nPageMask = 31;  // the device mode and the four protection regions
  Lock();
  CAppConfig_All& c = *m_pConfig;
  dlg.m_nDeviceMode = c.TavrelM55_spim_option >> 28;
  const flows::TzM55Otfc otfc = flows::TzM55OtfcOf(c);
  Unlock();
  // The settings' ten words of a region, in the page's order of words.
  constexpr int kWordOf[10] = {OtfcRegion::kStart,  OtfcRegion::kSize,  OtfcRegion::kKey0,     OtfcRegion::kKey1,
                               OtfcRegion::kKey2,   OtfcRegion::kKey3,  OtfcRegion::kScramble, OtfcRegion::kNonce0,
                               OtfcRegion::kNonce1, OtfcRegion::kNonce2};
  for (size_t k = 0; k < 4; ++k) {
    const uint32_t bits = otfc.control >> (8 * k);
    dlg.m_bRegionEnabled[k] = (bits & 1u) ? 1 : 0;
    for (size_t w = 0; w < 10; ++w) dlg.m_regions[k].words[static_cast<size_t>(kWordOf[w])] = otfc.regions[k][w];
    // The page's second check turns the region's scramble key on.
    dlg.m_regions[k].words[OtfcRegion::kKeySwap] = (bits & 4u) ? 1u : 0u;
  }
  if (dlg.DoModal() != IDOK) return;
  uint32_t control = 0;
  std::array<std::array<uint32_t, 10>, 4> regions{};
  for (size_t k = 0; k < 4; ++k) {
    if (dlg.m_bRegionEnabled[k]) control |= 1u << (8 * k);
    if (dlg.m_regions[k].words[OtfcRegion::kKeySwap]) control |= 4u << (8 * k);
    for (size_t w = 0; w < 10; ++w) regions[k][w] = dlg.m_regions[k].words[static_cast<size_t>(kWordOf[w])];
  }
  Lock();
  c.TavrelM55_spim_option = dlg.m_nDeviceMode << 28;
  c.TavrelM55_otfc_ctrl = control;
  uint32_t* keys[4][10] = {
      {&c.TavrelM55_otfc_pr0_addr, &c.TavrelM55_otfc_pr0_size, &c.TavrelM55_otfc_pr0_key0, &c.TavrelM55_otfc_pr0_key1,
       &c.TavrelM55_otfc_pr0_key2, &c.TavrelM55_otfc_pr0_key3, &c.TavrelM55_otfc_pr0_scramble_key,
       &c.TavrelM55_otfc_pr0_nonce0, &c.TavrelM55_otfc_pr0_nonce1, &c.TavrelM55_otfc_pr0_nonce2},
      {&c.TavrelM55_otfc_pr1_addr, &c.TavrelM55_otfc_pr1_size, &c.TavrelM55_otfc_pr1_key0, &c.TavrelM55_otfc_pr1_key1,
       &c.TavrelM55_otfc_pr1_key2, &c.TavrelM55_otfc_pr1_key3, &c.TavrelM55_otfc_pr1_scramble_key,
       &c.TavrelM55_otfc_pr1_nonce0, &c.TavrelM55_otfc_pr1_nonce1, &c.TavrelM55_otfc_pr1_nonce2},
      {&c.TavrelM55_otfc_pr2_addr, &c.TavrelM55_otfc_pr2_size, &c.TavrelM55_otfc_pr2_key0, &c.TavrelM55_otfc_pr2_key1,
       &c.TavrelM55_otfc_pr2_key2, &c.TavrelM55_otfc_pr2_key3, &c.TavrelM55_otfc_pr2_scramble_key,
       &c.TavrelM55_otfc_pr2_nonce0, &c.TavrelM55_otfc_pr2_nonce1, &c.TavrelM55_otfc_pr2_nonce2},
      {&c.TavrelM55_otfc_pr3_addr, &c.TavrelM55_otfc_pr3_size, &c.TavrelM55_otfc_pr3_key0, &c.TavrelM55_otfc_pr3_key1,
       &c.TavrelM55_otfc_pr3_key2, &c.TavrelM55_otfc_pr3_key3, &c.TavrelM55_otfc_pr3_scramble_key,
       &c.TavrelM55_otfc_pr3_nonce0, &c.TavrelM55_otfc_pr3_nonce1, &c.TavrelM55_otfc_pr3_nonce2}};
  for (size_t k = 0; k < 4; ++k)
    for (size_t w = 0; w < 10; ++w) *keys[k][w] = regions[k][w];
  Unlock();
}

void CTzM55Window::ReadWindowValues() {
  CFlowFamilyDialog::ReadWindowValues();
  if (!GetDlgItem(IDC_TZM55_CHECK_KEY_STORE)) return;
  CAppConfig_All& c = *m_pConfig;
  c.TavrelM55_program_ks = IsDlgButtonChecked(IDC_TZM55_CHECK_KEY_STORE) == BST_CHECKED;
  const bool select = IsDlgButtonChecked(IDC_TZM55_ROTPK_SELECT) == BST_CHECKED;
  const bool lock = IsDlgButtonChecked(IDC_TZM55_ROTPK_LOCK) == BST_CHECKED;
  const bool otpSelect = GetDlgItem(IDC_TZM55_KS_SELECT) && IsDlgButtonChecked(IDC_TZM55_KS_SELECT) == BST_CHECKED;
  c.TavrelM55_ks_otpkey_operation = (c.TavrelM55_ks_otpkey_operation & ~(1u | kKsOtpKeysOperation)) |
                                    (select ? 1u : 0u) | (otpSelect ? kKsOtpKeysOperation : 0u);
  c.TavrelM55_ks_otpkey_mode = false;
  // Bits 0-1 and their locks (16-17) are the key's; beside the key the OTP
  // keys keep the other slots (a choice of slot 0 or 1 beside the key is
  // refused at the Start), without ever setting a lock the key's row did not ask for.
  uint32_t flag = 0;
  if (c.TavrelM55_program_ks) {
    if (select)
      flag = (lock ? 0x30003u : 3u) | (otpSelect ? m_ksWriteFlags & 0xFFFCFFFCu : 0u);
    else if (otpSelect)
      flag = m_ksWriteFlags;
  }
  c.TavrelM55_ks_otpkey_write_flag = flag;
}

UiProfile CTzM55Window::UiForState(StateId state) {
  UiProfile p = CFlowFamilyDialog::UiForState(state);
  Lock();
  const bool batch = m_batch && BatchLocksControls(), secure = m_layout.record.variant != 'N';
  const bool nsBank1 = flows::RegionBounds(m_layout, flows::kRegionApromNs1) != nullptr;
  const bool editable[2] = {OffsetEditable(0, state), OffsetEditable(1, state)};
  Unlock();
  const bool check = state == kStateCheckTarget, connected = state == kStateConnected;
  const bool gone = state == kStateDisconnected, erase = state == kStateEraseChip;
  p.Enable({IDC_TZM55_APROM_OFFSET}, editable[0]);
  p.Enable({IDC_TZM55_APROMNS_OFFSET}, editable[1]);
  if (!check && !connected && !gone && !erase) {
    const bool files = state == kStateNoAdapter || state == kStateIdle;
    p.Enable({IDC_TZM55_ROTPK_FILE, IDC_TZM55_SPIM_SETTINGS, kTzM55SpimRadio, kTzM55SpiRadio}, files);
    p.Enable({IDC_TZM55_CHECK_KEY_STORE, IDC_TZM55_ROTPK_SELECT, IDC_TZM55_ROTPK_LOCK, IDC_TZM55_KS_SELECT,
              IDC_TZM55_KS_OTPKEY},
             false);
    return p;
  }
  // What the window knows of the chip: secure debug (the last chip's while
  // none is connected) and the SPIM interface the design's parts have.
  const bool s = secure, b = !batch, spim = SpimCapable(PartLayout());
  // A row's controls go by the side its region is on.
  enum class Side { kSecure, kNonSecure, kSpim };
  auto sideOf = [](int kind) {
    if (kind == flows::kRegionApromNs || kind == flows::kRegionApromNs1) return Side::kNonSecure;
    if (kind == flows::kRegionExternalFlash || kind == flows::kRegionExternalFlash1) return Side::kSpim;
    return Side::kSecure;
  };
  // The file button.
  auto load = [&](Side side) {
    if (erase) return false;
    if (gone) return side != Side::kSpim || spim;
    if (check) return (side != Side::kSpim || spim) && b;
    if (side == Side::kNonSecure) return b;
    return (side != Side::kSpim || spim) && s && b;
  };
  // The label, the file's name and its size text (left as they are while the
  // chip is looked for). The SPIM row's name needs secure debug too.
  auto shown = [&](Side side, bool sizeText) {
    if (erase) return false;
    if (gone) return side != Side::kSpim || spim;
    if (side == Side::kNonSecure) return b;
    if (side == Side::kSpim) return spim && (sizeText || s) && b;
    return s && b;
  };
  // The program box: the board's SPI flash is the secure side's.
  auto program = [&](int kind) {
    if (gone || erase) return false;
    const Side side = kind == flows::kRegionExternalFlash1 ? Side::kSecure : sideOf(kind);
    if (check) return (side != Side::kSpim || spim) && b;
    if (kind == flows::kRegionApromNs1) return (s || nsBank1) && b;
    if (side == Side::kNonSecure) return b;
    return (side != Side::kSpim || spim) && s && b;
  };
  auto linkOf = [this](int kind) {
    for (const TzM55NameLink& l : NameLinks())
      if (l.kind == kind) return l.label;
    return 0;
  };
  for (const RegionFileRow& row : m_rows) {
    const Side side = sideOf(row.kind);
    p.Enable({row.button}, load(side));
    if (!check) {
      p.Enable({row.path}, shown(side, false));
      if (row.size) p.Enable({row.size}, shown(side, true));
      // The SPIM row's label keeps its look through an erase.
      if (const int link = linkOf(row.kind); link && !(erase && side == Side::kSpim))
        p.Enable({link}, shown(side, true));
    }
    p.Enable({row.check}, program(row.kind));
  }
  // The key row: the key store is the secure side's; its choices stay
  // offered while no adapter is open.
  p.Enable({IDC_TZM55_ROTPK_FILE}, load(Side::kSecure));
  if (!check)
    for (int id : {int(IDC_TZM55_ROTPK_PATH), linkOf(kTzM55KeyRow)})
      if (id) p.Enable({id}, shown(Side::kSecure, false));
  p.Enable({IDC_TZM55_CHECK_KEY_STORE}, !gone && !erase && (check ? b : s && b));
  const bool keyChoices = gone || (!erase && s && b);
  if (!erase) p.Enable({IDC_TZM55_ROTPK_SELECT, IDC_TZM55_ROTPK_LOCK, IDC_TZM55_KS_SELECT}, keyChoices);
  p.Enable({IDC_TZM55_KS_OTPKEY}, keyChoices && !erase);
  // The bank radios; the SPIM/SPI radios of the templates that have them.
  p.Enable({IDC_TZM55_APROM_BANK0, IDC_TZM55_APROM_BANK1}, !erase && (gone || (check ? b : s)));
  p.Enable({IDC_TZM55_APROMNS_BANK0, IDC_TZM55_APROMNS_BANK1}, !erase && (gone || connected || b));
  // The SPIM/SPI radios go with the file buttons.
  p.Enable({kTzM55SpimRadio, kTzM55SpiRadio}, gone || ((check || connected) && b));
  p.Enable({IDC_FAMILY_SETTING, IDC_FAMILY_CHECK_CONFIG}, (check || connected) && b);
  p.Enable({IDC_FAMILY_CONFIG_HISTORY}, (check || (connected && s)) && b);
  p.Enable({IDC_TZM55_SPIM_SETTINGS}, spim && !erase && (gone || b));
  p.Enable({IDC_FAMILY_OPTIONS}, !erase && (gone || b));
  // A Start needs the chip connected: an offline image too takes its part.
  p.Enable({IDC_FAMILY_START}, connected && b);
  if (check) p.Command({ID_PROJECT_EXPORT}, true).Command({ID_TOOL_OFFLINE_FILE}, false);
  if (connected) p.Command({ID_PROJECT_EXPORT, ID_TOOL_OFFLINE_FILE}, b);
  if (gone || erase) p.Command({ID_TOOL_OFFLINE_FILE}, false);
  return p;
}

void CTzM55Window::OnSetting() {
  CAppConfig_All& c = *m_pConfig;
  Lock();
  const flows::ChipLayout chip = m_layout;
  Unlock();
  // The dialog shows the identified chip's part.
  if (!chip.productId) return;
  const bool secure = !chip.nonSecureOnly;
  settings::CDialogChipSetting_Yoxmer dlg(secure, chip.productId, chip.partCode,
                                          static_cast<int>(m_design.chipSettingSeries), this);
  uint32_t* xomKeys[4][3] = {{&c.TavrelM55_xom0_address, &c.TavrelM55_xom0_count, &c.TavrelM55_xom0_ctrl},
                             {&c.TavrelM55_xom1_address, &c.TavrelM55_xom1_count, &c.TavrelM55_xom1_ctrl},
                             {&c.TavrelM55_xom2_address, &c.TavrelM55_xom2_count, &c.TavrelM55_xom2_ctrl},
                             {&c.TavrelM55_xom3_address, &c.TavrelM55_xom3_count, &c.TavrelM55_xom3_ctrl}};
  // The chip's own boundary: where its non-secure flash starts.
  const flows::RegionLayout* ns = chip.Find(flows::kRegionApromNs);
  const flows::RegionLayout* ns1 = chip.Find(flows::kRegionApromNs1);
  const uint32_t chipNscba = ns ? ns->base : 0xFFFFFFFFu;
  const bool chipMirror = ns1 && ns1->size != 0;
  // A chip past its first two life-cycle stages keeps a boundary word once
  // written: the boundary is shown, not offered (nor written).
  const uint32_t chipNscbaWord =
      chip.configArea.size() > flows::kNovrixNscbaSlot ? chip.configArea[flows::kNovrixNscbaSlot] : 0xFFFFFFFFu;
  const bool nscbaEditable = secure && !((chip.dpm.plmStage & 7u) > 1 && chipNscbaWord != 0xFFFFFFFFu);
  Lock();
  const ConfigSet words = ConfigTextSet();
  std::copy(words.begin(), words.end(), dlg.m_uConfig);
  if (m_design.protectionWords) {
    dlg.m_uConfig[16] = c.TavrelM33_ldproen;
    dlg.m_uConfig[17] = c.TavrelM33_ldwpls;
    dlg.m_uConfig[18] = c.TavrelM33_dfproen;
  }
  const bool nscba = nscbaEditable && c.TavrelM55_nscba_write;
  dlg.m_bNsEditable = nscbaEditable;
  dlg.m_bNsRegion = nscba;
  dlg.m_uNscba = nscba ? c.TavrelM55_nscba_address : chipNscba;
  dlg.m_bMirror = nscba ? c.TavrelM55_nscba_mirror_boundary : chipMirror;
  dlg.m_uXomFlags = c.TavrelM55_xom_write_flag & 0xFu;
  for (uint32_t i = 0; i < 4; ++i) {
    const auto active = std::find_if(chip.xom.begin(), chip.xom.end(), [&](const auto& x) { return x.index == i; });
    if (dlg.m_uXomFlags & (1u << i)) {
      dlg.m_uXomAddress[i] = *xomKeys[i][0], dlg.m_uXomCount[i] = *xomKeys[i][1], dlg.m_uXomMode[i] = *xomKeys[i][2];
    } else if (active != chip.xom.end()) {
      // A region the chip runs, as it is (the control byte of the word the connect read).
      const size_t slot = flows::kNovrixXomControlSlot + i;
      dlg.m_uXomAddress[i] = active->base, dlg.m_uXomCount[i] = active->length / flows::kYoxmerPageUnit;
      dlg.m_uXomMode[i] = chip.configArea.size() > slot ? chip.configArea[slot] & 0xFFu : 0x5Au;
    } else {
      dlg.m_uXomAddress[i] = 0xFFFFFFFFu, dlg.m_uXomCount[i] = 0, dlg.m_uXomMode[i] = 0x5A;
    }
  }
  // Only where the chip's execute-only records carry the data-region boundary:
  // the one to write while region 3 is, else the chip's own.
  const uint32_t chipBoundary = chip.configArea.size() > flows::kNovrixXomBoundarySlot
                                    ? chip.configArea[flows::kNovrixXomBoundarySlot]
                                    : 0xFFFFFFFFu;
  if (m_design.xomDataBoundary)
    dlg.m_uNpuBoundary = (dlg.m_uXomFlags & 8u) ? c.TavrelM55_xom3_drboundary : chipBoundary;
  dlg.m_uDpmsState = chip.dpm.secure;
  dlg.m_uDpmnsState = chip.dpm.nonSecure;
  // A side whose protection is already disabled offers no disable.
  dlg.m_bDpmsLock = c.TavrelM55_dpms_lock;
  dlg.m_bDpmsDisable = (chip.dpm.secure & 0x10000u) ? 0 : c.TavrelM55_dpms_disable;
  dlg.m_bDpmsUpdate = c.TavrelM55_dpms_update;
  dlg.m_bDpmsShow = c.TavrelM55_dpms_show_password;
  dlg.m_bDpmsRecord = c.TavrelM55_dpms_record;
  const uint32_t dpms[4] = {c.TavrelM55_dpms_psw0, c.TavrelM55_dpms_psw1, c.TavrelM55_dpms_psw2, c.TavrelM55_dpms_psw3};
  const uint32_t dpmns[4] = {c.TavrelM55_dpmns_psw0, c.TavrelM55_dpmns_psw1, c.TavrelM55_dpmns_psw2,
                             c.TavrelM55_dpmns_psw3};
  std::copy(std::begin(dpms), std::end(dpms), dlg.m_uDpmsPassword);
  std::copy(std::begin(dpmns), std::end(dpmns), dlg.m_uDpmnsPassword);
  dlg.m_bDpmnsLock = c.TavrelM55_dpmns_lock;
  dlg.m_bDpmnsDisable = (chip.dpm.nonSecure & 0x10000u) ? 0 : c.TavrelM55_dpmns_disable;
  dlg.m_bDpmnsUpdate = c.TavrelM55_dpmns_update;
  dlg.m_bDpmnsShow = c.TavrelM55_dpmns_show_password;
  dlg.m_bDpmnsRecord = c.TavrelM55_dpmns_record;
  dlg.m_bPlmUpdate = c.TavrelM55_plm_update;
  dlg.m_uPlmStage = c.TavrelM55_plm_stage;
  dlg.m_uPlmCurrent = chip.dpm.plmStage & 7u;
  dlg.m_uTabMask = ChipSettingPages(m_design, secure);
  Unlock();
  if (dlg.DoModal() != IDOK) return;

  Lock();
  c.TavrelM55_nscba_write = nscbaEditable && dlg.m_bNsRegion;
  c.TavrelM55_nscba_mirror_boundary = dlg.m_bMirror != 0;
  c.TavrelM55_nscba_address = c.TavrelM55_nscba_write ? dlg.m_uNscba : chipNscba;
  // Without secure debug the secure side's requests cannot be made.
  c.TavrelM55_dpms_lock = secure && dlg.m_bDpmsLock;
  c.TavrelM55_dpms_disable = secure && dlg.m_bDpmsDisable;
  c.TavrelM55_dpms_update = secure && dlg.m_bDpmsUpdate;
  c.TavrelM55_dpms_show_password = dlg.m_bDpmsShow != 0;
  c.TavrelM55_dpms_record = dlg.m_bDpmsRecord != 0;
  c.TavrelM55_dpms_psw0 = dlg.m_uDpmsPassword[0], c.TavrelM55_dpms_psw1 = dlg.m_uDpmsPassword[1];
  c.TavrelM55_dpms_psw2 = dlg.m_uDpmsPassword[2], c.TavrelM55_dpms_psw3 = dlg.m_uDpmsPassword[3];
  c.TavrelM55_dpmns_lock = dlg.m_bDpmnsLock != 0;
  c.TavrelM55_dpmns_disable = dlg.m_bDpmnsDisable != 0;
  c.TavrelM55_dpmns_update = dlg.m_bDpmnsUpdate != 0;
  c.TavrelM55_dpmns_show_password = dlg.m_bDpmnsShow != 0;
  c.TavrelM55_dpmns_record = dlg.m_bDpmnsRecord != 0;
  c.TavrelM55_dpmns_psw0 = dlg.m_uDpmnsPassword[0], c.TavrelM55_dpmns_psw1 = dlg.m_uDpmnsPassword[1];
  c.TavrelM55_dpmns_psw2 = dlg.m_uDpmnsPassword[2], c.TavrelM55_dpmns_psw3 = dlg.m_uDpmnsPassword[3];
  c.TavrelM55_plm_update = secure && dlg.m_bPlmUpdate;
  c.TavrelM55_plm_stage = dlg.m_uPlmStage;
  if (m_design.protectionWords) {
    c.TavrelM33_ldproen = dlg.m_uConfig[16];
    c.TavrelM33_ldwpls = dlg.m_uConfig[17];
    c.TavrelM33_dfproen = dlg.m_uConfig[18];
  }
  c.TavrelM55_xom_write_flag = dlg.m_uXomFlags & 0xFu;
  for (uint32_t i = 0; i < 4; ++i)
    *xomKeys[i][0] = dlg.m_uXomAddress[i], *xomKeys[i][1] = dlg.m_uXomCount[i], *xomKeys[i][2] = dlg.m_uXomMode[i];
  // A family whose records have no data-region boundary keeps none. The
  // boundary the dialog showed (the chip's while its region 3 is active) is
  // the one every record with a data region takes, whichever region it is.
  c.TavrelM55_xom3_drboundary = m_design.xomDataBoundary ? dlg.m_uNpuBoundary : 0xFFFFFFFFu;
  Unlock();
  ConfigSet confirmed;
  std::copy_n(dlg.m_uConfig, confirmed.size(), confirmed.begin());
  TakeConfigSet(confirmed);
}

unsigned ChipSettingPages(const flows::TzM55Design& design, bool secure) {
  // With secure debug: CONFIG 0-6, 8-10 and 12, the protection words where the
  // chips have them, XOM, DPM and the life cycle. Without it the chip's
  // execute-only regions are out of reach: debug protection alone.
  if (!secure) return 0x20u;
  return design.protectionWords ? 0x7Fu : 0x77u;
}

bool CTzM55Window::FileShown(size_t f) const {
  if (f < m_rows.size() && m_rows[f].kind == flows::kRegionExternalFlash) return !m_spiMode;
  if (f < m_rows.size() && m_rows[f].kind == flows::kRegionExternalFlash1) return m_spiMode;
  return TwoBankFileShown(f, m_bank);
}

std::string CTzM55Window::ChipInfoText(bool withIds) const {
  if (!m_layout.productId) return {};
  MemoryMapTextTZOptions o;
  o.uid = m_layout.uid.data();
  o.ucid = m_layout.ucid.data();
  o.secure = m_layout.record.variant != 'N';
  o.ramSize = m_layout.ramSize;
  o.keyStoreWord = m_layout.keyStoreStatus;
  // The SPIM device as last asked (by the connect or by a run since), its
  // kind (the option's top bits) with its answer.
  const flows::TzM55Run::SpimAnswer spim =
      m_steps ? m_steps->LastSpim() : flows::TzM55Run::SpimAnswer{m_pConfig->TavrelM55_spim_option, m_board.spimId};
  o.spimWord = spim.id ? (spim.option & 0xF0000000u) | spim.id : 0;
  o.spiWord = m_board.spiId;
  o.detailed = withIds;
  return FormatMemoryMapTextTZ(m_layout.record, o);
}

void CTzM55Window::FillConnectJob(flows::FamilyJob& job) const {
  flows::TzM55ConnectRanges ranges;
  for (size_t f = 0; f < m_rows.size(); ++f) {
    const int kind = m_rows[f].kind;
    if (kind != flows::kRegionExternalFlash && kind != flows::kRegionExternalFlash1) continue;
    const CHexBinFile& image = m_files[f].image;
    if (!image.IsLoaded() || !image.m_length) continue;
    // A HEX file starts where it says (SPIM addresses are the window's); a
    // binary SPIM file at the SPIM start, a binary SPI file at the flash's start.
    const bool hex = image.m_segmentCount > 0;
    if (kind == flows::kRegionExternalFlash) {
      const uint32_t at = hex ? image.m_start : flows::TzM55SpimStart(m_pConfig->TavrelM55_spim_flash_base);
      ranges.spimStart = at >= flows::kTzM55SpimWindow ? at - flows::kTzM55SpimWindow : at;
      ranges.spimLength = image.m_length;
    } else {
      ranges.spiStart = hex ? image.m_start : 0;
      ranges.spiLength = image.m_length;
    }
  }
  job.family = ranges;
  if (ExternalFile(flows::kRegionExternalFlash1) >= 0) job.spiPinSet = m_spiPinSet;
}

void CTzM55Window::ChipConnected() {
  const auto* steps = dynamic_cast<const flows::TzM55Run*>(&m_session.FamilySteps());
  if (!steps) return;
  const flows::TzM55BoardFindings& found = steps->AtConnect();
  Lock();
  m_steps = steps;
  m_board = found;
  if (found.spimRead) m_onBoard[flows::kRegionExternalFlash] = *found.spimRead;
  if (found.spiRead) m_onBoard[flows::kRegionExternalFlash1] = *found.spiRead;
  // Without the secure side the shown APROM bank's image cannot be placed:
  // its offset starts over; all four are made sound for the banks found
  // (shown with the files the connect has shown again).
  const bool nonSecure = m_layout.record.variant == 'N';
  if (nonSecure) m_pConfig->*kOffsets[m_bank[0] ? kTzM55Aprom1 : kTzM55Aprom] = 0;
  TakeOffsets(nullptr);
  if (nonSecure) {
    // The secure regions' choices of the last chip go: left ticked, a Start
    // would send a secure image to the non-secure flash that stands in for it.
    // The key store is the secure side's too, and the CONFIG words shown are
    // no chip's (the chip setting writes none without the secure side).
    for (size_t f = 0; f < m_rows.size(); ++f)
      if (m_rows[f].kind != flows::kRegionApromNs && m_rows[f].kind != flows::kRegionApromNs1)
        m_files[f].program = FALSE;
    m_pConfig->TavrelM55_program_ks = false;
    // Nor are execute-only regions written without it: a mask left from
    // another chip would only refuse Starts over regions it cannot write.
    m_pConfig->TavrelM55_xom_write_flag = 0;
    for (size_t i = 0; i < ConfigWordsShown(); ++i) m_configText[i] = "0xFFFFFFFF";
  }
  Unlock();
  // The boxes show the choice as it is now (the CONFIG texts follow the
  // connect's own refresh).
  if (nonSecure) PostProgress(kCodePartSwitched, static_cast<LPARAM>(PartSource::Chosen));
}

void CTzM55Window::ShowPartSwitched(PartSource) {
  if (!GetDlgItem(IDC_TZM55_CHECK_KEY_STORE)) return;
  Lock();
  const bool keyStore = m_pConfig->TavrelM55_program_ks;
  Unlock();
  CheckDlgButton(IDC_TZM55_CHECK_KEY_STORE, keyStore ? BST_CHECKED : BST_UNCHECKED);
  ShowKeyTips();
}

}  // namespace quillon::families
