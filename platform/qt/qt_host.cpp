#include "platform/qt/qt_host.hpp"
#include "platform/qt/lines_view.hpp"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QCursor>
#include <QDesktopServices>
#include <QDropEvent>
#include <QEvent>
#include <QFileDialog>
#include <QFontDatabase>
#include <QGroupBox>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QVBoxLayout>
#include <QMessageBox>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProgressBar>
#include <QProxyStyle>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QShortcut>
#include <QSpinBox>
#include <QStyle>
#include <QToolTip>
#include <QTabBar>
#include <QFont>
#include <QToolButton>
#include <QTreeWidget>
#include <QUrl>
#include <QWindow>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "platform/ui/dialog.hpp"
#include "platform/ui/menu.hpp"
#include "platform/ui/list_ctrl.hpp"

namespace quillon::ui {

namespace {

int g_argc = 1;
char g_arg0[] = "quillon";
char* g_argv[] = {g_arg0, nullptr};

// A tab control's rectangle takes in the pages under its row of tabs (they are
// its children), so the bar is that tall; its scroll arrows belong beside the
// tabs, not down the side of the pages. A row that would not fit its control
// takes less room round each label (space: the room beside a label, both
// sides together; 0 keeps the style's own).
class TabRow : public QTabBar {
 public:
  using QTabBar::QTabBar;
  int space = 0;

 protected:
  void tabLayoutChange() override {
    QTabBar::tabLayoutChange();
    if (count() == 0) return;
    const int height = tabRect(0).height();
    for (auto* b : findChildren<QToolButton*>(QString(), Qt::FindDirectChildrenOnly))
      if (b->height() > height) b->setGeometry(b->x(), 0, b->width(), height);
  }
};

// The application's style with a tab row's own room round its labels: the
// tabs keep the style's frames, which part one label from the next, where a
// style sheet's padding would draw them as bare text. Room above and below
// the label matches the row height the tab control gives its pages.
class TabRowStyle : public QProxyStyle {
 public:
  static constexpr int kVerticalSpace = 6;
  int pixelMetric(PixelMetric metric, const QStyleOption* option, const QWidget* widget) const override {
    if (const auto* row = dynamic_cast<const TabRow*>(widget); row && row->space > 0) {
      if (metric == PM_TabBarTabHSpace) return row->space;
      if (metric == PM_TabBarTabVSpace) return kVerticalSpace;
    }
    return QProxyStyle::pixelMetric(metric, option, widget);
  }
};

QStyle* NarrowTabStyle() {
  // One for the program's life, following whatever style the application has.
  static QPointer<TabRowStyle> style;
  if (!style) {
    style = new TabRowStyle;
    style->setParent(qApp);
  }
  return style;
}

// Fits a tab row into its width: first with less room round each label, then
// a condensed face of the window's type, then a smaller type, down to a size
// still read easily; each label keeps room on both sides and its tab's frame.
// A row that does not fit even then keeps the window's type and gets scroll
// arrows: every tab stays reachable and its label whole.
void FitTabRow(TabRow& bar, int width) {
  constexpr qreal kSmallestPoints = 7.0;
  // Room beside a label, both sides together, from the most to the least;
  // the least still leaves a few pixels between a label and its tab's frame.
  constexpr int kSpaces[] = {12, 8};
  // Measured from the window's own type each time: the tabs can change.
  const QFont normal = bar.parentWidget() ? bar.parentWidget()->font() : QApplication::font();
  const auto apply = [&bar](const QFont& font, int space) {
    bar.space = space;
    bar.setStyle(space > 0 ? NarrowTabStyle() : nullptr);
    bar.setFont(font);
  };
  apply(normal, 0);
  bar.setUsesScrollButtons(false);
  if (bar.count() == 0 || bar.sizeHint().width() <= width || normal.pointSizeF() <= 0) return;
  for (qreal points = normal.pointSizeF(); points >= kSmallestPoints; points -= 0.5)
    for (const QFont::Stretch stretch : {QFont::Unstretched, QFont::Condensed})
      for (const int space : kSpaces) {
        QFont font = normal;
        font.setPointSizeF(points);
        font.setStretch(stretch);
        apply(font, space);
        if (bar.sizeHint().width() <= width) return;
      }
  apply(normal, 0);
  bar.setUsesScrollButtons(true);
}

QString Q(const std::string& s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }
std::string S(const QString& s) { return s.toUtf8().toStdString(); }
QColor Colour(COLORREF c) { return QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF); }

// Multi-line texts of the model hold "\r\n"; Qt's plain text wants "\n".
QString EditText(const std::string& s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i)
    if (!(s[i] == '\r' && i + 1 < s.size() && s[i + 1] == '\n')) out.push_back(s[i]);
  return Q(out);
}

UINT KeyToVk(int key) {
  switch (key) {
    case Qt::Key_Backspace:
      return VK_BACK;
    case Qt::Key_Delete:
      return VK_DELETE;
    case Qt::Key_Left:
      return VK_LEFT;
    case Qt::Key_Right:
      return VK_RIGHT;
    case Qt::Key_Home:
      return VK_HOME;
    case Qt::Key_End:
      return VK_END;
    case Qt::Key_Return:
    case Qt::Key_Enter:
      return VK_RETURN;
    case Qt::Key_Escape:
      return VK_ESCAPE;
    case Qt::Key_Insert:
      return VK_INSERT;
    case Qt::Key_Tab:
      return VK_TAB;
    default:
      return (key >= Qt::Key_A && key <= Qt::Key_Z) ? static_cast<UINT>(key) : 0;
  }
}

}  // namespace

