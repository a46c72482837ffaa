#pragma once
// The offline image of the Zelvix window: the Yoxmer design's image (see
// tz_m55_offline.hpp) with the data flash at the Novrix design's words, the
// protection words after the boundary word, and no external flash.
// Window-free.
#include <cstdint>

#include "flows/families/tz_m55_offline.hpp"

namespace quillon::flows {

using ZelvixOfflineInput = TzM55OfflineInput;
using ZelvixOfflineChoice = TzM55OfflineChoice;

// The family's slots of the image and of reading it back.
void FillZelvixOfflineRegions(OfflineFamilyTable& table);
const TzM55OfflineLayout& ZelvixOfflineLayout();

// The execute-only control code of a region's control value: 10 -> 3, 80 -> 1,
// 90 -> 0, any other -> 2.
inline uint32_t ZelvixXomControlCode(uint32_t control) { return TzM55XomControlCode(control); }

// The debug-protection request word of the settings block.
inline uint32_t ZelvixDpmOptionWord(const ZelvixOfflineInput& in) { return TzM55DpmOptionWord(in); }

// Throws the region's range text or the text of a build without a chip,
// before anything is written.
OfflinePlan PlanZelvixOffline(const ZelvixOfflineInput& in);

}  // namespace quillon::flows
