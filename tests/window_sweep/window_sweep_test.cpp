// The sweep of every window the chooser lists (see window_sweep.hpp).
#include <gtest/gtest.h>

#include <cctype>
#include <memory>
#include <string>

#include "tests/window_sweep/window_sweep.hpp"

namespace quillon::test::sweep {

TEST_P(WindowSweep, EveryCommandOpensAndEveryRegionIsWritten) {
  const SweepCase& c = GetParam();
  series_ = c.name;
  const auto* row = catalogue::GetSeries(c.index);
  seriesId_ = row->seriesId;
  ASSERT_TRUE(AttachChip(c)) << "no simulated chip for " << c.name;
  const CFamilyFactory factory;
  std::unique_ptr<CDialog> window = factory.Create(c.index, &config_, &projectPath_, row->seriesId);
  ASSERT_NE(window, nullptr);
  auto* main = dynamic_cast<CDialogMain*>(window.get());
  ASSERT_NE(main, nullptr);
  const std::unique_ptr<SweptWindow> w = SweptWindowOf(*main);
  ASSERT_NE(w, nullptr) << "the sweep knows no window of this kind";
  bool swept = false;
  Host().familyWindow = window.get();
  Host().onFamilyWindow = [&](CDialog&) {
    CDialogMain& d = *main;
    [&] {
      // Before any chip: what Setting offers.
      ChooseEachSettingPopupCommand(*w);
      if (HasFatalFailure() || !d.IsModalRunning()) return;
      ui::ClickDlgItem(d, IDC_CONNECT);
      ASSERT_TRUE(Connected(*w)) << WorkerStateName(d.GetState()) << " "
                                 << (Host().MessageBoxes().empty() ? "" : Host().MessageBoxes().back().text);
      // The Starts first, on the window as it opened; then the commands.
      StartEachRegion(*w);
      if (HasFatalFailure() || !d.IsModalRunning()) return;
      StartWithEachCheckBoxToggled(*w);
      if (HasFatalFailure() || !d.IsModalRunning()) return;
      StartEachKeyArea(*w);
      if (HasFatalFailure() || !d.IsModalRunning()) return;
      PressEverything(*w, Answer::Confirm);
      if (HasFatalFailure() || !d.IsModalRunning()) return;
      PressEverything(*w, Answer::Cancel);
      if (HasFatalFailure() || !d.IsModalRunning()) return;
      ChooseEachPartGroup(*w);
      if (HasFatalFailure() || !d.IsModalRunning()) return;
      swept = true;
      ImportSavedProject(*w);
    }();
    if (!d.IsModalRunning()) return;
    if (!d.IsState(kStateDisconnected) && !d.IsState(kStateIdle)) {
      ui::ClickDlgItem(d, IDC_CONNECT);
      EXPECT_TRUE(ui::PumpUntil([&] { return d.IsState(kStateDisconnected); }, 60000));
    }
    d.EndDialog(IDOK);
  };
  window->DoModal();
  for (const auto& box : Host().MessageBoxes()) Say("box: " + box.text);
  for (const auto& dialog : Host().dialogs) Say("dialog: " + dialog);
  EXPECT_TRUE(swept);
  window.reset();
}

INSTANTIATE_TEST_SUITE_P(ChooserList, WindowSweep, ::testing::ValuesIn(ChooserWindows()),
                         [](const ::testing::TestParamInfo<SweepCase>& info) {
                           std::string name = std::to_string(info.param.index) + "_" + info.param.name;
                           for (char& ch : name)
                             if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           return name;
                         });

}  // namespace quillon::test::sweep
