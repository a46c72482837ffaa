#pragma once
// The Ixtral family (Ixtral and Zamvorn series): Cortex-M4 chips with APROM in
// one or two banks, a data flash carved out of it by CONFIG0/CONFIG1, a 4 KiB
// LDROM, eleven CONFIG words and up to two execute-only regions.
#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "flows/families/family_keys.hpp"
#include "flows/families/family_record.hpp"
#include "flows/family_description.hpp"
#include "flows/offline_image.hpp"
#include "flows/plan.hpp"

namespace quillon::flows {

inline constexpr uint32_t kSeriesIxtral = 2543, kSeriesZamvorn = 2552;

// The series' default part while no chip is identified.
struct IxtralSeriesRow {
  uint32_t seriesId;
  uint32_t defaultProductId;
  uint32_t defaultPartCode;
};
const IxtralSeriesRow& IxtralSeries(uint32_t seriesId);

// The family's part of the registry.
std::span<const RegionRow> IxtralRegions();
// The part groups of the family's series (the Setting popup before a chip is identified).
std::span<const SeriesPartGroups> IxtralPartGroups();
FamilyDescription IxtralSeriesDescription(uint32_t seriesId);
FamilyHooks IxtralHooks(uint32_t seriesId);
const FamilyKeys& IxtralKeys(uint32_t seriesId);
const OfflineFamilyTable& IxtralOfflineTable();

// Whether an offline image's information block belongs to the series: the
// stamp, the family code 650, the series' product ids and the block's sum.
bool CheckIxtralOfflineInfoBlock(const uint8_t* block, int seriesId);

// The chip refuses the debugger while CONFIG0 bit 1 is clear or the CONFIG2
// lock byte is not open.
bool IxtralLocked(const std::array<uint32_t, 4>& config);

// Execute-only regions: {base, page count}; a range overlaps the list when it
// shares a byte with one of them (pages of pageSize bytes).
struct XomRegion {
  uint32_t base = 0;
  uint32_t pages = 0;
};
bool XomRangeOverlaps(std::span<const XomRegion> list, uint32_t address, uint32_t length, uint32_t pageSize);
// Whether a write-protected unit of APROM meets the list: the part's flash in
// units of its protection unit, unit i protected when its bit is clear (bit
// i mod 32 of CONFIG8 when i / 32 is even, of CONFIG9 when it is odd).
bool IxtralXomMeetsWriteProtection(const ChipFlashInfo& part, std::span<const XomRegion> list, uint32_t config8,
                                   uint32_t config9, uint32_t pageSize);

// The CONFIG words after the first four (CONFIG4-10) and the erased set of all eleven.
inline constexpr size_t kIxtralConfigWords = 11;
using IxtralConfigHigh = std::array<uint32_t, kIxtralConfigWords - 4>;
inline constexpr IxtralConfigHigh kIxtralErasedConfigHigh{0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu,
                                                          0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu};

// The execute-only settings chosen for the chip: bit j of writeFlag sets region j
// up from its address, page count and control word.
struct IxtralXomChoice {
  uint32_t writeFlag = 0;
  std::array<uint32_t, 2> address{0xFFFFFFFFu, 0xFFFFFFFFu};
  std::array<uint32_t, 2> count{};
  std::array<uint32_t, 2> control{0x5Au, 0x5Au};
};

// Where the chip keeps its execute-only settings: one record of 16 bytes per
// region {base, page count, control, 0xFFFFFFFF}, read at the next reset.
inline constexpr uint32_t kIxtralXomRecords = 0x0F200000u;

// A run that writes CONFIG: CONFIG4-10 after the first four, and on a part with
// execute-only regions the regions chosen (their records, written when at least
// one region gets a page count; the regions they replace are erased first on a
// page erase). Such a run resets the chip at its end, so that the chip takes
// the new settings.
void AddIxtralConfigWrites(ProgramOptions& options, const ChipLayout& chip, const IxtralConfigHigh& high,
                           const IxtralXomChoice& xom);

// What an Ixtral job writes with its CONFIG words (job.family).
struct IxtralJobChoice {
  IxtralConfigHigh high = kIxtralErasedConfigHigh;
  IxtralXomChoice xom;
};
// The Ixtral chip for a job: with bank 1 chosen, the part looked up as a
// two-bank part (bank 1 the upper half of the flash), its CONFIG area the
// connect's.
ChipLayout IxtralJobLayout(const FamilyDescription& d, const ChipLayout& chip, const FamilyJob& job);

}  // namespace quillon::flows
