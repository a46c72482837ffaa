/*
 * Keeps the table of live windows and implements CWnd, the object through which code handles one.
 * A handle is only a key into that table, and GetState turns it into the window's state, or null
 * once the window is gone. Messages come in through DispatchToWindow, pass the attached CWnd's
 * message maps, and end in DefaultWindowProc if no handler takes them. Setters write the state
 * first and then report the kind of change to the host through NotifyChanged. Destruction runs
 * through DestroyTree, which sends the last messages, unlinks the window and frees its state.
 */
#include "platform/ui/window.hpp"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <unordered_map>

#include "platform/ui/controls.hpp"
#include "platform/ui/list_ctrl.hpp"
#include "platform/ui/host.hpp"
#include "platform/ui/menu.hpp"
#include "platform/ui/queue.hpp"

namespace quillon::ui {

namespace detail {
void ForgetFocus(HWND hwnd);
}

WindowState::WindowState() = default;
WindowState::~WindowState() = default;

namespace {

struct Registry {
  std::mutex mutex;
  std::unordered_map<HWND, std::unique_ptr<WindowState>> windows;
  // Handles are numbers that count up and are not reused: 0x10000, then 0x10010. A handle kept
  // past its window's end is therefore not found, rather than naming a newer window.
  std::uintptr_t next = 0x10000;
};

Registry& Windows() {
  static Registry* registry = new Registry;  // outlives every static CWnd
  return *registry;
}

std::string& AppNameStorage() {
  static std::string name = "Quillon";
  return name;
}

// Takes the window down in a fixed order: WM_DESTROY reaches a parent before its children,
// WM_NCDESTROY comes after they are gone, and only then does the handle leave the table.
void DestroyTree(HWND hwnd) {
  WindowState* st = GetState(hwnd);
  if (!st) return;
  DispatchToWindow(hwnd, WM_DESTROY, 0, 0);
  // A copy, because each child takes itself out of st->children as it goes.
  const std::vector<HWND> children = st->children;
  for (HWND child : children) DestroyTree(child);
  // Handlers run for the children may have destroyed this window as well. The state is looked up
  // again, and if it is gone the nested call has already done the rest.
  st = GetState(hwnd);
  if (!st) return;
  detail::ForgetFocus(hwnd);
  Host().WindowDestroying(hwnd);
  if (st->queue) st->queue->ForgetWindow(hwnd);
  DispatchToWindow(hwnd, WM_NCDESTROY, 0, 0);
  st = GetState(hwnd);
  if (!st) return;
  if (WindowState* parent = GetState(st->parent)) {
    auto& c = parent->children;
    c.erase(std::remove(c.begin(), c.end(), hwnd), c.end());
  }
  CWnd* wnd = st->wnd;
  // The state is moved out under the lock but freed when the function returns, after the lock is
  // released. Freeing it runs the destructors of what it owns, such as the temporary wrapper, and
  // those must not run under the mutex that GetState needs.
  std::unique_ptr<WindowState> dead;
  {
    Registry& r = Windows();
    std::lock_guard<std::mutex> lock(r.mutex);
    auto it = r.windows.find(hwnd);
    if (it != r.windows.end()) {
      dead = std::move(it->second);
      r.windows.erase(it);
    }
  }
  if (dead && dead->temporary) dead->temporary->m_hWnd = nullptr;
  if (wnd) {
    wnd->m_hWnd = nullptr;
    wnd->PostNcDestroy();
  }
}

}  // namespace

// The lock covers only the lookup. The pointer stays good while the window lives, since the table
// holds each state by unique_ptr and its growth doesn't move it; it ends with the window, which a
// message handler can bring about.
WindowState* GetState(HWND hwnd) {
  if (!hwnd) return nullptr;
  Registry& r = Windows();
  std::lock_guard<std::mutex> lock(r.mutex);
  const auto it = r.windows.find(hwnd);
  return it == r.windows.end() ? nullptr : it->second.get();
}

std::shared_ptr<UiQueue> WindowQueue(HWND hwnd) {
  if (!hwnd) return nullptr;
  Registry& r = Windows();
  std::lock_guard<std::mutex> lock(r.mutex);
  const auto it = r.windows.find(hwnd);
  return it == r.windows.end() ? nullptr : it->second->queue;
}

// Only records the window; telling the host and sending WM_CREATE is left to the caller, as in
// CreateControl. The window belongs to the thread that calls this, because it is tied to that
// thread's queue.
HWND CreateWindowState(ControlKind kind, HWND parent, int id, std::string text, const CRect& rect, DWORD style,
                       CWnd* wnd) {
  auto st = std::make_unique<WindowState>();
  st->kind = kind;
  st->parent = parent;
  st->id = id;
  st->text = std::move(text);
  st->rect = rect;
  st->style = style;
  st->visible = (style & WS_VISIBLE) != 0;
  st->enabled = (style & WS_DISABLED) == 0;
  st->wnd = wnd;
  st->queue = ThisThreadQueue();
  if (kind == ControlKind::Spin) {
    st->rangeMin = 0;
    st->rangeMax = 100;
  }
  HWND hwnd;
  {
    Registry& r = Windows();
    std::lock_guard<std::mutex> lock(r.mutex);
    hwnd = reinterpret_cast<HWND>(r.next);
    r.next += 0x10;
    st->hwnd = hwnd;
    r.windows.emplace(hwnd, std::move(st));
  }
  // Done after the lock is released, since GetState locks the same mutex. Children are listed in
  // creation order.
  if (WindowState* p = GetState(parent)) p->children.push_back(hwnd);
  return hwnd;
}

void NotifyChanged(HWND hwnd, unsigned what) {
  if (GetState(hwnd)) Host().WindowChanged(hwnd, what);
}

// A line source, when set, takes the place of the stored text. Its lines are joined with nothing
// in between, so "ab" and "cd" give "abcd" and any line breaks must come from the source.
std::string WindowText(const WindowState& st) {
  if (!st.lines) return st.text;
  std::string text;
  for (size_t i = 0; i < st.lines->count; ++i) text += st.lines->line(i);
  return text;
}

// Looks at direct children only and returns the first with that id, so of several controls sharing
// an id only the earliest in the list is reached.
HWND FindChild(HWND parent, int id) {
  WindowState* p = GetState(parent);
  if (!p) return nullptr;
  for (HWND c : p->children) {
    WindowState* cs = GetState(c);
    if (cs && cs->id == id) return c;
  }
  return nullptr;
}

// Packs the id into the low word and the code into the high word: id 1001 with EN_CHANGE (0x0300)
// gives 0x030003E9. Only 16 bits of the id survive, so -1 arrives as 0xFFFF.
void NotifyParent(HWND control, UINT code) {
  WindowState* st = GetState(control);
  if (!st || !st->parent) return;
  ::SendMessage(st->parent, WM_COMMAND, MAKEWPARAM(static_cast<unsigned>(st->id), code),
                reinterpret_cast<LPARAM>(control));
}

// Calls the window's code directly on the current thread, without the queue. Only an attached CWnd
// gets the message; a temporary wrapper from FromHandle doesn't count, and such a window falls to
// the default handling.
LRESULT DispatchToWindow(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  WindowState* st = GetState(hwnd);
  if (!st) return 0;
  if (st->wnd) return st->wnd->WindowProc(msg, wParam, lParam);
  return DefaultWindowProc(hwnd, msg, wParam, lParam);
}

// A window counts as enabled only if its whole chain of parents is. The last line tells a chain
// that was walked to its end from a handle that was not found, for which the loop doesn't run.
bool IsEffectivelyEnabled(HWND hwnd) {
  for (WindowState* st = GetState(hwnd); st; st = GetState(st->parent))
    if (!st->enabled) return false;
  return GetState(hwnd) != nullptr;
}

bool IsEffectivelyVisible(HWND hwnd) {
  for (WindowState* st = GetState(hwnd); st; st = GetState(st->parent))
    if (!st->visible) return false;
  return GetState(hwnd) != nullptr;
}

void SetWindowTextDirect(HWND hwnd, const std::string& text) {
  WindowState* st = GetState(hwnd);
  if (!st || st->text == text) return;
  st->text = text;
  NotifyChanged(hwnd, kChangeText);
}

void SetAppName(const std::string& name) { AppNameStorage() = name; }
const std::string& AppName() { return AppNameStorage(); }

}  // namespace quillon::ui

