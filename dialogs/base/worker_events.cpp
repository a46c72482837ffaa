#include "dialogs/base/worker_events.hpp"

#include <cstdio>

namespace flows = quillon::flows;

void CDialogMain::WorkerEvents::Post(int code, uint32_t value) {
    d_.PostProgress(static_cast<WPARAM>(code), value);
}

flows::Answer CDialogMain::WorkerEvents::Ask(const std::string& text, flows::Buttons buttons, flows::Icon icon) {
    UINT type = buttons == flows::Buttons::YesNoCancel ? MB_YESNOCANCEL
                : buttons == flows::Buttons::YesNo     ? MB_YESNO
                : buttons == flows::Buttons::OkCancel  ? MB_OKCANCEL
                                                       : MB_OK;
    // A question that may lead to an erase never defaults to Yes.
    if (buttons == flows::Buttons::YesNoCancel || buttons == flows::Buttons::YesNo) type |= MB_DEFBUTTON2;
    type |= icon == flows::Icon::Error         ? MB_ICONERROR
            : icon == flows::Icon::Warning     ? MB_ICONWARNING
            : icon == flows::Icon::Information ? MB_ICONINFORMATION
                                               : 0u;
    switch (d_.WorkerMessageBox(CString(text), type)) {
        case IDYES: return flows::Answer::Yes;
        case IDNO: return flows::Answer::No;
        case IDOK: return flows::Answer::Ok;
        default: return flows::Answer::Cancel;
    }
}

bool CDialogMain::WorkerEvents::Stopped() { return !d_.IsState(state_); }

void CDialogMain::WorkerEvents::Trace(const std::string& text) { std::fputs(text.c_str(), stdout); }
