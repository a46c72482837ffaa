/*
 * Drives dialogs through a headless host: a test queues a callback, opens a modal dialog from a
 * registered text template, and the callback sends clicks, keys and drops from inside the modal
 * loop. The dialog classes append what reaches them to vectors, so a test compares the order of
 * notifications as well as the final member values. A callback has to be queued before the
 * matching DoModal, and it normally closes the dialog with EndDialog, which bypasses OnOK. Later
 * tests use the same host to script message boxes, file dialogs, menus, tips and the modal time
 * limit.
 */
#include <chrono>
#include "test_support.hpp"

namespace {

// Ids and flags here are repeated as literals in the message map and the tests, so change them
// together. GROUP opens a radio group that runs to the next GROUP: 1002 to 1004 form one, 1010
// starts another. The edit 1001 starts with the focus, which is why many expected event lists
// begin with "killfocus".
constexpr const char* kTemplates = R"(DIALOG 9100 0 0 200 120 CAPTION "Form"
EDIT 1001 "" 10 10 60 12 TABSTOP
AUTORADIO 1002 "A" 10 30 40 10 GROUP
AUTORADIO 1003 "B" 10 42 40 10 HIDDEN
AUTORADIO 1004 "C" 10 54 40 10
AUTOCHECKBOX 1005 "Check" 10 66 40 10
PUSHBUTTON 1006 "Apply" 100 10 40 14 DISABLED
COMBOBOX 1007 "" 100 30 60 40
SPIN 1008 "" 170 30 10 12
TAB 1009 "" 100 50 80 20
AUTORADIO 1010 "X" 10 80 40 10 GROUP
DEFPUSHBUTTON 1 "OK" 100 100 40 14
PUSHBUTTON 2 "Cancel" 150 100 40 14
END)";

class FormDialog : public CDialog {
 public:
  FormDialog() : CDialog(9100) {}
  CString m_text;
  // Zero-based position within the radio group, not a control id: 2 means button 1004, and -1
  // means none checked.
  int m_radio = 2;
  int m_check = 0;
  int m_combo = -1;
  std::vector<std::string> events;
  // The two text copies are taken at different moments, so a test can tell which handler first saw
  // the typed text.
  CString textSeenByOk;
  CString textSeenAtKillFocus;
  std::function<void(FormDialog&)> onInit;

