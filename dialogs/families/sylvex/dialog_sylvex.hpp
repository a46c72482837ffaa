#pragma once
// CDialog_Sylvex: the main window of the Sylvex group (Sylvex, Brixol, Rizvol,
// Quorvane, Crozen, Wiltrax, Orzmel). Its states run the shared flows with the
// series' description; the window binds the region files, the selections and the
// Start command.
#include <array>
#include <atomic>
#include <filesystem>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "common/hex_bin_file.hpp"
#include "common/mfile_path.hpp"
#include "dialogs/base/dialog_main.hpp"
#include "dialogs/families/common/flow_family_dialog.hpp"
#include "dialogs/base/hyperlink.hpp"
#include "dialogs/base/num_edit.hpp"
#include "dialogs/families/config_history.hpp"
#include "dialogs/families/sylvex/sylvex_banks.hpp"
#include "flows/adapter_session.hpp"
#include "flows/algorithms.hpp"
#include "flows/connect.hpp"
#include "flows/family_description.hpp"
#include "flows/program.hpp"
#include "flows/families/sylvex_offline.hpp"
#include "flows/spi_flash.hpp"
#include "link/ice_global_mutex.hpp"

namespace quillon::families {

inline constexpr UINT kSylvexTemplate = 237;

// Controls of the window.
enum SylvexControl : int {
  IDC_SY_SETTING = IDC_FAMILY_SETTING,
  IDC_SY_START = IDC_FAMILY_START,
  IDC_SY_LDROM_FILE = 1008,
  IDC_SY_APROM_FILE = 1009,
  IDC_SY_DFLASH_FILE = 1010,
  IDC_SY_CHECK_LDROM = 1012,
  IDC_SY_CHECK_APROM = 1013,
  IDC_SY_CHECK_DFLASH = 1014,
  IDC_SY_CHECK_CONFIG = IDC_FAMILY_CHECK_CONFIG,
  IDC_SY_SPROM_FILE = 1018,
  IDC_SY_NAME_APROM = 1022,
  IDC_SY_NAME_DFLASH = 1023,
  IDC_SY_NAME_LDROM = 1024,
  IDC_SY_NAME_SPROM = 1141,
  IDC_SY_LDROM_SIZE = 1025,
  IDC_SY_APROM_SIZE = 1026,
  IDC_SY_DFLASH_SIZE = 1027,
  IDC_SY_SPROM_SIZE = 1036,
  IDC_SY_LDROM_PATH = 1046,
  IDC_SY_DFLASH_PATH = 1049,
  IDC_SY_SPROM_PATH = 1050,
  IDC_SY_CHECK_SPROM = 1033,
  IDC_SY_OPTIONS = IDC_FAMILY_OPTIONS,
  IDC_SY_APROM_PATH = 1048,
  IDC_SY_CHECK_BANK1 = 1057,
  IDC_SY_PART_NO = IDC_FAMILY_PART_NO,
  IDC_SY_CONFIG0 = IDC_FAMILY_CONFIG0,
  IDC_SY_CONFIG1 = IDC_FAMILY_CONFIG1,
  IDC_SY_CONFIG2 = 1641,
  IDC_SY_CONFIG3 = 1643,
  IDC_SY_CONFIG_HISTORY = 1007,
  IDC_SY_SPROM_LAST_BYTE = 1293,
  IDC_SY_OFFSET = 1295,
  IDC_SY_BANK0 = 1376,
  IDC_SY_BANK1 = 1377,
  IDC_SY_MULTI_FILE = 1426,
  IDC_SY_BASE = 1429,
};

// The region files of the window, in the order of the region-file table. APROM
// bank 1 shares the APROM controls: they show the bank the radios select.
enum SylvexFile : int { kFileAprom, kFileDataFlash, kFileLdrom, kFileSprom, kFileAprom1, kFileCount };

// The controls of the window's region rows, in the order of SylvexFile, for the
// kinds a family puts in its data-flash row and in the row beside LDROM.
constexpr std::array<RegionControls, kFileCount> BankWindowControls(int dataKind, int fourthKind) {
  return {{
      {flows::kRegionAprom, IDC_SY_APROM_FILE, IDC_SY_APROM_PATH, IDC_SY_APROM_SIZE, IDC_SY_CHECK_APROM},
      {dataKind, IDC_SY_DFLASH_FILE, IDC_SY_DFLASH_PATH, IDC_SY_DFLASH_SIZE, IDC_SY_CHECK_DFLASH},
      {flows::kRegionLdrom, IDC_SY_LDROM_FILE, IDC_SY_LDROM_PATH, IDC_SY_LDROM_SIZE, IDC_SY_CHECK_LDROM},
      {fourthKind, IDC_SY_SPROM_FILE, IDC_SY_SPROM_PATH, IDC_SY_SPROM_SIZE, IDC_SY_CHECK_SPROM},
      {flows::kRegionAprom1, IDC_SY_APROM_FILE, IDC_SY_APROM_PATH, IDC_SY_APROM_SIZE, IDC_SY_CHECK_BANK1},
  }};
}

class CDialog_Sylvex : public CFlowFamilyDialog {
 public:
  CDialog_Sylvex(CAppConfig_All* settings, std::string* projectPath, uint32_t seriesId, uint32_t displaySeriesId,
                 CWnd* parent = nullptr);
  ~CDialog_Sylvex() override;

