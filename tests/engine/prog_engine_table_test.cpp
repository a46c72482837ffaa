// quillon-prog's engine switches on the families whose answers were untrue:
// what each claims is checked in the simulated chip, and a family without the
// operation is refused with the reason (exit 2), never told it went well.
#include <gtest/gtest.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>

#include "catalogue/part_tables.hpp"
#include "catalogue/series.hpp"
#include "common/hex_sums.hpp"
#include "engine/family_table.hpp"
#include "engine/engine_factory.hpp"
#include "engine/prog_command.hpp"
#include "engine/session_engine.hpp"
#include "flows/families/registry.hpp"
#include "link/hub_transport.hpp"
#include "sim/parts/part_chip.hpp"
#include "sim/sim_adapter.hpp"
#include "sim/target/sim_target.hpp"
#include "tests/support/hub_link.hpp"
#include "tests/support/random_bytes.hpp"

namespace quillon::test {
namespace {

namespace fs = std::filesystem;

std::string WordHex(uint32_t v) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08X", v);
  return text;
}

// One simulated chip of a family behind an adapter of its own, and
// quillon-prog run on it.
class EngineSwitchChip : public ::testing::Test {
 protected:
  bool Attach(const std::string& chipName) { return Attach(sim::FindChip(chipName)); }
  bool Attach(const std::optional<sim::ChipProfile>& profile) {
    if (!profile) return false;
    profile_ = *profile;
    chip_ = std::make_shared<sim::SimTarget>(profile_);
    sim::SimAdapterConfig config;
    config.adapterId = 0x62000000u | (static_cast<uint32_t>(::getpid()) & 0xFFFF) << 4 | 0x5;
    adapterId_ = config.adapterId;
    adapter_ = std::make_shared<sim::SimAdapter>(config, chip_);
    link::InProcessHub::Instance().Attach("e", adapter_);
    return true;
  }
  int Run(const std::string& family, std::vector<std::string> args) {
    args.insert(args.begin(), {"--family", family, "--adapter-id", WordHex(adapterId_)});
    std::ostringstream o, e;
    const int code = engine::RunProg(args, o, e);
    out_ = o.str();
    err_ = e.str();
    return code;
  }
  std::string WriteImage(const std::vector<uint8_t>& bytes) {
    const std::string path =
        (fs::path(::testing::TempDir()) / ("engine_switch_" + std::to_string(::getpid()) + ".bin")).string();
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return path;
  }
  uint32_t MainFlashBase() const {
    const sim::ChipRegion* r = profile_.FindRegion("APROM");
    return r ? r->base : 0;
  }
  bool ImagesBuilt() const { return fs::exists(fs::path(QUILLON_BINARY_DIR) / "FlashAlgorithm_Krivax.a"); }

