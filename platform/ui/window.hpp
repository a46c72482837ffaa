#pragma once
// The retained window model. A window is state in a process-wide table,
// addressed by an HWND; a CWnd object is the code that receives its messages
// (several objects may wrap one window over time, as with subclassing). Control
// behaviour (edit, buttons, lists...) is the default window procedure of the
// window's kind. Backends learn of every change through the host interface.
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/os/cstring.hpp"
#include "platform/ui/message_map.hpp"
#include "platform/ui/resources.hpp"
#include "platform/ui/win_types.hpp"

class CWnd;
class CMenu;

namespace quillon::ui {

class UiQueue;

struct ScrollBarState {
  int nMin = 0;
  int nMax = 0;
  UINT nPage = 0;
  int nPos = 0;
};

// The text of a read-only view given a line at a time: a view of much text (the
// hex dump of a whole flash) keeps only this, and the window system asks for
// the lines it draws. Each line carries its own line break, so the lines put
// together are the view's text.
struct LineSource {
  size_t count = 0;
  std::function<std::string(size_t)> line;
};

struct WindowState {
  HWND hwnd = nullptr;
  HWND parent = nullptr;
  ControlKind kind = ControlKind::Window;
  int id = 0;
  std::string text;
  std::shared_ptr<const LineSource> lines;  // set: the text is these lines (text stays empty)
  CRect rect;  // pixels: relative to the parent's client area, screen for top-level windows
  DWORD style = 0;
  bool visible = false;
  bool enabled = true;
  bool redraw = true;
  // buttons
  int check = BST_UNCHECKED;
  // edits: byte offsets into text
  int selStart = 0;
  int selEnd = 0;
  std::string undoText;
  bool canUndo = false;
  // lists, combos, tabs
  std::vector<std::string> items;
  int curSel = -1;
  // list controls: columns, rows of cell texts, row check boxes, LVS_EX_ styles
  struct ListColumn {
    std::string title;
    int width = 0;
  };
  std::vector<ListColumn> columns;
  std::vector<std::vector<std::string>> rows;
  std::vector<int> rowChecks;
  DWORD listExStyle = 0;
  // progress bars and spins
  int rangeMin = 0;
  int rangeMax = 100;
  int pos = 0;
  // scrolling of the contents
  ScrollBarState vscroll;
  ScrollBarState hscroll;
  CPoint scrolled;
  std::string fontFace;
  int fontHeight = 0;
  COLORREF textColour = 0;
  COLORREF backColour = 0xFFFFFFFF;  // none: the control's usual background
  bool underline = false;
  std::string tooltip;
  // edits with ES_PASSWORD: the echo character (0: the text shows)
  unsigned passwordChar = 0;
  // spins: acceleration steps (UDM_SETACCEL)
  std::vector<UDACCEL> accel{UDACCEL{}};
  std::vector<HWND> children;       // creation order
  CWnd* wnd = nullptr;              // message receiver; null: the kind's default procedure
  std::unique_ptr<CWnd> temporary;  // wrapper handed out by CWnd::FromHandle when nothing is attached
  CMenu* menu = nullptr;
  std::unique_ptr<CMenu> systemMenu;  // created on first request
  std::shared_ptr<UiQueue> queue;
  void* hostData = nullptr;  // owned by the backend
  bool acceptFiles = false;  // DragAcceptFiles: dropped files arrive as WM_DROPFILES
  // Shortcuts of the window (RegisterHotKey): pressed while any window of the
  // program is active, they arrive as WM_HOTKEY.
  struct HotKey {
    int id = 0;
    UINT modifiers = 0;
    UINT key = 0;
  };
  std::vector<HotKey> hotKeys;
  WindowState();
  ~WindowState();
};

enum Change : unsigned {
  kChangeText = 1u << 0,
  kChangeGeometry = 1u << 1,
  kChangeVisible = 1u << 2,
  kChangeEnabled = 1u << 3,
  kChangeCheck = 1u << 4,
  kChangeItems = 1u << 5,
  kChangeSelection = 1u << 6,
  kChangeRange = 1u << 7,
  kChangeStyle = 1u << 8,
  kChangeScroll = 1u << 9,
  kChangeFont = 1u << 10,
  kChangeColour = 1u << 11,
  kChangeMenu = 1u << 12,
  kChangeTooltip = 1u << 13,
  kChangeHotKeys = 1u << 14,
};

// Window table. State is touched only on the window's own thread; lookups are safe anywhere.
WindowState* GetState(HWND hwnd);
HWND CreateWindowState(ControlKind kind, HWND parent, int id, std::string text, const CRect& rect, DWORD style,
                       CWnd* wnd);
void NotifyChanged(HWND hwnd, unsigned what);
// A window's text: its lines put together when it has a line source.
std::string WindowText(const WindowState& st);
HWND FindChild(HWND parent, int id);
// Sends WM_COMMAND (code, id) from a control to its parent.
void NotifyParent(HWND control, UINT code);
// The kind's default behaviour for a message.
LRESULT DefaultWindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
// Calls the window's receiver (or the default procedure) on this thread.
LRESULT DispatchToWindow(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
// Visible and enabled, with every ancestor.
bool IsEffectivelyEnabled(HWND hwnd);
bool IsEffectivelyVisible(HWND hwnd);
void SetWindowTextDirect(HWND hwnd, const std::string& text);
// Destroys a window and its children (WM_DESTROY, children, WM_NCDESTROY).
void DestroyWindowTreeFromOwner(HWND hwnd);

// ---- message queues, one per UI thread ----

// Processes one queued item of this thread (sent messages first, then posted
// messages and tasks in order, then due timers), waiting up to waitMs for one.
bool PumpMessage(int waitMs);
// Processes everything that is ready now; returns how many items ran.
int PumpPending();
// Pumps until done() is true or timeoutMs passes (-1: no limit); true when done.
bool PumpUntil(const std::function<bool()>& done, int timeoutMs);
// Waits for done() while answering messages sent to this thread from other
// threads (nothing else runs); true when done, false after timeoutMs (-1: no limit).
bool PumpingWait(const std::function<bool()>& done, int timeoutMs);
// Runs fn on this thread's queue, in order with posted messages.
void PostTask(std::function<void()> fn);
// Runs fn on the thread that owns hwnd; false when the window is gone.
bool PostTask(HWND hwnd, std::function<void()> fn);
// Runs fn on the thread of the given window and waits for it (answered like a
// sent message); runs at once when called on that thread. False when the
// window is gone before fn ran.
bool SendTask(HWND hwnd, const std::function<void()>& fn);
// Sends with a limit; false (and *result 0) when the window is gone or the
// time passed before an answer.
bool SendMessageTimeout(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, int timeoutMs, LRESULT* result);
// True when this thread has a message queue with windows or items.
bool ThisThreadHasQueue();

// ---- input, as the user would give it (used by the headless tests and by backends) ----

// Passes a message through PreTranslateMessage of the window and its ancestors,
// the dialog keys (Enter, Esc), then to the window. False when something swallowed it.
bool DeliverInput(const MSG& msg);
// A left click on a control: nothing when it or an ancestor is disabled or
// hidden; otherwise focus moves to it (kill-focus of the old control first)
// and the control reacts (button notification, check toggle...).
bool Click(HWND hwnd);
bool ClickDlgItem(const CWnd& dialog, int id);
void RightClick(HWND hwnd, CPoint screenPoint);
void TypeText(HWND hwnd, std::string_view text);
// A key press and release; ctrl holds the Control key down meanwhile.
void PressKey(HWND hwnd, UINT vk, bool ctrl = false);
bool SelectComboItem(HWND combo, int index);
bool SelectListItem(HWND list, int index);
bool SelectTab(HWND tab, int index);
bool SpinDelta(HWND spin, int delta);
void MouseMove(HWND hwnd, CPoint clientPoint);
// Files dropped at a point of a window's client area: WM_DROPFILES to the
// window, or to the nearest ancestor that accepts files (the point then in that
// ancestor's client area); false when none accepts them or the list is empty.
bool DropFiles(HWND hwnd, CPoint clientPoint, const std::vector<std::string>& files);
// A registered shortcut pressed (modifiers MOD_*, key a virtual-key code): WM_HOTKEY
// to the window, or to the nearest ancestor, that registered it; false when none did.
bool PressHotKey(HWND hwnd, UINT modifiers, UINT key);
// A resize by the user's frame drag: asks WM_GETMINMAXINFO for the limits,
// clamps the size to them and resizes.
void ResizeByUser(HWND hwnd, int width, int height);
// Chooses a command of the window's system menu (sent as WM_SYSCOMMAND).
bool ChooseSystemCommand(HWND hwnd, UINT id);
// Pops a top-level window's system menu at a screen point; the command chosen
// goes to the window as WM_SYSCOMMAND. False when there is no menu or nothing
// was chosen.
bool ShowSystemMenu(HWND hwnd, CPoint screenPoint);
// Chooses a menu command of the window's menu; false when disabled or absent.
bool ChooseMenuCommand(HWND hwnd, UINT id);
// The user rests on an item of the window's open menu (WM_MENUSELECT with the
// item's flags, greyed ones too); false when the menu has no such item.
bool HighlightMenuItem(HWND hwnd, UINT id);
// The window's menu closed without a choice: WM_MENUSELECT (0xFFFF, no menu),
// then WM_EXITMENULOOP.
void CloseMenu(HWND hwnd);

// Name used as the default message-box caption.
void SetAppName(const std::string& name);
const std::string& AppName();

}  // namespace quillon::ui

// ---- Win32-shaped free functions ----
BOOL PostMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
LRESULT SendMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
BOOL IsWindow(HWND hwnd);
// Window-level shortcuts: one id per window, one window per key combination
// among a window's own; FALSE when the id or the combination is taken there.
BOOL RegisterHotKey(HWND hwnd, int id, UINT modifiers, UINT key);
BOOL UnregisterHotKey(HWND hwnd, int id);
HWND GetFocus();
HWND SetFocus(HWND hwnd);
UINT_PTR SetTimer(HWND hwnd, UINT_PTR id, UINT elapseMs, void* unused = nullptr);
BOOL KillTimer(HWND hwnd, UINT_PTR id);
short GetKeyState(int vk);
// The mouse position in screen coordinates (moved by ui::MouseMove or the backend).
BOOL GetCursorPos(POINT* point);
void SetCursorPos(int x, int y);
int MessageBox(HWND owner, const char* text, const char* caption, UINT type);
int AfxMessageBox(const char* text, UINT type = MB_OK);
void MessageBeep(UINT type);
int GetSystemMetrics(int index);
constexpr int SM_CXSCREEN = 0, SM_CYSCREEN = 1;

class CCmdTarget {
 public:
  virtual ~CCmdTarget() = default;
  static const quillon::ui::MessageMap* GetThisMessageMap();
  virtual const quillon::ui::MessageMap* GetMessageMap() const;
};

class CWnd : public CCmdTarget {
 public:
  HWND m_hWnd = nullptr;

