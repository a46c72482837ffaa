// The default behaviour of each control kind: what the system's own controls
// would do with a message when the control's class does not handle it.
#include <algorithm>
#include <cstring>

#include "platform/ui/host.hpp"
#include "platform/ui/window.hpp"
#include "platform/ui/list_ctrl.hpp"

namespace quillon::ui {
namespace {

bool IsEditKind(ControlKind k) { return k == ControlKind::Edit || k == ControlKind::RichEdit; }
bool IsContinuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

std::string EncodeUtf8(unsigned cp) {
  std::string out;
  if (cp < 0x80)
    out.push_back(static_cast<char>(cp));
  else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
  return out;
}

void ClampSelection(WindowState& st) {
  const int len = static_cast<int>(st.text.size());
  st.selStart = std::clamp(st.selStart, 0, len);
  st.selEnd = std::clamp(st.selEnd, 0, len);
  if (st.selStart > st.selEnd) std::swap(st.selStart, st.selEnd);
}

void EditChanged(HWND hwnd, WindowState& st) {
  NotifyChanged(hwnd, kChangeText | kChangeSelection);
  if (st.kind == ControlKind::Edit) {
    NotifyParent(hwnd, EN_UPDATE);
    NotifyParent(hwnd, EN_CHANGE);
  }
}

// Replaces the selection by text; the caret ends after the inserted text.
void ReplaceSelection(HWND hwnd, const std::string& insert, bool keepUndo) {
  WindowState* st = GetState(hwnd);
  if (!st) return;
  ClampSelection(*st);
  if (insert.empty() && st->selStart == st->selEnd) return;
  if (keepUndo) {
    st->undoText = st->text;
    st->canUndo = true;
  }
  std::string single = insert;
  if (!(st->style & ES_MULTILINE)) {
    const size_t nl = single.find_first_of("\r\n");
    if (nl != std::string::npos) single.resize(nl);
  }
  st->text.replace(static_cast<size_t>(st->selStart), static_cast<size_t>(st->selEnd - st->selStart), single);
  st->selStart = st->selEnd = st->selStart + static_cast<int>(single.size());
  EditChanged(hwnd, *st);
}

LRESULT EditProc(HWND hwnd, WindowState& st, UINT msg, WPARAM w, LPARAM l) {
  const bool readOnly = (st.style & ES_READONLY) != 0;
  switch (msg) {
    case EM_GETSEL: {
      ClampSelection(st);
      if (w) *reinterpret_cast<DWORD*>(w) = static_cast<DWORD>(st.selStart);
      if (l) *reinterpret_cast<DWORD*>(l) = static_cast<DWORD>(st.selEnd);
      return MAKELPARAM(static_cast<unsigned>(st.selStart), static_cast<unsigned>(st.selEnd));
    }
    case EM_SETSEL: {
      const int len = static_cast<int>(st.text.size());
      int s = static_cast<int>(static_cast<std::intptr_t>(w));
      int e = static_cast<int>(l);
      if (s < 0) {
        s = e = st.selEnd;
      }
      if (e < 0 || e > len) e = len;
      st.selStart = std::clamp(s, 0, len);
      st.selEnd = std::clamp(e, 0, len);
      if (st.selStart > st.selEnd) std::swap(st.selStart, st.selEnd);
      NotifyChanged(hwnd, kChangeSelection);
      return 0;
    }
    case EM_REPLACESEL:
      ReplaceSelection(hwnd, l ? reinterpret_cast<const char*>(l) : "", w != 0);
      return 0;
    case EM_SCROLLCARET:
    case EM_LIMITTEXT:
      return 0;
    case EM_SETREADONLY:
      if (w)
        st.style |= ES_READONLY;
      else
        st.style &= ~ES_READONLY;
      NotifyChanged(hwnd, kChangeStyle);
      return TRUE;
    case EM_CANUNDO:
      return st.canUndo ? TRUE : FALSE;
    case EM_UNDO:
    case WM_UNDO: {
      if (!st.canUndo || readOnly) return FALSE;
      std::swap(st.text, st.undoText);
      st.selStart = st.selEnd = static_cast<int>(st.text.size());
      EditChanged(hwnd, st);
      return TRUE;
    }
    case EM_SETPASSWORDCHAR:
      st.passwordChar = static_cast<unsigned>(w);
      st.style = w ? (st.style | ES_PASSWORD) : (st.style & ~ES_PASSWORD);
      NotifyChanged(hwnd, kChangeStyle);
      return TRUE;
    case EM_GETPASSWORDCHAR:
      if (!(st.style & ES_PASSWORD)) return 0;
      return st.passwordChar ? st.passwordChar : 0x25CF;
    case WM_COPY:
    case WM_CUT: {
      ClampSelection(st);
      if (st.selStart == st.selEnd) return 0;
      // A masked text never leaves the edit.
      if (st.style & ES_PASSWORD) return 0;
      if (msg == WM_CUT && readOnly) return 0;
      Host().SetClipboardText(
          st.text.substr(static_cast<size_t>(st.selStart), static_cast<size_t>(st.selEnd - st.selStart)));
      if (msg == WM_CUT) ReplaceSelection(hwnd, "", true);
      return 0;
    }
    case WM_CLEAR:
      if (!readOnly) ReplaceSelection(hwnd, "", true);
      return 0;
    case WM_PASTE: {
      if (readOnly) return 0;
      std::string text;
      bool hasText = false;
      if (Host().GetClipboardText(text, hasText) && hasText) ReplaceSelection(hwnd, text, true);
      return 0;
    }
    case WM_CHAR: {
      const unsigned ch = static_cast<unsigned>(w);
      if (ch == 0x03) return EditProc(hwnd, st, WM_COPY, 0, 0);
      if (readOnly) return 0;
      if (ch == 0x16) return EditProc(hwnd, st, WM_PASTE, 0, 0);
      if (ch == 0x18) return EditProc(hwnd, st, WM_CUT, 0, 0);
      if (ch == 0x1A) return EditProc(hwnd, st, WM_UNDO, 0, 0);
      if (ch == 0x01) {
        st.selStart = 0;
        st.selEnd = static_cast<int>(st.text.size());
        NotifyChanged(hwnd, kChangeSelection);
        return 0;
      }
      if (ch == VK_BACK) {
        ClampSelection(st);
        if (st.selStart == st.selEnd) {
          if (st.selStart == 0) return 0;
          int from = st.selStart - 1;
          while (from > 0 && IsContinuation(st.text[static_cast<size_t>(from)])) --from;
          st.selStart = from;
        }
        ReplaceSelection(hwnd, "", true);
        return 0;
      }
      if (ch == '\r' || ch == '\n') {
        if (st.style & ES_MULTILINE) ReplaceSelection(hwnd, "\r\n", true);
        return 0;
      }
      if (ch < 0x20 || ch == 0x7F) return 0;
      ReplaceSelection(hwnd, EncodeUtf8(ch), true);
      return 0;
    }
    case WM_KEYDOWN: {
      ClampSelection(st);
      const int len = static_cast<int>(st.text.size());
      switch (w) {
        case VK_DELETE:
          if (readOnly) return 0;
          if (st.selStart == st.selEnd) {
            if (st.selEnd >= len) return 0;
            int to = st.selEnd + 1;
            while (to < len && IsContinuation(st.text[static_cast<size_t>(to)])) ++to;
            st.selEnd = to;
          }
          ReplaceSelection(hwnd, "", true);
          return 0;
        case VK_LEFT: {
          int p = st.selStart == st.selEnd ? std::max(0, st.selStart - 1) : st.selStart;
          while (p > 0 && IsContinuation(st.text[static_cast<size_t>(p)])) --p;
          st.selStart = st.selEnd = p;
          break;
        }
        case VK_RIGHT: {
          int p = st.selStart == st.selEnd ? std::min(len, st.selEnd + 1) : st.selEnd;
          while (p < len && IsContinuation(st.text[static_cast<size_t>(p)])) ++p;
          st.selStart = st.selEnd = p;
          break;
        }
        case VK_HOME:
          st.selStart = st.selEnd = 0;
          break;
        case VK_END:
          st.selStart = st.selEnd = len;
          break;
        default:
          return 0;
      }
      NotifyChanged(hwnd, kChangeSelection);
      return 0;
    }
    case WM_SETFOCUS:
      NotifyParent(hwnd, EN_SETFOCUS);
      return 0;
    case WM_KILLFOCUS:
      NotifyParent(hwnd, EN_KILLFOCUS);
      return 0;
    case WM_CONTEXTMENU:
      return 0;
    default:
      return 0;
  }
}

void CheckRadioInGroup(HWND hwnd) {
  WindowState* st = GetState(hwnd);
  WindowState* parent = st ? GetState(st->parent) : nullptr;
  if (!parent) return;
  const auto& kids = parent->children;
  const auto me = std::find(kids.begin(), kids.end(), hwnd);
  if (me == kids.end()) return;
  // The group runs from the nearest radio with WS_GROUP at or before this one
  // to the next control with WS_GROUP or that is not a radio.
  auto first = me;
  while (first != kids.begin()) {
    WindowState* cs = GetState(*first);
    if (cs && (cs->style & WS_GROUP)) break;
    WindowState* prev = GetState(*(first - 1));
    if (!prev || !IsRadioKind(prev->kind)) break;
    --first;
  }
  for (auto it = first; it != kids.end(); ++it) {
    WindowState* cs = GetState(*it);
    if (!cs || !IsRadioKind(cs->kind)) break;
    if (it != first && (cs->style & WS_GROUP)) break;
    const int want = *it == hwnd ? BST_CHECKED : BST_UNCHECKED;
    if (cs->check != want) {
      cs->check = want;
      NotifyChanged(*it, kChangeCheck);
    }
  }
}

LRESULT ButtonProc(HWND hwnd, WindowState& st, UINT msg, WPARAM w, LPARAM) {
  switch (msg) {
    case BM_GETCHECK:
      return st.check;
    case BM_SETCHECK:
      if (st.check != static_cast<int>(w)) {
        st.check = static_cast<int>(w);
        NotifyChanged(hwnd, kChangeCheck);
      }
      return 0;
    case BM_CLICK:
      Click(hwnd);
      return 0;
    case WM_LBUTTONUP:
      if (st.kind == ControlKind::GroupBox) return 0;
      if (st.kind == ControlKind::AutoCheckBox) {
        st.check = st.check == BST_CHECKED ? BST_UNCHECKED : BST_CHECKED;
        NotifyChanged(hwnd, kChangeCheck);
      } else if (st.kind == ControlKind::AutoRadioButton) {
        CheckRadioInGroup(hwnd);
      }
      NotifyParent(hwnd, BN_CLICKED);
      return 0;
    default:
      return 0;
  }
}

LRESULT ListProc(HWND hwnd, WindowState& st, UINT msg, WPARAM w, LPARAM l) {
  const bool combo = st.kind == ControlKind::ComboBox;
  auto is = [&](UINT cbMsg, UINT lbMsg) { return msg == (combo ? cbMsg : lbMsg); };
  const int count = static_cast<int>(st.items.size());
  if (is(CB_ADDSTRING, LB_ADDSTRING)) {
    st.items.emplace_back(l ? reinterpret_cast<const char*>(l) : "");
    NotifyChanged(hwnd, kChangeItems);
    return count;
  }
  if (is(CB_INSERTSTRING, LB_INSERTSTRING)) {
    int at = static_cast<int>(static_cast<std::intptr_t>(w));
    if (at < 0 || at > count) at = count;
    st.items.insert(st.items.begin() + at, l ? reinterpret_cast<const char*>(l) : "");
    if (st.curSel >= at) ++st.curSel;
    NotifyChanged(hwnd, kChangeItems);
    return at;
  }
  if (is(CB_DELETESTRING, LB_DELETESTRING)) {
    const int at = static_cast<int>(w);
    if (at < 0 || at >= count) return CB_ERR;
    st.items.erase(st.items.begin() + at);
    if (st.curSel == at)
      st.curSel = -1;
    else if (st.curSel > at)
      --st.curSel;
    NotifyChanged(hwnd, kChangeItems | kChangeSelection);
    return count - 1;
  }
  if (is(CB_RESETCONTENT, LB_RESETCONTENT)) {
    st.items.clear();
    st.curSel = -1;
    NotifyChanged(hwnd, kChangeItems | kChangeSelection);
    return 0;
  }
  if (is(CB_GETCOUNT, LB_GETCOUNT)) return count;
  if (is(CB_GETCURSEL, LB_GETCURSEL)) return st.curSel;
  if (is(CB_SETCURSEL, LB_SETCURSEL)) {
    const int at = static_cast<int>(static_cast<std::intptr_t>(w));
    st.curSel = (at >= 0 && at < count) ? at : -1;
    if (combo) st.text = st.curSel >= 0 ? st.items[static_cast<size_t>(st.curSel)] : std::string();
    NotifyChanged(hwnd, kChangeSelection | kChangeText);
    return st.curSel >= 0 || at == -1 ? st.curSel : CB_ERR;
  }
  if (is(CB_GETLBTEXT, LB_GETTEXT)) {
    const int at = static_cast<int>(w);
    if (at < 0 || at >= count) return CB_ERR;
    if (l) *reinterpret_cast<std::string*>(l) = st.items[static_cast<size_t>(at)];
    return static_cast<LRESULT>(st.items[static_cast<size_t>(at)].size());
  }
  return 0;
}

}  // namespace

LRESULT DefaultWindowProc(HWND hwnd, UINT msg, WPARAM w, LPARAM l) {
  WindowState* st = GetState(hwnd);
  if (!st) return 0;
  switch (msg) {
    case WM_SETTEXT: {
      const char* text = l ? reinterpret_cast<const char*>(l) : "";
      st->text = text;
      st->lines.reset();
      if (IsEditKind(st->kind)) {
        st->selStart = st->selEnd = 0;
        st->canUndo = false;
        NotifyChanged(hwnd, kChangeText | kChangeSelection);
        if (st->kind == ControlKind::Edit) {
          NotifyParent(hwnd, EN_UPDATE);
          NotifyParent(hwnd, EN_CHANGE);
        }
      } else {
        NotifyChanged(hwnd, kChangeText);
      }
      return TRUE;
    }
    case WM_GETTEXTLENGTH:
      return static_cast<LRESULT>(WindowText(*st).size());
    case WM_SETREDRAW:
      st->redraw = w != 0;
      if (st->redraw) NotifyChanged(hwnd, kChangeText | kChangeSelection);
      return 0;
    case WM_CLOSE:
      if (st->kind == ControlKind::Dialog) ::SendMessage(hwnd, WM_COMMAND, IDCANCEL, 0);
      return 0;
    case WM_SYSCOMMAND:
      if ((w & 0xFFF0) == SC_CLOSE) ::SendMessage(hwnd, WM_CLOSE, 0, 0);
      return 0;
    case WM_CONTEXTMENU:
      // A right click on a top-level window's own background (not on one of
      // its controls) pops its system menu, since the desktop's title bar
      // does not offer it.
      if ((st->kind == ControlKind::Dialog || st->kind == ControlKind::Window) && !(st->style & WS_CHILD) &&
          reinterpret_cast<HWND>(w) == hwnd) {
        const auto ul = static_cast<std::uintptr_t>(l);
        ShowSystemMenu(hwnd, CPoint(static_cast<short>(LOWORD(ul)), static_cast<short>(HIWORD(ul))));
      }
      return 0;
    default:
      break;
  }
  switch (st->kind) {
    case ControlKind::Edit:
    case ControlKind::RichEdit:
      return EditProc(hwnd, *st, msg, w, l);
    case ControlKind::PushButton:
    case ControlKind::DefPushButton:
    case ControlKind::CheckBox:
    case ControlKind::AutoCheckBox:
    case ControlKind::RadioButton:
    case ControlKind::AutoRadioButton:
    case ControlKind::GroupBox:
      return ButtonProc(hwnd, *st, msg, w, l);
    case ControlKind::ComboBox:
    case ControlKind::ListBox:
      return ListProc(hwnd, *st, msg, w, l);
    case ControlKind::ListCtrl:
      return ListCtrlProc(hwnd, msg, w, l);
    case ControlKind::Static:
    case ControlKind::Icon:
      if (msg == WM_LBUTTONUP && (st->style & SS_NOTIFY)) NotifyParent(hwnd, STN_CLICKED);
      return 0;
    case ControlKind::Progress:
      if (msg == PBM_SETRANGE32) {
        st->rangeMin = static_cast<int>(w);
        st->rangeMax = static_cast<int>(l);
        NotifyChanged(hwnd, kChangeRange);
        return 0;
      }
      if (msg == PBM_SETPOS) {
        const int before = st->pos;
        st->pos = static_cast<int>(w);
        NotifyChanged(hwnd, kChangeRange);
        return before;
      }
      if (msg == PBM_GETPOS) return st->pos;
      return 0;
    case ControlKind::Spin:
      if (msg == UDM_SETRANGE32) {
        st->rangeMin = static_cast<int>(w);
        st->rangeMax = static_cast<int>(l);
        NotifyChanged(hwnd, kChangeRange);
        return 0;
      }
      if (msg == UDM_SETPOS32) {
        const int before = st->pos;
        st->pos =
            std::clamp(static_cast<int>(l), std::min(st->rangeMin, st->rangeMax), std::max(st->rangeMin, st->rangeMax));
        NotifyChanged(hwnd, kChangeRange);
        return before;
      }
      if (msg == UDM_GETPOS32) return st->pos;
      if (msg == UDM_SETACCEL) {
        const auto* steps = reinterpret_cast<const UDACCEL*>(l);
        if (!steps || w == 0) return FALSE;
        st->accel.assign(steps, steps + w);
        NotifyChanged(hwnd, kChangeRange);
        return TRUE;
      }
      if (msg == UDM_GETACCEL) {
        auto* out = reinterpret_cast<UDACCEL*>(l);
        for (std::size_t i = 0; out && i < st->accel.size() && i < static_cast<std::size_t>(w); ++i)
          out[i] = st->accel[i];
        return static_cast<LRESULT>(st->accel.size());
      }
      return 0;
    case ControlKind::Tab:
      if (msg == TCM_INSERTITEM) {
        int at = static_cast<int>(w);
        if (at < 0 || at > static_cast<int>(st->items.size())) at = static_cast<int>(st->items.size());
        st->items.insert(st->items.begin() + at, l ? reinterpret_cast<const char*>(l) : "");
        if (st->curSel < 0) st->curSel = 0;
        NotifyChanged(hwnd, kChangeItems | kChangeSelection);
        return at;
      }
      if (msg == TCM_GETITEMCOUNT) return static_cast<LRESULT>(st->items.size());
      if (msg == TCM_GETCURSEL) return st->curSel;
      if (msg == TCM_SETCURSEL) {
        const int before = st->curSel;
        const int at = static_cast<int>(w);
        if (at < 0 || at >= static_cast<int>(st->items.size())) return -1;
        st->curSel = at;
        NotifyChanged(hwnd, kChangeSelection);
        return before;
      }
      if (msg == TCM_ADJUSTRECT) {
        // The display area lies inside the frame, below the row of tabs.
        constexpr int kTabRow = 21, kFrame = 4;
        auto* r = reinterpret_cast<RECT*>(l);
        if (!r) return 0;
        const int sign = w ? -1 : 1;
        r->left += sign * kFrame;
        r->right -= sign * kFrame;
        r->top += sign * (kTabRow + kFrame);
        r->bottom -= sign * kFrame;
        return 0;
      }
      if (msg == TCM_GETITEMRECT) {
        auto* r = reinterpret_cast<RECT*>(l);
        const int at = static_cast<int>(w);
        if (!r || at < 0 || at >= static_cast<int>(st->items.size())) return FALSE;
        const CRect item = Host().TabItemRect(hwnd, at);
        *r = RECT{item.left, item.top, item.right, item.bottom};
        return TRUE;
      }
      if (msg == TCM_DELETEALLITEMS) {
        st->items.clear();
        st->curSel = -1;
        NotifyChanged(hwnd, kChangeItems);
        return TRUE;
      }
      return 0;
    default:
      return 0;
  }
}

}  // namespace quillon::ui