  HubLink link_{20};
  sim::ChipProfile profile_;
  std::shared_ptr<sim::SimTarget> chip_;
  std::shared_ptr<sim::SimAdapter> adapter_;
  uint32_t adapterId_ = 0;
  std::string out_, err_;
};

// The Gorzak chips and the Haxvel series' Jivrax chips run their program from
// the board's SPI flash: a whole-chip erase without attaching leaves it there,
// so the switch is refused with the reason and the program stays whole.
TEST_F(EngineSwitchChip, ForceEraseIsRefusedWhereTheProgramLiesInTheBoardFlash) {
  if (!ImagesBuilt()) GTEST_SKIP() << "target images not built";
  for (const char* family : {"Gorzak", "Haxvel"}) {
    SCOPED_TRACE(family);
    ASSERT_TRUE(Attach(family));
    const std::vector<uint8_t> image = Bytes(0x100, 29);
    ASSERT_EQ(Run(family, {"-P", WriteImage(image)}), 0) << err_;
    ASSERT_EQ(adapter_->SpiFlash(0, 0x100), image) << "the program lies in the board's flash";

    EXPECT_EQ(Run(family, {"--force-erase"}), 1) << err_;
    EXPECT_EQ(err_.find("Force erase complete."), std::string::npos) << err_;
    EXPECT_NE(err_.find("--force-erase is not offered for the " + std::string(family) + " Series: "), std::string::npos)
        << err_;
    EXPECT_NE(err_.find("SPI flash on the board"), std::string::npos) << err_;
    EXPECT_EQ(adapter_->SpiFlash(0, 0x100), image);

    // What the refusal recommends instead clears the program from the
    // board's flash.
    const std::string advice = "To clear the program, write the board's flash over with -P and an image of 0xFF bytes";
    ASSERT_NE(err_.find(advice), std::string::npos) << err_;
    EXPECT_EQ(err_.find("Erase it with -E"), std::string::npos) << err_;
    ASSERT_EQ(Run(family, {"-P", WriteImage(std::vector<uint8_t>(image.size(), 0xFF))}), 0) << err_;
    EXPECT_EQ(adapter_->SpiFlash(0, 0x100), std::vector<uint8_t>(0x100, 0xFF));
    link::PortRegistry::Instance().CloseAll();
    link::InProcessHub::Instance().DetachAll();
  }
}

std::vector<uint8_t> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The engine's short names of the data flash, "NVM" and "DF" (letter case
// ignored), name it on the command line as the family's own row name does:
// -P writes the chip's data flash, -R reads it back.
TEST_F(EngineSwitchChip, TheDataFlashShortNamesReachIt) {
  if (!ImagesBuilt()) GTEST_SKIP() << "target images not built";
  for (const char* family : {"Novrix", "Hyzvol", "Zelvix"}) {
    std::optional<sim::ChipProfile> chip = sim::FindChip(family);
    ASSERT_TRUE(chip) << family;
    if (chip->trustZone) chip->secureDebug = true;
    ASSERT_TRUE(Attach(chip)) << family;
    const sim::ChipRegion* data = profile_.FindRegion("DATA");
    ASSERT_NE(data, nullptr) << family;
    const flows::FamilySeries series = *flows::FindFamilySeries(family);
    std::string rowName;
    for (const flows::RegionRow& row : series.family->regions)
      if (row.kind == flows::kRegionDataFlash) rowName = row.name;
    ASSERT_FALSE(rowName.empty()) << family;
    uint32_t seed = 61;
    for (const char* name : {"NVM", "df"}) {
      SCOPED_TRACE(std::string(family) + " " + name);
      const std::vector<uint8_t> image = Bytes(0x80, seed++);
      ASSERT_EQ(Run(family, {"-P", name, WriteImage(image)}), 0) << err_;
      EXPECT_EQ(chip_->Peek(data->base, 0x80), image);
      // Read back by the short name and by the family's own row name: the
      // same region, the same bytes.
      const std::string back =
          (fs::path(::testing::TempDir()) / ("engine_df_" + std::to_string(::getpid()) + ".bin")).string();
      ASSERT_EQ(Run(family, {"-R", name, back}), 0) << err_;
      const std::vector<uint8_t> read = ReadFile(back);
      ASSERT_GE(read.size(), image.size());
      EXPECT_EQ(std::vector<uint8_t>(read.begin(), read.begin() + 0x80), image);
      ASSERT_EQ(Run(family, {"-R", rowName, back}), 0) << err_;
      EXPECT_EQ(ReadFile(back), read);
    }
    link::PortRegistry::Instance().CloseAll();
    link::InProcessHub::Instance().DetachAll();
  }
}

// The Zelvix family has no row of the engine table: its switches run through
// the program's own record of it and answer what the chip holds.
TEST_F(EngineSwitchChip, ZelvixSwitchesAnswerFromTheChip) {
  if (!ImagesBuilt()) GTEST_SKIP() << "target images not built";
  ASSERT_TRUE(Attach("Zelvix"));
  const sim::ChipRegion& aprom = profile_.regions.front();
  const std::vector<uint8_t> image = Bytes(0x200, 31);
  ASSERT_TRUE(chip_->Load(aprom.base, image));

  ASSERT_EQ(Run("Zelvix", {"--identity"}), 0) << err_;
  EXPECT_EQ(out_.rfind("DID: " + WordHex(profile_.partId2 ? profile_.partId2 : profile_.pdid) + "  CID: ", 0), 0u)
      << out_;
  EXPECT_NE(out_.find("UID: " + WordHex(profile_.uid[0]) + " " + WordHex(profile_.uid[1])), std::string::npos) << out_;

  ASSERT_EQ(Run("Zelvix", {"--info"}), 0) << err_;
  EXPECT_EQ(out_.rfind("Device ID: " + WordHex(profile_.pdid) + "\n", 0), 0u) << out_;

  ASSERT_EQ(Run("Zelvix", {"--checksum", WordHex(aprom.base), "0x200"}), 0) << err_;
  EXPECT_EQ(out_, "Checksum: " + WordHex(ByteSum32(image.data(), image.size())) + "\n");

  ASSERT_EQ(Run("Zelvix", {"--force-erase"}), 0) << err_;
  EXPECT_NE(err_.find("Force erase complete."), std::string::npos) << err_;
  EXPECT_EQ(chip_->Peek(aprom.base, 0x200), std::vector<uint8_t>(0x200, 0xFF));
  EXPECT_EQ(err_.find("Windows"), std::string::npos) << err_;
}

// A multi-region Program with the CONFIG region selected in the settings
// writes its words beside the regions' files: the chip's CONFIG area holds them
// when the run says every selected region is done.
TEST_F(EngineSwitchChip, SelectedConfigRegionIsProgrammedWithTheRegions) {
  if (!ImagesBuilt()) GTEST_SKIP() << "target images not built";
  ASSERT_TRUE(Attach("Sylvex"));
  const sim::ChipRegion* config = profile_.FindRegion("CONFIG");
  ASSERT_NE(config, nullptr);
  CAppConfig_All settings;
  ASSERT_TRUE(engine::LoadEngineSettings(settings));
  const std::vector<uint8_t> image = Bytes(0x300, 41);
  settings.axmoor_program_aprom = true;
  settings.axmoor_file_aprom = WriteImage(image);
  settings.axmoor_program_config = true;
  settings.axmoor_config_history.push_front({0xFF7FFFFFu, 0xFFFFFFFFu});
  std::unique_ptr<engine::CChipProgrammer> programmer;
  engine::CreateCommandLineProgrammer(programmer, 36, 0, &settings);
  ASSERT_TRUE(programmer);
  programmer->adapterChoice.byId = true;
  programmer->adapterChoice.id = adapterId_;
  std::vector<std::string> lines;
  programmer->logSink = [&lines](const std::string& line) { lines.push_back(line); };
  engine::ProgramRequest request;
  request.regions = true;
  request.verifyAfter = true;
  std::string err;
  ASSERT_TRUE(programmer->Program(request, err)) << err;
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(), "All selected regions completed.");
  EXPECT_NE(std::find(lines.begin(), lines.end(), "Programming region: CONFIG"), lines.end());
  EXPECT_EQ(chip_->Peek(config->base, 8), (std::vector<uint8_t>{0xFF, 0xFF, 0x7F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}));
  EXPECT_EQ(chip_->Peek(MainFlashBase(), 0x300), image);
  programmer->CloseAdapter();
}

