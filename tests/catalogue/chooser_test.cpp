#include <gtest/gtest.h>

#include "catalogue/chooser_models.hpp"
#include "catalogue/series.hpp"

using namespace quillon::catalogue;

namespace {

std::string TableName(int index, uint32_t) { return GetSeries(index)->name; }

TEST(SeriesChooserList, ListsNamedSeriesInNameOrder) {
  const std::vector<ChooserEntry> list = BuildSeriesChooserList(TableName);
  // 93 rows less the five with id 0 (40, 55, 85, 90, 91).
  EXPECT_EQ(list.size(), 88u);
  for (std::size_t i = 1; i < list.size(); ++i) EXPECT_LT(list[i - 1].name, list[i].name);
  EXPECT_EQ(list.front().name, "- Auto Detect -");
  EXPECT_EQ(list.front().seriesIndex, 53);
  EXPECT_EQ(list[1].name, "8051 Uvendar Series");
  for (const ChooserEntry& e : list) {
    EXPECT_NE(uChipSeries[static_cast<size_t>(e.seriesIndex)], 0u);
  }
}

TEST(SeriesChooserList, DuplicateNameKeepsLowestIndex) {
  // A string table whose translation gives two series the same text.
  auto nameOf = [](int index, uint32_t id) -> std::string {
    if (index == 1 || index == 0) return "Same";
    return "uChipSeries[" + std::to_string(index) + "]/" + std::to_string(id);
  };
  const std::vector<ChooserEntry> list = BuildSeriesChooserList(nameOf);
  EXPECT_EQ(list.size(), 87u);
  int found = 0;
  for (const ChooserEntry& e : list)
    if (e.name == "Same") {
      ++found;
      EXPECT_EQ(e.seriesIndex, 0);
    }
  EXPECT_EQ(found, 1);
}

TEST(SeriesChooserList, Preselection) {
  const std::vector<ChooserEntry> list = BuildSeriesChooserList(TableName);
  const int pos = FindChooserPosition(list, 36);
  EXPECT_EQ(list[static_cast<size_t>(pos)].name, "Sylvex Series");
  EXPECT_EQ(FindChooserPosition(list, 40), 0);  // not listed: the first entry
  EXPECT_EQ(FindChooserPosition(list, 999), 0);
}

const std::vector<LanguageOption> kLanguages = {
    {0x0C09, "English"}, {0x0804, "Simplified Chinese"}, {0x0404, "Traditional Chinese"}};

TEST(ChipSelectModel, SelectionAndLanguage) {
  ChipSelectModel m({"A", "B", "C"}, 0x0C09, 2, kLanguages);
  EXPECT_EQ(ChipSelectModel::kTemplateId, 112u);
  EXPECT_EQ(m.GetSelectedIndex(), 2);
  EXPECT_TRUE(m.CanConfirm());
  EXPECT_FALSE(m.Select(3));
  EXPECT_FALSE(m.Select(-1));
  EXPECT_EQ(m.GetSelectedIndex(), 2);
  EXPECT_TRUE(m.Select(0));
  EXPECT_EQ(m.GetSelectedIndex(), 0);

  uint16_t lang = 0;
  EXPECT_FALSE(m.GetLanguageChoice(&lang));
  EXPECT_EQ(lang, 0x0C09);
  EXPECT_EQ(m.SelectedLanguageRow(), 0);
  EXPECT_TRUE(m.SelectLanguage(1));
  EXPECT_TRUE(m.GetLanguageChoice(&lang));
  EXPECT_EQ(lang, 0x0804);
  EXPECT_FALSE(m.SelectLanguage(3));
  EXPECT_TRUE(m.SelectLanguage(0));  // back to the language in effect: no change
  EXPECT_FALSE(m.GetLanguageChoice(&lang));
  EXPECT_FALSE(m.GetLanguageChoice(nullptr));
}

TEST(ChipSelectModel, OutOfRangePreselectionAndEmptyList) {
  ChipSelectModel m({"A", "B"}, 0x0409, 7, kLanguages);
  EXPECT_EQ(m.GetSelectedIndex(), 0);
  EXPECT_EQ(m.SelectedLanguageRow(), -1);  // a language with no row
  ChipSelectModel empty({}, 0x0C09, 0, kLanguages);
  EXPECT_EQ(empty.GetSelectedIndex(), -1);
  EXPECT_FALSE(empty.CanConfirm());
  EXPECT_FALSE(empty.Select(0));
}

TEST(PartNoSelectModel, ChoicesOfTheKey) {
  PartNoSelectModel m(245, 2461);
  EXPECT_EQ(m.TemplateId(), 245u);
  ASSERT_EQ(m.Choices().size(), 2u);
  EXPECT_EQ(m.GetSelectedChoice(), 0);
  EXPECT_TRUE(m.Select(1));
  EXPECT_EQ(m.GetSelectedChoice(), 1);
  EXPECT_EQ(m.Choices()[1].seriesIndex, 34);
  EXPECT_EQ(m.Choices()[0].seriesIndex, 39);
  EXPECT_FALSE(m.Select(2));

  PartNoSelectModel none(245, 2198);
  EXPECT_TRUE(none.Choices().empty());
  EXPECT_EQ(none.GetSelectedChoice(), -1);
  EXPECT_FALSE(none.CanConfirm());

  ASSERT_NE(FindPartNumberChoice(2461, 1), nullptr);
  EXPECT_EQ(FindPartNumberChoice(2461, 1)->seriesIndex, 34);
  EXPECT_EQ(FindPartNumberChoice(2461, 2), nullptr);
  EXPECT_EQ(FindPartNumberChoice(2198, 0), nullptr);
}

}  // namespace
