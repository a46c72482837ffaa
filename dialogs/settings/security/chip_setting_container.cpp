#include "dialogs/settings/security/chip_setting_container.hpp"

#include <algorithm>

namespace quillon::settings {

namespace {
constexpr int kFitMargin = 25;
}

int MeasuredFitLoss(int tabBottom, int pageBottom) {
  const int excess = tabBottom - pageBottom;
  return excess > kFitMargin ? excess - kFitMargin : 0;
}

BEGIN_MESSAGE_MAP(CChipSettingContainer, CDialogResize)
ON_COMMAND(IDOK, &CChipSettingContainer::OnOkCommand)
ON_NOTIFY(TCN_SELCHANGE, kIdSettingsTab, &CChipSettingContainer::OnSelChange)
ON_WM_SIZE()
ON_WM_VSCROLL()
ON_WM_HSCROLL()
ON_WM_GETMINMAXINFO()
ON_WM_MOUSEWHEEL()
END_MESSAGE_MAP()

CChipSettingContainer::CChipSettingContainer(UINT templateId, CWnd* parent) : CDialogResize(templateId, parent) {}

CChipSettingContainer::~CChipSettingContainer() {
  // Pages are children of the tab control: they go first, whatever the mask
  // says by now.
  for (PageKind& k : m_kinds) k.page.reset();
  if (m_hWnd) DestroyWindow();
}

void CChipSettingContainer::AddPageKind(int bit, std::string title, UINT templateId,
                                        std::function<std::unique_ptr<CDialog>()> make,
                                        std::function<void(CDialog&)> store) {
  PageKind k;
  k.bit = bit;
  k.title = std::move(title);
  k.templateId = templateId;
  k.make = std::move(make);
  k.store = std::move(store);
  // One kind per bit: a later definition (a twin container's) replaces it.
  m_kinds.erase(std::remove_if(m_kinds.begin(), m_kinds.end(), [bit](const PageKind& o) { return o.bit == bit; }),
                m_kinds.end());
  const auto at = std::find_if(m_kinds.begin(), m_kinds.end(), [bit](const PageKind& o) { return o.bit > bit; });
  m_kinds.insert(at, std::move(k));
}

void CChipSettingContainer::SetPageTitle(int bit, std::string title) {
  for (PageKind& k : m_kinds)
    if (k.bit == bit) k.title = std::move(title);
}

CDialog* CChipSettingContainer::Page(int bit) const {
  for (const PageKind& k : m_kinds)
    if (k.bit == bit) return k.page.get();
  return nullptr;
}

int CChipSettingContainer::TabOf(int bit) const {
  for (const PageKind& k : m_kinds)
    if (k.bit == bit) return k.page ? k.tab : -1;
  return -1;
}

void CChipSettingContainer::DoDataExchange(CDataExchange* dx) { DDX_Control(dx, kIdSettingsTab, m_tabCtrl); }

BOOL CChipSettingContainer::OnInitDialog() {
  CDialog::OnInitDialog();
  Prepare();
  int next = 0;
  for (PageKind& k : m_kinds) {
    if (k.bit < 0 || k.bit > 31 || !((m_uTabMask >> k.bit) & 1u)) continue;
    k.page = k.make();
    if (!k.page) continue;  // no page of this kind for the part: no tab either
    k.tab = next++;
    m_tabCtrl.InsertItem(k.tab, k.title.c_str());
    k.page->Create(k.templateId ? k.templateId : k.page->GetTemplateId(), &m_tabCtrl);
  }
  FitHeight();
  CRect display;
  m_tabCtrl.GetClientRect(&display);
  m_tabCtrl.SendMessage(TCM_ADJUSTRECT, FALSE, reinterpret_cast<LPARAM>(&display));
  m_tabCtrl.SetCurSel(m_nCurTab);
  for (PageKind& k : m_kinds)
    if (k.page) k.page->MoveWindow(display, TRUE);
  ShowCurrentPage();
  if (m_bCenter) CenterOnOwner();
  StartLayout();
  return TRUE;
}

void CChipSettingContainer::ShowCurrentPage() {
  for (PageKind& k : m_kinds)
    if (k.page) k.page->ShowWindow(k.tab == m_nCurTab ? SW_SHOW : SW_HIDE);
}

void CChipSettingContainer::OnSelChange(NMHDR*, LRESULT* result) {
  m_nCurTab = m_tabCtrl.GetCurSel();
  ShowCurrentPage();
  *result = 0;
}

void CChipSettingContainer::OnOkCommand() {
  if (m_bFocusOnOk) SetFocus();
  for (PageKind& k : m_kinds)
    if (k.page) k.store(*k.page);
  if (!Validate()) return;
  CDialog::OnOK();
}

void CChipSettingContainer::FitHeight() {
  int loss = 0;
  if (m_fit == Fit::Fixed) {
    loss = m_fitValue;
  } else if (m_fit == Fit::Measured) {
    CDialog* ref = Page(m_fitValue);
    if (!ref) return;  // no reference page: nothing to measure against
    CRect tab, page;
    m_tabCtrl.GetWindowRect(&tab);
    ref->GetWindowRect(&page);
    loss = MeasuredFitLoss(tab.bottom, page.bottom);
  }
  if (loss <= 0) return;
  CRect r;
  m_tabCtrl.GetWindowRect(&r);
  ScreenToClient(&r);
  r.bottom -= loss;
  m_tabCtrl.MoveWindow(r);
  for (int id : {IDOK, IDCANCEL})
    if (CWnd* b = GetDlgItem(id)) {
      b->GetWindowRect(&r);
      ScreenToClient(&r);
      r.top -= loss;
      r.bottom -= loss;
      b->MoveWindow(r);
    }
  GetWindowRect(&r);  // a top-level window: screen coordinates
  r.bottom -= loss;
  MoveWindow(r);
}

void CChipSettingContainer::CenterOnOwner() {
  CRect area;
  if (CWnd* owner = GetParent())
    owner->GetWindowRect(&area);
  else
    area = ui::Host().ScreenRect();
  CRect r;
  GetWindowRect(&r);
  const int w = r.Width(), h = r.Height();
  const int x = area.left + (area.Width() - w) / 2, y = area.top + (area.Height() - h) / 2;
  MoveWindow(CRect(x, y, x + w, y + h));
}

}  // namespace quillon::settings
