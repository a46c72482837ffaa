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

std::optional<std::string> CDialogMain::WorkerEvents::DetectedSeries(uint32_t word0, uint32_t word1,
                                                                     const std::string& partName, int mode) {
  CString message;
  d_.CheckDetectedSeries(&message, word0, word1, CString(partName), nullptr, mode);
  return message.str();
}