namespace {
void FillMenu(QMenu& q, const CMenu& menu) {
  for (const auto& item : menu.Items()) {
    if (item.flags & MF_SEPARATOR) {
      q.addSeparator();
    } else if (item.popup) {
      QMenu* sub = q.addMenu(Q(item.text));
      FillMenu(*sub, *item.popup);
    } else {
      QAction* a = q.addAction(Q(item.text));
      a->setData(item.id);
      a->setEnabled(!(item.flags & (MF_GRAYED | MF_DISABLED)));
      a->setCheckable(item.flags & MF_CHECKED);
      a->setChecked(item.flags & MF_CHECKED);
    }
  }
}
}  // namespace

struct QtHost::Impl : public QObject {
  std::unique_ptr<QApplication> app;
  std::map<HWND, QPointer<QWidget>> widgets;
  std::map<QObject*, HWND> owners;
  std::map<HWND, QPointer<QWidget>> clients;  // client area of top-level windows
  std::map<HWND, QPointer<QMenuBar>> menuBars;
  int syncing = 0;
  // The canvas PrepareScreenshot made, for the window it was made for.
  HWND canvasFor{};
  QImage canvas;

  QWidget* ClientOf(HWND hwnd) const {
    if (const auto c = clients.find(hwnd); c != clients.end() && c->second) return c->second.data();
    const auto w = widgets.find(hwnd);
    return w == widgets.end() ? nullptr : w->second.data();
  }

  HWND HwndOf(QObject* o) const {
    const auto it = owners.find(o);
    return it == owners.end() ? nullptr : it->second;
  }

  // User input on a widget becomes the model's input; the widget is then
  // refreshed from the model.
  bool eventFilter(QObject* obj, QEvent* event) override {
    const HWND hwnd = HwndOf(obj);
    if (!hwnd || syncing) return false;
    WindowState* st = GetState(hwnd);
    if (!st) return false;
    switch (event->type()) {
      case QEvent::Close:
        if (st->kind == ControlKind::Dialog) {
          event->ignore();
          ::SendMessage(hwnd, WM_CLOSE, 0, 0);
          return true;
        }
        return false;
      case QEvent::KeyPress: {
        auto* key = static_cast<QKeyEvent*>(event);
        const bool ctrl = key->modifiers() & Qt::ControlModifier;
        const UINT vk = KeyToVk(key->key());
        // The read-only text view keeps its own keys (scrolling, copying).
        const bool edit = st->kind == ControlKind::Edit;
        if (!edit && vk != VK_ESCAPE && vk != VK_RETURN) return false;
        // A letter key without Control types its character (the keyboard
        // layout's, as Qt reports it); with Control it is a command key.
        const bool letter = vk >= 'A' && vk <= 'Z';
        if (ctrl && vk)
          ui::PressKey(hwnd, vk, true);
        else if (vk && !letter)
          ui::PressKey(hwnd, vk, false);
        else if (!key->text().isEmpty())
          ui::TypeText(hwnd, S(key->text()));
        if (vk == VK_INSERT) ::SendMessage(hwnd, WM_KEYUP, VK_INSERT, 1);
        return true;
      }
      case QEvent::MouseButtonRelease: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (st->kind == ControlKind::Static || st->kind == ControlKind::Icon) {
          if (mouse->button() == Qt::LeftButton) ui::Click(hwnd);
          return false;
        }
        return false;
      }
      case QEvent::MouseMove: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        const QPoint p = mouse->position().toPoint();
        ui::MouseMove(hwnd, CPoint(p.x(), p.y()));
        return false;
      }
      case QEvent::Leave:
        ::SetCursorPos(-1 << 20, -1 << 20);
        ::SendMessage(hwnd, WM_MOUSELEAVE, 0, 0);
        return false;
      case QEvent::FocusIn:
        if (::GetFocus() != hwnd) ::SetFocus(hwnd);
        return false;
      case QEvent::ContextMenu: {
        auto* menu = static_cast<QContextMenuEvent*>(event);
        ui::RightClick(hwnd, CPoint(menu->globalPos().x(), menu->globalPos().y()));
        return true;
      }
      case QEvent::DragEnter:
      case QEvent::DragMove: {
        // Files only, and only over a window that takes them.
        auto* drag = static_cast<QDropEvent*>(event);
        if (!st->acceptFiles || !drag->mimeData()->hasUrls()) return false;
        drag->acceptProposedAction();
        return true;
      }
      case QEvent::Drop: {
        auto* drop = static_cast<QDropEvent*>(event);
        if (!st->acceptFiles || !drop->mimeData()->hasUrls()) return false;
        std::vector<std::string> files;
        for (const QUrl& url : drop->mimeData()->urls())
          if (url.isLocalFile()) files.push_back(S(url.toLocalFile()));
        const QPoint p = drop->position().toPoint();
        drop->acceptProposedAction();
        ui::DropFiles(hwnd, CPoint(p.x(), p.y()), files);
        return true;
      }
      case QEvent::Resize:
        if (clients.count(hwnd) && clients[hwnd] == obj) {
          auto* w = static_cast<QWidget*>(obj);
          if (w->width() != st->rect.Width() || w->height() != st->rect.Height())
            CWnd::FromHandle(hwnd)->MoveWindow(st->rect.left, st->rect.top, w->width(), w->height());
        }
        return false;
      default:
        return false;
    }
  }
};

