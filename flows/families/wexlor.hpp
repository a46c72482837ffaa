#pragma once
// The Wexlor family: the Wexlor, Ovrazel, Dyzmar and Jovreziv series and the
// Yazrel, Tolvazer, Kelvozar and Tezvalor series of Cortex-M0 parts, one group
// member with two windows (LDROM, APROM at an offset, data flash, three SPROM
// pages each closed by a last byte of its own, two CONFIG words written last).
// What is its own: the series each decoded part belongs to, the chip's choice
// between three separate SPROM pages and one SPROM block, and the part an
// offline image names when no chip was identified.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "flows/families/family_record.hpp"
#include "flows/families/tazren_azkelor.hpp"
#include "flows/family_description.hpp"
#include "flows/identify_recipe.hpp"

namespace quillon::flows {

inline constexpr uint32_t kSeriesWexlor = 2450, kSeriesOvrazel = 2458, kSeriesDyzmar = 2460, kSeriesJovreziv = 2461;
inline constexpr uint32_t kSeriesYazrel = 2452, kSeriesTolvazer = 2449, kSeriesKelvozar = 2453, kSeriesTezvalor = 2454;

// The SPROM pages' size; a chip without separate pages has one block of three.
inline constexpr uint32_t kWexlorSpromPage = 512;
// The system word whose bit 10, clear, says the chip has three separate SPROM pages.
inline constexpr uint32_t kWexlorSpromModeWord = 0x50000004u;

// The part-number prefixes of the parts only the Jovreziv window takes: the
// one a chip's UCID names them by, and the one the catalogue names them by
// (a chip whose UCID carries no name is known by the catalogue's).
inline constexpr std::string_view kNalzeriPartPrefix = "Nalzeri";
inline constexpr std::string_view kJovrezivPartPrefix = "Jovreziv";
// Whether a part number is one of a Jovreziv part.
bool IsJovrezivPartNumber(std::string_view partNumber);

// Whether a decoded part (its family name and part number) is one of the series'.
bool WexlorSeriesAccepts(uint32_t seriesId, const char* familyName, std::string_view partNumber);

// The chip has three separate SPROM pages (its layout holds the second one).
bool WexlorSeparateSprom(const ChipLayout& chip);

const TazrenGroup& WexlorGroup();
// The same group row for the Yazrel window's class.
const TazrenGroup& YazrelGroup();
std::span<const RegionRow> WexlorRegions();
FamilyDescription WexlorSeriesDescription(uint32_t seriesId);
FamilyHooks WexlorHooks(uint32_t seriesId);
const FamilyKeys& WexlorKeys(uint32_t seriesId);

IdentifyRecipe WexlorRecipe(uint32_t seriesId);

// The chip-information text: the sizes with each SPROM page's, then the unique
// ids (withIds spells them out); "Invalid device ID" for a part the decoder
// does not know.
std::string WexlorChipInfoText(const ChipLayout& chip, bool withIds);

// The part an offline image names when no chip was identified.
struct WexlorDefaultPart {
  uint32_t productId = 0;
  uint32_t deviceId = 0x3100;
  bool seriesName = false;  // the image names the series ("Yazrel Series"); else 16 zero bytes
};
WexlorDefaultPart WexlorDefaultPartOf(uint32_t seriesId);

// Whether a block read back from the adapter is an image of the series.
bool CheckWexlorOfflineInfoBlock(const uint8_t* block, int seriesId);
const OfflineFamilyTable& WexlorOfflineTable();

}  // namespace quillon::flows
