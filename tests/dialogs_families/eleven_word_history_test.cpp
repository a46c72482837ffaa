// The eleven-word CONFIG histories: the Gluvex and Hozmar windows' two rows, the
// same when the words of the family's mask are; the Novrix and Ozlenar
// windows' rows, shown three lines a set.
#include <gtest/gtest.h>

#include <array>
#include <deque>

#include "dialogs/families/config_history.hpp"

namespace quillon::test {
namespace {

using Row = std::array<uint32_t, 11>;

Row Words11(uint32_t c0, uint32_t c3, uint32_t c8) {
  Row r;
  r.fill(0xFFFFFFFFu);
  r[0] = c0, r[3] = c3, r[8] = c8;
  return r;
}

TEST(ElevenWordHistory, KeepsTwoRowsAndComparesTheWordsOfItsMask) {
  // Gluvex: CONFIG0, 1, 2, 8 and 10 make two rows the same.
  constexpr uint32_t kGluvexMask = 0x507u;
  std::deque<Row> h;
  families::AddConfigHistoryMasked(h, Words11(1, 0, 0), kGluvexMask, 2);
  families::AddConfigHistoryMasked(h, Words11(2, 0, 0), kGluvexMask, 2);
  // Differs only in CONFIG3: the same row, moved to the front with its new words.
  families::AddConfigHistoryMasked(h, Words11(1, 7, 0), kGluvexMask, 2);
  ASSERT_EQ(h.size(), 2u);
  EXPECT_EQ(h[0], Words11(1, 7, 0));
  EXPECT_EQ(h[1], Words11(2, 0, 0));
  // Differs in CONFIG8: a row of its own; the oldest goes.
  families::AddConfigHistoryMasked(h, Words11(1, 7, 9), kGluvexMask, 2);
  ASSERT_EQ(h.size(), 2u);
  EXPECT_EQ(h[0], Words11(1, 7, 9));
  EXPECT_EQ(h[1], Words11(1, 7, 0));
  // Hozmar compares all eleven words: CONFIG3 alone makes another row.
  std::deque<Row> z;
  families::AddConfigHistoryMasked(z, Words11(1, 0, 0), 0x7FFu, 2);
  families::AddConfigHistoryMasked(z, Words11(1, 7, 0), 0x7FFu, 2);
  EXPECT_EQ(z.size(), 2u);
}

// The Novrix and Ozlenar history: every addition drops one oldest row once it
// holds two, so additions never grow it beyond two but a longer stored
// history keeps its length.
TEST(ElevenWordHistory, OldestOnceKeepsAStoredHistorysLength) {
  const Row a = Words11(1, 0, 0), b = Words11(2, 0, 0), c = Words11(3, 0, 0);
  std::deque<Row> h;
  auto add = [&](const Row& r) { families::AddConfigHistory(h, r, 11, 2, families::HistoryTrim::OldestOnce); };
  add(a);
  EXPECT_EQ(h, std::deque<Row>({a}));
  add(b);
  EXPECT_EQ(h, std::deque<Row>({b, a}));
  add(c);
  EXPECT_EQ(h, std::deque<Row>({c, b}));
  add(b);
  EXPECT_EQ(h, std::deque<Row>({b, c}));
  std::deque<Row> stored;
  for (uint32_t r = 0; r < 5; ++r) stored.push_back(Words11(10 + r, 0, 0));
  h = stored;
  add(a);
  ASSERT_EQ(h.size(), 5u);
  EXPECT_EQ(h.front(), a);
  EXPECT_EQ(h.back(), stored[3]);
}

// Sets shown in three lines: any line of a set chooses it; the history's header
// and each of its first set's lines choose its newest row.
TEST(ElevenWordHistory, AnyLineOfASetChoosesTheSet) {
  struct Case {
    int row;
    bool valid;
    int source, historyRow;
  };
  const Case cases[] = {
      {0, false, families::kConfigFromHistory, -1},  {1, true, families::kConfigFromChip, -1},
      {4, true, families::kConfigFromChip, -1},      {5, true, families::kConfigFromAdapter, -1},
      {8, true, families::kConfigFromAdapter, -1},   {9, true, families::kConfigFromHistory, 0},
      {10, true, families::kConfigFromHistory, 0},   {12, true, families::kConfigFromHistory, 0},
      {13, true, families::kConfigFromHistory, 1},   {15, true, families::kConfigFromHistory, 1},
      {16, false, families::kConfigFromHistory, -1},
  };
  for (const Case& c : cases) {
    const families::ConfigHistoryChoice got = families::ChooseConfigHistoryRow(c.row, 2, 3);
    EXPECT_EQ(got.valid, c.valid) << c.row;
    if (!c.valid) continue;
    EXPECT_EQ(got.source, c.source) << c.row;
    EXPECT_EQ(got.historyRow, c.historyRow) << c.row;
  }
  // One line a set: the rows every other window's box has.
  EXPECT_EQ(families::ChooseConfigHistoryRow(2, 1).source, families::kConfigFromChip);
  EXPECT_EQ(families::ChooseConfigHistoryRow(4, 1).source, families::kConfigFromAdapter);
  EXPECT_EQ(families::ChooseConfigHistoryRow(6, 1).historyRow, 0);
  EXPECT_FALSE(families::ChooseConfigHistoryRow(7, 1).valid);
}

}  // namespace
}  // namespace quillon::test
