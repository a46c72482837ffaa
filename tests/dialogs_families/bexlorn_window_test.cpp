// The Bexlorn window on its simulated chips through the headless host: it
// connects to an Erzvin part, programs APROM and the SPROM whole with its last
// byte, and keeps the CONFIG history of the part's sub-series. What the chip
// holds is read from the simulated chip itself.
#include "dialogs/families/bexlorn/dialog_bexlorn.hpp"
#include "dialogs/settings/config_dialog.hpp"
#include "dialogs/settings/config_frame.hpp"
#include "drivers/axf.hpp"
#include "flows/families/ryxvol.hpp"
#include "flows/families/vizmar.hpp"
#include "tests/dialogs_families/tazren_fixture.hpp"

namespace quillon::test {
namespace {

class BexlornWindowTest : public SylvexDialogTest {
 protected:
  void SetUp() override {
    SylvexDialogTest::SetUp();
    const fs::path bin(QUILLON_BINARY_DIR);
    config.bexlorn_algorithm = (bin / "FlashAlgorithm_Bexlorn.a").string();
    config.erzvin_algorithm = (bin / "FlashAlgorithm_Bexlorn.a").string();
    config.bexlorn_algorithm_rnd = (bin / "RandAlgorithm_Bexlorn.a").string();
    config.bexlorn_program_option_erase = config.bexlorn_program_option_write = true;
    config.bexlorn_program_option_verify = true;
    config.bexlorn_program_option_offline_specific_program = false;
    config.bexlorn_io_voltage_mv = 3300;
    config.bexlorn_program_ldrom = config.bexlorn_program_aprom = config.bexlorn_program_nvm = false;
    config.bexlorn_program_sprom = config.bexlorn_program_config = false;
  }
  static bool HaveImages() { return fs::exists(fs::path(QUILLON_BINARY_DIR) / "FlashAlgorithm_Bexlorn.a"); }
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
  bool Connected(families::CFlowFamilyDialog& d) {
    return PumpUntil([&] { return d.IsState(kStateConnected) && Text(d, IDC_CONNECT) == "Disconnect"; });
  }
};

TEST_F(BexlornWindowTest, ProgramsApromAndTheSpromWithItsLastByte) {
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  Attach("ERZ295FD2AE");
  const auto* aprom = chip->Profile().FindRegion("APROM");
  const auto* sprom = chip->Profile().FindRegion("SPROM");
  ASSERT_TRUE(aprom && sprom) << "the Erzvin part has an SPROM";
  const auto ap = RandomBytes(0x1A05, 3), sp = RandomBytes(0x40, 5);
  const std::string apFile = WriteBin("ap.bin", ap), spFile = WriteBin("sp.bin", sp);
  CDialog_Bexlorn d(&config, nullptr, families::kSeriesBexlorn, families::kSeriesBexlorn);
  d.m_bBatchQuestionSuppressed = 1;
  std::string part;
  host.OnNextModal([&](CDialog&) {
    ui::ClickDlgItem(d, IDC_CONNECT);
    ASSERT_TRUE(Connected(d)) << (BoxTexts().empty() ? "" : BoxTexts().back());
    part = Text(d, families::IDC_FAMILY_PART_NO);
    host.AnswerFileDialog(apFile);
    ui::ClickDlgItem(d, families::IDC_TZ_APROM_FILE);
    host.AnswerFileDialog(spFile);
    ui::ClickDlgItem(d, families::IDC_TZ_SPROM_FILE);
    d.SetDlgItemText(families::IDC_TZ_LAST_BYTE, "5A");
    ui::ClickDlgItem(d, families::IDC_TZ_CHECK_APROM);
    ui::ClickDlgItem(d, families::IDC_TZ_CHECK_SPROM);
    ui::ClickDlgItem(d, families::IDC_FAMILY_START);
    ASSERT_TRUE(PumpUntil([&] { return !BoxTexts().empty() && d.IsState(kStateConnected); }));
    ui::ClickDlgItem(d, IDC_CONNECT);
    ASSERT_TRUE(PumpUntil([&] { return d.IsState(kStateDisconnected); }));
    d.EndDialog(IDOK);
  });
  EXPECT_EQ(d.DoModal(), IDOK);
  EXPECT_EQ(BoxTexts(), std::vector<std::string>{"Programming flash, OK!"});
  EXPECT_EQ(part, "ERZ295FD2AE");
  EXPECT_EQ(chip->Peek(aprom->base, static_cast<uint32_t>(ap.size())), ap);
  auto expected = sp;
  expected.resize(sprom->size, 0xFF);
  expected.back() = 0x5A;
  EXPECT_EQ(chip->Peek(sprom->base, sprom->size), expected);
}

// An image file is written with the serial number, the offline password and
// the count limit on: the file is built without them (the adapter's own
// image keeps them), not refused.
TEST_F(BexlornWindowTest, AnImageFileWithASerialNumberAndAPasswordIsWritten) {
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  std::optional<sim::ChipProfile> p = sim::FindChip("ERZ295FD2AE");
  ASSERT_TRUE(p.has_value());
  link::InProcessHub::Instance().DetachAll();
  chip = std::make_shared<sim::SimTarget>(*p);
  sim::SimAdapterConfig third;
  third.generation = 2;
  adapter = std::make_shared<sim::SimAdapter>(third, chip);
  link::InProcessHub::Instance().Attach("a0", adapter);
  config.bexlorn_program_option_serial_number = true;
  config.bexlorn_program_option_sn_address = 0x1F00;
  config.bexlorn_program_option_offline_mode = true;
  config.bexlorn_program_option_use_offline_mode_password = true;
  config.bexlorn_program_option_offline_mode_password = "bx-pass";
  config.bexlorn_program_option_offline_limit = true;
  config.bexlorn_program_aprom = true;
  config.bexlorn_file_aprom = WriteBin("ap.bin", RandomBytes(0x900, 12));
  const fs::path folder = home_ / "usb";
  fs::create_directories(folder);
  host.AnswerMessageBoxWith([](const ui::HeadlessHost::MessageBoxRecord&) { return IDOK; });
  CDialog_Bexlorn d(&config, nullptr, families::kSeriesBexlorn, families::kSeriesBexlorn);
  d.m_bBatchQuestionSuppressed = 1;
  d.m_bConfirmSuppressed = 1;
  host.OnNextModal([&](CDialog&) {
    ui::ClickDlgItem(d, IDC_CONNECT);
    ASSERT_TRUE(Connected(d)) << (BoxTexts().empty() ? "" : BoxTexts().back());
    host.AnswerFileDialog(folder.string());
    d.SendMessage(WM_COMMAND, ID_TOOL_OFFLINE_FILE, 0);
    ASSERT_TRUE(PumpUntil([&] { return !BoxTexts().empty() && d.IsState(kStateConnected); }));
    ui::ClickDlgItem(d, IDC_CONNECT);
    ASSERT_TRUE(PumpUntil([&] { return d.IsState(kStateDisconnected); }));
    d.EndDialog(IDOK);
  });
  EXPECT_EQ(d.DoModal(), IDOK);
  ASSERT_FALSE(BoxTexts().empty());
  EXPECT_EQ(BoxTexts().back().rfind("The file has been succesfully created.", 0), 0u) << BoxTexts().back();
  EXPECT_TRUE(fs::exists(folder / "Varrow3.us"));
}

// A Start that erases CONFIG confirms the shown words by the configuration
// class of the part's sub-series, and tells that the pins keep the old words'
// state on every sub-series but Cruzvel's.
TEST_F(BexlornWindowTest, AStartConfirmsByThePartsSubSeries) {
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  const std::string keepIo =
      "After erasing config, the I/O initial state will keep its previous configuration on board.";
  struct Case {
    const char* part;
    const char* warningClass;
    bool keepIo;
  } cases[] = {
      {"BXN295ZE2AE", "Tovrex", true},   // Oszmere
      {"BXN295FE2AE", "Bizrel", false},  // Cruzvel
      {"ERZ295FD2AE", "Azkelor", true},  // Erzvin
  };
  const std::array<uint32_t, 2> words{0xFFFFFFFFu, 0xFFFFFFFFu};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.part);
    Attach(c.part);
    host.ClearRecords();
    config.cruzvel_config_history = {words};
    config.bexlorn_program_config = true;
    config.bexlorn_program_option_write = false;
    std::vector<std::string> items;
    const std::string warning = settings::GetConfigWarning(c.warningClass, {words[0], words[1]});
    if (!warning.empty()) items.push_back("Please check if the configuration options is correct:\n" + warning);
    if (c.keepIo) items.push_back(keepIo);
    std::string expected;
    for (size_t i = 0; i < items.size(); ++i) expected += std::string(1, char('a' + i)) + ") " + items[i] + "\n\n";
    expected += "Continue anyway?";
    CDialog_Bexlorn d(&config, nullptr, families::kSeriesBexlorn, families::kSeriesBexlorn);
    d.m_bBatchQuestionSuppressed = 1;
    std::string question;
    host.OnNextModal([&](CDialog&) {
      ui::ClickDlgItem(d, IDC_CONNECT);
      ASSERT_TRUE(Connected(d)) << (BoxTexts().empty() ? "" : BoxTexts().back());
      host.OnNextModal([&](CDialog& q) {
        question = Text(q, 1104);
        ui::ClickDlgItem(q, IDCANCEL);
      });
      ui::ClickDlgItem(d, families::IDC_FAMILY_START);
      ui::ClickDlgItem(d, IDC_CONNECT);
      ASSERT_TRUE(PumpUntil([&] { return d.IsState(kStateDisconnected); }));
      d.EndDialog(IDOK);
    });
    EXPECT_EQ(d.DoModal(), IDOK);
    EXPECT_EQ(question, expected);
  }
}

