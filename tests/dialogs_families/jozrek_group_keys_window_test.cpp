// The keys of the Jozrek and Krivax windows: the Krivax key-store dialog picks
// OTP key slots and their files, and a Start with the key-store box and the
// "OTP Key" operation writes them into the chip's key store (a slot the last
// run filled is refused at the next Start); a Jozrek Start that writes the
// KPROM record shows the chip's key counters on the key line.
// The rows beside the flash regions: the OTP file chosen (or dropped) and
// ticked reaches the chip's OTP area; the Krivax root-key file chosen in its
// row reaches the chip's key store; the key row takes only a file its loader
// reads; ROTPK's Option changes only its flag. A project exported from the
// windows keeps Jozrek's secure key and KaBL2 information and Krivax's root
// key beside the regions, and a window opening it finds them again; a Krivax
// key the project cannot carry stops the export.
#include "config/config.hpp"
#include "dialogs/base/project_io.hpp"
#include "dialogs/families/jozrek/dialog_jozrek_group.hpp"
#include "dialogs/settings/keys/dialog_image_keys.hpp"
#include "dialogs/settings/keys/dialog_keystore_otp.hpp"
#include "dialogs/settings/keys/dialog_otp_mtp.hpp"
#include "dialogs/settings/keys/imgtool_dialog.hpp"
#include "dialogs/settings/keys/rotpk_dialog.hpp"
#include "flows/families/jozrek_offline.hpp"
#include "flows/families/krivax_keys.hpp"
#include "flows/families/registry.hpp"
#include "platform/ui/list_ctrl.hpp"
#include "sim/target/family_profiles.hpp"
#include "tests/dialogs_families/sylvex_fixture.hpp"
#include "tests/support/posts_handled.hpp"

