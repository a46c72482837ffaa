#pragma once
// The offline image of the windows on the Novrix design (Novrix, Abzirel and
// Ozlenar series): family 922, the secure and non-secure APROM with a bank
// each, LDROM and data flash (Ozlenar: D-Flash 0, D-Flash 1 and its
// non-secure part, and the EEPROM of either side), the CONFIG area with the
// boundary and protection words, the execute-only regions, and beside the
// image the adapter's settings block with its lock word and the root-of-trust
// keys. One planner; what differs is the family's row. Window-free.
#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "flows/family_description.hpp"
#include "flows/offline_image.hpp"
#include "flows/plan.hpp"

namespace quillon::flows {

// The offline image's page map bit of each APROM-type region of the TrustZone
// designs (0 for the others).
inline uint32_t TzPageMapBit(int kind) {
  switch (kind) {
    case kRegionAprom:
      return 1;
    case kRegionApromNs:
      return 2;
    case kRegionAprom1:
      return 4;
    case kRegionApromNs1:
      return 8;
    default:
      return 0;
  }
}

// The family's slots of the image (Ozlenar: with its further data regions).
void FillTzM33OfflineRegions(OfflineFamilyTable& table, bool ozlenar);

// The execute-only control code of a region's control value: 0x10 -> 3,
// 0x80 -> 1, 0x90 -> 0, any other -> 2.
uint32_t TzM33XomControlCode(uint32_t control);

// What the window holds of an image beside the settings: the root-of-trust
// keys as loaded, the byte sums of the banks that program a list of files (by
// region kind: such a bank's sum word is its list's first file's 16-bit byte
// sum, not the merged image's), and whether the image is for a Pro adapter.
struct TzM33OfflineChoice {
  std::array<std::optional<std::array<uint8_t, 64>>, 3> rotpk;
  std::map<int, uint16_t> listSums;
  bool adapterPro = false;
};
struct OfflineBuild;
// The image of a job (the Novrix and Ozlenar records' planOffline hook): the
// layout it leaves on the chip (the build's chip, identified: the connected
// chip tells its debug access), the CONFIG words as shown, the settings'
// protection, boundary, execute-only and key choices. Throws the region's
// range text, "EEPROM function is not enabled!" and its NS twin, "Invalid file
// for ROTPK %d!", or the text of a build without a chip, before anything is
// written.
OfflinePlan PlanTzM33Offline(const OfflineBuild& b);

}  // namespace quillon::flows