// The Dexmarn sub-series chosen without a chip: the history box lists its own
// rows with CONFIG0 alone; the other sub-series list both words of theirs.
TEST_F(BexlornWindowTest, TheDexmarnHistoryShowsConfig0Alone) {
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  Attach("BXN295ZE2AE");
  adapter->SetTargetPresent(false);
  config.dexmarn_config_history = {{0x12345678u, 0x9ABCDEF0u}};
  config.cruzvel_config_history = {{0x11111111u, 0x22222222u}};
  auto rows = [](CDialog& d) {
    CWnd* box = d.GetDlgItem(families::IDC_FAMILY_CONFIG_HISTORY);
    std::vector<std::string> out;
    const int n = static_cast<int>(box->SendMessage(CB_GETCOUNT));
    for (int i = 0; i < n; ++i) {
      std::string text;
      box->SendMessage(CB_GETLBTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&text));
      out.push_back(text);
    }
    return out;
  };
  struct Case {
    UINT command;
    const char* row;
  } cases[] = {{families::kPartGroupCommandFirst + 3, "0x12345678"},
               {families::kPartGroupCommandFirst + 1, "0x11111111 0x22222222"}};
  for (const Case& c : cases) {
    CDialog_Bexlorn d(&config, nullptr, families::kSeriesBexlorn, families::kSeriesBexlorn);
    std::vector<std::string> shown;
    host.OnNextModal([&](CDialog&) {
      ui::ClickDlgItem(d, IDC_CONNECT);
      ASSERT_TRUE(PumpUntil([&] {
        return PostsHandled() && d.IsState(kStateCheckTarget) &&
               d.GetDlgItem(families::IDC_FAMILY_SETTING)->IsWindowEnabled();
      }));
      host.ChoosePopupCommand(c.command);
      host.OnNextModal([&](CDialog& box) { ui::ClickDlgItem(box, IDOK); });
      ui::ClickDlgItem(d, families::IDC_FAMILY_SETTING);
      ASSERT_TRUE(PumpUntil([&] { return PostsHandled(); }));
      shown = rows(d);
      ui::ClickDlgItem(d, IDC_CONNECT);
      d.EndDialog(IDOK);
    });
    EXPECT_EQ(d.DoModal(), IDOK);
    ASSERT_FALSE(shown.empty());
    EXPECT_EQ(shown.back(), c.row);
  }
}

