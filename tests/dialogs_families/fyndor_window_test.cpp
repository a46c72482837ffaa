// The Fyndor window: the "SPIFlash" menu of pin sets under "&Device", the
// byte order of the board flash's file in the chip's run and in an offline
// image, and the "File Name:" labels' sequence. What the board's flash holds
// is read from the simulator.
#include <algorithm>
#include <fstream>

#include "common/hex_sums.hpp"
#include "config/config.hpp"
#include "dialogs/base/dialog_message.hpp"
#include "dialogs/families/common/spi_flash_menu.hpp"
#include "dialogs/families/fyndor/dialog_fyndor.hpp"
#include "dialogs/settings/options/program_option_model.hpp"
#include "flows/families/cazmir.hpp"
#include "flows/families/fyndor.hpp"
#include "platform/text/safe_format.hpp"
#include "sim/spi_flash.hpp"
#include "sim/target/sim_target.hpp"
#include "tests/dialogs_families/board_flash_window_fixture.hpp"
#include "tests/support/posts_handled.hpp"
#include "tests/support/random_bytes.hpp"

namespace quillon::test {
namespace {

struct FyndorWindowCase {
  uint32_t series;
  const char* part;
  int pinSet;  // the pin set the window starts on
};

const FyndorWindowCase kFyndorCases[] = {{flows::kSeriesGanzolir, "GZL100KG6AE", 0},
                                         {flows::kSeriesQuivoral, "QVL106KI6AE", 0},
                                         {flows::kSeriesOxvira, "OXV702KI6AE", 1}};

class FyndorWindowTest : public BoardFlashWindowTest {
 protected:
  static bool HaveSpiImages() {
    return fs::exists(fs::path(QUILLON_BINARY_DIR) / "FlashAlgorithm_Oxvira_SPI.a") &&
           fs::exists(fs::path(QUILLON_BINARY_DIR) / "FlashAlgorithm_Fyndor_SPI.a");
  }
  // Only the board flash's row, its file at start, erase, program and verify.
  void SpiOnly(const std::string& file, uint32_t start, bool bigEndian) {
    config.Wozrik_program_ldrom = config.Wozrik_program_aprom = config.Wozrik_program_nvm = false;
    config.Wozrik_program_config = false;
    config.Wozrik_file_spi = file;
    config.Wozrik_program_spi = true;
    config.Wozrik_spi_address = start;
    config.Wozrik_spi_bigendian = bigEndian;
    config.Wozrik_program_option_erase = config.Wozrik_program_option_write = true;
    config.Wozrik_program_option_verify = true;
    config.Wozrik_program_option_offline_mode = false;
    config.Wozrik_program_option_use_offline_mode_password = false;
  }
  // Connects, presses Start, waits for the end of the operation and disconnects.
  void ConnectAndStart(CDialog_Fyndor& d, const char* told) {
    d.m_bBatchQuestionSuppressed = 1;
    d.m_bConfirmSuppressed = 1;
    host.AnswerMessageBoxWith([](const ui::HeadlessHost::MessageBoxRecord&) { return IDOK; });
    RunSteps steps;
    steps.ended = [&] { return Told(told) && d.IsState(kStateConnected); };
    const bool done = FamilyWindowTest::ConnectAndStart(d, steps);
    EXPECT_TRUE(done) << (BoxTexts().empty() ? "no box" : BoxTexts().back()) << " " << WorkerStateName(d.GetState());
  }
  bool Told(const std::string& text) {
    const auto texts = BoxTexts();
    return std::find(texts.begin(), texts.end(), text) != texts.end();
  }
};

// The CONFIG check is asked only when the Start writes the words, and an
// erase of them says nothing of the pins' initial state.
TEST_F(FyndorWindowTest, TheConfigCheckIsAskedOnlyWhenTheWordsAreWritten) {
  if (!HaveSpiImages()) GTEST_SKIP() << "target images not built";
  UseChip(kFyndorCases[0].part);
  for (const bool write : {true, false}) {
    SCOPED_TRACE(testing::Message() << "write " << write);
    config.Wozrik_program_ldrom = config.Wozrik_program_aprom = config.Wozrik_program_nvm = false;
    config.Wozrik_program_spi = false;
    config.Wozrik_program_config = true;
    // CONFIG0 bit 1 set: the security lock off, which the check names.
    config.Wozrik_config_history = {{0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu}};
    config.Wozrik_program_option_erase = true;
    config.Wozrik_program_option_write = write;
    // Verify off: the confirmation always has an item, and is cancelled.
    config.Wozrik_program_option_verify = false;
    config.Wozrik_program_option_offline_mode = false;
    CDialog_Fyndor d(&config, nullptr, kFyndorCases[0].series, kFyndorCases[0].series);
    d.m_bBatchQuestionSuppressed = 1;
    std::string confirmation;
    bool asked = false;
    RunSteps steps;
    steps.onConnected = [&] {
      host.OnNextModal([&](CDialog& m) {
        if (auto* box = dynamic_cast<CDialogMessage*>(&m)) confirmation = box->m_strMessage.str();
        asked = true;
        ui::ClickDlgItem(m, IDCANCEL);
      });
    };
    steps.ended = [&] { return asked; };
    ASSERT_TRUE(FamilyWindowTest::ConnectAndStart(d, steps));
    EXPECT_EQ(confirmation.find("Please check if the configuration options is correct") != std::string::npos, write)
        << confirmation;
    EXPECT_EQ(confirmation.find("I/O initial state"), std::string::npos) << confirmation;
  }
}

// The menu offers the three pin sets, the series' own marked; a command
// chooses another, which the next run uses.
TEST_F(FyndorWindowTest, TheDeviceMenuOffersThePinSetsWithTheSeriesOwnMarked) {
  UseChip("GZL100KG6AE");
  for (const FyndorWindowCase& c : kFyndorCases) {
    SCOPED_TRACE(c.part);
    CDialog_Fyndor d(&config, nullptr, c.series, c.series);
    host.OnNextModal([&](CDialog&) {
      CMenu* spi = DeviceSpiMenu(d);
      ASSERT_NE(spi, nullptr);
      ASSERT_EQ(spi->GetMenuItemCount(), 3);
      CString text;
      const char* items[] = {"SPI0(PA5, 3, 4, 6)", "SPI0(PC12, 10, 11, 7)", "SPI2(PA10, 8, 7, 9)"};
      auto marked = [&] {
        int m = -1;
        for (int i = 0; i < 3; ++i)
          if (spi->GetMenuState(static_cast<UINT>(i), MF_BYPOSITION) & MF_CHECKED) m = i;
        return m;
      };
      for (int i = 0; i < 3; ++i) {
        spi->GetMenuString(static_cast<UINT>(i), text, MF_BYPOSITION);
        EXPECT_EQ(text.str(), items[i]);
      }
      EXPECT_EQ(d.SpiIndex(), c.pinSet);
      EXPECT_EQ(marked(), c.pinSet);
      EXPECT_TRUE(ui::ChooseMenuCommand(d.GetSafeHwnd(), families::kSpiFlashMenuCommands[2]));
      EXPECT_EQ(d.SpiIndex(), 2);
      EXPECT_EQ(marked(), 2);
      d.OnSpiPinSet(families::kSpiFlashMenuCommands[0]);
      EXPECT_EQ(d.SpiIndex(), 0);
      EXPECT_EQ(marked(), 0);
      d.EndDialog(IDOK);
    });
    EXPECT_EQ(d.DoModal(), IDOK);
  }
}

// A big-endian file reaches the board's flash word by word with each word's
// bytes turned, its last word padded with erased bytes; a little-endian one
// as it stands. Each series at its own start address.
TEST_F(FyndorWindowTest, TheBoardFlashFileIsWrittenInItsByteOrder) {
  if (!HaveSpiImages()) GTEST_SKIP() << "target images not built";
  for (const FyndorWindowCase& c : kFyndorCases) {
    for (const bool big : {true, false}) {
      SCOPED_TRACE(testing::Message() << c.part << (big ? " big-endian" : " little-endian"));
      UseChip(c.part);
      const std::vector<uint8_t> image = Bytes(0x205, 61 + c.pinSet);
      const uint32_t start = 0x3000 + 0x1000 * static_cast<uint32_t>(c.pinSet);
      SpiOnly(WriteBin("spi.bin", image), start, big);
      const uint32_t apromBefore = chip->Peek(0, 4)[0];
      host.ClearRecords();
      CDialog_Fyndor d(&config, nullptr, c.series, c.series);
      ConnectAndStart(d, "Programming flash, OK!");
      const std::vector<uint8_t> expected = big ? WordsTurned(image) : image;
      EXPECT_EQ(chip->ExternalFlash()->Read(start, static_cast<uint32_t>(expected.size())), expected);
      // The bytes past the image stay erased, and the chip's own flash as it was.
      EXPECT_EQ(chip->ExternalFlash()->Read(start + static_cast<uint32_t>(expected.size()), 4),
                std::vector<uint8_t>(4, 0xFF));
      EXPECT_EQ(chip->Peek(0, 4)[0], apromBefore);
      TearDown();
      SetUp();
    }
  }
}

// The Options opened on the connected window, Program ticked there and OK:
// the window goes on, and its next Start writes the board flash file, which
// the erase-only Start chosen before would not.
TEST_F(FyndorWindowTest, TheOptionsChosenInTheWindowAreTheNextStartsOptions) {
  if (!HaveSpiImages()) GTEST_SKIP() << "target images not built";
  const FyndorWindowCase& c = kFyndorCases[0];
  UseChip(c.part);
  const std::vector<uint8_t> image = Bytes(0x184, 64);
  SpiOnly(WriteBin("spi.bin", image), 0x2000, false);
  config.Wozrik_program_option_write = false;
  CDialog_Fyndor d(&config, nullptr, c.series, c.series);
  d.m_bBatchQuestionSuppressed = 1;
  d.m_bConfirmSuppressed = 1;
  bool optionsShown = false;
  RunSteps steps;
  steps.onConnected = [&] {
    host.OnNextModal([&](CDialog& o) {
      optionsShown = true;
      ui::ClickDlgItem(o, settings::ProgramOptionModel::kProgram);
      ui::ClickDlgItem(o, IDOK);
    });
    ui::ClickDlgItem(d, families::IDC_FAMILY_OPTIONS);
    EXPECT_TRUE(PumpUntil([&] { return PostsHandled() && d.IsState(kStateConnected); }));
  };
  steps.ended = [&] { return Told("Programming flash, OK!") && d.IsState(kStateConnected); };
  ASSERT_TRUE(FamilyWindowTest::ConnectAndStart(d, steps)) << (BoxTexts().empty() ? "no box" : BoxTexts().back());
  EXPECT_TRUE(optionsShown);
  EXPECT_TRUE(config.Wozrik_program_option_write);
  EXPECT_EQ(chip->ExternalFlash()->Read(0x2000, static_cast<uint32_t>(image.size())), image);
}

// An offline image built in the window carries the big-endian file turned
// as well: the adapter alone writes it so, from the flash's start (the image
// keeps no start address).
TEST_F(FyndorWindowTest, AnOfflineImageCarriesTheBigEndianFileTurned) {
  if (!HaveSpiImages()) GTEST_SKIP() << "target images not built";
  UseChip("GZL100KG6AE", flows::kCazmirOfflineExtCapacity);
  const std::vector<uint8_t> image = Bytes(0x1003, 71);
  SpiOnly(WriteBin("spi_be.bin", image), 0x2000, true);
  config.Wozrik_program_option_offline_mode = true;
  CDialog_Fyndor d(&config, nullptr, flows::kSeriesGanzolir, flows::kSeriesGanzolir);
  ConnectAndStart(d, "Programming offline flash, OK!");
  // Building the image leaves the board's flash alone.
  EXPECT_EQ(chip->ExternalFlash()->Read(0, 0x10), std::vector<uint8_t>(0x10, 0xFF));
  auto run = adapter->RunOfflineImage();
  ASSERT_TRUE(run.ok) << run.error;
  const std::vector<uint8_t> expected = WordsTurned(image);
  EXPECT_EQ(chip->ExternalFlash()->Read(0, static_cast<uint32_t>(expected.size())), expected);
}

// A Start with Config selected writes the two words the window shows, and
// CONFIG2 as the chip keeps it (0xFFFF5A5A) with CONFIG3 erased, whatever the
// texts the window does not show hold.
TEST_F(FyndorWindowTest, AConfigWriteKeepsConfig2AsTheChipKeepsIt) {
  if (!HaveSpiImages()) GTEST_SKIP() << "target images not built";
  UseChip("GZL100KG6AE");
  config.Wozrik_program_ldrom = config.Wozrik_program_aprom = config.Wozrik_program_nvm = false;
  config.Wozrik_program_spi = false;
  config.Wozrik_program_config = true;
  config.Wozrik_program_option_erase = config.Wozrik_program_option_write = true;
  config.Wozrik_program_option_verify = true;
  config.Wozrik_program_option_offline_mode = false;
  // The newest history row gives the texts; its hidden words say otherwise.
  config.Wozrik_config_history = {{0xFFFFFF7Eu, 0xFFFFFFFEu, 0xFFFFFFFFu, 0x12345678u}};
  CDialog_Fyndor d(&config, nullptr, flows::kSeriesGanzolir, flows::kSeriesGanzolir);
  ConnectAndStart(d, "Programming flash, OK!");
  const std::vector<uint8_t> words = chip->Peek(0x300000, 16);
  auto word = [&](int i) {
    return uint32_t(words[4 * i]) | uint32_t(words[4 * i + 1]) << 8 | uint32_t(words[4 * i + 2]) << 16 |
           uint32_t(words[4 * i + 3]) << 24;
  };
  EXPECT_EQ(word(0), 0xFFFFFF7Eu);
  EXPECT_EQ(word(1), 0xFFFFFFFEu);
  EXPECT_EQ(word(2), flows::kFyndorConfig2);
  EXPECT_EQ(word(3), flows::kFyndorConfig3);
}

// The connect measures the board's SPI flash into the chip's text; Refresh
// EXT, not Refresh, reads the window's span of it into the EXT on-board view.
// Of the Config box's four words only the first two are shown.
TEST_F(FyndorWindowTest, TheConnectShowsTheSpiSizeAndRefreshReadsTheSpanIntoTheExtView) {
  if (!HaveSpiImages()) GTEST_SKIP() << "target images not built";
  for (const FyndorWindowCase& c : kFyndorCases) {
    SCOPED_TRACE(c.part);
    UseChip(c.part);
    const std::vector<uint8_t> board = Bytes(0x240, 81 + c.pinSet);
    ASSERT_TRUE(chip->ExternalFlash()->Program(0x1200, board));
    config.Wozrik_spi_address = 0x1200;
    config.Wozrik_spi_size = static_cast<uint32_t>(board.size());
    CDialog_Fyndor d(&config, nullptr, c.series, c.series);
    auto shown = [&] {
      const auto bytes = d.Views().Shown(families::ViewGroup::OnBoard, 3);
      return std::vector<uint8_t>(bytes.begin(), bytes.end());
    };
    host.OnNextModal([&](CDialog&) {
      EXPECT_TRUE(d.GetDlgItem(1637)->IsWindowVisible());
      EXPECT_TRUE(d.GetDlgItem(1639)->IsWindowVisible());
      for (int id : {1640, 1641, 1642, 1643}) EXPECT_FALSE(d.GetDlgItem(id)->IsWindowVisible()) << id;
      ui::ClickDlgItem(d, IDC_CONNECT);
      ASSERT_TRUE(PumpUntil([&] {
        return PostsHandled() && d.IsState(kStateConnected) &&
               d.GetDlgItem(families::IDC_FAMILY_START)->IsWindowEnabled();
      })) << WorkerStateName(d.GetState());
      CString info;
      d.GetDlgItemText(1020, info);
      EXPECT_TRUE(info.str().ends_with(", SPI Size: 4M")) << info.str();
      d.PostMessage(WM_PROGRESS, kCodeReloadRegions, 0);
      EXPECT_TRUE(PumpUntil([&] {
        return PostsHandled() && d.IsState(kStateConnected) &&
               d.GetDlgItem(families::IDC_FAMILY_START)->IsWindowEnabled();
      }));
      EXPECT_TRUE(shown().empty());
      d.PostMessage(WM_PROGRESS, kCodeReloadExternal, 0);
      EXPECT_TRUE(PumpUntil([&] { return PostsHandled() && shown().size() == board.size(); }));
      EXPECT_EQ(shown(), board);
      // Shown at the addresses it was read from.
      const CDialogHex* view = d.Views().View(families::ViewGroup::OnBoard, 3);
      ASSERT_NE(view, nullptr);
      EXPECT_EQ(view->m_uBaseAddress, 0x1200u);
      ui::ClickDlgItem(d, IDC_CONNECT);
      EXPECT_TRUE(PumpUntil([&] { return d.IsState(kStateDisconnected); }));
      d.EndDialog(IDOK);
    });
    EXPECT_EQ(d.DoModal(), IDOK);
    TearDown();
    SetUp();
  }
}

// The file view shows the board flash's file as it goes to the flash: a
// big-endian file padded to whole words, each word's bytes turned; a change of
// byte order shows it again in the new order.
TEST_F(FyndorWindowTest, TheFileViewShowsABigEndianFileTurned) {
  UseChip("GZL100KG6AE");
  const std::vector<uint8_t> image = Bytes(0x107, 93);
  for (const bool big : {true, false}) {
    SCOPED_TRACE(big ? "big-endian" : "little-endian");
    config.Wozrik_file_spi = WriteBin("spi.bin", image);
    config.Wozrik_spi_bigendian = big;
    CDialog_Fyndor d(&config, nullptr, flows::kSeriesGanzolir, flows::kSeriesGanzolir);
    auto shown = [&] {
      const auto bytes = d.Views().Shown(families::ViewGroup::File, 3);
      return std::vector<uint8_t>(bytes.begin(), bytes.end());
    };
    host.OnNextModal([&](CDialog&) {
      EXPECT_EQ(shown(), big ? WordsTurned(image) : image);
      // The other order chosen: the view turns with it, and the setting follows.
      d.CheckDlgButton(1285, big ? 1 : 0);
      d.CheckDlgButton(1286, big ? 0 : 1);
      d.OnByteOrder();
      EXPECT_EQ(config.Wozrik_spi_bigendian, !big);
      EXPECT_EQ(shown(), big ? image : WordsTurned(image));
      d.EndDialog(IDOK);
    });
    EXPECT_EQ(d.DoModal(), IDOK);
  }
}

// The board flash's file and on-board views carry "Refresh EXT": it takes the
// board flash's file again from disk and leaves the other files as they were;
// the other views' Refresh takes them all.
TEST_F(FyndorWindowTest, RefreshExtTakesTheBoardFlashFileAlone) {
  UseChip("GZL100KG6AE");
  config.Wozrik_file_spi = WriteBin("spi.bin", Bytes(0x40, 11));
  config.Wozrik_file_ldrom = WriteBin("ld.bin", Bytes(0x40, 12));
  config.Wozrik_spi_bigendian = false;
  CDialog_Fyndor d(&config, nullptr, flows::kSeriesGanzolir, flows::kSeriesGanzolir);
  auto shown = [&](int region) {
    const auto bytes = d.Views().Shown(families::ViewGroup::File, region);
    return std::vector<uint8_t>(bytes.begin(), bytes.end());
  };
  host.OnNextModal([&](CDialog&) {
    for (auto group : {families::ViewGroup::File, families::ViewGroup::OnBoard, families::ViewGroup::Offline}) {
      for (int region : {0, 3}) {
        CDialogHex* view = d.Views().View(group, region);
        ASSERT_NE(view, nullptr);
        EXPECT_EQ(view->m_bExtRefresh != FALSE, region == 3 && group != families::ViewGroup::Offline) << region;
      }
    }
    WriteBin("spi.bin", Bytes(0x40, 21));
    WriteBin("ld.bin", Bytes(0x40, 22));
    d.PostMessage(WM_PROGRESS, kCodeReloadExternal, 0);
    EXPECT_TRUE(PumpUntil([&] { return PostsHandled() && shown(3) == Bytes(0x40, 21); }));
    EXPECT_EQ(shown(0), Bytes(0x40, 12));
    d.PostMessage(WM_PROGRESS, kCodeReloadRegions, 0);
    EXPECT_TRUE(PumpUntil([&] { return PostsHandled() && shown(0) == Bytes(0x40, 22); }));
    d.EndDialog(IDOK);
  });
  EXPECT_EQ(d.DoModal(), IDOK);
}

// Choosing any region's file sets the read size to the length of the board
// flash's file, or to 0 when none is loaded.
TEST_F(FyndorWindowTest, AFileChoiceSetsTheReadSizeToTheBoardFlashFilesLength) {
  UseChip("GZL100KG6AE");
  const std::string ldrom = WriteBin("ld.bin", Bytes(0x80, 91));
  // A big-endian file is read to its last whole word, as the flash holds it.
  const struct {
    bool withSpiFile, big;
    uint32_t expected;
  } cases[] = {{true, false, 0x345u}, {true, true, 0x348u}, {false, false, 0u}};
  for (const auto& c : cases) {
    const bool withSpiFile = c.withSpiFile;
    SCOPED_TRACE(testing::Message() << withSpiFile << " " << c.big);
    config.Wozrik_file_spi = withSpiFile ? WriteBin("spi.bin", Bytes(0x345, 92)) : std::string();
    config.Wozrik_spi_bigendian = c.big;
    config.Wozrik_spi_size = 0x1000;
    CDialog_Fyndor d(&config, nullptr, flows::kSeriesGanzolir, flows::kSeriesGanzolir);
    host.OnNextModal([&](CDialog&) {
      d.TakeRegionFile(families::kTzFileLdrom, ldrom);
      // The file's size text: its size, byte sum and CRC-32.
      CString sizeText;
      d.GetDlgItemText(families::kTazrenRegionControls[families::kTzFileLdrom].size, sizeText);
      const std::vector<uint8_t> ldromBytes = Bytes(0x80, 91);
      uint32_t sum = 0;
      for (uint8_t b : ldromBytes) sum += b;
      EXPECT_EQ(sizeText.str(), text::SafeFormat("size: 128 Bytes, checksum/crc32: %04x/%08x", sum & 0xFFFFu,
                                                 Crc32(0, ldromBytes.data(), ldromBytes.size())));
      const uint32_t expected = c.expected;
      EXPECT_EQ(config.Wozrik_spi_size, expected);
      CString text;
      d.GetDlgItemText(families::IDC_FY_SPI_READ_SIZE, text);
      // The digits alone: the label before the edit ends in "0x".
      EXPECT_EQ(text.str(), text::SafeFormat("%08X", expected));
      // The start address the same way, taken on a 4-byte step.
      d.SetDlgItemText(families::IDC_FY_SPI_START, "0x12347");
      d.OnExtFieldsDone();
      d.GetDlgItemText(families::IDC_FY_SPI_START, text);
      EXPECT_EQ(text.str(), "00012344");
      EXPECT_EQ(config.Wozrik_spi_address, 0x12344u);
      d.EndDialog(IDOK);
    });
    EXPECT_EQ(d.DoModal(), IDOK);
  }
}

// The on-chip rows' three labels in the window's sequence make the APROM file
// the adapter's firmware image; the board flash's label takes no part.
TEST_F(FyndorWindowTest, TheThreeOnChipLabelsMakeTheApromFileTheFirmwareImage) {
  UseChip("GZL100KG6AE");
  config.Wozrik_file_aprom = WriteBin("fw.bin", {1, 2, 3, 4});
  CDialog_Fyndor d(&config, nullptr, flows::kSeriesGanzolir, flows::kSeriesGanzolir);
  host.OnNextModal([&](CDialog&) {
    for (int id : {families::IDC_TZ_NAME_DFLASH, families::IDC_TZ_NAME_LDROM, families::IDC_TZ_NAME_SPROM})
      ui::ClickDlgItem(d, id);
    EXPECT_FALSE(d.m_ProjectConfig.m_sessionFlag);
    // The board flash's label between them left no mark.
    ui::ClickDlgItem(d, families::IDC_TZ_NAME_APROM);
    EXPECT_TRUE(d.m_ProjectConfig.m_sessionFlag);
    EXPECT_NE(d.m_ProjectConfig.m_sessionText[CAppConfig_All::kSessionFirmwareImage].find("fw.bin"), std::string::npos);
    d.EndDialog(IDOK);
  });
  EXPECT_EQ(d.DoModal(), IDOK);
}

// The forced erase of the window (outside a batch) goes round its clocks until
// the chip takes the erase: a chip that refuses more attempts than three
// rounds of the four clocks is erased all the same, the chip read again.
TEST_F(FyndorWindowTest, TheForcedEraseGoesOnPastThreeRoundsUntilTheChipIsErased) {
  if (!HaveSpiImages()) GTEST_SKIP() << "target images not built";
  UseChip(kFyndorCases[0].part);
  ASSERT_TRUE(chip->Load(0, Bytes(0x200, 61)));
  CDialog_Fyndor d(&config, nullptr, kFyndorCases[0].series, kFyndorCases[0].series);
  host.OnNextModal([&](CDialog&) {
    ui::ClickDlgItem(d, IDC_CONNECT);
    ASSERT_TRUE(Connected(d));
    adapter->FailChipErases(3 * 4 + 2);
    const size_t before = host.MessageBoxes().size();
    d.SendMessage(WM_COMMAND, ID_OPERATION_ERASE_CHIP, 0);
    EXPECT_TRUE(PumpUntil([&] { return host.MessageBoxes().size() >= before + 2 && d.IsState(kStateConnected); }));
    DisconnectAndClose(d);
  });
  EXPECT_EQ(d.DoModal(), IDOK);
  const std::vector<std::string> boxes = BoxTexts();
  ASSERT_FALSE(boxes.empty());
  EXPECT_EQ(boxes.back(), LoadResString(IDS_MSG_ERASECHIP_SENT, "IDS_MSG_ERASECHIP_SENT").str());
  EXPECT_EQ(chip->Peek(0, 0x200), std::vector<uint8_t>(0x200, 0xFF));
}

// The image file for a card is an offline operation, Offline Mode ticked or
// not: the data flash chosen while the CONFIG0 shown has bit 0 set (the data
// flash off) is refused at the command, before the board flash's file that is
// missing after it; the window stays connected and writes no file.
TEST_F(FyndorWindowTest, TheImageFileCommandIsRefusedForADataFlashSwitchedOff) {
  if (!HaveSpiImages()) GTEST_SKIP() << "target images not built";
  UseChip(kFyndorCases[0].part);
  const sim::ChipRegion* aprom = chip->Profile().FindRegion("APROM");
  ASSERT_NE(aprom, nullptr);
  // The chip with its data flash on (CONFIG0 bit 0 clear) over the APROM's top half.
  const uint32_t dataFlashBase = aprom->base + aprom->size / 2;
  ASSERT_TRUE(LoadChipConfig(std::vector<uint32_t>{0xFFFFFFFEu, dataFlashBase}));
  config.Wozrik_program_ldrom = config.Wozrik_program_aprom = config.Wozrik_program_config = false;
  config.Wozrik_file_nvm = WriteBin("data.bin", Bytes(0x100, 64));
  config.Wozrik_program_nvm = true;
  config.Wozrik_file_spi = "";
  config.Wozrik_program_spi = true;
  config.Wozrik_program_option_erase = config.Wozrik_program_option_write = true;
  config.Wozrik_program_option_offline_specific_program = false;
  config.Wozrik_program_option_offline_mode = false;
  config.Wozrik_program_option_serial_number = false;
  config.Wozrik_program_option_use_offline_mode_password = false;
  config.Wozrik_program_option_offline_limit = false;
  const fs::path folder = home_ / "card";
  fs::create_directories(folder);
  CDialog_Fyndor d(&config, nullptr, kFyndorCases[0].series, kFyndorCases[0].series);
  d.m_bBatchQuestionSuppressed = 1;
  d.m_bConfirmSuppressed = 1;
  bool told = false, stayed = false;
  host.OnNextModal([&](CDialog&) {
    ui::ClickDlgItem(d, IDC_CONNECT);
    ASSERT_TRUE(Connected(d));
    d.SetDlgItemText(families::IDC_FAMILY_CONFIG0, "FFFFFFFF");
    const size_t before = host.MessageBoxes().size();
    host.AnswerFileDialog(folder.string());
    d.SendMessage(WM_COMMAND, ID_TOOL_OFFLINE_FILE, 0);
    // Told by the command itself, nothing handed to the worker.
    told = host.MessageBoxes().size() > before;
    stayed = d.IsState(kStateConnected);
    DisconnectAndClose(d);
  });
  EXPECT_EQ(d.DoModal(), IDOK);
  EXPECT_TRUE(told);
  EXPECT_TRUE(stayed) << WorkerStateName(d.GetState());
  ASSERT_FALSE(BoxTexts().empty());
  EXPECT_EQ(BoxTexts().front(), "The write address or size exceeds the range of Data Flash!");
  EXPECT_TRUE(fs::is_empty(folder));
}

}  // namespace
}  // namespace quillon::test
