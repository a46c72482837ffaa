// The Sylvex window's status line: green while a chip is connected on an open
// adapter, red otherwise.
#include "tests/dialogs_families/sylvex_fixture.hpp"

namespace quillon::test {
namespace {

TEST_F(SylvexDialogTest, StatusLineIsGreenOnlyWhileAChipIsConnected) {
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  CDialog_Sylvex d(&config, nullptr, flows::kSeriesSylvex, flows::kSeriesSylvex);
  auto colour = [&] { return ui::GetState(d.GetDlgItem(IDC_STATUS_TEXT)->m_hWnd)->textColour; };
  COLORREF before = 0, connected = 0, after = 0;
  std::string connectedText;
  host.OnNextModal([&](CDialog&) {
    before = colour();
    ASSERT_TRUE(ConnectChip(d));
    ASSERT_TRUE(PumpUntil([&] { return colour() == RGB(0, 128, 0); }));
    connected = colour();
    connectedText = Text(d, IDC_STATUS_TEXT);
    ui::ClickDlgItem(d, IDC_CONNECT);
    ASSERT_TRUE(PumpUntil([&] { return d.IsState(kStateDisconnected) && colour() == RGB(255, 0, 0); }));
    after = colour();
    d.EndDialog(IDOK);
  });
  EXPECT_EQ(d.DoModal(), IDOK);
  EXPECT_EQ(before, RGB(255, 0, 0));
  EXPECT_EQ(connected, RGB(0, 128, 0));
  EXPECT_EQ(connectedText.rfind("Chip Connected with", 0), 0u) << connectedText;
  EXPECT_EQ(after, RGB(255, 0, 0));
}

}  // namespace
}  // namespace quillon::test