// Without a chip each sub-series' configuration dialog opens with its fixed
// sizes, not those of a part of the sub-series.
TEST_F(BexlornWindowTest, WithoutAChipTheConfigurationDialogsGetTheirFixedSizes) {
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  Attach("BXN295ZE2AE");
  adapter->SetTargetPresent(false);
  CDialog_Bexlorn d(&config, nullptr, families::kSeriesBexlorn, families::kSeriesBexlorn);
  struct Case {
    int kind;  // the popup's item
    uint64_t flash;
  } cases[] = {{0, 0x10000}, {1, 0x20000}, {2, 0x40000}, {4, 0x4000}};
  std::vector<uint64_t> shown;
  host.OnNextModal([&](CDialog&) {
    ui::ClickDlgItem(d, IDC_CONNECT);
    ASSERT_TRUE(PumpUntil([&] {
      return PostsHandled() && d.IsState(kStateCheckTarget) &&
             d.GetDlgItem(families::IDC_FAMILY_SETTING)->IsWindowEnabled();
    }));
    for (const Case& c : cases) {
      host.ChoosePopupCommand(families::kPartGroupCommandFirst + static_cast<UINT>(c.kind));
      host.OnNextModal([&](CDialog& box) {
        auto* frame = dynamic_cast<CConfigFrame*>(&box);
        shown.push_back(frame ? frame->m_uFlashSize : 0);
        ui::ClickDlgItem(box, IDCANCEL);
      });
      ui::ClickDlgItem(d, families::IDC_FAMILY_SETTING);
      ASSERT_TRUE(PumpUntil([&] { return PostsHandled(); }));
    }
    ui::ClickDlgItem(d, IDC_CONNECT);
    ASSERT_TRUE(PumpUntil([&] { return d.IsState(kStateDisconnected); }));
    d.EndDialog(IDOK);
  });
  EXPECT_EQ(d.DoModal(), IDOK);
  std::vector<uint64_t> expected;
  for (const Case& c : cases) expected.push_back(c.flash);
  EXPECT_EQ(shown, expected);
}

