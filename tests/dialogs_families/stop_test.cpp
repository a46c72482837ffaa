// The Connect button stops whatever the worker runs: the operation ends at its
// next safe point, the window says it was stopped and is disconnected, and a new
// connect and Start program the chip whole.
#include <sys/stat.h>

#include "flows/offline_image.hpp"
#include "link/transport.hpp"
#include "tests/dialogs_families/gate_endpoint.hpp"
#include "tests/dialogs_families/tazren_fixture.hpp"
#include "tests/support/posts_handled.hpp"

namespace quillon::test {
namespace {

constexpr char kProgramOk[] = "Programming flash, OK!";
constexpr char kOfflineOk[] = "Programming offline flash, OK!";
// Generous: the sanitizer build under load is slow.
constexpr int kStopLimitMs = 30000;
constexpr int kLongLimitMs = 120000;  // a whole-chip erase and half the APROM programmed and verified

bool Contains(const std::vector<std::string>& texts, const char* text) {
  return std::find(texts.begin(), texts.end(), text) != texts.end();
}

// What is running when the button is pressed.
enum class Operation { Connect, AdapterReading, Program, WholeChipErase, OfflineBuild, OfflineFile };

struct StopCase {
  const char* name;
  Operation operation;
};

void PrintTo(const StopCase& c, std::ostream* os) { *os << c.name; }

class SylvexStopTest : public SylvexDialogTest, public ::testing::WithParamInterface<StopCase> {
 protected:
  void SetUp() override {
    SylvexDialogTest::SetUp();
    gate = std::make_shared<GateEndpoint>(adapter);
    link::InProcessHub::Instance().DetachAll();
    link::InProcessHub::Instance().Attach("a0", gate);
    // Every box is acknowledged; a question is answered No.
    host.AnswerMessageBoxWith([](const ui::HeadlessHost::MessageBoxRecord& box) {
      return (box.type & 0xF) == MB_YESNO || (box.type & 0xF) == MB_YESNOCANCEL ? IDNO : IDOK;
    });
  }
  void TearDown() override {
    gate->Release();
    SylvexDialogTest::TearDown();
  }
  // Once the gate holds the worker's request, the button is pressed and the
  // request let go: the worker meets the stop at its next safe point.
  bool PressWhileHeld(CDialog& d) {
    const bool held = PumpUntil([&] { return gate->Held(); }, kStopLimitMs);
    if (held) ui::ClickDlgItem(d, IDC_CONNECT);
    gate->Release();
    return held;
  }

