#pragma once
// The chip facts of each family, once: where its system registers and flash
// controller sit, the bytes that open its protected registers, whether its
// chips have a secure and a non-secure side, and the chip-type code the
// adapter is told. The driver traits, the simulator's chips and the family
// records read them from here; a header of plain data, so the simulator reads
// it without linking the program's classes.
#include <array>
#include <cstdint>
#include <span>
#include <stdexcept>
#include <string_view>

namespace quillon::catalogue {

inline constexpr int kNoClass = -1;

struct FamilyFacts {
  std::string_view family;  // the family class name, "Sylvex"
  // The chip-type code sent with clock and power (kNoClass: the kind has no
  // driver row; its chips are reached through another family's class).
  int chipType;
  uint32_t peripheralBase;    // system registers; their first word is the product id
  uint32_t controllerOffset;  // the flash controller at peripheralBase + this (0: none)
  uint32_t controllerStatusOffset;
  // The three bytes written to the register lock word (all zero: the controller
  // is not behind the lock).
  std::array<uint8_t, 3> unlock;
  bool trustZone;  // the chips have a secure and a non-secure side
  // The information-flash word that holds the chips' non-secure boundary (0:
  // the chips keep it elsewhere, or have none).
  uint32_t boundaryWord = 0;
  // The series whose chips the auto-detection reaches through this family's
  // class (0: the detection opens it for none).
  uint32_t detectionSeries = 0;

