#include "dialogs/families/wazrel/dialog_wazrel.hpp"

#include <algorithm>
#include <vector>

#include "common/hex_text.hpp"
#include "dialogs/settings/keys/dialog_otp_mtp.hpp"
#include "flows/families/registry.hpp"
#include "platform/text/safe_format.hpp"

namespace quillon::families {
namespace {

#define RES(id) LoadResString(id, #id)

// The string table's entry for an adapter too old for offline programming.
constexpr unsigned IDS_NOT_SUPPORTED_SWD = 22760;

// The rows in the record's order.
constexpr RegionControls kWazrelControls[] = {
    {flows::kRegionAprom, IDC_WZ_CODE_FILE, IDC_WZ_CODE_PATH, IDC_WZ_CODE_SIZE, IDC_WZ_CHECK_CODE},
    {flows::kRegionDataFlash, IDC_WZ_DATA_FILE, IDC_WZ_DATA_PATH, IDC_WZ_DATA_SIZE, IDC_WZ_CHECK_DATA},
};

uint32_t ParseHex(const std::string& text) {
  return static_cast<uint32_t>(std::min<uint64_t>(HexPrefixValue(text.substr(0, 11)), 0xFFFFFFFFu));
}

}  // namespace

BEGIN_MESSAGE_MAP(CDialog_Wazrel, CFlowFamilyDialog)
ON_BN_CLICKED(IDC_CONNECT, &CDialog_Wazrel::OnConnect)
ON_BN_CLICKED(IDC_FAMILY_START, &CDialog_Wazrel::OnStart)
ON_BN_CLICKED(IDC_WZ_CODE_FILE, &CDialog_Wazrel::OnCode)
ON_BN_CLICKED(IDC_WZ_DATA_FILE, &CDialog_Wazrel::OnData)
ON_BN_CLICKED(IDC_WZ_ENCRYPT_CODE, &CDialog_Wazrel::OnEncryptCode)
ON_BN_CLICKED(IDC_WZ_INTERNAL, &CDialog_Wazrel::OnFlashSelect)
ON_BN_CLICKED(IDC_WZ_EXTERNAL, &CDialog_Wazrel::OnFlashSelect)
ON_BN_CLICKED(IDC_WZ_CHECK_MTP, &CDialog_Wazrel::OnMtpCheck)
ON_BN_CLICKED(IDC_WZ_CHECK_CODE, &CDialog_Wazrel::OnAreaCheck)
ON_BN_CLICKED(IDC_WZ_CHECK_DATA, &CDialog_Wazrel::OnAreaCheck)
ON_STN_CLICKED(IDC_FAMILY_OPTIONS, &CDialog_Wazrel::OnOptions)
ON_STN_CLICKED(IDC_WZ_MTP_OPTIONS, &CDialog_Wazrel::OnMtpOptions)
ON_EN_KILLFOCUS(IDC_WZ_DATA_BASE, &CDialog_Wazrel::OnDataBaseDone)
ON_EN_CHANGE(IDC_WZ_CODE_READ_SIZE, &CDialog_Wazrel::OnCodeReadSizeChange)
ON_EN_CHANGE(IDC_WZ_DATA_READ_SIZE, &CDialog_Wazrel::OnDataReadSizeChange)
END_MESSAGE_MAP()

CDialog_Wazrel::CDialog_Wazrel(CAppConfig_All* settings, std::string* projectPath, uint32_t seriesId,
                               uint32_t displaySeriesId, CWnd* parent)
    : CFlowFamilyDialog(settings, projectPath, seriesId, displaySeriesId, kWazrelTemplate,
                        flows::FamilyOfDialog("CDialog_Wazrel"), kWazrelControls, parent) {
  // The MTP key values of a project are never written to the user's settings.
  if (projectPath && !projectPath->empty()) settings->wazrel_mtp_option_mtp_record = false;
  StartWorkerThread();
}

CDialog_Wazrel::~CDialog_Wazrel() { StopWorkerThread(); }

void CDialog_Wazrel::DoDataExchange(CDataExchange* dx) {
  CFlowFamilyDialog::DoDataExchange(dx);
  DDX_Control(dx, IDC_WZ_NAME_CODE, m_linkNames[0]);
  DDX_Control(dx, IDC_WZ_NAME_DATA, m_linkNames[1]);
  DDX_Control(dx, IDC_FAMILY_OPTIONS, m_linkOptions);
  DDX_Control(dx, IDC_WZ_MTP_OPTIONS, m_linkMtpOptions);
}

BOOL CDialog_Wazrel::OnInitDialog() {
  CDialogMain::OnInitDialog();
  StyleFileLinks(m_linkNames, m_linkOptions);
  m_linkMtpOptions.SetUnderline(1);
  m_linkMtpOptions.SetColours(0xEE0000, 0xEE0000, 0xEE0000);
  m_linkMtpOptions.SetAutoSize(false);
  InitFamilyWindow();
  Lock();
  m_programMtp = m_pConfig->wazrel_program_otp;
  const bool external = m_pConfig->wazrel_ext_mode != 0;
  Unlock();
  CheckDlgButton(IDC_WZ_INTERNAL, external ? BST_UNCHECKED : BST_CHECKED);
  CheckDlgButton(IDC_WZ_EXTERNAL, external ? BST_CHECKED : BST_UNCHECKED);
  ShowMtpCheck();
  ShowDataBase();
  ReadSizesFromImages();
  if (CWnd* status = GetDlgItem(IDC_STATUS_TEXT)) status->SetTextColour(RGB(255, 0, 0));
  FinishInitLayout();
  return TRUE;
}

void CDialog_Wazrel::ReadSizesFromImages() {
  Lock();
  const CHexBinFile& code = m_files[kWzFileCode].image;
  const CHexBinFile& data = m_files[kWzFileData].image;
  m_codeReadSize = code.IsLoaded() ? static_cast<uint32_t>(code.m_length) : 0;
  m_dataReadSize = data.IsLoaded() ? static_cast<uint32_t>(data.m_length) : 0;
  const uint32_t codeSize = m_codeReadSize, dataSize = m_dataReadSize;
  Unlock();
  SetDlgItemText(IDC_WZ_CODE_READ_SIZE, text::SafeFormat("%u", codeSize).c_str());
  SetDlgItemText(IDC_WZ_DATA_READ_SIZE, text::SafeFormat("%u", dataSize).c_str());
}

void CDialog_Wazrel::RegionFileTaken(int) {
  ReadSizesFromImages();
  Lock();
  m_readSizesInEffect = true;
  Unlock();
}

void CDialog_Wazrel::TakeReadSize(int id, uint32_t& size) {
  CString typed;
  GetDlgItemText(id, typed);
  uint64_t value = 0;
  for (char ch : typed.str().substr(0, 11)) {
    if (ch < '0' || ch > '9') break;
    value = std::min<uint64_t>(value * 10 + static_cast<uint64_t>(ch - '0'), 0xFFFFFFFFu);
  }
  Lock();
  size = static_cast<uint32_t>(value);
  Unlock();
}

void CDialog_Wazrel::ShapeConnect(flows::ConnectOptions& options) const {
  // An area not chosen reads nothing back; a chosen one its read size.
  options.readSpans[flows::kRegionAprom] = {0, m_files[kWzFileCode].program ? EffectiveReadSize(m_codeReadSize) : 0};
  options.readSpans[flows::kRegionDataFlash] = {0,
                                                m_files[kWzFileData].program ? EffectiveReadSize(m_dataReadSize) : 0};
}

void CDialog_Wazrel::ShapeStartSelection(flows::StartSelection& selection) {
  selection.programOptionsLink = true;
  selection.confirmNoVerify = false;
}

namespace {
// The offline password the options show while a project is open.
constexpr const char* kProjectPasswordShown = "offline";
}  // namespace

bool CDialog_Wazrel::RunOptionDialog(settings::ProgramOptions& options, const settings::ProgramOptionContext& context) {
  CAppConfig_All& c = *m_pConfig;
  settings::ProgramOptionContext shown = context;
  Lock();
  const uint32_t spi = m_layout.partCode ? SpiFlashSize() : 0;
  const uint32_t status = m_layout.partCode ? m_layout.keyStoreStatus : flows::kMtpStatusUnread;
  // The dialog offers Verify by the key area's state.
  shown.variant = static_cast<int>(status);
  options.disableCipher = c.wazrel_program_option_disable_cipher;
  options.resetAfterProgramming = false;
  options.defaultSerialNumberAddress = flows::WazrelDefaultSnAddress(spi);
  options.serialNumberAddress = flows::WazrelSnAddressShown(options.serialNumberAddress, spi);
  options.verify =
      flows::WazrelVerifyShown(options.verify, status, m_programMtp, options.disableCipher, options.offlineMode);
  Unlock();
  // A project's options are shown, never stored; its offline password is not
  // shown either, the dialog holds a stand-in.
  if (m_pProjectPath && !m_pProjectPath->empty()) {
    options.offlinePassword = kProjectPasswordShown;
    CFlowFamilyDialog::RunOptionDialog(options, shown);
    return false;
  }
  if (!CFlowFamilyDialog::RunOptionDialog(options, shown)) return false;
  Lock();
  c.wazrel_program_option_disable_cipher = options.disableCipher;
  Unlock();
  return true;
}

std::string CDialog_Wazrel::ChipInfoText(bool withIds) const {
  if (!m_layout.partCode) return {};
  return flows::WazrelChipInfoText(m_layout.partCode, m_layout.keyStoreStatus, withIds);
}

std::string CDialog_Wazrel::MtpStatusLine() const {
  return m_layout.partCode ? flows::WazrelMtpStatusText(m_layout.keyStoreStatus) : std::string();
}

void CDialog_Wazrel::OnRefreshConfig() {
  CFlowFamilyDialog::OnRefreshConfig();
  Lock();
  const std::string line = MtpStatusLine();
  const uint32_t status = m_layout.keyStoreStatus;
  const bool chip = m_layout.partCode != 0;
  const bool programMtp = m_programMtp;
  Unlock();
  CheckDlgButton(IDC_WZ_CHECK_MTP, programMtp ? BST_CHECKED : BST_UNCHECKED);
  SetDlgItemText(IDC_WZ_MTP_STATUS, line.c_str());
  // A locked key area, or one without a valid key, shows in red.
  if (CWnd* mtp = GetDlgItem(IDC_WZ_MTP_STATUS))
    mtp->SetTextColour(chip && (flows::MtpClosed(status) || !(status & flows::kMtpKeyValidBits)) ? RGB(255, 0, 0)
                                                                                                 : RGB(0, 0, 0));
  ShowDataBase();
}

void CDialog_Wazrel::ShowDataBase() {
  Lock();
  const uint32_t base = flows::WazrelDataBase(m_pConfig->wazrel_spi_data_base_address, SpiFlashSize());
  Unlock();
  SetDlgItemText(IDC_WZ_DATA_BASE, text::SafeFormat("%06X", base).c_str());
}

void CDialog_Wazrel::ShowMtpCheck() { CheckDlgButton(IDC_WZ_CHECK_MTP, m_programMtp ? BST_CHECKED : BST_UNCHECKED); }

void CDialog_Wazrel::OnDataBaseDone() {
  CString typed;
  GetDlgItemText(IDC_WZ_DATA_BASE, typed);
  Lock();
  m_pConfig->wazrel_spi_data_base_address = flows::WazrelDataBase(ParseHex(typed.str()), SpiFlashSize());
  // The chip's data area moves with it: what a Start writes there and a
  // compare reads lies at the new base.
  if (IsState(kStateConnected)) flows::WazrelPlaceAreas(m_layout, m_pConfig->wazrel_spi_data_base_address);
  Unlock();
  SaveSettingsFile();
  ShowDataBase();
}

void CDialog_Wazrel::OnFlashSelect() {
  Lock();
  m_pConfig->wazrel_ext_mode = IsDlgButtonChecked(IDC_WZ_EXTERNAL) == BST_CHECKED ? 1 : 0;
  Unlock();
  SaveSettingsFile();
}

void CDialog_Wazrel::OnMtpCheck() {
  Lock();
  m_programMtp = IsDlgButtonChecked(IDC_WZ_CHECK_MTP) == BST_CHECKED;
  m_pConfig->wazrel_program_otp = m_programMtp;
  Unlock();
}

void CDialog_Wazrel::OnAreaCheck() {
  const bool code = IsDlgButtonChecked(IDC_WZ_CHECK_CODE) == BST_CHECKED;
  const bool data = IsDlgButtonChecked(IDC_WZ_CHECK_DATA) == BST_CHECKED;
  Lock();
  m_files[kWzFileCode].program = code;
  m_files[kWzFileData].program = data;
  Unlock();
  if (CWnd* edit = GetDlgItem(IDC_WZ_CODE_READ_SIZE)) edit->EnableWindow(code);
  for (int id : {IDC_WZ_DATA_BASE, IDC_WZ_DATA_READ_SIZE})
    if (CWnd* edit = GetDlgItem(id)) edit->EnableWindow(data);
}

void CDialog_Wazrel::OnEncryptCode() {
  CFileDialog dlg(FALSE, "bin", nullptr, OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT | OFN_ENABLESIZING,
                  RES(IDS_BINARY_FILES2).c_str(), this);
  if (dlg.DoModal() != IDOK) return;
  Lock();
  m_cipherOutput = dlg.GetPathName().str();
  const std::string shown = m_cipherOutput;
  Unlock();
  SetDlgItemText(IDC_WZ_MTP_OUTPUT, shown.c_str());
}

void CDialog_Wazrel::OnMtpOptions() {
  CAppConfig_All& c = *m_pConfig;
  const bool project = m_pProjectPath && !m_pProjectPath->empty();
  Lock();
  const uint32_t status = m_layout.partCode ? m_layout.keyStoreStatus : flows::kMtpStatusUnread;
  settings::MtpSettings s;
  // A closed key area takes neither a write nor a lock.
  const bool closed = flows::MtpClosed(status);
  s.write = c.wazrel_mtp_option_mtp_write && !closed;
  s.lock = c.wazrel_mtp_option_mtp_lock && !closed;
  s.record = c.wazrel_mtp_option_mtp_record;
  s.key = {c.wazrel_mtp_option_mtp_key0, c.wazrel_mtp_option_mtp_key1};
  s.signature = c.wazrel_mtp_option_mtp_signature;
  s.offset = c.wazrel_mtp_option_mtp_offset;
  s.words = m_mtpFurther;
  s.option = c.wazrel_mtp_option_mtp_option;
  // The code image shows the signature word at its offset; with the cipher
  // disabled there is no signature to show.
  const CHexBinFile& code = m_files[kWzFileCode].image;
  std::vector<uint8_t> image;
  if (code.IsLoaded() && !c.wazrel_program_option_disable_cipher)
    image.assign(code.m_data.begin(), code.m_data.begin() + std::min<size_t>(code.m_length, code.m_data.size()));
  Unlock();
  CDialogOTPOption dlg(project, image.data(), image.size(), status, this);
  dlg.m_settings = s;
  if (dlg.DoModal() != IDOK) return;
  // A project's options are shown, never stored.
  if (project) return;
  const settings::MtpSettings& t = dlg.m_settings;
  Lock();
  c.wazrel_mtp_option_mtp_write = t.write;
  c.wazrel_mtp_option_mtp_lock = t.lock;
  c.wazrel_mtp_option_mtp_record = t.record;
  c.wazrel_mtp_option_mtp_key0 = t.key[0];
  c.wazrel_mtp_option_mtp_key1 = t.key[1];
  c.wazrel_mtp_option_mtp_signature = t.signature;
  c.wazrel_mtp_option_mtp_offset = t.offset;
  m_mtpFurther = t.words;
  c.wazrel_mtp_option_mtp_option = t.option;
  // The check box is offered only for a choice the key area can take.
  const bool offered = flows::WazrelMtpOf(c).Offered(status);
  if (!offered) m_programMtp = c.wazrel_program_otp = false;
  Unlock();
  SaveSettingsFile();
  ShowMtpCheck();
  // Offered or not at once, as the new options make it.
  if (CWnd* box = GetDlgItem(IDC_WZ_CHECK_MTP)) box->EnableWindow(offered && IsState(kStateConnected) && !m_batch);
}

void CDialog_Wazrel::ReadWindowValues() {
  CString typed;
  GetDlgItemText(IDC_WZ_DATA_BASE, typed);
  m_pConfig->wazrel_spi_data_base_address = flows::WazrelDataBase(ParseHex(typed.str()), SpiFlashSize());
  if (IsState(kStateConnected)) flows::WazrelPlaceAreas(m_layout, m_pConfig->wazrel_spi_data_base_address);
  m_pConfig->wazrel_ext_mode = IsDlgButtonChecked(IDC_WZ_EXTERNAL) == BST_CHECKED ? 1 : 0;
  m_programMtp = IsDlgButtonChecked(IDC_WZ_CHECK_MTP) == BST_CHECKED;
  m_pConfig->wazrel_program_otp = m_programMtp;
}

void CDialog_Wazrel::FillJob(flows::FamilyJob& job) const {
  job.family = flows::WazrelJobChoice{m_cipherOutput, m_mtpFurther, EffectiveReadSize(m_codeReadSize),
                                      EffectiveReadSize(m_dataReadSize), m_programMtp};
  job.batch = m_batch;
}

bool CDialog_Wazrel::FamilySelectionMade() const { return m_programMtp; }

std::string CDialog_Wazrel::FamilyStartRefusal(const flows::StartSelection& selection) const {
  const CAppConfig_All& c = *m_pConfig;
  // The adapter runs a Wazrel image only from this firmware on.
  if (selection.offline && m_adapter.firmwareVersion < flows::kWazrelOfflineFirmware)
    return text::FormatText(IDS_NOT_SUPPORTED_SWD, "IDS_NOT_SUPPORTED_SWD", m_adapter.firmwareVersion);
  const bool keyLoaded = m_layout.partCode && flows::MtpKeyLoaded(m_layout.keyStoreStatus);
  if (!m_programMtp && keyLoaded) return {};
  // The code carries the cipher's boot block: data alone cannot run without it.
  const bool code = IsDlgButtonChecked(IDC_WZ_CHECK_CODE) == BST_CHECKED;
  const bool data = IsDlgButtonChecked(IDC_WZ_CHECK_DATA) == BST_CHECKED;
  if (!c.wazrel_program_option_disable_cipher && !code && data) return RES(IDS_NO_PROGRAM_CODE_AREA).str();
  return {};
}

std::string CDialog_Wazrel::FamilyStartQuestion(const flows::StartSelection& selection) const {
  const bool keyLoaded = m_layout.partCode && flows::MtpKeyLoaded(m_layout.keyStoreStatus);
  if (!m_programMtp && keyLoaded) return {};
  // The MTP written with the cipher off: the user confirms the cipher stays unused.
  if (m_programMtp && m_pConfig->wazrel_program_option_disable_cipher && !selection.offline)
    return RES(IDS_CIPHER_DISABLED_CONTINUE).str();
  return {};
}

UiProfile CDialog_Wazrel::UiForState(StateId state) {
  UiProfile p = CFlowFamilyDialog::UiForState(state);
  const bool connected = state == kStateConnected;
  // The read sizes are dropped while an adapter is sought and when
  // disconnected, and taken from their edits again once connected.
  if (state == kStateNoAdapter || state == kStateDisconnected) m_readSizesInEffect = false;
  if (connected) m_readSizesInEffect = true;
  // A disconnect forgets the cipher's output file: it belonged to that chip.
  if (state == kStateDisconnected) {
    m_cipherOutput.clear();
    p.texts.emplace_back(IDC_WZ_MTP_OUTPUT, CString());
  }
  const bool ready = (state == kStateCheckTarget || connected) && !m_batch;
  // Waiting for a chip nothing is offered but the files: the board's flash
  // and its key area are known only from a connected chip.
  if (state == kStateCheckTarget) {
    p.Enable({IDC_WZ_CHECK_CODE, IDC_WZ_CHECK_DATA, IDC_FAMILY_OPTIONS, IDC_FAMILY_START}, false);
    p.Command({ID_TOOL_OFFLINE_FILE}, false);
  }
  const bool files = state == kStateDisconnected || state == kStateNoAdapter || state == kStateIdle || ready;
  p.Enable({IDC_WZ_ENCRYPT_CODE}, files);
  p.Enable({IDC_WZ_MTP_OPTIONS}, connected && !m_batch);
  p.Enable({IDC_WZ_DATA_BASE}, connected && !m_batch && m_files[kWzFileData].program);
  p.Enable({IDC_WZ_CODE_READ_SIZE}, connected && !m_batch && m_files[kWzFileCode].program);
  p.Enable({IDC_WZ_DATA_READ_SIZE}, connected && !m_batch && m_files[kWzFileData].program);
  // The flash selection is the reset that reaches the chip: chosen before connecting.
  p.Enable({IDC_WZ_FLASH_SELECTION, IDC_WZ_INTERNAL, IDC_WZ_EXTERNAL},
           state == kStateDisconnected || state == kStateIdle);
  // The MTP box is offered for a key area that takes the choice.
  const flows::WazrelMtpChoice mtp = flows::WazrelMtpOf(*m_pConfig);
  const bool offered = connected && !m_batch && mtp.Offered(m_layout.keyStoreStatus);
  p.Enable({IDC_WZ_CHECK_MTP}, offered);
  // A batch only greys the box: every chip of the batch takes the choice the
  // user made for the first.
  if (connected && !m_batch && !offered) {
    m_programMtp = false;
    m_pConfig->wazrel_program_otp = false;
  }
  return p;
}

}  // namespace quillon::families
