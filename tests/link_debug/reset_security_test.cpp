// Target resets, the security lock and debug protection, seen through the link.
#include "debug_fixture.hpp"
#include "sim/parts/part_chip.hpp"
#include "target/include/isp_regs.h"

namespace quillon::test {
namespace {

constexpr uint32_t kFlashCode = 0x100;
constexpr uint32_t kResetSp = 0x20002000u;

// Flash with a vector table whose reset handler is the spinning routine.
void LoadSpinningFirmware(sim::SimTarget& chip) {
  uint8_t vectors[8];
  StoreU32(vectors, kResetSp);
  StoreU32(vectors + 4, (kFlashCode + kSpin) | 1u);
  ASSERT_TRUE(chip.Load(0, vectors));
  ASSERT_TRUE(chip.Load(kFlashCode, kThumbRoutines));
}

TEST_F(DebugLinkTest, ResetMethodsLeaveTheCoreHaltedOrRunning) {
  AttachChip(sim::ProfileCortexM4());
  LoadSpinningFirmware(*chip_);
  CICE_M4_Cache ice;
  ice.Open(0);
  struct Case {
    int method, type, value;
    bool halted;
  };
  const Case cases[] = {{0, 0, 0, true},  {1, 0, 0, true},  {2, 0, 0, true},  {1, 2, 0, true}, {5, 0, 1, true},
                        {1, 3, 0, false}, {5, 4, 0, false}, {6, 4, 0, false}, {1, 5, 0, true}, {4, 0, 0, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.method << "," << c.type << "," << c.value);
    ice.MCU_Stop_Run();
    ice.WriteCoreReg(kRegR0, 0x1234);
    ice.MCU_RESET(c.method, c.type, c.value, 0);
    if (c.halted) {
      ASSERT_TRUE(ice.IsCoreHalted());
      EXPECT_EQ(ice.ReadCoreReg(kRegPC), kFlashCode + kSpin);
      EXPECT_EQ(ice.ReadCoreReg(kRegSP), kResetSp);
      EXPECT_EQ(ice.ReadCoreReg(kRegR0), 0u);
      EXPECT_EQ(ice.ReadCoreReg(kRegXPSR) & 0x01000000u, 0x01000000u);  // Thumb state
    } else {
      EXPECT_FALSE(WaitHalted(ice, 10));
    }
  }
}

TEST_F(DebugLinkTest, ResetReinitialisesTheBreakpointUnitUnlessToldNotTo) {
  AttachChip(sim::ProfileCortexM4());
  LoadSpinningFirmware(*chip_);
  CICE_M4 ice;
  ice.Open(0);
  ice.MCU_RESET(0, 0, 0, 0);
  ice.SetBreakPoint(kFlashCode + kSpin + 2, CICE::kBpHardware);
  ASSERT_TRUE(ice.CommitBreakPoints());
  ASSERT_NE(ice.ReadMemWord(0xE0002008u), 0u);
  // The reset empties the unit; the debug layer enables it again with no comparators,
  // and the next commit plants the breakpoint again.
  ice.MCU_RESET(0, 0, 0, 0);
  EXPECT_EQ(ice.ReadMemWord(0xE0002000u) & 1u, 1u);
  EXPECT_EQ(ice.ReadMemWord(0xE0002008u), 0u);
  ASSERT_TRUE(ice.CommitBreakPoints());
  EXPECT_NE(ice.ReadMemWord(0xE0002008u), 0u);
  ice.MCU_Run();
  ASSERT_TRUE(WaitHalted(ice, 2000));
  EXPECT_EQ(ice.ReadCoreReg(kRegPC), kFlashCode + kSpin + 2);
  // Value 1: the unit is left as the reset made it (empty, disabled).
  ice.MCU_RESET(0, 0, 1, 0);
  EXPECT_EQ(ice.ReadMemWord(0xE0002000u) & 1u, 0u);
}

TEST_F(DebugLinkTest, ReleaseTypesSwallowErrorsOthersThrow) {
  sim::SimAdapterConfig cfg;
  cfg.targetPresent = false;
  AttachChip(sim::ProfileCortexM0(), cfg);
  CICE_M0 ice;
  ice.Open(0);
  EXPECT_EQ(ThrownText([&] { ice.MCU_RESET(1, 3, 0, 0); }), "");
  EXPECT_EQ(ThrownText([&] { ice.MCU_RESET(5, 4, 0, 0); }), "");
  EXPECT_NE(ThrownText([&] { ice.MCU_RESET(0, 0, 0, 0); }), "");
  EXPECT_NE(ThrownText([&] { ice.MCU_Stop_Run(); }), "");
}

TEST_F(DebugLinkTest, LockedChipRefusesDebugReadsUntilErased) {
  AttachChip(sim::ProfileCortexM0());
  const uint8_t config0Locked[4] = {0xFD, 0xFF, 0xFF, 0xFF};  // bit 1 clear
  ASSERT_TRUE(chip_->Load(0x00300000u, config0Locked));
  ASSERT_TRUE(chip_->Load(0x1000, kThumbRoutines));
  CICE_M0 ice;
  ice.Open(0);
  // The chip reads its CONFIG words at reset.
  ice.MCU_RESET(0, 0, 0, 0);
  EXPECT_TRUE(chip_->IsLocked());
  EXPECT_EQ(ThrownText([&] { ice.ReadMemWord(0x20000000u); }), "ICE: memory access fault!");
  EXPECT_EQ(ThrownText([&] { ice.WriteMemWord(0x20000000u, 0x5AA55AA5u); }), "ICE: memory access fault!");
  uint8_t b[4];
  EXPECT_EQ(ThrownText([&] { ice.Read_Block(0x1000, 4, b, 0); }), "ICE: memory access fault!");
  // The debug unit itself still answers, so the chip can be identified and erased.
  EXPECT_EQ(ice.GetCoreType(), 1);
  ice.Erase_FlashChip();
  EXPECT_FALSE(chip_->IsLocked());
  ice.WriteMemWord(0x20000000u, 0x5AA55AA5u);
  EXPECT_EQ(ice.ReadMemWord(0x20000000u), 0x5AA55AA5u);
  EXPECT_EQ(WordOf(chip_->Peek(0x1000, 4)), 0xFFFFFFFFu);
}

TEST_F(DebugLinkTest, DebugProtectionUnlocksWithTheRightPasswordOnly) {
  sim::ChipProfile profile = sim::ProfileCortexM23();
  profile.dpmSecurePassword = std::array<uint32_t, 4>{0x11111111u, 0x22222222u, 0x33333333u, 0x44444444u};
  profile.dpmAttempts = 3;
  AttachChip(profile);
  CICE_M4_Cache ice;
  ice.Open(0);
  ice.MCU_RESET(5, 0, 1, 0);
  // The identification word decodes: "DPM", version 1, nibble checksum.
  uint32_t id = ice.ReadMemWord(0xF00016FCu);
  EXPECT_EQ(id & 0xFFFFFF00u, 0x44504D00u);
  EXPECT_EQ((id >> 4) & 0xFu, 1u);
  uint32_t sum = 0;
  for (int i = 1; i < 8; ++i) sum += (id >> (4 * i)) & 0xFu;
  EXPECT_EQ(id & 0xFu, sum & 0xFu);
  // Secure side locked (state 1), the non-secure side has no password (state 0).
  EXPECT_EQ(ice.ReadMemWord(0xF0001604u) & 0x70000u, 0x10000u);
  EXPECT_EQ(ice.ReadMemWord(0xF0001654u) & 0x70000u, 0u);
  EXPECT_EQ(ThrownText([&] { ice.ReadMemWord(0x20000000u); }), "ICE: memory access fault!");
  EXPECT_EQ(ice.ReadMemWord(0x30000000u), 0u);  // the non-secure view is open

  auto send = [&](std::array<uint32_t, 4> words) {
    uint32_t addresses[5] = {0xF0001610u, 0xF0001614u, 0xF0001618u, 0xF000161Cu, 0xF0001600u};
    uint32_t values[5] = {words[0], words[1], words[2], words[3], 0x9D938789u};
    uint32_t masks[5] = {};
    ice.AccessMemWords(5, addresses, values, masks, nullptr, nullptr);
    return ice.ReadMemWord(0xF0001604u);
  };
  uint32_t status = send({1, 2, 3, 4});
  EXPECT_EQ(status & 0x70000u, 0x10000u);
  EXPECT_EQ((status >> 8) & 7u, 2u);  // attempts left
  EXPECT_EQ(status & 0x40040u, 0u);
  status = send(*profile.dpmSecurePassword);
  EXPECT_EQ(status & 0x70000u, 0x50000u);
  EXPECT_EQ(status & 0x40000u, 0x40000u);
  EXPECT_EQ(ice.ReadMemWord(0x20000000u), 0u);
  // A reset locks the side again.
  ice.MCU_RESET(5, 0, 1, 0);
  EXPECT_EQ(ThrownText([&] { ice.ReadMemWord(0x20000000u); }), "ICE: memory access fault!");
}

TEST_F(DebugLinkTest, DebugProtectionLocksOutAfterTheLastWrongPassword) {
  sim::ChipProfile profile = sim::ProfileCortexM23();
  profile.dpmNsPassword = std::array<uint32_t, 4>{9, 9, 9, 9};
  profile.dpmAttempts = 2;
  AttachChip(profile);
  CICE_M4 ice;
  ice.Open(0);
  for (int i = 0; i < 3; ++i) {
    uint32_t addresses[5] = {0xF0001660u, 0xF0001664u, 0xF0001668u, 0xF000166Cu, 0xF0001650u};
    uint32_t values[5] = {1, 1, 1, 1, 0x9D938789u};
    uint32_t masks[5] = {};
    ice.AccessMemWords(5, addresses, values, masks, nullptr, nullptr);
  }
  uint32_t status = ice.ReadMemWord(0xF0001654u);
  EXPECT_EQ(status & 0x40u, 0x40u);
  EXPECT_EQ((status >> 8) & 7u, 0u);
  // Even the right password is not taken any more.
  uint32_t addresses[5] = {0xF0001660u, 0xF0001664u, 0xF0001668u, 0xF000166Cu, 0xF0001650u};
  uint32_t values[5] = {9, 9, 9, 9, 0x9D938789u};
  uint32_t masks[5] = {};
  ice.AccessMemWords(5, addresses, values, masks, nullptr, nullptr);
  EXPECT_EQ(ice.ReadMemWord(0xF0001654u) & 0x40000u, 0u);
  EXPECT_EQ(ThrownText([&] { ice.ReadMemWord(0x30000000u); }), "ICE: memory access fault!");
}

TEST_F(DebugLinkTest, SecureDebugBitAndLifeCycleStage) {
  sim::ChipProfile profile = sim::ProfileCortexM23();
  profile.plmStage = 3;  // Deployed
  AttachChip(profile);
  CICE_M4 ice;
  ice.Open(0);
  EXPECT_EQ(ice.ReadMemWord(0xE000EDF0u) & 0x100000u, 0x100000u);
  EXPECT_EQ(ice.ReadMemWord(0xE000EFB8u) & 0x30u, 0x30u);
  EXPECT_EQ(ice.ReadMemWord(0xF00016F0u), 3u);
  ice.WriteMemWord(0xF00016F0u, 0x9D938789u);
  EXPECT_EQ(ice.ReadMemWord(0xF00016F0u), 0x87u);
}

TEST_F(DebugLinkTest, CachedCoreReadsRegistersOnceUntilTheCoreRunsOrResets) {
  AttachChip(sim::ProfileCortexM4());
  LoadSpinningFirmware(*chip_);
  CICE_M4_Cache ice;
  ice.Open(0);
  ice.MCU_RESET(0, 0, 0, 0);
  auto requests = [&] { return adapter_->SeenSequenceNumbers().size(); };
  uint32_t pc = ice.ReadCoreReg(kRegPC);
  size_t before = requests();
  EXPECT_EQ(ice.ReadCoreReg(kRegPC), pc);
  EXPECT_EQ(ice.GetCoreType(), 3);
  EXPECT_EQ(ice.GetCoreType(), 3);
  size_t afterCpuid = requests();
  EXPECT_EQ(afterCpuid, before + 1);  // only the first CPUID read went out
  ice.WriteCoreReg(kRegR0, 77);
  size_t afterWrite = requests();
  EXPECT_EQ(ice.ReadCoreReg(kRegR0), 77u);
  EXPECT_EQ(requests(), afterWrite);
  // Running drops the cache: the new value comes from the core.
  // (On a busy machine the core may not get to run before the halt: try again.)
  uint32_t r0 = 77;
  for (int tries = 0; tries < 200 && r0 == 77; ++tries) {
    ice.MCU_Run();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ice.MCU_Stop_Run();
    r0 = ice.ReadCoreReg(kRegR0);
  }
  EXPECT_GT(r0, 77u);
  // So does a reset.
  ice.MCU_RESET(0, 0, 0, 0);
  EXPECT_EQ(ice.CachedRegisterCount(), 0u);
  EXPECT_EQ(ice.ReadCoreReg(kRegR0), 0u);
  // Opening again with the adapter still there changes nothing.
  ice.ReadCoreReg(kRegPC);
  ice.Open(0);
  EXPECT_GT(ice.CachedRegisterCount(), 0u);
}

// The Pro adapter's target power switch, as a driver sends it (the configuration
// request with power off, then on): the chip comes back as from a power-on. Its
// RAM is gone, it reads its CONFIG words and the records it takes only at a
// power-on, and what it counts per power-on starts again; a reset does none of it.
class TargetPowerTest : public DebugLinkTest {
 protected:
  std::unique_ptr<CICE_M0> Connect(const char* family) {
    auto profile = sim::PartChip(family);
    EXPECT_TRUE(profile);
    if (!profile) return nullptr;
    sim::SimAdapterConfig cfg;
    cfg.pro = true;
    AttachChip(*profile, cfg);
    auto ice = std::make_unique<CICE_M0>();
    ice->Open(0);
    EXPECT_TRUE(ice->SetClockAndPower(1000, 3300, true));
    ice->MCU_RESET(0, 0, 0, 0);
    isp = profile->ispBase;
    return ice;
  }
  void PowerOffOn(CICE& ice) {
    ASSERT_TRUE(ice.SetClockAndPower(1000, 3300, false));
    EXPECT_FALSE(adapter_->TargetPowered());
    ASSERT_TRUE(ice.SetClockAndPower(1000, 3300, true));
  }
  uint32_t isp = 0;
  static constexpr uint32_t kRam = 0x20001000u;
};

TEST_F(TargetPowerTest, PowerOffAndOnIsAPowerOnOfTheChip) {
  auto ice = Connect("Krivax");
  ASSERT_TRUE(ice);
  // An execute-only record for region 0 (two 2 KiB pages at 0x4000): this chip
  // takes it only at a power-on.
  uint8_t record[16];
  for (uint32_t i = 0, w[] = {0, 0x4000u, 2, 0}; i < 4; ++i) StoreU32(record + 4 * i, w[i]);
  ASSERT_TRUE(chip_->Load(0x200000u, record));
  ice->MCU_RESET(0, 0, 0, 0);
  ice->WriteMemWord(kRam, 0xA5A5F00Du);
  EXPECT_EQ(ice->ReadMemWord(isp + ISP_REG_XOM_STS), 0u) << "a reset is no power-on";
  EXPECT_EQ(ice->ReadMemWord(kRam), 0xA5A5F00Du);
  // CONFIG0 bit 1 clear: no lock on this chip (its CONFIG words hold no lock
  // bit), it answers the debugger after the power-on.
  uint8_t config0[4];
  StoreU32(config0, 0xFFFFFFFDu);
  ASSERT_TRUE(chip_->Load(chip_->Profile().configBase, config0));

  PowerOffOn(*ice);
  EXPECT_FALSE(chip_->IsLocked());
  ASSERT_TRUE(chip_->Load(chip_->Profile().configBase, std::vector<uint8_t>(4, 0xFF)));
  ice->MCU_RESET(0, 0, 0, 0);
  EXPECT_EQ(ice->ReadMemWord(kRam), 0u);
  EXPECT_EQ(ice->ReadMemWord(isp + ISP_REG_XOM_STS), 1u);

  // Power that stays on is no power-on.
  ice->WriteMemWord(kRam, 0x1234u);
  ASSERT_TRUE(ice->SetClockAndPower(1000, 3300, true));
  EXPECT_EQ(ice->ReadMemWord(kRam), 0x1234u);
  // The release of the pins with the power off: the chip starts again when the
  // power comes back.
  ice->MCU_RESET(6, 4, 3, 0);
  EXPECT_EQ(chip_->Peek(kRam, 4), std::vector<uint8_t>({0x34, 0x12, 0, 0}));
  ASSERT_TRUE(ice->SetClockAndPower(1000, 3300, true));
  EXPECT_EQ(ice->ReadMemWord(kRam), 0u);

  // A lock written while the chip runs holds from its power-on: a Jozrek chip's
  // all-region lock word (0xA5) shuts the debugger out of its RAM as well.
  ice.reset();
  ice = Connect("Jozrek");
  ASSERT_TRUE(ice);
  const uint8_t allRegionLock[4] = {0xA5, 0x00, 0x00, 0x00};
  ASSERT_TRUE(chip_->Load(0x00210804u, allRegionLock));
  EXPECT_FALSE(chip_->IsLocked()) << "the word takes hold only when the chip starts";
  // The adapter's power switched off and on (the link, refused by the locked
  // chip, is not asked to answer).
  ASSERT_TRUE(ice->SetClockAndPower(1000, 3300, false));
  try {
    ice->SetClockAndPower(1000, 3300, true);
  } catch (const CICEException&) {
  }
  EXPECT_TRUE(adapter_->TargetPowered());
  EXPECT_TRUE(chip_->IsLocked());
  std::vector<uint8_t> ram(4);
  EXPECT_FALSE(chip_->Read(kRam, ram));
}

TEST_F(TargetPowerTest, PowerOnStartsTheWrongKeyCountAgain) {
  auto ice = Connect("Jozrek");
  ASSERT_TRUE(ice);
  const sim::ChipRegion* kprom = chip_->Profile().FindRegion("KPROM");
  ASSERT_TRUE(kprom);
  uint8_t key[24];
  for (uint32_t i = 0, w[] = {1, 2, 3, 0x7, 0x1F, 0xA5}; i < 6; ++i) StoreU32(key + 4 * i, w[i]);
  ASSERT_TRUE(chip_->Load(kprom->base, key));
  ice->MCU_RESET(0, 0, 0, 0);
  for (uint32_t i = 0; i < 3; ++i) ice->WriteMemWord(isp + ISP_REG_KPROM_KEY0 + 4 * i, 9);
  ice->WriteMemWord(isp + ISP_REG_KPROM_CMP, 1);
  EXPECT_EQ(ice->ReadMemWord(isp + ISP_REG_KPROM_KE) & 0x1Fu, 1u);
  ice->MCU_RESET(0, 0, 0, 0);
  EXPECT_EQ(ice->ReadMemWord(isp + ISP_REG_KPROM_KE) & 0x1Fu, 1u);
  PowerOffOn(*ice);
  EXPECT_EQ(ice->ReadMemWord(isp + ISP_REG_KPROM_KE) & 0x1Fu, 0u);
  EXPECT_EQ(ice->ReadMemWord(isp + ISP_REG_KPROM_KP) & 0x7u, 1u) << "the power-ons with a wrong key stay counted";
}

// An adapter that does not supply the target switches nothing.
TEST_F(DebugLinkTest, PlainAdapterLeavesTheTargetsPowerAlone) {
  AttachChip(sim::ProfileCortexM4());
  CICE_M4 ice;
  ice.Open(0);
  ice.MCU_RESET(0, 0, 0, 0);
  ice.WriteMemWord(0x20001000u, 0x5678u);
  ASSERT_TRUE(ice.SetClockAndPower(1000, 3300, false));
  ASSERT_TRUE(ice.SetClockAndPower(1000, 3300, true));
  EXPECT_EQ(ice.ReadMemWord(0x20001000u), 0x5678u);
}

}  // namespace
}  // namespace quillon::test