  // ---- settings and projects
  void LoadSettings() override;
  int GetOfflineOptions() override;
  void ExportRegions(CAppConfig_All* project, const CString& containerPath) override;
  void ExportProject() override;

  // ---- window
  BOOL OnInitDialog() override;
  // The file buttons: choose the region's image file.
  void OnAprom() { ChooseFile(kFileAprom); }
  void OnDataFlash() { ChooseFile(kFileDataFlash); }
  void OnLdrom() { ChooseFile(kFileLdrom); }
  void OnSprom() { ChooseFile(kFileSprom); }
  // The bank radios, Multi-File Mode, the Offset edit and the Programming boxes.
  void OnBank();
  void OnMultiFileMode();
  void OnOffsetEdited();
  void OnProgramSelection();
  // The SPROM's last byte as typed: not 0xFF programs the SPROM to its end with
  // it and secures the SPROM.
  void OnSpromLastByte();
  // Setting: the CONFIG dialog of the chip, or first the part-group popup while
  // no chip is identified.
  void OnSetting();

  // ---- the Sylvex series' external SPI flash
  // Where "SPI_Flash.ini" is looked for: the program's folder.
  void SetProgramFolder(const std::filesystem::path& folder) { m_programFolder = folder; }
  const flows::SpiFlashDescription& SpiFlashDescription() const { return m_spiFlash; }
  // True when the last connect loaded the SPI-flash algorithm and image.
  bool SpiFlashSelected();
  // What the last program operation read back from the SPI flash.
  std::vector<uint8_t> SpiFlashReadBack();

  void StateConnect() override;

  // ---- the Crozen series' test keys
  // Ctrl+Alt+J and Ctrl+Alt+M (either one) invert both test flags; turning the
  // margin-read flag off resets the margin-read value.
  LRESULT OnHotKey(WPARAM id, LPARAM keys);
  // Check-PID: the part lookups keep the SPROM of a part whose product id says it
  // has none. Margin read: the options offer the margin-read page.
  bool CheckPidTest() const { return m_checkPidTest; }
  bool MarginReadTest() const { return m_marginReadTest; }
  // The margin-read mode chosen in the options (0 normal, 9 program-verify, 10
  // erase-verify); the connect's read runs the algorithm with it.
  int MarginRead() const { return m_marginRead; }

  DECLARE_MESSAGE_MAP()

 protected:
  // A window of another family on the same controls (template, registry row and
  // region controls); the derived window starts the worker once it is whole.
  CDialog_Sylvex(CAppConfig_All* settings, std::string* projectPath, uint32_t seriesId, uint32_t displaySeriesId,
                 UINT templateId, const flows::FamilyRecord& family, std::span<const RegionControls> controls,
                 CWnd* parent);
  // The window offers the second APROM bank (radios, Base, bank-1 box).
  virtual bool HasBanks() const;
  void DoDataExchange(CDataExchange* dx) override;
  bool OptionsWithoutAdapter() const override { return true; }
  CString PartNumberText() const override { return CustomerOrCataloguePartName(m_layout.productId, m_layout.ucid); }
  // The image names the part as the window's part-number line shows it.
  void FillOfflineJob(flows::FamilyJob& job) const override;
  uint32_t OfflinePageSize() const override { return PageSizeOf(flows::kRegionAprom); }
  // The CONFIG words a program operation looks up the layout with and, with
  // Config selected, writes (under the lock).
  std::array<uint32_t, 4> ConfigToProgram() const override { return LayoutConfigWords(m_programConfig); }
  // Where each image goes (a bank's list of files, a project's start, a bank's
  // typed offset), the SPROM's last byte and the SPI flash the description names.
  void FillJob(flows::FamilyJob& job) const override;
  UiProfile UiForState(StateId state) override;
  bool FileReady(size_t file) const override;
  std::string FileProblem(size_t file) const override;
  bool FileShown(size_t file) const override;
  // A bank that programs its multi-file list shows the list's merged image, its
  // files' names and the image's size and sum; the other files their own.
  void RefreshFile(int file, bool notify = false) override;
  void ReadWindowValues() override;
  void AfterOptions() override { EnableOffsetEdit(); }
  // CONFIG words that leave the security lock off, when Config is programmed.
  std::string StartConfigWarning(bool program) const override;
  // A part group from the popup: the CONFIG dialog for its part.
  void OnPartGroup(UINT command, const PartGroup& group) override;
  bool RunOptionDialog(::quillon::settings::ProgramOptions& options,
                       const ::quillon::settings::ProgramOptionContext& context) override;
  uint32_t ConnectReadFunction(bool readBack) const override;
  void OnPartInfoChanged(bool hasText) override;
  // The serial-number start moves past the numbers used, and is saved.
  void OnSerialNumbersUsed(uint32_t count) override;
  // A connect that finds another page size reads the images again with it.
  bool ImagesFollowPageSize() const override { return true; }
  void OnResetView() override;
  void RegionFileTaken(int file) override;
  bool TakesDroppedFile(int file) override;
  // Another part shows bank 0; a project's part takes the SPROM's last byte from
  // the project's SPROM image.
  void PartSwitched(PartSource source) override;
  void ShowPartSwitched(PartSource source) override;

