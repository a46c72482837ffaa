#pragma once
// What a family's simulated chip is beyond its memory: the core profile of its kind
// with the family's ids, register and controller bases, unlock sequence, views and
// detection markers. The memory map comes from the catalogue part the chip is
// (sim/parts), so these bases are never a whole chip on their own.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "sim/target/chip_profile.hpp"

namespace quillon::sim {

// By family class name ("Sylvex", "Zelvix", ...; letter case ignored); nullopt for
// an unknown one.
std::optional<ChipProfile> FamilyBaseProfile(const std::string& family);
std::vector<std::string> FamilyProfileNames();
// The chip of the family whose dialogs serve a series (by series index), with that
// family's own identity words: the family of that name when several serve the
// series, else the first; nullopt when no simulated family serves it.
std::optional<ChipProfile> FamilyProfileForSeries(int seriesIndex, const char* familyName = nullptr);
// Gives a family's chip the option words of one of its parts (by part name) where
// that part's differ; other parts keep the family's.
void ApplyPartOptions(ChipProfile& chip, const std::string& partName);
// The series a family's chip belongs to (empty for an unknown family).
std::vector<int> FamilySeries(const std::string& family);
bool SameNameIgnoringCase(const std::string& a, const std::string& b);

// The register a Jozrek chip's flash image reads its boot ROM's version word
// from. A chip that shows none (the families' default) has the newer boot ROM;
// one with the older ROM carries {kJozrekBootRomWord, 0x17081117} among its
// fixed words.
inline constexpr uint32_t kJozrekBootRomWord = 0x40000FF8u;

}  // namespace quillon::sim
