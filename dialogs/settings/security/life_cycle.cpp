#include "dialogs/settings/security/life_cycle.hpp"

namespace quillon::settings {

int StageLevel(std::uint32_t value) {
  int level = 0;
  while (level < 32 && ((value >> level) & 1)) ++level;
  return level;
}

std::uint32_t StageValue(int level) {
  if (level <= 0) return 0;
  if (level >= 32) return 0xFFFFFFFFu;
  return (1u << level) - 1;
}

std::uint32_t StageOfRadio(int radio) { return radio < 0 ? 0 : StageValue(radio + 1); }

StageProposal ProposeStage(std::uint32_t current, std::uint32_t stage, bool forwardOnly) {
  const int c = StageLevel(current);
  int s = StageLevel(stage);
  if (forwardOnly) {
    if (s <= c) s = c + 1;
  } else if (s == 0) {
    s = 1;
  }
  if (s > kStageMaxLevel) s = kStageMaxLevel;
  return {s - 1, StageValue(s)};
}

StageRadios StageRadiosEnabled(bool update, bool forwardOnly, std::uint32_t current) {
  return {update && (!forwardOnly || current == 0), update && (!forwardOnly || current < 3), update};
}

}  // namespace quillon::settings
