// The Uzvarn window on its simulated chips through the headless host: it
// connects, programs APROM and writes the secure-boot key and the OTP bytes its
// selections ask for, read from the simulated chip itself; a key file of the
// wrong length is refused with nothing written.
#include "dialogs/families/uzvarn/dialog_uzvarn.hpp"
#include "dialogs/base/dialog_message.hpp"
#include "dialogs/settings/keys/dialog_secret_words.hpp"
#include "dialogs/settings/keys/secure_key_dialog.hpp"
#include "dialogs/settings/security/classic_containers.hpp"
#include "dialogs/settings/security/xom_pages.hpp"
#include "dialogs/settings/options/dialog_file_list.hpp"
#include "flows/families/family_keys.hpp"
#include "flows/families/registry.hpp"
#include "flows/offline_image.hpp"
#include "platform/text/safe_format.hpp"
#include "tests/support/posts_handled.hpp"
#include "sim/spi_flash.hpp"
#include "tests/dialogs_families/tazren_fixture.hpp"
#include "tests/support/random_bytes.hpp"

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
  // The part behind the newest adapter, whose offline storage keeps SPI-flash data.
  void AttachWithOfflineSpiStorage(const char* part) {
    Attach(part);
    sim::SimAdapterConfig newest;
    newest.generation = 2;
    newest.offlineCapacity = 8u * 1024u * 1024u;
    link::InProcessHub::Instance().DetachAll();
    adapter = std::make_shared<sim::SimAdapter>(newest, chip);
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
  // Connected, with the connected state's controls applied.
  bool Ready(families::CFlowFamilyDialog& d) {
    return Connected(d) && PumpUntil([&] {
             return PostsHandled() && d.GetDlgItem(families::IDC_FAMILY_START)->IsWindowEnabled() != FALSE;
           });
  }
  // Start, and wait for the run's last box with the chip connected again (or
  // let go after a refusal); boxed false: a Start the user ends at a question,
  // which ends without a box.
  void StartAndWait(CDialog_Uzvarn& d, bool boxed = true) {
    ui::ClickDlgItem(d, families::IDC_FAMILY_START);
    ASSERT_TRUE(PumpUntil([&] { return (!boxed || !BoxTexts().empty()) && d.IsState(kStateConnected); }))
        << (BoxTexts().empty() ? "" : BoxTexts().back());
  }
  void DisconnectAndEnd(CDialog_Uzvarn& d) {
    ui::ClickDlgItem(d, IDC_CONNECT);
    ASSERT_TRUE(PumpUntil([&] { return d.IsState(kStateDisconnected); }));
    d.EndDialog(IDOK);
  }
  // The information block's place on the part (CONFIG0 bit 7 set: APROM's end).
  static uint32_t InfoBlockAt(const char* part) {
    const std::optional<sim::ChipProfile> p = sim::FindChip(part);
    flows::ChipLayout layout;
    EXPECT_TRUE(flows::UzvarnSeriesDescription(families::kSeriesUzvarn).partLayout(p->pdid, p->partId2, 0, layout));
    return flows::UzvarnInfoBlockAddress(layout, 0xFFFFFFFFu).value_or(0);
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

struct UzvarnRefusalProbe : CDialog_Uzvarn {
  using CDialog_Uzvarn::CDialog_Uzvarn;
  using CDialog_Uzvarn::FamilyStartRefusal;
  using CDialog_Uzvarn::ReadConfigBox;
  using CDialog_Uzvarn::SetConfigTexts;
  using CDialog_Uzvarn::StartConfigWarning;
};

// The Start's confirmation names the words' external clock (CONFIG0 bit 26
// clear) and an open security lock, as the configuration dialog warns of them.
TEST_F(UzvarnWindowTest, TheStartWarnsOfAnExternalClockAndAnOpenLock) {
  UzvarnRefusalProbe d(&config, nullptr, families::kSeriesUzvarn, families::kSeriesUzvarn);
  struct Case {
    uint32_t config0;
    bool clock, lock;
  } const cases[] = {{0xFFFFFFFDu, false, false}, {0xFBFFFFFDu, true, false}, {0xFBFFFFFFu, true, true}};
  std::vector<std::string> got;
  host.OnNextModal([&](CDialog&) {
    // The Start asks only when it writes the words.
    d.CheckDlgButton(families::IDC_FAMILY_CHECK_CONFIG, BST_CHECKED);
    d.ReadConfigBox();
    for (const Case& c : cases) {
      d.SetConfigTexts({c.config0, 0xFFFFFFFFu, 0xFFFF5A5Au, 0xFFFFFFFFu});
      got.push_back(d.StartConfigWarning(true));
    }
    got.push_back(d.StartConfigWarning(false));
    d.EndDialog(IDOK);
  });
  EXPECT_EQ(d.DoModal(), IDOK);
  ASSERT_EQ(got.size(), std::size(cases) + 1);
  for (size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(got[i].find("external clock") != std::string::npos, cases[i].clock) << got[i];
    EXPECT_EQ(got[i].find("SecurityLock") != std::string::npos, cases[i].lock) << got[i];
  }
  EXPECT_EQ(got.back(), "");
}

// The serial number's range is checked only for an online Start that writes:
// an erase alone or an offline Start places none here.
TEST_F(UzvarnWindowTest, OnlyAnOnlineWritingStartChecksTheSerialNumbersRange) {
  config.Wozrik_program_option_serial_number = true;
  config.Wozrik_program_option_sn_address = 0x0FFFFFF0u;
  UzvarnRefusalProbe d(&config, nullptr, families::kSeriesUzvarn, families::kSeriesUzvarn);
  struct Case {
    bool program, offline;
    const char* refusal;
  };
  const Case cases[] = {
      {false, false, ""},
      {true, true, ""},
      {false, true, ""},
      {true, false, "The SN address exceeds the limitation of APROM or LDROM size."},
  };
  std::vector<std::string> got;
  host.OnNextModal([&](CDialog&) {
    for (const Case& c : cases) {
      flows::StartSelection sel;
      sel.erase = true;
      sel.program = c.program;
      sel.offline = c.offline;
      got.push_back(d.FamilyStartRefusal(sel));
    }
    d.EndDialog(IDOK);
  });
  EXPECT_EQ(d.DoModal(), IDOK);
  ASSERT_EQ(got.size(), std::size(cases));
  for (size_t i = 0; i < got.size(); ++i)
    EXPECT_EQ(got[i], cases[i].refusal) << "program " << cases[i].program << " offline " << cases[i].offline;
}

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

// A Start writes the SPROM whole, closed by the last byte the field shows:
// a short file's SPROM ends with the byte the user typed.
TEST_F(UzvarnWindowTest, StartClosesTheSpromWithTheTypedLastByte) {
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  Attach("Uzvarn");
  const auto* sprom = chip->Profile().FindRegion("SPROM");
  ASSERT_TRUE(sprom);
  const auto data = RandomBytes(0x41, 6);
  config.Wozrik_program_sprom = true;
  config.Wozrik_file_sprom = WriteBin("sp.bin", data);
  CDialog_Uzvarn d(&config, nullptr, families::kSeriesUzvarn, families::kSeriesUzvarn);
  d.m_bBatchQuestionSuppressed = 1;
  d.m_bConfirmSuppressed = 1;
  host.OnNextModal([&](CDialog&) {
    ui::ClickDlgItem(d, IDC_CONNECT);
    ASSERT_TRUE(Ready(d)) << (BoxTexts().empty() ? "" : BoxTexts().back());
    EXPECT_NE(d.GetDlgItem(families::IDC_PV_LAST_BYTE)->IsWindowEnabled(), FALSE);
    d.SetDlgItemText(families::IDC_PV_LAST_BYTE, "C3");
    StartAndWait(d);
    DisconnectAndEnd(d);
  });
  EXPECT_EQ(d.DoModal(), IDOK);
  EXPECT_EQ(BoxTexts(), std::vector<std::string>{"Programming flash, OK!"});
  std::vector<uint8_t> expected = data;
  expected.resize(sprom->size, 0xFF);
  expected.back() = 0xC3;
  EXPECT_EQ(chip->Peek(sprom->base, sprom->size), expected);
}

// The SPROM's last byte is the user's while the window looks for an adapter,
// as on a chip that answers; not once the window is disconnected.
TEST_F(UzvarnWindowTest, TheLastByteIsEditedWhileAnAdapterIsAwaited) {
  link::InProcessHub::Instance().DetachAll();
  CDialog_Uzvarn d(&config, nullptr, families::kSeriesUzvarn, families::kSeriesUzvarn);
  auto on = [&] { return d.GetDlgItem(families::IDC_PV_LAST_BYTE)->IsWindowEnabled() != FALSE; };
  bool waiting = false, disconnected = true;
  std::string typed;
  host.OnNextModal([&](CDialog&) {
    ui::ClickDlgItem(d, IDC_CONNECT);
    ASSERT_TRUE(PumpUntil(
        [&] { return d.IsState(kStateNoAdapter) && Text(d, IDC_CONNECT) == "Stop check" && PostsHandled(); }));
    waiting = on();
    d.SetDlgItemText(families::IDC_PV_LAST_BYTE, "3c");
    d.SendMessage(WM_COMMAND, MAKEWPARAM(families::IDC_PV_LAST_BYTE, EN_CHANGE), 0);
    typed = Text(d, families::IDC_PV_LAST_BYTE);
    ui::ClickDlgItem(d, IDC_CONNECT);
    ASSERT_TRUE(PumpUntil([&] { return d.IsState(kStateDisconnected) && Text(d, IDC_CONNECT) == "Connect"; }));
    ui::PumpPending();
    disconnected = on();
    d.EndDialog(IDOK);
  });
  EXPECT_EQ(d.DoModal(), IDOK);
  EXPECT_TRUE(waiting);
  EXPECT_EQ(typed, "3C");
  EXPECT_FALSE(disconnected);
}

// The secure-boot key is read at the Start: a key of the wrong length, or a
// Secure Key ticked with no key file, is refused before anything is written
// (no run that reports success with no key in the chip).
TEST_F(UzvarnWindowTest, AKeyFileOfTheWrongLengthIsRefusedWithNothingWritten) {
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  struct Case {
    const char* what;
    size_t keyBytes;  // 0: no key file chosen
    const char* told;
  } cases[] = {{"a key of 64 bytes", 64, "Invalid Secure Boot Key file!"},
               {"no key file", 0, "Can not load Secure Boot Key file for programming!"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Attach("Uzvarn");
    host.ClearRecords();
    // The window's clicks tick each box afresh.
    config.Wozrik_program_aprom = config.Wozrik_program_config = false;
    config.Wozrik_program_securekey = config.Wozrik_program_otp = false;
    const auto ap = RandomBytes(0x800, 6);
    ASSERT_TRUE(chip->Load(0, std::vector<uint8_t>(0x100, 0x42)));
    config.Wozrik_file_securekey = c.keyBytes ? WriteBin("key.bin", RandomBytes(c.keyBytes, 7)) : std::string();
    config.Wozrik_name_securekey = "";
    config.Wozrik_file_otp = WriteBin("otp.bin", RandomBytes(0x10, 8));
    Run(WriteBin("ap.bin", ap));
    ASSERT_EQ(BoxTexts().size(), 1u);
    EXPECT_NE(BoxTexts()[0].find(c.told), std::string::npos) << BoxTexts()[0];
    EXPECT_EQ(chip->Peek(0, 0x100), std::vector<uint8_t>(0x100, 0x42));
    EXPECT_EQ(chip->Peek(0x0060C100u, 36), std::vector<uint8_t>(36, 0xFF));
  }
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

// An erase takes the SPI flash from the base's sector as far as the Read Size
// goes, and at least the image's own sectors: old bytes within that span read
// erased, those past it are kept.
TEST_F(UzvarnWindowTest, TheReadSizeIsTheSpanTheSpiEraseTakes) {
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  struct Case {
    const char* readSize;
    uint32_t erasedTo;  // the end of the erased span in the board flash
  };
  // The image covers 0x3100-0x4334; its sectors end at 0x5000.
  const Case cases[] = {{"16384", 0x8000}, {"256", 0x5000}};
  Attach("Uzvarn");
  config.Wozrik_algorithm_spi = (fs::path(QUILLON_BINARY_DIR) / "FlashAlgorithm_Wozrik_SPI.a").string();
  const auto spiData = RandomBytes(0x1234, 41);
  config.Wozrik_file_spi = WriteBin("spi.bin", spiData);
  config.Wozrik_program_spi = true;
  config.Wozrik_program_option_verify_spi = true;
  std::shared_ptr<sim::SpiFlash> flash = chip->ExternalFlash();
  ASSERT_NE(flash, nullptr);
  const auto old = RandomBytes(0x8000, 42);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.readSize);
    ASSERT_TRUE(flash->Load(0x2000, old));
    CDialog_Uzvarn d(&config, nullptr, families::kSeriesUzvarn, families::kSeriesUzvarn);
    d.m_bBatchQuestionSuppressed = 1;
    d.m_bConfirmSuppressed = 1;
    const size_t boxes = BoxTexts().size();
    host.OnNextModal([&](CDialog&) {
      ui::ClickDlgItem(d, IDC_CONNECT);
      ASSERT_TRUE(Ready(d)) << (BoxTexts().empty() ? "" : BoxTexts().back());
      d.SetDlgItemText(families::IDC_UZ_SPI_BASE, "0003100");
      d.SendMessage(WM_COMMAND, MAKEWPARAM(families::IDC_UZ_SPI_BASE, EN_KILLFOCUS), 0);
      d.SetDlgItemText(families::IDC_UZ_SPI_READ_SIZE, c.readSize);
      d.SendMessage(WM_COMMAND, MAKEWPARAM(families::IDC_UZ_SPI_READ_SIZE, EN_CHANGE), 0);
      ui::ClickDlgItem(d, families::IDC_FAMILY_START);
      ASSERT_TRUE(PumpUntil([&] { return BoxTexts().size() > boxes && d.IsState(kStateConnected); }));
      DisconnectAndEnd(d);
    });
    EXPECT_EQ(d.DoModal(), IDOK);
    ASSERT_EQ(BoxTexts().size(), boxes + 1);
    EXPECT_EQ(BoxTexts().back(), "Programming flash, OK!");
    EXPECT_EQ(flash->Read(0x2000, 0x1000), std::vector<uint8_t>(old.begin(), old.begin() + 0x1000));
    EXPECT_EQ(flash->Read(0x3000, 0x100), std::vector<uint8_t>(0x100, 0xFF));
    EXPECT_EQ(flash->Read(0x3100, static_cast<uint32_t>(spiData.size())), spiData);
    EXPECT_EQ(flash->Read(0x4334, c.erasedTo - 0x4334), std::vector<uint8_t>(c.erasedTo - 0x4334, 0xFF));
    EXPECT_EQ(flash->Read(c.erasedTo, 0xA000 - c.erasedTo),
              std::vector<uint8_t>(old.begin() + (c.erasedTo - 0x2000), old.end()));
  }
}

// The connect asks the standard kind's SPI flash for its id: the chip texts end
// with it, and the SPI base field keeps a start inside that flash on a 256-byte
// boundary. Choosing the SPI file makes its length the read size, and so does
// choosing or dropping any region file after the size was typed.
TEST_F(UzvarnWindowTest, TheConnectNamesTheSpiFlashAndItsBaseStaysInside) {
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  Attach("Uzvarn");
  config.Wozrik_algorithm_spi = (fs::path(QUILLON_BINARY_DIR) / "FlashAlgorithm_Wozrik_SPI.a").string();
  std::shared_ptr<sim::SpiFlash> flash = chip->ExternalFlash();
  ASSERT_NE(flash, nullptr);
  const std::string spiFile = WriteBin("spi.bin", RandomBytes(0x1234, 23));
  const std::string ldFile = WriteBin("ld.bin", RandomBytes(0x200, 24)),
                    apFile = WriteBin("ap.bin", RandomBytes(0x300, 25));
  std::vector<uint32_t> typed;
  std::vector<std::string> afterRegion;
  CDialog_Uzvarn d(&config, nullptr, families::kSeriesUzvarn, families::kSeriesUzvarn);
  std::string info;
  std::vector<std::pair<std::string, std::string>> bases;
  std::string readSize;
  host.OnNextModal([&](CDialog&) {
    ui::ClickDlgItem(d, IDC_CONNECT);
    ASSERT_TRUE(Ready(d)) << (BoxTexts().empty() ? "" : BoxTexts().back());
    info = Text(d, 1020);
    for (const char* typed : {"0003155", "7FFFFFF", "0000000"}) {
      d.SetDlgItemText(families::IDC_UZ_SPI_BASE, typed);
      d.SendMessage(WM_COMMAND, MAKEWPARAM(families::IDC_UZ_SPI_BASE, EN_KILLFOCUS), 0);
      bases.emplace_back(typed, Text(d, families::IDC_UZ_SPI_BASE));
    }
    host.AnswerFileDialog(spiFile);
    ui::ClickDlgItem(d, families::IDC_UZ_SPI_FILE);
    readSize = Text(d, families::IDC_UZ_SPI_READ_SIZE);
    for (bool drop : {false, true}) {
      d.SetDlgItemText(families::IDC_UZ_SPI_READ_SIZE, "100");
      d.SendMessage(WM_COMMAND, MAKEWPARAM(families::IDC_UZ_SPI_READ_SIZE, EN_CHANGE), 0);
      typed.push_back(d.SpiReadSize());
      if (!drop) {
        host.AnswerFileDialog(ldFile);
        ui::ClickDlgItem(d, families::IDC_PV_LDROM_FILE);
      } else {
        CRect r;
        d.GetDlgItem(families::IDC_PV_APROM_PATH)->GetWindowRect(&r);
        d.ScreenToClient(&r);
        EXPECT_TRUE(ui::DropFiles(d.m_hWnd, CPoint((r.left + r.right) / 2, (r.top + r.bottom) / 2), {apFile}));
      }
      afterRegion.push_back(Text(d, families::IDC_UZ_SPI_READ_SIZE));
    }
    DisconnectAndEnd(d);
  });
  EXPECT_EQ(d.DoModal(), IDOK);
  const std::string id = text::SafeFormat(", SPI_ID: 0x%08X", flash->JedecId());
  ASSERT_GE(info.size(), id.size());
  EXPECT_EQ(info.substr(info.size() - id.size()), id) << info;
  const std::string last = text::SafeFormat("%07X", flash->Size() - 0x1000);
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"0003155", "0003100"}, {"7FFFFFF", last}, {"0000000", "0000000"}};
  EXPECT_EQ(bases, expected);
  EXPECT_EQ(readSize, "4660");
  EXPECT_EQ(typed, (std::vector<uint32_t>{100, 100}));
  EXPECT_EQ(afterRegion, (std::vector<std::string>{"4660", "4660"}));
  EXPECT_EQ(d.SpiReadSize(), 0x1234u);
}

