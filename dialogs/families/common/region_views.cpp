/*
 * Lays out three groups of hex pages and an information pane as tabs, and keeps the bytes of each
 * page whether or not its window exists yet. Create builds the tabs and the two maps between tab
 * and page numbers; Select shows one page and hides the rest. ShowFile, ShowChip and
 * EnableChipView store their data in the page and pass it on only to a view that exists. ViewOf
 * makes a missing view later from what was stored.
 */
#include "dialogs/families/common/region_views.hpp"

#include <algorithm>
#include <utility>

namespace quillon::families {

RegionViews::~RegionViews() {
  // The pages' windows go before the tab control's.
  for (Page& page : m_pages) page.view.reset();
}

void RegionViews::Create(CWnd& dialog, const std::vector<std::string>& regionTabs, const std::string& infoTab) {
  auto* tabs = static_cast<CTabCtrl*>(dialog.GetDlgItem(IDC_REGION_TABS));
  // A second call does nothing, so the tabs are inserted only once.
  if (!tabs || m_tabs) return;
  m_tabs = tabs;
  m_regions = regionTabs.size();
  // Page numbers stay fixed even when tabs are omitted. With two regions, pages are 0 to 5;
  // omitting page 3 leaves its map entry at -1, puts page 4 on tab 3 and the information pane on
  // tab 5.
  m_tabOfPage.assign(3 * m_regions, -1);
  m_pageOfTab.clear();
  for (int group = 0; group < 3; ++group)
    for (size_t r = 0; r < m_regions; ++r) {
      const bool omitted =
          std::find(m_omitted.begin(), m_omitted.end(), std::pair{static_cast<ViewGroup>(group), r}) != m_omitted.end();
      if (omitted) continue;
      const size_t page = PageIndex(static_cast<ViewGroup>(group), r);
      m_tabOfPage[page] = static_cast<int>(m_pageOfTab.size());
      m_pageOfTab.push_back(static_cast<int>(page));
      tabs->InsertItem(tabs->GetItemCount(), regionTabs[r].c_str());
    }
  tabs->InsertItem(tabs->GetItemCount(), infoTab.c_str());
  m_pages.resize(3 * m_regions);
  m_info.Create(CDialogInfo::kTemplate, tabs);
  PlaceGroupBoxes(dialog);
  Select(0);
}

CRect RegionViews::DisplayRect() const {
  CRect r;
  m_tabs->GetClientRect(&r);
  // TCM_ADJUSTRECT with FALSE shrinks the control's client area to the part below the tabs. The
  // result is in the tab control's own coordinates, which fits because the views and the pane are
  // its children.
  m_tabs->SendMessage(TCM_ADJUSTRECT, FALSE, reinterpret_cast<LPARAM>(static_cast<RECT*>(&r)));
  return r;
}

void RegionViews::PlaceGroupBoxes(CWnd& dialog) {
  // Each group box captions its group of tabs: it starts over the group's first
  // tab and ends before the next group's box, so no caption crosses a frame.
  CRect tabsRect;
  m_tabs->GetWindowRect(&tabsRect);
  dialog.ScreenToClient(&tabsRect);
  const int ids[3] = {IDC_GROUP_FILE_DATA, IDC_GROUP_ON_BOARD, IDC_GROUP_OFFLINE};
  int lefts[4] = {0, 0, 0, 0};
  for (int g = 0; g < 3; ++g) {
    // The group's first tab.
    int first = -1;
    for (size_t r = 0; r < m_regions && first < 0; ++r) first = TabOf(static_cast<ViewGroup>(g), r);
    CRect item;
    // A group without a tab ends the placement before any box has been moved.
    if (first < 0 || !m_tabs->GetItemRect(first, &item)) return;
    lefts[g] = tabsRect.left + item.left;
  }
  CRect info;
  if (!m_tabs->GetItemRect(InfoTab(), &info)) return;
  lefts[3] = tabsRect.left + info.left;
  for (int g = 0; g < 3; ++g) {
    CWnd* box = dialog.GetDlgItem(ids[g]);
    if (!box) continue;
    CRect r;
    box->GetWindowRect(&r);
    dialog.ScreenToClient(&r);
    r.left = g == 0 ? std::min(r.left, lefts[0]) : lefts[g];
    // If the next group starts at 200, this box ends at 198. The lower bound keeps it at least one
    // pixel wide when tabs are very narrow.
    r.right = std::max(r.left + 1, lefts[g + 1] - 2);
    box->MoveWindow(r);
  }
}

void RegionViews::Select(int tab) {
  if (!m_tabs) return;
  if (tab < 0 || tab > InfoTab()) tab = 0;
  m_selected = tab;
  if (m_tabs->GetCurSel() != tab) m_tabs->SetCurSel(tab);
  const int shown = PageOfTab(tab);
  // The view has to exist before the loop below, which skips pages without one. On the information
  // tab shown is -1, so no view is made and every hex view is hidden.
  if (shown >= 0) ViewOf(static_cast<size_t>(shown));
  const CRect area = DisplayRect();
  for (size_t i = 0; i < m_pages.size(); ++i) {
    CDialogHex* view = m_pages[i].view.get();
    if (!view || !view->m_hWnd) continue;
    view->MoveWindow(area);
    view->ShowWindow(static_cast<int>(i) == shown ? SW_SHOW : SW_HIDE);
  }
  if (m_info.m_hWnd) {
    m_info.MoveWindow(area);
    m_info.ShowWindow(tab == InfoTab() ? SW_SHOW : SW_HIDE);
  }
}

void RegionViews::OnTabChanged() {
  if (m_tabs) Select(m_tabs->GetCurSel());
}

int RegionViews::PageOfTab(int tab) const {
  if (m_tabOfPage.empty()) return tab >= 0 && static_cast<size_t>(tab) < m_pages.size() ? tab : -1;
  return tab >= 0 && static_cast<size_t>(tab) < m_pageOfTab.size() ? m_pageOfTab[static_cast<size_t>(tab)] : -1;
}

RegionViews::Page* RegionViews::PageAt(ViewGroup group, size_t region) {
  const size_t i = PageIndex(group, region);
  // The region check cannot be left to the page index: with two regions, on-board region 2 would
  // give page 4, which is offline region 0.
  return region < m_regions && i < m_pages.size() && TabOf(group, region) >= 0 ? &m_pages[i] : nullptr;
}

const RegionViews::Page* RegionViews::PageAt(ViewGroup group, size_t region) const {
  const size_t i = PageIndex(group, region);
  return region < m_regions && i < m_pages.size() && TabOf(group, region) >= 0 ? &m_pages[i] : nullptr;
}

// Makes the window on first use and replays the bytes, base, comparison data and enabled state
// stored so far. It can do so from const methods because m_pages is mutable. Without a tab control
// it returns null.
CDialogHex* RegionViews::ViewOf(size_t i) const {
  Page& page = m_pages[i];
  if (page.view || !m_tabs) return page.view.get();
  // The file views show a file; the chip views may save what they show.
  const BOOL chipData = i >= m_regions ? TRUE : FALSE;
  // Page numbers split back into group and region: with three regions, page 7 is group 2 (7 / 3),
  // region 1 (7 % 3).
  const BOOL apart = RefreshesApart(static_cast<ViewGroup>(i / m_regions), i % m_regions) ? TRUE : FALSE;
  page.view = std::make_unique<CDialogHex>(chipData, apart, FALSE);
  CDialogHex& view = *page.view;
  view.Create(CDialogHex::kTemplate, m_tabs);
  view.SetBufferAt(page.bytes, page.base, "");
  // A chip view compares with its region's file as it is now.
  if (chipData) view.SetCompareBuffer(m_pages[i % m_regions].bytes);
  if (page.enabled) view.EnableControls(*page.enabled ? TRUE : FALSE);
  if (view.m_hWnd) {
    view.MoveWindow(DisplayRect());
    view.ShowWindow(static_cast<int>(i) == PageOfTab(m_selected) ? SW_SHOW : SW_HIDE);
  }
  return page.view.get();
}

void RegionViews::ShowFile(size_t region, std::vector<uint8_t> bytes) {
  Page* file = PageAt(ViewGroup::File, region);
  if (!file) return;
  file->bytes = std::move(bytes);
  if (file->view) file->view->SetBuffer(file->bytes, "");
  // The chip views compare with the file's bytes as they are now.
  for (ViewGroup g : {ViewGroup::OnBoard, ViewGroup::Offline})
    if (Page* chip = PageAt(g, region); chip && chip->view) chip->view->SetCompareBuffer(file->bytes);
}

void RegionViews::ShowChip(ViewGroup group, size_t region, std::vector<uint8_t> bytes, uint32_t base) {
  Page* page = group == ViewGroup::File ? nullptr : PageAt(group, region);
  if (!page) return;
  page->bytes = std::move(bytes);
  page->base = base;
  if (page->view) page->view->SetBufferAt(page->bytes, page->base, "");
}

// The span points into the page's own vector, so it must not be kept past the next ShowFile or
// ShowChip for that page. It is empty for a page without a tab.
std::span<const uint8_t> RegionViews::Shown(ViewGroup group, size_t region) const {
  const Page* page = PageAt(group, region);
  return page ? std::span<const uint8_t>(page->bytes) : std::span<const uint8_t>();
}

CDialogHex* RegionViews::View(ViewGroup group, size_t region) const {
  const Page* page = PageAt(group, region);
  return page ? ViewOf(PageIndex(group, region)) : nullptr;
}

void RegionViews::RepaintTabRow(CWnd& dialog) {
  if (!m_tabs) return;
  for (int id : {IDC_GROUP_FILE_DATA, IDC_GROUP_ON_BOARD, IDC_GROUP_OFFLINE})
    if (CWnd* box = dialog.GetDlgItem(id)) box->Invalidate();
  m_tabs->Invalidate();
}

void RegionViews::EnableChipViews(bool onBoard, bool offline) {
  for (size_t r = 0; r < m_regions; ++r) {
    EnableChipView(ViewGroup::OnBoard, r, onBoard);
    EnableChipView(ViewGroup::Offline, r, offline);
  }
}

void RegionViews::EnableChipView(ViewGroup group, size_t region, bool enable) {
  Page* p = group == ViewGroup::File ? nullptr : PageAt(group, region);
  if (!p) return;
  // The state is kept even without a view, so one made later starts with it.
  p->enabled = enable;
  if (p->view) p->view->EnableControls(enable ? TRUE : FALSE);
}

}  // namespace quillon::families
