#include "dialogs/base/hex_edit.hpp"

#include <cctype>
#include <cstdlib>

BEGIN_MESSAGE_MAP(CHexEdit, CEdit)
ON_CONTROL_REFLECT(EN_UPDATE, &CHexEdit::OnUpdate)
ON_WM_CONTEXTMENU()
ON_COMMAND(CHexEdit::kCmdUndo, &CHexEdit::OnUndo)
ON_COMMAND(CHexEdit::kCmdCut, &CHexEdit::OnCut)
ON_COMMAND(CHexEdit::kCmdCopy, &CHexEdit::OnCopy)
ON_COMMAND(CHexEdit::kCmdPaste, &CHexEdit::OnPaste)
ON_COMMAND(CHexEdit::kCmdDelete, &CHexEdit::OnDelete)
ON_COMMAND(CHexEdit::kCmdSelectAll, &CHexEdit::OnSelectAll)
ON_COMMAND(CHexEdit::kCmdConvert, &CHexEdit::OnConvertCommand)
ON_MESSAGE(CHexEdit::kCmdConvert, &CHexEdit::OnConvert)
END_MESSAGE_MAP()

namespace {
bool Prefixed(const std::string& s) { return s.size() >= 2 && (s[1] == 'x' || s[1] == 'X'); }
bool Begins0x(const std::string& s) { return s.rfind("0x", 0) == 0; }
bool IsHexDigit(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }
}  // namespace

void CHexEdit::PreSubclassWindow() { OnUpdate(); }

void CHexEdit::ApplyColours() {
  SetTextColour(TextColour());
  SetBackColour(BackColour());
}

void CHexEdit::OnUpdate() {
  const std::string s = GetWindowTextString().str();
  m_bHex = Begins0x(s) || s.find_first_of("ABCDEF") != std::string::npos;
  ApplyColours();
  Invalidate();
}

bool CHexEdit::IsAcceptablePaste(const std::string& paste) const {
  const std::string s = GetWindowTextString().str();
  int start = 0, end = 0;
  GetSel(start, end);
  if (Prefixed(s) && end <= 1) return false;  // nothing goes into the prefix
  size_t i = 0;
  if (paste.size() >= 2 && paste[0] == '0' && (paste[1] == 'x' || paste[1] == 'X')) {
    const bool atStartOfPlain = start == 0 && !Prefixed(s);
    const bool replacesPrefix = start == 0 && end >= 2;
    if (!atStartOfPlain && !replacesPrefix) return false;
    i = 2;
  } else if (!paste.empty() && (paste[0] == 'x' || paste[0] == 'X')) {
    if (!(start == 1 && !s.empty() && s[0] == '0')) return false;
    i = 1;
  }
  for (; i < paste.size(); ++i)
    if (!IsHexDigit(paste[i])) return false;
  return true;
}

BOOL CHexEdit::PreTranslateMessage(MSG* msg) {
  if (msg->hwnd != m_hWnd) return FALSE;
  const std::string s = GetWindowTextString().str();
  int start = 0, end = 0;
  GetSel(start, end);
  const bool prefixed = Prefixed(s);
  const size_t limit = static_cast<size_t>(std::max(0, m_nWidth)) + (Begins0x(s) ? 2 : 0);
  if (msg->message == WM_KEYDOWN) {
    const bool ctrl = GetKeyState(VK_CONTROL) < 0;
    if (ctrl && msg->wParam == 'X' && prefixed && start == 0 && end == 1) return TRUE;
    if (ctrl && msg->wParam == 'V') {
      std::string clip;
      bool hasText = false;
      if (!quillon::ui::Host().GetClipboardText(clip, hasText)) {
        AfxMessageBox("Cannot open clipboard!");
        return hasText ? FALSE : TRUE;
      }
      if (hasText && IsAcceptablePaste(clip) && s.size() + clip.size() <= limit) return FALSE;
      return TRUE;
    }
    if (msg->wParam == VK_DELETE && prefixed && start == 0 && end <= 1) return TRUE;
    return FALSE;
  }
  if (msg->message != WM_CHAR) return FALSE;
  const unsigned ch = static_cast<unsigned>(msg->wParam);
  if (ch >= 0x20 && ch != 0x7F) {
    if (prefixed && start <= 1 && end <= 1) return TRUE;
    if (s.size() >= limit && start == end) return TRUE;
    if ((ch == 'x' || ch == 'X') && start == 1 && !s.empty() && s[0] == '0') {
      msg->wParam = 'x';
      return FALSE;
    }
    if ((ch >= '0' && ch <= '9') || (ch >= 'A' && ch <= 'F')) return FALSE;
    if (ch >= 'a' && ch <= 'f') {
      msg->wParam = ch - 'a' + 'A';
      return FALSE;
    }
    return TRUE;
  }
  if (ch == VK_BACK && prefixed && !s.empty() && s[0] == '0' && end == 1) return TRUE;
  return FALSE;
}