BOOL IsWindow(HWND hwnd) { return quillon::ui::GetState(hwnd) != nullptr; }

// ---- CCmdTarget ----

const quillon::ui::MessageMap* CCmdTarget::GetThisMessageMap() {
  static const quillon::ui::MessageMap map{nullptr, {}};
  return &map;
}
const quillon::ui::MessageMap* CCmdTarget::GetMessageMap() const { return GetThisMessageMap(); }

// ---- CWnd ----

CWnd::~CWnd() {
  if (!m_hWnd) return;
  quillon::ui::WindowState* st = quillon::ui::GetState(m_hWnd);
  // Only the object attached to the window may end it here; a temporary wrapper just drops its
  // handle.
  if (st && st->wnd == this) {
    if (st->parent && quillon::ui::GetState(st->parent) && st->kind != quillon::ui::ControlKind::Dialog) {
      st->wnd = nullptr;  // a subclassed control outlived by its dialog keeps its window
    } else {
      // Detached before the teardown, because the derived part of this object is already gone:
      // WM_DESTROY and the messages after it then go to the default handling instead of back into
      // this object.
      st->wnd = nullptr;
      const HWND hwnd = m_hWnd;
      m_hWnd = nullptr;
      quillon::ui::DestroyWindowTreeFromOwner(hwnd);
    }
  }
  m_hWnd = nullptr;
}

