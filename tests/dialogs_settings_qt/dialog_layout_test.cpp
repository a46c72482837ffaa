// The program's own dialogs and the family main windows, each template
// drawn from its template alone with real widgets, offscreen on a 1920x1200
// screen, saved as test-output/screenshots/layout/<file>_<id>.png for a person
// to look at, and checked for what a person would see as broken: a text cut
// off by its control, a text under another control or across a frame's border,
// a control past its dialog's edge.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionGroupBox>
#include <QWidget>
#include <filesystem>
#include <fstream>
#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "dialogs/families/common/region_views.hpp"
#include "offscreen_host.hpp"
#include "platform/qt/qt_host.hpp"
#include "platform/ui/resources.hpp"
#include "platform/ui/ui.hpp"

namespace {

namespace fs = std::filesystem;
using quillon::ui::ControlKind;

// Buttons show "&x" as an underlined x and "&&" as one ampersand.
QString ShownButtonText(const QString& text) {
  QString out;
  for (qsizetype i = 0; i < text.size(); ++i) {
    if (text[i] == '&' && i + 1 < text.size()) ++i;
    out += text[i];
  }
  return out;
}

// What one control puts on the screen, in its dialog's client coordinates.
struct Shown {
  ControlKind kind = ControlKind::Static;
  int id = 0;
  std::string text;
  QRect box;    // the control
  QRect ink;    // the part of it that shows something (a label's text, a check box and its text)
  QRect frame;  // group boxes: the frame's line
  QRect title;  // group boxes: the title over the frame's top line
  bool visible = true;
};

std::string Describe(const Shown& s) {
  std::ostringstream out;
  out << quillon::ui::ControlKindName(s.kind) << ' ' << s.id << " \"" << s.text << "\"";
  return out.str();
}

// A family window's region tabs stand right under the flat group boxes that
// caption their groups of tabs (File Data, On-board Flash, Offline Flash): the
// tab control's top edge tucks under those boxes' bottom line, so each caption
// sits on its row of tabs. That edge alone may meet them; tabs that reach up to
// a caption's title, or into any other frame, are still a fault.
bool TabsUnderTheirCaption(const Shown& tabs, const Shown& box) {
  using namespace quillon::families;
  if (tabs.kind != ControlKind::Tab || tabs.id != IDC_REGION_TABS) return false;
  if (box.id != IDC_GROUP_FILE_DATA && box.id != IDC_GROUP_ON_BOARD && box.id != IDC_GROUP_OFFLINE) return false;
  constexpr int kTuck = 2;  // one dialog unit, rounded either way
  return tabs.ink.top() > box.title.bottom() && tabs.ink.top() >= box.frame.bottom() - kTuck;
}

// The faults of one dialog's layout, one line each.
std::vector<std::string> LayoutFaults(const std::vector<Shown>& controls, const QSize& client) {
  std::vector<std::string> faults;
  // A touch of one pixel is a shared edge, not an overlap.
  const auto overlaps = [](const QRect& a, const QRect& b) {
    const QRect i = a.intersected(b);
    return i.width() > 1 && i.height() > 1;
  };
  for (const Shown& s : controls) {
    const QRect whole = s.kind == ControlKind::GroupBox ? s.box : s.ink;
    // A hidden control may wait past the edge for a variant that never shows it.
    if (s.visible && !whole.isEmpty() && !QRect(QPoint(0, 0), client).contains(whole))
      faults.push_back(Describe(s) + " reaches past the dialog's edge");
  }
  for (size_t a = 0; a < controls.size(); ++a) {
    const Shown& x = controls[a];
    if (!x.visible || x.ink.isEmpty()) continue;
    for (size_t b = 0; b < controls.size(); ++b) {
      const Shown& y = controls[b];
      if (a == b || !y.visible) continue;
      if (y.kind == ControlKind::GroupBox) {
        if (x.kind == ControlKind::GroupBox || TabsUnderTheirCaption(x, y)) continue;
        if (overlaps(x.ink, y.title)) {
          faults.push_back(Describe(x) + " lies over the title of " + Describe(y));
        } else if (overlaps(x.ink, y.frame) && !y.frame.adjusted(1, 1, -1, -1).contains(x.ink)) {
          faults.push_back(Describe(x) + " crosses the frame of " + Describe(y));
        }
        continue;
      }
      if (x.kind == ControlKind::GroupBox || y.kind == ControlKind::Tab || x.kind == ControlKind::Tab) continue;
      if (b < a && y.kind != ControlKind::Static && x.kind != ControlKind::Static) continue;  // told once
      if (x.kind != ControlKind::Static && y.kind == ControlKind::Static) continue;           // told from the label
      const QRect other = y.kind == ControlKind::Static ? y.ink : y.box;
      if (!other.isEmpty() && overlaps(x.ink, other)) faults.push_back(Describe(x) + " overlaps " + Describe(y));
    }
  }
  return faults;
}

// The text fits its control: the fault, or empty.
std::string FitFault(const Shown& s, QWidget& w) {
  const QFontMetrics fm(w.font());
  const QRect r = w.geometry();
  if (auto* label = qobject_cast<QLabel*>(&w)) {
    if (label->text().isEmpty() || !label->pixmap().isNull()) return {};
    const QRect need = fm.boundingRect(QRect(0, 0, r.width(), 100000), Qt::TextWordWrap | Qt::AlignLeft, label->text());
    if (need.width() > r.width())
      return Describe(s) + " is cut on the right (needs " + std::to_string(need.width()) + " px of " +
             std::to_string(r.width()) + ")";
    if (need.height() > r.height())
      return Describe(s) + " is cut at the bottom (needs " + std::to_string(need.height()) + " px of " +
             std::to_string(r.height()) + "; on one line " + std::to_string(fm.horizontalAdvance(label->text())) +
             " px wide, " + std::to_string(r.width()) + " px given)";
    return {};
  }
  if (auto* box = qobject_cast<QGroupBox*>(&w)) {
    if (box->title().isEmpty()) return {};
    QStyleOptionGroupBox opt;
    opt.initFrom(box);
    opt.text = box->title();
    opt.subControls = QStyle::SC_GroupBoxFrame | QStyle::SC_GroupBoxLabel;
    opt.rect = QRect(QPoint(0, 0), r.size());
    const QRect title = box->style()->subControlRect(QStyle::CC_GroupBox, &opt, QStyle::SC_GroupBoxLabel, box);
    const int need = title.left() + fm.horizontalAdvance(ShownButtonText(box->title()));
    if (need > r.width())
      return Describe(s) + " title is cut (needs " + std::to_string(need) + " px of " + std::to_string(r.width()) + ")";
    return {};
  }
  if (auto* b = qobject_cast<QAbstractButton*>(&w)) {
    if (b->text().isEmpty()) return {};
    // A push button may take its text on several lines.
    const QStringList lines = ShownButtonText(b->text()).split('\n');
    int text = 0;
    for (const QString& line : lines) text = std::max(text, fm.horizontalAdvance(line));
    const int tall = fm.height() + (static_cast<int>(lines.size()) - 1) * fm.lineSpacing();
    int need = text + 6;
    if (!qobject_cast<QPushButton*>(b)) {
      // A check box's or radio button's text has the room right of its mark.
      QStyleOptionButton opt;
      opt.initFrom(b);
      opt.text = b->text();
      const auto element = qobject_cast<QCheckBox*>(b) ? QStyle::SE_CheckBoxContents : QStyle::SE_RadioButtonContents;
      need = r.width() - b->style()->subElementRect(element, &opt, b).width() + text;
    }
    if (need > r.width())
      return Describe(s) + " is cut on the right (needs " + std::to_string(need) + " px of " +
             std::to_string(r.width()) + ")";
    if (tall > r.height())
      return Describe(s) + " is cut at the bottom (needs " + std::to_string(tall) + " px of " +
             std::to_string(r.height()) + ")";
  }
  return {};
}

// What a control shows, measured on its widget.
Shown Measure(const quillon::ui::WindowState& st, QWidget& w) {
  Shown s;
  s.kind = st.kind;
  s.id = st.id;
  s.text = st.text;
  s.visible = st.visible;
  s.box = w.geometry();
  s.ink = s.box;
  const QFontMetrics fm(w.font());
  if (auto* label = qobject_cast<QLabel*>(&w); label && label->pixmap().isNull()) {
    if (label->text().isEmpty()) {
      s.ink = QRect();
    } else {
      const QRect need =
          fm.boundingRect(QRect(QPoint(0, 0), s.box.size()), Qt::TextWordWrap | label->alignment(), label->text());
      s.ink = need.translated(s.box.topLeft()).intersected(s.box);
    }
  } else if (qobject_cast<QCheckBox*>(&w) || qobject_cast<QRadioButton*>(&w)) {
    auto* b = static_cast<QAbstractButton*>(&w);
    s.ink.setWidth(std::min(s.box.width(), b->text().isEmpty() ? 16 : b->sizeHint().width()));
  } else if (auto* g = qobject_cast<QGroupBox*>(&w)) {
    QStyleOptionGroupBox opt;
    opt.initFrom(g);
    opt.text = g->title();
    opt.lineWidth = 1;
    opt.midLineWidth = 0;
    opt.textAlignment = g->alignment();
    opt.subControls = QStyle::SC_GroupBoxFrame | (g->title().isEmpty() ? QStyle::SC_None : QStyle::SC_GroupBoxLabel);
    opt.rect = QRect(QPoint(0, 0), s.box.size());
    s.frame =
        g->style()->subControlRect(QStyle::CC_GroupBox, &opt, QStyle::SC_GroupBoxFrame, g).translated(s.box.topLeft());
    if (!g->title().isEmpty())
      s.title = g->style()
                    ->subControlRect(QStyle::CC_GroupBox, &opt, QStyle::SC_GroupBoxLabel, g)
                    .translated(s.box.topLeft());
    s.ink = QRect();
  }
  return s;
}

// The template files of the program's own dialogs, then the family windows'
// files. A family window's code fills in and hides controls and sizes the
// captions over its region tabs, but leaves nearly every control where its
// template puts it; the family screenshots show each window connected.
const char* const kDialogFiles[] = {
    "base.dlg",        "chip_settings.dlg",  "config_dialogs.dlg", "config_pages.dlg",   "imgtool.dlg",
    "key_dialogs.dlg", "option_tabs.dlg",    "part_no_select.dlg", "program_option.dlg", "rotpk.dlg",
    "secure_key.dlg",  "security_pages.dlg", "shell.dlg",          "small_options.dlg",  "voice_options.dlg",
    "axmoor.dlg",      "cazmir.dlg",         "drazmir.dlg",        "fexmar.dlg",         "frazzik.dlg",
    "fyndor.dlg",      "gluvex.dlg",         "gorzak.dlg",         "hozmar.dlg",         "ixtral.dlg",
    "jozrek.dlg",      "keycode.dlg",        "novrix.dlg",         "nyxar.dlg",          "ozlenar.dlg",
    "pravex.dlg",      "quavex.dlg",         "quzane.dlg",         "rexmol.dlg",         "sylvex.dlg",
    "tazren.dlg",      "uzvarn.dlg",         "voice.dlg",          "wazrel.dlg",         "wexlor.dlg",
    "xezvol.dlg",      "yoxmer.dlg",         "zelvix.dlg",
};

// Controls that share their place with others and that the dialog's code
// hides whenever those show: they are hidden here too, before the look.
struct Alternative {
  const char* file;
  int dialog;
  std::vector<int> ids;
};
const Alternative kAlternatives[] = {
    // The GPIO default group where a part has no reset-pin choice.
    {"config_dialogs.dlg", 200, {1502, 1509, 1510}},
    // The main voltage regulator group where a part has no I/O initial state choice.
    {"config_pages.dlg", 267, {1942, 1943, 1944}},
};

class DialogLayout : public ::testing::TestWithParam<const char*> {};

TEST_P(DialogLayout, TextsWholeAndApart) {
  quillon::ui::QtHost& host = OffscreenHost();
  quillon::ui::SetHost(&host);
  quillon::text::UseBuiltInLanguage();
  const std::string file = GetParam();
  const fs::path dir = fs::path(QUILLON_BINARY_DIR) / "test-output" / "screenshots" / "layout";
  fs::create_directories(dir);
  std::ifstream in(fs::path(QUILLON_SOURCE_DIR) / "resources" / "dialogs" / file);
  ASSERT_TRUE(in) << file;
  std::stringstream text;
  text << in.rdbuf();
  const auto templates = quillon::ui::ParseDialogTemplates(text.str(), file);
  ASSERT_FALSE(templates.empty());
  const std::string stem = fs::path(file).stem().string();
  for (const quillon::ui::DialogTemplate& t : templates) {
    CDialog dlg(static_cast<UINT>(t.id));
    ASSERT_TRUE(dlg.Create(static_cast<UINT>(t.id))) << file << ' ' << t.id;
    for (const Alternative& a : kAlternatives)
      if (file == a.file && t.id == a.dialog)
        for (int id : a.ids) dlg.GetDlgItem(id)->ShowWindow(SW_HIDE);
    QWidget* root = host.WidgetOf(dlg.m_hWnd);
    ASSERT_NE(root, nullptr);
    root->show();
    QApplication::processEvents();
    const std::string png = (dir / (stem + "_" + std::to_string(t.id) + ".png")).string();
    EXPECT_TRUE(host.SaveScreenshot(dlg.m_hWnd, png)) << png;
    std::vector<Shown> shown;
    std::vector<std::string> faults;
    QSize client;
    for (HWND child : quillon::ui::GetState(dlg.m_hWnd)->children) {
      const quillon::ui::WindowState* st = quillon::ui::GetState(child);
      QWidget* w = host.WidgetOf(child);
      if (!st || !w) continue;
      client = w->parentWidget()->size();
      shown.push_back(Measure(*st, *w));
      if (std::string fault = FitFault(shown.back(), *w); !fault.empty()) faults.push_back(fault);
    }
    for (const std::string& f : LayoutFaults(shown, client)) faults.push_back(f);
    std::string all;
    for (const std::string& f : faults) all += "\n  " + f;
    EXPECT_TRUE(faults.empty()) << stem << " dialog " << t.id << " (" << png << "):" << all;
    dlg.DestroyWindow();
    QApplication::processEvents();
  }
  quillon::ui::PumpPending();
  quillon::ui::SetHost(nullptr);
}

// The region tabs may tuck their top edge under their captions' bottom line and
// no more: tabs reaching higher, another tab control, or another frame there is
// a crossed frame still.
TEST(DialogLayoutCheck, OnlyTheRegionTabsTuckUnderOnlyTheirCaptions) {
  using namespace quillon::families;
  Shown caption;
  caption.kind = ControlKind::GroupBox;
  caption.box = QRect(10, 100, 400, 20);
  caption.frame = QRect(10, 106, 400, 14);
  caption.title = QRect(18, 100, 60, 12);
  struct Case {
    int tabs;
    int caption;
    int top;
    bool fault;
  };
  const Case cases[] = {
      {IDC_REGION_TABS, IDC_GROUP_FILE_DATA, caption.frame.bottom() - 1, false},
      {IDC_REGION_TABS, IDC_GROUP_OFFLINE, caption.frame.bottom() - 2, false},
      {IDC_REGION_TABS, IDC_GROUP_ON_BOARD, caption.frame.bottom() - 6, true},
      {IDC_REGION_TABS, 1060, caption.frame.bottom() - 1, true},
      {1234, IDC_GROUP_FILE_DATA, caption.frame.bottom() - 1, true},
  };
  for (const Case& c : cases) {
    caption.id = c.caption;
    Shown tabs;
    tabs.kind = ControlKind::Tab;
    tabs.id = c.tabs;
    tabs.box = tabs.ink = QRect(12, c.top, 390, 200);
    const std::vector<std::string> faults = LayoutFaults({caption, tabs}, QSize(500, 400));
    EXPECT_EQ(!faults.empty(), c.fault) << c.tabs << " under " << c.caption << " at " << c.top;
  }
}

INSTANTIATE_TEST_SUITE_P(ProgramDialogs, DialogLayout, ::testing::ValuesIn(kDialogFiles),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                           return fs::path(info.param).stem().string();
                         });

}  // namespace
