// The whole sweep (see window_sweep.hpp) of windows that change with the part
// on the board: each is swept again on a part of its series that is not the
// default one, where the window offers other rows, dialogs and algorithms.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/window_sweep/window_sweep.hpp"

namespace quillon::test::sweep {
namespace {

// A series' window on another part of it.
struct PartVariant {
  const char* series;  // as the chooser names it
  const char* part;    // the part on the board, as the case is named
  void (*choose)(sim::ChipProfile&);
  std::vector<CannotWrite> cannotWrite;  // the rows the part leaves the window no way to write
};

// The chip of a part the catalogue names, in place of the series' default one.
template <const char* kPart>
void CatalogueChip(sim::ChipProfile& p) {
  const auto chip = sim::FindChip(kPart);
  ASSERT_TRUE(chip.has_value()) << "no simulated chip " << kPart;
  p = *chip;
}
// The Haxvel part whose flash its own algorithm reaches (its option bits say so).
void IlzmorOptions(sim::ChipProfile& p) { sim::ApplyPartOptions(p, "Ilzmor"); }

constexpr char kVexlin[] = "Vexlin";
constexpr char kMizrok[] = "Mizrok";

const PartVariant kVariants[] = {
    {"Haxvel Series", "Ilzmor", IlzmorOptions, {}},
    {"Uzvarn Series",
     "Vexlin kind",
     CatalogueChip<kVexlin>,
     {{"*", "SPROM", "the Vexlin kind has no SPROM: its row stays greyed"},
      {"*", "SPI flash", "the Vexlin kind has no SPI flash on its board: its row stays greyed"}}},
    {"Klozar Series", "Mizrok", CatalogueChip<kMizrok>, {}},
};

const PartVariant* VariantOf(const std::string& name) {
  for (const PartVariant& v : kVariants)
    if (name == std::string(v.series) + " on " + v.part) return &v;
  return nullptr;
}

std::vector<SweepCase> PartWindows() {
  std::vector<SweepCase> out;
  const auto windows = ChooserWindows();
  for (const PartVariant& v : kVariants) {
    const auto at =
        std::find_if(windows.begin(), windows.end(), [&](const SweepCase& c) { return c.name == v.series; });
    if (at != windows.end()) out.push_back({std::string(v.series) + " on " + v.part, at->index});
  }
  return out;
}

class PartSweep : public WindowSweep {};

TEST_P(PartSweep, EveryCommandOpensAndEveryRegionIsWritten) {
  const PartVariant* v = VariantOf(GetParam().name);
  ASSERT_NE(v, nullptr);
  series_ = v->series;
  choosePart_ = v->choose;
  cannotWriteHere_ = v->cannotWrite;
  SweepEveryCommand(GetParam());
}

INSTANTIATE_TEST_SUITE_P(OtherParts, PartSweep, ::testing::ValuesIn(PartWindows()), CaseTestName);

}  // namespace
}  // namespace quillon::test::sweep