  std::shared_ptr<GateEndpoint> gate;
};

TEST_P(SylvexStopTest, StopsTheOperationAndTheChipProgramsWholeAfterwards) {
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  const Operation op = GetParam().operation;
  // Half the APROM: long enough to be met in the middle.
  const auto data = RandomBytes(0x40000, 17);
  const fs::path file = home_ / "image.bin";
  std::ofstream(file, std::ios::binary)
      .write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
  config.axmoor_file_aprom = file.string();
  config.axmoor_program_option_offline_mode = op == Operation::OfflineBuild;
  // The image with its algorithms is larger than the adapter's usual offline
  // flash; this adapter has room for it.
  adapter->SetOfflineCapacity(0x100000);
  const std::vector<uint8_t> before(0x1000, 0x42);
  ASSERT_TRUE(chip->Load(0x7F000, before));  // the last APROM page, which only an erase changes
  const std::vector<uint8_t> head(data.begin(), data.begin() + 16);
  // The image file for a USB/SD card goes into this folder, where a good one
  // from before lies under its name.
  const fs::path folder = home_ / "card";
  fs::create_directories(folder);
  const fs::path oldFile = folder / flows::ImageFileName(adapter->Generation());
  const auto oldBytes = RandomBytes(0x1C00, 29);
  std::ofstream(oldFile, std::ios::binary)
      .write(reinterpret_cast<const char*>(oldBytes.data()), static_cast<std::streamsize>(oldBytes.size()));

  CDialog_Sylvex d(&config, nullptr, flows::kSeriesSylvex, flows::kSeriesSylvex);
  d.m_bBatchQuestionSuppressed = 1;
  d.m_bConfirmSuppressed = 1;
  bool held = false, stopped = false;
  std::string status, button;
  std::vector<std::string> boxesAtStop;
  std::vector<uint8_t> tailAtStop, lastPageAtStop;
  int offlineRequests = 0;
  host.OnNextModal([&](CDialog&) {
    switch (op) {
      case Operation::Connect:
        gate->Arm([&] { return d.IsState(kStateConnect); });
        ui::ClickDlgItem(d, IDC_CONNECT);
        break;
      case Operation::AdapterReading:
        gate->Arm([&] { return d.IsState(kStateReadAdapterData); });
        ui::ClickDlgItem(d, IDC_CONNECT);
        break;
      case Operation::Program:
        ASSERT_TRUE(ConnectChip(d));
        // Held once the first piece of the image is in the chip.
        gate->Arm([&] { return d.IsState(kStateProgram) && chip->Peek(0, 16) == head; });
        ui::ClickDlgItem(d, families::IDC_SY_START);
        break;
      case Operation::WholeChipErase:
        ASSERT_TRUE(ConnectChip(d));
        gate->Arm([&] { return d.IsState(kStateEraseChip); });
        d.SendMessage(WM_COMMAND, ID_OPERATION_ERASE_CHIP, 0);
        break;
      case Operation::OfflineBuild:
        ASSERT_TRUE(ConnectChip(d));
        // Well into the image's download to the adapter.
        gate->Arm([&] { return d.IsState(kStateCreateOffline) && ++offlineRequests > 40; });
        ui::ClickDlgItem(d, families::IDC_SY_START);
        break;
      case Operation::OfflineFile:
        ASSERT_TRUE(ConnectChip(d));
        // The file is written on the host; the adapter is asked about the
        // chip's algorithms first.
        gate->Arm([&] { return d.IsState(kStateCreateOffline); });
        host.AnswerFileDialog(folder.string());
        d.SendMessage(WM_COMMAND, ID_TOOL_OFFLINE_FILE, 0);
        break;
    }
    held = PressWhileHeld(d);
    stopped =
        PumpUntil([&] { return d.IsState(kStateDisconnected) && Text(d, IDC_CONNECT) == "Connect"; }, kStopLimitMs);
    // The disconnected state's line follows the state change.
    PumpUntil([&] { return Text(d, IDC_STATUS_TEXT) == "Stopped."; }, 5000);
    status = Text(d, IDC_STATUS_TEXT);
    button = Text(d, IDC_CONNECT);
    boxesAtStop = BoxTexts();
    tailAtStop = chip->Peek(static_cast<uint32_t>(data.size()) - 16, 16);
    lastPageAtStop = chip->Peek(0x7F000, 0x1000);

    // A new connect and Start program the whole image.
    config.axmoor_program_option_offline_mode = false;
    ASSERT_TRUE(ConnectChip(d)) << (BoxTexts().empty() ? "" : BoxTexts().back());
    host.ClearRecords();
    ui::ClickDlgItem(d, families::IDC_SY_START);
    ASSERT_TRUE(PumpUntil([&] { return !host.MessageBoxes().empty() && d.IsState(kStateConnected); }, kLongLimitMs))
        << (BoxTexts().empty() ? "" : BoxTexts().back());
    DisconnectAndClose(d);
  });
  EXPECT_EQ(d.DoModal(), IDOK);
  EXPECT_TRUE(held) << "the operation was not met";
  EXPECT_TRUE(stopped) << WorkerStateName(d.GetState());
  EXPECT_EQ(status, "Stopped.");
  EXPECT_EQ(button, "Connect");
  EXPECT_FALSE(Contains(boxesAtStop, kProgramOk));
  EXPECT_FALSE(Contains(boxesAtStop, kOfflineOk));
  for (const std::string& box : boxesAtStop) EXPECT_EQ(box.find("succesfully created"), std::string::npos) << box;
  if (op == Operation::Program) {
    // Stopped in the middle: the end of the image never reached the chip.
    EXPECT_EQ(tailAtStop, std::vector<uint8_t>(16, 0xFF));
  } else {
    // Only a whole-chip erase that went through clears the last page.
    EXPECT_EQ(lastPageAtStop, before);
  }
  EXPECT_EQ(BoxTexts(), std::vector<std::string>{kProgramOk});
  EXPECT_EQ(chip->Peek(0, static_cast<uint32_t>(data.size())), data);
  EXPECT_EQ(chip->Peek(0x7F000, 0x1000), std::vector<uint8_t>(0x1000, 0xFF));
  // Nothing half-written: the old image file stays as it was, alone.
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  EXPECT_EQ(names, std::vector<std::string>{oldFile.filename().string()});
  std::ifstream in(oldFile, std::ios::binary);
  EXPECT_EQ(std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()), oldBytes);
}

INSTANTIATE_TEST_SUITE_P(Operations, SylvexStopTest,
                         ::testing::Values(StopCase{"Connect", Operation::Connect},
                                           StopCase{"AdapterReading", Operation::AdapterReading},
                                           StopCase{"Program", Operation::Program},
                                           StopCase{"WholeChipErase", Operation::WholeChipErase},
                                           StopCase{"OfflineBuild", Operation::OfflineBuild},
                                           StopCase{"OfflineFile", Operation::OfflineFile}),
                         [](const auto& info) { return std::string(info.param.name); });

// A FIFO (or any file that is not a regular one) under the image file's name
// would hold the worker in open() for good, with the window at 0% and nothing
// to stop: the build is refused at once, naming the file, the FIFO is left
// alone and the window is ready again.
TEST_F(SylvexDialogTest, AnImageFileNameTakenByAFifoIsRefusedAtOnce) {
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  const auto data = RandomBytes(0x800, 31);
  const fs::path file = home_ / "image.bin";
  std::ofstream(file, std::ios::binary)
      .write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
  config.axmoor_file_aprom = file.string();
  const fs::path folder = home_ / "card";
  fs::create_directories(folder);
  const fs::path fifo = folder / flows::ImageFileName(adapter->Generation());
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  CDialog_Sylvex d(&config, nullptr, flows::kSeriesSylvex, flows::kSeriesSylvex);
  d.m_bBatchQuestionSuppressed = 1;
  d.m_bConfirmSuppressed = 1;
  bool ended = false;
  std::vector<std::string> boxes;
  host.OnNextModal([&](CDialog&) {
    ASSERT_TRUE(ConnectChip(d));
    host.ClearRecords();
    host.AnswerFileDialog(folder.string());
    d.SendMessage(WM_COMMAND, ID_TOOL_OFFLINE_FILE, 0);
    ended = PumpUntil([&] { return !host.MessageBoxes().empty() && d.IsState(kStateConnected); }, kStopLimitMs);
    boxes = BoxTexts();
    DisconnectAndClose(d);
  });
  EXPECT_EQ(d.DoModal(), IDOK);
  EXPECT_TRUE(ended) << WorkerStateName(d.GetState());
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_NE(boxes[0].find(fifo.filename().string() + ": it is not a regular file"), std::string::npos) << boxes[0];
  EXPECT_TRUE(fs::is_fifo(fifo));
  EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);
}