namespace {

// What Qt said while the window system started, for the message should it fail.
std::string g_startNotes;
QtMessageHandler g_previousHandler = nullptr;

// Notes of Qt's that tell the user nothing: the offscreen window system
// cannot size or raise windows (nobody sees them), and the runtime folder
// Qt makes for itself when the session names none.
bool IdleQtNote(const QString& message) {
  return message.startsWith(QLatin1String("This plugin does not support ")) ||
         message.startsWith(QLatin1String("QStandardPaths: XDG_RUNTIME_DIR not set"));
}

// Qt's messages after the start: the notes above go, the rest as Qt says them.
void QuietMessageHandler(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  if (type == QtWarningMsg && IdleQtNote(message)) return;
  if (g_previousHandler) {
    g_previousHandler(type, context, message);
    return;
  }
  std::fprintf(stderr, "%s\n", qFormatLogMessage(type, context, message).toLocal8Bit().constData());
  if (type == QtFatalMsg) std::abort();
}

// Qt aborts when its window system cannot start (a display that does not
// answer); the program ends instead with the reason and a status that says so.
void StartMessageHandler(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  if (type != QtFatalMsg) {
    g_startNotes += message.toStdString() + "\n";
    QuietMessageHandler(type, context, message);
    return;
  }
  const char* display = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  std::fprintf(stderr,
               "quillon: cannot open a window (DISPLAY=%s, WAYLAND_DISPLAY=%s): the display does not answer.\n%s"
               "To run without a display, unset DISPLAY and WAYLAND_DISPLAY or set QT_QPA_PLATFORM=offscreen.\n",
               display ? display : "", wayland ? wayland : "", g_startNotes.c_str());
  std::fflush(stderr);
  std::_Exit(QtHost::kWindowSystemFailed);
}

}  // namespace

QtHost::QtHost() : m_impl(std::make_unique<Impl>()), m_thread(std::this_thread::get_id()) {
  if (!QApplication::instance()) {
    g_startNotes.clear();
    g_previousHandler = qInstallMessageHandler(StartMessageHandler);
    m_impl->app = std::make_unique<QApplication>(g_argc, g_argv);
    qInstallMessageHandler(QuietMessageHandler);
  }
}

QtHost::~QtHost() {
  for (auto& [hwnd, w] : m_impl->widgets) delete w.data();
  m_impl->widgets.clear();
}

QWidget* QtHost::WidgetOf(HWND hwnd) const {
  const auto it = m_impl->widgets.find(hwnd);
  return it == m_impl->widgets.end() ? nullptr : it->second.data();
}

bool QtHost::SaveScreenshot(HWND hwnd, const std::string& pngPath) const {
  QWidget* w = WidgetOf(hwnd);
  if (!w) return false;
  QCoreApplication::processEvents();
  // Quality 80 is the PNG writer's lightest compression but one (zlib level 1):
  // several times faster to write than its default, for a somewhat larger file.
  return w->grab().toImage().save(Q(pngPath), "PNG", 80);
}

std::future<bool> QtHost::SaveScreenshotInBackground(HWND hwnd, const std::string& pngPath) const {
  QWidget* w = WidgetOf(hwnd);
  if (!w) {
    std::promise<bool> none;
    none.set_value(false);
    return none.get_future();
  }
  QCoreApplication::processEvents();
  // The image owns its pixels (the pixmap it came from is gone once this
  // returns): nothing else touches it while it is written.
  QImage image;
  if (m_impl->canvasFor == hwnd) {
    image = std::exchange(m_impl->canvas, QImage());
    m_impl->canvasFor = {};
  }
  if (image.size() == w->size() && w->devicePixelRatioF() == 1.0)
    w->render(&image);
  else
    image = w->grab().toImage();
  return std::async(std::launch::async,
                    [image = std::move(image), path = Q(pngPath)] { return image.save(path, "PNG", 80); });
}

void QtHost::PrepareScreenshot(HWND hwnd) {
  QWidget* w = WidgetOf(hwnd);
  if (!w) return;
  m_impl->canvasFor = hwnd;
  m_impl->canvas = QImage(w->size(), QImage::Format_RGB32);
  // A first picture now: its fonts, glyphs and style pieces are at hand for
  // the one that counts.
  w->render(&m_impl->canvas);
}

namespace {
// A window's drawing into its backing store starts with an update request to
// the window, or with the platform telling its native window it can be seen
// (an expose, once it is shown); grab() renders the widgets without either.
class NoBackingStoreDrawing : public QObject {
 public:
  using QObject::QObject;
  bool eventFilter(QObject* watched, QEvent* event) override {
    switch (event->type()) {
      case QEvent::UpdateRequest:
      case QEvent::Expose:
        return true;
      case QEvent::Show:
        // The native window exists once the widget is shown; its first
        // expose comes later, through the event loop.
        if (auto* widget = qobject_cast<QWidget*>(watched)) WatchNativeWindow(*widget);
        return false;
      default:
        return false;
    }
  }

  void WatchNativeWindow(QWidget& widget) {
    if (m_native || !widget.windowHandle()) return;
    m_native = widget.windowHandle();
    m_native->installEventFilter(this);
  }

 private:
  QPointer<QWindow> m_native;
};
}  // namespace

void QtHost::DrawOnlyForScreenshots(HWND hwnd) {
  QWidget* w = WidgetOf(hwnd);
  if (!w || QGuiApplication::platformName() != QLatin1String("offscreen")) return;
  QWidget* top = w->window();
  auto* filter = new NoBackingStoreDrawing(top);
  top->installEventFilter(filter);
  filter->WatchNativeWindow(*top);
}

void QtHost::WindowCreated(HWND hwnd) {
  WindowState* st = GetState(hwnd);
  if (!st || WidgetOf(hwnd)) return;
  Build(hwnd, m_impl->ClientOf(st->parent));
}

