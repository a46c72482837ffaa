// The adapter pulled while a family window waits for a chip (see
// window_sweep.hpp for the sweep this one extends): the windows below say
// nothing and search for an adapter again, finding the one plugged back in on
// their own; in a batch some end disconnected instead.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tests/window_sweep/window_sweep.hpp"

namespace quillon::test::sweep {
namespace {

struct QuietLoss {
  const char* dialogClass;
  bool batchEndsDisconnected;  // else a batch searches again too
};

constexpr QuietLoss kQuietLosses[] = {
    {"CDialog_Sylvex", true},  {"CDialog_Tazren_Fozrel", false}, {"CDialog_Azkelor", false}, {"CDialog_Drazmir", false},
    {"CDialog_Frazzik", true}, {"CDialog_Gluvex", true},         {"CDialog_Hozmar", true},   {"CDialog_Yoxmer", true},
    {"CDialog_Zelvix", true},  {"CDialog_Jaxtor", true},         {"CDialog_Kezrel", true},   {"CDialog_Pexlor", true},
};

const QuietLoss* QuietLossOf(int index) {
  const catalogue::SeriesEntry* row = catalogue::GetSeries(index);
  if (!row || !row->dialogClass) return nullptr;
  for (const QuietLoss& q : kQuietLosses)
    if (std::strcmp(q.dialogClass, row->dialogClass) == 0) return &q;
  return nullptr;
}

std::vector<SweepCase> QuietWindows() {
  std::vector<SweepCase> out;
  for (const SweepCase& c : ChooserWindows())
    if (QuietLossOf(c.index)) out.push_back(c);
  return out;
}

// The batch flag of a kit window.
struct BatchFlag : CFlowFamilyDialog {
  static bool& Of(CFlowFamilyDialog& d) { return d.*(&BatchFlag::m_batch); }
};

class LostLinkSweep : public WindowSweep {
 protected:
  static void SetBatch(CFlowFamilyDialog& d, bool batch) {
    d.Lock();
    BatchFlag::Of(d) = batch;
    d.Unlock();
  }
};

TEST_P(LostLinkSweep, AnAdapterLostWhileAChipIsAwaitedIsSoughtWithoutABox) {
  const SweepCase& c = GetParam();
  const QuietLoss& q = *QuietLossOf(c.index);
  series_ = c.name;
  RunWindow(c, [&](SweptWindow& w) {
    auto* d = dynamic_cast<CFlowFamilyDialog*>(&w.d);
    EXPECT_NE(d, nullptr) << "no kit window";
    if (!d) return false;
    for (const bool batch : {false, true}) {
      SCOPED_TRACE(batch ? "in a batch" : "outside a batch");
      adapter_->Replug();
      adapter_->SetTargetPresent(false);
      const size_t boxes = Host().MessageBoxes().size();
      if (!w.Stopped()) {
        ui::ClickDlgItem(*d, IDC_CONNECT);
        EXPECT_TRUE(ui::PumpUntil([&] { return PostsHandled() && d->IsState(kStateDisconnected); }, 60000));
      }
      ui::ClickDlgItem(*d, IDC_CONNECT);
      EXPECT_TRUE(ui::PumpUntil([&] { return PostsHandled() && d->IsState(kStateCheckTarget); }, 60000))
          << WorkerStateName(d->GetState());
      if (!d->IsState(kStateCheckTarget)) return false;
      SetBatch(*d, batch);
      adapter_->Unplug();
      const bool ends = batch && q.batchEndsDisconnected;
      EXPECT_TRUE(ui::PumpUntil(
          [&] { return PostsHandled() && (d->IsState(kStateNoAdapter) || d->IsState(kStateDisconnected)); }, 60000));
      EXPECT_TRUE(d->IsState(ends ? kStateDisconnected : kStateNoAdapter)) << WorkerStateName(d->GetState());
      // Plugged back in: a window still searching finds it by itself.
      adapter_->Replug();
      if (!ends) {
        EXPECT_TRUE(ui::PumpUntil([&] { return PostsHandled() && d->IsState(kStateCheckTarget); }, 60000))
            << WorkerStateName(d->GetState());
      }
      const auto [said, error] = BoxesSince(boxes);
      EXPECT_TRUE(said.empty()) << said;
      SetBatch(*d, false);
    }
    adapter_->SetTargetPresent(true);
    return !HasFatalFailure();
  });
}

INSTANTIATE_TEST_SUITE_P(ChooserList, LostLinkSweep, ::testing::ValuesIn(QuietWindows()), SweepCaseName);

}  // namespace
}  // namespace quillon::test::sweep
