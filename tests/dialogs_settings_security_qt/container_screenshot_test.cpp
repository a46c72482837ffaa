// A chip-setting container with real widgets, offscreen, for its screenshots.
#include <gtest/gtest.h>

#include <QPushButton>
#include <QWidget>
#include <cstdlib>
#include <filesystem>

#include "dialogs/settings/security/classic_containers.hpp"
#include "dialogs/settings/security/trustzone_containers.hpp"
#include "platform/qt/qt_host.hpp"
#include "platform/ui/ui.hpp"
#include "tests/dialogs_settings_qt/offscreen_host.hpp"

namespace {

namespace fs = std::filesystem;
using namespace quillon::settings;

quillon::ui::QtHost& Host() { return OffscreenHost(); }

TEST(ChipSettingScreenshot, YoxmerXomAndMaskedPasswords) {
  quillon::ui::SetHost(&Host());
  quillon::text::UseBuiltInLanguage();
  const fs::path dir = fs::path(QUILLON_BINARY_DIR) / "test-output" / "screenshots";
  fs::create_directories(dir);
  CDialogChipSetting_Yoxmer c(TRUE, 0x0D222000, 0xD220, 2216);
  c.m_uTabMask = 0b1110100;
  // Bits 0 and 3 match the two regions filled in below.
  c.m_uXomFlags = 0b1001;
  c.m_uXomAddress[0] = 0x110000;
  c.m_uXomCount[0] = 4;
  c.m_uXomMode[0] = 0x50;
  c.m_uXomAddress[3] = 0x200000;
  c.m_uXomCount[3] = 8;
  c.m_uXomMode[3] = 0x0A;
  c.m_uNpuBoundary = 0x204000;
  c.m_bDpmsUpdate = 1;
  c.m_uDpmsPassword[0] = 0x12345678;
  c.m_uDpmsPassword[3] = 0xCAFE;
  // The same state value makes NormaliseDpmSide clear update in the SideRules test.
  c.m_uDpmnsState = 0x700;
  bool savedXom = false, savedDpm = false;
  // DoModal blocks until the dialog closes, so the work on the open dialog is queued first and
  // runs inside its message loop. The captures by reference stay valid because the locals outlive
  // the DoModal call.
  quillon::ui::PostTask([&] {
    ASSERT_TRUE(quillon::ui::SelectTab(c.m_tabCtrl.m_hWnd, 1));
    savedXom = Host().SaveScreenshot(c.m_hWnd, (dir / "chip_settings_xom.png").string());
    ASSERT_TRUE(quillon::ui::SelectTab(c.m_tabCtrl.m_hWnd, 2));
    savedDpm = Host().SaveScreenshot(c.m_hWnd, (dir / "chip_settings_dpm.png").string());
    QWidget* root = Host().WidgetOf(c.m_hWnd);
    ASSERT_NE(root, nullptr);
    // The button is found by its object name, which is the control ID in decimal. This click ends
    // the modal loop and gives DoModal its IDCANCEL result.
    root->findChild<QPushButton*>(QString::number(IDCANCEL))->click();
  });
  EXPECT_EQ(c.DoModal(), IDCANCEL);
  // Both flags start false, so the test also fails if the task never ran.
  EXPECT_TRUE(savedXom);
  EXPECT_TRUE(savedDpm);
  // Pending work is run while the host is still installed; only then is the host taken away.
  quillon::ui::PumpPending();
  quillon::ui::SetHost(nullptr);
}

// The Zelvix part's chip setting: its own CONFIG page first, and the page of
// the three protection words after CONFIG (LDROM, its write-protect size and
// the data flash).
TEST(ChipSettingScreenshot, ZelvixConfigAndProtectionWords) {
  quillon::ui::SetHost(&Host());
  quillon::text::UseBuiltInLanguage();
  const fs::path dir = fs::path(QUILLON_BINARY_DIR) / "test-output" / "screenshots";
  fs::create_directories(dir);
  CDialogChipSetting_Yoxmer c(TRUE, 0x0E422000, 0xE420, 2573);
  c.m_uTabMask = 0x7F;
  c.m_uConfig[16] = 0xFFFFFFFE;
  bool savedConfig = false, savedProtection = false, protectionPage = false;
  quillon::ui::PostTask([&] {
    savedConfig = Host().SaveScreenshot(c.m_hWnd, (dir / "chip_settings_zelvix_config.png").string());
    // Page numbers and tab positions are different things, so TabOf translates one into the other.
    // Its result is checked first, as a negative one cannot be selected.
    protectionPage = c.Page(3) != nullptr && c.TabOf(3) >= 0;
    if (protectionPage) {
      // EXPECT instead of ASSERT lets the task go on to the Cancel click, which ends DoModal.
      EXPECT_TRUE(quillon::ui::SelectTab(c.m_tabCtrl.m_hWnd, c.TabOf(3)));
      savedProtection = Host().SaveScreenshot(c.m_hWnd, (dir / "chip_settings_zelvix_protection.png").string());
    }
    QWidget* root = Host().WidgetOf(c.m_hWnd);
    ASSERT_NE(root, nullptr);
    root->findChild<QPushButton*>(QString::number(IDCANCEL))->click();
  });
  EXPECT_EQ(c.DoModal(), IDCANCEL);
  EXPECT_TRUE(protectionPage);
  EXPECT_TRUE(savedConfig);
  EXPECT_TRUE(savedProtection);
  quillon::ui::PumpPending();
  quillon::ui::SetHost(nullptr);
}

// The Brixol part's configuration page: the tab that fits the page shows its
// Config Value group whole, down to the last word (Config 2).
TEST(ChipSettingScreenshot, BrixolConfigWordsInsideTheTab) {
  quillon::ui::SetHost(&Host());
  quillon::text::UseBuiltInLanguage();
  const fs::path dir = fs::path(QUILLON_BINARY_DIR) / "test-output" / "screenshots";
  fs::create_directories(dir);
  CDialogChipSetting_Tavrel c(0, 0, 2196);
  c.m_uTabMask = 0b1;
  bool saved = false;
  // With -1 left in place the check for a bottom above 0 fails, so a page that was not measured
  // cannot pass.
  int lastBottom = -1, pageHeight = -1;
  quillon::ui::PostTask([&] {
    saved = Host().SaveScreenshot(c.m_hWnd, (dir / "chip_settings_brixol_config.png").string());
    CDialog* page = c.Page(0);
    ASSERT_NE(page, nullptr);
    QWidget* pageWidget = Host().WidgetOf(page->m_hWnd);
    QWidget* last = Host().WidgetOf(page->GetDlgItem(1641)->m_hWnd);
    ASSERT_NE(pageWidget, nullptr);
    ASSERT_NE(last, nullptr);
    // The point at the widget's full height lies just past its last pixel row, here turned into
    // page coordinates. A bottom equal to the page height therefore still means that the field is
    // inside, which is why the check below allows equality.
    lastBottom = last->mapTo(pageWidget, QPoint(0, last->height())).y();
    pageHeight = pageWidget->height();
    QWidget* root = Host().WidgetOf(c.m_hWnd);
    ASSERT_NE(root, nullptr);
    root->findChild<QPushButton*>(QString::number(IDCANCEL))->click();
  });
  EXPECT_EQ(c.DoModal(), IDCANCEL);
  EXPECT_TRUE(saved);
  EXPECT_GT(lastBottom, 0);
  EXPECT_LE(lastBottom, pageHeight);
  quillon::ui::PumpPending();
  quillon::ui::SetHost(nullptr);
}

}  // namespace
