// A configuration dialog with real widgets, offscreen, for its screenshot.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "dialogs/settings/config_windows.hpp"
#include "offscreen_host.hpp"
#include "platform/ui/ui.hpp"

namespace {

namespace fs = std::filesystem;
using namespace quillon::settings;

void Shoot(const char* name, const ConfigDialogArgs& args, const Words& words, const std::string& file) {
  quillon::ui::QtHost& host = OffscreenHost();
  quillon::ui::SetHost(&host);
  quillon::text::UseBuiltInLanguage();
  const fs::path dir = fs::path(QUILLON_BINARY_DIR) / "test-output" / "screenshots";
  fs::create_directories(dir);
  auto dlg = MakeConfigWindow(name, args);
  dlg->m_uConfig = words;
  bool saved = false;
  quillon::ui::PostTask([&] {
    saved = host.SaveScreenshot(dlg->m_hWnd, (dir / file).string());
    dlg->EndDialog(IDCANCEL);
  });
  EXPECT_EQ(dlg->DoModal(), IDCANCEL);
  EXPECT_TRUE(saved);
  quillon::ui::PumpPending();
  quillon::ui::SetHost(nullptr);
}

// Four words, data flash, the watchdog pair and the boot-loader pin groups.
TEST(ConfigDialogScreenshot, Uzvarn) {
  Shoot("Uzvarn", {}, {0x7FFFFF7Eu, 0x7C000u, 0xFFFF5A5Au, 0xFFFFFFDCu}, "config_uzvarn.png");
}

}  // namespace
