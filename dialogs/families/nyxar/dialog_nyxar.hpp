#pragma once
// CDialog_Nyxar: the window of the Nyxar series, a view over the family's
// record and the session: APROM and APROM NS with their offsets, the data flash
// of either side, the one-time area, and CONFIG0, CONFIG4 (the non-secure
// boundary) and CONFIG5 (the data-flash banks' sides).
#include <array>
#include <cstdint>
#include <string>

#include "dialogs/base/hyperlink.hpp"
#include "dialogs/families/common/flow_family_dialog.hpp"
#include "dialogs/families/common/multi_file_bank.hpp"
#include "flows/families/nyxar.hpp"
#include "flows/page_map.hpp"

namespace quillon::families {

inline constexpr UINT kNyxarTemplate = 290;

enum NyxarControl : int {
  IDC_NX_APROM_FILE = 1009,
  IDC_NX_APROMNS_FILE = 1011,
  IDC_NX_CHECK_APROM = 1013,
  IDC_NX_NAME_APROM = 1022,
  IDC_NX_NAME_APROMNS = 1023,
  IDC_NX_NAME_DFLASH = 1024,
  IDC_NX_APROM_SIZE = 1026,
  IDC_NX_OTP_FILE = 1031,
  IDC_NX_CHECK_OTP = 1032,
  IDC_NX_CHECK_APROMNS = 1039,
  IDC_NX_APROM_PATH = 1048,
  IDC_NX_APROMNS_PATH = 1052,
  IDC_NX_APROMNS_SIZE = 1053,
  IDC_NX_OTP_PATH = 1061,
  IDC_NX_OTP_SIZE = 1062,
  IDC_NX_NAME_DFLASHNS = 1141,
  IDC_NX_APROM_OFFSET = 1295,
  IDC_NX_NAME_OTP = 1361,
  IDC_NX_APROMNS_BASE = 1431,
  IDC_NX_APROMNS_OFFSET = 1433,
  IDC_NX_DFLASH_FILE = 1897,
  IDC_NX_DFLASHNS_FILE = 1898,
  IDC_NX_DFLASH_PATH = 1899,
  IDC_NX_DFLASHNS_PATH = 1900,
  IDC_NX_DFLASH_SIZE = 1901,
  IDC_NX_DFLASHNS_SIZE = 1902,
  IDC_NX_CHECK_DFLASH = 1903,
  IDC_NX_CHECK_DFLASHNS = 1904,
  IDC_NX_CLOCK = 1916,
  IDC_NX_DATA_SCRAMBLING = 1086,
  IDC_NX_DPM_PASSWORD = 1088,
  // "Multi-File Mode" of APROM and APROM NS.
  IDC_NX_MULTI_APROM = 1426,
  IDC_NX_MULTI_APROMNS = 1427,
};

class CDialog_Nyxar : public CFlowFamilyDialog {
 public:
  CDialog_Nyxar(CAppConfig_All* settings, std::string* projectPath, uint32_t seriesId, uint32_t displaySeriesId,
                CWnd* parent = nullptr);
  ~CDialog_Nyxar() override;

  BOOL OnInitDialog() override;
  // APROM and APROM NS: the file, or in Multi-File Mode the region's list.
  void OnAprom() { ChooseApromFile(0); }
  void OnApromNs() { ChooseApromFile(1); }
  // A "Multi-File Mode" check clicked: the region programs its list of files
  // from its base instead of its own file.
  void OnMultiFileMode();
  void OnDataFlash() { OnRegionFile(2); }
  void OnDataFlashNs() { OnRegionFile(3); }
  void OnOtp() { OnRegionFile(4); }
  // An offset edit left: whole pages inside the region, else 0.
  void OnOffsetDone();
  // Setting: CONFIG0/4/5, the execute-only regions and the debug-protection
  // and life-cycle choices; OK makes them what a Start with Chip Setting writes.
  void OnSetting();
  // The clock combo: the clock the next connect's search starts at.
  void OnClock();
  // The unlock codes each side's debug protection is sent at every connect.
  void OnDpmPassword();
  // The secure data flash's scrambling and its key.
  void OnDataScrambling();
  // The page map ("<INDICATOR>") and the region sums ("<CRC32>") of the
  // project opened last that carried them, as it filed them; the empty map
  // and zero sums before one did. Runs and offline images build their page
  // map afresh, so they read neither.
  std::array<uint8_t, 520> ProjectPageMap();
  std::array<uint8_t, 36> ProjectSums();