void QtHost::Build(HWND hwnd, QWidget* parent) {
  WindowState* st = GetState(hwnd);
  if (!st) return;
  QWidget* w = nullptr;
  Impl& impl = *m_impl;
  switch (st->kind) {
    case ControlKind::Static:
    case ControlKind::Icon: {
      auto* label = new QLabel(parent);
      label->setMouseTracking(true);
      if (st->kind == ControlKind::Icon)
        label->setPixmap(label->style()->standardIcon(QStyle::SP_MessageBoxInformation).pixmap(32, 32));
      w = label;
      break;
    }
    case ControlKind::PushButton:
    case ControlKind::DefPushButton: {
      auto* b = new QPushButton(parent);
      b->setDefault(st->kind == ControlKind::DefPushButton);
      b->setAutoDefault(false);
      QObject::connect(b, &QPushButton::clicked, [this, hwnd] {
        if (!m_impl->syncing) ui::Click(hwnd);
      });
      w = b;
      break;
    }
    case ControlKind::CheckBox:
    case ControlKind::AutoCheckBox: {
      auto* b = new QCheckBox(parent);
      QObject::connect(b, &QCheckBox::clicked, [this, hwnd] {
        if (m_impl->syncing) return;
        ui::Click(hwnd);
        Sync(hwnd, kChangeCheck);
      });
      w = b;
      break;
    }
    case ControlKind::RadioButton:
    case ControlKind::AutoRadioButton: {
      auto* b = new QRadioButton(parent);
      b->setAutoExclusive(false);  // the model decides the group
      QObject::connect(b, &QRadioButton::clicked, [this, hwnd] {
        if (m_impl->syncing) return;
        ui::Click(hwnd);
        Sync(hwnd, kChangeCheck);
      });
      w = b;
      break;
    }
    case ControlKind::GroupBox: {
      auto* g = new QGroupBox(parent);
      g->setFlat((st->style & BS_FLAT) != 0);
      w = g;
      break;
    }
    case ControlKind::Edit:
      if (st->style & ES_MULTILINE) {
        w = new QPlainTextEdit(parent);
      } else {
        auto* e = new QLineEdit(parent);
        if (st->style & ES_PASSWORD) e->setEchoMode(QLineEdit::Password);
        // a caret placed or a selection made with the mouse becomes the model's selection
        auto copy = [this, hwnd, e] {
          WindowState* state = GetState(hwnd);
          if (m_impl->syncing || !state) return;
          const QString text = e->text();
          const int a = e->hasSelectedText() ? e->selectionStart() : e->cursorPosition();
          const int b = e->hasSelectedText() ? e->selectionEnd() : e->cursorPosition();
          state->selStart = static_cast<int>(S(text.left(a)).size());
          state->selEnd = static_cast<int>(S(text.left(b)).size());
        };
        QObject::connect(e, &QLineEdit::selectionChanged, copy);
        QObject::connect(e, &QLineEdit::cursorPositionChanged, copy);
        w = e;
      }
      break;
    case ControlKind::RichEdit:
      w = new LinesView(parent);
      break;
    case ControlKind::ComboBox: {
      auto* c = new QComboBox(parent);
      QObject::connect(c, QOverload<int>::of(&QComboBox::activated), [this, hwnd](int i) {
        if (!m_impl->syncing) ui::SelectComboItem(hwnd, i);
      });
      w = c;
      break;
    }
    case ControlKind::ListBox: {
      auto* l = new QListWidget(parent);
      QObject::connect(l, &QListWidget::currentRowChanged, [this, hwnd](int i) {
        if (!m_impl->syncing) ui::SelectListItem(hwnd, i);
      });
      w = l;
      break;
    }
    case ControlKind::Spin: {
      auto* s = new QSpinBox(parent);
      s->setButtonSymbols(QAbstractSpinBox::UpDownArrows);
      QObject::connect(s, QOverload<int>::of(&QSpinBox::valueChanged), [this, hwnd](int v) {
        WindowState* state = GetState(hwnd);
        if (m_impl->syncing || !state) return;
        ui::SpinDelta(hwnd, v - state->pos);
        Sync(hwnd, kChangeRange);
      });
      w = s;
      break;
    }
    case ControlKind::Progress:
      w = new QProgressBar(parent);
      break;
    case ControlKind::Tab: {
      auto* t = new TabRow(parent);
      QObject::connect(t, &QTabBar::currentChanged, [this, hwnd](int i) {
        if (m_impl->syncing) return;
        ui::SelectTab(hwnd, i);
        Sync(hwnd, kChangeSelection);
      });
      w = t;
      break;
    }
    case ControlKind::ListCtrl: {
      auto* t = new QTreeWidget(parent);
      t->setRootIsDecorated(false);
      t->setSelectionMode(QAbstractItemView::SingleSelection);
      t->setSelectionBehavior(QAbstractItemView::SelectRows);
      QObject::connect(t, &QTreeWidget::itemClicked, [this, hwnd, t](QTreeWidgetItem* item, int) {
        if (m_impl->syncing) return;
        ui::ClickListRow(hwnd, t->indexOfTopLevelItem(item));
      });
      QObject::connect(t, &QTreeWidget::itemDoubleClicked, [this, hwnd](QTreeWidgetItem*, int) {
        // The first click of the two already arrived as a click.
        if (!m_impl->syncing && GetState(hwnd)) ui::DeliverInput(MSG{hwnd, WM_LBUTTONDBLCLK, 0, 0});
      });
      QObject::connect(t, &QTreeWidget::itemChanged, [this, hwnd, t](QTreeWidgetItem* item, int column) {
        WindowState* state = GetState(hwnd);
        const int row = t->indexOfTopLevelItem(item);
        if (m_impl->syncing || !state || column != 0 || row < 0 || row >= static_cast<int>(state->rowChecks.size()))
          return;
        if ((item->checkState(0) == Qt::Checked) != (state->rowChecks[static_cast<size_t>(row)] != 0))
          ui::ToggleListCheck(hwnd, row);
      });
      w = t;
      break;
    }
    case ControlKind::TreeCtrl:
      w = new QTreeWidget(parent);
      break;
    case ControlKind::Dialog:
    case ControlKind::Window:
    default: {
      w = new QWidget(parent);
      if (!parent) {
        // A top-level window: its menu bar above, the client area below.
        w->setWindowFlag(Qt::Window);
        auto* layout = new QVBoxLayout(w);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
        auto* bar = new QMenuBar(w);
        bar->setNativeMenuBar(false);
        bar->hide();
        layout->setMenuBar(bar);
        auto* client = new QWidget(w);
        layout->addWidget(client, 1);
        client->installEventFilter(&impl);
        impl.clients[hwnd] = client;
        impl.menuBars[hwnd] = bar;
        impl.owners[client] = hwnd;
        // Alt+Space pops the window's system menu below its top-left corner,
        // as a right click on its background does.
        auto* systemMenuKey = new QShortcut(QKeySequence(Qt::ALT | Qt::Key_Space), w);
        systemMenuKey->setObjectName(QStringLiteral("systemMenu"));
        systemMenuKey->setContext(Qt::WindowShortcut);
        QObject::connect(systemMenuKey, &QShortcut::activated, client, [hwnd, client] {
          const QPoint corner = client->mapToGlobal(QPoint(0, 0));
          ui::ShowSystemMenu(hwnd, CPoint(corner.x(), corner.y()));
        });
      }
      break;
    }
  }
  w->setObjectName(QString::number(st->id));
  w->setProperty("quillonId", st->id);
  w->setMouseTracking(true);
  w->installEventFilter(&impl);
  if (auto* e = qobject_cast<QLineEdit*>(w)) e->setContextMenuPolicy(Qt::DefaultContextMenu);
  if (auto* e = qobject_cast<QPlainTextEdit*>(w))
    e->viewport()->installEventFilter(&impl), impl.owners[e->viewport()] = hwnd;
  if (auto* v = dynamic_cast<LinesView*>(w))
    v->viewport()->installEventFilter(&impl), impl.owners[v->viewport()] = hwnd;
  impl.widgets[hwnd] = w;
  impl.owners[w] = hwnd;
  Sync(hwnd, ~0u);
  for (HWND child : st->children) Build(child, impl.ClientOf(hwnd));
}

