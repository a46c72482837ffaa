#include <gtest/gtest.h>

#include <QCheckBox>
#include <QApplication>
#include <QClipboard>
#include <QScrollBar>
#include <QCoreApplication>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QShortcut>
#include <QContextMenuEvent>
#include <QDeadlineTimer>
#include <QPainter>
#include <QTabBar>
#include <QTest>
#include <QToolButton>
#include <QTimer>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <utility>

#include "dialogs/base/dialog_hex.hpp"
#include "dialogs/base/dialog_message.hpp"
#include "dialogs/base/hex_edit.hpp"
#include "dialogs/base/part_no_select.hpp"
#include "platform/qt/lines_view.hpp"
#include "platform/qt/qt_host.hpp"
#include "platform/ui/controls.hpp"
#include "platform/ui/resources.hpp"
#include "platform/ui/ui.hpp"
#include "link/hub_transport.hpp"
#include "link/port_registry.hpp"
#include "sim/sim_adapter.hpp"
#include "../dialogs_base/test_family.hpp"

namespace {

namespace fs = std::filesystem;

quillon::ui::QtHost& Host() {
  static quillon::ui::QtHost* host = [] {
    // screenshots without a display
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    return new quillon::ui::QtHost;
  }();
  return *host;
}

fs::path ScreenshotDir() {
  const fs::path dir = fs::path(QUILLON_BINARY_DIR) / "test-output" / "screenshots";
  fs::create_directories(dir);
  return dir;
}

template <typename W>
W* Find(QWidget* root, int id) {
  return root ? root->findChild<W*>(QString::number(id)) : nullptr;
}

class FamilyWindow : public CDialog {
 public:
  FamilyWindow() : CDialog(9700) {}
};

class QtBackendTest : public ::testing::Test {
 protected:
  void SetUp() override {
    quillon::ui::SetHost(&Host());
    quillon::text::UseBuiltInLanguage();
    for (auto& t : quillon::ui::ParseDialogTemplates(R"(DIALOG 9700 0 0 330 200 CAPTION "Family"
  TAB 1200 "" 4 4 322 170
  EDIT 1201 "" 4 180 60 12
END)",
                                                     "test"))
      quillon::ui::RegisterDialogTemplate(std::move(t));
  }
  void TearDown() override {
    quillon::ui::PumpPending();
    quillon::ui::SetHost(nullptr);
  }
};

TEST_F(QtBackendTest, HexViewShowsTheDumpAndFollowsTheRadios) {
  FamilyWindow family;
  ASSERT_TRUE(family.Create(9700));
  family.ShowWindow(SW_SHOW);
  CDialogHex view(TRUE, FALSE, TRUE);
  ASSERT_TRUE(view.Create(CDialogHex::kTemplate, family.GetDlgItem(1200)));
  view.ShowWindow(SW_SHOW);
  std::vector<std::uint8_t> data(40);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i * 7);
  view.SetBufferAt(data, 0x08000000, "No data");
  view.SetCompareBuffer(std::span(data).first(8));

  QWidget* root = Host().WidgetOf(view.m_hWnd);
  ASSERT_NE(root, nullptr);
  auto* dump = dynamic_cast<quillon::ui::LinesView*>(Find<QAbstractScrollArea>(root, 1097));
  ASSERT_NE(dump, nullptr);
  EXPECT_TRUE(
      dump->toPlainText().startsWith("08000000:  00 07 0E 15 1C 23 2A 31 38 3F 46 4D 54 5B 62 69\n08000010:  "));
  auto* checksum = Find<QLabel>(root, 1674);
  ASSERT_NE(checksum, nullptr);
  EXPECT_EQ(checksum->text().toStdString(), view.m_linkChecksum.GetWindowTextString().str());
  EXPECT_TRUE(checksum->text().startsWith("checksum:"));
  EXPECT_EQ(Find<QLabel>(root, 1675)->text(), "file matched");
  EXPECT_FALSE(Find<QPushButton>(root, 1092)->isHidden());

  // a click on the real radio button reaches the model and redraws
  Find<QRadioButton>(root, 1095)->click();
  QCoreApplication::processEvents();
  EXPECT_EQ(view.m_nUnit, 2);
  EXPECT_TRUE(dump->toPlainText().startsWith("08000000:  150E0700 312A231C"));
  EXPECT_TRUE(Find<QRadioButton>(root, 1095)->isChecked());
  EXPECT_FALSE(Find<QRadioButton>(root, 1093)->isChecked());

  const fs::path png = ScreenshotDir() / "hex_view.png";
  ASSERT_TRUE(Host().SaveScreenshot(family.m_hWnd, png.string()));
  const QImage image(QString::fromStdString(png.string()));
  EXPECT_FALSE(image.isNull());
  EXPECT_GT(image.width(), 300);
}

