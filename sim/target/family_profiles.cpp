#include "sim/target/family_profiles.hpp"

#include <cstdint>
#include <functional>

namespace quillon::sim {
namespace {

enum class Kind { M0, M4, M23, M55, M85 };

struct FamilyRow {
  const char* name;
  Kind kind;
  uint32_t peripheralBase;
  uint32_t ispBase;
  uint32_t ispStatusOffset;
  bool trustZone;
  std::vector<uint8_t> unlock;  // empty: the controller is not behind the register lock
  uint32_t pdid;
  std::vector<std::pair<uint32_t, uint32_t>> markers;
};

const std::vector<uint8_t> kA{0x59, 0x16, 0x88};
const std::vector<uint8_t> kB{0x20, 0x37, 0x66};
constexpr uint32_t P4 = 0x40000000u, P5 = 0x50000000u, I4 = 0x4000C000u, I5 = 0x5000C000u, I44 = 0x40044000u;

const std::vector<FamilyRow>& Rows() {
  static const std::vector<FamilyRow> rows = {
      {"Sylvex", Kind::M0, P4, I4, 0x40, false, kA, 0x00A10000u, {}},
      {"Brixol", Kind::M0, P4, I4, 0x40, false, kA, 0x00A20000u, {}},
      {"Rizvol", Kind::M0, P4, I4, 0x40, false, kA, 0x00A30000u, {}},
      {"Crozen", Kind::M0, P4, I4, 0x40, false, kA, 0x00A40000u, {}},
      {"Orzmel", Kind::M0, P5, I5, 0x40, false, kA, 0x00A50000u, {}},
      {"Tazren_Fozrel", Kind::M0, P5, I5, 0x40, false, kA, 0x00A60000u, {}},
      {"Azkelor", Kind::M0, P5, I5, 0x40, false, kA, 0x00A70000u, {{0x50003FFCu, 0x20201130u}}},
      {"Axmoor", Kind::M0, P4, I4, 0x40, false, kB, 0x00B10000u, {{0x40003FFCu, 0x20171011u}}},
      {"Ryxvol", Kind::M0, P5, I5, 0x40, false, kB, 0x00B20000u, {}},
      {"Bexlorn", Kind::M0, P5, I5, 0x40, false, kB, 0x00B30000u, {}},
      {"Wexlor", Kind::M0, P5, I5, 0x40, false, kB, 0x00B40000u, {}},
      {"Rexmol", Kind::M0, P5, I5, 0x40, false, kB, 0x00B50000u, {}},
      {"Balqor", Kind::M0, P5, I5, 0x40, false, kB, 0x00B60000u, {}},
      {"Grizvo", Kind::M0, P5, I5, 0x40, false, kB, 0x00B70000u, {}},
      {"Zymvex", Kind::M0, P4, I4, 0x40, false, kB, 0x00B80000u, {}},
      {"Gorzak", Kind::M0, P4, I4, 0x40, false, kB, 0x00B90000u, {}},
      {"Gluvex", Kind::M0, P4, I4, 0x40, false, kB, 0x00BA0000u, {}},
      {"Klozar", Kind::M0, P5, I5, 0x40, false, kB, 0x00BB0000u, {}},
      {"Pravex", Kind::M4, P4, I4, 0xC0, false, kB, 0x00C10000u, {}},
      {"Trezmo", Kind::M4, P4, I4, 0xC0, false, kB, 0x00C20000u, {}},
      {"Rozvek", Kind::M4, P4, I4, 0xC0, false, kB, 0x00C30000u, {}},
      {"Wozrik", Kind::M4, P4, I4, 0xC0, false, kB, 0x00C40000u, {}},
      {"Fyndor", Kind::M4, P4, I4, 0xC0, false, kB, 0x00C50000u, {}},
      {"Drazmir", Kind::M4, P4, I4, 0xC0, false, kB, 0x00C60000u, {}},
      {"Vizmar", Kind::M4, P4, I4, 0xC0, false, kB, 0x00C70000u, {}},
      {"Wazrel", Kind::M4, P4, I4, 0x40, false, {}, 0x00C80000u, {}},
      {"Hozmar", Kind::M4, P4, I4, 0x40, false, kB, 0x00C90000u, {}},
      {"Ixtral", Kind::M4, P4, I4, 0x40, false, kB, 0x00CA0000u, {}},
      {"Pexlor", Kind::M4, P4, I4, 0x40, false, {}, 0x00CB0000u, {}},
      {"Izmora", Kind::M4, P4, I4, 0x40, false, {}, 0x00CC0000u, {}},
      {"Jozrek", Kind::M23, P4, I4, 0x40, false, kB, 0x00D10000u, {}},
      {"Krivax", Kind::M23, P4, I4, 0x40, true, kB, 0x00D20000u, {}},
      {"Novrix", Kind::M23, P4, I4, 0x40, true, kB, 0x00D30000u, {}},
      {"Ozlenar", Kind::M23, P4, I4, 0x40, true, kB, 0x00D40000u, {}},
      {"Morzik", Kind::M23, P4, I4, 0x40, true, kB, 0x00D50000u, {}},
      {"Yoxmer", Kind::M55, P4, I44, 0x40, true, kB, 0x00E10000u, {}},
      {"Zelvix", Kind::M85, P4, I44, 0x40, true, kA, 0x00E20000u, {}},
  };
  return rows;
}

ChipProfile CoreProfile(Kind k) {
  switch (k) {
    case Kind::M0: return ProfileCortexM0();
    case Kind::M4: return ProfileCortexM4();
    case Kind::M23: return ProfileCortexM23();
    case Kind::M55: return ProfileCortexM55();
    case Kind::M85: return ProfileCortexM85();
  }
  return ProfileCortexM0();
}

}  // namespace

std::optional<ChipProfile> FindFamilyProfile(const std::string& family) {
  for (const FamilyRow& r : Rows()) {
    if (family != r.name) continue;
    ChipProfile p = CoreProfile(r.kind);
    p.name = r.name;
    p.peripheralBase = r.peripheralBase;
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
    p.fixedWords = r.markers;
    p.keyMailboxes = family == "Izmora" || family == "Morzik";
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
