#pragma once
// How a flow talks to whoever runs it (a family dialog's worker, the engine, a
// test): progress events, questions, and the one signal that stops it. A flow never
// touches a window; a dialog answers questions on its window thread.
#include <cstdint>
#include <array>
#include <optional>
#include <string>

namespace quillon::flows {

// What a flow reports while it runs; the value travels with it (a percentage
// for the *Percent events). The window maps each event to its own message.
enum class ProgressEvent {
  OperationStart,  // an operation begins: the window shows its progress bar
  OperationEnd,    // the operation ended (done, failed or stopped)
  ErasePercent,
  ProgramPercent,
  VerifyPercent,
  ReadPercent,
  WriteConfigPercent,  // the configuration words being written (the whole-chip erase)
  UpdatePercent,       // the adapter firmware update
  QuietRead,           // bytes read for a buffer, not for the user: no bar moves
  ShowInfoText,        // the offline data's information text is ready
  SwitchToDetected,    // the chip found belongs to another series' window
};
inline constexpr ProgressEvent kProgressEvents[] = {
    ProgressEvent::OperationStart,     ProgressEvent::OperationEnd,     ProgressEvent::ErasePercent,
    ProgressEvent::ProgramPercent,     ProgressEvent::VerifyPercent,    ProgressEvent::ReadPercent,
    ProgressEvent::WriteConfigPercent, ProgressEvent::UpdatePercent,    ProgressEvent::QuietRead,
    ProgressEvent::ShowInfoText,       ProgressEvent::SwitchToDetected,
};

enum class Buttons { Ok, OkCancel, YesNo, YesNoCancel };
enum class Icon { None, Error, Warning, Information };
enum class Answer { Ok, Cancel, Yes, No };

// A region's verify as it came out: the image's 16-bit byte sum, and on a
// difference the text the run fails with.
struct VerifyResult {
  int kind = 0;
  bool matched = true;
  uint16_t sum = 0;
  std::string failure;
};

class FlowEvents {
 public:
  virtual ~FlowEvents() = default;
  // A progress report (posted: the flow does not wait for the window).
  virtual void Post(ProgressEvent event, uint32_t value = 0) = 0;
  // A question or notice; blocks until answered. A caller that is going away
  // answers Cancel (or No for a Yes/No question).
  virtual Answer Ask(const std::string& text, Buttons buttons, Icon icon) = 0;
  // True once the flow's caller wants it to end (another state was installed).
  virtual bool Stopped() = 0;
  // A line for standard output (diagnostics nobody has to read).
  virtual void Trace(const std::string& /*text*/) {}
  // A region was compared with its image (before a difference fails the run).
  virtual void Verified(const VerifyResult& /*result*/) {}
  // A piece of a region is about to be programmed (a region may come in several).
  virtual void Programming(int /*kind*/) {}
  // A request that erases is about to go out: from here the chip may no
  // longer hold what it held, whether or not the request is answered.
  virtual void Erasing() {}
  // Asks for the three words of a chip's key (the KPROM key), telling how many
  // tries the chip has left; none when the user declines. Without a prompt of
  // its own the caller declines.
  virtual std::optional<std::array<uint32_t, 3>> AskKey(int /*triesLeft*/) { return std::nullopt; }
  // Asks for the four words of a side's debug-protection password (secure or
  // non-secure side); none when the user declines. Without a prompt of its own
  // the caller declines.
  virtual std::optional<std::array<uint32_t, 4>> AskDpmPassword(bool /*secure*/) { return std::nullopt; }
  // The series every decoder the window knows offers for a chip the family
  // refused, by the two identification words the family read, the part name
  // and the window's decoder set: the message for the user (the unknown-chip
  // text when none offers one); the caller remembers the series a switch goes
  // to. Without a window behind it: nothing, the family's own finding stands.
  virtual std::optional<std::string> DetectedSeries(uint32_t /*word0*/, uint32_t /*word1*/,
                                                    const std::string& /*partName*/, int /*mode*/) {
    return std::nullopt;
  }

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