  // The combo and tab items go in before the base call, because that call loads the members into
  // the controls and a combo index can only be selected once its string exists. Returning TRUE
  // leaves the initial focus to the framework.
  BOOL OnInitDialog() override {
    CComboBox* combo = static_cast<CComboBox*>(GetDlgItem(1007));
    combo->AddString("zero");
    combo->AddString("one");
    static_cast<CTabCtrl*>(GetDlgItem(1009))->InsertItem(0, "first");
    static_cast<CTabCtrl*>(GetDlgItem(1009))->InsertItem(1, "second");
    CDialog::OnInitDialog();
    if (onInit) onInit(*this);
    return TRUE;
  }
  // Runs in both directions: UpdateData(FALSE) fills the controls from the members,
  // UpdateData(TRUE) reads them back. DDX_Radio is given the first button of the group and finds
  // the others itself.
  void DoDataExchange(CDataExchange* dx) override {
    DDX_Text(dx, 1001, m_text);
    DDX_Radio(dx, 1002, m_radio);
    DDX_Check(dx, 1005, m_check);
    DDX_CBIndex(dx, 1007, m_combo);
  }
  void OnOK() override {
    events.push_back("ok");
    // Copied ahead of CDialog::OnOK, which transfers the controls again and would hide whether the
    // kill-focus handler had already run.
    textSeenByOk = m_text;  // the member as the kill-focus handler left it
    CDialog::OnOK();
  }
  void OnEditKillFocus() {
    events.push_back("killfocus");
    // Transfers every exchanged field, not just the edit, so the radio, check and combo members
    // are refreshed on focus loss too.
    UpdateData(TRUE);
    textSeenAtKillFocus = m_text;
  }
  void OnApply() { events.push_back("apply"); }
  // One handler serves the whole id range; the id in the event text tells which button was
  // clicked.
  void OnRadio(UINT id) { events.push_back("radio" + std::to_string(id)); }
  void OnCombo() { events.push_back("combo"); }
  void OnSpin(NMHDR* hdr, LRESULT* result) {
    auto* nm = reinterpret_cast<NMUPDOWN*>(hdr);
    // Recorded before the decision, so a refused step still leaves an event. Addition binds
    // tighter than the comparison: from position 0 a delta of 2 gives 2 and is allowed, from 2 it
    // gives 4 and the nonzero result refuses it.
    events.push_back("spin" + std::to_string(nm->iDelta));
    *result = nm->iPos + nm->iDelta > 3;  // refuse going beyond 3
  }
  void OnTab(NMHDR*, LRESULT* result) {
    events.push_back("tab");
    *result = 0;
  }
  DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(FormDialog, CDialog)
ON_EN_KILLFOCUS(1001, &FormDialog::OnEditKillFocus)
ON_BN_CLICKED(1006, &FormDialog::OnApply)
ON_CONTROL_RANGE(BN_CLICKED, 1002, 1004, &FormDialog::OnRadio)
ON_CBN_SELCHANGE(1007, &FormDialog::OnCombo)
ON_NOTIFY(UDN_DELTAPOS, 1008, &FormDialog::OnSpin)
ON_NOTIFY(TCN_SELCHANGE, 1009, &FormDialog::OnTab)
END_MESSAGE_MAP()

class DialogTest : public HeadlessTest {
 protected:
  void SetUp() override {
    HeadlessTest::SetUp();
    // The base fixture is set up first; template 9100 must be registered before a test opens a
    // dialog that names it.
    RegisterTemplates(kTemplates);
  }
  // Runs the dialog with the action inside its modal loop.
  static INT_PTR Run(FormDialog& dlg, std::function<void(FormDialog&)> action) {
    // The downcast holds because dlg is the next dialog to go modal. The action is captured by
    // value, since it runs later, from within DoModal. Dialogs of other classes queue their
    // callback directly instead of using this helper.
    host().OnNextModal([action](CDialog& d) { action(static_cast<FormDialog&>(d)); });
    return dlg.DoModal();
  }
};

TEST_F(DialogTest, RadioIndexCountsHiddenButtonsInCreationOrder) {
  struct Case {
    int initial;
    std::vector<int> checkedAfterLoad;  // 1002, 1003, 1004
  };
  // The hidden button 1003 keeps its place in the count: index 1 checks it, and index 2 still
  // means 1004. With -1 no button is checked, and reading back gives -1 again.
  const Case cases[] = {{0, {1, 0, 0}}, {1, {0, 1, 0}}, {2, {0, 0, 1}}, {-1, {0, 0, 0}}};
  for (const Case& c : cases) {
    FormDialog dlg;
    dlg.m_radio = c.initial;
    std::vector<int> seen;
    // 99 matches no case, so the test fails if the callback never runs.
    int saved = 99;
    Run(dlg, [&](FormDialog& d) {
      for (int id : {1002, 1003, 1004}) seen.push_back(static_cast<int>(d.IsDlgButtonChecked(id)));
      d.UpdateData(TRUE);
      saved = d.m_radio;
      d.EndDialog(IDCANCEL);
    });
    EXPECT_EQ(seen, c.checkedAfterLoad) << "initial " << c.initial;
    EXPECT_EQ(saved, c.initial);
  }
}

TEST_F(DialogTest, RadioGroupEndsAtNextGroupAndClickMovesCheck) {
  FormDialog dlg;
  dlg.m_radio = 0;
  Run(dlg, [](FormDialog& d) {
    d.CheckDlgButton(1010, BST_CHECKED);  // another group: does not count
    // The click must clear 1002, which the initial index 0 had checked, and leave 1010 alone. Read
    // back, 1004 is the third button of its group, hence index 2.
    quillon::ui::ClickDlgItem(d, 1004);
    d.UpdateData(TRUE);
    EXPECT_EQ(d.m_radio, 2);
    EXPECT_EQ(d.IsDlgButtonChecked(1002), 0u);
    EXPECT_EQ(d.IsDlgButtonChecked(1010), 1u);
    d.EndDialog(IDOK);
  });
  EXPECT_EQ(dlg.events, (std::vector<std::string>{"killfocus", "radio1004"}));  // the edit had the focus
}

TEST_F(DialogTest, DisabledAndHiddenControlsGetNoClicks) {
  FormDialog dlg;
  Run(dlg, [](FormDialog& d) {
    EXPECT_FALSE(quillon::ui::ClickDlgItem(d, 1006));  // disabled
    EXPECT_FALSE(quillon::ui::ClickDlgItem(d, 1003));  // hidden
    d.GetDlgItem(1006)->EnableWindow(TRUE);
    EXPECT_TRUE(quillon::ui::ClickDlgItem(d, 1006));
    // Button 1006 itself is still enabled here; the click is refused because of its parent's
    // state.
    d.EnableWindow(FALSE);  // a disabled dialog disables its controls
    EXPECT_FALSE(quillon::ui::ClickDlgItem(d, 1006));
    d.EnableWindow(TRUE);
    d.EndDialog(IDCANCEL);
  });
  // 1006 is clicked three times but "apply" appears once, and no "radio1003" appears: a refused
  // click never reaches a handler.
  EXPECT_EQ(dlg.events, (std::vector<std::string>{"killfocus", "apply"}));
}

TEST_F(DialogTest, KillFocusRunsBeforeOkReadsValues) {
  FormDialog dlg;
  const INT_PTR result = Run(dlg, [](FormDialog& d) {
    const HWND edit = d.GetDlgItem(1001)->m_hWnd;
    quillon::ui::Click(edit);
    // m_text starts empty and nothing else reads the edit before OnOK copies the member. "12ab" in
    // textSeenByOk therefore proves that the focus change was handled before the OK click.
    quillon::ui::TypeText(edit, "12ab");
    quillon::ui::ClickDlgItem(d, IDOK);
  });
  EXPECT_EQ(result, IDOK);
  EXPECT_EQ(dlg.events, (std::vector<std::string>{"killfocus", "ok"}));
  EXPECT_EQ(dlg.textSeenAtKillFocus, "12ab");
  EXPECT_EQ(dlg.textSeenByOk, "12ab");
  EXPECT_EQ(dlg.m_text, "12ab");
}

TEST_F(DialogTest, EscapeCancelsAndEnterPressesDefault) {
  {
    FormDialog dlg;
    EXPECT_EQ(Run(dlg, [](FormDialog& d) { quillon::ui::PressKey(d.GetDlgItem(1001)->m_hWnd, VK_ESCAPE); }), IDCANCEL);
    // An empty list means that Escape reached neither OnOK nor the kill-focus handler.
    EXPECT_TRUE(dlg.events.empty());
  }
  {
    FormDialog dlg;
    EXPECT_EQ(Run(dlg, [](FormDialog& d) { quillon::ui::PressKey(d.GetDlgItem(1001)->m_hWnd, VK_RETURN); }), IDOK);
    // Only the last event is compared, so the test does not settle whether a "killfocus" comes
    // before it.
    EXPECT_EQ(dlg.events.back(), "ok");
  }
}

TEST_F(DialogTest, ComboSpinAndTabNotifications) {
  FormDialog dlg;
  Run(dlg, [](FormDialog& d) {
    quillon::ui::SelectComboItem(d.GetDlgItem(1007)->m_hWnd, 1);
    const HWND spin = d.GetDlgItem(1008)->m_hWnd;
    EXPECT_TRUE(quillon::ui::SpinDelta(spin, 2));
    EXPECT_FALSE(quillon::ui::SpinDelta(spin, 2));  // refused by the handler
    // The first step moved the position from 0 to 2, and the refused second one left it there.
    EXPECT_EQ(static_cast<CSpinButtonCtrl*>(d.GetDlgItem(1008))->GetPos32(), 2);
    EXPECT_TRUE(quillon::ui::SelectTab(d.GetDlgItem(1009)->m_hWnd, 1));
    // EndDialog does not go through OnOK, so the combo selection has to be read into m_combo
    // explicitly.
    d.UpdateData(TRUE);
    d.EndDialog(IDOK);
  });
  EXPECT_EQ(dlg.m_combo, 1);
  // "spin2" appears twice although only one step took effect, because OnSpin records before it
  // refuses.
  EXPECT_EQ(dlg.events, (std::vector<std::string>{"killfocus", "combo", "spin2", "spin2", "tab"}));
}

// Files dropped on a control reach the nearest window that takes files, with the
// point in that window's client area; the receiver reads them through the drop.
TEST_F(DialogTest, DroppedFilesReachTheWindowThatTakesThem) {
  struct Drop {
    std::vector<std::string> files;
    POINT point{};
  };
  // Static because a local class such as DropDialog cannot use the automatic variables of the
  // enclosing function. Static contents survive a repeated run in the same process, hence the
  // clear that follows.
  static std::vector<Drop> drops;
  drops.clear();
  struct DropDialog : FormDialog {
    LRESULT OnDrop(WPARAM w, LPARAM) {
      const auto drop = reinterpret_cast<HDROP>(w);
      Drop d;
      // Index 0xFFFFFFFF asks for the number of files instead of a name.
      for (UINT i = 0; i < DragQueryFile(drop, 0xFFFFFFFFu, nullptr, 0); ++i) {
        char name[8];  // short on purpose: names are cut and terminated
        // The buffer holds seven characters and the terminator, while the return value is the full
        // length of the name: "/tmp/a.bin" is stored as "/tmp/a." with length 10.
        const UINT length = DragQueryFile(drop, i, name, sizeof name);
        d.files.push_back(std::string(name) + "/" + std::to_string(length));
      }
      // The point has to be read before DragFinish, which releases the drop handle.
      DragQueryPoint(drop, &d.point);
      DragFinish(drop);
      drops.push_back(d);
      return 0;
    }
    // Written by hand in place of the map macros. Linking to FormDialog's map keeps the inherited
    // handlers working, and the map is static because its address is returned.
    const quillon::ui::MessageMap* GetMessageMap() const override {
      static const quillon::ui::MessageMap map{FormDialog::GetThisMessageMap(),
                                               {ON_MESSAGE(WM_DROPFILES, &DropDialog::OnDrop)}};
      return &map;
    }
  };
  DropDialog dlg;
  Run(dlg, [](FormDialog& d) {
    CWnd* edit = d.GetDlgItem(1001);
    EXPECT_FALSE(quillon::ui::DropFiles(edit->m_hWnd, CPoint(3, 4), {"/tmp/a.bin"}));  // nobody takes files yet
    d.DragAcceptFiles(TRUE);
    // An empty file list is not delivered, even though the dialog now accepts files.
    EXPECT_FALSE(quillon::ui::DropFiles(edit->m_hWnd, CPoint(3, 4), {}));
    EXPECT_TRUE(quillon::ui::DropFiles(edit->m_hWnd, CPoint(3, 4), {"/tmp/a.bin", "/tmp/longer-name.hex"}));
    CRect r;
    edit->GetWindowRect(&r);
    // The drop was aimed at (3, 4) inside the edit but is received by the dialog. Converting the
    // edit's rectangle to the dialog's client coordinates gives the offset to add to that point.
    d.ScreenToClient(&r);
    // A single entry also proves that the two earlier, refused drops did not reach the handler.
    ASSERT_EQ(drops.size(), 1u);
    EXPECT_EQ(drops[0].files, (std::vector<std::string>{"/tmp/a./10", "/tmp/lo/20"}));
    EXPECT_EQ(drops[0].point.x, r.left + 3);
    EXPECT_EQ(drops[0].point.y, r.top + 4);
    d.EndDialog(IDOK);
  });
}

// A window's shortcuts: pressed anywhere inside it they reach the window as
// WM_HOTKEY with their id; an id or a combination is registered once; an
// unregistered shortcut reaches no one.
TEST_F(DialogTest, RegisteredShortcutsReachTheirWindow) {
  static std::vector<std::pair<WPARAM, LPARAM>> presses;
  presses.clear();
  struct KeyDialog : FormDialog {
    // The id comes in the first parameter; the second packs the modifiers in its low word and the
    // key in its high word, as the MAKELPARAM values below expect.
    LRESULT OnHotKey(WPARAM w, LPARAM l) {
      presses.emplace_back(w, l);
      return 0;
    }
    const quillon::ui::MessageMap* GetMessageMap() const override {
      static const quillon::ui::MessageMap map{FormDialog::GetThisMessageMap(),
                                               {ON_MESSAGE(WM_HOTKEY, &KeyDialog::OnHotKey)}};
      return &map;
    }
  };
  KeyDialog dlg;
  Run(dlg, [](FormDialog& d) {
    const HWND edit = d.GetDlgItem(1001)->m_hWnd;
    EXPECT_FALSE(quillon::ui::PressHotKey(edit, MOD_CONTROL | MOD_ALT, 'J'));
    EXPECT_TRUE(::RegisterHotKey(d.m_hWnd, 7, MOD_CONTROL | MOD_ALT, 'J'));
    EXPECT_FALSE(::RegisterHotKey(d.m_hWnd, 7, MOD_CONTROL | MOD_ALT, 'M'));  // the id is taken
    EXPECT_FALSE(::RegisterHotKey(d.m_hWnd, 8, MOD_CONTROL | MOD_ALT, 'J'));  // so is the combination
    // Succeeds only because the two refused calls above reserved nothing: id 8 and the M
    // combination are both still free.
    EXPECT_TRUE(::RegisterHotKey(d.m_hWnd, 8, MOD_CONTROL | MOD_ALT, 'M'));
    EXPECT_FALSE(quillon::ui::PressHotKey(edit, MOD_CONTROL, 'J'));  // another combination
    EXPECT_TRUE(quillon::ui::PressHotKey(edit, MOD_CONTROL | MOD_ALT, 'J'));
    // Pressed on the dialog itself this time, not on a control inside it. The modifiers are bit
    // flags, so their order makes no difference.
    EXPECT_TRUE(quillon::ui::PressHotKey(d.m_hWnd, MOD_ALT | MOD_CONTROL, 'M'));
    EXPECT_TRUE(::UnregisterHotKey(d.m_hWnd, 7));
    EXPECT_FALSE(::UnregisterHotKey(d.m_hWnd, 7));
    EXPECT_FALSE(quillon::ui::PressHotKey(edit, MOD_CONTROL | MOD_ALT, 'J'));
    d.EndDialog(IDOK);
  });
  // Of the five presses just two count: one came before registration, one used other modifiers,
  // and one followed the unregistering.
  ASSERT_EQ(presses.size(), 2u);
  EXPECT_EQ(presses[0], std::make_pair(WPARAM(7), MAKELPARAM(MOD_CONTROL | MOD_ALT, 'J')));
  EXPECT_EQ(presses[1], std::make_pair(WPARAM(8), MAKELPARAM(MOD_CONTROL | MOD_ALT, 'M')));
}

// Tab items sit side by side on the row above the display area, each as wide
// as its text and margins.
TEST_F(DialogTest, TabItemsSideBySide) {
  FormDialog dlg;
  Run(dlg, [](FormDialog& d) {
    auto* tabs = static_cast<CTabCtrl*>(d.GetDlgItem(1009));
    CRect first, second;
    ASSERT_TRUE(tabs->GetItemRect(0, &first));
    ASSERT_TRUE(tabs->GetItemRect(1, &second));
    // The dialog adds two tabs, so index 2 is the first one out of range.
    EXPECT_FALSE(tabs->GetItemRect(2, nullptr));
    EXPECT_EQ(second.left, first.right);
    EXPECT_EQ(first.top, 0);
    EXPECT_GT(second.Width(), first.Width());  // "second" is the longer text
    CRect display;
    tabs->GetClientRect(&display);
    // With FALSE the message turns the control's whole rectangle into the display area in place.
    // The inner cast makes sure the address passed is that of the RECT base.
    tabs->SendMessage(TCM_ADJUSTRECT, FALSE, reinterpret_cast<LPARAM>(static_cast<RECT*>(&display)));
    EXPECT_LE(first.bottom, display.top);
    d.EndDialog(IDOK);
  });
}

TEST_F(DialogTest, IntegerExchangeRefusesBadTextWithMessage) {
  RegisterTemplates(R"(DIALOG 9101 0 0 100 40
EDIT 1001 "" 5 5 40 12
END)");
  class IntDialog : public CDialog {
   public:
    IntDialog() : CDialog(9101) {}
    // Shown as "5" when the dialog opens. "x1" makes the exchange fail with a message, then "-17"
    // is accepted and replaces the value.
    int value = 5;
    void DoDataExchange(CDataExchange* dx) override { DDX_Text(dx, 1001, value); }
  };
  IntDialog dlg;
  host().OnNextModal([](CDialog& d) {
    EXPECT_EQ(d.GetDlgItem(1001)->GetWindowTextString(), "5");
    d.GetDlgItem(1001)->SetWindowText("x1");
    EXPECT_FALSE(d.UpdateData(TRUE));
    d.GetDlgItem(1001)->SetWindowText("-17");
    EXPECT_TRUE(d.UpdateData(TRUE));
    d.EndDialog(IDOK);
  });
  dlg.DoModal();
  EXPECT_EQ(dlg.value, -17);
  // One box in total: the valid "-17" added none.
  ASSERT_EQ(host().MessageBoxes().size(), 1u);
  EXPECT_EQ(host().MessageBoxes()[0].text, "Please enter an integer.");
}

TEST_F(DialogTest, EditKeysAndClipboard) {
  FormDialog dlg;
  Run(dlg, [](FormDialog& d) {
    auto* edit = static_cast<CEdit*>(d.GetDlgItem(1001));
    quillon::ui::Click(edit->m_hWnd);
    quillon::ui::TypeText(edit->m_hWnd, "hello");
    // Backspace turns "hello" into "hell"; deleting the selected first character then leaves
    // "ell".
    quillon::ui::PressKey(edit->m_hWnd, VK_BACK);
    edit->SetSel(0, 1);
    quillon::ui::PressKey(edit->m_hWnd, VK_DELETE);
    EXPECT_EQ(edit->GetWindowTextString(), "ell");
    host().SetClipboard(std::string("XY\nZ"));
    // Puts the caret at the end with nothing selected, so the paste inserts and replaces nothing.
    // The final argument of the key press stands for Ctrl.
    edit->SetSel(3, 3);
    quillon::ui::PressKey(edit->m_hWnd, 'V', true);
    EXPECT_EQ(edit->GetWindowTextString(), "ellXY");  // one line only
    EXPECT_TRUE(edit->CanUndo());
    // The paste is undone as one step, and the earlier typing and deletions stay.
    edit->Undo();
    EXPECT_EQ(edit->GetWindowTextString(), "ell");
    d.EndDialog(IDCANCEL);
  });
}

TEST_F(DialogTest, MessageBoxesAndFileDialogsAreScriptedAndRecorded) {
  // The scripted answer serves one box only; the next falls back to its default.
  host().AnswerMessageBox(IDNO);
  EXPECT_EQ(AfxMessageBox("Question?", MB_YESNO | MB_ICONQUESTION), IDNO);
  EXPECT_EQ(AfxMessageBox("Plain"), IDOK);  // default: the first button
  const auto boxes = host().MessageBoxes();
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[0].text, "Question?");
  EXPECT_EQ(boxes[0].type, MB_YESNO | MB_ICONQUESTION);
  EXPECT_EQ(boxes[0].caption, quillon::ui::AppName());

