#include "dialogs/settings/security/boundary_pages.hpp"

#include "dialogs/settings/config_frame.hpp"
#include "dialogs/settings/region_math.hpp"
#include "dialogs/settings/security/boundaries.hpp"
#include "dialogs/settings/security/life_cycle.hpp"

namespace quillon::settings {

// ---- life-cycle stage ----

void CDialogChipSetting_PLM::DoDataExchange(CDataExchange* dx) {
  DDX_Check(dx, 1384, m_bUpdate);
  DDX_Radio(dx, 1381, m_nStageRadio);
}

BOOL CDialogChipSetting_PLM::OnInitDialog() {
  CDialog::OnInitDialog();
  const StageProposal p = ProposeStage(m_uCurrentStage, m_uStage, m_bForwardOnly != 0);
  m_nStageRadio = p.radio;
  m_uStage = p.stage;
  ConfigToControls();
  StartLayout();
  return TRUE;
}

void CDialogChipSetting_PLM::ConfigToControls() {
  const StageRadios e = StageRadiosEnabled(m_bUpdate != 0, m_bForwardOnly != 0, m_uCurrentStage);
  EnableIds({1381}, e.oem);
  EnableIds({1382}, e.deployed);
  EnableIds({1383}, e.rma);
  UpdateData(FALSE);
}

void CDialogChipSetting_PLM::ControlsToConfig(int) {
  UpdateData(TRUE);
  m_uStage = StageOfRadio(m_nStageRadio);
}

// ---- non-secure boundary ----

namespace {
// Both boundary pages: the boundary clamped while the non-secure region is on
// (the edit open only then) and shown with the alias bit from the non-secure side.
void ShowBoundary(CWnd& page, unsigned& nscba, std::string& text, bool secure, bool nsRegion, bool mirror,
                  const BoundaryLimits& limits) {
  const bool editable = secure && nsRegion;
  nscba = ClampBoundary(nscba, editable, mirror, limits);
  for (int id : {3082, 3081, 1410})
    if (CWnd* w = page.GetDlgItem(id)) w->EnableWindow(editable);
  text = AliasText(nscba, secure);
}
}  // namespace

void CDialogChipSetting_NSCBA::DoDataExchange(CDataExchange* dx) {
  DDX_Check(dx, 3080, m_bNsRegion);
  DDX_Check(dx, 1410, m_bMirror);
  DDX_Text(dx, 3082, m_strNscba);
}

BOOL CDialogChipSetting_NSCBA::OnInitDialog() {
  CDialog::OnInitDialog();
  if (!m_bSecure) m_bNsRegion = 1;
  ConfigToControls();
  StartLayout();
  return TRUE;
}

void CDialogChipSetting_NSCBA::ConfigToControls() {
  const std::uint64_t lowest = static_cast<std::uint64_t>(m_uApromBase) + m_uPageSize;
  ShowBoundary(*this, m_uNscba, m_strNscba, m_bSecure != 0, m_bNsRegion != 0, m_bMirror != 0,
               {m_uApromBase, m_uApromSize, m_uPageSize, lowest});
  EnableIds({3080}, m_bSecure && m_bAllowNsRegion);
  UpdateData(FALSE);
}

void CDialogChipSetting_NSCBA::ControlsToConfig(int) {
  UpdateData(TRUE);
  m_uNscba = ReadAliased(m_strNscba);
}

// ---- non-secure boundary with locks and the data-flash boundary ----

BEGIN_MESSAGE_MAP(CDialogChipSetting_NSCBA_LOCK, CValuePage)
ON_NOTIFY(UDN_DELTAPOS, 1931, &CDialogChipSetting_NSCBA_LOCK::OnBoundaryDeltaPos)
END_MESSAGE_MAP()

void CDialogChipSetting_NSCBA_LOCK::DoDataExchange(CDataExchange* dx) {
  DDX_Check(dx, 3080, m_bNsRegion);
  DDX_Check(dx, 1410, m_bMirror);
  DDX_Check(dx, 3095, m_bSecureLock);
  DDX_Check(dx, 3090, m_bAllLock);
  DDX_Check(dx, 1927, m_bEepromEnable);
  DDX_Check(dx, 1928, m_bEepromNs);
  DDX_Text(dx, 3082, m_strNscba);
  DDX_Text(dx, 1930, m_strDfBoundary);
}

BOOL CDialogChipSetting_NSCBA_LOCK::OnInitDialog() {
  CDialog::OnInitDialog();
  if (!m_bSecure) {
    m_bNsRegion = 1;
    m_bSecureLock = 1;
    EnableIds({3080, 3095}, false);
  }
  if (!m_bShowLock) ShowIds({3019, 3095, 3090}, false);
  if (!m_bShowDfmc) ShowIds({1926, 1927, 1928, 1929, 1930, 1931}, false);
  ShowIds({3007, 1658, 1659, 1660, 1661, 1662, 1663, 1664, 1665}, false);
  ConfigToControls();
  if (m_bBoundaryFixed) EnableIds({3080, 1410, 3082}, false);
  StartLayout();
  return TRUE;
}

void CDialogChipSetting_NSCBA_LOCK::ConfigToControls() {
  ShowBoundary(*this, m_uNscba, m_strNscba, m_bSecure != 0, m_bNsRegion != 0, m_bMirror != 0,
               {m_uApromBase, m_uApromSize, m_uPageSize, m_uNscbaMin});
  m_bEepromEnable = DfmcEepromEnabled(m_uDfmcConfig);
  m_bEepromNs = DfmcEepromNonSecure(m_uDfmcConfig);
  const DataFlashArea area{m_uDataFlashBase, m_uDataFlashSize, m_uDataFlashPageSize};
  m_strDfBoundary = FormatHex(static_cast<std::uint32_t>(DfmcBoundary(m_uDfmcConfig, area)));
  UpdateData(FALSE);
}

void CDialogChipSetting_NSCBA_LOCK::ControlsToConfig(int) {
  UpdateData(TRUE);
  m_uNscba = ReadAliased(m_strNscba);
  m_uDfmcConfig = DfmcFromControls(m_uDfmcConfig, m_bEepromEnable != 0, m_bEepromNs != 0,
                                   {m_uDataFlashBase, m_uDataFlashSize, m_uDataFlashPageSize});
}

void CDialogChipSetting_NSCBA_LOCK::OnBoundaryDeltaPos(NMHDR* hdr, LRESULT* result) {
  const auto* ud = reinterpret_cast<const NMUPDOWN*>(hdr);
  m_uDfmcConfig = DfmcStep(m_uDfmcConfig, ud->iDelta, {m_uDataFlashBase, m_uDataFlashSize, m_uDataFlashPageSize});
  ConfigToControls();
  *result = 0;
}

// ---- the Secure Setting page ----

BEGIN_MESSAGE_MAP(CDialogChipSetting_SECURE_Jozrek, CValuePage)
ON_EN_KILLFOCUS(3082, &CDialogChipSetting_SECURE_Jozrek::OnBoundaryKillFocus)
END_MESSAGE_MAP()

void CDialogChipSetting_SECURE_Jozrek::DoDataExchange(CDataExchange* dx) {
  DDX_Check(dx, 3080, m_bNsRegion);
  DDX_Check(dx, 3095, m_bSecureLock);
  DDX_Check(dx, 3090, m_bAllLock);
  DDX_Text(dx, 3082, m_strNscba);
}

BOOL CDialogChipSetting_SECURE_Jozrek::OnInitDialog() {
  CDialog::OnInitDialog();
  if (!m_bSecure) {
    m_bNsRegion = 1;
    m_bSecureLock = 1;
    EnableIds({3082, 3080, 3081, 3095}, false);
  }
  m_uSavedNscba = m_uNscba;
  if (!m_bShowBoundary) {
    using E = LayoutStep::Edge;
    RunLayout(*this,
              {Hide({3018, 3080, 3081, 3082}), MoveUp({3019, 3095, 3090}, 3019, E::Top, 3018, E::Top), Hide({3095})});
  }
  ConfigToControls();
  StartLayout();
  return TRUE;
}

void CDialogChipSetting_SECURE_Jozrek::ConfigToControls() {
  if (m_bSecure) EnableIds({3082}, m_bNsRegion != 0);
  m_strNscba = AliasText(m_uNscba, m_bSecure != 0);
  UpdateData(FALSE);
}

void CDialogChipSetting_SECURE_Jozrek::ControlsToConfig(int) { UpdateData(TRUE); }

void CDialogChipSetting_SECURE_Jozrek::OnBoundaryKillFocus() {
  UpdateData(TRUE);
  const SecureBoundary b = TypedSecureBoundary(ParseHex(m_strNscba), m_uApromSize, m_uSavedNscba);
  m_uNscba = b.nscba;
  if (!b.nsRegion) {
    m_bNsRegion = 0;
    EnableIds({3082}, false);
  }
  m_strNscba = AliasText(m_uNscba, true);
  UpdateData(FALSE);
}

}  // namespace quillon::settings