// Prefers the attached object; otherwise makes one wrapper and keeps it in the window's state, so
// repeated calls return the same pointer. The state owns the wrapper, which dies with the window
// and must not be deleted or kept beyond it.
CWnd* CWnd::FromHandle(HWND hwnd) {
  quillon::ui::WindowState* st = quillon::ui::GetState(hwnd);
  if (!st) return nullptr;
  if (st->wnd) return st->wnd;
  if (!st->temporary) {
    // A wrapper of the control's own class, so that callers may cast it.
    switch (st->kind) {
      case quillon::ui::ControlKind::Edit:
        st->temporary = std::make_unique<CEdit>();
        break;
      case quillon::ui::ControlKind::RichEdit:
        st->temporary = std::make_unique<CRichEditCtrl>();
        break;
      case quillon::ui::ControlKind::ComboBox:
        st->temporary = std::make_unique<CComboBox>();
        break;
      case quillon::ui::ControlKind::ListBox:
        st->temporary = std::make_unique<CListBox>();
        break;
      case quillon::ui::ControlKind::Spin:
        st->temporary = std::make_unique<CSpinButtonCtrl>();
        break;
      case quillon::ui::ControlKind::Tab:
        st->temporary = std::make_unique<CTabCtrl>();
        break;
      case quillon::ui::ControlKind::ListCtrl:
        st->temporary = std::make_unique<CListCtrl>();
        break;
      case quillon::ui::ControlKind::Progress:
        st->temporary = std::make_unique<CProgressCtrl>();
        break;
      case quillon::ui::ControlKind::Static:
      case quillon::ui::ControlKind::Icon:
        st->temporary = std::make_unique<CStatic>();
        break;
      default:
        if (quillon::ui::IsButtonKind(st->kind))
          st->temporary = std::make_unique<CButton>();
        else
          st->temporary = std::make_unique<CWnd>();
        break;
    }
    st->temporary->m_hWnd = hwnd;
  }
  return st->temporary.get();
}

BOOL CWnd::CreateControl(quillon::ui::ControlKind kind, const char* text, DWORD style, const CRect& rect, CWnd* parent,
                         UINT id) {
  if (m_hWnd) return FALSE;
  // The handle is stored before WM_CREATE is sent, so that a handler can already use this object's
  // methods. What WM_CREATE returns is ignored: a handler can't refuse the creation.
  m_hWnd = quillon::ui::CreateWindowState(kind, parent ? parent->m_hWnd : nullptr, static_cast<int>(id),
                                          text ? text : "", rect, style | (parent ? WS_CHILD : 0), this);
  quillon::ui::Host().WindowCreated(m_hWnd);
  quillon::ui::DispatchToWindow(m_hWnd, WM_CREATE, 0, 0);
  return TRUE;
}

