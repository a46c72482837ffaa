// CICE breakpoints: software ones are BKPT instructions planted in memory, hardware
// (and flash) ones use the comparators of the core's breakpoint unit.
#include <algorithm>

#include "link/cice.hpp"
#include "link/ice_debug_state.hpp"

namespace quillon::link {

using namespace proto;

namespace {

constexpr uint32_t kFpCtrl = 0xE0002000u;
constexpr uint32_t kFpComp0 = 0xE0002008u;
constexpr uint32_t kFpCtrlKeyEnable = 0x3u;
constexpr uint32_t kDwtCtrl = 0xE0001000u;
constexpr uint32_t kDwtFunction0 = 0xE0001028u;
constexpr uint16_t kBkptInstruction = 0xBE00;

}  // namespace

void CICE::HideBreakPoints(uint32_t address, uint8_t* bytes, uint32_t length) {
  std::lock_guard lock(mutex_);
  if (!debug_) return;
  for (const auto& bp : debug_->breakpoints) {
    if (!bp.planted || bp.plantedKind != kBpSoftware) continue;
    for (uint32_t k = 0; k < 2; ++k) {
      uint32_t a = bp.address + k;
      if (a >= address && a - address < length) bytes[a - address] = static_cast<uint8_t>(bp.saved >> (8 * k));
    }
  }
}

void CICE::SetBreakPoint(uint32_t address, uint32_t kind) {
  std::lock_guard lock(mutex_);
  address &= ~1u;
  auto& bps = Debug().breakpoints;
  for (const auto& bp : bps)
    if (bp.address == address) return;
  DebugState::BreakPoint bp;
  bp.address = address;
  bp.kind = kind;
  bps.push_back(bp);
}

void CICE::ClearBreakPoint(uint32_t address) {
  std::lock_guard lock(mutex_);
  address &= ~1u;
  auto& d = Debug();
  auto it = std::find_if(d.breakpoints.begin(), d.breakpoints.end(),
                         [&](const DebugState::BreakPoint& bp) { return bp.address == address; });
  if (it == d.breakpoints.end()) return;
  DebugState::BreakPoint bp = *it;
  d.breakpoints.erase(it);
  if (!bp.planted) return;
  if (bp.plantedKind == kBpSoftware) {
    // Planted over a BKPT that was there already (a loader's own return
    // word), the breakpoint changed nothing: there is nothing to put back. The
    // memory may not even be the debugger's any more (a loader placed
    // elsewhere since, the chip's program using it), and writing the old
    // halfword there would change what is no longer ours.
    if (bp.saved == kBkptInstruction) return;
    uint32_t word = bp.address & ~3u;
    uint32_t shift = 8 * (bp.address & 2u);
    WriteMemWord(word, static_cast<uint32_t>(bp.saved) << shift, false, nullptr, nullptr, ~(0xFFFFu << shift));
  } else if (bp.comparator >= 0) {
    WriteMemWord(kFpComp0 + 4 * static_cast<uint32_t>(bp.comparator), 0);
    if (static_cast<size_t>(bp.comparator) < d.comparatorUsed.size()) d.comparatorUsed[bp.comparator] = false;
  }
}

void CICE::ClearAllBreakPoints() {
  std::lock_guard lock(mutex_);
  std::vector<uint32_t> addresses;
  for (const auto& bp : Debug().breakpoints) addresses.push_back(bp.address);
  for (uint32_t a : addresses) ClearBreakPoint(a);
}

bool CICE::CommitBreakPoints(uint32_t* failedAddress, int reserved, uint32_t kinds) {
  (void)reserved;
  std::lock_guard lock(mutex_);
  auto& d = Debug();
  bool allPlanted = true;
  auto failed = [&](uint32_t address) {
    if (allPlanted && failedAddress) *failedAddress = address;
    allPlanted = false;
  };
  for (auto& bp : d.breakpoints) {
    if (bp.planted || !(bp.kind & kinds)) continue;
    try {
      if (bp.kind == kBpSoftware) {
        uint32_t word = bp.address & ~3u;
        uint32_t shift = 8 * (bp.address & 2u);
        uint32_t keep = ~(0xFFFFu << shift);
        uint32_t after = 0, before = 0;
        WriteMemWord(word, static_cast<uint32_t>(kBkptInstruction) << shift, false, &after, &before, keep);
        // Memory that does not take the instruction (flash, say) cannot hold the breakpoint.
        if (static_cast<uint16_t>(after >> shift) != kBkptInstruction) {
          failed(bp.address);
          continue;
        }
        bp.saved = static_cast<uint16_t>(before >> shift);
        bp.plantedKind = kBpSoftware;
        bp.planted = true;
        continue;
      }
      // Hardware and flash breakpoints take a comparator of the breakpoint unit.
      if (!d.unitKnown) {
        uint32_t ctrl = ReadMemWord(kFpCtrl);
        uint32_t count = ((ctrl >> 4) & 0xFu) | ((ctrl >> 8) & 0x70u);
        d.unitRevision = ctrl >> 28;
        d.comparatorUsed.assign(count, false);
        d.unitKnown = true;
      }
      // The first revision of the unit only matches code-region addresses.
      if (d.unitRevision == 0 && bp.address >= 0x20000000u) {
        failed(bp.address);
        continue;
      }
      auto free = std::find(d.comparatorUsed.begin(), d.comparatorUsed.end(), false);
      if (free == d.comparatorUsed.end()) {
        failed(bp.address);
        continue;
      }
      int index = static_cast<int>(free - d.comparatorUsed.begin());
      uint32_t comp = d.unitRevision == 0
                          ? (bp.address & 0x1FFFFFFCu) | ((bp.address & 2u) ? 0x80000000u : 0x40000000u) | 1u
                          : (bp.address & ~1u) | 1u;
      WriteMemWord(kFpCtrl, kFpCtrlKeyEnable);
      WriteMemWord(kFpComp0 + 4 * static_cast<uint32_t>(index), comp);
      d.comparatorUsed[index] = true;
      bp.comparator = index;
      bp.plantedKind = bp.kind;
      bp.planted = true;
    } catch (const CICEException&) {
      failed(bp.address);
    }
  }
  return allPlanted;
}

void CICE::InitBreakPointUnits() {
  std::lock_guard lock(mutex_);
  auto& d = Debug();
  d.unitKnown = false;
  d.comparatorUsed.clear();
  for (auto& bp : d.breakpoints) {
    // Software breakpoints live in memory and survive; comparators do not.
    if (bp.planted && bp.plantedKind != kBpSoftware) {
      bp.planted = false;
      bp.comparator = -1;
    }
  }
  uint32_t ctrl = ReadMemWord(kFpCtrl);
  uint32_t count = ((ctrl >> 4) & 0xFu) | ((ctrl >> 8) & 0x70u);
  std::vector<uint32_t> addresses, values, masks;
  addresses.push_back(kFpCtrl);
  values.push_back(kFpCtrlKeyEnable);
  for (uint32_t i = 0; i < count; ++i) addresses.push_back(kFpComp0 + 4 * i), values.push_back(0);
  uint32_t watch = ReadMemWord(kDwtCtrl) >> 28;
  for (uint32_t i = 0; i < watch; ++i) addresses.push_back(kDwtFunction0 + 16 * i), values.push_back(0);
  masks.assign(addresses.size(), 0);
  AccessMemWords(static_cast<uint32_t>(addresses.size()), addresses.data(), values.data(), masks.data(), nullptr,
                 nullptr);
}

}  // namespace quillon::link
