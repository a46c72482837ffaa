// The one table of chip facts as each reader sees it: the driver traits, the
// simulated chips, the family records' descriptions, the adapter objects the
// sessions make and the detection's adapters all agree with the row.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "catalogue/family_facts.hpp"
#include "drivers/family_adapters.hpp"
#include "drivers/family_target.hpp"
#include "drivers/family_traits.hpp"
#include "flows/families/jozrek_krivax.hpp"
#include "flows/families/registry.hpp"
#include "flows/offline_area.hpp"
#include "flows/session.hpp"
#include "link/ice_m0.hpp"
#include "link/ice_m4.hpp"
#include "sim/target/family_profiles.hpp"

namespace quillon::test {
namespace {

// The chip type and system-register base an adapter object works with.
struct AdapterView {
  int chipType = -1;
  uint32_t peripheralBase = 0;
};

std::optional<AdapterView> ViewOf(CICE* ice) {
  if (auto* m0 = dynamic_cast<drivers::FamilyTarget<CICE_M0_Cache>*>(ice))
    return AdapterView{m0->GetChipType(), m0->GetPeripheralBase()};
  if (auto* m4 = dynamic_cast<drivers::FamilyTarget<CICE_M4_Cache>*>(ice))
    return AdapterView{m4->GetChipType(), m4->GetPeripheralBase()};
  return std::nullopt;
}

TEST(FamilyFacts, DriverTraitsAndSimulatedChipsReadTheRow) {
  for (const catalogue::FamilyFacts& f : catalogue::AllFamilyFacts()) {
    SCOPED_TRACE(std::string(f.family));
    EXPECT_EQ(catalogue::FindFamilyFacts(f.family), &f) << "named twice";
    const drivers::FamilyTraits* t = drivers::FindFamilyTraits(f.family);
    // A kind without a class of its own has no driver row.
    EXPECT_EQ(t != nullptr, f.chipType != catalogue::kNoClass);
    // The key-code class addresses its own registers (its traits say so).
    if (t && f.family != "Izmora") {
      EXPECT_EQ(t->chipType, f.chipType);
      EXPECT_EQ(t->peripheralBase, f.peripheralBase);
      EXPECT_EQ(t->ispOffset, f.controllerOffset);
      EXPECT_EQ(t->ispStatusOffset, f.controllerStatusOffset);
      EXPECT_EQ(t->hasUnlock, f.HasUnlock());
      if (t->hasUnlock) {
        EXPECT_EQ(t->unlockSequence, f.unlock);
      }
    }
    // The factory's object of the family's class sends the row's chip type
    // (the Frazzik chips are reached through the Jozrek class).
    if (const std::unique_ptr<CICE> ice = drivers::NewFamilyAdapter(f.family)) {
      EXPECT_EQ(ice->GetChipType(), f.chipType);
    } else if (t) {
      EXPECT_EQ(f.family, "Frazzik");
    }
    const auto chip = sim::FamilyBaseProfile(std::string(f.family));
    if (!chip) continue;
    EXPECT_EQ(chip->peripheralBase, f.peripheralBase);
    EXPECT_EQ(chip->ispBase, f.ControllerBase());
    EXPECT_EQ(chip->ispStatusOffset, f.controllerStatusOffset);
    EXPECT_EQ(chip->trustZone, f.trustZone);
    EXPECT_EQ(chip->ispNeedsUnlock, f.HasUnlock());
    if (f.HasUnlock()) {
      EXPECT_EQ(chip->unlockSequence, std::vector<uint8_t>(f.unlock.begin(), f.unlock.end()));
    }
  }
  // Every simulated family and every driver row has its facts row.
  for (const std::string& name : sim::FamilyProfileNames())
    EXPECT_NE(catalogue::FindFamilyFacts(name), nullptr) << name;
  for (const drivers::FamilyTraits& t : drivers::AllFamilyTraits())
    EXPECT_NE(catalogue::FindFamilyFacts(t.name), nullptr) << t.name;
}

TEST(FamilyFacts, SessionsAndTheDetectionSeeTheRowOfTheirSeries) {
  for (const flows::FamilyRecord& family : flows::Families()) {
    for (uint32_t id : flows::SeriesIdsOf(family)) {
      const flows::FamilySeries s = flows::SeriesOf(family, id);
      SCOPED_TRACE(s.name);
      // The description's facts are the row of the family it names.
      if (const catalogue::FamilyFacts* f = catalogue::FindFamilyFacts(s.description.family)) {
        EXPECT_EQ(s.description.chipType, f->chipType);
        EXPECT_EQ(s.description.peripheralBase, f->peripheralBase);
        EXPECT_EQ(s.description.controllerOffset, f->controllerOffset);
      }
      // The session's adapter object is the factory's of the family it names,
      // with that family's row.
      const std::unique_ptr<CICE> ice = s.hooks.newAdapter();
      const std::optional<AdapterView> view = ViewOf(ice.get());
      ASSERT_TRUE(view.has_value());
      EXPECT_EQ(view->peripheralBase, s.description.peripheralBase);
      bool rowFound = false;
      for (const catalogue::FamilyFacts& f : catalogue::AllFamilyFacts())
        if (f.chipType == view->chipType && f.peripheralBase == view->peripheralBase) rowFound = true;
      EXPECT_TRUE(rowFound) << view->chipType;
      // The detection opens the same class for a series it knows.
      if (const char* adapter = flows::DetectionAdapterFamily(id)) {
        const std::unique_ptr<CICE> detected = drivers::NewFamilyAdapter(adapter);
        ASSERT_NE(detected, nullptr);
        EXPECT_EQ(typeid(*detected), typeid(*ice));
      }
    }
  }
}

TEST(FamilyFacts, DetectionRowsMakeTheirFamilysAdapter) {
  for (uint32_t id : {2197u, 2196u, 2213u, 2191u, 2202u, 2210u, 2214u, 2198u, 2207u, 2209u, 2544u}) {
    const char* family = flows::DetectionAdapterFamily(id);
    ASSERT_NE(family, nullptr) << id;
    const std::unique_ptr<CICE> ice = drivers::NewFamilyAdapter(family);
    ASSERT_NE(ice, nullptr) << family;
    EXPECT_EQ(ice->GetChipType(), catalogue::FindFamilyFacts(family)->chipType) << family;
  }
  EXPECT_EQ(flows::DetectionAdapterFamily(flows::DetectionLink::kGenericCortex), nullptr);
}

// The facts beyond the adapter's: the boundary word the simulated chip keeps
// its non-secure boundary in and the family's own flows write, the series the
// detection opens the class for, and the chip type as the offline images'
// family code.
TEST(FamilyFacts, BoundaryWordDetectionAndOfflineCodeAreTheRows) {
  for (const catalogue::FamilyFacts& f : catalogue::AllFamilyFacts()) {
    SCOPED_TRACE(std::string(f.family));
    if (f.detectionSeries) {
      ASSERT_NE(flows::DetectionAdapterFamily(f.detectionSeries), nullptr);
      EXPECT_EQ(flows::DetectionAdapterFamily(f.detectionSeries), f.family);
    }
    const auto chip = sim::FamilyBaseProfile(std::string(f.family));
    if (chip && f.boundaryWord) {
      // A TrustZone chip reads its boundary there; the others keep the word
      // as a plain lock-guarded word of their information flash.
      EXPECT_EQ(chip->nscbaAddress, f.trustZone ? f.boundaryWord : 0u);
      if (!f.trustZone) {
        EXPECT_EQ(chip->secureBoundaryWord, f.boundaryWord);
      }
    }
  }
  // The Jozrek group's records carry their family's code and boundary word.
  for (const flows::JozrekGroup* g : {&flows::JozrekFamilyGroup(), &flows::KrivaxFamilyGroup()}) {
    SCOPED_TRACE(g->family);
    const catalogue::FamilyFacts* f = catalogue::FindFamilyFacts(g->family);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(g->formatCode, static_cast<uint32_t>(f->chipType));
    EXPECT_EQ(g->boundaryWord, f->boundaryWord);
  }
  // An offline header names its chip by the family's chip type (a Jozrek one
  // by its part id as well).
  for (const char* family : {"Sylvex", "Gluvex", "Ixtral", "Novrix", "Krivax", "Pravex", "Trezmo", "Rozvek", "Drazmir",
                             "Wozrik", "Axmoor", "Azkelor"}) {
    EXPECT_FALSE(flows::FormatOfflineChipSeries(catalogue::ChipTypeCode(family), 0).IsEmpty()) << family;
  }
  EXPECT_FALSE(flows::FormatOfflineChipSeries(catalogue::ChipTypeCode("Jozrek"), 0x00235000u).IsEmpty());
}

}  // namespace
}  // namespace quillon::test
