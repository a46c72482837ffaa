#pragma once
// The dialog side of the option models: the controls' states read into a
// model and shown from it, and the page base every option page and small
// option dialog builds on (clicks, edits that lose the focus and combo
// selections go to the model, which is shown again afterwards).
#include "dialogs/base/dialog_resize.hpp"
#include "dialogs/settings/options/option_fields.hpp"

namespace quillon::settings {

// Check boxes, radios (check), edits (text) and combo boxes (selection) of
// the dialog into the states. A control the model had no state for starts
// with its window's enabled and shown state.
void ReadControlStates(const CWnd& dialog, ControlStates& states);
// The states onto the controls: enabled, shown, checks, selections, edit
// texts (only where they differ, so the caret stays) and static texts the
// model set.
void ShowControlStates(CWnd& dialog, const ControlStates& states);

}  // namespace quillon::settings

// An option dialog or page over an OptionBinder.
class COptionBinderDialog : public CDialogResize {
 public:
  COptionBinderDialog(UINT templateId, CWnd* parent, quillon::settings::OptionBinder& binder);

  void ReadControls() { quillon::settings::ReadControlStates(*this, m_binder.Controls()); }
  void ShowControls() { quillon::settings::ShowControlStates(*this, m_binder.Controls()); }

 protected:
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
  // A button or check box clicked (not OK or Cancel); the controls are read
  // before and shown after. Default: the model's click rule.
  virtual void OnControlClicked(UINT id) { m_binder.Click(static_cast<int>(id)); }
  // An edit lost the focus (controls read before, shown after).
  virtual void OnEditLeft(UINT) {}
  // A combo box selection changed.
  virtual void OnSelectionChanged(UINT id) { m_binder.Click(static_cast<int>(id)); }
  // A static with SS_NOTIFY clicked; nothing is read or shown.
  virtual void OnStaticClicked(UINT) {}

  quillon::settings::OptionBinder& m_binder;
};
