#pragma once
// The protection pages of the chip-setting containers hold values rather than
// configuration words. Each keeps its public members current after every
// control change (a click or a left edit runs ControlsToConfig, then
// ConfigToControls), and Enter and Escape inside a page act on the container.
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>

#include "dialogs/base/dialog_resize.hpp"

namespace quillon::settings {

class CValuePage : public CDialogResize {
public:
    CValuePage(UINT templateId, CWnd* parent) : CDialogResize(templateId, parent) {}

    // changedId: the control that changed (0: none).
    virtual void ControlsToConfig(int changedId) = 0;
    virtual void ConfigToControls() = 0;

    void OnOK() override;
    void OnCancel() override;

protected:
    void OnOptionClicked(UINT id);
    void EnableIds(std::initializer_list<int> ids, bool enable);
    void EnableIds(int first, int last, bool enable);
    void ShowIds(std::initializer_list<int> ids, bool show);
    // The edits show their text or mask it with a password echo.
    void SetSecretEcho(std::span<const int> ids, bool shown);

    DECLARE_MESSAGE_MAP()
};

}  // namespace quillon::settings
