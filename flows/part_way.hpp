#pragma once
// What the chip holds after a program run that ended part of the way (the
// link lost, a request refused), by the phase the run had reached: the words
// the command line and the windows both say it in.
#include <string>

#include "flows/flow_events.hpp"

namespace quillon::flows {

// The phases of a program run in their order: the erase, then each region
// programmed and verified in turn.
enum class RunPhase { kNone, kErase, kProgram, kVerify };

// Follows a run's events: the phase it is in is the last one begun. A verify
// of one region followed by the writing of the next is programming again.
class RunPhaseWatch {
 public:
  void Post(ProgressEvent event) {
    switch (event) {
      case ProgressEvent::ErasePercent:
      // A whole-chip erase tells its progress as a CONFIG write.
      case ProgressEvent::WriteConfigPercent:
        Begin(RunPhase::kErase);
        break;
      case ProgressEvent::ProgramPercent:
        Begin(RunPhase::kProgram);
        break;
      case ProgressEvent::VerifyPercent:
        Begin(RunPhase::kVerify);
        break;
      default:
        break;
    }
  }
  // A request of the phase goes out: the chip may change before the phase's
  // first percentage is told.
  void Erasing() { Begin(RunPhase::kErase); }
  void Programming() { Begin(RunPhase::kProgram); }
  RunPhase Phase() const { return phase_; }

 private:
  // An erase percentage told late (a last 100 %) does not take the run back
  // from the writing it has begun.
  void Begin(RunPhase phase) {
    if (phase != RunPhase::kErase || phase_ == RunPhase::kNone) phase_ = phase;
  }
  RunPhase phase_ = RunPhase::kNone;
};

// What holds the images a run writes, as a text names it ("the main flash",
// "APROM", "the regions the settings select"), and whether that is several.
struct ImageHolderWords {
  std::string words = "the main flash";
  bool several = false;
};

// The clauses a text is built of, lower case: "the main flash holds part of
// the image only", "the main flash is partly erased", "the image was
// programmed but not verified".
std::string HoldsPartClause(const ImageHolderWords& holder);
std::string PartlyErasedClause(const ImageHolderWords& holder);
std::string NotVerifiedClause(const ImageHolderWords& holder);

// A text's first letter upper case (a sentence that begins with a region).
std::string Sentence(std::string text);

// What the chip holds after a program run failed in the phase, as one
// sentence ending in a full stop; what to do next each front end adds in
// its own terms.
std::string ChipAfterFailedProgram(RunPhase phase, const ImageHolderWords& holder);

}  // namespace quillon::flows
