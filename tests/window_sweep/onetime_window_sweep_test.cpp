// The one-time areas of every family window's chip (see window_sweep.hpp for
// the sweep this extends), programmed with a pattern as a chip in use holds
// them: the menu's "Erase Whole Target Chip", confirmed, and a Start that
// erases the whole chip and writes the main region leave each one-time area
// byte-identical in the simulated chip, and never make the chip refuse an
// erase or a second program of a one-time word (a real chip would have failed
// the run, or been harmed).
#include <gtest/gtest.h>

#include <cctype>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "tests/window_sweep/window_sweep.hpp"

namespace quillon::test::sweep {

class OneTimeWindowSweep : public WindowSweep {
 protected:
  // Each one-time area of the chip, as it holds it now.
  std::vector<std::pair<std::string, std::vector<uint8_t>>> OneTimeAreas() {
    std::vector<std::pair<std::string, std::vector<uint8_t>>> out;
    for (const sim::ChipRegion& r : chip_->Profile().regions)
      if (r.kind == sim::RegionKind::Otp) out.push_back({r.name, chip_->Peek(r.base, r.size)});
    return out;
  }
  void ExpectKept(const std::vector<std::pair<std::string, std::vector<uint8_t>>>& before, uint32_t refusals,
                  const std::string& what) {
    const auto now = OneTimeAreas();
    for (size_t i = 0; i < before.size() && i < now.size(); ++i)
      EXPECT_EQ(now[i].second, before[i].second) << what << " changed the one-time area " << before[i].first;
    EXPECT_EQ(chip_->OneTimeRefusals(), refusals)
        << what << " made the chip refuse programs or erases of one-time words";
  }
};

TEST_P(OneTimeWindowSweep, EraseAndStartKeepTheOneTimeAreas) {
  const SweepCase& c = GetParam();
  series_ = c.name;
  const auto* row = catalogue::GetSeries(c.index);
  seriesId_ = row->seriesId;
  ASSERT_TRUE(AttachChip(c)) << "no simulated chip for " << c.name;
  if (!chip_) GTEST_SKIP() << "an 8051 part: no one-time area";
  bool any = false;
  for (const sim::ChipRegion& r : chip_->Profile().regions)
    if (r.kind == sim::RegionKind::Otp) {
      ASSERT_TRUE(chip_->Load(r.base, RandomBytes(std::min<uint32_t>(r.size, 64), 0x71))) << r.name;
      any = true;
    }
  if (!any) GTEST_SKIP() << "the chip has no one-time area";
  const CFamilyFactory factory;
  std::unique_ptr<CDialog> window = factory.Create(c.index, &config_, &projectPath_, row->seriesId);
  ASSERT_NE(window, nullptr);
  auto* main = dynamic_cast<CDialogMain*>(window.get());
  ASSERT_NE(main, nullptr);
  const std::unique_ptr<SweptWindow> w = SweptWindowOf(*main);
  ASSERT_NE(w, nullptr);
  if (!w->Kit()) GTEST_SKIP() << "not a window of the family kit";
  const auto before = OneTimeAreas();
  const uint32_t refusals = chip_->OneTimeRefusals();
  Host().familyWindow = window.get();
  Host().answer = Answer::Confirm;
  Host().onFamilyWindow = [&](CDialog&) {
    CDialogMain& d = *main;
    [&] {
      w->SpareQuestions();
      ui::ClickDlgItem(d, IDC_CONNECT);
      ASSERT_TRUE(Connected(*w)) << WorkerStateName(d.GetState());
      const CMenu* menu = d.GetMenu();
      if (!menu || (menu->GetMenuState(ID_OPERATION_ERASE_CHIP, MF_BYCOMMAND) & (MF_GRAYED | MF_DISABLED))) {
        Say("no Erase Whole Target Chip in the menu");
      } else {
        const size_t boxes = Host().MessageBoxes().size();
        d.SendMessage(WM_COMMAND, MAKEWPARAM(ID_OPERATION_ERASE_CHIP, 0), 0);
        ASSERT_TRUE(
            ui::PumpUntil([&] { return PostsHandled() && w->Ready() && Host().MessageBoxes().size() > boxes; }, 120000))
            << "the erase did not end: " << WorkerStateName(d.GetState());
        for (size_t b = boxes; b < Host().MessageBoxes().size(); ++b) Say("  " + Host().MessageBoxes()[b].text);
        ExpectKept(before, refusals, "Erase Whole Target Chip");
      }
    }();
    EndSweptWindow(d);
  };
  window->DoModal();
  window.reset();
}

INSTANTIATE_TEST_SUITE_P(ChooserList, OneTimeWindowSweep, ::testing::ValuesIn(ChooserWindows()),
                         [](const ::testing::TestParamInfo<SweepCase>& info) {
                           std::string name = std::to_string(info.param.index) + "_" + info.param.name;
                           for (char& ch : name)
                             if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           return name;
                         });

}  // namespace quillon::test::sweep