// The window opens with the Read Size of the SPI file the settings name (256
// KiB without one, nothing for the Vexlin kind), so that a Start with erase
// takes the file's sectors of the board's SPI flash, not 256 KiB of it.
TEST_F(UzvarnWindowTest, TheWindowOpensWithTheSpiFilesReadSize) {
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  Attach("Uzvarn");
  config.Wozrik_algorithm_spi = (fs::path(QUILLON_BINARY_DIR) / "FlashAlgorithm_Wozrik_SPI.a").string();
  const std::string spiFile = WriteBin("spi.bin", RandomBytes(0x1000, 91));
  struct Case {
    uint32_t series;
    bool file;
    const char* shown;
  };
  const Case cases[] = {{families::kSeriesUzvarn, false, "262144"},
                        {families::kSeriesUzvarn, true, "4096"},
                        {families::kSeriesMervozal, true, "0"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shown);
    config.Wozrik_file_spi = c.file ? spiFile : std::string();
    CDialog_Uzvarn d(&config, nullptr, c.series, c.series);
    std::string shown;
    host.OnNextModal([&](CDialog&) {
      shown = Text(d, families::IDC_UZ_SPI_READ_SIZE);
      d.EndDialog(IDOK);
    });
    EXPECT_EQ(d.DoModal(), IDOK);
    EXPECT_EQ(shown, c.shown);
  }
  // The Start: the 4 KiB file at the flash's start, the flash's data behind it kept.
  std::shared_ptr<sim::SpiFlash> flash = chip->ExternalFlash();
  ASSERT_NE(flash, nullptr);
  const auto old = RandomBytes(0x10000, 92), spi = RandomBytes(0x1000, 93);
  ASSERT_TRUE(flash->Load(0, old));
  config.Wozrik_file_spi = WriteBin("spi.bin", spi);
  config.Wozrik_program_spi = true;
  config.Wozrik_program_option_verify_spi = true;
  CDialog_Uzvarn d(&config, nullptr, families::kSeriesUzvarn, families::kSeriesUzvarn);
  d.m_bBatchQuestionSuppressed = d.m_bConfirmSuppressed = 1;
  host.ClearRecords();
  host.OnNextModal([&](CDialog&) {
    ui::ClickDlgItem(d, IDC_CONNECT);
    ASSERT_TRUE(Ready(d)) << (BoxTexts().empty() ? "" : BoxTexts().back());
    StartAndWait(d);
    DisconnectAndEnd(d);
  });
  EXPECT_EQ(d.DoModal(), IDOK);
  EXPECT_EQ(BoxTexts(), std::vector<std::string>{"Programming flash, OK!"});
  EXPECT_EQ(flash->Read(0, 0x1000), spi);
  EXPECT_EQ(flash->Read(0x1000, 0xF000), std::vector<uint8_t>(old.begin() + 0x1000, old.end()));
}

// Files dropped on the rows: a region row takes one whatever its button's
// state; the SPI Flash row takes its file and Read Size; the Secure Key row its
// path; the OTP row only while its button is enabled. A file dropped on the
// SPROM row leaves the last byte as it was; the SPROM button takes it from the
// file.
TEST_F(UzvarnWindowTest, FilesDroppedOnTheRows) {
  Attach("Uzvarn");
  std::vector<uint8_t> sprom(4096, 0x11);
  sprom.back() = 0x3C;
  const std::string spromFile = WriteBin("sprom.bin", sprom), ldFile = WriteBin("ld.bin", RandomBytes(0x200, 94)),
                    spiFile = WriteBin("spi.bin", RandomBytes(0x1234, 95)),
                    keyFile = WriteBin("key.bin", RandomBytes(32, 96)),
                    otpFile = WriteBin("dropped.otp", RandomBytes(0x40, 97));
  CDialog_Uzvarn d(&config, nullptr, families::kSeriesUzvarn, families::kSeriesUzvarn);
  std::string ldShown, spiShown, readSize, keyShown, otpShown, lastAfterDrop, lastAfterButton;
  std::string otpWhileOff;
  host.OnNextModal([&](CDialog&) {
    auto drop = [&](int id, const std::string& file) {
      CRect r;
      d.GetDlgItem(id)->GetWindowRect(&r);
      d.ScreenToClient(&r);
      EXPECT_TRUE(ui::DropFiles(d.m_hWnd, CPoint((r.left + r.right) / 2, (r.top + r.bottom) / 2), {file}));
    };
    d.GetDlgItem(families::IDC_PV_LDROM_FILE)->EnableWindow(FALSE);
    drop(families::IDC_PV_LDROM_PATH, ldFile);
    ldShown = Text(d, families::IDC_PV_LDROM_PATH);
    drop(families::IDC_UZ_SPI_PATH, spiFile);
    spiShown = Text(d, families::IDC_UZ_SPI_PATH);
    readSize = Text(d, families::IDC_UZ_SPI_READ_SIZE);
    drop(families::IDC_UZ_SECURE_KEY_PATH, keyFile);
    keyShown = Text(d, families::IDC_UZ_SECURE_KEY_PATH);
    d.GetDlgItem(families::IDC_UZ_OTP_FILE)->EnableWindow(FALSE);
    drop(families::IDC_UZ_OTP_PATH, otpFile);
    otpWhileOff = Text(d, families::IDC_UZ_OTP_PATH);
    d.GetDlgItem(families::IDC_UZ_OTP_FILE)->EnableWindow(TRUE);
    drop(families::IDC_UZ_OTP_PATH, otpFile);
    otpShown = Text(d, families::IDC_UZ_OTP_PATH);
    drop(families::IDC_PV_SPROM_PATH, spromFile);
    lastAfterDrop = Text(d, families::IDC_PV_LAST_BYTE);
    d.GetDlgItem(families::IDC_PV_SPROM_FILE)->EnableWindow(TRUE);
    host.AnswerFileDialog(spromFile);
    ui::ClickDlgItem(d, families::IDC_PV_SPROM_FILE);
    lastAfterButton = Text(d, families::IDC_PV_LAST_BYTE);
    d.EndDialog(IDOK);
  });
  EXPECT_EQ(d.DoModal(), IDOK);
  EXPECT_NE(ldShown.find("ld.bin"), std::string::npos) << ldShown;
  EXPECT_EQ(spiShown, spiFile);
  EXPECT_EQ(readSize, "4660");
  EXPECT_EQ(config.Wozrik_file_spi, spiFile);
  EXPECT_EQ(keyShown, "key.bin");
  EXPECT_EQ(config.Wozrik_file_securekey, keyFile);
  EXPECT_EQ(otpWhileOff, "");
  EXPECT_EQ(otpShown, "dropped.otp");
  EXPECT_EQ(config.Wozrik_file_otp, otpFile);
  EXPECT_EQ(lastAfterDrop, "FF");
  EXPECT_EQ(lastAfterButton, "3C");
}

// The SPI key fields, once either is left, show both keys as eight hex digits;
// the SPROM last-byte field shows its low byte as two, as it is typed.
TEST_F(UzvarnWindowTest, TheKeyAndLastByteFieldsShowTheirWidths) {
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  Attach("Uzvarn");
  CDialog_Uzvarn d(&config, nullptr, families::kSeriesUzvarn, families::kSeriesUzvarn);
  std::string key0, key1;
  std::vector<std::string> lastBytes;
  host.OnNextModal([&](CDialog&) {
    ui::ClickDlgItem(d, IDC_CONNECT);
    ASSERT_TRUE(Ready(d)) << (BoxTexts().empty() ? "" : BoxTexts().back());
    d.SetDlgItemText(families::IDC_UZ_SPI_KEY0, "abc");
    d.SetDlgItemText(families::IDC_UZ_SPI_KEY1, "1234567");
    d.SendMessage(WM_COMMAND, MAKEWPARAM(families::IDC_UZ_SPI_KEY0, EN_KILLFOCUS), 0);
    key0 = Text(d, families::IDC_UZ_SPI_KEY0);
    key1 = Text(d, families::IDC_UZ_SPI_KEY1);
    for (const char* typed : {"a", "1FE", "7"}) {
      d.SetDlgItemText(families::IDC_PV_LAST_BYTE, typed);
      d.SendMessage(WM_COMMAND, MAKEWPARAM(families::IDC_PV_LAST_BYTE, EN_CHANGE), 0);
      lastBytes.push_back(Text(d, families::IDC_PV_LAST_BYTE));
    }
    DisconnectAndEnd(d);
  });
  EXPECT_EQ(d.DoModal(), IDOK);
  EXPECT_EQ(key0, "00000ABC");
  EXPECT_EQ(key1, "01234567");
  EXPECT_EQ(lastBytes, (std::vector<std::string>{"0A", "FE", "07"}));
}

// The connect reads the board's SPI flash from the SPI base as far as the Read
// Size goes: a plain connect keeps nothing of it, a Refresh (the chip read
// whole) keeps what the board holds there; a Read Size past the flash's end
// reads to the end.
TEST_F(UzvarnWindowTest, ARefreshReadsTheSpiFlashFromItsBaseForTheReadSize) {
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  struct Case {
    const char* base;
    const char* readSize;
    uint32_t from, length;  // what is read, in the board flash
  };
  Attach("Uzvarn");
  std::shared_ptr<sim::SpiFlash> flash = chip->ExternalFlash();
  ASSERT_NE(flash, nullptr);
  const uint32_t size = flash->Size();
  const std::string end = text::SafeFormat("%07X", size - 0x1000);
  const Case cases[] = {{"0003000", "4660", 0x3000, 0x1234}, {end.c_str(), "65536", size - 0x1000, 0x1000}};
  ASSERT_TRUE(flash->Load(0x3000, RandomBytes(0x2000, 31)));
  ASSERT_TRUE(flash->Load(size - 0x1000, RandomBytes(0x1000, 32)));
  config.Wozrik_algorithm_spi = (fs::path(QUILLON_BINARY_DIR) / "FlashAlgorithm_Wozrik_SPI.a").string();
  CDialog_Uzvarn d(&config, nullptr, families::kSeriesUzvarn, families::kSeriesUzvarn);
  std::vector<std::vector<uint8_t>> afterConnect, afterRefresh;
  host.OnNextModal([&](CDialog&) {
    ui::ClickDlgItem(d, IDC_CONNECT);
    ASSERT_TRUE(Ready(d)) << (BoxTexts().empty() ? "" : BoxTexts().back());
    for (const Case& c : cases) {
      d.SetDlgItemText(families::IDC_UZ_SPI_BASE, c.base);
      d.SendMessage(WM_COMMAND, MAKEWPARAM(families::IDC_UZ_SPI_BASE, EN_KILLFOCUS), 0);
      d.SetDlgItemText(families::IDC_UZ_SPI_READ_SIZE, c.readSize);
      d.SendMessage(WM_COMMAND, MAKEWPARAM(families::IDC_UZ_SPI_READ_SIZE, EN_CHANGE), 0);
      // A connect of its own: the Connect button's reads one piece only.
      ui::ClickDlgItem(d, IDC_CONNECT);
      ASSERT_TRUE(PumpUntil([&] { return d.IsState(kStateDisconnected) || d.IsState(kStateNoAdapter); }));
      ui::ClickDlgItem(d, IDC_CONNECT);
      ASSERT_TRUE(Ready(d));
      afterConnect.push_back(d.SpiFlashReadBack());
      d.PostMessage(WM_PROGRESS, kCodeReloadRegions, 0);
      ASSERT_TRUE(PumpUntil([&] { return !d.SpiFlashReadBack().empty(); }));
      ASSERT_TRUE(Ready(d));
      afterRefresh.push_back(d.SpiFlashReadBack());
    }
    DisconnectAndEnd(d);
  });
  EXPECT_EQ(d.DoModal(), IDOK);
  ASSERT_EQ(afterRefresh.size(), std::size(cases));
  for (size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_TRUE(afterConnect[i].empty()) << i;
    EXPECT_EQ(afterRefresh[i], flash->Read(cases[i].from, cases[i].length)) << i;
  }
}

