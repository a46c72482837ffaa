// The voice windows on a simulated adapter with a voice chip of each series: a
// Start programs the APROM file, read back from the simulated chip.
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
  bool ConnectAndStart(families::CDialogVoiceEx& d) {
    bool done = false;
    host.OnNextModal([&](CDialog&) {
      ui::ClickDlgItem(d, IDC_CONNECT);
      const bool connected = PumpUntil([&] {
        return PostsHandled() && d.IsState(kStateConnected) &&
               d.GetDlgItem(families::IDC_FAMILY_START)->IsWindowEnabled();
      });
      EXPECT_TRUE(connected) << WorkerStateName(d.GetState()) << " " << (BoxTexts().empty() ? "" : BoxTexts().back());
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

INSTANTIATE_TEST_SUITE_P(Series, VoiceWindow,
                         ::testing::Values(VoiceWindowCase{flows::kSeriesHaxvel, "Haxvel"},
                                           VoiceWindowCase{flows::kSeriesKlozar, "Lexvorn"},
                                           VoiceWindowCase{flows::kSeriesKlozar, "Mizrok"}),
                         [](const auto& info) { return std::string(info.param.chip); });

}  // namespace
}  // namespace quillon::test
