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
#include "tests/sim_target/chip_probe.hpp"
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

// The other record forms, one row per family: regions named by an index in each
// record ({index, base, pages, flag}), or one 12-byte record {base, pages, state}
// with registers of its own and an erase by key.
struct FormCase {
  const char* family;
  std::vector<uint32_t> records;  // as written at 0x200000
  uint32_t index;                 // the region they make
  uint32_t base, bytes;           // its range
  bool pairRegisters;             // base and page count in registers of their own
  uint32_t eraseKey;              // 0: the execute-only erase command
  bool powerOnOnly;               // taken only at a power-on
};

class XomRecordForms : public ::testing::TestWithParam<FormCase> {
 protected:
  void SetUp() override {
    auto p = sim::PartChip(GetParam().family);
    ASSERT_TRUE(p);
    probe = std::make_unique<Chip>(*p);
    chip = &probe->target;
    isp = p->ispBase;
    probe->Enable(ISPCTL_ENABLE_SECURE);
  }
  uint32_t Rd(uint32_t address) { return probe->Rd(address); }
  // One controller command; true when it did not fail.
  bool Isp(uint32_t cmd, uint32_t address, uint32_t data = 0) {
    probe->Isp(cmd, address, data);
    return !probe->Failed();
  }
  void Reset() {
    chip->ResetChip(true);
    probe->Enable(ISPCTL_ENABLE_SECURE);
  }
  void PowerCycle() {
    chip->PowerCycle();
    probe->Enable(ISPCTL_ENABLE_SECURE);
  }
  // The region as the family's registers show it.
  uint32_t ShownBase(uint32_t i) {
    return GetParam().pairRegisters ? Rd(isp + 0xD0u + 8 * i) : Rd(isp + 0xD0u + 4 * i) >> 8;
  }
  uint32_t ShownPages(uint32_t i) {
    return GetParam().pairRegisters ? Rd(isp + 0xD4u + 8 * i) : Rd(isp + 0xD0u + 4 * i) & 0xFFu;
  }
  bool EraseRegion(uint32_t address) {
    const FormCase& c = GetParam();
    if (!c.eraseKey) return Isp(ISP_CMD_XOM_ERASE, address);
    // The key rides in the data register with a page erase of the base.
    return Isp(ISP_CMD_PAGE_ERASE, address, c.eraseKey);
  }

  std::unique_ptr<Chip> probe;
  sim::SimTarget* chip = nullptr;
  uint32_t isp = 0;
};

TEST_P(XomRecordForms, RecordMakesTheRegionItsOwnEraseEndsIt) {
  const FormCase& c = GetParam();
  const uint32_t unit = c.bytes / c.records[c.pairRegisters ? 1 : 2];
  const std::vector<uint8_t> code(c.bytes, 0x5C);
  ASSERT_TRUE(chip->Load(c.base, code));
  for (size_t w = 0; w < c.records.size(); ++w)
    ASSERT_TRUE(Isp(ISP_CMD_PROGRAM, 0x200000u + 4 * uint32_t(w), c.records[w]));
  uint8_t b[4];
  EXPECT_TRUE(chip->Read(c.base, b));
  Reset();
  if (c.powerOnOnly) {
    // A reset of the debugger is not enough for this controller.
    EXPECT_EQ(Rd(isp + ISP_REG_XOM_STS), 0u);
    EXPECT_TRUE(chip->Read(c.base, b));
    PowerCycle();
  }
  ASSERT_EQ(Rd(isp + ISP_REG_XOM_STS), 1u << c.index);
  EXPECT_EQ(ShownBase(c.index), c.base);
  EXPECT_EQ(ShownPages(c.index) * unit, c.bytes);
  // Nobody reads it, programs it or erases a page of it; around it all goes on.
  EXPECT_FALSE(chip->Read(c.base, b));
  EXPECT_FALSE(chip->Read(c.base + c.bytes - 4, b));
  EXPECT_TRUE(chip->Read(c.base - 4, b));
  EXPECT_TRUE(chip->Read(c.base + c.bytes, b));
  EXPECT_FALSE(Isp(ISP_CMD_READ, c.base + c.bytes - 4));
  EXPECT_TRUE(Isp(ISP_CMD_READ, c.base + c.bytes));
  EXPECT_FALSE(Isp(ISP_CMD_PROGRAM, c.base + 4, 0));
  EXPECT_FALSE(Isp(ISP_CMD_PAGE_ERASE, c.base));
  EXPECT_EQ(chip->Peek(c.base, c.bytes), code);
  // Its own erase takes it whole, named by its base only, and its record with it.
  EXPECT_FALSE(EraseRegion(c.base + unit));
  EXPECT_TRUE(EraseRegion(c.base));
  EXPECT_EQ(Rd(isp + ISP_REG_XOM_STS), 0u);
  EXPECT_EQ(chip->Peek(c.base, c.bytes), std::vector<uint8_t>(c.bytes, 0xFF));
  EXPECT_EQ(chip->Peek(0x200000u, 4 * uint32_t(c.records.size())), std::vector<uint8_t>(4 * c.records.size(), 0xFF));
  PowerCycle();
  EXPECT_EQ(Rd(isp + ISP_REG_XOM_STS), 0u);
  EXPECT_TRUE(chip->Read(c.base, b));
  // The key means nothing where no region starts: a plain page erase fails too.
  if (c.eraseKey) {
    EXPECT_FALSE(EraseRegion(c.base));
  }
}

// Records that make no region: unused, erased, out of range or outside the flash.
TEST_P(XomRecordForms, RecordsThatMakeNoRegion) {
  const FormCase& c = GetParam();
  std::vector<std::vector<uint32_t>> dead;
  if (c.pairRegisters) {
    dead = {{c.base, 2, 0x5A}, {c.base, 0, 0xA5}, {0xFFFFFFFFu, 2, 0xA5}, {0x30000000u, 2, 0xA5}};
  } else {
    dead = {{4, c.base, 2, 0}, {0, c.base, 0, 0}, {0, 0xFFFFFFFFu, 2, 0}, {1, 0x30000000u, 2, 0}};
  }
  for (const auto& record : dead) {
    for (size_t w = 0; w < record.size(); ++w)
      ASSERT_TRUE(Isp(ISP_CMD_PROGRAM, 0x200000u + 4 * uint32_t(w), record[w]));
    PowerCycle();
    EXPECT_EQ(Rd(isp + ISP_REG_XOM_STS), 0u) << std::hex << record[0] << " " << record[1];
    ASSERT_TRUE(Isp(ISP_CMD_PAGE_ERASE, 0x200000u));
  }
}

INSTANTIATE_TEST_SUITE_P(Families, XomRecordForms,
                         ::testing::Values(
                             // Region 2 named by the first record; 2 KiB pages.
                             FormCase{"Jozrek", {2, 0x4000u, 2, 1}, 2, 0x4000u, 0x1000u, false, 0, false},
                             FormCase{"Krivax", {1, 0x6000u, 3, 0}, 1, 0x6000u, 0x1800u, false, 0, true},
                             // 4 KiB pages.
                             FormCase{"Vexlin", {3, 0x10000u, 2, 1}, 3, 0x10000u, 0x2000u, false, 0, false},
                             // One record, 512-byte pages.
                             FormCase{"Drazmir", {0x2000u, 3, 0x50}, 0, 0x2000u, 0x600u, true, 0x1642FD87u, false}),
                         [](const auto& info) { return std::string(info.param.family); });

}  // namespace
}  // namespace quillon::test