BOOL CWnd::SubclassWindow(HWND hwnd) {
  quillon::ui::WindowState* st = quillon::ui::GetState(hwnd);
  if (!st || m_hWnd) return FALSE;
  st->wnd = this;
  m_hWnd = hwnd;
  PreSubclassWindow();
  return TRUE;
}

BOOL CWnd::SubclassDlgItem(UINT id, CWnd* parent) {
  if (!parent) return FALSE;
  const HWND child = quillon::ui::FindChild(parent->m_hWnd, static_cast<int>(id));
  return child ? SubclassWindow(child) : FALSE;
}

// Detaches without destroying: the window goes on with default handling. The check on st->wnd
// keeps this object from detaching another one that has since been attached.
HWND CWnd::UnsubclassWindow() {
  const HWND hwnd = m_hWnd;
  if (quillon::ui::WindowState* st = quillon::ui::GetState(hwnd); st && st->wnd == this) st->wnd = nullptr;
  m_hWnd = nullptr;
  return hwnd;
}

BOOL CWnd::DestroyWindow() {
  if (!m_hWnd) return FALSE;
  quillon::ui::DestroyWindowTreeFromOwner(m_hWnd);
  m_hWnd = nullptr;
  return TRUE;
}

LRESULT CWnd::WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) {
  LRESULT result = 0;
  if (!OnWndMsg(msg, wParam, lParam, &result)) result = DefWindowProc(msg, wParam, lParam);
  return result;
}

LRESULT CWnd::DefWindowProc(UINT msg, WPARAM wParam, LPARAM lParam) {
  return quillon::ui::DefaultWindowProc(m_hWnd, msg, wParam, lParam);
}

BOOL CWnd::PreTranslateMessage(MSG*) { return FALSE; }

// TRUE means that a handler took the message; otherwise WindowProc falls back to DefWindowProc.
// WM_COMMAND and WM_NOTIFY leave for their own routes before the loop, so a plain Message entry
// for either is not reached. The loop goes from the most derived class to its bases, and a handler
// that returns false lets the search go on.
BOOL CWnd::OnWndMsg(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* result) {
  LRESULT r = 0;
  if (msg == WM_COMMAND) {
    if (!OnCommand(wParam, lParam)) return FALSE;
    if (result) *result = 0;
    return TRUE;
  }
  if (msg == WM_NOTIFY) {
    if (!OnNotify(wParam, lParam, &r)) return FALSE;
    if (result) *result = r;
    return TRUE;
  }
  for (const quillon::ui::MessageMap* map = GetMessageMap(); map; map = map->base) {
    for (const auto& e : map->entries) {
      if (e.type == quillon::ui::MessageMapEntry::Type::Message && e.code == msg && e.fn(*this, 0, wParam, lParam, r)) {
        if (result) *result = r;
        return TRUE;
      }
    }
  }
  return FALSE;
}

BOOL CWnd::OnCommand(WPARAM wParam, LPARAM lParam) {
  const UINT id = LOWORD(wParam);
  const UINT code = HIWORD(wParam);
  const HWND control = reinterpret_cast<HWND>(lParam);
  // The control's own object gets the first try, through entries marked reflect and matched by
  // code alone. If none takes it, or lParam names no control, the command goes on to this window's
  // entries, where the id counts too.
  if (quillon::ui::WindowState* cs = quillon::ui::GetState(control); cs && cs->wnd && cs->wnd != this) {
    CWnd* child = cs->wnd;
    for (const quillon::ui::MessageMap* map = child->GetMessageMap(); map; map = map->base) {
      for (const auto& e : map->entries) {
        LRESULT r = 0;
        if (e.type == quillon::ui::MessageMapEntry::Type::Command && e.reflect && e.code == code &&
            e.fn(*child, id, wParam, lParam, r))
          return TRUE;
      }
    }
  }
  return OnCmdMsg(id, code, wParam, lParam);
}

BOOL CWnd::OnCmdMsg(UINT id, UINT code, WPARAM wParam, LPARAM lParam) {
  for (const quillon::ui::MessageMap* map = GetMessageMap(); map; map = map->base) {
    for (const auto& e : map->entries) {
      LRESULT r = 0;
      if (e.type == quillon::ui::MessageMapEntry::Type::Command && !e.reflect && e.code == code && id >= e.idFirst &&
          id <= e.idLast && e.fn(*this, id, wParam, lParam, r))
        return TRUE;
    }
  }
  return FALSE;
}

