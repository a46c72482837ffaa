#pragma once
// The tip a window with a data flash shows while the menu rests on "Erase
// Whole Target Chip": what the mass erase leaves. Any other item, a command
// that cannot be chosen, or the menu closing hides it.
#include "platform/ui/list_ctrl.hpp"

namespace quillon::families {

class EraseAllMenuTip {
 public:
  void Create(CWnd* owner);
  // WM_MENUSELECT's parameters.
  void OnMenuSelect(WPARAM item, LPARAM menu);
  void Hide() { m_tip.HideTip(); }

 private:
  CToolTipCtrl m_tip;
};

}  // namespace quillon::families
