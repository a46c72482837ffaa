#pragma once
// The part-group popup of the family windows. Before a chip is identified the
// Setting button offers the series' part groups (a popup menu resource whose
// items send kPartGroupCommandFirst + n); the chosen group tells the window
// which part, and which kind of configuration dialog, the CONFIG words are
// edited for. What a command chooses, per series, is the family record's part
// groups; the window decides what to do with the choice.
#include <cstdint>
#include <vector>

#include "flows/families/family_record.hpp"
#include "platform/ui/menu.hpp"

class CWnd;

namespace quillon::families {

inline constexpr UINT kPartGroupCommandFirst = 8000;
// The longest popup, the 8051 Uvendar series' 19 parts, ends at 8018; the
// main menu's series commands begin at 8019.
inline constexpr UINT kPartGroupCommandLast = 8018;

// What a group stands for and a series' groups: the family records' part groups.
using PartGroup = flows::PartGroup;
using SeriesPartGroups = flows::SeriesPartGroups;

// The series' row; nullptr for a series without part groups.
const SeriesPartGroups* FindSeriesPartGroups(uint32_t seriesId);

// The group a command chooses in the series; nullptr when the series has no
// such command.
const PartGroup* PartGroupOfCommand(uint32_t seriesId, UINT command);

// The first group of a kind of configuration dialog (nullptr: none).
const PartGroup* PartGroupOfKind(uint32_t seriesId, int configKind);

// The popup of one window: loaded for the window's series, shown at the cursor,
// its checked item following the choices confirmed.
class CPartGroupPopup {
 public:
  // Loads the series' menu and checks its opening item.
  void Load(uint32_t seriesId);
  // The series shows a popup.
  bool HasPopup() const;
  // Shows the popup at the cursor; the chosen item sends its command to owner.
  void Show(CWnd* owner) const;
  // The group of a command of the window's series (nullptr: no such command).
  const PartGroup* Choice(UINT command) const;
  // A choice by this command was confirmed: its item becomes the checked one
  // (for series whose popup shows the choice).
  void Confirmed(UINT command);
  // The item position checked (-1: none).
  int CheckedPosition() const;
  // The commands of the popup's items in their order.
  std::vector<UINT> Commands() const;

 private:
  const CMenu* Items() const;

  uint32_t m_seriesId = 0;
  const SeriesPartGroups* m_row = nullptr;
  CMenu m_menu;
};

}  // namespace quillon::families
