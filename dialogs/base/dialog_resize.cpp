#include "dialogs/base/dialog_resize.hpp"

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

quillon::dlg::FitGeometry CDialogResize::Geometry() {
  return {m_rcFull, m_bResizeEnabled, m_bScrollActive, m_nHScrollPos, m_nVScrollPos, m_nScrollMargin};
}

void CDialogResize::FitWindowToScreen() { quillon::dlg::FitToScreen(*this, Geometry(), 0, {1469, IDCANCEL}); }

void CDialogResize::OnGetMinMaxInfo(MINMAXINFO* info) { quillon::dlg::FitMinMax(Geometry(), info); }

void CDialogResize::OnSize(UINT, int, int) { quillon::dlg::FitOnSize(*this, Geometry()); }

void CDialogResize::OnVScroll(UINT code, UINT pos, CScrollBar*) { Scroll(SB_VERT, code, pos); }
void CDialogResize::OnHScroll(UINT code, UINT pos, CScrollBar*) { Scroll(SB_HORZ, code, pos); }

void CDialogResize::Scroll(int bar, UINT code, UINT pos) {
  DefaultScroll(bar, code, pos);
  if (quillon::dlg::FitOnScroll(*this, Geometry(), bar, code, pos)) DefaultScroll(bar, code, pos);
}

BOOL CDialogResize::OnMouseWheel(UINT, short delta, CPoint) {
  quillon::dlg::FitOnMouseWheel(*this, Geometry(), delta);
  return FALSE;
}
