// The CONFIG words of the Sylvex window: the Setting command opens the chip's
// CONFIG dialog, its words reach the chip on the next Start; the history box and
// the part groups offered before a chip is identified.
#include "dialogs/families/config_history.hpp"
#include "dialogs/families/common/part_groups.hpp"
#include "dialogs/settings/security/classic_containers.hpp"
#include "dialogs/settings/word_pages.hpp"
#include "tests/dialogs_families/sylvex_fixture.hpp"

namespace quillon::test {
namespace {

using families::AddConfigHistory;
using Row = std::array<uint32_t, 4>;

uint32_t Word(const std::vector<uint8_t>& b, size_t i) {
  return uint32_t(b[4 * i]) | uint32_t(b[4 * i + 1]) << 8 | uint32_t(b[4 * i + 2]) << 16 | uint32_t(b[4 * i + 3]) << 24;
}

TEST(ConfigHistory, NewestFirstNoDoublesAtMostTenRows) {
  std::deque<Row> h;
  for (uint32_t i = 0; i < 12; ++i) AddConfigHistory(h, Row{i, 0, 0, 0}, 3);
  ASSERT_EQ(h.size(), families::kConfigHistoryRows);
  EXPECT_EQ(h.front()[0], 11u);
  EXPECT_EQ(h.back()[0], 2u);  // the two oldest went
  // An equal row (in the compared words) moves to the front instead of doubling.
  AddConfigHistory(h, Row{5, 0, 0, 7}, 3);
  EXPECT_EQ(h.size(), families::kConfigHistoryRows);
  EXPECT_EQ(h.front(), (Row{5, 0, 0, 7}));
  EXPECT_EQ(std::count_if(h.begin(), h.end(), [](const Row& r) { return r[0] == 5; }), 1);
  // Two compared words: a row differing only in the third is the same row.
  std::deque<Row> two{{1, 2, 3, 4}};
  AddConfigHistory(two, Row{1, 2, 9, 9}, 2);
  EXPECT_EQ(two, (std::deque<Row>{{1, 2, 9, 9}}));
}

TEST(ConfigHistory, RowsOfTheBoxAndWhatChoosingOneMeans) {
  const std::deque<Row> h{{0x11, 0x22, 0x33, 0x44}, {0xA, 0xB, 0xC, 0xD}};
  const auto box = families::BuildConfigHistoryBox(Row{1, 2, 3, 4}, Row{5, 6, 7, 8}, h, 3, families::kConfigFromChip,
                                                   {"- Select -", "chip", "adapter", "history"});
  EXPECT_EQ(box.rows,
            (std::vector<std::string>{"- Select -", "chip", "0x00000001 0x00000002 0x00000003", "adapter",
                                      "0x00000005 0x00000006 0x00000007", "history", "0x00000011 0x00000022 0x00000033",
                                      "0x0000000A 0x0000000B 0x0000000C"}));
  EXPECT_EQ(box.selected, families::kHistoryRowChip);
  struct Case {
    int row;
    bool valid;
    int source, historyRow;
  } cases[] = {{-1, false, 2, -1}, {0, false, 2, -1}, {1, true, 0, -1}, {2, true, 0, -1}, {3, true, 1, -1},
               {4, true, 1, -1},   {5, true, 2, 0},   {6, true, 2, 0},  {7, true, 2, 1},  {8, false, 2, -1}};
  for (const Case& c : cases) {
    const auto got = families::ChooseConfigHistoryRow(c.row, h.size());
    EXPECT_EQ(got.valid, c.valid) << c.row;
    if (!c.valid) continue;
    EXPECT_EQ(got.source, c.source) << c.row;
    EXPECT_EQ(got.historyRow, c.historyRow) << c.row;
  }
  // "< Update History >" with an empty history chooses nothing.
  EXPECT_FALSE(families::ChooseConfigHistoryRow(5, 0).valid);
}

// A family of CONFIG bytes (CONFIG0-3 in the first word, CONFIG4 in the
// second's low byte) shows each set as its first five bytes; a family whose
// rows differ in CONFIG0 and CONFIG3 shows those two words alone.
TEST(ConfigHistory, ABoxOfConfigBytesShowsEachSetAsItsBytes) {
  const std::deque<Row> h{{0xFFFFFF7Eu, 0xFFFFFFF7u, 0x12345678u, 0xFFFFFFA5u}};
  const Row chip{0x44332211u, 0x00000055u, 0x66666666u, 0x00000005u};
  const Row adapter{0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu};
  struct Case {
    families::ConfigBoxLine line;
    const char *chip, *adapter, *history;
  } cases[] = {
      {{"", 0, 5, true}, "0x11 0x22 0x33 0x44 0x55", "0xFF 0xFF 0xFF 0xFF 0xFF", "0x7E 0xFF 0xFF 0xFF 0xF7"},
      {{"", 0, 0, false, (1u << 0) | (1u << 3)},
       "0x44332211 0x00000005",
       "0xFFFFFFFF 0xFFFFFFFF",
       "0xFFFFFF7E 0xFFFFFFA5"},
  };
  for (const Case& c : cases) {
    const auto box =
        families::BuildConfigHistoryBox(chip, adapter, h, families::ConfigBoxLayout{{&c.line, 1}},
                                        families::kConfigFromHistory, {"- Select -", "chip", "adapter", "history"});
    EXPECT_EQ(box.rows,
              (std::vector<std::string>{"- Select -", "chip", c.chip, "adapter", c.adapter, "history", c.history}))
        << c.chip;
    EXPECT_EQ(box.selected, families::kHistoryRowHistory);
  }
  // A line never reads past the words it is given.
  const families::ConfigBoxLine past{"", 6, 4, true};
  EXPECT_EQ(families::ConfigLineText(past, h[0].data(), 2), "0xFF 0xFF");
  const families::ConfigBoxLine pickedPast{"", 0, 0, false, (1u << 0) | (1u << 3)};
  EXPECT_EQ(families::ConfigLineText(pickedPast, h[0].data(), 2), "0xFFFFFF7E");
}

TEST(ConfigHistory, ConfigTextsReadAsTyped) {
  EXPECT_EQ(families::ParseConfigText("0xFFFFFF5A"), 0xFFFFFF5Au);
  EXPECT_EQ(families::ParseConfigText("fffffbff"), 0xFFFFFBFFu);
  EXPECT_EQ(families::ParseConfigText("12G4"), 0x12u);
  EXPECT_EQ(families::ParseConfigText(""), 0u);
  EXPECT_EQ(families::ParseConfigText("0x"), 0u);
  EXPECT_EQ(families::ParseConfigText("123456789"), 0xFFFFFFFFu);  // too long saturates
}

TEST(SylvexPartGroups, PopupOfEachSeriesAndTheItemsChoices) {
  ui::HeadlessHost host;
  ui::SetHost(&host);
  const auto popup = [](int series) {
    auto p = std::make_unique<families::CPartGroupPopup>();
    p->Load(static_cast<uint32_t>(series));
    return p;
  };
  const auto group = [](int series, int item) {
    return *families::PartGroupOfCommand(static_cast<uint32_t>(series), families::kPartGroupCommandFirst + item);
  };
  const auto rizvol = popup(flows::kSeriesRizvol);
  EXPECT_EQ(rizvol->Commands().size(), 5u);
  EXPECT_EQ(rizvol->CheckedPosition(), 1);
  const auto third = group(flows::kSeriesRizvol, 3);
  EXPECT_EQ(third.partCode, 0x6042u);
  EXPECT_EQ(third.productId, 0x01131600u);
  EXPECT_EQ(popup(flows::kSeriesSylvex)->Commands().size(), 10u);
  EXPECT_EQ(group(flows::kSeriesSylvex, 9).partCode, 0x4320u);
  EXPECT_EQ(popup(flows::kSeriesCrozen)->CheckedPosition(), 2);
  EXPECT_EQ(group(flows::kSeriesCrozen, 6).productId, 0x01F03CFFu);
  EXPECT_FALSE(popup(flows::kSeriesOrzmel)->HasPopup());
  EXPECT_EQ(group(flows::kSeriesOrzmel, 3).partCode, 0x7F42u);
  ui::SetHost(nullptr);
}

// Setting on a connected chip opens its CONFIG dialog with the window's words;
// after OK the words are shown and head the history, and the next Start with
// Config selected writes them: the simulated chip's CONFIG holds them.
TEST_F(SylvexDialogTest, SettingWordsReachTheChipOnTheNextStart) {
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  const auto* configRegion = chip->Profile().FindRegion("CONFIG");
  ASSERT_NE(configRegion, nullptr);
  config.axmoor_program_aprom = false;
  config.axmoor_program_config = true;
  CDialog_Sylvex d(&config, nullptr, flows::kSeriesSylvex, flows::kSeriesSylvex);
  d.m_bBatchQuestionSuppressed = 1;
  d.m_bConfirmSuppressed = 1;  // words that leave the chip open are confirmed
  std::string shownBefore, shownAfter, historyRow;
  unsigned pageConfig0 = 0;
  host.OnNextModal([&](CDialog&) {
    ASSERT_TRUE(ConnectChip(d));
    shownBefore = Text(d, families::IDC_SY_CONFIG0);
    // Cancel changes nothing.
    host.OnNextModal([&](CDialog& c) { c.EndDialog(IDCANCEL); });
    ui::ClickDlgItem(d, families::IDC_SY_SETTING);
    EXPECT_EQ(Text(d, families::IDC_SY_CONFIG0), shownBefore);
    EXPECT_TRUE(config.Tavrel1_config_history.empty());
    host.OnNextModal([&](CDialog& c) {
      auto& box = static_cast<settings::CDialogChipSetting_Tavrel&>(c);
      auto* page = box.PageAs<CDialogChipSetting_CFG_Sylvex>(0);
      ASSERT_NE(page, nullptr);
      EXPECT_EQ(box.m_tabCtrl.GetItemCount(), 1);  // the configuration page alone
      pageConfig0 = box.m_uConfig[0];
      ASSERT_TRUE(ui::ClickDlgItem(*page, 3067));  // a CONFIG0 bit the chip keeps unlocked
      ui::ClickDlgItem(c, IDOK);
    });
    ui::ClickDlgItem(d, families::IDC_SY_SETTING);
    shownAfter = Text(d, families::IDC_SY_CONFIG0);
    CString row;
    auto* history = static_cast<CComboBox*>(d.GetDlgItem(families::IDC_SY_CONFIG_HISTORY));
    history->GetLBText(6, row);
    historyRow = row.str();
    ASSERT_TRUE(StartAndWait(d));
    DisconnectAndClose(d);
  });
  EXPECT_EQ(d.DoModal(), IDOK);
  EXPECT_EQ(pageConfig0, families::ParseConfigText(shownBefore));
  const uint32_t config0 = families::ParseConfigText(shownAfter);
  EXPECT_EQ(config0, families::ParseConfigText(shownBefore) & ~(1u << 10)) << shownAfter;
  ASSERT_FALSE(config.Tavrel1_config_history.empty());
  EXPECT_EQ(config.Tavrel1_config_history.front()[0], config0);
  EXPECT_EQ(historyRow.rfind(shownAfter, 0), 0u) << historyRow;
  EXPECT_EQ(BoxTexts(), std::vector<std::string>{"Programming flash, OK!"});
  const auto words = chip->Peek(configRegion->base, 12);
  EXPECT_EQ(Word(words, 0), config0);
  EXPECT_EQ(Word(words, 1), 0xFFFFFFFFu);
  EXPECT_EQ(Word(words, 2), 0xFFFFFF5Au);
}

// Without a chip, Setting first offers the series' part groups; the chosen
// group's part is the one the CONFIG dialog edits for, and the history box
// brings an older row back.
TEST_F(SylvexDialogTest, PartGroupPopupBeforeAChipAndHistoryRows) {
  config.Tavrel1_config_history = {{0x1, 0x2, 0x3, 0x4}, {0xFFFFFBFF, 0xFFFFFFFF, 0xFFFFFF5A, 0xFFFFFFFF}};
  CDialog_Sylvex d(&config, nullptr, flows::kSeriesRizvol, flows::kSeriesRizvol);
  unsigned partCode = 0, partId = 0;
  std::string first, chosen;
  host.OnNextModal([&](CDialog&) {
    first = Text(d, families::IDC_SY_CONFIG0);
    d.GetDlgItem(families::IDC_SY_SETTING)->EnableWindow(TRUE);
    host.ChoosePopupCommand(families::kPartGroupCommandFirst + 3);
    host.OnNextModal([&](CDialog& c) {
      auto& box = static_cast<settings::CDialogChipSetting_Tavrel&>(c);
      partCode = box.m_uPartCode;
      partId = box.m_uPartId;
      ui::ClickDlgItem(c, IDOK);
    });
    ui::ClickDlgItem(d, families::IDC_SY_SETTING);
    d.GetDlgItem(families::IDC_SY_CONFIG_HISTORY)->EnableWindow(TRUE);
    ASSERT_TRUE(ui::SelectComboItem(d.GetDlgItem(families::IDC_SY_CONFIG_HISTORY)->m_hWnd, 7));
    chosen = Text(d, families::IDC_SY_CONFIG0);
    d.EndDialog(IDOK);
  });
  d.DoModal();
  EXPECT_EQ(first, "0x00000001");  // the newest history row
  ASSERT_EQ(host.PopupMenus().size(), 1u);
  EXPECT_EQ(host.PopupMenus()[0].size(), 5u);
  EXPECT_EQ(partCode, 0x6042u);
  EXPECT_EQ(partId, 0x01131600u);
  // OK kept the words (the same row moved to the front); row 7 is then the second row.
  ASSERT_EQ(config.Tavrel1_config_history.size(), 2u);
  EXPECT_EQ(chosen, text::SafeFormat("0x%08X", config.Tavrel1_config_history[1][0]));
}

}  // namespace
}  // namespace quillon::test
