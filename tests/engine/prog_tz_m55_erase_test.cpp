// quillon-prog -P on the Yoxmer, Nivzoran and Zelvix chips with a settings
// file whose whole-chip erase is ticked (the windows' choice): a command-line
// program run erases only the pages its image needs, so the chip keeps its
// non-secure boundary word, and the image goes to the APROM_NS that boundary
// places; the secure flash below it stays as it was.
// quillon-prog -E on those chips: the whole-chip erase is for a chip reached
// with secure debug in life-cycle stage 0 or 1; any other is refused with the
// reason and keeps its flash and boundary word (read in the simulated chip).
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "config/app_config.hpp"
#include "engine/prog_command.hpp"
#include "engine/session_engine.hpp"
#include "flows/families/yoxmer.hpp"
#include "sim/target/sim_target.hpp"
#include "tests/engine/prog_sim_fixture.hpp"
#include "tests/support/random_bytes.hpp"

namespace quillon::test {
namespace {

struct Chip {
  const char* part;    // the simulated chip
  const char* family;  // --family
  const char* algorithm;
};

std::vector<uint8_t> Le(uint32_t w) { return {uint8_t(w), uint8_t(w >> 8), uint8_t(w >> 16), uint8_t(w >> 24)}; }

class ProgTzM55WholeChipChoice : public ProgSimTest<::testing::TestWithParam<Chip>> {
 protected:
  ProgTzM55WholeChipChoice() : ProgSimTest("quillon-prog-tz-m55") {}
};

TEST_P(ProgTzM55WholeChipChoice, AProgramRunKeepsTheBoundaryAndPlacesTheImageOnIt) {
  if (!std::filesystem::exists(std::filesystem::path(QUILLON_BINARY_DIR) / GetParam().algorithm))
    GTEST_SKIP() << "target images not built";
  ASSERT_TRUE(MakePartChip(GetParam().part));
  const auto& chip = chip_;
  // A secure APROM of 64 KiB holding its program; the rest non-secure.
  constexpr uint32_t kBoundary = 0x110000u;
  const std::vector<uint8_t> secure = Bytes(0x2000, 51);
  ASSERT_TRUE(chip->Load(flows::kYoxmerNscba, Le(kBoundary)));
  ASSERT_TRUE(chip->Load(0x100000u, secure));
  chip->ResetChip(false);

  CAppConfig_All c;
  ASSERT_TRUE(engine::LoadEngineSettings(c));
  c.TavrelM55_program_option_erase = c.TavrelM55_program_option_erase_all = true;
  c.TavrelM55_program_option_write = c.TavrelM55_program_option_verify = true;
  const std::string config = (dir / "tz_m55.lua").string();
  ASSERT_TRUE(c.Save(config.c_str()));
  const std::vector<uint8_t> image = Bytes(0x1800, 52);
  const std::string file = Write("ns.bin", image);
  ASSERT_EQ(Prog({"--family", GetParam().family, "--config", config, "-P", "APROM_NS", file}), engine::kExitOk)
      << err_.str();
  EXPECT_EQ(chip->Peek(kBoundary, static_cast<uint32_t>(image.size())), image);
  EXPECT_EQ(chip->Peek(flows::kYoxmerNscba, 4), Le(kBoundary));
  EXPECT_EQ(chip->Peek(0x100000u, static_cast<uint32_t>(secure.size())), secure);
}

TEST_P(ProgTzM55WholeChipChoice, EraseIsRefusedPastTheEarlyStagesAndWithoutSecureDebug) {
  if (!std::filesystem::exists(std::filesystem::path(QUILLON_BINARY_DIR) / GetParam().algorithm))
    GTEST_SKIP() << "target images not built";
  const bool zelvix = std::string(GetParam().part) == "Zelvix";
  const struct {
    const char* what;
    bool secure;
    uint32_t stage;
    const char* refusal;  // null: erased
  } cases[] = {
      {"secure, stage 2", true, 2, "the chip is in life-cycle stage 2"},
      {"secure, stage 3", true, 3, "the chip is in life-cycle stage 3"},
      {"secure, stage 7", true, 7, "the chip is in life-cycle stage 7"},
      {"non-secure, stage 1", false, 1, "the debugger has no secure access"},
      {"secure, stage 1", true, 1, nullptr},
  };
  constexpr uint32_t kBoundary = 0x110000u;
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    // A Zelvix chip is reached with secure access only.
    if (!k.secure && zelvix) continue;
    ASSERT_TRUE(MakePartChip(GetParam().part, [&](sim::ChipProfile& p) {
      p.secureDebug = k.secure;
      p.plmStage = k.stage;
    }));
    const auto& chip = chip_;
    const std::vector<uint8_t> secure = Bytes(0x800, 53), ns = Bytes(0x800, 54);
    ASSERT_TRUE(chip->Load(flows::kYoxmerNscba, Le(kBoundary)));
    ASSERT_TRUE(chip->Load(0x100000u, secure));
    ASSERT_TRUE(chip->Load(0x120000u, ns));
    chip->ResetChip(false);
    const int code = Prog({"--family", GetParam().family, "-E"});
    const auto erases = adapter_->TargetErases();
    const bool whole = std::any_of(erases.begin(), erases.end(), [](const auto& e) { return e.wholeChip; });
    if (!k.refusal) {
      EXPECT_EQ(code, engine::kExitOk) << err_.str();
      EXPECT_TRUE(whole);
      // The Yoxmer engine says the chip took its algorithms before it erases.
      if (std::string(GetParam().family) == "Yoxmer") {
        EXPECT_NE(err_.str().find("quillon-prog: Target MCU connected, algorithm loaded.\n"), std::string::npos)
            << err_.str();
      }
      EXPECT_EQ(chip->Peek(0x120000u, 0x800), std::vector<uint8_t>(0x800, 0xFF));
      continue;
    }
    EXPECT_EQ(code, engine::kExitFailed) << err_.str();
    EXPECT_NE(err_.str().find(k.refusal), std::string::npos) << err_.str();
    EXPECT_FALSE(whole);
    EXPECT_EQ(chip->Peek(flows::kYoxmerNscba, 4), Le(kBoundary));
    EXPECT_EQ(chip->Peek(0x100000u, 0x800), secure);
    EXPECT_EQ(chip->Peek(0x120000u, 0x800), ns);
  }
}

INSTANTIATE_TEST_SUITE_P(Chips, ProgTzM55WholeChipChoice,
                         ::testing::Values(Chip{"Yoxmer", "Yoxmer", "FlashAlgorithm_Yoxmer.a"},
                                           Chip{"Nivzoran", "Yoxmer", "FlashAlgorithm_Yoxmer.a"},
                                           Chip{"Zelvix", "Zelvix", "FlashAlgorithm_Zelvix.a"}),
                         [](const auto& info) { return std::string(info.param.part); });

}  // namespace
}  // namespace quillon::test
