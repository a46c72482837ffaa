#pragma once
// CDialogResize: the dialog base of the settings pages and option dialogs. It
// shortens a dialog taller than the usable screen, limits the tracking size,
// and scrolls the contents when the window is smaller than its full size.
#include "dialogs/base/window_fit.hpp"
#include "platform/ui/ui.hpp"

class CDialogResize : public CDialog {
 public:
  CDialogResize(UINT templateId, CWnd* parent = nullptr);
  ~CDialogResize() override = default;

  void FitWindowToScreen();
  // The three steps every subclass ends its OnInitDialog with.
  void StartLayout();

  void OnSize(UINT type, int cx, int cy);
  void OnVScroll(UINT code, UINT pos, CScrollBar* bar);
  void OnHScroll(UINT code, UINT pos, CScrollBar* bar);
  void OnGetMinMaxInfo(MINMAXINFO* info);
  BOOL OnMouseWheel(UINT flags, short delta, CPoint point);

  int m_nVScrollPos = 0;
  int m_nHScrollPos = 0;
  int m_nScrollMargin = 15;
  BOOL m_bResizeEnabled = FALSE;
  BOOL m_bScrollActive = FALSE;
  CRect m_rcFull;

  DECLARE_MESSAGE_MAP()

 private:
  void Scroll(int bar, UINT code, UINT pos);
  quillon::dlg::FitGeometry Geometry();
};
