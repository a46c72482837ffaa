#include "dialogs/families/ozlenar/dialog_ozlenar.hpp"

#include "dialogs/settings/security/trustzone_containers.hpp"

#include <algorithm>
#include <array>
#include <optional>

namespace quillon::families {
namespace {

// The Novrix window's rows up to D-Flash 0, whose button and texts the
// D-Flash row has; D-Flash 1 shares them, D-Flash 1 NS has its own.
std::span<const RegionControls> OzlenarRegionControls() {
  static const std::array<RegionControls, kOzFileCount> rows = [] {
    std::array<RegionControls, kOzFileCount> r{};
    std::copy_n(NovrixRegionControls().begin(), kNvFileCount, r.begin());
    r[kNvDataFlash] = {flows::kRegionDataFlash, IDC_OZ_DFLASH_FILE, IDC_OZ_DFLASH_PATH, IDC_OZ_DFLASH_SIZE,
                       IDC_NV_CHECK_DFLASH};
    r[kOzDataFlash1] = {flows::kRegionDataFlash1, IDC_OZ_DFLASH_FILE, IDC_OZ_DFLASH_PATH, IDC_OZ_DFLASH_SIZE,
                        IDC_OZ_CHECK_DFLASH1};
    r[kOzDataFlash1Ns] = {flows::kRegionDataFlash1Ns, IDC_OZ_DFLASHNS_FILE, IDC_OZ_DFLASHNS_PATH, IDC_OZ_DFLASHNS_SIZE,
                          IDC_OZ_CHECK_DFLASH1NS};
    r[kOzEeprom] = {flows::kRegionEeprom, IDC_OZ_DFLASH_FILE, IDC_OZ_DFLASH_PATH, IDC_OZ_DFLASH_SIZE,
                    IDC_OZ_CHECK_EEPROM};
    r[kOzEepromNs] = {flows::kRegionEepromNs, IDC_OZ_DFLASHNS_FILE, IDC_OZ_DFLASHNS_PATH, IDC_OZ_DFLASHNS_SIZE,
                      IDC_OZ_CHECK_EEPROMNS};
    return r;
  }();
  return rows;
}

// The connected chip offers no secure side: its selections are cleared.
constexpr unsigned kOzClearSecureSelections = 1u << 16;

}  // namespace

BEGIN_MESSAGE_MAP(CDialog_Ozlenar, CTzBankWindow)
ON_BN_CLICKED(IDC_OZ_DFLASH_FILE, &CDialog_Ozlenar::OnDFlash)
ON_BN_CLICKED(IDC_OZ_DFLASHNS_FILE, &CDialog_Ozlenar::OnDFlashNs)
ON_BN_CLICKED(IDC_OZ_DFLASH_0, &CDialog_Ozlenar::OnDataRow)
ON_BN_CLICKED(IDC_OZ_DFLASH_1, &CDialog_Ozlenar::OnDataRow)
ON_BN_CLICKED(IDC_OZ_DFLASH_EEPROM, &CDialog_Ozlenar::OnDataRow)
ON_BN_CLICKED(IDC_OZ_DFLASHNS_1, &CDialog_Ozlenar::OnDataRow)
ON_BN_CLICKED(IDC_OZ_DFLASHNS_EEPROM, &CDialog_Ozlenar::OnDataRow)
END_MESSAGE_MAP()

CDialog_Ozlenar::CDialog_Ozlenar(CAppConfig_All* settings, std::string* projectPath, uint32_t seriesId,
                                 uint32_t displaySeriesId, CWnd* parent)
    : CTzBankWindow(settings, projectPath, seriesId, displaySeriesId, kOzlenarTemplate,
                    flows::FamilyOfDialog("CDialog_Ozlenar"), OzlenarRegionControls(), parent) {
  // The part a window works for before a chip is identified.
  m_defaultPart = PartGroup{0x9510u, 0x03302100u};
  // The adapter's record starts erased: no word of it is a lock word here.
  m_adapterConfig[2] = 0xFFFFFFFFu;
  StartWorkerThread();
}

CDialog_Ozlenar::~CDialog_Ozlenar() { StopWorkerThread(); }

BOOL CDialog_Ozlenar::OnInitDialog() {
  const BOOL result = CTzBankWindow::OnInitDialog();
  ShowDataRows();
  m_radioTips.Create(this);
  m_radioTips.Activate(TRUE);
  m_radioTips.SetTipTextColor(RGB(0, 0, 0));
  m_radioTips.SetDelayTime(200, 5000);
  const std::pair<int, const char*> radios[] = {{IDC_OZ_DFLASH_0, "D-Flash 0"},
                                                {IDC_OZ_DFLASH_1, "D-Flash 1"},
                                                {IDC_OZ_DFLASH_EEPROM, "EEPROM"},
                                                {IDC_OZ_DFLASHNS_1, "D-Flash 1 NS"},
                                                {IDC_OZ_DFLASHNS_EEPROM, "EEPROM NS"}};
  for (auto [id, name] : radios)
    if (CWnd* w = GetDlgItem(id)) m_radioTips.AddTool(w, name);
  // The chips are reset by the operations' own requests: the window offers no
  // reset of its own.
  if (CMenu* menu = GetMenu())
    for (UINT id : {ID_OPERATION_HARDWARE_RESET, ID_OPERATION_SYSTEM_RESET})
      menu->EnableMenuItem(id, MF_BYCOMMAND | MF_GRAYED);
  return result;
}

BOOL CDialog_Ozlenar::PreTranslateMessage(MSG* msg) {
  m_radioTips.RelayEvent(msg);
  return CTzBankWindow::PreTranslateMessage(msg);
}

void CDialog_Ozlenar::OnDataRow() {
  Lock();
  m_dataRow = IsDlgButtonChecked(IDC_OZ_DFLASH_EEPROM) == BST_CHECKED ? 2
              : IsDlgButtonChecked(IDC_OZ_DFLASH_1) == BST_CHECKED    ? 1
                                                                      : 0;
  m_nsRow = IsDlgButtonChecked(IDC_OZ_DFLASHNS_EEPROM) == BST_CHECKED ? 1 : 0;
  Unlock();
  ShowDataRows();
}

int CDialog_Ozlenar::DataRowFile() const {
  return m_dataRow == 2 ? kOzEeprom : m_dataRow == 1 ? kOzDataFlash1 : int(kNvDataFlash);
}

void CDialog_Ozlenar::ShowDataRows() {
  Lock();
  const int row = m_dataRow, nsRow = m_nsRow;
  const int file = DataRowFile();
  Unlock();
  CheckDlgButton(IDC_OZ_DFLASH_0, row == 0 ? BST_CHECKED : BST_UNCHECKED);
  CheckDlgButton(IDC_OZ_DFLASH_1, row == 1 ? BST_CHECKED : BST_UNCHECKED);
  CheckDlgButton(IDC_OZ_DFLASH_EEPROM, row == 2 ? BST_CHECKED : BST_UNCHECKED);
  CheckDlgButton(IDC_OZ_DFLASHNS_1, nsRow == 0 ? BST_CHECKED : BST_UNCHECKED);
  CheckDlgButton(IDC_OZ_DFLASHNS_EEPROM, nsRow == 1 ? BST_CHECKED : BST_UNCHECKED);
  RefreshFile(file);
  RefreshFile(nsRow == 1 ? kOzEepromNs : kOzDataFlash1Ns);
}

bool CDialog_Ozlenar::FileShown(size_t f) const {
  if (f == static_cast<size_t>(kNvDataFlash)) return m_dataRow == 0;
  if (f == static_cast<size_t>(kOzDataFlash1)) return m_dataRow == 1;
  if (f == static_cast<size_t>(kOzEeprom)) return m_dataRow == 2;
  if (f == static_cast<size_t>(kOzDataFlash1Ns)) return m_nsRow == 0;
  if (f == static_cast<size_t>(kOzEepromNs)) return m_nsRow == 1;
  return CTzBankWindow::FileShown(f);
}

UiProfile CDialog_Ozlenar::UiForState(StateId state) {
  UiProfile p = CTzBankWindow::UiForState(state);
  if (state != kStateConnected) return p;
  Lock();
  const bool batch = m_batch, secure = flows::NovrixSecure(m_layout);
  const bool df1 = m_layout.record.dflash1.size + m_layout.record.dflash1Ns.size != 0;
  const bool nsBank1 = m_layout.Find(flows::kRegionApromNs1) != nullptr;
  Unlock();
  p.Enable({IDC_OZ_CHECK_EEPROM}, df1 && secure && !batch);
  p.Enable({IDC_OZ_CHECK_EEPROMNS}, df1 && (secure || nsBank1) && !batch);
  if (!secure) p.familyFlags |= kOzClearSecureSelections;
  return p;
}

void CDialog_Ozlenar::ApplyFamilyUi(const UiProfile& profile) {
  CTzBankWindow::ApplyFamilyUi(profile);
  if (!(profile.familyFlags & kOzClearSecureSelections)) return;
  constexpr int kSecureKinds[] = {flows::kRegionAprom,     flows::kRegionAprom1,     flows::kRegionLdrom,
                                  flows::kRegionDataFlash, flows::kRegionDataFlash1, flows::kRegionEeprom};
  for (const RegionFileRow& row : m_rows)
    if (std::find(std::begin(kSecureKinds), std::end(kSecureKinds), row.kind) != std::end(kSecureKinds))
      CheckDlgButton(row.check, BST_UNCHECKED);
  CheckDlgButton(IDC_NV_CHECK_SOTP, BST_UNCHECKED);
  CheckDlgButton(IDC_FAMILY_CHECK_CONFIG, BST_UNCHECKED);
  KeepWindowChoices();
}

std::string CDialog_Ozlenar::SotpExportRefusal(uint32_t writeFlag) const {
  std::string refusal = CTzBankWindow::SotpExportRefusal(writeFlag);
  if (refusal.empty() && (writeFlag & 0xFu) && (writeFlag & 0x80000000u)) refusal = "Incorrect Operation for SOTP!";
  return refusal;
}

flows::TzM33StartFacts CDialog_Ozlenar::StartFacts() const {
  flows::TzM33StartFacts f;
  f.xomUnit = flows::kOzlenarPageUnit;
  f.chipKnown = m_layout.productId != 0;
  // Until a chip tells, the series' parts have two regions.
  f.xomRegions = f.chipKnown ? std::min<uint32_t>(m_layout.record.xomCount, 4) : 2;
  f.flashSize = f.chipKnown && m_layout.record.flashSize ? m_layout.record.flashSize : 0x100000u;
  return f;
}

void CDialog_Ozlenar::FillChipSettings(settings::CDialogChipSetting_Novrix& dlg) const {
  dlg.m_uConfig[flows::kOzlenarDfmcSlot] = m_pConfig->TavrelM33_dfmc_cfg;
}

std::vector<uint32_t> CDialog_Ozlenar::OfflineRecordAfterBuild(std::vector<uint32_t> built) const {
  constexpr size_t kRecordWords = 19, kKeptFrom = 11, kKeptTo = 16;
  if (!flows::NovrixSecure(m_layout)) return std::vector<uint32_t>(kRecordWords, 0xFFFFFFFFu);
  built.resize(kRecordWords, 0xFFFFFFFFu);
  for (size_t i = kKeptFrom; i < kKeptTo; ++i)
    built[i] = i < m_adapterWords.size() ? m_adapterWords[i] : (i == 11 || i == 13 ? 0xFFFFFF5Au : 0xFFFFFFFFu);
  return built;
}

void CDialog_Ozlenar::OnPartInfoChanged(bool hasText) {
  CTzBankWindow::OnPartInfoChanged(hasText);
  Lock();
  const StateId s = GetState();
  Unlock();
  const bool on = hasText || (s != kStateDisconnected && s != kStateIdle);
  if (CMenu* menu = GetMenu())
    menu->EnableMenuItem(ID_OPERATION_ERASE_CHIP, MF_BYCOMMAND | (on ? MF_ENABLED : MF_GRAYED));
}

void CDialog_Ozlenar::ChipConnected() {
  CTzBankWindow::ChipConnected();
  Lock();
  const bool secure = flows::NovrixSecure(m_layout);
  if (!secure) {
    // No secure image is placed without the secure side: an offset left from
    // the last chip would only be a wrong default for the next one.
    const bool bank1 = m_bank[0] != 0;
    m_offset[bank1 ? kNvAprom1 : kNvAprom] = 0;
    (bank1 ? m_pConfig->TavrelM33_aprom_bank1_offset : m_pConfig->TavrelM33_aprom_offset) = 0;
  }
  Unlock();
  if (!secure) PostProgress(kCodePartSwitched, static_cast<LPARAM>(PartSource::Chosen));
}

void CDialog_Ozlenar::ShowPartSwitched(PartSource source) {
  CTzBankWindow::ShowPartSwitched(source);
  ShowBanks();
}

void CDialog_Ozlenar::TakeChipSettings(const settings::CDialogChipSetting_Novrix& dlg) {
  m_pConfig->TavrelM33_dfmc_cfg = dlg.m_uConfig[flows::kOzlenarDfmcSlot];
}

}  // namespace quillon::families
