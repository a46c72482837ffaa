// The family engine end to end on simulated adapters: for one family of each
// kind of chip the factory's engine links, reads the chip's geometry with its
// family's hook through the session's adapter, programs and reads back through
// the one session (checked in the simulated chip's memory), lists its regions
// bound to the settings, and keeps its geometry but not its key across a close.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <optional>
#include <typeinfo>

#include "config/app_config.hpp"
#include "config/config.hpp"
#include "engine/engine_factory.hpp"
#include "engine/family_table.hpp"
#include "engine/luzmor_engine.hpp"
#include "engine/tavrelm_engine.hpp"
#include "flows/families/registry.hpp"
#include "flows/key_exchange.hpp"
#include "link/ice_m0.hpp"
#include "drivers/family_target.hpp"
#include "link/hub_transport.hpp"
#include "link/ice_m4.hpp"
#include "sim/parts/part_chip.hpp"
#include "sim/sim_adapter.hpp"
#include "sim/target/sim_target.hpp"
#include "tests/support/hub_link.hpp"
#include "tests/support/random_bytes.hpp"
#include "tests/support/temp_folder.hpp"

namespace quillon::test {
namespace {

using namespace quillon::engine;
namespace fs = std::filesystem;

// Adapter ids of this test process (claims are seen by every process).
uint32_t TemplateAdapterId(uint32_t n) { return (n << 28) | (static_cast<uint32_t>(::getpid()) & 0xFFFFFF) << 4 | 0x9; }

struct EngineCase {
  int familyId;       // the series index
  const char* chip;   // the simulated part
  const char* key;    // the engine's family key
  const char* image;  // an algorithm image the run needs
};

class TavrelMEngineTest : public TempFolder, public ::testing::TestWithParam<EngineCase> {
 protected:
  TavrelMEngineTest() : TempFolder("tavrelm-engine") {}
  void SetUp() override { ASSERT_TRUE(settings_.Load(GetDefaultConfigPath(0).c_str(), "project_v1")); }

