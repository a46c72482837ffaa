// quillon-prog -P with a settings file whose Chip Setting is ticked: the
// settings file is the window's too, and its protection choices (a boundary
// word, debug locks, a life-cycle step, execute-only regions, a new key code)
// are the window's Start's. A command-line program run, of a region or of the
// main flash (-P FILE alone, with the regions the settings select), writes its
// image and leaves them, read in the simulated chip, as the chip had them.
// (The Yoxmer engine's run of the whole configuration for a front end writes
// the chip setting: engine_yoxmer_test.)
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "config/app_config.hpp"
#include "engine/prog_command.hpp"
#include "engine/session_engine.hpp"
#include "flows/families/yoxmer.hpp"
#include "flows/families/zelvix.hpp"
#include "sim/target/sim_target.hpp"
#include "tests/engine/prog_sim_fixture.hpp"
#include "tests/support/random_bytes.hpp"

namespace quillon::test {
namespace {

bool Erased(const std::vector<uint8_t>& bytes) {
  return std::all_of(bytes.begin(), bytes.end(), [](uint8_t b) { return b == 0xFF; });
}

constexpr std::array<uint32_t, 4> kKey{0x11223344u, 0x55667788u, 0x99AABBCCu, 0xDDEEFF00u};

// The Yoxmer-design chips' chip setting: a boundary, a non-secure debug lock
// and a secure password, a life-cycle step and an execute-only region.
void TickTzM55ChipSetting(CAppConfig_All& c) {
  c.TavrelM55_program_chip_setting = true;
  c.TavrelM55_nscba_write = true;
  c.TavrelM55_nscba_address = 0x180000u;
  c.TavrelM55_dpmns_lock = true;
  c.TavrelM55_dpms_update = true;
  c.TavrelM55_dpms_psw0 = 0x12345678u;
  c.TavrelM55_plm_update = true;
  c.TavrelM55_plm_stage = 3;
  c.TavrelM55_xom_write_flag = 1;
  c.TavrelM55_xom0_address = 0x1F0000u;
  c.TavrelM55_xom0_count = 1;
  c.TavrelM55_xom0_ctrl = 0x12u;
}

struct Case {
  const char* name;
  const char* part;  // the simulated chip
  const char* family;
  const char* algorithm;
  std::vector<std::string> region;  // -P's region words before the file (none: the main flash)
  uint32_t imageAt;
  std::function<void(sim::ChipProfile&)> chip;
  std::function<void(CAppConfig_All&)> settings;
  // The chip's words the chip setting would change, as the chip shows them.
  std::function<std::vector<uint32_t>(sim::SimTarget&)> state;
};

std::vector<uint32_t> TzM55State(sim::SimTarget& chip, uint32_t dpm, uint32_t plm) {
  std::vector<uint32_t> s{chip.NonSecureBoundary(), chip.MmioRead(dpm + 0x04, 4), chip.MmioRead(dpm + 0x54, 4),
                          chip.MmioRead(plm + 0x04, 4)};
  s.push_back(Erased(chip.Peek(flows::kYoxmerNscba, 4)) ? 1u : 0u);
  s.push_back(Erased(chip.Peek(flows::kYoxmerXomRecords, 64)) ? 1u : 0u);
  return s;
}

const Case kCases[] = {
    {"Yoxmer",
     "Yoxmer",
     "Yoxmer",
     "FlashAlgorithm_Yoxmer.a",
     {"APROM"},
     0x100000u,
     nullptr,
     TickTzM55ChipSetting,
     [](sim::SimTarget& c) { return TzM55State(c, flows::kYoxmerDpmRequest, flows::kYoxmerPlmRequest); }},
    {"Nivzoran",
     "Nivzoran",
     "Yoxmer",
     "FlashAlgorithm_Yoxmer.a",
     {"APROM"},
     0x100000u,
     nullptr,
     TickTzM55ChipSetting,
     [](sim::SimTarget& c) { return TzM55State(c, flows::kYoxmerDpmRequest, flows::kYoxmerPlmRequest); }},
    {"YoxmerFile",
     "Yoxmer",
     "Yoxmer",
     "FlashAlgorithm_Yoxmer.a",
     {},
     0x100000u,
     nullptr,
     TickTzM55ChipSetting,
     [](sim::SimTarget& c) { return TzM55State(c, flows::kYoxmerDpmRequest, flows::kYoxmerPlmRequest); }},
    {"NivzoranFile",
     "Nivzoran",
     "Yoxmer",
     "FlashAlgorithm_Yoxmer.a",
     {},
     0x100000u,
     nullptr,
     TickTzM55ChipSetting,
     [](sim::SimTarget& c) { return TzM55State(c, flows::kYoxmerDpmRequest, flows::kYoxmerPlmRequest); }},
    {"Zelvix",
     "Zelvix",
     "Zelvix",
     "FlashAlgorithm_Zelvix.a",
     {},
     0x100000u,
     nullptr,
     TickTzM55ChipSetting,
     [](sim::SimTarget& c) { return TzM55State(c, flows::kZelvixDpmRequest, flows::kZelvixPlmRequest); }},
    // A new key code would close the chip to the key the command line opens it with.
    {"Kezrel",
     "Kezrel",
     "Kezrel",
     "FlashAlgorithm_Izmora.a",
     {},
     0u,
     [](sim::ChipProfile& p) { p.keyCode = kKey; },
     [](CAppConfig_All& c) {
       c.Pexlor_EnableKeyCode = true;
       c.Pexlor_KeyCode0 = kKey[0], c.Pexlor_KeyCode1 = kKey[1], c.Pexlor_KeyCode2 = kKey[2];
       c.Pexlor_KeyCode3 = kKey[3];
       c.Pexlor_program_config = true;
       c.Pexlor_flash_option_write_flag = 0x5u;
       c.Pexlor_iflash_option0 = 0x01020304u, c.Pexlor_iflash_option1 = 0x05060708u;
       c.Pexlor_iflash_option2 = 0x090A0B0Cu, c.Pexlor_iflash_option3 = 0x0D0E0F10u;
     },
     [](sim::SimTarget& c) {
       const auto key = c.KeyCode();
       return key ? std::vector<uint32_t>(key->begin(), key->end()) : std::vector<uint32_t>{};
     }},
};

class ProgChipSetting : public ProgSimTest<::testing::TestWithParam<Case>> {
 protected:
  ProgChipSetting() : ProgSimTest("quillon-prog-chip-setting") {}
};

TEST_P(ProgChipSetting, AProgramRunWritesOnlyItsImage) {
  const Case& k = GetParam();
  if (!std::filesystem::exists(std::filesystem::path(QUILLON_BINARY_DIR) / k.algorithm))
    GTEST_SKIP() << "target images not built";
  ASSERT_TRUE(MakePartChip(k.part, k.chip));
  const auto& chip = chip_;
  chip->ResetChip(false);
  const std::vector<uint32_t> before = k.state(*chip);

  CAppConfig_All c;
  ASSERT_TRUE(engine::LoadEngineSettings(c));
  k.settings(c);
  const std::string config = (dir / "settings.lua").string();
  ASSERT_TRUE(c.Save(config.c_str()));
  const std::vector<uint8_t> image = Bytes(0x600, 61);
  const std::string file = Write("image.bin", image);
  std::vector<std::string> args{"--family", k.family, "--config", config, "-P"};
  args.insert(args.end(), k.region.begin(), k.region.end());
  args.push_back(file);
  ASSERT_EQ(Prog(args), engine::kExitOk) << err_.str();
  EXPECT_EQ(chip->Peek(k.imageAt, static_cast<uint32_t>(image.size())), image);
  // What the chip takes at its next power-on, taken.
  chip->PowerCycle();
  EXPECT_EQ(k.state(*chip), before);
}

INSTANTIATE_TEST_SUITE_P(Families, ProgChipSetting, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quillon::test
