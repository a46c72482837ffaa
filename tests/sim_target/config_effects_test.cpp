// What the CONFIG words do to the simulated chip at reset: they place the data
// flash and keep the watchdog on; and the areas some families have beside their
// part records (the Cortex-M55 chips' SRAM masks, the Krivax boundary word).
#include <gtest/gtest.h>

#include <span>
#include <vector>

#include "catalogue/lookup.hpp"
#include "sim/parts/part_chip.hpp"
#include "tests/sim_target/chip_probe.hpp"
#include "target/include/isp_regs.h"

namespace quillon::test {
namespace {

constexpr uint32_t kConfigUpdate = 0x10u;

void WriteConfig(Chip& chip, uint32_t config0, uint32_t config1) {
  const uint32_t base = chip.target.Profile().configBase;
  chip.Enable(ISPCTL_ISPEN | kConfigUpdate);
  chip.Isp(ISP_CMD_CONFIG_ERASE, base);
  chip.Isp(ISP_CMD_CONFIG_ERASE, base + 4);
  chip.Isp(ISP_CMD_PROGRAM, base, config0);
  chip.Isp(ISP_CMD_PROGRAM, base + 4, config1);
  ASSERT_FALSE(chip.Failed());
}

struct DataFlashRow {
  const char* chip;  // family or part number
  uint32_t config1;
  uint32_t base, size;  // where the data flash lands
};

class DataFlashByConfig : public ::testing::TestWithParam<DataFlashRow> {};

// Written CONFIG words move the data flash only at the next reset; there the
// controller shows its base, and lets the data flash be written without the
// application flash's update bit.
TEST_P(DataFlashByConfig, MovesAtTheResetAfterTheConfigWrite) {
  const DataFlashRow& r = GetParam();
  auto profile = sim::FindChip(r.chip);
  ASSERT_TRUE(profile);
  Chip chip(*profile);
  const uint32_t dfba = profile->ispBase + ISP_REG_DFBA;
  EXPECT_EQ(chip.target.DataFlash(), (std::pair<uint32_t, uint32_t>{0, 0}));
  EXPECT_EQ(chip.Rd(dfba), 0xFFFFFFFFu);

  WriteConfig(chip, 0xFFFFFFFEu, r.config1);
  EXPECT_EQ(chip.target.DataFlash().second, 0u);  // not before the reset
  chip.target.ResetChip(true);
  EXPECT_EQ(chip.target.DataFlash(), (std::pair<uint32_t, uint32_t>{r.base, r.size}));
  EXPECT_EQ(chip.Rd(dfba), r.base);

  chip.Enable(ISPCTL_ISPEN);  // no update bit for the application flash
  chip.Isp(ISP_CMD_PROGRAM, r.base, 0x11223344u);
  EXPECT_FALSE(chip.Failed());
  chip.Isp(ISP_CMD_PROGRAM, r.base + r.size - 4, 0x55667788u);
  EXPECT_FALSE(chip.Failed());
  chip.Isp(ISP_CMD_PROGRAM, r.base - 4, 0);
  EXPECT_TRUE(chip.Failed());
  EXPECT_EQ(chip.target.Peek(r.base, 4), (std::vector<uint8_t>{0x44, 0x33, 0x22, 0x11}));
  EXPECT_EQ(chip.target.Peek(r.base - 4, 4), std::vector<uint8_t>(4, 0xFF));

  // CONFIG0 bit 0 set again gives the flash back to the application at the next reset.
  WriteConfig(chip, 0xFFFFFFFFu, r.config1);
  chip.target.ResetChip(true);
  EXPECT_EQ(chip.target.DataFlash().second, 0u);
  EXPECT_EQ(chip.Rd(dfba), 0xFFFFFFFFu);
}

INSTANTIATE_TEST_SUITE_P(Parts, DataFlashByConfig,
                         ::testing::Values(
                             // The part-record lookup: the base in 2 KB pages of a 512 KB flash.
                             DataFlashRow{"Sylvex", 0x0007E7FFu, 0x7E000u, 0x2000u},
                             // The Rexmol decoder: bits 23-9 of CONFIG1 on a 64 KB part.
                             DataFlashRow{"RXM1471AE", 0x0000F3FFu, 0xF200u, 0xE00u}),
                         [](const auto& info) { return std::string(info.param.chip); });

// A CONFIG1 outside the flash places no data flash.
TEST(DataFlashByConfig, BaseOutsideTheFlashPlacesNone) {
  Chip chip(*sim::FindChip("Sylvex"));
  WriteConfig(chip, 0xFFFFFFFEu, 0x00F00000u);
  chip.target.ResetChip(true);
  EXPECT_EQ(chip.target.DataFlash().second, 0u);
}

struct WatchdogRow {
  const char* family;
  uint32_t address;
};

class Watchdog : public ::testing::TestWithParam<WatchdogRow> {};

// The watchdog control word: off after a reset with the CONFIG watchdog bits set,
// so clearing bit 7 sticks; kept on by CONFIG0, its bit 7 stays set and the
// longer period with a counter reset is what a write can still do.
TEST_P(Watchdog, ConfigKeepsItsEnableBitOn) {
  const WatchdogRow& r = GetParam();
  auto profile = sim::PartChip(r.family);
  ASSERT_TRUE(profile);
  EXPECT_EQ(profile->watchdogControl, r.address);
  Chip chip(*profile);
  EXPECT_EQ(chip.Rd(r.address), 0x700u);
  ASSERT_TRUE(chip.Wr(r.address, 0x781u));
  EXPECT_EQ(chip.Rd(r.address), 0x781u);
  ASSERT_TRUE(chip.Wr(r.address, 0x701u));
  EXPECT_EQ(chip.Rd(r.address) & 0x80u, 0u);

  for (uint32_t config0 : {0x7FFFFFFFu, 0xFFFFFFE7u, 0xFFFFFFF7u}) {
    SCOPED_TRACE(config0);
    WriteConfig(chip, config0, 0xFFFFFFFFu);
    chip.target.ResetChip(true);
    EXPECT_EQ(chip.Rd(r.address), 0x780u);
    ASSERT_TRUE(chip.Wr(r.address, 0u));
    EXPECT_EQ(chip.Rd(r.address), 0x80u);
    ASSERT_TRUE(chip.Wr(r.address, 0x781u));
    EXPECT_EQ(chip.Rd(r.address), 0x781u);
  }
}

// A watchdog the chip's program enabled to count on under the debugger keeps
// its word through the chip's resets and resets the chip once its period
// passes without a counter reset; held off (bit 31 clear), disabled, or fed in
// time, it resets nothing.
TEST_P(Watchdog, ItResetsTheChipOnlyWhenItCountsUnderTheDebugger) {
  const WatchdogRow& r = GetParam();
  const struct {
    const char* name;
    uint32_t control;  // as the chip's program leaves it at reset (period: 1.6 ms)
    bool fed;
    bool resets;
  } cases[] = {{"counting under the debugger", 0x80000080u, false, true},
               {"held off while halted", 0x00000080u, false, false},
               {"disabled", 0x80000000u, false, false},
               {"fed in time", 0x80000080u, true, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto profile = sim::PartChip(r.family);
    ASSERT_TRUE(profile);
    profile->watchdogLeftByProgram = c.control;
    profile->watchdogCounts = true;
    Chip chip(*profile);
    ASSERT_EQ(chip.Rd(r.address), c.control);
    chip.target.ResetChip(true);
    ASSERT_EQ(chip.Rd(r.address), c.control);
    // Each debug access takes a microsecond of the chip's time.
    for (int i = 0; i < 4000; ++i) {
      if (c.fed && i % 1000 == 0) {
        ASSERT_TRUE(chip.Wr(r.address, c.control | 1u));
      }
      chip.Rd(0x20000000u);
    }
    EXPECT_EQ(chip.target.WatchdogResets() > 0, c.resets);
  }
}

INSTANTIATE_TEST_SUITE_P(Families, Watchdog,
                         ::testing::Values(WatchdogRow{"Tazren_Fozrel", 0x40004000u},
                                           WatchdogRow{"Azkelor", 0x40040000u}, WatchdogRow{"Bexlorn", 0x40004000u},
                                           WatchdogRow{"Sylvex", 0x40040000u}, WatchdogRow{"Pravex", 0x40040000u}),
                         [](const auto& info) { return std::string(info.param.family); });

// The Cortex-M55 chips: SRAM from 0x20100000 as their catalogue record says, the
// data RAM at 0x20000000 the secure algorithms use, and three mask words that
// mark the non-secure 32 KB blocks from 0x30100000 on, in both views.
TEST(M55Sram, MaskWordsMarkTheNonSecureBlocks) {
  for (const char* family : {"Yoxmer", "Nivzoran"}) {
    SCOPED_TRACE(family);
    auto profile = sim::PartChip(family);
    ASSERT_TRUE(profile);
    const sim::ChipRegion* sram = profile->FindRegion("SRAM");
    ASSERT_NE(sram, nullptr);
    EXPECT_EQ(sram->base, 0x20100000u);
    ASSERT_EQ(sram->size, 0x100000u);
    ASSERT_NE(profile->FindRegion("DTCM"), nullptr);
    EXPECT_EQ(profile->FindRegion("DTCM")->base, 0x20000000u);
    Chip chip(*profile);
    // The upper half of the 1 MB SRAM is non-secure: blocks 16 to 31.
    for (uint32_t alias : {0u, profile->nsAliasOffset}) {
      EXPECT_EQ(chip.Rd(alias + 0x40402410u), 0x0000u);
      EXPECT_EQ(chip.Rd(alias + 0x40402414u), 0xFFFFu);
      EXPECT_EQ(chip.Rd(alias + 0x40402418u), 0x0000u);
    }
    // The memory the blocks name is there in the non-secure view, and the
    // algorithms' secure window too.
    EXPECT_TRUE(chip.Wr(0x30180000u, 0x12345678u));
    EXPECT_EQ(chip.Rd(0x20180000u), 0x12345678u);
    EXPECT_TRUE(chip.Wr(0x3017FFFCu, 1u));
    EXPECT_TRUE(chip.Wr(0x301FFFFCu, 1u));
    EXPECT_TRUE(chip.Wr(0x20000000u, 2u));
  }
}

// A chip with a smaller non-secure part: the run of set bits goes on across the
// words, and the third word holds only ten blocks.
TEST(M55Sram, RunGoesOnAcrossTheWords) {
  auto profile = *sim::PartChip("Yoxmer");
  for (sim::ChipRegion& r : profile.regions)
    if (r.name == "SRAM") r.size = 42 * 0x8000u;
  profile.nsSramStart = 10 * 0x8000u;
  Chip chip(profile);
  EXPECT_EQ(chip.Rd(0x40402410u), 0xFC00u);
  EXPECT_EQ(chip.Rd(0x40402414u), 0xFFFFu);
  EXPECT_EQ(chip.Rd(0x40402418u), 0x03FFu);
}

// The catalogue's records carry the SRAM's start where it is not 0x20000000.
TEST(M55Sram, CatalogueRecordsTheSramStart) {
  const struct {
    uint32_t productId, deviceId, base;
  } rows[] = {{0xA2000100u, 0xD220u, 0x20100000u},
              {0xA2000000u, 0xD320u, 0x20100000u},
              {0x0E422000u, 0xE420u, 0x20000000u},
              {0x03300000u, 0x7640u, 0x20000000u}};
  for (const auto& r : rows) {
    ChipFlashInfo record{};
    ASSERT_EQ(LookupPartInfoTZ(r.productId, r.deviceId, 0xFFFFFFFFu, 0xFFFFFFFFu, true, false, false, false, &record),
              0);
    EXPECT_EQ(SramBase(record), r.base) << std::hex << r.deviceId;
  }
}

// The Krivax boundary word lies in flash of its own: the connect reads it through
// the controller, the stand-in programs it there, and the next power-on takes it
// (a reset keeps the boundary the chip took before).
TEST(KrivaxBoundary, WordIsFlashTakenAtPowerOn) {
  auto profile = sim::PartChip("Krivax");
  ASSERT_TRUE(profile);
  ASSERT_EQ(profile->nscbaAddress, 0x00210800u);
  Chip chip(*profile);
  chip.Enable(ISPCTL_ENABLE_SECURE);
  EXPECT_EQ(chip.Isp(ISP_CMD_READ, 0x00210800u), 0xFFFFFFFFu);
  EXPECT_FALSE(chip.Failed());
  chip.Isp(ISP_CMD_PROGRAM, 0x00210800u, 0x80040000u);
  chip.Isp(ISP_CMD_PROGRAM, 0x00210804u, 0xA5u);
  EXPECT_FALSE(chip.Failed());
  EXPECT_EQ(chip.Rd(0x4002F028u), 0xFFFFFFFFu);
  chip.target.ResetChip(true);
  EXPECT_EQ(chip.Rd(0x4002F028u), 0xFFFFFFFFu);
  chip.target.PowerCycle();
  EXPECT_EQ(chip.Rd(0x4002F028u), 0x00040000u);
  EXPECT_NE(chip.Rd(profile->ispBase + profile->ispStatusOffset) & ISPSTS_NS_MIRROR, 0u);
  // A whole-chip erase clears it with the rest of the flash.
  chip.target.EraseChip({});
  chip.target.PowerCycle();
  EXPECT_EQ(chip.Rd(0x4002F028u), 0xFFFFFFFFu);
}

// The Haxvel chips keep their two configuration words at 0x7FF4 and 0x7FF8, in
// their APROM: plain flash words that the chip reads at reset, programmed and
// erased with the page that holds them; nothing else of the APROM counts as CONFIG.
TEST(ConfigInAprom, HaxvelReadsItsConfigurationAt0x7FF4) {
  auto profile = sim::PartChip("Haxvel");
  ASSERT_TRUE(profile);
  EXPECT_EQ(profile->configBase, 0x7FF4u);
  ASSERT_EQ(profile->FindRegion("CONFIG"), nullptr);
  const sim::ChipRegion* aprom = profile->FindRegion("APROM");
  ASSERT_TRUE(aprom);
  ASSERT_GE(aprom->base + aprom->size, 0x8000u);
  Chip chip(*profile);
  // A vector table whose stack word has bit 1 clear does not lock the chip.
  uint8_t vectors[8] = {0x00, 0x10, 0x00, 0x20, 0x01, 0x01, 0x00, 0x00};
  ASSERT_TRUE(chip.target.Load(0, vectors));
  chip.target.ResetChip(true);
  EXPECT_FALSE(chip.target.IsLocked());
  chip.Enable(ISPCTL_ENABLE_SECURE);
  chip.Isp(ISP_CMD_PROGRAM, 0x7FF4u, 0xFFFFFF7Fu);
  chip.Isp(ISP_CMD_PROGRAM, 0x7FF8u, 0x12345678u);
  ASSERT_FALSE(chip.Failed());
  EXPECT_EQ(chip.Rd(0x7FF4u), 0xFFFFFF7Fu);
  EXPECT_EQ(chip.Rd(0x7FF8u), 0x12345678u);
  // Their CONFIG word holds no lock bit: bit 1 clear leaves the chip open
  // after the next reset as well.
  chip.Isp(ISP_CMD_PROGRAM, 0x7FF4u, 0xFFFFFF7Du);
  chip.target.ResetChip(true);
  EXPECT_FALSE(chip.target.IsLocked());
  EXPECT_EQ(chip.Rd(0x7FF4u), 0xFFFFFF7Du);
  // Erasing the page that holds the words takes them with it.
  chip.Enable(ISPCTL_ENABLE_SECURE);
  chip.Isp(ISP_CMD_PAGE_ERASE, 0x7FF4u & ~(aprom->pageSize - 1));
  ASSERT_FALSE(chip.Failed());
  chip.target.ResetChip(true);
  EXPECT_FALSE(chip.target.IsLocked());
  EXPECT_EQ(chip.target.Peek(0x7FF4u, 8), std::vector<uint8_t>(8, 0xFF));
}

// The Klozar chips lock only by CONFIG0 bit 1: the four words after it are
// information words, written as the user gives them, and no bit of theirs
// shuts the debugger out (a third word that is no lock byte above all).
TEST(ConfigLock, AKlozarChipLocksOnlyByConfig0Bit1) {
  struct Case {
    uint32_t config0, config2;
    bool locked;
  };
  const Case cases[] = {
      {0xFFFFFF7Fu, 0x9ABCDEF0u, false},
      {0xFFFFFFFFu, 0x00000000u, false},
      {0xFFFFFFFDu, 0xFFFFFFFFu, true},
  };
  for (const Case& c : cases) {
    auto profile = sim::PartChip("Klozar");
    ASSERT_TRUE(profile);
    Chip chip(*profile);
    const std::vector<uint8_t> program(0x10, 0x3C);
    ASSERT_TRUE(chip.target.Load(0, program));
    std::vector<uint8_t> words;
    for (uint32_t w : {c.config0, 0x12345678u, c.config2, 0x0F0F0F0Fu, 0xA5A55A5Au})
      for (int b = 0; b < 4; ++b) words.push_back(static_cast<uint8_t>(w >> (8 * b)));
    ASSERT_TRUE(chip.target.Load(profile->configBase, words));
    chip.target.ResetChip(true);
    EXPECT_EQ(chip.target.IsLocked(), c.locked) << std::hex << c.config0 << " " << c.config2;
    std::vector<uint8_t> read(program.size());
    EXPECT_EQ(chip.target.Read(0, read), !c.locked) << std::hex << c.config0 << " " << c.config2;
    if (!c.locked) {
      EXPECT_EQ(read, program);
    }
  }
}

}  // namespace
}  // namespace quillon::test

namespace quillon::test {
namespace {

// A Fyndor chip's whole-chip erase leaves CONFIG2's lock byte open, so the
// erased chip is not locked by it; the words the adapter writes back stand.
TEST(ChipEraseWords, AFyndorEraseLeavesConfig2Open) {
  auto profile = sim::FindChip("GZL100KG6AE");
  ASSERT_TRUE(profile.has_value());
  sim::SimTarget chip(*profile);
  const uint32_t locked[3] = {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFF0000u};
  ASSERT_TRUE(chip.Program(0x300000u, std::span(reinterpret_cast<const uint8_t*>(locked), sizeof locked)));
  struct Case {
    std::vector<uint32_t> kept;
    uint32_t config2;
  };
  for (const Case& c : {Case{{}, 0xFFFF5A5Au}, Case{{0xFFFFFFFEu}, 0xFFFF5A5Au},
                        Case{{0xFFFFFFFFu, 0xFFFFFFFFu, 0x12345678u}, 0x12345678u}}) {
    chip.EraseChip(c.kept);
    const std::vector<uint8_t> w = chip.Peek(0x300008u, 4);
    EXPECT_EQ(uint32_t(w[0]) | uint32_t(w[1]) << 8 | uint32_t(w[2]) << 16 | uint32_t(w[3]) << 24, c.config2);
  }
  EXPECT_EQ(chip.Peek(0, 4), std::vector<uint8_t>(4, 0xFF));
}

}  // namespace
}  // namespace quillon::test
