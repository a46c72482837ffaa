#include "dialogs/base/window_fit.hpp"

#include <algorithm>

namespace quillon::dlg {

void FitToScreen(CWnd& wnd, FitGeometry g, int widthAnchor, std::initializer_list<int> heightAnchors) {
  const int screenWidth = GetSystemMetrics(SM_CXSCREEN);
  // The desktop panel takes the place of the task bar.
  const int usable = GetSystemMetrics(SM_CYSCREEN) - ui::Host().PanelHeight();
  if (widthAnchor != 0 && screenWidth < g.full.Width()) {
    if (CWnd* anchor = wnd.GetDlgItem(widthAnchor)) {
      CRect r;
      anchor->GetWindowRect(&r);
      g.full.right = r.right + 30;
      wnd.MoveWindow(g.full.left, g.full.top, screenWidth, g.full.Height(), TRUE);
    }
  }
  if (usable >= g.full.Height()) return;
  CWnd* anchor = nullptr;
  for (int id : heightAnchors)
    if ((anchor = wnd.GetDlgItem(id)) != nullptr) break;
  if (!anchor) return;
  CRect r;
  anchor->GetWindowRect(&r);
  g.full.bottom = r.bottom + 30;
  const int width = widthAnchor != 0 ? std::min(screenWidth, g.full.Width()) : g.full.Width();
  wnd.MoveWindow(g.full.left, g.full.top, width, usable, TRUE);
}

void FitOnSize(CWnd& wnd, FitGeometry g) {
  wnd.ScrollWindow(g.posX, g.posY);
  g.posX = 0;
  g.posY = 0;
  CRect now;
  wnd.GetWindowRect(&now);
  int vRange = 0, hRange = 0;
  if (g.valid) {
    if (now.Height() < g.full.Height()) vRange = g.margin + g.full.Height() - now.Height();
    if (now.Width() < g.full.Width()) hRange = g.margin + g.full.Width() - now.Width();
  }
  // Room for the other bar.
  if (vRange != 0 && hRange == 0)
    hRange = 10;
  else if (hRange != 0 && vRange == 0)
    vRange = 10;
  g.scrollActive = (vRange != 0 || hRange != 0) ? TRUE : FALSE;
  for (int bar : {SB_VERT, SB_HORZ}) {
    const int range = bar == SB_VERT ? vRange : hRange;
    SCROLLINFO si;
    si.fMask = SIF_ALL;
    si.nMin = 0;
    si.nMax = range;
    si.nPage = static_cast<UINT>(range / 10);
    si.nPos = 0;
    wnd.SetScrollInfo(bar, &si, TRUE);
  }
}

namespace {

void MoveBy(CWnd& wnd, FitGeometry g, int bar, int step) {
  int& p = bar == SB_VERT ? g.posY : g.posX;
  p += step;
  wnd.SetScrollPos(bar, p, TRUE);
  if (bar == SB_VERT)
    wnd.ScrollWindow(0, -step);
  else
    wnd.ScrollWindow(-step, 0);
}

}  // namespace

bool FitOnScroll(CWnd& wnd, FitGeometry g, int bar, UINT code, UINT pos) {
  SCROLLINFO si;
  wnd.GetScrollInfo(bar, &si, SIF_ALL);
  const int n = si.nMax;
  const int p = bar == SB_VERT ? g.posY : g.posX;
  int step = 0;
  switch (code) {
    case SB_LINEUP:
      if (p <= 0) return false;
      step = n / 100 == 0 ? -1 : -std::min(n / 100, p);
      break;
    case SB_LINEDOWN:
      if (p >= n) return false;
      step = n / 100 == 0 ? 1 : std::min(n / 100, n - p);
      break;
    case SB_PAGEUP:
      if (p <= 0) return false;
      step = -std::min(n / 10, p);
      break;
    case SB_PAGEDOWN:
      if (p >= n) return false;
      step = std::min(n / 10, n - p);
      break;
    case SB_THUMBPOSITION:
      step = static_cast<int>(static_cast<short>(pos)) - p;
      break;
    default:
      return false;
  }
  MoveBy(wnd, g, bar, step);
  return true;
}

void FitOnMouseWheel(CWnd& wnd, FitGeometry g, short delta) {
  if (!g.scrollActive) return;
  SCROLLINFO si;
  wnd.GetScrollInfo(SB_VERT, &si, SIF_ALL);
  const int n = si.nMax;
  int step;
  if (delta < 0) {
    if (g.posY >= n) return;
    step = std::min(n / 10, n - g.posY);
  } else {
    if (g.posY <= 0) return;
    step = -std::min(n / 10, g.posY);
  }
  MoveBy(wnd, g, SB_VERT, step);
}

void FitMinMax(const FitGeometry& g, MINMAXINFO* info) {
  if (!info || !g.valid) return;
  info->ptMaxTrackSize = POINT{g.full.Width(), g.full.Height()};
  info->ptMinTrackSize = POINT{kMinTrackSize, kMinTrackSize};
}

void FitScrollToBottom(CWnd& wnd, FitGeometry g) {
  if (!g.scrollActive) return;
  SCROLLINFO si;
  wnd.GetScrollInfo(SB_VERT, &si, SIF_ALL);
  if (si.nMax == 0) return;
  MoveBy(wnd, g, SB_VERT, si.nMax - g.posY);
}

}  // namespace quillon::dlg
