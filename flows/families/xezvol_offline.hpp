#pragma once
// The 8051 chips' offline image: no algorithms, since the adapter programs
// these chips by its own in-circuit commands; an information block and the
// SPROM, LDROM and APROM images behind it, with the CONFIG bytes, the APROM
// offset, the SPROM address and the custom serial-number table in the block.
#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "flows/family_description.hpp"
#include "flows/offline_image.hpp"
#include "flows/plan.hpp"

namespace quillon::flows {

// Where the image's own words lie in the information block.
namespace xezvolimage {
inline constexpr uint32_t kOperators = 0x024, kOperands = 0x028;  // words 9 and 10
inline constexpr uint32_t kConfigBytes = 0x168, kLdromLength = 0x16C, kApromLength = 0x170, kSpromLength = 0x178,
                          kApromOffset = 0x17C, kSpromAddress = 0x180, kConfig0 = 0x18C, kConfig4 = 0x190;
inline constexpr uint32_t kSnPageCounts = 404, kSnIndices = 416, kSnAddresses = 428;
inline constexpr uint32_t kSnEntries = 12;
// Option bits beyond the common ones.
inline constexpr uint16_t kOptSpromMode = 1u << 5, kOptCustomSn = 1u << 9, kOptCrc8 = 1u << 10;
// The index byte of an entry whose page no written range covers.
inline constexpr uint8_t kSnPageOutside = 0x10;
}  // namespace xezvolimage

// The text the adapter shows for the image's part: the connected chip's part
// number, else the series' group of the part, at most 15 characters.
std::string XezvolOfflinePartText(uint32_t seriesId, uint32_t selectedId, bool connected, const std::string& partName);

// Whether an information block read from an adapter is for the series.
bool XezvolAcceptsOfflineBlock(const uint8_t* block, int seriesId);

// The offline table every 8051 family builds on: the region slots, where the
// block keeps its CONFIG bytes, which blocks the family takes, and the rows of
// the image info (name, length word, checksum half), named when shown.
struct OfflineInfoRow8051 {
  std::string name;
  uint32_t lengthAt = 0, sumAt = 0;
};
OfflineFamilyTable OfflineTable8051(std::span<const OfflineRegionSlot> slots, uint32_t configBytes,
                                    std::vector<uint32_t> configOffsets,
                                    std::function<bool(const uint8_t* block, int seriesId)> accepts,
                                    std::function<std::vector<OfflineInfoRow8051>()> rows);

// The request fields every 8051 family's offline image sets the same way: no
// algorithm and no random block go in (the adapter programs these chips with
// its own commands), the serial number's start and address; the options word
// they share comes back for the family's own bits.
uint16_t OfflineRequest8051(OfflineImageRequest& r, uint32_t snStart, uint32_t snAddress, bool resetAfter,
                            bool autoStart, bool serialNumber, bool partialErase, bool connected);
// Words 9-20, 46 and 50 of the info block: random words where nothing else is kept.
void FillRandomWords8051(uint8_t* info);

struct OfflineBuild;
// The image of a job (the record's planOffline hook). Throws the range texts
// (APROM, LDROM, SPROM, serial-number address) before anything is written.
OfflinePlan PlanXezvolJob(const OfflineBuild& b);

}  // namespace quillon::flows
