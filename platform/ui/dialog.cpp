/*
 * Builds dialog windows from templates, runs them modally or as plain windows, and moves values
 * between controls and variables. DoModal and Create share CreateFromTemplate, which makes the
 * window and its controls and then sends WM_INITDIALOG, so the first data exchange finds the
 * controls in place. A modal dialog pumps messages until EndDialog clears the running flag, and
 * its window is destroyed before DoModal returns. In an exchange, the CDataExchange object carries
 * the direction and a failure flag; after a failure, the value exchanges that follow do nothing.
 * The file and folder dialogs only fill in a request and pass it on.
 */
#include "platform/ui/dialog.hpp"

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <filesystem>

#include "platform/ui/host.hpp"
#include "platform/ui/menu.hpp"
#include "platform/ui/resources.hpp"
#include "platform/text/string_table.hpp"

// OnOK and OnCancel are virtual, so these member pointers reach a derived class's override.
// WM_INITDIALOG goes through HandleInitDialog because OnInitDialog takes no message parameters.
BEGIN_MESSAGE_MAP(CDialog, CWnd)
ON_COMMAND(IDOK, &CDialog::OnOK)
ON_COMMAND(IDCANCEL, &CDialog::OnCancel)
ON_MESSAGE(WM_INITDIALOG, &CDialog::HandleInitDialog)
END_MESSAGE_MAP()

CDialog::CDialog(UINT templateId, CWnd* parent) : m_nIDTemplate(templateId), m_pParentWnd(parent) {}

CDialog::~CDialog() {
  // The derived parts are gone: the window must not call back into them.
  if (quillon::ui::WindowState* st = quillon::ui::GetState(m_hWnd); st && st->wnd == this) st->wnd = nullptr;
  if (m_hWnd) quillon::ui::DestroyWindowTreeFromOwner(m_hWnd);
  m_hWnd = nullptr;
  // Deleted after the window that was given this menu.
  delete m_pTemplateMenu;
}

LRESULT CDialog::HandleInitDialog(WPARAM, LPARAM) { return OnInitDialog(); }

BOOL CDialog::CreateFromTemplate(bool modal) {
  quillon::text::InstallStringResolver();
  const quillon::ui::DialogTemplate* t = quillon::ui::FindDialogTemplate(static_cast<int>(m_nIDTemplate));
  // An unknown template or a dialog that already has a window is refused before anything is
  // created.
  if (!t || m_hWnd) return FALSE;
  const HWND parent = m_pParentWnd ? m_pParentWnd->m_hWnd : nullptr;
  // A template with WS_CHILD becomes a real child only when it is not modal and has a parent
  // window; otherwise it is a top-level window and loses that style below.
  const bool child = !modal && (t->style & WS_CHILD) && parent;
  // Only the size is converted here, with the origin at 0,0; the position is added below in
  // pixels.
  CRect rect = quillon::ui::DialogUnitsToPixels(CRect(0, 0, t->rect.Width(), t->rect.Height()));
  if (child) {
    const CRect at = quillon::ui::DialogUnitsToPixels(t->rect);
    rect.OffsetRect(at.left, at.top);
  } else {
    const CRect screen = quillon::ui::Host().ScreenRect();
    // Centres the window: on a screen from 0 to 1920, a dialog 400 wide gets its left edge at
    // (1920 - 400) / 2 = 760.
    rect.OffsetRect(screen.left + (screen.Width() - rect.Width()) / 2,
                    screen.top + (screen.Height() - rect.Height()) / 2);
  }
  DWORD style = t->style;
  if (!child) style &= ~WS_CHILD;
  if (modal) style |= WS_VISIBLE;
  // The template is const and shared, so the translation works on a copy. Control id 0 stands for
  // the caption.
  std::string caption = t->caption;
  quillon::text::TranslatedDialogText(t->id, 0, caption);
  m_hWnd = quillon::ui::CreateWindowState(quillon::ui::ControlKind::Dialog, child ? parent : nullptr, 0, caption, rect,
                                          style, this);
  if (quillon::ui::WindowState* st = quillon::ui::GetState(m_hWnd)) {
    st->fontFace = t->fontFace;
    st->fontHeight = t->fontSize;
    if (!child && parent) st->parent = nullptr;  // owned, not contained
  }
  // Template order becomes creation order, which DDX_Radio relies on to number the buttons of a
  // group and the focus search below uses to pick a control.
  for (const auto& c : t->controls) {
    std::string text = c.text;
    quillon::text::TranslatedDialogText(t->id, c.id, text);
    const HWND h = quillon::ui::CreateWindowState(c.kind, m_hWnd, c.id, text, quillon::ui::DialogUnitsToPixels(c.rect),
                                                  c.style | WS_CHILD, nullptr);
    if (quillon::ui::WindowState* cs = quillon::ui::GetState(h)) {
      cs->fontFace = t->fontFace;
      cs->fontHeight = t->fontSize;
    }
  }
  if (t->menuId) {
    // A dialog created again after its window was destroyed still holds the earlier menu.
    delete m_pTemplateMenu;
    m_pTemplateMenu = new CMenu;
    if (m_pTemplateMenu->LoadMenu(static_cast<UINT>(t->menuId))) SetMenu(m_pTemplateMenu);
  }
  quillon::ui::Host().WindowCreated(m_hWnd);
  // The WM_INITDIALOG handler may destroy the window, so everything after the send goes by this
  // copy and looks the state up again.
  const HWND self = m_hWnd;
  const LRESULT focusDefault = ::SendMessage(self, WM_INITDIALOG, 0, 0);
  // The default focus is set only if the handler returned nonzero and no window has the focus yet,
  // so a SetFocus made in OnInitDialog wins.
  if (focusDefault && quillon::ui::GetState(self) && !::GetFocus()) {
    for (HWND c : quillon::ui::GetState(self)->children) {
      quillon::ui::WindowState* cs = quillon::ui::GetState(c);
      if (cs && cs->kind != quillon::ui::ControlKind::Static && cs->kind != quillon::ui::ControlKind::GroupBox &&
          quillon::ui::IsEffectivelyVisible(c) && quillon::ui::IsEffectivelyEnabled(c)) {
        ::SetFocus(c);
        break;
      }
    }
  }
  // FALSE when the window was destroyed during initialisation; DoModal then returns -1.
  return quillon::ui::GetState(self) != nullptr;
}