 private:
  // Reads the series' section of "SPI_Flash.ini" (a bad file is reported and
  // leaves no SPI-flash work).
  void ReadSpiFlashIni();
  // Connect: the SPI-flash algorithm and image of the description.
  void LoadSpiFlashFiles();
  // A region's file chosen; a new file starts where its image says.
  void ChooseFile(int file);
  // ---- project
  // The page map, region sums and start addresses a project holds, and a part
  // code that is not the window's.
  void LoadProjectTags();
  // A region file's entry in a project container.
  const char* TagOf(int file) const;
  // The SPROM image as a project keeps it (the last byte applied); throws for an
  // image outside the SPROM.
  std::vector<uint8_t> SpromExportBytes(const CAppConfig_All& project) const;
  // ---- menu commands that follow the worker
  // Export and Create Offline USB/SD File as the state allows (under the lock).
  void AddMenuCommands(UiProfile& p, StateId state) const;
  // Erase Whole Target Chip, on the chip-information refresh.
  void EnableEraseChipCommand(bool hasPartText);
  // Until the worker says otherwise, none of them is usable.
  void GreyWorkerCommands();
  // ---- APROM banks
  int BankFile() const { return m_bank ? kFileAprom1 : kFileAprom; }
  // The selected bank's file, base, offset and Multi-File Mode on the window.
  void ShowBank();
  void ChooseMultiFiles();
  // Each bank's typed offset made sound against the part (the shown one taken first).
  void NormalizeBankOffsets();
  // The Offset edit is for a bank that programs one file, once a Start is possible.
  void EnableOffsetEdit();
  // The selected bank is in multi-file mode with files (under the lock).
  bool BankListInUse() const { return m_multi[m_bank].InUse(); }
  // The chip's, else the chosen part's, record for the bank offsets (under the lock).
  ChipFlashInfo BankRecord() const;
  // ---- SPROM
  flows::RegionLayout SpromBounds() const;
  // The last byte of an SPROM image that reaches the SPROM's end, else 0xFF.
  void TakeSpromLastByte();
  void ShowSpromLastByte();
  // ---- CONFIG words
  // Opens the CONFIG dialog for a part group's command (0: the identified chip
  // or the defaults); OK puts its words in the texts and the history.
  void OpenConfigDialog(UINT command);
  void ChoosePartGroup(UINT command, const PartGroup& part);
  size_t ConfigWordsShown() const override;
  std::array<uint32_t, 4> LayoutConfigWords(bool configSelected) const;

  CHyperLink m_linkNames[4], m_linkOptions;
  // From a project: where each region kind's image starts ("<HEX_ADDR>"), the
  // region sums ("<CRC32>") and the page map ("<INDICATOR>").
  std::array<uint32_t, 9> m_regionStart{};
  std::array<uint32_t, 9> m_regionCrc{};
  flows::PageMap m_pageMap;
  uint8_t m_spromLastByte = 0xFF;
  // The APROM bank the controls show, each bank's offset text and multi-file list.
  int m_bank = 0;
  CString m_bankOffset[2] = {"0", "0"};
  MultiFileSet m_multi[2];
  CNumEdit m_spromLastByteEdit{16, 2};
  // The external SPI flash (Sylvex series): the description read at start, the
  // runner and image the connect loaded, the selection they give, the read-back.
  std::filesystem::path m_programFolder;
  flows::SpiFlashDescription m_spiFlash;
  std::unique_ptr<CHexBinFile> m_spiImage;
  bool m_spiSelected = false;
  // The Crozen series' test flags (window thread; the worker reads them).
  void RegisterTestKeys();
  int CheckPid() const override { return m_checkPidTest ? 1 : 0; }
  std::atomic<bool> m_checkPidTest{false};
  std::atomic<bool> m_marginReadTest{false};
  std::atomic<int> m_marginRead{0};
};

}  // namespace quillon::families

using quillon::families::CDialog_Sylvex;
