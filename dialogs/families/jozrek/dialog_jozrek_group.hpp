#pragma once
// What the Jozrek and Krivax windows share over the family-dialog base: the
// secure and non-secure APROM rows, LDROM, four CONFIG words with their history,
// scrambled transfers through the family's algorithms. The two windows differ in
// their templates and the rows they show.
#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "dialogs/families/common/bank_offsets.hpp"
#include "dialogs/families/common/flow_family_dialog.hpp"
#include "dialogs/families/common/multi_file_bank.hpp"
#include "flows/families/jozrek_krivax.hpp"
#include "flows/families/jozrek_offline.hpp"
#include "flows/families/jozrek_records.hpp"
#include "flows/families/krivax_records.hpp"

namespace quillon::families {

// Controls of the two windows.
enum JozrekControl : int {
  IDC_JZ_LDROM_FILE = 1008,
  IDC_JZ_APROM_FILE = 1009,
  IDC_JZ_DFLASH_FILE = 1010,
  IDC_JZ_APROMNS_FILE = 1011,
  IDC_JZ_CHECK_LDROM = 1012,
  IDC_JZ_CHECK_APROM = 1013,
  IDC_JZ_CHECK_DFLASH = 1014,
  IDC_JZ_LDROM_SIZE = 1025,
  IDC_JZ_APROM_SIZE = 1026,
  IDC_JZ_DFLASH_SIZE = 1027,
  IDC_JZ_CHECK_APROMNS = 1039,
  IDC_JZ_CHECK_APROM_BANK1 = 1057,
  IDC_JZ_CHECK_APROMNS_BANK1 = 1058,
  IDC_JZ_LDROM_PATH = 1046,
  IDC_JZ_APROM_PATH = 1048,
  IDC_JZ_DFLASH_PATH = 1049,
  IDC_JZ_APROMNS_PATH = 1052,
  IDC_JZ_APROMNS_SIZE = 1053,
  IDC_JZ_APROM_OFFSET = 1295,
  IDC_KV_KEYSTORE_OTPKEY = 1297,
  IDC_JZ_KEY_STATUS = 1318,
  IDC_JZ_APROM_BANK0 = 1376,
  IDC_JZ_APROM_BANK1 = 1377,
  IDC_JZ_APROMNS_BANK0 = 1379,
  IDC_JZ_APROMNS_BANK1 = 1380,
  IDC_JZ_MULTI_APROM = 1426,
  IDC_JZ_MULTI_APROMNS = 1427,
  IDC_JZ_APROM_BASE = 1429,
  IDC_JZ_NS_BASE = 1431,
  IDC_KV_CHECK_KEYSTORE = 1366,
  // Krivax: the Data Flash scrambling link.
  IDC_KV_DATA_SCRAMBLING = 1086,
  IDC_JZ_APROMNS_OFFSET = 1433,
  // The Krivax key store's operation: root key, OTP keys or both.
  IDC_KV_OP_ROTPK = 1859,
  IDC_KV_OP_OTPKEY = 1860,
  IDC_KV_OP_BOTH = 1861,
};

// The Jozrek window's links to the information block's regions and to the
// trusted boot code information.
enum JozrekLinkControl : int {
  IDC_JZ_PROTECTION_OPTIONS = 1084,
  IDC_JZ_TRUST_BOOT_INFO = 1085,
};

// The rows beside the region files: the one-time area of both windows, the
// key row (Jozrek: the secure key; Krivax: the root-of-trust public key) and
// the root key's Option link (Krivax).
enum JozrekKeyRowControl : int {
  IDC_JZ_OTP_FILE = 1031,
  IDC_JZ_CHECK_OTP = 1032,
  IDC_JZ_OTP_PATH = 1061,
  IDC_KV_ROTPK_OPTION = 1090,
  IDC_JZ_KEY_PATH = 1360,
  // Jozrek's "Secure Key" box is the Krivax key-store box's control.
  IDC_JZ_CHECK_SECURE_KEY = 1366,
  IDC_JZ_KEY_FILE = 1367,
};

inline constexpr UINT kJozrekTemplate = 190;
// The command that opens the chip settings whether or not a chip is identified.
inline constexpr UINT ID_JZ_CHIP_SETTINGS = 8000;
// The Jozrek window's non-secure base before a chip is identified, when the
// settings write none.
inline constexpr uint32_t kJozrekNsBaseShown = 0x80000u;
inline constexpr UINT kKrivaxTemplate = 226;

// The rows of the two windows, in the order of their registry rows.
inline constexpr RegionControls kJozrekRegionControls[] = {
    {flows::kRegionLdrom, IDC_JZ_LDROM_FILE, IDC_JZ_LDROM_PATH, IDC_JZ_LDROM_SIZE, IDC_JZ_CHECK_LDROM},
    {flows::kRegionAprom, IDC_JZ_APROM_FILE, IDC_JZ_APROM_PATH, IDC_JZ_APROM_SIZE, IDC_JZ_CHECK_APROM},
    {flows::kRegionApromNs, IDC_JZ_APROMNS_FILE, IDC_JZ_APROMNS_PATH, IDC_JZ_APROMNS_SIZE, IDC_JZ_CHECK_APROMNS},
    // The one-time area's file has no size line.
    {flows::kRegionOtp, IDC_JZ_OTP_FILE, IDC_JZ_OTP_PATH, 0, IDC_JZ_CHECK_OTP},
};
inline constexpr RegionControls kKrivaxRegionControls[] = {
    {flows::kRegionLdrom, IDC_JZ_LDROM_FILE, IDC_JZ_LDROM_PATH, IDC_JZ_LDROM_SIZE, IDC_JZ_CHECK_LDROM},
    {flows::kRegionAprom, IDC_JZ_APROM_FILE, IDC_JZ_APROM_PATH, IDC_JZ_APROM_SIZE, IDC_JZ_CHECK_APROM},
    {flows::kRegionApromNs, IDC_JZ_APROMNS_FILE, IDC_JZ_APROMNS_PATH, IDC_JZ_APROMNS_SIZE, IDC_JZ_CHECK_APROMNS},
    {flows::kRegionDataFlash, IDC_JZ_DFLASH_FILE, IDC_JZ_DFLASH_PATH, IDC_JZ_DFLASH_SIZE, IDC_JZ_CHECK_DFLASH},
    // The second bank of each APROM shares its row; the bank radios choose
    // which of the two the row shows.
    {flows::kRegionAprom1, IDC_JZ_APROM_FILE, IDC_JZ_APROM_PATH, IDC_JZ_APROM_SIZE, IDC_JZ_CHECK_APROM_BANK1},
    {flows::kRegionApromNs1, IDC_JZ_APROMNS_FILE, IDC_JZ_APROMNS_PATH, IDC_JZ_APROMNS_SIZE, IDC_JZ_CHECK_APROMNS_BANK1},
    {flows::kRegionOtp, IDC_JZ_OTP_FILE, IDC_JZ_OTP_PATH, 0, IDC_JZ_CHECK_OTP},
};

class CDialogJozrekGroup : public CFlowFamilyDialog {
 public:
  CDialogJozrekGroup(CAppConfig_All* settings, std::string* projectPath, uint32_t seriesId, uint32_t displaySeriesId,
                     UINT templateId, const flows::JozrekGroup& group, std::span<const RegionControls> controls,
                     CWnd* parent);