void QtHost::WindowDestroying(HWND hwnd) {
  Impl& impl = *m_impl;
  const auto it = impl.widgets.find(hwnd);
  if (it == impl.widgets.end()) return;
  QWidget* w = it->second.data();
  impl.widgets.erase(it);
  impl.clients.erase(hwnd);
  impl.menuBars.erase(hwnd);
  for (auto o = impl.owners.begin(); o != impl.owners.end();) {
    if (o->second == hwnd)
      o = impl.owners.erase(o);
    else
      ++o;
  }
  if (w) {
    w->removeEventFilter(&impl);
    w->hide();
    w->deleteLater();
  }
}

void QtHost::WindowChanged(HWND hwnd, unsigned changes) { Sync(hwnd, changes); }

void QtHost::Sync(HWND hwnd, unsigned changes) {
  WindowState* st = GetState(hwnd);
  QWidget* w = WidgetOf(hwnd);
  if (!st || !w || !st->redraw) return;
  Impl& impl = *m_impl;
  ++impl.syncing;
  if (changes & (kChangeGeometry)) {
    if (QWidget* client = impl.clients.count(hwnd) ? impl.clients[hwnd].data() : nullptr) {
      QMenuBar* bar = impl.menuBars[hwnd];
      const int barHeight = bar && !bar->isHidden() ? bar->sizeHint().height() : 0;
      client->resize(st->rect.Width(), st->rect.Height());
      w->resize(st->rect.Width(), st->rect.Height() + barHeight);
      w->move(st->rect.left, st->rect.top);
    } else {
      w->setGeometry(st->rect.left, st->rect.top, st->rect.Width(), st->rect.Height());
    }
  }
  if (changes & kChangeText) {
    const QString text = Q(st->text);
    if (auto* l = qobject_cast<QLabel*>(w))
      l->setText(EditText(st->text));
    else if (auto* b = qobject_cast<QAbstractButton*>(w))
      b->setText(text);
    else if (auto* g = qobject_cast<QGroupBox*>(w))
      g->setTitle(text);
    else if (auto* e = qobject_cast<QLineEdit*>(w)) {
      if (e->text() != text) e->setText(text);
    } else if (auto* v = dynamic_cast<LinesView*>(w)) {
      v->SetContent(st->lines, st->text);
    } else if (auto* p = qobject_cast<QPlainTextEdit*>(w)) {
      const QString t = EditText(st->text);
      if (p->toPlainText() != t) p->setPlainText(t);
    } else if (st->kind == ControlKind::Dialog && !(st->style & WS_CHILD))
      w->setWindowTitle(text);
  }
  if (changes & kChangeSelection) {
    if (auto* e = qobject_cast<QLineEdit*>(w)) {
      // positions are bytes of UTF-8 in the model; Qt counts UTF-16 units
      const int start = static_cast<int>(
          Q(st->text.substr(0, static_cast<size_t>(std::min<int>(st->selStart, static_cast<int>(st->text.size())))))
              .size());
      const int end = static_cast<int>(
          Q(st->text.substr(0, static_cast<size_t>(std::min<int>(st->selEnd, static_cast<int>(st->text.size())))))
              .size());
      if (start == end)
        e->setCursorPosition(end);
      else
        e->setSelection(start, end - start);
    }
    if (auto* c = qobject_cast<QComboBox*>(w)) c->setCurrentIndex(st->curSel);
    if (auto* l = qobject_cast<QListWidget*>(w)) l->setCurrentRow(st->curSel);
    if (auto* t = qobject_cast<QTabBar*>(w)) t->setCurrentIndex(st->curSel);
    if (auto* t = qobject_cast<QTreeWidget*>(w); t && st->kind == ControlKind::ListCtrl)
      t->setCurrentItem(st->curSel >= 0 ? t->topLevelItem(st->curSel) : nullptr);
  }
  if ((changes & (kChangeItems | kChangeCheck)) && st->kind == ControlKind::ListCtrl) {
    if (auto* t = qobject_cast<QTreeWidget*>(w)) {
      QStringList headers;
      for (const auto& c : st->columns) headers << Q(c.title);
      t->setColumnCount(std::max(1, static_cast<int>(st->columns.size())));
      t->setHeaderLabels(headers);
      for (size_t c = 0; c < st->columns.size(); ++c)
        if (st->columns[c].width > 0) t->setColumnWidth(static_cast<int>(c), st->columns[c].width);
      t->clear();
      for (size_t r = 0; r < st->rows.size(); ++r) {
        auto* item = new QTreeWidgetItem(t);
        for (size_t c = 0; c < st->rows[r].size(); ++c) item->setText(static_cast<int>(c), Q(st->rows[r][c]));
        if (st->listExStyle & LVS_EX_CHECKBOXES) item->setCheckState(0, st->rowChecks[r] ? Qt::Checked : Qt::Unchecked);
      }
      t->setCurrentItem(st->curSel >= 0 ? t->topLevelItem(st->curSel) : nullptr);
    }
  }
  if (changes & kChangeItems) {
    if (auto* c = qobject_cast<QComboBox*>(w)) {
      c->clear();
      for (const auto& i : st->items) c->addItem(Q(i));
      c->setCurrentIndex(st->curSel);
    } else if (auto* l = qobject_cast<QListWidget*>(w)) {
      l->clear();
      for (const auto& i : st->items) l->addItem(Q(i));
      l->setCurrentRow(st->curSel);
    } else if (auto* t = dynamic_cast<TabRow*>(w)) {
      while (t->count()) t->removeTab(0);
      for (const auto& i : st->items) t->addTab(Q(i));
      t->setCurrentIndex(st->curSel);
      // A row of tabs wider than the control gets narrower tabs rather than
      // scroll arrows that hide some of them.
      FitTabRow(*t, st->rect.Width());
    }
  }
  if (changes & kChangeCheck) {
    if (auto* b = qobject_cast<QAbstractButton*>(w); b && b->isCheckable()) b->setChecked(st->check == BST_CHECKED);
  }
  if (changes & kChangeRange) {
    if (auto* p = qobject_cast<QProgressBar*>(w)) {
      p->setRange(st->rangeMin, st->rangeMax);
      p->setValue(st->pos);
    } else if (auto* s = qobject_cast<QSpinBox*>(w)) {
      s->setRange(std::min(st->rangeMin, st->rangeMax), std::max(st->rangeMin, st->rangeMax));
      s->setValue(st->pos);
      if (!st->accel.empty()) s->setSingleStep(static_cast<int>(st->accel.front().nInc));
    }
  }
  if (changes & kChangeHotKeys) {
    // A window's shortcuts work while any window of the program is active.
    for (auto* s : w->findChildren<QShortcut*>(QStringLiteral("hotkey"), Qt::FindDirectChildrenOnly)) delete s;
    for (const WindowState::HotKey& h : st->hotKeys) {
      const bool letterOrDigit = (h.key >= '0' && h.key <= '9') || (h.key >= 'A' && h.key <= 'Z');
      if (!letterOrDigit) continue;
      Qt::KeyboardModifiers mods;
      if (h.modifiers & MOD_CONTROL) mods |= Qt::ControlModifier;
      if (h.modifiers & MOD_ALT) mods |= Qt::AltModifier;
      if (h.modifiers & MOD_SHIFT) mods |= Qt::ShiftModifier;
      auto* shortcut = new QShortcut(QKeySequence(QKeyCombination(mods, Qt::Key(h.key))), w);
      shortcut->setObjectName(QStringLiteral("hotkey"));
      shortcut->setContext(Qt::ApplicationShortcut);
      QObject::connect(shortcut, &QShortcut::activated, shortcut,
                       [hwnd, m = h.modifiers, k = h.key] { PressHotKey(hwnd, m, k); });
    }
  }
  if (changes & kChangeStyle) {
    // Dropped files reach the window's client area, whatever lies under them.
    if (QWidget* client = impl.clients.count(hwnd) ? impl.clients[hwnd].data() : nullptr) {
      client->setAcceptDrops(st->acceptFiles);
      for (auto* edit : client->findChildren<QLineEdit*>()) edit->setAcceptDrops(!st->acceptFiles);
    }
    const bool ro = (st->style & ES_READONLY) != 0;
    if (auto* e = qobject_cast<QLineEdit*>(w)) {
      e->setReadOnly(ro);
      // A masked edit echoes only the mask; Qt keeps no copy on its clipboard.
      e->setEchoMode((st->style & ES_PASSWORD) ? QLineEdit::Password : QLineEdit::Normal);
    }
    if (auto* p = qobject_cast<QPlainTextEdit*>(w)) p->setReadOnly(ro || st->kind == ControlKind::RichEdit);
    if (auto* p =
            qobject_cast<QPlainTextEdit*>(w) ? static_cast<QAbstractScrollArea*>(w) : dynamic_cast<LinesView*>(w)) {
      p->setVerticalScrollBarPolicy((st->style & WS_VSCROLL) ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
      p->setHorizontalScrollBarPolicy((st->style & WS_HSCROLL) ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
    }
    if (auto* l = qobject_cast<QLabel*>(w)) {
      Qt::Alignment a =
          (st->style & SS_CENTER) ? Qt::AlignHCenter : ((st->style & SS_RIGHT) ? Qt::AlignRight : Qt::AlignLeft);
      a |= (st->style & SS_CENTERIMAGE) ? Qt::AlignVCenter : Qt::AlignTop;
      l->setAlignment(a);
      l->setWordWrap(true);
    }
  }
  if (changes & kChangeFont) {
    QFont font =
        st->fontFace == "Lucida Console" ? QFontDatabase::systemFont(QFontDatabase::FixedFont) : QApplication::font();
    if (st->fontFace == "Lucida Console" && st->fontHeight > 0)
      font.setPixelSize(st->fontHeight);
    else if (st->fontHeight > 0)
      font.setPointSize(st->fontHeight);
    font.setUnderline(st->underline);
    // A control's font is whole, as a window system's font handle is: none of
    // it comes from the control it stands in (a tab row's condensed type stays
    // on its tabs, off the pages under them).
    font.setResolveMask(QFont::AllPropertiesResolved);
    w->setFont(font);
  }
  if (changes & kChangeColour) {
    QPalette pal = w->palette();
    // Colour 0 is the default text colour: a control that had another one
    // (a link set back to plain text) returns to it.
    // A disabled control keeps the style's disabled text, so it reads as disabled.
    const QPalette plain = QApplication::palette(w);
    for (const QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text}) {
      for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive})
        pal.setColor(group, role, st->textColour ? Colour(st->textColour) : plain.color(group, role));
      pal.setColor(QPalette::Disabled, role, plain.color(QPalette::Disabled, role));
    }
    if (st->backColour != 0xFFFFFFFF) {
      pal.setColor(QPalette::Base, Colour(st->backColour));
      pal.setColor(QPalette::Window, Colour(st->backColour));
    }
    w->setPalette(pal);
  }
  if (changes & kChangeTooltip) w->setToolTip(Q(st->tooltip));
  if ((changes & kChangeMenu) && impl.menuBars.count(hwnd)) RebuildMenuBar(hwnd);
  if (changes & kChangeEnabled) w->setEnabled(st->enabled);
  if (changes & kChangeVisible) w->setVisible(st->visible);
  if (changes == 0) w->update();
  --impl.syncing;
}

