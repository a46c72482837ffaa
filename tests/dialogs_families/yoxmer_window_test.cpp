// The Yoxmer window on a simulated adapter with its series' chip: a Start with
// Chip Setting writes the APROM file, the eleven CONFIG words the window shows
// and the boundary word the settings name, read from the simulated chip; the
// settings' writes join the run once.
#include <algorithm>
#include <map>

#include "catalogue/part_names.hpp"
#include "dialogs/base/project_io.hpp"
#include "dialogs/families/config_history.hpp"
#include "flows/flow_texts.hpp"
#include "dialogs/families/yoxmer/dialog_yoxmer.hpp"
#include "flows/families/tz_m55_offline.hpp"
#include "flows/families/yoxmer.hpp"
#include "dialogs/settings/keys/dialog_keystore_otp.hpp"
#include "dialogs/settings/keys/dialog_otp_mtp.hpp"
#include "dialogs/settings/keys/imgtool_dialog.hpp"
#include "dialogs/settings/options/dialog_small_options.hpp"
#include "dialogs/settings/options/program_option_model.hpp"
#include "dialogs/settings/options/dialog_spim.hpp"
#include "dialogs/settings/security/trustzone_containers.hpp"
#include "platform/text/safe_format.hpp"
#include "sim/parts/part_chip.hpp"
#include "sim/spi_flash.hpp"
#include "tests/dialogs_families/sylvex_fixture.hpp"
#include "tests/support/posts_handled.hpp"

