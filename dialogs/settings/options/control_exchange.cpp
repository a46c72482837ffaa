#include "dialogs/settings/options/control_exchange.hpp"

namespace quillon::settings {

namespace {
bool IsEdit(ui::ControlKind k) { return k == ui::ControlKind::Edit || k == ui::ControlKind::RichEdit; }
}  // namespace

void ReadControlStates(const CWnd& dialog, ControlStates& states) {
  const ui::WindowState* d = ui::GetState(dialog.m_hWnd);
  if (!d) return;
  for (HWND h : d->children) {
    const ui::WindowState* c = ui::GetState(h);
    if (!c || c->id == 0) continue;
    const bool button = ui::IsCheckKind(c->kind) || ui::IsRadioKind(c->kind);
    if (!button && !IsEdit(c->kind) && c->kind != ui::ControlKind::ComboBox) continue;
    if (!states.All().count(c->id)) {
      states.Enable(c->id, c->enabled);
      states.Show(c->id, c->visible);
    }
    if (button)
      states[c->id].check = c->check == BST_CHECKED ? 1 : 0;
    else if (IsEdit(c->kind))
      states[c->id].text = c->text;
    else
      states[c->id].check = c->curSel;
  }
}

void ShowControlStates(CWnd& dialog, const ControlStates& states) {
  for (const auto& [id, s] : states.All()) {
    CWnd* w = dialog.GetDlgItem(id);
    const ui::WindowState* c = w ? ui::GetState(w->m_hWnd) : nullptr;
    if (!c) continue;
    const ui::ControlKind kind = c->kind;
    if (ui::IsCheckKind(kind) || ui::IsRadioKind(kind)) {
      if ((c->check == BST_CHECKED) != (s.check != 0)) dialog.CheckDlgButton(id, s.check ? BST_CHECKED : BST_UNCHECKED);
    } else if (IsEdit(kind)) {
      if (c->text != s.text) w->SetWindowText(s.text);
    } else if (kind == ui::ControlKind::ComboBox) {
      if (c->curSel != s.check) static_cast<CComboBox*>(w)->SetCurSel(s.check);
    } else if (kind == ui::ControlKind::Static && !s.text.empty() && c->text != s.text) {
      w->SetWindowText(s.text);
    }
    if ((c->enabled) != s.enabled) w->EnableWindow(s.enabled);
    if ((c->visible) != s.shown) w->ShowWindow(s.shown ? SW_SHOW : SW_HIDE);
  }
}

}  // namespace quillon::settings

COptionBinderDialog::COptionBinderDialog(UINT templateId, CWnd* parent, quillon::settings::OptionBinder& binder)
    : CDialogResize(templateId, parent), m_binder(binder) {}

BOOL COptionBinderDialog::OnCommand(WPARAM wParam, LPARAM lParam) {
  const UINT id = LOWORD(wParam);
  const UINT code = HIWORD(wParam);
  const quillon::ui::WindowState* c = quillon::ui::GetState(reinterpret_cast<HWND>(lParam));
  if (c && id != IDOK && id != IDCANCEL && c->parent == m_hWnd) {
    if (c->kind == quillon::ui::ControlKind::Static) {
      if (code == STN_CLICKED) OnStaticClicked(id);
      return TRUE;
    }
    const bool click = code == BN_CLICKED && quillon::ui::IsButtonKind(c->kind);
    const bool left = code == EN_KILLFOCUS && quillon::settings::IsEdit(c->kind);
    const bool selected = code == CBN_SELCHANGE && c->kind == quillon::ui::ControlKind::ComboBox;
    if (click || left || selected) {
      ReadControls();
      if (click)
        OnControlClicked(id);
      else if (left)
        OnEditLeft(id);
      else
        OnSelectionChanged(id);
      if (m_hWnd) ShowControls();
      return TRUE;
    }
  }
  return CDialogResize::OnCommand(wParam, lParam);
}
