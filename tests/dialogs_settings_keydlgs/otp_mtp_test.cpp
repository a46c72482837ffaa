// The OTP memory file and the MTP option: file and area layouts, the MTP
// limits and keys as tables, and both dialogs driven as a user would.
#include <gtest/gtest.h>

#include <cstdlib>

#include "dialog_fixture.hpp"
#include "dialogs/settings/keys/dialog_otp_mtp.hpp"
#include "dialogs/settings/keys/otp_mtp_models.hpp"

namespace {

using namespace quillon::settings;

// Each word becomes four bytes, lowest first, so 0x5A gives 5A 00 00 00. Files, chip areas and
// images in these tests are all built this way.
std::vector<std::uint8_t> Words(std::initializer_list<std::uint32_t> words) {
  std::vector<std::uint8_t> out;
  for (std::uint32_t w : words)
    for (int b = 0; b < 4; ++b) out.push_back(static_cast<std::uint8_t>(w >> (8 * b)));
  return out;
}

std::vector<OtpRow> RowsWith37(std::size_t n) {
  // The texts in a row are high word, low word and lock word. n must be at least 8, because row 7
  // is set without a check.
  std::vector<OtpRow> rows(n);
  rows[3] = {"11111111", "22222222", "0"};
  rows[7] = {"AAAA", "BBBB", "FFFF0000"};
  rows[5] = {"12345678", "9ABCDEF0", "FFFFFFFF"};  // data without a lock word is never written
  return rows;
}

TEST(OtpRules, FileRecordsAndImport) {
  const std::vector<std::uint8_t> file = OtpFileBytes(RowsWith37(8));
  // A record is 16 bytes: index, low word, high word, lock word. The low word comes before the
  // high one, the reverse of the row's text order. Row 5 is absent since its lock word is
  // FFFFFFFF.
  EXPECT_EQ(file, Words({3, 0x22222222, 0x11111111, 0, 7, 0xBBBB, 0xAAAA, 0xFFFF0000}));

  const OtpImport back = OtpFromFileBytes(file, 8);
  ASSERT_FALSE(back.tooLarge);
  EXPECT_EQ(back.first, 3);
  // Imported values are shown with eight digits, so the lock "0" comes back as "00000000" and
  // "AAAA" as "0000AAAA".
  EXPECT_EQ(back.rows[3], (OtpRow{"11111111", "22222222", "00000000"}));
  EXPECT_EQ(back.rows[7], (OtpRow{"0000AAAA", "0000BBBB", "FFFF0000"}));
  EXPECT_EQ(back.rows[5], OtpRow{});

  // 16 bytes per entry at most; a trailing partial record and foreign indexes change nothing.
  EXPECT_FALSE(OtpFromFileBytes(std::vector<std::uint8_t>(16 * 4, 0), 4).tooLarge);
  EXPECT_TRUE(OtpFromFileBytes(std::vector<std::uint8_t>(16 * 4 + 1, 0), 4).tooLarge);
  // Index 9 does not exist among 4 entries, so its record is skipped and does not count as the
  // first one; the record for entry 2 does. The extra byte makes 33 bytes, still within the 64
  // allowed.
  std::vector<std::uint8_t> odd = Words({9, 1, 2, 3, 2, 4, 5, 6});
  odd.push_back(0x01);
  const OtpImport partial = OtpFromFileBytes(odd, 4);
  EXPECT_EQ(partial.first, 2);
  EXPECT_EQ(partial.rows[2].lock, "00000006");
  const OtpImport empty = OtpFromFileBytes({}, 4);
  // An empty file also reports entry 0 as first, so this value alone does not tell whether entry 0
  // was in the file.
  EXPECT_EQ(empty.first, 0);
  EXPECT_EQ(empty.rows, std::vector<OtpRow>(4));
}

TEST(OtpRules, AreaAsTheChipHoldsIt) {
  // Two entries: data pairs (low, high), then the lock words.
  const auto area = Words({0x10, 0x11, 0x20, 0x21, 0xFFFFFFFF, 0x5A});
  const OtpAreaView v = OtpFromArea(area, 2);
  ASSERT_EQ(v.rows.size(), 2u);
  EXPECT_EQ(v.rows[0], (OtpRow{"00000011", "00000010", "FFFFFFFF"}));
  EXPECT_EQ(v.rows[1], (OtpRow{"00000021", "00000020", "0000005A"}));
  // The first entry with a programmed lock word is selected. Entry 0 has data, but its lock word
  // is still FFFFFFFF, so it does not count as programmed.
  EXPECT_EQ(v.selected, 1);
  EXPECT_TRUE(v.anyProgrammed);
  EXPECT_FALSE(OtpFromArea(Words({1, 2, 0xFFFFFFFF}), 1).anyProgrammed);
  EXPECT_TRUE(OtpFromArea(Words({1, 2}), 1).rows.empty());  // shorter than the entries need
}

TEST(MtpRules, LimitsClearingAndSignature) {
  MtpSettings s;
  s.option = 0x1A5;
  s.offset = 0x5000;
  s.cycle = 0x12345;
  const MtpSettings limited = MtpLimited(s);
  // Option and cycle lose their high bits (0x1A5 to 0xA5, 0x12345 to 0x2345), whereas the offset
  // is capped: masking 0x5000 would give 0x1000, not the highest offset 0x3FFC.
  EXPECT_EQ(limited.option, 0xA5u);
  EXPECT_EQ(limited.offset, 0x3FFCu);
  EXPECT_EQ(limited.cycle, 0x2345u);
  // The unlimited settings are passed on purpose, as the texts have to apply the same limits
  // themselves.
  const MtpTexts t = MtpShowTexts(s, false, {});
  EXPECT_EQ(t.option, "A5");
  EXPECT_EQ(t.offset, "3FFC");
  EXPECT_EQ(t.cycle, "2345");
  EXPECT_EQ(t.key[0], "00000000");

  MtpTexts typed = t;
  typed.key = {"1234", "5678"};
  typed.offset = "0008";
  typed.cycle = "7";
  // The four flags are write, lock, record and hidden. With write and record both off, the typed
  // keys, offset and cycle are discarded, but the lock choice is kept.
  const MtpSettings cleared = MtpTake(typed, false, true, false, false, {});
  EXPECT_EQ(cleared.cycle, kMtpClearedCycle);
  EXPECT_EQ(cleared.key, (std::array<std::uint32_t, 2>{0, 0}));
  EXPECT_EQ(cleared.offset, 0u);
  EXPECT_TRUE(cleared.lock);

  const std::vector<std::uint8_t> image = Words({0x11, 0x22, 0x33, 0x44});
  // Record alone is enough to keep the typed values. Offset 8 selects the third image word, 0x33.
  const MtpSettings kept = MtpTake(typed, false, false, true, false, image);
  EXPECT_EQ(kept.key, (std::array<std::uint32_t, 2>{0x1234, 0x5678}));
  EXPECT_EQ(kept.signature, 0x33u);  // the image word at the offset
  EXPECT_EQ(kept.cycle, 7u);
  typed.offset = "000C";  // offset + 4 reaches the end: the typed signature stays
  EXPECT_EQ(MtpTake(typed, true, false, false, false, image).signature, 0u);
  typed.offset = "0009";
  EXPECT_EQ(MtpTake(typed, true, false, false, true, image).signature, 0u);  // hidden: never from the image
}

TEST(MtpRules, OffsetFieldAndChipOption) {
  const std::vector<std::uint8_t> big(0x4100, 0);
  // Leaving the field corrects its text: too large an offset becomes 3FFC and 0005 is rounded down
  // to 0004. An offset at the end of a short image goes back to 0000, but without an image just
  // the cap and the rounding apply.
  EXPECT_EQ(MtpOffsetLeft("4000", {}), "3FFC");
  EXPECT_EQ(MtpOffsetLeft("4000", big), "3FFC");
  EXPECT_EQ(MtpOffsetLeft("0005", {}), "0004");
  EXPECT_EQ(MtpOffsetLeft("0100", std::vector<std::uint8_t>(0x100, 0)), "0000");  // past a short image
  // While the user types, the text stays as it is and just the signature follows the rounded
  // offset: 5 reads the word at 4, which is 0xB. Rounding the text here would change digits under
  // the user's hands.
  const MtpOffsetChange c = MtpOffsetChanged("5", Words({0xA, 0xB, 0xC}));
  EXPECT_EQ(c.offsetText, "5");
  EXPECT_EQ(c.signatureText, "0000000B");
  EXPECT_EQ(MtpOffsetChanged("9000", Words({0xA, 0xB})).offsetText, "3FFC");
  EXPECT_EQ(MtpOffsetChanged("9000", Words({0xA, 0xB})).signatureText, "0000000A");  // past the end: word 0
  // Three bytes hold no whole word, so the signature text stays empty.
  EXPECT_EQ(MtpOffsetChanged("0", std::vector<std::uint8_t>(3, 0)).signatureText, "");

  EXPECT_FALSE(MtpWriteAllowed(0x8));
  // Bits 16 to 19 refuse writing when all four are set. With 0x70000 three of them are set and
  // writing is still allowed.
  EXPECT_FALSE(MtpWriteAllowed(0xF0000));
  EXPECT_TRUE(MtpWriteAllowed(0x70000));
  // A visible write needs both keys to differ from 0 and from FFFFFFFF. Hidden mode and a dialog
  // without write skip this check, so zero keys pass there.
  EXPECT_FALSE(MtpOkEnabled(true, false, 0, 5));
  EXPECT_FALSE(MtpOkEnabled(true, false, 5, 0xFFFFFFFF));
  EXPECT_TRUE(MtpOkEnabled(true, true, 0, 0));
  EXPECT_TRUE(MtpOkEnabled(false, false, 0, 0));
}

TEST(MtpRules, HiddenKeysComeFromTheSystemRandomSource) {
  // The same C library seed twice must not give the same keys.
  std::srand(7);
  const auto first = MtpRandomKeys();
  std::srand(7);
  const auto second = MtpRandomKeys();
  EXPECT_NE(first, second);
}

using OtpDialogs = KeyDialogTest;

// The OTP memory window has no Cancel button: the user closes it with Escape,
// and it is gone at once (not when the test host gives up on it).
void CloseWithEscape(CDialog& d) {
  quillon::ui::PressKey(d.GetDlgItem(CDialogOTPMemory::kHigh)->m_hWnd, VK_ESCAPE);
  EXPECT_FALSE(d.IsModalRunning());
}

TEST_F(OtpDialogs, EditExportAndImport) {
  const std::string file = PathOf("mem.otp");
  // Without a reader the Read button stays disabled, and the rows can be filled by typing or by
  // Import.
  CDialogOTPMemory dlg(nullptr, 0x00602000, 0x2000, 512);
  host().OnNextModal([&](CDialog& d) {
    auto& list = *static_cast<CListCtrl*>(d.GetDlgItem(1481));
    auto& entries = *static_cast<CComboBox*>(d.GetDlgItem(1480));
    EXPECT_FALSE(Enabled(d, 1479));  // no adapter
    EXPECT_FALSE(Enabled(d, 1476));
    EXPECT_FALSE(Enabled(d, 1336));
    ASSERT_EQ(list.GetItemCount(), 512);
    EXPECT_EQ(entries.GetCount(), 512);
    // Each pass selects the entry first, because the edits and the button act on the selected one.
    // After the loop entry 7 is still selected, which the reset below relies on.
    for (int e : {3, 7}) {
      quillon::ui::SelectComboItem(entries.m_hWnd, e);
      Type(d, 1473, "1");
      Type(d, 1474, "2");
      Type(d, 1475, "0");
      EXPECT_TRUE(Enabled(d, 1476));
      quillon::ui::ClickDlgItem(d, 1476);
    }
    EXPECT_EQ(list.GetItemText(3, 1).str(), "00000001");
    EXPECT_TRUE(Enabled(d, 1336));
    host().AnswerFileDialog(file);
    quillon::ui::ClickDlgItem(d, 1336);
    quillon::ui::ClickDlgItem(d, 1477);  // reset entry 7; entry 3 keeps Export on
    EXPECT_EQ(list.GetItemText(7, 3).str(), "FFFFFFFF");
    EXPECT_TRUE(Enabled(d, 1336));
    // Resetting the whole list leaves no programmed entry, so Export goes off. The file was
    // written before both resets and still has the two records.
    quillon::ui::ClickDlgItem(d, 1478);
    EXPECT_FALSE(Enabled(d, 1336));
    CloseWithEscape(d);
  });
  dlg.DoModal();
  EXPECT_EQ(Boxes(), (std::vector<std::string>{"Data has been saved in " + file + "."}));
  EXPECT_EQ(ReadAll(file), Words({3, 2, 1, 0, 7, 2, 1, 0}));

  // Drops the boxes of the first dialog, so the list at the end shows just what the next two
  // raise.
  host().ClearRecords();
  const std::string large = Write("large.otp", std::string(16 * 4 + 1, '\0'));
  CDialogOTPMemory fresh(nullptr, 0x00310000, 0xC00, 256);
  host().OnNextModal([&](CDialog& d) {
    auto& list = *static_cast<CListCtrl*>(d.GetDlgItem(1481));
    host().AnswerFileDialog(file);
    quillon::ui::PressKey(Item(d, 1473), VK_RETURN);  // Enter runs Import
    EXPECT_EQ(list.GetItemText(7, 2).str(), "00000002");
    // The first imported entry is selected and shown, here entry 3 as the first record of the
    // file.
    EXPECT_EQ(static_cast<CComboBox*>(d.GetDlgItem(1480))->GetCurSel(), 3);
    EXPECT_EQ(Text(d, 1475), "00000000");
    EXPECT_TRUE(Enabled(d, 1476));
    EXPECT_TRUE(Enabled(d, 1336));
    // A double click on a row shows it.
    ASSERT_TRUE(quillon::ui::DoubleClickListRow(list.m_hWnd, 7));
    EXPECT_EQ(static_cast<CComboBox*>(d.GetDlgItem(1480))->GetCurSel(), 7);
    CloseWithEscape(d);
  });
  fresh.DoModal();
  CDialogOTPMemory small(nullptr, 0x00310000, 48, 4);
  host().OnNextModal([&](CDialog& d) {
    host().AnswerFileDialog(large);
    quillon::ui::ClickDlgItem(d, 1001);
    CloseWithEscape(d);
  });
  small.DoModal();
  EXPECT_EQ(Boxes(), (std::vector<std::string>{"Too large file size!"}));
}

TEST_F(OtpDialogs, ReadThroughTheFamilyReader) {
  // One answer is used up per call, and front() on an empty vector is undefined, so the dialog may
  // call the reader exactly three times.
  std::vector<OtpReadResult> answers{OtpReadResult::kBusy, OtpReadResult::kDone, OtpReadResult::kFailed};
  std::vector<std::pair<std::uint32_t, std::uint32_t>> asked;
  auto reader = [&](std::uint32_t address, std::uint32_t size, std::vector<std::uint8_t>* out) {
    asked.emplace_back(address, size);
    const OtpReadResult r = answers.front();
    answers.erase(answers.begin());
    if (r == OtpReadResult::kDone) *out = Words({0x10, 0x11, 0x20, 0x21, 0xFFFFFFFF, 0x5A});
    return r;
  };
  CDialogOTPMemory dlg(reader, 0x0F310000, 24, 2);
  host().OnNextModal([&](CDialog& d) {
    auto& list = *static_cast<CListCtrl*>(d.GetDlgItem(1481));
    ASSERT_TRUE(Enabled(d, 1479));
    quillon::ui::ClickDlgItem(d, 1479);  // an operation runs: told, and Read may be tried again
    EXPECT_TRUE(Enabled(d, 1479));
    quillon::ui::ClickDlgItem(d, 1479);
    EXPECT_EQ(list.GetItemText(1, 3).str(), "0000005A");
    // The edits show entry 1 after the read, the first one with a programmed lock word.
    EXPECT_EQ(Text(d, 1475), "0000005A");
    EXPECT_TRUE(Enabled(d, 1336));
    quillon::ui::ClickDlgItem(d, 1479);  // an adapter error: rows kept, Read stays off
    EXPECT_EQ(list.GetItemText(1, 3).str(), "0000005A");
    EXPECT_FALSE(Enabled(d, 1479));
    CloseWithEscape(d);
  });
  dlg.DoModal();
  EXPECT_EQ(Boxes(), (std::vector<std::string>{"Please wait for ICP operation."}));
  // Address and size reach the reader unchanged on each of the three clicks, also on the one after
  // the busy answer.
  EXPECT_EQ(asked, (std::vector<std::pair<std::uint32_t, std::uint32_t>>(3, {0x0F310000, 24})));
}

using MtpDialog = KeyDialogTest;

TEST_F(MtpDialog, KeysWarningAndOk) {
  const std::vector<std::uint8_t> image = Words({0xA0, 0xA1, 0xA2, 0xA3, 0xA4});
  CDialogOTPOption dlg(false, image.data(), image.size(), 0);
  dlg.m_settings.offset = 8;
  host().OnNextModal([&](CDialog& d) {
    EXPECT_FALSE(Enabled(d, 1350));
    EXPECT_TRUE(Enabled(d, IDOK));
    // Offset 8 in the image shows its third word before the user has touched anything.
    EXPECT_EQ(Text(d, 1352), "000000A2");
    quillon::ui::ClickDlgItem(d, 1337);  // write: zero keys are invalid
    EXPECT_TRUE(Enabled(d, 1350));
    EXPECT_FALSE(Enabled(d, IDOK));
    EXPECT_TRUE(Shown(d, 1347));
    Type(d, 1350, "12345678");
    // An erased-looking key of FFFFFFFF is as invalid as zero, so one good key of the two does not
    // enable OK.
    Type(d, 1351, "FFFFFFFF");
    EXPECT_FALSE(Enabled(d, IDOK));
    Type(d, 1351, "9ABCDEF0");
    EXPECT_TRUE(Enabled(d, IDOK));
    EXPECT_FALSE(Shown(d, 1347));
    Type(d, 1353, "000C");
    // The signature follows while the offset is typed. 0xC + 4 = 16 is below the 20 image bytes,
    // so the fourth word is shown.
    EXPECT_EQ(Text(d, 1352), "000000A3");
    quillon::ui::Click(Item(d, 1358));
    EXPECT_EQ(Text(d, 1353), "000C");
    Type(d, 1358, "5A");
    quillon::ui::ClickDlgItem(d, IDOK);
  });
  ASSERT_EQ(dlg.DoModal(), IDOK);
  EXPECT_TRUE(dlg.m_settings.write);
  EXPECT_EQ(dlg.m_settings.key, (std::array<std::uint32_t, 2>{0x12345678, 0x9ABCDEF0}));
  EXPECT_EQ(dlg.m_settings.offset, 0xCu);
  EXPECT_EQ(dlg.m_settings.signature, 0xA3u);
  EXPECT_EQ(dlg.m_settings.option, 0x5Au);
}

TEST_F(MtpDialog, HiddenModeAndLockedChip) {
  // The chip option 0x8 does not allow writing, so both check boxes are disabled although write is
  // set in the settings.
  CDialogOTPOption hidden(true, nullptr, 0, 0x8);
  hidden.m_settings.write = true;
  hidden.m_settings.key = {1, 2};
  host().OnNextModal([&](CDialog& d) {
    EXPECT_EQ(EchoOf(d, 1350), 0x25CFu);
    EXPECT_EQ(EchoOf(d, 1358), 0x25CFu);
    EXPECT_FALSE(Enabled(d, 1337));
    EXPECT_FALSE(Enabled(d, 1338));
    EXPECT_TRUE(Enabled(d, IDOK));
    // Hidden mode neither shows nor returns the keys that were passed in: 1 and 2 are replaced
    // before the dialog closes.
    EXPECT_NE(Text(d, 1350), "00000001");
    quillon::ui::ClickDlgItem(d, IDOK);
  });
  ASSERT_EQ(hidden.DoModal(), IDOK);
  EXPECT_NE(hidden.m_settings.key, (std::array<std::uint32_t, 2>{1, 2}));

  CDialogOTPOption off(false, nullptr, 0, 0);
  off.m_settings.record = true;
  off.m_settings.key = {5, 6};
  host().OnNextModal([&](CDialog& d) {
    quillon::ui::ClickDlgItem(d, 1339);  // record off too: OK clears everything
    quillon::ui::ClickDlgItem(d, IDOK);
  });
  ASSERT_EQ(off.DoModal(), IDOK);
  EXPECT_EQ(off.m_settings.key, (std::array<std::uint32_t, 2>{0, 0}));
  EXPECT_EQ(off.m_settings.cycle, kMtpClearedCycle);
}

}  // namespace
