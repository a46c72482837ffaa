// The configuration page and dialog frames driven through the headless host:
// clicks and typed text in, words out.
#include <gtest/gtest.h>

#include "dialogs/settings/config_frame.hpp"
#include "dialogs/settings/family_tables.hpp"
#include "tests/support/headless_dialog_test.hpp"
#include "platform/ui/resources.hpp"
#include "platform/ui/ui.hpp"

namespace quillon::settings {
namespace {

// A small dialog with the frame's shared controls.
constexpr const char* kDialogTemplates = R"(
DIALOG 9301 0 0 220 200 CAPTION "Chip Settings" FONT "MS Sans Serif" 8
  GROUPBOX 3002 "Brown-out Voltage Options" 5 5 100 60
  AUTORADIO 3039 "BOD Disabled" 10 15 80 10 GROUP
  AUTORADIO 3040 "3.8V" 10 27 80 10
  AUTORADIO 3041 "2.7V" 10 39 80 10
  AUTOCHECKBOX 3057 "Brown-out Reset" 10 51 80 10 GROUP
  GROUPBOX 3001 "Boot Options" 110 5 100 40
  AUTORADIO 3031 "LDROM" 115 15 60 10 GROUP
  AUTORADIO 3032 "APROM" 115 27 60 10
  AUTOCHECKBOX 3028 "HXT/LXT Clock Filter" 115 50 90 10 HIDDEN GROUP
  GROUPBOX 3008 "Data Flash Options" 5 70 205 40
  AUTOCHECKBOX 3080 "Data Flash" 10 80 60 10
  STATIC 3081 "Base Address: 0x" 75 81 55 8
  EDIT 3082 "" 130 79 40 12 BORDER
  STATIC 3085 "Data Flash Size:" 10 95 55 8
  EDIT 3083 "" 75 93 40 12 READONLY BORDER
  SPIN 3084 "" 115 93 10 12
  AUTOCHECKBOX 3090 "Security Lock" 10 115 60 10
  AUTOCHECKBOX 3092 "Watchdog" 80 115 60 10
  AUTOCHECKBOX 3093 "Watchdog Clock Power-down" 80 127 100 10
  GROUPBOX 3007 "Config Value" 5 140 205 35
  STATIC 1636 "Config 0:" 10 150 40 8
  STATIC 1637 "" 55 150 60 8 CENTER
  STATIC 1638 "Config 1:" 10 160 40 8
  STATIC 1639 "" 55 160 60 8 CENTER
  DEFPUSHBUTTON 1 "OK" 110 180 50 14
  PUSHBUTTON 2 "Cancel" 165 180 50 14
END
DIALOG 9302 0 0 200 150 STYLE 0x50080040 FONT "MS Sans Serif" 8
  AUTOCHECKBOX 3080 "Data Flash Enable" 10 10 80 10
  EDIT 3082 "" 100 8 50 12 BORDER
  EDIT 3083 "" 100 24 50 12 READONLY BORDER
  SPIN 3084 "" 150 24 10 12
  AUTOCHECKBOX 3090 "Security Lock" 10 40 60 10
  EDIT 3089 "" 100 40 20 12 BORDER
  GROUPBOX 3007 "Config Value" 5 60 190 45
  STATIC 1637 "" 55 70 60 8
  STATIC 1639 "" 55 80 60 8
  STATIC 1641 "" 55 90 60 8
  STATIC 3100 "marker" 10 120 40 8
END
DIALOG 9303 0 0 260 200 CAPTION "Container" FONT "MS Sans Serif" 8
  TAB 1200 "" 5 5 250 170
  DEFPUSHBUTTON 1 "OK" 150 180 50 14
  PUSHBUTTON 2 "Cancel" 205 180 50 14
END
)";

// Fixture for the frame tests. The three test templates are registered once for the suite, so a
// dialog or page can be opened by number: 9301 is a dialog, 9302 a child page and 9303 the
// container with the tab.
class ConfigFrameTest : public HeadlessDialogTest {
 protected:
  static void SetUpTestSuite() {
    // Registration has to come before the first dialog is constructed and opened, because the
    // frames are given a template number and not the template itself.
    for (auto& t : ui::ParseDialogTemplates(kDialogTemplates, "config_frame_test")) ui::RegisterDialogTemplate(t);
  }
  // Replaces the text of an edit as if the user had gone into it. The click comes first so that
  // the edit holds the focus; a later click on another control then counts as leaving it, which is
  // what triggers the clamping. No focus change follows the new text, so the typed value is still
  // unclamped on return.
  static void TypeInto(CWnd& d, int id, const std::string& text) {
    const HWND edit = d.GetDlgItem(id)->m_hWnd;
    ui::Click(edit);
    d.GetDlgItem(id)->SetWindowText(text);
  }
};

// The Axmoor table in a dialog: the text form of the data flash, flash 0x20000, page 2048.
FrameSetup AxmoorSetup(std::uint64_t flash = 0x20000, std::uint64_t page = 2048) {
  // The defaults put the last page at 0x20000 - 0x800 = 0x1F800. This codec takes no region sizes,
  // so the lambda drops its argument and the sizes reach the frame through setup.sizes alone.
  FrameSetup setup;
  setup.templateId = 9301;
  setup.table = [](const RegionSizes&) { return AxmoorCodec(); };
  setup.sizes = {flash, page, 0};
  setup.wordTexts = {kIdConfig0Text, kIdConfig1Text};
  setup.dataFlash.kind = DataFlashForm::Kind::Text;
  return setup;
}

// Three clicks on 3080 go off, on and off again, so the dialog closes with the data flash off.
// Word 0 then differs from the plain OK of the next test in bit 0 alone (...7D against ...7C), and
// word 1 loses its old base 0x12345 and becomes all ones.
TEST_F(ConfigFrameTest, DialogOkWithoutChangeRebuildsTheWordAndDataFlashOffIsAllOnes) {
  CConfigDialog dlg(AxmoorSetup());
  // Bit 0 of word 0 is 0, which means data flash on, so 3080 starts ticked.
  dlg.m_uConfig = {0x00000000u, 0x12345u};
  host().OnNextModal([&](CDialog& d) {
    EXPECT_TRUE(d.IsDlgButtonChecked(3041));  // 00 reads as "2.7V"
    EXPECT_TRUE(d.IsDlgButtonChecked(3080));
    ui::ClickDlgItem(d, 3080);  // data flash off
    EXPECT_FALSE(Enabled(d, kIdDataFlashBase));
    EXPECT_FALSE(Enabled(d, kIdDataFlashSpin));
    EXPECT_EQ(Text(d, kIdDataFlashSize), "0.00K");
    ui::ClickDlgItem(d, 3080);  // and on again
    ui::ClickDlgItem(d, 3080);
    ui::ClickDlgItem(d, IDOK);
  });
  ASSERT_EQ(dlg.DoModal(), IDOK);
  EXPECT_EQ(dlg.m_uConfig[0], 0xEFAFFF7Du);
  EXPECT_EQ(dlg.m_uConfig[1], 0xFFFFFFFFu);
}

// Opening the dialog shows the word as it was loaded; OK then builds it anew from the controls.
// Starting from zero, the result has 0 in bits 28, 22, 20, 7, 1 and 0 and 1 elsewhere, so bits
// that no control stands for come out as 1 and not as the 0 they were loaded with.
TEST_F(ConfigFrameTest, DialogPlainOkKeepsTheWorkedExample) {
  CConfigDialog dlg(AxmoorSetup());
  dlg.m_uConfig = {0x00000000u, 0xFFFFFFFFu};
  host().OnNextModal([&](CDialog& d) {
    EXPECT_EQ(Text(d, kIdConfig0Text), "0x00000000");
    ui::ClickDlgItem(d, IDOK);
  });
  ASSERT_EQ(dlg.DoModal(), IDOK);
  EXPECT_EQ(dlg.m_uConfig[0], 0xEFAFFF7Cu);
}

// The base is hexadecimal and is rounded down to a page of 0x800: 0x12345 becomes 0x12000. The
// size is what remains up to the end of the flash, 0x20000 - 0x12000 = 0xE000, or 56.00K.
TEST_F(ConfigFrameTest, DialogTypedBaseIsClampedOnLeavingAndSteppedByTheSpin) {
  CConfigDialog dlg(AxmoorSetup());
  dlg.m_uConfig = {0xFFFFFFFEu, 0x10000u};
  host().OnNextModal([&](CDialog& d) {
    TypeInto(d, kIdDataFlashBase, "12345");
    ui::ClickDlgItem(d, 3090);  // focus leaves the base
    EXPECT_EQ(Text(d, kIdDataFlashBase), "12000");
    EXPECT_EQ(Text(d, kIdDataFlashSize), "56.00K");
    // The click re-encoded the words from the typed base, so the display follows.
    EXPECT_EQ(Text(d, kIdConfig1Text), "0x00012000");
    const HWND spin = d.GetDlgItem(kIdDataFlashSpin)->m_hWnd;
    TypeInto(d, kIdDataFlashBase, "1F800");  // the last page
    // The step starts from the text just typed, not from the last encoded base. 0x1F800 is the
    // last page of the flash, so a step up leaves it where it is.
    ASSERT_TRUE(ui::SpinDelta(spin, 1));
    EXPECT_EQ(Text(d, kIdDataFlashBase), "1F800");
    TypeInto(d, kIdDataFlashBase, "800");  // the first page
    // Page 0 cannot hold the data flash, so 0x800 is the lowest base and a step down stays there.
    // The step up that follows adds one page and gives 0x1000.
    ASSERT_TRUE(ui::SpinDelta(spin, -1));
    EXPECT_EQ(Text(d, kIdDataFlashBase), "800");
    ASSERT_TRUE(ui::SpinDelta(spin, 1));
    EXPECT_EQ(Text(d, kIdDataFlashBase), "1000");
    EXPECT_EQ(Text(d, kIdConfig1Text), "0x00001000");
    // Typed but not left: OK clamps first.
    TypeInto(d, kIdDataFlashBase, "FFFFFF");
    // Enter is sent to the edit itself, so the focus has not moved to another control when OK
    // runs. The clamp therefore has to happen on the OK path too: 0xFFFFFF ends as the last page,
    // 0x1F800.
    ui::PressKey(d.GetDlgItem(kIdDataFlashBase)->m_hWnd, VK_RETURN);
  });
  ASSERT_EQ(dlg.DoModal(), IDOK);
  EXPECT_EQ(dlg.m_uConfig[1], 0x1F800u);
  // Bit 0 is still 0: clamping an impossible base moves it but does not turn the data flash off.
  EXPECT_EQ(dlg.m_uConfig[0] & 1u, 0u);
}

// Two limits apply to the base here: the last page of the flash and the largest value that bits
// 14:9 can hold, 0x7E00. With 64 KB the last page would be 0xFE00, so the field is the tighter
// limit. Masking 0xC000 would give 0x4000, a different valid-looking address, hence the
// saturation.
TEST_F(ConfigFrameTest, BizrelBaseBeyondItsFieldSaturates) {
  struct Case {
    std::uint64_t flash;
    std::uint32_t config1;
    const char* shown;
    const char* size;
    std::uint32_t stored;
  };
  const Case cases[] = {
      {0x4000, 0xFFFFFFFFu, "3E00", "0.50K", 0x3E00},  // off the flash: the last page
      {0x8000, 0x2000, "2000", "24.00K", 0x2000},      // in range: kept
      {0x10000, 0xC000, "7E00", "32.50K", 0x7E00},     // beyond bits 14:9: the top, not 0x4000
      {0x10000, 0xFFFFFFFFu, "7E00", "32.50K", 0x7E00},
  };
  for (const Case& c : cases) {
    // The setup is moved into the dialog below, so a fresh one is built for each case.
    FrameSetup setup = AxmoorSetup(c.flash, 512);
    setup.table = [](const RegionSizes&) { return BizrelCodec(0); };
    setup.dataFlash = BizrelDataFlash();
    CConfigDialog dlg(std::move(setup));
    // Bit 0 is 0 to turn the data flash on; with it off the base would not be shown or stored as
    // an address.
    dlg.m_uConfig = {0xFFFFFFFEu, c.config1};
    host().OnNextModal([&](CDialog& d) {
      EXPECT_EQ(Text(d, kIdDataFlashBase), c.shown);
      EXPECT_EQ(Text(d, kIdDataFlashSize), c.size);
      ui::ClickDlgItem(d, IDOK);
    });
    // Nothing is edited, so the stored word shows that the base corrected on loading is also the
    // one written back.
    ASSERT_EQ(dlg.DoModal(), IDOK);
    EXPECT_EQ(dlg.m_uConfig[1], c.stored) << std::hex << c.config1;
  }
}

// The pair spreads over bits 31, 30, 4 and 3. With power-down ticked, bits 31 and 30 are 0
// (0x3FFFFFFF); with the watchdog alone, bits 31, 4 and 3 are 0 (0x7FFFFFE7). Power-down ticked
// beside an unticked watchdog can come from ticking the one or unticking the other, so the codec
// must be told which box was clicked.
TEST_F(ConfigFrameTest, DialogPassesTheClickedControlToTheWatchdogPair) {
  FrameSetup setup;
  setup.templateId = 9301;
  setup.table = [](const RegionSizes&) { return WordCodec({KeepWord()}, {WatchdogPair(0)}); };
  setup.wordTexts = {kIdConfig0Text};
  CConfigDialog dlg(std::move(setup));
  dlg.m_uConfig = {0xFFFFFFFFu};
  host().OnNextModal([&](CDialog& d) {
    EXPECT_FALSE(d.IsDlgButtonChecked(kIdWatchdog));
    // Ticking the power-down box alone turns the watchdog on.
    ui::ClickDlgItem(d, kIdWatchdogPowerDown);
    EXPECT_TRUE(d.IsDlgButtonChecked(kIdWatchdog));
    EXPECT_TRUE(d.IsDlgButtonChecked(kIdWatchdogPowerDown));
    EXPECT_EQ(Text(d, kIdConfig0Text), "0x3FFFFFFF");
    ui::ClickDlgItem(d, kIdWatchdogPowerDown);  // off again: watchdog alone
    EXPECT_EQ(Text(d, kIdConfig0Text), "0x7FFFFFE7");
    ui::ClickDlgItem(d, kIdWatchdog);  // watchdog off: all four bits back to 1
    EXPECT_EQ(Text(d, kIdConfig0Text), "0xFFFFFFFF");
    ui::ClickDlgItem(d, IDCANCEL);
  });
  EXPECT_EQ(dlg.DoModal(), IDCANCEL);
}

// Both a spin and the window's own scroll bar send WM_VSCROLL. They differ in lParam, which
// carries the control's handle for a spin and 0 for the window's bar. The same request for
// position 50 must leave the window still in the first case and scroll it in the second.
TEST_F(ConfigFrameTest, DialogIgnoresTheSpinsScrollButStillScrollsForItsBar) {
  CConfigDialog dlg(AxmoorSetup());
  dlg.m_uConfig = {0xFFFFFFFEu, 0x10000u};
  host().OnNextModal([&](CDialog& d) {
    auto& frame = static_cast<CConfigDialog&>(d);
    frame.m_bScrollActive = TRUE;
    SCROLLINFO si;
    si.fMask = SIF_ALL;
    si.nMin = 0;
    si.nMax = 400;
    si.nPage = 100;
    d.SetScrollInfo(SB_VERT, &si);
    const HWND spin = d.GetDlgItem(kIdDataFlashSpin)->m_hWnd;
    d.SendMessage(WM_VSCROLL, MAKEWPARAM(SB_THUMBPOSITION, 50), reinterpret_cast<LPARAM>(spin));
    EXPECT_EQ(d.GetScrollPos(SB_VERT), 0);
    d.SendMessage(WM_VSCROLL, MAKEWPARAM(SB_THUMBPOSITION, 50), 0);
    EXPECT_EQ(d.GetScrollPos(SB_VERT), 50);
    ui::ClickDlgItem(d, IDCANCEL);
  });
  dlg.DoModal();
}

// A page with the page form of the data flash and the security-lock toggle.
FrameSetup PageSetup() {
  FrameSetup setup;
  setup.templateId = 9302;
  setup.sizes = {0x8000, 512, 0};
  // The data flash uses bit 0 of word 0 for its switch and word 1 for its base; the lock uses word
  // 0 and the low byte of word 2. Word 0 is rebuilt on encoding, while words 1 and 2 keep the bits
  // that no field writes.
  setup.table = [](const RegionSizes& sizes) {
    return WordCodec({RebuildWord(), KeepWord(), KeepWord()}, {DataFlashRegion(sizes, 0, 1), SecurityLockToggle(0, 2)});
  };
  setup.wordTexts = {kIdConfig0Text, kIdConfig1Text, kIdConfig2Text};
  setup.dataFlash.kind = DataFlashForm::Kind::Page;
  return setup;
}

// A container: a dialog with a tab control that holds one page.
class Container : public CDialog {
 public:
  // Holds a reference, so the page must outlive the container; the tests declare the page first.
  explicit Container(CConfigPage& page) : CDialog(9303), m_page(page) {}
  BOOL OnInitDialog() override {
    CDialog::OnInitDialog();
    // The page becomes a child of the tab control, two levels below this dialog. Enter and Escape
    // pressed in the page have to pass the tab to get here.
    m_page.Create(9302, GetDlgItem(1200));
    return TRUE;
  }
  void OnOK() override {
    // The words are copied out before the base class closes the dialog, so the tests can read them
    // after DoModal has returned.
    words = m_page.m_uConfig;
    CDialog::OnOK();
  }
  CConfigPage& m_page;
  Words words;
};

// The page has no OK of its own, so m_uConfig has to be current after each change. The test reads
// it directly after clicks and spin steps, and at the end through the container's copy.
TEST_F(ConfigFrameTest, PageEncodesOnEveryChangeAndEnterReachesTheContainer) {
  CConfigPage page(PageSetup());
  // Set before the container creates the page. With 512-byte pages it puts the last page at 0x8000
  // - 0x200 = 0x7E00.
  page.m_uFlashSize = 0x8000;
  Container box(page);
  host().OnNextModal([&](CDialog&) {
    CWnd& p = page;
    EXPECT_EQ(Text(p, kIdDataFlashSize), "0.00K");
    EXPECT_FALSE(Enabled(p, kIdDataFlashBase));
    EXPECT_EQ(Text(p, kIdConfig2Text), "0xFFFFFFFF");
    ui::ClickDlgItem(p, kIdDataFlashEnable);
    // No words were loaded, and the page opened with the data flash off. Switching it on picks the
    // last page, which leaves one page of 512 bytes, shown as 0.50K.
    EXPECT_EQ(page.m_uConfig[1], 0x7E00u);
    EXPECT_EQ(Text(p, kIdDataFlashSize), "0.50K");
    EXPECT_EQ(Text(p, kIdDataFlashBase), "7E00");
    TypeInto(p, kIdDataFlashBase, "FFFFF");  // above the memory
    ui::ClickDlgItem(p, kIdAdvanceLock);
    EXPECT_EQ(page.m_uConfig[1], 0x7E00u);
    // Zero is raised to the first page, 0x200. The spin step below then gives 0x400 and a size of
    // 0x8000 - 0x400 = 0x7C00, or 31.00K.
    TypeInto(p, kIdDataFlashBase, "0");
    ui::ClickDlgItem(p, kIdAdvanceLock);
    EXPECT_EQ(page.m_uConfig[1], 0x200u);
    ASSERT_TRUE(ui::SpinDelta(p.GetDlgItem(kIdDataFlashSpin)->m_hWnd, 1));
    EXPECT_EQ(page.m_uConfig[1], 0x400u);
    EXPECT_EQ(Text(p, kIdDataFlashSize), "31.00K");
    // A lock byte with every 0x5A bit: the box follows the typed byte on leaving.
    p.GetDlgItem(kIdAdvanceLock)->SetWindowText("5A");
    ui::ClickDlgItem(p, kIdDataFlashBase);
    // The typed byte replaces the low 8 bits of word 2; the upper 24 keep their ones.
    EXPECT_EQ(page.m_uConfig[2], 0xFFFFFF5Au);
    EXPECT_FALSE(p.IsDlgButtonChecked(kIdSecurityLock));
    ui::ClickDlgItem(p, kIdSecurityLock);
    // Ticking the box overwrites the typed 0x5A with 0x00. Bits 1 and 0 of word 0 are now both 0,
    // lock on and data flash on, which gives the final 0xFFFFFFFC.
    EXPECT_EQ(page.m_uConfig[2], 0xFFFFFF00u);
    EXPECT_EQ(page.m_uConfig[0] & 3u, 0u);
    ui::PressKey(p.GetDlgItem(kIdDataFlashBase)->m_hWnd, VK_RETURN);
  });
  ASSERT_EQ(box.DoModal(), IDOK);
  ASSERT_EQ(box.words.size(), 3u);
  EXPECT_EQ(box.words[1], 0x400u);
  EXPECT_EQ(box.words[0], 0xFFFFFFFCu);
}

TEST_F(ConfigFrameTest, PageEscapeReachesTheContainer) {
  CConfigPage page(PageSetup());
  Container box(page);
  host().OnNextModal([&](CDialog&) { ui::PressKey(page.GetDlgItem(kIdAdvanceLock)->m_hWnd, VK_ESCAPE); });
  EXPECT_EQ(box.DoModal(), IDCANCEL);
}

TEST_F(ConfigFrameTest, LayoutScriptHidesRelabelsMovesAndShrinks) {
  FrameSetup setup = PageSetup();
  // The steps run in order, and the last one takes its distance from the move before it, so it has
  // to follow MoveUp.
  setup.layout = {
      Hide({kIdDataFlashEnable, kIdDataFlashBase}),
      Caption(kIdSecurityLock, "Lock"),
      // The marker moves up by the distance between the top of 3090 and the top of 3080.
      MoveUp({3100}, kIdSecurityLock, LayoutStep::Edge::Top, kIdDataFlashEnable, LayoutStep::Edge::Top),
      ShrinkByLastMove(),
  };
  CConfigPage page(std::move(setup));
  Container box(page);
  host().OnNextModal([&](CDialog& d) {
    CWnd& p = page;
    EXPECT_FALSE(p.GetDlgItem(kIdDataFlashEnable)->IsWindowVisible());
    EXPECT_EQ(Text(p, kIdSecurityLock), "Lock");
    CRect lock, enable;
    p.GetDlgItem(kIdSecurityLock)->GetWindowRect(&lock);
    // The hidden box still has a rectangle and serves as the reference for the move. In the
    // template the two tops are 40 and 10, so the distance is 30 dialog units.
    p.GetDlgItem(kIdDataFlashEnable)->GetWindowRect(&enable);
    const int moved = lock.top - enable.top;
    ASSERT_GT(moved, 0);
    CRect marker;
    p.GetDlgItem(3100)->GetWindowRect(&marker);
    // GetWindowRect gives screen coordinates, while the template's units count from the page's own
    // corner, so the marker is converted before the comparison.
    p.ScreenToClient(&marker);
    EXPECT_EQ(marker.top, ui::DialogUnitsToPixels(CRect(10, 120, 50, 128)).top - moved);
    CRect now;
    p.GetWindowRect(&now);
    EXPECT_EQ(now.Height(), ui::DialogUnitsToPixels(CRect(0, 0, 200, 150)).Height() - moved);
    d.EndDialog(IDCANCEL);
  });
  box.DoModal();
}

// Rules whose condition holds add a line in the order of the list. 0x01000002 has 1 in bits 26:24
// and bit 1 set, so both rules fire; 0xFFFFFFFD has 7 there and bit 1 clear, so neither does. The
// expected text is the string of textId and not the fallback, and indenting by three spaces is the
// default.
TEST_F(ConfigFrameTest, WarningBuilderIndentsAndOrdersItsLines) {
  WarningRule clock;
  clock.when = [](const Words& w) { return ((w[0] >> 24) & 7u) == 1u; };
  clock.textId = 2084;
  clock.fallback = "IDS_SELECT_EXTERNAL_32K_CLOCK";
  const std::vector<WarningRule> rules = {clock, SecurityLockOffRule()};
  EXPECT_EQ(BuildConfigWarning(rules, {0x01000002u}),
            "   Select external 32kHz clock source\n   Disabled configuration bit \"SecurityLock\"\n");
  EXPECT_EQ(BuildConfigWarning(rules, {0xFFFFFFFDu}), "");
  EXPECT_EQ(BuildConfigWarning({SecurityLockOffRule(0, false)}, {0xFFFFFFFFu}),
            "Disabled configuration bit \"SecurityLock\"\n");
  WarningRule lockOn;
  lockOn.when = [](const Words& w) { return (w[0] & 2u) == 0; };
  lockOn.textId = 2082;
  lockOn.indent = false;
  EXPECT_EQ(BuildConfigWarning({lockOn}, {0xFFFFFFFDu}), "Enabled configuration bit \"SecurityLock\"\n");
}

}  // namespace
}  // namespace quillon::settings
