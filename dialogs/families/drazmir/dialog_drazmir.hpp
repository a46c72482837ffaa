#pragma once
// CDialog_Drazmir: the window of the Drazmir and Xantrel/Yestrol series, a view
// over the family's record and the session: LDROM and APROM files, an APROM
// offset in 512-byte pages and two CONFIG words with their history.
#include <array>
#include <cstdint>
#include <string>

#include "dialogs/base/hyperlink.hpp"
#include "dialogs/families/common/flow_family_dialog.hpp"
#include "flows/families/drazmir.hpp"

namespace quillon::families {

inline constexpr UINT kDrazmirTemplate = 211;

enum DrazmirControl : int {
  IDC_DZ_LDROM_FILE = 1008,
  IDC_DZ_APROM_FILE = 1009,
  IDC_DZ_CHECK_LDROM = 1012,
  IDC_DZ_CHECK_APROM = 1013,
  IDC_DZ_NAME_LDROM = 1022,
  IDC_DZ_NAME_APROM = 1023,
  IDC_DZ_LDROM_SIZE = 1025,
  IDC_DZ_APROM_SIZE = 1026,
  IDC_DZ_LDROM_PATH = 1046,
  IDC_DZ_APROM_PATH = 1048,
  IDC_DZ_APROM_OFFSET = 1295,
};

// The configuration page a chip's device id names: 0x5B, 0x64 and 0x65 in its
// byte 1 give 1, 0x5D gives 2, anything else 0.
int DrazmirSettingVariant(uint32_t deviceId);

class CDialog_Drazmir : public CFlowFamilyDialog {
 public:
  CDialog_Drazmir(CAppConfig_All* settings, std::string* projectPath, uint32_t seriesId, uint32_t displaySeriesId,
                  CWnd* parent = nullptr);
  ~CDialog_Drazmir() override;

  BOOL OnInitDialog() override;
  void OnLdrom() { OnRegionFile(0); }
  void OnAprom() { OnRegionFile(1); }
  void OnOffsetDone();
  // Setting: a chip's device id names the configuration page; without one the
  // Setting menu offers the pages.
  void OnSetting();
  // The chip-setting dialog of a configuration page (0 to 4); its OK gives the
  // CONFIG words and the execute-only area.
  void OnChipSettings(int variant, UINT command = 0);

  DECLARE_MESSAGE_MAP()

 protected:
  void DoDataExchange(CDataExchange* dx) override;
  size_t ConfigWordsShown() const override { return 2; }
  CString PartNumberText() const override { return CustomerOrCataloguePartName(m_layout.productId, m_layout.ucid); }
  std::string ChipInfoText(bool withIds) const override { return flows::DrazmirChipInfoText(m_layout, withIds); }
  std::array<uint32_t, 4> ConfigToProgram() const override;
  std::string StartConfigWarning(bool program) const override;
  // An image built without a chip names the configuration page chosen.
  void FillOfflineJob(flows::FamilyJob& job) const override;
  void FillJob(flows::FamilyJob& job) const override;
  void ReadWindowValues() override;
  // A file too large for its region is refused with the other file checks,
  // once the confirmation and the batch question are answered, in the
  // region's text alone.
  bool RefusesTooLargeFileAfterQuestions() const override { return true; }
  bool FileRefusalSaysWhy() const override { return false; }
  UiProfile UiForState(StateId state) override;
  void OnPartGroup(UINT command, const PartGroup& group) override { OnChipSettings(group.configKind, command); }

  CHyperLink m_linkNames[2], m_linkOptions;
  // The APROM offset a Start takes (under the lock).
  uint32_t m_apromOffset = 0;
  // The configuration page chosen in the Setting menu (0 to 4); it names the
  // part of an offline image built without a chip.
  int m_settingVariant = 0;

 private:
  std::string OffsetText(const std::string& typed) const;
};

}  // namespace quillon::families

using quillon::families::CDialog_Drazmir;
