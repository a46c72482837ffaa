#pragma once
// Containers of one page: the key code and the life-cycle stage.
#include "dialogs/settings/security/boundary_pages.hpp"
#include "dialogs/settings/security/chip_setting_container.hpp"
#include "dialogs/settings/security/secret_pages.hpp"

namespace quillon::settings {

class CDialogChipSetting_Izmora : public CChipSettingContainer {
 public:
  static constexpr UINT kTemplateId = 170;
  explicit CDialogChipSetting_Izmora(CWnd* parent = nullptr);

  BYTE m_bKeyUpdate = 0;
  BYTE m_bKeyShow = 0;  // masked unless the caller's stored choice says otherwise
  BYTE m_bKeyRecord = 0;
  unsigned m_uKeyCode[4] = {0, 0, 0, 0};
};

class CDialogChipSetting_Quzane : public CChipSettingContainer {
 public:
  static constexpr UINT kTemplateId = 170;
  explicit CDialogChipSetting_Quzane(CWnd* parent = nullptr);

  BYTE m_bPlmUpdate = 0;
  unsigned m_uPlmCurrent = 0;
  unsigned m_uPlmStage = 0;
};

}  // namespace quillon::settings
