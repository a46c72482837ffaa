#pragma once
// The Drazmir and Xantrel/Yestrol series: Cortex-M23 chips on the Vizmar flash
// controller with an LDROM, an APROM, two CONFIG words and one execute-only
// area, programmed in 512-byte pages through pipelined algorithm calls.
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "flows/families/family_keys.hpp"
#include "flows/families/family_record.hpp"
#include "flows/family_description.hpp"
#include "flows/offline_image.hpp"
#include "flows/region_offset.hpp"

namespace quillon::flows {

inline constexpr uint32_t kSeriesDrazmir = 2198, kSeriesXantrel = 2569;
// The flash page of the series (erase, program and the execute-only area).
inline constexpr uint32_t kDrazmirPage = 512;
// Two rows of the window's configuration history are the same when their
// CONFIG0 is (bit i: word i).
inline constexpr uint32_t kDrazmirHistoryCompared = 1u << 0;
// The APROM offset typed in the window: in pages, at most APROM's size.
inline constexpr OffsetRule kDrazmirApromOffset{kDrazmirPage, OffsetPastEnd::kSize};
// The catalogue parts a window works for until a chip is identified.
inline constexpr uint32_t kDrazmirDefaultProductId = 0x00D52000u, kDrazmirDefaultPartCode = 0xD520u;
inline constexpr uint32_t kXantrelDefaultProductId = 0x06204000u, kXantrelDefaultPartCode = 0xD530u;

// The family value of a series, written into its offline images (0 for a
// series id that is not one of the two).
uint32_t DrazmirFamilyValue(uint32_t seriesId);

// The execute-only area as the flash controller reports it: its base, its page
// count (512-byte pages) and whether it is active (bit 0 of the status word).
struct DrazmirXom {
  uint32_t base = 0xFFFFFFFFu;
  uint32_t pages = 0;
  bool active = false;
  // Whether [address, address + size) meets the area.
  bool Overlaps(uint32_t address, uint32_t size) const {
    return base != 0xFFFFFFFFu && uint64_t(address) < uint64_t(base) + uint64_t(pages) * kDrazmirPage &&
           uint64_t(base) < uint64_t(address) + size;
  }
};
DrazmirXom ReadDrazmirXom(CICE& ice);

// The chip-information text of the window (with the ids: its tool tip). The
// SPROM item is there only for parts whose device id has 0x37 in its byte 1.
std::string DrazmirChipInfoText(const ChipLayout& chip, bool withIds);

// Where the chip keeps the record of its execute-only area.
inline constexpr uint32_t kDrazmirXomRecordAddress = 0x200000u;
// The record the chip-setting page writes to 0x200000 for an execute-only area:
// base (setting >> 9), page count (low 9 bits), state 0xA5 below flag 16, else 0x50.
std::array<uint32_t, 3> DrazmirXomRecord(uint32_t xomWriteFlag, uint32_t xomSetting);
// The record as a write after the CONFIG words: a Start with Chip Setting and
// an execute-only area set writes it (none without one).
std::optional<AreaWrite> DrazmirXomRecordWrite(uint32_t xomWriteFlag, uint32_t xomSetting);

std::span<const RegionRow> DrazmirRegions();
// The part groups of the family's series (the Setting popup before a chip is identified).
std::span<const SeriesPartGroups> DrazmirPartGroups();
FamilyDescription DrazmirSeriesDescription(uint32_t seriesId);
FamilyHooks DrazmirHooks(uint32_t seriesId);
const FamilyKeys& DrazmirKeys(uint32_t seriesId);
const OfflineFamilyTable& DrazmirOfflineTable();
// An adapter's offline information block is the family's: stamp, CONFIG length
// (word 90) at most 8, family code 513 and the block's sum.
bool CheckDrazmirOfflineInfoBlock(const uint8_t* block, int seriesId);

}  // namespace quillon::flows