// A row of tabs wider than its control: every tab stays reachable with its whole
// label, and each label keeps room on both sides inside its tab's frame. A row
// that fits with less room round its labels keeps the window's type; a longer
// one takes a condensed face, then a smaller type; one that fits in none of
// them keeps the window's type and scroll arrows beside the tabs, not down the
// pages. The pages under the tabs keep the window's type whatever the tabs take.
TEST_F(QtBackendTest, TabRowsWiderThanTheirControlKeepEveryTabReachable) {
  struct Case {
    int tabs;
    bool condensed, smaller, arrows;
  };
  // Eight-point type: three tabs fit as the style draws them, six with less
  // room, eight in the condensed face, nine in a smaller one, forty in none.
  for (const Case c : {Case{3, false, false, false}, Case{6, false, false, false}, Case{8, true, false, false},
                       Case{9, true, true, false}, Case{40, false, false, true}}) {
    SCOPED_TRACE(c.tabs);
    FamilyWindow family;
    ASSERT_TRUE(family.Create(9700));
    family.ShowWindow(SW_SHOW);
    auto* tabs = static_cast<CTabCtrl*>(family.GetDlgItem(1200));
    CDialogHex page(TRUE, FALSE, TRUE);
    ASSERT_TRUE(page.Create(CDialogHex::kTemplate, tabs));
    for (int i = 0; i < c.tabs; ++i) tabs->InsertItem(i, i % 2 ? "D-Flash 1 NS" : "APROM_NS");
    QCoreApplication::processEvents();
    auto* bar = Find<QTabBar>(Host().WidgetOf(family.m_hWnd), 1200);
    ASSERT_NE(bar, nullptr);
    ASSERT_EQ(bar->count(), c.tabs);
    EXPECT_EQ(bar->elideMode(), Qt::ElideNone);
    const QFont window = bar->parentWidget()->font();
    for (int i = 0; i < c.tabs; ++i) EXPECT_FALSE(bar->tabText(i).contains(QChar(0x2026)));
    EXPECT_EQ(bar->usesScrollButtons(), c.arrows);
    const QFontMetrics metrics(bar->font());
    for (int i = 0; i < c.tabs; ++i)
      EXPECT_GE(bar->tabRect(i).width(), metrics.horizontalAdvance(bar->tabText(i)) + 8) << i;
    EXPECT_EQ(bar->font().stretch() == QFont::Condensed, c.condensed);
    QWidget* radio = Find<QRadioButton>(Host().WidgetOf(page.m_hWnd), 1095);
    ASSERT_NE(radio, nullptr);
    EXPECT_EQ(radio->font().pointSizeF(), window.pointSizeF());
    EXPECT_NE(radio->font().stretch(), QFont::Condensed);
    if (!c.arrows) {
      EXPECT_LE(bar->tabRect(c.tabs - 1).right(), bar->width());
      EXPECT_GE(bar->font().pointSizeF(), 7.0);
      EXPECT_EQ(bar->font().pointSizeF() < window.pointSizeF(), c.smaller);
      continue;
    }
    EXPECT_EQ(bar->font().pointSizeF(), window.pointSizeF());
    const auto arrows = bar->findChildren<QToolButton*>(QString(), Qt::FindDirectChildrenOnly);
    ASSERT_FALSE(arrows.isEmpty());
    for (auto* a : arrows) EXPECT_LE(a->height(), bar->tabRect(0).height());
  }
}

