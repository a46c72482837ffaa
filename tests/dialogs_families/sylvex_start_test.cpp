// What a Start and the offline image file of the Sylvex window check before any
// work: CONFIG words that leave the chip open get a second look, and an image file
// refuses what it cannot carry.
#include "tests/dialogs_families/sylvex_fixture.hpp"

namespace quillon::test {
namespace {

constexpr int kSylvexStartText = 1104;

// The confirmation names CONFIG words that leave the security lock off, when
// they are programmed; words that lock the chip, or a Start that does not
// program, ask nothing about them.
TEST_F(SylvexDialogTest, StartAsksAboutConfigWordsThatLeaveTheLockOff) {
  const std::string note =
      "a) Please check if the configuration options is correct:\n   Disabled configuration bit \"SecurityLock\"\n";
  struct Case {
    const char* name;
    uint32_t seriesId;
    std::array<uint32_t, 4> words;
    bool program;
    bool asked;
  } cases[] = {
      {"open", flows::kSeriesSylvex, {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFF5Au, 0xFFFFFFFFu}, true, true},
      {"lock bit", flows::kSeriesSylvex, {0xFFFFFFFDu, 0xFFFFFFFFu, 0xFFFFFF5Au, 0xFFFFFFFFu}, true, false},
      {"CONFIG2 locks", flows::kSeriesSylvex, {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFF00u, 0xFFFFFFFFu}, true, false},
      {"erase only", flows::kSeriesSylvex, {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFF5Au, 0xFFFFFFFFu}, false, false},
      // Crozen parts keep the lock's second bit at bit 11, Orzmel parts no CONFIG2 lock.
      {"Crozen bit 12 off", flows::kSeriesCrozen, {0xFFFFEFFFu, 0xFFFFFFFFu, 0xFFFFFF5Au, 0xFFFFFFFFu}, true, true},
      {"Crozen bit 11 off", flows::kSeriesCrozen, {0xFFFFF7FFu, 0xFFFFFFFFu, 0xFFFFFF5Au, 0xFFFFFFFFu}, true, false},
      {"Orzmel", flows::kSeriesOrzmel, {0xFFFFFFFFu, 0xFFFFFFFFu, 0x00000000u, 0xFFFFFFFFu}, true, true},
  };
  config.axmoor_program_config = true;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    host.ClearRecords();
    config.Tavrel1_config_history = {c.words};
    config.axmoor_program_option_write = c.program;
    CDialog_Sylvex d(&config, nullptr, c.seriesId, c.seriesId);
    d.m_bBatchQuestionSuppressed = 1;
    std::vector<std::string> questions;
    host.OnNextModal([&](CDialog&) {
      if (c.asked)
        host.OnNextModal([&](CDialog& q) {
          questions.push_back(Text(q, kSylvexStartText));
          ui::ClickDlgItem(q, IDCANCEL);
        });
      d.OnStart();
      d.EndDialog(IDOK);
    });
    EXPECT_EQ(d.DoModal(), IDOK);
    if (c.asked) {
      ASSERT_EQ(questions.size(), 1u);
      EXPECT_EQ(questions[0], note + "\n\nContinue anyway?");
      EXPECT_TRUE(BoxTexts().empty());  // cancelled: nothing more
    } else {
      EXPECT_TRUE(questions.empty());
      EXPECT_EQ(BoxTexts(), std::vector<std::string>{"No target device found!\nYou can try offline download mode."});
    }
  }
}

// The image file carries neither serial numbers nor, in offline mode, the
// offline password or the count limit: such a choice is refused before anything
// is written; a selection without regions is refused as at Start. Otherwise the
// file is written into the chosen folder.
TEST_F(SylvexDialogTest, ImageFileRefusesWhatItCannotCarry) {
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  link::InProcessHub::Instance().DetachAll();
  sim::SimAdapterConfig cfg;
  cfg.generation = 2;
  adapter = std::make_shared<sim::SimAdapter>(cfg, chip);
  link::InProcessHub::Instance().Attach("a0", adapter);
  config.axmoor_file_aprom = WriteHex(0, RandomBytes(0x300, 31)).string();
  const std::string serial = "The Offline USB/SD File does not support Software Serial Number!";
  const std::string passwordOrLimit =
      "The Offline USB/SD File does not support offline password and the limit of the number of offline "
      "programming!";
  struct Case {
    const char* name;
    bool serialNumber, offlineMode, password, limit, aprom;
    std::string refusal;  // empty: written
  } cases[] = {
      {"serial number", true, false, false, false, true, serial},
      {"password in offline mode", false, true, true, false, true, passwordOrLimit},
      {"limit in offline mode", false, true, false, true, true, passwordOrLimit},
      {"serial number first", true, true, true, false, true, serial},
      {"nothing selected", false, false, false, false, false, "You did not select any operation."},
      {"password without offline mode", false, false, true, true, true, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    host.ClearRecords();
    const fs::path folder = home_ / c.name;
    fs::create_directories(folder);
    config.axmoor_program_option_serial_number = c.serialNumber;
    config.axmoor_program_option_offline_mode = c.offlineMode;
    config.axmoor_program_option_use_offline_mode_password = c.password;
    config.axmoor_program_option_offline_limit = c.limit;
    config.axmoor_program_aprom = c.aprom;
    CDialog_Sylvex d(&config, nullptr, flows::kSeriesSylvex, flows::kSeriesSylvex);
    d.m_bConfirmSuppressed = 1;
    std::string status;
    host.OnNextModal([&](CDialog&) {
      ASSERT_TRUE(ConnectChip(d));
      status = Text(d, IDC_STATUS_TEXT);
      host.AnswerFileDialog(folder.string());
      d.SendMessage(WM_COMMAND, ID_TOOL_OFFLINE_FILE, 0);
      ASSERT_TRUE(PumpUntil([&] { return !BoxTexts().empty() && d.IsState(kStateConnected); }));
      DisconnectAndClose(d);
    });
    EXPECT_EQ(d.DoModal(), IDOK);
    // The status line names the adapter as it named itself.
    EXPECT_EQ(status.rfind("Chip Connected with Varrow3 (ID: ", 0), 0u) << status;
    ASSERT_EQ(BoxTexts().size(), 1u);
    if (c.refusal.empty()) {
      EXPECT_EQ(BoxTexts()[0].rfind("The file has been succesfully created.", 0), 0u) << BoxTexts()[0];
      EXPECT_TRUE(fs::exists(folder / "Varrow3.us"));
    } else {
      EXPECT_EQ(BoxTexts()[0], c.refusal);
      EXPECT_TRUE(fs::is_empty(folder));
    }
  }
}

}  // namespace
}  // namespace quillon::test
