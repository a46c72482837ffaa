#include "flows/families/tz_m33_description.hpp"

#include "catalogue/family_facts.hpp"
#include "platform/text/string_ids.hpp"

namespace quillon::flows {

FamilyDescription TrustZoneM33Description(const std::string& family, uint32_t nsAlias) {
  // The debug halting status word: bit 20 tells whether the debugger reaches the secure side.
  constexpr uint32_t kHaltingStatus = 0xE000EDF0u, kSecureDebugAllowed = 1u << 20;
  const catalogue::FamilyFacts& facts = catalogue::FamilyFactsOf(family);
  FamilyDescription d;
  d.family = family;
  d.chipType = facts.chipType;
  d.peripheralBase = facts.peripheralBase;
  d.controllerOffset = facts.controllerOffset;
  d.cpuParts = {0xD210u};
  d.foreignCoreText = IDS_UNKNOWN_DEVICE_M33;
  d.foreignCoreName = "IDS_UNKNOWN_DEVICE_M33";
  d.probeReset = {1, 0, 1, 0};
  d.heldProbeReset = {2, 0, 1, 0};
  d.identifyReset = {0, 0, 0, 0};
  d.algorithmReset = {2, 0, 0, 0};
  d.eraseReset = {2, 0, 0, 0};
  d.releaseReset = {5, 4, 0, 0};
  d.releaseAfterProgramReset = {6, 4, 0, 0};
  // The erase is sent once, at the clock the link runs at.
  d.eraseClocksKHz.clear();
  d.eraseRounds = 1;
  d.reservedSize = 36;
  d.flashReservedSize = 100;
  d.scrambled = true;
  d.eraseBatchMin = 4;
  // The algorithms find the controller's registers locked after their reset.
  d.unlockForAlgorithm = true;
  d.locateSystem = [base = d.peripheralBase, nsAlias](CICE& ice) {
    return base + ((ice.ReadMemWord(kHaltingStatus, false) & kSecureDebugAllowed) ? 0u : nsAlias);
  };
  d.isLocked = [](const std::array<uint32_t, 4>&) { return false; };
  return d;
}

}  // namespace quillon::flows
