// The Cazmir window: the board's external flash is a row of every part, and a
// Start writes its file at the start address the window shows.
#include <algorithm>
#include <fstream>

#include "common/hex_sums.hpp"
#include "config/config.hpp"
#include "dialogs/base/dialog_message.hpp"
#include "dialogs/families/cazmir/dialog_cazmir.hpp"
#include "dialogs/settings/config_frame.hpp"
#include "dialogs/settings/options/program_option_model.hpp"
#include "flows/families/cazmir.hpp"
#include "platform/text/safe_format.hpp"
#include "sim/target/sim_target.hpp"
#include "tests/dialogs_families/board_flash_window_fixture.hpp"
#include "tests/dialogs_families/gate_endpoint.hpp"
#include "tests/support/posts_handled.hpp"
#include "tests/support/random_bytes.hpp"

namespace quillon::test {
namespace {

class CazmirWindowTest : public BoardFlashWindowTest {
 protected:
  void SetUp() override {
    BoardFlashWindowTest::SetUp();
    UseChip("AZX702KE2AE");
  }
  static bool HaveExtImages() {
    return fs::exists(fs::path(QUILLON_BINARY_DIR) / "FlashAlgorithm_Cazmir_Ext_Balqor.a");
  }
};

TEST_F(CazmirWindowTest, AStartWritesTheExternalFlashFileAtItsStartAddress) {
  if (!HaveExtImages()) GTEST_SKIP() << "target images not built";
  const std::vector<uint8_t> image = Bytes(0x300, 41);
  const std::string file = WriteBin("ext.bin", image);
  config.cazmir_program_ldrom = config.cazmir_program_aprom = config.cazmir_program_nvm = false;
  config.cazmir_program_config = false;
  config.cazmir_file_ext = file;
  config.cazmir_program_ext = true;
  config.cazmir_ext_address = 0x2000;
  config.cazmir_program_option_erase = config.cazmir_program_option_write = true;
  config.cazmir_program_option_verify = true;
  config.cazmir_program_option_offline_mode = false;
  const uint32_t apromBefore = chip->Peek(0, 4)[0];

  CDialog_Cazmir d(&config, nullptr, flows::kSeriesBovzenar, flows::kSeriesBovzenar);
  d.m_bBatchQuestionSuppressed = 1;
  d.m_bConfirmSuppressed = 1;
  RunSteps steps;
  steps.onConnected = [&] {
    // Offered on this part though its memory map has no SPI window.
    EXPECT_TRUE(d.GetDlgItem(families::IDC_CZ_CHECK_EXT)->IsWindowEnabled());
    EXPECT_EQ(d.IsDlgButtonChecked(families::IDC_CZ_CHECK_EXT), BST_CHECKED);
  };
  const bool done = ConnectAndStart(d, steps);
  ASSERT_TRUE(done);
  EXPECT_EQ(host.MessageBoxes().back().text, "Programming flash, OK!") << BoxTexts().back();
  // The start address the window showed as "0x00002000" is the one written to.
  EXPECT_EQ(config.cazmir_ext_address, 0x2000u);
  EXPECT_EQ(chip->ExternalFlash()->Read(0x2000, static_cast<uint32_t>(image.size())), image);
  EXPECT_EQ(chip->Peek(0, 4)[0], apromBefore);
}

// The Options opened on the connected window, Program ticked there and OK:
// the window goes on, and its next Start writes the board flash file, which
// the erase-only Start chosen before would not.
TEST_F(CazmirWindowTest, TheOptionsChosenInTheWindowAreTheNextStartsOptions) {
  if (!HaveExtImages()) GTEST_SKIP() << "target images not built";
  const std::vector<uint8_t> image = Bytes(0x180, 42);
  config.cazmir_program_ldrom = config.cazmir_program_aprom = config.cazmir_program_nvm = false;
  config.cazmir_program_config = false;
  config.cazmir_file_ext = WriteBin("ext.bin", image);
  config.cazmir_program_ext = true;
  config.cazmir_ext_address = 0x1000;
  config.cazmir_program_option_erase = true;
  config.cazmir_program_option_write = false;
  config.cazmir_program_option_verify = true;
  config.cazmir_program_option_offline_mode = false;
  CDialog_Cazmir d(&config, nullptr, flows::kSeriesBovzenar, flows::kSeriesBovzenar);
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
  ASSERT_TRUE(ConnectAndStart(d, steps));
  EXPECT_TRUE(optionsShown);
  EXPECT_TRUE(config.cazmir_program_option_write);
  EXPECT_EQ(host.MessageBoxes().back().text, "Programming flash, OK!") << BoxTexts().back();
  EXPECT_EQ(chip->ExternalFlash()->Read(0x1000, static_cast<uint32_t>(image.size())), image);
}

// A Start of the board's flash alone: an erase without a write takes the
// whole board flash and checks it whole, partial erase or not; with a write
// and the serial number, the file lands at its start address and the serial
// number in the chip's page that holds it. The chip's other bytes stay. The
// number moves on after every pass with its option on.
TEST_F(CazmirWindowTest, AStartOfTheBoardFlashAloneErasesItWholeAndPutsTheSerialNumberIntoTheChip) {
  if (!HaveExtImages()) GTEST_SKIP() << "target images not built";
  const std::shared_ptr<sim::SpiFlash> flash = chip->ExternalFlash();
  const uint32_t flashSize = flash->Size();
  const std::vector<uint8_t> held = Bytes(flashSize, 43), app = Bytes(0x2000, 44), image = Bytes(0x240, 45);
  constexpr uint32_t kSerialAddress = 0x1000u, kSerial = 0x0A0B0C0Du;
  const struct {
    const char* name;
    bool write, partialErase, serialNumber;
  } rows[] = {{"erase only, whole chip", false, false, false},
              {"erase only, partial", false, true, false},
              {"erase only with the serial number, partial", false, true, true},
              {"erase and write with the serial number, whole chip", true, false, true},
              {"erase and write with the serial number, partial", true, true, true}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    ASSERT_TRUE(flash->Load(0, held));
    ASSERT_TRUE(chip->Load(0, app));
    config.cazmir_program_ldrom = config.cazmir_program_aprom = config.cazmir_program_nvm = false;
    config.cazmir_program_config = false;
    config.cazmir_file_ext = WriteBin("ext.bin", image);
    config.cazmir_program_ext = true;
    config.cazmir_ext_address = 0x3100;
    config.cazmir_program_option_erase = true;
    config.cazmir_program_option_write = row.write;
    config.cazmir_program_option_verify = true;
    config.cazmir_program_option_offline_specific_program = row.partialErase;
    config.cazmir_program_option_serial_number = row.serialNumber;
    config.cazmir_program_option_sn_address = kSerialAddress;
    config.cazmir_program_option_sn_start = kSerial;
    config.cazmir_program_option_offline_mode = false;
    CDialog_Cazmir d(&config, nullptr, flows::kSeriesBovzenar, flows::kSeriesBovzenar);
    d.m_bBatchQuestionSuppressed = 1;
    d.m_bConfirmSuppressed = 1;
    ASSERT_TRUE(ConnectAndStart(d));
    EXPECT_EQ(host.MessageBoxes().back().text, "Programming flash, OK!") << BoxTexts().back();
    std::vector<uint8_t> board = row.write && row.partialErase ? held : std::vector<uint8_t>(flashSize, 0xFF);
    if (row.write) std::copy(image.begin(), image.end(), board.begin() + 0x3100);
    EXPECT_TRUE(flash->Read(0, flashSize) == board);
    std::vector<uint8_t> chipBytes = app;
    if (row.serialNumber && row.write)
      for (uint32_t i = 0; i < 4; ++i) chipBytes[kSerialAddress + i] = static_cast<uint8_t>(kSerial >> (8 * i));
    EXPECT_EQ(chip->Peek(0, static_cast<uint32_t>(app.size())), chipBytes);
    // The next chip takes the next number, after an erase-only pass as well.
    EXPECT_EQ(config.cazmir_program_option_sn_start, row.serialNumber ? kSerial + 1 : kSerial);
  }
}

// The CONFIG check names the Bovzenar parts' risky words only when the Start
// writes them; no other series gets it, and an erase of the words adds no note
// on the pins' initial state.
TEST_F(CazmirWindowTest, TheConfigCheckIsTheBovzenarPartsAndOnlyWithProgram) {
  if (!HaveExtImages()) GTEST_SKIP() << "target images not built";
  struct Case {
    const char* part;
    uint32_t series;
    bool write, check;
  } const cases[] = {{"AZX702KE2AE", flows::kSeriesBovzenar, true, true},
                     {"AZX702KE2AE", flows::kSeriesBovzenar, false, false},
                     {"DVX102KE2AE", flows::kSeriesDulzeran, true, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.part << " write " << c.write);
    UseChip(c.part);
    config.cazmir_program_ldrom = config.cazmir_program_aprom = config.cazmir_program_nvm = false;
    config.cazmir_program_ext = false;
    config.cazmir_program_config = true;
    config.cazmir_program_option_erase = true;
    config.cazmir_program_option_write = c.write;
    // Verify off: the confirmation always has an item, and is cancelled.
    config.cazmir_program_option_verify = false;
    config.cazmir_program_option_offline_mode = false;
    CDialog_Cazmir d(&config, nullptr, c.series, c.series);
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
    ASSERT_TRUE(ConnectAndStart(d, steps));
    EXPECT_EQ(confirmation.find("Please check if the configuration options is correct") != std::string::npos, c.check)
        << confirmation;
    EXPECT_EQ(confirmation.find("I/O initial state"), std::string::npos) << confirmation;
  }
}

// A big-endian file reaches the board's flash word by word with each word's
// bytes turned, its last word padded with erased bytes.
TEST_F(CazmirWindowTest, ABigEndianFileIsWrittenWordByWordReversed) {
  if (!HaveExtImages()) GTEST_SKIP() << "target images not built";
  const std::vector<uint8_t> image = Bytes(0x101, 42);
  const std::string file = WriteBin("ext_be.bin", image);
  config.cazmir_program_ldrom = config.cazmir_program_aprom = config.cazmir_program_nvm = false;
  config.cazmir_program_config = false;
  config.cazmir_file_ext = file;
  config.cazmir_program_ext = true;
  config.cazmir_ext_address = 0x3000;
  config.cazmir_ext_bigendian = true;
  config.cazmir_program_option_erase = config.cazmir_program_option_write = true;
  config.cazmir_program_option_verify = true;
  config.cazmir_program_option_offline_mode = false;

  CDialog_Cazmir d(&config, nullptr, flows::kSeriesBovzenar, flows::kSeriesBovzenar);
  d.m_bBatchQuestionSuppressed = 1;
  d.m_bConfirmSuppressed = 1;
  RunSteps steps;
  steps.beforeConnect = [&] { EXPECT_EQ(d.IsDlgButtonChecked(families::IDC_CZ_BIG_ENDIAN), BST_CHECKED); };
  const bool done = ConnectAndStart(d, steps);
  ASSERT_TRUE(done);
  EXPECT_EQ(host.MessageBoxes().back().text, "Programming flash, OK!") << BoxTexts().back();
  const std::vector<uint8_t> expected = WordsTurned(image);
  ASSERT_EQ(expected.size(), 0x104u);
  EXPECT_EQ(chip->ExternalFlash()->Read(0x3000, 0x104), expected);
}

// The file view shows a big-endian external file as it goes to the flash
// (whole words, each word's bytes turned); a change of byte order shows the
// file again in the new order.
TEST_F(CazmirWindowTest, TheFileViewShowsABigEndianFileTurned) {
  const std::vector<uint8_t> image = Bytes(0x102, 43);
  const std::vector<uint8_t> turned = WordsTurned(image);
  const std::string file = WriteBin("ext_view.bin", image);
  for (const bool big : {true, false}) {
    SCOPED_TRACE(big ? "big-endian" : "little-endian");
    config.cazmir_file_ext = file;
    config.cazmir_ext_bigendian = big;
    CDialog_Cazmir d(&config, nullptr, flows::kSeriesBovzenar, flows::kSeriesBovzenar);
    auto shown = [&] {
      const auto bytes = d.Views().Shown(families::ViewGroup::File, 3);
      return std::vector<uint8_t>(bytes.begin(), bytes.end());
    };
    host.OnNextModal([&](CDialog&) {
      EXPECT_EQ(shown(), big ? turned : image);
      // The file's text: its size, byte sum and CRC-32, of the file as it is.
      uint32_t sum = 0;
      for (uint8_t b : image) sum += b;
      EXPECT_EQ(Text(d, families::IDC_CZ_EXT_SIZE),
                text::SafeFormat("size: %d Bytes, checksum/crc32: %04x/%08x", int(image.size()), sum & 0xFFFFu,
                                 Crc32(0, image.data(), image.size())));
      d.CheckDlgButton(families::IDC_CZ_LITTLE_ENDIAN, big ? 1 : 0);
      d.CheckDlgButton(families::IDC_CZ_BIG_ENDIAN, big ? 0 : 1);
      d.OnEndianness();
      EXPECT_EQ(config.cazmir_ext_bigendian, !big);
      EXPECT_EQ(shown(), big ? image : turned);
      d.EndDialog(IDOK);
    });
    EXPECT_EQ(d.DoModal(), IDOK);
  }
}

// "Refresh EXT" in the board flash's file and on-board views takes its file
// again from disk, shown in the chosen byte order.
TEST_F(CazmirWindowTest, RefreshExtTakesTheBoardFlashFileAgainInItsByteOrder) {
  config.cazmir_file_ext = WriteBin("ext_refresh.bin", Bytes(0x40, 51));
  config.cazmir_ext_bigendian = true;
  CDialog_Cazmir d(&config, nullptr, flows::kSeriesBovzenar, flows::kSeriesBovzenar);
  auto shown = [&] {
    const auto bytes = d.Views().Shown(families::ViewGroup::File, 3);
    return std::vector<uint8_t>(bytes.begin(), bytes.end());
  };
  host.OnNextModal([&](CDialog&) {
    for (auto group : {families::ViewGroup::File, families::ViewGroup::OnBoard, families::ViewGroup::Offline}) {
      CDialogHex* view = d.Views().View(group, 3);
      ASSERT_NE(view, nullptr);
      EXPECT_EQ(view->m_bExtRefresh != FALSE, group != families::ViewGroup::Offline);
    }
    WriteBin("ext_refresh.bin", Bytes(0x40, 52));
    d.PostMessage(WM_PROGRESS, kCodeReloadExternal, 0);
    EXPECT_TRUE(PumpUntil([&] { return PostsHandled() && shown() == WordsTurned(Bytes(0x40, 52)); }));
    d.EndDialog(IDOK);
  });
  EXPECT_EQ(d.DoModal(), IDOK);
}

// The board's flash is read only after Refresh EXT, and that connect reads the
// board flash alone: the chip's views keep what Refresh read into them. The
// Connect button's connect reads neither; Refresh reads the chip, not the board.
TEST_F(CazmirWindowTest, OnlyRefreshExtReadsTheBoardFlashAndItLeavesTheChipViews) {
  if (!HaveExtImages()) GTEST_SKIP() << "target images not built";
  const std::vector<uint8_t> board = Bytes(0x300, 53), app = Bytes(0x400, 54);
  ASSERT_TRUE(chip->ExternalFlash()->Load(0x2000, board));
  ASSERT_TRUE(chip->Load(0, app));
  config.cazmir_ext_address = 0x2000;
  config.cazmir_ext_size = static_cast<uint32_t>(board.size());
  CDialog_Cazmir d(&config, nullptr, flows::kSeriesBovzenar, flows::kSeriesBovzenar);
  auto shown = [&](int view, size_t length) {
    const auto bytes = d.Views().Shown(families::ViewGroup::OnBoard, view);
    return std::vector<uint8_t>(bytes.begin(), bytes.begin() + static_cast<ptrdiff_t>(std::min(length, bytes.size())));
  };
  constexpr int kApromView = 1, kExtView = 3;
  host.OnNextModal([&](CDialog&) {
    ui::ClickDlgItem(d, IDC_CONNECT);
    ASSERT_TRUE(Connected(d)) << WorkerStateName(d.GetState());
    EXPECT_TRUE(shown(kExtView, board.size()).empty());
    EXPECT_TRUE(shown(kApromView, app.size()).empty());
    d.PostMessage(WM_PROGRESS, kCodeReloadRegions, 0);
    EXPECT_TRUE(PumpUntil([&] { return Connected(d) && shown(kApromView, app.size()) == app; }));
    EXPECT_TRUE(shown(kExtView, board.size()).empty());
    d.PostMessage(WM_PROGRESS, kCodeReloadExternal, 0);
    EXPECT_TRUE(PumpUntil([&] { return Connected(d) && shown(kExtView, board.size()) == board; }));
    EXPECT_EQ(shown(kApromView, app.size()), app);
    // Shown at the addresses it was read from.
    const CDialogHex* view = d.Views().View(families::ViewGroup::OnBoard, kExtView);
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->m_uBaseAddress, 0x2000u);
    d.PostMessage(WM_PROGRESS, kCodeReloadRegions, 0);
    EXPECT_TRUE(PumpUntil([&] { return Connected(d) && shown(kExtView, board.size()).empty(); }));
    EXPECT_EQ(shown(kApromView, app.size()), app);
    ui::ClickDlgItem(d, IDC_CONNECT);
    EXPECT_TRUE(PumpUntil([&] { return d.IsState(kStateDisconnected); }));
    d.EndDialog(IDOK);
  });
  EXPECT_EQ(d.DoModal(), IDOK);
}

// Without a chip the Setting button opens each series' configuration dialog
// for its own flash size; the Naxvol and Rozvelin series first offer the
// part-size popup, whose choice gives the small or the large parts' size and
// becomes its marked item.
TEST_F(CazmirWindowTest, WithoutAChipTheSettingOpensEachDialogForItsOwnFlashSize) {
  adapter->SetTargetPresent(false);
  const struct {
    uint32_t series;
    UINT popupCommand;  // 0: no popup
    uint64_t flash;
  } rows[] = {{flows::kSeriesBovzenar, 0, 0x23400},     {flows::kSeriesBextoral, 0, 0x23400},
              {flows::kSeriesZervolax, 0, 0x10000},     {flows::kSeriesDulzeran, 0, 0x20000},
              {flows::kSeriesNaxvol, 8000, 0x80000},    {flows::kSeriesNaxvol, 8001, 0x180000},
              {flows::kSeriesRozvelin, 8001, 0x180000}, {flows::kSeriesElzara, 0, 0x10000},
              {flows::kSeriesArgozi, 0, 0x50000}};
  for (const auto& row : rows) {
    SCOPED_TRACE(testing::Message() << row.series << " " << row.popupCommand);
    CDialog_Cazmir d(&config, nullptr, row.series, row.series);
    uint64_t shown = 0;
    int markedAtOpen = -2, markedAfter = -2;
    size_t popups = 0;
    host.OnNextModal([&](CDialog&) {
      markedAtOpen = d.PartGroupPopup().CheckedPosition();
      ui::ClickDlgItem(d, IDC_CONNECT);
      ASSERT_TRUE(PumpUntil([&] {
        return PostsHandled() && d.IsState(kStateCheckTarget) &&
               d.GetDlgItem(families::IDC_FAMILY_SETTING)->IsWindowEnabled();
      }));
      const size_t popupsBefore = host.PopupMenus().size();
      if (row.popupCommand) host.ChoosePopupCommand(row.popupCommand);
      host.OnNextModal([&](CDialog& box) {
        auto* frame = dynamic_cast<CConfigFrame*>(&box);
        shown = frame ? frame->m_uFlashSize : 0;
        ui::ClickDlgItem(box, IDOK);
      });
      ui::ClickDlgItem(d, families::IDC_FAMILY_SETTING);
      ASSERT_TRUE(PumpUntil([&] { return PostsHandled(); }));
      popups = host.PopupMenus().size() - popupsBefore;
      markedAfter = d.PartGroupPopup().CheckedPosition();
      ui::ClickDlgItem(d, IDC_CONNECT);
      ASSERT_TRUE(PumpUntil([&] { return d.IsState(kStateDisconnected); }));
      d.EndDialog(IDOK);
    });
    EXPECT_EQ(d.DoModal(), IDOK);
    EXPECT_EQ(shown, row.flash);
    EXPECT_EQ(popups, row.popupCommand ? 1u : 0u);
    EXPECT_EQ(markedAtOpen, row.popupCommand ? 0 : -1);
    EXPECT_EQ(markedAfter, row.popupCommand ? static_cast<int>(row.popupCommand - 8000) : -1);
  }
}

// The board flash's offline view is offered only with an adapter whose
// offline storage keeps the board flash (at least 8 MiB); the chip's own
// offline views whatever the adapter.
TEST_F(CazmirWindowTest, TheBoardFlashOfflineViewNeedsAnAdapterThatKeepsIt) {
  const struct {
    uint32_t capacity;
    bool offered;
  } rows[] = {{0x800000u, true}, {0x7FFFFFu, false}, {0x40000u, false}};
  for (const auto& row : rows) {
    SCOPED_TRACE(testing::Message() << std::hex << row.capacity);
    UseChip("AZX702KE2AE", row.capacity);
    CDialog_Cazmir d(&config, nullptr, flows::kSeriesBovzenar, flows::kSeriesBovzenar);
    host.OnNextModal([&](CDialog&) {
      ui::ClickDlgItem(d, IDC_CONNECT);
      ASSERT_TRUE(PumpUntil([&] { return PostsHandled() && Connected(d); })) << WorkerStateName(d.GetState());
      const CDialogHex* ext = d.Views().View(families::ViewGroup::Offline, 3);
      const CDialogHex* aprom = d.Views().View(families::ViewGroup::Offline, 1);
      ASSERT_TRUE(ext && aprom);
      EXPECT_EQ(ext->IsWindowEnabled() != FALSE, row.offered);
      EXPECT_TRUE(aprom->IsWindowEnabled());
      ui::ClickDlgItem(d, IDC_CONNECT);
      EXPECT_TRUE(PumpUntil([&] { return d.IsState(kStateDisconnected); }));
      d.EndDialog(IDOK);
    });
    EXPECT_EQ(d.DoModal(), IDOK);
  }
}

// The SPI interface menu under "&Device": the series' interfaces, the one
// the series starts on marked; a command chooses another.
TEST_F(CazmirWindowTest, TheSpiInterfaceMenuOffersTheSeriesInterfaces) {
  struct Case {
    uint32_t series;
    int items;
    int marked;  // -1: none
  };
  for (const Case c : {Case{flows::kSeriesZervolax, 7, 3}, Case{flows::kSeriesCadvorix, 3, 1},
                       Case{flows::kSeriesArgozi, 3, 2}, Case{flows::kSeriesBextoral, 1, -1}}) {
    SCOPED_TRACE(c.series);
    CDialog_Cazmir d(&config, nullptr, c.series, c.series);
    host.OnNextModal([&](CDialog&) {
      CMenu* spi = DeviceSpiMenu(d);
      ASSERT_NE(spi, nullptr);
      EXPECT_EQ(spi->GetMenuItemCount(), c.items);
      for (int i = 0; i < c.items; ++i)
        EXPECT_EQ((spi->GetMenuState(static_cast<UINT>(i), MF_BYPOSITION) & MF_CHECKED) != 0, i == c.marked) << i;
      if (c.marked >= 0) {
        EXPECT_EQ(d.SpiIndex(), c.marked);
      }
      // A command of an interface the series has moves the choice; one it
      // lacks leaves it.
      d.OnSpiInterface(families::kSpiFlashMenuCommands[0]);
      EXPECT_EQ(d.SpiIndex(), 0);
      d.OnSpiInterface(families::kSpiFlashMenuCommands[6]);
      EXPECT_EQ(d.SpiIndex(), c.items == 7 ? 6 : 0);
      d.EndDialog(IDOK);
    });
    EXPECT_EQ(d.DoModal(), IDOK);
  }
}

// The external flash row's label is the fourth "File Name:" label: only the
// four-label sequence, ending in the on-chip labels' three, makes the APROM
// file the adapter's firmware image; the three alone do nothing here.
TEST_F(CazmirWindowTest, TheExternalFlashLabelTakesPartInTheFirmwareLabelSequence) {
  config.cazmir_file_aprom = WriteBin("fw.bin", {1, 2, 3, 4});
  CDialog_Cazmir d(&config, nullptr, flows::kSeriesBovzenar, flows::kSeriesBovzenar);
  host.OnNextModal([&](CDialog&) {
    for (int id : {families::IDC_TZ_NAME_DFLASH, families::IDC_TZ_NAME_LDROM, families::IDC_TZ_NAME_APROM})
      ui::ClickDlgItem(d, id);
    EXPECT_FALSE(d.m_ProjectConfig.m_sessionFlag);
    for (int id : std::initializer_list<int>{families::IDC_CZ_NAME_EXT, families::IDC_TZ_NAME_DFLASH,
                                             families::IDC_TZ_NAME_LDROM})
      ui::ClickDlgItem(d, id);
    EXPECT_FALSE(d.m_ProjectConfig.m_sessionFlag);
    ui::ClickDlgItem(d, families::IDC_TZ_NAME_APROM);
    EXPECT_TRUE(d.m_ProjectConfig.m_sessionFlag);
    EXPECT_NE(d.m_ProjectConfig.m_sessionText[CAppConfig_All::kSessionFirmwareImage].find("fw.bin"), std::string::npos);
    d.EndDialog(IDOK);
  });
  EXPECT_EQ(d.DoModal(), IDOK);
}

// The Options dialog takes the audio chips' rules on every series: the
// whole-chip erase and the serial number are offered (on a variant-1 series
// too), and the partial-erase choice is kept as the box leaves it.
TEST_F(CazmirWindowTest, TheOptionsOfferTheWholeChipEraseAndTheSerialNumberOnEverySeries) {
  const struct {
    uint32_t series;
    const char* part;
  } rows[] = {{flows::kSeriesBovzenar, "AZX702KE2AE"},
              {flows::kSeriesZervolax, "ZVX101KE2AE"},
              {flows::kSeriesArgozi, "ZYV901KE2AE"}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.part);
    UseChip(row.part);
    config.cazmir_program_option_offline_mode = false;
    config.cazmir_program_option_offline_specific_program = false;
    CDialog_Cazmir d(&config, nullptr, row.series, row.series);
    d.m_bBatchQuestionSuppressed = 1;
    bool opened = false, wholeChipOffered = false, wholeChip = false, serialOffered = false;
    host.OnNextModal([&](CDialog&) {
      ui::ClickDlgItem(d, IDC_CONNECT);
      ASSERT_TRUE(Connected(d)) << (BoxTexts().empty() ? "" : BoxTexts().back());
      host.OnNextModal([&](CDialog& o) {
        opened = true;
        wholeChipOffered = o.GetDlgItem(settings::ProgramOptionModel::kEraseWholeChip)->IsWindowEnabled();
        wholeChip = o.IsDlgButtonChecked(settings::ProgramOptionModel::kEraseWholeChip) == BST_CHECKED;
        serialOffered = o.GetDlgItem(settings::ProgramOptionModel::kWriteSn)->IsWindowEnabled();
        ui::ClickDlgItem(o, IDOK);
      });
      ui::ClickDlgItem(d, families::IDC_FAMILY_OPTIONS);
      EXPECT_TRUE(PumpUntil([&] { return PostsHandled() && opened; }));
      ui::ClickDlgItem(d, IDC_CONNECT);
      EXPECT_TRUE(PumpUntil([&] { return d.IsState(kStateDisconnected); }));
      d.EndDialog(IDOK);
    });
    EXPECT_EQ(d.DoModal(), IDOK);
    ASSERT_TRUE(opened);
    EXPECT_TRUE(wholeChipOffered);
    EXPECT_TRUE(wholeChip);
    EXPECT_TRUE(serialOffered);
    EXPECT_FALSE(config.cazmir_program_option_offline_specific_program);
  }
}