namespace quillon::test {
namespace {

constexpr uint32_t kOtpBase = 0x00310000u;

class JozrekGroupKeysWindow : public SylvexDialogTest {
 protected:
  // The family's chip, and its settings: erase, write and verify with a page
  // erase, APROM chosen.
  void Prepare(const std::string& family) {
    ASSERT_TRUE(config.Load(GetDefaultConfigPath(0).str().c_str(), ""));
    series_ = flows::FindFamilySeries(family);
    ASSERT_TRUE(series_.has_value());
    const flows::FamilyKeys& k = *series_->keys;
    for (auto flag : {k.erase, k.write, k.verify}) config.*flag = true;
    flows::SetPartialErase(config, k, true);
    for (const flows::RegionRow& r : series_->family->regions) config.*r.program = r.kind == flows::kRegionAprom;
    UseChip(family);
  }
  std::string WriteBin(const std::string& name, const std::vector<uint8_t>& data) {
    const fs::path p = home_ / name;
    std::ofstream(p, std::ios::binary)
        .write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
    return p.string();
  }
  static int ApromButton(families::CFlowFamilyDialog& d) {
    for (const auto& row : d.RegionFileRows())
      if (row.kind == flows::kRegionAprom) return row.button;
    ADD_FAILURE() << "no APROM row";
    return 0;
  }
  bool ConnectWindow(families::CFlowFamilyDialog& d) {
    ui::ClickDlgItem(d, IDC_CONNECT);
    return PumpUntil([&] {
      return PostsHandled() && d.IsState(kStateConnected) &&
             d.GetDlgItem(families::IDC_FAMILY_START)->IsWindowEnabled();
    });
  }
  // The APROM file chosen, Start: the window's answer.
  std::string ProgramAprom(families::CFlowFamilyDialog& d, const std::vector<uint8_t>& image) {
    host.AnswerFileDialog(WriteBin("ap.bin", image));
    ui::ClickDlgItem(d, ApromButton(d));
    const size_t before = host.MessageBoxes().size();
    ui::ClickDlgItem(d, families::IDC_FAMILY_START);
    if (!PumpUntil([&] { return PostsHandled() && host.MessageBoxes().size() > before && d.IsState(kStateConnected); }))
      return "no answer: " + Text(d, IDC_STATUS_TEXT);
    return host.MessageBoxes().back().text;
  }
  // The family's window, its settings naming no key or OTP file.
  std::unique_ptr<families::CDialogJozrekGroup> Window(const std::string& family) {
    config.jozrek_program_securekey = false;
    config.jozrek_program_chipsetting = false;
    config.jozrek_file_otp = config.jozrek_file_securekey = config.krivax_file_rotpk = "";
    std::unique_ptr<families::CDialogJozrekGroup> d;
    if (family == "Krivax")
      d = std::make_unique<CDialog_Krivax>(&config, nullptr, series_->seriesId, series_->seriesId);
    else
      d = std::make_unique<CDialog_Jozrek>(&config, nullptr, series_->seriesId, series_->seriesId);
    d->m_bBatchQuestionSuppressed = d->m_bConfirmSuppressed = 1;
    return d;
  }
  // A file dropped on the middle of a control.
  static bool DropOn(CDialog& d, int id, const std::string& file) {
    CWnd* edit = d.GetDlgItem(id);
    CRect r;
    edit->GetClientRect(&r);
    return ui::DropFiles(edit->m_hWnd, CPoint(r.Width() / 2, r.Height() / 2), {file});
  }
  std::optional<flows::FamilySeries> series_;
};

// Keys 0 and 1 (the ones whose metadata the part takes) ticked in the dialog
// with their files: the store's slots 0 and 1 hold them (in the dialog's byte
// order) with their metadata, the others stay empty, and the key-store word
// names those slots for OTP keys, not for a root key.
TEST_F(JozrekGroupKeysWindow, ChosenOtpKeySlotsReachTheChipsKeyStore) {
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  ASSERT_NO_FATAL_FAILURE(Prepare("Krivax"));
  const std::vector<uint8_t> image = RandomBytes(0x903, 61);
  const std::map<int, std::vector<uint8_t>> keys = {{0, RandomBytes(32, 62)}, {1, RandomBytes(32, 63)}};
  std::map<int, std::string> files;
  for (const auto& [slot, bytes] : keys) files[slot] = WriteBin(("key" + std::to_string(slot) + ".bin").c_str(), bytes);
  CDialog_Krivax d(&config, nullptr, series_->seriesId, series_->seriesId);
  d.m_bBatchQuestionSuppressed = d.m_bConfirmSuppressed = 1;
  std::string told;
  bool dialogShown = false, linkClosedBeforeConnect = false;
  host.OnNextModal([&](CDialog&) {
    linkClosedBeforeConnect = !d.GetDlgItem(families::IDC_KV_KEYSTORE_OTPKEY)->IsWindowEnabled();
    ASSERT_TRUE(ConnectWindow(d)) << Text(d, IDC_STATUS_TEXT);
    ASSERT_TRUE(d.GetDlgItem(families::IDC_KV_KEYSTORE_OTPKEY)->IsWindowEnabled());
    host.OnNextModal([&](CDialog& dlg) {
      dialogShown = dynamic_cast<CDialogKeyStoreOTPKey*>(&dlg) != nullptr;
      auto& list = *static_cast<CListCtrl*>(dlg.GetDlgItem(CDialogKeyStoreOTPKey::kList));
      for (const auto& [slot, path] : files) {
        ASSERT_TRUE(ui::ClickListRow(list.m_hWnd, slot));
        host.AnswerFileDialog(path);
        ui::ClickDlgItem(dlg, CDialogKeyStoreOTPKey::kAddFile);
        list.SetCheck(slot, TRUE);
      }
      ui::ClickDlgItem(dlg, IDOK);
    });
    ui::ClickDlgItem(d, families::IDC_KV_KEYSTORE_OTPKEY);
    ui::ClickDlgItem(d, families::IDC_KV_CHECK_KEYSTORE);
    ui::ClickDlgItem(d, families::IDC_KV_OP_OTPKEY);
    told = ProgramAprom(d, image);
    d.EndDialog(IDOK);
  });
  EXPECT_EQ(d.DoModal(), IDOK);
  EXPECT_TRUE(linkClosedBeforeConnect);
  EXPECT_TRUE(dialogShown);
  EXPECT_EQ(told, "Programming flash, OK!");
  EXPECT_EQ(chip->Peek(0, static_cast<uint32_t>(image.size())), image);
  EXPECT_EQ(config.krivax_ks_otpkey_write_flag & (flows::kKsRotpk | flows::kKsOtpKeys | 0xFFu),
            flows::kKsOtpKeys | 0x03u);
  for (uint32_t slot = 0; slot < 8; ++slot) {
    SCOPED_TRACE(slot);
    const auto held = chip->KeyStoreSlot(slot);
    const auto key = keys.find(static_cast<int>(slot));
    ASSERT_EQ(held.has_value(), key != keys.end());
    if (!held) continue;
    // The dialog gives a key's bytes reversed unless told otherwise.
    std::vector<uint8_t> expected(key->second.rbegin(), key->second.rend());
    std::vector<uint8_t> bytes;
    for (uint32_t w : held->key)
      for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<uint8_t>(w >> (8 * i)));
    EXPECT_EQ(bytes, expected);
    EXPECT_EQ(held->meta, (slot << 20) | 0x80040610u);
  }
}

// A slot holds its key for good: the next Start that names it again is
// refused by the window, which knows the slots its last run filled, before
// the chip is touched.
TEST_F(JozrekGroupKeysWindow, ASlotTheLastRunFilledIsRefusedAtTheNextStart) {
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  ASSERT_NO_FATAL_FAILURE(Prepare("Krivax"));
  const std::vector<uint8_t> first = RandomBytes(0x903, 66), second = RandomBytes(0x903, 67);
  const std::string key = WriteBin("key0.bin", RandomBytes(32, 68));
  CDialog_Krivax d(&config, nullptr, series_->seriesId, series_->seriesId);
  d.m_bBatchQuestionSuppressed = d.m_bConfirmSuppressed = 1;
  std::string told[2];
  host.OnNextModal([&](CDialog&) {
    ASSERT_TRUE(ConnectWindow(d)) << Text(d, IDC_STATUS_TEXT);
    host.OnNextModal([&](CDialog& dlg) {
      auto& list = *static_cast<CListCtrl*>(dlg.GetDlgItem(CDialogKeyStoreOTPKey::kList));
      ASSERT_TRUE(ui::ClickListRow(list.m_hWnd, 0));
      host.AnswerFileDialog(key);
      ui::ClickDlgItem(dlg, CDialogKeyStoreOTPKey::kAddFile);
      list.SetCheck(0, TRUE);
      list.SetCheck(1, FALSE);
      ui::ClickDlgItem(dlg, IDOK);
    });
    ui::ClickDlgItem(d, families::IDC_KV_KEYSTORE_OTPKEY);
    ui::ClickDlgItem(d, families::IDC_KV_CHECK_KEYSTORE);
    ui::ClickDlgItem(d, families::IDC_KV_OP_OTPKEY);
    told[0] = ProgramAprom(d, first);
    ASSERT_TRUE(
        PumpUntil([&] { return PostsHandled() && d.GetDlgItem(families::IDC_FAMILY_START)->IsWindowEnabled(); }));
    told[1] = ProgramAprom(d, second);
    d.EndDialog(IDOK);
  });
  EXPECT_EQ(d.DoModal(), IDOK);
  EXPECT_EQ(told[0], "Programming flash, OK!");
  EXPECT_EQ(told[1], "OTP Key 0 has been Used!");
  EXPECT_EQ(chip->Peek(0, static_cast<uint32_t>(first.size())), first);
}

// The key-store checks at Start: the OTP key operation without a slot chosen is
// refused before the chip is touched.
TEST_F(JozrekGroupKeysWindow, OtpKeyOperationWithoutSlotsIsRefusedAtStart) {
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  ASSERT_NO_FATAL_FAILURE(Prepare("Krivax"));
  const std::vector<uint8_t> old = RandomBytes(0x800, 64);
  ASSERT_TRUE(chip->Load(0, old));
  CDialog_Krivax d(&config, nullptr, series_->seriesId, series_->seriesId);
  d.m_bBatchQuestionSuppressed = d.m_bConfirmSuppressed = 1;
  std::string told;
  host.OnNextModal([&](CDialog&) {
    ASSERT_TRUE(ConnectWindow(d)) << Text(d, IDC_STATUS_TEXT);
    ui::ClickDlgItem(d, families::IDC_KV_CHECK_KEYSTORE);
    ui::ClickDlgItem(d, families::IDC_KV_OP_OTPKEY);
    told = ProgramAprom(d, RandomBytes(0x903, 65));
    d.EndDialog(IDOK);
  });
  EXPECT_EQ(d.DoModal(), IDOK);
  EXPECT_EQ(told, "No Operation Selected for OTP Key!");
  EXPECT_EQ(chip->Peek(0, static_cast<uint32_t>(old.size())), old);
  EXPECT_FALSE(chip->KeyStoreSlot(0).has_value());
}

// A Start that writes the KPROM record: the key line, empty for a chip without
// keys, shows the chip's key-error and power-on counters with their limits.
TEST_F(JozrekGroupKeysWindow, TheKeyLineShowsTheKpromCountersTheRunLeaves) {
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  ASSERT_NO_FATAL_FAILURE(Prepare("Jozrek"));
  config.jozrek_program_chipsetting = true;
  config.jozrek_program_kprom = true;
  config.jozrek_kprom_option_key0 = 0x11111111u;
  config.jozrek_kprom_option_key1 = 0x22222222u;
  config.jozrek_kprom_option_key2 = 0x33333333u;
  config.jozrek_kprom_option_kpmax = 2;
  config.jozrek_kprom_option_kemax = 3;
  config.jozrek_kprom_option_keyen = 0x03;
  const std::vector<uint8_t> image = RandomBytes(0x903, 66);
  CDialog_Jozrek d(&config, nullptr, series_->seriesId, series_->seriesId);
  d.m_bBatchQuestionSuppressed = d.m_bConfirmSuppressed = 1;
  std::string before, after, told;
  host.OnNextModal([&](CDialog&) {
    ASSERT_TRUE(ConnectWindow(d)) << Text(d, IDC_STATUS_TEXT);
    before = Text(d, families::IDC_JZ_KEY_STATUS);
    told = ProgramAprom(d, image);
    ASSERT_TRUE(PumpUntil([&] { return PostsHandled(); }));
    after = Text(d, families::IDC_JZ_KEY_STATUS);
    d.EndDialog(IDOK);
  });
  EXPECT_EQ(d.DoModal(), IDOK);
  EXPECT_EQ(told, "Programming flash, OK!");
  EXPECT_EQ(before, "");
  EXPECT_EQ(after, "KE: (0/3)\nKP: (0/2)");
  EXPECT_EQ(chip->Peek(0, static_cast<uint32_t>(image.size())), image);
  // The record guards the chip now: another key is refused.
  EXPECT_FALSE(chip->GiveKpromKey({1, 2, 3}));
}

// The Tool menu: each window offers the items its family has; the OTP memory
// file reads the connected chip's OTP entries (256 pairs, then their lock
// words); the Krivax window opens the signed image tool.
TEST_F(JozrekGroupKeysWindow, ToolMenuOffersTheFamilysItemsAndReadsTheChipsOtp) {
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  struct Case {
    const char* family;
    bool signedImage;
    bool secureBootKey;
  };
  for (const Case c : {Case{"Jozrek", false, true}, Case{"Krivax", true, false}}) {
    SCOPED_TRACE(c.family);
    ASSERT_NO_FATAL_FAILURE(Prepare(c.family));
    const std::vector<uint8_t> entry0 = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88};
    ASSERT_TRUE(chip->Load(0x310000u, entry0));
    ASSERT_TRUE(chip->Load(0x310800u, std::vector<uint8_t>{0x5A, 0, 0, 0}));
    std::unique_ptr<families::CDialogJozrekGroup> d;
    if (c.signedImage)
      d = std::make_unique<CDialog_Krivax>(&config, nullptr, series_->seriesId, series_->seriesId);
    else
      d = std::make_unique<CDialog_Jozrek>(&config, nullptr, series_->seriesId, series_->seriesId);
    std::vector<std::string> row0;
    bool otpEnabled = false, signedEnabled = false, keyEnabled = false, toolShown = false;
    host.OnNextModal([&](CDialog&) {
      CMenu* menu = d->GetMenu();
      ASSERT_NE(menu, nullptr);
      otpEnabled = !(menu->GetMenuState(ID_TOOL_OTP_FILE, MF_BYCOMMAND) & MF_GRAYED);
      signedEnabled = !(menu->GetMenuState(ID_TOOL_SIGNED_IMAGE, MF_BYCOMMAND) & MF_GRAYED);
      keyEnabled = !(menu->GetMenuState(ID_TOOL_SECURE_BOOT_KEY, MF_BYCOMMAND) & MF_GRAYED);
      ASSERT_TRUE(ConnectWindow(*d)) << Text(*d, IDC_STATUS_TEXT);
      host.OnNextModal([&](CDialog& dlg) {
        ASSERT_NE(dynamic_cast<CDialogOTPMemory*>(&dlg), nullptr);
        ui::ClickDlgItem(dlg, CDialogOTPMemory::kRead);
        auto& list = *static_cast<CListCtrl*>(dlg.GetDlgItem(CDialogOTPMemory::kList));
        for (int col = 1; col <= 3; ++col) row0.push_back(list.GetItemText(0, col).str());
        dlg.EndDialog(IDCANCEL);
      });
      d->SendMessage(WM_COMMAND, MAKEWPARAM(ID_TOOL_OTP_FILE, 0), 0);
      if (c.signedImage) {
        host.OnNextModal([&](CDialog& dlg) {
          toolShown = dynamic_cast<CDialogImgtool*>(&dlg) != nullptr;
          dlg.EndDialog(IDCANCEL);
        });
        d->SendMessage(WM_COMMAND, MAKEWPARAM(ID_TOOL_SIGNED_IMAGE, 0), 0);
      }
      d->EndDialog(IDOK);
    });
    EXPECT_EQ(d->DoModal(), IDOK);
    EXPECT_TRUE(otpEnabled);
    EXPECT_EQ(signedEnabled, c.signedImage);
    EXPECT_EQ(keyEnabled, c.secureBootKey);
    EXPECT_EQ(toolShown, c.signedImage);
    EXPECT_EQ(row0, (std::vector<std::string>{"88776655", "44332211", "0000005A"}));
  }
}

