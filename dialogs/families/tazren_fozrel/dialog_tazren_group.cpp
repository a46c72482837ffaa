#include "dialogs/families/tazren_fozrel/dialog_tazren_group.hpp"

#include <algorithm>
#include <string_view>

#include "common/mfile.hpp"
#include "common/hex_text.hpp"
#include "dialogs/settings/config_windows.hpp"
#include "flows/program.hpp"
#include "platform/os/trace_log.hpp"
#include "platform/text/safe_format.hpp"
#include "platform/ui/res_strings.hpp"

namespace quillon::families {
namespace {

uint32_t ParseHex(const std::string& text) {
  return static_cast<uint32_t>(std::min<uint64_t>(HexPrefixValue(text), 0xFFFFFFFFu));
}

// What each "File Name:" label adds to the label clicks, and the sequence that
// asks for the firmware file: three labels, four in a window with an SPROM row.
using NameLabel = CDialogTazrenGroup::NameLabel;
constexpr NameLabel kNameLabels[] = {
    {IDC_TZ_NAME_LDROM, 'L'}, {IDC_TZ_NAME_APROM, 'A'}, {IDC_TZ_NAME_DFLASH, 'D'}, {IDC_TZ_NAME_SPROM, 'S'}};
constexpr const char* kFirmwareSequence[2] = {"DLA", "SDLA"};  // without, with an SPROM row

// The Axmoor window asks by the three labels every window has, its SPROM
// label taking no part.
const char* FirmwareSequenceOf(const flows::TazrenGroup& g) {
  return g.sprom && std::string_view(g.dialogClass) != "CDialog_Axmoor" ? kFirmwareSequence[1] : kFirmwareSequence[0];
}

}  // namespace

BEGIN_MESSAGE_MAP(CDialogTazrenGroup, CFlowFamilyDialog)
ON_BN_CLICKED(IDC_CONNECT, &CDialogTazrenGroup::OnConnect)
ON_BN_CLICKED(IDC_FAMILY_START, &CDialogTazrenGroup::OnStart)
ON_BN_CLICKED(IDC_TZ_LDROM_FILE, &CDialogTazrenGroup::OnLdrom)
ON_BN_CLICKED(IDC_TZ_APROM_FILE, &CDialogTazrenGroup::OnAprom)
ON_BN_CLICKED(IDC_TZ_DFLASH_FILE, &CDialogTazrenGroup::OnDataFlash)
ON_BN_CLICKED(IDC_TZ_SPROM_FILE, &CDialogTazrenGroup::OnSprom)
ON_BN_CLICKED(IDC_FAMILY_SETTING, &CDialogTazrenGroup::OnSetting)
ON_STN_CLICKED(IDC_FAMILY_OPTIONS, &CDialogTazrenGroup::OnOptions)
ON_EN_KILLFOCUS(IDC_TZ_APROM_OFFSET, &CDialogTazrenGroup::OnApromOffsetDone)
ON_EN_CHANGE(IDC_TZ_LAST_BYTE, &CDialogTazrenGroup::OnLastByteChanged)
ON_COMMAND_RANGE(IDC_TZ_NAME_LDROM, IDC_TZ_NAME_DFLASH, &CDialogTazrenGroup::OnNameLabel)
ON_COMMAND_RANGE(IDC_TZ_NAME_SPROM, IDC_TZ_NAME_SPROM, &CDialogTazrenGroup::OnNameLabel)
END_MESSAGE_MAP()

CDialogTazrenGroup::CDialogTazrenGroup(CAppConfig_All* settings, std::string* projectPath, uint32_t seriesId,
                                       uint32_t displaySeriesId, UINT templateId, const flows::TazrenGroup& group,
                                       CWnd* parent)
    : CDialogTazrenGroup(settings, projectPath, seriesId, displaySeriesId, templateId, group,
                         std::span<const RegionControls>(kTazrenRegionControls, group.sprom ? 4 : 3), parent) {}

CDialogTazrenGroup::CDialogTazrenGroup(CAppConfig_All* settings, std::string* projectPath, uint32_t seriesId,
                                       uint32_t displaySeriesId, UINT templateId, const flows::TazrenGroup& group,
                                       std::span<const RegionControls> controls, CWnd* parent)
    : CFlowFamilyDialog(settings, projectPath, seriesId, displaySeriesId, templateId,
                        flows::FamilyOfDialog(group.dialogClass), controls, parent),
      m_group(group),
      m_labelClicks(FirmwareSequenceOf(group)) {}

CDialogTazrenGroup::CDialogTazrenGroup(CAppConfig_All* settings, std::string* projectPath, uint32_t seriesId,
                                       uint32_t displaySeriesId, CWnd* parent)
    : CFlowFamilyDialog(settings, projectPath, seriesId, displaySeriesId, RecordOfSeries(seriesId),
                        kTazrenRegionControls, parent),
      m_group(*flows::FindTazrenGroup(m_series.family->dialogClass)),
      m_labelClicks(FirmwareSequenceOf(m_group)) {
  ChooseInitialGroup();
  StartWorkerThread();
}

CDialogTazrenGroup::~CDialogTazrenGroup() { StopWorkerThread(); }

void CDialogTazrenGroup::DoDataExchange(CDataExchange* dx) {
  CFlowFamilyDialog::DoDataExchange(dx);
  DDX_Control(dx, IDC_TZ_NAME_LDROM, m_linkNames[0]);
  DDX_Control(dx, IDC_TZ_NAME_APROM, m_linkNames[1]);
  DDX_Control(dx, IDC_TZ_NAME_DFLASH, m_linkNames[2]);
  if (m_group.sprom) DDX_Control(dx, IDC_TZ_NAME_SPROM, m_linkNames[3]);
  DDX_Control(dx, IDC_FAMILY_OPTIONS, m_linkOptions);
}

BOOL CDialogTazrenGroup::OnInitDialog() {
  CDialogMain::OnInitDialog();
  StyleFileLinks(m_linkNames, m_linkOptions);
  InitFamilyWindow();
  InitConfigTexts({0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu});
  FillConfigHistory();
  SetDlgItemText(IDC_TZ_APROM_OFFSET, "0");
  if (m_group.sprom) SetDlgItemText(IDC_TZ_LAST_BYTE, text::SafeFormat("%02X", m_spromLastByte).c_str());
  // "Disconnected" reads red until a chip answers.
  if (CWnd* status = GetDlgItem(IDC_STATUS_TEXT)) status->SetTextColour(RGB(255, 0, 0));
  FinishInitLayout();
  return TRUE;
}

std::string CDialogTazrenGroup::SeriesText() const {
  if (!m_series.name.empty()) return m_series.name;
  const std::vector<uint32_t> ids = flows::SeriesIdsOf(*m_series.family);
  return ids.empty() ? std::string() : flows::SeriesOf(*m_series.family, ids.front()).name;
}

uint32_t CDialogTazrenGroup::SpromSize() const {
  const flows::RegionLayout* r = m_layout.Find(flows::kRegionSprom);
  return r ? r->size : 0x800;
}

uint8_t CDialogTazrenGroup::SpromLastByte() {
  Lock();
  const uint8_t b = m_spromLastByte;
  Unlock();
  return b;
}

PartGroup CDialogTazrenGroup::ChosenPartGroup() {
  Lock();
  const PartGroup g = m_chosenGroup;
  Unlock();
  return g;
}

bool CDialogTazrenGroup::FalvrixChosen() {
  Lock();
  const bool f = m_falvrix;
  Unlock();
  return f;
}

void CDialogTazrenGroup::OnSprom() { OnRegionFile(kTzFileSprom); }

bool CDialogTazrenGroup::TakeSpromLastByte() {
  const CHexBinFile& image = m_files[kTzFileSprom].image;
  if (!image.IsLoaded()) return false;
  // A file as long as the SPROM brings its own last byte; a shorter one leaves it erased.
  m_spromLastByte = image.m_length == SpromSize() && !image.m_data.empty() && image.m_length <= image.m_data.size()
                        ? image.m_data[image.m_length - 1]
                        : 0xFF;
  return true;
}

void CDialogTazrenGroup::RegionFileTaken(int file) {
  if (file != kTzFileSprom) return;
  Lock();
  const bool loaded = TakeSpromLastByte();
  Unlock();
  if (loaded) ShowSpromLastByte();
}

void CDialogTazrenGroup::ShowSpromLastByte() {
  SetDlgItemText(IDC_TZ_LAST_BYTE, text::SafeFormat("%02X", SpromLastByte()).c_str());
}

void CDialogTazrenGroup::StateConnect() {
  CFlowFamilyDialog::StateConnect();
  if (!m_group.sprom) return;
  // The identified part's SPROM size decides again whether the file brings the last byte.
  Lock();
  const bool taken = m_layout.Find(flows::kRegionSprom) && TakeSpromLastByte();
  Unlock();
  if (taken) PostProgress(kCodeRefreshConfig);
}

void CDialogTazrenGroup::ChipConnected() {
  CFlowFamilyDialog::ChipConnected();
  if (&m_group != &flows::TazrenFozrelGroup()) return;
  Lock();
  // The part the connect identified names the group an image built without
  // a chip is for, until the next connect.
  const char* family = m_layout.record.familyName;
  m_falvrix = family && std::string_view(family) == "Falvrix";
  Unlock();
}

void CDialogTazrenGroup::OnRefreshConfig() {
  CFlowFamilyDialog::OnRefreshConfig();
  if (m_group.sprom) ShowSpromLastByte();
}

void CDialogTazrenGroup::OnResetView() {
  // A chip of the batch is done.
  SetDlgItemText(IDC_STATUS_TEXT, Resource(IDS_BATCHPROGRAM_STATUS, "IDS_BATCHPROGRAM_STATUS").c_str());
}

void CDialogTazrenGroup::OnLastByteChanged() {
  CString text;
  GetDlgItemText(IDC_TZ_LAST_BYTE, text);
  Lock();
  m_spromLastByte = static_cast<uint8_t>(ParseHex(text.str().substr(0, 24)));
  Unlock();
}

void CDialogTazrenGroup::UseFourthNameLabel(int id) {
  m_fourthNameLabel = id;
  m_labelClicks = LabelClickBuffer(kFirmwareSequence[1]);
}

void CDialogTazrenGroup::UseNameLabels(std::span<const NameLabel> labels, std::string_view sequence, int firmwareFile) {
  m_ownNameLabels = labels;
  m_labelClicks = LabelClickBuffer(sequence);
  m_firmwareFile = firmwareFile;
}

void CDialogTazrenGroup::OnNameLabel(UINT id) {
  if (!m_ownNameLabels.empty()) {
    const auto own = std::find_if(m_ownNameLabels.begin(), m_ownNameLabels.end(),
                                  [id](const NameLabel& l) { return l.id == static_cast<int>(id); });
    if (own == m_ownNameLabels.end() || !m_labelClicks.Click(own->mark)) return;
    return TakeFirmwareFile();
  }
  // The fourth label's mark is the SPROM label's, whichever row it names.
  if (m_fourthNameLabel != 0 && static_cast<int>(id) == m_fourthNameLabel) id = IDC_TZ_NAME_SPROM;
  const auto label = std::find_if(std::begin(kNameLabels), std::end(kNameLabels),
                                  [id](const NameLabel& l) { return l.id == static_cast<int>(id); });
  if (label == std::end(kNameLabels) || (label->id == IDC_TZ_NAME_SPROM && !m_group.sprom && !m_fourthNameLabel))
    return;
  if (!m_labelClicks.Click(label->mark)) return;
  TakeFirmwareFile();
}

void CDialogTazrenGroup::TakeFirmwareFile() {
  if (m_firmwareFile < 0 || static_cast<size_t>(m_firmwareFile) >= m_files.size()) return;
  // The sequence was taken: whoever traces the program sees that it was.
  trace::Line("OK");
  Lock();
  // The request lasts as long as the window and no file stores it; the next
  // adapter opening checks the firmware again, against this file.
  m_ProjectConfig.m_sessionFlag = true;
  m_ProjectConfig.m_sessionText[CAppConfig_All::kSessionFirmwareImage] = m_files[m_firmwareFile].name.str();
  m_bFirmwareChecked = FALSE;
  Unlock();
  RefreshFile(m_firmwareFile);
}

void CDialogTazrenGroup::OnApromOffsetDone() {
  CString text;
  GetDlgItemText(IDC_TZ_APROM_OFFSET, text);
  Lock();
  // Without an identified part the offset is 0.
  const flows::RegionLayout* aprom = m_layout.Find(flows::kRegionAprom);
  const std::string shown = flows::RegionOffsetText(text.str(), aprom ? aprom->size : 0, m_group.apromOffset);
  m_apromOffset = ParseHex(shown);
  Unlock();
  if (shown != text.str()) SetDlgItemText(IDC_TZ_APROM_OFFSET, shown.c_str());
}

void CDialogTazrenGroup::AfterOptions() {
  // In offline mode the image always starts at the APROM base. The windows
  // whose template has no APROM offset (the board-flash ones) have nothing to
  // change here.
  CWnd* offset = GetDlgItem(IDC_TZ_APROM_OFFSET);
  if (!offset) return;
  CWnd* start = GetDlgItem(IDC_FAMILY_START);
  offset->EnableWindow(!(m_pConfig->*m_keys.offlineMode) && start && start->IsWindowEnabled() ? TRUE : FALSE);
}

std::array<uint32_t, 4> CDialogTazrenGroup::ConfigToProgram() const {
  // The words of the group's CONFIG as the window shows them; erased beyond.
  auto words = ConfigTextWords();
  for (size_t i = std::max(2u, m_group.configWords); i < words.size(); ++i) words[i] = 0xFFFFFFFFu;
  return words;
}

int CDialogTazrenGroup::CurrentConfigKind() const {
  const int kind = ConfigKind(m_layout.productId, m_layout.partCode);
  return kind >= 0 ? kind : m_chosenGroup.configKind;
}

std::string CDialogTazrenGroup::StartConfigWarning(bool) const {
  const auto words = ConfigToProgram();
  const flows::TazrenConfigDialogs& rules = m_group.configDialogs;
  const int kind = CurrentConfigKind();
  const char* warningClass = m_group.warningClassFor ? m_group.warningClassFor(m_uChipSeries)
                             : kind >= 0 && static_cast<size_t>(kind) < rules.warningClassByKind.size()
                                 ? rules.warningClassByKind[static_cast<size_t>(kind)]
                                 : rules.warningClass;
  const size_t n = std::clamp<size_t>(m_group.configWords, 2, 4);
  return settings::GetConfigWarning(warningClass, std::vector<uint32_t>(words.begin(), words.begin() + n));
}

bool CDialogTazrenGroup::ConfigEraseNote() const {
  if (m_group.configEraseNoteFor) return m_group.configEraseNoteFor(m_uChipSeries);
  const std::vector<int>& kinds = m_group.configDialogs.keepIoKinds;
  return kinds.empty() || std::find(kinds.begin(), kinds.end(), CurrentConfigKind()) != kinds.end();
}

void CDialogTazrenGroup::OnSetting() {
  Lock();
  const int kind = ConfigKind(m_layout.productId, m_layout.partCode);
  if (kind < 0) m_falvrix = false;
  Unlock();
  if (kind >= 0) return OpenConfigDialog(kind, nullptr, 0);
  m_partGroupPopup.Show(this);
}

void CDialogTazrenGroup::ChooseInitialGroup() {
  // A series whose popup chooses starts on the popup's first group.
  const int kind = ConfigKind(0, 0);
  const PartGroup* g = PartGroupOfKind(m_uChipSeries, kind < 0 ? 0 : kind);
  const SeriesPartGroups* row = FindSeriesPartGroups(m_uChipSeries);
  if (!g && kind < 0 && row && !row->groups.empty()) g = &row->groups.front();
  if (g) m_chosenGroup = *g;
}

void CDialogTazrenGroup::OnPartGroup(UINT command, const PartGroup& group) {
  if (group.falvrix) {
    Lock();
    m_falvrix = true;
    Unlock();
  }
  OpenConfigDialog(group.configKind, &group, command);
}

void CDialogTazrenGroup::OpenConfigDialog(int kind, const PartGroup* group, UINT command) {
  const flows::TazrenConfigDialogs& rules = m_group.configDialogs;
  if (kind < 0 || static_cast<size_t>(kind) >= rules.names.size()) return;
  Lock();
  const uint32_t productId = m_layout.productId, deviceId = m_layout.partCode;
  const auto words = ConfigTextWords();
  const PartGroup* kindGroup = group ? group : PartGroupOfKind(m_uChipSeries, kind);
  if (rules.kindChosenAtOpen && kindGroup) m_chosenGroup = *kindGroup;
  // Without a chip the dialog edits for the group's part.
  if (!group && deviceId == 0) group = kindGroup;
  Unlock();
  ChipFlashInfo record{};
  settings::ConfigDialogArgs args;
  const bool kindDefaults = static_cast<size_t>(kind) < rules.defaultSizes.size();
  const uint32_t partDevice =
      !kindDefaults && !rules.kindChosenAtOpen && deviceId == 0 && group ? group->partCode : deviceId;
  if (m_group.decode(productId, partDevice, 0xFFFFFFFFu, 0xFFFFFFFFu, &record)) {
    args.flashSize = record.flashSize;
    args.dataFlashSize = record.dataFlash.size;
    args.ldromSize = record.ldrom.size;
  } else if (kindDefaults) {
    args.flashSize = rules.defaultSizes[static_cast<size_t>(kind)].first;
    args.dataFlashSize = rules.defaultSizes[static_cast<size_t>(kind)].second;
  } else {
    args.flashSize = rules.fallbackFlashSize;
    args.dataFlashSize = rules.fallbackDataFlashSize;
  }
  std::unique_ptr<CConfigFrame> dlg;
  try {
    dlg = settings::MakeConfigWindow(rules.names[static_cast<size_t>(kind)], args, this);
  } catch (const std::invalid_argument&) {
    return OnNotAvailable();
  }
  const size_t n = std::clamp<size_t>(m_group.configWords, 2, 4);
  dlg->m_uConfig.assign(words.begin(), words.begin() + static_cast<ptrdiff_t>(n));
  if (dlg->DoModal() != IDOK || dlg->m_uConfig.size() < 2) return;
  Lock();
  const bool newPart = !rules.kindChosenAtOpen && deviceId == 0 && group && group->partCode != m_chosenGroup.partCode;
  if (newPart) {
    // Another part: a project no longer describes what the window holds.
    if (m_pProjectPath && IsMultiFile(m_pProjectPath->c_str())) m_pProjectPath->clear();
    m_chosenGroup = *group;
  }
  Unlock();
  if (deviceId == 0 && command) m_partGroupPopup.Confirmed(command);
  std::array<uint32_t, 4> taken{0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu};
  std::copy_n(dlg->m_uConfig.begin(), std::min(n, dlg->m_uConfig.size()), taken.begin());
  TakeConfigWords(taken);
}

void CDialogTazrenGroup::ReadWindowValues() {
  CString text;
  GetDlgItemText(IDC_TZ_APROM_OFFSET, text);
  m_apromOffset = ParseHex(text.str());
}

std::string CDialogTazrenGroup::ChipInfoText(bool withIds) const {
  return flows::TazrenChipInfoText(m_group, m_layout, withIds);
}

CString CDialogTazrenGroup::PartNumberText() const {
  if (!flows::GroupHasUniqueIds(m_group, m_layout.partCode)) return m_partNo;
  return CustomerOrCataloguePartName(m_layout.productId, m_layout.ucid);
}

void CDialogTazrenGroup::FillJob(flows::FamilyJob& job) const {
  // Whole regions: a binary APROM image goes to the typed offset, the SPROM
  // whole with its last byte; the chip is let go with the batch flag.
  job.offsets[flows::kRegionAprom] = m_apromOffset;
  if (m_group.sprom) job.spromLastByte = m_spromLastByte;
  job.batch = m_batch;
}

UiProfile CDialogTazrenGroup::UiForState(StateId state) {
  UiProfile p = CFlowFamilyDialog::UiForState(state);
  const bool ready = state == kStateConnected || state == kStateCheckTarget;
  p.Enable({IDC_TZ_APROM_OFFSET}, ready && !(m_pConfig->*m_keys.offlineMode));
  if (m_group.sprom) p.Enable({IDC_TZ_LAST_BYTE}, ready);
  // A connect reads the chip: the button ends it, and no image is built meanwhile.
  if (state == kStateConnect && OwnGroupSeries()) {
    p.connectText = LoadResString(IDS_DISCONNECT, "IDS_DISCONNECT");
    p.Command({ID_TOOL_OFFLINE_FILE}, false);
  }
  // A batch programs each chip as it comes; an image file is made outside one.
  if (m_batch && OwnGroupSeries()) p.Command({ID_TOOL_OFFLINE_FILE}, false);
  return p;
}

UiProfile CDialogTazrenGroup::BatchStartUi() const {
  UiProfile p = CFlowFamilyDialog::BatchStartUi();
  p.Enable({IDC_TZ_APROM_OFFSET}, false);
  if (m_group.sprom) p.Enable({IDC_TZ_LAST_BYTE}, false);
  return p;
}

void CDialogTazrenGroup::CompleteUi(StateId state, UiProfile& profile) {
  CFlowFamilyDialog::CompleteUi(state, profile);
  if (state != kStateCheckTarget && state != kStateConnected) return;
  if (!(m_pConfig->*m_keys.offlineMode) || m_adapter.generation != 0) return;
  for (size_t i = 0; i < m_rows.size() && i < m_files.size(); ++i) {
    if (m_rows[i].kind != flows::kRegionExternalFlash) continue;
    profile.controls.emplace_back(m_rows[i].check, false);
    m_files[i].program = FALSE;
    profile.familyFlags |= kExtFlashBoxCleared;
  }
}

void CDialogTazrenGroup::ApplyFamilyUi(const UiProfile& profile) {
  CFlowFamilyDialog::ApplyFamilyUi(profile);
  if (!(profile.familyFlags & kExtFlashBoxCleared)) return;
  for (const RegionFileRow& row : m_rows)
    if (row.kind == flows::kRegionExternalFlash) CheckDlgButton(row.check, BST_UNCHECKED);
}

bool CDialogTazrenGroup::OwnGroupSeries() const {
  return m_uChipSeries == kSeriesTazren || m_uChipSeries == kSeriesExzolt || m_uChipSeries == kSeriesAzkelor ||
         m_uChipSeries == kSeriesLozrin || m_uChipSeries == kSeriesNezvar;
}

CString CDialogTazrenGroup::ProgramFilesRefusal(bool program) const {
  if (!program || !OwnGroupSeries()) return CFlowFamilyDialog::ProgramFilesRefusal(program);
  for (size_t f = 0; f < m_rows.size(); ++f) {
    if (!m_files[f].program || FileReady(f)) continue;
    CString text;
    switch (m_rows[f].kind) {
      case flows::kRegionLdrom:
        text = LoadResString(IDS_CAN_NOT_LOAD_LDROM_PROGRAMMING, "IDS_CAN_NOT_LOAD_LDROM_PROGRAMMING");
        break;
      case flows::kRegionAprom:
        text = LoadResString(IDS_CAN_NOT_LOAD_APROM_PROGRAMMING, "IDS_CAN_NOT_LOAD_APROM_PROGRAMMING");
        break;
      case flows::kRegionSprom:
        text = LoadResString(IDS_CAN_NOT_LOAD_SPROM_PROGRAMMING, "IDS_CAN_NOT_LOAD_SPROM_PROGRAMMING");
        break;
      default:
        text = LoadResString(IDS_CAN_NOT_LOAD_NVM_PROGRAMMING, "IDS_CAN_NOT_LOAD_NVM_PROGRAMMING");
        break;
    }
    if (const std::string problem = FileProblem(f); !problem.empty()) text = CString(text.str() + "\n" + problem);
    return text;
  }
  return {};
}

CString CDialogTazrenGroup::OfflineDataFlashRefusal(const CString& filesRefusal) const {
  const CAppConfig_All& c = *m_pConfig;
  // Offline is the adapter's image as well as an image file for a card.
  if (!(c.*m_keys.write) || !(c.*m_keys.offlineMode || m_offlineToFile)) return filesRefusal;
  // The CONFIG0 the run leaves: the one written, the chip's own kept by a
  // partial erase, else the one the window shows.
  const uint32_t config0 =
      !m_programConfig && flows::PartialErase(c, m_keys) ? m_layout.config[0] : ConfigTextWords()[0];
  if (!(config0 & 1u)) return filesRefusal;
  // The rows are checked in the window's order: a file missing in a row
  // before the data flash's, or the data flash's own, is told first; a row
  // after it is not reached.
  bool dataFlash = false;
  for (size_t f = 0; f < m_rows.size(); ++f) {
    if (!m_files[f].program) continue;
    if (!FileReady(f)) return filesRefusal;
    if (m_rows[f].kind == flows::kRegionDataFlashInAprom) {
      dataFlash = true;
      break;
    }
  }
  return dataFlash ? LoadResString(IDS_EXCEED_NVM, "IDS_EXCEED_NVM") : filesRefusal;
}

void CDialogTazrenGroup::FillOfflineJob(flows::FamilyJob& job) const {
  job.offline.defaultPartCode = DefaultPartCode();
  job.offline.defaultProductId = DefaultProductId();
  job.offline.family = flows::TazrenOfflineChoice{m_falvrix};
}

}  // namespace quillon::families
