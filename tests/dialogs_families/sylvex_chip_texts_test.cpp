// The chip's texts on the Sylvex window are those of a chip identified now: a
// disconnect or a lost chip clears them.
#include "tests/dialogs_families/sylvex_fixture.hpp"

namespace quillon::test {
namespace {

TEST_F(SylvexDialogTest, ChipTextsGoWithTheChip) {
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  CDialog_Sylvex d(&config, nullptr, flows::kSeriesSylvex, flows::kSeriesSylvex);
  std::string part, info, tip;
  auto tipNow = [&] { return ui::GetState(d.GetDlgItem(IDC_CHIP_INFO)->m_hWnd)->tooltip; };
  host.OnNextModal([&](CDialog&) {
    ASSERT_TRUE(ConnectChip(d));
    ASSERT_TRUE(PumpUntil([&] { return !Text(d, IDC_CHIP_INFO).empty() && !tipNow().empty(); }));
    part = Text(d, families::IDC_SY_PART_NO);
    info = Text(d, IDC_CHIP_INFO);
    tip = tipNow();
    ui::ClickDlgItem(d, IDC_CONNECT);
    ASSERT_TRUE(PumpUntil([&] { return d.IsState(kStateDisconnected) && Text(d, IDC_CONNECT) == "Connect"; }));
    ASSERT_TRUE(PumpUntil([&] { return Text(d, families::IDC_SY_PART_NO).empty(); }));
    EXPECT_EQ(Text(d, IDC_CHIP_INFO), "");
    EXPECT_EQ(tipNow(), "");
    // Connected again, and then the chip taken away: the adapter stays, the texts go.
    ASSERT_TRUE(ConnectChip(d));
    EXPECT_EQ(Text(d, families::IDC_SY_PART_NO), part);
    adapter->SetTargetPresent(false);
    ASSERT_TRUE(PumpUntil([&] { return !d.IsState(kStateConnected) && Text(d, families::IDC_SY_PART_NO).empty(); }));
    EXPECT_EQ(Text(d, IDC_CHIP_INFO), "");
    d.EndDialog(IDOK);
  });
  EXPECT_EQ(d.DoModal(), IDOK);
  EXPECT_FALSE(part.empty());
  EXPECT_EQ(info.rfind("APROM: ", 0), 0u) << info;
  EXPECT_NE(tip.find(info), std::string::npos) << tip;
}

}  // namespace
}  // namespace quillon::test
