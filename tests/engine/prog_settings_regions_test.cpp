// quillon-prog -P given no file: the family engine programs every region the
// settings enable, each from its own file, and the CONFIG words with them;
// what it claims is checked in the simulated chip.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

#include "engine/engine_factory.hpp"
#include "engine/prog_command.hpp"
#include "engine/session_engine.hpp"
#include "link/hub_transport.hpp"
#include "sim/parts/part_chip.hpp"
#include "sim/sim_adapter.hpp"
#include "sim/target/sim_target.hpp"
#include "tests/engine/prog_sim_fixture.hpp"
#include "tests/support/hub_link.hpp"
#include "tests/support/intel_hex.hpp"
#include "tests/support/random_bytes.hpp"

namespace quillon::test {
namespace {
namespace settings_regions {

namespace fs = std::filesystem;

std::string WordHex(uint32_t v) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08X", v);
  return text;
}

std::vector<uint8_t> LittleEndian(const std::vector<uint32_t>& words) {
  std::vector<uint8_t> bytes;
  for (uint32_t w : words)
    for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<uint8_t>(w >> (8 * i)));
  return bytes;
}

// The lines quillon-prog wrote, without its name before each.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    const std::string prefix = "quillon-prog: ";
    lines.push_back(line.rfind(prefix, 0) == 0 ? line.substr(prefix.size()) : line);
  }
  return lines;
}

// Whether `wanted` appear in `lines` in this order (others between them).
bool InOrder(const std::vector<std::string>& lines, const std::vector<std::string>& wanted) {
  size_t at = 0;
  for (const std::string& line : lines)
    if (at < wanted.size() && line == wanted[at]) ++at;
  return at == wanted.size();
}

struct SettingsRegionsCase {
  const char* family;  // --family, and the simulated chip's name
  int familyId;        // the engine table's id of the family
  std::vector<uint32_t> config;
  // The family's CONFIG words in its settings.
  std::function<void(CAppConfig_All&, const std::vector<uint32_t>&)> setConfig;
  // CONFIG words that lock the family's chips (empty: they have no lock bits).
  std::vector<uint32_t> lockConfig;
};

void PrintTo(const SettingsRegionsCase& c, std::ostream* os) { *os << c.family; }

// Base: ::testing::Test, or ::testing::TestWithParam<> for the families' table.
template <class Base>
class SettingsRegionsChip : public ProgSimTest<Base> {
 protected:
  SettingsRegionsChip() : ProgSimTest<Base>("quillon-prog-settings-regions") {}
  bool Attach(const std::string& chipName) {
    const std::optional<sim::ChipProfile> profile = sim::FindChip(chipName);
    if (!profile) return false;
    profile_ = *profile;
    sim::SimAdapterConfig config;
    config.adapterId = 0x63000000u | (static_cast<uint32_t>(::getpid()) & 0xFFFF) << 4 | 0x3;
    adapterId_ = config.adapterId;
    this->AttachChip(profile_, config);
    return true;
  }
  int Prog(const std::string& family, std::vector<std::string> args) {
    args.insert(args.begin(), {"--family", family, "--adapter-id", WordHex(adapterId_)});
    return ProgSimTest<Base>::Prog(args);
  }
  // Settings that enable the regions named, each with the file given, through
  // the family engine's own region list (the settings it reads back).
  std::string WriteSettings(CAppConfig_All& settings, int familyId,
                            const std::vector<std::pair<std::string, std::string>>& files, bool config) {
    std::unique_ptr<engine::CChipProgrammer> programmer;
    engine::CreateChipProgrammer(programmer, familyId, 0, &settings);
    if (!programmer) return std::string();
    engine::RegionList regions = programmer->GetRegions();
    for (engine::RegionEntry& e : regions.entries) {
      const bool isConfig = e.key == "CONFIG";
      bool enable = isConfig && config;
      for (const auto& [key, file] : files)
        if (e.key == key) {
          enable = true;
          if (e.setFilePath) e.setFilePath(file);
        }
      if (e.setSelected) e.setSelected(enable);
    }
    const std::string path = this->PathOf("settings.lua");
    return settings.Save(path.c_str()) ? path : std::string();
  }
  bool ImagesBuilt() const { return fs::exists(fs::path(QUILLON_BINARY_DIR) / "FlashAlgorithm_Krivax.a"); }

  HubLink link_{20};
  sim::ChipProfile profile_;
  uint32_t adapterId_ = 0;
};

class ProgSettingsRegions : public SettingsRegionsChip<::testing::TestWithParam<SettingsRegionsCase>> {};
class ProgSettingsRegionsNovrix : public SettingsRegionsChip<::testing::Test> {};
class ProgSettingsRegionsPart : public SettingsRegionsChip<::testing::Test> {};

// APROM and LDROM from their files and the CONFIG words: each lands at its
// region's address in the chip, and the run's lines come in the order the
// engine takes its steps.
TEST_P(ProgSettingsRegions, ProgramsEachEnabledRegionFromItsFileAndTheConfigWords) {
  if (!ImagesBuilt()) GTEST_SKIP() << "target images not built";
  const SettingsRegionsCase& c = GetParam();
  ASSERT_TRUE(Attach(c.family));
  const sim::ChipRegion* aprom = profile_.FindRegion("APROM");
  const sim::ChipRegion* ldrom = profile_.FindRegion("LDROM");
  const sim::ChipRegion* config = profile_.FindRegion("CONFIG");
  ASSERT_NE(aprom, nullptr);
  ASSERT_NE(ldrom, nullptr);
  ASSERT_NE(config, nullptr);
  const std::vector<uint8_t> main = Bytes(0x1234, 61), loader = Bytes(0x200, 62);
  CAppConfig_All settings;
  ASSERT_TRUE(engine::LoadEngineSettings(settings));
  c.setConfig(settings, c.config);
  const std::string file =
      WriteSettings(settings, c.familyId, {{"APROM", Write("a.bin", main)}, {"LDROM", Write("l.bin", loader)}}, true);
  ASSERT_FALSE(file.empty());

  ASSERT_EQ(Prog(c.family, {"--config", file, "-P"}), engine::kExitOk) << err_.str();
  EXPECT_EQ(chip_->Peek(aprom->base, static_cast<uint32_t>(main.size())), main);
  EXPECT_EQ(chip_->Peek(ldrom->base, static_cast<uint32_t>(loader.size())), loader);
  const std::vector<uint8_t> words = LittleEndian(c.config);
  EXPECT_EQ(chip_->Peek(config->base, static_cast<uint32_t>(words.size())), words);
  const std::vector<std::string> lines = Lines(err_.str());
  // A chip that erases a region whole tells no sector erase.
  const bool whole = err_.str().find("erasing each region it programs whole") != std::string::npos;
  const std::string erased = whole ? "Erase complete." : "Sector erase complete.";
  EXPECT_TRUE(InOrder(
      lines, {"Connecting to target MCU...", "Target MCU connected.", "Loading algorithm (with password exchange)...",
              whole ? "Erasing each region..." : "Erasing sectors per region...", erased}))
      << err_.str();
  // Each region named once, between the erase and the end of the writing, in
  // the order the family writes them (its CONFIG words first).
  for (const char* region : {"APROM", "LDROM", "CONFIG"})
    EXPECT_TRUE(InOrder(
        lines, {erased, std::string("Programming region: ") + region, "Flash region programming complete.",
                "Verifying regions...", "Verify OK: APROM", "Verify OK: LDROM", "All selected regions completed."}))
        << region << "\n"
        << err_.str();
  EXPECT_EQ(lines.back(), "Programming flash, OK!") << err_.str();
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "Verify OK: CONFIG"), 0) << err_.str();
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "Erasing flash (chip erase)..."), 0) << err_.str();
}

