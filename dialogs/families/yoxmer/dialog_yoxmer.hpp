#pragma once
// CDialog_Yoxmer: the main window of the Yoxmer and Nivzoran series. A view
// over the family's record and the session: APROM and APROM_NS with a bank
// each (one row of controls per side, a radio for the bank it shows), LDROM,
// and the eleven CONFIG words.
#include "dialogs/families/common/flow_family_dialog.hpp"
#include "flows/families/yoxmer.hpp"

namespace quillon::families {

inline constexpr UINT kYoxmerTemplate = 266;

enum YoxmerControl : int {
  IDC_YX_LDROM_FILE = 1008,
  IDC_YX_APROM_FILE = 1009,
  IDC_YX_APROMNS_FILE = 1011,
  IDC_YX_CHECK_LDROM = 1012,
  IDC_YX_CHECK_APROM = 1013,
  IDC_YX_LDROM_SIZE = 1025,
  IDC_YX_APROM_SIZE = 1026,
  IDC_YX_CHECK_APROMNS = 1039,
  IDC_YX_LDROM_PATH = 1046,
  IDC_YX_APROM_PATH = 1048,
  IDC_YX_APROMNS_PATH = 1052,
  IDC_YX_APROMNS_SIZE = 1053,
  IDC_YX_CHECK_APROM1 = 1057,
  IDC_YX_CHECK_APROMNS1 = 1058,
  IDC_YX_APROM_BANK0 = 1376,
  IDC_YX_APROM_BANK1 = 1377,
  IDC_YX_APROMNS_BANK0 = 1379,
  IDC_YX_APROMNS_BANK1 = 1380,
};

// The window's region files, in the order of the family's region rows.
enum YoxmerFile : int { kYxAprom, kYxAprom1, kYxApromNs, kYxApromNs1, kYxLdrom, kYxFileCount };

class CDialog_Yoxmer : public CFlowFamilyDialog {
 public:
  CDialog_Yoxmer(CAppConfig_All* settings, std::string* projectPath, uint32_t seriesId, uint32_t displaySeriesId,
                 CWnd* parent = nullptr);
  ~CDialog_Yoxmer() override;

  BOOL OnInitDialog() override;
  // A side's button chooses the file of the bank its radios show.
  void OnAprom() { OnRegionFile(m_bank[0] ? kYxAprom1 : kYxAprom); }
  void OnApromNs() { OnRegionFile(m_bank[1] ? kYxApromNs1 : kYxApromNs); }
  void OnLdrom() { OnRegionFile(kYxLdrom); }
  void OnBank();
  // The bank each side's row shows (0 or 1), by row (0 APROM, 1 APROM_NS).
  int Bank(int row) const { return m_bank[row]; }

  DECLARE_MESSAGE_MAP()

 protected:
  std::string ChipInfoText(bool withIds) const override;
  bool FileShown(size_t file) const override;
  size_t ConfigWordsShown() const override { return 11; }
  ConfigBoxLayout ConfigLayout() const override;
  ConfigSet ChipConfigSet() const override;
  // The eleven CONFIG words the chip setting writes: the shown ones.
  std::array<uint32_t, 4> ConfigToProgram() const override { return ConfigTextWords(); }
  std::vector<uint32_t> ConfigTailToProgram() const override;
  uint32_t OfflinePageSize() const override { return flows::kYoxmerPageUnit; }

 private:
  void ShowBanks();
  int m_bank[2] = {0, 0};
};

}  // namespace quillon::families

using quillon::families::CDialog_Yoxmer;