// The OTP file chosen with the row's button or dropped on its name, its box
// ticked on the connected chip: a Start writes the file's bytes into the
// chip's OTP area beside the APROM image.
struct OtpCase {
  const char* family;
  bool dropped;
};

class OtpRow : public JozrekGroupKeysWindow, public ::testing::WithParamInterface<OtpCase> {};

TEST_P(OtpRow, TheFileChosenAndTickedReachesTheChipsOtpArea) {
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  const OtpCase& c = GetParam();
  ASSERT_NO_FATAL_FAILURE(Prepare(c.family));
  const std::vector<uint8_t> otp = RandomBytes(0x46, 71), image = RandomBytes(0x905, 72);
  const std::string otpFile = WriteBin("area.otp", otp);
  auto d = Window(c.family);
  std::string told, shown;
  bool boxOpenBeforeConnect = true;
  host.OnNextModal([&](CDialog&) {
    boxOpenBeforeConnect = d->GetDlgItem(families::IDC_JZ_CHECK_OTP)->IsWindowEnabled();
    ASSERT_TRUE(ConnectWindow(*d)) << Text(*d, IDC_STATUS_TEXT);
    if (c.dropped) {
      EXPECT_TRUE(DropOn(*d, families::IDC_JZ_OTP_PATH, otpFile));
    } else {
      host.AnswerFileDialog(otpFile);
      ui::ClickDlgItem(*d, families::IDC_JZ_OTP_FILE);
    }
    shown = Text(*d, families::IDC_JZ_OTP_PATH);
    ASSERT_TRUE(d->GetDlgItem(families::IDC_JZ_CHECK_OTP)->IsWindowEnabled());
    ui::ClickDlgItem(*d, families::IDC_JZ_CHECK_OTP);
    told = ProgramAprom(*d, image);
    d->EndDialog(IDOK);
  });
  EXPECT_EQ(d->DoModal(), IDOK);
  EXPECT_FALSE(boxOpenBeforeConnect);
  EXPECT_EQ(shown, otpFile);
  EXPECT_EQ(told, "Programming flash, OK!");
  EXPECT_TRUE(config.jozrek_program_otp);
  EXPECT_EQ(config.jozrek_file_otp, otpFile);
  EXPECT_EQ(chip->Peek(kOtpBase, static_cast<uint32_t>(otp.size())), otp);
  EXPECT_EQ(chip->Peek(0, static_cast<uint32_t>(image.size())), image);
}

INSTANTIATE_TEST_SUITE_P(BothWindows, OtpRow,
                         ::testing::Values(OtpCase{"Jozrek", false}, OtpCase{"Krivax", false}, OtpCase{"Krivax", true}),
                         [](const ::testing::TestParamInfo<OtpCase>& i) {
                           return std::string(i.param.family) + (i.param.dropped ? "Dropped" : "Chosen");
                         });

// A P-256 root key chosen with the ROTPK button, the key-store box ticked with
// the "ROTPK" operation: the chip's key-store slots 0 and 1 hold X and Y (each
// reversed) with the root key's metadata; no other slot is written.
TEST_F(JozrekGroupKeysWindow, TheRootKeyChosenInItsRowReachesTheChipsKeyStore) {
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  ASSERT_NO_FATAL_FAILURE(Prepare("Krivax"));
  const std::vector<uint8_t> xy = RandomBytes(64, 73), image = RandomBytes(0x903, 74);
  const std::string keyFile = WriteBin("root.bin", xy);
  auto d = Window("Krivax");
  std::string told, shown;
  host.OnNextModal([&](CDialog&) {
    ASSERT_TRUE(ConnectWindow(*d)) << Text(*d, IDC_STATUS_TEXT);
    host.AnswerFileDialog(keyFile);
    ui::ClickDlgItem(*d, families::IDC_JZ_KEY_FILE);
    shown = Text(*d, families::IDC_JZ_KEY_PATH);
    ui::ClickDlgItem(*d, families::IDC_KV_CHECK_KEYSTORE);
    ui::ClickDlgItem(*d, families::IDC_KV_OP_ROTPK);
    told = ProgramAprom(*d, image);
    d->EndDialog(IDOK);
  });
  EXPECT_EQ(d->DoModal(), IDOK);
  EXPECT_EQ(shown, keyFile);
  EXPECT_EQ(config.krivax_file_rotpk, keyFile);
  ASSERT_EQ(told, "Programming flash, OK!");
  EXPECT_EQ(config.krivax_ks_otpkey_write_flag & (flows::kKsRotpk | flows::kKsOtpKeys | 0xFFu),
            flows::kKsRotpk | 0x03u);
  std::vector<uint8_t> stored(64);
  for (uint32_t i = 0; i < 32; ++i) {
    stored[i] = xy[31 - i];
    stored[32 + i] = xy[63 - i];
  }
  for (uint32_t slot = 0; slot < 8; ++slot) {
    SCOPED_TRACE(slot);
    const auto held = chip->KeyStoreSlot(slot);
    ASSERT_EQ(held.has_value(), slot < 2);
    if (!held) continue;
    EXPECT_EQ(held->meta, 0x80040610u | (slot << 20));
    std::vector<uint8_t> bytes;
    for (uint32_t w : held->key)
      for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<uint8_t>(w >> (8 * i)));
    EXPECT_EQ(bytes, std::vector<uint8_t>(stored.begin() + 32 * slot, stored.begin() + 32 * (slot + 1)));
  }
}

// The key row takes a file only when its loader reads it: a file it refuses,
// chosen or dropped, leaves the row's setting and name as they were; a good
// one, dropped, replaces them.
struct KeyFileCase {
  const char* family;
  const char* bad;  // the refused file's name
  size_t badSize;
  bool dropped;
};

class KeyRow : public JozrekGroupKeysWindow, public ::testing::WithParamInterface<KeyFileCase> {};

