// quillon-prog -E and --force-erase on the chips that take no whole-chip
// erase (the key-code families, whose Jaxtor chips keep a one-time block, and
// Wazrel, whose erase would be all of the board's SPI flash): refused before
// the adapter is told anything, read in the simulated chip.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/prog_command.hpp"
#include "sim/sim_adapter.hpp"
#include "sim/spi_flash.hpp"
#include "sim/target/sim_target.hpp"
#include "tests/engine/prog_sim_fixture.hpp"
#include "tests/support/random_bytes.hpp"

namespace quillon::test {
namespace {

class ProgNoChipErase : public ProgSimTest<::testing::Test> {
 protected:
  ProgNoChipErase() : ProgSimTest("quillon-prog") {}
};

TEST_F(ProgNoChipErase, BothErasesAreRefusedAndTheChipKeepsItsBytes) {
  const struct {
    const char* family;
    int seriesIndex;
    uint32_t address;  // what is read back: the chip's, or the board flash's (Wazrel)
    bool board;
    const char* why;
  } cases[] = {
      {"Jaxtor", 70, 0x200800u, false, "its one-time A-Option/OTP block would be lost"},
      {"Kezrel", 72, 0x0u, false, "A Kezrel chip takes no whole-chip erase"},
      {"Pexlor", 63, 0x800000u, false, "chip takes no whole-chip erase"},
      {"Wazrel", 13, 0x1000u, true, "all of the board's SPI flash"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.family);
    ASSERT_TRUE(MakeChip(c.seriesIndex, c.family));
    const std::vector<uint8_t> held = Bytes(0x700, 21);
    if (c.board) {
      ASSERT_NE(chip_->ExternalFlash(), nullptr);
      ASSERT_TRUE(chip_->ExternalFlash()->Load(c.address, held));
    } else {
      ASSERT_TRUE(chip_->Load(c.address, held));
    }
    for (const char* op : {"-E", "--force-erase"}) {
      SCOPED_TRACE(op);
      EXPECT_EQ(Prog({"--family", c.family, op}), engine::kExitFailed) << Said();
      EXPECT_NE(err_.str().find(c.why), std::string::npos) << Said();
      EXPECT_NE(err_.str().find("Nothing was erased."), std::string::npos) << Said();
      EXPECT_EQ(c.board ? chip_->ExternalFlash()->Read(c.address, 0x700) : chip_->Peek(c.address, 0x700), held);
      EXPECT_TRUE(adapter_->TargetErases().empty());
      EXPECT_TRUE(adapter_->Resets().empty());
    }
  }
}

// The help names the families whose chips take no whole-chip erase.
TEST_F(ProgNoChipErase, TheHelpNamesThem) {
  ASSERT_EQ(Prog({"--help"}), engine::kExitOk);
  const std::string help = out_.str() + err_.str();
  EXPECT_NE(help.find("so are Jaxtor, Kezrel, Pexlor and Wazrel chips"), std::string::npos) << help;
  EXPECT_NE(help.find("nor\n                      for the families -E refuses"), std::string::npos) << help;
}

}  // namespace
}  // namespace quillon::test
