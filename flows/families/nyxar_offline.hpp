#pragma once
// The Nyxar offline image's table: where its information block records each
// part's length, and which blocks the Nyxar window takes as its own.
#include <cstdint>
#include <vector>

#include "flows/offline_image.hpp"

namespace quillon::flows {

// A Nyxar block: the stamp, the family code, a part id of the family (bits
// 27-20 0x83, bits 15-12 1 or 2: every part of the series, not only the first
// one) and the sum.
bool CheckNyxarOfflineInfoBlock(const uint8_t* block, int seriesId);
const OfflineFamilyTable& NyxarOfflineTable();

// The data flash as the chip's scrambler stores it: each byte XOR-ed with the
// key's byte of its address within the word (its own inverse).
void XorNyxarDataFlash(std::vector<uint8_t>& bytes, uint32_t address, uint32_t key);

// The image of a Start in offline mode (or for an image file): the regions of
// the job in image order, the one-time entries, the region table with each
// part's address, the CONFIG words with the chip setting, the RAM the
// algorithms run in and the execute-only regions the settings set.
struct OfflineBuild;
struct OfflinePlan;
OfflinePlan PlanNyxarJob(const OfflineBuild& build);

}  // namespace quillon::flows
