// The Quavex parts' data flash as the chip and the part record place it: carved
// from the top of the flash at CONFIG1 x 256 while CONFIG0 bit 0 is clear (the
// APROM ending where it begins), or fixed at 0x3000 on the part that has one; the
// LDROM beside the flash. Reached through the adapter's 8051 commands on the
// Quavex chip type, with the chip's own memory checked.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "catalogue/decoders.hpp"
#include "drivers/family_target.hpp"
#include "link/ice_m0.hpp"
#include "link/protocol.hpp"
#include "sim/parts/part_chip.hpp"
#include "sim/sim_adapter.hpp"
#include "tests/drivers/test_support.hpp"

namespace quillon::test {
namespace {

constexpr uint32_t kConfigBase = 0x30000;

class QuavexDataFlashTest : public HubTest {};

TEST_F(QuavexDataFlashTest, ConfigPlacesTheDataFlashAsTheRecordSays) {
  const struct {
    const char* part;
    uint8_t config0, config1;
    uint32_t dataBase, dataSize, apromSize;
  } rows[] = {
      {"QVX252AS16", 0xFF, 0xFF, 0x4000, 0, 0x4000},       // data flash off
      {"QVX252AS16", 0xFE, 0x30, 0x3000, 0x1000, 0x3000},  // 4 KB from 0x3000
      {"QVX252AS16", 0xFE, 0x01, 0x0100, 16128, 0x0100},   // the largest it can be
      {"QVX252AS16", 0xFE, 0x40, 0x4000, 0, 0x4000},       // a base at the end leaves none
      {"QVX242AS16", 0xFF, 0xFF, 0x3000, 0x1000, 0x2000},  // the fixed one
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(std::string(r.part) + " " + std::to_string(r.config0) + "/" + std::to_string(r.config1));
    const std::optional<sim::Chip8051Config> chip = sim::Part8051Chip(r.part);
    ASSERT_TRUE(chip);
    sim::SimAdapterConfig cfg;
    cfg.only8051 = true;
    cfg.chip8051 = *chip;
    auto adapter = std::make_shared<sim::SimAdapter>(cfg);
    link::InProcessHub::Instance().Attach("a0", adapter);
    {
      CICE_Xezvol<CICE_M0_Cache> ice;
      ice.Open();
      ice.Set_Config(1000, 0x811, 3300, true, nullptr, 0, true, nullptr);
      ice.MCU_RESET(0, 5, 0, 0);
      const uint16_t did = static_cast<uint16_t>(ice.Get_DeviceID(0));
      // The CONFIG bytes one at a time, as the Quavex dialog writes and reads them.
      for (uint32_t i = 0; i < 2; ++i) {
        const uint8_t b = i ? r.config1 : r.config0;
        ice.WriteFlashBuffer(kConfigBase + i, &b, 1);
      }
      uint8_t c[4];
      for (uint32_t i = 0; i < 4; ++i) ice.ReadFlashBuffer(kConfigBase + i, c + i, 1);
      const uint32_t config = link::proto::LoadU32(c);
      ChipFlashInfo info{};
      ASSERT_TRUE(GetPartInfo_Xezvol(did, 0, config, &info));
      EXPECT_EQ(info.seriesIndex, 77);
      EXPECT_EQ(info.dataFlash.size, r.dataSize);
      if (r.dataSize) {
        EXPECT_EQ(info.dataFlash.base, r.dataBase);
      }
      EXPECT_EQ(info.aprom.size, r.apromSize);
      EXPECT_EQ(info.ldrom.base, chip->flashSize);
      EXPECT_EQ(info.ldrom.size, 2048u);
      const sim::Chip8051& target = adapter->Target8051();
      EXPECT_EQ(target.DataFlash(), (std::pair<uint32_t, uint32_t>{r.dataSize ? r.dataBase : 0, r.dataSize}));
      EXPECT_EQ(target.ApromSize(), r.apromSize);
      EXPECT_EQ(target.LdromSize(), 2048u);

      // The last APROM bytes, the data flash's first and last bytes and the LDROM,
      // each where the record puts it.
      auto put = [&](uint32_t address, const std::vector<uint8_t>& data) {
        ice.WriteFlashBuffer(address, data.data(), static_cast<uint32_t>(data.size()));
        EXPECT_EQ(target.Peek(address, static_cast<uint32_t>(data.size())), data) << std::hex << address;
      };
      put(info.aprom.size - 16, std::vector<uint8_t>(16, 0x11));
      if (info.dataFlash.size) {
        put(info.dataFlash.base, std::vector<uint8_t>(16, 0x22));
        put(info.dataFlash.base + info.dataFlash.size - 16, std::vector<uint8_t>(16, 0x33));
      }
      put(info.ldrom.base, std::vector<uint8_t>(16, 0x44));
      put(info.ldrom.base + info.ldrom.size - 16, std::vector<uint8_t>(16, 0x55));
    }
    DetachAdapters();
  }
}

}  // namespace
}  // namespace quillon::test