// Settings that enable no region: nothing is erased, and the run says where
// the regions are chosen.
TEST_P(ProgSettingsRegions, NoRegionEnabledIsRefusedAndTheChipKept) {
  if (!ImagesBuilt()) GTEST_SKIP() << "target images not built";
  const SettingsRegionsCase& c = GetParam();
  ASSERT_TRUE(Attach(c.family));
  const sim::ChipRegion* aprom = profile_.FindRegion("APROM");
  ASSERT_NE(aprom, nullptr);
  const std::vector<uint8_t> kept = Bytes(0x400, 63);
  ASSERT_TRUE(chip_->Load(aprom->base, kept));
  CAppConfig_All settings;
  ASSERT_TRUE(engine::LoadEngineSettings(settings));
  const std::string file = WriteSettings(settings, c.familyId, {}, false);
  ASSERT_FALSE(file.empty());

  ASSERT_EQ(Prog(c.family, {"--config", file, "-P"}), engine::kExitFailed) << err_.str();
  EXPECT_NE(err_.str().find("No region selected to program (check region checkboxes/files)."), std::string::npos)
      << err_.str();
  EXPECT_EQ(chip_->Peek(aprom->base, static_cast<uint32_t>(kept.size())), kept);
}

// A region ticked in the settings without a file (stored empty, which reads
// back as the settings' folder): the run is refused before anything is
// erased, naming that region, not as a folder that does not read; the other
// region's file is not written either.
TEST_P(ProgSettingsRegions, ARegionTickedWithoutAFileIsRefusedByName) {
  if (!ImagesBuilt()) GTEST_SKIP() << "target images not built";
  const SettingsRegionsCase& c = GetParam();
  ASSERT_TRUE(Attach(c.family));
  const sim::ChipRegion* aprom = profile_.FindRegion("APROM");
  const sim::ChipRegion* ldrom = profile_.FindRegion("LDROM");
  ASSERT_NE(aprom, nullptr);
  ASSERT_NE(ldrom, nullptr);
  const std::vector<uint8_t> kept = Bytes(0x400, 66), keptLoader = Bytes(0x100, 67);
  ASSERT_TRUE(chip_->Load(aprom->base, kept));
  ASSERT_TRUE(chip_->Load(ldrom->base, keptLoader));
  struct Ticked {
    std::vector<std::pair<std::string, std::string>> files;
    const char* refusal;
  };
  const std::string main = Write("a.bin", Bytes(0x200, 68));
  const Ticked cases[] = {
      {{{"APROM", main}, {"LDROM", ""}},
       "failed: LDROM is ticked in the settings but names no file: choose its file in "},
      {{{"APROM", ""}, {"LDROM", ""}},
       "failed: APROM, LDROM are ticked in the settings but name no file: choose their files in "},
  };
  for (const Ticked& t : cases) {
    SCOPED_TRACE(t.refusal);
    CAppConfig_All settings;
    ASSERT_TRUE(engine::LoadEngineSettings(settings));
    const std::string file = WriteSettings(settings, c.familyId, t.files, false);
    ASSERT_FALSE(file.empty());
    EXPECT_EQ(Prog(c.family, {"--config", file, "-P"}), engine::kExitFailed) << err_.str();
    EXPECT_NE(err_.str().find(std::string(t.refusal) + file + " or untick "), std::string::npos) << err_.str();
    EXPECT_EQ(err_.str().find("directory"), std::string::npos) << err_.str();
    EXPECT_EQ(chip_->Peek(aprom->base, static_cast<uint32_t>(kept.size())), kept);
    EXPECT_EQ(chip_->Peek(ldrom->base, static_cast<uint32_t>(keptLoader.size())), keptLoader);
  }
}

// Each region takes its share of the writing's 30 to 80 by its bytes, in the
// order the run writes them: 3000 and 1000 bytes end their shares at 67 and
// 79 (APROM first) or at 42 and 79 (LDROM first), never at 80.
TEST_P(ProgSettingsRegions, EachRegionTakesItsShareOfTheProgress) {
  if (!ImagesBuilt()) GTEST_SKIP() << "target images not built";
  const SettingsRegionsCase& c = GetParam();
  ASSERT_TRUE(Attach(c.family));
  CAppConfig_All settings;
  ASSERT_TRUE(engine::LoadEngineSettings(settings));
  const std::string file = WriteSettings(
      settings, c.familyId,
      {{"APROM", Write("a3000.bin", Bytes(3000, 64))}, {"LDROM", Write("l1000.bin", Bytes(1000, 65))}}, false);
  ASSERT_FALSE(file.empty());

  ASSERT_EQ(Prog(c.family, {"--config", file, "--json", "-P"}), engine::kExitOk) << err_.str();
  std::vector<int> percents;
  std::istringstream records(out_.str());
  for (std::string line; std::getline(records, line);) {
    const size_t at = line.find("\"percent\":");
    if (line.find("\"type\":\"progress\"") != std::string::npos && at != std::string::npos)
      percents.push_back(std::stoi(line.substr(at + 10)));
  }
  const std::vector<std::string> lines = Lines(err_.str());
  const auto aprom = std::find(lines.begin(), lines.end(), "Programming region: APROM");
  const auto ldrom = std::find(lines.begin(), lines.end(), "Programming region: LDROM");
  ASSERT_NE(aprom, lines.end()) << err_.str();
  ASSERT_NE(ldrom, lines.end()) << err_.str();
  const int firstEnd = aprom < ldrom ? 67 : 42;
  EXPECT_TRUE(std::is_sorted(percents.begin(), percents.end())) << out_.str();
  EXPECT_NE(std::find(percents.begin(), percents.end(), firstEnd), percents.end()) << out_.str();
  EXPECT_NE(std::find(percents.begin(), percents.end(), 79), percents.end()) << out_.str();
  EXPECT_EQ(std::find(percents.begin(), percents.end(), 80), percents.end()) << out_.str();
  EXPECT_EQ(std::count_if(percents.begin(), percents.end(), [](int p) { return p > 79 && p < 88; }), 0) << out_.str();
}

