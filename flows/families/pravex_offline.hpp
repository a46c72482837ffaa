#pragma once
// The offline image of the Pravex, Trezmo and Rozvek windows: which regions go
// in and where, the option bits, the region table and the adapter's settings
// block, from the window's settings, its region images and the chip it found.
// One planner for the three families; what differs is the family's row below.
// Window-free: planned from the job alone.
#include <array>
#include <map>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "flows/families/pravex.hpp"
#include "flows/family_description.hpp"
#include "flows/offline_image.hpp"
#include "flows/plan.hpp"

namespace quillon::flows {

// The image part of the Rozvek SPIM algorithm, among the regions.
inline constexpr int kRozvekPartSpimAlgorithm = 120;

// The family code word 2 of an image names (0 for a series of none of them).
uint32_t PravexGroupOfflineCode(uint32_t seriesId);

// Whether a serial-number word fits at the address: in the part's whole
// flash from the APROM base, in LDROM, or (Trezmo) in its DATAROM.
bool PravexGroupSerialNumberFits(const PravexFamilyRow& row, const ChipLayout& chip, uint32_t address);

// The image layout of the family of a series (the Pravex one for any other).
const OfflineFamilyTable& PravexGroupOfflineTable(uint32_t seriesId);
// Whether an information block read from an adapter belongs to the series.
bool CheckPravexGroupOfflineInfoBlock(const uint8_t* block, int seriesId);

// The key store's metadata words a Rozvek project brought (job.offline.family;
// none: the setting's word, else the part's default).
struct RozvekOfflineChoice {
  std::optional<std::array<uint32_t, 8>> keyMetadata;
};
struct OfflineBuild;
// The image of a job of the family's row (the records' planOffline hook): for
// the part the window shows; Rozvek's key, OTP and SPI flash files read as the
// build begins. Throws the region's range text, the serial-number range text,
// or the text of a key, OTP or SPI flash file it refuses, before anything is
// written.
OfflinePlan PlanPravexGroupJob(const PravexFamilyRow& row, const OfflineBuild& b);

}  // namespace quillon::flows
