#pragma once
// CDialog_Sylvex: the main window of the Sylvex group (Sylvex, Brixol, Rizvol,
// Quorvane, Crozen, Wiltrax, Orzmel). Its states run the shared flows with the
// series' description; the window binds the region files, the selections and the
// Start command.
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "common/hex_bin_file.hpp"
#include "common/mfile_path.hpp"
#include "dialogs/base/dialog_main.hpp"
#include "dialogs/base/hyperlink.hpp"
#include "flows/adapter_session.hpp"
#include "flows/algorithms.hpp"
#include "flows/connect.hpp"
#include "flows/family_description.hpp"
#include "flows/program.hpp"
#include "link/ice_global_mutex.hpp"

namespace quillon::families {

inline constexpr UINT kSylvexTemplate = 237;

// Controls of the window.
enum SylvexControl : int {
  IDC_SY_SETTING = 1005,
  IDC_SY_START = 1006,
  IDC_SY_LDROM_FILE = 1008,
  IDC_SY_APROM_FILE = 1009,
  IDC_SY_DFLASH_FILE = 1010,
  IDC_SY_CHECK_LDROM = 1012,
  IDC_SY_CHECK_APROM = 1013,
  IDC_SY_CHECK_DFLASH = 1014,
  IDC_SY_CHECK_CONFIG = 1015,
  IDC_SY_SPROM_FILE = 1018,
  IDC_SY_NAME_APROM = 1022,
  IDC_SY_NAME_DFLASH = 1023,
  IDC_SY_NAME_LDROM = 1024,
  IDC_SY_NAME_SPROM = 1141,
  IDC_SY_LDROM_SIZE = 1025,
  IDC_SY_APROM_SIZE = 1026,
  IDC_SY_DFLASH_SIZE = 1027,
  IDC_SY_SPROM_SIZE = 1036,
  IDC_SY_LDROM_PATH = 1046,
  IDC_SY_DFLASH_PATH = 1049,
  IDC_SY_SPROM_PATH = 1050,
  IDC_SY_CHECK_SPROM = 1033,
  IDC_SY_OPTIONS = 1044,
  IDC_SY_APROM_PATH = 1048,
  IDC_SY_CHECK_BANK1 = 1057,
  IDC_SY_FILE_VIEW = 1060,
  IDC_SY_PART_NO = 1067,
  IDC_SY_CONFIG0 = 1637,
  IDC_SY_CONFIG1 = 1639,
  IDC_SY_CONFIG2 = 1641,
};

// The region files of the window, in the order of the region-file table.
enum SylvexFile : int { kFileAprom, kFileDataFlash, kFileLdrom, kFileSprom, kFileCount };

class CDialog_Sylvex : public CDialogMain {
 public:
  CDialog_Sylvex(CAppConfig_All* settings, std::string* projectPath, uint32_t seriesId, uint32_t displaySeriesId,
                 CWnd* parent = nullptr);
  ~CDialog_Sylvex() override;

  // ---- family interface
  void LoadSettings() override;
  void StoreSettings() override;
  bool OpenAdapter() override;
  void CloseAdapter() override;
  CICE* GetICE() override { return m_ice.get(); }
  void StateIdle() override;
  void StateDisconnected() override;
  void StateNoAdapter() override;
  void StateCheckTarget() override;
  void StateConnected() override;
  void StateConnect() override;
  void StateProgram() override;
  void StateReadAdapterData() override;
  void StateCreateOffline() override;
  void StateWriteConfig() override;
  void StateEraseChip() override;

  // ---- window
  BOOL OnInitDialog() override;
  void OnConnect();
  void OnStart();
  // The file buttons: choose the region's image file.
  void OnAprom() { OnRegionFile(kFileAprom); }
  void OnDataFlash() { OnRegionFile(kFileDataFlash); }
  void OnLdrom() { OnRegionFile(kFileLdrom); }
  void OnSprom() { OnRegionFile(kFileSprom); }
  void OnNotAvailable();
  void OnOptions();

  // Claimed adapter (for tests after the worker ended).
  bool AdapterClaimed() const { return m_Holder.IsClaimed(); }
  uint32_t ClockKHz() const { return m_clockKHz; }

  DECLARE_MESSAGE_MAP()

 protected:
  void DoDataExchange(CDataExchange* dx) override;
  UiProfile UiForState(StateId state) override;
  void OnRefreshFiles(LPARAM value) override;
  void OnRefreshConfig() override;

 private:
  class Events;
  uint32_t VoltageMv() const;
  uint32_t PageSizeOf(int kind) const;
  void OnRegionFile(int file);
  // Loads a changed file of the region again and shows its name, size and sum.
  void RefreshFile(int file);
  void RefreshFiles();
  // The plan of a Start; copies holds the images the worker programs.
  flows::ProgramPlan BuildPlan(std::vector<std::vector<uint8_t>>& copies);
  void ShowChipTexts();

  flows::FamilyDescription m_desc;
  // Worker side: the adapter, its claim, the runners and what the chip is.
  std::unique_ptr<CICE> m_ice;
  flows::Algorithms m_algorithms;
  flows::ChipLayout m_layout;
  uint32_t m_clockKHz = 4000;
  bool m_programmed = false;
  bool m_batch = false;
  // Window side, read by the worker under the dialog lock.
  struct RegionFile {
    explicit RegionFile(uint32_t capacity) : image(capacity) {}
    CHexBinFile image;
    MFilePath path;
    CString name, size;
    BOOL program = FALSE;
  };
  std::vector<RegionFile> m_files;
  CString m_partNo, m_chipInfo;
  CHyperLink m_linkNames[4], m_linkOptions;
  // The adapter as the last open described it; the supply choice of the options.
  flows::AdapterInfo m_adapter;
  bool m_powerOffAfterDisconnect = false;
  BOOL m_programConfig = FALSE;
};

}  // namespace quillon::families

using quillon::families::CDialog_Sylvex;