BOOL CDialog::Create(UINT templateId, CWnd* parent) {
  // A zero id or a null parent keeps what the constructor was given.
  if (templateId) m_nIDTemplate = templateId;
  if (parent) m_pParentWnd = parent;
  return CreateFromTemplate(false);
}

INT_PTR CDialog::DoModal() {
  CWnd* parent = m_pParentWnd;
  // Only a parent that was enabled is disabled and later enabled again. With nested dialogs, a
  // window disabled by an outer one stays disabled when the inner one closes.
  const bool disableParent = parent && parent->m_hWnd && parent->IsWindowEnabled();
  // Set before the window exists, because OnInitDialog may already call EndDialog. The flag is
  // then false after creation, the loop is skipped and the result is kept.
  m_bContinueModal = true;
  m_nModalResult = -1;
  if (disableParent) parent->EnableWindow(FALSE);
  if (!CreateFromTemplate(true)) {
    m_bContinueModal = false;
    if (disableParent && parent->m_hWnd) parent->EnableWindow(TRUE);
    return -1;
  }
  quillon::ui::IUiHost& host = quillon::ui::Host();
  if (m_bContinueModal && m_hWnd) {
    host.ModalStarted(*this);
    // A negative limit means no timeout. The time is checked between pumps, so a long-running
    // handler is not interrupted.
    const int limit = host.ModalTimeoutMs();
    const auto start = std::chrono::steady_clock::now();
    while (m_bContinueModal && m_hWnd) {
      quillon::ui::PumpMessage(50);
      // A dialog ended during this pump keeps its result, however long the pump took.
      if (m_bContinueModal && limit >= 0 &&
          std::chrono::steady_clock::now() - start > std::chrono::milliseconds(limit)) {
        // Ends the dialog directly, so an OnCancel override does not run on a timeout.
        EndDialog(IDCANCEL);
      }
    }
    host.ModalEnded(*this);
  }
  m_bContinueModal = false;
  if (disableParent && parent->m_hWnd) parent->EnableWindow(TRUE);
  DestroyWindow();
  return m_nModalResult;
}

