// The Gluvex and Hozmar windows on their simulated chips: bank 0 from one file at
// its offset and bank 1 from a multi-file list, both read from the chip's memory.
#include "dialogs/families/gluvex/dialog_gluvex.hpp"
#include "dialogs/families/hozmar/dialog_hozmar.hpp"
#include "dialogs/settings/options/dialog_file_list.hpp"
#include "flows/families/gluvex.hpp"
#include "flows/families/hozmar.hpp"
#include "tests/dialogs_families/gluvex_hozmar_fixture.hpp"
#include "tests/dialogs_families/sylvex_fixture.hpp"

namespace quillon::test {
namespace {

using families::IDC_SY_BANK1;
using families::IDC_SY_BASE;
using families::IDC_SY_MULTI_FILE;
using families::IDC_SY_OFFSET;

// One window with its bank 1 base in two forms: the address used to read the chip, and the eight
// hex digits the window shows for it, so 0x40000 goes with "00040000".
struct WindowCase {
  const char* family;
  uint32_t seriesId;
  uint32_t bank1;  // bank 1's base: the upper half of the default part's flash
  const char* baseText;
};

void PrintTo(const WindowCase& c, std::ostream* out) { *out << c.family; }

class GluvexHozmarWindowTest : public SylvexDialogTest, public ::testing::WithParamInterface<WindowCase> {
 protected:
  // The order matters: the shared settings clear the program flag of every region, so bank 0's
  // APROM can be ticked only after them.
  void SetUp() override {
    SylvexDialogTest::SetUp();
    PrepareGluvexHozmarSettings(config, GetParam().family);
    for (const flows::RegionRow& r : flows::FindFamilySeries(GetParam().family)->family->regions)
      config.*r.program = r.kind == flows::kRegionAprom;
    UseChip(GetParam().family);
  }
  std::unique_ptr<families::CBankWindow> Window() { return NewGluvexHozmarWindow(config, GetParam().seriesId); }
  fs::path WriteBin(const char* name, const std::vector<uint8_t>& data) { return WriteTestFile(home_, name, data); }
  // Enters text as a user would. Moving the focus on to the Start button makes the edit lose it,
  // and the test reads the offset in its normalized form after that.
  static void Type(CDialog& d, int id, const char* text) {
    CWnd* edit = d.GetDlgItem(id);
    ::SetFocus(edit->m_hWnd);
    edit->SetWindowText(text);
    ::SetFocus(d.GetDlgItem(families::IDC_SY_START)->m_hWnd);
  }
};

// Expected layout: the single file fills 0x1000 to 0x22FF of bank 0; in bank 1 the first list file
// starts at the base and the second at base + 0x800. The gaps have to stay erased.
TEST_P(GluvexHozmarWindowTest, BankZeroFileAndBankOneListLandInTheChip) {
  if (!GluvexHozmarImagesBuilt()) GTEST_SKIP() << "target images not built";
  const auto low = RandomBytes(0x1300, 81), a = RandomBytes(0x240, 82), b = RandomBytes(0x410, 83);
  const fs::path lowFile = WriteBin("low.bin", low), aFile = WriteBin("a.bin", a), bFile = WriteBin("b.bin", b);
  auto d = Window();
  SpareStartQuestions(*d);
  // Filled while the window is open and compared after it has closed.
  std::string normalized, base;
  host.OnNextModal([&](CDialog&) {
    ASSERT_TRUE(ConnectChip(*d));
    // The answer is queued before the click, because the click itself opens the file dialog.
    host.AnswerFileDialog(lowFile.string());
    ui::ClickDlgItem(*d, families::IDC_SY_APROM_FILE);
    Type(*d, IDC_SY_OFFSET, "1234");
    normalized = Text(*d, IDC_SY_OFFSET);
    ui::ClickDlgItem(*d, families::IDC_SY_CHECK_BANK1);
    // From here the base field and the APROM file button serve bank 1; the file already chosen for
    // bank 0 stays in place.
    ui::ClickDlgItem(*d, IDC_SY_BANK1);
    base = Text(*d, IDC_SY_BASE);
    // With multi-file on, the APROM file button opens the file list instead of a file dialog, so
    // the same button that took one file for bank 0 takes a list for bank 1.
    ui::ClickDlgItem(*d, IDC_SY_MULTI_FILE);
    using FL = CFileListDialog;
    // Registered before the click on the APROM file button below, which opens the list.
    host.OnNextModal([&](CDialog& list) {
      host.AnswerFileDialog(aFile.string());
      ui::ClickDlgItem(list, FL::kAddFile);
      host.AnswerFileDialog(bFile.string());
      ui::ClickDlgItem(list, FL::kAddFile);
      // The offset is hex and goes to the file added last: b.bin moves to 0x800 while a.bin stays
      // at 0.
      list.SetDlgItemText(FL::kOffset, "800");
      ui::ClickDlgItem(list, FL::kModify);
      ui::ClickDlgItem(list, FL::kOk);
    });
    ui::ClickDlgItem(*d, families::IDC_SY_APROM_FILE);
    ASSERT_TRUE(StartAndWait(*d));
    DisconnectAndClose(*d);
  });
  EXPECT_EQ(d->DoModal(), IDOK);
  // The Hozmar window tells of the whole-chip erase first (nothing else to
  // confirm) and asks about batch mode, as on every Start.
  std::vector<std::string> told{"Programming flash, OK!"};
  if (std::string(GetParam().family) == "Hozmar") told.insert(told.begin(), {kEraseNotice, kBatchQuestion});
  EXPECT_EQ(BoxTexts(), told);
  // The typed 1234 is taken as hex and rounded down; 0x1000 is the start of the 0x800-byte page
  // that holds 0x1234.
  EXPECT_EQ(normalized, "1000");
  const uint32_t bank1 = GetParam().bank1;
  EXPECT_EQ(base, GetParam().baseText);
  EXPECT_EQ(chip->Peek(0x1000, 0x1300), low);
  // Nothing may be written below the offset.
  EXPECT_EQ(chip->Peek(0, 0x1000), std::vector<uint8_t>(0x1000, 0xFF));
  EXPECT_EQ(chip->Peek(bank1, 0x240), a);
  // a.bin ends at 0x240, so the 0x5C0 bytes up to b.bin belong to neither file.
  EXPECT_EQ(chip->Peek(bank1 + 0x240, 0x800 - 0x240), std::vector<uint8_t>(0x800 - 0x240, 0xFF));
  EXPECT_EQ(chip->Peek(bank1 + 0x800, 0x410), b);
  // b.bin ends at 0x800 + 0x410 = 0xC10; the bytes after it stay erased.
  EXPECT_EQ(chip->Peek(bank1 + 0xC10, 0x400), std::vector<uint8_t>(0x400, 0xFF));
}

// Both banks of APROM are checked first: a Start with bank 1 and LDROM ticked
// and neither file chosen is refused for the APROM file, before the chip is
// touched.
TEST_P(GluvexHozmarWindowTest, BankOnesMissingFileIsRefusedBeforeTheOtherRegions) {
  if (!GluvexHozmarImagesBuilt()) GTEST_SKIP() << "target images not built";
  const auto low = RandomBytes(0x800, 84);
  const fs::path lowFile = WriteBin("low.bin", low);
  for (const flows::RegionRow& r : flows::FindFamilySeries(GetParam().family)->family->regions) {
    // Replaces the choice made in SetUp, which ticks bank 0's APROM alone. Bank 0 keeps a valid
    // file, so the refusal can't come from it.
    config.*r.program =
        r.kind == flows::kRegionAprom || r.kind == flows::kRegionAprom1 || r.kind == flows::kRegionLdrom;
    config.*r.file = r.kind == flows::kRegionAprom ? lowFile.string() : "";
  }
  auto d = Window();
  SpareStartQuestions(*d);
  host.OnNextModal([&](CDialog&) {
    ASSERT_TRUE(ConnectChip(*d));
    // True means that the run has ended, not that it succeeded: this one ends in a refusal.
    ASSERT_TRUE(StartAndWait(*d));
    DisconnectAndClose(*d);
  });
  EXPECT_EQ(d->DoModal(), IDOK);
  const std::vector<std::string> told = RunBoxTexts();
  ASSERT_FALSE(told.empty());
  // Only the last box is compared, as others may come before it. LDROM has no file either, so a
  // message about APROM shows which region was checked first.
  EXPECT_EQ(told.back(), "Can not load APROM file for programming!");
  // Bank 0 had a loadable file, yet its range is still erased: the refusal came before any
  // programming.
  EXPECT_EQ(chip->Peek(0, 0x800), std::vector<uint8_t>(0x800, 0xFF));
}

// The last argument names each case after its family; GoogleTest needs these names to be unique
// and free of spaces and punctuation.
INSTANTIATE_TEST_SUITE_P(Families, GluvexHozmarWindowTest,
                         ::testing::Values(WindowCase{"Gluvex", flows::kSeriesGluvex, 0x40000, "00040000"},
                                           WindowCase{"Hozmar", flows::kSeriesHozmar, 0x80000, "00080000"}),
                         [](const auto& info) { return std::string(info.param.family); });

}  // namespace
}  // namespace quillon::test
