#include "dialogs/families/pravex/dialog_pravex_group.hpp"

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

// The group window's controls of each region kind; a record's region rows
// choose theirs, in the record's order. The APROM banks share the APROM row;
// bank 1 has its own check box. A data flash inside APROM and a separate one
// (Trezmo's DATAROM) share the data-flash row.
constexpr RegionControls kGroupControls[] = {
    {flows::kRegionAprom, IDC_PV_APROM_FILE, IDC_PV_APROM_PATH, IDC_PV_APROM_SIZE, IDC_PV_CHECK_APROM},
    {flows::kRegionDataFlashInAprom, IDC_PV_DFLASH_FILE, IDC_PV_DFLASH_PATH, IDC_PV_DFLASH_SIZE, IDC_PV_CHECK_DFLASH},
    {flows::kRegionDataFlash, IDC_PV_DFLASH_FILE, IDC_PV_DFLASH_PATH, IDC_PV_DFLASH_SIZE, IDC_PV_CHECK_DFLASH},
    {flows::kRegionLdrom, IDC_PV_LDROM_FILE, IDC_PV_LDROM_PATH, IDC_PV_LDROM_SIZE, IDC_PV_CHECK_LDROM},
    {flows::kRegionSprom, IDC_PV_SPROM_FILE, IDC_PV_SPROM_PATH, IDC_PV_SPROM_SIZE, IDC_PV_CHECK_SPROM},
    {flows::kRegionAprom1, IDC_PV_APROM_FILE, IDC_PV_APROM_PATH, IDC_PV_APROM_SIZE, IDC_PV_CHECK_BANK1},
};
constexpr RegionControls kRozvekControls[] = {
    {flows::kRegionAprom, IDC_PV_APROM_FILE, IDC_PV_APROM_PATH, IDC_PV_APROM_SIZE, IDC_PV_CHECK_APROM},
    {flows::kRegionDataFlashInAprom, IDC_PV_DFLASH_FILE, IDC_PV_DFLASH_PATH, IDC_PV_DFLASH_SIZE, IDC_PV_CHECK_DFLASH},
    {flows::kRegionLdrom, IDC_PV_LDROM_FILE, IDC_PV_LDROM_PATH, IDC_PV_LDROM_SIZE, IDC_PV_CHECK_LDROM},
    {flows::kRegionAprom1, IDC_PV_APROM_FILE, IDC_PV_APROM_PATH, IDC_PV_APROM_SIZE, IDC_PV_CHECK_BANK1},
};

// The group's row of the family the record is for.
const flows::PravexFamilyRow& RowOf(const flows::FamilyRecord& family) {
  for (const flows::PravexFamilyRow* r : {&flows::PravexRow(), &flows::TrezmoRow(), &flows::RozvekRow()})
    if (std::string_view(r->dialogClass) == family.dialogClass) return *r;
  throw std::logic_error("the family is not a member of the Pravex group");
}

constexpr int kNameLabels[] = {IDC_PV_NAME_APROM, IDC_PV_NAME_DFLASH, IDC_PV_NAME_LDROM, IDC_PV_NAME_SPROM};

}  // namespace

BEGIN_MESSAGE_MAP(CDialogPravexGroup, CFlowFamilyDialog)
ON_BN_CLICKED(IDC_CONNECT, &CDialogPravexGroup::OnConnect)
ON_BN_CLICKED(IDC_FAMILY_START, &CDialogPravexGroup::OnStart)
ON_COMMAND_RANGE(IDC_PV_LDROM_FILE, IDC_PV_DFLASH_FILE, &CDialogPravexGroup::OnRegionButton)
ON_COMMAND_RANGE(IDC_PV_SPROM_FILE, IDC_PV_SPROM_FILE, &CDialogPravexGroup::OnRegionButton)
ON_BN_CLICKED(IDC_FAMILY_SETTING, &CDialogPravexGroup::OnSetting)
ON_EN_KILLFOCUS(IDC_PV_APROM_OFFSET, &CDialogPravexGroup::OnOffsetDone)
ON_BN_CLICKED(IDC_PV_BANK0, &CDialogPravexGroup::OnBank)
ON_BN_CLICKED(IDC_PV_BANK1, &CDialogPravexGroup::OnBank)
ON_STN_CLICKED(IDC_FAMILY_OPTIONS, &CDialogPravexGroup::OnOptions)
END_MESSAGE_MAP()

