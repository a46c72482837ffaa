#pragma once
// CDialog_Zelvix: the main window of the Zelvix series. A view over the
// family's record and the session: APROM and APROM_NS with a bank each (one
// row of controls per side, a radio for the bank it shows), LDROM, the data
// flash, the OTP area, the SPIM row (SPIM device or SPI flash) the family's
// parts never offer, the root-of-trust key row with the key store's OTP keys, and the eleven CONFIG
// words.
#include "dialogs/families/common/erase_all_tip.hpp"
#include "dialogs/families/common/tz_m55_window.hpp"
#include "flows/families/zelvix.hpp"

namespace quillon::families {

inline constexpr UINT kZelvixTemplate = 296;

enum ZelvixControl : int {
  IDC_ZX_LDROM_FILE = 1008,
  IDC_ZX_APROM_FILE = 1009,
  IDC_ZX_APROMNS_FILE = 1011,
  IDC_ZX_CHECK_LDROM = 1012,
  IDC_ZX_CHECK_APROM = 1013,
  IDC_ZX_LDROM_SIZE = 1025,
  IDC_ZX_APROM_SIZE = 1026,
  IDC_ZX_CHECK_APROMNS = 1039,
  IDC_ZX_LDROM_PATH = 1046,
  IDC_ZX_APROM_PATH = 1048,
  IDC_ZX_APROMNS_PATH = 1052,
  IDC_ZX_APROMNS_SIZE = 1053,
  IDC_ZX_CHECK_APROM1 = 1057,
  IDC_ZX_CHECK_APROMNS1 = 1058,
  IDC_ZX_DATA_NAME = 1141,
  IDC_ZX_APROM_BANK0 = IDC_TZM55_APROM_BANK0,
  IDC_ZX_APROM_BANK1 = IDC_TZM55_APROM_BANK1,
  IDC_ZX_APROMNS_BANK0 = IDC_TZM55_APROMNS_BANK0,
  IDC_ZX_APROMNS_BANK1 = IDC_TZM55_APROMNS_BANK1,
  IDC_ZX_DATA_FILE = 1897,
  IDC_ZX_DATA_PATH = 1899,
  IDC_ZX_DATA_SIZE = 1901,
  IDC_ZX_CHECK_DATA = 1903,
  IDC_ZX_OTP_FILE = 1031,
  IDC_ZX_CHECK_OTP = 1032,
  IDC_ZX_OTP_PATH = 1061,
  IDC_ZX_OTP_NAME = 1361,
  IDC_ZX_SPIM_FILE = IDC_TZM55_SPIM_FILE,
  IDC_ZX_SPIM_PATH = 1120,
  IDC_ZX_SPIM_SIZE = 1121,
  IDC_ZX_SPIM_NAME = 1369,
  IDC_ZX_CHECK_SPIM = 1934,
  // The SPIM row serves the SPIM device or the board's SPI flash, as the
  // radios say (the Yoxmer window's row).
  IDC_ZX_SPIM_MODE = kTzM55SpimRadio,
  IDC_ZX_SPI_MODE = kTzM55SpiRadio,
  IDC_ZX_CHECK_SPI = IDC_TZM55_CHECK_SPI,
  // "Settings" of the SPIM row: the family's parts have no SPIM window, so
  // there is nothing to set and the link does nothing.
  IDC_ZX_SPIM_SETTINGS = 1087,
};

// The window's region files, in the order of the family's region rows.
enum ZelvixFile : int {
  kZxAprom,
  kZxAprom1,
  kZxApromNs,
  kZxApromNs1,
  kZxLdrom,
  kZxData,
  kZxOtp,
  kZxSpim,
  kZxSpi,
  kZxFileCount
};

class CDialog_Zelvix : public CTzM55Window {
 public:
  CDialog_Zelvix(CAppConfig_All* settings, std::string* projectPath, uint32_t seriesId, uint32_t displaySeriesId,
                 CWnd* parent = nullptr);
  ~CDialog_Zelvix() override;

  BOOL OnInitDialog() override;
  void OnDataFlash() { OnRegionFile(kZxData); }
  void OnOtp() { OnRegionFile(kZxOtp); }
  // Resting on "Erase Whole Target Chip" shows what the mass erase leaves; any
  // other item, or the menu closing, hides it.
  LRESULT OnMenuSelect(WPARAM item, LPARAM menu);
  LRESULT OnExitMenuLoop(WPARAM, LPARAM);

  DECLARE_MESSAGE_MAP()

 protected:
  std::span<const TzM55NameLink> NameLinks() const override;
  // The image also says whether the adapter is a Pro one.
  void FillOfflineJob(flows::FamilyJob& job) const override;
  // A serial number goes where its word fits in the flash, LDROM or the data
  // flash of the identified chip.
  std::string FamilyStartRefusal(const flows::StartSelection& selection) const override;

 private:
  EraseAllMenuTip m_menuTip;
};

}  // namespace quillon::families

using quillon::families::CDialog_Zelvix;
