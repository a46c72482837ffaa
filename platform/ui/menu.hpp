#pragma once
// Menus: a tree of items with ids, texts, check and grey states, built from a
// menu template or by code; popups are shown through the host.
#include <memory>
#include <string>
#include <vector>

#include "platform/os/cstring.hpp"
#include "platform/ui/win_types.hpp"

class CWnd;

class CMenu {
 public:
  struct Item {
    UINT id = 0;
    std::string text;
    UINT flags = 0;  // MF_GRAYED, MF_CHECKED, MF_SEPARATOR, MF_POPUP
    bool radio = false;
    std::unique_ptr<CMenu> popup;
  };

  CMenu() = default;
  CMenu(const CMenu&) = delete;
  CMenu& operator=(const CMenu&) = delete;

  BOOL LoadMenu(UINT templateId);
  BOOL CreateMenu() {
    m_items.clear();
    return TRUE;
  }
  BOOL CreatePopupMenu() {
    m_items.clear();
    return TRUE;
  }
  BOOL AppendMenu(UINT flags, UINT_PTR idOrPopup = 0, const char* text = nullptr);
  // Appends a popup and returns it.
  CMenu* AppendPopup(const char* text);
  // Inserts a popup before the item at a position (at the end past the last)
  // and returns it.
  CMenu* InsertPopup(UINT position, const char* text);
  BOOL InsertMenu(UINT position, UINT flags, UINT_PTR id, const char* text);
  BOOL DeleteMenu(UINT position, UINT flags);
  BOOL RemoveMenu(UINT position, UINT flags) { return DeleteMenu(position, flags); }
  int GetMenuItemCount() const { return static_cast<int>(m_items.size()); }
  UINT GetMenuItemID(int position) const;
  CMenu* GetSubMenu(int position) const;
  int GetMenuString(UINT item, CString& out, UINT flags) const;
  BOOL ModifyMenu(UINT item, UINT flags, UINT_PTR id, const char* text);
  UINT CheckMenuItem(UINT item, UINT flags);
  BOOL CheckMenuRadioItem(UINT first, UINT last, UINT check, UINT flags);
  UINT EnableMenuItem(UINT item, UINT flags);
  // MF_ flags of an item, 0xFFFFFFFF when there is none.
  UINT GetMenuState(UINT item, UINT flags) const;
  // Shows the menu at a screen point; with TPM_RETURNCMD returns the command,
  // otherwise sends it to the owner as WM_COMMAND and returns nonzero when one was chosen.
  BOOL TrackPopupMenu(UINT flags, int x, int y, CWnd* owner) const;
  const std::vector<Item>& Items() const { return m_items; }
  // Finds an item by command id anywhere in the tree.
  const Item* FindCommand(UINT id) const;

 private:
  Item* Find(UINT item, UINT flags);
  const Item* Find(UINT item, UINT flags) const;
  std::vector<Item> m_items;
};
