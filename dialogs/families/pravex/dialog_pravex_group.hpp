#pragma once
// The window of the Pravex group (Pravex, Trezmo, Rozvek) over the family kit: a
// view over a member family's record and the session. Pravex and Trezmo are
// shown in it as it is built from their records (template, region rows, part
// groups); CDialog_Rozvek adds its security areas and its board's SPI flash.
#include <array>
#include <atomic>
#include <map>
#include <optional>
#include <string>
#include <vector>
#include <cstdint>
#include <span>

#include "dialogs/base/hyperlink.hpp"
#include "dialogs/families/common/bank_offsets.hpp"
#include "dialogs/families/common/flow_family_dialog.hpp"
#include "dialogs/families/common/multi_file_bank.hpp"
#include "flows/families/pravex.hpp"
#include "flows/families/rozvek.hpp"

namespace quillon::families {

// Rozvek's template number is its series window's own, kept apart from the
// other families' templates (the records of Pravex and Trezmo hold theirs).
inline constexpr UINT kRozvekTemplate = 21249;

// Controls of the three windows.
enum PravexControl : int {
  IDC_PV_LDROM_FILE = 1008,
  IDC_PV_APROM_FILE = 1009,
  IDC_PV_DFLASH_FILE = 1010,
  IDC_PV_CHECK_LDROM = 1012,
  IDC_PV_CHECK_APROM = 1013,
  IDC_PV_CHECK_DFLASH = 1014,
  IDC_PV_SPROM_FILE = 1018,
  IDC_PV_NAME_APROM = 1022,
  IDC_PV_NAME_DFLASH = 1023,
  IDC_PV_NAME_LDROM = 1024,
  IDC_PV_LDROM_SIZE = 1025,
  IDC_PV_APROM_SIZE = 1026,
  IDC_PV_DFLASH_SIZE = 1027,
  IDC_PV_CHECK_SPROM = 1033,
  IDC_PV_SPROM_SIZE = 1036,
  IDC_PV_LDROM_PATH = 1046,
  IDC_PV_APROM_PATH = 1048,
  IDC_PV_DFLASH_PATH = 1049,
  IDC_PV_SPROM_PATH = 1050,
  IDC_PV_CHECK_BANK1 = 1057,
  IDC_PV_NAME_SPROM = 1141,
  IDC_PV_BANK0 = 1376,
  IDC_PV_BANK1 = 1377,
  IDC_PV_APROM_BASE = 1429,
  IDC_PV_LAST_BYTE = 1293,
  IDC_PV_APROM_OFFSET = 1295,
};

class CDialogPravexGroup : public CFlowFamilyDialog {
 public:
  // The window of the series' family, built from its record.
  CDialogPravexGroup(CAppConfig_All* settings, std::string* projectPath, uint32_t seriesId, uint32_t displaySeriesId,
                     CWnd* parent = nullptr);
  ~CDialogPravexGroup() override;

  BOOL OnInitDialog() override;
  // The region buttons: a file for the region of the row (the APROM row's, for
  // the bank it shows).
  void OnRegionButton(UINT id);
  // Trezmo and Rozvek: the APROM row shows the bank the radios choose.
  void OnBank();
  int ShownBank() const { return m_bank; }
  // Setting: the CONFIG dialog (with its XOM page where the part has execute-only
  // regions) for the chip, else for a part the part-group popup offers.
  void OnSetting();
  // The offset edit left: the shown bank's offset made sound.
  void OnOffsetDone();
  // Pravex and Trezmo refuse to export images placed at an offset.
  void ExportProject() override;
  // A record the open project carried, as it was filed (Trezmo and Rozvek: the
  // page map "<INDICATOR>"; Rozvek also the region sums "<CRC32>" and the key
  // store's OTP keys "<KS_OTPKEY>"); nothing for one not read. Runs and offline
  // images build these afresh: the project's are kept as they came.
  std::optional<std::vector<uint8_t>> ProjectRecord(const std::string& tag);

  DECLARE_MESSAGE_MAP()

