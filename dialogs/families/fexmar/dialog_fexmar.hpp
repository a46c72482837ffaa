#pragma once
// CDialog_Fexmar: the main window of the Vizolrat and Urvazol series (LDROM,
// APROM at its offset, data flash and two CONFIG words; one configuration
// dialog for every part).
#include "dialogs/families/tazren_fozrel/dialog_tazren_group.hpp"
#include "flows/families/fexmar.hpp"

namespace quillon::families {

inline constexpr UINT kFexmarTemplate = 137;
using flows::kSeriesUrvazol;
using flows::kSeriesVizolrat;

class CDialog_Fexmar : public CDialogTazrenGroup {
 public:
  CDialog_Fexmar(CAppConfig_All* settings, std::string* projectPath, uint32_t seriesId, uint32_t displaySeriesId,
                 CWnd* parent = nullptr);
  ~CDialog_Fexmar() override;

 protected:
  std::string ChipInfoText(bool withIds) const override;
  // An image built without a chip names the series' default part.
  uint32_t DefaultPartCode() const override { return flows::FexmarDefaultPartCode(m_uChipSeries); }
  uint32_t DefaultProductId() const override { return flows::FexmarDefaultProductId(m_uChipSeries); }
};

}  // namespace quillon::families

using quillon::families::CDialog_Fexmar;