void CHexEdit::OnContextMenu(CWnd*, CPoint point) {
  const std::string s = GetWindowTextString().str();
  int start = 0, end = 0;
  GetSel(start, end);
  const bool readOnly = (GetStyle() & ES_READONLY) != 0;
  const bool noSelection = start == end;
  const bool prefixZero = Prefixed(s) && start == 0 && end == 1;
  std::string clip;
  bool hasText = false;
  const bool clipOk = quillon::ui::Host().GetClipboardText(clip, hasText);
  auto grey = [](bool g) { return g ? MF_GRAYED : MF_ENABLED; };
  CMenu menu;
  menu.CreatePopupMenu();
  menu.AppendMenu(MF_STRING | grey(!CanUndo() || readOnly), kCmdUndo, "&Undo");
  menu.AppendMenu(MF_SEPARATOR);
  menu.AppendMenu(MF_STRING | grey(noSelection || readOnly || prefixZero), kCmdCut, "Cu&t");
  menu.AppendMenu(MF_STRING | grey(noSelection), kCmdCopy, "&Copy");
  menu.AppendMenu(MF_STRING | grey(!clipOk || !hasText || readOnly || !IsAcceptablePaste(clip)), kCmdPaste, "&Paste");
  menu.AppendMenu(MF_STRING | grey(noSelection || readOnly || prefixZero), kCmdDelete, "&Delete");
  menu.AppendMenu(MF_SEPARATOR);
  menu.AppendMenu(MF_STRING | grey(s.empty() || (start == 0 && end == static_cast<int>(s.size()))), kCmdSelectAll,
                  "Select &All");
  menu.AppendMenu(MF_SEPARATOR);
  menu.AppendMenu(MF_STRING | grey(s.empty() || s == "0x"), kCmdConvert, "Con&vert");
  menu.TrackPopupMenu(TPM_LEFTALIGN | TPM_RIGHTBUTTON, point.x, point.y, this);
}

void CHexEdit::NormaliseClipboard() {
  std::string clip;
  bool hasText = false;
  if (!quillon::ui::Host().GetClipboardText(clip, hasText) || !hasText) return;
  for (char& c : clip) {
    if (c == 'x' || c == 'X')
      c = 'x';
    else
      c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  }
  quillon::ui::Host().SetClipboardText(clip);
}

void CHexEdit::OnUndo() {
  NormaliseClipboard();
  SendMessage(WM_UNDO);
}
void CHexEdit::OnCut() {
  NormaliseClipboard();
  SendMessage(WM_CUT);
}
void CHexEdit::OnCopy() {
  NormaliseClipboard();
  SendMessage(WM_COPY);
}
void CHexEdit::OnPaste() {
  NormaliseClipboard();
  SendMessage(WM_PASTE);
}
void CHexEdit::OnDelete() {
  NormaliseClipboard();
  SendMessage(WM_CLEAR);
}
void CHexEdit::OnSelectAll() { SetSel(0, -1); }
void CHexEdit::OnConvertCommand() { SendMessage(kCmdConvert); }

LRESULT CHexEdit::OnConvert(WPARAM, LPARAM) {
  const std::string s = GetWindowTextString().str();
  std::string out;
  if (m_bHex) {
    const char* digits = s.c_str() + (Begins0x(s) ? 2 : 0);
    const unsigned long v = std::strtoul(digits, nullptr, 16);
    out = quillon::text::SafeFormat("%u", static_cast<std::uint32_t>(v));
  } else {
    const long long v = std::strtoll(s.c_str(), nullptr, 10);
    out = quillon::text::SafeFormat("0x%X", static_cast<std::uint32_t>(v));
  }
  SetWindowText(out.c_str());
  return 0;
}
