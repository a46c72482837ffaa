// The enable-and-words dialogs, the DPM and KPROM prompts and the KPROM key
// setting: their rules as tables, then the dialogs driven as a user would.
#include <gtest/gtest.h>

#include "dialog_fixture.hpp"
#include "dialogs/settings/keys/dialog_secret_words.hpp"
#include "dialogs/settings/keys/secret_word_models.hpp"

namespace {

using namespace quillon::settings;
// A word of all ones. The DPM password and data scrambling dialogs show it as FFFFFFFF in an
// untouched field. Whether it blocks OK depends on the dialog: it does for DPM passwords and key
// codes, but for a cipher key it is a usable value.
constexpr std::uint32_t kOnes = 0xFFFFFFFFu;

// One case for the OK rule. Layouts with a single check use only the first flag, and words left
// out of an initialiser are zero, so {0, 5} means 0, 5 and six more zeros.
struct OkRow {
  const WordDialogLayout* layout;
  std::array<int, 2> flags;
  std::array<std::uint32_t, 8> words;
  bool ok;
};

// For DPM, words 0 to 3 belong to the first flag and words 4 to 7 to the second. In the third row,
// word 2 is 1, so the first group passes, but words 4 to 7 are still all ones and the second flag
// is set, so OK stays off.
TEST(SecretWordRules, OkButtonPerDialog) {
  const OkRow rows[] = {
      // DPM: each group judged on its own; all ones blocks only a checked group.
      {&DpmPasswordLayout(), {1, 0}, {kOnes, kOnes, kOnes, kOnes, kOnes, kOnes, kOnes, kOnes}, false},
      {&DpmPasswordLayout(), {1, 0}, {kOnes, kOnes, 0x1, kOnes, kOnes, kOnes, kOnes, kOnes}, true},
      {&DpmPasswordLayout(), {1, 1}, {kOnes, kOnes, 0x1, kOnes, kOnes, kOnes, kOnes, kOnes}, false},
      {&DpmPasswordLayout(), {0, 1}, {kOnes, kOnes, kOnes, kOnes, 0, 0, 0, 0}, true},
      {&DpmPasswordLayout(), {0, 0}, {kOnes, kOnes, kOnes, kOnes, kOnes, kOnes, kOnes, kOnes}, true},
      // Key code: all ones blocks, an emptied field (0) does not.
      {&KeyCodeLayout(), {1, 0}, {kOnes, kOnes, kOnes, kOnes}, false},
      {&KeyCodeLayout(), {1, 0}, {kOnes, 0, kOnes, kOnes}, true},
      {&KeyCodeLayout(), {0, 0}, {kOnes, kOnes, kOnes, kOnes}, true},
      // Cipher key: any zero word blocks; all ones is a key.
      {&CipherKeyLayout(), {1, 0}, {0, 5}, false},
      {&CipherKeyLayout(), {1, 0}, {5, 0}, false},
      {&CipherKeyLayout(), {1, 0}, {kOnes, kOnes}, true},
      {&CipherKeyLayout(), {0, 0}, {0, 0}, true},
      // Data scrambling has no rule.
      {&DataScramblingLayout(), {1, 0}, {0}, true},
  };
  for (const OkRow& r : rows)
    EXPECT_EQ(WordDialogOkEnabled(*r.layout, r.flags, r.words), r.ok) << r.layout->templateId << " " << r.words[0];
}

TEST(SecretWordRules, KpromProtectionByteAndCounts) {
  // Active low: a set bit is an unprotected memory; KPROM, LDROM, APROM always protected.
  EXPECT_EQ(KpromByteOfChecks(KpromChecksOfByte(255)), 3u);
  // Going from byte to checks and back keeps only bits 0 and 1, so 255 comes back as 3. 0xFD has
  // bit 1 clear and bit 0 set, which gives 1.
  EXPECT_EQ(KpromByteOfChecks(KpromChecksOfByte(0)), 0u);
  EXPECT_EQ(KpromByteOfChecks(KpromChecksOfByte(0xFD)), 1u);  // SPROM protected stays protected
  // The SPROM check depends on the pair of arguments and not on either one alone: (1, 1) hides it,
  // while (1, 2) and (3, 1) show it.
  EXPECT_FALSE(KpromVariant(0, 0).spromShown);
  EXPECT_STREQ(KpromVariant(0, 0).regionsText, "APROM and KPROM");
  EXPECT_FALSE(KpromVariant(1, 1).spromShown);
  EXPECT_TRUE(KpromVariant(1, 2).spromShown);
  EXPECT_TRUE(KpromVariant(3, 1).spromShown);

  // A count as typed, the last accepted text, and the text the field should show after correction.
  struct CountRow {
    KpromCount which;
    const char* typed;
    const char* last;
    const char* shown;
  };
  // The power-on count is held to 1 through 7 and the per-power-on count to 0 through 31, so "0"
  // becomes "1" in the first but stays in the second. An empty text has no number to clamp and
  // falls back to the last accepted one.
  const CountRow counts[] = {
      {KpromCount::kPowerOn, "9", "2", "7"},      {KpromCount::kPowerOn, "0", "2", "1"},
      {KpromCount::kPowerOn, "", "5", "5"},       {KpromCount::kPowerOn, "3", "2", "3"},
      {KpromCount::kPerPowerOn, "40", "3", "31"}, {KpromCount::kPerPowerOn, "0", "3", "0"},
      {KpromCount::kPerPowerOn, "", "12", "12"},
  };
  for (const CountRow& c : counts) EXPECT_EQ(CorrectKpromCount(c.which, c.typed, c.last), c.shown) << c.typed;

  KpromKeySetting s;
  s.key = {0x11223344, 0, 0xA0B0C0D0};
  s.powerOnLimit = 7;
  s.perPowerOnLimit = 31;
  s.protection = 0x103;  // only the low byte is kept
  const auto rec = KpromKeyRecord(s);
  // The record is six 32-bit words, low byte first: three key words, the two limits, then the
  // protection. 0x11223344 is therefore stored as 44 33 22 11, and 0x103 loses its upper byte and
  // is stored as 3.
  const std::array<std::uint8_t, 24> expected{0x44, 0x33, 0x22, 0x11, 0,  0, 0, 0, 0xD0, 0xC0, 0xB0, 0xA0,
                                              7,    0,    0,    0,    31, 0, 0, 0, 3,    0,    0,    0};
  EXPECT_EQ(rec, expected);
}

TEST(SecretWordRules, PromptTexts) {
  // The comparisons below are with the built-in English texts, so that language must be selected
  // first.
  quillon::text::UseBuiltInLanguage();
  EXPECT_EQ(DpmPromptText(1), "Please Input DPM_S Password:");
  EXPECT_EQ(DpmPromptText(0), "Please Input DPM_NS Password:");
  EXPECT_EQ(KeyPromptCaption(3), "Remaining retry count: 3");
  // A count of -1 gives an empty caption, not a sentence with a negative number in it.
  EXPECT_EQ(KeyPromptCaption(-1), "");
  EXPECT_STREQ(KeyCodeModeTexts(0).caption, "Key Code");
  EXPECT_STREQ(KeyCodeModeTexts(2).labels[3], "Password 3: 0x");
}

using SecretDialogs = KeyDialogTest;

TEST_F(SecretDialogs, DpmPasswordOkFollowsEachGroup) {
  CDialogDPMPassword dlg;
  dlg.m_nEnable = {1, 0};
  // The lambda runs while DoModal has the dialog open, so it has to be registered before DoModal
  // is called. The member values are checked only after DoModal returns, once OK has stored them.
  host().OnNextModal([&](CDialog& d) {
    EXPECT_EQ(Text(d, 1492), "FFFFFFFF");
    EXPECT_FALSE(Enabled(d, IDOK));
    EXPECT_FALSE(Enabled(d, 1496));  // the unchecked group's fields
    Type(d, 1493, "1");
    EXPECT_TRUE(Enabled(d, IDOK));  // at once, on the change
    EXPECT_EQ(Text(d, 1493), "1");
    quillon::ui::ClickDlgItem(d, 1906);  // non-secure on: its words are all ones
    // Clicking a check converts the fields and writes them back padded to eight digits. Until then
    // the typed "1" stays as it was entered.
    EXPECT_EQ(Text(d, 1493), "00000001");
    EXPECT_FALSE(Enabled(d, IDOK));
    quillon::ui::ClickDlgItem(d, 1906);
    EXPECT_TRUE(Enabled(d, IDOK));
    quillon::ui::ClickDlgItem(d, IDOK);
  });
  ASSERT_EQ(dlg.DoModal(), IDOK);
  // The second check was clicked twice, so its flag ends where it began.
  EXPECT_EQ(dlg.m_nEnable, (std::array<int, 2>{1, 0}));
  EXPECT_EQ(dlg.m_uWord[1], 1u);
  EXPECT_EQ(dlg.m_uWord[0], kOnes);
}

// The mode changes the texts but not the rule for OK, so both modes go through the same steps.
TEST_F(SecretDialogs, KeyCodeModesAndEmptiedField) {
  for (int mode : {0, 1}) {
    CDialogKeyCode dlg(mode);
    dlg.m_nEnable[0] = 1;
    host().OnNextModal([&](CDialog& d) {
      CString caption;
      d.GetWindowText(caption);
      EXPECT_EQ(caption.str(), mode == 0 ? "Key Code" : "DPM Password");
      EXPECT_EQ(Text(d, 1079), mode == 0 ? "Enable Key Code" : "Enable DPM Password");
      EXPECT_EQ(Text(d, 1319), mode == 0 ? "KeyCode0: 0x" : "Password 0: 0x");
      EXPECT_FALSE(Enabled(d, IDOK));
      // An emptied field counts as 0. The words are then no longer all ones, which is enough to
      // enable OK. Control 1290 holds word 1 in this dialog, while in the cipher key dialog it
      // holds word 0.
      Type(d, 1290, "");
      EXPECT_TRUE(Enabled(d, IDOK));
      quillon::ui::ClickDlgItem(d, IDOK);
    });
    ASSERT_EQ(dlg.DoModal(), IDOK);
    EXPECT_EQ(dlg.m_uWord[1], 0u);
  }
}

TEST_F(SecretDialogs, CipherKeyRefusesZeroWords) {
  CDialogCipherKey dlg;
  host().OnNextModal([&](CDialog& d) {
    EXPECT_TRUE(Enabled(d, IDOK));  // check off
    EXPECT_FALSE(Enabled(d, 1290));
    // The words start as zero, which is accepted only while the check is off. Turning it on makes
    // OK wait until both words are nonzero.
    quillon::ui::ClickDlgItem(d, 1080);
    EXPECT_FALSE(Enabled(d, IDOK));
    Type(d, 1290, "ffffffff");
    Type(d, 1291, "2");
    EXPECT_TRUE(Enabled(d, IDOK));
    quillon::ui::ClickDlgItem(d, IDOK);
  });
  ASSERT_EQ(dlg.DoModal(), IDOK);
  EXPECT_EQ(dlg.m_uWord[0], kOnes);
  EXPECT_EQ(dlg.m_uWord[1], 2u);
}

TEST_F(SecretDialogs, DataScramblingUnpaddedAndReadWithCheckOff) {
  CDialogDataScrambling dlg;
  host().OnNextModal([&](CDialog& d) {
    EXPECT_EQ(Text(d, 1288), "FFFFFFFF");
    EXPECT_FALSE(Enabled(d, 1288));
    quillon::ui::ClickDlgItem(d, 1287);
    EXPECT_TRUE(Enabled(d, 1288));
    Type(d, 1288, "1a");
    // Lower-case input is shown in upper case, and this dialog does not pad to eight digits as the
    // DPM password dialog does.
    EXPECT_EQ(Text(d, 1288), "1A");
    quillon::ui::ClickDlgItem(d, 1287);  // off again: the key is not converted
    EXPECT_EQ(Text(d, 1288), "1A");
    quillon::ui::ClickDlgItem(d, IDOK);
  });
  ASSERT_EQ(dlg.DoModal(), IDOK);
  EXPECT_EQ(dlg.m_nEnable[0], 0);
  // OK reads the field even though the check is off, so the typed key is kept along with a flag of
  // 0.
  EXPECT_EQ(dlg.m_uWord[0], 0x1Au);

  CDialogDataScrambling small;
  small.m_uWord[0] = 0x1A;
  host().OnNextModal([&](CDialog& d) {
    EXPECT_EQ(Text(d, 1288), "1A");
    quillon::ui::ClickDlgItem(d, IDCANCEL);
  });
  EXPECT_EQ(small.DoModal(), IDCANCEL);
}

TEST_F(SecretDialogs, DpmPromptStartsMaskedAndRestoresZero) {
  CDialogInputDPMPassword dlg(1);
  host().OnNextModal([&](CDialog& d) {
    EXPECT_EQ(Text(d, 1118), "Please Input DPM_S Password:");
    EXPECT_EQ(d.IsDlgButtonChecked(1386), static_cast<UINT>(BST_UNCHECKED));
    for (int id = 1492; id <= 1495; ++id) {
      EXPECT_EQ(Text(d, id), "0");
      // 0x25CF is the Unicode black circle used as the mask character. An echo of 0 means the text
      // is shown plainly.
      EXPECT_EQ(EchoOf(d, id), 0x25CFu);
    }
    quillon::ui::ClickDlgItem(d, 1386);
    EXPECT_EQ(EchoOf(d, 1492), 0u);
    Type(d, 1492, "");
    // The click moves the focus, and it is leaving the field that restores the 0, not the act of
    // emptying it.
    quillon::ui::Click(Item(d, 1493));  // leaving the emptied field puts 0 back
    EXPECT_EQ(Text(d, 1492), "0");
    Type(d, 1493, "DEAD");
    Type(d, 1495, "12345678");
    quillon::ui::ClickDlgItem(d, IDOK);
    // The texts that held the password are gone from the controls.
    EXPECT_EQ(Text(d, 1493), "");
  });
  ASSERT_EQ(dlg.DoModal(), IDOK);
  // Fields 0 and 2 still read "0" when OK is pressed, so only words 1 and 3 carry typed values.
  EXPECT_EQ(dlg.m_uPassword, (std::array<std::uint32_t, 4>{0, 0xDEAD, 0, 0x12345678}));

  // The low byte of 0x100 is 0, which selects the DPM_NS text.
  CDialogInputDPMPassword ns(0x100);  // only the low byte counts
  host().OnNextModal([&](CDialog& d) {
    EXPECT_EQ(Text(d, 1118), "Please Input DPM_NS Password:");
    quillon::ui::ClickDlgItem(d, IDCANCEL);
  });
  EXPECT_EQ(ns.DoModal(), IDCANCEL);
}

TEST_F(SecretDialogs, KpromPromptNeedsEveryField) {
  CDialogInputKey dlg(3);
  host().OnNextModal([&](CDialog& d) {
    CString caption;
    d.GetWindowText(caption);
    EXPECT_EQ(caption.str(), "Remaining retry count: 3");
    EXPECT_EQ(EchoOf(d, 1300), 0x25CFu);
    Type(d, 1300, "1");
    Type(d, 1302, "3");
    // Field 1301 is still empty, so OK shows a box and keeps the dialog open. The values in the
    // other two fields survive the refusal, and only the missing one has to be typed.
    quillon::ui::ClickDlgItem(d, IDOK);
    EXPECT_EQ(Boxes(), (std::vector<std::string>{"Key can not be empty. Please try again!"}));
    EXPECT_TRUE(d.IsModalRunning());
    Type(d, 1301, "2");
    quillon::ui::ClickDlgItem(d, IDOK);
  });
  ASSERT_EQ(dlg.DoModal(), IDOK);
  EXPECT_EQ(dlg.m_uKey, (std::array<std::uint32_t, 3>{1, 2, 3}));

  CDialogInputKey none(-1);
  host().OnNextModal([&](CDialog& d) {
    CString caption;
    d.GetWindowText(caption);
    EXPECT_EQ(caption.str(), "");
    quillon::ui::ClickDlgItem(d, IDCANCEL);
  });
  EXPECT_EQ(none.DoModal(), IDCANCEL);
  EXPECT_EQ(none.m_uKey, (std::array<std::uint32_t, 3>{0, 0, 0}));
}

TEST_F(SecretDialogs, KpromKeyOptionCountsProtectionAndExport) {
  CDialogKeyOption dlg(1, 0);
  const std::string file = PathOf("kprom.bin");
  host().OnNextModal([&](CDialog& d) {
    EXPECT_EQ(EchoOf(d, 1300), 0x25CFu);
    // Check 1458 stands for the memories that are always protected, so it is ticked and cannot be
    // changed.
    EXPECT_TRUE(d.IsDlgButtonChecked(1458));
    EXPECT_FALSE(Enabled(d, 1458));
    EXPECT_FALSE(d.IsDlgButtonChecked(1459));
    EXPECT_TRUE(Shown(d, 1298));
    EXPECT_FALSE(Shown(d, 1305));
    Type(d, 1303, "9");
    // Clicking the other count field takes the focus away, and that triggers the correction: 9 is
    // cut to 7. Emptying the field afterwards brings back that 7, now the last accepted value.
    quillon::ui::Click(Item(d, 1304));
    EXPECT_EQ(Text(d, 1303), "7");
    Type(d, 1303, "");
    quillon::ui::Click(Item(d, 1304));
    EXPECT_EQ(Text(d, 1303), "7");
    Type(d, 1304, "40");
    quillon::ui::Click(Item(d, 1303));
    EXPECT_EQ(Text(d, 1304), "31");
    Type(d, 1300, "");
    Type(d, 1301, "AB");
    // The answer must be in place before the click that opens the file dialog.
    host().AnswerFileDialog(file);
    quillon::ui::ClickDlgItem(d, 1336);
    // The empty key exports as 0; the counts as typed.
    quillon::ui::ClickDlgItem(d, IDOK);
    // This one box comes from OK. The export just before it accepted the same empty key field
    // without complaint.
    EXPECT_EQ(Boxes(), (std::vector<std::string>{"Key can not be empty. Please try again!"}));
    Type(d, 1300, "5");
    quillon::ui::ClickDlgItem(d, 1459);
    quillon::ui::ClickDlgItem(d, IDOK);
  });
  ASSERT_EQ(dlg.DoModal(), IDOK);
  // The first word is the empty field as 0, the second is 0xAB, and the third is the untouched all
  // ones. Protection is 3 because the export ran before check 1459 was clicked.
  const std::vector<std::uint8_t> expected{0, 0, 0, 0, 0xAB, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF,
                                           7, 0, 0, 0, 31,   0, 0, 0, 3,    0,    0,    0};
  EXPECT_EQ(ReadAll(file), expected);
  // The file holds a key, so only its owner may read or write it.
  EXPECT_EQ(Mode(file), 0600u);
  EXPECT_EQ(dlg.m_setting.key, (std::array<std::uint32_t, 3>{5, 0xAB, kOnes}));
  EXPECT_EQ(dlg.m_setting.powerOnLimit, 7u);
  EXPECT_EQ(dlg.m_setting.perPowerOnLimit, 31u);
  EXPECT_EQ(dlg.m_setting.protection, 2u);  // Config now protected
}

TEST_F(SecretDialogs, KpromKeyOptionVariantZeroKeepsHiddenSprom) {
  CDialogKeyOption dlg(0, 0);
  dlg.m_setting.protection = 0xFD;
  host().OnNextModal([&](CDialog& d) {
    EXPECT_FALSE(Shown(d, 1298));
    EXPECT_EQ(Text(d, 1458), "APROM and KPROM");
    // Enter in a count field takes the value as typed.
    Type(d, 1303, "9");
    quillon::ui::PressKey(Item(d, 1303), VK_RETURN);
  });
  ASSERT_EQ(dlg.DoModal(), IDOK);
  // Bit 1 of 0xFD is clear, meaning SPROM is protected. The hidden check carries that through, so
  // the result is 1; losing it would give 3.
  EXPECT_EQ(dlg.m_setting.protection, 1u);
  EXPECT_EQ(dlg.m_setting.powerOnLimit, 9u);
}

}  // namespace
