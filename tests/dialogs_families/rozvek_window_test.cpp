// The Rozvek window on its simulated chip through the headless host: a Start
// writes the board's SPI flash behind the chip's SPI-memory controller, APROM,
// the OTP bytes and the root-of-trust key its settings ask for, each read from
// the simulated chip and its board flash.
#include "catalogue/part_tables.hpp"
#include "dialogs/base/project_io.hpp"
#include "dialogs/families/rozvek/dialog_rozvek.hpp"
#include "dialogs/settings/options/dialog_file_list.hpp"
#include "sim/spi_flash.hpp"
#include "tests/dialogs_families/tazren_fixture.hpp"

namespace quillon::test {
namespace {

class RozvekWindowTest : public SylvexDialogTest {
 protected:
  void SetUp() override {
    SylvexDialogTest::SetUp();
    const fs::path bin(QUILLON_BINARY_DIR);
    config.rozvek_algorithm = (bin / "FlashAlgorithm_Rozvek.a").string();
    config.rozvek_algorithm_spim = (bin / "FlashAlgorithm_Rozvek_SPIM.a").string();
    config.TavrelM4_algorithm_rnd = (bin / "RandAlgorithm_TavrelM4.a").string();
    config.Wozrik_program_option_erase = config.Wozrik_program_option_write = true;
    config.Wozrik_program_option_verify = true;
    config.Wozrik_program_option_offline_specific_program = false;
    config.Wozrik_io_voltage_mv = 3300;
    config.Wozrik_program_ldrom = config.Wozrik_program_aprom = config.Wozrik_program_nvm = false;
    config.Wozrik_program_config = config.Wozrik_program_aprom_bank1 = false;
    config.Wozrik_program_securekey = config.Wozrik_program_otp = config.Wozrik_program_spi = false;
    config.rozvek_spim_option = 0;
    config.rozvek_spim_cipher_enable = false;
  }
  static bool HaveImages() {
    const fs::path bin(QUILLON_BINARY_DIR);
    return fs::exists(bin / "FlashAlgorithm_Rozvek.a") && fs::exists(bin / "FlashAlgorithm_Rozvek_SPIM.a");
  }
  void Attach() {
    std::optional<sim::ChipProfile> p = sim::FindChip("Rozvek");
    ASSERT_TRUE(p.has_value());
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
  // Connect, what the test does on the connected window (when given), choose
  // and tick APROM (when given), Start; the rest comes from the settings.
  // The window, with the CONFIG words a test gives it as the Setting dialog
  // would.
  struct Window : CDialog_Rozvek {
    using CDialog_Rozvek::CDialog_Rozvek;
    using CDialog_Rozvek::SetConfigTexts;
  };
  void Run(const std::string& apFile, const std::function<void(Window&)>& connected = nullptr) {
    Window d(&config, nullptr, flows::kSeriesRozvek, flows::kSeriesRozvek);
    // The whole-chip erase's notice taken, no batch.
    AnswerStartQuestions();
    host.OnNextModal([&](CDialog&) {
      ui::ClickDlgItem(d, IDC_CONNECT);
      ASSERT_TRUE(PumpUntil([&] {
        return PostsHandled() && d.IsState(kStateConnected) && Text(d, IDC_CONNECT) == "Disconnect";
      })) << (RunBoxTexts().empty() ? "" : RunBoxTexts().back());
      if (connected) connected(d);
      if (!apFile.empty()) {
        host.AnswerFileDialog(apFile);
        ui::ClickDlgItem(d, families::IDC_PV_APROM_FILE);
        ui::ClickDlgItem(d, families::IDC_PV_CHECK_APROM);
      }
      ui::ClickDlgItem(d, families::IDC_FAMILY_START);
      ASSERT_TRUE(PumpUntil([&] { return !RunBoxTexts().empty() && !d.IsState(kStateProgram); }));
      keyStoreState_ = d.KeyStoreState();
      ASSERT_TRUE(PumpUntil([&] { return Text(d, 1020).find("SPI Flash:") != std::string::npos || !spiExpected_; }));
      infoText_ = Text(d, 1020);
      ui::ClickDlgItem(d, IDC_CONNECT);
      ASSERT_TRUE(PumpUntil([&] { return d.IsState(kStateDisconnected) || d.IsState(kStateNoAdapter); }));
      d.EndDialog(IDOK);
    });
    EXPECT_EQ(d.DoModal(), IDOK);
  }
  uint32_t keyStoreState_ = 0;
  bool spiExpected_ = false;
  std::string infoText_;
};

// The connect asks the board's SPI flash behind the SPIM: the chip texts name
// it, and a Start that follows still programs the chip with its own algorithm.
// A plain connect reads nothing of the board flash; a Refresh (the chip read
// whole) reads the SPIM span as the board holds it, when the flash holds the
// span whole, and nothing otherwise.
TEST_F(RozvekWindowTest, TheConnectAsksTheBoardsSpiFlashAndARefreshReadsTheSpimSpan) {
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  struct Case {
    uint32_t offset, size;  // the SPIM span in the 4 MiB board flash
    bool read;
  };
  const Case cases[] = {{0x3000, 0x2345, true}, {0x3FF000, 0x2000, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.offset);
    Attach();
    ASSERT_NE(chip->ExternalFlash(), nullptr);
    const uint32_t board = chip->ExternalFlash()->Size();
    ASSERT_EQ(board, 0x400000u);
    const auto old = RandomBytes(std::min(c.size, board - c.offset), 21);
    ASSERT_TRUE(chip->ExternalFlash()->Load(c.offset, old));
    // The SPIM span: the SPI row's file gives its size; the window starts at
    // the 2 MiB part's flash end.
    config.Wozrik_file_spi = WriteBin("spi.bin", RandomBytes(c.size, 22));
    config.rozvek_spim_flash_base = 0x200000u + c.offset;
    // The last case's Start kept its APROM selection.
    config.Wozrik_program_aprom = false;
    const auto ap = RandomBytes(0x900, 23);
    const std::string apFile = WriteBin("ap.bin", ap);
    CDialog_Rozvek d(&config, nullptr, flows::kSeriesRozvek, flows::kSeriesRozvek);
    AnswerStartQuestions();
    const size_t boxes = RunBoxTexts().size();
    auto newBoxes = [&] {
      std::vector<std::string> all = RunBoxTexts();
      return std::vector<std::string>(all.begin() + static_cast<long>(boxes), all.end());
    };
    std::string info;
    std::vector<uint8_t> afterConnect{1}, afterRefresh, spimPage{1};
    size_t regionPages = 0;
    host.OnNextModal([&](CDialog&) {
      ui::ClickDlgItem(d, IDC_CONNECT);
      ASSERT_TRUE(PumpUntil([&] { return PostsHandled() && d.IsState(kStateConnected); }))
          << (RunBoxTexts().empty() ? "" : RunBoxTexts().back());
      ASSERT_TRUE(PumpUntil([&] { return Text(d, 1020).find("SPI Flash:") != std::string::npos; })) << Text(d, 1020);
      info = Text(d, 1020);
      afterConnect = d.SpiFlashReadBack();
      d.PostMessage(WM_PROGRESS, kCodeReloadRegions, 0);
      ASSERT_TRUE(PumpUntil([&] {
        return PostsHandled() && d.IsState(kStateConnected) &&
               !d.Views().Shown(families::ViewGroup::OnBoard, 0).empty() &&
               d.GetDlgItem(families::IDC_FAMILY_START)->IsWindowEnabled();
      }));
      afterRefresh = d.SpiFlashReadBack();
      // The SPIM's pages follow APROM's, DATA's and LDROM's.
      regionPages = d.Views().Regions();
      const auto shown = d.Views().Shown(families::ViewGroup::OnBoard, 3);
      spimPage.assign(shown.begin(), shown.end());
      host.AnswerFileDialog(apFile);
      ui::ClickDlgItem(d, families::IDC_PV_APROM_FILE);
      ui::ClickDlgItem(d, families::IDC_PV_CHECK_APROM);
      ui::ClickDlgItem(d, families::IDC_FAMILY_START);
      ASSERT_TRUE(PumpUntil([&] { return !newBoxes().empty() && !d.IsState(kStateProgram); }));
      ui::ClickDlgItem(d, IDC_CONNECT);
      ASSERT_TRUE(PumpUntil([&] { return d.IsState(kStateDisconnected) || d.IsState(kStateNoAdapter); }));
      d.EndDialog(IDOK);
    });
    EXPECT_EQ(d.DoModal(), IDOK);
    EXPECT_NE(info.find("SPI Flash:4M"), std::string::npos) << info;
    EXPECT_TRUE(afterConnect.empty());
    EXPECT_EQ(afterRefresh, c.read ? old : std::vector<uint8_t>{});
    EXPECT_EQ(regionPages, 4u);
    EXPECT_EQ(spimPage, afterRefresh);
    EXPECT_EQ(newBoxes(), std::vector<std::string>{"Programming flash, OK!"});
    EXPECT_EQ(chip->Peek(0, static_cast<uint32_t>(ap.size())), ap);
  }
}

// A board without a flash behind the SPIM: the connect names none, and a Start
// of the chip's own regions runs as on any chip.
TEST_F(RozvekWindowTest, ABoardWithoutFlashConnectsAndProgramsTheChip) {
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  Attach();
  chip->AttachExternalFlash(nullptr);
  const auto ap = RandomBytes(0x700, 24);
  Run(WriteBin("ap.bin", ap));
  EXPECT_EQ(RunBoxTexts(), std::vector<std::string>{"Programming flash, OK!"});
  EXPECT_EQ(chip->Peek(0, static_cast<uint32_t>(ap.size())), ap);
  EXPECT_EQ(infoText_.find("SPI Flash:"), std::string::npos) << infoText_;
}

// File settings left empty read back as the project's folder: the OTP, ROTPK
// and SPIM rows show no file for them.
TEST_F(RozvekWindowTest, FileSettingsThatNameAFolderShowNoFile) {
  Attach();
  config.Wozrik_file_otp = config.rozvek_file_rotpk = config.Wozrik_file_spi = home_.string();
  CDialog_Rozvek d(&config, nullptr, flows::kSeriesRozvek, flows::kSeriesRozvek);
  std::vector<std::string> shown;
  host.OnNextModal([&](CDialog&) {
    for (int id : {families::IDC_RZ_OTP_PATH, families::IDC_RZ_ROTPK_PATH, families::IDC_RZ_SPIM_PATH})
      shown.push_back(Text(d, id));
    d.EndDialog(IDOK);
  });
  EXPECT_EQ(d.DoModal(), IDOK);
  EXPECT_EQ(shown, std::vector<std::string>(3, ""));
}

// The SPIM row shows its file's size and byte sum under the path, and its
// file page the file's bytes; a file chosen is shown on that page, which is
// selected.
TEST_F(RozvekWindowTest, TheSpimRowShowsItsFilesSizeAndSum) {
  Attach();
  std::vector<uint8_t> spi(0x1234, 0x01);
  config.Wozrik_file_spi = WriteBin("spi.bin", spi);
  const auto chosen = RandomBytes(0x321, 25);
  const std::string chosenFile = WriteBin("chosen.bin", chosen);
  CDialog_Rozvek d(&config, nullptr, flows::kSeriesRozvek, flows::kSeriesRozvek);
  std::string shown;
  std::vector<uint8_t> pageAtStart, pageChosen;
  bool selected = false;
  host.OnNextModal([&](CDialog&) {
    shown = Text(d, families::IDC_RZ_SPIM_INFO);
    const auto page = [&] {
      const auto bytes = d.Views().Shown(families::ViewGroup::File, 3);
      return std::vector<uint8_t>(bytes.begin(), bytes.end());
    };
    pageAtStart = page();
    host.AnswerFileDialog(chosenFile);
    d.OnSpimFile();
    pageChosen = page();
    selected = d.Views().Selected() == d.Views().TabOf(families::ViewGroup::File, 3);
    d.EndDialog(IDOK);
  });
  EXPECT_EQ(d.DoModal(), IDOK);
  EXPECT_EQ(shown, "size: 4660 Bytes, checksum: 1234");
  EXPECT_EQ(pageAtStart, spi);
  EXPECT_EQ(pageChosen, chosen);
  EXPECT_TRUE(selected);
}

// The ROTPK and Lock boxes tell what they do while ticked, and nothing otherwise;
// the ROTPK file row always tells it.
TEST_F(RozvekWindowTest, RootKeyTipsFollowTheirBoxes) {
  Attach();
  CDialog_Rozvek d(&config, nullptr, flows::kSeriesRozvek, flows::kSeriesRozvek);
  const std::string write = "Secure boot will be performed when ROTPK is present.",
                    lock = "Once locked, ROTPK cannot be written.";
  struct Seen {
    std::string rotpk, lock;
  };
  std::vector<Seen> seen;
  std::string fileTip;
  host.OnNextModal([&](CDialog&) {
    auto tip = [&](int id) { return ui::GetState(d.GetDlgItem(id)->m_hWnd)->tooltip; };
    auto look = [&] { seen.push_back({tip(families::IDC_RZ_CHECK_ROTPK), tip(families::IDC_RZ_CHECK_LOCK)}); };
    fileTip = tip(families::IDC_RZ_ROTPK_FILE);
    look();
    for (int id : {families::IDC_RZ_CHECK_ROTPK, families::IDC_RZ_CHECK_LOCK}) {
      d.GetDlgItem(id)->EnableWindow(TRUE);
      ui::ClickDlgItem(d, id);
      look();
    }
    ui::ClickDlgItem(d, families::IDC_RZ_CHECK_ROTPK);
    look();
    d.EndDialog(IDOK);
  });
  EXPECT_EQ(d.DoModal(), IDOK);
  EXPECT_EQ(fileTip, write);
  ASSERT_EQ(seen.size(), 4u);
  const Seen want[] = {{"", ""}, {write, ""}, {write, lock}, {"", lock}};
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(seen[i].rotpk, want[i].rotpk) << i;
    EXPECT_EQ(seen[i].lock, want[i].lock) << i;
  }
}

// A Start writes the board's SPI flash, APROM, the OTP bytes and the root key:
// the key's two halves into key-store slots 0 and 1, whatever key bits the
// shared setting held before (the shipped 0x5A names slot 1 alone), and with
// the Lock box ticked both slots locked as well.
TEST_F(RozvekWindowTest, ProgramsTheBoardFlashApromOtpAndRootKey) {
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  struct Case {
    bool lock;
    uint32_t flags;  // the slot-enable mask each slot's record carries
  };
  for (const Case c : {Case{false, 0x3u}, Case{true, 0x30003u}}) {
    SCOPED_TRACE(c.lock);
    Attach();
    host.ClearRecords();
    ASSERT_NE(chip->ExternalFlash(), nullptr);
    const auto ap = RandomBytes(0x1A05, 3), spi = RandomBytes(0x2345, 4), otp = RandomBytes(0x30, 5),
               key = RandomBytes(64, 6);
    config.Wozrik_program_spi = config.Wozrik_program_otp = config.Wozrik_program_securekey = true;
    config.Wozrik_program_aprom = false;
    config.Wozrik_file_spi = WriteBin("spi.bin", spi);
    config.Wozrik_file_otp = WriteBin("otp.bin", otp);
    config.rozvek_file_rotpk = WriteBin("rotpk.bin", key);
    config.Uzvarn_kprom_update = false;
    config.Uzvarn_kprom_keyen = 0x5A;
    spiExpected_ = true;
    // The SPI window of the 2 MiB part starts where its flash ends.
    config.rozvek_spim_flash_base = 0x200000u + 0x3000u;
    Run(WriteBin("ap.bin", ap), [&](CDialog_Rozvek& d) {
      if (c.lock) ui::ClickDlgItem(d, families::IDC_RZ_CHECK_LOCK);
    });
    EXPECT_EQ(RunBoxTexts(), std::vector<std::string>{"Programming flash, OK!"});
    EXPECT_EQ(config.Uzvarn_kprom_keyen, c.flags);
    EXPECT_EQ(config.Uzvarn_kprom_update, c.lock);
    EXPECT_EQ(chip->Peek(0, static_cast<uint32_t>(ap.size())), ap);
    EXPECT_EQ(chip->ExternalFlash()->Read(0x3000, static_cast<uint32_t>(spi.size())), spi);
    EXPECT_EQ(chip->Peek(0x0F310000u, static_cast<uint32_t>(otp.size())), otp);
    // Each half of the file holds its X or Y most significant byte first; its
    // slot takes it least significant word first.
    for (uint32_t slot = 0; slot < 2; ++slot) {
      SCOPED_TRACE(slot);
      const auto stored = chip->KeyStoreSlot(slot);
      ASSERT_TRUE(stored.has_value());
      EXPECT_EQ(stored->flags, c.flags);
      EXPECT_EQ((stored->meta >> 20) & 0x1Fu, slot);
      for (uint32_t w = 0; w < 8; ++w) {
        const uint8_t* k = &key[32 * slot + 31 - 4 * w];
        EXPECT_EQ(stored->key[w], k[0] | k[-1] << 8 | k[-2] << 16 | uint32_t(k[-3]) << 24) << w;
      }
    }
    EXPECT_FALSE(chip->KeyStoreSlot(2).has_value());
    EXPECT_EQ(keyStoreState_ & 0x3u, 0x3u);
    // The chip text names the SPI flash found and the key store's state.
    EXPECT_NE(infoText_.find("SPI Flash:4M"), std::string::npos) << infoText_;
    EXPECT_NE(infoText_.find(" KS:"), std::string::npos) << infoText_;
  }
}

// A ticked OTP, ROTPK or SPIM row whose file is missing is refused when the
// Start programs, before anything is erased: the run would leave the row out
// and still end OK. ROTPK ticked without its key file beside Chip Setting words
// that lock the key store (KSPLOCK) would leave the chip a locked, empty key
// store.
TEST_F(RozvekWindowTest, ATickedSecurityRowWithoutItsFileIsRefused) {
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  struct Case {
    bool CAppConfig_All::*row;
    const char* refusal;
    bool keyStoreLock;  // Chip Setting with KSPLOCK on
  };
  const Case cases[] = {
      {&CAppConfig_All::Wozrik_program_otp, "Can not load OTP file for programming!", false},
      {&CAppConfig_All::Wozrik_program_securekey, "Can not load Secure Boot Key file for programming!", true},
      {&CAppConfig_All::Wozrik_program_spi, "Can not load SPI flash file for programming!", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.refusal);
    Attach();
    host.ClearRecords();
    const auto old = RandomBytes(0x100, 81);
    ASSERT_TRUE(chip->Load(0, old));
    const std::vector<uint8_t> words = chip->Peek(0x0F300000u, 16);
    config.Wozrik_program_otp = config.Wozrik_program_securekey = config.Wozrik_program_spi = false;
    config.Wozrik_file_otp = config.rozvek_file_rotpk = config.Wozrik_file_spi = "";
    config.*c.row = true;
    bool configTicked = false;
    Run("", [&](Window& d) {
      if (!c.keyStoreLock) return;
      d.SetConfigTexts({0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFF005Au, 0xFFFFFFFFu});
      if (d.IsDlgButtonChecked(families::IDC_FAMILY_CHECK_CONFIG) != BST_CHECKED)
        ui::ClickDlgItem(d, families::IDC_FAMILY_CHECK_CONFIG);
      configTicked = d.IsDlgButtonChecked(families::IDC_FAMILY_CHECK_CONFIG) == BST_CHECKED;
    });
    EXPECT_EQ(configTicked, c.keyStoreLock);
    ASSERT_FALSE(RunBoxTexts().empty());
    EXPECT_EQ(RunBoxTexts().back(), c.refusal);
    EXPECT_EQ(chip->Peek(0, 0x100), old);
    EXPECT_EQ(chip->Peek(0x0F300000u, 16), words);
    EXPECT_FALSE(chip->KeyStoreSlot(0).has_value());
    EXPECT_FALSE(chip->KeyStoreSlot(1).has_value());
  }
}

// A part without an SPI window (RZK667) has no SPIM row: its box is cleared
// and off, in the window and the settings, once the chip is identified; the
// OTP and ROTPK rows stay, as the part has both areas.
TEST_F(RozvekWindowTest, APartWithoutSpimHasNoSpimRow) {
  std::optional<sim::ChipProfile> p;
  for (const catalogue::KnownChip& k : catalogue::KnownChips())
    if (k.productId == 0x01C46000u && k.deviceId == 0x6670u) p = sim::ChipForPart(k);
  ASSERT_TRUE(p.has_value());
  link::InProcessHub::Instance().DetachAll();
  chip = std::make_shared<sim::SimTarget>(*p);
  adapter = std::make_shared<sim::SimAdapter>(sim::SimAdapterConfig{}, chip);
  link::InProcessHub::Instance().Attach("a0", adapter);
  config.Wozrik_program_spi = config.Wozrik_program_otp = true;
  CDialog_Rozvek d(&config, nullptr, flows::kSeriesRozvek, flows::kSeriesRozvek);
  struct Row {
    int check;
    bool enabled, ticked;
  };
  std::vector<Row> rows;
  bool spiSetting = true;
  host.OnNextModal([&](CDialog&) {
    ui::ClickDlgItem(d, IDC_CONNECT);
    ASSERT_TRUE(PumpUntil([&] { return PostsHandled() && d.IsState(kStateConnected); }))
        << (BoxTexts().empty() ? "" : BoxTexts().back());
    ASSERT_TRUE(
        PumpUntil([&] { return PostsHandled() && d.IsDlgButtonChecked(families::IDC_RZ_CHECK_SPIM) != BST_CHECKED; }));
    // The rows the part has are enabled by the same update, which may still
    // be on its way: waited for, and a row left disabled is told below.
    PumpUntil([&] {
      return PostsHandled() && d.GetDlgItem(families::IDC_RZ_CHECK_OTP)->IsWindowEnabled() &&
             d.GetDlgItem(families::IDC_RZ_CHECK_ROTPK)->IsWindowEnabled();
    });
    for (int id : {families::IDC_RZ_CHECK_OTP, families::IDC_RZ_CHECK_ROTPK, families::IDC_RZ_CHECK_SPIM,
                   families::IDC_RZ_SPIM_FILE})
      rows.push_back({id, d.GetDlgItem(id)->IsWindowEnabled() != FALSE, d.IsDlgButtonChecked(id) == BST_CHECKED});
    d.Lock();
    spiSetting = config.Wozrik_program_spi;
    d.Unlock();
    ui::ClickDlgItem(d, IDC_CONNECT);
    ASSERT_TRUE(PumpUntil([&] { return d.IsState(kStateDisconnected) || d.IsState(kStateNoAdapter); }));
    d.EndDialog(IDOK);
  });
  EXPECT_EQ(d.DoModal(), IDOK);
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_TRUE(rows[0].enabled);
  EXPECT_TRUE(rows[0].ticked);
  EXPECT_TRUE(rows[1].enabled);
  EXPECT_FALSE(rows[2].enabled);
  EXPECT_FALSE(rows[2].ticked);
  EXPECT_FALSE(rows[3].enabled);
  EXPECT_FALSE(spiSetting);
}

// The Start asks in plain boxes, every time: a whole-chip erase with nothing
// else to confirm shows the chip erase's remark alone (no letter, OK only,
// even for a user who asked elsewhere to be spared the confirmation); other
// warnings make a lettered list with OK and Cancel, Cancel ending the Start;
// the batch question is a Yes/No box with No the default.
TEST_F(RozvekWindowTest, TheStartAsksInPlainBoxesEveryTime) {
  const std::string notice =
      "During the process of chip erase, please make sure the power supply is stable and do not reset the target "
      "chip.";
  const std::string batch =
      "Do you want to use batch programming mode?\n\n(Programming will start automatically when new chip connected "
      "in batch programming mode.)";
  const std::string noChip = "No target device found!\nYou can try offline download mode.";
  const std::string list = "a) " + notice +
                           "\n\nb) You did not select option \"Verify\",\n   thus you may not read back the new flash "
                           "data in the flash data box.\n   To read the flash data again, please disconnect and try "
                           "to connect again!\n\nContinue anyway?";
  struct Case {
    bool verify;
    int confirmAnswer;  // the answer to the first box
    std::vector<std::string> boxes;
    std::vector<UINT> types;
  };
  const Case cases[] = {
      {true, IDOK, {notice, batch, noChip}, {MB_ICONWARNING | MB_OK, MB_ICONQUESTION | MB_YESNO | MB_DEFBUTTON2}},
      {false, IDOK, {list, batch, noChip}, {MB_ICONWARNING | MB_OKCANCEL, MB_ICONQUESTION | MB_YESNO | MB_DEFBUTTON2}},
      {false, IDCANCEL, {list}, {MB_ICONWARNING | MB_OKCANCEL}},
  };
  config.Wozrik_program_aprom = true;
  config.Wozrik_file_aprom = WriteBin("ap.bin", RandomBytes(0x100, 71));
  link::InProcessHub::Instance().DetachAll();  // no adapter: a Start that passes finds no chip
  for (const Case& c : cases) {
    SCOPED_TRACE(c.boxes.size());
    config.Wozrik_program_option_verify = c.verify;
    CDialog_Rozvek d(&config, nullptr, flows::kSeriesRozvek, flows::kSeriesRozvek);
    // Set from a message dialog's "do not show" box: this window asks anyway.
    d.m_bBatchQuestionSuppressed = d.m_bConfirmSuppressed = 1;
    host.ClearRecords();
    host.AnswerMessageBox(c.confirmAnswer);
    host.AnswerMessageBox(IDNO);
    host.OnNextModal([&](CDialog&) {
      d.OnStart();
      d.EndDialog(IDOK);
    });
    EXPECT_EQ(d.DoModal(), IDOK);
    EXPECT_EQ(BoxTexts(), c.boxes);
    const auto boxes = host.MessageBoxes();
    for (size_t i = 0; i < c.types.size() && i < boxes.size(); ++i) EXPECT_EQ(boxes[i].type, c.types[i]) << i;
  }
}

// Only the SPI flash selected: the run ends with it; the serial number is not
// written even with serial numbering on.
TEST_F(RozvekWindowTest, OnlyTheBoardFlashSelectedLeavesTheChipAlone) {
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  Attach();
  const auto spi = RandomBytes(0x300, 8);
  ASSERT_TRUE(chip->Load(0, std::vector<uint8_t>(0x100, 0x42)));
  config.Wozrik_program_spi = true;
  config.Wozrik_file_spi = WriteBin("spi.bin", spi);
  config.rozvek_spim_flash_base = 0x200000u;
  config.Wozrik_program_option_serial_number = true;
  config.Wozrik_program_option_sn_address = 0x0F100010u;
  config.Wozrik_program_option_sn_start = 0x12345678u;
  Run("");
  EXPECT_EQ(RunBoxTexts(), std::vector<std::string>{"Programming flash, OK!"});
  EXPECT_EQ(chip->ExternalFlash()->Read(0, static_cast<uint32_t>(spi.size())), spi);
  EXPECT_EQ(chip->Peek(0, 0x100), std::vector<uint8_t>(0x100, 0x42));
  EXPECT_EQ(chip->Peek(0x0F100010u, 4), std::vector<uint8_t>(4, 0xFF));
}

TEST_F(RozvekWindowTest, ABoardWithoutFlashStopsTheRunBeforeAnythingIsErased) {
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  Attach();
  chip->AttachExternalFlash(nullptr);
  ASSERT_TRUE(chip->Load(0, std::vector<uint8_t>(0x100, 0x42)));
  config.Wozrik_program_spi = true;
  config.Wozrik_file_spi = WriteBin("spi.bin", RandomBytes(0x100, 1));
  config.rozvek_spim_flash_base = 0x200000u;
  Run(WriteBin("ap.bin", RandomBytes(0x800, 2)));
  ASSERT_EQ(RunBoxTexts().size(), 1u);
  EXPECT_NE(RunBoxTexts()[0].find("No SPI Flash or Incorrect MFP settings!"), std::string::npos) << RunBoxTexts()[0];
  EXPECT_EQ(chip->Peek(0, 0x100), std::vector<uint8_t>(0x100, 0x42));
}

// Bank 0 in Multi-File Mode: the APROM button takes a list of files, each at
// its offset from the bank's base; the row names the files, the offset edit is
// off, and a Start programs the merged image: the files where the list puts
// them, erased between them.
TEST_F(RozvekWindowTest, AMultiFileListProgramsTheMergedImage) {
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  Attach();
  const auto a = RandomBytes(0x10, 51), b = RandomBytes(0x10, 52);
  const std::string aFile = WriteBin("a.bin", a), bFile = WriteBin("b.bin", b);
  bool offsetWithList = true;
  std::string shownFiles;
  size_t listRows = 0;
  uint32_t extent = 0;
  Run("", [&](CDialog_Rozvek& d) {
    ui::ClickDlgItem(d, families::IDC_RZ_MULTI_FILE);
    host.OnNextModal([&](CDialog& list) { FillFileList(list, {{aFile, ""}, {bFile, "100"}}); });
    ui::ClickDlgItem(d, families::IDC_PV_APROM_FILE);
    offsetWithList = d.GetDlgItem(families::IDC_PV_APROM_OFFSET)->IsWindowEnabled();
    shownFiles = Text(d, families::IDC_PV_APROM_PATH);
    listRows = d.FileList(0).rows.size();
    extent = d.FileList(0).imageSize;
    ui::ClickDlgItem(d, families::IDC_PV_CHECK_APROM);
  });
  EXPECT_EQ(RunBoxTexts(), std::vector<std::string>{"Programming flash, OK!"});
  EXPECT_FALSE(offsetWithList);
  EXPECT_EQ(shownFiles, "a.bin, b.bin");
  EXPECT_EQ(listRows, 2u);
  EXPECT_EQ(extent, 0x110u);
  EXPECT_EQ(chip->Peek(0, 0x10), a);
  EXPECT_EQ(chip->Peek(0x10, 0xF0), std::vector<uint8_t>(0xF0, 0xFF));
  EXPECT_EQ(chip->Peek(0x100, 0x10), b);
}

// A bank in Multi-File Mode goes into a project as its list's merged image,
// which starts at the bank's base: the project's offset for it is 0 whatever
// the window's field held, so the project programs it where the list put it.
TEST_F(RozvekWindowTest, AMultiFileBankGoesIntoAProjectFromItsBase) {
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  Attach();
  config.rozvek_aprom_offset = 0x2000;
  config.rozvek_aprom_bank1_offset = 0x1000;
  const auto a = RandomBytes(0x10, 53), b = RandomBytes(0x10, 54);
  const std::string aFile = WriteBin("a.bin", a), bFile = WriteBin("b.bin", b);
  const fs::path project = home_ / "list.icp";
  Window d(&config, nullptr, flows::kSeriesRozvek, flows::kSeriesRozvek);
  host.OnNextModal([&](CDialog&) {
    ui::ClickDlgItem(d, IDC_CONNECT);
    // The worker enters the connected state before it posts that state's
    // controls: the Multi-File box is clicked once it is enabled, or the
    // click is lost and the APROM button opens no list.
    ASSERT_TRUE(PumpUntil([&] {
      return PostsHandled() && d.IsState(kStateConnected) &&
             d.GetDlgItem(families::IDC_RZ_MULTI_FILE)->IsWindowEnabled();
    }));
    ui::ClickDlgItem(d, families::IDC_RZ_MULTI_FILE);
    host.OnNextModal([&](CDialog& list) { FillFileList(list, {{aFile, ""}, {bFile, "100"}}); });
    ui::ClickDlgItem(d, families::IDC_PV_APROM_FILE);
    host.AnswerFileDialog(project.string());
    host.OnNextModal([](CDialog& o) { ui::ClickDlgItem(o, IDOK); });  // Export Option: Export
    d.ExportProject();
    ui::ClickDlgItem(d, IDC_CONNECT);
    ASSERT_TRUE(PumpUntil([&] { return d.IsState(kStateDisconnected) || d.IsState(kStateNoAdapter); }));
    d.EndDialog(IDOK);
  });
  EXPECT_EQ(d.DoModal(), IDOK);
  CAppConfig_All loaded;
  ASSERT_TRUE(dialogs::LoadProjectSettings(CString(project.string()), &loaded));
  EXPECT_EQ(loaded.rozvek_aprom_offset, 0u);
  // The other bank went as its file (none here) at its own offset.
  EXPECT_EQ(loaded.rozvek_aprom_bank1_offset, 0x1000u);
  std::vector<uint8_t> merged(0x110, 0xFF);
  std::copy(a.begin(), a.end(), merged.begin());
  std::copy(b.begin(), b.end(), merged.begin() + 0x100);
  EXPECT_EQ(ProjectEntry(project, "<APROM>"), merged);
}

// Files dropped on the OTP and ROTPK rows are taken as chosen ones while their
// buttons are enabled: an OTP file that a Start then writes into the chip's OTP
// area; a key file the parser refuses changes nothing.
TEST_F(RozvekWindowTest, FilesDroppedOnTheSecurityRows) {
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  Attach();
  const auto otp = RandomBytes(0x20, 61);
  const std::string otpFile = WriteBin("dropped.otp", otp);
  const fs::path badKey = home_ / "bad.txt";
  std::ofstream(badKey) << "not a key\n";
  config.Wozrik_program_otp = true;
  std::string otpShown, rotpkShown;
  auto centre = [](CDialog& d, int id) {
    CRect r;
    d.GetDlgItem(id)->GetWindowRect(&r);
    d.ScreenToClient(&r);
    return CPoint((r.left + r.right) / 2, (r.top + r.bottom) / 2);
  };
  Run("", [&](CDialog_Rozvek& d) {
    EXPECT_TRUE(ui::DropFiles(d.m_hWnd, centre(d, families::IDC_RZ_OTP_PATH), {otpFile}));
    EXPECT_TRUE(ui::DropFiles(d.m_hWnd, centre(d, families::IDC_RZ_ROTPK_PATH), {badKey.string()}));
    otpShown = Text(d, families::IDC_RZ_OTP_PATH);
    rotpkShown = Text(d, families::IDC_RZ_ROTPK_PATH);
  });
  EXPECT_EQ(config.Wozrik_file_otp, otpFile);
  EXPECT_NE(otpShown.find("dropped.otp"), std::string::npos) << otpShown;
  EXPECT_EQ(rotpkShown, "");
  EXPECT_EQ(config.rozvek_file_rotpk, "");
  EXPECT_EQ(RunBoxTexts(), std::vector<std::string>{"Programming flash, OK!"});
  EXPECT_EQ(chip->Peek(0x0F310000u, static_cast<uint32_t>(otp.size())), otp);
}

}  // namespace
}  // namespace quillon::test
