#pragma once
// What a simulated chip's one-time and security areas hold, taken whole, so a
// test can tell which of them a run changed: the OTP areas and the KPROM, the
// lock, the key code and the key store, the life-cycle stage, the debug
// protection, the execute-only regions, the MTP key area and the SPROM
// security bit, and the one-time programs and erases the chip refused (an
// 8051 part's lock alone).
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "sim/chip8051.hpp"
#include "sim/target/sim_target.hpp"

namespace quillon::test {

// The areas, as bits of a mask of those a run may change.
enum GuardedArea : unsigned {
  kAreaOtp = 1u << 0,
  kAreaKprom = 1u << 1,
  kAreaLock = 1u << 2,  // the security lock and the region locks
  kAreaKeyCode = 1u << 3,
  kAreaKeyStore = 1u << 4,
  kAreaStage = 1u << 5,
  kAreaDpm = 1u << 6,
  kAreaXom = 1u << 7,
  kAreaMtp = 1u << 8,
  kAreaSprom = 1u << 9,  // the SPROM security bit
};

struct GuardedAreas {
  std::vector<std::pair<std::string, std::vector<uint8_t>>> otp;  // each OTP area, by name
  std::vector<uint8_t> kprom;
  bool locked = false;
  sim::SimTarget::Protection protection;
  std::optional<std::array<uint32_t, 4>> keyCode;
  std::vector<uint32_t> keySlots;  // flags, meta and key of each slot in turn
  std::array<uint32_t, 7> mtp{};
  uint32_t mtpKept = 0;
  uint32_t refusals = 0;

  static GuardedAreas Of(sim::SimTarget& chip) {
    GuardedAreas g;
    const sim::ChipProfile& p = chip.Profile();
    for (const sim::ChipRegion& r : p.regions) {
      if (r.kind == sim::RegionKind::Otp) g.otp.push_back({r.name, chip.Peek(r.base, r.size)});
      if (r.name == "KPROM") g.kprom = chip.Peek(r.base, r.size);
    }
    g.locked = chip.IsLocked();
    g.protection = chip.ProtectionNow();
    g.keyCode = chip.KeyCode();
    if (p.keyStoreBase)
      for (uint32_t i = 0; i < p.keyStoreSlots; ++i)
        if (const std::optional<sim::SimTarget::KeySlot> slot = chip.KeyStoreSlot(i)) {
          g.keySlots.push_back(i);
          g.keySlots.push_back(slot->flags);
          g.keySlots.push_back(slot->meta);
          g.keySlots.insert(g.keySlots.end(), slot->key.begin(), slot->key.end());
        }
    g.mtp = chip.MtpFurther();
    g.mtpKept = chip.MtpKept();
    g.refusals = chip.OneTimeRefusals();
    return g;
  }
  // An 8051 part's: its lock (the CONFIG bytes' lock bit); it has no other.
  static GuardedAreas Of(const sim::Chip8051& chip) {
    GuardedAreas g;
    g.locked = chip.Locked();
    return g;
  }

  // What `now` holds otherwise than this, in the areas `allowed` leaves out,
  // one line each; empty when they hold the same. A refusal of the chip is
  // never allowed: a real chip would have failed the run, or been harmed.
  std::string ChangedIn(const GuardedAreas& now, unsigned allowed = 0) const {
    std::ostringstream out;
    if (!(allowed & kAreaOtp))
      for (size_t i = 0; i < otp.size() && i < now.otp.size(); ++i)
        out << Bytes(otp[i].first, otp[i].second, now.otp[i].second);
    if (!(allowed & kAreaKprom)) out << Bytes("KPROM", kprom, now.kprom);
    const sim::SimTarget::Protection& a = protection;
    const sim::SimTarget::Protection& b = now.protection;
    if (!(allowed & kAreaLock) && (locked != now.locked || a.lockFromWords != b.lockFromWords))
      out << "  the security lock went " << (now.locked || b.lockFromWords ? "on" : "off") << "\n";
    if (!(allowed & kAreaLock) && a.secureLockedEnd != b.secureLockedEnd) out << "  the secure region lock changed\n";
    if (!(allowed & kAreaKeyCode) && keyCode != now.keyCode) out << "  the key code changed\n";
    if (!(allowed & kAreaKeyStore) && keySlots != now.keySlots) out << "  the key store changed\n";
    if (!(allowed & kAreaStage) && a.stage != b.stage)
      out << "  the life-cycle stage went from " << a.stage << " to " << b.stage << "\n";
    if (!(allowed & kAreaDpm) && (a.dpmState != b.dpmState || a.dpmGuarded != b.dpmGuarded ||
                                  a.dpmDisabled != b.dpmDisabled || a.dpmPassword != b.dpmPassword))
      out << "  the debug protection changed\n";
    if (!(allowed & kAreaXom) && a.xom != b.xom) out << "  the execute-only regions changed\n";
    if (!(allowed & kAreaMtp) && (mtp != now.mtp || mtpKept != now.mtpKept)) out << "  the MTP key area changed\n";
    if (!(allowed & kAreaSprom) && a.spromSecured != b.spromSecured) out << "  the SPROM security bit changed\n";
    if (refusals != now.refusals)
      out << "  the chip refused " << (now.refusals - refusals) << " programs or erases of one-time words\n";
    return out.str();
  }

 private:
  static std::string Bytes(const std::string& name, const std::vector<uint8_t>& before,
                           const std::vector<uint8_t>& after) {
    size_t changed = 0, first = before.size();
    for (size_t k = 0; k < before.size() && k < after.size(); ++k)
      if (before[k] != after[k]) {
        ++changed;
        first = std::min(first, k);
      }
    if (!changed) return {};
    char at[96];
    std::snprintf(at, sizeof at, "  %s: %zu bytes changed from offset 0x%zX (0x%02X -> 0x%02X)\n", name.c_str(),
                  changed, first, before[first], after[first]);
    return at;
  }
};

}  // namespace quillon::test
