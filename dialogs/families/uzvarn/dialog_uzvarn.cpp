#include "dialogs/families/uzvarn/dialog_uzvarn.hpp"

#include <algorithm>

#include "catalogue/decoders.hpp"
#include "common/hex_bin_file.hpp"
#include "common/hex_text.hpp"
#include "dialogs/settings/config_dialog.hpp"
#include "dialogs/settings/config_windows.hpp"
#include "dialogs/settings/keys/key_file.hpp"
#include "dialogs/settings/security/classic_containers.hpp"
#include "flows/plan.hpp"
#include "flows/setting_files.hpp"
#include "flows/flow_texts.hpp"
#include "flows/spi_flash.hpp"
#include "platform/text/safe_format.hpp"
#include "platform/text/string_ids.hpp"
#include "platform/ui/res_strings.hpp"

namespace quillon::families {
namespace {

// The window's rows: LDROM, APROM, data flash, SPROM.
constexpr RegionControls kUzvarnControls[] = {
    {flows::kRegionLdrom, IDC_PV_LDROM_FILE, IDC_PV_LDROM_PATH, IDC_PV_LDROM_SIZE, IDC_PV_CHECK_LDROM},
    {flows::kRegionAprom, IDC_PV_APROM_FILE, IDC_PV_APROM_PATH, IDC_PV_APROM_SIZE, IDC_PV_CHECK_APROM},
    {flows::kRegionDataFlashInAprom, IDC_PV_DFLASH_FILE, IDC_PV_DFLASH_PATH, IDC_PV_DFLASH_SIZE, IDC_PV_CHECK_DFLASH},
    {flows::kRegionSprom, IDC_PV_SPROM_FILE, IDC_PV_SPROM_PATH, IDC_PV_SPROM_SIZE, IDC_PV_CHECK_SPROM},
};

const flows::PravexFamilyRow& RowOf(uint32_t seriesId) {
  const flows::PravexFamilyRow* row = flows::FindUzvarnRow(seriesId);
  return row ? *row : *flows::FindUzvarnRow(kSeriesUzvarn);
}

// The SPI flash's image is read in pages of 256 bytes.
constexpr uint32_t kSpiPage = 256;
// The span a read takes while no SPI file is named.
constexpr uint32_t kSpiReadSizeWithoutFile = 0x40000;

uint32_t HexWord(const CString& text) {
  return static_cast<uint32_t>(std::min<uint64_t>(HexPrefixValue(text.str()), 0xFFFFFFFFu));
}

}  // namespace

BEGIN_MESSAGE_MAP(CDialog_Uzvarn, CBankOffsetWindow)
ON_BN_CLICKED(IDC_FAMILY_START, &CDialog_Uzvarn::OnUzvarnStart)
ON_BN_CLICKED(IDC_UZ_SPI_FILE, &CDialog_Uzvarn::OnSpiFile)
ON_EN_KILLFOCUS(IDC_UZ_SPI_BASE, &CDialog_Uzvarn::OnSpiBaseDone)
ON_EN_CHANGE(IDC_UZ_SPI_READ_SIZE, &CDialog_Uzvarn::OnSpiReadSizeChange)
ON_EN_KILLFOCUS(IDC_UZ_SPI_KEY0, &CDialog_Uzvarn::OnSpiKeyDone)
ON_EN_KILLFOCUS(IDC_UZ_SPI_KEY1, &CDialog_Uzvarn::OnSpiKeyDone)
ON_EN_CHANGE(IDC_PV_LAST_BYTE, &CDialog_Uzvarn::OnLastByteChange)
ON_BN_CLICKED(IDC_FAMILY_SETTING, &CDialog_Uzvarn::OnSetting)
ON_BN_CLICKED(IDC_UZ_SECURE_KEY_FILE, &CDialog_Uzvarn::OnSecureKeyFile)
ON_BN_CLICKED(IDC_UZ_OTP_FILE, &CDialog_Uzvarn::OnOtpFile)
ON_BN_CLICKED(IDC_UZ_MULTI_BINARY_FILE, &CDialog_Uzvarn::OnMultiBinaryList)
ON_BN_CLICKED(IDC_UZ_CHECK_MULTI_BINARY, &CDialog_Uzvarn::OnMultiBinaryMode)
ON_BN_CLICKED(IDC_FAMILY_CHECK_CONFIG, &CDialog_Uzvarn::OnConfigCheck)
ON_BN_CLICKED(IDC_UZ_CHECK_KPROM, &CDialog_Uzvarn::OnKpromCheck)
ON_STN_CLICKED(IDC_UZ_KPROM_OPTIONS, &CDialog_Uzvarn::OnKpromOptions)
ON_EN_KILLFOCUS(IDC_PV_APROM_OFFSET, &CDialog_Uzvarn::OnApromOffsetDone)
ON_COMMAND_RANGE(IDC_PV_NAME_APROM, IDC_PV_NAME_LDROM, &CDialog_Uzvarn::OnNameLabel)
ON_COMMAND_RANGE(IDC_PV_NAME_SPROM, IDC_PV_NAME_SPROM, &CDialog_Uzvarn::OnNameLabel)
ON_COMMAND_RANGE(IDC_UZ_NAME_SPI, IDC_UZ_NAME_SECURE_KEY, &CDialog_Uzvarn::OnNameLabel)
END_MESSAGE_MAP()

CDialog_Uzvarn::CDialog_Uzvarn(CAppConfig_All* settings, std::string* projectPath, uint32_t seriesId,
                               uint32_t displaySeriesId, CWnd* parent)
    : CBankOffsetWindow(settings, projectPath, seriesId, displaySeriesId, kUzvarnTemplate, RowOf(seriesId),
                        kUzvarnControls, parent) {
  m_historyKey = &CAppConfig_All::Wozrik_config_history;
  // The Mervozal and Lavrixen series are of the Vexlin kind.
  m_vexlinChosen = seriesId != kSeriesUzvarn;
  // The board's SPI flash has its pages after the rows': its file, what the
  // chip's SPI flash holds, and what the adapter's offline image keeps of it.
  AddRegionPages(flows::kRegionExternalFlash, "SPI Flash");
  StartWorkerThread();
}

CDialog_Uzvarn::~CDialog_Uzvarn() { StopWorkerThread(); }

namespace {
// The protection selections and their settings.
struct Selection {
  int check;
  bool CAppConfig_All::*setting;
};
constexpr Selection kSelections[] = {{IDC_UZ_CHECK_OTP, &CAppConfig_All::Wozrik_program_otp},
                                     {IDC_UZ_CHECK_KPROM, &CAppConfig_All::Wozrik_program_kprom},
                                     {IDC_UZ_CHECK_SECURE_KEY, &CAppConfig_All::Wozrik_program_securekey},
                                     {IDC_UZ_CHECK_SPI, &CAppConfig_All::Wozrik_program_spi}};
}  // namespace

void CDialog_Uzvarn::DoDataExchange(CDataExchange* dx) {
  CBankOffsetWindow::DoDataExchange(dx);
  DDX_Control(dx, IDC_UZ_KPROM_OPTIONS, m_linkKprom);
}

BOOL CDialog_Uzvarn::OnInitDialog() {
  CBankOffsetWindow::OnInitDialog();
  // KPROM Options is a link as Options is.
  m_linkKprom.SetUnderline(1);
  m_linkKprom.SetColours(0xEE0000, 0xEE0000, 0xEE0000);
  m_linkKprom.SetAutoSize(false);
  for (const Selection& s : kSelections) CheckDlgButton(s.check, m_pConfig->*s.setting ? BST_CHECKED : BST_UNCHECKED);
  SetDlgItemText(IDC_UZ_SPI_PATH, NamesAFile(m_pConfig->Wozrik_file_spi) ? m_pConfig->Wozrik_file_spi.c_str() : "");
  SetDlgItemText(IDC_UZ_SPI_BASE, text::SafeFormat("%07X", m_spiBase).c_str());
  SetDlgItemText(IDC_UZ_SPI_KEY0, text::SafeFormat("%08X", m_spiKey0).c_str());
  SetDlgItemText(IDC_UZ_SPI_KEY1, text::SafeFormat("%08X", m_spiKey1).c_str());
  ResetSpiReadSize();
  ShowSecurityPaths();
  // The device-kind menu of a window without a chip, on the standard kind.
  if (m_uChipSeries == kSeriesUzvarn && m_kindMenu.LoadMenu(kUzvarnKindMenu))
    if (CMenu* kinds = m_kindMenu.GetSubMenu(0))
      kinds->CheckMenuRadioItem(ID_UZ_KIND_STANDARD, ID_UZ_KIND_VEXLIN, ID_UZ_KIND_STANDARD, MF_BYCOMMAND);
  SyncSecureBootSelection();
  if (CMenu* menu = GetMenu()) {
    menu->EnableMenuItem(ID_TOOL_OTP_FILE, MF_BYCOMMAND | MF_ENABLED);
    // The secure boot key's command waits for a chip (its kind chooses the key).
    menu->EnableMenuItem(ID_TOOL_SECURE_BOOT_KEY, MF_BYCOMMAND | MF_GRAYED);
  }
  return TRUE;
}

void CDialog_Uzvarn::OnPartInfoChanged(bool hasText) {
  CBankOffsetWindow::OnPartInfoChanged(hasText);
  if (CMenu* menu = GetMenu())
    menu->EnableMenuItem(ID_TOOL_SECURE_BOOT_KEY, MF_BYCOMMAND | (hasText ? MF_ENABLED : MF_GRAYED));
}

void CDialog_Uzvarn::OnSpiFile() {
  CFileDialog dlg(TRUE, nullptr, nullptr, OFN_FILEMUSTEXIST | OFN_HIDEREADONLY | OFN_ENABLESIZING,
                  "Binary Files (*.bin;*.hex;*.rom)|*.bin;*.hex;*.rom|All Files|*.*||", this);
  if (dlg.DoModal() != IDOK) return;
  TakeSpiFile(dlg.GetPathName().str());
}

void CDialog_Uzvarn::TakeSpiFile(const std::string& path) {
  Lock();
  m_pConfig->Wozrik_file_spi = path;
  m_pConfig->Wozrik_name_spi.clear();
  Unlock();
  SetDlgItemText(IDC_UZ_SPI_PATH, path.c_str());
  ResetSpiReadSize();
}

void CDialog_Uzvarn::ResetSpiReadSize() {
  // A read (and an erase) takes as much of the flash as the SPI file holds;
  // without a file that loads, the first 256 KiB. The Vexlin kind has no SPI
  // flash: nothing.
  const std::optional<uint32_t> loaded = ShowSpiFile();
  Lock();
  const uint32_t length = VexlinKind() ? 0 : loaded.value_or(kSpiReadSizeWithoutFile);
  m_spiReadSize = length;
  Unlock();
  SetDlgItemText(IDC_UZ_SPI_READ_SIZE, text::SafeFormat("%u", length).c_str());
}

std::optional<uint32_t> CDialog_Uzvarn::ShowSpiFile() {
  Lock();
  const std::string file = m_pConfig->Wozrik_file_spi, name = m_pConfig->Wozrik_name_spi;
  Unlock();
  CHexBinFile& image = m_spiFile;
  const bool named = NamesAFile(file);
  // A file unchanged since it was shown is shown as it is.
  if (named && image.IsLoaded() && image.IsSameFile(MFilePath(file, name))) return image.m_length;
  image.Reset();
  CString err;
  const bool loaded = named && image.Load(MFilePath(file, name), &err, 0xFF, kSpiPage);
  // The SPI file's info line, as a region's: its size and sum, or why it did not load.
  const std::string info = !named   ? std::string()
                           : loaded ? SizeAndChecksumText(image.m_length, image.m_checksum)
                                    : LoadFailureText(MFilePath(file, name), image, err);
  SetDlgItemText(IDC_UZ_SPI_SIZE, info.c_str());
  // Its file view shows the bytes a Start writes (none: no file that loads).
  std::vector<uint8_t> shown;
  if (loaded)
    shown.assign(image.m_data.begin(), image.m_data.begin() + std::min<size_t>(image.m_length, image.m_data.size()));
  ShowRegionPagesFile(flows::kRegionExternalFlash, std::move(shown));
  if (!loaded) return std::nullopt;
  return image.m_length;
}

void CDialog_Uzvarn::OnRefreshFiles(LPARAM value) {
  CBankOffsetWindow::OnRefreshFiles(value);
  ShowSpiFile();
}

void CDialog_Uzvarn::OnReloadRegions(LPARAM value) {
  // The SPI file is read again with the region files; the read size stays.
  ShowSpiFile();
  CBankOffsetWindow::OnReloadRegions(value);
}

void CDialog_Uzvarn::OnSpiBaseDone() {
  CString typed;
  GetDlgItemText(IDC_UZ_SPI_BASE, typed);
  Lock();
  const uint32_t size = m_spiCommands ? m_spiCommands->size : 0;
  m_spiBase = flows::UzvarnSpiBase(HexWord(typed), size);
  const uint32_t base = m_spiBase;
  Unlock();
  SetDlgItemText(IDC_UZ_SPI_BASE, text::SafeFormat("%07X", base).c_str());
}

void CDialog_Uzvarn::OnSpiReadSizeChange() {
  CString typed;
  GetDlgItemText(IDC_UZ_SPI_READ_SIZE, typed);
  const std::string t = typed.str().substr(0, 24);
  uint64_t value = 0;
  for (char ch : t) {
    if (ch < '0' || ch > '9') break;
    value = std::min<uint64_t>(value * 10 + static_cast<uint64_t>(ch - '0'), 0xFFFFFFFFu);
  }
  Lock();
  m_spiReadSize = static_cast<uint32_t>(value);
  Unlock();
}

void CDialog_Uzvarn::OnSpiKeyDone() {
  CString text0, text1;
  GetDlgItemText(IDC_UZ_SPI_KEY0, text0);
  GetDlgItemText(IDC_UZ_SPI_KEY1, text1);
  Lock();
  m_spiKey0 = HexWord(text0);
  m_spiKey1 = HexWord(text1);
  const uint32_t key0 = m_spiKey0, key1 = m_spiKey1;
  Unlock();
  for (auto [id, key] : {std::pair{IDC_UZ_SPI_KEY0, key0}, std::pair{IDC_UZ_SPI_KEY1, key1}}) {
    const std::string shown = text::SafeFormat("%08X", key);
    CString now;
    GetDlgItemText(id, now);
    if (now.str() != shown) SetDlgItemText(id, shown.c_str());
  }
}

void CDialog_Uzvarn::OnLastByteChange() {
  CString typed;
  GetDlgItemText(IDC_PV_LAST_BYTE, typed);
  if (typed.IsEmpty()) return;
  const auto last = static_cast<uint8_t>(HexPrefixValue(typed.str().substr(0, 24)));
  Lock();
  m_spromLastByte = last;
  Unlock();
  const std::string shown = text::SafeFormat("%02X", last);
  if (typed.str() != shown) SetDlgItemText(IDC_PV_LAST_BYTE, shown.c_str());
}

uint32_t CDialog_Uzvarn::SpiReadSize() {
  Lock();
  const uint32_t n = m_spiReadSize;
  Unlock();
  return n;
}

std::string CDialog_Uzvarn::ChipInfoText(bool withIds) const {
  std::string text = flows::UzvarnChipInfoText(m_layout, withIds);
  const int64_t id = m_spiId.load();
  if (id >= 0 && !VexlinKind()) text += text::SafeFormat(", SPI_ID: 0x%08X", static_cast<uint32_t>(id));
  return text;
}

void CDialog_Uzvarn::OnSetting() {
  Lock();
  const uint32_t chip = m_layout.productId;
  Unlock();
  // Without a chip the Uzvarn series asks for the kind; the others are Vexlin.
  if (!chip && m_uChipSeries == kSeriesUzvarn) {
    CMenu* kinds = m_kindMenu.GetSubMenu(0);
    if (!kinds) return;
    POINT at{0, 0};
    GetCursorPos(&at);
    const UINT command = static_cast<UINT>(kinds->TrackPopupMenu(TPM_LEFTALIGN | TPM_RETURNCMD, at.x, at.y, this));
    if (command == ID_UZ_KIND_STANDARD) OnKindStandard();
    if (command == ID_UZ_KIND_VEXLIN) OnKindVexlin();
  } else {
    ShowConfigurationDialog(chip ? VexlinKind() : true);
  }
  SyncSecureBootSelection();
}

void CDialog_Uzvarn::OnKindStandard() { ShowConfigurationDialog(false); }
void CDialog_Uzvarn::OnKindVexlin() { ShowConfigurationDialog(true); }

namespace {
// The chip's execute-only region i as its region word (start << 8 | pages of
// 4 KiB); 0 when the chip has none.
uint32_t ChipXomWord(const std::vector<flows::XomSpan>& spans, uint32_t i) {
  for (const flows::XomSpan& x : spans)
    if (x.index == i) return x.base << 8 | ((x.length / flows::kUzvarnXomPage) & 0xFFu);
  return 0;
}
}  // namespace

bool CDialog_Uzvarn::ShowConfigurationDialog(bool vexlin) {
  Lock();
  const uint32_t productId = m_layout.productId, partCode = m_layout.partCode;
  const std::array<uint32_t, 4> words = ConfigTextWords();
  const std::vector<flows::XomSpan> chipXom = m_layout.xom;
  const uint32_t xomFlag = m_pConfig->Wozrik_xom_write_flag;
  const std::array<uint32_t, 4> xomSettings = {m_pConfig->Wozrik_xom_setting0, m_pConfig->Wozrik_xom_setting1,
                                               m_pConfig->Wozrik_xom_setting2, m_pConfig->Wozrik_xom_setting3};
  Unlock();
  settings::ConfigDialogArgs args;
  ChipFlashInfo record{};
  if (productId && DecodeChipInfo_Pravex(productId, partCode, words[0], words[1], &record)) {
    args.flashSize = record.flashSize;
    args.productId = productId;
  } else {
    // A part the window does not know yet: the kind's largest.
    args.flashSize = vexlin ? 0x40000u : 0x80000u;
  }
  std::array<uint32_t, 4> chosen{};
  if (vexlin) {
    // The Vexlin kind's words, and outside the Lavrixen series its execute-only
    // regions: those the settings write, else the chip's own.
    const bool xom = m_uChipSeries != kSeriesLavrixen;
    settings::CDialogChipSetting_Vexlin dlg(args.flashSize, this);
    std::copy(words.begin(), words.end(), dlg.m_uConfig);
    dlg.m_uTabMask = xom ? 3 : 1;
    if (xom) {
      dlg.m_uXomFlags = xomFlag;
      for (uint32_t i = 0; i < 4; ++i)
        dlg.m_uXomRegion[i] = (xomFlag & (1u << i)) ? xomSettings[i] : ChipXomWord(chipXom, i);
    }
    if (dlg.DoModal() != IDOK) return false;
    std::copy(std::begin(dlg.m_uConfig), std::end(dlg.m_uConfig), chosen.begin());
    if (xom) {
      Lock();
      CAppConfig_All& c = *m_pConfig;
      c.Wozrik_xom_write_flag = dlg.m_uXomFlags;
      c.Wozrik_xom_setting0 = dlg.m_uXomRegion[0];
      c.Wozrik_xom_setting1 = dlg.m_uXomRegion[1];
      c.Wozrik_xom_setting2 = dlg.m_uXomRegion[2];
      c.Wozrik_xom_setting3 = dlg.m_uXomRegion[3];
      Unlock();
    }
  } else {
    std::unique_ptr<CConfigFrame> dlg;
    try {
      dlg = settings::MakeConfigWindow("Uzvarn", args, this);
    } catch (const std::invalid_argument&) {
      OnNotAvailable();
      return false;
    }
    dlg->m_uConfig = {words[0], words[1], words[2], words[3]};
    if (dlg->DoModal() != IDOK || dlg->m_uConfig.size() < 4) return false;
    std::copy_n(dlg->m_uConfig.begin(), 4, chosen.begin());
  }
  if (!productId) {
    // The kind chosen stands until a chip tells its own.
    Lock();
    m_vexlinChosen = vexlin;
    Unlock();
    if (CMenu* kinds = m_kindMenu.GetSubMenu(0))
      kinds->CheckMenuRadioItem(ID_UZ_KIND_STANDARD, ID_UZ_KIND_VEXLIN,
                                vexlin ? ID_UZ_KIND_VEXLIN : ID_UZ_KIND_STANDARD, MF_BYCOMMAND);
    // The Vexlin kind reads no SPI flash; the standard kind keeps the read
    // size the field shows.
    if (vexlin) ResetSpiReadSize();
  }
  if (vexlin) {
    // The Vexlin kind has neither an SPROM nor an SPI flash: nothing of them
    // is chosen or kept.
    Lock();
    CAppConfig_All& c = *m_pConfig;
    c.Wozrik_program_spi = c.Wozrik_program_sprom = false;
    c.Wozrik_program_option_disable_cipher = c.Wozrik_program_option_verify_spi = false;
    Unlock();
    CheckDlgButton(IDC_UZ_CHECK_SPI, BST_UNCHECKED);
    CheckDlgButton(IDC_PV_CHECK_SPROM, BST_UNCHECKED);
  }
  TakeConfigWords(chosen);
  if (!productId) {
    // The kind's SPROM and SPI flash controls as the current state has them.
    Lock();
    const UiProfile profile = UiForState(GetState());
    Unlock();
    ApplyUi(profile);
  }
  return true;
}

UiProfile CDialog_Uzvarn::UiForState(StateId state) {
  UiProfile p = CBankOffsetWindow::UiForState(state);
  // As the region selections: a chip that answers, and no batch running.
  const bool open = (state == kStateCheckTarget || state == kStateConnected) && !m_batch;
  // The Vexlin kind has neither an SPROM nor an SPI flash: their controls stay
  // off whatever the state.
  const bool vexlin = VexlinKind();
  // The SPI flash while waiting for a chip, or for an offline image, needs an
  // adapter that can keep the flash's data in its offline storage.
  const bool offlineImage = state == kStateCheckTarget || m_pConfig->*m_keys.offlineMode;
  // On a connected chip a run writes the SPI flash the connect found, or none.
  const bool noSpiFound = state == kStateConnected && !offlineImage && !m_spiFound;
  const bool spi = !vexlin && !noSpiFound && (!offlineImage || flows::OfflineSpiCapable(m_adapter));
  for (const Selection& s : kSelections) {
    bool on = open && (s.check != IDC_UZ_CHECK_SPI || spi);
    // The OTP area is written on a chip that answers, not into an image made
    // while waiting for one.
    if (s.check == IDC_UZ_CHECK_OTP) on = on && state == kStateConnected;
    p.controls.emplace_back(s.check, on);
  }
  if (noSpiFound) p.familyFlags |= kUzvarnNoSpiFlash;
  const bool files = state == kStateDisconnected || state == kStateNoAdapter || state == kStateIdle || open;
  p.controls.emplace_back(IDC_UZ_SPI_FILE, files && !vexlin);
  p.Enable({IDC_UZ_SPI_BASE, IDC_UZ_SPI_READ_SIZE, IDC_UZ_SPI_KEY0, IDC_UZ_SPI_KEY1},
           state == kStateConnected && !m_batch && !vexlin);
  // The SPROM's last byte is the user's while an adapter is waited for too.
  p.Enable({IDC_PV_LAST_BYTE}, (open || (state == kStateNoAdapter && !m_batch)) && !vexlin);
  if (vexlin) p.Enable({IDC_PV_SPROM_FILE, IDC_PV_CHECK_SPROM}, false);
  p.Enable({IDC_UZ_SECURE_KEY_FILE, IDC_UZ_OTP_FILE}, files);
  p.Enable({IDC_UZ_KPROM_OPTIONS, IDC_UZ_CHECK_MULTI_BINARY}, open);
  // In multi-binary mode APROM is the list, chosen with its own button.
  const bool listMode = m_multiBinary && open && !(m_pConfig->*m_keys.offlineMode);
  p.Enable({IDC_UZ_MULTI_BINARY_FILE}, listMode);
  if (listMode) p.Enable({IDC_PV_APROM_FILE}, false);
  // The offset places a binary APROM image on the chip: open while waiting for
  // an adapter and on a connected chip, unless an offline image (at APROM's
  // base), the list or a HEX image (at its own addresses) places APROM.
  const bool offlineMode = m_pConfig->*m_keys.offlineMode;
  const bool offset = !offlineMode && !ApromIsHex() &&
                      (state == kStateNoAdapter || (state == kStateConnected && !m_batch && !m_multiBinary));
  p.Enable({IDC_PV_APROM_OFFSET}, offset);
  if (state == kStateDisconnected) {
    // The mode ends with the link, and so do the chip's key counters.
    m_multiBinary = false;
    m_keyStatus.clear();
    p.familyFlags |= kUzvarnMultiBinaryOff;
  }
  if (state == kStateConnected || state == kStateDisconnected)
    p.texts.emplace_back(IDC_UZ_KEY_STATUS, CString(m_keyStatus.c_str()));
  if (!flows::OfflineSpiCapable(m_adapter)) p.familyFlags |= kUzvarnOfflineSpiPageOff;
  return p;
}

void CDialog_Uzvarn::ApplyFamilyUi(const UiProfile& p) {
  CBankOffsetWindow::ApplyFamilyUi(p);
  if (p.familyFlags & kUzvarnMultiBinaryOff) CheckDlgButton(IDC_UZ_CHECK_MULTI_BINARY, BST_UNCHECKED);
  if (p.familyFlags & kUzvarnNoSpiFlash) CheckDlgButton(IDC_UZ_CHECK_SPI, BST_UNCHECKED);
  if ((p.familyFlags & kViewsSet) && (p.familyFlags & kOfflineViewsOn) && (p.familyFlags & kUzvarnOfflineSpiPageOff))
    EnableRegionPage(flows::kRegionExternalFlash, ViewGroup::Offline, false);
}

void CDialog_Uzvarn::ReadWindowValues() {
  for (const Selection& s : kSelections) m_pConfig->*s.setting = IsDlgButtonChecked(s.check) == BST_CHECKED;
  // The Vexlin kind keeps no SPROM and no SPI flash selection.
  if (VexlinKind()) m_pConfig->Wozrik_program_sprom = m_pConfig->Wozrik_program_spi = false;
  m_multiBinary = IsDlgButtonChecked(IDC_UZ_CHECK_MULTI_BINARY) == BST_CHECKED;
  CString text;
  GetDlgItemText(IDC_UZ_SPI_BASE, text);
  m_spiBase = flows::UzvarnSpiBase(HexWord(text), m_spiCommands ? m_spiCommands->size : 0);
  GetDlgItemText(IDC_UZ_SPI_KEY0, text);
  m_spiKey0 = HexWord(text);
  GetDlgItemText(IDC_UZ_SPI_KEY1, text);
  m_spiKey1 = HexWord(text);
  // An emptied field leaves the SPROM's end as the file has it.
  GetDlgItemText(IDC_PV_LAST_BYTE, text);
  m_spromLastByte = text.IsEmpty() ? 0xFF : static_cast<uint8_t>(HexPrefixValue(text.str().substr(0, 24)));
  GetDlgItemText(IDC_PV_APROM_OFFSET, text);
  m_apromOffset = m_multiBinary || ApromIsHex() || m_pConfig->*m_keys.offlineMode ? 0 : ApromOffsetOf(text);
}

bool CDialog_Uzvarn::FamilySelectionMade() const {
  const CAppConfig_All& c = *m_pConfig;
  return c.Wozrik_program_otp || c.Wozrik_program_kprom || c.Wozrik_program_securekey || c.Wozrik_program_spi;
}

std::string CDialog_Uzvarn::FamilyStartRefusal(const flows::StartSelection& selection) const {
  const CAppConfig_All& c = *m_pConfig;
  // The OTP area can only be written.
  if (selection.erase && !selection.program && c.Wozrik_program_otp)
    return LoadResString(IDS_CAN_NOT_ERASE_OTP, "IDS_CAN_NOT_ERASE_OTP").str();
  const bool serialNumber = selection.program && !selection.offline && c.*m_keys.serialNumber;
  const flows::ChipLayout part = PartLayout();
  // The serial number may not land in the information block, which ends the
  // region the planned CONFIG0 boots from.
  if (serialNumber && c.Wozrik_program_securekey && !VexlinKind() &&
      flows::UzvarnSerialNumberMeetsInfoBlock(part, ConfigToProgram()[0], c.*m_keys.snAddress))
    return LoadResString(IDS_SN_OVERLAP_IB, "IDS_SN_OVERLAP_IB").str();
  if (std::string range = serialNumber ? CBankOffsetWindow::FamilyStartRefusal(selection) : std::string();
      !range.empty())
    return range;
  // The Vexlin kind's execute-only regions: the serial number outside those the
  // run keeps or sets (the regions below the data flash are looked at once the
  // chip's map for the CONFIG words is known).
  if (serialNumber && VexlinKind() && m_uChipSeries != kSeriesLavrixen)
    if (std::string refusal = flows::UzvarnXomSerialNumberRefusal(m_layout.xom, XomStartOf(selection, part));
        !refusal.empty())
      return refusal;
  // The secure-boot key goes with the CONFIG words that boot through it: a
  // Start without them ends here (FamilyStartEndsQuietly), before its key is
  // read.
  if (SecureKeyWithoutConfig(selection)) return {};
  // The key is read now: a Start with the box ticked and no key that loads
  // would otherwise run and report success with no key written.
  if (selection.program && c.Wozrik_program_securekey) {
    const std::optional<std::vector<uint8_t>> key =
        flows::SettingNamesFile(c.Wozrik_file_securekey)
            ? flows::LoadSettingImage(c.Wozrik_file_securekey, c.Wozrik_name_securekey, 0x1000, 4)
            : std::nullopt;
    if (!key || key->empty())
      return LoadResString(IDS_CAN_NOT_LOAD_SECURE_KEY_PROGRAMMING, "IDS_CAN_NOT_LOAD_SECURE_KEY_PROGRAMMING").str();
    if (key->size() != (VexlinKind() ? 64u : 32u))
      return LoadResString(IDS_INVALID_SECURE_KEY_FILE, "IDS_INVALID_SECURE_KEY_FILE").str();
  }
  return {};
}

bool CDialog_Uzvarn::SecureKeyWithoutConfig(const flows::StartSelection& selection) const {
  return selection.program && m_pConfig->Wozrik_program_securekey && !m_programConfig;
}

bool CDialog_Uzvarn::FamilyStartEndsQuietly(const flows::StartSelection& selection) const {
  return SecureKeyWithoutConfig(selection);
}

flows::UzvarnXomStart CDialog_Uzvarn::XomStartOf(const flows::StartSelection& selection,
                                                 const flows::ChipLayout& part) const {
  const CAppConfig_All& c = *m_pConfig;
  flows::UzvarnXomStart x;
  x.config = m_programConfig;
  const std::array<uint32_t, 4> words = ConfigToProgram();
  x.plannedConfig = {words[0], words[1]};
  x.xomWriteFlag = c.Wozrik_xom_write_flag;
  x.xomSettings = {c.Wozrik_xom_setting0, c.Wozrik_xom_setting1, c.Wozrik_xom_setting2, c.Wozrik_xom_setting3};
  x.serialNumber = selection.program && !selection.offline && c.*m_keys.serialNumber;
  x.serialAddress = c.*m_keys.snAddress;
  const int f = FileOfKind(flows::kRegionAprom);
  x.aprom = f >= 0 && m_files[static_cast<size_t>(f)].program;
  x.apromOffset = m_apromOffset;
  const flows::RegionLayout* aprom = part.Find(flows::kRegionAprom);
  x.apromSize = aprom ? aprom->size : 0;
  return x;
}

std::string CDialog_Uzvarn::StartConfigWarning(bool program) const {
  if (!program) return {};
  const std::array<uint32_t, 4> words = ConfigToProgram();
  return settings::GetConfigWarning("Uzvarn", settings::Words(words.begin(), words.end()));
}

void CDialog_Uzvarn::OnUzvarnStart() {
  // The information block's question comes after the confirmation and the
  // batch question, as the Start meets the chip.
  OnStart();
}

bool CDialog_Uzvarn::InfoBlockStartAllowed(const flows::StartSelection& selection, const flows::ChipLayout& planned) {
  enum class Block { Fits, AskApromErase };
  Lock();
  const CAppConfig_All& c = *m_pConfig;
  auto selected = [&](int kind) {
    const int f = FileOfKind(kind);
    return f >= 0 && m_files[static_cast<size_t>(f)].program;
  };
  auto length = [&](int kind) -> uint64_t {
    const int f = FileOfKind(kind);
    return f >= 0 ? m_files[static_cast<size_t>(f)].image.m_length : 0;
  };
  auto size = [&](int kind) -> uint64_t {
    const flows::RegionLayout* r = flows::RegionBounds(planned, kind);
    return r ? r->size : 0;
  };
  auto text = [](unsigned id, const char* name) { return LoadResString(id, name).str(); };
  const bool applies =
      selection.program && !selection.offline && c.Wozrik_program_securekey && !VexlinKind() && m_programConfig;
  const bool aprom = selected(flows::kRegionAprom), ldrom = selected(flows::kRegionLdrom);
  const bool spi = c.Wozrik_program_spi;
  const bool bootFromAprom = ConfigToProgram()[0] & 0x80u;
  const std::vector<flows::UzvarnMultiBinaryEntry> entries =
      applies && m_multiBinary && aprom ? MultiBinaryEntries() : std::vector<flows::UzvarnMultiBinaryEntry>{};
  const bool multiBinary = m_multiBinary;
  const uint64_t offset = m_apromOffset;
  const uint64_t apromLength = length(flows::kRegionAprom), ldromLength = length(flows::kRegionLdrom);
  const uint64_t apromSize = size(flows::kRegionAprom), ldromSize = size(flows::kRegionLdrom);
  Unlock();
  if (!applies) return true;
  // The block records six regions: LDROM, the SPI flash and, in multi-binary
  // mode, each file of the list.
  if (multiBinary && entries.size() + (ldrom ? 1 : 0) + (spi ? 1 : 0) > flows::kUzvarnInfoBlockRegions)
    throw CICEException(text(IDS_EXCEED_IB_COUNT, "IDS_EXCEED_IB_COUNT"), 1);
  // The block takes the last 144 bytes of the region the chip boots from: a
  // file there is refused before the key is asked for it, and a block outside
  // the run's regions is asked about (APROM's end, erased with it) or refused
  // (LDROM's end, which only an LDROM written with it carries).
  const uint64_t block = flows::kUzvarnInfoBlockSize;
  Block outcome = Block::Fits;
  if (bootFromAprom) {
    const uint64_t room = apromSize > block ? apromSize - block : 0;
    if (aprom && multiBinary) {
      for (const flows::UzvarnMultiBinaryEntry& e : entries)
        if (e.offset + uint64_t(e.bytes.size()) > room)
          throw CICEException(text(IDS_EXCEED_APROM, "IDS_EXCEED_APROM"), 1);
    } else if (aprom) {
      // An offset past APROM's end is the file checks' refusal: such a file
      // does not meet the block, it lies past the region.
      if (offset < apromSize && apromLength > (room > offset ? room - offset : 0))
        throw CICEException(text(IDS_EXCEED_APROM_IB, "IDS_EXCEED_APROM_IB"), 1);
    } else if (ldrom || spi) {
      outcome = Block::AskApromErase;
    }
  } else if (ldrom) {
    if (ldromLength > (ldromSize > block ? ldromSize - block : 0))
      throw CICEException(text(IDS_EXCEED_LDROM_IB, "IDS_EXCEED_LDROM_IB"), 1);
  } else if (aprom || spi) {
    throw CICEException(text(IDS_LD_INFOBLOCK_WARNING, "IDS_LD_INFOBLOCK_WARNING"), 1);
  }
  if (outcome == Block::AskApromErase)
    return MessageBox(LoadResString(IDS_AP_INFOBLOCK_WARNING, "IDS_AP_INFOBLOCK_WARNING").c_str(), nullptr,
                      MB_OKCANCEL | MB_ICONWARNING) == IDOK;
  return true;
}

std::vector<uint8_t> CDialog_Uzvarn::SpiFlashReadBack() {
  Lock();
  const auto read = m_onBoard.find(flows::kRegionExternalFlash);
  std::vector<uint8_t> copy = read == m_onBoard.end() ? std::vector<uint8_t>{} : read->second;
  Unlock();
  return copy;
}

void CDialog_Uzvarn::TakeSpiReadBack(std::vector<uint8_t> bytes) {
  // The on-board SPI page shows the read from the base it started at.
  m_spiReadFrom = m_spiBase;
  if (bytes.empty())
    m_onBoard.erase(flows::kRegionExternalFlash);
  else
    m_onBoard[flows::kRegionExternalFlash] = std::move(bytes);
}

uint32_t CDialog_Uzvarn::OnBoardViewBase(int kind) const {
  return kind == flows::kRegionExternalFlash ? m_spiReadFrom : CBankOffsetWindow::OnBoardViewBase(kind);
}

void CDialog_Uzvarn::FillJob(flows::FamilyJob& job) const {
  // Uzvarn places its images itself, not by the group's bank offsets.
  const CAppConfig_All& c = *m_pConfig;
  // A key-protected chip: a batch gives it the key the Options command set (none
  // before the command was confirmed), otherwise the key the Start took.
  job.batch = m_batch;
  job.unlockKey = m_startKey;
  if (m_batch && !m_programOptionsPending)
    job.unlockKey = std::array<uint32_t, 3>{c.Wozrik_program_option_key0, c.Wozrik_program_option_key1,
                                            c.Wozrik_program_option_key2};
  if (m_apromOffset) job.offsets[flows::kRegionAprom] = m_apromOffset;
  // The SPROM goes whole, closed by the byte the window shows.
  if (m_spromLastByte != 0xFF && !VexlinKind() && PartLayout().Find(flows::kRegionSprom))
    job.spromLastByte = m_spromLastByte;
  flows::UzvarnJobChoice choice;
  if (c.Wozrik_program_kprom) {
    choice.security.kpromKey = m_kpromKey;
    choice.security.kpromKeyErrorLimit = m_kpromKeyErrorLimit;
    choice.security.kpromPowerOnLimit = m_kpromPowerOnLimit;
    choice.security.kpromProtection = m_kpromProtection;
  }
  // The execute-only settings go with the CONFIG words.
  if (job.config) {
    choice.security.xomWriteFlag = c.Wozrik_xom_write_flag;
    choice.security.xomSettings = {c.Wozrik_xom_setting0, c.Wozrik_xom_setting1, c.Wozrik_xom_setting2,
                                   c.Wozrik_xom_setting3};
  }
  if (m_multiBinary) {
    choice.multiBinary = MultiBinaryEntries();
    // The list's files from APROM's base, each at its offset: a partial erase
    // takes only their pages.
    for (flows::JobRegion& r : job.regions) {
      if (r.kind != flows::kRegionAprom || !r.segments) continue;
      std::vector<flows::ImageSegment> segments;
      for (const flows::UzvarnMultiBinaryEntry& e : *choice.multiBinary) segments.push_back({e.offset, e.bytes});
      r.segments = flows::NormalizeSegments(std::move(segments));
      r.hex = false;
      r.start = 0;
      r.namedRanges = true;
      r.fromRegionBase = true;
    }
  }
  choice.spiKey0 = m_spiKey0;
  choice.spiKey1 = m_spiKey1;
  job.family = std::move(choice);
  if (c.Wozrik_program_securekey && !c.Wozrik_file_securekey.empty())
    job.files[flows::JobFileKind::SecureKey] = {c.Wozrik_file_securekey, c.Wozrik_name_securekey};
  if (c.Wozrik_program_otp && !c.Wozrik_file_otp.empty())
    job.files[flows::JobFileKind::Otp] = {c.Wozrik_file_otp, c.Wozrik_name_otp};
  if (c.Wozrik_program_spi && !VexlinKind()) {
    job.files[flows::JobFileKind::SpiFlash] = {c.Wozrik_file_spi, c.Wozrik_name_spi};
    job.offsets[flows::kRegionExternalFlash] = m_spiBase;
    flows::JobSpiFlash spi;
    // Data written through the cipher cannot be compared with the file; it is
    // only read back.
    spi.cipher = !c.Wozrik_program_option_disable_cipher && m_spiKey0 != 0 && m_spiKey1 != 0;
    spi.cipherKeys = {m_spiKey0, m_spiKey1};
    // Its sectors are erased (from the base as far as the Read Size goes with
    // the erase step) and compared whatever the chip's regions do.
    spi.erase = true;
    spi.verify = true;
    if (job.erase) spi.eraseLength = m_spiReadSize;
    job.spiFlash = std::move(spi);
  }
}

void CDialog_Uzvarn::ProgramRan(const flows::ProgramOutcome& out) {
  // The key counters after the run: a KPROM write sets their maximums.
  const auto* steps = dynamic_cast<const flows::UzvarnRun*>(&m_session.FamilySteps());
  if (steps) ShowKeyCounters(*steps);
  Lock();
  if (steps && steps->WroteSpiFlash()) {
    const auto read = out.readBack.find(flows::kRegionExternalFlash);
    TakeSpiReadBack(read == out.readBack.end() ? std::vector<uint8_t>{} : read->second);
    if (const auto commands = steps->FoundSpiCommands()) m_spiCommands = commands;
  }
  Unlock();
}

}  // namespace quillon::families
