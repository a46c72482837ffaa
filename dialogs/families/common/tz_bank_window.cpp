/*
 * Runs a family window whose flash has a secure and a non-secure APROM, each with two banks that
 * share one row of controls. m_bank tells which bank each row shows; OnBank, OnMultiFileMode and
 * OnOffsetEdited change the state under Lock and then call ShowBanks, which redraws the rows from
 * it. FillJob, FillOfflineJob and FamilyStartRefusal turn that state and the settings behind
 * m_pConfig into what a run needs. The root-of-trust keys in m_rotpk come from a project or from
 * key files, and a start that writes them is refused while one is lacking. Modal dialogs are
 * opened with the lock released.
 */
#include "dialogs/families/common/tz_bank_window.hpp"

#include <algorithm>

#include "catalogue/chip_texts.hpp"
#include "common/hex_text.hpp"
#include "common/mfile.hpp"
#include "dialogs/families/common/bank_offsets.hpp"
#include "dialogs/families/common/bank_window_offsets.hpp"
#include "dialogs/base/project_io.hpp"
#include "dialogs/settings/security/trustzone_containers.hpp"
#include "dialogs/settings/keys/imgtool_dialog.hpp"
#include "dialogs/settings/keys/sotp_dialog.hpp"
#include "flows/families/novrix_offline.hpp"
#include "flows/families/ozlenar.hpp"
#include "platform/text/safe_format.hpp"

