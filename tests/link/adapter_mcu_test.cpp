#include <gtest/gtest.h>

#include "sim_fixture.hpp"

namespace quillon::test {
namespace {

namespace mcu = link::proto::mcu;

// The adapter's own flash, driven the way its flash drivers do it: unlock, enable,
// then erase and program through the controller.
class AdapterMcuTest : public HubFixture, public ::testing::WithParamInterface<int> {
 protected:
  uint32_t Read(CICE& ice, uint32_t a) {
    uint32_t v = 0;
    ice.ReadAdapterWords(a, &v, 1);
    return v;
  }
  void Write(CICE& ice, uint32_t a, uint32_t v) { ice.WriteAdapterWords(a, &v, 1); }
  void Isp(CICE& ice, uint32_t cmd, uint32_t addr, uint32_t data = 0) {
    Write(ice, mcu::kIspCmd, cmd);
    Write(ice, mcu::kIspAddr, addr);
    Write(ice, mcu::kIspData, data);
    Write(ice, mcu::kIspTrigger, 1);
  }
};

TEST_P(AdapterMcuTest, FlashChangesOnlyThroughTheUnlockedController) {
  const int gen = GetParam();
  sim::SimAdapterConfig cfg;
  cfg.generation = gen;
  auto a = AddAdapter("a", cfg);
  CICE ice;
  ice.Open(0);
  const auto layout = mcu::LayoutFor(gen);
  const uint32_t addr = layout.dataFlashBase + layout.pageSize;  // a data-flash page

  // Locked: enabling has no effect, and a plain store to flash is a bus fault.
  Write(ice, mcu::kIspCtl, mcu::kIspCtlEnable);
  EXPECT_EQ(Read(ice, mcu::kIspCtl) & mcu::kIspCtlEnable, 0u);
  EXPECT_THROW(Write(ice, addr, 0x12345678), CICEException);

  for (uint32_t v : {0x59u, 0x16u, 0x88u}) Write(ice, mcu::kRegLock, v);
  EXPECT_EQ(Read(ice, mcu::kRegLock), 1u);
  Write(ice, mcu::kIspCtl, mcu::kIspCtlEnable);
  ASSERT_EQ(Read(ice, mcu::kIspCtl) & mcu::kIspCtlEnable, mcu::kIspCtlEnable);

  Isp(ice, mcu::kIspCmdReadDeviceId, 0);
  EXPECT_EQ(Read(ice, mcu::kIspData), layout.deviceId);
  Isp(ice, mcu::kIspCmdProgram, addr, 0xA5A5F00F);
  EXPECT_EQ(Read(ice, addr), 0xA5A5F00Fu);
  EXPECT_EQ(a->McuWord(addr), 0xA5A5F00Fu);
  Isp(ice, mcu::kIspCmdPageErase, addr + 4);
  EXPECT_EQ(Read(ice, addr), 0xFFFFFFFFu);
  // A command outside the flash sets the fail flag; writing it back clears it.
  Isp(ice, mcu::kIspCmdProgram, 0x7FFFFFF0, 0);
  EXPECT_NE(Read(ice, mcu::kIspCtl) & mcu::kIspCtlFail, 0u);
  Write(ice, mcu::kIspCtl, mcu::kIspCtlEnable | mcu::kIspCtlFail);
  EXPECT_EQ(Read(ice, mcu::kIspCtl) & mcu::kIspCtlFail, 0u);
  // The adapter id sits in the loader area, where GetAdapterId reads it.
  EXPECT_EQ(Read(ice, link::proto::AdapterIdAddress(gen)), cfg.adapterId);
  EXPECT_EQ(ice.GetAdapterId(), cfg.adapterId);

  // Flash mode 2 reports the layout of the adapter's data.
  uint32_t layoutWords[2] = {1, 1};
  ice.SetFlashMode(link::proto::kFlashModeSettings, nullptr, layoutWords);
  ice.SetFlashMode(link::proto::kFlashModeTarget);
  EXPECT_EQ(layoutWords[0], 0u);
  EXPECT_EQ(layoutWords[1], layout.flashSize);
  EXPECT_LT(Read(ice, layout.configBase + 4), layoutWords[1]);
}

INSTANTIATE_TEST_SUITE_P(Generations, AdapterMcuTest, ::testing::Values(0, 1, 2));

}  // namespace
}  // namespace quillon::test
