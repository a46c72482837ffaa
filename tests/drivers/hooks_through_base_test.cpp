// The family dialogs hold their adapter object as a plain CICE*: every chip hook they
// call must reach the family's own version through it, and an object without one must
// get the adapter layer's answer.
#include <memory>

#include "drivers/family_target.hpp"
#include "link/hub_transport.hpp"
#include "link/ice_m0.hpp"
#include "link/ice_m4.hpp"
#include "link/port_registry.hpp"
#include "link/protocol.hpp"
#include "link/transport.hpp"
#include "sim/sim_adapter.hpp"
#include "sim/parts/part_chip.hpp"
#include "sim/target/sim_target.hpp"
#include "tests/drivers/test_support.hpp"
#include "tests/support/hub_link.hpp"

namespace quillon::test {
namespace {

// The simulated chip, with the adapter's reset commands counted on the way to it.
class CountingChip : public sim::TargetMemory, public sim::DebugPort {
 public:
  explicit CountingChip(sim::ChipProfile p) : chip(std::make_shared<sim::SimTarget>(std::move(p))) {}
  bool Read(uint32_t a, std::span<uint8_t> out) override { return chip->Read(a, out); }
  bool Write(uint32_t a, std::span<const uint8_t> d) override { return chip->Write(a, d); }
  bool Program(uint32_t a, std::span<const uint8_t> d) override { return chip->Program(a, d); }
  void EraseChip(std::span<const uint32_t> keep) override { chip->EraseChip(keep); }
  bool EraseRange(uint32_t a, uint32_t n) override { return chip->EraseRange(a, n); }
  std::optional<sim::DebugAnswer> OnDebugCommand(uint32_t cmd, std::span<const uint8_t> req, bool present) override {
    if (cmd == link::proto::kCmdMcuReset) ++adapterResets;
    return chip->OnDebugCommand(cmd, req, present);
  }
  std::shared_ptr<sim::SimTarget> chip;
  int adapterResets = 0;
};

class HooksThroughBaseTest : public ::testing::Test {
 protected:
  HubLink hub_{20};
  // The family's chip behind the adapter, and the object opened on it, kept as CICE.
  CICE& Open(const std::string& family, std::unique_ptr<CICE> ice,
             std::function<void(sim::ChipProfile&)> adjust = nullptr) {
    auto p = sim::PartChip(family);
    EXPECT_TRUE(p) << family;
    if (adjust) adjust(*p);
    chip_ = std::make_shared<CountingChip>(*p);
    adapter_ = std::make_shared<sim::SimAdapter>(sim::SimAdapterConfig{}, chip_);
    link::InProcessHub::Instance().Attach("a0", adapter_);
    ice_ = std::move(ice);
    ice_->Open();
    EXPECT_TRUE(ice_->IsOpen());
    return *ice_;
  }
  std::shared_ptr<CountingChip> chip_;
  std::shared_ptr<sim::SimAdapter> adapter_;
  std::unique_ptr<CICE> ice_;
};

const std::array<uint32_t, 4> kBasePassword{0x0BADC0DEu, 0x12345678u, 0x9ABCDEF0u, 0x0F1E2D3Cu};
// "DPM", version 1, low nibble = sum of the other seven nibbles.
constexpr uint32_t kDpmWord = [] {
  uint32_t w = 0x44504D10u, sum = 0;
  for (int i = 1; i < 8; ++i) sum += (w >> (4 * i)) & 0xF;
  return w | (sum & 0xF);
}();

TEST_F(HooksThroughBaseTest, DebugProtectionHooksReachTheFamily) {
  CICE& ice = Open("Krivax", std::make_unique<CICE_Krivax<CICE_M4_Cache>>(),
                   [](sim::ChipProfile& p) { p.dpmSecurePassword = kBasePassword; });
  uint32_t version = 0;
  EXPECT_TRUE(ice.DecodeSpecialAddress(kDpmWord, &version));
  EXPECT_EQ(version, 1u);
  EXPECT_FALSE(ice.DecodeSpecialAddress(kDpmWord ^ 1u, &version));
  EXPECT_NE(ice.SendDpmPassword(1, kBasePassword.data()) & drivers::kDpmStatusUnlocked, 0u);
  EXPECT_EQ(ice.ReadMemWord(0x0), 0xFFFFFFFFu);  // the secure flash is open now
}

TEST_F(HooksThroughBaseTest, PlainCoreAnswersWithTheBaseBehaviour) {
  CICE& ice = Open("Krivax", std::make_unique<CICE_M4_Cache>(),
                   [](sim::ChipProfile& p) { p.dpmSecurePassword = kBasePassword; });
  uint32_t version = 7, base = 1, size = 1;
  EXPECT_FALSE(ice.DecodeSpecialAddress(kDpmWord, &version));
  EXPECT_EQ(ice.SendDpmPassword(1, kBasePassword.data()), 0u);
  EXPECT_FALSE(Thrown([&] { ice.ReadMemWord(0x0); }).first.empty());  // nothing was sent
  EXPECT_FALSE(ice.ProbeRamRange(0x20000000u, 0x8000u, 0x1000u, &base, &size));
  EXPECT_EQ(base, 0u);
  EXPECT_EQ(size, 0u);
  EXPECT_EQ(Thrown([&] { ice.MCU_RESET_WITH_KEYCODE(1, 2, 0, kBasePassword.data(), nullptr); }).first,
            "ICE: protocol error - MCU_RESET_WITH_KEYCODE!");
  const uint32_t lockWord = 0x40000000u + drivers::kRegisterLockOffset;
  ice.UnlockRegisters();
  EXPECT_EQ(ice.ReadMemWord(lockWord), 0u);
  EXPECT_FALSE(ice.IsChipLocked());
  const int before = chip_->adapterResets;
  ice.ChipReset();  // the adapter's own reset
  EXPECT_EQ(chip_->adapterResets, before + 1);
  adapter_->SetTargetPresent(false);
  EXPECT_TRUE(ice.IsChipLocked());
}

TEST_F(HooksThroughBaseTest, RamProbeReachesTheFamily) {
  CICE& ice = Open("Jozrek", std::make_unique<CICE_Jozrek<CICE_M4_Cache>>());
  const auto* sram = chip_->chip->Profile().FindRegion("SRAM");
  ASSERT_TRUE(sram);
  // The probe starts below the RAM: only the run that reaches the top counts.
  uint32_t base = 0, size = 0;
  EXPECT_TRUE(ice.ProbeRamRange(sram->base - 0x4000u, sram->size + 0x4000u, 0x1000u, &base, &size));
  EXPECT_EQ(base, sram->base);
  EXPECT_EQ(size, sram->size);
}

TEST_F(HooksThroughBaseTest, RegisterHooksReachTheFamily) {
  CICE& ice = Open("Zelvix", std::make_unique<CICE_Zelvix<CICE_M4_Cache>>());
  const uint32_t lockWord = 0x40000000u + drivers::kRegisterLockOffset;
  ice.UnlockRegisters();
  EXPECT_EQ(ice.ReadMemWord(lockWord), 1u);
  ice.EnableIspClock(true);
  EXPECT_EQ(ice.ReadMemWord(0x40001000u) & 0x4u, 0x4u);
  EXPECT_EQ(ice.ReadMemWord(0x4000123Cu) & 0x1u, 0x1u);
}

TEST_F(HooksThroughBaseTest, ChipResetReachesTheFamily) {
  CICE& ice = Open("Krivax", std::make_unique<CICE_Krivax<CICE_M4_Cache>>());
  const uint32_t lockWord = 0x40000000u + drivers::kRegisterLockOffset;
  ice.UnlockRegisters();
  ASSERT_EQ(ice.ReadMemWord(lockWord), 1u);
  // The chip resets through its own register: no adapter reset goes out, and the
  // reset closes the protected registers again.
  const int before = chip_->adapterResets;
  ice.ChipReset();
  EXPECT_EQ(chip_->adapterResets, before);
  EXPECT_EQ(ice.ReadMemWord(lockWord), 0u);
}

TEST_F(HooksThroughBaseTest, LockTestReachesTheFamily) {
  // CONFIG0 bit 1 clear: the chip comes out of its next reset locked, yet it still
  // answers the debugger, so only the family's RAM test sees the lock.
  CICE& ice = Open("Axmoor", std::make_unique<CICE_Axmoor<CICE_M0_Cache>>(false));
  EXPECT_FALSE(ice.IsChipLocked());
  const uint8_t config0[4] = {0xFD, 0xFF, 0xFF, 0xFF};
  ASSERT_TRUE(chip_->chip->Load(chip_->chip->Profile().configBase, config0));
  ice.MCU_RESET(1, 0, 0, 0);
  ASSERT_TRUE(ice.IsTargetConnected());
  EXPECT_TRUE(ice.IsChipLocked());
}

TEST_F(HooksThroughBaseTest, KeyCodeResetReachesTheFamily) {
  CICE& ice = Open("Izmora", std::make_unique<CICE_Izmora<CICE_M4_Cache>>());
  EXPECT_EQ(Thrown([&] { ice.MCU_RESET_WITH_KEYCODE(1, 2, 1, kBasePassword.data(), nullptr); }).first, "");
  EXPECT_FALSE(chip_->chip->MailboxWrites().empty());
}

}  // namespace
}  // namespace quillon::test
