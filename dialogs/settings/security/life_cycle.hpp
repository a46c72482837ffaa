#pragma once
// Product life-cycle stages: value 2^L - 1 for level L (0 before OEM, 1 OEM,
// 3 Deployed, 7 RMA). A page normally offers only stages ahead of the chip's
// current one (RMA always); a page without that rule offers every stage.
#include <cstdint>

namespace quillon::settings {

inline constexpr int kStageMaxLevel = 3;
// Level of a stage value; a value outside 0/1/3/7 counts its low one bits.
int StageLevel(std::uint32_t value);
std::uint32_t StageValue(int level);
// The stage of the selected radio (0 OEM, 1 Deployed, 2 RMA); none gives 0.
std::uint32_t StageOfRadio(int radio);

struct StageProposal {
  int radio = -1;
  std::uint32_t stage = 0;
};
// The stage a page proposes when it opens, made once from what the chip is in
// and what the caller last chose.
StageProposal ProposeStage(std::uint32_t current, std::uint32_t stage, bool forwardOnly);

struct StageRadios {
  bool oem = false, deployed = false, rma = false;
  bool operator==(const StageRadios&) const = default;
};
StageRadios StageRadiosEnabled(bool update, bool forwardOnly, std::uint32_t current);

}  // namespace quillon::settings
