#pragma once
// CDialog_Uzvarn: the main window of the Uzvarn, Mervozal and Lavrixen series
// (LDROM, APROM at its offset, data flash, SPROM on the standard kind, four
// CONFIG words with CONFIG2's boot-lock byte). A view over the family's record
// and the session, in the window design of the Pravex group.
#include "dialogs/families/pravex/dialog_pravex_group.hpp"
#include "flows/families/uzvarn.hpp"

namespace quillon::families {

inline constexpr UINT kUzvarnTemplate = 230;
using flows::kSeriesLavrixen;
using flows::kSeriesMervozal;
using flows::kSeriesUzvarn;

// The selections of the protection records.
enum UzvarnControl : int {
  IDC_UZ_CHECK_OTP = 1032,
  IDC_UZ_CHECK_KPROM = 1041,
  IDC_UZ_CHECK_SECURE_KEY = 1366,
  IDC_UZ_CHECK_SPI = 1368,
  IDC_UZ_SPI_FILE = 1363,
  IDC_UZ_SPI_PATH = 1364,
  IDC_UZ_SPI_SIZE = 1365,
  IDC_UZ_SPI_BASE = 1315,
  IDC_UZ_SPI_READ_SIZE = 1317,
  IDC_UZ_SPI_KEY0 = 1374,
  IDC_UZ_SPI_KEY1 = 1375,
};

class CDialog_Uzvarn : public CDialogPravexGroup {
 public:
  CDialog_Uzvarn(CAppConfig_All* settings, std::string* projectPath, uint32_t seriesId, uint32_t displaySeriesId,
                 CWnd* parent = nullptr);
  ~CDialog_Uzvarn() override;

 protected:
  std::string ChipInfoText(bool withIds) const override { return flows::UzvarnChipInfoText(m_layout, withIds); }
  BOOL OnInitDialog() override;
  // The SPI Flash button: the file of the board's SPI flash.
  void OnSpiFile();
  // Setting: the CONFIG words in the configuration dialog of the chip's kind
  // (the Vexlin kind's page for a Vexlin chip, and without a chip for the
  // Mervozal and Lavrixen series); OK makes them the words a Start writes.
  void OnSetting();
  DECLARE_MESSAGE_MAP()

  UiProfile UiForState(StateId state) override;
  void ReadWindowValues() override;
  bool FamilySelectionMade() const override;
  // The window's own refusals: the secure key without the CONFIG words it is
  // tied to, an OTP area to erase, an SPI image past the flash.
  std::string FamilyStartRefusal(const flows::StartSelection& selection) const override;
  // A key-protected chip is opened with the key of the program options; the
  // protection records the selections ask for are taken from the settings.
  void AdjustOptions(flows::ProgramOptions& options) override;
  // The key and OTP files are read and the records added to what is written.
  flows::ProgramOutcome RunProgram(const flows::ProgramRequest& request, const flows::ChipLayout& layout,
                                   flows::FlowEvents& events) override;
  // The family's offline image and the images of its own an adapter holds
  // (dialog_uzvarn_offline.cpp).
  flows::OfflinePlan PlanOffline(OfflineBuild& build) override;
  const flows::OfflineFamilyTable& OfflineTable() const override { return flows::UzvarnOfflineTable(); }
  uint32_t OfflinePageSize() const override { return 0; }

 private:
  // The records of the next program run (under the lock), and their files.
  flows::UzvarnSecurity m_security;
  MFilePath m_keyFile, m_otpFile;
  bool m_writeKey = false, m_writeOtp = false;
  // The board's SPI flash: where its image goes, the cipher key words, the
  // selection and file of the next run (under the lock); what its last run read.
  uint32_t m_spiBase = 0, m_spiKey0 = 0, m_spiKey1 = 0;
  bool m_writeSpi = false, m_verifySpi = false, m_spiCipher = false;
  MFilePath m_spiFile;
  std::string m_spiAlgorithm;
  std::vector<uint8_t> m_spiReadBack;

 public:
  // What the last run read back from the SPI flash (window tests).
  std::vector<uint8_t> SpiFlashReadBack();
};

}  // namespace quillon::families

using quillon::families::CDialog_Uzvarn;
