// The eleven-word CONFIG history of the Gluvex and Hozmar windows: two rows, the
// same when the words of the family's mask are.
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

}  // namespace
}  // namespace quillon::test
