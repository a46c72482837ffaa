#include "dialogs/families/common/flow_family_dialog.hpp"

#include <algorithm>
#include <cstdio>
#include <stdexcept>
#include <utility>

#include "catalogue/part_names.hpp"
#include "catalogue/series.hpp"
#include "common/mfile.hpp"
#include "config/config.hpp"
#include "config/key_table.hpp"
#include "dialogs/base/flow_boxes.hpp"
#include "dialogs/base/project_io.hpp"
#include "dialogs/base/worker_events.hpp"
#include "dialogs/families/common/image_file.hpp"
#include "dialogs/families/common/multi_file_bank.hpp"
#include "dialogs/settings/options/dialog_program_option.hpp"
#include "dialogs/settings/keys/dialog_otp_mtp.hpp"
#include "dialogs/settings/keys/dialog_secret_words.hpp"
#include "dialogs/settings/keys/secure_key_dialog.hpp"
#include "dialogs/settings/options/dialog_small_options.hpp"
#include "drivers/axf.hpp"
#include "flows/adapter_claim.hpp"
#include "flows/connect.hpp"
#include "flows/flow_texts.hpp"
#include "flows/kprom_gate.hpp"
#include "flows/offline_area.hpp"
#include "flows/offline_reader.hpp"
#include "flows/operation_start.hpp"
#include "flows/plan_executor.hpp"
#include "link/link_failure.hpp"
#include "flows/target_watch.hpp"
#include "platform/os/trace_log.hpp"
#include "platform/text/safe_format.hpp"
#include "platform/ui/res_strings.hpp"