// The settings' region files are read as -P FILE reads its file, by the one
// image reader: an Intel HEX file's records land at their own addresses (never
// its text), a pipe is read as its data comes; a file larger than its region
// by one page, a HEX text whose records lie 256 MiB apart, a sparse file of
// gigabytes and an endless device are refused before anything is erased. The
// chip holds the decoded bytes at each region's address, and nothing beyond
// the regions written changes. One chip for all rows.
TEST_P(ProgSettingsRegions, RegionFilesAreReadAsImagesWithinTheirRegion) {
  if (!ImagesBuilt()) GTEST_SKIP() << "target images not built";
  const SettingsRegionsCase& c = GetParam();
  ASSERT_TRUE(Attach(c.family));
  const sim::ChipRegion* aprom = profile_.FindRegion("APROM");
  const sim::ChipRegion* ldrom = profile_.FindRegion("LDROM");
  ASSERT_NE(aprom, nullptr);
  ASSERT_NE(ldrom, nullptr);
  const uint32_t page = aprom->pageSize ? aprom->pageSize : 512;
  const std::vector<uint8_t> main = Bytes(0x300, 71), loader = Bytes(0x120, 72);
  const std::string sparse = PathOf("sparse.bin");
  { std::ofstream(sparse, std::ios::binary).put('\x5A'); }
  fs::resize_file(sparse, 5ull << 30);
  const std::string fifo = PathOf("aprom.fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  struct Row {
    const char* what;
    std::string aprom, ldrom;  // the files the settings name (empty: region not enabled)
    bool ok;
    std::vector<uint8_t> apromHolds;  // what the APROM then holds from its start (ok rows)
    std::vector<uint8_t> ldromHolds;
    const char* said;  // a text of the run's (refusals)
    bool feedFifo = false;
  };
  const std::vector<uint8_t> tooLarge = Bytes(aprom->size + page, 73);
  const std::vector<uint8_t> loaderTooLarge = Bytes(ldrom->size + (ldrom->pageSize ? ldrom->pageSize : page), 74);
  const Row rows[] = {
      {"APROM as Intel HEX, LDROM binary", Write("a.hex", IntelHex(main, aprom->base)), Write("l.bin", loader), true,
       main, loader, nullptr},
      {"APROM binary, LDROM as Intel HEX", Write("a2.bin", loader), Write("l.hex", IntelHex(main, ldrom->base)), true,
       loader, main, nullptr},
      {"APROM larger than its region by one page", Write("big.bin", tooLarge), "", false, {}, {}, "bytes, more than"},
      {"LDROM as HEX larger than its region by one page",
       "",
       Write("lbig.hex", IntelHex(loaderTooLarge, ldrom->base)),
       false,
       {},
       {},
       "bytes, more than"},
      {"a HEX text with records 256 MiB apart",
       Write("far.hex", IntelHexData({1, 2, 3, 4}, 0) + IntelHexData(Bytes(16, 75), 0x0FFFFFF0u) + IntelHexEnd()),
       "",
       false,
       {},
       {},
       "bytes, more than"},
      {"a sparse file of 5 GiB", sparse, "", false, {}, {}, "5368709120 bytes, more than"},
      {"/dev/zero", "/dev/zero", "", false, {}, {}, "a character device, not an image file"},
      {"APROM from a pipe", fifo, "", true, main, {}, nullptr, true},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    const std::vector<uint8_t> apromBefore = chip_->Peek(aprom->base, aprom->size);
    const std::vector<uint8_t> ldromBefore = chip_->Peek(ldrom->base, ldrom->size);
    CAppConfig_All settings;
    ASSERT_TRUE(engine::LoadEngineSettings(settings));
    std::vector<std::pair<std::string, std::string>> files;
    if (!r.aprom.empty()) files.push_back({"APROM", r.aprom});
    if (!r.ldrom.empty()) files.push_back({"LDROM", r.ldrom});
    const std::string file = WriteSettings(settings, c.familyId, files, false);
    ASSERT_FALSE(file.empty());
    std::thread feeder;
    if (r.feedFifo)
      feeder = std::thread([&] {
        std::ofstream(fifo, std::ios::binary)
            .write(reinterpret_cast<const char*>(main.data()), static_cast<std::streamsize>(main.size()));
      });
    const int code = Prog(c.family, {"--config", file, "-P"});
    if (feeder.joinable()) feeder.join();
    const std::vector<uint8_t> apromAfter = chip_->Peek(aprom->base, aprom->size);
    const std::vector<uint8_t> ldromAfter = chip_->Peek(ldrom->base, ldrom->size);
    if (!r.ok) {
      EXPECT_EQ(code, engine::kExitFailed) << Said();
      EXPECT_NE(err_.str().find(r.said), std::string::npos) << Said();
      EXPECT_EQ(err_.str().find("Verify OK"), std::string::npos) << Said();
      EXPECT_TRUE(apromAfter == apromBefore) << "the APROM changed";
      EXPECT_TRUE(ldromAfter == ldromBefore) << "the LDROM changed";
      continue;
    }
    ASSERT_EQ(code, engine::kExitOk) << Said();
    // Each region written holds its image from its start; past the pages the
    // image takes it is as it was (a chip that erases a region whole: erased).
    const bool whole = err_.str().find("erasing each region it programs whole") != std::string::npos;
    auto check = [&](const char* name, const sim::ChipRegion& region, const std::vector<uint8_t>& holds,
                     const std::vector<uint8_t>& before, const std::vector<uint8_t>& after) {
      SCOPED_TRACE(name);
      if (holds.empty()) {
        EXPECT_TRUE(after == before) << "changed though not enabled";
        return;
      }
      EXPECT_EQ(std::vector<uint8_t>(after.begin(), after.begin() + static_cast<std::ptrdiff_t>(holds.size())), holds);
      const uint32_t unit = region.pageSize ? region.pageSize : page;
      const size_t end = (holds.size() + unit - 1) / unit * unit;
      for (size_t i = end; i < after.size(); ++i)
        if (after[i] != (whole ? 0xFF : before[i])) {
          ADD_FAILURE() << "byte " << i << " past the image changed";
          break;
        }
    };
    check("APROM", *aprom, r.apromHolds, apromBefore, apromAfter);
    check("LDROM", *ldrom, r.ldromHolds, ldromBefore, ldromAfter);
  }
}

// CONFIG words with lock bits in the settings are written only with --lock,
// as -W CFG writes them: refused before anything is erased, the chip's
// regions and CONFIG words kept and the chip unlocked; with --lock they are
// written. Words without lock bits need no --lock.
TEST_P(ProgSettingsRegions, LockWordsOfTheSettingsNeedLock) {
  if (!ImagesBuilt()) GTEST_SKIP() << "target images not built";
  const SettingsRegionsCase& c = GetParam();
  ASSERT_TRUE(Attach(c.family));
  const sim::ChipRegion* aprom = profile_.FindRegion("APROM");
  const sim::ChipRegion* config = profile_.FindRegion("CONFIG");
  ASSERT_NE(aprom, nullptr);
  ASSERT_NE(config, nullptr);
  const std::vector<uint8_t> image = Bytes(0x200, 76);
  struct Row {
    const char* what;
    std::vector<uint32_t> words;
    bool lock;
    bool ok;
  };
  std::vector<Row> rows = {{"words without lock bits", c.config, false, true}};
  if (!c.lockConfig.empty()) {
    rows.push_back({"lock words without --lock", c.lockConfig, false, false});
    rows.push_back({"lock words with --lock", c.lockConfig, true, true});
  }
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    const std::vector<uint8_t> apromBefore = chip_->Peek(aprom->base, aprom->size);
    const std::vector<uint8_t> configBefore = chip_->Peek(config->base, config->size);
    CAppConfig_All settings;
    ASSERT_TRUE(engine::LoadEngineSettings(settings));
    c.setConfig(settings, r.words);
    const std::string file = WriteSettings(settings, c.familyId, {{"APROM", Write("a.bin", image)}}, true);
    ASSERT_FALSE(file.empty());
    std::vector<std::string> args = {"--config", file};
    if (r.lock) args.push_back("--lock");
    args.push_back("-P");
    const int code = Prog(c.family, args);
    if (!r.ok) {
      EXPECT_EQ(code, engine::kExitFailed) << Said();
      EXPECT_NE(err_.str().find("Give --lock to write them; nothing was written."), std::string::npos) << Said();
      EXPECT_EQ(err_.str().find("Programming flash, OK!"), std::string::npos) << Said();
      EXPECT_EQ(chip_->Peek(aprom->base, aprom->size), apromBefore);
      EXPECT_EQ(chip_->Peek(config->base, config->size), configBefore);
      EXPECT_FALSE(chip_->IsLocked());
      continue;
    }
    ASSERT_EQ(code, engine::kExitOk) << Said();
    EXPECT_EQ(chip_->Peek(aprom->base, static_cast<uint32_t>(image.size())), image);
    const std::vector<uint8_t> words = LittleEndian(r.words);
    EXPECT_EQ(chip_->Peek(config->base, static_cast<uint32_t>(words.size())), words);
  }
}

