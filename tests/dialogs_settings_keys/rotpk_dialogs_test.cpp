// ROTPK option and secure OTP file list, driven through their windows.
#include "dialogs/settings/keys/rotpk_dialog.hpp"
#include "dialogs/settings/keys/sotp_dialog.hpp"

#include "../dialogs_settings_keydlgs/dialog_fixture.hpp"

namespace {

using O = CDialogSOTPOption;

class RotpkDialogTest : public KeyDialogTest {
 protected:
  static CListCtrl& ListOf(CWnd& d) { return *static_cast<CListCtrl*>(d.GetDlgItem(O::kList)); }
  static int NumberOf(CWnd& d) { return static_cast<CComboBox*>(d.GetDlgItem(O::kNumber))->GetCurSel(); }
  static void SelectNumber(CWnd& d, int row) { quillon::ui::SelectComboItem(Item(d, O::kNumber), row); }
};

TEST_F(RotpkDialogTest, CdiCalculationFlag) {
  CDialogROTPKOption dlg;
  dlg.m_nCdiCalculation = 1;
  host().OnNextModal([&](CDialog& d) {
    EXPECT_TRUE(d.IsDlgButtonChecked(CDialogROTPKOption::kCdiCalculation));
    quillon::ui::ClickDlgItem(d, CDialogROTPKOption::kCdiCalculation);
    quillon::ui::ClickDlgItem(d, IDOK);
  });
  ASSERT_EQ(dlg.DoModal(), IDOK);
  EXPECT_EQ(dlg.m_nCdiCalculation, 0);
  host().OnNextModal([&](CDialog& d) {
    quillon::ui::ClickDlgItem(d, CDialogROTPKOption::kCdiCalculation);
    quillon::ui::ClickDlgItem(d, IDCANCEL);
  });
  ASSERT_EQ(dlg.DoModal(), IDCANCEL);
  EXPECT_EQ(dlg.m_nCdiCalculation, 0);
}

TEST_F(RotpkDialogTest, NothingTickedGivesWordZeroAndThePaths) {
  O dlg;
  dlg.m_strPath = {"", "/no/such/file.c", ""};
  host().OnNextModal([&](CDialog& d) {
    EXPECT_EQ(ListOf(d).GetItemCount(), 3);
    EXPECT_EQ(ListOf(d).GetItemText(1, O::kColumnPath), "/no/such/file.c");
    EXPECT_EQ(NumberOf(d), 0);
    quillon::ui::ClickDlgItem(d, IDOK);
  });
  ASSERT_EQ(dlg.DoModal(), IDOK);
  EXPECT_EQ(dlg.m_uOption, 0u);
  EXPECT_EQ(dlg.m_strPath[1], "/no/such/file.c");
  EXPECT_TRUE(Boxes().empty());
}

TEST_F(RotpkDialogTest, TickedRowsNeedFilesThatOpen) {
  const std::string key0 = Write("rotpk0.bin", std::string(32, 'k'));
  const std::string gone = PathOf("gone.c");
  O dlg;
  // Rows 0 and 1 ticked, the four options, and bits that OK never keeps.
  dlg.m_uOption = 0x3u | (1u << 3) | (1u << 29) | (1u << 30) | (1u << 31) | 0x0FFFFFF0u;
  dlg.m_strPath = {key0.c_str(), gone.c_str(), ""};
  host().OnNextModal([&](CDialog& d) {
    EXPECT_TRUE(ListOf(d).GetCheck(0));
    EXPECT_TRUE(ListOf(d).GetCheck(1));
    EXPECT_FALSE(ListOf(d).GetCheck(2));
    for (int id : {O::kUds, O::kMassEraseUnlockRevoke, O::kSotpLock, O::kSotpRevoke})
      EXPECT_TRUE(d.IsDlgButtonChecked(id)) << id;
    quillon::ui::ClickDlgItem(d, IDOK);
    EXPECT_EQ(Boxes(), std::vector<std::string>{"Failed to Open File of ROTPK 1 (" + gone + ")!"});
    host().ClearRecords();
    // Row 2 ticked without a file is refused next, once row 1 passes.
    quillon::ui::ToggleListCheck(Item(d, O::kList), 2);
    quillon::ui::ClickListRow(Item(d, O::kList), 1);
    EXPECT_EQ(NumberOf(d), 1);
    quillon::ui::ClickDlgItem(d, O::kRemoveFile);  // unticks row 1
    EXPECT_FALSE(ListOf(d).GetCheck(1));
    quillon::ui::ClickDlgItem(d, IDOK);
    EXPECT_EQ(Boxes(), std::vector<std::string>{"No File for ROTPK 2!"});
    host().ClearRecords();
    quillon::ui::ClickDlgItem(d, O::kUds);
    EXPECT_FALSE(d.IsDlgButtonChecked(O::kUds));
    SelectNumber(d, 2);
    host().AnswerFileDialog(PathOf("missing.txt"));
    quillon::ui::ClickDlgItem(d, O::kAddFile);
    EXPECT_EQ(Boxes(), std::vector<std::string>{"No File Found!"});
    const std::string key2 = Write("rotpk2.txt", std::string("00"));
    host().AnswerFileDialog(key2);
    quillon::ui::ClickDlgItem(d, O::kAddFile);
    EXPECT_EQ(ListOf(d).GetItemText(2, O::kColumnPath), key2);
    EXPECT_EQ(ListOf(d).GetNextItem(-1, LVNI_SELECTED), 2);
    quillon::ui::ClickDlgItem(d, IDOK);
  });
  ASSERT_EQ(dlg.DoModal(), IDOK);
  EXPECT_EQ(dlg.m_uOption, 0x1u | 0x4u | (1u << 29) | (1u << 30) | (1u << 31));
  EXPECT_EQ(dlg.m_strPath[0], key0);
  EXPECT_EQ(dlg.m_strPath[1], "");
  EXPECT_EQ(dlg.m_strPath[2], PathOf("rotpk2.txt"));
}

TEST_F(RotpkDialogTest, RefusedOkLeavesTheCallersValues) {
  O dlg;
  dlg.m_uOption = 0x1u | 0xF0u;
  host().OnNextModal([&](CDialog& d) {
    quillon::ui::ClickDlgItem(d, IDOK);
    EXPECT_EQ(Boxes(), std::vector<std::string>{"No File for ROTPK 0!"});
    quillon::ui::ClickDlgItem(d, IDCANCEL);
  });
  ASSERT_EQ(dlg.DoModal(), IDCANCEL);
  EXPECT_EQ(dlg.m_uOption, 0xF1u);
}

TEST(SotpWord, FlagsAndRows) {
  const quillon::settings::SotpFlags f = quillon::settings::SotpFlagsOf(0xE0000008u);
  EXPECT_EQ(quillon::settings::SotpOptionWord({false, false, false}, f), 0xE0000008u);
  EXPECT_EQ(quillon::settings::SotpOptionWord({true, false, true}, quillon::settings::SotpFlags{}), 0x5u);
  EXPECT_FALSE(quillon::settings::SotpRowTicked(0xFFFFFFF8u, 0));
  EXPECT_TRUE(quillon::settings::SotpRowTicked(0x4u, 2));
  // A folder is no file to program from.
  EXPECT_TRUE(quillon::settings::SotpRowRefusal(0, true, "/").has_value());
  EXPECT_FALSE(quillon::settings::SotpRowRefusal(0, false, "").has_value());
}

}  // namespace
