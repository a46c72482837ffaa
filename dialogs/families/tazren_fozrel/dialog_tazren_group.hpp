#pragma once
// The window of the Tazren group (Tazren/Fozrel, Azkelor, Axmoor, Fexmar) over
// the family-dialog base: whole regions at their bases, APROM at the typed
// offset, SPROM whole with its last byte, the two CONFIG words, plain pipelined
// transfers and the group's offline image. Its members differ only in their
// records and group rows: Tazren/Fozrel and Azkelor are shown in this window as
// it is built from their records, the others add a few texts of their own.
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "dialogs/base/hyperlink.hpp"
#include "dialogs/families/common/flow_family_dialog.hpp"
#include "dialogs/families/common/label_clicks.hpp"
#include "flows/families/tazren_azkelor.hpp"

namespace quillon::families {

using flows::kSeriesAzkelor;
using flows::kSeriesExzolt;
using flows::kSeriesLozrin;
using flows::kSeriesNezvar;
using flows::kSeriesTazren;

// Controls of the group's windows.
enum TazrenControl : int {
  IDC_TZ_LDROM_FILE = 1008,
  IDC_TZ_APROM_FILE = 1009,
  IDC_TZ_DFLASH_FILE = 1010,
  IDC_TZ_CHECK_LDROM = 1012,
  IDC_TZ_CHECK_APROM = 1013,
  IDC_TZ_CHECK_DFLASH = 1014,
  IDC_TZ_SPROM_FILE = 1018,
  IDC_TZ_NAME_LDROM = 1022,
  IDC_TZ_NAME_APROM = 1023,
  IDC_TZ_NAME_DFLASH = 1024,
  IDC_TZ_LDROM_SIZE = 1025,
  IDC_TZ_APROM_SIZE = 1026,
  IDC_TZ_DFLASH_SIZE = 1027,
  IDC_TZ_CHECK_SPROM = 1033,
  IDC_TZ_SPROM_SIZE = 1036,
  IDC_TZ_NAME_SPROM = 1141,
  IDC_TZ_LDROM_PATH = 1046,
  IDC_TZ_APROM_PATH = 1048,
  IDC_TZ_DFLASH_PATH = 1049,
  IDC_TZ_SPROM_PATH = 1050,
  IDC_TZ_LAST_BYTE = 1293,
  IDC_TZ_APROM_OFFSET = 1295,
};

// The region files of the group's windows, in the order of their rows.
enum TazrenFile : int { kTzFileLdrom, kTzFileAprom, kTzFileDataFlash, kTzFileSprom };

// The controls of the group's region rows, in the order of TazrenFile.
inline constexpr RegionControls kTazrenRegionControls[] = {
    {flows::kRegionLdrom, IDC_TZ_LDROM_FILE, IDC_TZ_LDROM_PATH, IDC_TZ_LDROM_SIZE, IDC_TZ_CHECK_LDROM},
    {flows::kRegionAprom, IDC_TZ_APROM_FILE, IDC_TZ_APROM_PATH, IDC_TZ_APROM_SIZE, IDC_TZ_CHECK_APROM},
    {flows::kRegionDataFlashInAprom, IDC_TZ_DFLASH_FILE, IDC_TZ_DFLASH_PATH, IDC_TZ_DFLASH_SIZE, IDC_TZ_CHECK_DFLASH},
    {flows::kRegionSprom, IDC_TZ_SPROM_FILE, IDC_TZ_SPROM_PATH, IDC_TZ_SPROM_SIZE, IDC_TZ_CHECK_SPROM},
};

class CDialogTazrenGroup : public CFlowFamilyDialog {
 public:
  // The window of the series' family, built from its record.
  CDialogTazrenGroup(CAppConfig_All* settings, std::string* projectPath, uint32_t seriesId, uint32_t displaySeriesId,
                     CWnd* parent = nullptr);
  ~CDialogTazrenGroup() override;

