// What a Start of the Tazren/Fozrel and Azkelor windows asks before any work when
// Config is selected: CONFIG words that leave the security lock off get a second
// look, and a CONFIG erased without new words says the pins keep their old state.
#include "dialogs/base/project_io.hpp"
#include "tests/dialogs_families/tazren_fixture.hpp"

namespace quillon::test {
namespace {

constexpr int kStartMessageText = 1104;

class TazrenGroupStartTest : public TazrenGroupDialogTest {};

TEST_P(TazrenGroupStartTest, StartConfirmsConfigWordsThatLeaveTheLockOff) {
  const std::string lockOff =
      "Please check if the configuration options is correct:\n   Disabled configuration bit \"SecurityLock\"\n";
  const std::string keepIo =
      "After erasing config, the I/O initial state will keep its previous configuration on board.";
  const std::string noTarget = "No target device found!\nYou can try offline download mode.";
  struct Case {
    const char* name;
    std::array<uint32_t, 2> words;
    bool program;
    std::string question;  // empty: none asked
  } cases[] = {
      {"open, written", {0xFFFFFFFFu, 0xFFFFFFFFu}, true, "a) " + lockOff + "\n\nContinue anyway?"},
      {"only bit 1 open", {0x00000002u, 0x00000000u}, true, "a) " + lockOff + "\n\nContinue anyway?"},
      {"locked, written", {0xFFFFFFFDu, 0xFFFFFFFFu}, true, ""},
      {"open, erased",
       {0xFFFFFFFFu, 0xFFFFFFFFu},
       false,
       "a) " + lockOff + "\n\nb) " + keepIo + "\n\nContinue anyway?"},
      {"locked, erased", {0xFFFFFFFDu, 0xFFFFFFFFu}, false, "a) " + keepIo + "\n\nContinue anyway?"},
  };
  const bool azkelor = GetParam().azkelor;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    host.ClearRecords();
    (azkelor ? config.azkelor_config_history : config.ryxvol_config_history) = {c.words};
    (azkelor ? config.azkelor_program_config : config.ryxvol_program_config) = true;
    (azkelor ? config.azkelor_program_option_write : config.ryxvol_program_option_write) = c.program;
    auto d = NewDialog();
    d->m_bBatchQuestionSuppressed = 1;
    std::vector<std::string> questions;
    host.OnNextModal([&](CDialog&) {
      if (!c.question.empty())
        host.OnNextModal([&](CDialog& q) {
          questions.push_back(Text(q, kStartMessageText));
          ui::ClickDlgItem(q, IDOK);
        });
      // The box is enabled once a chip is connected; the choice is what counts here.
      EXPECT_EQ(d->IsDlgButtonChecked(families::IDC_FAMILY_CHECK_CONFIG), BST_CHECKED);
      d->OnStart();
      d->EndDialog(IDOK);
    });
    EXPECT_EQ(d->DoModal(), IDOK);
    if (c.question.empty()) {
      EXPECT_TRUE(questions.empty());
    } else {
      ASSERT_EQ(questions.size(), 1u);
      EXPECT_EQ(questions[0], c.question);
    }
    // Confirmed or not asked, the Start goes on and finds no chip.
    EXPECT_EQ(BoxTexts(), std::vector<std::string>{noTarget});
  }
}

// The image file of these windows is written whatever the serial-number,
// offline password and count-limit options say: the file leaves them out, the
// adapter's own image keeps them.
TEST_P(TazrenGroupStartTest, AnImageFileIsWrittenWithSerialNumberPasswordAndLimitOn) {
  if (!HaveGroupImages()) GTEST_SKIP() << "target images not built";
  const bool azkelor = GetParam().azkelor;
  struct Case {
    const char* name;
    bool serial, password, limit;
  } cases[] = {
      {"serial number", true, false, false},
      {"password", false, true, false},
      {"limit", false, false, true},
      {"all three", true, true, true},
  };
  const std::string ap = WriteBin("ap.bin", RandomBytes(0x900, 12));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    host.ClearRecords();
    link::InProcessHub::Instance().DetachAll();
    sim::SimAdapterConfig third;
    third.generation = 2;
    adapter = std::make_shared<sim::SimAdapter>(third, chip);
    link::InProcessHub::Instance().Attach("a0", adapter);
    (azkelor ? config.azkelor_program_option_serial_number : config.ryxvol_program_option_serial_number) = c.serial;
    (azkelor ? config.azkelor_program_option_sn_address : config.ryxvol_program_option_sn_address) = 0x100;
    (azkelor ? config.azkelor_program_option_offline_mode : config.ryxvol_program_option_offline_mode) = true;
    (azkelor ? config.azkelor_program_option_use_offline_mode_password
             : config.ryxvol_program_option_use_offline_mode_password) = c.password;
    (azkelor ? config.azkelor_program_option_offline_mode_password
             : config.ryxvol_program_option_offline_mode_password) = "tz-pass";
    (azkelor ? config.azkelor_program_option_offline_limit : config.ryxvol_program_option_offline_limit) = c.limit;
    (azkelor ? config.azkelor_program_aprom : config.ryxvol_program_aprom) = true;
    (azkelor ? config.azkelor_file_aprom : config.ryxvol_file_aprom) = ap;
    const fs::path folder = home_ / (std::string("usb-") + c.name);
    fs::create_directories(folder);
    host.AnswerMessageBoxWith([](const ui::HeadlessHost::MessageBoxRecord&) { return IDOK; });
    auto d = NewDialog();
    d->m_bBatchQuestionSuppressed = 1;
    d->m_bConfirmSuppressed = 1;
    host.OnNextModal([&](CDialog&) {
      ASSERT_TRUE(Connect(*d)) << (BoxTexts().empty() ? "" : BoxTexts().back());
      host.AnswerFileDialog(folder.string());
      d->SendMessage(WM_COMMAND, ID_TOOL_OFFLINE_FILE, 0);
      ASSERT_TRUE(PumpUntil([&] { return !BoxTexts().empty() && d->IsState(kStateConnected); }));
      ui::ClickDlgItem(*d, IDC_CONNECT);
      ASSERT_TRUE(PumpUntil([&] { return d->IsState(kStateDisconnected); }));
      d->EndDialog(IDOK);
    });
    EXPECT_EQ(d->DoModal(), IDOK);
    ASSERT_EQ(BoxTexts().size(), 1u);
    EXPECT_EQ(BoxTexts().back().rfind("The file has been succesfully created.", 0), 0u) << BoxTexts().back();
    EXPECT_TRUE(fs::exists(folder / "Varrow3.us"));
  }
}

