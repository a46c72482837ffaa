#pragma once
// The chips the catalogue knows, and their memory maps as the lookups give
// them; the simulator builds its chip profiles from these.
#include "catalogue/chip_flash_info.hpp"
#include "catalogue/part_tables.hpp"

namespace quillon::catalogue {

// Fills `out` with the record the chip's own lookup gives for the CONFIG words
// (erased unless given; secure access); false when the lookup does not know the
// chip.
bool DescribeKnownChip(const KnownChip& chip, ChipFlashInfo* out, uint32_t config0 = 0xFFFFFFFFu,
                       uint32_t config1 = 0xFFFFFFFFu);

}  // namespace quillon::catalogue
