// The report-view list control: rows and columns, check boxes, selection and
// the notifications its parent hears.
#include "test_support.hpp"

namespace {

constexpr const char* kListTemplate = R"(DIALOG 9150 0 0 200 120 CAPTION "List"
LISTCTRL 1470 "" 10 10 180 80 BORDER TABSTOP
DEFPUSHBUTTON 1 "OK" 100 100 40 14
END)";

// Turns the notifications into strings in order of arrival, so that a test can check their order
// as well as their number.
class ListDialog : public CDialog {
 public:
  ListDialog() : CDialog(9150) {}
  std::vector<std::string> events;
  // The reference is good only while the dialog's controls exist, that is inside the modal
  // handler. The cast relies on the template declaring 1470 as a LISTCTRL.
  CListCtrl& List() { return *static_cast<CListCtrl*>(GetDlgItem(1470)); }

 protected:
  BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result) override {
    const auto* hdr = reinterpret_cast<const NMHDR*>(lParam);
    // Every notification begins with an NMHDR, but the larger NMLISTVIEW may be read only once the
    // code shows that it is one.
    if (hdr->code == LVN_ITEMCHANGED) {
      const auto* nm = reinterpret_cast<const NMLISTVIEW*>(lParam);
      // Row 2 going from no state to selected and focused (2 | 1) is written as "changed 2 0>3".
      events.push_back("changed " + std::to_string(nm->iItem) + " " + std::to_string(nm->uOldState) + ">" +
                       std::to_string(nm->uNewState));
    } else if (hdr->code == NM_CLICK) {
      events.push_back("click");
    }
    return CDialog::OnNotify(wParam, lParam, result);
  }
};

class ListCtrlTest : public HeadlessTest {};

TEST_F(ListCtrlTest, RowsColumnsChecksAndSelection) {
  RegisterTemplates(kListTemplate);
  ListDialog dlg;
  host().OnNextModal([&](CDialog&) {
    CListCtrl& list = dlg.List();
    // The old styles are read and kept, since the call sets the whole value.
    list.SetExtendedStyle(list.GetExtendedStyle() | LVS_EX_FULLROWSELECT | LVS_EX_CHECKBOXES);
    list.InsertColumn(0, "Offset", LVCFMT_LEFT, 60);
    list.InsertColumn(1, "Path", LVCFMT_LEFT, 250);
    EXPECT_EQ(list.GetColumnCount(), 2);
    for (int i = 0; i < 3; ++i) {
      ASSERT_EQ(list.InsertItem(i, ("0x" + std::to_string(i)).c_str()), i);
      list.SetItemText(i, 1, ("file" + std::to_string(i)).c_str());
    }
    EXPECT_EQ(list.GetItemCount(), 3);
    EXPECT_EQ(list.GetItemText(1, 1).str(), "file1");
    // A column that does not exist reads as an empty text.
    EXPECT_EQ(list.GetItemText(1, 5).str(), "");
    // Starting from -1 makes the search include row 0; the result -1 means that no row matches.
    EXPECT_EQ(list.GetNextItem(-1, LVNI_SELECTED), -1);
    // Filling the list may have sent notifications of its own; the counts below must cover the
    // click alone.
    dlg.events.clear();

    // The user clicks a row: selected and focused, then the click.
    ASSERT_TRUE(quillon::ui::ClickListRow(list.m_hWnd, 2));
    EXPECT_EQ(list.GetNextItem(-1, LVNI_SELECTED), 2);
    EXPECT_EQ(list.GetItemState(2, LVIS_SELECTED | LVIS_FOCUSED), LVIS_SELECTED | LVIS_FOCUSED);
    // Selection and focus arrive as one change, not two, followed by the click.
    ASSERT_EQ(dlg.events.size(), 2u);
    EXPECT_EQ(dlg.events[1], "click");
    // Another row: the old one loses its selection first.
    dlg.events.clear();
    quillon::ui::ClickListRow(list.m_hWnd, 0);
    // The three are the change of row 2, the change of row 0 and the click. Searching backwards
    // from position 0 is a prefix test, so the state numbers stay open here.
    ASSERT_EQ(dlg.events.size(), 3u);
    EXPECT_EQ(dlg.events[0].rfind("changed 2", 0), 0u);
    EXPECT_EQ(dlg.events[1].rfind("changed 0", 0), 0u);

    // Check boxes, by program and by the user.
    list.SetCheck(1, TRUE);
    EXPECT_TRUE(list.GetCheck(1));
    EXPECT_FALSE(list.GetCheck(0));
    // The row was checked just above, so the user's toggle clears it.
    ASSERT_TRUE(quillon::ui::ToggleListCheck(list.m_hWnd, 1));
    EXPECT_FALSE(list.GetCheck(1));

    // Deleting the selected row leaves no selection; rows below move up.
    EXPECT_TRUE(list.DeleteItem(0));
    EXPECT_EQ(list.GetNextItem(-1, LVNI_SELECTED), -1);
    EXPECT_EQ(list.GetItemText(0, 1).str(), "file1");
    // Two rows are left, so index 7 is out of range and the call reports failure.
    EXPECT_FALSE(list.DeleteItem(7));
    // Selects "file2", now at row 1; the insertion at 0 then pushes it to row 2.
    quillon::ui::ClickListRow(list.m_hWnd, 1);
    list.InsertItem(0, "new");
    EXPECT_EQ(list.GetNextItem(-1, LVNI_SELECTED), 2);  // the selection follows its row
    dlg.EndDialog(IDOK);
  });
  EXPECT_EQ(dlg.DoModal(), IDOK);
}

TEST_F(ListCtrlTest, ToolTipsAreTheControlsTips) {
  RegisterTemplates(kListTemplate);
  ListDialog dlg;
  host().OnNextModal([&](CDialog& d) {
    CToolTipCtrl tips;
    ASSERT_TRUE(tips.Create(&d));
    tips.AddTool(d.GetDlgItem(1470), "files");
    // The tip is read from the control's own state rather than from the tip window, and removing
    // the tool empties it again.
    EXPECT_EQ(quillon::ui::GetState(d.GetDlgItem(1470)->m_hWnd)->tooltip, "files");
    tips.DelTool(d.GetDlgItem(1470));
    EXPECT_EQ(quillon::ui::GetState(d.GetDlgItem(1470)->m_hWnd)->tooltip, "");
    d.EndDialog(IDOK);
  });
  EXPECT_EQ(dlg.DoModal(), IDOK);
}

}  // namespace