template <size_t N>
std::function<void(CAppConfig_All&, const std::vector<uint32_t>&)> History(
    config::ConfigHistory<N> CAppConfig_All::*member) {
  return [member](CAppConfig_All& c, const std::vector<uint32_t>& words) {
    std::array<uint32_t, N> w;
    std::copy_n(words.begin(), N, w.begin());
    (c.*member).push_front(w);
  };
}

INSTANTIATE_TEST_SUITE_P(TemplateFamilies, ProgSettingsRegions,
                         ::testing::Values(SettingsRegionsCase{"Sylvex",
                                                               36,
                                                               {0xFF7FFFFFu, 0xFFFFFFFFu},
                                                               History(&CAppConfig_All::axmoor_config_history),
                                                               {0xFF7FFFFDu, 0xFFFFFFFFu}},
                                           SettingsRegionsCase{"Krivax",
                                                               47,
                                                               {0xFF7FFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu},
                                                               History(&CAppConfig_All::jozrek_config_history),
                                                               {}},
                                           SettingsRegionsCase{"Pravex",
                                                               8,
                                                               {0xFF7FFFFFu, 0xFFFFFFFFu},
                                                               History(&CAppConfig_All::pravex_config_history),
                                                               {0xFFFFFFFDu, 0xFFFFFFFFu}},
                                           SettingsRegionsCase{"Azkelor",
                                                               24,
                                                               {0xFF7FFFFFu, 0xFFFFFFFFu},
                                                               History(&CAppConfig_All::azkelor_config_history),
                                                               {0xFF7FFFFDu, 0xFFFFFFFFu}}),
                         [](const ::testing::TestParamInfo<SettingsRegionsCase>& info) {
                           return std::string(info.param.family);
                         });

// The family's settings choose the whole-chip erase: the chip is erased whole
// before the regions (or the image -P FILE names) are written, the pages no
// region covers too; without it only the regions' pages are erased.
TEST_F(ProgSettingsRegionsNovrix, TheWholeChipEraseOfTheSettingsErasesTheOtherPages) {
  if (!ImagesBuilt()) GTEST_SKIP() << "target images not built";
  for (const bool whole : {false, true}) {
    SCOPED_TRACE(whole ? "whole-chip erase" : "page erase");
    for (const bool named : {false, true}) {
      SCOPED_TRACE(named ? "-P FILE" : "-P");
      ASSERT_TRUE(Attach("Novrix"));
      const sim::ChipRegion* aprom = profile_.FindRegion("APROM");
      ASSERT_NE(aprom, nullptr);
      const uint32_t far = aprom->base + aprom->size / 2;
      const std::vector<uint8_t> other = Bytes(0x800, 66), image = Bytes(0x900, 67);
      ASSERT_TRUE(chip_->Load(far, other));
      CAppConfig_All settings;
      ASSERT_TRUE(engine::LoadEngineSettings(settings));
      settings.TavrelM33_program_option_erase_all = whole;
      const std::string imageFile = Write("n.bin", image);
      const std::string file = WriteSettings(settings, 79, {{"APROM", imageFile}}, false);
      ASSERT_FALSE(file.empty());

      std::vector<std::string> args = {"--config", file, "-P"};
      if (named) args.push_back(imageFile);
      ASSERT_EQ(Prog("Novrix", args), engine::kExitOk) << err_.str();
      EXPECT_EQ(chip_->Peek(aprom->base, static_cast<uint32_t>(image.size())), image);
      EXPECT_EQ(chip_->Peek(far, static_cast<uint32_t>(other.size())),
                whole ? std::vector<uint8_t>(other.size(), 0xFF) : other);
      const std::vector<std::string> lines = Lines(err_.str());
      if (named) {
        // The one image's road: the chip erase, then the algorithm loaded again.
        EXPECT_EQ(std::count(lines.begin(), lines.end(), "Erasing flash (chip erase)..."), whole ? 1 : 0) << err_.str();
        EXPECT_EQ(std::count(lines.begin(), lines.end(), "Sector erase complete."), whole ? 0 : 1) << err_.str();
      } else if (whole) {
        EXPECT_TRUE(InOrder(lines, {"Target MCU connected.", "Erasing flash (chip erase)...",
                                    "Erase complete. Reloading algorithm...", "Programming region: APROM",
                                    "Flash region programming complete.", "All selected regions completed."}))
            << err_.str();
        EXPECT_EQ(std::count(lines.begin(), lines.end(), "Sector erase complete."), 0) << err_.str();
        EXPECT_EQ(std::count(lines.begin(), lines.end(), "Erasing sectors per region..."), 0) << err_.str();
      } else {
        EXPECT_TRUE(InOrder(lines, {"Target MCU connected.", "Loading algorithm (with password exchange)...",
                                    "Erasing sectors per region...", "Sector erase complete.",
                                    "Programming region: APROM", "All selected regions completed."}))
            << err_.str();
        EXPECT_EQ(std::count(lines.begin(), lines.end(), "Erasing flash (chip erase)..."), 0) << err_.str();
      }
      link::InProcessHub::Instance().DetachAll();
    }
  }
}

// Regions the settings tick that the engine's list of the chip does not
// write (the second bank, the non-secure flash, the secure OTP): each is named in a warning
// line, never passed over in silence while the run says OK; the APROM is
// programmed and its neighbours keep what they held.
TEST_F(ProgSettingsRegionsNovrix, RegionsTickedThatTheEngineDoesNotWriteAreNamed) {
  if (!ImagesBuilt()) GTEST_SKIP() << "target images not built";
  ASSERT_TRUE(Attach("Novrix"));
  const sim::ChipRegion* aprom = profile_.FindRegion("APROM");
  ASSERT_NE(aprom, nullptr);
  const std::vector<uint8_t> image = Bytes(0x300, 120);
  const std::string imageFile = Write("aprom.bin", image), other = Write("other.bin", Bytes(0x100, 121));
  struct Ticked {
    const char* name;
    bool CAppConfig_All::*program;
    std::string CAppConfig_All::*file;
  };
  const Ticked ticked[] = {
      {"APROM BANK1", &CAppConfig_All::TavrelM33_program_aprom_bank1, &CAppConfig_All::TavrelM33_file_aprom_bank1},
      {"APROM_NS", &CAppConfig_All::TavrelM33_program_apromns, &CAppConfig_All::TavrelM33_file_apromns},
      {"APROM_NS BANK1", &CAppConfig_All::TavrelM33_program_apromns_bank1,
       &CAppConfig_All::TavrelM33_file_apromns_bank1},
      // The secure OTP is the window's alone, with its own question.
      {"SOTP", &CAppConfig_All::TavrelM33_program_sotp, &CAppConfig_All::TavrelM33_file_sotp},
  };
  for (const Ticked& t : ticked) {
    SCOPED_TRACE(t.name);
    const std::vector<uint8_t> held = Bytes(aprom->size, 122);
    ASSERT_TRUE(chip_->Load(aprom->base, held));
    CAppConfig_All settings;
    ASSERT_TRUE(engine::LoadEngineSettings(settings));
    settings.*(t.program) = true;
    settings.*(t.file) = other;
    const std::string file = WriteSettings(settings, 79, {{"APROM", imageFile}}, false);
    ASSERT_FALSE(file.empty());
    ASSERT_EQ(Prog("Novrix", {"--config", file, "-P"}), engine::kExitOk) << Said();
    const std::vector<std::string> lines = Lines(err_.str());
    const bool named = std::any_of(lines.begin(), lines.end(), [&](const std::string& line) {
      return line == "WARNING: " + std::string(t.name) + " not present on this chip; skipped." ||
             line == "WARNING: " + std::string(t.name) + " is not programmed with the other regions; skipped.";
    });
    EXPECT_TRUE(named) << Said();
    std::vector<uint8_t> after = held;
    std::copy(image.begin(), image.end(), after.begin());
    const uint32_t page = aprom->pageSize ? aprom->pageSize : 4096;
    std::fill(after.begin() + image.size(), after.begin() + (image.size() + page - 1) / page * page, 0xFF);
    EXPECT_EQ(chip_->Peek(aprom->base, aprom->size), after) << Said();
  }
}

