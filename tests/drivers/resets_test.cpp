// Reset refinements, chip resets, boot and bank selection of the family classes.
#include <functional>
#include <memory>

#include "drivers/family_target.hpp"
#include "tests/drivers/test_support.hpp"

namespace quillon::test {
namespace {

constexpr uint32_t kM0 = 0x410CC200u, kM4 = 0x410FC240u, kM23 = 0x410CD200u, kM55 = 0x410FD220u, kM85 = 0x410FD230u;

// A family object of any class, with the calls the reset tests make.
struct ResetTarget {
  virtual ~ResetTarget() = default;
  virtual TestCore& Core() = 0;
  virtual void Reset(int m, int t, int v) = 0;
  virtual void ChipReset() = 0;
  virtual uint32_t Alias() = 0;
};
template <class F>
struct ResetTargetFor : ResetTarget {
  F ice;
  TestCore& Core() override { return ice; }
  void Reset(int m, int t, int v) override { ice.MCU_RESET(m, t, v, 0); }
  void ChipReset() override { ice.ChipReset(); }
  uint32_t Alias() override { return ice.GetAlias(); }
};
template <template <class> class Family>
std::function<std::unique_ptr<ResetTarget>()> Make() {
  return [] { return std::unique_ptr<ResetTarget>(new ResetTargetFor<Family<TestCore>>()); };
}

struct ResetCase {
  const char* label;
  std::function<std::unique_ptr<ResetTarget>()> make;
  uint32_t peripheralBase;
  uint32_t ispBase;
  uint32_t cpuid;
  bool trustZone;
  std::string flashSelect;  // "" = no option
  std::array<int, 3> call;
  std::function<bool(int, int, int)> fail;  // resets the adapter refuses
  std::vector<ResetCall> expected;
  uint32_t bootBit;  // ISPCTL bit 1 expected after the reset
};

const std::vector<uint8_t> kSeqB{0x20, 0x37, 0x66};
const std::vector<uint8_t> kSeqA{0x59, 0x16, 0x88};

bool FailValue100(int, int, int v) { return v == 0x100; }
bool FailMethod1(int m, int, int) { return m == 1; }

std::vector<ResetCase> ResetCases() {
  const uint32_t P4 = 0x40000000u, P5 = 0x50000000u, I4 = 0x4000C000u, I5 = 0x5000C000u, I44 = 0x40044000u;
  return {
      {"PlainPassesThrough", Make<CICE_Brixol>(), P4, I4, kM0, false, "LDROM", {1, 0, 0}, {}, {{1, 0, 0}}, 0},
      {"BootSelectLdrom", Make<CICE_Sylvex>(), P4, I4, kM0, false, "LDROM", {1, 0, 0}, {}, {{1, 0, 0}, {2, 0, 0}}, 2},
      {"BootSelectWithoutOption", Make<CICE_Sylvex>(), P4, I4, kM0, false, "", {1, 0, 0}, {}, {{1, 0, 0}}, 0},
      {"BootSelectSkippedForType3", Make<CICE_Pravex>(), P4, I4, kM4, false, "LDROM", {1, 3, 0}, {}, {{1, 3, 0}}, 0},
      {"WozrikSelectsBeforeTheReset", Make<CICE_Wozrik>(), P4, I4, kM4, false, "LDROM", {1, 0, 0}, {}, {{1, 0, 0}}, 2},
      {"BootSelectSkippedForMethod5", Make<CICE_Wozrik>(), P4, I4, kM4, false, "LDROM", {5, 0, 0}, {}, {{5, 0, 0}}, 0},
      {"RozvekType2SendsNothing", Make<CICE_Rozvek>(), P4, I4, kM4, false, "", {1, 2, 0}, {}, {}, 0},
      {"RozvekTriesOtherValuesFirst", Make<CICE_Rozvek>(), P4, I4, kM4, false, "", {0, 0, 0}, {}, {{0, 0, 0x100}}, 0},
      {"RozvekFallsBackToNextValue",
       Make<CICE_Rozvek>(),
       P4,
       I4,
       kM4,
       false,
       "",
       {0, 0, 0},
       FailValue100,
       {{0, 0, 0x100}, {0, 0, 0x10000}},
       0},
      {"HozmarRetriesWithOtherMethod",
       Make<CICE_Hozmar>(),
       P4,
       I4,
       kM4,
       false,
       "",
       {1, 0, 0},
       FailMethod1,
       {{1, 0, 0}, {2, 0, 0}},
       0},
      {"HozmarType2SendsNothing", Make<CICE_Hozmar>(), P4, I4, kM4, false, "", {2, 2, 0}, {}, {}, 0},
      {"RyxvolOnM0ResetsAgainAsSystemReset",
       Make<CICE_Ryxvol>(),
       P5,
       I5,
       kM0,
       false,
       "LDROM",
       {1, 0, 0},
       {},
       {{1, 0, 0}, {2, 0, 0}},
       2},
      {"RyxvolOtherCoreResetsOnce", Make<CICE_Ryxvol>(), P5, I5, kM4, false, "LDROM", {1, 0, 0}, {}, {{1, 0, 0}}, 0},
      {"RyxvolMethod4Untouched", Make<CICE_Ryxvol>(), P5, I5, kM0, false, "LDROM", {4, 0, 0}, {}, {{4, 0, 0}}, 0},
      {"JozrekSelectsBootOnM23",
       Make<CICE_Jozrek>(),
       P4,
       I4,
       kM23,
       false,
       "LDROM",
       {1, 0, 0},
       {},
       {{1, 0, 0}, {2, 0, 0}},
       2},
      {"JozrekLeavesOtherCores", Make<CICE_Jozrek>(), P4, I4, kM4, false, "LDROM", {1, 0, 0}, {}, {{1, 0, 0}}, 0},
      {"PexlorHardwareResetBecomesTwo",
       Make<CICE_Pexlor>(),
       P4,
       I4,
       kM4,
       false,
       "",
       {1, 0, 0},
       {},
       {{1, 3, 0}, {2, 0, 0}},
       0},
      {"PexlorOthersUnchanged", Make<CICE_Pexlor>(), P4, I4, kM4, false, "", {2, 0, 0}, {}, {{2, 0, 0}}, 0},
      {"YoxmerMethod1ThenSystemReset",
       Make<CICE_Yoxmer>(),
       P4,
       I44,
       kM55,
       true,
       "LDROM",
       {1, 0, 0},
       {},
       {{1, 0, 0}, {2, 0, 0}},
       2},
      {"YoxmerMethod0CountsAsTwo", Make<CICE_Yoxmer>(), P4, I44, kM55, true, "", {0, 0, 0}, {}, {{2, 0, 0}}, 0},
      {"YoxmerValueGoesDirect", Make<CICE_Yoxmer>(), P4, I44, kM55, true, "LDROM", {1, 0, 1}, {}, {{1, 0, 1}}, 0},
      {"YoxmerOtherCoreNoBootSelect", Make<CICE_Yoxmer>(), P4, I44, kM4, true, "LDROM", {2, 0, 0}, {}, {{2, 0, 0}}, 0},
      {"ZelvixOnM85SelectsBoot", Make<CICE_Zelvix>(), P4, I44, kM85, true, "LDROM", {0, 0, 0}, {}, {{2, 0, 0}}, 2},
      {"ZelvixNotOnM55", Make<CICE_Zelvix>(), P4, I44, kM55, true, "LDROM", {0, 0, 0}, {}, {{2, 0, 0}}, 0},
      {"OzlenarRetriesWithOtherMethod",
       Make<CICE_Ozlenar>(),
       P4,
       I4,
       kM23,
       true,
       "",
       {2, 0, 0},
       [](int m, int, int) { return m == 2; },
       {{2, 0, 0}, {1, 0, 0}},
       0},
  };
}

class ResetTest : public HubTest, public ::testing::WithParamInterface<ResetCase> {};

TEST_P(ResetTest, SendsTheFamilySequence) {
  const ResetCase& c = GetParam();
  ChipShape shape;
  shape.peripheralBase = c.peripheralBase;
  shape.ispBase = c.ispBase;
  shape.cpuid = c.cpuid;
  shape.trustZone = c.trustZone;
  shape.unlock = c.ispBase == 0x40044000u && c.cpuid == kM85         ? kSeqA
                 : c.peripheralBase == 0x40000000u && c.cpuid == kM0 ? kSeqA
                                                                     : kSeqB;
  AttachChip(shape);
  auto t = c.make();
  t->Core().chip = chip_.get();
  t->Core().failReset = c.fail;
  t->Core().Open();
  if (!c.flashSelect.empty()) t->Core().SetOption("FlashSelect", c.flashSelect);
  t->Reset(c.call[0], c.call[1], c.call[2]);
  EXPECT_EQ(t->Core().resets, c.expected);
  EXPECT_EQ(chip_->IspCtl() & 0x2, c.bootBit);
}

INSTANTIATE_TEST_SUITE_P(Families, ResetTest, ::testing::ValuesIn(ResetCases()),
                         [](const auto& info) { return std::string(info.param.label); });

class ChipResetTest : public HubTest {
 protected:
  template <class F>
  void Run(F& ice, const ChipShape& shape) {
    AttachChip(shape);
    ice.chip = chip_.get();
    ice.Open();
    ice.ChipReset();
  }
};

TEST_F(ChipResetTest, ResetRegisterAfterUnlock) {
  CICE_Axmoor<TestCore> ice;
  ChipShape shape;
  shape.peripheralBase = 0x50000000u;
  shape.unlock = kSeqB;
  Run(ice, shape);
  EXPECT_EQ(chip_->ChipResets(), 1u);
  EXPECT_TRUE(ice.resets.empty());
}

TEST_F(ChipResetTest, ResetSourceWrittenBackFirst) {
  CICE_Bexlorn<TestCore> ice;
  ChipShape shape;
  shape.peripheralBase = 0x50000000u;
  shape.unlock = kSeqB;
  Run(ice, shape);
  EXPECT_EQ(chip_->ResetSourceWrites(), 1u);
  EXPECT_EQ(chip_->ChipResets(), 1u);
}

TEST_F(ChipResetTest, NonSecureViewResetRegister) {
  CICE_Novrix<TestCore> ice;
  ChipShape shape;
  shape.unlock = kSeqB;
  shape.trustZone = true;
  shape.secureDebug = false;
  shape.cpuid = kM23;
  Run(ice, shape);
  EXPECT_EQ(ice.GetAlias(), 0x10000000u);
  EXPECT_EQ(chip_->ChipResets(), 1u);
}

TEST_F(ChipResetTest, CpuResetWordOfM55Class) {
  CICE_Yoxmer<TestCore> ice;
  ChipShape shape;
  shape.unlock = kSeqB;
  shape.trustZone = true;
  shape.cpuid = kM55;
  shape.ispBase = 0x40044000u;
  Run(ice, shape);
  EXPECT_EQ(chip_->ResetSourceWrites(), 1u);
}

TEST_F(ChipResetTest, AdapterResetWhereTheChipHasNoRegister) {
  CICE_Sylvex<TestCore> ice;
  ChipShape shape;
  shape.unlock = kSeqA;
  Run(ice, shape);
  EXPECT_EQ(ice.resets, (std::vector<ResetCall>{{1, 3, 0}}));
  EXPECT_EQ(chip_->ChipResets(), 0u);
}

TEST_F(ChipResetTest, WexlorUnlockClearsTheGpioModes) {
  CICE_Wexlor<TestCore> ice;
  ChipShape shape;
  shape.peripheralBase = 0x50000000u;
  shape.ispBase = 0x5000C000u;
  shape.unlock = kSeqB;
  AttachChip(shape);
  ice.Open();
  ice.UnlockRegisters();
  EXPECT_EQ(chip_->GpioModeWrites(), (std::vector<uint32_t>{0x50004000u, 0x50004040u, 0x50004080u, 0x500040C0u}));
}

// Bank selection must take; a controller that keeps its bank is reported.
TEST_F(ChipResetTest, BankRemapFailureIsReported) {
  CICE_Yoxmer<TestCore> ice;
  ChipShape shape;
  shape.unlock = {0x01, 0x02, 0x03};  // the chip never opens to this family's sequence
  shape.trustZone = true;
  shape.cpuid = kM55;
  shape.ispBase = 0x40044000u;
  AttachChip(shape);
  ice.Open();
  ice.SetOption("Bank", "1");
  auto [text, code] = Thrown([&] { ice.MCU_RESET(2, 0, 0, 0); });
  EXPECT_EQ(text, "Bank Remapping Failed!");
}

TEST_F(ChipResetTest, BankRemapTakesOnAnOpenController) {
  CICE_Yoxmer<TestCore> ice;
  ChipShape shape;
  shape.unlock = kSeqB;
  shape.trustZone = true;
  shape.cpuid = kM55;
  shape.ispBase = 0x40044000u;
  AttachChip(shape);
  ice.Open();
  ice.SetOption("Bank", "1");
  ice.MCU_RESET(2, 0, 0, 0);
  EXPECT_EQ(chip_->IspCtl() & 0x80, 0x80u);
}

TEST_F(ChipResetTest, ZelvixClocksItsController) {
  CICE_Zelvix<TestCore> ice;
  ChipShape shape;
  shape.unlock = kSeqA;
  shape.trustZone = true;
  shape.cpuid = kM85;
  shape.ispBase = 0x40044000u;
  AttachChip(shape);
  ice.Open();
  ice.EnableIspClock(true);
  EXPECT_EQ(chip_->Peripheral(0x40001000u) & 0x4, 0x4u);
  EXPECT_EQ(chip_->Peripheral(0x4000123Cu) & 0x1, 0x1u);
}

}  // namespace
}  // namespace quillon::test