// While the loop runs, this only stores the result and stops the loop; the window lives on until
// DoModal destroys it. Without a running loop the window is hidden, not destroyed.
void CDialog::EndDialog(int result) {
  m_nModalResult = result;
  if (m_bContinueModal) {
    m_bContinueModal = false;
    quillon::ui::PostTask([] {});  // wakes the loop
  } else if (m_hWnd) {
    ShowWindow(SW_HIDE);
  }
}

BOOL CDialog::OnInitDialog() {
  UpdateData(FALSE);
  // TRUE lets CreateFromTemplate choose the first focus; an override that returns FALSE prevents
  // that.
  return TRUE;
}

void CDialog::OnOK() {
  // A refused value keeps the dialog open, with the failed exchange having already told the user.
  if (!UpdateData(TRUE)) return;
  EndDialog(IDOK);
}

void CDialog::OnCancel() { EndDialog(IDCANCEL); }

void CDialog::DoDataExchange(CDataExchange*) {}

BOOL CDialog::UpdateData(BOOL saveAndValidate) {
  // A new object for each call, so an earlier failure does not block the next attempt.
  CDataExchange dx(this, saveAndValidate);
  DoDataExchange(&dx);
  return dx.Failed() ? FALSE : TRUE;
}

HWND CDataExchange::PrepareCtrl(int id) { return quillon::ui::FindChild(m_pDlgWnd->m_hWnd, id); }

void DDX_Text(CDataExchange* dx, int id, CString& value) {
  const HWND h = dx->PrepareCtrl(id);
  CWnd* c = CWnd::FromHandle(h);
  if (!c || dx->Failed()) return;
  if (dx->m_bSaveAndValidate)
    c->GetWindowText(value);
  else
    c->SetWindowText(value.c_str());
}

void DDX_Text(CDataExchange* dx, int id, std::string& value) {
  // Goes through the CString overload; if that one skips the control, the same text is written
  // back.
  CString s(value);
  DDX_Text(dx, id, s);
  value = s.str();
}

namespace {
// Accepts one whole decimal number with blanks around it: " 42 " gives 42, while "12a" fails
// because parsing stops at the "a". out may be changed even when the result is false.
bool ParseLong(const std::string& text, long long& out) {
  std::string t = CString(text).Trim().str();
  if (t.empty()) return false;
  // strtoll reports overflow through errno but does not clear it on success, so an old error would
  // make a good number fail.
  errno = 0;
  char* end = nullptr;
  out = std::strtoll(t.c_str(), &end, 10);
  return errno == 0 && end && *end == '\0';
}
}  // namespace

namespace {
// A whole number in [low, high] in the edit; anything else is refused with
// message, the focus back in the edit and the exchange failed.
template <class T>
void ExchangeWhole(CDataExchange* dx, int id, T& value, long long low, long long high, const char* message) {
  const HWND h = dx->PrepareCtrl(id);
  CWnd* c = CWnd::FromHandle(h);
  if (!c || dx->Failed()) return;
  if (!dx->m_bSaveAndValidate) {
    c->SetWindowText(std::to_string(value).c_str());
    return;
  }
  long long v = 0;
  // The test is done in long long, so 3000000000 is parsed and then refused for an int instead of
  // wrapping. value is untouched on refusal.
  if (!ParseLong(c->GetWindowTextString().str(), v) || v < low || v > high) {
    quillon::ui::RunMessageBox(dx->m_pDlgWnd->m_hWnd, message, quillon::ui::AppName(), MB_OK | MB_ICONEXCLAMATION);
    ::SetFocus(h);
    dx->Fail();
    return;
  }
  value = static_cast<T>(v);
}
}  // namespace

void DDX_Text(CDataExchange* dx, int id, int& value) {
  ExchangeWhole(dx, id, value, INT_MIN, INT_MAX, "Please enter an integer.");
}

void DDX_Text(CDataExchange* dx, int id, unsigned& value) {
  ExchangeWhole(dx, id, value, 0, static_cast<long long>(UINT_MAX), "Please enter a positive integer.");
}

// The raw check state passes through, so a three-state box can also give 2 (BST_INDETERMINATE).
void DDX_Check(CDataExchange* dx, int id, int& value) {
  const HWND h = dx->PrepareCtrl(id);
  if (!h || dx->Failed()) return;
  if (dx->m_bSaveAndValidate)
    value = static_cast<int>(::SendMessage(h, BM_GETCHECK, 0, 0));
  else
    ::SendMessage(h, BM_SETCHECK, static_cast<WPARAM>(value), 0);
}