  HubLink link_{100};
  CAppConfig_All settings_;
};

TEST_P(TavrelMEngineTest, LinksReadsItsGeometryAndProgramsThroughTheSession) {
  const EngineCase& c = GetParam();
  if (!fs::exists(fs::path(QUILLON_BINARY_DIR) / c.image)) GTEST_SKIP() << "target images not built";
  auto profile = sim::PartChip(c.chip);
  ASSERT_TRUE(profile);
  profile->secureDebug = true;
  auto chip = std::make_shared<sim::SimTarget>(*profile);
  sim::SimAdapterConfig config;
  config.adapterId = TemplateAdapterId(static_cast<uint32_t>(c.familyId & 0xF));
  link::InProcessHub::Instance().Attach("t", std::make_shared<sim::SimAdapter>(config, chip));

  std::unique_ptr<CChipProgrammer> made;
  CreateChipProgrammer(made, c.familyId, 0, &settings_);
  auto* engine = dynamic_cast<CChipProgrammerTavrelMCore*>(made.get());
  ASSERT_TRUE(engine) << c.key;
  EXPECT_EQ(engine->familyName, c.key);
  engine->adapterChoice.byId = true;
  engine->adapterChoice.id = config.adapterId;

  // The exchange the algorithm loading runs, watched: the key it agrees is
  // the one the engine keeps.
  std::array<uint8_t, 16> agreed{};
  engine->exchange = [&agreed](drivers::CAxf& random, std::array<uint8_t, 16>& key) {
    const bool ok = flows::RunCheckedExchange(random, key);
    if (ok) agreed = key;
    return ok;
  };
  std::string err;
  // Before any link the clock is the profile's lowest; a failed open leaves
  // its reason and retry budget where the engine's user reads them.
  EXPECT_EQ(engine->swdClockKHz, engine->profile.swdClockMinKHz);
  engine->adapterChoice.id = 0xABCD0000u;
  engine->pause = [](std::chrono::milliseconds) {};
  EXPECT_FALSE(engine->OpenAdapter(err));
  EXPECT_EQ(engine->adapterError, "Requested Varrow ID 0xABCD0000 not found among 1 adapter(s).");
  EXPECT_EQ(engine->adapterError, err);
  EXPECT_EQ(engine->openRetryBudget, 20);
  engine->adapterChoice.id = config.adapterId;
  ASSERT_TRUE(engine->TryLink(1000, err)) << err;
  // The clock search starts at the profile's highest clock, which the
  // simulated chip follows.
  EXPECT_EQ(engine->swdClockKHz, engine->profile.swdClockMaxKHz);
  // The link alone reads no geometry; the attach of the first operation does,
  // with the family's hook on the simulated chip, and the engine keeps it.
  EXPECT_FALSE(engine->geometryValid);
  const sim::ChipRegion* aprom = profile->FindRegion("APROM");
  ASSERT_TRUE(aprom);
  const std::vector<uint8_t> image = Bytes(0x900, static_cast<uint32_t>(c.familyId));
  const std::string file = Write("aprom.bin", image);
  std::optional<flows::ChipLayout> attached;
  engine->chipAttached = [&attached](const flows::ChipLayout& chip) { attached = chip; };
  ASSERT_TRUE(engine->ProgramRegion("APROM", file, true, true, err, 0)) << err;
  EXPECT_EQ(chip->Peek(aprom->base, static_cast<uint32_t>(image.size())), image);
  EXPECT_TRUE(engine->geometryValid);
  EXPECT_EQ(engine->pid, profile->pdid);
  EXPECT_EQ(engine->memoryMap[kIndexAprom].base, aprom->base);
  EXPECT_EQ(engine->memoryMap[kIndexAprom].size, aprom->size);
  EXPECT_EQ(engine->pageSize, aprom->pageSize);
  // What the hook read is what the family's connect laid out and the plan
  // runs with: the page the regions are erased by, the clock word the flash
  // algorithm starts with.
  ASSERT_TRUE(attached.has_value());
  const flows::ChipLayout& layout = *attached;
  const flows::RegionLayout* laidOut = layout.Find(flows::kRegionAprom);
  ASSERT_TRUE(laidOut);
  EXPECT_EQ(engine->pageSize, laidOut->pageSize);
  EXPECT_EQ(engine->initClock, layout.record.algoInitArg) << std::hex << layout.record.algoInitArg;
  EXPECT_TRUE(engine->secureDebug);
  EXPECT_TRUE(engine->Verify(file, err)) << err;
  ChipGeometry geometry;
  ASSERT_TRUE(engine->DetectGeometry(geometry, err)) << err;
  EXPECT_EQ(geometry.productId, profile->pdid);
  EXPECT_EQ(geometry.apromBase, aprom->base);
  EXPECT_EQ(geometry.apromSize, aprom->size);

  // The region list reaches the settings the family's window keeps.
  const RegionList regions = engine->GetRegions();
  ASSERT_FALSE(regions.entries.empty());
  EXPECT_EQ(regions.title, "Regions");
  EXPECT_EQ(regions.entries[0].key, "APROM");

  // The families that scramble their transfers agreed a key with the chip,
  // and the engine holds it; a close forgets the link, keeps the geometry and
  // the key (the next exchange replaces it).
  EXPECT_EQ(engine->exchangeKey, agreed);
  // The profile's random algorithm is what runs: the families without one
  // agree no key.
  if (engine->profile.useRandAlgorithm)
    EXPECT_NE(engine->exchangeKey, (std::array<uint8_t, 16>{}));
  else
    EXPECT_EQ(engine->exchangeKey, (std::array<uint8_t, 16>{}));
  engine->CloseAdapter();
  EXPECT_FALSE(engine->linked);
  EXPECT_EQ(engine->ice, nullptr);
  EXPECT_TRUE(engine->geometryValid);
  EXPECT_EQ(engine->memoryMap[kIndexAprom].size, aprom->size);
  EXPECT_EQ(engine->exchangeKey, agreed);
  engine->CloseAdapter();
  EXPECT_EQ(engine->ice, nullptr);
}

INSTANTIATE_TEST_SUITE_P(Kinds, TavrelMEngineTest,
                         ::testing::Values(EngineCase{36, "Sylvex", "Sylvex", "FlashAlgorithm_Sylvex.a"},
                                           EngineCase{8, "Pravex", "Pravex", "FlashAlgorithm_Pravex.a"},
                                           EngineCase{24, "Azkelor", "Azkelor", "FlashAlgorithm_Azkelor.a"},
                                           EngineCase{35, "Jozrek", "Jozrek", "FlashAlgorithm_Jozrek.a"},
                                           EngineCase{34, "Drazmir", "Drazmir", "FlashAlgorithm_Drazmir.a"},
                                           EngineCase{26, "Wozrik", "Uzvarn", "FlashAlgorithm_Wozrik.a"},
                                           EngineCase{47, "Krivax", "Krivax", "FlashAlgorithm_Krivax.a"},
                                           EngineCase{79, "Novrix", "Novrix", "FlashAlgorithm_Novrix.a"},
                                           EngineCase{74, "Gluvex", "Gluvex", "FlashAlgorithm_TavrelM0.a"},
                                           EngineCase{66, "Hozmar", "Hozmar", "FlashAlgorithm_Hozmar.a"},
                                           EngineCase{80, "Ixtral", "Ixtral", "FlashAlgorithm_Ixtral.a"},
                                           EngineCase{86, "Ozlenar", "Ozlenar", "FlashAlgorithm_Ozlenar.a"},
                                           EngineCase{60, "Rozvek", "Rozvek", "FlashAlgorithm_Rozvek.a"},
                                           EngineCase{51, "Trezmo", "Trezmo", "FlashAlgorithm_Pravex.a"}),
                         [](const auto& info) { return std::string(info.param.key); });

// The adapter object each family-template engine opens is of its instance's
// adapter class (the class its hooks and the family's connect read the chip
// through), for every series the engine table gives each key: the engine's
// link and attach reach the simulated chip of that series through it.
struct InstanceCase {
  std::string key;
  int familyId;
};

void PrintTo(const InstanceCase& c, std::ostream* os) { *os << c.key << " " << c.familyId; }

std::vector<InstanceCase> InstanceCases() {
  std::vector<InstanceCase> cases;
  for (const std::string& key : TavrelMKeys())
    for (const FamilyEntry& e : GetFamilyTable())
      if (key == e.familyKey) cases.push_back({key, e.id});
  return cases;
}

// Whether an engine is the instance over ICE and its open adapter object is
// exactly of that class.
template <class ICE>
bool OverAdapter(CChipProgrammer& engine) {
  return dynamic_cast<CChipProgrammerTavrelM<ICE>*>(&engine) && engine.ice && dynamic_cast<ICE*>(engine.ice) &&
         typeid(*engine.ice) == typeid(ICE);
}

bool OverItsAdapterClass(const InstanceCase& c, CChipProgrammer& engine) {
  using M0 = CICE_M0_Cache;
  using M4 = CICE_M4_Cache;
  const std::string& key = c.key;
  // The three series of the Sylvex key that are other families' run over
  // their own record's class: a Sylvex object does not reach their chips.
  if (key == "Sylvex" && c.familyId == 54) return OverAdapter<CICE_Bexlorn<M0>>(engine);
  if (key == "Sylvex" && c.familyId == 69) return OverAdapter<CICE_Ryxvol<M0>>(engine);
  if (key == "Sylvex" && c.familyId == 73) return OverAdapter<CICE_Wozrik<M4>>(engine);
  if (key == "Sylvex") return OverAdapter<CICE_Sylvex<M0>>(engine);
  if (key == "Gluvex") return OverAdapter<CICE_Gluvex<M0>>(engine);
  if (key == "Azkelor") return OverAdapter<CICE_Azkelor<M0>>(engine);
  if (key == "Ixtral") return OverAdapter<CICE_Ixtral<M4>>(engine);
  if (key == "Hozmar") return OverAdapter<CICE_Hozmar<M4>>(engine);
  if (key == "Pravex") return OverAdapter<CICE_Pravex<M4>>(engine);
  if (key == "Rozvek") return OverAdapter<CICE_Rozvek<M4>>(engine);
  if (key == "Trezmo") return OverAdapter<CICE_Trezmo<M4>>(engine);
  if (key == "Drazmir") return OverAdapter<CICE_Drazmir<M4>>(engine);
  if (key == "Uzvarn") return OverAdapter<CICE_Wozrik<M4>>(engine);
  if (key == "Jozrek" || key == "Frazzik") return OverAdapter<CICE_Jozrek<M4>>(engine);
  if (key == "Krivax" || key == "Luzmor")
    return dynamic_cast<CChipProgrammerLuzmor*>(&engine) && OverAdapter<CICE_Krivax<M4>>(engine);
  if (key == "Novrix") return OverAdapter<CICE_Novrix<M4>>(engine);
  if (key == "Ozlenar") return OverAdapter<CICE_Ozlenar<M4>>(engine);
  return false;
}

class TavrelMInstanceAdapter : public TempFolder, public ::testing::TestWithParam<InstanceCase> {
 protected:
  TavrelMInstanceAdapter() : TempFolder("tavrelm-instance") {}
  void SetUp() override { ASSERT_TRUE(settings_.Load(GetDefaultConfigPath(0).c_str(), "project_v1")); }