namespace quillon::test {
namespace {

struct YoxmerProbe : CDialog_Yoxmer {
  using CDialog_Yoxmer::CDialog_Yoxmer;
  using CDialog_Yoxmer::FamilyStartRefusal;
  using CFlowFamilyDialog::ConfigSet;
  using CFlowFamilyDialog::SetConfigTextSet;
  void SelectSpiFlash(bool on) { m_files[families::kYxSpi].program = on; }
  flows::ChipLayout Layout() const { return m_layout; }
  // Counts how often a run adds the family's writes from its settings.
  void CountSettingsWrites(int& calls) {
    auto& writes = m_session.series.hooks.settingsWrites;
    writes = [&calls, inner = writes](const CAppConfig_All& settings, const flows::ChipLayout& chip,
                                      const flows::FamilyJob& job, flows::ProgramOptions& options) {
      ++calls;
      inner(settings, chip, job, options);
    };
  }
};

class YoxmerWindow : public SylvexDialogTest {
 protected:
  void SetUp() override {
    SylvexDialogTest::SetUp();
    UseTzM55Chip("Yoxmer", {&CAppConfig_All::yoxmer_algorithm_s, &CAppConfig_All::yoxmer_algorithm_rnd_s,
                            &CAppConfig_All::yoxmer_algorithm_ns, &CAppConfig_All::yoxmer_algorithm_rnd_ns});
  }
  bool HaveImages() { return fs::exists(fs::path(QUILLON_BINARY_DIR) / "FlashAlgorithm_Yoxmer.a"); }
};

TEST_F(YoxmerWindow, StartWithChipSettingWritesImageConfigAndBoundary) {
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  std::vector<uint8_t> image(0x1234);
  for (size_t i = 0; i < image.size(); ++i) image[i] = static_cast<uint8_t>(i * 7 + 3);
  const fs::path file = WriteBytes("app.bin", image);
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
    ASSERT_TRUE(ConnectUntilStart(*d));
    d->SetConfigTextSet(words);
    done = StartUntilReady(*d);
    DisconnectAndClose(*d);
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
    const fs::path file = WriteBytes(name, bytes);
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

  const std::string spimAlgorithm = config.yoxmer_algorithm_spim;
  config.yoxmer_algorithm_spim = (home_ / "missing_SPIM.a").string();
  std::string connected, afterRun;

  auto d = std::make_unique<YoxmerProbe>(&config, nullptr, flows::kSeriesYoxmer, flows::kSeriesYoxmer);
  d->m_bBatchQuestionSuppressed = 1;
  bool done = false;
  host.OnNextModal([&](CDialog&) {
    ASSERT_TRUE(ConnectUntilStart(*d));
    EXPECT_TRUE(d->GetDlgItem(families::IDC_YX_CHECK_OTP)->IsWindowEnabled());
    EXPECT_TRUE(d->GetDlgItem(families::IDC_YX_CHECK_SPIM)->IsWindowEnabled());
    connected = Text(*d, 1020);
    // The connect could not ask the SPIM device (its algorithm was missing);
    // the run asks it with the algorithm in place.
    config.yoxmer_algorithm_spim = spimAlgorithm;
    done = StartUntilReady(*d);
    afterRun = Text(*d, 1020);
    DisconnectAndClose(*d);
  });
  EXPECT_EQ(d->DoModal(), IDOK);
  ASSERT_TRUE(done);
  EXPECT_EQ(host.MessageBoxes().back().text, "Programming flash, OK!");
  EXPECT_EQ(chip->Peek(flows::kTzM55Otp, static_cast<uint32_t>(otp.size())), otp);
  ASSERT_NE(chip->ExternalFlash(), nullptr);
  EXPECT_EQ(chip->ExternalFlash()->Read(0x4000, static_cast<uint32_t>(spim.size())), spim);
  // The chip's text names the SPIM device once a run has found it.
  EXPECT_EQ(connected.find(", SPIM:"), std::string::npos) << connected;
  EXPECT_NE(afterRun.find(", SPIM:" + FormatByteSize(chip->ExternalFlash()->Size())), std::string::npos) << afterRun;
}

// An offline image's SPIM part stays inside the SPIM device found under the
// option it carries: the window's 32 MiB until a device is found under that
// option, the device's own size after. A program run that asks for the device
// finds it as a connect does (here under another option than the connect's);
// a device of 64 MiB then takes a part past the window's end.
TEST_F(YoxmerWindow, AnOfflineSpimPartIsHeldToTheDeviceTheLastRunFound) {
  if (!HaveImages() || !fs::exists(fs::path(QUILLON_BINARY_DIR) / "FlashAlgorithm_Yoxmer_SPIM.a"))
    GTEST_SKIP() << "target images not built";
  // The board's SPIM device: 64 MiB.
  ASSERT_TRUE(UseChip("Yoxmer", [](sim::ChipProfile& p) { p.externalFlashSize = 0x4000000u; }));
  const std::vector<uint8_t> spim = RandomBytes(0x2000, 91);
  const fs::path spimFile = WriteBytes("spim.bin", spim);
  config.yoxmer_algorithm_spim = (fs::path(QUILLON_BINARY_DIR) / "FlashAlgorithm_Yoxmer_SPIM.a").string();
  config.TavrelM55_file_spim = spimFile.string();
  config.TavrelM55_program_spim = true;
  config.TavrelM55_program_chip_setting = false;
  config.TavrelM55_program_option_use_offline_mode_password = false;
  config.TavrelM55_spim_option = 1;
  // 4 KiB before the window's end: the part reaches 4 KiB past it.
  constexpr uint32_t kPastWindow = 0x84000000u - 0x1000u, kInside = 0x82004000u;

  auto d = std::make_unique<YoxmerProbe>(&config, nullptr, flows::kSeriesYoxmer, flows::kSeriesYoxmer);
  d->m_bBatchQuestionSuppressed = 1;
  d->m_bConfirmSuppressed = 1;
  std::vector<std::string> told;
  host.OnNextModal([&](CDialog&) {
    ASSERT_TRUE(ConnectUntilStart(*d));
    const auto start = [&](bool offline, uint32_t at) {
      config.TavrelM55_program_option_offline_mode = offline;
      config.TavrelM55_spim_flash_base = at;
      const size_t before = host.MessageBoxes().size();
      const bool ended = StartUntilReady(*d);
      told.push_back(host.MessageBoxes().size() > before ? host.MessageBoxes().back().text : std::string("(no box)"));
      return ended;
    };
    // The connect found the device under option 1; the image carries option 0.
    config.TavrelM55_spim_option = 0;
    EXPECT_TRUE(start(true, kPastWindow));
    EXPECT_TRUE(start(false, kInside));
    EXPECT_TRUE(start(true, kPastWindow));
    DisconnectAndClose(*d);
  });
  EXPECT_EQ(d->DoModal(), IDOK);
  EXPECT_EQ(told, (std::vector<std::string>{"The write address or size exceeds the range of SPIM Device flash.",
                                            "Programming flash, OK!", "Programming offline flash, OK!"}));
  EXPECT_EQ(chip->ExternalFlash()->Read(0x4000, static_cast<uint32_t>(spim.size())), spim);
  // The image's SPIM part: its offset in the device and its length.
  const std::vector<uint8_t> words = adapter->OfflineFlash(flows::kTzM55SpimOffsetAt, 8);
  EXPECT_EQ(words, Le({kPastWindow - flows::kTzM55SpimWindow, static_cast<uint32_t>(spim.size())}));
}

// Settings that name no SPIM algorithm: the program's own writes the SPIM file
// into the board's SPIM device.
TEST_F(YoxmerWindow, AnSpimStartWithoutAnAlgorithmSettingTakesTheBuiltInOne) {
  if (!HaveImages() || !fs::exists(fs::path(QUILLON_BINARY_DIR) / "FlashAlgorithm_Yoxmer_SPIM.a"))
    GTEST_SKIP() << "target images not built";
  std::vector<uint8_t> spim(0x900);
  for (size_t i = 0; i < spim.size(); ++i) spim[i] = static_cast<uint8_t>(i * 7 + 3);
  const fs::path file = WriteBytes("spim.bin", spim);
  config.yoxmer_algorithm_spim.clear();
  config.TavrelM55_program_aprom = false;
  config.TavrelM55_program_otp = false;
  config.TavrelM55_file_spim = file.string();
  config.TavrelM55_program_spim = true;
  config.TavrelM55_spim_flash_base = 0x82002000u;
  config.TavrelM55_spim_option = 0;
  config.TavrelM55_program_chip_setting = false;
  auto d = std::make_unique<YoxmerProbe>(&config, nullptr, flows::kSeriesYoxmer, flows::kSeriesYoxmer);
  d->m_bBatchQuestionSuppressed = 1;
  bool done = false;
  host.OnNextModal([&](CDialog&) {
    ASSERT_TRUE(ConnectUntilStart(*d));
    done = StartUntilReady(*d);
    DisconnectAndClose(*d);
  });
  EXPECT_EQ(d->DoModal(), IDOK);
  ASSERT_TRUE(done);
  EXPECT_EQ(host.MessageBoxes().back().text, "Programming flash, OK!") << ::testing::PrintToString(BoxTexts());
  ASSERT_NE(chip->ExternalFlash(), nullptr);
  EXPECT_EQ(chip->ExternalFlash()->Read(0x2000, static_cast<uint32_t>(spim.size())), spim);
}

// In SPI mode the SPIM row chooses the board's SPI flash file ("SPI Flash" on
// its button); with the "SPI Flash" box a Start writes it into the flash on
// the general SPI port and leaves the SPIM device alone; back in SPIM mode the
// row shows the SPIM memory again.
TEST_F(YoxmerWindow, SpiModeProgramsTheBoardsSpiFlash) {
  if (!HaveImages() || !fs::exists(fs::path(QUILLON_BINARY_DIR) / flows::kYoxmerSpiAlgorithm))
    GTEST_SKIP() << "target images not built";
  std::vector<uint8_t> spi(0x1900);
  for (size_t i = 0; i < spi.size(); ++i) spi[i] = static_cast<uint8_t>(i * 7 + 3);
  const fs::path spiFile = WriteBytes("spi.bin", spi);
  config.TavrelM55_program_chip_setting = false;

  auto d = std::make_unique<YoxmerProbe>(&config, nullptr, flows::kSeriesYoxmer, flows::kSeriesYoxmer);
  d->m_bBatchQuestionSuppressed = 1;
  bool done = false;
  CString caption, backCaption;
  host.OnNextModal([&](CDialog&) {
    ui::ClickDlgItem(*d, families::IDC_YX_SPI_MODE);
    d->GetDlgItemText(families::IDC_YX_SPIM_FILE, caption);
    host.AnswerFileDialog(spiFile.string());
    ui::ClickDlgItem(*d, families::IDC_YX_SPIM_FILE);
    ASSERT_TRUE(ConnectUntilStart(*d));
    EXPECT_TRUE(d->GetDlgItem(families::IDC_YX_CHECK_SPI)->IsWindowEnabled());
    d->CheckDlgButton(families::IDC_YX_CHECK_SPI, BST_CHECKED);
    done = StartUntilReady(*d);
    ui::ClickDlgItem(*d, families::IDC_YX_SPIM_MODE);
    d->GetDlgItemText(families::IDC_YX_SPIM_FILE, backCaption);
    DisconnectAndClose(*d);
  });
  EXPECT_EQ(d->DoModal(), IDOK);
  EXPECT_EQ(caption, "SPI Flash");
  EXPECT_EQ(backCaption, "SPIM");
  ASSERT_TRUE(done);
  EXPECT_EQ(host.MessageBoxes().back().text, "Programming flash, OK!");
  ASSERT_NE(chip->SecondExternalFlash(), nullptr);
  EXPECT_EQ(chip->SecondExternalFlash()->Read(0, static_cast<uint32_t>(spi.size())), spi);
  const std::vector<uint8_t> spim = chip->ExternalFlash()->Read(0, static_cast<uint32_t>(spi.size()));
  EXPECT_TRUE(std::all_of(spim.begin(), spim.end(), [](uint8_t b) { return b == 0xFF; }));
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
  config.TavrelM55_file_aprom = hex.string();
  config.TavrelM55_program_aprom = true;
  config.TavrelM55_file_otp = WriteBytes("otp.bin", otp).string();
  config.TavrelM55_program_otp = true;
  config.TavrelM55_file_spim = WriteBytes("spim.bin", spim).string();
  config.TavrelM55_program_spim = true;
  config.TavrelM55_file_ks = WriteBytes("rotpk.bin", key).string();
  config.TavrelM55_program_ks = true;
  config.TavrelM55_ks_otpkey_operation = 1;
  config.TavrelM55_program_option_write = true;
  CDialog_Yoxmer d(&config, nullptr, flows::kSeriesYoxmer, flows::kSeriesYoxmer);
  ExportThroughWindow(d, project);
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

// The key goes into a project only when its key store writes it (the key's
// operation chosen), whether or not the project programs.
TEST_F(YoxmerWindow, TheKeyGoesIntoAProjectOnlyWithItsOperation) {
  std::vector<uint8_t> key(64);
  for (size_t i = 0; i < key.size(); ++i) key[i] = static_cast<uint8_t>(i * 31 + 7);
  const fs::path keyFile = WriteBytes("rotpk.bin", key);
  std::vector<uint8_t> loaded = key;
  std::reverse(loaded.begin(), loaded.begin() + 32);
  std::reverse(loaded.begin() + 32, loaded.end());
  for (const uint32_t operation : {0u, 1u}) {
    SCOPED_TRACE(operation);
    const fs::path project = home_ / ("yx-key-" + std::to_string(operation) + ".icp");
    config.TavrelM55_program_option_write = false;
    config.TavrelM55_program_ks = true;
    config.TavrelM55_ks_otpkey_operation = operation;
    config.TavrelM55_file_ks = keyFile.string();
    CDialog_Yoxmer d(&config, nullptr, flows::kSeriesYoxmer, flows::kSeriesYoxmer);
    ExportThroughWindow(d, project);
    ASSERT_TRUE(fs::exists(project));
    EXPECT_EQ(ProjectEntry(project, "<ROTPK>"), operation ? loaded : std::vector<uint8_t>{});
  }
}

// A project that writes the root-of-trust key carries it as its own record:
// the project opened again starts with that key (it reaches the chip's key
// store) and exports again with it.
TEST_F(YoxmerWindow, TheKeyAProjectCarriesIsWrittenAndExportedAgain) {
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  const std::vector<uint8_t> key = RandomBytes(64, 85);
  const fs::path keyFile = home_ / "rotpk.bin", project = home_ / "yx-key.icp", again = home_ / "yx-key-2.icp";
  WriteBytes(keyFile, key);
  config.TavrelM55_file_ks = keyFile.string();
  config.TavrelM55_program_ks = true;
  config.TavrelM55_ks_otpkey_operation = 1;
  config.TavrelM55_ks_otpkey_write_flag = 3;
  config.TavrelM55_program_chip_setting = false;
  {
    CDialog_Yoxmer d(&config, nullptr, flows::kSeriesYoxmer, flows::kSeriesYoxmer);
    ExportThroughWindow(d, project);
  }
  ASSERT_FALSE(ProjectEntry(project, "<ROTPK>").empty());
  CAppConfig_All opened = config;
  ASSERT_TRUE(dialogs::LoadProjectSettings(CString(project.string()), &opened));
  EXPECT_EQ(opened.TavrelM55_name_ks, "<ROTPK>");
  std::string projectPath = project.string();
  auto d = std::make_unique<YoxmerProbe>(&opened, &projectPath, flows::kSeriesYoxmer, flows::kSeriesYoxmer);
  d->m_bBatchQuestionSuppressed = 1;
  d->m_bConfirmSuppressed = 1;
  bool done = false;
  std::string startText, exportText;
  host.OnNextModal([&](CDialog&) {
    ASSERT_TRUE(ConnectUntilStart(*d));
    done = StartUntilReady(*d);
    if (done) startText = host.MessageBoxes().back().text;
    ExportProjectTo(*d, again);
    exportText = host.MessageBoxes().back().text;
    DisconnectAndClose(*d);
  });
  EXPECT_EQ(d->DoModal(), IDOK);
  ASSERT_TRUE(done);
  EXPECT_EQ(startText, "Programming flash, OK!");
  for (uint32_t slot = 0; slot < 2; ++slot) {
    const auto stored = chip->KeyStoreSlot(slot);
    ASSERT_TRUE(stored.has_value()) << slot;
    // Each half of the file's key goes in with its bytes in reverse order.
    uint32_t first = 0;
    for (uint32_t b = 0; b < 4; ++b) first |= uint32_t(key[32 * slot + 31 - b]) << (8 * b);
    EXPECT_EQ(stored->key[0], first) << slot;
  }
  EXPECT_NE(exportText, "Invalid Secure Boot Key file!");
  ASSERT_TRUE(fs::exists(again));
  EXPECT_EQ(ProjectEntry(again, "<ROTPK>"), ProjectEntry(project, "<ROTPK>"));
}

// A project that writes the key store names what it writes and carries the
// root-of-trust key it names: without either the export is refused and no
// project is made.
TEST_F(YoxmerWindow, TheExportRefusesAKeyStoreWithoutItsKey) {
  struct Case {
    uint32_t operation;
    bool keyFile;
    bool offlineLimit;
    const char* text;
  } const cases[] = {
      {0, true, false, "No Operation Selected for ROTPK and Key Store OTP Key!"},
      {1, false, false, "Invalid Secure Boot Key file!"},
      // The offline options are refused first.
      {0, true, true, "The options of offline programming mode can not be exported!"},
  };
  const fs::path key = home_ / "rotpk-short.bin";
  std::ofstream(key, std::ios::binary) << std::string(40, 'k');
  for (const Case& k : cases) {
    SCOPED_TRACE(k.text);
    const fs::path project =
        home_ / (std::string("yx-ks-") + std::to_string(k.operation) + (k.offlineLimit ? "-limit" : "") + ".icp");
    config.TavrelM55_program_option_write = true;
    config.TavrelM55_program_ks = true;
    config.TavrelM55_ks_otpkey_operation = k.operation;
    config.TavrelM55_file_ks = k.keyFile ? key.string() : (home_ / "none.bin").string();
    config.TavrelM55_program_option_offline_mode = config.TavrelM55_program_option_offline_limit = k.offlineLimit;
    CDialog_Yoxmer d(&config, nullptr, flows::kSeriesYoxmer, flows::kSeriesYoxmer);
    const size_t before = host.MessageBoxes().size();
    ExportThroughWindow(d, project);
    ASSERT_GT(host.MessageBoxes().size(), before);
    EXPECT_EQ(host.MessageBoxes().back().text, k.text);
    EXPECT_FALSE(fs::exists(project));
  }
}

// An SPIM image may fill the SPIM window in a project, past the size other
// region files may have there: an LDROM file of the same size stays out.
TEST_F(YoxmerWindow, AProjectTakesAnSpimImageLargerThanOtherRegionFiles) {
  std::vector<uint8_t> big(0x1100000);
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<uint8_t>(i * 31 + (i >> 16));
  const fs::path file = home_ / "big.bin", project = home_ / "big.icp";
  WriteBytes(file, big);
  config.TavrelM55_file_spim = file.string();
  config.TavrelM55_program_spim = true;
  config.TavrelM55_file_ldrom = file.string();
  config.TavrelM55_program_ldrom = true;
  config.TavrelM55_program_option_write = true;
  host.AnswerMessageBoxWith([](const ui::HeadlessHost::MessageBoxRecord&) { return IDOK; });
  CDialog_Yoxmer d(&config, nullptr, flows::kSeriesYoxmer, flows::kSeriesYoxmer);
  ExportThroughWindow(d, project);
  ASSERT_TRUE(fs::exists(project));
  EXPECT_EQ(ProjectEntry(project, "<SPIM>"), big);
  EXPECT_TRUE(ProjectEntry(project, "<LDROM>").empty());
}

// The key row: with "ROTPK/OTP Key" and "Select" ticked a Start writes the
// key file's two halves into the key store's first two slots, unlocked
// without "Lock"; the settings keep the write flag the boxes make.
TEST_F(YoxmerWindow, StartWithTheKeyRowWritesTheKeyStore) {
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  std::vector<uint8_t> key(64);
  for (size_t i = 0; i < key.size(); ++i) key[i] = static_cast<uint8_t>(i * 5 + 1);
  const fs::path file = WriteBytes("rotpk.bin", key);
  config.TavrelM55_file_ks = file.string();
  config.TavrelM55_program_ks = true;
  config.TavrelM55_ks_otpkey_operation = 1;
  // A lock left over from an earlier key-store choice is not the row's.
  config.TavrelM55_ks_otpkey_write_flag = 0x00030010u;
  config.TavrelM55_program_chip_setting = false;

  auto d = std::make_unique<YoxmerProbe>(&config, nullptr, flows::kSeriesYoxmer, flows::kSeriesYoxmer);
  d->m_bBatchQuestionSuppressed = 1;
  d->m_bConfirmSuppressed = 1;
  bool done = false;
  host.OnNextModal([&](CDialog&) {
    EXPECT_EQ(d->IsDlgButtonChecked(families::IDC_TZM55_CHECK_KEY_STORE), BST_CHECKED);
    EXPECT_EQ(d->IsDlgButtonChecked(families::IDC_TZM55_ROTPK_SELECT), BST_CHECKED);
    d->CheckDlgButton(families::IDC_TZM55_ROTPK_LOCK, BST_UNCHECKED);
    ASSERT_TRUE(ConnectUntilStart(*d));
    EXPECT_TRUE(d->GetDlgItem(families::IDC_TZM55_CHECK_KEY_STORE)->IsWindowEnabled());
    done = StartUntilReady(*d);
    DisconnectAndClose(*d);
  });
  EXPECT_EQ(d->DoModal(), IDOK);
  ASSERT_TRUE(done);
  EXPECT_EQ(host.MessageBoxes().back().text, "Programming flash, OK!");
  EXPECT_EQ(config.TavrelM55_ks_otpkey_write_flag, 3u);
  for (uint32_t slot = 0; slot < 2; ++slot) {
    const auto stored = chip->KeyStoreSlot(slot);
    ASSERT_TRUE(stored.has_value()) << slot;
    // Each half goes in with its bytes in reverse order.
    uint32_t first = 0;
    for (uint32_t b = 0; b < 4; ++b) first |= uint32_t(key[32 * slot + 31 - b]) << (8 * b);
    EXPECT_EQ(stored->key[0], first) << slot;
  }
  EXPECT_FALSE(chip->KeyStoreSlot(4).has_value());
}

// Keys 0 and 1 ticked in the key-store dialog with their files, the key
// store's "Select" ticked without the root-of-trust key's: a Start writes
// them into the chip's slots 0 and 1 (in the dialog's byte order) with their
// metadata, and the settings keep the slots the dialog chose.
TEST_F(YoxmerWindow, OtpKeysOfTheDialogReachTheChipsKeyStore) {
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  const std::map<int, std::vector<uint8_t>> keys = {{0, RandomBytes(32, 81)}, {1, RandomBytes(32, 82)}};
  std::map<int, std::string> files;
  for (const auto& [slot, bytes] : keys) {
    const fs::path file = WriteBytes(("otpkey" + std::to_string(slot) + ".bin"), bytes);
    files[slot] = file.string();
  }
  config.TavrelM55_program_ks = false;
  config.TavrelM55_ks_otpkey_operation = 0;
  config.TavrelM55_program_chip_setting = false;
  auto d = std::make_unique<YoxmerProbe>(&config, nullptr, flows::kSeriesYoxmer, flows::kSeriesYoxmer);
  d->m_bBatchQuestionSuppressed = 1;
  d->m_bConfirmSuppressed = 1;
  bool done = false, dialogShown = false, linkClosedBeforeConnect = false;
  host.OnNextModal([&](CDialog&) {
    linkClosedBeforeConnect = !d->GetDlgItem(families::IDC_TZM55_KS_OTPKEY)->IsWindowEnabled();
    ASSERT_TRUE(ConnectUntilStart(*d));
    ASSERT_TRUE(d->GetDlgItem(families::IDC_TZM55_KS_OTPKEY)->IsWindowEnabled());
    host.OnNextModal([&](CDialog& dlg) {
      dialogShown = dynamic_cast<CDialogKeyStoreOTPKey*>(&dlg) != nullptr;
      auto& list = *static_cast<CListCtrl*>(dlg.GetDlgItem(CDialogKeyStoreOTPKey::kList));
      EXPECT_EQ(list.GetItemCount(), 16);
      for (const auto& [slot, path] : files) {
        ASSERT_TRUE(ui::ClickListRow(list.m_hWnd, slot));
        host.AnswerFileDialog(path);
        ui::ClickDlgItem(dlg, CDialogKeyStoreOTPKey::kAddFile);
        list.SetCheck(slot, TRUE);
      }
      ui::ClickDlgItem(dlg, IDOK);
    });
    ui::ClickDlgItem(*d, families::IDC_TZM55_KS_OTPKEY);
    d->CheckDlgButton(families::IDC_TZM55_CHECK_KEY_STORE, BST_CHECKED);
    d->CheckDlgButton(families::IDC_TZM55_ROTPK_SELECT, BST_UNCHECKED);
    d->CheckDlgButton(families::IDC_TZM55_KS_SELECT, BST_CHECKED);
    done = StartUntilReady(*d);
    DisconnectAndClose(*d);
  });
  EXPECT_EQ(d->DoModal(), IDOK);
  ASSERT_TRUE(done);
  EXPECT_TRUE(dialogShown);
  EXPECT_TRUE(linkClosedBeforeConnect);
  EXPECT_EQ(host.MessageBoxes().back().text, "Programming flash, OK!");
  EXPECT_EQ(config.TavrelM55_ks_otpkey_operation & 0x10001u, 0x10000u);
  EXPECT_EQ(config.TavrelM55_ks_otpkey_write_flag & 0xFFFFu, 3u);
  for (uint32_t slot = 0; slot < 16; ++slot) {
    SCOPED_TRACE(slot);
    const auto held = chip->KeyStoreSlot(slot);
    const auto key = keys.find(static_cast<int>(slot));
    ASSERT_EQ(held.has_value(), key != keys.end());
    if (!held) continue;
    // The dialog gives a key's bytes reversed unless told otherwise.
    std::vector<uint8_t> expected(key->second.rbegin(), key->second.rend());
    std::vector<uint8_t> bytes;
    for (uint32_t w : held->key)
      for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<uint8_t>(w >> (8 * i)));
    EXPECT_EQ(bytes, expected);
    EXPECT_EQ(held->meta, (slot << 20) | 0x80040610u);
  }
}

// A key of the key store chosen without the key itself is refused at the
// Start, before the chip is touched: the OTP keys chosen without any entered,
// and the root-of-trust key without a key file that holds one (refused by the
// window itself, which stays connected).
TEST_F(YoxmerWindow, AKeyChosenWithoutTheKeyIsRefused) {
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  struct Case {
    const char* name;
    bool missingFile;  // the root-of-trust key's file names nothing
    uint32_t operation, writeFlag;
    int ksSelect;  // how the key store's "Select" shows before the connect (-1: not looked at)
    const char* told;
    bool staysConnected;
    uint32_t seed;
  };
  const Case cases[] = {
      {"OTP keys chosen, none entered", false, 0x10000u, 0x4u, BST_CHECKED, "No Key Store OTP Key entered!", false, 83},
      {"root-of-trust key without its file", true, 1, 3, -1, "Can not load Secure Boot Key file for programming!", true,
       84},
  };
  const fs::path image = home_ / "app.bin";
  std::ofstream(image, std::ios::binary) << std::string(0x400, 'x');
  const std::string keyFile = config.TavrelM55_file_ks;
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    const std::vector<uint8_t> old = RandomBytes(0x800, k.seed);
    ASSERT_TRUE(chip->Load(0x100000u, old));
    config.TavrelM55_file_aprom = image.string();
    config.TavrelM55_program_aprom = true;
    config.TavrelM55_file_ks = k.missingFile ? (home_ / "missing.bin").string() : keyFile;
    config.TavrelM55_program_ks = true;
    config.TavrelM55_ks_otpkey_operation = k.operation;
    config.TavrelM55_ks_otpkey_write_flag = k.writeFlag;
    config.TavrelM55_program_chip_setting = false;
    auto d = std::make_unique<YoxmerProbe>(&config, nullptr, flows::kSeriesYoxmer, flows::kSeriesYoxmer);
    d->m_bBatchQuestionSuppressed = 1;
    d->m_bConfirmSuppressed = 1;
    bool done = false, stayed = false;
    int ksSelect = -1;
    host.OnNextModal([&](CDialog&) {
      if (k.ksSelect >= 0) ksSelect = d->IsDlgButtonChecked(families::IDC_TZM55_KS_SELECT);
      ASSERT_TRUE(ConnectUntilStart(*d));
      done = StartUntilBox(*d);
      stayed = d->IsState(kStateConnected);
      DisconnectAndClose(*d);
    });
    EXPECT_EQ(d->DoModal(), IDOK);
    ASSERT_TRUE(done);
    EXPECT_EQ(ksSelect, k.ksSelect);
    if (k.staysConnected) {
      EXPECT_TRUE(stayed);
    }
    EXPECT_EQ(host.MessageBoxes().back().text, k.told);
    EXPECT_EQ(chip->Peek(0x100000u, static_cast<uint32_t>(old.size())), old);
    for (uint32_t slot = 0; slot < 16; ++slot) EXPECT_FALSE(chip->KeyStoreSlot(slot).has_value()) << slot;
  }
}

// The key-store OTP keys are secrets: a project that writes them is refused
// before its container is made. A project made elsewhere that holds the
// records brings them: the window takes them as the keys entered, and a run
// without the window reads them from the container the key-store setting names.
TEST_F(YoxmerWindow, AProjectOfOtpKeysIsRefusedButOneThatHoldsThemBringsThem) {
  const fs::path keyFile = home_ / "otpkey.bin";
  const std::vector<uint8_t> key = RandomBytes(32, 84);
  WriteBytes(keyFile, key);
  config.TavrelM55_program_ks = true;
  config.TavrelM55_program_option_write = true;
  config.TavrelM55_ks_otpkey_operation = 0x10000u;
  const fs::path project = home_ / "keys.icp", refused = home_ / "refused.icp";
  std::optional<flows::TzM55OtpKeys> entered;
  {
    CDialog_Yoxmer d(&config, nullptr, flows::kSeriesYoxmer, flows::kSeriesYoxmer);
    host.OnNextModal([&](CDialog&) {
      host.OnNextModal([&](CDialog& dlg) {
        auto& list = *static_cast<CListCtrl*>(dlg.GetDlgItem(CDialogKeyStoreOTPKey::kList));
        ASSERT_TRUE(ui::ClickListRow(list.m_hWnd, 1));
        host.AnswerFileDialog(keyFile.string());
        ui::ClickDlgItem(dlg, CDialogKeyStoreOTPKey::kAddFile);
        list.SetCheck(0, FALSE);
        list.SetCheck(1, TRUE);
        ui::ClickDlgItem(dlg, IDOK);
      });
      d.OnKeyStoreOtpKeys();
      entered = d.KsOtpKeys();
      d.CheckDlgButton(families::IDC_TZM55_CHECK_KEY_STORE, BST_CHECKED);
      d.CheckDlgButton(families::IDC_TZM55_KS_SELECT, BST_CHECKED);
      d.KeepWindowChoices();
      host.AnswerFileDialog(refused.string());
      const size_t before = host.MessageBoxes().size();
      host.OnNextModal([&](CDialog& o) { ui::ClickDlgItem(o, IDOK); });
      d.ExportProject();
      ASSERT_GT(host.MessageBoxes().size(), before);
      EXPECT_EQ(host.MessageBoxes().back().text, "The options of Key Store OTP Key can not be exported!");
      // Without the key-store write the project goes out, without the keys.
      d.CheckDlgButton(families::IDC_TZM55_CHECK_KEY_STORE, BST_UNCHECKED);
      d.KeepWindowChoices();
      ExportProjectTo(d, project);
      d.EndDialog(IDOK);
    });
    EXPECT_EQ(d.DoModal(), IDOK);
  }
  EXPECT_FALSE(fs::exists(refused));
  ASSERT_TRUE(entered.has_value());
  ASSERT_TRUE(fs::exists(project));
  EXPECT_TRUE(ProjectEntry(project, "<KS_OTPKEY>").empty());
  // Slot 1 holds the key as the dialog gives it (reversed), the others nothing.
  EXPECT_TRUE(std::equal(key.rbegin(), key.rend(), entered->keys.begin() + 32));
  EXPECT_TRUE(std::all_of(entered->keys.begin(), entered->keys.begin() + 32, [](uint8_t b) { return b == 0xFF; }));

  // The records put into the project as another tool would.
  dialogs::ProjectExporter writer;
  ASSERT_TRUE(writer.ExportData(CString(project.string()), "<KS_METADATA>", flows::TzM55KsMetadataRecord(*entered)));
  ASSERT_TRUE(writer.ExportData(CString(project.string()), "<KS_OTPKEY>", entered->keys));
  CAppConfig_All opened;
  ASSERT_TRUE(dialogs::LoadProjectSettings(CString(project.string()), &opened));
  opened.TavrelM55_program_ks = true;
  opened.TavrelM55_ks_otpkey_operation = 0x10000u;
  opened.TavrelM55_ks_otpkey_write_flag = 2u;
  opened.TavrelM55_file_ks = project.string();
  opened.TavrelM55_name_ks = project.filename().string();
  EXPECT_EQ(flows::TzM55OtpKeysOf(flows::FamilyJob{}, opened), entered);
  std::string projectPath = project.string();
  CDialog_Yoxmer again(&opened, &projectPath, flows::kSeriesYoxmer, flows::kSeriesYoxmer);
  std::optional<flows::TzM55OtpKeys> loaded;
  uint32_t flags = 0;
  host.OnNextModal([&](CDialog&) {
    loaded = again.KsOtpKeys();
    flags = again.KsWriteFlags();
    again.EndDialog(IDOK);
  });
  EXPECT_EQ(again.DoModal(), IDOK);
  EXPECT_EQ(loaded, entered);
  EXPECT_EQ(flags & 0xFFFFu, 2u);
}

// The Tool menu offers the OTP memory file of the parts' OTP area, read from
// the connected chip, and the signing tool.
TEST_F(YoxmerWindow, TheToolMenuOpensTheOtpFileAndSigningTools) {
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  ASSERT_TRUE(chip->Load(flows::kTzM55Otp, Le({0x44332211u, 0x88776655u})));
  ASSERT_TRUE(chip->Load(flows::kTzM55Otp + 0x800u, Le({0x5Au})));
  CDialog_Yoxmer d(&config, nullptr, flows::kSeriesYoxmer, flows::kSeriesYoxmer);
  bool otpEnabled = false, signedEnabled = false, toolShown = false;
  std::vector<std::string> row0;
  host.OnNextModal([&](CDialog&) {
    CMenu* menu = d.GetMenu();
    ASSERT_NE(menu, nullptr);
    otpEnabled = !(menu->GetMenuState(ID_TOOL_OTP_FILE, MF_BYCOMMAND) & MF_GRAYED);
    signedEnabled = !(menu->GetMenuState(ID_TOOL_SIGNED_IMAGE, MF_BYCOMMAND) & MF_GRAYED);
    ASSERT_TRUE(ConnectUntilStart(d));
    host.OnNextModal([&](CDialog& dlg) {
      ASSERT_NE(dynamic_cast<CDialogOTPMemory*>(&dlg), nullptr);
      ui::ClickDlgItem(dlg, CDialogOTPMemory::kRead);
      auto& list = *static_cast<CListCtrl*>(dlg.GetDlgItem(CDialogOTPMemory::kList));
      for (int col = 1; col <= 3; ++col) row0.push_back(list.GetItemText(0, col).str());
      dlg.EndDialog(IDCANCEL);
    });
    d.SendMessage(WM_COMMAND, MAKEWPARAM(ID_TOOL_OTP_FILE, 0), 0);
    host.OnNextModal([&](CDialog& dlg) {
      toolShown = dynamic_cast<CDialogImgtool*>(&dlg) != nullptr;
      dlg.EndDialog(IDCANCEL);
    });
    d.SendMessage(WM_COMMAND, MAKEWPARAM(ID_TOOL_SIGNED_IMAGE, 0), 0);
    DisconnectAndClose(d);
  });
  EXPECT_EQ(d.DoModal(), IDOK);
  EXPECT_TRUE(otpEnabled);
  EXPECT_TRUE(signedEnabled);
  EXPECT_TRUE(toolShown);
  EXPECT_EQ(row0, (std::vector<std::string>{"88776655", "44332211", "0000005A"}));
}

// The chip-setting dialog offers the boundary while the chip's boundary word
// is unwritten or the chip is still in its first two life-cycle stages;
// otherwise it shows the chip's boundary and a confirmed dialog writes none.
TEST_F(YoxmerWindow, AWrittenBoundaryPastTheFirstStagesIsNotOffered) {
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  struct Case {
    uint32_t stage;
    bool written;
    bool offered;
  } const cases[] = {{1, true, true}, {2, false, true}, {2, true, false}, {3, true, false}};
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << "stage " << k.stage << " written " << k.written);
    ASSERT_TRUE(UseChip("Yoxmer", [&](sim::ChipProfile& p) { p.plmStage = k.stage; }));
    if (k.written) {
      ASSERT_TRUE(chip->Load(flows::kYoxmerNscba, Le({0x180000u})));
      chip->ResetChip(false);
    }
    config.TavrelM55_nscba_write = true;
    config.TavrelM55_nscba_address = 0x1C0000u;
    CDialog_Yoxmer d(&config, nullptr, flows::kSeriesYoxmer, flows::kSeriesYoxmer);
    bool opened = false;
    BOOL editable = FALSE, region = TRUE;
    host.OnNextModal([&](CDialog&) {
      ASSERT_TRUE(ConnectUntilStart(d));
      host.OnNextModal([&](CDialog& o) {
        auto* s = dynamic_cast<settings::CDialogChipSetting_Yoxmer*>(&o);
        opened = s != nullptr;
        if (s) editable = s->m_bNsEditable, region = s->m_bNsRegion;
        ui::ClickDlgItem(o, IDOK);
      });
      ui::ClickDlgItem(d, families::IDC_FAMILY_SETTING);
      DisconnectAndClose(d);
    });
    EXPECT_EQ(d.DoModal(), IDOK);
    ASSERT_TRUE(opened);
    EXPECT_EQ(editable != FALSE, k.offered);
    EXPECT_EQ(region != FALSE, k.offered);
    EXPECT_EQ(config.TavrelM55_nscba_write, k.offered);
    EXPECT_EQ(config.TavrelM55_nscba_address, k.offered ? 0x1C0000u : (k.written ? 0x180000u : 0x300000u));
  }
}

