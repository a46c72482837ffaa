#pragma once
// The protection pages of the chip-setting containers hold values rather than
// configuration words. Each keeps its public members current after every
// control change (a click or a left edit runs ControlsToConfig, then
// ConfigToControls), and Enter and Escape inside a page act on the container.
// Which controls run that round trip is each page's table of PageControls.
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>

#include "dialogs/base/dialog_resize.hpp"

namespace quillon::settings {

// The controls from first to last whose notification code (BN_CLICKED,
// EN_KILLFOCUS) runs the page's round trip.
struct PageControls {
  UINT code;
  int first, last;
};

// A count as the page edits show it: signed decimal.
std::string DecimalText(unsigned value);

class CValuePage : public CDialogResize {
 public:
  CValuePage(UINT templateId, CWnd* parent, std::span<const PageControls> controls)
      : CDialogResize(templateId, parent), m_controls(controls) {}

  // changedId: the control that changed (0: none).
  virtual void ControlsToConfig(int changedId) = 0;
  virtual void ConfigToControls() = 0;

  void OnOK() override;
  void OnCancel() override;

 protected:
  // A page's own message-map entries come first; then its PageControls.
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
  void OnOptionClicked(UINT id);
  void EnableIds(std::initializer_list<int> ids, bool enable);
  void EnableIds(int first, int last, bool enable);
  void ShowIds(std::initializer_list<int> ids, bool show);
  // The edits show their text or mask it with a password echo.
  void SetSecretEcho(std::span<const int> ids, bool shown);

  DECLARE_MESSAGE_MAP()

 private:
  std::span<const PageControls> m_controls;
};

}  // namespace quillon::settings