TEST_P(KeyRow, AFileItsLoaderRefusesLeavesTheRowAsItWas) {
  const KeyFileCase& c = GetParam();
  ASSERT_NO_FATAL_FAILURE(Prepare(c.family));
  const bool krivax = std::string(c.family) == "Krivax";
  const std::string good = WriteBin(krivax ? "root.bin" : "key.bin", RandomBytes(krivax ? 64 : 32, 75));
  const std::string other = WriteBin(krivax ? "root2.bin" : "key2.bin", RandomBytes(krivax ? 132 : 20, 76));
  const std::string bad = WriteBin(c.bad, RandomBytes(c.badSize, 77));
  const std::string& setting = krivax ? config.krivax_file_rotpk : config.jozrek_file_securekey;
  // A Jozrek window takes a dropped key only on the secure side, of a chip
  // with the older boot ROM (which takes a secure key).
  if (!krivax) {
    if (!HaveImages()) GTEST_SKIP() << "target images not built";
    ASSERT_TRUE(UseChip(c.family, [](sim::ChipProfile& p) {
      p.fixedWords.push_back({sim::kJozrekBootRomWord, flows::kJozrekOldBootRom});
    }));
  }
  auto d = Window(c.family);
  std::string first, afterBad, settingAfterBad, afterGood;
  host.OnNextModal([&](CDialog&) {
    if (!krivax) {
      ASSERT_TRUE(ConnectWindow(*d)) << Text(*d, IDC_STATUS_TEXT);
    }
    host.AnswerFileDialog(good);
    ui::ClickDlgItem(*d, families::IDC_JZ_KEY_FILE);
    first = Text(*d, families::IDC_JZ_KEY_PATH);
    if (c.dropped) {
      EXPECT_TRUE(DropOn(*d, families::IDC_JZ_KEY_PATH, bad));
    } else {
      host.AnswerFileDialog(bad);
      ui::ClickDlgItem(*d, families::IDC_JZ_KEY_FILE);
    }
    afterBad = Text(*d, families::IDC_JZ_KEY_PATH);
    settingAfterBad = setting;
    EXPECT_TRUE(DropOn(*d, families::IDC_JZ_KEY_PATH, other));
    afterGood = Text(*d, families::IDC_JZ_KEY_PATH);
    d->EndDialog(IDOK);
  });
  EXPECT_EQ(d->DoModal(), IDOK);
  EXPECT_EQ(first, good);
  EXPECT_EQ(afterBad, good);
  EXPECT_EQ(settingAfterBad, good);
  EXPECT_EQ(afterGood, other);
  EXPECT_EQ(setting, other);
}

INSTANTIATE_TEST_SUITE_P(
    BothWindows, KeyRow,
    ::testing::Values(KeyFileCase{"Jozrek", "long.bin", 33, false}, KeyFileCase{"Jozrek", "long.bin", 40, true},
                      KeyFileCase{"Krivax", "short.bin", 65, false}, KeyFileCase{"Krivax", "upper.BIN", 64, true},
                      KeyFileCase{"Krivax", "key.pem", 64, false}),
    [](const ::testing::TestParamInfo<KeyFileCase>& i) {
      return std::string(i.param.family) + std::to_string(i.index) + (i.param.dropped ? "Dropped" : "Chosen");
    });

// ROTPK's Option link on the connected chip: its box shows bit 18 of the
// key-store word; OK with the box changed flips that bit alone, Cancel
// changes nothing.
TEST_F(JozrekGroupKeysWindow, RotpkOptionChangesOnlyItsFlagBit) {
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  ASSERT_NO_FATAL_FAILURE(Prepare("Krivax"));
  struct Case {
    uint32_t word;
    int answer;
    uint32_t expected;
  };
  const Case cases[] = {
      {0x00010003u, IDOK, 0x00050003u},
      {0xFFFFFFFFu, IDOK, 0xFFFBFFFFu},
      {0x0013001Fu, IDCANCEL, 0x0013001Fu},
      {0x00040000u, IDCANCEL, 0x00040000u},
  };
  auto d = Window("Krivax");
  std::vector<int> shown;
  std::vector<uint32_t> words;
  host.OnNextModal([&](CDialog&) {
    ASSERT_TRUE(ConnectWindow(*d)) << Text(*d, IDC_STATUS_TEXT);
    ASSERT_TRUE(d->GetDlgItem(families::IDC_KV_ROTPK_OPTION)->IsWindowEnabled());
    for (const Case& c : cases) {
      config.krivax_ks_otpkey_write_flag = c.word;
      host.OnNextModal([&](CDialog& option) {
        ASSERT_NE(dynamic_cast<CDialogROTPKOption*>(&option), nullptr);
        shown.push_back(option.IsDlgButtonChecked(CDialogROTPKOption::kCdiCalculation) == BST_CHECKED);
        ui::ClickDlgItem(option, CDialogROTPKOption::kCdiCalculation);
        ui::ClickDlgItem(option, c.answer);
      });
      ui::ClickDlgItem(*d, families::IDC_KV_ROTPK_OPTION);
      words.push_back(config.krivax_ks_otpkey_write_flag);
    }
    d->EndDialog(IDOK);
  });
  EXPECT_EQ(d->DoModal(), IDOK);
  ASSERT_EQ(words.size(), std::size(cases));
  ASSERT_EQ(shown.size(), std::size(cases));
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(shown[i], (cases[i].word & flows::kKsRotpkFlag) ? 1 : 0);
    EXPECT_EQ(words[i], cases[i].expected);
  }
}

// What a project exported from the window keeps of its keys.
class JozrekGroupExportWindow : public JozrekGroupKeysWindow {
 protected:
  // The project exported to path: the export's answer.
  std::string Export(families::CDialogJozrekGroup& d, const fs::path& path) {
    const size_t before = host.MessageBoxes().size();
    host.AnswerFileDialog(path.string());
    host.OnNextModal([&](CDialog& o) { ui::ClickDlgItem(o, IDOK); });
    d.ExportProject();
    return host.MessageBoxes().size() > before ? host.MessageBoxes().back().text : std::string();
  }
  // A window opened on the exported project, connected, exports it again to
  // path: what it found in the project is what it writes.
  void ExportAgain(const std::string& family, const fs::path& project, const fs::path& path) {
    CAppConfig_All opened;
    ASSERT_TRUE(dialogs::LoadProjectSettings(CString(project.string()), &opened));
    std::string projectPath = project.string();
    std::unique_ptr<families::CDialogJozrekGroup> d;
    if (family == "Krivax")
      d = std::make_unique<CDialog_Krivax>(&opened, &projectPath, series_->seriesId, series_->seriesId);
    else
      d = std::make_unique<CDialog_Jozrek>(&opened, &projectPath, series_->seriesId, series_->seriesId);
    d->m_bBatchQuestionSuppressed = d->m_bConfirmSuppressed = 1;
    host.OnNextModal([&](CDialog&) {
      ASSERT_TRUE(ConnectWindow(*d)) << Text(*d, IDC_STATUS_TEXT);
      Export(*d, path);
      d->EndDialog(IDOK);
    });
    EXPECT_EQ(d->DoModal(), IDOK);
  }
  static bool HasEntry(const fs::path& project, const char* tag) {
    MFileIO in;
    return in.OpenPath(MFilePath(project.string(), tag), FileIO::kModeRead);
  }
};

// A KaBL2 information file of 180 bytes naming trusted boot code at 0x3000.
std::vector<uint8_t> Kabl2Record(std::vector<uint8_t> record) {
  const uint32_t words[] = {8, 0x3000, 0x800, 0};
  for (int i = 0; i < 16; ++i) record[68 + i] = static_cast<uint8_t>(words[i / 4] >> (8 * (i % 4)));
  return record;
}

