// The Bexlorn window on its simulated chips through the headless host: it
// connects to an Erzvin part, programs APROM and the SPROM whole with its last
// byte, and keeps the CONFIG history of the part's sub-series. What the chip
// holds is read from the simulated chip itself.
#include "dialogs/families/bexlorn/dialog_bexlorn.hpp"
#include "tests/dialogs_families/tazren_fixture.hpp"

namespace quillon::test {
namespace {

class BexlornWindowTest : public SylvexDialogTest {
 protected:
  void SetUp() override {
    SylvexDialogTest::SetUp();
    const fs::path bin(QUILLON_BINARY_DIR);
    config.bexlorn_algorithm = (bin / "FlashAlgorithm_Bexlorn.a").string();
    config.erzvin_algorithm = (bin / "FlashAlgorithm_Bexlorn.a").string();
    config.bexlorn_algorithm_rnd = (bin / "RandAlgorithm_Bexlorn.a").string();
    config.bexlorn_program_option_erase = config.bexlorn_program_option_write = true;
    config.bexlorn_program_option_verify = true;
    config.bexlorn_program_option_offline_specific_program = false;
    config.bexlorn_io_voltage_mv = 3300;
    config.bexlorn_program_ldrom = config.bexlorn_program_aprom = config.bexlorn_program_nvm = false;
    config.bexlorn_program_sprom = config.bexlorn_program_config = false;
  }
  static bool HaveImages() { return fs::exists(fs::path(QUILLON_BINARY_DIR) / "FlashAlgorithm_Bexlorn.a"); }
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

TEST_F(BexlornWindowTest, ProgramsApromAndTheSpromWithItsLastByte) {
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  Attach("ERZ295FD2AE");
  const auto* aprom = chip->Profile().FindRegion("APROM");
  const auto* sprom = chip->Profile().FindRegion("SPROM");
  ASSERT_TRUE(aprom && sprom) << "the Erzvin part has an SPROM";
  const auto ap = RandomBytes(0x1A05, 3), sp = RandomBytes(0x40, 5);
  const std::string apFile = WriteBin("ap.bin", ap), spFile = WriteBin("sp.bin", sp);
  CDialog_Bexlorn d(&config, nullptr, families::kSeriesBexlorn, families::kSeriesBexlorn);
  d.m_bBatchQuestionSuppressed = 1;
  std::string part;
  host.OnNextModal([&](CDialog&) {
    ui::ClickDlgItem(d, IDC_CONNECT);
    ASSERT_TRUE(Connected(d)) << (BoxTexts().empty() ? "" : BoxTexts().back());
    part = Text(d, families::IDC_FAMILY_PART_NO);
    host.AnswerFileDialog(apFile);
    ui::ClickDlgItem(d, families::IDC_TZ_APROM_FILE);
    host.AnswerFileDialog(spFile);
    ui::ClickDlgItem(d, families::IDC_TZ_SPROM_FILE);
    d.SetDlgItemText(families::IDC_TZ_LAST_BYTE, "5A");
    ui::ClickDlgItem(d, families::IDC_TZ_CHECK_APROM);
    ui::ClickDlgItem(d, families::IDC_TZ_CHECK_SPROM);
    ui::ClickDlgItem(d, families::IDC_FAMILY_START);
    ASSERT_TRUE(PumpUntil([&] { return !BoxTexts().empty() && d.IsState(kStateConnected); }));
    ui::ClickDlgItem(d, IDC_CONNECT);
    ASSERT_TRUE(PumpUntil([&] { return d.IsState(kStateDisconnected); }));
    d.EndDialog(IDOK);
  });
  EXPECT_EQ(d.DoModal(), IDOK);
  EXPECT_EQ(BoxTexts(), std::vector<std::string>{"Programming flash, OK!"});
  EXPECT_EQ(part, "ERZ295FD2AE");
  EXPECT_EQ(chip->Peek(aprom->base, static_cast<uint32_t>(ap.size())), ap);
  auto expected = sp;
  expected.resize(sprom->size, 0xFF);
  expected.back() = 0x5A;
  EXPECT_EQ(chip->Peek(sprom->base, sprom->size), expected);
}

}  // namespace
}  // namespace quillon::test
