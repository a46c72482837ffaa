#include "platform/ui/menu.hpp"

#include "platform/ui/host.hpp"
#include "platform/ui/resources.hpp"
#include "platform/text/string_table.hpp"
#include "platform/ui/window.hpp"

namespace {
void Fill(CMenu& menu, const std::vector<quillon::ui::MenuItemTemplate>& items, int menuId, const std::string& path) {
  int position = 0;
  for (const auto& t : items) {
    const std::string here = path.empty() ? std::to_string(position) : path + "." + std::to_string(position);
    std::string text = t.text;
    if (t.isPopup) {
      quillon::text::TranslatedPopupText(menuId, here, text);
      CMenu* sub = menu.AppendPopup(text.c_str());
      Fill(*sub, t.popup, menuId, here);
    } else {
      if (!(t.flags & MF_SEPARATOR)) quillon::text::TranslatedMenuText(menuId, t.id, text);
      menu.AppendMenu(t.flags, t.id, text.c_str());
    }
    ++position;
  }
}
}  // namespace

BOOL CMenu::LoadMenu(UINT templateId) {
  const quillon::ui::MenuTemplate* t = quillon::ui::FindMenuTemplate(static_cast<int>(templateId));
  if (!t) return FALSE;
  m_items.clear();
  Fill(*this, t->items, t->id, "");
  return TRUE;
}

BOOL CMenu::AppendMenu(UINT flags, UINT_PTR id, const char* text) {
  Item item;
  item.flags = flags & ~MF_POPUP;
  item.id = static_cast<UINT>(id);
  item.text = text ? text : "";
  m_items.push_back(std::move(item));
  return TRUE;
}

CMenu* CMenu::AppendPopup(const char* text) {
  Item item;
  item.flags = MF_POPUP;
  item.text = text ? text : "";
  item.popup = std::make_unique<CMenu>();
  m_items.push_back(std::move(item));
  return m_items.back().popup.get();
}

CMenu* CMenu::InsertPopup(UINT position, const char* text) {
  Item item;
  item.flags = MF_POPUP;
  item.text = text ? text : "";
  item.popup = std::make_unique<CMenu>();
  const size_t at = position < m_items.size() ? position : m_items.size();
  return m_items.insert(m_items.begin() + static_cast<long>(at), std::move(item))->popup.get();
}

BOOL CMenu::InsertMenu(UINT position, UINT flags, UINT_PTR id, const char* text) {
  Item item;
  item.flags = flags & ~(MF_POPUP | MF_BYPOSITION);
  item.id = static_cast<UINT>(id);
  item.text = text ? text : "";
  size_t at = m_items.size();
  if (flags & MF_BYPOSITION) {
    if (position < m_items.size()) at = position;
  } else {
    for (size_t i = 0; i < m_items.size(); ++i)
      if (m_items[i].id == position && !m_items[i].popup) {
        at = i;
        break;
      }
  }
  m_items.insert(m_items.begin() + static_cast<long>(at), std::move(item));
  return TRUE;
}

BOOL CMenu::DeleteMenu(UINT position, UINT flags) {
  if (flags & MF_BYPOSITION) {
    if (position >= m_items.size()) return FALSE;
    m_items.erase(m_items.begin() + position);
    return TRUE;
  }
  for (size_t i = 0; i < m_items.size(); ++i) {
    if (!m_items[i].popup && m_items[i].id == position) {
      m_items.erase(m_items.begin() + static_cast<long>(i));
      return TRUE;
    }
    if (m_items[i].popup && m_items[i].popup->DeleteMenu(position, flags)) return TRUE;
  }
  return FALSE;
}

UINT CMenu::GetMenuItemID(int position) const {
  if (position < 0 || position >= GetMenuItemCount()) return 0;
  const Item& item = m_items[static_cast<size_t>(position)];
  if (item.popup) return static_cast<UINT>(-1);
  return item.id;
}

