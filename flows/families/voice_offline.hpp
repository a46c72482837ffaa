#pragma once
// The voice chips' offline image: the information block of family code 4, the
// APROM and, on a Klozar image for a Pro adapter, the board's SPI flash
// algorithm and data. The image always goes into the adapter's offline flash;
// the adapter's header names the series.
#include <cstdint>

#include "flows/offline_image.hpp"

namespace quillon::flows {

// The board flash's algorithm among the image's parts.
inline constexpr int kVoicePartSpiAlgorithm = 140;

// A voice block: the stamp, family code 4, at most 20 CONFIG bytes and the sum
// of the words from 4 on.
bool CheckVoiceOfflineInfoBlock(const uint8_t* block, int seriesId);
const OfflineFamilyTable& VoiceOfflineImageTable();

struct OfflineBuild;
OfflinePlan PlanVoiceOffline(const OfflineBuild& build);

}  // namespace quillon::flows
