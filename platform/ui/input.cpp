// User input as it reaches the model: focus changes, clicks, keys and the
// selection changes of lists, tabs and spins, each with the notifications a
// real control would send and in the same order.
#include <algorithm>
#include <atomic>
#include <set>

#include "platform/ui/host.hpp"
#include "platform/ui/menu.hpp"
#include "platform/ui/window.hpp"

namespace quillon::ui {

namespace {
// Focus and pressed keys are kept per thread, so a window's input must be simulated on the thread
// that later asks GetFocus or GetKeyState.
thread_local HWND t_focus = nullptr;
thread_local std::set<int> t_keysDown;
// Both coordinates share one atomic value, x in the upper 32 bits and y in the lower, so a reader
// on another thread does not see the x of one move with the y of another.
std::atomic<long long> g_cursor{0};

bool TakesFocus(ControlKind k) {
  return k != ControlKind::Static && k != ControlKind::GroupBox && k != ControlKind::Icon &&
         k != ControlKind::Progress && k != ControlKind::Dialog && k != ControlKind::Window;
}

// Climbs the parent links and stops at the first dialog without WS_CHILD, so a popup dialog
// answers for its own controls even though it has a parent. Child dialogs are passed over, and if
// no such dialog is found the outermost window is the result.
HWND TopLevel(HWND hwnd) {
  HWND top = hwnd;
  for (WindowState* st = GetState(hwnd); st; st = GetState(st->parent)) {
    top = st->hwnd;
    if (!(st->style & WS_CHILD) && st->kind == ControlKind::Dialog) break;
  }
  return top;
}

// Looks at direct children only and takes the first in child order. A default button inside a
// nested child dialog is not found.
HWND DefaultButton(HWND dialog) {
  WindowState* d = GetState(dialog);
  if (!d) return nullptr;
  for (HWND c : d->children) {
    WindowState* cs = GetState(c);
    if (cs && cs->kind == ControlKind::DefPushButton) return c;
  }
  return nullptr;
}
}  // namespace

namespace detail {
void ForgetFocus(HWND hwnd) {
  if (t_focus == hwnd) t_focus = nullptr;
}
}  // namespace detail

// Returns false when a PreTranslateMessage consumed the message or the target window vanished
// while filtering, and true once it was handled here or dispatched. PressKey relies on this to
// decide whether a character message follows the key.
bool DeliverInput(const MSG& input) {
  MSG msg = input;
  // The window and its ancestors may filter or translate the message first.
  for (WindowState* st = GetState(msg.hwnd); st; st = GetState(st->parent)) {
    if (st->wnd && st->wnd->PreTranslateMessage(&msg)) return false;
    // A filter may destroy the target, so its handle is looked up again before the climb goes on.
    if (!GetState(msg.hwnd)) return false;
  }
  if (msg.message == WM_KEYDOWN && (msg.wParam == VK_ESCAPE || msg.wParam == VK_RETURN)) {
    WindowState* target = GetState(msg.hwnd);
    // A multi-line edit keeps Return for a line break. Escape is not exempted, so it still cancels
    // the dialog from there.
    const bool wantsReturn =
        target && target->kind == ControlKind::Edit && (target->style & ES_MULTILINE) && msg.wParam == VK_RETURN;
    const HWND dialog = TopLevel(msg.hwnd);
    WindowState* ds = GetState(dialog);
    if (!wantsReturn && ds && ds->kind == ControlKind::Dialog) {
      if (msg.wParam == VK_ESCAPE) {
        ::SendMessage(dialog, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED),
                      reinterpret_cast<LPARAM>(FindChild(dialog, IDCANCEL)));
      } else {
        HWND button = DefaultButton(dialog);
        if (!button) button = FindChild(dialog, IDOK);
        WindowState* bs = GetState(button);
        const int id = bs ? bs->id : IDOK;
        // With neither a default button nor an IDOK child, IDOK is sent all the same with a null
        // control handle. If the button found is disabled, no command is sent, yet the key counts
        // as handled and does not reach the focused control.
        if (!bs || IsEffectivelyEnabled(button))
          ::SendMessage(dialog, WM_COMMAND, MAKEWPARAM(static_cast<unsigned>(id), BN_CLICKED),
                        reinterpret_cast<LPARAM>(button));
      }
      return true;
    }
  }
  DispatchToWindow(msg.hwnd, msg.message, msg.wParam, msg.lParam);
  return true;
}

