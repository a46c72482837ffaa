/*
 * Binds the Tazren group window to the Axmoor flow data, taking its texts from the identified
 * layout.
 */
#include "dialogs/families/axmoor/dialog_axmoor.hpp"

namespace quillon::families {

CDialog_Axmoor::CDialog_Axmoor(CAppConfig_All* settings, std::string* projectPath, uint32_t seriesId,
                               uint32_t displaySeriesId, CWnd* parent)
    : CDialogTazrenGroup(settings, projectPath, seriesId, displaySeriesId, kAxmoorTemplate, flows::AxmoorGroup(),
                         parent) {
  m_historyKey = &CAppConfig_All::axmoor_config_history;
  ChooseInitialGroup();
  // Started last, so the history key and initial group are set before the worker runs.
  StartWorkerThread();
}

// Stopped while this class's overrides still exist.
CDialog_Axmoor::~CDialog_Axmoor() { StopWorkerThread(); }

std::string CDialog_Axmoor::ChipInfoText(bool withIds) const { return flows::AxmoorChipInfoText(m_layout, withIds); }

CString CDialog_Axmoor::PartNumberText() const {
  return CustomerOrCataloguePartName(m_layout.productId, m_layout.ucid);
}

}  // namespace quillon::families
