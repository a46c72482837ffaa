#pragma once
// The key-protected ROM's prompt at a Start: what the window asks before
// anything runs on a chip whose key guards what the Start changes.
#include <array>
#include <cstdint>
#include <functional>
#include <optional>

namespace quillon::flows {

class Session;
class FlowEvents;
struct ChipLayout;

// What a Start or a run changes that the key may guard.
struct KeyGuardedChoice {
  bool config = false;                   // the CONFIG words (status bit 5)
  bool xom = false;                      // the execute-only settings (bit 4)
  bool aprom = false, ldrom = false;     // bit 4
  bool kprom = false;                    // the KPROM record (bit 4)
  bool sprom = false;                    // bit 6
  bool secureKeyBootsFromAprom = false;  // the secure key, CONFIG0 bit 7 set (bit 4)
  // The whole-chip erase changes every region the status word names.
  bool wholeChip = false;
};
// Whether the status word guards what the choice changes. ldromGuarded: LDROM
// counts with APROM (the Uzvarn family's rule; the Tixmar series' counts
// APROM, KPROM, CONFIG and SPROM only). The status's "key needed" bit is not
// asked: the prompt goes by what the status says is guarded.
bool KeyGuardsChoice(uint32_t status, const KeyGuardedChoice& choice, bool ldromGuarded);

// The key protection met at a Start, before anything runs: the chip reset and
// its key status and counters read. Where the key guards what the Start
// changes (needed), a chip past its power-on count is offered the whole-chip
// erase (taken: Erased, the power cycle told when tellReset; declined:
// Ended); one past its key-entry count refuses the Start
// (IDS_EXCEED_KEY_NUMBER). A batch gives batchKey (none: the Start is refused
// with IDS_UNLOCK_KEY_NOT_FOUND), and a key the chip does not take ends the
// Start once the mismatch was told. Otherwise the key is asked, the counters
// shown before each prompt (showCounters), until the chip takes it (Open),
// the user declines (Ended) or a count runs out as above.
struct KpromStartGate {
  uint32_t statusAddress = 0;  // the key-entry and power-on counters follow it
  std::function<bool(uint32_t status)> needed;
  bool batch = false;
  std::optional<std::array<uint32_t, 3>> batchKey;
  bool tellReset = true;
  std::function<void(uint32_t entryWord, uint32_t powerOnWord)> showCounters;
};
enum class KpromStartEnd { Open, Ended, Erased };
struct KpromStartResult {
  KpromStartEnd end = KpromStartEnd::Open;
  // The key the chip took (none: it needed none).
  std::optional<std::array<uint32_t, 3>> key;
};
// Refusals throw CICEException with the Start's text.
KpromStartResult RunKpromStartGate(Session& session, const ChipLayout& chip, const KpromStartGate& gate,
                                   FlowEvents& events);

}  // namespace quillon::flows
