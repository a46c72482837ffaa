#include "drivers/family_traits.hpp"

#include <stdexcept>
#include <string>
#include <utility>

#include "catalogue/family_facts.hpp"

namespace quillon::drivers {
namespace {

using enum CoreLine;
using enum ResetKind;
using enum ChipResetKind;
using enum LockRule;

// What the driver adds to a family's chip facts: its core line, whether it
// addresses the non-secure view, how it unlocks and resets, how a lock shows.
struct DriverRow {
  std::string_view name;
  CoreLine core;
  bool trustZoneAlias;
  bool unlockSkipWhenOpen;
  ResetKind reset;
  ChipResetKind chipReset;
  uint32_t settlePauseMs;
  LockRule lock;
  bool debugProtection;
  bool gpioModeClear;
};

// name, core, alias, skip when open, reset, chip reset, pause, lock rule, debug protection, GPIO clear
constexpr DriverRow kDriverRows[] = {
    {"Sylvex", M0, false, true, BootSelect, Adapter, 0, Connection, false, false},
    {"Brixol", M0, false, true, Plain, Adapter, 0, Connection, false, false},
    {"Rizvol", M0, false, true, Plain, Adapter, 0, Connection, false, false},
    {"Crozen", M0, false, true, Plain, Adapter, 0, Connection, false, false},
    {"Orzmel", M0, false, true, Plain, Adapter, 0, Connection, false, false},
    {"Tazren_Fozrel", M0, false, true, Plain, Adapter, 0, Connection, false, false},
    {"Azkelor", M0, false, true, Plain, Adapter, 0, Connection, false, false},
    {"Axmoor", M0, false, false, Plain, KeepSource, 0, RamTest, false, false},
    {"Ryxvol", M0, false, false, Ryxvol, KeepSource, 0, Connection, false, false},
    {"Bexlorn", M0, false, false, BootSelect, KeepSource, 0, Connection, false, false},
    {"Wexlor", M0, false, false, BootSelect, ResetRegister, 0, Connection, false, true},
    {"Rexmol", M0, false, false, Plain, Adapter, 0, Connection, false, false},
    {"Balqor", M0, false, false, Plain, Adapter, 0, Connection, false, false},
    {"Grizvo", M0, false, false, Plain, Adapter, 0, Connection, false, false},
    {"Zymvex", M0, false, false, Plain, Adapter, 0, Connection, false, false},
    {"Gorzak", M0, false, false, Plain, Adapter, 0, Connection, false, false},
    {"Gluvex", M0, false, true, Plain, Adapter, 0, Connection, false, false},
    {"Klozar", M0, false, false, Plain, Adapter, 0, Connection, false, false},
    {"Xezvol", C8051, false, false, Plain, Adapter, 0, Connection, false, false},
    {"Quavex", C8051, false, false, Plain, Adapter, 0, Connection, false, false},
    {"Pravex", M4, false, true, BootSelect, Adapter, 0, Connection, false, false},
    {"Trezmo", M4, false, true, BootSelect, Adapter, 0, Connection, false, false},
    {"Rozvek", M4, false, true, Rozvek, Adapter, 15, Connection, false, false},
    {"Wozrik", M4, false, false, SelectThenReset, KeepSource, 0, Connection, false, false},
    {"Fyndor", M4, false, false, SelectThenReset, KeepSource, 0, Connection, false, false},
    {"Jozrek", M4, false, true, Jozrek, Adapter, 0, Connection, false, false},
    {"Krivax", M4, true, true, AliasRefresh, ResetRegister, 0, Connection, true, false},
    {"Drazmir", M4, false, true, Plain, ResetRegister, 0, RamAccess, false, false},
    {"Vizmar", M4, false, false, BootSelect, Adapter, 0, Connection, false, false},
    {"Wazrel", M4, false, false, Plain, Adapter, 25, Connection, false, false},
    {"Hozmar", M4, false, true, Hozmar, Adapter, 15, Connection, false, false},
    {"Ixtral", M4, false, true, Plain, ResetRegister, 15, Connection, false, false},
    {"Novrix", M4, true, true, AliasRefresh, ResetRegister, 0, Connection, false, false},
    {"Ozlenar", M4, true, true, OzlenarRetry, ResetRegister, 0, Connection, false, false},
    {"Yoxmer", M4, true, true, Yoxmer, CpuResetWord, 0, Connection, true, false},
    {"Zelvix", M4, true, true, Zelvix, CpuResetWord, 0, Connection, true, false},
    {"Izmora", M4, false, false, KeyCode, Adapter, 0, Connection, false, false},
    {"Pexlor", M4, false, false, Pexlor, Adapter, 0, Connection, false, false},
    {"Morzik", M4, true, false, KeyCode, ResetRegister, 0, Connection, false, false},
    // The Frazzik chips are reached through the Jozrek adapter class.
    {"Frazzik", M4, false, true, Jozrek, Adapter, 0, Connection, false, false},
};

constexpr FamilyTraits TraitsOf(const DriverRow& r) {
  const catalogue::FamilyFacts* f = catalogue::FindFamilyFacts(r.name);
  FamilyTraits t{r.name,
                 r.core,
                 f->chipType,
                 f->peripheralBase,
                 r.trustZoneAlias,
                 f->HasUnlock(),
                 f->unlock,
                 r.unlockSkipWhenOpen,
                 f->controllerOffset,
                 f->controllerStatusOffset,
                 r.reset,
                 r.chipReset,
                 r.settlePauseMs,
                 r.lock,
                 r.debugProtection,
                 r.gpioModeClear};
  return t;
}

template <size_t... I>
constexpr std::array<FamilyTraits, sizeof...(I)> TraitsTable(std::index_sequence<I...>) {
  return {TraitsOf(kDriverRows[I])...};
}

constexpr auto kFamilies = TraitsTable(std::make_index_sequence<std::size(kDriverRows)>());

}  // namespace

std::span<const FamilyTraits> AllFamilyTraits() { return kFamilies; }

const FamilyTraits* FindFamilyTraits(std::string_view name) {
  for (const FamilyTraits& f : kFamilies)
    if (f.name == name) return &f;
  return nullptr;
}

const FamilyTraits& FamilyTraitsOf(std::string_view name) {
  const FamilyTraits* f = FindFamilyTraits(name);
  if (!f) throw std::out_of_range("no chip family named " + std::string(name));
  return *f;
}

}  // namespace quillon::drivers
