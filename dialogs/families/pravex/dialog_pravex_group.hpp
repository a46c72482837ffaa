#pragma once
// The window of the Pravex group (Pravex, Trezmo): the kit's bank-offset
// window built from the member family's record (template, region rows, part
// groups).
#include "dialogs/families/common/bank_offset_window.hpp"

namespace quillon::families {

class CDialogPravexGroup : public CBankOffsetWindow {
 public:
  // The window of the series' family, built from its record.
  CDialogPravexGroup(CAppConfig_All* settings, std::string* projectPath, uint32_t seriesId, uint32_t displaySeriesId,
                     CWnd* parent = nullptr);
  ~CDialogPravexGroup() override;

  // Trezmo writes no root key: a ROTPK tick the Rozvek window left in the
  // shared settings is cleared, so it never reaches a run or a project.
  // Pravex keeps its SPROM row's file but never programs the SPROM: the tick
  // is cleared both ways.
  void LoadSettings() override;
  void StoreSettings() override;

 protected:
  // Trezmo's Options are the user's from the window's opening.
  BOOL OnInitDialog() override;
  // Pravex has one APROM bank; Trezmo two.
  bool HasBanks() const override;
  bool PlainLoadFailureText() const override { return true; }
  // Pravex's SPROM controls stay off in every state.
  UiProfile UiForState(StateId state) override;
  // Trezmo asks by its connect's lock test.
  std::string StartConfigWarning(bool program) const override;
  // Trezmo refuses a serial number inside an execute-only region the Start
  // sets up; then the group's checks.
  std::string FamilyStartRefusal(const flows::StartSelection& selection) const override;
  // Trezmo's page map "<INDICATOR>"; Pravex reads none.
  std::span<const ProjectRecordTag> ProjectRecords() const override;
  // Trezmo's window also serves parts the catalogue names Pravex: their own page.
  std::unique_ptr<settings::CDialogChipSetting_Tavrel> ChipSettingDialog(const PartGroup& part,
                                                                         const ChipFlashInfo& record) override;

 private:
  void ClearSpromTick();
};

}  // namespace quillon::families
