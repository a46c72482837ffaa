#include "sim/target/security_blocks.hpp"

#include <string>

#include "target/include/security_regs.h"

namespace quillon::sim {
namespace {

struct PlacementRow {
  const char* names[2];  // the profile names of the chips that have them
  SecurityBlockPlacement place;
};

// Each family keeps the blocks at its own place in the peripheral space.
constexpr PlacementRow kPlacements[] = {
    {{"Zelvix", "m85"}, {0x4022A600u, 0x4022A700u}},
    {{"Yoxmer", "m55"}, {0x40402600u, 0x40402700u}},
    // The Nivzoran chips are Yoxmer chips of another series.
    {{"Nivzoran", "Nivzoran"}, {0x40402600u, 0x40402700u}},
    // The Novrix design takes a lock request at its debug-port lock register.
    {{"Novrix", "Ozlenar"}, {0x4002F600u, 0}},
    // The Nyxar chips take requests of both sides and their life-cycle stage.
    {{"Morzik", "Morzik"}, {0x4002F600u, 0x4002F700u, 0xFu}},
};
constexpr uint32_t kBlockSize = 0x100u;
// A chip without the block answers like an absent bus slave would.
constexpr uint32_t kAbsent = 0xFFFFFFFFu;
constexpr uint32_t kFactoryPassword = 0xFFFFFFFFu;

bool In(uint32_t address, uint32_t base) { return base && address >= base && address - base < kBlockSize; }

bool KnownStage(uint32_t s, uint32_t mask) {
  return mask == 0xFu ? s == 0 || s == 3 || s == 7 || s == 15 : s == 0 || s == 1 || s == 3 || s == 7;
}

}  // namespace

SecurityBlockPlacement SecurityBlocksOf(const ChipProfile& profile) {
  if (!profile.trustZone) return {};
  for (const PlacementRow& row : kPlacements)
    for (const char* n : row.names)
      if (profile.name == n) return row.place;
  return {};
}

SecurityBlocks::SecurityBlocks(const ChipProfile& profile) : place_(SecurityBlocksOf(profile)) {
  hasDpm_ = profile.dpm && place_.dpmBase;
  for (int side = 0; side < 2; ++side) {
    const auto& pw = side ? profile.dpmSecurePassword : profile.dpmNsPassword;
    sides_[side].password = pw;
    sides_[side].lock = sides_[side].lockActive = profile.dpm && pw.has_value();
  }
}

bool SecurityBlocks::Claims(uint32_t address) const {
  for (const PlacementRow& row : kPlacements)
    if (In(address, row.place.dpmBase) || In(address, row.place.plmBase)) return true;
  return false;
}

uint32_t SecurityBlocks::State(int side) const {
  const Side& s = sides_[side];
  uint32_t v = (s.updates & 7u) << kDpmStateUpdatesShift;
  if (s.disable) v |= kDpmStateDisabled;
  if (s.lock) v |= kDpmStateLocked;
  return v;
}

uint32_t SecurityBlocks::Read(uint32_t address, uint32_t stage) const {
  if (hasDpm_ && In(address, place_.dpmBase)) {
    switch (address - place_.dpmBase) {
      case DPM_REG_SSTATE:
        return State(1);
      case DPM_REG_NSSTATE:
        return State(0);
      case DPM_REQ_STS:
        return dpmResult_;
      default:
        return 0;  // request words, passwords above all, never read back
    }
  }
  if (In(address, place_.plmBase)) {
    switch (address - place_.plmBase) {
      case PLM_REG_STAGE:
        return stage & place_.stageMask;
      case PLM_REQ_STS:
        return plmResult_;
      default:
        return 0;
    }
  }
  return kAbsent;
}

void SecurityBlocks::Write(uint32_t address, uint32_t value, bool nonSecure, uint32_t& stage) {
  if (hasDpm_ && In(address, place_.dpmBase)) {
    uint32_t off = address - place_.dpmBase;
    if (off >= DPM_REQ_SPW0 && off < DPM_REQ_SPW0 + 32) {
      passwords_[(off - DPM_REQ_SPW0) / 4] = value;
    } else if (off == DPM_REQ_FLAGS) {
      dpmResult_ = Apply(value, nonSecure) ? kSecurityRequestApplied : kSecurityRequestRefused;
      passwords_ = {};
    }
    return;
  }
  if (In(address, place_.plmBase) && address - place_.plmBase == PLM_REQ_STAGE)
    plmResult_ = ApplyStage(value, nonSecure, stage) ? kSecurityRequestApplied : kSecurityRequestRefused;
}

bool SecurityBlocks::Request(uint32_t flags, const std::array<uint32_t, 8>& words, bool nonSecure) {
  passwords_ = words;
  const bool applied = Apply(flags, nonSecure);
  passwords_ = {};
  return applied;
}

// A request is applied whole or not at all.
bool SecurityBlocks::Apply(uint32_t flags, bool nonSecure) {
  constexpr uint32_t kSecureFlags = kDpmDisableSecure | kDpmLockSecure | kDpmUpdateSecure;
  constexpr uint32_t kNsFlags = kDpmDisableNs | kDpmLockNs | kDpmUpdateNs;
  if (flags == 0 || (flags & ~(kSecureFlags | kNsFlags))) return false;
  // The non-secure side may not change the secure side's protection.
  if (nonSecure && (flags & kSecureFlags)) return false;
  Side next[2] = {sides_[0], sides_[1]};
  for (int side = 0; side < 2; ++side) {
    uint32_t f = side ? (flags & kSecureFlags) : (flags & kNsFlags) >> 16;
    if (!f) continue;
    Side& s = next[side];
    // A side whose debug is disabled stays as it is.
    if (s.disable) return false;
    if (f & kDpmUpdateSecure) {
      if (s.updates >= 7) return false;
      std::array<uint32_t, 4> pw{};
      for (int i = 0; i < 4; ++i) pw[i] = passwords_[(side ? 0 : 4) + i];
      s.password = pw;
      ++s.updates;
    }
    if (f & kDpmLockSecure) {
      if (!s.password)
        s.password = std::array<uint32_t, 4>{kFactoryPassword, kFactoryPassword, kFactoryPassword, kFactoryPassword};
      s.lock = true;
    }
    if (f & kDpmDisableSecure) s.disable = true;
  }
  sides_[0] = next[0];
  sides_[1] = next[1];
  return true;
}

// The stage only moves forward, to a stage the chip knows, and only from the
// secure side.
bool SecurityBlocks::ApplyStage(uint32_t value, bool nonSecure, uint32_t& stage) {
  if (nonSecure || !KnownStage(value, place_.stageMask) || value <= (stage & place_.stageMask)) return false;
  stage = value;
  return true;
}

void SecurityBlocks::OnReset() {
  for (Side& s : sides_) {
    s.lockActive = s.lock;
    s.disableActive = s.disable;
  }
}

void SecurityBlocks::OnChipErase() {
  for (Side& s : sides_) s.lock = s.lockActive = false;
}

}  // namespace quillon::sim
