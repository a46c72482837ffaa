// The eleven CONFIG words of the Gluvex and Hozmar windows: Setting opens the
// family's CONFIG dialog over all of them, its words are shown and kept in the
// history, and a Start with Config writes all eleven into the chip, read from the
// simulated chip's CONFIG area.
#include <algorithm>
#include <array>

#include "dialogs/families/config_history.hpp"
#include "dialogs/families/gluvex/dialog_gluvex.hpp"
#include "dialogs/families/hozmar/dialog_hozmar.hpp"
#include "dialogs/settings/security/classic_containers.hpp"
#include "flows/families/gluvex.hpp"
#include "flows/families/hozmar.hpp"
#include "platform/text/safe_format.hpp"
#include "tests/dialogs_families/gluvex_hozmar_fixture.hpp"
#include "tests/dialogs_families/sylvex_fixture.hpp"

namespace quillon::test {
namespace {

using Words = std::array<uint32_t, 11>;

struct ConfigCase {
  const char* family;
  uint32_t seriesId;
  UINT settingTemplate;
  // The history's newest row: the words the window starts with.
  Words history;
  // The words a Start writes after the dialog confirmed them.
  Words written;
  // Texts of words beyond the first four the window shows: {control, word}.
  std::vector<std::pair<int, size_t>> highTexts;
  // The words an offline image sets in the chip.
  std::vector<size_t> imageSets;
};

void PrintTo(const ConfigCase& c, std::ostream* out) { *out << c.family; }

// clang-format off
const ConfigCase kCases[] = {
    // Gluvex sets CONFIG0, 1, 2, 8 and 10; the others go erased.
    {"Gluvex", flows::kSeriesGluvex, settings::CDialogChipSetting_Gluvex::kTemplateId,
     {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFF5Au, 0x33333333u, 0x44444444u, 0x55555555u, 0x66666666u, 0x77777777u, 0xFFFFFFF0u, 0x99999999u, 0xFFFFFF0Fu},
     {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFF5Au, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFF0u, 0xFFFFFFFFu, 0xFFFFFF0Fu},
     {{1653, 8}, {1657, 10}}, {0, 1, 2, 8, 10}},
    // Hozmar sets all eleven.
    {"Hozmar", flows::kSeriesHozmar, settings::CDialogChipSetting_Hozmar::kTemplateId,
     {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFF5A5Au, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFF0u, 0xFFFFFFFFu, 0xFFFFFF0Fu},
     {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFF5A5Au, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFF0u, 0xFFFFFFFFu, 0xFFFFFF0Fu},
     {{1643, 3}, {1653, 8}, {1657, 10}}, {0, 1, 2, 3, 4, 5, 6, 8, 9, 10}},
};
// clang-format on

// A window of the case's family with Config chosen, the case's history row the
// only one, and the family's chip.
template <class Case>
class ElevenConfigWindowTest : public SylvexDialogTest, public ::testing::WithParamInterface<Case> {
 protected:
  void SetUp() override {
    SylvexDialogTest::SetUp();
    const Case& c = this->GetParam();
    PrepareGluvexHozmarSettings(config, c.family);
    config.*flows::FindFamilySeries(c.family)->keys->programConfig = true;
    config.hozmar_config_history.clear();
    config.hozmar_config_history.push_front(c.history);
    UseChip(c.family);
  }
  std::unique_ptr<families::CBankWindow> Window() { return NewGluvexHozmarWindow(config, this->GetParam().seriesId); }
};

class GluvexHozmarConfig : public ElevenConfigWindowTest<ConfigCase> {
 protected:
  // The words the family's CONFIG dialog holds.
  static Words DialogWords(CDialog& c) {
    Words w{};
    if (auto* g = dynamic_cast<settings::CDialogChipSetting_Gluvex*>(&c))
      std::copy(std::begin(g->m_uConfig), std::end(g->m_uConfig), w.begin());
    if (auto* h = dynamic_cast<settings::CDialogChipSetting_Hozmar*>(&c))
      std::copy(std::begin(h->m_uConfig), std::end(h->m_uConfig), w.begin());
    return w;
  }
  Words ChipConfig() {
    const auto* cfg = chip->Profile().FindRegion("CONFIG");
    EXPECT_NE(cfg, nullptr);
    Words w{};
    if (!cfg) return w;
    const std::vector<uint8_t> b = chip->Peek(cfg->base, 44);
    for (size_t i = 0; i < w.size(); ++i)
      w[i] = b[4 * i] | b[4 * i + 1] << 8 | b[4 * i + 2] << 16 | uint32_t(b[4 * i + 3]) << 24;
    return w;
  }
};

TEST_P(GluvexHozmarConfig, SettingOpensTheFamilysDialogAndAStartWritesAllElevenWords) {
  if (!GluvexHozmarImagesBuilt()) GTEST_SKIP() << "target images not built";
  const ConfigCase& c = GetParam();
  auto d = Window();
  SpareStartQuestions(*d);
  Words given{}, confirmed{};
  UINT dialogTemplate = 0;
  std::vector<std::string> shown;
  host.OnNextModal([&](CDialog&) {
    ASSERT_TRUE(ConnectChip(*d));
    host.OnNextModal([&](CDialog& s) {
      dialogTemplate = s.GetTemplateId();
      given = DialogWords(s);
      ui::ClickDlgItem(s, IDOK);
      confirmed = DialogWords(s);
    });
    ASSERT_TRUE(d->GetDlgItem(families::IDC_SY_SETTING)->IsWindowEnabled());
    ui::ClickDlgItem(*d, families::IDC_SY_SETTING);
    for (const auto& [id, word] : c.highTexts) shown.push_back(Text(*d, id));
    ASSERT_TRUE(StartAndWait(*d));
    DisconnectAndClose(*d);
  });
  EXPECT_EQ(d->DoModal(), IDOK);
  EXPECT_EQ(RunBoxTexts(), std::vector<std::string>{"Programming flash, OK!"});
  EXPECT_EQ(dialogTemplate, c.settingTemplate);
  // The dialog is given all eleven words and keeps those its pages show.
  EXPECT_EQ(given, c.written);
  EXPECT_EQ(confirmed[8], c.history[8]);
  EXPECT_EQ(confirmed[10], c.history[10]);
  for (size_t i = 0; i < c.highTexts.size(); ++i)
    EXPECT_EQ(shown[i], text::SafeFormat("0x%08X", confirmed[c.highTexts[i].second])) << c.highTexts[i].first;
  EXPECT_EQ(ChipConfig(), c.written);
  ASSERT_FALSE(config.hozmar_config_history.empty());
  EXPECT_EQ(config.hozmar_config_history.front()[8], c.history[8]);
}

// An offline image built with Config carries the eleven words as a Start would
// write them (words 102 to 112), and the adapter alone writes them into a chip.
TEST_P(GluvexHozmarConfig, AnOfflineImageCarriesTheElevenWordsIntoTheChip) {
  if (!GluvexHozmarImagesBuilt()) GTEST_SKIP() << "target images not built";
  const ConfigCase& c = GetParam();
  const auto series = flows::FindFamilySeries(c.family);
  ASSERT_TRUE(series.has_value());
  config.*series->keys->offlineMode = true;
  DownloadThroughWindow(*Window());
  const std::vector<uint8_t> info = adapter->OfflineFlash(0, 576);
  ASSERT_EQ(info.size(), 576u);
  Words image{};
  for (size_t i = 0; i < image.size(); ++i) {
    const size_t at = 4 * (102 + i);
    image[i] = info[at] | info[at + 1] << 8 | info[at + 2] << 16 | uint32_t(info[at + 3]) << 24;
  }
  EXPECT_EQ(image, c.written);
  // A chip whose words differ from them takes them from the adapter.
  const auto* cfg = chip->Profile().FindRegion("CONFIG");
  ASSERT_NE(cfg, nullptr);
  ASSERT_TRUE(chip->Load(cfg->base, std::vector<uint8_t>(44, 0xFE)));
  auto run = adapter->RunOfflineImage();
  ASSERT_TRUE(run.ok) << run.error;
  const Words onChip = ChipConfig();
  for (size_t i : c.imageSets) EXPECT_EQ(onChip[i], c.written[i]) << "CONFIG" << i;
}

// The history's chip item gives the words the connect read: all eleven that
// the family reads (those an offline image sets); the others read erased.
TEST_P(GluvexHozmarConfig, ChipItemGivesTheWordsTheConnectRead) {
  if (!GluvexHozmarImagesBuilt()) GTEST_SKIP() << "target images not built";
  const ConfigCase& c = GetParam();
  const Words onChip{0xFFFFFFFFu, 0xFFFFFFFFu, c.written[2], 0xFFFFFF33u, 0xFFFFFF44u, 0xFFFFFF55u,
                     0xFFFFFF66u, 0xFFFFFF77u, 0xFFFFFFF8u,  0xFFFFFF99u, 0xFFFFFFAAu};
  const auto* cfg = chip->Profile().FindRegion("CONFIG");
  ASSERT_NE(cfg, nullptr);
  std::vector<uint8_t> bytes;
  for (uint32_t w : onChip)
    for (int b = 0; b < 4; ++b) bytes.push_back(static_cast<uint8_t>(w >> (8 * b)));
  ASSERT_TRUE(chip->Load(cfg->base, bytes));
  Words expected{};
  expected.fill(0xFFFFFFFFu);
  for (size_t i : c.imageSets) expected[i] = onChip[i];
  auto d = Window();
  auto& eleven = dynamic_cast<families::CElevenConfigWindow&>(*d);
  Words shown{};
  host.OnNextModal([&](CDialog&) {
    ASSERT_TRUE(ConnectChip(*d));
    ASSERT_TRUE(
        ui::SelectComboItem(d->GetDlgItem(families::IDC_FAMILY_CONFIG_HISTORY)->m_hWnd, families::kHistoryRowChip));
    shown = eleven.ElevenConfigShown();
    DisconnectAndClose(*d);
  });
  EXPECT_EQ(d->DoModal(), IDOK);
  EXPECT_EQ(shown, expected);
  ASSERT_FALSE(config.hozmar_config_history.empty());
  EXPECT_EQ(config.hozmar_config_history.front(), expected);
}

INSTANTIATE_TEST_SUITE_P(GluvexHozmar, GluvexHozmarConfig, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.family); });

