// The family registry: its lookups, and the tables that must stay beside it (the
// driver traits, the simulator's chip rows, the settings sections, the series
// table) checked against it, so a fact that changes in one place fails here.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>
#include <variant>

#include "catalogue/part_tables.hpp"
#include "catalogue/reference_parts.hpp"
#include "catalogue/series.hpp"
#include "config/key_table.hpp"
#include "drivers/family_target.hpp"
#include "drivers/family_traits.hpp"
#include "flows/families/pravex.hpp"
#include "flows/families/registry.hpp"
#include "flows/family_job.hpp"
#include "flows/flow_texts.hpp"
#include "link/ice_m0.hpp"
#include "link/ice_m4.hpp"
#include "sim/target/family_profiles.hpp"

namespace quillon::test {
namespace {

struct NameCase {
  const char* name;
  const char* family;  // nullptr: no series
  uint32_t seriesId;
};

TEST(FamilyRegistry, FamilyAndSeriesNamesInAnyCase) {
  const NameCase cases[] = {
      {"Sylvex", "Sylvex", 2197},
      {"SYLVEX SERIES", "Sylvex", 2197},
      {"brixol", "Sylvex", 2196},
      {"Belvorn", "Sylvex", 2196},
      {"brixol/belvorn series", "Sylvex", 2196},
      {"quorvane", "Sylvex", 2481},
      {"ORZMEL", "Sylvex", 2575},
      {"tazren_fozrel", "Tazren_Fozrel", 2190},
      {"Tazren", "Tazren_Fozrel", 2190},
      {"exzolt series", "Tazren_Fozrel", 2456},
      {"AZKELOR", "Azkelor", 2206},
      {"lozrin", "Azkelor", 2202},
      {"Nezvar Series", "Azkelor", 2477},
      {"novrix", "Novrix", 2544},
      {"ABZIREL SERIES", "Novrix", 2553},
      {"gluvex", "Gluvex", 2495},
      {"Hozmar Series", "Hozmar", 2480},
      {"yoxmer", "Yoxmer", 2216},
      {"NIVZORAN SERIES", "Yoxmer", 2545},
      {"Zelvix", "Zelvix", 2573},
      {"zelvix series", "Zelvix", 2573},
      {"Fozrel", "Ryxvol", 2187},
      {"lorzevin", "Ryxvol", 2455},
      {"mavrizol", "Ryxvol", 2455},
      {"uxlor", "Vizmar", 2207},
      {"Wazrel", "Wazrel", 2209},
      {"wazrel series", "Wazrel", 2209},
      {"", nullptr, 0},
      {"Brix", nullptr, 0},
      {"Series", nullptr, 0},
  };
  for (const NameCase& c : cases) {
    SCOPED_TRACE(c.name);
    const auto s = flows::FindFamilySeries(c.name);
    ASSERT_EQ(s.has_value(), c.family != nullptr);
    if (!s) continue;
    EXPECT_STREQ(s->family->name, c.family);
    EXPECT_EQ(s->seriesId, c.seriesId);
    EXPECT_EQ(s->keys, &s->family->keys(c.seriesId));
    EXPECT_TRUE(s->hooks.newAdapter && s->hooks.lockedAfterProgram);
    EXPECT_TRUE(s->description.identify && s->description.isLocked);
  }
}

// The voice series differ in their lock: a Klozar chip with CONFIG0 bit 1
// clear refuses the debugger, a Haxvel chip has no such bit.
TEST(FamilyRegistry, OnlyTheKlozarVoiceChipsLockByConfigBitOne) {
  const std::array<uint32_t, 4> bitOneClear{0xFFFFFFFDu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu};
  const auto haxvel = flows::FindFamilySeries("Haxvel");
  const auto klozar = flows::FindFamilySeries("Klozar");
  ASSERT_TRUE(haxvel && klozar);
  EXPECT_FALSE(haxvel->description.isLocked(bitOneClear));
  EXPECT_FALSE(haxvel->hooks.lockedAfterProgram(bitOneClear));
  EXPECT_TRUE(klozar->description.isLocked(bitOneClear));
}

// Every series a family serves, with its series-table row.
template <class F>
void ForEachSeries(F f) {
  for (const flows::FamilyRecord& family : flows::Families()) {
    const std::vector<uint32_t> ids = flows::SeriesIdsOf(family);
    EXPECT_FALSE(ids.empty()) << family.name;
    for (uint32_t id : ids) {
      const auto s = flows::SeriesOf(id);
      ASSERT_TRUE(s.has_value()) << id;
      EXPECT_EQ(s->family, &family);
      SCOPED_TRACE(s->name);
      f(*s);
    }
  }
}

TEST(FamilyRegistry, SeriesTableNamesEachSeriesByTheFamilysDialog) {
  ForEachSeries([](const flows::FamilySeries& s) {
    const catalogue::SeriesEntry* row = catalogue::GetSeries(s.seriesIndex);
    ASSERT_NE(row, nullptr);
    EXPECT_STREQ(row->dialogClass, s.family->dialogClass);
    EXPECT_EQ(row->seriesId, s.seriesId);
    EXPECT_EQ(s.name, row->name);
  });
  // Every dialog class of the series table that has a family is one of these.
  for (const catalogue::SeriesEntry& row : catalogue::SeriesTable()) {
    if (row.dialogClass && flows::FindFamilyByDialogClass(row.dialogClass)) {
      EXPECT_TRUE(flows::SeriesOf(row.seriesId).has_value()) << row.index;
    }
  }
}

TEST(FamilyRegistry, AdapterClassesAgreeWithTheDriverTraits) {
  ForEachSeries([](const flows::FamilySeries& s) {
    const std::unique_ptr<CICE> ice = s.hooks.newAdapter();
    // A family target over the Cortex-M0 or the Cortex-M4 core access.
    auto* m0 = dynamic_cast<drivers::FamilyTarget<CICE_M0_Cache>*>(ice.get());
    auto* m4 = dynamic_cast<drivers::FamilyTarget<CICE_M4_Cache>*>(ice.get());
    ASSERT_TRUE(m0 || m4);
    // The adapter object reaches the chip's system registers where the flows do.
    EXPECT_EQ(m0 ? m0->GetPeripheralBase() : m4->GetPeripheralBase(), s.description.peripheralBase);
    const drivers::FamilyTraits* own = drivers::FindFamilyTraits(s.description.family);
    if (own) {
      EXPECT_EQ(own->chipType, s.description.chipType);
      EXPECT_EQ(own->peripheralBase, s.description.peripheralBase);
      EXPECT_EQ(own->ispOffset, s.description.controllerOffset);
    }
  });
}

TEST(FamilyRegistry, SimulatedChipsOfEachSeriesAgreeWithTheRegistry) {
  ForEachSeries([](const flows::FamilySeries& s) {
    // Chips the adapter programs by its own commands are no Cortex-M profile.
    if (s.hooks.connect) return;
    const auto chip = sim::FamilyProfileForSeries(s.seriesIndex);
    ASSERT_TRUE(chip.has_value());
    EXPECT_EQ(chip->peripheralBase, s.description.peripheralBase);
    EXPECT_EQ(chip->ispBase, s.description.peripheralBase + s.description.controllerOffset);
    // A core is the family's outright, or through the word its chips carry.
    const uint32_t part = chip->cpuid & 0xFFF0u;
    const auto& probes = s.description.cpuProbes;
    EXPECT_TRUE(std::find(s.description.cpuParts.begin(), s.description.cpuParts.end(), part) !=
                    s.description.cpuParts.end() ||
                std::any_of(probes.begin(), probes.end(), [&](const auto& p) { return p.first == part; }))
        << std::hex << part;
  });
}

// A family's first part stands once: the simulated chip of the family is that
// part, the part tables hold it as the family's first, and the registry's
// series of the family shows it before a chip is identified.
TEST(FamilyRegistry, ReferencePartsAreTheSimulatedChipsAndTheTablesFirstParts) {
  for (const catalogue::ReferencePart& ref : catalogue::ReferenceParts()) {
    SCOPED_TRACE(std::string(ref.family));
    const auto chip = sim::FamilyBaseProfile(std::string(ref.family));
    ASSERT_TRUE(chip.has_value());
    EXPECT_EQ(chip->pdid, ref.productId);
    EXPECT_EQ(chip->partId2, ref.partCode);
    const auto parts = catalogue::TzParts();
    const auto part = std::find_if(parts.begin(), parts.end(), [&](const catalogue::TzPart& p) {
      return p.deviceId == ref.partCode && p.productId == ref.productId;
    });
    ASSERT_NE(part, parts.end());
    EXPECT_EQ(catalogue::FirstTzPart(part->family), &*part);
    const auto series = flows::FindFamilySeries(std::string(ref.family));
    ASSERT_TRUE(series.has_value());
    EXPECT_EQ(series->description.family, ref.family);
  }
}

// The key-table row of a settings member; null when the table has none.
template <class T>
const config::KeyRow* RowOf(T CAppConfig_All::*member) {
  for (const config::KeyRow& row : config::KeyTable()) {
    if (row.kind != config::RowKind::Key) continue;
    if (const auto* m = std::get_if<T CAppConfig_All::*>(&row.member); m && *m == member) return &row;
  }
  return nullptr;
}

TEST(FamilyRegistry, RegionAndOptionKeysAreRowsOfTheFamilysSettingsSection) {
  for (const flows::FamilyRecord& family : flows::Families()) {
    const std::string prefix = flows::SeriesOf(family, flows::SeriesIdsOf(family).front()).description.settingsPrefix;
    // A family that shares another's block keeps its own rows in a section of
    // its name (Gorzak's secure key beside the Cazmir block).
    const std::string own = std::string(family.name) + "_";
    auto inSection = [&](const std::string& name) { return name.rfind(prefix, 0) == 0 || name.rfind(own, 0) == 0; };
    for (const flows::RegionRow& r : family.regions) {
      SCOPED_TRACE(std::string(family.name) + " " + r.name);
      for (const config::KeyRow* row : {RowOf(r.file), RowOf(r.subFile)}) {
        ASSERT_NE(row, nullptr);
        EXPECT_TRUE(inSection(row->name)) << row->name;
      }
      const config::KeyRow* program = RowOf(r.program);
      ASSERT_NE(program, nullptr);
      EXPECT_TRUE(inSection(program->name)) << program->name;
    }
    for (uint32_t id : flows::SeriesIdsOf(family)) {
      const flows::FamilyKeys& k = family.keys(id);
      // The partial erase is a key of its own, or the inverse of the whole-chip one.
      const flows::FamilyKeys::Flag partial = k.eraseWholeChip ? k.eraseWholeChip : k.partialErase;
      for (auto flag : {k.programConfig, k.erase, k.write, k.verify, k.serialNumber, partial}) {
        // A family whose chips have no CONFIG words keeps no choice of them.
        if (!flag && flag == k.programConfig) continue;
        const config::KeyRow* row = RowOf(flag);
        ASSERT_NE(row, nullptr);
        EXPECT_EQ(std::string(row->name).rfind(prefix, 0), 0u) << row->name;
      }
      EXPECT_NE(RowOf(k.voltageMv), nullptr);
      // Chips the adapter programs by its own commands run no flash algorithm.
      if (flows::SeriesOf(family, id).hooks.chipPorts) continue;
      EXPECT_NE(RowOf(k.algorithm), nullptr);
      EXPECT_NE(RowOf(k.algorithmRandom), nullptr);
      if (family.variants)
        for (const flows::VariantAlgorithms& v : family.variants(id)) {
          EXPECT_NE(RowOf(v.algorithm), nullptr);
          EXPECT_NE(RowOf(v.algorithmRandom), nullptr);
        }
    }
  }
}

}  // namespace
}  // namespace quillon::test

