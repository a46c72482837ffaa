#pragma once
// CDialog_Yoxmer: the main window of the Yoxmer and Nivzoran series. A view
// over the family's record and the session: APROM and APROM_NS with a bank
// each (one row of controls per side, a radio for the bank it shows), LDROM,
// the OTP area, the SPIM device on the board, and the eleven CONFIG words.
#include "dialogs/families/common/tz_m55_window.hpp"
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
  IDC_YX_APROM_BANK0 = IDC_TZM55_APROM_BANK0,
  IDC_YX_APROM_BANK1 = IDC_TZM55_APROM_BANK1,
  IDC_YX_APROMNS_BANK0 = IDC_TZM55_APROMNS_BANK0,
  IDC_YX_APROMNS_BANK1 = IDC_TZM55_APROMNS_BANK1,
  IDC_YX_OTP_FILE = 1031,
  IDC_YX_CHECK_OTP = 1032,
  IDC_YX_OTP_PATH = 1061,
  IDC_YX_SPIM_FILE = IDC_TZM55_SPIM_FILE,
  IDC_YX_SPIM_PATH = 1120,
  IDC_YX_SPIM_SIZE = 1121,
  IDC_YX_CHECK_SPIM = 1934,
  // The SPIM row serves the SPIM device or the board's SPI flash, as these say.
  IDC_YX_SPIM_MODE = kTzM55SpimRadio,
  IDC_YX_SPI_MODE = kTzM55SpiRadio,
  IDC_YX_CHECK_SPI = IDC_TZM55_CHECK_SPI,
  IDC_YX_EXTERNAL_START = IDC_TZM55_EXTERNAL_START,
  IDC_YX_EXTERNAL_SIZE = IDC_TZM55_EXTERNAL_SIZE,
};

// The window's region files, in the order of the family's region rows.
enum YoxmerFile : int { kYxAprom, kYxAprom1, kYxApromNs, kYxApromNs1, kYxLdrom, kYxOtp, kYxSpim, kYxSpi, kYxFileCount };

class CDialog_Yoxmer : public CTzM55Window {
 public:
  CDialog_Yoxmer(CAppConfig_All* settings, std::string* projectPath, uint32_t seriesId, uint32_t displaySeriesId,
                 CWnd* parent = nullptr);
  ~CDialog_Yoxmer() override;
  void OnOtp() { OnRegionFile(kYxOtp); }
  // "Settings" of the row: the SPIM settings, or in SPI mode the pin set the
  // board's SPI flash hangs on.
  void OnExternalSettings();

  DECLARE_MESSAGE_MAP()

 protected:
  std::span<const TzM55NameLink> NameLinks() const override;
  // The image also says whether the adapter is a Pro one.
  void FillOfflineJob(flows::FamilyJob& job) const override;
};

}  // namespace quillon::families

using quillon::families::CDialog_Yoxmer;