// A whole flash in the hex view: the view holds the dump as lines and asks for
// only those it draws; the rows a user selects are copied as the dump's text.
// Counts the paint events that reach a widget.
class PaintCount : public QObject {
 public:
  using QObject::QObject;
  int paints = 0;
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Paint) ++paints;
    return false;
  }
};

// A window drawn only for screenshots (the headless job's) takes its changes
// without being painted again, and its screenshot is the one the same window
// drawn as usual gives.
TEST_F(QtBackendTest, WindowDrawnOnlyForScreenshotsIsNotPaintedButItsScreenshotIsWhole) {
  QImage shots[2];
  int paints[2] = {0, 0};
  for (int quiet = 0; quiet < 2; ++quiet) {
    FamilyWindow family;
    ASSERT_TRUE(family.Create(9700));
    if (quiet) Host().DrawOnlyForScreenshots(family.m_hWnd);
    family.ShowWindow(SW_SHOW);
    QWidget* edit = Find<QLineEdit>(Host().WidgetOf(family.m_hWnd), 1201);
    ASSERT_NE(edit, nullptr);
    PaintCount counter;
    edit->installEventFilter(&counter);
    // Once shown: the changes after it are what a job's progress does.
    QCoreApplication::processEvents();
    const int shown = counter.paints;
    for (int percent = 0; percent <= 100; percent += 20) {
      family.SetDlgItemText(1201, ("Program " + std::to_string(percent) + "%").c_str());
      QCoreApplication::processEvents();
    }
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    paints[quiet] = counter.paints - shown;
    edit->removeEventFilter(&counter);
    EXPECT_EQ(edit->property("text").toString(), "Program 100%");
    const fs::path png = ScreenshotDir() / (quiet ? "drawn_for_screenshots.png" : "drawn_as_usual.png");
    ASSERT_TRUE(Host().SaveScreenshot(family.m_hWnd, png.string()));
    shots[quiet] = QImage(QString::fromStdString(png.string()));
    ASSERT_FALSE(shots[quiet].isNull());
    family.DestroyWindow();
  }
  EXPECT_GT(paints[0], 0);  // the count sees the paints of a window drawn as usual
  EXPECT_EQ(paints[1], 0);
  EXPECT_EQ(shots[1], shots[0]);
}

TEST_F(QtBackendTest, HexViewOfAWholeFlashDrawsOnlyTheLinesOnScreen) {
  FamilyWindow family;
  ASSERT_TRUE(family.Create(9700));
  family.ShowWindow(SW_SHOW);
  CDialogHex view(TRUE, FALSE, TRUE);
  ASSERT_TRUE(view.Create(CDialogHex::kTemplate, family.GetDlgItem(1200)));
  view.ShowWindow(SW_SHOW);
  std::vector<std::uint8_t> data(512 * 1024);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i * 13 + (i >> 8));
  view.SetBufferAt(data, 0, "No data");
  const auto* st = quillon::ui::GetState(view.m_richEdit.m_hWnd);
  ASSERT_TRUE(st && st->lines);
  auto counted = std::make_shared<quillon::ui::LineSource>(*st->lines);
  size_t asked = 0;
  counted->line = [&asked, inner = st->lines](size_t i) {
    ++asked;
    return inner->line(i);
  };
  view.m_richEdit.SetLines(counted);
  auto* dump = dynamic_cast<quillon::ui::LinesView*>(Find<QAbstractScrollArea>(Host().WidgetOf(view.m_hWnd), 1097));
  ASSERT_NE(dump, nullptr);
  EXPECT_EQ(dump->LineCount(), 32768);
  asked = 0;
  (void)Host().WidgetOf(family.m_hWnd)->grab();
  EXPECT_GT(asked, 0u);
  EXPECT_LT(asked, 200u);  // a screen of lines, not the flash

  // Scrolled to the end, the last line is the one drawn last.
  dump->verticalScrollBar()->setValue(dump->verticalScrollBar()->maximum());
  (void)Host().WidgetOf(family.m_hWnd)->grab();
  std::string last = CDialogHex::FormatDumpLine(data, 0, 1, 32767);
  ASSERT_EQ(last.substr(last.size() - 2), "\r\n");
  last.resize(last.size() - 2);
  EXPECT_EQ(dump->Line(32767).toStdString(), last);
  EXPECT_TRUE(dump->Line(32767).startsWith("0007FFF0:  "));

  dump->SelectAll();
  dump->CopySelection();
  const QString copied = QApplication::clipboard()->text();
  std::string expected = CDialogHex::FormatDump(data, 0, 1);
  std::erase(expected, '\r');
  EXPECT_EQ(copied.toStdString(), expected);
  // The model's text is the dump itself.
  EXPECT_EQ(view.m_richEdit.GetWindowTextString().str(), CDialogHex::FormatDump(data, 0, 1));
}

