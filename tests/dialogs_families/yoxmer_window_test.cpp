// The Yoxmer window on a simulated adapter with its series' chip: a Start with
// Chip Setting writes the APROM file, the eleven CONFIG words the window shows
// and the boundary word the settings name, read from the simulated chip; the
// settings' writes join the run once.
#include "dialogs/families/yoxmer/dialog_yoxmer.hpp"
#include "flows/families/yoxmer.hpp"
#include "tests/dialogs_families/sylvex_fixture.hpp"
#include "tests/support/posts_handled.hpp"

namespace quillon::test {
namespace {

struct YoxmerProbe : CDialog_Yoxmer {
  using CDialog_Yoxmer::CDialog_Yoxmer;
  using CFlowFamilyDialog::ConfigSet;
  using CFlowFamilyDialog::SetConfigTextSet;
  // Counts how often a run adds the family's writes from its settings.
  void CountSettingsWrites(int& calls) {
    auto& writes = m_session.series.hooks.settingsWrites;
    writes = [&calls, inner = writes](const CAppConfig_All& settings, const flows::ChipLayout& chip,
                                      flows::ProgramOptions& options) {
      ++calls;
      inner(settings, chip, options);
    };
  }
};

std::vector<uint8_t> Le(std::initializer_list<uint32_t> words) {
  std::vector<uint8_t> out;
  for (uint32_t w : words)
    for (int b = 0; b < 4; ++b) out.push_back(static_cast<uint8_t>(w >> (8 * b)));
  return out;
}

class YoxmerWindow : public SylvexDialogTest {
 protected:
  void SetUp() override {
    SylvexDialogTest::SetUp();
    UseChip("Yoxmer");
    const fs::path bin(QUILLON_BINARY_DIR);
    config.yoxmer_algorithm_s = (bin / "FlashAlgorithm_Yoxmer.a").string();
    config.yoxmer_algorithm_rnd_s = (bin / "RandAlgorithm_Yoxmer.a").string();
    config.yoxmer_algorithm_ns = (bin / "FlashAlgorithm_Yoxmer_NS.a").string();
    config.yoxmer_algorithm_rnd_ns = (bin / "RandAlgorithm_Yoxmer_NS.a").string();
    config.TavrelM55_program_option_erase = true;
    config.TavrelM55_program_option_erase_all = false;
    config.TavrelM55_program_option_write = true;
    config.TavrelM55_program_option_verify = true;
    config.TavrelM55_program_option_reset_after_program = false;
    config.TavrelM55_program_option_dpm_check = false;
    config.TavrelM55_io_voltage_mv = 3300;
  }
  bool HaveImages() { return fs::exists(fs::path(QUILLON_BINARY_DIR) / "FlashAlgorithm_Yoxmer.a"); }
};

TEST_F(YoxmerWindow, StartWithChipSettingWritesImageConfigAndBoundary) {
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  std::vector<uint8_t> image(0x1234);
  for (size_t i = 0; i < image.size(); ++i) image[i] = static_cast<uint8_t>(i * 7 + 3);
  const fs::path file = home_ / "app.bin";
  std::ofstream(file, std::ios::binary)
      .write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
  config.TavrelM55_file_aprom = file.string();
  config.TavrelM55_program_aprom = true;
  config.TavrelM55_program_chip_setting = true;
  config.TavrelM55_nscba_write = true;
  config.TavrelM55_nscba_address = 0x180000;
  config.TavrelM55_nscba_mirror_boundary = false;
  YoxmerProbe::ConfigSet words;
  words.fill(0xFFFFFFFFu);
  for (uint32_t i = 0; i < 11; ++i) words[i] = 0xFFFFFFFFu - (i << 12);

  auto d = std::make_unique<YoxmerProbe>(&config, nullptr, flows::kSeriesYoxmer, flows::kSeriesYoxmer);
  d->m_bBatchQuestionSuppressed = 1;
  // The window programs through its job (the only path there is); the session
  // adds the settings' writes, once.
  int settingsWrites = 0;
  d->CountSettingsWrites(settingsWrites);
  bool done = false;
  host.OnNextModal([&](CDialog&) {
    ui::ClickDlgItem(*d, IDC_CONNECT);
    // The worker enters the connected state before it posts that state's
    // controls: Start is clicked once it is enabled, or the click is lost.
    ASSERT_TRUE(PumpUntil([&] {
      return PostsHandled() && d->IsState(kStateConnected) &&
             d->GetDlgItem(families::IDC_FAMILY_START)->IsWindowEnabled();
    }));
    d->SetConfigTextSet(words);
    const size_t before = host.MessageBoxes().size();
    ui::ClickDlgItem(*d, families::IDC_FAMILY_START);
    done = PumpUntil([&] {
      return PostsHandled() && host.MessageBoxes().size() > before && d->IsState(kStateConnected) &&
             d->GetDlgItem(families::IDC_FAMILY_START)->IsWindowEnabled();
    });
    ui::ClickDlgItem(*d, IDC_CONNECT);
    EXPECT_TRUE(PumpUntil([&] { return d->IsState(kStateDisconnected); }));
    d->EndDialog(IDOK);
  });
  EXPECT_EQ(d->DoModal(), IDOK);
  ASSERT_TRUE(done);
  EXPECT_EQ(host.MessageBoxes().back().text, "Programming flash, OK!");
  EXPECT_EQ(chip->Peek(0x100000, static_cast<uint32_t>(image.size())), image);
  std::vector<uint8_t> expected;
  for (size_t i = 0; i < 11; ++i) {
    const std::vector<uint8_t> b = Le({words[i]});
    expected.insert(expected.end(), b.begin(), b.end());
  }
  EXPECT_EQ(chip->Peek(0x0F300000u, 44), expected);
  EXPECT_EQ(chip->Peek(flows::kYoxmerNscba, 4), Le({0x180000u}));
  EXPECT_EQ(settingsWrites, 1);
}

}  // namespace
}  // namespace quillon::test
