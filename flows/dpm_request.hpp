#pragma once
// The debug-protection request of the TrustZone chips that take it as a block
// of nine words {flags, new secure password, new non-secure password} written
// through their flash algorithm, and the life-cycle stage request beside it.
// What the user chose for each side becomes the block the chip takes; a side
// that already used its seven password updates, or whose debug disable is
// already taken, is not asked again.
#include <array>
#include <cstdint>
#include <vector>

#include "flows/family_description.hpp"

namespace quillon::flows {

// Request flags: lock, disable and new password, per side.
inline constexpr uint32_t kDpmRequestSecureDisable = 0x1u, kDpmRequestSecureLock = 0x2u, kDpmRequestSecureUpdate = 0x8u;
inline constexpr uint32_t kDpmRequestNsDisable = 0x10000u, kDpmRequestNsLock = 0x20000u, kDpmRequestNsUpdate = 0x80000u;

struct DpmSideChoice {
  bool lock = false, disable = false, update = false;
  std::array<uint32_t, 4> password{};
  bool Any() const { return lock || disable || update; }
};

struct DpmChoices {
  DpmSideChoice secure, nonSecure;
};

// The 36-byte block for the choices on a chip in the state given (secure: the
// debugger reaches the secure side; without it the secure side's choices do
// not count). Empty: nothing to ask. A lock of the non-secure side goes alone.
std::vector<uint8_t> DpmRequestBlock(const DpmChoices& choices, const DpmState& chip, bool secure);

// Whether a run that made these choices (and, secure, the stage step) leaves
// the chip's debug access changed, so the debugger must connect afresh.
bool DpmChoicesEndConnection(const DpmChoices& choices, const DpmState& chip, bool secure, bool stageStep);

}  // namespace quillon::flows
