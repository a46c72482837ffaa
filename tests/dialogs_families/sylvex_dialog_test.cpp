// The Sylvex dialog end to end: connect, choose a HEX file, Start with erase,
// program and verify; the simulated chip's own flash holds the file.
#include <algorithm>
#include <atomic>
#include <thread>

#include "dialogs/settings/keys/secure_key_dialog.hpp"
#include "dialogs/settings/options/dialog_option_tabs.hpp"
#include "dialogs/settings/options/program_option_model.hpp"
#include "flows/adapter_firmware.hpp"
#include "platform/os/registry.hpp"
#include "platform/text/safe_format.hpp"
#include "platform/text/string_ids.hpp"
#include "sim/firmware_image.hpp"
#include "tests/dialogs_families/sylvex_fixture.hpp"

namespace quillon::test {
namespace {

// The question dialog with its "do not show again" box.
constexpr int kMessageText = 1104, kMessageNoPrompt = 1628, kMessageYes = 1629, kMessageNo = 1627;

// A batch started while no chip is there waits for one: no error, and the
// operation controls and the offline image file wait with it.
TEST_F(SylvexDialogTest, ABatchStartWithoutAChipLocksTheControlsAndTheOfflineFile) {
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  config.axmoor_file_aprom = WriteHex(0, RandomBytes(0x100, 23)).string();
  config.axmoor_program_aprom = true;
  config.axmoor_program_option_offline_mode = false;
  adapter->SetTargetPresent(false);
  CDialog_Sylvex d(&config, nullptr, flows::kSeriesSylvex, flows::kSeriesSylvex);
  d.m_bConfirmSuppressed = 1;
  bool waiting = false, startOn = true, offlineFileOn = true;
  host.OnNextModal([&](CDialog&) {
    ui::ClickDlgItem(d, IDC_CONNECT);
    ASSERT_TRUE(PumpUntil(
        [&] { return d.IsState(kStateCheckTarget) && d.GetDlgItem(families::IDC_SY_START)->IsWindowEnabled(); }));
    host.OnNextModal([&](CDialog& q) { ui::ClickDlgItem(q, kMessageYes); });
    ui::ClickDlgItem(d, families::IDC_SY_START);
    waiting = PumpUntil([&] { return !d.GetDlgItem(families::IDC_SY_START)->IsWindowEnabled(); });
    startOn = d.GetDlgItem(families::IDC_SY_START)->IsWindowEnabled();
    offlineFileOn = (d.GetMenu()->GetMenuState(ID_TOOL_OFFLINE_FILE, MF_BYCOMMAND) & MF_GRAYED) == 0;
    EXPECT_TRUE(d.IsState(kStateCheckTarget));
    ui::ClickDlgItem(d, IDC_CONNECT);
    ASSERT_TRUE(PumpUntil([&] { return d.IsState(kStateDisconnected); }));
    d.EndDialog(IDOK);
  });
  EXPECT_EQ(d.DoModal(), IDOK);
  EXPECT_TRUE(waiting);
  EXPECT_FALSE(startOn);
  EXPECT_FALSE(offlineFileOn);
  EXPECT_TRUE(BoxTexts().empty()) << BoxTexts().front();
}

TEST_F(SylvexDialogTest, ConnectChooseStartProgramsTheChipAndDisconnectReleasesTheClaim) {
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  const uint32_t at = 0x1000;
  auto data = RandomBytes(0x2345, 21);
  const fs::path hex = WriteHex(at, data);
  std::vector<uint8_t> old(0x800, 0x42);
  ASSERT_TRUE(chip->Load(0x40000, old));  // erased by the whole-chip erase
  host.AnswerFileDialog(hex.string());
  // How the configuration reads back a region stored without a file.
  config.axmoor_file_ldrom = (fs::temp_directory_path() / "").string();
  CDialog_Sylvex d(&config, nullptr, flows::kSeriesSylvex, flows::kSeriesSylvex);
  std::vector<std::string> versionTexts;
  std::string batchQuestion;
  host.OnNextModal([&](CDialog&) {
    ui::ClickDlgItem(d, IDC_CONNECT);
    ASSERT_TRUE(PumpUntil([&] { return d.IsState(kStateConnected) && Text(d, IDC_CONNECT) == "Disconnect"; }));
    EXPECT_TRUE(d.AdapterClaimed());
    EXPECT_EQ(Text(d, IDC_STATUS_TEXT).rfind("Chip Connected with Varrow", 0), 0u) << Text(d, IDC_STATUS_TEXT);
    EXPECT_EQ(Text(d, families::IDC_SY_LDROM_PATH), "");
    EXPECT_EQ(Text(d, families::IDC_SY_LDROM_SIZE), "");
    ui::ClickDlgItem(d, families::IDC_SY_APROM_FILE);
    EXPECT_EQ(Text(d, families::IDC_SY_APROM_PATH), hex.string());
    EXPECT_NE(Text(d, families::IDC_SY_APROM_SIZE).find("checksum:"), std::string::npos);
    // The batch question, answered No.
    host.OnNextModal([&](CDialog& q) {
      batchQuestion = Text(q, kMessageText);
      ui::ClickDlgItem(q, kMessageNo);
    });
    ui::ClickDlgItem(d, families::IDC_SY_START);
    ASSERT_TRUE(PumpUntil([&] {
      versionTexts.push_back(Text(d, IDC_VERSION_TEXT));
      return host.MessageBoxes().size() >= 1 && d.IsState(kStateConnected);
    }));
    ui::ClickDlgItem(d, IDC_CONNECT);
    ASSERT_TRUE(PumpUntil([&] { return d.IsState(kStateDisconnected) && !d.AdapterClaimed(); }));
    d.EndDialog(IDOK);
  });
  EXPECT_EQ(d.DoModal(), IDOK);

  // The chip's own flash: the HEX bytes at their address, everything else erased.
  EXPECT_EQ(chip->Peek(at, static_cast<uint32_t>(data.size())), data);
  EXPECT_EQ(chip->Peek(0, at), std::vector<uint8_t>(at, 0xFF));
  const uint32_t end = at + static_cast<uint32_t>(data.size());
  EXPECT_EQ(chip->Peek(end, 0x80000 - end), std::vector<uint8_t>(0x80000 - end, 0xFF));

  EXPECT_EQ(batchQuestion.rfind("Do you want to use batch programming mode?", 0), 0u) << batchQuestion;
  EXPECT_EQ(BoxTexts(), std::vector<std::string>{"Programming flash, OK!"});
  // The progress texts the window showed while the worker ran.
  auto seen = [&](const std::string& prefix) {
    for (auto& t : versionTexts)
      if (t.rfind(prefix, 0) == 0) return true;
    return false;
  };
  EXPECT_TRUE(seen("Program ")) << "no program progress";
  EXPECT_TRUE(seen("Build: ")) << "no build text after the operation";
  EXPECT_EQ(config.axmoor_file_aprom, hex.string());
}

// Every file button of the window: APROM from HEX, LDROM and SPROM from binary
// files; Start programs each selected region, and the simulated chip's own memory
// holds each file at its region's base. A selected region without a file starts
// nothing and names the region.
TEST_F(SylvexDialogTest, EveryRegionFileIsProgrammedIntoItsRegion) {
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  const auto* ldrom = chip->Profile().FindRegion("LDROM");
  const auto* sprom = chip->Profile().FindRegion("SPROM");
  ASSERT_TRUE(ldrom && sprom);
  const auto apromData = RandomBytes(0x300, 7), ldromData = RandomBytes(0x500, 8), spromData = RandomBytes(0x80, 9);
  auto writeBin = [&](const char* name, const std::vector<uint8_t>& data) {
    const fs::path p = home_ / name;
    std::ofstream(p, std::ios::binary)
        .write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
    return p.string();
  };
  const std::string apromFile = WriteHex(0x200, apromData).string(), ldromFile = writeBin("ldrom.bin", ldromData),
                    spromFile = writeBin("sprom.bin", spromData);
  CDialog_Sylvex d(&config, nullptr, flows::kSeriesSylvex, flows::kSeriesSylvex);
  d.m_bBatchQuestionSuppressed = 1;
  std::string refusal;
  host.OnNextModal([&](CDialog&) {
    ui::ClickDlgItem(d, IDC_CONNECT);
    ASSERT_TRUE(PumpUntil([&] { return d.IsState(kStateConnected) && Text(d, IDC_CONNECT) == "Disconnect"; }));
    for (int check : {families::IDC_SY_CHECK_LDROM, families::IDC_SY_CHECK_SPROM}) {
      EXPECT_TRUE(d.GetDlgItem(check)->IsWindowEnabled()) << check;
      ui::ClickDlgItem(d, check);
    }
    // LDROM and SPROM selected, no LDROM file yet: refused, naming LDROM.
    host.AnswerFileDialog(apromFile);
    ui::ClickDlgItem(d, families::IDC_SY_APROM_FILE);
    ui::ClickDlgItem(d, families::IDC_SY_START);
    refusal = host.MessageBoxes().empty() ? "" : host.MessageBoxes().back().text;
    EXPECT_TRUE(d.IsState(kStateConnected));
    host.ClearRecords();
    host.AnswerFileDialog(ldromFile);
    ui::ClickDlgItem(d, families::IDC_SY_LDROM_FILE);
    host.AnswerFileDialog(spromFile);
    ui::ClickDlgItem(d, families::IDC_SY_SPROM_FILE);
    EXPECT_EQ(Text(d, families::IDC_SY_LDROM_PATH), ldromFile);
    EXPECT_EQ(Text(d, families::IDC_SY_SPROM_SIZE).rfind("size: 128 Bytes, checksum: ", 0), 0u)
        << Text(d, families::IDC_SY_SPROM_SIZE);
    ASSERT_TRUE(StartAndWait(d));
    DisconnectAndClose(d);
  });
  EXPECT_EQ(d.DoModal(), IDOK);
  EXPECT_EQ(refusal, "Can not load LDROM file for programming!");
  EXPECT_EQ(BoxTexts(), std::vector<std::string>{"Programming flash, OK!"});
  EXPECT_EQ(chip->Peek(0x200, 0x300), apromData);
  EXPECT_EQ(chip->Peek(ldrom->base, 0x500), ldromData);
  EXPECT_EQ(chip->Peek(ldrom->base + 0x500, 0x100), std::vector<uint8_t>(0x100, 0xFF));
  EXPECT_EQ(chip->Peek(sprom->base, 0x80), spromData);
  // The choices and files are the settings the next start finds.
  EXPECT_EQ(config.axmoor_file_ldrom, ldromFile);
  EXPECT_EQ(config.axmoor_file_sprom, spromFile);
  EXPECT_TRUE(config.axmoor_program_ldrom);
  EXPECT_TRUE(config.axmoor_program_sprom);
}

// Options opens the tabbed options with the settings on their program-option
// page (the only page); OK writes the choices back, Cancel leaves them.
TEST_F(SylvexDialogTest, OptionsEditTheProgramSettings) {
  config.axmoor_program_option_verify = true;
  config.axmoor_program_option_offline_specific_program = false;
  CDialog_Sylvex d(&config, nullptr, flows::kSeriesSylvex, flows::kSeriesSylvex);
  int opened = 0;
  bool verifyShown = false, wholeChipShown = false;
  host.OnNextModal([&](CDialog&) {
    for (int answer : {IDCANCEL, IDOK}) {
      host.OnNextModal([&, answer](CDialog& o) {
        ++opened;
        auto* tabs = dynamic_cast<COptionTabs*>(&o);
        ASSERT_TRUE(tabs && tabs->OptionsPage());
        EXPECT_EQ(tabs->MarginPage(), nullptr);
        CDialog& page = *tabs->OptionsPage();
        verifyShown = page.IsDlgButtonChecked(settings::ProgramOptionModel::kVerify) == BST_CHECKED;
        wholeChipShown = page.IsDlgButtonChecked(settings::ProgramOptionModel::kEraseWholeChip) == BST_CHECKED;
        ui::ClickDlgItem(page, settings::ProgramOptionModel::kVerify);  // off
        ui::ClickDlgItem(o, answer);
      });
      ui::ClickDlgItem(d, families::IDC_SY_OPTIONS);
      if (answer == IDCANCEL) {
        EXPECT_TRUE(config.axmoor_program_option_verify);
      }
    }
    d.EndDialog(IDOK);
  });
  d.DoModal();
  EXPECT_EQ(opened, 2);
  EXPECT_TRUE(verifyShown);
  EXPECT_TRUE(wholeChipShown);
  EXPECT_FALSE(config.axmoor_program_option_verify);
  EXPECT_TRUE(config.axmoor_program_option_erase);
  EXPECT_TRUE(host.MessageBoxes().empty());
}

// The confirmation and the batch question are questions with a "do not show
// again" box: Cancel starts nothing; once ticked, neither comes again and the
// batch choice stays.
TEST_F(SylvexDialogTest, TickedQuestionsAreNotAskedAgain) {
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  config.axmoor_program_option_verify = false;  // the confirmation lists the missing verify
  const auto data = RandomBytes(0x400, 5);
  host.AnswerFileDialog(WriteHex(0, data).string());
  CDialog_Sylvex d(&config, nullptr, flows::kSeriesSylvex, flows::kSeriesSylvex);
  std::vector<std::string> questions;
  auto answer = [&](int button, bool tick) {
    host.OnNextModal([&, button, tick](CDialog& q) {
      questions.push_back(Text(q, kMessageText));
      if (tick) ui::ClickDlgItem(q, kMessageNoPrompt);
      ui::ClickDlgItem(q, button);
    });
  };
  auto programmed = [&](size_t boxes) {
    return PumpUntil([&] {
      return host.MessageBoxes().size() >= boxes && d.IsState(kStateConnected) &&
             d.GetDlgItem(families::IDC_SY_START)->IsWindowEnabled();
    });
  };
  host.OnNextModal([&](CDialog&) {
    ui::ClickDlgItem(d, IDC_CONNECT);
    ASSERT_TRUE(PumpUntil([&] { return d.IsState(kStateConnected) && Text(d, IDC_CONNECT) == "Disconnect"; }));
    ui::ClickDlgItem(d, families::IDC_SY_APROM_FILE);
    answer(IDCANCEL, false);
    ui::ClickDlgItem(d, families::IDC_SY_START);
    ui::PumpPending();
    EXPECT_TRUE(d.IsState(kStateConnected));
    ASSERT_EQ(questions.size(), 1u);  // no batch question after a refused confirmation
    EXPECT_EQ(chip->Peek(0, 0x400), std::vector<uint8_t>(0x400, 0xFF));

    answer(IDOK, true);
    answer(kMessageNo, true);
    ui::ClickDlgItem(d, families::IDC_SY_START);
    ASSERT_TRUE(programmed(1));
    EXPECT_EQ(questions.size(), 3u);
    ASSERT_TRUE(chip->Load(0, std::vector<uint8_t>(0x400, 0x00)));

    // Asked no more: a question now would take the queued answer and be counted.
    answer(kMessageYes, false);
    ui::ClickDlgItem(d, families::IDC_SY_START);
    ASSERT_TRUE(programmed(2));
    EXPECT_EQ(questions.size(), 3u);
    ui::ClickDlgItem(d, IDC_CONNECT);
    ASSERT_TRUE(PumpUntil([&] { return d.IsState(kStateDisconnected); }));
    d.EndDialog(IDOK);
  });
  EXPECT_EQ(d.DoModal(), IDOK);
  ASSERT_EQ(questions.size(), 3u);
  EXPECT_NE(questions[0].find("Continue anyway?"), std::string::npos) << questions[0];
  EXPECT_EQ(questions[1], questions[0]);
  EXPECT_EQ(questions[2].rfind("Do you want to use batch programming mode?", 0), 0u) << questions[2];
  EXPECT_EQ(chip->Peek(0, 0x400), data);
  EXPECT_EQ(BoxTexts(), (std::vector<std::string>{"Programming flash, OK!", "Programming flash, OK!"}));
}

// An adapter with older firmware: connecting asks, and Yes runs the update window,
// which brings the simulated adapter to the program's firmware; the connection
// then goes on with the updated adapter.
TEST_F(SylvexDialogTest, ConnectOffersTheFirmwareUpdateAndUpdatesThroughItsWindow) {
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  sim::SimAdapterConfig cfg;
  cfg.generation = 2;
  cfg.firmwareVersion = 8000;
  FirmwareCheckWindows windows = UpdatableAdapter(cfg);
  CDialog_Sylvex d(&config, nullptr, flows::kSeriesSylvex, flows::kSeriesSylvex);
  d.m_FirmwareWindows = windows;
  std::string question;
  host.OnNextModal([&](CDialog&) {
    host.OnNextModal([&](CDialog& q) {
      question = Text(q, kMessageText);
      ui::ClickDlgItem(q, kMessageYes);
    });
    // The update window: the user plugs the adapter out and in when it says so.
    host.OnNextModal([&](CDialog& u) { WatchUpdateWindow(u); });
    ui::ClickDlgItem(d, IDC_CONNECT);
    ASSERT_TRUE(PumpUntil([&] { return d.IsState(kStateConnected); }, 20000));
    ui::ClickDlgItem(d, IDC_CONNECT);
    ASSERT_TRUE(PumpUntil([&] { return d.IsState(kStateDisconnected); }));
    d.EndDialog(IDOK);
  });
  EXPECT_EQ(d.DoModal(), IDOK);
  EXPECT_EQ(question, ui::FormatRes(IDS_FM_UPDATE_LOWER, "IDS_FM_UPDATE_LOWER",
                                    static_cast<int>(flows::kProgramFirmwareVersion), 8000)
                          .str());
  EXPECT_EQ(adapter->FirmwareVersion(), flows::kProgramFirmwareVersion);
  EXPECT_EQ(adapter->FirmwareSuffix(), "r");
  EXPECT_GE(Replugs(), 1);
  EXPECT_EQ(BoxTexts(), std::vector<std::string>{LoadResString(IDS_UPDATE_FIRMWARE_OK, "x").str()});
}

// The firmware is checked at every opening of the adapter, not once per window:
// after a disconnect another adapter may be plugged in. An update declined at
// the first connect is offered again at the next.
TEST_F(SylvexDialogTest, EveryConnectChecksTheAdapterFirmwareAgain) {
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  sim::SimAdapterConfig cfg;
  cfg.generation = 2;
  cfg.firmwareVersion = 8000;
  FirmwareCheckWindows windows = UpdatableAdapter(cfg);
  CDialog_Sylvex d(&config, nullptr, flows::kSeriesSylvex, flows::kSeriesSylvex);
  d.m_FirmwareWindows = windows;
  std::vector<std::string> questions;
  auto declineUpdate = [&] {
    host.OnNextModal([&](CDialog& q) {
      questions.push_back(Text(q, kMessageText));
      ui::ClickDlgItem(q, kMessageNo);
    });
  };
  host.OnNextModal([&](CDialog&) {
    for (int round = 0; round < 2; ++round) {
      declineUpdate();
      ui::ClickDlgItem(d, IDC_CONNECT);
      ASSERT_TRUE(PumpUntil([&] { return d.IsState(kStateConnected); }, 20000));
      ui::ClickDlgItem(d, IDC_CONNECT);
      ASSERT_TRUE(PumpUntil([&] { return d.IsState(kStateDisconnected) && !d.AdapterClaimed(); }));
    }
    d.EndDialog(IDOK);
  });
  EXPECT_EQ(d.DoModal(), IDOK);
  const std::string lower =
      ui::FormatRes(IDS_FM_UPDATE_LOWER, "IDS_FM_UPDATE_LOWER", static_cast<int>(flows::kProgramFirmwareVersion), 8000)
          .str();
  EXPECT_EQ(questions, (std::vector<std::string>{lower, lower}));
  EXPECT_EQ(adapter->FirmwareVersion(), 8000u);
}

// The window's whole-chip erase of a chip that never takes it goes on past the
// rounds a batch or the command line gives up after, until the user stops it
// with Disconnect; no give-up box is shown.
TEST_F(SylvexDialogTest, AnEraseThatNeverTakesGoesOnUntilTheUserStops) {
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  CDialog_Sylvex d(&config, nullptr, flows::kSeriesSylvex, flows::kSeriesSylvex);
  const std::string warning = LoadResString(IDS_FORCE_ERASE_WARNING, "IDS_FORCE_ERASE_WARNING").str();
  host.AnswerMessageBoxWith([&](const ui::HeadlessHost::MessageBoxRecord& box) {
    // The chip goes quiet while the user reads the warning.
    if (box.text == warning) adapter->SetTargetPresent(false);
    return IDOK;
  });
  const flows::FamilyDescription desc = flows::SylvexSeriesDescription(flows::kSeriesSylvex);
  const size_t givenUpAfter = desc.eraseRounds * desc.eraseClocksKHz.size();
  auto erases = [&] {
    size_t n = 0;
    for (const auto& r : adapter->Resets()) n += r[0] == 4;
    return n;
  };
  size_t before = 0;
  bool stillErasing = false;
  host.OnNextModal([&](CDialog&) {
    ui::ClickDlgItem(d, IDC_CONNECT);
    ASSERT_TRUE(PumpUntil([&] { return d.IsState(kStateConnected); }));
    before = erases();
    d.SendMessage(WM_COMMAND, ID_OPERATION_ERASE_CHIP, 0);
    ASSERT_TRUE(PumpUntil([&] { return erases() >= before + givenUpAfter + 4; }, 60000))
        << WorkerStateName(d.GetState());
    stillErasing = d.IsState(kStateEraseChip);
    ui::ClickDlgItem(d, IDC_CONNECT);
    ASSERT_TRUE(PumpUntil([&] { return d.IsState(kStateDisconnected); }));
    d.EndDialog(IDOK);
  });
  EXPECT_EQ(d.DoModal(), IDOK);
  EXPECT_TRUE(stillErasing);
  EXPECT_EQ(BoxTexts(), std::vector<std::string>{warning});
}

// Tool command 8070 opens the 256-bit secure boot key file dialog without a
// parent. The family keeps it inactive in its menu; a key dialog closed without
// an export writes nothing, and an export writes the file the user chose.
TEST_F(SylvexDialogTest, SecureBootKeyCommandOpensTheKeyFileDialog) {
  const fs::path keys = home_ / "keys";
  fs::create_directories(keys);
  const fs::path existing = keys / "key.bin";
  const std::string before(32, '\x5A');
  std::ofstream(existing, std::ios::binary) << before;
  const fs::path exported = keys / "new.bin";
  auto folderFiles = [&] {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(keys)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  };
  const std::vector<std::string> filesBefore = folderFiles();

  CDialog_Sylvex d(&config, nullptr, flows::kSeriesSylvex, flows::kSeriesSylvex);
  int opened = 0;
  std::string caption, keyShown;
  bool parentless = false;
  std::vector<int> results;
  host.OnNextModal([&](CDialog&) {
    EXPECT_FALSE(ui::ChooseMenuCommand(d.m_hWnd, ID_TOOL_SECURE_BOOT_KEY));
    EXPECT_EQ(opened, 0);
    // Closed after a generated key and a cancelled export: nothing written.
    host.OnNextModal([&](CDialog& k) {
      ++opened;
      CString text;
      k.GetWindowText(text);
      caption = text.str();
      parentless = k.GetParent() == nullptr;
      ui::ClickDlgItem(k, CDialogSecureKeyOption::kImport);
      keyShown = Text(k, CDialogSecureKeyOption::kKey);
      ui::ClickDlgItem(k, CDialogSecureKeyOption::kGenerate);
      host.AnswerFileDialog(std::nullopt);
      ui::ClickDlgItem(k, CDialogSecureKeyOption::kExport);
      k.EndDialog(IDCANCEL);
    });
    host.AnswerFileDialog(existing.string());
    d.SendMessage(WM_COMMAND, MAKEWPARAM(ID_TOOL_SECURE_BOOT_KEY, 0), 0);
    // Opened again, an export writes the chosen file and ends the dialog.
    host.OnNextModal([&](CDialog& k) {
      ++opened;
      host.AnswerFileDialog(exported.string());
      ui::ClickDlgItem(k, CDialogSecureKeyOption::kExport);
    });
    d.SendMessage(WM_COMMAND, MAKEWPARAM(ID_TOOL_SECURE_BOOT_KEY, 0), 0);
    d.EndDialog(IDOK);
  });
  d.DoModal();
  EXPECT_EQ(opened, 2);
  EXPECT_EQ(caption, "Create Secure Boot Key File");
  EXPECT_TRUE(parentless);
  std::string fiveA;
  for (int i = 0; i < 32; ++i) fiveA += "5A";
  EXPECT_EQ(keyShown, fiveA);
  std::ifstream in(existing, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), before);
  EXPECT_EQ(fs::file_size(exported), 32u);
  std::vector<std::string> expected = filesBefore;
  expected.push_back("new.bin");
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(folderFiles(), expected);
  EXPECT_EQ(BoxTexts(), std::vector<std::string>{"Data has been saved in " + exported.string() + "."});
}

}  // namespace
}  // namespace quillon::test
