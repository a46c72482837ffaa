/*
 * Implements the report list as a message procedure over the window's state: rows of cell texts, a
 * parallel list of check marks and one selected row. The CListCtrl methods pack their arguments
 * into messages for ListCtrlProc, which edits that state, tells the host side through
 * NotifyChanged and reports selection and check changes to the parent. The simulated clicks at the
 * end go through the same selection and message paths. Parent handlers run in the middle of these
 * steps and may destroy the list, so its state is fetched again after them. The tool-tip methods
 * pass their texts on to the controls or the host.
 */
#include "platform/ui/list_ctrl.hpp"

#include <algorithm>

#include "platform/ui/host.hpp"

namespace quillon::ui {

namespace {

// Carries the arguments of SetItemText through one LPARAM. It lives on the sender's stack, so the
// procedure copies the text before it returns.
struct ItemText {
  int subItem;
  const char* text;
};

void NotifyItemChanged(HWND hwnd, const WindowState& st, int item, UINT oldState, UINT newState) {
  // Equal states send nothing, so setting a check mark that is already set does not reach the
  // parent.
  if (!st.parent || oldState == newState) return;
  NMLISTVIEW nm;
  nm.hdr = NMHDR{hwnd, static_cast<UINT_PTR>(st.id), LVN_ITEMCHANGED};
  nm.iItem = item;
  nm.uOldState = oldState;
  nm.uNewState = newState;
  nm.uChanged = LVIF_STATE;
  ::SendMessage(st.parent, WM_NOTIFY, static_cast<WPARAM>(st.id), reinterpret_cast<LPARAM>(&nm));
}

// Check state as the state-image bits: 1 unchecked, 2 checked.
UINT CheckBits(const WindowState& st, int item) {
  if (!(st.listExStyle & LVS_EX_CHECKBOXES)) return 0;
  // The image number sits in bits 12 to 15, so a checked row gives 2 << 12 = 0x2000 and an
  // unchecked one 0x1000. Without the check box style the bits are 0, which differs from
  // unchecked.
  return (st.rowChecks[static_cast<size_t>(item)] ? 2u : 1u) << 12;
}

UINT ItemState(const WindowState& st, int item) {
  UINT state = CheckBits(st, item);
  if (item == st.curSel) state |= LVIS_SELECTED | LVIS_FOCUSED;
  return state;
}

// Moves the selection to `item` (-1: none), telling the parent about each row.
void Select(HWND hwnd, int item) {
  WindowState* st = GetState(hwnd);
  if (!st || st->curSel == item) return;
  const int before = st->curSel;
  // Both old states are taken before curSel changes, because ItemState derives the selected and
  // focused bits from it. Moving from row 1 to row 3 without check boxes reports 3 to 0 for row 1,
  // then 0 to 3 for row 3.
  const UINT oldBefore = before >= 0 ? ItemState(*st, before) : 0;
  const UINT oldItem = item >= 0 ? ItemState(*st, item) : 0;
  st->curSel = item;
  NotifyChanged(hwnd, kChangeSelection);
  if (before >= 0) NotifyItemChanged(hwnd, *st, before, oldBefore, ItemState(*st, before));
  // The handler for the row that lost the selection may destroy the list or delete rows, so both
  // are checked again before the second notification.
  if ((st = GetState(hwnd)) && item >= 0 && item < static_cast<int>(st->rows.size()))
    NotifyItemChanged(hwnd, *st, item, oldItem, ItemState(*st, item));
}

}  // namespace

LRESULT ListCtrlProc(HWND hwnd, UINT msg, WPARAM w, LPARAM l) {
  WindowState* st = GetState(hwnd);
  if (!st) return 0;
  const int count = static_cast<int>(st->rows.size());
  // Going through the signed pointer-sized type brings a -1 sent as WPARAM back as -1, which
  // LVM_GETNEXTITEM and the range check depend on.
  const int item = static_cast<int>(static_cast<std::intptr_t>(w));
  const bool valid = item >= 0 && item < count;
  switch (msg) {
    case LVM_SETEXTENDEDLISTVIEWSTYLE: {
      const DWORD before = st->listExStyle;
      st->listExStyle = static_cast<DWORD>(l);
      NotifyChanged(hwnd, kChangeItems);
      return static_cast<LRESULT>(before);
    }
    case LVM_GETEXTENDEDLISTVIEWSTYLE:
      return static_cast<LRESULT>(st->listExStyle);
    case LVM_INSERTCOLUMN: {
      const auto* column = reinterpret_cast<const WindowState::ListColumn*>(l);
      // A position past the last column appends and a negative one inserts in front. The position
      // used is returned.
      int at = std::clamp(item, 0, static_cast<int>(st->columns.size()));
      st->columns.insert(st->columns.begin() + at, column ? *column : WindowState::ListColumn{});
      // Existing cells move along with their columns. Rows too short to reach the new column stay
      // as they are, since a missing cell reads as empty text.
      for (auto& row : st->rows)
        if (static_cast<int>(row.size()) > at) row.insert(row.begin() + at, std::string());
      NotifyChanged(hwnd, kChangeItems);
      return at;
    }
    case LVM_GETCOLUMNCOUNT:
      return static_cast<LRESULT>(st->columns.size());
    case LVM_GETITEMCOUNT:
      return count;
    case LVM_INSERTITEM: {
      const int at = std::clamp(item, 0, count);
      st->rows.insert(st->rows.begin() + at, std::vector<std::string>{l ? reinterpret_cast<const char*>(l) : ""});
      // rowChecks must stay the same length as rows, because check states are looked up by row
      // index. Insertion and both deletions therefore change the two together.
      st->rowChecks.insert(st->rowChecks.begin() + at, 0);
      // Keeps the same row selected: with row 2 selected, an insertion at 1 makes it row 3. No
      // selection, -1, is below every position and stays.
      if (st->curSel >= at) ++st->curSel;
      NotifyChanged(hwnd, kChangeItems | kChangeSelection);
      return at;
    }
    case LVM_DELETEITEM: {
      if (!valid) return FALSE;
      st->rows.erase(st->rows.begin() + item);
      st->rowChecks.erase(st->rowChecks.begin() + item);
      // Deleting the selected row leaves none selected, and a selection further down moves up by
      // one. No LVN_ITEMCHANGED is sent for this.
      if (st->curSel == item)
        st->curSel = -1;
      else if (st->curSel > item)
        --st->curSel;
      NotifyChanged(hwnd, kChangeItems | kChangeSelection);
      return TRUE;
    }
    case LVM_DELETEALLITEMS:
      st->rows.clear();
      st->rowChecks.clear();
      st->curSel = -1;
      NotifyChanged(hwnd, kChangeItems | kChangeSelection);
      return TRUE;
    case LVM_SETITEMTEXT: {
      const auto* text = reinterpret_cast<const ItemText*>(l);
      if (!valid || !text || text->subItem < 0) return FALSE;
      auto& row = st->rows[static_cast<size_t>(item)];
      // Rows start with one cell and grow on demand, so text for subitem 3 extends a new row to
      // four cells with empty ones between.
      if (static_cast<int>(row.size()) <= text->subItem) row.resize(static_cast<size_t>(text->subItem) + 1);
      row[static_cast<size_t>(text->subItem)] = text->text ? text->text : "";
      NotifyChanged(hwnd, kChangeItems);
      return TRUE;
    }
    case LVM_GETITEMTEXT: {
      auto* out = reinterpret_cast<std::pair<int, std::string>*>(l);
      if (!out) return 0;
      out->second.clear();
      if (!valid) return 0;
      const auto& row = st->rows[static_cast<size_t>(item)];
      if (out->first >= 0 && out->first < static_cast<int>(row.size()))
        out->second = row[static_cast<size_t>(out->first)];
      return static_cast<LRESULT>(out->second.size());
    }
    case LVM_GETITEMSTATE:
      return valid ? static_cast<LRESULT>(ItemState(*st, item) & static_cast<UINT>(l)) : 0;
    case LVM_SETITEMSTATE: {
      const auto* nm = reinterpret_cast<const NMLISTVIEW*>(l);
      if (!nm || !valid) return FALSE;
      // In this message uChanged carries the mask of SetItemState, whereas in the notification to
      // the parent it holds LVIF_STATE.
      if (nm->uChanged & LVIS_STATEIMAGEMASK) {
        const UINT oldState = ItemState(*st, item);
        st->rowChecks[static_cast<size_t>(item)] = ((nm->uNewState & LVIS_STATEIMAGEMASK) >> 12) == 2;
        NotifyChanged(hwnd, kChangeCheck);
        NotifyItemChanged(hwnd, *st, item, oldState, ItemState(*st, item));
        // The parent's handler may have destroyed the list, so the selection part below needs a
        // fresh pointer.
        if (!(st = GetState(hwnd))) return TRUE;
      }
      // Clearing the selected bit of a row that is not selected keeps the current selection.
      // LVIS_FOCUSED on its own changes nothing, as the focus mark follows the selected row.
      if (nm->uChanged & LVIS_SELECTED)
        Select(hwnd, (nm->uNewState & LVIS_SELECTED) ? item : (st->curSel == item ? -1 : st->curSel));
      return TRUE;
    }
    case LVM_GETNEXTITEM: {
      // The search begins after the given row, so -1 starts at row 0. With LVNI_SELECTED the one
      // selected row is found only if it lies further down.
      for (int i = std::max(item + 1, 0); i < count; ++i)
        if (!(l & LVNI_SELECTED) || i == st->curSel) return i;
      return -1;
    }
    case WM_LBUTTONUP:
    case WM_LBUTTONDBLCLK:
      if (st->parent) {
        NMHDR hdr{hwnd, static_cast<UINT_PTR>(st->id), msg == WM_LBUTTONUP ? NM_CLICK : NM_DBLCLK};
        ::SendMessage(st->parent, WM_NOTIFY, static_cast<WPARAM>(st->id), reinterpret_cast<LPARAM>(&hdr));
      }
      return 0;
    default:
      return 0;
  }
}

bool ClickListRow(HWND list, int row) {
  WindowState* st = GetState(list);
  if (!st || st->kind != ControlKind::ListCtrl || !IsEffectivelyEnabled(list) || !IsEffectivelyVisible(list))
    return false;
  ::SetFocus(list);
  if (!GetState(list)) return false;
  // A row outside the list keeps the current selection, but the click messages still follow, so
  // the parent gets its NM_CLICK.
  if (row >= 0 && row < static_cast<int>(GetState(list)->rows.size())) Select(list, row);
  if (!GetState(list)) return true;
  DeliverInput(MSG{list, WM_LBUTTONDOWN, 0, 0});
  if (GetState(list)) DeliverInput(MSG{list, WM_LBUTTONUP, 0, 0});
  return true;
}

bool DoubleClickListRow(HWND list, int row) {
  if (!ClickListRow(list, row)) return false;
  // The first click's handlers may have closed the list. The second click is then left out, and
  // the result is still true.
  if (GetState(list)) DeliverInput(MSG{list, WM_LBUTTONDBLCLK, 0, 0});
  return true;
}

bool ToggleListCheck(HWND list, int row) {
  WindowState* st = GetState(list);
  if (!st || !IsEffectivelyEnabled(list) || !IsEffectivelyVisible(list)) return false;
  if (row < 0 || row >= static_cast<int>(st->rows.size()) || !(st->listExStyle & LVS_EX_CHECKBOXES)) return false;
  CListCtrl* ctrl = static_cast<CListCtrl*>(CWnd::FromHandle(list));
  return ctrl->SetCheck(row, !ctrl->GetCheck(row));
}

}  // namespace quillon::ui

