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

// The window's batch flag.
struct SylvexBatchFlag : families::CFlowFamilyDialog {
  static bool& Of(families::CFlowFamilyDialog& d) { return d.*(&SylvexBatchFlag::m_batch); }
};

// A batch's next chip whose file no longer loads fails the run before the
// chip is touched: the batch ends, the file's text is told while the run is
// current, and the window goes back to the adapter, which it opens again and
// looks for the chip anew; the chip keeps what it held.
TEST_F(SylvexDialogTest, ABatchChipWhoseFileNoLongerLoadsEndsTheBatchAtTheAdapter) {
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  const auto* aprom = chip->Profile().FindRegion("APROM");
  ASSERT_NE(aprom, nullptr);
  const auto held = RandomBytes(0x400, 41);
  ASSERT_TRUE(chip->Load(aprom->base, held));
  config.axmoor_file_aprom = (home_ / "gone.bin").string();
  CDialog_Sylvex d(&config, nullptr, flows::kSeriesSylvex, flows::kSeriesSylvex);
  d.m_bBatchQuestionSuppressed = d.m_bConfirmSuppressed = 1;
  std::vector<std::string> boxes;
  bool batchAtBox = true, programAtBox = false;
  size_t resetsAtBox = 0;
  host.AnswerMessageBoxWith([&](const ui::HeadlessHost::MessageBoxRecord& r) {
    boxes.push_back(r.text);
    d.Lock();
    batchAtBox = SylvexBatchFlag::Of(d);
    d.Unlock();
    programAtBox = d.IsState(kStateProgram);
    resetsAtBox = adapter->Resets().size();
    return IDOK;
  });
  bool batchAfter = true;
  std::vector<std::array<uint32_t, 5>> resets;
  host.OnNextModal([&](CDialog&) {
    ASSERT_TRUE(ConnectChip(d));
    d.Lock();
    SylvexBatchFlag::Of(d) = true;
    d.Unlock();
    d.SetNextState(kStateProgram);
    ASSERT_TRUE(PumpUntil([&] {
      return !boxes.empty() && adapter->Resets().size() > resetsAtBox && d.IsState(kStateConnected) && PostsHandled();
    }));
    d.Lock();
    batchAfter = SylvexBatchFlag::Of(d);
    d.Unlock();
    resets = adapter->Resets();
    DisconnectAndClose(d);
  });
  EXPECT_EQ(d.DoModal(), IDOK);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].rfind("Can not load APROM file", 0), 0u) << boxes[0];
  EXPECT_FALSE(batchAtBox);
  EXPECT_TRUE(programAtBox);
  EXPECT_FALSE(batchAfter);
  // After the box the chip was looked for again: the probe's first reset at
  // the lowest clock.
  ASSERT_GT(resets.size(), resetsAtBox);
  EXPECT_EQ(resets[resetsAtBox], (std::array<uint32_t, 5>{0, 0, 0, 0, 500}));
  EXPECT_EQ(chip->Peek(aprom->base, 0x400), held);
}

}  // namespace
}  // namespace quillon::test
