#pragma once
// The KPROM key gate of the Jozrek group's chips. While a chip's keys lock its
// flash, nothing of APROM or LDROM changes before the key was given since the
// chip's last reset: the gate runs after each download of the algorithms
// (which resets the chip). The first asks for the key (a batch hands in the key
// an earlier chip of the batch took); the later ones give the key the first
// took. Past the power-on count only a whole-chip erase opens the chip, and the
// user is asked for it; past the key-error count nothing does.
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "flows/algorithms.hpp"
#include "flows/flow_events.hpp"
#include "flows/program_rules.hpp"

namespace quillon::flows {

struct ProgramPlan;
struct ProgramOptions;
struct StepContext;

// The family-step ids of the gate.
inline constexpr int kKpromGateAsk = 0x200, kKpromGateAgain = 0x201, kKpromGateBatch = 0x202;
// Around the adapter's whole-chip erase: the power-on count read before it, and
// the power cycle the chip wants told after it.
inline constexpr int kKpromGatePowerOns = 0x203, kKpromGateResetTold = 0x204;

// The key the gate took in the last run (none after a failed run): a batch
// gives it to the next chip instead of asking.
struct KpromGateState {
  std::optional<std::array<uint32_t, 3>> key;
  // The key a chip last took while the state lives, whatever became of the
  // run: an offline image hands it to each chip when its build asked none.
  std::optional<std::array<uint32_t, 3>> accepted;
  // The run's whole-chip erase meets a chip past its power-on count, which
  // keeps refusing keys until it is powered off and on: the user is told.
  bool resetWarning = false;
};

// What of a run the chip's key guards: everything it changes, the CONFIG words
// only while the key guards them too (key status bit 5), or nothing: a run
// that changes nothing the key guards is not asked for it.
enum class KpromKeyNeed { Always, WhenConfigGuarded, Never };
using KpromKeyNeedRule = std::function<KpromKeyNeed(const ProgramPlan& plan, const ProgramOptions& options)>;
// Marks a gate step that asks only while the key guards the CONFIG words.
inline constexpr int kKpromGateConfigOnly = 0x1000;

// Adds the gate steps after each download of the algorithms in a plan without
// the adapter's whole-chip erase (which empties the KPROM: no key is asked; the
// chip's power-on count is read before it, and a chip past it is told to be
// powered off and on after it); a batch's first gate gives the key an earlier
// chip of the batch took.
// need says what of the run the key guards (Never: no gate steps).
void AddKpromGates(ProgramPlan& plan, const ProgramOptions& options, KpromKeyNeed need = KpromKeyNeed::Always);

// Runs a gate step; ask: the first of the run. useStoredKey: a batch run that
// gives the key an earlier run took (refused: the chip is not opened).
// configOnly: the run changes only what the key guards with the CONFIG words.
void RunKpromGate(KpromGateState& state, bool ask, bool useStoredKey, StepContext& c, bool configOnly = false);

// The key an offline image that leaves the chip's KPROM in place takes along
// (the adapter gives it to each chip before it writes): the connected chip's
// algorithms loaded anew, which resets it, and, when needed(the chip's key
// status word) holds and the chip's keys lock its flash, the key asked as a
// program operation asks it. Past the power-on count the chip is refused, not
// erased: building an image erases no chip. Returns the key the chip took;
// none when no key was needed.
std::optional<std::array<uint32_t, 3>> TakeOfflineKpromKey(CICE& ice, const FamilyDescription& d, Algorithms& a,
                                                           const ChipLayout& layout,
                                                           const std::function<bool(uint32_t status)>& needed,
                                                           FlowEvents& events);

// Puts the gate on a family's program rules, before any adjust and family step
// the rules already have; state (null: one of the rules' own) keeps the keys
// the chips took; need (null: always) what of a run the key guards.
void UseKpromGate(ProgramRules& rules, std::shared_ptr<KpromGateState> state = nullptr,
                  KpromKeyNeedRule need = nullptr);

}  // namespace quillon::flows
