#pragma once
// The Ixtral family (Ixtral and Zamvorn series): Cortex-M4 chips with APROM in
// one or two banks, a data flash carved out of it by CONFIG0/CONFIG1, a 4 KiB
// LDROM, eleven CONFIG words and up to two execute-only regions.
#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "flows/families/family_keys.hpp"
#include "flows/families/registry.hpp"
#include "flows/family_description.hpp"
#include "flows/offline_image.hpp"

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

}  // namespace quillon::flows
