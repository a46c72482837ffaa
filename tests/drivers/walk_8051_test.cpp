// Every 8051 part of the catalogue, built by the simulator, is identified through
// the 8051 family's own path (programming mode by the adapter's reset requests,
// the device-id word, the PID where the part record says the part has one, the
// CONFIG bytes, the 8051 part record) as itself, and its memories are where that
// record puts them, reached in the chunks and erase units the 8051 dialogs use.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "catalogue/decoders.hpp"
#include "catalogue/known_chips.hpp"
#include "catalogue/lookup.hpp"
#include "drivers/family_target.hpp"
#include "link/ice_m0.hpp"
#include "link/protocol.hpp"
#include "sim/parts/part_chip.hpp"
#include "sim/sim_adapter.hpp"
#include "tests/drivers/test_support.hpp"

namespace quillon::test {
namespace {

constexpr uint32_t kConfigBase = 0x30000;
constexpr uint32_t kChunk = 32;  // the Xezvol dialog's programming chunk

class Walk8051Test : public HubTest {
 protected:
  // An adapter with nothing on its pins but the part's 8051 chip.
  std::shared_ptr<sim::SimAdapter> Attach(const sim::Chip8051Config& chip) {
    sim::SimAdapterConfig cfg;
    cfg.only8051 = true;
    cfg.chip8051 = chip;
    auto a = std::make_shared<sim::SimAdapter>(cfg);
    link::InProcessHub::Instance().Attach("a0", a);
    return a;
  }
};

// The series whose dialogs take a part: the Quavex parts answer on their own chip
// type and enter programming mode with the first reset request alone.
bool IsQuavex(int seriesIndex) { return seriesIndex == 77; }

struct Session {
  explicit Session(int series) : quavex(IsQuavex(series)) {
    ice.Open();
    if (quavex)
      ice.Set_Config(1000, 0x811, 3300, true, nullptr, 0, true, nullptr);
    else
      ice.SetClockAndPower(1000, 3300, true);
  }
  void Enter(uint32_t margin = 0) {
    ice.MCU_RESET(0, 5, 0, 0);
    if (!quavex) ice.MCU_RESET(5, 5, margin * 256, 0);
  }
  void Leave() {
    if (!quavex) ice.MCU_RESET(6, 5, 0, 0);
    ice.MCU_RESET(0, 4, 1, 0);
  }
  uint32_t Config0() {
    uint8_t b[8] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    if (quavex) {
      for (uint32_t i = 0; i < 4; ++i) ice.ReadFlashBuffer(kConfigBase + i, b + i, 1);
    } else {
      ice.ReadFlashBuffer(kConfigBase, b, 8);
    }
    return link::proto::LoadU32(b);
  }
  // Whole padded chunks, as the dialogs write them.
  void Program(uint32_t address, const std::vector<uint8_t>& data) {
    for (uint32_t o = 0; o < data.size(); o += kChunk) {
      uint8_t chunk[kChunk];
      std::fill(std::begin(chunk), std::end(chunk), 0xFF);
      const uint32_t n = std::min<uint32_t>(kChunk, static_cast<uint32_t>(data.size()) - o);
      std::copy_n(data.begin() + o, n, chunk);
      ice.WriteFlashBuffer(address + o, chunk, kChunk);
    }
    ice.SetFlashMode(3);
  }
  std::vector<uint8_t> Read(uint32_t address, uint32_t length) {
    std::vector<uint8_t> out(length);
    ice.ReadFlashBuffer(address, out.data(), length);
    return out;
  }
  bool quavex;
  CICE_Xezvol<CICE_M0_Cache> ice;
};

std::vector<uint8_t> Pattern(uint32_t n, uint8_t seed) {
  std::vector<uint8_t> v(n);
  for (uint32_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(seed + 7 * i);
  return v;
}

TEST_F(Walk8051Test, EveryPartIsIdentifiedAsItselfOnItsOwnChip) {
  std::set<int> series;
  int walked = 0;
  for (const catalogue::KnownChip& part : catalogue::KnownChips()) {
    if (part.kind != catalogue::ChipKind::Part8051) continue;
    SCOPED_TRACE(part.partName);
    const std::optional<sim::Chip8051Config> chip = sim::Chip8051ForPart(part);
    ASSERT_TRUE(chip);
    auto adapter = Attach(*chip);
    Session s(part.seriesIndex);
    s.Enter();
    // The device-id word: the DID, and 0xDA in byte 2 while the flash is readable.
    const uint32_t word = s.ice.Get_DeviceID(0);
    EXPECT_EQ((word >> 16) & 0xFFu, 0xDAu);
    const uint16_t did = static_cast<uint16_t>(word);
    catalogue::Part8051 first{};
    ASSERT_TRUE(FindPartRecord8051(did, &first));
    // The PID where the part record of the DID says the part has one.
    const uint32_t pid = (first.flags & 0x10u) ? s.ice.Get_DeviceID(2) : 0u;
    const uint32_t config0 = s.Config0();
    EXPECT_EQ(config0, 0xFFFFFFFFu);
    ChipFlashInfo info{};
    ASSERT_TRUE(GetPartInfo_Xezvol(did, pid, config0, &info));
    EXPECT_EQ(info.seriesIndex, part.seriesIndex);
    EXPECT_EQ(info.partName, part.partName);
    series.insert(info.seriesIndex);

    // An LDROM chosen by CONFIG0 (bits 2..0 = 2, bit 1 kept: no lock) moves the
    // APROM's end as the record says.
    if (s.quavex) {
      const uint8_t c0 = 0xFA;
      s.ice.WriteFlashBuffer(kConfigBase, &c0, 1);
    } else {
      s.Program(kConfigBase, {0xFA, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF});
    }
    ASSERT_TRUE(GetPartInfo_Xezvol(did, pid, s.Config0(), &info));
    ASSERT_GT(info.ldrom.size, 0u);
    EXPECT_EQ(adapter->Target8051().LdromSize(), info.ldrom.size);
    const auto ldrom = Pattern(100, 1), apromEnd = Pattern(64, 2);
    s.Program(info.ldrom.base, ldrom);
    s.Program(info.aprom.base + info.aprom.size - 64, apromEnd);
    EXPECT_EQ(adapter->Target8051().Peek(info.ldrom.base, 100), ldrom);
    EXPECT_EQ(adapter->Target8051().Peek(info.aprom.base + info.aprom.size - 64, 64), apromEnd);
    EXPECT_EQ(s.Read(info.ldrom.base, 100), ldrom);
    if (info.dataFlash.size) {
      const auto data = Pattern(40, 3);
      s.Program(info.dataFlash.base, data);
      EXPECT_EQ(adapter->Target8051().Peek(info.dataFlash.base, 40), data);
    }

    // One erase request covers eight of the part's pages; the erase unit is the
    // part's page.
    const uint32_t page = info.pageSize;
    s.Program(0, std::vector<uint8_t>(10 * page, 0x00));
    s.ice.Erase_Flash(0, 8 * page);
    s.ice.Erase_Flash(9 * page + 1, 1);
    const auto flash = adapter->Target8051().Peek(0, 11 * page);
    EXPECT_EQ(std::count(flash.begin(), flash.begin() + 8 * page, 0xFF), 8 * page);
    EXPECT_EQ(std::count(flash.begin() + 8 * page, flash.begin() + 9 * page, 0x00), page);
    EXPECT_EQ(std::count(flash.begin() + 9 * page, flash.end(), 0xFF), 2 * page);

    // The SPROM, in SPROM mode, where the record puts it.
    if (info.sprom[0].size) {
      ASSERT_EQ(info.spromMode, 1u);
      s.ice.MCU_RESET(6, 5, 0, 0);
      s.ice.MCU_RESET(5, 5, 1, 0);
      const auto sprom = Pattern(info.sprom[0].size, 4);
      s.Program(info.sprom[0].base, sprom);
      EXPECT_EQ(adapter->Target8051().Sprom(), sprom);
      s.ice.MCU_RESET(6, 5, 1, 0);
      s.ice.MCU_RESET(5, 5, 0, 0);
    }
    s.Leave();
    EXPECT_FALSE(adapter->Target8051().InProgrammingMode());
    DetachAdapters();
    ++walked;
  }
  EXPECT_EQ(series, (std::set<int>{23, 62, 75, 77}));
  EXPECT_GE(walked, 29);
}

// One device id, two series: the PID tells the parts apart, and a part of the
// series default is a chip of its own.
TEST_F(Walk8051Test, TheProductIdPicksTheSeriesOfASharedDeviceId) {
  const struct {
    const char* part;
    uint32_t pid;
    int series;
  } rows[] = {
      {"UVDB21AT20", 0x0000, 23}, {"NZVB21AT20", 0x1D00, 62}, {"UVD721BT20", 0x0000, 23},
      {"VSK721AT20", 0x2000, 75}, {"UVD650AT20", 0x0000, 23},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.part);
    const auto chip = sim::Part8051Chip(r.part);
    ASSERT_TRUE(chip);
    Attach(*chip);
    Session s(r.series);
    s.Enter();
    EXPECT_EQ(s.ice.Get_DeviceID(2), r.pid);
    ChipFlashInfo info{};
    ASSERT_TRUE(GetPartInfo_Xezvol(s.ice.Get_DeviceID(0) & 0xFFFFu, s.ice.Get_DeviceID(2), 0xFFFFFFFFu, &info));
    EXPECT_EQ(info.seriesIndex, r.series);
    EXPECT_EQ(info.partName, r.part);
    s.Leave();
    DetachAdapters();
  }
  EXPECT_FALSE(sim::Part8051Chip("NoSuchPart"));
  EXPECT_EQ(sim::Part8051Chip("uvd650at20")->flashSize, 0x4800u);
}

// The Quavex chips answer from the first reset request of their chip type on; the
// Xezvol chips only after both steps.
TEST_F(Walk8051Test, ProgrammingModeEntryPerChipType) {
  auto quavex = Attach(*sim::Part8051Chip("QVX252AS16"));
  {
    Session s(77);
    s.ice.MCU_RESET(0, 5, 0, 0);
    EXPECT_TRUE(quavex->Target8051().InProgrammingMode());
    EXPECT_EQ(s.ice.Get_DeviceID(0), 0x00DA1252u);
  }
  DetachAdapters();
  auto xezvol = Attach(*sim::Part8051Chip("UVD650AT20"));
  Session s(23);
  s.ice.MCU_RESET(0, 5, 0, 0);
  EXPECT_FALSE(xezvol->Target8051().InProgrammingMode());
  EXPECT_THROW(s.ice.Get_DeviceID(0), CICEException);
  s.ice.MCU_RESET(5, 5, 10 * 256, 0);
  EXPECT_EQ(xezvol->Target8051().MarginLevel(), 10u);
  EXPECT_EQ(s.ice.Get_DeviceID(0), 0x00DA3650u);
}

}  // namespace
}  // namespace quillon::test
