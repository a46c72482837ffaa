#include "flows/kprom_gate.hpp"

#include <algorithm>
#include <utility>
#include <variant>

#include "flows/algorithms.hpp"
#include "flows/families/jozrek_krivax.hpp"
#include "flows/flow_texts.hpp"
#include "flows/plan.hpp"
#include "flows/plan_executor.hpp"
#include "platform/text/string_ids.hpp"

namespace quillon::flows {
namespace {

constexpr uint32_t kKpromSubmit = 0x00311800u;
constexpr uint32_t kKeyRefused = 0xF0F0000Bu;
// Key status: bit 1 the keys lock the flash, bit 3 no further key is taken,
// bit 5 the keys guard the CONFIG words too.
constexpr uint32_t kKeysLockFlash = 0x2u, kKeyEntryForbidden = 0x8u, kKeysGuardConfig = 0x20u;
// The flash controller's key status register, its power-on counter two words on
// (count bits 0-2, limit bits 8-10); read without the algorithm.
constexpr uint32_t kKeyStatusRegister = 0x4000C060u, kPowerOnRegister = 0x4000C068u;

// The status and counter words the algorithm leaves at +24 and +28 of its
// block (where a chip without secure access has it too).
std::pair<uint32_t, uint32_t> KeyWords(StepContext& c) {
  const uint32_t block = JozrekChipInfoBlock(c.layout, c.a);
  if (c.a.flash->Init(block, 0, 0) != 0) throw CICEException(QFLOW_TEXT(IDS_FLASH_KPROM_PROTECTED), 0);
  return {c.ice.ReadMemWord(block + 24, false), c.ice.ReadMemWord(block + 28, false)};
}

// Gives the key to the chip; 0 when it took it, else the reply word, with the
// status and counters after the refusal.
uint32_t SubmitKey(StepContext& c, const std::array<uint32_t, 3>& key, uint32_t* status, uint32_t* counters) {
  const uint32_t reply = JozrekChipInfoBlock(c.layout, c.a);
  uint8_t request[16];
  const uint32_t words[4] = {key[0], key[1], key[2], reply};
  for (int i = 0; i < 16; ++i) request[i] = uint8_t(words[i / 4] >> (8 * (i % 4)));
  if (c.a.flash->ProgramPageEx(kKpromSubmit, sizeof request, request, c.a.transferKey.data()) == 0) return 0;
  const uint32_t word = c.ice.ReadMemWord(reply, false);
  if (word == kKeyRefused) {
    *status = c.ice.ReadMemWord(reply + 4, false);
    *counters = c.ice.ReadMemWord(reply + 8, false);
  }
  return word ? word : 1;
}

// Asks for the key until the chip takes it; the chip's error and power-on
// counts end the asking. eraseWhenPastPowerOns: a chip past its power-on count
// is offered the whole-chip erase, else refused.
void AskForKey(KpromGateState& state, uint32_t status, uint32_t counters, bool eraseWhenPastPowerOns, StepContext& c) {
  state.key.reset();
  const uint32_t powerOns = (counters >> 16) & 0x7u, powerOnLimit = (counters >> 24) & 0x7u;
  if (powerOns > powerOnLimit) {
    // Only a whole-chip erase (which empties the KPROM) opens the chip again;
    // it is the secure side's, which a debugger without secure access may not
    // erase.
    if (!eraseWhenPastPowerOns || c.layout.nonSecureOnly) QFLOW_FAIL(IDS_FLASH_KPROM_PROTECTED, 0);
    if (c.events.Ask(QFLOW_TEXT(IDS_POWER_ON_COUNT_EXCEEDED), Buttons::OkCancel, Icon::Error) != Answer::Ok)
      QFLOW_FAIL(IDS_FLASH_KPROM_PROTECTED, 0);
    EraseFlashChip(c.ice, c.d, c.layout);
    // The chip counts power-ons until it is powered off and on again; the
    // erase took its boundary and CONFIG words, which placed the regions this
    // run was planned on: the run ends here, and the erased chip is connected
    // afresh for the next one.
    c.events.Tell(QFLOW_TEXT(IDS_WARN_RESET), Icon::Information);
    throw RunWithdrawn(QFLOW_TEXT(IDS_WARN_RESET), true);
  }
  for (;;) {
    const uint32_t errors = counters & 0x1Fu, errorLimit = (counters >> 8) & 0x1Fu;
    if (errors > errorLimit || (status & kKeyEntryForbidden)) QFLOW_FAIL(IDS_EXCEED_KEY_NUMBER, 0);
    const std::optional<std::array<uint32_t, 3>> key = c.events.AskKey(static_cast<int>(errorLimit - errors) + 1);
    if (!key) QFLOW_FAIL(IDS_FLASH_KPROM_PROTECTED, 0);
    const uint32_t result = SubmitKey(c, *key, &status, &counters);
    if (result == 0) {
      state.key = key;
      state.accepted = key;
      return;
    }
    if (result == kKeyRefused) {
      if (status & kKeyEntryForbidden) QFLOW_FAIL(IDS_EXCEED_KEY_NUMBER, 0);
      c.events.Tell(QFLOW_TEXT(IDS_KEY_NOT_MATCH), Icon::Error);
    }
  }
}

}  // namespace

void RunKpromGate(KpromGateState& state, bool ask, bool useStoredKey, StepContext& c, bool configOnly) {
  auto [status, counters] = KeyWords(c);
  if (!(status & kKeysLockFlash)) return;
  if (configOnly && !(status & kKeysGuardConfig)) return;
  if (!ask || useStoredKey) {
    // The key this run (or the batch) took, once more after the chip's reset.
    uint32_t s = status, k = counters;
    if (!state.key || SubmitKey(c, *state.key, &s, &k) != 0) {
      state.key.reset();
      QFLOW_FAIL(IDS_FLASH_KPROM_PROTECTED, 0);
    }
    return;
  }
  AskForKey(state, status, counters, true, c);
}

void AddKpromGates(ProgramPlan& plan, const ProgramOptions& o, KpromKeyNeed need) {
  auto& steps = plan.steps;
  const auto erase = std::find_if(steps.begin(), steps.end(),
                                  [](const Step& s) { return std::holds_alternative<step::ChipErase>(s); });
  if (erase != steps.end()) {
    const auto after = steps.insert(erase + 1, step::Family{kKpromGateResetTold, "KPROM reset warning"});
    steps.insert(after - 1, step::Family{kKpromGatePowerOns, "KPROM power-on count"});
    return;
  }
  if (need == KpromKeyNeed::Never) return;
  const int only = need == KpromKeyNeed::WhenConfigGuarded ? kKpromGateConfigOnly : 0;
  bool first = true;
  for (size_t i = 0; i < steps.size(); ++i) {
    if (!std::holds_alternative<step::LoadAlgorithm>(steps[i])) continue;
    const int id = first ? (o.batch ? kKpromGateBatch : kKpromGateAsk) : kKpromGateAgain;
    steps.insert(steps.begin() + static_cast<ptrdiff_t>(i + 1), step::Family{id | only, "KPROM key"});
    first = false;
  }
}

std::optional<std::array<uint32_t, 3>> TakeOfflineKpromKey(CICE& ice, const FamilyDescription& d, Algorithms& a,
                                                           const ChipLayout& layout,
                                                           const std::function<bool(uint32_t status)>& needed,
                                                           FlowEvents& events) {
  KpromGateState state;
  FamilyDescription gate = d;
  gate.program.familyStep = [&](int, StepContext& c) {
    auto [status, counters] = KeyWords(c);
    if (!needed(status) || !(status & kKeysLockFlash)) return;
    AskForKey(state, status, counters, false, c);
  };
  ProgramPlan plan;
  plan.layout = layout;
  plan.steps = {step::LoadAlgorithm{}, step::Family{kKpromGateAsk, "KPROM key"}};
  RunPlan(ice, gate, a, plan, events);
  if (state.key && d.kprom) d.kprom->accepted = state.key;
  return state.key;
}

void UseKpromGate(ProgramRules& rules, std::shared_ptr<KpromGateState> state, KpromKeyNeedRule need) {
  if (!state) state = std::make_shared<KpromGateState>();
  auto adjust = std::move(rules.adjust);
  rules.adjust = [adjust, need](ProgramPlan& plan, const ProgramOptions& o) {
    if (adjust) adjust(plan, o);
    AddKpromGates(plan, o, need ? need(plan, o) : KpromKeyNeed::Always);
  };
  auto family = std::move(rules.familyStep);
  rules.familyStep = [state, family](int id, StepContext& c) {
    if (id == kKpromGatePowerOns) {
      state->resetWarning = false;
      try {
        if (c.ice.ReadMemWord(kKeyStatusRegister, false) & kKeysLockFlash) {
          const uint32_t powerOns = c.ice.ReadMemWord(kPowerOnRegister, false);
          state->resetWarning = (powerOns & 0x7u) > ((powerOns >> 8) & 0x7u);
        }
      } catch (const CICEException&) {
        // Registers the debugger may not read tell nothing; the erase goes on.
      }
      return;
    }
    if (id == kKpromGateResetTold) {
      if (state->resetWarning) c.events.Tell(QFLOW_TEXT(IDS_WARN_RESET), Icon::Information);
      state->resetWarning = false;
      return;
    }
    const int gate = id & ~kKpromGateConfigOnly;
    if (gate == kKpromGateAsk || gate == kKpromGateAgain || gate == kKpromGateBatch) {
      // A batch gives each chip the key its first chip took.
      RunKpromGate(*state, gate != kKpromGateAgain, gate == kKpromGateBatch && state->key.has_value(), c,
                   (id & kKpromGateConfigOnly) != 0);
      return;
    }
    if (!family) throw CICEException("The family has no such program step.", 1);
    family(id, c);
  };
}

}  // namespace quillon::flows
