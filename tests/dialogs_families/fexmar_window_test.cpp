// The Fexmar window on its simulated Vizolrat and Urvazol chips through the
// headless host: it connects and identifies the chip (the part name, the chip
// texts), programs and verifies the chosen regions and CONFIG, and refuses a
// chip of the other series. What the chip holds is read from the simulated
// chip itself.
#include "catalogue/series.hpp"
#include "dialogs/families/fexmar/dialog_fexmar.hpp"
#include "tests/dialogs_families/tazren_fixture.hpp"

namespace quillon::test {
namespace {

class FexmarWindowTest : public SylvexDialogTest {
 protected:
  void SetUp() override {
    SylvexDialogTest::SetUp();
    const fs::path bin(QUILLON_BINARY_DIR);
    config.fexmar_algorithm = (bin / "FlashAlgorithm_Fexmar.a").string();
    config.fexmar_algorithm_rnd = (bin / "RandAlgorithm_Fexmar.a").string();
    config.fexmar_program_option_erase = config.fexmar_program_option_write = true;
    config.fexmar_program_option_verify = true;
    config.fexmar_program_option_offline_specific_program = false;
    config.fexmar_io_voltage_mv = 3300;
    config.fexmar_suppy_power = true;
    config.fexmar_ram_address = 0x20000000u;
    config.fexmar_ram_size = 0x2000;
    config.fexmar_ram_stack_size = config.fexmar_ram_stack_size_rnd = 1024;
    // Each test ticks the regions it programs.
    config.fexmar_program_ldrom = config.fexmar_program_aprom = config.fexmar_program_nvm = false;
    config.fexmar_program_config = false;
  }
  static bool HaveImages() { return fs::exists(fs::path(QUILLON_BINARY_DIR) / "FlashAlgorithm_Fexmar.a"); }
  void Attach(const char* part) {
    std::optional<sim::ChipProfile> p = sim::FindChip(part);
    ASSERT_TRUE(p.has_value()) << part;
    link::InProcessHub::Instance().DetachAll();
    chip = std::make_shared<sim::SimTarget>(*p);
    adapter = std::make_shared<sim::SimAdapter>(sim::SimAdapterConfig{}, chip);
    link::InProcessHub::Instance().Attach("a0", adapter);
  }
  std::string WriteBin(const char* name, const std::vector<uint8_t>& data) {
    const fs::path p = home_ / name;
    std::ofstream(p, std::ios::binary)
        .write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
    return p.string();
  }
  bool Connected(families::CFlowFamilyDialog& d) {
    return PumpUntil([&] { return d.IsState(kStateConnected) && Text(d, IDC_CONNECT) == "Disconnect"; });
  }
  uint32_t ChipWord(uint32_t address) {
    const auto b = chip->Peek(address, 4);
    return b[0] | b[1] << 8 | b[2] << 16 | uint32_t(b[3]) << 24;
  }
};

// LDROM, APROM and CONFIG chosen: the chip holds both images, its CONFIG the
// window's words (written after the regions), the rest of APROM erased.
TEST_F(FexmarWindowTest, ConnectsProgramsAndVerifiesTheChipWithConfig) {
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  Attach("Urvazol");
  const auto* aprom = chip->Profile().FindRegion("APROM");
  const auto* ldrom = chip->Profile().FindRegion("LDROM");
  ASSERT_TRUE(aprom && ldrom);
  ASSERT_TRUE(chip->Load(aprom->base + 0x3000, std::vector<uint8_t>(0x100, 0x42)));
  // The words to write: the history's first row, which the window shows.
  config.fexmar_config_history = {{0xFFFFFF7Fu, 0xFFFFFFFFu}};
  const auto ap = RandomBytes(0x1A05, 3), ld = RandomBytes(0x240, 4);
  const std::string apFile = WriteBin("ap.bin", ap), ldFile = WriteBin("ld.bin", ld);
  CDialog_Fexmar d(&config, nullptr, families::kSeriesUrvazol, families::kSeriesUrvazol);
  d.m_bBatchQuestionSuppressed = 1;
  d.m_bConfirmSuppressed = 1;
  std::string part, info, configText;
  host.OnNextModal([&](CDialog&) {
    ui::ClickDlgItem(d, IDC_CONNECT);
    ASSERT_TRUE(Connected(d)) << (BoxTexts().empty() ? "" : BoxTexts().back());
    part = Text(d, families::IDC_FAMILY_PART_NO);
    info = Text(d, 1020);
    configText = Text(d, 1637);
    host.AnswerFileDialog(apFile);
    ui::ClickDlgItem(d, families::IDC_TZ_APROM_FILE);
    host.AnswerFileDialog(ldFile);
    ui::ClickDlgItem(d, families::IDC_TZ_LDROM_FILE);
    ui::ClickDlgItem(d, families::IDC_TZ_CHECK_APROM);
    ui::ClickDlgItem(d, families::IDC_TZ_CHECK_LDROM);
    ui::ClickDlgItem(d, 1015);
    ui::ClickDlgItem(d, families::IDC_FAMILY_START);
    ASSERT_TRUE(PumpUntil([&] { return !BoxTexts().empty() && d.IsState(kStateConnected); }));
    ui::ClickDlgItem(d, IDC_CONNECT);
    ASSERT_TRUE(PumpUntil([&] { return d.IsState(kStateDisconnected); }));
    d.EndDialog(IDOK);
  });
  EXPECT_EQ(d.DoModal(), IDOK);
  ASSERT_FALSE(BoxTexts().empty());
  EXPECT_EQ(BoxTexts().back(), "Programming flash, OK!");
  EXPECT_EQ(part, "URV519ZE2AE");
  EXPECT_EQ(info, "LDROM:4K, APROM:64K, Data:0K, RAM:8K\nUID/UCID: ...") << info;
  // The shown words are the ones written.
  EXPECT_EQ(configText, "0xFFFFFF7F");
  EXPECT_EQ(ChipWord(0x300000u), 0xFFFFFF7Fu);
  EXPECT_EQ(chip->Peek(aprom->base, static_cast<uint32_t>(ap.size())), ap);
  EXPECT_EQ(chip->Peek(aprom->base + 0x3000, 0x100), std::vector<uint8_t>(0x100, 0xFF));
  EXPECT_EQ(chip->Peek(ldrom->base, static_cast<uint32_t>(ld.size())), ld);
}

// A Vizolrat chip in the Urvazol window: the series question names it, and No
// leaves the window disconnected with the chip untouched.
TEST_F(FexmarWindowTest, AChipOfTheOtherSeriesIsNamedAndNotTaken) {
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  Attach("Vizolrat");
  const auto* aprom = chip->Profile().FindRegion("APROM");
  ASSERT_TRUE(aprom);
  const auto before = RandomBytes(0x100, 9);
  ASSERT_TRUE(chip->Load(aprom->base, before));
  CDialog_Fexmar d(&config, nullptr, families::kSeriesUrvazol, families::kSeriesUrvazol);
  host.AnswerMessageBox(IDNO);
  host.OnNextModal([&](CDialog&) {
    ui::ClickDlgItem(d, IDC_CONNECT);
    ASSERT_TRUE(PumpUntil([&] { return !BoxTexts().empty() && d.IsState(kStateDisconnected); }));
    d.EndDialog(IDOK);
  });
  EXPECT_EQ(d.DoModal(), IDOK);
  ASSERT_EQ(BoxTexts().size(), 1u);
  EXPECT_NE(BoxTexts()[0].find("Vizolrat"), std::string::npos) << BoxTexts()[0];
  EXPECT_EQ(chip->Peek(aprom->base, 0x100), before);
}

// The same chip answered with Yes: the window closes on the Vizolrat series,
// and the window of that series takes the chip.
TEST_F(FexmarWindowTest, AChipOfTheOtherSeriesSwitchesToItsWindowOnYes) {
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  Attach("Vizolrat");
  config.default_chip = 15;  // the Urvazol series
  std::string question;
  {
    CDialog_Fexmar d(&config, nullptr, families::kSeriesUrvazol, families::kSeriesUrvazol);
    host.AnswerMessageBox(IDYES);
    host.OnNextModal([&](CDialog&) {
      ui::ClickDlgItem(d, IDC_CONNECT);
      PumpUntil([&] { return !BoxTexts().empty() && d.IsState(kStateIdle); });
    });
    EXPECT_EQ(d.DoModal(), IDOK);
    ASSERT_EQ(BoxTexts().size(), 1u);
    question = BoxTexts()[0];
  }
  EXPECT_NE(question.find("Vizolrat"), std::string::npos) << question;
  EXPECT_NE(question.find("Switch to correct chip series?"), std::string::npos) << question;
  const catalogue::SeriesEntry* next = catalogue::GetSeries(config.default_chip);
  ASSERT_NE(next, nullptr);
  ASSERT_EQ(next->seriesId, families::kSeriesVizolrat);
  CDialog_Fexmar d(&config, nullptr, next->seriesId, next->seriesId);
  std::string part;
  host.OnNextModal([&](CDialog&) {
    ui::ClickDlgItem(d, IDC_CONNECT);
    ASSERT_TRUE(Connected(d)) << (BoxTexts().empty() ? "" : BoxTexts().back());
    part = Text(d, families::IDC_FAMILY_PART_NO);
    ui::ClickDlgItem(d, IDC_CONNECT);
    ASSERT_TRUE(PumpUntil([&] { return d.IsState(kStateDisconnected); }));
    d.EndDialog(IDOK);
  });
  EXPECT_EQ(d.DoModal(), IDOK);
  EXPECT_EQ(BoxTexts().size(), 1u);
  EXPECT_EQ(part.rfind("VZR", 0), 0u) << part;
}

}  // namespace
}  // namespace quillon::test
