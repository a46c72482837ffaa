#include "dialogs/families/bexlorn/dialog_bexlorn.hpp"

namespace quillon::families {

CDialog_Bexlorn::CDialog_Bexlorn(CAppConfig_All* settings, std::string* projectPath, uint32_t seriesId,
                                 uint32_t displaySeriesId, CWnd* parent)
    : CDialogTazrenGroup(settings, projectPath, seriesId, displaySeriesId, kBexlornTemplate, flows::BexlornGroup(),
                         parent) {
  m_historyKey = &CAppConfig_All::cruzvel_config_history;
  ChooseInitialGroup();
  StartWorkerThread();
}

CDialog_Bexlorn::~CDialog_Bexlorn() { StopWorkerThread(); }

void CDialog_Bexlorn::TakeHistoryOf(int configKind) {
  Lock();
  m_historyKey = configKind == static_cast<int>(flows::BexlornSubSeries::Dexmarn)
                     ? &CAppConfig_All::dexmarn_config_history
                     : &CAppConfig_All::cruzvel_config_history;
  Unlock();
}

void CDialog_Bexlorn::OnRefreshConfig() {
  Lock();
  const uint32_t productId = m_layout.productId, deviceId = m_layout.partCode;
  Unlock();
  const int kind = ConfigKind(productId, deviceId);
  TakeHistoryOf(kind >= 0 ? kind : m_chosenGroup.configKind);
  CDialogTazrenGroup::OnRefreshConfig();
}

ConfigBoxLayout CDialog_Bexlorn::ConfigLayout() const {
  static constexpr ConfigBoxLine kConfig0Alone[] = {{"", 0, 1}};
  const HistoryKey dexmarn = &CAppConfig_All::dexmarn_config_history;
  if (m_historyKey == dexmarn) return {kConfig0Alone};
  return {};
}

void CDialog_Bexlorn::OnPartGroup(UINT command, const PartGroup& group) {
  TakeHistoryOf(group.configKind);
  CDialogTazrenGroup::OnPartGroup(command, group);
}

}  // namespace quillon::families