  constexpr bool HasUnlock() const { return unlock[0] || unlock[1] || unlock[2]; }
  constexpr uint32_t ControllerBase() const { return peripheralBase + controllerOffset; }
};

namespace facts_detail {
inline constexpr std::array<uint8_t, 3> kSeqA{0x59, 0x16, 0x88};
inline constexpr std::array<uint8_t, 3> kSeqB{0x20, 0x37, 0x66};
inline constexpr std::array<uint8_t, 3> kNoSeq{0, 0, 0};
inline constexpr uint32_t P4 = 0x40000000u;
inline constexpr uint32_t P5 = 0x50000000u;
inline constexpr uint32_t kIsp = 0xC000u;
inline constexpr uint32_t kIspM55 = 0x44000u;
}  // namespace facts_detail

// clang-format off
inline constexpr FamilyFacts kFamilyFacts[] = {
    // family,         type,  peripherals, controller, status, unlock, TrustZone[, boundary word, detection series]
    {"Sylvex",        0x10A, facts_detail::P4, facts_detail::kIsp, 0x40, facts_detail::kSeqA, false, 0, 2197},
    {"Brixol",        0x10E, facts_detail::P4, facts_detail::kIsp, 0x40, facts_detail::kSeqA, false, 0, 2196},
    {"Rizvol",        0x10F, facts_detail::P4, facts_detail::kIsp, 0x40, facts_detail::kSeqA, false, 0, 2213},
    {"Crozen",        0x20E, facts_detail::P4, facts_detail::kIsp, 0x40, facts_detail::kSeqA, false},
    {"Orzmel",        0x202, facts_detail::P5, facts_detail::kIsp, 0x40, facts_detail::kSeqA, false},
    {"Tazren_Fozrel", 0x000, facts_detail::P5, facts_detail::kIsp, 0x40, facts_detail::kSeqA, false, 0, 2190},
    {"Azkelor",       0x121, facts_detail::P5, facts_detail::kIsp, 0x40, facts_detail::kSeqA, false, 0, 2202},
    // The Azkelor chips on a Cortex-M23 core, reached through the Azkelor class.
    {"Nezvar",        kNoClass, facts_detail::P5, facts_detail::kIsp, 0x40, facts_detail::kSeqA, false},
    {"Axmoor",        0x102, facts_detail::P5, facts_detail::kIsp, 0x40, facts_detail::kSeqB, false, 0, 2191},
    {"Ryxvol",        0x103, facts_detail::P5, facts_detail::kIsp, 0x40, facts_detail::kSeqB, false},
    {"Bexlorn",       0x102, facts_detail::P5, facts_detail::kIsp, 0x40, facts_detail::kSeqB, false},
    {"Wexlor",        0x103, facts_detail::P5, facts_detail::kIsp, 0x40, facts_detail::kSeqB, false},
    {"Rexmol",        0x101, facts_detail::P5, facts_detail::kIsp, 0x40, facts_detail::kSeqB, false},
    {"Balqor",        0x10C, facts_detail::P5, facts_detail::kIsp, 0x40, facts_detail::kSeqB, false},
    {"Grizvo",        0x10C, facts_detail::P5, facts_detail::kIsp, 0x40, facts_detail::kSeqB, false},
    {"Zymvex",        0x204, facts_detail::P4, facts_detail::kIsp, 0x40, facts_detail::kSeqB, false},
    {"Gorzak",        0x10C, facts_detail::P4, facts_detail::kIsp, 0x40, facts_detail::kSeqB, false},
    {"Gluvex",        0x221, facts_detail::P4, facts_detail::kIsp, 0x40, facts_detail::kSeqB, false},
    {"Klozar",        0x004, facts_detail::P5, facts_detail::kIsp, 0x40, facts_detail::kSeqB, false},
    {"Haxvel",        kNoClass, facts_detail::P5, facts_detail::kIsp, 0x40, facts_detail::kSeqB, false},
    {"Xezvol",        0x800, 0,                0,                  0,    facts_detail::kNoSeq, false, 0, 2210},
    // The Quavex 8051 chips: the 8051 class with a chip type of their own.
    {"Quavex",        0x811, 0,                0,                  0,    facts_detail::kNoSeq, false},
    {"Pravex",        0x402, facts_detail::P4, facts_detail::kIsp, 0xC0, facts_detail::kSeqB, false},
    {"Trezmo",        0x40A, facts_detail::P4, facts_detail::kIsp, 0xC0, facts_detail::kSeqB, false},
    {"Rozvek",        0x49A, facts_detail::P4, facts_detail::kIsp, 0xC0, facts_detail::kSeqB, false},
    {"Wozrik",        0x411, facts_detail::P4, facts_detail::kIsp, 0xC0, facts_detail::kSeqB, false},
    // The Uzvarn series' second kind, reached through the Wozrik class.
    {"Vexlin",        kNoClass, facts_detail::P4, facts_detail::kIsp, 0xC0, facts_detail::kSeqB, false},
    {"Fyndor",        0x414, facts_detail::P4, facts_detail::kIsp, 0xC0, facts_detail::kSeqB, false},
    {"Jozrek",        0x321, facts_detail::P4, facts_detail::kIsp, 0x40, facts_detail::kSeqB, true, 0x00200800u, 2214},
    {"Krivax",        0x322, facts_detail::P4, facts_detail::kIsp, 0x40, facts_detail::kSeqB, true, 0x00210800u, 0},
    {"Drazmir",       0x201, facts_detail::P4, facts_detail::kIsp, 0xC0, facts_detail::kSeqB, false, 0, 2198},
    {"Vizmar",        0x201, facts_detail::P4, facts_detail::kIsp, 0xC0, facts_detail::kSeqB, false, 0, 2207},
    {"Wazrel",        0x500, facts_detail::P4, facts_detail::kIsp, 0x40, facts_detail::kNoSeq, false, 0, 2209},
    {"Hozmar",        0x49A, facts_detail::P4, facts_detail::kIsp, 0x40, facts_detail::kSeqB, false},
    {"Ixtral",        0x28A, facts_detail::P4, facts_detail::kIsp, 0x40, facts_detail::kSeqB, false},
    {"Novrix",        0x39A, facts_detail::P4, facts_detail::kIsp, 0x40, facts_detail::kSeqB, true, 0, 2544},
    {"Ozlenar",       0x39A, facts_detail::P4, facts_detail::kIsp, 0x40, facts_detail::kSeqB, true},
    {"Yoxmer",        0x322, facts_detail::P4, facts_detail::kIspM55, 0x40, facts_detail::kSeqB, true},
    {"Nivzoran",      kNoClass, facts_detail::P4, facts_detail::kIspM55, 0x40, facts_detail::kSeqB, true},
    {"Zelvix",        0x322, facts_detail::P4, facts_detail::kIspM55, 0x40, facts_detail::kSeqA, true},
    {"Izmora",        0x601, facts_detail::P4, facts_detail::kIsp, 0x40, facts_detail::kNoSeq, false},
    {"Pexlor",        0x600, facts_detail::P4, facts_detail::kIsp, 0x40, facts_detail::kNoSeq, false},
    // Kinds without an adapter class of their own.
    {"Hyzvol",        kNoClass, facts_detail::P4, facts_detail::kIsp, 0x40, facts_detail::kNoSeq, false},
    {"Quzane",        kNoClass, facts_detail::P4, facts_detail::kIsp, 0x40, facts_detail::kNoSeq, false},
    {"Morzik",        0x603, facts_detail::P4, facts_detail::kIsp, 0x40, facts_detail::kSeqB, true},
    {"Frazzik",       0x321, facts_detail::P4, facts_detail::kIsp, 0x40, facts_detail::kSeqB, false, 0x00200800u, 0},
};
// clang-format on

inline constexpr std::span<const FamilyFacts> AllFamilyFacts() { return kFamilyFacts; }

// The row of a family, by its exact name; nullptr for one the table lacks.
inline constexpr const FamilyFacts* FindFamilyFacts(std::string_view family) {
  for (const FamilyFacts& f : kFamilyFacts)
    if (f.family == family) return &f;
  return nullptr;
}

// The row of a family the caller knows to be there; a name the table lacks
// stops a constant evaluation (so a table that reads a row at compile time
// cannot name a family the facts lack).
inline constexpr const FamilyFacts& FamilyFactsOf(std::string_view family) {
  // The row itself, not FindFamilyFacts' pointer: the undefined-behaviour sanitizer's
  // null check on the found row's address is no constant expression to GCC.
  for (const FamilyFacts& f : kFamilyFacts)
    if (f.family == family) return f;
  throw std::out_of_range("no chip facts for that family");
}

// The code a family's offline headers and the adapter name its chips by: its
// chip type.
inline constexpr uint32_t ChipTypeCode(std::string_view family) {
  return static_cast<uint32_t>(FamilyFactsOf(family).chipType);
}

// The family whose class the auto-detection opens for a series; nullptr for
// a series it reaches through no family of its own.
inline constexpr const FamilyFacts* DetectionFacts(uint32_t seriesId) {
  for (const FamilyFacts& f : kFamilyFacts)
    if (seriesId != 0 && f.detectionSeries == seriesId) return &f;
  return nullptr;
}

// The Quzane chips' life-cycle (PLM) update register, which takes the stage
// to set with its write key in the upper half-word, and its status word at +4
// (bit 8: the update is done; bits 0-2: the stage).
inline constexpr uint32_t kQuzanePlmUpdateRegister = 0x4001C3C0u;
inline constexpr uint32_t kQuzanePlmWriteKey = 0x5A7Cu;

}  // namespace quillon::catalogue
