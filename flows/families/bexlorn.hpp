#pragma once
// The Bexlorn family: the Bexlorn and Jurvexa series of Cortex-M0 parts, shown
// in the Tazren group's window (LDROM, APROM at an offset, data flash, SPROM
// with its last byte on the parts that have one, two CONFIG words). What is its
// own: four part decoders tried in turn, the series each decoded family name
// belongs to, and the sub-series of the part, which decides the configuration
// dialog, the CONFIG history and the CONFIG0 bits an erase keeps clear.
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "flows/families/family_record.hpp"
#include "flows/families/tazren_azkelor.hpp"
#include "flows/family_description.hpp"
#include "flows/identify_recipe.hpp"

namespace quillon::flows {

inline constexpr uint32_t kSeriesBexlorn = 2192, kSeriesJurvexa = 2462;

// The sub-series of a part; the value is the kind of its configuration dialog.
enum class BexlornSubSeries : int { Valdrin = 0, Oszmere = 1, Erzvin = 2, Dexmarn = 3, Cruzvel = 4 };

// The sub-series of a decoded part: by its family name first (Erzvin,
// Trivolen), then by the class byte of its device id.
BexlornSubSeries BexlornSubSeriesOf(const char* familyName, uint32_t deviceId);
// The CONFIG0 bits a CONFIG or whole-chip erase keeps clear on a sub-series'
// parts (0xFFFFFFFF: none are kept).
uint32_t BexlornConfigKeep(BexlornSubSeries sub);
// The sub-series of a connected chip (its record's family name and device id).
BexlornSubSeries BexlornSubSeriesOfChip(const ChipLayout& chip);

// The series a decoded family name belongs to (0: none of the family's).
uint32_t BexlornSeriesOfFamilyName(const char* familyName);

// The four decoders in their order; null when none knows the ids.
ChipFlashInfo* DecodeBexlornChipInfo(uint32_t productId, uint32_t deviceId, uint32_t config0, uint32_t config1,
                                     ChipFlashInfo* out);

const TazrenGroup& BexlornGroup();
// Whether the chip with the device id is asked for its UID and UCID: not when
// the Tazren decoder knows the device id and its class has no unique ids.
bool BexlornHasUniqueId(uint32_t deviceId);
std::span<const RegionRow> BexlornRegions();
std::span<const SeriesPartGroups> BexlornPartGroups();
FamilyDescription BexlornSeriesDescription(uint32_t seriesId);
FamilyHooks BexlornHooks(uint32_t seriesId);
const FamilyKeys& BexlornKeys(uint32_t seriesId);
// The Erzvin parts' own algorithm and its stack.
std::span<const VariantAlgorithms> BexlornVariants(uint32_t seriesId);

IdentifyRecipe BexlornRecipe(uint32_t seriesId);
IdentifyResult IdentifyBexlornChip(CICE& ice, uint32_t seriesId, ChipLayout& out,
                                   const std::array<uint32_t, 2>* config = nullptr);

// The part id and series text an offline image built without a chip names.
uint32_t BexlornDefaultProductId(uint32_t seriesId);
// The device id such an image names for the configuration-dialog kind chosen.
uint32_t BexlornDefaultDeviceId(uint32_t seriesId, int configKind);
// The sub-series whose default device id an image without a chip names (none:
// the id is no sub-series' of the series).
std::optional<BexlornSubSeries> BexlornSubSeriesOfDefault(uint32_t seriesId, uint32_t defaultDeviceId);
// The part variant whose algorithms such an image takes (0: the series' own).
char BexlornOfflineVariant(uint32_t seriesId, uint32_t defaultDeviceId);

}  // namespace quillon::flows
