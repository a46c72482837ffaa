/*
 * Keeps one APROM offset per flash bank and fits it to the part, the CONFIG words and the bank
 * split in force. The edit shows one bank at a time: its text is stored under m_bank, AlignOffsets
 * corrects both banks, and FillJob hands the numeric values to the job. The part is the identified
 * chip, else one chosen in the popup or the row's default. OpenChipSettings brings part, CONFIG
 * words and execute-only settings together, then aligns again. State shared with the worker is
 * touched under Lock, while dialogs and message boxes run outside it.
 */
#include "dialogs/families/common/bank_offset_window.hpp"

#include <cstdio>
#include <optional>
#include <stdexcept>
#include <string_view>

#include "catalogue/chip_texts.hpp"
#include "catalogue/lookup.hpp"
#include "common/hex_bin_file.hpp"
#include "common/hex_text.hpp"
#include "common/mfile.hpp"
#include "config/config.hpp"
#include "dialogs/base/project_io.hpp"
#include "dialogs/families/common/image_file.hpp"
#include "dialogs/families/common/xom_settings.hpp"
#include "dialogs/settings/security/classic_containers.hpp"
#include "drivers/axf.hpp"
#include "flows/families/hozmar.hpp"
#include "flows/families/pravex_offline.hpp"
#include "flows/flow_texts.hpp"
#include "platform/text/string_ids.hpp"
#include "platform/ui/res_strings.hpp"