// Jozrek on the secure side with the newer boot ROM: the secure key file and
// the KaBL2 information chosen under Trusted BootCode Info go into the project,
// whose settings name the container for the key; a window opening the project
// exports the same two records again.
TEST_F(JozrekGroupExportWindow, JozrekKeepsTheSecureKeyAndTheKabl2Information) {
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  ASSERT_NO_FATAL_FAILURE(Prepare("Jozrek"));
  const std::vector<uint8_t> key = RandomBytes(32, 82), kabl2 = Kabl2Record(RandomBytes(180, 81));
  const std::string kabl2File = WriteBin("kabl2.bin", kabl2);
  const fs::path project = home_ / "jz.icp", again = home_ / "jz2.icp";
  auto d = Window("Jozrek");
  config.jozrek_file_securekey = WriteBin("key.bin", key);
  std::string told;
  host.OnNextModal([&](CDialog&) {
    ASSERT_TRUE(ConnectWindow(*d)) << Text(*d, IDC_STATUS_TEXT);
    ASSERT_TRUE(PumpUntil([&] { return d->GetDlgItem(families::IDC_JZ_TRUST_BOOT_INFO)->IsWindowEnabled(); }));
    host.OnNextModal([&](CDialog& k) {
      ui::ClickDlgItem(k, CDialogTrustBootCodeInfo::kEnable);
      host.AnswerFileDialog(kabl2File);
      ui::ClickDlgItem(k, CDialogTrustBootCodeInfo::kLoad);
      ui::ClickDlgItem(k, IDOK);
    });
    ui::ClickDlgItem(*d, families::IDC_JZ_TRUST_BOOT_INFO);
    told = Export(*d, project);
    d->EndDialog(IDOK);
  });
  EXPECT_EQ(d->DoModal(), IDOK);
  ASSERT_EQ(config.jozrek_ib_write_flag, flows::kJozrekKabl2Tag) << told;
  EXPECT_EQ(ProjectEntry(project, "<SecureKey>"), key) << told;
  EXPECT_EQ(ProjectEntry(project, "<KABL2_INFO>"), kabl2);
  CAppConfig_All saved;
  ASSERT_TRUE(dialogs::LoadProjectSettings(CString(project.string()), &saved));
  EXPECT_EQ(saved.jozrek_file_securekey, project.string());
  EXPECT_EQ(saved.jozrek_name_securekey, "<SecureKey>");

  ASSERT_NO_FATAL_FAILURE(ExportAgain("Jozrek", project, again));
  EXPECT_EQ(ProjectEntry(again, "<SecureKey>"), key);
  EXPECT_EQ(ProjectEntry(again, "<KABL2_INFO>"), kabl2);
}

// Before any chip: the window knows no secure side, so no key record is
// written, yet the project's key setting names the container.
TEST_F(JozrekGroupExportWindow, JozrekBeforeAConnectWritesNoKeyRecord) {
  ASSERT_NO_FATAL_FAILURE(Prepare("Jozrek"));
  const fs::path project = home_ / "jz.icp";
  auto d = Window("Jozrek");
  config.jozrek_file_securekey = WriteBin("key.bin", RandomBytes(32, 83));
  host.OnNextModal([&](CDialog&) {
    Export(*d, project);
    d->EndDialog(IDOK);
  });
  EXPECT_EQ(d->DoModal(), IDOK);
  EXPECT_FALSE(HasEntry(project, "<SecureKey>"));
  CAppConfig_All saved;
  ASSERT_TRUE(dialogs::LoadProjectSettings(CString(project.string()), &saved));
  EXPECT_EQ(saved.jozrek_file_securekey, project.string());
  EXPECT_EQ(saved.jozrek_name_securekey, "<SecureKey>");
}

// A Krivax window counts as on the secure side until a chip says otherwise:
// a project exported before any connect carries the secure regions' files
// with the non-secure ones.
TEST_F(JozrekGroupExportWindow, KrivaxBeforeAConnectCarriesTheSecureRegions) {
  ASSERT_NO_FATAL_FAILURE(Prepare("Krivax"));
  const std::vector<uint8_t> aprom = RandomBytes(0x905, 91), ldrom = RandomBytes(0x301, 92),
                             data = RandomBytes(0x203, 93), nonSecure = RandomBytes(0x411, 94);
  const fs::path project = home_ / "kv-fresh.icp";
  auto d = Window("Krivax");
  config.jozrek_file_aprom = WriteBin("ap.bin", aprom);
  config.jozrek_file_ldrom = WriteBin("ld.bin", ldrom);
  config.jozrek_file_nvm = WriteBin("df.bin", data);
  config.jozrek_file_apromns = WriteBin("ns.bin", nonSecure);
  config.jozrek_name_aprom = config.jozrek_name_ldrom = config.jozrek_name_nvm = config.jozrek_name_apromns = "";
  std::string told;
  host.OnNextModal([&](CDialog&) {
    told = Export(*d, project);
    d->EndDialog(IDOK);
  });
  EXPECT_EQ(d->DoModal(), IDOK);
  EXPECT_EQ(ProjectEntry(project, "<APROM>"), aprom) << told;
  EXPECT_EQ(ProjectEntry(project, "<LDROM>"), ldrom);
  EXPECT_EQ(ProjectEntry(project, "<DataFlash>"), data);
  EXPECT_EQ(ProjectEntry(project, "<APROM_NS>"), nonSecure);
}

// Before any chip a Jozrek window counts as without the secure side: a file
// dropped on a secure row (APROM, LDROM, the secure key) is not taken, one on
// the non-secure APROM is; a Krivax window, which counts as secure, takes it
// on its APROM and LDROM rows; a connected Jozrek window on the secure side
// takes it on its APROM row.
TEST_F(JozrekGroupKeysWindow, DroppedFilesLandOnlyOnTheRowsTheSideReaches) {
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  struct Case {
    const char* family;
    bool connected;
    int edit;
    bool taken;
  };
  const Case cases[] = {
      {"Jozrek", false, families::IDC_JZ_APROM_PATH, false}, {"Jozrek", false, families::IDC_JZ_LDROM_PATH, false},
      {"Jozrek", false, families::IDC_JZ_KEY_PATH, false},   {"Jozrek", false, families::IDC_JZ_APROMNS_PATH, true},
      {"Jozrek", true, families::IDC_JZ_APROM_PATH, true},   {"Krivax", false, families::IDC_JZ_APROM_PATH, true},
      {"Krivax", false, families::IDC_JZ_LDROM_PATH, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.family) + (c.connected ? " connected, edit " : " before a chip, edit ") +
                 std::to_string(c.edit));
    ASSERT_NO_FATAL_FAILURE(Prepare(c.family));
    config.jozrek_file_aprom = config.jozrek_file_ldrom = config.jozrek_file_apromns = "";
    const std::string file = WriteBin("dropped.bin", RandomBytes(32, 95));
    auto d = Window(c.family);
    std::string shown = "unset";
    host.OnNextModal([&](CDialog&) {
      if (c.connected) {
        ASSERT_TRUE(ConnectWindow(*d)) << Text(*d, IDC_STATUS_TEXT);
      }
      d->SetDlgItemText(c.edit, "");
      DropOn(*d, c.edit, file);
      shown = Text(*d, c.edit);
      d->EndDialog(IDOK);
    });
    EXPECT_EQ(d->DoModal(), IDOK);
    EXPECT_EQ(shown, c.taken ? file : std::string());
  }
}

// A Start refuses the first chosen file that is missing in the families'
// order, not the window's rows': the APROM banks, the non-secure ones, LDROM,
// Data Flash, then (Jozrek) the secure key and the OTP file.
TEST_F(JozrekGroupKeysWindow, AStartRefusesMissingFilesInTheFamilysOrder) {
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  struct Case {
    const char* family;
    std::vector<int> boxes;  // ticked, their files unset
    bool apromLoaded;        // APROM ticked with a file of its own
    bool secureKey;          // the Secure Key ticked, no file
    const char* told;
  };
  const Case cases[] = {
      {"Jozrek",
       {families::IDC_JZ_CHECK_LDROM, families::IDC_JZ_CHECK_APROM},
       false,
       false,
       "Can not load APROM file for programming!"},
      {"Jozrek",
       {families::IDC_JZ_CHECK_LDROM, families::IDC_JZ_CHECK_APROMNS},
       false,
       false,
       "Can not load APROM_NS file for programming!"},
      {"Jozrek", {families::IDC_JZ_CHECK_OTP}, true, true, "Can not load Secure Boot Key file for programming!"},
      {"Krivax",
       {families::IDC_JZ_CHECK_LDROM, families::IDC_JZ_CHECK_APROMNS},
       false,
       false,
       "Can not load APROM_NS file for programming!"},
      {"Krivax",
       {families::IDC_JZ_CHECK_DFLASH, families::IDC_JZ_CHECK_LDROM},
       false,
       false,
       "Can not load LDROM file for programming!"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.told);
    ASSERT_NO_FATAL_FAILURE(Prepare(c.family));
    // A chip with the older boot ROM, which takes a secure key.
    ASSERT_TRUE(UseChip(c.family, [](sim::ChipProfile& p) {
      p.fixedWords.push_back({sim::kJozrekBootRomWord, flows::kJozrekOldBootRom});
    }));
    // A non-secure boundary at 128 KiB: the chip has its non-secure APROM.
    ASSERT_TRUE(chip->Load(std::string(c.family) == "Krivax" ? 0x00210800u : 0x00200800u,
                           std::vector<uint8_t>{0x00, 0x00, 0x02, 0x00}));
    auto d = Window(c.family);
    config.jozrek_file_aprom = c.apromLoaded ? WriteBin("ap.bin", RandomBytes(0x903, 96)) : "";
    config.jozrek_file_ldrom = config.jozrek_file_apromns = config.jozrek_file_nvm = "";
    config.jozrek_name_aprom = "";
    std::string told;
    host.OnNextModal([&](CDialog&) {
      ASSERT_TRUE(ConnectWindow(*d)) << Text(*d, IDC_STATUS_TEXT);
      d->CheckDlgButton(families::IDC_JZ_CHECK_APROM, c.apromLoaded ? BST_CHECKED : BST_UNCHECKED);
      for (int box : c.boxes) d->CheckDlgButton(box, BST_CHECKED);
      if (c.secureKey) d->CheckDlgButton(families::IDC_JZ_CHECK_SECURE_KEY, BST_CHECKED);
      const size_t before = host.MessageBoxes().size();
      d->StartOperation(0);
      ASSERT_TRUE(PumpUntil([&] { return PostsHandled() && host.MessageBoxes().size() > before; }));
      told = host.MessageBoxes().back().text;
      d->EndDialog(IDOK);
    });
    EXPECT_EQ(d->DoModal(), IDOK);
    EXPECT_EQ(told, c.told);
  }
}

