#include "sim/target/family_profiles.hpp"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <functional>

namespace quillon::sim {
namespace {

enum class Kind { M0, M4, M23, M33, M55, M85 };

struct FamilyRow {
  const char* name;
  Kind kind;
  uint32_t peripheralBase;
  uint32_t ispBase;
  uint32_t ispStatusOffset;
  bool trustZone;
  std::vector<uint8_t> unlock;  // empty: the controller is not behind the register lock
  uint32_t pdid;     // part identity words, as the part catalogue knows them
  uint32_t partId2;
  std::vector<std::pair<uint32_t, uint32_t>> markers;
};

const std::vector<uint8_t> kA{0x59, 0x16, 0x88};
const std::vector<uint8_t> kB{0x20, 0x37, 0x66};
// The word the Sylvex, Brixol and Rizvol chips carry below their system registers;
// the other Cortex-M0 chips keep their system registers at 0x50000000 instead.
constexpr std::pair<uint32_t, uint32_t> kTavrelM0Marker{0x40003FFCu, 0x20171011u};
constexpr uint32_t P4 = 0x40000000u, P5 = 0x50000000u, I4 = 0x4000C000u, I5 = 0x5000C000u, I44 = 0x40044000u;

const std::vector<FamilyRow>& Rows() {
  static const std::vector<FamilyRow> rows = {
      {"Sylvex", Kind::M0, P4, I4, 0x40, false, kA, 0x01130000u, 0x00004F93u, {kTavrelM0Marker}},
      {"Brixol", Kind::M0, P4, I4, 0x40, false, kA, 0x015A2000u, 0x00005833u, {kTavrelM0Marker}},
      {"Rizvol", Kind::M0, P4, I4, 0x40, false, kA, 0x01129600u, 0x00005930u, {kTavrelM0Marker}},
      {"Crozen", Kind::M0, P4, I4, 0x40, false, kA, 0x03205031u, 0x00007BBFu, {}},
      {"Orzmel", Kind::M0, P5, I5, 0x40, false, kA, 0x03200000u, 0x00007F42u, {}},
      {"Tazren_Fozrel", Kind::M0, P5, I5, 0x40, false, kA, 0x10012000u, 0x00001B40u, {}},
      {"Azkelor", Kind::M0, P5, I5, 0x40, false, kA, 0x00C56412u, 0x00003390u, {{0x50003FFCu, 0x20201130u}}},
      {"Axmoor", Kind::M0, P5, I5, 0x40, false, kB, 0x00012000u, 0x00001700u, {}},
      {"Ryxvol", Kind::M0, P5, I5, 0x40, false, kB, 0x10050000u, 0x00001040u, {}},
      {"Bexlorn", Kind::M0, P5, I5, 0x40, false, kB, 0x10295000u, 0x00003D00u, {}},
      {"Wexlor", Kind::M0, P5, I5, 0x40, false, kB, 0x00B01000u, 0x00003140u, {}},
      {"Rexmol", Kind::M0, P5, I5, 0x40, false, kB, 0x00110110u, 0x00002010u, {}},
      {"Balqor", Kind::M0, P5, I5, 0x40, false, kB, 0x00700002u, 0x0B000700u, {}},
      {"Grizvo", Kind::M0, P5, I5, 0x40, false, kB, 0x00100001u, 0x0B000B00u, {}},
      {"Zymvex", Kind::M0, P4, I4, 0x40, false, kB, 0x00900001u, 0x0B001400u, {}},
      {"Gorzak", Kind::M0, P4, I4, 0x40, false, kB, 0x00A00001u, 0x0B001500u, {}},
      {"Gluvex", Kind::M0, P4, I4, 0x40, false, kB, 0x01717000u, 0x00007170u, {}},
      {"Klozar", Kind::M0, P5, I5, 0x40, false, kB, 0x20010001u, 0x00000000u, {}},
      {"Pravex", Kind::M4, P4, I4, 0xC0, false, kB, 0x01640000u, 0x00002990u, {}},
      {"Trezmo", Kind::M4, P4, I4, 0xC0, false, kB, 0x01647100u, 0x00003C80u, {}},
      {"Rozvek", Kind::M4, P4, I4, 0xC0, false, kB, 0x0D610000u, 0x000061B0u, {}},
      {"Wozrik", Kind::M4, P4, I4, 0xC0, false, kB, 0x00D54000u, 0x0000D540u, {}},
      {"Fyndor", Kind::M4, P4, I4, 0xC0, false, kB, 0x1D100001u, 0x00000000u, {}},
      {"Drazmir", Kind::M4, P4, I4, 0xC0, false, kB, 0x00D52000u, 0x0000D520u, {}},
      {"Vizmar", Kind::M4, P4, I4, 0xC0, false, kB, 0x00D51000u, 0x00001F00u, {}},
      {"Wazrel", Kind::M4, P4, I4, 0x40, false, {}, 0x0505A001u, 0x00000003u, {}},
      {"Hozmar", Kind::M4, P4, I4, 0x40, false, kB, 0x01F31000u, 0x00006C90u, {}},
      {"Ixtral", Kind::M4, P4, I4, 0x40, false, kB, 0x03200100u, 0x00007470u, {}},
      {"Pexlor", Kind::M4, P4, I4, 0x40, false, {}, 0x08400000u, 0x00000000u, {}},
      {"Izmora", Kind::M4, P4, I4, 0x40, false, {}, 0x08000000u, 0x00000000u, {}},
      {"Jozrek", Kind::M23, P4, I4, 0x40, false, kB, 0x00235000u, 0x00003940u, {}},
      {"Krivax", Kind::M23, P4, I4, 0x40, true, kB, 0xA0514000u, 0x00005140u, {}},
      {"Novrix", Kind::M23, P4, I4, 0x40, true, kB, 0x01764000u, 0x00007640u, {}},
      {"Ozlenar", Kind::M23, P4, I4, 0x40, true, kB, 0x01951000u, 0x00009510u, {}},
      {"Morzik", Kind::M33, P4, I4, 0x40, true, kB, 0x08301000u, 0x00000000u, {}},
      {"Yoxmer", Kind::M55, P4, I44, 0x40, true, kB, 0x0D222000u, 0x0000D220u, {}},
      {"Zelvix", Kind::M85, P4, I44, 0x40, true, kA, 0x0E422000u, 0x0000E420u, {}},
  };
  return rows;
}

ChipProfile CoreProfile(Kind k) {
  switch (k) {
    case Kind::M0: return ProfileCortexM0();
    case Kind::M4: return ProfileCortexM4();
    case Kind::M23: return ProfileCortexM23();
    case Kind::M33: {
      // The Cortex-M33 family chips guard their debug port with debug protection.
      ChipProfile p = ProfileCortexM33();
      p.dpm = true;
      return p;
    }
    case Kind::M55: return ProfileCortexM55();
    case Kind::M85: return ProfileCortexM85();
  }
  return ProfileCortexM0();
}

}  // namespace

bool SameNameIgnoringCase(const std::string& a, const std::string& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

std::optional<ChipProfile> FindFamilyProfile(const std::string& family) {
  for (const FamilyRow& r : Rows()) {
    if (!SameNameIgnoringCase(family, r.name)) continue;
    ChipProfile p = CoreProfile(r.kind);
    p.name = r.name;
    p.peripheralBase = r.peripheralBase;
    // The Cortex-M0 chips with their system registers at 0x50000000 keep their
    // bus peripherals at 0x40000000.
    if (r.kind == Kind::M0 && r.peripheralBase == P5) p.busPeripheralBase = P4;
    p.ispBase = r.ispBase;
    p.ispStatusOffset = r.ispStatusOffset;
    p.trustZone = r.trustZone;
    if (!r.trustZone) {
      // One view only: no debug protection or key store without the secure side.
      p.dpm = false;
      p.keyStoreBase = 0;
    }
    p.unlockSequence = r.unlock;
    p.ispNeedsUnlock = !r.unlock.empty();
    p.pdid = r.pdid;
    p.partId2 = r.partId2;
    p.fixedWords = r.markers;
    const std::string name = r.name;
    p.keyMailboxes = name == "Izmora" || name == "Morzik";
    if (name == "Yoxmer" || name == "Zelvix") p.resetRegisterOffset = 0x04u;
    // The Wazrel parts answer their own debug port, with its own id, only on their
    // own chip type; a Cortex-M probe gets nothing from them.
    if (name == "Wazrel") {
      p.debugPortId = 0x05050001u;
      p.onlyChipType = 0x500u;
    }
    // The Ozlenar parts carry a small EEPROM area beside their data flash.
    if (name == "Ozlenar") p.regions.push_back({"EEPROM", 0x0F21E000u, 0x100u, 0x100u, RegionKind::Eeprom});
    return p;
  }
  return std::nullopt;
}

std::vector<std::string> FamilyProfileNames() {
  std::vector<std::string> names;
  for (const FamilyRow& r : Rows()) names.emplace_back(r.name);
  return names;
}

}  // namespace quillon::sim