// The board's SPI flash has the three pages of a region after the rows': the
// file view shows the SPI file, the on-board view what the chip's SPI flash
// holds from the base on (before the Start its old bytes, after it the file's),
// the offline view what the adapter's image keeps, which the adapter alone then
// writes into the SPI flash.
TEST_F(UzvarnWindowTest, TheSpiFlashPagesShowTheFileTheBoardsFlashAndTheAdaptersImage) {
  const fs::path bin(QUILLON_BINARY_DIR);
  if (!HaveImages() || !fs::exists(bin / "FlashAlgorithm_Wozrik_SPI.a")) GTEST_SKIP() << "target images not built";
  using families::ViewGroup;
  AttachWithOfflineSpiStorage("Uzvarn");
  std::shared_ptr<sim::SpiFlash> flash = chip->ExternalFlash();
  ASSERT_NE(flash, nullptr);
  const std::vector<uint8_t> old = RandomBytes(0x2000, 71), spiData = RandomBytes(0x1234, 72);
  ASSERT_TRUE(flash->Load(0x3000, old));
  config.Wozrik_algorithm_spi = (bin / "FlashAlgorithm_Wozrik_SPI.a").string();
  config.Wozrik_file_spi = WriteBin("spi.bin", spiData);
  config.Wozrik_program_spi = true;
  // The run reads the SPI flash back: the on-board page shows what it read.
  config.Wozrik_program_option_verify_spi = true;
  host.AnswerMessageBoxWith([](const ui::HeadlessHost::MessageBoxRecord&) { return IDOK; });
  CDialog_Uzvarn d(&config, nullptr, families::kSeriesUzvarn, families::kSeriesUzvarn);
  d.m_bBatchQuestionSuppressed = 1;
  d.m_bConfirmSuppressed = 1;
  constexpr size_t kSpi = 4;  // after LDROM, APROM, Data Flash and SPROM
  auto shown = [&](ViewGroup g) {
    const auto bytes = d.Views().Shown(g, kSpi);
    return std::vector<uint8_t>(bytes.begin(), bytes.end());
  };
  std::vector<std::string> tabs;
  std::vector<uint8_t> fileView, beforeStart, afterStart, offlineView;
  host.OnNextModal([&](CDialog&) {
    const ui::WindowState* st = ui::GetState(d.GetDlgItem(families::IDC_REGION_TABS)->m_hWnd);
    if (st) tabs = st->items;
    fileView = shown(ViewGroup::File);
    ui::ClickDlgItem(d, IDC_CONNECT);
    ASSERT_TRUE(Ready(d)) << (BoxTexts().empty() ? "" : BoxTexts().back());
    d.SetDlgItemText(families::IDC_UZ_SPI_BASE, "0003100");
    d.SendMessage(WM_COMMAND, MAKEWPARAM(families::IDC_UZ_SPI_BASE, EN_KILLFOCUS), 0);
    // The views' refresh reads the SPI flash from the base for the read size
    // (the file's length).
    d.PostMessage(WM_PROGRESS, kCodeReloadRegions, 0);
    ASSERT_TRUE(PumpUntil([&] { return !d.SpiFlashReadBack().empty(); }));
    ASSERT_TRUE(Ready(d));
    beforeStart = shown(ViewGroup::OnBoard);
    StartAndWait(d);
    ASSERT_TRUE(PumpUntil([&] { return PostsHandled(); }));
    afterStart = shown(ViewGroup::OnBoard);
    // The options' offline mode: a Start builds the adapter's image.
    config.Wozrik_program_option_offline_mode = true;
    host.ClearRecords();
    ASSERT_TRUE(Ready(d));
    ui::ClickDlgItem(d, families::IDC_FAMILY_START);
    ASSERT_TRUE(PumpUntil([&] {
      const auto boxes = BoxTexts();
      return std::find(boxes.begin(), boxes.end(), "Programming offline flash, OK!") != boxes.end() &&
             d.IsState(kStateConnected) && PostsHandled();
    })) << (BoxTexts().empty() ? "" : BoxTexts().back())
        << " " << WorkerStateName(d.GetState());
    offlineView = shown(ViewGroup::Offline);
    DisconnectAndEnd(d);
  });
  EXPECT_EQ(d.DoModal(), IDOK);
  ASSERT_EQ(tabs.size(), 16u);
  for (ViewGroup g : {ViewGroup::File, ViewGroup::OnBoard, ViewGroup::Offline})
    EXPECT_EQ(tabs[static_cast<size_t>(d.Views().TabOf(g, kSpi))], "SPI Flash");
  EXPECT_EQ(fileView, spiData);
  EXPECT_EQ(beforeStart, std::vector<uint8_t>(old.begin() + 0x100, old.begin() + 0x100 + 0x1234));
  EXPECT_EQ(afterStart, flash->Read(0x3100, 0x1234));
  EXPECT_EQ(afterStart, spiData);
  EXPECT_EQ(offlineView, spiData);
  // What the offline view shows is what the adapter writes into the SPI flash
  // (from its start: the image keeps no base).
  ASSERT_TRUE(flash->Erase(0, 0x8000));
  const auto run = adapter->RunOfflineImage();
  ASSERT_TRUE(run.ok) << run.error;
  EXPECT_EQ(flash->Read(0, static_cast<uint32_t>(offlineView.size())), offlineView);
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

// The states' own controls: the OTP box only on a connected chip, not while
// the window waits for one; the SPI Flash box on a connected chip only when the
// connect found a flash there, cleared when it found none.
TEST_F(UzvarnWindowTest, TheOtpAndSpiBoxesFollowTheState) {
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  config.Wozrik_program_spi = true;
  config.Wozrik_algorithm_spi = (fs::path(QUILLON_BINARY_DIR) / "FlashAlgorithm_Wozrik_SPI.a").string();
  Attach("Uzvarn");
  adapter->SetTargetPresent(false);
  CDialog_Uzvarn d(&config, nullptr, families::kSeriesUzvarn, families::kSeriesUzvarn);
  auto on = [&](int id) { return d.GetDlgItem(id)->IsWindowEnabled() != FALSE; };
  host.OnNextModal([&](CDialog&) {
    ui::ClickDlgItem(d, IDC_CONNECT);
    ASSERT_TRUE(
        PumpUntil([&] { return d.IsState(kStateCheckTarget) && PostsHandled() && on(families::IDC_FAMILY_START); }));
    EXPECT_FALSE(on(families::IDC_UZ_CHECK_OTP));
    EXPECT_TRUE(on(families::IDC_UZ_CHECK_KPROM));
    chip->AttachExternalFlash(nullptr);
    adapter->SetTargetPresent(true);
    ASSERT_TRUE(Ready(d)) << (BoxTexts().empty() ? "" : BoxTexts().back());
    EXPECT_TRUE(on(families::IDC_UZ_CHECK_OTP));
    EXPECT_FALSE(on(families::IDC_UZ_CHECK_SPI));
    EXPECT_NE(d.IsDlgButtonChecked(families::IDC_UZ_CHECK_SPI), BST_CHECKED);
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
      // So is the SPI flash's offline page (after LDROM, APROM, Data Flash and
      // SPROM), while the others are open.
      ASSERT_TRUE(PumpUntil([&] { return PostsHandled(); }));
      EXPECT_EQ(d.Views().View(families::ViewGroup::Offline, 4)->IsWindowEnabled() != FALSE, capacity >= 0x800000u);
      EXPECT_TRUE(d.Views().View(families::ViewGroup::Offline, 1)->IsWindowEnabled());
      EXPECT_TRUE(d.Views().View(families::ViewGroup::OnBoard, 4)->IsWindowEnabled());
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

bool Told(const std::vector<std::string>& boxes, const std::string& text) {
  return std::find(boxes.begin(), boxes.end(), text) != boxes.end();
}

// Multi-binary mode and the board's SPI flash go into the offline image the
// window builds: APROM is the list's files at their offsets with 0xFF between
// them, the external flash's algorithm and data follow, and the adapter alone
// programs the chip and the SPI flash from it.
TEST_F(UzvarnWindowTest, OfflineImageCarriesTheMultiBinaryListAndTheSpiFlash) {
  const fs::path bin(QUILLON_BINARY_DIR);
  if (!HaveImages() || !fs::exists(bin / "FlashAlgorithm_Wozrik_SPI.a")) GTEST_SKIP() << "target images not built";
  AttachWithOfflineSpiStorage("Uzvarn");
  ASSERT_NE(chip->ExternalFlash(), nullptr);

  const auto first = RandomBytes(0x1000, 61), second = RandomBytes(0xFE, 62), spi = RandomBytes(0x305, 63);
  const std::string firstFile = WriteBin("mb0.bin", first), secondFile = WriteBin("mb1.bin", second);
  config.Wozrik_algorithm_spi = (bin / "FlashAlgorithm_Wozrik_SPI.a").string();
  config.Wozrik_file_spi = WriteBin("spi.bin", spi);
  config.Wozrik_program_spi = config.Wozrik_program_aprom = true;
  config.Wozrik_program_option_use_offline_mode_password = true;
  config.Wozrik_program_option_offline_mode_password = "uz-list";
  host.AnswerMessageBoxWith([](const ui::HeadlessHost::MessageBoxRecord&) { return IDOK; });
  CDialog_Uzvarn d(&config, nullptr, families::kSeriesUzvarn, families::kSeriesUzvarn);
  d.m_bBatchQuestionSuppressed = 1;
  d.m_bConfirmSuppressed = 1;
  host.OnNextModal([&](CDialog&) {
    ui::ClickDlgItem(d, IDC_CONNECT);
    ASSERT_TRUE(Connected(d)) << (BoxTexts().empty() ? "" : BoxTexts().back());
    ASSERT_TRUE(PumpUntil(
        [&] { return PostsHandled() && d.GetDlgItem(families::IDC_UZ_CHECK_MULTI_BINARY)->IsWindowEnabled(); }));
    EXPECT_FALSE(d.GetDlgItem(families::IDC_UZ_MULTI_BINARY_FILE)->IsWindowEnabled());
    ui::ClickDlgItem(d, families::IDC_UZ_CHECK_MULTI_BINARY);
    // In the mode APROM is the list: its button opens, the APROM file's closes.
    ASSERT_TRUE(d.GetDlgItem(families::IDC_UZ_MULTI_BINARY_FILE)->IsWindowEnabled());
    EXPECT_FALSE(d.GetDlgItem(families::IDC_PV_APROM_FILE)->IsWindowEnabled());
    host.OnNextModal([&](CDialog& list) {
      host.AnswerFileDialog(firstFile);
      ui::ClickDlgItem(list, CFileListDialog::kAddFile);
      host.AnswerFileDialog(secondFile);
      ui::ClickDlgItem(list, CFileListDialog::kAddFile);
      list.SetDlgItemText(CFileListDialog::kOffset, "8000");
      ui::ClickDlgItem(list, CFileListDialog::kModify);
      ui::ClickDlgItem(list, CFileListDialog::kOk);
    });
    ui::ClickDlgItem(d, families::IDC_UZ_MULTI_BINARY_FILE);
    // The options dialog's offline mode: a Start builds the image.
    config.Wozrik_program_option_offline_mode = true;
    ui::ClickDlgItem(d, families::IDC_FAMILY_START);
    ASSERT_TRUE(PumpUntil([&] {
      return Told(BoxTexts(), "Programming offline flash, OK!") && d.IsState(kStateConnected);
    })) << (BoxTexts().empty() ? "" : BoxTexts().back())
        << " " << WorkerStateName(d.GetState());
    ui::ClickDlgItem(d, IDC_CONNECT);
    ASSERT_TRUE(PumpUntil([&] { return d.IsState(kStateDisconnected); }));
    d.EndDialog(IDOK);
  });
  EXPECT_EQ(d.DoModal(), IDOK);

  // The image holds the list's APROM, the external flash's algorithm and data.
  const auto info = adapter->OfflineFlash(0, flows::kOfflineInfoSize);
  EXPECT_EQ(flows::InfoWord(info.data(), 0x170), 0x8100u);
  EXPECT_EQ(flows::InfoWord(info.data(), 0x90), 25000u);
  EXPECT_GT(flows::InfoWord(info.data(), 0xCC), 0u);
  EXPECT_EQ(flows::InfoWord(info.data(), 0x1AC), 0x308u);

  ASSERT_EQ(chip->Peek(0, 0x100), std::vector<uint8_t>(0x100, 0xFF));
  auto run = adapter->RunOfflineImage();
  ASSERT_TRUE(run.ok) << run.error;
  std::vector<uint8_t> aprom(0x8100, 0xFF);
  std::copy(first.begin(), first.end(), aprom.begin());
  std::copy(second.begin(), second.end(), aprom.begin() + 0x8000);
  EXPECT_EQ(chip->Peek(0, static_cast<uint32_t>(aprom.size())), aprom);
  EXPECT_EQ(chip->ExternalFlash()->Read(0, static_cast<uint32_t>(spi.size())), spi);
}

// The key-protection counters of the connected chip stand under the part
// number: key entries and power-ons, each with the maximum its KPROM sets.
TEST_F(UzvarnWindowTest, KeyStatusShowsTheChipsCounters) {
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  Attach("Uzvarn");
  // A KPROM that guards nothing, with 2 power-ons and 5 key entries allowed.
  ASSERT_TRUE(chip->Load(0x00301000u, flows::KpromKeyRecord({0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu}, 2, 5, 0xFF)));
  CDialog_Uzvarn d(&config, nullptr, families::kSeriesUzvarn, families::kSeriesUzvarn);
  std::string shown;
  host.OnNextModal([&](CDialog&) {
    ui::ClickDlgItem(d, IDC_CONNECT);
    ASSERT_TRUE(Connected(d)) << (BoxTexts().empty() ? "" : BoxTexts().back());
    ASSERT_TRUE(
        PumpUntil([&] { return PostsHandled() && Text(d, families::IDC_UZ_KEY_STATUS) != "KE: (0/0)\nKP: (0/0)"; }));
    shown = Text(d, families::IDC_UZ_KEY_STATUS);
    ui::ClickDlgItem(d, IDC_CONNECT);
    // The counters go with the chip.
    EXPECT_TRUE(PumpUntil([&] { return PostsHandled() && Text(d, families::IDC_UZ_KEY_STATUS).empty(); }));
    d.EndDialog(IDOK);
  });
  EXPECT_EQ(d.DoModal(), IDOK);
  EXPECT_EQ(shown, "KE: (0/5)\nKP: (0/2)");
}

// CONFIG0 bit 5 clear boots through the secure key's boot loader: the window
// opens with Config, Secure Key and KPROM ticked, and while the key is ticked
// Config and KPROM cannot be unticked.
TEST_F(UzvarnWindowTest, SecureBootKeepsConfigAndKpromSelected) {
  struct Case {
    uint32_t config0;
    bool secureKeyBefore;
    bool secureBoot;
  };
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  const Case cases[] = {{0xFFFFFFDFu, false, true}, {0xFFFFFFFFu, true, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.config0);
    Attach("Uzvarn");
    host.ClearRecords();
    config.Wozrik_config_history = {{c.config0, 0xFFFFFFFFu, 0xFFFF5A5Au, 0xFFFFFFFFu}};
    config.Wozrik_program_securekey = c.secureKeyBefore;
    config.Wozrik_program_config = config.Wozrik_program_kprom = false;
    CDialog_Uzvarn d(&config, nullptr, families::kSeriesUzvarn, families::kSeriesUzvarn);
    host.OnNextModal([&](CDialog&) {
      auto checked = [&](int id) { return d.IsDlgButtonChecked(id) == BST_CHECKED; };
      EXPECT_EQ(checked(families::IDC_UZ_CHECK_SECURE_KEY), c.secureBoot);
      EXPECT_EQ(checked(families::IDC_FAMILY_CHECK_CONFIG), c.secureBoot);
      EXPECT_EQ(checked(families::IDC_UZ_CHECK_KPROM), c.secureBoot);
      ui::ClickDlgItem(d, IDC_CONNECT);
      ASSERT_TRUE(Connected(d)) << (BoxTexts().empty() ? "" : BoxTexts().back());
      ASSERT_TRUE(PumpUntil(
          [&] { return PostsHandled() && d.GetDlgItem(families::IDC_FAMILY_CHECK_CONFIG)->IsWindowEnabled(); }));
      if (c.secureBoot) {
        ui::ClickDlgItem(d, families::IDC_FAMILY_CHECK_CONFIG);
        ui::ClickDlgItem(d, families::IDC_UZ_CHECK_KPROM);
        EXPECT_TRUE(checked(families::IDC_FAMILY_CHECK_CONFIG));
        EXPECT_TRUE(checked(families::IDC_UZ_CHECK_KPROM));
        EXPECT_EQ(BoxTexts(), std::vector<std::string>(
                                  2, "The option cannot be changed while Boot Loader config option is active!"));
      }
      ui::ClickDlgItem(d, IDC_CONNECT);
      ASSERT_TRUE(PumpUntil([&] { return d.IsState(kStateDisconnected); }));
      d.EndDialog(IDOK);
    });
    EXPECT_EQ(d.DoModal(), IDOK);
  }
}

// The Secure Key and OTP buttons choose the files a Start reads; the rows show
// their names.
TEST_F(UzvarnWindowTest, SecureKeyAndOtpButtonsChooseTheirFiles) {
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  Attach("Uzvarn");
  const std::string key = WriteBin("boot.key", RandomBytes(32, 71)), otp = WriteBin("area.otp", RandomBytes(16, 72));
  config.Wozrik_file_securekey.clear();
  config.Wozrik_file_otp.clear();
  CDialog_Uzvarn d(&config, nullptr, families::kSeriesUzvarn, families::kSeriesUzvarn);
  host.OnNextModal([&](CDialog&) {
    ui::ClickDlgItem(d, IDC_CONNECT);
    ASSERT_TRUE(Connected(d)) << (BoxTexts().empty() ? "" : BoxTexts().back());
    ASSERT_TRUE(PumpUntil([&] {
      return PostsHandled() && d.GetDlgItem(families::IDC_UZ_SECURE_KEY_FILE)->IsWindowEnabled() &&
             d.GetDlgItem(families::IDC_UZ_OTP_FILE)->IsWindowEnabled();
    }));
    host.AnswerFileDialog(key);
    ui::ClickDlgItem(d, families::IDC_UZ_SECURE_KEY_FILE);
    host.AnswerFileDialog(otp);
    ui::ClickDlgItem(d, families::IDC_UZ_OTP_FILE);
    EXPECT_EQ(Text(d, families::IDC_UZ_SECURE_KEY_PATH), "boot.key");
    EXPECT_EQ(Text(d, families::IDC_UZ_OTP_PATH), "area.otp");
    ui::ClickDlgItem(d, IDC_CONNECT);
    ASSERT_TRUE(PumpUntil([&] { return d.IsState(kStateDisconnected); }));
    d.EndDialog(IDOK);
  });
  EXPECT_EQ(d.DoModal(), IDOK);
  EXPECT_EQ(config.Wozrik_file_securekey, key);
  EXPECT_EQ(config.Wozrik_file_otp, otp);
}

// Without a chip, Setting on the Uzvarn series asks for the device kind
// (menu 150) and opens that kind's configuration dialog; the Mervozal series is
// of the Vexlin kind and opens its dialog at once.
TEST_F(UzvarnWindowTest, SettingWithoutAChipAsksForTheDeviceKind) {
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  struct Case {
    uint32_t series;
    UINT command;  // 0: no menu
    UINT dialogTemplate;
  };
  const Case cases[] = {{families::kSeriesUzvarn, families::ID_UZ_KIND_STANDARD, 231},
                        {families::kSeriesUzvarn, families::ID_UZ_KIND_VEXLIN, 205},
                        {families::kSeriesMervozal, 0, 205}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    Attach("Uzvarn");
    adapter->SetTargetPresent(false);
    host.ClearRecords();
    config.Wozrik_program_spi = config.Wozrik_program_sprom = true;
    config.Wozrik_program_option_disable_cipher = config.Wozrik_program_option_verify_spi = true;
    CDialog_Uzvarn d(&config, nullptr, c.series, c.series);
    UINT opened = 0;
    std::string readSize;
    host.OnNextModal([&](CDialog&) {
      ui::ClickDlgItem(d, IDC_CONNECT);
      ASSERT_TRUE(PumpUntil([&] {
        return d.IsState(kStateCheckTarget) && PostsHandled() &&
               d.GetDlgItem(families::IDC_FAMILY_SETTING)->IsWindowEnabled();
      }));
      if (c.command) host.ChoosePopupCommand(c.command);
      // A read size typed before the standard kind is chosen stays.
      if (c.command == families::ID_UZ_KIND_STANDARD) {
        d.SetDlgItemText(families::IDC_UZ_SPI_READ_SIZE, "4096");
        d.SendMessage(WM_COMMAND, MAKEWPARAM(families::IDC_UZ_SPI_READ_SIZE, EN_CHANGE), 0);
      }
      // The Vexlin kind taken from the menu reads no SPI flash.
      host.OnNextModal([&](CDialog& config) {
        opened = config.GetTemplateId();
        config.EndDialog(c.command ? IDOK : IDCANCEL);
      });
      ui::ClickDlgItem(d, families::IDC_FAMILY_SETTING);
      readSize = Text(d, families::IDC_UZ_SPI_READ_SIZE);
      ui::ClickDlgItem(d, IDC_CONNECT);
      ASSERT_TRUE(PumpUntil([&] { return d.IsState(kStateDisconnected); }));
      d.EndDialog(IDOK);
    });
    EXPECT_EQ(d.DoModal(), IDOK);
    EXPECT_EQ(opened, c.dialogTemplate);
    EXPECT_EQ(readSize, c.command == families::ID_UZ_KIND_STANDARD ? "4096" : "0");
    // The Vexlin kind taken keeps no SPROM or SPI flash choice.
    const bool kept = c.command != families::ID_UZ_KIND_VEXLIN;
    EXPECT_EQ(config.Wozrik_program_spi && config.Wozrik_program_sprom && config.Wozrik_program_option_disable_cipher &&
                  config.Wozrik_program_option_verify_spi,
              kept);
    const auto menus = host.PopupMenus();
    if (c.command) {
      ASSERT_EQ(menus.size(), 1u);
      EXPECT_EQ(menus[0], (std::vector<std::string>{"Standard", "Vexlin Kind"}));
    } else {
      EXPECT_TRUE(menus.empty());
    }
  }
}

// The device kind chosen without a chip turns the SPROM and SPI flash controls
// off (Vexlin kind) or on again (standard kind) at once, not at the next state.
TEST_F(UzvarnWindowTest, TheDeviceKindTurnsTheSpromAndSpiControlsAtOnce) {
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  Attach("Uzvarn");
  adapter->SetTargetPresent(false);
  CDialog_Uzvarn d(&config, nullptr, families::kSeriesUzvarn, families::kSeriesUzvarn);
  const int ids[] = {families::IDC_PV_SPROM_FILE, families::IDC_PV_CHECK_SPROM, families::IDC_PV_LAST_BYTE,
                     families::IDC_UZ_SPI_FILE};
  std::vector<std::vector<bool>> seen;
  host.OnNextModal([&](CDialog&) {
    ui::ClickDlgItem(d, IDC_CONNECT);
    ASSERT_TRUE(PumpUntil([&] {
      return d.IsState(kStateCheckTarget) && PostsHandled() &&
             d.GetDlgItem(families::IDC_FAMILY_SETTING)->IsWindowEnabled();
    }));
    for (UINT command : {families::ID_UZ_KIND_VEXLIN, families::ID_UZ_KIND_STANDARD}) {
      host.ChoosePopupCommand(command);
      host.OnNextModal([&](CDialog& config) { config.EndDialog(IDOK); });
      ui::ClickDlgItem(d, families::IDC_FAMILY_SETTING);
      std::vector<bool> on;
      for (int id : ids) on.push_back(d.GetDlgItem(id)->IsWindowEnabled() != FALSE);
      seen.push_back(on);
    }
    ui::ClickDlgItem(d, IDC_CONNECT);
    ASSERT_TRUE(PumpUntil([&] { return d.IsState(kStateDisconnected); }));
    d.EndDialog(IDOK);
  });
  EXPECT_EQ(d.DoModal(), IDOK);
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0], std::vector<bool>(4, false));
  EXPECT_EQ(seen[1], std::vector<bool>(4, true));
}

// KPROM Options edits the key and the limits a KPROM write records. The window
// keeps them while it is open, starting at the key 0xFFFFFFFF and the limits 2
// and 3 whatever the settings hold, and never stores them there: a second
// opening shows what the first one took, and the settings stay as they were.
TEST_F(UzvarnWindowTest, KpromOptionsEditTheRecordsSettings) {
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  Attach("Uzvarn");
  config.Uzvarn_kprom_key0 = 0x11111111u;
  config.Uzvarn_kprom_key1 = 0x22222222u;
  config.Uzvarn_kprom_key2 = 0x33333333u;
  config.Uzvarn_kprom_kemax = 4;
  config.Uzvarn_kprom_kpmax = 9;
  // The key-enable setting is the Rozvek window's: the record's protection
  // byte starts open whatever it holds.
  config.Uzvarn_kprom_keyen = 0x30003u;
  CDialog_Uzvarn d(&config, nullptr, families::kSeriesUzvarn, families::kSeriesUzvarn);
  settings::KpromKeySetting first, second;
  host.OnNextModal([&](CDialog&) {
    ui::ClickDlgItem(d, IDC_CONNECT);
    ASSERT_TRUE(Connected(d)) << (BoxTexts().empty() ? "" : BoxTexts().back());
    ASSERT_TRUE(
        PumpUntil([&] { return PostsHandled() && d.GetDlgItem(families::IDC_UZ_KPROM_OPTIONS)->IsWindowEnabled(); }));
    host.OnNextModal([&](CDialog& options) {
      auto& dlg = static_cast<CDialogKeyOption&>(options);
      first = dlg.m_setting;
      dlg.m_setting.key = {0xAAAA0001u, 0xAAAA0002u, 0xAAAA0003u};
      dlg.m_setting.powerOnLimit = 5;
      dlg.m_setting.perPowerOnLimit = 6;
      dlg.EndDialog(IDOK);
    });
    ui::ClickDlgItem(d, families::IDC_UZ_KPROM_OPTIONS);
    host.OnNextModal([&](CDialog& options) {
      second = static_cast<CDialogKeyOption&>(options).m_setting;
      options.EndDialog(IDCANCEL);
    });
    ui::ClickDlgItem(d, families::IDC_UZ_KPROM_OPTIONS);
    ui::ClickDlgItem(d, IDC_CONNECT);
    ASSERT_TRUE(PumpUntil([&] { return d.IsState(kStateDisconnected); }));
    d.EndDialog(IDOK);
  });
  EXPECT_EQ(d.DoModal(), IDOK);
  EXPECT_EQ(first.key, (std::array<uint32_t, 3>{0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu}));
  EXPECT_EQ(first.powerOnLimit, 2u);
  EXPECT_EQ(first.perPowerOnLimit, 3u);
  EXPECT_EQ(first.protection, 0xFFu);
  EXPECT_EQ(second.key, (std::array<uint32_t, 3>{0xAAAA0001u, 0xAAAA0002u, 0xAAAA0003u}));
  EXPECT_EQ(second.powerOnLimit, 5u);
  EXPECT_EQ(second.perPowerOnLimit, 6u);
  EXPECT_EQ(config.Uzvarn_kprom_keyen, 0x30003u);
  EXPECT_EQ(config.Uzvarn_kprom_key0, 0x11111111u);
  EXPECT_EQ(config.Uzvarn_kprom_key2, 0x33333333u);
  EXPECT_EQ(config.Uzvarn_kprom_kemax, 4);
  EXPECT_EQ(config.Uzvarn_kprom_kpmax, 9);
}

// The Options dialog shows and keeps the cipher, the SPI compare and the
// batch's key words; with the SPI flash written through the cipher the
// compare shows off (it cannot compare), and a serial number past the flash
// shows at its default place in LDROM.
TEST_F(UzvarnWindowTest, TheOptionsShowAndKeepTheSpiChoicesAndTheKeys) {
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  Attach("Uzvarn");
  config.Wozrik_program_spi = true;
  config.Wozrik_algorithm_spi = (fs::path(QUILLON_BINARY_DIR) / "FlashAlgorithm_Wozrik_SPI.a").string();
  config.Wozrik_program_option_disable_cipher = false;
  config.Wozrik_program_option_verify_spi = true;
  config.Wozrik_program_option_key0 = 0x11111111u;
  config.Wozrik_program_option_key1 = 0x22222222u;
  config.Wozrik_program_option_key2 = 0x33333333u;
  config.Wozrik_program_option_offline_mode = false;
  config.Wozrik_program_option_sn_address = 0x00FFFFFCu;
  CDialog_Uzvarn d(&config, nullptr, families::kSeriesUzvarn, families::kSeriesUzvarn);
  bool verifySpiShown = true;
  std::string key1Shown, snShown;
  host.OnNextModal([&](CDialog&) {
    ui::ClickDlgItem(d, IDC_CONNECT);
    ASSERT_TRUE(Connected(d)) << (BoxTexts().empty() ? "" : BoxTexts().back());
    ASSERT_TRUE(PumpUntil([&] { return PostsHandled() && d.IsState(kStateConnected); }));
    d.SetDlgItemText(families::IDC_UZ_SPI_KEY0, "0000A5A5");
    d.SetDlgItemText(families::IDC_UZ_SPI_KEY1, "00005A5A");
    host.OnNextModal([&](CDialog& o) {
      using M = settings::ProgramOptionModel;
      verifySpiShown = o.IsDlgButtonChecked(M::kVerifySpi) == BST_CHECKED;
      key1Shown = Text(o, M::kKey1);
      snShown = Text(o, M::kSnAddress);
      ui::ClickDlgItem(o, M::kDisableCipher);
      ui::ClickDlgItem(o, M::kVerifySpi);
      o.SetDlgItemText(M::kKey0, "0BADF00D");
      ui::ClickDlgItem(o, IDOK);
    });
    ui::ClickDlgItem(d, families::IDC_FAMILY_OPTIONS);
    ASSERT_TRUE(PumpUntil([&] { return PostsHandled() && d.IsState(kStateConnected); }));
    ui::ClickDlgItem(d, IDC_CONNECT);
    ASSERT_TRUE(PumpUntil([&] { return d.IsState(kStateDisconnected); }));
    d.EndDialog(IDOK);
  });
  EXPECT_EQ(d.DoModal(), IDOK);
  EXPECT_FALSE(verifySpiShown);
  EXPECT_EQ(key1Shown, "22222222");
  EXPECT_EQ(snShown, "00100010");
  EXPECT_TRUE(config.Wozrik_program_option_disable_cipher);
  EXPECT_TRUE(config.Wozrik_program_option_verify_spi);
  EXPECT_EQ(config.Wozrik_program_option_key0, 0x0BADF00Du);
  EXPECT_EQ(config.Wozrik_program_option_key2, 0x33333333u);
  EXPECT_EQ(config.Wozrik_program_option_sn_address, 0x00100010u);
}

// The firmware sequence on the "File Name:" labels makes the APROM file the
// adapter firmware; other clicks do nothing.
struct UzvarnFirmwareProbe : CDialog_Uzvarn {
  using CDialog_Uzvarn::CDialog_Uzvarn;
  using CDialog_Uzvarn::FirmwareImagePath;
};

TEST_F(UzvarnWindowTest, TheLabelSequenceTakesTheApromFileAsFirmware) {
  config.Wozrik_file_aprom = WriteBin("fw.bin", Bytes(0x40, 5));
  UzvarnFirmwareProbe d(&config, nullptr, families::kSeriesUzvarn, families::kSeriesUzvarn);
  std::string before, after;
  host.OnNextModal([&](CDialog&) {
    for (int id : {int{families::IDC_PV_NAME_LDROM}, int{families::IDC_UZ_NAME_SECURE_KEY}}) ui::ClickDlgItem(d, id);
    before = d.FirmwareImagePath();
    // '3', '1', '4': the labels of the SPROM, APROM and SPI Flash rows.
    for (int id : {int{families::IDC_PV_NAME_SPROM}, int{families::IDC_PV_NAME_DFLASH}, int{families::IDC_UZ_NAME_SPI}})
      ui::ClickDlgItem(d, id);
    after = d.FirmwareImagePath();
    d.EndDialog(IDOK);
  });
  EXPECT_EQ(d.DoModal(), IDOK);
  EXPECT_EQ(before, "");
  EXPECT_EQ(std::filesystem::path(after).filename(), "fw.bin");
}

// The APROM offset places a binary image: typed off the page it is rounded
// down to a 4 KiB page, and a partial erase leaves what lies below it and
// takes the rest of APROM. A HEX image goes where its addresses say: choosing
// one sets the offset to 0 and closes it, and a partial erase takes only the
// pages of its records, so that what the chip holds below and between them
// stays.
TEST_F(UzvarnWindowTest, TheApromOffsetPlacesABinaryImageAndAHexImageClosesIt) {
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  struct Case {
    bool hex;
    const char* typed;
    const char* shown;   // the offset after leaving the field, then after the file
    bool openAfterFile;  // the offset edit once the file is chosen
    uint32_t placedAt;
  };
  const Case cases[] = {{false, "3456", "3000", true, 0x3000}, {true, "2000", "0", false, 0x1000}};
  const auto image = RandomBytes(0x900, 41), second = RandomBytes(0x200, 42);
  const auto below = std::vector<uint8_t>(0x100, 0x42), between = std::vector<uint8_t>(0x100, 0x43);
  // The HEX file's second record, and old data between the two.
  constexpr uint32_t kSecondAt = 0x5000, kBetweenAt = 0x4000;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.hex);
    Attach("Uzvarn");
    host.ClearRecords();
    ASSERT_TRUE(chip->Load(0, below));
    ASSERT_TRUE(chip->Load(kBetweenAt, between));
    config.Wozrik_program_aprom = false;
    config.Wozrik_program_option_offline_specific_program = true;  // a partial erase
    std::string file = WriteBin("ap.bin", image);
    if (c.hex) {
      // Two records with a gap: the first file's end record goes.
      std::string text = IntelHex(c.placedAt, image);
      text.erase(text.rfind(":00000001FF"));
      file = (home_ / "two.hex").string();
      std::ofstream(file) << text << IntelHex(kSecondAt, second);
    }
    CDialog_Uzvarn d(&config, nullptr, families::kSeriesUzvarn, families::kSeriesUzvarn);
    d.m_bBatchQuestionSuppressed = 1;
    d.m_bConfirmSuppressed = 1;
    std::string shown;
    bool open = false;
    host.OnNextModal([&](CDialog&) {
      ui::ClickDlgItem(d, IDC_CONNECT);
      ASSERT_TRUE(Ready(d)) << (BoxTexts().empty() ? "" : BoxTexts().back());
      ASSERT_TRUE(d.GetDlgItem(families::IDC_PV_APROM_OFFSET)->IsWindowEnabled());
      d.SetDlgItemText(families::IDC_PV_APROM_OFFSET, c.typed);
      d.SendMessage(WM_COMMAND, MAKEWPARAM(families::IDC_PV_APROM_OFFSET, EN_KILLFOCUS), 0);
      if (!c.hex) {
        EXPECT_EQ(Text(d, families::IDC_PV_APROM_OFFSET), c.shown);
      }
      host.AnswerFileDialog(file);
      ui::ClickDlgItem(d, families::IDC_PV_APROM_FILE);
      shown = Text(d, families::IDC_PV_APROM_OFFSET);
      open = d.GetDlgItem(families::IDC_PV_APROM_OFFSET)->IsWindowEnabled() != FALSE;
      ui::ClickDlgItem(d, families::IDC_PV_CHECK_APROM);
      StartAndWait(d);
      DisconnectAndEnd(d);
    });
    EXPECT_EQ(d.DoModal(), IDOK);
    EXPECT_EQ(shown, c.shown);
    EXPECT_EQ(open, c.openAfterFile);
    EXPECT_EQ(BoxTexts(), std::vector<std::string>{"Programming flash, OK!"});
    EXPECT_EQ(chip->Peek(c.placedAt, static_cast<uint32_t>(image.size())), image);
    // Below the offset and below the HEX records the old bytes stay; between
    // the records too, where a binary image's erase took them.
    EXPECT_EQ(chip->Peek(0, 0x100), below);
    EXPECT_EQ(chip->Peek(kBetweenAt, 0x100), c.hex ? between : std::vector<uint8_t>(0x100, 0xFF));
    if (c.hex) {
      EXPECT_EQ(chip->Peek(kSecondAt, static_cast<uint32_t>(second.size())), second);
    }
  }
}