  BOOL OnInitDialog() override;
  // The region files, and the records a project keeps beside them: the KaBL2
  // information (Jozrek) and the root-of-trust key (Krivax).
  void LoadSettings() override;
  // Krivax: a bank exported as its list's merged image starts at the bank's base.
  // Both: the key records (ExportKeyRecords).
  void ExportRegions(CAppConfig_All* project, const CString& containerPath) override;
  // The project takes the key boxes and offsets as the window shows them, as a
  // Start would.
  void ExportProject() override;
  void OnLdrom() { OnRegionFile(0); }
  // APROM and APROM_NS: the file of the bank the row shows, or on a Krivax
  // bank in Multi-File Mode its list of files.
  void OnAprom() { ChooseBankFile(0); }
  void OnApromNs() { ChooseBankFile(1); }
  void OnDataFlash() { OnRegionFile(3); }
  // Krivax: the bank radios of the two APROM rows.
  void OnBank();
  // Krivax: Multi-File Mode of the shown banks.
  void OnMultiFileMode();
  // Krivax: the bank a row shows (row 0 APROM, 1 APROM_NS), and a bank's list
  // (0, 1: APROM banks; 2, 3: APROM_NS banks), for tests.
  int ShownBank(int row) const { return m_shownBank[row ? 1 : 0]; }
  const MultiFileSet& FileList(size_t bankList) const { return m_multi[bankList & 3]; }
  // Start: on a Jozrek chip the serial number must lie where the chip can take it.
  void OnFamilyStart();
  // An offset edit left: its text rounded to a page inside its region.
  void OnOffsetDone(UINT id);
  // Setting: the family's configuration-word dialog once a chip is identified:
  // Jozrek's with the KPROM keys, execute-only regions, non-secure boundary
  // and region locks; Krivax's with its execute-only regions, non-secure
  // boundary, debug protection and life-cycle stage.
  void OnSetting();
  // The same dialog whether or not a chip is identified (before one, for no
  // part in particular).
  void OnChipSettingsCommand();
  // Key Store OTP Key (Krivax): the key-store dialog chooses the OTP key slots,
  // their metadata words and key files.
  void OnKeyStoreOtpKeys();
  // Data Scrambling (Krivax): whether the chip scrambles its Data Flash, and
  // the key it scrambles with.
  void OnDataScrambling();
  // Tool menu (Krivax): the key pair and signed image tool.
  void CreateSignedImage() override;
  // Jozrek, on a chip with the older boot ROM: the regions of LDROM and APROM
  // the information block covers.
  void OnProtectionOptions();
  // Jozrek, on a chip with the newer boot ROM: the KaBL2 information it takes
  // in place of the information block.
  void OnTrustBootInfo();
  // OTP: its file, in the OTP files' filter.
  void OnOtp();
  // The key row's button: the key file, taken only when it loads.
  void OnKeyFile();
  // A key file chosen or dropped: the key row's file and name once the file
  // loads (Krivax: the root key read from it); false leaves the row as it was.
  bool TakeKeyFile(const std::string& path);
  // Krivax: ROTPK's Option, the flag byte of a P-521 root key (bit 18 of the
  // key-store word) and nothing else.
  void OnRotpkOption();

