#pragma once
// The bit fields of a family's CONFIG words: the classic CONFIG0 layout most
// families share (with ISP enables in CONFIG3 on the newer ones), chosen field
// by field by a traits record, and the two families with layouts of their own.
#include <cstdint>
#include <string>
#include <vector>

#include "engine/region_model.hpp"

namespace quillon::engine {

struct ConfigTraits {
  bool hasDfen = false;
  bool hasLock = false;
  bool hasCbs = false;
  bool cbsFourWay = false;
  uint32_t icelockMask = 0;
  uint32_t bodEnableMask = 0;
  bool hasBorst = false;
  int32_t bovLevels = 0;  // 4 or 8; anything else: no CBOV field
  const char* const* bovLevelNames = nullptr;
  bool hasCfgxt1 = false;
  bool hasCwdten = false;
  bool hasRstwsel = false;
  bool hasRstext = false;
  bool hasCioini = false;
  uint32_t bootSelectMask = 0;
  const char* bootSelectLabel = "Boot Select (MBS)";
  bool hasIspEnables = false;
};

std::vector<ConfigField> DescribeConfigBits(const ConfigTraits& traits);
ConfigTraits MakeConfigTraits(uint32_t icelockMask, uint32_t bodEnableMask, bool cbsFourWay, int bovLevels,
                              bool hasIspEnables);
ConfigTraits MakeMbsConfigTraits();
std::vector<ConfigField> DescribeWexlorConfigBits();
std::vector<ConfigField> DescribeRexmolConfigBits();
// The fields of an engine family key (exact); empty for a key without them.
std::vector<ConfigField> DescribeFamilyConfigFields(const std::string& familyKey);

}  // namespace quillon::engine
