#pragma once
// The Quavex 8051 chips (the Harvozil/Quavex/Izvalorn series): like the other
// 8051 chips they run no flash algorithm; the adapter reaches them by its own
// in-circuit commands, in 16-byte buffers, with four CONFIG bytes taken one at a
// time, and a data flash the CONFIG bytes place.
#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "flows/families/family_keys.hpp"
#include "flows/families/family_record.hpp"
#include "flows/family_description.hpp"

namespace quillon::flows {

inline constexpr uint32_t kSeriesQuavex = 2516;
inline constexpr uint32_t kQuavexDefaultPart = 0x1252, kQuavexVorquelPart = 0x1242;
inline constexpr uint32_t kQuavexChunk = 16;
inline constexpr uint32_t kQuavexConfigSize = 4;
inline constexpr uint32_t kQuavexPageSize = 128;

// The chips' programming mode: the first reset request enters it; the chip
// runs again after the leave.
std::vector<ResetRequest> QuavexEnterMode(uint32_t margin);
std::vector<ResetRequest> QuavexLeaveMode();

// The APROM offset as the part takes it: whole pages down, 0 when it is not
// inside the APROM.
uint32_t QuavexApromOffset(uint32_t typed, uint32_t apromSize);

// The part the window works for before a chip tells its own: the part id the
// project or the popup chose (0: the series' default).
uint32_t QuavexPartId(uint32_t chosen);
std::span<const SeriesPartGroups> QuavexPartGroups();

std::span<const RegionRow> QuavexRegions();
const OfflineFamilyTable& QuavexOfflineTable();
FamilyDescription QuavexSeriesDescription(uint32_t seriesId);
FamilyHooks QuavexHooks(uint32_t seriesId);
const FamilyKeys& QuavexKeys(uint32_t seriesId);

}  // namespace quillon::flows
