#pragma once
// The Ryxvol family: the Fozrel, Sezmir, Uxmira, Lorzevin/Mavrizol, Qezmor and
// Kolzeran series of Cortex-M0 parts (LDROM, APROM at an offset, data flash, two
// CONFIG words; no SPROM), shown in the Tazren group's window. What is its own:
// the series each catalogue part belongs to, the configuration dialog of each
// part (six kinds), CONFIG0 bits 2 and 10 written back right after a CONFIG
// erase, plain program calls on the parts whose device class is 0x11, and the
// part an image built without a chip names.
#include <array>
#include <cstdint>
#include <span>

#include "flows/families/family_record.hpp"
#include "flows/families/tazren_azkelor.hpp"
#include "flows/family_description.hpp"
#include "flows/identify_recipe.hpp"

namespace quillon::flows {

inline constexpr uint32_t kSeriesFozrel = 2187, kSeriesSezmir = 2188, kSeriesUxmira = 2204, kSeriesLorzevin = 2455,
                          kSeriesQezmor = 2203, kSeriesKolzeran = 2468;

// The kind of configuration dialog (Ryxvol, Gyxmor, Kazvel, Jyxmor, Tovrex,
// Pozvix) for a part of the series; -1: the Fozrel series without a chip,
// where the popup chooses.
int RyxvolConfigKind(uint32_t seriesId, uint32_t productId, uint32_t deviceId);
// Whether the part's program calls go one at a time (device class 0x11).
bool RyxvolPlainProgram(uint32_t deviceId);

const TazrenGroup& RyxvolGroup();
std::span<const RegionRow> RyxvolRegions();
std::span<const SeriesPartGroups> RyxvolPartGroups();
const RecordWindow& RyxvolWindow();
FamilyDescription RyxvolSeriesDescription(uint32_t seriesId);
FamilyHooks RyxvolHooks(uint32_t seriesId);
const FamilyKeys& RyxvolKeys(uint32_t seriesId);

// The identification of the Fexmar parts' controller with the series rule: a
// part is the series' when the catalogue places it there.
IdentifyRecipe RyxvolRecipe(uint32_t seriesId);
IdentifyResult IdentifyRyxvolChip(CICE& ice, uint32_t seriesId, ChipLayout& out,
                                  const std::array<uint32_t, 2>* config = nullptr);

// The device id an image built without a chip names for a configuration kind
// (the Fozrel series; the other series their own part's), and the series'
// product id (0: none).
uint32_t RyxvolDefaultDeviceId(uint32_t seriesId, int configKind);
uint32_t RyxvolDefaultProductId(uint32_t seriesId);

}  // namespace quillon::flows
