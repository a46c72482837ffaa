// Every family class over the real caching debug cores, against its own simulated
// chip (ARM core, flash controller, register lock, security lock, views).
#include <algorithm>
#include <functional>
#include <memory>
#include <optional>

#include "drivers/family_target.hpp"
#include "drivers/flash_isp.hpp"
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
#include "target/include/spi_regs.h"
#include "tests/support/hub_link.hpp"

namespace quillon::test {
namespace {

using drivers::CFlash_Isp;

// One family object over its real core, seen through what the tests need.
struct SimHarness {
  virtual ~SimHarness() = default;
  virtual CICE& Ice() = 0;
  virtual int ChipType() = 0;
  virtual void Unlock() = 0;
  virtual bool Locked() = 0;
  virtual uint32_t Alias() = 0;
  virtual uint32_t SystemBase() = 0;
  virtual void ChipReset() = 0;
  virtual uint32_t DeviceId(bool secure) = 0;
  virtual void Uid(bool secure, uint32_t uid[3]) = 0;
  virtual void ErasePageAndProgram(bool secure, uint32_t page, uint32_t address, uint32_t value) = 0;
};

template <class F>
struct SimHarnessFor : SimHarness {
  using MakeDriver = std::function<std::unique_ptr<CFlash_Isp<F>>(F*, bool)>;
  SimHarnessFor(std::unique_ptr<F> f, MakeDriver m) : ice(std::move(f)), make(std::move(m)) {}
  std::unique_ptr<F> ice;
  MakeDriver make;
  CICE& Ice() override { return *ice; }
  int ChipType() override { return ice->GetChipType(); }
  void Unlock() override { ice->UnlockRegisters(); }
  bool Locked() override { return ice->IsChipLocked(); }
  uint32_t Alias() override { return ice->GetAlias(); }
  uint32_t SystemBase() override { return ice->SystemBase(); }
  void ChipReset() override { ice->ChipReset(); }
  uint32_t DeviceId(bool secure) override { return make(ice.get(), secure)->ReadDeviceId(); }
  void Uid(bool secure, uint32_t uid[3]) override { make(ice.get(), secure)->ReadUniqueId(uid); }
  void ErasePageAndProgram(bool secure, uint32_t page, uint32_t address, uint32_t value) override {
    auto d = make(ice.get(), secure);
    d->IspCommand(ISP_CMD_PAGE_ERASE, page);
    d->IspCommand(ISP_CMD_PROGRAM, address, &value);
  }
};

#define SIM_HARNESS(FAMILY, CORE, CTOR_ARGS, DRIVER)                                                                \
  [] {                                                                                                              \
    using F = FAMILY<CORE>;                                                                                         \
    return std::unique_ptr<SimHarness>(new SimHarnessFor<F>(std::make_unique<F>(CTOR_ARGS), [](F* f, bool secure) { \
      (void)secure;                                                                                                 \
      return std::unique_ptr<CFlash_Isp<F>>(new DRIVER);                                                            \
    }));                                                                                                            \
  }
#define NOARGS

enum class LockBy { Connection, Ram };

struct SimCase {
  const char* family;
  LockBy lock;
  std::function<std::unique_ptr<SimHarness>()> make;
};

std::vector<SimCase> SimCases() {
  using M0 = CICE_M0_Cache;
  using M4 = CICE_M4_Cache;
  const auto C = LockBy::Connection;
  return {
      {"Sylvex", C, SIM_HARNESS(CICE_Sylvex, M0, NOARGS, CFlash_Tavrel<F>(f))},
      {"Brixol", C, SIM_HARNESS(CICE_Brixol, M0, NOARGS, CFlash_Tavrel<F>(f))},
      {"Rizvol", C, SIM_HARNESS(CICE_Rizvol, M0, NOARGS, CFlash_Tavrel<F>(f))},
      {"Crozen", C, SIM_HARNESS(CICE_Crozen, M0, NOARGS, CFlash_Tavrel<F>(f))},
      {"Orzmel", C, SIM_HARNESS(CICE_Orzmel, M0, NOARGS, CFlash_Tavrel<F>(f, 0x50000000u))},
      {"Tazren_Fozrel", C, SIM_HARNESS(CICE_Tazren_Fozrel, M0, NOARGS, CFlash_Tazren_Fozrel<F>(f))},
      {"Azkelor", C, SIM_HARNESS(CICE_Azkelor, M0, NOARGS, CFlash_Azkelor<F>(f))},
      {"Axmoor", LockBy::Ram, SIM_HARNESS(CICE_Axmoor, M0, false, CFlash_Axmoor<F>(f, false))},
      {"Ryxvol", C, SIM_HARNESS(CICE_Ryxvol, M0, NOARGS, CFlash_Ryxvol<F>(f))},
      {"Bexlorn", C, SIM_HARNESS(CICE_Bexlorn, M0, NOARGS, CFlash_Bexlorn<F>(f))},
      {"Wexlor", C, SIM_HARNESS(CICE_Wexlor, M0, NOARGS, CFlash_Wexlor<F>(f))},
      {"Rexmol", C, SIM_HARNESS(CICE_Rexmol, M0, NOARGS, CFlash_Rexmol<F>(f))},
      {"Balqor", C, SIM_HARNESS(CICE_Balqor, M0, NOARGS, CFlash_Balqor<F>(f, false))},
      {"Grizvo", C, SIM_HARNESS(CICE_Grizvo, M0, NOARGS, CFlash_Balqor<F>(f, false))},
      {"Zymvex", C, SIM_HARNESS(CICE_Zymvex, M0, NOARGS, CFlash_Tavrel<F>(f))},
      {"Gorzak", C, SIM_HARNESS(CICE_Gorzak, M0, NOARGS, CFlash_Balqor<F>(f, true))},
      {"Gluvex", C, SIM_HARNESS(CICE_Gluvex, M0, NOARGS, CFlash_Tavrel<F>(f))},
      {"Klozar", C, SIM_HARNESS(CICE_Klozar, M0, NOARGS, CFlash_Klozar<F>(f))},
      {"Pravex", C, SIM_HARNESS(CICE_Pravex, M4, NOARGS, CFlash_Tavrel<F>(f, 0x40000000u, 0xC000u, 0xC0u))},
      {"Trezmo", C, SIM_HARNESS(CICE_Trezmo, M4, NOARGS, CFlash_Tavrel<F>(f, 0x40000000u, 0xC000u, 0xC0u))},
      {"Rozvek", C, SIM_HARNESS(CICE_Rozvek, M4, NOARGS, CFlash_Tavrel<F>(f, 0x40000000u, 0xC000u, 0xC0u))},
      {"Wozrik", C, SIM_HARNESS(CICE_Wozrik, M4, NOARGS, CFlash_Vizmar<F>(f))},
      {"Fyndor", C, SIM_HARNESS(CICE_Fyndor, M4, NOARGS, CFlash_Vizmar<F>(f))},
      {"Drazmir", LockBy::Ram, SIM_HARNESS(CICE_Drazmir, M4, NOARGS, CFlash_Vizmar<F>(f))},
      {"Vizmar", C, SIM_HARNESS(CICE_Vizmar, M4, NOARGS, CFlash_Vizmar<F>(f))},
      {"Wazrel", C, SIM_HARNESS(CICE_Wazrel, M4, NOARGS, CFlash_Tavrel<F>(f))},
      {"Hozmar", C, SIM_HARNESS(CICE_Hozmar, M4, NOARGS, CFlash_Tavrel<F>(f))},
      {"Ixtral", C, SIM_HARNESS(CICE_Ixtral, M4, NOARGS, CFlash_Tavrel<F>(f))},
      {"Pexlor", C, SIM_HARNESS(CICE_Pexlor, M4, NOARGS, CFlash_Tavrel<F>(f))},
      {"Jozrek", C, SIM_HARNESS(CICE_Jozrek, M4, NOARGS, CFlash_Jozrek<F>(f, secure))},
      {"Krivax", C, SIM_HARNESS(CICE_Krivax, M4, NOARGS, CFlash_Jozrek<F>(f, secure))},
      {"Novrix", C, SIM_HARNESS(CICE_Novrix, M4, NOARGS, CFlash_Novrix<F>(f, secure))},
      {"Ozlenar", C, SIM_HARNESS(CICE_Ozlenar, M4, NOARGS, CFlash_Novrix<F>(f, secure))},
      {"Morzik", C, SIM_HARNESS(CICE_Morzik, M4, NOARGS, CFlash_Morzik<F>(f, secure))},
      {"Yoxmer", C, SIM_HARNESS(CICE_Yoxmer, M4, NOARGS, CFlash_Yoxmer<F>(f, secure))},
      {"Zelvix", C, SIM_HARNESS(CICE_Zelvix, M4, NOARGS, CFlash_Yoxmer<F>(f, secure))},
  };
}

class FamilySimTest : public ::testing::TestWithParam<SimCase> {
 protected:
  HubLink hub_{20};
  void Connect(bool secureDebug = true) {
    auto profile = sim::PartChip(GetParam().family);
    ASSERT_TRUE(profile) << GetParam().family;
    profile->secureDebug = secureDebug;
    profile_ = *profile;
    chip_ = std::make_shared<sim::SimTarget>(profile_);
    adapter_ = std::make_shared<sim::SimAdapter>(sim::SimAdapterConfig{}, chip_);
    link::InProcessHub::Instance().Attach("a0", adapter_);
    h_ = GetParam().make();
    h_->Ice().Open();
    ASSERT_TRUE(h_->Ice().IsOpen());
    // Set up for the family's chip type, as every family does before it talks to
    // the chip (some chips answer only their own).
    h_->Ice().SetClockAndPower(1000, 3300, true);
  }
  // The application flash of the family's part; a part that runs from an external
  // flash alone has none.
  const sim::ChipRegion* Flash() const { return profile_.FindRegion("APROM"); }
  // Where a part that runs from its external SPI flash reads it in place.
  std::optional<uint32_t> InPlaceFlash() const {
    if (profile_.externalFlashXip == sim::ChipProfile::kNoXip) return std::nullopt;
    return profile_.externalFlashXip;
  }
  // One command to the external flash through the chip's SPI controller, driven
  // by the family's own debug access.
  void SpiCommand(std::initializer_list<uint32_t> bytes) {
    CICE& ice = h_->Ice();
    ice.WriteMemWord(SPI_CTRL_BASE + SPI_REG_CTL, SPI_CTL_SS);
    for (uint32_t b : bytes) ice.WriteMemWord(SPI_CTRL_BASE + SPI_REG_TX, b);
    ice.WriteMemWord(SPI_CTRL_BASE + SPI_REG_CTL, 0);
  }
  void SpiWaitReady() {
    CICE& ice = h_->Ice();
    for (int n = 0; n < 100; ++n) {
      ice.WriteMemWord(SPI_CTRL_BASE + SPI_REG_CTL, SPI_CTL_SS);
      ice.WriteMemWord(SPI_CTRL_BASE + SPI_REG_TX, SPIF_READ_STATUS);
      ice.WriteMemWord(SPI_CTRL_BASE + SPI_REG_TX, 0xFF);
      const uint32_t status = ice.ReadMemWord(SPI_CTRL_BASE + SPI_REG_RX);
      ice.WriteMemWord(SPI_CTRL_BASE + SPI_REG_CTL, 0);
      if (!(status & SPIF_STATUS_BUSY)) return;
    }
    ADD_FAILURE() << "the SPI flash stays busy";
  }
  // An address a few erase units into the application flash.
  uint32_t FlashPage(uint32_t n) const { return Flash()->base + n * std::max(Flash()->pageSize, 4u); }
  uint32_t ChipWord(uint32_t address) {
    auto b = chip_->Peek(address, 4);
    return b.size() == 4 ? link::proto::LoadU32(b.data()) : 0xDEADDEADu;
  }

