#pragma once
// The report-view list control (columns, rows of cell texts, optional row
// check boxes, one selected row) and the tool-tip control. The list keeps its
// contents in the window state, so the headless host and the Qt backend show
// the same rows; changes of a row's selection or check reach the parent as
// LVN_ITEMCHANGED, a click on the list as NM_CLICK, a double click as NM_DBLCLK.
#include <string>

#include "platform/ui/window.hpp"

// List-view messages (report view).
constexpr UINT LVM_FIRST = 0x1000;
constexpr UINT LVM_GETITEMCOUNT = LVM_FIRST + 4, LVM_INSERTITEM = LVM_FIRST + 7, LVM_DELETEITEM = LVM_FIRST + 8,
               LVM_DELETEALLITEMS = LVM_FIRST + 9, LVM_GETNEXTITEM = LVM_FIRST + 12, LVM_INSERTCOLUMN = LVM_FIRST + 27,
               LVM_SETITEMSTATE = LVM_FIRST + 43, LVM_GETITEMSTATE = LVM_FIRST + 44, LVM_GETITEMTEXT = LVM_FIRST + 45,
               LVM_SETITEMTEXT = LVM_FIRST + 46, LVM_SETEXTENDEDLISTVIEWSTYLE = LVM_FIRST + 54,
               LVM_GETEXTENDEDLISTVIEWSTYLE = LVM_FIRST + 55,
               LVM_GETCOLUMNCOUNT = LVM_FIRST + 200;  // own message: the count of inserted columns
constexpr UINT LVN_ITEMCHANGED = static_cast<UINT>(-101), NM_CLICK = static_cast<UINT>(-2),
               NM_DBLCLK = static_cast<UINT>(-3);
constexpr DWORD LVS_EX_CHECKBOXES = 0x4, LVS_EX_FULLROWSELECT = 0x20, LVS_EX_INFOTIP = 0x400;
constexpr UINT LVIS_FOCUSED = 0x1, LVIS_SELECTED = 0x2, LVIS_STATEIMAGEMASK = 0xF000;
constexpr UINT LVIF_STATE = 0x8;
constexpr int LVNI_ALL = 0x0, LVNI_SELECTED = 0x2;
constexpr int LVCFMT_LEFT = 0x0;

struct NMLISTVIEW {
  NMHDR hdr;
  int iItem = -1;
  int iSubItem = 0;
  UINT uNewState = 0;
  UINT uOldState = 0;
  UINT uChanged = 0;
};

class CListCtrl : public CWnd {
 public:
  DWORD SetExtendedStyle(DWORD style) {
    return static_cast<DWORD>(SendMessage(LVM_SETEXTENDEDLISTVIEWSTYLE, 0, static_cast<LPARAM>(style)));
  }
  DWORD GetExtendedStyle() const { return static_cast<DWORD>(SendMessage(LVM_GETEXTENDEDLISTVIEWSTYLE)); }
  int InsertColumn(int column, const char* heading, int format = LVCFMT_LEFT, int width = -1);
  int GetColumnCount() const { return static_cast<int>(SendMessage(LVM_GETCOLUMNCOUNT)); }
  int InsertItem(int item, const char* text);
  BOOL SetItemText(int item, int subItem, const char* text);
  CString GetItemText(int item, int subItem) const;
  BOOL DeleteItem(int item) { return static_cast<BOOL>(SendMessage(LVM_DELETEITEM, static_cast<WPARAM>(item))); }
  BOOL DeleteAllItems() { return static_cast<BOOL>(SendMessage(LVM_DELETEALLITEMS)); }
  int GetItemCount() const { return static_cast<int>(SendMessage(LVM_GETITEMCOUNT)); }
  // LVIS_SELECTED / LVIS_FOCUSED under mask; one row at most is selected.
  BOOL SetItemState(int item, UINT state, UINT mask);
  UINT GetItemState(int item, UINT mask) const {
    return static_cast<UINT>(SendMessage(LVM_GETITEMSTATE, static_cast<WPARAM>(item), static_cast<LPARAM>(mask)));
  }
  // The next row after `start` with the flags (LVNI_SELECTED), -1 when none.
  int GetNextItem(int start, int flags) const {
    return static_cast<int>(SendMessage(LVM_GETNEXTITEM, static_cast<WPARAM>(start), flags));
  }
  BOOL SetCheck(int item, BOOL check = TRUE);
  BOOL GetCheck(int item) const;
};

// Tool tips shown over controls. Each tool is the tip text of one control;
// the host shows it while the pointer rests on the control.
class CToolTipCtrl {
 public:
  BOOL Create(CWnd* parent) {
    m_parent = parent;
    return parent != nullptr;
  }
  BOOL AddTool(CWnd* control, const char* text);
  void DelTool(CWnd* control);
  void UpdateTipText(const char* text, CWnd* control) { AddTool(control, text); }
  void Activate(BOOL active) { m_active = active != FALSE; }
  bool IsActive() const { return m_active; }
  void SetDelayTime(UINT initialMs, UINT autoPopMs) {
    m_initialMs = initialMs;
    m_autoPopMs = autoPopMs;
  }
  void SetTipTextColor(COLORREF colour) { m_textColour = colour; }
  // Messages pass by on their way to the dialog; the host shows tips itself.
  void RelayEvent(MSG*) {}
  // A tip of the parent's own at a screen point, not bound to a control (a
  // menu item's help); shown only while the control is active.
  void ShowTipAt(CPoint screenPoint, const char* text);
  void HideTip();
  bool TipShown() const { return m_tipShown; }

 private:
  CWnd* m_parent = nullptr;
  bool m_active = true;
  UINT m_initialMs = 0;
  UINT m_autoPopMs = 0;
  COLORREF m_textColour = 0;
  bool m_tipShown = false;
};

namespace quillon::ui {
// The list control's own behaviour (report view).
LRESULT ListCtrlProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
// The user clicks row `row` of a list control: focus, the row selected and
// focused (LVN_ITEMCHANGED), then NM_CLICK. -1 clicks below the rows.
bool ClickListRow(HWND list, int row);
// The user double-clicks row `row`: as ClickListRow, then NM_DBLCLK.
bool DoubleClickListRow(HWND list, int row);
// The user toggles the check box of a row.
bool ToggleListCheck(HWND list, int row);
}  // namespace quillon::ui
