/*
 * Turns menu selection messages into showing or hiding one tip near the cursor, using the control
 * that Create sets up first.
 */
#include "dialogs/families/common/erase_all_tip.hpp"

#include "dialogs/base/dialog_main.hpp"
#include "platform/text/string_ids.hpp"
#include "platform/ui/res_strings.hpp"

namespace quillon::families {

void EraseAllMenuTip::Create(CWnd* owner) {
  m_tip.Create(owner);
  m_tip.Activate(TRUE);
}

void EraseAllMenuTip::OnMenuSelect(WPARAM item, LPARAM menu) {
  const UINT id = LOWORD(item), flags = HIWORD(item);
  // Windows reports a closed menu as flags 0xFFFF with a null handle; for MF_POPUP the low word is
  // an item position, not a command id.
  if ((flags == 0xFFFF && menu == 0) || id != ID_OPERATION_ERASE_CHIP ||
      (flags & (MF_GRAYED | MF_DISABLED | MF_POPUP | MF_SEPARATOR))) {
    m_tip.HideTip();
    return;
  }
  POINT at{};
  ::GetCursorPos(&at);
  const CString text = ui::FormatRes(IDS_HELP_ERASE_ALL, "IDS_HELP_ERASE_ALL",
                                     LoadResString(IDS_DATA_FLASH, "IDS_DATA_FLASH").str().c_str());
  m_tip.ShowTipAt(CPoint(at.x + 15, at.y + 45), text.c_str());
}

}  // namespace quillon::families