  CFileDialog cancelled(FALSE, "bin", nullptr, OFN_OVERWRITEPROMPT, "Binary Files (*.bin)|*.bin||");
  // With no answer scripted, a file dialog counts as cancelled.
  EXPECT_EQ(cancelled.DoModal(), IDCANCEL);
  host().AnswerFileDialog(std::string("/tmp/out"));
  CFileDialog save(FALSE, "bin", nullptr, OFN_OVERWRITEPROMPT, "Binary Files (*.bin)|*.bin||");
  EXPECT_EQ(save.DoModal(), IDOK);
  // The scripted path has no extension, so the default "bin" is appended.
  EXPECT_EQ(save.GetPathName(), "/tmp/out.bin");
  // The cancelled dialog is recorded too, which puts the save dialog at index 1.
  EXPECT_EQ(host().FileDialogs().size(), 2u);
  EXPECT_EQ(host().FileDialogs()[1].request.filter, "Binary Files (*.bin)|*.bin||");
}

TEST_F(DialogTest, ModalTimeoutEndsAForgottenDialog) {
  host().SetModalTimeout(30);
  FormDialog dlg;
  // Nothing here calls EndDialog, so the time limit has to end the loop, and it does so as a
  // cancel.
  EXPECT_EQ(dlg.DoModal(), IDCANCEL);
}