// Serial numbers a run used while a project is open are counted in the user's
// own file: the next start does not hand them out again.
TEST_P(TazrenGroupStartTest, SerialNumbersUsedWithAProjectOpenAreCountedInTheUsersFile) {
  const bool azkelor = GetParam().azkelor;
  uint32_t CAppConfig_All::*counter =
      azkelor ? &CAppConfig_All::azkelor_program_option_sn_start : &CAppConfig_All::ryxvol_program_option_sn_start;
  CAppConfig_All mine = config;
  mine.*counter = 5;
  ASSERT_TRUE(mine.Save(GetUserConfigPath().c_str()));
  config.*counter = 9;
  std::string open = (home_ / "open.icp").string();
  families::CDialogTazrenGroup d(&config, &open, GetParam().seriesId, GetParam().seriesId);
  host.OnNextModal([&](CDialog&) {
    d.SendMessage(WM_PROGRESS, kCodeSerialNumbersUsed, 3);
    d.EndDialog(IDOK);
  });
  EXPECT_EQ(d.DoModal(), IDOK);
  EXPECT_EQ(config.*counter, 12u);
  CAppConfig_All saved;
  ASSERT_TRUE(saved.Load(GetUserConfigPath().c_str(), nullptr));
  EXPECT_EQ(saved.*counter, 12u);
}