// Choices the settings tick that only the family's window carries out (the
// chip settings of the Novrix and the Jozrek, the Hozmar OTP and root key, the
// Jozrek secure key, the Rozvek board flash) are each named by -P as passed over, once, and
// the APROM beside them is programmed.
TEST_F(ProgSettingsRegionsPart, WindowOnlyChoicesTickedInTheSettingsAreNamed) {
  if (!ImagesBuilt()) GTEST_SKIP() << "target images not built";
  struct Case {
    const char* family;
    int familyId;
    bool CAppConfig_All::*program;
    std::string CAppConfig_All::*file;  // none: the choice takes no file
    const char* name;
  };
  const Case cases[] = {
      {"Novrix", 79, &CAppConfig_All::TavrelM33_program_chip_setting, nullptr, "CONFIG"},
      {"Hozmar", 66, &CAppConfig_All::Wozrik_program_otp, &CAppConfig_All::Wozrik_file_otp, "OTP"},
      {"Hozmar", 66, &CAppConfig_All::Wozrik_program_securekey, &CAppConfig_All::Wozrik_file_securekey, "Secure Key"},
      {"Rozvek", 60, &CAppConfig_All::Wozrik_program_spi, &CAppConfig_All::Wozrik_file_spi, "SPI flash"},
      {"Krivax", 47, &CAppConfig_All::jozrek_program_securekey, &CAppConfig_All::jozrek_file_securekey, "Key Store"},
      // Shown by the Krivax engine's list, never written by its -P.
      {"Krivax", 47, &CAppConfig_All::jozrek_program_apromns, &CAppConfig_All::jozrek_file_apromns, "APROM_NS"},
      {"Krivax", 47, &CAppConfig_All::jozrek_program_otp, &CAppConfig_All::jozrek_file_otp, "OTP"},
      {"Jozrek", 35, &CAppConfig_All::jozrek_program_securekey, &CAppConfig_All::jozrek_file_securekey, "Secure Key"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.family) + " " + c.name);
    ASSERT_TRUE(Attach(c.family));
    const sim::ChipRegion* aprom = profile_.FindRegion("APROM");
    ASSERT_NE(aprom, nullptr);
    const std::vector<uint8_t> image = Bytes(0x200, 125);
    const std::string imageFile = Write("aprom.bin", image);
    CAppConfig_All settings;
    ASSERT_TRUE(engine::LoadEngineSettings(settings));
    settings.*(c.program) = true;
    if (c.file) settings.*(c.file) = Write("other.bin", Bytes(0x40, 126));
    const std::string file = WriteSettings(settings, c.familyId, {{"APROM", imageFile}}, false);
    ASSERT_FALSE(file.empty());
    ASSERT_EQ(Prog(c.family, {"--config", file, "-P"}), engine::kExitOk) << Said();
    const std::vector<std::string> lines = Lines(err_.str());
    // Named once: as passed over, or as absent where the chip as connected
    // shows no such region.
    EXPECT_EQ(std::count(lines.begin(), lines.end(),
                         "WARNING: " + std::string(c.name) + " is not programmed with the other regions; skipped.") +
                  std::count(lines.begin(), lines.end(),
                             "WARNING: " + std::string(c.name) + " not present on this chip; skipped."),
              1)
        << Said();
    EXPECT_EQ(chip_->Peek(aprom->base, image.size()), image) << Said();
  }
}

// A HEX image of 3 bytes ending at the Novrix APROM's end, inside its last
// word: written without the erase in the whole word (the chip's byte before
// it kept) and compared by -P, -V and -V APROM alike.
TEST_F(ProgSettingsRegionsNovrix, AHexImageInTheApromsLastWordProgramsAndVerifies) {
  if (!ImagesBuilt()) GTEST_SKIP() << "target images not built";
  ASSERT_TRUE(Attach("Novrix"));
  const sim::ChipRegion* aprom = profile_.FindRegion("APROM");
  ASSERT_NE(aprom, nullptr);
  const uint32_t end = aprom->base + aprom->size;
  const std::vector<uint8_t> bytes = Bytes(3, 123);
  const std::string hex = Write("tail.hex", IntelHex(bytes, end - 3));
  std::vector<uint8_t> held = Bytes(0x100, 124);
  std::fill(held.end() - 3, held.end(), 0xFF);
  ASSERT_TRUE(chip_->Load(end - 0x100, held));
  ASSERT_EQ(Prog("Novrix", {"-P", "APROM", hex, "--no-erase"}), engine::kExitOk) << Said();
  std::vector<uint8_t> programmed = held;
  std::copy(bytes.begin(), bytes.end(), programmed.end() - 3);
  EXPECT_EQ(chip_->Peek(end - 0x100, 0x100), programmed) << Said();
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"-V", hex}, std::vector<std::string>{"-V", "APROM", hex}}) {
    EXPECT_EQ(Prog("Novrix", args), engine::kExitOk) << Said();
    EXPECT_EQ(err_.str().find("Failed to read"), std::string::npos) << Said();
  }
}

// A dual-bank part whose main flash runs on over its second bank: an APROM
// file is bounded by the APROM's own capacity (256 KiB on PVX460KJ6AE), not by
// the chip's whole flash. A binary file of 300,000 bytes and a HEX image that
// reaches into the second bank are refused before anything is erased; the
// second bank keeps what it held, and nothing is said verified.
TEST_F(ProgSettingsRegionsPart, AnApromFileIsBoundedByTheApromNotTheWholeFlash) {
  if (!ImagesBuilt()) GTEST_SKIP() << "target images not built";
  ASSERT_TRUE(Attach("PVX460KJ6AE"));
  uint32_t end = 0;
  for (const sim::ChipRegion& r : profile_.regions)
    if (r.base < 0x100000u) end = std::max(end, r.base + r.size);
  ASSERT_GT(end, 0x40000u) << "the part's flash ends within its APROM";
  const std::vector<uint8_t> kept = Bytes(end, 81);
  ASSERT_TRUE(chip_->Load(0, kept));
  const std::string binary = Write("big.bin", Bytes(300000, 82));
  const std::string hex = Write("bank1.hex", IntelHex(Bytes(0x100, 83), 0x40000u - 0x80));
  for (const std::string& image : {binary, hex}) {
    SCOPED_TRACE(image);
    CAppConfig_All settings;
    ASSERT_TRUE(engine::LoadEngineSettings(settings));
    const std::string file = WriteSettings(settings, 8, {{"APROM", image}}, false);
    ASSERT_FALSE(file.empty());
    EXPECT_EQ(Prog("Pravex", {"--config", file, "-P"}), engine::kExitFailed) << Said();
    EXPECT_EQ(err_.str().find("Verify OK"), std::string::npos) << Said();
    EXPECT_NE(err_.str().find(image == binary ? "bytes, more than the 262144 bytes" : "lies beyond"), std::string::npos)
        << Said();
    EXPECT_TRUE(chip_->Peek(0, end) == kept) << "the flash changed";
  }
}

