#pragma once
// A dialog that hosts pages on a tab control: one tab per page, in the order
// the pages are added, with only the current tab's page shown over the tab
// control's display area. Enter and Esc inside a page reach the container's
// OK and Cancel (the pages are child windows of the container's dialog).
#include <memory>
#include <string>
#include <vector>

#include "dialogs/base/dialog_resize.hpp"

class CTabContainer : public CDialogResize {
 public:
  static constexpr int kTabControl = 1405;

  CTabContainer(UINT templateId, CWnd* parent);
  ~CTabContainer() override;

  int PageCount() const { return static_cast<int>(m_pages.size()); }
  CDialog* PageAt(int tab) const;
  int CurrentTab() const { return m_currentTab; }

 protected:
  // Adds a page (created from its template as a child) under a new tab.
  template <class Page>
  Page& AddPage(const std::string& title, std::unique_ptr<Page> page) {
    Page& ref = *page;
    InsertPage(title, std::move(page));
    return ref;
  }
  // Selects the tab and shows only its page; the pages lie on the display area.
  void ShowTab(int tab);
  // The tab control's area below its tabs, in the dialog's client coordinates.
  CRect DisplayRect() const;
  // The focus moves to the container, so an edit of a page that had it
  // stores its value first.
  void TakeFocus();
  void OnTabChange(NMHDR* header, LRESULT* result);

  int m_currentTab = 0;
  DECLARE_MESSAGE_MAP()

 private:
  void InsertPage(const std::string& title, std::unique_ptr<CDialog> page);
  std::vector<std::unique_ptr<CDialog>> m_pages;
};