// The box of a family whose set of words takes several lines: every line of a
// set stands for the set; the history's lines follow its header.
TEST(ElevenConfigBox, EachLineOfASetChoosesTheSet) {
  struct Case {
    size_t lines;
    int row;
    bool valid;
    int source, historyRow;
  };
  // clang-format off
  const Case cases[] = {
      // Two lines a set: the chip's 1-3, the adapter's 4-6, the history from 7.
      {2, 0, false, 2, -1}, {2, 1, true, 0, -1}, {2, 3, true, 0, -1}, {2, 4, true, 1, -1}, {2, 6, true, 1, -1},
      {2, 7, true, 2, 0},   {2, 8, true, 2, 0},  {2, 9, true, 2, 0},  {2, 10, true, 2, 1}, {2, 11, true, 2, 1},
      {2, 12, false, 2, -1},
      // Three lines a set: the chip's 1-4, the adapter's 5-8, the history from 9.
      {3, 1, true, 0, -1},  {3, 2, true, 0, -1}, {3, 4, true, 0, -1}, {3, 5, true, 1, -1}, {3, 8, true, 1, -1},
      {3, 9, true, 2, 0},   {3, 10, true, 2, 0}, {3, 12, true, 2, 0}, {3, 13, true, 2, 1}, {3, 15, true, 2, 1},
      {3, 16, false, 2, -1},
  };
  // clang-format on
  for (const Case& c : cases) {
    const auto got = families::ChooseConfigHistoryRow(c.row, 2, c.lines);
    EXPECT_EQ(got.valid, c.valid) << c.lines << " lines, row " << c.row;
    if (!c.valid) continue;
    EXPECT_EQ(got.source, c.source) << c.lines << " lines, row " << c.row;
    EXPECT_EQ(got.historyRow, c.historyRow) << c.lines << " lines, row " << c.row;
  }
  EXPECT_EQ(families::ConfigGroupRow(families::kConfigFromChip, 3), 1);
  EXPECT_EQ(families::ConfigGroupRow(families::kConfigFromAdapter, 3), 5);
  EXPECT_EQ(families::ConfigGroupRow(families::kConfigFromHistory, 3), 9);
  EXPECT_EQ(families::ConfigGroupRow(families::kConfigFromAdapter, 2), 4);
  EXPECT_EQ(families::ConfigGroupRow(families::kConfigFromHistory, 2), 7);
}