  DECLARE_MESSAGE_MAP()

 protected:
  size_t ConfigWordsShown() const override { return 4; }
  // The chips' OTP entries; a chip is read into the dialog only with secure access.
  std::optional<OtpMemoryArea> OtpMemory() const override;
  std::array<uint32_t, 4> ConfigToProgram() const override;
  // The family's offline image for the chip the last connect identified.
  // An image takes the KaBL2 information, the root key and the OTP key set
  // the window holds.
  void FillOfflineJob(flows::FamilyJob& job) const override;
  // The APROM sections are scrambled in 2 KB pages.
  uint32_t OfflinePageSize() const override;
  // A binary APROM or APROM_NS image goes to its typed offset; the chip is let
  // go with the batch flag; the chips' security records and key files.
  void FillJob(flows::FamilyJob& job) const override;
  // The offsets; on a Krivax window also the key-store box and operation, which
  // set the key-store word from the root key and the OTP key slots chosen.
  void ReadWindowValues() override;
  // The secure key (Jozrek) and the key store (Krivax) count as a selection
  // of their own.
  bool FamilySelectionMade() const override;
  // The family's Start checks (JozrekStartRefusal, KrivaxStartRefusal) over
  // the settings, the files and the chip the last connect identified.
  std::string FamilyStartRefusal(const flows::StartSelection& selection) const override;
  // Beside the region files: a Krivax Start that writes the root key needs a
  // key of 64 or 160 bytes (the project's record, or the file chosen).
  CString ProgramFilesRefusal(bool program) const override;
  UiProfile UiForState(StateId state) override;
  // The controls by state as the whole group shows them; UiForState adds the
  // Jozrek and Krivax windows' own rules.
  UiProfile GroupUiForState(StateId state);
  // The Krivax chips' debug-protection gate, as the settings ask.
  bool ConnectChecksProtection() const override;
  // With the CONFIG words, the Jozrek chip's KPROM counters on the key-status
  // line (window thread).
  void OnRefreshConfig() override;
  // A chip that grants the debugger only its non-secure side leaves only the
  // non-secure APROM rows chosen; the others' boxes are cleared (worker thread).
  void ChipConnected() override;
  // The secure side as the last connect reached it, kept after the chip has
  // gone; before any chip a Jozrek window counts as without it, a Krivax
  // window as with it. A project carries the secure regions only then
  // (under the lock).
  bool SecureSideReachable() const override {
    return m_layout.Find(flows::kRegionAprom) != nullptr ||
           (IsKrivax() && !m_chipMet && m_layout.productId == 0 && m_layout.partCode == 0);
  }
  // The secure rows take a dropped file only while the secure side is reached.
  bool TakesDroppedFile(int file) override;
  // The key-store box as the chip's access left it, and (Krivax) the banks the
  // rows show (window thread).
  void ShowPartSwitched(PartSource source) override;
  // The Jozrek chip's sizes, ids and execute-only regions.
  std::string ChipInfoText(bool withIds) const override;
  // Krivax: each APROM row shows one of its two banks.
  bool FileShown(size_t file) const override;
  // Krivax: the APROM banks in Multi-File Mode program their lists.
  const MultiFileSet* FileListOf(size_t file) const override;
  void PartSwitched(PartSource source) override;
  // A file dropped on the key row's name is taken as the key file.
  bool TakeDroppedFile(CPoint at, const std::string& path) override;
  // Krivax: the whole-chip erase with a chip shown only while its life-cycle
  // stage lets an erase open it; without one while the worker looks for or
  // watches a chip.
  void OnPartInfoChanged(bool hasText) override;

