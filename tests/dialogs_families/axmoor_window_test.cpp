// The Axmoor window on its simulated chips through the headless host: it
// connects and identifies the chip (the part name, the chip texts), programs
// and verifies the chosen regions, and writes the SPROM whole with its last
// byte on the parts that have one. What the chip holds is read from the
// simulated chip itself.
#include "dialogs/families/axmoor/dialog_axmoor.hpp"
#include "tests/dialogs_families/tazren_fixture.hpp"

namespace quillon::test {
namespace {

class AxmoorWindowTest : public SylvexDialogTest {
 protected:
  void SetUp() override {
    SylvexDialogTest::SetUp();
    const fs::path bin(QUILLON_BINARY_DIR);
    config.axmoor_algorithm = (bin / "FlashAlgorithm_Axmoor.a").string();
    config.axmoor_algorithm_rnd = (bin / "RandAlgorithm_Axmoor.a").string();
    config.axmoor_program_option_erase = config.axmoor_program_option_write = true;
    config.axmoor_program_option_verify = true;
    config.axmoor_program_option_offline_specific_program = false;
    config.axmoor_io_voltage_mv = 3300;
    // Each test ticks the regions it programs.
    config.axmoor_program_ldrom = config.axmoor_program_aprom = config.axmoor_program_nvm = false;
    config.axmoor_program_sprom = config.axmoor_program_config = false;
  }
  static bool HaveImages() { return fs::exists(fs::path(QUILLON_BINARY_DIR) / "FlashAlgorithm_Axmoor.a"); }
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
};

TEST_F(AxmoorWindowTest, ConnectsProgramsAndVerifiesTheChip) {
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  Attach("AXM120DE2AE");
  const auto* aprom = chip->Profile().FindRegion("APROM");
  const auto* ldrom = chip->Profile().FindRegion("LDROM");
  ASSERT_TRUE(aprom && ldrom);
  ASSERT_TRUE(chip->Load(aprom->base + 0x3000, std::vector<uint8_t>(0x100, 0x42)));
  const auto ap = RandomBytes(0x1A05, 3), ld = RandomBytes(0x240, 4);
  const std::string apFile = WriteBin("ap.bin", ap), ldFile = WriteBin("ld.bin", ld);
  CDialog_Axmoor d(&config, nullptr, families::kSeriesAxmoor, families::kSeriesAxmoor);
  d.m_bBatchQuestionSuppressed = 1;
  std::string part, info;
  host.OnNextModal([&](CDialog&) {
    ui::ClickDlgItem(d, IDC_CONNECT);
    ASSERT_TRUE(Connected(d)) << (BoxTexts().empty() ? "" : BoxTexts().back());
    part = Text(d, families::IDC_FAMILY_PART_NO);
    info = Text(d, 1020);
    host.AnswerFileDialog(apFile);
    ui::ClickDlgItem(d, families::IDC_TZ_APROM_FILE);
    host.AnswerFileDialog(ldFile);
    ui::ClickDlgItem(d, families::IDC_TZ_LDROM_FILE);
    ui::ClickDlgItem(d, families::IDC_TZ_CHECK_APROM);
    ui::ClickDlgItem(d, families::IDC_TZ_CHECK_LDROM);
    ui::ClickDlgItem(d, families::IDC_FAMILY_START);
    ASSERT_TRUE(PumpUntil([&] { return !BoxTexts().empty() && d.IsState(kStateConnected); }));
    ui::ClickDlgItem(d, IDC_CONNECT);
    ASSERT_TRUE(PumpUntil([&] { return d.IsState(kStateDisconnected); }));
    d.EndDialog(IDOK);
  });
  EXPECT_EQ(d.DoModal(), IDOK);
  EXPECT_EQ(BoxTexts(), std::vector<std::string>{"Programming flash, OK!"});
  EXPECT_EQ(part, "AXM120DE2AE");
  // Erased CONFIG words give the part no data flash.
  EXPECT_EQ(info, "LDROM:4K, APROM:64K, Data:0K, RAM:8K\nUID/UCID: ...") << info;
  EXPECT_EQ(chip->Peek(aprom->base, static_cast<uint32_t>(ap.size())), ap);
  EXPECT_EQ(chip->Peek(aprom->base + 0x3000, 0x100), std::vector<uint8_t>(0x100, 0xFF));
  EXPECT_EQ(chip->Peek(ldrom->base, static_cast<uint32_t>(ld.size())), ld);
}

// A ClyvexDE part has an SPROM in this window: it is programmed over its whole
// size, its last byte the window's.
TEST_F(AxmoorWindowTest, TheSpromIsWrittenWholeWithItsLastByte) {
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  Attach("CLV130DE2AE");
  const auto* sprom = chip->Profile().FindRegion("SPROM");
  ASSERT_TRUE(sprom) << "the ClyvexDE part has an SPROM";
  const auto data = RandomBytes(0x40, 5);
  const std::string file = WriteBin("sp.bin", data);
  CDialog_Axmoor d(&config, nullptr, families::kSeriesAxmoor, families::kSeriesAxmoor);
  d.m_bBatchQuestionSuppressed = 1;
  host.OnNextModal([&](CDialog&) {
    ui::ClickDlgItem(d, IDC_CONNECT);
    ASSERT_TRUE(Connected(d)) << (BoxTexts().empty() ? "" : BoxTexts().back());
    host.AnswerFileDialog(file);
    ui::ClickDlgItem(d, families::IDC_TZ_SPROM_FILE);
    d.SetDlgItemText(families::IDC_TZ_LAST_BYTE, "5A");
    ui::ClickDlgItem(d, families::IDC_TZ_CHECK_SPROM);
    ui::ClickDlgItem(d, families::IDC_FAMILY_START);
    ASSERT_TRUE(PumpUntil([&] { return !BoxTexts().empty() && d.IsState(kStateConnected); }));
    ui::ClickDlgItem(d, IDC_CONNECT);
    ASSERT_TRUE(PumpUntil([&] { return d.IsState(kStateDisconnected); }));
    d.EndDialog(IDOK);
  });
  EXPECT_EQ(d.DoModal(), IDOK);
  EXPECT_EQ(BoxTexts(), std::vector<std::string>{"Programming flash, OK!"});
  std::vector<uint8_t> expected(sprom->size, 0xFF);
  std::copy(data.begin(), data.end(), expected.begin());
  expected.back() = 0x5A;
  EXPECT_EQ(chip->Peek(sprom->base, sprom->size), expected);
}

}  // namespace
}  // namespace quillon::test

