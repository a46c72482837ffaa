// Debug protection, key-code resets, RAM probing, lock rules and the flash
// controller's failure paths, against the chip model behind the simulated adapter.
#include <chrono>

#include "drivers/family_target.hpp"
#include "drivers/flash_isp.hpp"
#include "tests/drivers/test_support.hpp"

namespace quillon::test {
namespace {

constexpr uint32_t kCoreM23 = 0x410CD200u, kCoreM55 = 0x410FD220u;
const std::vector<uint8_t> kSeqB{0x20, 0x37, 0x66};
const std::array<uint32_t, 4> kRight{0x01020304u, 0x05060708u, 0x090A0B0Cu, 0x0D0E0F10u};
const std::array<uint32_t, 4> kWrong{0x01020304u, 0x05060708u, 0x090A0B0Cu, 0x0D0E0F11u};

ChipShape TzShape(uint32_t cpuid = kCoreM23, uint32_t isp = 0x4000C000u) {
  ChipShape s;
  s.unlock = kSeqB;
  s.trustZone = true;
  s.cpuid = cpuid;
  s.ispBase = isp;
  s.pdid = 0x00B1A5EDu;
  return s;
}

class ProtectionTest : public HubTest {};

struct DpmWordCase {
  uint32_t word;
  bool valid;
  uint32_t version;
};

TEST(DpmWord, IdentificationAndChecksum) {
  const DpmWordCase cases[] = {
      {0x44504D1Fu, true, 1},   // nibbles 1+D+4+0+5+4+4 = 0x1F
      {0x44504D20u, true, 2},   // 0x20 -> 0
      {0x44504D1Eu, false, 0},  // checksum off by one
      {0x45504D20u, false, 0},  // not the unit's marker
      {0x00000000u, false, 0},
  };
  for (const auto& c : cases) {
    uint32_t version = 99;
    EXPECT_EQ(drivers::DecodeDpmWord(c.word, &version), c.valid) << std::hex << c.word;
    if (c.valid) {
      EXPECT_EQ(version, c.version);
    }
  }
  // Only families with the unit decode it.
  EXPECT_TRUE(CICE_Krivax<TestCore>().DecodeSpecialAddress(0x44504D1Fu, nullptr));
  EXPECT_TRUE(CICE_Zelvix<TestCore>().DecodeSpecialAddress(0x44504D1Fu, nullptr));
  EXPECT_FALSE(CICE_Sylvex<TestCore>().DecodeSpecialAddress(0x44504D1Fu, nullptr));
}

TEST_F(ProtectionTest, RightPasswordUnlocksEachSide) {
  AttachChip(TzShape());
  chip_->SetDpmPassword(0, kRight);
  chip_->SetDpmPassword(1, kWrong);
  CICE_Krivax<TestCore> ice;
  ice.Open();
  EXPECT_EQ(ice.SendDpmPassword(1, kRight.data()), drivers::kDpmStatusUnlocked);  // secure side
  EXPECT_EQ(ice.SendDpmPassword(0, kWrong.data()), drivers::kDpmStatusUnlocked);  // non-secure side
}

TEST_F(ProtectionTest, WrongPasswordsReachTheRetryLimit) {
  AttachChip(TzShape(kCoreM55, 0x40044000u));
  chip_->SetDpmPassword(0, kRight);
  CICE_Yoxmer<TestCore> ice;
  ice.Open();
  EXPECT_EQ(ice.SendDpmPassword(1, kWrong.data()), 0u);
  EXPECT_EQ(ice.SendDpmPassword(1, kWrong.data()), 0u);
  EXPECT_EQ(ice.SendDpmPassword(1, kWrong.data()), drivers::kDpmStatusRetryLimit);
  // The limit holds even for the right password now.
  EXPECT_EQ(ice.SendDpmPassword(1, kRight.data()) & drivers::kDpmStatusUnlocked, 0u);
}

TEST_F(ProtectionTest, AUnitThatStaysBusyTimesOut) {
  AttachChip(TzShape());
  chip_->SetDpmPassword(0, kRight);
  chip_->SetDpmStuck(true);
  CICE_Krivax<TestCore> ice;
  ice.Open();
  const auto start = std::chrono::steady_clock::now();
  auto [text, code] = Thrown([&] { ice.SendDpmPassword(1, kRight.data()); });
  EXPECT_EQ(text, drivers::kTextDpmTimeout);
  EXPECT_EQ(code, 0);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
}

TEST_F(ProtectionTest, FamiliesWithoutTheUnitSendNothing) {
  AttachChip(TzShape());
  chip_->SetDpmPassword(0, kRight);
  CICE_Novrix<TestCore> ice;
  ice.Open();
  EXPECT_EQ(ice.SendDpmPassword(1, kRight.data()), 0u);
}

TEST_F(ProtectionTest, IzmoraKeyCodeResetWritesTheMailboxes) {
  ChipShape shape;
  shape.cpuid = 0x410FC240u;
  AttachChip(shape);
  CICE_Izmora<TestCore> ice;
  ice.chip = chip_.get();
  ice.Open();
  ice.MCU_RESET_WITH_KEYCODE(1, 2, 0, kRight.data(), nullptr);
  EXPECT_EQ(ice.resets, (std::vector<ResetCall>{{1, 3, 1}, {5, 0, 1}, {1, 3, 0x1000001}, {2, 0, 0}}));
  EXPECT_EQ(chip_->Mailbox(), kRight);
  EXPECT_EQ(chip_->MailboxControl() & drivers::kKeyMailboxEnable, drivers::kKeyMailboxEnable);
  EXPECT_EQ(chip_->Dhcsr(), 0x0001u);
  EXPECT_EQ(chip_->Demcr(), 1u);
}

TEST_F(ProtectionTest, IzmoraMethod0FallsBackToTheKeySequence) {
  ChipShape shape;
  AttachChip(shape);
  CICE_Izmora<TestCore> ice;
  ice.Open();
  ice.failReset = [](int m, int t, int v) { return m == 2 && t == 0 && v == 0; };
  ice.MCU_RESET_WITH_KEYCODE(0, 0, 0, kRight.data(), nullptr);
  EXPECT_EQ(ice.resets, (std::vector<ResetCall>{{2, 0, 0}, {1, 3, 1}, {1, 3, 0x1000001}, {5, 0, 1}, {5, 0, 0}}));
  EXPECT_EQ(chip_->Mailbox(), kRight);
}

TEST_F(ProtectionTest, MorzikUnlocksOnlyTheLockedSide) {
  AttachChip(TzShape());
  chip_->SetDpmPassword(0, kRight);  // secure side locked, non-secure side open
  CICE_Morzik<TestCore> ice;
  ice.Open();
  ice.MCU_RESET_WITH_KEYCODE(1, 2, 1, kRight.data(), kWrong.data());
  EXPECT_EQ(ice.resets, (std::vector<ResetCall>{{1, 3, 1}, {1, 3, 0x1000001}}));
  EXPECT_EQ(chip_->DpmStatus(0), drivers::kDpmStatusUnlocked);
  // The open side got no password: the wrong one would have counted as a failure.
  EXPECT_EQ(chip_->DpmFailures(1), 0u);
}

TEST_F(ProtectionTest, KeyCodeResetIsRefusedByOtherFamilies) {
  CICE_Sylvex<TestCore> ice;
  auto [text, code] = Thrown([&] { ice.MCU_RESET_WITH_KEYCODE(1, 2, 0, kRight.data(), nullptr); });
  EXPECT_EQ(text, "ICE: protocol error - MCU_RESET_WITH_KEYCODE!");
}

TEST_F(ProtectionTest, JozrekProbesTheWritableRunFromTheTop) {
  ChipShape shape;
  shape.cpuid = kCoreM23;
  AttachChip(shape);  // 16 KiB of RAM at 0x20000000
  CICE_Jozrek<TestCore> ice;
  ice.Open();
  uint32_t base = 1, size = 1;
  // [0x1FFFC000, 0x20004000): the lower half is not RAM.
  EXPECT_TRUE(ice.ProbeRamRange(0x1FFFC000u, 0x8000, 0x1000, &base, &size));
  EXPECT_EQ(base, 0x20000000u);
  EXPECT_EQ(size, 0x4000u);
  // Nothing writable at the top: nothing found.
  EXPECT_FALSE(ice.ProbeRamRange(0x20000000u, 0x8000, 0x1000, &base, &size));
  EXPECT_EQ(size, 0u);
}

TEST_F(ProtectionTest, AxmoorRamTestRestoresTheWord) {
  ChipShape shape;
  shape.peripheralBase = 0x50000000u;
  AttachChip(shape);
  CICE_Axmoor<TestCore> ice;
  ice.Open();
  ice.WriteMemWord(0x20000000u, 0x5AA55AA5u);
  EXPECT_FALSE(ice.IsChipLocked());
  EXPECT_EQ(ice.ReadMemWord(0x20000000u), 0x5AA55AA5u);
}

// ---- flash controller failures

class IspFailureTest : public HubTest {
 protected:
  void UseRexmol() {
    ChipShape shape;
    shape.pdid = 0x00ABCDEFu;
    shape.peripheralBase = 0x50000000u;
    shape.ispBase = 0x5000C000u;
    shape.unlock = kSeqB;
    AttachChip(shape);
    ice_.Open();
  }
  CICE_Rexmol<TestCore> ice_;
};

TEST_F(IspFailureTest, FailedCommandClearsTheFlagAndReports) {
  UseRexmol();
  CFlash_Rexmol<CICE_Rexmol<TestCore>> flash(&ice_);
  auto [text, code] = Thrown([&] { flash.IspCommand(0x7F, 0); });
  EXPECT_EQ(text, "Executing a flash command, but return failed.");
  EXPECT_EQ(chip_->IspCtl() & ISPCTL_ISPFF, 0u);
  EXPECT_EQ(flash.IspCommand(0x7F, 0, nullptr, nullptr, 8000, false), 0u);
  EXPECT_TRUE(flash.LastCommandFailed());
  EXPECT_EQ(chip_->IspCtl() & ISPCTL_ISPFF, 0u);
  uint32_t out = 0;
  EXPECT_EQ(flash.IspCommand(ISP_CMD_READ_DID, 0, nullptr, &out), chip_->Shape().pdid);
  EXPECT_EQ(out, chip_->Shape().pdid);
  EXPECT_FALSE(flash.LastCommandFailed());
}

TEST_F(IspFailureTest, WexlorHasItsOwnText) {
  ChipShape shape;
  shape.peripheralBase = 0x50000000u;
  shape.ispBase = 0x5000C000u;
  shape.unlock = kSeqB;
  AttachChip(shape);
  CICE_Wexlor<TestCore> ice;
  ice.Open();
  CFlash_Wexlor<CICE_Wexlor<TestCore>> flash(&ice);
  EXPECT_EQ(Thrown([&] { flash.IspCommand(0x7F, 0); }).first, "Can not execute flash command.");
}

TEST_F(IspFailureTest, AzkelorAlwaysThrows) {
  ChipShape shape;
  shape.peripheralBase = 0x50000000u;
  shape.ispBase = 0x5000C000u;
  shape.unlock = {0x59, 0x16, 0x88};
  AttachChip(shape);
  CICE_Azkelor<TestCore> ice;
  ice.Open();
  CFlash_Azkelor<CICE_Azkelor<TestCore>> flash(&ice);
  EXPECT_EQ(Thrown([&] { flash.CFlash_Isp::IspCommand(0x7F, 0, nullptr, nullptr, 8000, false); }).first,
            "Executing a flash command, but return failed.");
}

TEST_F(IspFailureTest, ControllerThatNeverFinishesTimesOut) {
  UseRexmol();
  CFlash_Rexmol<CICE_Rexmol<TestCore>> flash(&ice_);
  chip_->SetIspStuck(true);
  const auto start = std::chrono::steady_clock::now();
  auto [text, code] = Thrown([&] { flash.ReadDeviceId(); });
  EXPECT_EQ(text, "Flash operation time-out.");
  EXPECT_EQ(code, 0);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
}

// A chip whose controller does not answer costs one time-out: a later command
// on the same controller object fails at once, and the object's end does not
// wait for the controller again (it leaves it as it is).
TEST_F(IspFailureTest, ControllerThatTimedOutIsNotWaitedForAgain) {
  UseRexmol();
  uint32_t waited = 0;
  {
    CFlash_Rexmol<CICE_Rexmol<TestCore>> flash(&ice_);
    chip_->SetIspStuck(true);
    EXPECT_EQ(Thrown([&] { flash.ReadDeviceId(); }).first, "Flash operation time-out.");
    waited = chip_->IspTriggerReads();
    EXPECT_GT(waited, 0u);
    uint32_t ucid[4] = {};
    auto [text, code] = Thrown([&] { flash.ReadUniqueCustomerId(ucid); });
    EXPECT_EQ(text, "Flash operation time-out.");
    EXPECT_EQ(code, 0);
    EXPECT_EQ(chip_->IspTriggerReads(), waited) << "the controller was waited for again";
  }
  EXPECT_EQ(chip_->IspTriggerReads(), waited) << "the controller object's end waited for it again";
  EXPECT_NE(chip_->IspCtl() & ISPCTL_ISPEN, 0u);
}

TEST_F(IspFailureTest, LockedRegistersRefuseTheEnable) {
  // A chip whose lock opens to another sequence than the family sends.
  ChipShape shape;
  shape.peripheralBase = 0x50000000u;
  shape.ispBase = 0x5000C000u;
  shape.unlock = {0x59, 0x16, 0x88};
  AttachChip(shape);
  CICE_Rexmol<TestCore> ice;
  ice.Open();
  auto [text, code] = Thrown([&] { CFlash_Rexmol<CICE_Rexmol<TestCore>> flash(&ice); });
  EXPECT_EQ(text, "Cannot enable target flash.");
  EXPECT_EQ(code, 0);
}

TEST_F(IspFailureTest, BlankCheckReadsTheStatusBit) {
  UseRexmol();
  CFlash_Rexmol<CICE_Rexmol<TestCore>> flash(&ice_);
  EXPECT_TRUE(flash.IsAllOne(0x400, 0x200));
  uint32_t v = 0;
  flash.IspCommand(ISP_CMD_PROGRAM, 0x404, &v);
  EXPECT_FALSE(flash.IsAllOne(0x400, 0x200));
  EXPECT_TRUE(flash.IsAllOne(0x600, 0x200));
}

TEST_F(IspFailureTest, NonSecureViewCannotWriteConfig) {
  // Chips with two views enable fewer rights in the non-secure one.
  AttachChip(TzShape());
  CICE_Novrix<TestCore> ice;
  ice.Open();
  CFlash_Novrix<CICE_Novrix<TestCore>> flash(&ice, false);
  EXPECT_EQ(chip_->IspCtl() & 0x39, 0x09u);
}

TEST_F(IspFailureTest, PendingOperationIsAcknowledgedBeforeEnabling) {
  AttachChip(TzShape(kCoreM55, 0x40044000u));
  CICE_Yoxmer<TestCore> ice;
  ice.Open();
  ice.WriteMemWord(drivers::kPendingSts, 0x2);
  CFlash_Yoxmer<CICE_Yoxmer<TestCore>> flash(&ice, true, true);
  EXPECT_EQ(chip_->Peripheral(drivers::kPendingCtl), 1u);
  // A pending flag that never settles is a time-out, not a hang.
  ice.WriteMemWord(drivers::kPendingSts, 0x80000002u);
  EXPECT_EQ(Thrown([&] { CFlash_Yoxmer<CICE_Yoxmer<TestCore>> again(&ice, true, true); }).first,
            "Flash operation time-out.");
}

}  // namespace
}  // namespace quillon::test