// The adapter lost while the window connects (the simulator killed, the cable
// pulled). While the adapter is opened, read or a chip is waited for, the
// window says nothing and searches for an adapter again, connecting on its own
// once it is back; lost while the chip itself is connected, the loss is said
// at once with the link's error and the window is disconnected. With the
// adapter back, Connect connects.
struct LostLinkCase {
  const char* name;
  int step;   // the connect's step at which the adapter goes
  bool told;  // else sought again without a word
};

void PrintTo(const LostLinkCase& c, std::ostream* os) { *os << c.name; }

class SylvexLostLinkTest : public SylvexDialogTest, public ::testing::WithParamInterface<LostLinkCase> {
 protected:
  void SetUp() override {
    SylvexDialogTest::SetUp();
    // The adapter that is gone answers nothing: its silence is noticed in
    // milliseconds, not after the link's seconds.
    link::SetTimeoutPercentForTesting(2);
    gate = std::make_shared<GateEndpoint>(adapter);
    link::InProcessHub::Instance().DetachAll();
    link::InProcessHub::Instance().Attach("a0", gate);
    host.AnswerMessageBoxWith([](const ui::HeadlessHost::MessageBoxRecord& box) {
      return (box.type & 0xF) == MB_YESNO || (box.type & 0xF) == MB_YESNOCANCEL ? IDNO : IDOK;
    });
  }
  void TearDown() override {
    gate->Release();
    link::SetTimeoutPercentForTesting(100);
    SylvexDialogTest::TearDown();
  }
  bool ErrorBoxShown() {
    for (const auto& box : host.MessageBoxes())
      if ((box.type & MB_ICONMASK) == MB_ICONERROR) return true;
    return false;
  }
  std::shared_ptr<GateEndpoint> gate;
};