TEST_F(QtBackendTest, MessageDialogRunsModallyWithRealButtons) {
  CDialogMessage dlg("Erase the whole chip?", 1);
  std::string shown;
  bool yesVisible = false, okVisible = true;
  quillon::ui::PostTask([&] {
    QWidget* root = Host().WidgetOf(dlg.m_hWnd);
    ASSERT_NE(root, nullptr);
    shown = Find<QLabel>(root, 1104)->text().toStdString();
    yesVisible = !Find<QPushButton>(root, 1629)->isHidden();
    okVisible = !Find<QPushButton>(root, IDOK)->isHidden();
    EXPECT_EQ(root->windowTitle(), "Tavrel Quillon");
    EXPECT_TRUE(Host().SaveScreenshot(dlg.m_hWnd, (ScreenshotDir() / "message_dialog.png").string()));
    Find<QCheckBox>(root, 1628)->click();
    Find<QPushButton>(root, 1629)->click();
  });
  EXPECT_EQ(dlg.DoModal(), IDOK);
  EXPECT_EQ(shown, "Erase the whole chip?");
  EXPECT_TRUE(yesVisible);
  EXPECT_FALSE(okVisible);
  EXPECT_EQ(dlg.m_nAnswer, 1);
  EXPECT_EQ(dlg.m_bNoPrompt, 1);
  EXPECT_TRUE(fs::file_size(ScreenshotDir() / "message_dialog.png") > 0);
}

TEST_F(QtBackendTest, KeysOnTheRealEditGoThroughTheFieldsFilter) {
  FamilyWindow family;
  ASSERT_TRUE(family.Create(9700));
  family.ShowWindow(SW_SHOW);
  CHexEdit edit;
  edit.SubclassDlgItem(1201, &family);
  auto* line = Find<QLineEdit>(Host().WidgetOf(family.m_hWnd), 1201);
  ASSERT_NE(line, nullptr);
  // As a keyboard sends them: the key code with the character it makes.
  const std::pair<int, const char*> keys[] = {{Qt::Key_1, "1"}, {Qt::Key_A, "a"}, {Qt::Key_G, "g"},
                                              {Qt::Key_2, "2"}, {Qt::Key_3, "3"}, {Qt::Key_4, "4"}};
  for (const auto& [code, text] : keys) {
    QKeyEvent press(QEvent::KeyPress, code, Qt::NoModifier, QString::fromLatin1(text));
    QCoreApplication::sendEvent(line, &press);
  }
  EXPECT_EQ(edit.GetWindowTextString(), "1A23");  // g refused, 4 beyond the limit
  EXPECT_EQ(line->text(), "1A23");
  EXPECT_EQ(line->palette().color(QPalette::Text), QColor(0x4A, 0x73, 0x84));
  line->setSelection(1, 2);  // as a mouse drag would
  QKeyEvent nine(QEvent::KeyPress, 0, Qt::NoModifier, "9");
  QCoreApplication::sendEvent(line, &nine);
  EXPECT_EQ(edit.GetWindowTextString(), "193");
  edit.UnsubclassWindow();
}

class MenuWindow : public CDialog {
 public:
  MenuWindow() : CDialog(9701) {}
  std::vector<UINT> chosen;
  void OnSeries(UINT id) { chosen.push_back(id); }
  DECLARE_MESSAGE_MAP()
};
BEGIN_MESSAGE_MAP(MenuWindow, CDialog)
ON_COMMAND_RANGE(8000, 8200, &MenuWindow::OnSeries)
END_MESSAGE_MAP()