// With programming off, a partial erase of a HEX APROM image takes its records'
// pages only, and the blank check after it reads those pages: the chip's data
// below, between and above the records stays, and it does not fail the check.
TEST_F(UzvarnWindowTest, AnEraseOnlyStartTakesTheHexRecordsPagesOnly) {
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  constexpr uint32_t kFirstAt = 0x1000, kSecondAt = 0x5000;
  const auto first = RandomBytes(0x900, 61), second = RandomBytes(0x200, 62);
  std::string text = IntelHex(kFirstAt, first);
  text.erase(text.rfind(":00000001FF"));
  const std::string file = (home_ / "erase.hex").string();
  std::ofstream(file) << text << IntelHex(kSecondAt, second);
  const std::vector<uint8_t> below(0x100, 0x42), between(0x100, 0x43), above(0x100, 0x44);
  for (const bool blankCheck : {true, false}) {
    SCOPED_TRACE(blankCheck ? "erase and blank check" : "erase only");
    Attach("Uzvarn");
    host.ClearRecords();
    ASSERT_TRUE(chip->Load(0, below));
    ASSERT_TRUE(chip->Load(0x4000, between));
    ASSERT_TRUE(chip->Load(0x7000, above));
    // Old data where the records lie, which the erase must take.
    ASSERT_TRUE(chip->Load(kFirstAt, RandomBytes(0x900, 63)));
    ASSERT_TRUE(chip->Load(kSecondAt, RandomBytes(0x200, 64)));
    config.Wozrik_program_option_write = false;
    config.Wozrik_program_option_verify = blankCheck;
    config.Wozrik_program_option_offline_specific_program = true;  // a partial erase
    config.Wozrik_program_aprom = false;
    config.Wozrik_file_aprom = file;
    CDialog_Uzvarn d(&config, nullptr, families::kSeriesUzvarn, families::kSeriesUzvarn);
    d.m_bBatchQuestionSuppressed = 1;
    d.m_bConfirmSuppressed = 1;
    host.OnNextModal([&](CDialog&) {
      ui::ClickDlgItem(d, IDC_CONNECT);
      ASSERT_TRUE(Ready(d)) << (BoxTexts().empty() ? "" : BoxTexts().back());
      ui::ClickDlgItem(d, families::IDC_PV_CHECK_APROM);
      StartAndWait(d);
      DisconnectAndEnd(d);
    });
    EXPECT_EQ(d.DoModal(), IDOK);
    EXPECT_EQ(BoxTexts(), std::vector<std::string>{"Programming flash, OK!"});
    EXPECT_EQ(chip->Peek(kFirstAt, 0x900), std::vector<uint8_t>(0x900, 0xFF));
    EXPECT_EQ(chip->Peek(kSecondAt, 0x200), std::vector<uint8_t>(0x200, 0xFF));
    EXPECT_EQ(chip->Peek(0, 0x100), below);
    EXPECT_EQ(chip->Peek(0x4000, 0x100), between);
    EXPECT_EQ(chip->Peek(0x7000, 0x100), above);
  }
}

