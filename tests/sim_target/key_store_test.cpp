// The key store of the families that have one, on the chips built from their parts:
// where it sits, the clock it needs, its start-up after each reset, and the slots
// that keep their keys for good.
#include <gtest/gtest.h>

#include <array>

#include "link/protocol.hpp"
#include "sim/parts/part_chip.hpp"
#include "sim/target/sim_target.hpp"
#include "tests/sim_target/chip_probe.hpp"
#include "target/include/security_regs.h"

namespace quillon::test {
namespace {

using link::proto::LoadU32;
using link::proto::StoreU32;

struct StoreCase {
  const char* family;
  uint32_t base;
  uint32_t clock, clockBit;
};

class FamilyKeyStore : public ::testing::TestWithParam<StoreCase> {
 protected:
  uint32_t Rd(sim::SimTarget& chip, uint32_t address) {
    uint8_t b[4] = {};
    EXPECT_TRUE(chip.Read(address, b));
    return LoadU32(b);
  }
  void Wr(sim::SimTarget& chip, uint32_t address, uint32_t value) {
    uint8_t b[4];
    StoreU32(b, value);
    EXPECT_TRUE(chip.Write(address, b));
  }
  uint32_t WaitIdle(sim::SimTarget& chip, uint32_t ks) { return KeyStoreIdleStatus(chip, ks); }
};

TEST_P(FamilyKeyStore, StartsWithItsClockAndKeepsWrittenSlots) {
  const StoreCase& c = GetParam();
  auto profile = sim::PartChip(c.family);
  ASSERT_TRUE(profile);
  ASSERT_EQ(profile->keyStoreBase, c.base);
  sim::SimTarget chip(*profile);
  const uint32_t ks = c.base;
  auto write = [&](uint32_t slot, uint32_t first) {
    Wr(chip, ks + KS_REQ_FLAGS, 1u << slot);
    Wr(chip, ks + KS_REQ_META, (slot << 20) | 0x40610u);
    for (uint32_t i = 0; i < 8; ++i) Wr(chip, ks + KS_REQ_KEY0 + 4 * i, first + i);
    Wr(chip, ks + KS_REG_CTL, KS_CTL_WRITE);
    return WaitIdle(chip, ks);
  };
  // Without its clock the store neither answers nor takes anything.
  Wr(chip, ks + KS_REG_CTL, KS_CTL_INIT);
  EXPECT_EQ(Rd(chip, ks + KS_REG_STS), 0u);
  Wr(chip, c.clock, Rd(chip, c.clock) | (1u << c.clockBit));
  // Fresh from the factory: not started, no slot written.
  EXPECT_EQ(Rd(chip, ks + KS_REG_STS) & KS_STS_READY, 0u);
  EXPECT_EQ(Rd(chip, ks + KS_REG_INFO), 0u);
  EXPECT_EQ(write(0, 0x100) & KS_STS_EFAIL, KS_STS_EFAIL);
  // Started, as the families do it: 0x101, then wait for ready and not busy.
  Wr(chip, ks + KS_REG_CTL, KS_CTL_INIT);
  EXPECT_EQ(WaitIdle(chip, ks) & (KS_STS_READY | KS_STS_BUSY), KS_STS_READY);
  EXPECT_EQ(write(0, 0x100) & KS_STS_EFAIL, 0u);
  EXPECT_EQ(write(1, 0x200) & KS_STS_EFAIL, 0u);
  EXPECT_EQ(Rd(chip, ks + KS_REG_INFO) & 0xFFFFu, 0x3u);
  EXPECT_EQ(write(1, 0x300) & KS_STS_EFAIL, KS_STS_EFAIL);  // a slot takes one key
  EXPECT_EQ(write(profile->keyStoreSlots, 0x300) & KS_STS_EFAIL, KS_STS_EFAIL);
  // A reset stops the store again; the slots keep their keys.
  chip.ResetChip(true);
  EXPECT_EQ(Rd(chip, ks + KS_REG_STS) & KS_STS_READY, 0u);
  EXPECT_EQ(Rd(chip, ks + KS_REG_INFO) & 0xFFFFu, 0x3u);
  auto slot = chip.KeyStoreSlot(1);
  ASSERT_TRUE(slot);
  EXPECT_EQ(slot->meta, (1u << 20) | 0x40610u);
  EXPECT_EQ(slot->key[7], 0x207u);
}

// Each command keeps the store busy for a while of the chip's own time: a caller
// that goes on without waiting for the busy bit loses its request and sees its
// command fail; the same requests with the waits go through.
TEST_P(FamilyKeyStore, CallersMustWaitWhileItIsBusy) {
  const StoreCase& c = GetParam();
  auto profile = sim::PartChip(c.family);
  ASSERT_TRUE(profile);
  sim::SimTarget chip(*profile);
  const uint32_t ks = c.base;
  Wr(chip, c.clock, Rd(chip, c.clock) | (1u << c.clockBit));
  auto request = [&](uint32_t slot, bool wait) {
    Wr(chip, ks + KS_REG_CTL, KS_CTL_INIT);
    if (wait) WaitIdle(chip, ks);
    Wr(chip, ks + KS_REQ_FLAGS, 1u << slot);
    Wr(chip, ks + KS_REQ_META, (slot << 20) | 0x40610u);
    for (uint32_t i = 0; i < 8; ++i) Wr(chip, ks + KS_REQ_KEY0 + 4 * i, 0x500 + i);
    Wr(chip, ks + KS_REG_CTL, KS_CTL_WRITE);
    // Right after the command the store is busy, whoever asks.
    EXPECT_EQ(Rd(chip, ks + KS_REG_STS) & KS_STS_BUSY, KS_STS_BUSY);
    return WaitIdle(chip, ks);
  };
  EXPECT_EQ(request(2, false) & KS_STS_EFAIL, KS_STS_EFAIL);
  EXPECT_FALSE(chip.KeyStoreSlot(2));
  EXPECT_EQ(Rd(chip, ks + KS_REG_INFO) & 0xFFFFu, 0u);
  // A command while it is busy fails at once and starts nothing.
  Wr(chip, ks + KS_REG_CTL, KS_CTL_INIT);
  Wr(chip, ks + KS_REG_CTL, KS_CTL_INIT);
  EXPECT_EQ(WaitIdle(chip, ks) & KS_STS_EFAIL, KS_STS_EFAIL);
  EXPECT_EQ(request(2, true) & KS_STS_EFAIL, 0u);
  ASSERT_TRUE(chip.KeyStoreSlot(2));
  EXPECT_EQ(chip.KeyStoreSlot(2)->key[7], 0x507u);
}

// A record the adapter's own run writes (as the chip's programming code does)
// obeys the store's rules: one key per slot, only the slots it has; the chip
// then shows the slot as written through its registers.
TEST_P(FamilyKeyStore, AdapterRecordsKeepTheStoreRules) {
  const StoreCase& c = GetParam();
  auto profile = sim::PartChip(c.family);
  ASSERT_TRUE(profile);
  sim::SimTarget chip(*profile);
  auto record = [](uint32_t slot, uint32_t first) {
    std::array<uint32_t, 10> r{0, (slot << 20) | 0x40610u};
    for (uint32_t i = 0; i < 8; ++i) r[2 + i] = first + i;
    return r;
  };
  EXPECT_TRUE(chip.StoreKey(record(2, 0x500)));
  EXPECT_FALSE(chip.StoreKey(record(2, 0x600)));
  EXPECT_FALSE(chip.StoreKey(record(profile->keyStoreSlots, 0x600)));
  const auto slot = chip.KeyStoreSlot(2);
  ASSERT_TRUE(slot);
  EXPECT_EQ(slot->key[0], 0x500u);
  Wr(chip, c.clock, Rd(chip, c.clock) | (1u << c.clockBit));
  EXPECT_EQ(Rd(chip, c.base + KS_REG_INFO) & 0xFFFFu, 0x4u);
}

INSTANTIATE_TEST_SUITE_P(Families, FamilyKeyStore,
                         ::testing::Values(StoreCase{"Krivax", 0x40035000u, 0x40000204u, 13},
                                           StoreCase{"Rozvek", 0x40035000u, 0x40000204u, 13},
                                           StoreCase{"Hozmar", 0x40035000u, 0x40000204u, 13},
                                           StoreCase{"Yoxmer", 0x40220000u, 0x40001268u, 0},
                                           StoreCase{"Zelvix", 0x40220000u, 0x40001268u, 0}),
                         [](const auto& info) { return std::string(info.param.family); });

TEST(FamilyKeyStores, FamiliesWithoutOneAnswerNothingThere) {
  for (const char* family : {"Jozrek", "Drazmir", "Pravex", "Novrix"}) {
    auto profile = sim::PartChip(family);
    ASSERT_TRUE(profile) << family;
    EXPECT_EQ(profile->keyStoreBase, 0u) << family;
    sim::SimTarget chip(*profile);
    EXPECT_FALSE(chip.StoreKey({0, 0x40610u}));
  }
}

}  // namespace
}  // namespace quillon::test
