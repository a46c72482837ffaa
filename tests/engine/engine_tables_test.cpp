// The engine's data: the family table, the CONFIG field describers, the region
// and CONFIG model with its settings bindings, and the base engine's own
// answers (unsupported operations, region defaults, texts, the factory).
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>

#include "config/app_config.hpp"
#include "engine/chip_programmer.hpp"
#include "engine/config_bits.hpp"
#include "engine/engine_factory.hpp"
#include "engine/family_table.hpp"
#include "engine/password_exchange.hpp"
#include "engine/region_layouts.hpp"
#include "engine/region_model.hpp"
#include "engine/tavrelm_engine.hpp"
#include "flows/families/registry.hpp"
#include "flows/offline_area.hpp"
#include "link/hub_transport.hpp"
#include "link/protocol.hpp"
#include "link/port_registry.hpp"
#include "sim/sim_adapter.hpp"
#include "platform/os/os.hpp"
#include "tests/support/temp_folder.hpp"

namespace quillon::test {
namespace {

using namespace quillon::engine;

// Checks the engine's static tables and base-class behaviour without real hardware. Most tests
// take an engine from the factory by family id, or a table by family key, and compare names,
// region lists and error texts with fixed expectations. Region and CONFIG lists carry callbacks
// into a settings object, so several tests write through the list and then look at the settings
// themselves. A small fake engine stands in for a family to show what the base class answers
// alone. One test attaches a simulated adapter through process-wide singletons, which it clears at
// both ends.
TEST(EngineFamilyTable, RowsIdsAndKeys) {
  const std::vector<FamilyEntry>& t = GetFamilyTable();
  ASSERT_EQ(t.size(), 88u);
  EXPECT_EQ(t.front().id, 0);
  EXPECT_EQ(t.back().id, 91);
  // Strict order also rules out duplicate ids. Ids 0 to 91 would make 92 rows, so 88 rows leave
  // exactly four gaps, and the next line names them all: 40, 55, 89 and 90. The -1 and 92 there
  // probe just outside the two ends.
  for (size_t i = 1; i < t.size(); ++i) EXPECT_LT(t[i - 1].id, t[i].id);
  for (int id : {40, 55, 89, -1, 90, 92}) EXPECT_STREQ(FamilyKeyFromId(id), "") << id;
  // The key and the series name vary independently: 71 and 81 share the key Yoxmer but have
  // different names, and so do 26 and 46 under Uzvarn. Code that needs the exact series must go by
  // id, not by key.
  const struct {
    int id;
    const char* key;
    const char* name;
  } cases[] = {{91, "Luzmor", "Luzmor Shared Driver Sample"},
               {47, "Krivax", "Krivax Series"},
               {71, "Yoxmer", "Yoxmer Series"},
               {81, "Yoxmer", "Nivzoran Series"},
               {53, "General", "- Auto Detect -"},
               {0, "Ryxvol", "Fozrel Series"},
               {6, "Cazmir", "Cazmir Series"},
               {85, "Pexlor", "Lyxen Series"},
               {26, "Uzvarn", "Uzvarn Series"},
               {46, "Uzvarn", "Mervozal Series"}};
  for (const auto& c : cases) {
    EXPECT_STREQ(FamilyKeyFromId(c.id), c.key) << c.id;
    EXPECT_STREQ(FamilySeriesName(c.id), c.name) << c.id;
  }
}

// The factory's engines: the Yoxmer engine and the family-template engines
// for their keys; every other key, id 0 and an id without a row get the
// unsupported engine, whose operations fail with the no-driver text of the
// id's series, whatever record the program has of the family.
TEST(EngineFactory, KeysWithoutAnEngineClassGetTheUnsupportedEngine) {
  // Id 0 has a row and id 200 has none. Both must still produce an engine that can be called, and
  // for 200 the text is built with an empty name.
  const struct {
    int id;
    bool unsupported;
    const char* family;  // the name in the no-driver text
  } rows[] = {{0, true, "Fozrel Series"}, {200, true, ""}};
  for (const auto& row : rows) {
    std::unique_ptr<CChipProgrammer> engine;
    CreateChipProgrammer(engine, row.id, 0, nullptr);
    std::string err;
    EXPECT_FALSE(engine->Connect(err)) << row.id;
    EXPECT_EQ(err, NoDriverText(row.family)) << row.id;
  }
  const std::vector<std::string>& keys = TavrelMKeys();
  for (const FamilyEntry& e : GetFamilyTable()) {
    std::unique_ptr<CChipProgrammer> engine;
    CreateChipProgrammer(engine, e.id, 0, nullptr);
    // Yoxmer is tested by name because its engine is a class apart from the keys TavrelMKeys
    // lists. A key that gains an engine of its own must be covered by this condition, or the
    // comparison below fails for each of its ids.
    const bool own =
        std::string(e.familyKey) == "Yoxmer" || std::find(keys.begin(), keys.end(), e.familyKey) != keys.end();
    // Comparing two booleans checks both directions: a key without an engine class must get the
    // unsupported engine, and a key with one must not.
    EXPECT_EQ(engine->ClassName() == "CChipProgrammerUnsupported", !own) << e.id << " " << e.familyKey;
    if (own) continue;
    std::string err;
    EXPECT_FALSE(engine->Program(ProgramRequest{"x.bin"}, err)) << e.id;
    EXPECT_EQ(err, NoDriverText(e.seriesName)) << e.id;
  }
}

// Each family id's engine on the command line: the session engine where the
// program has the family's record, the unsupported one otherwise; the session
// engine runs the record of the id's own series (the Luzmor sample the Krivax
// chips).
TEST(EngineFamilyTable, EachIdGetsTheEngineItsRecordAllows) {
  // Collects family keys, not ids. One unsupported id is enough to put its key in the set, so the
  // last loop of this test requires every id of the listed keys to have a driver.
  std::set<std::string> unsupported;
  for (const FamilyEntry& e : GetFamilyTable()) {
    std::unique_ptr<CChipProgrammer> engine;
    // The 7 is a marker for the display series id. It has to come back unchanged in
    // displaySeriesId, while familyId follows the table row.
    CreateCommandLineProgrammer(engine, e.id, 7, nullptr);
    ASSERT_TRUE(engine) << e.id;
    EXPECT_EQ(engine->familyId, e.id);
    EXPECT_EQ(engine->displaySeriesId, 7);
    // A family engine goes by its family key, every other engine by its series.
    const std::vector<std::string>& keys = TavrelMKeys();
    const bool familyEngine = std::find(keys.begin(), keys.end(), e.familyKey) != keys.end();
    EXPECT_EQ(engine->familyName, familyEngine ? std::string(e.familyKey) : e.seriesName) << e.id;
    // Three independent answers must agree for each id: the name the engine carries, its dynamic
    // type and the kind reported by EngineKindOf.
    EXPECT_EQ(dynamic_cast<CChipProgrammerTavrelMCore*>(engine.get()) != nullptr, familyEngine) << e.id;
    EXPECT_EQ(EngineKindOf(e.id) == EngineKind::Family, familyEngine) << e.id;
    std::string err;
    if (EngineKindOf(e.id) == EngineKind::Unsupported) {
      unsupported.insert(e.familyKey);
      EXPECT_FALSE(engine->Connect(err));
      EXPECT_EQ(err, NoDriverText(e.seriesName)) << e.id;
    } else {
      const std::optional<flows::FamilySeries> s = SeriesForFamilyId(e.id);
      ASSERT_TRUE(s) << e.id;
      EXPECT_NE(s->family, nullptr);
    }
  }
  // Compares record pointers, not contents: both ids must lead to the same family object, so a
  // second record with equal data would fail here.
  EXPECT_EQ(SeriesForFamilyId(91)->family, SeriesForFamilyId(47)->family);
  for (const char* key : {"General"}) EXPECT_TRUE(unsupported.count(key)) << key;
  for (const char* key :
       {"Ryxvol", "Krivax", "Luzmor", "Sylvex", "Yoxmer", "Nyxar", "Klozar", "Cazmir", "Wazrel", "Fyndor", "Gorzak"})
    EXPECT_FALSE(unsupported.count(key)) << key;
}

TEST(EngineFactory, AnIdWithoutARowGetsTheUnsupportedEngineWithAnEmptyName) {
  std::unique_ptr<CChipProgrammer> engine;
  CreateCommandLineProgrammer(engine, 200, 0, nullptr);
  std::string err;
  EXPECT_FALSE(engine->Connect(err));
  // rfind with position 0 is a prefix test, so whatever follows this sentence in the message may
  // change without breaking the test.
  EXPECT_EQ(err.rfind("The '' family is listed by -L 2 but has no driver in this build.", 0), 0u) << err;
  // A sentinel: OpenAdapter on the unsupported engine returns false and leaves err untouched, so a
  // caller can't count on finding a reason there.
  err = "kept";
  EXPECT_FALSE(engine->OpenAdapter(err));
  EXPECT_EQ(err, "kept");
  CreateCommandLineProgrammer(engine, 53, 0, nullptr);
  EXPECT_FALSE(engine->Program(ProgramRequest{"x.bin"}, err));
  EXPECT_NE(err.find("'- Auto Detect -' family"), std::string::npos) << err;
}

// ---- the CONFIG model

TEST(EngineConfigModel, WordsOfTheNewestHistoryEntry) {
  // Reading an empty history gives four all-ones words and must not add an entry to it. The null
  // pointer for the enable flag leaves both enable callbacks empty, so users of a layout have to
  // test them before calling.
  config::Hist4 h4;
  ConfigLayout l = MakeConfigLayout(&h4, nullptr, {});
  EXPECT_EQ(l.wordCount, 4);
  EXPECT_FALSE(l.getEnabled);
  EXPECT_FALSE(l.setEnabled);
  EXPECT_EQ(l.getWords(), std::vector<uint32_t>(4, 0xFFFFFFFFu));
  EXPECT_TRUE(h4.empty());

  config::Hist2 h2;
  bool on = false;
  ConfigLayout l2 = MakeConfigLayout(&h2, &on, {});
  // Writing to an empty history creates its first entry. Only one of the two words is given, and
  // the other is filled with 0xFFFFFFFF.
  l2.setWords({0x12345678});
  ASSERT_EQ(h2.size(), 1u);
  EXPECT_EQ(h2.front(), (std::array<uint32_t, 2>{0x12345678, 0xFFFFFFFF}));
  l2.setEnabled(true);
  EXPECT_TRUE(on);
  EXPECT_TRUE(l2.getEnabled());

  // The history is replaced after the layout was made, which works because the layout refers to
  // the container and not to a copy of it. setWords then overwrites the newest entry instead of
  // pushing a new one: {1, 2, 3, 4} is gone, the size stays 3, and the surplus fifth word 14 is
  // dropped.
  h4 = {{1, 2, 3, 4}, {5, 6, 7, 8}, {9, 9, 9, 9}};
  l.setWords({10, 11, 12, 13, 14});
  EXPECT_EQ(h4.size(), 3u);
  EXPECT_EQ(h4.front(), (std::array<uint32_t, 4>{10, 11, 12, 13}));
  EXPECT_EQ(h4[1], (std::array<uint32_t, 4>{5, 6, 7, 8}));
  EXPECT_EQ(l.getWords(), (std::vector<uint32_t>{10, 11, 12, 13}));
}

TEST(EngineConfigModel, AFieldWhoseOptionsLeaveBitsUnsetGainsTheDefault) {
  std::vector<ConfigField> fields;
  ConfigField f;
  f.mask = 0xC0000018;
  f.isBit = false;
  // Together these options cover every bit of the mask, yet none of them equals 0xC0000018 by
  // itself. That is what counts: without a fourth option, a field with all its bits set would
  // match no entry. The field g below has an option equal to its mask and so gains nothing.
  f.options = {{0x80000018, "a"}, {0x40000018, "b"}, {0x40000000, "c"}};
  AddConfigOptionField(fields, f);
  ASSERT_EQ(fields[0].options.size(), 4u);
  EXPECT_EQ(fields[0].options[3].value, 0xC0000018u);
  EXPECT_EQ(fields[0].options[3].label, "Default (unprogrammed)");
  ConfigField g;
  g.mask = 0xC0;
  g.options = {{0xC0, "all"}};
  AddConfigOptionField(fields, g);
  EXPECT_EQ(fields[1].options.size(), 1u);
  // Defaults of a list that nothing has filled yet: a neutral title, all flags off and no CONFIG
  // words.
  RegionList fresh;
  EXPECT_EQ(fresh.title, "File");
  EXPECT_EQ(fresh.flags, (std::array<bool, 4>{false, false, false, false}));
  EXPECT_EQ(fresh.config.wordCount, 0);
}

// ---- the describers

std::vector<std::string> Labels(const std::vector<ConfigField>& f) {
  std::vector<std::string> out;
  for (const ConfigField& x : f) out.push_back(x.label);
  return out;
}

TEST(EngineConfigBits, FieldsOfEachFamilyKey) {
  const struct {
    const char* key;
    size_t fields;
    const char* last;
  } cases[] = {
      {"Ryxvol", 8, "GPIO Tri-state on Reset (CIOINI)"},
      {"Axmoor", 6, "GPIO Tri-state on Reset (CIOINI)"},
      {"Cazmir", 4, "Brown-out Detect Enable (CBODEN)"},
      {"Mexvar", 16, "SPI ISP Enable"},
      {"Rozvek", 15, "SPI ISP Enable"},
      {"Fyndor", 15, "SPI ISP Enable"},
      {"Rexmol", 4, "Brown-out Voltage (CBORST)"},
      {"Wexlor", 7, "Brown-out Voltage (CBOV)"},
      {"Klozar", 0, ""},
      {"Quavex", 0, ""},
      {"nyxar", 0, ""},
  };
  for (const auto& c : cases) {
    const std::vector<ConfigField> f = DescribeFamilyConfigFields(c.key);
    ASSERT_EQ(f.size(), c.fields) << c.key;
    // back() on an empty vector is undefined, so the last label is compared only where fields are
    // expected. Having no fields does not mean having no CONFIG: the region layouts test expects
    // five words for Klozar and two for Quavex.
    if (c.fields) {
      EXPECT_EQ(f.back().label, c.last) << c.key;
    }
  }
  const std::vector<ConfigField> fyndor = DescribeFamilyConfigFields("Fyndor");
  EXPECT_EQ(Labels(fyndor)[2], "Boot Select (CBS)");
  EXPECT_EQ(fyndor[2].options.size(), 4u);
  EXPECT_EQ(fyndor[4].label, "Watchdog (CWDTEN)");
  EXPECT_EQ(fyndor[4].options.size(), 4u);
  // The mask covers bits 21 to 23, so level i has the value i << 21, and level 7 gives 0x00E00000,
  // the whole mask. Since that option already stands for all bits set, no default entry is added
  // and the count stays at eight.
  const ConfigField& bov = fyndor[7];
  EXPECT_EQ(bov.mask, 0x00E00000u);
  ASSERT_EQ(bov.options.size(), 8u);
  for (uint32_t i = 0; i < 8; ++i) {
    EXPECT_EQ(bov.options[i].value, i << 21);
    EXPECT_EQ(bov.options[i].label, "Level " + std::to_string(i));
  }
  // The last five of the fifteen fields lie in the fourth CONFIG word, counted from 0. The indexes
  // follow the describer's order, so a field inserted earlier shifts all of these checks.
  for (size_t i = 10; i < 15; ++i) EXPECT_EQ(fyndor[i].word, 3);
  EXPECT_TRUE(fyndor[11].inverted);  // the USB ISP enable reads 0 when on
  const std::vector<ConfigField> ryx = DescribeFamilyConfigFields("Ryxvol");
  EXPECT_EQ(ryx[5].label, "Brown-out Reset Enable (CBORST)");
  EXPECT_EQ(ryx[6].options[1].label, "Level 1 (2.6V)");
  // Here the three level bits start at bit 13: 7 << 13 is 0xE000.
  EXPECT_EQ(DescribeWexlorConfigBits()[6].options[7].value, 0xE000u);
  EXPECT_EQ(DescribeWexlorConfigBits()[6].options[7].label, "Level 7 (4.3V)");
}

TEST(EngineConfigBits, TraitsEdgeCases) {
  EXPECT_TRUE(DescribeConfigBits(ConfigTraits{}).empty());
  // The empty third name checks the fallback: that level is labelled by its number alone, without
  // empty parentheses.
  const char* const names[] = {"a", "b", "", "d"};
  ConfigTraits t;
  // Five levels with only four names must give no field at all. Four levels, as set further down,
  // give exactly one.
  t.bovLevels = 5;
  t.bovLevelNames = names;
  EXPECT_TRUE(DescribeConfigBits(t).empty());
  t.bovLevels = 4;
  const std::vector<ConfigField> f = DescribeConfigBits(t);
  ASSERT_EQ(f.size(), 1u);
  EXPECT_EQ(f[0].options[1].label, "Level 1 (b)");
  EXPECT_EQ(f[0].options[2].label, "Level 2");
}

// ---- region layouts and bindings

TEST(EngineRegionLayouts, ListsKindsCaptionsAndBindings) {
  CAppConfig_All cfg;
  // keys and kinds run in parallel, one kind for each region in list order. A words value of 0
  // means the family has no CONFIG, which flags[1] must then reflect.
  struct Case {
    int id;
    std::vector<std::string> keys;
    std::vector<int> kinds;
    int words;
  };
  const Case cases[] = {
      {23, {"APROM", "LDROM", "SPROM"}, {1, 0, 0}, 2},                              // Xezvol
      {77, {"APROM", "LDROM", "NVM"}, {1, 0, 2}, 2},                                // Quavex
      {72, {"IFlash"}, {1}, 0},                                                     // Kezrel
      {50, {"EXT"}, {1}, 4},                                                        // Gorzak
      {9, {"APROM", "SPI"}, {1, 0}, 5},                                             // Klozar
      {84, {"APROM", "APROMNS", "DFlash", "DFlashNS", "OTP"}, {1, 0, 0, 0, 0}, 6},  // Nyxar
      {200, {"APROM", "DataFlash"}, {1, 2}, 0},                                     // no row
  };
  for (const Case& c : cases) {
    // Id 200 has no table row and its engine can't do anything to a chip, but it still lists two
    // default regions instead of an empty list.
    std::unique_ptr<CChipProgrammer> e;
    CreateCommandLineProgrammer(e, c.id, 0, &cfg);
    const RegionList l = e->GetRegions();
    EXPECT_EQ(l.title, "Regions");
    // An assertion that stops the test, because the loop below indexes the entries by the expected
    // count.
    ASSERT_EQ(l.entries.size(), c.keys.size()) << c.id;
    for (size_t i = 0; i < c.keys.size(); ++i) {
      EXPECT_EQ(l.entries[i].key, c.keys[i]) << c.id;
      EXPECT_EQ(l.entries[i].kind, c.kinds[i]) << c.id;
    }
    EXPECT_EQ(l.config.wordCount, c.words) << c.id;
    EXPECT_EQ(l.flags[1], c.words > 0) << c.id;
    EXPECT_TRUE(l.flags[3]);
  }
  EXPECT_EQ(RegionCaption("IFlash"), "Program Flash (IFlash):");
  EXPECT_EQ(RegionCaption("EXT"), "External Flash:");
  // A key without a caption of its own gets its own spelling plus a colon. The lower-case key
  // shows that the spelling is passed through as given.
  EXPECT_EQ(RegionCaption("aprom"), "aprom:");
  EXPECT_EQ(RegionCaption("Foo"), "Foo:");
}

// A list kept after its engine and the settings are gone reaches nothing:
// its getters read empty values, its setters change nothing (the tables'
// engine, a family engine and the Yoxmer engine alike).
TEST(EngineRegionLayouts, AListOutlivingItsEngineReachesNothing) {
  for (int id : {72, 36, 71}) {
    SCOPED_TRACE(id);
    // The settings are held by pointer so that the test can destroy them while the list lives on.
    auto cfg = std::make_unique<CAppConfig_All>();
    std::unique_ptr<CChipProgrammer> engine;
    CreateCommandLineProgrammer(engine, id, id, cfg.get());
    ASSERT_TRUE(engine);
    const RegionList list = engine->GetRegions();
    ASSERT_FALSE(list.entries.empty());
    const RegionEntry& first = list.entries[0];
    ASSERT_TRUE(first.getSelected && first.setSelected && first.getFilePath && first.setFilePath);
    // Shows first that the callbacks work while the engine and settings exist. Without this, the
    // empty values read afterwards would prove nothing.
    first.setSelected(true);
    first.setFilePath("kept.bin");
    EXPECT_TRUE(first.getSelected());
    EXPECT_EQ(first.getFilePath(), "kept.bin");
    // The engine goes first because it was built on the settings. From here on, the list's
    // callbacks are all that is left.
    engine.reset();
    cfg.reset();
    EXPECT_FALSE(first.getSelected());
    EXPECT_EQ(first.getFilePath(), "");
    first.setSelected(false);
    first.setFilePath("lost.bin");
    if (list.config.getWords) {
      // With its settings gone, the getter still returns wordCount entries, all 0xFFFFFFFF, so
      // code that indexes the result by wordCount stays within bounds.
      EXPECT_EQ(list.config.getWords(), std::vector<uint32_t>(static_cast<size_t>(list.config.wordCount), 0xFFFFFFFFu));
    }
    if (list.config.setWords) list.config.setWords({1, 2});
    if (list.config.getEnabled) {
      EXPECT_FALSE(list.config.getEnabled());
    }
  }
}

// The accessors read and write the settings object itself: two families that
// share a settings group see each other's writes.
TEST(EngineRegionLayouts, AccessorsReachTheSettings) {
  CAppConfig_All cfg;
  std::unique_ptr<CChipProgrammer> kezrel, gorzak, xezvol, fyndor, rozvek;
  CreateCommandLineProgrammer(kezrel, 72, 0, &cfg);
  const RegionList k = kezrel->GetRegions();
  // Calling an empty std::function throws, so the callbacks are checked before their first use.
  ASSERT_TRUE(k.entries[0].setFilePath && k.entries[0].setSelected);
  k.entries[0].setFilePath("/tmp/iflash.bin");
  k.entries[0].setSelected(true);
  EXPECT_EQ(cfg.Pexlor_file_iflash, "/tmp/iflash.bin");
  EXPECT_TRUE(cfg.Pexlor_program_iflash);

  CreateCommandLineProgrammer(gorzak, 50, 0, &cfg);
  const RegionList g = gorzak->GetRegions();
  g.entries[0].setFilePath("ext.bin");
  // The settings group can differ from the family name, and also within one family: the external
  // flash file of Gorzak is kept under cazmir, while its CONFIG words go to a history of its own.
  // There are four such words but no described fields and no enable flag.
  EXPECT_EQ(cfg.cazmir_file_ext, "ext.bin");
  EXPECT_FALSE(g.config.getEnabled);
  EXPECT_TRUE(g.config.fields.empty());
  g.config.setWords({1, 2, 3, 4});
  EXPECT_EQ(cfg.Gorzak_config_history.front()[3], 4u);

  CreateCommandLineProgrammer(xezvol, 23, 0, &cfg);
  const RegionList x = xezvol->GetRegions();
  x.entries[2].setFilePath("sprom.bin");
  EXPECT_EQ(cfg.Pyzrel_file_sprom, "sprom.bin");

  // Rozvek has an engine of its own, but with no region list of it yet its
  // list comes from the tables: the ROTPK entry has a file and no selection.
  RegionList list;
  // The entries have to be filled in first, since BindFamilyRegions attaches its callbacks to the
  // entries already in the list.
  ASSERT_TRUE(RegionEntriesOf("Rozvek", list.entries));
  BindFamilyRegions(&cfg, "Rozvek", list);
  // A reference into the vector, valid only as long as nothing adds to or removes from
  // list.entries.
  const RegionEntry& rotpk = list.entries[5];
  EXPECT_EQ(rotpk.key, "ROTPK");
  EXPECT_FALSE(rotpk.getSelected);
  ASSERT_TRUE(rotpk.setFilePath);
  rotpk.setFilePath("key.bin");
  EXPECT_EQ(cfg.rozvek_file_rotpk, "key.bin");
  RegionList fy;
  RegionEntriesOf("Fyndor", fy.entries);
  // Fyndor and Rozvek share one settings group, so the file set through the first list is read
  // back through the second. ROTPK above is different: its file is stored in a member named after
  // rozvek.
  BindFamilyRegions(&cfg, "Fyndor", fy);
  fy.entries[0].setFilePath("shared.bin");
  EXPECT_EQ(list.entries[0].getFilePath(), "shared.bin");

  // Without settings: entries and captions, nothing bound.
  RegionList bare;
  // Binding to null settings must be harmless: the captions stay, the callbacks stay empty and the
  // CONFIG word count stays 0.
  ASSERT_TRUE(RegionEntriesOf("Ryxvol", bare.entries));
  BindFamilyRegions(nullptr, "Ryxvol", bare);
  BindFamilyConfigLayout(nullptr, "Ryxvol", bare);
  EXPECT_EQ(bare.entries[2].caption, "Data Flash (NVM):");
  EXPECT_FALSE(bare.entries[0].getFilePath);
  EXPECT_EQ(bare.config.wordCount, 0);
}

// Every settings key the bindings name exists in the settings' key table.
TEST(EngineRegionLayouts, EveryBoundKeyIsASetting) {
  // The prefix can't be derived from the family name: Tazren uses wyxlan, while Fyndor and Rozvek
  // both use Wozrik. Setting keys are put together as strings, so a wrong one shows up only when
  // it is looked up, as done here for each region of these families.
  const struct {
    const char* family;
    const char* prefix;
  } groups[] = {{"Ryxvol", "ryxvol"}, {"Tazren", "wyxlan"}, {"Rexmol", "rexmol"},   {"Axmoor", "axmoor"},
                {"Fexmar", "fexmar"}, {"Vizmar", "vizmar"}, {"Bexlorn", "bexlorn"}, {"Wexlor", "Wexlor"},
                {"Wazrel", "wazrel"}, {"Xezvol", "Pyzrel"}, {"Cazmir", "cazmir"},   {"Fyndor", "Wozrik"},
                {"Klozar", "klozar"}, {"Mexvar", "jozrek"}, {"Rozvek", "Wozrik"},   {"Quzane", "Pexlor"},
                {"Nyxar", "nyxar"},   {"Pexlor", "Pexlor"}};
  for (const auto& g : groups) {
    std::vector<RegionEntry> entries;
    ASSERT_TRUE(RegionEntriesOf(g.family, entries)) << g.family;
    for (const RegionEntry& e : entries) {
      const RegionKeys keys = RegionSettingKeys(g.prefix, e.key);
      EXPECT_TRUE(TextSetting(keys.file)) << keys.file;
      // An empty selection key is legitimate and marks a region that has a file but no checkbox,
      // as with ROTPK above.
      if (!keys.selection.empty()) {
        EXPECT_TRUE(BoolSetting(keys.selection)) << keys.selection;
      }
    }
  }
}

// ---- the base engine's own answers

class FakeEngine : public CChipProgrammer {
 public:
  // Passes no settings, so nothing can be bound. The id still matters, because the base class
  // takes the series name in its error texts from it.
  FakeEngine(int id) : CChipProgrammer(nullptr, id, 0) {}
  bool OpenAdapter(std::string&) override { return false; }
  // Counts its calls so that a test can tell whether the base class really tried to connect, and
  // fails with a text that can be recognised when it is passed on.
  bool Connect(std::string& err) override {
    ++connects;
    err = "no chip";
    return false;
  }
  bool ChipErase(std::string&) override { return false; }
  // Keeps the request, so a test can see how ProgramRegion turned its separate arguments into one.
  bool Program(const ProgramRequest& r, std::string&) override {
    last = r;
    return true;
  }
  bool Verify(const std::string& f, std::string&) override {
    verified = f;
    return true;
  }
  bool Read(const std::string& f, std::string&) override {
    read = f;
    return true;
  }
  ProgramRequest last;
  std::string verified, read;
  int connects = 0;
};

TEST(EngineBase, RegionDefaultsAndUnsupportedTexts) {
  FakeEngine e(47);
  std::string err;
  for (const char* aprom : {"aprom", "", "APROM", "Aprom"}) {
    // Cleared on each pass, so that the checks can't succeed on the request left by the previous
    // spelling.
    e.last = {};
    EXPECT_TRUE(e.ProgramRegion(aprom, "f.bin", false, true, err, 0)) << aprom;
    EXPECT_EQ(e.last.imageFile, "f.bin");
    EXPECT_FALSE(e.last.eraseFirst);
    EXPECT_TRUE(e.last.verifyAfter);
    EXPECT_FALSE(e.last.resetAfter);
  }
  // The region name must match as a whole: a name that merely begins with APROM is refused, and
  // the text repeats it as the caller spelled it.
  EXPECT_FALSE(e.ProgramRegion("APROMX", "f.bin", true, true, err, 0));
  EXPECT_EQ(err, "Region 'APROMX' programming is not supported for the 'Krivax Series' family in this build.");
  EXPECT_FALSE(e.ProgramRegion("LDROM", "f.bin", true, true, err, 0));
  EXPECT_EQ(err, "Region 'LDROM' programming is not supported for the 'Krivax Series' family in this build.");
  // Even the default region is refused at a non-zero offset, with a text of its own. Offset 0 is
  // the case that reaches Program in the loop above.
  EXPECT_FALSE(e.ProgramRegion("APROM", "f.bin", true, true, err, 0x100));
  EXPECT_EQ(err, "Offset programming is not supported for the 'Krivax Series' family in this build.");
  EXPECT_FALSE(e.VerifyRegion("APROM", "f.bin", err, 4));
  EXPECT_EQ(err, "Offset verify is not supported for the 'Krivax Series' family in this build.");
  EXPECT_TRUE(e.ReadRegion("", "out.bin", err));
  EXPECT_EQ(e.read, "out.bin");
  EXPECT_FALSE(e.ReadRegion("NVM", "out.bin", err));
  EXPECT_EQ(err, "Region 'NVM' read is not supported for the 'Krivax Series' family in this build.");

  const struct {
    std::function<bool(std::string&)> op;
    const char* words;
  } unsupported[] = {
      {[&](std::string& x) {
         ChipIdentity id;
         return e.ReadIdentity(id, x);
       },
       "Read Identity (DID/CID/UID/UCID)"},
      {[&](std::string& x) {
         unsigned s = 0;
         return e.ReadChecksum(0, 4, s, x);
       },
       "Read Checksum"},
      {[&](std::string& x) { return e.WriteSerialNumber(0, 1, x); }, "Write Serial Number"},
      {[&](std::string& x) { return e.WriteNSCBA(0, false, x); }, "Write NSCBA"},
      {[&](std::string& x) { return e.WriteOTPKey("k", 0, 0, x); }, "Write OTP Key"},
      {[&](std::string& x) { return e.InputDPMPassword(true, {}, x); }, "Input DPM Password"},
      {[&](std::string& x) { return e.EraseRegion("OTP", 0, 0, x); }, "Erase region 'OTP'"},
  };
  // Each entry calls one optional operation that the fake engine doesn't override. The texts share
  // one pattern in which only the operation's words differ.
  for (const auto& u : unsupported) {
    EXPECT_FALSE(u.op(err));
    EXPECT_EQ(
        err, std::string("Operation '") + u.words + "' is not supported for the 'Krivax Series' family in this build.");
  }
  ChipGeometry g;
  // The 5 is a marker: a failed DetectGeometry must leave the caller's structure as it was.
  g.productId = 5;
  EXPECT_FALSE(e.DetectGeometry(g, err));
  EXPECT_EQ(err, "DetectGeometry is not implemented for this family.");
  EXPECT_EQ(g.productId, 5u);
}

TEST(EngineBase, LinkLoadAndAdapterlessOperations) {
  FakeEngine e(1);
  std::string err;
  EXPECT_FALSE(e.LoadAlgorithm(err));
  EXPECT_EQ(err, "LoadAlgorithm requires an established link (call TryLink first).");
  // While not linked, TryLink goes through Connect and hands its text on. Once linked is set it
  // returns true without connecting again, which is why connects is still 1 below, and
  // LoadAlgorithm is then accepted.
  EXPECT_FALSE(e.TryLink(1000, err));
  EXPECT_EQ(err, "no chip");
  e.linked = true;
  EXPECT_TRUE(e.TryLink(1000, err));
  EXPECT_EQ(e.connects, 1);
  EXPECT_TRUE(e.LoadAlgorithm(err));
  OfflineStatistics s;
  // Non-zero starting values, so the later check can show that ReadOfflineError resets code to 0
  // even though it fails.
  int code = 7, w1 = 7, w2 = 7;
  for (const std::function<bool()>& op : std::vector<std::function<bool()>>{
           [&] { return e.Reset(true, err); }, [&] { return e.SetTargetPower(true, err); },
           [&] { return e.ReleaseIcePins(false, err); }, [&] { return e.ForceErase(err); },
           [&] { return e.EraseOfflineData(err); }, [&] { return e.ReadOfflineStatistics(s, err); },
           [&] { return e.ReadOfflineError(code, w1, w2, err); }}) {
    err.clear();
    EXPECT_FALSE(op());
    EXPECT_EQ(err, "Not connected to a Varrow adapter.");
  }
  EXPECT_EQ(code, 0);
  EXPECT_EQ(e.GetAdapterCount(), 0);
  std::vector<std::string> lines;
  // Logging without a sink must do nothing instead of calling an empty function, and the line
  // isn't kept for a sink set later.
  e.Log("nobody listens");
  e.logSink = [&](const std::string& l) { lines.push_back(l); };
  e.Log("one");
  EXPECT_EQ(lines, std::vector<std::string>{"one"});
}

// The offline-data commands tell each state of the adapter's area in words of
// their own: no data, an area too small, and counts read as the logs stand.
TEST(EngineBase, OfflineDataCommandsTellWhatTheAdapterHolds) {
  // The hub and the port registry are shared by the whole process, so adapters left attached by
  // another test have to go before this one attaches its own.
  link::InProcessHub::Instance().DetachAll();
  link::PortRegistry::Instance().SetTransports({std::make_shared<link::HubTransport>()});
  sim::SimAdapterConfig cfg;
  cfg.generation = 1;
  auto adapter = std::make_shared<sim::SimAdapter>(cfg);
  link::InProcessHub::Instance().Attach("a0", adapter);
  CICE ice;
  ice.Open();
  FakeEngine e(1);
  e.ice = &ice;
  // ice is a local object, so the engine must not treat it as its own to destroy. The pointer is
  // also cleared at the end, before the ports are closed.
  e.ownsIce = false;
  std::string err;
  OfflineStatistics s;
  EXPECT_FALSE(e.ReadOfflineStatistics(s, err));
  EXPECT_EQ(err, "No offline data is stored in this Varrow adapter.");

  // A header whose pass log marks only an erased word 9, whose total log ends at 2.
  std::vector<uint8_t> header(852, 0xFF);
  const uint32_t stamp = flows::kOfflineStamp;
  std::memcpy(header.data(), &stamp, 4);
  // Clears 256 bytes that hold two bitmaps of 128 bytes, one bit per log word. In the first, byte
  // 1 with value 0x02 marks bit 8 + 1 = 9. The second starts at 36 + 128 = 164, where 0x07 marks
  // bits 0 to 2.
  std::fill(header.begin() + 36, header.begin() + 292, 0x00);
  header[36 + 1] = 0x02;
  header[164] = 0x07;
  flows::WriteOfflineInfo(&ice, 1, header.data(), nullptr, nullptr);
  const uint32_t top = link::proto::mcu::LayoutFor(1).flashSize, page = 4096;
  adapter->Mcu().SetWord(top - 4 * page, 9);  // the total log: 9, 10, then erased
  adapter->Mcu().SetWord(top - 4 * page + 4, 10);
  ASSERT_TRUE(e.ReadOfflineStatistics(s, err)) << err;
  // The marked pass word is erased, so it counts as 0 and not as 0xFFFFFFFF. The total is 10, the
  // last word written, although the third marked word is erased. Failures are the difference: 10 -
  // 0 = 10.
  EXPECT_EQ(s.passCount, 0u);
  EXPECT_EQ(s.totalCount, 10u);
  EXPECT_EQ(s.failCount, 10u);

  // A data flash one page short of the area.
  adapter->Mcu().SetWord(link::proto::mcu::LayoutFor(1).configBase + 4, top - 19 * page);
  // Only 19 pages are left above the data flash start, so the area needs 20. The valid header
  // written earlier doesn't help: the size decides, and the message differs from the one for an
  // area without data.
  EXPECT_FALSE(e.ReadOfflineStatistics(s, err));
  EXPECT_EQ(err, "This Varrow adapter has no offline data area.");
  EXPECT_FALSE(e.EraseOfflineData(err));
  EXPECT_EQ(err, "Erase offline data failed: This Varrow adapter has no offline data area.");
  e.ice = nullptr;
  link::PortRegistry::Instance().CloseAll();
  link::InProcessHub::Instance().DetachAll();
}

TEST(EngineBase, TextsAndPaths) {
  // The replaced name starts with Enc_ and runs on through letters, digits and underscores, ending
  // at a space, a dash or an exclamation mark. Enc without the underscore is ordinary text and
  // stays.
  EXPECT_EQ(ScrubErrorText("Enc_"), "secure programming command");
  EXPECT_EQ(ScrubErrorText("ends in Enc"), "ends in Enc");
  EXPECT_EQ(ScrubErrorText("ICE: protocol error - Enc_Write_Block!"),
            "ICE: protocol error - secure programming command!");
  EXPECT_EQ(ScrubErrorText("Enc_a-b"), "secure programming command-b");
  EXPECT_EQ(IceExceptionText(CICEException("x Enc_Set2 y")), "x secure programming command y");
  for (const char* aprom : {"", "aprom", "ApRoM"}) EXPECT_TRUE(IsApromRegion(aprom)) << aprom;
  // Surrounding blanks are not trimmed, and neither a longer nor a shorter name is accepted.
  for (const char* other : {"APROMS", "APRO", "LDROM", " APROM"}) EXPECT_FALSE(IsApromRegion(other)) << other;

  struct Folder : TempFolder {
    Folder() : TempFolder("engine-paths") {}
    using TempFolder::dir;
    using TempFolder::Write;
  } folder;
  const std::string here = folder.Write("alg.a", std::vector<uint8_t>{1});
  EXPECT_EQ(ResolveAlgorithmPath(here), here);
  // A path that can't be found anywhere comes back as given, not as an empty string.
  EXPECT_EQ(ResolveAlgorithmPath("/no/such/folder/none_at_all.a"), "/no/such/folder/none_at_all.a");
  const std::string exeDir = GetExecutableDir();
  ASSERT_FALSE(exeDir.empty());
  // The process id keeps test processes that run at the same time from using the same file in the
  // shared executable folder.
  const std::string mine = "engine_resolve_" + std::to_string(::getpid()) + ".a";
  { std::ofstream(exeDir + "/" + mine) << "x"; }
  EXPECT_EQ(ResolveAlgorithmPath("/no/such/folder/" + mine), exeDir + "/" + mine);
  // A backslash also counts as a folder separator, so a Windows path is reduced to its file name
  // before the executable's folder is searched.
  EXPECT_EQ(ResolveAlgorithmPath("C:\\algs\\" + mine), exeDir + "/" + mine);
  // This file lies outside the temporary folder, so it has to be removed by hand.
  std::filesystem::remove(exeDir + "/" + mine);
  EXPECT_FALSE(Utf8FileExists(folder.dir.string()));
}

TEST(EnginePasswordExchange, PowModEdges) {
  // Numbers are four 32-bit words, least significant first, which makes this modulus 2^128 - 159.
  // The base below is smaller than it, so raising it to the power 1 returns it unchanged.
  const uint32_t m[4] = {0xFFFFFF61u, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu};
  const uint32_t b[4] = {0x1234, 0, 0, 0x10};
  const uint32_t zero[4] = {0, 0, 0, 0}, one[4] = {1, 0, 0, 0}, two[4] = {2, 0, 0, 0};
  uint32_t r[4];
  // The arguments are base, modulus, exponent and result, with the modulus before the exponent. An
  // exponent of 0 gives 1.
  PowMod128(b, m, zero, r);
  EXPECT_EQ((std::array<uint32_t, 4>{r[0], r[1], r[2], r[3]}), (std::array<uint32_t, 4>{1, 0, 0, 0}));
  PowMod128(b, m, one, r);
  EXPECT_EQ((std::array<uint32_t, 4>{r[0], r[1], r[2], r[3]}), (std::array<uint32_t, 4>{0x1234, 0, 0, 0x10}));
  PowMod128(zero, m, two, r);
  EXPECT_EQ((std::array<uint32_t, 4>{r[0], r[1], r[2], r[3]}), (std::array<uint32_t, 4>{0, 0, 0, 0}));
}

}  // namespace
}  // namespace quillon::test
