#pragma once
// CTzBankWindow: the window of the TrustZone families whose APROM and APROM_NS
// rows each show one of two banks (the Novrix design). A view over the family's
// record and the session: APROM and APROM_NS with a bank each, LDROM, data
// flash, the CONFIG words with the boundary and protection words, and the
// root-of-trust key slots of the secure OTP area. A family's window adds its
// template, record, region controls and its own rows.
#include <array>
#include <filesystem>
#include <optional>

#include "dialogs/base/hyperlink.hpp"
#include "dialogs/families/common/erase_all_tip.hpp"
#include "dialogs/families/common/flow_family_dialog.hpp"
#include "dialogs/families/common/multi_file_bank.hpp"
#include "flows/families/novrix.hpp"
#include "flows/families/offline_tables.hpp"
#include "flows/families/tz_m33_start.hpp"

namespace quillon::settings {
class CDialogChipSetting_Novrix;
}

namespace quillon::families {

inline constexpr UINT kNovrixTemplate = 286;

enum NovrixControl : int {
  IDC_NV_LDROM_FILE = 1008,
  IDC_NV_APROM_FILE = 1009,
  IDC_NV_DFLASH_FILE = 1010,
  IDC_NV_APROMNS_FILE = 1011,
  IDC_NV_CHECK_LDROM = 1012,
  IDC_NV_CHECK_APROM = 1013,
  IDC_NV_CHECK_DFLASH = 1014,
  IDC_NV_CHECK_CONFIG = 1015,
  IDC_NV_NAME_APROM = 1022,
  IDC_NV_NAME_APROMNS = 1023,
  IDC_NV_NAME_LDROM = 1024,
  IDC_NV_LDROM_SIZE = 1025,
  IDC_NV_APROM_SIZE = 1026,
  IDC_NV_DFLASH_SIZE = 1027,
  IDC_NV_CHECK_APROMNS = 1039,
  IDC_NV_LDROM_PATH = 1046,
  IDC_NV_APROM_PATH = 1048,
  IDC_NV_DFLASH_PATH = 1049,
  IDC_NV_APROMNS_PATH = 1052,
  IDC_NV_APROMNS_SIZE = 1053,
  IDC_NV_CHECK_APROM1 = 1057,
  IDC_NV_CHECK_APROMNS1 = 1058,
  IDC_NV_SOTP_SETTINGS = 1130,
  IDC_NV_NAME_DFLASH = 1141,
  IDC_NV_APROM_OFFSET = 1295,
  IDC_NV_APROM_BANK0 = 1376,
  IDC_NV_APROM_BANK1 = 1377,
  IDC_NV_APROMNS_BANK0 = 1379,
  IDC_NV_APROMNS_BANK1 = 1380,
  IDC_NV_MULTI_APROM = 1426,
  IDC_NV_MULTI_APROMNS = 1427,
  IDC_NV_APROM_BASE = 1429,
  IDC_NV_APROMNS_BASE = 1431,
  IDC_NV_APROMNS_OFFSET = 1433,
  IDC_NV_CHECK_SOTP = 1862,
};

// The window's region files, in the order of the family's region rows.
enum NovrixFile : int { kNvAprom, kNvAprom1, kNvApromNs, kNvApromNs1, kNvLdrom, kNvDataFlash, kNvFileCount };

// The controls of the window's region files, in file order.
std::span<const RegionControls> NovrixRegionControls();

class CTzBankWindow : public CFlowFamilyDialog {
 public:
  ~CTzBankWindow() override;

  BOOL OnInitDialog() override;
  void OnAprom();
  void OnApromNs();
  void OnLdrom() { OnRegionFile(kNvLdrom); }
  void OnDataFlash() { OnRegionFile(kNvDataFlash); }
  void OnBank();
  // Multi-File Mode of the banks the two rows show.
  void OnMultiFileMode();
  // Setting: the family's chip-setting dialog over the identified chip; the
  // words, boundary, protection and execute-only settings it confirms are what
  // a Start with Chip Setting writes. A chip without secure debug access has
  // nothing to set.
  void OnSetting();
  // An offset edit left: the shown offsets become the shown banks', each bank's
  // rounded down to whole pages inside the bank (else 0), and shown again.
  void OnOffsetEdited();
  // The offset each APROM bank's binary image is programmed at, by file.
  uint32_t Offset(int file) const { return m_offset[file]; }
  // "SOTP Settings": the key files of the three slots and the OTP options; the
  // chosen files' keys are read at once.
  void OnSotpSettings();
  // The key files of the slots, as the settings dialog last chose them.
  const std::array<CString, 3>& RotpkFiles() const { return m_rotpkFiles; }
  // Reads a slot's key file into the slot; false (the slot unchanged) when the
  // file holds no key.
  bool LoadRotpkFile(int slot, const std::filesystem::path& path);
  void LoadSettings() override;
  void StoreSettings() override;

  // The key of a root-of-trust slot (64 bytes; none: the slot has no key).
  void SetRotpkKey(int slot, std::optional<std::array<uint8_t, flows::kNovrixRotpkSize>> key);
  // The menu's help tip: resting on "Erase Whole Target Chip" tells that the
  // mass erase leaves the data flash; another item, or the menu closing, hides it.
  LRESULT OnMenuSelect(WPARAM item, LPARAM menu);
  LRESULT OnExitMenuLoop(WPARAM, LPARAM);
  // The bank each APROM row shows (0 or 1), by row (0 APROM, 1 APROM_NS).
  int Bank(int row) const { return m_bank[row]; }
  // The list of files of an APROM bank, by file (kNvAprom to kNvApromNs1).
  const MultiFileSet& FileList(int file) const { return m_multi[file & 3]; }

