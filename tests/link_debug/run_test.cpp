// Calling routines on the simulated chip through CICE alone, the way the algorithm
// runner does: download, registers, breakpoint on the return word, run, poll, read.
#include "debug_fixture.hpp"
#include "sim/parts/part_chip.hpp"

namespace quillon::test {
namespace {

struct ProfileCase {
  const char* name;
  int coreType;
};

class RunOnCore : public DebugLinkTest, public ::testing::WithParamInterface<ProfileCase> {};

TEST_P(RunOnCore, RoutineRunsToTheReturnBreakpoint) {
  AttachChip(*sim::FindChip(GetParam().name));
  CICE_M4_Cache ice;
  ice.Open(0);
  ASSERT_TRUE(ice.IsOpen());
  ice.MCU_RESET(0, 0, 0, 0);
  EXPECT_EQ(ice.GetCoreType(), GetParam().coreType);
  Download(ice);

  constexpr uint32_t kCount = 100, kFirst = 0x1000;
  ASSERT_TRUE(Call(ice, kFillSum, {kDataBase, kFirst, kCount}));
  uint32_t expected = kCount * kFirst + kCount * (kCount - 1) / 2;
  EXPECT_EQ(ice.ReadCoreReg(kRegR0), expected);
  EXPECT_EQ(ice.ReadCoreReg(kRegPC), kReturnWord);
  // The chip's memory itself, not only what the link reads back.
  auto mem = chip_->Peek(kDataBase, 4 * kCount);
  ASSERT_EQ(mem.size(), 4 * kCount);
  for (uint32_t i = 0; i < kCount; ++i) ASSERT_EQ(WordOf(mem, 4 * i), kFirst + i) << i;
  EXPECT_EQ(WordOf(mem, 4 * kCount - 4), ice.ReadMemWord(kDataBase + 4 * kCount - 4));

  // The same download serves a second call, with data through the static base.
  ice.WriteMemWord(kStaticBase, 0x01000000u);
  ASSERT_TRUE(Call(ice, kAddStatic, {0x234}));
  EXPECT_EQ(ice.ReadCoreReg(kRegR0), 0x01000234u);
}

INSTANTIATE_TEST_SUITE_P(Profiles, RunOnCore,
                         ::testing::Values(ProfileCase{"m0", 1}, ProfileCase{"m4", 3}, ProfileCase{"m23", 5},
                                           ProfileCase{"m33", 6}, ProfileCase{"m55", 7}, ProfileCase{"m85", 8}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(DebugLinkTest, RunawayRoutineIsStoppedByHalt) {
  AttachChip(sim::ProfileCortexM0());
  CICE_M0_Cache ice;
  ice.Open(0);
  ice.MCU_RESET(0, 0, 0, 0);
  Download(ice);
  EXPECT_FALSE(Call(ice, kSpin, {0}, 50));
  bool lockup = true;
  EXPECT_FALSE(ice.IsCoreHalted(&lockup));
  EXPECT_FALSE(lockup);
  // Registers cannot be read while the core runs.
  EXPECT_EQ(ThrownText([&] { ice.ReadCoreReg(kRegR0); }), "ICE: core is not halted!");
  ice.MCU_Stop_Run();
  EXPECT_TRUE(ice.IsCoreHalted());
  uint32_t pc = ice.ReadCoreReg(kRegPC);
  EXPECT_TRUE(pc == kCodeBase + kSpin || pc == kCodeBase + kSpin + 2) << std::hex << pc;
  // It ran meanwhile (on a busy machine it may need another chance to be scheduled).
  uint32_t r0 = ice.ReadCoreReg(kRegR0);
  for (int tries = 0; tries < 100 && r0 == 0; ++tries) {
    ice.MCU_Run();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ice.MCU_Stop_Run();
    r0 = ice.ReadCoreReg(kRegR0);
  }
  EXPECT_GT(r0, 0u);
}

TEST_F(DebugLinkTest, RealTimeCoreRunsAndHaltsToo) {
  AttachChip(sim::ProfileCortexM33(), {}, sim::SimTargetOptions{false});
  CICE_M4_Cache ice;
  ice.Open(0);
  ice.MCU_RESET(0, 0, 0, 0);
  Download(ice);
  ASSERT_TRUE(Call(ice, kFillSum, {kDataBase, 1, 10}));
  EXPECT_EQ(ice.ReadCoreReg(kRegR0), 55u);
  EXPECT_FALSE(Call(ice, kSpin, {0}, 30));
  ice.MCU_Stop_Run();
  EXPECT_TRUE(ice.IsCoreHalted());
}

TEST_F(DebugLinkTest, BkptInsideTheRoutineHaltsThereAndResumes) {
  AttachChip(sim::ProfileCortexM4());
  CICE_M4 ice;
  ice.Open(0);
  ice.MCU_RESET(0, 0, 0, 0);
  Download(ice);
  ASSERT_TRUE(Call(ice, kTwoBkpt, {0}));
  EXPECT_EQ(ice.ReadCoreReg(kRegPC), kCodeBase + kTwoBkptStop);
  EXPECT_EQ(ice.ReadCoreReg(kRegR0), 1u);
  // Past the BKPT by hand, then on to the return word.
  ice.WriteCoreReg(kRegPC, kCodeBase + kTwoBkptStop + 2);
  ice.MCU_Run();
  ASSERT_TRUE(WaitHalted(ice, 2000));
  EXPECT_EQ(ice.ReadCoreReg(kRegR0), 2u);
  EXPECT_EQ(ice.ReadCoreReg(kRegPC), kReturnWord);
}

TEST_F(DebugLinkTest, HardwareBreakpointInFlashHaltsBeforeItsInstruction) {
  AttachChip(sim::ProfileCortexM4());
  ASSERT_TRUE(chip_->Load(0, kThumbRoutines));  // the routines in flash at address 0
  CICE_M4 ice;
  ice.Open(0);
  ice.MCU_RESET(0, 0, 0, 0);
  ice.WriteMemWord(kReturnWord, 0);
  ice.SetBreakPoint(kReturnWord, CICE::kBpSoftware);
  constexpr uint32_t kAfterLoop = kFillSum + 0x0E;  // movs r0, r3
  ice.SetBreakPoint(kAfterLoop, CICE::kBpHardware);
  ASSERT_TRUE(ice.CommitBreakPoints());

  uint32_t ids[] = {kRegR0, kRegR1, kRegR2, kRegSP, kRegLR, kRegPC};
  uint32_t values[] = {kDataBase, 5, 4, kStackTop, kReturnWord | 1, kFillSum | 1};
  ice.WriteCoreRegs(6, ids, values);
  ice.MCU_Run();
  ASSERT_TRUE(WaitHalted(ice, 2000));
  EXPECT_EQ(ice.ReadCoreReg(kRegPC), kAfterLoop);
  EXPECT_EQ(ice.ReadCoreReg(3), 5u + 6 + 7 + 8);  // r3 holds the sum, r0 not yet
  EXPECT_EQ(ice.ReadCoreReg(kRegR0), kDataBase + 16);
  // Resuming from the breakpoint runs its instruction and goes on to the return.
  ice.MCU_Run();
  ASSERT_TRUE(WaitHalted(ice, 2000));
  EXPECT_EQ(ice.ReadCoreReg(kRegPC), kReturnWord);
  EXPECT_EQ(ice.ReadCoreReg(kRegR0), 26u);
}

TEST_F(DebugLinkTest, HardwareBreakpointOutsideTheCodeRegionIsRefusedOnOldUnits) {
  AttachChip(sim::ProfileCortexM0());
  CICE_M0 ice;
  ice.Open(0);
  ice.MCU_RESET(0, 0, 0, 0);
  ice.SetBreakPoint(0x100, CICE::kBpHardware);
  ice.SetBreakPoint(kReturnWord, CICE::kBpHardware);  // RAM: the unit cannot match it
  uint32_t failed = 0;
  EXPECT_FALSE(ice.CommitBreakPoints(&failed, 0, CICE::kBpAllKinds));
  EXPECT_EQ(failed, kReturnWord);
  // The one that fits is in the unit: enabled, lower halfword of 0x100.
  EXPECT_EQ(ice.ReadMemWord(0xE0002000u) & 1u, 1u);
  EXPECT_EQ(ice.ReadMemWord(0xE0002008u), 0x40000100u | 1u);
  // Kinds outside the mask stay pending.
  ice.ClearAllBreakPoints();
  ice.SetBreakPoint(0x200, CICE::kBpHardware);
  EXPECT_TRUE(ice.CommitBreakPoints(nullptr, 0, CICE::kBpSoftware));
  EXPECT_EQ(ice.ReadMemWord(0xE0002008u), 0u);
}

TEST_F(DebugLinkTest, RunningCodeProgramsFlashThroughTheController) {
  AttachChip(sim::ProfileCortexM0());
  CICE_M0 ice;
  ice.Open(0);
  ice.MCU_RESET(0, 0, 0, 0);
  Download(ice);
  const uint32_t isp = chip_->Profile().ispBase;
  ASSERT_TRUE(Call(ice, kIspProgram, {isp, 0x1000, 0x12345678}));
  EXPECT_EQ(ice.ReadCoreReg(kRegR0) & 0x40u, 0u);  // no fail flag
  EXPECT_EQ(WordOf(chip_->Peek(0x1000, 4)), 0x12345678u);
  // A second program can only clear bits, as on real flash.
  ASSERT_TRUE(Call(ice, kIspProgram, {isp, 0x1000, 0xFFFF0000u}));
  EXPECT_EQ(WordOf(chip_->Peek(0x1000, 4)), 0x12340000u);
  // Outside the flash the controller reports failure.
  ASSERT_TRUE(Call(ice, kIspProgram, {isp, 0x00900000u, 0}));
  EXPECT_EQ(ice.ReadCoreReg(kRegR0) & 0x40u, 0x40u);
}

TEST_F(DebugLinkTest, ProgrammingLoopRunsEachInstructionOnce) {
  // The flash controller changes flash while the code runs; the core must carry on
  // exactly where it was.
  for (bool deterministic : {true, false}) {
    SCOPED_TRACE(deterministic);
    AttachChip(sim::ProfileCortexM0(), {}, sim::SimTargetOptions{deterministic});
    CICE_M0 ice;
    ice.Open(0);
    ice.MCU_RESET(0, 0, 0, 0);
    Download(ice);
    ice.WriteMemWord(kStackTop, 0);
    constexpr uint32_t kWords = 64;
    uint32_t commandsBefore = chip_->IspCommandCount();
    ASSERT_TRUE(Call(ice, kIspProgramWords, {chip_->Profile().ispBase, 0x2000, 0x100, kWords}));
    EXPECT_EQ(ice.ReadCoreReg(kRegR0) & 0x40u, 0u);
    EXPECT_EQ(ice.ReadMemWord(kStackTop), kWords);
    EXPECT_EQ(chip_->IspCommandCount() - commandsBefore, kWords);
    auto flash = chip_->Peek(0x2000, 4 * kWords + 4);
    for (uint32_t i = 0; i < kWords; ++i) ASSERT_EQ(WordOf(flash, 4 * i), 0x100 + i) << i;
    EXPECT_EQ(WordOf(flash, 4 * kWords), 0xFFFFFFFFu);
    link::PortRegistry::Instance().CloseAll();
    link::InProcessHub::Instance().DetachAll();
  }
}

TEST_F(DebugLinkTest, CoreCanBeDrivenThroughTheDebugRegisters) {
  AttachChip(sim::ProfileCortexM4());
  CICE_M4 ice;
  ice.Open(0);
  ice.MCU_RESET(0, 0, 0, 0);
  Download(ice);
  ice.WriteCoreReg(kRegPC, kCodeBase + kSpin);
  ice.WriteCoreReg(kRegR0, 0);
  // Debug enabled, not halted: the core runs.
  ice.WriteMemWord(0xE000EDF0u, 0xA05F0001u);
  EXPECT_FALSE(WaitHalted(ice, 20));
  EXPECT_EQ(ice.ReadMemWord(0xE000EDF0u) & 0x20000u, 0u);
  // C_HALT stops it; S_HALT tells.
  ice.WriteMemWord(0xE000EDF0u, 0xA05F0003u);
  EXPECT_EQ(ice.ReadMemWord(0xE000EDF0u) & 0x20000u, 0x20000u);
  // A register through DCRSR/DCRDR.
  ice.WriteMemWord(0xE000EDF4u, kRegPC);
  uint32_t pc = ice.ReadMemWord(0xE000EDF8u);
  EXPECT_TRUE(pc == kCodeBase + kSpin || pc == kCodeBase + kSpin + 2) << std::hex << pc;
  ice.WriteMemWord(0xE000EDF8u, 0x55AA);
  ice.WriteMemWord(0xE000EDF4u, 0x10000u | 5u);
  EXPECT_EQ(ice.ReadCoreReg(5), 0x55AAu);
}

}  // namespace
}  // namespace quillon::test
