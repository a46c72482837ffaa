// The family engine's hooks on each family's simulated chip: every geometry
// reader finds its chip's memory map and identity where the simulated chip has
// them, the TrustZone reader also from the non-secure side, and the Krivax
// identity and checksum read the chip's own words.
#include <gtest/gtest.h>

#include <zlib.h>

#include <memory>
#include <numeric>

#include "config/app_config.hpp"
#include "config/config.hpp"
#include "drivers/family_target.hpp"
#include "engine/tavrelm_engine.hpp"
#include "link/hub_transport.hpp"
#include "link/ice_m0.hpp"
#include "link/ice_m4.hpp"
#include "link/protocol.hpp"
#include "sim/parts/part_chip.hpp"
#include "sim/sim_adapter.hpp"
#include "sim/target/sim_target.hpp"
#include "tests/support/hub_link.hpp"

namespace quillon::test {
namespace {

using namespace quillon::engine;

struct HookCase {
  const char* key;   // the engine's family key
  const char* chip;  // the simulated part
  std::function<std::unique_ptr<CICE>()> adapter;
};

template <class ICE>
std::function<std::unique_ptr<CICE>()> Adapter() {
  return [] { return std::unique_ptr<CICE>(new ICE()); };
}

std::vector<HookCase> HookCases() {
  using M0 = CICE_M0_Cache;
  using M4 = CICE_M4_Cache;
  return {
      {"Sylvex", "Sylvex", Adapter<CICE_Sylvex<M0>>()},    {"Gluvex", "Gluvex", Adapter<CICE_Gluvex<M0>>()},
      {"Hozmar", "Hozmar", Adapter<CICE_Hozmar<M4>>()},    {"Ixtral", "Ixtral", Adapter<CICE_Ixtral<M4>>()},
      {"Pravex", "Pravex", Adapter<CICE_Pravex<M4>>()},    {"Rozvek", "Rozvek", Adapter<CICE_Rozvek<M4>>()},
      {"Trezmo", "Trezmo", Adapter<CICE_Trezmo<M4>>()},    {"Azkelor", "Azkelor", Adapter<CICE_Azkelor<M0>>()},
      {"Drazmir", "Drazmir", Adapter<CICE_Drazmir<M4>>()}, {"Uzvarn", "Wozrik", Adapter<CICE_Wozrik<M4>>()},
      {"Jozrek", "Jozrek", Adapter<CICE_Jozrek<M4>>()},    {"Krivax", "Krivax", Adapter<CICE_Krivax<M4>>()},
      {"Novrix", "Novrix", Adapter<CICE_Novrix<M4>>()},    {"Ozlenar", "Ozlenar", Adapter<CICE_Ozlenar<M4>>()},
  };
}

class TavrelMHookTest : public ::testing::TestWithParam<HookCase> {
 protected:
  HubLink hub_{20};
  void Plug(bool secureDebug = true) {
    auto profile = sim::PartChip(GetParam().chip);
    ASSERT_TRUE(profile) << GetParam().chip;
    profile->secureDebug = secureDebug;
    profile_ = *profile;
    chip_ = std::make_shared<sim::SimTarget>(profile_);
    link::InProcessHub::Instance().Attach("h0", std::make_shared<sim::SimAdapter>(sim::SimAdapterConfig{}, chip_));
    ice_ = GetParam().adapter();
    ice_->Open();
    ASSERT_TRUE(ice_->IsOpen());
    ice_->SetClockAndPower(1000, 3300, true);
    ASSERT_TRUE(MakeTavrelMProfile(GetParam().key, nullptr, engineProfile_));
  }
  const sim::ChipRegion* Region(const char* name) const { return profile_.FindRegion(name); }

