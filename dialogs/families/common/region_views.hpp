#pragma once
// The region pages of a family window, as the tabs of one tab control: for each
// region a hex view of its file's data, then one of the chip's flash as last read,
// then one of the image the adapter keeps for offline programming, and last the
// information pane. Every view shows bytes this object owns: the window thread
// hands it copies, so the worker may rewrite its own buffers at any time while a
// view is on screen. A view's window is made when its page is first shown or
// asked for: a window of several regions has a dozen views, most never looked
// at, and making them all cost a noticeable part of the window's start.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "dialogs/base/dialog_hex.hpp"
#include "dialogs/base/dialog_info.hpp"
#include "platform/ui/ui.hpp"

namespace quillon::families {

// Controls of the tab area every family window has.
enum RegionViewControl : int {
  IDC_GROUP_FILE_DATA = 1054,
  IDC_GROUP_ON_BOARD = 1055,
  IDC_GROUP_OFFLINE = 1056,
  IDC_REGION_TABS = 1059,
};

enum class ViewGroup { File = 0, OnBoard = 1, Offline = 2 };

class RegionViews {
 public:
  RegionViews() = default;
  RegionViews(const RegionViews&) = delete;
  RegionViews& operator=(const RegionViews&) = delete;
  ~RegionViews();

  // Window thread, once the dialog's controls exist: one tab per region and
  // group (tab names in region order), the information tab, the views and the
  // pane inside the dialog's tab control; the first tab shown. The group boxes
  // are moved over the first tab of their group. Nothing when the dialog has
  // no tab control.
  void Create(CWnd& dialog, const std::vector<std::string>& regionTabs, const std::string& infoTab);
  bool Created() const { return m_tabs != nullptr; }

  size_t Regions() const { return m_regions; }
  // Before Create: a page the window has no tab for (the adapter's image of
  // a series holds no such region); its data is kept nowhere.
  void OmitPage(ViewGroup group, size_t region) { m_omitted.emplace_back(group, region); }
  // The tab of a page (-1: the page has none).
  int TabOf(ViewGroup group, size_t region) const {
    const size_t page = PageIndex(group, region);
    return page < m_tabOfPage.size() ? m_tabOfPage[page] : static_cast<int>(page);
  }
  int InfoTab() const {
    return m_tabOfPage.empty() ? static_cast<int>(3 * m_regions) : static_cast<int>(m_pageOfTab.size());
  }

  // Shows one page and hides the others; a tab outside the range shows the first.
  void Select(int tab);
  int Selected() const { return m_selected; }
  // The tab control's selection changed (TCN_SELCHANGE).
  void OnTabChanged();

  // A region's file data: its file view shows the bytes, its chip views compare
  // against them. Empty: no file.
  void ShowFile(size_t region, std::vector<uint8_t> bytes);
  // A region's chip or offline data, its first byte shown at address base.
  void ShowChip(ViewGroup group, size_t region, std::vector<uint8_t> bytes, uint32_t base = 0);
  // What a view shows now.
  std::span<const uint8_t> Shown(ViewGroup group, size_t region) const;
  // The view of a page, made now if it was not yet.
  CDialogHex* View(ViewGroup group, size_t region) const;

  // The group boxes stand over the tab row: when the window repaints them (the
  // status colour changed), the tab control is repainted with them so its tabs
  // stay visible above the boxes.
  void RepaintTabRow(CWnd& dialog);

  // Enables the controls of the chip views and of the offline views.
  void EnableChipViews(bool onBoard, bool offline);
  // Enables the controls of one chip or offline view.
  void EnableChipView(ViewGroup group, size_t region, bool enable);

  // The information pane (its text may be set from any thread).
  CDialogInfo& Info() { return m_info; }
  // Before Create: the regions whose file and on-board views refresh that
  // region alone (their button reads "Refresh EXT"); the offline views keep
  // the button that refreshes everything.
  void RefreshApart(std::vector<bool> regions) { m_refreshApart = std::move(regions); }
  bool RefreshesApart(ViewGroup group, size_t region) const {
    return group != ViewGroup::Offline && region < m_refreshApart.size() && m_refreshApart[region];
  }

 private:
  struct Page {
    std::unique_ptr<CDialogHex> view;  // null until the page is first shown or asked for
    std::vector<uint8_t> bytes;
    uint32_t base = 0;            // the address the view's first byte is shown at
    std::optional<bool> enabled;  // the view's controls, once EnableChipViews said
  };
  // Makes the view of page i with what the page holds.
  CDialogHex* ViewOf(size_t i) const;
  size_t PageIndex(ViewGroup group, size_t region) const { return static_cast<size_t>(group) * m_regions + region; }
  // The page a tab shows (-1: the information pane or none).
  int PageOfTab(int tab) const;
  Page* PageAt(ViewGroup group, size_t region);
  const Page* PageAt(ViewGroup group, size_t region) const;
  CRect DisplayRect() const;
  void PlaceGroupBoxes(CWnd& dialog);

  CTabCtrl* m_tabs = nullptr;
  size_t m_regions = 0;
  mutable std::vector<Page> m_pages;  // group by group, regions in order
  std::vector<std::pair<ViewGroup, size_t>> m_omitted;
  std::vector<int> m_tabOfPage, m_pageOfTab;  // once created
  CDialogInfo m_info;
  int m_selected = 0;
  std::vector<bool> m_refreshApart;
};

}  // namespace quillon::families
