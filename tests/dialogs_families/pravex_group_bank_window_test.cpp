// The Trezmo and Rozvek windows' APROM row shows one bank at a time: the radios
// choose it, each bank keeps its own file, and a Start with bank 1 ticked puts
// each bank's image in its own half of the simulated chip's flash.
#include "catalogue/part_tables.hpp"
#include "dialogs/families/pravex/dialog_pravex_group.hpp"
#include "dialogs/families/rozvek/dialog_rozvek.hpp"
#include "tests/dialogs_families/tazren_fixture.hpp"

namespace quillon::test {
namespace {

// Runs the Trezmo and Rozvek windows against a simulated adapter and chip in the same process,
// then compares what the window showed, what it left in the settings and what reached the flash.
// Each test prepares config first, then puts a chip on the hub or empties it, builds the window on
// that config and hands host.OnNextModal a script. The script runs while DoModal blocks: it clicks
// controls, pumps messages until the window reaches a state, copies texts into locals and ends the
// dialog. Most expectations follow DoModal, when those locals and the chip's memory hold the
// outcome. A row of the case table supplies the part, the algorithm file and the base of bank 1.
struct BankCase {
  const char* name;
  uint32_t seriesId;
  uint32_t productId, deviceId;  // a part that splits its APROM
  const char* flash;             // the family's flash algorithm
  const char* bank1Base;         // the base text of bank 1
};

class PravexGroupBankWindow : public SylvexDialogTest, public ::testing::WithParamInterface<BankCase> {
 protected:
  // The base SetUp runs first, so the values below are the ones that stand. Every region and extra
  // starts switched off, and a test turns on just what it needs.
  void SetUp() override {
    SylvexDialogTest::SetUp();
    const fs::path bin(QUILLON_BINARY_DIR);
    // Both algorithm settings get the same file, so the fixture need not know which of the two the
    // window under test reads.
    config.rozvek_algorithm = config.TavrelM4_algorithm = (bin / GetParam().flash).string();
    config.TavrelM4_algorithm_rnd = (bin / "RandAlgorithm_TavrelM4.a").string();
    config.Wozrik_program_option_erase = config.Wozrik_program_option_write = true;
    config.Wozrik_program_option_verify = true;
    config.Wozrik_program_option_offline_specific_program = false;
    config.Wozrik_program_option_serial_number = false;
    config.Wozrik_io_voltage_mv = 3300;
    // With the region flags cleared, the boxes start unticked and a script's single click on one
    // ticks it.
    config.Wozrik_program_ldrom = config.Wozrik_program_aprom = config.Wozrik_program_nvm = false;
    config.Wozrik_program_config = config.Wozrik_program_aprom_bank1 = false;
    config.Wozrik_program_securekey = config.Wozrik_program_otp = config.Wozrik_program_spi = false;
    config.Wozrik_xom_write_flag = 0;
  }
  // Lets a test skip instead of fail when the flash algorithms were not built. A test that never
  // reaches a chip has no need of it.
  bool HaveImages() const {
    const fs::path bin(QUILLON_BINARY_DIR);
    return fs::exists(bin / GetParam().flash) && fs::exists(bin / "RandAlgorithm_TavrelM4.a");
  }
  // Builds the simulated chip from the catalogue entry that matches both ids of the case, and
  // makes its adapter the only one on the hub. The fixture keeps the chip, so a test can read its
  // flash after the window has closed.
  void Attach() {
    std::optional<sim::ChipProfile> p;
    for (const catalogue::KnownChip& k : catalogue::KnownChips())
      if (k.productId == GetParam().productId && k.deviceId == GetParam().deviceId) p = sim::ChipForPart(k);
    ASSERT_TRUE(p.has_value());
    link::InProcessHub::Instance().DetachAll();
    chip = std::make_shared<sim::SimTarget>(*p);
    adapter = std::make_shared<sim::SimAdapter>(sim::SimAdapterConfig{}, chip);
    link::InProcessHub::Instance().Attach("a0", adapter);
  }
  // The temporary stream closes at the end of its statement, so the file is complete on disk
  // before its path is returned.
  std::string WriteBin(const char* name, const std::vector<uint8_t>& data) {
    const fs::path p = home_ / name;
    std::ofstream(p, std::ios::binary)
        .write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
    return p.string();
  }
  // Returns either window through their common base, which lets one script serve both. The window
  // receives a pointer to config, not a copy made here, so a test sets its values first and can
  // read back what the window stored.
  std::unique_ptr<families::CBankOffsetWindow> Window() {
    if (GetParam().seriesId == flows::kSeriesTrezmo)
      return std::make_unique<families::CDialogPravexGroup>(&config, nullptr, GetParam().seriesId, GetParam().seriesId);
    return std::make_unique<CDialog_Rozvek>(&config, nullptr, GetParam().seriesId, GetParam().seriesId);
  }
};

// GoogleTest finds this by the namespace of BankCase and prints the case's name where it would
// otherwise dump the struct's bytes.
void PrintTo(const BankCase& c, std::ostream* out) { *out << c.name; }

TEST_P(PravexGroupBankWindow, EachBankKeepsItsFileAndGoesToItsHalfOfTheFlash) {
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  Attach();
  // Lengths and seeds differ, so an image in the wrong half cannot match. The second length is
  // odd, so that image does not end on a word boundary.
  const auto low = RandomBytes(0x1234, 21), high = RandomBytes(0x2345, 22);
  const std::string lowFile = WriteBin("low.bin", low), highFile = WriteBin("high.bin", high);
  std::unique_ptr<families::CBankOffsetWindow> window = Window();
  families::CBankOffsetWindow& d = *window;
  d.m_bBatchQuestionSuppressed = 1;
  d.m_bConfirmSuppressed = 1;  // Rozvek's whole-chip erase warning is confirmed
  AnswerStartQuestions();      // Rozvek asks each time: no batch
  std::string baseOfBank1, shownOnBank1Before, shownOnBank0, baseOfBank0;
  bool radiosEnabled = false, checkEnabled = false;
  // The script has to be registered before DoModal, which returns only after EndDialog. Results
  // leave it through the captured locals.
  host.OnNextModal([&](CDialog&) {
    ui::ClickDlgItem(d, IDC_CONNECT);
    // Waits for the state, the button's text and the posted messages together, so that the next
    // click meets a window that has finished connecting.
    ASSERT_TRUE(PumpUntil([&] {
      return PostsHandled() && d.IsState(kStateConnected) && Text(d, IDC_CONNECT) == "Disconnect";
    })) << (RunBoxTexts().empty() ? "" : RunBoxTexts().back());
    radiosEnabled = d.GetDlgItem(families::IDC_PV_BANK1)->IsWindowEnabled();
    checkEnabled = d.GetDlgItem(families::IDC_PV_CHECK_BANK1)->IsWindowEnabled();
    // The answer is queued before the click, because the click itself opens the file dialog and
    // needs it at once.
    host.AnswerFileDialog(lowFile);
    ui::ClickDlgItem(d, families::IDC_PV_APROM_FILE);
    ui::ClickDlgItem(d, families::IDC_PV_CHECK_APROM);
    ui::ClickDlgItem(d, families::IDC_PV_BANK1);
    // Read before bank 1 has a file: the base must already have changed, and the path must be
    // empty rather than still show bank 0's file.
    baseOfBank1 = Text(d, families::IDC_PV_APROM_BASE);
    shownOnBank1Before = Text(d, families::IDC_PV_APROM_PATH);
    host.AnswerFileDialog(highFile);
    ui::ClickDlgItem(d, families::IDC_PV_APROM_FILE);
    ui::ClickDlgItem(d, families::IDC_PV_CHECK_BANK1);
    // Started while the row shows bank 1, so the check of bank 0's flash also proves that a run
    // does not depend on which bank is on display.
    ui::ClickDlgItem(d, families::IDC_FAMILY_START);
    // The window was connected before the run too, so the state alone cannot tell that the run is
    // over; the text of its message box does.
    ASSERT_TRUE(PumpUntil([&] { return PostsHandled() && !RunBoxTexts().empty() && d.IsState(kStateConnected); }));
    ui::ClickDlgItem(d, families::IDC_PV_BANK0);
    shownOnBank0 = Text(d, families::IDC_PV_APROM_PATH);
    baseOfBank0 = Text(d, families::IDC_PV_APROM_BASE);
    ui::ClickDlgItem(d, IDC_CONNECT);
    ASSERT_TRUE(PumpUntil([&] { return d.IsState(kStateDisconnected) || d.IsState(kStateNoAdapter); }));
    d.EndDialog(IDOK);
  });
  EXPECT_EQ(d.DoModal(), IDOK);
  EXPECT_TRUE(radiosEnabled);
  EXPECT_TRUE(checkEnabled);
  EXPECT_EQ(baseOfBank1, GetParam().bank1Base);
  EXPECT_EQ(shownOnBank1Before, "");
  EXPECT_EQ(shownOnBank0, lowFile);
  EXPECT_EQ(baseOfBank0, "00000000");
  EXPECT_EQ(RunBoxTexts(), std::vector<std::string>{"Programming flash, OK!"});
  // The base text is hexadecimal: "00040000" gives 0x40000 for Trezmo, "00100000" gives 0x100000
  // for Rozvek.
  const uint32_t bank1 = static_cast<uint32_t>(std::stoul(GetParam().bank1Base, nullptr, 16));
  EXPECT_EQ(chip->Peek(0, static_cast<uint32_t>(low.size())), low);
  EXPECT_EQ(chip->Peek(bank1, static_cast<uint32_t>(high.size())), high);
  // The last 256 bytes below bank 1 must still be erased. For Trezmo that is 0x3FF00 to 0x3FFFF,
  // far above the end of the low image at 0x1234.
  EXPECT_EQ(chip->Peek(bank1 - 0x100, 0x100), std::vector<uint8_t>(0x100, 0xFF));
  EXPECT_EQ(config.Wozrik_file_aprom, lowFile);
  EXPECT_EQ(config.Wozrik_file_aprom_bank1, highFile);
}

// A Start that sets up an execute-only region leaves the window knowing it:
// the chip line names the region once the run is over.
TEST_P(PravexGroupBankWindow, TheChipLineNamesTheRegionARunSetsUp) {
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  Attach();
  config.Wozrik_program_config = true;
  config.Wozrik_program_option_offline_specific_program = true;  // partial erase
  config.Wozrik_xom_write_flag = 1;
  // The shift binds before the OR, giving 0x01000002: the start address 0x10000 sits above the low
  // byte, which holds the 2 that the chip line shows after the slash.
  config.Wozrik_xom_setting0 = 0x10000u << 8 | 2;
  const auto image = RandomBytes(0x100, 31);
  const std::string file = WriteBin("first.bin", image);
  std::unique_ptr<families::CBankOffsetWindow> window = Window();
  families::CBankOffsetWindow& d = *window;
  d.m_bBatchQuestionSuppressed = 1;
  d.m_bConfirmSuppressed = 1;  // words that leave the chip open are confirmed
  AnswerStartQuestions();      // Rozvek asks each time: no batch
  std::string line;
  host.OnNextModal([&](CDialog&) {
    ui::ClickDlgItem(d, IDC_CONNECT);
    ASSERT_TRUE(PumpUntil([&] {
      return PostsHandled() && d.IsState(kStateConnected) && Text(d, IDC_CONNECT) == "Disconnect";
    })) << (RunBoxTexts().empty() ? "" : RunBoxTexts().back());
    // The region must be absent before the run; otherwise finding it afterwards would not prove
    // that the run brought it there.
    EXPECT_EQ(Text(d, 1020).find("XOM0:"), std::string::npos);
    host.AnswerFileDialog(file);
    ui::ClickDlgItem(d, families::IDC_PV_APROM_FILE);
    ui::ClickDlgItem(d, families::IDC_PV_CHECK_APROM);
    ui::ClickDlgItem(d, families::IDC_FAMILY_START);
    // EXPECT instead of ASSERT: if the wait fails, the script still records the line for the
    // failure message, disconnects and closes the window.
    EXPECT_TRUE(PumpUntil([&] {
      return PostsHandled() && !RunBoxTexts().empty() && d.IsState(kStateConnected) &&
             Text(d, 1020).find("XOM0:") != std::string::npos;
    }));
    line = Text(d, 1020);
    ui::ClickDlgItem(d, IDC_CONNECT);
    ASSERT_TRUE(PumpUntil([&] { return d.IsState(kStateDisconnected) || d.IsState(kStateNoAdapter); }));
    d.EndDialog(IDOK);
  });
  EXPECT_EQ(d.DoModal(), IDOK);
  EXPECT_EQ(RunBoxTexts(), std::vector<std::string>{"Programming flash, OK!"});
  EXPECT_NE(line.find("XOM0:0x00010000/2"), std::string::npos) << line;
  EXPECT_EQ(chip->Peek(0, static_cast<uint32_t>(image.size())), image);
}

// A serial number whose bytes lie in an execute-only region the Start sets up
// with the CONFIG words is refused before anything is touched: the region could
// take neither the number's write nor its page's erase.
TEST_P(PravexGroupBankWindow, ASerialNumberInARegionTheStartSetsUpIsRefused) {
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  Attach();
  // The flash is filled with 0x42 where the image would go, so an erase (0xFF) and a write of the
  // random bytes would both show.
  const std::vector<uint8_t> old(0x100, 0x42);
  ASSERT_TRUE(chip->Load(0, old));
  config.Wozrik_program_config = true;
  config.Wozrik_xom_write_flag = 1;
  config.Wozrik_xom_setting0 = 0x10000u << 8 | 2;
  config.Wozrik_program_option_serial_number = true;
  // Four bytes past the start of the region set up above, so the number lies wholly inside it.
  config.Wozrik_program_option_sn_address = 0x10004u;
  config.Wozrik_program_option_sn_start = 0x12345678u;
  const std::string file = WriteBin("first.bin", RandomBytes(0x100, 33));
  std::unique_ptr<families::CBankOffsetWindow> window = Window();
  families::CBankOffsetWindow& d = *window;
  d.m_bBatchQuestionSuppressed = 1;
  d.m_bConfirmSuppressed = 1;
  AnswerStartQuestions();  // Rozvek asks each time: no batch
  // Starts as true, so a script that stops before reaching the check fails the test instead of
  // passing it.
  bool started = true;
  host.OnNextModal([&](CDialog&) {
    ui::ClickDlgItem(d, IDC_CONNECT);
    ASSERT_TRUE(PumpUntil([&] {
      return PostsHandled() && d.IsState(kStateConnected) && Text(d, IDC_CONNECT) == "Disconnect";
    })) << (RunBoxTexts().empty() ? "" : RunBoxTexts().back());
    host.AnswerFileDialog(file);
    ui::ClickDlgItem(d, families::IDC_PV_APROM_FILE);
    ui::ClickDlgItem(d, families::IDC_PV_CHECK_APROM);
    ui::ClickDlgItem(d, families::IDC_FAMILY_START);
    // Read straight after the click, with no pumping: a refused Start returns with the window
    // still connected.
    started = !d.IsState(kStateConnected);
    ui::ClickDlgItem(d, IDC_CONNECT);
    ASSERT_TRUE(PumpUntil([&] { return d.IsState(kStateDisconnected) || d.IsState(kStateNoAdapter); }));
    d.EndDialog(IDOK);
  });
  EXPECT_EQ(d.DoModal(), IDOK);
  EXPECT_FALSE(started);
  EXPECT_EQ(RunBoxTexts(), std::vector<std::string>{"The SN address overlaps XOM region."});
  EXPECT_EQ(chip->Peek(0, 0x100), old);
  // These four bytes are where the serial number would have gone; they must still be erased.
  EXPECT_EQ(chip->Peek(0x10004u, 4), std::vector<uint8_t>(4, 0xFF));
}

// Each bank keeps its own offset: the edit shows the selected bank's, made a
// whole page below the bank's size (else 0), and a binary image of each bank
// goes to the bank's base plus its offset.
TEST_P(PravexGroupBankWindow, EachBankKeepsItsOwnOffset) {
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  Attach();
  const auto low = RandomBytes(0x300, 41), high = RandomBytes(0x200, 42);
  const std::string lowFile = WriteBin("low.bin", low), highFile = WriteBin("high.bin", high);
  std::unique_ptr<families::CBankOffsetWindow> window = Window();
  families::CBankOffsetWindow& d = *window;
  d.m_bBatchQuestionSuppressed = 1;
  d.m_bConfirmSuppressed = 1;  // Rozvek's whole-chip erase warning is confirmed
  AnswerStartQuestions();      // Rozvek asks each time: no batch
  std::string bank0Typed, bank1Typed, bank1Beyond, bank0Again, bank1Again;
  host.OnNextModal([&](CDialog&) {
    ui::ClickDlgItem(d, IDC_CONNECT);
    ASSERT_TRUE(PumpUntil([&] {
      return PostsHandled() && d.IsState(kStateConnected) && Text(d, IDC_CONNECT) == "Disconnect";
    })) << (RunBoxTexts().empty() ? "" : RunBoxTexts().back());
    host.AnswerFileDialog(lowFile);
    ui::ClickDlgItem(d, families::IDC_PV_APROM_FILE);
    ui::ClickDlgItem(d, families::IDC_PV_CHECK_APROM);
    // The edit takes hexadecimal, and OnOffsetDone rounds down to a page: 0x2345 becomes 0x2000,
    // and 0x1234 further on becomes 0x1000.
    d.SetDlgItemText(families::IDC_PV_APROM_OFFSET, "2345");
    d.OnOffsetDone();
    bank0Typed = Text(d, families::IDC_PV_APROM_OFFSET);
    ui::ClickDlgItem(d, families::IDC_PV_BANK1);
    ui::ClickDlgItem(d, families::IDC_PV_CHECK_BANK1);
    host.AnswerFileDialog(highFile);
    ui::ClickDlgItem(d, families::IDC_PV_APROM_FILE);
    // 0xFFFFFF lies past the end of a bank in both parts, and the offset falls back to 0 rather
    // than to the last page.
    d.SetDlgItemText(families::IDC_PV_APROM_OFFSET, "FFFFFF");
    d.OnOffsetDone();
    bank1Beyond = Text(d, families::IDC_PV_APROM_OFFSET);
    d.SetDlgItemText(families::IDC_PV_APROM_OFFSET, "1234");
    d.OnOffsetDone();
    bank1Typed = Text(d, families::IDC_PV_APROM_OFFSET);
    // Switching back and forth without typing shows that each offset is kept per bank and not
    // merely left standing in the edit.
    ui::ClickDlgItem(d, families::IDC_PV_BANK0);
    bank0Again = Text(d, families::IDC_PV_APROM_OFFSET);
    ui::ClickDlgItem(d, families::IDC_PV_BANK1);
    bank1Again = Text(d, families::IDC_PV_APROM_OFFSET);
    ui::ClickDlgItem(d, families::IDC_FAMILY_START);
    ASSERT_TRUE(PumpUntil([&] { return PostsHandled() && !RunBoxTexts().empty() && d.IsState(kStateConnected); }));
    ui::ClickDlgItem(d, IDC_CONNECT);
    ASSERT_TRUE(PumpUntil([&] { return d.IsState(kStateDisconnected) || d.IsState(kStateNoAdapter); }));
    d.EndDialog(IDOK);
  });
  EXPECT_EQ(d.DoModal(), IDOK);
  EXPECT_EQ(bank0Typed, "2000");
  EXPECT_EQ(bank1Beyond, "0");
  EXPECT_EQ(bank1Typed, "1000");
  EXPECT_EQ(bank0Again, "2000");
  EXPECT_EQ(bank1Again, "1000");
  EXPECT_EQ(RunBoxTexts(), std::vector<std::string>{"Programming flash, OK!"});
  const uint32_t bank1 = static_cast<uint32_t>(std::stoul(GetParam().bank1Base, nullptr, 16));
  EXPECT_EQ(chip->Peek(0x2000, static_cast<uint32_t>(low.size())), low);
  // The start of the bank stays erased, so the image was moved by the offset and not also written
  // at the base.
  EXPECT_EQ(chip->Peek(0, 0x100), std::vector<uint8_t>(0x100, 0xFF));
  // Base plus offset: 0x41000 for Trezmo, 0x101000 for Rozvek.
  EXPECT_EQ(chip->Peek(bank1 + 0x1000, static_cast<uint32_t>(high.size())), high);
  EXPECT_EQ(chip->Peek(bank1, 0x100), std::vector<uint8_t>(0x100, 0xFF));
}

// clang-format off
const BankCase kBankCases[] = {
    {"Trezmo", flows::kSeriesTrezmo, 0x01647102u, 0x5C90u, "FlashAlgorithm_TavrelM4.a", "00040000"},
    {"Rozvek", flows::kSeriesRozvek, 0x01B46300u, 0x61B0u, "FlashAlgorithm_Rozvek.a", "00100000"},
};
// clang-format on

// The Options link without an adapter: both windows' as the window opens and
// while an adapter is awaited, Rozvek's also once disconnected.
TEST_P(PravexGroupBankWindow, TheOptionsWaitForNoAdapterAsTheWindowSays) {
  // With an empty hub, the click on Connect leads to the search for an adapter. No chip is
  // reached, so the target images are not needed.
  link::InProcessHub::Instance().DetachAll();
  std::unique_ptr<families::CBankOffsetWindow> window = Window();
  families::CBankOffsetWindow& d = *window;
  auto optionsOn = [&] { return d.GetDlgItem(families::IDC_FAMILY_OPTIONS)->IsWindowEnabled() != FALSE; };
  std::map<std::string, bool> on;
  host.OnNextModal([&](CDialog&) {
    ui::PumpPending();
    on["opened"] = optionsOn();
    ui::ClickDlgItem(d, IDC_CONNECT);
    ASSERT_TRUE(PumpUntil(
        [&] { return d.IsState(kStateNoAdapter) && Text(d, IDC_CONNECT) == "Stop check" && PostsHandled(); }));
    on["looking for the adapter"] = optionsOn();
    // While the search runs, the same button reads "Stop check", so this click ends it.
    ui::ClickDlgItem(d, IDC_CONNECT);
    ASSERT_TRUE(PumpUntil([&] { return d.IsState(kStateDisconnected) && Text(d, IDC_CONNECT) == "Connect"; }));
    ui::PumpPending();
    on["disconnected"] = optionsOn();
    d.EndDialog(IDOK);
  });
  EXPECT_EQ(d.DoModal(), IDOK);
  // The case table has two rows, so a series other than Trezmo is Rozvek.
  const bool rozvek = GetParam().seriesId != flows::kSeriesTrezmo;
  const std::map<std::string, bool> expected{
      {"opened", true}, {"looking for the adapter", true}, {"disconnected", rozvek}};
  // Comparing whole maps also catches a script that stopped early, since its missing keys make
  // them differ.
  EXPECT_EQ(on, expected);
}

// The offline image command waits for an identified chip: off while the
// window looks for one, offered once it is connected and again after a run.
TEST_P(PravexGroupBankWindow, TheOfflineImageIsOfferedOnceTheChipIsConnected) {
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  Attach();
  // File and tick are set before the window is built, so the script can press Start without
  // choosing a file.
  config.Wozrik_file_aprom = WriteBin("low.bin", RandomBytes(0x400, 23));
  config.Wozrik_program_aprom = true;
  std::unique_ptr<families::CBankOffsetWindow> window = Window();
  families::CBankOffsetWindow& d = *window;
  d.m_bBatchQuestionSuppressed = 1;
  d.m_bConfirmSuppressed = 1;
  AnswerStartQuestions();
  // A window without a menu counts as not offering the command. By the Win32 rule a command
  // missing from the menu yields a state with all bits set, so it counts as grayed too.
  auto offered = [&] {
    CMenu* menu = d.GetMenu();
    return menu && (menu->GetMenuState(ID_TOOL_OFFLINE_FILE, MF_BYCOMMAND) & MF_GRAYED) == 0;
  };
  std::map<std::string, bool> on;
  host.OnNextModal([&](CDialog&) {
    ui::ClickDlgItem(d, IDC_CONNECT);
    ASSERT_TRUE(PumpUntil([&] {
      return PostsHandled() && d.IsState(kStateConnected) && Text(d, IDC_CONNECT) == "Disconnect";
    })) << (RunBoxTexts().empty() ? "" : RunBoxTexts().back());
    on["connected"] = offered();
    ui::ClickDlgItem(d, families::IDC_FAMILY_START);
    ASSERT_TRUE(PumpUntil([&] { return PostsHandled() && !RunBoxTexts().empty() && d.IsState(kStateConnected); }));
    // Handles messages still queued after the run, so the menu is read in its settled state.
    ui::PumpPending();
    on["after a run"] = offered();
    ui::ClickDlgItem(d, IDC_CONNECT);
    ASSERT_TRUE(PumpUntil([&] { return d.IsState(kStateDisconnected) || d.IsState(kStateNoAdapter); }));
    d.EndDialog(IDOK);
  });
  EXPECT_EQ(d.DoModal(), IDOK);
  EXPECT_EQ(RunBoxTexts(), std::vector<std::string>{"Programming flash, OK!"});
  const std::map<std::string, bool> expected{{"connected", true}, {"after a run", true}};
  EXPECT_EQ(on, expected);
}

// The case name becomes the last part of the test's name, so it has to be unique and made of
// letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(PravexGroup, PravexGroupBankWindow, ::testing::ValuesIn(kBankCases),
                         [](const ::testing::TestParamInfo<BankCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quillon::test
