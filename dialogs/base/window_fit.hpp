#pragma once
// Fitting a dialog to a small screen and scrolling its contents while the
// window is smaller than the size its template needs. The family dialogs and
// the settings dialogs keep their geometry in members of their own; this is
// the one implementation both hand their members to.
#include <initializer_list>

#include "platform/ui/ui.hpp"

namespace quillon::dlg {

struct FitGeometry {
  CRect& full;         // the size the template needs (screen coordinates)
  BOOL& valid;         // `full` has been recorded
  BOOL& scrollActive;  // a scroll range is not zero
  int& posX;           // current offsets: the contents moved left/up by these
  int& posY;
  int margin;  // pixels added to each range
};

// Shrinks the window to the screen. When the screen is narrower than the
// template and widthAnchor is a control, the recorded right edge becomes that
// control's right edge + 30 and the window takes the screen's width. When the
// usable height (screen minus the desktop panel) is smaller, the recorded
// bottom becomes the first existing height anchor's bottom + 30 and the window
// takes the usable height.
void FitToScreen(CWnd& wnd, FitGeometry g, int widthAnchor, std::initializer_list<int> heightAnchors);

// Size handling: the contents back to offset 0, the ranges from the window's
// size against the template's, both bars at position 0.
void FitOnSize(CWnd& wnd, FitGeometry g);
// A scroll-bar request on bar SB_VERT or SB_HORZ; true when it moved the contents.
bool FitOnScroll(CWnd& wnd, FitGeometry g, int bar, UINT code, UINT pos);
// The mouse wheel scrolls by a tenth of the vertical range.
void FitOnMouseWheel(CWnd& wnd, FitGeometry g, short delta);
// The user cannot drag the window below 310 x 310 or above the template's size.
void FitMinMax(const FitGeometry& g, MINMAXINFO* info);
// Scrolls to the end of the vertical range.
void FitScrollToBottom(CWnd& wnd, FitGeometry g);

inline constexpr int kMinTrackSize = 310;

}  // namespace quillon::dlg
