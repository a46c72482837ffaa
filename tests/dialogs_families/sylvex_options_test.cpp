// The Sylvex window's Options: the tabbed dialog gets the window's values and
// hands its answers back where they act: a new target voltage on the adapter at
// once, "Directly enter the programming mode" and the power-off choice in the
// offline image, the margin-read mode in the flash algorithm's read of the chip.
#include "dialogs/settings/options/dialog_option_tabs.hpp"
#include "dialogs/settings/options/program_option_model.hpp"
#include "flows/offline_image.hpp"
#include "tests/dialogs_families/sylvex_fixture.hpp"

namespace quillon::test {
namespace {

using Ids = settings::ProgramOptionModel;

class SylvexOptionsTest : public SylvexDialogTest {
 protected:
  // A Pro adapter that can supply every voltage, on the same chip.
  void UseProAdapter() {
    link::InProcessHub::Instance().DetachAll();
    sim::SimAdapterConfig cfg;
    cfg.pro = true;
    cfg.voltageMask = 0xF;
    adapter = std::make_shared<sim::SimAdapter>(cfg, chip);
    link::InProcessHub::Instance().Attach("a0", adapter);
  }
  // Options clicked; `edit` works on the program-option page (and the
  // container), then `answer` ends the dialog.
  void RunOptions(CDialog_Sylvex& d, const std::function<void(COptionTabs&, CDialog&)>& edit, int answer = IDOK) {
    host.OnNextModal([&](CDialog& o) {
      auto* tabs = dynamic_cast<COptionTabs*>(&o);
      ASSERT_TRUE(tabs && tabs->OptionsPage());
      edit(*tabs, *tabs->OptionsPage());
      ui::ClickDlgItem(o, answer);
    });
    ui::ClickDlgItem(d, families::IDC_SY_OPTIONS);
  }
  static bool Checked(CDialog& page, int id) { return page.IsDlgButtonChecked(id) == BST_CHECKED; }
  static bool Enabled(CDialog& page, int id) { return page.GetDlgItem(id)->IsWindowEnabled(); }
};

// The voltage chosen in Options is set on the adapter before the dialog's
// command returns: on the open adapter without connecting the chip again, or by
// opening the adapter for it alone.
TEST_F(SylvexOptionsTest, ChosenVoltageReachesTheAdapterAtOnce) {
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  struct Row {
    const char* name;
    bool connectFirst;
    int radio;
    uint32_t mv;
  };
  for (const Row& row :
       {Row{"connected chip", true, Ids::kVoltage50, 5000}, Row{"no adapter open", false, Ids::kVoltage18, 1800}}) {
    SCOPED_TRACE(row.name);
    config.axmoor_io_voltage_mv = 3300;
    UseProAdapter();
    CDialog_Sylvex d(&config, nullptr, flows::kSeriesSylvex, flows::kSeriesSylvex);
    CDialogMain::StateId stateAfter = kStateNull;
    size_t resetsBefore = 0, resetsAfter = 0;
    uint32_t voltageAfter = 0;
    host.OnNextModal([&](CDialog&) {
      if (row.connectFirst) {
        ASSERT_TRUE(ConnectChip(d));
      }
      ASSERT_EQ(adapter->TargetVoltageMv(), 3300u);
      resetsBefore = adapter->Resets().size();
      RunOptions(d, [&](COptionTabs&, CDialog& page) { ui::ClickDlgItem(page, row.radio); });
      voltageAfter = adapter->TargetVoltageMv();
      resetsAfter = adapter->Resets().size();
      stateAfter = d.GetState();
      if (row.connectFirst)
        DisconnectAndClose(d);
      else
        d.EndDialog(IDOK);
    });
    d.DoModal();
    EXPECT_EQ(voltageAfter, row.mv);
    EXPECT_EQ(config.axmoor_io_voltage_mv, static_cast<int32_t>(row.mv));
    // The chip was neither reset nor connected again; the window rests where it was.
    EXPECT_EQ(resetsAfter, resetsBefore);
    EXPECT_EQ(stateAfter, row.connectFirst ? kStateConnected : kStateIdle);
    EXPECT_FALSE(d.AdapterClaimed());
    EXPECT_TRUE(BoxTexts().empty()) << BoxTexts()[0];
    host.ClearRecords();
  }
}

// "Directly enter the programming mode" (only the Sylvex series offers it, in
// offline mode) and "Disable power supply after disconnecting the target" come
// back from the dialog, are shown again the next time, and reach the offline image.
TEST_F(SylvexOptionsTest, DirectModeAndPowerOffGoIntoTheOfflineImage) {
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  host.AnswerFileDialog(WriteHex(0, RandomBytes(0x400, 61)).string());
  host.AnswerMessageBoxWith([](const ui::HeadlessHost::MessageBoxRecord&) { return IDOK; });
  CDialog_Sylvex d(&config, nullptr, flows::kSeriesSylvex, flows::kSeriesSylvex);
  d.m_bBatchQuestionSuppressed = 1;
  d.m_bConfirmSuppressed = 1;
  bool directBeforeOffline = true, directShown = false, powerOffShown = false;
  host.OnNextModal([&](CDialog&) {
    ASSERT_TRUE(ConnectChip(d));
    RunOptions(d, [&](COptionTabs&, CDialog& page) {
      directBeforeOffline = Enabled(page, Ids::kDirectMode);
      ui::ClickDlgItem(page, Ids::kOfflineMode);
      ASSERT_TRUE(Enabled(page, Ids::kDirectMode));
      ui::ClickDlgItem(page, Ids::kDirectMode);
      ui::ClickDlgItem(page, Ids::kPowerOff);
    });
    RunOptions(
        d,
        [&](COptionTabs&, CDialog& page) {
          directShown = Checked(page, Ids::kDirectMode);
          powerOffShown = Checked(page, Ids::kPowerOff);
        },
        IDCANCEL);
    ui::ClickDlgItem(d, families::IDC_SY_APROM_FILE);
    ui::ClickDlgItem(d, families::IDC_SY_START);
    ASSERT_TRUE(PumpUntil([&] {
      const auto texts = BoxTexts();
      return std::find(texts.begin(), texts.end(), "Programming offline flash, OK!") != texts.end() &&
             d.IsState(kStateConnected);
    })) << (BoxTexts().empty() ? "" : BoxTexts().back());
    DisconnectAndClose(d);
  });
  d.DoModal();
  EXPECT_FALSE(directBeforeOffline);
  EXPECT_TRUE(directShown);
  EXPECT_TRUE(powerOffShown);
  EXPECT_TRUE(config.axmoor_program_option_offline_mode);
  const auto word = adapter->OfflineFlash(flows::offinfo::kOptions, 2);
  ASSERT_EQ(word.size(), 2u);
  const uint16_t options = static_cast<uint16_t>(word[0] | word[1] << 8);
  EXPECT_TRUE(options & (1u << 11)) << std::hex << options;
  EXPECT_TRUE(options & (1u << 12)) << std::hex << options;
}

// "Disable power supply after disconnecting the target" makes Disconnect switch
// the target's supply off after releasing the chip; without it the supply stays.
TEST_F(SylvexOptionsTest, PowerOffChoiceActsAtDisconnect) {
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  const std::array<uint32_t, 4> powerOff{6, 4, 2, 0};
  for (bool ticked : {true, false}) {
    SCOPED_TRACE(ticked);
    CDialog_Sylvex d(&config, nullptr, flows::kSeriesSylvex, flows::kSeriesSylvex);
    host.OnNextModal([&](CDialog&) {
      ASSERT_TRUE(ConnectChip(d));
      RunOptions(d, [&](COptionTabs&, CDialog& page) {
        ASSERT_TRUE(Enabled(page, Ids::kPowerOff));
        if (ticked) ui::ClickDlgItem(page, Ids::kPowerOff);
      });
      // Disconnected once the chip is released and the adapter closed.
      ui::ClickDlgItem(d, IDC_CONNECT);
      EXPECT_TRUE(PumpUntil([&] { return d.IsState(kStateDisconnected) && !d.AdapterClaimed(); }));
      d.EndDialog(IDOK);
    });
    d.DoModal();
    const auto resets = adapter->Resets();
    ASSERT_FALSE(resets.empty());
    const auto& last = resets.back();
    const std::array<uint32_t, 4> lastRequest{last[0], last[1], last[2], last[3]};
    EXPECT_EQ(lastRequest == powerOff, ticked);
  }
}

// With the margin-read page (Crozen test key), the mode chosen there is the
// read mode of the flash algorithm when the chip is read whole: cells near the
// read threshold show as the margin sees them, and as stored in a normal read.
TEST_F(SylvexOptionsTest, MarginReadModeIsTheChipReadsMode) {
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  UseCrozenChip("CRZ03CFC2AN");
  if (HasFatalFailure()) return;
  // The word 0xFFFF0000 at 0x1000: four weakly programmed and four weakly erased bits.
  constexpr uint32_t kAt = 0x1000;
  ASSERT_TRUE(chip->Load(kAt, std::vector<uint8_t>{0x00, 0x00, 0xFF, 0xFF}));
  chip->SetWeakCells(kAt, 0x0000000Fu, 0x000F0000u);
  struct Row {
    const char* name;
    int radio;
    int mode;
    uint32_t shown;
  };
  const Row rows[] = {{"normal", CDialogMarginRead::kNormal, 0, 0xFFFF0000u},
                      {"program verify", CDialogMarginRead::kProgramVerify, 9, 0xFFFF000Fu},
                      {"erase verify", CDialogMarginRead::kEraseVerify, 10, 0xFFF00000u},
                      {"normal again", CDialogMarginRead::kNormal, 0, 0xFFFF0000u}};
  CDialog_Sylvex d(&config, nullptr, flows::kSeriesCrozen, flows::kSeriesCrozen);
  auto shownWord = [&]() -> std::optional<uint32_t> {
    const auto view = d.Views().Shown(families::ViewGroup::OnBoard, families::kFileAprom);
    if (view.size() < kAt + 4) return std::nullopt;
    return uint32_t(view[kAt]) | uint32_t(view[kAt + 1]) << 8 | uint32_t(view[kAt + 2]) << 16 |
           uint32_t(view[kAt + 3]) << 24;
  };
  std::vector<std::optional<uint32_t>> seen;
  host.OnNextModal([&](CDialog&) {
    ASSERT_TRUE(ui::PressHotKey(d.m_hWnd, MOD_CONTROL | MOD_ALT, 'M'));
    ASSERT_TRUE(ConnectChip(d));
    for (const Row& row : rows) {
      SCOPED_TRACE(row.name);
      RunOptions(d, [&](COptionTabs& tabs, CDialog&) {
        ASSERT_TRUE(tabs.MarginPage());
        EXPECT_TRUE(ui::SelectTab(tabs.GetDlgItem(COptionTabs::kTabControl)->m_hWnd, 1));
        ui::ClickDlgItem(*tabs.MarginPage(), row.radio);
      });
      EXPECT_EQ(d.MarginRead(), row.mode);
      // A view's Refresh reads the chip whole.
      ui::ClickDlgItem(*d.Views().View(families::ViewGroup::File, 0), 1096);
      PumpUntil([&] {
        return d.IsState(kStateConnected) && d.GetDlgItem(families::IDC_SY_START)->IsWindowEnabled() &&
               shownWord() == row.shown;
      });
      seen.push_back(shownWord());
    }
    DisconnectAndClose(d);
  });
  d.DoModal();
  std::vector<std::optional<uint32_t>> expected;
  for (const Row& row : rows) expected.push_back(row.shown);
  EXPECT_EQ(seen, expected);
  // The chip itself keeps what it stores.
  EXPECT_EQ(chip->Peek(kAt, 4), (std::vector<uint8_t>{0x00, 0x00, 0xFF, 0xFF}));
  EXPECT_TRUE(BoxTexts().empty()) << BoxTexts()[0];
}

}  // namespace
}  // namespace quillon::test