// What the window's history box shows, line by line, in the texts the family
// formats: after a connect (the chip's words read, the adapter's unknown), after
// an offline image was written (the adapter's words are the image's), after one
// of the adapter's lines was chosen (its words lead the history), and in a
// window that read the image back from the adapter.
struct BoxCase {
  const char* family;
  uint32_t seriesId;
  Words history, onChip;
  std::vector<std::string> historyLines, chipLines, erasedLines, imageLines;
  // The CONFIG2 text the window starts with.
  const char* config2Text;
  // The history after the image's words were chosen.
  std::vector<Words> historyAfter;
};

void PrintTo(const BoxCase& c, std::ostream* out) { *out << c.family; }

// clang-format off
const BoxCase kBoxCases[] = {
    // Gluvex: CONFIG0-2 and 8-10; a row is the same row when those five are.
    {"Gluvex", flows::kSeriesGluvex,
     {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFF5Au, 0x33333333u, 0x44444444u, 0x55555555u, 0x66666666u, 0x77777777u, 0xFFFFFFF0u, 0x99999999u, 0xFFFFFF0Fu},
     {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFF5Au, 0xFFFFFF33u, 0xFFFFFF44u, 0xFFFFFF55u, 0xFFFFFF66u, 0xFFFFFF77u, 0xFFFFFFF8u, 0xFFFFFF99u, 0xFFFFFFAAu},
     {"0-2:   0xFFFFFFFF 0xFFFFFFFF 0xFFFFFF5A", "8-10: 0xFFFFFFF0 0x99999999 0xFFFFFF0F"},
     {"0-2:   0xFFFFFFFF 0xFFFFFFFF 0xFFFFFF5A", "8-10: 0xFFFFFFF8 0xFFFFFFFF 0xFFFFFFAA"},
     {"0-2:   0xFFFFFFFF 0xFFFFFFFF 0xFFFFFF5A", "8-10: 0xFFFFFFFF 0xFFFFFFFF 0xFFFFFFFF"},
     {"0-2:   0xFFFFFFFF 0xFFFFFFFF 0xFFFFFF5A", "8-10: 0xFFFFFFF0 0xFFFFFFFF 0xFFFFFF0F"},
     "0xFFFFFF5A",
     {{0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFF5Au, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFF0u, 0xFFFFFFFFu, 0xFFFFFF0Fu}}},
    // Hozmar: all eleven in three lines; a history row shows CONFIG2 with its
    // upper half set and only the lock bits of the lower one, and so do the
    // texts the window starts with.
    {"Hozmar", flows::kSeriesHozmar,
     {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFF7A5Bu, 0xFFFFFF03u, 0xFFFFFF04u, 0xFFFFFF05u, 0xFFFFFF06u, 0xFFFFFF07u, 0xFFFFFF08u, 0xFFFFFF09u, 0xFFFFFF0Au},
     {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFF5A5Au, 0xFFFFFF33u, 0xFFFFFF44u, 0xFFFFFF55u, 0xFFFFFF66u, 0xFFFFFF77u, 0xFFFFFFF8u, 0xFFFFFF99u, 0xFFFFFFAAu},
     {"0-3:   0xFFFFFFFF 0xFFFFFFFF 0xFFFF5A5A 0xFFFFFF03", "4-7:   0xFFFFFF04 0xFFFFFF05 0xFFFFFF06 0xFFFFFF07",
      "8-10: 0xFFFFFF08 0xFFFFFF09 0xFFFFFF0A"},
     {"0-3:   0xFFFFFFFF 0xFFFFFFFF 0xFFFF5A5A 0xFFFFFF33", "4-7:   0xFFFFFF44 0xFFFFFF55 0xFFFFFF66 0xFFFFFFFF",
      "8-10: 0xFFFFFFF8 0xFFFFFF99 0xFFFFFFAA"},
     {"0-3:   0xFFFFFFFF 0xFFFFFFFF 0xFFFF5A5A 0xFFFFFFFF", "4-7:   0xFFFFFFFF 0xFFFFFFFF 0xFFFFFFFF 0xFFFFFFFF",
      "8-10: 0xFFFFFFFF 0xFFFFFFFF 0xFFFFFFFF"},
     {"0-3:   0xFFFFFFFF 0xFFFFFFFF 0xFFFF5A5A 0xFFFFFF03", "4-7:   0xFFFFFF04 0xFFFFFF05 0xFFFFFF06 0xFFFFFF07",
      "8-10: 0xFFFFFF08 0xFFFFFF09 0xFFFFFF0A"},
     "0xFFFF5A5A",
     {{0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFF5A5Au, 0xFFFFFF03u, 0xFFFFFF04u, 0xFFFFFF05u, 0xFFFFFF06u, 0xFFFFFF07u, 0xFFFFFF08u, 0xFFFFFF09u, 0xFFFFFF0Au},
      {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFF7A5Bu, 0xFFFFFF03u, 0xFFFFFF04u, 0xFFFFFF05u, 0xFFFFFF06u, 0xFFFFFF07u, 0xFFFFFF08u, 0xFFFFFF09u, 0xFFFFFF0Au}}},
};
// clang-format on