// -L 2 lists, under its header, the families --family takes: each name it
// shows is one --family accepts, and no chooser entry that is no family.
TEST(ProgFamilyList, EveryListedSeriesIsOneFamilyTakes) {
  std::ostringstream o, e;
  ASSERT_EQ(engine::RunProg({"-L", "2"}, o, e), 0) << e.str();
  std::istringstream lines(o.str());
  std::string line;
  ASSERT_TRUE(std::getline(lines, line));
  EXPECT_EQ(line.rfind(" id  series (--family)", 0), 0u) << line;
  std::set<std::string> listed;
  std::map<std::string, std::string> classes;
  while (std::getline(lines, line)) {
    ASSERT_GT(line.size(), 52u) << line;
    std::string series = line.substr(5, 36);
    series.erase(series.find_last_not_of(' ') + 1);
    std::string name = series;
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    EXPECT_TRUE(flows::FindFamilySeries(series) || name == "luzmor") << series;
    listed.insert(series);
    classes[series] = line.substr(52);
  }
  for (const char* family : {"Zelvix Series", "Bovzenar Series", "Orzmel Series", "Luzmor", "Sylvex Series"})
    EXPECT_TRUE(listed.count(family)) << family;
  // Each row names the class of the engine the series gets.
  const std::pair<const char*, const char*> named[] = {
      {"Luzmor", "CChipProgrammerLuzmor"},
      {"Pravex Series", "CChipProgrammerTavrelM<CICE_Pravex<CICE_M4_Cache>>"},
      {"Sylvex Series", "CChipProgrammerTavrelM<CICE_Sylvex<CICE_M0_Cache>>"},
  };
  for (const auto& [series, engineClass] : named) EXPECT_EQ(classes[series], engineClass) << series;
  for (const auto& [series, engineClass] : classes) {
    EXPECT_EQ(engineClass.rfind("CChipProgrammer", 0), 0u) << series << ": " << engineClass;
    const std::optional<flows::FamilySeries> s = flows::FindFamilySeries(series);
    // The Yoxmer family's series (Nivzoran's too) get the Yoxmer engine.
    if (s && s->family && std::string(s->family->name) == "Yoxmer") {
      EXPECT_EQ(engineClass, "CChipProgrammerYoxmer") << series;
    }
  }
  EXPECT_FALSE(listed.count("- Auto Detect -"));
  EXPECT_FALSE(listed.count("Luzmor Shared Driver Sample"));
}

