// The program option dialog driven through the headless host as a user would.
#include <gtest/gtest.h>

#include "dialogs/settings/options/dialog_program_option.hpp"
#include "tests/support/headless_dialog_test.hpp"
#include "platform/ui/resources.hpp"
#include "platform/ui/ui.hpp"

namespace {

using M = quillon::settings::ProgramOptionModel;

// The tests share this fixture and talk to the dialog by control id, then read the finished record
// through Options().
class ProgramOptionDialogTest : public HeadlessDialogTest {
 protected:
  // Builds a new record on each call, so no test sees another's changes. Two of its values are
  // there to be replaced: in the first test partialErase comes back false and the voltage of 3000
  // comes back as 3300.
  static quillon::settings::ProgramOptions Record() {
    quillon::settings::ProgramOptions r;
    r.erase = r.program = true;
    r.partialErase = true;
    r.targetVoltage = 3000;
    r.limitOfflineCount = true;
    r.maxOfflineCount = 100;
    r.supplyPowerAfterDisconnect = true;
    r.offlinePassword = "\xE5\xAF\x86\xE7\xA0\x81";  // "密码"
    return r;
  }
};

// The lambda runs while DoModal holds the dialog open, so the controls are checked inside it and
// the record after it. Enter is sent to the password edit, not to the OK button: a mismatch brings
// a box and leaves the dialog open for the next lines, a match ends it with IDOK.
TEST_F(ProgramOptionDialogTest, EnterRunsTheOkChecksAndTheRecordKeepsUtf8) {
  CDialogProgramOption dlg(Record(), {8062, 0xF, 0, 0, 0});
  host().OnNextModal([&](CDialog& d) {
    CString text;
    d.GetDlgItemText(M::kPassword, text);
    // The text comes back as UTF-8, six bytes for two characters, the same bytes Record() stored.
    EXPECT_EQ(text.str(), "\xE5\xAF\x86\xE7\xA0\x81");
    // 3000 has no exact match here: the 3.3 V radio is shown for it, and OK then stores 3300.
    EXPECT_TRUE(d.IsDlgButtonChecked(M::kVoltage33));
    EXPECT_FALSE(d.GetDlgItem(M::kPassword)->IsWindowEnabled());
    // Offline mode on: the password fields open, "Verify" and whole-chip erase come on.
    ASSERT_TRUE(quillon::ui::ClickDlgItem(d, M::kOfflineMode));
    // Offline mode alone leaves the password edit disabled; the click on kUsePassword is needed as
    // well.
    EXPECT_TRUE(d.GetDlgItem(M::kPassword)->IsWindowEnabled() == FALSE);
    ASSERT_TRUE(quillon::ui::ClickDlgItem(d, M::kUsePassword));
    EXPECT_TRUE(d.GetDlgItem(M::kPassword)->IsWindowEnabled());
    EXPECT_TRUE(d.IsDlgButtonChecked(M::kVerify));
    EXPECT_TRUE(d.IsDlgButtonChecked(M::kEraseWholeChip));
    // A different repeated password: Enter is refused like OK.
    d.SetDlgItemText(M::kPasswordRepeat, "other");
    quillon::ui::PressKey(d.GetDlgItem(M::kPassword)->m_hWnd, VK_RETURN);
    ASSERT_EQ(host().MessageBoxes().size(), 1u);
    EXPECT_EQ(host().MessageBoxes()[0].text, "Please input the same password!");
    d.SetDlgItemText(M::kPasswordRepeat, "\xE5\xAF\x86\xE7\xA0\x81");
    quillon::ui::PressKey(d.GetDlgItem(M::kPassword)->m_hWnd, VK_RETURN);
  });
  ASSERT_EQ(dlg.DoModal(), IDOK);
  const auto& r = dlg.Options();
  EXPECT_EQ(r.offlinePassword, "\xE5\xAF\x86\xE7\xA0\x81");
  EXPECT_TRUE(r.offlineMode);
  EXPECT_TRUE(r.useOfflinePassword);
  // Whole-chip erase came on with offline mode, and the partial erase set in Record() does not
  // survive it.
  EXPECT_FALSE(r.partialErase);
  EXPECT_EQ(r.targetVoltage, 3300u);
}

// The same record meets chip type 0x10c and the value 0x11000008 in place of zeros. 5.0 V is now
// checked although the record still says 3000, and 3.3 V cannot be chosen.
TEST_F(ProgramOptionDialogTest, ForcedVoltageAndChipTypeControls) {
  CDialogProgramOption dlg(Record(), {8062, 0xF, 0x10c, 0, 0x11000008});
  host().OnNextModal([&](CDialog& d) {
    EXPECT_TRUE(d.IsDlgButtonChecked(M::kVoltage50));
    EXPECT_FALSE(d.GetDlgItem(M::kVoltage33)->IsWindowEnabled());
    EXPECT_TRUE(d.GetDlgItem(M::kPowerOff)->IsWindowEnabled());
    EXPECT_FALSE(d.GetDlgItem(M::kEraseWholeChip)->IsWindowEnabled());
    EXPECT_FALSE(d.GetDlgItem(M::kWriteSn)->IsWindowEnabled());
    EXPECT_FALSE(d.GetDlgItem(M::kBlankCheck)->IsWindowVisible());
    ASSERT_TRUE(quillon::ui::ClickDlgItem(d, M::kErase));  // off: program goes off too
    EXPECT_FALSE(d.IsDlgButtonChecked(M::kProgram));
    quillon::ui::ClickDlgItem(d, IDOK);
    // Clearing Erase took Program with it, so OK finds neither set and refuses. The dialog stays
    // open after the box, which lets the Cancel below end it.
    ASSERT_EQ(host().MessageBoxes().size(), 1u);
    EXPECT_EQ(host().MessageBoxes()[0].text, "Please select at least one from \"Erase\" and \"Program\".");
    quillon::ui::ClickDlgItem(d, IDCANCEL);
  });
  EXPECT_EQ(dlg.DoModal(), IDCANCEL);
}

TEST_F(ProgramOptionDialogTest, ToolTipsFollowTheChipType) {
  const std::string offlineTip =
      "Offline programming for mass production mostly. Suggest enabling \"Erase Whole Chip\" option.";
  const std::string cpuTip = "Do not select 1.8V if CPU runs at 72MHz.";
  // The two flags say which advice a type shows: 0x10a both, 0 only the offline one, 0x600 and
  // 0x601 neither. They share their names with the strings above, so c.offlineTip is the flag and
  // offlineTip the text.
  struct Case {
    int chipType;
    bool offlineTip;
    bool cpuTip;
  };
  for (const Case c :
       {Case{0x10a, true, true}, Case{0, true, false}, Case{0x600, false, false}, Case{0x601, false, false}}) {
    // The trace prints the type in decimal, so a failure for 0x10a is reported under 266.
    SCOPED_TRACE(c.chipType);
    CDialogProgramOption dlg(Record(), {8062, 0xF, c.chipType, 0, 0});
    host().OnNextModal([&](CDialog& d) {
      // Looks the control up on each call, so it gives the tooltip as it stands at that moment,
      // before or after a click.
      auto tip = [&](int id) { return quillon::ui::GetState(d.GetDlgItem(id)->m_hWnd)->tooltip; };
      EXPECT_EQ(tip(M::kOfflineMode), c.offlineTip ? offlineTip : "");
      EXPECT_EQ(tip(M::kVoltage18), c.cpuTip ? cpuTip : "");
      EXPECT_EQ(tip(M::kPowerOff), "This option does not apply to Auto-programming mode.");
      // Turning offline mode on and off keeps (or keeps away) the advice.
      ASSERT_TRUE(quillon::ui::ClickDlgItem(d, M::kOfflineMode));
      EXPECT_EQ(tip(M::kOfflineMode), c.offlineTip ? offlineTip : "");
      ASSERT_TRUE(quillon::ui::ClickDlgItem(d, M::kOfflineMode));
      quillon::ui::ClickDlgItem(d, IDCANCEL);
    });
    EXPECT_EQ(dlg.DoModal(), IDCANCEL);
  }
}

TEST_F(ProgramOptionDialogTest, NumberFieldsTakeOnlyTheirDigitsAndReachTheRecord) {
  quillon::settings::ProgramOptions start = Record();
  // With both flags already in the record, the test can type into the serial number and count
  // fields without clicking a check box first.
  start.writeSerialNumber = start.offlineMode = true;
  // This chip type shows the key words of the key-protected ROM.
  CDialogProgramOption dlg(start, {8062, 0xF, 0x411, 0, 0});
  host().OnNextModal([&](CDialog& d) {
    // Of the typed keys only those in shown may remain: "deadbeef7" loses its ninth digit,
    // "0x12ab" loses the x but keeps its zero, and the decimal count drops the a of "12a3".
    struct Case {
      int id;
      const char* typed;
      const char* shown;
    };
    // Hex fields in upper case and at most eight digits; the count decimal.
    for (const Case c :
         {Case{M::kKey0, "1aG2z", "1A2"}, Case{M::kKey2, "deadbeef7", "DEADBEEF"}, Case{M::kSnStart, "0x12ab", "012AB"},
          Case{M::kSnAddress, "10-00_10", "100010"}, Case{M::kMaxCount, "12a3", "123"}}) {
      SCOPED_TRACE(c.id);
      ASSERT_TRUE(d.GetDlgItem(c.id)->IsWindowVisible());
      // Emptied first, since old text would mix with the typed digits and use up part of the
      // eight.
      d.SetDlgItemText(c.id, "");
      quillon::ui::TypeText(d.GetDlgItem(c.id)->m_hWnd, c.typed);
      CString text;
      d.GetDlgItemText(c.id, text);
      EXPECT_EQ(text.str(), c.shown);
    }
    quillon::ui::ClickDlgItem(d, IDOK);
  });
  ASSERT_EQ(dlg.DoModal(), IDOK);
  const auto& r = dlg.Options();
  EXPECT_EQ(r.kpromKeys[0], 0x1A2u);
  EXPECT_EQ(r.kpromKeys[2], 0xDEADBEEFu);
  // The edit showed 012AB; the leading zero does not change the value.
  EXPECT_EQ(r.serialNumberStart, 0x12ABu);
  EXPECT_EQ(r.serialNumberAddress, 0x100010u);
  EXPECT_EQ(r.maxOfflineCount, 123u);
}

TEST_F(ProgramOptionDialogTest, AttentionLinkExplainsAutoProgramming) {
  CDialogProgramOption dlg(Record(), {8062, 0xF, 0, 0, 0});
  host().OnNextModal([&](CDialog& d) {
    // The link belongs to the offline group.
    ASSERT_TRUE(quillon::ui::ClickDlgItem(d, M::kOfflineMode));
    EXPECT_TRUE(quillon::ui::ClickDlgItem(d, M::kAttentionLink));
    quillon::ui::ClickDlgItem(d, IDCANCEL);
  });
  EXPECT_EQ(dlg.DoModal(), IDCANCEL);
  // The host keeps its list of boxes after the dialog has closed, so the text can be read here.
  ASSERT_EQ(host().MessageBoxes().size(), 1u);
  EXPECT_EQ(host().MessageBoxes()[0].text,
            "When \"Auto-programming\" is used, \nVarrow will start to program immediately after it detects target "
            "chips plugged out and plugged in again.\n\nTarget chip may have an application that emulates the "
            "action of plug out/in, \nbut in fact, it is always connected on Varrow indeed.\nIn this case, Varrow "
            "will be misled to program the target chip ceaselessly.\n\nSo, if you tested and found the "
            "situration, \nplease uncheck the options of \"Auto-programming\" or \"Reset chip after "
            "programming\".");
}

}  // namespace
