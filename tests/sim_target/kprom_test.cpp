// The key-protected ROM of the simulated flash controller: status and counters,
// the key check, the lock-out after wrong keys, and what erases do to it.
#include <gtest/gtest.h>

#include <array>

#include "link/protocol.hpp"
#include "sim/target/sim_target.hpp"
#include "target/include/isp_regs.h"

namespace quillon::test {
namespace {

using link::proto::LoadU32;
using link::proto::StoreU32;

constexpr uint32_t kKprom = 0x00311000u;
constexpr std::array<uint32_t, 3> kKpromKey{0x0BADF00Du, 0x12345678u, 0x9ABCDEF0u};

sim::ChipProfile KpromChip(sim::KpromCode code) {
  sim::ChipProfile p = sim::ProfileCortexM23();
  p.dpm = false;
  p.regions.push_back({"KPROM", kKprom, 4096, 2048, sim::RegionKind::Flash});
  p.regions.push_back({"SPROM", 0x00200000u, 2048, 2048, sim::RegionKind::Flash});
  p.kpromCode = code;
  return p;
}

class Kprom {
 public:
  explicit Kprom(sim::KpromCode code) : chip(KpromChip(code)) {
    Wr(isp + ISP_REG_CTL, ISPCTL_ENABLE_SECURE | 0x20u);  // every kind of flash may change
  }
  uint32_t Rd(uint32_t address) {
    uint8_t b[4] = {};
    EXPECT_TRUE(chip.Read(address, b)) << std::hex << address;
    return LoadU32(b);
  }
  void Wr(uint32_t address, uint32_t value) {
    uint8_t b[4];
    StoreU32(b, value);
    ASSERT_TRUE(chip.Write(address, b));
  }
  // One controller command; true when it did not fail (the fail flag is cleared).
  bool Isp(uint32_t cmd, uint32_t address, uint32_t data = 0) {
    Wr(isp + ISP_REG_CMD, cmd);
    Wr(isp + ISP_REG_ADDR, address);
    Wr(isp + ISP_REG_DAT, data);
    Wr(isp + ISP_REG_TRG, ISPTRG_GO);
    for (int i = 0; i < 1000 && (Rd(isp + ISP_REG_TRG) & ISPTRG_GO); ++i) {
    }
    const uint32_t ctl = Rd(isp + ISP_REG_CTL);
    Wr(isp + ISP_REG_CTL, ctl);
    return !(ctl & ISPCTL_ISPFF);
  }
  void WriteRecord(uint32_t kpMax, uint32_t keMax, uint32_t code) {
    const uint32_t words[6] = {kKpromKey[0], kKpromKey[1], kKpromKey[2], kpMax, keMax, code};
    for (uint32_t i = 0; i < 6; ++i) ASSERT_TRUE(Isp(ISP_CMD_PROGRAM, kKprom + 4 * i, words[i])) << i;
  }
  bool Submit(std::array<uint32_t, 3> key) {
    for (uint32_t i = 0; i < 3; ++i) Wr(isp + ISP_REG_KPROM_KEY0 + 4 * i, key[i]);
    Wr(isp + ISP_REG_KPROM_CMP, 1);
    return (Status() & KPROM_STS_UNLOCKED) != 0;
  }
  uint32_t Status() { return Rd(isp + ISP_REG_KPROM_STS); }
  uint32_t Ke() { return Rd(isp + ISP_REG_KPROM_KE); }
  uint32_t Kp() { return Rd(isp + ISP_REG_KPROM_KP); }
  void Reset() {
    chip.ResetChip(true);
    Wr(isp + ISP_REG_CTL, ISPCTL_ENABLE_SECURE | 0x20u);
  }
  void PowerCycle() {
    chip.PowerCycle();
    Wr(isp + ISP_REG_CTL, ISPCTL_ENABLE_SECURE | 0x20u);
  }