void QtHost::RebuildMenuBar(HWND hwnd) {
  WindowState* st = GetState(hwnd);
  QMenuBar* bar = m_impl->menuBars[hwnd];
  if (!st || !bar) return;
  bar->clear();
  CMenu* menu = st->menu;
  bar->setVisible(menu != nullptr);
  if (!menu) return;
  for (int pos = 0; pos < menu->GetMenuItemCount(); ++pos) {
    CString text;
    menu->GetMenuString(static_cast<UINT>(pos), text, MF_BYPOSITION);
    if (CMenu* popup = menu->GetSubMenu(pos)) {
      QMenu* q = bar->addMenu(Q(text.str()));
      // filled when opened, so checks and grey states are current
      QObject::connect(q, &QMenu::aboutToShow, [q, hwnd, pos] {
        q->clear();
        WindowState* state = GetState(hwnd);
        CMenu* now = state && state->menu ? state->menu->GetSubMenu(pos) : nullptr;
        if (now) FillMenu(*q, *now);
      });
      QObject::connect(q, &QMenu::triggered, [hwnd](QAction* a) { ui::ChooseMenuCommand(hwnd, a->data().toUInt()); });
      // The window hears which item the pointer rests on, and when the menu goes.
      QObject::connect(q, &QMenu::hovered, [hwnd](QAction* a) {
        if (const UINT id = a->data().toUInt()) ui::HighlightMenuItem(hwnd, id);
      });
      QObject::connect(q, &QMenu::aboutToHide, [hwnd] { ui::CloseMenu(hwnd); });
      FillMenu(*q, *popup);
    } else {
      QAction* a = bar->addAction(Q(text.str()));
      const UINT id = menu->GetMenuItemID(pos);
      QObject::connect(a, &QAction::triggered, [hwnd, id] { ui::ChooseMenuCommand(hwnd, id); });
    }
  }
  Sync(hwnd, kChangeGeometry);
}

