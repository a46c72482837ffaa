// The voice windows on a simulated adapter with a voice chip of each series: a
// Start programs the APROM file, read back from the simulated chip.
#include <functional>

#include "dialogs/families/voice/dialog_voice.hpp"
#include "flows/families/voice_record.hpp"
#include "sim/parts/part_chip.hpp"
#include "tests/dialogs_families/sylvex_fixture.hpp"
#include "tests/support/posts_handled.hpp"
#include "tests/support/random_bytes.hpp"

namespace quillon::test {
namespace {

struct VoiceWindowCase {
  uint32_t series;
  const char* chip;
};

class VoiceWindow : public SylvexDialogTest, public ::testing::WithParamInterface<VoiceWindowCase> {
 protected:
  void SetUp() override {
    SylvexDialogTest::SetUp();
    link::InProcessHub::Instance().DetachAll();
    auto profile = sim::PartChip(GetParam().chip);
    ASSERT_TRUE(profile.has_value());
    chip = std::make_shared<sim::SimTarget>(*profile);
    if (!chip->ExternalFlash()) {
      ASSERT_TRUE(chip->AttachExternalFlash(std::make_shared<sim::SpiFlash>(0x200000u)));
    }
    adapter = std::make_shared<sim::SimAdapter>(sim::SimAdapterConfig{}, chip);
    link::InProcessHub::Instance().Attach("a0", adapter);
    const fs::path bin(QUILLON_BINARY_DIR);
    config.klozar_algorithm_rom = (bin / "FlashAlgorithm_Klozar_ROM.a").string();
    config.klozar_algorithm_rnd = (bin / "RandAlgorithm_Klozar.a").string();
    config.klozar_ram_address = 0x20000000u;
    config.klozar_ram_size = 4096;
    config.klozar_ram_stack_size = 512;
    config.klozar_ram_stack_size_rnd = 512;
    config.klozar_program_option_erase = true;
    config.klozar_program_option_write = true;
    config.klozar_program_option_verify = true;
    config.klozar_program_option_reset_after_program = true;
    config.klozar_io_voltage_mv = 3300;
    config.klozar_default_extstorage_type = 0;
    config.klozar_default_extstorage_channel = 0;
  }
  fs::path WriteFile(const char* name, const std::vector<uint8_t>& bytes) {
    const fs::path file = home_ / name;
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return file;
  }
  // `connected` runs on the connected window before the Start.
  bool ConnectAndStart(families::CDialogVoiceEx& d, const std::function<void()>& onConnected = {}) {
    bool done = false;
    host.OnNextModal([&](CDialog&) {
      ui::ClickDlgItem(d, IDC_CONNECT);
      const bool connected = PumpUntil([&] {
        return PostsHandled() && d.IsState(kStateConnected) &&
               d.GetDlgItem(families::IDC_FAMILY_START)->IsWindowEnabled();
      });
      EXPECT_TRUE(connected) << WorkerStateName(d.GetState()) << " " << (BoxTexts().empty() ? "" : BoxTexts().back());
      if (connected && onConnected) onConnected();
      if (connected) {
        const size_t before = host.MessageBoxes().size();
        ui::ClickDlgItem(d, families::IDC_FAMILY_START);
        done = PumpUntil([&] {
          return PostsHandled() && host.MessageBoxes().size() > before &&
                 (d.IsState(kStateConnected) || d.IsState(kStateDisconnected) || d.IsState(kStateNoAdapter));
        });
      }
      ui::ClickDlgItem(d, IDC_CONNECT);
      EXPECT_TRUE(PumpUntil([&] { return d.IsState(kStateDisconnected); }));
      d.EndDialog(IDOK);
    });
    EXPECT_EQ(d.DoModal(), IDOK);
    return done;
  }
  std::unique_ptr<families::CDialogVoiceEx> Window() {
    if (GetParam().series == flows::kSeriesHaxvel)
      return std::make_unique<CDialog_HaxvelEx>(&config, nullptr, GetParam().series, GetParam().series);
    return std::make_unique<CDialog_KlozarEx>(&config, nullptr, GetParam().series, GetParam().series);
  }
};

TEST_P(VoiceWindow, AStartProgramsTheApromFile) {
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  const std::vector<uint8_t> aprom = Bytes(3000, 91);
  config.klozar_file_aprom = WriteFile("aprom.bin", aprom).string();
  config.klozar_program_aprom = true;
  config.klozar_program_spi = false;
  config.klozar_program_config = false;
  auto d = Window();
  d->m_bBatchQuestionSuppressed = 1;
  d->m_bConfirmSuppressed = 1;
  ASSERT_TRUE(ConnectAndStart(*d));
  EXPECT_EQ(host.MessageBoxes().back().text, "Programming flash, OK!") << BoxTexts().back();
  EXPECT_EQ(chip->Peek(0, static_cast<uint32_t>(aprom.size())), aprom);
}

TEST_P(VoiceWindow, TheSpiFlashFileChosenInTheWindowGoesToTheBoardsFlash) {
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  const std::vector<uint8_t> image = Bytes(0x1234, 37);
  const fs::path file = WriteFile("spi.bin", image);
  config.klozar_program_aprom = false;
  config.klozar_program_spi = false;
  config.klozar_program_config = false;
  auto d = Window();
  d->m_bBatchQuestionSuppressed = 1;
  d->m_bConfirmSuppressed = 1;
  const uint32_t before = chip->Peek(0, 4)[0];
  ASSERT_TRUE(ConnectAndStart(*d, [&] {
    // The row is offered on every part of both series.
    ASSERT_TRUE(d->GetDlgItem(families::IDC_VC_SPI_FILE)->IsWindowEnabled());
    ASSERT_TRUE(d->GetDlgItem(families::IDC_VC_CHECK_SPI)->IsWindowEnabled());
    host.AnswerFileDialog(file.string());
    ui::ClickDlgItem(*d, families::IDC_VC_SPI_FILE);
    ASSERT_TRUE(PumpUntil([&] { return PostsHandled(); }));
    EXPECT_NE(d->GetDlgItem(families::IDC_VC_SPI_PATH)->GetWindowTextString().str().find("spi.bin"), std::string::npos);
    ui::ClickDlgItem(*d, families::IDC_VC_CHECK_SPI);
    EXPECT_EQ(d->IsDlgButtonChecked(families::IDC_VC_CHECK_SPI), BST_CHECKED);
  }));
  EXPECT_EQ(host.MessageBoxes().back().text, "Programming flash, OK!") << BoxTexts().back();
  const auto spi = chip->ExternalFlash();
  ASSERT_TRUE(spi);
  EXPECT_EQ(spi->Read(0, static_cast<uint32_t>(image.size())), image);
  // The rest of the last sector is erased, the chip's own flash untouched.
  EXPECT_EQ(spi->Read(static_cast<uint32_t>(image.size()), 0x2000 - static_cast<uint32_t>(image.size())),
            std::vector<uint8_t>(0x2000 - image.size(), 0xFF));
  EXPECT_EQ(chip->Peek(0, 4)[0], before);
}

INSTANTIATE_TEST_SUITE_P(Series, VoiceWindow,
                         ::testing::Values(VoiceWindowCase{flows::kSeriesHaxvel, "Haxvel"},
                                           VoiceWindowCase{flows::kSeriesKlozar, "Lexvorn"},
                                           VoiceWindowCase{flows::kSeriesKlozar, "Mizrok"}),
                         [](const auto& info) { return std::string(info.param.chip); });

}  // namespace
}  // namespace quillon::test
