// A Jozrek chip whose debugger has no secure access, driven the way its connect and
// program steps drive it: the core shows non-secure debug, the non-secure RAM is
// found by probing from 0x30000000, the non-secure image runs there and fills the
// chip-information block the part is identified by, and the non-secure flash is
// erased, programmed and read back by its non-secure addresses, the chip's own
// memory checked; the secure side stays out of reach.
#include "catalogue/decoders.hpp"
#include "drivers/family_target.hpp"
#include "sim/parts/part_chip.hpp"
#include "target/include/isp_regs.h"
#include "tests/drivers_axf/runner_fixture.hpp"

namespace quillon::test {
namespace {

constexpr uint32_t kNs = 0x10000000u;
constexpr uint32_t kBoundary = 0x00020000u;

std::vector<uint8_t> Words(std::initializer_list<uint32_t> words) {
  std::vector<uint8_t> out;
  for (uint32_t w : words)
    for (int i = 0; i < 4; ++i) out.push_back(uint8_t(w >> (8 * i)));
  return out;
}

TEST_F(RunnerTest, JozrekWithoutSecureDebugWorksOnItsNonSecureSide) {
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  sim::ChipProfile profile = *sim::PartChip("Jozrek");
  profile.secureDebug = false;
  link::InProcessHub::Instance().DetachAll();
  chip_ = std::make_shared<sim::SimTarget>(profile);
  // Made so at the factory: the boundary word, an execute-only region (index 1)
  // in the secure flash, and known bytes on both sides of the boundary.
  ASSERT_TRUE(chip_->Load(0x00200800u, Words({kBoundary})));
  ASSERT_TRUE(chip_->Load(0x00200010u, Words({1u, 0x00008000u, 2u, 0xFFFFFFFFu})));
  ASSERT_TRUE(chip_->Load(0, std::vector<uint8_t>(0x30000, 0x00)));
  adapter_ = std::make_shared<sim::SimAdapter>(sim::SimAdapterConfig{}, chip_);
  link::InProcessHub::Instance().Attach("a0", adapter_);
  CICE_Jozrek<CICE_M4_Cache> ice;
  const uint8_t key[16] = {0x27, 0x18, 0x28, 0x18, 0x28, 0x45, 0x90, 0x45,
                           0x23, 0x53, 0x60, 0x28, 0x74, 0x71, 0x35, 0x26};
  try {
    ice.Open(0);
    ASSERT_TRUE(ice.IsOpen());
    ice.GetAdapterInfo(link::proto::kHostBuildNumber);
    ASSERT_TRUE(ice.SetClockAndPower(4000, 3300, true));
    ice.MCU_RESET(5, 0, 0, 0);
    EXPECT_EQ(ice.ReadCpuId() & 0xFFF0u, 0xD200u);
    EXPECT_EQ(ice.ReadMemWord(0xE000EDF0u) & 0x00100000u, 0u);
    ice.MCU_RESET(0, 0, 0, 0);

    uint32_t ramBase = 0, ramSize = 0;
    ASSERT_TRUE(ice.ProbeRamRange(0x30000000u, 0x18000u, 0x2000u, &ramBase, &ramSize));
    EXPECT_EQ(ramBase, 0x3000C000u);  // the upper half of the part's 96 KiB
    EXPECT_EQ(ramSize, 0xC000u);

    CAxf_M0 flash(&ice);
    ASSERT_TRUE(flash.LoadFile(ImageFile("FlashAlgorithm_Jozrek_NS.a")));
    ASSERT_TRUE(flash.DownloadToRam(ramBase + 96, ramSize - 96, 1024, 100));
    ice.Write_Block(flash.GetReservedAddress(), 16, key);

    flash.Init(ramBase, 0, 4);
    std::array<uint32_t, 20> block{};
    for (uint32_t i = 0; i < block.size(); ++i) block[i] = ice.ReadMemWord(ramBase + 4 * i);
    EXPECT_EQ(block[0], profile.pdid);
    EXPECT_EQ(block[1], profile.partId2);
    EXPECT_EQ(block[5], kBoundary);
    EXPECT_EQ(block[6], 0u);  // no key protection seen from here
    EXPECT_EQ(block[8], 0u);
    EXPECT_EQ(block[9] >> 16, 0xF0F0u);  // active, not visible
    EXPECT_EQ(block[10], 0u);
    EXPECT_EQ(block[13], 0x18071300u);
    ChipFlashInfo info{};
    ASSERT_TRUE(DecodeChipInfo_Jozrek(block[0], block[1], block[5], 0, 0, 0, &info));
    EXPECT_STREQ(info.seriesName, "Jozrek");
    EXPECT_EQ(info.apromNs.base, kBoundary);
    flash.UnInit(4);

    // The non-secure flash by its non-secure addresses: erase, program, read.
    const uint32_t start = kNs | kBoundary, length = 2 * 2048;
    ASSERT_EQ(flash.Init(0, 0, 2), 0u);
    uint32_t pages[] = {start, start + 2048};
    ASSERT_EQ(flash.EraseSectorEx(pages, 2, 0, 0), 0u);
    EXPECT_EQ(chip_->Peek(kBoundary, length), std::vector<uint8_t>(length, 0xFF));
    const std::vector<uint8_t> data = RandomBytes(length, 35);
    for (uint32_t off = 0; off < length; off += 1024)
      ASSERT_EQ(flash.ProgramPageEx(start + off, 1024, data.data() + off, key), 0u) << off;
    EXPECT_EQ(chip_->Peek(kBoundary, length), data);
    std::vector<uint8_t> back(length);
    ASSERT_EQ(flash.ReadPageEx(start, length, back.data(), key), 0);
    EXPECT_EQ(back, data);

    // The secure side: neither the flash below the boundary nor a secure record.
    uint32_t below[] = {kNs | (kBoundary - 2048)};
    EXPECT_NE(flash.EraseSectorEx(below, 1, 0, 0), 0u);
    EXPECT_NE(flash.ProgramPageEx(0x00200800u, 4, Words({0x00010000u}).data(), key), 0u);
    EXPECT_EQ(chip_->Peek(kBoundary - 4, 4), std::vector<uint8_t>(4, 0x00));
    EXPECT_EQ(chip_->Peek(0x00200800u, 4), Words({kBoundary}));
    uint8_t b[4];
    EXPECT_FALSE(chip_->Read(kBoundary - 4, b));
    EXPECT_FALSE(chip_->Read(kNs | (kBoundary - 4), b));
  } catch (const CICEException& e) {
    FAIL() << e.GetText();
  }
}

}  // namespace
}  // namespace quillon::test