// A Krivax window keeps what the last connect found of the secure side after
// the chip has gone: a window that met a chip without it, then disconnected,
// exports only the non-secure banks with the secure APROM offsets zeroed; one
// that never met a chip, or met one with it, exports the secure regions and
// keeps the offsets.
TEST_F(JozrekGroupExportWindow, KrivaxKeepsTheLastConnectsSideAfterADisconnect) {
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  struct Case {
    const char* name;
    bool connect, secureDebug, secureExported;
    int apromOffset;  // the project's secure APROM offset, -1 not looked at
  };
  // (The window before any connect places no offset of its own.)
  const Case cases[] = {{"never connected", false, true, true, -1},
                        {"secure chip gone", true, true, true, 0x800},
                        {"non-secure chip gone", true, false, false, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_NO_FATAL_FAILURE(Prepare("Krivax"));
    ASSERT_TRUE(UseChip("Krivax", [&](sim::ChipProfile& p) { p.secureDebug = c.secureDebug; }));
    // A non-secure boundary at 128 KiB: the chip has its non-secure APROM.
    ASSERT_TRUE(chip->Load(0x00210800u, std::vector<uint8_t>{0x00, 0x00, 0x02, 0x00}));
    chip->ResetChip(true);
    const std::vector<uint8_t> aprom = RandomBytes(0x905, 111), ldrom = RandomBytes(0x301, 112),
                               data = RandomBytes(0x203, 113), nonSecure = RandomBytes(0x411, 114),
                               otp = RandomBytes(0x40, 115);
    const fs::path project = home_ / "kv-gone.icp";
    fs::remove(project);
    config.jozrek_aprom_offset = 0x800;
    config.jozrek_aprom_bank1_offset = 0x1000;
    auto d = Window("Krivax");
    config.jozrek_file_aprom = WriteBin("ap.bin", aprom);
    config.jozrek_file_ldrom = WriteBin("ld.bin", ldrom);
    config.jozrek_file_nvm = WriteBin("df.bin", data);
    config.jozrek_file_apromns = WriteBin("ns.bin", nonSecure);
    config.jozrek_file_otp = WriteBin("area.otp", otp);
    config.jozrek_name_aprom = config.jozrek_name_ldrom = config.jozrek_name_nvm = config.jozrek_name_apromns = "";
    config.jozrek_name_otp = "";
    std::string told;
    host.OnNextModal([&](CDialog&) {
      if (c.connect) {
        ASSERT_TRUE(ConnectWindow(*d)) << Text(*d, IDC_STATUS_TEXT);
        ui::ClickDlgItem(*d, IDC_CONNECT);
        ASSERT_TRUE(PumpUntil([&] { return PostsHandled() && d->IsState(kStateDisconnected); }));
      }
      told = Export(*d, project);
      d->EndDialog(IDOK);
    });
    EXPECT_EQ(d->DoModal(), IDOK);
    CAppConfig_All saved;
    ASSERT_TRUE(dialogs::LoadProjectSettings(CString(project.string()), &saved)) << told;
    EXPECT_EQ(ProjectEntry(project, "<APROM_NS>"), nonSecure);
    if (c.secureExported) {
      EXPECT_EQ(ProjectEntry(project, "<APROM>"), aprom);
      EXPECT_EQ(ProjectEntry(project, "<LDROM>"), ldrom);
      EXPECT_EQ(ProjectEntry(project, "<DataFlash>"), data);
      EXPECT_EQ(ProjectEntry(project, "<OTP>"), otp);
    } else {
      for (const char* tag : {"<APROM>", "<APROM BANK1>", "<LDROM>", "<DataFlash>", "<OTP>", "<ROTPK>"})
        EXPECT_FALSE(HasEntry(project, tag)) << tag;
      EXPECT_EQ(saved.jozrek_aprom_bank1_offset, 0u);
    }
    if (c.apromOffset >= 0) {
      EXPECT_EQ(saved.jozrek_aprom_offset, static_cast<uint32_t>(c.apromOffset));
    }
  }
}

// The same after a disconnect for the drops: a Krivax window that met a chip
// without the secure side refuses files dropped on its secure rows and the
// root-key edit, and takes them on the non-secure APROM; one that met a chip
// with it takes them.
TEST_F(JozrekGroupKeysWindow, KrivaxDropsAfterADisconnectFollowTheLastConnect) {
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  struct Case {
    bool secureDebug;
    int edit;
    bool taken;
  };
  const Case cases[] = {
      {false, families::IDC_JZ_APROM_PATH, false},  {false, families::IDC_JZ_LDROM_PATH, false},
      {false, families::IDC_JZ_DFLASH_PATH, false}, {false, families::IDC_JZ_OTP_PATH, false},
      {false, families::IDC_JZ_KEY_PATH, false},    {false, families::IDC_JZ_APROMNS_PATH, true},
      {true, families::IDC_JZ_APROM_PATH, true},    {true, families::IDC_JZ_KEY_PATH, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.secureDebug ? "secure" : "non-secure") + " chip gone, edit " + std::to_string(c.edit));
    ASSERT_NO_FATAL_FAILURE(Prepare("Krivax"));
    ASSERT_TRUE(UseChip("Krivax", [&](sim::ChipProfile& p) { p.secureDebug = c.secureDebug; }));
    ASSERT_TRUE(chip->Load(0x00210800u, std::vector<uint8_t>{0x00, 0x00, 0x02, 0x00}));
    chip->ResetChip(true);
    config.jozrek_file_aprom = config.jozrek_file_ldrom = config.jozrek_file_apromns = config.jozrek_file_nvm = "";
    const std::string file = WriteBin("dropped.bin", RandomBytes(64, 116));
    auto d = Window("Krivax");
    std::string shown = "unset";
    host.OnNextModal([&](CDialog&) {
      ASSERT_TRUE(ConnectWindow(*d)) << Text(*d, IDC_STATUS_TEXT);
      ui::ClickDlgItem(*d, IDC_CONNECT);
      ASSERT_TRUE(PumpUntil([&] { return PostsHandled() && d->IsState(kStateDisconnected); }));
      d->SetDlgItemText(c.edit, "");
      DropOn(*d, c.edit, file);
      shown = Text(*d, c.edit);
      d->EndDialog(IDOK);
    });
    EXPECT_EQ(d->DoModal(), IDOK);
    EXPECT_EQ(shown, c.taken ? file : std::string());
  }
}