class GluvexHozmarBox : public ElevenConfigWindowTest<BoxCase> {
 protected:
  static std::vector<std::string> Rows(CDialog& d) {
    CWnd* box = d.GetDlgItem(families::IDC_FAMILY_CONFIG_HISTORY);
    std::vector<std::string> rows;
    const int n = static_cast<int>(box->SendMessage(CB_GETCOUNT));
    for (int i = 0; i < n; ++i) {
      std::string text;
      box->SendMessage(CB_GETLBTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&text));
      rows.push_back(text);
    }
    return rows;
  }
  static int Selected(CDialog& d) {
    return static_cast<int>(d.GetDlgItem(families::IDC_FAMILY_CONFIG_HISTORY)->SendMessage(CB_GETCURSEL));
  }
  // The box as the family lays it out: the headers, then each set's lines.
  static std::vector<std::string> Expected(const std::vector<std::string>& chip,
                                           const std::vector<std::string>& adapter,
                                           const std::vector<std::vector<std::string>>& history) {
    std::vector<std::string> rows{"- Select -", "< On-board Config >"};
    rows.insert(rows.end(), chip.begin(), chip.end());
    rows.push_back("< Offline Config >");
    rows.insert(rows.end(), adapter.begin(), adapter.end());
    rows.push_back("< Update History >");
    for (const auto& set : history) rows.insert(rows.end(), set.begin(), set.end());
    return rows;
  }
};