TEST_P(SylvexLostLinkTest, IsToldOnlyWhileTheChipIsConnected) {
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  const LostLinkCase& c = GetParam();
  CDialog_Sylvex d(&config, nullptr, flows::kSeriesSylvex, flows::kSeriesSylvex);
  bool held = false, told = false, landed = false, reconnected = false, asked = false;
  std::string state;
  host.OnNextModal([&](CDialog&) {
    // A password asked of an adapter that is gone would only keep the user waiting.
    host.OnNextModal([&](CDialog& question) {
      asked = true;
      question.EndDialog(IDCANCEL);
    });
    gate->Arm([&] { return d.IsState(c.step); });
    ui::ClickDlgItem(d, IDC_CONNECT);
    held = PumpUntil([&] { return gate->Held(); }, kStopLimitMs);
    adapter->Unplug();
    gate->Release();
    if (c.told) {
      told = PumpUntil([&] { return ErrorBoxShown(); }, kStopLimitMs);
      landed =
          PumpUntil([&] { return d.IsState(kStateDisconnected) && Text(d, IDC_CONNECT) == "Connect"; }, kStopLimitMs);
      state = WorkerStateName(d.GetState());
      adapter->Replug();
      host.ClearRecords();
      reconnected = ConnectChip(d);
    } else {
      // The window searches again: no box comes while the adapter stays away.
      landed =
          PumpUntil([&] { return d.IsState(kStateNoAdapter) && Text(d, IDC_CONNECT) == "Stop check"; }, kStopLimitMs);
      told = PumpUntil([&] { return ErrorBoxShown(); }, 1000);
      state = WorkerStateName(d.GetState());
      adapter->Replug();
      reconnected = PumpUntil([&] { return PostsHandled() && d.IsState(kStateConnected); }, kStopLimitMs);
      told = told || ErrorBoxShown();
    }
    DisconnectAndClose(d);
  });
  EXPECT_EQ(d.DoModal(), IDOK);
  EXPECT_TRUE(held) << "the connect's step was not met";
  EXPECT_EQ(told, c.told) << "the window is at " << state;
  EXPECT_TRUE(landed) << state;
  EXPECT_FALSE(asked) << "a dialog was shown";
  EXPECT_TRUE(reconnected);
}

