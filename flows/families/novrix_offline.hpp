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

struct TzM33OfflineInput {
  bool ozlenar = false;
  uint32_t seriesId = 0;
  int generation = 1;
  bool imageFile = false;
  bool adapterPro = false;
  // The layout the image leaves on the chip (its boundary, data-flash word and
  // bank-1 choice), from the identified chip.
  ChipLayout chip;
  bool chipRead = false;
  bool secure = false;
  std::string partName;
  // CONFIG 0 to 10 as shown, the protection words, the boundary choice and
  // (Ozlenar) the data-flash controller word.
  std::array<uint32_t, 11> config{};
  std::array<uint32_t, 3> protection{0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu};
  bool chipSetting = false, nscbaWrite = false;
  uint32_t dfmc = 0xFFFFFFFFu;
  bool dpmsLock = false, dpmnsLock = false;
  std::vector<RegionImage> regions;  // selected regions with their images
  // The APROM-type banks that program a list of files (Multi-File Mode), by
  // region kind: the sum word of such a bank is its list's first file's 16-bit
  // byte sum, not the merged image's.
  std::map<int, uint16_t> listSums;
  bool resetAfter = false, offlineAuto = false, serialNumber = false, eraseAll = false;
  uint32_t snStart = 0, snAddress = 0;
  // Execute-only regions: those still free on the chip, and the ones to set up.
  uint32_t xomFree = 0xFu, xomWriteFlag = 0;
  std::array<uint32_t, 4> xomAddress{}, xomCount{}, xomCtrl{};
  // Root-of-trust keys of the secure OTP slots chosen by sotpFlag bits 0-2.
  bool programSotp = false;
  uint32_t sotpFlag = 0;
  std::array<std::optional<std::array<uint8_t, 64>>, 3> rotpk;
  uint32_t ramBase = 0, ramSize = 0;
  OfflineCommonInput common;
};

// The family's slots of the image (Ozlenar: with its further data regions).
void FillTzM33OfflineRegions(OfflineFamilyTable& table, bool ozlenar);

// The execute-only control code of a region's control value: 0x10 -> 3,
// 0x80 -> 1, 0x90 -> 0, any other -> 2.
uint32_t TzM33XomControlCode(uint32_t control);

// Throws the region's range text, "EEPROM function is not enabled!" and its NS
// twin, "Invalid file for ROTPK %d!", or the text of a build without a chip,
// before anything is written.
OfflinePlan PlanTzM33Offline(const TzM33OfflineInput& in);

// What the window holds of an image beside the settings: the root-of-trust
// keys as loaded, and the byte sums of the banks that program a list of files.
struct TzM33OfflineChoice {
  std::array<std::optional<std::array<uint8_t, 64>>, 3> rotpk;
  std::map<int, uint16_t> listSums;
};
struct OfflineBuild;
// The image of a job (the Novrix and Ozlenar records' planOffline hook): the
// layout it leaves on the chip, the CONFIG words as shown.
OfflinePlan PlanTzM33Job(const OfflineBuild& b);

}  // namespace quillon::flows
