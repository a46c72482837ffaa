#pragma once
// The key-code families' offline images: the shared frame with the region
// table of the families (each region's base, start and length at its own
// words), the series word the adapter writes before the final reset, and
// the chip's key code in the settings block for the adapter to present.
#include <cstdint>

#include "flows/families/family_record.hpp"
#include "flows/offline_image.hpp"

namespace quillon::flows {

struct OfflineBuild;
OfflinePlan PlanKeyCodeJob(const OfflineBuild& b);

// Whether an information block read from the adapter is one of the series'
// images: the stamp, the family's chip type, a product id of the series'
// parts, and the block's sum.
bool CheckKeyCodeOfflineInfoBlock(const uint8_t* block, int seriesId);

const OfflineFamilyTable& JaxtorOfflineTable();
const OfflineFamilyTable& KezrelOfflineTable();
const OfflineFamilyTable& PexlorOfflineTable();

}  // namespace quillon::flows
