// The Nyxar window on a simulated adapter with its series' chip: the clock
// combo that chooses where the connect's search starts and keeps the clock it
// found, the unlock codes that open a locked side at the connect, and the
// chip's protection and life-cycle stage in the chip information.
#include "dialogs/families/nyxar/dialog_nyxar.hpp"
#include "dialogs/settings/keys/dialog_secret_words.hpp"
#include "flows/families/nyxar.hpp"
#include "tests/dialogs_families/sylvex_fixture.hpp"
#include "tests/support/posts_handled.hpp"

namespace quillon::test {
namespace {

constexpr std::array<uint32_t, 4> kNyxarSecureCode{0x13572468u, 0x24681357u, 0x0BADF00Du, 0x600DCAFEu};

class NyxarWindow : public SylvexDialogTest {
 protected:
  void SetUp() override {
    SylvexDialogTest::SetUp();
    const fs::path bin(QUILLON_BINARY_DIR);
    config.nyxar_algorithm_s = (bin / "FlashAlgorithm_Nyxar.a").string();
    config.nyxar_algorithm_rnd_s = (bin / "RandAlgorithm_Nyxar.a").string();
    config.nyxar_algorithm_ns = (bin / "FlashAlgorithm_Nyxar_NS.a").string();
    config.nyxar_algorithm_rnd_ns = (bin / "RandAlgorithm_Nyxar_NS.a").string();
    config.nyxar_io_voltage_mv = 3300;
  }
  bool HaveNyxarImages() { return fs::exists(fs::path(QUILLON_BINARY_DIR) / "FlashAlgorithm_Nyxar.a"); }
  // The Nyxar chip behind an adapter that drives the clock up to 12 MHz.
  void UseNyxarChip(uint32_t targetMaxKHz, bool secureLocked) {
    link::InProcessHub::Instance().DetachAll();
    auto profile = sim::PartChip("Morzik");
    ASSERT_TRUE(profile.has_value());
    if (secureLocked) profile->dpmSecurePassword = kNyxarSecureCode;
    chip = std::make_shared<sim::SimTarget>(*profile);
    sim::SimAdapterConfig fast;
    fast.generation = 2;
    fast.targetMaxClockKHz = targetMaxKHz;
    adapter = std::make_shared<sim::SimAdapter>(fast, chip);
    link::InProcessHub::Instance().Attach("a0", adapter);
  }
  bool Connect(CDialog_Nyxar& d) {
    ui::ClickDlgItem(d, IDC_CONNECT);
    return PumpUntil(
        [&] { return PostsHandled() && d.IsState(kStateConnected) && Text(d, IDC_CONNECT) == "Disconnect"; });
  }
  void DisconnectAndClose(CDialog_Nyxar& d) {
    ui::ClickDlgItem(d, IDC_CONNECT);
    EXPECT_TRUE(PumpUntil([&] { return d.IsState(kStateDisconnected); }));
    d.EndDialog(IDOK);
  }
};

TEST_F(NyxarWindow, ClockComboStartsTheSearchAndKeepsTheClockFound) {
  if (!HaveNyxarImages()) GTEST_SKIP() << "target images not built";
  UseNyxarChip(9000, false);
  config.nyxar_ice_max_clock = 5000;
  CDialog_Nyxar d(&config, nullptr, flows::kSeriesNyxar, flows::kSeriesNyxar);
  d.m_bBatchQuestionSuppressed = 1;
  std::vector<std::string> rows;
  int shown = -1, kept = 0;
  bool enabledBefore = false, enabledConnected = true;
  host.OnNextModal([&](CDialog&) {
    rows = ComboRows(d, families::IDC_NX_CLOCK);
    auto* box = static_cast<CComboBox*>(d.GetDlgItem(families::IDC_NX_CLOCK));
    shown = box->GetCurSel();
    enabledBefore = box->IsWindowEnabled();
    // 12 MHz chosen: the chip answers at 8 MHz, the next clock down.
    ASSERT_TRUE(ui::SelectComboItem(box->m_hWnd, 3));
    ASSERT_TRUE(Connect(d));
    enabledConnected = box->IsWindowEnabled();
    kept = config.nyxar_ice_max_clock;
    DisconnectAndClose(d);
  });
  EXPECT_EQ(d.DoModal(), IDOK);
  EXPECT_EQ(rows, (std::vector<std::string>{"4MHz", "6MHz", "8MHz", "12MHz"}));
  EXPECT_EQ(shown, 0);  // 5000 is none of them
  EXPECT_TRUE(enabledBefore);
  EXPECT_FALSE(enabledConnected);
  EXPECT_EQ(kept, 8000);
}

TEST_F(NyxarWindow, UnlockCodesOpenTheLockedSecureSideAndTheTipShowsProtection) {
  if (!HaveNyxarImages()) GTEST_SKIP() << "target images not built";
  UseNyxarChip(0, true);
  config.nyxar_dpms_keycode_enable = true;
  config.nyxar_dpms_keycode0 = kNyxarSecureCode[0], config.nyxar_dpms_keycode1 = kNyxarSecureCode[1];
  config.nyxar_dpms_keycode2 = kNyxarSecureCode[2], config.nyxar_dpms_keycode3 = kNyxarSecureCode[3];
  CDialog_Nyxar d(&config, nullptr, flows::kSeriesNyxar, flows::kSeriesNyxar);
  d.m_bBatchQuestionSuppressed = 1;
  std::string tip, line;
  bool apromEnabled = false;
  host.OnNextModal([&](CDialog&) {
    ASSERT_TRUE(Connect(d));
    d.Lock();
    tip = d.m_strPartInfoTip.str();
    d.Unlock();
    line = Text(d, IDC_CHIP_INFO);
    apromEnabled = d.GetDlgItem(families::IDC_NX_CHECK_APROM)->IsWindowEnabled();
    DisconnectAndClose(d);
  });
  EXPECT_EQ(d.DoModal(), IDOK);
  // The secure side is the debugger's: its APROM can be chosen.
  EXPECT_TRUE(apromEnabled);
  EXPECT_NE(tip.find("UID:11223344-55667788-99AABBCC-DDEEFF00"), std::string::npos) << tip;
  EXPECT_NE(tip.find("\nDPM_S:"), std::string::npos) << tip;
  EXPECT_NE(tip.find("\nPLM:Vendor Stage"), std::string::npos) << tip;
  EXPECT_NE(line.find("UID/UCID"), std::string::npos) << line;
}

TEST_F(NyxarWindow, DpmPasswordAndScramblingLinksKeepTheirSettings) {
  config.nyxar_dpms_keycode_enable = false;
  config.nyxar_dflash_scramble_enable = false;
  CDialog_Nyxar d(&config, nullptr, flows::kSeriesNyxar, flows::kSeriesNyxar);
  bool dpmEnabled = false, scramblingEnabled = true;
  std::array<int, 2> shownEnable{-1, -1};
  host.OnNextModal([&](CDialog&) {
    dpmEnabled = d.GetDlgItem(families::IDC_NX_DPM_PASSWORD)->IsWindowEnabled();
    // Scrambling is the secure data flash's: it waits for a chip.
    scramblingEnabled = d.GetDlgItem(families::IDC_NX_DATA_SCRAMBLING)->IsWindowEnabled();
    host.OnNextModal([&](CDialog& dpm) {
      auto& words = static_cast<CDialogDPMPassword&>(dpm);
      shownEnable = words.m_nEnable;
      words.m_nEnable = {1, 0};
      words.m_uWord = {1, 2, 3, 4, 5, 6, 7, 8};
      words.EndDialog(IDOK);
    });
    d.OnDpmPassword();
    host.OnNextModal([&](CDialog& scrambling) {
      auto& words = static_cast<CDialogDataScrambling&>(scrambling);
      words.m_nEnable[0] = 1;
      words.m_uWord[0] = 0xA5A55A5Au;
      words.EndDialog(IDOK);
    });
    d.OnDataScrambling();
    d.EndDialog(IDOK);
  });
  EXPECT_EQ(d.DoModal(), IDOK);
  EXPECT_TRUE(dpmEnabled);
  EXPECT_FALSE(scramblingEnabled);
  EXPECT_EQ(shownEnable, (std::array<int, 2>{0, 0}));
  EXPECT_TRUE(config.nyxar_dpms_keycode_enable);
  EXPECT_FALSE(config.nyxar_dpmns_keycode_enable);
  EXPECT_EQ(config.nyxar_dpms_keycode3, 4u);
  EXPECT_EQ(config.nyxar_dpmns_keycode0, 5u);
  EXPECT_TRUE(config.nyxar_dflash_scramble_enable);
  EXPECT_EQ(config.nyxar_dflash_scramble_key, 0xA5A55A5Au);
}

}  // namespace
}  // namespace quillon::test