// The chip's CONFIG words taken from "< On-board Config >" are all eleven as
// the chip holds them: a Start with Chip Setting writes them back as they
// were, none of them erased to all ones.
TEST_F(YoxmerWindow, AChipSettingWritesBackTheConfigWordsTheChipHolds) {
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  // Low bytes left erased: no word turns a lock of the chip on.
  std::vector<uint32_t> words(11, 0xFFFFFFFFu);
  for (size_t k : {1u, 2u, 7u, 10u}) words[k] = 0x0000FFFFu | static_cast<uint32_t>(0x1300u * k) << 16;
  std::vector<uint8_t> area;
  for (uint32_t w : words) {
    const std::vector<uint8_t> b = Le({w});
    area.insert(area.end(), b.begin(), b.end());
  }
  ASSERT_TRUE(chip->Load(0x0F300000u, area));
  chip->ResetChip(false);
  config.TavrelM55_program_chip_setting = true;
  config.TavrelM55_nscba_write = false;
  auto d = std::make_unique<YoxmerProbe>(&config, nullptr, flows::kSeriesYoxmer, flows::kSeriesYoxmer);
  d->m_bBatchQuestionSuppressed = 1;
  d->m_bConfirmSuppressed = 1;
  bool done = false;
  std::string shown;
  host.OnNextModal([&](CDialog&) {
    ASSERT_TRUE(ConnectUntilStart(*d));
    ASSERT_TRUE(
        ui::SelectComboItem(d->GetDlgItem(families::IDC_FAMILY_CONFIG_HISTORY)->m_hWnd, families::kHistoryRowChip));
    CString text;
    d->GetDlgItemText(1639, text);  // CONFIG 1
    shown = text.str();
    // The chip's words are erased before the write: what goes back is the window's.
    ASSERT_TRUE(chip->Load(0x0F300000u, std::vector<uint8_t>(44, 0xFF)));
    done = StartUntilReady(*d);
    DisconnectAndClose(*d);
  });
  EXPECT_EQ(d->DoModal(), IDOK);
  ASSERT_TRUE(done);
  EXPECT_EQ(host.MessageBoxes().back().text, "Programming flash, OK!");
  EXPECT_EQ(shown, text::SafeFormat("0x%08X", words[1]));
  EXPECT_EQ(chip->Peek(0x0F300000u, 44), area);
}