// Takes sender and code from the NMHDR and ignores wParam; handlers get 0 in its place.
BOOL CWnd::OnNotify(WPARAM, LPARAM lParam, LRESULT* result) {
  const NMHDR* hdr = reinterpret_cast<const NMHDR*>(lParam);
  if (!hdr) return FALSE;
  for (const quillon::ui::MessageMap* map = GetMessageMap(); map; map = map->base) {
    for (const auto& e : map->entries) {
      LRESULT r = 0;
      if (e.type == quillon::ui::MessageMapEntry::Type::Notify && e.code == hdr->code && hdr->idFrom >= e.idFirst &&
          hdr->idFrom <= e.idLast && e.fn(*this, static_cast<UINT>(hdr->idFrom), 0, lParam, r)) {
        if (result) *result = r;
        return TRUE;
      }
    }
  }
  return FALSE;
}

LRESULT CWnd::SendMessage(UINT msg, WPARAM wParam, LPARAM lParam) const {
  return ::SendMessage(m_hWnd, msg, wParam, lParam);
}
BOOL CWnd::PostMessage(UINT msg, WPARAM wParam, LPARAM lParam) const {
  return ::PostMessage(m_hWnd, msg, wParam, lParam);
}

int CWnd::GetDlgCtrlID() const {
  quillon::ui::WindowState* st = quillon::ui::GetState(m_hWnd);
  return st ? st->id : 0;
}
CWnd* CWnd::GetDlgItem(int id) const { return CWnd::FromHandle(quillon::ui::FindChild(m_hWnd, id)); }
CWnd* CWnd::GetParent() const {
  quillon::ui::WindowState* st = quillon::ui::GetState(m_hWnd);
  return st ? CWnd::FromHandle(st->parent) : nullptr;
}

// Goes through WM_SETTEXT, so an attached object can handle it, unlike SetLines, which writes the
// state directly. Null counts as empty text.
void CWnd::SetWindowText(const char* text) {
  ::SendMessage(m_hWnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text ? text : ""));
}
// Hands the text over to a source that is read on demand. The stored text, selection and undo are
// reset, as they belonged to the old content; passing null thus leaves an empty text.
void CWnd::SetLines(std::shared_ptr<const quillon::ui::LineSource> lines) {
  quillon::ui::WindowState* st = quillon::ui::GetState(m_hWnd);
  if (!st) return;
  st->lines = std::move(lines);
  st->text.clear();
  st->selStart = st->selEnd = 0;
  st->canUndo = false;
  quillon::ui::NotifyChanged(m_hWnd, quillon::ui::kChangeText);
}
void CWnd::GetWindowText(CString& out) const {
  quillon::ui::WindowState* st = quillon::ui::GetState(m_hWnd);
  out = CString(st ? quillon::ui::WindowText(*st) : std::string());
}
CString CWnd::GetWindowTextString() const {
  CString s;
  GetWindowText(s);
  return s;
}
int CWnd::GetWindowTextLength() const {
  quillon::ui::WindowState* st = quillon::ui::GetState(m_hWnd);
  return st ? static_cast<int>(quillon::ui::WindowText(*st).size()) : 0;
}
void CWnd::SetDlgItemText(int id, const char* text) {
  if (CWnd* c = GetDlgItem(id)) c->SetWindowText(text);
}
void CWnd::GetDlgItemText(int id, CString& out) const {
  if (CWnd* c = GetDlgItem(id))
    c->GetWindowText(out);
  else
    out.Empty();
}
UINT CWnd::IsDlgButtonChecked(int id) const {
  return static_cast<UINT>(::SendMessage(quillon::ui::FindChild(m_hWnd, id), BM_GETCHECK, 0, 0));
}
void CWnd::CheckDlgButton(int id, UINT check) {
  ::SendMessage(quillon::ui::FindChild(m_hWnd, id), BM_SETCHECK, check, 0);
}

