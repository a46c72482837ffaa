// The sweep of every window the chooser lists (see window_sweep.hpp).
#include <gtest/gtest.h>

#include <cctype>
#include <memory>
#include <string>

#include "tests/window_sweep/window_sweep.hpp"

namespace quillon::test::sweep {

TEST_P(WindowSweep, EveryCommandOpensAndEveryRegionIsWritten) {
  series_ = GetParam().name;
  SweepEveryCommand(GetParam());
}

INSTANTIATE_TEST_SUITE_P(ChooserList, WindowSweep, ::testing::ValuesIn(ChooserWindows()), SweepCaseName);

}  // namespace quillon::test::sweep