// A voltage changed in the Options goes out at once, with the supply as the
// setting has it: a target the adapter does not supply stays unsupplied.
TEST_F(CazmirWindowTest, AVoltageChangedInTheOptionsKeepsTheSupplySetting) {
  for (const bool supply : {false, true}) {
    SCOPED_TRACE(supply);
    sim::SimAdapterConfig pro;
    pro.pro = true;
    pro.voltageMask = 0xF;
    link::InProcessHub::Instance().DetachAll();
    adapter = std::make_shared<sim::SimAdapter>(pro, chip);
    link::InProcessHub::Instance().Attach("a0", adapter);
    config.cazmir_suppy_power = supply;
    config.cazmir_io_voltage_mv = 3300;
    CDialog_Cazmir d(&config, nullptr, flows::kSeriesBovzenar, flows::kSeriesBovzenar);
    d.m_bBatchQuestionSuppressed = 1;
    bool poweredAfter = !supply;
    uint32_t voltageAfter = 0;
    host.OnNextModal([&](CDialog&) {
      ui::ClickDlgItem(d, IDC_CONNECT);
      ASSERT_TRUE(Connected(d)) << (BoxTexts().empty() ? "" : BoxTexts().back());
      host.OnNextModal([&](CDialog& o) {
        ui::ClickDlgItem(o, settings::ProgramOptionModel::kVoltage50);
        ui::ClickDlgItem(o, IDOK);
      });
      ui::ClickDlgItem(d, families::IDC_FAMILY_OPTIONS);
      EXPECT_TRUE(PumpUntil([&] { return PostsHandled() && adapter->TargetVoltageMv() == 5000u; }));
      poweredAfter = adapter->TargetPowered();
      voltageAfter = adapter->TargetVoltageMv();
      ui::ClickDlgItem(d, IDC_CONNECT);
      EXPECT_TRUE(PumpUntil([&] { return d.IsState(kStateDisconnected); }));
      d.EndDialog(IDOK);
    });
    EXPECT_EQ(d.DoModal(), IDOK);
    EXPECT_EQ(voltageAfter, 5000u);
    EXPECT_EQ(config.cazmir_io_voltage_mv, 5000);
    EXPECT_EQ(poweredAfter, supply);
  }
}

