// The region pages every family window shares: tabs of file, chip and offline
// views and the information pane, files dropped on a region's name, sizes and
// sums of the chosen files, and the notice of a file that changed on disk.
#include <thread>

#include "catalogue/part_tables.hpp"
#include "dialogs/families/keycode/dialog_keycode.hpp"
#include "dialogs/families/tazren_fozrel/dialog_tazren_group.hpp"
#include "dialogs/families/yoxmer/dialog_yoxmer.hpp"
#include "dialogs/families/zelvix/dialog_zelvix.hpp"
#include "flows/families/zelvix.hpp"
#include "tests/dialogs_families/sylvex_fixture.hpp"

namespace quillon::test {
namespace {

using families::ViewGroup;

// The Sylvex dialog with the worker's buffer of chip data within reach, as a
// worker state rewrites it.
class ViewedSylvex : public CDialog_Sylvex {
 public:
  using CDialog_Sylvex::CDialog_Sylvex;
  void RewriteChipData(int kind, std::vector<uint8_t> bytes) {
    Lock();
    m_onBoard[kind] = std::move(bytes);
    Unlock();
  }
  void PostRefresh() { PostProgress(kCodeRefreshFiles, 0); }
};

struct WindowCase {
  const char* name;
  uint32_t seriesId;
  std::vector<std::string> tabs;  // the regions' tabs
  int fileButton, pathEdit;       // a region's row
  size_t region;                  // its index in the views
};

class RegionViewsTest : public SylvexDialogTest, public ::testing::WithParamInterface<WindowCase> {
 protected:
  std::unique_ptr<families::CFlowFamilyDialog> NewDialog() {
    const WindowCase& c = GetParam();
    if (c.seriesId == flows::kSeriesSylvex)
      return std::make_unique<CDialog_Sylvex>(&config, nullptr, c.seriesId, c.seriesId);
    if (c.seriesId == flows::kSeriesYoxmer)
      return std::make_unique<CDialog_Yoxmer>(&config, nullptr, c.seriesId, c.seriesId);
    if (c.seriesId == flows::kSeriesZelvix)
      return std::make_unique<CDialog_Zelvix>(&config, nullptr, c.seriesId, c.seriesId);
    if (c.seriesId == flows::kSeriesJaxtor)
      return std::make_unique<CDialog_Jaxtor>(&config, nullptr, c.seriesId, c.seriesId);
    if (c.seriesId == families::kSeriesTazren)
      return std::make_unique<families::CDialogTazrenGroup>(&config, nullptr, c.seriesId, c.seriesId);
    return std::make_unique<families::CDialogTazrenGroup>(&config, nullptr, c.seriesId, c.seriesId);
  }
  std::string WriteBin(const char* name, const std::vector<uint8_t>& data) {
    const fs::path p = home_ / name;
    std::ofstream(p, std::ios::binary)
        .write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
    return p.string();
  }
  // The centre of a control in the dialog's client area.
  static CPoint CentreOf(CDialog& d, int id) {
    CRect r;
    d.GetDlgItem(id)->GetWindowRect(&r);
    d.ScreenToClient(&r);
    return CPoint((r.left + r.right) / 2, (r.top + r.bottom) / 2);
  }
  static CTabCtrl& Tabs(CDialog& d) { return *static_cast<CTabCtrl*>(d.GetDlgItem(families::IDC_REGION_TABS)); }
  static std::vector<std::string> TabTexts(CDialog& d) {
    const ui::WindowState* st = ui::GetState(Tabs(d).m_hWnd);
    return st ? st->items : std::vector<std::string>{};
  }
  static bool Visible(CWnd* w) { return w && w->m_hWnd && w->IsWindowVisible(); }
};

// Tabs in the order of the family's regions, three times and the pane; choosing
// a file shows its bytes in its file view on its tab, a tab shows its page alone,
// and the group boxes stand over the first tab of their group.
TEST_P(RegionViewsTest, TabsViewsAndGroupBoxesOfTheWindow) {
  const WindowCase& c = GetParam();
  auto dlg = NewDialog();
  auto& d = *dlg;
  const auto data = RandomBytes(300, 7);
  const std::string file = WriteBin("region.bin", data);
  host.OnNextModal([&](CDialog&) {
    std::vector<std::string> expected;
    for (int g = 0; g < 3; ++g) expected.insert(expected.end(), c.tabs.begin(), c.tabs.end());
    expected.push_back("Info");
    EXPECT_EQ(TabTexts(d), expected);
    families::RegionViews& v = d.Views();
    EXPECT_EQ(v.Selected(), 0);
    EXPECT_TRUE(Visible(v.View(ViewGroup::File, 0)));

    host.AnswerFileDialog(file);
    ui::ClickDlgItem(d, c.fileButton);
    EXPECT_EQ(Text(d, c.pathEdit), file);
    const int tab = v.TabOf(ViewGroup::File, c.region);
    EXPECT_EQ(Tabs(d).GetCurSel(), tab);
    EXPECT_TRUE(Visible(v.View(ViewGroup::File, c.region)));
    const auto shown = v.Shown(ViewGroup::File, c.region);
    EXPECT_EQ(std::vector<uint8_t>(shown.begin(), shown.end()), data);
    EXPECT_EQ(v.View(ViewGroup::File, c.region)->m_richEdit.GetWindowTextString().str().substr(0, 12),
              "00000000:  " + std::string(1, "0123456789ABCDEF"[data[0] >> 4]));

    // A tab chosen by the user shows its page alone; the pane is the last tab.
    ASSERT_TRUE(ui::SelectTab(Tabs(d).m_hWnd, v.InfoTab()));
    EXPECT_TRUE(Visible(&v.Info()));
    EXPECT_FALSE(Visible(v.View(ViewGroup::File, c.region)));
    ASSERT_TRUE(ui::SelectTab(Tabs(d).m_hWnd, v.TabOf(ViewGroup::OnBoard, 0)));
    EXPECT_TRUE(Visible(v.View(ViewGroup::OnBoard, 0)));
    EXPECT_FALSE(Visible(&v.Info()));
    v.Select(99);  // outside: the first page
    EXPECT_EQ(v.Selected(), 0);

    // Each group box starts over the first tab of its group, and ends before the next.
    CRect tabs, item, onBoard, offline, fileBox;
    Tabs(d).GetWindowRect(&tabs);
    d.ScreenToClient(&tabs);
    d.GetDlgItem(families::IDC_GROUP_ON_BOARD)->GetWindowRect(&onBoard);
    d.ScreenToClient(&onBoard);
    d.GetDlgItem(families::IDC_GROUP_OFFLINE)->GetWindowRect(&offline);
    d.ScreenToClient(&offline);
    d.GetDlgItem(families::IDC_GROUP_FILE_DATA)->GetWindowRect(&fileBox);
    d.ScreenToClient(&fileBox);
    ASSERT_TRUE(Tabs(d).GetItemRect(v.TabOf(ViewGroup::OnBoard, 0), &item));
    EXPECT_EQ(onBoard.left, tabs.left + item.left);
    EXPECT_LT(fileBox.right, onBoard.left);
    ASSERT_TRUE(Tabs(d).GetItemRect(v.TabOf(ViewGroup::Offline, 0), &item));
    EXPECT_EQ(offline.left, tabs.left + item.left);
    EXPECT_LT(onBoard.right, offline.left);
    d.EndDialog(IDOK);
  });
  EXPECT_EQ(d.DoModal(), IDOK);
}

// A file dropped on a region's name becomes that region's file as if chosen;
// a drop beside every name, or on a region whose button is disabled, changes
// nothing; only the first of several files counts.
TEST_P(RegionViewsTest, DroppedFileOnARegionNameIsTaken) {
  const WindowCase& c = GetParam();
  auto dlg = NewDialog();
  auto& d = *dlg;
  const auto data = RandomBytes(64, 9);
  const std::string first = WriteBin("first.bin", data), second = WriteBin("second.bin", RandomBytes(64, 10));
  host.OnNextModal([&](CDialog&) {
    // Beside the names: nothing.
    EXPECT_TRUE(ui::DropFiles(d.m_hWnd, CPoint(2, 2), {first}));
    EXPECT_EQ(Text(d, c.pathEdit), "");
    // A disabled button refuses the drop on its name.
    d.GetDlgItem(c.fileButton)->EnableWindow(FALSE);
    EXPECT_TRUE(ui::DropFiles(d.m_hWnd, CentreOf(d, c.pathEdit), {first}));
    EXPECT_EQ(Text(d, c.pathEdit), "");
    d.GetDlgItem(c.fileButton)->EnableWindow(TRUE);
    // On the name itself (the point given in the edit's own client area).
    CRect edit;
    d.GetDlgItem(c.pathEdit)->GetClientRect(&edit);
    const CPoint inside(edit.Width() / 2, edit.Height() / 2);
    EXPECT_TRUE(ui::DropFiles(d.GetDlgItem(c.pathEdit)->m_hWnd, inside, {first, second}));
    EXPECT_EQ(Text(d, c.pathEdit), first);
    EXPECT_EQ(Tabs(d).GetCurSel(), d.Views().TabOf(ViewGroup::File, c.region));
    const auto shown = d.Views().Shown(ViewGroup::File, c.region);
    EXPECT_EQ(std::vector<uint8_t>(shown.begin(), shown.end()), data);
    EXPECT_TRUE(host.FileDialogs().empty());
    d.EndDialog(IDOK);
  });
  EXPECT_EQ(d.DoModal(), IDOK);
}

INSTANTIATE_TEST_SUITE_P(Families, RegionViewsTest,
                         ::testing::Values(WindowCase{"Sylvex",
                                                      flows::kSeriesSylvex,
                                                      {"APROM", "DATA", "LDROM", "SPROM"},
                                                      families::IDC_SY_LDROM_FILE,
                                                      families::IDC_SY_LDROM_PATH,
                                                      2},
                                           WindowCase{"Tazren",
                                                      families::kSeriesTazren,
                                                      {"LDROM", "APROM", "Data Flash"},
                                                      families::IDC_TZ_APROM_FILE,
                                                      families::IDC_TZ_APROM_PATH,
                                                      1},
                                           WindowCase{"Azkelor",
                                                      families::kSeriesAzkelor,
                                                      {"LDROM", "APROM", "Data Flash", "SPROM"},
                                                      families::IDC_TZ_SPROM_FILE,
                                                      families::IDC_TZ_SPROM_PATH,
                                                      3},
                                           // The data flash's row: its file goes to the fourth
                                           // tab of each group, after LDROM; the OTP row has no
                                           // tab, the SPIM row its fifth.
                                           WindowCase{"Zelvix",
                                                      flows::kSeriesZelvix,
                                                      {"APROM", "APROMNS", "LDROM", "DATA", "SPIM"},
                                                      families::IDC_ZX_DATA_FILE,
                                                      families::IDC_ZX_DATA_PATH,
                                                      3},
                                           WindowCase{"Yoxmer",
                                                      flows::kSeriesYoxmer,
                                                      {"APROM", "APROMNS", "LDROM", "SPIM"},
                                                      families::IDC_YX_LDROM_FILE,
                                                      families::IDC_YX_LDROM_PATH,
                                                      2},
                                           // The option blocks after D-Flash: S, D, then A.
                                           WindowCase{"Jaxtor",
                                                      flows::kSeriesJaxtor,
                                                      {"APROM", "D-Flash", "S-Opt.", "D-Opt.", "A-Opt."},
                                                      families::IDC_KC_OPTION_FILE,
                                                      families::IDC_KC_OPTION_PATH,
                                                      4}),
                         [](const auto& info) { return std::string(info.param.name); });

// Size lines: bytes below 10 KiB, KiB below 10 MiB, and a file larger than the
// region's image is named too large and shown nowhere.
TEST_F(SylvexDialogTest, SizeLinesAndAFileTooLargeForItsRegion) {
  struct Case {
    int button, size;
    size_t length;
    const char* prefix;
    bool tooLarge;
  };
  const Case cases[] = {
      {families::IDC_SY_SPROM_FILE, families::IDC_SY_SPROM_SIZE, 286, "size: 286 Bytes, checksum: ", false},
      {families::IDC_SY_APROM_FILE, families::IDC_SY_APROM_SIZE, 0x40000, "size: 256.0K Bytes, checksum: ", false},
      {families::IDC_SY_LDROM_FILE, families::IDC_SY_LDROM_SIZE, 0x2001, "size: 8193 Bytes - Too large file size!",
       true},
  };
  CDialog_Sylvex d(&config, nullptr, flows::kSeriesSylvex, flows::kSeriesSylvex);
  host.OnNextModal([&](CDialog&) {
    for (const Case& c : cases) {
      const fs::path p = home_ / ("f" + std::to_string(c.length) + ".bin");
      const auto data = RandomBytes(c.length, static_cast<uint32_t>(c.length));
      std::ofstream(p, std::ios::binary)
          .write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
      host.AnswerFileDialog(p.string());
      ui::ClickDlgItem(d, c.button);
      const std::string size = Text(d, c.size);
      EXPECT_EQ(size.rfind(c.prefix, 0), 0u) << size;
      if (!c.tooLarge) {
        unsigned sum = 0;
        for (uint8_t b : data) sum += b;
        char hex[8];
        std::snprintf(hex, sizeof hex, "%04x", sum & 0xFFFF);
        EXPECT_EQ(size.substr(size.size() - 4), hex);
      }
      const size_t region = c.button == families::IDC_SY_APROM_FILE   ? 0
                            : c.button == families::IDC_SY_LDROM_FILE ? 2
                                                                      : 3;
      EXPECT_EQ(d.Views().Shown(ViewGroup::File, region).size(), c.tooLarge ? 0u : c.length);
    }
    d.EndDialog(IDOK);
  });
  EXPECT_EQ(d.DoModal(), IDOK);
}

// Start with a file too large for its region: the refusal comes first, before
// the batch-mode question, which would otherwise be answered for nothing.
TEST_F(SylvexDialogTest, AFileTooLargeIsRefusedBeforeTheBatchQuestion) {
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  const fs::path big = home_ / "big.bin";
  const auto data = RandomBytes(0x2001, 5);
  std::ofstream(big, std::ios::binary)
      .write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
  CDialog_Sylvex d(&config, nullptr, flows::kSeriesSylvex, flows::kSeriesSylvex);
  d.m_bConfirmSuppressed = 1;
  bool askedBatch = false;
  std::vector<std::string> boxes;
  host.OnNextModal([&](CDialog&) {
    ASSERT_TRUE(ConnectChip(d));
    host.AnswerFileDialog(big.string());
    ui::ClickDlgItem(d, families::IDC_SY_LDROM_FILE);
    if (d.IsDlgButtonChecked(families::IDC_SY_CHECK_LDROM) != BST_CHECKED)
      ui::ClickDlgItem(d, families::IDC_SY_CHECK_LDROM);
    if (d.IsDlgButtonChecked(families::IDC_SY_CHECK_APROM) == BST_CHECKED)
      ui::ClickDlgItem(d, families::IDC_SY_CHECK_APROM);
    host.OnNextModal([&](CDialog& question) {  // the batch-mode question, if it comes
      askedBatch = true;
      ui::ClickDlgItem(question, 1627);
    });
    ui::ClickDlgItem(d, families::IDC_SY_START);
    ASSERT_TRUE(PumpUntil([&] { return !host.MessageBoxes().empty(); }));
    boxes = BoxTexts();
    DisconnectAndClose(d);
  });
  EXPECT_EQ(d.DoModal(), IDOK);
  EXPECT_FALSE(askedBatch);
  ASSERT_FALSE(boxes.empty());
  EXPECT_NE(boxes.front().find("big.bin: Too large file size!"), std::string::npos) << boxes.front();
  host.ClearRecords();
}

// After programming, the chip view shows what the chip holds as a copy of its
// own: the worker rewriting its buffer changes nothing on screen until the
// window is told to refresh. A file that changed on disk since it was chosen is
// read again at Start, the user is told so, and the new bytes are programmed.
// A page's view is made when the page is first shown: until then the tab
// control holds the shown view and the pane alone. A view made later shows what
// its page was given before (its bytes, the file it compares with, its controls'
// state) as one made at the start would.
TEST_F(SylvexDialogTest, ViewsAreMadeWhenFirstShownWithWhatTheirPagesHold) {
  CDialog_Sylvex d(&config, nullptr, flows::kSeriesSylvex, flows::kSeriesSylvex);
  host.OnNextModal([&](CDialog&) {
    families::RegionViews& v = d.Views();
    const HWND tabs = d.GetDlgItem(families::IDC_REGION_TABS)->m_hWnd;
    const auto windowsIn = [&] { return ui::GetState(tabs)->children.size(); };
    EXPECT_EQ(windowsIn(), 2u);  // the first file view and the pane

    const auto bytes = RandomBytes(0x120, 5);
    v.ShowFile(0, bytes);
    v.ShowChip(ViewGroup::OnBoard, 0, bytes);
    v.EnableChipViews(false, true);
    EXPECT_EQ(windowsIn(), 2u);

    ASSERT_TRUE(ui::SelectTab(tabs, v.TabOf(ViewGroup::OnBoard, 0)));
    EXPECT_EQ(windowsIn(), 3u);
    CDialogHex* chip = v.View(ViewGroup::OnBoard, 0);
    ASSERT_TRUE(chip && chip->m_hWnd);
    EXPECT_TRUE(chip->IsWindowVisible());
    EXPECT_EQ(chip->m_richEdit.GetWindowTextString().str(), CDialogHex::FormatDump(bytes, 0, 1));
    EXPECT_FALSE(chip->IsWindowEnabled());
    EXPECT_EQ(chip->m_linkMatch.GetWindowTextString().str(), LoadResString(IDS_FILE_MATCH, "IDS_FILE_MATCH").str());

    // Asked for, a view is made hidden behind the page shown.
    CDialogHex* offline = v.View(ViewGroup::Offline, 0);
    ASSERT_TRUE(offline && offline->m_hWnd);
    EXPECT_EQ(windowsIn(), 4u);
    EXPECT_FALSE(offline->IsWindowVisible());
    EXPECT_TRUE(offline->IsWindowEnabled());
    d.EndDialog(IDOK);
  });
  EXPECT_EQ(d.DoModal(), IDOK);
}

TEST_F(SylvexDialogTest, ChipViewKeepsItsCopyAndAChangedFileIsReloadedAtStart) {
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  const uint32_t at = 0x0;
  const auto first = RandomBytes(0x300, 41), second = RandomBytes(0x280, 42);
  const fs::path hex = WriteHex(at, first);
  ViewedSylvex d(&config, nullptr, flows::kSeriesSylvex, flows::kSeriesSylvex);
  d.m_bBatchQuestionSuppressed = 1;
  d.m_bConfirmSuppressed = 1;
  host.OnNextModal([&](CDialog&) {
    ASSERT_TRUE(ConnectChip(d));
    host.AnswerFileDialog(hex.string());
    ui::ClickDlgItem(d, families::IDC_SY_APROM_FILE);
    ASSERT_TRUE(StartAndWait(d));
    families::RegionViews& v = d.Views();
    ASSERT_TRUE(PumpUntil([&] { return v.Shown(ViewGroup::OnBoard, 0).size() >= first.size(); }));
    const auto shown = v.Shown(ViewGroup::OnBoard, 0);
    EXPECT_TRUE(std::equal(first.begin(), first.end(), shown.begin()));
    const std::string dump = v.View(ViewGroup::OnBoard, 0)->m_richEdit.GetWindowTextString().str();

    // The worker's buffer rewritten (and moved) from another thread.
    std::thread worker([&] { d.RewriteChipData(flows::kRegionAprom, std::vector<uint8_t>(0x4000, 0x00)); });
    worker.join();
    ui::PumpPending();
    const auto still = v.Shown(ViewGroup::OnBoard, 0);
    EXPECT_TRUE(std::equal(first.begin(), first.end(), still.begin()));
    EXPECT_EQ(v.View(ViewGroup::OnBoard, 0)->m_richEdit.GetWindowTextString().str(), dump);
    d.PostRefresh();
    ASSERT_TRUE(PumpUntil([&] { return v.Shown(ViewGroup::OnBoard, 0).size() == 0x4000; }));
    EXPECT_EQ(v.Shown(ViewGroup::OnBoard, 0)[0], 0x00);

    // The file rewritten on disk: Start reads it again and says so.
    std::ofstream(hex) << IntelHex(at, second);
    ASSERT_TRUE(StartAndWait(d, 2));
    DisconnectAndClose(d);
  });
  EXPECT_EQ(d.DoModal(), IDOK);
  const auto boxes = BoxTexts();
  ASSERT_EQ(boxes.size(), 3u);
  EXPECT_EQ(boxes[1], "File \"" + hex.string() + "\" was changed since last read, reloaded automatically.");
  EXPECT_EQ(boxes[2], "Programming flash, OK!");
  EXPECT_EQ(chip->Peek(at, static_cast<uint32_t>(second.size())), second);
}

}  // namespace
}  // namespace quillon::test