// With the secure key, the information block the chip checks at boot records
// each file of the multi-binary list where it lies; a list that with LDROM
// needs more than the block's six regions is refused at Start, nothing written.
TEST_F(UzvarnWindowTest, TheInformationBlockRecordsEachFileOfTheList) {
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  struct Case {
    size_t files;
    bool refused;
  };
  for (const Case c : {Case{2, false}, Case{6, true}}) {
    SCOPED_TRACE(c.files);
    Attach("Uzvarn");
    host.ClearRecords();
    host.AnswerMessageBoxWith([](const ui::HeadlessHost::MessageBoxRecord&) { return IDOK; });
    config.Wozrik_program_aprom = config.Wozrik_program_securekey = config.Wozrik_program_config = false;
    config.Wozrik_program_ldrom = false;
    const auto key = RandomBytes(32, 51), ld = RandomBytes(0x400, 52);
    config.Wozrik_file_securekey = WriteBin("key.bin", key);
    config.Wozrik_file_ldrom = WriteBin("ld.bin", ld);
    std::vector<std::vector<uint8_t>> files;
    std::vector<std::string> paths;
    for (size_t i = 0; i < c.files; ++i) {
      files.push_back(RandomBytes(0x300 + 0x10 * i, 53 + static_cast<int>(i)));
      paths.push_back(WriteBin(("mb" + std::to_string(i) + ".bin").c_str(), files.back()));
    }
    CDialog_Uzvarn d(&config, nullptr, families::kSeriesUzvarn, families::kSeriesUzvarn);
    d.m_bBatchQuestionSuppressed = 1;
    d.m_bConfirmSuppressed = 1;
    host.OnNextModal([&](CDialog&) {
      ui::ClickDlgItem(d, IDC_CONNECT);
      ASSERT_TRUE(Ready(d)) << (BoxTexts().empty() ? "" : BoxTexts().back());
      ui::ClickDlgItem(d, families::IDC_UZ_CHECK_MULTI_BINARY);
      host.OnNextModal([&](CDialog& list) {
        // Each file on its own 4 KiB page.
        for (size_t i = 0; i < paths.size(); ++i) {
          host.AnswerFileDialog(paths[i]);
          ui::ClickDlgItem(list, CFileListDialog::kAddFile);
          list.SetDlgItemText(CFileListDialog::kOffset, text::SafeFormat("%X", 0x1000 * i).c_str());
          ui::ClickDlgItem(list, CFileListDialog::kModify);
        }
        ui::ClickDlgItem(list, CFileListDialog::kOk);
      });
      ui::ClickDlgItem(d, families::IDC_UZ_MULTI_BINARY_FILE);
      ui::ClickDlgItem(d, families::IDC_PV_CHECK_APROM);
      if (c.refused) ui::ClickDlgItem(d, families::IDC_PV_CHECK_LDROM);
      ui::ClickDlgItem(d, families::IDC_UZ_CHECK_SECURE_KEY);
      ui::ClickDlgItem(d, families::IDC_FAMILY_CHECK_CONFIG);
      StartAndWait(d);
      DisconnectAndEnd(d);
    });
    EXPECT_EQ(d.DoModal(), IDOK);
    const uint32_t at = InfoBlockAt("Uzvarn");
    ASSERT_NE(at, 0u);
    if (c.refused) {
      EXPECT_EQ(BoxTexts(), std::vector<std::string>{"Exceeds the limitation of protection block size."});
      EXPECT_EQ(chip->Peek(0, 0x300), std::vector<uint8_t>(0x300, 0xFF));
      EXPECT_EQ(chip->Peek(at, flows::kUzvarnInfoBlockSize), std::vector<uint8_t>(flows::kUzvarnInfoBlockSize, 0xFF));
      continue;
    }
    ASSERT_EQ(BoxTexts(), std::vector<std::string>{"Programming flash, OK!"});
    flows::UzvarnInfoBlockInput block;
    uint32_t offset = 0;
    for (const auto& f : files) {
      std::vector<uint8_t> padded = f;
      padded.resize((padded.size() + 3) & ~size_t{3}, 0xFF);
      block.regions.emplace_back(offset, padded);
      EXPECT_EQ(chip->Peek(offset, static_cast<uint32_t>(f.size())), f);
      offset += 0x1000;
    }
    std::copy(key.begin(), key.end(), block.key.begin());
    block.spiInfo = flows::UzvarnSpiInfoWords(nullptr);
    EXPECT_EQ(chip->Peek(at, flows::kUzvarnInfoBlockSize), flows::UzvarnInfoBlock(block));
  }
}

// The Start's two questions as the window asks them: the confirmation (OK or
// Cancel) and, after OK, the batch question answered No; each text is kept.
void AnswerConfirmationAndBatch(ui::HeadlessHost& host, bool confirm, std::vector<std::string>& asked) {
  host.OnNextModal([&host, confirm, &asked](CDialog& confirmation) {
    if (auto* box = dynamic_cast<CDialogMessage*>(&confirmation)) asked.push_back(box->m_strMessage.str());
    if (!confirm) {
      ui::ClickDlgItem(confirmation, IDCANCEL);
      return;
    }
    host.OnNextModal([&asked](CDialog& batch) {
      if (auto* box = dynamic_cast<CDialogMessage*>(&batch)) asked.push_back(box->m_strMessage.str());
      ui::ClickDlgItem(batch, 1627);
    });
    ui::ClickDlgItem(confirmation, IDOK);
  });
}

// More regions than the information block records (six files of the list and
// LDROM) are refused once the confirmation and the batch question are
// answered, as the Start meets the chip; a confirmation cancelled ends the
// Start before it. Either way the chip keeps what it held.
TEST_F(UzvarnWindowTest, TooManyInformationBlockRegionsAreRefusedAfterTheQuestions) {
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  for (const bool confirm : {true, false}) {
    SCOPED_TRACE(confirm ? "confirmed" : "cancelled");
    Attach("Uzvarn");
    const auto held = RandomBytes(0x8000, 60);
    ASSERT_TRUE(chip->Load(0, held));
    host.ClearRecords();
    host.AnswerMessageBoxWith([](const ui::HeadlessHost::MessageBoxRecord&) { return IDOK; });
    config.Wozrik_program_aprom = config.Wozrik_program_securekey = config.Wozrik_program_config = false;
    config.Wozrik_program_ldrom = false;
    // Verify off: the confirmation has an item to show.
    config.Wozrik_program_option_verify = false;
    config.Wozrik_file_securekey = WriteBin("key.bin", RandomBytes(32, 61));
    config.Wozrik_file_ldrom = WriteBin("ld.bin", RandomBytes(0x400, 62));
    std::vector<std::string> paths;
    for (size_t i = 0; i < 6; ++i)
      paths.push_back(WriteBin(("mb" + std::to_string(i) + ".bin").c_str(), RandomBytes(0x300, 63 + int(i))));
    CDialog_Uzvarn d(&config, nullptr, families::kSeriesUzvarn, families::kSeriesUzvarn);
    std::vector<std::string> asked;
    host.OnNextModal([&](CDialog&) {
      ui::ClickDlgItem(d, IDC_CONNECT);
      ASSERT_TRUE(Ready(d)) << (BoxTexts().empty() ? "" : BoxTexts().back());
      ui::ClickDlgItem(d, families::IDC_UZ_CHECK_MULTI_BINARY);
      host.OnNextModal([&](CDialog& list) {
        for (size_t i = 0; i < paths.size(); ++i) {
          host.AnswerFileDialog(paths[i]);
          ui::ClickDlgItem(list, CFileListDialog::kAddFile);
          list.SetDlgItemText(CFileListDialog::kOffset, text::SafeFormat("%X", 0x1000 * i).c_str());
          ui::ClickDlgItem(list, CFileListDialog::kModify);
        }
        ui::ClickDlgItem(list, CFileListDialog::kOk);
      });
      ui::ClickDlgItem(d, families::IDC_UZ_MULTI_BINARY_FILE);
      ui::ClickDlgItem(d, families::IDC_PV_CHECK_APROM);
      ui::ClickDlgItem(d, families::IDC_PV_CHECK_LDROM);
      ui::ClickDlgItem(d, families::IDC_UZ_CHECK_SECURE_KEY);
      ui::ClickDlgItem(d, families::IDC_FAMILY_CHECK_CONFIG);
      AnswerConfirmationAndBatch(host, confirm, asked);
      StartAndWait(d, confirm);
      DisconnectAndEnd(d);
    });
    EXPECT_EQ(d.DoModal(), IDOK);
    ASSERT_EQ(asked.size(), confirm ? 2u : 1u);
    EXPECT_NE(asked[0].find("You did not select option \"Verify\""), std::string::npos) << asked[0];
    if (confirm) {
      EXPECT_NE(asked[1].find("batch programming mode"), std::string::npos) << asked[1];
    }
    EXPECT_EQ(BoxTexts(), confirm ? std::vector<std::string>{"Exceeds the limitation of protection block size."}
                                  : std::vector<std::string>{});
    EXPECT_EQ(chip->Peek(0, 0x8000), held);
    EXPECT_EQ(chip->Peek(0x100000u, 0x400), std::vector<uint8_t>(0x400, 0xFF));
    EXPECT_EQ(chip->Peek(InfoBlockAt("Uzvarn"), flows::kUzvarnInfoBlockSize),
              std::vector<uint8_t>(flows::kUzvarnInfoBlockSize, 0xFF));
  }
}

// A file too large for its region is refused with the other file checks, once
// the confirmation and the batch question are answered; a confirmation
// cancelled ends the Start before it. Nothing of the chip is erased either way.
TEST_F(UzvarnWindowTest, AFileTooLargeIsRefusedAfterTheQuestions) {
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  for (const bool confirm : {true, false}) {
    SCOPED_TRACE(confirm ? "confirmed" : "cancelled");
    Attach("Uzvarn");
    const auto held = RandomBytes(0x2000, 70);
    ASSERT_TRUE(chip->Load(0, held));
    host.ClearRecords();
    config.Wozrik_program_option_verify = false;
    config.Wozrik_file_aprom = WriteBin("ap.bin", RandomBytes(0x1000, 71));
    const std::string big = WriteBin("big.bin", RandomBytes(0x1001, 72));
    CDialog_Uzvarn d(&config, nullptr, families::kSeriesUzvarn, families::kSeriesUzvarn);
    std::vector<std::string> asked;
    host.OnNextModal([&](CDialog&) {
      ui::ClickDlgItem(d, IDC_CONNECT);
      ASSERT_TRUE(Ready(d)) << (BoxTexts().empty() ? "" : BoxTexts().back());
      host.AnswerFileDialog(big);
      ui::ClickDlgItem(d, families::IDC_PV_SPROM_FILE);
      ui::ClickDlgItem(d, families::IDC_PV_CHECK_APROM);
      if (d.IsDlgButtonChecked(families::IDC_PV_CHECK_SPROM) != BST_CHECKED)
        ui::ClickDlgItem(d, families::IDC_PV_CHECK_SPROM);
      AnswerConfirmationAndBatch(host, confirm, asked);
      StartAndWait(d, confirm);
      DisconnectAndEnd(d);
    });
    EXPECT_EQ(d.DoModal(), IDOK);
    ASSERT_EQ(asked.size(), confirm ? 2u : 1u);
    if (confirm) {
      EXPECT_NE(asked[1].find("batch programming mode"), std::string::npos) << asked[1];
    }
    const std::vector<std::string> boxes = BoxTexts();
    if (confirm) {
      ASSERT_EQ(boxes.size(), 1u);
      EXPECT_NE(boxes[0].find("big.bin: Too large file size!"), std::string::npos) << boxes[0];
    } else {
      EXPECT_TRUE(boxes.empty()) << boxes.front();
    }
    EXPECT_EQ(chip->Peek(0, 0x2000), held);
  }
}

// What a Start on the connected chip checks once the confirmation and the
// batch question are answered, in its order: the information block's question
// (or its refusal) before the files, then each file in the rows' order and
// the OTP file after them. In
// multi-binary mode an empty list is APROM's file: refused there only with
// APROM ticked; otherwise the run itself refuses it before anything is
// erased, an erase alone too. The chip keeps what it held every time.
TEST_F(UzvarnWindowTest, TheStartChecksTheInformationBlockThenEachFileInTurn) {
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  constexpr uint32_t kBootLdrom = 0xFFFFFF7Fu;
  struct Case {
    const char* name;
    bool multiBinary, aprom, ldrom, ldromFile, secureKey;
    uint32_t config0;
    int infoBlockAnswer;
    bool write;
    std::vector<std::string> boxes;
    // The OTP area ticked, its file missing.
    bool otp = false;
  };
  const std::string noLdrom = "Can not load LDROM file for programming!";
  const std::string noAprom = "Can not load APROM file for programming!";
  const std::string apQuestion = "Update Information Block will erase APROM, continue?";
  const Case cases[] = {
      {"an empty list, then LDROM without its file", true, true, true, false, false, ~0u, IDOK, true, {noLdrom}},
      {"an empty list with APROM", true, true, false, false, false, ~0u, IDOK, true, {noAprom}},
      {"an empty list without APROM", true, false, true, true, false, ~0u, IDOK, true, {"Can not load APROM file!"}},
      {"an empty list, erasing only", true, false, true, true, false, ~0u, IDOK, false, {"Can not load APROM file!"}},
      {"the block's question cancelled", false, false, true, false, true, ~0u, IDCANCEL, true, {apQuestion}},
      {"the block's question, then LDROM", false, false, true, false, true, ~0u, IDOK, true, {apQuestion, noLdrom}},
      {"the block at LDROM's end",
       false,
       true,
       false,
       false,
       true,
       kBootLdrom,
       IDOK,
       true,
       {"Update Information Block will erase LDROM"}},
      {"the OTP file after the rows'",
       false,
       false,
       true,
       true,
       false,
       ~0u,
       IDOK,
       true,
       {"Can not load OTP file for programming!"},
       true},
  };
  int infoBlockAnswer = IDOK;
  host.AnswerBoxesAlways([&](const ui::HeadlessHost::MessageBoxRecord& b) -> std::optional<int> {
    if (b.text == "Update Information Block will erase APROM, continue?") return infoBlockAnswer;
    return std::nullopt;
  });
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Attach("Uzvarn");
    const auto held = RandomBytes(0x2000, 80);
    ASSERT_TRUE(chip->Load(0, held));
    host.ClearRecords();
    infoBlockAnswer = c.infoBlockAnswer;
    config.Wozrik_program_aprom = config.Wozrik_program_ldrom = config.Wozrik_program_securekey = false;
    config.Wozrik_program_config = false;
    config.Wozrik_program_option_write = c.write;
    // Verify off: the confirmation has an item to show.
    config.Wozrik_program_option_verify = false;
    config.Wozrik_file_securekey = WriteBin("key.bin", RandomBytes(32, 81));
    config.Wozrik_file_ldrom = c.ldromFile ? WriteBin("ld.bin", RandomBytes(0x400, 82)) : std::string();
    config.Wozrik_file_otp = (home_ / "missing-otp.bin").string();
    struct Window : CDialog_Uzvarn {
      using CDialog_Uzvarn::CDialog_Uzvarn;
      using CDialog_Uzvarn::SetConfigTexts;
    } d(&config, nullptr, families::kSeriesUzvarn, families::kSeriesUzvarn);
    std::vector<std::string> asked;
    host.OnNextModal([&](CDialog&) {
      ui::ClickDlgItem(d, IDC_CONNECT);
      ASSERT_TRUE(Ready(d)) << (BoxTexts().empty() ? "" : BoxTexts().back());
      if (c.multiBinary) ui::ClickDlgItem(d, families::IDC_UZ_CHECK_MULTI_BINARY);
      if (c.aprom) ui::ClickDlgItem(d, families::IDC_PV_CHECK_APROM);
      if (c.ldrom) ui::ClickDlgItem(d, families::IDC_PV_CHECK_LDROM);
      if (c.otp) ui::ClickDlgItem(d, families::IDC_UZ_CHECK_OTP);
      if (c.secureKey) {
        d.SetConfigTexts({c.config0, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu});
        ui::ClickDlgItem(d, families::IDC_UZ_CHECK_SECURE_KEY);
        if (d.IsDlgButtonChecked(families::IDC_FAMILY_CHECK_CONFIG) != BST_CHECKED)
          ui::ClickDlgItem(d, families::IDC_FAMILY_CHECK_CONFIG);
      }
      ASSERT_TRUE(PumpUntil([&] { return PostsHandled(); }));
      AnswerConfirmationAndBatch(host, true, asked);
      StartAndWait(d, true);
      DisconnectAndEnd(d);
    });
    EXPECT_EQ(d.DoModal(), IDOK);
    // Both questions came first, every time.
    EXPECT_EQ(asked.size(), 2u);
    if (asked.size() == 2) {
      EXPECT_NE(asked[0].find("You did not select option \"Verify\""), std::string::npos) << asked[0];
      EXPECT_NE(asked[1].find("batch programming mode"), std::string::npos) << asked[1];
    }
    EXPECT_EQ(BoxTexts(), c.boxes);
    EXPECT_EQ(chip->Peek(0, 0x2000), held);
    EXPECT_EQ(chip->Peek(0x100000u, 0x400), std::vector<uint8_t>(0x400, 0xFF));
    EXPECT_EQ(chip->Peek(InfoBlockAt("Uzvarn"), flows::kUzvarnInfoBlockSize),
              std::vector<uint8_t>(flows::kUzvarnInfoBlockSize, 0xFF));
  }
}