// A start with a project open takes the serial number from the project: the
// number a run wrote is counted in the project, so the next start with it
// writes the next number, in a container and in a plain settings file alike.
TEST_P(TazrenGroupStartTest, TwoStartsWithAProjectOpenWriteTwoSerialNumbers) {
  if (!HaveGroupImages()) GTEST_SKIP() << "target images not built";
  const bool azkelor = GetParam().azkelor;
  uint32_t CAppConfig_All::*counter =
      azkelor ? &CAppConfig_All::azkelor_program_option_sn_start : &CAppConfig_All::ryxvol_program_option_sn_start;
  const auto* aprom = chip->Profile().FindRegion("APROM");
  ASSERT_TRUE(aprom);
  const std::string ap = WriteBin("sn.bin", RandomBytes(0x400, 3));
  (azkelor ? config.azkelor_program_aprom : config.ryxvol_program_aprom) = true;
  (azkelor ? config.azkelor_file_aprom : config.ryxvol_file_aprom) = ap;
  (azkelor ? config.azkelor_program_option_serial_number : config.ryxvol_program_option_serial_number) = true;
  (azkelor ? config.azkelor_program_option_sn_address : config.ryxvol_program_option_sn_address) = 0x200;
  config.*counter = 0x1234;
  struct Case {
    const char* name;
    bool container;
  } cases[] = {{"container", true}, {"plain file", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string project = (home_ / (std::string(c.name) + ".icp")).string();
    ASSERT_TRUE(c.container ? config.SaveProject(project.c_str(), "project_v1") : config.Save(project.c_str()));
    std::vector<uint32_t> written;
    for (int start = 0; start < 2; ++start) {
      host.ClearRecords();
      // What the program does at a start with the project given.
      CAppConfig_All loaded;
      ASSERT_TRUE(dialogs::LoadProjectSettings(CString(project), &loaded));
      CAppConfig_All settings = loaded;
      std::string open = project;
      families::CDialogTazrenGroup d(&settings, &open, GetParam().seriesId, GetParam().seriesId);
      d.m_bBatchQuestionSuppressed = 1;
      d.m_bConfirmSuppressed = 1;
      const uint32_t first = settings.*counter;
      host.OnNextModal([&](CDialog&) {
        ASSERT_TRUE(Connect(d));
        ui::ClickDlgItem(d, families::IDC_FAMILY_START);
        ASSERT_TRUE(Finished(d, 1));
        ASSERT_TRUE(PumpUntil([&] { return settings.*counter == first + 1; }));
        ui::ClickDlgItem(d, IDC_CONNECT);
        ASSERT_TRUE(PumpUntil([&] { return d.IsState(kStateDisconnected); }));
        d.EndDialog(IDOK);
      });
      EXPECT_EQ(d.DoModal(), IDOK);
      EXPECT_EQ(BoxTexts(), std::vector<std::string>{"Programming flash, OK!"});
      const std::vector<uint8_t> sn = chip->Peek(aprom->base + 0x200, 4);
      ASSERT_EQ(sn.size(), 4u);
      written.push_back(uint32_t(sn[0]) | uint32_t(sn[1]) << 8 | uint32_t(sn[2]) << 16 | uint32_t(sn[3]) << 24);
    }
    EXPECT_EQ(written, (std::vector<uint32_t>{0x1234u, 0x1235u}));
    CAppConfig_All after;
    ASSERT_TRUE(dialogs::LoadProjectSettings(CString(project), &after));
    EXPECT_EQ(after.*counter, 0x1236u);
    // The project's other settings are as they were saved.
    EXPECT_EQ(azkelor ? after.azkelor_file_aprom : after.ryxvol_file_aprom, ap);
  }
}

INSTANTIATE_TEST_SUITE_P(Groups, TazrenGroupStartTest, TazrenGroupCases(),
                         [](const auto& i) { return std::string(i.param.name); });

}  // namespace
}  // namespace quillon::test