INSTANTIATE_TEST_SUITE_P(Steps, SylvexLostLinkTest,
                         ::testing::Values(LostLinkCase{"AdapterOpen", kStateNoAdapter, false},
                                           LostLinkCase{"AdapterData", kStateReadAdapterData, false},
                                           LostLinkCase{"TargetProbe", kStateCheckTarget, false},
                                           LostLinkCase{"ChipConnect", kStateConnect, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// The Tazren/Fozrel and Azkelor windows stop their own program operation the
// same way (here in the middle of erasing the pages of the APROM), and their
// chips program whole afterwards.
class TazrenGroupStopTest : public TazrenGroupDialogTest {
 protected:
  void SetUp() override {
    TazrenGroupDialogTest::SetUp();
    gate = std::make_shared<GateEndpoint>(adapter);
    link::InProcessHub::Instance().DetachAll();
    link::InProcessHub::Instance().Attach("a0", gate);
    // The file's region is erased page by page, from its start to the region's end.
    config.ryxvol_program_option_offline_specific_program = true;
    config.azkelor_program_option_offline_specific_program = true;
  }
  void TearDown() override {
    gate->Release();
    TazrenGroupDialogTest::TearDown();
  }
  std::shared_ptr<GateEndpoint> gate;
};

TEST_P(TazrenGroupStopTest, StopsProgrammingAndTheChipProgramsWholeAfterwards) {
  if (!HaveGroupImages()) GTEST_SKIP() << "target images not built";
  const auto* aprom = chip->Profile().FindRegion("APROM");
  ASSERT_TRUE(aprom);
  const std::vector<uint8_t> old(aprom->size, 0x42);
  ASSERT_TRUE(chip->Load(aprom->base, old));
  const auto data = RandomBytes(0x800, 23);
  const std::string file = WriteBin("ap.bin", data);
  const uint32_t lastPage = aprom->base + aprom->size - 0x200;
  auto d = NewDialog();
  d->m_bBatchQuestionSuppressed = 1;
  d->m_bConfirmSuppressed = 1;
  bool held = false, stopped = false;
  std::string status;
  std::vector<std::string> boxesAtStop;
  std::vector<uint8_t> headAtStop, lastPageAtStop;
  host.OnNextModal([&](CDialog&) {
    ASSERT_TRUE(Connect(*d));
    Choose(*d, families::IDC_TZ_APROM_FILE, file);
    ui::ClickDlgItem(*d, families::IDC_TZ_CHECK_APROM);
    // Held once the erase has begun at the start of the APROM.
    gate->Arm([&] { return d->IsState(kStateProgram) && chip->Peek(aprom->base, 4) == std::vector<uint8_t>(4, 0xFF); });
    ui::ClickDlgItem(*d, families::IDC_FAMILY_START);
    held = PumpUntil([&] { return gate->Held(); }, kStopLimitMs);
    if (held) ui::ClickDlgItem(*d, IDC_CONNECT);
    gate->Release();
    stopped =
        PumpUntil([&] { return d->IsState(kStateDisconnected) && Text(*d, IDC_CONNECT) == "Connect"; }, kStopLimitMs);
    PumpUntil([&] { return Text(*d, IDC_STATUS_TEXT) == "Stopped."; }, 5000);
    status = Text(*d, IDC_STATUS_TEXT);
    boxesAtStop = BoxTexts();
    headAtStop = chip->Peek(aprom->base, 16);
    lastPageAtStop = chip->Peek(lastPage, 0x200);

    ASSERT_TRUE(Connect(*d)) << (BoxTexts().empty() ? "" : BoxTexts().back());
    host.ClearRecords();
    ui::ClickDlgItem(*d, families::IDC_FAMILY_START);
    ASSERT_TRUE(PumpUntil([&] { return !host.MessageBoxes().empty() && d->IsState(kStateConnected); }, kLongLimitMs))
        << (BoxTexts().empty() ? "" : BoxTexts().back());
    ui::ClickDlgItem(*d, IDC_CONNECT);
    ASSERT_TRUE(PumpUntil([&] { return d->IsState(kStateDisconnected); }));
    d->EndDialog(IDOK);
  });
  EXPECT_EQ(d->DoModal(), IDOK);
  EXPECT_TRUE(held) << "the erase was not met";
  EXPECT_TRUE(stopped) << WorkerStateName(d->GetState());
  EXPECT_EQ(status, "Stopped.");
  EXPECT_TRUE(boxesAtStop.empty()) << boxesAtStop.front();
  // Stopped in the middle of the erase: nothing programmed, the end of the APROM untouched.
  EXPECT_EQ(headAtStop, std::vector<uint8_t>(16, 0xFF));
  EXPECT_EQ(lastPageAtStop, std::vector<uint8_t>(0x200, 0x42));
  EXPECT_EQ(BoxTexts(), std::vector<std::string>{kProgramOk});
  EXPECT_EQ(chip->Peek(aprom->base, 0x800), data);
  EXPECT_EQ(chip->Peek(lastPage, 0x200), std::vector<uint8_t>(0x200, 0xFF));
}

INSTANTIATE_TEST_SUITE_P(Groups, TazrenGroupStopTest, TazrenGroupCases(),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quillon::test
