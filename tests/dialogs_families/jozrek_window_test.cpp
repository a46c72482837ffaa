// The Jozrek window's Setting on a connected chip: the family's chip-setting
// dialog shows the window's CONFIG words and the KPROM settings; its OK puts
// the words in the window and the settings back, and a Start with Chip Setting
// writes the words into the chip's CONFIG.
#include "config/config.hpp"
#include "dialogs/families/jozrek/dialog_jozrek_group.hpp"
#include "dialogs/settings/security/trustzone_containers.hpp"
#include "flows/families/registry.hpp"
#include "tests/dialogs_families/sylvex_fixture.hpp"
#include "tests/support/posts_handled.hpp"

namespace quillon::test {
namespace {

constexpr uint32_t kConfigBase = 0x300000u;

class JozrekWindowTest : public SylvexDialogTest {
 protected:
  void SetUp() override {
    SylvexDialogTest::SetUp();
    ASSERT_TRUE(config.Load(GetDefaultConfigPath(0).str().c_str(), ""));
    series_ = flows::FindFamilySeries("Jozrek");
    ASSERT_TRUE(series_.has_value());
    const flows::FamilyKeys& k = *series_->keys;
    for (auto flag : {k.erase, k.write, k.verify}) config.*flag = true;
    flows::SetPartialErase(config, k, true);
    for (const flows::RegionRow& r : series_->family->regions) config.*r.program = false;
    config.jozrek_program_chipsetting = false;
    config.jozrek_program_kprom = false;
    config.jozrek_program_securekey = config.jozrek_program_otp = false;
    config.jozrek_xom_write_flag = 0;
    config.jozrek_nonsecure_base_write = false;
    UseChip("Jozrek");
  }
  static bool HaveJozrekImages() { return fs::exists(fs::path(QUILLON_BINARY_DIR) / "FlashAlgorithm_Jozrek.a"); }
  std::optional<flows::FamilySeries> series_;
};

TEST_F(JozrekWindowTest, SettingWordsReachTheChipsConfigWithChipSetting) {
  if (!HaveJozrekImages()) GTEST_SKIP() << "target images not built";
  const std::array<unsigned, 4> words{0xFFFFFF7Fu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFA5u};
  CDialog_Jozrek d(&config, nullptr, series_->seriesId, series_->seriesId);
  d.m_bBatchQuestionSuppressed = d.m_bConfirmSuppressed = 1;
  bool opened = false;
  unsigned mask = 0, shownKey0 = 0;
  std::string config0, config3;
  config.jozrek_kprom_option_key0 = 0x11111111u;
  host.OnNextModal([&](CDialog&) {
    auto ready = [&] {
      return PostsHandled() && d.IsState(kStateConnected) &&
             d.GetDlgItem(families::IDC_FAMILY_START)->IsWindowEnabled();
    };
    ui::ClickDlgItem(d, IDC_CONNECT);
    ASSERT_TRUE(PumpUntil(ready)) << d.GetState();
    host.OnNextModal([&](CDialog& c) {
      auto* box = dynamic_cast<settings::CDialogChipSetting_Jozrek*>(&c);
      ASSERT_NE(box, nullptr);
      opened = true;
      mask = box->m_uTabMask;
      shownKey0 = box->m_uKpromKey[0];
      std::copy(words.begin(), words.end(), box->m_uConfig);
      box->m_uKpromKey[0] = 0x22222222u;
      c.EndDialog(IDOK);
    });
    ui::ClickDlgItem(d, families::IDC_FAMILY_SETTING);
    config0 = Text(d, families::IDC_FAMILY_CONFIG0);
    config3 = Text(d, families::IDC_FAMILY_CONFIG3);
    ASSERT_TRUE(PumpUntil(ready));
    ui::ClickDlgItem(d, families::IDC_FAMILY_CHECK_CONFIG);
    ui::ClickDlgItem(d, families::IDC_FAMILY_START);
    ASSERT_TRUE(PumpUntil([&] { return !host.MessageBoxes().empty() && ready(); }))
        << d.GetState() << " " << Text(d, IDC_STATUS_TEXT);
    d.EndDialog(IDOK);
  });
  EXPECT_EQ(d.DoModal(), IDOK);
  ASSERT_TRUE(opened);
  // Secure access: the words, KPROM, XOM and secure pages.
  EXPECT_EQ(mask, 15u);
  EXPECT_EQ(shownKey0, 0x11111111u);
  EXPECT_EQ(config.jozrek_kprom_option_key0, 0x22222222u);
  EXPECT_EQ(config0, "0xFFFFFF7F");
  EXPECT_EQ(config3, "0xFFFFFFA5");
  ASSERT_FALSE(host.MessageBoxes().empty());
  EXPECT_EQ(host.MessageBoxes().back().text, "Programming flash, OK!");
  std::vector<uint8_t> expected;
  for (unsigned w : words)
    for (int i = 0; i < 4; ++i) expected.push_back(static_cast<uint8_t>(w >> (8 * i)));
  EXPECT_EQ(chip->Peek(kConfigBase, 16), expected);
}

}  // namespace
}  // namespace quillon::test
