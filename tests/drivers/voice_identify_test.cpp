// Every voice-chip part of the catalogue, built by the simulator, is identified
// through its family's own connect steps over the voice chips' adapter object: the
// Haxvel parts by the chip information of their product id and OTP word and the
// option register that tells an Ilzmor part, the Klozar parts by the flash
// controller's OTP word and first CONFIG word.
#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>

#include "catalogue/decoders.hpp"
#include "catalogue/known_chips.hpp"
#include "drivers/family_target.hpp"
#include "drivers/flash_isp.hpp"
#include "link/ice_m0.hpp"
#include "sim/parts/part_chip.hpp"
#include "sim/sim_adapter.hpp"
#include "sim/target/sim_target.hpp"
#include "tests/drivers/test_support.hpp"

namespace quillon::test {
namespace {

constexpr int kKlozarSeries = 9, kHaxvelSeries = 14;

using VoiceIce = CICE_Klozar<CICE_M0_Cache>;

class VoiceIdentifyTest : public HubTest {
 protected:
  // The chip on a simulated adapter, and the voice chips' adapter object set up
  // for it as their connect does.
  std::unique_ptr<VoiceIce> Attach(const sim::ChipProfile& profile) {
    chip = std::make_shared<sim::SimTarget>(profile);
    link::InProcessHub::Instance().Attach("a0", std::make_shared<sim::SimAdapter>(sim::SimAdapterConfig{}, chip));
    auto ice = std::make_unique<VoiceIce>();
    ice->Open();
    ice->SetClockAndPower(1000, 3300, true);
    return ice;
  }
  std::shared_ptr<sim::SimTarget> chip;
};

// What the Haxvel connect finds: the part name (the Ilzmor part by its option
// bit) and the word at 0x50000148, which it puts back as it was.
struct HaxvelFound {
  std::string partName;
  bool ilzmor = false;  // bit 8 of the option register
  uint32_t statusWord = 0;
};

HaxvelFound IdentifyHaxvel(CICE& ice, ChipFlashInfo* record) {
  const uint32_t pid = ice.ReadMemWord(0x50000000u);
  ice.ReadMemWord(0x500000F4u);
  const uint32_t otp = ice.ReadMemWord(0x500000F4u);
  ChipInformation ci;
  QueryChipInformation(pid, &ci, 0xFFFFFFFFu, 1, nullptr, otp);
  EXPECT_EQ(ci.classWord, 0x300001u);
  HaxvelFound found{ci.partNumber, false, 0};
  if ((pid >> 16) == 0x0B32u) {
    ice.ReadMemWord(0x50000144u);
    const uint32_t w = ice.ReadMemWord(0x50000148u);
    const uint32_t addresses[3] = {0x50000144u, 0x50000144u, 0x50000144u};
    const uint32_t values[3] = {0x20u, 0x12u, 0x88u};
    const uint32_t masks[3] = {0, 0, 0};
    ice.AccessWords(link::proto::kCmdWordAccess, 3, addresses, values, masks);
    found.ilzmor = (ice.ReadMemWord(0x50000144u) & 0x100u) != 0;
    if (found.ilzmor) found.partName = "Ilzmor";
    found.statusWord = w;
    ice.WriteMemWord(0x50000148u, w);
  }
  record->seriesIndex = kHaxvelSeries;
  record->partName = found.partName;
  return found;
}

TEST_F(VoiceIdentifyTest, EveryVoicePartIsIdentifiedAsItselfOnItsOwnChip) {
  std::set<int> series;
  for (const catalogue::KnownChip& part : catalogue::KnownChips()) {
    if (part.seriesIndex != kKlozarSeries && part.seriesIndex != kHaxvelSeries) continue;
    SCOPED_TRACE(part.partName);
    const auto profile = sim::ChipForPart(part);
    ASSERT_TRUE(profile);
    auto ice = Attach(*profile);
    // Bit 7 of the voice control word is set out of reset; the connect clears it.
    EXPECT_EQ(ice->ReadMemWord(0x40004000u) & 0x80u, 0x80u);
    ChipFlashInfo record{};
    if (part.seriesIndex == kHaxvelSeries) {
      EXPECT_EQ(IdentifyHaxvel(*ice, &record).ilzmor, part.partName == "Ilzmor");
    } else {
      const uint32_t pid = ice->ReadMemWord(0x50000000u);
      CFlash_Klozar<VoiceIce> flash(ice.get());
      const uint32_t otp = flash.ReadDeviceId();
      const uint32_t config0 = flash.ReadWord(0x300000u);
      ASSERT_TRUE(GetPartInfo_Klozar(pid, otp, config0, &record));
      EXPECT_NE(config0 & 0x2u, 0u);  // not locked
      // A flash part: bit 5 of the first device word set.
      EXPECT_NE(ice->ReadMemWord(0x500000F8u) & 0x20u, 0u);
      EXPECT_EQ(record.config.base, 0x300000u);
      EXPECT_EQ(record.config.size, 20u);
    }
    EXPECT_EQ(record.seriesIndex, part.seriesIndex);
    EXPECT_EQ(record.partName, part.partName);
    series.insert(part.seriesIndex);
    ice.reset();
    DetachAdapters();
  }
  EXPECT_EQ(series, (std::set<int>{kKlozarSeries, kHaxvelSeries}));
}

// The option register shows its bits only after its whole key, and forgets the
// key at a reset; the status word beside it keeps what is written until then.
TEST_F(VoiceIdentifyTest, HaxvelOptionRegisterAndStatusWord) {
  const auto jivrax = sim::PartChip("Haxvel");
  ASSERT_TRUE(jivrax);
  EXPECT_EQ(jivrax->pdid >> 16, 0x0B32u);
  catalogue::KnownChip ilzmorPart{};
  for (const auto& k : catalogue::KnownChips())
    if (k.partName == "Ilzmor") ilzmorPart = k;
  const auto ilzmor = sim::ChipForPart(ilzmorPart);
  ASSERT_TRUE(ilzmor);

  auto ice = Attach(*ilzmor);
  ice->WriteMemWord(0x50000144u, 0x20u);
  ice->WriteMemWord(0x50000144u, 0x88u);  // out of order: no option bits
  EXPECT_EQ(ice->ReadMemWord(0x50000144u) & 0x100u, 0u);
  ChipFlashInfo record{};
  const HaxvelFound found = IdentifyHaxvel(*ice, &record);
  EXPECT_TRUE(found.ilzmor);
  EXPECT_EQ(found.statusWord & 0x10u, 0x10u);  // its flash through its own algorithm
  ice->WriteMemWord(0x50000148u, 0u);
  EXPECT_EQ(ice->ReadMemWord(0x50000148u), 0u);
  // The Ilzmor CONFIG words in the flash controller read erased.
  EXPECT_EQ(ice->ReadMemWord(0x5000C100u), 0xFFFFFFFFu);
  chip->ResetChip(true);
  EXPECT_EQ(ice->ReadMemWord(0x50000144u) & 0x100u, 0u);
  EXPECT_EQ(ice->ReadMemWord(0x50000148u), 0x10u);
  ice.reset();
  DetachAdapters();

  ice = Attach(*jivrax);
  const HaxvelFound plain = IdentifyHaxvel(*ice, &record);
  EXPECT_EQ(plain.partName, "Jivrax");
  EXPECT_FALSE(plain.ilzmor);
  EXPECT_EQ(plain.statusWord & 0x10u, 0u);
}

}  // namespace
}  // namespace quillon::test