  CWnd() = default;
  CWnd(const CWnd&) = delete;
  CWnd& operator=(const CWnd&) = delete;
  ~CWnd() override;

  static CWnd* FromHandle(HWND hwnd);
  HWND GetSafeHwnd() const { return m_hWnd; }
  operator HWND() const { return m_hWnd; }

  // Creates a child control of the given kind (rect in pixels, parent's client coordinates).
  BOOL CreateControl(quillon::ui::ControlKind kind, const char* text, DWORD style, const CRect& rect, CWnd* parent,
                     UINT id);
  BOOL SubclassWindow(HWND hwnd);
  BOOL SubclassDlgItem(UINT id, CWnd* parent);
  HWND UnsubclassWindow();
  virtual BOOL DestroyWindow();

  virtual LRESULT WindowProc(UINT msg, WPARAM wParam, LPARAM lParam);
  virtual LRESULT DefWindowProc(UINT msg, WPARAM wParam, LPARAM lParam);
  virtual BOOL PreTranslateMessage(MSG* msg);
  virtual BOOL OnCommand(WPARAM wParam, LPARAM lParam);
  virtual BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result);
  virtual void PreSubclassWindow() {}
  virtual void PostNcDestroy() {}
  BOOL OnWndMsg(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* result);
  // Passes a command to the map (id and notification code); true when handled.
  BOOL OnCmdMsg(UINT id, UINT code, WPARAM wParam, LPARAM lParam);