// While the adapter sees no chip, Start and the image-file command wait for a
// sub-series: none is chosen when the window opens. A choice (even one whose
// configuration dialog is cancelled) enables them, the SPROM row only for the
// Erzvin parts; a Start without offline mode then asks for a chip. A connected
// chip's SPROM row follows whether the part has one.
TEST_F(BexlornWindowTest, StartWaitsForASubSeriesAndTheSpromRowForAPartWithOne) {
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  config.bexlorn_program_aprom = true;
  config.bexlorn_file_aprom = WriteBin("ap.bin", RandomBytes(0x400, 9));
  config.bexlorn_program_option_offline_mode = false;
  struct Shown {
    bool start, offlineFile, sprom, lastByte;
    bool operator==(const Shown&) const = default;
  };
  auto shown = [](CDialog& d) {
    CMenu* menu = d.GetMenu();
    return Shown{d.GetDlgItem(families::IDC_FAMILY_START)->IsWindowEnabled() != FALSE,
                 menu && (menu->GetMenuState(ID_TOOL_OFFLINE_FILE, MF_BYCOMMAND) & MF_GRAYED) == 0,
                 d.GetDlgItem(families::IDC_TZ_SPROM_FILE)->IsWindowEnabled() != FALSE,
                 d.GetDlgItem(families::IDC_TZ_LAST_BYTE)->IsWindowEnabled() != FALSE};
  };
  Attach("BXN295ZE2AE");
  adapter->SetTargetPresent(false);
  CDialog_Bexlorn d(&config, nullptr, families::kSeriesBexlorn, families::kSeriesBexlorn);
  d.m_bBatchQuestionSuppressed = 1;
  d.m_bConfirmSuppressed = 1;
  Shown none{}, valdrin{}, erzvin{};
  host.OnNextModal([&](CDialog&) {
    ui::ClickDlgItem(d, IDC_CONNECT);
    ASSERT_TRUE(PumpUntil([&] {
      return PostsHandled() && d.IsState(kStateCheckTarget) &&
             d.GetDlgItem(families::IDC_FAMILY_SETTING)->IsWindowEnabled();
    }));
    none = shown(d);
    for (auto [kind, into] : {std::pair{0, &valdrin}, std::pair{2, &erzvin}}) {
      host.ChoosePopupCommand(families::kPartGroupCommandFirst + static_cast<UINT>(kind));
      host.OnNextModal([&](CDialog& box) { ui::ClickDlgItem(box, IDCANCEL); });
      ui::ClickDlgItem(d, families::IDC_FAMILY_SETTING);
      ASSERT_TRUE(PumpUntil([&] { return PostsHandled(); }));
      *into = shown(d);
    }
    host.ClearRecords();
    ui::ClickDlgItem(d, families::IDC_FAMILY_START);
    ASSERT_TRUE(PumpUntil([&] { return !BoxTexts().empty(); }));
    ui::ClickDlgItem(d, IDC_CONNECT);
    ASSERT_TRUE(PumpUntil([&] { return d.IsState(kStateDisconnected); }));
    d.EndDialog(IDOK);
  });
  EXPECT_EQ(d.DoModal(), IDOK);
  EXPECT_EQ(none, (Shown{false, false, false, false}));
  EXPECT_EQ(valdrin, (Shown{true, true, false, false}));
  EXPECT_EQ(erzvin, (Shown{true, true, true, true}));
  EXPECT_EQ(BoxTexts(), std::vector<std::string>{"No target device found!\n.Please connect target device."});

  // The SPROM box is ticked in the settings: a part without SPROM clears it,
  // and a Start programs what the part has.
  for (auto [part, sprom] : {std::pair{"BXN295ZE2AE", false}, std::pair{"ERZ295FD2AE", true}}) {
    SCOPED_TRACE(part);
    Attach(part);
    config.bexlorn_program_sprom = true;
    CDialog_Bexlorn c(&config, nullptr, families::kSeriesBexlorn, families::kSeriesBexlorn);
    c.m_bBatchQuestionSuppressed = 1;
    c.m_bConfirmSuppressed = 1;
    Shown connected{};
    bool ticked = false;
    host.ClearRecords();
    host.OnNextModal([&](CDialog&) {
      ui::ClickDlgItem(c, IDC_CONNECT);
      ASSERT_TRUE(Connected(c));
      ASSERT_TRUE(PumpUntil([&] { return PostsHandled(); }));
      connected = shown(c);
      ticked = c.IsDlgButtonChecked(families::IDC_TZ_CHECK_SPROM) == BST_CHECKED;
      if (!sprom) {
        ui::ClickDlgItem(c, families::IDC_FAMILY_START);
        ASSERT_TRUE(PumpUntil([&] { return !BoxTexts().empty() && c.IsState(kStateConnected); }));
      }
      ui::ClickDlgItem(c, IDC_CONNECT);
      ASSERT_TRUE(PumpUntil([&] { return c.IsState(kStateDisconnected); }));
      c.EndDialog(IDOK);
    });
    EXPECT_EQ(c.DoModal(), IDOK);
    EXPECT_EQ(connected.sprom, sprom);
    EXPECT_EQ(connected.lastByte, sprom);
    EXPECT_TRUE(connected.start);
    EXPECT_EQ(ticked, sprom);
    if (!sprom) {
      EXPECT_EQ(BoxTexts(), std::vector<std::string>{"Programming flash, OK!"});
    }
  }
}

