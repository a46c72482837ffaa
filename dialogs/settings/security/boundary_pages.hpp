#pragma once
// The life-cycle stage page and the non-secure boundary pages.
#include <string>

#include "dialogs/settings/security/value_page.hpp"

namespace quillon::settings {

class CDialogChipSetting_PLM : public CValuePage {
 public:
  static constexpr UINT kTemplateId = 236;
  static constexpr PageControls kControls[] = {{BN_CLICKED, 1381, 1384}};
  explicit CDialogChipSetting_PLM(CWnd* parent = nullptr) : CValuePage(kTemplateId, parent, kControls) {}

  BOOL m_bUpdate = 0;
  int m_nStageRadio = -1;
  unsigned m_uCurrentStage = 0;
  unsigned m_uStage = 0;
  BOOL m_bForwardOnly = 1;

  BOOL OnInitDialog() override;
  void ControlsToConfig(int changedId) override;
  void ConfigToControls() override;

 protected:
  void DoDataExchange(CDataExchange* dx) override;
};

class CDialogChipSetting_NSCBA : public CValuePage {
 public:
  static constexpr UINT kTemplateId = 228;
  static constexpr PageControls kControls[] = {
      {BN_CLICKED, 3080, 3080}, {BN_CLICKED, 1410, 1410}, {EN_KILLFOCUS, 3082, 3082}};
  explicit CDialogChipSetting_NSCBA(CWnd* parent = nullptr) : CValuePage(kTemplateId, parent, kControls) {}

  BOOL m_bSecure = 1;
  BOOL m_bAllowNsRegion = 1;
  unsigned m_uApromBase = 0;
  unsigned m_uApromSize = 0;
  unsigned m_uPageSize = 0;
  unsigned m_uNscba = 0x100000;
  BOOL m_bNsRegion = 0;
  BOOL m_bMirror = 0;

  BOOL OnInitDialog() override;
  void ControlsToConfig(int changedId) override;
  void ConfigToControls() override;

 protected:
  void DoDataExchange(CDataExchange* dx) override;
  std::string m_strNscba;
};

class CDialogChipSetting_NSCBA_LOCK : public CValuePage {
 public:
  static constexpr UINT kTemplateId = 280;
  static constexpr PageControls kControls[] = {{BN_CLICKED, 3080, 3080}, {BN_CLICKED, 1410, 1410},
                                               {BN_CLICKED, 3095, 3095}, {BN_CLICKED, 3090, 3090},
                                               {BN_CLICKED, 1927, 1928}, {EN_KILLFOCUS, 3082, 3082}};
  explicit CDialogChipSetting_NSCBA_LOCK(CWnd* parent = nullptr) : CValuePage(kTemplateId, parent, kControls) {}

  BOOL m_bSecure = 1;
  BOOL m_bShowLock = 1;
  BOOL m_bShowDfmc = 0;
  // The boundary shown but not offered for change (a chip that keeps the
  // one it has).
  BOOL m_bBoundaryFixed = 0;
  unsigned m_uApromBase = 0, m_uApromSize = 0, m_uPageSize = 0;
  unsigned m_uNscba = 0xFFFFFFFFu;
  unsigned m_uNscbaMin = 8192;
  BOOL m_bNsRegion = 0;
  BOOL m_bMirror = 0;
  BOOL m_bSecureLock = 0;
  BOOL m_bAllLock = 0;
  unsigned m_uDataFlashBase = 0xFFFFFFFFu;
  unsigned m_uDataFlashSize = 0;
  unsigned m_uDataFlashPageSize = 0;
  BOOL m_bEepromEnable = 0;
  BOOL m_bEepromNs = 0;
  unsigned m_uDfmcConfig = 0xFFFFFFFFu;

  BOOL OnInitDialog() override;
  void SetVariantControls() {}
  void ControlsToConfig(int changedId) override;
  void ConfigToControls() override;

 protected:
  void DoDataExchange(CDataExchange* dx) override;
  void OnBoundaryDeltaPos(NMHDR* hdr, LRESULT* result);
  DECLARE_MESSAGE_MAP()

 private:
  std::string m_strNscba;
  std::string m_strDfBoundary;
};

class CDialogChipSetting_SECURE_Jozrek : public CValuePage {
 public:
  static constexpr UINT kTemplateId = 208;
  static constexpr PageControls kControls[] = {
      {BN_CLICKED, 3080, 3080}, {BN_CLICKED, 3095, 3095}, {BN_CLICKED, 3090, 3090}};
  explicit CDialogChipSetting_SECURE_Jozrek(CWnd* parent = nullptr) : CValuePage(kTemplateId, parent, kControls) {}

  BOOL m_bSecure = 1;
  BOOL m_bShowBoundary = 1;
  unsigned m_uApromSize = 0;
  unsigned m_uNscba = 0x80000;
  BOOL m_bNsRegion = 0;
  BOOL m_bSecureLock = 0;
  BOOL m_bAllLock = 0;

  BOOL OnInitDialog() override;
  void ControlsToConfig(int changedId) override;
  void ConfigToControls() override;

 protected:
  void DoDataExchange(CDataExchange* dx) override;
  void OnBoundaryKillFocus();
  DECLARE_MESSAGE_MAP()

 private:
  std::string m_strNscba;
  unsigned m_uSavedNscba = 0x80000;
};

}  // namespace quillon::settings
