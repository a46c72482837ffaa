#pragma once
// CDialog_Wexlor and CDialog_Yazrel: the main windows of the Wexlor and Yazrel
// series, the Tazren group's window in template 232. What is their own: three
// SPROM pages in one row of controls, the radio buttons that choose which
// page the row, its last byte and its data pages show, and each page's last
// byte. The pages are region rows of the family's record; a chip without
// separate pages offers none of them.
#include <array>
#include <cstdint>

#include "dialogs/families/tazren_fozrel/dialog_tazren_group.hpp"
#include "flows/families/wexlor.hpp"

namespace quillon::families {

inline constexpr UINT kWexlorTemplate = 232;

enum WexlorControl : int {
  IDC_WX_SPROM_PAGE0 = 1308,
  IDC_WX_SPROM_PAGE2 = 1310,
  IDC_WX_LAST_BYTE1 = 1311,
  IDC_WX_LAST_BYTE2 = 1312,
  IDC_WX_CHECK_SPROM1 = 1040,
  IDC_WX_CHECK_SPROM2 = 1043,
};

class CDialog_Wexlor : public CDialogTazrenGroup {
 public:
  CDialog_Wexlor(CAppConfig_All* settings, std::string* projectPath, uint32_t seriesId, uint32_t displaySeriesId,
                 CWnd* parent = nullptr);
  ~CDialog_Wexlor() override;

  BOOL OnInitDialog() override;
  // A radio button: the page the SPROM row shows.
  void OnSpromPage(UINT id);
  // SPROM: the file of the page shown.
  void OnSpromPageFile();
  void OnLastByte1Changed() { TakeLastByte(1); }
  void OnLastByte2Changed() { TakeLastByte(2); }
  int SpromPage();
  // Connecting takes each page's last byte from its file again, as the group
  // does for the first page.
  void StateConnect() override;

  DECLARE_MESSAGE_MAP()

 protected:
  // A window of the family for the group row of its class (CDialog_Yazrel).
  CDialog_Wexlor(CAppConfig_All* settings, std::string* projectPath, uint32_t seriesId, uint32_t displaySeriesId,
                 const flows::TazrenGroup& group, CWnd* parent);
  std::string ChipInfoText(bool withIds) const override { return flows::WexlorChipInfoText(m_layout, withIds); }
  CString CaptionSeriesText() const override;
  // Whether the window asks at its opening which part-number group of its
  // series is meant (the Yazrel windows do not).
  virtual bool AsksPartNumber() const { return true; }
  bool FileShown(size_t file) const override;
  void RegionFileTaken(int file) override;
  void OnRefreshConfig() override;
  void FillJob(flows::FamilyJob& job) const override;
  UiProfile UiForState(StateId state) override;

 private:
  void ShowSpromPage();
  void TakeLastByte(int page);
  // The page's last byte from its file when the file fills the page (under
  // the lock); false when no file is loaded.
  bool TakePageLastByte(int page);

  // Under the lock.
  int m_spromPage = 0;
  // The last bytes of the second and third page ([0] unused: the group's).
  std::array<uint8_t, 3> m_pageLastBytes{0xFF, 0xFF, 0xFF};
};

class CDialog_Yazrel : public CDialog_Wexlor {
 public:
  CDialog_Yazrel(CAppConfig_All* settings, std::string* projectPath, uint32_t seriesId, uint32_t displaySeriesId,
                 CWnd* parent = nullptr);
  ~CDialog_Yazrel() override;

 protected:
  // The Yazrel windows name the series they were opened for, with nothing after.
  CString CaptionSeriesText() const override { return CDialogMain::CaptionSeriesText(); }
  bool AsksPartNumber() const override { return false; }
};

}  // namespace quillon::families

using quillon::families::CDialog_Wexlor;
using quillon::families::CDialog_Yazrel;
