// Every catalogue part the simulator can build is a chip the program identifies as
// that part: the product id at its system registers and the device id from its flash
// controller lead, through the lookup its family uses, to its own series and part,
// and the memory the lookup describes is memory the chip has.
#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>

#include "catalogue/known_chips.hpp"
#include "catalogue/part_tables.hpp"
#include "link/protocol.hpp"
#include "sim/parts/part_chip.hpp"
#include "sim/target/family_profiles.hpp"
#include "sim/target/sim_target.hpp"
#include "target/include/isp_regs.h"

namespace quillon::test {
namespace {

using link::proto::LoadU32;
using link::proto::StoreU32;

// The debugger's side of the chip.
struct Probe {
  explicit Probe(sim::ChipProfile p) : chip(std::move(p)) {}
  uint32_t Rd(uint32_t address) {
    uint8_t b[4] = {};
    EXPECT_TRUE(chip.Read(address, b)) << std::hex << address;
    return LoadU32(b);
  }
  void Wr(uint32_t address, uint32_t value) {
    uint8_t b[4];
    StoreU32(b, value);
    EXPECT_TRUE(chip.Write(address, b)) << std::hex << address;
  }
  // Unlocks the registers, switches the controller on and runs one command.
  uint32_t Isp(uint32_t cmd) {
    const sim::ChipProfile& p = chip.Profile();
    for (uint8_t b : p.unlockSequence) Wr(p.peripheralBase + SYS_REG_REGLCTL, b);
    Wr(p.ispBase + ISP_REG_CTL, ISPCTL_ENABLE_SECURE);
    Wr(p.ispBase + ISP_REG_CMD, cmd);
    Wr(p.ispBase + ISP_REG_ADDR, 0);
    Wr(p.ispBase + ISP_REG_TRG, ISPTRG_GO);
    for (int i = 0; i < 1000 && (Rd(p.ispBase + ISP_REG_TRG) & ISPTRG_GO); ++i) {
    }
    EXPECT_EQ(Rd(p.ispBase + ISP_REG_CTL) & ISPCTL_ISPFF, 0u);
    return Rd(p.ispBase + ISP_REG_DAT);
  }
  sim::SimTarget chip;
};

// Series whose chips are not simulated Cortex-M targets of a family chip: the 8051
// parts answer through the adapter's 8051 programming commands (their own walk goes
// through the 8051 family's path).
const std::set<int> kNotBuilt = {23, 62, 75, 77};

TEST(PartWalk, EveryPartIsIdentifiedAsItselfOnItsOwnChip) {
  int built = 0;
  for (const catalogue::KnownChip& part : catalogue::KnownChips()) {
    SCOPED_TRACE(part.partName + " series " + std::to_string(part.seriesIndex));
    const std::optional<sim::ChipProfile> profile = sim::ChipForPart(part);
    if (!profile) {
      EXPECT_TRUE(kNotBuilt.count(part.seriesIndex)) << "no chip";
      continue;
    }
    ++built;
    std::unique_ptr<Probe> made;
    try {
      made = std::make_unique<Probe>(*profile);
    } catch (const std::exception& e) {
      std::string map;
      for (const sim::ChipRegion& r : profile->regions)
        map += " " + r.name + "@" + std::to_string(r.base) + "+" + std::to_string(r.size);
      ADD_FAILURE() << e.what() << map;
      continue;
    }
    Probe& probe = *made;
    // The identity words as the family reads them.
    catalogue::KnownChip read = part;
    read.productId = probe.Rd(profile->peripheralBase + SYS_REG_PDID);
    const uint32_t deviceIdAnswer = probe.Isp(ISP_CMD_READ_DID);
    EXPECT_EQ(read.productId, part.productId);
    // The voice chips answer the device-id command with their OTP information word.
    EXPECT_EQ(deviceIdAnswer, profile->otpInfoWord.value_or(part.deviceId));
    if (!profile->otpInfoWord) read.deviceId = deviceIdAnswer;
    ChipFlashInfo record{};
    ASSERT_TRUE(catalogue::DescribeKnownChip(read, &record));
    EXPECT_EQ(record.seriesIndex, part.seriesIndex);
    if (!record.partName.empty()) {
      EXPECT_EQ(record.partName, part.partName);
    }
    // Every area the record describes is on the chip, erased.
    // (A record without a page size leaves the family chip's own.)
    const uint32_t page = record.pageSize ? record.pageSize : record.pageExp ? 1u << record.pageExp : 0u;
    // (A part that runs from external flash alone has no APROM.)
    if (record.aprom.size != 0) {
      const sim::ChipRegion* aprom = profile->FindRegion("APROM");
      ASSERT_NE(aprom, nullptr);
      EXPECT_EQ(aprom->base, record.aprom.base);
      if (page) {
        EXPECT_EQ(aprom->pageSize, page);
      }
    }
    auto present = [&](const MemRegion& r, const char* what) {
      if (r.base == kNoAddress || r.size == 0) return;
      EXPECT_EQ(probe.chip.Peek(r.base, 4), std::vector<uint8_t>(4, 0xFF)) << what;
      EXPECT_EQ(probe.chip.Peek(r.base + r.size - 4, 4), std::vector<uint8_t>(4, 0xFF)) << what;
    };
    present(record.aprom, "APROM");
    present(record.ldrom, "LDROM");
    present(record.dataFlash, "data flash");
    present(record.sprom[0], "SPROM");
    present(record.config, "CONFIG");
    present(record.kprom, "KPROM");
  }
  EXPECT_GT(built, 150);
}

// The families' own chips are parts of their own series with the catalogue's map.
TEST(PartWalk, FamilyChipsAreCataloguePartsOfTheirSeries) {
  for (const std::string& family : sim::FamilyProfileNames()) {
    SCOPED_TRACE(family);
    const auto chip = sim::PartChip(family);
    ASSERT_TRUE(chip);
    const auto plain = sim::FamilyBaseProfile(family);
    EXPECT_EQ(chip->cpuid, plain->cpuid);
    EXPECT_EQ(chip->pdid, plain->pdid);
  }
}

// A part number chooses that part's chip.
TEST(PartWalk, APartNumberNamesItsChip) {
  const auto chip = sim::PartChip("rxm1471ae");
  ASSERT_TRUE(chip);
  EXPECT_EQ(chip->partId2, 0x1471u);
  EXPECT_EQ(chip->FindRegion("APROM")->size, 64u * 1024);
  EXPECT_EQ(chip->FindRegion("SRAM")->size, 8u * 1024);
  EXPECT_FALSE(sim::PartChip("NoSuchPart"));
}

// Cores and maps the families' dialogs require of their chips.
TEST(PartWalk, FamilyChipsHaveTheCoresAndMapsTheirFamiliesRequire) {
  struct Row {
    const char* family;
    uint32_t corePart;  // CPUID bits 4-15
    uint32_t apromBase, ldromBase, configBase;
    uint32_t page;
  };
  const Row rows[] = {
      {"Sylvex", 0xC20, 0, 0x100000, 0x300000, 2048},
      {"Gluvex", 0xD20, 0, 0x100000, 0x300000, 2048},
      {"Drazmir", 0xD20, 0, 0x100000, 0x300000, 0},
      {"Novrix", 0xD21, 0, 0x0F100000, 0x0F300000, 1024},
      {"Ozlenar", 0xD21, 0, 0x0F100000, 0x0F300000, 8192},
      {"Izmora", 0xC60, kNoAddress, kNoAddress, kNoAddress, 0},
      {"Hyzvol", 0xC27, kNoAddress, kNoAddress, kNoAddress, 0},
      {"Quzane", 0xC27, kNoAddress, kNoAddress, kNoAddress, 0},
      {"Yoxmer", 0xD22, 0x100000, 0x0F100000, 0x0F300000, 8192},
      {"Nivzoran", 0xD22, 0x100000, 0x0F100000, 0x0F300000, 8192},
      {"Zelvix", 0xD23, 0x100000, 0x0F100000, 0x0F300000, 8192},
      {"Zymvex", 0xD20, 0, 0x100000, 0x300000, 512},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.family);
    const auto chip = sim::PartChip(r.family);
    ASSERT_TRUE(chip);
    EXPECT_EQ((chip->cpuid >> 4) & 0xFFFu, r.corePart);
    if (r.apromBase == kNoAddress) continue;
    const sim::ChipRegion* aprom = chip->FindRegion("APROM");
    const sim::ChipRegion* ldrom = chip->FindRegion("LDROM");
    const sim::ChipRegion* config = chip->FindRegion("CONFIG");
    ASSERT_TRUE(aprom && ldrom && config);
    EXPECT_EQ(aprom->base, r.apromBase);
    EXPECT_EQ(ldrom->base, r.ldromBase);
    EXPECT_EQ(config->base, r.configBase);
    if (r.page) {
      EXPECT_EQ(aprom->pageSize, r.page);
    }
  }
  // Words the dialogs check before they trust a chip: the part id where the
  // dialog reads it on that core, and the Tavrel signature word.
  const struct {
    const char* family;
    uint32_t address, value;
  } words[] = {
      {"Zymvex", 0x40000000u, 0x00900001u},
      {"Gorzak", 0x40000000u, 0x00A00001u},
      {"Gorzak", 0x40003FFCu, 0x20171011u},
      {"Sylvex", 0x40003FFCu, 0x20171011u},
  };
  for (const auto& w : words) {
    Probe probe(*sim::PartChip(w.family));
    EXPECT_EQ(probe.Rd(w.address), w.value) << w.family << std::hex << " @" << w.address;
  }
  // The Cortex-M55/M85 families check the debug-protection unit for type 3.
  for (const char* family : {"Yoxmer", "Zelvix"}) {
    Probe probe(*sim::PartChip(family));
    EXPECT_EQ(probe.Rd(0xF00016FCu), 0x44504D31u) << family;
  }
}

}  // namespace
}  // namespace quillon::test
