// The keys of the Jozrek and Krivax windows: the Krivax key-store dialog picks
// OTP key slots and their files, and a Start with the key-store box and the
// "OTP Key" operation writes them into the chip's key store; a Jozrek Start
// that writes the KPROM record shows the chip's key counters on the key line.
#include "config/config.hpp"
#include "dialogs/families/jozrek/dialog_jozrek_group.hpp"
#include "dialogs/settings/keys/dialog_keystore_otp.hpp"
#include "flows/families/krivax_keys.hpp"
#include "flows/families/registry.hpp"
#include "platform/ui/list_ctrl.hpp"
#include "tests/dialogs_families/sylvex_fixture.hpp"
#include "tests/support/posts_handled.hpp"

namespace quillon::test {
namespace {

class JozrekGroupKeysWindow : public SylvexDialogTest {
 protected:
  // The family's chip, and its settings: erase, write and verify with a page
  // erase, APROM chosen.
  void Prepare(const char* family) {
    ASSERT_TRUE(config.Load(GetDefaultConfigPath(0).str().c_str(), ""));
    series_ = flows::FindFamilySeries(family);
    ASSERT_TRUE(series_.has_value());
    const flows::FamilyKeys& k = *series_->keys;
    for (auto flag : {k.erase, k.write, k.verify}) config.*flag = true;
    flows::SetPartialErase(config, k, true);
    for (const flows::RegionRow& r : series_->family->regions) config.*r.program = r.kind == flows::kRegionAprom;
    UseChip(family);
  }
  std::string WriteBin(const char* name, const std::vector<uint8_t>& data) {
    const fs::path p = home_ / name;
    std::ofstream(p, std::ios::binary)
        .write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
    return p.string();
  }
  int ApromButton(families::CFlowFamilyDialog& d) {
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

}  // namespace
}  // namespace quillon::test
