// The key-code lock: a chip with a key keeps the core's id word at 0 until its four
// mailbox words hold the key; the key words never read back.
#include <gtest/gtest.h>

#include "link/protocol.hpp"
#include "sim/parts/part_chip.hpp"
#include "sim/target/key_code_lock.hpp"
#include "sim/target/sim_target.hpp"

namespace quillon::test {
namespace {

constexpr uint32_t kCpuid = 0xE000ED00u;
constexpr std::array<uint32_t, 4> kKey{0x11112222u, 0x33334444u, 0x55556666u, 0x77778888u};

uint32_t Rd(sim::SimTarget& chip, uint32_t address) {
  uint8_t b[4] = {};
  EXPECT_TRUE(chip.Read(address, b));
  return link::proto::LoadU32(b);
}

void Wr(sim::SimTarget& chip, uint32_t address, uint32_t value) {
  uint8_t b[4];
  link::proto::StoreU32(b, value);
  EXPECT_TRUE(chip.Write(address, b));
}

void PresentKey(sim::SimTarget& chip, const std::array<uint32_t, 4>& key) {
  for (uint32_t i = 0; i < 4; ++i) Wr(chip, sim::KeyCodeLock::kFirst + 4 * i, key[i]);
}

// Every chip a key-code dialog takes (Jaxtor/Kezrel, Gavzorn, Hyzvol/B), and the
// Nyxar and Quzane chips.
class KeyCodeChip : public ::testing::TestWithParam<const char*> {};

TEST_P(KeyCodeChip, TheCoreIdReadsZeroUntilTheKeyIsWritten) {
  auto profile = *sim::PartChip(GetParam());
  profile.keyCode = kKey;
  sim::SimTarget chip(profile);
  EXPECT_EQ(Rd(chip, kCpuid), 0u);
  std::array<uint32_t, 4> wrong = kKey;
  wrong[3] ^= 1;
  PresentKey(chip, wrong);
  EXPECT_EQ(Rd(chip, kCpuid), 0u);
  PresentKey(chip, kKey);
  EXPECT_EQ(Rd(chip, kCpuid), profile.cpuid);
  // The key words do not read back; the control word does.
  EXPECT_EQ(Rd(chip, sim::KeyCodeLock::kFirst), 0u);
  Wr(chip, sim::KeyCodeLock::kControl, 0x672C0004u);
  EXPECT_EQ(Rd(chip, sim::KeyCodeLock::kControl), 0x672C0004u);
  // A reset keeps what the mailboxes hold.
  chip.ResetChip(true);
  EXPECT_EQ(Rd(chip, kCpuid), profile.cpuid);
}

INSTANTIATE_TEST_SUITE_P(Families, KeyCodeChip, ::testing::Values("Izmora", "Pexlor", "Hyzvol", "Morzik", "Quzane"));

TEST(KeyCodeLock, AChipWithoutAKeyIsOpenAndRecordsTheWords) {
  sim::KeyCodeLock lock(std::nullopt);
  EXPECT_FALSE(lock.Closed());
  lock.Write(sim::KeyCodeLock::kFirst + 8, 5);
  EXPECT_FALSE(lock.Closed());
  ASSERT_EQ(lock.Writes().size(), 1u);
  EXPECT_EQ(lock.Writes()[0], std::make_pair(sim::KeyCodeLock::kFirst + 8, 5u));
  EXPECT_TRUE(sim::KeyCodeLock::Claims(sim::KeyCodeLock::kControl));
  EXPECT_FALSE(sim::KeyCodeLock::Claims(sim::KeyCodeLock::kControl + 4));
  EXPECT_FALSE(sim::KeyCodeLock::Claims(sim::KeyCodeLock::kFirst + 2));
}

}  // namespace
}  // namespace quillon::test
