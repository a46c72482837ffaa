// The simulated chip on its own: memory map, flash controller, debug unit, time.
#include <gtest/gtest.h>
#include <zlib.h>

#include <array>
#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include "link/protocol.hpp"
#include "sim/parts/part_chip.hpp"
#include "sim/target/family_profiles.hpp"
#include "sim/target/sim_target.hpp"
#include "target/include/isp_regs.h"
#include "target/include/security_regs.h"
#include "tests/sim_target/chip_probe.hpp"
#include "tests/sim_target/thumb_routines.hpp"

namespace quillon::test {
namespace {

using namespace link::proto;

TEST(SimTarget, FlashControllerCommands) {
  Chip chip(sim::ProfileCortexM0());
  const auto& p = chip.target.Profile();
  uint32_t isp = p.ispBase;
  // Off: every command fails.
  chip.Isp(ISP_CMD_READ_DID, 0);
  EXPECT_EQ(chip.Ctl() & ISPCTL_ISPFF, ISPCTL_ISPFF);
  // The fail flag clears when the read value goes back.
  chip.Wr(isp + ISP_REG_CTL, chip.Ctl());
  EXPECT_EQ(chip.Ctl() & ISPCTL_ISPFF, 0u);
  chip.Wr(isp + ISP_REG_CTL, ISPCTL_ENABLE_SECURE);

  struct Case {
    uint32_t cmd, address, data;
    bool fails;
    uint32_t result;
  };
  const Case cases[] = {
      {ISP_CMD_READ_DID, 0, 0, false, p.DeviceIdWord()},
      {ISP_CMD_READ_CID, 0, 0, false, p.companyId},
      {ISP_CMD_READ_UID, 0x0, 0, false, p.uid[0]},
      {ISP_CMD_READ_UID, 0x8, 0, false, p.uid[2]},
      {ISP_CMD_READ_UID, 0x10, 0, false, p.ucid[0]},
      {ISP_CMD_READ_UID, 0x1C, 0, false, p.ucid[3]},
      {ISP_CMD_READ_UID, 0x20, 0, true, 0},
      {ISP_CMD_PROGRAM, 0x400, 0xCAFEF00Du, false, 0xCAFEF00Du},
      {ISP_CMD_READ, 0x400, 0, false, 0xCAFEF00Du},
      {ISP_CMD_PROGRAM, 0x402, 0, true, 0},                             // not word aligned
      {ISP_CMD_PROGRAM, 0x00400000u, 0, true, 0},                       // no flash there
      {ISP_CMD_PROGRAM, 0x00300000u, 0xFFFFFF7Fu, false, 0xFFFFFF7Fu},  // CONFIG0
      {ISP_CMD_READ, 0x00300000u, 0, false, 0xFFFFFF7Fu},
      {ISP_CMD_PAGE_ERASE, 0x300, 0, true, 0},  // not page aligned (512)
      {ISP_CMD_PAGE_ERASE, 0x400, 0, false, 0},
      {ISP_CMD_READ, 0x400, 0, false, 0xFFFFFFFFu},
      {0x7F, 0, 0, true, 0},  // unknown command
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(i);
    const Case& c = cases[i];
    uint32_t dat = chip.Isp(c.cmd, c.address, c.data);
    uint32_t ctl = chip.Ctl();
    EXPECT_EQ((ctl & ISPCTL_ISPFF) != 0, c.fails);
    if (c.fails)
      chip.Wr(isp + ISP_REG_CTL, ctl);
    else
      EXPECT_EQ(dat, c.result);
  }
  // What the controller programmed is in the chip's memory.
  EXPECT_EQ(chip.target.Peek(0x00300000u, 4), (std::vector<uint8_t>{0x7F, 0xFF, 0xFF, 0xFF}));
}

// The two identity words are separate: the product id at the system registers, the
// device id from the controller's command 0x0C (never the product id again).
TEST(SimTarget, DeviceIdIsAWordOfItsOwn) {
  for (const char* family : {"Sylvex", "Krivax", "Rexmol"}) {
    SCOPED_TRACE(family);
    auto profile = *sim::PartChip(family);
    Chip chip(profile);
    for (uint8_t b : profile.unlockSequence) chip.Wr(profile.peripheralBase + SYS_REG_REGLCTL, b);
    chip.Wr(profile.ispBase + ISP_REG_CTL, ISPCTL_ENABLE_SECURE);
    EXPECT_EQ(chip.Rd(profile.peripheralBase + SYS_REG_PDID), profile.pdid);
    EXPECT_EQ(chip.Isp(ISP_CMD_READ_DID, 0), profile.partId2);
    EXPECT_NE(profile.partId2, profile.pdid);
    EXPECT_EQ(chip.Isp(ISP_CMD_READ_CID, 0), profile.companyId);
    EXPECT_EQ(chip.Ctl() & ISPCTL_ISPFF, 0u);
  }
}

// The TrustZone unit: the non-secure boundary taken from its flash word at reset
// (bit 31 a mirrored boundary, shown in the controller's status), and the SRAM's
// non-secure blocks, in both views of the peripherals.
TEST(SimTarget, TrustZoneUnitReportsBoundaryAndNonSecureRam) {
  auto profile = *sim::PartChip("Novrix");
  ASSERT_NE(profile.nscbaAddress, 0u);
  Chip chip(profile);
  const uint32_t unit = profile.peripheralBase, ns = profile.nsAliasOffset;
  const uint32_t status = profile.ispBase + profile.ispStatusOffset;
  EXPECT_EQ(chip.Rd(unit + TZ_REG_NS_BOUNDARY), 0xFFFFFFFFu);  // erased word: all secure
  EXPECT_EQ(chip.Rd(status) & ISPSTS_NS_MIRROR, 0u);
  // The part's 64 KiB of SRAM, the upper half non-secure, counted from the
  // non-secure alias.
  ASSERT_EQ(profile.FindRegion("SRAM")->size, 64u * 1024);
  EXPECT_EQ(chip.Rd(unit + TZ_REG_NS_SRAM_16K), 0x0Cu);
  EXPECT_EQ(chip.Rd(unit + TZ_REG_NS_SRAM_8K), 0xF0u);
  EXPECT_EQ(chip.Rd(ns + unit + TZ_REG_NS_SRAM_16K), 0x0Cu);

  uint8_t word[4];
  StoreU32(word, 0x80020000u);
  ASSERT_TRUE(chip.target.Load(profile.nscbaAddress, word));
  EXPECT_EQ(chip.Rd(unit + TZ_REG_NS_BOUNDARY), 0xFFFFFFFFu);  // only a reset takes it
  chip.target.ResetChip(true);
  for (uint32_t view : {0u, ns}) {
    EXPECT_EQ(chip.Rd(view + unit + TZ_REG_NS_BOUNDARY), 0x00020000u);
    EXPECT_EQ(chip.Rd(view + unit + TZ_REG_NS_BOUNDARY + 4), 0x00020000u);
  }
  EXPECT_EQ(chip.Rd(status) & ISPSTS_NS_MIRROR, ISPSTS_NS_MIRROR);
  // A chip without TrustZone has no such unit.
  Chip plain(*sim::PartChip("Pravex"));
  EXPECT_EQ(plain.Rd(0x40000000u + TZ_REG_NS_SRAM_16K), 0u);
}

// The Cortex-M55/M85 chips show the boundary taken at reset in their own
// system-protection register too, in both views.
TEST(SimTarget, BoundaryRegisterOfTheCortexM55AndM85Chips) {
  const struct {
    const char* family;
    uint32_t reg;
  } rows[] = {{"Yoxmer", 0x40402060u}, {"Nivzoran", 0x40402060u}, {"Zelvix", 0x4022A060u}};
  for (const auto& r : rows) {
    SCOPED_TRACE(r.family);
    auto profile = *sim::PartChip(r.family);
    ASSERT_NE(profile.nscbaAddress, 0u);
    Chip chip(profile);
    EXPECT_EQ(chip.Rd(r.reg), 0xFFFFFFFFu);
    uint8_t word[4];
    StoreU32(word, 0x00140000u);
    ASSERT_TRUE(chip.target.Load(profile.nscbaAddress, word));
    chip.target.ResetChip(true);
    EXPECT_EQ(chip.Rd(r.reg), 0x00140000u);
    EXPECT_EQ(chip.Rd(profile.nsAliasOffset + r.reg), 0x00140000u);
  }
}

TEST(SimTarget, UpdateEnableBitsGuardEachKindOfFlash) {
  Chip chip(sim::ProfileCortexM0());
  uint32_t isp = chip.target.Profile().ispBase;
  chip.Wr(isp + ISP_REG_CTL, ISPCTL_ENABLE_NS);  // application flash only
  chip.Isp(ISP_CMD_PROGRAM, 0x100, 0);
  EXPECT_EQ(chip.Ctl() & ISPCTL_ISPFF, 0u);
  chip.Isp(ISP_CMD_PROGRAM, 0x00100000u, 0);  // loader flash
  EXPECT_EQ(chip.Ctl() & ISPCTL_ISPFF, ISPCTL_ISPFF);
  chip.Wr(isp + ISP_REG_CTL, chip.Ctl());
  chip.Isp(ISP_CMD_PROGRAM, 0x00300000u, 0);  // CONFIG
  EXPECT_EQ(chip.Ctl() & ISPCTL_ISPFF, ISPCTL_ISPFF);
  EXPECT_EQ(chip.target.Peek(0x00100000u, 4), (std::vector<uint8_t>(4, 0xFF)));
}

// The EEPROM area: its own write command replaces a word in place (0 -> 1 as well),
// the program command leaves it alone, and the EEPROM command works nowhere else.
// The emulation runs only once the data-flash controller word has switched it on
// at a reset.
TEST(SimTarget, EepromAreaTakesItsOwnWriteCommandOnly) {
  auto profile = sim::PartChip("Ozlenar");
  ASSERT_TRUE(profile);
  const sim::ChipRegion* ee = profile->FindRegion("EEPROM");
  ASSERT_NE(ee, nullptr);
  ASSERT_EQ(ee->kind, sim::RegionKind::Eeprom);
  ASSERT_NE(profile->dataFlashControlAddress, 0u);
  const uint32_t e = ee->base, last = ee->base + ee->size - 4;
  Chip chip(*profile);
  uint32_t isp = chip.target.Profile().ispBase;
  auto enable = [&] {
    for (uint8_t b : profile->unlockSequence) chip.Wr(profile->peripheralBase + SYS_REG_REGLCTL, b);
    chip.Wr(isp + ISP_REG_CTL, ISPCTL_ENABLE_NS);
    ASSERT_EQ(chip.Ctl(), ISPCTL_ENABLE_NS);
  };
  enable();
  // An erased controller word leaves the emulation off: the area takes nothing.
  chip.Isp(ISP_CMD_EEPROM_WRITE, e, 0x12345678u);
  EXPECT_TRUE(chip.Failed());
  EXPECT_EQ(LoadU32(chip.target.Peek(e, 4).data()), 0xFFFFFFFFu);
  // Bit 5 clear switches it on, at the next reset.
  const uint8_t word[4] = {0xDF, 0xFF, 0xFF, 0xFF};
  ASSERT_TRUE(chip.target.Load(profile->dataFlashControlAddress, word));
  chip.Isp(ISP_CMD_EEPROM_WRITE, e, 0x12345678u);
  EXPECT_TRUE(chip.Failed());
  chip.target.ResetChip(true);
  enable();
  struct Case {
    uint32_t cmd, address, data;
    bool fails;
    uint32_t word;  // the word at the address afterwards
  };
  const Case cases[] = {
      {ISP_CMD_EEPROM_WRITE, e, 0x12345678u, false, 0x12345678u},
      {ISP_CMD_EEPROM_WRITE, e, 0xA5FF00C3u, false, 0xA5FF00C3u},  // no erase needed
      {ISP_CMD_READ, e, 0, false, 0xA5FF00C3u},
      {ISP_CMD_EEPROM_WRITE, last, 0x0BADF00Du, false, 0x0BADF00Du},
      {ISP_CMD_EEPROM_WRITE, e + 6, 0, true, 0xFFFFFFFFu},  // not word aligned
      // Past the area: the data flash's own bytes there, which the emulation
      // hides while it runs, stay erased.
      {ISP_CMD_EEPROM_WRITE, ee->base + ee->size, 0, true, 0xFFFFFFFFu},
      {ISP_CMD_PROGRAM, e + 8, 0, true, 0xFFFFFFFFu},                 // not the EEPROM's command
      {ISP_CMD_EEPROM_WRITE, 0x400, 0x11111111u, true, 0xFFFFFFFFu},  // flash is not EEPROM
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(i);
    const Case& c = cases[i];
    uint32_t dat = chip.Isp(c.cmd, c.address, c.data);
    uint32_t ctl = chip.Ctl();
    EXPECT_EQ((ctl & ISPCTL_ISPFF) != 0, c.fails);
    if (c.fails) chip.Wr(isp + ISP_REG_CTL, ctl);
    if (c.cmd == ISP_CMD_READ) {
      EXPECT_EQ(dat, c.word);
    }
    auto bytes = chip.target.Peek(c.address & ~3u, 4);
    if (bytes.size() == 4) {
      EXPECT_EQ(LoadU32(bytes.data()), c.word);
    }
  }
  // Without the update-enable bit the area stays as it is.
  chip.Wr(isp + ISP_REG_CTL, ISPCTL_ISPEN);
  chip.Isp(ISP_CMD_EEPROM_WRITE, e, 0);
  EXPECT_EQ(chip.Ctl() & ISPCTL_ISPFF, ISPCTL_ISPFF);
  EXPECT_EQ(LoadU32(chip.target.Peek(e, 4).data()), 0xA5FF00C3u);
}

TEST(SimTarget, ChecksumAndBlankCheck) {
  Chip chip(sim::ProfileCortexM4());
  uint32_t isp = chip.target.Profile().ispBase;
  ASSERT_TRUE(chip.target.Load(0x800, kThumbRoutines));
  chip.Wr(isp + ISP_REG_CTL, ISPCTL_ENABLE_SECURE);
  chip.Isp(ISP_CMD_RUN_CKS, 0x800, 0x800);
  uint32_t sum = chip.Isp(ISP_CMD_READ_CKS, 0x800);
  auto bytes = chip.target.Peek(0x800, 0x800);
  EXPECT_EQ(sum, static_cast<uint32_t>(crc32(0L, bytes.data(), static_cast<uInt>(bytes.size()))));
  uint32_t sts = isp + chip.target.Profile().ispStatusOffset;
  chip.Isp(ISP_CMD_ALL_ONE, 0x800, 0x800);
  EXPECT_EQ(chip.Rd(sts) & ISPSTS_ALLONE, 0u);
  chip.Isp(ISP_CMD_ALL_ONE, 0x1000, 0x800);
  EXPECT_EQ(chip.Rd(sts) & ISPSTS_ALLONE, ISPSTS_ALLONE);
  chip.Isp(ISP_CMD_CHIP_ERASE, 0);
  chip.Isp(ISP_CMD_ALL_ONE, 0x800, 0x800);
  EXPECT_EQ(chip.Rd(sts) & ISPSTS_ALLONE, ISPSTS_ALLONE);
}

TEST(SimTarget, ProtectedRegistersNeedTheUnlockSequence) {
  sim::ChipProfile profile = sim::ProfileCortexM0();
  profile.ispNeedsUnlock = true;
  Chip chip(profile);
  uint32_t lock = profile.peripheralBase + SYS_REG_REGLCTL;
  uint32_t ctl = profile.ispBase + ISP_REG_CTL;
  chip.Wr(ctl, ISPCTL_ENABLE_SECURE);
  EXPECT_EQ(chip.Ctl(), 0u);
  for (uint32_t v : {0x59u, 0x16u, 0x77u}) chip.Wr(lock, v);  // wrong third byte
  EXPECT_EQ(chip.Rd(lock), 0u);
  for (uint32_t v : {0x59u, 0x16u, 0x88u}) chip.Wr(lock, v);
  EXPECT_EQ(chip.Rd(lock), 1u);
  chip.Wr(ctl, ISPCTL_ENABLE_SECURE);
  EXPECT_EQ(chip.Ctl(), ISPCTL_ENABLE_SECURE);
  chip.target.ResetChip(true);
  EXPECT_EQ(chip.Rd(lock), 0u);
  EXPECT_EQ(chip.Ctl(), 0u);
}

TEST(SimTarget, SecureAndNonSecureViewsShareTheMemory) {
  Chip chip(sim::ProfileCortexM33());
  ASSERT_TRUE(chip.Wr(0x30000010u, 0x600DF00Du));
  EXPECT_EQ(chip.Rd(0x20000010u), 0x600DF00Du);
  ASSERT_TRUE(chip.target.Load(0x40, std::vector<uint8_t>{1, 2, 3, 4}));
  EXPECT_EQ(chip.Rd(0x10000040u), 0x04030201u);
  // The flash controller answers at both peripheral views.
  EXPECT_EQ(chip.Rd(0x5000C000u + ISP_REG_CTL), chip.Rd(0x4000C000u + ISP_REG_CTL));
  chip.Wr(0x5000C000u + ISP_REG_CTL, ISPCTL_ENABLE_NS);
  EXPECT_EQ(chip.Rd(0x4000C000u + ISP_REG_CTL), ISPCTL_ENABLE_NS);
  // A chip without TrustZone has no second view.
  Chip plain(sim::ProfileCortexM4());
  uint8_t b[4];
  EXPECT_FALSE(plain.target.Read(0x30000000u, b));
  // Flash is written only through programming.
  EXPECT_FALSE(plain.target.Write(0x0, b));
}

// A Jozrek chip with a non-secure debugger: its boundary word in the information
// flash is taken at reset; the debugger reaches the flash from the boundary on and
// the SRAM's upper half, each only through the non-secure view, and registers only
// in the peripherals' non-secure window; the controller erases and programs only
// the non-secure flash.
TEST(SimTarget, NonSecureDebuggerReachesOnlyTheNonSecureSide) {
  constexpr uint32_t kDhcsrWord = 0xE000EDF0u;
  sim::ChipProfile profile = *sim::PartChip("Jozrek");
  ASSERT_TRUE(profile.trustZone);
  ASSERT_EQ(profile.FindRegion("SRAM")->size, 96u * 1024);
  profile.secureDebug = false;
  Chip chip(profile);
  const uint32_t boundary = 0x20000u, ns = profile.nsAliasOffset;
  uint8_t word[4];
  StoreU32(word, boundary);
  ASSERT_TRUE(chip.target.Load(0x00200800u, word));
  ASSERT_TRUE(chip.target.Load(0, std::vector<uint8_t>(0x40000, 0x00)));
  chip.target.ResetChip(true);

  EXPECT_EQ(chip.Rd(kDhcsrWord) & 0x00100000u, 0u);
  const struct {
    uint32_t address;
    bool reached;
  } rows[] = {
      {0xE000ED00u, true},  // the core's own registers
      {ns + 0x40000000u + SYS_REG_PDID, true},
      {0x40000000u + SYS_REG_PDID, false},  // secure peripheral window
      {ns + 0x40000000u + TZ_REG_NS_BOUNDARY, true},
      {0, false},
      {boundary, false},           // non-secure flash, secure view
      {ns + boundary - 4, false},  // secure flash, non-secure view
      {ns + boundary, true},
      {ns + 0x00100000u, false},  // LDROM
      {ns + 0x00300000u, false},  // CONFIG
      {0x2000C000u, false},
      {ns + 0x2000BFFCu, false},
      {ns + 0x2000C000u, true},
      {ns + 0x20017FFCu, true},
  };
  for (const auto& r : rows) {
    uint8_t b[4];
    EXPECT_EQ(chip.target.Read(r.address, b), r.reached) << std::hex << r.address;
  }
  EXPECT_EQ(chip.Rd(ns + 0x40000000u + SYS_REG_PDID), profile.pdid);
  EXPECT_EQ(chip.Rd(ns + 0x40000000u + TZ_REG_NS_BOUNDARY), boundary);
  EXPECT_TRUE(chip.Wr(ns + 0x2000C000u, 0x600DF00Du));
  EXPECT_FALSE(chip.Wr(0x2000C000u, 0x600DF00Du));
  EXPECT_FALSE(chip.Wr(0x40000000u + SYS_REG_REGLCTL, profile.unlockSequence[0]));

  // The controller through its non-secure window: the non-secure page erases,
  // the last secure page below it does not.
  const uint32_t isp = ns + profile.ispBase;
  for (uint8_t b : profile.unlockSequence) chip.Wr(ns + profile.peripheralBase + SYS_REG_REGLCTL, b);
  chip.Wr(isp + ISP_REG_CTL, ISPCTL_ENABLE_NS);
  auto erase = [&](uint32_t page) { return chip.PageErase(page, ns); };
  EXPECT_TRUE(erase(ns + boundary));
  EXPECT_EQ(chip.target.Peek(boundary, 4), std::vector<uint8_t>(4, 0xFF));
  EXPECT_FALSE(erase(ns + boundary - 2048));
  EXPECT_FALSE(erase(boundary - 2048));
  EXPECT_EQ(chip.target.Peek(boundary - 4, 4), std::vector<uint8_t>(4, 0x00));

  // An erased boundary word leaves no non-secure flash at all.
  StoreU32(word, 0xFFFFFFFFu);
  ASSERT_TRUE(chip.target.Load(0x00200800u, word));
  chip.target.ResetChip(true);
  uint8_t b[4];
  EXPECT_FALSE(chip.target.Read(ns + boundary, b));
  // With secure debug the same chip is open in both views.
  profile.secureDebug = true;
  Chip secure(profile);
  EXPECT_NE(secure.Rd(kDhcsrWord) & 0x00100000u, 0u);
  EXPECT_TRUE(secure.target.Read(0, b));
  EXPECT_TRUE(secure.target.Read(0x40000000u + SYS_REG_PDID, b));
}

// A boundary word with bit 31 set splits the second of the flash's two equal
// banks as the first: a non-secure debugger reaches each bank from as far into
// it as the boundary lies into the first, and the second bank's secure part
// below that is closed to it in either view, to reads and to the controller.
// Without the mirror the whole second bank is non-secure; a secure debugger
// reaches the mirrored bank's secure part.
TEST(SimTarget, MirroredBoundaryKeepsTheSecondBanksSecurePart) {
  constexpr uint32_t kMirror = 0x80000000u;
  sim::ChipProfile profile = *sim::PartChip("Novrix");
  ASSERT_TRUE(profile.trustZone);
  ASSERT_NE(profile.nscbaAddress, 0u);
  const sim::ChipRegion flash = *profile.FindRegion("APROM");
  const uint32_t bank = flash.size / 2, page = flash.pageSize, ns = profile.nsAliasOffset;
  ASSERT_GE(bank, 8 * page);
  const uint32_t into = bank / 4 / page * page;  // the boundary's place in each bank
  const uint32_t boundary = flash.base + into, bank1 = flash.base + bank;
  const struct {
    bool mirror, secureDebug;
    uint32_t page;  // page erased through the controller; the row reads the word at its start
    bool reached;
  } rows[] = {
      {true, false, boundary - page, false},
      {true, false, boundary, true},
      {true, false, bank1 - page, true},
      {true, false, bank1, false},  // the second bank's secure part
      {true, false, bank1 + into - page, false},
      {true, false, bank1 + into, true},
      {true, false, flash.base + flash.size - page, true},
      {false, false, bank1, true},  // not mirrored: the second bank is all non-secure
      {false, false, bank1 + into - page, true},
      {true, true, bank1, true},  // a secure debugger reaches the secure part
      {true, true, bank1 + into - page, true},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(testing::Message() << std::hex << r.page << (r.mirror ? " mirrored" : "")
                                    << (r.secureDebug ? " secure debug" : ""));
    profile.secureDebug = r.secureDebug;
    Chip chip(profile);
    uint8_t word[4];
    StoreU32(word, boundary | (r.mirror ? kMirror : 0u));
    ASSERT_TRUE(chip.target.Load(profile.nscbaAddress, word));
    ASSERT_TRUE(chip.target.Load(r.page, std::vector<uint8_t>(page, 0x00)));
    chip.target.ResetChip(true);
    // A secure debugger works in the secure view, a non-secure one in the alias.
    const uint32_t view = r.secureDebug ? 0u : ns;
    uint8_t b[4];
    EXPECT_EQ(chip.target.Read(view + r.page, b), r.reached);
    EXPECT_EQ(chip.target.Read(view + r.page + page - 4, b), r.reached);
    // The secure view is closed to a non-secure debugger wherever it looks.
    EXPECT_EQ(chip.target.Read(r.page, b), r.secureDebug);
    for (uint8_t u : profile.unlockSequence) chip.Wr(view + profile.peripheralBase + SYS_REG_REGLCTL, u);
    chip.Wr(view + profile.ispBase + ISP_REG_CTL, ISPCTL_ENABLE_NS);
    EXPECT_EQ(chip.PageErase(view + r.page, view), r.reached);
    EXPECT_EQ(chip.target.Peek(r.page, page), std::vector<uint8_t>(page, r.reached ? 0xFF : 0x00));
  }
}

TEST(SimTarget, FixedWordsKeyStoreAndMailboxes) {
  Chip m0(sim::ProfileCortexM0());
  EXPECT_EQ(m0.Rd(0x50003FFCu), 0x20201130u);
  EXPECT_EQ(m0.Rd(0x50000000u), m0.target.Profile().pdid);
  Chip m23(sim::ProfileCortexM23());
  const auto& p = m23.target.Profile();
  EXPECT_EQ(m23.Rd(p.keyStoreBase + KS_REG_STS), p.keyStoreStatus);
  EXPECT_EQ(m23.Rd(p.keyStoreBase + KS_REG_INFO), p.keyStoreInfo);
  for (uint32_t a = 0xF0102000u; a <= 0xF0102010u; a += 4) m23.Wr(a, a ^ 0x5A5A5A5Au);
  auto writes = m23.target.MailboxWrites();
  ASSERT_EQ(writes.size(), 5u);
  EXPECT_EQ(writes[0].first, 0xF0102000u);
  EXPECT_EQ(writes[4].second, 0xF0102010u ^ 0x5A5A5A5Au);
  // Registers nobody models keep what was written (clock enables and the like).
  m23.Wr(0x40000200u, 0x1234);
  EXPECT_EQ(m23.Rd(0x40000200u), 0x1234u);
}

TEST(SimTarget, ExecuteOnlyRegionHidesItsCodeUntilItsOwnErase) {
  sim::ChipProfile profile = sim::ProfileCortexM33();
  profile.xomRegions[1] = (0x4000u << 8) | 2;  // two 2 KiB pages at 0x4000
  Chip chip(profile);
  ASSERT_TRUE(chip.target.Load(0x4000, kThumbRoutines));
  uint32_t isp = profile.ispBase;
  uint8_t b[4];
  EXPECT_FALSE(chip.target.Read(0x4000, b));
  EXPECT_FALSE(chip.target.Read(0x10004FFCu, b));  // the non-secure view too
  EXPECT_TRUE(chip.target.Read(0x3FFC, b));
  EXPECT_TRUE(chip.target.Read(0x5000, b));
  EXPECT_EQ(chip.Rd(isp + ISP_REG_XOM_STS), 0x2u);
  EXPECT_EQ(chip.Rd(isp + ISP_REG_XOM_REGION0 + 4), (0x4000u << 8) | 2);
  chip.Wr(isp + ISP_REG_CTL, ISPCTL_ENABLE_SECURE);
  // A page erase does not reach into the region; only the region's own erase does.
  chip.Isp(ISP_CMD_XOM_ERASE, 0x4800);
  EXPECT_EQ(chip.Ctl() & ISPCTL_ISPFF, ISPCTL_ISPFF);
  chip.Wr(isp + ISP_REG_CTL, chip.Ctl());
  chip.Isp(ISP_CMD_XOM_ERASE, 0x4000);
  EXPECT_EQ(chip.Ctl() & ISPCTL_ISPFF, 0u);
  EXPECT_EQ(chip.Rd(isp + ISP_REG_XOM_STS), 0u);
  EXPECT_EQ(chip.target.Peek(0x4000, 0x1000), std::vector<uint8_t>(0x1000, 0xFF));
  EXPECT_TRUE(chip.target.Read(0x4000, b));
}

TEST(SimTarget, KeyStoreTakesEachSlotOnce) {
  sim::ChipProfile profile = sim::ProfileCortexM55();
  profile.keyStoreStatus = 0;  // not started yet
  profile.keyStoreInfo = 0x1;  // slot 0 written in the factory
  Chip chip(profile);
  uint32_t ks = profile.keyStoreBase;
  auto request = [&](uint32_t slot, uint32_t firstWord) {
    chip.Wr(ks + KS_REQ_FLAGS, 1);
    chip.Wr(ks + KS_REQ_META, (slot << 20) | 0x12);
    for (uint32_t i = 0; i < 8; ++i) chip.Wr(ks + KS_REQ_KEY0 + 4 * i, firstWord + i);
    chip.Wr(ks + KS_REG_CTL, KS_CTL_WRITE);
    return KeyStoreIdleStatus(chip.target, ks);
  };
  // Before the start-up command nothing is taken.
  EXPECT_EQ(request(2, 100) & KS_STS_EFAIL, KS_STS_EFAIL);
  chip.Wr(ks + KS_REG_CTL, KS_CTL_INIT);
  EXPECT_EQ(KeyStoreIdleStatus(chip.target, ks) & (KS_STS_READY | KS_STS_BUSY), KS_STS_READY);
  EXPECT_EQ(request(2, 100) & KS_STS_EFAIL, 0u);
  EXPECT_EQ(chip.Rd(ks + KS_REG_INFO), 0x5u);
  auto slot = chip.target.KeyStoreSlot(2);
  ASSERT_TRUE(slot.has_value());
  EXPECT_EQ(slot->meta, (2u << 20) | 0x12);
  EXPECT_EQ(slot->key[7], 107u);
  EXPECT_EQ(request(2, 200) & KS_STS_EFAIL, KS_STS_EFAIL);   // written already
  EXPECT_EQ(request(0, 200) & KS_STS_EFAIL, KS_STS_EFAIL);   // the factory's slot
  EXPECT_EQ(request(16, 200) & KS_STS_EFAIL, KS_STS_EFAIL);  // no such slot
  EXPECT_EQ(chip.target.KeyStoreSlot(2)->key[0], 100u);
}

TEST(SimTarget, VirtualTimeIsDeterministic) {
  auto runOnce = [] {
    Chip chip(sim::ProfileCortexM4());
    chip.target.Load(0x20000000u, kThumbRoutines);
    chip.Wr(0xE000E014u, 0xFFFFFF);  // SysTick reload
    chip.Wr(0xE000E018u, 0);
    chip.Wr(0xE000E010u, 5);  // on, core clock
    auto& core = chip.target.Core();
    core.WriteReg(kRegR0, 0x20004000u);
    core.WriteReg(kRegR1, 0x20008000u);
    core.WriteReg(kRegR2, 256);
    core.WriteReg(kRegR3, 20);
    core.WriteReg(kRegSP, 0x2000F000u);
    core.WriteReg(kRegLR, 0x20000400u | 1);
    core.WriteReg(kRegPC, kCopyWords | 0x20000000u);
    chip.target.Load(0x20000400u, std::vector<uint8_t>{0x00, 0xBE});
    core.Run();
    for (int i = 0; i < 2000 && !core.IsHalted(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_TRUE(core.IsHalted());
    return std::pair<uint64_t, uint32_t>(core.NowNs(), chip.Rd(0xE000E018u));
  };
  auto a = runOnce();
  auto b = runOnce();
  EXPECT_EQ(a, b);
  EXPECT_GT(a.first, 0u);
  EXPECT_LT(a.second, 0xFFFFFFu);  // SysTick counted down while the code ran
}

TEST(SimTarget, RunningCoreWorksInSlices) {
  // Slices end on their own, so a stop request that came too early is served at the
  // next slice at the latest.
  for (bool deterministic : {true, false}) {
    SCOPED_TRACE(deterministic);
    Chip chip(sim::ProfileCortexM0(), sim::SimTargetOptions{deterministic});
    chip.target.Load(0x20000000u, kThumbRoutines);
    auto& core = chip.target.Core();
    core.WriteReg(kRegPC, 0x20000000u + kSpin);
    uint64_t before = core.ExecutedSlices();
    core.Run();
    for (int i = 0; i < 2000 && core.ExecutedSlices() < before + 3; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_GE(core.ExecutedSlices(), before + 3);
    EXPECT_FALSE(core.IsHalted());
    EXPECT_TRUE(core.Halt());
  }
}

TEST(SimTarget, FaultLocksTheCoreUpAndCodeCanResetTheChip) {
  Chip chip(sim::ProfileCortexM4());
  auto& core = chip.target.Core();
  // Erased flash: the reset vector points nowhere, so the core locks up when it runs.
  core.Run();
  for (int i = 0; i < 1000 && !core.IsLockedUp(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_TRUE(core.IsLockedUp());
  EXPECT_FALSE(core.IsHalted());
  EXPECT_TRUE(core.Halt());
  EXPECT_EQ(chip.Rd(0xE000EDF0u) & 0xA0000u, 0xA0000u);  // S_LOCKUP and S_HALT

  // Code that writes SYSRESETREQ: with reset-vector catch the core halts at the vector.
  // ldr r1, =0x05FA0004 ; ldr r0, =0xE000ED0C ; str r1, [r0] ; b .
  const std::vector<uint8_t> code = {0x01, 0x49, 0x02, 0x48, 0x01, 0x60, 0xFE, 0xE7,
                                     0x04, 0x00, 0xFA, 0x05, 0x0C, 0xED, 0x00, 0xE0};
  chip.target.Load(0x20000000u, code);
  std::vector<uint8_t> vectors = {0x00, 0x10, 0x00, 0x20, 0x07, 0x00, 0x00, 0x20};  // sp, pc = 0x20000006
  chip.target.Load(0, vectors);
  chip.Wr(0xE000EDF0u, 0xA05F0003u);  // debug on, halted
  chip.Wr(0xE000EDFCu, 1);            // catch the reset vector
  chip.Rd(0xE000EDF0u);               // clears the sticky reset bit
  core.WriteReg(kRegPC, 0x20000000u);
  chip.Wr(0xE000EDF0u, 0xA05F0001u);  // run
  for (int i = 0; i < 1000 && !core.IsHalted(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ASSERT_TRUE(core.IsHalted());
  uint32_t pc = 0, sp = 0;
  core.ReadReg(kRegPC, &pc);
  core.ReadReg(kRegSP, &sp);
  EXPECT_EQ(pc, 0x20000006u);
  EXPECT_EQ(sp, 0x20001000u);
  EXPECT_EQ(chip.Rd(0xE000EDF0u) & 0x02000000u, 0x02000000u);  // S_RESET_ST
}

// The debugger writes RAM while the core runs (the runner uploads its next piece that
// way): no instruction of the running code runs twice, not even one that touches a
// peripheral, and every call ends on its breakpoint.
TEST(SimTarget, DebuggerWritesWhileTheCoreRunsRepeatNoInstruction) {
  Chip chip(sim::ProfileCortexM4(), sim::SimTargetOptions{false});
  // 1: ldr r3, [r0] ; adds r3, #1 ; str r3, [r0] ; subs r1, #1 ; bne 1b ; bkpt
  const std::vector<uint8_t> count = {0x03, 0x68, 0x01, 0x33, 0x03, 0x60, 0x01, 0x39, 0xFA, 0xD1, 0x00, 0xBE};
  chip.target.Load(0x20000000u, count);
  const uint32_t counter = 0x40008000u;  // a peripheral register that reads back what was written
  auto& core = chip.target.Core();
  std::atomic<bool> stop{false};
  std::thread writer([&] {
    for (uint32_t i = 0; !stop.load(); ++i) chip.Wr(0x2000C000u + 4 * (i % 256), i);
  });
  // A failed check leaves the loop early: the writer is stopped and joined on every way out.
  struct StopWriter {
    std::atomic<bool>& stop;
    std::thread& writer;
    ~StopWriter() {
      stop = true;
      writer.join();
    }
  } stopWriter{stop, writer};
  const uint32_t loops = 20000;
  for (uint32_t round = 0; round < 40; ++round) {
    chip.Wr(counter, 0);
    core.WriteReg(kRegR0, counter);
    core.WriteReg(kRegR1, loops);
    core.WriteReg(kRegPC, 0x20000000u);
    core.Run();
    // The deadline only bounds a hang: under a sanitizer on a loaded machine a round
    // with the writer contending takes seconds.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!core.IsHalted() && !core.IsLockedUp() && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_TRUE(core.IsHalted()) << round;
    uint32_t pc = 0;
    core.ReadReg(kRegPC, &pc);
    ASSERT_EQ(pc, 0x2000000Au) << round;
    ASSERT_EQ(chip.Rd(counter), loops) << round;
  }
}

// A chip let go while its code still reads a peripheral (the board runs its
// firmware after a disconnect) is destroyed with its core still busy: the core
// thread's last peripheral accesses find the chip whole.
TEST(SimTarget, DestroyedWhileItsCodeReadsAPeripheral) {
  // 1: ldr r3, [r0] ; b 1b
  const std::vector<uint8_t> poll = {0x03, 0x68, 0xFD, 0xE7};
  for (int round = 0; round < 200; ++round) {
    auto chip = std::make_unique<Chip>(sim::ProfileCortexM4(), sim::SimTargetOptions{false});
    chip->target.Load(0x20000000u, poll);
    auto& core = chip->target.Core();
    core.WriteReg(kRegR0, 0x40008000u);
    core.WriteReg(kRegPC, 0x20000000u);
    const uint64_t before = core.ExecutedSlices();
    core.Run();
    for (int i = 0; i < 2000 && core.ExecutedSlices() == before; ++i) std::this_thread::yield();
    chip.reset();
  }
}

TEST(SimTarget, WholeChipEraseKeepsTheConfigWordsAskedFor) {
  Chip chip(sim::ProfileCortexM0());
  chip.target.Load(0, std::vector<uint8_t>(16, 0));
  const uint32_t keep[] = {0xFFFFFF7Du, 0x0000FFFFu};
  chip.target.EraseChip(keep);
  EXPECT_EQ(chip.target.Peek(0, 16), std::vector<uint8_t>(16, 0xFF));
  EXPECT_EQ(chip.target.Peek(0x00300000u, 8), (std::vector<uint8_t>{0x7D, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00}));
  // CONFIG0 bit 1 is clear in what was kept: the chip comes out locked.
  EXPECT_TRUE(chip.target.IsLocked());
}

TEST(SimTarget, DebugProtectionUnlockHoldsOnlyAcrossAResetHeldAtTheVector) {
  sim::ChipProfile profile = sim::ProfileCortexM23();
  const std::array<uint32_t, 4> pw{1, 2, 3, 4};
  profile.dpmSecurePassword = pw;
  profile.dpmNsPassword = pw;
  profile.dpmAttempts = 7;
  Chip chip(profile);
  auto unlock = [&] {
    for (uint32_t base : {0xF0001600u, 0xF0001650u}) {
      for (uint32_t i = 0; i < 4; ++i) chip.Wr(base + 0x10 + 4 * i, pw[i]);
      chip.Wr(base, 0x9D938789u);
    }
  };
  auto open = [&] {
    uint8_t b[4];
    const bool s = chip.target.Read(0x20000000u, b), ns = chip.target.Read(0x30000000u, b);
    EXPECT_EQ(s, ns);
    return s && ns;
  };
  auto adapterReset = [&](uint32_t method, uint32_t type, uint32_t value) {
    uint8_t req[20];
    const uint32_t words[5] = {kCmdMcuReset, method, type, value, 0};
    for (int i = 0; i < 5; ++i) StoreU32(req + 4 * i, words[i]);
    EXPECT_FALSE(chip.target.OnDebugCommand(kCmdMcuReset, req, true).has_value());
  };
  ASSERT_FALSE(open());
  unlock();
  ASSERT_TRUE(open());
  // Plain resets of every kind lock both sides again.
  for (auto [m, t, v] : {std::array<uint32_t, 3>{1, 0, 0}, {1, 3, 0}, {2, 0, 1}, {1, 4, 0}}) {
    SCOPED_TRACE(testing::Message() << m << "," << t << "," << v);
    unlock();
    adapterReset(m, t, v);
    EXPECT_FALSE(open());
  }
  // Halting debug on and the reset vector caught: the unlock survives the reset, and
  // the core waits at the vector.
  unlock();
  chip.Wr(0xE000EDF0u, 0xA05F0001u);
  chip.Wr(0xE000EDFCu, 1);
  adapterReset(1, 3, 0x1000001u);
  EXPECT_TRUE(open());
  EXPECT_TRUE(chip.target.Core().IsHalted());
  // The chip's own reset register is not the debugger's reset.
  const uint32_t lock = profile.peripheralBase + SYS_REG_REGLCTL;
  for (uint8_t b : profile.unlockSequence) chip.Wr(lock, b);
  chip.Wr(profile.peripheralBase + SYS_REG_RSTCTL, SYS_RSTCTL_CHIP);
  EXPECT_FALSE(open());
}

TEST(ChipProfiles, ChosenByCoreOrByFamilyName) {
  struct Case {
    const char* name;
    bool known;
    uint32_t cpuPart;  // bits 15..4 of CPUID
  };
  const Case cases[] = {{"m0", true, 0xC20},     {"m85", true, 0xD23},    {"Sylvex", true, 0xC20},
                        {"Zelvix", true, 0xD23}, {"Krivax", true, 0xD20}, {"sylvex", true, 0xC20},
                        {"M23", true, 0xD20},    {"", false, 0},          {"Nyxar", true, 0xD21},
                        {"Nosuch", false, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto p = sim::FindChip(c.name);
    ASSERT_EQ(p.has_value(), c.known);
    if (!p) continue;
    EXPECT_EQ((p->cpuid >> 4) & 0xFFFu, c.cpuPart);
  }
  // A family name gives the family's own chip, not just its core: the chip of its
  // default catalogue part, memory map and all.
  auto byName = sim::FindChip("Orzmel");
  ASSERT_TRUE(byName);
  const auto part = sim::PartChip("Orzmel");
  EXPECT_EQ(byName->pdid, part->pdid);
  EXPECT_EQ(byName->peripheralBase, 0x50000000u);
  ASSERT_EQ(byName->regions.size(), part->regions.size());
  for (size_t i = 0; i < part->regions.size(); ++i) {
    EXPECT_EQ(byName->regions[i].name, part->regions[i].name);
    EXPECT_EQ(byName->regions[i].base, part->regions[i].base);
    EXPECT_EQ(byName->regions[i].size, part->regions[i].size);
  }
  // A family's bare base is no chip of its own.
  EXPECT_FALSE(sim::FindCoreProfile("Orzmel"));
  EXPECT_EQ(sim::FamilyBaseProfile("Orzmel")->FindRegion("APROM"), nullptr);
}

}  // namespace
}  // namespace quillon::test
