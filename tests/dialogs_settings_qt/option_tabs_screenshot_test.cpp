// The tabbed program options with real widgets, offscreen, for their screenshots.
#include <gtest/gtest.h>

#include <QPushButton>
#include <QWidget>
#include <cstdlib>
#include <filesystem>

#include "dialogs/settings/options/dialog_file_list.hpp"
#include "dialogs/settings/options/dialog_option_tabs.hpp"
#include "dialogs/settings/options/dialog_spim.hpp"
#include "offscreen_host.hpp"
#include "platform/qt/qt_host.hpp"
#include "platform/ui/ui.hpp"

namespace {

namespace fs = std::filesystem;

// Saves pictures of the tabbed option dialogs, the file list and the SPIM settings. Every test
// fills its dialog's data before DoModal, and a task posted beforehand takes the picture and
// closes the window. The tabbed dialogs share Shoot, while the last two tests repeat its steps
// because their classes are driven differently: one clicks a list row, the other starts on a
// chosen tab.
quillon::ui::QtHost& TabsHost() { return OffscreenHost(); }

// Returns true only if the picture was saved and the dialog ended with IDCANCEL, so callers need a
// single check.
bool Shoot(COptionTabs& dlg, const std::string& name, int tab) {
  quillon::ui::SetHost(&TabsHost());
  quillon::text::UseBuiltInLanguage();
  const fs::path dir = fs::path(QUILLON_BINARY_DIR) / "test-output" / "screenshots";
  fs::create_directories(dir);
  bool saved = false;
  quillon::ui::PostTask([&] {
    // Only a tab other than the first has to be selected; index 0 leaves the dialog as it opened.
    if (tab > 0) quillon::ui::SelectTab(dlg.GetDlgItem(CTabContainer::kTabControl)->m_hWnd, tab);
    saved = TabsHost().SaveScreenshot(dlg.m_hWnd, (dir / name).string());
    QWidget* root = TabsHost().WidgetOf(dlg.m_hWnd);
    // The real Qt button is looked up by its object name, the control id in decimal, which is "2"
    // for IDCANCEL. Clicking it, rather than calling EndDialog, makes the result depend on the
    // widget's click reaching the dialog.
    if (root) root->findChild<QPushButton*>(QString::number(IDCANCEL))->click();
  });
  const auto result = dlg.DoModal();
  quillon::ui::PumpPending();
  quillon::ui::SetHost(nullptr);
  return saved && result == IDCANCEL;
}

TEST(OptionTabsScreenshot, TavrelOptionsPage) {
  CDialogProgramOptionTab_Tavrel dlg(8062, 0xF, 0x10a, 0x0100000F);
  // The record is filled before Shoot opens the window, so the values are there when the pages are
  // built.
  dlg.Record().pageMask = 3;
  dlg.Record().options.offlineMode = dlg.Record().options.useOfflinePassword = true;
  dlg.Record().options.offlinePassword = "secret";
  EXPECT_TRUE(Shoot(dlg, "option_tabs_tavrel.png", 0));
}

// The Sylvex window's options without the margin-read test flag: one tab.
TEST(OptionTabsScreenshot, TavrelOptionsAlone) {
  CDialogProgramOptionTab_Tavrel dlg(8062, 0xF, 0x10a, 0x0100000F);
  dlg.Record().options.offlineMode = dlg.Record().options.directProgrammingMode = true;
  EXPECT_TRUE(Shoot(dlg, "option_tabs_tavrel_one_page.png", 0));
}

TEST(OptionTabsScreenshot, XezvolFormulaPage) {
  CDialogProgramOptionTab_Xezvol dlg(8062, 0xF, 0xF, 0x4000, 1);
  dlg.Record().pageMask = 7;
  dlg.Record().formula.writeFlags = 0x3;
  // Tab index 1 is the second tab, so the task in Shoot switches to it before the picture.
  EXPECT_TRUE(Shoot(dlg, "option_tabs_xezvol_formula.png", 1));
}

}  // namespace

namespace {

TEST(OptionListsScreenshot, MultiFile1WithRows) {
  quillon::ui::SetHost(&TabsHost());
  quillon::text::UseBuiltInLanguage();
  const fs::path dir = fs::path(QUILLON_BINARY_DIR) / "test-output" / "screenshots";
  fs::create_directories(dir);
  CDialogMultiFile1 dlg(0x100000);
  dlg.SetRows(
      {{true, 0x0, 0xB4, "/data/images/kabl_info.bin", {}}, {false, 0x1000, 0x8000, "/data/images/app.bin", {}}});
  bool saved = false;
  quillon::ui::PostTask([&] {
    // Rows count from zero, so this click lands on the app.bin row.
    quillon::ui::ClickListRow(dlg.GetDlgItem(CFileListDialog::kList)->m_hWnd, 1);
    saved = TabsHost().SaveScreenshot(dlg.m_hWnd, (dir / "multi_file1.png").string());
    dlg.EndDialog(IDCANCEL);
  });
  EXPECT_EQ(dlg.DoModal(), IDCANCEL);
  EXPECT_TRUE(saved);
  quillon::ui::PumpPending();
  quillon::ui::SetHost(nullptr);
}

TEST(OptionListsScreenshot, SpimRegionPage) {
  CDialogSPIMSetting_Yoxmer dlg(0x82000000, 0x2000000, 16);
  dlg.m_bRegionEnabled[0] = 1;
  // Region 0 is switched on above and gets a size of 0x1000, which is 4096.
  dlg.m_regions[0].words[quillon::settings::OtfcRegion::kSize] = 0x1000;
  // Set before DoModal, so the task needs no tab selection of its own.
  dlg.m_nCurrentTab = 1;
  quillon::ui::SetHost(&TabsHost());
  quillon::text::UseBuiltInLanguage();
  const fs::path dir = fs::path(QUILLON_BINARY_DIR) / "test-output" / "screenshots";
  bool saved = false;
  quillon::ui::PostTask([&] {
    saved = TabsHost().SaveScreenshot(dlg.m_hWnd, (dir / "spim_settings.png").string());
    dlg.EndDialog(IDCANCEL);
  });
  EXPECT_EQ(dlg.DoModal(), IDCANCEL);
  EXPECT_TRUE(saved);
  // Queued work is finished before the host is removed.
  quillon::ui::PumpPending();
  quillon::ui::SetHost(nullptr);
}

}  // namespace
