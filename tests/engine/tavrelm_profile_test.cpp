// The family engine's profiles: each template key's profile made from its
// record and the settings (images, placement, regions bound to the settings,
// CONFIG words and fields), the overrides' bounds, the bindings, region names,
// region files and the collection of a multi-region run.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "config/app_config.hpp"
#include "config/config.hpp"
#include "drivers/family_target.hpp"
#include "engine/engine_factory.hpp"
#include "engine/family_table.hpp"
#include "engine/tavrelm_engine.hpp"
#include "flows/families/family_keys.hpp"
#include "flows/families/registry.hpp"
#include "link/ice_m4.hpp"
#include "tests/support/temp_folder.hpp"

namespace quillon::test {
namespace {

using namespace quillon::engine;

std::vector<std::string> ProfileKeys(const RegionList& list) {
  std::vector<std::string> k;
  for (const RegionEntry& e : list.entries) k.push_back(e.key);
  return k;
}

std::vector<std::string> FieldLabels(const std::vector<ConfigField>& fields) {
  std::vector<std::string> l;
  for (const ConfigField& f : fields) l.push_back(f.label);
  return l;
}

class TavrelMProfileTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(settings_.Load(GetDefaultConfigPath(0).c_str(), "project_v1")); }
  CAppConfig_All settings_;
};

// Each family's regions, CONFIG words and the settings they reach.
TEST_F(TavrelMProfileTest, EachKeyListsItsRegionsAndConfigWords) {
  struct Case {
    const char* key;
    std::vector<std::string> regions;
    int configWords;
    bool CAppConfig_All::*aprom;        // the APROM selection the list reaches
    std::string CAppConfig_All::*file;  // its file
  };
  const Case cases[] = {
      {"Sylvex",
       {"APROM", "LDROM", "NVM", "CONFIG"},
       2,
       &CAppConfig_All::axmoor_program_aprom,
       &CAppConfig_All::axmoor_file_aprom},
      {"Gluvex",
       {"APROM", "LDROM", "NVM", "CONFIG"},
       2,
       &CAppConfig_All::axmoor_program_aprom,
       &CAppConfig_All::axmoor_file_aprom},
      {"Ixtral",
       {"APROM", "LDROM", "NVM", "CONFIG"},
       2,
       &CAppConfig_All::axmoor_program_aprom,
       &CAppConfig_All::axmoor_file_aprom},
      {"Azkelor",
       {"APROM", "LDROM", "NVM", "SPROM", "CONFIG"},
       2,
       &CAppConfig_All::azkelor_program_aprom,
       &CAppConfig_All::azkelor_file_aprom},
      {"Jozrek",
       {"APROM", "LDROM", "CONFIG"},
       4,
       &CAppConfig_All::jozrek_program_aprom,
       &CAppConfig_All::jozrek_file_aprom},
      {"Frazzik",
       {"APROM", "LDROM", "CONFIG"},
       4,
       &CAppConfig_All::jozrek_program_aprom,
       &CAppConfig_All::jozrek_file_aprom},
      {"Krivax",
       {"APROM", "LDROM", "NVM", "CONFIG"},
       4,
       &CAppConfig_All::jozrek_program_aprom,
       &CAppConfig_All::jozrek_file_aprom},
      {"Drazmir",
       {"APROM", "LDROM", "CONFIG"},
       2,
       &CAppConfig_All::drazmir_program_aprom,
       &CAppConfig_All::drazmir_file_aprom},
      {"Pravex",
       {"APROM", "LDROM", "NVM", "SPROM", "CONFIG"},
       2,
       &CAppConfig_All::pravex_program_aprom,
       &CAppConfig_All::pravex_file_aprom},
      {"Hozmar",
       {"APROM", "LDROM", "NVM", "SPROM", "CONFIG"},
       4,
       &CAppConfig_All::Wozrik_program_aprom,
       &CAppConfig_All::Wozrik_file_aprom},
      {"Uzvarn",
       {"APROM", "LDROM", "NVM", "SPROM", "CONFIG"},
       4,
       &CAppConfig_All::Wozrik_program_aprom,
       &CAppConfig_All::Wozrik_file_aprom},
      {"Novrix",
       {"APROM", "LDROM", "NVM"},
       0,
       &CAppConfig_All::TavrelM33_program_aprom,
       &CAppConfig_All::TavrelM33_file_aprom},
      {"Ozlenar",
       {"APROM", "LDROM", "NVM"},
       0,
       &CAppConfig_All::TavrelM33_program_aprom,
       &CAppConfig_All::TavrelM33_file_aprom},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    TavrelMProfile p;
    ASSERT_TRUE(MakeTavrelMProfile(c.key, &settings_, p));
    EXPECT_EQ(p.key, c.key);
    EXPECT_TRUE(p.geometryHook);
    const RegionList list = RegionListOfProfile(p);
    EXPECT_EQ(list.title, "Regions");
    ASSERT_EQ(ProfileKeys(list), c.regions);
    EXPECT_EQ(list.config.wordCount, c.configWords);
    EXPECT_EQ(list.flags[1], c.configWords > 0);
    EXPECT_TRUE(list.flags[0] && list.flags[3] && !list.flags[2]);
    for (const RegionEntry& e : list.entries) {
      const bool config = e.key == "CONFIG";
      EXPECT_EQ(e.flags[1], !config) << e.key;
      EXPECT_EQ(static_cast<bool>(e.getFilePath), !config) << e.key;
      EXPECT_TRUE(e.getSelected) << e.key;
    }
    // The APROM entry reaches the family's own settings.
    list.entries[0].setSelected(true);
    list.entries[0].setFilePath(std::string("/x/") + c.key + ".bin");
    EXPECT_TRUE(settings_.*c.aprom);
    EXPECT_EQ(settings_.*c.file, std::string("/x/") + c.key + ".bin");
    EXPECT_EQ(p.regions[0].getPath(), settings_.*c.file);
    settings_.*c.aprom = false;
    EXPECT_FALSE(list.entries[0].getSelected());
  }
}