CMenu* CMenu::GetSubMenu(int position) const {
  if (position < 0 || position >= GetMenuItemCount()) return nullptr;
  return m_items[static_cast<size_t>(position)].popup.get();
}

CMenu::Item* CMenu::Find(UINT item, UINT flags) {
  return const_cast<Item*>(static_cast<const CMenu*>(this)->Find(item, flags));
}

const CMenu::Item* CMenu::Find(UINT item, UINT flags) const {
  if (flags & MF_BYPOSITION) return item < m_items.size() ? &m_items[item] : nullptr;
  return FindCommand(item);
}

const CMenu::Item* CMenu::FindCommand(UINT id) const {
  for (const Item& i : m_items) {
    if (i.popup) {
      if (const Item* found = i.popup->FindCommand(id)) return found;
    } else if (!(i.flags & MF_SEPARATOR) && i.id == id) {
      return &i;
    }
  }
  return nullptr;
}

int CMenu::GetMenuString(UINT item, CString& out, UINT flags) const {
  const Item* i = Find(item, flags);
  out = CString(i ? i->text : std::string());
  return out.GetLength();
}

BOOL CMenu::ModifyMenu(UINT item, UINT flags, UINT_PTR id, const char* text) {
  Item* i = Find(item, flags);
  if (!i) return FALSE;
  i->flags = (flags & ~(MF_BYPOSITION | MF_POPUP)) | (i->popup ? MF_POPUP : 0);
  if (!i->popup) i->id = static_cast<UINT>(id);
  i->text = text ? text : "";
  return TRUE;
}

UINT CMenu::CheckMenuItem(UINT item, UINT flags) {
  Item* i = Find(item, flags);
  if (!i) return static_cast<UINT>(-1);
  const UINT before = i->flags & MF_CHECKED;
  if (flags & MF_CHECKED)
    i->flags |= MF_CHECKED;
  else
    i->flags &= ~MF_CHECKED;
  i->radio = false;
  return before;
}

BOOL CMenu::CheckMenuRadioItem(UINT first, UINT last, UINT check, UINT flags) {
  if (flags & MF_BYPOSITION) {
    if (first > last || last >= m_items.size()) return FALSE;
    for (UINT p = first; p <= last; ++p) {
      Item& i = m_items[p];
      if (p == check) {
        i.flags |= MF_CHECKED;
        i.radio = true;
      } else
        i.flags &= ~MF_CHECKED;
    }
    return TRUE;
  }
  bool found = false;
  for (Item& i : m_items) {
    if (i.popup || i.id < first || i.id > last) continue;
    if (i.id == check) {
      i.flags |= MF_CHECKED;
      i.radio = true;
      found = true;
    } else
      i.flags &= ~MF_CHECKED;
  }
  return found;
}

UINT CMenu::EnableMenuItem(UINT item, UINT flags) {
  Item* i = Find(item, flags);
  if (!i) return static_cast<UINT>(-1);
  const UINT before = i->flags & (MF_GRAYED | MF_DISABLED);
  i->flags = (i->flags & ~(MF_GRAYED | MF_DISABLED)) | (flags & (MF_GRAYED | MF_DISABLED));
  return before;
}

UINT CMenu::GetMenuState(UINT item, UINT flags) const {
  const Item* i = Find(item, flags);
  return i ? i->flags : 0xFFFFFFFFu;
}

BOOL CMenu::TrackPopupMenu(UINT flags, int x, int y, CWnd* owner) const {
  const UINT chosen = quillon::ui::Host().TrackPopupMenu(*this, owner ? owner->m_hWnd : nullptr, CPoint(x, y));
  const Item* item = chosen ? FindCommand(chosen) : nullptr;
  if (!item || (item->flags & (MF_GRAYED | MF_DISABLED))) return 0;
  if (flags & TPM_RETURNCMD) return static_cast<BOOL>(chosen);
  if (owner) owner->SendMessage(WM_COMMAND, MAKEWPARAM(chosen, 0), 0);
  return TRUE;
}
