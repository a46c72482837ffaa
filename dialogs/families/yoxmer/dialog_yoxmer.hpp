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
  IDC_YX_SPIM_FILE = 1119,
  IDC_YX_SPIM_PATH = 1120,
  IDC_YX_SPIM_SIZE = 1121,
  IDC_YX_CHECK_SPIM = 1934,
  // The SPIM row serves the SPIM device or the board's SPI flash, as these say.
  IDC_YX_SPIM_MODE = 1283,
  IDC_YX_SPI_MODE = 1284,
  IDC_YX_CHECK_SPI = 1122,
  // Where the shown memory's image goes and how long it is ("%X"); shown
  // only: the start comes from the SPIM settings, the size from the file.
  IDC_YX_EXTERNAL_START = 1315,
  IDC_YX_EXTERNAL_SIZE = 1317,
};

// The window's region files, in the order of the family's region rows.
enum YoxmerFile : int { kYxAprom, kYxAprom1, kYxApromNs, kYxApromNs1, kYxLdrom, kYxOtp, kYxSpim, kYxSpi, kYxFileCount };

class CDialog_Yoxmer : public CTzM55Window {
 public:
  CDialog_Yoxmer(CAppConfig_All* settings, std::string* projectPath, uint32_t seriesId, uint32_t displaySeriesId,
                 CWnd* parent = nullptr);
  ~CDialog_Yoxmer() override;
  BOOL OnInitDialog() override;
  void OnOtp() { OnRegionFile(kYxOtp); }
  // The SPIM row's button chooses the file of the memory its radios show.
  void OnSpim() { OnRegionFile(SpiMode() ? kYxSpi : kYxSpim); }
  // The SPIM/SPI radios: the row shows the other memory's file, start and
  // size; nothing is loaded again.
  void OnSpiMode();
  // "Settings" of the row: the SPIM settings, or in SPI mode the pin set the
  // board's SPI flash hangs on.
  void OnExternalSettings();
  bool SpiMode() const { return m_spiMode; }
  uint32_t SpiPinSet() const { return m_spiPinSet; }
  void SetSpiPinSet(uint32_t pinSet) { m_spiPinSet = pinSet; }
  // A project cannot carry the SPI flash's choices: its export is refused
  // while the "SPI Flash" box is ticked.
  void ExportProject() override;

  DECLARE_MESSAGE_MAP()

 protected:
  std::span<const TzM55NameLink> NameLinks() const override;
  // The image also says whether the adapter is a Pro one.
  void FillOfflineJob(flows::FamilyJob& job) const override;
  // The pin set goes with the job, and with the connect's.
  void FillJob(flows::FamilyJob& job) const override;
  void FillConnectJob(flows::FamilyJob& job) const override;
  bool FileShown(size_t file) const override;
  // The SPIM row's file shown again: so are its start and size.
  void RefreshFile(int file, bool notify = false) override;
  // The SPIM/SPI radios go with the file buttons.
  UiProfile UiForState(StateId state) override;
  // The adapter's offline image carries no SPI flash.
  std::string FamilyStartRefusal(const flows::StartSelection& selection) const override;

 private:
  void ShowSpiMode();
  void ShowExternalRange();
  bool m_spiMode = false;
  // The pin set the board's SPI flash hangs on; the session keeps it, the
  // settings do not.
  uint32_t m_spiPinSet = flows::kYoxmerSpiPinSet;
};

}  // namespace quillon::families

using quillon::families::CDialog_Yoxmer;
