#include "dialogs/families/azkelor/dialog_azkelor.hpp"

namespace quillon::families {

CDialog_Azkelor::CDialog_Azkelor(CAppConfig_All* settings, std::string* projectPath, uint32_t seriesId,
                                 uint32_t displaySeriesId, CWnd* parent)
    : CDialogTazrenGroup(settings, projectPath, seriesId, displaySeriesId, kAzkelorTemplate, flows::AzkelorGroup(),
                         parent) {
  m_historyKey = &CAppConfig_All::azkelor_config_history;
  ChooseInitialGroup();
  StartWorkerThread();
}

CDialog_Azkelor::~CDialog_Azkelor() { StopWorkerThread(); }

const CDialogTazrenGroup::ConfigDialogRules& CDialog_Azkelor::ConfigRules() const {
  // The part's sizes are used unchecked (an unknown part gives 0); without a
  // chip the dialog edits for the chosen group's device id.
  static const ConfigDialogRules rules{{"Azkelor", "Azkelor", "Myxol", "Nezvar"}, "Azkelor", 0, 0, false};
  return rules;
}

int CDialog_Azkelor::ConfigKind(uint32_t, uint32_t d) const {
  if (d == 0) return m_uChipSeries == kSeriesNezvar ? 3 : -1;
  const uint32_t cls = d & 0xFF00u;
  return cls == 0x5E00u ? 2 : cls == 0x6B00u ? 3 : 0;
}

}  // namespace quillon::families
