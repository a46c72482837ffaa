#include "engine/config_bits.hpp"

#include <cstdio>

namespace quillon::engine {
namespace {

ConfigField OptionField(const char* label, int word, uint32_t mask,
                        std::initializer_list<std::pair<uint32_t, const char*>> options) {
  ConfigField f;
  f.label = label;
  f.word = word;
  f.mask = mask;
  f.isBit = false;
  for (const auto& [value, text] : options) f.options.push_back(ConfigFieldOption{value, text});
  return f;
}

std::string LevelLabel(int level, const char* name) {
  // A label of at most 39 characters, as the front ends size it.
  char text[40];
  if (name && *name)
    std::snprintf(text, sizeof text, "Level %d (%s)", level, name);
  else
    std::snprintf(text, sizeof text, "Level %d", level);
  return text;
}

const char* const kNames2_6[] = {"2.2V", "2.6V", "3.8V", "4.5V"};
const char* const kNames2_7[] = {"2.2V", "2.7V", "3.8V", "4.4V"};
const char* const kWexlorLevels[] = {"2.0V", "2.2V", "2.4V", "2.7V", "3.0V", "3.7V", "4.0V", "4.3V"};

ConfigTraits ClassicTraits(const char* const* names, bool cfgxt1, uint32_t bodEnable) {
  ConfigTraits t;
  t.hasDfen = t.hasLock = t.hasCbs = t.cbsFourWay = t.hasBorst = t.hasCioini = true;
  t.hasCfgxt1 = cfgxt1;
  t.bodEnableMask = bodEnable;
  t.bovLevels = 4;
  t.bovLevelNames = names;
  return t;
}

}  // namespace

std::vector<ConfigField> DescribeConfigBits(const ConfigTraits& t) {
  std::vector<ConfigField> f;
  if (t.hasDfen) AddConfigBit(f, "Data Flash Enable (DFEN)", 0, 0x1, true);
  if (t.hasLock) AddConfigBit(f, "Security Lock (LOCK)", 0, 0x2, true);
  if (t.bootSelectMask) AddConfigBit(f, t.bootSelectLabel, 0, t.bootSelectMask, true);
  if (t.hasCbs) {
    if (t.cbsFourWay)
      AddConfigOptionField(
          f, OptionField("Boot Select (CBS)", 0, 0xC0,
                         {{0xC0, "APROM"}, {0x40, "LDROM"}, {0x80, "APROM with IAP"}, {0x00, "LDROM with IAP"}}));
    else
      AddConfigOptionField(
          f, OptionField("Boot Select (CBS)", 0, 0x80, {{0x80, "APROM with IAP"}, {0x00, "LDROM with IAP"}}));
  }
  if (t.hasCfgxt1)
    AddConfigOptionField(f,
                         OptionField("GPF Pins (CFGXT1)", 0, 0x08000000, {{0x08000000, "Crystal (HXT)"}, {0, "GPIO"}}));
  if (t.hasCwdten)
    AddConfigOptionField(f, OptionField("Watchdog (CWDTEN)", 0, 0xC0000018,
                                        {{0x80000018, "Disabled"},
                                         {0x40000018, "Enabled (run in power-down)"},
                                         {0x40000000, "Enabled (stop in power-down)"}}));
  if (t.bodEnableMask) AddConfigBit(f, "Brown-out Detect Enable (CBODEN)", 0, t.bodEnableMask, true);
  if (t.hasBorst) AddConfigBit(f, "Brown-out Reset Enable (CBORST)", 0, 0x100000, true);
  if (t.bovLevels == 4 || t.bovLevels == 8) {
    ConfigField bov = OptionField("Brown-out Voltage (CBOV)", 0, t.bovLevels == 4 ? 0x00600000u : 0x00E00000u, {});
    for (int i = 0; i < t.bovLevels; ++i)
      bov.options.push_back(ConfigFieldOption{(uint32_t(i) << 21) & bov.mask,
                                              LevelLabel(i, t.bovLevelNames ? t.bovLevelNames[i] : nullptr)});
    AddConfigOptionField(f, std::move(bov));
  }
  if (t.hasCioini) AddConfigBit(f, "GPIO Tri-state on Reset (CIOINI)", 0, 0x400, false);
  if (t.hasRstext) AddConfigBit(f, "External Reset Enable (RSTEXT)", 0, 0x200, false);
  if (t.hasRstwsel) AddConfigBit(f, "RST De-bounce Long (RSTWSEL)", 0, 0x100, false);
  if (t.icelockMask) AddConfigBit(f, "ICE Lock (ICELOCK)", 0, t.icelockMask, true);
  if (t.hasIspEnables) {
    AddConfigBit(f, "UART ISP Enable", 3, 0x100, false);
    AddConfigBit(f, "USB ISP Enable", 3, 0x200, true);
    AddConfigBit(f, "CAN ISP Enable", 3, 0x400, false);
    AddConfigBit(f, "I2C ISP Enable", 3, 0x800, false);
    AddConfigBit(f, "SPI ISP Enable", 3, 0x1000, false);
  }
  return f;
}

ConfigTraits MakeConfigTraits(uint32_t icelockMask, uint32_t bodEnableMask, bool cbsFourWay, int bovLevels,
                              bool hasIspEnables) {
  ConfigTraits t;
  t.icelockMask = icelockMask;
  t.bodEnableMask = bodEnableMask;
  t.cbsFourWay = cbsFourWay;
  t.bovLevels = bovLevels;
  t.hasIspEnables = hasIspEnables;
  t.hasDfen = t.hasLock = t.hasCbs = t.hasBorst = t.hasCfgxt1 = t.hasCwdten = t.hasCioini = true;
  return t;
}

ConfigTraits MakeMbsConfigTraits() {
  ConfigTraits t = MakeConfigTraits(0x800, 0x80000, false, 8, true);
  t.bootSelectMask = 0x20;
  return t;
}

std::vector<ConfigField> DescribeWexlorConfigBits() {
  std::vector<ConfigField> f;
  AddConfigBit(f, "Data Flash Enable (DFEN)", 0, 0x1, true);
  AddConfigBit(f, "Security Lock (LOCK)", 0, 0x2, true);
  AddConfigOptionField(
      f, OptionField(
             "Boot Select (CBS)", 0, 0xC0,
             {{0xC0, "APROM"}, {0x40, "LDROM"}, {0x80, "APROM (LDROM visible)"}, {0x00, "LDROM (APROM visible)"}}));
  AddConfigBit(f, "GPIO Tri-state on Reset (CIOINI)", 0, 0x400, false);
  AddConfigBit(f, "Brown-out Detect Enable (CBOVEN)", 0, 0x800, true);
  AddConfigBit(f, "Brown-out Reset Enable (CBORST)", 0, 0x1000, true);
  ConfigField bov = OptionField("Brown-out Voltage (CBOV)", 0, 0xE000, {});
  for (int i = 0; i < 8; ++i)
    bov.options.push_back(ConfigFieldOption{uint32_t(i) << 13, LevelLabel(i, kWexlorLevels[i])});
  AddConfigOptionField(f, std::move(bov));
  return f;
}

std::vector<ConfigField> DescribeRexmolConfigBits() {
  ConfigTraits t;
  t.hasDfen = t.hasLock = t.hasCbs = t.cbsFourWay = true;
  std::vector<ConfigField> f = DescribeConfigBits(t);
  AddConfigOptionField(
      f, OptionField("Brown-out Voltage (CBORST)", 0, 0x180000,
                     {{0x000000, "1.7V"}, {0x080000, "2.0V"}, {0x100000, "2.5V"}, {0x180000, "Disabled"}}));
  return f;
}

std::vector<ConfigField> DescribeFamilyConfigFields(const std::string& key) {
  if (key == "Ryxvol" || key == "Tazren" || key == "Vizmar" || key == "Bexlorn")
    return DescribeConfigBits(ClassicTraits(kNames2_6, true, 0x800000));
  if (key == "Axmoor") return DescribeConfigBits(ClassicTraits(kNames2_7, false, 0));
  if (key == "Cazmir") {
    ConfigTraits t;
    t.hasDfen = t.hasLock = t.hasCbs = true;
    t.bodEnableMask = 0x800000;
    return DescribeConfigBits(t);
  }
  if (key == "Mexvar") return DescribeConfigBits(MakeMbsConfigTraits());
  if (key == "Rozvek" || key == "Nyxar") return DescribeConfigBits(MakeConfigTraits(0x800, 0x80000, false, 8, true));
  if (key == "Fyndor") return DescribeConfigBits(MakeConfigTraits(0x800, 0x80000, true, 8, true));
  if (key == "Rexmol") return DescribeRexmolConfigBits();
  if (key == "Wexlor") return DescribeWexlorConfigBits();
  return {};
}

}  // namespace quillon::engine
