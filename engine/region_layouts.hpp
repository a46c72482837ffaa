#pragma once
// The regions and CONFIG words of the engine's families: which regions each
// family key lists, their captions, and the settings that select them, hold
// their files and keep the CONFIG words. The bindings name the settings by
// their configuration keys; the key table of the settings gives the members.
#include <string>
#include <vector>

#include "config/app_config.hpp"
#include "engine/region_model.hpp"

namespace quillon::engine {

struct RegionLayoutEntry {
  const char* familyKey;
  std::vector<std::string> regionKeys;
};

// The 22 rows, in table order.
const std::vector<RegionLayoutEntry>& GetRegionLayoutTable();
// The caption shown beside a region's file.
std::string RegionCaption(const std::string& regionKey);
// The regions of a family key as the base engine lists them (no accessors);
// false (entries empty) when the key has no row.
bool RegionEntriesOf(const std::string& familyKey, std::vector<RegionEntry>& entries);

// Installs the accessors of the family's region bindings into the matching
// entries (nothing for a null cfg or key, or a key without bindings).
void BindFamilyRegions(CAppConfig_All* cfg, const char* familyKey, RegionList& list);
// Installs one entry's accessors (either member may be null).
void BindRegionSettings(RegionList& list, CAppConfig_All* cfg, const char* regionKey, bool CAppConfig_All::*selection,
                        std::string CAppConfig_All::*file);
// Sets the list's CONFIG layout from the family's binding (its second flag
// when the layout has words).
void BindFamilyConfigLayout(CAppConfig_All* cfg, const char* familyKey, RegionList& list);

// The settings members behind configuration keys (null: no such key).
bool CAppConfig_All::*BoolSetting(const std::string& key);
std::string CAppConfig_All::*TextSetting(const std::string& key);
// The selection and file keys of one region of a family (empty: none).
struct RegionKeys {
  std::string selection;
  std::string file;
};
RegionKeys RegionSettingKeys(const std::string& prefix, const std::string& regionKey);
// The members a family key's region list binds to one of its regions (null:
// none bound).
struct RegionMembers {
  bool CAppConfig_All::*selection = nullptr;
  std::string CAppConfig_All::*file = nullptr;
};
RegionMembers FamilyRegionMembers(const char* familyKey, const std::string& regionKey);

}  // namespace quillon::engine