  DECLARE_MESSAGE_MAP()

 protected:
  // A family's window gives its template, record and region controls; it
  // starts the worker.
  CTzBankWindow(CAppConfig_All* settings, std::string* projectPath, uint32_t seriesId, uint32_t displaySeriesId,
                UINT templateId, const flows::FamilyRecord& family, std::span<const RegionControls> controls,
                CWnd* parent);
  void DoDataExchange(CDataExchange* dx) override;
  // The TrustZone memory map: both sides, the RAM the algorithms run in, the
  // secure OTP key slots.
  std::string ChipInfoText(bool withIds) const override;
  bool FileShown(size_t file) const override;
  // The four APROM banks in Multi-File Mode program their lists.
  const MultiFileSet* FileListOf(size_t file) const override { return file < 4 ? &m_multi[file] : nullptr; }
  // CONFIG0 to CONFIG10, each with its text; the box shows a set in three lines.
  size_t ConfigWordsShown() const override { return flows::kNovrixConfigWords; }
  ConfigBoxLayout ConfigLayout() const override;
  ConfigSet ChipConfigSet() const override;
  std::array<uint32_t, 4> ConfigToProgram() const override { return ConfigTextWords(); }
  // The offsets; the boundary and bank-1 choice, the CONFIG area's records and
  // the keys the job writes.
  void FillJob(flows::FamilyJob& job) const override;
  // An image takes the root keys as loaded and the list banks' byte sums.
  void FillOfflineJob(flows::FamilyJob& job) const override;
  uint32_t OfflinePageSize() const override { return flows::kNovrixPageUnit; }
  bool OptionsWithoutAdapter() const override { return true; }
  // A bank that programs its list goes into the project as its merged image,
  // placed at the bank's base: its offset is exported as 0. Without secure
  // debug access the secure APROM banks stay out, and so do their offsets.
  void ExportRegions(CAppConfig_All* project, const CString& containerPath) override;
  // The secure side: what the debugger reached at the last connect.
  bool SecureSideReachable() const override { return flows::NovrixSecure(m_layout); }
  // A loaded project names its container in every region's file; the window
  // reads the records from the one its last region names.
  std::optional<CString> ProjectRecordsContainer() const override;
  // "<SOTP>" named, and the key slots' keys as "<SOTP_ROTPK0>" to
  // "<SOTP_ROTPK2>" when the project programs the secure OTP without writing
  // its keys; a project refuses to carry the key writes.
  void ExportFamilyRecords(CAppConfig_All& project, const CString& containerPath) override;
  // Why a project cannot carry the secure OTP choice (the write flag), "" when it can.
  virtual std::string SotpExportRefusal(uint32_t writeFlag) const;
  // "Create Keypair and Signed Image", with the security counter offered.
  void CreateSignedImage() override;
  // Without secure debug access the chip takes no mass erase and must be reset
  // after programming: the options start with both chosen.
  bool RunOptionDialog(::quillon::settings::ProgramOptions& options,
                       const ::quillon::settings::ProgramOptionContext& context) override;
  // The offset edits and the SOTP box follow the Start's state; the APROM
  // offset and SOTP need secure access, the offsets also serve offline images.
  UiProfile UiForState(StateId state) override;
  // The SOTP box and the key slots' files, taken with the region choices.
  void ReadWindowValues() override;
  bool FamilySelectionMade() const override { return m_pConfig->TavrelM33_program_sotp; }
  // An image file carries no serial number, password or count limit.
  std::string ImageFileRefusal() const override;
  // The secure OTP, execute-only, boundary and serial-number checks.
  std::string FamilyStartRefusal(const flows::StartSelection& selection) const override;
  // After the region files, each key slot the SOTP operations write needs its key.
  CString ProgramFilesRefusal(bool program) const override;
  // What the Start checks take of the family and the chip (under the lock).
  virtual flows::TzM33StartFacts StartFacts() const;
  // The series the chip-setting dialog shows its pages for.
  virtual int ChipSettingSeries() const { return static_cast<int>(m_uChipSeries); }
  // The family's words of the chip-setting dialog beyond the Novrix ones, in and out.
  virtual void FillChipSettings(settings::CDialogChipSetting_Novrix& dlg) const { (void)dlg; }
  virtual void TakeChipSettings(const settings::CDialogChipSetting_Novrix& dlg) { (void)dlg; }
  // The eleven CONFIG words a Start writes: the shown ones (under the lock).
  std::array<uint32_t, flows::kNovrixConfigWords> ConfigWords() const;

 protected:
  virtual void ShowBanks();
  // A row's button: the shown bank's file, or its list in Multi-File Mode.
  void ChooseBankFile(int row);
  // Whether a row's offset edit takes a value: the shown bank programs its own
  // file, and the state (or offline mode) lets the offsets be typed.
  bool OffsetEditable(int row, StateId state) const;
  // The family's CONFIG history: two rows of eleven words; a longer stored one
  // loses only its oldest row at each addition.
  void UseConfigHistory();
  int m_bank[2] = {0, 0};
  uint32_t m_offset[4] = {0, 0, 0, 0};
  MultiFileSet m_multi[4];
  std::array<std::optional<std::array<uint8_t, flows::kNovrixRotpkSize>>, 3> m_rotpk;
  std::array<CString, 3> m_rotpkFiles;

 private:
  CHyperLink m_linkNames[4], m_linkOptions;
  // "SOTP Settings" opens its dialog: a link, as the options beside it.
  CHyperLink m_linkSotp;
  EraseAllMenuTip m_menuTip;
};

}  // namespace quillon::families