bool Click(HWND hwnd) {
  WindowState* st = GetState(hwnd);
  if (!st || !IsEffectivelyEnabled(hwnd) || !IsEffectivelyVisible(hwnd)) return false;
  if (TakesFocus(st->kind)) ::SetFocus(hwnd);
  // Moving the focus runs the handlers of the old and new controls, and these may destroy or
  // disable the button. The click is dropped in that case.
  if (!GetState(hwnd) || !IsEffectivelyEnabled(hwnd)) return false;
  DeliverInput(MSG{hwnd, WM_LBUTTONDOWN, 0, 0});
  // If the press itself destroyed the window, the release has no target, but the click still
  // counts as made.
  if (!GetState(hwnd)) return true;
  DeliverInput(MSG{hwnd, WM_LBUTTONUP, 0, 0});
  return true;
}

bool ClickDlgItem(const CWnd& dialog, int id) { return Click(FindChild(dialog.m_hWnd, id)); }

// The context menu request follows the button release and carries the screen point, whereas the
// two button messages carry no position.
void RightClick(HWND hwnd, CPoint screenPoint) {
  if (!IsEffectivelyEnabled(hwnd) || !IsEffectivelyVisible(hwnd)) return;
  DeliverInput(MSG{hwnd, WM_RBUTTONDOWN, 0, 0});
  DeliverInput(MSG{hwnd, WM_RBUTTONUP, 0, 0});
  DeliverInput(MSG{hwnd, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(hwnd),
                   MAKELPARAM(static_cast<unsigned>(screenPoint.x), static_cast<unsigned>(screenPoint.y))});
}

void TypeText(HWND hwnd, std::string_view text) {
  // Decodes UTF-8 so that each character arrives as one WM_CHAR.
  size_t i = 0;
  while (i < text.size()) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    unsigned cp = c;
    size_t n = 1;
    if (c >= 0xF0 && i + 3 < text.size() + 0) {
      cp = c & 0x07;
      n = 4;
    } else if (c >= 0xE0) {
      cp = c & 0x0F;
      n = 3;
    } else if (c >= 0xC0) {
      cp = c & 0x1F;
      n = 2;
    }
    // Each continuation byte contributes its low six bits. For the bytes C3 A9 the lead gives 3,
    // then (3 << 6) | 0x29 = 0xE9, and i moves on by 2. The bounds check ends the loop early if
    // the text stops inside a character.
    for (size_t k = 1; k < n && i + k < text.size(); ++k)
      cp = (cp << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
    i += n;
    // The handler of an earlier character may have destroyed the window, so the handle is checked
    // before each delivery.
    if (!GetState(hwnd)) return;
    DeliverInput(MSG{hwnd, WM_CHAR, cp, 1});
  }
}

// The keys are entered in t_keysDown before the first message, so that handlers calling
// GetKeyState see them held. Ctrl with a letter also yields a control character, for example 'C'
// gives 'C' - 'A' + 1 = 3. A plain letter yields no WM_CHAR here; TypeText is the way to enter
// text.
void PressKey(HWND hwnd, UINT vk, bool ctrl) {
  if (ctrl) t_keysDown.insert(static_cast<int>(VK_CONTROL));
  t_keysDown.insert(static_cast<int>(vk));
  const bool delivered = DeliverInput(MSG{hwnd, WM_KEYDOWN, vk, 1});
  if (delivered && GetState(hwnd)) {
    // the characters the keyboard layout would produce for this key
    if (ctrl && vk >= 'A' && vk <= 'Z')
      DeliverInput(MSG{hwnd, WM_CHAR, vk - 'A' + 1, 1});
    else if (!ctrl && vk == VK_BACK)
      DeliverInput(MSG{hwnd, WM_CHAR, VK_BACK, 1});
  }
  // The key is marked as up before WM_KEYUP goes out, while Ctrl stays down until after it, so a
  // key-up handler can still recognise the combination.
  t_keysDown.erase(static_cast<int>(vk));
  if (GetState(hwnd)) DeliverInput(MSG{hwnd, WM_KEYUP, vk, 1});
  if (ctrl) t_keysDown.erase(static_cast<int>(VK_CONTROL));
}

