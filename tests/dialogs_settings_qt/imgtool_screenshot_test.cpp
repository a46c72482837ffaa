// The image-signing tool with real widgets, offscreen, for its screenshot.
#include <gtest/gtest.h>

#include <filesystem>

#include "dialogs/settings/keys/imgtool_dialog.hpp"
#include "offscreen_host.hpp"
#include "platform/qt/qt_host.hpp"
#include "platform/ui/ui.hpp"

namespace {

namespace fs = std::filesystem;

// Opens the signing dialog and lets a task posted before DoModal set its controls, save the
// picture and close it. The controls are set inside the task because they exist only once the
// dialog is open.
TEST(ImgtoolScreenshot, FullModeWithSecurityCounter) {
  quillon::ui::QtHost& host = OffscreenHost();
  quillon::ui::SetHost(&host);
  quillon::text::UseBuiltInLanguage();
  const fs::path dir = fs::path(QUILLON_BINARY_DIR) / "test-output" / "screenshots";
  fs::create_directories(dir);
  CDialogImgtool dlg(1, 1, 0);
  bool saved = false;
  quillon::ui::PostTask([&] {
    // The index counts from zero, so this picks the second key type.
    quillon::ui::SelectComboItem(dlg.GetDlgItem(CDialogImgtool::kKeyType)->m_hWnd, 1);
    dlg.CheckDlgButton(CDialogImgtool::kGenPublic, BST_CHECKED);
    saved = host.SaveScreenshot(dlg.m_hWnd, (dir / "imgtool.png").string());
    dlg.EndDialog(IDCANCEL);
  });
  EXPECT_EQ(dlg.DoModal(), IDCANCEL);
  EXPECT_TRUE(saved);
  quillon::ui::PumpPending();
  quillon::ui::SetHost(nullptr);
}

}  // namespace
