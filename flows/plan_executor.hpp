#pragma once
// Runs a program plan on the connected chip: its steps in order through the
// flash algorithm (RegionTransfer), every algorithm result checked, the caller's
// stop looked at before each step and between the transfers' chunks. What was
// read back for verification stays as the chip's contents by region.
#include <cstdint>
#include <map>
#include <optional>
#include <utility>
#include <vector>

#include "flows/algorithms.hpp"
#include "flows/connect.hpp"
#include "flows/family_description.hpp"
#include "flows/flash_port.hpp"
#include "flows/flow_events.hpp"
#include "flows/plan.hpp"

namespace quillon::flows {

// What a step of the family's own works with.
struct StepContext {
  CICE& ice;
  const FamilyDescription& d;
  Algorithms& a;
  FlowEvents& events;
  const ProgramPlan& plan;
  ChipLayout& layout;  // the chip as the run leaves it
};

struct ProgramOutcome {
  bool completed = false;  // false: stopped by the caller
  // The region kinds the run wrote, and those it compared or checked erased,
  // each with the span of its image (ProgramPlan::imageSpans). A run that
  // stopped early holds those it reached.
  std::map<int, RegionSpan> written, checked;
  // The ranges the run erased page by page (or span by span), by region kind.
  std::map<int, std::vector<RegionSpan>> erased;
  bool chipReset = false;   // the final reset ran
  bool chipErased = false;  // the run erased the whole chip
  // The serial number the run wrote (address, value).
  std::optional<std::pair<uint32_t, uint32_t>> serialNumber;
  ReadBackBuffers readBack;
  std::map<int, uint32_t> readBackStart;  // address of each read-back buffer's first byte
  // The chip as the operation leaves it: the plan's layout, the CONFIG words it
  // wrote or found erased, and (for families that place regions by them) the
  // regions those words give.
  ChipLayout layout;
  // The regions as the run placed them, where the session keeps the connected
  // chip's regions in layout (a family whose chip does not follow the run).
  std::vector<RegionLayout> placedRegions;
  // What the run wrote leaves the chip refusing the debugger, or granting it
  // other access (a lock, a new life-cycle stage): it is connected afresh.
  bool reconnect = false;
  // A compare was asked for, but the family could not make one: the chip gives
  // nothing back to compare as it stands (no key in use, say). Whoever reports
  // the run must not call the bytes checked.
  bool verifySkipped = false;
};

// What a compare step throws when the chip's byte at address differs from the
// image's: an adapter exception to every caller, with the address for one
// that words the difference itself.
class VerifyMismatch : public CICEException {
 public:
  VerifyMismatch(const std::string& text, uint32_t where) : CICEException(text, 1), address(where) {}
  uint32_t address = 0;
};

// What a step throws when the user ended the run at one of its questions: the
// user has been told all there is, and a window shows no failure for it; its
// text is for a caller that asks nothing. reconnect: the step changed the chip
// (a whole-chip erase), which is connected afresh; otherwise the chip is as
// the run found it.
class RunWithdrawn : public CICEException {
 public:
  RunWithdrawn(const std::string& text, bool afresh) : CICEException(text, 1), reconnect(afresh) {}
  bool reconnect = false;
};

// Throws CICEException with the step's text; returns with completed false when
// the events said stop.
// The steps of region kinds in ports go through those ports (each opened
// before its first step and closed after its last); the others through the
// chip's flash algorithm.
ProgramOutcome RunPlan(CICE& ice, const FamilyDescription& d, Algorithms& a, const ProgramPlan& plan,
                       FlowEvents& events, const PortMap& ports = {});

// Puts the little-endian value at address into each read-back buffer of APROM,
// bank 1, data flash and LDROM whose region holds all four bytes, where the
// buffer reaches.
void CopySerialNumber(const ChipLayout& layout, uint32_t address, uint32_t value, ProgramOutcome& outcome);

// The chip's regions as the window shows them once the run is over (layout:
// the chip as the run left it). Each region the run read back takes its bytes
// (MergeRunReadBack). After a whole-chip erase, a region the erase wiped that
// the run did not read back holds erased bytes (with the serial number where
// the run wrote it) when the run wrote nothing else there. A flash region the
// run wrote without reading it back is unknown and no longer shown, and so are
// one the chip no longer has and one whose erase the family's rules do not
// know (chipEraseUnknown). Regions the erase leaves alone (one-time areas, the
// board's flash, those the family's rules name) keep what they showed unless
// the run wrote them. Without a whole-chip erase a flash region the run wrote
// without reading it back is no longer shown either. The pages the run erased
// (ProgramOutcome::erased) of a region it did not read back show erased bytes.
void ShowRunReadBack(const ChipLayout& layout, const FamilyDescription& d, const ProgramOutcome& out,
                     ReadBackBuffers& shown);

// Throws the flash algorithm's failure to start (a result other than 0).
void CheckAlgorithmInit(uint32_t result);
// Starts the flash runner for one transfer at address (function 1 erase,
// 2 program, 4 read) with the clock word of the part's record; the caller's
// guard closes it.
void StartRunner(CAxf_M0& flash, uint32_t address, uint32_t function, uint32_t clock);

}  // namespace quillon::flows
