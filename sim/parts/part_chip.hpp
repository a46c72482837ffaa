#pragma once
// Simulated chips built from the chip catalogue's own part records: the memory map,
// page sizes and identity words the program looks up for a part are the ones the
// chip has, so simulator and catalogue cannot drift apart.
#include <optional>
#include <string>

#include "catalogue/chip_flash_info.hpp"
#include "catalogue/part_tables.hpp"
#include "sim/chip8051.hpp"
#include "sim/target/chip_profile.hpp"

namespace quillon::sim {

// The base chip (core, ids, controller) with the regions of the part record.
ChipProfile ChipFromPartRecord(ChipProfile base, const ChipFlashInfo& record);

// The chip of one catalogue part: the chip of the family that serves the part's
// series, with the part's identity words and the memory map its own lookup gives;
// nullopt when no simulated family serves the series or the lookup refuses it.
std::optional<ChipProfile> ChipForPart(const catalogue::KnownChip& part);

// A family's chip is the chip of its default part, the catalogue part with the
// family's identity words (ChipForPart); a catalogue part number ("RXM1440AE")
// names that part's chip. Letter case ignored; nullopt for a name neither names.
std::optional<ChipProfile> PartChip(const std::string& family);

// The chip of a series' default catalogue part (by series index): the series'
// part with the identity words of the family chip that serves it, else the
// series' first part that has a chip; a series with no parts of its own (the
// shared-driver sample's) has the default part of the family chip that serves
// it. nullopt when no simulated family serves the series.
std::optional<ChipProfile> SeriesChip(int seriesIndex);

// The chip a name chooses: a core name ("m0", ... "m85") gives that core's plain
// chip (FindCoreProfile); a family or part name its part's chip (PartChip); a
// series or family as the program's chooser and series table name them
// ("Tazren", "Lorzevin/Mavrizol", "Cazmir"; catalogue::FindSeriesByName) the
// chip of the series' default part (SeriesChip).
std::optional<ChipProfile> FindChip(const std::string& name);

// The 8051-core chip of a catalogue 8051 part (ChipKind::Part8051): its device id and
// product id, flash, largest LDROM, data flash, SPROM, erase page and CONFIG size
// as the part table gives them; nullopt for a part of another kind.
std::optional<Chip8051Config> Chip8051ForPart(const catalogue::KnownChip& part);
// The 8051 chip of a part number ("UVD650AT20"; letter case ignored), or of the
// first 8051 part of a series or family named as FindChip takes them ("Quavex");
// nullopt for a name no 8051 part has.
std::optional<Chip8051Config> Part8051Chip(const std::string& partNumber);

}  // namespace quillon::sim
