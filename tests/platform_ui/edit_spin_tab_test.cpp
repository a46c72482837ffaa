// Masked edits, spin acceleration and its scroll report, the tab display area.
#include "test_support.hpp"

namespace {

constexpr const char* kExtraTemplates = R"(DIALOG 9120 0 0 200 120 CAPTION "Extras"
EDIT 1001 "" 10 10 60 12 TABSTOP
SPIN 1002 "" 80 10 10 12
TAB 1003 "" 10 30 150 60
END)";

// Overrides the window procedure so that a scroll report lands in a list the test can read while
// the dialog is still open.
class Extras : public CDialog {
 public:
  Extras() : CDialog(9120) {}
  std::vector<std::pair<UINT, HWND>> scrolls;
  LRESULT WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) override {
    // The low word of wParam is the scroll code and lParam the handle of the control that reports
    // it. The entry is stored before the base class sees the message, so it does not depend on how
    // the base handles it.
    if (msg == WM_VSCROLL) scrolls.emplace_back(LOWORD(wParam), reinterpret_cast<HWND>(lParam));
    return CDialog::WindowProc(msg, wParam, lParam);
  }
};

class EditSpinTabTest : public HeadlessTest {
 protected:
  void SetUp() override {
    HeadlessTest::SetUp();
    RegisterTemplates(kExtraTemplates);
  }
};

TEST_F(EditSpinTabTest, MaskedEditKeepsItsTextButNeverCopiesIt) {
  Extras dlg;
  // The handler has to be registered before DoModal, which runs it while the dialog and its
  // controls exist. EndDialog at its end lets DoModal return.
  host().OnNextModal([&](CDialog& d) {
    auto* edit = static_cast<CEdit*>(d.GetDlgItem(1001));
    EXPECT_EQ(edit->SendMessage(EM_GETPASSWORDCHAR), 0);
    // The mask character lies above 255, so reading it back also shows that it is not cut to one
    // byte.
    edit->SendMessage(EM_SETPASSWORDCHAR, 0x25CF);
    EXPECT_EQ(edit->SendMessage(EM_GETPASSWORDCHAR), 0x25CF);
    quillon::ui::Click(edit->m_hWnd);
    quillon::ui::TypeText(edit->m_hWnd, "1234ABCD");
    EXPECT_EQ(edit->GetWindowTextString().str(), "1234ABCD");
    // A known text on the clipboard tells a refused copy from one that put something else there.
    host().SetClipboard(std::string("before"));
    // Selects the whole text. Without a selection Copy and Cut would have nothing to take, and the
    // checks below would prove nothing about the mask.
    edit->SetSel(0, -1);
    edit->Copy();
    edit->Cut();
    EXPECT_EQ(host().Clipboard(), std::optional<std::string>("before"));
    EXPECT_EQ(edit->GetWindowTextString().str(), "1234ABCD");
    // Shown again: the text is an ordinary one.
    edit->SendMessage(EM_SETPASSWORDCHAR, 0);
    EXPECT_EQ(edit->GetStyle() & ES_PASSWORD, 0u);
    edit->SetSel(0, -1);
    edit->Copy();
    EXPECT_EQ(host().Clipboard(), std::optional<std::string>("1234ABCD"));
    d.EndDialog(IDOK);
  });
  dlg.DoModal();
}

TEST_F(EditSpinTabTest, SpinKeepsItsAccelerationAndReportsEachStepAsAScroll) {
  Extras dlg;
  host().OnNextModal([&](CDialog& d) {
    CWnd* spin = d.GetDlgItem(1002);
    // Each pair is seconds held and step size: steps of 1 from the start, steps of 5 after 2
    // seconds.
    UDACCEL steps[2] = {{0, 1}, {2, 5}};
    EXPECT_TRUE(spin->SendMessage(UDM_SETACCEL, 2, reinterpret_cast<LPARAM>(steps)));
    UDACCEL back[2] = {};
    EXPECT_EQ(spin->SendMessage(UDM_GETACCEL, 2, reinterpret_cast<LPARAM>(back)), 2);
    EXPECT_EQ(back[1].nSec, 2u);
    EXPECT_EQ(back[1].nInc, 5u);
    ASSERT_TRUE(quillon::ui::SpinDelta(spin->m_hWnd, 1));
    ASSERT_EQ(dlg.scrolls.size(), 1u);
    EXPECT_EQ(dlg.scrolls[0].first, SB_THUMBPOSITION);
    EXPECT_EQ(dlg.scrolls[0].second, spin->m_hWnd);
    d.EndDialog(IDOK);
  });
  dlg.DoModal();
}

TEST_F(EditSpinTabTest, TabDisplayAreaLiesInsideAndTurnsBack) {
  Extras dlg;
  host().OnNextModal([&](CDialog& d) {
    CWnd* tab = d.GetDlgItem(1003);
    CRect window;
    tab->GetClientRect(&window);
    // A copy, because TCM_ADJUSTRECT writes its result into the rectangle it is given.
    RECT r = window;
    tab->SendMessage(TCM_ADJUSTRECT, FALSE, reinterpret_cast<LPARAM>(&r));
    EXPECT_GT(r.top, window.top);
    EXPECT_GT(r.left, window.left);
    EXPECT_LT(r.right, window.right);
    EXPECT_LT(r.bottom, window.bottom);
    // TRUE goes the other way, from display area to window. It starts from the already shrunk
    // rectangle, so the four checks hold only if both directions use the same margins.
    tab->SendMessage(TCM_ADJUSTRECT, TRUE, reinterpret_cast<LPARAM>(&r));
    EXPECT_EQ(r.top, window.top);
    EXPECT_EQ(r.left, window.left);
    EXPECT_EQ(r.right, window.right);
    EXPECT_EQ(r.bottom, window.bottom);
    d.EndDialog(IDOK);
  });
  dlg.DoModal();
}

}  // namespace
