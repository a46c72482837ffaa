#include "dialogs/base/dialog_resize.hpp"

#include <algorithm>

BEGIN_MESSAGE_MAP(CDialogResize, CDialog)
    ON_WM_SIZE()
    ON_WM_VSCROLL()
    ON_WM_HSCROLL()
    ON_WM_GETMINMAXINFO()
    ON_WM_MOUSEWHEEL()
END_MESSAGE_MAP()

CDialogResize::CDialogResize(UINT templateId, CWnd* parent) : CDialog(templateId, parent) {}

void CDialogResize::StartLayout() {
    m_bResizeEnabled = TRUE;
    GetWindowRect(&m_rcFull);
    FitWindowToScreen();
}

void CDialogResize::FitWindowToScreen() {
    // The desktop panel takes the place of the task bar.
    const int usable = GetSystemMetrics(SM_CYSCREEN) - ui::Host().PanelHeight();
    if (usable >= m_rcFull.Height()) return;
    CWnd* anchor = GetDlgItem(1469);
    if (!anchor) anchor = GetDlgItem(IDCANCEL);
    if (!anchor) return;
    CRect r;
    anchor->GetWindowRect(&r);
    m_rcFull.bottom = r.bottom + 30;
    MoveWindow(m_rcFull.left, m_rcFull.top, m_rcFull.Width(), usable, TRUE);
}

void CDialogResize::OnGetMinMaxInfo(MINMAXINFO* info) {
    if (!info || !m_bResizeEnabled) return;
    info->ptMaxTrackSize = POINT{m_rcFull.Width(), m_rcFull.Height()};
    info->ptMinTrackSize = POINT{310, 310};
}

void CDialogResize::OnSize(UINT, int, int) {
    ScrollWindow(m_nHScrollPos, m_nVScrollPos);
    m_nHScrollPos = 0;
    m_nVScrollPos = 0;
    CRect now;
    GetWindowRect(&now);
    int vRange = 0, hRange = 0;
    if (m_bResizeEnabled) {
        if (now.Height() < m_rcFull.Height()) vRange = m_rcFull.Height() - now.Height() + m_nScrollMargin;
        if (now.Width() < m_rcFull.Width()) hRange = m_rcFull.Width() - now.Width() + m_nScrollMargin;
    }
    if (vRange != 0 && hRange == 0) hRange = 10;
    else if (hRange != 0 && vRange == 0) vRange = 10;
    m_bScrollActive = (vRange != 0 || hRange != 0) ? TRUE : FALSE;
    for (int bar : {SB_VERT, SB_HORZ}) {
        const int range = bar == SB_VERT ? vRange : hRange;
        SCROLLINFO si;
        si.fMask = SIF_ALL;
        si.nMin = 0;
        si.nMax = range;
        si.nPage = static_cast<UINT>(range / 10);
        si.nPos = 0;
        SetScrollInfo(bar, &si, TRUE);
    }
}

void CDialogResize::OnVScroll(UINT code, UINT pos, CScrollBar*) { Scroll(SB_VERT, code, pos); }
void CDialogResize::OnHScroll(UINT code, UINT pos, CScrollBar*) { Scroll(SB_HORZ, code, pos); }

void CDialogResize::Scroll(int bar, UINT code, UINT pos) {
    DefaultScroll(bar, code, pos);
    SCROLLINFO si;
    GetScrollInfo(bar, &si, SIF_ALL);
    const int n = si.nMax;
    int& p = bar == SB_VERT ? m_nVScrollPos : m_nHScrollPos;
    int step = 0;
    switch (code) {
        case SB_LINEUP:
            if (p <= 0) return;
            step = n / 100 == 0 ? -1 : -std::min(n / 100, p);
            break;
        case SB_LINEDOWN:
            if (p >= n) return;
            step = n / 100 == 0 ? 1 : std::min(n / 100, n - p);
            break;
        case SB_PAGEUP:
            if (p <= 0) return;
            step = -std::min(n / 10, p);
            break;
        case SB_PAGEDOWN:
            if (p >= n) return;
            step = std::min(n / 10, n - p);
            break;
        case SB_THUMBPOSITION:
            step = static_cast<int>(static_cast<short>(pos)) - p;
            break;
        default:
            return;
    }
    p += step;
    SetScrollPos(bar, p, TRUE);
    if (bar == SB_VERT) ScrollWindow(0, -step);
    else ScrollWindow(-step, 0);
    DefaultScroll(bar, code, pos);
}

BOOL CDialogResize::OnMouseWheel(UINT, short delta, CPoint) {
    if (m_bScrollActive) {
        SCROLLINFO si;
        GetScrollInfo(SB_VERT, &si, SIF_ALL);
        const int n = si.nMax;
        int step;
        if (delta < 0) {
            if (m_nVScrollPos >= n) return FALSE;
            step = std::min(n / 10, n - m_nVScrollPos);
        } else {
            if (m_nVScrollPos <= 0) return FALSE;
            step = -std::min(n / 10, m_nVScrollPos);
        }
        m_nVScrollPos += step;
        SetScrollPos(SB_VERT, m_nVScrollPos, TRUE);
        ScrollWindow(0, -step);
    }
    return FALSE;
}
