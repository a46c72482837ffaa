#include "dialogs/base/hyperlink.hpp"

BEGIN_MESSAGE_MAP(CHyperLink, CStatic)
ON_WM_MOUSEMOVE()
ON_WM_TIMER()
ON_WM_LBUTTONUP()
ON_WM_DESTROY()
END_MESSAGE_MAP()

CHyperLink::CHyperLink() = default;
CHyperLink::~CHyperLink() = default;

COLORREF CHyperLink::CurrentColour() const {
  if (m_bOver) return m_crHover;
  return m_bVisited ? m_crVisited : m_crLink;
}

void CHyperLink::Repaint() {
  if (!m_hWnd) return;
  SetTextColour(CurrentColour());
  Invalidate();
}

void CHyperLink::SetColours(COLORREF link, COLORREF visited, COLORREF hover) {
  m_crLink = link;
  m_crVisited = visited;
  m_crHover = hover == static_cast<COLORREF>(-1) ? kHighlight : hover;
  Repaint();
}

void CHyperLink::SetUnderline(int mode) {
  if (mode != m_nUnderline && m_hWnd) {
    CWnd::SetUnderline(mode == 1);
    Repaint();
  }
  m_nUnderline = mode;
}

void CHyperLink::SetAutoSize(bool autoSize) {
  m_bAutoSize = autoSize;
  if (m_hWnd) Refit();
}

void CHyperLink::SetURL(const CString& url) {
  m_strURL = url;
  if (m_hWnd) {
    Refit();
    SetToolTip(url.str());
  }
}

void CHyperLink::SetVisited(bool visited) {
  m_bVisited = visited;
  Repaint();
}

void CHyperLink::PreSubclassWindow() {
  ModifyStyle(0, SS_NOTIFY);
  CString text = GetWindowTextString();
  if (m_strURL.IsEmpty()) m_strURL = text;
  if (text.IsEmpty()) SetWindowText(m_strURL.c_str());
  CWnd::SetUnderline(m_nUnderline == 1);
  Refit();
  SetToolTip(m_strURL.str());
  Repaint();
}

void CHyperLink::Refit() {
  if (!m_bAutoSize || !m_hWnd) return;
  const CSize size = quillon::ui::Host().MeasureText(m_hWnd, GetWindowTextString().str());
  quillon::ui::WindowState* st = quillon::ui::GetState(m_hWnd);
  if (!st) return;
  const CRect r = st->rect;
  const DWORD style = st->style;
  int top = r.top;
  if (style & SS_CENTERIMAGE) top = r.top + (r.Height() - size.cy) / 2;
  int left = r.left;
  if (style & SS_CENTER)
    left = r.left + (r.Width() - size.cx) / 2;
  else if (style & SS_RIGHT)
    left = r.right - size.cx;
  MoveWindow(left, top, size.cx, size.cy);
}

void CHyperLink::OnMouseMove(UINT, CPoint) {
  if (m_bOver) return;
  m_bOver = true;
  if (m_nUnderline == -1) CWnd::SetUnderline(true);
  Repaint();
  SetTimer(kTimerId, 100);
}

void CHyperLink::OnTimer(UINT_PTR id) {
  if (id != kTimerId) return;
  POINT p;
  GetCursorPos(&p);
  CRect r;
  GetWindowRect(&r);
  if (r.PtInRect(CPoint(p.x, p.y))) return;
  m_bOver = false;
  KillTimer(kTimerId);
  if (m_nUnderline != 1) CWnd::SetUnderline(false);
  Repaint();
}

void CHyperLink::OnLButtonUp(UINT, CPoint) {
  if (CWnd* parent = GetParent())
    parent->SendMessage(WM_COMMAND, MAKEWPARAM(static_cast<unsigned>(GetDlgCtrlID()), BN_CLICKED),
                        reinterpret_cast<LPARAM>(m_hWnd));
}

void CHyperLink::OnDestroy() { KillTimer(kTimerId); }

void CHyperLink::OnClicked() {
  m_bOver = false;
  const int result = GotoURL(m_strURL, SW_SHOW);
  if (result > 32) {
    SetVisited(true);
  } else {
    MessageBeep(MB_ICONWARNING);
    AfxMessageBox(ErrorText(result).c_str(), MB_ICONWARNING);
  }
  Repaint();
}

int CHyperLink::GotoURL(const CString& url, int) {
  // The address goes to the desktop's handler as one argument; it is never
  // pasted into a command line.
  return quillon::ui::Host().OpenUrl(url.str());
}

std::string CHyperLink::ErrorText(int code) {
  std::string reason;
  switch (code) {
    case 0:
      reason = "The operating system is out\nof memory or resources.";
      break;
    case 2:
      reason = "The specified file was not found.";
      break;
    case 3:
      reason = "The specified path was not found.";
      break;
    case 5:
      reason = "The operating system denied\naccess to the specified file.";
      break;
    case 8:
      reason = "There was not enough memory to complete the operation.";
      break;
    case 11:
      reason = "The .EXE file is invalid\n(non-Win32 .EXE or error in .EXE image).";
      break;
    case 26:
      reason = "A sharing violation occurred. ";
      break;
    case 27:
      reason = "The filename association is\nincomplete or invalid.";
      break;
    case 28:
      reason = "The DDE transaction could not\nbe completed because the request timed out.";
      break;
    case 29:
      reason = "The DDE transaction failed.";
      break;
    case 30:
      reason = "The DDE transaction could not\nbe completed because other DDE transactions\nwere being processed.";
      break;
    case 31:
      reason = "There is no application associated\nwith the given filename extension.";
      break;
    case 32:
      reason = "The specified dynamic-link library was not found.";
      break;
    default:
      reason = quillon::text::SafeFormat("Unknown Error (%d) occurred.", code);
      break;
  }
  return "Unable to open hyperlink:\n\n" + reason;
}

void CHoverButton::SetToolTipText(const CString& text, BOOL activate) {
  m_bTipCreated = true;
  if (m_nTools == 0) {
    m_nTipWidth = 400;
    m_nTipDelay = 30000;
    m_nTools = 1;
  }
  m_strTip = text;
  m_bTipActive = activate != FALSE;
  if (m_hWnd) SetToolTip(m_bTipActive ? m_strTip.str() : std::string());
}

LRESULT CHoverButton::WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_MOUSEMOVE:
      if (!m_bTracking) m_bTracking = true;  // hover and leave are then reported
      if (!m_bHover) {
        m_bHover = true;
        Invalidate();
      }
      break;
    case WM_MOUSEHOVER:
      m_bHover = true;
      Invalidate();
      return 0;
    case WM_MOUSELEAVE:
      m_bTracking = false;
      m_bHover = false;
      Invalidate();
      return 0;
    default:
      break;
  }
  return CButton::WindowProc(msg, wParam, lParam);
}
