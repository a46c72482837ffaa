// The engine's flash operations on a simulated chip of each kind of family:
// the image and a region at an offset programmed, compared and read back, the
// CONFIG words read and written; every check reads the simulated chip.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "config/app_config.hpp"
#include "engine/session_engine.hpp"
#include "flows/families/registry.hpp"
#include "link/hub_transport.hpp"
#include "link/port_registry.hpp"
#include "sim/parts/part_chip.hpp"
#include "sim/sim_adapter.hpp"
#include "sim/target/sim_target.hpp"
#include "tests/support/random_bytes.hpp"
#include "tests/support/temp_folder.hpp"

namespace quillon::test {
namespace {

namespace fs = std::filesystem;
using engine::CChipProgrammerSession;

bool FlashOpsImagesBuilt() { return fs::exists(fs::path(QUILLON_BINARY_DIR) / "FlashAlgorithm_TavrelM0.a"); }

std::string FlashOpsHex(const char* format, uint32_t value) {
  char text[96];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

class FlashOpsFixture : public TempFolder, public ::testing::Test {
 protected:
  FlashOpsFixture() : TempFolder("engine-flash-ops") {}
  void SetUp() override { ::setenv("XDG_CONFIG_HOME", (dir / "config").c_str(), 1); }
  void TearDown() override {
    engine_.reset();
    link::PortRegistry::Instance().CloseAll();
    link::InProcessHub::Instance().DetachAll();
    ::unsetenv("XDG_CONFIG_HOME");
  }
  void MakeChip(const char* part, bool secureDebug = true) {
    link::InProcessHub::Instance().DetachAll();
    link::PortRegistry::Instance().SetTransports({std::make_shared<link::HubTransport>()});
    auto profile = sim::PartChip(part);
    ASSERT_TRUE(profile.has_value()) << part;
    profile->secureDebug = secureDebug;
    chip_ = std::make_shared<sim::SimTarget>(*profile);
    link::InProcessHub::Instance().Attach("a0", std::make_shared<sim::SimAdapter>(sim::SimAdapterConfig{}, chip_));
  }
  void MakeEngine(const char* family) {
    ASSERT_TRUE(engine::LoadEngineSettings(settings_));
    std::optional<flows::FamilySeries> series = flows::FindFamilySeries(family);
    ASSERT_TRUE(series.has_value()) << family;
    const std::string name = series->name;
    engine_ = std::make_unique<CChipProgrammerSession>(&settings_, 0, 0, std::move(*series));
    engine_->familyName = name;
    engine_->logSink = [this](const std::string& line) { log_.push_back(line); };
    engine_->progressSink = [this](int p) { progress_.push_back(p); };
  }
  bool Logged(const std::string& start) const {
    return std::any_of(log_.begin(), log_.end(), [&](const std::string& l) { return l.rfind(start, 0) == 0; });
  }

  std::shared_ptr<sim::SimTarget> chip_;
  CAppConfig_All settings_;
  std::unique_ptr<CChipProgrammerSession> engine_;
  std::vector<std::string> log_;
  std::vector<int> progress_;
};

struct FlashOpsCase {
  const char* family;
  const char* part;
  bool secureDebug;
  uint32_t base;  // where the main flash the debugger reaches starts
};

class FlashOpsFamilies : public FlashOpsFixture, public ::testing::WithParamInterface<FlashOpsCase> {};

// One family of each kind: the image programmed by sector erase and compared,
// a wrong image refused at its address, the flash read back, a second image
// programmed at an offset behind the first (which stays), compared there, and
// the CONFIG words read.
TEST_P(FlashOpsFamilies, ProgramsVerifiesAndReadsByImageAndByRegion) {
  const FlashOpsCase& c = GetParam();
  ASSERT_NO_FATAL_FAILURE(MakeChip(c.part, c.secureDebug));
  if (!FlashOpsImagesBuilt()) GTEST_SKIP() << "target images not built";
  if (!c.secureDebug) {
    // The boundary the non-secure side starts at.
    const uint8_t boundary[4] = {0x00, 0x00, 0x03, 0x00};
    ASSERT_TRUE(chip_->Load(0x0F300030u, boundary));
    chip_->ResetChip(false);
  }
  ASSERT_NO_FATAL_FAILURE(MakeEngine(c.family));
  std::string err;

  const std::vector<uint8_t> image = Bytes(0x1803, 61);
  const std::string file = Write("image.bin", image);
  engine::ProgramRequest request;
  request.imageFile = file;
  request.eraseFirst = false;
  ASSERT_TRUE(engine_->Program(request, err)) << err;
  EXPECT_EQ(chip_->Peek(c.base, static_cast<uint32_t>(image.size())), image);
  // A chip that erases its main flash whole is told so, not of sectors.
  EXPECT_TRUE(Logged("Erasing sectors...") || Logged("Erasing the main flash..."));
  EXPECT_EQ(progress_.back(), 100);
  EXPECT_TRUE(std::is_sorted(progress_.begin(), progress_.end()));

  ASSERT_TRUE(engine_->Verify(file, err)) << err;
  EXPECT_EQ(log_.back(), "Verify OK - flash matches file");
  std::vector<uint8_t> wrong = image;
  wrong[0x300] ^= 0x5A;
  EXPECT_FALSE(engine_->Verify(Write("wrong.bin", wrong), err));
  // Where the image first differs, from the main flash's base (the non-secure
  // main flash starts at 0x30000): the chip's address is the result's.
  EXPECT_EQ(err, FlashOpsHex("Verify FAILED at address 0x%08X", 0x300));
  ASSERT_TRUE(engine_->LastResult().differenceAt);
  EXPECT_EQ(*engine_->LastResult().differenceAt, c.base + 0x300);

  const std::string back = PathOf("back.bin");
  ASSERT_TRUE(engine_->Read(back, err)) << err;
  const std::vector<uint8_t> read = ReadAll(back);
  ASSERT_GE(read.size(), image.size());
  EXPECT_EQ(read, chip_->Peek(c.base, static_cast<uint32_t>(read.size())));

  // A second image behind the first, at a page boundary of every family.
  constexpr uint32_t kOffset = 0x2000;
  const std::vector<uint8_t> second = Bytes(0x805, 62);
  const std::string secondFile = Write("second.bin", second);
  ASSERT_TRUE(engine_->ProgramRegion("aprom", secondFile, true, true, err, kOffset)) << err;
  EXPECT_EQ(log_.back(), "Region programming complete.");
  EXPECT_EQ(chip_->Peek(c.base + kOffset, static_cast<uint32_t>(second.size())), second);
  // A 5-byte tail is padded to 8: the three bytes after it read erased.
  EXPECT_EQ(chip_->Peek(c.base + kOffset + 0x805, 3), std::vector<uint8_t>(3, 0xFF));
  EXPECT_EQ(chip_->Peek(c.base, static_cast<uint32_t>(image.size())), image);
  ASSERT_TRUE(engine_->VerifyRegion("APROM", secondFile, err, kOffset)) << err;
  std::vector<uint8_t> secondWrong = second;
  secondWrong[0x10] ^= 0x01;
  EXPECT_FALSE(engine_->VerifyRegion("APROM", Write("second-wrong.bin", secondWrong), err, kOffset));
  EXPECT_EQ(err, FlashOpsHex("Verify FAILED at region offset 0x%08X", kOffset + 0x10));

  log_.clear();
  ASSERT_TRUE(engine_->ReadRegion("cfg", "", err)) << err;
  EXPECT_TRUE(Logged("CONFIG: 0x")) << (log_.empty() ? std::string() : log_.back());
  ASSERT_FALSE(engine_->LastConfigWords().empty());

  // CONFIG0 with its brown-out level bit cleared, the flash left as it is. A
  // debugger with the non-secure side only cannot write it: refused before
  // anything is written, the chip's CONFIG area as it was.
  const uint32_t word = engine_->LastConfigWords()[0] & ~0x00800000u;
  if (!c.secureDebug) {
    const sim::ChipRegion* config = chip_->Profile().FindRegion("CONFIG");
    const std::vector<uint8_t> before = config ? chip_->Peek(config->base, config->size) : std::vector<uint8_t>();
    log_.clear();
    EXPECT_FALSE(engine_->WriteConfigWords({word}, err));
    EXPECT_EQ(err, "CONFIG can only be programmed from the secure debug domain.");
    EXPECT_FALSE(Logged("Writing CONFIG words"));
    if (config) {
      EXPECT_EQ(chip_->Peek(config->base, config->size), before);
    }
    return;
  }
  ASSERT_TRUE(engine_->WriteConfigWords({word}, err)) << err;
  ASSERT_TRUE(engine_->ReadRegion("CONFIG", "", err)) << err;
  EXPECT_EQ(engine_->LastConfigWords()[0], word);
  if (const sim::ChipRegion* config = chip_->Profile().FindRegion("CONFIG"); config) {
    const std::vector<uint8_t> bytes{uint8_t(word), uint8_t(word >> 8), uint8_t(word >> 16), uint8_t(word >> 24)};
    EXPECT_EQ(chip_->Peek(config->base, 4), bytes);
  }
  EXPECT_EQ(chip_->Peek(c.base + kOffset, static_cast<uint32_t>(second.size())), second);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Kinds, FlashOpsFamilies, ::testing::Values(
    FlashOpsCase{"Sylvex", "Sylvex", true, 0},
    FlashOpsCase{"Azkelor", "Azkelor", true, 0},
    FlashOpsCase{"Jozrek", "Jozrek", true, 0},
    FlashOpsCase{"Drazmir", "Drazmir", true, 0},
    FlashOpsCase{"Krivax", "Krivax", true, 0},
    FlashOpsCase{"Novrix", "Novrix", false, 0x30000}),
    [](const auto& info) { return std::string(info.param.part) + (info.param.secureDebug ? "" : "NonSecure"); });
// clang-format on

// What the operations refuse, and where: names and CONFIG before the adapter is
// touched; a file that does not fit, an offset inside a page with the erase and
// an image longer than the main flash once the chip is known, before anything
// on it changes.
TEST_F(FlashOpsFixture, RefusalsLeaveTheChipAsItWas) {
  ASSERT_NO_FATAL_FAILURE(MakeChip("Drazmir"));
  if (!FlashOpsImagesBuilt()) GTEST_SKIP() << "target images not built";
  ASSERT_NO_FATAL_FAILURE(MakeEngine("Drazmir"));
  const std::vector<uint8_t> kept = Bytes(0x3000, 63);
  ASSERT_TRUE(chip_->Load(0, kept));
  const std::string small = Write("small.bin", Bytes(0x100, 64));
  std::string err;

  struct Refusal {
    const char* region;
    unsigned offset;
    bool erase;
    const char* text;
  };
  const Refusal refusals[] = {
      {"CFG", 0, true, "Program CONFIG via the CONFIG-words command (-W CFG), not a file."},
      {"Boot", 0, true, "Unknown region 'Boot' for the Drazmir Series family."},
      {"APROM", 0x100, true,
       "Offset 0x100 is not a multiple of the 512-byte flash page; erase would destroy the data before it."},
      {"APROM", 0xFFFFF000u, false, "File does not fit the region at that offset."},
  };
  for (const Refusal& r : refusals) {
    SCOPED_TRACE(r.text);
    EXPECT_FALSE(engine_->ProgramRegion(r.region, small, r.erase, true, err, r.offset));
    EXPECT_EQ(err, r.text);
  }
  EXPECT_FALSE(engine_->VerifyRegion("config", small, err));
  EXPECT_EQ(err, "CONFIG verify is not supported; read CONFIG (-R CFG) and compare.");
  EXPECT_FALSE(engine_->ProgramRegion("LDROM", PathOf("none.bin"), true, true, err));
  EXPECT_EQ(err, "Cannot open file: " + PathOf("none.bin"));
  EXPECT_FALSE(engine_->ProgramRegion("LDROM", Write("empty.bin", std::string()), true, true, err));
  EXPECT_EQ(err, "File is empty: " + PathOf("empty.bin"));

  // The same offset without the erase is taken.
  ASSERT_TRUE(engine_->ProgramRegion("APROM", small, false, true, err, 0x3100)) << err;
  EXPECT_EQ(chip_->Peek(0x3100, 0x100), ReadAll(small));

  // An image longer than the chip's main flash is refused before the erase.
  engine::ProgramRequest request;
  request.imageFile = Write("huge.bin", Bytes(4u << 20, 65));
  EXPECT_FALSE(engine_->Program(request, err));
  EXPECT_NE(err.find("does not fit the"), std::string::npos) << err;
  EXPECT_EQ(chip_->Peek(0, 0x2000), std::vector<uint8_t>(kept.begin(), kept.begin() + 0x2000));
}

// Something thrown that is no exception of the adapter or the library (here
// by the caller's progress sink) ends each flash operation with its prefix and
// "unknown exception"; the chip keeps what it held.
TEST_F(FlashOpsFixture, AnUnknownExceptionIsNamedAsOne) {
  ASSERT_NO_FATAL_FAILURE(MakeChip("Drazmir"));
  if (!FlashOpsImagesBuilt()) GTEST_SKIP() << "target images not built";
  ASSERT_NO_FATAL_FAILURE(MakeEngine("Drazmir"));
  const std::vector<uint8_t> kept = Bytes(0x1000, 66);
  ASSERT_TRUE(chip_->Load(0, kept));
  const std::string image = Write("image.bin", Bytes(0x400, 67));
  const std::string out = PathOf("read.bin");
  std::string err;
  struct Operation {
    const char* text;
    std::function<bool()> run;
  };
  engine::ProgramRequest request;
  request.imageFile = image;
  const Operation operations[] = {
      {"Program error: unknown exception", [&] { return engine_->Program(request, err); }},
      {"Verify error: unknown exception", [&] { return engine_->Verify(image, err); }},
      {"Read error: unknown exception", [&] { return engine_->Read(out, err); }},
      {"Program error: unknown exception", [&] { return engine_->ProgramRegion("APROM", image, true, true, err); }},
      {"Verify error: unknown exception", [&] { return engine_->VerifyRegion("APROM", image, err); }},
      {"Read error: unknown exception", [&] { return engine_->ReadRegion("APROM", out, err); }},
      {"Erase error: unknown exception", [&] { return engine_->ChipErase(err); }},
  };
  for (const Operation& o : operations) {
    SCOPED_TRACE(o.text);
    engine_->progressSink = nullptr;
    ASSERT_TRUE(engine_->linked || engine_->TryLink(0, err)) << err;
    engine_->progressSink = [](int) { throw 42; };
    err.clear();
    EXPECT_FALSE(o.run());
    EXPECT_EQ(err, o.text);
    EXPECT_EQ(chip_->Peek(0, 0x1000), kept);
  }
}

// The CONFIG words written alone: the chip's CONFIG area holds them, the
// flash keeps its content, and a read gives them back.
TEST_F(FlashOpsFixture, ConfigWordsAreWrittenAloneAndReadBack) {
  ASSERT_NO_FATAL_FAILURE(MakeChip("Sylvex"));
  if (!FlashOpsImagesBuilt()) GTEST_SKIP() << "target images not built";
  ASSERT_NO_FATAL_FAILURE(MakeEngine("Sylvex"));
  const std::vector<uint8_t> kept = Bytes(0x800, 66);
  ASSERT_TRUE(chip_->Load(0, kept));
  const sim::ChipRegion* config = chip_->Profile().FindRegion("CONFIG");
  ASSERT_NE(config, nullptr);
  std::string err;
  ASSERT_TRUE(engine_->WriteConfigWords({0xFF7FFFFFu}, err)) << err;
  EXPECT_EQ(chip_->Peek(config->base, 4), (std::vector<uint8_t>{0xFF, 0xFF, 0x7F, 0xFF}));
  EXPECT_EQ(chip_->Peek(0, 0x800), kept);
  ASSERT_TRUE(engine_->ReadRegion("CONFIG", PathOf("cfg.bin"), err)) << err;
  ASSERT_FALSE(engine_->LastConfigWords().empty());
  EXPECT_EQ(engine_->LastConfigWords()[0], 0xFF7FFFFFu);
  const std::vector<uint8_t> file = ReadAll(PathOf("cfg.bin"));
  ASSERT_GE(file.size(), 4u);
  EXPECT_EQ(std::vector<uint8_t>(file.begin(), file.begin() + 4), (std::vector<uint8_t>{0xFF, 0xFF, 0x7F, 0xFF}));
  EXPECT_FALSE(engine_->WriteConfigWords({}, err));
}

// The regions the settings select, each from its own file, programmed only
// when the request asks for them; a file longer than its region fails the run
// before anything is erased; a request for the image writes the image alone.
TEST_F(FlashOpsFixture, SelectedRegionsOnlyWhenAskedAndNoneCut) {
  ASSERT_NO_FATAL_FAILURE(MakeChip("Drazmir"));
  if (!FlashOpsImagesBuilt()) GTEST_SKIP() << "target images not built";
  ASSERT_NO_FATAL_FAILURE(MakeEngine("Drazmir"));
  const sim::ChipRegion* ldrom = chip_->Profile().FindRegion("LDROM");
  ASSERT_NE(ldrom, nullptr);
  const std::vector<uint8_t> aprom = Bytes(0x1204, 67), loader = Bytes(0x402, 68);
  settings_.drazmir_program_aprom = true;
  settings_.drazmir_file_aprom = Write("aprom.bin", aprom);
  settings_.drazmir_program_ldrom = true;
  settings_.drazmir_file_ldrom = Write("ldrom.bin", loader);
  std::string err;

  // Asked for the image: the image alone.
  const std::vector<uint8_t> image = Bytes(0x300, 69);
  engine::ProgramRequest request;
  request.imageFile = Write("image.bin", image);
  ASSERT_TRUE(engine_->Program(request, err)) << err;
  EXPECT_EQ(chip_->Peek(0, 0x300), image);
  EXPECT_EQ(chip_->Peek(ldrom->base, 0x402), std::vector<uint8_t>(0x402, 0xFF));

  request.regions = true;
  request.imageFile.clear();
  ASSERT_TRUE(engine_->Program(request, err)) << err;
  EXPECT_EQ(log_.back(), "All selected regions completed.");
  EXPECT_TRUE(Logged("Verify OK: LDROM"));
  EXPECT_EQ(chip_->Peek(0, static_cast<uint32_t>(aprom.size())), aprom);
  EXPECT_EQ(chip_->Peek(ldrom->base, static_cast<uint32_t>(loader.size())), loader);

  settings_.drazmir_file_ldrom = Write("long.bin", Bytes(ldrom->size + 4, 70));
  EXPECT_FALSE(engine_->Program(request, err));
  EXPECT_EQ(err.rfind("LDROM data larger than region", 0), 0u) << err;
  EXPECT_EQ(chip_->Peek(ldrom->base, static_cast<uint32_t>(loader.size())), loader);

  settings_.drazmir_program_aprom = settings_.drazmir_program_ldrom = false;
  EXPECT_FALSE(engine_->Program(request, err));
  EXPECT_EQ(err, "No region selected to program (check region checkboxes/files).");
}

}  // namespace
}  // namespace quillon::test