  BOOL OnInitDialog() override;
  void OnLdrom() { OnRegionFile(kTzFileLdrom); }
  void OnAprom() { OnRegionFile(kTzFileAprom); }
  void OnDataFlash() { OnRegionFile(kTzFileDataFlash); }
  // SPROM: the file, then its last byte when the file fills the SPROM.
  void OnSprom();
  void OnApromOffsetDone();
  // Setting: the part's configuration dialog edits the two CONFIG words a Start
  // programs; while no chip is identified the part-group popup chooses it.
  void OnSetting();
  void OnLastByteChanged();
  // A "File Name:" label clicked: its character joins the label clicks; the
  // window's sequence makes the APROM file the adapter's firmware image.
  void OnNameLabel(UINT id);
  // A "File Name:" label and the character its click adds.
  struct NameLabel {
    int id;
    char mark;
  };

  uint8_t SpromLastByte();
  // Connecting learns the part's SPROM size, which decides the file's last byte.
  void StateConnect() override;
  // A Tazren/Fozrel connect tells whether the part is a Falvrix one.
  void ChipConnected() override;
  // The part group an image built without a chip is for, and whether the
  // Falvrix parts' group was chosen.
  PartGroup ChosenPartGroup();
  bool FalvrixChosen();

  DECLARE_MESSAGE_MAP()

 protected:
  // The Tazren/Fozrel and Azkelor windows move the serial number on after every
  // run with the option on that ends without an error, a stopped one included.
  bool SerialNumberCountsEveryPass() const override {
    return m_desc.family == "Tazren_Fozrel" || m_desc.family == "Azkelor";
  }
  void DoDataExchange(CDataExchange* dx) override;
  std::string ChipInfoText(bool withIds) const override;
  // The name the customer id carries, else the catalogue's; a chip without
  // unique ids leaves the text as it was.
  CString PartNumberText() const override;
  void FillJob(flows::FamilyJob& job) const override;
  void ReadWindowValues() override;
  // A SPROM file brings its last byte when it fills the SPROM.
  void RegionFileTaken(int file) override;
  void OnRefreshConfig() override;
  // Code 22: a chip of the batch is done.
  void OnResetView() override;
  void AfterOptions() override;
  UiProfile UiForState(StateId state) override;
  // A first-generation adapter keeps no board-flash data offline: in offline
  // mode the External Flash box is disabled and cleared while the adapter is open.
  void CompleteUi(StateId state, UiProfile& profile) override;
  void ApplyFamilyUi(const UiProfile& profile) override;
  // The External Flash box is cleared (a family flag of the profile).
  static constexpr unsigned kExtFlashBoxCleared = 0x10000u;
  // A Start refuses a selected region without its file with the region's own
  // "for programming" text, in the window's order.
  CString ProgramFilesRefusal(bool program) const override;
  // The program state names the file itself, as a run that failed on it.
  CString RunFilesRefusal(bool program) const override {
    return OwnGroupSeries() ? CFlowFamilyDialog::ProgramFilesRefusal(program) : ProgramFilesRefusal(program);
  }
  // An offline Start (the adapter's image or a card's image file) that
  // writes the data flash while CONFIG0's bit 0 (the data flash off) is set in
  // the words the run leaves: the image would have no data flash to write
  // into. Given the files' refusal (empty: none), the one told first in the
  // window's order of rows.
  CString OfflineDataFlashRefusal(const CString& filesRefusal) const;
  // Whether the window is one of the Tazren/Fozrel or Azkelor series (not a
  // family built on the group's window).
  bool OwnGroupSeries() const;
  // These windows keep their controls usable while a batch waits for chips.
  bool BatchLocksControls() const override { return false; }
  // A batch started without a chip also disables the offset and the last byte.
  UiProfile BatchStartUi() const override;
  bool FailedRunKeepsBatch() const override { return OwnGroupSeries(); }
  // The Tazren/Fozrel and Azkelor options keep the blank check and the offline
  // trigger as the option dialog leaves them.
  bool OptionDialogKeepsTriggerFlags() const override { return OwnGroupSeries(); }
  // An image built without a chip is for the group chosen: its part and
  // whether it is the Falvrix parts'.
  void FillOfflineJob(flows::FamilyJob& job) const override;
  std::array<uint32_t, 4> ConfigToProgram() const override;
  // The part's configuration class names the shown words' risky bits, whether
  // the Start writes them or only erases CONFIG.
  std::string StartConfigWarning(bool program) const override;
  bool ConfigEraseNote() const override;
  // Every connect reads the chip whole, except after the Connect button or a lost
  // target until a disconnect or Refresh.
  bool ReadChipAtConnect() const override { return !m_readBackSuppressed; }
  void OnPartGroup(UINT command, const PartGroup& group) override;
  // The kind of configuration dialog for the product and device id, by the
  // group's rule; -1: the part-group popup chooses (no chip identified).
  int ConfigKind(uint32_t productId, uint32_t deviceId) const {
    return m_group.configKind(m_uChipSeries, productId, deviceId);
  }
  // The kind of the identified part, else of the group chosen (under the lock).
  int CurrentConfigKind() const;
  // The series name of an image built without a chip: the series table's
  // (the family's first series for an id it does not list).
  std::string SeriesText() const;
  // The part code of an image built without a chip: the chosen group's.
  virtual uint32_t DefaultPartCode() const { return m_chosenGroup.partCode; }
  // The product id of an image built without a chip (0: none, or the group's rule).
  virtual uint32_t DefaultProductId() const {
    return m_group.defaultProductIdFor ? m_group.defaultProductIdFor(m_uChipSeries) : 0;
  }