// The images and placement the profiles take: the record's facts for the
// system registers, the settings' image names, the family's overrides.
TEST_F(TavrelMProfileTest, ImagesPlacementAndOverridesComeFromTheSettings) {
  settings_.pravex_algorithm = "MyPravex.a";
  settings_.pravex_ram_address = 0x20004000u;
  settings_.pravex_ram_stack_size = 0x10001;  // out of bounds: kept
  settings_.pravex_io_voltage_mv = 1800;
  TavrelMProfile p;
  ASSERT_TRUE(MakeTavrelMProfile("Pravex", &settings_, p));
  EXPECT_EQ(p.flashAlgorithm, "MyPravex.a");
  EXPECT_EQ(p.ramBase, 0x20004000u);
  EXPECT_EQ(p.flashStackSize, flows::FindFamilySeries("Pravex")->description.stackSize);
  EXPECT_EQ(p.voltageMv, 1800);
  EXPECT_TRUE(p.useRandAlgorithm);
  // The engine's operations download the images where the profile says.
  std::unique_ptr<CChipProgrammer> made;
  CreateChipProgrammer(made, 8, 0, &settings_);
  const auto* pravex = dynamic_cast<const CChipProgrammerTavrelMCore*>(made.get());
  ASSERT_TRUE(pravex);
  EXPECT_EQ(pravex->profile.ramBase, 0x20004000u);
  flows::FamilyDescription run = flows::FindFamilySeries("Pravex")->description;
  PlaceAlgorithmsOfProfile(pravex->profile, run);
  EXPECT_EQ(run.ramBase, 0x20004000u);

  // Without settings: the built-in images, the record's placement, no
  // regions, no overrides.
  TavrelMProfile bare;
  ASSERT_TRUE(MakeTavrelMProfile("Sylvex", nullptr, bare));
  EXPECT_EQ(bare.flashAlgorithm, "FlashAlgorithm_Sylvex.a");
  const flows::FamilyDescription sylvex = flows::FindFamilySeries("Sylvex")->description;
  EXPECT_EQ(bare.useRandAlgorithm, sylvex.scrambled);
  EXPECT_EQ(bare.randStackSize, sylvex.randomStackSize);
  EXPECT_TRUE(bare.regions.empty());
  EXPECT_EQ(bare.configLayout.wordCount, 0);
  EXPECT_EQ(RegionListOfProfile(bare).entries.size(), 0u);
  TavrelMProfile krivax;
  ASSERT_TRUE(MakeTavrelMProfile("Krivax", nullptr, krivax));
  EXPECT_TRUE(krivax.identityHook && krivax.checksumHook);
  EXPECT_FALSE(bare.identityHook);

  // The two TrustZone families: the same built-in images, no CONFIG words.
  const TavrelMProfile ozlenar = MakeNovrixProfile("Ozlenar", nullptr, "", "");
  EXPECT_EQ(ozlenar.flashAlgorithm, "FlashAlgorithm_Novrix.a");
  EXPECT_EQ(ozlenar.randAlgorithm, "RandAlgorithm_TavrelM33.a");
  EXPECT_TRUE(ozlenar.regions.empty());
  EXPECT_FALSE(MakeTavrelMProfile("Tavrel", &settings_, p));
}

