// Offscreen screenshots of the key dialogs with real widgets.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "dialogs/settings/keys/dialog_keystore_otp.hpp"
#include "dialogs/settings/keys/dialog_otp_mtp.hpp"
#include "platform/qt/qt_host.hpp"
#include "platform/ui/ui.hpp"
#include "tests/support/temp_folder.hpp"
#include "tests/dialogs_settings_qt/offscreen_host.hpp"

namespace {

namespace fs = std::filesystem;

quillon::ui::QtHost& Host() { return OffscreenHost(); }

// Runs the dialog and saves its picture once it is shown.
void Shoot(CDialog& dialog, const std::string& name, const std::function<void(CDialog&)>& prepare = {}) {
  quillon::ui::SetHost(&Host());
  quillon::text::UseBuiltInLanguage();
  const fs::path dir = fs::path(QUILLON_BINARY_DIR) / "test-output" / "screenshots";
  fs::create_directories(dir);
  bool saved = false;
  quillon::ui::PostTask([&] {
    if (prepare) prepare(dialog);
    saved = Host().SaveScreenshot(dialog.m_hWnd, (dir / name).string());
    dialog.EndDialog(IDCANCEL);
  });
  dialog.DoModal();
  EXPECT_TRUE(saved);
  EXPECT_TRUE(fs::exists(dir / name));
  quillon::ui::PumpPending();
  quillon::ui::SetHost(nullptr);
}

TEST(KeyDialogScreenshots, KeyStoreOtpKeys) {
  const ScopedTempDir folder("quillon-shot");
  const fs::path key = folder / "key.bin";
  std::ofstream(key, std::ios::binary) << std::string(32, '\x5A');
  CDialogKeyStoreOTPKey dlg(16, 0x1F31, 2, 0x80040610u);
  dlg.m_strPath[0] = CString(key.string());
  dlg.m_uSelectionMask = 0x00020001;
  Shoot(dlg, "keys_keystore_otp.png");
}

TEST(KeyDialogScreenshots, OtpMemoryAndMtpOption) {
  CDialogOTPMemory otp(nullptr, 0x00310000, 0xC00, 256);
  Shoot(otp, "keys_otp_memory.png", [](CDialog& d) { d.SetDlgItemText(CDialogOTPMemory::kLock, "00000000"); });
  CDialogOTPOption mtp(false, nullptr, 0, 0);
  mtp.m_settings.write = true;
  Shoot(mtp, "keys_mtp_option.png");
}

}  // namespace
