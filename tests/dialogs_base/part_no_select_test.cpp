// The part-number chooser driven as a user would, and as the family dialog
// uses it at its start.
#include "dialogs/base/detected_series.hpp"
#include "dialogs/base/part_no_select.hpp"
#include "platform/text/string_ids.hpp"
#include "support.hpp"

namespace {

class PartNoSelectTest : public WidgetTest {};

TEST_F(PartNoSelectTest, OffersTheGroupsOfTheSeriesAndReturnsTheChosenOne) {
  // The action runs inside the open dialog. The choice is compared only after IDOK, so the 0 in
  // the cancel row is never checked.
  struct Case {
    std::function<void(CDialog&)> act;
    INT_PTR result;
    int choice;
  };
  const Case cases[] = {
      {[](CDialog& d) { quillon::ui::ClickDlgItem(d, IDOK); }, IDOK, 0},  // the first group is preselected
      {[](CDialog& d) {
         quillon::ui::SelectListItem(d.GetDlgItem(CDialogPartNoSelect::kList)->m_hWnd, 1);
         quillon::ui::ClickDlgItem(d, IDOK);
       },
       IDOK, 1},
      {[](CDialog& d) { quillon::ui::ClickDlgItem(d, IDCANCEL); }, IDCANCEL, 0},
  };
  for (const Case& c : cases) {
    // A new dialog for each case, so that no selection carries over from the one before.
    CDialogPartNoSelect dlg(quillon::dialogs::kPartNumberChooserTemplate, quillon::dialogs::kPartNumberSeriesId);
    host().OnNextModal([&](CDialog& d) {
      EXPECT_EQ(d.GetWindowTextString(), LoadResString(IDS_JOVREZIV_SERIES, ""));
      CListBox* list = static_cast<CListBox*>(d.GetDlgItem(CDialogPartNoSelect::kList));
      // The count is asserted before entry 1 is read from the list.
      ASSERT_EQ(list->GetCount(), 2);
      CString text;
      list->GetText(1, text);
      EXPECT_EQ(text.str(), "(JOVREZIV521KG/JOVREZIV522KG)");
      EXPECT_TRUE(d.GetDlgItem(IDOK)->IsWindowEnabled());
      c.act(d);
    });
    EXPECT_EQ(dlg.DoModal(), c.result);
    if (c.result == IDOK) {
      EXPECT_EQ(dlg.GetSelectedChoice(), c.choice);
    }
  }
}

TEST_F(PartNoSelectTest, NothingToChooseCannotBeConfirmed) {
  // Series 2198 gives the chooser no group to offer, so OK must be disabled.
  CDialogPartNoSelect dlg(quillon::dialogs::kPartNumberChooserTemplate, 2198);
  host().OnNextModal([](CDialog& d) {
    EXPECT_FALSE(d.GetDlgItem(IDOK)->IsWindowEnabled());
    d.EndDialog(IDCANCEL);
  });
  EXPECT_EQ(dlg.DoModal(), IDCANCEL);
  // -1 means no choice and cannot be mistaken for index 0, the first group.
  EXPECT_EQ(dlg.GetSelectedChoice(), -1);
}

TEST_F(PartNoSelectTest, TheChoiceSwitchesToTheSeriesOfTheGroup) {
  CAppConfig_All settings;
  // The start value differs from the 34 expected below, so returning the old chip would not pass.
  settings.default_chip = 39;
  // SelectPartNumber gets the chooser as a callback: an index when the user confirms, nullopt when
  // the dialog ends any other way.
  const int to = quillon::dialogs::SelectPartNumber(settings, 2461, 2461, [&]() -> std::optional<int> {
    CDialogPartNoSelect dlg(quillon::dialogs::kPartNumberChooserTemplate, quillon::dialogs::kPartNumberSeriesId);
    host().OnNextModal([](CDialog& d) {
      quillon::ui::SelectListItem(d.GetDlgItem(CDialogPartNoSelect::kList)->m_hWnd, 1);
      quillon::ui::ClickDlgItem(d, IDOK);
    });
    if (dlg.DoModal() != IDOK) return std::nullopt;
    return dlg.GetSelectedChoice();
  });
  // Index 1, the second group, leads to 34. The display series stays at the 2461 passed in, and
  // the index itself is stored in the settings.
  EXPECT_EQ(to, 34);
  EXPECT_EQ(settings.default_displaychip, 2461);
  EXPECT_EQ(settings.default_partno_index, 1);
}

}  // namespace
