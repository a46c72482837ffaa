#include "catalogue/series_names.hpp"

#include <gtest/gtest.h>

#include <string>

#include "catalogue/chooser_models.hpp"
#include "catalogue/series.hpp"

namespace quillon::catalogue {
namespace {

TEST(SeriesNames, TypedNamesSelectTheirSeries) {
  const struct {
    const char* typed;
    int index;
  } cases[] = {
      {"Tazren", 2},
      {"tazren series", 2},
      {"ZELVIX", 89},
      {"Sylvex", 36},
      {"Lorzevin/Mavrizol", 16},
      {"mavrizol", 16},
      {"Belvorn", 48},
      {"Quavex", 77},
      {"8051 uvendar", 23},
      {"Fozrel", 0},
      {"Exzolt", 22},
      {"Nezvar", 61},
      // Family names: the family's lowest series.
      {"Cazmir", 6},
      {"Tazren_Fozrel", 2},
      {"tazren/fozrel", 2},
      {"Fexmar", 5},
      {"Luzmor", 91},
      {"Xezvol", 23},
      {"Yazrel", 38},
      {"Jaxtor", 70},
      {"Klozar", 9},
      {"Haxvel", 14},
      {"Nyxar", 84},
      {"Uzvarn", 26},
      // Names that are no series.
      {"", -1},
      {"Syl", -1},
      {"Sylvex2", -1},
      {"Series", -1},
      {"CDialog_Sylvex", -1},
      {"Tazren Fozrel", -1},
  };
  for (const auto& c : cases) EXPECT_EQ(FindSeriesByName(c.typed), c.index) << c.typed;
}

TEST(SeriesNames, EveryChooserNameSelectsItsOwnLine) {
  const auto list = BuildSeriesChooserList(nullptr);
  const auto names = ChooserShortNames();
  ASSERT_EQ(names.size(), list.size());
  for (size_t i = 0; i < list.size(); ++i) {
    EXPECT_EQ(names[i] + (list[i].seriesIndex == kAutoDetectIndex ? "" : " Series"), list[i].name);
    EXPECT_EQ(FindSeriesByName(names[i]), list[i].seriesIndex) << names[i];
    EXPECT_EQ(FindSeriesByName(list[i].name), list[i].seriesIndex) << list[i].name;
  }
}

TEST(SeriesNames, EveryFamilyNameSelectsASeriesOfItsDialog) {
  for (const SeriesEntry& row : SeriesTable()) {
    const std::string family = SeriesFamilyName(row.index);
    if (!row.dialogClass) {
      EXPECT_TRUE(family.empty()) << row.index;
      continue;
    }
    SCOPED_TRACE(family);
    ASSERT_FALSE(family.empty());
    const int index = FindSeriesByName(family);
    ASSERT_GE(index, 0);
    EXPECT_STREQ(GetSeries(index)->dialogClass, row.dialogClass);
  }
}

}  // namespace
}  // namespace quillon::catalogue
