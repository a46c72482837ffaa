#pragma once
// What the simulated adapter recorded of a chip erase since a mark taken
// before it: the erases it ran, and the clocks of the resets that led them.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "sim/sim_adapter.hpp"

namespace quillon::test {

// The target erases after the first `mark` ones.
inline std::vector<sim::SimAdapter::TargetErase> ErasesSince(sim::SimAdapter& adapter, size_t mark) {
  std::vector<sim::SimAdapter::TargetErase> erases = adapter.TargetErases();
  erases.erase(erases.begin(), erases.begin() + static_cast<std::ptrdiff_t>(mark));
  return erases;
}

// The clocks (kHz) of the erase's resets after the first `mark` resets: each
// attempt connects again at a clock of its own.
inline std::vector<uint32_t> EraseResetClocksSince(sim::SimAdapter& adapter, size_t mark) {
  std::vector<uint32_t> clocks;
  const auto resets = adapter.Resets();
  for (size_t i = mark; i < resets.size(); ++i)
    if (resets[i][0] == 4 && resets[i][1] == 0) clocks.push_back(resets[i][4]);
  return clocks;
}

}  // namespace quillon::test