TEST_P(GluvexHozmarBox, EachSetShowsAllItsWordsInTheFamilysLines) {
  if (!GluvexHozmarImagesBuilt()) GTEST_SKIP() << "target images not built";
  const BoxCase& c = GetParam();
  const int lines = static_cast<int>(c.chipLines.size());
  const auto* cfg = chip->Profile().FindRegion("CONFIG");
  ASSERT_NE(cfg, nullptr);
  std::vector<uint8_t> bytes;
  for (uint32_t w : c.onChip)
    for (int b = 0; b < 4; ++b) bytes.push_back(static_cast<uint8_t>(w >> (8 * b)));
  ASSERT_TRUE(chip->Load(cfg->base, bytes));
  config.*flows::FindFamilySeries(c.family)->keys->offlineMode = true;
  host.AnswerMessageBoxWith([](const ui::HeadlessHost::MessageBoxRecord&) { return IDOK; });
  auto d = Window();
  SpareStartQuestions(*d);
  std::vector<std::string> atStart, connected, written, chosen;
  int selectedConnected = -1, selectedChosen = -1;
  std::string config2Text;
  host.OnNextModal([&](CDialog&) {
    atStart = Rows(*d);
    config2Text = Text(*d, families::IDC_FAMILY_CONFIG2);
    ASSERT_TRUE(ConnectChip(*d));
    ASSERT_TRUE(PumpUntil([&] { return PostsHandled() && Rows(*d) != atStart; }));
    connected = Rows(*d);
    selectedConnected = Selected(*d);
    ASSERT_TRUE(DownloadAndWait(*d));
    written = Rows(*d);
    // The adapter's last line stands for all its words.
    ASSERT_TRUE(ui::SelectComboItem(d->GetDlgItem(families::IDC_FAMILY_CONFIG_HISTORY)->m_hWnd, 2 + 2 * lines));
    chosen = Rows(*d);
    selectedChosen = Selected(*d);
    DisconnectAndClose(*d);
  });
  EXPECT_EQ(d->DoModal(), IDOK);
  // Before a connect the chip's and the adapter's words are the erased set.
  EXPECT_EQ(atStart, Expected(c.erasedLines, c.erasedLines, {c.historyLines}));
  EXPECT_EQ(config2Text, c.config2Text);
  EXPECT_EQ(connected, Expected(c.chipLines, c.erasedLines, {c.historyLines}));
  EXPECT_EQ(selectedConnected, 3 + 2 * lines);  // "< Update History >"
  EXPECT_EQ(written, Expected(c.chipLines, c.imageLines, {c.historyLines}));
  EXPECT_EQ(std::vector<Words>(config.hozmar_config_history.begin(), config.hozmar_config_history.end()),
            c.historyAfter);
  std::vector<std::vector<std::string>> historyAfter{c.imageLines};
  if (c.historyAfter.size() > 1) historyAfter.push_back(c.historyLines);
  EXPECT_EQ(chosen, Expected(c.chipLines, c.imageLines, historyAfter));
  EXPECT_EQ(selectedChosen, 2 + lines);  // "< Offline Config >"

  // Another window reads the image's words back from the adapter.
  auto again = Window();
  std::vector<std::string> readBack;
  host.OnNextModal([&](CDialog&) {
    ASSERT_TRUE(ConnectChip(*again));
    PumpUntil([&] {
      readBack = Rows(*again);
      return PostsHandled() && readBack == Expected(c.chipLines, c.imageLines, historyAfter);
    });
    DisconnectAndClose(*again);
  });
  EXPECT_EQ(again->DoModal(), IDOK);
  EXPECT_EQ(readBack, Expected(c.chipLines, c.imageLines, historyAfter));
}

INSTANTIATE_TEST_SUITE_P(GluvexHozmar, GluvexHozmarBox, ::testing::ValuesIn(kBoxCases),
                         [](const auto& info) { return std::string(info.param.family); });

}  // namespace
}  // namespace quillon::test
