// quillon-prog -E on a Nyxar chip: the whole-chip erase is for a chip in its
// Vendor or OEM stage; a deployed or RMA chip is refused with its stage and
// keeps its flash (read from the simulated chip), an OEM chip is erased.
// quillon-prog -P with a settings file whose Chip Setting is ticked: the
// window's protection choices never reach the chip.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "config/app_config.hpp"
#include "engine/prog_command.hpp"
#include "engine/session_engine.hpp"
#include "flows/families/nyxar.hpp"
#include "link/hub_transport.hpp"
#include "link/port_registry.hpp"
#include "sim/parts/part_chip.hpp"
#include "sim/sim_adapter.hpp"
#include "sim/target/sim_target.hpp"
#include "tests/engine/prog_sim_fixture.hpp"
#include "tests/support/random_bytes.hpp"
#include "tests/support/temp_folder.hpp"

namespace quillon::test {
namespace {

class ProgNyxarErase : public ProgSimTest<::testing::Test> {
 protected:
  ProgNyxarErase() : ProgSimTest("quillon-prog") {}
  // A Nyxar chip in the life-cycle stage given, in place of the last one.
  void Attach(uint32_t stage) {
    ASSERT_TRUE(MakePartChip("Morzik", [stage](sim::ChipProfile& p) { p.plmStage = stage; }));
  }
};

TEST_F(ProgNyxarErase, OnlyAChipInAnEarlyStageIsErasedWhole) {
  if (!std::filesystem::exists(std::filesystem::path(QUILLON_BINARY_DIR) / "FlashAlgorithm_Nyxar.a"))
    GTEST_SKIP() << "target images not built";
  const struct {
    uint32_t stage;
    const char* name;
    bool erased;
  } cases[] = {{7, "Deployed", false}, {15, "RMA", false}, {3, "OEM", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Attach(c.stage);
    const std::vector<uint8_t> kept = Bytes(0x800, 7);
    ASSERT_TRUE(chip_->Load(0, kept));
    ASSERT_TRUE(chip_->Load(0x200000, kept));
    chip_->ResetChip(false);
    const int code = Prog({"--family", "Nyxar", "-E"});
    if (c.erased) {
      EXPECT_EQ(code, engine::kExitOk) << err_.str();
      // The chip's flash controller erased it, data flash and all, not the
      // adapter's own whole-chip erase.
      for (const uint32_t at : {0u, 0x200000u}) {
        const std::vector<uint8_t> now = chip_->Peek(at, 0x800);
        EXPECT_TRUE(std::all_of(now.begin(), now.end(), [](uint8_t b) { return b == 0xFF; })) << at;
      }
      const auto erases = adapter_->TargetErases();
      EXPECT_TRUE(std::none_of(erases.begin(), erases.end(), [](const auto& e) { return e.wholeChip; }));
      // A plain reset before the erase; no algorithm goes into the chip for
      // it (its attach only identifies the chip); then the chip is let go.
      const auto resets = adapter_->Resets();
      ASSERT_GE(resets.size(), 3u);
      const auto plain = [](const std::array<uint32_t, 5>& r) { return r[0] == 2 && !r[1] && !r[2] && !r[3]; };
      EXPECT_EQ(std::count_if(resets.begin(), resets.end(), plain), 1);
      EXPECT_TRUE(plain(resets[resets.size() - 2]));
      EXPECT_EQ(resets.back()[0], 5u);
      continue;
    }
    EXPECT_EQ(code, engine::kExitFailed) << err_.str();
    EXPECT_NE(err_.str().find(std::string("the chip is in its ") + c.name + " stage"), std::string::npos) << err_.str();
    EXPECT_EQ(err_.str().find("erasing"), std::string::npos) << err_.str();
    EXPECT_EQ(chip_->Peek(0, 0x800), kept);
    EXPECT_EQ(chip_->Peek(0x200000, 0x800), kept);
  }
}

// The settings file is the window's too: its Chip Setting, left ticked with a
// debug lock, a life-cycle step and an execute-only region, is for the
// window's Start. A command-line program run writes its image and leaves the
// chip's protection, stage and execute-only regions as they were.
TEST_F(ProgNyxarErase, CommandLineProgramLeavesTheWindowsChipSettingAlone) {
  if (!std::filesystem::exists(std::filesystem::path(QUILLON_BINARY_DIR) / "FlashAlgorithm_Nyxar.a"))
    GTEST_SKIP() << "target images not built";
  Attach(0);
  CAppConfig_All c;
  ASSERT_TRUE(engine::LoadEngineSettings(c));
  c.nyxar_program_chip_setting = true;
  c.nyxar_program_option_write = true;
  c.nyxar_dpms_lock = c.nyxar_dpmns_lock = true;
  c.nyxar_plm_update = true;
  c.nyxar_plm_stage = 7;
  c.nyxar_xom_write_flag = 1;
  c.nyxar_xom0_address = 0x10000u;
  c.nyxar_xom0_count = 2;
  c.nyxar_xom0_ctrl = 0x5Au;
  const std::string config = (dir / "nyxar.lua").string();
  ASSERT_TRUE(c.Save(config.c_str()));
  const std::vector<uint8_t> image = Bytes(0x600, 9);
  const std::string file = (dir / "aprom.bin").string();
  {
    std::ofstream out(file, std::ios::binary);
    out.write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
  }
  ASSERT_EQ(Prog({"--family", "Nyxar", "--config", config, "-P", file}), engine::kExitOk) << err_.str();
  EXPECT_EQ(chip_->Peek(0, static_cast<uint32_t>(image.size())), image);
  chip_->ResetChip(false);
  EXPECT_EQ(chip_->MmioRead(flows::kNyxarPlmStage, 4) & 0xFu, 0u);
  EXPECT_EQ(chip_->MmioRead(flows::kNyxarDpmSecureState, 4) & 0x20000u, 0u);
  EXPECT_EQ(chip_->MmioRead(flows::kNyxarDpmNsState, 4) & 0x20000u, 0u);
  const std::vector<uint8_t> block = chip_->Peek(flows::kNyxarXomBlock, 64);
  EXPECT_TRUE(std::all_of(block.begin(), block.end(), [](uint8_t b) { return b == 0xFF; }));
  EXPECT_EQ(chip_->MmioRead(0x4000C0E0u, 4), 0u);
}

}  // namespace
}  // namespace quillon::test
