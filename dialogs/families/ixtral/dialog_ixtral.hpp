#pragma once
// CDialog_Ixtral: the main window of the Ixtral and Zamvorn series (APROM in one
// or two banks, data flash, LDROM, CONFIG words). A view over the family's
// record and the shared session: the banks share the APROM row, the radios
// choose the one shown.
#include <array>
#include <cstdint>
#include <string>

#include "dialogs/base/hyperlink.hpp"
#include "dialogs/families/common/flow_family_dialog.hpp"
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
};

// The region files, in the order of the family's region rows.
enum IxtralFile : int { kIxFileAprom, kIxFileAprom1, kIxFileDataFlash, kIxFileLdrom, kIxFileCount };

class CDialog_Ixtral : public CFlowFamilyDialog {
 public:
  CDialog_Ixtral(CAppConfig_All* settings, std::string* projectPath, uint32_t seriesId, uint32_t displaySeriesId,
                 CWnd* parent = nullptr);
  ~CDialog_Ixtral() override;

  BOOL OnInitDialog() override;
  // The APROM button chooses the file of the bank the radios show.
  void OnAprom() { OnRegionFile(m_bank ? kIxFileAprom1 : kIxFileAprom); }
  void OnDataFlash() { OnRegionFile(kIxFileDataFlash); }
  void OnLdrom() { OnRegionFile(kIxFileLdrom); }
  void OnBank();
  // Setting: without an identified chip the sub-series popup chooses the part
  // the window works for; the CONFIG dialog of the family is not in this window yet.
  void OnSetting();
  int Bank() const { return m_bank; }
  // An algorithm file that does not load is told and leaves the window
  // disconnected, open for another try.
  void StateConnect() override;

  DECLARE_MESSAGE_MAP()

 protected:
  void DoDataExchange(CDataExchange* dx) override;
  bool FileShown(size_t file) const override;
  size_t ConfigWordsShown() const override { return 3; }
  // The catalogue's name of the part (or the one its customer id carries).
  CString PartNumberText() const override { return CustomerOrCataloguePartName(m_layout.productId, m_layout.ucid); }
  std::array<uint32_t, 4> ConfigToProgram() const override;
  std::string StartConfigWarning(bool program) const override;
  // With programming: XOM regions chosen in the options that the serial number
  // or the data flash would overlap, and a serial number outside APROM and LDROM.
  std::string FamilyStartRefusal(const flows::StartSelection& selection) const override;
  // A sub-series chosen: its part is the window's until a chip is identified.
  void OnPartGroup(UINT command, const PartGroup& group) override;
  // A single-bank part shows and programs bank 0 only.
  void ShowPartSwitched(PartSource source) override;
  // Bank 1 is the upper half of the flash when it is selected.
  flows::ChipLayout ProgramLayout() const override;
  // The offline image of the family is not built by this window yet.
  flows::OfflinePlan PlanOffline(OfflineBuild& build) override;
  const flows::OfflineFamilyTable& OfflineTable() const override { return flows::IxtralOfflineTable(); }
  uint32_t OfflinePageSize() const override { return PageSizeOf(flows::kRegionAprom); }

 private:
  void ShowBank();

  CHyperLink m_linkNames[3], m_linkOptions;
  int m_bank = 0;
};

}  // namespace quillon::families

using quillon::families::CDialog_Ixtral;