namespace quillon::families {
namespace {

#define RES(id) Resource(id, #id)

// Setting the voltage is one adapter request; opening an adapter for it (with
// the claim and firmware check the window answers) takes longer.
constexpr int kAdapterJobLimitMs = 10000;
// The bit of a family's voltage choice mask that offers the power-off option.
constexpr uint32_t kPowerOffChoice = 0x01000000u;

// A note the family's window prints for whoever started it from a terminal.
void NoteOnStandardOutput(const std::string& line) {
  std::fputs((line + "\n").c_str(), stdout);
  std::fflush(stdout);
}

}  // namespace

// "size: 286 Bytes", in KiB from 10 KiB on and in MiB from 10 MiB on.
std::string SizeString(uint32_t length) {
  if (length < 10240) return ui::FormatRes(IDS_SIZE_BYTES, "IDS_SIZE_BYTES", length).str();
  if (length < 0xA00000u)
    return ui::FormatRes(IDS_SIZE_K_BYTES, "IDS_SIZE_K_BYTES",
                         static_cast<double>(static_cast<float>(length) / 1024.0f))
        .str();
  return ui::FormatRes(IDS_SIZE_M_BYTES, "IDS_SIZE_M_BYTES",
                       static_cast<double>(static_cast<float>(length) / 1048576.0f))
      .str();
}

bool NamesAFile(const std::string& setting) {
  std::error_code error;
  return !setting.empty() && !std::filesystem::is_directory(setting, error);
}

std::string SizeAndChecksumText(uint32_t length, uint32_t checksum) {
  return text::SafeFormat("%s, checksum: %04x", SizeString(length), checksum & 0xFFFF);
}

namespace {

// The file as the user knows it: its name, and the entry of a project.
std::string FileLabel(const MFilePath& path) {
  std::string label = GetFileNamePart(path.GetPath()).str();
  if (path.HasSubFile()) label += " " + path.GetSubFile();
  return label;
}

// What is wrong with a file that did not load: "blinky.hex line 3: checksum
// mismatch", "big.bin: Too large file size!".
std::string LoadProblem(const MFilePath& path, const CHexBinFile& image, const CString& err) {
  const std::string label = FileLabel(path);
  if (image.m_length > image.m_maxSize)
    return label + ": " + LoadResString(IDS_TOO_LARGE_FILE, "IDS_TOO_LARGE_FILE").str();
  if (err.IsEmpty()) return label + ": not an image file";
  const std::string why = err.str();
  return label + (why.rfind("line ", 0) == 0 ? " " : ": ") + why;
}

}  // namespace

std::string LoadFailureText(const MFilePath& path, const CHexBinFile& image, const CString& err, bool plain) {
  const std::string tooLarge = LoadResString(IDS_TOO_LARGE_FILE, "IDS_TOO_LARGE_FILE").str();
  const std::string notLoaded = LoadResString(IDS_FILE_NOT_LOAD, "IDS_FILE_NOT_LOAD").str();
  if (plain) {
    // The size only of a file read whole; one refused while read has none.
    if (image.m_length <= image.m_maxSize) return notLoaded;
    return image.IsLoaded() ? SizeString(image.m_length) + tooLarge : tooLarge;
  }
  if (image.m_length > image.m_maxSize) return SizeString(image.m_length) + " - " + tooLarge;
  return notLoaded + " " + LoadProblem(path, image, err);
}

namespace {

// The password prompt's request, answered on the window thread.
struct PasswordRequest {
  uint32_t failedCount = 0;
  std::optional<CString> typed;
};

}  // namespace

BEGIN_MESSAGE_MAP(CFlowFamilyDialog, CDialogMain)
ON_NOTIFY(TCN_SELCHANGE, IDC_REGION_TABS, &CFlowFamilyDialog::OnRegionTab)
ON_MESSAGE(WM_DROPFILES, &CFlowFamilyDialog::OnDropFiles)
ON_COMMAND_RANGE(kPartGroupCommandFirst, kPartGroupCommandLast, &CFlowFamilyDialog::OnPartGroupCommand)
ON_CBN_SELCHANGE(IDC_FAMILY_CONFIG_HISTORY, &CFlowFamilyDialog::OnConfigHistory)
ON_STN_CLICKED(IDC_VERSION_TEXT, &CFlowFamilyDialog::OnVersionInfo)
END_MESSAGE_MAP()

std::vector<RegionFileRow> JoinRegionRows(std::span<const flows::RegionRow> regions,
                                          std::span<const RegionControls> controls) {
  std::vector<RegionFileRow> rows;
  for (const RegionControls& c : controls) {
    const auto r =
        std::find_if(regions.begin(), regions.end(), [&](const flows::RegionRow& row) { return row.kind == c.kind; });
    if (r == regions.end()) throw std::logic_error("a window row names a region its family does not have");
    rows.push_back({*r, c.button, c.path, c.size, c.check, c.view});
  }
  return rows;
}

std::vector<RegionFileRow> JoinRegionRows(const flows::FamilyRecord& family, std::span<const RegionControls> controls) {
  // A window may show a region on a port of its own (the board's SPI-memory
  // device) in a row like the chip's.
  std::vector<flows::RegionRow> regions(family.regions.begin(), family.regions.end());
  regions.insert(regions.end(), family.portRegions.begin(), family.portRegions.end());
  return JoinRegionRows(regions, controls);
}

std::vector<RegionControls> ControlsOfRegions(std::span<const flows::RegionRow> regions,
                                              std::span<const RegionControls> controlsByKind) {
  std::vector<RegionControls> controls;
  for (const flows::RegionRow& r : regions) {
    const auto c = std::find_if(controlsByKind.begin(), controlsByKind.end(),
                                [&](const RegionControls& k) { return k.kind == r.kind; });
    if (c == controlsByKind.end()) throw std::logic_error("a family's region has no row in its group's window");
    controls.push_back(*c);
  }
  return controls;
}

const flows::FamilyRecord& RecordOfSeries(uint32_t seriesId) {
  const catalogue::SeriesEntry* row = catalogue::GetSeries(catalogue::FindSeriesIndexById(seriesId));
  if (!row || !row->dialogClass) throw std::out_of_range("no family serves the series");
  return flows::FamilyOfDialog(row->dialogClass);
}

CFlowFamilyDialog::CFlowFamilyDialog(CAppConfig_All* settings, std::string* projectPath, uint32_t seriesId,
                                     uint32_t displaySeriesId, const flows::FamilyRecord& family,
                                     std::span<const RegionControls> controlsByKind, CWnd* parent)
    : CFlowFamilyDialog(settings, projectPath, seriesId, displaySeriesId, family.window->templateId, family,
                        ControlsOfRegions(family.regions, controlsByKind), parent) {
  m_historyKey = family.window->history;
}

CFlowFamilyDialog::CFlowFamilyDialog(CAppConfig_All* settings, std::string* projectPath, uint32_t seriesId,
                                     uint32_t displaySeriesId, UINT templateId, const flows::FamilyRecord& family,
                                     std::span<const RegionControls> controls, CWnd* parent)
    : CDialogMain(settings, projectPath, seriesId, displaySeriesId, templateId, parent),
      m_session(flows::SeriesOf(family, seriesId), settings),
      m_keys(*m_series.keys),
      m_rowStore(JoinRegionRows(family, controls)),
      m_rows(m_rowStore) {
  m_session.displaySeriesId = displaySeriesId;
  // The worker reads what the window's dialogs write only under the lock.
  m_session.settingsLock = [this](const std::function<void()>& read) {
    Lock();
    try {
      read();
    } catch (...) {
      Unlock();
      throw;
    }
    Unlock();
  };
  // One view per window row: rows with the same file-name control share it.
  std::vector<int> viewPaths;
  for (const RegionFileRow& row : m_rows) {
    m_files.emplace_back(row.capacity);
    if (!row.view) {
      m_viewOfFile.push_back(kNoView);
      continue;
    }
    const auto at = std::find(viewPaths.begin(), viewPaths.end(), row.path);
    m_viewOfFile.push_back(static_cast<size_t>(at - viewPaths.begin()));
    if (at == viewPaths.end()) viewPaths.push_back(row.path);
  }
  m_fileInView.assign(viewPaths.size(), -1);
  for (const flows::ProjectRules::HexStart& h : m_series.hooks.project.hexStarts)
    m_hexStartEntries.push_back(RecordedStarts::Entry{h.kind, h.index, h.droppedBits, h.secureOnly});
  if (!m_hexStartEntries.empty()) m_recordedStarts = RecordedStarts(m_hexStartEntries, m_series.hooks.project.hexWords);
}

CString CFlowFamilyDialog::Resource(UINT id, const char* name) const { return LoadResString(id, name); }

bool CFlowFamilyDialog::ChooseSettingFile(const char* filter, std::string CAppConfig_All::*file,
                                          std::string CAppConfig_All::*subFile) {
  CFileDialog dlg(TRUE, nullptr, nullptr, OFN_FILEMUSTEXIST | OFN_HIDEREADONLY | OFN_ENABLESIZING, filter, this);
  if (dlg.DoModal() != IDOK) return false;
  Lock();
  m_pConfig->*file = dlg.GetPathName().str();
  (m_pConfig->*subFile).clear();
  Unlock();
  return true;
}

void CFlowFamilyDialog::StyleFileLinks(std::span<CHyperLink> names, CHyperLink& options) {
  for (CHyperLink& link : names) {
    if (!link.m_hWnd) continue;
    link.SetUnderline(0);
    link.SetColours(0, 0, 0);
    link.SetAutoSize(false);
  }
  options.SetUnderline(1);
  options.SetColours(0xEE0000, 0xEE0000, 0xEE0000);
  options.SetAutoSize(false);
}

std::filesystem::path CFlowFamilyDialog::ProgramFile(const std::string& setting) const {
  return std::filesystem::path(ExeRelativeToAbsolute(setting));
}

uint32_t CFlowFamilyDialog::VoltageMv() const {
  const uint32_t mv = static_cast<uint32_t>(m_pConfig->*m_keys.voltageMv) & 0xFFFF;
  return mv ? mv : m_keys.defaultVoltageMv;
}

uint32_t CFlowFamilyDialog::PageSizeOf(int kind) const {
  const flows::ChipLayout layout = PartLayout();
  const flows::RegionLayout* r = layout.Find(kind);
  if (!r || !r->pageSize) return 0x800;
  // A one-time area written whole (384 bytes, say) has its size as its page:
  // the image is padded to the largest power of two that divides it, so it
  // still loads and never pads past the area's end.
  return r->pageSize & (~r->pageSize + 1);
}

// ---------------------------------------------------------------- settings

void CFlowFamilyDialog::LoadSettings() {
  for (size_t f = 0; f < m_rows.size(); ++f) {
    const RegionFileRow& row = m_rows[f];
    RegionFile& file = m_files[f];
    // A region that keeps no settings (a board device chosen anew in each
    // session) keeps what the window holds.
    if (!row.file || !row.program) continue;
    file.program = m_pConfig->*row.program;
    // A region without a file is stored empty and reads back as the
    // configuration's folder; a folder is never an image, so it means no file.
    const CString stored(m_pConfig->*row.file);
    file.name = EndsWithSeparator(stored) ? CString() : stored;
    // A region kept in a project container is its sub-file there.
    file.path = MFilePath(file.name.str(), row.subFile && !file.name.IsEmpty() ? m_pConfig->*row.subFile : "");
  }
  // A family without CONFIG words has no choice to keep.
  m_programConfig = m_keys.programConfig && m_pConfig->*m_keys.programConfig;
  // An open project's record of where its images started; a project without
  // one keeps the starts the window had.
  if (!m_hexStartEntries.empty())
    if (const std::optional<CString> project = ProjectRecordsContainer()) m_recordedStarts.Read(*project);
  // The settings serve every part of the window: regions its part lacks are not
  // programmed. A project may name another part.
  if (m_desc.partLayout) DropMissingSelections();
  TakeProjectPart();
}

std::optional<CString> CFlowFamilyDialog::ProjectRecordsContainer() const {
  if (m_pProjectPath && IsMultiFile(m_pProjectPath->c_str())) return CString(*m_pProjectPath);
  return std::nullopt;
}

// ---------------------------------------------------------------- the window's part

flows::ChipLayout CFlowFamilyDialog::PartLayout() const {
  // An identified chip has a product id or a part code: an 8051 part without
  // a product id (the 8051 Uvendar parts) is known by its part code alone.
  if (m_layout.productId != 0 || m_layout.partCode != 0 || !m_desc.partLayout) return m_layout;
  flows::ChipLayout layout;
  m_desc.partLayout(m_defaultPart.productId, m_defaultPart.partCode, CheckPid(), layout);
  return layout;
}

namespace {
bool SpiMemoryWindow(const ChipFlashInfo& r) { return r.spim.base != kNoAddress && r.spim.size != 0; }
}  // namespace

bool CFlowFamilyDialog::PartHasRegion(const flows::ChipLayout& layout, int kind) const {
  if (flows::RegionBounds(layout, kind)) return true;
  // A data flash that CONFIG words carve out of the flash, and a second bank
  // that the bank choice splits off, are the part's even while not placed.
  const ChipFlashInfo& r = layout.record;
  switch (kind) {
    case flows::kRegionDataFlash:
    case flows::kRegionDataFlashInAprom:
      return r.hasDataFlash;
    case flows::kRegionAprom1:
      return r.dualBank || r.hasBank1 || r.bankSplit;
    // One-time words are written as given, not placed as a flash region.
    case flows::kRegionOtp:
      return r.otp.size != 0;
    // A board device behind the part's SPI-memory window, on its own port.
    case flows::kRegionExternalFlash:
      return m_series.hooks.spiFlashOnEveryPart || SpiMemoryWindow(r);
    // A further board device on the chip's general SPI port: reached by the
    // same secure side as the SPI-memory device.
    case flows::kRegionExternalFlash1:
      return SpiMemoryWindow(r);
    default:
      return false;
  }
}

bool CFlowFamilyDialog::SwitchPart(const PartGroup& part, PartSource source) {
  if (!m_desc.partLayout) return false;
  Lock();
  flows::ChipLayout probe;
  const bool changed = (part.partCode != m_defaultPart.partCode || part.productId != m_defaultPart.productId) &&
                       m_desc.partLayout(part.productId, part.partCode, CheckPid(), probe);
  if (changed) {
    if (source == PartSource::Chosen && m_pProjectPath && IsMultiFile(m_pProjectPath->c_str())) m_pProjectPath->clear();
    m_defaultPart = part;
    DropMissingSelections();
    // Loaded again with the part's page sizes.
    for (RegionFile& file : m_files) file.image.Reset();
    PartSwitched(source);
  }
  Unlock();
  return changed;
}

void CFlowFamilyDialog::DropMissingSelections() {
  const flows::ChipLayout layout = PartLayout();
  for (size_t f = 0; f < m_rows.size(); ++f)
    if (!PartHasRegion(layout, m_rows[f].kind)) m_files[f].program = FALSE;
}

void CFlowFamilyDialog::ShowSwitchedPart(PartSource source) {
  RefreshFiles();
  Lock();
  std::vector<bool> program;
  for (const RegionFile& file : m_files) program.push_back(file.program);
  const UiProfile profile = UiForState(GetState());
  Unlock();
  for (size_t f = 0; f < m_rows.size(); ++f) CheckDlgButton(m_rows[f].check, program[f] ? BST_CHECKED : BST_UNCHECKED);
  // The controls that follow the part, as the current state has them.
  ApplyUi(profile);
  ShowPartSwitched(source);
}

void CFlowFamilyDialog::TakeProjectPart() {
  if (!m_desc.partLayout || !m_pProjectPath || m_pProjectPath->empty()) return;
  const std::optional<uint32_t> code =
      quillon::dialogs::ReadProjectPartCode(CString(*m_pProjectPath), m_series.hooks.project.deviceIdTag);
  if (!code) return;
  PartGroup part = m_defaultPart;
  part.partCode = *code;
  if (SwitchPart(part, PartSource::Project)) PostProgress(kCodePartSwitched, static_cast<LPARAM>(PartSource::Project));
}

void CFlowFamilyDialog::KeepWindowChoices() {
  Lock();
  for (size_t f = 0; f < m_rows.size(); ++f) m_files[f].program = IsDlgButtonChecked(m_rows[f].check) == BST_CHECKED;
  ReadConfigBox();
  ReadWindowValues();
  StoreSettings();
  Unlock();
}

void CFlowFamilyDialog::ReadConfigBox() {
  m_programConfig = IsDlgButtonChecked(IDC_FAMILY_CHECK_CONFIG) == BST_CHECKED;
}

void CFlowFamilyDialog::StoreSettings() {
  for (size_t f = 0; f < m_rows.size(); ++f) {
    if (!m_rows[f].file || !m_rows[f].program) continue;
    m_pConfig->*m_rows[f].program = m_files[f].program;
    m_pConfig->*m_rows[f].file = m_files[f].name.str();
    if (m_rows[f].subFile) m_pConfig->*m_rows[f].subFile = m_files[f].path.GetSubFile();
  }
  if (m_keys.programConfig) m_pConfig->*m_keys.programConfig = m_programConfig;
}

void CFlowFamilyDialog::ExportRegions(CAppConfig_All* project, const CString& containerPath) {
  const flows::ProjectRules& rules = m_series.hooks.project;
  if (!rules.keepsOfflineMode) {
    // The exported settings start online.
    project->*m_keys.offlineMode = false;
  } else {
    // A project cannot carry what the adapter keeps of a password or a count;
    // it never carries the user's own password.
    if ((project->*m_keys.offlineMode) && ((project->*m_keys.usePassword) || (project->*m_keys.offlineLimit)))
      throw CICEException(RES(IDS_NO_EXPORT_OFFLINE).str(), 1);
    project->*m_keys.password = GetExportedOfflinePassword();
  }
  // The exported settings find every region in the container.
  for (size_t f = 0; f < m_rows.size(); ++f) {
    const RegionFileRow& row = m_rows[f];
    if (!row.tag || !row.subFile) continue;
    project->*row.file = containerPath.str();
    project->*row.subFile = row.tag;
  }
  Lock();
  const bool secure = SecureSideReachable();
  Unlock();
  const std::vector<int>& secureOnly = rules.secureOnlyRegions;
  for (size_t f = 0; f < m_rows.size(); ++f) {
    const RegionFileRow& row = m_rows[f];
    if (!row.tag || !row.subFile) continue;
    // Without the secure side the project carries only what that side's
    // debugger reaches; the secure regions' entries stay out, and the
    // exported settings read them as empty.
    if (!secure && std::find(secureOnly.begin(), secureOnly.end(), row.kind) != secureOnly.end()) continue;
    Lock();
    const MFilePath source = m_files[f].path;
    // A bank that programs its list goes into the project as the merged image.
    const MultiFileSet* list = FileListOf(f);
    const std::optional<std::vector<uint8_t>> merged =
        list && list->InUse() ? std::optional(list->Image()) : std::nullopt;
    Unlock();
    // A row without a file has nothing to carry: its entry reads as empty.
    if (!merged && source.GetPath().IsEmpty()) continue;
    const auto large = std::find_if(rules.largeFiles.begin(), rules.largeFiles.end(),
                                    [&](const std::pair<int, uint32_t>& l) { return l.first == row.kind; });
    if (merged)
      ExportRegionData(containerPath, row.tag, *merged);
    else if (large != rules.largeFiles.end())
      ExportSizedRegionFile(containerPath, row.tag, source, large->second);
    else if (row.capacity > dialogs::kRegionExportCapacity)
      // A board's flash larger than a chip region's file: the project takes it
      // whole, up to what the row takes, not cut at the usual size.
      ExportSizedRegionFile(containerPath, row.tag, source, row.capacity);
    else
      ExportRegionFile(containerPath, row.tag, source, 0xFF, false);
  }
  ExportFamilyRecords(*project, containerPath);
  ExportProjectRecords(*project, containerPath);
}

void CFlowFamilyDialog::ExportProjectRecords(CAppConfig_All& project, const CString& containerPath) {
  const flows::ProjectRules& rules = m_series.hooks.project;
  for (const flows::ProjectRules::SettingFile& f : rules.settingFiles) {
    const std::string file = m_pConfig->*f.file, subFile = m_pConfig->*f.subFile;
    project.*f.file = containerPath.str();
    project.*f.subFile = f.tag;
    if (!f.rootKey) {
      if (!NamesAFile(file)) continue;
      if (f.capacity)
        ExportSizedRegionFile(containerPath, f.tag, MFilePath(file, subFile), f.capacity);
      else
        ExportRegionFile(containerPath, f.tag, MFilePath(file, subFile), 0xFF, false);
    } else if (f.program && (project.*f.program) && (!f.operation || (project.*f.operation & f.operationBit))) {
      if (const std::optional<std::vector<uint8_t>> key = ReadRootKey(file, subFile))
        ExportRegionData(containerPath, f.tag, *key);
    }
  }
  if (!rules.hexStarts.empty()) {
    const bool write = project.*m_keys.write;
    Lock();
    const RecordedStarts::Words starts = write ? LoadedImageStarts(SecureSideReachable()) : RecordedStarts::Words{};
    m_recordedStarts.Assign(starts);
    Unlock();
    if (write) ExportRegionData(containerPath, RecordedStarts::kTag, m_recordedStarts.Bytes(starts));
  }
  if (rules.deviceId && (project.*m_keys.offlineMode)) {
    Lock();
    const uint32_t code = m_layout.partCode ? m_layout.partCode : m_defaultPart.partCode;
    Unlock();
    const std::array<uint8_t, 4> bytes{uint8_t(code), uint8_t(code >> 8), uint8_t(code >> 16), uint8_t(code >> 24)};
    ExportRegionData(containerPath, rules.deviceIdTag, bytes);
  }
}

// ---------------------------------------------------------------- window

void CFlowFamilyDialog::DoDataExchange(CDataExchange* dx) {
  CDialogMain::DoDataExchange(dx);
  if (GetDlgItem(IDC_FAMILY_CONFIG_HISTORY)) DDX_Control(dx, IDC_FAMILY_CONFIG_HISTORY, m_historyBox);
}

void CFlowFamilyDialog::InitFamilyWindow() {
  SetVersionText(FormatBuildText());
  InitCaptionAndMenus();
  m_partGroupPopup.Load(m_uChipSeries);
  Lock();
  LoadSettings();
  const bool otpMemory = OtpMemory().has_value();
  Unlock();
  // The Tool menu's OTP memory file, in every state, where the family's chips
  // have one-time memory (the menu has it greyed).
  if (CMenu* menu = GetMenu(); menu && otpMemory) menu->EnableMenuItem(ID_TOOL_OTP_FILE, MF_BYCOMMAND | MF_ENABLED);
  // A chip without a whole-chip erase, a window without resets of its own:
  // their items stay disabled in every state.
  if (CMenu* menu = GetMenu()) {
    if (m_series.hooks.noChipErase) menu->EnableMenuItem(ID_OPERATION_ERASE_CHIP, MF_BYCOMMAND | MF_DISABLED);
    if (m_series.hooks.noMenuResets)
      for (UINT id : {ID_OPERATION_HARDWARE_RESET, ID_OPERATION_SYSTEM_RESET})
        menu->EnableMenuItem(id, MF_BYCOMMAND | MF_DISABLED);
  }
  for (size_t f = 0; f < m_rows.size(); ++f)
    CheckDlgButton(m_rows[f].check, m_files[f].program ? BST_CHECKED : BST_UNCHECKED);
  CheckDlgButton(IDC_FAMILY_CHECK_CONFIG, m_programConfig ? BST_CHECKED : BST_UNCHECKED);
  std::vector<std::string> tabs(m_fileInView.size());
  for (size_t f = m_rows.size(); f-- > 0;)
    if (m_viewOfFile[f] != kNoView) tabs[m_viewOfFile[f]] = m_rows[f].tab ? m_rows[f].tab : m_rows[f].name;
  for (const PagesOfRegion& r : m_pagesOfRegions) tabs[r.view] = r.tab;
  std::vector<bool> apart(m_fileInView.size(), false);
  for (size_t f = 0; f < m_rows.size(); ++f)
    if (m_viewOfFile[f] != kNoView && RefreshedApart(m_rows[f].kind)) apart[m_viewOfFile[f]] = true;
  m_views.RefreshApart(std::move(apart));
  for (size_t f = 0; f < m_rows.size(); ++f)
    if (m_viewOfFile[f] != kNoView && !OfflinePageShown(m_rows[f].kind))
      m_views.OmitPage(ViewGroup::Offline, m_viewOfFile[f]);
  m_views.Create(*this, tabs, RES(IDS_OFFINFO).str());
  DragAcceptFiles(TRUE);
  RefreshFiles();
}

bool CFlowFamilyDialog::FileReady(size_t f) const {
  // A bank in Multi-File Mode programs its list, not its own file.
  if (const MultiFileSet* list = FileListOf(f); list && list->enabled) return !list->rows.empty();
  return m_files[f].image.IsLoaded() && m_files[f].image.m_length > 0;
}

std::string CFlowFamilyDialog::FileSizeText(int, const CHexBinFile& image, uint32_t length) const {
  return SizeAndChecksumText(length, image.m_checksum);
}

void CFlowFamilyDialog::RefreshFile(int f, bool notify) {
  const RegionFileRow& row = m_rows[static_cast<size_t>(f)];
  Lock();
  // A bank that programs its list shows the list in the file's place.
  if (const MultiFileSet* list = FileListOf(static_cast<size_t>(f)); list && list->InUse()) {
    Unlock();
    return ShowFileList(f, *list);
  }
  RegionFile& file = m_files[static_cast<size_t>(f)];
  std::optional<std::vector<uint8_t>> shown;  // the view's copy, when the data changed
  CString changedNotice;
  if (CString(file.name).Trim().IsEmpty()) {
    file.size = "";
    file.problem = "";
    shown.emplace();
  } else if (!file.image.IsSameFile(file.path)) {
    // A file that changed since it was read is read again; the user hears of
    // it when an operation is about to use it.
    if (notify && file.image.IsLoaded() && !file.path.HasSubFile())
      changedNotice = ui::FormatRes(IDS_FILE_CHANGED_RELOAD, "IDS_FILE_CHANGED_RELOAD", file.name.str());
    CString err;
    const bool loaded = file.image.Load(file.path, &err, 0xFF, PageSizeOf(row.kind));
    const uint32_t n = loaded || file.image.m_length > file.image.m_maxSize ? file.image.m_length : 0;
    if (loaded && n <= file.image.m_maxSize) {
      file.problem = "";
      file.size = FileSizeText(row.kind, file.image, n).c_str();
      shown.emplace(file.image.m_data.begin(),
                    file.image.m_data.begin() + std::min<size_t>(n, file.image.m_data.size()));
    } else if (!loaded && file.path.HasSubFile() && err.str() == "no sub-file") {
      // A project keeps no entry for a region that had no image when it was
      // exported: the region is empty, which is no fault of the file.
      file.problem = "";
      file.size = "";
      file.image.Reset();
      shown.emplace();
    } else {
      // Too large for the region: its size and why; else it did not load, and
      // the line says why.
      file.problem = LoadProblem(file.path, file.image, err).c_str();
      file.size = LoadFailureText(file.path, file.image, err, PlainLoadFailureText()).c_str();
      file.image.Reset();
      shown.emplace();
    }
  }
  const CString name = file.name, sizeText = file.size;
  const bool visible = FileShown(static_cast<size_t>(f));
  // A view shared by several files (the banks of one row) shows the visible one.
  const size_t view = m_viewOfFile[static_cast<size_t>(f)];
  if (view == kNoView) shown.reset();
  if (visible && view != kNoView && !shown && m_fileInView[view] != f) {
    const uint32_t n = file.image.IsLoaded() ? file.image.m_length : 0;
    shown.emplace(file.image.m_data.begin(), file.image.m_data.begin() + std::min<size_t>(n, file.image.m_data.size()));
  }
  if (shown && !shown->empty()) ShapeShownFile(f, *shown);
  Unlock();
  if (!changedNotice.IsEmpty()) MessageBox(changedNotice.c_str(), nullptr, MB_OK);
  if (!visible) return;
  SetDlgItemText(row.path, name.c_str());
  SetDlgItemText(row.size, sizeText.c_str());
  if (shown) {
    m_views.ShowFile(view, std::move(*shown));
    m_fileInView[view] = f;
  }
}

void CFlowFamilyDialog::ReshowFile(int f) {
  const size_t view = m_viewOfFile[static_cast<size_t>(f)];
  if (view == kNoView) return;
  m_fileInView[view] = -1;
  RefreshFile(f);
  m_views.Select(m_views.TabOf(ViewGroup::File, view));
}

void CFlowFamilyDialog::RefreshFiles(bool notify) {
  for (size_t f = 0; f < m_rows.size(); ++f) RefreshFile(static_cast<int>(f), notify);
}

bool CFlowFamilyDialog::FileChangedOnDisk(size_t f) const {
  const RegionFile& file = m_files[f];
  if (const MultiFileSet* list = FileListOf(f); list && list->InUse()) return false;
  return file.image.IsLoaded() && !CString(file.name).Trim().IsEmpty() && !file.image.IsSameFile(file.path);
}

void CFlowFamilyDialog::PostChangedFiles() {
  if (m_changedFilesPosted.load()) return;
  Lock();
  bool changed = false;
  for (size_t f = 0; f < m_files.size() && !changed; ++f) changed = FileChangedOnDisk(f);
  Unlock();
  if (changed && !m_changedFilesPosted.exchange(true)) PostProgress(kCodeFilesChanged);
}

void CFlowFamilyDialog::ReadChangedFiles() {
  for (size_t f = 0; f < m_rows.size(); ++f) {
    Lock();
    const bool changed = FileChangedOnDisk(f);
    Unlock();
    if (!changed) continue;
    RefreshFile(static_cast<int>(f), true);
    if (const size_t view = m_viewOfFile[f]; view != kNoView && FileShown(f))
      m_views.Select(m_views.TabOf(ViewGroup::File, view));
  }
  // Cleared last: a file changed again while its notice was open is read once more.
  m_changedFilesPosted = false;
}

void CFlowFamilyDialog::OnRegionFile(int f, const std::string& filter) {
  if (f < 0 || static_cast<size_t>(f) >= m_rows.size()) return;
  Lock();
  const std::filesystem::path current = m_files[static_cast<size_t>(f)].path.GetPath().str();
  Unlock();
  CFileDialog dlg(
      TRUE, nullptr, nullptr, OFN_FILEMUSTEXIST | OFN_HIDEREADONLY | OFN_ENABLESIZING,
      filter.empty() ? "Binary Files (*.bin;*.hex;*.rom)|*.bin;*.hex;*.rom|All Files|*.*||" : filter.c_str(), this);
  std::error_code ec;
  if (!current.empty() && std::filesystem::is_directory(current.parent_path(), ec))
    dlg.Request().initialFolder = current.parent_path().string();
  if (dlg.DoModal() != IDOK) return;
  TakeRegionFile(f, dlg.GetPathName().str());
}

void CFlowFamilyDialog::TakeRegionFile(int f, const std::string& path) {
  Lock();
  RegionFile& file = m_files[static_cast<size_t>(f)];
  file.name = path.c_str();
  file.path = MFilePath(path, std::string());
  file.image.Reset();
  m_recordedStarts.Forget(m_rows[static_cast<size_t>(f)].kind);
  Unlock();
  RefreshFile(f);
  // A row without pages leaves the tab the user looks at.
  if (const size_t view = m_viewOfFile[static_cast<size_t>(f)]; view != kNoView)
    m_views.Select(m_views.TabOf(ViewGroup::File, view));
  RegionFileTaken(f);
}

bool CFlowFamilyDialog::TakesDroppedFile(int f) {
  Lock();
  const MultiFileSet* list = FileListOf(static_cast<size_t>(f));
  const bool listInUse = list && list->InUse();
  Unlock();
  const CWnd* button = GetDlgItem(m_rows[static_cast<size_t>(f)].button);
  return !listInUse && button && button->IsWindowEnabled();
}

bool CFlowFamilyDialog::DropLandsOn(int id, CPoint at) {
  const CWnd* edit = GetDlgItem(id);
  if (!edit || !edit->IsWindowVisible()) return false;
  CRect r;
  edit->GetWindowRect(&r);
  ScreenToClient(&r);
  return r.PtInRect(at) != FALSE;
}

LRESULT CFlowFamilyDialog::OnDropFiles(WPARAM wParam, LPARAM) {
  const auto drop = reinterpret_cast<HDROP>(wParam);
  if (DragQueryFile(drop, 0xFFFFFFFFu, nullptr, 0) == 0) {
    DragFinish(drop);
    return 0;
  }
  std::string name(DragQueryFile(drop, 0, nullptr, 0) + 1, '\0');
  name.resize(DragQueryFile(drop, 0, name.data(), static_cast<UINT>(name.size())));
  POINT at{};
  DragQueryPoint(drop, &at);
  DragFinish(drop);
  for (size_t f = 0; f < m_rows.size(); ++f) {
    Lock();
    const bool shown = FileShown(f);
    Unlock();
    if (!shown || !DropLandsOn(m_rows[f].path, CPoint(at.x, at.y))) continue;
    if (TakesDroppedFile(static_cast<int>(f))) TakeRegionFile(static_cast<int>(f), name);
    return 0;
  }
  TakeDroppedFile(CPoint(at.x, at.y), name);
  return 0;
}

void CFlowFamilyDialog::OnRegionTab(NMHDR*, LRESULT* result) {
  m_views.OnTabChanged();
  *result = 0;
}

void CFlowFamilyDialog::ShowChipData() {
  std::vector<std::vector<uint8_t>> onBoard(m_fileInView.size()), offline(m_fileInView.size());
  std::vector<uint32_t> onBoardBase(m_fileInView.size(), 0);
  Lock();
  // Copies taken under the lock: the worker may rewrite its buffers right after.
  const auto take = [&](int kind, size_t v) {
    if (auto it = m_onBoard.find(kind); it != m_onBoard.end()) onBoard[v] = it->second;
    onBoardBase[v] = OnBoardViewBase(kind);
    if (auto it = m_offlineData.find(kind); it != m_offlineData.end()) offline[v] = it->second;
  };
  for (size_t f = 0; f < m_rows.size(); ++f)
    if (FileShown(f) && m_viewOfFile[f] != kNoView) take(m_rows[f].kind, m_viewOfFile[f]);
  for (const PagesOfRegion& r : m_pagesOfRegions) take(r.kind, r.view);
  Unlock();
  for (size_t v = 0; v < m_fileInView.size(); ++v) {
    m_views.ShowChip(ViewGroup::OnBoard, v, std::move(onBoard[v]), onBoardBase[v]);
    m_views.ShowChip(ViewGroup::Offline, v, std::move(offline[v]));
  }
}

void CFlowFamilyDialog::AddRegionPages(int kind, const char* tab) {
  m_pagesOfRegions.push_back({kind, tab, m_fileInView.size()});
  m_fileInView.push_back(-1);
}

void CFlowFamilyDialog::ShowRegionPagesFile(int kind, std::vector<uint8_t> bytes) {
  for (const PagesOfRegion& r : m_pagesOfRegions)
    if (r.kind == kind) return m_views.ShowFile(r.view, std::move(bytes));
}

void CFlowFamilyDialog::SelectRegionPage(int kind) {
  for (const PagesOfRegion& r : m_pagesOfRegions)
    if (r.kind == kind) return m_views.Select(m_views.TabOf(ViewGroup::File, r.view));
}

void CFlowFamilyDialog::EnableRegionPage(int kind, ViewGroup group, bool enable) {
  for (const PagesOfRegion& r : m_pagesOfRegions)
    if (r.kind == kind) m_views.EnableChipView(group, r.view, enable);
  // A region with a file row has its views at the row's.
  for (size_t f = 0; f < m_rows.size() && f < m_viewOfFile.size(); ++f)
    if (m_rows[f].kind == kind && m_viewOfFile[f] != kNoView) m_views.EnableChipView(group, m_viewOfFile[f], enable);
}

void CFlowFamilyDialog::SetInfoText(const CString& text) {
  m_views.Info().SetText(text);
  PostProgress(kCodeShowInfoText);
}

void CFlowFamilyDialog::OnShowInfoText() { m_views.Info().ShowText(FALSE); }

void CFlowFamilyDialog::ShowSearchingUi() {
  ForgetChip();
  CDialogMain::ShowSearchingUi();
  SetInfoText("");
}

void CFlowFamilyDialog::ForgetChip() {
  // No chip is identified while the worker waits or looks for one: the window
  // shows no part, and the part the window works for is the chosen one again.
  Lock();
  m_partNo = CString();
  m_chipInfo = CString();
  m_strPartInfoTip = CString();
  m_layout.productId = 0;
  m_layout.partCode = 0;
  Unlock();
  PostProgress(kCodePartInfo);
  PostProgress(kCodeRefreshConfig);
}

void CFlowFamilyDialog::ApplyFamilyUi(const UiProfile& profile) {
  if (profile.familyFlags & kViewsSet) {
    m_views.EnableChipViews(profile.familyFlags & kOnBoardViewsOn, profile.familyFlags & kOfflineViewsOn);
    // The adapter's offline image holds the board's flash only where its
    // storage can keep it: the view of it is offered with such an adapter alone.
    if ((profile.familyFlags & kOfflineViewsOn) && BoardFlashOfflineViewNeedsStorage() &&
        !flows::OfflineSpiCapable(m_adapter))
      EnableRegionPage(flows::kRegionExternalFlash, ViewGroup::Offline, false);
  }
}

void CFlowFamilyDialog::OnReloadRegions(LPARAM) {
  RefreshFiles();
  RequestAdapterRead(false);
}

void CFlowFamilyDialog::OnReloadExternal() {
  for (size_t f = 0; f < m_rows.size(); ++f)
    if (RefreshedApart(m_rows[f].kind)) RefreshFile(static_cast<int>(f));
  RequestAdapterRead(true);
}

void CFlowFamilyDialog::RequestAdapterRead(bool boardFlash) {
  Lock();
  if (IsState(kStateCheckTarget) || IsState(kStateConnected)) {
    m_batch = false;
    m_readChipRequest = true;
    m_readBackSuppressed = false;
    m_boardFlashRequest = boardFlash;
    SetNextState(kStateReadAdapterData);
  }
  Unlock();
}

void CFlowFamilyDialog::OnVersionInfo() { ShowAboutBox(); }

void CFlowFamilyDialog::OnNotAvailable() {
  // The configuration-word dialogs come with their own windows.
  MessageBox("This dialog is not available in this version.", nullptr, MB_ICONINFORMATION);
}

void CFlowFamilyDialog::OnPartGroupCommand(UINT command) {
  if (const PartGroup* group = m_partGroupPopup.Choice(command)) OnPartGroup(command, *group);
}

void CFlowFamilyDialog::OpenSecureBootKeyDialog() {
  // The dialog writes the key file itself; the window keeps nothing of it.
  CDialogSecureKeyOption dlg(nullptr);
  dlg.DoModal();
}

bool CFlowFamilyDialog::RunOptionDialog(settings::ProgramOptions& options,
                                        const settings::ProgramOptionContext& context) {
  CDialogProgramOption dlg(options, context, this);
  if (dlg.DoModal() != IDOK) return false;
  options = dlg.Options();
  return true;
}

void CFlowFamilyDialog::OnOptions() {
  CAppConfig_All& c = *m_pConfig;
  const FamilyKeys& k = m_keys;
  settings::ProgramOptions r;
  r.erase = c.*k.erase;
  r.partialErase = flows::PartialErase(c, k);
  r.program = c.*k.write;
  r.verify = c.*k.verify;
  r.writeSerialNumber = c.*k.serialNumber;
  r.checksumVerify = k.checksumVerify && (c.*k.checksumVerify);
  r.resetAfterProgramming = c.*k.resetAfter;
  r.serialNumberStart = c.*k.snStart;
  r.serialNumberAddress = c.*k.snAddress;
  r.offlineMode = c.*k.offlineMode;
  r.useOfflinePassword = c.*k.usePassword;
  r.offlinePassword = c.*k.password;
  r.limitOfflineCount = c.*k.offlineLimit;
  r.maxOfflineCount = static_cast<uint32_t>(c.*k.offlineCount);
  r.autoProgramming = c.*k.offlineAuto;
  const bool keepsTriggerFlags = OptionDialogKeepsTriggerFlags();
  if (keepsTriggerFlags) {
    r.blankCheck = k.blankCheck && (c.*k.blankCheck);
    r.externalTrigger = c.*k.externalTrigger;
  }
  r.targetVoltage = VoltageMv();
  r.defaultTargetVoltage = k.defaultVoltageMv;
  r.defaultSerialNumberAddress = k.defaultSnAddress;
  if (k.disableCipher) r.disableCipher = c.*k.disableCipher;
  if (k.verifySpi) r.verifySpi = c.*k.verifySpi;
  if (k.optionKeys[0])
    for (size_t i = 0; i < 3; ++i) r.kpromKeys[i] = c.*k.optionKeys[i];
  Lock();
  if (m_series.hooks.shapeOptions) {
    flows::OptionsShown shown{r.serialNumberAddress, r.resetAfterProgramming, r.partialErase};
    m_series.hooks.shapeOptions(m_layout, shown);
    r.serialNumberAddress = shown.snAddress;
    r.resetAfterProgramming = shown.resetAfter;
    r.partialErase = shown.partialErase;
  }
  // A block that keeps the power choice in its supply flag opens with the flag.
  const bool choiceInFlag = k.powerChoiceInSupplyFlag && k.supplyPower;
  r.supplyPowerAfterDisconnect = choiceInFlag ? c.*k.supplyPower : !m_powerOffAfterDisconnect;
  r.directProgrammingMode = m_directProgramming;
  settings::ProgramOptionContext context;
  context.firmwareVersion = m_adapter.firmwareVersion;
  context.adapterVoltageMask = m_adapter.model.voltageMask;
  Unlock();
  context.voltageChoiceMask = k.voltageChoiceMask;
  context.chipType = OptionChipType();
  context.variant = m_series.hooks.optionVariant;
  ShapeOptionDialog(r, context);
  const uint32_t voltageBefore = r.targetVoltage;
  if (!RunOptionDialog(r, context)) return;
  const settings::ProgramOptions& o = r;
  c.*k.erase = o.erase;
  flows::SetPartialErase(c, k, o.partialErase);
  c.*k.write = o.program;
  c.*k.verify = o.verify;
  if (k.blankCheck) c.*k.blankCheck = keepsTriggerFlags && o.blankCheck;
  c.*k.externalTrigger = keepsTriggerFlags && o.externalTrigger;
  c.*k.serialNumber = o.writeSerialNumber;
  if (k.checksumVerify) c.*k.checksumVerify = o.checksumVerify;
  c.*k.resetAfter = o.resetAfterProgramming;
  c.*k.snStart = o.serialNumberStart;
  c.*k.snAddress = o.serialNumberAddress;
  c.*k.offlineMode = o.offlineMode;
  c.*k.usePassword = o.useOfflinePassword;
  c.*k.password = o.offlinePassword;
  c.*k.offlineLimit = o.limitOfflineCount;
  c.*k.offlineCount = static_cast<int>(o.maxOfflineCount);
  c.*k.offlineAuto = o.autoProgramming;
  if (k.disableCipher) c.*k.disableCipher = o.disableCipher;
  if (k.verifySpi) c.*k.verifySpi = o.verifySpi;
  if (k.optionKeys[0])
    for (size_t i = 0; i < 3; ++i) c.*k.optionKeys[i] = o.kpromKeys[i];
  Lock();
  c.*k.voltageMv = static_cast<int>(o.targetVoltage);
  if (!choiceInFlag)
    m_powerOffAfterDisconnect = !o.supplyPowerAfterDisconnect;
  else if (settings::ProgramOptionModel::OffersPowerOff(context))
    // A dialog that does not offer the choice leaves the flag as it stands.
    c.*k.supplyPower = o.supplyPowerAfterDisconnect;
  m_directProgramming = o.directProgrammingMode;
  Unlock();
  if (o.targetVoltage != voltageBefore) ApplyTargetVoltage(o.targetVoltage);
  SaveSettings(false);
  AfterOptions();
}

void CFlowFamilyDialog::ApplyTargetVoltage(uint32_t voltageMv) {
  // The adapter belongs to the worker: the new voltage goes out there, at the
  // clock the link runs at. While the worker searches for an adapter, or runs
  // an operation, the next opening of the adapter sets it.
  // The supply as the family's setting has it: a voltage change switches
  // nothing on.
  const bool power = flows::SupplyTarget(*m_pConfig, m_keys);
  const uint32_t clock = m_series.hooks.voltageChangeClockKHz;
  try {
    RunAdapterJob([this, voltageMv, power, clock](CICE&) { m_session.SetTargetVoltage(voltageMv, power, clock); },
                  kAdapterJobLimitMs, AdapterJobScope::AnyAdapter);
  } catch (const CICEException&) {
    // No adapter answered: the voltage is set when one is opened.
  }
}

void CFlowFamilyDialog::OnConnect() {
  Lock();
  if (ConnectOrStop()) m_readBackSuppressed = true;
  Unlock();
}

void CFlowFamilyDialog::OnStart() { StartOperation(0); }

bool CFlowFamilyDialog::TakeStartChoices(bool toFile) {
  Lock();
  bool anyFile = false;
  // A row the connected chip lacks is greyed, so its box can no longer be
  // unticked: it is unticked here, not carried into a Start that its region's
  // absence would refuse every time.
  const bool connected = IsState(kStateConnected);
  for (size_t f = 0; f < m_rows.size(); ++f) {
    const bool ticked = IsDlgButtonChecked(m_rows[f].check) == BST_CHECKED;
    const CWnd* box = GetDlgItem(m_rows[f].check);
    const bool greyed = box && !box->IsWindowEnabled();
    m_files[f].program = ticked && !(connected && greyed && !ChipHasRegion(m_rows[f]));
    anyFile = anyFile || m_files[f].program;
  }
  // A box that rows share stays ticked while the chip has one of their regions.
  for (size_t f = 0; f < m_rows.size(); ++f) {
    const int box = m_rows[f].check;
    const bool kept = std::any_of(m_rows.begin(), m_rows.end(), [&](const RegionFileRow& r) {
      return r.check == box && m_files[static_cast<size_t>(&r - m_rows.data())].program;
    });
    if (!kept && IsDlgButtonChecked(box) == BST_CHECKED) CheckDlgButton(box, BST_UNCHECKED);
  }
  ReadConfigBox();
  ReadWindowValues();
  anyFile = anyFile || FamilySelectionMade();
  StoreSettings();
  m_offlineToFile = toFile;
  Unlock();
  SaveSettings(false);
  RefreshFiles(true);
  return anyFile;
}

flows::StartSelection CFlowFamilyDialog::StartSelectionOf(bool anyFile, bool toFile) const {
  const CAppConfig_All& c = *m_pConfig;
  flows::StartSelection sel;
  sel.anyRegion = anyFile || (m_programConfig && ConfigAloneIsASelection());
  sel.erase = c.*m_keys.erase;
  sel.program = c.*m_keys.write;
  sel.verify = c.*m_keys.verify;
  sel.offline = c.*m_keys.offlineMode || toFile;
  sel.offlineToFile = toFile;
  for (size_t f = 0; f < m_rows.size(); ++f)
    sel.otpSelected = sel.otpSelected || (m_rows[f].kind == flows::kRegionOtp && m_files[f].program);
  sel.serialNumber = m_keys.serialNumber && c.*m_keys.serialNumber;
  sel.offlinePasswordOrLimit = c.*m_keys.offlineMode && ((m_keys.usePassword && c.*m_keys.usePassword) ||
                                                         (m_keys.offlineLimit && c.*m_keys.offlineLimit));
  sel.offlinePasswordTooLong =
      m_keys.usePassword && c.*m_keys.usePassword && m_keys.password && !flows::OfflinePasswordFits(c.*m_keys.password);
  sel.imageFileRefusesSerialAndLimits = !m_series.hooks.imageFileLeavesOutSerialAndLimits;
  return sel;
}

void CFlowFamilyDialog::StartOperation(int offlineKind) {
  const bool toFile = offlineKind == 1;
  const bool anyFile = TakeStartChoices(toFile);
  if (toFile)
    if (std::string refusal = ImageFileRefusal(); !refusal.empty()) {
      MessageBox(refusal.c_str(), nullptr, MB_ICONERROR);
      return;
    }
  flows::StartSelection sel = StartSelectionOf(anyFile, toFile);
  Lock();
  ShapeStartSelection(sel);
  Unlock();
  if (std::string refusal = flows::StartRefusal(sel); !refusal.empty()) {
    MessageBox(refusal.c_str(), nullptr, MB_ICONERROR);
    return;
  }
  Lock();
  const std::string own = FamilyStartRefusal(sel);
  const bool quietEnd = own.empty() && FamilyStartEndsQuietly(sel);
  Unlock();
  if (!own.empty()) {
    MessageBox(own.c_str(), nullptr, MB_ICONERROR);
    return;
  }
  if (quietEnd) {
    ++m_quietStartEnds;
    return;
  }
  Lock();
  const std::string question = FamilyStartQuestion(sel);
  Unlock();
  if (!question.empty() && MessageBox(question.c_str(), nullptr, MB_YESNO | MB_ICONWARNING | MB_DEFBUTTON2) != IDYES)
    return;
  // A file too large for its region is refused before any question: asking
  // for confirmation or batch mode first would only lead to the refusal. A
  // family that refuses it after them leaves it to the file checks.
  CString tooLarge;
  Lock();
  const bool tooLargeFirst = !RefusesTooLargeFileAfterQuestions();
  for (size_t f = 0; f < m_rows.size() && tooLarge.IsEmpty() && sel.program && tooLargeFirst; ++f)
    if (m_files[f].program && m_files[f].image.m_length > m_files[f].image.m_maxSize) tooLarge = FileRefusal(f);
  Unlock();
  if (!tooLarge.IsEmpty()) {
    MessageBox(tooLarge.c_str(), nullptr, MB_ICONERROR);
    return;
  }
  if (m_programConfig) {
    Lock();
    sel.configWarning = StartConfigWarning(sel.program);
    Unlock();
    sel.configEraseNote = !sel.program && ConfigEraseNote();
  }
  Lock();
  FamilyStartNotes(sel);
  AddStartWarnings(sel);
  Unlock();
  // The chip-erase remark alone is a notice, not a question; a user who asked
  // to be spared the confirmation is spared it too, unless the family asks
  // every time.
  const bool plainly = AsksStartQuestionsPlainly();
  if (const std::string notice = flows::ChipEraseNotice(sel); !notice.empty()) {
    if (plainly || !m_bConfirmSuppressed) MessageBox(notice.c_str(), nullptr, MB_ICONWARNING | MB_OK);
  } else if (const std::string text = flows::ConfirmationText(flows::ConfirmationItems(sel)); plainly) {
    if (!text.empty() && MessageBox(text.c_str(), nullptr, MB_OKCANCEL | MB_ICONWARNING) != IDOK) return;
  } else if (!ConfirmOperationStart(text))
    return;
  bool batch = false;
  if (!plainly)
    batch = AskBatchMode(sel.offline, m_batch);
  else if (!sel.offline)
    batch =
        MessageBox(RES(IDS_SELECT_BATCH_MODE).c_str(), nullptr, MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) == IDYES;
  BeginStart(sel, batch);
}

CString CFlowFamilyDialog::StartNotReadyRefusal(bool offline) const {
  // An offline image needs the adapter, not a chip.
  if (IsState(kStateConnected) || (offline && IsState(kStateCheckTarget))) return {};
  return offline ? RES(IDS_WAIT_ICP_OP) : NoTargetRefusal();
}

namespace {
// The flows' questions at a Start, answered on the window thread itself.
class StartEvents final : public flows::FlowEvents {
 public:
  explicit StartEvents(CFlowFamilyDialog& dialog) : d_(dialog) {}
  void Post(flows::ProgressEvent, uint32_t) override {}
  flows::Answer Ask(const std::string& text, flows::Buttons buttons, flows::Icon icon) override {
    return AnswerOfMessageBox(d_.MessageBox(text.c_str(), nullptr, MessageBoxType(buttons, icon)));
  }
  bool Stopped() override { return d_.IsClosing(); }
  std::optional<std::array<uint32_t, 3>> AskKey(int triesLeft) override {
    CDialogInputKey dlg(triesLeft, &d_);
    if (d_.IsClosing() || dlg.DoModal() != IDOK) return std::nullopt;
    return dlg.m_uKey;
  }