// The result tells whether the window was disabled before, not whether the call worked: disabling
// an enabled window gives FALSE, doing it again TRUE. Children keep their own flags;
// IsEffectivelyEnabled adds the parents' state.
BOOL CWnd::EnableWindow(BOOL enable) {
  quillon::ui::WindowState* st = quillon::ui::GetState(m_hWnd);
  if (!st) return FALSE;
  const bool wasDisabled = !st->enabled;
  if (st->enabled != (enable != FALSE)) {
    st->enabled = enable != FALSE;
    if (!st->enabled)
      st->style |= WS_DISABLED;
    else
      st->style &= ~WS_DISABLED;
    quillon::ui::NotifyChanged(m_hWnd, quillon::ui::kChangeEnabled);
    ::SendMessage(m_hWnd, WM_ENABLE, enable ? 1 : 0, 0);
  }
  return wasDisabled;
}
void CWnd::DragAcceptFiles(BOOL accept) {
  quillon::ui::WindowState* st = quillon::ui::GetState(m_hWnd);
  if (!st || st->acceptFiles == (accept != FALSE)) return;
  st->acceptFiles = accept != FALSE;
  quillon::ui::NotifyChanged(m_hWnd, quillon::ui::kChangeStyle);
}
BOOL CWnd::IsWindowEnabled() const {
  quillon::ui::WindowState* st = quillon::ui::GetState(m_hWnd);
  return st && st->enabled;
}
BOOL CWnd::ShowWindow(int cmd) {
  quillon::ui::WindowState* st = quillon::ui::GetState(m_hWnd);
  if (!st) return FALSE;
  const bool was = st->visible;
  const bool now = cmd != SW_HIDE;
  if (was != now) {
    st->visible = now;
    if (now)
      st->style |= WS_VISIBLE;
    else
      st->style &= ~WS_VISIBLE;
    quillon::ui::NotifyChanged(m_hWnd, quillon::ui::kChangeVisible);
    ::SendMessage(m_hWnd, WM_SHOWWINDOW, now ? 1 : 0, 0);
  }
  return was;
}
BOOL CWnd::IsWindowVisible() const { return quillon::ui::IsEffectivelyVisible(m_hWnd); }
DWORD CWnd::GetStyle() const {
  quillon::ui::WindowState* st = quillon::ui::GetState(m_hWnd);
  return st ? st->style : 0;
}
BOOL CWnd::ModifyStyle(DWORD remove, DWORD add, UINT) {
  quillon::ui::WindowState* st = quillon::ui::GetState(m_hWnd);
  if (!st) return FALSE;
  const DWORD before = st->style;
  st->style = (st->style & ~remove) | add;
  if (before != st->style) quillon::ui::NotifyChanged(m_hWnd, quillon::ui::kChangeStyle);
  return before != st->style;
}
void CWnd::MoveWindow(int x, int y, int width, int height, BOOL repaint) {
  MoveWindow(CRect(x, y, x + width, y + height), repaint);
}
void CWnd::MoveWindow(const CRect& rect, BOOL) {
  quillon::ui::WindowState* st = quillon::ui::GetState(m_hWnd);
  if (!st) return;
  const CRect before = st->rect;
  st->rect = rect;
  if (before == rect) return;
  quillon::ui::NotifyChanged(m_hWnd, quillon::ui::kChangeGeometry);
  // Moving alone sends no WM_SIZE: (0,0,100,50) to (10,0,110,50) keeps the width at 100. Negative
  // sizes are raised to 0, because the 16-bit packing would turn -5 into 65531.
  if (before.Width() != rect.Width() || before.Height() != rect.Height())
    ::SendMessage(m_hWnd, WM_SIZE, 0,
                  MAKELPARAM(static_cast<unsigned>(std::max(0, rect.Width())),
                             static_cast<unsigned>(std::max(0, rect.Height()))));
}
void CWnd::GetWindowRect(CRect* rect) const {
  quillon::ui::WindowState* st = quillon::ui::GetState(m_hWnd);
  if (!rect) return;
  if (!st) {
    *rect = CRect();
    return;
  }
  CRect r = st->rect;
  // Rectangles are stored relative to the parent, so each ancestor's origin is added: a control at
  // (10,20) in a dialog at (100,200) lies at (110,220).
  for (quillon::ui::WindowState* p = quillon::ui::GetState(st->parent); p; p = quillon::ui::GetState(p->parent))
    r.OffsetRect(p->rect.left, p->rect.top);
  *rect = r;
}
void CWnd::GetClientRect(CRect* rect) const {
  quillon::ui::WindowState* st = quillon::ui::GetState(m_hWnd);
  if (rect) *rect = st ? CRect(0, 0, st->rect.Width(), st->rect.Height()) : CRect();
}
// Window and client area share one origin here, so the conversion subtracts the window's position:
// with the window's left at 110, an edge at 115 becomes 5. For a window that is gone nothing is
// shifted.
void CWnd::ScreenToClient(CRect* rect) const {
  CRect me;
  GetWindowRect(&me);
  if (rect) rect->OffsetRect(-me.left, -me.top);
}
void CWnd::ClientToScreen(CRect* rect) const {
  CRect me;
  GetWindowRect(&me);
  if (rect) rect->OffsetRect(me.left, me.top);
}
void CWnd::ScreenToClient(CPoint* point) const {
  CRect me;
  GetWindowRect(&me);
  if (point) {
    point->x -= me.left;
    point->y -= me.top;
  }
}
void CWnd::Invalidate(BOOL) { quillon::ui::NotifyChanged(m_hWnd, 0); }
void CWnd::InvalidateRect(const CRect*, BOOL) { quillon::ui::NotifyChanged(m_hWnd, 0); }
CWnd* CWnd::SetFocus() { return CWnd::FromHandle(::SetFocus(m_hWnd)); }
UINT_PTR CWnd::SetTimer(UINT_PTR id, UINT elapseMs, void*) { return ::SetTimer(m_hWnd, id, elapseMs); }
BOOL CWnd::KillTimer(UINT_PTR id) { return ::KillTimer(m_hWnd, id); }
int CWnd::MessageBox(const char* text, const char* caption, UINT type) {
  return ::MessageBox(m_hWnd, text, caption ? caption : quillon::ui::AppName().c_str(), type);
}