// The family block's voltage and RAM base reach the profile only inside the
// bounds the profile takes (1..6000 mV, a base in 0x20000000..0x2FFFFFFF); a
// value outside them leaves the record's, and the engine asks the adapter
// for the profile's voltage. Sylvex takes no overrides of its own, Pravex
// does: both keep the bounds.
TEST_F(TavrelMProfileTest, TheBlocksVoltageAndRamBaseKeepTheProfilesBounds) {
  struct Case {
    const char* key;
    int familyId;
  };
  for (const Case& c : {Case{"Sylvex", 36}, Case{"Pravex", 8}}) {
    const std::optional<flows::FamilySeries> series = SeriesForFamilyId(c.familyId);
    ASSERT_TRUE(series && series->keys) << c.key;
    const flows::FamilyKeys& k = *series->keys;
    const uint32_t recordMv = k.defaultVoltageMv;
    const struct {
      int32_t setting;
      uint32_t profile;
    } volts[] = {{1800, 1800}, {6000, 6000}, {6001, recordMv}, {0, recordMv}, {-5, recordMv}};
    for (const auto& v : volts) {
      SCOPED_TRACE(std::string(c.key) + " " + std::to_string(v.setting));
      CAppConfig_All settings = settings_;
      // The Pravex creator's own keys are its block's.
      settings.pravex_io_voltage_mv = 0;
      settings.pravex_ram_address = 0;
      settings.*k.voltageMv = v.setting;
      if (k.ramAddress) settings.*k.ramAddress = 0x10000000u;  // outside the SRAM window
      TavrelMProfile p;
      ASSERT_TRUE(MakeTavrelMProfile(c.key, &settings, p));
      EXPECT_EQ(p.voltageMv, v.profile);
      EXPECT_EQ(p.ramBase, series->description.ramBase);
      std::unique_ptr<CChipProgrammer> made;
      CreateChipProgrammer(made, c.familyId, 0, &settings);
      auto* engine = dynamic_cast<CChipProgrammerTavrelMCore*>(made.get());
      ASSERT_TRUE(engine);
      EXPECT_EQ(engine->profile.voltageMv, v.profile);
      EXPECT_EQ(engine->linkProfile.voltageMv, v.profile);
      flows::FamilyDescription run = series->description;
      run.ramBase = 0;
      PlaceAlgorithmsOfProfile(engine->profile, run);
      EXPECT_EQ(run.ramBase, series->description.ramBase);
    }
  }
  // The Trezmo chips take their own block's values (the one their window
  // shares with Rozvek), not the Pravex block's.
  CAppConfig_All settings = settings_;
  settings.pravex_io_voltage_mv = 5000;
  settings.Wozrik_io_voltage_mv = 1800;
  std::unique_ptr<CChipProgrammer> trezmo;
  CreateChipProgrammer(trezmo, 51, 0, &settings);
  auto* engine = dynamic_cast<CChipProgrammerTavrelMCore*>(trezmo.get());
  ASSERT_TRUE(engine);
  EXPECT_EQ(engine->profile.voltageMv, 1800);
}