  HubLink link_{100};
  CAppConfig_All settings_;
};

TEST_P(TavrelMInstanceAdapter, TheEngineReachesItsChipsThroughAnObjectOfItsAdapterClass) {
  const InstanceCase& c = GetParam();
  if (!fs::exists(fs::path(QUILLON_BINARY_DIR) / "FlashAlgorithm_Sylvex.a")) GTEST_SKIP() << "target images not built";
  const std::string series = c.familyId == 91 ? "Krivax" : FamilySeriesName(c.familyId);
  std::optional<sim::ChipProfile> profile = sim::FindChip(series);
  ASSERT_TRUE(profile) << series;
  auto chip = std::make_shared<sim::SimTarget>(*profile);
  sim::SimAdapterConfig config;
  config.adapterId = TemplateAdapterId(static_cast<uint32_t>(c.familyId & 0xF));
  link::InProcessHub::Instance().Attach("i", std::make_shared<sim::SimAdapter>(config, chip));

  std::unique_ptr<CChipProgrammer> engine;
  CreateChipProgrammer(engine, c.familyId, 0, &settings_);
  ASSERT_TRUE(engine);
  engine->adapterChoice.byId = true;
  engine->adapterChoice.id = config.adapterId;
  std::string err;
  ASSERT_TRUE(engine->TryLink(1000, err)) << err;
  EXPECT_TRUE(OverItsAdapterClass(c, *engine)) << (engine->ice ? typeid(*engine->ice).name() : "no adapter");
  // An operation's attach identifies the chip through that object (the
  // family's connect, the geometry hook) and reads its flash.
  const sim::ChipRegion* aprom = profile->FindRegion("APROM");
  ASSERT_TRUE(aprom);
  const std::vector<uint8_t> image = Bytes(0x100, static_cast<uint32_t>(c.familyId));
  ASSERT_TRUE(chip->Load(aprom->base, image));
  ASSERT_TRUE(engine->VerifyRegion("APROM", Write("aprom.bin", image), err)) << err;
  auto* family = dynamic_cast<CChipProgrammerTavrelMCore*>(engine.get());
  ASSERT_TRUE(family);
  EXPECT_TRUE(family->geometryValid);
  EXPECT_EQ(family->pid, profile->pdid);
  EXPECT_EQ(family->memoryMap[kIndexAprom].base, aprom->base);
  EXPECT_TRUE(OverItsAdapterClass(c, *engine));
  engine->CloseAdapter();
}

INSTANTIATE_TEST_SUITE_P(Keys, TavrelMInstanceAdapter, ::testing::ValuesIn(InstanceCases()),
                         [](const auto& info) { return info.param.key + std::to_string(info.param.familyId); });

// A chip the family's geometry hook does not know is not worked on: the
// attach fails with the detection line, nothing is erased or written, and the
// engine keeps no geometry.
class TavrelMEngineAttach : public TempFolder, public ::testing::Test {
 protected:
  TavrelMEngineAttach() : TempFolder("tavrelm-attach") {}
};

TEST_F(TavrelMEngineAttach, AChipTheGeometryHookRefusesIsNotProgrammed) {
  if (!fs::exists(fs::path(QUILLON_BINARY_DIR) / "FlashAlgorithm_Sylvex.a")) GTEST_SKIP() << "target images not built";
  HubLink link{100};
  CAppConfig_All settings;
  ASSERT_TRUE(settings.Load(GetDefaultConfigPath(0).c_str(), "project_v1"));
  auto profile = sim::PartChip("Sylvex");
  ASSERT_TRUE(profile);
  auto chip = std::make_shared<sim::SimTarget>(*profile);
  const sim::ChipRegion* aprom = profile->FindRegion("APROM");
  ASSERT_TRUE(aprom);
  const std::vector<uint8_t> before = Bytes(0x400, 7);
  ASSERT_TRUE(chip->Load(aprom->base, before));
  sim::SimAdapterConfig config;
  config.adapterId = TemplateAdapterId(0xD);
  link::InProcessHub::Instance().Attach("g", std::make_shared<sim::SimAdapter>(config, chip));

  TavrelMProfile p;
  ASSERT_TRUE(MakeTavrelMProfile("Sylvex", &settings, p));
  int hookCalls = 0;
  p.geometryHook = [&hookCalls](CICE*, TavrelMGeometry&) {
    ++hookCalls;
    return false;
  };
  std::optional<flows::FamilySeries> series = flows::FindFamilySeries("Sylvex");
  ASSERT_TRUE(series);
  CChipProgrammerTavrelM<CICE_Sylvex<CICE_M0_Cache>> engine(&settings, 36, 0, p, std::move(*series));
  engine.adapterChoice.byId = true;
  engine.adapterChoice.id = config.adapterId;
  std::vector<std::string> lines;
  engine.logSink = [&lines](const std::string& line) { lines.push_back(line); };
  std::string err;
  EXPECT_FALSE(engine.ProgramRegion("APROM", Write("a.bin", Bytes(0x400, 8)), true, true, err, 0));
  EXPECT_EQ(err.rfind("Cannot connect to target MCU.", 0), 0u) << err;
  EXPECT_NE(err.find("the Sylvex part is not known"), std::string::npos) << err;
  EXPECT_EQ(hookCalls, 1);
  EXPECT_FALSE(engine.geometryValid);
  EXPECT_EQ(chip->Peek(aprom->base, 0x400), before);
  // The chip erase attaches through the same step and logs the engine's
  // detection-failure line.
  EXPECT_FALSE(engine.ChipErase(err));
  EXPECT_NE(std::find(lines.begin(), lines.end(),
                      "ERROR: chip detection failed (unexpected PID/DID). Chip detection failed: the Sylvex part is "
                      "not known."),
            lines.end());
  EXPECT_EQ(chip->Peek(aprom->base, 0x400), before);
}

// The operations work from the geometry the profile's hook read: a RAM base
// of its own (a chip's non-secure RAM) is where the algorithms run, in the RAM
// size it read there.
TEST_F(TavrelMEngineAttach, TheAlgorithmsRunWhereTheGeometryHookPlacesThem) {
  if (!fs::exists(fs::path(QUILLON_BINARY_DIR) / "FlashAlgorithm_Pravex.a")) GTEST_SKIP() << "target images not built";
  HubLink link{100};
  CAppConfig_All settings;
  ASSERT_TRUE(settings.Load(GetDefaultConfigPath(0).c_str(), "project_v1"));
  auto profile = sim::PartChip("Pravex");
  ASSERT_TRUE(profile);
  auto chip = std::make_shared<sim::SimTarget>(*profile);
  constexpr uint32_t kRam = 0x20000000u, kOwn = 0x20010000u, kOwnSize = 0x8000u;
  // RAM that reads 0 until an image is placed in it.
  ASSERT_TRUE(chip->Load(kRam, std::vector<uint8_t>(0x18000, 0)));
  sim::SimAdapterConfig config;
  config.adapterId = TemplateAdapterId(0xE);
  link::InProcessHub::Instance().Attach("g", std::make_shared<sim::SimAdapter>(config, chip));

  TavrelMProfile p;
  ASSERT_TRUE(MakeTavrelMProfile("Pravex", &settings, p));
  p.geometryHook = [read = p.geometryHook](CICE* ice, TavrelMGeometry& g) {
    if (!read(ice, g)) return false;
    g.ramBaseOverride = kOwn;
    g.ramSize = kOwnSize;
    return true;
  };
  std::optional<flows::FamilySeries> series = flows::FindFamilySeries("Pravex");
  ASSERT_TRUE(series);
  CChipProgrammerTavrelM<CICE_Pravex<CICE_M4_Cache>> engine(&settings, 8, 0, p, std::move(*series));
  engine.adapterChoice.byId = true;
  engine.adapterChoice.id = config.adapterId;
  const sim::ChipRegion* aprom = profile->FindRegion("APROM");
  ASSERT_TRUE(aprom);
  const std::vector<uint8_t> image = Bytes(0x800, 12);
  std::string err;
  ASSERT_TRUE(engine.ProgramRegion("APROM", Write("a.bin", image), true, true, err, 0)) << err;
  EXPECT_EQ(chip->Peek(aprom->base, 0x800), image);
  EXPECT_EQ(engine.ramBaseOverride, kOwn);
  // The program's images went to the hook's RAM (the family's connect, which
  // identifies the chip before the hook reads it, placed its own at the
  // family's base, below it).
  EXPECT_NE(chip->Peek(kOwn, 0x100), std::vector<uint8_t>(0x100, 0));
  engine.CloseAdapter();
}

// What the engine sends the chip comes from its profile, on every template
// family: the target voltage, the reset before each algorithm download, and
// the RAM the algorithms are downloaded to (the profile's RAM base, the RAM
// size the geometry hook read). The profile here differs from the family's
// record in each, so a value the session took from the record or the block's
// settings instead shows in the simulated chip.
struct SentCase {
  const char* key;
  int familyId;
  const char* chip;
  const char* image;
  std::function<std::unique_ptr<CChipProgrammerTavrelMCore>(const TavrelMProfile&, flows::FamilySeries)> make;
};

template <class ICE>
std::function<std::unique_ptr<CChipProgrammerTavrelMCore>(const TavrelMProfile&, flows::FamilySeries)> Over(
    CAppConfig_All* settings, int familyId) {
  return [settings, familyId](const TavrelMProfile& p, flows::FamilySeries series) {
    return std::make_unique<CChipProgrammerTavrelM<ICE>>(settings, familyId, 0, p, std::move(series));
  };
}

class TavrelMEngineSends : public TempFolder, public ::testing::TestWithParam<const char*> {
 protected:
  TavrelMEngineSends() : TempFolder("tavrelm-sends") {}
  void SetUp() override { ASSERT_TRUE(settings_.Load(GetDefaultConfigPath(0).c_str(), "project_v1")); }
  SentCase Case(const std::string& key) {
    using M0 = CICE_M0_Cache;
    using M4 = CICE_M4_Cache;
    CAppConfig_All* s = &settings_;
    const SentCase cases[] = {
        {"Sylvex", 36, "Sylvex", "FlashAlgorithm_Sylvex.a", Over<CICE_Sylvex<M0>>(s, 36)},
        {"Gluvex", 74, "Gluvex", "FlashAlgorithm_TavrelM0.a", Over<CICE_Gluvex<M0>>(s, 74)},
        {"Azkelor", 24, "Azkelor", "FlashAlgorithm_Azkelor.a", Over<CICE_Azkelor<M0>>(s, 24)},
        {"Ixtral", 80, "Ixtral", "FlashAlgorithm_Ixtral.a", Over<CICE_Ixtral<M4>>(s, 80)},
        {"Hozmar", 66, "Hozmar", "FlashAlgorithm_Hozmar.a", Over<CICE_Hozmar<M4>>(s, 66)},
        {"Pravex", 8, "Pravex", "FlashAlgorithm_Pravex.a", Over<CICE_Pravex<M4>>(s, 8)},
        {"Rozvek", 60, "Rozvek", "FlashAlgorithm_Rozvek.a", Over<CICE_Rozvek<M4>>(s, 60)},
        {"Trezmo", 51, "Trezmo", "FlashAlgorithm_Pravex.a", Over<CICE_Trezmo<M4>>(s, 51)},
        {"Drazmir", 34, "Drazmir", "FlashAlgorithm_Drazmir.a", Over<CICE_Drazmir<M4>>(s, 34)},
        {"Uzvarn", 26, "Wozrik", "FlashAlgorithm_Wozrik.a", Over<CICE_Wozrik<M4>>(s, 26)},
        {"Jozrek", 35, "Jozrek", "FlashAlgorithm_Jozrek.a", Over<CICE_Jozrek<M4>>(s, 35)},
        {"Krivax", 47, "Krivax", "FlashAlgorithm_Krivax.a", Over<CICE_Krivax<M4>>(s, 47)},
        {"Novrix", 79, "Novrix", "FlashAlgorithm_Novrix.a", Over<CICE_Novrix<M4>>(s, 79)},
        {"Ozlenar", 86, "Ozlenar", "FlashAlgorithm_Ozlenar.a", Over<CICE_Ozlenar<M4>>(s, 86)},
    };
    for (const SentCase& c : cases)
      if (key == c.key) return c;
    return {};
  }