// An exported project keeps a HEX APROM's segments in "<IAP>" beside its bytes
// (with the secure key and OTP files); a window that opens the project writes
// the segments where the HEX file had them, neither writing nor erasing the gap
// between them.
TEST_F(UzvarnWindowTest, AProjectKeepsAHexApromsSegments) {
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  Attach("Uzvarn");
  const auto first = RandomBytes(0x100, 81), second = RandomBytes(0x80, 82), key = RandomBytes(32, 83);
  const fs::path hex = home_ / "two.hex", project = home_ / "uz.icp";
  std::ofstream(hex) << IntelHex(0x1000, first).substr(0, IntelHex(0x1000, first).size() - 12)
                     << IntelHex(0x4000, second);
  config.Wozrik_file_aprom = hex.string();
  config.Wozrik_file_securekey = WriteBin("key.bin", key);
  config.Wozrik_file_otp.clear();
  config.Wozrik_file_spi.clear();
  {
    CDialog_Uzvarn d(&config, nullptr, families::kSeriesUzvarn, families::kSeriesUzvarn);
    host.AnswerFileDialog(project.string());
    host.OnNextModal([&](CDialog&) {
      host.OnNextModal([&](CDialog& o) { ui::ClickDlgItem(o, IDOK); });
      d.ExportProject();
      d.EndDialog(IDOK);
    });
    d.DoModal();
  }
  ASSERT_FALSE(BoxTexts().empty());
  EXPECT_EQ(BoxTexts().back().rfind("Project has been saved to ", 0), 0u) << BoxTexts().back();
  const std::vector<uint8_t> table = ProjectEntry(project, "<IAP>");
  std::vector<uint8_t> expected;
  for (uint32_t w : {2u, 0x1000u, 0x100u, 0x4000u, 0x80u})
    for (int b = 0; b < 4; ++b) expected.push_back(static_cast<uint8_t>(w >> (8 * b)));
  EXPECT_EQ(table, expected);
  EXPECT_EQ(ProjectEntry(project, "<SecureKey>"), key);

  host.ClearRecords();
  const std::vector<uint8_t> gap(0x100, 0x42);
  ASSERT_TRUE(chip->Load(0x2000, gap));
  config.Wozrik_file_aprom = project.string();
  config.Wozrik_name_aprom = "<APROM>";
  config.Wozrik_program_aprom = false;
  config.Wozrik_program_option_offline_specific_program = true;  // a partial erase
  CDialog_Uzvarn d(&config, nullptr, families::kSeriesUzvarn, families::kSeriesUzvarn);
  d.m_bBatchQuestionSuppressed = 1;
  d.m_bConfirmSuppressed = 1;
  host.OnNextModal([&](CDialog&) {
    ui::ClickDlgItem(d, IDC_CONNECT);
    ASSERT_TRUE(Ready(d)) << (BoxTexts().empty() ? "" : BoxTexts().back());
    ui::ClickDlgItem(d, families::IDC_PV_CHECK_APROM);
    StartAndWait(d);
    DisconnectAndEnd(d);
  });
  EXPECT_EQ(d.DoModal(), IDOK);
  EXPECT_EQ(BoxTexts(), std::vector<std::string>{"Programming flash, OK!"});
  EXPECT_EQ(chip->Peek(0x1000, 0x100), first);
  EXPECT_EQ(chip->Peek(0x4000, 0x80), second);
  // The partial erase took the segments' pages only: the gap keeps what it held.
  EXPECT_EQ(chip->Peek(0x2000, 0x100), gap);
}

// Tool menu 8070 waits for the chip's information, greyed before; then it
// opens the key file dialog of the chip's kind: the 256-bit key of the
// standard kind, the ECC key pair of the Vexlin kind.
TEST_F(UzvarnWindowTest, TheSecureBootKeyMenuOpensTheKindsDialog) {
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  struct Case {
    uint32_t series;
    const char* chip;
    UINT dialogTemplate;
  };
  for (const Case& c : {Case{families::kSeriesUzvarn, "Uzvarn", CDialogSecureKeyOption::kTemplateId},
                        Case{families::kSeriesUzvarn, "Vexlin", CDialogEccSecureKeyOption::kTemplateId}}) {
    SCOPED_TRACE(std::to_string(c.series) + " " + c.chip);
    Attach(c.chip);
    CDialog_Uzvarn d(&config, nullptr, c.series, c.series);
    UINT opened = 0;
    bool parentless = false, chosenBefore = true, chosen = false;
    host.OnNextModal([&](CDialog&) {
      host.OnNextModal([&](CDialog& k) {
        opened = k.GetTemplateId();
        parentless = k.GetParent() == nullptr;
        k.EndDialog(IDCANCEL);
      });
      chosenBefore = ui::ChooseMenuCommand(d.m_hWnd, ID_TOOL_SECURE_BOOT_KEY);
      ui::ClickDlgItem(d, IDC_CONNECT);
      ASSERT_TRUE(Ready(d)) << (BoxTexts().empty() ? "" : BoxTexts().back());
      chosen = ui::ChooseMenuCommand(d.m_hWnd, ID_TOOL_SECURE_BOOT_KEY);
      DisconnectAndEnd(d);
    });
    d.DoModal();
    EXPECT_FALSE(chosenBefore);
    EXPECT_TRUE(chosen);
    EXPECT_EQ(opened, c.dialogTemplate);
    EXPECT_TRUE(parentless);
  }
}

// On a Vexlin chip, Setting opens the kind's dialog with its XOM page on the
// chip's regions; a region set there is kept in the settings and written with
// the CONFIG words, and the chip takes it in place of its old one.
TEST_F(UzvarnWindowTest, TheXomPagePlacesARegionWithTheConfigWords) {
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  // A partial erase takes the replaced region whole beside the CONFIG page; a
  // whole-chip erase takes everything.
  for (bool partial : {true, false}) {
    SCOPED_TRACE(partial ? "partial erase" : "whole-chip erase");
    host.ClearRecords();
    config.Wozrik_program_option_offline_specific_program = partial;
    Attach("Vexlin");
    const auto inRegion = RandomBytes(0x4000, 91);
    ASSERT_TRUE(chip->Load(0x10000, inRegion));
    std::vector<uint8_t> records;
    for (uint32_t w : {0u, 0x10000u, 4u, 0xFFFFFFFFu})
      for (int b = 0; b < 4; ++b) records.push_back(static_cast<uint8_t>(w >> (8 * b)));
    ASSERT_TRUE(chip->Load(0x200000, records));
    config.Wozrik_xom_write_flag = 0;
    config.Wozrik_xom_setting0 = config.Wozrik_xom_setting1 = 0;
    host.AnswerMessageBoxWith([](const ui::HeadlessHost::MessageBoxRecord&) { return IDOK; });
    CDialog_Uzvarn d(&config, nullptr, families::kSeriesUzvarn, families::kSeriesUzvarn);
    d.m_bBatchQuestionSuppressed = 1;
    d.m_bConfirmSuppressed = 1;
    std::string chipRegionShown;
    UINT opened = 0;
    host.OnNextModal([&](CDialog&) {
      ui::ClickDlgItem(d, IDC_CONNECT);
      ASSERT_TRUE(Ready(d)) << (BoxTexts().empty() ? "" : BoxTexts().back());
      host.OnNextModal([&](CDialog& dlg) {
        opened = dlg.GetTemplateId();
        auto& container = static_cast<settings::CDialogChipSetting_Vexlin&>(dlg);
        auto* xom = container.PageAs<settings::CDialogChipSetting_XOM_Vexlin>(1);
        ASSERT_NE(xom, nullptr);
        ASSERT_TRUE(ui::SelectTab(container.m_tabCtrl.m_hWnd, 1));
        chipRegionShown = Text(*xom, 1414);
        // Region 0 anew: 2 pages at 0x20000.
        ui::ClickDlgItem(*xom, 1406);
        CWnd* start = xom->GetDlgItem(1414);
        ASSERT_TRUE(ui::Click(start->m_hWnd));
        start->SetWindowText("");
        ui::TypeText(start->m_hWnd, "20000");
        CWnd* pages = xom->GetDlgItem(1422);
        ASSERT_TRUE(ui::Click(pages->m_hWnd));
        pages->SetWindowText("");
        ui::TypeText(pages->m_hWnd, "2");
        ui::PressKey(pages->m_hWnd, VK_RETURN);
      });
      ui::ClickDlgItem(d, families::IDC_FAMILY_SETTING);
      ASSERT_TRUE(PumpUntil([&] { return PostsHandled(); }));
      if (d.IsDlgButtonChecked(families::IDC_FAMILY_CHECK_CONFIG) != BST_CHECKED)
        ui::ClickDlgItem(d, families::IDC_FAMILY_CHECK_CONFIG);
      StartAndWait(d);
      DisconnectAndEnd(d);
    });
    EXPECT_EQ(d.DoModal(), IDOK);
    EXPECT_EQ(opened, settings::CDialogChipSetting_Vexlin::kTemplateId);
    EXPECT_EQ(chipRegionShown, "00010000");
    EXPECT_EQ(config.Wozrik_xom_write_flag & 0xFu, 1u);
    EXPECT_EQ(config.Wozrik_xom_setting0, 0x20000u << 8 | 2);
    ASSERT_FALSE(BoxTexts().empty());
    EXPECT_EQ(BoxTexts().back(), "Programming flash, OK!");
    EXPECT_EQ(chip->Peek(0x10000, 0x4000), std::vector<uint8_t>(0x4000, 0xFF));
    const auto record = chip->Peek(0x200000, 12);
    EXPECT_EQ(record, (std::vector<uint8_t>{0, 0, 0, 0, 0, 0, 2, 0, 2, 0, 0, 0}));
  }
}

// On a Vexlin chip a serial number inside an execute-only region the run leaves
// (APROM is written below it) is refused at Start: the box names it and the
// chip keeps its flash, its region and its CONFIG words.
TEST_F(UzvarnWindowTest, ASerialNumberInAnExecuteOnlyRegionIsRefusedAtStart) {
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  Attach("Vexlin");
  const auto old = RandomBytes(0x2000, 92), inRegion = RandomBytes(0x4000, 93);
  ASSERT_TRUE(chip->Load(0, old));
  ASSERT_TRUE(chip->Load(0x10000, inRegion));
  std::vector<uint8_t> records;
  for (uint32_t w : {0u, 0x10000u, 4u, 0xFFFFFFFFu})
    for (int b = 0; b < 4; ++b) records.push_back(static_cast<uint8_t>(w >> (8 * b)));
  ASSERT_TRUE(chip->Load(0x200000, records));
  const auto configBefore = chip->Peek(0x300000, 16);
  config.Wozrik_program_option_offline_specific_program = true;
  config.Wozrik_program_option_serial_number = true;
  config.Wozrik_program_option_sn_address = 0x11000;
  config.Wozrik_xom_write_flag = 0;
  config.Wozrik_program_aprom = false;
  // APROM from the offset 0x14000 up: the region below stays.
  CDialog_Uzvarn d(&config, nullptr, families::kSeriesUzvarn, families::kSeriesUzvarn);
  d.m_bBatchQuestionSuppressed = 1;
  d.m_bConfirmSuppressed = 1;
  const std::string ap = WriteBin("ap.bin", RandomBytes(0x800, 94));
  host.OnNextModal([&](CDialog&) {
    ui::ClickDlgItem(d, IDC_CONNECT);
    ASSERT_TRUE(Ready(d)) << (BoxTexts().empty() ? "" : BoxTexts().back());
    d.SetDlgItemText(families::IDC_PV_APROM_OFFSET, "14000");
    d.SendMessage(WM_COMMAND, MAKEWPARAM(families::IDC_PV_APROM_OFFSET, EN_KILLFOCUS), 0);
    host.AnswerFileDialog(ap);
    ui::ClickDlgItem(d, families::IDC_PV_APROM_FILE);
    ui::ClickDlgItem(d, families::IDC_PV_CHECK_APROM);
    ui::ClickDlgItem(d, families::IDC_FAMILY_START);
    ASSERT_TRUE(PumpUntil([&] { return !BoxTexts().empty(); }));
    ASSERT_TRUE(PumpUntil([&] { return PostsHandled() && d.IsState(kStateConnected); }));
    DisconnectAndEnd(d);
  });
  EXPECT_EQ(d.DoModal(), IDOK);
  EXPECT_EQ(BoxTexts(), std::vector<std::string>{"The SN address overlaps XOM region."});
  EXPECT_EQ(chip->Peek(0, 0x2000), old);
  EXPECT_EQ(chip->Peek(0x14000, 0x800), std::vector<uint8_t>(0x800, 0xFF));
  EXPECT_EQ(chip->Peek(0x10000, 0x4000), inRegion);
  EXPECT_EQ(chip->Peek(0x300000, 16), configBefore);
}

// A chip whose KPROM key guards APROM: Start asks for the key in the key dialog
// until the chip takes it (a wrong key is told and asked again); a key dialog
// closed with Cancel leaves the chip as it was.
class UzvarnKeyWindowTest : public UzvarnWindowTest {
 protected:
  static constexpr std::array<uint32_t, 3> kKey{0x0BADF00Du, 0x12345678u, 0x9ABCDEF0u};
  void SetUp() override {
    UzvarnWindowTest::SetUp();
    const std::optional<flows::FamilySeries> series = flows::FindFamilySeries("Uzvarn");
    ASSERT_TRUE(series.has_value());
    flows::SetPartialErase(config, *series->keys, true);
  }
  void LockChip(const std::vector<uint8_t>& old) {
    Attach("Uzvarn");
    ASSERT_TRUE(chip->Load(0, old));
    ASSERT_TRUE(chip->Load(0x00301000u, flows::KpromKeyRecord(kKey, 7, 7, 0xFE)));
    chip->ResetChip(true);
  }
  static void EnterKey(CDialog& key, const std::array<uint32_t, 3>& words) {
    for (int i = 0; i < 3; ++i)
      key.SetDlgItemText(CDialogInputKey::kFirstEdit + i,
                         text::SafeFormat("%08X", words[static_cast<size_t>(i)]).c_str());
    ui::ClickDlgItem(key, IDOK);
  }
  // Connect, choose and tick the APROM image, Start and wait for `boxes`
  // message boxes; `answer` handles the key dialogs.
  void Start(const std::string& image, size_t boxes, std::function<void(CDialog&)> answer) {
    CDialog_Uzvarn d(&config, nullptr, families::kSeriesUzvarn, families::kSeriesUzvarn);
    d.m_bBatchQuestionSuppressed = d.m_bConfirmSuppressed = 1;
    host.OnNextModal([&](CDialog&) {
      ui::ClickDlgItem(d, IDC_CONNECT);
      ASSERT_TRUE(Ready(d)) << (BoxTexts().empty() ? "" : BoxTexts().back());
      host.AnswerFileDialog(image);
      ui::ClickDlgItem(d, families::IDC_PV_APROM_FILE);
      ui::ClickDlgItem(d, families::IDC_PV_CHECK_APROM);
      host.OnNextModal([&](CDialog& key) {
        ++asked_;
        answer(key);
      });
      ASSERT_TRUE(PumpUntil([&] { return PostsHandled(); }));
      ASSERT_NO_FATAL_FAILURE(StartAndWait(d, boxes > 0));
      ASSERT_TRUE(PumpUntil([&] { return BoxTexts().size() >= boxes && d.IsState(kStateConnected); }));
      DisconnectAndEnd(d);
    });
    EXPECT_EQ(d.DoModal(), IDOK);
  }
  int asked_ = 0;
};

