// The Drazmir and Frazzik windows' whole-chip erase on a chip that stops
// answering once it was asked for: the warning comes once, before the first
// try, however many clocks and rounds the erase then tries, and the erase
// gives up with one error box instead of warning again and again.
#include "config/config.hpp"
#include "dialogs/families/drazmir/dialog_drazmir.hpp"
#include "dialogs/families/frazzik/dialog_frazzik.hpp"
#include "flows/families/registry.hpp"
#include "tests/dialogs_families/sylvex_fixture.hpp"
#include "tests/support/posts_handled.hpp"

namespace quillon::test {
namespace {

class DrazmirFrazzikWindowTest : public SylvexDialogTest, public ::testing::WithParamInterface<const char*> {
 protected:
  void SetUp() override {
    SylvexDialogTest::SetUp();
    ASSERT_TRUE(config.Load(GetDefaultConfigPath(0).str().c_str(), ""));
    UseChip(GetParam());
  }
  std::unique_ptr<families::CFlowFamilyDialog> Window(uint32_t seriesId) {
    if (std::string(GetParam()) == "Drazmir")
      return std::make_unique<CDialog_Drazmir>(&config, nullptr, seriesId, seriesId);
    return std::make_unique<CDialog_Frazzik>(&config, nullptr, seriesId, seriesId);
  }
};

TEST_P(DrazmirFrazzikWindowTest, AnEraseThatNeverTakesWarnsOnceAndGivesUp) {
  if (!fs::exists(fs::path(QUILLON_BINARY_DIR) / "FlashAlgorithm_Drazmir.a")) GTEST_SKIP() << "target images not built";
  const std::optional<flows::FamilySeries> series = flows::FindFamilySeries(GetParam());
  ASSERT_TRUE(series.has_value());
  auto d = Window(series->seriesId);
  const std::string warning = LoadResString(IDS_FORCE_ERASE_WARNING, "IDS_FORCE_ERASE_WARNING").str();
  host.AnswerMessageBoxWith([&](const ui::HeadlessHost::MessageBoxRecord& box) {
    // The chip goes quiet while the user reads the warning.
    if (box.text == warning) adapter->SetTargetPresent(false);
    return IDOK;
  });
  host.OnNextModal([&](CDialog&) {
    ui::ClickDlgItem(*d, IDC_CONNECT);
    ASSERT_TRUE(PumpUntil([&] { return PostsHandled() && d->IsState(kStateConnected); }));
    d->SendMessage(WM_COMMAND, ID_OPERATION_ERASE_CHIP, 0);
    ASSERT_TRUE(PumpUntil([&] { return d->IsState(kStateNoAdapter) && PostsHandled(); }))
        << WorkerStateName(d->GetState());
    ui::ClickDlgItem(*d, IDC_CONNECT);
    d->EndDialog(IDOK);
  });
  EXPECT_EQ(d->DoModal(), IDOK);
  const std::vector<std::string> boxes = BoxTexts();
  EXPECT_EQ(std::count(boxes.begin(), boxes.end(), warning), 1);
  ASSERT_FALSE(boxes.empty());
  EXPECT_NE(boxes.back().find("could not be erased after"), std::string::npos) << boxes.back();
}

INSTANTIATE_TEST_SUITE_P(DrazmirFrazzik, DrazmirFrazzikWindowTest, ::testing::Values("Drazmir", "Frazzik"));

}  // namespace
}  // namespace quillon::test
