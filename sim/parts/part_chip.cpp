#include "sim/parts/part_chip.hpp"

#include <algorithm>

#include "catalogue/lookup.hpp"
#include "sim/target/family_profiles.hpp"

namespace quillon::sim {

ChipProfile ChipFromPartRecord(ChipProfile base, const ChipFlashInfo& record) {
  const uint32_t page = record.pageSize ? record.pageSize : (1u << record.pageExp);
  const uint32_t page2 = 1u << record.dataFlash2PageExp;
  std::vector<RegionSpec> regions;
  auto add = [&](const char* name, const MemRegion& r, uint32_t size, uint32_t unit, RegionKind kind) {
    if (r.base != kNoAddress && size != 0) regions.push_back({name, r.base, size, unit, kind});
  };
  // The whole flash: the data flash a CONFIG word carves out of it lies inside.
  add("APROM", record.aprom, std::max(record.flashSize, record.aprom.size), page, RegionKind::Flash);
  add("LDROM", record.ldrom, record.ldrom.size, page, RegionKind::Flash);
  add("SPROM", record.sprom[0], record.sprom[0].size, page, RegionKind::Flash);
  add("DATA", record.dataFlash2, record.dataFlash2.size, page2, RegionKind::Flash);
  // CONFIG words sit at the start of one erase page.
  add("CONFIG", record.config, std::max<uint32_t>(16, (record.config.size + 3) & ~3u), page, RegionKind::Config);
  regions.push_back({"SRAM", 0x20000000u, record.ramSize, 0, RegionKind::Ram});
  base.regions = std::move(regions);
  if (record.config.base != kNoAddress) base.configBase = record.config.base;
  // A third CONFIG word carries the second lock byte.
  base.lockByConfig2 = record.config.size >= 12;
  return base;
}

std::optional<ChipProfile> PartChip(const std::string& family) {
  std::optional<ChipProfile> base = FindFamilyProfile(family);
  if (!base) return std::nullopt;
  ChipFlashInfo record{};
  if (LookupPartInfo(base->pdid, base->partId2, 0xFFFFFFFFu, 0xFFFFFFFFu, 0, &record, 0) != 0) return std::nullopt;
  if (record.flashSize == 0 || record.ramSize == 0) return std::nullopt;
  return ChipFromPartRecord(std::move(*base), record);
}

}  // namespace quillon::sim
