#include "dialogs/settings/security/container_members.hpp"

#include <algorithm>

namespace quillon::settings {

void DpmMembers::LoadDpm(CDialogChipSetting_DPM& p, bool secure) const {
  p.m_bSecure = secure;
  p.m_uDpmStateS = m_uDpmsState;
  p.m_uDpmStateNS = m_uDpmnsState;
  p.m_bLockS = m_bDpmsLock != 0;
  p.m_bDisableS = m_bDpmsDisable != 0;
  p.m_bUpdateS = m_bDpmsUpdate != 0;
  p.m_bShowS = m_bDpmsShow != 0;
  p.m_bRecordS = m_bDpmsRecord != 0;
  p.m_bLockNS = m_bDpmnsLock != 0;
  p.m_bDisableNS = m_bDpmnsDisable != 0;
  p.m_bUpdateNS = m_bDpmnsUpdate != 0;
  p.m_bShowNS = m_bDpmnsShow != 0;
  p.m_bRecordNS = m_bDpmnsRecord != 0;
  std::copy_n(m_uDpmsPassword, 4, p.m_uPasswordS);
  std::copy_n(m_uDpmnsPassword, 4, p.m_uPasswordNS);
}

void DpmMembers::StoreDpm(const CDialogChipSetting_DPM& p) {
  m_bDpmsLock = p.m_bLockS != 0;
  m_bDpmsDisable = p.m_bDisableS != 0;
  m_bDpmsUpdate = p.m_bUpdateS != 0;
  m_bDpmsShow = p.m_bShowS != 0;
  m_bDpmsRecord = p.m_bRecordS != 0;
  m_bDpmnsLock = p.m_bLockNS != 0;
  m_bDpmnsDisable = p.m_bDisableNS != 0;
  m_bDpmnsUpdate = p.m_bUpdateNS != 0;
  m_bDpmnsShow = p.m_bShowNS != 0;
  m_bDpmnsRecord = p.m_bRecordNS != 0;
  std::copy_n(p.m_uPasswordS, 4, m_uDpmsPassword);
  std::copy_n(p.m_uPasswordNS, 4, m_uDpmnsPassword);
}

void PlmMembers::LoadPlm(CDialogChipSetting_PLM& p, bool storedOdd) const {
  p.m_bUpdate = m_bPlmUpdate != 0;
  p.m_uCurrentStage = storedOdd ? m_uPlmCurrent / 2 : m_uPlmCurrent;
  p.m_uStage = storedOdd ? m_uPlmStage / 2 : m_uPlmStage;
}

void PlmMembers::StorePlm(const CDialogChipSetting_PLM& p, bool storedOdd) {
  m_bPlmUpdate = p.m_bUpdate != 0;
  m_uPlmStage = storedOdd ? 2 * p.m_uStage + 1 : p.m_uStage;
}

}  // namespace quillon::settings