TEST_F(DialogTest, ADialogEndedByASlowHandlerKeepsItsResult) {
  host().SetModalTimeout(30);
  FormDialog dlg;
  // The handler keeps pumping messages while the limit of 30 runs out, so the expiry can happen
  // before EndDialog is reached. The dialog's own IDOK must still win over the cancel that a
  // timeout gives.
  host().OnNextModal([](CDialog& d) {
    // Work that outlasts the limit, then the dialog ends itself.
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(80);
    while (std::chrono::steady_clock::now() < until) quillon::ui::PumpMessage(5);
    d.EndDialog(IDOK);
  });
  EXPECT_EQ(dlg.DoModal(), IDOK);
}

TEST_F(DialogTest, ModalDialogDisablesItsOwnerMeanwhile) {
  FormDialog owner;
  Run(owner, [](FormDialog& o) {
    RegisterTemplates(R"(DIALOG 9102 0 0 60 30
END)");
    CDialog child(9102, &o);
    // Queued while the owner's callback is already running, so it applies to the child, the next
    // dialog to go modal. Capturing the owner by reference works because child.DoModal returns
    // before this callback's caller ends.
    host().OnNextModal([&o](CDialog& c) {
      EXPECT_FALSE(o.IsWindowEnabled());
      c.EndDialog(IDOK);
    });
    child.DoModal();
    EXPECT_TRUE(o.IsWindowEnabled());
    o.EndDialog(IDOK);
  });
}

