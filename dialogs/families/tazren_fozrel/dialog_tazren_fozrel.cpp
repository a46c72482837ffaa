#include "dialogs/families/tazren_fozrel/dialog_tazren_fozrel.hpp"

namespace quillon::families {
CDialog_Tazren_Fozrel::CDialog_Tazren_Fozrel(CAppConfig_All* settings, std::string* projectPath, uint32_t seriesId,
                                             uint32_t displaySeriesId, CWnd* parent)
    : CDialogTazrenGroup(settings, projectPath, seriesId, displaySeriesId, kTazrenTemplate, flows::TazrenFozrelGroup(),
                         parent) {
  m_historyKey = &CAppConfig_All::ryxvol_config_history;
  ChooseInitialGroup();
  StartWorkerThread();
}

CDialog_Tazren_Fozrel::~CDialog_Tazren_Fozrel() { StopWorkerThread(); }

const CDialogTazrenGroup::ConfigDialogRules& CDialog_Tazren_Fozrel::ConfigRules() const {
  // Sizes of the dialogs while the part is unknown; the kind opened is the
  // one an image built without a chip names.
  static const ConfigDialogRules rules{
      {"Xandor", "Zorvex", "Vorzel", "Yzmeral", "Pozvix"}, "Wyxlan", 0x10000, 0x1000, true};
  return rules;
}

int CDialog_Tazren_Fozrel::ConfigKind(uint32_t p, uint32_t d) const {
  if (m_uChipSeries == kSeriesExzolt) return 1;
  if (p == 0) return -1;
  switch (d & 0xFF00u) {
    case 0x5400u:
      return 4;
    case 0x2200u:
      return 2;
    case 0x2500u:
      return 1;
    case 0x1600u:
      return p >= 0x20005000u && p <= 0x20005FFFu ? 1 : 3;
    case 0x1000u:
      return p >= 0x5000u && p <= 0x5FFFu ? 0 : 3;
    default:
      return 3;
  }
}

}  // namespace quillon::families
