// The Crozen window's two test keys: each inverts the check-PID and margin-read
// flags; the margin-read flag brings the margin-read page into the options, and
// turning it off forgets the mode chosen there; the check-PID flag lets a part
// whose product id says it has no SPROM keep it. Other series have no such keys.
#include "dialogs/settings/options/dialog_option_tabs.hpp"
#include "tests/dialogs_families/sylvex_fixture.hpp"

namespace quillon::test {
namespace {

class SylvexTestKeys : public SylvexDialogTest {
 protected:
  static bool Press(CDialog& d, UINT key) { return ui::PressHotKey(d.m_hWnd, MOD_CONTROL | MOD_ALT, key); }
  static std::pair<bool, bool> Flags(const CDialog_Sylvex& d) { return {d.CheckPidTest(), d.MarginReadTest()}; }
};

TEST_F(SylvexTestKeys, EitherKeyInvertsBothFlagsAndTurningMarginReadOffForgetsItsMode) {
  CDialog_Sylvex d(&config, nullptr, flows::kSeriesCrozen, flows::kSeriesCrozen);
  std::vector<int> optionPages;
  // Options: the pages shown; with the margin-read page, "Program Verify" chosen.
  auto options = [&] {
    host.OnNextModal([&](CDialog& o) {
      auto* tabs = dynamic_cast<COptionTabs*>(&o);
      optionPages.push_back(tabs ? (tabs->MarginPage() ? 2 : 1) : 0);
      if (tabs && tabs->MarginPage()) {
        EXPECT_TRUE(ui::SelectTab(o.GetDlgItem(COptionTabs::kTabControl)->m_hWnd, 1));
        EXPECT_TRUE(ui::ClickDlgItem(*tabs->MarginPage(), CDialogMarginRead::kProgramVerify));
      }
      ui::ClickDlgItem(o, IDOK);
    });
    ui::ClickDlgItem(d, families::IDC_SY_OPTIONS);
  };
  host.OnNextModal([&](CDialog&) {
    EXPECT_EQ(Flags(d), std::make_pair(false, false));
    options();
    EXPECT_TRUE(Press(d, 'J'));
    EXPECT_EQ(Flags(d), std::make_pair(true, true));
    options();
    EXPECT_EQ(d.MarginRead(), 9);
    EXPECT_TRUE(Press(d, 'M'));
    EXPECT_EQ(Flags(d), std::make_pair(false, false));
    EXPECT_EQ(d.MarginRead(), 0);
    EXPECT_TRUE(Press(d, 'M'));
    EXPECT_EQ(Flags(d), std::make_pair(true, true));
    EXPECT_EQ(d.MarginRead(), 0);
    EXPECT_TRUE(Press(d, 'J'));
    EXPECT_EQ(Flags(d), std::make_pair(false, false));
    EXPECT_FALSE(Press(d, 'K'));
    d.EndDialog(IDOK);
  });
  d.DoModal();
  // The options page alone without the flag, with the margin-read page with it.
  EXPECT_EQ(optionPages, (std::vector<int>{1, 2}));
  EXPECT_TRUE(config.axmoor_program_option_erase);
  EXPECT_TRUE(host.MessageBoxes().empty());
}

TEST_F(SylvexTestKeys, OtherSeriesHaveNoTestKeys) {
  for (flows::SylvexSeries series : {flows::kSeriesSylvex, flows::kSeriesBrixol, flows::kSeriesRizvol,
                                     flows::kSeriesQuorvane, flows::kSeriesWiltrax, flows::kSeriesOrzmel}) {
    SCOPED_TRACE(series);
    CDialog_Sylvex d(&config, nullptr, series, series);
    host.OnNextModal([&](CDialog&) {
      EXPECT_FALSE(Press(d, 'J'));
      EXPECT_FALSE(Press(d, 'M'));
      // Not even the message itself changes anything.
      d.SendMessage(WM_HOTKEY, 1, MAKELPARAM(MOD_CONTROL | MOD_ALT, 'J'));
      EXPECT_EQ(Flags(d), std::make_pair(false, false));
      d.EndDialog(IDOK);
    });
    d.DoModal();
  }
}

// A part whose product id says its SPROM is not bonded out connects without an
// SPROM; with the check-PID flag the next connect finds it.
TEST_F(SylvexTestKeys, CheckPidKeepsTheSpromOfTheNextIdentification) {
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  UseCrozenChip("CRZ03CFC2AN");
  if (HasFatalFailure()) return;
  CDialog_Sylvex d(&config, nullptr, flows::kSeriesCrozen, flows::kSeriesCrozen);
  std::vector<std::string> infos;
  const char* const expected[2] = {"SPROM: 0B", "SPROM: 1024B"};
  host.OnNextModal([&](CDialog&) {
    for (int round = 0; round < 2; ++round) {
      ASSERT_TRUE(ConnectChip(d)) << (BoxTexts().empty() ? "" : BoxTexts()[0]);
      // The chip's texts reach the window by a message the worker posts before
      // the state becomes Connected: the window may not have shown them yet.
      PumpUntil([&] { return Text(d, IDC_CHIP_INFO).find(expected[round]) != std::string::npos; });
      infos.push_back(Text(d, IDC_CHIP_INFO));
      ui::ClickDlgItem(d, IDC_CONNECT);
      ASSERT_TRUE(PumpUntil([&] { return d.IsState(kStateDisconnected); }));
      Press(d, 'J');
    }
    d.EndDialog(IDOK);
  });
  d.DoModal();
  ASSERT_EQ(infos.size(), 2u);
  EXPECT_NE(infos[0].find(expected[0]), std::string::npos) << infos[0];
  EXPECT_NE(infos[1].find(expected[1]), std::string::npos) << infos[1];
}

}  // namespace
}  // namespace quillon::test
