// Region files that hold nothing to program, or that do not read as what their
// names say, stop a Start before the chip is touched: the window names the file
// and what is wrong with it, and the simulated chip keeps what it held.
#include "tests/dialogs_families/sylvex_fixture.hpp"

namespace quillon::test {
namespace {

// The question dialog's Yes button.
constexpr int kImageFilesYes = 1629;

const std::string kCannotLoadAprom = "Can not load APROM file for programming!";

// Intel HEX whose third line carries a wrong checksum.
const std::string kBadThirdLine = ":020000040000FA\n:0100000001FE\n:0100100001EF\n:00000001FF\n";

void WriteFile(const fs::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

TEST_F(SylvexDialogTest, StartRefusesAnApromFileWithoutDataBeforeTouchingTheChip) {
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  struct Case {
    const char* name;
    std::string text;
    std::string sizeText;  // the size line beside the file name
    std::string reason;    // the line the refusal adds
  } cases[] = {
      {"empty.hex", "", "File not load. empty.hex: the file is empty", "empty.hex: the file is empty"},
      {"end.hex", ":00000001FF\n", "size: 0 Bytes, checksum: 0000", "end.hex: the file holds no data"},
      {"empty.bin", "", "size: 0 Bytes, checksum: 0000", "empty.bin: the file holds no data"},
      {"notes.hex", "APROM image of the blinky demo\n", "File not load. notes.hex line 1: not an Intel HEX record",
       "notes.hex line 1: not an Intel HEX record"},
      {"notes.txt", "APROM image of the blinky demo\n", "File not load. notes.txt line 1: not an Intel HEX record",
       "notes.txt line 1: not an Intel HEX record"},
      {"blinky.hex", kBadThirdLine, "File not load. blinky.hex line 3: checksum mismatch",
       "blinky.hex line 3: checksum mismatch"},
  };
  const std::vector<uint8_t> old = RandomBytes(0x800, 41);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    host.ClearRecords();
    ASSERT_TRUE(chip->Load(0, old));
    const fs::path file = home_ / c.name;
    WriteFile(file, c.text);
    config.axmoor_file_aprom = file.string();
    CDialog_Sylvex d(&config, nullptr, flows::kSeriesSylvex, flows::kSeriesSylvex);
    d.m_bBatchQuestionSuppressed = 1;
    std::string sizeText;
    host.OnNextModal([&](CDialog&) {
      ASSERT_TRUE(ConnectChip(d));
      sizeText = Text(d, families::IDC_SY_APROM_SIZE);
      ui::ClickDlgItem(d, families::IDC_SY_START);
      // A Start that went ahead ends with its own box.
      EXPECT_TRUE(PumpUntil([&] { return !host.MessageBoxes().empty() && d.IsState(kStateConnected); }));
      DisconnectAndClose(d);
    });
    EXPECT_EQ(d.DoModal(), IDOK);
    EXPECT_EQ(sizeText, c.sizeText);
    EXPECT_EQ(BoxTexts(), std::vector<std::string>{kCannotLoadAprom + "\n" + c.reason});
    EXPECT_EQ(chip->Peek(0, 0x800), old);
  }
}

// A batch chosen while the adapter waits for a chip is not refused at the
// Start: the files are checked for each chip as it comes. An empty file is
// refused when the first chip arrives, before anything on it is erased, and
// the batch ends there.
TEST_F(SylvexDialogTest, BatchStartWithoutAChipRefusesAnEmptyFileAtTheFirstChip) {
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  const std::vector<uint8_t> old = RandomBytes(0x800, 42);
  ASSERT_TRUE(chip->Load(0, old));
  const fs::path file = home_ / "empty.hex";
  WriteFile(file, "");
  config.axmoor_file_aprom = file.string();
  CDialog_Sylvex d(&config, nullptr, flows::kSeriesSylvex, flows::kSeriesSylvex);
  std::vector<std::string> atStart;
  adapter->SetTargetPresent(false);
  host.OnNextModal([&](CDialog&) {
    // The adapter is there and waits for a chip.
    ui::ClickDlgItem(d, IDC_CONNECT);
    ASSERT_TRUE(PumpUntil(
        [&] { return d.IsState(kStateCheckTarget) && d.GetDlgItem(families::IDC_SY_START)->IsWindowEnabled(); }));
    host.OnNextModal([](CDialog& q) { ui::ClickDlgItem(q, kImageFilesYes); });  // batch: yes
    ui::ClickDlgItem(d, families::IDC_SY_START);
    atStart = BoxTexts();
    adapter->SetTargetPresent(true);
    ASSERT_TRUE(PumpUntil([&] { return !host.MessageBoxes().empty() && d.IsState(kStateConnected); }));
    DisconnectAndClose(d);
  });
  EXPECT_EQ(d.DoModal(), IDOK);
  EXPECT_TRUE(atStart.empty()) << atStart.front();
  EXPECT_EQ(BoxTexts(), std::vector<std::string>{kCannotLoadAprom + "\nempty.hex: the file is empty"});
  EXPECT_EQ(chip->Peek(0, 0x800), old);
}

// A file emptied while a batch waits for its next chip: once the window has
// read it again, the next chip is refused untouched and the batch ends.
TEST_F(SylvexDialogTest, BatchStopsAtAFileThatWasEmptiedMeanwhile) {
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  const std::vector<uint8_t> data = RandomBytes(0x300, 43);
  const fs::path file = WriteHex(0, data);
  config.axmoor_file_aprom = file.string();
  CDialog_Sylvex d(&config, nullptr, flows::kSeriesSylvex, flows::kSeriesSylvex);
  const std::vector<uint8_t> next = RandomBytes(0x800, 44);
  bool firstProgrammed = false, reread = false;
  host.OnNextModal([&](CDialog&) {
    ASSERT_TRUE(ConnectChip(d));
    host.OnNextModal([](CDialog& q) { ui::ClickDlgItem(q, kImageFilesYes); });  // batch: yes
    ui::ClickDlgItem(d, families::IDC_SY_START);
    firstProgrammed = PumpUntil([&] { return d.IsState(kStateConnected) && chip->Peek(0, 0x300) == data; });
    ui::PumpPending();
    // The chip goes; the file is emptied and read again while none is there.
    adapter->SetTargetPresent(false);
    EXPECT_TRUE(PumpUntil([&] { return d.IsState(kStateCheckTarget); }));
    WriteFile(file, "");
    d.SendMessage(WM_PROGRESS, kCodeRefreshFiles, 0);
    reread = Text(d, families::IDC_SY_APROM_SIZE) == "File not load. image.hex: the file is empty";
    ASSERT_TRUE(chip->Load(0, next));
    adapter->SetTargetPresent(true);
    EXPECT_TRUE(PumpUntil([&] { return !host.MessageBoxes().empty() && d.IsState(kStateConnected); }));
    DisconnectAndClose(d);
  });
  EXPECT_EQ(d.DoModal(), IDOK);
  EXPECT_TRUE(firstProgrammed);
  EXPECT_TRUE(reread);
  EXPECT_EQ(BoxTexts(), std::vector<std::string>{kCannotLoadAprom + "\nimage.hex: the file is empty"});
  EXPECT_EQ(chip->Peek(0, 0x800), next);
}

}  // namespace
}  // namespace quillon::test
