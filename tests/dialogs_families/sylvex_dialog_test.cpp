// The Sylvex dialog end to end: connect, choose a HEX file, Start with erase,
// program and verify; the simulated chip's own flash holds the file.
#include "tests/dialogs_families/sylvex_fixture.hpp"

namespace quillon::test {
namespace {

TEST_F(SylvexDialogTest, ConnectChooseStartProgramsTheChipAndDisconnectReleasesTheClaim) {
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  const uint32_t at = 0x1000;
  auto data = RandomBytes(0x2345, 21);
  const fs::path hex = WriteHex(at, data);
  std::vector<uint8_t> old(0x800, 0x42);
  ASSERT_TRUE(chip->Load(0x40000, old));  // erased by the whole-chip erase
  host.AnswerMessageBoxWith([](const ui::HeadlessHost::MessageBoxRecord& b) {
    return (b.type & 0xF) == MB_YESNO ? IDNO : IDOK;  // batch question: No
  });
  host.AnswerFileDialog(hex.string());
  CDialog_Sylvex d(&config, nullptr, flows::kSeriesSylvex, flows::kSeriesSylvex);
  std::vector<std::string> versionTexts;
  host.OnNextModal([&](CDialog&) {
    ui::ClickDlgItem(d, IDC_CONNECT);
    ASSERT_TRUE(PumpUntil([&] { return d.IsState(kStateConnected) && Text(d, IDC_CONNECT) == "Disconnect"; }));
    EXPECT_TRUE(d.AdapterClaimed());
    EXPECT_EQ(Text(d, IDC_STATUS_TEXT).rfind("Chip Connected with Varrow", 0), 0u) << Text(d, IDC_STATUS_TEXT);
    ui::ClickDlgItem(d, families::IDC_SY_APROM_FILE);
    EXPECT_EQ(Text(d, families::IDC_SY_APROM_PATH), hex.string());
    EXPECT_NE(Text(d, families::IDC_SY_APROM_SIZE).find("checksum:"), std::string::npos);
    ui::ClickDlgItem(d, families::IDC_SY_START);
    ASSERT_TRUE(PumpUntil([&] {
      versionTexts.push_back(Text(d, IDC_VERSION_TEXT));
      return host.MessageBoxes().size() >= 2 && d.IsState(kStateConnected);
    }));
    ui::ClickDlgItem(d, IDC_CONNECT);
    ASSERT_TRUE(PumpUntil([&] { return d.IsState(kStateDisconnected) && !d.AdapterClaimed(); }));
    d.EndDialog(IDOK);
  });
  EXPECT_EQ(d.DoModal(), IDOK);

  // The chip's own flash: the HEX bytes at their address, everything else erased.
  EXPECT_EQ(chip->Peek(at, static_cast<uint32_t>(data.size())), data);
  EXPECT_EQ(chip->Peek(0, at), std::vector<uint8_t>(at, 0xFF));
  const uint32_t end = at + static_cast<uint32_t>(data.size());
  EXPECT_EQ(chip->Peek(end, 0x80000 - end), std::vector<uint8_t>(0x80000 - end, 0xFF));

  auto boxes = BoxTexts();
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[0].rfind("Do you want to use batch programming mode?", 0), 0u) << boxes[0];
  EXPECT_EQ(boxes[1], "Programming flash, OK!");
  // The progress texts the window showed while the worker ran.
  auto seen = [&](const std::string& prefix) {
    for (auto& t : versionTexts)
      if (t.rfind(prefix, 0) == 0) return true;
    return false;
  };
  EXPECT_TRUE(seen("Program ")) << "no program progress";
  EXPECT_TRUE(seen("Build: ")) << "no build text after the operation";
  EXPECT_EQ(config.axmoor_file_aprom, hex.string());
}

TEST_F(SylvexDialogTest, SettingAndOptionsAnswerThatTheyAreNotAvailable) {
  CDialog_Sylvex d(&config, nullptr, flows::kSeriesSylvex, flows::kSeriesSylvex);
  host.OnNextModal([&](CDialog&) {
    d.GetDlgItem(families::IDC_SY_SETTING)->EnableWindow(TRUE);
    ui::ClickDlgItem(d, families::IDC_SY_SETTING);
    d.EndDialog(IDOK);
  });
  d.DoModal();
  EXPECT_EQ(BoxTexts(), std::vector<std::string>{"This dialog is not available in this version."});
}

}  // namespace
}  // namespace quillon::test