  const flows::TazrenGroup& m_group;
  // Window values the worker reads under the lock.
  uint32_t m_apromOffset = 0;
  uint8_t m_spromLastByte = 0xFF;
  // The part group chosen while no chip is identified (the configuration
  // dialog's kind and part), and whether it is the Falvrix parts'; under the lock.
  PartGroup m_chosenGroup;
  bool m_falvrix = false;
  LabelClickBuffer m_labelClicks;
  // The four-label sequence of the Rexmol and Wexlor/Yazrel windows: SPROM,
  // LDROM, Data Flash, APROM (the labels' digits 3, 0, 2, 1).
  static constexpr const char* kSpromFirstSequence = "SLDA";
  // A window with the label of a further row (the board's external flash)
  // in place of an SPROM row's: that label counts as the fourth one, and the
  // sequence is the four-label one.
  void UseFourthNameLabel(int id);
  int m_fourthNameLabel = 0;
  // A window whose "File Name:" labels are its own rows': the character each
  // label adds, the sequence that asks for the firmware file, and the row whose
  // file becomes the firmware image.
  void UseNameLabels(std::span<const NameLabel> labels, std::string_view sequence, int firmwareFile);
  std::span<const NameLabel> m_ownNameLabels;
  int m_firmwareFile = kTzFileAprom;

 private:
  uint32_t SpromSize() const;
  // The SPROM file's last byte when the file fills the SPROM (under the lock);
  // false when no SPROM file is loaded.
  bool TakeSpromLastByte();
  void ShowSpromLastByte();
  // The label clicks asked for the firmware file: the window's firmware row's
  // file goes to the next adapter opening's firmware check.
  void TakeFirmwareFile();
  // Opens the configuration dialog of a kind; group and command: the popup's
  // choice it was opened for (none: the Setting button's).
  void OpenConfigDialog(int kind, const PartGroup* group, UINT command);

 protected:
  // A member's own window over the group's (its template and group row).
  CDialogTazrenGroup(CAppConfig_All* settings, std::string* projectPath, uint32_t seriesId, uint32_t displaySeriesId,
                     UINT templateId, const flows::TazrenGroup& group, CWnd* parent);
  // The same with region rows of the member's own (rows beside the group's).
  CDialogTazrenGroup(CAppConfig_All* settings, std::string* projectPath, uint32_t seriesId, uint32_t displaySeriesId,
                     UINT templateId, const flows::TazrenGroup& group, std::span<const RegionControls> controls,
                     CWnd* parent);
  // The group chosen before any choice: the one Setting opens without a chip,
  // else the series' first (subclass constructors).
  void ChooseInitialGroup();
  CHyperLink m_linkNames[4], m_linkOptions;
};

}  // namespace quillon::families