int CListCtrl::InsertColumn(int column, const char* heading, int, int width) {
  quillon::ui::WindowState::ListColumn c{heading ? heading : "", width};
  return static_cast<int>(SendMessage(LVM_INSERTCOLUMN, static_cast<WPARAM>(column), reinterpret_cast<LPARAM>(&c)));
}

int CListCtrl::InsertItem(int item, const char* text) {
  return static_cast<int>(SendMessage(LVM_INSERTITEM, static_cast<WPARAM>(item), reinterpret_cast<LPARAM>(text)));
}

BOOL CListCtrl::SetItemText(int item, int subItem, const char* text) {
  quillon::ui::ItemText t{subItem, text};
  return static_cast<BOOL>(SendMessage(LVM_SETITEMTEXT, static_cast<WPARAM>(item), reinterpret_cast<LPARAM>(&t)));
}

CString CListCtrl::GetItemText(int item, int subItem) const {
  std::pair<int, std::string> out{subItem, {}};
  SendMessage(LVM_GETITEMTEXT, static_cast<WPARAM>(item), reinterpret_cast<LPARAM>(&out));
  return CString(out.second);
}

BOOL CListCtrl::SetItemState(int item, UINT state, UINT mask) {
  NMLISTVIEW nm;
  nm.uNewState = state;
  nm.uChanged = mask;
  return static_cast<BOOL>(SendMessage(LVM_SETITEMSTATE, static_cast<WPARAM>(item), reinterpret_cast<LPARAM>(&nm)));
}