// The chip's main flash.
const sim::ChipRegion* MainFlash(const sim::ChipProfile& chip) {
  for (const sim::ChipRegion& r : chip.regions)
    if (r.name == "APROM") return &r;
  return nullptr;
}

// The id the part catalogue lists the chip of a family by, where the chip
// tells it in its ROM table's part bytes rather than a system register
// (Hyzvol/Irzmar: HZV22CKE4AE); nullopt elsewhere.
std::optional<uint32_t> RomTablePartId(int familyId) {
  if (familyId != 56) return std::nullopt;
  for (const catalogue::IdNamedPart& p : catalogue::KeyCodeParts())
    if (p.seriesIndex == 56 && std::string(p.partName) == "HZV22CKE4AE") return p.partId;
  ADD_FAILURE() << "HZV22CKE4AE is not in the catalogue";
  return std::nullopt;
}

// The families -L 2 lists (its id and --family columns), in its order.
struct ListedFamily {
  int id;
  std::string name;
};
std::vector<ListedFamily> ListedFamilies() {
  std::ostringstream o, e;
  std::vector<ListedFamily> families;
  if (engine::RunProg({"-L", "2"}, o, e) != 0) return families;
  std::istringstream lines(o.str());
  std::string line;
  std::getline(lines, line);  // the header
  while (std::getline(lines, line)) {
    if (line.size() < 41) continue;
    std::string name = line.substr(5, 36);
    name.erase(name.find_last_not_of(' ') + 1);
    families.push_back({std::stoi(line.substr(0, 3)), name});
  }
  return families;
}

void PrintTo(const ListedFamily& f, std::ostream* os) { *os << f.id << " " << f.name; }

// Every family -L 2 lists, against the chip of its default part, with each
// engine switch: each answers what the chip holds or is refused with exit 2
// and the reason the family has no such operation. The identity and device id
// are the chip's, the checksum is the sum of the bytes placed in its main
// flash, and the force erase leaves that flash blank (or, refused, whole).
class EngineSwitchTable : public EngineSwitchChip, public ::testing::WithParamInterface<ListedFamily> {
 protected:
  // The simulated chip of the family: an ARM one, else the 8051 part.
  bool AttachFamily(const ListedFamily& f) {
    std::optional<sim::ChipProfile> chip = sim::FindChip(f.name);
    if (!chip && f.name == "Luzmor") chip = sim::FindChip("Krivax");
    if (chip) return Attach(chip);
    const std::optional<sim::Chip8051Config> part = sim::Part8051Chip(f.name);
    if (!part) return false;
    chip8051_ = *part;
    sim::SimAdapterConfig config;
    config.adapterId = 0x64000000u | (static_cast<uint32_t>(::getpid()) & 0xFFFF) << 4 | 0x3;
    adapterId_ = config.adapterId;
    config.only8051 = true;
    config.chip8051 = *part;
    adapter_ = std::make_shared<sim::SimAdapter>(config);
    link::InProcessHub::Instance().Attach("e", adapter_);
    return true;
  }
  bool Is8051() const { return chip8051_.has_value(); }
  // The Gorzak and Wazrel chips and the Haxvel series' Jivrax parts run
  // their program from the SPI flash on the board: it is put there by -P and
  // read there.
  bool BoardFlash() const {
    return family_ == "Gorzak Series" || family_ == "Wazrel Series" || family_ == "Haxvel Series";
  }
  uint32_t FlashBase() const { return Is8051() || BoardFlash() ? 0 : MainFlash(profile_)->base; }
  bool Load(const std::vector<uint8_t>& bytes) {
    if (BoardFlash()) return Run(family_, {"-P", WriteImage(bytes)}) == 0;
    return Is8051() ? adapter_->Target8051().Load(0, bytes) : chip_->Load(FlashBase(), bytes);
  }
  std::vector<uint8_t> Flash(uint32_t length) {
    if (BoardFlash()) return adapter_->SpiFlash(0, length);
    return Is8051() ? adapter_->Target8051().Peek(0, length) : chip_->Peek(FlashBase(), length);
  }
  // A switch the family does not offer: exit 1, the reason, and never the
  // texts of a program that lacks a driver.
  void ExpectRefused(const char* what) {
    EXPECT_NE(err_.find(std::string(what) + " is not offered for the "), std::string::npos) << err_;
    EXPECT_EQ(err_.find("in this build"), std::string::npos) << err_;
    EXPECT_EQ(err_.find("Windows"), std::string::npos) << err_;
  }