CDialogPravexGroup::CDialogPravexGroup(CAppConfig_All* settings, std::string* projectPath, uint32_t seriesId,
                                       uint32_t displaySeriesId, UINT templateId, const flows::PravexFamilyRow& row,
                                       std::span<const RegionControls> controls, CWnd* parent)
    : CFlowFamilyDialog(settings, projectPath, seriesId, displaySeriesId, templateId,
                        flows::FamilyOfDialog(row.dialogClass), controls, parent),
      m_row(row) {
  m_defaultPart = {row.defaultPartCode, row.defaultProductId};
}

CDialogPravexGroup::CDialogPravexGroup(CAppConfig_All* settings, std::string* projectPath, uint32_t seriesId,
                                       uint32_t displaySeriesId, CWnd* parent)
    : CFlowFamilyDialog(settings, projectPath, seriesId, displaySeriesId, RecordOfSeries(seriesId), kGroupControls,
                        parent),
      m_row(RowOf(*m_series.family)) {
  m_defaultPart = {m_row.defaultPartCode, m_row.defaultProductId};
  StartWorkerThread();
}

CDialogPravexGroup::~CDialogPravexGroup() { StopWorkerThread(); }

void CDialogPravexGroup::DoDataExchange(CDataExchange* dx) {
  CFlowFamilyDialog::DoDataExchange(dx);
  for (size_t i = 0; i < std::size(kNameLabels); ++i)
    if (GetDlgItem(kNameLabels[i])) DDX_Control(dx, kNameLabels[i], m_linkNames[i]);
  DDX_Control(dx, IDC_FAMILY_OPTIONS, m_linkOptions);
}

BOOL CDialogPravexGroup::OnInitDialog() {
  CDialogMain::OnInitDialog();
  StyleFileLinks(m_linkNames, m_linkOptions);
  InitFamilyWindow();
  InitConfigTexts(m_row.erasedConfig);
  FillConfigHistory();
  SetDlgItemText(IDC_PV_APROM_OFFSET, m_offsets.text[0]);
  ShowBank();
  // "Disconnected" reads red until a chip answers.
  if (CWnd* status = GetDlgItem(IDC_STATUS_TEXT)) status->SetTextColour(RGB(255, 0, 0));
  FinishInitLayout();
  return TRUE;
}

void CDialogPravexGroup::OnRegionButton(UINT id) {
  for (size_t f = 0; f < m_rows.size(); ++f)
    if (m_rows[f].button == static_cast<int>(id) && FileShown(f)) return ChooseRegionFile(static_cast<int>(f));
}

void CDialogPravexGroup::EnableOffsetEdit() {
  Lock();
  const bool editable = ShownOffsetEditable();
  Unlock();
  const bool ready = IsState(kStateConnected) || IsState(kStateCheckTarget);
  if (CWnd* edit = GetDlgItem(IDC_PV_APROM_OFFSET))
    edit->EnableWindow(editable && ((ready && !m_batch) || (m_pConfig->*m_keys.offlineMode)) ? TRUE : FALSE);
}

int CDialogPravexGroup::FileOf(int kind) const {
  for (size_t f = 0; f < m_rows.size(); ++f)
    if (m_rows[f].kind == kind) return static_cast<int>(f);
  return -1;
}

bool CDialogPravexGroup::FileShown(size_t f) const {
  if (m_rows[f].kind == flows::kRegionAprom) return m_bank == 0;
  if (m_rows[f].kind == flows::kRegionAprom1) return m_bank == 1;
  return true;
}

void CDialogPravexGroup::OnBank() {
  CString shown;
  GetDlgItemText(IDC_PV_APROM_OFFSET, shown);
  Lock();
  m_offsets.text[m_bank] = shown;
  m_bank = IsDlgButtonChecked(IDC_PV_BANK1) == BST_CHECKED ? 1 : 0;
  Unlock();
  ShowBank();
}