  DECLARE_MESSAGE_MAP()

 protected:
  void DoDataExchange(CDataExchange* dx) override;
  // CONFIG0 to CONFIG5: the window shows CONFIG0, CONFIG4 and CONFIG5.
  size_t ConfigWordsShown() const override { return 6; }
  std::string ChipInfoText(bool withIds) const override { return flows::NyxarChipInfoText(m_layout, withIds); }
  ConfigSet ChipConfigSet() const override;
  ConfigSet HistoryRowOf(const ConfigSet& words) const override;
  std::array<uint32_t, 4> ConfigToProgram() const override { return m_layout.config; }
  void FillJob(flows::FamilyJob& job) const override;
  void ReadWindowValues() override;
  UiProfile UiForState(StateId state) override;
  bool SecureSideReachable() const override { return flows::NyxarSecure(m_layout); }
  // The execute-only regions the chip settings set may hold neither the
  // non-secure boundary nor the serial number.
  std::string FamilyStartRefusal(const flows::StartSelection& selection) const override;
  // Erase Whole Target Chip: for a chip in its Vendor or OEM stage, or while
  // a chip that is not identified is seen.
  void OnPartInfoChanged(bool hasText) override;
  // The Options dialog offers the whole-chip erase only where the chip takes it.
  bool RunOptionDialog(settings::ProgramOptions& options, const settings::ProgramOptionContext& context) override;
  // A project's record of where its binary data-flash images go, read with
  // the project and written into an exported one; its page map and region
  // sums, read with it.
  void LoadSettings() override;
  // The offsets typed for APROM and APROM NS join the settings.
  void StoreSettings() override;
  void ExportFamilyRecords(CAppConfig_All& project, const CString& containerPath) override;
  // A file the user chose for a data-flash row is no project's image.
  void RegionFileTaken(int file) override;
  // The one-time area's memory file is made without a chip.
  const MultiFileSet* FileListOf(size_t file) const override { return file < 2 ? &m_multi[file] : nullptr; }
  std::optional<OtpMemoryArea> OtpMemory() const override {
    return OtpMemoryArea{flows::kNyxarOtpBase, flows::kNyxarOtpSize, flows::kNyxarOtpEntries, false};
  }

  CHyperLink m_linkNames[5], m_linkOptions;
  CComboBox m_clock;
  CHyperLink m_linkDpmPassword, m_linkScrambling;
  // The offsets a Start takes (under the lock).
  uint32_t m_apromOffset = 0, m_apromNsOffset = 0;
  // The secure and non-secure data flash's recorded parts (under the lock).
  std::array<flows::NyxarDataFlashParts, 2> m_dataFlashParts{flows::kNyxarNoDataFlashParts,
                                                             flows::kNyxarNoDataFlashParts};

  // The lists of APROM and APROM NS (under the lock).
  MultiFileSet m_multi[2];
  // A project's page map and region sums (under the lock).
  std::array<uint8_t, 520> m_projectPageMap = flows::PageMap().Bytes();
  std::array<uint8_t, 36> m_projectSums{};

 private:
  std::string OffsetText(int kind, const std::string& typed) const;
  // The text of the non-secure APROM's base (under the lock).
  std::string NonSecureBaseText() const;
  void ChooseApromFile(int file);
};

}  // namespace quillon::families

using quillon::families::CDialog_Nyxar;
