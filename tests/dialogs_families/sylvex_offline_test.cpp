// The Sylvex dialog builds an offline image in the adapter, the adapter programs
// a chip with it alone, and the dialog reads the stored data back on reconnect.
#include "tests/dialogs_families/sylvex_fixture.hpp"

namespace quillon::test {
namespace {

TEST_F(SylvexDialogTest, OfflineImageProgramsTheChipAloneAndIsReadBack) {
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  // An adapter id of its own: the other dialog tests claim theirs meanwhile.
  link::InProcessHub::Instance().DetachAll();
  sim::SimAdapterConfig cfg;
  cfg.adapterId = 0x77880F20u;
  adapter = std::make_shared<sim::SimAdapter>(cfg, chip);
  link::InProcessHub::Instance().Attach("a0", adapter);
  const uint32_t at = 0x1800;
  auto data = RandomBytes(0x1235, 33);
  const fs::path hex = WriteHex(at, data);
  config.axmoor_program_option_offline_mode = true;
  config.axmoor_program_option_use_offline_mode_password = false;
  host.AnswerMessageBoxWith([](const ui::HeadlessHost::MessageBoxRecord&) { return IDOK; });
  host.AnswerFileDialog(hex.string());
  CDialog_Sylvex d(&config, nullptr, flows::kSeriesSylvex, flows::kSeriesSylvex);
  std::map<int, std::vector<uint8_t>> readBack;
  std::string settingsText;
  host.OnNextModal([&](CDialog&) {
    ui::ClickDlgItem(d, IDC_CONNECT);
    ASSERT_TRUE(PumpUntil([&] { return d.IsState(kStateConnected) && Text(d, IDC_CONNECT) == "Disconnect"; }));
    ui::ClickDlgItem(d, families::IDC_SY_APROM_FILE);
    ui::ClickDlgItem(d, families::IDC_SY_START);
    ASSERT_TRUE(PumpUntil([&] {
      for (const auto& t : BoxTexts())
        if (t == "Programming offline flash, OK!") return d.IsState(kStateConnected);
      return false;
    })) << (BoxTexts().empty() ? "" : BoxTexts().back());
    // Disconnect and connect again: the dialog reads what the adapter holds.
    ui::ClickDlgItem(d, IDC_CONNECT);
    ASSERT_TRUE(PumpUntil([&] { return d.IsState(kStateDisconnected) && Text(d, IDC_CONNECT) == "Connect"; }));
    ui::ClickDlgItem(d, IDC_CONNECT);
    ASSERT_TRUE(PumpUntil([&] { return d.IsState(kStateConnected) && Text(d, IDC_CONNECT) == "Disconnect"; }));
    readBack = d.OfflineData();
    settingsText = d.OfflineSettingsText().str();
    ui::ClickDlgItem(d, IDC_CONNECT);
    ASSERT_TRUE(PumpUntil([&] { return d.IsState(kStateDisconnected); }));
    d.EndDialog(IDOK);
  });
  EXPECT_EQ(d.DoModal(), IDOK);

  // The image went to the adapter, not to the chip.
  EXPECT_EQ(chip->Peek(at, 16), std::vector<uint8_t>(16, 0xFF));
  auto run = adapter->RunOfflineImage();
  ASSERT_TRUE(run.ok) << run.error;
  EXPECT_EQ(chip->Peek(at, static_cast<uint32_t>(data.size())), data);
  EXPECT_EQ(chip->Peek(0, at), std::vector<uint8_t>(at, 0xFF));

  // Read back as stored: the APROM range from its HEX start, whole words.
  ASSERT_EQ(readBack.count(flows::kRegionAprom), 1u);
  const auto& aprom = readBack[flows::kRegionAprom];
  ASSERT_GE(aprom.size(), data.size());
  EXPECT_TRUE(std::equal(data.begin(), data.end(), aprom.begin()));
  EXPECT_NE(settingsText.find("Offline programming data created on"), std::string::npos) << settingsText;
  EXPECT_NE(settingsText.find("* Target chip type: "), std::string::npos) << settingsText;
}

}  // namespace
}  // namespace quillon::test
