// The Gorzak window: it names the connected part and its board flash, offers
// the SPI channel under "&Device", and a Start writes all three CONFIG words
// the window shows into the chip's next free slot.
#include <cstring>
#include <fstream>

#include "config/config.hpp"
#include "dialogs/families/gorzak/dialog_gorzak.hpp"
#include "flows/families/gorzak.hpp"
#include "sim/target/sim_target.hpp"
#include "tests/dialogs_families/family_window_fixture.hpp"
#include "tests/support/posts_handled.hpp"

namespace quillon::test {
namespace {

class GorzakWindowTest : public FamilyWindowTest {
 protected:
  void SetUp() override {
    FamilyWindowTest::SetUp();
    link::InProcessHub::Instance().DetachAll();
    auto profile = sim::FindChip("GZK001KE2AE");
    ASSERT_TRUE(profile.has_value());
    chip = std::make_shared<sim::SimTarget>(*profile);
    if (!chip->ExternalFlash()) {
      ASSERT_TRUE(chip->AttachExternalFlash(std::make_shared<sim::SpiFlash>(0x400000u)));
    }
    adapter = std::make_shared<sim::SimAdapter>(sim::SimAdapterConfig{}, chip);
    link::InProcessHub::Instance().Attach("a0", adapter);
    ASSERT_TRUE(config.Load(GetDefaultConfigPath(0).c_str(), "project_v1"));
  }
  bool HaveImages() const { return fs::exists(fs::path(QUILLON_BINARY_DIR) / "FlashAlgorithm_Gorzak_Ext.a"); }
};

TEST_F(GorzakWindowTest, TheConnectedPartAndItsBoardFlashAreShownAndTheChannelIsChosenInTheMenu) {
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  CDialog_Gorzak d(&config, nullptr, flows::kSeriesGorzak, flows::kSeriesGorzak);
  host.OnNextModal([&](CDialog&) {
    CMenu* bar = d.GetMenu();
    ASSERT_NE(bar, nullptr);
    CString text;
    bar->GetMenuString(2, text, MF_BYPOSITION);
    EXPECT_EQ(text.str(), "&Device");
    CMenu* spi = bar->GetSubMenu(2) ? bar->GetSubMenu(2)->GetSubMenu(0) : nullptr;
    ASSERT_NE(spi, nullptr);
    ASSERT_EQ(spi->GetMenuItemCount(), 2);
    spi->GetMenuString(0, text, MF_BYPOSITION);
    EXPECT_EQ(text.str(), "SPI Internal");
    spi->GetMenuString(1, text, MF_BYPOSITION);
    EXPECT_EQ(text.str(), "SPI External");
    // The internal channel first.
    EXPECT_EQ(d.SpiChannel(), 0);
    EXPECT_NE(spi->GetMenuState(0, MF_BYPOSITION) & MF_CHECKED, 0u);

    ui::ClickDlgItem(d, IDC_CONNECT);
    ASSERT_TRUE(Connected(d)) << WorkerStateName(d.GetState());
    CString partNo, info;
    d.GetDlgItemText(1067, partNo);
    d.GetDlgItemText(1020, info);
    EXPECT_EQ(partNo.str(), "GZK001KE2AE");
    // No flash of its own for code: the board flash and the RAM.
    EXPECT_EQ(info.str().rfind("SPI Flash:", 0), 0u) << info.str();
    EXPECT_EQ(info.str().find("SPI Flash:0"), std::string::npos) << info.str();

    // The external channel is marked, and the connected chip identified again through it.
    d.SendMessage(WM_COMMAND, families::kGorzakSpiCommands[1], 0);
    EXPECT_EQ(d.SpiChannel(), 1);
    EXPECT_NE(spi->GetMenuState(1, MF_BYPOSITION) & MF_CHECKED, 0u);
    EXPECT_EQ(spi->GetMenuState(0, MF_BYPOSITION) & MF_CHECKED, 0u);
    EXPECT_TRUE(PumpUntil([&] { return PostsHandled() && d.IsState(kStateConnected); }));
    ui::ClickDlgItem(d, IDC_CONNECT);
    EXPECT_TRUE(PumpUntil([&] { return d.IsState(kStateDisconnected); }));
    d.EndDialog(IDOK);
  });
  EXPECT_EQ(d.DoModal(), IDOK);
}

// The three CONFIG words the window shows (the history's first row) go into
// the chip's first free slot, CONFIG2 with them.
TEST_F(GorzakWindowTest, AStartWritesTheThreeShownConfigWordsIntoTheNextFreeSlot) {
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  config.Gorzak_config_history.clear();
  config.Gorzak_config_history.push_back({0xFFFFFF7Fu, 0x12345678u, 0x9ABCDEF0u, 0xFFFFFFFFu});
  config.cazmir_program_config = true;
  config.cazmir_program_ext = false;
  config.Gorzak_program_securekey = false;
  config.cazmir_program_option_erase = config.cazmir_program_option_write = true;
  config.cazmir_program_option_verify = true;
  config.cazmir_program_option_offline_mode = false;
  CDialog_Gorzak d(&config, nullptr, flows::kSeriesGorzak, flows::kSeriesGorzak);
  d.m_bBatchQuestionSuppressed = 1;
  d.m_bConfirmSuppressed = 1;
  RunSteps steps;
  steps.beforeConnect = [&] {
    CString config2;
    d.GetDlgItemText(families::IDC_FAMILY_CONFIG2, config2);
    EXPECT_EQ(config2.str(), "0x9ABCDEF0");
  };
  const bool done = ConnectAndStart(d, steps);
  ASSERT_TRUE(done);
  EXPECT_EQ(host.MessageBoxes().back().text, "Programming flash, OK!") << BoxTexts().back();
  const uint32_t words[4] = {0xFFFFFFFFu, 0xFFFFFF7Fu, 0x12345678u, 0x9ABCDEF0u};
  std::vector<uint8_t> slot(16);
  std::memcpy(slot.data(), words, 16);
  EXPECT_EQ(chip->Peek(0x300000, 16), slot);
}

}  // namespace
}  // namespace quillon::test