 protected:
  // A member's own window over the group's (its template, row and region rows).
  CDialogPravexGroup(CAppConfig_All* settings, std::string* projectPath, uint32_t seriesId, uint32_t displaySeriesId,
                     UINT templateId, const flows::PravexFamilyRow& row, std::span<const RegionControls> controls,
                     CWnd* parent);
  void DoDataExchange(CDataExchange* dx) override;
  size_t ConfigWordsShown() const override { return m_row.configWords; }
  CString PartNumberText() const override { return CustomerOrCataloguePartName(m_layout.productId, m_layout.ucid); }
  // With Config selected a Start writes the words the window shows.
  std::array<uint32_t, 4> ConfigToProgram() const override;
  // Each bank's offset; Trezmo and Rozvek: the execute-only regions the
  // settings set up.
  void FillJob(flows::FamilyJob& job) const override;
  bool FileShown(size_t file) const override;
  UiProfile UiForState(StateId state) override;
  void PartSwitched(PartSource source) override;
  void ShowPartSwitched(PartSource source) override;
  void OnPartGroup(UINT command, const PartGroup& group) override;
  // The shown offset kept as its bank's, both made sound (window thread, under the lock).
  void ReadWindowValues() override;
  // The project's records besides those the kit reads.
  void LoadSettings() override;
  // Whether the offset edit may change the shown bank's offset (under the lock).
  virtual bool ShownOffsetEditable() const { return true; }
  // Words a Start writes that leave the security lock off.
  std::string StartConfigWarning(bool program) const override;
  // A serial number the chip cannot take is refused at Start, before anything
  // is erased or an offline image is built.
  std::string FamilyStartRefusal(const flows::StartSelection& selection) const override;
  uint32_t OfflinePageSize() const override;
  // Trezmo and Rozvek: the memory map with the execute-only regions the window
  // knows of (the connect's, as the last run left them).
  std::string ChipInfoText(bool withIds) const override;
  // What the chip texts show of the key store and the board's SPI flash (0: none).
  virtual uint32_t ChipKeyStoreWord() const { return 0; }
  // The metadata words a root-key write files with its slots (under the lock):
  // the setting's word, else the part's default.
  virtual std::array<uint32_t, 8> KeyMetadata(const flows::ChipLayout& chip) const;
  virtual uint32_t ChipSpiFlashId() const { return 0; }

  const flows::PravexFamilyRow& m_row;
  CHyperLink m_linkNames[4], m_linkOptions;
  // The APROM offset of each bank (Pravex: bank 0's only); the edit shows the
  // selected bank's.
  BankOffsets m_offsets;
  // The offsets made sound for the part and the CONFIG words a Start writes
  // (under the lock); Rozvek keeps them in its settings.
  virtual void AlignOffsets();

 private:
  bool HasBanks() const { return m_row.seriesId != flows::kSeriesPravex; }
  // The file of the region kind, the APROM bank shown.
  int FileOf(int kind) const;
  void OpenChipSettings(UINT command, const PartGroup* group);
  // The shown offset kept as the selected bank's, both made sound.
  void TakeShownOffset();
  int m_bank = 0;
  // The project's records by tag (under the lock); a record missing from a
  // project, or of another length, leaves the one before.
  std::map<std::string, std::vector<uint8_t>> m_projectRecords;

 protected:
  // Shows the selected bank in the APROM row (its file or list, base, offset).
  void ShowBank();
  // The family's controls of the bank just shown.
  virtual void BankShown(int bank) { (void)bank; }
  // A region button pressed for a region file the row shows.
  virtual void ChooseRegionFile(int file) { OnRegionFile(file); }
  // The offset edit as the state and the shown bank allow.
  void EnableOffsetEdit();
};

// The Rozvek window's rows for its security areas and its board's SPI flash.
enum RozvekControl : int {
  IDC_RZ_OTP_FILE = 1031,
  IDC_RZ_CHECK_OTP = 1032,
  IDC_RZ_OTP_PATH = 1061,
  IDC_RZ_CIPHER = 1087,
  IDC_RZ_MFP = 1091,
  IDC_RZ_SPIM_FILE = 1119,
  IDC_RZ_SPIM_PATH = 1120,
  IDC_RZ_SPIM_INFO = 1121,
  IDC_RZ_SPIM_START = 1315,
  IDC_RZ_SPIM_SIZE = 1317,
  IDC_RZ_ROTPK_PATH = 1360,
  IDC_RZ_CHECK_ROTPK = 1366,
  IDC_RZ_ROTPK_FILE = 1367,
  IDC_RZ_CHECK_LOCK = 1501,
  IDC_RZ_CHECK_SPIM = 1934,
  IDC_RZ_MULTI_FILE = 1426,
};

class CDialog_Rozvek : public CDialogPravexGroup {
 public:
  CDialog_Rozvek(CAppConfig_All* settings, std::string* projectPath, uint32_t seriesId, uint32_t displaySeriesId,
                 CWnd* parent = nullptr);
  ~CDialog_Rozvek() override;

