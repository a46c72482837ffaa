// Secure boot key, ROTPK and secure OTP dialogs with real widgets, offscreen, for their screenshots.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "dialogs/settings/keys/rotpk_dialog.hpp"
#include "dialogs/settings/keys/secure_key_dialog.hpp"
#include "dialogs/settings/keys/sotp_dialog.hpp"
#include "offscreen_host.hpp"
#include "platform/qt/qt_host.hpp"
#include "platform/ui/ui.hpp"

namespace {

namespace fs = std::filesystem;

// Runs the dialog, lets prepare change it, saves its screenshot and closes it.
void Shoot(CDialog& dlg, const char* file, const std::function<void()>& prepare = {}) {
  quillon::ui::QtHost& host = OffscreenHost();
  quillon::ui::SetHost(&host);
  quillon::text::UseBuiltInLanguage();
  const fs::path dir = fs::path(QUILLON_BINARY_DIR) / "test-output" / "screenshots";
  fs::create_directories(dir);
  bool saved = false;
  // Runs inside DoModal, when the window exists. The order matters: prepare changes the controls
  // before the picture is taken, and EndDialog comes last because it lets DoModal return.
  quillon::ui::PostTask([&] {
    // The default argument is an empty std::function, and calling one throws, hence the test.
    if (prepare) prepare();
    saved = host.SaveScreenshot(dlg.m_hWnd, (dir / file).string());
    dlg.EndDialog(IDCANCEL);
  });
  EXPECT_EQ(dlg.DoModal(), IDCANCEL);
  EXPECT_TRUE(saved) << file;
  // Work still queued is drained while the host is installed; only then is the host taken away.
  quillon::ui::PumpPending();
  quillon::ui::SetHost(nullptr);
}

TEST(SecureKeyScreenshots, KeyDialogs) {
  CDialogSecureKeyOption key;
  Shoot(key, "secure_key.png");
  CDialogEccSecureKeyOption ecc;
  Shoot(ecc, "secure_key_ecc.png");
}

TEST(SecureKeyScreenshots, RotpkAndSotp) {
  CDialogROTPKOption rotpk;
  rotpk.m_nCdiCalculation = 1;
  Shoot(rotpk, "rotpk_option.png");
  CDialogSOTPOption sotp;
  // Sets bits 0, 3 and 30, which gives 0x40000009.
  sotp.m_uOption = 0x1u | (1u << 3) | (1u << 30);
  // The paths are only text for the dialog: the test creates no such files, and the middle one is
  // empty on purpose to leave a gap between two filled entries.
  sotp.m_strPath = {"/home/user/keys/rotpk0.bin", "", "/home/user/keys/rotpk2.c"};
  Shoot(sotp, "sotp_settings.png");
}

}  // namespace
