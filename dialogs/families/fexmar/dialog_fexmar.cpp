#include "dialogs/families/fexmar/dialog_fexmar.hpp"

namespace quillon::families {

CDialog_Fexmar::CDialog_Fexmar(CAppConfig_All* settings, std::string* projectPath, uint32_t seriesId,
                               uint32_t displaySeriesId, CWnd* parent)
    : CDialogTazrenGroup(settings, projectPath, seriesId, displaySeriesId, kFexmarTemplate, flows::FexmarGroup(),
                         parent) {
  m_historyKey = &CAppConfig_All::fexmar_config_history;
  ChooseInitialGroup();
  StartWorkerThread();
}

CDialog_Fexmar::~CDialog_Fexmar() { StopWorkerThread(); }

std::string CDialog_Fexmar::ChipInfoText(bool withIds) const {
  return flows::FexmarChipInfoText(m_layout.productId, m_layout.partCode, m_layout.uid, m_layout.ucid,
                                   m_layout.config[0], m_layout.config[1], withIds);
}

}  // namespace quillon::families