// One table of facts: for every series the engine table gives a template key,
// the engine's profile runs the random algorithm, places the images and names
// them as the series' record and its settings block say, which is what the
// session downloads; and the description an operation runs takes them back
// from the profile unchanged.
TEST_F(TavrelMProfileTest, EveryTemplateSeriesProfileAgreesWithItsRecord) {
  int checked = 0;
  for (const FamilyEntry& e : GetFamilyTable()) {
    const std::vector<std::string>& keys = TavrelMKeys();
    if (std::find(keys.begin(), keys.end(), e.familyKey) == keys.end()) continue;
    const std::optional<flows::FamilySeries> series = SeriesForFamilyId(e.id);
    ASSERT_TRUE(series) << e.id;
    std::unique_ptr<CChipProgrammer> made;
    CreateChipProgrammer(made, e.id, 0, &settings_);
    const auto* engine = dynamic_cast<const CChipProgrammerTavrelMCore*>(made.get());
    ASSERT_TRUE(engine) << e.id;
    const TavrelMProfile& p = engine->profile;
    flows::FamilyDescription d = series->description;
    if (series->keys) flows::ApplyAlgorithmPlacement(settings_, *series->keys, d);
    const std::string id = std::to_string(e.id) + " " + e.familyKey;
    EXPECT_EQ(p.useRandAlgorithm, d.scrambled) << id;
    EXPECT_EQ(p.ramBase, d.ramBase) << id;
    EXPECT_EQ(p.flashStackSize, d.stackSize) << id;
    EXPECT_EQ(p.randStackSize, d.randomStackSize) << id;
    EXPECT_EQ(p.randReserved, d.reservedSize) << id;
    EXPECT_EQ(p.flashReserved, d.flashReservedSize ? d.flashReservedSize : d.reservedSize) << id;
    if (series->keys) {
      EXPECT_EQ(p.flashAlgorithm, settings_.*series->keys->algorithm) << id;
      EXPECT_EQ(p.randAlgorithm, settings_.*series->keys->algorithmRandom) << id;
    }
    flows::FamilyDescription run = series->description;
    run.scrambled = !run.scrambled;
    run.ramBase = 0;
    PlaceAlgorithmsOfProfile(p, run);
    EXPECT_EQ(run.scrambled, d.scrambled) << id;
    EXPECT_EQ(run.ramBase, d.ramBase) << id;
    EXPECT_EQ(run.stackSize, d.stackSize) << id;
    EXPECT_EQ(run.randomStackSize, d.randomStackSize) << id;
    EXPECT_EQ(run.flashReservedSize ? run.flashReservedSize : run.reservedSize,
              d.flashReservedSize ? d.flashReservedSize : d.reservedSize)
        << id;
    ++checked;
  }
  EXPECT_GE(checked, 28);
}

// The two TrustZone families' engines over their own adapter classes: without
// a store the built-in images and the base region list; with one the three
// regions of the TavrelM33 block and no CONFIG words.
TEST_F(TavrelMProfileTest, TheTrustZoneBodiesBuildTheirEngines) {
  std::unique_ptr<CChipProgrammer> out;
  CreateOzlenarProgrammerBody(out, nullptr, 86, 3, "Ozlenar", "", "");
  auto* ozlenar = dynamic_cast<CChipProgrammerTavrelM<CICE_Ozlenar<CICE_M4_Cache>>*>(out.get());
  ASSERT_TRUE(ozlenar);
  EXPECT_EQ(ozlenar->familyName, "Ozlenar");
  EXPECT_EQ(ozlenar->displaySeriesId, 3);
  EXPECT_EQ(ozlenar->profile.flashAlgorithm, "FlashAlgorithm_Novrix.a");
  const RegionList base = ozlenar->GetRegions();
  ASSERT_EQ(ProfileKeys(base), (std::vector<std::string>{"APROM", "DataFlash"}));
  EXPECT_TRUE(base.flags[3]);

  settings_.novrix_algorithm_s = "Mine.a";
  CreateNovrixProgrammerBody(out, &settings_, 79, 0, "Novrix", settings_.novrix_algorithm_s, "");
  auto* novrix = dynamic_cast<CChipProgrammerTavrelM<CICE_Novrix<CICE_M4_Cache>>*>(out.get());
  ASSERT_TRUE(novrix);
  EXPECT_EQ(novrix->profile.flashAlgorithm, "Mine.a");
  EXPECT_EQ(novrix->profile.randAlgorithm, "RandAlgorithm_TavrelM33.a");
  const RegionList list = novrix->GetRegions();
  EXPECT_EQ(ProfileKeys(list), (std::vector<std::string>{"APROM", "LDROM", "NVM"}));
  EXPECT_EQ(list.config.wordCount, 0);
  EXPECT_FALSE(list.flags[1]);
}

