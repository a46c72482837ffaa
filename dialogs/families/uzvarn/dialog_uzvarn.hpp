#pragma once
// CDialog_Uzvarn: the main window of the Uzvarn, Mervozal and Lavrixen series
// (LDROM, APROM at its offset, data flash, SPROM on the standard kind, four
// CONFIG words with CONFIG2's boot-lock byte). A view over the family's record
// and the session, in the window design of the Pravex group.
#include "dialogs/families/pravex/dialog_pravex_group.hpp"
#include "flows/families/uzvarn.hpp"

namespace quillon::families {

inline constexpr UINT kUzvarnTemplate = 230;
using flows::kSeriesLavrixen;
using flows::kSeriesMervozal;
using flows::kSeriesUzvarn;

class CDialog_Uzvarn : public CDialogPravexGroup {
 public:
  CDialog_Uzvarn(CAppConfig_All* settings, std::string* projectPath, uint32_t seriesId, uint32_t displaySeriesId,
                 CWnd* parent = nullptr);
  ~CDialog_Uzvarn() override;

 protected:
  std::string ChipInfoText(bool withIds) const override { return flows::UzvarnChipInfoText(m_layout, withIds); }
  // A key-protected chip is opened with the key of the program options.
  void AdjustOptions(flows::ProgramOptions& options) override;
};

}  // namespace quillon::families

using quillon::families::CDialog_Uzvarn;
