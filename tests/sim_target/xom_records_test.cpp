// Execute-only regions that the chip sets up from the records in its information
// page, on the Ixtral chip built from its part: active from the next reset, shown in
// the family's registers, run but never read, erased only whole with their record.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "link/protocol.hpp"
#include "sim/parts/part_chip.hpp"
#include "sim/target/sim_target.hpp"
#include "target/include/isp_regs.h"
#include "tests/sim_target/thumb_routines.hpp"

namespace quillon::test {
namespace {

using namespace link::proto;

constexpr uint32_t kRecords = 0x0F200000u;
constexpr uint32_t kXom = 0x1000u;  // two 512-byte pages

class IxtralXom : public ::testing::Test {
 protected:
  void SetUp() override {
    auto p = sim::PartChip("Ixtral");
    ASSERT_TRUE(p);
    profile = *p;
    chip = std::make_unique<sim::SimTarget>(profile);
    isp = profile.ispBase;
    Open();
  }
  uint32_t Rd(uint32_t address) {
    uint8_t b[4] = {};
    EXPECT_TRUE(chip->Read(address, b)) << std::hex << address;
    return LoadU32(b);
  }
  void Wr(uint32_t address, uint32_t value) {
    uint8_t b[4];
    StoreU32(b, value);
    EXPECT_TRUE(chip->Write(address, b));
  }
  void Open() {
    for (uint8_t b : profile.unlockSequence) Wr(profile.peripheralBase + SYS_REG_REGLCTL, b);
    Wr(isp + ISP_REG_CTL, ISPCTL_ENABLE_SECURE);
  }
  // One controller command; true when it did not fail (the fail flag is cleared).
  bool Isp(uint32_t cmd, uint32_t address, uint32_t data = 0, uint32_t* out = nullptr) {
    Wr(isp + ISP_REG_CMD, cmd);
    Wr(isp + ISP_REG_ADDR, address);
    Wr(isp + ISP_REG_DAT, data);
    Wr(isp + ISP_REG_TRG, ISPTRG_GO);
    for (int i = 0; i < 1000 && (Rd(isp + ISP_REG_TRG) & ISPTRG_GO); ++i) {
    }
    if (out) *out = Rd(isp + ISP_REG_DAT);
    const uint32_t ctl = Rd(isp + ISP_REG_CTL);
    Wr(isp + ISP_REG_CTL, ctl);
    return !(ctl & ISPCTL_ISPFF);
  }
  void Reset() {
    chip->ResetChip(true);
    Open();
  }
  void WriteRecords(std::initializer_list<uint32_t> words) {
    uint32_t a = kRecords;
    for (uint32_t w : words) {
      EXPECT_TRUE(Isp(ISP_CMD_PROGRAM, a, w)) << std::hex << a;
      a += 4;
    }
  }

  sim::ChipProfile profile;
  std::unique_ptr<sim::SimTarget> chip;
  uint32_t isp = 0;
};

TEST_F(IxtralXom, RecordsMakeRegionsFromTheNextReset) {
  ASSERT_TRUE(chip->Load(kXom, kThumbRoutines));
  // Region 0 over two pages, region 1 unused.
  WriteRecords({kXom, 2, 0x12, 0xFFFFFFFFu, 0xFFFFFFFFu, 0, 0x5A, 0xFFFFFFFFu});
  EXPECT_EQ(Rd(isp + ISP_REG_XOM_STS), 0u);
  uint8_t b[4];
  EXPECT_TRUE(chip->Read(kXom, b));
  Reset();
  EXPECT_EQ(Rd(isp + ISP_REG_XOM_STS), 0x1u);
  // This family's registers: base and page count of each region side by side.
  EXPECT_EQ(Rd(isp + 0xD0u), kXom);
  EXPECT_EQ(Rd(isp + 0xD4u), 2u);
  EXPECT_EQ(Rd(isp + 0xD8u), 0xFFFFFFFFu);
  EXPECT_EQ(Rd(isp + 0xDCu), 0u);
  // The control word reads from the record, as the connect does.
  uint32_t control = 0;
  EXPECT_TRUE(Isp(ISP_CMD_READ, kRecords + 8, 0, &control));
  EXPECT_EQ(control, 0x12u);
  // Neither the debugger nor the controller reads the code; around it they do.
  EXPECT_FALSE(chip->Read(kXom, b));
  EXPECT_FALSE(chip->Read(kXom + 0x3FC, b));
  EXPECT_TRUE(chip->Read(kXom - 4, b));
  EXPECT_TRUE(chip->Read(kXom + 0x400, b));
  EXPECT_FALSE(Isp(ISP_CMD_READ, kXom + 0x200));
  EXPECT_TRUE(Isp(ISP_CMD_READ, kXom + 0x400));
  // Nor do programming or a page erase change it.
  EXPECT_FALSE(Isp(ISP_CMD_PROGRAM, kXom + 0x300, 0));
  EXPECT_FALSE(Isp(ISP_CMD_PAGE_ERASE, kXom + 0x200));
  EXPECT_EQ(chip->Peek(kXom, sizeof kThumbRoutines),
            std::vector<uint8_t>(kThumbRoutines, kThumbRoutines + sizeof kThumbRoutines));

  // The core runs it: two_bkpt stops at its breakpoint with r0 = 1.
  auto& core = chip->Core();
  Wr(0xE000EDF0u, 0xA05F0003u);  // debug on, halted
  core.WriteReg(kRegPC, kXom + kTwoBkpt);
  core.WriteReg(0, 0);
  Wr(0xE000EDF0u, 0xA05F0001u);  // run
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (!core.IsHalted() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ASSERT_TRUE(core.IsHalted());
  uint32_t r0 = 0, pc = 0;
  core.ReadReg(0, &r0);
  core.ReadReg(kRegPC, &pc);
  EXPECT_EQ(r0, 1u);
  EXPECT_EQ(pc, kXom + kTwoBkptStop);
}

TEST_F(IxtralXom, OwnEraseEndsTheRegionAndItsRecord) {
  ASSERT_TRUE(chip->Load(kXom, std::vector<uint8_t>(0x400, 0x00)));
  WriteRecords({kXom, 2, 0x12, 0xFFFFFFFFu});
  Reset();
  ASSERT_EQ(Rd(isp + ISP_REG_XOM_STS), 0x1u);
  EXPECT_FALSE(Isp(ISP_CMD_XOM_ERASE, kXom + 0x200));  // named by its base only
  EXPECT_TRUE(Isp(ISP_CMD_XOM_ERASE, kXom));
  EXPECT_EQ(Rd(isp + ISP_REG_XOM_STS), 0u);
  EXPECT_EQ(chip->Peek(kXom, 0x400), std::vector<uint8_t>(0x400, 0xFF));
  EXPECT_EQ(chip->Peek(kRecords, 16), std::vector<uint8_t>(16, 0xFF));
  Reset();
  EXPECT_EQ(Rd(isp + ISP_REG_XOM_STS), 0u);
  // A whole-chip erase takes records and regions alike.
  WriteRecords({kXom, 1, 0x50, 0xFFFFFFFFu});
  Reset();
  ASSERT_EQ(Rd(isp + ISP_REG_XOM_STS), 0x1u);
  chip->EraseChip({});
  Reset();
  EXPECT_EQ(Rd(isp + ISP_REG_XOM_STS), 0u);
}

}  // namespace
}  // namespace quillon::test
