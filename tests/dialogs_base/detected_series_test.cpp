// Which series a refused chip may belong to, the message offered for it, and
// the part-number choice of the series with two part groups.
#include <gtest/gtest.h>

#include "catalogue/series.hpp"
#include "dialogs/base/detected_series.hpp"
#include "platform/text/string_ids.hpp"
#include "platform/text/string_table.hpp"

namespace quillon::test {
namespace {

using dialogs::CheckDetectedSeries;

// Ending shared by the messages that name at least one series; the message for an empty list goes
// without it.
const std::string kConfirm =
    ".\n\nPlease check if correct chip type was selected.\nIf not, click button \"Cancel\" to disconnect from target "
    "chip, and then click the menu to select new chip type.\n";

TEST(DetectedSeriesMessage, JoinsTheLastCandidateWithOr) {
  text::UseBuiltInLanguage();
  struct Case {
    std::vector<UINT> candidates;
    std::string want;
  };
  // Only the last name is joined with "or"; earlier ones are separated by a bare space. Three
  // candidates therefore read "Fozrel Series Sezmir Series or Tazren Series".
  const Case cases[] = {
      {{}, "Target flash is unknown."},
      {{IDS_FOZREL_SERIES}, "Probably the target chip type is Fozrel Series" + kConfirm},
      {{IDS_FOZREL_SERIES, IDS_SEZMIR_SERIES},
       "Probably the target chip type is Fozrel Series or Sezmir Series" + kConfirm},
      {{IDS_FOZREL_SERIES, IDS_SEZMIR_SERIES, IDS_TAZREN_SERIES},
       "Probably the target chip type is Fozrel Series Sezmir Series or Tazren Series" + kConfirm},
  };
  for (const Case& c : cases) EXPECT_EQ(dialogs::FormatDetectedSeriesMessage(c.candidates).str(), c.want);
}

TEST(CheckDetectedSeries, OffersTheSeriesTheDecodersRecognise) {
  text::UseBuiltInLanguage();
  // The series the window is on, handed in as the fallback: rows without candidates expect it back
  // unchanged. The Sylvex row also expects 36, so there the candidate list is what shows that the
  // chip was recognised.
  constexpr int kCurrent = 36;
  struct Case {
    const char* what;
    int mode;
    uint32_t word0, word1;
    const char* partName;
    std::vector<UINT> candidates;
    int series;
  };
  // The same words can lead to different series. 0x00D52100 with 0xD521 gives series 39 when the
  // part name begins with Jovreziv and 34 otherwise. For the 8051 rows the first word decides:
  // 0x4B21 gives 62 with 0x1D00 and 23 with zero. Two decoders that agree leave the same candidate
  // twice, as in the Krivax row.
  const Case cases[] = {
      {"Fozrel by the Ryxvol decoder", 0, 0x10050000u, 0x1040u, "FZR050ZE2AE", {IDS_FOZREL_SERIES}, 0},
      {"Nezvar by the Azkelor group's decoder", 0, 0x01D12000u, 0x6B40u, "", {IDS_NEZVAR_SERIES}, 61},
      {"Lozrin by the Azkelor group's decoder", 0, 0x00C05200u, 0x4D90u, "", {IDS_LOZRIN_SERIES}, 29},
      {"Drazmir with a Jovreziv part name", 0, 0x00D52100u, 0xD521u, "Jovreziv521KG", {IDS_JOVREZIV_SERIES}, 39},
      {"Drazmir with another part name", 0, 0x00D52100u, 0xD521u, "DRZ521KG", {IDS_DRAZMIR_SERIES}, 34},
      {"Dyzmar with a Jovreziv part name", 0, 0x00B05100u, 0x5A41u, "JOVREZIV051SE", {IDS_JOVREZIV_SERIES}, 39},
      {"Dyzmar with the Nalzeri name a UCID gives", 0, 0x00B05000u, 0x5A40u, "NALZERI0001", {IDS_JOVREZIV_SERIES}, 39},
      {"Dyzmar with a Dyzmar part name", 0, 0x00B05000u, 0x5A40u, "DYZ050SE3AE", {IDS_DYZMAR_SERIES}, 33},
      {"Frazzik with a Qovaltri part name in any case",
       0,
       0x00261000u,
       0x3942u,
       "qovaltri610kg",
       {IDS_QOVALTRI_SERIES},
       44},
      {"an audio chip", 0, 0x00600004u, 0x0B001300u, "", {IDS_ROZVELIN_SERIES}, 68},
      {"a part the plain lookup knows", 0, 0x01130000u, 0x4F93u, "", {IDS_SYLVEX_SERIES}, 36},
      {"two decoders know a Krivax part", 0, 0xA0514000u, 0x5140u, "", {IDS_KRIVAX_SERIES, IDS_KRIVAX_SERIES}, 47},
      {"a family name no row lists", 0, 0x10050300u, 0x1340u, "HLV053ZE2AE", {}, kCurrent},
      {"nothing knows the chip", 0, 0, 0, "", {}, kCurrent},
      {"an 8051 part", 1, 0x00001D00u, 0x4B21u, "", {IDS_NOZVARIL_SERIES}, 62},
      {"the same 8051 device id without a product id", 1, 0x00000000u, 0x4B21u, "", {IDS_XEZVOL_SERIES}, 23},
      // The 8051 lookup knows the part but the message names no series for it:
      // agreeing must not switch to a series the user was never shown.
      {"an 8051 part without a listed series", 1, 0x00000000u, 0x1252u, "", {}, kCurrent},
      {"a key-code part", 2, 0x08003000u, 0, "", {IDS_KEZREL_SERIES}, 72},
      {"a Nyxar part", 2, 0x08301000u, 0, "", {IDS_NYXAR_SERIES}, 84},
  };
  for (const Case& c : cases) {
    const auto found = CheckDetectedSeries(c.word0, c.word1, CString(c.partName), nullptr, c.mode, kCurrent);
    EXPECT_EQ(found.candidates, c.candidates) << c.what;
    EXPECT_EQ(found.seriesIndex, c.series) << c.what;
    // This compares with the formatter's own output, so it proves only that the message matches
    // the candidates. The exact wording is pinned by the message test above.
    EXPECT_EQ(found.message, dialogs::FormatDetectedSeriesMessage(c.candidates)) << c.what;
  }
}

TEST(PartNumberChoice, FindsTheRowsOfTheChooser) {
  catalogue::PartNumberChoice row{};
  // Display series 2461 has two rows, series 39 at index 0 and series 34 at index 1. Index 2 is
  // past the end, and 2198 has no rows at all, so both return false.
  ASSERT_TRUE(dialogs::GetPartNumberChoices(2461, 0, &row));
  EXPECT_EQ(row.seriesIndex, 39);
  ASSERT_TRUE(dialogs::GetPartNumberChoices(2461, 1, &row));
  EXPECT_EQ(row.seriesIndex, 34);
  EXPECT_FALSE(dialogs::GetPartNumberChoices(2461, 2, &row));
  EXPECT_FALSE(dialogs::GetPartNumberChoices(2198, 0, &row));
}

TEST(PartNumberChoice, SelectPartNumberAsksOnlyForTheJovrezivSeries) {
  struct Case {
    const char* what;
    uint32_t display, series;
    int defaultChip;
    // An empty answer stands for a cancelled chooser; a number is the index of the chosen row.
    std::optional<int> answer;
    bool asked;
    // The two settings expected after the call, then the series to switch to, where -1 means no
    // switch.
    int displayAfter, partNoAfter, switchTo;
  };
  // The settings start at 77 and 9 so that a write can be told from no write. Cancel leaves both
  // alone. A case that does not ask, or an answer without a row such as 5, sets the display series
  // to 0 but keeps 9. A valid answer stores 2461 and the row index.
  const Case cases[] = {
      {"another series clears the display series", 2198, 2198, 34, 1, false, 0, 9, -1},
      {"the auto-detect entry clears it without asking", 2461, 2461, catalogue::kAutoDetectIndex, 1, false, 0, 9, -1},
      {"the second group switches to its series", 2461, 2461, 39, 1, true, 2461, 1, 34},
      {"the group of the current series stays", 2461, 2461, 39, 0, true, 2461, 0, -1},
      {"cancel changes nothing", 2461, 2461, 39, std::nullopt, true, 77, 9, -1},
      {"an unknown choice clears the display series", 2461, 2461, 39, 5, true, 0, 9, -1},
  };
  for (const Case& c : cases) {
    CAppConfig_All settings;
    settings.default_chip = c.defaultChip;
    settings.default_displaychip = 77;
    settings.default_partno_index = 9;
    bool asked = false;
    // The chooser is passed in as a callback, so the test can answer for the user and note whether
    // it was called.
    const int to = dialogs::SelectPartNumber(settings, c.display, c.series, [&] {
      asked = true;
      return c.answer;
    });
    EXPECT_EQ(asked, c.asked) << c.what;
    EXPECT_EQ(settings.default_displaychip, c.displayAfter) << c.what;
    EXPECT_EQ(settings.default_partno_index, c.partNoAfter) << c.what;
    EXPECT_EQ(to, c.switchTo) << c.what;
  }
}

TEST(GetPartNameText, ReadsTheUniqueIdWords) {
  // The name is read from the third word down to the first, high byte first: 0x4E5A5859 is "NZXY",
  // 0x30353053 is "050S", and the upper half of 0x4145FFFF is "AE". The FF bytes add nothing to
  // the text.
  const uint32_t named[4] = {0x4145FFFFu, 0x30353053u, 0x4E5A5859u, 0x20000000u};
  EXPECT_EQ(dialogs::GetPartNameText(0x1234u, named).str(), "NZXY050SAE");
  // With no readable characters in the id, the text falls back to the first argument as eight hex
  // digits in brackets.
  const uint32_t blank[4] = {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0x00000000u};
  EXPECT_EQ(dialogs::GetPartNameText(0xABCDu, blank).str(), "[0000ABCD]");
}

}  // namespace
}  // namespace quillon::test