TEST_F(UzvarnKeyWindowTest, StartAsksForTheKeyUntilTheChipTakesIt) {
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  const auto image = RandomBytes(0x1300, 61);
  ASSERT_NO_FATAL_FAILURE(LockChip(std::vector<uint8_t>(0x2000, 0x33)));
  Start(WriteBin("ap.bin", image), 2, [&](CDialog& key) {
    // A wrong key first: the chip refuses it and the dialog comes again.
    host.OnNextModal([&](CDialog& again) {
      ++asked_;
      EnterKey(again, kKey);
    });
    EnterKey(key, {kKey[0], kKey[1], kKey[2] ^ 1u});
  });
  EXPECT_EQ(asked_, 2);
  EXPECT_EQ(BoxTexts(),
            (std::vector<std::string>{"Key not matched! Can not update flash data.", "Programming flash, OK!"}));
  EXPECT_EQ(chip->Peek(0, static_cast<uint32_t>(image.size())), image);
}

TEST_F(UzvarnKeyWindowTest, ACancelledKeyLeavesTheChipAsItWas) {
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  const std::vector<uint8_t> old(0x2000, 0x33);
  ASSERT_NO_FATAL_FAILURE(LockChip(old));
  Start(WriteBin("ap.bin", RandomBytes(0x1300, 62)), 0, [](CDialog& key) { ui::ClickDlgItem(key, IDCANCEL); });
  EXPECT_EQ(asked_, 1);
  // The user who declined knows why: the Start ends without a box.
  EXPECT_EQ(BoxTexts(), std::vector<std::string>{});
  EXPECT_EQ(chip->Peek(0, static_cast<uint32_t>(old.size())), old);
}