  sim::SimTarget chip;
  const uint32_t isp = 0x4000C000u;
};

TEST(Kprom, EmptyKpromGuardsNothingAndItsRecordTakesHoldAtOnce) {
  Kprom k(sim::KpromCode::GuardBits);
  EXPECT_EQ(k.Status(), 0u);
  EXPECT_EQ(k.Ke(), 0u);
  EXPECT_EQ(k.Kp(), 0u);
  k.WriteRecord(3, 2, 0xFE);  // CONFIG guarded too
  // The writer keeps its access until the next reset; the record shows at once.
  EXPECT_EQ(k.Status(), KPROM_STS_ENABLED | KPROM_STS_UNLOCKED | KPROM_STS_CONFIG);
  EXPECT_EQ(k.Ke(), 0x0200u);
  EXPECT_EQ(k.Kp(), 0x0300u);
  EXPECT_TRUE(k.Isp(ISP_CMD_PROGRAM, 0x100, 0x11111111u));
  k.Reset();
  EXPECT_EQ(k.Status(), KPROM_STS_ENABLED | KPROM_STS_KEY_NEEDED | KPROM_STS_CONFIG);
}

struct GuardCase {
  const char* name;
  sim::KpromCode code;
  uint32_t protect;
  uint32_t status;            // after a reset, before the key
  bool aprom, config, sprom;  // may change without the key
};

class KpromGuards : public ::testing::TestWithParam<GuardCase> {};

TEST_P(KpromGuards, RegionsChangeOnlyAfterTheKey) {
  const GuardCase& c = GetParam();
  Kprom k(c.code);
  k.WriteRecord(3, 2, c.protect);
  k.Reset();
  EXPECT_EQ(k.Status(), c.status);
  EXPECT_EQ(k.Isp(ISP_CMD_PROGRAM, 0x100, 0), c.aprom);
  EXPECT_EQ(k.Isp(ISP_CMD_PAGE_ERASE, 0x100000), c.aprom);  // LDROM goes with APROM
  EXPECT_EQ(k.Isp(ISP_CMD_CONFIG_ERASE, 0x300000), c.config);
  EXPECT_EQ(k.Isp(ISP_CMD_PAGE_ERASE, 0x200000), c.sprom);
  // The debugger's own programming is held to the same rule.
  const uint8_t zero[4] = {};
  EXPECT_EQ(k.chip.Program(0x200, zero), c.aprom);
  // The key opens everything until the next reset.
  EXPECT_TRUE(k.Submit(kKpromKey));
  EXPECT_TRUE(k.Isp(ISP_CMD_PROGRAM, 0x104, 0));
  EXPECT_TRUE(k.Isp(ISP_CMD_CONFIG_ERASE, 0x300000));
  EXPECT_TRUE(k.Isp(ISP_CMD_PAGE_ERASE, 0x200000));
  k.Reset();
  EXPECT_EQ(k.Status(), c.status);
}

INSTANTIATE_TEST_SUITE_P(Codes, KpromGuards,
                         ::testing::Values(
                             // Bit 0 clear guards CONFIG, bit 1 clear the SPROM; the rest always.
                             GuardCase{"BitsNone", sim::KpromCode::GuardBits, 0xFF, 0x12, false, true, true},
                             GuardCase{"BitsConfig", sim::KpromCode::GuardBits, 0xFE, 0x32, false, false, true},
                             GuardCase{"BitsSprom", sim::KpromCode::GuardBits, 0xFD, 0x52, false, true, false},
                             // 0xFF keeps the key only; 0xA5 guards KPROM, LDROM, APROM; 0xA4 CONFIG too.
                             GuardCase{"CodeNone", sim::KpromCode::NoneWhenFF, 0xFF, 0x10, true, true, true},
                             GuardCase{"CodeRegions", sim::KpromCode::NoneWhenFF, 0xA5, 0x12, false, true, true},
                             GuardCase{"CodeConfig", sim::KpromCode::NoneWhenFF, 0xA4, 0x32, false, false, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Kprom, KeyWordsNeitherReadBackNorShowWhileGuarded) {
  Kprom k(sim::KpromCode::GuardBits);
  k.WriteRecord(3, 2, 0xFF);
  k.Reset();
  uint8_t b[4];
  EXPECT_FALSE(k.chip.Read(kKprom, b));
  EXPECT_FALSE(k.Isp(ISP_CMD_READ, kKprom));
  // A blank check of the KPROM says only that it is not blank.
  EXPECT_TRUE(k.Isp(ISP_CMD_ALL_ONE, kKprom, 24));
  EXPECT_EQ(k.Rd(k.isp + 0x40u) & ISPSTS_ALLONE, 0u);
  k.Wr(k.isp + ISP_REG_KPROM_KEY0, kKpromKey[0]);
  EXPECT_EQ(k.Rd(k.isp + ISP_REG_KPROM_KEY0), 0u);
  ASSERT_TRUE(k.Submit(kKpromKey));
  EXPECT_TRUE(k.chip.Read(kKprom, b));
  EXPECT_EQ(LoadU32(b), kKpromKey[0]);
}

TEST(Kprom, WrongKeysCountPerPowerOnAndLockTheChipOut) {
  Kprom k(sim::KpromCode::NoneWhenFF);
  k.WriteRecord(2, 1, 0xA5);  // two power-ons with a wrong key, one wrong key each
  k.Reset();
  std::array<uint32_t, 3> wrong = kKpromKey;
  wrong[2] ^= 1u;
  EXPECT_FALSE(k.Submit(wrong));
  EXPECT_EQ(k.Ke(), 0x0101u);
  EXPECT_EQ(k.Kp(), 0x0201u);
  EXPECT_FALSE(k.Submit(wrong));
  EXPECT_EQ(k.Ke(), 0x0102u);
  EXPECT_EQ(k.Kp(), 0x0201u);  // one more power-on with errors, not two
  EXPECT_EQ(k.Status() & KPROM_STS_LOCKED_OUT, KPROM_STS_LOCKED_OUT);
  // Locked out, even the right key is refused and counts nothing; a reset does
  // not help.
  EXPECT_FALSE(k.Submit(kKpromKey));
  EXPECT_EQ(k.Ke(), 0x0102u);
  k.Reset();
  EXPECT_FALSE(k.Submit(kKpromKey));
  // A power cycle starts the count of wrong keys again but keeps the power-ons.
  k.PowerCycle();
  EXPECT_EQ(k.Status(), KPROM_STS_ENABLED | KPROM_STS_KEY_NEEDED);
  EXPECT_EQ(k.Ke(), 0x0100u);
  EXPECT_FALSE(k.Submit(wrong));
  EXPECT_FALSE(k.Submit(wrong));
  k.PowerCycle();
  EXPECT_FALSE(k.Submit(wrong));
  EXPECT_EQ(k.Kp(), 0x0203u);
  // Past the power-on limit no key opens it again, whatever the power does.
  k.PowerCycle();
  EXPECT_EQ(k.Status() & KPROM_STS_LOCKED_OUT, KPROM_STS_LOCKED_OUT);
  EXPECT_FALSE(k.Submit(kKpromKey));
  // Only a whole-chip erase does: it empties the KPROM and its counters.
  k.Isp(ISP_CMD_PROGRAM, 0x100, 0x12345678u);
  EXPECT_TRUE(k.Isp(ISP_CMD_CHIP_ERASE, 0));
  EXPECT_EQ(k.Status(), 0u);
  EXPECT_EQ(k.Kp(), 0u);
  EXPECT_EQ(k.chip.Peek(kKprom, 24), std::vector<uint8_t>(24, 0xFF));
  EXPECT_TRUE(k.Isp(ISP_CMD_PROGRAM, 0x100, 0x12345678u));
}

TEST(Kprom, AdapterWholeChipEraseAndKpromPageEraseOpenTheChip) {
  {
    Kprom k(sim::KpromCode::GuardBits);
    k.WriteRecord(3, 2, 0xFF);
    k.Reset();
    k.chip.EraseChip({});
    EXPECT_EQ(k.Status(), 0u);
    EXPECT_TRUE(k.Isp(ISP_CMD_PROGRAM, 0x100, 0));
  }
  {
    // The KPROM page itself erases only after the key; then the protection is gone.
    Kprom k(sim::KpromCode::GuardBits);
    k.WriteRecord(3, 2, 0xFF);
    k.Reset();
    EXPECT_FALSE(k.Isp(ISP_CMD_PAGE_ERASE, kKprom));
    ASSERT_TRUE(k.Submit(kKpromKey));
    EXPECT_TRUE(k.Isp(ISP_CMD_PAGE_ERASE, kKprom));
    k.Reset();
    EXPECT_EQ(k.Status(), 0u);
    EXPECT_TRUE(k.Isp(ISP_CMD_PROGRAM, 0x100, 0));
  }
}

}  // namespace
}  // namespace quillon::test
