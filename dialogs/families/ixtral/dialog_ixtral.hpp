#pragma once
// CDialog_Ixtral: the main window of the Ixtral and Zamvorn series (APROM in one
// or two banks, data flash, LDROM, CONFIG words). A view over the family's
// record and the shared session: the banks share the APROM row, the radios
// choose the one shown.
#include <array>
#include <atomic>
#include <cstdint>
#include <string>

#include "dialogs/base/hyperlink.hpp"
#include "dialogs/families/common/flow_family_dialog.hpp"
#include "dialogs/families/common/multi_file_bank.hpp"
#include "flows/families/ixtral.hpp"

namespace quillon::families {

inline constexpr UINT kIxtralTemplate = 281;

enum IxtralControl : int {
  IDC_IX_LDROM_FILE = 1008,
  IDC_IX_APROM_FILE = 1009,
  IDC_IX_DFLASH_FILE = 1010,
  IDC_IX_CHECK_LDROM = 1012,
  IDC_IX_CHECK_APROM = 1013,
  IDC_IX_CHECK_DFLASH = 1014,
  IDC_IX_NAME_APROM = 1022,
  IDC_IX_NAME_DFLASH = 1023,
  IDC_IX_NAME_LDROM = 1024,
  IDC_IX_LDROM_SIZE = 1025,
  IDC_IX_APROM_SIZE = 1026,
  IDC_IX_DFLASH_SIZE = 1027,
  IDC_IX_LDROM_PATH = 1046,
  IDC_IX_APROM_PATH = 1048,
  IDC_IX_DFLASH_PATH = 1049,
  IDC_IX_CHECK_BANK1 = 1057,
  IDC_IX_BANK0 = 1376,
  IDC_IX_BANK1 = 1377,
  IDC_IX_OFFSET = 1295,
  IDC_IX_MULTI_FILE = 1426,
};

// The region files, in the order of the family's region rows.
enum IxtralFile : int { kIxFileAprom, kIxFileAprom1, kIxFileDataFlash, kIxFileLdrom, kIxFileCount };

class CDialog_Ixtral : public CFlowFamilyDialog {
 public:
  CDialog_Ixtral(CAppConfig_All* settings, std::string* projectPath, uint32_t seriesId, uint32_t displaySeriesId,
                 CWnd* parent = nullptr);
  ~CDialog_Ixtral() override;

  BOOL OnInitDialog() override;
  // The APROM button chooses the file of the bank the radios show, or in
  // Multi-File Mode the bank's list of files.
  void OnAprom();
  // Multi-File Mode of the bank the radios show.
  void OnMultiFileMode();
  void OnDataFlash() { OnRegionFile(kIxFileDataFlash); }
  void OnLdrom() { OnRegionFile(kIxFileLdrom); }
  void OnBank();
  // The offset edit left: the bank's offset made sound, both banks'.
  void OnOffsetDone();
  // A project holds images, not where the window placed them: refused while a
  // bank has an offset.
  void ExportProject() override;
  // Beside the region files: where each region's image starts ("<HEX_ADDR>",
  // when the project writes) and the part ("<DEVICE_ID>", in offline mode).
  void ExportRegions(CAppConfig_All* project, const CString& containerPath) override;
  // A project's "<HEX_ADDR>" too: where its images start.
  void LoadSettings() override;
  // Ctrl+Alt+M (Ixtral series): the margin-read page in the options, or not
  // (its mode back to a normal read).
  LRESULT OnHotKey(WPARAM id, LPARAM keys);
  bool MarginReadOffered() const { return m_marginReadOffered; }
  int MarginRead() const { return m_marginRead; }
  std::array<std::string, 2> BankOffsetTexts();
  // Setting: the family's CONFIG dialog for the identified chip; without one
  // the sub-series popup first chooses the part, which the window works for
  // once the dialog is confirmed.
  void OnSetting();
  int Bank() const { return m_bank; }
  // An algorithm file that does not load is told and leaves the window
  // disconnected, open for another try.
  void StateConnect() override;

  DECLARE_MESSAGE_MAP()

