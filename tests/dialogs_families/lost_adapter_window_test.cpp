// The Quzane, Rexmol and Wexlor windows when the adapter is pulled: while a
// chip is looked for, and while one is connected in a batch. None of them
// tells the loss in a box; each waits for an adapter again, except that a
// Quzane batch ends disconnected.
#include "config/config.hpp"
#include "dialogs/families/quzane/dialog_quzane.hpp"
#include "dialogs/families/rexmol/dialog_rexmol.hpp"
#include "dialogs/families/wexlor/dialog_wexlor.hpp"
#include "flows/families/quzane.hpp"
#include "flows/families/registry.hpp"
#include "sim/parts/part_chip.hpp"
#include "tests/dialogs_families/sylvex_fixture.hpp"
#include "tests/support/posts_handled.hpp"

namespace quillon::test {
namespace {

// The batch flag of any of the windows.
struct BatchFlag : families::CFlowFamilyDialog {
  // Naming the member through the derived struct satisfies protected access, yet the pointer to
  // member still has the base's type, so it applies to any family window without a cast. It hands
  // out a bare reference and takes no lock: callers hold the dialog's lock around it.
  static bool& Of(families::CFlowFamilyDialog& d) { return d.*(&BatchFlag::m_batch); }
};

// What a window is expected to do when the adapter goes during a batch. Outside a batch neither
// flag counts: the adapter is then expected to be sought again.
struct LostCase {
  const char* name;
  bool batchEndsWhileLooking;    // else the adapter is sought again
  bool batchEndsWhileConnected;  // else the adapter is sought again, still in the batch
};

class LostAdapterWindow : public SylvexDialogTest, public ::testing::WithParamInterface<LostCase> {
 protected:
  // Puts the chip of the window under test on the adapter and lists in images_ the files that
  // window's connected test needs.
  void SetUp() override {
    SylvexDialogTest::SetUp();
    const fs::path bin(QUILLON_BINARY_DIR);
    const std::string name = GetParam().name;
    if (name == "Quzane") {
      UseChip("Quzane");
      config.Quzane_algorithm = (bin / "FlashAlgorithm_Quzane.a").string();
      config.Pexlor_algorithm_rnd = (bin / "RandAlgorithm_Pexlor.a").string();
      config.Quzane_io_voltage_mv = 3300;
      images_ = {config.Quzane_algorithm, config.Pexlor_algorithm_rnd};
    } else if (name == "Rexmol") {
      ASSERT_TRUE(config.Load(GetDefaultConfigPath(0).str().c_str(), ""));
      UseChip("Tixmar");
      images_ = {(bin / "FlashAlgorithm_Rexmol.a").string()};
    } else {
      UseChip("WXL010SE3AE");
      config.Wexlor_algorithm = (bin / "FlashAlgorithm_Wexlor.a").string();
      config.Wexlor_algorithm_rnd = (bin / "RandAlgorithm_Wexlor.a").string();
      config.Wexlor_io_voltage_mv = 3300;
      images_ = {config.Wexlor_algorithm, config.Wexlor_algorithm_rnd};
    }
  }
  std::unique_ptr<families::CFlowFamilyDialog> NewWindow() {
    const std::string name = GetParam().name;
    if (name == "Quzane")
      return std::make_unique<CDialog_Quzane>(&config, nullptr, flows::kSeriesQuzane, flows::kSeriesQuzane);
    if (name == "Rexmol") {
      const uint32_t id = flows::FindFamilySeries("Tixmar")->seriesId;
      return std::make_unique<CDialog_Rexmol>(&config, nullptr, id, id);
    }
    return std::make_unique<CDialog_Wexlor>(&config, nullptr, flows::kSeriesWexlor, flows::kSeriesWexlor);
  }
  // A missing file skips the connected test instead of failing it, so a build without target
  // images still passes.
  bool HaveImages() const {
    return std::all_of(images_.begin(), images_.end(), [](const std::string& f) { return fs::exists(f); });
  }
  static void SetBatch(families::CFlowFamilyDialog& d, bool batch) {
    d.Lock();
    BatchFlag::Of(d) = batch;
    d.Unlock();
  }
  // The flag is copied while the lock is held, so the value returned is not read after Unlock.
  static bool Batch(families::CFlowFamilyDialog& d) {
    d.Lock();
    const bool batch = BatchFlag::Of(d);
    d.Unlock();
    return batch;
  }
  // Pulls the adapter and waits for the window to settle; true when it lands
  // where expected.
  bool PullAndLand(families::CFlowFamilyDialog& d, bool disconnected) {
    adapter->Unplug();
    // Either resting state ends the wait, and only then is the expected one checked, so a wrong
    // landing fails at once rather than at the time-out. The window must be in neither state when
    // this is called, or the wait ends before the loss is noticed; both tests first wait for
    // another state.
    return PumpUntil([&] { return d.IsState(kStateNoAdapter) || d.IsState(kStateDisconnected); }) &&
           d.IsState(disconnected ? kStateDisconnected : kStateNoAdapter);
  }
  void Close(families::CFlowFamilyDialog& d) {
    // The same button connects and disconnects, so a window already disconnected must not be
    // clicked: that would start a new connect.
    if (!d.IsState(kStateDisconnected)) {
      ui::ClickDlgItem(d, IDC_CONNECT);
      ASSERT_TRUE(PumpUntil([&] { return d.IsState(kStateDisconnected); }));
    }
    d.EndDialog(IDOK);
  }