// An adapter unplugged while the window waits for a chip: the window goes
// back to waiting for an adapter without a word, and looks for the chip again
// once the adapter is back. The Ryxvol and Vizmar windows do the same.
TEST_F(BexlornWindowTest, AnAdapterLostWhileWaitingForAChipIsSoughtQuietly) {
  for (const uint32_t series : {families::kSeriesBexlorn, flows::kSeriesFozrel, flows::kSeriesUxlor}) {
    SCOPED_TRACE(series);
    host.ClearRecords();
    Attach("BXN295ZE2AE");
    adapter->SetTargetPresent(false);
    std::unique_ptr<families::CFlowFamilyDialog> d;
    if (series == families::kSeriesBexlorn)
      d = std::make_unique<CDialog_Bexlorn>(&config, nullptr, series, series);
    else
      d = std::make_unique<families::CDialogTazrenGroup>(&config, nullptr, series, series);
    bool waited = false, soughtAgain = false;
    host.OnNextModal([&](CDialog&) {
      ui::ClickDlgItem(*d, IDC_CONNECT);
      ASSERT_TRUE(PumpUntil([&] { return d->IsState(kStateCheckTarget); }));
      adapter->Unplug();
      waited = PumpUntil([&] { return d->IsState(kStateNoAdapter) || d->IsState(kStateDisconnected); }) &&
               d->IsState(kStateNoAdapter);
      adapter->Replug();
      soughtAgain = PumpUntil([&] { return d->IsState(kStateCheckTarget); });
      ui::ClickDlgItem(*d, IDC_CONNECT);
      ASSERT_TRUE(PumpUntil([&] { return d->IsState(kStateDisconnected); }));
      d->EndDialog(IDOK);
    });
    EXPECT_EQ(d->DoModal(), IDOK);
    EXPECT_TRUE(waited) << WorkerStateName(d->GetState());
    EXPECT_TRUE(soughtAgain);
    EXPECT_TRUE(BoxTexts().empty()) << BoxTexts().front();
  }
}

