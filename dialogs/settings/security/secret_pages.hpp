#pragma once
// The pages that hold the user's secrets: the debug-protection passwords of
// both sides, the key code, and the key-protected ROM keys with their limits
// and write-protect code. Every secret starts masked; the "show" members keep
// their meaning when a caller passes a stored choice in.
#include <string>

#include "dialogs/settings/security/value_page.hpp"

namespace quillon::settings {

class CDialogChipSetting_DPM : public CValuePage {
 public:
  static constexpr UINT kTemplateId = 229;
  static constexpr PageControls kControls[] = {{BN_CLICKED, 1386, 1386}, {BN_CLICKED, 1411, 1413},
                                               {BN_CLICKED, 1488, 1491}, {BN_CLICKED, 3090, 3090},
                                               {BN_CLICKED, 3095, 3095}, {EN_KILLFOCUS, 1492, 1499}};
  explicit CDialogChipSetting_DPM(CWnd* parent = nullptr) : CValuePage(kTemplateId, parent, kControls) {}

  unsigned m_uPasswordS[4] = {0, 0, 0, 0};
  unsigned m_uPasswordNS[4] = {0, 0, 0, 0};
  BOOL m_bUpdateS = 0, m_bUpdateNS = 0;
  BOOL m_bLockS = 0, m_bLockNS = 0;
  BOOL m_bDisableS = 0, m_bDisableNS = 0;
  BOOL m_bShowS = 0, m_bShowNS = 0;
  BOOL m_bRecordS = 0, m_bRecordNS = 0;
  BOOL m_bSecure = 1;
  unsigned m_uDpmStateS = 0, m_uDpmStateNS = 0;

  BOOL OnInitDialog() override;
  void ControlsToConfig(int changedId) override;
  void ConfigToControls() override;

 protected:
  void DoDataExchange(CDataExchange* dx) override;

 private:
  std::string m_strPassword[8];
};

class CDialogChipSetting_KeyCode : public CValuePage {
 public:
  static constexpr UINT kTemplateId = 271;
  static constexpr PageControls kControls[] = {
      {BN_CLICKED, 1815, 1816}, {BN_CLICKED, 1386, 1386}, {EN_KILLFOCUS, 1289, 1292}};
  explicit CDialogChipSetting_KeyCode(CWnd* parent = nullptr) : CValuePage(kTemplateId, parent, kControls) {}

  unsigned m_uKeyCode[4] = {0, 0, 0, 0};
  BOOL m_bUpdate = 0;
  BOOL m_bShow = 0;
  BOOL m_bRecord = 0;

  BOOL OnInitDialog() override;
  void ControlsToConfig(int changedId) override;
  void ConfigToControls() override;

 protected:
  void DoDataExchange(CDataExchange* dx) override;

 private:
  std::string m_strKeyCode[4];
};

class CDialogChipSetting_KPROM_Jozrek : public CValuePage {
 public:
  static constexpr UINT kTemplateId = 209;
  static constexpr PageControls kControls[] = {
      {BN_CLICKED, 1456, 1459}, {BN_CLICKED, 1386, 1386}, {EN_KILLFOCUS, 1300, 1304}};
  explicit CDialogChipSetting_KPROM_Jozrek(CWnd* parent = nullptr) : CValuePage(kTemplateId, parent, kControls) {}

  unsigned m_uKey[3] = {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu};
  unsigned m_uPowerOnLimit = 0;
  unsigned m_uPerPowerOnLimit = 0;
  unsigned m_uProtectCode = 0xFF;
  BOOL m_bUpdate = 0;
  BOOL m_bShow = 0;
  BOOL m_bRecord = 0;
  BOOL m_bProtectRegions = 0;
  BOOL m_bProtectConfig = 0;

  BOOL OnInitDialog() override;
  void ControlsToConfig(int changedId) override;
  void ConfigToControls() override;

 protected:
  void DoDataExchange(CDataExchange* dx) override;

 private:
  std::string m_strKey[3];
  std::string m_strPowerOnLimit;
  std::string m_strPerPowerOnLimit;
};

}  // namespace quillon::settings