namespace quillon::families {
namespace {

// The position here is the index into m_linkNames, so the order of the two must match.
constexpr int kNameLabels[] = {IDC_PV_NAME_APROM, IDC_PV_NAME_DFLASH, IDC_PV_NAME_LDROM, IDC_PV_NAME_SPROM};

}  // namespace

// Both bank buttons share OnBank, which reads the choice from the bank 1 button. SPROM's button is
// mapped as a range of one so that OnRegionButton receives its id.
BEGIN_MESSAGE_MAP(CBankOffsetWindow, CFlowFamilyDialog)
ON_BN_CLICKED(IDC_CONNECT, &CBankOffsetWindow::OnConnect)
ON_BN_CLICKED(IDC_FAMILY_START, &CBankOffsetWindow::OnStart)
ON_COMMAND_RANGE(IDC_PV_LDROM_FILE, IDC_PV_DFLASH_FILE, &CBankOffsetWindow::OnRegionButton)
ON_COMMAND_RANGE(IDC_PV_SPROM_FILE, IDC_PV_SPROM_FILE, &CBankOffsetWindow::OnRegionButton)
ON_BN_CLICKED(IDC_FAMILY_SETTING, &CBankOffsetWindow::OnSetting)
ON_EN_KILLFOCUS(IDC_PV_APROM_OFFSET, &CBankOffsetWindow::OnOffsetDone)
ON_BN_CLICKED(IDC_PV_BANK0, &CBankOffsetWindow::OnBank)
ON_BN_CLICKED(IDC_PV_BANK1, &CBankOffsetWindow::OnBank)
ON_STN_CLICKED(IDC_FAMILY_OPTIONS, &CBankOffsetWindow::OnOptions)
END_MESSAGE_MAP()

CBankOffsetWindow::CBankOffsetWindow(CAppConfig_All* settings, std::string* projectPath, uint32_t seriesId,
                                     uint32_t displaySeriesId, UINT templateId, const flows::PravexFamilyRow& row,
                                     std::span<const RegionControls> controls, CWnd* parent)
    : CFlowFamilyDialog(settings, projectPath, seriesId, displaySeriesId, templateId,
                        flows::FamilyOfDialog(row.dialogClass), controls, parent),
      m_row(row) {
  // Stands in wherever no chip is identified and no group is chosen, as in AlignOffsets and
  // OpenChipSettings.
  m_defaultPart = {row.defaultPartCode, row.defaultProductId};
}

// Same window, but the caller hands over the family record instead of having it found from the
// row's dialog class.
CBankOffsetWindow::CBankOffsetWindow(CAppConfig_All* settings, std::string* projectPath, uint32_t seriesId,
                                     uint32_t displaySeriesId, const flows::FamilyRecord& record,
                                     const flows::PravexFamilyRow& row, std::span<const RegionControls> controls,
                                     CWnd* parent)
    : CFlowFamilyDialog(settings, projectPath, seriesId, displaySeriesId, record, controls, parent), m_row(row) {
  m_defaultPart = {row.defaultPartCode, row.defaultProductId};
}

CBankOffsetWindow::~CBankOffsetWindow() = default;

void CBankOffsetWindow::DoDataExchange(CDataExchange* dx) {
  CFlowFamilyDialog::DoDataExchange(dx);
  // A template may lack some of the name labels; binding a control that does not exist would fail
  // the dialog's setup.
  for (size_t i = 0; i < std::size(kNameLabels); ++i)
    if (GetDlgItem(kNameLabels[i])) DDX_Control(dx, kNameLabels[i], m_linkNames[i]);
  DDX_Control(dx, IDC_FAMILY_OPTIONS, m_linkOptions);
}

BOOL CBankOffsetWindow::OnInitDialog() {
  CDialogMain::OnInitDialog();
  StyleFileLinks(m_linkNames, m_linkOptions);
  InitFamilyWindow();
  InitConfigTexts(m_row.erasedConfig);
  FillConfigHistory();
  // ShowBank returns at once in a window without banks, so the offset is put into the edit here as
  // well.
  SetDlgItemText(IDC_PV_APROM_OFFSET, m_offsets.text[0]);
  ShowBank();
  // The CONFIG words the window's part has.
  ShowConfigTexts();
  // "Disconnected" reads red until a chip answers.
  if (CWnd* status = GetDlgItem(IDC_STATUS_TEXT)) status->SetTextColour(RGB(255, 0, 0));
  FinishInitLayout();
  return TRUE;
}

// Where rows of both banks name the same button, FileShown picks the row of the bank on view.
void CBankOffsetWindow::OnRegionButton(UINT id) {
  for (size_t f = 0; f < m_rows.size(); ++f)
    if (m_rows[f].button == static_cast<int>(id) && FileShown(f)) return ChooseRegionFile(static_cast<int>(f));
}

void CBankOffsetWindow::EnableOffsetEdit() {
  Lock();
  const bool editable = ShownOffsetEditable();
  Unlock();
  const bool ready = IsState(kStateConnected) || IsState(kStateCheckTarget);
  // The same condition stands in UiForState; change both together. Offline mode opens the edit in
  // any state, even during a batch, but never when the shown offset is not editable.
  if (CWnd* edit = GetDlgItem(IDC_PV_APROM_OFFSET))
    edit->EnableWindow(editable && ((ready && !m_batch) || (m_pConfig->*m_keys.offlineMode)) ? TRUE : FALSE);
}

int CBankOffsetWindow::FileOf(int kind) const {
  for (size_t f = 0; f < m_rows.size(); ++f)
    if (m_rows[f].kind == kind) return static_cast<int>(f);
  return -1;
}

// Just the two APROM rows depend on the bank; the other kinds are shown with either.
bool CBankOffsetWindow::FileShown(size_t f) const {
  if (m_rows[f].kind == flows::kRegionAprom) return m_bank == 0;
  if (m_rows[f].kind == flows::kRegionAprom1) return m_bank == 1;
  return true;
}

void CBankOffsetWindow::OnBank() {
  CString shown;
  GetDlgItemText(IDC_PV_APROM_OFFSET, shown);
  Lock();
  // The typed text is stored before m_bank changes; the other way round, bank 0's offset would
  // land in bank 1.
  m_offsets.text[m_bank] = shown;
  m_bank = IsDlgButtonChecked(IDC_PV_BANK1) == BST_CHECKED ? 1 : 0;
  Unlock();
  ShowBank();
}

// Callers hold the lock and run on the window's thread, since a control is read here.
void CBankOffsetWindow::AlignOffsets() {
  // The bank sizes the part has with the CONFIG words a Start writes and the
  // bank choice it makes.
  const flows::ChipLayout part = PartLayout();
  // All ones are used for the lookup when the Start does not write the CONFIG words.
  uint32_t c0 = 0xFFFFFFFFu, c1 = 0xFFFFFFFFu;
  if (m_programConfig) c0 = ParseConfigText(m_configText[0].str()), c1 = ParseConfigText(m_configText[1].str());
  // The bank-1 box as it stands (the window's own thread): ticking it splits the flash.
  const int split = HasBanks() && IsDlgButtonChecked(IDC_PV_CHECK_BANK1) == BST_CHECKED ? 1 : 0;
  const uint32_t partCode = part.partCode ? part.partCode : m_defaultPart.partCode;
  ChipFlashInfo record{};
  // Both sizes stay 0 if the lookup fails. Bank 1 also stays 0 when the window has no banks or the
  // record gives that bank no address.
  std::array<uint32_t, 2> sizes{};
  if (LookupPartInfo(part.productId, partCode, c0, c1, split, &record, 0) == 0)
    sizes = {record.aprom.size, HasBanks() && record.apromBank1.base != kNoAddress ? record.apromBank1.size : 0u};
  m_offsets.Align(sizes, PageSizeOf(flows::kRegionAprom));
}

void CBankOffsetWindow::OnOffsetDone() {
  CString shown;
  GetDlgItemText(IDC_PV_APROM_OFFSET, shown);
  TakeShownOffset();
  Lock();
  const CString now = m_offsets.text[m_bank];
  Unlock();
  // The edit is rewritten only when the stored text differs from what was typed, that is, after a
  // correction.
  if (now != shown) SetDlgItemText(IDC_PV_APROM_OFFSET, now);
}

void CBankOffsetWindow::ReadWindowValues() { TakeShownOffset(); }

void CBankOffsetWindow::TakeShownOffset() {
  CString shown;
  GetDlgItemText(IDC_PV_APROM_OFFSET, shown);
  Lock();
  // A text that may not be edited is not taken over, yet the alignment still runs, because the
  // CONFIG words or the bank box may have changed the sizes.
  if (ShownOffsetEditable()) m_offsets.text[m_bank] = shown;
  AlignOffsets();
  Unlock();
}

void CBankOffsetWindow::ExportProject() {
  CString shown;
  GetDlgItemText(IDC_PV_APROM_OFFSET, shown);
  Lock();
  m_offsets.text[m_bank] = shown;
  // Both banks count, not just the one on view: offset 0 in bank 0 and 1000 in bank 1 still stops
  // the export.
  const bool placed = HexPrefixValue(m_offsets.text[0].str()) != 0 || HexPrefixValue(m_offsets.text[1].str()) != 0;
  Unlock();
  // A project keeps the images, not where an offset put them (unless the
  // offsets stand in the settings the project carries).
  if (placed && !OffsetsInSettings()) {
    MessageBox(LoadResString(IDS_NO_EXPORT_OFFSET, "IDS_NO_EXPORT_OFFSET").c_str(), nullptr, MB_ICONERROR);
    return;
  }
  CFlowFamilyDialog::ExportProject();
}

void CBankOffsetWindow::OnSetting() {
  Lock();
  const bool identified = m_layout.productId != 0;
  Unlock();
  // The null group makes OpenChipSettings use the identified part, or the default one if there is
  // no popup to choose from.
  if (identified || !m_partGroupPopup.HasPopup()) return OpenChipSettings(0, nullptr);
  m_partGroupPopup.Show(this);
}

void CBankOffsetWindow::OnPartGroup(UINT command, const PartGroup& group) { OpenChipSettings(command, &group); }

void CBankOffsetWindow::OpenChipSettings(UINT command, const PartGroup* group) {
  CAppConfig_All& c = *m_pConfig;
  Lock();
  const bool identified = m_layout.productId != 0;
  // An identified chip overrides the popup's choice. Clearing the group also keeps the code after
  // OK from switching the part.
  if (identified) group = nullptr;
  PartGroup part = group ? *group : m_defaultPart;
  if (identified) part = {m_layout.partCode, m_layout.productId};
  // A copy, so the lock is not held while the modal dialog is open.
  std::array<uint32_t, 4> words = ConfigTextWords();
  Unlock();
  ChipFlashInfo record{};
  // A failed lookup leaves a zeroed record: no execute-only regions and no CONFIG0 mask, hence the
  // configuration page alone.
  if (LookupPartInfo(part.productId, part.partCode, 0xFFFFFFFFu, 0xFFFFFFFFu, 0, &record, 0) != 0) record = {};
  // A part without execute-only regions gets the configuration page alone.
  const uint32_t xomCount = m_row.xomRecords ? std::min<uint32_t>(record.xomCount, 4) : 0;
  std::unique_ptr<settings::CDialogChipSetting_Tavrel> dlg = ChipSettingDialog(part, record);
  std::copy(words.begin(), words.end(), dlg->m_uConfig);
  // The mask has one bit per page: 1 shows the configuration page, 3 adds the execute-only page.
  dlg->m_uTabMask = 1;
  if (xomCount) {
    Lock();
    LoadWozrikXom(c, *dlg);
    Unlock();
    dlg->m_uTabMask = 3;
  }
  // Until here nothing of the window or the settings has changed, so a cancel needs no undoing.
  if (dlg->DoModal() != IDOK) return;
  if (group) {
    m_partGroupPopup.Confirmed(command);
    // The part is switched before the dialog's words are taken, so those words have the last say
    // over anything the switch sets.
    if (SwitchPart(*group, PartSource::Chosen)) ShowSwitchedPart(PartSource::Chosen);
  }
  std::copy(dlg->m_uConfig, dlg->m_uConfig + 4, words.begin());
  // CONFIG0 bits the part keeps clear show clear (Pravex parts: bit 16).
  if (MasksShownConfig0() && record.config0Mask) words[0] &= record.config0Mask;
  // Words beyond the row's count go back to their erased values; with two CONFIG words these are
  // words 2 and 3.
  for (size_t i = m_row.configWords; i < words.size(); ++i) words[i] = m_row.erasedConfig[i];
  TakeConfigWords(words);
  // The execute-only settings are the dialog's; a part without regions has none.
  if (m_row.xomRecords) {
    Lock();
    // A count of 0 is passed for a part without regions, and the call is still made.
    StoreWozrikXom(c, *dlg, xomCount);
    Unlock();
  }
  // The new CONFIG words or part can change the bank sizes, so the offsets are fitted again and
  // the edit refreshed.
  Lock();
  AlignOffsets();
  const CString offset = m_offsets.text[m_bank];
  Unlock();
  SetDlgItemText(IDC_PV_APROM_OFFSET, offset);
}

// Brings the bank buttons, offset, base address, file row and chip data into line with m_bank.
// With 0x80000 bytes of flash, bank 1 shows the base 00040000.
void CBankOffsetWindow::ShowBank() {
  if (!HasBanks()) return;
  Lock();
  const int bank = m_bank;
  // Bank 1 begins at half the part's flash.
  const uint32_t base = bank ? PartLayout().record.flashSize / 2 : 0;
  Unlock();
  CheckDlgButton(IDC_PV_BANK0, bank ? BST_UNCHECKED : BST_CHECKED);
  CheckDlgButton(IDC_PV_BANK1, bank ? BST_CHECKED : BST_UNCHECKED);
  Lock();
  const CString offset = m_offsets.text[bank];
  Unlock();
  SetDlgItemText(IDC_PV_APROM_OFFSET, offset);
  char text[16];
  std::snprintf(text, sizeof text, "%08X", base);
  SetDlgItemText(IDC_PV_APROM_BASE, text);
  RefreshFile(FileOf(bank ? flows::kRegionAprom1 : flows::kRegionAprom));
  ShowChipData();
  BankShown(bank);
  EnableOffsetEdit();
}

// A new part starts at bank 0. This changes the state alone; ShowPartSwitched then updates the
// controls.
void CBankOffsetWindow::PartSwitched(PartSource) { m_bank = 0; }

void CBankOffsetWindow::ShowPartSwitched(PartSource) {
  ShowBank();
  ShowConfigTexts();
}

UiProfile CBankOffsetWindow::UiForState(StateId state) {
  UiProfile p = CFlowFamilyDialog::UiForState(state);
  const bool connected = state == kStateCheckTarget || state == kStateConnected;
  Lock();
  const bool offsetEditable = ShownOffsetEditable();
  Unlock();
  p.Enable({IDC_PV_APROM_OFFSET}, offsetEditable && ((connected && !m_batch) || (m_pConfig->*m_keys.offlineMode)));
  if (!HasBanks()) return p;
  // The banks are the part's whether or not this run splits them.
  const bool banks = PartHasRegion(PartLayout(), flows::kRegionAprom1);
  for (auto& [id, enabled] : p.controls)
    if (id == IDC_PV_CHECK_BANK1) enabled = connected && !m_batch && banks;
  // The bank buttons work in any state outside a batch, while the split box above also needs a
  // connected or waiting window.
  p.Enable({IDC_PV_BANK0, IDC_PV_BANK1}, banks && !m_batch);
  return p;
}

std::optional<size_t> CBankOffsetWindow::PartConfigWords() const {
  const flows::ChipLayout part = PartLayout();
  const flows::RegionLayout* config = part.Find(flows::kRegionConfig);
  if (!config || !config->Present()) return std::nullopt;
  // CONFIG words are four bytes each: an 8-byte region in a row of four words gives 2.
  return std::min<size_t>(m_row.configWords, config->size / 4);
}

uint32_t CBankOffsetWindow::ShownConfig0Mask() const {
  const uint32_t mask = PartLayout().record.config0Mask;
  // A mask of 0 means the part names none; all ones then leave the word unchanged.
  return MasksShownConfig0() && mask != 0 ? mask : 0xFFFFFFFFu;
}

std::array<uint32_t, 4> CBankOffsetWindow::ConfigToProgram() const {
  // When the CONFIG words are not to be written, the result is what the layout holds for the chip.
  if (!m_programConfig) return m_layout.config;
  std::array<uint32_t, 4> words = ConfigTextWords();
  // CONFIG0 bits the part keeps clear stay clear in what is written.
  const uint32_t mask = m_layout.record.config0Mask;
  // With bit 16 clear in the mask (0xFFFEFFFF), a typed 0xFFFFFFFF becomes 0xFFFEFFFF. This does
  // not depend on MasksShownConfig0, which governs the display.
  if (mask != 0) words[0] &= mask;
  for (size_t i = m_row.configWords; i < words.size(); ++i) words[i] = m_row.erasedConfig[i];
  return words;
}

void CBankOffsetWindow::FillJob(flows::FamilyJob& job) const {
  // A binary image of a bank goes to the bank's base plus its offset.
  job.offsets[flows::kRegionAprom] = m_offsets.value[0];
  if (HasBanks()) job.offsets[flows::kRegionAprom1] = m_offsets.value[1];
  // Without execute-only records, job.family is left as it was.
  if (!m_row.xomRecords) return;
  const CAppConfig_All& c = *m_pConfig;
  job.family = flows::PravexXomChoice{
      c.Wozrik_xom_write_flag,
      {c.Wozrik_xom_setting0, c.Wozrik_xom_setting1, c.Wozrik_xom_setting2, c.Wozrik_xom_setting3}};
}

std::string CBankOffsetWindow::StartConfigWarning(bool program) const {
  // Words that leave the chip open after programming are worth a look.
  return program ? SecurityLockWarning(ConfigToProgram()) : std::string();
}

std::unique_ptr<settings::CDialogChipSetting_Tavrel> CBankOffsetWindow::ChipSettingDialog(const PartGroup& part,
                                                                                          const ChipFlashInfo& record) {
  (void)record;
  return std::make_unique<settings::CDialogChipSetting_Tavrel>(part.productId, part.partCode,
                                                               static_cast<int>(m_row.seriesId), this);
}

// An empty result lets the Start go on.
std::string CBankOffsetWindow::FamilyStartRefusal(const flows::StartSelection& sel) const {
  const CAppConfig_All& c = *m_pConfig;
  // Only a run that writes places the serial number.
  if (!sel.program || !(c.*m_keys.serialNumber) ||
      flows::PravexGroupSerialNumberFits(m_row, PartLayout(), c.*m_keys.snAddress))
    return {};
  return LoadResString(IDS_SN_EXCEED_AP_LD, "IDS_SN_EXCEED_AP_LD").str();
}

CString CBankOffsetWindow::ProgramFilesRefusal(bool program) const {
  // The first refusal wins, so a problem with an on-chip file is told before one with a file on
  // another port.
  if (CString refusal = ChipFilesRefusal(program); !refusal.IsEmpty()) return refusal;
  return PortFilesRefusal(program);
}

CString CBankOffsetWindow::ChipFilesRefusal(bool program) const {
  if (!program) return {};
  auto onChip = [](const RegionFileRow& row) { return row.port == flows::PortKind::Algorithm; };
  // Bank 1's file is checked right after bank 0's, wherever its row stands: rows LDROM, APROM,
  // data flash, APROM1 are checked as 0, 1, 3, 2.
  std::vector<size_t> order;
  for (size_t f = 0; f < m_rows.size(); ++f) {
    if (!onChip(m_rows[f]) || m_rows[f].kind == flows::kRegionAprom1) continue;
    order.push_back(f);
    if (m_rows[f].kind != flows::kRegionAprom) continue;
    for (size_t b = 0; b < m_rows.size(); ++b)
      if (m_rows[b].kind == flows::kRegionAprom1) order.push_back(b);
  }
  for (const size_t f : order)
    if (m_files[f].program)
      if (CString refusal = FileRefusal(f); !refusal.IsEmpty()) return refusal;
  return {};
}

CString CBankOffsetWindow::PortFilesRefusal(bool program) const {
  if (!program) return {};
  // Takes the rows ChipFilesRefusal passes over, in table order.
  for (size_t f = 0; f < m_rows.size(); ++f)
    if (m_rows[f].port != flows::PortKind::Algorithm && m_files[f].program)
      if (CString refusal = FileRefusal(f); !refusal.IsEmpty()) return refusal;
  return {};
}

std::string CBankOffsetWindow::ChipInfoText(bool withIds) const {
  // A row without execute-only records: the shared line.
  if (!m_row.xomRecords) return CFlowFamilyDialog::ChipInfoText(withIds);
  const flows::RegionLayout* aprom = m_layout.Find(flows::kRegionAprom);
  // The fallback also keeps the division below from dividing by zero.
  const uint32_t page = aprom && aprom->pageSize ? aprom->pageSize : 4096;
  // Four pairs of base and page count: region 1 with length 0x3000 and 4096-byte pages puts 3 in
  // xom[3]. Regions from index 4 on have no place and are skipped.
  std::array<uint32_t, 8> xom{};
  for (const flows::XomSpan& x : m_layout.xom)
    if (x.index < 4) xom[2 * x.index] = x.base, xom[2 * x.index + 1] = x.length / page;
  // The options hold bare pointers into m_layout and the local array, so they must not outlive
  // this call.
  MemoryMapTextOptions o;
  o.uid = m_layout.uid.data();
  o.ucid = m_layout.ucid.data();
  o.xom = xom.data();
  o.keyStoreWord = ChipKeyStoreWord();
  o.spiId = ChipSpiFlashId();
  o.withIds = withIds;
  return FormatMemoryMapText(m_layout.record, o);
}

uint32_t CBankOffsetWindow::OfflinePageSize() const {
  // Images scramble APROM page by page in the chip's pages
  // (the worker asks, and the worker alone changes the layout).
  const flows::ChipLayout layout = PartLayout();
  const flows::RegionLayout* aprom = layout.Find(flows::kRegionAprom);
  // 0 tells the caller that the part has no APROM.
  return aprom ? aprom->pageSize : 0;
}

std::span<const CBankOffsetWindow::ProjectRecordTag> CBankOffsetWindow::ProjectRecords() const {
  // Static, because the returned span refers to this array after the function ends.
  static constexpr ProjectRecordTag kPageMap[] = {{"<INDICATOR>", 520}};
  return kPageMap;
}

void CBankOffsetWindow::LoadSettings() {
  CFlowFamilyDialog::LoadSettings();
  // Without a project in the multi-file format there are no records to fetch.
  if (!m_pProjectPath || !IsMultiFile(m_pProjectPath->c_str())) return;
  // Exactly these lengths: another is not the record and changes nothing.
  for (const ProjectRecordTag& r : ProjectRecords()) {
    // The file is read outside the lock, which is then held just to store the bytes.
    std::optional<std::vector<uint8_t>> bytes = dialogs::ReadProjectEntry(CString(*m_pProjectPath), r.tag, r.size);
    if (!bytes) continue;
    Lock();
    m_projectRecords[r.tag] = std::move(*bytes);
    Unlock();
  }
}

std::optional<std::vector<uint8_t>> CBankOffsetWindow::ProjectRecord(const std::string& tag) {
  Lock();
  // Returned as a copy, so the caller can use it without the lock; an unknown tag gives no value.
  std::optional<std::vector<uint8_t>> out;
  if (auto it = m_projectRecords.find(tag); it != m_projectRecords.end()) out = it->second;
  Unlock();
  return out;
}

}  // namespace quillon::families
