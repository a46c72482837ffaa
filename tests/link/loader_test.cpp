#include <gtest/gtest.h>

#include "link/ld_usb_hid.hpp"
#include "sim_fixture.hpp"

namespace quillon::test {
namespace {

TEST(LoaderVersionTest, CapabilitiesByVersionByte) {
  struct Case {
    uint8_t v;
    bool has;
  };
  const Case cases[] = {{0x00, false}, {0x10, false}, {0x1F, false}, {0x20, true},
                        {0x21, false}, {0x2F, false}, {0x30, true},  {0xFF, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.v));
    EXPECT_EQ(LoaderHasChipIdQuery(c.v), c.has);
    EXPECT_EQ(LoaderHasChecksumWrite(c.v), c.has);
    EXPECT_EQ(LoaderHasAutoReconnect(c.v), c.has);
  }
}

TEST(LoaderSumTest, WrapsAtSixteenBitsWithoutADevice) {
  std::vector<uint8_t> d(300, 0xFF);  // 300 * 255 = 76500 -> 0x2AD4 after wrapping
  EXPECT_EQ(LDUsbHid::ByteSum(d.data(), d.size()), 76500 % 65536);
  EXPECT_EQ(LDUsbHid::ByteSum(nullptr, 0), 0);
}

class LoaderTest : public HubFixture {};

TEST_F(LoaderTest, NoLoaderMeansNotOpen) {
  AddAdapter("a");  // running its application, not its loader
  LDUsbHid ld;
  EXPECT_FALSE(ld.Open(nullptr));
  EXPECT_FALSE(ld.IsOpen());
  EXPECT_EQ(ThrownText([&] { ld.Sync(); }), "There is no Varrow connected to a USB port.");
}

// The firmware update at link level: into the loader, rewrite its configuration
// (it comes back), write the image, check the sum, run the new application.
TEST_F(LoaderTest, FirmwareRoundTrip) {
  sim::SimAdapterConfig cfg;
  cfg.generation = 1;
  auto a = AddAdapter("a", cfg);
  CICE ice;
  ice.Open(0);
  ice.RebootAdapter(1, 1);

  LDUsbHid ld;
  ASSERT_TRUE(ld.Open());
  ld.Sync();
  EXPECT_EQ(ld.GetDeviceId(), link::proto::kProductIdGen1);
  uint8_t version = ld.GetVersion();
  ASSERT_TRUE(LoaderHasChipIdQuery(version));
  EXPECT_EQ(ld.GetChipId(), link::proto::mcu::LayoutFor(1).deviceId);
  uint32_t config[14];
  ld.ReadConfig(config);
  config[1] = 0x1000;
  ld.WriteConfig(config);
  ld.RunAfterConfig();
  EXPECT_FALSE(ld.IsOpen());
  ASSERT_TRUE(ld.Open());  // the loader is back with the new configuration
  uint32_t again[14];
  ld.ReadConfig(again);
  EXPECT_EQ(again[1], 0x1000u);

  std::vector<uint8_t> image(1000);
  for (std::size_t i = 0; i < image.size(); ++i) image[i] = static_cast<uint8_t>(i * 31);
  ld.SetFlashSize(64 * 1024);
  uint32_t offset = 0;
  int calls = 0;
  while (offset < image.size()) {
    uint32_t taken = 0;
    ld.WriteFlash(0, static_cast<uint32_t>(image.size()), offset, image.data() + offset, &taken);
    ASSERT_GT(taken, 0u);
    offset += taken;
    ++calls;
  }
  EXPECT_GT(calls, 1);  // the loader takes the image in pieces
  uint16_t sum = LDUsbHid::ByteSum(image.data(), image.size());
  ld.WriteChecksum(static_cast<uint32_t>(image.size()), sum);
  EXPECT_EQ(ld.ReadChecksum(0, static_cast<uint32_t>(image.size())), sum);
  EXPECT_EQ(a->McuBytes(0, static_cast<uint32_t>(image.size())), image);
  ld.RunApplication();
  EXPECT_FALSE(a->InLoader());

  ice.Open(0);
  ASSERT_TRUE(ice.IsOpen());
  EXPECT_EQ(ice.GetAdapterInfo(8062), cfg.firmwareVersion);
}

TEST_F(LoaderTest, ImageLargerThanTheFlashIsRefused) {
  sim::SimAdapterConfig cfg;
  cfg.startInLoader = true;
  AddAdapter("a", cfg);
  LDUsbHid ld;
  ASSERT_TRUE(ld.Open());
  ld.SetFlashSize(512);
  std::vector<uint8_t> image(1024, 1);
  uint32_t taken = 0;
  EXPECT_EQ(ThrownText([&] { ld.WriteFlash(0, 1024, 0, image.data(), &taken); }),
            "Loader: image larger than the flash!");
}

}  // namespace
}  // namespace quillon::test
