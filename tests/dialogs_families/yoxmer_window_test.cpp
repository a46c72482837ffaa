// The Yoxmer window on a simulated adapter with its series' chip: a Start with
// Chip Setting writes the APROM file, the eleven CONFIG words the window shows
// and the boundary word the settings name, read from the simulated chip; the
// settings' writes join the run once.
#include <algorithm>

#include "dialogs/families/yoxmer/dialog_yoxmer.hpp"
#include "flows/families/yoxmer.hpp"
#include "sim/spi_flash.hpp"
#include "tests/dialogs_families/sylvex_fixture.hpp"
#include "tests/support/posts_handled.hpp"

namespace quillon::test {
namespace {

struct YoxmerProbe : CDialog_Yoxmer {
  using CDialog_Yoxmer::CDialog_Yoxmer;
  using CFlowFamilyDialog::ConfigSet;
  using CFlowFamilyDialog::ProgramsByRequest;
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
  // The window programs through its job; the session adds the settings'
  // writes, and the window's own request path must not add them again.
  EXPECT_FALSE(d->ProgramsByRequest());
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

// The OTP and SPIM rows: a Start writes the OTP file into the chip's OTP area
// and the SPIM file into the board's SPIM device at the settings' start.
TEST_F(YoxmerWindow, StartWritesTheOtpAndSpimFiles) {
  if (!HaveImages() || !fs::exists(fs::path(QUILLON_BINARY_DIR) / "FlashAlgorithm_Yoxmer_SPIM.a"))
    GTEST_SKIP() << "target images not built";
  auto write = [&](const char* name, size_t size, uint8_t seed) {
    std::vector<uint8_t> bytes(size);
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(i * 13 + seed);
    const fs::path file = home_ / name;
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return std::make_pair(file, bytes);
  };
  const auto [otpFile, otp] = write("otp.bin", 0x80, 5);
  const auto [spimFile, spim] = write("spim.bin", 0x1100, 9);
  config.yoxmer_algorithm_spim = (fs::path(QUILLON_BINARY_DIR) / "FlashAlgorithm_Yoxmer_SPIM.a").string();
  config.TavrelM55_file_otp = otpFile.string();
  config.TavrelM55_program_otp = true;
  config.TavrelM55_file_spim = spimFile.string();
  config.TavrelM55_program_spim = true;
  config.TavrelM55_spim_flash_base = 0x82004000u;
  config.TavrelM55_spim_option = 0;
  config.TavrelM55_program_chip_setting = false;

  auto d = std::make_unique<YoxmerProbe>(&config, nullptr, flows::kSeriesYoxmer, flows::kSeriesYoxmer);
  d->m_bBatchQuestionSuppressed = 1;
  bool done = false;
  host.OnNextModal([&](CDialog&) {
    ui::ClickDlgItem(*d, IDC_CONNECT);
    ASSERT_TRUE(PumpUntil([&] {
      return PostsHandled() && d->IsState(kStateConnected) &&
             d->GetDlgItem(families::IDC_FAMILY_START)->IsWindowEnabled();
    }));
    EXPECT_TRUE(d->GetDlgItem(families::IDC_YX_CHECK_OTP)->IsWindowEnabled());
    EXPECT_TRUE(d->GetDlgItem(families::IDC_YX_CHECK_SPIM)->IsWindowEnabled());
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
  EXPECT_EQ(chip->Peek(flows::kTzM55Otp, static_cast<uint32_t>(otp.size())), otp);
  ASSERT_NE(chip->ExternalFlash(), nullptr);
  EXPECT_EQ(chip->ExternalFlash()->Read(0x4000, static_cast<uint32_t>(spim.size())), spim);
}

// A project export carries every region row's file (OTP and SPIM with the
// flash regions), the root-of-trust key as its file held it, and where each
// HEX image started.
TEST_F(YoxmerWindow, TheExportCarriesOtpSpimKeyAndImageStarts) {
  auto bytes = [](size_t size, uint8_t seed) {
    std::vector<uint8_t> b(size);
    for (size_t i = 0; i < size; ++i) b[i] = static_cast<uint8_t>(i * 29 + seed);
    return b;
  };
  const std::vector<uint8_t> aprom = bytes(0x100, 1), otp = bytes(0x40, 2), spim = bytes(0x300, 3), key = bytes(64, 4);
  const fs::path hex = home_ / "app.hex", project = home_ / "yx.icp";
  std::ofstream(hex) << IntelHex(0x00100200u, aprom);
  auto write = [&](const char* name, const std::vector<uint8_t>& b) {
    const fs::path file = home_ / name;
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
    return file.string();
  };
  config.TavrelM55_file_aprom = hex.string();
  config.TavrelM55_program_aprom = true;
  config.TavrelM55_file_otp = write("otp.bin", otp);
  config.TavrelM55_program_otp = true;
  config.TavrelM55_file_spim = write("spim.bin", spim);
  config.TavrelM55_program_spim = true;
  config.TavrelM55_file_ks = write("rotpk.bin", key);
  config.TavrelM55_program_ks = true;
  config.TavrelM55_program_option_write = true;
  CDialog_Yoxmer d(&config, nullptr, flows::kSeriesYoxmer, flows::kSeriesYoxmer);
  host.AnswerFileDialog(project.string());
  host.OnNextModal([&](CDialog&) {
    host.OnNextModal([&](CDialog& o) { ui::ClickDlgItem(o, IDOK); });
    d.ExportProject();
    d.EndDialog(IDOK);
  });
  EXPECT_EQ(d.DoModal(), IDOK);
  ASSERT_TRUE(fs::exists(project));
  EXPECT_EQ(ProjectEntry(project, "<APROM>"), aprom);
  EXPECT_EQ(ProjectEntry(project, "<OTP>"), otp);
  EXPECT_EQ(ProjectEntry(project, "<SPIM>"), spim);
  // The key as loaded: each 32-byte half in reverse order.
  std::vector<uint8_t> loaded = key;
  std::reverse(loaded.begin(), loaded.begin() + 32);
  std::reverse(loaded.begin() + 32, loaded.end());
  EXPECT_EQ(ProjectEntry(project, "<ROTPK>"), loaded);
  std::vector<uint8_t> starts(36, 0);
  for (int i = 0; i < 4; ++i) starts[i] = static_cast<uint8_t>(0x00100200u >> (8 * i));
  EXPECT_EQ(ProjectEntry(project, "<HEX_ADDR>"), starts);
  // The key the project keeps is the one a run of the project writes.
  const std::optional<std::array<uint8_t, 64>> fromFile = flows::ReadYoxmerRotpk(config.TavrelM55_file_ks, "");
  const std::optional<std::array<uint8_t, 64>> fromProject = flows::ReadYoxmerRotpk(project.string(), "<ROTPK>");
  ASSERT_TRUE(fromFile.has_value());
  ASSERT_TRUE(fromProject.has_value());
  EXPECT_EQ(*fromProject, *fromFile);
}

}  // namespace
}  // namespace quillon::test