BOOL CListCtrl::SetCheck(int item, BOOL check) {
  // The check travels as state-image bits under their own mask, so the selection is left alone.
  // SetCheck(0, TRUE) sends 0x2000.
  return SetItemState(item, (check ? 2u : 1u) << 12, LVIS_STATEIMAGEMASK);
}

BOOL CListCtrl::GetCheck(int item) const { return (GetItemState(item, LVIS_STATEIMAGEMASK) >> 12) == 2; }

BOOL CToolTipCtrl::AddTool(CWnd* control, const char* text) {
  if (!control || !control->m_hWnd) return FALSE;
  control->SetToolTip(text ? text : "");
  return TRUE;
}

void CToolTipCtrl::ShowTipAt(CPoint screenPoint, const char* text) {
  // Needs a parent from Create with a live window. m_tipShown is set only after the host was
  // asked, so HideTip does nothing for a tip that was refused here.
  if (!m_active || !m_parent || !m_parent->m_hWnd) return;
  quillon::ui::Host().ShowTip(m_parent->m_hWnd, screenPoint, text ? text : "");
  m_tipShown = true;
}

void CToolTipCtrl::HideTip() {
  if (!m_tipShown) return;
  m_tipShown = false;
  // Does not look at m_active, so a tip shown before the control was deactivated can still be
  // taken down.
  if (m_parent && m_parent->m_hWnd) quillon::ui::Host().HideTip(m_parent->m_hWnd);
}

void CToolTipCtrl::DelTool(CWnd* control) {
  if (control && control->m_hWnd) control->SetToolTip("");
}
