// The configuration dialogs as windows, driven through the headless host: a
// user's clicks, picks and typing in the window give the words and the
// displays that the window-free session gives for the same steps.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "dialogs/settings/config_windows.hpp"
#include "dialogs/settings/encodings.hpp"
#include "config_args.hpp"
#include "platform/ui/resources.hpp"
#include "tests/support/headless_dialog_test.hpp"

namespace quillon::settings {
namespace {

// One user action, written so that both the session and the window can play it. The meaning of
// value depends on the kind: 1 or 0 for a tick, the list index for a pick, the signed number of
// steps for the spin. Leave and Spin carry id 0 because they act on the data flash base.
struct Step {
  enum Kind { Check, Press, Pick, Type, Leave, Spin } kind;
  int id = 0;
  std::int64_t value = 0;
  std::string text;
};
// States the wanted result, not a toggle: a box that already has this state is left alone in the
// window.
Step Check(int id, bool on) { return {Step::Check, id, on ? 1 : 0, {}}; }
Step Press(int button) { return {Step::Press, button, 0, {}}; }
Step Pick(int combo, int index) { return {Step::Pick, combo, index, {}}; }
Step Type(int id, std::string text) { return {Step::Type, id, 0, std::move(text)}; }
Step Leave() { return {Step::Leave, 0, 0, {}}; }
Step Spin(int delta) { return {Step::Spin, 0, delta, {}}; }

// One scenario: the family and its arguments select the dialog, in is loaded and the steps are
// played. There are no expected words in a row, since the session's result is what the window is
// measured against.
struct Case {
  const char* what;
  const char* family;
  ConfigDialogArgs args;
  Words in;
  std::vector<Step> steps;
  // Controls whose enabled state the window and the session must agree on
  // after the steps (besides the word displays, which are always compared).
  std::vector<int> watch;
};

using namespace test;

const std::vector<Case>& Cases() {
  // Built once, on the first call. In a row with a Type but no Leave the caret stays in the edit,
  // so OK itself has to take up the typed base; a row with Leave tests the clamp before OK. A new
  // family needs a row here to have its clicks compared.
  static const std::vector<Case> cases = {
      {"typed base left, then a click",
       "Azkelor",
       Flash(0x20000),
       {0xFFFFFFFE, 0x10000},
       {Type(3082, "12345"), Leave(), Check(3090, true)},
       {3082, 3084}},
      {"typed base, OK with the caret in it",
       "Azkelor",
       Flash(0x20000),
       {0xFFFFFFFE, 0x10000},
       {Type(3082, "FFFFFF")},
       {}},
      {"data flash off and the spin",
       "Fyndor",
       {},
       {0xFFFFFFFE, 0x7F000, 0x12345678, 0x9ABCDEF0},
       {Spin(-1), Spin(-1), Check(3080, false)},
       {3082, 3084}},
      {"power-down turns the watchdog on", "Fyndor", {}, {0xFFFFFFFF, 0xFFFFFFFF, 0, 0}, {Check(3093, true)}, {}},
      {"recomputed base beyond the LDROM", "Azurex", {}, {0xFFFFFFFA, 0x30000}, {Check(3098, true)}, {}},
      {"Uzvarn: UART1 on PA.3/PA.2 greys the SPIM PA pins",
       "Uzvarn",
       {},
       {0xFFFFFFFE, 0, 0xFFFFFFFF, 0xFFFFFFFF},
       {Press(3162), Press(3117)},
       {3116, 3117, 3162}},
      {"Uzvarn: SPIM on PA greys UART1 PA.3/PA.2",
       "Uzvarn",
       {},
       {0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFCF},
       {Press(3160), Check(3090, false), Check(3030, false)},
       {3116, 3162}},
      {"Uzvarn: a part without SPIM pins still encodes the field",
       "Uzvarn",
       Product(0x00D4874E),
       {0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF},
       {Press(3161)},
       {3116, 3117, 3118, 3119, 3162}},
      {"Uzvarn: data flash at 0 shows the last 4 KB",
       "Uzvarn",
       {},
       {0xFFFFFFFE, 0, 0xFFFFFFFF, 0xFFFFFFFF},
       {Spin(-1)},
       {3082}},
      {"Xezvol 0x21: eight levels",
       "Xezvol",
       Variant(0x2100),
       {0xFF, 0xFF, 0x8F, 0xFF, 0xFF, 0, 0, 0},
       {Press(3047), Press(3124), Press(3137)},
       {}},
      {"Xezvol 0x63: the divider and the GPIO mode",
       "Xezvol",
       Variant(0x6300),
       {0xFF, 0xFF, 0xFF, 0xFF, 0xFF},
       {Press(1511), Press(1510), Press(3136)},
       {}},
      {"Xezvol 0x2F: four levels, the reset pin only",
       "Xezvol",
       Variant(0x2F00),
       {0x00, 0x00, 0x00, 0x00, 0x5A},
       {Press(3045), Check(3058, false)},
       {}},
      {"Xezvol 0x57: inverted detect bit",
       "Xezvol",
       Variant(0x5700),
       {0xFF, 0xFF, 0x7F, 0xFF, 0x3F},
       {Check(3058, false), Press(3043)},
       {}},
      {"Vizmar: every click refreshes the check word",
       "Vizmar",
       {},
       {0xFFFFFFFE, 0x7F000, 0x12345678, 0},
       {Press(3063), Spin(-1), Check(3090, true)},
       {}},
      {"Gorzak: fail action disabled greys the wake-up pins",
       "Gorzak",
       {},
       {0xFFFFFFFF, 0xFFF7FFFF, 0xFFFFFFFF},
       {Pick(4017, 7), Pick(4014, 3), Press(4002)},
       {4009, 4013, 4014, 4015, 4016}},
      {"Quavex: steps and a typed base",
       "Quavex",
       {},
       {0xFE, 0x30, 0xFF, 0xFF},
       {Spin(1), Spin(1), Type(3082, "50"), Leave(), Press(1852)},
       {3082, 3084}},
      {"Quavex: the fixed data flash",
       "Quavex",
       Indicator(1),
       {0x00, 0x10, 0xFF, 0xFF},
       {Check(3090, false)},
       {3080, 3082, 3084}},
      {"Mizrok: combos", "Mizrok", {}, {0xFFFFFFFD, 1, 2, 3, 4}, {Pick(1196, 1), Pick(1197, 2)}, {}},
      {"Lexvorn: the hidden information words",
       "Lexvorn",
       {},
       {0xFBFFFFFF, 0x12345678, 2, 3, 4},
       {Type(1069, "CAFE"), Press(3027)},
       {}},
      {"Wexlor: pull resistor lists", "Wexlor", {}, {0xFFFFFFFF, 0xFFFFFFFF}, {Pick(3140, 0), Pick(3145, 1)}, {}},
      {"Elzara: the 3.4V levels", "Elzara", {}, {0xFEFFFFFF, 0xFFFFFFFF}, {Press(3046)}, {3040, 3041, 3045}},
      {"Tovrex: the fixed data flash", "Tovrex", Fixed(0), {0xFFFFFFFE, 0x1000}, {Press(3034)}, {3080, 3082, 3084}},
      {"Jyxmor: variable size",
       "Jyxmor",
       {},
       {0xFFFFFFFA, 0x10800},
       {Spin(1), Spin(1), Spin(1), Spin(1)},
       {3082, 3084}},
      {"Gyxmor: the hidden base edit carries CONFIG1", "Gyxmor", {}, {0xFFFFFFFF, 0x00012345}, {Press(3043)}, {}},
  };
  return cases;
}

class ConfigWindowsTest : public HeadlessDialogTest {};

// Plays a step on the window-free session. Ticks and picks share Click, because both just hand a
// control its new value; Press names the button instead, and the session works out the field it
// belongs to.
void RunInSession(ConfigSession& s, const Step& step) {
  switch (step.kind) {
    case Step::Check:
      s.Click(step.id, step.value);
      break;
    case Step::Press:
      s.ClickButton(step.id);
      break;
    case Step::Pick:
      s.Click(step.id, step.value);
      break;
    case Step::Type:
      s.Type(step.id, step.text);
      break;
    case Step::Leave:
      s.LeaveBase();
      break;
    case Step::Spin:
      s.StepBase(static_cast<int>(step.value));
      break;
  }
}

// Plays the same step on the real window, through the controls a user would touch, so that the
// frame's own message handling does the encoding.
void RunInWindow(CDialog& d, const Step& step) {
  switch (step.kind) {
    case Step::Check:
      // A click toggles the box, while the step states a final value. Clicking only on a
      // difference keeps the two runs alike: Check(3090, true) on a ticked box does nothing here.
      if ((d.IsDlgButtonChecked(step.id) == BST_CHECKED) != (step.value == 1)) {
        EXPECT_TRUE(ui::ClickDlgItem(d, step.id)) << step.id;
      }
      break;
    case Step::Press:
      EXPECT_TRUE(ui::ClickDlgItem(d, step.id)) << step.id;
      break;
    case Step::Pick:
      EXPECT_TRUE(ui::SelectComboItem(d.GetDlgItem(step.id)->m_hWnd, static_cast<int>(step.value))) << step.id;
      break;
    case Step::Type: {
      CWnd* edit = d.GetDlgItem(step.id);
      // Focus goes in before the text changes, so that a later Leave is a real loss of focus for
      // this edit. The old text is cleared first because TypeText sends characters and would
      // otherwise add to it.
      edit->SetFocus();
      edit->SetWindowText("");
      ui::TypeText(edit->m_hWnd, step.text);
      break;
    }
    case Step::Leave:
      // Moving the focus to the dialog takes it away from the edit, which is the window's
      // counterpart of LeaveBase().
      d.SetFocus();
      break;
    case Step::Spin:
      // The step carries no id; the spin is the one of the data flash, as StepBase() is for the
      // session.
      EXPECT_TRUE(ui::SpinDelta(d.GetDlgItem(kIdDataFlashSpin)->m_hWnd, static_cast<int>(step.value)));
      break;
  }
}

// Runs a scenario twice from the same input words, first in the session and then in the window,
// and compares the two before OK and after it.
TEST_F(ConfigWindowsTest, WindowsGiveTheSessionsWords) {
  for (const Case& c : Cases()) {
    SCOPED_TRACE(c.what);
    ConfigSession session(MakeConfigDialog(c.family, c.args), c.in);
    for (const Step& step : c.steps) RunInSession(session, step);

    auto window = MakeConfigWindow(c.family, c.args);
    // A dialog is required here because the test calls DoModal; a family whose table makes a page
    // cannot be used in Cases().
    ASSERT_NE(dynamic_cast<CDialogConfiguration*>(window.get()), nullptr);
    window->m_uConfig = c.in;
    host().OnNextModal([&](CDialog& d) {
      for (const Step& step : c.steps) RunInWindow(d, step);
      // An id of 0 marks a word that has no display, so there is nothing to compare for it.
      for (int id : session.Table().wordTexts)
        if (id != 0) {
          EXPECT_EQ(Text(d, id), session.Text(id)) << "display " << id;
        }
      // IsWindowEnabled returns a BOOL, so it is turned into a bool before being compared with the
      // session's answer.
      for (int id : c.watch)
        EXPECT_EQ(d.GetDlgItem(id)->IsWindowEnabled() != FALSE, session.Enabled(id)) << "control " << id;
      // For a combo the session's value is the list index, which is what CB_GETCURSEL returns.
      for (const ComboList& combo : session.Table().combos)
        EXPECT_EQ(d.GetDlgItem(combo.id)->SendMessage(CB_GETCURSEL), session.Value(combo.id)) << combo.id;
      ui::PressKey(d.GetDlgItem(IDOK)->m_hWnd, VK_RETURN);
    });
    ASSERT_EQ(window->DoModal(), IDOK);
    // Ok() is called only now, after the handler has run, because it finishes the session. The
    // displays and enabled states above had to be compared with the session still in its state
    // before OK.
    EXPECT_EQ(window->m_uConfig, session.Ok());
  }
}

// The loaded words put 3 in bits 19:16 of word 1 and 0xA in bits 11:8 of word 2, and the lists
// open at index 3 and index 10. With the selection removed, the index becomes -1; written into a
// field as a number it would set its bits to ones, so the frame must leave the field's old bits in
// place.
TEST_F(ConfigWindowsTest, ComboWithoutSelectionKeepsItsBits) {
  CDialogConfiguration_Gorzak dlg;
  dlg.m_uConfig = {0xFFFFFFFF, 0xFFF3FFFF, 0xFFFFFAFF};
  host().OnNextModal([&](CDialog& d) {
    CWnd* retry = d.GetDlgItem(4017);
    EXPECT_EQ(retry->SendMessage(CB_GETCOUNT), 8);
    EXPECT_EQ(retry->SendMessage(CB_GETCURSEL), 3);
    EXPECT_EQ(d.GetDlgItem(4015)->SendMessage(CB_GETCURSEL), 10);
    // Nothing picked in either list: their fields keep what the words say.
    retry->SendMessage(CB_SETCURSEL, static_cast<WPARAM>(-1));
    d.GetDlgItem(4015)->SendMessage(CB_SETCURSEL, static_cast<WPARAM>(-1));
    // CB_SETCURSEL sends no selection notice to the dialog, so a click on another control is
    // needed to make it encode with both lists empty.
    ASSERT_TRUE(ui::ClickDlgItem(d, 3090));
    EXPECT_EQ(Text(d, kIdConfig1Text), "0xFFF3FFFF");
    ui::ClickDlgItem(d, IDOK);
  });
  ASSERT_EQ(dlg.DoModal(), IDOK);
  EXPECT_EQ(dlg.m_uConfig[1], 0xFFF3FFFFu);
  EXPECT_EQ(dlg.m_uConfig[2], 0xFFFFFAFFu);
}

// The control ids a table names, with what kind of control each must be.
struct Expected {
  int id;
  // An empty set means that the control must exist but may be of any kind.
  std::set<ui::ControlKind> kinds;
};

// Collects the controls that a table refers to, from its radio groups, combos, word displays,
// fields, data flash form, enable rules and layout. An id may appear more than once; the entries
// are checked independently, so a repeat does no harm.
std::vector<Expected> ControlsOf(const ConfigDialogTable& t) {
  using K = ui::ControlKind;
  const std::set<K> check = {K::AutoCheckBox, K::CheckBox};
  const std::set<K> radio = {K::AutoRadioButton, K::RadioButton};
  const std::set<K> text = {K::Edit, K::Static};
  std::vector<Expected> out;
  // Button ids already listed as radios. A field can share its id with a button of its group, and
  // without this set it would be listed again below as a check box.
  std::set<int> grouped;
  for (const RadioGroup& g : t.radios)
    for (int b : g.buttons) {
      out.push_back({b, radio});
      grouped.insert(b);
    }
  for (const ComboList& c : t.combos) out.push_back({c.id, {K::ComboBox}});
  for (int id : t.wordTexts)
    if (id != 0) out.push_back({id, text});
  for (const Field& f : t.codec.Fields()) {
    if (grouped.count(f.id)) continue;
    // A field shown by a combo has the combo's id and was listed above as one, so it must not fall
    // through to the check box case.
    if (std::any_of(t.combos.begin(), t.combos.end(), [&](const ComboList& c) { return c.id == f.id; })) continue;
    switch (f.display) {
      case Field::Display::Text:
        out.push_back({f.id, text});
        break;
      case Field::Display::CheckBits:
        // Such a field is spread over several boxes, so the ids come from its controls list and
        // not from its own id.
        for (int id : f.controls) out.push_back({id, check});
        break;
      default:
        // The spin is tested before the kind of the field, since a field with the spin's id would
        // otherwise be expected to be an edit or a check box.
        if (f.id == kIdDataFlashSpin)
          out.push_back({f.id, {K::Spin}});
        else if (f.kind == FieldKind::Number || f.kind == FieldKind::WholeWord)
          out.push_back({f.id, {K::Edit}});
        else
          out.push_back({f.id, check});
    }
  }
  if (t.watchdogPair) out.push_back({kIdWatchdogPowerDown, check});
  // The form uses these four controls together, so they are required as soon as a table has any
  // form of data flash.
  if (t.dataFlash.kind != DataFlashForm::Kind::None) {
    out.push_back({kIdDataFlashEnable, check});
    out.push_back({kIdDataFlashBase, {K::Edit}});
    out.push_back({kIdDataFlashSize, {K::Edit}});
    out.push_back({kIdDataFlashSpin, {K::Spin}});
  }
  for (const ButtonEnable& b : t.buttons) out.push_back({b.control, {}});
  for (const LayoutStep& s : t.layout) {
    for (int id : s.ids) out.push_back({id, {}});
    // The two reference controls give the distance of the move from their positions, so they must
    // exist even if the step does not move them.
    if (s.op == LayoutStep::Op::MoveUp) out.push_back({s.refA, {}}), out.push_back({s.refB, {}});
  }
  return out;
}

// Every dialog's template has each control its table names, of the right
// kind, and each radio group's buttons in the table's index order, so the
// frame finds the group from its first button.
TEST_F(ConfigWindowsTest, EveryTemplateHasItsTablesControls) {
  for (const std::string& name : ConfigDialogNames()) {
    SCOPED_TRACE(name);
    const ConfigDialogTable t = MakeConfigDialog(name);
    const ui::DialogTemplate* tmpl = ui::FindDialogTemplate(t.templateId);
    ASSERT_NE(tmpl, nullptr) << t.templateId;
    const auto& controls = tmpl->controls;
    // Gives the first control with this id, or the end of the list when there is none; callers
    // compare with the end before they read the result.
    auto at = [&](int id) {
      return std::find_if(controls.begin(), controls.end(), [id](const ui::ControlTemplate& c) { return c.id == id; });
    };
    for (const Expected& e : ControlsOf(t)) {
      const auto c = at(e.id);
      // Stops the test on a missing control, because the next lines read its kind. ControlsOf()
      // includes the radio buttons, so the group loop below can rely on finding them.
      ASSERT_NE(c, controls.end()) << "control " << e.id;
      if (!e.kinds.empty()) {
        EXPECT_TRUE(e.kinds.count(c->kind)) << "control " << e.id;
      }
    }
    for (const RadioGroup& g : t.radios) {
      auto c = at(g.buttons.front());
      // WS_GROUP on the first button starts the group. The walk that follows demands the table's
      // order with no gap, since a button's place after the first is its index in the field.
      EXPECT_TRUE(c->style & WS_GROUP) << g.field;
      for (int b : g.buttons) {
        ASSERT_NE(c, controls.end());
        EXPECT_EQ(c->id, b) << "group " << g.field;
        ++c;
      }
      // Buttons after the table's (levels a part lacks) must be hidden when it opens.
      for (; c != controls.end() && c->kind == ui::ControlKind::AutoRadioButton && !(c->style & WS_GROUP); ++c)
        EXPECT_TRUE(std::any_of(t.layout.begin(), t.layout.end(),
                                [&](const LayoutStep& s) {
                                  return s.op == LayoutStep::Op::Hide &&
                                         std::find(s.ids.begin(), s.ids.end(), c->id) != s.ids.end();
                                }))
            << "group " << g.field << " runs on into " << c->id;
    }
    // A page has no buttons of its own; a dialog has OK and Cancel.
    EXPECT_EQ(at(IDOK) != controls.end(), !t.page);
    EXPECT_EQ(at(IDCANCEL) != controls.end(), !t.page);
  }
}

// Every dialog opens from its template; the pages are made as pages.
TEST_F(ConfigWindowsTest, EveryDialogOpens) {
  for (const std::string& name : ConfigDialogNames()) {
    SCOPED_TRACE(name);
    auto window = MakeConfigWindow(name);
    // A page is a child window that needs a container, so its type is checked and it is not run
    // with DoModal.
    if (MakeConfigDialog(name).page) {
      EXPECT_NE(dynamic_cast<CConfigurationPage*>(window.get()), nullptr);
      continue;
    }
    // Set inside the handler, so it stays false both when the handler does not run and when the
    // dialog came up without its OK button.
    bool opened = false;
    host().OnNextModal([&](CDialog& d) {
      opened = d.GetDlgItem(IDOK) != nullptr;
      ui::ClickDlgItem(d, IDCANCEL);
    });
    EXPECT_EQ(window->DoModal(), IDCANCEL);
    EXPECT_TRUE(opened);
  }
  // An unknown family name must raise an exception and not return an empty pointer.
  EXPECT_THROW(MakeConfigWindow("Nonesuch"), std::invalid_argument);
}

// The layout scripts: Zymvex loses its debounce group and shrinks; Xezvol
// without a divider moves its lower controls up by the same distance it shrinks.
TEST_F(ConfigWindowsTest, LayoutScriptsMoveAndShrink) {
  // With gone at 0, a row is the full-height reference for the row after it; otherwise gone is a
  // control the layout must hide. The position of moved is measured in both rows.
  struct Row {
    const char* name;
    ConfigDialogArgs args;
    int gone;
    int moved;
  } rows[] = {{"Naxvol", {}, 0, 3090},
              {"Zymvex", {}, 4027, 3090},
              {"Xezvol", Variant(0x6300), 0, 3090},
              {"Xezvol", Variant(0x2100), 1503, 3090}};
  // Carried from one row to the next, so the order of the rows matters: Naxvol is the reference
  // for Zymvex, and Xezvol 0x63 for Xezvol 0x21.
  int full = 0, fullTop = 0;
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    auto window = MakeConfigWindow(r.name, r.args);
    int height = 0, top = 0;
    // Starts true so that reference rows, which have no control to look for, pass the check after
    // the loop body.
    bool hidden = true;
    host().OnNextModal([&](CDialog& d) {
      CRect w, c;
      d.GetWindowRect(&w);
      d.GetDlgItem(r.moved)->GetWindowRect(&c);
      height = w.Height();
      // Measured from the window's top edge, so where the window opens on the screen does not
      // affect the comparison.
      top = c.top - w.top;
      if (r.gone) hidden = !d.GetDlgItem(r.gone)->IsWindowVisible();
      ui::ClickDlgItem(d, IDCANCEL);
    });
    window->DoModal();
    EXPECT_TRUE(hidden);
    if (!r.gone) {
      full = height;
      fullTop = top;
    } else {
      EXPECT_LT(height, full);
      // The height lost must equal the distance the control moved up. A difference would show as a
      // gap below the lower controls or as controls cut off at the bottom.
      EXPECT_EQ(full - height, fullTop - top);
    }
  }
}

}  // namespace
}  // namespace quillon::settings
