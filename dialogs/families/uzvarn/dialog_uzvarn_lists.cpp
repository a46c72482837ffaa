// The Uzvarn window's own lists and files: the multi-binary list APROM is made
// of, the secure-key and OTP files, the KPROM options, the device-kind menu and
// the key-protection counters it shows.
#include <algorithm>
#include <array>
#include <filesystem>

#include "common/hex_bin_file.hpp"
#include "config/config.hpp"
#include "dialogs/base/project_io.hpp"
#include "dialogs/families/uzvarn/dialog_uzvarn.hpp"
#include "dialogs/settings/keys/secure_key_dialog.hpp"
#include "dialogs/settings/keys/dialog_secret_words.hpp"
#include "dialogs/settings/options/dialog_file_list.hpp"
#include "drivers/axf.hpp"
#include "flows/plan.hpp"
#include "flows/region_offset.hpp"
#include "flows/setting_files.hpp"
#include "flows/spi_flash.hpp"
#include "platform/os/trace_log.hpp"
#include "platform/text/safe_format.hpp"
#include "platform/text/string_ids.hpp"
#include "platform/ui/res_strings.hpp"

namespace quillon::families {

namespace {
// The multi-binary list's files start on 4 KiB boundaries.
constexpr uint32_t kMultiBinaryAlignment = 4096;
// CONFIG0 bit 5 clear: the chip boots through the secure key's boot loader.
constexpr uint32_t kConfig0NoBootLoader = 1u << 5;
// The OTP memory file: the area and its 256 entries.
}  // namespace

std::string UzvarnKeyStatusText(uint32_t entryWord, uint32_t powerOnWord) {
  return text::SafeFormat("KE: (%d/%d)\nKP: (%d/%d)", static_cast<int>(entryWord & 0x1F),
                          static_cast<int>((entryWord >> 8) & 0x1F), static_cast<int>(powerOnWord & 7),
                          static_cast<int>((powerOnWord >> 8) & 7));
}

void CDialog_Uzvarn::ShowKeyCounters(const flows::UzvarnRun& steps) {
  const auto counters = steps.KeyCounters();
  if (!counters) return;
  Lock();
  m_keyStatus = UzvarnKeyStatusText((*counters)[0], (*counters)[1]);
  Unlock();
}

std::optional<flows::ChipLayout> CDialog_Uzvarn::PlannedLayout(bool program) const {
  // The CONFIG words the Start leaves: those it writes, the erased ones when it
  // only erases them, else the chip's.
  std::array<uint32_t, 4> words = m_layout.config;
  if (m_programConfig) {
    const std::array<uint32_t, 4> written = ConfigToProgram();
    words[0] = program ? written[0] : 0xFFFFFFFFu;
    words[1] = program ? written[1] : 0xFFFFFFFFu;
  }
  flows::ChipLayout planned = m_layout;
  if (m_desc.program.layoutFor && !m_desc.program.layoutFor(m_layout, words, planned)) return std::nullopt;
  return planned;
}

CString CDialog_Uzvarn::StartFilesRefusal(const flows::StartSelection& selection,
                                          const flows::ChipLayout& planned) const {
  if (!selection.program) return {};
  const CAppConfig_All& c = *m_pConfig;
  auto exceeds = [&](int kind) {
    const flows::TextRef& t = flows::RegionTextsOf(m_desc.program, kind).exceeds;
    return LoadResString(t.id, t.name);
  };
  // Each file where the planned words place its region: one that cannot fit
  // is refused before the chip's key is asked for it.
  for (size_t f = 0; f < m_rows.size(); ++f) {
    if (!m_files[f].program) continue;
    if (CString refusal = FileRefusal(f); !refusal.IsEmpty()) return refusal;
    const int kind = m_rows[f].kind;
    const flows::RegionLayout* region = flows::RegionBounds(planned, kind);
    uint64_t room = region ? region->size : 0;
    uint64_t length = m_files[f].image.m_length;
    if (kind == flows::kRegionAprom) {
      room = m_apromOffset < room ? room - m_apromOffset : 0;
      if (m_multiBinary) {
        length = 0;
        for (const flows::UzvarnMultiBinaryEntry& e : MultiBinaryEntries())
          length = std::max<uint64_t>(length, uint64_t(e.offset) + e.bytes.size());
      }
    }
    if (length > room) return exceeds(kind);
  }
  // The files beside the rows, read as the run reads them.
  if (c.Wozrik_program_spi && !VexlinKind()) {
    const std::optional<std::vector<uint8_t>> spi =
        flows::SettingNamesFile(c.Wozrik_file_spi)
            ? flows::LoadSettingImage(c.Wozrik_file_spi, c.Wozrik_name_spi, flows::kUzvarnSpiImageCapacity,
                                      flows::kSpiFlashPage)
            : std::nullopt;
    if (!spi || spi->empty())
      return LoadResString(IDS_CAN_NOT_LOAD_SPIFLASH_PROGRAMMING, "IDS_CAN_NOT_LOAD_SPIFLASH_PROGRAMMING");
    // The flash the connect found, from the base on.
    const uint32_t size = m_spiCommands ? m_spiCommands->size : 0;
    if (size != 0 && uint64_t(m_spiBase) + spi->size() > size) return exceeds(flows::kRegionExternalFlash);
  }
  if (c.Wozrik_program_otp &&
      !(flows::SettingNamesFile(c.Wozrik_file_otp) &&
        flows::LoadSettingImage(c.Wozrik_file_otp, c.Wozrik_name_otp, flows::kUzvarnOtpSize, 4).has_value()))
    return LoadResString(IDS_CAN_NOT_LOAD_OTP_PROGRAMMING, "IDS_CAN_NOT_LOAD_OTP_PROGRAMMING");
  if (c.Wozrik_program_kprom && m_kpromOptionsPending)
    return LoadResString(IDS_LOCK_KEY_NOT_FOUND, "IDS_LOCK_KEY_NOT_FOUND");
  return {};
}

CFlowFamilyDialog::StartGateEnd CDialog_Uzvarn::CheckChipAtStart(const flows::StartSelection& selection,
                                                                 flows::FlowEvents& events) {
  // The regions as the words the Start leaves place them; a part those words
  // do not describe is not known.
  Lock();
  const std::optional<flows::ChipLayout> planned = PlannedLayout(selection.program);
  Unlock();
  if (!planned) throw CICEException(LoadResString(IDS_UNKNOWN_DID, "IDS_UNKNOWN_DID").str(), 1);
  // The Vexlin kind's execute-only regions of the chip lie below the data flash
  // the words enable.
  Lock();
  std::string xom;
  if (selection.program && !selection.offline && VexlinKind() && m_uChipSeries != kSeriesLavrixen)
    xom = flows::UzvarnXomOverDataFlashRefusal(m_layout.xom, XomStartOf(selection, *planned));
  Unlock();
  if (!xom.empty()) throw CICEException(xom, 1);
  // The information block: its regions, the files that would meet it, a block
  // outside the run's regions asked about (or refused).
  if (!InfoBlockStartAllowed(selection, *planned)) return StartGateEnd::Ended;
  Lock();
  const CString refusal = StartFilesRefusal(selection, *planned);
  Unlock();
  if (!refusal.IsEmpty()) throw CICEException(refusal.str(), 1);
  flows::KpromStartGate gate;
  gate.statusAddress = flows::kUzvarnKeyStatus;
  Lock();
  const CAppConfig_All& c = *m_pConfig;
  // What the Start's choices name, as the key guards them. The whole-chip
  // erase is the chip's own way out of its key protection: it needs no key.
  flows::KeyGuardedChoice choice = StartKeyChoice(selection);
  choice.wholeChip = false;
  choice.xom = c.Wozrik_xom_write_flag != 0;
  choice.kprom = c.Wozrik_program_kprom;
  choice.secureKeyBootsFromAprom = c.Wozrik_program_securekey && (ConfigTextWords()[0] & 0x80u);
  // A batch gives the key of the Options, once they were confirmed.
  if (!m_programOptionsPending)
    gate.batchKey = std::array<uint32_t, 3>{c.Wozrik_program_option_key0, c.Wozrik_program_option_key1,
                                            c.Wozrik_program_option_key2};
  Unlock();
  return PassKeyGate(gate, choice, true, IDC_UZ_KEY_STATUS, &UzvarnKeyStatusText, m_keyStatus, events);
}

void CDialog_Uzvarn::FillConnectJob(flows::FamilyJob& job) const {
  // The SPI fields as they stand: where a connect reads the board's flash from,
  // how far, and the cipher's key words.
  flows::UzvarnJobChoice choice;
  choice.spiKey0 = m_spiKey0;
  choice.spiKey1 = m_spiKey1;
  choice.spiReadSize = m_spiReadSize;
  job.offsets[flows::kRegionExternalFlash] = m_spiBase;
  job.family = std::move(choice);
}

void CDialog_Uzvarn::ChipConnected() {
  // What the connect step found: the key counters; the standard kind's SPI
  // flash id for the chip texts, its commands and size for the SPI fields and
  // the offline image.
  const auto* steps = dynamic_cast<const flows::UzvarnRun*>(&m_session.FamilySteps());
  if (!steps) return;
  ShowKeyCounters(*steps);
  const flows::UzvarnConnectFindings& found = steps->AtConnect();
  Lock();
  m_spiId = found.spiProbe ? static_cast<int64_t>(found.spiProbe->jedecId) : -1;
  if (found.spiProbe && found.spiProbe->commands) m_spiCommands = found.spiProbe->commands;
  m_spiFound = found.spiProbe && found.spiProbe->commands;
  TakeSpiReadBack(found.spiRead.value_or(std::vector<uint8_t>{}));
  // The identified chip's SPROM size decides again whether the file brings
  // the last byte.
  const bool taken = TakeSpromLastByte();
  Unlock();
  if (taken) PostProgress(kCodeRefreshConfig);
}

bool CDialog_Uzvarn::TakeSpromLastByte() {
  const int f = FileOfKind(flows::kRegionSprom);
  if (f < 0) return false;
  const CHexBinFile& image = m_files[static_cast<size_t>(f)].image;
  if (!image.IsLoaded()) return false;
  const flows::RegionLayout* sprom = m_layout.Find(flows::kRegionSprom);
  const uint32_t size = sprom ? sprom->size : 4096;
  m_spromLastByte = image.m_length == size && image.m_length != 0 && image.m_length <= image.m_data.size()
                        ? image.m_data[image.m_length - 1]
                        : 0xFF;
  return true;
}

void CDialog_Uzvarn::ShowSpromLastByte() {
  Lock();
  const uint8_t last = m_spromLastByte;
  Unlock();
  SetDlgItemText(IDC_PV_LAST_BYTE, text::SafeFormat("%02X", last).c_str());
}

void CDialog_Uzvarn::OnRefreshConfig() {
  CBankOffsetWindow::OnRefreshConfig();
  ShowSpromLastByte();
}

std::vector<flows::UzvarnMultiBinaryEntry> CDialog_Uzvarn::MultiBinaryEntries() const {
  std::vector<flows::UzvarnMultiBinaryEntry> out;
  for (const ::quillon::settings::FileListRow& row : m_multiBinaryRows) {
    if (!row.checked || row.data.empty() || row.size == 0) continue;
    const size_t n = std::min<size_t>(row.data.size(), row.size);
    out.push_back({row.offset, std::vector<uint8_t>(row.data.begin(), row.data.begin() + n)});
  }
  return out;
}

bool CDialog_Uzvarn::FileReady(size_t f) const {
  if (m_rows[f].kind == flows::kRegionAprom && m_multiBinary) return !MultiBinaryEntries().empty();
  return CBankOffsetWindow::FileReady(f);
}

std::string CDialog_Uzvarn::FileProblem(size_t f) const {
  // In multi-binary mode APROM is the list, not the APROM file.
  if (m_rows[f].kind == flows::kRegionAprom && m_multiBinary) return {};
  return CBankOffsetWindow::FileProblem(f);
}

void CDialog_Uzvarn::OnMultiBinaryList() {
  Lock();
  const std::vector<::quillon::settings::FileListRow> rows = m_multiBinaryRows;
  Unlock();
  CDialog_IAP dlg(kMultiBinaryAlignment, this);
  dlg.SetRows(rows);
  if (dlg.DoModal() != IDOK) return;
  Lock();
  m_multiBinaryRows = dlg.Results();
  Unlock();
  ShowSecurityPaths();
}

void CDialog_Uzvarn::OnMultiBinaryMode() {
  const bool on = IsDlgButtonChecked(IDC_UZ_CHECK_MULTI_BINARY) == BST_CHECKED;
  Lock();
  m_multiBinary = on;
  const bool offlineMode = m_pConfig->*m_keys.offlineMode;
  Unlock();
  // In the mode APROM is the list: the APROM file and its offset are not used.
  if (on) SetDlgItemText(IDC_PV_APROM_OFFSET, "0");
  GetDlgItem(IDC_PV_APROM_OFFSET)->EnableWindow(!on && !offlineMode);
  GetDlgItem(IDC_PV_APROM_FILE)->EnableWindow(!on);
  GetDlgItem(IDC_UZ_MULTI_BINARY_FILE)->EnableWindow(on);
  ShowSecurityPaths();
}

void CDialog_Uzvarn::OnSecureKeyFile() {
  // The key is read by the Start that writes it, checked against the kind then.
  if (ChooseSettingFile(LoadResString(IDS_BINARY_FILES2, "IDS_BINARY_FILES2").c_str(),
                        &CAppConfig_All::Wozrik_file_securekey, &CAppConfig_All::Wozrik_name_securekey))
    ShowSecurityPaths();
}

void CDialog_Uzvarn::OnOtpFile() {
  if (ChooseSettingFile(LoadResString(IDS_OTP_MEMORY_FILES, "IDS_OTP_MEMORY_FILES").c_str(),
                        &CAppConfig_All::Wozrik_file_otp, &CAppConfig_All::Wozrik_name_otp))
    ShowSecurityPaths();
}

void CDialog_Uzvarn::ShowSecurityPaths() {
  Lock();
  const std::string key = m_pConfig->Wozrik_file_securekey, otp = m_pConfig->Wozrik_file_otp;
  const std::string keySub = m_pConfig->Wozrik_name_securekey, otpSub = m_pConfig->Wozrik_name_otp;
  Unlock();
  auto shown = [&](const std::string& path, const std::string& sub) {
    if (!NamesAFile(path)) return std::string();
    const std::string name = std::filesystem::path(path).filename().string();
    return sub.empty() ? name : name + " " + sub;
  };
  SetDlgItemText(IDC_UZ_SECURE_KEY_PATH, shown(key, keySub).c_str());
  SetDlgItemText(IDC_UZ_OTP_PATH, shown(otp, otpSub).c_str());
}

void CDialog_Uzvarn::OnKpromOptions() {
  CDialogKeyOption dlg(1, VexlinKind() ? 1 : 0, this);
  Lock();
  dlg.m_setting.key = m_kpromKey;
  dlg.m_setting.powerOnLimit = m_kpromKeyErrorLimit;
  dlg.m_setting.perPowerOnLimit = m_kpromPowerOnLimit;
  dlg.m_setting.protection = m_kpromProtection;
  Unlock();
  if (dlg.DoModal() != IDOK) return;
  Lock();
  m_kpromKey = dlg.m_setting.key;
  m_kpromKeyErrorLimit = dlg.m_setting.powerOnLimit;
  m_kpromPowerOnLimit = dlg.m_setting.perPowerOnLimit;
  m_kpromProtection = static_cast<uint8_t>(dlg.m_setting.protection);
  m_kpromOptionsPending = false;
  Unlock();
}

void CDialog_Uzvarn::OnNameLabel(UINT id) {
  static constexpr std::pair<UINT, char> kMarks[] = {{IDC_PV_NAME_APROM, '0'}, {IDC_PV_NAME_DFLASH, '1'},
                                                     {IDC_PV_NAME_LDROM, '2'}, {IDC_PV_NAME_SPROM, '3'},
                                                     {IDC_UZ_NAME_SPI, '4'},   {IDC_UZ_NAME_SECURE_KEY, '5'}};
  const auto mark = std::find_if(std::begin(kMarks), std::end(kMarks), [id](const auto& m) { return m.first == id; });
  if (mark == std::end(kMarks) || !m_labelClicks.Click(mark->second)) return;
  const int aprom = FileOfKind(flows::kRegionAprom);
  if (aprom < 0) return;
  // Whoever traces the program sees that the sequence was taken.
  trace::Line("OK");
  Lock();
  // The request lasts as long as the window; the next adapter opening checks
  // the firmware against this file.
  m_ProjectConfig.m_sessionFlag = true;
  m_ProjectConfig.m_sessionText[CAppConfig_All::kSessionFirmwareImage] = m_files[static_cast<size_t>(aprom)].name.str();
  m_bFirmwareChecked = FALSE;
  Unlock();
  RefreshFile(aprom);
}

void CDialog_Uzvarn::ShapeOptionDialog(settings::ProgramOptions& options, settings::ProgramOptionContext& context) {
  OnSpiKeyDone();
  const bool spi = IsDlgButtonChecked(IDC_UZ_CHECK_SPI) == BST_CHECKED;
  Lock();
  const int mode = VexlinKind() ? 2 : spi && m_spiKey0 != 0 && m_spiKey1 != 0 ? 1 : 0;
  Unlock();
  context.variant = mode;
  if (mode == 1 && !options.disableCipher) options.verifySpi = false;
}

// Only an untick is undone: ticking a box the boot loader needs is what it asks.
void CDialog_Uzvarn::OnConfigCheck() {
  if (IsDlgButtonChecked(IDC_UZ_CHECK_SECURE_KEY) != BST_CHECKED ||
      IsDlgButtonChecked(IDC_FAMILY_CHECK_CONFIG) == BST_CHECKED)
    return;
  CheckDlgButton(IDC_FAMILY_CHECK_CONFIG, BST_CHECKED);
  MessageBox(LoadResString(IDS_SECURE_BOOT_WARNING, "IDS_SECURE_BOOT_WARNING").c_str(), nullptr, MB_ICONWARNING);
}

void CDialog_Uzvarn::OnKpromCheck() {
  if (IsDlgButtonChecked(IDC_UZ_CHECK_SECURE_KEY) != BST_CHECKED || VexlinKind() ||
      IsDlgButtonChecked(IDC_UZ_CHECK_KPROM) == BST_CHECKED)
    return;
  CheckDlgButton(IDC_UZ_CHECK_KPROM, BST_CHECKED);
  MessageBox(LoadResString(IDS_SECURE_BOOT_WARNING, "IDS_SECURE_BOOT_WARNING").c_str(), nullptr, MB_ICONWARNING);
}

void CDialog_Uzvarn::SyncSecureBootSelection() {
  Lock();
  const uint32_t config0 = ConfigTextWords()[0];
  const bool vexlin = VexlinKind();
  Unlock();
  if (config0 & kConfig0NoBootLoader) {
    CheckDlgButton(IDC_UZ_CHECK_SECURE_KEY, BST_UNCHECKED);
  } else {
    CheckDlgButton(IDC_FAMILY_CHECK_CONFIG, BST_CHECKED);
    CheckDlgButton(IDC_UZ_CHECK_SECURE_KEY, BST_CHECKED);
    if (!vexlin) CheckDlgButton(IDC_UZ_CHECK_KPROM, BST_CHECKED);
  }
  // A Start takes the selections from the boxes.
}

int CDialog_Uzvarn::FileOfKind(int kind) const {
  for (size_t f = 0; f < m_rows.size(); ++f)
    if (m_rows[f].kind == kind) return static_cast<int>(f);
  return -1;
}

bool CDialog_Uzvarn::ApromIsHex() const {
  const int f = FileOfKind(flows::kRegionAprom);
  if (f < 0) return false;
  const CHexBinFile& image = m_files[static_cast<size_t>(f)].image;
  return image.IsLoaded() && image.m_segmentCount > 0;
}

uint32_t CDialog_Uzvarn::ApromOffsetOf(const CString& typed) const {
  // Without a chip the window's part bounds it.
  const flows::ChipLayout layout = PartLayout();
  const flows::RegionLayout* aprom = layout.Find(flows::kRegionAprom);
  return flows::RegionOffset(typed.str(), aprom ? aprom->size : 0, flows::kUzvarnApromOffset);
}

void CDialog_Uzvarn::OnApromOffsetDone() {
  CString typed;
  GetDlgItemText(IDC_PV_APROM_OFFSET, typed);
  Lock();
  m_apromOffset = ApromOffsetOf(typed);
  const std::string shown = text::SafeFormat("%X", m_apromOffset);
  Unlock();
  if (shown != typed.str()) SetDlgItemText(IDC_PV_APROM_OFFSET, shown.c_str());
}

void CDialog_Uzvarn::ChooseRegionFile(int f) {
  m_choosingWithButton = true;
  CBankOffsetWindow::ChooseRegionFile(f);
  m_choosingWithButton = false;
}

bool CDialog_Uzvarn::TakesDroppedFile(int f) {
  Lock();
  const MultiFileSet* list = FileListOf(static_cast<size_t>(f));
  const bool listInUse = list && list->InUse();
  Unlock();
  return !listInUse;
}

bool CDialog_Uzvarn::TakeDroppedFile(CPoint at, const std::string& path) {
  if (DropLandsOn(IDC_UZ_SPI_PATH, at)) {
    TakeSpiFile(path);
    return true;
  }
  // The key file is read by the Start that writes it.
  std::string CAppConfig_All::*file = nullptr, CAppConfig_All::*name = nullptr;
  if (DropLandsOn(IDC_UZ_SECURE_KEY_PATH, at)) {
    file = &CAppConfig_All::Wozrik_file_securekey, name = &CAppConfig_All::Wozrik_name_securekey;
  } else if (DropLandsOn(IDC_UZ_OTP_PATH, at)) {
    const CWnd* button = GetDlgItem(IDC_UZ_OTP_FILE);
    if (!button || !button->IsWindowEnabled()) return true;
    file = &CAppConfig_All::Wozrik_file_otp, name = &CAppConfig_All::Wozrik_name_otp;
  } else {
    return false;
  }
  Lock();
  m_pConfig->*file = path;
  (m_pConfig->*name).clear();
  Unlock();
  ShowSecurityPaths();
  return true;
}

void CDialog_Uzvarn::RegionFileTaken(int f) {
  // Any region file chosen or dropped sets the Read Size back to the SPI file's.
  ResetSpiReadSize();
  if (f == FileOfKind(flows::kRegionSprom)) {
    // A dropped SPROM file leaves the last byte as it was.
    if (!m_choosingWithButton) return;
    Lock();
    const bool taken = TakeSpromLastByte();
    Unlock();
    if (taken) ShowSpromLastByte();
    return;
  }
  if (f != FileOfKind(flows::kRegionAprom)) return;
  Lock();
  const bool hex = ApromIsHex();
  const bool offset = !hex && !m_multiBinary && !(m_pConfig->*m_keys.offlineMode);
  if (hex) m_apromOffset = 0;
  Unlock();
  if (hex) SetDlgItemText(IDC_PV_APROM_OFFSET, "0");
  const CWnd* start = GetDlgItem(IDC_FAMILY_START);
  GetDlgItem(IDC_PV_APROM_OFFSET)->EnableWindow(offset && start && start->IsWindowEnabled() ? TRUE : FALSE);
}

CString CDialog_Uzvarn::ProgramFilesRefusal(bool program) const {
  if (CString refusal = CBankOffsetWindow::ProgramFilesRefusal(program); !refusal.IsEmpty()) return refusal;
  // An offline image, for the adapter or for an image file, takes the board's
  // flash and the OTP as files too: one that does not load is refused, not
  // left out of the image.
  const CAppConfig_All& c = *m_pConfig;
  if (program && (c.*m_keys.offlineMode || m_offlineToFile)) {
    if (c.Wozrik_program_spi && !VexlinKind() &&
        !(flows::SettingNamesFile(c.Wozrik_file_spi) &&
          flows::LoadSettingImage(c.Wozrik_file_spi, c.Wozrik_name_spi, flows::kUzvarnSpiImageCapacity,
                                  flows::kSpiFlashPage)))
      return LoadResString(IDS_CAN_NOT_LOAD_SPIFLASH_PROGRAMMING, "IDS_CAN_NOT_LOAD_SPIFLASH_PROGRAMMING");
    if (c.Wozrik_program_otp &&
        !(flows::SettingNamesFile(c.Wozrik_file_otp) &&
          flows::LoadSettingImage(c.Wozrik_file_otp, c.Wozrik_name_otp, flows::kUzvarnOtpSize, 4)))
      return LoadResString(IDS_CAN_NOT_LOAD_OTP_PROGRAMMING, "IDS_CAN_NOT_LOAD_OTP_PROGRAMMING");
  }
  if (program && m_pConfig->Wozrik_program_kprom && m_kpromOptionsPending)
    return LoadResString(IDS_LOCK_KEY_NOT_FOUND, "IDS_LOCK_KEY_NOT_FOUND");
  return {};
}

void CDialog_Uzvarn::AfterOptions() {
  Lock();
  m_programOptionsPending = false;
  const bool offline = m_pConfig->*m_keys.offlineMode;
  const bool offset = !offline && !m_multiBinary && !ApromIsHex();
  if (offline) m_apromOffset = 0;
  Unlock();
  // An offline image always starts at APROM's base.
  if (offline) SetDlgItemText(IDC_PV_APROM_OFFSET, "0");
  const CWnd* start = GetDlgItem(IDC_FAMILY_START);
  GetDlgItem(IDC_PV_APROM_OFFSET)->EnableWindow(offset && start && start->IsWindowEnabled() ? TRUE : FALSE);
}

void CDialog_Uzvarn::RefreshFile(int f, bool notify) {
  CBankOffsetWindow::RefreshFile(f, notify);
  if (f != FileOfKind(flows::kRegionAprom)) return;
  Lock();
  const RegionFile& file = m_files[static_cast<size_t>(f)];
  const MFilePath path = file.path;
  const bool plain = file.image.IsLoaded() && file.image.m_segmentCount == 0 && path.HasSubFile();
  Unlock();
  if (!plain) return;
  // The table is the container's that holds the APROM bytes it describes.
  const std::optional<std::vector<uint8_t>> table = ::quillon::dialogs::ReadProjectEntry(
      path.GetPath(), flows::kUzvarnSegmentTableName, 0, 4 + 8 * size_t{CHexBinFile::kMaxSegments});
  if (!table) return;
  Lock();
  RegionFile& now = m_files[static_cast<size_t>(f)];
  if (now.path == path && now.image.IsLoaded() && now.image.m_segmentCount == 0)
    flows::ApplyUzvarnSegmentTable(*table, now.image);
  Unlock();
}

void CDialog_Uzvarn::ExportRegions(CAppConfig_All* project, const CString& containerPath) {
  CBankOffsetWindow::ExportRegions(project, containerPath);
  struct Own {
    std::string CAppConfig_All::*file;
    std::string CAppConfig_All::*subFile;
    const char* tag;
  };
  static constexpr Own kOwn[] = {
      {&CAppConfig_All::Wozrik_file_spi, &CAppConfig_All::Wozrik_name_spi, "<SPIFlash>"},
      {&CAppConfig_All::Wozrik_file_securekey, &CAppConfig_All::Wozrik_name_securekey, "<SecureKey>"},
      {&CAppConfig_All::Wozrik_file_otp, &CAppConfig_All::Wozrik_name_otp, "<OTP>"},
  };
  for (const Own& own : kOwn) {
    Lock();
    const MFilePath source(m_pConfig->*own.file, m_pConfig->*own.subFile);
    const bool named = NamesAFile(m_pConfig->*own.file);
    Unlock();
    if (!named) continue;
    project->*own.file = containerPath.str();
    project->*own.subFile = own.tag;
    ExportRegionFile(containerPath, own.tag, source, 0xFF, false);
  }
  // The APROM bytes go plain; a HEX image's segments say where they belong.
  Lock();
  const int f = FileOfKind(flows::kRegionAprom);
  const std::vector<uint8_t> table =
      f < 0 ? std::vector<uint8_t>() : flows::UzvarnSegmentTable(m_files[static_cast<size_t>(f)].image);
  Unlock();
  if (!table.empty()) ExportRegionData(containerPath, flows::kUzvarnSegmentTableName, table);
}

void CDialog_Uzvarn::OpenSecureBootKeyDialog() {
  // Each dialog writes the key file itself; the window keeps nothing of it.
  Lock();
  const bool vexlin = VexlinKind();
  Unlock();
  if (vexlin) {
    CDialogEccSecureKeyOption dlg(nullptr);
    dlg.DoModal();
  } else {
    CDialogSecureKeyOption dlg(nullptr);
    dlg.DoModal();
  }
}

}  // namespace quillon::families
