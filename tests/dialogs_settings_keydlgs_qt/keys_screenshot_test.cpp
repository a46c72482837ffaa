// Offscreen screenshots of the key dialogs with real widgets.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "dialogs/settings/keys/dialog_keystore_otp.hpp"
#include "dialogs/settings/keys/dialog_image_keys.hpp"
#include "dialogs/settings/keys/dialog_otp_mtp.hpp"
#include "dialogs/settings/keys/dialog_secret_words.hpp"
#include "dialogs/settings/options/dialog_file_list.hpp"
#include "dialogs/settings/options/dialog_small_options.hpp"
#include "dialogs/settings/security/classic_containers.hpp"
#include "platform/qt/qt_host.hpp"
#include "platform/ui/ui.hpp"
#include "tests/support/temp_folder.hpp"
#include "tests/dialogs_settings_qt/offscreen_host.hpp"

namespace {

namespace fs = std::filesystem;

quillon::ui::QtHost& Host() { return OffscreenHost(); }

// Runs the dialog and saves its picture once it is shown.
void Shoot(CDialog& dialog, const std::string& name, const std::function<void(CDialog&)>& prepare = {}) {
  // The host has to be set before DoModal opens a window on it, and it is cleared again at the end
  // so that the next dialog starts from a known state.
  quillon::ui::SetHost(&Host());
  quillon::text::UseBuiltInLanguage();
  const fs::path dir = fs::path(QUILLON_BINARY_DIR) / "test-output" / "screenshots";
  fs::create_directories(dir);
  bool saved = false;
  // DoModal blocks, so the picture is taken by a task queued beforehand that runs inside the modal
  // loop. Capturing locals by reference works because DoModal returns only after this task has
  // called EndDialog.
  quillon::ui::PostTask([&] {
    // Changes to control texts belong here, because the controls exist only once the dialog is
    // open.
    if (prepare) prepare(dialog);
    saved = Host().SaveScreenshot(dialog.m_hWnd, (dir / name).string());
    dialog.EndDialog(IDCANCEL);
  });
  dialog.DoModal();
  // The file check alone would also pass on a picture left by an earlier run, so the result of the
  // save is checked as well.
  EXPECT_TRUE(saved);
  EXPECT_TRUE(fs::exists(dir / name));
  // Work still queued by the closing dialog runs here, while the host is still set.
  quillon::ui::PumpPending();
  quillon::ui::SetHost(nullptr);
}

TEST(KeyDialogScreenshots, KeyStoreOtpKeys) {
  // The folder is removed when this object goes out of scope, so it must outlive the Shoot call
  // that shows the key path.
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

// The dialogs the family windows open only on some parts or chips: the
// information block's regions, the KPROM key, the image key, the multi-binary
// list and the Vexlin kind's chip setting.
TEST(DoorDialogScreenshots, InformationBlockRegions) {
  CDialogInfoBlockOption dlg(0x40000, 0x2000);
  // Members are filled before Shoot, because the dialog opens inside it and is photographed
  // straight away.
  dlg.m_regions[0] = {1, 0x800, 0x800};
  dlg.m_regions[1] = {1, 0x100000, 0x400};
  Shoot(dlg, "door_info_block.png");
}

TEST(DoorDialogScreenshots, KpromKeyAndImageKey) {
  CDialogKeyOption kprom(0, 0);
  kprom.m_setting.key = {0x11223344u, 0x55667788u, 0x99AABBCCu};
  Shoot(kprom, "door_kprom_key.png");
  CDialog_RC4KeyList key(CString("0xA1B2C3D4"));
  Shoot(key, "door_image_key.png");
}

TEST(DoorDialogScreenshots, MultiBinaryListWithTwoFiles) {
  const ScopedTempDir folder("quillon-shot");
  const fs::path a = folder / "boot.bin", b = folder / "app.bin";
  std::ofstream(a, std::ios::binary) << std::string(0x300, '\x11');
  std::ofstream(b, std::ios::binary) << std::string(0x1200, '\x22');
  CDialog_IAP dlg(4096);
  // The row sizes match the files written above. The first row ends at 0x300 and the second runs
  // from 0x2000 to 0x3200, so the two do not overlap.
  quillon::settings::FileListRow first, second;
  first.checked = true;
  first.offset = 0;
  first.size = 0x300;
  first.path = a.string();
  second.checked = true;
  second.offset = 0x2000;
  second.size = 0x1200;
  second.path = b.string();
  dlg.SetRows({first, second});
  Shoot(dlg, "door_multi_binary.png");
}

TEST(DoorDialogScreenshots, VexlinKindChipSetting) {
  quillon::settings::CDialogChipSetting_Vexlin dlg(0x40000);
  // Only bit 19 of this word is clear, so the picture shows a setting that differs from all ones.
  dlg.m_uConfig[0] = 0xFFF7FFFFu;
  dlg.m_uTabMask = 3;
  Shoot(dlg, "door_vexlin_kind.png");
}

}  // namespace
