/*
 * Builds the simulated chip's description for each kind of core and looks it up by name. Each
 * profile starts from shared builders that fill in a common base, then overwrites the fields in
 * which its chip differs; a field that no step sets keeps the header's default. A table of names
 * and maker functions drives both the listing and the lookup, so a new core needs a row there to
 * be found. Profiles are built afresh and returned by value, so a caller may change its own.
 */
#include "sim/target/chip_profile.hpp"

#include "sim/target/family_profiles.hpp"

namespace quillon::sim {

// The match is exact, letter case included, and the first region of that name wins. The pointer
// goes into the regions vector: it dangles once that vector is changed or the profile is gone.
const ChipRegion* ChipProfile::FindRegion(const std::string& regionName) const {
  for (const auto& r : regions)
    if (r.name == regionName) return &r;
  return nullptr;
}

namespace {

// Sizes are in bytes: 128 KiB of APROM with 512-byte pages makes 256 erase units. The SRAM's page
// size is 0 because it has no erase unit.
std::vector<ChipRegion> SmallChipRegions(uint32_t aprom, uint32_t sram, uint32_t page) {
  return {{"APROM", 0x00000000u, aprom, page, RegionKind::Flash},
          {"LDROM", 0x00100000u, 4 * 1024, page, RegionKind::Flash},
          {"CONFIG", 0x00300000u, 16, page, RegionKind::Config},
          {"SRAM", 0x20000000u, sram, 0, RegionKind::Ram}};
}

ChipProfile Base(const std::string& name, CoreKind core, uint32_t cpuid) {
  ChipProfile p;
  p.name = name;
  p.core = core;
  p.cpuid = cpuid;
  p.uid = {0x11223344u, 0x55667788u, 0x99AABBCCu, 0xDDEEFF00u};
  // No customer has written the chip's customer id: it reads erased.
  p.ucid = {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu};
  return p;
}

// Callers override after this returns, so a value set here is only a starting point: the M23
// lowers the 8 and 4 comparators to 4 and 2.
ChipProfile TrustZoneChip(const std::string& name, CoreKind core, uint32_t cpuid) {
  ChipProfile p = Base(name, core, cpuid);
  p.cpuMHz = 64;
  p.regions = {{"APROM", 0x00000000u, 512 * 1024, 2048, RegionKind::Flash},
               {"LDROM", 0x00100000u, 16 * 1024, 2048, RegionKind::Flash},
               {"CONFIG", 0x00300000u, 64, 2048, RegionKind::Config},
               {"SRAM", 0x20000000u, 96 * 1024, 0, RegionKind::Ram}};
  p.trustZone = true;
  p.fpbComparators = 8;
  p.fpbRevision = 1;
  p.dwtComparators = 4;
  p.secureDebug = true;
  p.dauthStatus = 0x000000FFu;
  p.pdid = 0x00235100u;
  return p;
}

}  // namespace

ChipProfile ProfileCortexM0() {
  ChipProfile p = Base("m0", CoreKind::M0, 0x410CC200u);
  p.regions = SmallChipRegions(128 * 1024, 16 * 1024, 512);
  p.peripheralBase = 0x50000000u;
  // System registers and flash controller sit away from the header's defaults, so both bases must
  // be set.
  p.ispBase = 0x5000C000u;
  p.pdid = 0x00012345u;
  p.fixedWords = {{0x50003FFCu, 0x20201130u}};
  return p;
}

namespace {
// A core of the same architecture as another profile's, on a chip of the same shape.
ChipProfile Sibling(ChipProfile p, const char* name, CoreKind core, uint32_t cpuid) {
  p.name = name;
  p.core = core;
  p.cpuid = cpuid;
  return p;
}
}  // namespace

ChipProfile ProfileCortexM0Plus() { return Sibling(ProfileCortexM0(), "m0plus", CoreKind::M0Plus, 0x410CC601u); }

ChipProfile ProfileCortexM7() {
  ChipProfile p = Sibling(ProfileCortexM4(), "m7", CoreKind::M7, 0x411FC270u);
  p.cpuMHz = 200;
  // Replaces the M4's 6; its 4 watchpoint comparators and revision 0 stay.
  p.fpbComparators = 8;
  return p;
}

ChipProfile ProfileCortexM4() {
  ChipProfile p = Base("m4", CoreKind::M4, 0x410FC241u);
  p.cpuMHz = 72;
  p.regions = SmallChipRegions(256 * 1024, 64 * 1024, 2048);
  p.pdid = 0x00D48000u;
  p.fpbComparators = 6;
  p.dwtComparators = 4;
  p.fixedWords = {{0x40003FFCu, 0x20171011u}};
  return p;
}

ChipProfile ProfileCortexM23() {
  ChipProfile p = TrustZoneChip("m23", CoreKind::M23, 0x410CD200u);
  p.fpbComparators = 4;
  p.dwtComparators = 2;
  p.dpm = true;
  p.keyStoreBase = 0x40035000u;
  p.keyStoreStatus = 0x00000080u;
  p.keyStoreInfo = 0x00000003u;
  p.keyMailboxes = true;
  return p;
}

ChipProfile ProfileCortexM33() { return TrustZoneChip("m33", CoreKind::M33, 0x410FD210u); }

ChipProfile ProfileCortexM55() {
  ChipProfile p = TrustZoneChip("m55", CoreKind::M55, 0x411FD220u);
  p.ispBase = 0x40044000u;
  p.cpuMHz = 160;
  p.dpm = true;
  p.keyStoreBase = 0x40220000u;
  return p;
}

ChipProfile ProfileCortexM85() {
  ChipProfile p = TrustZoneChip("m85", CoreKind::M85, 0x410FD230u);
  p.ispBase = 0x40044000u;
  p.cpuMHz = 200;
  p.dpm = true;
  p.keyStoreBase = 0x40220000u;
  return p;
}

namespace {
struct CoreRow {
  const char* name;
  ChipProfile (*make)();
};
// Row order is the order in which ProfileNames lists the cores.
constexpr CoreRow kCoreRows[] = {{"m0", ProfileCortexM0},   {"m0plus", ProfileCortexM0Plus}, {"m4", ProfileCortexM4},
                                 {"m7", ProfileCortexM7},   {"m23", ProfileCortexM23},       {"m33", ProfileCortexM33},
                                 {"m55", ProfileCortexM55}, {"m85", ProfileCortexM85}};
}  // namespace

std::vector<std::string> ProfileNames() {
  std::vector<std::string> names;
  for (const CoreRow& r : kCoreRows) names.emplace_back(r.name);
  for (std::string& n : FamilyProfileNames()) names.push_back(std::move(n));
  return names;
}

// Only the matching row's profile is built. Family names that ProfileNames also lists are not
// searched here.
std::optional<ChipProfile> FindCoreProfile(const std::string& name) {
  for (const CoreRow& r : kCoreRows)
    if (SameNameIgnoringCase(name, r.name)) return r.make();
  return std::nullopt;
}

}  // namespace quillon::sim