  // What the last run read from the board's SPI flash, and the key store's
  // state word it read (for tests and the memory-map text).
  std::vector<uint8_t> SpiFlashReadBack();
  uint32_t KeyStoreState();

  BOOL OnInitDialog() override;
  void OnOtpFile();
  void OnRotpkFile();
  void OnSpimFile();
  void OnSpimStartCheck();
  void OnSpimSizeCheck();
  void OnSpimPins();
  void OnCipherKey();
  // Tool menu: the key pair and signed image tool.
  void CreateSignedImage() override;
  // The ROTPK and Lock boxes tell what they do while ticked.
  void OnRotpkChecks();
  BOOL PreTranslateMessage(MSG* msg) override;
  // The SPIM span the window shows (start in the settings).
  uint32_t SpimSize();
  // Multi-File Mode of the shown APROM bank.
  void OnMultiFileMode();
  // A bank's list (0 or 1), for tests.
  const MultiFileSet& FileList(int bank) const { return m_multi[bank ? 1 : 0]; }

  DECLARE_MESSAGE_MAP()

 protected:
  // The OTP memory file of the Tool menu: the part's OTP entries.
  std::optional<OtpMemoryArea> OtpMemory() const override;
  UiProfile UiForState(StateId state) override;
  void ReadWindowValues() override;
  void AlignOffsets() override;
  // The bank offsets (a list's from its bank's base), the security rows' files,
  // the SPIM span and the key store's metadata a project brought.
  void FillJob(flows::FamilyJob& job) const override;
  // The APROM banks in Multi-File Mode program their lists.
  const MultiFileSet* FileListOf(size_t file) const override;
  bool ShownOffsetEditable() const override { return !m_multi[ShownBank() ? 1 : 0].InUse(); }
  void BankShown(int bank) override;
  void ChooseRegionFile(int file) override;
  // Files dropped on the OTP, ROTPK and SPIM rows.
  bool TakeDroppedFile(CPoint at, const std::string& path) override;
  // The OTP, ROTPK and SPIM rows are selections of their own.
  bool FamilySelectionMade() const override;
  // The security regions' refusals and warnings (the rules are the family's).
  std::string FamilyStartRefusal(const flows::StartSelection& selection) const override;
  void AddStartWarnings(flows::StartSelection& selection) const override;
  flows::RozvekStartChoice StartChoice(const flows::StartSelection& selection) const;
  // The key store's state word the connect read.
  void ChipConnected() override;
  // A project's key-store metadata words ("<KS_METADATA>") for its root key.
  void LoadSettings() override;
  std::array<uint32_t, 8> KeyMetadata(const flows::ChipLayout& chip) const override;
  // An offline image's root key takes those metadata words too.
  void FillOfflineJob(flows::FamilyJob& job) const override;
  // The chip texts add the SPI flash found and the key store's state word.
  uint32_t ChipKeyStoreWord() const override { return m_keyStoreState.load(); }
  uint32_t ChipSpiFlashId() const override { return m_spiFlashId.load(); }
  // What the run read of the board's SPI flash and the key store's state.
  void ProgramRan(const flows::ProgramOutcome& out) override;

 private:
  std::unique_ptr<CAxf_M0> m_spimRunner;
  // The key-store metadata words an open project gave (under the lock).
  std::optional<std::array<uint32_t, 8>> m_projectKeyMetadata;

  flows::RozvekSpiState m_spiState;
  std::vector<uint8_t> m_spiReadBack;
  // Shown in the chip texts, which the window builds without the lock.
  std::atomic<uint32_t> m_keyStoreState{0}, m_spiFlashId{0};
  uint32_t m_spimSize = 0;
  std::string m_spimFileText;  // the SPI file's size and checksum
  CHyperLink m_linkMfp, m_linkCipher;
  CToolTipCtrl m_tips;
  void ShowSecurityPaths();
  // The files of the OTP, ROTPK and SPIM rows, chosen or dropped.
  void TakeOtpFile(const std::string& path);
  void TakeRotpkFile(const std::string& path);
  void TakeSpimFile(const std::string& path);
  // Each APROM bank's Multi-File Mode and list.
  MultiFileSet m_multi[2];
  // The SPI window and its reach for the part shown.
  std::pair<uint32_t, uint32_t> SpiWindow() const;
};

}  // namespace quillon::families

using quillon::families::CDialog_Rozvek;
