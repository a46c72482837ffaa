// The Uzvarn window on its simulated chips through the headless host: it
// connects, programs APROM and writes the secure-boot key and the OTP bytes its
// selections ask for, read from the simulated chip itself; a key file of the
// wrong length is refused with nothing written.
#include "dialogs/families/uzvarn/dialog_uzvarn.hpp"
#include "tests/dialogs_families/tazren_fixture.hpp"

namespace quillon::test {
namespace {

class UzvarnWindowTest : public SylvexDialogTest {
 protected:
  void SetUp() override {
    SylvexDialogTest::SetUp();
    const fs::path bin(QUILLON_BINARY_DIR);
    config.Wozrik_algorithm = (bin / "FlashAlgorithm_Wozrik.a").string();
    config.Wozrik_algorithm_rnd = (bin / "RandAlgorithm_Wozrik.a").string();
    config.Wozrik_program_option_erase = config.Wozrik_program_option_write = true;
    config.Wozrik_program_option_verify = true;
    config.Wozrik_program_option_offline_specific_program = false;
    config.Wozrik_io_voltage_mv = 3300;
    config.Wozrik_program_ldrom = config.Wozrik_program_aprom = config.Wozrik_program_nvm = false;
    config.Wozrik_program_sprom = config.Wozrik_program_config = config.Wozrik_program_kprom = false;
    config.Wozrik_program_securekey = config.Wozrik_program_otp = false;
  }
  static bool HaveImages() { return fs::exists(fs::path(QUILLON_BINARY_DIR) / "FlashAlgorithm_Wozrik.a"); }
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
  // Connect, choose the APROM file, tick APROM, Secure Key and OTP, Start.
  void Run(const std::string& apFile) {
    CDialog_Uzvarn d(&config, nullptr, families::kSeriesUzvarn, families::kSeriesUzvarn);
    d.m_bBatchQuestionSuppressed = 1;
    host.OnNextModal([&](CDialog&) {
      ui::ClickDlgItem(d, IDC_CONNECT);
      ASSERT_TRUE(Connected(d)) << (BoxTexts().empty() ? "" : BoxTexts().back());
      host.AnswerFileDialog(apFile);
      ui::ClickDlgItem(d, families::IDC_PV_APROM_FILE);
      ui::ClickDlgItem(d, families::IDC_PV_CHECK_APROM);
      ui::ClickDlgItem(d, families::IDC_UZ_CHECK_SECURE_KEY);
      ui::ClickDlgItem(d, families::IDC_UZ_CHECK_OTP);
      ui::ClickDlgItem(d, families::IDC_FAMILY_START);
      ASSERT_TRUE(PumpUntil([&] { return !BoxTexts().empty() && d.IsState(kStateConnected); }));
      ui::ClickDlgItem(d, IDC_CONNECT);
      ASSERT_TRUE(PumpUntil([&] { return d.IsState(kStateDisconnected); }));
      d.EndDialog(IDOK);
    });
    EXPECT_EQ(d.DoModal(), IDOK);
  }
};

TEST_F(UzvarnWindowTest, ProgramsTheImageTheSecureKeyAndTheOtp) {
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  for (const char* part : {"Uzvarn", "Vexlin"}) {
    SCOPED_TRACE(part);
    const bool vexlin = std::string(part) == "Vexlin";
    Attach(part);
    host.ClearRecords();
    // The last run stored its ticks: each run ticks its own.
    config.Wozrik_program_aprom = config.Wozrik_program_securekey = config.Wozrik_program_otp = false;
    const auto ap = RandomBytes(0x1A05, 3), key = RandomBytes(vexlin ? 64 : 32, 4), otp = RandomBytes(0x30, 5);
    config.Wozrik_file_securekey = WriteBin("key.bin", key);
    config.Wozrik_file_otp = WriteBin("otp.bin", otp);
    Run(WriteBin("ap.bin", ap));
    EXPECT_EQ(BoxTexts(), std::vector<std::string>{"Programming flash, OK!"});
    EXPECT_EQ(chip->Peek(0, static_cast<uint32_t>(ap.size())), ap);
    std::vector<uint8_t> record = key;
    if (!vexlin)
      for (size_t i = 0; i < record.size(); i += 4) std::reverse(record.begin() + i, record.begin() + i + 4);
    record.insert(record.end(), {1, 0, 0, 0});
    EXPECT_EQ(chip->Peek(0x0060C100u, static_cast<uint32_t>(record.size())), record);
    EXPECT_EQ(chip->Peek(0x00310000u, static_cast<uint32_t>(otp.size())), otp);
  }
}

TEST_F(UzvarnWindowTest, AKeyFileOfTheWrongLengthIsRefusedWithNothingWritten) {
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  Attach("Uzvarn");
  const auto ap = RandomBytes(0x800, 6);
  ASSERT_TRUE(chip->Load(0, std::vector<uint8_t>(0x100, 0x42)));
  config.Wozrik_file_securekey = WriteBin("key.bin", RandomBytes(64, 7));
  config.Wozrik_file_otp = WriteBin("otp.bin", RandomBytes(0x10, 8));
  Run(WriteBin("ap.bin", ap));
  ASSERT_EQ(BoxTexts().size(), 1u);
  EXPECT_NE(BoxTexts()[0].find("Invalid Secure Boot Key file!"), std::string::npos) << BoxTexts()[0];
  EXPECT_EQ(chip->Peek(0, 0x100), std::vector<uint8_t>(0x100, 0x42));
  EXPECT_EQ(chip->Peek(0x0060C100u, 36), std::vector<uint8_t>(36, 0xFF));
}

}  // namespace
}  // namespace quillon::test
