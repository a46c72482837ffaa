// Chips named as the program names its series and families: each is a part of
// that series from the catalogue.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "catalogue/part_tables.hpp"
#include "catalogue/series.hpp"
#include "catalogue/series_names.hpp"
#include "sim/parts/part_chip.hpp"
#include "sim/target/family_profiles.hpp"

namespace quillon::test {
namespace {

bool SeriesHasParts(int index) {
  const auto parts = catalogue::KnownChips();
  return std::any_of(parts.begin(), parts.end(), [&](const catalogue::KnownChip& k) { return k.seriesIndex == index; });
}

// Whether a catalogue part of the series has the chip's identity words; an
// 8051 part's id is its product id over its device id.
bool IsPartOfSeries(const sim::ChipProfile& chip, int index) {
  for (const catalogue::KnownChip& k : catalogue::KnownChips())
    if (k.seriesIndex == index && k.productId == chip.pdid && k.deviceId == chip.partId2) return true;
  return false;
}

bool Is8051PartOfSeries(const sim::Chip8051Config& chip, int index) {
  for (const catalogue::KnownChip& k : catalogue::KnownChips())
    if (k.seriesIndex == index && k.kind == catalogue::ChipKind::Part8051 &&
        k.deviceId == (chip.pid << 16 | chip.deviceId))
      return true;
  return false;
}

TEST(SeriesChips, EverySeriesAndFamilyNameChoosesAChipOfItsSeries) {
  std::vector<std::string> names;
  for (const std::string& n : catalogue::ChooserShortNames())
    if (catalogue::FindSeriesByName(n) != catalogue::kAutoDetectIndex) names.push_back(n);
  for (const catalogue::SeriesEntry& row : catalogue::SeriesTable())
    if (row.dialogClass) names.push_back(catalogue::SeriesFamilyName(row.index));
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    const int index = catalogue::FindSeriesByName(name);
    ASSERT_GE(index, 0);
    if (const auto chip = sim::FindChip(name)) {
      // A family's own chip stays where the family serves the series the
      // name opens; otherwise the name chooses a chip of that series.
      const std::vector<int> own = sim::FamilySeries(name);
      const bool familyChip = sim::FamilyBaseProfile(name) && std::find(own.begin(), own.end(), index) != own.end();
      if (SeriesHasParts(index) && !familyChip) {
        EXPECT_TRUE(IsPartOfSeries(*chip, index));
      }
      continue;
    }
    const auto chip8051 = sim::Part8051Chip(name);
    ASSERT_TRUE(chip8051) << "no chip for series " << index;
    EXPECT_TRUE(Is8051PartOfSeries(*chip8051, index));
  }
}

// The three windows' series get their own series' default part: the one with
// the family chip's identity where the series has it.
TEST(SeriesChips, DefaultPartsOfTheWindowedSeries) {
  for (const char* name : {"Sylvex", "Brixol", "Rizvol", "Quorvane", "Crozen", "Wiltrax", "Orzmel", "Tazren", "Exzolt",
                           "Azkelor", "Lozrin", "Nezvar"}) {
    SCOPED_TRACE(name);
    const int index = catalogue::FindSeriesByName(name);
    const auto chip = sim::FindChip(name);
    ASSERT_TRUE(chip);
    EXPECT_TRUE(IsPartOfSeries(*chip, index));
    const auto byIndex = sim::SeriesChip(index);
    ASSERT_TRUE(byIndex);
    EXPECT_EQ(chip->pdid, byIndex->pdid);
    EXPECT_EQ(chip->partId2, byIndex->partId2);
  }
  // A family whose own chip is a part of another of its series (Pexlor's is
  // a Gavzorn part) gives the chip of the series its name opens (Hyzvol).
  const auto pexlor = sim::FindChip("Pexlor");
  ASSERT_TRUE(pexlor);
  EXPECT_TRUE(IsPartOfSeries(*pexlor, catalogue::FindSeriesByName("Pexlor")));
  EXPECT_EQ(pexlor->pdid, sim::SeriesChip(catalogue::FindSeriesByName("Hyzvol/Irzmar"))->pdid);
  // The family chip and its series' default part are the same chip.
  EXPECT_EQ(sim::FindChip("Sylvex")->pdid, sim::SeriesChip(36)->pdid);
  EXPECT_EQ(sim::FindChip("sylvex series")->partId2, sim::FindChip("Sylvex")->partId2);
}

// The shared-driver sample has no parts of its own: it drives a Krivax chip.
TEST(SeriesChips, SharedDriverSampleDrivesAKrivaxChip) {
  const auto chip = sim::FindChip("Luzmor");
  ASSERT_TRUE(chip);
  EXPECT_EQ(chip->pdid, sim::FindChip("Krivax")->pdid);
}

TEST(SeriesChips, UnknownNamesChooseNothing) {
  for (const char* name : {"", "Nosuch", "Tazren Fozrel", "- Auto Detect -"}) {
    EXPECT_FALSE(sim::FindChip(name)) << name;
    EXPECT_FALSE(sim::Part8051Chip(name)) << name;
  }
}

}  // namespace
}  // namespace quillon::test