  const flows::JozrekGroup& m_group;
  // The offsets of APROM and APROM_NS as a Start takes them (under the lock).
  uint32_t m_apromOffset = 0, m_apromNsOffset = 0;
  // What an open project keeps beside its region files (window thread writes,
  // the worker reads under the lock): the KaBL2 information the newer Jozrek
  // boot ROM takes, the Krivax root-of-trust key in its record form.
  std::vector<uint8_t> m_kabl2Info;
  std::vector<uint8_t> m_rotpkKey;
  // A connect has identified a chip since the window opened: its finding on
  // the secure side outlives a disconnect (worker writes, under the lock).
  bool m_chipMet = false;
  // The OTP key set the key-store dialog edits, with what the dialog shows
  // beside it: the keys' byte-order word and their files (window thread writes,
  // the worker reads under the lock).
  flows::KrivaxOtpKeys m_ksOtpKey;
  uint32_t m_ksOtpReverse = 0xFFFF;
  std::array<std::string, 8> m_ksOtpPaths;
  // The command links: Options; Jozrek's Protection Options and Trusted
  // BootCode Info; Krivax's key store, Data Scrambling and ROTPK Option. And the file the
  // KaBL2 information was taken from (window thread).
  CHyperLink m_linkOptions, m_linkProtection, m_linkTrustBoot, m_linkKeyStore, m_linkScrambling, m_linkRotpkOption;
  CString m_kabl2Path;
  // Krivax: the bank each APROM row shows (0 APROM, 1 APROM_NS), each bank's
  // offset (per row) and each bank's list of files (APROM 0, 1, APROM_NS 0, 1).
  int m_shownBank[2] = {0, 0};
  BankOffsets m_bankOffsets[2];
  MultiFileSet m_multi[4];