// Serves combo boxes and, through SelectListItem, list boxes; the control's kind picks the
// message. The selection is set before the parent is notified, so that the parent's handler reads
// the new item. The index is passed on unchecked, and true means the notification was sent.
bool SelectComboItem(HWND combo, int index) {
  WindowState* st = GetState(combo);
  if (!st || !IsEffectivelyEnabled(combo) || !IsEffectivelyVisible(combo)) return false;
  ::SetFocus(combo);
  if (!GetState(combo)) return false;
  ::SendMessage(combo, st->kind == ControlKind::ComboBox ? CB_SETCURSEL : LB_SETCURSEL, static_cast<WPARAM>(index), 0);
  NotifyParent(combo, CBN_SELCHANGE);
  return true;
}

bool SelectListItem(HWND list, int index) { return SelectComboItem(list, index); }

bool SelectTab(HWND tab, int index) {
  WindowState* st = GetState(tab);
  if (!st || !IsEffectivelyEnabled(tab) || !IsEffectivelyVisible(tab)) return false;
  // Choosing the tab that is already current is refused without any notification.
  if (index < 0 || index >= static_cast<int>(st->items.size()) || index == st->curSel) return false;
  NMHDR hdr{tab, static_cast<UINT_PTR>(st->id), TCN_SELCHANGING};
  // A nonzero answer to TCN_SELCHANGING vetoes the change. It must be asked before the selection
  // moves, while the parent can still read and store the old page.
  if (::SendMessage(st->parent, WM_NOTIFY, static_cast<WPARAM>(st->id), reinterpret_cast<LPARAM>(&hdr))) return false;
  ::SendMessage(tab, TCM_SETCURSEL, static_cast<WPARAM>(index), 0);
  hdr.code = TCN_SELCHANGE;
  ::SendMessage(st->parent, WM_NOTIFY, static_cast<WPARAM>(st->id), reinterpret_cast<LPARAM>(&hdr));
  return true;
}

bool SpinDelta(HWND spin, int delta) {
  WindowState* st = GetState(spin);
  if (!st || !IsEffectivelyEnabled(spin) || !IsEffectivelyVisible(spin)) return false;
  NMUPDOWN nm;
  nm.hdr = NMHDR{spin, static_cast<UINT_PTR>(st->id), UDN_DELTAPOS};
  nm.iPos = st->pos;
  nm.iDelta = delta;
  // The parent receives the structure by pointer, so it may veto with a nonzero answer or alter
  // the step. At position 10 with a delta of 1, a handler that sets iDelta to 5 makes the new
  // position 15.
  if (::SendMessage(st->parent, WM_NOTIFY, static_cast<WPARAM>(st->id), reinterpret_cast<LPARAM>(&nm))) return false;
  ::SendMessage(spin, UDM_SETPOS32, 0, nm.iPos + nm.iDelta);
  // Like the real control, the spin then tells its parent as a scroll.
  if (GetState(spin) && IsWindow(st->parent))
    ::SendMessage(st->parent, WM_VSCROLL, MAKEWPARAM(SB_THUMBPOSITION, static_cast<unsigned>(GetState(spin)->pos)),
                  reinterpret_cast<LPARAM>(spin));
  return true;
}

// The point is relative to the window. The cursor is stored in screen coordinates before the
// message is delivered, so a handler that calls GetCursorPos gets the matching position.
void MouseMove(HWND hwnd, CPoint p) {
  if (!GetState(hwnd)) return;
  CRect r;
  CWnd::FromHandle(hwnd)->GetWindowRect(&r);
  ::SetCursorPos(r.left + p.x, r.top + p.y);
  DeliverInput(MSG{hwnd, WM_MOUSEMOVE, 0, MAKELPARAM(static_cast<unsigned>(p.x), static_cast<unsigned>(p.y))});
}

void ResizeByUser(HWND hwnd, int width, int height) {
  WindowState* st = GetState(hwnd);
  if (!st) return;
  MINMAXINFO info{};
  info.ptMinTrackSize = POINT{1, 1};
  info.ptMaxTrackSize = POINT{1 << 20, 1 << 20};
  ::SendMessage(hwnd, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&info));
  // The window may have set its limits in WM_GETMINMAXINFO. std::clamp needs a lower bound no
  // greater than the upper, so the minimum wins when they cross: with a minimum of 200 and a
  // maximum of 100, a width of 150 becomes 200.
  width = std::clamp(width, info.ptMinTrackSize.x, std::max(info.ptMinTrackSize.x, info.ptMaxTrackSize.x));
  height = std::clamp(height, info.ptMinTrackSize.y, std::max(info.ptMinTrackSize.y, info.ptMaxTrackSize.y));
  CWnd::FromHandle(hwnd)->MoveWindow(st->rect.left, st->rect.top, width, height);
}