// A batch whose chip is lost with the adapter waits for the adapter again
// instead of ending: the window seeks it, still in the batch, and programs the
// chip it finds once the adapter is back.
TEST_F(BexlornWindowTest, ABatchThatLosesTheAdapterSeeksItAgain) {
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  constexpr int kMessageYes = 1629;
  Attach("BXN295ZE2AE");
  const auto* aprom = chip->Profile().FindRegion("APROM");
  ASSERT_TRUE(aprom);
  const auto first = RandomBytes(0x200, 21), second = RandomBytes(0x200, 22);
  const std::string apFile = WriteBin("ap.bin", first);
  config.bexlorn_program_aprom = true;
  config.bexlorn_file_aprom = apFile;
  CDialog_Bexlorn d(&config, nullptr, families::kSeriesBexlorn, families::kSeriesBexlorn);
  d.m_bConfirmSuppressed = 1;
  bool sought = false, programmedAgain = false;
  host.OnNextModal([&](CDialog&) {
    ui::ClickDlgItem(d, IDC_CONNECT);
    ASSERT_TRUE(Connected(d));
    host.OnNextModal([](CDialog& q) { ui::ClickDlgItem(q, kMessageYes); });  // batch: yes
    ui::ClickDlgItem(d, families::IDC_FAMILY_START);
    ASSERT_TRUE(PumpUntil(
        [&] { return d.IsState(kStateConnected) && chip->Peek(aprom->base, 0x200) == first && PostsHandled(); }));
    adapter->Unplug();
    sought = PumpUntil([&] { return d.IsState(kStateNoAdapter) || d.IsState(kStateDisconnected); }) &&
             d.IsState(kStateNoAdapter);
    // The batch goes on with the adapter back: the next image is the file's.
    std::ofstream(apFile, std::ios::binary)
        .write(reinterpret_cast<const char*>(second.data()), static_cast<std::streamsize>(second.size()));
    adapter->Replug();
    programmedAgain = PumpUntil([&] { return chip->Peek(aprom->base, 0x200) == second; });
    ui::ClickDlgItem(d, IDC_CONNECT);
    ASSERT_TRUE(PumpUntil([&] { return d.IsState(kStateDisconnected); }));
    d.EndDialog(IDOK);
  });
  EXPECT_EQ(d.DoModal(), IDOK);
  EXPECT_TRUE(sought) << WorkerStateName(d.GetState());
  EXPECT_TRUE(programmedAgain);
}

// A Start with CONFIG writes the newest words of the connected part's own
// sub-series history, whatever the window showed before the connect: after the
// Dexmarn sub-series was chosen without a chip, an Oszmere part takes the
// other history's newest row. (The catalogue holds no Dexmarn part to connect.)
TEST_F(BexlornWindowTest, TheConnectedPartsHistoryGivesTheWordsAStartWrites) {
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  const std::array<uint32_t, 2> dexmarnRow{0xFFFFFB7Fu, 0xFFFFFFFFu}, cruzvelRow{0xFFFFFBBFu, 0xFFFFFFFFu};
  Attach("BXN295ZE2AE");
  config.dexmarn_config_history = {dexmarnRow};
  config.cruzvel_config_history = {cruzvelRow};
  config.bexlorn_program_config = true;
  CDialog_Bexlorn d(&config, nullptr, families::kSeriesBexlorn, families::kSeriesBexlorn);
  d.m_bBatchQuestionSuppressed = 1;
  d.m_bConfirmSuppressed = 1;
  std::string shownBefore, shownAfter;
  host.OnNextModal([&](CDialog&) {
    adapter->SetTargetPresent(false);
    ui::ClickDlgItem(d, IDC_CONNECT);
    ASSERT_TRUE(PumpUntil([&] {
      return PostsHandled() && d.IsState(kStateCheckTarget) &&
             d.GetDlgItem(families::IDC_FAMILY_SETTING)->IsWindowEnabled();
    }));
    host.ChoosePopupCommand(families::kPartGroupCommandFirst + 3);
    host.OnNextModal([&](CDialog& box) { ui::ClickDlgItem(box, IDOK); });
    ui::ClickDlgItem(d, families::IDC_FAMILY_SETTING);
    ASSERT_TRUE(PumpUntil([&] { return PostsHandled(); }));
    // The Dexmarn history's row chosen in the history box.
    CWnd* box = d.GetDlgItem(families::IDC_FAMILY_CONFIG_HISTORY);
    const int rows = static_cast<int>(box->SendMessage(CB_GETCOUNT));
    for (int i = 0; i < rows; ++i) {
      std::string row;
      box->SendMessage(CB_GETLBTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&row));
      if (row != "0xFFFFFB7F") continue;
      box->SendMessage(CB_SETCURSEL, static_cast<WPARAM>(i));
      d.SendMessage(WM_COMMAND, MAKEWPARAM(families::IDC_FAMILY_CONFIG_HISTORY, CBN_SELCHANGE), 0);
      break;
    }
    shownBefore = Text(d, families::IDC_FAMILY_CONFIG0);
    adapter->SetTargetPresent(true);
    ASSERT_TRUE(Connected(d)) << (BoxTexts().empty() ? "" : BoxTexts().back());
    ASSERT_TRUE(PumpUntil([&] { return PostsHandled(); }));
    shownAfter = Text(d, families::IDC_FAMILY_CONFIG0);
    ui::ClickDlgItem(d, families::IDC_FAMILY_START);
    ASSERT_TRUE(PumpUntil([&] { return !BoxTexts().empty() && d.IsState(kStateConnected); }));
    ui::ClickDlgItem(d, IDC_CONNECT);
    ASSERT_TRUE(PumpUntil([&] { return d.IsState(kStateDisconnected); }));
    d.EndDialog(IDOK);
  });
  EXPECT_EQ(d.DoModal(), IDOK);
  EXPECT_EQ(shownBefore, "0xFFFFFB7F");
  EXPECT_EQ(shownAfter, "0xFFFFFBBF");
  EXPECT_EQ(BoxTexts(), std::vector<std::string>{"Programming flash, OK!"});
  const std::vector<uint8_t> words = chip->Peek(0x00300000u, 8);
  ASSERT_EQ(words.size(), 8u);
  EXPECT_EQ(uint32_t(words[0]) | uint32_t(words[1]) << 8 | uint32_t(words[2]) << 16 | uint32_t(words[3]) << 24,
            cruzvelRow[0]);
}