class ShortcutWindow : public CDialog {
 public:
  ShortcutWindow() : CDialog(9700) {}
  std::vector<WPARAM> pressed;
  LRESULT OnHotKey(WPARAM id, LPARAM) {
    pressed.push_back(id);
    return 0;
  }
  DECLARE_MESSAGE_MAP()
};
BEGIN_MESSAGE_MAP(ShortcutWindow, CDialog)
ON_MESSAGE(WM_HOTKEY, &ShortcutWindow::OnHotKey)
END_MESSAGE_MAP()

// A registered shortcut is a Qt shortcut of the whole program on the window's
// widget; activated, it reaches the window with its id; unregistered, it is gone.
TEST_F(QtBackendTest, ShortcutsAreProgramWideQtShortcuts) {
  ShortcutWindow window;
  ASSERT_TRUE(window.Create(9700));
  ASSERT_TRUE(::RegisterHotKey(window.m_hWnd, 3, MOD_CONTROL | MOD_ALT, 'J'));
  auto shortcuts = Host().WidgetOf(window.m_hWnd)->findChildren<QShortcut*>(QStringLiteral("hotkey"));
  ASSERT_EQ(shortcuts.size(), 1);
  EXPECT_EQ(shortcuts[0]->key(), QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_J));
  EXPECT_EQ(shortcuts[0]->context(), Qt::ApplicationShortcut);
  emit shortcuts[0]->activated();
  EXPECT_EQ(window.pressed, (std::vector<WPARAM>{3}));
  ASSERT_TRUE(::UnregisterHotKey(window.m_hWnd, 3));
  EXPECT_TRUE(Host().WidgetOf(window.m_hWnd)->findChildren<QShortcut*>(QStringLiteral("hotkey")).isEmpty());
  window.DestroyWindow();
}

TEST_F(QtBackendTest, MenuBarFollowsTheModelMenu) {
  for (auto& t : quillon::ui::ParseDialogTemplates("DIALOG 9701 0 0 200 100 CAPTION \"Menus\" MENU 118\nEND", "test"))
    quillon::ui::RegisterDialogTemplate(std::move(t));
  MenuWindow window;
  ASSERT_TRUE(window.Create(9701));
  window.ShowWindow(SW_SHOW);
  auto* bar = Host().WidgetOf(window.m_hWnd)->findChild<QMenuBar*>();
  ASSERT_NE(bar, nullptr);
  ASSERT_EQ(bar->actions().size(), 6);
  EXPECT_EQ(bar->actions()[1]->text(), "&Chips");
  QMenu* chips = bar->actions()[1]->menu();
  window.GetMenu()->GetSubMenu(1)->CheckMenuRadioItem(0, 86, 2, MF_BYPOSITION);
  emit chips->aboutToShow();
  ASSERT_EQ(chips->actions().size(), 87);
  EXPECT_TRUE(chips->actions()[2]->isChecked());
  EXPECT_FALSE(chips->actions()[0]->isChecked());
  chips->actions()[0]->trigger();
  QMenu* tool = bar->actions()[2]->menu();
  emit tool->aboutToShow();
  tool->actions()[1]->trigger();  // greyed in the model: nothing happens
  EXPECT_EQ(window.chosen, (std::vector<UINT>{8019}));
  EXPECT_TRUE(Host().SaveScreenshot(window.m_hWnd, (ScreenshotDir() / "menu_window.png").string()));
}

TEST_F(QtBackendTest, PartNumberChooserListsTheGroups) {
  CDialogPartNoSelect dlg(245, 2461);
  int rows = 0;
  quillon::ui::PostTask([&] {
    QWidget* root = Host().WidgetOf(dlg.m_hWnd);
    ASSERT_NE(root, nullptr);
    auto* list = root->findChild<QListWidget*>(QString::number(CDialogPartNoSelect::kList));
    ASSERT_NE(list, nullptr);
    rows = list->count();
    EXPECT_TRUE(Host().SaveScreenshot(dlg.m_hWnd, (ScreenshotDir() / "part_number_chooser.png").string()));
    list->setCurrentRow(1);
    Find<QPushButton>(root, IDOK)->click();
  });
  EXPECT_EQ(dlg.DoModal(), IDOK);
  EXPECT_EQ(rows, 2);
  EXPECT_EQ(dlg.GetSelectedChoice(), 1);
}