// A file larger than its region as the chip's map has it, for the CONFIG
// words the Start leaves, is refused before the chip's key is asked: no key
// entry of the chip is used on a Start that could not write the file. LDROM
// past its size, APROM past its size less the offset, and APROM and the data
// flash as words that carve a data flash out of APROM place them. With the
// secure key, a file that reaches into the information block at the end of
// the region the chip boots from is refused there too (a file of the
// multi-binary list with APROM's range text).
TEST_F(UzvarnKeyWindowTest, AFileLargerThanItsRegionIsRefusedBeforeTheKeyIsAsked) {
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  const flows::FamilyDescription desc = flows::UzvarnSeriesDescription(families::kSeriesUzvarn);
  auto regionsFor = [&](uint32_t c0, uint32_t c1) {
    const std::optional<sim::ChipProfile> p = sim::FindChip("Uzvarn");
    flows::ChipLayout part, out;
    EXPECT_TRUE(desc.partLayout(p->pdid, p->partId2, 0, part));
    part.productId = p->pdid;
    part.partCode = p->partId2;
    EXPECT_TRUE(desc.program.layoutFor(part, {c0, c1, ~0u, ~0u}, out));
    return out;
  };
  auto size = [](const flows::ChipLayout& l, int kind) {
    const flows::RegionLayout* r = flows::RegionBounds(l, kind);
    return r ? r->size : 0u;
  };
  const flows::ChipLayout own = regionsFor(~0u, ~0u);
  // CONFIG0 bit 0 clear: a data flash from the address in CONFIG1 to the end.
  const uint32_t dataFlashAt = size(own, flows::kRegionAprom) - 0x4000;
  const flows::ChipLayout carved = regionsFor(0xFFFFFFFEu, dataFlashAt);
  ASSERT_EQ(size(carved, flows::kRegionAprom), dataFlashAt);
  ASSERT_GT(size(carved, flows::kRegionDataFlashInAprom), 0u);
  struct Case {
    const char* name;
    UINT file, check;
    uint32_t length;
    bool carving;
    const char* offset;
    const char* box;
    // The chip's own words carve the data flash already (its row is offered).
    bool chipCarves = false;
    // The secure key goes with CONFIG0 (bit 7 set: the chip boots from APROM).
    bool secureKey = false;
    uint32_t config0 = 0xFFFFFFFFu;
    // Multi-binary mode: the file is the list's one file, at this offset.
    const char* listAt = nullptr;
  };
  const uint32_t block = flows::kUzvarnInfoBlockSize;
  const std::string lastPage = text::SafeFormat("%X", size(own, flows::kRegionAprom) - 0x1000);
  const char* const apromBlock = "The APROM file overlaps the Information Block.";
  const Case cases[] = {
      {"LDROM", families::IDC_PV_LDROM_FILE, families::IDC_PV_CHECK_LDROM, size(own, flows::kRegionLdrom) + 4, false,
       nullptr, "The write address or size exceeds the range of LDROM."},
      {"APROM past its offset", families::IDC_PV_APROM_FILE, families::IDC_PV_CHECK_APROM,
       size(own, flows::kRegionAprom) - 0x1000 + 4, false, "1000",
       "The write address or size exceeds the range of APROM."},
      {"APROM the words shorten", families::IDC_PV_APROM_FILE, families::IDC_PV_CHECK_APROM,
       size(carved, flows::kRegionAprom) + 4, true, nullptr, "The write address or size exceeds the range of APROM."},
      {"the data flash the words place", families::IDC_PV_DFLASH_FILE, families::IDC_PV_CHECK_DFLASH,
       size(carved, flows::kRegionDataFlashInAprom) + 4, true, nullptr,
       "The write address or size exceeds the range of Data Flash!", true},
      {"APROM into the information block", families::IDC_PV_APROM_FILE, families::IDC_PV_CHECK_APROM,
       size(own, flows::kRegionAprom) - block + 4, false, nullptr, apromBlock, false, true},
      {"APROM past its offset into the information block", families::IDC_PV_APROM_FILE, families::IDC_PV_CHECK_APROM,
       size(own, flows::kRegionAprom) - 0x1000 - block + 4, false, "1000", apromBlock, false, true},
      {"LDROM into the information block", families::IDC_PV_LDROM_FILE, families::IDC_PV_CHECK_LDROM,
       size(own, flows::kRegionLdrom) - block + 4, false, nullptr, "The LDROM file overlaps the Information Block.",
       false, true, 0xFFFFFF7Fu},
      {"a list's file into the information block", 0, families::IDC_PV_CHECK_APROM, 0x1000, false, nullptr,
       "The write address or size exceeds the range of APROM.", false, true, 0xFFFFFFFFu, lastPage.c_str()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<uint8_t> old(0x2000, 0x33);
    ASSERT_NO_FATAL_FAILURE(LockChip(old));
    if (c.chipCarves) {
      std::vector<uint8_t> words = chip->Peek(0x300000u, 16);
      for (size_t i = 0; i < 4; ++i) {
        words[i] = static_cast<uint8_t>(0xFFFFFFFEu >> (8 * i));
        words[4 + i] = static_cast<uint8_t>(dataFlashAt >> (8 * i));
      }
      ASSERT_TRUE(chip->Load(0x300000u, words));
      chip->ResetChip(true);
    }
    const uint32_t entriesBefore = chip->MmioRead(flows::kUzvarnKeyStatus + 4, 4);
    const std::vector<uint8_t> kpromBefore = chip->Peek(0x00301000u, 24);
    host.ClearRecords();
    asked_ = 0;
    config.Wozrik_program_aprom = config.Wozrik_program_ldrom = config.Wozrik_program_nvm = false;
    config.Wozrik_program_config = config.Wozrik_program_securekey = false;
    config.Wozrik_file_securekey = WriteBin("key.bin", RandomBytes(32, 89));
    config.Wozrik_name_securekey = "";
    const std::string file = WriteBin("big.bin", RandomBytes(c.length, 90));
    struct Window : CDialog_Uzvarn {
      using CDialog_Uzvarn::CDialog_Uzvarn;
      using CDialog_Uzvarn::SetConfigTexts;
    } d(&config, nullptr, families::kSeriesUzvarn, families::kSeriesUzvarn);
    d.m_bBatchQuestionSuppressed = d.m_bConfirmSuppressed = 1;
    host.OnNextModal([&](CDialog&) {
      ui::ClickDlgItem(d, IDC_CONNECT);
      ASSERT_TRUE(Ready(d)) << (BoxTexts().empty() ? "" : BoxTexts().back());
      if (c.carving) {
        d.SetConfigTexts({0xFFFFFFFEu, dataFlashAt, 0xFFFFFFFFu, 0xFFFFFFFFu});
        if (d.IsDlgButtonChecked(families::IDC_FAMILY_CHECK_CONFIG) != BST_CHECKED)
          ui::ClickDlgItem(d, families::IDC_FAMILY_CHECK_CONFIG);
      }
      if (c.secureKey) {
        d.SetConfigTexts({c.config0, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu});
        ui::ClickDlgItem(d, families::IDC_UZ_CHECK_SECURE_KEY);
        if (d.IsDlgButtonChecked(families::IDC_FAMILY_CHECK_CONFIG) != BST_CHECKED)
          ui::ClickDlgItem(d, families::IDC_FAMILY_CHECK_CONFIG);
      }
      if (c.offset) {
        d.SetDlgItemText(families::IDC_PV_APROM_OFFSET, c.offset);
        d.SendMessage(WM_COMMAND, MAKEWPARAM(families::IDC_PV_APROM_OFFSET, EN_KILLFOCUS), 0);
      }
      if (c.listAt) {
        ui::ClickDlgItem(d, families::IDC_UZ_CHECK_MULTI_BINARY);
        host.OnNextModal([&](CDialog& list) {
          host.AnswerFileDialog(file);
          ui::ClickDlgItem(list, CFileListDialog::kAddFile);
          list.SetDlgItemText(CFileListDialog::kOffset, c.listAt);
          ui::ClickDlgItem(list, CFileListDialog::kModify);
          ui::ClickDlgItem(list, CFileListDialog::kOk);
        });
        ui::ClickDlgItem(d, families::IDC_UZ_MULTI_BINARY_FILE);
      } else {
        host.AnswerFileDialog(file);
        ui::ClickDlgItem(d, c.file);
      }
      ui::ClickDlgItem(d, c.check);
      // A key asked for is answered wrong, then the dialog closed: the chip
      // counts the entry.
      host.OnNextModal([&](CDialog& key) {
        ++asked_;
        host.OnNextModal([&](CDialog& again) {
          ++asked_;
          ui::ClickDlgItem(again, IDCANCEL);
        });
        EnterKey(key, {kKey[0], kKey[1], kKey[2] ^ 1u});
      });
      ASSERT_TRUE(PumpUntil([&] { return PostsHandled(); }));
      ASSERT_NO_FATAL_FAILURE(StartAndWait(d, true));
      DisconnectAndEnd(d);
    });
    EXPECT_EQ(d.DoModal(), IDOK);
    EXPECT_EQ(asked_, 0);
    EXPECT_EQ(BoxTexts(), std::vector<std::string>{c.box});
    EXPECT_EQ(chip->MmioRead(flows::kUzvarnKeyStatus + 4, 4), entriesBefore);
    EXPECT_EQ(chip->Peek(0x00301000u, 24), kpromBefore);
    EXPECT_EQ(chip->Peek(0, static_cast<uint32_t>(old.size())), old);
    EXPECT_EQ(chip->Peek(0x100000u, 0x400), std::vector<uint8_t>(0x400, 0xFF));
    EXPECT_EQ(chip->Peek(0x0060C100u, 36), std::vector<uint8_t>(36, 0xFF));
  }
  config.Wozrik_program_securekey = false;
}

// The whole-chip erase is the chip's own way out of its key protection: a
// Start that erases the whole chip and writes only what the key leaves open
// (the SPROM, on a record that guards APROM, LDROM, KPROM and CONFIG) asks for
// no key. The erase empties the KPROM with the rest, and the SPROM is written.
TEST_F(UzvarnKeyWindowTest, AWholeChipEraseAsksForNoKey) {
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  const std::optional<flows::FamilySeries> series = flows::FindFamilySeries("Uzvarn");
  ASSERT_TRUE(series.has_value());
  flows::SetPartialErase(config, *series->keys, false);
  const std::vector<uint8_t> old(0x2000, 0x33);
  ASSERT_NO_FATAL_FAILURE(LockChip(old));
  const flows::FamilyDescription desc = flows::UzvarnSeriesDescription(families::kSeriesUzvarn);
  flows::ChipLayout part;
  ASSERT_TRUE(desc.partLayout(chip->Profile().pdid, chip->Profile().partId2, 0, part));
  const flows::RegionLayout* spromRegion = flows::RegionBounds(part, flows::kRegionSprom);
  ASSERT_NE(spromRegion, nullptr);
  config.Wozrik_program_aprom = config.Wozrik_program_ldrom = config.Wozrik_program_sprom = false;
  config.Wozrik_program_config = config.Wozrik_program_securekey = false;
  const auto sprom = RandomBytes(0x100, 99);
  const std::string file = WriteBin("sp.bin", sprom);
  CDialog_Uzvarn d(&config, nullptr, families::kSeriesUzvarn, families::kSeriesUzvarn);
  d.m_bBatchQuestionSuppressed = d.m_bConfirmSuppressed = 1;
  host.OnNextModal([&](CDialog&) {
    ui::ClickDlgItem(d, IDC_CONNECT);
    ASSERT_TRUE(Ready(d)) << (BoxTexts().empty() ? "" : BoxTexts().back());
    host.AnswerFileDialog(file);
    ui::ClickDlgItem(d, families::IDC_PV_SPROM_FILE);
    if (d.IsDlgButtonChecked(families::IDC_PV_CHECK_SPROM) != BST_CHECKED)
      ui::ClickDlgItem(d, families::IDC_PV_CHECK_SPROM);
    host.OnNextModal([&](CDialog& key) {
      ++asked_;
      ui::ClickDlgItem(key, IDCANCEL);
    });
    ASSERT_TRUE(PumpUntil([&] { return PostsHandled(); }));
    ui::ClickDlgItem(d, families::IDC_FAMILY_START);
    ASSERT_TRUE(PumpUntil([&] { return Told(BoxTexts(), "Programming flash, OK!") && d.IsState(kStateConnected); }))
        << (BoxTexts().empty() ? "" : BoxTexts().back()) << " " << WorkerStateName(d.GetState());
    DisconnectAndEnd(d);
  });
  EXPECT_EQ(d.DoModal(), IDOK);
  EXPECT_EQ(asked_, 0);
  EXPECT_EQ(chip->Peek(0x00301000u, 24), std::vector<uint8_t>(24, 0xFF));
  EXPECT_EQ(chip->Peek(0, static_cast<uint32_t>(old.size())), std::vector<uint8_t>(old.size(), 0xFF));
  EXPECT_EQ(chip->Peek(spromRegion->base, static_cast<uint32_t>(sprom.size())), sprom);
}

// A KPROM record is only written with the settings of KPROM Options: before
// they were confirmed, Start refuses it with the chip untouched.
TEST_F(UzvarnWindowTest, AKpromRecordNeedsItsSettingsFirst) {
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  Attach("Uzvarn");
  CDialog_Uzvarn d(&config, nullptr, families::kSeriesUzvarn, families::kSeriesUzvarn);
  d.m_bBatchQuestionSuppressed = d.m_bConfirmSuppressed = 1;
  host.OnNextModal([&](CDialog&) {
    ui::ClickDlgItem(d, IDC_CONNECT);
    ASSERT_TRUE(Ready(d));
    ui::ClickDlgItem(d, families::IDC_UZ_CHECK_KPROM);
    ui::ClickDlgItem(d, families::IDC_FAMILY_START);
    EXPECT_TRUE(d.IsState(kStateConnected));
    DisconnectAndEnd(d);
  });
  EXPECT_EQ(d.DoModal(), IDOK);
  EXPECT_EQ(BoxTexts(), std::vector<std::string>{
                            "Can not load KPROM settings! Please press \"KPROM Options\" to fill new settings."});
  EXPECT_EQ(chip->Peek(0x00301000u, 24), std::vector<uint8_t>(24, 0xFF));
}

// A secure key on the standard kind puts the information block at the end of
// the region the chip boots from (CONFIG0 bit 7: APROM, else LDROM). A block at
// APROM's end without APROM selected is asked first, and Cancel ends the Start;
// one at LDROM's end needs LDROM selected. Either way nothing is written. The
// question comes after the Start's confirmation: a confirmation cancelled
// ends the Start before it.
TEST_F(UzvarnWindowTest, TheInformationBlockOutsideTheRunsRegionsWritesNothing) {
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  struct Case {
    bool bootFromAprom;
    UINT file, check;
    const char* box;
    bool confirmationCancelled = false;
  };
  const Case cases[] = {
      {true, families::IDC_PV_LDROM_FILE, families::IDC_PV_CHECK_LDROM,
       "Update Information Block will erase APROM, continue?"},
      {false, families::IDC_PV_APROM_FILE, families::IDC_PV_CHECK_APROM, "Update Information Block will erase LDROM"},
      {true, families::IDC_PV_LDROM_FILE, families::IDC_PV_CHECK_LDROM, nullptr, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.box);
    Attach("Uzvarn");
    host.ClearRecords();
    config.Wozrik_program_aprom = config.Wozrik_program_ldrom = config.Wozrik_program_securekey = false;
    config.Wozrik_program_config = false;
    config.Wozrik_file_securekey = WriteBin("key.bin", RandomBytes(32, 63));
    const std::string file = WriteBin("image.bin", RandomBytes(0x400, 64));
    // The window's CONFIG words, as the Setting dialog leaves them.
    struct Window : CDialog_Uzvarn {
      using CDialog_Uzvarn::CDialog_Uzvarn;
      using CDialog_Uzvarn::SetConfigTexts;
    } d(&config, nullptr, families::kSeriesUzvarn, families::kSeriesUzvarn);
    d.m_bBatchQuestionSuppressed = 1;
    d.m_bConfirmSuppressed = c.confirmationCancelled ? 0 : 1;
    bool confirmationShown = false;
    host.OnNextModal([&](CDialog&) {
      ui::ClickDlgItem(d, IDC_CONNECT);
      ASSERT_TRUE(Ready(d));
      if (c.confirmationCancelled)
        host.OnNextModal([&](CDialog& confirmation) {
          confirmationShown = true;
          confirmation.EndDialog(IDCANCEL);
        });
      d.SetConfigTexts({c.bootFromAprom ? 0xFFFFFFFFu : 0xFFFFFF7Fu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu});
      host.AnswerFileDialog(file);
      ui::ClickDlgItem(d, c.file);
      ui::ClickDlgItem(d, c.check);
      ui::ClickDlgItem(d, families::IDC_UZ_CHECK_SECURE_KEY);
      if (d.IsDlgButtonChecked(families::IDC_FAMILY_CHECK_CONFIG) != BST_CHECKED)
        ui::ClickDlgItem(d, families::IDC_FAMILY_CHECK_CONFIG);
      host.AnswerMessageBox(IDCANCEL);
      ui::ClickDlgItem(d, families::IDC_FAMILY_START);
      EXPECT_TRUE(d.IsState(kStateConnected));
      DisconnectAndEnd(d);
    });
    EXPECT_EQ(d.DoModal(), IDOK);
    EXPECT_EQ(confirmationShown, c.confirmationCancelled);
    EXPECT_EQ(BoxTexts(), c.box ? std::vector<std::string>{c.box} : std::vector<std::string>{});
    EXPECT_EQ(chip->Peek(0, 0x400), std::vector<uint8_t>(0x400, 0xFF));
    EXPECT_EQ(chip->Peek(0x00100000u, 0x400), std::vector<uint8_t>(0x400, 0xFF));
    EXPECT_EQ(chip->Peek(0x0060C100u, 36), std::vector<uint8_t>(36, 0xFF));
  }
}

// The Tool menu's image file is an offline Start as Offline Mode's is: with
// the option off, an SPI-flash or OTP file chosen that does not load is
// refused with its region's text, and no image file is written.
TEST_F(UzvarnWindowTest, TheImageFileRefusesAnSpiOrOtpFileThatDoesNotLoad) {
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  const std::string noSpi = "Can not load SPI flash file for programming!";
  const std::string noOtp = "Can not load OTP file for programming!";
  struct Case {
    const char* what;
    bool spi, otp;
    const char* file;  // the file chosen, never written ("": none chosen)
    const std::string& told;
  };
  const Case cases[] = {
      {"an SPI file that is gone", true, false, "gone-spi.bin", noSpi},
      {"an OTP file that is gone", false, true, "gone-otp.bin", noOtp},
      {"no OTP file", false, true, "", noOtp},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Attach("Uzvarn");
    host.ClearRecords();
    config.Wozrik_program_option_offline_mode = false;
    config.Wozrik_algorithm_spi = (fs::path(QUILLON_BINARY_DIR) / "FlashAlgorithm_Wozrik_SPI.a").string();
    config.Wozrik_program_aprom = true;
    config.Wozrik_file_aprom = WriteBin("ap.bin", RandomBytes(0x800, 95));
    config.Wozrik_program_spi = c.spi;
    config.Wozrik_program_otp = c.otp;
    const std::string chosen = *c.file ? (home_ / c.file).string() : std::string();
    config.Wozrik_file_spi = c.spi ? chosen : std::string();
    config.Wozrik_file_otp = c.otp ? chosen : std::string();
    const fs::path folder = home_ / "usb";
    fs::remove_all(folder);
    fs::create_directories(folder);
    CDialog_Uzvarn d(&config, nullptr, families::kSeriesUzvarn, families::kSeriesUzvarn);
    d.m_bBatchQuestionSuppressed = d.m_bConfirmSuppressed = 1;
    host.OnNextModal([&](CDialog&) {
      ui::ClickDlgItem(d, IDC_CONNECT);
      ASSERT_TRUE(Ready(d)) << (BoxTexts().empty() ? "" : BoxTexts().back());
      host.AnswerFileDialog(folder.string());
      d.SendMessage(WM_COMMAND, ID_TOOL_OFFLINE_FILE, 0);
      ASSERT_TRUE(PumpUntil([&] { return !BoxTexts().empty() && PostsHandled() && d.IsState(kStateConnected); }))
          << WorkerStateName(d.GetState());
      DisconnectAndEnd(d);
    });
    EXPECT_EQ(d.DoModal(), IDOK);
    EXPECT_EQ(BoxTexts(), std::vector<std::string>{c.told});
    EXPECT_TRUE(fs::is_empty(folder));
  }
  config.Wozrik_program_spi = config.Wozrik_program_otp = false;
}

// A secure key to write without the CONFIG words it goes with ends the Start
// there, before its file is read: no box, the chip as it was, the window
// ready for the next Start.
TEST_F(UzvarnWindowTest, ASecureKeyWithoutTheConfigWordsEndsTheStartQuietly) {
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  for (const bool keyFile : {true, false}) {
    SCOPED_TRACE(keyFile ? "a key file" : "no key file");
    Attach("Uzvarn");
    host.ClearRecords();
    const auto held = RandomBytes(0x800, 96);
    ASSERT_TRUE(chip->Load(0, held));
    config.Wozrik_program_aprom = config.Wozrik_program_config = config.Wozrik_program_securekey = false;
    config.Wozrik_file_securekey = keyFile ? WriteBin("key.bin", RandomBytes(32, 97)) : std::string();
    config.Wozrik_name_securekey = "";
    const std::string ap = WriteBin("ap.bin", RandomBytes(0x800, 98));
    CDialog_Uzvarn d(&config, nullptr, families::kSeriesUzvarn, families::kSeriesUzvarn);
    d.m_bBatchQuestionSuppressed = d.m_bConfirmSuppressed = 1;
    host.OnNextModal([&](CDialog&) {
      ui::ClickDlgItem(d, IDC_CONNECT);
      ASSERT_TRUE(Ready(d)) << (BoxTexts().empty() ? "" : BoxTexts().back());
      host.AnswerFileDialog(ap);
      ui::ClickDlgItem(d, families::IDC_PV_APROM_FILE);
      ui::ClickDlgItem(d, families::IDC_PV_CHECK_APROM);
      ui::ClickDlgItem(d, families::IDC_UZ_CHECK_SECURE_KEY);
      ASSERT_EQ(d.IsDlgButtonChecked(families::IDC_UZ_CHECK_SECURE_KEY), BST_CHECKED);
      ASSERT_NE(d.IsDlgButtonChecked(families::IDC_FAMILY_CHECK_CONFIG), BST_CHECKED);
      ui::ClickDlgItem(d, families::IDC_FAMILY_START);
      ASSERT_TRUE(PumpUntil([&] { return PostsHandled(); }));
      EXPECT_TRUE(d.IsState(kStateConnected)) << WorkerStateName(d.GetState());
      EXPECT_TRUE(d.GetDlgItem(families::IDC_FAMILY_START)->IsWindowEnabled());
      DisconnectAndEnd(d);
    });
    EXPECT_EQ(d.DoModal(), IDOK);
    EXPECT_EQ(BoxTexts(), std::vector<std::string>{});
    EXPECT_EQ(chip->Peek(0, 0x800), held);
    EXPECT_EQ(chip->Peek(0x0060C100u, 36), std::vector<uint8_t>(36, 0xFF));
  }
  config.Wozrik_program_securekey = false;
}

// The chip's execute-only regions must lie below the data flash the CONFIG
// words enable. The Start refuses a region over it as it meets the chip, once
// the confirmation and the batch question are answered; a confirmation
// cancelled ends the Start before it. The chip keeps what it held either way.
TEST_F(UzvarnWindowTest, AnExecuteOnlyRegionOverTheDataFlashIsRefusedAsTheStartMeetsTheChip) {
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  for (const bool confirm : {true, false}) {
    SCOPED_TRACE(confirm ? "confirmed" : "cancelled");
    Attach("Vexlin");
    const auto old = RandomBytes(0x2000, 100), inRegion = RandomBytes(0x4000, 101);
    ASSERT_TRUE(chip->Load(0, old));
    ASSERT_TRUE(chip->Load(0x10000, inRegion));
    // Region 0: 4 pages from 0x10000.
    std::vector<uint8_t> records;
    for (uint32_t w : {0u, 0x10000u, 4u, 0xFFFFFFFFu})
      for (int b = 0; b < 4; ++b) records.push_back(static_cast<uint8_t>(w >> (8 * b)));
    ASSERT_TRUE(chip->Load(0x200000, records));
    const auto configBefore = chip->Peek(0x300000, 16);
    host.ClearRecords();
    host.AnswerMessageBoxWith([](const ui::HeadlessHost::MessageBoxRecord&) { return IDOK; });
    config.Wozrik_program_aprom = config.Wozrik_program_config = config.Wozrik_program_securekey = false;
    config.Wozrik_program_option_serial_number = false;
    config.Wozrik_xom_write_flag = 0;
    // Verify off: the confirmation has an item to show.
    config.Wozrik_program_option_verify = false;
    struct Window : CDialog_Uzvarn {
      using CDialog_Uzvarn::CDialog_Uzvarn;
      using CDialog_Uzvarn::SetConfigTexts;
    } d(&config, nullptr, families::kSeriesUzvarn, families::kSeriesUzvarn);
    std::vector<std::string> asked;
    host.OnNextModal([&](CDialog&) {
      ui::ClickDlgItem(d, IDC_CONNECT);
      ASSERT_TRUE(Ready(d)) << (BoxTexts().empty() ? "" : BoxTexts().back());
      // CONFIG0 bit 0 clear: the data flash from 0x12000, inside the region.
      d.SetConfigTexts({0xFFFFFFFEu, 0x12000u, 0xFFFFFFFFu, 0xFFFFFFFFu});
      if (d.IsDlgButtonChecked(families::IDC_FAMILY_CHECK_CONFIG) != BST_CHECKED)
        ui::ClickDlgItem(d, families::IDC_FAMILY_CHECK_CONFIG);
      AnswerConfirmationAndBatch(host, confirm, asked);
      StartAndWait(d, confirm);
      DisconnectAndEnd(d);
    });
    EXPECT_EQ(d.DoModal(), IDOK);
    ASSERT_EQ(asked.size(), confirm ? 2u : 1u);
    EXPECT_NE(asked[0].find("You did not select option \"Verify\""), std::string::npos) << asked[0];
    EXPECT_EQ(BoxTexts(), confirm ? std::vector<std::string>{"The XOM region overlaps with the Data Flash."}
                                  : std::vector<std::string>{});
    EXPECT_EQ(chip->Peek(0, 0x2000), old);
    EXPECT_EQ(chip->Peek(0x10000, 0x4000), inRegion);
    EXPECT_EQ(chip->Peek(0x200000, 16), records);
    EXPECT_EQ(chip->Peek(0x300000, 16), configBefore);
  }
  config.Wozrik_program_option_verify = true;
}

// The chip's own whole-chip erase leaves its CONFIG words erased with
// CONFIG2's boot-lock byte open: the window's erases, by the menu and by a
// Start that erases the whole chip, send it with no CONFIG words to write
// back, and the chip is found open and connected again. A Start that only
// erases and checks, CONFIG ticked, reads the words against those the chip's
// erase leaves; a chip whose erase leaves CONFIG2 otherwise fails the check.
// A page erase of CONFIG puts those words back, the chip left open. Each
// series on its own chip; the words before the erase are not the erased ones.
TEST_F(UzvarnWindowTest, EveryWholeChipEraseLeavesTheChipsOwnErasedWords) {
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  const struct {
    uint32_t series;
    const char* part;
  } chips[] = {{families::kSeriesUzvarn, "Uzvarn"},
               {families::kSeriesMervozal, "Mervozal"},
               {families::kSeriesLavrixen, "Lavrixen"}};
  enum class By { Menu, Start, BlankCheck, PageBlankCheck };
  const struct Way {
    const char* name;
    By by;
    uint32_t config2;  // what the chip's erase leaves in CONFIG2
    const char* told;  // the last box (null: not looked at)
  } ways[] = {
      {"the menu's erase", By::Menu, 0xFFFF5A5Au, nullptr},
      {"a Start that erases the whole chip", By::Start, 0xFFFF5A5Au, "Programming flash, OK!"},
      {"an erase and blank check with CONFIG", By::BlankCheck, 0xFFFF5A5Au, "Programming flash, OK!"},
      {"an erase and blank check on a chip whose erase leaves CONFIG2 otherwise", By::BlankCheck, 0xFFFF5AFFu,
       "Failed to verify Config!"},
      {"a page erase and blank check with CONFIG", By::PageBlankCheck, 0xFFFF5A5Au, "Programming flash, OK!"},
  };
  const std::vector<uint32_t> before{0xFFFFFF7Fu, 0xFFFFFFFFu, 0xFFFF5A5Au, 0xFFFFFF00u};
  const auto bytesOf = [](const std::vector<uint32_t>& words) {
    std::vector<uint8_t> out;
    for (uint32_t w : words)
      for (int b = 0; b < 4; ++b) out.push_back(static_cast<uint8_t>(w >> (8 * b)));
    return out;
  };
  const std::string aprom = WriteBin("aprom.bin", Bytes(0x400, 31));
  for (const auto& c : chips) {
    for (const Way& way : ways) {
      SCOPED_TRACE(std::string(c.part) + ": " + way.name);
      const std::vector<uint32_t> erased{0xFFFFFFFFu, 0xFFFFFFFFu, way.config2, 0xFFFFFFFFu};
      std::optional<sim::ChipProfile> p = sim::FindChip(c.part);
      ASSERT_TRUE(p.has_value());
      for (auto& [address, value] : p->chipEraseWords)
        if (address == 0x300008u) value = way.config2;
      link::InProcessHub::Instance().DetachAll();
      chip = std::make_shared<sim::SimTarget>(*p);
      adapter = std::make_shared<sim::SimAdapter>(sim::SimAdapterConfig{}, chip);
      link::InProcessHub::Instance().Attach("a0", adapter);
      host.ClearRecords();
      ASSERT_TRUE(chip->Load(0x300000, bytesOf(before)));
      ASSERT_TRUE(chip->Load(0x800, Bytes(0x400, 32)));
      config.Wozrik_file_aprom = aprom;
      config.Wozrik_program_aprom = way.by != By::Menu;
      const bool blankCheck = way.by == By::BlankCheck || way.by == By::PageBlankCheck;
      config.Wozrik_program_config = blankCheck;
      config.Wozrik_program_option_write = !blankCheck;
      config.Wozrik_program_option_offline_specific_program = way.by == By::PageBlankCheck;
      config.Wozrik_config_history = {{0xFFFFFF7Fu, 0xFFFFFFFFu, 0xFFFF5A5Au, 0xFFFFFF00u}};
      struct Window : CDialog_Uzvarn {
        using CDialog_Uzvarn::CDialog_Uzvarn;
        using families::CFlowFamilyDialog::m_layout;
      } d(&config, nullptr, c.series, c.series);
      d.m_bBatchQuestionSuppressed = 1;
      d.m_bConfirmSuppressed = 1;
      std::vector<uint8_t> left;
      bool reconnected = false;
      std::array<uint32_t, 4> held{};
      host.OnNextModal([&](CDialog&) {
        ui::ClickDlgItem(d, IDC_CONNECT);
        ASSERT_TRUE(Ready(d)) << (BoxTexts().empty() ? "" : BoxTexts().back());
        const size_t boxes = host.MessageBoxes().size();
        if (way.by == By::Menu)
          d.SendMessage(WM_COMMAND, MAKEWPARAM(ID_OPERATION_ERASE_CHIP, 0), 0);
        else
          ui::ClickDlgItem(d, families::IDC_FAMILY_START);
        // Every box answered with its first button; the erase told, the chip
        // is read again.
        reconnected = PumpUntil([&] { return host.MessageBoxes().size() > boxes && Ready(d); });
        left = chip->Peek(0x300000, 16);
        held = d.m_layout.config;
        DisconnectAndEnd(d);
      });
      EXPECT_EQ(d.DoModal(), IDOK);
      EXPECT_TRUE(reconnected) << ::testing::PrintToString(BoxTexts());
      ASSERT_FALSE(BoxTexts().empty());
      if (way.told) {
        EXPECT_EQ(BoxTexts().back(), way.told);
      }
      EXPECT_EQ(left, bytesOf(erased));
      // The window holds the words the chip has.
      EXPECT_EQ(std::vector<uint32_t>(held.begin(), held.end()), erased);
      const auto erases = adapter->TargetErases();
      EXPECT_EQ(std::count_if(erases.begin(), erases.end(), [](const auto& e) { return e.wholeChip; }),
                way.by == By::PageBlankCheck ? 0 : 1)
          << erases.size();
      for (const auto& e : erases) {
        if (e.wholeChip) {
          EXPECT_EQ(e.keep, std::vector<uint32_t>{}) << "CONFIG words written back with the erase";
        }
      }
      // The erase took the flash.
      EXPECT_EQ(chip->Peek(0x800, 0x400), std::vector<uint8_t>(0x400, 0xFF));
    }
  }
}

}  // namespace
}  // namespace quillon::test
