// The Gorzak window: it names the connected part and its board flash, offers
// the SPI channel under "&Device", and a Start writes all three CONFIG words
// the window shows into the chip's next free slot.
#include <array>
#include <cstring>
#include <fstream>

#include "common/crypto/evp.hpp"
#include "config/config.hpp"
#include "dialogs/base/dialog_hex.hpp"
#include "dialogs/base/dialog_message.hpp"
#include "dialogs/families/gorzak/dialog_gorzak.hpp"
#include "dialogs/settings/options/program_option_model.hpp"
#include "flows/families/gorzak.hpp"
#include "flows/flow_texts.hpp"
#include "sim/target/sim_target.hpp"
#include "tests/dialogs_families/family_window_fixture.hpp"
#include "tests/support/posts_handled.hpp"

namespace quillon::test {
namespace {

class GorzakWindowTest : public FamilyWindowTest {
 protected:
  void SetUp() override {
    FamilyWindowTest::SetUp();
    link::InProcessHub::Instance().DetachAll();
    auto profile = sim::FindChip("GZK001KE2AE");
    ASSERT_TRUE(profile.has_value());
    chip = std::make_shared<sim::SimTarget>(*profile);
    if (!chip->ExternalFlash()) {
      ASSERT_TRUE(chip->AttachExternalFlash(std::make_shared<sim::SpiFlash>(0x400000u)));
    }
    adapter = std::make_shared<sim::SimAdapter>(sim::SimAdapterConfig{}, chip);
    link::InProcessHub::Instance().Attach("a0", adapter);
    ASSERT_TRUE(config.Load(GetDefaultConfigPath(0).c_str(), "project_v1"));
  }
  bool HaveImages() const { return fs::exists(fs::path(QUILLON_BINARY_DIR) / "FlashAlgorithm_Gorzak_Ext.a"); }
  // The window shows this set of CONFIG words: the history's only row.
  void ShowConfigWords(const std::array<uint32_t, 4>& words) {
    config.Gorzak_config_history.clear();
    config.Gorzak_config_history.push_back({words[0], words[1], words[2], words[3]});
  }
  // What a Start does: the CONFIG words and the key, never the board flash,
  // online; its erase and (as asked) write and verification.
  void ChooseStart(bool configWords, bool key, bool verify, bool write = true) {
    config.cazmir_program_config = configWords;
    config.cazmir_program_ext = false;
    config.Gorzak_program_securekey = key;
    config.cazmir_program_option_erase = true;
    config.cazmir_program_option_write = write;
    config.cazmir_program_option_verify = verify;
    config.cazmir_program_option_offline_mode = false;
  }
  // A CONFIG slot as the chip holds it: its four words in order.
  static std::vector<uint8_t> Slot(const std::array<uint32_t, 4>& words) {
    std::vector<uint8_t> slot(16);
    std::memcpy(slot.data(), words.data(), 16);
    return slot;
  }
};

using StartingGorzak = UnaskedWindow<CDialog_Gorzak>;

TEST_F(GorzakWindowTest, TheConnectedPartAndItsBoardFlashAreShownAndTheChannelIsChosenInTheMenu) {
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  CDialog_Gorzak d(&config, nullptr, flows::kSeriesGorzak, flows::kSeriesGorzak);
  host.OnNextModal([&](CDialog&) {
    CMenu* bar = d.GetMenu();
    ASSERT_NE(bar, nullptr);
    CString text;
    bar->GetMenuString(2, text, MF_BYPOSITION);
    EXPECT_EQ(text.str(), "&Device");
    CMenu* spi = bar->GetSubMenu(2) ? bar->GetSubMenu(2)->GetSubMenu(0) : nullptr;
    ASSERT_NE(spi, nullptr);
    ASSERT_EQ(spi->GetMenuItemCount(), 2);
    spi->GetMenuString(0, text, MF_BYPOSITION);
    EXPECT_EQ(text.str(), "SPI Internal");
    spi->GetMenuString(1, text, MF_BYPOSITION);
    EXPECT_EQ(text.str(), "SPI External");
    // The internal channel first.
    EXPECT_EQ(d.SpiChannel(), 0);
    EXPECT_NE(spi->GetMenuState(0, MF_BYPOSITION) & MF_CHECKED, 0u);

    ui::ClickDlgItem(d, IDC_CONNECT);
    ASSERT_TRUE(Connected(d)) << WorkerStateName(d.GetState());
    CString partNo, info;
    d.GetDlgItemText(1067, partNo);
    d.GetDlgItemText(1020, info);
    EXPECT_EQ(partNo.str(), "GZK001KE2AE");
    // No flash of its own for code: the board flash and the RAM.
    EXPECT_EQ(info.str().rfind("SPI Flash:", 0), 0u) << info.str();
    EXPECT_EQ(info.str().find("SPI Flash:0"), std::string::npos) << info.str();

    // The external channel is marked, and the connected chip identified again through it.
    d.SendMessage(WM_COMMAND, families::kGorzakSpiCommands[1], 0);
    EXPECT_EQ(d.SpiChannel(), 1);
    EXPECT_NE(spi->GetMenuState(1, MF_BYPOSITION) & MF_CHECKED, 0u);
    EXPECT_EQ(spi->GetMenuState(0, MF_BYPOSITION) & MF_CHECKED, 0u);
    EXPECT_TRUE(PumpUntil([&] { return PostsHandled() && d.IsState(kStateConnected); }));
    ui::ClickDlgItem(d, IDC_CONNECT);
    EXPECT_TRUE(PumpUntil([&] { return d.IsState(kStateDisconnected); }));
    d.EndDialog(IDOK);
  });
  EXPECT_EQ(d.DoModal(), IDOK);
}

// The two "File Name:" labels are the window's own: the board flash's label
// then the key's makes the board flash's file the adapter's firmware image;
// any other ending of the clicks does nothing.
TEST_F(GorzakWindowTest, TheTwoFileNameLabelsMakeTheBoardFlashFileTheFirmwareImage) {
  const fs::path ext = home_ / "board.bin";
  std::ofstream(ext, std::ios::binary).write("\x01\x02\x03\x04", 4);
  config.cazmir_file_ext = ext.string();
  struct Case {
    std::vector<int> clicks;
    bool taken;
  };
  const Case cases[] = {
      {{families::IDC_GZ_EXT_NAME, families::IDC_GZ_KEY_NAME}, true},
      {{families::IDC_GZ_KEY_NAME, families::IDC_GZ_EXT_NAME, families::IDC_GZ_KEY_NAME}, true},
      {{families::IDC_GZ_KEY_NAME, families::IDC_GZ_EXT_NAME}, false},
      {{families::IDC_GZ_EXT_NAME, families::IDC_GZ_EXT_NAME}, false},
      {{families::IDC_GZ_KEY_NAME}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.clicks.size());
    CDialog_Gorzak d(&config, nullptr, flows::kSeriesGorzak, flows::kSeriesGorzak);
    host.OnNextModal([&](CDialog&) {
      for (int id : c.clicks) ui::ClickDlgItem(d, id);
      EXPECT_EQ(d.m_ProjectConfig.m_sessionFlag, c.taken);
      if (c.taken) {
        EXPECT_NE(d.m_ProjectConfig.m_sessionText[CAppConfig_All::kSessionFirmwareImage].find("board.bin"),
                  std::string::npos);
      }
      d.EndDialog(IDOK);
    });
    EXPECT_EQ(d.DoModal(), IDOK);
  }
}

// The window as the Setting dialog's OK reaches it.
struct GorzakWithSetting : CDialog_Gorzak {
  using CDialog_Gorzak::CDialog_Gorzak;
  using CDialog_Gorzak::TakeConfigWords;
};

// Each set of the history box is one row of the three CONFIG words, and two
// sets that differ only in CONFIG2 are both kept.
TEST_F(GorzakWindowTest, TheHistoryBoxShowsAndKeepsThreeWordsPerRow) {
  ShowConfigWords({0xFFFFFF7Fu, 0x12345678u, 0x9ABCDEF0u, 0xFFFFFFFFu});
  GorzakWithSetting d(&config, nullptr, flows::kSeriesGorzak, flows::kSeriesGorzak);
  auto rows = [&] {
    auto* box = static_cast<CComboBox*>(d.GetDlgItem(families::IDC_FAMILY_CONFIG_HISTORY));
    std::vector<std::string> out;
    for (int i = 0; box && i < box->GetCount(); ++i) {
      CString row;
      box->GetLBText(i, row);
      out.push_back(row.str());
    }
    return out;
  };
  host.OnNextModal([&](CDialog&) {
    std::vector<std::string> shown = rows();
    ASSERT_EQ(shown.size(), 7u);
    EXPECT_EQ(shown[2], "0xFFFFFFFF 0xFFFFFFFF 0xFFFFFFFF");
    EXPECT_EQ(shown[6], "0xFFFFFF7F 0x12345678 0x9ABCDEF0");
    d.TakeConfigWords({0xFFFFFF7Fu, 0x12345678u, 0x11111111u, 0xFFFFFFFFu});
    shown = rows();
    ASSERT_EQ(shown.size(), 8u);
    EXPECT_EQ(shown[6], "0xFFFFFF7F 0x12345678 0x11111111");
    EXPECT_EQ(shown[7], "0xFFFFFF7F 0x12345678 0x9ABCDEF0");
    d.EndDialog(IDOK);
  });
  EXPECT_EQ(d.DoModal(), IDOK);
  EXPECT_EQ(config.Gorzak_config_history.size(), 2u);
}

// The board flash's file and on-board views offer Refresh EXT, the offline
// view Refresh. Refresh EXT reads the adapter's image and then the board
// flash's span into the on-board view; Refresh leaves the board flash unread.
TEST_F(GorzakWindowTest, RefreshExtReadsTheBoardFlashAndRefreshDoesNot) {
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  std::vector<uint8_t> board(0x300);
  for (size_t i = 0; i < board.size(); ++i) board[i] = static_cast<uint8_t>(i * 7 + 3);
  ASSERT_TRUE(chip->ExternalFlash()->Program(0x2000, board));
  config.cazmir_ext_address = 0x2000;
  config.cazmir_ext_size = static_cast<uint32_t>(board.size());
  CDialog_Gorzak d(&config, nullptr, flows::kSeriesGorzak, flows::kSeriesGorzak);
  auto shown = [&] {
    const auto bytes = d.Views().Shown(families::ViewGroup::OnBoard, 0);
    return std::vector<uint8_t>(bytes.begin(), bytes.end());
  };
  host.OnNextModal([&](CDialog&) {
    for (auto group : {families::ViewGroup::File, families::ViewGroup::OnBoard, families::ViewGroup::Offline}) {
      CDialogHex* view = d.Views().View(group, 0);
      ASSERT_NE(view, nullptr);
      const bool apart = group != families::ViewGroup::Offline;
      EXPECT_EQ(view->m_bExtRefresh != FALSE, apart);
    }
    ui::ClickDlgItem(d, IDC_CONNECT);
    ASSERT_TRUE(Connected(d)) << WorkerStateName(d.GetState());
    // The Connect button's connect reads nothing of the board flash.
    EXPECT_TRUE(shown().empty());
    d.PostMessage(WM_PROGRESS, kCodeReloadExternal, 0);
    EXPECT_TRUE(PumpUntil([&] { return Connected(d) && shown().size() == board.size(); }));
    EXPECT_EQ(shown(), board);
    d.PostMessage(WM_PROGRESS, kCodeReloadRegions, 0);
    EXPECT_TRUE(PumpUntil([&] { return Connected(d) && shown().empty(); }));
    ui::ClickDlgItem(d, IDC_CONNECT);
    EXPECT_TRUE(PumpUntil([&] { return d.IsState(kStateDisconnected); }));
    d.EndDialog(IDOK);
  });
  EXPECT_EQ(d.DoModal(), IDOK);
}

// The window offers no whole-chip erase: the item is not in the menu, and the
// command sent anyway leaves the chip's key and CONFIG slot and the connection.
TEST_F(GorzakWindowTest, NoWholeChipEraseIsOfferedAndTheCommandErasesNothing) {
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  const std::vector<uint8_t> key(288, 0x5A);
  const std::vector<uint8_t> slot = Slot({0xFFFFFFFFu, 0xFFFFFFFEu, 0x12345678u, 0x9ABCDEF0u});
  ASSERT_TRUE(chip->Program(0x300000, slot));
  ASSERT_TRUE(chip->Program(flows::kGorzakKeyAddress, key));
  CDialog_Gorzak d(&config, nullptr, flows::kSeriesGorzak, flows::kSeriesGorzak);
  host.OnNextModal([&](CDialog&) {
    CMenu* bar = d.GetMenu();
    ASSERT_NE(bar, nullptr);
    CString text;
    EXPECT_EQ(bar->GetMenuString(ID_OPERATION_ERASE_CHIP, text, MF_BYCOMMAND), 0) << text.str();
    ui::ClickDlgItem(d, IDC_CONNECT);
    ASSERT_TRUE(Connected(d)) << WorkerStateName(d.GetState());
    const size_t boxes = host.MessageBoxes().size();
    d.SendMessage(WM_COMMAND, ID_OPERATION_ERASE_CHIP, 0);
    EXPECT_TRUE(PumpUntil([&] { return PostsHandled(); }));
    EXPECT_TRUE(d.IsState(kStateConnected)) << WorkerStateName(d.GetState());
    EXPECT_EQ(host.MessageBoxes().size(), boxes);
    d.EndDialog(IDOK);
  });
  EXPECT_EQ(d.DoModal(), IDOK);
  EXPECT_EQ(chip->Peek(0x300000, 16), slot);
  EXPECT_EQ(chip->Peek(flows::kGorzakKeyAddress, 288), key);
}

// A first-generation adapter keeps no board-flash data offline: with offline
// mode chosen in the Options the External Flash box is disabled and cleared,
// and it comes back when offline mode is turned off; a later generation keeps
// the box as it was.
TEST_F(GorzakWindowTest, OfflineModeOnAFirstGenerationAdapterClearsTheExternalFlashBox) {
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  for (const int generation : {0, 1}) {
    SCOPED_TRACE(generation);
    link::InProcessHub::Instance().DetachAll();
    sim::SimAdapterConfig cfg;
    cfg.generation = generation;
    adapter = std::make_shared<sim::SimAdapter>(cfg, chip);
    link::InProcessHub::Instance().Attach("a0", adapter);
    config.cazmir_program_ext = true;
    config.cazmir_program_option_offline_mode = false;
    CDialog_Gorzak d(&config, nullptr, flows::kSeriesGorzak, flows::kSeriesGorzak);
    std::vector<std::pair<bool, bool>> box;  // enabled, ticked
    host.OnNextModal([&](CDialog&) {
      ui::ClickDlgItem(d, IDC_CONNECT);
      ASSERT_TRUE(Connected(d)) << WorkerStateName(d.GetState());
      auto look = [&] {
        EXPECT_TRUE(PumpUntil([&] { return PostsHandled(); }));
        box.emplace_back(d.GetDlgItem(families::IDC_GZ_CHECK_EXT)->IsWindowEnabled() != FALSE,
                         d.IsDlgButtonChecked(families::IDC_GZ_CHECK_EXT) != 0);
      };
      look();
      for (int round = 0; round < 2; ++round) {
        host.OnNextModal([&](CDialog& o) {
          ui::ClickDlgItem(o, settings::ProgramOptionModel::kOfflineMode);
          ui::ClickDlgItem(o, IDOK);
        });
        ui::ClickDlgItem(d, families::IDC_FAMILY_OPTIONS);
        look();
      }
      d.EndDialog(IDOK);
    });
    EXPECT_EQ(d.DoModal(), IDOK);
    const std::vector<std::pair<bool, bool>> expected =
        generation == 0 ? std::vector<std::pair<bool, bool>>{{true, true}, {false, false}, {true, false}}
                        : std::vector<std::pair<bool, bool>>{{true, true}, {true, true}, {true, true}};
    EXPECT_EQ(box, expected);
    EXPECT_EQ(config.cazmir_program_ext, generation != 0);
  }
}

// The three CONFIG words the window shows (the history's first row) go into
// the chip's first free slot, CONFIG2 with them.
TEST_F(GorzakWindowTest, AStartWritesTheThreeShownConfigWordsIntoTheNextFreeSlot) {
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  ShowConfigWords({0xFFFFFF7Fu, 0x12345678u, 0x9ABCDEF0u, 0xFFFFFFFFu});
  ChooseStart(true, false, true);
  StartingGorzak d(&config, nullptr, flows::kSeriesGorzak, flows::kSeriesGorzak);
  RunSteps steps;
  steps.beforeConnect = [&] {
    CString config2;
    d.GetDlgItemText(families::IDC_FAMILY_CONFIG2, config2);
    EXPECT_EQ(config2.str(), "0x9ABCDEF0");
  };
  const bool done = ConnectAndStart(d, steps);
  ASSERT_TRUE(done);
  EXPECT_EQ(host.MessageBoxes().back().text, "Programming flash, OK!") << BoxTexts().back();
  EXPECT_EQ(chip->Peek(0x300000, 16), Slot({0xFFFFFFFFu, 0xFFFFFF7Fu, 0x12345678u, 0x9ABCDEF0u}));
}

// A key file the chip cannot take, and a CONFIG set for a chip with every slot
// used, are refused by the Start itself, before any question: the one box is
// the refusal, the window stays connected and the chip keeps its key area and
// its slots.
TEST_F(GorzakWindowTest, ABadKeyFileOrNoFreeSlotIsRefusedBeforeAnyQuestion) {
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  struct Case {
    const char* name;
    bool key, fullSlots;
    unsigned text;
    const char* textName;
  };
  const Case cases[] = {
      {"a key file of the wrong size", true, false, IDS_INVALID_SECURE_KEY_FILE, "IDS_INVALID_SECURE_KEY_FILE"},
      {"every slot used", false, true, IDS_EXCEED_CONFIG_COUNT, "IDS_EXCEED_CONFIG_COUNT"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The key case comes first, on the blank chip.
    if (c.fullSlots) {
      for (uint32_t i = 0; i < flows::kGorzakSlots; ++i) {
        const std::vector<uint8_t> slot =
            Slot({i + 1 < flows::kGorzakSlots ? 0u : 0xFFFFFFFFu, 0xFFFFFF7Fu, 0x100u + i, 0x9ABCDEF0u});
        ASSERT_TRUE(chip->Program(flows::kGorzakSlotBase + flows::kGorzakSlotSize * i, slot));
      }
    }
    const std::vector<uint8_t> before = chip->Peek(0x300000, 0x400);
    const fs::path keyFile = home_ / "boot.bin";
    std::ofstream(keyFile, std::ios::binary).write(std::string(100, '\x5A').data(), 100);
    config.Gorzak_file_securekey = keyFile.string();
    ChooseStart(c.fullSlots, c.key, false);
    CDialog_Gorzak d(&config, nullptr, flows::kSeriesGorzak, flows::kSeriesGorzak);
    host.OnNextModal([&](CDialog&) {
      ui::ClickDlgItem(d, IDC_CONNECT);
      ASSERT_TRUE(Connected(d)) << WorkerStateName(d.GetState());
      const size_t boxes = host.MessageBoxes().size();
      ui::ClickDlgItem(d, families::IDC_FAMILY_START);
      EXPECT_TRUE(PumpUntil([&] { return PostsHandled(); }));
      ASSERT_EQ(host.MessageBoxes().size(), boxes + 1) << BoxTexts().back();
      EXPECT_EQ(host.MessageBoxes().back().text, flows::Text(c.text, c.textName));
      EXPECT_TRUE(d.IsState(kStateConnected)) << WorkerStateName(d.GetState());
      d.EndDialog(IDOK);
    });
    EXPECT_EQ(d.DoModal(), IDOK);
    EXPECT_EQ(chip->Peek(0x300000, 0x400), before);
  }
}

// A key file whose name ends in "key" is the encrypted form: a Start writes
// the key it decrypts to.
TEST_F(GorzakWindowTest, AStartWritesTheKeyAnEncryptedKeyFileHolds) {
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  std::vector<uint8_t> key(288);
  for (size_t i = 0; i < key.size(); ++i) key[i] = static_cast<uint8_t>(i * 13 + 5);
  uint8_t* sealed = nullptr;
  CEVP evp;
  ASSERT_EQ(evp.EncryptDefault(key.data(), 288, &sealed), 304);
  const fs::path keyFile = home_ / "boot.key";
  std::ofstream(keyFile, std::ios::binary).write(reinterpret_cast<const char*>(sealed), 304);
  delete[] sealed;
  config.Gorzak_file_securekey = keyFile.string();
  ChooseStart(false, true, true);
  StartingGorzak d(&config, nullptr, flows::kSeriesGorzak, flows::kSeriesGorzak);
  ASSERT_TRUE(ConnectAndStart(d));
  EXPECT_EQ(host.MessageBoxes().back().text, "Programming flash, OK!") << BoxTexts().back();
  EXPECT_EQ(chip->Peek(flows::kGorzakKeyAddress, 288), key);
}

// The Secure Key button chooses the key's file among binary and key files:
// the row names it and a Start with Secure Key writes its key.
TEST_F(GorzakWindowTest, TheSecureKeyButtonChoosesTheKeyAStartWrites) {
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  std::vector<uint8_t> key(288);
  for (size_t i = 0; i < key.size(); ++i) key[i] = static_cast<uint8_t>(i * 7 + 3);
  const fs::path keyFile = home_ / "chosen.bin";
  std::ofstream(keyFile, std::ios::binary).write(reinterpret_cast<const char*>(key.data()), 288);
  config.Gorzak_file_securekey.clear();
  ChooseStart(false, true, true);
  StartingGorzak d(&config, nullptr, flows::kSeriesGorzak, flows::kSeriesGorzak);
  std::string shown, filter;
  RunSteps steps;
  steps.onConnected = [&] {
    host.AnswerFileDialog(keyFile.string());
    ui::ClickDlgItem(d, families::IDC_GZ_KEY_FILE);
    CString path;
    d.GetDlgItemText(families::IDC_GZ_KEY_PATH, path);
    shown = path.str();
    if (!host.FileDialogs().empty()) filter = host.FileDialogs().back().request.filter;
  };
  ASSERT_TRUE(ConnectAndStart(d, steps));
  EXPECT_EQ(filter, "Binary and Key Files (*.bin;*.key)|*.bin;*.key||");
  EXPECT_NE(shown.find("chosen.bin"), std::string::npos) << shown;
  EXPECT_EQ(host.MessageBoxes().back().text, "Programming flash, OK!") << BoxTexts().back();
  EXPECT_EQ(chip->Peek(flows::kGorzakKeyAddress, 288), key);
}

// The CONFIG check of the words a Start writes is asked only when it writes
// them; a Start that erases the slots without writing gets no check and no
// note on the pins' initial state.
TEST_F(GorzakWindowTest, TheConfigCheckIsAskedOnlyWhenTheWordsAreWritten) {
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  for (const bool write : {true, false}) {
    SCOPED_TRACE(testing::Message() << "write " << write);
    // CONFIG0 bit 1 set: the security lock off, which the check names.
    ShowConfigWords({0xFFFFFF7Fu, 0x12345678u, 0x9ABCDEF0u, 0xFFFFFFFFu});
    // Verify off: the confirmation always has an item, and is cancelled.
    ChooseStart(true, false, false, write);
    CDialog_Gorzak d(&config, nullptr, flows::kSeriesGorzak, flows::kSeriesGorzak);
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
    EXPECT_EQ(confirmation.find("Please check if the configuration options is correct") != std::string::npos, write)
        << confirmation;
    EXPECT_EQ(confirmation.find("I/O initial state"), std::string::npos) << confirmation;
  }
}

// A set whose CONFIG0 clears the lock bit (bit 1) leaves the chip locked: after
// "Programming flash, OK!" the window disconnects; the set stands in the slot.
TEST_F(GorzakWindowTest, AStartThatLocksTheChipDisconnectsAfterTheOkBox) {
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  ShowConfigWords({0xFFFFFF7Du, 0x12345678u, 0x9ABCDEF0u, 0xFFFFFFFFu});
  ChooseStart(true, false, true);
  StartingGorzak d(&config, nullptr, flows::kSeriesGorzak, flows::kSeriesGorzak);
  host.OnNextModal([&](CDialog&) {
    ui::ClickDlgItem(d, IDC_CONNECT);
    ASSERT_TRUE(Connected(d)) << WorkerStateName(d.GetState());
    ui::ClickDlgItem(d, families::IDC_FAMILY_START);
    EXPECT_TRUE(PumpUntil([&] {
      return PostsHandled() && !host.MessageBoxes().empty() &&
             host.MessageBoxes().back().text == "Programming flash, OK!" && d.IsState(kStateDisconnected);
    })) << WorkerStateName(d.GetState())
        << " " << (BoxTexts().empty() ? "" : BoxTexts().back());
    d.EndDialog(IDOK);
  });
  EXPECT_EQ(d.DoModal(), IDOK);
  EXPECT_EQ(chip->Peek(0x300000, 16), Slot({0xFFFFFFFFu, 0xFFFFFF7Du, 0x12345678u, 0x9ABCDEF0u}));
}

}  // namespace
}  // namespace quillon::test
