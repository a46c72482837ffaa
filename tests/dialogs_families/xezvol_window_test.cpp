// The 8051 window on a simulated adapter with an 8051 chip of each series: a
// Start programs the APROM at its offset and the CONFIG bytes the window
// shows through the adapter's own commands, read back from the simulated
// chip; a part whose CONFIG byte 2 would stop it keeps its oscillator bits;
// the settings' offset is taken in whole pages of the part.
#include <algorithm>
#include <optional>

#include "catalogue/series.hpp"
#include "dialogs/base/dialog_message.hpp"
#include "dialogs/base/project_io.hpp"
#include "dialogs/families/xezvol/dialog_xezvol.hpp"
#include "flows/families/xezvol.hpp"
#include "dialogs/settings/options/dialog_option_tabs.hpp"
#include "platform/text/safe_format.hpp"
#include "sim/chip8051.hpp"
#include "tests/dialogs_families/gate_endpoint.hpp"
#include "tests/dialogs_families/sylvex_fixture.hpp"
#include "tests/dialogs_families/window_8051_fixture.hpp"
#include "tests/support/posts_handled.hpp"
#include "tests/support/random_bytes.hpp"
#include "tests/support/unwritable_folder.hpp"

namespace quillon::test {
namespace {

struct XzWindowCase {
  uint32_t series;
  const char* part;
  uint32_t offset;  // as the settings keep it
  uint32_t placed;  // where the image goes: whole pages down
};

const XzWindowCase kXzWindowCases[] = {
    {flows::kSeriesUvendar, "UVD650AT20", 0x230, 0x200},
    {flows::kSeriesNozvaril, "NZVB21AT20", 0x100, 0x100},
    {flows::kSeriesVaskorn, "VSK721AT20", 0x3FFF0, 0},
};

class XezvolWindow : public Window8051Test<XzWindowCase> {};

TEST_P(XezvolWindow, AStartProgramsTheApromAtItsOffsetAndTheShownConfigBytes) {
  const XzWindowCase& c = GetParam();
  const std::vector<uint8_t> aprom = Bytes(1000, 81);
  config.Pyzrel_file_aprom = WriteFile("aprom.bin", aprom).string();
  config.Pyzrel_program_aprom = true;
  config.Pyzrel_program_config = true;
  config.Xezvol_aprom_offset = c.offset;
  // CONFIG0 with the security lock bit set (readable), LDROM none; CONFIG4 0xF7.
  config.Pyzrel_config_history.push_front({0xFFFFFFFFu, 0xFFFFFFF7u});
  CDialog_Xezvol d(&config, nullptr, c.series, c.series);
  d.m_bBatchQuestionSuppressed = 1;
  d.m_bConfirmSuppressed = 1;
  // The APROM file's text carries the CRC-8 the adapter's check computes over
  // whole 256-byte units of it.
  RunSteps steps;
  CString sizeText;
  steps.beforeConnect = [&] { d.GetDlgItemText(families::IDC_XZ_APROM_SIZE, sizeText); };
  ASSERT_TRUE(ConnectAndStart(d, steps));
  uint32_t sum = 0;
  for (uint8_t b : aprom) sum += b;
  ASSERT_NE(sizeText.str().find(", checksum"), std::string::npos) << sizeText.str();
  EXPECT_EQ(sizeText.str().substr(sizeText.str().find(", checksum")),
            text::SafeFormat(", checksum: %04x, CRC-8: %02x", sum & 0xFFFFu,
                             static_cast<unsigned>(flows::XezvolCrc8(aprom, 1024))))
      << sizeText.str();
  EXPECT_EQ(host.MessageBoxes().back().text, "Programming flash, OK!") << BoxTexts().back();
  EXPECT_EQ(Chip().Peek(c.placed, static_cast<uint32_t>(aprom.size())), aprom);
  if (c.placed) {
    EXPECT_EQ(Chip().Peek(0, c.placed), std::vector<uint8_t>(c.placed, 0xFF));
  }
  EXPECT_EQ(Chip().Peek(flows::kXezvolConfigBase, 5), (std::vector<uint8_t>{0xFF, 0xFF, 0xFF, 0xFF, 0xF7}));
  EXPECT_FALSE(Chip().InProgrammingMode());
  // The offset the window took is kept as the part takes it.
  EXPECT_EQ(config.Xezvol_aprom_offset, c.placed);
}

// With the whole-chip erase (partial erase off) and Config not ticked, the
// Start erases the chip whole first: the LDROM the chip's CONFIG bytes made
// is gone with them, so an APROM image as large as the whole flash goes in.
TEST_P(XezvolWindow, AWholeChipEraseStartLaysTheApromOutOnErasedConfigBytes) {
  const XzWindowCase& c = GetParam();
  // The chip with a 1 KiB LDROM (CONFIG0 bits 2-0 = 6) and bytes in it.
  Chip().Reset(0, 5, 0);
  Chip().Reset(5, 5, 0);
  ASSERT_TRUE(Chip().Erase(flows::kXezvolConfigBase, 8));
  const std::vector<uint8_t> withLdrom{0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  ASSERT_TRUE(Chip().Program(flows::kXezvolConfigBase, withLdrom));
  const uint32_t flash = Chip().ApromSize() + Chip().LdromSize();
  ASSERT_TRUE(Chip().Program(flash - 0x400, Bytes(0x100, 85)));
  Chip().Reset(6, 5, 0);
  Chip().Reset(0, 4, 1);
  const std::vector<uint8_t> aprom = Bytes(flash - 0x300, 86);
  config.Pyzrel_file_aprom = WriteFile("aprom.bin", aprom).string();
  config.Pyzrel_program_aprom = true;
  config.Pyzrel_program_config = false;
  config.Pyzrel_program_option_offline_specific_program = false;
  config.Xezvol_aprom_offset = 0;
  CDialog_Xezvol d(&config, nullptr, c.series, c.series);
  d.m_bBatchQuestionSuppressed = 1;
  d.m_bConfirmSuppressed = 1;
  ASSERT_TRUE(ConnectAndStart(d));
  EXPECT_EQ(host.MessageBoxes().back().text, "Programming flash, OK!") << BoxTexts().back();
  EXPECT_EQ(Chip().Peek(0, static_cast<uint32_t>(aprom.size())), aprom);
  EXPECT_EQ(Chip().Peek(static_cast<uint32_t>(aprom.size()), 0x300), std::vector<uint8_t>(0x300, 0xFF));
  EXPECT_EQ(Chip().Peek(flows::kXezvolConfigBase, 8), std::vector<uint8_t>(8, 0xFF));
  EXPECT_FALSE(Chip().InProgrammingMode());
}

// With Config ticked the offset is kept inside the APROM the typed CONFIG
// bytes leave: on a chip with a 1 KiB LDROM, CONFIG bytes that remove it and
// an offset in the flash they free put the image there, not at the base.
TEST_P(XezvolWindow, AnOffsetInTheApromTheTypedConfigFreesIsKept) {
  const XzWindowCase& c = GetParam();
  Chip().Reset(0, 5, 0);
  Chip().Reset(5, 5, 0);
  ASSERT_TRUE(Chip().Erase(flows::kXezvolConfigBase, 8));
  const std::vector<uint8_t> withLdrom{0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  ASSERT_TRUE(Chip().Program(flows::kXezvolConfigBase, withLdrom));
  Chip().Reset(6, 5, 0);
  Chip().Reset(0, 4, 1);
  const uint32_t flash = Chip().ApromSize() + Chip().LdromSize();
  ASSERT_EQ(Chip().LdromSize(), 0x400u);
  const uint32_t offset = flash - 0x300;
  const std::vector<uint8_t> aprom = Bytes(0x100, 87);
  config.Pyzrel_file_aprom = WriteFile("aprom.bin", aprom).string();
  config.Pyzrel_program_aprom = true;
  config.Pyzrel_program_config = true;
  config.Xezvol_aprom_offset = offset;
  // CONFIG0 bits 2-0 = 7: no LDROM.
  config.Pyzrel_config_history.push_front({0xFFFFFFFFu, 0xFFFFFFFFu});
  CDialog_Xezvol d(&config, nullptr, c.series, c.series);
  d.m_bBatchQuestionSuppressed = 1;
  d.m_bConfirmSuppressed = 1;
  CString shown;
  RunSteps steps;
  steps.onConnected = [&] { d.GetDlgItemText(families::IDC_XZ_APROM_OFFSET, shown); };
  ASSERT_TRUE(ConnectAndStart(d, steps));
  EXPECT_EQ(shown.str(), text::SafeFormat("%X", offset));
  EXPECT_EQ(host.MessageBoxes().back().text, "Programming flash, OK!") << BoxTexts().back();
  EXPECT_EQ(Chip().LdromSize(), 0u);
  EXPECT_EQ(Chip().Peek(offset, static_cast<uint32_t>(aprom.size())), aprom);
  EXPECT_EQ(Chip().Peek(0, 0x100), std::vector<uint8_t>(0x100, 0xFF));
  EXPECT_EQ(config.Xezvol_aprom_offset, offset);
}

// CONFIG bytes whose CONFIG0 clears bit 1 lock the chip: after "Programming
// flash, OK!" the window is disconnected, not connected to a chip it can no
// longer read; the bytes stand on the chip.
TEST_P(XezvolWindow, AStartThatLocksTheChipDisconnectsAfterTheOkBox) {
  const XzWindowCase& c = GetParam();
  config.Pyzrel_file_aprom = WriteFile("aprom.bin", Bytes(300, 82)).string();
  config.Pyzrel_program_aprom = true;
  config.Pyzrel_program_config = true;
  config.Xezvol_aprom_offset = 0;
  config.Pyzrel_config_history.push_front({0xFFFFFFFDu, 0xFFFFFFFFu});
  CDialog_Xezvol d(&config, nullptr, c.series, c.series);
  d.m_bBatchQuestionSuppressed = 1;
  d.m_bConfirmSuppressed = 1;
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
  EXPECT_TRUE(Chip().Locked());
  EXPECT_EQ(Chip().Peek(flows::kXezvolConfigBase, 1), std::vector<uint8_t>{0xFD});
}

// A Start with the serial-number option on, which these chips write by the
// adapter's commands (no flash algorithm): a programming Start writes the
// number after the image; an erase-only Start erases and checks the chip blank
// and writes none. Either way the number moves on, as after every pass that
// reaches its end.
TEST_P(XezvolWindow, AStartWithTheSerialNumberWritesItOnlyWhenItPrograms) {
  const XzWindowCase& c = GetParam();
  const std::vector<uint8_t> aprom = Bytes(300, 89);
  config.Pyzrel_file_aprom = WriteFile("aprom.bin", aprom).string();
  config.Pyzrel_program_aprom = true;
  config.Pyzrel_program_config = false;
  config.Xezvol_aprom_offset = 0;
  config.Pyzrel_program_option_serial_number = true;
  config.Pyzrel_program_option_sn_start = 0x12345678;
  config.Pyzrel_program_option_sn_address = 0x202;
  for (bool write : {false, true})
    for (bool partial : {false, true}) {
      SCOPED_TRACE(std::string(write ? "program" : "erase only") + (partial ? ", partial erase" : ", chip erase"));
      Chip().Reset(0, 5, 0);
      Chip().Reset(5, 5, 0);
      ASSERT_TRUE(Chip().Program(0x40, Bytes(0xC0, 88)));
      Chip().Reset(6, 5, 0);
      Chip().Reset(0, 4, 1);
      config.Pyzrel_program_option_write = write;
      config.Pyzrel_program_option_offline_specific_program = partial;
      const uint32_t number = config.Pyzrel_program_option_sn_start;
      CDialog_Xezvol d(&config, nullptr, c.series, c.series);
      d.m_bBatchQuestionSuppressed = 1;
      d.m_bConfirmSuppressed = 1;
      ASSERT_TRUE(ConnectAndStart(d));
      EXPECT_EQ(host.MessageBoxes().back().text, "Programming flash, OK!") << BoxTexts().back();
      std::vector<uint8_t> want(0x300, 0xFF);
      if (write) {
        std::copy(aprom.begin(), aprom.end(), want.begin());
        for (uint32_t i = 0; i < 4; ++i) want[0x202 + i] = static_cast<uint8_t>(number >> (8 * i));
      }
      EXPECT_EQ(Chip().Peek(0, 0x300), want);
      EXPECT_EQ(config.Pyzrel_program_option_sn_start, number + 1);
      EXPECT_FALSE(Chip().InProgrammingMode());
    }
}

// With a project open the counter a run moves on is written into the project
// too. A project in a folder that cannot be written keeps its old counter: the
// user is told so, once for a further pass as well, and the run stands as it
// is (the chip programmed with its number, the window counting on).
TEST_P(XezvolWindow, AProjectThatCannotTakeTheMovedCounterIsToldOnce) {
  const XzWindowCase& c = GetParam();
  const std::vector<uint8_t> aprom = Bytes(0x300, 94);
  config.Pyzrel_file_aprom = WriteFile("aprom.bin", aprom).string();
  config.Pyzrel_program_aprom = true;
  config.Pyzrel_program_config = false;
  config.Xezvol_aprom_offset = 0;
  config.Pyzrel_program_option_serial_number = true;
  config.Pyzrel_program_option_sn_address = 0x202;
  const uint32_t number = 0x00C0FFEEu;
  for (const bool writable : {true, false}) {
    SCOPED_TRACE(writable ? "a project that can be written" : "a project in a read-only folder");
    host.ClearRecords();
    config.Pyzrel_program_option_sn_start = number;
    const fs::path folder = home_ / (writable ? "open" : "shut");
    fs::create_directories(folder);
    const std::string project = (folder / "sn.icp").string();
    ASSERT_TRUE(config.SaveProject(project.c_str(), "project_v1"));
    std::optional<UnwritableFolder> shut;
    if (!writable) {
      shut.emplace(folder);
      if (!shut->Unwritable()) GTEST_SKIP() << "this machine lets the test write into a read-only folder";
    }
    std::string open = project;
    CDialog_Xezvol d(&config, &open, c.series, c.series);
    d.m_bBatchQuestionSuppressed = 1;
    d.m_bConfirmSuppressed = 1;
    const std::string okBox = "Programming flash, OK!";
    RunSteps steps;
    // Once the run is done, a second pass (as in a batch) moves the counter on again.
    bool passed = false;
    steps.ended = [&] {
      const auto texts = BoxTexts();
      if (!passed && std::find(texts.begin(), texts.end(), okBox) != texts.end() && d.IsState(kStateConnected) &&
          config.Pyzrel_program_option_sn_start == number + 1) {
        passed = true;
        d.PostMessage(WM_PROGRESS, kCodeSerialNumbersUsed, 1);
        return false;
      }
      return passed && config.Pyzrel_program_option_sn_start == number + 2;
    };
    ASSERT_TRUE(ConnectAndStart(d, steps));
    shut.reset();
    const std::vector<std::string> texts = BoxTexts();
    EXPECT_EQ(std::count(texts.begin(), texts.end(), okBox), 1) << ::testing::PrintToString(texts);
    std::vector<uint8_t> want(aprom);
    for (uint32_t i = 0; i < 4; ++i) want[0x202 + i] = static_cast<uint8_t>(number >> (8 * i));
    EXPECT_EQ(Chip().Peek(0, static_cast<uint32_t>(aprom.size())), want);
    EXPECT_EQ(config.Pyzrel_program_option_sn_start, number + 2);
    CAppConfig_All inProject;
    ASSERT_TRUE(dialogs::LoadProjectSettings(CString(project), &inProject));
    EXPECT_EQ(inProject.Pyzrel_program_option_sn_start, writable ? number + 2 : number);
    std::vector<std::string> warnings;
    for (const auto& box : host.MessageBoxes())
      if (box.text != okBox) warnings.push_back(box.text);
    if (writable) {
      EXPECT_TRUE(warnings.empty()) << ::testing::PrintToString(warnings);
    } else {
      ASSERT_EQ(warnings.size(), 1u) << ::testing::PrintToString(BoxTexts());
      EXPECT_NE(warnings[0].find("serial number counter could not be saved"), std::string::npos) << warnings[0];
      EXPECT_NE(warnings[0].find(project), std::string::npos) << warnings[0];
    }
  }
}

// A Start stopped on its way (Disconnect) counts as a pass like any other:
// the number moves on whatever steps ran, and the next Start writes the next
// number into the chip.
TEST_P(XezvolWindow, AStartStoppedOnItsWayMovesTheSerialNumberOn) {
  const XzWindowCase& c = GetParam();
  const std::vector<uint8_t> aprom = Bytes(0x800, 90);
  config.Pyzrel_file_aprom = WriteFile("aprom.bin", aprom).string();
  config.Pyzrel_program_aprom = true;
  config.Pyzrel_program_config = false;
  config.Xezvol_aprom_offset = 0;
  config.Pyzrel_program_option_serial_number = true;
  config.Pyzrel_program_option_sn_start = 0x0BADF00Du;
  config.Pyzrel_program_option_sn_address = 0x402;
  const uint32_t number = config.Pyzrel_program_option_sn_start;
  auto gate = std::make_shared<GateEndpoint>(adapter8051_);
  link::InProcessHub::Instance().DetachAll();
  link::InProcessHub::Instance().Attach("a0", gate);
  const std::vector<uint8_t> head(aprom.begin(), aprom.begin() + 32);
  CDialog_Xezvol d(&config, nullptr, c.series, c.series);
  d.m_bBatchQuestionSuppressed = 1;
  d.m_bConfirmSuppressed = 1;
  bool held = false, stopped = false, again = false;
  uint32_t numberAfterStop = 0;
  std::vector<uint8_t> tailAtStop;
  host.OnNextModal([&](CDialog&) {
    ui::ClickDlgItem(d, IDC_CONNECT);
    ASSERT_TRUE(Connected(d));
    // Held once the image's first chunk is in the chip, before its number.
    gate->Arm([&] { return d.IsState(kStateProgram) && Chip().Peek(0, 32) == head; });
    ui::ClickDlgItem(d, families::IDC_FAMILY_START);
    held = PumpUntil([&] { return gate->Held(); });
    if (held) ui::ClickDlgItem(d, IDC_CONNECT);
    gate->Release();
    // The run's end is handled before the disconnected state's controls come.
    stopped =
        PumpUntil([&] { return PostsHandled() && d.IsState(kStateDisconnected) && Text(d, IDC_CONNECT) == "Connect"; });
    numberAfterStop = config.Pyzrel_program_option_sn_start;
    tailAtStop = Chip().Peek(0x7E0, 32);
    ui::ClickDlgItem(d, IDC_CONNECT);
    ASSERT_TRUE(Connected(d));
    host.ClearRecords();
    ui::ClickDlgItem(d, families::IDC_FAMILY_START);
    again = PumpUntil([&] { return PostsHandled() && !host.MessageBoxes().empty() && d.IsState(kStateConnected); });
    DisconnectAndClose(d);
  });
  EXPECT_EQ(d.DoModal(), IDOK);
  gate->Release();
  EXPECT_TRUE(held) << "the run was not met";
  EXPECT_TRUE(stopped) << WorkerStateName(d.GetState());
  // Stopped before its end: the image's end never reached the chip.
  EXPECT_EQ(tailAtStop, std::vector<uint8_t>(32, 0xFF));
  EXPECT_EQ(numberAfterStop, number + 1);
  ASSERT_TRUE(again);
  EXPECT_EQ(BoxTexts(), std::vector<std::string>{"Programming flash, OK!"});
  std::vector<uint8_t> want = aprom;
  for (uint32_t i = 0; i < 4; ++i) want[0x402 + i] = static_cast<uint8_t>((number + 1) >> (8 * i));
  EXPECT_EQ(Chip().Peek(0, static_cast<uint32_t>(aprom.size())), want);
  EXPECT_EQ(config.Pyzrel_program_option_sn_start, number + 2);
}

// The connected window reads the chip's device id at each poll: another chip
// in its place whose id the part table does not know, or none answering, is a
// chip gone, and the window looks for one again without a word; the part put
// back is connected again.
TEST_P(XezvolWindow, TheConnectedPollSeeksAChipAgainWhenItsIdIsNotAPartOfTheTable) {
  const XzWindowCase& c = GetParam();
  const sim::Chip8051Config part = *sim::Part8051Chip(c.part);
  sim::Chip8051Config unknown = part;
  unknown.deviceId = 0x0BAD;
  ASSERT_FALSE(flows::KnowsPart8051(unknown.deviceId));
  CDialog_Xezvol d(&config, nullptr, c.series, c.series);
  host.OnNextModal([&](CDialog&) {
    ui::ClickDlgItem(d, IDC_CONNECT);
    ASSERT_TRUE(Connected(d)) << WorkerStateName(d.GetState());
    adapter8051_->PutChip8051(unknown);
    EXPECT_TRUE(PumpUntil([&] { return d.IsState(kStateCheckTarget); })) << WorkerStateName(d.GetState());
    adapter8051_->PutChip8051(part);
    EXPECT_TRUE(Connected(d)) << WorkerStateName(d.GetState());
    adapter8051_->SetTargetPresent(false);
    EXPECT_TRUE(PumpUntil([&] { return d.IsState(kStateCheckTarget); })) << WorkerStateName(d.GetState());
    adapter8051_->SetTargetPresent(true);
    EXPECT_TRUE(Connected(d)) << WorkerStateName(d.GetState());
    ui::ClickDlgItem(d, IDC_CONNECT);
    EXPECT_TRUE(PumpUntil([&] { return d.IsState(kStateDisconnected); }));
    d.EndDialog(IDOK);
  });
  EXPECT_EQ(d.DoModal(), IDOK);
  EXPECT_TRUE(BoxTexts().empty()) << BoxTexts().front();
  EXPECT_FALSE(Chip().InProgrammingMode());
}

// The window with the whole read the user asks for in reach.
struct XezvolReading : CDialog_Xezvol {
  using CDialog_Xezvol::CDialog_Xezvol;
  using CFlowFamilyDialog::m_readChipRequest;
};

// A whole read asked for while no chip the window knows answers is dropped by
// the look that finds none: the chip put in afterwards is connected without
// being read whole (the views stay empty) until the user asks again.
TEST_P(XezvolWindow, ALookThatFindsNoKnownChipDropsTheReadAskedFor) {
  const XzWindowCase& c = GetParam();
  adapter8051_->SetTargetPresent(false);
  XezvolReading d(&config, nullptr, c.series, c.series);
  host.OnNextModal([&](CDialog&) {
    ui::ClickDlgItem(d, IDC_CONNECT);
    ASSERT_TRUE(PumpUntil([&] { return d.IsState(kStateCheckTarget); })) << WorkerStateName(d.GetState());
    d.Lock();
    d.m_readChipRequest = true;
    d.Unlock();
    EXPECT_TRUE(PumpUntil([&] {
      d.Lock();
      const bool asked = d.m_readChipRequest;
      d.Unlock();
      return !asked;
    }));
    adapter8051_->SetTargetPresent(true);
    EXPECT_TRUE(Connected(d)) << WorkerStateName(d.GetState());
    ui::PumpPending();
    EXPECT_TRUE(d.Views().Shown(families::ViewGroup::OnBoard, 0).empty());
    ui::ClickDlgItem(d, IDC_CONNECT);
    EXPECT_TRUE(PumpUntil([&] { return d.IsState(kStateDisconnected); }));
    d.EndDialog(IDOK);
  });
  EXPECT_EQ(d.DoModal(), IDOK);
  EXPECT_TRUE(BoxTexts().empty()) << BoxTexts().front();
}

// The window waiting for a chip polls an empty socket (its id of all ones is
// no part) without end; a request of the poll that fails ends the wait without
// a word, and the window seeks the adapter again, then finds the chip put in.
TEST_P(XezvolWindow, AFailedLookForTheChipSeeksTheAdapterAgain) {
  const XzWindowCase& c = GetParam();
  adapter8051_->SetTargetPresent(false);
  CDialog_Xezvol d(&config, nullptr, c.series, c.series);
  host.OnNextModal([&](CDialog&) {
    ui::ClickDlgItem(d, IDC_CONNECT);
    ASSERT_TRUE(PumpUntil([&] { return d.IsState(kStateCheckTarget); })) << WorkerStateName(d.GetState());
    const size_t resets = adapter8051_->Resets().size();
    EXPECT_TRUE(PumpUntil([&] { return adapter8051_->Resets().size() >= resets + 6; }));
    EXPECT_TRUE(d.IsState(kStateCheckTarget)) << WorkerStateName(d.GetState());
    // The reset requests at the poll's clock fail from now on.
    adapter8051_->SetResetFailClockKHz(1000);
    EXPECT_TRUE(PumpUntil([&] { return d.IsState(kStateNoAdapter); })) << WorkerStateName(d.GetState());
    adapter8051_->SetResetFailClockKHz(0);
    adapter8051_->SetTargetPresent(true);
    EXPECT_TRUE(Connected(d)) << WorkerStateName(d.GetState());
    ui::ClickDlgItem(d, IDC_CONNECT);
    EXPECT_TRUE(PumpUntil([&] { return d.IsState(kStateDisconnected); }));
    d.EndDialog(IDOK);
  });
  EXPECT_EQ(d.DoModal(), IDOK);
  EXPECT_TRUE(BoxTexts().empty()) << BoxTexts().front();
  EXPECT_FALSE(Chip().InProgrammingMode());
}

// Start in offline mode writes the job into the adapter, nothing into the
// chip; the adapter alone then programs the chip from it: the APROM at its
// offset and the CONFIG bytes the window shows.
TEST_P(XezvolWindow, AnOfflineStartLeavesTheJobToTheAdapterAlone) {
  const XzWindowCase& c = GetParam();
  const std::vector<uint8_t> aprom = Bytes(700, 83);
  config.Pyzrel_file_aprom = WriteFile("aprom.bin", aprom).string();
  config.Pyzrel_program_aprom = true;
  config.Pyzrel_program_config = true;
  config.Pyzrel_program_option_offline_mode = true;
  config.Pyzrel_program_option_offline_specific_program = false;
  config.Xezvol_aprom_offset = c.offset;
  config.Pyzrel_config_history.push_front({0xFFFFFFFFu, 0xFFFFFFF7u});
  CDialog_Xezvol d(&config, nullptr, c.series, c.series);
  d.m_bBatchQuestionSuppressed = 1;
  // The confirmation carries these chips' own offline note.
  std::string confirmation;
  RunSteps steps;
  steps.onConnected = [&] {
    host.OnNextModal([&](CDialog& m) {
      if (auto* box = dynamic_cast<CDialogMessage*>(&m)) confirmation = box->m_strMessage.str();
      ui::ClickDlgItem(m, IDOK);
    });
  };
  ASSERT_TRUE(ConnectAndStart(d, steps));
  EXPECT_NE(
      confirmation.find("a) You select option \"Offline Mode\", and then\n   1. will only write flash data to ICE."),
      std::string::npos)
      << confirmation;
  EXPECT_EQ(host.MessageBoxes().back().text, "Programming offline flash, OK!") << BoxTexts().back();
  EXPECT_NE(Chip().Peek(c.placed, static_cast<uint32_t>(aprom.size())), aprom);
  const sim::SimAdapter::OfflineRun run = adapter8051_->RunOfflineImage();
  ASSERT_TRUE(run.ok) << run.error;
  EXPECT_EQ(Chip().Peek(c.placed, static_cast<uint32_t>(aprom.size())), aprom);
  EXPECT_EQ(Chip().Peek(flows::kXezvolConfigBase, 5), (std::vector<uint8_t>{0xFF, 0xFF, 0xFF, 0xFF, 0xF7}));
  EXPECT_FALSE(Chip().InProgrammingMode());
}

// Ctrl+Alt+M on the 8051 Uvendar window offers the margin-read page; the level
// chosen there is the one the next connect reads the chip at, and a second
// press takes the page away and reads normally again.
// The read length starts as the APROM file's length; a length of 0, or one
// past the APROM, is the rest of the APROM from the offset. A connect that
// reads the chip reads that span.
TEST_P(XezvolWindow, TheReadLengthIsTheFilesAndAtMostTheApromFromTheOffset) {
  const XzWindowCase& c = GetParam();
  config.Pyzrel_file_aprom = WriteFile("aprom.bin", Bytes(1000, 84)).string();
  config.Xezvol_aprom_offset = c.offset;
  CDialog_Xezvol d(&config, nullptr, c.series, c.series);
  std::vector<std::string> shown;
  std::vector<uint32_t> taken;
  host.OnNextModal([&](CDialog&) {
    CString text;
    d.GetDlgItemText(families::IDC_XZ_READ_LENGTH, text);
    shown.push_back(text.str());
    taken.push_back(d.ReadLength());
    for (const char* typed : {"0", "FFFFF", "10"}) {
      d.SetDlgItemText(families::IDC_XZ_READ_LENGTH, typed);
      d.OnApromOffsetDone();
      d.GetDlgItemText(families::IDC_XZ_READ_LENGTH, text);
      shown.push_back(text.str());
      taken.push_back(d.ReadLength());
    }
    d.EndDialog(IDOK);
  });
  EXPECT_EQ(d.DoModal(), IDOK);
  // The series' part before a chip: its APROM with the CONFIG bytes erased.
  const uint32_t apromSize = c.series == flows::kSeriesUvendar ? 0x4800 : 0x4000;
  const std::string rest = text::SafeFormat("%X", apromSize - c.placed);
  EXPECT_EQ(shown, (std::vector<std::string>{"3E8", rest, rest, "10"}));
  EXPECT_EQ(taken, (std::vector<uint32_t>{1000, apromSize - c.placed, apromSize - c.placed, 0x10}));
}

// Until a chip connects (or an edit is left) the two texts show the offset as
// the settings keep it and the read length as the APROM file's length, neither
// cut to the part: a file chosen then sets the read length to its own length.
// The connect makes both sound for the chip, and the settings keep them so.
TEST_P(XezvolWindow, TheTextsShowTheKeptValuesUntilTheChipConnects) {
  const XzWindowCase& c = GetParam();
  const uint32_t apromSize = c.series == flows::kSeriesUvendar ? 0x4800 : 0x4000;
  const uint32_t first = apromSize - 0x10, second = apromSize - 0x20;
  config.Pyzrel_file_aprom = WriteFile("aprom.bin", Bytes(first, 90)).string();
  const std::string chosen = WriteFile("other.bin", Bytes(second, 91)).string();
  config.Xezvol_aprom_offset = c.offset;
  CDialog_Xezvol d(&config, nullptr, c.series, c.series);
  std::vector<std::string> offsets, lengths;
  const auto take = [&] {
    offsets.push_back(Text(d, families::IDC_XZ_APROM_OFFSET));
    lengths.push_back(Text(d, families::IDC_XZ_READ_LENGTH));
  };
  host.OnNextModal([&](CDialog&) {
    take();
    host.AnswerFileDialog(chosen);
    ui::ClickDlgItem(d, families::IDC_XZ_APROM_FILE);
    EXPECT_TRUE(PumpUntil([&] { return PostsHandled(); }));
    take();
    ui::ClickDlgItem(d, IDC_CONNECT);
    EXPECT_TRUE(Connected(d)) << WorkerStateName(d.GetState());
    EXPECT_TRUE(PumpUntil([&] { return PostsHandled(); }));
    take();
    ui::ClickDlgItem(d, IDC_CONNECT);
    EXPECT_TRUE(PumpUntil([&] { return d.IsState(kStateDisconnected); }));
    d.EndDialog(IDOK);
  });
  EXPECT_EQ(d.DoModal(), IDOK);
  const uint32_t rest = Chip().ApromSize() - c.placed;
  const auto hex = [](uint32_t v) { return text::SafeFormat("%X", v); };
  EXPECT_EQ(offsets, (std::vector<std::string>{hex(c.offset), hex(c.offset), hex(c.placed)}));
  EXPECT_EQ(lengths, (std::vector<std::string>{hex(first), hex(second), hex(std::min(second, rest))}));
  EXPECT_EQ(config.Xezvol_aprom_offset, c.placed);
  EXPECT_EQ(d.ReadLength(), std::min(second, rest));
}

TEST_P(XezvolWindow, TheMarginReadKeyOffersTheLevelTheConnectReadsAt) {
  const XzWindowCase& c = GetParam();
  CDialog_Xezvol d(&config, nullptr, c.series, c.series);
  std::vector<bool> pages;
  uint32_t levelAtConnect = 99;
  int levelAfterSecondPress = -1;
  auto connect = [&] {
    ui::ClickDlgItem(d, IDC_CONNECT);
    return PumpUntil([&] {
      return PostsHandled() && d.IsState(kStateConnected) &&
             d.GetDlgItem(families::IDC_FAMILY_OPTIONS)->IsWindowEnabled();
    });
  };
  host.OnNextModal([&](CDialog&) {
    ASSERT_TRUE(connect());
    ui::PressHotKey(d.m_hWnd, MOD_CONTROL | MOD_ALT, 'M');
    host.OnNextModal([&](CDialog& o) {
      auto* tabs = dynamic_cast<COptionTabs*>(&o);
      ASSERT_NE(tabs, nullptr);
      pages.push_back(tabs->MarginPage() != nullptr);
      if (tabs->MarginPage()) {
        // The last page, after the formula's on parts with a unique id.
        ui::SelectTab(tabs->GetDlgItem(COptionTabs::kTabControl)->m_hWnd, tabs->FormulaPage() ? 2 : 1);
        ui::ClickDlgItem(*tabs->MarginPage(), CDialogMarginRead::kProgramVerify);
      }
      ui::ClickDlgItem(o, IDOK);
    });
    ui::ClickDlgItem(d, families::IDC_FAMILY_OPTIONS);
    ui::ClickDlgItem(d, IDC_CONNECT);
    ASSERT_TRUE(PumpUntil([&] { return d.IsState(kStateDisconnected); }));
    const size_t before = adapter8051_->MarginLevels8051().size();
    ASSERT_TRUE(connect());
    // The connect's level: the probe before it and the polls after it read normally.
    const std::vector<uint32_t> all = adapter8051_->MarginLevels8051();
    const std::vector<uint32_t> levels(all.begin() + static_cast<ptrdiff_t>(before), all.end());
    levelAtConnect = levels.empty() ? 99u : *std::max_element(levels.begin(), levels.end());
    ui::PressHotKey(d.m_hWnd, MOD_CONTROL | MOD_ALT, 'M');
    levelAfterSecondPress = d.MarginLevel();
    ui::ClickDlgItem(d, IDC_CONNECT);
    EXPECT_TRUE(PumpUntil([&] { return d.IsState(kStateDisconnected); }));
    d.EndDialog(IDOK);
  });
  EXPECT_EQ(d.DoModal(), IDOK);
  const bool uvendar = c.series == flows::kSeriesUvendar;
  EXPECT_EQ(pages, std::vector<bool>{uvendar});
  EXPECT_EQ(levelAtConnect, uvendar ? 9u : 0u);
  EXPECT_EQ(levelAfterSecondPress, 0);
}

// The Options' OK keeps the formula's three steps and clears its unused fourth
// one, on the parts with a formula page and those without.
TEST_P(XezvolWindow, TheOptionsOkClearsTheFormulasFourthStepOnEveryPart) {
  const XzWindowCase& c = GetParam();
  config.Xezvol_custom_sn_operator3 = 3;
  config.Xezvol_custom_sn_value3 = 9;
  config.Xezvol_custom_sn_operator0 = 1;
  CDialog_Xezvol d(&config, nullptr, c.series, c.series);
  bool shown = false;
  host.OnNextModal([&](CDialog&) {
    ui::ClickDlgItem(d, IDC_CONNECT);
    ASSERT_TRUE(PumpUntil([&] {
      return PostsHandled() && d.IsState(kStateConnected) &&
             d.GetDlgItem(families::IDC_FAMILY_OPTIONS)->IsWindowEnabled();
    }));
    host.OnNextModal([&](CDialog& o) {
      shown = true;
      ui::ClickDlgItem(o, IDOK);
    });
    ui::ClickDlgItem(d, families::IDC_FAMILY_OPTIONS);
    ui::ClickDlgItem(d, IDC_CONNECT);
    EXPECT_TRUE(PumpUntil([&] { return d.IsState(kStateDisconnected); }));
    d.EndDialog(IDOK);
  });
  EXPECT_EQ(d.DoModal(), IDOK);
  EXPECT_TRUE(shown);
  EXPECT_EQ(config.Xezvol_custom_sn_operator3, 0);
  EXPECT_EQ(config.Xezvol_custom_sn_value3, 0);
  EXPECT_EQ(config.Xezvol_custom_sn_operator0, 1);
}

// An 8051 Uvendar part has no product id: the connected chip is known by its
// part code alone, and the window offers the files of the regions that chip
// has as its CONFIG bytes lay it out (its SPROM, and the LDROM CONFIG0 sizes).
// A Start with the SPROM ticked then writes it into the chip.
class XezvolConnectedPart : public Window8051Test<XzWindowCase> {};

TEST_P(XezvolConnectedPart, TheConnectedChipsRegionsAreOffered) {
  const XzWindowCase& c = GetParam();
  // The chip with a 1 KiB LDROM (CONFIG0 bits 2-0 = 6).
  ASSERT_TRUE(Chip().Load(flows::kXezvolConfigBase, std::vector<uint8_t>{0xFE, 0xFF, 0xFF, 0xFF}));
  ASSERT_EQ(Chip().LdromSize(), 0x400u);
  const std::vector<uint8_t> sprom = Bytes(128, 88);
  config.Pyzrel_file_sprom = WriteFile("sprom.bin", sprom).string();
  config.Pyzrel_program_sprom = true;
  config.Pyzrel_program_aprom = false;
  config.Pyzrel_program_ldrom = false;
  config.Pyzrel_program_config = false;
  CDialog_Xezvol d(&config, nullptr, c.series, c.series);
  d.m_bBatchQuestionSuppressed = 1;
  d.m_bConfirmSuppressed = 1;
  auto offered = [&](int id) { return d.GetDlgItem(id)->IsWindowEnabled(); };
  RunSteps steps;
  steps.onConnected = [&] {
    EXPECT_TRUE(offered(families::IDC_XZ_SPROM_FILE)) << "the connected chip's SPROM is not offered";
    EXPECT_TRUE(offered(families::IDC_XZ_LDROM_FILE)) << "the connected chip's LDROM is not offered";
    ASSERT_TRUE(offered(families::IDC_XZ_CHECK_SPROM));
    if (!d.IsDlgButtonChecked(families::IDC_XZ_CHECK_SPROM)) ui::ClickDlgItem(d, families::IDC_XZ_CHECK_SPROM);
  };
  ASSERT_TRUE(ConnectAndStart(d, steps));
  EXPECT_EQ(host.MessageBoxes().back().text, "Programming flash, OK!") << BoxTexts().back();
  EXPECT_EQ(Chip().Sprom(), sprom);
}

INSTANTIATE_TEST_SUITE_P(Uvendar, XezvolConnectedPart,
                         ::testing::Values(XzWindowCase{flows::kSeriesUvendar, "UVD211AT20", 0, 0}),
                         [](const auto& info) { return std::string(info.param.part); });

// A Nozvaril chip in the 8051 Uvendar window: the series question names the
// Nozvaril series, and Yes closes the window on that series, whose window then
// connects the chip.
class XezvolOtherSeries : public Window8051Test<XzWindowCase> {};

TEST_P(XezvolOtherSeries, YesSwitchesToTheSeriesTheQuestionNames) {
  config.default_chip = catalogue::FindSeriesIndexById(flows::kSeriesUvendar);
  std::string question;
  {
    CDialog_Xezvol d(&config, nullptr, flows::kSeriesUvendar, flows::kSeriesUvendar);
    host.AnswerMessageBox(IDYES);
    host.OnNextModal([&](CDialog&) {
      ui::ClickDlgItem(d, IDC_CONNECT);
      PumpUntil([&] { return !BoxTexts().empty() && d.IsState(kStateIdle); });
    });
    EXPECT_EQ(d.DoModal(), IDOK);
    ASSERT_EQ(BoxTexts().size(), 1u);
    question = BoxTexts()[0];
  }
  EXPECT_NE(question.find("Nozvaril"), std::string::npos) << question;
  EXPECT_NE(question.find("Switch to correct chip series?"), std::string::npos) << question;
  const catalogue::SeriesEntry* next = catalogue::GetSeries(config.default_chip);
  ASSERT_NE(next, nullptr);
  ASSERT_EQ(next->seriesId, flows::kSeriesNozvaril);
  CDialog_Xezvol d(&config, nullptr, next->seriesId, next->seriesId);
  host.OnNextModal([&](CDialog&) {
    ui::ClickDlgItem(d, IDC_CONNECT);
    EXPECT_TRUE(Connected(d)) << WorkerStateName(d.GetState());
    ui::ClickDlgItem(d, IDC_CONNECT);
    EXPECT_TRUE(PumpUntil([&] { return d.IsState(kStateDisconnected); }));
    d.EndDialog(IDOK);
  });
  EXPECT_EQ(d.DoModal(), IDOK);
  EXPECT_EQ(BoxTexts().size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Nozvaril, XezvolOtherSeries,
                         ::testing::Values(XzWindowCase{flows::kSeriesNozvaril, "NZVB21AT20", 0, 0}),
                         [](const auto& info) { return std::string(info.param.part); });

class XezvolPartChoice : public SylvexDialogTest {};

// Without a chip the Setting popup of the 8051 Uvendar window chooses the part:
// its configuration dialog opens for it, and OK makes it the window's part with
// its item checked; Cancel changes nothing.
TEST_F(XezvolPartChoice, APopupPartBecomesTheWindowsPartOnOk) {
  CDialog_Xezvol d(&config, nullptr, flows::kSeriesUvendar, flows::kSeriesUvendar);
  std::vector<uint32_t> parts;
  std::vector<int> checked;
  host.OnNextModal([&](CDialog&) {
    parts.push_back(d.ShownPartId());
    checked.push_back(d.PartGroupPopup().CheckedPosition());
    host.OnNextModal([](CDialog& o) { ui::ClickDlgItem(o, IDCANCEL); });
    d.SendMessage(WM_COMMAND, MAKEWPARAM(8004, 0), 0);
    parts.push_back(d.ShownPartId());
    host.OnNextModal([](CDialog& o) { ui::ClickDlgItem(o, IDOK); });
    d.SendMessage(WM_COMMAND, MAKEWPARAM(8004, 0), 0);
    parts.push_back(d.ShownPartId());
    checked.push_back(d.PartGroupPopup().CheckedPosition());
    d.EndDialog(IDOK);
  });
  EXPECT_EQ(d.DoModal(), IDOK);
  EXPECT_EQ(parts, (std::vector<uint32_t>{0x3650, 0x3650, 0x5211}));
  EXPECT_EQ(checked, (std::vector<int>{2, 4}));
}

// A project of the 8051 window carries the region images and, in offline mode,
// the part as "<PART_NO>" (4 bytes); the part it names is the window's part
// when the project opens.
TEST_F(XezvolPartChoice, AnOfflineProjectCarriesThePartItIsFor) {
  const std::vector<uint8_t> aprom = Bytes(700, 83);
  const fs::path apromFile = home_ / "ap.bin", project = home_ / "out.icp";
  std::ofstream(apromFile, std::ios::binary)
      .write(reinterpret_cast<const char*>(aprom.data()), static_cast<std::streamsize>(aprom.size()));
  config.Pyzrel_file_aprom = apromFile.string();
  config.Pyzrel_program_option_offline_mode = true;
  {
    CDialog_Xezvol d(&config, nullptr, flows::kSeriesUvendar, flows::kSeriesUvendar);
    host.AnswerFileDialog(project.string());
    host.OnNextModal([&](CDialog&) {
      host.OnNextModal([](CDialog& o) { ui::ClickDlgItem(o, IDOK); });  // 8051 configuration: OK
      d.SendMessage(WM_COMMAND, MAKEWPARAM(8004, 0), 0);
      host.OnNextModal([](CDialog& o) { ui::ClickDlgItem(o, IDOK); });  // Export Option: Export
      d.ExportProject();
      d.EndDialog(IDOK);
    });
    d.DoModal();
  }
  EXPECT_EQ(ProjectEntry(project, "<APROM>"), aprom);
  EXPECT_EQ(ProjectEntry(project, "<PART_NO>"), (std::vector<uint8_t>{0x11, 0x52, 0x00, 0x00}));
  std::string path = project.string();
  CDialog_Xezvol opened(&config, &path, flows::kSeriesUvendar, flows::kSeriesUvendar);
  uint32_t part = 0;
  host.OnNextModal([&](CDialog&) {
    PumpUntil([&] { return PostsHandled(); });
    part = opened.ShownPartId();
    opened.EndDialog(IDOK);
  });
  opened.DoModal();
  EXPECT_EQ(part, 0x5211u);
}

TEST(XezvolPollInterval, TheFileGivesAnyPositivePeriod) {
  const fs::path folder = fs::temp_directory_path() / ("xezvol-ini-" + std::to_string(::getpid()));
  fs::create_directories(folder);
  EXPECT_EQ(flows::XezvolPollIntervalMs(folder), 500u);  // no file
  struct Case {
    const char* text;
    uint32_t ms;
  };
  const Case cases[] = {{"[CONNECT]\nInterval_ms=200\n", 200},
                        {"[CONNECT]\nInterval_ms=0\n", 500},
                        {"[CONNECT]\nInterval_ms=1\n", 1},
                        {"[CONNECT]\nInterval_ms=49\n", 49},
                        {"[CONNECT]\nInterval_ms=99999\n", 99999},
                        {"[CONNECT]\nInterval_ms=-1\n", 500},
                        {"[CONNECT]\nInterval_ms=2147483647\n", 2147483647},
                        {"[CONNECT]\nInterval_ms=2147483648\n", 500},
                        {"[OTHER]\nInterval_ms=200\n", 500},
                        {"not an ini file", 500}};
  for (const Case& k : cases) {
    std::ofstream(folder / "8051.ini") << k.text;
    EXPECT_EQ(flows::XezvolPollIntervalMs(folder), k.ms) << k.text;
  }
  std::error_code ec;
  fs::remove_all(folder, ec);
}

INSTANTIATE_TEST_SUITE_P(Series, XezvolWindow, ::testing::ValuesIn(kXzWindowCases),
                         [](const ::testing::TestParamInfo<XzWindowCase>& info) { return info.param.part; });

// The offset is checked (after the Setting dialog's OK, as typed and left, or
// at the click of the box itself) against the part with its CONFIG bytes
// erased, whatever the chip's own CONFIG bytes or the box: on a chip with a
// 1 KiB LDROM, an offset in the flash that LDROM holds is kept, at the connect
// too. The Start then places the image only where the chip takes it: with the
// box ticked the shown CONFIG bytes remove the LDROM and the image lands at the
// offset; cleared, the LDROM stays and the Start refuses, leaving the chip as
// it was.
struct XzConfigBoxCase {
  uint32_t series;
  const char* part;
  const char* name;
  enum How { kSetting, kTyped, kClicked } how;  // the Setting dialog's OK, the offset typed and left, the click alone
  bool configLoaded;                            // Config as the settings keep it; the box is clicked to the other state
};

const XzConfigBoxCase kXzConfigBoxCases[] = {
    {flows::kSeriesUvendar, "UVD650AT20", "SettingWithConfigCleared", XzConfigBoxCase::kSetting, true},
    {flows::kSeriesUvendar, "UVD650AT20", "SettingWithConfigTicked", XzConfigBoxCase::kSetting, false},
    {flows::kSeriesUvendar, "UVD650AT20", "TypedWithConfigCleared", XzConfigBoxCase::kTyped, true},
    {flows::kSeriesUvendar, "UVD650AT20", "TypedWithConfigTicked", XzConfigBoxCase::kTyped, false},
    {flows::kSeriesUvendar, "UVD650AT20", "ClickedClear", XzConfigBoxCase::kClicked, true},
};

class XezvolConfigBox : public Window8051Test<XzConfigBoxCase> {};

TEST_P(XezvolConfigBox, TheOffsetIsCheckedWithTheConfigBoxAsItStands) {
  const XzConfigBoxCase& c = GetParam();
  ASSERT_TRUE(Chip().Load(flows::kXezvolConfigBase, std::vector<uint8_t>{0xFE, 0xFF, 0xFF, 0xFF}));
  ASSERT_EQ(Chip().LdromSize(), 0x400u);
  const uint32_t freed = Chip().ApromSize() + Chip().LdromSize() - 0x300;
  const bool ticked = !c.configLoaded;
  const uint32_t checked = freed;
  const std::vector<uint8_t> aprom = Bytes(0x100, 89);
  config.Pyzrel_file_aprom = WriteFile("aprom.bin", aprom).string();
  config.Pyzrel_program_aprom = true;
  config.Pyzrel_program_config = c.configLoaded;
  config.Xezvol_aprom_offset = c.how == XzConfigBoxCase::kTyped ? 0 : freed;
  // CONFIG0 bits 2-0 = 7: no LDROM.
  config.Pyzrel_config_history.push_front({0xFFFFFFFFu, 0xFFFFFFFFu});
  CDialog_Xezvol d(&config, nullptr, c.series, c.series);
  d.m_bBatchQuestionSuppressed = 1;
  d.m_bConfirmSuppressed = 1;
  std::string shown;
  uint32_t kept = 0xFFFFFFFFu;
  bool dialogShown = false;
  RunSteps steps;
  uint32_t atConnect = 0xFFFFFFFFu;
  steps.onConnected = [&] {
    atConnect = config.Xezvol_aprom_offset;
    ui::ClickDlgItem(d, families::IDC_FAMILY_CHECK_CONFIG);
    ASSERT_EQ(d.IsDlgButtonChecked(families::IDC_FAMILY_CHECK_CONFIG) == BST_CHECKED, ticked);
    if (c.how == XzConfigBoxCase::kClicked) {
      dialogShown = true;
    } else if (c.how == XzConfigBoxCase::kTyped) {
      CWnd* edit = d.GetDlgItem(families::IDC_XZ_APROM_OFFSET);
      edit->SetFocus();
      edit->SetWindowText("");
      ui::TypeText(edit->m_hWnd, text::SafeFormat("%X", freed));
      d.SetFocus();
      dialogShown = true;
    } else {
      host.OnNextModal([&](CDialog& dlg) {
        dialogShown = true;
        ui::ClickDlgItem(dlg, IDOK);
      });
      ui::ClickDlgItem(d, families::IDC_FAMILY_SETTING);
    }
    ASSERT_TRUE(PumpUntil([&] { return PostsHandled(); }));
    shown = Text(d, families::IDC_XZ_APROM_OFFSET);
    kept = config.Xezvol_aprom_offset;
  };
  ASSERT_TRUE(ConnectAndStart(d, steps));
  ASSERT_TRUE(dialogShown);
  // The offset the settings hold stands at the connect; a typed one stands once typed.
  EXPECT_EQ(atConnect, c.how != XzConfigBoxCase::kTyped ? freed : 0);
  EXPECT_EQ(shown, text::SafeFormat("%X", checked));
  EXPECT_EQ(kept, checked);
  if (ticked) {
    EXPECT_EQ(host.MessageBoxes().back().text, "Programming flash, OK!") << BoxTexts().back();
    EXPECT_EQ(Chip().LdromSize(), 0u);
    EXPECT_EQ(Chip().Peek(checked, static_cast<uint32_t>(aprom.size())), aprom);
    EXPECT_EQ(Chip().Peek(0, 0x100), std::vector<uint8_t>(0x100, 0xFF));
  } else {
    // The image would reach past the APROM the chip keeps: refused, nothing written.
    EXPECT_EQ(host.MessageBoxes().back().text, "The write address or size exceeds the range of APROM.")
        << BoxTexts().back();
    EXPECT_EQ(Chip().LdromSize(), 0x400u);
    EXPECT_EQ(Chip().Peek(checked, static_cast<uint32_t>(aprom.size())), std::vector<uint8_t>(aprom.size(), 0xFF));
  }
  EXPECT_EQ(config.Xezvol_aprom_offset, checked);
}

INSTANTIATE_TEST_SUITE_P(Rows, XezvolConfigBox, ::testing::ValuesIn(kXzConfigBoxCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A connect that reads the chip reads the APROM from the offset over the read
// length as the chip it identifies takes them, not as the part known before it:
// a chip whose APROM is shorter than the series' part (the offset past it goes
// to 0 and the read starts at the base), and, with Config ticked, a chip whose
// LDROM lies where the CONFIG bytes shown give the APROM (the offset stays and
// the bytes there are read). The view holds the simulated chip's bytes.
struct XzReadSpanCase {
  const char* name;
  const char* part;  // the chip on the adapter (the window is the 8051 Uvendar series')
  bool ldrom;        // the chip's CONFIG bytes give it a 1 KiB LDROM, the ones shown none
  uint32_t offset;   // as the settings keep it (0: 0x300 below the end of the flash)
  bool offsetStays;  // the chip is read from the offset, and it is kept; else both are 0
};

class XezvolReadSpan : public Window8051Test<XzReadSpanCase> {};

// Reads the chip at every connect, as after a view's Refresh.
struct XezvolReadingAlways : CDialog_Xezvol {
  using CDialog_Xezvol::CDialog_Xezvol;
  bool ReadChipAtConnect() const override { return true; }
};

TEST_P(XezvolReadSpan, TheConnectReadsTheSpanAsTheChipTakesIt) {
  const XzReadSpanCase& c = GetParam();
  const uint32_t flash = Chip().ApromSize() + Chip().LdromSize();
  ASSERT_TRUE(Chip().Load(0, Bytes(flash, 92)));
  if (c.ldrom) {
    ASSERT_TRUE(Chip().Load(flows::kXezvolConfigBase, std::vector<uint8_t>{0xFE, 0xFF, 0xFF, 0xFF}));
    ASSERT_EQ(Chip().LdromSize(), 0x400u);
  }
  const uint32_t offset = c.offset ? c.offset : flash - 0x300, readFrom = c.offsetStays ? offset : 0;
  config.Pyzrel_file_aprom = WriteFile("aprom.bin", Bytes(0x100, 93)).string();
  config.Pyzrel_program_config = c.ldrom;
  config.Xezvol_aprom_offset = offset;
  // CONFIG0 bits 2-0 = 7: no LDROM.
  config.Pyzrel_config_history.push_front({0xFFFFFFFFu, 0xFFFFFFFFu});
  XezvolReadingAlways d(&config, nullptr, flows::kSeriesUvendar, flows::kSeriesUvendar);
  std::vector<uint8_t> shown;
  std::string offsetText;
  host.OnNextModal([&](CDialog&) {
    ui::ClickDlgItem(d, IDC_CONNECT);
    EXPECT_TRUE(Connected(d)) << WorkerStateName(d.GetState());
    EXPECT_TRUE(PumpUntil([&] { return PostsHandled(); }));
    const auto bytes = d.Views().Shown(families::ViewGroup::OnBoard, 0);
    shown.assign(bytes.begin(), bytes.end());
    offsetText = Text(d, families::IDC_XZ_APROM_OFFSET);
    ui::ClickDlgItem(d, IDC_CONNECT);
    EXPECT_TRUE(PumpUntil([&] { return d.IsState(kStateDisconnected); }));
    d.EndDialog(IDOK);
  });
  EXPECT_EQ(d.DoModal(), IDOK);
  EXPECT_EQ(shown, Chip().Peek(readFrom, 0x100)) << std::hex << readFrom;
  EXPECT_EQ(offsetText, text::SafeFormat("%X", readFrom));
  EXPECT_EQ(config.Xezvol_aprom_offset, readFrom);
}

const XzReadSpanCase kXzReadSpanCases[] = {
    // The series' part (UVD650AT20) has 0x4800 bytes of APROM, this chip 0x4000.
    {"AShorterApromThanTheSeriesPart", "UVD010AT20", false, 0x4400, false},
    {"AnOffsetInTheLdromTheShownConfigRemoves", "UVD650AT20", true, 0, true},
};

INSTANTIATE_TEST_SUITE_P(Chips, XezvolReadSpan, ::testing::ValuesIn(kXzReadSpanCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(XezvolConfigWrite, ThePartsWithCode57KeepTheirOscillatorBits) {
  struct Case {
    uint32_t part, config2, written;
  };
  const Case cases[] = {{0x5744, 0x8F, 0xFF}, {0x5744, 0x9F, 0xFF}, {0x5744, 0xAF, 0xAF}, {0x3650, 0x8F, 0x8F}};
  for (const Case& k : cases) {
    const auto w = flows::XezvolConfigToWrite(k.part, {0xFF00FFFFu | k.config2 << 16, 0x12u});
    EXPECT_EQ((w[0] >> 16) & 0xFFu, k.written) << std::hex << k.part << " " << k.config2;
    EXPECT_EQ(w[1], 0xFFFFFF12u);
  }
}

}  // namespace
}  // namespace quillon::test
