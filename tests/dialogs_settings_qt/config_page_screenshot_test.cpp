// Configuration pages with real widgets, offscreen, for their screenshots.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>

#include "dialogs/settings/word_pages.hpp"
#include "platform/qt/qt_host.hpp"
#include "offscreen_host.hpp"
#include "platform/ui/resources.hpp"
#include "platform/ui/ui.hpp"

namespace {

namespace fs = std::filesystem;

// Shows one configuration page inside a tabbed modal dialog and saves a picture of it. Each test
// fills the page's fields first and then calls Shoot, which installs the host, registers the
// dialog template and runs Container. A task posted before DoModal runs the optional check, takes
// the picture and closes the dialog.
quillon::ui::QtHost& Host() { return OffscreenHost(); }

// Holds the page by reference, so the page must outlive the dialog.
class Container : public CDialog {
 public:
  explicit Container(CConfigPage& page) : CDialog(9320), m_page(page) {}
  BOOL OnInitDialog() override {
    CDialog::OnInitDialog();
    CWnd* tab = GetDlgItem(1200);
    static_cast<CTabCtrl*>(tab)->InsertItem(0, "CONFIG 0-6");
    // The page becomes a child of the tab control, so the rectangle it is moved to below is in the
    // tab's client coordinates.
    m_page.Create(m_page.GetTemplateId(), tab);
    CRect area;
    tab->GetClientRect(&area);
    RECT display = area;
    // FALSE turns the control's rectangle into the display area inside it; without this step the
    // page would cover the tab labels.
    tab->SendMessage(TCM_ADJUSTRECT, FALSE, reinterpret_cast<LPARAM>(&display));
    m_page.MoveWindow(display.left, display.top, display.right - display.left, display.bottom - display.top);
    m_page.ShowWindow(SW_SHOW);
    return TRUE;
  }
  CConfigPage& m_page;
};

// check, when given, looks at the page as it is shown, before the picture.
void Shoot(CConfigPage& page, const std::string& name, const std::function<void(CConfigPage&)>& check = {}) {
  quillon::ui::SetHost(&Host());
  quillon::text::UseBuiltInLanguage();
  for (auto& t : quillon::ui::ParseDialogTemplates(R"(
DIALOG 9320 0 0 700 385 CAPTION "Chip Settings" FONT "MS Sans Serif" 8
  TAB 1200 "" 5 5 690 355
  DEFPUSHBUTTON 1 "OK" 590 365 50 14
  PUSHBUTTON 2 "Cancel" 645 365 50 14
END)",
                                                   "screenshot"))
    quillon::ui::RegisterDialogTemplate(t);
  const fs::path dir = fs::path(QUILLON_BINARY_DIR) / "test-output" / "screenshots";
  fs::create_directories(dir);
  Container box(page);
  bool saved = false;
  // Posted ahead of DoModal, which returns only once this task has called EndDialog.
  quillon::ui::PostTask([&] {
    if (check) check(page);
    saved = Host().SaveScreenshot(box.m_hWnd, (dir / name).string());
    box.EndDialog(IDCANCEL);
  });
  box.DoModal();
  EXPECT_TRUE(saved);
  // Work still queued is run while the host is in place, before it is taken away.
  quillon::ui::PumpPending();
  quillon::ui::SetHost(nullptr);
}

TEST(ConfigPageScreenshot, YoxmerWithConcealRegion) {
  CDialogChipSetting_CFG_Yoxmer page;
  page.m_uConfig = {0x7FFFFF67u, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFDFFu, 0x00180000u, 4, 0x55AA5AA5u};
  Shoot(page, "config_page_yoxmer.png");
}

TEST(ConfigPageScreenshot, SylvexVariantOfTheBrixolPage) {
  CDialogChipSetting_CFG_Sylvex page;
  page.m_uConfig = {0xFFFFFFFEu, 0x7E000u, 0xFFFFFF5Au, 0xFFFFFFFFu};
  Shoot(page, "config_page_sylvex.png");
}

TEST(ConfigPageScreenshot, HozmarWriteProtectPage) {
  CDialogChipSetting_APWPROT page;
  page.m_uApromBase = 0;
  // 64 regions of 0x4000 bytes fill exactly 0x100000.
  page.m_uApromSize = 0x100000;
  page.m_nRegionCount = 64;
  page.m_uRegionSize = 0x4000;
  page.m_uConfig = {0xFFFFFFFEu, 0xFFFFFFFFu, 0xFFFFFFFFu};
  // Each region's range shows whole ("0x00001FFF", not "0x00001FFI"): the
  // text, after the box, fits the control, and the control the page.
  int checked = 0;
  Shoot(page, "config_page_hozmar_protect.png", [&](CConfigPage& shown) {
    CRect pageArea;
    shown.GetClientRect(&pageArea);
    // 1698 to 1761 gives 64 ids, one for each region.
    for (int id = 1698; id <= 1761; ++id) {
      CWnd* box = shown.GetDlgItem(id);
      // A fatal failure leaves only this callback, so Shoot still saves the picture and closes the
      // dialog.
      ASSERT_NE(box, nullptr) << id;
      CString text;
      box->GetWindowText(text);
      CRect r;
      box->GetWindowRect(&r);
      // GetWindowRect gives screen coordinates, while the page's right edge below is in its client
      // coordinates.
      shown.ScreenToClient(&r);
      const CSize need = Host().MeasureText(box->m_hWnd, text.str());
      constexpr int kBoxAndGap = 20;  // the check box and the gap before the text, in pixels
      EXPECT_LE(need.cx + kBoxAndGap, r.Width()) << text.str();
      EXPECT_LE(r.right, pageArea.right) << text.str();
      ++checked;
    }
  });
  EXPECT_EQ(checked, 64);
}

}  // namespace
