#pragma once
// Series and families by name, for the places where a person types one: the
// program's chip switch and the simulator's chip choice. Every name comes from
// the series table, so a new series is found without a second list.
#include <string>
#include <string_view>
#include <vector>

namespace quillon::catalogue {

// The name of a series as the chooser lists it without " Series"
// ("Lorzevin/Mavrizol", "8051 Uvendar", "- Auto Detect -"); empty for an
// index without a name.
std::string SeriesShortName(int index);

// The family a series' dialog class stands for: the class name without
// "CDialog_" and without the voice chips' "Ex" ("Tazren_Fozrel", "Klozar");
// empty for an index without a dialog.
std::string SeriesFamilyName(int index);

// The series a typed name selects, letter case ignored, or -1:
//  - a chooser name, with or without " Series";
//  - one of the names of a series that has several ("Belvorn" of
//    "Brixol/Belvorn");
//  - a family name (with '_' or '/' between the names of a two-name family):
//    the family's lowest series index.
// Where two series share a name the lower index wins, as in the chooser.
int FindSeriesByName(std::string_view name);

// The chooser's names without " Series", in the chooser's order, each once.
std::vector<std::string> ChooserShortNames();

}  // namespace quillon::catalogue
