// The export option dialog: the lock options only for the series that can lock
// a project, and the file data hidden only in a locked project.
#include "dialogs/base/export_option.hpp"
#include "support.hpp"

namespace {

class ExportOptionTest : public WidgetTest {};

struct LockCase {
  const char* name;
  uint32_t seriesId;
  bool canLock;
};

// Each LockCase becomes a run of its own; canLock alone decides what the run expects.
class ExportOptionSeriesTest : public ExportOptionTest, public ::testing::WithParamInterface<LockCase> {};

TEST_P(ExportOptionSeriesTest, OffersTheLockOnlyWhereTheSeriesHasIt) {
  CDialogExportOption dlg(GetParam().seriesId);
  std::vector<bool> enabled;
  std::string caption;
  // The callback is registered before DoModal because it does the clicking while the dialog is
  // open. It copies what it sees into locals, which are compared after the dialog has ended.
  host().OnNextModal([&](CDialog& d) {
    caption = d.GetWindowTextString().str();
    // The states are read before the first click, so they show how the dialog starts.
    for (int id : {1820, 1821, 1941}) enabled.push_back(Enabled(d, id));
    // Lock first, then hide: without the lock, 1941 would stay clear. A series that cannot lock
    // gets the same clicks and must end with both members zero.
    quillon::ui::ClickDlgItem(d, 1820);
    quillon::ui::ClickDlgItem(d, 1941);
    quillon::ui::ClickDlgItem(d, IDOK);
  });
  EXPECT_EQ(dlg.DoModal(), IDOK);
  EXPECT_EQ(caption, "Export Option");
  // One flag stands for three controls: 2197 expects {true, true, true}, 2190 expects {false,
  // false, false}.
  EXPECT_EQ(enabled, std::vector<bool>(3, GetParam().canLock));
  EXPECT_EQ(dlg.m_bLockProject != 0, GetParam().canLock);
  EXPECT_EQ(dlg.m_bHideFileData != 0, GetParam().canLock);
}

// The lambda takes the run's name from LockCase::name, so names must be unique and made of
// characters GoogleTest accepts.
INSTANTIATE_TEST_SUITE_P(Series, ExportOptionSeriesTest,
                         ::testing::Values(LockCase{"Sylvex", 2197, true}, LockCase{"Crozen", 2494, true},
                                           LockCase{"Uvendar8051", 2210, true}, LockCase{"Tazren", 2190, false},
                                           LockCase{"Azkelor", 2206, false}, LockCase{"VoiceChip", 2183, false}),
                         [](const auto& i) { return std::string(i.param.name); });

TEST_F(ExportOptionTest, HiddenFileDataNeedsTheLock) {
  CDialogExportOption dlg(2197);
  // One sample after each step: no lock, lock set, lock cleared again.
  std::vector<bool> hidden;
  host().OnNextModal([&](CDialog& d) {
    auto checked = [&](int id) { return d.IsDlgButtonChecked(id) == BST_CHECKED; };
    quillon::ui::ClickDlgItem(d, 1941);  // without the lock: stays clear
    hidden.push_back(checked(1941));
    quillon::ui::ClickDlgItem(d, 1820);
    quillon::ui::ClickDlgItem(d, 1941);
    hidden.push_back(checked(1941));
    quillon::ui::ClickDlgItem(d, 1820);  // the lock cleared clears it too
    hidden.push_back(checked(1941));
    quillon::ui::ClickDlgItem(d, IDOK);
  });
  EXPECT_EQ(dlg.DoModal(), IDOK);
  EXPECT_EQ(hidden, (std::vector<bool>{false, true, false}));
  EXPECT_EQ(dlg.m_bLockProject, 0);
  EXPECT_EQ(dlg.m_bHideFileData, 0);
}

TEST_F(ExportOptionTest, HelpExplainsTheLockAndCancelEndsIt) {
  CDialogExportOption dlg(2197);
  host().OnNextModal([&](CDialog& d) {
    // The help button leaves the dialog open, so Cancel is still needed to end DoModal.
    quillon::ui::ClickDlgItem(d, 1821);
    quillon::ui::ClickDlgItem(d, IDCANCEL);
  });
  EXPECT_EQ(dlg.DoModal(), IDCANCEL);
  // Asserted, since the next lines index the first box.
  ASSERT_EQ(host().MessageBoxes().size(), 1u);
  EXPECT_EQ(host().MessageBoxes()[0].text,
            "This option is used to export a protected ICP project.\nWhen the protected ICP project is imported, its "
            "content and configuration cannot be altered.");
  // The mask 0xF0 keeps the icon bits and drops the button flags.
  EXPECT_EQ(host().MessageBoxes()[0].type & 0xF0, UINT(MB_ICONINFORMATION));
}

}  // namespace
