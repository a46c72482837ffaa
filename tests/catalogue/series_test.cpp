#include <gtest/gtest.h>

#include <set>

#include "catalogue/series.hpp"

using namespace quillon::catalogue;

TEST(SeriesTable, HasNinetyThreeRowsByIndex) {
  ASSERT_EQ(SeriesTable().size(), 93u);
  for (int i = 0; i < kSeriesCount; ++i) {
    EXPECT_EQ(SeriesTable()[static_cast<size_t>(i)].index, i);
    EXPECT_EQ(uChipSeries[static_cast<size_t>(i)], SeriesTable()[static_cast<size_t>(i)].seriesId);
  }
  EXPECT_EQ(GetSeries(-1), nullptr);
  EXPECT_EQ(GetSeries(93), nullptr);
}

TEST(SeriesTable, EntriesWithoutDialog) {
  for (int i : {40, 55, 85, 90}) {
    SCOPED_TRACE(i);
    EXPECT_EQ(uChipSeries[static_cast<size_t>(i)], 0u);
    EXPECT_FALSE(SeriesHasDialog(i));
    EXPECT_EQ(GetSeries(i)->command, 0u);
  }
  EXPECT_EQ(uChipSeries[53], kAutoDetectSeriesId);
  EXPECT_STREQ(GetSeries(53)->name, "- Auto Detect -");
  EXPECT_FALSE(SeriesHasDialog(53));
  // Reachable only through "default_chip": a dialog but no name and no command.
  EXPECT_EQ(uChipSeries[91], 0u);
  EXPECT_STREQ(GetSeries(91)->dialogClass, "CDialog_Luzmor");
  EXPECT_EQ(GetSeries(91)->command, 0u);
}

struct SeriesRow {
  int index;
  uint32_t id;
  const char* name;
  const char* dialog;
  uint32_t command;
};

class SeriesRows : public testing::TestWithParam<SeriesRow> {};

TEST_P(SeriesRows, MatchTable) {
  const SeriesRow& r = GetParam();
  const SeriesEntry* e = GetSeries(r.index);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->seriesId, r.id);
  EXPECT_STREQ(e->name, r.name);
  EXPECT_STREQ(e->dialogClass, r.dialog);
  EXPECT_EQ(e->command, r.command);
  EXPECT_EQ(FindSeriesIndexByCommand(r.command), r.index);
}

INSTANTIATE_TEST_SUITE_P(Catalogue, SeriesRows,
                         testing::Values(SeriesRow{0, 2187, "Fozrel Series", "CDialog_Ryxvol", 8019},
                                         SeriesRow{1, 2188, "Sezmir Series", "CDialog_Ryxvol", 8027},
                                         SeriesRow{23, 2210, "8051 Uvendar Series", "CDialog_Xezvol", 8065},
                                         SeriesRow{26, 2212, "Uzvarn Series", "CDialog_Uzvarn", 8068},
                                         SeriesRow{56, 2511, "Hyzvol/Irzmar Series", "CDialog_Pexlor", 8031},
                                         SeriesRow{89, 2573, "Zelvix Series", "CDialog_Zelvix", 8138},
                                         SeriesRow{92, 2575, "Orzmel Series", "CDialog_Sylvex", 8139}));

TEST(SeriesTable, CazmirRowsKeepTheirOwnIds) {
  std::set<uint32_t> ids;
  for (int i : {6, 19, 20, 27, 30, 31, 37, 57, 58, 68, 78}) {
    EXPECT_STREQ(GetSeries(i)->dialogClass, "CDialog_Cazmir") << i;
    ids.insert(uChipSeries[static_cast<size_t>(i)]);
  }
  EXPECT_EQ(ids.size(), 11u);
}

TEST(SeriesTable, CommandsAndTemplates) {
  EXPECT_EQ(FindSeriesIndexByCommand(8021), 23);
  EXPECT_EQ(FindSeriesIndexByCommand(0), -1);
  EXPECT_EQ(FindSeriesIndexByCommand(8000), -1);
  std::set<uint32_t> seen;
  for (const SeriesEntry& e : SeriesTable()) {
    if (e.command) {
      EXPECT_TRUE(seen.insert(e.command).second) << e.command;
    }
    if (e.extraCommand) {
      EXPECT_TRUE(seen.insert(e.extraCommand).second);
    }
    EXPECT_EQ(e.templateId, (e.index == 26 || e.index == 46 || e.index == 73) ? 230u : 0u);
    EXPECT_EQ(e.voiceChip, e.index == 9 || e.index == 14);
  }
}

TEST(SeriesTable, FindByIdTakesLowestIndex) {
  EXPECT_EQ(FindSeriesIndexById(2465), 53);
  EXPECT_EQ(FindSeriesIndexById(2188), 1);
  EXPECT_EQ(FindSeriesIndexById(0), -1);
  EXPECT_EQ(FindSeriesIndexById(1234), -1);
}

TEST(SeriesTable, EngineViewDiffersOnlyWhereItShould) {
  EXPECT_STREQ(EngineSeriesName(6), "Cazmir Series");
  EXPECT_STREQ(GetSeries(6)->name, "Bovzenar Series");
  EXPECT_STREQ(EngineSeriesName(85), "Lyxen Series");
  EXPECT_STREQ(EngineSeriesName(91), "Luzmor Shared Driver Sample");
  int rows = 0;
  for (int i = 0; i < kSeriesCount; ++i) rows += EngineSeriesName(i) != nullptr;
  EXPECT_EQ(rows, 88);
  for (int i : {40, 55, 89, 90, 92}) EXPECT_EQ(EngineSeriesName(i), nullptr) << i;
  EXPECT_STREQ(EngineSeriesName(0), "Fozrel Series");
}