// The same bound on every command line that names one image for the main
// flash: -P APROM FILE, -P FILE, -P FILE without erasing and -V FILE refuse a
// HEX image reaching past the 256 KiB APROM of PVX460KJ6AE, whether it
// straddles the bank boundary or lies wholly in the second bank, before
// anything is erased or compared. The chip's flash keeps every byte, and the
// compare is not said to match even where the second bank holds the image.
TEST_F(ProgSettingsRegionsPart, AHexImagePastTheApromIsRefusedOnEveryCommandLine) {
  if (!ImagesBuilt()) GTEST_SKIP() << "target images not built";
  ASSERT_TRUE(Attach("PVX460KJ6AE"));
  constexpr uint32_t kAprom = 0x40000u;
  struct Image {
    const char* name;
    uint32_t at, length;
  };
  const Image images[] = {{"straddle.hex", kAprom - 0x80, 0x100},
                          {"bank1only.hex", 0x50000u, 0x100},
                          {"tiny_straddle.hex", kAprom - 0x10, 0x20}};
  struct Line {
    std::vector<std::string> args;  // before the file
    std::vector<std::string> after;
  };
  const Line lines[] = {
      {{"-P", "APROM"}, {}}, {{"-P"}, {}}, {{"-P", "APROM"}, {"--no-erase"}}, {{"-V"}, {}}, {{"-V", "APROM"}, {}}};
  for (const Image& i : images) {
    const std::vector<uint8_t> bytes = Bytes(i.length, 90 + i.at % 7);
    const std::string hex = Write(i.name, IntelHex(bytes, i.at));
    // The chip holds the image itself, with other bytes around it: a compare
    // of what lies past the APROM would match.
    const std::vector<uint8_t> around = Bytes(0x20000, 91);
    ASSERT_TRUE(chip_->Load(kAprom - 0x10000, around));
    ASSERT_TRUE(chip_->Load(i.at, bytes));
    const std::vector<uint8_t> before = chip_->Peek(kAprom - 0x10000, 0x20000);
    for (const Line& l : lines) {
      std::vector<std::string> args = l.args;
      args.push_back(hex);
      args.insert(args.end(), l.after.begin(), l.after.end());
      EXPECT_EQ(Prog("Pravex", args), engine::kExitFailed) << Said();
      EXPECT_NE(err_.str().find("lies beyond the 262144-byte APROM"), std::string::npos) << Said();
      EXPECT_EQ(err_.str().find("OK"), std::string::npos) << Said();
      EXPECT_EQ(err_.str().find("matches"), std::string::npos) << Said();
      EXPECT_TRUE(chip_->Peek(kAprom - 0x10000, 0x20000) == before) << "the flash changed: " << Said();
    }
  }
}

// A region file counts in whole words: 5 bytes take 8. At an offset leaving
// 5, 6 or 7 bytes of the APROM they are refused by -P and -V alike, nothing
// written; at one leaving 8 they are written, the word's last 3 bytes erased.
TEST_F(ProgSettingsRegionsPart, ARegionFileFitsInWholeWords) {
  if (!ImagesBuilt()) GTEST_SKIP() << "target images not built";
  ASSERT_TRUE(Attach("PVX460KJ6AE"));
  constexpr uint32_t kAprom = 0x40000u;
  const std::vector<uint8_t> five = Bytes(5, 92), kept = Bytes(0x40, 93);
  const std::string file = Write("five.bin", five);
  ASSERT_TRUE(chip_->Load(kAprom - 0x20, kept));
  for (uint32_t left : {5u, 6u, 7u})
    for (const char* op : {"-P", "-V"}) {
      std::vector<std::string> args = {op, "APROM", file + "@" + std::to_string(kAprom - left)};
      if (op[1] == 'P') args.push_back("--no-erase");
      EXPECT_EQ(Prog("Pravex", args), engine::kExitFailed) << Said();
      EXPECT_NE(err_.str().find("File does not fit the region at that offset."), std::string::npos) << Said();
      EXPECT_EQ(chip_->Peek(kAprom - 0x20, 0x40), kept) << Said();
    }
  const std::vector<uint8_t> erased(8, 0xFF);
  ASSERT_TRUE(chip_->Load(kAprom - 8, erased));
  ASSERT_EQ(Prog("Pravex", {"-P", "APROM", file + "@" + std::to_string(kAprom - 8), "--no-erase"}), engine::kExitOk)
      << Said();
  std::vector<uint8_t> word = five;
  word.resize(8, 0xFF);
  EXPECT_EQ(chip_->Peek(kAprom - 8, 8), word);
  EXPECT_EQ(chip_->Peek(kAprom, 0x20), std::vector<uint8_t>(kept.begin() + 0x20, kept.end())) << "the second bank";
}

