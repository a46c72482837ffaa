// The secure OTP area of the Novrix chip: its status word follows the key-valid
// word and the control words, and a locked or revoked area takes no more keys
// or device secret while its control words are still written; the debug-port
// lock register takes a side's lock request, which holds from the next reset.
#include <gtest/gtest.h>

#include <memory>

#include "sim/parts/part_chip.hpp"
#include "sim/target/security_blocks.hpp"
#include "tests/sim_target/chip_probe.hpp"

namespace quillon::test {
namespace {

constexpr uint32_t kSotp = 0x0F320000u;
constexpr uint32_t kSet = 0x5A5A5A5Au;

std::unique_ptr<Chip> NovrixChip() {
  auto p = sim::PartChip("Novrix");
  EXPECT_TRUE(p.has_value());
  auto c = std::make_unique<Chip>(*p);
  c->Enable(ISPCTL_ENABLE_SECURE);
  return c;
}

uint32_t Status(Chip& c) { return c.Rd(c.target.Profile().ispBase + ISP_REG_SOTP_STS); }

struct ClosingCase {
  const char* what;
  uint32_t controlOffset;  // the control word written first
  uint32_t status;         // the status it gives (slots 0-2 free)
  bool keysTaken;          // a key word written afterwards lands
};

class NovrixSotp : public ::testing::TestWithParam<ClosingCase> {};

TEST_P(NovrixSotp, TheControlWordsCloseTheAreaForKeys) {
  const ClosingCase& k = GetParam();
  std::unique_ptr<Chip> chip = NovrixChip();
  Chip& c = *chip;
  EXPECT_EQ(Status(c), 0x700u);
  c.Isp(ISP_CMD_PROGRAM, kSotp + k.controlOffset, kSet);
  EXPECT_FALSE(c.Failed());
  EXPECT_EQ(Status(c), k.status);
  c.Isp(ISP_CMD_PROGRAM, kSotp + 0x40, 0x12345678u);
  EXPECT_EQ(c.Failed(), !k.keysTaken);
  c.Isp(ISP_CMD_PROGRAM, kSotp + 0xC0, 0x9ABCDEF0u);
  EXPECT_EQ(c.Failed(), !k.keysTaken);
  EXPECT_EQ(c.target.Peek(kSotp + 0x40, 4) == std::vector<uint8_t>(4, 0xFF), !k.keysTaken);
  // The control words themselves are still written.
  c.Isp(ISP_CMD_PROGRAM, kSotp + 0x3FC, kSet);
  EXPECT_FALSE(c.Failed());
  EXPECT_EQ(Status(c) & 2u, 2u);
}

INSTANTIATE_TEST_SUITE_P(Words, NovrixSotp,
                         ::testing::Values(ClosingCase{"MassEraseUnlockRevokeEnable", 0x3F4, 0x700u, true},
                                           ClosingCase{"Lock", 0x3F8, 0x701u, false},
                                           ClosingCase{"Revoke", 0x3FC, 0x702u, false}),
                         [](const auto& info) { return std::string(info.param.what); });

TEST(NovrixSotpStatus, TheValidWordTellsTheFreeSlots) {
  std::unique_ptr<Chip> chip = NovrixChip();
  Chip& c = *chip;
  c.Isp(ISP_CMD_PROGRAM, kSotp + 0xE0, 0xFFFFFCFFu);  // slots 0 and 1 used
  EXPECT_FALSE(c.Failed());
  EXPECT_EQ(Status(c), 0x400u);
}

TEST(NovrixDebugPortLock, ALockRequestHoldsFromTheNextReset) {
  std::unique_ptr<Chip> chip = NovrixChip();
  Chip& c = *chip;
  constexpr uint32_t kLock = 0x4002F600u;
  EXPECT_TRUE(c.Wr(kLock + DPM_REQ_FLAGS, sim::kDpmLockNs));
  EXPECT_EQ(c.Rd(kLock + DPM_REQ_STS), sim::kSecurityRequestApplied);
  EXPECT_NE(c.Rd(kLock + DPM_REG_NSSTATE) & sim::kDpmStateLocked, 0u);
  EXPECT_EQ(c.Rd(kLock + DPM_REG_SSTATE) & sim::kDpmStateLocked, 0u);
  // The non-secure SRAM answers until the reset, not after it.
  uint8_t b[4];
  EXPECT_TRUE(c.target.Read(0x3000C000u, b));
  c.target.ResetChip(true);
  EXPECT_FALSE(c.target.Read(0x3000C000u, b));
  EXPECT_TRUE(c.target.Read(0x20000000u, b));
  // A request of no known flag is refused.
  EXPECT_TRUE(c.Wr(kLock + DPM_REQ_FLAGS, 0x40000000u));
  EXPECT_EQ(c.Rd(kLock + DPM_REQ_STS), sim::kSecurityRequestRefused);
}

}  // namespace
}  // namespace quillon::test
