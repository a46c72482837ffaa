#include "drivers/family_traits.hpp"

#include <stdexcept>
#include <string>

namespace quillon::drivers {
namespace {

constexpr std::array<uint8_t, 3> kSeqA{0x59, 0x16, 0x88};
constexpr std::array<uint8_t, 3> kSeqB{0x20, 0x37, 0x66};
constexpr std::array<uint8_t, 3> kNoSeq{0, 0, 0};
constexpr uint32_t P4 = 0x40000000u;
constexpr uint32_t P5 = 0x50000000u;
constexpr uint32_t kIsp = 0xC000u;
constexpr uint32_t kIspM55 = 0x44000u;

using enum CoreLine;
using enum ResetKind;
using enum ChipResetKind;
using enum LockRule;

// name, core, chip type, peripherals, alias, unlock?, sequence, skip when open,
// controller offset, status offset, reset, chip reset, pause, lock rule, debug protection, GPIO clear
constexpr FamilyTraits kFamilies[] = {
    {"Sylvex", M0, 0x10A, P4, false, true, kSeqA, true, kIsp, 0x40, BootSelect, Adapter, 0, Connection, false, false},
    {"Brixol", M0, 0x10E, P4, false, true, kSeqA, true, kIsp, 0x40, Plain, Adapter, 0, Connection, false, false},
    {"Rizvol", M0, 0x10F, P4, false, true, kSeqA, true, kIsp, 0x40, Plain, Adapter, 0, Connection, false, false},
    {"Crozen", M0, 0x20E, P4, false, true, kSeqA, true, kIsp, 0x40, Plain, Adapter, 0, Connection, false, false},
    {"Orzmel", M0, 0x202, P5, false, true, kSeqA, true, kIsp, 0x40, Plain, Adapter, 0, Connection, false, false},
    {"Tazren_Fozrel", M0, 0x000, P5, false, true, kSeqA, true, kIsp, 0x40, Plain, Adapter, 0, Connection, false, false},
    {"Azkelor", M0, 0x121, P5, false, true, kSeqA, true, kIsp, 0x40, Plain, Adapter, 0, Connection, false, false},
    {"Axmoor", M0, 0x102, P5, false, true, kSeqB, false, kIsp, 0x40, Plain, KeepSource, 0, RamTest, false, false},
    {"Ryxvol", M0, 0x103, P5, false, true, kSeqB, false, kIsp, 0x40, Ryxvol, KeepSource, 0, Connection, false, false},
    {"Bexlorn", M0, 0x102, P5, false, true, kSeqB, false, kIsp, 0x40, BootSelect, KeepSource, 0, Connection, false,
     false},
    {"Wexlor", M0, 0x103, P5, false, true, kSeqB, false, kIsp, 0x40, BootSelect, ResetRegister, 0, Connection, false,
     true},
    {"Rexmol", M0, 0x101, P5, false, true, kSeqB, false, kIsp, 0x40, Plain, Adapter, 0, Connection, false, false},
    {"Balqor", M0, 0x10C, P5, false, true, kSeqB, false, kIsp, 0x40, Plain, Adapter, 0, Connection, false, false},
    {"Grizvo", M0, 0x10C, P5, false, true, kSeqB, false, kIsp, 0x40, Plain, Adapter, 0, Connection, false, false},
    {"Zymvex", M0, 0x204, P4, false, true, kSeqB, false, kIsp, 0x40, Plain, Adapter, 0, Connection, false, false},
    {"Gorzak", M0, 0x10C, P4, false, true, kSeqB, false, kIsp, 0x40, Plain, Adapter, 0, Connection, false, false},
    {"Gluvex", M0, 0x221, P4, false, true, kSeqB, true, kIsp, 0x40, Plain, Adapter, 0, Connection, false, false},
    {"Klozar", M0, 0x004, P5, false, true, kSeqB, false, kIsp, 0x40, Plain, Adapter, 0, Connection, false, false},
    {"Xezvol", C8051, 0x800, 0, false, false, kNoSeq, false, 0, 0, Plain, Adapter, 0, Connection, false, false},
    {"Pravex", M4, 0x402, P4, false, true, kSeqB, true, kIsp, 0xC0, BootSelect, Adapter, 0, Connection, false, false},
    {"Trezmo", M4, 0x40A, P4, false, true, kSeqB, true, kIsp, 0xC0, BootSelect, Adapter, 0, Connection, false, false},
    {"Rozvek", M4, 0x49A, P4, false, true, kSeqB, true, kIsp, 0xC0, Rozvek, Adapter, 15, Connection, false, false},
    {"Wozrik", M4, 0x411, P4, false, true, kSeqB, false, kIsp, 0xC0, SelectThenReset, KeepSource, 0, Connection, false,
     false},
    {"Fyndor", M4, 0x414, P4, false, true, kSeqB, false, kIsp, 0xC0, SelectThenReset, KeepSource, 0, Connection, false,
     false},
    {"Jozrek", M4, 0x321, P4, false, true, kSeqB, true, kIsp, 0x40, Jozrek, Adapter, 0, Connection, false, false},
    {"Krivax", M4, 0x322, P4, true, true, kSeqB, true, kIsp, 0x40, AliasRefresh, ResetRegister, 0, Connection, true,
     false},
    {"Drazmir", M4, 0x201, P4, false, true, kSeqB, true, kIsp, 0xC0, Plain, ResetRegister, 0, RamAccess, false, false},
    {"Vizmar", M4, 0x201, P4, false, true, kSeqB, false, kIsp, 0xC0, BootSelect, Adapter, 0, Connection, false, false},
    {"Wazrel", M4, 0x500, P4, false, false, kNoSeq, false, kIsp, 0x40, Plain, Adapter, 25, Connection, false, false},
    {"Hozmar", M4, 0x49A, P4, false, true, kSeqB, true, kIsp, 0x40, Hozmar, Adapter, 15, Connection, false, false},
    {"Ixtral", M4, 0x28A, P4, false, true, kSeqB, true, kIsp, 0x40, Plain, ResetRegister, 15, Connection, false, false},
    {"Novrix", M4, 0x39A, P4, true, true, kSeqB, true, kIsp, 0x40, AliasRefresh, ResetRegister, 0, Connection, false,
     false},
    {"Ozlenar", M4, 0x39A, P4, true, true, kSeqB, true, kIsp, 0x40, OzlenarRetry, ResetRegister, 0, Connection, false,
     false},
    {"Yoxmer", M4, 0x322, P4, true, true, kSeqB, true, kIspM55, 0x40, Yoxmer, CpuResetWord, 0, Connection, true, false},
    {"Zelvix", M4, 0x322, P4, true, true, kSeqA, true, kIspM55, 0x40, Zelvix, CpuResetWord, 0, Connection, true, false},
    {"Izmora", M4, 0x601, 0x40001000u, false, false, kNoSeq, false, 0, 0, KeyCode, Adapter, 0, Connection, false,
     false},
    {"Pexlor", M4, 0x600, P4, false, false, kNoSeq, false, kIsp, 0x40, Pexlor, Adapter, 0, Connection, false, false},
    {"Morzik", M4, 0x603, P4, true, true, kSeqB, false, kIsp, 0x40, KeyCode, ResetRegister, 0, Connection, false,
     false},
    // The Frazzik chips are reached through the Jozrek adapter class.
    {"Frazzik", M4, 0x321, P4, false, true, kSeqB, true, kIsp, 0x40, Jozrek, Adapter, 0, Connection, false, false},
};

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
