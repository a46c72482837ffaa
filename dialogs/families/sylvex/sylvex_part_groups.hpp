#pragma once
// The part groups of the Sylvex window's series: before a chip is identified,
// Setting offers them in a popup (commands 8000 + item) so the CONFIG dialog
// knows the part it edits for.
#include <cstdint>
#include <vector>

namespace quillon::families {

inline constexpr unsigned kPartGroupCommandFirst = 8000;
inline constexpr unsigned kPartGroupCommandLast = 8009;

struct PartGroup {
  uint32_t partCode = 0;
  uint32_t productId = 0;
};

struct PartGroupMenu {
  std::vector<PartGroup> items;  // item k sends kPartGroupCommandFirst + k
  int checked = 0;               // the item checked when the window opens
};

// The popup of a series; no items for a series without one.
PartGroupMenu SylvexPartGroups(int seriesId);

// The (part code, product id) item k chooses; an item past the list chooses
// the series' last row, as the menu's own commands do.
PartGroup SylvexPartGroup(int seriesId, int item);

}  // namespace quillon::families