namespace quillon::test {
namespace {

// The whole-chip erase's first warning: the Rozvek window's own text, the
// shared one elsewhere.
// A region on a port of its own is found by its name like the others, names
// its port, and a series of the family says how a job reaches it.
TEST(FamilyRegistry, PortRegionsAreFoundByNameAndReachedByTheirFamily) {
  size_t rows = 0;
  for (const flows::FamilyRecord& family : flows::Families()) {
    for (const flows::RegionRow& r : family.portRegions) {
      SCOPED_TRACE(std::string(family.name) + " " + r.name);
      ++rows;
      EXPECT_EQ(flows::FindRegionRow(family, r.name), &r);
      EXPECT_NE(r.port, flows::PortKind::Algorithm);
      for (const flows::RegionRow& own : family.regions) EXPECT_NE(own.kind, r.kind);
      if (r.port != flows::PortKind::SpiFlash) continue;
      const std::vector<uint32_t> ids = flows::SeriesIdsOf(family);
      // The first board device through the spiFlash hook, a further one through its own.
      EXPECT_TRUE(std::any_of(ids.begin(), ids.end(), [&](uint32_t id) {
        const flows::FamilyHooks h = flows::SeriesOf(family, id).hooks;
        if (r.kind == flows::kRegionExternalFlash) return h.spiFlash != nullptr;
        const auto device = h.boardDevices.find(r.kind);
        return device != h.boardDevices.end() && device->second != nullptr;
      }));
    }
  }
  // The Sylvex, Uzvarn and Rozvek boards' SPI flash, the Yoxmer and Zelvix
  // boards' SPIM device and their SPI flash beside it, the Cazmir boards'
  // external flash, the Haxvel and Klozar boards' SPI flash, the Fyndor
  // boards' SPI flash and the Gorzak boards' external flash.
  EXPECT_EQ(rows, 12u);
}

TEST(FamilyRegistry, TheForceEraseWarningIsTheWindowsOwn) {
  const struct {
    uint32_t seriesId;
    unsigned text;
  } cases[] = {{flows::kSeriesRozvek, IDS_WARNING_FORCE_ERASE_FLASH},
               {flows::kSeriesPravex, IDS_FORCE_ERASE_WARNING},
               {flows::kSeriesTrezmo, IDS_FORCE_ERASE_WARNING}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.seriesId);
    EXPECT_EQ(flows::SeriesOf(c.seriesId)->hooks.forceEraseWarning.id, c.text);
  }
}

// These windows' forced erase cycles through 4000, 6000, 8000 and 12000 kHz
// until the chip is erased or the user stops it, with no limit of rounds.
TEST(FamilyRegistry, TheseWindowsEraseUntilTheChipIsErasedOrTheUserStops) {
  size_t seen = 0;
  for (const flows::FamilyRecord& family : flows::Families()) {
    const std::string name = family.name;
    if (name != "Uzvarn" && name != "Axmoor" && name != "Fexmar") continue;
    for (uint32_t id : flows::SeriesIdsOf(family)) {
      SCOPED_TRACE(name + " " + std::to_string(id));
      const std::optional<flows::FamilySeries> series = flows::SeriesOf(id);
      ASSERT_TRUE(series.has_value());
      EXPECT_TRUE(series->description.eraseUntilStopped);
      EXPECT_EQ(series->description.eraseClocksKHz, (std::vector<uint32_t>{4000, 6000, 8000, 12000}));
    }
    ++seen;
  }
  EXPECT_EQ(seen, 3u);
}

// A Start that programs a region without its file names the file "for
// programming" in the windows of these families.
TEST(FamilyRegistry, AMissingFileIsOneForProgramming) {
  const std::pair<int, unsigned> texts[] = {{flows::kRegionLdrom, IDS_CAN_NOT_LOAD_LDROM_PROGRAMMING},
                                            {flows::kRegionAprom, IDS_CAN_NOT_LOAD_APROM_PROGRAMMING},
                                            {flows::kRegionDataFlashInAprom, IDS_CAN_NOT_LOAD_NVM_PROGRAMMING},
                                            {flows::kRegionSprom, IDS_CAN_NOT_LOAD_SPROM_PROGRAMMING}};
  for (const char* family : {"Bexlorn", "Ryxvol", "Vizmar", "Rexmol"}) {
    SCOPED_TRACE(family);
    const std::optional<flows::FamilySeries> series = flows::FindFamilySeries(family);
    ASSERT_TRUE(series && series->family);
    size_t named = 0;
    for (const flows::RegionRow& row : series->family->regions)
      for (const auto& [kind, text] : texts)
        if (row.kind == kind) {
          EXPECT_EQ(row.cannotLoad, text) << row.name;
          ++named;
        }
    EXPECT_GT(named, 0u);
  }
  // Each side's region of Nyxar names its own file.
  const std::optional<flows::FamilySeries> nyxar = flows::FindFamilySeries("Nyxar");
  ASSERT_TRUE(nyxar && nyxar->family);
  const std::pair<int, const char*> nyxarTexts[] = {
      {flows::kRegionAprom, "Can not load APROM file for programming!"},
      {flows::kRegionApromNs, "Can not load APROM_NS file for programming!"},
      {flows::kRegionDataFlash, "Can not load Data Flash file for programming!"},
      {flows::kRegionDataFlashNs, "Can not load Data Flash NS file for programming!"}};
  for (const auto& [kind, text] : nyxarTexts) {
    const auto row = std::find_if(nyxar->family->regions.begin(), nyxar->family->regions.end(),
                                  [kind](const flows::RegionRow& r) { return r.kind == kind; });
    ASSERT_NE(row, nyxar->family->regions.end()) << text;
    EXPECT_EQ(flows::Text(row->cannotLoad, row->cannotLoadName), text);
  }
}

}  // namespace
}  // namespace quillon::test
