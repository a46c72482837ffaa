#include "engine/tavrelm_profile.hpp"

#include <variant>

#include "engine/config_bits.hpp"
#include "engine/region_layouts.hpp"

namespace quillon::engine {
namespace {

struct IndexRow {
  const char* key;
  const char* caption;
  int entryKind;
};
constexpr IndexRow kIndexRows[kRegionIndexCount] = {
    {"APROM", "APROM:", 1}, {"LDROM", "LDROM:", 0},   {"NVM", "Data Flash:", 2},
    {"SPROM", "SPROM:", 0}, {"CONFIG", "CONFIG:", 0},
};

bool* Flag(CAppConfig_All* cfg, const std::string& key) {
  bool CAppConfig_All::*m = BoolSetting(key);
  return cfg && m ? &(cfg->*m) : nullptr;
}
std::string* Path(CAppConfig_All* cfg, const std::string& key) {
  std::string CAppConfig_All::*m = TextSetting(key);
  return cfg && m ? &(cfg->*m) : nullptr;
}

// APROM, LDROM and the data flash (and SPROM where asked) of a settings block.
void AddBlockRegions(TavrelMProfile& profile, CAppConfig_All* cfg, const std::string& prefix, bool sprom) {
  static constexpr const char* kSuffix[] = {"aprom", "ldrom", "nvm", "sprom"};
  for (int i = kIndexAprom; i <= (sprom ? kIndexSprom : kIndexDataFlash); ++i)
    AddIndexedRegion(profile, i, Flag(cfg, prefix + "_program_" + kSuffix[i]),
                     Path(cfg, prefix + "_file_" + kSuffix[i]));
}

template <size_t N>
config::ConfigHistory<N>* History(CAppConfig_All* cfg, config::ConfigHistory<N> CAppConfig_All::*member) {
  return cfg ? &(cfg->*member) : nullptr;
}

const char* const kAzkelorLevels[] = {"2.2V", "2.6V", "3.8V", "4.5V"};

}  // namespace

void ApplyProfileOverrides(TavrelMProfile& p, uint32_t ramBase, uint32_t flashStack, uint32_t randStack,
                           uint32_t voltageMv) {
  if (ramBase != 0 && (ramBase >> 28) == 0x2) p.ramBase = ramBase;
  if (flashStack >= 1 && flashStack <= 0x10000) p.flashStackSize = flashStack;
  if (randStack >= 1 && randStack <= 0x10000) p.randStackSize = randStack;
  if (voltageMv >= 1 && voltageMv <= 6000) p.voltageMv = static_cast<uint16_t>(voltageMv);
}

std::function<bool()> FlagGetter(bool* flag) {
  return [flag] { return *flag; };
}
std::function<void(bool)> FlagSetter(bool* flag) {
  return [flag](bool on) { *flag = on; };
}
std::function<std::string()> PathGetter(std::string* path) {
  return [path] { return *path; };
}
std::function<void(const std::string&)> PathSetter(std::string* path) {
  return [path](const std::string& value) {
    if (&value != path) *path = value;
  };
}

void AddRegion(TavrelMProfile& profile, const char* key, const char* caption, int regionIndex, int entryKind,
               bool* enabled, std::string* path) {
  RegionSpec desc;
  desc.key = key;
  desc.caption = caption;
  desc.regionIndex = regionIndex;
  desc.entryKind = entryKind;
  if (enabled) {
    desc.getEnabled = FlagGetter(enabled);
    desc.setEnabled = FlagSetter(enabled);
  }
  if (path) {
    desc.getPath = PathGetter(path);
    desc.setPath = PathSetter(path);
  }
  profile.regions.push_back(std::move(desc));
}

void AddIndexedRegion(TavrelMProfile& profile, int regionIndex, bool* enabled, std::string* path) {
  const IndexRow& r = kIndexRows[regionIndex];
  AddRegion(profile, r.key, r.caption, regionIndex, r.entryKind, enabled, path);
}

std::vector<ConfigField> DescribeConfigFields(const TavrelMProfile& profile) {
  const std::string& k = profile.key;
  ConfigTraits t;
  if (k == "Sylvex" || k == "Gluvex") {
    t = MakeConfigTraits(0x1000, 0x80000, true, 4, false);
    t.hasRstwsel = t.hasRstext = true;
  } else if (k == "Pravex") {
    t = MakeConfigTraits(0x800, 0x800000, true, 4, false);
  } else if (k == "Trezmo") {
    t = MakeConfigTraits(0x800, 0x80000, true, 4, false);
  } else if (k == "Uzvarn") {
    t = MakeConfigTraits(0x800, 0x80000, true, 8, true);
  } else if (k == "Drazmir" || k == "Frazzik" || k == "Hozmar" || k == "Ixtral") {
    t = MakeConfigTraits(0x800, 0x80000, false, 8, true);
  } else if (k == "Jozrek" || k == "Krivax") {
    t = MakeMbsConfigTraits();
  } else if (k == "Azkelor") {
    t = MakeConfigTraits(0x1000, 0x800000, true, 4, false);
    t.bovLevelNames = kAzkelorLevels;
    t.hasCwdten = false;
  } else {
    t.hasDfen = t.hasLock = t.hasCbs = t.cbsFourWay = t.hasBorst = t.hasCfgxt1 = t.hasCwdten = true;
  }
  return DescribeConfigBits(t);
}

void AddSylvexRegions(TavrelMProfile& profile, CAppConfig_All* cfg) {
  AddBlockRegions(profile, cfg, "axmoor", false);
  AddConfigRegion<2>(profile, Flag(cfg, "axmoor_program_config"), History(cfg, &CAppConfig_All::axmoor_config_history),
                     2);
}

void AddKrivaxRegions(TavrelMProfile& profile, CAppConfig_All* cfg) {
  AddBlockRegions(profile, cfg, "jozrek", false);
  AddConfigRegion<4>(profile, Flag(cfg, "jozrek_program_chipsetting"),
                     History(cfg, &CAppConfig_All::jozrek_config_history), 4);
}

void AddNovrixRegions(TavrelMProfile& profile, CAppConfig_All* cfg) {
  AddBlockRegions(profile, cfg, "TavrelM33", false);
}

void AddHozmarRegions(TavrelMProfile& profile, CAppConfig_All* cfg) {
  AddBlockRegions(profile, cfg, "Wozrik", true);
  AddConfigRegion<4>(profile, Flag(cfg, "Wozrik_program_config"), History(cfg, &CAppConfig_All::Wozrik_config_history),
                     4);
}

bool ParseRegionName(const std::string& name, int& index) {
  std::string u = name;
  for (char& c : u)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  static const std::pair<const char*, int> kNames[] = {
      {"", kIndexAprom},        {"APROM", kIndexAprom},         {"LDROM", kIndexLdrom},
      {"NVM", kIndexDataFlash}, {"DATAFLASH", kIndexDataFlash}, {"DF", kIndexDataFlash},
      {"SPROM", kIndexSprom},   {"CONFIG", kIndexConfig},       {"CFG", kIndexConfig},
  };
  for (const auto& [text, i] : kNames)
    if (u == text) {
      index = i;
      return true;
    }
  return false;
}

RegionList RegionListOfProfile(const TavrelMProfile& profile) {
  RegionList list;
  if (profile.regions.empty()) return list;
  list.title = "Regions";
  list.flags[0] = true;
  list.flags[3] = true;
  for (const RegionSpec& desc : profile.regions) {
    RegionEntry e;
    e.key = desc.key;
    e.caption = desc.caption;
    e.kind = desc.entryKind;
    e.flags = {true, !desc.readData};
    e.getSelected = desc.getEnabled;
    e.setSelected = desc.setEnabled;
    e.getFilePath = desc.getPath;
    e.setFilePath = desc.setPath;
    list.entries.push_back(std::move(e));
  }
  if (profile.configLayout.wordCount > 0) {
    list.config = profile.configLayout;
    list.flags[1] = true;
  }
  return list;
}

}  // namespace quillon::engine
