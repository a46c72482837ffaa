#include "dialogs/settings/security/small_containers.hpp"

#include <algorithm>

namespace quillon::settings {

CDialogChipSetting_Izmora::CDialogChipSetting_Izmora(CWnd* parent) : CChipSettingContainer(kTemplateId, parent) {
  m_uTabMask = 1;
  FitFixed(310);
  AddPage<CDialogChipSetting_KeyCode>(
      0, "KeyCode",
      [this](CDialogChipSetting_KeyCode& p) {
        p.m_bUpdate = m_bKeyUpdate != 0;
        p.m_bShow = m_bKeyShow != 0;
        p.m_bRecord = m_bKeyRecord != 0;
        std::copy_n(m_uKeyCode, 4, p.m_uKeyCode);
      },
      [this](CDialogChipSetting_KeyCode& p) {
        m_bKeyUpdate = p.m_bUpdate != 0;
        m_bKeyShow = p.m_bShow != 0;
        m_bKeyRecord = p.m_bRecord != 0;
        std::copy_n(p.m_uKeyCode, 4, m_uKeyCode);
      });
}

CDialogChipSetting_Quzane::CDialogChipSetting_Quzane(CWnd* parent) : CChipSettingContainer(kTemplateId, parent) {
  m_uTabMask = 1;
  FitFixed(400);
  AddPage<CDialogChipSetting_PLM>(
      0, "PLM",
      [this](CDialogChipSetting_PLM& p) {
        p.m_bUpdate = m_bPlmUpdate != 0;
        p.m_uCurrentStage = m_uPlmCurrent;
        p.m_uStage = m_uPlmStage;
        p.m_bForwardOnly = 0;
      },
      [this](CDialogChipSetting_PLM& p) {
        m_bPlmUpdate = p.m_bUpdate != 0;
        m_uPlmStage = p.m_uStage;
      });
}

}  // namespace quillon::settings
