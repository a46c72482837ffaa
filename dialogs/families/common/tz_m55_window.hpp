#pragma once
// CTzM55Window: the window the TrustZone families on the Cortex-M55 design
// share (Yoxmer, Zelvix). APROM and APROM_NS with a bank each on one row of
// controls per side (a radio for the bank the row shows), LDROM and the
// family's further regions, and the eleven CONFIG words. A family's window
// is its template, region controls and default part over this.
#include <span>

#include "dialogs/families/common/flow_family_dialog.hpp"
#include "flows/families/yoxmer.hpp"

namespace quillon::families {

// The bank radios, the same in every such template.
enum TzM55BankControl : int {
  IDC_TZM55_APROM_BANK0 = 1376,
  IDC_TZM55_APROM_BANK1 = 1377,
  IDC_TZM55_APROMNS_BANK0 = 1379,
  IDC_TZM55_APROMNS_BANK1 = 1380,
};

// The first region files of every such window, in the order of the records'
// region rows; a family's further regions follow.
enum TzM55File : int { kTzM55Aprom, kTzM55Aprom1, kTzM55ApromNs, kTzM55ApromNs1, kTzM55Ldrom };

// The pages of the chip-setting dialog a chip of the design offers (a mask of
// page bits: 0x01 CONFIG 0-6, 0x02 CONFIG 8-10, 0x04 the boundary, 0x08 the
// protection words, 0x10 XOM, 0x20 debug protection, 0x40 the life cycle).
unsigned ChipSettingPages(const flows::TzM55Design& design, bool secure);

class CTzM55Window : public CFlowFamilyDialog {
 public:
  BOOL OnInitDialog() override;
  // A side's button chooses the file of the bank its radios show.
  void OnAprom() { OnRegionFile(m_bank[0] ? kTzM55Aprom1 : kTzM55Aprom); }
  void OnApromNs() { OnRegionFile(m_bank[1] ? kTzM55ApromNs1 : kTzM55ApromNs); }
  void OnLdrom() { OnRegionFile(kTzM55Ldrom); }
  void OnBank();
  // "Setting": the chip-setting dialog over the identified part: the CONFIG
  // words shown, the boundary, the execute-only regions, debug protection and
  // the life-cycle stage; what it confirms becomes the words shown and the
  // settings the next Start writes.
  void OnSetting();
  // The bank each side's row shows (0 or 1), by row (0 APROM, 1 APROM_NS).
  int Bank(int row) const { return m_bank[row]; }

 protected:
  // The derived window starts the worker once it is whole.
  CTzM55Window(CAppConfig_All* settings, std::string* projectPath, uint32_t seriesId, uint32_t displaySeriesId,
               UINT templateId, const flows::FamilyRecord& family, std::span<const RegionControls> controls,
               const flows::YoxmerDefaultPart& part, const flows::TzM55Design& design, CWnd* parent);

  std::string ChipInfoText(bool withIds) const override;
  bool FileShown(size_t file) const override;
  size_t ConfigWordsShown() const override { return 11; }
  ConfigBoxLayout ConfigLayout() const override;
  ConfigSet ChipConfigSet() const override;
  // The eleven CONFIG words the chip setting writes: the shown ones.
  std::array<uint32_t, 4> ConfigToProgram() const override { return ConfigTextWords(); }
  std::vector<uint32_t> ConfigTailToProgram() const override;
  uint32_t OfflinePageSize() const override { return flows::kYoxmerPageUnit; }

 private:
  void ShowBanks();
  const flows::TzM55Design& m_design;
  int m_bank[2] = {0, 0};
};

}  // namespace quillon::families
