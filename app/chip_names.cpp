/*
 * Turns the text of the chip switch into a series index and supplies the wording for help and
 * refusals. ParseCommandLine resolves the text first and asks for the refusal message only when
 * the result is negative. The usage list is narrower than what resolves: it keeps just the series
 * whose family window can be created, while a series without one still yields its index.
 */
#include "app/chip_names.hpp"

#include <cstring>

#include "app/family_factory.hpp"
#include "catalogue/chooser_models.hpp"
#include "catalogue/part_tables.hpp"
#include "catalogue/series.hpp"
#include "catalogue/series_names.hpp"
#include "flows/families/registry.hpp"
#include "platform/os/cstring.hpp"

namespace {

struct ChipName {
  const char* token;
  int series;
};

// Order matters: the first token that matches wins.
constexpr ChipName kChipNames[] = {
    {"Tovrex", 1},    {"Fexmar", 5},    {"Vizolrat", 5},  {"Cazmir", 6},    {"Efrazon", 6},   {"Vizmar", 7},
    {"Pravex", 8},    {"Rozvek", 60},   {"Trezmo", 51},   {"Klozar", 9},    {"Bexlorn", 10},  {"Xorvim", 11},
    {"Kastrivo", 11}, {"Uxmira", 12},   {"Wazrel", 13},   {"Haxvel", 14},   {"Urvazol", 15},  {"Lorzevin", 16},
    {"Wexlor", 17},   {"Tixmar", 18},   {"Bextoral", 19}, {"Grizvo", 20},   {"Naxvol", 57},   {"Pelzovar", 21},
    {"Exzolt", 22},   {"Pyzrel", 23},   {"Xezvol", 23},   {"Azkelor", 24},  {"Ivrex", 25},    {"Cadvorix", 27},
    {"Nozvaril", 62}, {"Ovrazel", 28},  {"Nezvar", 61},   {"Lozrin", 29},   {"Dulzeran", 30}, {"Elzara", 58},
    {"Zolvarin", 31}, {"Oxvira", 88},   {"Fyndor", 32},   {"Gorzak", 50},   {"Dyzmar", 33},   {"Drazmir", 34},
    {"Jozrek", 35},   {"Frazzik", 42},  {"Krivax", 47},   {"Qovaltri", 44}, {"Sylvex", 36},   {"Brixol", 48},
    {"Rizvol", 49},   {"Quorvane", 65}, {"Inzvoral", 37}, {"Yazrel", 38},   {"Kelvozar", 52}, {"Tezvalor", 59},
    {"Jovreziv", 39}, {"Quivoral", 41}, {"Tolvazer", 43}, {"Qezmor", 45},   {"Mervozal", 46}, {"Ryxvol", 0},
    {"Wyxlan", 2},    {"Vozmir", 3},    {"Pelquor", 4},   {"Xylvar", 26},   {"Hyzvol", 56},   {"Kolzeran", 69},
};
// Adding or removing a token breaks the build until this count is changed with it.
static_assert(sizeof(kChipNames) / sizeof(kChipNames[0]) == 66);

}  // namespace

// Lookup goes from full series name to token prefix to exact part number. Index 0 is a valid
// result ("Ryxvol" gives 0), so callers must test for a negative value.
int ResolveChipText(std::string_view text) {
  if (const int named = quillon::catalogue::FindSeriesByName(text); named >= 0) return named;
  for (const ChipName& name : kChipNames) {
    // The token only has to begin the text: "pravex123" gives 8 through "Pravex", unless the
    // full-name lookup has already matched.
    if (StartsWithNoCase(text, name.token)) return name.series;
  }
  // A catalogue part number names its part's series (the simulator takes the
  // same names for its chips).
  for (const quillon::catalogue::KnownChip& k : quillon::catalogue::KnownChips())
    if (k.partName.size() == text.size() && StartsWithNoCase(text, k.partName)) return k.seriesIndex;
  return -1;
}

std::string UnknownChipText(std::string_view text) {
  std::string message = text.empty() ? std::string("the chip switch needs the name of a chip series")
                                     : "no chip series is called \"" + std::string(text) + "\"";
  message += "; the series are:";
  const std::vector<std::string> names = quillon::catalogue::ChooserShortNames();
  // The first name follows a space and later ones a comma, as in "; the series are: A, B".
  for (size_t i = 0; i < names.size(); ++i) message += (i ? ", " : " ") + names[i];
  return message;
}

bool HasFamilyWindow(int index) {
  const quillon::catalogue::SeriesEntry* row = quillon::catalogue::GetSeries(index);
  if (!row || !row->dialogClass) return false;
  const quillon::flows::FamilyRecord* family = quillon::flows::FindFamilyByDialogClass(row->dialogClass);
  // A family record alone is not enough; without a creator for it the series counts as having no
  // window.
  return family && FamilyWindowCreator(*family) != nullptr;
}

std::vector<std::string> UsageChipNames() {
  std::vector<std::string> names;
  for (const quillon::catalogue::ChooserEntry& e : quillon::catalogue::BuildSeriesChooserList(nullptr)) {
    if (!HasFamilyWindow(e.seriesIndex)) continue;
    // A series of several names is offered by its first.
    const std::string name = quillon::catalogue::SeriesShortName(e.seriesIndex);
    // Without a slash, find returns npos and substr keeps the whole name; "A/B" becomes "A".
    names.push_back(name.substr(0, name.find('/')));
  }
  return names;
}