// The Start checks take the secure side as the export and the drops do: a
// Jozrek window before any chip has none, so the execute-only regions the chip
// settings name are not checked against the trusted boot code information the
// secure side would write; a connected chip on the secure side has them checked.
TEST_F(JozrekGroupKeysWindow, JozrekStartChecksBeforeAChipCountNoSecureSide) {
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  const std::string overlap = "The XOM region overlaps the Trusted Boot Code Info.";
  for (const bool connected : {true, false}) {
    SCOPED_TRACE(connected ? "connected" : "before a chip");
    ASSERT_NO_FATAL_FAILURE(Prepare("Jozrek"));
    config.jozrek_program_option_offline_mode = !connected;
    // The window with the KaBL2 information a project would have brought.
    struct InfoWindow : CDialog_Jozrek {
      using CDialog_Jozrek::CDialog_Jozrek;
      using CDialog_Jozrek::m_kabl2Info;
    };
    Window("Jozrek");
    auto d = std::make_unique<InfoWindow>(&config, nullptr, series_->seriesId, series_->seriesId);
    d->m_bBatchQuestionSuppressed = d->m_bConfirmSuppressed = 1;
    config.jozrek_file_aprom = WriteBin("ap.bin", RandomBytes(0x100, 118));
    config.jozrek_name_aprom = "";
    // An execute-only region over the information at 0x4000.
    config.jozrek_program_chipsetting = true;
    config.jozrek_xom_write_flag = 1;
    config.jozrek_xom_setting0 = 0x00400001u;
    d->m_kabl2Info = Kabl2Record(RandomBytes(180, 119));
    std::string told;
    host.OnNextModal([&](CDialog&) {
      if (connected) {
        ASSERT_TRUE(ConnectWindow(*d)) << Text(*d, IDC_STATUS_TEXT);
      } else {
        adapter->SetTargetPresent(false);
        ui::ClickDlgItem(*d, IDC_CONNECT);
        ASSERT_TRUE(PumpUntil([&] { return PostsHandled() && d->IsState(kStateCheckTarget); }));
      }
      config.jozrek_ib_write_flag = flows::kJozrekKabl2Tag;
      config.jozrek_ib_setting0 = 0x4000u;
      const size_t before = host.MessageBoxes().size();
      d->StartOperation(0);
      ASSERT_TRUE(PumpUntil([&] {
        return PostsHandled() && host.MessageBoxes().size() > before &&
               (d->IsState(kStateConnected) || d->IsState(kStateCheckTarget));
      }));
      told = host.MessageBoxes().back().text;
      ui::ClickDlgItem(*d, IDC_CONNECT);
      ASSERT_TRUE(PumpUntil([&] { return PostsHandled() && d->IsState(kStateDisconnected); }));
      d->EndDialog(IDOK);
    });
    EXPECT_EQ(d->DoModal(), IDOK);
    adapter->SetTargetPresent(true);
    if (connected) {
      EXPECT_EQ(told, overlap);
    } else {
      EXPECT_NE(told, overlap);
    }
  }
}

// The Krivax root key: the key-store box and the operation chosen decide
// whether the project carries it and whether it can.
struct RotpkCase {
  const char* name;
  size_t fileBytes;  // 64: a P-256 key, 132: a P-521 key
  bool keyStore;     // the key-store box ticked
  int operation;     // its operation radio
  bool written;      // "<ROTPK>" in the project
  const char* refusal;
};

class KrivaxRotpkExport : public JozrekGroupExportWindow, public ::testing::WithParamInterface<RotpkCase> {};

TEST_P(KrivaxRotpkExport, TheRootKeyGoesIntoTheProjectOnlyWhenAStartWouldWriteIt) {
  const RotpkCase& t = GetParam();
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  ASSERT_NO_FATAL_FAILURE(Prepare("Krivax"));
  const std::vector<uint8_t> xy = RandomBytes(t.fileBytes, 84);
  const std::string keyFile = WriteBin("root.bin", xy);
  const fs::path project = home_ / "kv.icp", again = home_ / "kv2.icp";
  auto d = Window("Krivax");
  std::string told;
  host.OnNextModal([&](CDialog&) {
    ASSERT_TRUE(ConnectWindow(*d)) << Text(*d, IDC_STATUS_TEXT);
    host.AnswerFileDialog(keyFile);
    ui::ClickDlgItem(*d, families::IDC_JZ_KEY_FILE);
    ASSERT_TRUE(
        PumpUntil([&] { return PostsHandled() && d->GetDlgItem(families::IDC_KV_CHECK_KEYSTORE)->IsWindowEnabled(); }));
    if (t.keyStore) ui::ClickDlgItem(*d, families::IDC_KV_CHECK_KEYSTORE);
    const int radios[] = {families::IDC_KV_OP_ROTPK, families::IDC_KV_OP_OTPKEY, families::IDC_KV_OP_BOTH};
    ui::ClickDlgItem(*d, radios[t.operation]);
    told = Export(*d, project);
    d->EndDialog(IDOK);
  });
  EXPECT_EQ(d->DoModal(), IDOK);
  if (t.refusal) {
    EXPECT_EQ(told, t.refusal);
    EXPECT_FALSE(HasEntry(project, "project_v1")) << "a refused export saves no settings";
    EXPECT_FALSE(HasEntry(project, "<ROTPK>"));
    return;
  }
  CAppConfig_All saved;
  ASSERT_TRUE(dialogs::LoadProjectSettings(CString(project.string()), &saved)) << told;
  EXPECT_EQ(saved.krivax_file_rotpk, project.string());
  EXPECT_EQ(saved.krivax_name_rotpk, "<ROTPK>");
  EXPECT_EQ(HasEntry(project, "<ROTPK>"), t.written);
  if (!t.written) return;
  // The record form: X and Y each in reverse byte order.
  std::vector<uint8_t> record(64);
  for (uint32_t i = 0; i < 32; ++i) {
    record[i] = xy[31 - i];
    record[32 + i] = xy[63 - i];
  }
  EXPECT_EQ(ProjectEntry(project, "<ROTPK>"), record);
  // The key file is gone: the reopened project's window has its key from the container.
  fs::remove(keyFile);
  ASSERT_NO_FATAL_FAILURE(ExportAgain("Krivax", project, again));
  EXPECT_EQ(ProjectEntry(again, "<ROTPK>"), record);
}

INSTANTIATE_TEST_SUITE_P(Cases, KrivaxRotpkExport,
                         ::testing::Values(RotpkCase{"RootKey", 64, true, 0, true, nullptr},
                                           RotpkCase{"KeyStoreNotTicked", 64, false, 0, false, nullptr},
                                           RotpkCase{"OtpKeys", 64, true, 1, false,
                                                     "The options of OTP Key can not be exported!"},
                                           RotpkCase{"P521OnAPartWithout", 132, true, 0, false,
                                                     "This Part No. cannot support P-521 ROTPK programmimg!"}),
                         [](const auto& info) { return std::string(info.param.name); });

// The export's offline-mode and offset rules: a Jozrek project never carries
// offline mode and refuses typed offsets; a Krivax project refuses offline
// mode with a password or a count limit, and otherwise takes the exported
// offline password.
struct ExportRuleCase {
  const char* name;
  const char* family;
  bool offlineMode, usePassword, limit;
  const char* apromOffset;  // typed in the APROM offset edit after connect
  const char* refusal;
};

class ExportRules : public JozrekGroupExportWindow, public ::testing::WithParamInterface<ExportRuleCase> {};