  LRESULT SendMessage(UINT msg, WPARAM wParam = 0, LPARAM lParam = 0) const;
  BOOL PostMessage(UINT msg, WPARAM wParam = 0, LPARAM lParam = 0) const;

  int GetDlgCtrlID() const;
  CWnd* GetDlgItem(int id) const;
  CWnd* GetParent() const;
  void SetWindowText(const char* text);
  // The text as lines drawn on demand (read-only views); SetWindowText drops them.
  void SetLines(std::shared_ptr<const quillon::ui::LineSource> lines);
  void SetWindowText(const std::string& text) { SetWindowText(text.c_str()); }
  void GetWindowText(CString& out) const;
  CString GetWindowTextString() const;
  int GetWindowTextLength() const;
  void SetDlgItemText(int id, const char* text);
  void GetDlgItemText(int id, CString& out) const;
  UINT IsDlgButtonChecked(int id) const;
  void CheckDlgButton(int id, UINT check);
  BOOL EnableWindow(BOOL enable = TRUE);
  void DragAcceptFiles(BOOL accept = TRUE);
  BOOL IsWindowEnabled() const;
  BOOL ShowWindow(int cmd);
  BOOL IsWindowVisible() const;
  DWORD GetStyle() const;
  BOOL ModifyStyle(DWORD remove, DWORD add, UINT flags = 0);
  void MoveWindow(int x, int y, int width, int height, BOOL repaint = TRUE);
  void MoveWindow(const CRect& rect, BOOL repaint = TRUE);
  void GetWindowRect(CRect* rect) const;
  void GetClientRect(CRect* rect) const;
  void ScreenToClient(CRect* rect) const;
  void ClientToScreen(CRect* rect) const;
  void ScreenToClient(CPoint* point) const;
  void Invalidate(BOOL erase = TRUE);
  void InvalidateRect(const CRect* rect, BOOL erase = TRUE);
  void UpdateWindow() {}
  void RedrawWindow() {}
  CWnd* SetFocus();
  UINT_PTR SetTimer(UINT_PTR id, UINT elapseMs, void* unused = nullptr);
  BOOL KillTimer(UINT_PTR id);
  int MessageBox(const char* text, const char* caption = nullptr, UINT type = MB_OK);
  BOOL SetScrollInfo(int bar, const SCROLLINFO* info, BOOL redraw = TRUE);
  BOOL GetScrollInfo(int bar, SCROLLINFO* info, UINT mask = SIF_ALL) const;
  int SetScrollPos(int bar, int pos, BOOL redraw = TRUE);
  int GetScrollPos(int bar) const;
  void ScrollWindow(int dx, int dy);
  CMenu* GetMenu() const;
  BOOL SetMenu(CMenu* menu);
  // The window's system menu, made on first request: Close for a top-level
  // window (revert TRUE drops what was added and returns null).
  CMenu* GetSystemMenu(BOOL revert);
  void SetFont(const char* face, int height);
  void SetTextColour(COLORREF colour);
  void SetBackColour(COLORREF colour);
  void SetUnderline(bool underline);
  void SetToolTip(const std::string& text);

 protected:
  // Default handling of the scroll messages (nothing beyond the bar's own state).
  void DefaultScroll(int bar, UINT code, UINT pos);
};

template <class C>
quillon::ui::MessageMapEntry quillon::ui::MapContextMenu(void (C::*fn)(CWnd*, CPoint)) {
  return {MessageMapEntry::Type::Message,
          WM_CONTEXTMENU,
          0,
          0,
          false,
          [fn](CCmdTarget& t, UINT, WPARAM w, LPARAM l, LRESULT& r) {
            const auto ul = static_cast<std::uintptr_t>(l);
            (static_cast<C&>(t).*fn)(CWnd::FromHandle(reinterpret_cast<HWND>(w)),
                                     CPoint(static_cast<short>(LOWORD(ul)), static_cast<short>(HIWORD(ul))));
            r = 0;
            return true;
          }};
}
