// A Trezmo part with a DATAROM and a data flash its CONFIG words carve out of
// the APROM: the command line's data region is the DATAROM, as the Trezmo
// window's data row is, whichever way it is written (the region named, or the
// settings' region), read and written again; the carved data flash keeps its
// bytes. Checked in the simulated chip.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config/config.hpp"
#include "engine/prog_command.hpp"
#include "engine/session_engine.hpp"
#include "sim/target/sim_target.hpp"
#include "tests/engine/prog_sim_fixture.hpp"
#include "tests/support/random_bytes.hpp"

namespace quillon::test {
namespace {
namespace trezmo_datarom {

class ProgTrezmoDataRom : public ProgSimTest<::testing::Test> {
 protected:
  ProgTrezmoDataRom() : ProgSimTest("quillon-prog-trezmo-datarom") {}
};

TEST_F(ProgTrezmoDataRom, TheDataRegionIsTheDataRomWhereThePartHasOne) {
  if (!HaveProgImages()) GTEST_SKIP() << "target images not built";
  ASSERT_TRUE(MakePartChip("TZM480KJ6AE"));
  const sim::ChipRegion* dataRom = chip_->Profile().FindRegion("DATAROM");
  const sim::ChipRegion* aprom = chip_->Profile().FindRegion("APROM");
  ASSERT_NE(dataRom, nullptr);
  ASSERT_NE(aprom, nullptr);
  // The data flash the CONFIG words carve from the APROM's last 16 KiB.
  const uint32_t carvedBase = aprom->base + aprom->size - 0x4000;
  char base[16];
  std::snprintf(base, sizeof base, "%08X", carvedBase);
  ASSERT_EQ(Prog({"--family", "Trezmo", "-W", "CFG", "FFFFFFFE", base}), engine::kExitOk) << Said();
  chip_->ResetChip(false);
  ASSERT_EQ(chip_->DataFlash(), std::make_pair(carvedBase, 0x4000u));
  const std::vector<uint8_t> carved = Bytes(0x4000, 71);
  ASSERT_TRUE(chip_->Load(carvedBase, carved));
  // The DATAROM holds bytes already: each write must erase its pages first.
  ASSERT_TRUE(chip_->Load(dataRom->base, Bytes(dataRom->size, 72)));

  // More than the carved data flash holds, less than the DATAROM.
  const std::vector<uint8_t> first = Bytes(0x6000, 73), second = Bytes(0x6000, 74);
  EXPECT_EQ(Prog({"--family", "Trezmo", "-P", "Data Flash", Write("first.bin", first)}), engine::kExitOk) << Said();
  EXPECT_EQ(chip_->Peek(dataRom->base, 0x6000), first) << Said();
  EXPECT_EQ(chip_->Peek(carvedBase, 0x4000), carved) << Said();

  // The settings' data region, written over what the first run left.
  CAppConfig_All settings;
  ASSERT_TRUE(engine::LoadEngineSettings(settings));
  settings.Wozrik_program_aprom = false;
  settings.Wozrik_program_nvm = true;
  settings.Wozrik_file_nvm = Write("second.bin", second);
  const std::string config = PathOf("settings.lua");
  ASSERT_TRUE(settings.Save(config.c_str()));
  EXPECT_EQ(Prog({"--family", "Trezmo", "--config", config, "-P"}), engine::kExitOk) << Said();
  EXPECT_EQ(chip_->Peek(dataRom->base, 0x6000), second) << Said();
  EXPECT_EQ(chip_->Peek(carvedBase, 0x4000), carved) << Said();

  // Read whole: the DATAROM's bytes.
  EXPECT_EQ(Prog({"--family", "Trezmo", "-R", "Data Flash", PathOf("back.bin")}), engine::kExitOk) << Said();
  EXPECT_EQ(ReadAll(PathOf("back.bin")), chip_->Peek(dataRom->base, dataRom->size)) << Said();
}

}  // namespace trezmo_datarom
}  // namespace
}  // namespace quillon::test
