// The simulated family chips are parts the catalogue knows: the identity words each
// family's chip reports are identified, by the lookup that family's dialogs use, as a
// series that family serves.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "catalogue/decoders.hpp"
#include "catalogue/lookup.hpp"
#include "catalogue/series.hpp"
#include "drivers/family_traits.hpp"
#include "sim/parts/part_chip.hpp"
#include "sim/target/family_profiles.hpp"

namespace quillon::test {
namespace {

enum class Lookup {
  PartRecord,
  TrustZone,
  Tazren,
  Azkelor,
  Axmoor,
  Ryxvol,
  Pravex,
  Wexlor,
  Hexlan,
  Jozrek,
  Rexmol,
  KeyCode,
  Nyxar,
  Klozar,
  Haxvel,
  Wazrel
};

struct FamilyRow {
  const char* family;
  Lookup lookup;  // the lookup the family's dialogs identify its chips with
};

const std::vector<FamilyRow>& Rows() {
  static const std::vector<FamilyRow> rows = {
      {"Sylvex", Lookup::PartRecord},  {"Brixol", Lookup::PartRecord}, {"Rizvol", Lookup::PartRecord},
      {"Crozen", Lookup::PartRecord},  {"Orzmel", Lookup::PartRecord}, {"Tazren_Fozrel", Lookup::Tazren},
      {"Azkelor", Lookup::Azkelor},    {"Nezvar", Lookup::Azkelor},    {"Axmoor", Lookup::Axmoor},
      {"Ryxvol", Lookup::Ryxvol},      {"Bexlorn", Lookup::Tazren},    {"Wexlor", Lookup::Wexlor},
      {"Rexmol", Lookup::Rexmol},      {"Balqor", Lookup::Hexlan},     {"Grizvo", Lookup::Hexlan},
      {"Zymvex", Lookup::Hexlan},      {"Gorzak", Lookup::Hexlan},     {"Gluvex", Lookup::PartRecord},
      {"Klozar", Lookup::Klozar},      {"Haxvel", Lookup::Haxvel},     {"Pravex", Lookup::PartRecord},
      {"Trezmo", Lookup::PartRecord},  {"Rozvek", Lookup::PartRecord}, {"Wozrik", Lookup::Pravex},
      {"Vexlin", Lookup::Pravex},      {"Fyndor", Lookup::Pravex},     {"Drazmir", Lookup::Pravex},
      {"Vizmar", Lookup::Pravex},      {"Wazrel", Lookup::Wazrel},     {"Hozmar", Lookup::PartRecord},
      {"Ixtral", Lookup::PartRecord},  {"Pexlor", Lookup::KeyCode},    {"Hyzvol", Lookup::KeyCode},
      {"Quzane", Lookup::KeyCode},     {"Izmora", Lookup::KeyCode},    {"Jozrek", Lookup::Jozrek},
      {"Frazzik", Lookup::Jozrek},     {"Krivax", Lookup::TrustZone},  {"Novrix", Lookup::TrustZone},
      {"Ozlenar", Lookup::TrustZone},  {"Morzik", Lookup::Nyxar},      {"Yoxmer", Lookup::TrustZone},
      {"Nivzoran", Lookup::TrustZone}, {"Zelvix", Lookup::TrustZone},
  };
  return rows;
}

// The series index the family's lookup gives the two identity words; -1 unknown.
int Identify(Lookup how, uint32_t id, uint32_t id2) {
  constexpr uint32_t kAll = 0xFFFFFFFFu;
  ChipFlashInfo info{};
  bool ok = false;
  switch (how) {
    case Lookup::PartRecord:
      ok = LookupPartInfo(id, id2, 0xFF, kAll, 0, &info, 1) == 0;
      break;
    case Lookup::TrustZone:
      ok = LookupPartInfoTZ(id, id2, kAll, kAll, true, false, false, false, &info) == 0;
      break;
    case Lookup::Tazren:
      ok = DecodeChipInfo_Tazren(id, id2, kAll, kAll, &info) != nullptr;
      break;
    case Lookup::Azkelor:
      ok = DecodeChipInfo_Azkelor(id, id2, kAll, kAll, &info) != nullptr;
      break;
    case Lookup::Axmoor:
      ok = DecodeChipInfo_Axmoor(id, id2, kAll, kAll, &info) != nullptr;
      break;
    case Lookup::Ryxvol:
      ok = DecodeChipInfo_Ryxvol(id, id2, kAll, kAll, &info) != nullptr;
      break;
    case Lookup::Pravex:
      ok = DecodeChipInfo_Pravex(id, id2, kAll, kAll, &info) != nullptr;
      break;
    case Lookup::Wexlor:
      ok = DecodeChipInfo_Wexlor(id, id2, kAll, kAll, &info) != nullptr;
      break;
    case Lookup::Hexlan:
      ok = DecodeChipInfo_Hexlan(id, id2, kAll, kAll, &info);
      break;
    case Lookup::Jozrek:
      ok = DecodeChipInfo_Jozrek(id, id2, kAll, 1, 0, 0, &info) != nullptr;
      break;
    case Lookup::Rexmol:
      ok = DecodeChipInfo_Rexmol(id2, kAll, kAll, &info) != nullptr;
      break;
    case Lookup::KeyCode:
      ok = DecodeChipInfo_Izmora(id2, id, &info) == 0;
      break;
    case Lookup::Nyxar:
      ok = GetPartInfo_Nyxar(id, kAll, kAll, true, &info) == 0;
      break;
    case Lookup::Klozar:
      ok = GetPartInfo_Klozar(id, 0, kAll, &info) != nullptr;
      break;
    case Lookup::Wazrel:
      ok = DecodeChipInfo_Wazrel(id, id2, &info);
      break;
    case Lookup::Haxvel: {
      // The Haxvel dialogs take a chip whose chip information has their class word.
      ChipInformation ci;
      QueryChipInformation(id, &ci, kAll, 1, nullptr, 0);
      ok = ci.classWord == 0x300001u;
      info.seriesIndex = 14;
      break;
    }
  }
  return ok ? info.seriesIndex : -1;
}

TEST(FamilyChipIds, EachFamilyChipIsAPartOfItsOwnSeries) {
  for (const FamilyRow& row : Rows()) {
    SCOPED_TRACE(row.family);
    auto p = sim::PartChip(row.family);
    ASSERT_TRUE(p);
    const int series = Identify(row.lookup, p->pdid, p->partId2);
    ASSERT_NE(series, -1) << std::hex << p->pdid << " " << p->partId2;
    const auto* entry = catalogue::GetSeries(series);
    const std::vector<int> own = sim::FamilySeries(row.family);
    EXPECT_NE(std::find(own.begin(), own.end(), series), own.end())
        << series << " " << (entry && entry->name ? entry->name : "?");
  }
}

TEST(FamilyChipIds, EveryFamilyChipIsChecked) {
  std::vector<std::string> checked;
  for (const FamilyRow& row : Rows()) checked.emplace_back(row.family);
  for (const std::string& name : sim::FamilyProfileNames())
    EXPECT_NE(std::find(checked.begin(), checked.end(), name), checked.end()) << name;
}

TEST(FamilyChipIds, NyxarChipIsACortexM33) {
  // Its dialogs refuse any other core.
  auto p = sim::PartChip("Morzik");
  ASSERT_TRUE(p);
  EXPECT_EQ((p->cpuid >> 4) & 0xFFFu, 0xD21u);
  EXPECT_TRUE(p->dpm);
}

}  // namespace
}  // namespace quillon::test
