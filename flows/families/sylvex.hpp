#pragma once
// The Sylvex group (Sylvex, Brixol, Rizvol, Quorvane, Crozen, Wiltrax, Orzmel):
// one description per series, with the group's identification.
#include <functional>
#include <span>

#include "drivers/family_traits.hpp"
#include "flows/families/family_keys.hpp"
#include "flows/families/family_record.hpp"
#include "flows/family_description.hpp"
#include "flows/identify_recipe.hpp"

namespace quillon::flows {

// Series ids (the string ids of the series names).
enum SylvexSeries : int {
  kSeriesSylvex = 2197,
  kSeriesBrixol = 2196,
  kSeriesRizvol = 2213,
  kSeriesQuorvane = 2481,
  kSeriesCrozen = 2494,
  kSeriesWiltrax = 2467,
  kSeriesOrzmel = 2575,
};

struct SylvexSeriesRow {
  int seriesId;
  const char* name;
  uint8_t seriesCode;  // catalogue series code of the series' parts
  // The driver-traits row of the series' chips: chip type and system-register base.
  const char* chipFacts;
  uint32_t defaultProductId;
  uint32_t defaultPartCode;
  uint32_t lockMask;   // CONFIG0 bits that must be set for an open chip (after programming)
  bool lockByConfig2;  // CONFIG2 & 0x5A must be 0x5A as well
};

// The row of a series id; null for another id.
const SylvexSeriesRow* FindSylvexSeries(int seriesId);
// The chip facts of a series' chips (chip type, system-register base).
const drivers::FamilyTraits& SylvexChipFacts(const SylvexSeriesRow& row);

// The description of one series of the group; the bank-1 flag goes to the part
// lookup that places the regions.
FamilyDescription SylvexDescription(int seriesId, bool bank1 = false);

// How a chip with a Tavrel flash controller is identified through its ISP
// commands (the adapter object's core tells the controller's access): product
// id, part code, the first CONFIG words, the part record placed by them, UID
// and UCID. ours() says whether the part record the ids find is one of the
// caller's series.
IdentifyRecipe TavrelIspRecipe(std::function<bool(const ChipFlashInfo&)> ours, int bank1);

// Fills the memory map of a part record, by region kind.
void LayoutFromRecord(const ChipFlashInfo& record, ChipLayout& layout);

// The group's part of the family registry: its region rows, its own steps, the
// settings block of a series (the Cortex-M23 series run their own algorithms)
// and the part variants with algorithms of their own.
std::span<const RegionRow> SylvexRegions();
// The part groups of the family's series (the Setting popup before a chip is identified).
std::span<const SeriesPartGroups> SylvexPartGroups();
// The board's SPI flash (the Sylvex series'), on its port.
std::span<const RegionRow> SylvexPortRegions();
FamilyHooks SylvexHooks(uint32_t seriesId);
// Whether the last connect loaded the SPI-flash algorithm its job named, from
// the session's steps (false for another series' steps).
bool SylvexSpiAlgorithmLoaded(const FamilyRun& steps);

// The Sylvex group's chip for a job: the part looked up again with the CONFIG
// words the job leaves (the chip's, the fourth erased, where a partial erase
// keeps them; all erased where the erase takes them; the job's where it
// writes them) and its bank-1 choice, so that bank 1 is the upper half of the
// flash when the job programs it.
ChipLayout SylvexJobLayout(const FamilyDescription& d, const ChipLayout& chip, const FamilyJob& job);
const FamilyKeys& SylvexKeys(uint32_t seriesId);
std::span<const VariantAlgorithms> SylvexVariants(uint32_t seriesId);
FamilyDescription SylvexSeriesDescription(uint32_t seriesId);

}  // namespace quillon::flows
