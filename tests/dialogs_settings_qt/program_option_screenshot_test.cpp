// The program option dialog with real widgets, offscreen, for its screenshot.
#include <gtest/gtest.h>

#include <QPushButton>
#include <QWidget>
#include <cstdlib>
#include <filesystem>

#include "dialogs/settings/options/dialog_program_option.hpp"
#include "platform/qt/qt_host.hpp"
#include "offscreen_host.hpp"
#include "platform/ui/ui.hpp"

namespace {

namespace fs = std::filesystem;

ui::QtHost& Host() { return OffscreenHost(); }

TEST(ProgramOptionScreenshot, OfflineModeWithPassword) {
    ui::SetHost(&Host());
    ui::UseBuiltInLanguage();
    const fs::path dir = fs::path(QUILLON_BINARY_DIR) / "test-output" / "screenshots";
    fs::create_directories(dir);
    settings::ProgramOptions r;
    r.erase = r.program = r.verify = r.offlineMode = r.useOfflinePassword = true;
    r.limitOfflineCount = true;
    r.maxOfflineCount = 100;
    r.targetVoltage = 3300;
    r.supplyPowerAfterDisconnect = true;
    r.offlinePassword = "secret";
    CDialogProgramOption dlg(r, {8062, 0xF, 0x10a, 0, 0});
    bool saved = false;
    ui::PostTask([&] {
        saved = Host().SaveScreenshot(dlg.m_hWnd, (dir / "program_option.png").string());
        QWidget* root = Host().WidgetOf(dlg.m_hWnd);
        ASSERT_NE(root, nullptr);
        root->findChild<QPushButton*>(QString::number(IDCANCEL))->click();
    });
    EXPECT_EQ(dlg.DoModal(), IDCANCEL);
    EXPECT_TRUE(saved);
    ui::PumpPending();
    ui::SetHost(nullptr);
}

}  // namespace
