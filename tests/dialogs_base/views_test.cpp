#include <filesystem>
#include <fstream>

#include "dialogs/base/dialog_hex.hpp"
#include "dialogs/base/dialog_info.hpp"
#include "platform/text/string_ids.hpp"
#include "support.hpp"

namespace {

namespace fs = std::filesystem;

class HexViewTest : public WidgetTest {
 protected:
  void SetUp() override {
    WidgetTest::SetUp();
    family.Create(9500);
    family.ShowWindow(SW_SHOW);
  }
  std::string Dump() { return view->m_richEdit.GetWindowTextString().str(); }
  void Open(BOOL saveAs, BOOL ext, BOOL checksum) {
    view = std::make_unique<CDialogHex>(saveAs, ext, checksum);
    ASSERT_TRUE(view->Create(CDialogHex::kTemplate, family.Tab()));
    view->ShowWindow(SW_SHOW);
  }
  FamilyWindow family;
  std::unique_ptr<CDialogHex> view;
};

TEST(HexDump, Layouts) {
  struct Case {
    std::vector<std::uint8_t> data;
    std::uint32_t base;
    int unit;
    std::string expected;
  };
  std::vector<std::uint8_t> twenty(20);
  for (size_t i = 0; i < 20; ++i) twenty[i] = static_cast<std::uint8_t>(i);
  const Case cases[] = {
      {twenty, 0x100, 1, "00000100:  00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F\r\n00000110:  10 11 12 13 "},
      {{1, 2, 3, 4, 5}, 0, 4, "00000000:  04030201 00000005 "},
      {{0x34, 0x12, 0x56}, 0, 2, "00000000:  1234 0056 "},
      {std::vector<std::uint8_t>(16, 0xAB), 0xFFFFFFF0u, 4, "FFFFFFF0:  ABABABAB ABABABAB ABABABAB ABABABAB\r\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(CDialogHex::FormatDump(c.data, c.base, c.unit), c.expected);
}

TEST_F(HexViewTest, WidthRadiosRedrawAndEmptyText) {
  Open(TRUE, FALSE, FALSE);
  view->SetBuffer({}, "No data");
  EXPECT_EQ(Dump(), "No data");
  const std::vector<std::uint8_t> data{0x34, 0x12, 0x56};
  view->SetBufferAt(data, 0x20, "No data");
  EXPECT_EQ(Dump(), "00000020:  34 12 56 ");
  quillon::ui::ClickDlgItem(*view, 1094);
  EXPECT_EQ(Dump(), "00000020:  1234 0056 ");
  EXPECT_EQ(view->m_nUnit, 1);
  // a new buffer keeps the chosen width
  view->SetBuffer(data, "");
  EXPECT_EQ(Dump(), "00000000:  1234 0056 ");
}

TEST_F(HexViewTest, ChecksumAndMatchLabels) {
  Open(FALSE, FALSE, TRUE);
  const std::vector<std::uint8_t> data(258, 0xFF);
  view->SetBuffer(data, "");
  EXPECT_EQ(view->m_linkChecksum.GetWindowTextString(), "checksum:00fe");
  EXPECT_TRUE(view->m_linkChecksum.IsWindowVisible());
  const std::vector<std::uint8_t> prefix(10, 0xFF), longer(259, 0xFF), other{0xFE};
  struct Case {
    const std::vector<std::uint8_t>* compare;
    const char* expected;
  };
  for (const Case& c :
       {Case{&prefix, "file matched"}, Case{&longer, ""}, Case{&other, ""}, Case{&data, "file matched"}}) {
    view->SetCompareBuffer(*c.compare);
    EXPECT_EQ(view->m_linkMatch.GetWindowTextString(), c.expected);
  }
  const std::string before = Dump();
  view->SetCompareBuffer({});
  EXPECT_EQ(view->m_linkMatch.GetWindowTextString(), "");
  EXPECT_EQ(Dump(), before);
  view->SetBuffer({}, "");
  EXPECT_EQ(view->m_linkChecksum.GetWindowTextString(), "");
}

TEST_F(HexViewTest, MatchClickExplainsOnlyWhenMatched) {
  Open(FALSE, FALSE, FALSE);
  EXPECT_FALSE(view->m_linkChecksum.IsWindowVisible());
  const std::vector<std::uint8_t> data{1, 2, 3};
  view->SetBuffer(data, "");
  view->SetCompareBuffer(data);
  quillon::ui::ClickDlgItem(*view, 1675);
  ASSERT_EQ(host().MessageBoxes().size(), 1u);
  EXPECT_EQ(host().MessageBoxes()[0].text, LoadResString(IDS_FILE_MATCH_MSG, "IDS_FILE_MATCH_MSG").str());
  EXPECT_EQ(host().MessageBoxes()[0].type, MB_ICONINFORMATION);
  view->SetCompareBuffer({});
  quillon::ui::ClickDlgItem(*view, 1675);
  EXPECT_EQ(host().MessageBoxes().size(), 1u);
}

TEST_F(HexViewTest, RefreshButtonsAskTheFamilyDialog) {
  Open(FALSE, FALSE, FALSE);
  EXPECT_TRUE(view->m_btnRefresh.IsWindowVisible());
  EXPECT_FALSE(view->m_btnRefreshExt.IsWindowVisible());
  EXPECT_FALSE(view->m_btnSaveAs.IsWindowVisible());
  quillon::ui::ClickDlgItem(*view, 1096);
  Open(TRUE, TRUE, FALSE);
  EXPECT_FALSE(view->m_btnRefresh.IsWindowVisible());
  quillon::ui::ClickDlgItem(*view, 1100);
  EXPECT_EQ(family.codes, (std::vector<WPARAM>{11, 21}));
}

TEST_F(HexViewTest, SaveAsWritesTheBufferOrReportsTheFailure) {
  Open(TRUE, FALSE, FALSE);
  const fs::path dir = fs::path(QUILLON_BINARY_DIR) / "test-output" / "hexview";
  fs::create_directories(dir);
  const std::vector<std::uint8_t> data{9, 8, 7, 6};
  view->SetBuffer(data, "");
  host().AnswerFileDialog((dir / "region").string());
  quillon::ui::ClickDlgItem(*view, 1092);
  const fs::path saved = dir / "region.bin";
  ASSERT_TRUE(fs::exists(saved));
  EXPECT_EQ(fs::file_size(saved), 4u);
  auto boxes = host().MessageBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, "Data has been saved in " + saved.string() + ".");
  EXPECT_EQ(host().FileDialogs()[0].request.filter, "Binary Files (*.bin)|*.bin||");

  host().AnswerFileDialog((dir / "no-such-folder" / "x.bin").string());
  quillon::ui::ClickDlgItem(*view, 1092);
  boxes = host().MessageBoxes();
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[1].type, MB_ICONERROR);
  EXPECT_FALSE(fs::exists(dir / "no-such-folder"));
}

TEST_F(HexViewTest, EnableControlsAndLayout) {
  Open(TRUE, FALSE, TRUE);
  view->EnableControls(FALSE);
  EXPECT_FALSE(quillon::ui::ClickDlgItem(*view, 1096));
  view->EnableControls(TRUE);
  view->MoveWindow(0, 0, 600, 400);
  CRect refresh, saveAs, edit, radio;
  view->m_btnRefresh.GetWindowRect(&refresh);
  view->ScreenToClient(&refresh);
  view->m_btnSaveAs.GetWindowRect(&saveAs);
  view->ScreenToClient(&saveAs);
  view->m_richEdit.GetWindowRect(&edit);
  view->ScreenToClient(&edit);
  view->GetDlgItem(1093)->GetWindowRect(&radio);
  view->ScreenToClient(&radio);
  EXPECT_EQ(refresh.right, 600 - 12);
  EXPECT_EQ(refresh.bottom, 400 - 2);
  EXPECT_EQ(saveAs.bottom, refresh.top - 3);
  EXPECT_EQ(edit.top, 1);
  EXPECT_EQ(edit.bottom, 400);
  EXPECT_EQ(edit.right, saveAs.left - 12);
  EXPECT_EQ(radio.top, 6);
  EXPECT_EQ(radio.left, saveAs.left - 1);
}

class InfoTest : public WidgetTest {};

TEST_F(InfoTest, PendingTextProtocol) {
  FamilyWindow family;
  family.Create(9500);
  CDialogInfo info;
  info.SetText("before the window");  // dropped
  ASSERT_TRUE(info.Create(CDialogInfo::kTemplate, family.Tab()));
  info.ShowText(FALSE);
  EXPECT_EQ(info.m_richEdit.GetWindowTextString(), "");
  std::thread worker([&] {
    info.SetText("first");
    info.SetText("second");
  });
  worker.join();
  info.ShowText(FALSE);
  EXPECT_EQ(info.m_richEdit.GetWindowTextString(), "second");
  info.ShowText(FALSE);
  EXPECT_EQ(info.m_richEdit.GetWindowTextString(), "second");
  info.m_richEdit.SetWindowText("typed");
  info.ShowText(TRUE);
  EXPECT_EQ(info.m_richEdit.GetWindowTextString(), "typed");
  info.MoveWindow(0, 0, 300, 200);
  CRect r;
  info.m_richEdit.GetWindowRect(&r);
  info.ScreenToClient(&r);
  EXPECT_EQ(r, CRect(0, 1, 300, 200));
}

}  // namespace