void QtHost::FocusChanged(HWND hwnd) {
  if (QWidget* w = WidgetOf(hwnd); w && !w->hasFocus()) {
    ++m_impl->syncing;
    w->setFocus(Qt::OtherFocusReason);
    --m_impl->syncing;
  }
}

void QtHost::ModalStarted(CDialog& dialog) {
  if (QWidget* w = WidgetOf(dialog.m_hWnd)) {
    w->setWindowModality(Qt::ApplicationModal);
    w->show();
    w->raise();
  }
}

void QtHost::ProcessEvents(int) { QCoreApplication::processEvents(QEventLoop::AllEvents); }

int QtHost::MessageBox(HWND owner, const std::string& text, const std::string& caption, UINT type) {
  QMessageBox box(WidgetOf(owner));
  box.setText(Q(text));
  box.setWindowTitle(Q(caption));
  switch (type & MB_ICONMASK) {
    case MB_ICONERROR:
      box.setIcon(QMessageBox::Critical);
      break;
    case MB_ICONQUESTION:
      box.setIcon(QMessageBox::Question);
      break;
    case MB_ICONWARNING:
      box.setIcon(QMessageBox::Warning);
      break;
    case MB_ICONINFORMATION:
      box.setIcon(QMessageBox::Information);
      break;
    default:
      break;
  }
  std::vector<std::pair<QMessageBox::StandardButton, int>> buttons;
  switch (type & MB_TYPEMASK) {
    case MB_OKCANCEL:
      buttons = {{QMessageBox::Ok, IDOK}, {QMessageBox::Cancel, IDCANCEL}};
      break;
    case MB_ABORTRETRYIGNORE:
      buttons = {{QMessageBox::Abort, IDABORT}, {QMessageBox::Retry, IDRETRY}, {QMessageBox::Ignore, IDIGNORE}};
      break;
    case MB_YESNOCANCEL:
      buttons = {{QMessageBox::Yes, IDYES}, {QMessageBox::No, IDNO}, {QMessageBox::Cancel, IDCANCEL}};
      break;
    case MB_YESNO:
      buttons = {{QMessageBox::Yes, IDYES}, {QMessageBox::No, IDNO}};
      break;
    case MB_RETRYCANCEL:
      buttons = {{QMessageBox::Retry, IDRETRY}, {QMessageBox::Cancel, IDCANCEL}};
      break;
    default:
      buttons = {{QMessageBox::Ok, IDOK}};
      break;
  }
  QMessageBox::StandardButtons set;
  for (const auto& b : buttons) set |= b.first;
  box.setStandardButtons(set);
  const size_t def = (type & MB_DEFBUTTON2) && buttons.size() > 1 ? 1 : 0;
  box.setDefaultButton(buttons[def].first);
  const int r = box.exec();
  for (const auto& b : buttons)
    if (r == b.first) return b.second;
  return (type & MB_TYPEMASK) == MB_OK ? IDOK : IDCANCEL;
}

