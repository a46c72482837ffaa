#include "dialogs/settings/security/value_page.hpp"

#include <cstdio>

#include "dialogs/settings/keys/dialog_secret_words.hpp"
#include "dialogs/settings/security/secret_field.hpp"

namespace quillon::settings {

BEGIN_MESSAGE_MAP(CValuePage, CDialogResize)
ON_WM_VSCROLL()
ON_WM_HSCROLL()
ON_WM_GETMINMAXINFO()
ON_WM_MOUSEWHEEL()
END_MESSAGE_MAP()

namespace {
void ForwardToContainer(CWnd& page, int command) {
  // The page is a child of the tab control, which is a child of the container.
  CWnd* tab = page.GetParent();
  if (CWnd* container = tab ? tab->GetParent() : nullptr) container->PostMessage(WM_COMMAND, command, 0);
}
}  // namespace

void CValuePage::OnOK() { ForwardToContainer(*this, IDOK); }
void CValuePage::OnCancel() { ForwardToContainer(*this, IDCANCEL); }

BOOL CValuePage::OnCommand(WPARAM wParam, LPARAM lParam) {
  if (CDialogResize::OnCommand(wParam, lParam)) return TRUE;
  const int id = LOWORD(wParam);
  const UINT code = HIWORD(wParam);
  for (const PageControls& c : m_controls) {
    if (c.code == code && id >= c.first && id <= c.last) {
      OnOptionClicked(static_cast<UINT>(id));
      return TRUE;
    }
  }
  return FALSE;
}

void CValuePage::OnOptionClicked(UINT id) {
  ControlsToConfig(static_cast<int>(id));
  ConfigToControls();
}

void CValuePage::EnableIds(std::initializer_list<int> ids, bool enable) {
  for (int id : ids)
    if (CWnd* w = GetDlgItem(id)) w->EnableWindow(enable);
}

void CValuePage::EnableIds(int first, int last, bool enable) {
  for (int id = first; id <= last; ++id)
    if (CWnd* w = GetDlgItem(id)) w->EnableWindow(enable);
}

void CValuePage::ShowIds(std::initializer_list<int> ids, bool show) {
  for (int id : ids)
    if (CWnd* w = GetDlgItem(id)) w->ShowWindow(show ? SW_SHOW : SW_HIDE);
}

std::string DecimalText(unsigned value) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%d", static_cast<int>(value));
  return buf;
}

void CValuePage::SetSecretEcho(std::span<const int> ids, bool shown) { ::SetSecretEcho(*this, ids, shown); }

}  // namespace quillon::settings