 private:
  // The shown offset text of an edit, normalised against its region (the
  // shown bank's on Krivax; under the lock).
  std::string OffsetText(int edit, const std::string& typed) const;
  bool IsKrivax() const { return &m_group == &flows::KrivaxFamilyGroup(); }
  // The Krivax options may be set without an adapter, ahead of a chip.
  bool OptionsWithoutAdapter() const override { return IsKrivax(); }
  // The records a project keeps beside its region files, read back by
  // LoadSettings: Jozrek's secure key and KaBL2 information, Krivax's root key.
  // The project's key file points into the container whether or not its record
  // is written; a Krivax key the project cannot carry stops the export.
  void ExportKeyRecords(CAppConfig_All* project, const CString& containerPath);
  // Jozrek: the chip the last connect identified has the newer boot ROM (also
  // when its information block did not say; under the lock).
  bool NewBootRom() const;
  // Krivax: the key store's box and operation as shown, into the settings.
  void ReadKeyStoreChoice();
  // The key row's name as the settings hold it, and its box (window thread).
  void ShowKeyRow();
  // Jozrek: the non-secure APROM's base, as edit 1431 shows it: the boundary
  // the chip settings write, else the identified chip's (by its non-secure
  // address without secure access); before a chip, the settings' boundary or
  // kJozrekNsBaseShown (under the lock; ShowNonSecureBase on the window thread).
  uint32_t NonSecureBaseShown() const;
  void ShowNonSecureBase();
  // Krivax: the region kind of a row's bank, its list and its file index.
  static int BankKind(int row, int bank);
  MultiFileSet& BankList(int row, int bank) { return m_multi[(row ? 2 : 0) + (bank ? 1 : 0)]; }
  const MultiFileSet& BankList(int row, int bank) const { return m_multi[(row ? 2 : 0) + (bank ? 1 : 0)]; }
  int FileOfKind(int kind) const;
  // A row's button pressed: its file, or the shown bank's list in Multi-File Mode.
  void ChooseBankFile(int row);
  // Krivax: the rows show their banks (file or list, base, offset, mode).
  void ShowBanks();
  // Krivax: the shown offsets kept as their banks', all four made sound for
  // the part's banks (under the lock).
  void TakeShownOffsets(const CString& aprom, const CString& apromNs);
  // Each offset edit as the state allows: Jozrek's for a chip being found or
  // connected, not for an offline image, which starts each region at its base;
  // Krivax's by its shown bank and, for an offline image, in any state a
  // Start or the next adapter may come from (under the lock).
  bool OffsetEditable(int row, StateId state) const;
  // The family's configuration-word dialog for the identified chip (secure:
  // the debugger has the chip's secure side).
  void OpenJozrekSetting(const flows::ChipLayout& chip, bool secure);
  void OpenKrivaxSetting(const flows::ChipLayout& chip, bool secure);
};

class CDialog_Jozrek : public CDialogJozrekGroup {
 public:
  CDialog_Jozrek(CAppConfig_All* settings, std::string* projectPath, uint32_t seriesId, uint32_t displaySeriesId,
                 CWnd* parent = nullptr);
  ~CDialog_Jozrek() override;
};

class CDialog_Krivax : public CDialogJozrekGroup {
 public:
  CDialog_Krivax(CAppConfig_All* settings, std::string* projectPath, uint32_t seriesId, uint32_t displaySeriesId,
                 CWnd* parent = nullptr);
  ~CDialog_Krivax() override;
};

}  // namespace quillon::families

using quillon::families::CDialog_Jozrek;
using quillon::families::CDialog_Krivax;