BOOL CWnd::SetScrollInfo(int bar, const SCROLLINFO* info, BOOL) {
  quillon::ui::WindowState* st = quillon::ui::GetState(m_hWnd);
  if (!st || !info) return 0;
  quillon::ui::ScrollBarState& sb = bar == SB_VERT ? st->vscroll : st->hscroll;
  if (info->fMask & SIF_RANGE) {
    sb.nMin = info->nMin;
    sb.nMax = info->nMax;
  }
  if (info->fMask & SIF_PAGE) sb.nPage = info->nPage;
  if (info->fMask & SIF_POS) sb.nPos = info->nPos;
  // The range is stored before this, so shrinking it also pulls the position in: 80 in a new range
  // of 0 to 50 becomes 50. The inner max keeps the upper bound from falling below the lower one,
  // for which std::clamp is undefined. The value returned is this position, not a success flag.
  sb.nPos = std::clamp(sb.nPos, sb.nMin, std::max(sb.nMin, sb.nMax));
  quillon::ui::NotifyChanged(m_hWnd, quillon::ui::kChangeScroll);
  return sb.nPos;
}
BOOL CWnd::GetScrollInfo(int bar, SCROLLINFO* info, UINT mask) const {
  quillon::ui::WindowState* st = quillon::ui::GetState(m_hWnd);
  if (!st || !info) return FALSE;
  const quillon::ui::ScrollBarState& sb = bar == SB_VERT ? st->vscroll : st->hscroll;
  // The mask is only noted; the fields below are filled whatever it asks for.
  info->fMask = mask;
  info->nMin = sb.nMin;
  info->nMax = sb.nMax;
  info->nPage = sb.nPage;
  info->nPos = sb.nPos;
  info->nTrackPos = sb.nPos;
  return TRUE;
}
int CWnd::SetScrollPos(int bar, int pos, BOOL) {
  quillon::ui::WindowState* st = quillon::ui::GetState(m_hWnd);
  if (!st) return 0;
  quillon::ui::ScrollBarState& sb = bar == SB_VERT ? st->vscroll : st->hscroll;
  const int before = sb.nPos;
  sb.nPos = std::clamp(pos, sb.nMin, std::max(sb.nMin, sb.nMax));
  quillon::ui::NotifyChanged(m_hWnd, quillon::ui::kChangeScroll);
  return before;
}
int CWnd::GetScrollPos(int bar) const {
  quillon::ui::WindowState* st = quillon::ui::GetState(m_hWnd);
  if (!st) return 0;
  return bar == SB_VERT ? st->vscroll.nPos : st->hscroll.nPos;
}
void CWnd::ScrollWindow(int dx, int dy) {
  quillon::ui::WindowState* st = quillon::ui::GetState(m_hWnd);
  if (!st || (dx == 0 && dy == 0)) return;
  st->scrolled.x += dx;
  st->scrolled.y += dy;
  // Only direct children need moving, since deeper ones are placed relative to them. With dy -20 a
  // child's top goes from 50 to 30, while scrolled keeps the running total.
  for (HWND c : st->children) {
    if (quillon::ui::WindowState* cs = quillon::ui::GetState(c)) {
      cs->rect.OffsetRect(dx, dy);
      quillon::ui::NotifyChanged(c, quillon::ui::kChangeGeometry);
    }
  }
}
CMenu* CWnd::GetMenu() const {
  quillon::ui::WindowState* st = quillon::ui::GetState(m_hWnd);
  return st ? st->menu : nullptr;
}
BOOL CWnd::SetMenu(CMenu* menu) {
  quillon::ui::WindowState* st = quillon::ui::GetState(m_hWnd);
  if (!st) return FALSE;
  // Only the pointer is kept, so the caller must keep the menu alive while it is set.
  st->menu = menu;
  quillon::ui::NotifyChanged(m_hWnd, quillon::ui::kChangeMenu);
  return TRUE;
}
CMenu* CWnd::GetSystemMenu(BOOL revert) {
  quillon::ui::WindowState* st = quillon::ui::GetState(m_hWnd);
  if (!st) return nullptr;
  if (revert) {
    // Drops the menu with whatever was appended to it, which ends pointers returned earlier; the
    // next call without revert builds a fresh one.
    st->systemMenu.reset();
    return nullptr;
  }
  if (!st->systemMenu) {
    st->systemMenu = std::make_unique<CMenu>();
    // A top-level window's menu starts with the one standard command that
    // means something here; a window appends its own below it.
    if (!(st->style & WS_CHILD)) st->systemMenu->AppendMenu(MF_STRING, SC_CLOSE, "&Close\tAlt+F4");
  }
  return st->systemMenu.get();
}
// Reports a font change on each call, even with the same values, while the colour, underline and
// tooltip setters stay silent when nothing changes.
void CWnd::SetFont(const char* face, int height) {
  quillon::ui::WindowState* st = quillon::ui::GetState(m_hWnd);
  if (!st) return;
  st->fontFace = face ? face : "";
  st->fontHeight = height;
  quillon::ui::NotifyChanged(m_hWnd, quillon::ui::kChangeFont);
}
void CWnd::SetTextColour(COLORREF colour) {
  quillon::ui::WindowState* st = quillon::ui::GetState(m_hWnd);
  if (!st || st->textColour == colour) return;
  st->textColour = colour;
  quillon::ui::NotifyChanged(m_hWnd, quillon::ui::kChangeColour);
}
void CWnd::SetBackColour(COLORREF colour) {
  quillon::ui::WindowState* st = quillon::ui::GetState(m_hWnd);
  if (!st || st->backColour == colour) return;
  st->backColour = colour;
  quillon::ui::NotifyChanged(m_hWnd, quillon::ui::kChangeColour);
}
void CWnd::SetUnderline(bool underline) {
  quillon::ui::WindowState* st = quillon::ui::GetState(m_hWnd);
  if (!st || st->underline == underline) return;
  st->underline = underline;
  quillon::ui::NotifyChanged(m_hWnd, quillon::ui::kChangeFont);
}
void CWnd::SetToolTip(const std::string& text) {
  quillon::ui::WindowState* st = quillon::ui::GetState(m_hWnd);
  if (!st || st->tooltip == text) return;
  st->tooltip = text;
  quillon::ui::NotifyChanged(m_hWnd, quillon::ui::kChangeTooltip);
}
void CWnd::DefaultScroll(int, UINT, UINT) {}

namespace quillon::ui {
// DestroyTree has internal linkage; this gives it a name that code elsewhere can call.
void DestroyWindowTreeFromOwner(HWND hwnd) { DestroyTree(hwnd); }
}  // namespace quillon::ui
