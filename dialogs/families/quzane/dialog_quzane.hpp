#pragma once
// CDialog_Quzane: the window of the Quzane series, a view over the family's
// record and the session. Its APROM and D-Flash rows show one bank at a time
// (the radios choose it; "0+1" writes the APROM banks as one region), each bank
// with its base and its own offset; the OTP option and key areas; the key code
// that opens a chip's debug port and the life-cycle stage a Start sets.
#include <array>
#include <cstdint>
#include <string>

#include "dialogs/base/hyperlink.hpp"
#include "dialogs/families/common/flow_family_dialog.hpp"
#include "dialogs/families/common/multi_file_bank.hpp"
#include "flows/families/quzane.hpp"
#include "flows/page_map.hpp"

namespace quillon::families {

inline constexpr UINT kQuzaneTemplate = 255;

enum QuzaneControl : int {
  IDC_QZ_APROM_FILE = 1009,
  IDC_QZ_DFLASH_FILE = 1011,
  IDC_QZ_CHECK_APROM0 = 1013,
  IDC_QZ_NAME_APROM = 1022,
  IDC_QZ_NAME_DFLASH = 1023,
  IDC_QZ_NAME_OTPO = 1024,
  IDC_QZ_APROM_SIZE = 1026,
  IDC_QZ_CHECK_DFLASH0 = 1039,
  IDC_QZ_APROM_PATH = 1048,
  IDC_QZ_DFLASH_PATH = 1052,
  IDC_QZ_DFLASH_SIZE = 1053,
  IDC_QZ_CHECK_APROM1 = 1057,
  IDC_QZ_CHECK_DFLASH1 = 1058,
  IDC_QZ_OTPO_FILE = 1063,
  IDC_QZ_OTPK_FILE = 1064,
  IDC_QZ_OTPO_PATH = 1065,
  IDC_QZ_OTPK_PATH = 1066,
  IDC_QZ_DPM_PASSWORD = 1088,
  IDC_QZ_NAME_OTPK = 1141,
  IDC_QZ_APROM_OFFSET = 1295,
  IDC_QZ_APROM_BANK0 = 1376,
  IDC_QZ_APROM_BANK1 = 1377,
  IDC_QZ_APROM_BOTH = 1378,
  IDC_QZ_DFLASH_BANK0 = 1379,
  IDC_QZ_DFLASH_BANK1 = 1380,
  IDC_QZ_APROM_BASE = 1429,
  IDC_QZ_DFLASH_BASE = 1431,
  IDC_QZ_DFLASH_OFFSET = 1433,
  IDC_QZ_CHECK_OTPO = 1537,
  IDC_QZ_CHECK_OTPK = 1538,
  // "Multi-File Mode" of the shown APROM bank, the shown D-Flash bank and the
  // two OTP areas.
  IDC_QZ_MULTI_APROM = 1426,
  IDC_QZ_MULTI_DFLASH = 1427,
  IDC_QZ_MULTI_OTPO = 1340,
  IDC_QZ_MULTI_OTPK = 1341,
};

class CDialog_Quzane : public CFlowFamilyDialog {
 public:
  CDialog_Quzane(CAppConfig_All* settings, std::string* projectPath, uint32_t seriesId, uint32_t displaySeriesId,
                 CWnd* parent = nullptr);
  ~CDialog_Quzane() override;

  BOOL OnInitDialog() override;
  // The APROM and D-Flash buttons choose the file of the bank their row shows.
  // In Multi-File Mode a button edits the region's list of files instead.
  void OnAprom() { ChooseFile(m_bank[0]); }
  void OnDataFlash() { ChooseFile(2 + m_bank[1]); }
  void OnOtpOption() { ChooseFile(4); }
  void OnOtpKey() { ChooseFile(5); }
  // A "Multi-File Mode" check clicked: the shown bank (or the OTP area)
  // programs its list of files from its base instead of its own file.
  void OnMultiFileMode();
  // A bank radio: the row shows that bank's file, base and offset.
  void OnBank();
  // An offset edit left: the shown bank's offset made sound (multiples of 16
  // inside the bank, else 0) and kept in the settings.
  void OnOffsetDone();
  // An OTP box clicked: its tip warns that a written area stays as it is.
  void OnOtpCheck() { ShowOtpTips(); }
  // "DPM Password": the key code the connect presents to a locked chip.
  void OnDpmPassword();
  // Setting: the life-cycle stage a Start with Chip Setting sets.
  void OnSetting();
  // The APROM choice: bank 0, bank 1 or both as one region.
  flows::QuzaneBanks ApromBanks() const { return m_banks; }
  // The page map ("<INDICATOR>") of the project opened last that carried one,
  // as it filed it; the empty map before one did. Offline images build their
  // page map afresh, so they do not read it.
  std::array<uint8_t, 520> ProjectPageMap();

  DECLARE_MESSAGE_MAP()

 protected:
  std::string ChipInfoText(bool withIds) const override { return flows::QuzaneChipInfoText(m_layout, withIds); }
  bool FileShown(size_t file) const override;
  std::string FamilyStartRefusal(const flows::StartSelection& selection) const override;
  std::string ImageFileRefusal() const override;
  // A Start that raises the chip's life-cycle stage asks about it among the
  // confirmation's items, and on its own when that confirmation is spared:
  // the step cannot be undone.
  void FamilyStartNotes(flows::StartSelection& selection) const override;
  std::string FamilyStartQuestion(const flows::StartSelection& selection) const override;
  void FillJob(flows::FamilyJob& job) const override;
  void CompleteUi(StateId state, UiProfile& profile) override;
  const MultiFileSet* FileListOf(size_t file) const override { return file < 6 ? &m_multi[file] : nullptr; }
  // A bank-1 drop is refused while bank 0 of its region programs a list.
  bool TakesDroppedFile(int file) override;
  // A project's record of the APROM choice ("<RADIO_IFLASH>"), read with the
  // project and written into an exported one that writes; its page map, read
  // with it.
  void LoadSettings() override;
  // A chip past the stages that take OTP data leaves both OTP boxes cleared.
  void ChipConnected() override;
  void ExportFamilyRecords(CAppConfig_All& project, const CString& containerPath) override;

 private:
  // The region a Start would plan on: the chip, else the series' default part.
  flows::ChipLayout ShownLayout() const;
  // The four bank offsets as the settings keep them, made sound for the banks.
  std::array<uint32_t, 4> SoundOffsets() const;
  void ShowBanks();
  flows::QuzaneStart StartOf() const;
  void ChooseFile(int file);
  void ShowOtpTips();

  // The bank each row shows: APROM (0 or 1), D-Flash (0 or 1).
  int m_bank[2] = {0, 0};
  flows::QuzaneBanks m_banks = flows::QuzaneBanks::Bank0;
  CHyperLink m_linkDpm, m_linkOptions;
  CToolTipCtrl m_otpTips;
  // Each region's list of files, in the record's order (under the lock).
  MultiFileSet m_multi[6];
  // A project's page map (under the lock).
  std::array<uint8_t, 520> m_projectPageMap = flows::SectionedPageMap().Bytes();
};

}  // namespace quillon::families

using quillon::families::CDialog_Quzane;
