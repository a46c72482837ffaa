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

// Counts the repaints the window asks of each control.
class RepaintCountingHost : public ui::HeadlessHost {
 public:
  void WindowChanged(HWND hwnd, unsigned changes) override {
    if (changes == 0) ++repaints[hwnd];
    ui::HeadlessHost::WindowChanged(hwnd, changes);
  }
  std::map<HWND, int> repaints;
};

class SylvexRepaintTest : public SylvexDialogTest {
 protected:
  void SetUp() override {
    SylvexDialogTest::SetUp();
    counting.SetModalTimeout(20000);
    ui::SetHost(&counting);
  }
  RepaintCountingHost counting;
};

// The group boxes stand over the tab row: each change of the status colour
// repaints them and the tab control with them; a state that keeps the colour
// repaints nothing.
TEST_F(SylvexRepaintTest, StatusColourChangesRepaintTheGroupBoxesAndTheTabs) {
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  CDialog_Sylvex d(&config, nullptr, flows::kSeriesSylvex, flows::kSeriesSylvex);
  const int ids[] = {families::IDC_GROUP_FILE_DATA, families::IDC_GROUP_ON_BOARD, families::IDC_GROUP_OFFLINE,
                     families::IDC_REGION_TABS};
  auto counts = [&] {
    std::vector<int> out;
    for (int id : ids) out.push_back(counting.repaints[d.GetDlgItem(id)->m_hWnd]);
    return out;
  };
  auto colour = [&] { return ui::GetState(d.GetDlgItem(IDC_STATUS_TEXT)->m_hWnd)->textColour; };
  std::vector<int> initial, searching, connected, disconnected;
  counting.OnNextModal([&](CDialog&) {
    initial = counts();
    ui::ClickDlgItem(d, IDC_CONNECT);
    // Looking for the adapter keeps the line red.
    ASSERT_TRUE(PumpUntil([&] { return Text(d, IDC_CONNECT) == "Stop check"; }));
    searching = counts();
    ASSERT_TRUE(PumpUntil([&] { return d.IsState(kStateConnected) && colour() == RGB(0, 128, 0); }));
    ui::PumpPending();
    connected = counts();
    ui::ClickDlgItem(d, IDC_CONNECT);
    ASSERT_TRUE(PumpUntil([&] { return d.IsState(kStateDisconnected) && colour() == RGB(255, 0, 0); }));
    ui::PumpPending();
    disconnected = counts();
    d.EndDialog(IDOK);
  });
  EXPECT_EQ(d.DoModal(), IDOK);
  for (size_t i = 0; i < std::size(ids); ++i) {
    SCOPED_TRACE(ids[i]);
    EXPECT_GE(initial[i], 1);  // red from the start
    EXPECT_EQ(searching[i], initial[i]);
    EXPECT_EQ(connected[i], initial[i] + 1);
    EXPECT_EQ(disconnected[i], initial[i] + 2);
  }
}

}  // namespace
}  // namespace quillon::test