void CDialogPravexGroup::AlignOffsets() {
  // The bank sizes the part has with the CONFIG words a Start writes and the
  // bank choice it makes.
  const flows::ChipLayout part = PartLayout();
  uint32_t c0 = 0xFFFFFFFFu, c1 = 0xFFFFFFFFu;
  if (m_programConfig) c0 = ParseConfigText(m_configText[0].str()), c1 = ParseConfigText(m_configText[1].str());
  // The bank-1 box as it stands (the window's own thread): ticking it splits the flash.
  const int split = HasBanks() && IsDlgButtonChecked(IDC_PV_CHECK_BANK1) == BST_CHECKED ? 1 : 0;
  const uint32_t partCode = part.partCode ? part.partCode : m_defaultPart.partCode;
  ChipFlashInfo record{};
  std::array<uint32_t, 2> sizes{};
  if (LookupPartInfo(part.productId, partCode, c0, c1, split, &record, 0) == 0)
    sizes = {record.aprom.size, HasBanks() && record.apromBank1.base != kNoAddress ? record.apromBank1.size : 0u};
  m_offsets.Align(sizes, PageSizeOf(flows::kRegionAprom));
}

void CDialogPravexGroup::OnOffsetDone() {
  CString shown;
  GetDlgItemText(IDC_PV_APROM_OFFSET, shown);
  TakeShownOffset();
  Lock();
  const CString now = m_offsets.text[m_bank];
  Unlock();
  if (now != shown) SetDlgItemText(IDC_PV_APROM_OFFSET, now);
}

void CDialogPravexGroup::ReadWindowValues() { TakeShownOffset(); }

void CDialogPravexGroup::TakeShownOffset() {
  CString shown;
  GetDlgItemText(IDC_PV_APROM_OFFSET, shown);
  Lock();
  if (ShownOffsetEditable()) m_offsets.text[m_bank] = shown;
  AlignOffsets();
  Unlock();
}

void CDialogPravexGroup::ExportProject() {
  CString shown;
  GetDlgItemText(IDC_PV_APROM_OFFSET, shown);
  Lock();
  m_offsets.text[m_bank] = shown;
  const bool placed = HexPrefixValue(m_offsets.text[0].str()) != 0 || HexPrefixValue(m_offsets.text[1].str()) != 0;
  Unlock();
  // A project keeps the images, not where an offset put them (Rozvek keeps its
  // offsets in the settings the project carries).
  if (placed && m_row.seriesId != flows::kSeriesRozvek) {
    MessageBox(LoadResString(IDS_NO_EXPORT_OFFSET, "IDS_NO_EXPORT_OFFSET").c_str(), nullptr, MB_ICONERROR);
    return;
  }
  CFlowFamilyDialog::ExportProject();
}

void CDialogPravexGroup::OnSetting() {
  Lock();
  const bool identified = m_layout.productId != 0;
  Unlock();
  if (identified || !m_partGroupPopup.HasPopup()) return OpenChipSettings(0, nullptr);
  m_partGroupPopup.Show(this);
}

void CDialogPravexGroup::OnPartGroup(UINT command, const PartGroup& group) { OpenChipSettings(command, &group); }

void CDialogPravexGroup::OpenChipSettings(UINT command, const PartGroup* group) {
  CAppConfig_All& c = *m_pConfig;
  Lock();
  const bool identified = m_layout.productId != 0;
  if (identified) group = nullptr;
  PartGroup part = group ? *group : m_defaultPart;
  if (identified) part = {m_layout.partCode, m_layout.productId};
  std::array<uint32_t, 4> words = ConfigTextWords();
  Unlock();
  ChipFlashInfo record{};
  if (LookupPartInfo(part.productId, part.partCode, 0xFFFFFFFFu, 0xFFFFFFFFu, 0, &record, 0) != 0) record = {};
  // A part without execute-only regions gets the configuration page alone.
  const uint32_t xomCount = m_row.xomRecords ? std::min<uint32_t>(record.xomCount, 4) : 0;
  // Trezmo's window also serves parts the catalogue names Pravex: their own page.
  const bool pravexPage =
      m_row.seriesId == flows::kSeriesPravex || (record.seriesName && std::string(record.seriesName) == "Pravex");
  const int series = m_row.seriesId == flows::kSeriesRozvek ? static_cast<int>(flows::kSeriesRozvek)
                     : pravexPage                           ? static_cast<int>(flows::kSeriesPravex)
                                                            : static_cast<int>(flows::kSeriesTrezmo);
  std::unique_ptr<settings::CDialogChipSetting_Tavrel> dlg;
  if (m_row.seriesId == flows::kSeriesRozvek)
    dlg = std::make_unique<settings::CDialogChipSetting_Rozvek>(part.productId, part.partCode, series, this);
  else
    dlg = std::make_unique<settings::CDialogChipSetting_Tavrel>(part.productId, part.partCode, series, this);
  std::copy(words.begin(), words.end(), dlg->m_uConfig);
  dlg->m_uTabMask = 1;
  if (xomCount) {
    Lock();
    LoadWozrikXom(c, *dlg);
    Unlock();
    dlg->m_uTabMask = 3;
  }
  if (dlg->DoModal() != IDOK) return;
  if (group) {
    m_partGroupPopup.Confirmed(command);
    if (SwitchPart(*group, PartSource::Chosen)) ShowSwitchedPart(PartSource::Chosen);
  }
  std::copy(dlg->m_uConfig, dlg->m_uConfig + 4, words.begin());
  // CONFIG0 bits the part keeps clear show clear (Pravex parts: bit 16).
  if (m_row.seriesId != flows::kSeriesRozvek && record.config0Mask) words[0] &= record.config0Mask;
  for (size_t i = m_row.configWords; i < words.size(); ++i) words[i] = m_row.erasedConfig[i];
  TakeConfigWords(words);
  // The execute-only settings are the dialog's; a part without regions has none.
  if (m_row.xomRecords) {
    Lock();
    StoreWozrikXom(c, *dlg, xomCount);
    Unlock();
  }
  Lock();
  AlignOffsets();
  const CString offset = m_offsets.text[m_bank];
  Unlock();
  SetDlgItemText(IDC_PV_APROM_OFFSET, offset);
}

