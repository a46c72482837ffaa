// The two APROM banks of the Sylvex window: bank 1, the bank offsets and the
// multi-file lists, programmed into the simulated chip.
#include "catalogue/lookup.hpp"
#include "dialogs/families/common/bank_window_offsets.hpp"
#include "dialogs/settings/options/dialog_file_list.hpp"
#include "tests/dialogs_families/sylvex_fixture.hpp"

namespace quillon::test {
namespace {

using families::IDC_SY_BANK0;
using families::IDC_SY_BANK1;
using families::IDC_SY_BASE;
using families::IDC_SY_CHECK_APROM;
using families::IDC_SY_CHECK_BANK1;
using families::IDC_SY_MULTI_FILE;
using families::IDC_SY_OFFSET;

ChipFlashInfo SylvexRecord(int bank1) {
  ChipFlashInfo record{};
  EXPECT_EQ(LookupPartInfo(0x01130000u, 0x4F93, 0xFF, 0xFFFFFFFFu, bank1, &record, 0), 0);
  return record;
}

// An offset below its bank's end is aligned down to the page; one at or beyond
// the end becomes 0. Bank 1 ends at the end of the flash when it is selected.
TEST(SylvexBankOffsets, AreAlignedOrDropped) {
  const ChipFlashInfo split = SylvexRecord(1), whole = SylvexRecord(0);
  ASSERT_EQ(split.aprom.size, 0x40000u);
  ASSERT_EQ(split.apromBank1.base, 0x40000u);
  struct Case {
    const ChipFlashInfo* record;
    std::array<std::string, 2> typed, shown;
  } cases[] = {
      {&split, {"1234", "7FF"}, {"1000", "0"}},
      {&split, {"0x3FFFF", "12345"}, {"3F800", "12000"}},
      {&split, {"40000", "80000"}, {"0", "0"}},
      {&split, {"", "zz"}, {"0", "0"}},
      // Without bank 1 the whole flash is bank 0, and bank 1 ends where it starts.
      {&whole, {"7F801", "3FFFF"}, {"7F800", "3F800"}},
      {&whole, {"80000", "40000"}, {"0", "0"}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(families::NormalizedBankOffsets(c.typed, *c.record, 0x800), c.shown) << c.typed[0] << " " << c.typed[1];
}

TEST(SylvexMultiFileSet, MergesItsFilesAtTheirOffsets) {
  families::MultiFileSet set;
  EXPECT_FALSE(set.InUse());
  set.enabled = true;
  EXPECT_FALSE(set.InUse());  // no files yet
  set.SetRows({{false, 0x10, 3, "a", {1, 2, 3}}, {false, 0x0, 2, "b", {9, 8}}, {false, 0x20, 0, "c", {}}});
  EXPECT_TRUE(set.InUse());
  EXPECT_EQ(set.imageSize, 0x20u);
  std::vector<uint8_t> expected(0x20, 0xFF);
  expected[0] = 9, expected[1] = 8, expected[0x10] = 1, expected[0x11] = 2, expected[0x12] = 3;
  EXPECT_EQ(set.merged, expected);
  using R = std::vector<std::pair<uint32_t, uint32_t>>;
  EXPECT_EQ(set.Ranges(0x40000), (R{{0x40010, 0x40013}, {0x40000, 0x40002}}));
  // The image is rounded up to whole words.
  set.SetRows({{false, 0x4, 5, "d", {1, 2, 3, 4, 5}}});
  EXPECT_EQ(set.imageSize, 9u);
  EXPECT_EQ(set.merged.size(), 12u);
  EXPECT_EQ(set.merged[8], 5);
  EXPECT_EQ(set.merged[9], 0xFF);
}

class SylvexBanksTest : public SylvexDialogTest {
 protected:
  fs::path WriteBin(const char* name, const std::vector<uint8_t>& data) {
    const fs::path p = home_ / name;
    std::ofstream(p, std::ios::binary)
        .write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
    return p;
  }
  // The APROM button of a bank in multi-file mode: the list dialog gets the files,
  // the second at offset (hexadecimal), and OK.
  void ChooseList(CDialog& d, const fs::path& first, const fs::path& second, const char* offset) {
    using FL = CFileListDialog;
    host.OnNextModal([&](CDialog& list) {
      host.AnswerFileDialog(first.string());
      ui::ClickDlgItem(list, FL::kAddFile);
      host.AnswerFileDialog(second.string());
      ui::ClickDlgItem(list, FL::kAddFile);
      list.SetDlgItemText(FL::kOffset, offset);
      ui::ClickDlgItem(list, FL::kModify);
      ui::ClickDlgItem(list, FL::kOk);
    });
    ui::ClickDlgItem(d, families::IDC_SY_APROM_FILE);
  }
  static void Type(CDialog& d, int id, const char* text) {
    CWnd* edit = d.GetDlgItem(id);
    ::SetFocus(edit->m_hWnd);
    edit->SetWindowText(text);
    ::SetFocus(d.GetDlgItem(families::IDC_SY_START)->m_hWnd);
  }
};

// Bank 0 and bank 1 each take their own file and offset; the radios switch what
// the APROM controls show, and the chip holds each image in its bank.
TEST_F(SylvexBanksTest, EachBankProgramsItsFileAtItsOffset) {
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  config.axmoor_program_aprom_bank1 = true;
  const auto low = RandomBytes(0x1300, 51), high = RandomBytes(0x900, 52);
  const fs::path lowFile = WriteBin("low.bin", low), highFile = WriteBin("high.bin", high);
  ASSERT_TRUE(chip->Load(0x7F000, std::vector<uint8_t>(0x100, 0x11)));  // erased by the whole-chip erase
  CDialog_Sylvex d(&config, nullptr, flows::kSeriesSylvex, flows::kSeriesSylvex);
  d.m_bBatchQuestionSuppressed = 1;
  std::string baseOfBank1, offsetOfBank0AfterSwitch, shownAfterSwitch, normalized;
  bool offsetBeforeConnect = true;
  host.OnNextModal([&](CDialog&) {
    offsetBeforeConnect = d.GetDlgItem(IDC_SY_OFFSET)->IsWindowEnabled();
    ASSERT_TRUE(ConnectChip(d));
    ASSERT_TRUE(d.GetDlgItem(IDC_SY_BANK1)->IsWindowEnabled());
    ASSERT_TRUE(d.GetDlgItem(IDC_SY_CHECK_BANK1)->IsWindowEnabled());
    ASSERT_TRUE(d.GetDlgItem(IDC_SY_OFFSET)->IsWindowEnabled());
    host.AnswerFileDialog(lowFile.string());
    ui::ClickDlgItem(d, families::IDC_SY_APROM_FILE);
    Type(d, IDC_SY_OFFSET, "1234");
    normalized = Text(d, IDC_SY_OFFSET);
    ui::ClickDlgItem(d, IDC_SY_BANK1);
    baseOfBank1 = Text(d, IDC_SY_BASE);
    offsetOfBank0AfterSwitch = Text(d, IDC_SY_OFFSET);
    shownAfterSwitch = Text(d, families::IDC_SY_APROM_PATH);
    host.AnswerFileDialog(highFile.string());
    ui::ClickDlgItem(d, families::IDC_SY_APROM_FILE);
    Type(d, IDC_SY_OFFSET, "2000");
    ASSERT_TRUE(StartAndWait(d));
    // Back on bank 0 the window shows its own file and offset.
    ui::ClickDlgItem(d, IDC_SY_BANK0);
    EXPECT_EQ(Text(d, families::IDC_SY_APROM_PATH), lowFile.string());
    EXPECT_EQ(Text(d, IDC_SY_OFFSET), "1000");
    EXPECT_EQ(Text(d, IDC_SY_BASE), "00000000");
    DisconnectAndClose(d);
  });
  EXPECT_EQ(d.DoModal(), IDOK);
  EXPECT_FALSE(offsetBeforeConnect);
  EXPECT_EQ(normalized, "1000");
  EXPECT_EQ(baseOfBank1, "00040000");
  EXPECT_EQ(offsetOfBank0AfterSwitch, "0");
  EXPECT_EQ(shownAfterSwitch, "");
  EXPECT_EQ(BoxTexts(), std::vector<std::string>{"Programming flash, OK!"});
  EXPECT_EQ(chip->Peek(0x1000, 0x1300), low);
  EXPECT_EQ(chip->Peek(0x42000, 0x900), high);
  EXPECT_EQ(chip->Peek(0, 0x1000), std::vector<uint8_t>(0x1000, 0xFF));
  EXPECT_EQ(chip->Peek(0x40000, 0x2000), std::vector<uint8_t>(0x2000, 0xFF));
  EXPECT_EQ(chip->Peek(0x7F000, 0x100), std::vector<uint8_t>(0x100, 0xFF));
  EXPECT_EQ(config.axmoor_file_aprom, lowFile.string());
  EXPECT_EQ(config.axmoor_file_aprom_bank1, highFile.string());
}

// A bank in multi-file mode programs its list's files from the bank's base and,
// with a partial erase, erases only their pages; the Offset edit is off meanwhile.
TEST_F(SylvexBanksTest, MultiFileListProgramsItsFilesAndErasesOnlyTheirPages) {
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  config.axmoor_program_option_offline_specific_program = true;  // partial erase
  const auto a = RandomBytes(0x300, 61), b = RandomBytes(0x500, 62);
  const fs::path aFile = WriteBin("a.bin", a), bFile = WriteBin("b.bin", b);
  const std::vector<uint8_t> kept(0x100, 0x5A);
  ASSERT_TRUE(chip->Load(0x2000, kept));                               // a page between the files stays
  ASSERT_TRUE(chip->Load(0x3000, std::vector<uint8_t>(0x800, 0x22)));  // the page of b is erased first
  CDialog_Sylvex d(&config, nullptr, flows::kSeriesSylvex, flows::kSeriesSylvex);
  d.m_bBatchQuestionSuppressed = 1;
  bool offsetWithList = true, offsetWithoutList = false;
  host.OnNextModal([&](CDialog&) {
    ASSERT_TRUE(ConnectChip(d));
    ui::ClickDlgItem(d, IDC_SY_MULTI_FILE);
    offsetWithoutList = d.GetDlgItem(IDC_SY_OFFSET)->IsWindowEnabled();
    ChooseList(d, aFile, bFile, "3100");
    offsetWithList = d.GetDlgItem(IDC_SY_OFFSET)->IsWindowEnabled();
    ASSERT_TRUE(StartAndWait(d));
    DisconnectAndClose(d);
  });
  EXPECT_EQ(d.DoModal(), IDOK);
  EXPECT_TRUE(offsetWithoutList);
  EXPECT_FALSE(offsetWithList);
  EXPECT_EQ(BoxTexts(), std::vector<std::string>{"Programming flash, OK!"});
  EXPECT_EQ(chip->Peek(0, 0x300), a);
  EXPECT_EQ(chip->Peek(0x3100, 0x500), b);
  EXPECT_EQ(chip->Peek(0x3000, 0x100), std::vector<uint8_t>(0x100, 0xFF));
  EXPECT_EQ(chip->Peek(0x2000, 0x100), kept);
}

// Multi-File Mode without files refuses a Start of its bank.
TEST_F(SylvexBanksTest, EmptyMultiFileListRefusesTheStart) {
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  config.axmoor_file_aprom = WriteBin("one.bin", RandomBytes(0x100, 71)).string();
  CDialog_Sylvex d(&config, nullptr, flows::kSeriesSylvex, flows::kSeriesSylvex);
  d.m_bBatchQuestionSuppressed = 1;
  host.OnNextModal([&](CDialog&) {
    ASSERT_TRUE(ConnectChip(d));
    ui::ClickDlgItem(d, IDC_SY_MULTI_FILE);
    ui::ClickDlgItem(d, families::IDC_SY_START);
    ASSERT_TRUE(PumpUntil([&] { return !host.MessageBoxes().empty(); }));
    DisconnectAndClose(d);
  });
  EXPECT_EQ(d.DoModal(), IDOK);
  EXPECT_EQ(BoxTexts(), std::vector<std::string>{"Can not load APROM file for programming!"});
  EXPECT_EQ(chip->Peek(0, 0x100), std::vector<uint8_t>(0x100, 0xFF));
}

// A Start with files missing names the first of the banks, then data flash,
// LDROM and SPROM: bank 1 before LDROM.
TEST_F(SylvexBanksTest, TheSecondBanksMissingFileIsNamedBeforeLdrom) {
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  config.axmoor_file_aprom = WriteBin("one.bin", RandomBytes(0x100, 72)).string();
  config.axmoor_file_aprom_bank1 = config.axmoor_file_ldrom = "";
  config.axmoor_program_aprom = config.axmoor_program_aprom_bank1 = config.axmoor_program_ldrom = true;
  config.axmoor_program_nvm = config.axmoor_program_sprom = false;
  CDialog_Sylvex d(&config, nullptr, flows::kSeriesSylvex, flows::kSeriesSylvex);
  d.m_bBatchQuestionSuppressed = 1;
  d.m_bConfirmSuppressed = 1;
  host.OnNextModal([&](CDialog&) {
    ASSERT_TRUE(ConnectChip(d));
    ui::ClickDlgItem(d, families::IDC_SY_START);
    ASSERT_TRUE(PumpUntil([&] { return !host.MessageBoxes().empty(); }));
    DisconnectAndClose(d);
  });
  EXPECT_EQ(d.DoModal(), IDOK);
  EXPECT_EQ(BoxTexts(), std::vector<std::string>{"Can not load APROM file for programming!"});
}

// Only the Sylvex series has a second bank: the other series hide its controls
// and do not program it, whatever the shared settings say.
TEST_F(SylvexBanksTest, OtherSeriesHideTheBankControls) {
  config.axmoor_program_aprom_bank1 = true;
  CDialog_Sylvex d(&config, nullptr, flows::kSeriesRizvol, flows::kSeriesRizvol);
  std::vector<bool> visible;
  bool bank1Checked = true;
  host.OnNextModal([&](CDialog&) {
    for (int id : {IDC_SY_BANK0, IDC_SY_BANK1, IDC_SY_CHECK_BANK1})
      visible.push_back(d.GetDlgItem(id)->IsWindowVisible());
    bank1Checked = d.IsDlgButtonChecked(IDC_SY_CHECK_BANK1) == BST_CHECKED;
    d.EndDialog(IDOK);
  });
  d.DoModal();
  EXPECT_EQ(visible, std::vector<bool>(3, false));
  EXPECT_FALSE(bank1Checked);
}

// A project keeps a bank's multi-file list as the bank's merged image.
TEST_F(SylvexBanksTest, ExportKeepsTheMergedImageOfAMultiFileList) {
  const auto a = RandomBytes(0x10, 101), b = RandomBytes(0x7, 102);
  const fs::path aFile = WriteBin("a.bin", a), bFile = WriteBin("b.bin", b), project = home_ / "list.icp";
  config.axmoor_file_aprom = WriteBin("single.bin", RandomBytes(0x40, 103)).string();
  CDialog_Sylvex d(&config, nullptr, flows::kSeriesSylvex, flows::kSeriesSylvex);
  host.OnNextModal([&](CDialog&) {
    ui::ClickDlgItem(d, IDC_SY_MULTI_FILE);
    ChooseList(d, aFile, bFile, "20");
    host.AnswerFileDialog(project.string());
    host.OnNextModal([](CDialog& o) { ui::ClickDlgItem(o, IDOK); });  // Export Option: Export
    d.ExportProject();
    d.EndDialog(IDOK);
  });
  d.DoModal();
  std::vector<uint8_t> merged(0x27, 0xFF);
  std::copy(a.begin(), a.end(), merged.begin());
  std::copy(b.begin(), b.end(), merged.begin() + 0x20);
  EXPECT_EQ(ProjectEntry(project, "<APROM>"), merged);
}

}  // namespace
}  // namespace quillon::test

namespace quillon::test {
namespace {

// A project keeps bank 1's image as its own entry; an offset typed for either
// bank is not exported.
TEST_F(SylvexBanksTest, ExportKeepsBank1AndRefusesABankOffset) {
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  const auto high = RandomBytes(0x600, 81);
  config.axmoor_file_aprom_bank1 = WriteBin("high.bin", high).string();
  const fs::path project = home_ / "banks.icp", refused = home_ / "refused.icp";
  CDialog_Sylvex d(&config, nullptr, flows::kSeriesSylvex, flows::kSeriesSylvex);
  host.OnNextModal([&](CDialog&) {
    host.AnswerFileDialog(project.string());
    host.OnNextModal([](CDialog& o) { ui::ClickDlgItem(o, IDOK); });  // Export Option: Export
    d.ExportProject();
    ASSERT_TRUE(ConnectChip(d));
    ui::ClickDlgItem(d, IDC_SY_BANK1);
    Type(d, IDC_SY_OFFSET, "800");
    ui::ClickDlgItem(d, IDC_SY_BANK0);
    host.AnswerFileDialog(refused.string());
    d.ExportProject();
    DisconnectAndClose(d);
  });
  EXPECT_EQ(d.DoModal(), IDOK);
  EXPECT_EQ(ProjectEntry(project, "<APROM BANK1>"), high);
  ASSERT_EQ(BoxTexts().size(), 2u);
  EXPECT_EQ(BoxTexts()[1], "Offset Address can not be exported!");
  EXPECT_FALSE(fs::exists(refused));
}

}  // namespace
}  // namespace quillon::test

namespace quillon::test {
namespace {

using families::ViewGroup;

std::string SizeLine(const std::vector<uint8_t>& bytes) {
  unsigned sum = 0;
  for (uint8_t b : bytes) sum += b;
  char line[64];
  std::snprintf(line, sizeof line, "size: %zu Bytes, checksum: %04x", bytes.size(), sum & 0xFFFF);
  return line;
}

std::vector<uint8_t> FileShown(CDialog_Sylvex& d) {
  const auto shown = d.Views().Shown(ViewGroup::File, 0);
  return {shown.begin(), shown.end()};
}

// A bank programming its list shows what it programs: the list's merged image in
// its file view, its files' names and the image's size and sum. The worker's
// refresh codes keep it so, a reset of the images included; leaving Multi-File
// Mode shows the bank's own file again.
TEST_F(SylvexBanksTest, BankInMultiFileModeShowsTheMergedImageOfItsList) {
  const auto a = RandomBytes(0x10, 111), b = RandomBytes(0x7, 112), single = RandomBytes(0x40, 113);
  const fs::path aFile = WriteBin("a.bin", a), bFile = WriteBin("b.bin", b);
  const fs::path singleFile = WriteBin("single.bin", single);
  config.axmoor_file_aprom = singleFile.string();
  std::vector<uint8_t> merged(0x27, 0xFF);
  std::copy(a.begin(), a.end(), merged.begin());
  std::copy(b.begin(), b.end(), merged.begin() + 0x20);
  CDialog_Sylvex d(&config, nullptr, flows::kSeriesSylvex, flows::kSeriesSylvex);
  host.OnNextModal([&](CDialog&) {
    EXPECT_EQ(FileShown(d), single);
    ui::ClickDlgItem(d, IDC_SY_MULTI_FILE);
    // No list yet: the bank still programs, and shows, its own file.
    EXPECT_EQ(FileShown(d), single);
    ChooseList(d, aFile, bFile, "20");
    EXPECT_EQ(FileShown(d), merged);
    EXPECT_EQ(Text(d, families::IDC_SY_APROM_PATH), "a.bin, b.bin");
    EXPECT_EQ(Text(d, families::IDC_SY_APROM_SIZE), SizeLine(merged));

    // The worker's codes: 10 (with the images reset first) and 11 (a view's Refresh).
    std::ofstream(singleFile, std::ios::binary) << "changed on disk";
    ::PostMessage(d.m_hWnd, WM_PROGRESS, kCodeRefreshFiles, 1);
    ui::PumpPending();
    EXPECT_EQ(FileShown(d), merged);
    EXPECT_EQ(Text(d, families::IDC_SY_APROM_PATH), "a.bin, b.bin");
    ui::ClickDlgItem(*d.Views().View(ViewGroup::File, 0), 1096);
    ui::PumpPending();
    EXPECT_EQ(FileShown(d), merged);
    EXPECT_EQ(Text(d, families::IDC_SY_APROM_SIZE), SizeLine(merged));
    EXPECT_TRUE(d.IsState(kStateIdle));  // nothing to read without an adapter

    // Bank 1 has no list: its own (empty) file; back on bank 0 the list again.
    ui::ClickDlgItem(d, IDC_SY_BANK1);
    EXPECT_TRUE(FileShown(d).empty());
    EXPECT_EQ(Text(d, families::IDC_SY_APROM_PATH), "");
    ui::ClickDlgItem(d, IDC_SY_BANK0);
    EXPECT_EQ(FileShown(d), merged);

    // Out of Multi-File Mode the bank's file, as it is on disk now.
    ui::ClickDlgItem(d, IDC_SY_MULTI_FILE);
    const std::string text = "changed on disk";
    EXPECT_EQ(FileShown(d), std::vector<uint8_t>(text.begin(), text.end()));
    EXPECT_EQ(Text(d, families::IDC_SY_APROM_PATH), singleFile.string());
    d.EndDialog(IDOK);
  });
  EXPECT_EQ(d.DoModal(), IDOK);
}

// A view's Refresh while a chip is connected reads the adapter's data and the
// chip again; the bank's list stays what the file view shows, and programs.
TEST_F(SylvexBanksTest, RefreshWhileConnectedReadsAgainAndKeepsTheList) {
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  const auto a = RandomBytes(0x300, 121), b = RandomBytes(0x100, 122);
  const fs::path aFile = WriteBin("a.bin", a), bFile = WriteBin("b.bin", b);
  ASSERT_TRUE(chip->Load(0x10000, std::vector<uint8_t>(0x20, 0x33)));
  CDialog_Sylvex d(&config, nullptr, flows::kSeriesSylvex, flows::kSeriesSylvex);
  d.m_bBatchQuestionSuppressed = 1;
  std::vector<uint8_t> merged(0x900, 0xFF);
  std::copy(a.begin(), a.end(), merged.begin());
  std::copy(b.begin(), b.end(), merged.begin() + 0x800);
  bool leftConnected = false;
  size_t readBefore = 0;
  // Reading the whole chip twice takes many seconds in the sanitizer build on a busy
  // machine; the waits allow for it.
  host.SetModalTimeout(120000);
  host.OnNextModal([&](CDialog&) {
    ASSERT_TRUE(ConnectChip(d));
    ui::ClickDlgItem(d, IDC_SY_MULTI_FILE);
    ChooseList(d, aFile, bFile, "800");
    readBefore = d.Views().Shown(ViewGroup::OnBoard, 0).size();
    ui::ClickDlgItem(*d.Views().View(ViewGroup::File, 0), 1096);
    leftConnected = !d.IsState(kStateConnected);
    // Connected again with the chip's APROM read whole.
    ASSERT_TRUE(PumpUntil(
        [&] {
          return d.IsState(kStateConnected) && d.GetDlgItem(families::IDC_SY_START)->IsWindowEnabled() &&
                 d.Views().Shown(ViewGroup::OnBoard, 0).size() > 0x10020;
        },
        90000));
    EXPECT_EQ(FileShown(d), merged);
    const auto onBoard = d.Views().Shown(ViewGroup::OnBoard, 0);
    EXPECT_EQ(std::vector<uint8_t>(onBoard.begin() + 0x10000, onBoard.begin() + 0x10020),
              std::vector<uint8_t>(0x20, 0x33));
    ASSERT_TRUE(StartAndWait(d));
    EXPECT_EQ(FileShown(d), merged);
    DisconnectAndClose(d);
  });
  EXPECT_EQ(d.DoModal(), IDOK);
  EXPECT_TRUE(leftConnected);
  EXPECT_LT(readBefore, 0x10020u);
  EXPECT_EQ(BoxTexts(), std::vector<std::string>{"Programming flash, OK!"});
  EXPECT_EQ(chip->Peek(0, 0x900), merged);
}

}  // namespace
}  // namespace quillon::test
