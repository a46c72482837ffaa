// The Rozvek window's run beyond the on-chip regions: the board's SPI flash
// behind the chip's SPI-memory controller, the OTP area, the root-of-trust key
// and the key store's state.
#include <filesystem>
#include <fstream>
#include <iterator>

#include "common/hex_bin_file.hpp"
#include "catalogue/chip_texts.hpp"
#include "common/hex_text.hpp"
#include "common/mfile.hpp"
#include "config/config.hpp"
#include "dialogs/base/project_io.hpp"
#include "dialogs/families/common/image_file.hpp"
#include "dialogs/families/rozvek/dialog_rozvek.hpp"
#include "flows/families/pravex_offline.hpp"
#include "dialogs/settings/keys/dialog_secret_words.hpp"
#include "dialogs/settings/keys/imgtool_dialog.hpp"
#include "dialogs/settings/options/dialog_small_options.hpp"
#include "flows/families/hozmar.hpp"
#include "flows/flow_texts.hpp"
#include "flows/setting_files.hpp"
#include "platform/text/string_ids.hpp"
#include "platform/ui/res_strings.hpp"

namespace quillon::families {
namespace {

// A bank's list of files: an image of up to 1 MiB, its files at word offsets.
constexpr uint32_t kListCapacity = 0x100000u, kListAlignment = 4;

// The program selections of the security areas and the board's flash.
struct Selection {
  int check;
  bool CAppConfig_All::*setting;
};
constexpr Selection kSelections[] = {{IDC_RZ_CHECK_OTP, &CAppConfig_All::Wozrik_program_otp},
                                     {IDC_RZ_CHECK_ROTPK, &CAppConfig_All::Wozrik_program_securekey},
                                     {IDC_RZ_CHECK_SPIM, &CAppConfig_All::Wozrik_program_spi}};

std::string Hex(uint32_t v) {
  char text[16];
  std::snprintf(text, sizeof text, "%X", v);
  return text;
}

// The window's region rows: APROM (both banks), the data flash and LDROM.
constexpr RegionControls kRozvekControls[] = {
    {flows::kRegionAprom, IDC_PV_APROM_FILE, IDC_PV_APROM_PATH, IDC_PV_APROM_SIZE, IDC_PV_CHECK_APROM},
    {flows::kRegionDataFlashInAprom, IDC_PV_DFLASH_FILE, IDC_PV_DFLASH_PATH, IDC_PV_DFLASH_SIZE, IDC_PV_CHECK_DFLASH},
    {flows::kRegionLdrom, IDC_PV_LDROM_FILE, IDC_PV_LDROM_PATH, IDC_PV_LDROM_SIZE, IDC_PV_CHECK_LDROM},
    {flows::kRegionAprom1, IDC_PV_APROM_FILE, IDC_PV_APROM_PATH, IDC_PV_APROM_SIZE, IDC_PV_CHECK_BANK1},
};

}  // namespace

CDialog_Rozvek::CDialog_Rozvek(CAppConfig_All* settings, std::string* projectPath, uint32_t seriesId,
                               uint32_t displaySeriesId, CWnd* parent)
    : CBankOffsetWindow(settings, projectPath, seriesId, displaySeriesId, kRozvekTemplate, flows::RozvekRow(),
                        kRozvekControls, parent) {
  m_historyKey = &CAppConfig_All::Wozrik_config_history;
  // The board flash behind the SPIM has its pages after the rows': its file,
  // what the board's flash holds of the SPIM span, and the adapter's image of it.
  AddRegionPages(flows::kRegionExternalFlash, "SPIM");
  StartWorkerThread();
}
CDialog_Rozvek::~CDialog_Rozvek() { StopWorkerThread(); }

std::span<const CBankOffsetWindow::ProjectRecordTag> CDialog_Rozvek::ProjectRecords() const {
  static constexpr ProjectRecordTag kRecords[] = {{"<INDICATOR>", 520}, {"<CRC32>", 36}, {"<KS_OTPKEY>", 256}};
  return kRecords;
}

std::unique_ptr<settings::CDialogChipSetting_Tavrel> CDialog_Rozvek::ChipSettingDialog(const PartGroup& part,
                                                                                       const ChipFlashInfo& record) {
  (void)record;
  return std::make_unique<settings::CDialogChipSetting_Rozvek>(part.productId, part.partCode,
                                                               static_cast<int>(flows::kSeriesRozvek), this);
}

BEGIN_MESSAGE_MAP(CDialog_Rozvek, CBankOffsetWindow)
ON_BN_CLICKED(IDC_RZ_OTP_FILE, &CDialog_Rozvek::OnOtpFile)
ON_BN_CLICKED(IDC_RZ_ROTPK_FILE, &CDialog_Rozvek::OnRotpkFile)
ON_BN_CLICKED(IDC_RZ_SPIM_FILE, &CDialog_Rozvek::OnSpimFile)
ON_EN_KILLFOCUS(IDC_RZ_SPIM_START, &CDialog_Rozvek::OnSpimStartCheck)
ON_EN_KILLFOCUS(IDC_RZ_SPIM_SIZE, &CDialog_Rozvek::OnSpimSizeCheck)
ON_STN_CLICKED(IDC_RZ_MFP, &CDialog_Rozvek::OnSpimPins)
ON_STN_CLICKED(IDC_RZ_CIPHER, &CDialog_Rozvek::OnCipherKey)
ON_BN_CLICKED(IDC_RZ_CHECK_ROTPK, &CDialog_Rozvek::OnRotpkChecks)
ON_BN_CLICKED(IDC_RZ_CHECK_LOCK, &CDialog_Rozvek::OnRotpkChecks)
ON_BN_CLICKED(IDC_RZ_MULTI_FILE, &CDialog_Rozvek::OnMultiFileMode)
END_MESSAGE_MAP()

BOOL CDialog_Rozvek::OnInitDialog() {
  CBankOffsetWindow::OnInitDialog();
  // The options need no adapter: the user's from the window's opening.
  if (CWnd* options = GetDlgItem(IDC_FAMILY_OPTIONS)) options->EnableWindow(TRUE);
  // The pins and the cipher key are links, drawn as Options is.
  for (auto [id, link] : {std::pair{IDC_RZ_MFP, &m_linkMfp}, std::pair{IDC_RZ_CIPHER, &m_linkCipher}}) {
    if (!GetDlgItem(id) || !link->SubclassDlgItem(id, this)) continue;
    link->SetUnderline(1);
    link->SetColours(0xEE0000, 0xEE0000, 0xEE0000);
    link->SetAutoSize(false);
  }
  for (const Selection& s : kSelections) CheckDlgButton(s.check, m_pConfig->*s.setting ? BST_CHECKED : BST_UNCHECKED);
  CheckDlgButton(IDC_RZ_CHECK_LOCK, m_pConfig->Uzvarn_kprom_update ? BST_CHECKED : BST_UNCHECKED);
  Lock();
  ClearUnusableRows();
  Unlock();
  // The banks' offsets are kept in the settings.
  Lock();
  m_offsets.text[0] = Hex(m_pConfig->rozvek_aprom_offset).c_str();
  m_offsets.text[1] = Hex(m_pConfig->rozvek_aprom_bank1_offset).c_str();
  const CString offset = m_offsets.text[ShownBank()];
  Unlock();
  SetDlgItemText(IDC_PV_APROM_OFFSET, offset);
  // The SPIM span is the image's until the Size field says otherwise.
  CHexBinFile spi(flows::kRozvekSpiLimit);
  CString err;
  if (!m_pConfig->Wozrik_file_spi.empty()) {
    const MFilePath path(m_pConfig->Wozrik_file_spi, m_pConfig->Wozrik_name_spi);
    if (spi.Load(path, &err, 0xFF, flows::kRozvekSpiUnit)) {
      m_spimSize = spi.m_length;
      m_spimFileText = SizeAndChecksumText(spi.m_length, spi.m_checksum);
      ShowSpimFile(spi);
    } else {
      m_spimFileText = LoadFailureText(path, spi, err, true).c_str();
    }
  }
  ShowSecurityPaths();
  m_tips.Create(this);
  m_tips.Activate(TRUE);
  m_tips.SetTipTextColor(RGB(0, 0, 0));
  m_tips.SetDelayTime(200, 5000);
  const CString rotpkTip = LoadResString(IDS_TIP_WRITE_ROTPK, "IDS_TIP_WRITE_ROTPK");
  for (int id : {IDC_RZ_ROTPK_FILE, IDC_RZ_ROTPK_PATH})
    if (CWnd* w = GetDlgItem(id)) m_tips.AddTool(w, rotpkTip.c_str());
  ShowRootKeyTips();
  if (CMenu* menu = GetMenu())
    for (UINT id : {ID_TOOL_OTP_FILE, ID_TOOL_SIGNED_IMAGE}) menu->EnableMenuItem(id, MF_BYCOMMAND | MF_ENABLED);
  return TRUE;
}

void CDialog_Rozvek::StoreRootKeyChoice() {
  CAppConfig_All& c = *m_pConfig;
  c.Wozrik_program_securekey = IsDlgButtonChecked(IDC_RZ_CHECK_ROTPK) == BST_CHECKED;
  c.Uzvarn_kprom_update = IsDlgButtonChecked(IDC_RZ_CHECK_LOCK) == BST_CHECKED;
  c.Uzvarn_kprom_showkey = false;
  c.Uzvarn_kprom_keyen = flows::RozvekKeyEnable(c.Wozrik_program_securekey, c.Uzvarn_kprom_update);
}

void CDialog_Rozvek::OnRotpkChecks() {
  // The key bits follow the boxes at once, as an export reads them.
  Lock();
  StoreRootKeyChoice();
  Unlock();
  ShowRootKeyTips();
}

void CDialog_Rozvek::ShowRootKeyTips() {
  const bool rotpk = IsDlgButtonChecked(IDC_RZ_CHECK_ROTPK) == BST_CHECKED;
  const bool lock = IsDlgButtonChecked(IDC_RZ_CHECK_LOCK) == BST_CHECKED;
  if (CWnd* w = GetDlgItem(IDC_RZ_CHECK_ROTPK))
    m_tips.UpdateTipText(rotpk ? LoadResString(IDS_TIP_WRITE_ROTPK, "IDS_TIP_WRITE_ROTPK").c_str() : "", w);
  if (CWnd* w = GetDlgItem(IDC_RZ_CHECK_LOCK))
    m_tips.UpdateTipText(lock ? LoadResString(IDS_TIP_LOCK_ROTPK, "IDS_TIP_LOCK_ROTPK").c_str() : "", w);
}

BOOL CDialog_Rozvek::PreTranslateMessage(MSG* msg) {
  m_tips.RelayEvent(msg);
  return CBankOffsetWindow::PreTranslateMessage(msg);
}

void CDialog_Rozvek::ShowSecurityPaths() {
  const CAppConfig_All& c = *m_pConfig;
  auto shown = [this](const std::string& file, const std::string& name) {
    return NamesAFile(file) ? FormatDisplayPath(MFilePath(file, name)) : CString();
  };
  SetDlgItemText(IDC_RZ_OTP_PATH, shown(c.Wozrik_file_otp, c.Wozrik_name_otp).c_str());
  SetDlgItemText(IDC_RZ_ROTPK_PATH, shown(c.rozvek_file_rotpk, c.rozvek_name_rotpk).c_str());
  SetDlgItemText(IDC_RZ_SPIM_PATH, shown(c.Wozrik_file_spi, c.Wozrik_name_spi).c_str());
  SetDlgItemText(IDC_RZ_SPIM_START, Hex(c.rozvek_spim_flash_base).c_str());
  SetDlgItemText(IDC_RZ_SPIM_SIZE, Hex(m_spimSize).c_str());
  SetDlgItemText(IDC_RZ_SPIM_INFO, NamesAFile(c.Wozrik_file_spi) ? m_spimFileText.c_str() : "");
}

CDialog_Rozvek::Capabilities CDialog_Rozvek::PartCapabilities() const {
  const flows::ChipLayout part = PartLayout();
  if (!part.record.familyName) return {};
  return {part.record.otp.base != kNoAddress && part.record.otp.size != 0, part.record.keyStore != 0,
          flows::RozvekHasSpim(part)};
}

void CDialog_Rozvek::ClearUnusableRows() {
  const Capabilities can = PartCapabilities();
  CAppConfig_All& c = *m_pConfig;
  if (!can.otp) {
    c.Wozrik_program_otp = false;
    CheckDlgButton(IDC_RZ_CHECK_OTP, BST_UNCHECKED);
  }
  if (!can.rotpk) {
    c.Wozrik_program_securekey = c.Uzvarn_kprom_update = false;
    c.Uzvarn_kprom_keyen = 0;
    for (int id : {IDC_RZ_CHECK_ROTPK, IDC_RZ_CHECK_LOCK}) CheckDlgButton(id, BST_UNCHECKED);
  }
  if (!can.spim) {
    c.Wozrik_program_spi = false;
    CheckDlgButton(IDC_RZ_CHECK_SPIM, BST_UNCHECKED);
  }
}

void CDialog_Rozvek::ShowPartSwitched(PartSource source) {
  CBankOffsetWindow::ShowPartSwitched(source);
  Lock();
  ClearUnusableRows();
  Unlock();
  ShowRootKeyTips();
}

void CDialog_Rozvek::OnPartInfoChanged(bool hasText) {
  CBankOffsetWindow::OnPartInfoChanged(hasText);
  Lock();
  ClearUnusableRows();
  Unlock();
  ShowRootKeyTips();
}

UiProfile CDialog_Rozvek::UiForState(StateId state) {
  UiProfile p = CBankOffsetWindow::UiForState(state);
  // An offline image is built only of a chip the window identified.
  if (state == kStateCheckTarget) p.Command({ID_TOOL_OFFLINE_FILE}, false);
  if (state == kStateConnected) p.Command({ID_TOOL_OFFLINE_FILE}, !m_batch);
  // As the region rows: a chip that answers, and no batch running; each
  // security row only where the part has its area.
  const bool open = (state == kStateCheckTarget || state == kStateConnected) && !m_batch;
  Lock();
  const Capabilities can = PartCapabilities();
  Unlock();
  p.Enable({IDC_RZ_OTP_FILE, IDC_RZ_CHECK_OTP}, open && can.otp);
  p.Enable({IDC_RZ_ROTPK_FILE, IDC_RZ_CHECK_ROTPK, IDC_RZ_CHECK_LOCK}, open && can.rotpk);
  p.Enable({IDC_RZ_SPIM_FILE, IDC_RZ_CHECK_SPIM, IDC_RZ_SPIM_START, IDC_RZ_SPIM_SIZE, IDC_RZ_MFP, IDC_RZ_CIPHER},
           open && can.spim);
  p.Enable({IDC_RZ_MULTI_FILE}, open);
  return p;
}

void CDialog_Rozvek::AlignOffsets() {
  CBankOffsetWindow::AlignOffsets();
  m_pConfig->rozvek_aprom_offset = m_offsets.value[0];
  m_pConfig->rozvek_aprom_bank1_offset = m_offsets.value[1];
}

void CDialog_Rozvek::ReadWindowValues() {
  CBankOffsetWindow::ReadWindowValues();
  for (const Selection& s : kSelections) m_pConfig->*s.setting = IsDlgButtonChecked(s.check) == BST_CHECKED;
  StoreRootKeyChoice();
  // A chip of another part may have come since the boxes were ticked.
  ClearUnusableRows();
  CString text;
  GetDlgItemText(IDC_RZ_SPIM_START, text);
  m_pConfig->rozvek_spim_flash_base = static_cast<uint32_t>(HexPrefixValue(text.str()));
  GetDlgItemText(IDC_RZ_SPIM_SIZE, text);
  m_spimSize = static_cast<uint32_t>(HexPrefixValue(text.str()));
}

flows::RozvekStartChoice CDialog_Rozvek::StartChoice(const flows::StartSelection& sel) const {
  const CAppConfig_All& c = *m_pConfig;
  flows::RozvekStartChoice x;
  x.erase = sel.erase;
  x.program = sel.program;
  x.offline = sel.offline;
  x.partialErase = flows::PartialErase(c, m_keys);
  x.otp = c.Wozrik_program_otp;
  x.rotpk = c.Wozrik_program_securekey;
  x.chipSetting = m_programConfig;
  x.serialNumber = c.*m_keys.serialNumber;
  x.serialAddress = c.*m_keys.snAddress;
  x.config = ConfigTextWords();
  x.keyEnable = flows::RozvekKeyEnable(c.Wozrik_program_securekey, c.Uzvarn_kprom_update);
  x.keyStoreState = m_keyStoreState.load();
  x.xomWriteFlag = c.Wozrik_xom_write_flag;
  x.xomSettings = {c.Wozrik_xom_setting0, c.Wozrik_xom_setting1, c.Wozrik_xom_setting2, c.Wozrik_xom_setting3};
  x.part = PartLayout();
  if (!x.part.partCode) x.part.partCode = m_defaultPart.partCode;
  if (!x.part.productId) x.part.productId = m_defaultPart.productId;
  return x;
}

std::string CDialog_Rozvek::FamilyStartRefusal(const flows::StartSelection& sel) const {
  // The serial number's range is among the family's checks, in their order.
  return flows::RozvekStartRefusal(StartChoice(sel));
}

void CDialog_Rozvek::AddStartWarnings(flows::StartSelection& sel) const {
  flows::AddRozvekStartWarnings(StartChoice(sel), sel);
}

bool CDialog_Rozvek::FamilySelectionMade() const {
  const CAppConfig_All& c = *m_pConfig;
  return c.Wozrik_program_spi || c.Wozrik_program_otp || c.Wozrik_program_securekey;
}

CString CDialog_Rozvek::ProgramFilesRefusal(bool program) const {
  // The chip's files, the OTP and the root key, then the board's SPI flash.
  if (CString refusal = ChipFilesRefusal(program); !refusal.IsEmpty()) return refusal;
  if (!program) return {};
  const CAppConfig_All& c = *m_pConfig;
  auto loads = [](const std::string& file, const std::string& name, uint32_t capacity, uint32_t unit) {
    return flows::SettingNamesFile(file) && flows::LoadSettingImage(file, name, capacity, unit).has_value();
  };
  if (c.Wozrik_program_otp &&
      !loads(c.Wozrik_file_otp, c.Wozrik_name_otp, flows::kRozvekOtpEntryBytes * flows::kRozvekOtpEntries, 4))
    return LoadResString(IDS_CAN_NOT_LOAD_OTP_PROGRAMMING, "IDS_CAN_NOT_LOAD_OTP_PROGRAMMING");
  // The key is the key file's, or the 64 bytes a project keeps.
  if (c.Wozrik_program_securekey &&
      (!flows::SettingNamesFile(c.rozvek_file_rotpk) || !flows::ReadRootKey(c.rozvek_file_rotpk, c.rozvek_name_rotpk)))
    return LoadResString(IDS_CAN_NOT_LOAD_SECURE_KEY_PROGRAMMING, "IDS_CAN_NOT_LOAD_SECURE_KEY_PROGRAMMING");
  if (CString refusal = PortFilesRefusal(program); !refusal.IsEmpty()) return refusal;
  if (c.Wozrik_program_spi &&
      !loads(c.Wozrik_file_spi, c.Wozrik_name_spi, flows::kRozvekSpiLimit, flows::kRozvekSpiUnit))
    return LoadResString(IDS_CAN_NOT_LOAD_SPIFLASH_PROGRAMMING, "IDS_CAN_NOT_LOAD_SPIFLASH_PROGRAMMING");
  return {};
}

uint32_t CDialog_Rozvek::SpimSize() {
  Lock();
  const uint32_t size = m_spimSize;
  Unlock();
  return size;
}

std::pair<uint32_t, uint32_t> CDialog_Rozvek::SpiWindow() const {
  // Without a chip the window's part places the SPI window; the reach is the
  // identified part's only.
  const flows::ChipLayout chip = PartLayout();
  const uint32_t limit = m_layout.productId != 0 ? flows::RozvekSpiLimit(chip) : flows::kRozvekSpiLimit;
  return {flows::RozvekSpiWindow(chip), limit};
}

void CDialog_Rozvek::OnOtpFile() {
  CFileDialog dlg(TRUE, nullptr, nullptr, OFN_FILEMUSTEXIST | OFN_HIDEREADONLY | OFN_ENABLESIZING,
                  LoadResString(IDS_OTP_MEMORY_FILES, "IDS_OTP_MEMORY_FILES").c_str(), this);
  if (dlg.DoModal() != IDOK) return;
  TakeOtpFile(dlg.GetPathName().str());
}

void CDialog_Rozvek::TakeOtpFile(const std::string& path) {
  Lock();
  m_pConfig->Wozrik_file_otp = path;
  m_pConfig->Wozrik_name_otp.clear();
  Unlock();
  ShowSecurityPaths();
}

void CDialog_Rozvek::OnRotpkFile() {
  CFileDialog dlg(TRUE, nullptr, nullptr, OFN_FILEMUSTEXIST | OFN_HIDEREADONLY | OFN_ENABLESIZING,
                  LoadResString(IDS_ROTPK_FILES, "IDS_ROTPK_FILES").c_str(), this);
  if (dlg.DoModal() != IDOK) return;
  TakeRotpkFile(dlg.GetPathName().str());
}

void CDialog_Rozvek::TakeRotpkFile(const std::string& path) {
  // A file the parser refuses changes nothing and says nothing.
  if (!flows::ReadRootKeyFile(path)) return;
  Lock();
  m_pConfig->rozvek_file_rotpk = path;
  m_pConfig->rozvek_name_rotpk.clear();
  Unlock();
  ShowSecurityPaths();
}

void CDialog_Rozvek::OnSpimFile() {
  CFileDialog dlg(TRUE, nullptr, nullptr, OFN_FILEMUSTEXIST | OFN_HIDEREADONLY | OFN_ENABLESIZING,
                  "Binary Files (*.bin;*.hex;*.rom)|*.bin;*.hex;*.rom|All Files|*.*||", this);
  if (dlg.DoModal() != IDOK) return;
  TakeSpimFile(dlg.GetPathName().str());
}

void CDialog_Rozvek::TakeSpimFile(const std::string& path) {
  CHexBinFile image(flows::kRozvekSpiLimit);
  CString err;
  const bool loaded = image.Load(MFilePath(path, std::string()), &err, 0xFF, flows::kRozvekSpiUnit);
  const auto [window, limit] = SpiWindow();
  (void)limit;
  if (!loaded) {
    // A file that does not load is the row's file all the same, told in its
    // info line as any region's; a Start refuses it.
    Lock();
    m_pConfig->Wozrik_file_spi = path;
    m_pConfig->Wozrik_name_spi.clear();
    m_pConfig->rozvek_spim_flash_base = window;
    m_spimSize = 0;
    m_spimFileText = LoadFailureText(MFilePath(path, std::string()), image, err, true).c_str();
    Unlock();
    ShowSecurityPaths();
    ShowSpimFile(image);
    SelectRegionPage(flows::kRegionExternalFlash);
    return;
  }
  const std::vector<flows::ImageSegment> segments = flows::SegmentsOf(image);
  // A HEX file names its own start; a binary starts at the window.
  const bool hex = image.m_segmentCount != 0 && !segments.empty();
  Lock();
  m_pConfig->Wozrik_file_spi = path;
  m_pConfig->Wozrik_name_spi.clear();
  m_pConfig->rozvek_spim_flash_base = hex ? segments.front().address : window;
  m_spimSize = image.m_length;
  m_spimFileText = SizeAndChecksumText(image.m_length, image.m_checksum);
  Unlock();
  ShowSecurityPaths();
  ShowSpimFile(image);
  SelectRegionPage(flows::kRegionExternalFlash);
}

void CDialog_Rozvek::ShowSpimFile(const CHexBinFile& image) {
  std::vector<uint8_t> shown;
  if (image.IsLoaded())
    shown.assign(image.m_data.begin(), image.m_data.begin() + std::min<size_t>(image.m_length, image.m_data.size()));
  ShowRegionPagesFile(flows::kRegionExternalFlash, std::move(shown));
}

void CDialog_Rozvek::TakeSpiReadBack(std::vector<uint8_t> bytes) {
  // The on-board SPIM page shows what the board's flash held of the span.
  if (bytes.empty())
    m_onBoard.erase(flows::kRegionExternalFlash);
  else
    m_onBoard[flows::kRegionExternalFlash] = bytes;
  m_spiReadBack = std::move(bytes);
}

bool CDialog_Rozvek::TakeDroppedFile(CPoint at, const std::string& path) {
  // Each row takes a dropped file while its button does.
  const std::pair<int, void (CDialog_Rozvek::*)(const std::string&)> rows[] = {
      {IDC_RZ_OTP_PATH, &CDialog_Rozvek::TakeOtpFile},
      {IDC_RZ_ROTPK_PATH, &CDialog_Rozvek::TakeRotpkFile},
      {IDC_RZ_SPIM_PATH, &CDialog_Rozvek::TakeSpimFile}};
  const int buttons[] = {IDC_RZ_OTP_FILE, IDC_RZ_ROTPK_FILE, IDC_RZ_SPIM_FILE};
  for (size_t i = 0; i < std::size(rows); ++i) {
    if (!DropLandsOn(rows[i].first, at)) continue;
    const CWnd* button = GetDlgItem(buttons[i]);
    if (button && button->IsWindowEnabled()) (this->*rows[i].second)(path);
    return true;
  }
  return false;
}

const MultiFileSet* CDialog_Rozvek::FileListOf(size_t f) const {
  const int kind = m_rows[f].kind;
  if (kind == flows::kRegionAprom) return &m_multi[0];
  if (kind == flows::kRegionAprom1) return &m_multi[1];
  return nullptr;
}

void CDialog_Rozvek::ExportRegions(CAppConfig_All* project, const CString& containerPath) {
  CBankOffsetWindow::ExportRegions(project, containerPath);
  Lock();
  const bool merged[2] = {m_multi[0].InUse(), m_multi[1].InUse()};
  Unlock();
  if (merged[0]) project->rozvek_aprom_offset = 0;
  if (merged[1]) project->rozvek_aprom_bank1_offset = 0;
}

void CDialog_Rozvek::OnMultiFileMode() {
  Lock();
  m_multi[ShownBank() ? 1 : 0].enabled = IsDlgButtonChecked(IDC_RZ_MULTI_FILE) == BST_CHECKED;
  Unlock();
  ShowBank();
}

void CDialog_Rozvek::BankShown(int bank) {
  Lock();
  const bool multi = m_multi[bank ? 1 : 0].enabled;
  Unlock();
  CheckDlgButton(IDC_RZ_MULTI_FILE, multi ? BST_CHECKED : BST_UNCHECKED);
}

void CDialog_Rozvek::ChooseRegionFile(int f) {
  Lock();
  const bool listed = FileListOf(static_cast<size_t>(f)) != nullptr;
  MultiFileSet& list = m_multi[m_rows[static_cast<size_t>(f)].kind == flows::kRegionAprom1 ? 1 : 0];
  const bool multi = listed && list.enabled;
  Unlock();
  if (!multi) return CBankOffsetWindow::ChooseRegionFile(f);
  // The list takes images as large as the largest bank, its files at word
  // offsets; a cancelled list dialog changes nothing.
  if (EditFileList(list, kListCapacity, kListAlignment)) ShowBank();
  Views().Select(Views().TabOf(ViewGroup::File, 0));
}

void CDialog_Rozvek::OnSpimStartCheck() {
  CString text;
  GetDlgItemText(IDC_RZ_SPIM_START, text);
  const auto [window, limit] = SpiWindow();
  Lock();
  m_pConfig->rozvek_spim_flash_base =
      flows::RozvekSpimStart(static_cast<uint32_t>(HexPrefixValue(text.str())), m_spimSize, window, limit);
  Unlock();
  ShowSecurityPaths();
}

void CDialog_Rozvek::OnSpimSizeCheck() {
  CString text;
  GetDlgItemText(IDC_RZ_SPIM_SIZE, text);
  const auto [window, limit] = SpiWindow();
  Lock();
  m_spimSize = flows::RozvekSpimSize(static_cast<uint32_t>(HexPrefixValue(text.str())),
                                     m_pConfig->rozvek_spim_flash_base, window, limit);
  Unlock();
  ShowSecurityPaths();
}

void CDialog_Rozvek::OnSpimPins() {
  CDialogSPIM_MFP dlg(this);
  dlg.m_nPinSelection = m_pConfig->rozvek_spim_option;
  if (dlg.DoModal() != IDOK) return;
  Lock();
  m_pConfig->rozvek_spim_option = dlg.m_nPinSelection;
  Unlock();
}

void CDialog_Rozvek::OnCipherKey() {
  CDialogCipherKey dlg(this);
  dlg.m_nEnable[0] = m_pConfig->rozvek_spim_cipher_enable ? 1 : 0;
  dlg.m_uWord[0] = m_pConfig->rozvek_spim_cipher_key1;
  dlg.m_uWord[1] = m_pConfig->rozvek_spim_cipher_key2;
  if (dlg.DoModal() != IDOK) return;
  Lock();
  m_pConfig->rozvek_spim_cipher_enable = dlg.m_nEnable[0] != 0;
  m_pConfig->rozvek_spim_cipher_key1 = dlg.m_uWord[0];
  m_pConfig->rozvek_spim_cipher_key2 = dlg.m_uWord[1];
  Unlock();
}

std::optional<CFlowFamilyDialog::OtpMemoryArea> CDialog_Rozvek::OtpMemory() const {
  const flows::ChipLayout chip = PartLayout();
  const uint32_t entries = flows::RozvekOtpEntries(chip);
  // The memory file lays out each entry's two data words, then one lock word
  // per entry: 12 bytes an entry.
  return OtpMemoryArea{flows::RozvekOtpBase(chip), 12 * entries, entries, true};
}

void CDialog_Rozvek::CreateSignedImage() {
  CDialogImgtool dlg(1, 0, 0, nullptr);
  dlg.DoModal();
}

std::vector<uint8_t> CDialog_Rozvek::SpiFlashReadBack() {
  Lock();
  auto copy = m_spiReadBack;
  Unlock();
  return copy;
}

uint32_t CDialog_Rozvek::KeyStoreState() { return m_keyStoreState.load(); }

void CDialog_Rozvek::LoadSettings() {
  CBankOffsetWindow::LoadSettings();
  // A project keeps the metadata its root key was filed with; another length
  // is not that record and changes nothing.
  if (!m_pProjectPath || !IsMultiFile(m_pProjectPath->c_str())) return;
  if (const auto bytes = dialogs::ReadProjectEntry(CString(*m_pProjectPath), "<KS_METADATA>", 32)) {
    std::array<uint32_t, 8> words{};
    for (size_t i = 0; i < words.size(); ++i)
      words[i] = uint32_t((*bytes)[4 * i]) | uint32_t((*bytes)[4 * i + 1]) << 8 | uint32_t((*bytes)[4 * i + 2]) << 16 |
                 uint32_t((*bytes)[4 * i + 3]) << 24;
    m_projectKeyMetadata = words;
  }
}

void CDialog_Rozvek::ExportFamilyRecords(CAppConfig_All& project, const CString& containerPath) {
  CBankOffsetWindow::ExportFamilyRecords(project, containerPath);
  project.Uzvarn_kprom_keyen = flows::RozvekKeyEnable(project.Wozrik_program_securekey, project.Uzvarn_kprom_update);
}

void CDialog_Rozvek::FillOfflineJob(flows::FamilyJob& job) const {
  job.offline.family = flows::RozvekOfflineChoice{m_projectKeyMetadata};
}

void CDialog_Rozvek::FillConnectJob(flows::FamilyJob& job) const {
  // The SPIM span the connect reads when the chip is read whole.
  flows::RozvekJobChoice choice;
  choice.spimStart = m_pConfig->rozvek_spim_flash_base;
  choice.spimSize = m_spimSize;
  job.family = std::move(choice);
}

void CDialog_Rozvek::ChipConnected() {
  // The key store's state word the connect read, and what its step found of
  // the board's SPI flash.
  Lock();
  m_keyStoreState = m_layout.keyStoreStatus;
  Unlock();
  const flows::RozvekConnectFindings* found = flows::RozvekAtConnect(m_session.FamilySteps());
  m_spiFlashId = found && found->spi.flashSize ? found->spi.flashId : 0;
  Lock();
  TakeSpiReadBack(found && found->spiRead ? *found->spiRead : std::vector<uint8_t>{});
  Unlock();
}

void CDialog_Rozvek::FillJob(flows::FamilyJob& job) const {
  CBankOffsetWindow::FillJob(job);
  // A list places its files from its bank's base.
  if (m_multi[0].enabled) job.offsets[flows::kRegionAprom] = 0;
  if (m_multi[1].enabled) job.offsets[flows::kRegionAprom1] = 0;
  const CAppConfig_All& c = *m_pConfig;
  flows::RozvekJobChoice choice;
  if (const auto* xom = std::any_cast<flows::PravexXomChoice>(&job.family)) choice.xom = *xom;
  choice.keyMetadata = m_projectKeyMetadata;
  choice.spimStart = c.rozvek_spim_flash_base;
  choice.spimSize = m_spimSize;
  job.family = std::move(choice);
  if (c.Wozrik_program_spi && !c.Wozrik_file_spi.empty()) {
    job.files[flows::JobFileKind::SpiFlash] = {c.Wozrik_file_spi, c.Wozrik_name_spi};
    // The span the Size field gives is erased, the image's when it gives none.
    flows::JobSpiFlash spi;
    if (m_spimSize) spi.eraseLength = m_spimSize;
    job.spiFlash = std::move(spi);
  }
  if (c.Wozrik_program_otp && !c.Wozrik_file_otp.empty())
    job.files[flows::JobFileKind::Otp] = {c.Wozrik_file_otp, c.Wozrik_name_otp};
  if (c.Wozrik_program_securekey && !c.rozvek_file_rotpk.empty())
    job.files[flows::JobFileKind::RootKey] = {c.rozvek_file_rotpk, c.rozvek_name_rotpk};
}

void CDialog_Rozvek::ProgramRan(const flows::ProgramOutcome& out) {
  Lock();
  const auto read = out.readBack.find(flows::kRegionExternalFlash);
  if (read != out.readBack.end()) TakeSpiReadBack(read->second);
  Unlock();
  m_keyStoreState = out.layout.keyStoreStatus;
}

}  // namespace quillon::families