  HubLink link_{100};
  CAppConfig_All settings_;
};

TEST_P(TavrelMEngineSends, VoltageResetAndAlgorithmRamComeFromTheProfile) {
  const SentCase c = Case(GetParam());
  ASSERT_TRUE(c.make) << GetParam();
  if (!fs::exists(fs::path(QUILLON_BINARY_DIR) / c.image)) GTEST_SKIP() << "target images not built";
  auto part = sim::PartChip(c.chip);
  ASSERT_TRUE(part);
  part->secureDebug = true;
  auto chip = std::make_shared<sim::SimTarget>(*part);
  const sim::ChipRegion* aprom = part->FindRegion("APROM");
  const sim::ChipRegion* sram = part->FindRegion("SRAM");
  ASSERT_TRUE(aprom && sram);
  // RAM that reads 0 until something is placed in it.
  ASSERT_TRUE(chip->Load(sram->base, std::vector<uint8_t>(sram->size, 0)));
  sim::SimAdapterConfig config;
  config.adapterId = TemplateAdapterId(0xB);
  auto adapter = std::make_shared<sim::SimAdapter>(config, chip);
  link::InProcessHub::Instance().Attach("s", adapter);

  std::optional<flows::FamilySeries> series = SeriesForFamilyId(c.familyId);
  ASSERT_TRUE(series);
  TavrelMProfile p;
  ASSERT_TRUE(MakeTavrelMProfile(c.key, &settings_, p));
  ASSERT_EQ(p.ramBase, sram->base);
  // A profile unlike the record: another voltage, the hardware reset before
  // the downloads, and a hook that reads less RAM than the chip has (still
  // room for the algorithm, its stack and its buffers).
  p.voltageMv = 2500;
  ASSERT_EQ(series->description.algorithmReset.method, 2);
  p.algorithmResetMode = 1;
  uint32_t hookRam = 0;
  p.geometryHook = [read = p.geometryHook, &hookRam](CICE* ice, TavrelMGeometry& g) {
    if (!read(ice, g)) return false;
    g.ramSize = g.ramSize >= 0x8000 ? g.ramSize / 2 : g.ramSize - 0x1000;
    hookRam = g.ramSize;
    return true;
  };
  auto engine = c.make(p, std::move(*series));
  engine->adapterChoice.byId = true;
  engine->adapterChoice.id = config.adapterId;
  std::string err;
  ASSERT_TRUE(engine->TryLink(0, err)) << err;
  const size_t resetsBefore = adapter->Resets().size();
  // More than the transfers' buffer holds: it is filled to its end.
  const uint32_t length = std::min<uint32_t>(aprom->size / 2, std::max<uint32_t>(0x8000, sram->size));
  const std::vector<uint8_t> image = Bytes(length, static_cast<uint32_t>(c.familyId) + 3);
  ASSERT_TRUE(engine->ProgramRegion("APROM", Write("a.bin", image), true, true, err, 0)) << err;
  EXPECT_EQ(chip->Peek(aprom->base, length), image);
  EXPECT_EQ(adapter->TargetVoltageMv(), 2500u);
  ASSERT_NE(hookRam, 0u);
  EXPECT_EQ(engine->ramSize, hookRam);

  // Every reset of the operation before a download is the profile's.
  std::vector<std::array<uint32_t, 5>> resets = adapter->Resets();
  resets.erase(resets.begin(), resets.begin() + static_cast<std::ptrdiff_t>(resetsBefore));
  const auto method = [&resets](uint32_t m) {
    return std::count_if(resets.begin(), resets.end(),
                         [m](const auto& r) { return r[0] == m && r[1] == 0 && r[2] == 0 && r[3] == 0; });
  };
  EXPECT_GT(method(1), 0);
  EXPECT_EQ(method(2), 0);

  // Nothing past the RAM the hook read; the algorithm's data at the
  // profile's RAM base and the transfers' buffer up to that RAM's end.
  const uint32_t base = p.ramBase, end = p.ramBase + hookRam;
  const auto zero = [&chip](uint32_t from, uint32_t to) {
    const std::vector<uint8_t> bytes = chip->Peek(from, to - from);
    return std::all_of(bytes.begin(), bytes.end(), [](uint8_t b) { return b == 0; });
  };
  if (end < sram->base + sram->size) {
    EXPECT_TRUE(zero(end, sram->base + sram->size)) << std::hex << end;
  }
  EXPECT_FALSE(zero(base, base + 0x1000));
  EXPECT_FALSE(zero(end - hookRam / 4, end)) << std::hex << end;
  engine->CloseAdapter();
}

// The algorithm images loaded are the profile's: an image the profile names
// that does not exist refuses the operation with that name, while the block's
// setting still names an image that loads.
TEST_P(TavrelMEngineSends, TheAlgorithmImagesAreTheProfiles) {
  const SentCase c = Case(GetParam());
  ASSERT_TRUE(c.make) << GetParam();
  if (!fs::exists(fs::path(QUILLON_BINARY_DIR) / c.image)) GTEST_SKIP() << "target images not built";
  auto part = sim::PartChip(c.chip);
  ASSERT_TRUE(part);
  part->secureDebug = true;
  auto chip = std::make_shared<sim::SimTarget>(*part);
  const sim::ChipRegion* aprom = part->FindRegion("APROM");
  ASSERT_TRUE(aprom);
  const std::vector<uint8_t> before = chip->Peek(aprom->base, 0x100);
  sim::SimAdapterConfig config;
  config.adapterId = TemplateAdapterId(0xC);
  link::InProcessHub::Instance().Attach("i", std::make_shared<sim::SimAdapter>(config, chip));
  std::optional<flows::FamilySeries> series = SeriesForFamilyId(c.familyId);
  ASSERT_TRUE(series);
  TavrelMProfile p;
  ASSERT_TRUE(MakeTavrelMProfile(c.key, &settings_, p));
  const std::string missing = std::string("NoSuch_") + c.key + ".a";
  p.flashAlgorithm = missing;
  auto engine = c.make(p, std::move(*series));
  engine->adapterChoice.byId = true;
  engine->adapterChoice.id = config.adapterId;
  std::vector<std::string> lines;
  engine->logSink = [&lines](const std::string& line) { lines.push_back(line); };
  std::string err;
  EXPECT_FALSE(engine->ProgramRegion("APROM", Write("a.bin", Bytes(0x100, 5)), true, true, err, 0));
  const auto named = std::find_if(lines.begin(), lines.end(), [&missing](const std::string& line) {
    return line.rfind("ERROR: cannot load flash algorithm file: ", 0) == 0 && line.find(missing) != std::string::npos;
  });
  EXPECT_NE(named, lines.end()) << testing::PrintToString(lines);
  EXPECT_EQ(chip->Peek(aprom->base, 0x100), before);
  engine->CloseAdapter();
}

INSTANTIATE_TEST_SUITE_P(Families, TavrelMEngineSends,
                         ::testing::Values("Sylvex", "Gluvex", "Azkelor", "Ixtral", "Hozmar", "Pravex", "Rozvek",
                                           "Trezmo", "Drazmir", "Uzvarn", "Jozrek", "Krivax", "Novrix", "Ozlenar"),
                         [](const auto& info) { return std::string(info.param); });

// The Krivax engine reads its chip's identity and checksum with its hooks; a
// family without them answers that it does not offer them.
class TavrelMEngineIdentity : public ::testing::Test {
 protected:
  HubLink link_{100};
};

TEST_F(TavrelMEngineIdentity, KrivaxIdentityAndChecksumThroughTheEngine) {
  if (!fs::exists(fs::path(QUILLON_BINARY_DIR) / "FlashAlgorithm_Krivax.a")) GTEST_SKIP() << "target images not built";
  auto profile = sim::PartChip("Krivax");
  ASSERT_TRUE(profile);
  profile->secureDebug = true;
  profile->uid = {0xC1u, 0xC2u, 0xC3u};
  auto chip = std::make_shared<sim::SimTarget>(*profile);
  sim::SimAdapterConfig config;
  config.adapterId = TemplateAdapterId(0xE);
  link::InProcessHub::Instance().Attach("k", std::make_shared<sim::SimAdapter>(config, chip));
  std::unique_ptr<CChipProgrammer> engine;
  CreateChipProgrammer(engine, 91, 0, nullptr);  // the Luzmor sample runs the Krivax chips
  ASSERT_TRUE(dynamic_cast<CChipProgrammerTavrelM<CICE_Krivax<CICE_M4_Cache>>*>(engine.get()));
  engine->adapterChoice.byId = true;
  engine->adapterChoice.id = config.adapterId;
  std::string err;
  ChipIdentity id;
  // Without a link the hooks are not asked.
  EXPECT_FALSE(engine->ReadIdentity(id, err));
  EXPECT_EQ(err, "Read Identity requires an established link.");
  ASSERT_TRUE(engine->TryLink(0, err)) << err;
  ASSERT_TRUE(engine->ReadIdentity(id, err)) << err;
  EXPECT_EQ(id.DID, profile->DeviceIdWord());
  EXPECT_EQ(id.CID, profile->companyId);
  EXPECT_EQ(id.UID, (std::vector<uint32_t>{0xC1u, 0xC2u, 0xC3u}));
  EXPECT_EQ(id.UCID.size(), 4u);
  const sim::ChipRegion* aprom = profile->FindRegion("APROM");
  ASSERT_TRUE(aprom);
  unsigned sum = 0, again = 1;
  ASSERT_TRUE(engine->ReadChecksum(aprom->base, 0x400, sum, err)) << err;
  ASSERT_TRUE(chip->Load(aprom->base, std::vector<uint8_t>(0x400, 0x00)));
  ASSERT_TRUE(engine->ReadChecksum(aprom->base, 0x400, again, err)) << err;
  EXPECT_NE(sum, again);  // the chip's own words changed, so does its checksum

  std::unique_ptr<CChipProgrammer> sylvex;
  CreateChipProgrammer(sylvex, 36, 0, nullptr);
  EXPECT_FALSE(sylvex->ReadIdentity(id, err));
  EXPECT_NE(err.find("Read Identity"), std::string::npos) << err;
}

// The guards come before the hooks, in their order, and what a hook answers
// or throws is told with the operation's words; the sum stays as it was.
TEST_F(TavrelMEngineIdentity, GuardsAndHookAnswersOfTheChecksumAndIdentity) {
  if (!fs::exists(fs::path(QUILLON_BINARY_DIR) / "FlashAlgorithm_Krivax.a")) GTEST_SKIP() << "target images not built";
  auto chip = std::make_shared<sim::SimTarget>(*sim::PartChip("Krivax"));
  sim::SimAdapterConfig config;
  config.adapterId = TemplateAdapterId(0xD);
  link::InProcessHub::Instance().Attach("k", std::make_shared<sim::SimAdapter>(config, chip));
  TavrelMProfile profile;
  ASSERT_TRUE(MakeTavrelMProfile("Krivax", nullptr, profile));
  int calls = 0;
  std::function<bool()> answer;
  profile.checksumHook = [&](CICE*, unsigned, unsigned, unsigned&) { return ++calls, answer(); };
  profile.identityHook = [&](CICE*, ChipIdentity&) { return ++calls, answer(); };
  std::optional<flows::FamilySeries> series = SeriesForFamilyId(47);
  ASSERT_TRUE(series);
  CChipProgrammerTavrelM<CICE_Krivax<CICE_M4_Cache>> engine(nullptr, 47, 0, profile, std::move(*series));
  engine.adapterChoice.byId = true;
  engine.adapterChoice.id = config.adapterId;
  std::string err;
  unsigned sum = 7;
  ChipIdentity id;
  // No link: told so even for a size of 0.
  EXPECT_FALSE(engine.ReadChecksum(0, 0, sum, err));
  EXPECT_EQ(err, "Read Checksum requires an established link.");
  EXPECT_FALSE(engine.ReadIdentity(id, err));
  EXPECT_EQ(err, "Read Identity requires an established link.");
  ASSERT_TRUE(engine.TryLink(0, err)) << err;
  EXPECT_FALSE(engine.ReadChecksum(0, 0, sum, err));
  EXPECT_EQ(err, "Read Checksum: size must be greater than zero.");
  EXPECT_EQ(calls, 0);

  const struct {
    std::function<bool()> answer;
    const char* checksum;
    const char* identity;
  } cases[] = {
      {[] { return false; }, "Read Checksum failed: the flash ISP did not answer.",
       "Read Identity failed: the flash ISP did not answer."},
      {[]() -> bool { throw CICEException("ICE: target does not answer!", 1); },
       "Read Checksum error: ICE: target does not answer!", "Read Identity error: ICE: target does not answer!"},
      {[]() -> bool { throw std::runtime_error("no memory"); }, "Read Checksum error: no memory",
       "Read Identity error: no memory"},
      {[]() -> bool { throw 42; }, "Read Checksum error: unknown exception", "Read Identity error: unknown exception"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.checksum);
    answer = c.answer;
    EXPECT_FALSE(engine.ReadChecksum(0, 0x100, sum, err));
    EXPECT_EQ(err, c.checksum);
    EXPECT_EQ(sum, 7u);
    EXPECT_FALSE(engine.ReadIdentity(id, err));
    EXPECT_EQ(err, c.identity);
  }
  engine.CloseAdapter();
}

}  // namespace
}  // namespace quillon::test