// A Start with the whole-chip erase takes the chip's boundary word and CONFIG
// words: afterwards the chip's text names one secure APROM, no APROM_NS, and
// the history's chip row shows the words the chip now holds, all ones.
TEST_F(YoxmerWindow, AfterAWholeChipEraseTheChipTextAndConfigRowAreTheErasedChips) {
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  std::vector<uint32_t> words(11, 0xFFFFFFFFu);
  words[1] = 0x1300FFFFu;
  std::vector<uint8_t> area;
  for (uint32_t w : words) {
    const std::vector<uint8_t> b = Le({w});
    area.insert(area.end(), b.begin(), b.end());
  }
  ASSERT_TRUE(chip->Load(0x0F300000u, area));
  ASSERT_TRUE(chip->Load(flows::kYoxmerNscba, Le({0x180000u})));
  chip->ResetChip(false);
  const std::vector<uint8_t> image(0x800, 0x5A);
  config.TavrelM55_file_aprom = WriteBytes("app.bin", image).string();
  config.TavrelM55_program_aprom = true;
  config.TavrelM55_program_chip_setting = false;
  config.TavrelM55_program_option_erase = config.TavrelM55_program_option_erase_all = true;
  config.TavrelM55_program_option_write = config.TavrelM55_program_option_verify = true;
  auto d = std::make_unique<YoxmerProbe>(&config, nullptr, flows::kSeriesYoxmer, flows::kSeriesYoxmer);
  d->m_bBatchQuestionSuppressed = 1;
  d->m_bConfirmSuppressed = 1;
  bool done = false;
  std::string before, after, config1;
  host.OnNextModal([&](CDialog&) {
    ASSERT_TRUE(ConnectUntilStart(*d));
    before = Text(*d, 1020);
    done = StartUntilReady(*d);
    after = Text(*d, 1020);
    ASSERT_TRUE(
        ui::SelectComboItem(d->GetDlgItem(families::IDC_FAMILY_CONFIG_HISTORY)->m_hWnd, families::kHistoryRowChip));
    CString text;
    d->GetDlgItemText(1639, text);  // CONFIG 1
    config1 = text.str();
    DisconnectAndClose(*d);
  });
  EXPECT_EQ(d->DoModal(), IDOK);
  ASSERT_TRUE(done);
  EXPECT_EQ(host.MessageBoxes().back().text, "Programming flash, OK!");
  EXPECT_EQ(chip->Peek(0x100000u, static_cast<uint32_t>(image.size())), image);
  EXPECT_EQ(chip->Peek(flows::kYoxmerNscba, 4), Le({0xFFFFFFFFu}));
  EXPECT_EQ(chip->Peek(0x0F300000u, 44), std::vector<uint8_t>(44, 0xFF));
  EXPECT_NE(before.find("APROM_NS"), std::string::npos) << before;
  EXPECT_EQ(after.find("APROM_NS"), std::string::npos) << after;
  EXPECT_EQ(config1, "0xFFFFFFFF");
}

