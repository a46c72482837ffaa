#include "dialogs/base/about_dlg.hpp"
#include "dialogs/base/dialog_message.hpp"
#include "dialogs/base/dialog_resize.hpp"
#include "dialogs/base/hyperlink.hpp"
#include "support.hpp"

namespace {

class MessageDialogTest : public WidgetTest {};

TEST_F(MessageDialogTest, YesNoForm) {
  struct Case {
    std::function<void(CDialog&)> act;
    INT_PTR result;
    int answer;
    int noPrompt;
  };
  const Case cases[] = {
      {[](CDialog& d) { quillon::ui::ClickDlgItem(d, 1629); }, IDOK, 1, 0},
      {[](CDialog& d) {
         quillon::ui::ClickDlgItem(d, 1628);
         quillon::ui::ClickDlgItem(d, 1627);
       },
       IDOK, 0, 1},
      {[](CDialog& d) { quillon::ui::PressKey(d.GetDlgItem(1628)->m_hWnd, VK_ESCAPE); }, IDCANCEL, 0, 0},
      {[](CDialog& d) {
         EXPECT_FALSE(quillon::ui::ClickDlgItem(d, IDOK));
         d.EndDialog(7);
       },
       7, 0, 0},  // OK is hidden
  };
  for (const Case& c : cases) {
    CDialogMessage dlg("Proceed?", 1);
    host().OnNextModal([&](CDialog& d) {
      EXPECT_EQ(d.GetDlgItem(1104)->GetWindowTextString(), "Proceed?");
      c.act(d);
    });
    EXPECT_EQ(dlg.DoModal(), c.result);
    EXPECT_EQ(dlg.m_nAnswer, c.answer);
    EXPECT_EQ(dlg.m_bNoPrompt, c.noPrompt);
  }
}

TEST_F(MessageDialogTest, OkCancelForm) {
  CDialogMessage dlg("Erase?", 0);
  host().OnNextModal([](CDialog& d) {
    EXPECT_FALSE(d.GetDlgItem(1629)->IsWindowVisible());
    EXPECT_TRUE(d.GetDlgItem(IDOK)->IsWindowVisible());
    quillon::ui::ClickDlgItem(d, 1628);
    quillon::ui::ClickDlgItem(d, IDOK);
  });
  EXPECT_EQ(dlg.DoModal(), IDOK);
  EXPECT_EQ(dlg.m_bNoPrompt, 1);
}

TEST_F(MessageDialogTest, VersionDialog) {
  for (BYTE ends : {BYTE{1}, BYTE{0}}) {
    CDialogVersion dlg(5, 3, "https://example.org/quillon");
    dlg.m_bLinkEnds = ends;
    host().OnNextModal([&](CDialog& d) {
      EXPECT_EQ(d.GetDlgItem(1103)->GetWindowTextString(), "https://example.org/quillon");
      quillon::ui::ClickDlgItem(d, 1103);
      if (!ends) quillon::ui::ClickDlgItem(d, IDOK);
    });
    EXPECT_EQ(dlg.DoModal(), ends ? IDCANCEL : IDOK);
    EXPECT_EQ(dlg.m_strMessage.Left(53), "The Varrow firmware has higher version 5,\nwhile curre");
    EXPECT_NE(dlg.m_strMessage.Find("application version is 3."), -1);
  }
  EXPECT_EQ(host().OpenedUrls(),
            (std::vector<std::string>{"https://example.org/quillon", "https://example.org/quillon"}));
}

TEST_F(MessageDialogTest, VersionDialogNoAndEscapeKeepTheCheckBox) {
  for (bool escape : {false, true}) {
    CDialogVersion dlg(2, 1, "https://example.org");
    host().OnNextModal([&](CDialog& d) {
      quillon::ui::ClickDlgItem(d, 1628);
      if (escape)
        quillon::ui::PressKey(d.GetDlgItem(1628)->m_hWnd, VK_ESCAPE);
      else
        quillon::ui::ClickDlgItem(d, IDCANCEL);
    });
    EXPECT_EQ(dlg.DoModal(), IDCANCEL);
    EXPECT_EQ(dlg.m_bNoPrompt, 1) << escape;
  }
}

class HyperLinkTest : public WidgetTest {
 protected:
  void SetUp() override {
    WidgetTest::SetUp();
    family.Create(9500);
    family.ShowWindow(SW_SHOW);
    static_cast<CEdit*>(family.GetDlgItem(1201))->SetWindowText("");
  }
  FamilyWindow family;
};

TEST_F(HyperLinkTest, TextAndAddressFillEachOther) {
  {
    CHyperLink link;
    link.SetURL("https://a.example");
    link.SubclassDlgItem(1201, &family);
    EXPECT_EQ(link.GetWindowTextString(), "https://a.example");
    EXPECT_TRUE(link.GetStyle() & SS_NOTIFY);
    link.UnsubclassWindow();
  }
  family.GetDlgItem(1201)->SetWindowText("https://b.example");
  CHyperLink link;
  link.SubclassDlgItem(1201, &family);
  EXPECT_EQ(link.GetURL(), "https://b.example");
  CRect r;
  link.GetWindowRect(&r);
  EXPECT_EQ(r.Width(), 17 * 6);  // fitted to the text
  link.UnsubclassWindow();
}

TEST_F(HyperLinkTest, UnderlineWhileHoveredAndAfterLeaving) {
  for (int mode : {-1, 1, 0}) {
    CHyperLink link;
    link.SetUnderline(mode);
    link.SubclassDlgItem(1201, &family);
    quillon::ui::WindowState* st = quillon::ui::GetState(link.m_hWnd);
    quillon::ui::MouseMove(link.m_hWnd, CPoint(1, 1));
    EXPECT_TRUE(link.IsOver());
    EXPECT_EQ(st->textColour, 0x000000FFu);
    EXPECT_EQ(st->underline, mode != 0) << mode;
    SetCursorPos(-100, -100);  // the mouse leaves; the watch timer notices
    quillon::ui::PumpUntil([&] { return !link.IsOver(); }, 2000);
    EXPECT_FALSE(link.IsOver());
    EXPECT_EQ(st->underline, mode == 1) << mode;
    EXPECT_EQ(st->textColour, 0x00EE0000u);
    link.UnsubclassWindow();
  }
}

TEST_F(HyperLinkTest, ClickReachesParentAndFailedOpenExplains) {
  class Parent : public FamilyWindow {};
  CHyperLink link;
  link.SubclassDlgItem(1201, &family);
  link.SetURL("https://c.example");
  quillon::ui::Click(link.m_hWnd);  // the parent decides; FamilyWindow does nothing
  EXPECT_TRUE(host().OpenedUrls().empty());
  host().SetOpenUrlResult(31);
  link.OnClicked();
  ASSERT_EQ(host().MessageBoxes().size(), 1u);
  EXPECT_EQ(host().MessageBoxes()[0].text,
            "Unable to open hyperlink:\n\nThere is no application associated\nwith the given filename extension.");
  EXPECT_EQ(host().Beeps(), (std::vector<UINT>{MB_ICONWARNING}));
  EXPECT_FALSE(link.GetVisited());
  host().SetOpenUrlResult(42);
  link.OnClicked();
  EXPECT_TRUE(link.GetVisited());
  EXPECT_EQ(quillon::ui::GetState(link.m_hWnd)->textColour, 0x008B1A55u);
  EXPECT_EQ(CHyperLink::ErrorText(77), "Unable to open hyperlink:\n\nUnknown Error (77) occurred.");
  link.UnsubclassWindow();
}

TEST_F(HyperLinkTest, HoverButtonKeepsOneTool) {
  CHoverButton button;
  button.SubclassDlgItem(2, &family);
  button.SetToolTipText("first");
  button.SetToolTipText("second", TRUE);
  EXPECT_EQ(button.ToolCount(), 1);
  EXPECT_EQ(button.ToolTipText(), "second");
  EXPECT_EQ(button.TipMaxWidth(), 400);
  EXPECT_EQ(button.TipAutoPopDelay(), 30000);
  EXPECT_EQ(quillon::ui::GetState(button.m_hWnd)->tooltip, "second");
  quillon::ui::MouseMove(button.m_hWnd, CPoint(1, 1));
  EXPECT_TRUE(button.IsHovering());
  button.SendMessage(WM_MOUSELEAVE);
  EXPECT_FALSE(button.IsHovering());
  button.UnsubclassWindow();
}

TEST_F(WidgetTest, AboutDialog) {
  for (const char* text : {"https://quillon.example", ""}) {
    CAboutDlg dlg(text);
    host().OnNextModal([&](CDialog& d) {
      auto& about = static_cast<CAboutDlg&>(d);
      EXPECT_EQ(about.m_linkHome.GetWindowTextString(), text);
      CRect r;
      about.m_linkHome.GetWindowRect(&r);
      EXPECT_EQ(r.Width(), static_cast<int>(std::string(text).size()) * 6);
      quillon::ui::ClickDlgItem(d, 1099);
      quillon::ui::ClickDlgItem(d, 1101);
      quillon::ui::ClickDlgItem(d, 1102);
      quillon::ui::ClickDlgItem(d, IDOK);
    });
    EXPECT_EQ(dlg.DoModal(), IDOK);
  }
  EXPECT_EQ(host().OpenedUrls(), (std::vector<std::string>{"https://quillon.example", ""}));
}

// A page that runs the layout start and lists the handlers it uses.
class ResizePage : public CDialogResize {
 public:
  explicit ResizePage(UINT id) : CDialogResize(id) {}
  BOOL OnInitDialog() override {
    CDialogResize::OnInitDialog();
    StartLayout();
    return TRUE;
  }
  DECLARE_MESSAGE_MAP()
};
BEGIN_MESSAGE_MAP(ResizePage, CDialog)
ON_WM_SIZE()
ON_WM_VSCROLL()
ON_WM_HSCROLL()
ON_WM_GETMINMAXINFO()
ON_WM_MOUSEWHEEL()
END_MESSAGE_MAP()

class ResizeTest : public WidgetTest {
 protected:
  void SetUp() override {
    WidgetTest::SetUp();
    // 400 x 400 dialog units = 600 x 650 pixels
    for (auto& t : quillon::ui::ParseDialogTemplates(R"(DIALOG 9600 0 0 400 400
  PUSHBUTTON 2 "Cancel" 300 300 50 14
END
DIALOG 9601 0 0 400 400
  PUSHBUTTON 1 "OK" 300 300 50 14
END)",
                                                     "t"))
      quillon::ui::RegisterDialogTemplate(std::move(t));
  }
  void Open(UINT id) {
    page = std::make_unique<ResizePage>(id);
    ASSERT_TRUE(page->Create(id));
    page->ShowWindow(SW_SHOW);
  }
  std::unique_ptr<ResizePage> page;
};