TEST(TavrelMProfileBounds, OverridesTakeOnlyValuesInsideTheirBounds) {
  struct Case {
    uint32_t ram, flashStack, randStack, mv;
    uint32_t wantRam, wantFlash, wantRand;
    uint16_t wantMv;
  };
  const Case cases[] = {
      {0, 0, 0, 0, 0x20000000u, 1024, 192, 3300},
      {0x2FFFFFFFu, 0x10000, 1, 6000, 0x2FFFFFFFu, 0x10000, 1, 6000},
      {0x30000000u, 0x10001, 0x10000, 6001, 0x20000000u, 1024, 0x10000, 3300},
      {0x1FFFFFFFu, 1, 0x10001, 1800, 0x20000000u, 1, 192, 1800},
      {0x40000000u, 0, 0, 1, 0x20000000u, 1024, 192, 1},
  };
  for (const Case& c : cases) {
    TavrelMProfile p;
    ApplyProfileOverrides(p, c.ram, c.flashStack, c.randStack, c.mv);
    EXPECT_EQ(p.ramBase, c.wantRam) << std::hex << c.ram;
    EXPECT_EQ(p.flashStackSize, c.wantFlash) << c.flashStack;
    EXPECT_EQ(p.randStackSize, c.wantRand) << c.randStack;
    EXPECT_EQ(p.voltageMv, c.wantMv) << c.mv;
  }
}

// The CONFIG words through the descriptor and the layout, over a history.
TEST(TavrelMConfigBindings, ReaderWordsAndSetter) {
  config::ConfigHistory<2> history;
  bool enabled = false;
  TavrelMProfile p;
  p.key = "Pravex";
  AddConfigRegion<2>(p, &enabled, &history, 2);
  ASSERT_EQ(p.regions.size(), 1u);
  const RegionSpec& cfg = p.regions[0];
  EXPECT_EQ(cfg.key, "CONFIG");
  EXPECT_EQ(cfg.regionIndex, kIndexConfig);
  EXPECT_FALSE(cfg.getPath);
  std::vector<uint8_t> bytes{7};
  EXPECT_FALSE(cfg.readData(bytes));  // empty history: the caller's bytes stay
  EXPECT_EQ(bytes, std::vector<uint8_t>{7});
  EXPECT_EQ(p.configLayout.getWords(), (std::vector<uint32_t>{0xFFFFFFFFu, 0xFFFFFFFFu}));
  EXPECT_TRUE(history.empty());
  p.configLayout.setWords({0x5Au});
  ASSERT_EQ(history.size(), 1u);
  EXPECT_EQ(history.front()[0], 0x5Au);
  EXPECT_EQ(history.front()[1], 0xFFFFFFFFu);
  p.configLayout.setWords({1, 0x102, 3});
  ASSERT_TRUE(cfg.readData(bytes));
  EXPECT_EQ(bytes, (std::vector<uint8_t>{1, 0, 0, 0, 2, 1, 0, 0}));
  cfg.setEnabled(true);
  EXPECT_TRUE(enabled && p.configLayout.getEnabled());

  // No history: no data, all-ones words, a setter that does nothing; no flag:
  // no enable accessors.
  TavrelMProfile none;
  AddConfigRegion<2>(none, nullptr, static_cast<config::ConfigHistory<2>*>(nullptr), 2);
  EXPECT_FALSE(none.regions[0].readData(bytes));
  EXPECT_FALSE(none.regions[0].getEnabled);
  EXPECT_FALSE(none.configLayout.getEnabled);
  EXPECT_EQ(none.configLayout.getWords(), (std::vector<uint32_t>{0xFFFFFFFFu, 0xFFFFFFFFu}));
  none.configLayout.setWords({1, 2});
}