void CDialogPravexGroup::ShowBank() {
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

void CDialogPravexGroup::PartSwitched(PartSource) { m_bank = 0; }

void CDialogPravexGroup::ShowPartSwitched(PartSource) { ShowBank(); }

UiProfile CDialogPravexGroup::UiForState(StateId state) {
  UiProfile p = CFlowFamilyDialog::UiForState(state);
  const bool connected = state == kStateCheckTarget || state == kStateConnected;
  Lock();
  const bool offsetEditable = ShownOffsetEditable();
  Unlock();
  p.Enable({IDC_PV_APROM_OFFSET}, offsetEditable && ((connected && !m_batch) || (m_pConfig->*m_keys.offlineMode)));
  if (!HasBanks()) return p;
  // The banks are the part's whether or not this run splits them.
  const bool banks = PartHasRegion(PartLayout(), flows::kRegionAprom1);
  // The APROM button serves both banks: as the bank-0 row has it.
  std::optional<bool> button;
  for (auto& [id, enabled] : p.controls) {
    if (id == IDC_PV_APROM_FILE) enabled = button.value_or(enabled), button = enabled;
    if (id == IDC_PV_CHECK_BANK1) enabled = connected && !m_batch && banks;
  }
  p.Enable({IDC_PV_BANK0, IDC_PV_BANK1}, banks && !m_batch);
  return p;
}

std::array<uint32_t, 4> CDialogPravexGroup::ConfigToProgram() const {
  if (!m_programConfig) return m_layout.config;
  std::array<uint32_t, 4> words = ConfigTextWords();
  // CONFIG0 bits the part keeps clear stay clear in what is written.
  const uint32_t mask = m_layout.record.config0Mask;
  if (mask != 0) words[0] &= mask;
  for (size_t i = m_row.configWords; i < words.size(); ++i) words[i] = m_row.erasedConfig[i];
  return words;
}

void CDialogPravexGroup::FillJob(flows::FamilyJob& job) const {
  // A binary image of a bank goes to the bank's base plus its offset.
  job.offsets[flows::kRegionAprom] = m_offsets.value[0];
  if (HasBanks()) job.offsets[flows::kRegionAprom1] = m_offsets.value[1];
  if (!m_row.xomRecords) return;
  const CAppConfig_All& c = *m_pConfig;
  job.family = flows::PravexXomChoice{
      c.Wozrik_xom_write_flag,
      {c.Wozrik_xom_setting0, c.Wozrik_xom_setting1, c.Wozrik_xom_setting2, c.Wozrik_xom_setting3}};
}

std::string CDialogPravexGroup::StartConfigWarning(bool program) const {
  if (!program) return {};
  // Words that leave the chip open after programming are worth a look. Trezmo
  // asks by its connect's lock test: CONFIG0 bit 11 alone does not make them so.
  if (m_row.seriesId != flows::kSeriesTrezmo) return SecurityLockWarning(ConfigToProgram());
  const flows::ChipLayout part = PartLayout();
  const bool config2Lock = part.record.config2Lock && part.record.config.size >= 12;
  if (flows::PravexLockedAtConnect(m_row, ConfigToProgram(), config2Lock)) return {};
  return "   " + LoadResString(IDS_DISABLE_SECURITY_LOCK, "IDS_DISABLE_SECURITY_LOCK").str();
}

std::string CDialogPravexGroup::FamilyStartRefusal(const flows::StartSelection&) const {
  const CAppConfig_All& c = *m_pConfig;
  if (!(c.*m_keys.serialNumber) || flows::PravexGroupSerialNumberFits(m_row, PartLayout(), c.*m_keys.snAddress))
    return {};
  return LoadResString(IDS_SN_EXCEED_AP_LD, "IDS_SN_EXCEED_AP_LD").str();
}

std::array<uint32_t, 8> CDialogPravexGroup::KeyMetadata(const flows::ChipLayout& chip) const {
  const uint32_t word = m_pConfig->rozvek_keystore_metadata;
  std::array<uint32_t, 8> words;
  words.fill(word ? word : chip.record.keyMetaDefault);
  return words;
}

std::string CDialogPravexGroup::ChipInfoText(bool withIds) const {
  // Pravex chips have no execute-only regions: the shared line.
  if (!m_row.xomRecords) return CFlowFamilyDialog::ChipInfoText(withIds);
  const flows::RegionLayout* aprom = m_layout.Find(flows::kRegionAprom);
  const uint32_t page = aprom && aprom->pageSize ? aprom->pageSize : 4096;
  std::array<uint32_t, 8> xom{};
  for (const flows::XomSpan& x : m_layout.xom)
    if (x.index < 4) xom[2 * x.index] = x.base, xom[2 * x.index + 1] = x.length / page;
  MemoryMapTextOptions o;
  o.uid = m_layout.uid.data();
  o.ucid = m_layout.ucid.data();
  o.xom = xom.data();
  o.keyStoreWord = ChipKeyStoreWord();
  o.spiId = ChipSpiFlashId();
  o.withIds = withIds;
  return FormatMemoryMapText(m_layout.record, o);
}

uint32_t CDialogPravexGroup::OfflinePageSize() const {
  // Trezmo and Rozvek images scramble APROM page by page in the chip's pages
  // (the worker asks, and the worker alone changes the layout).
  const flows::ChipLayout layout = PartLayout();
  const flows::RegionLayout* aprom = layout.Find(flows::kRegionAprom);
  return aprom ? aprom->pageSize : 0;
}

CDialog_Rozvek::CDialog_Rozvek(CAppConfig_All* settings, std::string* projectPath, uint32_t seriesId,
                               uint32_t displaySeriesId, CWnd* parent)
    : CDialogPravexGroup(settings, projectPath, seriesId, displaySeriesId, kRozvekTemplate, flows::RozvekRow(),
                         kRozvekControls, parent) {
  m_historyKey = &CAppConfig_All::Wozrik_config_history;
  StartWorkerThread();
}
CDialog_Rozvek::~CDialog_Rozvek() { StopWorkerThread(); }

void CDialogPravexGroup::LoadSettings() {
  CFlowFamilyDialog::LoadSettings();
  if (!m_pProjectPath || !IsMultiFile(m_pProjectPath->c_str())) return;
  struct Record {
    const char* tag;
    size_t size;
    bool rozvekOnly;
  };
  // Exactly these lengths: another is not the record and changes nothing.
  constexpr Record kRecords[] = {{"<INDICATOR>", 520, false}, {"<CRC32>", 36, true}, {"<KS_OTPKEY>", 256, true}};
  if (m_row.seriesId == flows::kSeriesPravex) return;
  for (const Record& r : kRecords) {
    if (r.rozvekOnly && m_row.seriesId != flows::kSeriesRozvek) continue;
    std::optional<std::vector<uint8_t>> bytes = dialogs::ReadProjectEntry(CString(*m_pProjectPath), r.tag, r.size);
    if (!bytes) continue;
    Lock();
    m_projectRecords[r.tag] = std::move(*bytes);
    Unlock();
  }
}

std::optional<std::vector<uint8_t>> CDialogPravexGroup::ProjectRecord(const std::string& tag) {
  Lock();
  std::optional<std::vector<uint8_t>> out;
  if (auto it = m_projectRecords.find(tag); it != m_projectRecords.end()) out = it->second;
  Unlock();
  return out;
}

}  // namespace quillon::families
