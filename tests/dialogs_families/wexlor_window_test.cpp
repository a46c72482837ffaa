// The Wexlor and Yazrel windows on their simulated chips through the headless
// host: the SPROM row shows the page its radio buttons choose, and a Start
// programs that page whole with its own last byte, the other pages untouched.
// What the chip holds is read from the simulated chip itself.
#include "dialogs/families/wexlor/dialog_wexlor.hpp"

#include <memory>
#include <optional>

#include "catalogue/series.hpp"
#include "dialogs/base/part_no_select.hpp"
#include "tests/dialogs_families/tazren_fixture.hpp"

namespace quillon::test {
namespace {

class WexlorWindowTest : public SylvexDialogTest {
 protected:
  void SetUp() override {
    SylvexDialogTest::SetUp();
    const fs::path bin(QUILLON_BINARY_DIR);
    config.Wexlor_algorithm = (bin / "FlashAlgorithm_Wexlor.a").string();
    config.Wexlor_algorithm_rnd = (bin / "RandAlgorithm_Wexlor.a").string();
    config.Wexlor_program_option_erase = config.Wexlor_program_option_write = true;
    config.Wexlor_program_option_verify = true;
    config.Wexlor_program_option_offline_specific_program = true;
    config.Wexlor_io_voltage_mv = 3300;
    config.Wexlor_program_ldrom = config.Wexlor_program_aprom = config.Wexlor_program_nvm = false;
    config.Wexlor_program_sprom = config.Wexlor_program_sprom2 = config.Wexlor_program_sprom3 = false;
    config.Wexlor_program_config = false;
  }
  static bool HaveImages() { return fs::exists(fs::path(QUILLON_BINARY_DIR) / "FlashAlgorithm_Wexlor.a"); }
  void Attach(const char* part) {
    std::optional<sim::ChipProfile> p = sim::FindChip(part);
    ASSERT_TRUE(p.has_value()) << part;
    link::InProcessHub::Instance().DetachAll();
    chip = std::make_shared<sim::SimTarget>(*p);
    adapter = std::make_shared<sim::SimAdapter>(sim::SimAdapterConfig{}, chip);
    link::InProcessHub::Instance().Attach("a0", adapter);
  }
  std::string WriteBin(const char* name, const std::vector<uint8_t>& data) {
    const fs::path p = home_ / name;
    std::ofstream(p, std::ios::binary)
        .write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
    return p.string();
  }
};

// A Wexlor window names the series the user chose to see, with the part-number
// group chosen for it; a Yazrel window names the series it was opened for.
TEST_F(WexlorWindowTest, TheCaptionNamesTheSeriesEachClassShows) {
  struct Case {
    bool yazrel;
    uint32_t seriesId, displaySeriesId;
    int partNumberIndex;
    const char* caption;
  };
  const Case cases[] = {
      {false, 2450, 2458, 0, "Tavrel Quillon - Ovrazel Series"},
      {false, 2461, 2461, 1, "Tavrel Quillon - Jovreziv Series(JOVREZIV521KG/JOVREZIV522KG)"},
      {true, 2452, 2449, 1, "Tavrel Quillon - Yazrel Series"},
  };
  for (const Case& c : cases) {
    config.default_partno_index = c.partNumberIndex;
    // A window the detection opened shows the group it found, unasked.
    config.default_chip = catalogue::kAutoDetectIndex;
    std::unique_ptr<CDialog_Wexlor> d;
    if (c.yazrel)
      d = std::make_unique<CDialog_Yazrel>(&config, nullptr, c.seriesId, c.displaySeriesId);
    else
      d = std::make_unique<CDialog_Wexlor>(&config, nullptr, c.seriesId, c.displaySeriesId);
    CString caption;
    host.OnNextModal([&](CDialog&) {
      d->GetWindowText(caption);
      d->EndDialog(IDOK);
    });
    d->DoModal();
    EXPECT_EQ(caption.str(), c.caption);
  }
}

// A Jovreziv window asks at its opening which part-number group is meant. The
// caption names the group chosen; a group whose parts the Drazmir window
// serves ends this window for that one; a cancel keeps what the settings
// held. The other series' windows, and the Yazrel windows, do not ask.
TEST_F(WexlorWindowTest, AJovrezivWindowAsksWhichPartNumberGroupIsMeant) {
  struct Case {
    const char* what;
    bool yazrel;
    uint32_t seriesId;
    int chip;                   // the window's series index
    std::optional<int> choose;  // the group chosen (none: the chooser cancelled)
    bool asked;
    int chipAfter, partNoAfter, displayAfter;
    const char* caption;  // null: the window ended at its opening
  };
  const Case cases[] = {
      {"the first group", false, 2461, 39, 0, true, 39, 0, 2461,
       "Tavrel Quillon - Jovreziv Series(JOVREZIV5A1SE/JOVREZIV5A2SE)"},
      {"the second group", false, 2461, 39, 1, true, 34, 1, 2461, nullptr},
      {"cancelled", false, 2461, 39, std::nullopt, true, 39, 7, 5, "Tavrel Quillon - Jovreziv Series"},
      {"another series", false, 2458, 28, std::nullopt, false, 28, 7, 0, "Tavrel Quillon - Ovrazel Series"},
      {"a Yazrel window", true, 2452, 38, std::nullopt, false, 38, 7, 5, "Tavrel Quillon - Yazrel Series"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    config.default_chip = c.chip;
    config.default_partno_index = 7;
    config.default_displaychip = 5;
    std::unique_ptr<CDialog_Wexlor> d;
    if (c.yazrel)
      d = std::make_unique<CDialog_Yazrel>(&config, nullptr, c.seriesId, c.seriesId);
    else
      d = std::make_unique<CDialog_Wexlor>(&config, nullptr, c.seriesId, c.seriesId);
    bool asked = false;
    std::vector<std::string> groups;
    if (c.asked)
      host.OnNextModal([&](CDialog& chooser) {
        asked = true;
        CListBox* list = static_cast<CListBox*>(chooser.GetDlgItem(CDialogPartNoSelect::kList));
        for (int i = 0; list && i < list->GetCount(); ++i) {
          CString text;
          list->GetText(i, text);
          groups.push_back(text.str());
        }
        if (c.choose) ui::SelectListItem(list->m_hWnd, *c.choose);
        ui::ClickDlgItem(chooser, c.choose ? IDOK : IDCANCEL);
      });
    CString caption;
    if (c.caption)
      host.OnNextModal([&](CDialog&) {
        d->GetWindowText(caption);
        d->EndDialog(IDCANCEL);
      });
    // A switch ends the window with IDOK for the next one.
    EXPECT_EQ(d->DoModal(), c.caption ? IDCANCEL : IDOK);
    EXPECT_EQ(asked, c.asked);
    if (c.asked) {
      EXPECT_EQ(groups, (std::vector<std::string>{"(JOVREZIV5A1SE/JOVREZIV5A2SE)", "(JOVREZIV521KG/JOVREZIV522KG)"}));
    }
    if (c.caption) {
      EXPECT_EQ(caption.str(), c.caption);
    }
    EXPECT_EQ(config.default_chip, c.chipAfter);
    EXPECT_EQ(config.default_partno_index, c.partNoAfter);
    EXPECT_EQ(config.default_displaychip, c.displayAfter);
  }
}

// A Dyzmar chip whose UCID names it NALZERI... belongs to the Jovreziv window:
// it connects there, its part number the UCID's name; the Dyzmar window
// refuses it and offers the Jovreziv series instead (answered No: it stays
// disconnected).
TEST_F(WexlorWindowTest, ANalzeriChipConnectsInTheJovrezivWindowOnly) {
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  const struct {
    uint32_t seriesId;
    int chip;  // the window's series index
    bool connects;
  } cases[] = {{flows::kSeriesJovreziv, 39, true}, {flows::kSeriesDyzmar, 33, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.seriesId);
    std::optional<sim::ChipProfile> p = sim::FindChip("DYZ050SE3AE");
    ASSERT_TRUE(p.has_value());
    p->ucid = {0x303031FFu, 0x45524930u, 0x4E414C5Au, 0x30000000u};  // "NALZERI0001"
    link::InProcessHub::Instance().DetachAll();
    chip = std::make_shared<sim::SimTarget>(*p);
    adapter = std::make_shared<sim::SimAdapter>(sim::SimAdapterConfig{}, chip);
    link::InProcessHub::Instance().Attach("a0", adapter);
    config.default_chip = c.chip;
    config.default_partno_index = 0;
    host.ClearRecords();
    host.AnswerMessageBoxWith([](const ui::HeadlessHost::MessageBoxRecord&) { return IDNO; });
    CDialog_Wexlor d(&config, nullptr, c.seriesId, c.seriesId);
    d.m_bBatchQuestionSuppressed = 1;
    if (c.seriesId == flows::kSeriesJovreziv)
      host.OnNextModal([&](CDialog& chooser) {
        CListBox* list = static_cast<CListBox*>(chooser.GetDlgItem(CDialogPartNoSelect::kList));
        ASSERT_NE(list, nullptr);
        ui::SelectListItem(list->m_hWnd, 0);
        ui::ClickDlgItem(chooser, IDOK);
      });
    bool connected = false;
    std::string part;
    host.OnNextModal([&](CDialog&) {
      ui::ClickDlgItem(d, IDC_CONNECT);
      ASSERT_TRUE(PumpUntil([&] {
        return (d.IsState(kStateConnected) && Text(d, IDC_CONNECT) == "Disconnect") ||
               (!BoxTexts().empty() && d.IsState(kStateDisconnected));
      }));
      connected = d.IsState(kStateConnected);
      part = Text(d, families::IDC_FAMILY_PART_NO);
      if (connected) {
        ui::ClickDlgItem(d, IDC_CONNECT);
        ASSERT_TRUE(PumpUntil([&] { return d.IsState(kStateDisconnected); }));
      }
      d.EndDialog(IDOK);
    });
    EXPECT_EQ(d.DoModal(), IDOK);
    EXPECT_EQ(connected, c.connects);
    if (c.connects) {
      EXPECT_EQ(part, "NALZERI0001");
      EXPECT_TRUE(BoxTexts().empty());
    } else {
      // The question offers the series the chip belongs to.
      ASSERT_EQ(BoxTexts().size(), 1u);
      EXPECT_NE(BoxTexts()[0].find("Jovreziv"), std::string::npos) << BoxTexts()[0];
      EXPECT_EQ(BoxTexts()[0].find("Dyzmar"), std::string::npos) << BoxTexts()[0];
    }
  }
}

TEST_F(WexlorWindowTest, ProgramsTheChosenSpromPageWithItsOwnLastByte) {
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  Attach("YZR123SE3AE");
  const auto page2 = RandomBytes(0x40, 7), page0 = RandomBytes(0x20, 8);
  const std::string page2File = WriteBin("page2.bin", page2), page0File = WriteBin("page0.bin", page0);
  const std::vector<uint8_t> before = chip->Peek(0x200000u, 512);
  CDialog_Yazrel d(&config, nullptr, flows::kSeriesYazrel, flows::kSeriesYazrel);
  d.m_bBatchQuestionSuppressed = 1;
  std::string page0Name, page2Name, part;
  host.OnNextModal([&](CDialog&) {
    ui::ClickDlgItem(d, IDC_CONNECT);
    ASSERT_TRUE(PumpUntil([&] { return d.IsState(kStateConnected) && Text(d, IDC_CONNECT) == "Disconnect"; }))
        << (BoxTexts().empty() ? "" : BoxTexts().back());
    part = Text(d, families::IDC_FAMILY_PART_NO);
    // Page 0's file, then page 2 chosen: the row shows page 2's (none yet).
    host.AnswerFileDialog(page0File);
    ui::ClickDlgItem(d, families::IDC_TZ_SPROM_FILE);
    page0Name = Text(d, families::IDC_TZ_SPROM_PATH);
    ui::ClickDlgItem(d, families::IDC_WX_SPROM_PAGE2);
    EXPECT_EQ(d.SpromPage(), 2);
    page2Name = Text(d, families::IDC_TZ_SPROM_PATH);
    host.AnswerFileDialog(page2File);
    ui::ClickDlgItem(d, families::IDC_TZ_SPROM_FILE);
    d.SetDlgItemText(families::IDC_WX_LAST_BYTE2, "1A5");
    ui::ClickDlgItem(d, families::IDC_WX_CHECK_SPROM2);
    ui::ClickDlgItem(d, families::IDC_FAMILY_START);
    ASSERT_TRUE(PumpUntil([&] { return !BoxTexts().empty() && d.IsState(kStateConnected); }));
    ui::ClickDlgItem(d, IDC_CONNECT);
    ASSERT_TRUE(PumpUntil([&] { return d.IsState(kStateDisconnected); }));
    d.EndDialog(IDOK);
  });
  EXPECT_EQ(d.DoModal(), IDOK);
  EXPECT_EQ(BoxTexts(), std::vector<std::string>{"Programming flash, OK!"});
  EXPECT_EQ(part, "YZR123SE3AE");
  EXPECT_EQ(page0Name, page0File);
  EXPECT_EQ(page2Name, "");
  auto expected = page2;
  expected.resize(512, 0xFF);
  expected.back() = 0xA5;  // the low byte of what was typed
  EXPECT_EQ(chip->Peek(0x280000u, 512), expected);
  // Page 0 had a file but was not chosen for programming.
  EXPECT_EQ(chip->Peek(0x200000u, 512), before);
  EXPECT_EQ(config.Wexlor_file_sprom3, page2File);
}

// APROM and CONFIG with the adapter's whole-chip erase: the chip holds the
// image and the history's words, written after it; the chip text names each
// SPROM page.
TEST_F(WexlorWindowTest, ProgramsApromAndConfigAfterTheWholeChipErase) {
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  Attach("WXL010SE3AE");
  const auto* aprom = chip->Profile().FindRegion("APROM");
  ASSERT_NE(aprom, nullptr);
  ASSERT_TRUE(chip->Load(aprom->base + 0x3000, std::vector<uint8_t>(0x100, 0x42)));
  config.Wexlor_config_history = {{0xFFFFFF7Fu, 0xFFFFFFFFu}};
  config.Wexlor_program_option_offline_specific_program = false;
  const auto ap = RandomBytes(0x1A05, 9);
  const std::string apFile = WriteBin("ap.bin", ap);
  CDialog_Wexlor d(&config, nullptr, flows::kSeriesWexlor, flows::kSeriesWexlor);
  d.m_bBatchQuestionSuppressed = 1;
  d.m_bConfirmSuppressed = 1;
  std::string info, configText;
  host.OnNextModal([&](CDialog&) {
    ui::ClickDlgItem(d, IDC_CONNECT);
    ASSERT_TRUE(PumpUntil([&] { return d.IsState(kStateConnected) && Text(d, IDC_CONNECT) == "Disconnect"; }))
        << (BoxTexts().empty() ? "" : BoxTexts().back());
    info = Text(d, 1020);
    configText = Text(d, 1637);
    host.AnswerFileDialog(apFile);
    ui::ClickDlgItem(d, families::IDC_TZ_APROM_FILE);
    ui::ClickDlgItem(d, families::IDC_TZ_CHECK_APROM);
    ui::ClickDlgItem(d, 1015);
    ui::ClickDlgItem(d, families::IDC_FAMILY_START);
    ASSERT_TRUE(PumpUntil([&] { return !BoxTexts().empty() && d.IsState(kStateConnected); }));
    ui::ClickDlgItem(d, IDC_CONNECT);
    ASSERT_TRUE(PumpUntil([&] { return d.IsState(kStateDisconnected); }));
    d.EndDialog(IDOK);
  });
  EXPECT_EQ(d.DoModal(), IDOK);
  ASSERT_FALSE(BoxTexts().empty());
  EXPECT_EQ(BoxTexts().back(), "Programming flash, OK!");
  EXPECT_NE(info.find(", SPROM0:"), std::string::npos) << info;
  EXPECT_NE(info.find(", SPROM2:"), std::string::npos) << info;
  EXPECT_EQ(configText, "0xFFFFFF7F");
  const auto word = chip->Peek(0x300000u, 4);
  EXPECT_EQ(word, (std::vector<uint8_t>{0x7F, 0xFF, 0xFF, 0xFF}));
  EXPECT_EQ(chip->Peek(aprom->base, static_cast<uint32_t>(ap.size())), ap);
  EXPECT_EQ(chip->Peek(aprom->base + 0x3000, 0x100), std::vector<uint8_t>(0x100, 0xFF));
}

// A Start that would program a chosen region without its file is refused
// with that region's text, before anything is done to the chip.
TEST_F(WexlorWindowTest, AChosenRegionWithoutItsFileRefusesTheStart) {
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  Attach("WXL010SE3AE");
  const auto* aprom = chip->Profile().FindRegion("APROM");
  ASSERT_NE(aprom, nullptr);
  const std::vector<uint8_t> old(0x100, 0x42);
  ASSERT_TRUE(chip->Load(aprom->base, old));
  config.Wexlor_file_ldrom = config.Wexlor_file_aprom = config.Wexlor_file_sprom = "";
  CDialog_Wexlor d(&config, nullptr, flows::kSeriesWexlor, flows::kSeriesWexlor);
  d.m_bBatchQuestionSuppressed = 1;
  d.m_bConfirmSuppressed = 1;
  const struct {
    int check;
    const char* told;
  } rows[] = {{families::IDC_TZ_CHECK_LDROM, "Can not load LDROM file for programming!"},
              {families::IDC_TZ_CHECK_APROM, "Can not load APROM file for programming!"},
              {families::IDC_TZ_CHECK_SPROM, "Can not load SPROM file for programming!"}};
  std::vector<std::string> told;
  host.OnNextModal([&](CDialog&) {
    ui::ClickDlgItem(d, IDC_CONNECT);
    ASSERT_TRUE(PumpUntil([&] { return d.IsState(kStateConnected) && Text(d, IDC_CONNECT) == "Disconnect"; }))
        << (BoxTexts().empty() ? "" : BoxTexts().back());
    for (const auto& row : rows) {
      const size_t boxes = BoxTexts().size();
      ui::ClickDlgItem(d, row.check);
      ui::ClickDlgItem(d, families::IDC_FAMILY_START);
      ASSERT_TRUE(PumpUntil([&] { return BoxTexts().size() > boxes; }));
      told.push_back(BoxTexts().back());
      ui::ClickDlgItem(d, row.check);
    }
    ui::ClickDlgItem(d, IDC_CONNECT);
    ASSERT_TRUE(PumpUntil([&] { return d.IsState(kStateDisconnected); }));
    d.EndDialog(IDOK);
  });
  EXPECT_EQ(d.DoModal(), IDOK);
  std::vector<std::string> expected;
  for (const auto& row : rows) expected.push_back(row.told);
  EXPECT_EQ(told, expected);
  EXPECT_EQ(chip->Peek(aprom->base, 0x100), old);
}

// An offline image written from a window names, in the offline information,
// the series the window shows: the Wexlor window opened for Ovrazel chips
// names the Ovrazel series, as its caption does.
TEST_F(WexlorWindowTest, TheOfflineInformationNamesTheSeriesTheWindowShows) {
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  const std::optional<flows::FamilySeries> series = flows::SeriesOf(flows::kSeriesWexlor);
  ASSERT_TRUE(series.has_value());
  const flows::FamilyKeys& k = *series->keys;
  const struct {
    uint32_t displaySeriesId;
    const char* named;
  } cases[] = {
      {flows::kSeriesOvrazel, "* Target chip type: Ovrazel Series\n"},
      {flows::kSeriesWexlor, "* Target chip type: Wexlor Series\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.named);
    Attach("WXL010SE3AE");
    config.*k.offlineMode = true;
    config.*k.usePassword = false;
    config.Wexlor_program_aprom = true;
    config.Wexlor_file_aprom = WriteBin("ap.bin", RandomBytes(0x400, 5));
    CDialog_Wexlor d(&config, nullptr, flows::kSeriesWexlor, c.displaySeriesId);
    d.m_bBatchQuestionSuppressed = 1;
    d.m_bConfirmSuppressed = 1;
    host.ClearRecords();
    host.AnswerMessageBoxWith([](const ui::HeadlessHost::MessageBoxRecord&) { return IDOK; });
    std::string text;
    host.OnNextModal([&](CDialog&) {
      ui::ClickDlgItem(d, IDC_CONNECT);
      ASSERT_TRUE(PumpUntil([&] { return d.IsState(kStateConnected) && Text(d, IDC_CONNECT) == "Disconnect"; }));
      ui::ClickDlgItem(d, families::IDC_FAMILY_START);
      ASSERT_TRUE(PumpUntil([&] { return !BoxTexts().empty() && d.IsState(kStateConnected); }));
      EXPECT_EQ(BoxTexts().back(), "Programming offline flash, OK!");
      text = d.OfflineSettingsText().str();
      ui::ClickDlgItem(d, IDC_CONNECT);
      ASSERT_TRUE(PumpUntil([&] { return d.IsState(kStateDisconnected); }));
      d.EndDialog(IDOK);
    });
    EXPECT_EQ(d.DoModal(), IDOK);
    EXPECT_NE(text.find(c.named), std::string::npos) << text;
  }
}

}  // namespace
}  // namespace quillon::test