 private:
  CFlowFamilyDialog& d_;
};
}  // namespace

void CFlowFamilyDialog::BeginStart(const flows::StartSelection& sel, bool batch) {
  CString error;
  Lock();
  m_batch = batch;
  m_startKey.reset();
  const CString notReady = StartNotReadyRefusal(sel.offline);
  // A run the family lets begin while the chip is away waits for it.
  const bool awaitsChip = !batch && !notReady.IsEmpty() && StartsWhileWaiting(sel);
  const bool ready = notReady.IsEmpty() || awaitsChip;
  // The files are checked for the run that starts now. A batch waiting for its
  // first chip is not refused here: the program state checks them again for
  // every chip before anything is erased, and a refusal there ends the batch.
  // The batch answer stands whatever is refused. The family's own refusal on
  // the connected chip comes before the files'.
  if (ready && IsState(kStateConnected)) error = ConnectedStartRefusal(sel);
  // A family that checks the files as it meets the chip does so there.
  const bool meetsChip = ready && !awaitsChip && !sel.offline && ChecksChipAtStart(sel);
  if (ready && error.IsEmpty() && !(meetsChip && ChecksFilesAtChipGate())) error = ProgramFilesRefusal(sel.program);
  // The family meets the connected chip before the run is handed on.
  const bool gated = meetsChip && error.IsEmpty();
  m_runAwaitsChip = awaitsChip && error.IsEmpty();
  if (ready && error.IsEmpty() && !gated)
    RequestState(sel.offline ? kStateCreateOffline : kStateProgram);
  else if (!ready && !m_batch)
    error = notReady;
  // A batch waiting for its first chip: the window shows the batch's controls
  // now, not only once a chip comes.
  const bool waiting = error.IsEmpty() && !ready && m_batch;
  const StateId state = GetState();
  Unlock();
  if (gated) {
    StartGateEnd end = StartGateEnd::Ended;
    {
      // The watch of the connected chip waits while the Start works on it. The
      // watch holds the turn only for one presence check and the state change
      // it leads to, so the window waits briefly. The state is read under the
      // turn: the watch changes it only while holding the turn.
      std::unique_lock turn(m_chipTurn, kChipTurnWait);
      if (!turn || !IsState(kStateConnected)) {
        error = NoTargetRefusal();
      } else {
        StartEvents events(*this);
        try {
          end = CheckChipAtStart(sel, events);
        } catch (const CICEException& e) {
          error = e.GetText();
        }
      }
    }
    if (end == StartGateEnd::Open && error.IsEmpty() && !RequestState(kStateProgram)) error = NoTargetRefusal();
    if (end == StartGateEnd::Reconnect) RequestState(kStateConnect);
  }
  if (waiting) {
    if (BatchLocksControls()) {
      PublishStateUi(state);
    } else {
      Lock();
      UiProfile locked = BatchStartUi();
      Unlock();
      PublishUi(std::move(locked));
    }
  }
  if (!error.IsEmpty()) MessageBox(error.c_str(), nullptr, MB_ICONERROR);
}

UiProfile CFlowFamilyDialog::BatchStartUi() const {
  UiProfile p;
  for (const RegionFileRow& row : m_rows) p.Enable({row.button, row.check}, false);
  p.Enable(
      {IDC_FAMILY_SETTING, IDC_FAMILY_CONFIG_HISTORY, IDC_FAMILY_CHECK_CONFIG, IDC_FAMILY_OPTIONS, IDC_FAMILY_START},
      false);
  p.Command({ID_TOOL_OFFLINE_FILE}, false);
  return p;
}

bool CFlowFamilyDialog::KindChosen(int kind) const {
  for (size_t f = 0; f < m_rows.size(); ++f)
    if (m_rows[f].kind == kind && m_files[f].program) return true;
  return false;
}

flows::KeyGuardedChoice CFlowFamilyDialog::StartKeyChoice(const flows::StartSelection& selection) const {
  flows::KeyGuardedChoice choice;
  choice.config = m_programConfig;
  choice.aprom = KindChosen(flows::kRegionAprom);
  choice.ldrom = KindChosen(flows::kRegionLdrom);
  choice.sprom = KindChosen(flows::kRegionSprom);
  choice.wholeChip = selection.erase && !flows::PartialErase(*m_pConfig, m_keys);
  return choice;
}

CFlowFamilyDialog::StartGateEnd CFlowFamilyDialog::PassKeyGate(flows::KpromStartGate gate,
                                                               const flows::KeyGuardedChoice& choice, bool ldromGuarded,
                                                               int countersControl,
                                                               std::string (*countersText)(uint32_t, uint32_t),
                                                               std::string& shown, flows::FlowEvents& events) {
  Lock();
  const flows::ChipLayout chip = m_layout;
  gate.batch = m_batch;
  Unlock();
  gate.needed = [choice, ldromGuarded](uint32_t status) {
    return flows::KeyGuardsChoice(status, choice, ldromGuarded);
  };
  gate.showCounters = [&](uint32_t entryWord, uint32_t powerOnWord) {
    const std::string text = countersText(entryWord, powerOnWord);
    Lock();
    shown = text;
    Unlock();
    SetDlgItemText(countersControl, text.c_str());
  };
  const flows::KpromStartResult r = flows::RunKpromStartGate(m_session, chip, gate, events);
  if (r.end == flows::KpromStartEnd::Erased) return StartGateEnd::Reconnect;
  if (r.end == flows::KpromStartEnd::Ended) return StartGateEnd::Ended;
  Lock();
  m_startKey = r.key;
  Unlock();
  return StartGateEnd::Open;
}

CString CFlowFamilyDialog::NoTargetRefusal() const { return RES(IDS_TARGET_NOT_FOUND_TRY_OFFLINEMODE); }

std::string CFlowFamilyDialog::FileProblem(size_t f) const {
  if (const MultiFileSet* list = FileListOf(f); list && list->enabled) return {};
  const RegionFile& file = m_files[f];
  if (CString(file.name).Trim().IsEmpty()) return {};
  if (file.image.IsLoaded()) return file.image.m_length == 0 ? FileLabel(file.path) + ": the file holds no data" : "";
  return file.problem.str();
}

CString CFlowFamilyDialog::FileRefusal(size_t f) const {
  if (FileReady(f)) return {};
  const RegionFileRow& row = m_rows[f];
  std::string text = Resource(row.cannotLoad, row.cannotLoadName).str();
  if (!FileRefusalSaysWhy()) return text.c_str();
  if (const std::string problem = FileProblem(f); !problem.empty()) text += "\n" + problem;
  return text.c_str();
}

CString CFlowFamilyDialog::ProgramFilesRefusal(bool program) const {
  if (!program) return {};
  for (size_t f = 0; f < m_rows.size(); ++f)
    if (m_files[f].program)
      if (CString refusal = FileRefusal(f); !refusal.IsEmpty()) return refusal;
  return {};
}

void CFlowFamilyDialog::OnRefreshFiles(LPARAM value) {
  if (value) {
    Lock();
    for (RegionFile& file : m_files) file.image.Reset();
    Unlock();
  }
  RefreshFiles();
  ShowChipData();
}

void CFlowFamilyDialog::OnRefreshConfig() {
  Lock();
  const CString part = m_partNo, info = m_chipInfo;
  Unlock();
  SetDlgItemText(IDC_FAMILY_PART_NO, part.c_str());
  SetDlgItemText(IDC_CHIP_INFO, info.c_str());
  // The CONFIG texts show the words the next Start writes, not the chip's; the
  // box shows the chip's and the adapter's words as they are now.
  ShowConfigTexts();
  FillConfigHistory();
  if (m_historyBox.m_hWnd)
    m_historyBox.SetCurSel(ConfigGroupRow(kConfigFromHistory, std::max<size_t>(ConfigLayout().lines.size(), 1)));
}

// ---------------------------------------------------------------- CONFIG words

namespace {

// CONFIG0 to CONFIG10: every second control id from CONFIG0's on.
constexpr int ConfigTextId(size_t word) { return IDC_FAMILY_CONFIG0 + 2 * static_cast<int>(word); }
static_assert(ConfigTextId(3) == IDC_FAMILY_CONFIG3);

}  // namespace

std::string CFlowFamilyDialog::SecurityLockWarning(const std::array<uint32_t, 4>& words) const {
  if (LockedAfterProgram(words)) return {};
  return "   " + LoadResString(IDS_DISABLE_SECURITY_LOCK, "IDS_DISABLE_SECURITY_LOCK").str();
}

std::array<uint32_t, 4> CFlowFamilyDialog::ShownConfigWords(size_t words) const {
  std::array<uint32_t, 4> shown{0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu};
  for (size_t i = 0; i < std::min(words, shown.size()); ++i) shown[i] = ParseConfigText(m_configText[i].str());
  return shown;
}

namespace {

// A family's words as a set of the most words a window shows, erased after them.
template <size_t N>
std::array<uint32_t, 11> Padded(const std::array<uint32_t, N>& words) {
  std::array<uint32_t, 11> set;
  set.fill(0xFFFFFFFFu);
  std::copy_n(words.begin(), std::min(words.size(), set.size()), set.begin());
  return set;
}

}  // namespace

CFlowFamilyDialog::ConfigSet CFlowFamilyDialog::ChipConfigSet() const {
  // The words past the fourth that the window carries are the CONFIG area's
  // as read (or as the last run wrote them); an area of slots is no list of
  // words.
  ConfigSet set = Padded(m_layout.config);
  if (!m_desc.program.configWordsInSlots)
    for (size_t i = 4; i < std::min({ConfigWordsCarried(), m_layout.configArea.size(), set.size()}); ++i)
      set[i] = m_layout.configArea[i];
  return set;
}

CFlowFamilyDialog::ConfigSet CFlowFamilyDialog::AdapterConfigSet() const {
  return WordsOver(Padded(m_adapterConfig), m_adapterWords);
}

CFlowFamilyDialog::ConfigSet CFlowFamilyDialog::WordsOver(ConfigSet erased, std::span<const uint32_t> words) {
  std::copy_n(words.begin(), std::min(words.size(), erased.size()), erased.begin());
  return erased;
}

CFlowFamilyDialog::ConfigSet CFlowFamilyDialog::HistoryRowOf(const ConfigSet& words) const {
  // Words the window does not carry stay erased.
  ConfigSet row;
  row.fill(0xFFFFFFFFu);
  std::copy_n(words.begin(), std::min(words.size(), std::max<size_t>(ConfigWordsCarried(), 4)), row.begin());
  return row;
}

std::vector<CFlowFamilyDialog::ConfigSet> CFlowFamilyDialog::HistorySets() const {
  std::vector<ConfigSet> rows;
  std::visit(
      [&](auto key) {
        if (!key) return;
        for (const auto& stored : m_pConfig->*key) rows.push_back(Padded(stored));
      },
      m_historyKey);
  return rows;
}

void CFlowFamilyDialog::AddToConfigHistory(const std::array<uint32_t, 4>& words) {
  AddSetToConfigHistory(Padded(words));
}

void CFlowFamilyDialog::AddSetToConfigHistory(const ConfigSet& words) {
  std::visit(
      [&](auto key) {
        if (!key) return;
        auto& history = m_pConfig->*key;
        typename std::decay_t<decltype(history)>::value_type row;
        const ConfigSet kept = HistoryRowOf(words);
        std::copy_n(kept.begin(), row.size(), row.begin());
        if (m_historyCompared)
          AddConfigHistoryMasked(history, row, m_historyCompared, m_historyRows, m_historyTrim);
        else
          AddConfigHistory(history, row, std::min(ConfigWordsShown(), row.size()), m_historyRows, m_historyTrim);
      },
      m_historyKey);
}

namespace {

// Byte i of a set of words, little-endian.
uint32_t ConfigByte(std::span<const uint32_t> words, size_t i) { return (words[i / 4] >> (8 * (i % 4))) & 0xFFu; }

}  // namespace

void CFlowFamilyDialog::SetConfigTextsOf(std::span<const uint32_t> words) {
  const size_t bytes = std::min(ConfigByteTexts(), std::min(kConfigTexts, 4 * words.size()));
  Lock();
  if (bytes) {
    for (size_t i = 0; i < bytes; ++i) m_configText[i] = text::SafeFormat("0x%02X", ConfigByte(words, i)).c_str();
  } else {
    for (size_t i = 0; i < words.size(); ++i) m_configText[i] = text::SafeFormat("0x%08X", words[i]).c_str();
  }
  Unlock();
  ShowConfigTexts();
}

void CFlowFamilyDialog::SetConfigTexts(const std::array<uint32_t, 4>& words) { SetConfigTextsOf(words); }

void CFlowFamilyDialog::SetConfigTextSet(const ConfigSet& words) { SetConfigTextsOf(words); }

void CFlowFamilyDialog::ShowConfigTexts() {
  Lock();
  CString texts[kConfigTexts];
  for (size_t i = 0; i < kConfigTexts; ++i) texts[i] = m_configText[i];
  const std::optional<size_t> partWords = PartConfigWords();
  const uint32_t mask = ShownConfig0Mask();
  Unlock();
  const size_t bytes = std::min(ConfigByteTexts(), kConfigTexts);
  if (mask != 0xFFFFFFFFu)
    texts[0] = text::SafeFormat(bytes ? "0x%02X" : "0x%08X", ParseConfigText(texts[0].str()) & mask).c_str();
  // The first four texts are every family's; the others only a family with
  // that many words shows (windows that show them otherwise keep them); a
  // family of CONFIG bytes shows its bytes.
  const size_t shown = bytes ? bytes : std::max<size_t>(4, std::min(ConfigWordsShown(), kConfigTexts));
  for (size_t i = 0; i < shown; ++i) {
    CWnd* word = GetDlgItem(ConfigTextId(i));
    if (!word) continue;
    SetDlgItemText(ConfigTextId(i), texts[i].c_str());
    if (!partWords) continue;
    // A word the part lacks goes with its label, and comes back for a part
    // that has it; a word the window lays out hidden stays hidden.
    const bool hide = i >= *partWords;
    const uint32_t bit = 1u << i;
    if (hide == ((m_configTextsHidden & bit) != 0) || (hide && !(word->GetStyle() & WS_VISIBLE))) continue;
    m_configTextsHidden ^= bit;
    for (int id : {ConfigTextId(i) - 1, ConfigTextId(i)})
      if (CWnd* w = GetDlgItem(id)) w->ShowWindow(hide ? SW_HIDE : SW_SHOW);
  }
}

CFlowFamilyDialog::ConfigSet CFlowFamilyDialog::ConfigByteTextSet() const {
  ConfigSet words;
  words.fill(0xFFFFFFFFu);
  for (size_t i = 0; i < std::min(ConfigByteTexts(), kConfigTexts); ++i) {
    const uint32_t shift = 8 * static_cast<uint32_t>(i % 4);
    words[i / 4] = (words[i / 4] & ~(0xFFu << shift)) | (ParseConfigText(m_configText[i].str()) & 0xFFu) << shift;
  }
  return words;
}

std::array<uint32_t, 4> CFlowFamilyDialog::ConfigTextWords() const {
  std::array<uint32_t, 4> words{};
  if (ConfigByteTexts()) {
    const ConfigSet set = ConfigByteTextSet();
    std::copy_n(set.begin(), words.size(), words.begin());
    return words;
  }
  for (size_t i = 0; i < words.size(); ++i) words[i] = ParseConfigText(m_configText[i].str());
  return words;
}

CFlowFamilyDialog::ConfigSet CFlowFamilyDialog::ConfigTextSet() const {
  if (ConfigByteTexts()) return ConfigByteTextSet();
  ConfigSet words;
  words.fill(0xFFFFFFFFu);
  for (size_t i = 0; i < std::min(ConfigWordsCarried(), words.size()); ++i)
    words[i] = ParseConfigText(m_configText[i].str());
  return words;
}

void CFlowFamilyDialog::TakeConfigWords(const std::array<uint32_t, 4>& words) {
  Lock();
  m_configSource = kConfigFromHistory;
  AddToConfigHistory(words);
  Unlock();
  SetConfigTexts(words);
  FillConfigHistory();
}

void CFlowFamilyDialog::TakeConfigSet(const ConfigSet& words) {
  Lock();
  m_configSource = kConfigFromHistory;
  AddSetToConfigHistory(words);
  Unlock();
  SetConfigTextSet(words);
  FillConfigHistory();
}

void CFlowFamilyDialog::InitConfigTexts(const std::array<uint32_t, 4>& erased) {
  Lock();
  const auto rows = HistorySets();
  Unlock();
  if (rows.empty()) return SetConfigTexts(erased);
  SetConfigTexts({rows.front()[0], rows.front()[1], rows.front()[2], rows.front()[3]});
}

void CFlowFamilyDialog::InitConfigTextSet(const ConfigSet& erased) {
  Lock();
  const auto rows = HistorySets();
  Unlock();
  SetConfigTextSet(rows.empty() ? erased : ShownHistoryRow(ConfigLayout(), rows.front()));
}

void CFlowFamilyDialog::FillConfigHistory() {
  Lock();
  const std::vector<ConfigSet> rows = HistorySets();
  const size_t bytes = ConfigByteTexts();
  const ConfigBoxLine line{"", 0, bytes ? bytes : ConfigWordsShown(), bytes != 0, bytes ? 0 : m_historyShown};
  ConfigBoxLayout layout = ConfigLayout();
  if (layout.lines.empty()) layout.lines = {&line, 1};
  const ConfigHistoryBox box =
      BuildConfigHistoryBox(ChipConfigSet(), AdapterConfigSet(), std::deque<ConfigSet>(rows.begin(), rows.end()),
                            layout, m_configSource, ConfigBoxHeaders());
  Unlock();
  ShowConfigHistoryBox(box);
}

std::array<std::string, 4> CFlowFamilyDialog::ConfigBoxHeaders() const {
  return {RES(IDS_SELECT_CONFIG).str(), RES(IDS_ONBOARD_CONFIG).str(), RES(IDS_IN_ICE_CONFIG).str(),
          RES(IDS_UPDATE_HISTORY).str()};
}

void CFlowFamilyDialog::ShowConfigHistoryBox(const ConfigHistoryBox& box) {
  if (!m_historyBox.m_hWnd) return;
  // The box's size as it is emptied, once the fixed rows stand and at the end:
  // a trace of what the history held when a box looked wrong.
  const auto traceCount = [this] {
    const std::string line = text::SafeFormat("m_ConfigHistory.GetCount() = %d", m_historyBox.GetCount());
    quillon::trace::Line(line);
    if (m_series.hooks.notesOnStandardOutput) NoteOnStandardOutput(line);
  };
  traceCount();
  m_historyBox.ResetContent();
  const size_t lines = std::max<size_t>(ConfigLayout().lines.size(), 1);
  const size_t fixed = static_cast<size_t>(ConfigGroupRow(kConfigFromHistory, lines)) + 1;
  for (size_t i = 0; i < box.rows.size(); ++i) {
    m_historyBox.AddString(box.rows[i].c_str());
    if (i + 1 == fixed) traceCount();
  }
  m_historyBox.SetCurSel(box.selected);
  traceCount();
}

void CFlowFamilyDialog::OnConfigHistory() {
  const int row = m_historyBox.GetCurSel();
  m_historyBox.SetCurSel(0);
  const size_t lines = std::max<size_t>(ConfigLayout().lines.size(), 1);
  Lock();
  const std::vector<ConfigSet> rows = HistorySets();
  const ConfigHistoryChoice choice = ChooseConfigHistoryRow(row, rows.size(), lines);
  const int historyGroup = ConfigGroupRow(kConfigFromHistory, lines);
  if (!choice.valid) {
    // A history line beyond the rows kept only selects the history's group.
    if (row >= historyGroup) m_configSource = kConfigFromHistory;
    Unlock();
    if (row >= historyGroup) m_historyBox.SetCurSel(historyGroup);
    return;
  }
  ConfigSet words{};
  m_configSource = choice.source;
  if (choice.source == kConfigFromHistory) {
    // A history row is used as stored, not as the box shows it.
    words = rows[static_cast<size_t>(choice.historyRow)];
  } else {
    // The chip's or the adapter's words become the newest history row.
    words = choice.source == kConfigFromChip ? ChipConfigSet() : AdapterConfigSet();
    AddSetToConfigHistory(words);
  }
  Unlock();
  // The box shows the new history row and selects the group the words came from.
  if (choice.source != kConfigFromHistory)
    FillConfigHistory();
  else
    m_historyBox.SetCurSel(historyGroup);
  // Families with four words or fewer keep their other texts as they are.
  if (ConfigWordsCarried() > 4)
    SetConfigTextSet(words);
  else
    SetConfigTexts({words[0], words[1], words[2], words[3]});
}

void CFlowFamilyDialog::OnSerialNumbersUsed(uint32_t count) {
  m_pConfig->*m_keys.snStart += count;
  SaveSettingsFile();
  // A start with the project open reads the counter from the project: it is
  // counted there too, or the next start hands the same numbers out again.
  StoreCountersInProject();
}

std::vector<std::string> CFlowFamilyDialog::UserOwnedFamilyKeys() const {
  // Saved with a project open, the counter the run raised goes to the user's
  // file too: left out, the numbers handed out would be handed out again.
  if (!m_keys.snStart) return {};
  for (const config::KeyRow& row : config::KeyTable()) {
    if (row.kind != config::RowKind::Key || !row.name) continue;
    const auto* member = std::get_if<uint32_t CAppConfig_All::*>(&row.member);
    if (member && *member == m_keys.snStart) return {row.name};
  }
  return {};
}

bool CFlowFamilyDialog::ChipHasRegion(const RegionFileRow& row) const {
  // (One-time words are the chip's without being placed as a region.)
  // (A dual-bank part's second bank is the part's while the connect laid its
  // flash out as one bank: ticking it splits the flash for the Start.)
  return flows::RegionBounds(m_layout, row.kind) != nullptr ||
         (row.kind == flows::kRegionAprom1 && PartHasRegion(m_layout, row.kind)) ||
         (row.kind == flows::kRegionOtp && m_layout.record.otp.size != 0) ||
         (row.kind == flows::kRegionExternalFlash && m_series.hooks.spiFlashOnEveryPart) ||
         ((row.kind == flows::kRegionExternalFlash || row.kind == flows::kRegionExternalFlash1) &&
          SpiMemoryWindow(m_layout.record));
}

UiProfile CFlowFamilyDialog::UiForState(StateId state) {
  UiProfile p = CDialogMain::UiForState(state);
  const bool connected = state == kStateConnected, batch = m_batch && BatchLocksControls();
  const bool files = state == kStateDisconnected || state == kStateNoAdapter || state == kStateIdle ||
                     ((state == kStateCheckTarget || connected) && !batch);
  const bool busy = state == kStateProgram || state == kStateConnect || state == kStateEraseChip ||
                    state == kStateReadAdapterData || state == kStateCreateOffline;
  // Families that know their parts offer a region's file only for a part that has it.
  const flows::ChipLayout part = PartLayout();
  const bool partKnown = static_cast<bool>(m_desc.partLayout);
  // Rows may share a control (one APROM button for both banks): it is enabled
  // when any of its rows is, so a part without the later row keeps the button.
  const size_t rowsStart = p.controls.size();
  const auto enableRowControl = [&p, rowsStart](int id, bool on) {
    const auto shared = std::find_if(p.controls.begin() + static_cast<std::ptrdiff_t>(rowsStart), p.controls.end(),
                                     [id](const auto& control) { return control.first == id; });
    if (shared != p.controls.end())
      shared->second = shared->second || on;
    else
      p.controls.emplace_back(id, on);
  };
  for (const RegionFileRow& row : m_rows) {
    enableRowControl(row.button, files && !busy && (!partKnown || PartHasRegion(part, row.kind)));
    // A region the chip lacks cannot be selected; before a chip is known only the
    // offline image can be built, for any region.
    const bool present = !connected || ChipHasRegion(row);
    enableRowControl(row.check, (state == kStateCheckTarget || connected) && !batch && present);
  }
  p.Enable({IDC_FAMILY_SETTING, IDC_FAMILY_CONFIG_HISTORY, IDC_FAMILY_CHECK_CONFIG, IDC_FAMILY_START},
           (state == kStateCheckTarget || connected) && !batch);
  // The options wait for the operations; without an adapter only where the family offers them.
  const bool noAdapter = state == kStateIdle || state == kStateDisconnected || state == kStateNoAdapter;
  p.Enable({IDC_FAMILY_OPTIONS},
           noAdapter ? OptionsWithoutAdapter() : (state == kStateCheckTarget || connected) && !batch);
  uint32_t id = 0;
  m_Holder.GetAdapterIdHeld(&id);
  // The adapter as it named itself when it opened.
  const std::string& model = m_adapter.model.modelName;
  CString status = state == kStateDisconnected ? DisconnectedStatusText() : RES(IDS_DISCONNECTED);
  if (state == kStateConnected || state == kStateConnect || state == kStateProgram)
    status = CString(text::SafeFormat(RES(IDS_CHIP_CONNECTED).str(), model, id));
  else if (state == kStateCheckTarget || state == kStateReadAdapterData || state == kStateCreateOffline)
    status = CString(text::SafeFormat(RES(IDS_VARROW_CONNECTED).str(), model, id));
  else if (state == kStateEraseChip)
    status = RES(IDS_MSG_ERASE_WHOLE_CHIP);
  p.texts.emplace_back(IDC_STATUS_TEXT, status);
  // The chip views work on a connected chip, the offline views on an open adapter.
  if (state != kStateIdle && state != kStateDisconnected)
    p.familyFlags |= kViewsSet | (connected ? kOnBoardViewsOn : 0u) |
                     (connected || state == kStateCheckTarget ? kOfflineViewsOn : 0u);
  return p;
}

void CFlowFamilyDialog::CompleteUi(StateId state, UiProfile& p) {
  // The status line is green while a chip is connected on an open adapter; red
  // otherwise, and while a batch can be started again. A connect names the chip
  // connected from its start (it reads the chip), as the line then says.
  switch (state) {
    case kStateConnect:
    case kStateConnected:
    case kStateProgram:
    case kStateEraseChip:
    case kStateWriteConfig:
      m_targetConnected = true;
      break;
    case kStateIdle:
    case kStateDisconnected:
    case kStateNoAdapter:
    case kStateCheckTarget:
      m_targetConnected = false;
      break;
    default:
      break;  // the adapter's own operations keep what the state before them found
  }
  const auto start =
      std::find_if(p.controls.rbegin(), p.controls.rend(), [](const auto& c) { return c.first == IDC_FAMILY_START; });
  const bool startOn = start != p.controls.rend() && start->second;
  p.statusColour = !m_ice || !m_targetConnected || (m_batch && startOn) ? RGB(255, 0, 0) : RGB(0, 128, 0);
}

namespace {
// The key dialog's request, answered on the window thread.
struct KeyRequest {
  int triesLeft = -1;
  std::optional<std::array<uint32_t, 3>> key;
};
struct DpmPasswordRequest {
  bool secure = false;
  std::optional<std::array<uint32_t, 4>> password;
};
}  // namespace

std::optional<std::array<uint32_t, 4>> CFlowFamilyDialog::Events::AskDpmPassword(bool secure) {
  DpmPasswordRequest request;
  request.secure = secure;
  m_family.SendProgress(kCodeAskDpmPassword, reinterpret_cast<LPARAM>(&request));
  return request.password;
}

std::optional<std::array<uint32_t, 3>> CFlowFamilyDialog::Events::AskKey(int triesLeft) {
  KeyRequest request;
  request.triesLeft = triesLeft;
  m_family.SendProgress(kCodeAskKey, reinterpret_cast<LPARAM>(&request));
  return request.key;
}

bool CFlowFamilyDialog::OnFamilyProgress(WPARAM code, LPARAM value, LRESULT* result) {
  if (code == kCodeFilesChanged) {
    if (!IsClosing()) ReadChangedFiles();
    *result = 0;
    return true;
  }
  if (code == kCodePartSwitched) {
    ShowSwitchedPart(static_cast<PartSource>(value));
    *result = 0;
    return true;
  }
  if (code == kCodeAskDpmPassword) {
    auto* request = reinterpret_cast<DpmPasswordRequest*>(value);
    CDialogInputDPMPassword dlg(request->secure ? 1 : 0, this);
    if (!IsClosing() && dlg.DoModal() == IDOK) request->password = dlg.m_uPassword;
    *result = request->password ? 1 : 0;
    return true;
  }
  if (code == kCodeAskKey) {
    auto* request = reinterpret_cast<KeyRequest*>(value);
    CDialogInputKey dlg(request->triesLeft, this);
    if (!IsClosing() && dlg.DoModal() == IDOK) request->key = dlg.m_uKey;
    *result = request->key ? 1 : 0;
    return true;
  }
  if (code != kCodeAskOfflinePassword) return false;
  auto* request = reinterpret_cast<PasswordRequest*>(value);
  CDialogInputPassword dlg(RES(IDS_INPUT_PASSWORD_FOR_OFFLINE_DATA), this, request->failedCount);
  if (!IsClosing() && dlg.DoModal() == IDOK) request->typed = dlg.GetPassword();
  *result = request->typed ? 1 : 0;
  return true;
}

// ---------------------------------------------------------------- adapter

bool CFlowFamilyDialog::OpenAdapter() {
  if (m_ice) return true;
  flows::SessionSettings s;
  s.clockKHz = m_clockKHz;
  s.voltageMv = VoltageMv();
  s.power = flows::SupplyTarget(*m_pConfig, m_keys);
  s.setClockAtOpen = !m_series.hooks.noClockAtOpen;
  // At every opening, since the adapter may have been swapped since the last
  // one, but never in the middle of a batch.
  std::function<void(CICE&)> checkFirmware;
  if (!m_batch) checkFirmware = [this](CICE& ice) { SendProgress(kCodeFirmwareCheck, reinterpret_cast<LPARAM>(&ice)); };
  flows::SessionHooks hooks;
  // The window answers the adapter chooser on its own thread.
  hooks.claim = [this](CICE& ice, CICEGlobalMutex&) {
    return static_cast<int>(SendProgress(kCodeClaimAdapter, reinterpret_cast<LPARAM>(&ice)));
  };
  hooks.checkFirmware = std::move(checkFirmware);
  Events events(*this, GetState());
  flows::AdapterInfo info;
  const flows::OpenResult r = m_session.Open(m_Holder, s, hooks, events, &info, [this] { return NewAdapter(); });
  if (r == flows::OpenResult::Lost && m_series.hooks.lostAdapterSoughtQuietly) return false;
  if (r == flows::OpenResult::Lost) {
    // The adapter the search found went away while it was opened: the user who
    // asked to connect is told at once, as when it goes while the chip is
    // looked for, instead of a search that waits silently for another one.
    Lock();
    m_lostLinkText = info.linkError;
    Unlock();
    if (!ChangeState(kStateNoAdapter, kStateDisconnected)) {
      Lock();
      m_lostLinkText.clear();
      Unlock();
    }
    return false;
  }
  if (r != flows::OpenResult::Opened) {
    if (r == flows::OpenResult::Disconnect) ChangeState(kStateNoAdapter, kStateDisconnected);
    return false;
  }
  Lock();
  m_adapter = info;
  Unlock();
  return true;
}

void CFlowFamilyDialog::CloseAdapter() { m_session.Close(m_Holder); }

// ---------------------------------------------------------------- states

void CFlowFamilyDialog::StateDisconnected() {
  if (!IsState(kStateDisconnected)) return;
  ForgetChip();
  PublishStateUi(kStateDisconnected);
  Lock();
  m_batch = false;
  m_runAwaitsChip = m_runMeetsChip = false;
  m_readChipRequest = false;
  m_keepBoardViews = false;
  m_knownAfterRun.reset();
  m_knownViews.clear();
  m_readBackSuppressed = false;
  // The options' power-off choice, where the family offers it; a block that
  // keeps the choice in its supply flag follows the flag.
  const bool powerOff = m_keys.powerChoiceInSupplyFlag
                            ? m_keys.powerOffResetAtDisconnect && !(m_pConfig->*m_keys.supplyPower)
                            : m_powerOffAfterDisconnect && (m_keys.voltageChoiceMask & kPowerOffChoice) != 0;
  Unlock();
  m_session.Release(m_programmed, powerOff);
  if (flows::SupplyOffAtDisconnect(*m_pConfig, m_keys)) m_session.SwitchSupplyOff(VoltageMv());
  m_programmed = false;
  CloseAdapter();
  // A link lost while connecting is said once the window shows it disconnected.
  Lock();
  const std::string lost = std::exchange(m_lostLinkText, std::string());
  Unlock();
  if (!lost.empty()) WorkerMessageBox(lost.c_str(), MB_ICONERROR);
  WaitWhileCurrent(kStateDisconnected);
}

void CFlowFamilyDialog::StateCheckTarget() {
  if (!IsState(kStateCheckTarget)) return;
  ForgetChip();
  PublishStateUi(kStateCheckTarget);
  PollWhileCurrent(
      kStateCheckTarget,
      [this] {
        Lock();
        const bool wholeReadWaits = m_readChipRequest && !m_programmed;
        Unlock();
        if (wholeReadWaits) m_session.ResetBeforeWholeRead();
        // A family that keeps the search's clock in its settings: the window's
        // choice is read, and the clock found kept, under the lock.
        int CAppConfig_All::*const searchClock = m_series.hooks.searchStart ? m_series.hooks.searchClock : nullptr;
        if (searchClock) {
          Lock();
          m_session.searchStartKHz = m_series.hooks.searchStart(m_pConfig->*searchClock);
          Unlock();
        }
        try {
          if (m_session.Probe(VoltageMv(), flows::SupplyTarget(*m_pConfig, m_keys))) {
            if (searchClock && m_session.clockKHz >= m_desc.minClockKHz) {
              Lock();
              m_pConfig->*searchClock = static_cast<int>(m_session.clockKHz);
              Unlock();
            }
            return ChangeState(kStateCheckTarget, kStateConnect);
          }
          if (m_series.hooks.unknownProbeDropsRead) {
            Lock();
            m_readChipRequest = false;
            Unlock();
          }
        } catch (const CICEException& e) {
          // The probe throws only when the link itself failed: the adapter the
          // connect opened is gone. A family whose window seeks it again
          // quietly goes back to waiting for an adapter.
          if (m_series.hooks.lostAdapterSoughtQuietly) {
            const bool batchEnds = m_batch && m_series.hooks.lostAdapterQuietlyEndsBatch;
            ChangeState(kStateCheckTarget, batchEnds ? kStateDisconnected : kStateNoAdapter);
            return true;
          }
          if (m_series.hooks.failedProbeEndsSearch) {
            Lock();
            const bool batch = m_batch;
            Unlock();
            ChangeState(kStateCheckTarget, batch ? kStateDisconnected : kStateNoAdapter);
            return true;
          }
          // Otherwise the user, who asked to connect, is told at once; waiting
          // silently for another adapter would leave the window at "searching"
          // with nothing said.
          Lock();
          m_lostLinkText = e.GetText();
          Unlock();
          if (!ChangeState(kStateCheckTarget, kStateDisconnected)) {
            Lock();
            m_lostLinkText.clear();
            Unlock();
          }
          return true;
        }
        return false;
      },
      static_cast<int>(PollPeriodMs()));
}

std::string CFlowFamilyDialog::ChipInfoText(bool) const {
  const ChipFlashInfo& r = m_layout.record;
  // The SPROM item belongs to families whose chips have one: a part of such a
  // family without it bonded out says "0B", a family without SPROM names none.
  const bool familySprom = std::any_of(m_rows.begin(), m_rows.end(),
                                       [](const RegionFileRow& row) { return row.kind == flows::kRegionSprom; });
  const std::string sprom = familySprom ? text::SafeFormat(", SPROM: %uB", r.sprom[0].size) : std::string();
  return text::SafeFormat("APROM: %uKB, LDROM: %uKB%s, RAM: %uKB, UID: %08X-%08X-%08X", r.aprom.size / 1024,
                          r.ldrom.size / 1024, sprom.c_str(), r.ramSize / 1024, m_layout.uid[0], m_layout.uid[1],
                          m_layout.uid[2]);
}

CString CFlowFamilyDialog::PartNumberText() const {
  const ChipFlashInfo& r = m_layout.record;
  return r.partName.empty() ? CString(text::SafeFormat("%08X", m_layout.productId).c_str()) : CString(r.partName);
}

CString CFlowFamilyDialog::CustomerOrCataloguePartName(uint32_t productId, const std::array<uint32_t, 4>& ucid) {
  const CString customer = GetPartNameText(productId, ucid.data());
  return customer.IsEmpty() ? CString(CPartNum().GetPartName(productId).c_str()) : customer;
}

void CFlowFamilyDialog::ShowChipTexts() {
  const std::string line = ChipInfoText(false), tip = ChipInfoText(true);
  Lock();
  m_partNo = PartNumberText();
  m_chipInfo = line;
  m_strPartInfoTip = tip;
  Unlock();
}

void CFlowFamilyDialog::StateConnect() {
  if (!IsState(kStateConnect)) return;
  PublishStateUi(kStateConnect);
  PostProgress(kCodeRefreshConfig);
  PostProgress(kCodeReadPercent, 0);
  PostProgress(kCodeOperationStart);
  Events events(*this, kStateConnect);
  flows::ConnectOptions o;
  o.voltageMv = VoltageMv();
  o.power = flows::SupplyTarget(*m_pConfig, m_keys);
  o.batch = m_batch;
  o.batchErase = m_keys.erase && m_pConfig->*m_keys.erase;
  Lock();
  const uint32_t pageBefore = PageSizeOf(flows::kRegionAprom);
  o.readBack = ReadChipAtConnect() && !m_batch;
  // One connect takes a Refresh EXT's request; the board flash alone is read then.
  const bool boardAsked = std::exchange(m_boardFlashRequest, false) && BoardFlashReadOnlyWhenAsked();
  const bool boardRead = BoardFlashReadOnlyWhenAsked() ? boardAsked && o.readBack : o.readBack;
  if (boardAsked) o.readBack = false;
  m_readAllAtConnect = boardRead;
  m_readChipRequest = false;
  // A run that waited for this chip goes on once it is connected.
  const bool runFollows = std::exchange(m_runMeetsChip, false);
  const bool keepBoardViews = std::exchange(m_keepBoardViews, false);
  // Only the connect right after the Start may take what it left known.
  const std::optional<flows::ChipLayout> known = std::exchange(m_knownAfterRun, std::nullopt);
  const std::map<int, std::vector<uint8_t>> knownViews = std::exchange(m_knownViews, {});
  if (known && o.readBack) {
    o.knownLayout = &*known;
    o.knownBytes = &knownViews;
  }
  o.readFunction = ConnectReadFunction(o.readBack);
  o.dpmCheck = ConnectChecksProtection();
  o.shownPartNumber = m_partNo.str();
  // The board's flash as the window asks the connect to look at it.
  flows::FamilyJob boardJob;
  FillConnectJob(boardJob);
  o.boardJob = &boardJob;
  ShapeConnect(o);
  // The window reads the layout under the lock while the connect fills it: it
  // gets the chip's ids and record together, once the connect returned.
  flows::ChipLayout layout = m_layout;
  Unlock();
  flows::ReadBackBuffers readBack;
  flows::ConnectResult r;
  // The adapter's firmware build and Pro flag as the connect's attempts last
  // heard them (a family whose attempts ask), with the layout.
  auto keep = [&] {
    // Copied before the window's lock: the session's own lock is never taken
    // under it.
    const std::optional<flows::AdapterInfo> adapter = m_session.OpenAdapter();
    Lock();
    m_layout = layout;
    if (adapter) {
      m_adapter.firmwareVersion = adapter->firmwareVersion;
      m_adapter.pro = adapter->pro;
    }
    Unlock();
  };
  try {
    // The session loads the algorithm files first; a file that does not load
    // ends the dialog through the worker's error frame.
    r = m_session.Connect(layout, o, events, &readBack);
  } catch (...) {
    keep();
    throw;
  }
  keep();
  switch (r) {
    case flows::ConnectResult::Connected: {
      Lock();
      // Regions read whole replace what the views showed; a probe leaves nothing.
      // The chip read again after a Start keeps what that Start read back of
      // the board's own flash: no connect reads it, and it is the same board.
      std::map<int, std::vector<uint8_t>> board;
      // A connect that read the board's flash alone keeps the chip's own views.
      for (auto& [kind, bytes] : m_onBoard)
        if (m_session.PortOfKind(kind) != flows::PortKind::Algorithm ? keepBoardViews : boardAsked)
          board[kind] = std::move(bytes);
      m_onBoard = std::move(board);
      for (auto& [kind, bytes] : readBack)
        if (!bytes.empty()) m_onBoard[kind] = std::move(bytes);
      const bool pageChanged = PageSizeOf(flows::kRegionAprom) != pageBefore;
      flows::FamilyJob connectJob;
      FillConnectJob(connectJob);
      const bool readAll = m_readAllAtConnect;
      Unlock();
      m_session.ChipConnected(connectJob, layout, readAll, events);
      ChipConnected();
      ShowChipTexts();
      PostProgress(kCodePartInfo);
      PostProgress(kCodeRefreshConfig);
      PostProgress(kCodeRefreshFiles, ImagesFollowPageSize() && pageChanged ? 1 : 0);
      ChangeState(kStateConnect,
                  (m_batch || runFollows) && !(m_pConfig->*m_keys.offlineMode) ? kStateProgram : kStateConnected);
      break;
    }
    case flows::ConnectResult::Disconnect:
      ChangeState(kStateConnect, kStateDisconnected);
      break;
    case flows::ConnectResult::EraseChip:
      ChangeState(kStateConnect, kStateEraseChip);
      break;
    case flows::ConnectResult::Reconnect:
      ChangeState(kStateConnect, kStateNoAdapter);
      break;
    // The window switches the series; this dialog rests meanwhile.
    case flows::ConnectResult::SwitchSeries:
      ChangeState(kStateConnect, kStateIdle);
      break;
    case flows::ConnectResult::Stopped:
      break;
  }
  // The read's progress ends with the connect, whatever came of it.
  PostProgress(kCodeOperationEnd);
}

void CFlowFamilyDialog::StateConnected() {
  if (!IsState(kStateConnected)) return;
  PublishStateUi(kStateConnected);
  PostProgress(kCodeRefreshConfig);
  PollWhileCurrent(
      kStateConnected,
      [this] {
        if (m_series.hooks.rereadsChangedFilesWhileConnected) PostChangedFiles();
        flows::TargetAnswer answer = flows::TargetAnswer::Gone;
        // A Start working on the chip meanwhile: it answers, as it is the Start's now.
        // The turn is kept until the answer is acted on: a Start that takes it
        // next finds the state the answer led to, never a chip already gone
        // that the state still shows connected.
        std::unique_lock turn(m_chipTurn, std::try_to_lock);
        if (!turn) return false;
        try {
          if (m_ice) answer = m_session.TargetPresent();
        } catch (const CICEException& e) {
          const FailedPresence failed = FailedPresenceCheck();
          if (failed == FailedPresence::KeepPolling) return false;
          if (failed == FailedPresence::SeekChipAgain) {
            Lock();
            m_readBackSuppressed = true;
            Unlock();
            return ChangeState(kStateConnected, m_ice && m_ice->IsOpen() ? kStateCheckTarget : kStateNoAdapter);
          }
          // The window must not go on showing a chip it no longer reaches. The
          // state changes first and the turn is given back before the box: the
          // box waits for the window thread, which a Start may be holding.
          const bool changed = ChangeState(kStateConnected, kStateDisconnected);
          turn.unlock();
          WorkerMessageBox(CString(e.GetText()), MB_ICONERROR);
          return changed;
        }
        if (answer == flows::TargetAnswer::Present) return false;
        Lock();
        m_readBackSuppressed = true;
        Unlock();
        // With the adapter the next chip is sought. Without it a batch ends,
        // unless the chip was lost to a wake-up after a failed request: then
        // the adapter is sought again, batch or not.
        const bool batchEnds = m_batch && answer == flows::TargetAnswer::Gone && LostAdapterEndsBatch();
        return ChangeState(kStateConnected, m_ice && m_ice->IsOpen() ? kStateCheckTarget
                                            : batchEnds              ? kStateDisconnected
                                                                     : kStateNoAdapter);
      },
      static_cast<int>(PollPeriodMs()));
}

RecordedStarts::Words CFlowFamilyDialog::LoadedImageStarts(bool secure) const {
  return m_recordedStarts.Collect(
      [&](int kind) -> std::optional<uint32_t> {
        for (size_t f = 0; f < m_rows.size(); ++f) {
          if (m_rows[f].kind != kind) continue;
          // A list's merged image goes to the project without a start of its own.
          if (const MultiFileSet* list = FileListOf(f); list && list->InUse()) return std::nullopt;
          if (m_files[f].image.IsLoaded()) return m_files[f].image.m_start;
        }
        return std::nullopt;
      },
      secure);
}

flows::FamilyJob CFlowFamilyDialog::BuildJob(bool images) const {
  const CAppConfig_All& c = *m_pConfig;
  flows::FamilyJob job;
  job.erase = c.*m_keys.erase;
  job.program = c.*m_keys.write;
  job.verify = c.*m_keys.verify;
  job.partialErase = flows::PartialErase(c, m_keys);
  job.resetAfter = c.*m_keys.resetAfter;
  // A batch's chips are let go (or reset) as the family lets a batch's go.
  job.batch = m_batch;
  if (c.*m_keys.serialNumber) job.serialNumber = flows::FamilyJob::SerialNumber{c.*m_keys.snAddress, c.*m_keys.snStart};
  job.checksumVerify = m_keys.checksumVerify && (c.*m_keys.checksumVerify);
  for (size_t f = 0; f < m_rows.size(); ++f) {
    const RegionFile& file = m_files[f];
    if (!file.program) continue;
    flows::JobRegion r;
    r.kind = m_rows[f].kind;
    if (!images) {
      job.regions.push_back(std::move(r));
      continue;
    }
    if (const MultiFileSet* list = FileListOf(f); list && list->enabled) {
      // The list's files from the bank's base, each at its offset.
      flows::RegionImage placed;
      list->PlaceAt(0, placed);
      r.segments = std::move(placed.segments);
      r.namedRanges = true;
      r.fromRegionBase = true;
    } else {
      const CHexBinFile& image = file.image;
      // HEX files have segments: their data stays at its own addresses.
      r.hex = image.m_segmentCount > 0;
      r.segments = flows::SegmentsOf(image);
      flows::RegionImage placed;
      placed.kind = r.kind;
      placed.hex = r.hex;
      m_recordedStarts.Place(placed);
      r.start = placed.start;
    }
    job.regions.push_back(std::move(r));
  }
  if (m_programConfig) {
    job.config = ConfigToProgram();
    job.configTail = ConfigTailToProgram();
  }
  job.chipSetting = m_programConfig;
  FillJob(job);
  return job;
}

flows::ChipLayout CFlowFamilyDialog::ProgramLayout() const {
  if (!m_series.hooks.jobLayout) return m_layout;
  return flows::JobLayout(m_series, m_desc, BuildJob(false), m_layout);
}

std::vector<std::pair<flows::RegionLayout, std::vector<uint8_t>>> CFlowFamilyDialog::HeldRegions() {
  std::vector<std::pair<flows::RegionLayout, std::vector<uint8_t>>> held;
  Lock();
  for (const auto& [kind, bytes] : m_onBoard)
    if (const flows::RegionLayout* r = m_layout.Find(kind); r && r->Present()) held.emplace_back(*r, bytes);
  Unlock();
  return held;
}

std::optional<uint32_t> CFlowFamilyDialog::RegionPlace(int kind) const {
  // The job as a Start makes it, with the region chosen (a one-time area the
  // window unticks once written is placed only when chosen), as a compare
  // reads it: where its bytes lie, areas written by steps of their own included.
  flows::FamilyJob job = BuildJob(false);
  job.action = flows::JobAction::Compare;
  auto chosen = std::find_if(job.regions.begin(), job.regions.end(),
                             [kind](const flows::JobRegion& r) { return r.kind == kind; });
  if (chosen == job.regions.end()) {
    flows::JobRegion r;
    r.kind = kind;
    job.regions.push_back(r);
    chosen = job.regions.end() - 1;
  }
  const flows::ChipLayout layout =
      m_series.hooks.jobLayout ? flows::JobLayout(m_series, m_desc, job, m_layout) : m_layout;
  const auto found = job.offsets.find(kind);
  const uint32_t offset = found == job.offsets.end() ? 0u : found->second;
  const flows::RegionLayout* region = flows::RegionBounds(layout, kind);
  // An image placed by an address of its own (a bank's typed offset).
  if (chosen->start != 0) {
    if (!chosen->fromRegionBase) return chosen->start;
    if (region) return region->base + chosen->start;
  }
  if (region) return region->base + offset;
  // The board's flash is no region of the chip: the offset is its place.
  const flows::PortKind port = m_session.PortOfKind(kind);
  if (port == flows::PortKind::SpiFlash || port == flows::PortKind::AdapterSpi) return offset;
  // The one-time area the part's record places beside the chip's regions.
  if (kind == flows::kRegionOtp && layout.record.otp.base != kNoAddress) return layout.record.otp.base + offset;
  return std::nullopt;
}

void CFlowFamilyDialog::StateProgram() {
  if (!IsState(kStateProgram)) {
    PostProgress(m_batch ? kCodeResetView : kCodeOperationEnd);
    PostProgress(kCodeOperationDone);
    return;
  }
  // A batch comes here with each new chip, and the window may have read a file
  // again since the Start: nothing is erased for a file that no longer loads or
  // is empty. The plan is taken with the same look at the files.
  flows::FamilyJob job;
  flows::ChipLayout layout;
  // A file that no longer loads fails the run as any other failure does, only
  // before the chip is touched: where a failed chip does not end the batch,
  // the batch goes on and the error is told even when the state moved on;
  // elsewhere the batch ends and the error is told while the run is current.
  // Either way the window goes back to the adapter, and only from the run.
  const bool keepsBatch = FailedRunKeepsBatch();
  Lock();
  const CString refusal = RunFilesRefusal(m_pConfig->*m_keys.write);
  if (refusal.IsEmpty()) {
    job = BuildJob();
    layout = m_layout;
  }
  Unlock();
  if (!refusal.IsEmpty()) {
    if (keepsBatch || IsState(kStateProgram)) {
      if (!keepsBatch) {
        Lock();
        m_batch = false;
        Unlock();
      }
      WorkerMessageBox(refusal, MB_ICONERROR);
      ChangeState(kStateProgram, kStateNoAdapter);
    }
    PostProgress(m_batch ? kCodeResetView : kCodeOperationEnd);
    PostProgress(kCodeOperationDone);
    return;
  }
  Lock();
  const bool awaitsChip = std::exchange(m_runAwaitsChip, false);
  Unlock();
  if (awaitsChip) {
    AwaitChipForRun();
    return;
  }
  PublishStateUi(kStateProgram);
  PostProgress(kCodeRefreshConfig);
  PostProgress(kCodeOperationStart);
  Events events(*this, kStateProgram);
  try {
    if (!m_ice) throw CICEException(RES(IDS_USB_DISCONNECTED).str(), 1);
    const flows::ProgramOutcome out = m_session.Program(job, layout, events);
    Lock();
    if (m_series.hooks.chipFollowsRun) {
      m_layout = out.layout;
    } else {
      m_layout.xom = out.layout.xom;
      m_layout.config = out.layout.config;
      // What the family's steps read of the chip after the run.
      m_layout.configArea = out.layout.configArea;
      m_layout.chipInfo = out.layout.chipInfo;
      // The key store's written slots: a slot holds its key for good, and the
      // next Start refuses one the run filled before it touches the chip.
      m_layout.keyStoreStatus = out.layout.keyStoreStatus;
    }
    Unlock();
    ProgramRan(out);
    m_programmed = out.chipReset;
    Lock();
    // The report tells what the run did, not what it was asked to do.
    const std::string report = ProgramReport(job, out);
    // What the chip holds now, as read back; the window copies it on code 10.
    flows::ShowRunReadBack(m_layout, m_desc, out, m_onBoard);
    Unlock();
    // The chip texts as the run leaves the chip (its execute-only regions...).
    ShowChipTexts();
    PostProgress(kCodePartInfo);
    PostProgress(kCodeRefreshConfig);
    PostProgress(kCodeRefreshFiles, 0);
    // The next chip gets the next serial number. A run stopped on its way (a
    // Disconnect, the window closed) counts too once its number is in the chip,
    // else the next chip would get the same one; a family that counts every
    // pass counts a stopped one whatever steps it got through.
    const bool numbered = (job.program || SerialNumberCountsEveryPass()) && job.serialNumber.has_value();
    if (numbered && (out.completed || out.serialNumber || SerialNumberCountsEveryPass()))
      PostProgress(kCodeSerialNumbersUsed, 1);
    // A chip left locked cannot stay connected. Else a whole-chip erase took
    // the CONFIG words the window read at the connect, and with them what they
    // placed (a data flash, a boundary), and CONFIG words a run wrote may have
    // placed them anew: the chip is read again, as after the menu's erase, its
    // views with it. A run that left the words the window now holds, and the
    // regions they place, stays connected. A batch reads each next chip anyway.
    const bool locked = out.reconnect || LockedAfterProgram(m_layout.config);
    const bool toRead = flows::ChipToReadAfterRun(job, layout, out, m_desc, m_series.hooks);
    Lock();
    const bool readAgain = out.completed && toRead && !locked && !m_batch;
    if (readAgain) {
      m_readChipRequest = m_keepBoardViews = true;
      // The read takes what the run wrote and verified, and the regions its
      // erase left blank, where the chip still places them: it reads from the
      // chip only what the run cannot know.
      m_knownAfterRun = flows::KnownAfterRun(m_layout, out);
      m_knownViews = m_onBoard;
    }
    Unlock();
    // The run hands over the state it leaves in one change, before its box: a
    // chip that cannot stay connected never passes through Connected, where
    // the window would take a Start or a Disconnect click (read as a Connect
    // once the run then went on to Disconnected) for a chip the run let go.
    const StateId next = locked && !m_batch ? kStateDisconnected : readAgain ? kStateConnect : kStateConnected;
    if (out.completed && ChangeState(kStateProgram, next) && !m_batch)
      WorkerMessageBox(
          report.empty() ? RES(IDS_PROGRAM_FLASH_OK) : RES(IDS_PROGRAM_FLASH_OK) + ("\n\n" + report).c_str(),
          MB_OK | ProgramDoneIcon());
  } catch (const flows::RunWithdrawn& e) {
    // The user ended the run at its question and was told what there is: the
    // window goes back to the chip, connecting afresh to one the run erased.
    if (IsState(kStateProgram)) ChangeState(kStateProgram, e.reconnect ? kStateConnect : kStateConnected);
  } catch (const CICEException& e) {
    // Where a failed chip does not end the batch, the failure is told even
    // when the state moved on meanwhile; the window still goes back to the
    // adapter only from the run, never over a Disconnect.
    const bool keepsBatch = FailedRunKeepsBatch();
    if (keepsBatch || IsState(kStateProgram)) {
      Lock();
      if (!keepsBatch) m_batch = false;
      // What the family's steps found on the chip after the failure: the
      // window's chip record says so when the failure is told.
      if (m_session.failedRun) {
        m_layout.configArea = m_session.failedRun->configArea;
        m_layout.chipInfo = m_session.failedRun->chipInfo;
      }
      Unlock();
      WorkerMessageBox(CString(FailedStartText(e, job, events.Phase())), MB_ICONERROR);
      ChangeState(kStateProgram, kStateNoAdapter);
    }
  }
  PostProgress(m_batch ? kCodeResetView : kCodeOperationEnd);
  PostProgress(kCodeOperationDone);
}

void CFlowFamilyDialog::AwaitChipForRun() {
  // The run's controls, with the state line of a window that has the adapter
  // alone: the chip is not there yet.
  Lock();
  UiProfile p = UiForState(kStateProgram);
  CompleteUi(kStateCheckTarget, p);
  const UiProfile searching = UiForState(kStateCheckTarget);
  Unlock();
  for (const auto& [id, text] : searching.texts)
    if (id == IDC_STATUS_TEXT) p.texts.emplace_back(id, text);
  PublishUi(std::move(p));
  // The chip's search as the window's own waits for it; the chip found is
  // connected and read as any other, and its connect hands the run back here.
  // A Stop or a Disconnect ends the wait, and the run with it.
  PollWhileCurrent(
      kStateProgram,
      [this] {
        try {
          if (!m_session.Probe(VoltageMv(), flows::SupplyTarget(*m_pConfig, m_keys))) return false;
        } catch (const CICEException&) {
          // The link itself failed: the window's search meets it and says so.
          ChangeState(kStateProgram, kStateCheckTarget);
          return true;
        }
        Lock();
        m_runMeetsChip = true;
        Unlock();
        if (!ChangeState(kStateProgram, kStateConnect)) {
          Lock();
          m_runMeetsChip = false;
          Unlock();
        }
        return true;
      },
      static_cast<int>(PollPeriodMs()));
}

std::string CFlowFamilyDialog::FailedStartText(const CICEException& failure, const flows::FamilyJob& job,
                                               flows::RunPhase phase) const {
  const std::string text = failure.GetText();
  // The link lost says nothing of the chip: what it holds is told. A failure
  // the adapter or the chip answered with says what failed in its own words,
  // and a link lost before the run changed the chip leaves it as it was.
  if (phase == flows::RunPhase::kNone || !dynamic_cast<const link::LinkFailure*>(&failure)) return text;
  // What the run writes: the one region it was given, by its row's name, or
  // the regions chosen; an erase of the whole chip takes every region.
  flows::ImageHolderWords holder{"the regions chosen", true};
  const bool oneRegion = job.regions.size() == 1 && !job.config && job.areas.empty();
  if (phase == flows::RunPhase::kErase && job.erase && !job.partialErase) {
    holder = {"the chip", false};
  } else if (oneRegion || (job.regions.empty() && job.config && job.areas.empty())) {
    holder = {"CONFIG", false};
    if (oneRegion) {
      holder.words = "the main flash";
      for (const flows::RegionRow& row : m_series.family->regions)
        if (row.kind == job.regions.front().kind) {
          holder.words = row.name;
          break;
        }
    }
  }
  return text + "\n\n" + flows::ChipAfterFailedProgram(phase, holder) +
         " Press Start again once the chip is connected.";
}

void CFlowFamilyDialog::StateWriteConfig() {
  // The program operation erases the chip in line; a state of its own only
  // erases and reconnects.
  Lock();
  const std::vector<uint32_t> words = m_desc.chipEraseWords ? m_desc.chipEraseWords(m_layout) : std::vector<uint32_t>{};
  Unlock();
  RunWriteConfig(m_desc.algorithmReset, {}, words);
}

void CFlowFamilyDialog::StateEraseChip() {
  if (!IsState(kStateEraseChip)) return;
  // Chips without a whole-chip erase: the state does nothing (its item is
  // disabled; a command sent all the same finds the chip as it was).
  if (m_series.hooks.noChipErase) {
    ChangeState(kStateEraseChip, m_worker.ReturnState());
    return;
  }
  PublishStateUi(kStateEraseChip);
  Events events(*this, kStateEraseChip);
  try {
    if (!m_ice) throw CICEException(RES(IDS_USB_DISCONNECTED).str(), 1);
    // A chip the family keeps from the whole-chip erase is told why, untouched.
    Lock();
    const std::string refusal = WholeChipEraseRefusal();
    Unlock();
    if (!refusal.empty()) {
      if (ChangeState(kStateEraseChip, kStateConnected)) WorkerMessageBox(CString(refusal), MB_ICONERROR);
      return;
    }
    const flows::TextRef warning = m_series.hooks.forceEraseWarning;
    if (!m_batch) WorkerMessageBox(LoadResString(warning.id, warning.name), MB_ICONWARNING);
    if (!IsState(kStateEraseChip)) return;
    // Outside a batch the user is there to end the attempts: where the
    // family says so they go on round after round until the chip is erased
    // or the user stops them.
    flows::EraseResult r =
        m_session.EraseChip(VoltageMv(), m_layout.ramSize, events, flows::SupplyTarget(*m_pConfig, m_keys),
                            !m_batch && m_session.description.eraseUntilStopped);
    // Stopped meanwhile: the window has moved on, nothing is told.
    if (r == flows::EraseResult::Erased && IsState(kStateEraseChip)) {
      PostProgress(kCodeRefreshConfig);
      if (!m_batch) WorkerMessageBox(RES(IDS_MSG_ERASECHIP_SENT), MB_ICONINFORMATION);
      if (m_series.hooks.notesOnStandardOutput || m_series.hooks.eraseDoneOnStandardOutput)
        NoteOnStandardOutput("Erase OK!");
      ChangeState(kStateEraseChip, m_series.hooks.eraseChipSeeksAdapter ? kStateNoAdapter : kStateConnect);
    }
  } catch (const CICEException& e) {
    // A failure after a stop is not reported: the user ended the erase.
    if (IsState(kStateEraseChip)) {
      WorkerMessageBox(CString(e.GetText()), MB_ICONERROR);
      ChangeState(kStateEraseChip, kStateNoAdapter);
    }
  }
}

void CFlowFamilyDialog::StateHardwareReset() {
  if (m_series.hooks.noMenuResets) {
    ChangeState(kStateHardwareReset, m_worker.ReturnState());
    return;
  }
  CDialogMain::StateHardwareReset();
}

void CFlowFamilyDialog::StateSystemReset() {
  if (m_series.hooks.noMenuResets) {
    ChangeState(kStateSystemReset, m_worker.ReturnState());
    return;
  }
  CDialogMain::StateSystemReset();
}

// ---------------------------------------------------------------- offline data

std::map<int, std::vector<uint8_t>> CFlowFamilyDialog::OfflineData() {
  Lock();
  auto copy = m_offlineData;
  Unlock();
  return copy;
}

CString CFlowFamilyDialog::OfflineSettingsText() {
  Lock();
  CString copy = m_strOfflineSettings;
  Unlock();
  return copy;
}

std::optional<std::string> CFlowFamilyDialog::AskOfflinePassword(uint32_t failedCount) {
  PasswordRequest request;
  request.failedCount = failedCount;
  if (SendProgress(kCodeAskOfflinePassword, reinterpret_cast<LPARAM>(&request)) == 0 || !request.typed)
    return std::nullopt;
  return PasswordBytes(*request.typed);
}

void CFlowFamilyDialog::StateReadAdapterData() {
  if (!IsState(kStateReadAdapterData)) return;
  PublishStateUi(kStateReadAdapterData);
  PostProgress(kCodeRefreshConfig);
  PostProgress(kCodeReadPercent, 0);
  PostProgress(kCodeOperationStart);
  // A batch reads nothing: the next chip is waiting.
  bool handedOver = false;
  if (!m_batch) {
    Events events(*this, kStateReadAdapterData);
    handedOver = ReadOfflineData(events);
  }
  if (!handedOver) LeaveAdapterData();
  PostProgress(kCodeOperationEnd);
}

void CFlowFamilyDialog::LeaveAdapterData() {
  PostProgress(kCodeRefreshFiles, 0);
  // Only while still current: a Stop pressed meanwhile keeps the window's choice.
  ChangeState(kStateReadAdapterData, kStateCheckTarget);
}

bool CFlowFamilyDialog::ReadOfflineData(flows::FlowEvents& events) {
  Lock();
  m_offlineData.clear();
  Unlock();
  bool handedOver = false;
  auto take = [this](flows::OfflineReadResult& out) {
    Lock();
    if (out.accepted) m_strOfflineSettings = out.settingsText.c_str();
    m_offlineData = std::move(out.regions);
    if (out.config) m_adapterConfig = *out.config;
    if (!out.configWords.empty()) m_adapterWords = out.configWords;
    Unlock();
    if (out.accepted) SetInfoText(out.settingsText.c_str());
    if (out.config) PostProgress(kCodeRefreshConfig);
  };
  // Where the reading hands its result over before its pause, the views show
  // it and the chip search is chosen while the adapter still waits.
  auto handOver = [&](flows::OfflineReadResult& out) {
    take(out);
    handedOver = true;
    LeaveAdapterData();
  };
  try {
    if (!m_ice) throw CICEException(RES(IDS_USB_DISCONNECTED).str(), 1);
    auto showPane = [this](const std::string& text) {
      Lock();
      m_strOfflineSettings = text.c_str();
      Unlock();
      SetInfoText(text.c_str());
    };
    flows::OfflineReadResult out = m_session.ReadOfflineData(
        m_workText, OfflinePageSize(), [this](uint32_t failed) { return AskOfflinePassword(failed); }, events, showPane,
        handOver);
    if (!handedOver) take(out);
  } catch (const CICEException&) {
    // A reading that fails shows nothing; the target is looked for all the
    // same. An adapter that went away is said at once, as while connecting:
    // what the reading made of its silence (a damaged header, say) is not
    // what happened.
    if (m_session.LinkLost() && !m_series.hooks.lostAdapterSoughtQuietly) {
      Lock();
      m_lostLinkText = RES(IDS_USB_DISCONNECTED).str();
      Unlock();
      if (!ChangeState(kStateReadAdapterData, kStateDisconnected)) {
        Lock();
        m_lostLinkText.clear();
        Unlock();
      }
    }
  }
  return handedOver;
}

// ---------------------------------------------------------------- offline image

std::optional<std::filesystem::path> CFlowFamilyDialog::AskOfflineFolder() {
  // Only the folder is the user's: the file takes the adapter generation's name.
  CFolderPickerDialog dlg(RES(IDS_SELECT_DEST_DIR).c_str(), nullptr, this);
  if (dlg.DoModal() != IDOK) return std::nullopt;
  return std::filesystem::path(dlg.GetFolderPath().str());
}

void CFlowFamilyDialog::CreateOfflineFile() {
  Lock();
  const bool ready = IsState(kStateConnected) || IsState(kStateCheckTarget);
  Unlock();
  if (!ready) return;
  // The image file's name is the adapter generation's; the user picks where it goes.
  const std::optional<std::filesystem::path> folder = AskOfflineFolder();
  if (!folder) return;
  Lock();
  m_offlineFolder = *folder;
  Unlock();
  // The image file is an operation like any other: the same checks, the same
  // confirmation, the regions as the window holds them.
  StartOperation(1);
}

std::string CFlowFamilyDialog::ImageFileRefusal() const {
  if (!m_series.hooks.imageFileRefusesSerialAndLimits) return {};
  const CAppConfig_All& c = *m_pConfig;
  // The adapter numbers and counts what it programs itself; an image file
  // written elsewhere would silently lack them.
  if (c.*m_keys.serialNumber) return RES(IDS_ERROR_US_FILE_WRITE_SN).str();
  if ((c.*m_keys.offlineMode) && ((c.*m_keys.usePassword) || (c.*m_keys.offlineLimit)))
    return RES(IDS_ERROR_US_FILE_OFFLINE_PASSWORD_LIMIT).str();
  return {};
}

int CFlowFamilyDialog::GetOfflineOptions() {
  const CAppConfig_All& c = *m_pConfig;
  if (!(c.*m_keys.offlineMode)) return 0;
  return ((c.*m_keys.usePassword) ? 1 : 0) | ((c.*m_keys.offlineLimit) ? 2 : 0);
}

void CFlowFamilyDialog::CreateOtpMemoryFile() {
  const std::optional<OtpMemoryArea> area = OtpMemory();
  if (!area) return;
  CDialogOTPMemory dlg(area->readable && m_ice ? FamilyOtpReader(*this) : OtpAreaReader{}, area->base, area->size,
                       area->entries, nullptr);
  dlg.DoModal();
}

void CFlowFamilyDialog::StateCreateOffline() {
  if (!IsState(kStateCreateOffline)) return;
  const StateId back = GetPrevState();
  PublishStateUi(kStateCreateOffline);
  PostProgress(kCodeRefreshConfig);
  PostProgress(kCodeOperationStart);
  Events events(*this, kStateCreateOffline);
  auto eraseAdapterImage = [this] {
    if (m_offlineToFile || !m_ice || !FailedDownloadErasesAdapterImage()) return;
    try {
      EraseAdapterOfflineData(m_ice.get());
    } catch (const CICEException&) {
      // The build's own error is the one told.
    }
  };
  try {
    CreateOffline(events);
    Lock();
    if (IsState(kStateCreateOffline)) SetNextState(back);
    Unlock();
  } catch (const flows::BuildRefused& e) {
    eraseAdapterImage();
    if (IsState(kStateCreateOffline)) {
      WorkerMessageBox(CString(e.GetText()), MB_ICONERROR);
      Lock();
      if (IsState(kStateCreateOffline)) SetNextState(back);
      Unlock();
    }
  } catch (const CICEException& e) {
    eraseAdapterImage();
    if (IsState(kStateCreateOffline)) {
      WorkerMessageBox(CString(e.GetText()), MB_ICONERROR);
      ChangeState(kStateCreateOffline, kStateNoAdapter);
    }
  }
  Lock();
  m_offlineToFile = false;
  Unlock();
  PostProgress(kCodeOperationEnd);
  PostProgress(kCodeOperationDone);
}

flows::FamilyJob CFlowFamilyDialog::BuildOfflineJob(bool toFile, const std::filesystem::path& folder) const {
  const CAppConfig_All& c = *m_pConfig;
  const FamilyKeys& k = m_keys;
  flows::FamilyJob job = BuildJob();
  flows::JobOffline& o = job.offline;
  o.imageFile = toFile;
  o.folder = folder;
  o.usePassword = c.*k.usePassword;
  o.password = c.*k.password;
  o.limit = c.*k.offlineLimit;
  o.limitCount = static_cast<uint32_t>(c.*k.offlineCount);
  // A settings block without these keys leaves the image's defaults.
  o.autoStart = k.offlineAuto && c.*k.offlineAuto;
  o.supplyPower = !k.supplyPower || c.*k.supplyPower;
  // A block that keeps the power choice in its supply flag cuts the supply
  // after each offline run where its disconnect sends the power-off reset.
  o.powerOffAfter = k.powerChoiceInSupplyFlag && k.supplyPower ? k.powerOffResetAtDisconnect && !(c.*k.supplyPower)
                                                               : m_powerOffAfterDisconnect;
  o.directProgramming = m_directProgramming;
  o.voltageMv = static_cast<uint16_t>(VoltageMv());
  // Families whose chips run no algorithm keep no stack sizes.
  if (k.stackSize) o.stackSize = static_cast<uint32_t>(c.*k.stackSize);
  if (k.randomStackSize) o.randomStackSize = static_cast<uint32_t>(c.*k.randomStackSize);
  o.verify = c.*k.verify;
  o.partName = PartNumberText().str();
  o.defaultProductId = m_defaultPart.productId;
  o.defaultPartCode = m_defaultPart.partCode;
  o.checkPid = CheckPid();
  // The first four as their texts read, the rest as the window shows them.
  ConfigSet shown = ConfigTextSet();
  const std::array<uint32_t, 4> first = ConfigTextWords();
  std::copy(first.begin(), first.end(), shown.begin());
  o.shownConfig.assign(shown.begin(), shown.end());
  o.programConfig = m_programConfig;
  for (size_t f = 0; f < m_rows.size(); ++f)
    if (const MultiFileSet* list = FileListOf(f); list && list->InUse() && m_files[f].program)
      o.listSums[m_rows[f].kind] = list->FirstFileSum();
  FillOfflineJob(job);
  return job;
}

void CFlowFamilyDialog::CreateOffline(flows::FlowEvents& events) {
  if (!m_ice) throw CICEException(RES(IDS_USB_DISCONNECTED).str(), 1);
  Lock();
  const bool toFile = m_offlineToFile;
  const std::filesystem::path folder = m_offlineFolder;
  const flows::FamilyJob job = BuildOfflineJob(toFile, folder);
  const flows::ChipLayout layout = m_layout, part = PartLayout();
  Unlock();
  // After the chip's reset (where the series resets it): the adapter is asked
  // whether it takes offline images.
  const auto adapterCheck = [&] {
    // A chip reset for the build runs now: the disconnect lets it go as after
    // a program run that reset it.
    if (m_series.hooks.offlineResetsChip) m_programmed = true;
    if (!toFile && SendProgress(kCodeOfflineDownloadCheck, reinterpret_cast<LPARAM>(m_ice.get())) == 0)
      throw CICEException(RES(IDS_NO_OFFLINE_DOWNLOAD).str(), 1);
  };
  // The adapter data shown before is not what the new image holds: whatever
  // the build leaves, the views start empty (a file is read back into them as
  // a download is); a series keeping them through the image's checks empties
  // them once the checks have passed.
  const auto emptyViews = [&] {
    Lock();
    m_offlineData.clear();
    Unlock();
  };
  const bool keptThroughChecks = m_series.hooks.offlineViewsKeptThroughChecks;
  const flows::Session::OfflineOutcome out = m_session.CreateOffline(
      job, layout, part, m_workText, events,
      [&] {
        adapterCheck();
        if (!keptThroughChecks) emptyViews();
      },
      [&] {
        if (keptThroughChecks) emptyViews();
      });
  PostProgress(kCodeRefreshFiles, 0);
  if (!out.completed) return;
  Lock();
  m_offlineData = out.readBack;
  if (out.config) m_adapterConfig = *out.config;
  m_adapterWords = OfflineRecordAfterBuild(out.configWords);
  Unlock();
  PostProgress(kCodeRefreshFiles, 0);
  PostProgress(kCodeRefreshConfig);
  if (toFile) {
    if (IsState(kStateCreateOffline))
      WorkerMessageBox(CString(text::SafeFormat(RES(IDS_CREATE_OFFLINE_US_FILE_OK).str(), out.file.string())),
                       MB_ICONINFORMATION);
    return;
  }
  if (m_pConfig->*m_keys.serialNumber && job.offline.limit)
    PostProgress(kCodeSerialNumbersUsed, job.offline.limitCount);
  const std::string text = m_session.OfflineInfoText(m_workText, OfflinePageSize(), events);
  Lock();
  m_strOfflineSettings = text.c_str();
  // The pane names the chip the image was built for and tells what the image
  // does (in the series' order).
  const CString chip = m_chipInfo;
  Unlock();
  const bool infoFirst = m_series.hooks.offlineInfoBeforeChip;
  SetInfoText(chip.IsEmpty() ? CString(text.c_str())
              : infoFirst    ? CString((text + "\n" + chip.str()).c_str())
                             : CString((chip.str() + "\n" + text).c_str()));
  if (!IsState(kStateCreateOffline)) return;
  // An adapter that refused the new password keeps counting the failed tries
  // of before toward the erase of its data: the success is told with a warning.
  if (out.passwordRefused)
    WorkerMessageBox(CString((RES(IDS_PROGRAM_OFFLINE_FLASH_OK).str() + "\n\n" + kOfflinePasswordRefusedText).c_str()),
                     MB_ICONWARNING);
  else
    WorkerMessageBox(RES(IDS_PROGRAM_OFFLINE_FLASH_OK), MB_ICONINFORMATION);
}

}  // namespace quillon::families
