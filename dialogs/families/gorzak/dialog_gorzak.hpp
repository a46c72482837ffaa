#pragma once
// CDialog_Gorzak: the main window of the Gorzak series, the Tazren group's
// window in template 239 with the secure key and the external flash on the
// board (where the chip's code lives) as its rows, and the SPI channel the
// external flash hangs on.
#include <cstdint>

#include "dialogs/families/tazren_fozrel/ext_flash_window.hpp"
#include "flows/families/gorzak.hpp"

namespace quillon::families {

inline constexpr UINT kGorzakTemplate = 239;
// The SPI channel menu's commands: "SPI Internal", "SPI External".
inline constexpr UINT kGorzakSpiCommands[2] = {8045, 8046};

enum GorzakControl : int {
  IDC_GZ_KEY_FILE = 1367,
  IDC_GZ_KEY_NAME = 1022,
  IDC_GZ_EXT_NAME = 1023,
  IDC_GZ_KEY_PATH = 1360,
  IDC_GZ_KEY_SIZE = 1361,
  IDC_GZ_CHECK_KEY = 1366,
  IDC_GZ_EXT_FILE = 1019,
  IDC_GZ_EXT_PATH = 1051,
  IDC_GZ_EXT_SIZE = 1037,
  IDC_GZ_CHECK_EXT = 1034,
  IDC_GZ_EXT_START = 1228,
  IDC_GZ_EXT_READ_SIZE = 1234,
};

class CDialog_Gorzak : public CExtFlashGroupWindow {
 public:
  CDialog_Gorzak(CAppConfig_All* settings, std::string* projectPath, uint32_t seriesId, uint32_t displaySeriesId,
                 CWnd* parent = nullptr);
  ~CDialog_Gorzak() override;

  BOOL OnInitDialog() override;
  // 0: the chip's internal SPI, 1: its external SPI.
  int SpiChannel() const { return m_spiChannel; }
  // The SPI channel menu's choice: its item marked, and a connected chip
  // identified again through the new channel.
  void SetSpiChannel(int channel);

 protected:
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
  void FillJob(flows::FamilyJob& job) const override;
  void FillConnectJob(flows::FamilyJob& job) const override;
  // The part's sizes and the board flash the connect found.
  std::string ChipInfoText(bool withIds) const override;
  // A file's size with its byte sum and CRC-32.
  std::string FileSizeText(int kind, const CHexBinFile& image, uint32_t length) const override;
  // The catalogue's name of the identified part.
  CString PartNumberText() const override;
  void ChipConnected() override;
  // The board flash's views refresh it alone (Refresh EXT); only that refresh
  // makes the next connect read the board flash into the on-board view.
  bool ReadChipAtConnect() const override { return m_boardFlashRequested; }
  // The board flash's offline view only with an adapter whose storage keeps it.
  bool BoardFlashOfflineViewNeedsStorage() const override { return true; }
  // The serial number moves on after every pass with its option on, an erase
  // or a blank check alone as well.
  bool SerialNumberCountsEveryPass() const override { return true; }
  // Refresh (the offline view's): the adapter's image is read again, the files
  // stay as they are and the next connect leaves the board flash unread.
  void OnReloadRegions(LPARAM value) override;
  // Refresh EXT: the board flash's file again, the adapter's image, and the
  // board flash read whole at the next connect.
  void OnReloadExternal() override;
  void StateConnect() override;
  // The history box shows, and tells apart, the three CONFIG words of a slot.
  size_t ConfigWordsShown() const override { return m_group.configWords; }
  // The CONFIG check only when the Start writes the words; an erase of them
  // adds no note on the pins' initial state.
  std::string StartConfigWarning(bool program) const override {
    return program ? CExtFlashGroupWindow::StartConfigWarning(program) : std::string();
  }
  bool ConfigEraseNote() const override { return false; }
  // A key file the chip cannot take, and a CONFIG set with no free slot left
  // on the connected chip, are refused before any question.
  std::string FamilyStartRefusal(const flows::StartSelection& selection) const override;

 private:
  // The "&Device" menu with the SPI channel's two items.
  void BuildSpiMenu();
  int m_spiChannel = 0;
  // The board flash's size the last connect found (0: none).
  uint32_t m_extFlashSize = 0;
  // A Refresh EXT asked for the board flash at the next connect (under the lock).
  bool m_boardFlashRequested = false;
  // Both refreshes: the adapter's image read again, then the chip (window thread).
  void ReadAdapterAgain(bool boardFlash);
};

}  // namespace quillon::families

using quillon::families::CDialog_Gorzak;
