#pragma once
// The Sylvex group (Sylvex, Brixol, Rizvol, Quorvane, Crozen, Wiltrax, Orzmel):
// one description per series, with the group's identification.
#include "flows/family_description.hpp"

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
  int chipType;
  uint32_t peripheralBase;
  uint32_t defaultProductId;
  uint32_t defaultPartCode;
  uint32_t lockMask;      // CONFIG0 bits that must be set for an open chip (after programming)
  bool lockByConfig2;     // CONFIG2 & 0x5A must be 0x5A as well
};

// The row of a series id; null for another id.
const SylvexSeriesRow* FindSylvexSeries(int seriesId);

// The description of one series of the group; the bank-1 flag goes to the part
// lookup that places the regions.
FamilyDescription SylvexDescription(int seriesId, bool bank1 = false);

// Fills the memory map of a part record, by region kind.
void LayoutFromRecord(const ChipFlashInfo& record, ChipLayout& layout);

}  // namespace quillon::flows
