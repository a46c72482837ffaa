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
#include "sim/target/family_profiles.hpp"

namespace quillon::test {
namespace {

enum class Lookup { PartRecord, TrustZone, Tazren, Azkelor, Axmoor, Ryxvol, Pravex, Wexlor, Hexlan, Jozrek,
                    Rexmol, KeyCode, Nyxar, Klozar, Wazrel };

struct FamilyRow {
  const char* family;
  Lookup lookup;
  std::vector<int> series;  // the series whose dialogs drive this family class
};

const std::vector<FamilyRow>& Rows() {
  static const std::vector<FamilyRow> rows = {
      {"Sylvex", Lookup::PartRecord, {36}},
      {"Brixol", Lookup::PartRecord, {48}},
      {"Rizvol", Lookup::PartRecord, {49, 65}},
      {"Crozen", Lookup::PartRecord, {67, 76}},
      {"Orzmel", Lookup::PartRecord, {92}},
      {"Tazren_Fozrel", Lookup::Tazren, {2, 22}},
      {"Azkelor", Lookup::Azkelor, {24, 29, 61}},
      {"Axmoor", Lookup::Axmoor, {4, 11, 21, 25}},
      {"Ryxvol", Lookup::Ryxvol, {0, 1, 12, 16, 45, 69, 5, 15}},
      {"Bexlorn", Lookup::Tazren, {10, 54}},
      {"Wexlor", Lookup::Wexlor, {17, 28, 33, 39}},
      {"Rexmol", Lookup::Rexmol, {3, 18}},
      {"Balqor", Lookup::Hexlan, {6, 19}},
      {"Grizvo", Lookup::Hexlan, {31, 20, 37, 27, 30, 58, 57, 68}},
      {"Zymvex", Lookup::Hexlan, {78}},
      {"Gorzak", Lookup::Hexlan, {50}},
      {"Gluvex", Lookup::PartRecord, {74}},
      {"Klozar", Lookup::Klozar, {9}},
      {"Pravex", Lookup::PartRecord, {8}},
      {"Trezmo", Lookup::PartRecord, {51}},
      {"Rozvek", Lookup::PartRecord, {60}},
      {"Wozrik", Lookup::Pravex, {26, 46, 73}},
      {"Fyndor", Lookup::Pravex, {32, 41, 88}},
      {"Drazmir", Lookup::Pravex, {34, 87}},
      {"Vizmar", Lookup::Pravex, {7}},
      {"Wazrel", Lookup::Wazrel, {13}},
      {"Hozmar", Lookup::PartRecord, {66}},
      {"Ixtral", Lookup::PartRecord, {80, 82}},
      {"Pexlor", Lookup::KeyCode, {63, 56, 64}},
      {"Izmora", Lookup::KeyCode, {70, 72}},
      {"Jozrek", Lookup::Jozrek, {35, 42, 44}},
      {"Krivax", Lookup::TrustZone, {47}},
      {"Novrix", Lookup::TrustZone, {79, 83}},
      {"Ozlenar", Lookup::TrustZone, {86}},
      {"Morzik", Lookup::Nyxar, {84}},
      {"Yoxmer", Lookup::TrustZone, {71, 81}},
      {"Zelvix", Lookup::TrustZone, {89}},
  };
  return rows;
}

// The series index the family's lookup gives the two identity words; -1 unknown.
int Identify(Lookup how, uint32_t id, uint32_t id2) {
  constexpr uint32_t kAll = 0xFFFFFFFFu;
  ChipFlashInfo info{};
  bool ok = false;
  switch (how) {
    case Lookup::PartRecord: ok = LookupPartInfo(id, id2, 0xFF, kAll, 0, &info, 1) == 0; break;
    case Lookup::TrustZone: ok = LookupPartInfoTZ(id, id2, kAll, kAll, true, false, false, false, &info) == 0; break;
    case Lookup::Tazren: ok = DecodeChipInfo_Tazren(id, id2, kAll, kAll, &info) != nullptr; break;
    case Lookup::Azkelor: ok = DecodeChipInfo_Azkelor(id, id2, kAll, kAll, &info) != nullptr; break;
    case Lookup::Axmoor: ok = DecodeChipInfo_Axmoor(id, id2, kAll, kAll, &info) != nullptr; break;
    case Lookup::Ryxvol: ok = DecodeChipInfo_Ryxvol(id, id2, kAll, kAll, &info) != nullptr; break;
    case Lookup::Pravex: ok = DecodeChipInfo_Pravex(id, id2, kAll, kAll, &info) != nullptr; break;
    case Lookup::Wexlor: ok = DecodeChipInfo_Wexlor(id, id2, kAll, kAll, &info) != nullptr; break;
    case Lookup::Hexlan: ok = DecodeChipInfo_Hexlan(id, id2, kAll, kAll, &info); break;
    case Lookup::Jozrek: ok = DecodeChipInfo_Jozrek(id, id2, kAll, 1, 0, 0, &info) != nullptr; break;
    case Lookup::Rexmol: ok = DecodeChipInfo_Rexmol(id2, kAll, kAll, &info) != nullptr; break;
    case Lookup::KeyCode: ok = DecodeChipInfo_Izmora(id2, id, &info) == 0; break;
    case Lookup::Nyxar: ok = GetPartInfo_Nyxar(id, kAll, kAll, true, &info) == 0; break;
    case Lookup::Klozar: ok = GetPartInfo_Klozar(id, 0, kAll, &info) != nullptr; break;
    case Lookup::Wazrel: ok = DecodeChipInfo_Wazrel(id, id2, &info); break;
  }
  return ok ? info.seriesIndex : -1;
}

TEST(FamilyChipIds, EachFamilyChipIsAPartOfItsOwnSeries) {
  for (const FamilyRow& row : Rows()) {
    SCOPED_TRACE(row.family);
    auto p = sim::FindFamilyProfile(row.family);
    ASSERT_TRUE(p);
    const int series = Identify(row.lookup, p->pdid, p->partId2);
    ASSERT_NE(series, -1) << std::hex << p->pdid << " " << p->partId2;
    const auto* entry = catalogue::GetSeries(series);
    EXPECT_NE(std::find(row.series.begin(), row.series.end(), series), row.series.end())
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
  auto p = sim::FindFamilyProfile("Morzik");
  ASSERT_TRUE(p);
  EXPECT_EQ((p->cpuid >> 4) & 0xFFFu, 0xD21u);
  EXPECT_TRUE(p->dpm);
}

}  // namespace
}  // namespace quillon::test
