#pragma once
// The Fexmar family: the Vizolrat and Urvazol series of Cortex-M0 motor-control
// parts (LDROM, APROM at an offset, data flash, two CONFIG words; no SPROM).
// A member of the Tazren/Fozrel group's kind on the Ryxvol chips' controller;
// what is its own: which chips carry unique ids, the series a part belongs to
// (by the decoder's part name), the algorithm started for each transfer, and
// CONFIG programmed after the other regions.
#include <array>
#include <cstdint>
#include <span>
#include <string>

#include "flows/families/family_record.hpp"
#include "flows/families/tazren_azkelor.hpp"
#include "flows/family_description.hpp"
#include "flows/identify_recipe.hpp"

namespace quillon::flows {

inline constexpr uint32_t kSeriesVizolrat = 2448, kSeriesUrvazol = 2205;

// The family word of the Fexmar offline images.
inline constexpr uint32_t kFexmarOfflineFamily = 259;

const TazrenGroup& FexmarGroup();

// The family's parts of the registry.
std::span<const RegionRow> FexmarRegions();
FamilyDescription FexmarSeriesDescription(uint32_t seriesId);
FamilyHooks FexmarHooks(uint32_t seriesId);
const FamilyKeys& FexmarKeys(uint32_t seriesId);

// Whether a chip of this product id (PDID) carries unique ids: not the classes
// 0x0E, 0x0F and 0x11 in bits 8-15, nor the ids with 0x1D in their top byte.
bool HasUniqueId(uint32_t pdid);

// The part an offline image built without a chip names: the device word 0x1900,
// and the Urvazol parts' product id for that series (none for Vizolrat).
inline uint32_t FexmarDefaultPartCode(uint32_t) { return 0x1900u; }
inline uint32_t FexmarDefaultProductId(uint32_t seriesId) { return seriesId == kSeriesUrvazol ? 0x00051900u : 0u; }

// The part name the decoder gives the chips of a series (null: not a Fexmar series).
const char* FexmarPartOfSeries(uint32_t seriesId);

// The recipe that identifies the connected chip (reset, watchdog quiet): PDID and the CONFIG
// words (or the given ones) through the flash controller, the unique ids where
// the chip has them, the part id word; the memory map the decoder gives. A part
// of the other Fexmar series (or of another family the decoder knows) names its
// series; a customer id that is no plain part id means the link is not sound.
IdentifyRecipe FexmarRecipe(uint32_t seriesId);
IdentifyResult IdentifyFexmarChip(CICE& ice, uint32_t seriesId, ChipLayout& out,
                                  const std::array<uint32_t, 2>* config = nullptr);

// The chip-information text: "LDROM:.., APROM:.., Data:.., RAM:..\n", then
// "UID/UCID:N/A" for a chip without unique ids, "UID/UCID: ..." without ids,
// or the UID and UCID lines in upper-case hexadecimal; "Invalid device ID" for
// a part the decoder does not know.
std::string FexmarChipInfoText(uint32_t partIdWord, uint32_t pdid, const std::array<uint32_t, 3>& uid,
                               const std::array<uint32_t, 4>& ucid, uint32_t config0, uint32_t config1, bool withIds);

}  // namespace quillon::flows
