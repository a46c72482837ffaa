/*
 * Hands the held values to the modal dialog and takes them back only on OK. The offset is passed
 * apart from the file, so a place chosen earlier is offered even while no file is held.
 */
#include "dialogs/families/common/trust_boot_info.hpp"

#include "dialogs/settings/keys/dialog_image_keys.hpp"

namespace quillon::families {

bool EditTrustBootInfo(CWnd* parent, uint32_t flashSize, TrustBootInfo& held) {
  CDialogTrustBootCodeInfo dlg(flashSize, parent);
  if (!held.path.IsEmpty()) {
    dlg.m_nEnable = held.enabled ? 1 : 0;
    dlg.m_strPath = held.path;
    dlg.m_info = held.info;
  }
  if (held.offset) dlg.m_uOffset = *held.offset;
  if (dlg.DoModal() != IDOK) return false;
  held.enabled = dlg.m_nEnable != 0;
  held.path = dlg.m_strPath;
  held.info = dlg.m_info;
  held.offset = dlg.m_uOffset;
  return true;
}

}  // namespace quillon::families
