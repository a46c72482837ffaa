#pragma once
// How a flow talks to whoever runs it (a family dialog's worker, the engine, a
// test): progress codes, questions, and the one signal that stops it. A flow never
// touches a window; a dialog answers questions on its window thread.
#include <cstdint>
#include <string>

namespace quillon::flows {

// Codes of the worker's progress message; the value travels with them.
enum ProgressCode : int {
  kCodeClose = 0,
  kCodeEndOperation = 1,
  kCodeShowProgress = 2,
  kCodeErase = 3,
  kCodeProgram = 4,
  kCodeVerify = 5,
  kCodeIdle = 6,
  kCodeRefreshConfig = 7,
  kCodeWriteConfig = 8,
  kCodeRead = 9,
  kCodeRefreshFiles = 10,
  kCodeSerialNumberUsed = 17,
  kCodeInfoPane = 18,
  kCodeChipInfo = 20,
  kCodeBatchEnd = 22,
  kCodeSwitchSeries = 24,
};

enum class Buttons { Ok, OkCancel, YesNo, YesNoCancel };
enum class Icon { None, Error, Warning, Information };
enum class Answer { Ok, Cancel, Yes, No };

class FlowEvents {
 public:
  virtual ~FlowEvents() = default;
  // A progress message (posted: the flow does not wait for the window).
  virtual void Post(int code, uint32_t value = 0) = 0;
  // A question or notice; blocks until answered. A caller that is going away
  // answers Cancel (or No for a Yes/No question).
  virtual Answer Ask(const std::string& text, Buttons buttons, Icon icon) = 0;
  // True once the flow's caller wants it to end (another state was installed).
  virtual bool Stopped() = 0;
  // A line for standard output (diagnostics nobody has to read).
  virtual void Trace(const std::string& /*text*/) {}

  void Tell(const std::string& text, Icon icon) { Ask(text, Buttons::Ok, icon); }
};

// min(done, total) * 100 / total; 0 for an empty total. 64-bit inside so that
// large images cannot wrap the product.
inline uint32_t Percent(uint64_t done, uint64_t total) {
  if (total == 0) return 0;
  if (done > total) done = total;
  return static_cast<uint32_t>(done * 100 / total);
}

}  // namespace quillon::flows
