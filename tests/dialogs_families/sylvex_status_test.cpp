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

// Records, for each repaint the window asks of a control, the status line's
// colour at that moment.
class RepaintCountingHost : public ui::HeadlessHost {
 public:
  void WindowChanged(HWND hwnd, unsigned changes) override {
    if (changes == 0) repaints[hwnd].push_back(statusColour ? statusColour() : 0);
    ui::HeadlessHost::WindowChanged(hwnd, changes);
  }
  std::function<COLORREF()> statusColour;
  std::map<HWND, std::vector<COLORREF>> repaints;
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
  auto colour = [&] { return ui::GetState(d.GetDlgItem(IDC_STATUS_TEXT)->m_hWnd)->textColour; };
  counting.statusColour = [&]() -> COLORREF {
    CWnd* status = d.GetSafeHwnd() ? d.GetDlgItem(IDC_STATUS_TEXT) : nullptr;
    const ui::WindowState* st = status ? ui::GetState(status->m_hWnd) : nullptr;
    return st ? st->textColour : 0;
  };
  std::map<int, size_t> initial;
  std::map<int, HWND> handles;
  counting.OnNextModal([&](CDialog&) {
    for (int id : ids) {
      handles[id] = d.GetDlgItem(id)->m_hWnd;
      initial[id] = counting.repaints[handles[id]].size();
    }
    // Looking for the adapter, connecting and connected: the line goes green
    // once; the disconnect turns it red again.
    ui::ClickDlgItem(d, IDC_CONNECT);
    ASSERT_TRUE(PumpUntil([&] { return d.IsState(kStateConnected) && colour() == RGB(0, 128, 0); }));
    ui::PumpPending();
    ui::ClickDlgItem(d, IDC_CONNECT);
    ASSERT_TRUE(PumpUntil([&] { return d.IsState(kStateDisconnected) && colour() == RGB(255, 0, 0); }));
    ui::PumpPending();
    d.EndDialog(IDOK);
  });
  EXPECT_EQ(d.DoModal(), IDOK);
  counting.statusColour = nullptr;
  // Every state between keeps its colour and so repaints nothing more.
  const std::vector<COLORREF> changes = {RGB(0, 128, 0), RGB(255, 0, 0)};
  for (int id : ids) {
    SCOPED_TRACE(id);
    const std::vector<COLORREF>& seen = counting.repaints[handles[id]];
    EXPECT_GE(initial[id], 1u);  // red from the start
    ASSERT_GE(seen.size(), initial[id]);
    EXPECT_EQ(std::vector<COLORREF>(seen.begin() + long(initial[id]), seen.end()), changes);
  }
}

}  // namespace
}  // namespace quillon::test