  std::optional<sim::Chip8051Config> chip8051_;
  std::string family_;
};

TEST_P(EngineSwitchTable, EverySwitchAnswersFromTheChip) {
  if (!ImagesBuilt()) GTEST_SKIP() << "target images not built";
  const ListedFamily& f = GetParam();
  family_ = f.name;
  ASSERT_TRUE(AttachFamily(f)) << f.name;
  ASSERT_TRUE(Is8051() || BoardFlash() || MainFlash(profile_)) << f.name;
  const std::vector<uint8_t> image = Bytes(0x200, 37 + static_cast<uint32_t>(f.id));
  ASSERT_TRUE(Load(image)) << err_;
  // What the flash holds now (the Wazrel chips keep their program ciphered).
  const std::vector<uint8_t> loaded = Flash(0x200);
  ASSERT_NE(loaded, std::vector<uint8_t>(0x200, 0xFF));
  if (f.name != "Wazrel Series") {
    EXPECT_EQ(loaded, image);
  }

  // The identity words of a chip the program reads a unique id from.
  const int identity = Run(f.name, {"--identity"});
  if (identity == 1 && err_.find("--identity is not offered") != std::string::npos) {
    ExpectRefused("--identity");
  } else {
    ASSERT_EQ(identity, 0) << err_;
    const uint32_t did = Is8051() ? chip8051_->deviceId : (profile_.partId2 ? profile_.partId2 : profile_.pdid);
    EXPECT_EQ(out_.rfind("DID: 0x", 0), 0u) << out_;
    EXPECT_EQ(static_cast<uint32_t>(std::stoul(out_.substr(5, 10), nullptr, 16)) & (Is8051() ? 0xFFFFu : ~0u), did)
        << out_;
    // The unique id words are the chip's own.
    const uint32_t* uid = Is8051() ? chip8051_->uid : profile_.uid.data();
    EXPECT_NE(out_.find("\nUID: " + WordHex(uid[0]) + " " + WordHex(uid[1]) + " " + WordHex(uid[2])), std::string::npos)
        << out_;
  }

  ASSERT_EQ(Run(f.name, {"--info"}), 0) << err_;
  ASSERT_EQ(out_.rfind("Device ID: 0x", 0), 0u) << out_;
  const uint32_t device = static_cast<uint32_t>(std::stoul(out_.substr(11, 10), nullptr, 16));
  if (Is8051())
    EXPECT_EQ(device & 0xFFFFu, chip8051_->deviceId) << out_;
  else if (const std::optional<uint32_t> listed = RomTablePartId(f.id))
    EXPECT_EQ(device, *listed) << out_;
  else
    EXPECT_EQ(device, profile_.pdid) << out_;

  // The families whose program lies in an SPI flash, outside the chip's
  // addresses the adapter sums, are refused; the Krivax controller's own
  // checksum is a CRC-32, every other one the sum of the bytes.
  const int checksum = Run(f.name, {"--checksum", WordHex(FlashBase()), "0x200"});
  const std::string key = engine::FamilyKeyFromId(f.id);
  if (f.name == "Haxvel Series") {
    // Refused by the part the connect found: the Jivrax parts leave the
    // chip's own flash unused.
    EXPECT_EQ(checksum, 1) << err_;
    EXPECT_NE(err_.find("the Jivrax parts keep their program only in the SPI flash on the board"), std::string::npos)
        << err_;
    EXPECT_EQ(out_.find("Checksum:"), std::string::npos) << out_;
  } else if (BoardFlash()) {
    EXPECT_EQ(checksum, 1) << err_;
    ExpectRefused("--checksum");
  } else {
    ASSERT_EQ(checksum, 0) << err_;
    const uint32_t sum = key == "Krivax" || key == "Luzmor"
                             ? static_cast<uint32_t>(crc32(0L, image.data(), static_cast<uInt>(image.size())))
                             : ByteSum32(image.data(), image.size());
    EXPECT_EQ(out_, "Checksum: " + WordHex(sum) + "\n");
  }

  const int erase = Run(f.name, {"--force-erase"});
  const std::optional<flows::FamilySeries> series = flows::FindFamilySeries(f.name);
  if (f.name == "Gorzak Series" || f.name == "Haxvel Series") {
    EXPECT_EQ(erase, 1) << err_;
    ExpectRefused("--force-erase");
    EXPECT_EQ(Flash(0x200), loaded);
  } else if (series && series->hooks.noChipErase) {
    // Chips without a whole-chip erase: refused, the flash as it was.
    EXPECT_EQ(erase, 1) << err_;
    EXPECT_NE(err_.find("takes no whole-chip erase"), std::string::npos) << err_;
    EXPECT_EQ(Flash(0x200), loaded);
  } else {
    ASSERT_EQ(erase, 0) << err_;
    EXPECT_EQ(Flash(0x200), std::vector<uint8_t>(0x200, 0xFF));
  }
}

