#pragma once
// CDialog_Cazmir: the main window of the Cazmir family's eleven series, the
// Tazren group's window in template 140 with the external flash on the board
// as a row of its own: its file, where it starts in the flash and how much of
// it a connect reads.
#include <cstdint>

#include "dialogs/families/common/spi_flash_menu.hpp"
#include "dialogs/families/tazren_fozrel/dialog_tazren_group.hpp"
#include "flows/families/cazmir.hpp"

namespace quillon::families {

inline constexpr UINT kCazmirTemplate = 140;

enum CazmirControl : int {
  IDC_CZ_EXT_FILE = 1019,
  IDC_CZ_EXT_PATH = 1051,
  IDC_CZ_EXT_SIZE = 1037,
  IDC_CZ_CHECK_EXT = 1034,
  IDC_CZ_EXT_START = 1228,
  IDC_CZ_EXT_READ_SIZE = 1234,
  IDC_CZ_LITTLE_ENDIAN = 1285,
  IDC_CZ_BIG_ENDIAN = 1286,
  IDC_CZ_NAME_EXT = 1143,
};

class CDialog_Cazmir : public CDialogTazrenGroup {
 public:
  CDialog_Cazmir(CAppConfig_All* settings, std::string* projectPath, uint32_t seriesId, uint32_t displaySeriesId,
                 CWnd* parent = nullptr);
  ~CDialog_Cazmir() override;

  BOOL OnInitDialog() override;
  void OnExtFile();
  // The start address and read size edits left: kept in the settings.
  void OnExtFieldsDone();
  // The SPI interface the external flash hangs on (0-6).
  int SpiIndex() const { return m_spiIndex; }
  // A command of the SPI interface menu: the interface chosen, its item
  // marked, and a connected chip identified again through it.
  void OnSpiInterface(UINT command);
  void SelectSpiInterface(int index);
  // The external image's byte order chosen (its file is read again).
  void OnEndianness();
  void OnExtNameLabel();

  DECLARE_MESSAGE_MAP()

 protected:
  std::string ChipInfoText(bool withIds) const override;
  // A file's size with its byte sum and CRC-32.
  std::string FileSizeText(int kind, const CHexBinFile& image, uint32_t length) const override;
  void FillJob(flows::FamilyJob& job) const override;
  // The files, then an offline Start's data flash that CONFIG0 switches off.
  CString ProgramFilesRefusal(bool program) const override;
  void ShapeShownFile(int file, std::vector<uint8_t>& bytes) const override;
  uint32_t OnBoardViewBase(int kind) const override;
  // The board flash's file and on-board views carry "Refresh EXT".
  bool RefreshedApart(int kind) const override { return kind == flows::kRegionExternalFlash; }
  // The board's flash is read only after Refresh EXT, and then alone.
  bool BoardFlashReadOnlyWhenAsked() const override { return true; }
  bool BoardFlashOfflineViewNeedsStorage() const override { return true; }
  // The serial number moves on after every pass with its option on, an erase
  // or a blank check alone as well.
  bool SerialNumberCountsEveryPass() const override { return true; }
  void FillConnectJob(flows::FamilyJob& job) const override;
  void ChipConnected() override;
  void ReadWindowValues() override;
  UiProfile UiForState(StateId state) override;
  // The CONFIG check of the Bovzenar parts' words, only when the Start writes them.
  std::string StartConfigWarning(bool program) const override;
  // An erase of the CONFIG words here says nothing of the pins' initial state.
  bool ConfigEraseNote() const override { return false; }
  // The window has no APROM offset edit: the options confirmed only show the
  // state's controls again (the External Flash box follows the offline mode).
  void AfterOptions() override { PublishStateUi(GetState()); }

 private:
  void ShowExtFields();
  // The "SPIFlash" menu under "&Device" with the series' interfaces.
  void BuildSpiMenu();
  int m_spiIndex = 0;
  // The external flash's size the last connect found (0: none).
  uint32_t m_extFlashSize = 0;
};

}  // namespace quillon::families

using quillon::families::CDialog_Cazmir;
