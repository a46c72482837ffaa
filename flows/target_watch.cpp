#include "flows/target_watch.hpp"

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

#include "flows/flow_texts.hpp"

namespace quillon::flows {
namespace {

void Reset(CICE& ice, const ResetRequest& r) { ice.MCU_RESET(r.method, r.type, r.value, r.extra); }

void ResetQuietly(CICE& ice, const ResetRequest& r) {
  try {
    Reset(ice, r);
  } catch (const CICEException&) {
  }
}

void WatchResetQuietly(CICE& ice, const WatchReset& reset) {
  try {
    reset(ice);
  } catch (const CICEException&) {
  }
}

// From start down by halving while at or above the lowest clock: the first clock
// the target answers at, or 0 (r null: no reset before each test; keyed: the
// family's own reset in place of any other).
uint32_t Ladder(CICE& ice, const FamilyDescription& d, uint32_t voltageMv, bool power, uint32_t start,
                const ResetRequest* r, const WatchReset* keyed = nullptr) {
  auto reset = [&] {
    if (keyed && *keyed)
      WatchResetQuietly(ice, *keyed);
    else if (r)
      ResetQuietly(ice, *r);
  };
  if (!d.clockSteps.empty()) {
    // A family's own clocks, fastest first: from the first one not above the start.
    if (d.searchReset) r = &*d.searchReset;
    std::vector<uint32_t> steps = d.clockSteps;
    std::sort(steps.begin(), steps.end(), std::greater<>());
    for (uint32_t clock : steps) {
      if (clock > start) continue;
      ice.SetClockAndPower(clock, voltageMv, power);
      reset();
      if (ice.IsTargetConnected()) return clock;
    }
    return 0;
  }
  for (uint32_t clock = start; clock >= d.minClockKHz && clock != 0; clock /= 2) {
    ice.SetClockAndPower(clock, voltageMv, power);
    reset();
    if (ice.IsTargetConnected()) return clock;
  }
  return 0;
}

// The probe after the lowest clock was set: the resets, the link tests and
// the clock search.
bool ProbeAtLowestClock(CICE& ice, const FamilyDescription& d, uint32_t voltageMv, uint32_t& clockKHz, bool power,
                        const WatchReset& keyed);

}  // namespace

bool ProbeTarget(CICE& ice, const FamilyDescription& d, uint32_t voltageMv, uint32_t& clockKHz, bool power,
                 const WatchReset& keyed) {
  clockKHz = d.minClockKHz;
  ice.SetClockAndPower(clockKHz, voltageMv, power);
  if (!d.probeFaultsEndRound) return ProbeAtLowestClock(ice, d, voltageMv, clockKHz, power, keyed);
  try {
    return ProbeAtLowestClock(ice, d, voltageMv, clockKHz, power, keyed);
  } catch (const CICEException&) {
    // The target's fault ends this round only; a link that closed ends the
    // watch with the next round's first request.
    return false;
  }
}

namespace {

bool ProbeAtLowestClock(CICE& ice, const FamilyDescription& d, uint32_t voltageMv, uint32_t& clockKHz, bool power,
                        const WatchReset& keyed) {
  const ResetRequest* first = d.probeResets ? &d.probeReset : nullptr;
  if (keyed)
    WatchResetQuietly(ice, keyed);
  else if (first)
    ResetQuietly(ice, *first);
  if (ice.IsTargetConnected()) {
    if (uint32_t c = Ladder(ice, d, voltageMv, power, d.connectClockKHz, first, &keyed)) {
      clockKHz = c;
      return true;
    }
  }
  if (!d.probeHeldInReset) return false;
  if (d.heldProbeSearches) {
    // A chip that answers held in reset only at a slow clock is found by the
    // search, not given up at the connect clock.
    ResetQuietly(ice, d.heldProbeReset);
    if (!ice.IsTargetConnected()) return false;
    const uint32_t c =
        Ladder(ice, d, voltageMv, power, d.connectClockKHz, d.heldSearchTakesProbeReset ? first : &d.heldProbeReset);
    if (c) clockKHz = c;
    return c != 0;
  }
  if (!d.heldProbeResets) {
    // A chip that answers only once left alone: the clocks are searched as
    // the link stands.
    if (!ice.IsTargetConnected()) return false;
    if (uint32_t c = Ladder(ice, d, voltageMv, power, d.connectClockKHz, nullptr)) {
      clockKHz = c;
      return true;
    }
    return false;
  }
  // Some chips answer only while held in reset, and some fail that reset at the
  // connect clock: then it is tried at the lowest clock.
  clockKHz = d.connectClockKHz;
  ice.SetClockAndPower(clockKHz, voltageMv, power);
  try {
    Reset(ice, d.heldProbeReset);
  } catch (const CICEException&) {
    clockKHz = d.minClockKHz;
    ice.SetClockAndPower(clockKHz, voltageMv, power);
    ResetQuietly(ice, d.heldProbeReset);
  }
  if (ice.IsTargetConnected()) {
    if (clockKHz == d.connectClockKHz) return true;
    // Found at the lowest clock after the fallback: the search from the next
    // clock down must find it again, or this round found no chip to connect.
    if (uint32_t c = Ladder(ice, d, voltageMv, power, d.connectClockKHz / 2, &d.heldProbeReset)) {
      clockKHz = c;
      return true;
    }
  }
  return false;
}

}  // namespace

void ReleaseTarget(CICE& ice, const FamilyDescription& d, bool programmed, bool powerOff) {
  try {
    if (ice.IsTargetConnected()) Reset(ice, programmed ? d.releaseAfterProgramReset : d.releaseReset);
  } catch (const CICEException&) {
  }
  if (powerOff) ResetQuietly(ice, d.powerOffReset);
}

void EraseFlashChip(CICE& ice, const FamilyDescription& d, const ChipLayout& chip, bool forced) {
  if (d.flashChipErase) return d.flashChipErase(ice);
  if (forced && d.forcedEraseWord) {
    const uint32_t word = *d.forcedEraseWord;
    return ice.Erase_FlashChip(0, &word, d.chipEraseParameter);
  }
  const std::vector<uint32_t> words = d.chipEraseWords ? d.chipEraseWords(chip) : std::vector<uint32_t>{};
  const uint32_t count = forced && d.forcedEraseCountsNoWords ? 0u : static_cast<uint32_t>(words.size());
  ice.Erase_FlashChip(count, words.empty() ? nullptr : words.data(), d.chipEraseParameter);
}

void OperationChipErase(CICE& ice, const FamilyDescription& d, const ChipLayout& chip,
                        const std::vector<uint32_t>* words) {
  if (d.beforeChipErase) d.beforeChipErase(ice);
  auto erase = [&] {
    if (words)
      ice.Erase_FlashChip(static_cast<uint32_t>(words->size()), words->empty() ? nullptr : words->data(), 0);
    else
      EraseFlashChip(ice, d, chip);
  };
  if (!d.beforeChipEraseRetry) return erase();
  try {
    erase();
  } catch (const CICEException&) {
    d.beforeChipEraseRetry(ice);
    erase();
  }
}

namespace {

// The erase of a chip that refuses the debugger, and the chip's word that
// shows it took: the adapter reports the command sent, not the chip erased,
// so a chip that tells is asked before anything is loaded again.
void EraseAndProve(CICE& ice, const FamilyDescription& d, const ChipLayout& chip) {
  if (d.beforeChipErase) {
    // A chip that does not connect may not take these either; the erase is
    // worth its try all the same.
    try {
      d.beforeChipErase(ice);
    } catch (const CICEException&) {
    }
  }
  EraseFlashChip(ice, d, chip, true);
  const FamilyDescription::EraseProof& proof = d.eraseProof;
  if (proof.address && (ice.ReadMemWord(proof.address, true) & proof.mask) != proof.mask)
    throw CICEException(kTextChipNotErased, 1);
}

}  // namespace

EraseResult EraseLockedChip(CICE& ice, const FamilyDescription& d, uint32_t voltageMv, uint32_t clockKHz,
                            Algorithms* algorithms, uint32_t ramSize, FlowEvents& events, const ChipLayout* chip,
                            bool power, bool untilStopped) {
  if (d.eraseClocksKHz.empty()) {
    // One attempt at the clock the link runs at; its failure is the erase's.
    if (events.Stopped()) return EraseResult::Stopped;
    ResetQuietly(ice, d.eraseReset);
    if (events.Stopped()) return EraseResult::Stopped;
    EraseAndProve(ice, d, chip ? *chip : ChipLayout{});
    if (algorithms && algorithms->Loaded()) DownloadAlgorithms(ice, d, *algorithms, ramSize, d.scrambled);
    events.Trace("Erase OK!\n");
    return EraseResult::Erased;
  }
  std::string last;
  const std::vector<uint32_t>& clocks = d.eraseClocksKHz;
  // A family that tries once keeps its one attempt, its text the failure's.
  const bool cycle = untilStopped && d.eraseRounds * clocks.size() > 1;
  for (unsigned round = 0; cycle || round < d.eraseRounds; ++round) {
    for (uint32_t clock : clocks) {
      if (events.Stopped()) {
        ice.SetClockAndPower(clockKHz, voltageMv, power);
        return EraseResult::Stopped;
      }
      try {
        ice.SetClockAndPower(clock, voltageMv, power);
      } catch (const CICEException& e) {
        // A closed link does not open again within the erase: every later
        // attempt would fail at once, round after round, with nothing said.
        if (!d.eraseClockInAttempt || !ice.IsOpen()) throw;
        last = e.GetText();
        continue;
      }
      ResetQuietly(ice, d.eraseReset);
      // The erase itself is the step nobody can take back: a stop that came
      // while the link was set up still spares the chip.
      if (events.Stopped()) {
        ice.SetClockAndPower(clockKHz, voltageMv, power);
        return EraseResult::Stopped;
      }
      try {
        EraseAndProve(ice, d, chip ? *chip : ChipLayout{});
        // The algorithms go back into the erased chip; a family whose pages
        // travel plain has no key to agree (and no room reserved for one):
        // asking for one would fail an erase that has been done.
        if (algorithms && algorithms->Loaded()) DownloadAlgorithms(ice, d, *algorithms, ramSize, d.scrambled);
        events.Trace("Erase OK!\n");
        ice.SetClockAndPower(clockKHz, voltageMv, power);
        return EraseResult::Erased;
      } catch (const CICEException& e) {
        last = e.GetText();
      }
    }
  }
  ice.SetClockAndPower(clockKHz, voltageMv, power);
  // A single attempt failed: its own text says why.
  if (d.eraseRounds * clocks.size() == 1 && !last.empty()) throw CICEException(last, 1);
  char rounds[96];
  std::snprintf(rounds, sizeof rounds, "The chip could not be erased after %u rounds of attempts.", d.eraseRounds);
  throw CICEException(last.empty() ? std::string(rounds) : std::string(rounds) + "\n" + last, 1);
}

}  // namespace quillon::flows
