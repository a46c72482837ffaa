#pragma once
// CDialog_Sylvex: the main window of the Sylvex group (Sylvex, Brixol, Rizvol,
// Quorvane, Crozen, Wiltrax, Orzmel): the bank window with the series' CONFIG
// dialog, the Sylvex series' external SPI flash and the Crozen series' test keys.
#include <array>
#include <atomic>
#include <filesystem>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "common/hex_bin_file.hpp"
#include "common/mfile_path.hpp"
#include "dialogs/base/dialog_main.hpp"
#include "dialogs/families/common/bank_window.hpp"
#include "dialogs/families/common/flow_family_dialog.hpp"
#include "dialogs/base/hyperlink.hpp"
#include "dialogs/base/num_edit.hpp"
#include "dialogs/families/config_history.hpp"
#include "dialogs/families/common/bank_window_offsets.hpp"
#include "flows/adapter_session.hpp"
#include "flows/algorithms.hpp"
#include "flows/connect.hpp"
#include "flows/family_description.hpp"
#include "flows/program.hpp"
#include "flows/families/sylvex_offline.hpp"
#include "flows/spi_flash.hpp"
#include "link/ice_global_mutex.hpp"

namespace quillon::families {

inline constexpr UINT kSylvexTemplate = 237;

class CDialog_Sylvex : public CBankWindow {
 public:
  CDialog_Sylvex(CAppConfig_All* settings, std::string* projectPath, uint32_t seriesId, uint32_t displaySeriesId,
                 CWnd* parent = nullptr);
  ~CDialog_Sylvex() override;

  BOOL OnInitDialog() override;
  // Setting: the CONFIG dialog of the chip, or first the part-group popup while
  // no chip is identified.
  void OnSetting();

  // ---- the Sylvex series' external SPI flash
  // Where "SPI_Flash.ini" is looked for: the program's folder.
  void SetProgramFolder(const std::filesystem::path& folder) { m_programFolder = folder; }
  const flows::SpiFlashDescription& SpiFlashDescription() const { return m_spiFlash; }
  // True when the last connect loaded the SPI-flash algorithm and image.
  bool SpiFlashSelected();
  // What the last program operation read back from the SPI flash.
  std::vector<uint8_t> SpiFlashReadBack();

  // ---- the Crozen series' test keys
  // Ctrl+Alt+J and Ctrl+Alt+M (either one) invert both test flags; turning the
  // margin-read flag off resets the margin-read value.
  LRESULT OnHotKey(WPARAM id, LPARAM keys);
  // Check-PID: the part lookups keep the SPROM of a part whose product id says it
  // has none. Margin read: the options offer the margin-read page.
  bool CheckPidTest() const { return m_checkPidTest; }
  bool MarginReadTest() const { return m_marginReadTest; }
  // The margin-read mode chosen in the options (0 normal, 9 program-verify, 10
  // erase-verify); the connect's read runs the algorithm with it.
  int MarginRead() const { return m_marginRead; }

  DECLARE_MESSAGE_MAP()

 protected:
  // Every run with the serial-number option on that ends without an error
  // moves the number on, a stopped one included.
  bool SerialNumberCountsEveryPass() const override { return true; }
  // The Sylvex series offers the second APROM bank.
  bool HasBanks() const override;
  // A project takes an APROM or data-flash image up to the series' APROM
  // capacity and an LDROM image up to 8 KiB.
  uint32_t ExportCapacity(int file) const override;
  // A Start checks the banks' files first, then data flash, LDROM and SPROM.
  CString ProgramFilesRefusal(bool program) const override;
  // The Sylvex series reads its SPI flash description.
  void InitFamilyParts() override;
  // The bank window's job, and the SPI flash the description names.
  void FillJob(flows::FamilyJob& job) const override;
  // The connect's step checks the description's SPI-flash algorithm; once
  // connected the image is loaded when it does.
  void FillConnectJob(flows::FamilyJob& job) const override;
  void ChipConnected() override;
  // A part group from the popup: the CONFIG dialog for its part.
  void OnPartGroup(UINT command, const PartGroup& group) override;
  bool MarginReadOffered() const override { return m_marginReadTest; }
  int MarginReadMode() const override { return m_marginRead; }
  void SetMarginReadMode(int mode) override { m_marginRead = mode; }

 private:
  // Reads the series' section of "SPI_Flash.ini" (a bad file is reported and
  // leaves no SPI-flash work).
  void ReadSpiFlashIni();
  // Connected: the SPI-flash image of the description, when its algorithm loaded.
  void LoadSpiFlashFiles();
  // ---- CONFIG words
  // Opens the CONFIG dialog for a part group's command (0: the identified chip
  // or the defaults); OK puts its words in the texts and the history.
  void OpenConfigDialog(UINT command);
  void ChoosePartGroup(UINT command, const PartGroup& part);
  size_t ConfigWordsShown() const override;

  // The external SPI flash (Sylvex series): the description read at start, the
  // image the connect loaded, the selection it gives, the read-back.
  std::filesystem::path m_programFolder;
  flows::SpiFlashDescription m_spiFlash;
  std::unique_ptr<CHexBinFile> m_spiImage;
  bool m_spiSelected = false;
  // The Crozen series' test flags (window thread; the worker reads them).
  void RegisterTestKeys();
  int CheckPid() const override { return m_checkPidTest ? 1 : 0; }
  std::atomic<bool> m_checkPidTest{false};
  std::atomic<bool> m_marginReadTest{false};
  std::atomic<int> m_marginRead{0};
};

}  // namespace quillon::families

using quillon::families::CDialog_Sylvex;
