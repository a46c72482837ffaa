#pragma once
// CBankWindow: the family window with APROM banks, multi-file lists and typed
// offsets, an SPROM with its last byte, project records (page map, region sums,
// image starts) and the menu commands that follow the worker. Sylvex, Gluvex and
// Hozmar show their chips in it; each adds its own CONFIG dialog and the parts
// that are its own.
#include <array>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "dialogs/base/hyperlink.hpp"
#include "dialogs/base/num_edit.hpp"
#include "dialogs/families/common/flow_family_dialog.hpp"
#include "dialogs/families/common/bank_window_offsets.hpp"
#include "dialogs/families/common/multi_file_bank.hpp"
#include "flows/families/sylvex_offline.hpp"
#include "flows/page_map.hpp"

namespace quillon::families {

// Controls of the window (named after the Sylvex window, the first of them).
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

class CBankWindow : public CFlowFamilyDialog {
 public:
  ~CBankWindow() override;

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
  // Connecting looks the part up with the window's check-PID flag.
  void StateConnect() override;

  DECLARE_MESSAGE_MAP()

 protected:
  // The window of a family (template, registry row and region controls); the
  // family's window starts the worker once it is whole.
  CBankWindow(CAppConfig_All* settings, std::string* projectPath, uint32_t seriesId, uint32_t displaySeriesId,
              UINT templateId, const flows::FamilyRecord& family, std::span<const RegionControls> controls,
              CWnd* parent);
  // The window offers the second APROM bank (radios, Base, bank-1 box).
  virtual bool HasBanks() const { return false; }
  // The largest image a project takes for a region file (0: no limit of the
  // family's own); a larger file is left out of the project.
  virtual uint32_t ExportCapacity(int file) const {
    (void)file;
    return 0;
  }
  // What the family reads at the window's start, before the layout fits it.
  virtual void InitFamilyParts() {}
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
  // typed offset) and the SPROM's last byte.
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
  // The tabbed options (with the margin-read page where the family offers it).
  bool RunOptionDialog(::quillon::settings::ProgramOptions& options,
                       const ::quillon::settings::ProgramOptionContext& context) override;
  uint32_t ConnectReadFunction(bool readBack) const override;
  // The margin-read page joins the options, and the margin-read mode the connect
  // reads with (0: normal); none by default.
  virtual bool MarginReadOffered() const { return false; }
  virtual int MarginReadMode() const { return 0; }
  virtual void SetMarginReadMode(int mode) { (void)mode; }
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
  std::array<uint32_t, 4> LayoutConfigWords(bool configSelected) const;

 private:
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
};

}  // namespace quillon::families