TEST_P(ExportRules, OfflineModeAndOffsetsAsTheFamilyTakesThem) {
  const ExportRuleCase& t = GetParam();
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  ASSERT_NO_FATAL_FAILURE(Prepare(t.family));
  config.jozrek_program_option_offline_mode = t.offlineMode;
  config.jozrek_program_option_use_offline_mode_password = t.usePassword;
  config.jozrek_program_option_offline_mode_password = "secret1";
  config.jozrek_program_option_offline_limit = t.limit;
  const fs::path project = home_ / "rules.icp";
  auto d = Window(t.family);
  std::string told;
  host.OnNextModal([&](CDialog&) {
    ASSERT_TRUE(ConnectWindow(*d)) << Text(*d, IDC_STATUS_TEXT);
    if (t.apromOffset) d->SetDlgItemText(families::IDC_JZ_APROM_OFFSET, t.apromOffset);
    told = Export(*d, project);
    d->EndDialog(IDOK);
  });
  EXPECT_EQ(d->DoModal(), IDOK);
  if (t.refusal) {
    EXPECT_EQ(told, t.refusal);
    EXPECT_FALSE(HasEntry(project, "project_v1"));
    return;
  }
  CAppConfig_All saved;
  ASSERT_TRUE(dialogs::LoadProjectSettings(CString(project.string()), &saved)) << told;
  if (std::string(t.family) == "Jozrek") {
    EXPECT_FALSE(saved.jozrek_program_option_offline_mode);
  } else {
    EXPECT_EQ(saved.jozrek_program_option_offline_mode_password, GetExportedOfflinePassword());
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ExportRules,
    ::testing::Values(ExportRuleCase{"JozrekOfflineModeDropped", "Jozrek", true, true, true, nullptr, nullptr},
                      ExportRuleCase{"JozrekTypedOffsetRefused", "Jozrek", false, false, false, "800",
                                     "Offset Address can not be exported!"},
                      ExportRuleCase{"KrivaxPlainOfflineMode", "Krivax", true, false, false, nullptr, nullptr},
                      ExportRuleCase{"KrivaxOfflinePassword", "Krivax", true, true, false, nullptr,
                                     "The options of offline programming mode can not be exported!"},
                      ExportRuleCase{"KrivaxOfflineLimit", "Krivax", true, false, true, nullptr,
                                     "The options of offline programming mode can not be exported!"}),
    [](const auto& info) { return std::string(info.param.name); });

// Where each HEX image started goes into the project: a project holds its
// regions as plain images, and a window opening it programs them where the HEX
// files put them, until another file is chosen for the region. Jozrek records
// the non-secure image's start as loaded, Krivax without the alias bit; a
// project without writing records none.
struct StartsCase {
  const char* name;
  const char* family;
  bool write;           // the settings' writing (the record goes with it)
  uint32_t nsRecorded;  // the non-secure image's entry
};

class ProjectStarts : public JozrekGroupExportWindow, public ::testing::WithParamInterface<StartsCase> {
 protected:
  std::string WriteHexFile(const std::string& name, uint32_t address, const std::vector<uint8_t>& data) {
    const fs::path p = home_ / name;
    std::ofstream(p) << IntelHex(address, data);
    return p.string();
  }
  static int ButtonOf(families::CFlowFamilyDialog& d, int kind) {
    for (const auto& row : d.RegionFileRows())
      if (row.kind == kind) return row.button;
    ADD_FAILURE() << "no row of kind " << kind;
    return 0;
  }
  // A Start in a connected window, once its button is open again: its answer.
  std::string Start(families::CFlowFamilyDialog& d) {
    auto ready = [&] {
      return PostsHandled() && d.IsState(kStateConnected) &&
             d.GetDlgItem(families::IDC_FAMILY_START)->IsWindowEnabled();
    };
    if (!PumpUntil(ready)) return "not ready: " + Text(d, IDC_STATUS_TEXT);
    const size_t before = host.MessageBoxes().size();
    ui::ClickDlgItem(d, families::IDC_FAMILY_START);
    if (!PumpUntil([&] { return host.MessageBoxes().size() > before && ready(); }))
      return "no answer: " + Text(d, IDC_STATUS_TEXT);
    return host.MessageBoxes().back().text;
  }
};

TEST_P(ProjectStarts, AProjectsImagesGoWhereTheirHexFilesStarted) {
  const StartsCase& t = GetParam();
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  ASSERT_NO_FATAL_FAILURE(Prepare(t.family));
  const flows::FamilyKeys& k = *series_->keys;
  config.*k.write = t.write;
  const auto aprom = RandomBytes(0x300, 91), ns = RandomBytes(0x40, 92), ldrom = RandomBytes(0x20, 93),
             plain = RandomBytes(0x100, 94);
  const std::string apromHex = WriteHexFile("a.hex", 0x2000, aprom), nsHex = WriteHexFile("ns.hex", 0x1007F000u, ns),
                    ldromHex = WriteHexFile("ld.hex", 0x00100000u, ldrom), plainFile = WriteBin("p.bin", plain);
  const fs::path project = home_ / "starts.icp";
  auto d = Window(t.family);
  std::string told;
  host.OnNextModal([&](CDialog&) {
    ASSERT_TRUE(ConnectWindow(*d)) << Text(*d, IDC_STATUS_TEXT);
    for (const auto& [kind, file] : {std::pair{flows::kRegionAprom, apromHex}, std::pair{flows::kRegionApromNs, nsHex},
                                     std::pair{flows::kRegionLdrom, ldromHex}}) {
      host.AnswerFileDialog(file);
      ui::ClickDlgItem(*d, ButtonOf(*d, kind));
    }
    told = Export(*d, project);
    d->EndDialog(IDOK);
  });
  EXPECT_EQ(d->DoModal(), IDOK);
  ASSERT_TRUE(HasEntry(project, "project_v1")) << told;
  if (!t.write) {
    EXPECT_FALSE(HasEntry(project, "<HEX_ADDR>"));
    return;
  }
  std::array<uint32_t, 9> words{};
  words[0] = 0x2000;
  words[1] = t.nsRecorded;
  words[4] = 0x00100000u;
  std::vector<uint8_t> record;
  for (uint32_t w : words)
    for (int b = 0; b < 4; ++b) record.push_back(static_cast<uint8_t>(w >> (8 * b)));
  EXPECT_EQ(ProjectEntry(project, "<HEX_ADDR>"), record);

  // The project opened: its APROM is a plain image now, and goes to 0x2000.
  CAppConfig_All opened;
  ASSERT_TRUE(dialogs::LoadProjectSettings(CString(project.string()), &opened));
  std::string projectPath = project.string();
  std::unique_ptr<families::CDialogJozrekGroup> again;
  if (std::string(t.family) == "Krivax")
    again = std::make_unique<CDialog_Krivax>(&opened, &projectPath, series_->seriesId, series_->seriesId);
  else
    again = std::make_unique<CDialog_Jozrek>(&opened, &projectPath, series_->seriesId, series_->seriesId);
  again->m_bBatchQuestionSuppressed = again->m_bConfirmSuppressed = 1;
  std::string first, second;
  std::vector<uint8_t> afterFirst;
  host.OnNextModal([&](CDialog&) {
    ASSERT_TRUE(ConnectWindow(*again)) << Text(*again, IDC_STATUS_TEXT);
    first = Start(*again);
    afterFirst = chip->Peek(0x2000, static_cast<uint32_t>(aprom.size()));
    // Another file for the region: it starts at the region's base.
    host.AnswerFileDialog(plainFile);
    ui::ClickDlgItem(*again, ButtonOf(*again, flows::kRegionAprom));
    second = Start(*again);
    again->EndDialog(IDOK);
  });
  EXPECT_EQ(again->DoModal(), IDOK);
  EXPECT_EQ(first, "Programming flash, OK!");
  EXPECT_EQ(afterFirst, aprom);
  EXPECT_EQ(second, "Programming flash, OK!");
  EXPECT_EQ(chip->Peek(0, static_cast<uint32_t>(plain.size())), plain);
}

INSTANTIATE_TEST_SUITE_P(Cases, ProjectStarts,
                         ::testing::Values(StartsCase{"Jozrek", "Jozrek", true, 0x1007F000u},
                                           StartsCase{"Krivax", "Krivax", true, 0x0007F000u},
                                           StartsCase{"WithoutWriting", "Jozrek", false, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

// A non-secure HEX image named at its alias addresses is placed without the
// alias bit on the secure side; one that then starts outside the non-secure
// APROM is refused with its address as the file gives it.
TEST_F(ProjectStarts, ANonSecureHexOutsideItsRegionIsNamedAsLoaded) {
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  ASSERT_NO_FATAL_FAILURE(Prepare("Jozrek"));
  for (const flows::RegionRow& r : series_->family->regions) config.*r.program = r.kind == flows::kRegionApromNs;
  // The chip's non-secure APROM from 0x20000.
  ASSERT_TRUE(chip->Load(0x00200800u, std::vector<uint8_t>{0x00, 0x00, 0x02, 0x00}));
  const std::string nsHex = WriteHexFile("ns.hex", 0x10000000u, RandomBytes(0x40, 95));
  auto d = Window("Jozrek");
  std::string told;
  host.OnNextModal([&](CDialog&) {
    ASSERT_TRUE(ConnectWindow(*d)) << Text(*d, IDC_STATUS_TEXT);
    host.AnswerFileDialog(nsHex);
    ui::ClickDlgItem(*d, ButtonOf(*d, flows::kRegionApromNs));
    told = Start(*d);
    d->EndDialog(IDOK);
  });
  EXPECT_EQ(d->DoModal(), IDOK);
  EXPECT_EQ(told, "The start address 0x10000000 of Hex file for APROM_NS programming is out of range.");
}

}  // namespace
}  // namespace quillon::test
