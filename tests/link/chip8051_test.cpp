#include <gtest/gtest.h>

#include "common/hex_sums.hpp"
#include "sim_fixture.hpp"

namespace quillon::test {
namespace {

class Chip8051Test : public HubFixture {};

TEST_F(Chip8051Test, ProgrammingPathThroughTheAdapter) {
  auto a = AddAdapter("a");
  CICE ice;
  ice.Open(0);
  ASSERT_TRUE(ice.Set_Config(1000, 0x800, 5000, false, nullptr, 0, true, nullptr));
  // Erased chip: CONFIG0 bit 1 set, flash readable.
  EXPECT_EQ(ice.Get_DeviceID(0), 0x00DA4B21u);
  EXPECT_EQ(ice.Get_DeviceID(2), 0x2140u);
  EXPECT_EQ(ice.Get_DeviceID(260), 0x55667788u);
  EXPECT_EQ(ice.Get_DeviceID(300), 0xC0DE0004u);
  EXPECT_EQ(ThrownText([&] { ice.Get_DeviceID(7); }), "ICE: Device ID not found!");

  std::vector<uint8_t> code(300);
  for (std::size_t i = 0; i < code.size(); ++i) code[i] = static_cast<uint8_t>(i * 3 + 1);
  ice.WriteFlashBuffer(0, code.data(), static_cast<uint32_t>(code.size()));
  uint32_t sum = ice.Read_Checksum(0, static_cast<uint32_t>(code.size()));
  EXPECT_EQ(sum & 0xFF, Crc8(0, code.data(), code.size()));  // checked against the program's own CRC-8
  std::vector<uint8_t> back(code.size());
  ice.ReadFlashBuffer(0, back.data(), static_cast<uint32_t>(back.size()));
  EXPECT_EQ(back, code);

  ice.Erase_Flash(130, 1);  // erases the page holding address 130 (128..255)
  ice.ReadFlashBuffer(0, back.data(), static_cast<uint32_t>(back.size()));
  EXPECT_EQ(back[127], code[127]);
  EXPECT_EQ(back[128], 0xFF);
  EXPECT_EQ(back[255], 0xFF);
  EXPECT_EQ(back[256], code[256]);

  // Locking through CONFIG0 bit 1 hides the code and clears the readable marker.
  uint8_t config0[4] = {0xFD, 0xFF, 0xFF, 0xFF};
  ice.WriteFlashBuffer(0x30000, config0, 4);
  ice.SetFlashMode(link::proto::kFlashModeClose);
  EXPECT_EQ(ice.Get_DeviceID(0), 0x4B21u);
  ice.ReadFlashBuffer(0, back.data(), 16);
  EXPECT_EQ(back[0], 0xFF);
  ice.Erase_FlashChip();
  EXPECT_EQ(ice.Get_DeviceID(0), 0x00DA4B21u);
}

}  // namespace
}  // namespace quillon::test