void DDX_Radio(CDataExchange* dx, int id, int& value) {
  const HWND first = dx->PrepareCtrl(id);
  quillon::ui::WindowState* dlg = quillon::ui::GetState(dx->m_pDlgWnd->m_hWnd);
  if (!first || !dlg || dx->Failed()) return;
  const auto& kids = dlg->children;
  auto it = std::find(kids.begin(), kids.end(), first);
  // Doubles as the "none found yet" mark, so the first checked button wins if several are checked.
  if (dx->m_bSaveAndValidate) value = -1;
  int index = 0;
  for (; it != kids.end(); ++it, ++index) {
    quillon::ui::WindowState* cs = quillon::ui::GetState(*it);
    if (!cs || !quillon::ui::IsRadioKind(cs->kind)) break;
    // The first button usually carries WS_GROUP itself; from the second on, that style starts
    // another group. With three buttons and the middle one checked, value is 1.
    if (index > 0 && (cs->style & WS_GROUP)) break;
    if (dx->m_bSaveAndValidate) {
      if (value == -1 && cs->check == BST_CHECKED) value = index;
    } else {
      ::SendMessage(*it, BM_SETCHECK, index == value ? BST_CHECKED : BST_UNCHECKED, 0);
    }
  }
}

void DDX_CBIndex(CDataExchange* dx, int id, int& value) {
  const HWND h = dx->PrepareCtrl(id);
  if (!h || dx->Failed()) return;
  if (dx->m_bSaveAndValidate)
    value = static_cast<int>(::SendMessage(h, CB_GETCURSEL, 0, 0));
  else
    ::SendMessage(h, CB_SETCURSEL, static_cast<WPARAM>(value), 0);
}

void DDX_LBIndex(CDataExchange* dx, int id, int& value) {
  const HWND h = dx->PrepareCtrl(id);
  if (!h || dx->Failed()) return;
  if (dx->m_bSaveAndValidate)
    value = static_cast<int>(::SendMessage(h, LB_GETCURSEL, 0, 0));
  else
    ::SendMessage(h, LB_SETCURSEL, static_cast<WPARAM>(value), 0);
}

void DDX_Control(CDataExchange* dx, int id, CWnd& control) {
  // Exchanges run in both directions and repeatedly, so a control that is already attached is left
  // alone.
  if (control.m_hWnd) return;
  control.SubclassDlgItem(static_cast<UINT>(id), dx->m_pDlgWnd);
}

CFileDialog::CFileDialog(BOOL open, const char* defaultExtension, const char* fileName, DWORD flags, const char* filter,
                         CWnd* parent) {
  m_request.open = open != FALSE;
  m_request.defaultExtension = defaultExtension ? defaultExtension : "";
  m_request.fileName = fileName ? fileName : "";
  m_request.flags = flags;
  m_request.filter = filter ? filter : "";
  m_request.owner = parent ? parent->m_hWnd : nullptr;
}

INT_PTR CFileDialog::DoModal() {
  // With default extension "txt" (no dot), saving "report" gives "report.txt" and "report.csv"
  // stays. The stored path itself changes, so GetPathName and GetFileName see the result.
  if (!quillon::ui::RunFileDialog(m_request)) return IDCANCEL;
  // A save dialog adds the default extension to a name given without one.
  if (!m_request.open && !m_request.defaultExtension.empty() && !m_request.path.empty() &&
      std::filesystem::path(m_request.path).extension().empty())
    m_request.path += "." + m_request.defaultExtension;
  return IDOK;
}

CFolderPickerDialog::CFolderPickerDialog(const char* title, const char* initialFolder, CWnd* parent) {
  m_request.open = true;
  m_request.pickFolder = true;
  m_request.title = title ? title : "";
  m_request.initialFolder = initialFolder ? initialFolder : "";
  m_request.owner = parent ? parent->m_hWnd : nullptr;
}

INT_PTR CFolderPickerDialog::DoModal() {
  // An accepted request with an empty path still counts as cancelled.
  return quillon::ui::RunFileDialog(m_request) && !m_request.path.empty() ? IDOK : IDCANCEL;
}

CString CFileDialog::GetFileName() const { return CString(std::filesystem::path(m_request.path).filename().string()); }
