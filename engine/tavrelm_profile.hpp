#pragma once
// What one family of the Tavrel M engine is to the engine: its key, its
// algorithm images and their placement, its clocks and resets, its region
// descriptors with accessors into the settings, its CONFIG words and the hooks
// that read an attached chip. A profile is a value: the accessors hold plain
// pointers into the settings object (which outlives every profile and engine
// made from it) and captured values, never the profile itself.
#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "config/app_config.hpp"
#include "config/key_table.hpp"
#include "engine/chip_programmer.hpp"
#include "engine/region_model.hpp"
#include "link/cice.hpp"

namespace quillon::engine {

// One numbering for the descriptors, the engine's memory map and the region
// names a caller gives.
enum RegionIndex : int {
  kIndexAprom = 0,
  kIndexLdrom = 1,
  kIndexDataFlash = 2,
  kIndexSprom = 3,
  kIndexConfig = 4,
  kRegionIndexCount = 5,
};

// What a geometry hook found on the attached chip. A size of 0: the chip has
// no such region.
struct TavrelMGeometry {
  uint32_t pid = 0;
  uint32_t did = 0;
  uint32_t initClock = 0;
  uint32_t ramSize = 0;
  uint32_t pageSize = 0;
  uint32_t apromBase = 0, apromSize = 0;
  uint32_t ldromBase = 0, ldromSize = 0;
  uint32_t dataFlashBase = 0, dataFlashSize = 0;
  uint32_t spromBase = 0, spromSize = 0;
  uint32_t configBase = 0, configSize = 0;
  bool secure = true;
  uint32_t ramBaseOverride = 0;
};

struct RegionSpec {
  std::string key;
  std::string caption;
  int regionIndex = 0;
  int entryKind = 0;
  std::function<bool()> getEnabled;
  std::function<void(bool)> setEnabled;
  std::function<std::string()> getPath;
  std::function<void(const std::string&)> setPath;
  // The CONFIG region's bytes come from the settings, not from a file.
  std::function<bool(std::vector<uint8_t>&)> readData;
};

using GeometryHook = std::function<bool(CICE*, TavrelMGeometry&)>;
using IdentityHook = std::function<bool(CICE*, ChipIdentity&)>;
using ChecksumHook = std::function<bool(CICE*, unsigned, unsigned, unsigned&)>;

struct TavrelMProfile {
  std::string key = "Tavrel";
  std::string flashAlgorithm = "FlashAlgorithm.a";
  std::string randAlgorithm = "RandAlgorithm_M4.a";
  std::string flashAlgorithmNS;
  std::string randAlgorithmNS;
  bool useRandAlgorithm = true;
  uint32_t systemBase = 0x40000000u;
  uint32_t ramBase = 0x20000000u;
  uint32_t flashStackSize = 1024;
  uint32_t randStackSize = 192;
  uint32_t flashReserved = 100;
  uint32_t randReserved = 36;
  uint16_t voltageMv = 3300;
  uint32_t swdClockMaxKHz = 4000;
  uint32_t swdClockMinKHz = 500;
  uint32_t connectResetMode = 0;
  uint32_t attachResetMode = 0;
  uint32_t algorithmResetMode = 2;
  std::vector<RegionSpec> regions;
  ConfigLayout configLayout;
  GeometryHook geometryHook;
  IdentityHook identityHook;
  ChecksumHook checksumHook;
};

// Takes each configured value that is set (not 0) and inside its bounds: a RAM
// base in 0x20000000..0x2FFFFFFF, stacks of 1..0x10000 bytes, 1..6000 mV.
void ApplyProfileOverrides(TavrelMProfile& profile, uint32_t ramBase, uint32_t flashStackSize, uint32_t randStackSize,
                           uint32_t voltageMv);

// ---- bindings into the settings
std::function<bool()> FlagGetter(bool* flag);
std::function<void(bool)> FlagSetter(bool* flag);
std::function<std::string()> PathGetter(std::string* path);
std::function<void(const std::string&)> PathSetter(std::string* path);

// The first `count` words of the history's first entry as bytes, least
// significant first; false (the vector untouched) for a null or empty history.
template <size_t N>
std::function<bool(std::vector<uint8_t>&)> ConfigDataReader(config::ConfigHistory<N>* history, unsigned count) {
  const size_t n = count < N ? count : N;
  return [history, n](std::vector<uint8_t>& out) {
    if (!history || history->empty()) return false;
    std::vector<uint8_t> bytes;
    bytes.reserve(4 * n);
    for (size_t i = 0; i < n; ++i)
      for (int b = 0; b < 4; ++b) bytes.push_back(static_cast<uint8_t>(history->front()[i] >> (8 * b)));
    out = std::move(bytes);
    return true;
  };
}

// ---- region descriptors
void AddRegion(TavrelMProfile& profile, const char* key, const char* caption, int regionIndex, int entryKind,
               bool* enabled, std::string* path);
// The standard descriptor of a region index ("APROM", "APROM:", kind 1 ...).
void AddIndexedRegion(TavrelMProfile& profile, int regionIndex, bool* enabled, std::string* path);

// The CONFIG fields a family key describes (exact, case-sensitive key).
std::vector<ConfigField> DescribeConfigFields(const TavrelMProfile& profile);

// Appends the "CONFIG" descriptor (its bytes from the history's first entry)
// and replaces the profile's CONFIG layout with one over the same settings.
template <size_t N>
void AddConfigRegion(TavrelMProfile& profile, bool* enabled, config::ConfigHistory<N>* words, unsigned count) {
  RegionSpec desc;
  desc.key = "CONFIG";
  desc.caption = "CONFIG:";
  desc.regionIndex = kIndexConfig;
  desc.entryKind = 0;
  if (enabled) {
    desc.getEnabled = FlagGetter(enabled);
    desc.setEnabled = FlagSetter(enabled);
  }
  desc.readData = ConfigDataReader<N>(words, count);
  profile.regions.push_back(std::move(desc));
  profile.configLayout = MakeConfigLayout<N>(words, enabled, DescribeConfigFields(profile));
}

// The region sets of the family groups, bound to the settings' blocks.
void AddSylvexRegions(TavrelMProfile& profile, CAppConfig_All* cfg);
void AddKrivaxRegions(TavrelMProfile& profile, CAppConfig_All* cfg);
void AddNovrixRegions(TavrelMProfile& profile, CAppConfig_All* cfg);
void AddHozmarRegions(TavrelMProfile& profile, CAppConfig_All* cfg);

// A region name a caller gives (letter case ignored; "" is APROM, "NVM",
// "DATAFLASH" and "DF" the data flash, "CFG" the CONFIG words) to its index;
// false, index untouched, for any other name.
bool ParseRegionName(const std::string& name, int& index);

// The list a front end shows for the profile's descriptors (with the CONFIG
// layout when the profile has words); empty entries when it has none.
RegionList RegionListOfProfile(const TavrelMProfile& profile);

}  // namespace quillon::engine