TEST_F(ResizeTest, FitWindowToScreen) {
  Open(9600);
  const CRect full = page->m_rcFull;
  EXPECT_EQ(full.Height(), 650);  // fits a 1080 screen: unchanged
  host().SetScreen(CRect(0, 0, 1024, 600), 40);
  page->FitWindowToScreen();
  CRect now;
  page->GetWindowRect(&now);
  EXPECT_EQ(now.Height(), 560);
  CRect cancel;
  page->GetDlgItem(IDCANCEL)->GetWindowRect(&cancel);
  EXPECT_EQ(page->m_rcFull.bottom, cancel.bottom + 30);
  Open(9601);  // neither control 1469 nor Cancel: unchanged
  page->GetWindowRect(&now);
  EXPECT_EQ(now.Height(), 650);
}

TEST_F(ResizeTest, ScrollRangesSteps) {
  Open(9600);
  quillon::ui::ResizeByUser(page->m_hWnd, 600, 500);  // shrunk vertically only
  SCROLLINFO v, h;
  page->GetScrollInfo(SB_VERT, &v);
  page->GetScrollInfo(SB_HORZ, &h);
  EXPECT_EQ(v.nMax, 150 + 15);
  EXPECT_EQ(v.nPage, 16u);
  EXPECT_EQ(h.nMax, 10);
  EXPECT_TRUE(page->m_bScrollActive);
  // range below 100: line steps of one pixel
  page->SendMessage(WM_VSCROLL, MAKEWPARAM(SB_LINEDOWN, 0));
  EXPECT_EQ(page->m_nVScrollPos, 1);
  page->SendMessage(WM_VSCROLL, MAKEWPARAM(SB_PAGEDOWN, 0));
  EXPECT_EQ(page->m_nVScrollPos, 17);
  page->SendMessage(WM_VSCROLL, MAKEWPARAM(SB_THUMBTRACK, 100));
  EXPECT_EQ(page->m_nVScrollPos, 17);
  page->SendMessage(WM_VSCROLL, MAKEWPARAM(SB_THUMBPOSITION, 100));
  EXPECT_EQ(page->m_nVScrollPos, 100);
  EXPECT_EQ(quillon::ui::GetState(page->m_hWnd)->scrolled.y, -100);
  page->SendMessage(WM_MOUSEWHEEL, MAKEWPARAM(0, static_cast<unsigned>(static_cast<short>(-120))), 0);
  EXPECT_EQ(page->m_nVScrollPos, 116);
  quillon::ui::ResizeByUser(page->m_hWnd, 600, 650);  // full size again
  page->GetScrollInfo(SB_VERT, &v);
  EXPECT_EQ(v.nMax, 0);
  EXPECT_FALSE(page->m_bScrollActive);
  EXPECT_EQ(quillon::ui::GetState(page->m_hWnd)->scrolled.y, 0);  // contents back at the origin
  page->SendMessage(WM_MOUSEWHEEL, MAKEWPARAM(0, static_cast<unsigned>(static_cast<short>(-120))), 0);
  EXPECT_EQ(page->m_nVScrollPos, 0);
}

TEST_F(ResizeTest, TrackingLimits) {
  Open(9600);
  quillon::ui::ResizeByUser(page->m_hWnd, 100, 100);
  CRect r;
  page->GetWindowRect(&r);
  EXPECT_EQ(r.Size(), CSize(310, 310));
  quillon::ui::ResizeByUser(page->m_hWnd, 2000, 2000);
  page->GetWindowRect(&r);
  EXPECT_EQ(r.Size(), CSize(600, 650));
}

}  // namespace