// The forced erase of the window (outside a batch) goes round its clocks until
// the chip takes the erase: a chip that refuses more attempts than three
// rounds of the four clocks is erased all the same, the chip read again.
TEST_F(CazmirWindowTest, TheForcedEraseGoesOnPastThreeRoundsUntilTheChipIsErased) {
  if (!HaveExtImages()) GTEST_SKIP() << "target images not built";
  ASSERT_TRUE(chip->Load(0, Bytes(0x200, 61)));
  CDialog_Cazmir d(&config, nullptr, flows::kSeriesBovzenar, flows::kSeriesBovzenar);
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

// An offline Start that writes the data flash while the CONFIG0 the run
// leaves (without the partial erase: the one the window shows) has the data
// flash off is refused at the Start: the window stays connected and no image
// is built on the adapter.
TEST_F(CazmirWindowTest, AnOfflineStartOfTheDataFlashSwitchedOffIsRefusedAndTheWindowStaysConnected) {
  if (!HaveExtImages()) GTEST_SKIP() << "target images not built";
  config.cazmir_program_ldrom = config.cazmir_program_aprom = config.cazmir_program_ext = false;
  config.cazmir_program_config = false;
  config.cazmir_file_nvm = WriteBin("data.bin", Bytes(0x100, 62));
  config.cazmir_program_nvm = true;
  config.cazmir_program_option_erase = config.cazmir_program_option_write = true;
  config.cazmir_program_option_offline_specific_program = false;
  config.cazmir_program_option_offline_mode = true;
  config.cazmir_program_option_use_offline_mode_password = false;
  config.cazmir_program_option_offline_limit = false;
  // The chip with its data flash on (CONFIG0 bit 0 clear), its base at 124 KiB.
  ASSERT_TRUE(chip->Load(0x300000, std::vector<uint8_t>{0xFE, 0xFF, 0xFF, 0xFF, 0x00, 0xF0, 0x01, 0x00}));
  const std::vector<uint8_t> offlineBefore = adapter->OfflineFlash(0, 0x1000);
  CDialog_Cazmir d(&config, nullptr, flows::kSeriesBovzenar, flows::kSeriesBovzenar);
  d.m_bBatchQuestionSuppressed = 1;
  d.m_bConfirmSuppressed = 1;
  bool stayed = false;
  RunSteps steps;
  // The CONFIG0 shown with bit 0 set: the data flash off.
  steps.onConnected = [&] { d.SetDlgItemText(families::IDC_FAMILY_CONFIG0, "FFFFFFFF"); };
  steps.ended = [&] {
    if (BoxTexts().empty()) return false;
    if (BoxTexts().back() != "The write address or size exceeds the range of Data Flash!")
      return d.IsState(kStateConnected) || d.IsState(kStateNoAdapter);
    stayed = d.IsState(kStateConnected);
    return true;
  };
  EXPECT_TRUE(ConnectAndStart(d, steps)) << (BoxTexts().empty() ? "" : BoxTexts().back());
  EXPECT_TRUE(stayed) << WorkerStateName(d.GetState());
  EXPECT_EQ(adapter->OfflineFlash(0, 0x1000), offlineBefore);
}

// A run stopped (Disconnect) once its serial number is in the chip has used
// that number up: the number moves on, and the next Start writes the next one
// into the chip.
TEST_F(CazmirWindowTest, ARunStoppedAfterItsSerialNumberIsWrittenMovesTheNumberOn) {
  if (!HaveExtImages()) GTEST_SKIP() << "target images not built";
  constexpr uint32_t kSerialAddress = 0x1000u, kSerial = 0x5A6B7C8Du;
  const auto serialBytes = [](uint32_t n) {
    std::vector<uint8_t> b;
    for (uint32_t i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(n >> (8 * i)));
    return b;
  };
  const std::vector<uint8_t> app = Bytes(0x2000, 47);
  config.cazmir_program_ldrom = config.cazmir_program_nvm = config.cazmir_program_ext = false;
  config.cazmir_program_config = false;
  config.cazmir_file_aprom = WriteBin("app.bin", app);
  config.cazmir_program_aprom = true;
  config.cazmir_program_option_erase = config.cazmir_program_option_write = true;
  config.cazmir_program_option_verify = true;
  config.cazmir_program_option_offline_specific_program = true;
  config.cazmir_program_option_offline_mode = false;
  config.cazmir_program_option_serial_number = true;
  config.cazmir_program_option_sn_address = kSerialAddress;
  config.cazmir_program_option_sn_start = kSerial;
  auto gate = std::make_shared<GateEndpoint>(adapter);
  link::InProcessHub::Instance().DetachAll();
  link::InProcessHub::Instance().Attach("a0", gate);
  CDialog_Cazmir d(&config, nullptr, flows::kSeriesBovzenar, flows::kSeriesBovzenar);
  d.m_bBatchQuestionSuppressed = 1;
  d.m_bConfirmSuppressed = 1;
  bool held = false, stopped = false, again = false;
  std::vector<uint8_t> atStop;
  uint32_t numberAfterStop = 0;
  host.OnNextModal([&](CDialog&) {
    ui::ClickDlgItem(d, IDC_CONNECT);
    ASSERT_TRUE(Connected(d));
    // Held at the first request after the number reached the chip.
    gate->Arm([&] { return d.IsState(kStateProgram) && chip->Peek(kSerialAddress, 4) == serialBytes(kSerial); });
    ui::ClickDlgItem(d, families::IDC_FAMILY_START);
    held = PumpUntil([&] { return gate->Held(); });
    if (held) ui::ClickDlgItem(d, IDC_CONNECT);
    gate->Release();
    // The run's end is handled before the disconnected state's controls come.
    stopped =
        PumpUntil([&] { return PostsHandled() && d.IsState(kStateDisconnected) && Text(d, IDC_CONNECT) == "Connect"; });
    atStop = chip->Peek(kSerialAddress, 4);
    numberAfterStop = config.cazmir_program_option_sn_start;
    // The next Start, on the chip connected again.
    ui::ClickDlgItem(d, IDC_CONNECT);
    ASSERT_TRUE(Connected(d));
    host.ClearRecords();
    ui::ClickDlgItem(d, families::IDC_FAMILY_START);
    again = PumpUntil([&] { return PostsHandled() && !host.MessageBoxes().empty() && d.IsState(kStateConnected); });
    DisconnectAndClose(d);
  });
  EXPECT_EQ(d.DoModal(), IDOK);
  gate->Release();
  EXPECT_TRUE(held) << "the run was not met after its serial number";
  EXPECT_TRUE(stopped) << WorkerStateName(d.GetState());
  EXPECT_EQ(atStop, serialBytes(kSerial));
  EXPECT_EQ(numberAfterStop, kSerial + 1);
  ASSERT_TRUE(again);
  EXPECT_EQ(BoxTexts(), std::vector<std::string>{"Programming flash, OK!"});
  std::vector<uint8_t> want = app;
  const std::vector<uint8_t> next = serialBytes(kSerial + 1);
  std::copy(next.begin(), next.end(), want.begin() + kSerialAddress);
  EXPECT_EQ(chip->Peek(0, static_cast<uint32_t>(app.size())), want);
  EXPECT_EQ(config.cazmir_program_option_sn_start, kSerial + 2);
}

// The image file for a card is an offline operation too, Offline Mode ticked
// or not: with the data flash chosen and CONFIG0 shown with bit 0 set (the
// data flash off) it is refused at the command, the window stays connected
// and no file is written. The rows are checked in the window's order: a file
// missing before the data flash's row is told first, one after it is not
// reached.
TEST_F(CazmirWindowTest, TheImageFileCommandIsRefusedForADataFlashSwitchedOffInTheOrderOfTheRows) {
  if (!HaveExtImages()) GTEST_SKIP() << "target images not built";
  const std::string exceed = "The write address or size exceeds the range of Data Flash!";
  const struct {
    const char* name;
    bool ldromMissing, extMissing;
    std::string told;  // the start of the box's text
  } rows[] = {{"the data flash alone", false, false, exceed},
              {"the board flash's file missing after it", false, true, exceed},
              {"the LDROM's file missing before it", true, false, "Can not load LDROM file for programming!"}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    host.ClearRecords();
    config.cazmir_program_aprom = config.cazmir_program_config = false;
    config.cazmir_file_nvm = WriteBin("data.bin", Bytes(0x100, 63));
    config.cazmir_program_nvm = true;
    config.cazmir_program_ldrom = row.ldromMissing;
    config.cazmir_file_ldrom = "";
    config.cazmir_program_ext = row.extMissing;
    config.cazmir_file_ext = "";
    config.cazmir_program_option_erase = config.cazmir_program_option_write = true;
    config.cazmir_program_option_offline_specific_program = false;
    config.cazmir_program_option_offline_mode = false;
    config.cazmir_program_option_serial_number = false;
    config.cazmir_program_option_use_offline_mode_password = false;
    config.cazmir_program_option_offline_limit = false;
    // The chip with its data flash on (CONFIG0 bit 0 clear), its base at 124 KiB.
    ASSERT_TRUE(chip->Load(0x300000, std::vector<uint8_t>{0xFE, 0xFF, 0xFF, 0xFF, 0x00, 0xF0, 0x01, 0x00}));
    const fs::path folder = home_ / "card";
    fs::remove_all(folder);
    fs::create_directories(folder);
    CDialog_Cazmir d(&config, nullptr, flows::kSeriesBovzenar, flows::kSeriesBovzenar);
    d.m_bBatchQuestionSuppressed = 1;
    d.m_bConfirmSuppressed = 1;
    bool ended = false, stayed = false;
    host.OnNextModal([&](CDialog&) {
      ui::ClickDlgItem(d, IDC_CONNECT);
      ASSERT_TRUE(Connected(d));
      d.SetDlgItemText(families::IDC_FAMILY_CONFIG0, "FFFFFFFF");
      const size_t before = host.MessageBoxes().size();
      host.AnswerFileDialog(folder.string());
      d.SendMessage(WM_COMMAND, ID_TOOL_OFFLINE_FILE, 0);
      // Told by the command itself, nothing handed to the worker.
      ended = host.MessageBoxes().size() > before;
      stayed = d.IsState(kStateConnected);
      DisconnectAndClose(d);
    });
    EXPECT_EQ(d.DoModal(), IDOK);
    ASSERT_TRUE(ended);
    EXPECT_TRUE(stayed) << WorkerStateName(d.GetState());
    ASSERT_FALSE(BoxTexts().empty());
    EXPECT_EQ(BoxTexts().front().rfind(row.told, 0), 0u) << BoxTexts().front();
    EXPECT_TRUE(fs::is_empty(folder));
  }
}

}  // namespace
}  // namespace quillon::test
