#pragma once
// CDialog_Axmoor: the main window of the Axmoor, Xorvim, Pelzovar and
// Ivrex/Sivrozal series (LDROM, APROM at its offset, data flash, SPROM with its
// last byte on the parts that have one, two CONFIG words).
#include "dialogs/families/tazren_fozrel/dialog_tazren_group.hpp"
#include "flows/families/axmoor.hpp"

namespace quillon::families {

inline constexpr UINT kAxmoorTemplate = 126;
using flows::kSeriesAxmoor;
using flows::kSeriesIvrex;
using flows::kSeriesPelzovar;
using flows::kSeriesXorvim;

class CDialog_Axmoor : public CDialogTazrenGroup {
 public:
  CDialog_Axmoor(CAppConfig_All* settings, std::string* projectPath, uint32_t seriesId, uint32_t displaySeriesId,
                 CWnd* parent = nullptr);
  ~CDialog_Axmoor() override;

 protected:
  std::string ChipInfoText(bool withIds) const override;
  // The name the customer id carries, else the catalogue's name of the part.
  CString PartNumberText() const override;
  // An image built without a chip names the series' default part; the Axmoor
  // series names none (its device word follows the chosen part group).
  uint32_t DefaultProductId() const override { return m_uChipSeries == kSeriesAxmoor ? 0 : m_chosenGroup.productId; }
};

}  // namespace quillon::families

using quillon::families::CDialog_Axmoor;