// The chip-setting dialog shows an execute-only region the chip runs with
// the control word the chip holds, and region 3's data-region boundary as
// the chip holds it while the settings write no region 3 (the boundary the
// settings keep for a later write stays theirs); with region 3 written it
// shows the settings' boundary.
TEST_F(YoxmerWindow, TheChipSettingShowsTheChipsXomControlsAndBoundary) {
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  ASSERT_TRUE(chip->Load(0x0F300050u, Le({0x110000u, 1, 0x12, 0xFFFFFFFFu})));
  ASSERT_TRUE(chip->Load(0x0F300070u, Le({0x1F0000u, 2, 10, 0x1F1000u})));
  chip->ResetChip(false);
  struct Case {
    uint32_t writeFlag;
    uint32_t shownBoundary;
  } const cases[] = {{0, 0x1F1000u}, {8, 0x1E0000u}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.writeFlag);
    config.TavrelM55_xom_write_flag = k.writeFlag;
    config.TavrelM55_xom3_address = 0x1F0000u;
    config.TavrelM55_xom3_count = 2;
    config.TavrelM55_xom3_ctrl = 10;
    config.TavrelM55_xom3_drboundary = 0x1E0000u;
    CDialog_Yoxmer d(&config, nullptr, flows::kSeriesYoxmer, flows::kSeriesYoxmer);
    bool opened = false;
    uint32_t control1 = 0, boundary = 0;
    host.OnNextModal([&](CDialog&) {
      ASSERT_TRUE(ConnectUntilStart(d));
      host.OnNextModal([&](CDialog& o) {
        auto* s = dynamic_cast<settings::CDialogChipSetting_Yoxmer*>(&o);
        opened = s != nullptr;
        if (s) control1 = s->m_uXomMode[1], boundary = s->m_uNpuBoundary;
        ui::ClickDlgItem(o, IDOK);
      });
      ui::ClickDlgItem(d, families::IDC_FAMILY_SETTING);
      DisconnectAndClose(d);
    });
    EXPECT_EQ(d.DoModal(), IDOK);
    ASSERT_TRUE(opened);
    EXPECT_EQ(control1, 0x12u);
    EXPECT_EQ(boundary, k.shownBoundary);
    // The boundary shown is the one the records of any data region take.
    EXPECT_EQ(config.TavrelM55_xom3_drboundary, k.shownBoundary);
  }
}

// "Multi-File Mode" of APROM bank 0: the list's files go from the bank's base
// at their offsets; the pages between them keep what the chip held.
TEST_F(YoxmerWindow, AMultiFileListProgramsItsFilesFromTheBanksBase) {
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  auto write = [&](const char* name, size_t size, uint8_t seed) {
    std::vector<uint8_t> b(size);
    for (size_t i = 0; i < size; ++i) b[i] = static_cast<uint8_t>(i * 11 + seed);
    const fs::path file = WriteBytes(name, b);
    return std::make_pair(file.string(), b);
  };
  const auto [firstFile, first] = write("one.bin", 0x300, 1);
  const auto [secondFile, second] = write("two.bin", 0x220, 2);
  const std::vector<uint8_t> held(0x2000, 0x5A);
  ASSERT_TRUE(chip->Load(0x102000, held));
  config.TavrelM55_program_aprom = true;
  config.TavrelM55_program_chip_setting = false;
  auto d = std::make_unique<YoxmerProbe>(&config, nullptr, flows::kSeriesYoxmer, flows::kSeriesYoxmer);
  d->m_bBatchQuestionSuppressed = 1;
  d->m_bConfirmSuppressed = 1;
  bool done = false;
  host.OnNextModal([&](CDialog&) {
    ASSERT_TRUE(ConnectUntilStart(*d));
    ASSERT_NE(d->IsDlgButtonChecked(families::IDC_TZM55_MULTI_APROM), BST_CHECKED);
    ui::ClickDlgItem(*d, families::IDC_TZM55_MULTI_APROM);
    host.OnNextModal([&](CDialog& list) { FillFileList(list, {{firstFile, ""}, {secondFile, "4000"}}); });
    ui::ClickDlgItem(*d, families::IDC_YX_APROM_FILE);
    done = StartUntilReady(*d);
    DisconnectAndClose(*d);
  });
  EXPECT_EQ(d->DoModal(), IDOK);
  ASSERT_TRUE(done);
  EXPECT_EQ(host.MessageBoxes().back().text, "Programming flash, OK!");
  ASSERT_EQ(d->FileList(families::kTzM55Aprom).rows.size(), 2u);
  EXPECT_EQ(chip->Peek(0x100000, static_cast<uint32_t>(first.size())), first);
  EXPECT_EQ(chip->Peek(0x104000, static_cast<uint32_t>(second.size())), second);
  EXPECT_EQ(chip->Peek(0x102000, 0x2000), held);
}

// The banks' "Base" and "Offset" of each side's row: the base of the bank the
// row shows, read-only; an offset typed there is kept for that bank in whole
// pages below its size (0 at or past it) and a Start writes a binary image
// from base + offset, the flash before it left as it was.
TEST_F(YoxmerWindow, TheBankOffsetEditsPlaceABinaryImage) {
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  std::vector<uint8_t> image(0x900);
  for (size_t i = 0; i < image.size(); ++i) image[i] = static_cast<uint8_t>(i * 5 + 1);
  const fs::path file = WriteBytes("placed.bin", image);
  const std::vector<uint8_t> held(0x2000, 0x3C);
  ASSERT_TRUE(chip->Load(0x100000, held));
  config.TavrelM55_file_aprom = file.string();
  config.TavrelM55_program_aprom = true;
  config.TavrelM55_program_chip_setting = false;
  config.TavrelM55_aprom_offset = 0;
  config.TavrelM55_aprom_bank1_offset = 0x2000;
  auto d = std::make_unique<YoxmerProbe>(&config, nullptr, flows::kSeriesYoxmer, flows::kSeriesYoxmer);
  d->m_bBatchQuestionSuppressed = 1;
  d->m_bConfirmSuppressed = 1;
  auto text = [&](int id) {
    CString t;
    d->GetDlgItemText(id, t);
    return t.str();
  };
  auto type = [&](int id, const char* typed) {
    d->SetDlgItemText(id, typed);
    d->SendMessage(WM_COMMAND, MAKEWPARAM(id, EN_KILLFOCUS), 0);
  };
  bool done = false;
  host.OnNextModal([&](CDialog&) {
    // Before a chip is known: where the parts put the banks, nothing typed.
    EXPECT_EQ(text(families::IDC_TZM55_APROM_BASE), "00100000");
    EXPECT_EQ(text(families::IDC_TZM55_APROMNS_BASE), "00300000");
    EXPECT_FALSE(d->GetDlgItem(families::IDC_TZM55_APROM_OFFSET)->IsWindowEnabled());
    ASSERT_TRUE(ConnectUntilStart(*d));
    EXPECT_TRUE(d->GetDlgItem(families::IDC_TZM55_APROM_OFFSET)->IsWindowEnabled());
    EXPECT_EQ(text(families::IDC_TZM55_APROM_BASE), "00100000");
    // Bank 1 shows its own base and offset; one past its end becomes 0.
    ui::ClickDlgItem(*d, families::IDC_YX_APROM_BANK1);
    const flows::ChipLayout layout = d->Layout();
    const flows::RegionLayout* bank1 = layout.Find(flows::kRegionAprom1);
    if (bank1) {
      EXPECT_EQ(text(families::IDC_TZM55_APROM_BASE), text::SafeFormat("%08X", bank1->base));
      EXPECT_EQ(text(families::IDC_TZM55_APROM_OFFSET), "2000");
    }
    type(families::IDC_TZM55_APROM_OFFSET, "FFFFF000");
    EXPECT_EQ(text(families::IDC_TZM55_APROM_OFFSET), "0");
    EXPECT_EQ(config.TavrelM55_aprom_bank1_offset, 0u);
    // Bank 0: a part of a page is dropped.
    ui::ClickDlgItem(*d, families::IDC_YX_APROM_BANK0);
    type(families::IDC_TZM55_APROM_OFFSET, "6100");
    EXPECT_EQ(text(families::IDC_TZM55_APROM_OFFSET), "6000");
    EXPECT_EQ(config.TavrelM55_aprom_offset, 0x6000u);
    done = StartUntilReady(*d);
    DisconnectAndClose(*d);
  });
  EXPECT_EQ(d->DoModal(), IDOK);
  ASSERT_TRUE(done);
  EXPECT_EQ(host.MessageBoxes().back().text, "Programming flash, OK!");
  EXPECT_EQ(chip->Peek(0x106000, static_cast<uint32_t>(image.size())), image);
  EXPECT_EQ(chip->Peek(0x100000, 0x2000), held);
  EXPECT_EQ(chip->Peek(0x102000, 0x4000), std::vector<uint8_t>(0x4000, 0xFF));
}

