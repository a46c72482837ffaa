#pragma once
// CDialog_Ozlenar: the main window of the Ozlenar series. The Novrix window
// with the family's record: its APROM rows, LDROM, keys and CONFIG words are
// those of the Novrix window; its data rows are two, "D-Flash" (D-Flash 0 or
// 1 by a radio) and "D-Flash NS" (D-Flash 1 NS), and the data-flash
// controller word is written with the CONFIG words.
#include "dialogs/families/common/tz_bank_window.hpp"
#include "flows/families/ozlenar.hpp"

namespace quillon::families {

inline constexpr UINT kOzlenarTemplate = 295;

enum OzlenarControl : int {
  IDC_OZ_NAME_DFLASHNS = 1361,
  IDC_OZ_DFLASH_FILE = 1897,
  IDC_OZ_DFLASHNS_FILE = 1898,
  IDC_OZ_DFLASH_PATH = 1899,
  IDC_OZ_DFLASHNS_PATH = 1900,
  IDC_OZ_DFLASH_SIZE = 1901,
  IDC_OZ_DFLASHNS_SIZE = 1902,
  IDC_OZ_CHECK_DFLASH1 = 1903,
  IDC_OZ_CHECK_DFLASH1NS = 1904,
  IDC_OZ_CHECK_EEPROM = 1919,
  IDC_OZ_CHECK_EEPROMNS = 1920,
  IDC_OZ_DFLASH_0 = 1921,
  IDC_OZ_DFLASH_1 = 1922,
  IDC_OZ_DFLASH_EEPROM = 1923,
  IDC_OZ_DFLASHNS_1 = 1924,
  IDC_OZ_DFLASHNS_EEPROM = 1925,
};

// The window's region files: the Novrix window's six, then D-Flash 1, D-Flash 1
// NS and the EEPROM of either side.
inline constexpr int kOzDataFlash1 = kNvFileCount, kOzDataFlash1Ns = kNvFileCount + 1, kOzEeprom = kNvFileCount + 2,
                     kOzEepromNs = kNvFileCount + 3, kOzFileCount = kNvFileCount + 4;

class CDialog_Ozlenar : public CTzBankWindow {
 public:
  CDialog_Ozlenar(CAppConfig_All* settings, std::string* projectPath, uint32_t seriesId, uint32_t displaySeriesId,
                  CWnd* parent = nullptr);
  ~CDialog_Ozlenar() override;

  BOOL OnInitDialog() override;
  // "D-Flash": the file of the data row the radio shows; "D-Flash NS" likewise.
  void OnDFlash() { OnRegionFile(DataRowFile()); }
  void OnDFlashNs() { OnRegionFile(m_nsRow == 1 ? kOzEepromNs : kOzDataFlash1Ns); }
  void OnDataRow();
  // The data row the D-Flash radio shows (0 D-Flash 0, 1 D-Flash 1, 2 EEPROM),
  // and the one the D-Flash NS radio shows (0 D-Flash 1 NS, 1 EEPROM NS).
  int DataRow() const { return m_dataRow; }
  int NsRow() const { return m_nsRow; }
  BOOL PreTranslateMessage(MSG* msg) override;

  DECLARE_MESSAGE_MAP()

 protected:
  bool FileShown(size_t file) const override;
  // The EEPROM boxes follow the second data flash and the side, not the
  // emulation the chip runs now: the chip settings may switch it on.
  UiProfile UiForState(StateId state) override;
  // Without secure debug the secure regions, the secure OTP and the chip
  // settings are cleared, not only disabled.
  void ApplyFamilyUi(const UiProfile& profile) override;
  // 8 KiB execute-only pages, as many regions as the part has.
  flows::TzM33StartFacts StartFacts() const override;
  int ChipSettingSeries() const override { return static_cast<int>(flows::kSeriesOzlenar); }
  // The data-flash controller word goes with the CONFIG words.
  void FillChipSettings(settings::CDialogChipSetting_Novrix& dlg) const override;
  void TakeChipSettings(const settings::CDialogChipSetting_Novrix& dlg) override;
  // Also refused: the family's locking of the secure OTP with one of its writes.
  std::string SotpExportRefusal(uint32_t writeFlag) const override;
  uint32_t OfflinePageSize() const override { return flows::kOzlenarPageUnit; }
  // The eleven CONFIG words and the three protection words of the image; the
  // words between them stay as the record held them. Without secure debug
  // the image sets none of them.
  std::vector<uint32_t> OfflineRecordAfterBuild(std::vector<uint32_t> built) const override;
  // Without secure debug the shown APROM bank's offset starts over at 0.
  void ChipConnected() override;
  void ShowPartSwitched(PartSource source) override;
  // "Erase Whole Target Chip" is offered with a chip's text; without one it is
  // greyed only while the window waits for Connect.
  void OnPartInfoChanged(bool hasText) override;

 private:
  void ShowDataRows();
  int DataRowFile() const;
  int m_dataRow = 0, m_nsRow = 0;
  // Names the five data-flash radios.
  CToolTipCtrl m_radioTips;
};

}  // namespace quillon::families

using quillon::families::CDialog_Ozlenar;