TEST(TavrelMConfigFields, EachKeyDescribesItsFields) {
  struct Case {
    const char* key;
    std::vector<std::string> labels;
  };
  const Case cases[] = {
      {"Luzmor",
       {"Data Flash Enable (DFEN)", "Security Lock (LOCK)", "Boot Select (CBS)", "GPF Pins (CFGXT1)",
        "Watchdog (CWDTEN)", "Brown-out Reset Enable (CBORST)"}},
      {"pravex",
       {"Data Flash Enable (DFEN)", "Security Lock (LOCK)", "Boot Select (CBS)", "GPF Pins (CFGXT1)",
        "Watchdog (CWDTEN)", "Brown-out Reset Enable (CBORST)"}},
      {"Azkelor",
       {"Data Flash Enable (DFEN)", "Security Lock (LOCK)", "Boot Select (CBS)", "GPF Pins (CFGXT1)",
        "Brown-out Detect Enable (CBODEN)", "Brown-out Reset Enable (CBORST)", "Brown-out Voltage (CBOV)",
        "GPIO Tri-state on Reset (CIOINI)", "ICE Lock (ICELOCK)"}},
      {"Sylvex",
       {"Data Flash Enable (DFEN)", "Security Lock (LOCK)", "Boot Select (CBS)", "GPF Pins (CFGXT1)",
        "Watchdog (CWDTEN)", "Brown-out Detect Enable (CBODEN)", "Brown-out Reset Enable (CBORST)",
        "Brown-out Voltage (CBOV)", "GPIO Tri-state on Reset (CIOINI)", "External Reset Enable (RSTEXT)",
        "RST De-bounce Long (RSTWSEL)", "ICE Lock (ICELOCK)"}},
      {"Krivax",
       {"Data Flash Enable (DFEN)", "Security Lock (LOCK)", "Boot Select (MBS)", "Boot Select (CBS)",
        "GPF Pins (CFGXT1)", "Watchdog (CWDTEN)", "Brown-out Detect Enable (CBODEN)", "Brown-out Reset Enable (CBORST)",
        "Brown-out Voltage (CBOV)", "GPIO Tri-state on Reset (CIOINI)", "ICE Lock (ICELOCK)", "UART ISP Enable",
        "USB ISP Enable", "CAN ISP Enable", "I2C ISP Enable", "SPI ISP Enable"}},
  };
  for (const Case& c : cases) {
    TavrelMProfile p;
    p.key = c.key;
    EXPECT_EQ(FieldLabels(DescribeConfigFields(p)), c.labels) << c.key;
  }
  // The Azkelor brown-out levels carry their voltages; Uzvarn has eight.
  TavrelMProfile p;
  p.key = "Azkelor";
  for (const ConfigField& f : DescribeConfigFields(p))
    if (f.label == "Brown-out Voltage (CBOV)") {
      ASSERT_GE(f.options.size(), 4u);
      EXPECT_EQ(f.options[0].label, "Level 0 (2.2V)");
      EXPECT_EQ(f.options[3].label, "Level 3 (4.5V)");
    }
  p.key = "Uzvarn";
  for (const ConfigField& f : DescribeConfigFields(p))
    if (f.label == "Brown-out Voltage (CBOV)") {
      EXPECT_EQ(f.mask, 0xE00000u);
    }
}

