#pragma once
// The Vizmar family: the Uxlor series of Cortex-M4 parts (LDROM, APROM at an
// offset, data flash, four CONFIG words of which the window shows two), shown
// in the Tazren group's window. What is its own: the Cortex-M4 chip behind the
// Vizmar flash controller (part id at 0x40000000, watchdog at 0x40040000,
// unique ids on every part), the 512 kHz clock floor, CONFIG programmed first
// and never written back after an erase, and the two resets that follow the
// chip reset after programming.
#include <array>
#include <cstdint>
#include <span>

#include "flows/families/family_record.hpp"
#include "flows/families/tazren_azkelor.hpp"
#include "flows/family_description.hpp"
#include "flows/identify_recipe.hpp"

namespace quillon::flows {

inline constexpr uint32_t kSeriesUxlor = 2207;
// The flash controller's word cleared before the chip is let go.
inline constexpr uint32_t kVizmarControllerWord = 0x4000C01Cu;
// The part an image built without a chip names.
inline constexpr uint32_t kVizmarDefaultDeviceId = 0x1F00u;

const TazrenGroup& VizmarGroup();
std::span<const RegionRow> VizmarRegions();
std::span<const SeriesPartGroups> VizmarPartGroups();
const RecordWindow& VizmarWindow();
FamilyDescription VizmarSeriesDescription(uint32_t seriesId);
FamilyHooks VizmarHooks(uint32_t seriesId);
const FamilyKeys& VizmarKeys(uint32_t seriesId);

IdentifyRecipe VizmarRecipe(uint32_t seriesId);
IdentifyResult IdentifyVizmarChip(CICE& ice, uint32_t seriesId, ChipLayout& out,
                                  const std::array<uint32_t, 2>* config = nullptr);

}  // namespace quillon::flows
