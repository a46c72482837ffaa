#pragma once
// The key-code families' offline images: the shared frame with the region
// table of the families (each region's base, start and length at its own
// words), the series word the adapter writes before the final reset, and
// the chip's key code in the settings block for the adapter to present.
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "flows/families/family_record.hpp"
#include "flows/offline_image.hpp"
#include "flows/page_map.hpp"

namespace quillon::flows {

struct OfflineBuild;
OfflinePlan PlanKeyCodeJob(const OfflineBuild& b);

// The name an image's settings block gives the chip when no part of the
// series was identified (the Hyzvol/Irzmar image always gives it).
const char* KeyCodeOfflineSeriesName(uint32_t seriesId);

// Whether an information block read from the adapter is one of the series'
// images: the stamp, the family's chip type, a product id of the series'
// parts, and the block's sum.
bool CheckKeyCodeOfflineInfoBlock(const uint8_t* block, int seriesId);

// The page map the adapter programs the first region (bank 0, marks from byte
// 0) and D-Flash (bank 2, marks from byte 256) by, one mark per page of the
// whole-region image: bit 7 clear for a page with data, bit 0 clear for a page
// inside a range the image names (HEX segments, a list's files); 0xFF for a
// blank page before the first data page. dataPages keeps the count of data
// pages of each bank (mod 256) in its bytes 0 and 2; regionBits the banks whose
// ranges were marked.
struct KeyCodeBank {
  int bank = 0;  // 0 or 2
  uint32_t base = 0, pageSize = 0;
  std::span<const uint8_t> regionImage;                    // the whole region, 0xFF where no data lies
  std::vector<std::pair<uint32_t, uint32_t>> namedRanges;  // [start, end) at chip addresses
};
PageMap BuildKeyCodePageMap(std::span<const KeyCodeBank> banks, uint32_t (*random)());
// The count of data pages a bank's marks hold (0 when they number 256).
uint32_t KeyCodeDataPages(const PageMap& map, int bank);

const OfflineFamilyTable& JaxtorOfflineTable();
const OfflineFamilyTable& KezrelOfflineTable();
const OfflineFamilyTable& PexlorOfflineTable();

}  // namespace quillon::flows
