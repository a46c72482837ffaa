#include "dialogs/families/axmoor/dialog_axmoor.hpp"

namespace quillon::families {

CDialog_Axmoor::CDialog_Axmoor(CAppConfig_All* settings, std::string* projectPath, uint32_t seriesId,
                               uint32_t displaySeriesId, CWnd* parent)
    : CDialogTazrenGroup(settings, projectPath, seriesId, displaySeriesId, kAxmoorTemplate, flows::AxmoorGroup(),
                         parent) {
  m_historyKey = &CAppConfig_All::axmoor_config_history;
  ChooseInitialGroup();
  StartWorkerThread();
}

CDialog_Axmoor::~CDialog_Axmoor() { StopWorkerThread(); }

const CDialogTazrenGroup::ConfigDialogRules& CDialog_Axmoor::ConfigRules() const {
  // Without a chip the dialog edits for the part group chosen in the popup.
  static const ConfigDialogRules rules{{"Axmoor", "Clyvex", "Bizrel", "Xorvim", "Ivrex"}, "Axmoor", 0, 0, false};
  return rules;
}

int CDialog_Axmoor::ConfigKind(uint32_t productId, uint32_t) const {
  return flows::AxmoorConfigKind(m_uChipSeries, productId);
}

std::string CDialog_Axmoor::ChipInfoText(bool withIds) const { return flows::AxmoorChipInfoText(m_layout, withIds); }

CString CDialog_Axmoor::PartNumberText() const {
  return CustomerOrCataloguePartName(m_layout.productId, m_layout.ucid);
}

}  // namespace quillon::families
