#include "dialogs/base/worker_events.hpp"
#include "platform/os/trace_log.hpp"

#include <cstdio>

#include "dialogs/base/flow_boxes.hpp"

namespace flows = quillon::flows;

void CDialogMain::WorkerEvents::Post(flows::ProgressEvent event, uint32_t value) {
  d_.PostProgress(ProgressMessageCode(event), value);
}

flows::Answer CDialogMain::WorkerEvents::Ask(const std::string& text, flows::Buttons buttons, flows::Icon icon) {
  return AnswerOfMessageBox(d_.WorkerMessageBox(CString(text), MessageBoxType(buttons, icon)));
}

bool CDialogMain::WorkerEvents::Stopped() { return !d_.IsState(state_); }

void CDialogMain::WorkerEvents::Trace(const std::string& text) { quillon::trace::Line(text); }