bool ChooseSystemCommand(HWND hwnd, UINT id) {
  WindowState* st = GetState(hwnd);
  if (!st || !st->systemMenu || !IsEffectivelyEnabled(hwnd)) return false;
  const CMenu::Item* item = st->systemMenu->FindCommand(id);
  if (!item || (item->flags & (MF_GRAYED | MF_DISABLED))) return false;
  ::SendMessage(hwnd, WM_SYSCOMMAND, id, 0);
  return true;
}

bool ShowSystemMenu(HWND hwnd, CPoint screenPoint) {
  WindowState* st = GetState(hwnd);
  if (!st || (st->style & WS_CHILD) || !IsEffectivelyEnabled(hwnd)) return false;
  const CMenu* menu = CWnd::FromHandle(hwnd)->GetSystemMenu(FALSE);
  if (!menu || menu->GetMenuItemCount() == 0) return false;
  const UINT chosen = Host().TrackPopupMenu(*menu, hwnd, screenPoint);
  // The host returns 0 when nothing was chosen. A choice goes through ChooseSystemCommand, which
  // looks up the window and item again, as either may have changed while the menu was open.
  return chosen != 0 && ChooseSystemCommand(hwnd, chosen);
}

// Greyed and disabled items are accepted too, unlike in ChooseMenuCommand, since highlighting runs
// no command; the item's flags travel in the upper word.
bool HighlightMenuItem(HWND hwnd, UINT id) {
  WindowState* st = GetState(hwnd);
  if (!st || !st->menu) return false;
  const CMenu::Item* item = st->menu->FindCommand(id);
  if (!item) return false;
  ::SendMessage(hwnd, WM_MENUSELECT, MAKEWPARAM(id, item->flags & 0xFFFFu), reinterpret_cast<LPARAM>(st->menu));
  return true;
}

void CloseMenu(HWND hwnd) {
  if (!GetState(hwnd)) return;
  ::SendMessage(hwnd, WM_MENUSELECT, MAKEWPARAM(0, 0xFFFF), 0);
  if (GetState(hwnd)) ::SendMessage(hwnd, WM_EXITMENULOOP, 0, 0);
}

bool ChooseMenuCommand(HWND hwnd, UINT id) {
  WindowState* st = GetState(hwnd);
  if (!st || !st->menu || !IsEffectivelyEnabled(hwnd)) return false;
  const CMenu::Item* item = st->menu->FindCommand(id);
  if (!item || (item->flags & (MF_GRAYED | MF_DISABLED))) return false;
  ::SendMessage(hwnd, WM_COMMAND, MAKEWPARAM(id, 0), 0);
  return true;
}

}  // namespace quillon::ui

// The stored handle may outlive its window, so it is checked against the live windows before it is
// handed out.
HWND GetFocus() { return quillon::ui::GetState(quillon::ui::t_focus) ? quillon::ui::t_focus : nullptr; }

// Returns the previous focus window even when the request is refused because the target is
// disabled or hidden. A null handle takes the focus away from the old window and leaves none.
HWND SetFocus(HWND hwnd) {
  const HWND old = GetFocus();
  if (hwnd == old) return old;
  if (hwnd && (!quillon::ui::IsEffectivelyEnabled(hwnd) || !quillon::ui::IsEffectivelyVisible(hwnd))) return old;
  // The old control hears of the change before anything else happens, so its
  // kill-focus handler runs before the new control's click is processed.
  if (old) ::SendMessage(old, WM_KILLFOCUS, reinterpret_cast<WPARAM>(hwnd), 0);
  // The kill-focus handler may have destroyed the new window, so it is looked up again; the focus
  // is then left empty.
  quillon::ui::t_focus = quillon::ui::GetState(hwnd) ? hwnd : nullptr;
  if (quillon::ui::t_focus) ::SendMessage(quillon::ui::t_focus, WM_SETFOCUS, reinterpret_cast<WPARAM>(old), 0);
  quillon::ui::Host().FocusChanged(quillon::ui::t_focus);
  return old;
}

short GetKeyState(int vk) { return quillon::ui::t_keysDown.count(vk) ? static_cast<short>(0x8000) : 0; }

BOOL GetCursorPos(POINT* point) {
  if (!point) return FALSE;
  const long long v = quillon::ui::g_cursor.load();
  point->x = static_cast<int>(static_cast<std::int32_t>(v >> 32));
  point->y = static_cast<int>(static_cast<std::int32_t>(v & 0xFFFFFFFF));
  return TRUE;
}