// A HEX image wholly inside the LDROM that starts or ends inside a word near
// the region's end (PVX460KJ6AE: 5 bytes 7 below it, 3 or 4 bytes ending at
// it). With the page erase it would wipe the page's bytes before it, and is
// refused as a binary at that offset is, the chip unchanged. Without the
// erase it is written in whole words (the chip's bytes beside it kept) and
// compared: -P and -V say OK, and the LDROM holds the image among what it
// held. A changed byte fails the compare.
TEST_F(ProgSettingsRegionsPart, AHexImageEndingInsideAWordNearTheRegionsEndProgramsAndVerifies) {
  if (!ImagesBuilt()) GTEST_SKIP() << "target images not built";
  ASSERT_TRUE(Attach("PVX460KJ6AE"));
  const sim::ChipRegion* ldrom = profile_.FindRegion("LDROM");
  ASSERT_NE(ldrom, nullptr);
  const uint32_t page = ldrom->pageSize ? ldrom->pageSize : 4096;
  const uint32_t end = ldrom->base + ldrom->size;
  struct Image {
    const char* name;
    uint32_t below;  // bytes from its start to the LDROM's end
    uint32_t length;
  };
  uint32_t seed = 100;
  for (const Image& i : {Image{"ld5b.hex", 7, 5}, Image{"ld3.hex", 3, 3}, Image{"ld4.hex", 4, 4}}) {
    SCOPED_TRACE(i.name);
    const uint32_t at = end - i.below;
    const std::vector<uint8_t> bytes = Bytes(i.length, seed++);
    const std::string hex = Write(i.name, IntelHex(bytes, at));
    // What the LDROM held: other data everywhere, erased where the image goes.
    std::vector<uint8_t> held = Bytes(ldrom->size, seed++);
    std::fill(held.end() - i.below, held.end() - i.below + i.length, 0xFF);
    ASSERT_TRUE(chip_->Load(ldrom->base, held));

    char refusal[160];
    std::snprintf(refusal, sizeof refusal,
                  "Offset 0x%X is not a multiple of the %u-byte flash page; erase would destroy the data before it.",
                  ldrom->size - i.below, page);
    EXPECT_EQ(Prog("Pravex", {"-P", "LDROM", hex}), engine::kExitFailed) << Said();
    EXPECT_NE(err_.str().find(refusal), std::string::npos) << Said();
    EXPECT_EQ(chip_->Peek(ldrom->base, ldrom->size), held) << "the LDROM changed";

    std::vector<uint8_t> programmed = held;
    std::copy(bytes.begin(), bytes.end(), programmed.end() - i.below);
    ASSERT_EQ(Prog("Pravex", {"-P", "LDROM", hex, "--no-erase"}), engine::kExitOk) << Said();
    EXPECT_NE(err_.str().find("Verify OK."), std::string::npos) << Said();
    EXPECT_EQ(chip_->Peek(ldrom->base, ldrom->size), programmed) << Said();

    ASSERT_EQ(Prog("Pravex", {"-V", "LDROM", hex}), engine::kExitOk) << Said();
    EXPECT_NE(err_.str().find("Verify OK - region matches file"), std::string::npos) << Said();
    std::vector<uint8_t> changed = programmed;
    changed[ldrom->size - i.below + i.length - 1] ^= 0x01;
    ASSERT_TRUE(chip_->Load(ldrom->base, changed));
    EXPECT_EQ(Prog("Pravex", {"-V", "LDROM", hex}), engine::kExitFailed) << Said();
    EXPECT_NE(err_.str().find("Verify FAILED at region offset"), std::string::npos) << Said();
    EXPECT_EQ(err_.str().find("Failed to read"), std::string::npos) << Said();
  }
}

// A HEX image that starts a page and ends inside one, erased first: the page
// it ends in goes whole, said as for a binary image, and the image is written.
TEST_F(ProgSettingsRegionsPart, AHexImageEndingInsideAPageWarnsOfThatPagesErase) {
  if (!ImagesBuilt()) GTEST_SKIP() << "target images not built";
  ASSERT_TRUE(Attach("PVX460KJ6AE"));
  const sim::ChipRegion* ldrom = profile_.FindRegion("LDROM");
  ASSERT_NE(ldrom, nullptr);
  const uint32_t page = ldrom->pageSize ? ldrom->pageSize : 4096;
  ASSERT_GE(ldrom->size, 2 * page);
  ASSERT_TRUE(chip_->Load(ldrom->base, Bytes(ldrom->size, 110)));
  const std::vector<uint8_t> bytes = Bytes(0x40, 111);
  const std::string hex = Write("page.hex", IntelHex(bytes, ldrom->base + page));
  ASSERT_EQ(Prog("Pravex", {"-P", "LDROM", hex}), engine::kExitOk) << Said();
  char warning[200];
  std::snprintf(warning, sizeof warning,
                "WARNING: the page the data ends in is erased whole; the region's bytes after the data up to offset "
                "0x%X are erased.",
                2 * page);
  EXPECT_NE(err_.str().find(warning), std::string::npos) << Said();
  EXPECT_EQ(chip_->Peek(ldrom->base + page, 0x40), bytes);
}

// A HEX image that starts inside a page, given to -P FILE or named in the
// settings, is refused as a binary image at that offset is: the erase would
// take the page's data before it. The main flash is unchanged.
TEST_F(ProgSettingsRegionsPart, AHexImageStartingInsideAPageIsRefusedOnEveryRoad) {
  if (!ImagesBuilt()) GTEST_SKIP() << "target images not built";
  ASSERT_TRUE(Attach("PVX460KJ6AE"));
  const sim::ChipRegion* aprom = profile_.FindRegion("APROM");
  ASSERT_NE(aprom, nullptr);
  const uint32_t page = aprom->pageSize ? aprom->pageSize : 4096;
  const std::vector<uint8_t> kept = Bytes(4 * page, 112);
  ASSERT_TRUE(chip_->Load(aprom->base, kept));
  const std::string hex = Write("inside.hex", IntelHex(Bytes(4, 113), aprom->base + page + 0x10));
  CAppConfig_All settings;
  ASSERT_TRUE(engine::LoadEngineSettings(settings));
  const std::string file = WriteSettings(settings, 8, {{"APROM", hex}}, false);
  ASSERT_FALSE(file.empty());
  const std::vector<std::vector<std::string>> roads = {{"-P", hex}, {"--config", file, "-P"}, {"-P", "APROM", hex}};
  for (const std::vector<std::string>& road : roads) {
    SCOPED_TRACE(road.front() + " " + road.back());
    EXPECT_EQ(Prog("Pravex", road), engine::kExitFailed) << Said();
    EXPECT_NE(err_.str().find("is not a multiple of the"), std::string::npos) << Said();
    EXPECT_TRUE(chip_->Peek(aprom->base, 4 * page) == kept) << "the flash changed";
  }
}