// The family-dialog base with real widgets: connect to a simulated adapter,
// program the chip, and show the result.
TEST_F(QtBackendTest, FamilyDialogBaseConnectsAndProgramsWithRealWidgets) {
  using quillon::test::CDialog_TestFamily;
  for (auto& t : quillon::ui::ParseDialogTemplates(quillon::test::kTestFamilyTemplateText, "test"))
    quillon::ui::RegisterDialogTemplate(std::move(t));
  quillon::link::InProcessHub::Instance().DetachAll();
  quillon::link::PortRegistry::Instance().SetTransports({std::make_shared<quillon::link::HubTransport>()});
  auto adapter = std::make_shared<quillon::sim::SimAdapter>();
  quillon::link::InProcessHub::Instance().Attach("a", adapter);
  CAppConfig_All config;
  config.default_language = 0x0C09;
  CDialog_TestFamily dlg(&config);
  auto text = [&](int id) {
    CString s;
    dlg.GetDlgItemText(id, s);
    return s.str();
  };
  std::string connectCaption;
  quillon::ui::PostTask([&] {
    QWidget* root = Host().WidgetOf(dlg.m_hWnd);
    ASSERT_NE(root, nullptr);
    Find<QPushButton>(root, IDC_CONNECT)->click();
    ASSERT_TRUE(quillon::ui::PumpUntil(
        [&] { return dlg.IsState(kStateConnected) && text(IDC_CONNECT) == "Disconnect"; }, 5000));
    QCoreApplication::processEvents();
    connectCaption = Find<QPushButton>(root, IDC_CONNECT)->text().toStdString();
    ASSERT_TRUE(Find<QPushButton>(root, quillon::test::IDC_START)->isEnabled());
    Find<QPushButton>(root, quillon::test::IDC_START)->click();
    ASSERT_TRUE(quillon::ui::PumpUntil(
        [&] {
          return dlg.IsState(kStateConnected) && text(IDC_VERSION_TEXT) == "Build: 8062r" &&
                 dlg.GetDlgItem(quillon::test::IDC_START)->IsWindowEnabled();
        },
        5000));
    QCoreApplication::processEvents();
    EXPECT_EQ(Find<QLabel>(root, IDC_STATUS_TEXT)->text().toStdString(), "Chip connected");
    EXPECT_EQ(Find<QLineEdit>(root, IDC_CHIP_INFO)->text().toStdString(), "TEST-PART-01");
    EXPECT_TRUE(Host().SaveScreenshot(dlg.m_hWnd, (ScreenshotDir() / "dialog_base.png").string()));
    dlg.EndDialog(IDCANCEL);
  });
  EXPECT_EQ(dlg.DoModal(), IDCANCEL);
  EXPECT_EQ(connectCaption, "Disconnect");

  auto* mem = dynamic_cast<quillon::sim::PlainTargetMemory*>(&adapter->Target());
  ASSERT_NE(mem, nullptr);
  EXPECT_EQ(mem->Peek(CDialog_TestFamily::kPayloadAddress, static_cast<uint32_t>(dlg.payload.size())), dlg.payload);
  EXPECT_GT(fs::file_size(ScreenshotDir() / "dialog_base.png"), 0u);
  quillon::link::PortRegistry::Instance().CloseAll();
  quillon::link::InProcessHub::Instance().DetachAll();
}

// Waits (bounded) for the next popup menu while its own loop runs, then hands it
// to act, which ends it.
void WhenMenuPops(std::function<void(QMenu&)> act) {
  auto* poll = new QTimer;
  auto deadline = std::make_shared<QDeadlineTimer>(5000);
  QObject::connect(poll, &QTimer::timeout, poll, [poll, deadline, act = std::move(act)] {
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    if (!(menu && menu->isVisible()) && !deadline->hasExpired()) return;
    poll->stop();
    poll->deleteLater();
    if (menu)
      act(*menu);
    else
      ADD_FAILURE() << "no menu popped";
  });
  poll->start(10);
}

