#include "engine/family_table.hpp"

#include <algorithm>
#include <initializer_list>
#include <map>

#include "catalogue/series.hpp"

namespace quillon::engine {
namespace {

struct KeyIds {
  const char* key;
  std::initializer_list<int> ids;
};

// Which engine family each series index belongs to; the series' names are the
// series table's own.
const KeyIds kKeys[] = {
    {"Yoxmer", {71, 81}},
    {"Sylvex", {36, 48, 49, 54, 65, 67, 69, 73, 76}},
    {"Azkelor", {24, 29, 61}},
    {"Jozrek", {35}},
    {"Frazzik", {42}},
    {"Krivax", {47}},
    {"Luzmor", {91}},
    {"Drazmir", {34, 87}},
    {"Gluvex", {74}},
    {"Hozmar", {66}},
    {"Ixtral", {80, 82}},
    {"Novrix", {79, 83}},
    {"Ozlenar", {86}},
    {"Pravex", {8}},
    {"Rozvek", {60}},
    {"Trezmo", {51}},
    {"Uzvarn", {26, 46}},
    {"Ryxvol", {0, 1, 16, 45}},
    {"Tazren", {2, 12, 22}},
    {"Rexmol", {3, 18}},
    {"Axmoor", {4, 21, 25}},
    {"Fexmar", {5, 15}},
    {"Cazmir", {6, 19, 20, 27, 30, 31, 37, 57, 58, 68, 78}},
    {"Vizmar", {7}},
    {"Klozar", {9, 14}},
    {"Bexlorn", {10}},
    {"Wexlor", {11, 17, 28, 33}},
    {"Wazrel", {13}},
    {"Xezvol", {23, 62, 75}},
    {"Fyndor", {32, 41, 88}},
    {"Yazrel", {38, 43, 52, 59}},
    {"Jovreziv", {39}},
    {"Mexvar", {44}},
    {"Gorzak", {50}},
    {"General", {53}},
    {"Pexlor", {56, 63, 85}},
    {"Quzane", {64}},
    {"Jaxtor", {70}},
    {"Kezrel", {72}},
    {"Quavex", {77}},
    {"Nyxar", {84}},
};

std::vector<FamilyEntry> BuildTable() {
  std::map<int, const char*> keyOf;
  for (const KeyIds& k : kKeys)
    for (int id : k.ids) keyOf[id] = k.key;
  std::vector<FamilyEntry> rows;
  for (const auto& [id, key] : keyOf) {
    const char* name = catalogue::EngineSeriesName(id);
    if (name) rows.push_back(FamilyEntry{id, name, key});
  }
  return rows;
}

const FamilyEntry* Find(int familyId) {
  for (const FamilyEntry& e : GetFamilyTable())
    if (e.id == familyId) return &e;
  return nullptr;
}

}  // namespace

const std::vector<FamilyEntry>& GetFamilyTable() {
  static const std::vector<FamilyEntry> table = BuildTable();
  return table;
}

const char* FamilyKeyFromId(int familyId) {
  const FamilyEntry* e = Find(familyId);
  return e ? e->familyKey : "";
}

const char* FamilySeriesName(int familyId) {
  const FamilyEntry* e = Find(familyId);
  return e ? e->seriesName : "";
}

}  // namespace quillon::engine
