// The small helpers of the offline-image builders, and the series a stored
// header names.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <set>

#include "flows/offline_area.hpp"
#include "platform/text/string_ids.hpp"
#include "platform/text/string_table.hpp"

namespace quillon::test {
namespace {

using Bytes = std::vector<uint8_t>;

TEST(PadBuffer, GrowsToWholeBlocksAndCountsThem) {
  struct Case {
    Bytes in;
    uint32_t block;
    uint8_t fill;
    Bytes out;
    uint32_t blocks;
  };
  const Case cases[] = {
      {{1, 2, 3, 4, 5}, 4, 0xFF, {1, 2, 3, 4, 5, 0xFF, 0xFF, 0xFF}, 2},
      {{1, 2, 3, 4}, 4, 0xFF, {1, 2, 3, 4}, 1},  // already whole: unchanged
      {{}, 4, 0xFF, {}, 0},
      {{9}, 3, 0x00, {9, 0, 0}, 1},
      {{1, 2}, 0, 0xFF, {1, 2}, 0},  // no block size: nothing to pad to
  };
  for (const Case& c : cases) {
    Bytes data = c.in;
    EXPECT_EQ(flows::PadBuffer(data, c.block, c.fill), c.blocks);
    EXPECT_EQ(data, c.out);
  }
}

TEST(ScrambleBuffer, FollowsTheRecurrenceAndUndoesItself) {
  struct Case {
    uint32_t seed;
    std::string key;
    Bytes in, out;
  };
  // s: 0, 1, 14, 183 ; key byte 'A' = 0x41.
  // seed 0xFFFFFFFF: s = -1, -12, -155 ; low bytes of s + 0x41 + ...
  const Case cases[] = {
      {0, "A", {0, 0, 0, 0}, {0x41, 0x42, 0x4F, 0xF8}},
      {0, "AB", {0, 0, 0}, {0x41, 0x43, 0x4F}},
      {0xFFFFFFFFu, "A", {0x10, 0x20, 0x30}, {0x10 ^ 0x40, 0x20 ^ 0x35, 0x30 ^ 0xA6}},
      {0x1234, "\x80", {0}, {0xB4}},  // key bytes count as unsigned
      {7, "", {1, 2, 3}, {1, 2, 3}},  // an empty key changes nothing
  };
  for (const Case& c : cases) {
    Bytes data = c.in;
    flows::ScrambleBuffer(c.seed, data, c.key);
    EXPECT_EQ(data, c.out) << c.seed << " " << c.key;
    flows::ScrambleBuffer(c.seed, data, c.key);
    EXPECT_EQ(data, c.in);
  }
}

TEST(Random32, DrawsFreshValues) {
  std::set<uint32_t> seen;
  for (int i = 0; i < 8; ++i) seen.insert(flows::Random32());
  EXPECT_GT(seen.size(), 6u);
}

TEST(LocalTimeSeconds, ShiftsByTheLocalOffset) {
  const char* old = std::getenv("TZ");
  const std::string saved = old ? old : "";
  for (const auto& [zone, offset] :
       {std::pair<const char*, int64_t>{"UTC0", 0}, {"<+03>-3", 3 * 3600}, {"<-0530>5:30", -(5 * 3600 + 1800)}}) {
    setenv("TZ", zone, 1);
    tzset();
    const int64_t now = std::time(nullptr);
    EXPECT_NEAR(static_cast<double>(flows::LocalTimeSeconds() - now), static_cast<double>(offset), 2.0) << zone;
  }
  if (old)
    setenv("TZ", saved.c_str(), 1);
  else
    unsetenv("TZ");
  tzset();
}

TEST(EndsWith, ComparesTheLastBytes) {
  EXPECT_TRUE(flows::EndsWith("image.bin", ".bin"));
  EXPECT_TRUE(flows::EndsWith("a", ""));
  EXPECT_FALSE(flows::EndsWith("bin", ".bin"));
  EXPECT_FALSE(flows::EndsWith("image.BIN", ".bin"));
}

TEST(FormatOfflineChipSeries, NamesTheSeriesOfAStoredChip) {
  auto text = [](unsigned id) { return text::Load(id, ""); };
  struct Case {
    uint32_t code, id;
    std::string want;
  };
  const Case cases[] = {
      {1, 0x12345678u, "Fozrel Series or Sezmir Series"},
      {1, 0x10295ABCu, text(IDS_BEXLORN_SERIES)},  // only bits 27..12 count
      {1, 0x10051877u, text(IDS_UXMIRA_SERIES)},
      {3, 0x30005A10u, text(IDS_EXZOLT_SERIES)},
      {3, 0x30005A11u, text(IDS_TAZREN_SERIES)},
      {258, 0x0C01230Bu, text(IDS_TOLVAZER_SERIES)},  // the exact id before its group
      {258, 0x0C0123FFu, text(IDS_YAZREL_SERIES)},
      {258, 0x00B05123u, text(IDS_DYZMAR_SERIES)},
      {258, 0x00000001u, text(IDS_AXMOOR_SERIES)},
      {260, 0x600005u, text(IDS_ROZVELIN_SERIES)},
      {260, 0x600007u, text(IDS_GRIZVO_SERIES)},
      {526, 0x00001231u, text(IDS_WILTRAX_SERIES)},
      {526, 0x00001232u, text(IDS_CROZEN_SERIES)},
      {650, 0x16000000u, text(IDS_ZAMVORN_SERIES)},
      {922, 0x033031A7u, text(IDS_OZLENAR_SERIES)},
      {922, 0x03302100u, text(IDS_OZLENAR_SERIES)},
      {922, 0x06300100u, text(IDS_ABZIREL_SERIES)},
      {922, 0x03300200u, text(IDS_NOVRIX_SERIES)},
      {801, 0x261000u, text(IDS_FRAZZIK_SERIES)},
      {801, 0x235FFFu, text(IDS_JOZREK_SERIES)},
      {801, 0x300000u, ""},
      {1536, 0x18700000u, text(IDS_QUZANE_SERIES)},
      {2048, 0x0FFFFFFFu, text(IDS_XEZVOL_SERIES)},
      {2048, 0x10000000u, text(IDS_NOZVARIL_SERIES)},
      {2048, 0x2ABCDEF0u, text(IDS_VASKORN_SERIES)},
      {2048, 0x30000000u, text(IDS_XEZVOL_SERIES)},
      {298, 0, text(IDS_SYLVEX_SERIES)},
      {2, 0x12345678u, ""},  // no series uses the code
  };
  for (const Case& c : cases)
    EXPECT_EQ(flows::FormatOfflineChipSeries(c.code, c.id).str(), c.want) << c.code << " " << std::hex << c.id;
  EXPECT_EQ(text(IDS_XEZVOL_SERIES), "8051 Uvendar Series");
}

}  // namespace
}  // namespace quillon::test
