#pragma once
// The Quzane offline image: its six parts with their start words, the
// page-wise banks cut into 256-byte pieces at their target's steps, and the
// adapter's block with the key code and the life-cycle stage to set.
#include <cstdint>

#include "flows/offline_image.hpp"

namespace quillon::flows {

// A Quzane block: the stamp, family code 0x600, a part id of the family (bits
// 27-20 0x87, bits 15-12 0 to 5, bits 7-0 free, bits 11-8 0 or 1) and the sum.
bool CheckQuzaneOfflineInfoBlock(const uint8_t* block, int seriesId);
const OfflineFamilyTable& QuzaneOfflineTable();

struct OfflineBuild;
struct OfflinePlan;
OfflinePlan PlanQuzaneJob(const OfflineBuild& build);

}  // namespace quillon::flows
