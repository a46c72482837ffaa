#include "dialogs/settings/options/tab_container.hpp"

BEGIN_MESSAGE_MAP(CTabContainer, CDialogResize)
ON_NOTIFY(TCN_SELCHANGE, CTabContainer::kTabControl, &CTabContainer::OnTabChange)
END_MESSAGE_MAP()

CTabContainer::CTabContainer(UINT templateId, CWnd* parent) : CDialogResize(templateId, parent) {}

CTabContainer::~CTabContainer() {
  // The pages' windows go before the container's own.
  for (auto& page : m_pages) page.reset();
}

CDialog* CTabContainer::PageAt(int tab) const {
  return tab >= 0 && tab < PageCount() ? m_pages[static_cast<size_t>(tab)].get() : nullptr;
}

void CTabContainer::InsertPage(const std::string& title, std::unique_ptr<CDialog> page) {
  auto* tabs = static_cast<CTabCtrl*>(GetDlgItem(kTabControl));
  if (tabs) tabs->InsertItem(PageCount(), title.c_str());
  page->Create(page->GetTemplateId(), this);
  m_pages.push_back(std::move(page));
}

CRect CTabContainer::DisplayRect() const {
  CRect r;
  if (CWnd* tabs = GetDlgItem(kTabControl)) {
    tabs->GetWindowRect(&r);
    ScreenToClient(&r);
    tabs->SendMessage(TCM_ADJUSTRECT, FALSE, reinterpret_cast<LPARAM>(static_cast<RECT*>(&r)));
  }
  return r;
}

void CTabContainer::ShowTab(int tab) {
  if (tab < 0 || tab >= PageCount()) tab = 0;
  m_currentTab = tab;
  if (auto* tabs = static_cast<CTabCtrl*>(GetDlgItem(kTabControl))) tabs->SetCurSel(tab);
  const CRect area = DisplayRect();
  for (int i = 0; i < PageCount(); ++i) {
    CDialog* page = m_pages[static_cast<size_t>(i)].get();
    if (!page->m_hWnd) continue;
    page->MoveWindow(area);
    page->ShowWindow(i == tab ? SW_SHOW : SW_HIDE);
  }
}

void CTabContainer::TakeFocus() { SetFocus(); }

void CTabContainer::OnTabChange(NMHDR*, LRESULT* result) {
  if (auto* tabs = static_cast<CTabCtrl*>(GetDlgItem(kTabControl))) ShowTab(tabs->GetCurSel());
  *result = 0;
}
