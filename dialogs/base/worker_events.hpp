#pragma once
// The flows' view of a family dialog's worker: progress events are posted to the
// window as its codes, questions are message boxes the window thread shows
// (default button No for Yes/No questions), and the flow stops once another
// state was installed.
#include <optional>
#include <string>

#include "dialogs/base/dialog_main.hpp"
#include "flows/flow_events.hpp"

class CDialogMain::WorkerEvents : public quillon::flows::FlowEvents {
 public:
  WorkerEvents(CDialogMain& dialog, StateId state) : d_(dialog), state_(state) {}
  void Post(quillon::flows::ProgressEvent event, uint32_t value) override;
  quillon::flows::Answer Ask(const std::string& text, quillon::flows::Buttons buttons,
                             quillon::flows::Icon icon) override;
  bool Stopped() override;
  void Trace(const std::string& text) override;
  std::optional<std::string> DetectedSeries(uint32_t word0, uint32_t word1, const std::string& partName,
                                            int mode) override;

 private:
  CDialogMain& d_;
  StateId state_;
};
