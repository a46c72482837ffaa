#pragma once
// The system-side debug-protection (DPM) and life-cycle (PLM) request blocks of the
// TrustZone chips that have them. Flash-algorithm images write a request there; the
// chip applies it or refuses it, and says which at the block's result word.
#include <array>
#include <cstdint>
#include <optional>

#include "sim/target/chip_profile.hpp"

namespace quillon::sim {

// Where a chip keeps the two blocks (secure view; the non-secure view is at
// + nsAliasOffset). 0 = the chip has no such block.
struct SecurityBlockPlacement {
  uint32_t dpmBase = 0;
  uint32_t plmBase = 0;
  // The bits of the stage word the chip keeps: three (stages 0, 1, 3, 7), or
  // four for chips that count theirs as 0, 3, 7 and 15.
  uint32_t stageMask = 7;
};
SecurityBlockPlacement SecurityBlocksOf(const ChipProfile& profile);

// DPM request flags.
constexpr uint32_t kDpmDisableSecure = 0x1u;
constexpr uint32_t kDpmLockSecure = 0x2u;
constexpr uint32_t kDpmUpdateSecure = 0x8u;
constexpr uint32_t kDpmDisableNs = 0x10000u;
constexpr uint32_t kDpmLockNs = 0x20000u;
constexpr uint32_t kDpmUpdateNs = 0x80000u;
// Side state word (read at block + 0x04 secure, + 0x54 non-secure).
constexpr uint32_t kDpmStateUpdatesShift = 8;     // bits 8-10: password updates made (7 = no more)
constexpr uint32_t kDpmStateDisabled = 0x10000u;  // debug of the side disabled for good
constexpr uint32_t kDpmStateLocked = 0x20000u;    // the side's debug needs its password
// Result words.
constexpr uint32_t kSecurityRequestApplied = 0;
constexpr uint32_t kSecurityRequestRefused = 1;

class SecurityBlocks {
 public:
  explicit SecurityBlocks(const ChipProfile& profile);

  // True for an address inside any block this family of chips may have, given in
  // the secure view. A block the chip lacks is claimed too, so that a request sent
  // there reads back as refused instead of as a silent 0.
  bool Claims(uint32_t address) const;
  // `stage` is the chip's life-cycle stage word.
  uint32_t Read(uint32_t address, uint32_t stage) const;
  // `stage` is the chip's life-cycle stage word; an applied stage request sets it.
  void Write(uint32_t address, uint32_t value, bool nonSecure, uint32_t& stage);

  // A request filed as a record instead of through the block's registers:
  // words are the secure password then the non-secure one. Applied by the
  // block's own rules (one filed by non-secure code reaches only the
  // non-secure side); true when it was.
  bool Request(uint32_t flags, const std::array<uint32_t, 8>& words, bool nonSecure = false);
  bool RequestStage(uint32_t value, uint32_t& stage) { return ApplyStage(value, false, stage); }

  // A chip reset: the lock and disable settings applied since take effect.
  void OnReset();
  // A whole-chip erase on a chip whose erase lifts the locks: neither side
  // needs its password any more (a disabled side stays disabled).
  void OnChipErase();

  // The chip's debug-protection state per side (0 non-secure, 1 secure).
  bool Guarded(int side) const { return sides_[side].lockActive; }
  bool DebugDisabled(int side) const { return sides_[side].disableActive; }
  std::optional<std::array<uint32_t, 4>> Password(int side) const { return sides_[side].password; }
  uint32_t State(int side) const;

 private:
  struct Side {
    std::optional<std::array<uint32_t, 4>> password;
    uint32_t updates = 0;
    bool lock = false, lockActive = false;
    bool disable = false, disableActive = false;
  };
  bool Apply(uint32_t flags, bool nonSecure);
  bool ApplyStage(uint32_t value, bool nonSecure, uint32_t& stage);

  SecurityBlockPlacement place_;
  bool hasDpm_ = false;
  Side sides_[2];
  std::array<uint32_t, 8> passwords_{};  // request words 1-8 as written
  uint32_t dpmResult_ = kSecurityRequestRefused;
  uint32_t plmResult_ = kSecurityRequestRefused;
};

}  // namespace quillon::sim