// -P of an image tells only the steps the chip takes: where the adapter writes
// by its own commands no algorithm is said to load, and where the chip erases
// its main flash whole (said before it is done) no sector erase is told.
TEST_P(EngineSwitchTable, ProgramTellsOnlyTheStepsTheChipTakes) {
  if (!ImagesBuilt()) GTEST_SKIP() << "target images not built";
  const ListedFamily& f = GetParam();
  family_ = f.name;
  ASSERT_TRUE(AttachFamily(f)) << f.name;
  const std::vector<uint8_t> image = Bytes(0x300, 71 + static_cast<uint32_t>(f.id));
  ASSERT_EQ(Run(f.name, {"-P", WriteImage(image)}), 0) << err_;
  // Haxvel's -P writes the board's SPI flash as well.
  if (!BoardFlash() && f.name != "Haxvel Series") {
    EXPECT_EQ(Flash(0x300), image);
  }
  const std::optional<flows::FamilySeries> series = flows::FindFamilySeries(f.name);
  const flows::RegionRow* main = series ? flows::MainRegionRow(*series->family, series->hooks.mainRegion) : nullptr;
  const bool noAlgorithm =
      Is8051() || (series && series->hooks.connect) || (main && main->port == flows::PortKind::Icp);
  auto told = [this](const char* line) {
    return err_.find(std::string("quillon-prog: ") + line + "\n") != std::string::npos;
  };
  if (noAlgorithm) {
    EXPECT_FALSE(told("Loading algorithm (with password exchange)...")) << err_;
    EXPECT_FALSE(told("Erasing sectors...")) << err_;
  }
  if (err_.find("erasing the whole main flash") != std::string::npos || noAlgorithm) {
    EXPECT_FALSE(told("Erasing sectors...")) << err_;
    EXPECT_FALSE(told("Sector erase complete.")) << err_;
  }
}

INSTANTIATE_TEST_SUITE_P(Listed, EngineSwitchTable, ::testing::ValuesIn(ListedFamilies()),
                         [](const ::testing::TestParamInfo<ListedFamily>& i) {
                           return "Id" + std::to_string(i.param.id);
                         });

// The families whose main flash does not start at 0: --checksum takes the
// chip's addresses, and a range outside its flash is told with the main
// flash's span instead of the adapter's bare refusal.
class EngineChecksumRange : public EngineSwitchChip, public ::testing::WithParamInterface<int> {};

TEST_P(EngineChecksumRange, SumsTheMainFlashAndNamesItsSpanOutside) {
  if (!ImagesBuilt()) GTEST_SKIP() << "target images not built";
  const std::string family = catalogue::GetSeries(GetParam())->name;
  ASSERT_TRUE(Attach(sim::SeriesChip(GetParam()))) << family;
  const sim::ChipRegion* aprom = MainFlash(profile_);
  ASSERT_NE(aprom, nullptr);
  ASSERT_NE(aprom->base, 0u);
  const std::vector<uint8_t> image = Bytes(0x100, 43);
  ASSERT_TRUE(chip_->Load(aprom->base, image));
  ASSERT_EQ(Run(family, {"--checksum", WordHex(aprom->base), "0x100"}), 0) << err_;
  EXPECT_EQ(out_, "Checksum: " + WordHex(ByteSum32(image.data(), image.size())) + "\n");
  EXPECT_EQ(Run(family, {"--checksum", "0", "16"}), 1) << err_;
  EXPECT_NE(err_.find("(0x00000000 + 16 bytes is not in the chip's flash; its main flash (APROM) spans " +
                      WordHex(aprom->base) + "-"),
            std::string::npos)
      << err_;
}

