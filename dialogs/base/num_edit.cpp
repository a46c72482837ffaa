#include "dialogs/base/num_edit.hpp"

#include <cctype>

BEGIN_MESSAGE_MAP(CNumEdit, CEdit)
ON_WM_CHAR()
ON_WM_CONTEXTMENU()
END_MESSAGE_MAP()

bool CNumEdit::IsDigit(int c, int radix) {
  if (radix <= 10) return c >= '0' && c < '0' + radix;
  if (radix <= 36)
    return (c >= '0' && c <= '9') || (c >= 'a' && c < 'a' + radix - 10) || (c >= 'A' && c < 'A' + radix - 10);
  return false;
}

LRESULT CNumEdit::WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_KEYUP && wParam == VK_INSERT) m_bInsert = !m_bInsert;
  return CEdit::WindowProc(msg, wParam, lParam);
}

void CNumEdit::OnChar(UINT ch, UINT repeat, UINT flags) {
  const int c = static_cast<int>(ch);
  if (c < 0x100 && std::isgraph(c) && !IsDigit(c, m_nRadix)) return;
  if (GetStyle() & ES_READONLY) return;
  const CString before = GetWindowTextString();
  int start = 0, end = 0;
  GetSel(start, end);
  SendMessage(WM_SETREDRAW, FALSE);
  if (!m_bInsert && c >= 0x20 && c <= 0xFF) {
    SetSel(start, start + 1);
    SendMessage(EM_SCROLLCARET);
    ReplaceSel("");
  }
  DefWindowProc(WM_CHAR, ch, static_cast<LPARAM>(repeat | (flags << 16)));
  std::string now = GetWindowTextString().str();
  size_t digits = 0;
  while (digits < now.size() && IsDigit(static_cast<unsigned char>(now[digits]), m_nRadix)) ++digits;
  SendMessage(WM_SETREDRAW, TRUE);
  for (char& x : now)
    x = static_cast<char>(m_bLowerCase ? std::tolower(static_cast<unsigned char>(x))
                                       : std::toupper(static_cast<unsigned char>(x)));
  if (static_cast<int>(now.size()) > m_nMaxLen || digits < now.size()) {
    SetWindowText(before.c_str());
    SetSel(start, end);
  } else {
    int s2 = 0, e2 = 0;
    GetSel(s2, e2);
    SetWindowText(now.c_str());
    SetSel(s2, e2);
  }
  SendMessage(EM_SCROLLCARET);
}

std::uint32_t PartIdLow16(std::uint32_t partId) { return partId & 0xFFFF; }
BOOL IsPartIdClass9(std::uint32_t partId) { return (partId >> 28) == 0x9 ? TRUE : FALSE; }