namespace quillon::families {
namespace {

// The two banks of each APROM row share the row's controls.
const RegionControls kRegionControls[kNvFileCount] = {
    {flows::kRegionAprom, IDC_NV_APROM_FILE, IDC_NV_APROM_PATH, IDC_NV_APROM_SIZE, IDC_NV_CHECK_APROM},
    {flows::kRegionAprom1, IDC_NV_APROM_FILE, IDC_NV_APROM_PATH, IDC_NV_APROM_SIZE, IDC_NV_CHECK_APROM1},
    {flows::kRegionApromNs, IDC_NV_APROMNS_FILE, IDC_NV_APROMNS_PATH, IDC_NV_APROMNS_SIZE, IDC_NV_CHECK_APROMNS},
    {flows::kRegionApromNs1, IDC_NV_APROMNS_FILE, IDC_NV_APROMNS_PATH, IDC_NV_APROMNS_SIZE, IDC_NV_CHECK_APROMNS1},
    {flows::kRegionLdrom, IDC_NV_LDROM_FILE, IDC_NV_LDROM_PATH, IDC_NV_LDROM_SIZE, IDC_NV_CHECK_LDROM},
    {flows::kRegionDataFlash, IDC_NV_DFLASH_FILE, IDC_NV_DFLASH_PATH, IDC_NV_DFLASH_SIZE, IDC_NV_CHECK_DFLASH},
};

// The offset keys of the four APROM rows, in file order.
constexpr uint32_t CAppConfig_All::*kOffsetKeys[4] = {
    &CAppConfig_All::TavrelM33_aprom_offset, &CAppConfig_All::TavrelM33_aprom_bank1_offset,
    &CAppConfig_All::TavrelM33_apromns_offset, &CAppConfig_All::TavrelM33_apromns_bank1_offset};

// A bank's list of files: an image up to the largest bank, files at word offsets.
constexpr uint32_t kListAlignment = 4;

}  // namespace

std::span<const RegionControls> NovrixRegionControls() { return kRegionControls; }

// The four bank buttons share OnBank and the two list boxes share OnMultiFileMode. Those handlers
// read the controls of both rows instead of asking which one was clicked.
BEGIN_MESSAGE_MAP(CTzBankWindow, CFlowFamilyDialog)
ON_BN_CLICKED(IDC_CONNECT, &CTzBankWindow::OnConnect)
ON_BN_CLICKED(IDC_FAMILY_START, &CTzBankWindow::OnStart)
ON_BN_CLICKED(IDC_NV_APROM_FILE, &CTzBankWindow::OnAprom)
ON_BN_CLICKED(IDC_NV_APROMNS_FILE, &CTzBankWindow::OnApromNs)
ON_BN_CLICKED(IDC_NV_LDROM_FILE, &CTzBankWindow::OnLdrom)
ON_BN_CLICKED(IDC_NV_DFLASH_FILE, &CTzBankWindow::OnDataFlash)
ON_BN_CLICKED(IDC_NV_APROM_BANK0, &CTzBankWindow::OnBank)
ON_BN_CLICKED(IDC_NV_APROM_BANK1, &CTzBankWindow::OnBank)
ON_BN_CLICKED(IDC_NV_APROMNS_BANK0, &CTzBankWindow::OnBank)
ON_BN_CLICKED(IDC_NV_APROMNS_BANK1, &CTzBankWindow::OnBank)
ON_BN_CLICKED(IDC_NV_MULTI_APROM, &CTzBankWindow::OnMultiFileMode)
ON_BN_CLICKED(IDC_NV_MULTI_APROMNS, &CTzBankWindow::OnMultiFileMode)
ON_STN_CLICKED(IDC_FAMILY_OPTIONS, &CTzBankWindow::OnOptions)
ON_STN_CLICKED(IDC_NV_SOTP_SETTINGS, &CTzBankWindow::OnSotpSettings)
ON_BN_CLICKED(IDC_FAMILY_SETTING, &CTzBankWindow::OnSetting)
ON_EN_KILLFOCUS(IDC_NV_APROM_OFFSET, &CTzBankWindow::OnOffsetEdited)
ON_EN_KILLFOCUS(IDC_NV_APROMNS_OFFSET, &CTzBankWindow::OnOffsetEdited)
ON_MESSAGE(WM_MENUSELECT, &CTzBankWindow::OnMenuSelect)
ON_MESSAGE(WM_EXITMENULOOP, &CTzBankWindow::OnExitMenuLoop)
END_MESSAGE_MAP()

CTzBankWindow::CTzBankWindow(CAppConfig_All* settings, std::string* projectPath, uint32_t seriesId,
                             uint32_t displaySeriesId, UINT templateId, const flows::FamilyRecord& family,
                             std::span<const RegionControls> controls, CWnd* parent)
    : CFlowFamilyDialog(settings, projectPath, seriesId, displaySeriesId, templateId, family, controls, parent) {
  UseConfigHistory();
}

void CTzBankWindow::UseConfigHistory() {
  m_historyKey = &CAppConfig_All::TavrelM33_config_history;
  m_historyRows = 2;
  m_historyTrim = HistoryTrim::OldestOnce;
}

ConfigBoxLayout CTzBankWindow::ConfigLayout() const { return {kElevenWordLines}; }

CFlowFamilyDialog::ConfigSet CTzBankWindow::ChipConfigSet() const {
  ConfigSet words;
  // Words the chip's configuration area does not reach stay all ones, and an area longer than the
  // set is cut to the set's size.
  words.fill(0xFFFFFFFFu);
  std::copy_n(m_layout.configArea.begin(), std::min(m_layout.configArea.size(), words.size()), words.begin());
  return words;
}

// The worker has to stop while this class is still whole: after this body its members are
// destroyed and virtual calls no longer reach its overrides.
CTzBankWindow::~CTzBankWindow() { StopWorkerThread(); }

void CTzBankWindow::DoDataExchange(CDataExchange* dx) {
  CFlowFamilyDialog::DoDataExchange(dx);
  DDX_Control(dx, IDC_NV_NAME_APROM, m_linkNames[0]);
  DDX_Control(dx, IDC_NV_NAME_APROMNS, m_linkNames[1]);
  DDX_Control(dx, IDC_NV_NAME_LDROM, m_linkNames[2]);
  DDX_Control(dx, IDC_NV_NAME_DFLASH, m_linkNames[3]);
  DDX_Control(dx, IDC_FAMILY_OPTIONS, m_linkOptions);
  DDX_Control(dx, IDC_NV_SOTP_SETTINGS, m_linkSotp);
}

BOOL CTzBankWindow::OnInitDialog() {
  CDialogMain::OnInitDialog();
  for (CHyperLink& link : m_linkNames) {
    link.SetUnderline(0);
    link.SetColours(0, 0, 0);
    link.SetAutoSize(false);
  }
  m_linkOptions.SetUnderline(1);
  m_linkOptions.SetColours(0xEE0000, 0xEE0000, 0xEE0000);
  m_linkOptions.SetAutoSize(false);
  StyleFileLinks({}, m_linkSotp);
  InitFamilyWindow();
  CheckDlgButton(IDC_NV_CHECK_SOTP, m_pConfig->TavrelM33_program_sotp ? BST_CHECKED : BST_UNCHECKED);
  // The configuration text opens with every word 0xFFFFFFFF, the value of erased flash.
  ConfigSet erased;
  erased.fill(0xFFFFFFFFu);
  InitConfigTextSet(erased);
  FillConfigHistory();
  ShowBanks();
  SetStatusColour(RGB(255, 0, 0));
  if (CMenu* menu = GetMenu()) menu->EnableMenuItem(ID_TOOL_SIGNED_IMAGE, MF_BYCOMMAND | MF_ENABLED);
  m_menuTip.Create(this);
  FinishInitLayout();
  return TRUE;
}

LRESULT CTzBankWindow::OnMenuSelect(WPARAM item, LPARAM menu) {
  m_menuTip.OnMenuSelect(item, menu);
  return 0;
}

LRESULT CTzBankWindow::OnExitMenuLoop(WPARAM, LPARAM) {
  m_menuTip.Hide();
  return 0;
}

void CTzBankWindow::ExportRegions(CAppConfig_All* project, const CString& containerPath) {
  CFlowFamilyDialog::ExportRegions(project, containerPath);
  Lock();
  // A list places its files from the bank's base, so the bank's own offset goes into the project
  // as 0. This runs after the base export so that the zeros are the last values written.
  for (int f = 0; f < 4; ++f)
    if (m_multi[f].InUse()) project->*kOffsetKeys[f] = 0;
  // Without a reachable secure side, the offsets of both secure APROM banks are exported as 0 as
  // well; the non-secure ones stay.
  if (!SecureSideReachable()) project->TavrelM33_aprom_offset = project->TavrelM33_aprom_bank1_offset = 0;
  Unlock();
}

std::optional<CString> CTzBankWindow::ProjectRecordsContainer() const {
  // Only the last file row is examined. If its name is that of a multi-file container, that
  // container is taken as the project to read records from; an empty name or a plain file gives
  // none.
  const CString& last = m_files.back().name;
  if (last.IsEmpty() || !IsMultiFile(last.str().c_str())) return std::nullopt;
  return last;
}

// Bits 0 to 2 of the flag select the three key slots. A flag of 2 asks for slot 1 and is refused;
// a flag of 8 asks for none of them and gives an empty string, which lets the export go on.
std::string CTzBankWindow::SotpExportRefusal(uint32_t writeFlag) const {
  // A project never writes a root-of-trust key: the keys go into a chip once.
  return writeFlag & 7u ? "SOTP ROTPK can not be exported!" : "";
}

void CTzBankWindow::ExportFamilyRecords(CAppConfig_All& project, const CString& containerPath) {
  // The container path and the record name are set before the checks below, so the project carries
  // them even when no key is exported.
  project.TavrelM33_file_sotp = containerPath.str();
  project.TavrelM33_name_sotp = "<SOTP>";
  Lock();
  const bool secure = SecureSideReachable();
  Unlock();
  if (!secure || !project.TavrelM33_program_option_write || !project.TavrelM33_program_sotp) return;
  if (const std::string refusal = SotpExportRefusal(project.TavrelM33_sotp_write_flag); !refusal.empty())
    throw CICEException(refusal, 1);
  static const char* const kTags[3] = {"<SOTP_ROTPK0>", "<SOTP_ROTPK1>", "<SOTP_ROTPK2>"};
  for (size_t slot = 0; slot < 3; ++slot) {
    // The slot is copied out and the lock released because LoadRotpkFile may read a file and takes
    // the lock itself to store the key. That is why the key is fetched from the slot again after a
    // successful load.
    Lock();
    std::optional<std::array<uint8_t, flows::kNovrixRotpkSize>> key = m_rotpk[slot];
    const CString file = m_rotpkFiles[slot];
    Unlock();
    // A slot's key in hand goes as it is; else its key file's, when it has one.
    if (!key && !file.IsEmpty() && LoadRotpkFile(static_cast<int>(slot), file.str())) {
      Lock();
      key = m_rotpk[slot];
      Unlock();
    }
    if (key) ExportRegionData(containerPath, kTags[slot], *key);
  }
}

void CTzBankWindow::CreateSignedImage() {
  CDialogImgtool dlg(1, 1, 0, nullptr);
  dlg.DoModal();
}

void CTzBankWindow::LoadSettings() {
  CFlowFamilyDialog::LoadSettings();
  // m_offset is the working copy of four settings, in the order of kOffsetKeys: secure bank 0,
  // secure bank 1, non-secure bank 0, non-secure bank 1. StoreSettings writes them back in the
  // same order.
  for (int i = 0; i < 4; ++i) m_offset[i] = m_pConfig->*kOffsetKeys[i];
  // A project's root-of-trust keys fill their slots; a slot without one (or
  // with a record of another size) keeps its key.
  if (const std::optional<CString> project = ProjectRecordsContainer()) {
    static const char* const kTags[3] = {"<SOTP_ROTPK0>", "<SOTP_ROTPK1>", "<SOTP_ROTPK2>"};
    for (size_t slot = 0; slot < 3; ++slot)
      if (const auto bytes = dialogs::ReadProjectEntry(*project, kTags[slot], flows::kNovrixRotpkSize)) {
        std::array<uint8_t, flows::kNovrixRotpkSize> key;
        std::copy_n(bytes->begin(), key.size(), key.begin());
        m_rotpk[slot] = key;
      }
  }
}

void CTzBankWindow::StoreSettings() {
  CFlowFamilyDialog::StoreSettings();
  for (int i = 0; i < 4; ++i) m_pConfig->*kOffsetKeys[i] = m_offset[i];
}

void CTzBankWindow::OnAprom() { ChooseBankFile(0); }
void CTzBankWindow::OnApromNs() { ChooseBankFile(1); }

void CTzBankWindow::ChooseBankFile(int row) {
  Lock();
  // Row 0 is the secure APROM and row 1 the non-secure one; the bank shown picks the file. Row 1
  // with bank 1 selected edits kNvApromNs1. The choice is made under the lock, which is released
  // before a file or list dialog opens.
  const int f = row ? (m_bank[1] ? kNvApromNs1 : kNvApromNs) : (m_bank[0] ? kNvAprom1 : kNvAprom);
  const bool multi = m_multi[f].enabled;
  Unlock();
  if (!multi) return OnRegionFile(f);
  // A cancelled list dialog changes nothing.
  if (EditFileList(m_multi[f], m_rows[f].capacity, kListAlignment)) ShowBanks();
}

void CTzBankWindow::OnMultiFileMode() {
  Lock();
  // Each box speaks for the bank its row shows now, so a bank out of view keeps its own mode.
  m_multi[m_bank[0] ? kNvAprom1 : kNvAprom].enabled = IsDlgButtonChecked(IDC_NV_MULTI_APROM) == BST_CHECKED;
  m_multi[m_bank[1] ? kNvApromNs1 : kNvApromNs].enabled = IsDlgButtonChecked(IDC_NV_MULTI_APROMNS) == BST_CHECKED;
  Unlock();
  ShowBanks();
}

// Takes no lock itself: ShowBanks and UiForState call it with the lock held. The order of the
// tests matters. A list in use rules out an offset even in offline mode, while offline mode allows
// one in any state, without a chip connected.
bool CTzBankWindow::OffsetEditable(int row, StateId state) const {
  const int f = row ? (m_bank[1] ? kNvApromNs1 : kNvApromNs) : (m_bank[0] ? kNvAprom1 : kNvAprom);
  if (m_multi[f].InUse()) return false;
  const bool batch = m_batch && BatchLocksControls();
  const bool startOn = (state == kStateCheckTarget || state == kStateConnected) && !batch;
  if (m_pConfig->TavrelM33_program_option_offline_mode) return true;
  // The secure APROM's offset needs the secure side.
  return startOn && (row == 1 || flows::NovrixSecure(m_layout));
}

void CTzBankWindow::OnBank() {
  Lock();
  m_bank[0] = IsDlgButtonChecked(IDC_NV_APROM_BANK1) == BST_CHECKED ? 1 : 0;
  m_bank[1] = IsDlgButtonChecked(IDC_NV_APROMNS_BANK1) == BST_CHECKED ? 1 : 0;
  Unlock();
  ShowBanks();
}

void CTzBankWindow::ShowBanks() {
  // Everything the controls need is copied under the lock first and written to them after Unlock,
  // so the worker is not held up while the window updates.
  const StateId state = GetState();
  Lock();
  const int aprom = m_bank[0], ns = m_bank[1];
  // Each row has two neighbouring entries in m_offset. With the secure row on bank 1 and the
  // non-secure row on bank 0, the offsets shown are entries 1 and 2.
  const uint32_t offsets[2] = {m_offset[aprom ? 1 : 0], m_offset[ns ? 3 : 2]};
  const bool multi[2] = {m_multi[aprom ? kNvAprom1 : kNvAprom].enabled, m_multi[ns ? kNvApromNs1 : kNvApromNs].enabled};
  const bool editable[2] = {OffsetEditable(0, state), OffsetEditable(1, state)};
  // Bank 1 of APROM begins at half the part's flash; the non-secure banks
  // where the layout the operation leaves puts them.
  // Before a chip is identified, the window's part.
  const flows::ChipLayout layout = m_layout.productId ? ProgramLayout() : PartLayout();
  const uint32_t flash = layout.record.flashSize;
  const flows::RegionLayout* nsBank = layout.Find(ns ? flows::kRegionApromNs1 : flows::kRegionApromNs);
  // With 0x100000 bytes of flash, secure bank 1 shows base 00080000. A non-secure bank that the
  // layout lacks shows 00000000.
  const uint32_t bases[2] = {aprom ? flash / 2 : 0, nsBank && nsBank->Present() ? nsBank->base : 0};
  Unlock();
  CheckDlgButton(IDC_NV_APROM_BANK0, aprom ? BST_UNCHECKED : BST_CHECKED);
  CheckDlgButton(IDC_NV_APROM_BANK1, aprom ? BST_CHECKED : BST_UNCHECKED);
  CheckDlgButton(IDC_NV_APROMNS_BANK0, ns ? BST_UNCHECKED : BST_CHECKED);
  CheckDlgButton(IDC_NV_APROMNS_BANK1, ns ? BST_CHECKED : BST_UNCHECKED);
  CheckDlgButton(IDC_NV_MULTI_APROM, multi[0] ? BST_CHECKED : BST_UNCHECKED);
  CheckDlgButton(IDC_NV_MULTI_APROMNS, multi[1] ? BST_CHECKED : BST_UNCHECKED);
  SetDlgItemText(IDC_NV_APROM_BASE, text::SafeFormat("%08X", bases[0]).c_str());
  SetDlgItemText(IDC_NV_APROMNS_BASE, text::SafeFormat("%08X", bases[1]).c_str());
  SetDlgItemText(IDC_NV_APROM_OFFSET, text::SafeFormat("%X", offsets[0]).c_str());
  SetDlgItemText(IDC_NV_APROMNS_OFFSET, text::SafeFormat("%X", offsets[1]).c_str());
  const int edits[2] = {IDC_NV_APROM_OFFSET, IDC_NV_APROMNS_OFFSET};
  for (int row = 0; row < 2; ++row)
    if (CWnd* edit = GetDlgItem(edits[row])) edit->EnableWindow(editable[row] ? TRUE : FALSE);
  RefreshFile(aprom ? kNvAprom1 : kNvAprom);
  RefreshFile(ns ? kNvApromNs1 : kNvApromNs);
  ShowChipData();
}

std::string CTzBankWindow::ChipInfoText(bool withIds) const {
  if (!m_layout.productId) return {};
  MemoryMapTextTZOptions o;
  // The options hold pointers into m_layout, not copies, so they are good only while m_layout
  // stays as it is; here they are used within this call.
  o.uid = m_layout.uid.data();
  o.ucid = m_layout.ucid.data();
  o.secure = flows::NovrixSecure(m_layout);
  o.ramSize = m_layout.ramSize;
  // The word is passed on only when the configuration area that was read reaches its slot;
  // otherwise the option keeps its default.
  if (m_layout.configArea.size() > flows::kNovrixSotpSlot) o.sotpWord = m_layout.configArea[flows::kNovrixSotpSlot];
  o.detailed = withIds;
  return FormatMemoryMapTextTZ(m_layout.record, o);
}

bool CTzBankWindow::FileShown(size_t f) const { return TwoBankFileShown(f, m_bank); }

// An empty key clears the slot, and a slot outside 0 to 2 is ignored. It takes the lock itself, so
// callers in this class call it with the lock released.
void CTzBankWindow::SetRotpkKey(int slot, std::optional<std::array<uint8_t, flows::kNovrixRotpkSize>> key) {
  if (slot < 0 || slot > 2) return;
  Lock();
  m_rotpk[static_cast<size_t>(slot)] = key;
  Unlock();
}

// On failure the slot keeps the key it had. A caller that wants it emptied has to do so itself, as
// OnSotpSettings does.
bool CTzBankWindow::LoadRotpkFile(int slot, const std::filesystem::path& path) {
  if (slot < 0 || slot > 2) return false;
  const std::optional<std::array<uint8_t, flows::kNovrixRotpkSize>> key = flows::ReadRotpkFile(path);
  if (!key) return false;
  SetRotpkKey(slot, key);
  return true;
}

void CTzBankWindow::OnSotpSettings() {
  CDialogSOTPOption dlg(this);
  dlg.m_uOption = m_pConfig->TavrelM33_sotp_write_flag;
  // The loop is bounded by both arrays, so neither the dialog's paths nor the window's are indexed
  // past their end.
  for (size_t i = 0; i < m_rotpkFiles.size() && i < dlg.m_strPath.size(); ++i) dlg.m_strPath[i] = m_rotpkFiles[i];
  if (dlg.DoModal() != IDOK) return;
  m_pConfig->TavrelM33_sotp_write_flag = dlg.m_uOption;
  for (size_t i = 0; i < m_rotpkFiles.size() && i < dlg.m_strPath.size(); ++i) {
    m_rotpkFiles[i] = dlg.m_strPath[i];
    // A slot whose file holds no key keeps none: the Start names it.
    if (!m_rotpkFiles[i].IsEmpty() && !LoadRotpkFile(static_cast<int>(i), m_rotpkFiles[i].str()))
      SetRotpkKey(static_cast<int>(i), std::nullopt);
  }
}

void CTzBankWindow::FillJob(flows::FamilyJob& job) const {
  // A binary image goes to its row's base plus its offset; a list places its
  // files from the bank's base.
  const int kinds[4] = {flows::kRegionAprom, flows::kRegionAprom1, flows::kRegionApromNs, flows::kRegionApromNs1};
  for (int f = 0; f < 4; ++f) job.offsets[kinds[f]] = m_multi[f].enabled ? 0 : m_offset[f];
  // The configuration words sent with the job are those in the window's text, as ConfigWords reads
  // them, not the ones last read from the chip.
  job.family = flows::NovrixJobOf(*m_pConfig, m_layout, ConfigWords(), m_rotpk);
}

void CTzBankWindow::FillOfflineJob(flows::FamilyJob& job) const {
  flows::TzM33OfflineChoice choice;
  choice.rotpk = m_rotpk;
  // The sum of a list's first file is stored under the region's kind, not its row number, and only
  // for banks whose list is in use.
  for (size_t f = 0; f < 4; ++f)
    if (m_multi[f].InUse()) choice.listSums[m_rows[f].kind] = m_multi[f].FirstFileSum();
  // A Pro adapter's image carries its marker word, as the session's open found it.
  if (const auto& adapter = m_session.OpenAdapter()) choice.adapterPro = adapter->pro != 0;
  job.offline.family = std::move(choice);
}

std::array<uint32_t, flows::kNovrixConfigWords> CTzBankWindow::ConfigWords() const {
  std::array<uint32_t, flows::kNovrixConfigWords> words;
  const ConfigSet shown = ConfigTextSet();
  // The shown set must hold at least kNovrixConfigWords words, since the copy takes its count from
  // the shorter result; whatever the set holds beyond them is dropped.
  std::copy_n(shown.begin(), words.size(), words.begin());
  return words;
}

flows::TzM33StartFacts CTzBankWindow::StartFacts() const {
  flows::TzM33StartFacts f;
  f.xomUnit = flows::kNovrixPageUnit;
  f.xomRegions = 4;
  f.chipKnown = m_layout.productId != 0;
  // Checks need a flash size even before a connect, so an unidentified chip, or one whose record
  // gives size 0, counts as 0x80000 bytes.
  f.flashSize = f.chipKnown && m_layout.record.flashSize ? m_layout.record.flashSize : 0x80000u;
  return f;
}

UiProfile CTzBankWindow::UiForState(StateId state) {
  // The base profile comes first and the lines below override parts of it. The offset edits follow
  // OffsetEditable here as in ShowBanks, so a state change and a bank switch apply the same rule.
  UiProfile p = CFlowFamilyDialog::UiForState(state);
  Lock();
  const bool batch = m_batch && BatchLocksControls(), secure = flows::NovrixSecure(m_layout);
  Unlock();
  const bool startOn = (state == kStateCheckTarget || state == kStateConnected) && !batch;
  Lock();
  const bool editable[2] = {OffsetEditable(0, state), OffsetEditable(1, state)};
  Unlock();
  p.Enable({IDC_NV_APROM_OFFSET}, editable[0]);
  p.Enable({IDC_NV_APROMNS_OFFSET}, editable[1]);
  // The secure OTP area is the secure side's.
  p.Enable({IDC_NV_CHECK_SOTP}, startOn && secure);
  // Export and the image file wait for a connect, a run or an image build to
  // end; a batch keeps them away from the connected chip.
  if (state == kStateConnect || state == kStateProgram || state == kStateCreateOffline)
    p.Command({ID_PROJECT_EXPORT, ID_TOOL_OFFLINE_FILE}, false);
  else if (state == kStateConnected)
    p.Command({ID_PROJECT_EXPORT, ID_TOOL_OFFLINE_FILE}, !batch);
  return p;
}

void CTzBankWindow::OnOffsetEdited() {
  CString shown[2];
  GetDlgItemText(IDC_NV_APROM_OFFSET, shown[0]);
  GetDlgItemText(IDC_NV_APROMNS_OFFSET, shown[1]);
  Lock();
  // The banks the operation leaves (the boundary it writes moves APROM_NS).
  std::array<TzBankFile, 4> files;
  // The file numbers index this array directly, so the four APROM files must keep the numbers 0 to
  // 3, in the order of m_offset.
  for (int f = kNvAprom; f <= kNvApromNs1; ++f) files[f] = {m_rows[f].kind, m_rows[f].capacity};
  std::array<uint32_t, 4> offsets{m_offset[0], m_offset[1], m_offset[2], m_offset[3]};
  // The two texts belong to the banks in m_bank; the offsets of all four banks are passed in and
  // come back in the same array.
  TakeTypedTzBankOffsets({shown[0].str(), shown[1].str()}, {m_bank[0], m_bank[1]}, ProgramLayout(), files,
                         flows::kNovrixApromOffset, offsets);
  // The working copy and the setting are written together, so neither lags behind. ShowBanks then
  // puts the values kept back into the edit fields in place of the typed text.
  for (int i = 0; i < 4; ++i) m_pConfig->*kOffsetKeys[i] = m_offset[i] = offsets[i];
  Unlock();
  ShowBanks();
}

bool CTzBankWindow::RunOptionDialog(settings::ProgramOptions& o, const settings::ProgramOptionContext& context) {
  Lock();
  const bool secure = flows::NovrixSecure(m_layout);
  Unlock();
  // Set before the dialog opens, so that without the secure side it starts with partial erase and
  // reset after programming turned on.
  if (!secure) o.partialErase = o.resetAfterProgramming = true;
  return CFlowFamilyDialog::RunOptionDialog(o, context);
}

void CTzBankWindow::ReadWindowValues() {
  CAppConfig_All& c = *m_pConfig;
  c.TavrelM33_program_sotp = IsDlgButtonChecked(IDC_NV_CHECK_SOTP) == BST_CHECKED;
  // Key files are read only when the box is ticked. A slot still empty afterwards is caught by
  // ProgramFilesRefusal if its bit is set in the write flag.
  if (!c.TavrelM33_program_sotp) return;
  // A slot whose key is in hand keeps it; the others read their files again.
  for (int slot = 0; slot < 3; ++slot)
    if (!m_rotpk[static_cast<size_t>(slot)] && !m_rotpkFiles[static_cast<size_t>(slot)].IsEmpty())
      LoadRotpkFile(slot, m_rotpkFiles[static_cast<size_t>(slot)].str());
}

std::string CTzBankWindow::ImageFileRefusal() const {
  // Writing a serial number rules out an image file in every mode, but a password or a count limit
  // does so only while offline mode is on. An empty result means no objection.
  const CAppConfig_All& c = *m_pConfig;
  if (c.TavrelM33_program_option_sn_write)
    return LoadResString(IDS_ERROR_US_FILE_WRITE_SN, "IDS_ERROR_US_FILE_WRITE_SN").str();
  if (c.TavrelM33_program_option_offline_mode &&
      (c.TavrelM33_program_option_use_offline_mode_password || c.TavrelM33_program_option_offline_limit))
    return LoadResString(IDS_ERROR_US_FILE_OFFLINE_PASSWORD_LIMIT, "IDS_ERROR_US_FILE_OFFLINE_PASSWORD_LIMIT").str();
  return {};
}

std::string CTzBankWindow::FamilyStartRefusal(const flows::StartSelection& sel) const {
  const CAppConfig_All& c = *m_pConfig;
  flows::TzM33StartChoice choice;
  choice.erase = sel.erase;
  choice.eraseWholeChip = c.TavrelM33_program_option_erase_all;
  choice.program = sel.program;
  choice.chipSetting = m_programConfig;
  choice.xomFlag = c.Tavrel_xom_write_flag;
  choice.xomAddress = {c.Tavrel_xom0_address, c.Tavrel_xom1_address, c.Tavrel_xom2_address, c.Tavrel_xom3_address};
  choice.xomCount = {c.Tavrel_xom0_count, c.Tavrel_xom1_count, c.Tavrel_xom2_count, c.Tavrel_xom3_count};
  choice.writeBoundary = c.TavrelM33_nscba_write;
  choice.mirrorBoundary = c.TavrelM33_nscba_mirror_boundary;
  choice.boundary = c.TavrelM33_nscba_address;
  choice.serialNumber = c.TavrelM33_program_option_sn_write;
  choice.serialAddress = c.TavrelM33_program_option_sn_address;
  choice.programSotp = c.TavrelM33_program_sotp;
  choice.sotpFlag = c.TavrelM33_sotp_write_flag;
  // True only for an image that goes into the adapter; one written to a file does not count.
  choice.offlineToAdapter = sel.offline && !sel.offlineToFile;
  // The generation the adapter told when it was opened; none while none is open.
  if (const auto& adapter = m_session.OpenAdapter()) choice.adapterGeneration = adapter->generation;
  // The choice is checked against ProgramLayout, the layout the operation leaves, so a boundary
  // that is about to move is already taken into account.
  return flows::TzM33StartRefusal(ProgramLayout(), StartFacts(), choice);
}

CString CTzBankWindow::ProgramFilesRefusal(bool program) const {
  // A refusal from the base class is returned first; the keys are looked at only for a run that
  // programs the SOTP area.
  CString refusal = CFlowFamilyDialog::ProgramFilesRefusal(program);
  if (!refusal.IsEmpty() || !program || !m_pConfig->TavrelM33_program_sotp) return refusal;
  // Only slots whose bit is set need a key: a write flag of 5 requires slots 0 and 2 and ignores
  // slot 1.
  for (size_t slot = 0; slot < m_rotpk.size(); ++slot)
    if ((m_pConfig->TavrelM33_sotp_write_flag & (1u << slot)) && !m_rotpk[slot])
      return LoadResString(IDS_CAN_NOT_LOAD_SOTP_PROGRAMMING, "IDS_CAN_NOT_LOAD_SOTP_PROGRAMMING");
  return {};
}

void CTzBankWindow::OnSetting() {
  CAppConfig_All& c = *m_pConfig;
  Lock();
  // The whole handler works from this copy, so the values shown and those taken back after OK
  // refer to the same chip even if m_layout changes while the dialog is open.
  const flows::ChipLayout chip = m_layout;
  Unlock();
  // The dialog shows the identified chip's part.
  if (!chip.productId) return;
  if (!flows::NovrixSecure(chip)) {
    MessageBox("There are no settings that can be modified!", nullptr, MB_ICONWARNING);
    return;
  }
  settings::CDialogChipSetting_Novrix dlg(TRUE, chip.productId, chip.partCode, ChipSettingSeries(), this);
  // The cap of 4 matches the rows of xomKeys, which both loops below index by region.
  const uint32_t xomRegions = std::min<uint32_t>(StartFacts().xomRegions, 4);
  const uint32_t unit = StartFacts().xomUnit;
  // One row per region, with columns for address, count and control word. The pointers go straight
  // to the settings, so writing through them after OK changes the stored values.
  uint32_t* xomKeys[4][3] = {{&c.Tavrel_xom0_address, &c.Tavrel_xom0_count, &c.Tavrel_xom0_ctrl},
                             {&c.Tavrel_xom1_address, &c.Tavrel_xom1_count, &c.Tavrel_xom1_ctrl},
                             {&c.Tavrel_xom2_address, &c.Tavrel_xom2_count, &c.Tavrel_xom2_ctrl},
                             {&c.Tavrel_xom3_address, &c.Tavrel_xom3_count, &c.Tavrel_xom3_ctrl}};
  Lock();
  const std::array<uint32_t, flows::kNovrixConfigWords> words = ConfigWords();
  std::copy(words.begin(), words.end(), dlg.m_uConfig);
  // Entries 16 to 18 of the dialog's array carry these three settings beside the configuration
  // words. The same entries are read back after OK, so both places must change together.
  dlg.m_uConfig[16] = c.TavrelM33_ldproen;
  dlg.m_uConfig[17] = c.TavrelM33_ldwpls;
  dlg.m_uConfig[18] = c.TavrelM33_dfproen;
  if (c.TavrelM33_nscba_write) {
    dlg.m_bNsRegion = TRUE;
    dlg.m_uNscba = c.TavrelM33_nscba_address;
    dlg.m_bMirror = c.TavrelM33_nscba_mirror_boundary;
  } else {
    // The part's own boundary: where its non-secure flash starts.
    const flows::RegionLayout* ns = chip.Find(flows::kRegionApromNs);
    const flows::RegionLayout* ns1 = chip.Find(flows::kRegionApromNs1);
    dlg.m_bNsRegion = FALSE;
    // A chip without a non-secure region shows 0xFFFFFFFF. The mirror box follows the chip: it is
    // ticked when the second non-secure bank has a size.
    dlg.m_uNscba = ns ? ns->base : 0xFFFFFFFFu;
    dlg.m_bMirror = ns1 && ns1->size != 0;
  }
  dlg.m_bSecureLock = c.TavrelM33_dpms_lock;
  dlg.m_bAllLock = c.TavrelM33_dpmns_lock;
  // Bits of regions the part lacks are masked off: four regions give the mask 0xF, two would give
  // 3.
  dlg.m_uXomFlags = c.Tavrel_xom_write_flag & ((1u << xomRegions) - 1u);
  for (uint32_t i = 0; i < xomRegions; ++i) {
    const auto active = std::find_if(chip.xom.begin(), chip.xom.end(), [&](const auto& x) { return x.index == i; });
    // A region marked for writing shows the stored settings, even if the chip already runs one
    // with the same index. Otherwise the chip's active region is shown, and an index with neither
    // appears with a count of 0.
    if (c.Tavrel_xom_write_flag & (1u << i)) {
      dlg.m_uXomAddress[i] = *xomKeys[i][0], dlg.m_uXomCount[i] = *xomKeys[i][1], dlg.m_uXomMode[i] = *xomKeys[i][2];
    } else if (active != chip.xom.end()) {
      // A region the chip runs, as it is (its control word where the connect read it).
      const size_t slot = flows::kNovrixXomControlSlot + i;
      // The chip gives the length in bytes and the dialog counts in units: 0x2000 bytes at a unit
      // of 0x800 make a count of 4.
      dlg.m_uXomAddress[i] = active->base, dlg.m_uXomCount[i] = active->length / unit;
      dlg.m_uXomMode[i] = chip.configArea.size() > slot ? chip.configArea[slot] : 0x5Au;
    } else {
      dlg.m_uXomAddress[i] = 0xFFFFFFFFu, dlg.m_uXomCount[i] = 0, dlg.m_uXomMode[i] = 0x5A;
    }
  }
  FillChipSettings(dlg);
  dlg.m_uTabMask = 31;
  // The lock is released before the modal dialog, which would otherwise hold it for as long as the
  // user leaves the dialog open.
  Unlock();
  if (dlg.DoModal() != IDOK) return;

  Lock();
  c.TavrelM33_nscba_write = dlg.m_bNsRegion != 0;
  c.TavrelM33_nscba_mirror_boundary = dlg.m_bMirror != 0;
  const flows::RegionLayout* ns = chip.Find(flows::kRegionApromNs);
  // With the boundary box off, the address returns to where the part's non-secure flash starts; if
  // the part has no such region, the stored address stays.
  c.TavrelM33_nscba_address = dlg.m_bNsRegion ? dlg.m_uNscba : ns ? ns->base : c.TavrelM33_nscba_address;
  c.TavrelM33_dpms_lock = dlg.m_bSecureLock != 0;
  c.TavrelM33_dpmns_lock = dlg.m_bAllLock != 0;
  TakeChipSettings(dlg);
  c.TavrelM33_ldproen = dlg.m_uConfig[16];
  c.TavrelM33_ldwpls = dlg.m_uConfig[17];
  c.TavrelM33_dfproen = dlg.m_uConfig[18];
  // Regions the part lacks keep their settings.
  c.Tavrel_xom_write_flag = (c.Tavrel_xom_write_flag & ~((1u << xomRegions) - 1u)) | dlg.m_uXomFlags;
  for (uint32_t i = 0; i < xomRegions; ++i)
    *xomKeys[i][0] = dlg.m_uXomAddress[i], *xomKeys[i][1] = dlg.m_uXomCount[i], *xomKeys[i][2] = dlg.m_uXomMode[i];
  Unlock();
  ConfigSet confirmed;
  // The set's own size decides how many words are taken from the dialog's array, which therefore
  // has to be at least that long.
  std::copy_n(dlg.m_uConfig, confirmed.size(), confirmed.begin());
  TakeConfigSet(confirmed);
  // The boundary may have moved the banks the offsets lie in.
  OnOffsetEdited();
}

}  // namespace quillon::families