TEST(TavrelMRegionNames, ParsesTheNamesACallerGives) {
  struct Case {
    const char* name;
    int index;  // -1: refused
  };
  const Case cases[] = {{"aprom", 0},       {"ApRoM", 0},   {"", 0},        {"ldrom", 1},   {"nvm", 2},
                        {"DataFlash", 2},   {"Df", 2},      {"sprom", 3},   {"config", 4},  {"cfg", 4},
                        {"Data Flash", -1}, {" APROM", -1}, {"APROM ", -1}, {"APROM1", -1}, {"LDROM:", -1},
                        {"FLASH", -1}};
  for (const Case& c : cases) {
    int index = 77;
    EXPECT_EQ(ParseRegionName(c.name, index), c.index >= 0) << c.name;
    EXPECT_EQ(index, c.index >= 0 ? c.index : 77) << c.name;
  }
}

class TavrelMFiles : public TempFolder, public ::testing::Test {
 protected:
  TavrelMFiles() : TempFolder("tavrelm-files") {}
  std::string File(const std::string& name, size_t length, uint8_t fill = 0x5A) {
    return Write(name, std::vector<uint8_t>(length, fill));
  }
};

TEST_F(TavrelMFiles, RegionFilesArePaddedToWordsAndWholeFilesAreNot) {
  using E = CChipProgrammerTavrelMCore;
  std::vector<uint8_t> data{1, 2, 3};
  std::string err = "kept";
  EXPECT_TRUE(E::ReadRegionFile("", data, err));
  EXPECT_TRUE(data.empty());
  EXPECT_EQ(err, "kept");
  EXPECT_FALSE(E::LoadFileBytes("", data, err));
  EXPECT_EQ(err, "Cannot open file: ");

  const std::string five = File("five.bin", 5);
  ASSERT_TRUE(E::ReadRegionFile(five, data, err));
  EXPECT_EQ(data, (std::vector<uint8_t>{0x5A, 0x5A, 0x5A, 0x5A, 0x5A, 0xFF, 0xFF, 0xFF}));
  ASSERT_TRUE(E::LoadFileBytes(five, data, err));
  EXPECT_EQ(data.size(), 5u);
  const std::string eight = File("eight.bin", 8);
  ASSERT_TRUE(E::ReadRegionFile(eight, data, err));
  EXPECT_EQ(data, std::vector<uint8_t>(8, 0x5A));
  const std::string empty = File("empty.bin", 0);
  ASSERT_TRUE(E::ReadRegionFile(empty, data, err));
  EXPECT_TRUE(data.empty());
  ASSERT_TRUE(E::LoadFileBytes(empty, data, err));
  EXPECT_TRUE(data.empty());

  // A folder is no file, whatever length its stream reports.
  EXPECT_FALSE(E::ReadRegionFile(PathOf(""), data, err));
  EXPECT_EQ(err, "Cannot open file: " + PathOf(""));
  EXPECT_FALSE(E::LoadFileBytes(PathOf(""), data, err));

  const std::string missing = PathOf("missing.bin");
  data = {9};
  EXPECT_FALSE(E::ReadRegionFile(missing, data, err));
  EXPECT_EQ(err, "Cannot open file: " + missing);
  EXPECT_TRUE(data.empty());
  data = {9};
  EXPECT_FALSE(E::LoadFileBytes(missing, data, err));
  EXPECT_EQ(data, std::vector<uint8_t>{9});
}