  sim::ChipProfile profile_;
  std::shared_ptr<sim::SimTarget> chip_;
  std::unique_ptr<CICE> ice_;
  TavrelMProfile engineProfile_;
};

TEST_P(TavrelMHookTest, ReadsItsChipsGeometry) {
  Plug();
  TavrelMGeometry g;
  ASSERT_TRUE(engineProfile_.geometryHook(ice_.get(), g)) << GetParam().key;
  EXPECT_EQ(g.did, profile_.DeviceIdWord());
  EXPECT_EQ(g.pid, profile_.pdid);
  const sim::ChipRegion* aprom = Region("APROM");
  ASSERT_TRUE(aprom);
  EXPECT_EQ(g.apromBase, aprom->base);
  EXPECT_EQ(g.apromSize, aprom->size) << std::hex << g.apromSize;
  if (const sim::ChipRegion* ldrom = Region("LDROM"); ldrom && g.ldromSize) {
    EXPECT_EQ(g.ldromBase, ldrom->base);
    EXPECT_EQ(g.ldromSize, ldrom->size);
  }
  EXPECT_EQ(g.pageSize, aprom->pageSize);
  EXPECT_NE(g.ramSize, 0u);
  EXPECT_TRUE(g.secure);
  EXPECT_EQ(g.ramBaseOverride, 0u);
}

TEST_P(TavrelMHookTest, ANullOrForeignAdapterIsRefusedBeforeAnyAccess) {
  Plug();
  TavrelMGeometry g;
  EXPECT_FALSE(engineProfile_.geometryHook(nullptr, g));
  CICE plain;
  EXPECT_FALSE(engineProfile_.geometryHook(&plain, g));
  EXPECT_EQ(g.pid, 0u);
}

INSTANTIATE_TEST_SUITE_P(Families, TavrelMHookTest, ::testing::ValuesIn(HookCases()),
                         [](const auto& info) { return std::string(info.param.key); });

// A chip without secure debug access: the TrustZone reader takes the
// non-secure view and places the algorithms in the first run of non-secure
// SRAM the chip's mask shows; the Jozrek reader refuses the chip.
using TavrelMSecureDebugTest = TavrelMHookTest;
TEST_P(TavrelMSecureDebugTest, WithoutSecureDebugTheNonSecureRamIsTaken) {
  Plug(false);
  TavrelMGeometry g;
  const bool found = engineProfile_.geometryHook(ice_.get(), g);
  if (std::string(GetParam().key) == "Jozrek") {
    EXPECT_FALSE(found);
    EXPECT_EQ(g.pid, 0u);
    return;
  }
  ASSERT_TRUE(found);
  EXPECT_FALSE(g.secure);
  EXPECT_EQ(g.pid, profile_.pdid);
  const sim::ChipRegion* sram = Region("SRAM");
  ASSERT_TRUE(sram);
  const uint32_t nsStart = profile_.nsSramStart ? profile_.nsSramStart : sram->size / 2;
  EXPECT_EQ(g.ramBaseOverride, kNonSecureRamStart + nsStart) << std::hex << g.ramBaseOverride;
  EXPECT_GT(g.ramSize, 0u);
  EXPECT_LE(g.ramBaseOverride + g.ramSize, kNonSecureRamStart + sram->size);
}

// The configured RAM size: the Jozrek chips take it as it is (0: 0x18000); a
// secure TrustZone chip takes it only where it lowers the part's RAM, a
// non-secure one takes its non-secure RAM whatever is configured.
TEST_P(TavrelMSecureDebugTest, TheConfiguredRamSizeOnlyLowersTheSecureRam) {
  const bool jozrek = std::string(GetParam().key) == "Jozrek";
  CAppConfig_All settings;
  ASSERT_TRUE(settings.Load(GetDefaultConfigPath(0).c_str(), "project_v1"));
  auto ramWith = [&](int32_t configured) {
    settings.jozrek_ram_size = configured;
    settings.TavrelM33_ram_size = configured;
    TavrelMProfile p;
    EXPECT_TRUE(MakeTavrelMProfile(GetParam().key, &settings, p));
    TavrelMGeometry g;
    EXPECT_TRUE(p.geometryHook(ice_.get(), g));
    return g.ramSize;
  };
  Plug(true);
  const uint32_t own = ramWith(0);
  if (jozrek)
    EXPECT_EQ(own, 0x18000u);
  else
    EXPECT_GT(own, 0x8000u);
  EXPECT_EQ(ramWith(0x8000), 0x8000u);
  EXPECT_EQ(ramWith(0x10000000), jozrek ? 0x10000000u : own);
  if (jozrek) return;
  Plug(false);
  const uint32_t nonSecure = ramWith(0);
  EXPECT_EQ(ramWith(0x4000), nonSecure);
}

std::vector<HookCase> SecureDebugCases() {
  std::vector<HookCase> cases;
  for (const HookCase& c : HookCases())
    for (const char* key : {"Jozrek", "Krivax", "Novrix", "Ozlenar"})
      if (std::string(c.key) == key) cases.push_back(c);
  return cases;
}
INSTANTIATE_TEST_SUITE_P(Families, TavrelMSecureDebugTest, ::testing::ValuesIn(SecureDebugCases()),
                         [](const auto& info) { return std::string(info.param.key); });

// The non-secure SRAM mask: the first run of set bits, whatever follows it.
TEST(TavrelMNonSecureRam, FirstRunOfBlocks) {
  struct Case {
    uint32_t mask, base, size;
  };
  for (const Case& c : {Case{0x0000000Fu, 0x30000000u, 0x10000u}, Case{0x00000F00u, 0x30020000u, 0x10000u},
                        Case{0x00000101u, 0x30000000u, 0x4000u}, Case{0x80000000u, 0x3007C000u, 0x4000u}}) {
    uint32_t base = 0, size = 0;
    ASSERT_TRUE(NonSecureRamRun(c.mask, base, size)) << std::hex << c.mask;
    EXPECT_EQ(base, c.base) << std::hex << c.mask;
    EXPECT_EQ(size, c.size) << std::hex << c.mask;
  }
  uint32_t base = 0, size = 0;
  EXPECT_FALSE(NonSecureRamRun(0, base, size));
}

// The Krivax chips' identity and checksum come from the chip's own words.
TEST(TavrelMKrivaxHooks, IdentityAndChecksumReadTheChip) {
  HubLink hub{20};
  auto profile = sim::PartChip("Krivax");
  ASSERT_TRUE(profile);
  profile->secureDebug = true;
  profile->uid = {0x11111111u, 0x22222222u, 0x33333333u};
  profile->ucid = {0xA1u, 0xA2u, 0xA3u, 0xA4u};
  auto chip = std::make_shared<sim::SimTarget>(*profile);
  link::InProcessHub::Instance().Attach("k0", std::make_shared<sim::SimAdapter>(sim::SimAdapterConfig{}, chip));
  CICE_Krivax<CICE_M4_Cache> ice;
  ice.Open();
  ice.SetClockAndPower(1000, 3300, true);
  TavrelMProfile krivax;
  ASSERT_TRUE(MakeTavrelMProfile("Krivax", nullptr, krivax));
  ChipIdentity id;
  id.UID = {9, 9, 9, 9, 9};
  ASSERT_TRUE(krivax.identityHook(&ice, id));
  EXPECT_EQ(id.DID, profile->DeviceIdWord());
  EXPECT_EQ(id.CID, profile->companyId);
  EXPECT_EQ(id.UID, (std::vector<uint32_t>{0x11111111u, 0x22222222u, 0x33333333u}));
  EXPECT_EQ(id.UCID, (std::vector<uint32_t>{0xA1u, 0xA2u, 0xA3u, 0xA4u}));

  const sim::ChipRegion* aprom = profile->FindRegion("APROM");
  ASSERT_TRUE(aprom);
  std::vector<uint8_t> bytes(256);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 7 + 3);
  ASSERT_TRUE(chip->Load(aprom->base, bytes));
  unsigned sum = 0;
  ASSERT_TRUE(krivax.checksumHook(&ice, aprom->base, 256, sum));
  const uint32_t expected = profile->checksumByteSum ? std::accumulate(bytes.begin(), bytes.end(), 0u)
                                                     : static_cast<uint32_t>(crc32(0L, bytes.data(), 256));
  EXPECT_EQ(sum, expected);
  EXPECT_FALSE(krivax.identityHook(nullptr, id));
}

}  // namespace
}  // namespace quillon::test