TEST_F(DialogTest, MenusFromTemplatesCheckAndGrey) {
  for (auto& m : quillon::ui::ParseMenuTemplates(R"(MENU 9200
POPUP "&File"
  ITEM 100 "&Open"
  SEPARATOR
  ITEM 101 "&Quit" GRAYED
END
POPUP "&Language"
  ITEM 200 "English"
  ITEM 201 "Other"
END
END)",
                                                 "test"))
    quillon::ui::RegisterMenuTemplate(std::move(m));
  CMenu menu;
  ASSERT_TRUE(menu.LoadMenu(9200));
  // Counts the two top-level popups, not the items inside them.
  ASSERT_EQ(menu.GetMenuItemCount(), 2);
  CMenu* lang = menu.GetSubMenu(1);
  ASSERT_NE(lang, nullptr);
  // By position: first 0, last 1, checked 1. Position 1 is item 201, which the next lines look up
  // by command id instead.
  lang->CheckMenuRadioItem(0, 1, 1, MF_BYPOSITION);
  EXPECT_TRUE(lang->GetMenuState(201, MF_BYCOMMAND) & MF_CHECKED);
  EXPECT_FALSE(lang->GetMenuState(200, MF_BYCOMMAND) & MF_CHECKED);
  // Asked of the top menu, although 101 sits in the File popup: lookup by command also searches
  // submenus.
  EXPECT_TRUE(menu.GetMenuState(101, MF_BYCOMMAND) & MF_GRAYED);
  CString text;
  menu.GetMenuString(100, text, MF_BYCOMMAND);
  EXPECT_EQ(text, "&Open");
}

}  // namespace

