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
  ice.MCU_RESET(0, 5, 0, 0);  // programming mode
  ice.MCU_RESET(5, 5, 0, 0);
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

// The chip as the 8051 dialogs drive it: nothing answers outside programming
// mode, a range erase takes every page of the range, the CONFIG bytes take a whole
// padded programming chunk, the LDROM sits at the top of the flash as CONFIG0
// sizes it, and the SPROM is reached only in SPROM mode.
TEST_F(Chip8051Test, ModesLayoutAndRangeErase) {
  sim::SimAdapterConfig cfg;
  cfg.chip8051.flashSize = 16 * 1024;
  cfg.chip8051.spromSize = 128;
  cfg.chip8051.dataSize = 1024;
  auto a = AddAdapter("a", cfg);
  sim::Chip8051& chip = a->Target8051();
  CICE ice;
  ice.Open(0);
  ASSERT_TRUE(ice.Set_Config(1000, 0x800, 5000, false, nullptr, 0, true, nullptr));
  const std::string notInMode = "ICE: target is not in programming mode!";
  EXPECT_NE(ThrownText([&] { ice.Get_DeviceID(0); }), "");
  uint8_t b[32];
  EXPECT_EQ(ThrownText([&] { ice.ReadFlashBuffer(0, b, 4); }), notInMode);
  ice.MCU_RESET(5, 5, 0, 0);  // the second step alone enters nothing
  EXPECT_NE(ThrownText([&] { ice.Get_DeviceID(0); }), "");
  ice.MCU_RESET(0, 5, 0, 0);
  ice.MCU_RESET(5, 5, 9 * 256, 0);  // with the program-verify margin
  EXPECT_TRUE(chip.InProgrammingMode());
  EXPECT_EQ(chip.MarginLevel(), 9u);
  EXPECT_EQ(ice.Get_DeviceID(0), 0x00DA4B21u);

  // Sixteen pages of data, then one erase command over eight of them.
  std::vector<uint8_t> data(16 * 128, 0x00);
  for (uint32_t o = 0; o < data.size(); o += 32) ice.WriteFlashBuffer(0x800 + o, data.data() + o, 32);
  ice.Erase_Flash(0x800 + 4 * 128, 8 * 128);
  auto flash = chip.Peek(0x800, 16 * 128);
  for (uint32_t p = 0; p < 16; ++p) EXPECT_EQ(flash[p * 128 + 5], (p >= 4 && p < 12) ? 0xFF : 0x00) << "page " << p;

  // CONFIG: one 32-byte chunk, the eight CONFIG bytes and 24 bytes of padding.
  uint8_t config[32];
  std::fill(std::begin(config), std::end(config), 0xFF);
  config[0] = 0xFA;  // LDROM select 2: 5 KiB, capped at the part's 4 KiB
  config[2] = 0x7F;
  ice.WriteFlashBuffer(0x30000, config, 32);
  EXPECT_EQ(chip.Peek(0x30000, 3), (std::vector<uint8_t>{0xFA, 0xFF, 0x7F}));
  EXPECT_EQ(chip.LdromSize(), 4096u);
  EXPECT_EQ(chip.ApromSize(), 12u * 1024);
  config[12] = 0x00;  // padding that is not padding
  EXPECT_NE(ThrownText([&] { ice.WriteFlashBuffer(0x30000, config, 32); }), "");
  // The data flash after the flash.
  const uint8_t df[4] = {1, 2, 3, 4};
  ice.WriteFlashBuffer(16 * 1024, df, 4);
  EXPECT_EQ(chip.Peek(16 * 1024, 4), std::vector<uint8_t>(df, df + 4));

  // SPROM only in SPROM mode.
  const uint8_t sp[4] = {0xA5, 0x5A, 0x00, 0x11};
  EXPECT_NE(ThrownText([&] { ice.WriteFlashBuffer(0xFF80, sp, 4); }), "");
  ice.MCU_RESET(6, 5, 0, 0);
  ice.MCU_RESET(5, 5, 1, 0);
  EXPECT_TRUE(chip.InSpromMode());
  ice.WriteFlashBuffer(0xFF80, sp, 4);
  ice.ReadFlashBuffer(0xFF80, b, 4);
  EXPECT_TRUE(std::equal(sp, sp + 4, b));
  ice.MCU_RESET(6, 5, 1, 0);
  ice.MCU_RESET(5, 5, 0, 0);
  EXPECT_FALSE(chip.InSpromMode());
  EXPECT_NE(ThrownText([&] { ice.ReadFlashBuffer(0xFF80, b, 4); }), "");
  // Leaving programming mode: nothing answers again.
  ice.MCU_RESET(6, 5, 0, 0);
  ice.MCU_RESET(0, 4, 1, 0);
  EXPECT_FALSE(chip.InProgrammingMode());
  EXPECT_NE(ThrownText([&] { ice.Get_DeviceID(0); }), "");
}

}  // namespace
}  // namespace quillon::test