 protected:
  void DoDataExchange(CDataExchange* dx) override;
  bool FileShown(size_t file) const override;
  // A bank in Multi-File Mode programs its list: ready with a file in it.
  bool FileReady(size_t file) const override;
  std::string FileProblem(size_t file) const override;
  void RefreshFile(int file, bool notify = false) override;
  // A bank in Multi-File Mode takes its files from its list only.
  bool TakesDroppedFile(int file) override;
  // A bank that programs its list exports the list's image in its file's place.
  void ExportRegionFile(const CString& containerPath, const std::string& subFileName, const MFilePath& regionFile,
                        uint8_t fill, bool swapWords) override;
  // The window keeps all eleven words (it shows CONFIG0 to 2); the box shows
  // a set in three lines, a history row's CONFIG2 with only its lock bits of
  // the lowest byte.
  size_t ConfigWordsShown() const override { return flows::kIxtralConfigWords; }
  ConfigBoxLayout ConfigLayout() const override;
  // The words the connect read over the erased set; the first four as the
  // last run left them.
  ConfigSet ChipConfigSet() const override {
    return WordsOver(WordsOver(CFlowFamilyDialog::ChipConfigSet(), m_layout.configArea), m_layout.config);
  }
  // The catalogue's name of the part (or the one its customer id carries).
  CString PartNumberText() const override { return CustomerOrCataloguePartName(m_layout.productId, m_layout.ucid); }
  std::array<uint32_t, 4> ConfigToProgram() const override;
  // CONFIG4-10 and the execute-only settings written with the CONFIG words;
  // each bank's offset, or its list of files from the bank's base.
  void FillJob(flows::FamilyJob& job) const override;
  std::string StartConfigWarning(bool program) const override;
  // With programming: XOM regions chosen in the options that the serial number
  // or the data flash would overlap, and a serial number outside APROM and LDROM.
  std::string FamilyStartRefusal(const flows::StartSelection& selection) const override;
  // The confirmation and the batch question are plain boxes, asked each time.
  bool AsksStartQuestionsPlainly() const override { return true; }
  // A sub-series chosen: its part is the window's until a chip is identified.
  void OnPartGroup(UINT command, const PartGroup& group) override;
  // A single-bank part shows and programs bank 0 only.
  void ShowPartSwitched(PartSource source) override;
  // The offline image of the family is not built by this window yet.
  void ReadWindowValues() override;
  UiProfile UiForState(StateId state) override;
  bool RunOptionDialog(::quillon::settings::ProgramOptions& options,
                       const ::quillon::settings::ProgramOptionContext& context) override;
  uint32_t ConnectReadFunction(bool readBack) const override;
  uint32_t OfflinePageSize() const override { return PageSizeOf(flows::kRegionAprom); }

 private:
  void ShowBank();
  void ChooseMultiFiles();
  // The selected bank programs its list (under the lock).
  bool BankListInUse() const { return m_multi[m_bank].InUse(); }
  // The bank of a bank file is in Multi-File Mode, or programs its list (under the lock).
  const MultiFileSet* ListOf(int file) const {
    return file == kIxFileAprom || file == kIxFileAprom1 ? &m_multi[file == kIxFileAprom1 ? 1 : 0] : nullptr;
  }
  bool ListInUse(int file) const { return ListOf(file) && ListOf(file)->InUse(); }
  // The offset edit: off while the selected bank programs its list, else as
  // the state allows.
  void EnableOffsetEdit();
  // The CONFIG dialog over the part of the chip, or of the sub-series chosen
  // (group); confirmed, it sets the words, the execute-only settings and the part.
  void OpenChipSettings(UINT command, const PartGroup* group);
  // The shown offset kept as the selected bank's, both made sound against the
  // part the words place (under the lock).
  void NormalizeBankOffsets();

  CHyperLink m_linkNames[3], m_linkOptions;
  int m_bank = 0;
  MultiFileSet m_multi[2];
  // The offset texts of the two banks; the edit shows the selected bank's.
  CString m_bankOffset[2] = {"0", "0"};
  std::array<uint32_t, 2> m_offsets{};
  std::atomic<bool> m_marginReadOffered{false};
  std::atomic<int> m_marginRead{0};
};

}  // namespace quillon::families

using quillon::families::CDialog_Ixtral;