std::string QtHost::ConvertFilter(const std::string& filter) {
  std::vector<std::string> parts;
  std::string current;
  for (char c : filter) {
    if (c == '|') {
      parts.push_back(current);
      current.clear();
    } else
      current.push_back(c);
  }
  if (!current.empty()) parts.push_back(current);
  std::string out;
  for (size_t i = 0; i + 1 < parts.size(); i += 2) {
    if (parts[i].empty()) break;
    std::string patterns = parts[i + 1];
    for (char& c : patterns)
      if (c == ';') c = ' ';
    std::string entry = parts[i];
    if (entry.find('(') == std::string::npos)
      entry += " (" + patterns + ")";
    else
      entry = entry.substr(0, entry.find('(')) + "(" + patterns + ")";
    if (!out.empty()) out += ";;";
    out += entry;
  }
  return out;
}

bool QtHost::FileDialog(FileDialogRequest& request) {
  QFileDialog dlg(WidgetOf(request.owner), Q(request.title), Q(request.initialFolder),
                  Q(ConvertFilter(request.filter)));
  dlg.setAcceptMode(request.open ? QFileDialog::AcceptOpen : QFileDialog::AcceptSave);
  dlg.setFileMode(request.pickFolder ? QFileDialog::Directory
                  : request.open     ? QFileDialog::ExistingFile
                                     : QFileDialog::AnyFile);
  if (request.pickFolder) dlg.setOption(QFileDialog::ShowDirsOnly, true);
  if (!request.defaultExtension.empty()) dlg.setDefaultSuffix(Q(request.defaultExtension));
  if (!request.fileName.empty()) dlg.selectFile(Q(request.fileName));
  if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty()) return false;
  request.path = S(dlg.selectedFiles().front());
  return true;
}

UINT QtHost::TrackPopupMenu(const CMenu& menu, HWND owner, CPoint p) {
  QMenu q(WidgetOf(owner));
  FillMenu(q, menu);
  QAction* chosen = q.exec(QPoint(p.x, p.y));
  return chosen ? chosen->data().toUInt() : 0;
}

bool QtHost::GetClipboardText(std::string& text, bool& hasText) {
  const QString t = QGuiApplication::clipboard()->text();
  hasText = !t.isEmpty();
  text = S(t);
  return true;
}

bool QtHost::SetClipboardText(const std::string& text) {
  QGuiApplication::clipboard()->setText(Q(text));
  return true;
}

int QtHost::OpenUrl(const std::string& url) {
  if (url.empty()) return 2;
  return QDesktopServices::openUrl(QUrl::fromUserInput(Q(url))) ? 42 : 31;
}

void QtHost::Beep(UINT) { QApplication::beep(); }

void QtHost::ShowTip(HWND owner, CPoint screenPoint, const std::string& text) {
  QToolTip::showText(QPoint(screenPoint.x, screenPoint.y), Q(text), WidgetOf(owner));
}

void QtHost::HideTip(HWND) { QToolTip::hideText(); }

CSize QtHost::MeasureText(HWND hwnd, const std::string& text) {
  QWidget* w = WidgetOf(hwnd);
  const QFontMetrics m(w ? w->font() : QApplication::font());
  const QRect r = m.boundingRect(QRect(0, 0, 100000, 100000), Qt::AlignLeft | Qt::AlignTop, EditText(text));
  return CSize(text.empty() ? 0 : r.width(), text.empty() ? m.height() : r.height());
}

CRect QtHost::TabItemRect(HWND tab, int index) {
  auto* bar = qobject_cast<QTabBar*>(WidgetOf(tab));
  if (!bar || index < 0 || index >= bar->count()) return IUiHost::TabItemRect(tab, index);
  const QRect r = bar->tabRect(index);
  return CRect(r.left(), r.top(), r.right() + 1, r.bottom() + 1);
}

CRect QtHost::ScreenRect() {
  QScreen* s = QGuiApplication::primaryScreen();
  if (!s) return CRect(0, 0, 1920, 1080);
  const QRect g = s->geometry();
  return CRect(g.left(), g.top(), g.left() + g.width(), g.top() + g.height());
}

int QtHost::PanelHeight() {
  QScreen* s = QGuiApplication::primaryScreen();
  return s ? s->geometry().height() - s->availableGeometry().height() : 0;
}

}  // namespace quillon::ui
