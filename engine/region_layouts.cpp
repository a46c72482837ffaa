#include "engine/region_layouts.hpp"

#include <cctype>
#include <cstring>
#include <map>
#include <variant>

#include "config/key_table.hpp"
#include "engine/config_bits.hpp"
#include <type_traits>

namespace quillon::engine {
namespace {

struct Binding {
  const char* familyKey;
  const char* prefix;
  std::vector<const char*> regions;
};

const std::vector<Binding>& Bindings() {
  static const std::vector<Binding> rows = {
      {"Ryxvol", "ryxvol", {"APROM", "LDROM", "NVM"}},
      {"Tazren", "wyxlan", {"APROM", "LDROM", "NVM"}},
      {"Rexmol", "rexmol", {"APROM", "LDROM", "NVM", "SPROM"}},
      {"Axmoor", "axmoor", {"APROM", "LDROM", "NVM", "SPROM"}},
      {"Fexmar", "fexmar", {"APROM", "LDROM", "NVM"}},
      {"Vizmar", "vizmar", {"APROM", "LDROM", "NVM"}},
      {"Bexlorn", "bexlorn", {"APROM", "LDROM", "NVM", "SPROM"}},
      {"Wexlor", "Wexlor", {"APROM", "LDROM", "NVM", "SPROM", "SPROM2", "SPROM3"}},
      {"Wazrel", "wazrel", {"APROM", "NVM"}},
      {"Xezvol", "Pyzrel", {"APROM", "LDROM", "NVM", "SPROM"}},
      {"Quavex", "Pyzrel", {"APROM", "LDROM", "NVM", "SPROM"}},
      {"Cazmir", "cazmir", {"APROM", "LDROM", "NVM", "EXT"}},
      {"Fyndor", "Wozrik", {"APROM", "LDROM", "NVM", "SPI"}},
      {"Gorzak", "cazmir", {"EXT"}},
      {"Klozar", "klozar", {"APROM", "SPI"}},
      {"Mexvar", "jozrek", {"APROM", "APROMNS", "LDROM"}},
      {"Rozvek", "Wozrik", {"APROM", "APROMBank1", "LDROM", "NVM", "OTP", "SPIM", "ROTPK"}},
      {"Pexlor", "Pexlor", {"IFlash", "DFlash"}},
      {"Jaxtor", "Pexlor", {"IFlash", "DFlash"}},
      {"Kezrel", "Pexlor", {"IFlash", "DFlash"}},
      {"Quzane", "Pexlor", {"IFlashBank0", "IFlashBank1", "DFlashBank0", "DFlashBank1", "OTPKeyArea"}},
      {"Nyxar", "nyxar", {"APROM", "APROMNS", "DFlash", "DFlashNS", "OTP"}},
  };
  return rows;
}

struct ConfigBinding {
  const char* familyKey;
  const char* history;
  const char* selection;  // null: none
};

const ConfigBinding kConfigBindings[] = {
    {"Ryxvol", "ryxvol_config_history", "ryxvol_program_config"},
    {"Tazren", "wyxlan_config_history", "wyxlan_program_config"},
    {"Rexmol", "rexmol_config_history", "rexmol_program_config"},
    {"Axmoor", "axmoor_config_history", "axmoor_program_config"},
    {"Fexmar", "fexmar_config_history", "fexmar_program_config"},
    {"Vizmar", "vizmar_config_history", "vizmar_program_config"},
    {"Bexlorn", "dexmarn_config_history", "bexlorn_program_config"},
    {"Wexlor", "Wexlor_config_history", "Wexlor_program_config"},
    {"Xezvol", "Pyzrel_config_history", "Pyzrel_program_config"},
    {"Quavex", "Pyzrel_config_history", "Pyzrel_program_config"},
    {"Cazmir", "cazmir_config_history", "cazmir_program_config"},
    {"Fyndor", "Wozrik_config_history", "Wozrik_program_config"},
    {"Rozvek", "Wozrik_config_history", "Wozrik_program_config"},
    {"Gorzak", "Gorzak_config_history", nullptr},
    {"Klozar", "klozar_config_history", "klozar_program_config"},
    {"Mexvar", "jozrek_config_history", "jozrek_program_chipsetting"},
    {"Nyxar", "nyxar_config_history", "nyxar_program_chip_setting"},
};

const config::KeyRow* FindKey(const std::string& key) {
  for (const config::KeyRow& r : config::KeyTable()) {
    if (r.kind != config::RowKind::Key && r.kind != config::RowKind::Alias && r.kind != config::RowKind::ReadOnly)
      continue;
    if (r.name && key == r.name) return &r;
  }
  return nullptr;
}

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

}  // namespace

const std::vector<RegionLayoutEntry>& GetRegionLayoutTable() {
  static const std::vector<RegionLayoutEntry> table = {
      {"Ryxvol", {"APROM", "LDROM", "NVM"}},
      {"Tazren", {"APROM", "LDROM", "NVM"}},
      {"Rexmol", {"APROM", "LDROM", "NVM", "SPROM"}},
      {"Axmoor", {"APROM", "LDROM", "NVM", "SPROM"}},
      {"Fexmar", {"APROM", "LDROM", "NVM"}},
      {"Vizmar", {"APROM", "LDROM", "NVM"}},
      {"Bexlorn", {"APROM", "LDROM", "NVM", "SPROM"}},
      {"Wexlor", {"APROM", "LDROM", "NVM", "SPROM", "SPROM2", "SPROM3"}},
      {"Wazrel", {"APROM", "NVM"}},
      {"Xezvol", {"APROM", "LDROM", "SPROM"}},
      {"Quavex", {"APROM", "LDROM", "NVM"}},
      {"Cazmir", {"APROM", "LDROM", "NVM", "EXT"}},
      {"Fyndor", {"APROM", "LDROM", "NVM", "SPI"}},
      {"Gorzak", {"EXT"}},
      {"Klozar", {"APROM", "SPI"}},
      {"Mexvar", {"APROM", "APROMNS", "LDROM"}},
      {"Rozvek", {"APROM", "APROMBank1", "LDROM", "NVM", "OTP", "ROTPK", "SPIM"}},
      {"Pexlor", {"IFlash", "DFlash"}},
      {"Jaxtor", {"IFlash", "DFlash"}},
      {"Kezrel", {"IFlash"}},
      {"Quzane", {"IFlashBank0", "IFlashBank1", "DFlashBank0", "DFlashBank1", "OTPKeyArea"}},
      {"Nyxar", {"APROM", "APROMNS", "DFlash", "DFlashNS", "OTP"}},
  };
  return table;
}

std::string RegionCaption(const std::string& key) {
  static const std::map<std::string, const char*> captions = {
      {"APROM", "APROM:"},
      {"APROMBank1", "APROM Bank1:"},
      {"APROMNS", "APROM NS:"},
      {"APROMNSBank1", "APROM NS Bank1:"},
      {"LDROM", "LDROM:"},
      {"NVM", "Data Flash (NVM):"},
      {"SPROM", "SPROM:"},
      {"SPROM2", "SPROM2:"},
      {"SPROM3", "SPROM3:"},
      {"KPROM", "KPROM:"},
      {"OTP", "OTP:"},
      {"OTPKeyArea", "OTP Key Area:"},
      {"ROTPK", "ROTPK:"},
      {"SPIM", "SPIM:"},
      {"SPI", "SPI Flash:"},
      {"SPIx", "SPIx:"},
      {"EXT", "External Flash:"},
      {"MTP", "MTP:"},
      {"IFlash", "Program Flash (IFlash):"},
      {"DFlash", "Data Flash (DFlash):"},
      {"DFlashNS", "Data Flash NS (DFlash):"},
      {"IFlashBank0", "Program Flash Bank0:"},
      {"IFlashBank1", "Program Flash Bank1:"},
      {"DFlashBank0", "Data Flash Bank0:"},
      {"DFlashBank1", "Data Flash Bank1:"},
  };
  const auto it = captions.find(key);
  return it != captions.end() ? std::string(it->second) : key + ":";
}

bool RegionEntriesOf(const std::string& familyKey, std::vector<RegionEntry>& entries) {
  entries.clear();
  if (familyKey.empty()) return false;
  for (const RegionLayoutEntry& row : GetRegionLayoutTable()) {
    if (familyKey != row.familyKey) continue;
    for (size_t i = 0; i < row.regionKeys.size(); ++i) {
      RegionEntry e;
      e.key = row.regionKeys[i];
      e.caption = RegionCaption(e.key);
      e.kind = i == 0 ? 1 : e.key == "NVM" ? 2 : 0;
      entries.push_back(std::move(e));
    }
    return !entries.empty();
  }
  return false;
}

bool CAppConfig_All::*BoolSetting(const std::string& key) {
  const config::KeyRow* r = FindKey(key);
  if (!r) return nullptr;
  if (auto p = std::get_if<config::Bool CAppConfig_All::*>(&r->member)) return *p;
  return nullptr;
}

std::string CAppConfig_All::*TextSetting(const std::string& key) {
  const config::KeyRow* r = FindKey(key);
  if (!r) return nullptr;
  if (auto p = std::get_if<config::Text CAppConfig_All::*>(&r->member)) return *p;
  return nullptr;
}

RegionKeys RegionSettingKeys(const std::string& prefix, const std::string& region) {
  if (region == "ROTPK") return {"", "rozvek_file_rotpk"};
  if (region == "IFlashBank0") return {prefix + "_program_iflash", prefix + "_file_iflash_bank0"};
  if (region == "DFlashBank0") return {prefix + "_program_dflash", prefix + "_file_dflash_bank0"};
  static const std::map<std::string, const char*> suffixes = {{"APROMBank1", "aprom_bank1"},
                                                              {"SPIM", "spi"},
                                                              {"OTPKeyArea", "otp_keyarea"},
                                                              {"IFlashBank1", "iflash_bank1"},
                                                              {"DFlashBank1", "dflash_bank1"}};
  const auto it = suffixes.find(region);
  const std::string r = it != suffixes.end() ? std::string(it->second) : Lower(region);
  return {prefix + "_program_" + r, prefix + "_file_" + r};
}

void BindRegionSettings(RegionList& list, CAppConfig_All* cfg, const char* regionKey, bool CAppConfig_All::*selection,
                        std::string CAppConfig_All::*file) {
  if (!cfg || !regionKey) return;
  for (RegionEntry& e : list.entries) {
    if (e.key != regionKey) continue;
    if (selection) {
      e.getSelected = [cfg, selection] { return cfg->*selection; };
      e.setSelected = [cfg, selection](bool on) { cfg->*selection = on; };
    }
    if (file) {
      e.getFilePath = [cfg, file] { return cfg->*file; };
      e.setFilePath = [cfg, file](const std::string& path) {
        if (&path != &(cfg->*file)) cfg->*file = path;
      };
    }
    return;
  }
}

void BindFamilyRegions(CAppConfig_All* cfg, const char* familyKey, RegionList& list) {
  if (!cfg || !familyKey) return;
  for (const Binding& b : Bindings()) {
    if (std::strcmp(b.familyKey, familyKey) != 0) continue;
    for (const char* region : b.regions) {
      const RegionKeys keys = RegionSettingKeys(b.prefix, region);
      BindRegionSettings(list, cfg, region, keys.selection.empty() ? nullptr : BoolSetting(keys.selection),
                         TextSetting(keys.file));
    }
    return;
  }
}

RegionMembers FamilyRegionMembers(const char* familyKey, const std::string& regionKey) {
  if (!familyKey) return {};
  for (const Binding& b : Bindings()) {
    if (std::strcmp(b.familyKey, familyKey) != 0) continue;
    for (const char* region : b.regions) {
      if (regionKey != region) continue;
      const RegionKeys keys = RegionSettingKeys(b.prefix, region);
      return {keys.selection.empty() ? nullptr : BoolSetting(keys.selection), TextSetting(keys.file)};
    }
    return {};
  }
  return {};
}

void BindFamilyConfigLayout(CAppConfig_All* cfg, const char* familyKey, RegionList& list) {
  if (!cfg || !familyKey) return;
  for (const ConfigBinding& b : kConfigBindings) {
    if (std::strcmp(b.familyKey, familyKey) != 0) continue;
    const config::KeyRow* row = FindKey(b.history);
    if (!row) return;
    bool* selected = nullptr;
    if (b.selection)
      if (bool CAppConfig_All::*m = BoolSetting(b.selection)) selected = &(cfg->*m);
    std::vector<ConfigField> fields = DescribeFamilyConfigFields(familyKey);
    std::visit(
        [&](auto member) {
          using M = decltype(member);
          if constexpr (std::is_same_v<M, config::Hist2 CAppConfig_All::*> ||
                        std::is_same_v<M, config::Hist4 CAppConfig_All::*> ||
                        std::is_same_v<M, config::Hist5 CAppConfig_All::*> ||
                        std::is_same_v<M, config::Hist6 CAppConfig_All::*> ||
                        std::is_same_v<M, config::Hist11 CAppConfig_All::*>) {
            if (member) list.config = MakeConfigLayout(&(cfg->*member), selected, std::move(fields));
          }
        },
        row->member);
    if (list.config.wordCount > 0) list.flags[1] = true;
    return;
  }
}

}  // namespace quillon::engine
