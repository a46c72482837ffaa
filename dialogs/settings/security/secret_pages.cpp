#include "dialogs/settings/security/secret_pages.hpp"

#include <cstdio>

#include "dialogs/settings/config_frame.hpp"
#include "dialogs/settings/options/option_fields.hpp"
#include "dialogs/settings/security/debug_protection.hpp"
#include "dialogs/settings/security/kprom.hpp"
#include "dialogs/settings/security/secret_field.hpp"

namespace quillon::settings {

namespace {

// One side of the debug-protection page: its members and its controls.
struct DpmBinding {
  unsigned* password;
  BOOL *update, *lock, *disable, *show, *record;
  unsigned state;
  std::string* texts;
  int updateId, showId, recordId, lockId, disableId, firstLabel, firstEdit;
};

DpmSide Read(const DpmBinding& b) {
  DpmSide s;
  for (int i = 0; i < 4; ++i) s.password[i] = b.password[i];
  s.update = *b.update;
  s.lock = *b.lock;
  s.disable = *b.disable;
  s.show = *b.show;
  s.record = *b.record;
  s.state = b.state;
  return s;
}

void Write(const DpmSide& s, const DpmBinding& b) {
  *b.update = s.update;
  *b.lock = s.lock;
  *b.disable = s.disable;
}

constexpr int kDpmEditsS[] = {1492, 1493, 1494, 1495};
constexpr int kDpmEditsNS[] = {1496, 1497, 1498, 1499};
constexpr int kKeyCodeEdits[] = {1289, 1290, 1291, 1292};
constexpr int kKpromKeyEdits[] = {1300, 1301, 1302};

}  // namespace

// ---- debug protection ----

void CDialogChipSetting_DPM::DoDataExchange(CDataExchange* dx) {
  DDX_Check(dx, 1488, m_bUpdateS);
  DDX_Check(dx, 1386, m_bShowS);
  DDX_Check(dx, 1489, m_bRecordS);
  DDX_Check(dx, 3095, m_bLockS);
  DDX_Check(dx, 1411, m_bDisableS);
  DDX_Check(dx, 1490, m_bUpdateNS);
  DDX_Check(dx, 1413, m_bShowNS);
  DDX_Check(dx, 1491, m_bRecordNS);
  DDX_Check(dx, 3090, m_bLockNS);
  DDX_Check(dx, 1412, m_bDisableNS);
  for (int i = 0; i < 8; ++i) DDX_Text(dx, 1492 + i, m_strPassword[i]);
}

BOOL CDialogChipSetting_DPM::OnInitDialog() {
  CDialog::OnInitDialog();
  if (!m_bSecure) {
    // Only the non-secure group, in the secure group's place.
    using E = LayoutStep::Edge;
    RunLayout(*this, {Hide({3020, 3022, 1319, 1320, 1321, 1322, 1492, 1493, 1494, 1495, 1488, 1386, 1489, 3095, 1411}),
                      MoveUp({3021, 3023, 1490, 1413, 1491, 3090, 1412, 1323, 1324, 1325, 1326, 1496, 1497, 1498, 1499},
                             3021, E::Top, 3020, E::Top)});
  }
  EnableIds({1411}, !DpmDisableFixed(m_uDpmStateS));
  EnableIds({1412}, !DpmDisableFixed(m_uDpmStateNS));
  ConfigToControls();
  StartLayout();
  return TRUE;
}

void CDialogChipSetting_DPM::ConfigToControls() {
  const DpmBinding sides[2] = {
      {m_uPasswordS, &m_bUpdateS, &m_bLockS, &m_bDisableS, &m_bShowS, &m_bRecordS, m_uDpmStateS, &m_strPassword[0],
       1488, 1386, 1489, 3095, 1411, 1319, 1492},
      {m_uPasswordNS, &m_bUpdateNS, &m_bLockNS, &m_bDisableNS, &m_bShowNS, &m_bRecordNS, m_uDpmStateNS,
       &m_strPassword[4], 1490, 1413, 1491, 3090, 1412, 1323, 1496},
  };
  for (const DpmBinding& b : sides) {
    DpmSide s = Read(b);
    NormaliseDpmSide(s);
    Write(s, b);
    SetSecretEcho(b.firstEdit == 1492 ? std::span<const int>(kDpmEditsS) : std::span<const int>(kDpmEditsNS), s.show);
    SecretTexts(s.password, s.show, kPasswordWordRule, std::span<std::string>(b.texts, 4));
    const DpmEnables e = DpmSideEnables(s);
    EnableIds(b.firstEdit, b.firstEdit + 3, e.passwords);
    EnableIds(b.firstLabel, b.firstLabel + 3, e.passwords);
    EnableIds({b.updateId}, e.update);
    EnableIds({b.showId}, e.show);
    EnableIds({b.recordId}, e.record);
  }
  UpdateData(FALSE);
}

void CDialogChipSetting_DPM::ControlsToConfig(int) {
  UpdateData(TRUE);
  ReadSecrets(std::span<const std::string>(m_strPassword, 4), kPasswordWordRule, m_uPasswordS);
  ReadSecrets(std::span<const std::string>(m_strPassword + 4, 4), kPasswordWordRule, m_uPasswordNS);
}

// ---- key code ----

void CDialogChipSetting_KeyCode::DoDataExchange(CDataExchange* dx) {
  DDX_Check(dx, 1815, m_bUpdate);
  DDX_Check(dx, 1386, m_bShow);
  DDX_Check(dx, 1816, m_bRecord);
  for (int i = 0; i < 4; ++i) DDX_Text(dx, 1289 + i, m_strKeyCode[i]);
}

BOOL CDialogChipSetting_KeyCode::OnInitDialog() {
  CDialog::OnInitDialog();
  ConfigToControls();
  StartLayout();
  return TRUE;
}

void CDialogChipSetting_KeyCode::ConfigToControls() {
  SetSecretEcho(kKeyCodeEdits, m_bShow);
  SecretTexts(m_uKeyCode, m_bShow, kPasswordWordRule, m_strKeyCode);
  EnableIds(1289, 1292, m_bUpdate);
  EnableIds(1319, 1322, m_bUpdate);
  EnableIds({1386, 1816}, m_bUpdate);
  UpdateData(FALSE);
}

void CDialogChipSetting_KeyCode::ControlsToConfig(int) {
  UpdateData(TRUE);
  ReadSecrets(m_strKeyCode, kPasswordWordRule, m_uKeyCode);
}

// ---- key-protected ROM ----

void CDialogChipSetting_KPROM_Jozrek::DoDataExchange(CDataExchange* dx) {
  DDX_Check(dx, 1456, m_bUpdate);
  DDX_Check(dx, 1386, m_bShow);
  DDX_Check(dx, 1457, m_bRecord);
  DDX_Check(dx, 1458, m_bProtectRegions);
  DDX_Check(dx, 1459, m_bProtectConfig);
  for (int i = 0; i < 3; ++i) DDX_Text(dx, 1300 + i, m_strKey[i]);
  DDX_Text(dx, 1303, m_strPowerOnLimit);
  DDX_Text(dx, 1304, m_strPerPowerOnLimit);
}

BOOL CDialogChipSetting_KPROM_Jozrek::OnInitDialog() {
  CDialog::OnInitDialog();
  ShowIds({1457}, true);
  ConfigToControls();
  StartLayout();
  return TRUE;
}

void CDialogChipSetting_KPROM_Jozrek::ConfigToControls() {
  SetSecretEcho(kKpromKeyEdits, m_bShow);
  const KpromChecks checks = KpromChecksOf(m_uProtectCode);
  m_bProtectRegions = checks.regions;
  m_bProtectConfig = checks.config;
  SecretTexts(m_uKey, m_bShow, kKeyWordRule, m_strKey);
  m_strPowerOnLimit = DecimalText(m_uPowerOnLimit);
  m_strPerPowerOnLimit = DecimalText(m_uPerPowerOnLimit);
  EnableIds({1319, 1320, 1321, 1460, 1458, 1459}, m_bUpdate);
  const bool keys = m_bUpdate && m_bProtectRegions;
  EnableIds({1300, 1301, 1302, 1386, 1457, 1461, 1462, 1303, 1304}, keys);
  UpdateData(FALSE);
}

void CDialogChipSetting_KPROM_Jozrek::ControlsToConfig(int) {
  UpdateData(TRUE);
  ReadSecrets(m_strKey, kKeyWordRule, m_uKey);
  m_uPowerOnLimit = ClampPowerOnLimit(::quillon::settings::ParseDecimalField(m_strPowerOnLimit));
  m_uPerPowerOnLimit = ClampPerPowerOnLimit(::quillon::settings::ParseDecimalField(m_strPerPowerOnLimit));
  m_uProtectCode = NextKpromCode(m_uProtectCode, {m_bProtectRegions != 0, m_bProtectConfig != 0});
}

}  // namespace quillon::settings