INSTANTIATE_TEST_SUITE_P(MainFlashAbove0, EngineChecksumRange, ::testing::Values(56, 63, 64, 71, 89),
                         [](const ::testing::TestParamInfo<int>& i) { return "Id" + std::to_string(i.param); });

// Without its algorithm files a family's operations that need them fail with
// the file that is missing as their reason, on one line, and write nothing:
// never a silent flash ISP, the wiring or a reinstall as the cause.
class EngineMissingAlgorithm : public EngineSwitchChip, public ::testing::WithParamInterface<int> {};

TEST_P(EngineMissingAlgorithm, EachOperationNamesTheMissingFile) {
  if (!ImagesBuilt()) GTEST_SKIP() << "target images not built";
  const std::string family = catalogue::GetSeries(GetParam())->name;
  const std::optional<flows::FamilySeries> series = flows::SeriesOf(catalogue::GetSeries(GetParam())->seriesId);
  ASSERT_TRUE(series && series->keys && series->keys->algorithm) << family;
  std::optional<sim::ChipProfile> chip = sim::SeriesChip(GetParam());
  ASSERT_TRUE(chip) << family;
  if (chip->trustZone) chip->secureDebug = true;
  ASSERT_TRUE(Attach(chip)) << family;
  const sim::ChipRegion* aprom = MainFlash(profile_);
  ASSERT_NE(aprom, nullptr);
  const std::vector<uint8_t> image = Bytes(0x100, 53);
  ASSERT_TRUE(chip_->Load(aprom->base, image));

  // The settings name algorithm files in a folder that is not there.
  const fs::path absent = fs::path(::testing::TempDir()) / ("no_algorithms_" + std::to_string(::getpid()));
  CAppConfig_All settings;
  ASSERT_TRUE(engine::LoadEngineSettings(settings));
  const std::string flashFile = (absent / "FlashAlgorithm_Absent.a").string();
  settings.*(series->keys->algorithm) = flashFile;
  if (series->keys->algorithmRandom)
    settings.*(series->keys->algorithmRandom) = (absent / "RandAlgorithm_Absent.a").string();
  const std::string config =
      (fs::path(::testing::TempDir()) / ("no_algorithms_" + std::to_string(::getpid()) + ".lua")).string();
  ASSERT_TRUE(settings.Save(config.c_str()));

  const std::vector<std::vector<std::string>> operations = {{"--checksum", WordHex(aprom->base), "16"},
                                                            {"--identity"},
                                                            {"--info"},
                                                            {"-P", WriteImage(Bytes(0x100, 59))},
                                                            {"-E"}};
  for (std::vector<std::string> args : operations) {
    SCOPED_TRACE(args.front());
    args.insert(args.begin(), {"--config", config});
    const int code = Run(family, args);
    if (args[2] == "-E" && code == 0) {
      // An erase that places no algorithm needs none.
      EXPECT_EQ(chip_->Peek(aprom->base, 0x100), std::vector<uint8_t>(0x100, 0xFF));
      continue;
    }
    if (code == 0 && args[2] != "-P") {
      // An answer read without the algorithms (the flash controller's own
      // commands) is the chip's.
      if (args[2] == "--checksum") {
        const uint32_t sum =
            GetParam() == 47 ? static_cast<uint32_t>(crc32(0L, image.data(), 16)) : ByteSum32(image.data(), 16);
        EXPECT_EQ(out_, "Checksum: " + WordHex(sum) + "\n");
      } else {
        EXPECT_EQ(out_.rfind(args[2] == "--info" ? "Device ID: 0x" : "DID: 0x", 0), 0u) << out_;
      }
      continue;
    }
    EXPECT_EQ(code, 1) << err_;
    EXPECT_NE(err_.find("cannot load flash algorithm file: " + flashFile), std::string::npos) << err_;
    // The last line, the failure, is the missing file.
    std::string last = err_.substr(0, err_.size() - 1);
    last = last.substr(last.rfind('\n') + 1);
    EXPECT_NE(last.find("cannot load flash algorithm file: " + flashFile), std::string::npos) << err_;
    for (const char* wrong : {"did not answer", "check target power", "Cannot parse algorithm file", "re-install"})
      EXPECT_EQ(err_.find(wrong), std::string::npos) << wrong << "\n" << err_;
    size_t attachFailures = 0;
    for (size_t at = err_.find("target attach failed"); at != std::string::npos;
         at = err_.find("target attach failed", at + 1))
      ++attachFailures;
    EXPECT_LE(attachFailures, 1u) << err_;
    EXPECT_EQ(chip_->Peek(aprom->base, 0x100), image);
  }
}

