#pragma once
// Chip names the chip switch accepts, and the series each one selects.
#include <string_view>

// The series index of the first name that the text starts with (letter case
// ignored), or -1 when none matches.
int ResolveChipText(std::string_view text);
