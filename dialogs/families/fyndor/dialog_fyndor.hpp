#pragma once
// CDialog_Fyndor: the main window of the Fyndor family's three series
// (Ganzolir/Hevrazin, Quivoral, Oxvira), the Tazren group's window in template
// 233 with the board's SPI flash as a row of its own and the pin set it hangs on.
#include <cstdint>

#include "dialogs/families/tazren_fozrel/ext_flash_window.hpp"
#include "flows/families/fyndor.hpp"

namespace quillon::families {

inline constexpr UINT kFyndorTemplate = 233;

enum FyndorControl : int {
  IDC_FY_SPI_FILE = 1363,
  IDC_FY_SPI_PATH = 1364,
  IDC_FY_SPI_SIZE = 1365,
  IDC_FY_CHECK_SPI = 1368,
  IDC_FY_SPI_START = 1315,
  IDC_FY_SPI_READ_SIZE = 1317,
};

class CDialog_Fyndor : public CExtFlashGroupWindow {
 public:
  CDialog_Fyndor(CAppConfig_All* settings, std::string* projectPath, uint32_t seriesId, uint32_t displaySeriesId,
                 CWnd* parent = nullptr);
  ~CDialog_Fyndor() override;

  BOOL OnInitDialog() override;
  // The pin set the board's SPI flash hangs on (0-2; the Oxvira boards' is 1
  // until another is chosen).
  int SpiIndex() const { return m_spiIndex; }
  // A command of the "SPIFlash" menu: the pin set chosen, its item marked,
  // and a connected chip identified again through it.
  void OnSpiPinSet(UINT command);
  void SelectSpiPinSet(int index);

  DECLARE_MESSAGE_MAP()

 protected:
  void FillJob(flows::FamilyJob& job) const override;
  // The files, then an offline Start's data flash that CONFIG0 switches off.
  CString ProgramFilesRefusal(bool program) const override;
  void FillConnectJob(flows::FamilyJob& job) const override;
  // The size of the board's SPI flash and its span, as the connect found them.
  void ChipConnected() override;
  // The board's SPI flash is read only after Refresh EXT, and then alone.
  bool BoardFlashReadOnlyWhenAsked() const override { return true; }
  bool BoardFlashOfflineViewNeedsStorage() const override { return true; }
  // The serial number moves on after every pass with its option on, an erase
  // or a blank check alone as well.
  bool SerialNumberCountsEveryPass() const override { return true; }
  // The CONFIG check only when the Start writes the words; an erase of them
  // adds no note on the pins' initial state.
  std::string StartConfigWarning(bool program) const override {
    return program ? CExtFlashGroupWindow::StartConfigWarning(program) : std::string();
  }
  bool ConfigEraseNote() const override { return false; }
  std::string ChipInfoText(bool withIds) const override;
  // Any file chosen: the read size becomes the board flash's image length.
  void RegionFileTaken(int file) override;
  // Size, byte sum and CRC-32 of each file.
  std::string FileSizeText(int kind, const CHexBinFile& image, uint32_t length) const override;

 private:
  int m_spiIndex = 0;
  uint32_t m_spiFlashSize = 0;
};

}  // namespace quillon::families

using quillon::families::CDialog_Fyndor;