INSTANTIATE_TEST_SUITE_P(Families, EngineMissingAlgorithm, ::testing::Values(35, 42, 36, 47),
                         [](const ::testing::TestParamInfo<int>& i) { return "Id" + std::to_string(i.param); });

// The 8051 chips answer on their own in-circuit port, not on the debug bus:
// --info tells the device id their connect read, never the bus's all ones, and
// --checksum sums the bytes the chip holds; a range past its flash is refused
// with the chip's map, not sent to the adapter, which sums nothing on such a chip.
TEST(Engine8051Info, DeviceIdAndChecksumAreTheChips) {
  if (!fs::exists(fs::path(QUILLON_BINARY_DIR) / "FlashAlgorithm_Krivax.a")) GTEST_SKIP() << "target images not built";
  for (int id : {23, 62, 75, 77}) {
    const std::string family = catalogue::GetSeries(id)->name;
    SCOPED_TRACE(family);
    HubLink link{20};
    const std::optional<sim::Chip8051Config> chip = sim::Part8051Chip(family);
    ASSERT_TRUE(chip);
    sim::SimAdapterConfig config;
    config.adapterId = 0x63000000u | (static_cast<uint32_t>(::getpid()) & 0xFFFF) << 4 | 0x7;
    config.only8051 = true;
    config.chip8051 = *chip;
    auto adapter = std::make_shared<sim::SimAdapter>(config);
    link::InProcessHub::Instance().Attach("e", adapter);
    std::ostringstream o, e;
    ASSERT_EQ(engine::RunProg({"--family", family, "--adapter-id", WordHex(config.adapterId), "--info"}, o, e), 0)
        << e.str();
    const std::string out = o.str();
    ASSERT_EQ(out.rfind("Device ID: 0x", 0), 0u) << out;
    const uint32_t shown = static_cast<uint32_t>(std::stoul(out.substr(13, 8), nullptr, 16));
    EXPECT_EQ(shown & 0xFFFFu, chip->deviceId) << out;

    sim::Chip8051& target = adapter->Target8051();
    ASSERT_TRUE(target.Load(0, Bytes(0x200, 91)));
    const uint32_t aprom = target.ApromSize();
    struct Range {
      uint32_t address, count;
      bool inside;
    };
    for (const Range& r : {Range{0, 0x200, true}, Range{0x11, 0x7F, true}, Range{aprom - 0x10, 0x10, true},
                           Range{aprom - 0x10, 0x11, false}, Range{0x40000, 4, false}}) {
      SCOPED_TRACE(WordHex(r.address) + " + " + std::to_string(r.count));
      std::ostringstream so, se;
      const int code = engine::RunProg({"--family", family, "--adapter-id", WordHex(config.adapterId), "--checksum",
                                        WordHex(r.address), std::to_string(r.count)},
                                       so, se);
      if (r.inside) {
        ASSERT_EQ(code, 0) << se.str();
        const std::vector<uint8_t> held = target.Peek(r.address, r.count);
        EXPECT_EQ(so.str(), "Checksum: " + WordHex(ByteSum32(held.data(), held.size())) + "\n");
        continue;
      }
      EXPECT_EQ(code, 1) << se.str();
      EXPECT_NE(se.str().find("Read Checksum refused: " + WordHex(r.address) + " + " + std::to_string(r.count) +
                              " bytes is not in the chip's flash; its main flash (APROM) spans 0x00000000-" +
                              WordHex(aprom - 1) + "."),
                std::string::npos)
          << se.str();
      EXPECT_EQ(se.str().find("programming mode"), std::string::npos) << se.str();
    }
  }
}

}  // namespace
}  // namespace quillon::test