  std::vector<std::string> images_;
};

TEST_P(LostAdapterWindow, WhileAChipIsLookedForTheAdapterIsSoughtQuietly) {
  const LostCase& c = GetParam();
  for (const bool batch : {false, true}) {
    SCOPED_TRACE(batch);
    host.ClearRecords();
    adapter->Replug();
    // With no chip to find, the window stays in kStateCheckTarget, the state the adapter has to be
    // pulled in.
    adapter->SetTargetPresent(false);
    auto d = NewWindow();
    d->m_bBatchQuestionSuppressed = 1;
    // For Quzane this is false in the first round and true in the second; for Rexmol and Wexlor it
    // is false in both.
    const bool ends = batch && c.batchEndsWhileLooking;
    // soughtAgain starts true because a round that ends disconnected never looks for the adapter
    // again; landed starts false so that an early return from the handler fails the test.
    bool landed = false, soughtAgain = true;
    host.OnNextModal([&](CDialog&) {
      ui::ClickDlgItem(*d, IDC_CONNECT);
      ASSERT_TRUE(PumpUntil([&] { return d->IsState(kStateCheckTarget); }));
      SetBatch(*d, batch);
      landed = PullAndLand(*d, ends);
      adapter->Replug();
      if (!ends) soughtAgain = PumpUntil([&] { return d->IsState(kStateCheckTarget); });
      Close(*d);
    });
    EXPECT_EQ(d->DoModal(), IDOK);
    EXPECT_TRUE(landed) << WorkerStateName(d->GetState());
    EXPECT_TRUE(soughtAgain);
    // The streamed front() is evaluated only when the check fails, so it is never called on an
    // empty list.
    EXPECT_TRUE(BoxTexts().empty()) << BoxTexts().front();
  }
}

TEST_P(LostAdapterWindow, ABatchThatLosesTheAdapterWithItsChip) {
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  const LostCase& c = GetParam();
  auto d = NewWindow();
  d->m_bBatchQuestionSuppressed = 1;
  bool landed = false, stillBatch = false;
  host.OnNextModal([&](CDialog&) {
    ui::ClickDlgItem(*d, IDC_CONNECT);
    ASSERT_TRUE(PumpUntil([&] { return PostsHandled() && d->IsState(kStateConnected); }))
        << WorkerStateName(d->GetState()) << " " << (BoxTexts().empty() ? "" : BoxTexts().back());
    SetBatch(*d, true);
    landed = PullAndLand(*d, c.batchEndsWhileConnected);
    // The batch ends as the window lands: its flag may follow a moment later.
    if (c.batchEndsWhileConnected) PumpUntil([&] { return PostsHandled() && !Batch(*d); });
    // Read before Close, so that the disconnect there cannot affect what is recorded about the
    // loss itself.
    stillBatch = Batch(*d);
    Close(*d);
  });
  EXPECT_EQ(d->DoModal(), IDOK);
  EXPECT_TRUE(landed) << WorkerStateName(d->GetState());
  // Quzane must have left the batch, while Rexmol and Wexlor must still be in it as they wait in
  // kStateNoAdapter.
  EXPECT_EQ(stillBatch, !c.batchEndsWhileConnected);
  EXPECT_TRUE(BoxTexts().empty()) << BoxTexts().front();
}

INSTANTIATE_TEST_SUITE_P(Windows, LostAdapterWindow,
                         ::testing::Values(LostCase{"Quzane", true, true}, LostCase{"Rexmol", false, false},
                                           LostCase{"Wexlor", false, false}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quillon::test
