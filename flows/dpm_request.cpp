#include "flows/dpm_request.hpp"

namespace quillon::flows {
namespace {

// Bits 8-10 of a side's state: the password updates made, seven at most.
bool UpdatesLeft(uint32_t state) { return (state & 0x700u) < 0x700u; }
// Bit 16: the side's debug disable is taken and can no longer change;
// disabling it again asks nothing.
bool DisableTaken(uint32_t state) { return (state & 0x10000u) != 0; }

}  // namespace

std::vector<uint8_t> DpmRequestBlock(const DpmChoices& c, const DpmState& chip, bool secure) {
  if (!(secure && c.secure.Any()) && !c.nonSecure.Any()) return {};
  std::array<uint32_t, 9> block{};
  if (c.nonSecure.lock) {
    block[0] = kDpmRequestNsLock;
  } else {
    uint32_t flags = 0;
    if (c.nonSecure.update && UpdatesLeft(chip.nonSecure)) {
      flags |= kDpmRequestNsUpdate;
      for (int i = 0; i < 4; ++i) block[5 + i] = c.nonSecure.password[i];
    }
    if (c.nonSecure.disable && !DisableTaken(chip.nonSecure)) flags |= kDpmRequestNsDisable;
    if (secure && c.secure.lock) {
      flags |= kDpmRequestSecureLock;
    } else if (secure) {
      if (c.secure.update && UpdatesLeft(chip.secure)) {
        flags |= kDpmRequestSecureUpdate;
        for (int i = 0; i < 4; ++i) block[1 + i] = c.secure.password[i];
      }
      if (c.secure.disable && !DisableTaken(chip.secure)) flags |= kDpmRequestSecureDisable;
    }
    block[0] = flags;
  }
  if (block[0] == 0) return {};
  std::vector<uint8_t> bytes;
  bytes.reserve(4 * block.size());
  for (uint32_t w : block)
    for (int b = 0; b < 4; ++b) bytes.push_back(static_cast<uint8_t>(w >> (8 * b)));
  return bytes;
}

bool DpmChoicesEndConnection(const DpmChoices& c, const DpmState& chip, bool secure, bool stageStep) {
  const bool secureSide =
      secure && (c.secure.lock || c.secure.disable || (c.secure.update && DisableTaken(chip.secure)) || stageStep);
  return secureSide || c.nonSecure.lock || c.nonSecure.disable || (c.nonSecure.update && DisableTaken(chip.nonSecure));
}

}  // namespace quillon::flows
