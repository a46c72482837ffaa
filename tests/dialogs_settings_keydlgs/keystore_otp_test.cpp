// The key-store OTP key list: attribute word, row texts, the OK checks over
// key files of every format, and the dialog driven as a user would.
#include <gtest/gtest.h>

#include "dialog_fixture.hpp"
#include "dialogs/settings/keys/dialog_keystore_otp.hpp"
#include "dialogs/settings/keys/keystore_otp_model.hpp"

namespace {

using namespace quillon::settings;

// Two upper-case digits per byte, counting up from first and wrapping after FF: Hex(3) is "000102"
// and Hex(2, 255) is "FF00".
std::string Hex(std::size_t bytes, int first = 0) {
  static const char* digits = "0123456789ABCDEF";
  std::string s;
  for (std::size_t i = 0; i < bytes; ++i) {
    const int b = (first + static_cast<int>(i)) & 0xFF;
    s += digits[b >> 4];
    s += digits[b & 15];
  }
  return s;
}

// The bytes that a key file with Hex(bytes) as its text decodes to, so tests can compare parsed
// data with it directly.
std::vector<std::uint8_t> Seq(std::size_t bytes) {
  std::vector<std::uint8_t> v(bytes);
  for (std::size_t i = 0; i < bytes; ++i) v[i] = static_cast<std::uint8_t>(i);
  return v;
}

// A C source array with the same byte values as Seq(bytes). CArray(0) gives empty braces, which
// the malformed lone0.c case appends.
std::string CArray(std::size_t bytes) {
  std::string s = "const unsigned char key[] = {";
  for (std::size_t i = 0; i < bytes; ++i) s += (i ? ", 0x" : "0x") + Hex(1, static_cast<int>(i));
  return s + "};\n";
}

TEST(KeyStoreRules, AttributeWordAndOwners) {
  // The word splits into owner 4 from bit 16 up, size index 6 from bit 8 up, and flag 0x10 for
  // BL1. The top bit is set in each word encoded here.
  const KsKeyView v = KsDecodeAttribute(0x80040610u);
  EXPECT_EQ(v.owner, 4);
  EXPECT_EQ(v.sizeIndex, 6);
  EXPECT_TRUE(v.bootBl1);
  EXPECT_FALSE(v.readable || v.privilege || v.secure);
  EXPECT_EQ(KsEncodeAttribute(v), 0x80040610u);
  EXPECT_EQ(KsEncodeAttribute(KsKeyView{5, 1, false, true, true, true}), 0x80050107u);
  // Bits 0, 1, 4 and 5 of 0xF33 name the owners. Bits 8 to 11 are set too but add none, so only
  // the low byte counts in these two masks.
  EXPECT_EQ(KsOfferedOwners(0xF33), (std::vector<int>{0, 1, 4, 5}));
  EXPECT_EQ(KsOfferedOwners(0x1F31), (std::vector<int>{0, 4, 5}));
  // Bit counts round up to whole bytes: 163 bits need 21 bytes (20 would hold 160), and 255 bits
  // need 32.
  EXPECT_EQ(KsSizeBytes(163), 21u);
  EXPECT_EQ(KsSizeBytes(255), 32u);

  // Lock is passed as true, yet 0xF33 does not offer it and the column shows "-". Reading the
  // texts back therefore loses the lock but keeps the reverse flag.
  const auto texts = KsAttributeTexts(v, true, true, 0xF33);
  EXPECT_EQ(texts, (std::array<std::string, 8>{"ECC", "256", "BL1", "No", "No", "No", "-", "Yes"}));
  // A size index outside the table shows no size and reads back as none.
  const auto odd = KsAttributeTexts(KsDecodeAttribute(0x80000900u), false, false, 0x1F31);
  EXPECT_EQ(odd[1], "");
  EXPECT_EQ(KsRowFromTexts(odd, 0x1F31).view.sizeIndex, -1);
  const KsRowState back = KsRowFromTexts(texts, 0xF33);
  EXPECT_EQ(back.view, v);
  EXPECT_FALSE(back.lock);  // not offered
  EXPECT_TRUE(back.reverse);
}

class KeyStoreOk : public KeyDialogTest {
 protected:
  // Fills just the columns that the OK check is tested on. The size is the decimal bit count as
  // the list shows it, not an index into the size table.
  KsRow Row(bool ticked, int bits, const std::string& path, bool reverse = false, bool lock = false) {
    KsRow r;
    r.ticked = ticked;
    r.texts[kKsSize] = std::to_string(bits);
    r.texts[kKsPath] = path;
    r.texts[kKsReverse] = reverse ? "Yes" : "No";
    r.texts[kKsLock] = lock ? "Yes" : "No";
    return r;
  }
};

TEST_F(KeyStoreOk, FileFormatsAndSizes) {
  struct Case {
    std::string name;
    std::string content;
    int bits;
    bool valid;
  };
  // A 256-bit key needs exactly 64 hex digits, with at most one line end after them. space.txt has
  // 64 characters, but one is a blank, so the length alone must not pass it. cut.c holds 2 values
  // where 128 bits need 16. key.pem has the right digits for 128 bits and is refused for its
  // extension.
  const Case cases[] = {
      {"k256.txt", Hex(32) + "\r\n", 256, true},
      {"k256b.txt", Hex(32), 256, true},
      {"short.txt", Hex(32).substr(1) + "\n", 256, false},
      {"long.txt", Hex(32) + "0\n", 256, false},
      {"space.txt", Hex(16) + " " + Hex(16).substr(1) + "\n", 256, false},
      {"second.txt", Hex(32) + "\n\n", 256, false},
      {"k163.txt", Hex(21) + "\n", 163, true},
      {"k163.c", CArray(21), 163, true},
      {"k163.bin", std::string(21, '\x5A'), 163, true},
      {"k163short.bin", std::string(20, '\x5A'), 163, false},
      {"lone0.c", "{0x00, 0x01, 0 0x02}" + CArray(0), 128, false},
      {"cut.c", "{0x1, 0x22}", 128, false},
      {"key.pem", Hex(16), 128, false},
  };
  for (const Case& c : cases) {
    const std::string path = Write(c.name, c.content);
    // The unticked row in front has no path, which must not count as an error, and it moves the
    // tested key to index 1, so the data has to land at the row's own index.
    const KsOkResult r = KsCheckRows({Row(false, 256, ""), Row(true, c.bits, path)});
    EXPECT_EQ(r.error.empty(), c.valid) << c.name << ": " << r.error;
    // data[1] is read for refused files too, so the result needs a slot for the row even when
    // error is set.
    EXPECT_EQ(r.data[1].size(), c.valid ? KsSizeBytes(c.bits) : 0u) << c.name;
    EXPECT_EQ(r.error, c.valid ? "" : "Invalid OTP Key File!") << c.name;
  }
}

TEST_F(KeyStoreOk, ErrorsSelectionAndReverse) {
  // Nothing ticked: refused, also when keys are locked.
  EXPECT_EQ(KsCheckRows({Row(false, 128, ""), Row(false, 128, "", false, true)}).error,
            "No Operation Selected for OTP Key!");
  EXPECT_EQ(KsCheckRows({}).error, "No Operation Selected for OTP Key!");
  EXPECT_EQ(KsCheckRows({Row(false, 128, ""), Row(true, 128, "")}).error, "No File for OTP Key 1!");
  const std::string missing = PathOf("gone.bin");
  EXPECT_EQ(KsCheckRows({Row(true, 128, missing)}).error, "Failed to Open File of OTP Key 0 (" + missing + ")!");
  // Only the first failing row is reported.
  EXPECT_EQ(KsCheckRows({Row(true, 128, ""), Row(true, 128, missing)}).error, "No File for OTP Key 0!");

  const std::string txt = Write("r.txt", Hex(16) + "\n");
  // Row 1 is not ticked, so its p.bin is never opened and need not exist, but its path and reverse
  // flag are still reported.
  const KsOkResult r = KsCheckRows({Row(true, 128, txt, true, true), Row(false, 128, "p.bin", true)});
  ASSERT_EQ(r.error, "");
  // Ticked keys take bits 0 and up, locked keys bits 16 and up. Key 0 is both: 0x1 + 0x10000.
  EXPECT_EQ(r.selection, 0x10001u);
  EXPECT_EQ(r.reverse, 3u);
  EXPECT_EQ(r.paths[1], "p.bin");
  std::vector<std::uint8_t> reversed = Seq(16);
  std::reverse(reversed.begin(), reversed.end());
  EXPECT_EQ(r.data[0].bytes(), reversed);
  EXPECT_TRUE(r.data[1].empty());
}

TEST_F(KeyStoreOk, BinarySizeIsCheckedWhenOkIsPressed) {
  const std::string bin = Write("grow.bin", std::string(16, 'A'));
  EXPECT_EQ(KsCheckRows({Row(true, 128, bin)}).error, "");
  // The temporary stream closes at the end of this statement, so the 17th byte is in the file
  // before the next check reads it.
  std::ofstream(bin, std::ios::binary | std::ios::app) << "B";  // changed after it was added
  EXPECT_EQ(KsCheckRows({Row(true, 128, bin)}).error, "Invalid OTP Key File!");
}

using KeyStoreDialog = KeyDialogTest;

TEST_F(KeyStoreDialog, ListEditAddFileAndOk) {
  const std::string key1 = Write("key1.txt", Hex(21) + "\n");
  const std::string key0 = Write("key0.bin", std::string(32, '\x11'));
  CDialogKeyStoreOTPKey dlg(8, 0xF33, 2, 0x80040610u);
  dlg.m_strPath[0] = CString(key0);
  // Key 0 starts in file order and the others reversed. Bits 8 to 15 lie beyond the 8 keys and
  // must be gone from the mask after OK.
  dlg.m_uReverseMask = 0xFFFE;
  host().OnNextModal([&](CDialog& d) {
    auto& list = *static_cast<CListCtrl*>(d.GetDlgItem(1770));
    auto& owner = *static_cast<CComboBox*>(d.GetDlgItem(1775));
    auto& size = *static_cast<CComboBox*>(d.GetDlgItem(1776));
    ASSERT_EQ(list.GetItemCount(), 8);
    EXPECT_EQ(list.GetColumnCount(), 11);
    EXPECT_EQ(list.GetItemText(0, 1).str(), "ECC");
    EXPECT_EQ(list.GetItemText(0, 2).str(), "256");
    EXPECT_EQ(list.GetItemText(0, 3).str(), "BL1");
    EXPECT_EQ(list.GetItemText(0, 7).str(), "-");
    EXPECT_EQ(list.GetItemText(0, 8).str(), "No");
    EXPECT_EQ(list.GetItemText(0, 10).str(), "32");
    EXPECT_EQ(list.GetItemText(2, 1).str(), "AES");
    EXPECT_TRUE(list.GetCheck(1));
    EXPECT_FALSE(list.GetCheck(2));
    EXPECT_EQ(owner.GetCount(), 4);
    EXPECT_EQ(owner.GetCurSel(), 2);  // ECC among AES, HMAC, ECC, CPU
    EXPECT_EQ(size.GetCurSel(), 6);
    EXPECT_FALSE(Shown(d, 1781));  // Lock not offered
    EXPECT_FALSE(Shown(d, 1782));
    EXPECT_TRUE(d.IsDlgButtonChecked(1777));

    // Key 1: HMAC, 163 bits, readable, its bytes in file order, from a text file.
    ASSERT_TRUE(quillon::ui::ClickListRow(list.m_hWnd, 1));
    EXPECT_EQ(static_cast<CComboBox*>(d.GetDlgItem(1774))->GetCurSel(), 1);
    quillon::ui::SelectComboItem(owner.m_hWnd, 1);
    quillon::ui::SelectComboItem(size.m_hWnd, 1);
    quillon::ui::ClickDlgItem(d, 1778);
    quillon::ui::ClickDlgItem(d, 1877);  // reverse off
    host().AnswerFileDialog(key1);
    quillon::ui::ClickDlgItem(d, 1783);
    EXPECT_EQ(list.GetItemText(1, 1).str(), "HMAC");
    EXPECT_EQ(list.GetItemText(1, 2).str(), "163");
    EXPECT_EQ(list.GetItemText(1, 4).str(), "Yes");
    EXPECT_EQ(list.GetItemText(1, 8).str(), "No");
    EXPECT_EQ(list.GetItemText(1, 9).str(), key1);
    // This column shows the size of the file, not of the key: 42 hex digits and a line end make
    // 43, while the key has 21 bytes.
    EXPECT_EQ(list.GetItemText(1, 10).str(), std::to_string(43));
    // Showing key 0 again restores its controls from its row.
    ASSERT_TRUE(quillon::ui::ClickListRow(list.m_hWnd, 0));
    EXPECT_EQ(owner.GetCurSel(), 2);
    EXPECT_FALSE(d.IsDlgButtonChecked(1778));
    quillon::ui::ClickDlgItem(d, IDOK);
  });
  ASSERT_EQ(dlg.DoModal(), IDOK);
  EXPECT_EQ(dlg.m_uSelectionMask, 3u);
  EXPECT_EQ(dlg.m_uReverseMask, 0xFCu);  // keys 2-7 keep their reversed order
  // Owner 1 and size index 1 come from the two combo boxes, 0x04 from the readable check box, and
  // 0x10 is the BL1 flag.
  EXPECT_EQ(dlg.m_uAttribute[1], 0x80010114u);
  EXPECT_EQ(dlg.m_keyData[0].bytes(), std::vector<std::uint8_t>(32, 0x11));
  // Key 1 is the one that proves the byte order, since the 32 equal bytes of key 0 would look the
  // same reversed.
  EXPECT_EQ(dlg.m_keyData[1].bytes(), Seq(21));
  EXPECT_EQ(dlg.m_strPath[1].str(), key1);
}

TEST_F(KeyStoreDialog, OkErrorsKeepTheDialogOpen) {
  CDialogKeyStoreOTPKey dlg(16, 0x1F31, 2, 0x80040610u);
  dlg.m_uSelectionMask = 0x00020000;  // key 1 locked, nothing ticked
  host().OnNextModal([&](CDialog& d) {
    auto& list = *static_cast<CListCtrl*>(d.GetDlgItem(1770));
    EXPECT_EQ(list.GetItemCount(), 16);
    EXPECT_TRUE(Shown(d, 1781));
    EXPECT_EQ(list.GetItemText(1, 7).str(), "Yes");
    // Three refusals follow in a row: nothing ticked although key 1 is locked, then key 3 ticked
    // without a file, then a chosen file that does not exist. The boxes are compared in this
    // order.
    quillon::ui::ClickDlgItem(d, IDOK);
    ASSERT_TRUE(quillon::ui::ToggleListCheck(list.m_hWnd, 3));
    quillon::ui::ClickDlgItem(d, IDOK);
    host().AnswerFileDialog(PathOf("none.c"));
    quillon::ui::ClickDlgItem(d, 1783);
    EXPECT_EQ(Boxes(), (std::vector<std::string>{"No Operation Selected for OTP Key!", "No File for OTP Key 3!",
                                                 "No File Found!"}));
    EXPECT_TRUE(d.IsModalRunning());
    quillon::ui::ClickDlgItem(d, IDCANCEL);
  });
  EXPECT_EQ(dlg.DoModal(), IDCANCEL);
}

}  // namespace
