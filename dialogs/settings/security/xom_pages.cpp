#include "dialogs/settings/security/xom_pages.hpp"

#include <algorithm>
#include <cstdio>

#include "dialogs/settings/options/option_fields.hpp"
#include "dialogs/settings/region_math.hpp"
#include "dialogs/settings/security/boundaries.hpp"
#include "platform/text/safe_format.hpp"
#include "platform/ui/res_strings.hpp"

namespace quillon::settings {

namespace {

constexpr int kIdEnable = 1406, kIdStart = 1414, kIdCount = 1422, kIdDebug = 1434;
constexpr int kIdRadio = 1797, kIdNpuRadio = 1808, kIdNpuBoundary = 1809, kIdRange = 1791;
constexpr UINT IDS_XOM_RANGE = 2507;

// The region a control of the four-row pages belongs to; 4 for none.
std::size_t RegionOf(int id) {
  for (int base : {kIdEnable, kIdStart, kIdCount, kIdDebug})
    if (id >= base && id < base + 4) return static_cast<std::size_t>(id - base);
  if (id >= kIdRadio && id <= kIdNpuBoundary) return id >= 1806 ? 3 : static_cast<std::size_t>((id - kIdRadio) / 3);
  return 4;
}

std::array<XomRegion, 4> Regions(const unsigned* start, const unsigned* count) {
  std::array<XomRegion, 4> r;
  for (std::size_t i = 0; i < 4; ++i) r[i] = {start[i], count[i]};
  return r;
}

void ReadTexts(const std::string* startText, const std::string* countText, unsigned* start, unsigned* count,
               bool aliased) {
  for (int i = 0; i < 4; ++i) {
    start[i] = aliased ? ReadAliasedOrNone(startText[i]) : ParseHex(startText[i]);
    count[i] = ::quillon::settings::ParseDecimalField(countText[i]);
  }
}

}  // namespace

// ---- four regions, classic ----

BEGIN_MESSAGE_MAP(CDialogChipSetting_XOM_Vexlin, CDialogChipSetting_XOM)
ON_WM_SIZE()
END_MESSAGE_MAP()

void CDialogChipSetting_XOM::DoDataExchange(CDataExchange* dx) {
  for (int i = 0; i < 4; ++i) {
    DDX_Check(dx, kIdEnable + i, m_bEnable[i]);
    DDX_Check(dx, kIdDebug + i, m_bDebug[i]);
    DDX_Text(dx, kIdStart + i, m_strStart[i]);
    DDX_Text(dx, kIdCount + i, m_strCount[i]);
  }
}

XomRules CDialogChipSetting_XOM::Rules() const {
  return {m_uPageSize, m_uMaxPages, JoinXomWindows(m_vRangeStart, m_vRangeEnd)};
}

XomRules CDialogChipSetting_XOM_Vexlin::Rules() const { return {4096, 63, {{0x1000, m_uLimit}}}; }

BOOL CDialogChipSetting_XOM::OnInitDialog() {
  CDialog::OnInitDialog();
  for (int i = 0; i < 4; ++i) {
    const XomRegion r = Unpack(m_uRegionWord[i]);
    m_uStart[i] = r.start;
    m_uCount[i] = r.count;
  }
  if (Aliased()) {
    // Seen from the non-secure side, a region outside every window is not
    // the user's to see: its row goes, and the rows below move up.
    const XomRules rules = Rules();
    CRect slots[4][4];
    const int columns[4] = {kIdEnable, kIdStart, kIdCount, kIdDebug};
    for (int i = 0; i < 4; ++i)
      for (int c = 0; c < 4; ++c)
        if (CWnd* w = GetDlgItem(columns[c] + i)) {
          w->GetWindowRect(&slots[i][c]);
          ScreenToClient(&slots[i][c]);
        }
    int next = 0;
    for (int i = 0; i < 4; ++i) {
      const XomRegion r{m_uStart[i], m_uCount[i]};
      const bool hidden = r.start != kXomNoStart && !XomInWindows(r, rules.pageSize, rules.windows);
      if (hidden) {
        m_bEnable[i] = 0;
        m_bDebug[i] = 0;
        for (int c : columns) ShowIds({c + i}, false);
        continue;
      }
      if (next != i)
        for (int c = 0; c < 4; ++c)
          if (CWnd* w = GetDlgItem(columns[c] + i)) w->MoveWindow(slots[next][c]);
      ++next;
    }
  }
  ConfigToControls();
  StartLayout();
  return TRUE;
}

void CDialogChipSetting_XOM::ConfigToControls() {
  for (int i = 0; i < 4; ++i) {
    EnableIds({kIdStart + i, kIdCount + i, kIdDebug + i}, m_bEnable[i] != 0);
    m_strStart[i] = AliasText(m_uStart[i], !Aliased());
    m_strCount[i] = DecimalText(m_uCount[i]);
  }
  UpdateData(FALSE);
}

void CDialogChipSetting_XOM::ReadRegions() {
  UpdateData(TRUE);
  ReadTexts(m_strStart, m_strCount, m_uStart, m_uCount, Aliased());
}

void CDialogChipSetting_XOM::ControlsToConfig(int changedId) {
  ReadRegions();
  const std::size_t r = RegionOf(changedId);
  if (r > 3) return;
  auto regions = Regions(m_uStart, m_uCount);
  PlaceXomRegion(regions, r, Rules());
  m_uStart[r] = regions[r].start;
  m_uCount[r] = regions[r].count;
}

void LoadClassicXom(CDialogChipSetting_XOM& page, const unsigned (&region)[4], unsigned flags) {
  const XomSwitches sw = XomSwitchesFromFlags(flags);
  for (int i = 0; i < 4; ++i) {
    page.m_uRegionWord[i] = region[i];
    page.m_bEnable[i] = sw.enable[i];
    page.m_bDebug[i] = sw.debug[i];
  }
}

void StoreClassicXom(const CDialogChipSetting_XOM& page, unsigned (&region)[4], unsigned& flags, XomPack rule) {
  XomSwitches sw;
  for (int i = 0; i < 4; ++i) {
    sw.enable[i] = page.m_bEnable[i] != 0;
    sw.debug[i] = page.m_bDebug[i] != 0;
  }
  const XomClassicWords words = PackXomClassic(Regions(page.m_uStart, page.m_uCount), sw, rule);
  std::copy(words.region.begin(), words.region.end(), region);
  flags = words.flags;
}

// ---- one region, 512-byte pages ----

BEGIN_MESSAGE_MAP(CDialogChipSetting_XOM_Drazmir, CDialog)
ON_CONTROL_RANGE(BN_CLICKED, 1406, 1406, &CDialogChipSetting_XOM_Drazmir::OnChanged)
ON_CONTROL_RANGE(BN_CLICKED, 1434, 1434, &CDialogChipSetting_XOM_Drazmir::OnChanged)
ON_CONTROL_RANGE(EN_KILLFOCUS, 1414, 1414, &CDialogChipSetting_XOM_Drazmir::OnChanged)
ON_CONTROL_RANGE(EN_KILLFOCUS, 1422, 1422, &CDialogChipSetting_XOM_Drazmir::OnChanged)
END_MESSAGE_MAP()

BOOL CDialogChipSetting_XOM_Drazmir::OnInitDialog() {
  CDialog::OnInitDialog();
  RegionToControls();
  return TRUE;
}

void CDialogChipSetting_XOM_Drazmir::OnChanged(UINT) {
  ControlsToRegion();
  RegionToControls();
}

void CDialogChipSetting_XOM_Drazmir::ControlsToRegion() {
  if (IsDlgButtonChecked(kIdEnable)) {
    m_uFlags |= 1;
  } else {
    m_uFlags &= ~1u;
    CheckDlgButton(kIdDebug, BST_UNCHECKED);
  }
  m_uFlags = IsDlgButtonChecked(kIdDebug) ? (m_uFlags | 0x10) : (m_uFlags & ~0x10u);
  CString text;
  GetDlgItemText(kIdStart, text);
  if (CWnd* e = GetDlgItem(kIdStart)) e->SendMessage(EM_LIMITTEXT, 8);
  m_uStart = ParseHex(text.str().substr(0, 24));
  GetDlgItemText(kIdCount, text);
  if (CWnd* e = GetDlgItem(kIdCount)) e->SendMessage(EM_LIMITTEXT, 3);
  m_uCount = ::quillon::settings::ParseDecimalField(text.str());
}

void CDialogChipSetting_XOM_Drazmir::RegionToControls() {
  XomRegion r[1] = {{m_uStart, m_uCount}};
  PlaceXomRegion(r, 0, {512, 0xFFFFFFFFu, {{0x800, m_uLimit}}});
  m_uStart = r[0].start;
  m_uCount = r[0].count;
  CheckDlgButton(kIdEnable, (m_uFlags & 1) ? BST_CHECKED : BST_UNCHECKED);
  CheckDlgButton(kIdDebug, (m_uFlags & 0x10) ? BST_CHECKED : BST_UNCHECKED);
  SetDlgItemText(kIdStart, AliasText(m_uStart, true).c_str());
  SetDlgItemText(kIdCount, DecimalText(m_uCount).c_str());
  const bool on = IsDlgButtonChecked(kIdEnable) != 0;
  for (int id : {kIdStart, kIdCount})
    if (CWnd* w = GetDlgItem(id)) w->EnableWindow(on);
}

void CDialogChipSetting_XOM_Drazmir::OnOK() {
  ControlsToRegion();
  if (m_uCount == 0) m_uFlags = 0;
}

// ---- four regions with modes and the NPU boundary ----

void CDialogChipSetting_XOM_NPU::DoDataExchange(CDataExchange* dx) {
  for (int i = 0; i < 4; ++i) {
    DDX_Check(dx, kIdEnable + i, m_bEnable[i]);
    DDX_Radio(dx, kIdRadio + 3 * i, m_nModeRadio[i]);
    DDX_Text(dx, kIdStart + i, m_strStart[i]);
    DDX_Text(dx, kIdCount + i, m_strCount[i]);
  }
  DDX_Text(dx, kIdNpuBoundary, m_strNpuBoundary);
}

BOOL CDialogChipSetting_XOM_NPU::OnInitDialog() {
  CDialog::OnInitDialog();
  if (!m_bNpu) {
    ShowIds({1790, kIdNpuRadio, kIdNpuPrefix, kIdNpuBoundary}, false);
    CWnd* mode = GetDlgItem(1789);
    CWnd* radio = GetDlgItem(kIdRadio);
    if (mode && radio) {
      CRect m, r;
      mode->GetWindowRect(&m);
      radio->GetWindowRect(&r);
      const int dx = (r.left - m.left) / 4;
      ScreenToClient(&m);
      m.left -= dx;
      m.right -= dx;
      mode->MoveWindow(m);
    }
  }
  for (int i = 0; i < 4; ++i) m_nModeRadio[i] = XomModeRadio(m_uMode[i], m_uCount[i], m_bNpu && i == 3);
  if (!m_bSecure) {
    const auto windows = JoinXomWindows(m_vRangeStart, m_vRangeEnd);
    for (int i = 0; i < 4; ++i) {
      const XomRegion r{m_uStart[i], m_uCount[i]};
      if (r.start != kXomNoStart && !XomInWindows(r, m_uPageSize, windows)) m_uVisibleMask &= ~(1u << i);
    }
  }
  for (int i = 0; i < 4; ++i) {
    if (m_uVisibleMask & (1u << i)) continue;
    m_bEnable[i] = 0;
    ShowIds({kIdEnable + i, kIdStart + i, kIdCount + i, kIdRadio + 3 * i, kIdRadio + 3 * i + 1, kIdRange + i}, false);
    if (i == 3) ShowIds({kIdNpuRadio, kIdNpuPrefix, kIdNpuBoundary}, false);
  }
  ConfigToControls();
  StartLayout();
  return TRUE;
}

void CDialogChipSetting_XOM_NPU::ConfigToControls() {
  const bool secure = m_bSecure != 0;
  for (int i = 0; i < 4; ++i) {
    m_strStart[i] = AliasText(m_uStart[i], secure);
    m_strCount[i] = DecimalText(m_uCount[i]);
    if (!(m_uVisibleMask & (1u << i))) continue;
    const bool on = m_bEnable[i] != 0;
    EnableIds({kIdStart + i, kIdCount + i, kIdRange + i, kIdRadio + 3 * i, kIdRadio + 3 * i + 1}, on);
    if (m_uCount[i] != 0) {
      const std::uint64_t last =
          static_cast<std::uint64_t>(m_uStart[i]) + static_cast<std::uint64_t>(m_uCount[i]) * m_uPageSize - 1;
      const std::uint32_t alias = secure ? 0 : kNonSecureAlias;
      const std::string range = text::SafeFormat(LoadResString(IDS_XOM_RANGE, "Range: 0x%08X - 0x%08X").str(),
                                                 m_uStart[i] | alias, static_cast<std::uint32_t>(last) | alias);
      SetDlgItemText(kIdRange + i, range.c_str());
      ShowIds({kIdRange + i}, true);
    } else {
      ShowIds({kIdRange + i}, false);
    }
    if (i == 3 && m_bNpu) {
      EnableIds({kIdNpuRadio, kIdNpuPrefix}, on);
      EnableIds({kIdNpuBoundary}, on && m_nModeRadio[3] == kXomRadioNpu);
    }
  }
  m_strNpuBoundary = AliasText(m_uNpuBoundary, secure);
  UpdateData(FALSE);
}

void CDialogChipSetting_XOM_NPU::ControlsToConfig(int changedId) {
  UpdateData(TRUE);
  ReadTexts(m_strStart, m_strCount, m_uStart, m_uCount, !m_bSecure);
  if (m_bNpu) m_uNpuBoundary = ReadAliasedOrNone(m_strNpuBoundary);
  const std::size_t r = RegionOf(changedId);
  if (r > 3) return;
  auto regions = Regions(m_uStart, m_uCount);
  PlaceXomRegion(regions, r, {m_uPageSize, m_uMaxPages, JoinXomWindows(m_vRangeStart, m_vRangeEnd)});
  m_uStart[r] = regions[r].start;
  m_uCount[r] = regions[r].count;
  const bool npuRegion = m_bNpu && r == 3;
  m_uMode[r] = XomModeCode(m_uCount[r], m_nModeRadio[r], npuRegion);
  if (npuRegion)
    m_uNpuBoundary = PlaceNpuBoundary(m_uNpuBoundary, regions[3], m_nModeRadio[3], m_uPageSize, m_uNpuGranule);
}

}  // namespace quillon::settings
