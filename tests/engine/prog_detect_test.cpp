// What quillon-prog's chip detection finds before any family connects: a
// Cortex-M23 chip without the security extension reports no secure debug, and
// an Orzmel chip, open or locked, is named by its own system registers (its
// flash controller is not where the other Cortex-M23 chips keep theirs).
// And -P without FILE refuses as -P FILE does: another family's chip by name,
// a run whose settings name no file for a region it enables as one with no
// region selected.
#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "config/app_config.hpp"
#include "engine/prog_command.hpp"
#include "engine/prog_engine_setup.hpp"
#include "engine/session_engine.hpp"
#include "link/hub_transport.hpp"
#include "sim/parts/part_chip.hpp"
#include "sim/sim_adapter.hpp"
#include "sim/target/sim_target.hpp"
#include "tests/engine/prog_sim_fixture.hpp"
#include "tests/support/hub_link.hpp"

namespace quillon::test {
namespace {

// The debug authentication status' secure bits (SID and SNID).
constexpr uint32_t kSecureDebugBits = 0xF0u;
// The debug halting status word and its secure-debug bit (bit 20: bit 4 of its third byte).
constexpr uint32_t kDhcsr = 0xE000EDF0u;
constexpr uint8_t kDhcsrSecureDebugByte = 0x10u;

struct DetectCase {
  const char* chip;
  bool locked;         // CONFIG0 bit 1 cleared before the detection
  const char* series;  // the series the detection names
  bool secureDebug;    // the chip's debug authentication shows a secure side
};

const DetectCase kCases[] = {
    {"Orzmel", false, "Orzmel Series", false},
    {"Orzmel", true, "Orzmel Series", false},
    {"Jozrek", false, "Jozrek Series", true},
    // The other Cortex-M23 chips without the security extension.
    {"Crozen", false, "Crozen Series", false},
    {"Zymvex", false, "Argozi Series", false},
    {"Gluvex", false, "Gluvex Series", false},
    {"Drazmir", false, "Drazmir Series", false},
    {"Nezvar", false, "Nezvar Series", false},
};

TEST(ProgDetect, NamesTheChipFromItsOwnRegisters) {
  for (const DetectCase& c : kCases) {
    SCOPED_TRACE(std::string(c.chip) + (c.locked ? " locked" : ""));
    HubLink link{20};
    const std::optional<sim::ChipProfile> profile = sim::FindChip(c.chip);
    ASSERT_TRUE(profile);
    auto chip = std::make_shared<sim::SimTarget>(*profile);
    if (c.locked) {
      const std::array<uint8_t, 4> lockedConfig0{0xFD, 0xFF, 0xFF, 0xFF};
      ASSERT_TRUE(chip->Load(profile->configBase, lockedConfig0));
      chip->ResetChip(true);
      ASSERT_TRUE(chip->IsLocked());
    }
    EXPECT_EQ((profile->dauthStatus & kSecureDebugBits) != 0, c.secureDebug);
    // The halting status word's secure-debug bit says the same, as the chip answers it.
    std::array<uint8_t, 4> dhcsr{};
    ASSERT_TRUE(chip->Read(kDhcsr, dhcsr));
    EXPECT_EQ((dhcsr[2] & kDhcsrSecureDebugByte) != 0, c.secureDebug);

    sim::SimAdapterConfig config;
    config.adapterId = 0x63000000u | (static_cast<uint32_t>(::getpid()) & 0xFFFF) << 4 | 0x7;
    link::InProcessHub::Instance().Attach("d", std::make_shared<sim::SimAdapter>(config, chip));
    CAppConfig_All settings;
    const engine::DetectedChip found = engine::DetectProgChip(settings, config.adapterId, std::nullopt);
    ASSERT_TRUE(found.found);
    ASSERT_TRUE(found.series);
    EXPECT_EQ(found.series->name, c.series);
    EXPECT_FALSE(found.part.empty());
  }
}

struct NoFileCase {
  const char* chip;     // the chip attached
  const char* family;   // --family
  bool folderAsFile;    // the settings enable the APROM with a folder for its file
  const char* refusal;  // the failure says this
};

const NoFileCase kNoFileCases[] = {
    {"Sylvex", "Novrix", false,
     "the chip attached is SYX132SD4AE of the Sylvex Series, not of the Novrix family given with --family"},
    {"Sylvex", "Sylvex", true, "failed: APROM is ticked in the settings but names no file: choose its file in "},
};

class ProgWithoutFile : public ProgSimTest<::testing::Test> {
 protected:
  ProgWithoutFile() : ProgSimTest("quillon-prog-no-file") {}
};

TEST_F(ProgWithoutFile, RefusesAsARunWithAFileDoes) {
  for (const NoFileCase& c : kNoFileCases) {
    SCOPED_TRACE(std::string(c.family) + " on " + c.chip);
    ASSERT_TRUE(MakePartChip(c.chip));
    const std::vector<uint8_t> before = chip_->Peek(0, 0x1000);
    CAppConfig_All settings;
    ASSERT_TRUE(engine::LoadEngineSettings(settings));
    settings.axmoor_program_aprom = c.folderAsFile;
    // No region of the other family ticked either: only the chip refuses the run.
    settings.TavrelM33_program_aprom = false;
    settings.axmoor_file_aprom = c.folderAsFile ? (dir / "config").string() + "/" : std::string();
    const std::string config = (dir / "settings.lua").string();
    ASSERT_TRUE(settings.Save(config.c_str()));
    EXPECT_EQ(Prog({"--family", c.family, "--config", config, "-P"}), engine::kExitFailed) << Said();
    EXPECT_NE(err_.str().find(c.refusal), std::string::npos) << Said();
    EXPECT_EQ(err_.str().find("No such file"), std::string::npos) << Said();
    EXPECT_EQ(err_.str().find("Cannot open file"), std::string::npos) << Said();
    EXPECT_EQ(chip_->Peek(0, 0x1000), before);
  }
}

// A chip not of the --family given is refused naming the name given: a
// family's as that family (one series or several, or a name that takes
// another family's chips), a series' as that series, also where the chip is
// of another series of the same family.
struct NamedCase {
  const char* family;
  const char* named;
};

const NamedCase kNamedCases[] = {
    {"Zelvix", "not of the Zelvix family given with --family"},
    {"yoxmer", "not of the Yoxmer family given with --family"},
    {"Luzmor", "not of the Luzmor family given with --family"},
    {"Nivzoran", "not of the Nivzoran Series given with --family"},
    {"Orzmel", "not of the Orzmel Series given with --family; nothing was changed. Use --family \"Sylvex\"."},
};

TEST_F(ProgWithoutFile, AnotherFamilysChipIsRefusedNamingTheNameGiven) {
  for (const NamedCase& c : kNamedCases) {
    SCOPED_TRACE(c.family);
    ASSERT_TRUE(MakePartChip("Sylvex"));
    const std::string out = (dir / "read.bin").string();
    EXPECT_EQ(Prog({"--family", c.family, "-R", out}), engine::kExitFailed) << Said();
    EXPECT_NE(err_.str().find("the chip attached is SYX132SD4AE of the Sylvex Series, " + std::string(c.named)),
              std::string::npos)
        << Said();
    EXPECT_EQ(err_.str().find("Target flash is unknown."), std::string::npos) << Said();
  }
}

// A Jozrek chip that keeps its secure side from the debugger: -P finds the
// chip as the window does and writes the image into its non-secure APROM,
// above the chip's boundary; the secure flash keeps what it holds.
TEST_F(ProgWithoutFile, AJozrekChipWithoutSecureAccessTakesTheImageInItsNonSecureApromAlone) {
  constexpr uint32_t kBoundary = 0x20000;
  ASSERT_TRUE(MakePartChip("Jozrek", [](sim::ChipProfile& p) { p.secureDebug = false; }));
  const std::vector<uint8_t> boundary{uint8_t(kBoundary), uint8_t(kBoundary >> 8), uint8_t(kBoundary >> 16), 0};
  ASSERT_TRUE(chip_->Load(0x200800, boundary));
  std::vector<uint8_t> secure(0x800), image(0x900);
  for (size_t i = 0; i < secure.size(); ++i) secure[i] = static_cast<uint8_t>(i * 7 + 1);
  for (size_t i = 0; i < image.size(); ++i) image[i] = static_cast<uint8_t>(i * 13 + 5);
  ASSERT_TRUE(chip_->Load(0, secure));
  chip_->ResetChip(true);
  const std::filesystem::path file = dir / "image.bin";
  std::ofstream(file, std::ios::binary)
      .write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
  ASSERT_EQ(Prog({"--family", "Jozrek", "-P", file.string()}), engine::kExitOk) << Said();
  EXPECT_EQ(err_.str().find("Chip detection failed"), std::string::npos) << Said();
  EXPECT_EQ(chip_->Peek(kBoundary, static_cast<uint32_t>(image.size())), image);
  EXPECT_EQ(chip_->Peek(0, static_cast<uint32_t>(secure.size())), secure);
}

}  // namespace
}  // namespace quillon::test
