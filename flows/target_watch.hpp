#pragma once
// Watching the link and the target while no operation runs: the probe with the
// clock ladder that finds a clock the target follows, releasing a target on
// disconnect, and the whole-chip erase tried at rising clocks.
#include <cstdint>
#include <functional>

#include "flows/algorithms.hpp"
#include "flows/family_description.hpp"
#include "flows/flow_events.hpp"

namespace quillon::flows {

// One probe cycle of the check-target state: the target is looked for at the
// lowest clock, then the clock ladder from the connect clock down (halving, never
// below the lowest clock) finds the fastest one it answers at; a second round does
// the same with the chip held in reset. True with clockKHz set when a clock was
// found; false when the target does not answer. Link failures throw; for a
// family whose probe faults end a round, only a failure to set the lowest clock.
// power: whether the adapter supplies the target meanwhile. keyed: the reset
// a family's chips take in place of the first probe's and the search's (a key
// presented with it; errors ignored like theirs), null: the description's.
using WatchReset = std::function<void(CICE& ice)>;
bool ProbeTarget(CICE& ice, const FamilyDescription& d, uint32_t voltageMv, uint32_t& clockKHz, bool power = true,
                 const WatchReset& keyed = {});

// Lets the target go on disconnect; errors are ignored (the chip may be gone).
void ReleaseTarget(CICE& ice, const FamilyDescription& d, bool programmed, bool powerOff);

// What a look at the connected chip found.
enum class TargetAnswer {
  Present,
  Gone,
  // A request to the chip failed, and the chip woken again does not answer.
  GoneAfterWakeUp,
};

enum class EraseResult { Erased, Stopped };

// The failure of a whole-chip erase the chip itself shows not taken.
inline constexpr const char* kTextChipNotErased = "Failed to erase whole chip!";

// The whole-chip erase of a chip that refuses the debugger: at each clock of the
// family's erase clocks, a bounded number of rounds, or round after round
// until the erase goes through or the user stops it (untilStopped: a window
// whose user is there to stop it). Erased: the adapter's erase went through
// (and the algorithms were downloaded again when loaded). Throws
// CICEException when every round failed. clockKHz is restored afterwards.
EraseResult EraseLockedChip(CICE& ice, const FamilyDescription& d, uint32_t voltageMv, uint32_t clockKHz,
                            Algorithms* algorithms, uint32_t ramSize, FlowEvents& events,
                            const ChipLayout* chip = nullptr, bool power = true, bool untilStopped = false);

}  // namespace quillon::flows
