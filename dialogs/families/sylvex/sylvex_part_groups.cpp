#include "dialogs/families/sylvex/sylvex_part_groups.hpp"

#include "flows/families/sylvex.hpp"

namespace quillon::families {
namespace {

struct SeriesGroups {
  int seriesId;
  int items;    // entries of the popup
  int checked;  // checked when the window opens
  std::vector<PartGroup> rows;  // rows past the end repeat the last one
};

const std::vector<SeriesGroups>& Table() {
  using namespace flows;
  static const std::vector<SeriesGroups> table = {
      {kSeriesSylvex, 10, 0,
       {{0x4F93, 0x01130000}, {0x4E71, 0x01130000}, {0x4653, 0x01130000}, {0x4542, 0x01130000},
        {0x5542, 0x01130000}, {0x4532, 0x01130000}, {0x5532, 0x01130000}, {0x4431, 0x01130000},
        {0x5631, 0x01130000}, {0x4320, 0x01130000}}},
      {kSeriesBrixol, 2, 0, {{0x5833, 0x015A2000}, {0x5823, 0x015A2000}}},
      {kSeriesRizvol, 5, 1,
       {{0x5930, 0x01129600}, {0x5941, 0x01130600}, {0x5930, 0x01130600}, {0x6042, 0x01131600},
        {0x6031, 0x01131600}}},
      {kSeriesQuorvane, 2, 0, {{0x6042, 0x01191600}, {0x6032, 0x01191600}}},
      {kSeriesCrozen, 7, 2,
       {{0x7BBF, 0x03205031}, {0x7B9F, 0x03205032}, {0x7970, 0x03202000}, {0x7A50, 0x03203000},
        {0x7A40, 0x03203001}, {0x6E30, 0x01F03C00}, {0x6E30, 0x01F03CFF}}},
      {kSeriesWiltrax, 4, 0,
       {{0x7970, 0x06202000}, {0x7A50, 0x06203000}, {0x7A40, 0x06203001}, {0x6E30, 0x01F03C01}}},
      // Orzmel has one part and no popup.
      {kSeriesOrzmel, 0, 0, {{0x7F42, 0x03200000}}},
  };
  return table;
}

const SeriesGroups* Find(int seriesId) {
  for (const SeriesGroups& s : Table())
    if (s.seriesId == seriesId) return &s;
  return nullptr;
}

}  // namespace

PartGroupMenu SylvexPartGroups(int seriesId) {
  PartGroupMenu menu;
  const SeriesGroups* s = Find(seriesId);
  if (!s) return menu;
  menu.items.assign(s->rows.begin(), s->rows.begin() + s->items);
  menu.checked = s->checked;
  return menu;
}

PartGroup SylvexPartGroup(int seriesId, int item) {
  const SeriesGroups* s = Find(seriesId);
  if (!s) return {};
  if (item < 0 || static_cast<size_t>(item) >= s->rows.size()) return s->rows.back();
  return s->rows[static_cast<size_t>(item)];
}

}  // namespace quillon::families
