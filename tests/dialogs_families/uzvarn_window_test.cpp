// The Uzvarn window on its simulated chips through the headless host: it
// connects, programs APROM and writes the secure-boot key and the OTP bytes its
// selections ask for, read from the simulated chip itself; a key file of the
// wrong length is refused with nothing written.
#include "dialogs/families/uzvarn/dialog_uzvarn.hpp"
#include "sim/spi_flash.hpp"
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
  // Connect, choose the APROM file, tick APROM, Secure Key, Config and OTP, Start.
  void Run(const std::string& apFile) {
    CDialog_Uzvarn d(&config, nullptr, families::kSeriesUzvarn, families::kSeriesUzvarn);
    d.m_bBatchQuestionSuppressed = 1;
    d.m_bConfirmSuppressed = 1;
    host.OnNextModal([&](CDialog&) {
      ui::ClickDlgItem(d, IDC_CONNECT);
      ASSERT_TRUE(Connected(d)) << (BoxTexts().empty() ? "" : BoxTexts().back());
      host.AnswerFileDialog(apFile);
      ui::ClickDlgItem(d, families::IDC_PV_APROM_FILE);
      ui::ClickDlgItem(d, families::IDC_PV_CHECK_APROM);
      ui::ClickDlgItem(d, families::IDC_UZ_CHECK_SECURE_KEY);
      // The secure-boot key goes with the CONFIG words.
      ui::ClickDlgItem(d, families::IDC_FAMILY_CHECK_CONFIG);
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
    config.Wozrik_program_config = false;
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

// The window supplies the target while the link is up; Disconnect switches the
// supply off unless "Wozrik_suppy_power" keeps it.
TEST_F(UzvarnWindowTest, DisconnectSwitchesTheSupplyOffUnlessKept) {
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  for (bool kept : {false, true}) {
    SCOPED_TRACE(kept);
    Attach("Uzvarn");
    // A Pro adapter switches the target supply.
    sim::SimAdapterConfig pro;
    pro.pro = true;
    link::InProcessHub::Instance().DetachAll();
    adapter = std::make_shared<sim::SimAdapter>(pro, chip);
    link::InProcessHub::Instance().Attach("a0", adapter);
    config.Wozrik_suppy_power = kept;
    CDialog_Uzvarn d(&config, nullptr, families::kSeriesUzvarn, families::kSeriesUzvarn);
    host.OnNextModal([&](CDialog&) {
      ui::ClickDlgItem(d, IDC_CONNECT);
      ASSERT_TRUE(Connected(d)) << (BoxTexts().empty() ? "" : BoxTexts().back());
      EXPECT_TRUE(adapter->TargetPowered());
      ui::ClickDlgItem(d, IDC_CONNECT);
      ASSERT_TRUE(PumpUntil([&] { return d.IsState(kStateDisconnected) && Text(d, IDC_CONNECT) == "Connect"; }));
      ASSERT_TRUE(PumpUntil([&] { return adapter->TargetPowered() == kept; }));
      d.EndDialog(IDOK);
    });
    EXPECT_EQ(d.DoModal(), IDOK);
    EXPECT_EQ(adapter->TargetPowered(), kept);
  }
}

// With SPI Flash ticked, Start writes the SPI file at the typed base into the
// board's SPI flash and reads it back; the chip's own flash is programmed too.
TEST_F(UzvarnWindowTest, StartWritesTheSpiFileAtItsBaseIntoTheBoardsFlash) {
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  Attach("Uzvarn");
  config.Wozrik_algorithm_spi = (fs::path(QUILLON_BINARY_DIR) / "FlashAlgorithm_Wozrik_SPI.a").string();
  const auto spiData = RandomBytes(0x1234, 21), ap = RandomBytes(0x900, 22);
  config.Wozrik_file_spi = WriteBin("spi.bin", spiData);
  config.Wozrik_program_spi = true;
  config.Wozrik_program_option_verify_spi = true;
  const std::string apFile = WriteBin("ap.bin", ap);
  CDialog_Uzvarn d(&config, nullptr, families::kSeriesUzvarn, families::kSeriesUzvarn);
  d.m_bBatchQuestionSuppressed = 1;
  host.OnNextModal([&](CDialog&) {
    ui::ClickDlgItem(d, IDC_CONNECT);
    ASSERT_TRUE(Connected(d)) << (BoxTexts().empty() ? "" : BoxTexts().back());
    EXPECT_TRUE(d.GetDlgItem(families::IDC_UZ_CHECK_SPI)->IsWindowEnabled());
    d.SetDlgItemText(families::IDC_UZ_SPI_BASE, "0003100");
    host.AnswerFileDialog(apFile);
    ui::ClickDlgItem(d, families::IDC_PV_APROM_FILE);
    ui::ClickDlgItem(d, families::IDC_PV_CHECK_APROM);
    ui::ClickDlgItem(d, families::IDC_FAMILY_START);
    ASSERT_TRUE(PumpUntil([&] { return !BoxTexts().empty() && d.IsState(kStateConnected); }));
    ui::ClickDlgItem(d, IDC_CONNECT);
    ASSERT_TRUE(PumpUntil([&] { return d.IsState(kStateDisconnected); }));
    d.EndDialog(IDOK);
  });
  EXPECT_EQ(d.DoModal(), IDOK);
  EXPECT_EQ(BoxTexts(), std::vector<std::string>{"Programming flash, OK!"});
  std::shared_ptr<sim::SpiFlash> flash = chip->ExternalFlash();
  ASSERT_NE(flash, nullptr);
  EXPECT_EQ(flash->Read(0x3100, static_cast<uint32_t>(spiData.size())), spiData);
  EXPECT_EQ(flash->Read(0x3000, 0x100), std::vector<uint8_t>(0x100, 0xFF));
  EXPECT_EQ(d.SpiFlashReadBack(), spiData);
  EXPECT_EQ(chip->Peek(0, static_cast<uint32_t>(ap.size())), ap);
}

// A Vexlin chip has neither SPROM nor SPI flash: once it is connected their
// selections and files are off.
TEST_F(UzvarnWindowTest, AVexlinChipTurnsTheSpromAndSpiControlsOff) {
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  Attach("Vexlin");
  CDialog_Uzvarn d(&config, nullptr, families::kSeriesUzvarn, families::kSeriesUzvarn);
  host.OnNextModal([&](CDialog&) {
    ui::ClickDlgItem(d, IDC_CONNECT);
    ASSERT_TRUE(Connected(d)) << (BoxTexts().empty() ? "" : BoxTexts().back());
    for (int id : {int(families::IDC_UZ_CHECK_SPI), int(families::IDC_UZ_SPI_FILE), int(families::IDC_PV_CHECK_SPROM),
                   int(families::IDC_PV_SPROM_FILE), int(families::IDC_UZ_SPI_BASE)})
      EXPECT_FALSE(d.GetDlgItem(id)->IsWindowEnabled()) << id;
    EXPECT_TRUE(d.GetDlgItem(families::IDC_PV_CHECK_APROM)->IsWindowEnabled());
    ui::ClickDlgItem(d, IDC_CONNECT);
    ASSERT_TRUE(PumpUntil([&] { return d.IsState(kStateDisconnected); }));
    d.EndDialog(IDOK);
  });
  EXPECT_EQ(d.DoModal(), IDOK);
}

// An SPI file setting left empty reads back as the project's folder: the row
// shows no file name for it.
TEST_F(UzvarnWindowTest, AnSpiSettingThatNamesAFolderShowsNoFile) {
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  Attach("Uzvarn");
  config.Wozrik_file_spi = home_.string();
  CDialog_Uzvarn d(&config, nullptr, families::kSeriesUzvarn, families::kSeriesUzvarn);
  std::string shown = "?";
  host.OnNextModal([&](CDialog&) {
    shown = Text(d, families::IDC_UZ_SPI_PATH);
    d.EndDialog(IDOK);
  });
  EXPECT_EQ(d.DoModal(), IDOK);
  EXPECT_EQ(shown, "");
}

// For an offline image the SPI Flash selection needs an adapter that can keep
// the flash's data in its offline storage (8 MiB or more).
TEST_F(UzvarnWindowTest, OfflineSpiSelectionNeedsTheAdaptersStorage) {
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  config.Wozrik_program_option_offline_mode = true;
  for (const uint32_t capacity : {256u * 1024u, 8u * 1024u * 1024u}) {
    SCOPED_TRACE(capacity);
    Attach("Uzvarn");
    sim::SimAdapterConfig big;
    big.offlineCapacity = capacity;
    link::InProcessHub::Instance().DetachAll();
    adapter = std::make_shared<sim::SimAdapter>(big, chip);
    link::InProcessHub::Instance().Attach("a0", adapter);
    CDialog_Uzvarn d(&config, nullptr, families::kSeriesUzvarn, families::kSeriesUzvarn);
    d.m_bBatchQuestionSuppressed = 1;
    host.OnNextModal([&](CDialog&) {
      ui::ClickDlgItem(d, IDC_CONNECT);
      ASSERT_TRUE(Connected(d)) << (BoxTexts().empty() ? "" : BoxTexts().back());
      ASSERT_TRUE(PumpUntil([&] { return d.GetDlgItem(families::IDC_PV_CHECK_APROM)->IsWindowEnabled() != FALSE; }));
      EXPECT_EQ(d.GetDlgItem(families::IDC_UZ_CHECK_SPI)->IsWindowEnabled() != FALSE, capacity >= 0x800000u);
      ui::ClickDlgItem(d, IDC_CONNECT);
      ASSERT_TRUE(PumpUntil([&] { return d.IsState(kStateDisconnected); }));
      d.EndDialog(IDOK);
    });
    EXPECT_EQ(d.DoModal(), IDOK);
  }
}

// Setting opens the Uzvarn configuration dialog on the chip's words; the words
// its OK gives are the ones Start writes: with the security lock ticked the
// chip ends locked in its CONFIG area and the window lets it go.
TEST_F(UzvarnWindowTest, SettingWordsReachTheChip) {
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  constexpr int kLockCheck = 3090;  // CONFIG0 bit 1
  Attach("Uzvarn");
  host.AnswerMessageBoxWith([](const ui::HeadlessHost::MessageBoxRecord&) { return IDOK; });
  CDialog_Uzvarn d(&config, nullptr, families::kSeriesUzvarn, families::kSeriesUzvarn);
  d.m_bBatchQuestionSuppressed = 1;
  d.m_bConfirmSuppressed = 1;
  std::string config0Text;
  bool opened = false;
  host.OnNextModal([&](CDialog&) {
    ui::ClickDlgItem(d, IDC_CONNECT);
    ASSERT_TRUE(Connected(d)) << (BoxTexts().empty() ? "" : BoxTexts().back());
    host.OnNextModal([&](CDialog& c) {
      opened = true;
      ui::ClickDlgItem(c, kLockCheck);
      ui::PressKey(c.GetDlgItem(IDOK)->m_hWnd, VK_RETURN);
    });
    ui::ClickDlgItem(d, families::IDC_FAMILY_SETTING);
    config0Text = Text(d, families::IDC_FAMILY_CONFIG0);
    ui::ClickDlgItem(d, families::IDC_FAMILY_CHECK_CONFIG);
    ui::ClickDlgItem(d, families::IDC_FAMILY_START);
    ASSERT_TRUE(PumpUntil([&] {
      for (const auto& t : BoxTexts())
        if (t == "Programming flash, OK!") return d.IsState(kStateDisconnected);
      return false;
    })) << (BoxTexts().empty() ? "" : BoxTexts().back());
    d.EndDialog(IDOK);
  });
  EXPECT_EQ(d.DoModal(), IDOK);
  EXPECT_TRUE(opened);
  EXPECT_EQ(config0Text, "0xFFFFFFFD");
  const auto words = chip->Peek(0x300000, 12);
  EXPECT_EQ(words[0], 0xFD);
  // CONFIG2 keeps its open boot-lock byte.
  EXPECT_EQ(words[9], 0x5A);
}

}  // namespace
}  // namespace quillon::test