void SetCursorPos(int x, int y) {
  // y goes through an unsigned 32-bit type because a negative value would otherwise extend its
  // sign over the half that holds x.
  quillon::ui::g_cursor.store((static_cast<long long>(x) << 32) | static_cast<std::uint32_t>(y));
}

// ---- dropped files ----

struct HDROP__ {
  std::vector<std::string> files;
  POINT point;
};

// Index 0xFFFFFFFF asks for the number of files. Otherwise the result is the full length of the
// name without the terminator, even if less was copied: "abcdef" into a buffer of 4 stores "abc"
// and returns 6. A null buffer therefore serves to ask for the length.
UINT DragQueryFile(HDROP drop, UINT index, char* buffer, UINT size) {
  if (!drop) return 0;
  if (index == 0xFFFFFFFFu) return static_cast<UINT>(drop->files.size());
  if (index >= drop->files.size()) return 0;
  const std::string& name = drop->files[index];
  if (buffer && size > 0) {
    const size_t n = std::min<size_t>(name.size(), size - 1);
    std::copy_n(name.data(), n, buffer);
    buffer[n] = '\0';
  }
  return static_cast<UINT>(name.size());
}

BOOL DragQueryPoint(HDROP drop, POINT* point) {
  if (!drop || !point) return FALSE;
  *point = drop->point;
  return TRUE;
}

// Nothing is freed, as DropFiles keeps the drop on its own stack. The handle is valid only while
// WM_DROPFILES is being handled.
void DragFinish(HDROP) {}

BOOL RegisterHotKey(HWND hwnd, int id, UINT modifiers, UINT key) {
  quillon::ui::WindowState* st = quillon::ui::GetState(hwnd);
  if (!st || key == 0) return FALSE;
  // Other modifier bits are dropped before comparing and storing. PressHotKey applies the same
  // mask, so the two sides compare equal.
  modifiers &= MOD_ALT | MOD_CONTROL | MOD_SHIFT;
  for (const auto& h : st->hotKeys)
    if (h.id == id || (h.modifiers == modifiers && h.key == key)) return FALSE;
  st->hotKeys.push_back({id, modifiers, key});
  quillon::ui::NotifyChanged(hwnd, quillon::ui::kChangeHotKeys);
  return TRUE;
}

BOOL UnregisterHotKey(HWND hwnd, int id) {
  quillon::ui::WindowState* st = quillon::ui::GetState(hwnd);
  if (!st) return FALSE;
  auto& keys = st->hotKeys;
  const auto at = std::find_if(keys.begin(), keys.end(), [id](const auto& h) { return h.id == id; });
  if (at == keys.end()) return FALSE;
  keys.erase(at);
  quillon::ui::NotifyChanged(hwnd, quillon::ui::kChangeHotKeys);
  return TRUE;
}

namespace quillon::ui {

// Searches from the given window up through its parents, and the first match takes the key. The
// search ends right after the message, since the handler may change the list being walked.
bool PressHotKey(HWND hwnd, UINT modifiers, UINT key) {
  modifiers &= MOD_ALT | MOD_CONTROL | MOD_SHIFT;
  for (WindowState* st = GetState(hwnd); st; st = GetState(st->parent)) {
    for (const auto& h : st->hotKeys) {
      if (h.modifiers != modifiers || h.key != key) continue;
      ::SendMessage(st->hwnd, WM_HOTKEY, static_cast<WPARAM>(h.id), MAKELPARAM(modifiers, key));
      return true;
    }
    if (!st->parent) break;
  }
  return false;
}

bool DropFiles(HWND hwnd, CPoint clientPoint, const std::vector<std::string>& files) {
  if (files.empty()) return false;
  // A drop on a control belongs to the window around it that takes files.
  for (WindowState* st = GetState(hwnd); st; st = GetState(st->parent)) {
    if (st->acceptFiles) {
      HDROP__ drop{files, POINT{clientPoint.x, clientPoint.y}};
      ::SendMessage(st->hwnd, WM_DROPFILES, reinterpret_cast<WPARAM>(&drop), 0);
      return true;
    }
    if (!st->parent) break;
    // The point in the parent's client area, where the child's rectangle is.
    clientPoint.x += st->rect.left;
    // A drop at (5, 5) in a control placed at (10, 20) becomes (15, 25) for its parent. The shift
    // comes after the acceptFiles test, so the window that accepts gets the point in its own
    // client area.
    clientPoint.y += st->rect.top;
  }
  return false;
}

}  // namespace quillon::ui