// The regions of a multi-region run: enabled regions with their data in
// descriptor order, the request's image standing in for APROM's own file only,
// a warning for each region skipped, a refusal for data larger than its region
// or a file that cannot be read.
TEST_F(TavrelMFiles, CollectsTheEnabledRegionsOfAMultiRegionRun) {
  CAppConfig_All settings;
  ASSERT_TRUE(settings.Load(GetDefaultConfigPath(0).c_str(), "project_v1"));
  std::unique_ptr<CChipProgrammer> made = CreateTavrelMEngine("Pravex", &settings, 8, 0);
  ASSERT_TRUE(made);
  auto& engine = dynamic_cast<CChipProgrammerTavrelMCore&>(*made);
  std::vector<std::string> log;
  engine.logSink = [&](const std::string& line) { log.push_back(line); };
  TavrelMGeometry g;
  g.apromBase = 0;
  g.apromSize = 0x8000;
  g.ldromBase = 0x100000;
  g.ldromSize = 4096;
  g.configBase = 0x300000;
  g.configSize = 8;  // no data flash, no SPROM on this chip
  engine.ApplyGeometry(g);
  EXPECT_TRUE(engine.geometryValid);

  for (bool* on : {&settings.pravex_program_aprom, &settings.pravex_program_ldrom, &settings.pravex_program_nvm,
                   &settings.pravex_program_sprom, &settings.pravex_program_config})
    *on = false;
  std::vector<RegionImage> images(3);
  std::string err;
  ASSERT_TRUE(engine.CollectRegionFiles({}, images, err));  // nothing enabled
  EXPECT_TRUE(images.empty());
  EXPECT_TRUE(log.empty());

  const std::string image = File("image.bin", 10, 0x11);
  settings.pravex_program_aprom = true;
  settings.pravex_file_aprom.clear();
  settings.pravex_program_ldrom = true;
  settings.pravex_file_ldrom = File("ldrom.bin", 4095, 0x22);
  settings.pravex_program_nvm = true;
  settings.pravex_file_nvm = PathOf("absent.bin");  // not on this chip: never read
  settings.pravex_program_sprom = true;
  settings.pravex_program_config = true;
  settings.pravex_config_history.clear();
  ProgramRequest request;
  request.imageFile = image;
  ASSERT_TRUE(engine.CollectRegionFiles(request, images, err)) << err;
  ASSERT_EQ(images.size(), 2u);
  EXPECT_EQ(images[0].name, "APROM");
  EXPECT_EQ(images[0].data.size(), 12u);  // the request's image, padded
  EXPECT_EQ(images[0].data[9], 0x11);
  EXPECT_EQ(images[0].data[10], 0xFF);
  EXPECT_EQ(images[1].name, "LDROM");
  EXPECT_EQ(images[1].address, 0x100000u);
  EXPECT_EQ(images[1].data.size(), 4096u);
  EXPECT_EQ(images[1].data.back(), 0xFF);
  EXPECT_TRUE(images[1].verify);
  EXPECT_EQ(log, (std::vector<std::string>{"WARNING: NVM not present on this chip; skipped.",
                                           "WARNING: SPROM not present on this chip; skipped.",
                                           "WARNING: CONFIG has no data; skipped."}));

  // The CONFIG words from the settings, not read back; an LDROM without a file
  // does not borrow the request's image.
  log.clear();
  settings.pravex_config_history.push_front({0xFFFFFF7Fu, 0xFFFFFFFFu});
  settings.pravex_file_ldrom.clear();
  ASSERT_TRUE(engine.CollectRegionFiles(request, images, err));
  ASSERT_EQ(images.size(), 2u);
  EXPECT_EQ(images[1].name, "CONFIG");
  EXPECT_EQ(images[1].address, 0x300000u);
  EXPECT_EQ(images[1].data, (std::vector<uint8_t>{0x7F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}));
  EXPECT_FALSE(images[1].verify);
  EXPECT_EQ(log[0], "WARNING: LDROM enabled but no file selected; skipped.");

  // Data larger than its region refuses the run: nothing is cut short.
  settings.pravex_file_ldrom = File("big.bin", 4097, 0x33);
  EXPECT_FALSE(engine.CollectRegionFiles(request, images, err));
  EXPECT_NE(err.find("LDROM"), std::string::npos) << err;
  // A file that cannot be read ends the collection; an empty one is skipped.
  settings.pravex_file_ldrom = File("empty.bin", 0);
  log.clear();
  ASSERT_TRUE(engine.CollectRegionFiles(request, images, err));
  EXPECT_EQ(log[0], "WARNING: LDROM file is empty; skipped.");
  settings.pravex_file_ldrom = PathOf("gone.bin");
  EXPECT_FALSE(engine.CollectRegionFiles(request, images, err));
  EXPECT_EQ(err, "Cannot open file: " + PathOf("gone.bin"));
  EXPECT_EQ(images.size(), 1u);  // APROM before it
}

}  // namespace
}  // namespace quillon::test