  sim::ChipProfile profile_;
  std::shared_ptr<sim::SimTarget> chip_;
  std::shared_ptr<sim::SimAdapter> adapter_;
  std::unique_ptr<SimHarness> h_;
};

TEST_P(FamilySimTest, IdentifiesItsChip) {
  Connect();
  EXPECT_EQ(h_->ChipType(), drivers::FamilyTraitsOf(GetParam().family).chipType);
  EXPECT_EQ(h_->DeviceId(true), profile_.DeviceIdWord());
  uint32_t uid[3] = {};
  h_->Uid(true, uid);
  EXPECT_EQ(uid[0], profile_.uid[0]);
  EXPECT_EQ(uid[2], profile_.uid[2]);
}

TEST_P(FamilySimTest, UnlockOpensTheProtectedRegisters) {
  Connect();
  h_->Unlock();
  const uint32_t lockWord = h_->SystemBase() + drivers::kRegisterLockOffset;
  EXPECT_EQ(h_->Ice().ReadMemWord(lockWord), profile_.unlockSequence.empty() ? 0u : 1u);
}

TEST_P(FamilySimTest, ProgramsItsFlash) {
  Connect();
  if (!Flash() && InPlaceFlash()) {
    // A part that runs from its external SPI flash: a sector erased and a word
    // programmed through the chip's SPI controller read back in place.
    const uint32_t at = 0x4008, where = *InPlaceFlash() + at;
    ASSERT_TRUE(chip_->Load(where - 4, std::vector<uint8_t>(12, 0x00)));
    SpiCommand({SPIF_WRITE_ENABLE});
    SpiCommand({SPIF_SECTOR_ERASE, 0x00, 0x40, 0x00});
    SpiWaitReady();
    SpiCommand({SPIF_WRITE_ENABLE});
    SpiCommand({SPIF_PAGE_PROGRAM, 0x00, 0x40, 0x08, 0x0D, 0xF0, 0x0D, 0x60});
    SpiWaitReady();
    EXPECT_EQ(h_->Ice().ReadMemWord(where), 0x600DF00Du);
    EXPECT_EQ(h_->Ice().ReadMemWord(where - 4), 0xFFFFFFFFu);
    EXPECT_EQ(ChipWord(where), 0x600DF00Du);
    return;
  }
  if (!Flash()) GTEST_SKIP() << "the part has no flash of its own";
  const uint32_t page = FlashPage(4);
  h_->ErasePageAndProgram(true, page, page + 8, 0x600DF00Du);
  EXPECT_EQ(ChipWord(page + 8), 0x600DF00Du);
  EXPECT_EQ(ChipWord(page + 4), 0xFFFFFFFFu);
}

TEST_P(FamilySimTest, SurvivesEachResetVariant) {
  Connect();
  h_->Ice().SetOption("FlashSelect", "APROM");
  const std::array<int, 3> variants[] = {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {1, 3, 0}, {4, 0, 0}, {1, 0, 1}};
  for (auto [m, t, v] : variants) {
    SCOPED_TRACE(testing::Message() << m << "," << t << "," << v);
    h_->Ice().MCU_RESET(m, t, v, 0);
    EXPECT_EQ(h_->DeviceId(true), profile_.DeviceIdWord());
  }
  h_->ChipReset();
  h_->Ice().MCU_RESET(1, 0, 0, 0);
  EXPECT_EQ(h_->DeviceId(true), profile_.DeviceIdWord());
}

// The chip's own reset (through its reset register) restarts the core from the
// reset vector: with the vector caught, the core waits at the vector's entry, and
// the register lock is closed again.
TEST_P(FamilySimTest, ChipResetRestartsTheCoreFromItsResetVector) {
  if (drivers::FamilyTraitsOf(GetParam().family).chipReset == drivers::ChipResetKind::Adapter) GTEST_SKIP();
  Connect();
  if (!Flash() && !InPlaceFlash()) GTEST_SKIP() << "the part has no flash to boot from";
  // The vector table at the start of the application flash (or of the external
  // flash a part runs from), where the chip boots.
  const uint32_t boot = Flash() ? Flash()->base : *InPlaceFlash(), entry = boot + 0x100;
  uint8_t vectors[8];
  link::proto::StoreU32(vectors, 0x20001000u);
  link::proto::StoreU32(vectors + 4, entry | 1);
  const uint8_t loop[2] = {0xFE, 0xE7};  // b .
  ASSERT_TRUE(chip_->Load(boot, vectors));
  ASSERT_TRUE(chip_->Load(entry, loop));
  sim::ArmCore& core = chip_->Core();
  ASSERT_TRUE(core.Halt());
  ASSERT_TRUE(core.WriteReg(15, 0x200));
  h_->Ice().WriteMemWord(0xE000EDF0u, 0xA05F0001u);  // halting debug on
  h_->Ice().WriteMemWord(0xE000EDFCu, 1);            // catch the reset vector
  h_->ChipReset();
  ASSERT_TRUE(core.IsHalted());
  uint32_t pc = 0, sp = 0;
  ASSERT_TRUE(core.ReadReg(15, &pc));
  ASSERT_TRUE(core.ReadReg(13, &sp));
  EXPECT_EQ(pc, entry);
  EXPECT_EQ(sp, 0x20001000u);
  if (!profile_.unlockSequence.empty()) {
    EXPECT_EQ(h_->Ice().ReadMemWord(h_->SystemBase() + drivers::kRegisterLockOffset), 0u);
  }
}

TEST_P(FamilySimTest, DetectsALockedChip) {
  Connect();
  EXPECT_FALSE(h_->Locked());
  if (GetParam().lock == LockBy::Ram) {
    // CONFIG0 bit 1 clear: the chip comes out of its next reset locked.
    const uint8_t config0[4] = {0xFD, 0xFF, 0xFF, 0xFF};
    ASSERT_TRUE(chip_->Load(profile_.configBase, config0));
    h_->Ice().MCU_RESET(1, 0, 0, 0);
    ASSERT_TRUE(chip_->IsLocked());
  } else {
    adapter_->SetTargetPresent(false);
  }
  EXPECT_TRUE(h_->Locked());
}

TEST_P(FamilySimTest, NonSecureViewWithoutSecureDebug) {
  Connect(/*secureDebug=*/false);
  // Families whose host reaches the chip only through its algorithm images (Jozrek)
  // keep their driver in the secure view.
  const bool aliased = profile_.trustZone && drivers::FamilyTraitsOf(GetParam().family).trustZoneAlias;
  EXPECT_EQ(h_->Alias(), aliased ? 0x10000000u : 0u);
  if (!aliased) return;
  EXPECT_EQ(h_->DeviceId(false), profile_.DeviceIdWord());
  // Only the flash from the boundary the chip took is non-secure; below
  // it (all of it without a boundary) the controller refuses the non-secure side.
  const uint32_t page = FlashPage(6), secure = FlashPage(2);
  if (profile_.nscbaAddress) {
    uint8_t word[4];
    link::proto::StoreU32(word, FlashPage(4));
    ASSERT_TRUE(chip_->Load(profile_.nscbaAddress, word));
    // Some chips take the boundary only as they power up.
    if (profile_.recordsAtPowerOnOnly)
      chip_->PowerCycle();
    else
      chip_->ResetChip(true);
    h_->ErasePageAndProgram(false, page, page, 0x12345678u);
    EXPECT_EQ(ChipWord(page), 0x12345678u);
  }
  EXPECT_THROW(h_->ErasePageAndProgram(false, secure, secure, 0x12345678u), CICEException);
  EXPECT_EQ(ChipWord(secure), 0xFFFFFFFFu);
}

INSTANTIATE_TEST_SUITE_P(AllFamilies, FamilySimTest, ::testing::ValuesIn(SimCases()),
                         [](const auto& info) { return std::string(info.param.family); });

TEST(FamilyProfiles, EveryFamilyClassHasAChip) {
  for (const auto& t : drivers::AllFamilyTraits()) {
    if (t.core == drivers::CoreLine::C8051) continue;  // the 8051 path has no debug core
    EXPECT_TRUE(sim::PartChip(std::string(t.name))) << t.name;
  }
}

// Debug protection and key codes on the simulated chips.
class ProtectedSimTest : public ::testing::Test {
 protected:
  HubLink hub_{20};
  void Attach(sim::ChipProfile p) {
    chip_ = std::make_shared<sim::SimTarget>(std::move(p));
    adapter_ = std::make_shared<sim::SimAdapter>(sim::SimAdapterConfig{}, chip_);
    link::InProcessHub::Instance().Attach("a0", adapter_);
  }
  std::shared_ptr<sim::SimTarget> chip_;
  std::shared_ptr<sim::SimAdapter> adapter_;
};

const std::array<uint32_t, 4> kPw{0xA1A2A3A4u, 0xB1B2B3B4u, 0xC1C2C3C4u, 0xD1D2D3D4u};
const std::array<uint32_t, 4> kBad{0xA1A2A3A4u, 0xB1B2B3B4u, 0xC1C2C3C4u, 0xD1D2D3D5u};

TEST_F(ProtectedSimTest, PasswordOpensTheSecureSide) {
  auto p = *sim::PartChip("Krivax");
  p.dpmSecurePassword = kPw;
  Attach(p);
  CICE_Krivax<CICE_M4_Cache> ice;
  ice.Open();
  // Flash is closed to the debugger until the password is given.
  EXPECT_FALSE(Thrown([&] { ice.ReadMemWord(0x0); }).first.empty());
  EXPECT_EQ(ice.SendDpmPassword(1, kBad.data()) & drivers::kDpmStatusUnlocked, 0u);
  EXPECT_NE(ice.SendDpmPassword(1, kPw.data()) & drivers::kDpmStatusUnlocked, 0u);
  EXPECT_EQ(ice.ReadMemWord(0x0), 0xFFFFFFFFu);
}

TEST_F(ProtectedSimTest, RetryLimitAfterWrongPasswords) {
  auto p = *sim::PartChip("Zelvix");
  p.dpmSecurePassword = kPw;
  Attach(p);
  CICE_Zelvix<CICE_M4_Cache> ice;
  ice.Open();
  uint32_t status = 0;
  for (int i = 0; i < 3; ++i) status = ice.SendDpmPassword(1, kBad.data());
  EXPECT_NE(status & drivers::kDpmStatusRetryLimit, 0u);
  EXPECT_EQ(ice.SendDpmPassword(1, kPw.data()) & drivers::kDpmStatusUnlocked, 0u);
}

TEST_F(ProtectedSimTest, MorzikKeyCodeResetOpensBothSidesAcrossItsReset) {
  const std::array<uint32_t, 4> kNsPw{0x01020304u, 0x05060708u, 0x090A0B0Cu, 0x0D0E0F00u};
  auto p = *sim::PartChip("Morzik");
  p.dpmSecurePassword = kPw;
  p.dpmNsPassword = kNsPw;
  Attach(p);
  CICE_Morzik<CICE_M4_Cache> ice;
  ice.Open();
  const uint32_t secureFlash = 0x0, nsFlash = 0x10000000u;
  ASSERT_FALSE(Thrown([&] { ice.ReadMemWord(secureFlash); }).first.empty());
  ASSERT_FALSE(Thrown([&] { ice.ReadMemWord(nsFlash); }).first.empty());
  EXPECT_EQ(Thrown([&] { ice.MCU_RESET_WITH_KEYCODE(1, 2, 0, kPw.data(), kNsPw.data()); }).first, "");
  // The keys went in before the reset and still count after it: both sides open, and
  // the chip reads its secure-debug state again.
  EXPECT_EQ(ice.ReadMemWord(drivers::kDpmSecureBase + drivers::kDpmStatusOffset) & 0x70000u, 0x50000u);
  EXPECT_EQ(ice.ReadMemWord(drivers::kDpmNonSecureBase + drivers::kDpmStatusOffset) & 0x70000u, 0x50000u);
  EXPECT_EQ(ice.ReadMemWord(secureFlash), 0xFFFFFFFFu);
  EXPECT_EQ(ice.ReadMemWord(nsFlash), 0xFFFFFFFFu);
  EXPECT_EQ(ice.GetAlias(), 0u);
  // Released: the core runs again.
  EXPECT_FALSE(ice.IsCoreHalted());
}

TEST_F(ProtectedSimTest, MorzikKeyCodeResetWithAWrongKeyStaysLocked) {
  auto p = *sim::PartChip("Morzik");
  p.dpmSecurePassword = kPw;
  Attach(p);
  CICE_Morzik<CICE_M4_Cache> ice;
  ice.Open();
  EXPECT_EQ(Thrown([&] { ice.MCU_RESET_WITH_KEYCODE(1, 2, 0, kBad.data(), nullptr); }).first, "");
  EXPECT_EQ(ice.ReadMemWord(drivers::kDpmSecureBase + drivers::kDpmStatusOffset) & 0x70000u, 0x10000u);
  EXPECT_FALSE(Thrown([&] { ice.ReadMemWord(0x0); }).first.empty());
}

// A chip whose key code closes its debug access opens to the key-code reset with
// its own key only.
TEST_F(ProtectedSimTest, IzmoraKeyCodeResetOpensAKeyLockedChip) {
  for (bool right : {false, true}) {
    SCOPED_TRACE(right);
    auto p = *sim::PartChip("Izmora");
    p.keyCode = kPw;
    link::InProcessHub::Instance().DetachAll();
    Attach(p);
    CICE_Izmora<CICE_M4_Cache> ice;
    ice.Open();
    EXPECT_EQ(ice.ReadMemWord(0xE000ED00u), 0u);
    ice.MCU_RESET_WITH_KEYCODE(1, 2, 1, right ? kPw.data() : kBad.data(), nullptr);
    EXPECT_EQ(ice.ReadMemWord(0xE000ED00u), right ? p.cpuid : 0u);
    ice.Close();
  }
}

TEST_F(ProtectedSimTest, IzmoraKeyCodesReachTheMailboxes) {
  Attach(*sim::PartChip("Izmora"));
  CICE_Izmora<CICE_M4_Cache> ice;
  ice.Open();
  ice.MCU_RESET_WITH_KEYCODE(1, 2, 1, kPw.data(), nullptr);
  auto writes = chip_->MailboxWrites();
  std::vector<std::pair<uint32_t, uint32_t>> keys;
  for (auto w : writes)
    if (w.first < drivers::kKeyMailboxControl) keys.push_back(w);
  ASSERT_EQ(keys.size(), 4u);
  for (uint32_t i = 0; i < 4; ++i) EXPECT_EQ(keys[i], std::make_pair(drivers::kKeyMailbox + 4 * i, kPw[i]));
}

}  // namespace
}  // namespace quillon::test