// The offsets are made sound for the banks the run leaves: where the chip
// setting writes a boundary word, the secure APROM ends at that boundary and
// an offset past it starts the image at the bank's base again.
TEST_F(YoxmerWindow, TheOffsetsFollowTheBoundaryTheChipSettingWrites) {
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  struct Case {
    const char* what;
    bool chipSetting, boundary;
    const char* shown;
    uint32_t kept;
  };
  const Case cases[] = {
      {"no chip setting", false, true, "A0000", 0xA0000u},
      {"no boundary word", true, false, "A0000", 0xA0000u},
      {"the boundary word", true, true, "0", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    config.TavrelM55_program_chip_setting = c.chipSetting;
    config.TavrelM55_nscba_write = c.boundary;
    config.TavrelM55_nscba_address = 0x180000u;
    config.TavrelM55_nscba_mirror_boundary = false;
    config.TavrelM55_program_aprom_bank1 = false;
    config.TavrelM55_aprom_offset = 0;
    auto d = std::make_unique<YoxmerProbe>(&config, nullptr, flows::kSeriesYoxmer, flows::kSeriesYoxmer);
    d->m_bBatchQuestionSuppressed = 1;
    std::string shown;
    uint32_t bank = 0;
    host.OnNextModal([&](CDialog&) {
      ui::ClickDlgItem(*d, IDC_CONNECT);
      ASSERT_TRUE(PumpUntil([&] {
        return PostsHandled() && d->IsState(kStateConnected) &&
               d->GetDlgItem(families::IDC_TZM55_APROM_OFFSET)->IsWindowEnabled();
      }));
      const flows::ChipLayout layout = d->Layout();
      if (const flows::RegionLayout* aprom = layout.Find(flows::kRegionAprom)) bank = aprom->size;
      d->SetDlgItemText(families::IDC_TZM55_APROM_OFFSET, "A0000");
      d->SendMessage(WM_COMMAND, MAKEWPARAM(families::IDC_TZM55_APROM_OFFSET, EN_KILLFOCUS), 0);
      CString t;
      d->GetDlgItemText(families::IDC_TZM55_APROM_OFFSET, t);
      shown = t.str();
      DisconnectAndClose(*d);
    });
    EXPECT_EQ(d->DoModal(), IDOK);
    // The chip's own first bank holds the offset.
    EXPECT_GT(bank, 0xA0000u);
    EXPECT_EQ(shown, c.shown);
    EXPECT_EQ(config.TavrelM55_aprom_offset, c.kept);
  }
}

// "Erase Whole Target Chip" is offered for a connected chip only while its
// life-cycle stage lets it be erased whole: the first two stages.
TEST_F(YoxmerWindow, TheWholeChipEraseIsOfferedInTheFirstTwoStagesOnly) {
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  for (const uint32_t stage : {1u, 3u}) {
    SCOPED_TRACE(stage);
    ASSERT_TRUE(UseChip("Yoxmer", [&](sim::ChipProfile& p) { p.plmStage = stage; }));
    CDialog_Yoxmer d(&config, nullptr, flows::kSeriesYoxmer, flows::kSeriesYoxmer);
    bool offered = false;
    host.OnNextModal([&](CDialog&) {
      ASSERT_TRUE(ConnectUntilStart(d));
      CMenu* menu = d.GetMenu();
      offered = menu && !(menu->GetMenuState(ID_OPERATION_ERASE_CHIP, MF_BYCOMMAND) & MF_GRAYED);
      DisconnectAndClose(d);
    });
    EXPECT_EQ(d.DoModal(), IDOK);
    EXPECT_EQ(offered, stage == 1);
  }
}

// The hardware and system reset items stay disabled, and their states do
// nothing: a command sent all the same resets nothing and tells nothing.
TEST_F(YoxmerWindow, TheResetItemsStayDisabledAndDoNothing) {
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  CDialog_Yoxmer d(&config, nullptr, flows::kSeriesYoxmer, flows::kSeriesYoxmer);
  const UINT items[] = {ID_OPERATION_HARDWARE_RESET, ID_OPERATION_SYSTEM_RESET};
  auto disabled = [&] {
    CMenu* menu = d.GetMenu();
    return menu && std::all_of(std::begin(items), std::end(items), [&](UINT id) {
             return (menu->GetMenuState(id, MF_BYCOMMAND) & (MF_DISABLED | MF_GRAYED)) != 0;
           });
  };
  bool off = false;
  size_t resets = 0, boxes = 0;
  host.OnNextModal([&](CDialog&) {
    ASSERT_TRUE(ConnectUntilStart(d));
    off = disabled();
    resets = adapter->Resets().size();
    boxes = host.MessageBoxes().size();
    for (UINT id : items) {
      d.SendMessage(WM_COMMAND, id, 0);
      EXPECT_TRUE(PumpUntil([&] { return PostsHandled() && d.IsState(kStateConnected); }))
          << id << " " << WorkerStateName(d.GetState());
    }
    EXPECT_EQ(adapter->Resets().size(), resets);
    EXPECT_EQ(host.MessageBoxes().size(), boxes);
    d.EndDialog(IDOK);
  });
  EXPECT_EQ(d.DoModal(), IDOK);
  EXPECT_TRUE(off);
}

// A chip seen without secure debug is offered "Erase Whole Target Chip" and
// erased whole: the erase holds when the chip comes back with secure debug,
// and is told as failed when it does not (its flash stays cleared).
TEST_F(YoxmerWindow, AChipSeenWithoutSecureDebugIsErasedWholeAndChecked) {
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  const std::string sent = "Command \"EraseChip\" has been sent!\nWill read the chip again!";
  const std::string failed = "Failed to erase whole chip!";
  for (const bool opens : {true, false}) {
    SCOPED_TRACE(opens ? "the erase opens the chip" : "the chip stays without secure debug");
    ASSERT_TRUE(UseChip("Yoxmer", [&](sim::ChipProfile& p) {
      p.secureDebug = false;
      p.chipEraseOpensSecureDebug = opens;
    }));
    // A boundary, so that a debugger without secure access finds a chip.
    ASSERT_TRUE(chip->Load(0x0F300030u, Le({0x180000u})));
    ASSERT_TRUE(chip->Load(0x100000u, std::vector<uint8_t>(0x100, 0x5A)));
    ASSERT_TRUE(chip->Load(0x180000u, std::vector<uint8_t>(0x100, 0xA5)));
    chip->ResetChip(false);
    CDialog_Yoxmer d(&config, nullptr, flows::kSeriesYoxmer, flows::kSeriesYoxmer);
    std::vector<std::string> told;
    host.OnNextModal([&](CDialog&) {
      ASSERT_TRUE(ConnectUntilStart(d));
      CMenu* menu = d.GetMenu();
      ASSERT_TRUE(menu && !(menu->GetMenuState(ID_OPERATION_ERASE_CHIP, MF_BYCOMMAND) & MF_GRAYED));
      const size_t before = host.MessageBoxes().size();
      d.SendMessage(WM_COMMAND, ID_OPERATION_ERASE_CHIP, 0);
      EXPECT_TRUE(PumpUntil([&] {
        const std::vector<std::string> texts = BoxTexts();
        return std::any_of(texts.begin() + static_cast<std::ptrdiff_t>(before), texts.end(),
                           [&](const std::string& t) { return t == sent || t == failed; }) &&
               !d.IsState(kStateEraseChip);
      }));
      const std::vector<std::string> texts = BoxTexts();
      told.assign(texts.begin() + static_cast<std::ptrdiff_t>(before), texts.end());
      PumpUntil([&] { return PostsHandled(); });
      d.EndDialog(IDOK);
    });
    EXPECT_EQ(d.DoModal(), IDOK);
    EXPECT_NE(std::find(told.begin(), told.end(), opens ? sent : failed), told.end()) << ::testing::PrintToString(told);
    EXPECT_EQ(chip->Peek(0x100000u, 0x100), std::vector<uint8_t>(0x100, 0xFF));
    EXPECT_EQ(chip->Peek(0x180000u, 0x100), std::vector<uint8_t>(0x100, 0xFF));
    EXPECT_EQ(chip->Profile().secureDebug, opens);
  }
}

// A debugger without the secure side: the connect starts the shown APROM
// bank's offset over and leaves its edit closed, the APROM_NS offset is typed
// as before; a project made then carries no APROM offset.
TEST_F(YoxmerWindow, WithoutTheSecureSideOnlyTheNonSecureOffsetIsTaken) {
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  ASSERT_TRUE(UseChip("Yoxmer", [](sim::ChipProfile& p) { p.secureDebug = false; }));
  // The second half of the first bank is non-secure.
  ASSERT_TRUE(chip->Load(0x0F300030u, Le({0x180000u})));
  chip->ResetChip(false);
  config.TavrelM55_aprom_offset = 0x4000;
  config.TavrelM55_aprom_bank1_offset = 0x2000;
  config.TavrelM55_apromns_offset = 0x2000;
  config.TavrelM55_program_option_write = true;
  config.TavrelM55_xom_write_flag = 0x9;  // another chip's execute-only regions
  const fs::path project = home_ / "yx-ns.icp";
  auto d = std::make_unique<YoxmerProbe>(&config, nullptr, flows::kSeriesYoxmer, flows::kSeriesYoxmer);
  d->m_bBatchQuestionSuppressed = 1;
  auto text = [&](int id) {
    CString t;
    d->GetDlgItemText(id, t);
    return t.str();
  };
  host.OnNextModal([&](CDialog&) {
    ASSERT_TRUE(ConnectUntilStart(*d));
    EXPECT_EQ(config.TavrelM55_aprom_offset, 0u);
    EXPECT_EQ(config.TavrelM55_xom_write_flag, 0u);
    EXPECT_EQ(text(families::IDC_TZM55_APROM_OFFSET), "0");
    EXPECT_FALSE(d->GetDlgItem(families::IDC_TZM55_APROM_OFFSET)->IsWindowEnabled());
    EXPECT_TRUE(d->GetDlgItem(families::IDC_TZM55_APROMNS_OFFSET)->IsWindowEnabled());
    EXPECT_EQ(text(families::IDC_TZM55_APROMNS_BASE), "00180000");
    EXPECT_EQ(text(families::IDC_TZM55_APROMNS_OFFSET), "2000");
    d->SetDlgItemText(families::IDC_TZM55_APROMNS_OFFSET, "4321");
    d->SendMessage(WM_COMMAND, MAKEWPARAM(families::IDC_TZM55_APROMNS_OFFSET, EN_KILLFOCUS), 0);
    EXPECT_EQ(text(families::IDC_TZM55_APROMNS_OFFSET), "4000");
    ExportProjectTo(*d, project);
    DisconnectAndClose(*d);
  });
  EXPECT_EQ(d->DoModal(), IDOK);
  EXPECT_EQ(config.TavrelM55_apromns_offset, 0x4000u);
  CAppConfig_All saved;
  ASSERT_TRUE(dialogs::LoadProjectSettings(CString(project.string()), &saved));
  EXPECT_EQ(saved.TavrelM55_aprom_offset, 0u);
  EXPECT_EQ(saved.TavrelM55_aprom_bank1_offset, 0u);
  EXPECT_EQ(saved.TavrelM55_apromns_offset, 0x4000u);
}

// A chip without the secure side after one with it: the boxes of the secure
// regions and the key store ticked for the first are cleared at the second
// connect and the CONFIG texts are no chip's; a Start then writes nothing (the
// secure APROM image would otherwise land in the non-secure flash that stands
// in for APROM).
TEST_F(YoxmerWindow, AChipWithoutTheSecureSideDropsTheSecureChoicesOfTheLast) {
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  ASSERT_TRUE(chip->Load(0x0F300030u, Le({0x180000u})));
  chip->ResetChip(false);
  const std::vector<uint8_t> image(0x2000, 0x5A);
  const fs::path file = WriteBytes("secure.bin", image);
  config.TavrelM55_file_aprom = file.string();
  config.TavrelM55_program_aprom = true;
  config.TavrelM55_file_ldrom = file.string();
  config.TavrelM55_program_ldrom = true;
  config.TavrelM55_program_ks = true;
  auto d = std::make_unique<YoxmerProbe>(&config, nullptr, flows::kSeriesYoxmer, flows::kSeriesYoxmer);
  d->m_bBatchQuestionSuppressed = 1;
  auto text = [&](int id) {
    CString t;
    d->GetDlgItemText(id, t);
    return t.str();
  };
  const std::vector<uint8_t> nsBefore = chip->Peek(0x180000u, 0x4000);
  bool started = false;
  host.OnNextModal([&](CDialog&) {
    ASSERT_TRUE(ConnectUntilStart(*d));
    EXPECT_EQ(d->IsDlgButtonChecked(families::IDC_YX_CHECK_APROM), BST_CHECKED);
    EXPECT_EQ(d->IsDlgButtonChecked(families::IDC_TZM55_CHECK_KEY_STORE), BST_CHECKED);
    ui::ClickDlgItem(*d, IDC_CONNECT);
    ASSERT_TRUE(PumpUntil([&] { return d->IsState(kStateDisconnected); }));
    chip->SetSecureDebug(false);
    ASSERT_TRUE(ConnectUntilStart(*d));
    for (int box : {int(families::IDC_YX_CHECK_APROM), int(families::IDC_YX_CHECK_LDROM),
                    int(families::IDC_TZM55_CHECK_KEY_STORE)})
      EXPECT_EQ(d->IsDlgButtonChecked(box), BST_UNCHECKED) << box;
    EXPECT_EQ(text(families::IDC_TZM55_APROM_OFFSET), "0");
    for (int i = 0; i < 11; ++i) EXPECT_EQ(text(families::IDC_FAMILY_CONFIG0 + 2 * i), "0xFFFFFFFF") << i;
    started = StartUntilReady(*d);
    DisconnectAndClose(*d);
  });
  EXPECT_EQ(d->DoModal(), IDOK);
  EXPECT_TRUE(started);
  EXPECT_EQ(chip->Peek(0x180000u, 0x4000), nsBefore);
  EXPECT_FALSE(config.TavrelM55_program_aprom);
  EXPECT_FALSE(config.TavrelM55_program_ks);
}

// Without secure debug the options show "erase selected only" and the reset
// after programming, whatever the settings hold; with it they show the settings.
// "Erase Whole Chip" can be chosen only where the chip takes the whole-chip
// erase: secure debug in life-cycle stage 0 or 1.
TEST_F(YoxmerWindow, WithoutTheSecureSideTheOptionsForceNoWholeEraseAndTheReset) {
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  const struct {
    bool secureDebug;
    uint32_t stage;
    bool offered;
  } cases[] = {{false, 1, false}, {true, 1, true}, {true, 0, true}, {true, 2, false}, {true, 3, false}};
  for (const auto& k : cases) {
    SCOPED_TRACE(testing::Message() << "secure " << k.secureDebug << " stage " << k.stage);
    ASSERT_TRUE(UseChip("Yoxmer", [&](sim::ChipProfile& p) { p.plmStage = k.stage; }));
    ASSERT_TRUE(chip->Load(0x0F300030u, Le({0x180000u})));
    chip->SetSecureDebug(k.secureDebug);
    chip->ResetChip(false);
    config.TavrelM55_program_option_erase_all = true;
    config.TavrelM55_program_option_reset_after_program = false;
    auto d = std::make_unique<YoxmerProbe>(&config, nullptr, flows::kSeriesYoxmer, flows::kSeriesYoxmer);
    bool wholeChip = !k.secureDebug, reset = k.secureDebug, enabled = !k.offered;
    host.OnNextModal([&](CDialog&) {
      ASSERT_TRUE(ConnectUntilStart(*d));
      host.OnNextModal([&](CDialog& o) {
        wholeChip = o.IsDlgButtonChecked(settings::ProgramOptionModel::kEraseWholeChip) == BST_CHECKED;
        enabled = o.GetDlgItem(settings::ProgramOptionModel::kEraseWholeChip)->IsWindowEnabled() != FALSE;
        reset = o.IsDlgButtonChecked(settings::ProgramOptionModel::kReset) == BST_CHECKED;
        ui::ClickDlgItem(o, IDCANCEL);
      });
      ui::ClickDlgItem(*d, families::IDC_FAMILY_OPTIONS);
      DisconnectAndClose(*d);
    });
    EXPECT_EQ(d->DoModal(), IDOK);
    EXPECT_EQ(enabled, k.offered);
    if (k.offered || !k.secureDebug) {
      EXPECT_EQ(wholeChip, k.secureDebug);
    }
    EXPECT_EQ(reset, !k.secureDebug);
  }
}

// A chip setting that disables a side's debug protection leaves the chip to
// be connected afresh: after its success box the window is disconnected; one
// that leaves the protection alone stays connected.
// A chip setting that disables a side's debug protection ends the connection
// after the success box, whether or not the run writes (an erase-only run
// leaves the protection as it was); one that changes nothing keeps it.
TEST_F(YoxmerWindow, AChipSettingThatChangesTheDebugProtectionDisconnects) {
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  const uint32_t nsState = flows::kYoxmerDpmRequest + 0x54u;
  struct Case {
    bool disable, write;
  };
  // The erase-only case first: the chip's protection is still as it came.
  for (const Case k : {Case{true, false}, Case{true, true}, Case{false, true}}) {
    SCOPED_TRACE(testing::Message() << "disable " << k.disable << " write " << k.write);
    config.TavrelM55_program_chip_setting = true;
    config.TavrelM55_nscba_write = false;
    config.TavrelM55_dpmns_disable = k.disable;
    config.TavrelM55_program_option_write = k.write;
    config.TavrelM55_program_option_verify = k.write;
    auto d = std::make_unique<YoxmerProbe>(&config, nullptr, flows::kSeriesYoxmer, flows::kSeriesYoxmer);
    d->m_bBatchQuestionSuppressed = 1;
    d->m_bConfirmSuppressed = 1;
    bool done = false, disconnected = false;
    host.OnNextModal([&](CDialog&) {
      ASSERT_TRUE(ConnectUntilStart(*d));
      const size_t before = host.MessageBoxes().size();
      ui::ClickDlgItem(*d, families::IDC_FAMILY_START);
      // The box comes first, the disconnect after it.
      done = PumpUntil([&] {
        return PostsHandled() && host.MessageBoxes().size() > before &&
               (k.disable
                    ? d->IsState(kStateDisconnected)
                    : d->IsState(kStateConnected) && d->GetDlgItem(families::IDC_FAMILY_START)->IsWindowEnabled());
      });
      disconnected = d->IsState(kStateDisconnected);
      if (!disconnected) ui::ClickDlgItem(*d, IDC_CONNECT);
      EXPECT_TRUE(PumpUntil([&] { return d->IsState(kStateDisconnected); }));
      d->EndDialog(IDOK);
    });
    EXPECT_EQ(d->DoModal(), IDOK);
    ASSERT_TRUE(done);
    EXPECT_EQ(host.MessageBoxes().back().text, "Programming flash, OK!");
    EXPECT_EQ(disconnected, k.disable);
    // Only a run that writes sends the request: the chip's non-secure side is
    // disabled from the first writing run on.
    EXPECT_EQ((chip->MmioRead(nsState, 4) & 0x10000u) != 0, k.write) << std::hex << chip->MmioRead(nsState, 4);
  }
}

// "Settings" of the SPIM row: the device mode the dialog shows comes from the
// top of the SPIM option, and a new one replaces the whole option; the four
// cipher pages show the protection regions the settings keep (the control
// word's bit 0 of a region's byte on, bit 2 its scramble key), and what they
// confirm becomes the control word and the regions' words.
// In SPI mode the row's "Settings" is the pin-set dialog: it opens on the
// window's pin set (1 at first), its OK gives the window the chosen one and
// its Cancel keeps the window's.
TEST_F(YoxmerWindow, SpiModeSettingsChooseThePinSet) {
  CDialog_Yoxmer d(&config, nullptr, flows::kSeriesYoxmer, flows::kSeriesYoxmer);
  bool firstShown = false;
  uint32_t afterOk = 0, afterCancel = 0;
  host.OnNextModal([&](CDialog&) {
    ui::ClickDlgItem(d, families::IDC_YX_SPI_MODE);
    host.OnNextModal([&](CDialog& pins) {
      firstShown = pins.IsDlgButtonChecked(CDialogSPI_SET::kFirstRadio + 1) == BST_CHECKED;
      ui::ClickDlgItem(pins, CDialogSPI_SET::kFirstRadio + 3);
      ui::ClickDlgItem(pins, IDOK);
    });
    d.OnExternalSettings();
    afterOk = d.SpiPinSet();
    host.OnNextModal([&](CDialog& pins) {
      ui::ClickDlgItem(pins, CDialogSPI_SET::kFirstRadio);
      ui::ClickDlgItem(pins, IDCANCEL);
    });
    d.OnExternalSettings();
    afterCancel = d.SpiPinSet();
    d.EndDialog(IDOK);
  });
  EXPECT_EQ(d.DoModal(), IDOK);
  EXPECT_TRUE(firstShown);
  EXPECT_EQ(afterOk, 3u);
  EXPECT_EQ(afterCancel, 3u);
}

// With "SPI Flash" ticked an offline Start is refused (the adapter's image
// carries no SPI flash) and so is a project export; an online Start is not.
TEST_F(YoxmerWindow, SpiFlashRefusesOfflineStartAndExport) {
  YoxmerProbe d(&config, nullptr, flows::kSeriesYoxmer, flows::kSeriesYoxmer);
  std::string offline, online, untickedOffline;
  host.OnNextModal([&](CDialog&) {
    flows::StartSelection selection;
    selection.offline = true;
    untickedOffline = d.FamilyStartRefusal(selection);
    d.SelectSpiFlash(true);
    offline = d.FamilyStartRefusal(selection);
    selection.offline = false;
    online = d.FamilyStartRefusal(selection);
    d.CheckDlgButton(families::IDC_YX_CHECK_SPI, BST_CHECKED);
    d.ExportProject();
    d.EndDialog(IDOK);
  });
  EXPECT_EQ(d.DoModal(), IDOK);
  EXPECT_EQ(untickedOffline, "");
  EXPECT_EQ(offline, "SPI flash programming is not supported in offline programming mode!");
  EXPECT_EQ(online, "");
  ASSERT_FALSE(host.MessageBoxes().empty());
  EXPECT_EQ(host.MessageBoxes().back().text, "The options of SPI Flash cannot be export!");
}

TEST_F(YoxmerWindow, TheSpimSettingsChooseTheDeviceModeAndTheCipherRegions) {
  using P = settings::OtfcPageModel;
  config.TavrelM55_spim_option = 0x00000123u;
  config.TavrelM55_otfc_ctrl = 0x00000501u;
  config.TavrelM55_otfc_pr0_addr = 0x1000u, config.TavrelM55_otfc_pr0_size = 0x100u;
  config.TavrelM55_otfc_pr0_key0 = 0x11u, config.TavrelM55_otfc_pr0_nonce2 = 0x22u;
  config.TavrelM55_otfc_pr1_addr = 0x2000u, config.TavrelM55_otfc_pr1_size = 0x200u;
  config.TavrelM55_otfc_pr1_scramble_key = 0xABCDu;
  CDialog_Yoxmer d(&config, nullptr, flows::kSeriesYoxmer, flows::kSeriesYoxmer);
  bool spiShown = false;
  std::string shown;
  host.OnNextModal([&](CDialog&) {
    host.OnNextModal([&](CDialog& settings) {
      auto& dlg = static_cast<CDialogSPIMSetting_Yoxmer&>(settings);
      auto* tabs = static_cast<CTabCtrl*>(dlg.GetDlgItem(CTabContainer::kTabControl));
      EXPECT_EQ(tabs->GetItemCount(), 5);
      spiShown = dlg.DeviceModePage()->IsDlgButtonChecked(CDialogSPIMDevMode::kSpiFlash) == BST_CHECKED;
      ui::ClickDlgItem(*dlg.DeviceModePage(), CDialogSPIMDevMode::kHyperFlash);
      CDialog_OTFC* pr0 = dlg.RegionPage(0);
      CDialog_OTFC* pr1 = dlg.RegionPage(1);
      CDialog_OTFC* pr2 = dlg.RegionPage(2);
      if (!pr0 || !pr1 || !pr2) {
        ADD_FAILURE() << "a cipher page is missing";
        ui::ClickDlgItem(dlg, IDCANCEL);
        return;
      }
      EXPECT_TRUE(pr0->IsDlgButtonChecked(P::kEnable));
      EXPECT_FALSE(pr0->IsDlgButtonChecked(P::kKeySwap));
      EXPECT_TRUE(pr1->IsDlgButtonChecked(P::kKeySwap));
      EXPECT_FALSE(pr2->IsDlgButtonChecked(P::kEnable));
      CString start, key;
      pr0->GetDlgItemText(P::kStart, start);
      pr0->GetDlgItemText(P::kKey0, key);
      shown = start.str() + " " + key.str();
      // Region 1 without its scramble key; region 2 on.
      EXPECT_TRUE(ui::SelectTab(tabs->m_hWnd, 2));
      ui::ClickDlgItem(*pr1, P::kKeySwap);
      EXPECT_TRUE(ui::SelectTab(tabs->m_hWnd, 3));
      ui::ClickDlgItem(*pr2, P::kEnable);
      pr2->SetDlgItemText(P::kStart, "3000");
      pr2->SetDlgItemText(P::kSize, "40");
      ui::ClickDlgItem(dlg, IDOK);
    });
    ui::ClickDlgItem(d, families::IDC_TZM55_SPIM_SETTINGS);
    d.EndDialog(IDOK);
  });
  EXPECT_EQ(d.DoModal(), IDOK);
  EXPECT_TRUE(spiShown);
  EXPECT_EQ(shown, "00001000 00000011");
  EXPECT_EQ(config.TavrelM55_spim_option, 0x20000000u);
  EXPECT_EQ(flows::TzM55SpimUnitsOf(config.TavrelM55_spim_option).page, 0x200u);
  EXPECT_EQ(config.TavrelM55_otfc_ctrl, 0x00010101u);
  EXPECT_EQ(config.TavrelM55_otfc_pr0_key0, 0x11u);
  EXPECT_EQ(config.TavrelM55_otfc_pr0_nonce2, 0x22u);
  EXPECT_EQ(config.TavrelM55_otfc_pr1_scramble_key, 0xABCDu);
  EXPECT_EQ(config.TavrelM55_otfc_pr2_addr, 0x3000u);
  EXPECT_EQ(config.TavrelM55_otfc_pr2_size, 0x40u);
}

// The SPIM row shows, never editable, where the shown memory's binary image
// goes and how long it is: the SPIM start the settings keep (the window's
// first byte when they keep one outside it), the SPI flash's first byte.
TEST_F(YoxmerWindow, TheSpimRowShowsWhereItsImageGoesAndHowLong) {
  struct Case {
    uint32_t keptStart;
    const char* shownStart;
  };
  for (const Case& c : {Case{0x82001000u, "82001000"}, Case{0x00001000u, "82000000"}}) {
    config.TavrelM55_spim_flash_base = c.keptStart;
    const fs::path spimFile = home_ / "spim.bin", spiFile = home_ / "spi.bin";
    const std::vector<uint8_t> spim = RandomBytes(0x1234, 85), spiBytes = RandomBytes(0x800, 86);
    WriteBytes(spimFile, spim);
    WriteBytes(spiFile, spiBytes);
    CDialog_Yoxmer d(&config, nullptr, flows::kSeriesYoxmer, flows::kSeriesYoxmer);
    std::vector<std::string> shown;
    bool everEnabled = false;
    host.OnNextModal([&](CDialog&) {
      const auto look = [&] {
        CString start, size;
        d.GetDlgItemText(families::IDC_YX_EXTERNAL_START, start);
        d.GetDlgItemText(families::IDC_YX_EXTERNAL_SIZE, size);
        shown.push_back(start.str() + " " + size.str());
        everEnabled = everEnabled || d.GetDlgItem(families::IDC_YX_EXTERNAL_START)->IsWindowEnabled() ||
                      d.GetDlgItem(families::IDC_YX_EXTERNAL_SIZE)->IsWindowEnabled();
      };
      look();
      host.AnswerFileDialog(spimFile.string());
      ui::ClickDlgItem(d, families::IDC_YX_SPIM_FILE);
      look();
      ui::ClickDlgItem(d, families::IDC_YX_SPI_MODE);
      look();
      host.AnswerFileDialog(spiFile.string());
      ui::ClickDlgItem(d, families::IDC_YX_SPIM_FILE);
      look();
      ui::ClickDlgItem(d, families::IDC_YX_SPIM_MODE);
      look();
      d.EndDialog(IDOK);
    });
    EXPECT_EQ(d.DoModal(), IDOK);
    const std::string at = c.shownStart;
    EXPECT_EQ(shown, (std::vector<std::string>{at + " 0", at + " 1234", "0 0", "0 800", at + " 1234"})) << at;
    EXPECT_FALSE(everEnabled);
  }
}

// The connect asks the board's SPIM device and SPI flash for themselves: the
// chip text names both. A plain connect reads nothing of them; a Refresh (the
// chip read whole) reads the ranges their files cover, the SPIM device from
// the SPIM start and the SPI flash from its start, as the board holds them.
TEST_F(YoxmerWindow, TheConnectNamesTheBoardsMemoriesAndARefreshReadsTheirFilesRanges) {
  const fs::path bin(QUILLON_BINARY_DIR);
  if (!HaveImages() || !fs::exists(bin / "FlashAlgorithm_Yoxmer_SPIM.a") ||
      !fs::exists(bin / flows::kYoxmerSpiAlgorithm))
    GTEST_SKIP() << "target images not built";
  ASSERT_NE(chip->ExternalFlash(), nullptr);
  ASSERT_NE(chip->SecondExternalFlash(), nullptr);
  const auto spimOld = RandomBytes(0x1234, 31), spiOld = RandomBytes(0x1900, 32);
  ASSERT_TRUE(chip->ExternalFlash()->Load(0x3000, spimOld));
  ASSERT_TRUE(chip->SecondExternalFlash()->Load(0, spiOld));
  config.yoxmer_algorithm_spim = (bin / "FlashAlgorithm_Yoxmer_SPIM.a").string();
  config.TavrelM55_file_spim = WriteBytes("spim.bin", RandomBytes(spimOld.size(), 33)).string();
  config.TavrelM55_spim_flash_base = 0x82003000u;
  config.TavrelM55_spim_option = 0;
  config.TavrelM55_otfc_ctrl = 0;
  const std::string spiFile = WriteBytes("spi.bin", RandomBytes(spiOld.size(), 34)).string();

  auto d = std::make_unique<YoxmerProbe>(&config, nullptr, flows::kSeriesYoxmer, flows::kSeriesYoxmer);
  auto shown = [&] {
    const auto bytes = d->Views().Shown(families::ViewGroup::OnBoard, 3);
    return std::vector<uint8_t>(bytes.begin(), bytes.end());
  };
  std::string info;
  std::vector<uint8_t> spiAfterConnect{1}, spiAfterRefresh, spimAfterRefresh;
  host.OnNextModal([&](CDialog&) {
    ui::ClickDlgItem(*d, families::IDC_YX_SPI_MODE);
    host.AnswerFileDialog(spiFile);
    ui::ClickDlgItem(*d, families::IDC_YX_SPIM_FILE);
    ASSERT_TRUE(ConnectUntilStart(*d));
    info = Text(*d, 1020);
    spiAfterConnect = shown();
    d->PostMessage(WM_PROGRESS, kCodeReloadRegions, 0);
    ASSERT_TRUE(PumpUntil([&] {
      return PostsHandled() && d->IsState(kStateConnected) &&
             !d->Views().Shown(families::ViewGroup::OnBoard, 3).empty() &&
             d->GetDlgItem(families::IDC_FAMILY_START)->IsWindowEnabled();
    }));
    spiAfterRefresh = shown();
    // The SPIM radio shows what was read of the SPIM device.
    ui::ClickDlgItem(*d, families::IDC_YX_SPIM_MODE);
    spimAfterRefresh = shown();
    DisconnectAndClose(*d);
  });
  EXPECT_EQ(d->DoModal(), IDOK);
  const uint32_t spimSize = chip->ExternalFlash()->Size(), spiSize = chip->SecondExternalFlash()->Size();
  EXPECT_NE(info.find(", SPIM:" + FormatByteSize(spimSize)), std::string::npos) << info;
  char maker[16];
  std::snprintf(maker, sizeof maker, "0x%02X", chip->SecondExternalFlash()->JedecId() & 0xFFu);
  EXPECT_NE(info.find(", SPI Flash:" + FormatByteSize(spiSize) + " (MFR ID:" + maker + ")"), std::string::npos) << info;
  EXPECT_TRUE(spiAfterConnect.empty());
  EXPECT_EQ(spiAfterRefresh, spiOld);
  EXPECT_EQ(spimAfterRefresh, spimOld);
}

// The key row's boxes tell what they do: both "Select" boxes always, "ROTPK/OTP
// Key" and "Lock" while ticked. "Key Store OTP Key", "Options" and "Settings"
// look like links and still open their dialogs; the file-name labels do not.
TEST_F(YoxmerWindow, TheKeyRowsTipsAndTheLinksThatOpenDialogs) {
  config.TavrelM55_program_ks = false;
  config.TavrelM55_ks_otpkey_write_flag = 0;
  CDialog_Yoxmer d(&config, nullptr, flows::kSeriesYoxmer, flows::kSeriesYoxmer);
  std::map<int, std::string> tips, tipsTicked;
  std::map<int, bool> underlined;
  std::map<int, COLORREF> colour;
  bool keysOpened = false;
  host.OnNextModal([&](CDialog&) {
    auto tip = [&](int id) { return quillon::ui::GetState(d.GetDlgItem(id)->m_hWnd)->tooltip; };
    for (int id : {families::IDC_TZM55_ROTPK_SELECT, families::IDC_TZM55_KS_SELECT, families::IDC_TZM55_CHECK_KEY_STORE,
                   families::IDC_TZM55_ROTPK_LOCK})
      tips[id] = tip(id);
    for (int id : {families::IDC_TZM55_CHECK_KEY_STORE, families::IDC_TZM55_ROTPK_LOCK}) {
      d.GetDlgItem(id)->EnableWindow(TRUE);
      ui::ClickDlgItem(d, id);
      tipsTicked[id] = tip(id);
    }
    for (int id : {int{families::IDC_TZM55_KS_OTPKEY}, int{families::IDC_FAMILY_OPTIONS},
                   families::IDC_TZM55_SPIM_SETTINGS, 1022}) {
      const quillon::ui::WindowState* st = quillon::ui::GetState(d.GetDlgItem(id)->m_hWnd);
      underlined[id] = st->underline;
      colour[id] = st->textColour;
    }
    host.OnNextModal([&](CDialog& keys) {
      keysOpened = dynamic_cast<CDialogKeyStoreOTPKey*>(&keys) != nullptr;
      keys.EndDialog(IDCANCEL);
    });
    d.GetDlgItem(families::IDC_TZM55_KS_OTPKEY)->EnableWindow(TRUE);
    ui::ClickDlgItem(d, families::IDC_TZM55_KS_OTPKEY);
    d.EndDialog(IDOK);
  });
  EXPECT_EQ(d.DoModal(), IDOK);
  const std::string writeTip = flows::Text(IDS_TIP_WRITE_ROTPK, "IDS_TIP_WRITE_ROTPK");
  const std::string lockTip = flows::Text(IDS_TIP_LOCK_ROTPK, "IDS_TIP_LOCK_ROTPK");
  EXPECT_EQ(tips[families::IDC_TZM55_ROTPK_SELECT], "Write ROTPK");
  EXPECT_EQ(tips[families::IDC_TZM55_KS_SELECT], "Write Key Store OTP Key");
  EXPECT_EQ(tips[families::IDC_TZM55_CHECK_KEY_STORE], "");
  EXPECT_EQ(tips[families::IDC_TZM55_ROTPK_LOCK], "");
  EXPECT_EQ(tipsTicked[families::IDC_TZM55_CHECK_KEY_STORE], writeTip);
  EXPECT_EQ(tipsTicked[families::IDC_TZM55_ROTPK_LOCK], lockTip);
  for (int id :
       {int{families::IDC_TZM55_KS_OTPKEY}, int{families::IDC_FAMILY_OPTIONS}, families::IDC_TZM55_SPIM_SETTINGS}) {
    EXPECT_TRUE(underlined[id]) << id;
    EXPECT_EQ(colour[id], COLORREF{0xEE0000}) << id;
  }
  EXPECT_FALSE(underlined[1022]);
  EXPECT_EQ(colour[1022], COLORREF{0});
  EXPECT_TRUE(keysOpened);
}

// A key file dropped on the key row's path is taken as a chosen one; a file
// that holds no key is refused and the key chosen before stays.
TEST_F(YoxmerWindow, AKeyFileDroppedOnTheKeyRow) {
  const fs::path good = home_ / "rotpk.bin", bad = home_ / "bad.txt";
  const std::vector<uint8_t> key = RandomBytes(64, 35);
  WriteBytes(good, key);
  std::ofstream(bad) << "not a key\n";
  config.TavrelM55_file_ks.clear();
  CDialog_Yoxmer d(&config, nullptr, flows::kSeriesYoxmer, flows::kSeriesYoxmer);
  bool enabled = false;
  std::string shownGood, shownAfterBad;
  host.OnNextModal([&](CDialog&) {
    CRect r;
    d.GetDlgItem(families::IDC_TZM55_ROTPK_PATH)->GetWindowRect(&r);
    d.ScreenToClient(&r);
    const CPoint centre((r.left + r.right) / 2, (r.top + r.bottom) / 2);
    enabled = d.GetDlgItem(families::IDC_TZM55_ROTPK_FILE)->IsWindowEnabled();
    EXPECT_TRUE(ui::DropFiles(d.m_hWnd, centre, {good.string()}));
    shownGood = Text(d, families::IDC_TZM55_ROTPK_PATH);
    EXPECT_TRUE(ui::DropFiles(d.m_hWnd, centre, {bad.string()}));
    shownAfterBad = Text(d, families::IDC_TZM55_ROTPK_PATH);
    d.EndDialog(IDOK);
  });
  EXPECT_EQ(d.DoModal(), IDOK);
  ASSERT_TRUE(enabled);
  EXPECT_EQ(shownGood, good.string());
  EXPECT_EQ(shownAfterBad, good.string());
  EXPECT_EQ(config.TavrelM55_file_ks, good.string());
  ASSERT_FALSE(host.MessageBoxes().empty());
  EXPECT_EQ(host.MessageBoxes().back().text, flows::Text(IDS_INVALID_SECURE_KEY_FILE, "IDS_INVALID_SECURE_KEY_FILE"));
}

}  // namespace
}  // namespace quillon::test