// The engine's short names of the data flash, "NVM" and "DF", name it where
// the data flash is a part of the main flash (Pravex, Rozvek) as its full
// name does: once the CONFIG words carve it out of the APROM, -P writes it
// where the chip keeps it, -V compares it and -R reads it back.
TEST_F(ProgSettingsRegionsPart, TheDataFlashShortNamesReachADataFlashInTheMainFlash) {
  if (!ImagesBuilt()) GTEST_SKIP() << "target images not built";
  for (const char* family : {"Pravex", "Rozvek"}) {
    SCOPED_TRACE(family);
    ASSERT_TRUE(Attach(family));
    const sim::ChipRegion* aprom = profile_.FindRegion("APROM");
    ASSERT_NE(aprom, nullptr);
    ASSERT_TRUE(profile_.dataFlashByConfig) << "the chip's CONFIG words place no data flash";
    // The data flash carved out of the APROM: CONFIG0 bit 0 cleared, CONFIG1
    // its base a few pages below the APROM's end.
    ASSERT_EQ(Prog(family, {"-R", "CFG"}), engine::kExitOk) << Said();
    const std::string text = out_.str() + err_.str();
    const size_t line = text.find("CONFIG:");
    ASSERT_NE(line, std::string::npos) << Said();
    std::istringstream words(text.substr(line + 7, text.find('\n', line) - line - 7));
    std::string w0;
    ASSERT_TRUE(words >> w0) << Said();
    const uint32_t page = aprom->pageSize ? aprom->pageSize : 4096;
    const uint32_t c0 = static_cast<uint32_t>(std::stoul(w0, nullptr, 16)) & ~1u,
                   c1 = aprom->base + aprom->size - 4 * page;
    const auto [base, size] = profile_.dataFlashByConfig(c0, c1);
    ASSERT_GE(size, 0x80u);
    char t0[16], t1[16];
    std::snprintf(t0, sizeof t0, "%08X", c0);
    std::snprintf(t1, sizeof t1, "%08X", c1);
    ASSERT_EQ(Prog(family, {"-W", "CFG", t0, t1}), engine::kExitOk) << Said();
    uint32_t seed = 130;
    for (const char* name : {"DataFlash", "NVM", "DF", "df"}) {
      SCOPED_TRACE(name);
      const std::vector<uint8_t> image = Bytes(0x80, seed++);
      const std::string file = Write(std::string(name) + ".bin", image);
      ASSERT_EQ(Prog(family, {"-P", name, file}), engine::kExitOk) << Said();
      EXPECT_EQ(chip_->Peek(base, 0x80), image);
      EXPECT_EQ(Prog(family, {"-V", name, file}), engine::kExitOk) << Said();
      const std::string back = PathOf(std::string(name) + "_back.bin");
      ASSERT_EQ(Prog(family, {"-R", name, back}), engine::kExitOk) << Said();
      std::ifstream in(back, std::ios::binary);
      const std::vector<uint8_t> read{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
      ASSERT_GE(read.size(), image.size());
      EXPECT_EQ(std::vector<uint8_t>(read.begin(), read.begin() + 0x80), image);
    }
  }
}

// A region the settings tick whose file does not open: passed over with a
// warning where the chip lacks the region (the APROM programmed all the
// same), refused, naming it, where the chip has it, the chip unchanged.
TEST_F(ProgSettingsRegionsPart, AnUnreadableFileOfARegionTheChipLacksIsPassedOver) {
  if (!ImagesBuilt()) GTEST_SKIP() << "target images not built";
  ASSERT_TRUE(Attach("Pravex"));
  const sim::ChipRegion* aprom = profile_.FindRegion("APROM");
  ASSERT_NE(aprom, nullptr);
  ASSERT_EQ(profile_.FindRegion("SPROM"), nullptr) << "the chip has an SPROM";
  ASSERT_NE(profile_.FindRegion("LDROM"), nullptr);
  const std::vector<uint8_t> image = Bytes(0x300, 94), before(image.size(), 0x5A);
  const std::string imageFile = Write("aprom.bin", image);
  const std::string missing = PathOf("nowhere/missing.bin");
  struct Case {
    const char* region;  // the region whose file is missing
    bool passedOver;
  };
  for (const Case& c : {Case{"SPROM", true}, Case{"LDROM", false}}) {
    SCOPED_TRACE(c.region);
    ASSERT_TRUE(chip_->Load(aprom->base, before));
    CAppConfig_All settings;
    ASSERT_TRUE(engine::LoadEngineSettings(settings));
    const std::string file = WriteSettings(settings, 8, {{"APROM", imageFile}, {c.region, missing}}, false);
    ASSERT_FALSE(file.empty());
    const int code = Prog("Pravex", {"--config", file, "-P"});
    if (c.passedOver) {
      EXPECT_EQ(code, engine::kExitOk) << Said();
      EXPECT_NE(err_.str().find("WARNING: SPROM not present on this chip; skipped."), std::string::npos) << Said();
      EXPECT_EQ(chip_->Peek(aprom->base, static_cast<uint32_t>(image.size())), image);
    } else {
      EXPECT_EQ(code, engine::kExitFailed) << Said();
      EXPECT_NE(err_.str().find(std::string(c.region) + ": "), std::string::npos) << Said();
      EXPECT_NE(err_.str().find("Nothing was written."), std::string::npos) << Said();
      EXPECT_EQ(chip_->Peek(aprom->base, static_cast<uint32_t>(before.size())), before);
    }
  }
}

// An algorithm file the settings name without a folder is looked for in the
// current folder first, then next to the program: the Pravex engine loads
// MyPravexAlg.a from where quillon-prog runs, and refuses the run, naming the
// file, where it lies in neither place.
TEST_F(ProgSettingsRegionsPart, AnAlgorithmTheSettingsNameIsLookedForInTheCurrentFolder) {
  if (!ImagesBuilt()) GTEST_SKIP() << "target images not built";
  ASSERT_TRUE(Attach("Pravex"));
  const sim::ChipRegion* aprom = profile_.FindRegion("APROM");
  ASSERT_NE(aprom, nullptr);
  const fs::path own = PathOf("run") + "/MyPravexAlg.a";
  fs::create_directories(own.parent_path());
  fs::copy_file(fs::path(QUILLON_BINARY_DIR) / "FlashAlgorithm_Pravex.a", own);
  CAppConfig_All settings;
  ASSERT_TRUE(engine::LoadEngineSettings(settings));
  settings.pravex_algorithm = "MyPravexAlg.a";
  const std::string file = WriteSettings(settings, 8, {}, false);
  ASSERT_FALSE(file.empty());
  const std::vector<uint8_t> image = Bytes(0x240, 84);
  const std::string imageFile = Write("image.bin", image);
  struct Cwd {
    fs::path saved = fs::current_path();
    ~Cwd() { fs::current_path(saved); }
  } cwd;
  fs::current_path(own.parent_path());
  ASSERT_EQ(Prog("Pravex", {"--config", file, "-P", imageFile}), engine::kExitOk) << Said();
  EXPECT_EQ(chip_->Peek(aprom->base, static_cast<uint32_t>(image.size())), image);

  fs::current_path(dir);
  ASSERT_TRUE(chip_->Load(aprom->base, std::vector<uint8_t>(image.size(), 0x11)));
  EXPECT_EQ(Prog("Pravex", {"--config", file, "-P", imageFile}), engine::kExitFailed) << Said();
  EXPECT_NE(err_.str().find("MyPravexAlg.a"), std::string::npos) << Said();
  // The name as the settings hold it, not placed in the program's folder.
  EXPECT_EQ(err_.str().find("/MyPravexAlg.a"), std::string::npos) << Said();
  EXPECT_EQ(chip_->Peek(aprom->base, static_cast<uint32_t>(image.size())), std::vector<uint8_t>(image.size(), 0x11));
}

// A command line that takes no -P without a file, or a file that is a switch.
TEST(ProgSettingsRegionsArguments, PWithoutAFileTakesTheSettingsRegions) {
  std::string error;
  std::optional<engine::ProgOptions> o = engine::ParseProgArguments({"--family", "Sylvex", "-P"}, error);
  ASSERT_TRUE(o) << error;
  EXPECT_TRUE(o->settingsRegions);
  EXPECT_TRUE(o->file.empty());
  o = engine::ParseProgArguments({"--family", "Sylvex", "-P", "--no-verify"}, error);
  ASSERT_TRUE(o) << error;
  EXPECT_TRUE(o->settingsRegions);
  EXPECT_FALSE(o->verify);
  o = engine::ParseProgArguments({"--family", "Sylvex", "-P", "image.bin"}, error);
  ASSERT_TRUE(o) << error;
  EXPECT_FALSE(o->settingsRegions);
  EXPECT_EQ(o->file, "image.bin");
  EXPECT_FALSE(engine::ParseProgArguments({"--family", "Sylvex", "--no-erase", "-P"}, error));
  EXPECT_NE(error.find("--no-erase goes with -P FILE only"), std::string::npos) << error;
}

// A family whose runs take one file is refused before any adapter is looked
// for, with what to give instead.
TEST(ProgSettingsRegionsArguments, AFamilyWithoutTheEngineRegionsIsRefused) {
  for (const char* family : {"Haxvel", "Zelvix", "Gorzak"}) {
    std::ostringstream out, err;
    EXPECT_EQ(engine::RunProg({"--family", family, "-P"}, out, err), engine::kExitFailed) << family;
    EXPECT_NE(err.str().find("-P without a file (the regions the settings enable) is not offered for "),
              std::string::npos)
        << err.str();
    EXPECT_NE(err.str().find("give the FILE to program; nothing was written"), std::string::npos) << err.str();
  }
}

}  // namespace settings_regions
}  // namespace
}  // namespace quillon::test
