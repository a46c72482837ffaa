#pragma once
// CBankOffsetWindow: the family window of region rows (LDROM, APROM, data
// flash, SPROM) with an APROM offset per bank, the CONFIG words of a family
// row, and the project records the family reads. The Pravex group, Rozvek and
// Uzvarn show their chips in it; each adds its own rows and checks.
#include <array>
#include <atomic>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>
#include <cstdint>
#include <span>

#include "dialogs/base/hyperlink.hpp"
#include "dialogs/families/common/bank_offsets.hpp"
#include "dialogs/families/common/flow_family_dialog.hpp"
#include "dialogs/families/common/multi_file_bank.hpp"
#include "dialogs/settings/security/classic_containers.hpp"
#include "flows/families/pravex.hpp"

namespace quillon::families {

// Controls of the window (named after the Pravex window, the first of them).
enum BankOffsetControl : int {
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

class CBankOffsetWindow : public CFlowFamilyDialog {
 public:
  ~CBankOffsetWindow() override;

  BOOL OnInitDialog() override;
  // The region buttons: a file for the region of the row (the APROM row's, for
  // the bank it shows).
  void OnRegionButton(UINT id);
  // With two banks: the APROM row shows the bank the radios choose.
  void OnBank();
  int ShownBank() const { return m_bank; }
  // Setting: the CONFIG dialog (with its XOM page where the part has execute-only
  // regions) for the chip, else for a part the part-group popup offers.
  void OnSetting();
  // The offset edit left: the shown bank's offset made sound.
  void OnOffsetDone();
  // A project keeps the images, not where an offset put them: one with an
  // offset is refused unless the family keeps its offsets in the settings.
  void ExportProject() override;
  // A record the open project carried, as it was filed (those ProjectRecords
  // names); nothing for one not read. Runs and offline images build these
  // afresh: the project's are kept as they came.
  std::optional<std::vector<uint8_t>> ProjectRecord(const std::string& tag);

  DECLARE_MESSAGE_MAP()

 protected:
  // A family's window in its own template, with its row and region rows; or
  // built from the family's record (template, region rows, part groups).
  CBankOffsetWindow(CAppConfig_All* settings, std::string* projectPath, uint32_t seriesId, uint32_t displaySeriesId,
                    UINT templateId, const flows::PravexFamilyRow& row, std::span<const RegionControls> controls,
                    CWnd* parent);
  CBankOffsetWindow(CAppConfig_All* settings, std::string* projectPath, uint32_t seriesId, uint32_t displaySeriesId,
                    const flows::FamilyRecord& record, const flows::PravexFamilyRow& row,
                    std::span<const RegionControls> controls, CWnd* parent);
  void DoDataExchange(CDataExchange* dx) override;
  size_t ConfigWordsShown() const override { return m_row.configWords; }
  // A part with fewer CONFIG words than the family (a part of the Pravex code
  // in the Trezmo window has two) shows those it has; CONFIG0 as its mask
  // leaves it.
  std::optional<size_t> PartConfigWords() const override;
  uint32_t ShownConfig0Mask() const override;
  CString PartNumberText() const override { return CustomerOrCataloguePartName(m_layout.productId, m_layout.ucid); }
  // With Config selected a Start writes the words the window shows.
  std::array<uint32_t, 4> ConfigToProgram() const override;
  // Each bank's offset; where the row keeps execute-only records, the regions
  // the settings set up.
  void FillJob(flows::FamilyJob& job) const override;
  bool FileShown(size_t file) const override;
  UiProfile UiForState(StateId state) override;
  void PartSwitched(PartSource source) override;
  void ShowPartSwitched(PartSource source) override;
  void OnPartGroup(UINT command, const PartGroup& group) override;
  // The shown offset kept as its bank's, both made sound (window thread, under the lock).
  void ReadWindowValues() override;
  // The project's records ProjectRecords names, besides those the kit reads.
  void LoadSettings() override;
  // Whether the offset edit may change the shown bank's offset (under the lock).
  virtual bool ShownOffsetEditable() const { return true; }
  // Words a Start writes that leave the security lock off.
  std::string StartConfigWarning(bool program) const override;
  // The project records the family reads, each of exactly its length (a record
  // of another length is not the record and changes nothing).
  struct ProjectRecordTag {
    const char* tag;
    size_t size;
  };
  virtual std::span<const ProjectRecordTag> ProjectRecords() const;
  // Whether APROM has two banks, each with its own offset and file.
  virtual bool HasBanks() const { return true; }
  // Whether the bank offsets are kept in the settings (a project carries them).
  virtual bool OffsetsInSettings() const { return false; }
  // The CONFIG dialog for a part (Setting), and whether the CONFIG0 bits the
  // part keeps clear show clear after it.
  virtual std::unique_ptr<settings::CDialogChipSetting_Tavrel> ChipSettingDialog(const PartGroup& part,
                                                                                 const ChipFlashInfo& record);
  virtual bool MasksShownConfig0() const { return true; }
  // A serial number the chip cannot take is refused at Start, before anything
  // is erased or an offline image is built.
  std::string FamilyStartRefusal(const flows::StartSelection& selection) const override;
  // The chip's files, then those of the board's devices (ports).
  CString ProgramFilesRefusal(bool program) const override;
  // The chip's region files in the order the window checks them: bank 1 right
  // after APROM (one row on screen), the others as their rows run.
  CString ChipFilesRefusal(bool program) const;
  // The files of the regions on ports of their own, in row order.
  CString PortFilesRefusal(bool program) const;
  uint32_t OfflinePageSize() const override;
  // Where the row keeps execute-only records: the memory map with the regions
  // the window knows of (the connect's, as the last run left them).
  std::string ChipInfoText(bool withIds) const override;
  // What the chip texts show of the key store and the board's SPI flash (0: none).
  virtual uint32_t ChipKeyStoreWord() const { return 0; }
  virtual uint32_t ChipSpiFlashId() const { return 0; }

  const flows::PravexFamilyRow& m_row;
  CHyperLink m_linkNames[4], m_linkOptions;
  // The APROM offset of each bank (one bank: bank 0's only); the edit shows
  // the selected bank's.
  BankOffsets m_offsets;
  // The offsets made sound for the part and the CONFIG words a Start writes
  // (under the lock).
  virtual void AlignOffsets();

 private:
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

}  // namespace quillon::families