namespace {

// Reuses template 9100 but records just system commands. The handler does not forward them to
// CDialog, so their default handling does not run here.
class SysMenuDialog : public CDialog {
 public:
  SysMenuDialog() : CDialog(9100) {}
  std::vector<UINT> commands;
  void OnSysCommand(UINT id, LPARAM) { commands.push_back(id); }
  DECLARE_MESSAGE_MAP()
};
BEGIN_MESSAGE_MAP(SysMenuDialog, CDialog)
ON_WM_SYSCOMMAND()
END_MESSAGE_MAP()

class MenuWatchDialog : public CDialog {
 public:
  MenuWatchDialog() : CDialog(9100) {}
  std::vector<std::string> events;
  CToolTipCtrl tip;
  // The low word is the item id and the high word its flags: a greyed 301 gives "301/1". A closing
  // menu sends flags 65535 and no menu, giving "0/65535 none". Selecting anything but 300, the
  // closing included, hides the tip.
  LRESULT OnMenuSelect(WPARAM item, LPARAM menu) {
    events.push_back(std::to_string(LOWORD(item)) + "/" + std::to_string(HIWORD(item)) + (menu ? "" : " none"));
    if (LOWORD(item) == 300)
      tip.ShowTipAt(CPoint(5, 6), "help");
    else
      tip.HideTip();
    return 0;
  }
  LRESULT OnExitMenuLoop(WPARAM, LPARAM) {
    events.push_back("exit");
    return 0;
  }
  DECLARE_MESSAGE_MAP()
};
BEGIN_MESSAGE_MAP(MenuWatchDialog, CDialog)
ON_MESSAGE(WM_MENUSELECT, &MenuWatchDialog::OnMenuSelect)
ON_MESSAGE(WM_EXITMENULOOP, &MenuWatchDialog::OnExitMenuLoop)
END_MESSAGE_MAP()

// The item the pointer rests on reaches the window with its flags, greyed
// ones too; the menu closing comes as the closing selection, then the loop's
// end. A tip the window shows at a point is the host's until it is hidden.
TEST_F(DialogTest, MenuHighlightsAndTheMenuClosingReachTheWindow) {
  for (auto& m : quillon::ui::ParseMenuTemplates(R"(MENU 9201
POPUP "&Operation"
  ITEM 300 "&Go"
  ITEM 301 "&Off" GRAYED
END
END)",
                                                 "test"))
    quillon::ui::RegisterMenuTemplate(std::move(m));
  MenuWatchDialog dlg;
  CMenu menu;
  ASSERT_TRUE(menu.LoadMenu(9201));
  std::vector<quillon::ui::HeadlessHost::TipRecord> shown;
  host().OnNextModal([&](CDialog& d) {
    // The tip control has to exist before the first highlight, since the selection handler shows
    // it at once.
    dlg.tip.Create(&d);
    d.SetMenu(&menu);
    EXPECT_TRUE(quillon::ui::HighlightMenuItem(d.m_hWnd, 300));
    // Copied while 300 is highlighted; moving on to 301 hides the tip, so a later look would miss
    // the visible state.
    shown = host().Tips();
    EXPECT_TRUE(quillon::ui::HighlightMenuItem(d.m_hWnd, 301));
    EXPECT_FALSE(quillon::ui::HighlightMenuItem(d.m_hWnd, 999));
    quillon::ui::CloseMenu(d.m_hWnd);
    d.EndDialog(IDOK);
  });
  dlg.DoModal();
  EXPECT_EQ(dlg.events, (std::vector<std::string>{"300/0", "301/1", "0/65535 none", "exit"}));
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].text, "help");
  EXPECT_EQ(shown[0].at.x, 5);
  EXPECT_FALSE(shown[0].hidden);
  // Still one record: hiding updates the existing tip and adds no second one.
  ASSERT_EQ(host().Tips().size(), 1u);
  EXPECT_TRUE(host().Tips()[0].hidden);
  EXPECT_FALSE(dlg.tip.TipShown());
}

TEST_F(DialogTest, SystemMenuCommands) {
  SysMenuDialog dlg;
  host().OnNextModal([](CDialog& d) {
    // FALSE asks for the window's own system menu, which can be changed, rather than a reset to
    // the default one.
    CMenu* sys = d.GetSystemMenu(FALSE);
    ASSERT_NE(sys, nullptr);
    sys->AppendMenu(MF_SEPARATOR);
    sys->AppendMenu(MF_STRING, 16, "&About...");
    sys->AppendMenu(MF_STRING | MF_GRAYED, 17, "Off");
    EXPECT_TRUE(quillon::ui::ChooseSystemCommand(d.m_hWnd, 16));
    EXPECT_FALSE(quillon::ui::ChooseSystemCommand(d.m_hWnd, 17));
    d.EndDialog(IDOK);
  });
  dlg.DoModal();
  // The greyed item 17 was refused before any message was sent, so only 16 is recorded.
  EXPECT_EQ(dlg.commands, (std::vector<UINT>{16}));
}

}  // namespace
