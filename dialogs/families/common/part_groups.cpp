#include "dialogs/families/common/part_groups.hpp"

#include "flows/families/registry.hpp"
#include "platform/ui/window.hpp"

namespace quillon::families {

const SeriesPartGroups* FindSeriesPartGroups(uint32_t seriesId) {
  for (const flows::FamilyRecord& f : flows::Families()) {
    if (!f.partGroups) continue;
    for (const SeriesPartGroups& s : f.partGroups())
      if (s.seriesId == seriesId) return &s;
  }
  return nullptr;
}

const PartGroup* PartGroupOfCommand(uint32_t seriesId, UINT command) {
  const SeriesPartGroups* s = FindSeriesPartGroups(seriesId);
  if (!s || s->groups.empty() || command < kPartGroupCommandFirst) return nullptr;
  const size_t n = command - kPartGroupCommandFirst;
  if (n >= s->commands) return nullptr;
  return n < s->groups.size() ? &s->groups[n] : &s->groups.back();
}

const PartGroup* PartGroupOfKind(uint32_t seriesId, int configKind) {
  const SeriesPartGroups* s = FindSeriesPartGroups(seriesId);
  if (!s) return nullptr;
  for (const PartGroup& g : s->groups)
    if (g.configKind == configKind) return &g;
  return nullptr;
}

void CPartGroupPopup::Load(uint32_t seriesId) {
  m_seriesId = seriesId;
  m_row = FindSeriesPartGroups(seriesId);
  m_menu.CreatePopupMenu();
  if (!m_row || !m_row->menuId || !m_menu.LoadMenu(m_row->menuId)) return;
  CMenu* items = m_menu.GetSubMenu(0);
  if (items && m_row->checked >= 0 && m_row->checked < items->GetMenuItemCount())
    items->CheckMenuRadioItem(0, static_cast<UINT>(items->GetMenuItemCount() - 1), static_cast<UINT>(m_row->checked),
                              MF_BYPOSITION);
}

const CMenu* CPartGroupPopup::Items() const { return m_menu.GetSubMenu(0); }

bool CPartGroupPopup::HasPopup() const { return Items() != nullptr; }

void CPartGroupPopup::Show(CWnd* owner) const {
  const CMenu* items = Items();
  if (!items) return;
  POINT at{0, 0};
  GetCursorPos(&at);
  items->TrackPopupMenu(TPM_LEFTALIGN, at.x, at.y, owner);
}

const PartGroup* CPartGroupPopup::Choice(UINT command) const { return PartGroupOfCommand(m_seriesId, command); }

void CPartGroupPopup::Confirmed(UINT command) {
  CMenu* items = m_menu.GetSubMenu(0);
  if (!items || !m_row || !m_row->checkChoice) return;
  for (int p = 0; p < items->GetMenuItemCount(); ++p)
    if (items->GetMenuItemID(p) == command) {
      items->CheckMenuRadioItem(0, static_cast<UINT>(items->GetMenuItemCount() - 1), static_cast<UINT>(p),
                                MF_BYPOSITION);
      return;
    }
}

int CPartGroupPopup::CheckedPosition() const {
  const CMenu* items = Items();
  if (!items) return -1;
  for (int p = 0; p < items->GetMenuItemCount(); ++p)
    if (items->GetMenuState(static_cast<UINT>(p), MF_BYPOSITION) & MF_CHECKED) return p;
  return -1;
}

std::vector<UINT> CPartGroupPopup::Commands() const {
  std::vector<UINT> out;
  if (const CMenu* items = Items())
    for (int p = 0; p < items->GetMenuItemCount(); ++p) out.push_back(items->GetMenuItemID(p));
  return out;
}

}  // namespace quillon::families
