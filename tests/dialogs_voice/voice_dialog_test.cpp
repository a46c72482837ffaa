// The voice-chip dialog base end to end on the simulated Klozar chip: the region
// queue is programmed, verified and read back, and the chip's own memory holds
// what it should; failures stop and tell, and nothing is erased unasked.
#include "common/mfile.hpp"
#include "dialogs/base/project_io.hpp"
#include "tests/dialogs_voice/voice_fixture.hpp"

namespace quillon::test {
namespace {

constexpr uint32_t kEVP = kRegionErase | kRegionProgram | kRegionVerify;

TEST(VoiceAlignRegion, FirstAndLastEraseUnitAroundTheRegion) {
  struct Row {
    uint32_t base, size, unit;
    uint32_t start, head, end, tail;
  };
  const Row rows[] = {
      {0x1234, 0x10, 0x200, 0x1200, 0x34, 0x1244, 0x1BC},
      {0x0400, 0x200, 0x200, 0x0400, 0x00, 0x0600, 0x000},     // whole units: nothing around
      {0x03FF, 0x001, 0x200, 0x0200, 0x1FF, 0x0400, 0x000},    // last byte of a unit
      {0x0000, 0x201, 0x200, 0x0000, 0x00, 0x0201, 0x1FF},     // one byte into the next unit
      {0x300000, 20, 0x200, 0x300000, 0x00, 0x300014, 0x1EC},  // the CONFIG words
      {0x1001, 0x02, 0x1000, 0x1000, 0x01, 0x1003, 0xFFD},
  };
  CAppConfig_All config;
  CDialog_TestVoice d(&config);
  for (const Row& r : rows) {
    d.m_uEraseUnit = r.unit;
    d.m_vHeadData = {1, 2};
    d.m_vTailData = {3};
    d.AlignRegion(r.base, r.size);
    EXPECT_EQ(d.m_uAlignedStart, r.start) << std::hex << r.base;
    EXPECT_EQ(d.m_uHeadPad, r.head) << std::hex << r.base;
    EXPECT_EQ(d.m_uRegionEnd, r.end) << std::hex << r.base;
    EXPECT_EQ(d.m_uTailPad, r.tail) << std::hex << r.base;
    EXPECT_TRUE(d.m_vHeadData.empty());
    EXPECT_TRUE(d.m_vTailData.empty());
  }
}

// APROM, an unaligned region, the CONFIG words and a serial number in one queue:
// each is erased, programmed and verified; the bytes around the unaligned region
// inside its erase units stay; reading APROM back gives what the chip holds.
TEST_F(VoiceDialogTest, ProgramsVerifiesAndReadsBackTheRegionQueue) {
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  const auto aprom = RandomBytes(0x1800, 1), voice = RandomBytes(0x123, 2);
  auto configWords = RandomBytes(20, 3);
  // Words that leave the chip open to the debugger (no security lock).
  configWords[0] |= 0x02;
  configWords[8] |= 0x5A;
  const std::vector<uint8_t> serial{0x78, 0x56, 0x34, 0x12};
  const std::vector<uint8_t> around(0x600, 0x5A);
  ASSERT_TRUE(chip->Load(0x8000, around));
  config.klozar_program_option_serial_number = true;
  config.klozar_program_option_sn_start = 5;
  CDialog_TestVoice d(&config);
  const std::string algorithm = Algorithm();
  std::vector<uint8_t> readBack;
  Run(d, [&] {
    ASSERT_TRUE(d.Program({{"APROM", kEVP, 0, 0x1800, aprom, algorithm, 0x8000},
                           {"Voice", kEVP, 0x8234, 0x123, voice, algorithm, 0},
                           {"Config", kEVP, 0x300000, 20, configWords, algorithm, 0},
                           {"SerialNumber", kEVP, 0xF000, 4, serial, algorithm, 0}}));
    ASSERT_TRUE(PumpUntil([&] { return d.IsState(kStateConnected) && d.Count("Program") == 1; }));
    ASSERT_TRUE(d.Read({{"APROM", kRegionProgram, 0, 0x1800, {}, algorithm, 0}}));
    ASSERT_TRUE(PumpUntil([&] {
      d.Lock();
      const bool done = !d.stored.empty();
      d.Unlock();
      return done && d.IsState(kStateConnected);
    }));
    d.Lock();
    readBack = d.jobs[0].data;
    d.Unlock();
    // The serial number counter moved on and went to the user's file.
    EXPECT_TRUE(PumpUntil([&] { return config.klozar_program_option_sn_start == 6u; }));
  });
  EXPECT_TRUE(BoxTexts().empty()) << BoxTexts().front();
  // The chip's own memory.
  EXPECT_EQ(chip->Peek(0, 0x1800), aprom);
  EXPECT_EQ(chip->Peek(0x1800, 0x8000 - 0x1800), std::vector<uint8_t>(0x8000 - 0x1800, 0xFF));  // erased area
  EXPECT_EQ(chip->Peek(0x8234, 0x123), voice);
  EXPECT_EQ(chip->Peek(0x8000, 0x234), std::vector<uint8_t>(0x234, 0x5A));
  EXPECT_EQ(chip->Peek(0x8357, 0x600 - 0x357), std::vector<uint8_t>(0x600 - 0x357, 0x5A));
  EXPECT_EQ(chip->Peek(0x300000, 20), configWords);
  EXPECT_EQ(chip->Peek(0xF000, 4), serial);
  EXPECT_EQ(readBack, aprom);
  ASSERT_EQ(d.reports.size(), 4u);
  for (const auto& r : d.reports) EXPECT_TRUE(r.verified);
  EXPECT_EQ(d.reports[1].address, 0x8234);
  EXPECT_EQ(d.reports[1].size, 0x123);
  EXPECT_EQ(d.programDone, 1);
  EXPECT_GE(d.Count("Read"), 1);
  EXPECT_TRUE(fs::exists(home_));
}

// The automatic read-then-program sequence meets a connection that fails at
// every clock down to the slowest: it stops and asks (No is the default), and
// No erases nothing, programs nothing and ends the sequence.
TEST_F(VoiceDialogTest, AutomaticSequenceAsksOnAConnectionErrorAndErasesNothingOnNo) {
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  const auto kept = RandomBytes(0x800, 4);
  ASSERT_TRUE(chip->Load(0, kept));
  CDialog_TestVoice d(&config);
  uint32_t clockAtQuestion = 0;
  Run(d, [&] {
    host.AnswerMessageBoxWith([&](const ui::HeadlessHost::MessageBoxRecord&) {
      clockAtQuestion = adapter->ClockKHz();
      AdapterFaults::Clear();
      return IDNO;
    });
    AdapterFaults::linkFault = true;
    ASSERT_TRUE(d.Read({{"APROM", kEVP, 0, 0x800, {}, Algorithm(), 0x8000}}, true));
    ASSERT_TRUE(PumpUntil([&] { return !host.MessageBoxes().empty(); }));
    // No: the adapter is searched again and the chip connects, the sequence over.
    ASSERT_TRUE(PumpUntil([&] { return d.IsState(kStateConnected) && d.Count("CheckTarget") == 2; }))
        << testing::PrintToString(d.Calls());
    d.Lock();
    EXPECT_FALSE(d.m_bAutoSequence);
    d.Unlock();
  });
  ASSERT_EQ(host.MessageBoxes().size(), 1u);
  const auto box = host.MessageBoxes()[0];
  EXPECT_EQ(box.text.rfind("ICE: target does not answer!\n\nPress \"Yes\" to try to erase the whole chip", 0), 0u)
      << box.text;
  EXPECT_EQ(box.type & 0xFu, static_cast<UINT>(MB_YESNOCANCEL));
  EXPECT_EQ(box.type & MB_DEFBUTTON2, static_cast<UINT>(MB_DEFBUTTON2));
  EXPECT_EQ(clockAtQuestion, 250u);  // every clock down to below the slowest was tried
  EXPECT_EQ(chip->Peek(0, 0x800), kept);
  EXPECT_EQ(d.cleared, 1);
  EXPECT_EQ(d.programDone, 0);
  EXPECT_EQ(d.Count("ReadDone"), 0);
}

// The same sequence without a fault reads and then programs what it read.
TEST_F(VoiceDialogTest, AutomaticSequenceProgramsWhatItRead) {
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  const auto image = RandomBytes(0x400, 5);
  ASSERT_TRUE(chip->Load(0x1000, image));
  CDialog_TestVoice d(&config);
  Run(d, [&] {
    ASSERT_TRUE(d.Read({{"Voice", kEVP, 0x1000, 0x400, {}, Algorithm(), 0}}, true));
    ASSERT_TRUE(PumpUntil([&] { return d.Count("Program") == 1 && d.IsState(kStateConnected); }));
  });
  EXPECT_TRUE(host.MessageBoxes().empty());
  EXPECT_EQ(d.Count("ReadDone"), 1);
  EXPECT_EQ(d.programDone, 1);
  ASSERT_EQ(d.reports.size(), 1u);
  EXPECT_TRUE(d.reports[0].verified);
  EXPECT_EQ(chip->Peek(0x1000, 0x400), image);
}

// The algorithm's breakpoint that cannot be taken away ends the connection,
// and the user is told why.
TEST_F(VoiceDialogTest, BreakpointFailureIsReportedThenDisconnects) {
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  CDialog_TestVoice d(&config);
  host.OnNextModal([&](CDialog&) {
    d.OnConnect();
    ASSERT_TRUE(PumpUntil([&] { return d.IsState(kStateConnected); }));
    AdapterFaults::breakpointFault = true;
    ASSERT_TRUE(d.Program({{"Voice", kEVP, 0x2000, 0x40, RandomBytes(0x40, 6), Algorithm(), 0}}));
    ASSERT_TRUE(PumpUntil([&] { return d.IsState(kStateDisconnected) && !host.MessageBoxes().empty(); }));
    d.EndDialog(IDOK);
  });
  EXPECT_EQ(d.DoModal(), IDOK);
  ASSERT_EQ(host.MessageBoxes().size(), 1u);
  EXPECT_EQ(host.MessageBoxes()[0].text, "ICE: Cmd_ClrSWBreakPoint failed!");
  EXPECT_EQ(host.MessageBoxes()[0].type & MB_ICONERROR, static_cast<UINT>(MB_ICONERROR));
  EXPECT_EQ(d.programDone, 0);
}

// A region whose algorithm file is missing is refused before the chip is touched.
TEST_F(VoiceDialogTest, MissingAlgorithmFileIsAnErrorBeforeAnyErase) {
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  const auto kept = RandomBytes(0x200, 7);
  ASSERT_TRUE(chip->Load(0x3000, kept));
  CDialog_TestVoice d(&config);
  Run(d, [&] {
    ASSERT_TRUE(
        d.Program({{"APROM", kEVP, 0x3000, 0x200, RandomBytes(0x200, 8), (home_ / "gone.a").string(), 0x8000}}));
    ASSERT_TRUE(PumpUntil([&] { return !host.MessageBoxes().empty(); }));
    ASSERT_TRUE(PumpUntil([&] { return d.IsState(kStateConnected) && d.Count("CheckTarget") == 2; }))
        << testing::PrintToString(d.Calls()) << WorkerStateName(d.GetState());
  });
  EXPECT_EQ(BoxTexts(), std::vector<std::string>{"Flash algorithm file not found: gone.a"});
  EXPECT_EQ(chip->Peek(0x3000, 0x200), kept);
  EXPECT_TRUE(d.reports.empty());
}

// A verify failure names its region, the serial number too.
TEST_F(VoiceDialogTest, VerifyFailureNamesTheRegion) {
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  struct Row {
    const char* name;
    uint32_t base;
    const char* text;
  };
  const Row rows[] = {
      {"APROM", 0x0000, "Failed to verify APROM!"},
      {"Config", 0x300000, "Failed to verify Config!"},
      {"SerialNumber", 0xF000, "Failed to verify Serial Number!"},
      {"Voice", 0x4000, "Failed to verify SPI flash!"},
  };
  // Not erased, and the CONFIG words leave the chip open to the debugger.
  const std::vector<uint8_t> written{0xFE, 0x11, 0x22, 0x33};
  for (const Row& r : rows) ASSERT_TRUE(chip->Load(r.base, written));
  CDialog_TestVoice d(&config);
  Run(d, [&] {
    for (size_t i = 0; i < std::size(rows); ++i) {
      // Verify alone: the region must read erased, and it does not.
      ASSERT_TRUE(d.Program({{rows[i].name, kRegionVerify, rows[i].base, 4, {}, Algorithm(), 0x8000}}));
      ASSERT_TRUE(PumpUntil([&] { return host.MessageBoxes().size() == i + 1; })) << rows[i].name;
      ASSERT_TRUE(PumpUntil([&] { return d.IsState(kStateConnected) && d.Count("CheckTarget") == int(i) + 2; }));
    }
  });
  const auto texts = BoxTexts();
  ASSERT_EQ(texts.size(), std::size(rows));
  for (size_t i = 0; i < std::size(rows); ++i) {
    EXPECT_EQ(texts[i].rfind(rows[i].text, 0), 0u) << texts[i];
    EXPECT_NE(texts[i].find("First difference at"), std::string::npos) << texts[i];
  }
  // Nothing was erased or programmed.
  for (const Row& r : rows) EXPECT_EQ(chip->Peek(r.base, 4), written);
}

// Writing the configuration erases the whole chip, loads the algorithm again and
// connects again.
TEST_F(VoiceDialogTest, WriteConfigErasesTheWholeChipAndConnectsAgain) {
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  const auto image = RandomBytes(0x200, 9);
  CDialog_TestVoice d(&config);
  Run(d, [&] {
    ASSERT_TRUE(d.Program({{"Voice", kEVP, 0x600, 0x200, image, Algorithm(), 0}}));
    ASSERT_TRUE(PumpUntil([&] { return d.Count("Program") == 1 && d.IsState(kStateConnected); }));
    ASSERT_EQ(chip->Peek(0x600, 0x200), image);
    ASSERT_TRUE(d.WriteConfig());
    ASSERT_TRUE(PumpUntil([&] { return d.Count("Read") == 3 && d.IsState(kStateConnected); }));
  });
  EXPECT_TRUE(host.MessageBoxes().empty()) << BoxTexts().front();
  EXPECT_EQ(chip->Peek(0x600, 0x200), std::vector<uint8_t>(0x200, 0xFF));
}

// The adapter-memory helpers move and compare the adapter's own flash, and only
// in the states that may.
TEST_F(VoiceDialogTest, AdapterBlocksAreWrittenReadAndCompared) {
  const auto data = RandomBytes(0x1234, 10);
  CDialog_TestVoice d(&config);
  d.offlineData = data;
  std::vector<uint8_t> untouched(16, 0xA5);
  Run(d, [&] {
    // Connected is no state for them: nothing is read.
    d.ReadTargetBlocks(0, 16, untouched.data(), 0, 16, quillon::flows::ProgressEvent::ReadPercent);
    ASSERT_TRUE(d.CreateOffline());
    ASSERT_TRUE(PumpUntil([&] { return d.IsState(kStateConnected); }));
  });
  EXPECT_EQ(untouched, std::vector<uint8_t>(16, 0xA5));
  EXPECT_EQ(d.offlineErrors, (std::vector<std::string>{"", "Offline data differs!"}));
  EXPECT_EQ(adapter->OfflineFlash(CDialog_TestVoice::kOfflineAt, 0x1234), data);
}

// Save writes into the open project's container without losing its region files,
// or a plain settings file when no project is open; Export writes the settings
// under the voice-chip dialogs' entry name.
TEST_F(VoiceDialogTest, SaveAndExportProject) {
  const std::string container = (home_ / "open.icp").string();
  {
    MFile f;
    f.Insert("<APROM>")->data = {1, 2, 3};
    ASSERT_TRUE(f.Save(container.c_str()));
  }
  std::string projectPath = container;
  const std::string plain = (home_ / "plain.icp").string(), exported = (home_ / "exported.icp").string();
  config.klozar_part_no = 0x1234;
  CDialog_TestVoice d(&config, &projectPath);
  host.OnNextModal([&](CDialog&) {
    d.SaveProject();
    projectPath.clear();
    host.AnswerFileDialog(plain);
    d.SaveProject();
    host.AnswerFileDialog(exported);
    host.OnNextModal([](CDialog& o) { ui::ClickDlgItem(o, IDOK); });  // Export Option: Export
    d.ExportProject();
    d.EndDialog(IDOK);
  });
  d.DoModal();
  EXPECT_EQ(BoxTexts(), (std::vector<std::string>{"Project has been saved to " + container + ".",
                                                  "Project has been saved to " + plain + ".",
                                                  "Project has been saved to " + exported + "."}));
  EXPECT_EQ(projectPath, plain);
  MFile open;
  ASSERT_TRUE(open.Load(container.c_str()));
  ASSERT_NE(open.Find("<APROM>"), nullptr);
  EXPECT_EQ(open.Find("<APROM>")->data, (ByteVector{1, 2, 3}));
  for (const std::string& path : {container, plain, exported}) {
    CAppConfig_All loaded;
    ASSERT_TRUE(dialogs::LoadProjectSettings(CString(path), &loaded)) << path;
    EXPECT_EQ(loaded.klozar_part_no, 0x1234u) << path;
  }
  EXPECT_FALSE(MFile().Load(plain.c_str()));
  MFile out;
  ASSERT_TRUE(out.Load(exported.c_str()));
  EXPECT_NE(out.Find("project"), nullptr);
  EXPECT_EQ(out.Find("project_v1"), nullptr);
}

}  // namespace
}  // namespace quillon::test
