#pragma once
// The key-code windows: CDialog_Jaxtor, CDialog_Kezrel and CDialog_Pexlor
// (Gavzorn and Hyzvol/Irzmar). One design over the family kit: a row per
// region of the family's record, the "Key Code" link that keeps the chip's key
// code in the settings, Options and Start. A window is its template and the
// controls of its rows over this.
#include <span>

#include "dialogs/families/common/flow_family_dialog.hpp"
#include "dialogs/families/common/multi_file_bank.hpp"
#include "flows/families/keycode.hpp"

namespace quillon::families {

inline constexpr UINT kJaxtorTemplate = 269;
inline constexpr UINT kKezrelTemplate = 270;
inline constexpr UINT kPexlorTemplate = 246;

enum KeyCodeControl : int {
  IDC_KC_FIRST_FILE = 1009,
  IDC_KC_DFLASH_FILE = 1011,
  IDC_KC_CHECK_FIRST = 1013,
  IDC_KC_FIRST_NAME = 1022,
  IDC_KC_SECOND_NAME = 1023,
  IDC_KC_SOPTION_NAME = 1024,
  IDC_KC_FIRST_SIZE = 1026,
  IDC_KC_CHECK_DFLASH = 1039,
  IDC_KC_FIRST_PATH = 1048,
  IDC_KC_DFLASH_PATH = 1052,
  IDC_KC_DFLASH_SIZE = 1053,
  IDC_KC_OPTION_FILE = 1063,
  IDC_KC_OPTION_PATH = 1065,
  IDC_KC_KEY_CODE = 1088,
  IDC_KC_DOPTION_NAME = 1141,
  IDC_KC_FIRST_OFFSET = 1295,
  IDC_KC_OPTION_NAME = 1361,
  IDC_KC_DFLASH_OFFSET = 1433,
  IDC_KC_CHECK_OPTION = 1537,
  IDC_KC_OPTION_SIZE = 1811,
  IDC_KC_DOPTION_FILE = 1822,
  IDC_KC_SOPTION_FILE = 1823,
  IDC_KC_DOPTION_PATH = 1824,
  IDC_KC_SOPTION_PATH = 1825,
  IDC_KC_CHECK_DOPTION = 1826,
  IDC_KC_CHECK_SOPTION = 1827,
  // "Multi-File Mode" of the first region and of the second one that has it
  // (D-Flash; Kezrel's Option).
  IDC_KC_MULTI_FIRST = 1426,
  IDC_KC_MULTI_DFLASH = 1427,
  IDC_KC_MULTI_OPTION = 1340,
};

class CKeyCodeWindow : public CFlowFamilyDialog {
 public:
  void DoDataExchange(CDataExchange* dx) override;
  BOOL OnInitDialog() override;
  // The key-code setting words belong to Kezrel's window: the others clear
  // their update mark, so that no other chip is ever given them.
  void StoreSettings() override;
  // A region exported as its list's merged image starts at the region's base.
  void ExportRegions(CAppConfig_All* project, const CString& containerPath) override;
  // A region button: the file of its row.
  void OnRegionButton(UINT id);
  // "Key Code": the key the connect presents to a chip that hides its core.
  void OnKeyCode();
  // Kezrel's "Setting": the key-code setting words a run writes into the chip,
  // kept in the settings.
  void OnChipSetting();
  // A "Multi-File Mode" check clicked: the region programs its list of files
  // (or its file again).
  void OnMultiFileMode();
  // An offset edit left: both offsets made sound for their regions (whole
  // program units inside the region, else 0) and kept in the settings.
  void OnOffsetDone();

  DECLARE_MESSAGE_MAP()

 protected:
  // The derived window starts the worker once it is whole.
  CKeyCodeWindow(CAppConfig_All* settings, std::string* projectPath, uint32_t seriesId, uint32_t displaySeriesId,
                 UINT templateId, const char* dialogClass, std::span<const RegionControls> controls, CWnd* parent);

  std::string ChipInfoText(bool withIds) const override;
  // A serial number goes into the first region or D-Flash (Kezrel: APROM).
  std::string FamilyStartRefusal(const flows::StartSelection& selection) const override;
  // An image file cannot carry a key code, nor (Kezrel) the key-code setting.
  std::string ImageFileRefusal() const override;
  // Kezrel's key-code setting is written with its regions, never alone.
  bool ConfigAloneIsASelection() const override { return false; }
  // A binary image of the first region or D-Flash goes at its offset.
  void FillJob(flows::FamilyJob& job) const override;
  // The first region's page: the offline image scrambles by it.
  uint32_t OfflinePageSize() const override;
  // The first region's list, and D-Flash's (Kezrel: Option's).
  const MultiFileSet* FileListOf(size_t file) const override;
  // The offset edits take input while a Start may follow: a chip or the
  // adapter there (not in batch mode), or the offline mode on.
  void CompleteUi(StateId state, UiProfile& profile) override;

 private:
  // The offset of a region kind (the first region or D-Flash) as the settings
  // keep it, made sound for the region the chip or the window's part has.
  uint32_t SoundOffset(int kind, uint32_t typed) const;
  void ShowOffsets();
  // The list index of a region file (-1: the row has no list).
  int ListIndex(size_t file) const;
  // The offset edit of a region in use by its list takes no input.
  void ShowListOffsets();
  MultiFileSet m_multi[2];
  // "Key Code" and the options are links, as in the other family windows: a
  // plain label there would not tell that it opens anything.
  CHyperLink m_linkKeyCode, m_linkOptions;
};

class CDialog_Jaxtor : public CKeyCodeWindow {
 public:
  CDialog_Jaxtor(CAppConfig_All* settings, std::string* projectPath, uint32_t seriesId, uint32_t displaySeriesId,
                 CWnd* parent = nullptr);
  ~CDialog_Jaxtor() override;
  // The option blocks' buttons and checks tell which block they stand for.
  BOOL OnInitDialog() override;
  BOOL PreTranslateMessage(MSG* msg) override;

 private:
  CToolTipCtrl m_tipCtrl;
};

class CDialog_Kezrel : public CKeyCodeWindow {
 public:
  CDialog_Kezrel(CAppConfig_All* settings, std::string* projectPath, uint32_t seriesId, uint32_t displaySeriesId,
                 CWnd* parent = nullptr);
  ~CDialog_Kezrel() override;
};

class CDialog_Pexlor : public CKeyCodeWindow {
 public:
  CDialog_Pexlor(CAppConfig_All* settings, std::string* projectPath, uint32_t seriesId, uint32_t displaySeriesId,
                 CWnd* parent = nullptr);
  ~CDialog_Pexlor() override;
};

}  // namespace quillon::families

using quillon::families::CDialog_Jaxtor;
using quillon::families::CDialog_Kezrel;
using quillon::families::CDialog_Pexlor;