namespace quillon::test {
namespace {

// The firmware request is the three-label sequence of every window: the
// LDROM, APROM and Data Flash "File Name:" labels; the SPROM label takes no
// part, and other orders do nothing.
TEST_F(AxmoorWindowTest, TheThreeLabelSequenceMakesTheApromFileTheFirmwareImage) {
  config.axmoor_file_aprom = WriteBin("fw.bin", {1, 2, 3, 4});
  CDialog_Axmoor d(&config, nullptr, families::kSeriesAxmoor, families::kSeriesAxmoor);
  host.OnNextModal([&](CDialog&) {
    for (int id : {families::IDC_TZ_NAME_SPROM, families::IDC_TZ_NAME_APROM, families::IDC_TZ_NAME_LDROM,
                   families::IDC_TZ_NAME_DFLASH})
      ui::ClickDlgItem(d, id);
    EXPECT_FALSE(d.m_ProjectConfig.m_sessionFlag);
    for (int id : {families::IDC_TZ_NAME_DFLASH, families::IDC_TZ_NAME_LDROM, families::IDC_TZ_NAME_APROM})
      ui::ClickDlgItem(d, id);
    EXPECT_TRUE(d.m_ProjectConfig.m_sessionFlag);
    EXPECT_NE(d.m_ProjectConfig.m_sessionText[CAppConfig_All::kSessionFirmwareImage].find("fw.bin"), std::string::npos);
    d.EndDialog(IDOK);
  });
  EXPECT_EQ(d.DoModal(), IDOK);
}

}  // namespace
}  // namespace quillon::test
