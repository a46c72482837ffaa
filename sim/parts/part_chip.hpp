#pragma once
// Simulated chips built from the chip catalogue's own part records: the memory map,
// page sizes and CONFIG words the program looks up for a part are the ones the chip
// has, so simulator and catalogue cannot drift apart.
#include <optional>
#include <string>

#include "catalogue/chip_flash_info.hpp"
#include "sim/target/chip_profile.hpp"

namespace quillon::sim {

// The base chip (core, ids, controller) with the regions of the part record.
ChipProfile ChipFromPartRecord(ChipProfile base, const ChipFlashInfo& record);

// The family's simulated chip (FindFamilyProfile) with the memory map the catalogue
// gives for its identity words; nullopt for a family the catalogue cannot place.
std::optional<ChipProfile> PartChip(const std::string& family);

}  // namespace quillon::sim
