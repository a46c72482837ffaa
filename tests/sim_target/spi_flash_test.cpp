// The external serial flash: its command set as the chip's SPI controller sends
// it, and one device shared by the chip and the adapter's own SPI path.
#include <gtest/gtest.h>

#include "link/protocol.hpp"
#include "sim/sim_adapter.hpp"
#include "sim/spi_flash.hpp"
#include "sim/target/sim_target.hpp"
#include "target/include/spi_regs.h"

namespace quillon::sim {
namespace {

// One chip-select frame: the bytes sent, the bytes received.
std::vector<uint8_t> Frame(SpiFlash& f, std::initializer_list<uint8_t> out, size_t extra = 0) {
  std::vector<uint8_t> in;
  f.Select();
  for (uint8_t b : out) in.push_back(f.Exchange(b));
  for (size_t i = 0; i < extra; ++i) in.push_back(f.Exchange(0xFF));
  f.Deselect();
  return in;
}

uint8_t Status(SpiFlash& f) { return Frame(f, {kSpiCmdReadStatus}, 1)[1]; }

TEST(SpiFlashTest, AnswersItsJedecIdWithTheCapacityCode) {
  SpiFlash f(0x400000u);
  EXPECT_EQ(Frame(f, {kSpiCmdJedecId}, 3), (std::vector<uint8_t>{0xFF, 0xEF, 0x40, 0x16}));
  EXPECT_EQ(f.JedecId(), 0x001640EFu);
  EXPECT_EQ(SpiFlash(0x20000u, 0xC2, 0x20).JedecId(), 0x001120C2u);
}

TEST(SpiFlashTest, ProgramNeedsWriteEnableWrapsInItsPageAndStaysBusyAWhile) {
  SpiFlash f(0x100000u, 0xEF, 0x40, 3);
  Frame(f, {kSpiCmdPageProgram, 0x00, 0x01, 0x00, 0x12});
  EXPECT_EQ(f.Read(0x100, 1)[0], 0xFF);  // no write enable: nothing happens
  Frame(f, {kSpiCmdWriteEnable});
  EXPECT_EQ(Status(f), kSpiStatusWriteEnabled);
  // Three bytes at the last two columns of the page: the third wraps to its start.
  Frame(f, {kSpiCmdPageProgram, 0x00, 0x01, 0xFE, 0xA1, 0xA2, 0xA3});
  EXPECT_EQ(f.Read(0x1FE, 2), (std::vector<uint8_t>{0xA1, 0xA2}));
  EXPECT_EQ(f.Read(0x100, 1)[0], 0xA3);
  EXPECT_EQ(f.Read(0x200, 1)[0], 0xFF);
  // Busy for three status reads, commands other than the status ignored meanwhile.
  Frame(f, {kSpiCmdWriteEnable});
  EXPECT_EQ(Status(f), kSpiStatusBusy);
  EXPECT_EQ(Frame(f, {kSpiCmdRead, 0x00, 0x01, 0xFE}, 1)[4], 0xFF);
  EXPECT_EQ(Status(f), kSpiStatusBusy);
  EXPECT_EQ(Status(f), kSpiStatusBusy);
  EXPECT_EQ(Status(f), 0);  // write latch cleared by the program, the enable above ignored
  EXPECT_EQ(Frame(f, {kSpiCmdRead, 0x00, 0x01, 0xFE}, 2), (std::vector<uint8_t>{0xFF, 0xFF, 0xFF, 0xFF, 0xA1, 0xA2}));
  EXPECT_EQ(Frame(f, {kSpiCmdFastRead, 0x00, 0x01, 0xFE, 0x00}, 1)[5], 0xA1);
  // A program only clears bits.
  Frame(f, {kSpiCmdWriteEnable});
  Frame(f, {kSpiCmdPageProgram, 0x00, 0x01, 0xFE, 0x0F});
  EXPECT_EQ(f.Read(0x1FE, 1)[0], 0x01);
}

TEST(SpiFlashTest, SectorBlockAndChipEraseClearWhatTheySay) {
  SpiFlash f(0x100000u, 0xEF, 0x40, 0);
  ASSERT_TRUE(f.Load(0, std::vector<uint8_t>(0x30000, 0x00)));
  Frame(f, {kSpiCmdWriteEnable});
  Frame(f, {kSpiCmdSectorErase, 0x00, 0x12, 0x34});  // the sector holding 0x1234
  EXPECT_EQ(f.Read(0x1000, 0x1000), std::vector<uint8_t>(0x1000, 0xFF));
  EXPECT_EQ(f.Read(0x0FFF, 1)[0], 0x00);
  EXPECT_EQ(f.Read(0x2000, 1)[0], 0x00);
  Frame(f, {kSpiCmdWriteEnable});
  Frame(f, {kSpiCmdBlockErase, 0x01, 0x80, 0x00});
  EXPECT_EQ(f.Read(0x10000, 0x10000), std::vector<uint8_t>(0x10000, 0xFF));
  EXPECT_EQ(f.Read(0x20000, 1)[0], 0x00);
  // A chip erase with trailing bytes is no chip erase.
  Frame(f, {kSpiCmdWriteEnable});
  Frame(f, {kSpiCmdChipErase, 0x00});
  EXPECT_EQ(f.Read(0x20000, 1)[0], 0x00);
  Frame(f, {kSpiCmdWriteEnable});
  Frame(f, {kSpiCmdChipErase});
  EXPECT_EQ(f.Read(0x20000, 0x10000), std::vector<uint8_t>(0x10000, 0xFF));
  // The direct path refuses ranges beyond the device.
  EXPECT_TRUE(f.Read(0xFFFFF, 2).empty());
  EXPECT_FALSE(f.Program(0xFFFFF, std::vector<uint8_t>(2, 0)));
  EXPECT_FALSE(f.Erase(0x100000, 1));
}

using namespace link::proto;

link::proto::Frame Ask(SimAdapter& a, std::vector<uint8_t> p) {
  auto replies = a.OnFrame(EncodeFrame(0, 1, p));
  EXPECT_EQ(replies.size(), 1u);
  return *DecodeFrame(replies.at(0));
}
std::vector<uint8_t> Words(std::initializer_list<uint32_t> words) {
  std::vector<uint8_t> p;
  for (uint32_t w : words) PutU32(p, w);
  return p;
}

// What the code on the chip writes through the SPI controller, the adapter reads
// in its SPI flash mode, and the other way round; without a device on the board
// the controller reads the line's idle level.
TEST(SpiFlashTest, ChipControllerAndAdapterShareOneDevice) {
  ChipProfile p = ProfileCortexM0();
  p.externalFlashSize = 0x200000u;
  auto chip = std::make_shared<SimTarget>(p);
  SimAdapter adapter({}, chip);
  ASSERT_TRUE(chip->ExternalFlash());
  auto reg = [&](uint32_t offset, uint32_t value) { chip->MmioWrite(SPI_CTRL_BASE + offset, 4, value); };
  auto send = [&](uint8_t b) {
    reg(SPI_REG_TX, b);
    return static_cast<uint8_t>(chip->MmioRead(SPI_CTRL_BASE + SPI_REG_RX, 4));
  };
  reg(SPI_REG_CTL, SPI_CTL_SS | (2u << SPI_CTL_PINSET_SHIFT));
  send(SPIF_WRITE_ENABLE);
  reg(SPI_REG_CTL, 0);
  reg(SPI_REG_CTL, SPI_CTL_SS);
  for (uint8_t b : {uint8_t(SPIF_PAGE_PROGRAM), uint8_t(0x01), uint8_t(0x00), uint8_t(0x00), uint8_t(0x5A)}) send(b);
  reg(SPI_REG_CTL, 0);
  // The program keeps the device busy for a status read or two.
  int polls = 0;
  for (uint8_t status = SPIF_STATUS_BUSY; status & SPIF_STATUS_BUSY; ++polls) {
    reg(SPI_REG_CTL, SPI_CTL_SS);
    send(SPIF_READ_STATUS);
    status = send(0xFF);
    reg(SPI_REG_CTL, 0);
  }
  EXPECT_EQ(polls, 3);

  ASSERT_FALSE(Ask(adapter, Words({kCmdSetFlashMode, kFlashModeSpiByte0})).flags & kFlagError);
  auto r = Ask(adapter, Words({kCmdFlashRead, 0x10000, 1}));
  ASSERT_FALSE(r.flags & kFlagError);
  EXPECT_EQ(r.payload.back(), 0x5A);
  auto w = Words({kCmdFlashWrite, 0x20, 2});
  w.push_back(0x12);
  w.push_back(0x34);
  ASSERT_FALSE(Ask(adapter, w).flags & kFlagError);
  reg(SPI_REG_CTL, SPI_CTL_SS);
  for (uint8_t b : {uint8_t(SPIF_READ), uint8_t(0), uint8_t(0), uint8_t(0x20)}) send(b);
  EXPECT_EQ(send(0xFF), 0x12);
  EXPECT_EQ(send(0xFF), 0x34);
  reg(SPI_REG_CTL, 0);
  EXPECT_EQ(adapter.SpiFlash(0x10000, 1), std::vector<uint8_t>{0x5A});
  // Beyond the chip's 2 MiB device the adapter refuses.
  EXPECT_TRUE(Ask(adapter, Words({kCmdFlashRead, 0x1FFFFF, 2})).flags & kFlagError);

  SimTarget bare(ProfileCortexM0());
  EXPECT_FALSE(bare.ExternalFlash());
  bare.MmioWrite(SPI_CTRL_BASE + SPI_REG_CTL, 4, SPI_CTL_SS);
  bare.MmioWrite(SPI_CTRL_BASE + SPI_REG_TX, 4, SPIF_JEDEC_ID);
  bare.MmioWrite(SPI_CTRL_BASE + SPI_REG_TX, 4, 0xFF);
  EXPECT_EQ(bare.MmioRead(SPI_CTRL_BASE + SPI_REG_RX, 4), 0xFFu);
}

}  // namespace
}  // namespace quillon::sim