// An image built without a chip is the chosen sub-series': the block's words
// as the sub-series' rules give them, word by word, and its parts. Every
// sub-series of both series is chosen through the Setting popup on a window
// whose adapter sees no chip.
TEST_F(BexlornWindowTest, AnImageWithoutAChipIsTheChosenSubSeries) {
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  const fs::path bin(QUILLON_BINARY_DIR);
  // The Erzvin parts' algorithm differs from the series' own.
  config.erzvin_algorithm = (bin / "FlashAlgorithm_Erzvin.a").string();
  config.bexlorn_ram_stack_size = 0x300;
  config.bexlorn_ram_stack_size_rnd = 0x180;
  config.bexlorn_program_option_offline_mode = true;
  config.bexlorn_program_option_use_offline_mode_password = false;
  config.bexlorn_suppy_power = true;
  config.bexlorn_program_option_reset_after_program = true;
  config.bexlorn_program_option_offline_auto = false;
  config.bexlorn_program_option_serial_number = false;
  config.bexlorn_program_aprom = config.bexlorn_program_sprom = true;
  const auto ap = RandomBytes(0x1A05, 7), sp = RandomBytes(0x41, 8);
  config.bexlorn_file_aprom = WriteBin("ap.bin", ap);
  config.bexlorn_file_sprom = WriteBin("sp.bin", sp);
  auto sizes = [](const fs::path& file) {
    CAxf axf(nullptr);
    EXPECT_TRUE(axf.LoadFile(file)) << file;
    uint32_t dev = 0, code = 0, data = 0;
    axf.GetSectionSizes(&dev, &code, &data);
    return std::array<uint32_t, 2>{code, data};
  };
  const auto bexlornAlgorithm = sizes(bin / "FlashAlgorithm_Bexlorn.a");
  const auto erzvinAlgorithm = sizes(bin / "FlashAlgorithm_Erzvin.a");
  const auto randomAlgorithm = sizes(bin / "RandAlgorithm_Bexlorn.a");
  ASSERT_NE(bexlornAlgorithm, erzvinAlgorithm);
  uint32_t spSum = 0, apSum = 0;
  for (uint8_t b : sp) spSum += b;
  for (uint8_t b : ap) apSum += b;
  struct Case {
    const char* name;
    uint32_t series;
    int kind;            // the popup's item
    uint32_t family;     // word 2
    uint32_t productId;  // word 3
    bool erzvin;         // its algorithm, stack and SPROM
  } cases[] = {
      {"Valdrin", families::kSeriesBexlorn, 0, 1, 0x00295000u, false},
      {"Oszmere", families::kSeriesBexlorn, 1, 1, 0x00295000u, false},
      {"Erzvin", families::kSeriesBexlorn, 2, 289, 0x00295000u, true},
      {"Dexmarn", families::kSeriesBexlorn, 3, 3, 0x00295000u, false},
      {"Cruzvel", families::kSeriesBexlorn, 4, 258, 0x00295000u, false},
      {"JurvexaM", families::kSeriesJurvexa, 0, 1, 0x01607100u, false},
      {"JurvexaR/S", families::kSeriesJurvexa, 1, 1, 0x01607100u, false},
      {"JurvexaQ/V", families::kSeriesJurvexa, 2, 289, 0x01607100u, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Attach("BXN295ZE2AE");
    adapter->SetTargetPresent(false);
    host.ClearRecords();
    host.AnswerMessageBoxWith([](const ui::HeadlessHost::MessageBoxRecord&) { return IDOK; });
    config.cruzvel_config_history.clear();
    config.dexmarn_config_history.clear();
    CDialog_Bexlorn d(&config, nullptr, c.series, c.series);
    d.m_bBatchQuestionSuppressed = 1;
    d.m_bConfirmSuppressed = 1;
    host.OnNextModal([&](CDialog&) {
      ui::ClickDlgItem(d, IDC_CONNECT);
      ASSERT_TRUE(PumpUntil([&] {
        return PostsHandled() && d.IsState(kStateCheckTarget) &&
               d.GetDlgItem(families::IDC_FAMILY_SETTING)->IsWindowEnabled();
      }));
      host.ChoosePopupCommand(families::kPartGroupCommandFirst + static_cast<UINT>(c.kind));
      host.OnNextModal([&](CDialog& box) { ui::ClickDlgItem(box, IDOK); });
      ui::ClickDlgItem(d, families::IDC_FAMILY_SETTING);
      ASSERT_TRUE(
          PumpUntil([&] { return PostsHandled() && d.GetDlgItem(families::IDC_FAMILY_START)->IsWindowEnabled(); }));
      // The window waited for a chip with no part that has SPROM: the box is
      // clear until the user ticks it for the part chosen.
      EXPECT_EQ(d.IsDlgButtonChecked(families::IDC_TZ_CHECK_SPROM), static_cast<UINT>(BST_UNCHECKED));
      if (c.erzvin) ui::ClickDlgItem(d, families::IDC_TZ_CHECK_SPROM);
      ui::ClickDlgItem(d, families::IDC_FAMILY_START);
      ASSERT_TRUE(PumpUntil([&] {
        const auto told = BoxTexts();
        return std::find(told.begin(), told.end(), "Programming offline flash, OK!") != told.end() &&
               d.IsState(kStateCheckTarget);
      })) << (BoxTexts().empty() ? "" : BoxTexts().back());
      ui::ClickDlgItem(d, IDC_CONNECT);
      ASSERT_TRUE(PumpUntil([&] { return d.IsState(kStateDisconnected); }));
      d.EndDialog(IDOK);
    });
    EXPECT_EQ(d.DoModal(), IDOK);
    const std::vector<uint8_t> block = adapter->OfflineFlash(0, 576);
    ASSERT_EQ(block.size(), 576u);
    auto word = [&](size_t n) {
      return uint32_t(block[4 * n]) | uint32_t(block[4 * n + 1]) << 8 | uint32_t(block[4 * n + 2]) << 16 |
             uint32_t(block[4 * n + 3]) << 24;
    };
    uint32_t sum = 0;
    for (size_t n = 1; n < 144; ++n) sum += word(n);
    EXPECT_EQ(word(0), sum);
    EXPECT_EQ(word(1), 8062u);
    EXPECT_EQ(word(2), c.family);
    EXPECT_EQ(word(3), c.productId);
    EXPECT_EQ(word(4), apSum & 0xFFFFu);
    EXPECT_EQ(word(7), c.erzvin ? spSum & 0xFFFFu : 0u);
    EXPECT_EQ(word(8), 0x595A534Bu);
    // Power on and reset after programming; no other option bit.
    EXPECT_EQ(word(38), 0x0003u << 16 | 3300u);
    const auto& flash = c.erzvin ? erzvinAlgorithm : bexlornAlgorithm;
    EXPECT_EQ(word(43), flash[0]);
    EXPECT_EQ(word(44), flash[1]);
    EXPECT_EQ(word(46), c.erzvin ? 128u : 0x300u);
    EXPECT_EQ(word(47), randomAlgorithm[0]);
    EXPECT_EQ(word(48), randomAlgorithm[1]);
    EXPECT_EQ(word(50), 0x180u);
    EXPECT_EQ(word(90), 8u);
    EXPECT_EQ(word(91), 0u);
    EXPECT_EQ(word(92), (ap.size() + 3) & ~size_t{3});
    EXPECT_EQ(word(93), 0u);
    EXPECT_EQ(word(94), c.erzvin ? 2048u : 0u);
    // The SPROM part, whole with its last byte, follows the APROM part.
    if (c.erzvin) {
      const uint32_t at = 576 + word(47) + word(48) + word(43) + word(44) + word(92);
      auto expected = sp;
      expected.resize(2048, 0xFF);
      expected.back() = 0xFF;
      EXPECT_EQ(adapter->OfflineFlash(at, 2048), expected);
    }
  }
}

}  // namespace
}  // namespace quillon::test