void PressOn(QWidget& widget, int key) {
  QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
  QCoreApplication::sendEvent(&widget, &press);
}

QStringList ActionTexts(const QMenu& menu) {
  QStringList texts;
  for (const QAction* a : menu.actions()) texts << (a->isSeparator() ? QString() : a->text());
  return texts;
}

// The system menu where a desktop user finds it: Alt+Space or a right click on
// the window's background pops it, and the command chosen reaches the window:
// About opens the About box with the update address, Close closes the window.
TEST_F(QtBackendTest, SystemMenuPopsFromAltSpaceAndFromTheBackground) {
  using quillon::test::CDialog_TestFamily;
  for (auto& t : quillon::ui::ParseDialogTemplates(quillon::test::kTestFamilyTemplateText, "test"))
    quillon::ui::RegisterDialogTemplate(std::move(t));
  CAppConfig_All config;
  config.default_language = 0x0C09;
  config.update_url = "https://quillon.example/update";
  CDialog_TestFamily dlg(&config);
  const QStringList expected{"&Close\tAlt+F4", "", "About Ostrel Tavrel Quillon(&A)..."};
  QStringList byKey, byClick;
  QString aboutLink;
  QPoint menuAt, clickedAt;
  quillon::ui::PostTask([&] {
    QWidget* root = Host().WidgetOf(dlg.m_hWnd);
    ASSERT_NE(root, nullptr);
    root->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(root));
    // The About box, once it runs: its link shows the address; OK ends it.
    quillon::ui::PostTask([&] {
      QWidget* about = nullptr;
      quillon::ui::PumpUntil(
          [&] {
            for (QWidget* w : QApplication::topLevelWidgets())
              if (w->isVisible() && Find<QLabel>(w, 1102)) about = w;
            return about != nullptr;
          },
          5000);
      ASSERT_NE(about, nullptr);
      aboutLink = Find<QLabel>(about, 1102)->text();
      Find<QPushButton>(about, IDOK)->click();
    });
    WhenMenuPops([&](QMenu& menu) {
      byKey = ActionTexts(menu);
      // The window with its menu over it, as the user sees them.
      QImage shot = root->grab().toImage();
      QPainter painter(&shot);
      painter.drawPixmap(root->mapFromGlobal(menu.pos()), menu.grab());
      painter.end();
      EXPECT_TRUE(shot.save(QString::fromStdString((ScreenshotDir() / "system_menu.png").string())));
      menu.setActiveAction(menu.actions().last());
      PressOn(menu, Qt::Key_Return);
    });
    QTest::keyClick(root, Qt::Key_Space, Qt::AltModifier);

    QWidget* client = Find<QPushButton>(root, IDC_CONNECT)->parentWidget();
    clickedAt = client->mapToGlobal(QPoint(12, 150));
    WhenMenuPops([&](QMenu& menu) {
      byClick = ActionTexts(menu);
      menuAt = menu.pos();
      menu.setActiveAction(menu.actions().first());
      PressOn(menu, Qt::Key_Return);
    });
    QContextMenuEvent rightClick(QContextMenuEvent::Mouse, QPoint(12, 150), clickedAt);
    QCoreApplication::sendEvent(client, &rightClick);
  });
  EXPECT_EQ(dlg.DoModal(), IDCANCEL);  // Close ended it
  EXPECT_EQ(byKey, expected);
  EXPECT_EQ(aboutLink.toStdString(), config.update_url);
  EXPECT_EQ(byClick, expected);
  EXPECT_EQ(menuAt, clickedAt);
  EXPECT_TRUE(dlg.m_worker.Ended());
}

TEST(QtFilter, Conversion) {
  EXPECT_EQ(quillon::ui::QtHost::ConvertFilter("Binary Files (*.bin)|*.bin||"), "Binary Files (*.bin)");
  EXPECT_EQ(quillon::ui::QtHost::ConvertFilter("Hex|*.hex;*.ihx|All Files (*.*)|*.*||"),
            "Hex (*.hex *.ihx);;All Files (*.*)");
}

}  // namespace

// The system's font library keeps a cache for the life of the process.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }
