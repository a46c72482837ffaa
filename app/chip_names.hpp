#pragma once
// Chip names the chip switch accepts, and the series each one selects.
#include <string>
#include <string_view>
#include <vector>

// The series index a chip text selects, or -1. A series as the chooser lists it
// (with or without " Series", or one of the names of a series that has several)
// or a family name selects that series; any other text selects the series of
// the first short name it starts with. Letter case is ignored.
int ResolveChipText(std::string_view text);

// The refusal of a chip text that selects no series, naming the series there are.
std::string UnknownChipText(std::string_view text);

// The series the usage text offers: one name of each series that has a family
// window in this program, in the chooser's order.
std::vector<std::string> UsageChipNames();

// Whether the series index has a family window in this program.
bool HasFamilyWindow(int index);
