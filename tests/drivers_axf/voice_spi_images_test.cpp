// Every image the voice dialogs load for the SPI flash on the board, on the chip
// of a part that loads it: the SPIFlash set-up's steps (reset, download, Init with
// 4, the size the flash reports, its erase unit), then erase, program and read
// back through the image, with the flash on the board checked byte for byte.
#include "drivers/axf_image.hpp"
#include "sim/parts/part_chip.hpp"
#include "tests/drivers_axf/runner_fixture.hpp"

namespace quillon::test {
namespace {

struct VoiceSpiRow {
  const char* chip;  // a part that loads the image (sim::PartChip)
  const char* part;  // the algorithm part in the image's name
  const char* device;
};

std::string ImageName(const VoiceSpiRow& r) {
  return std::string("FlashAlgorithm_") + r.part + "_SPIFlash_" + r.device + ".a";
}

// The Haxvel dialog names its Jivrax and Ilzmor parts' SPI images after Jivrax and
// reaches SPI0 devices 1 and 2 and the boot SPI; the Klozar dialog names its parts
// Lexvorn or Mizrok and reaches all four devices.
std::vector<VoiceSpiRow> Rows() {
  std::vector<VoiceSpiRow> rows;
  for (const char* d : {"SPI0Device1", "SPI0Device2", "SPI1Device1"}) rows.push_back({"Haxvel", "Jivrax", d});
  rows.push_back({"Ilzmor", "Jivrax", "SPI0Device1"});
  for (const char* part : {"Lexvorn", "Mizrok"})
    for (const char* d : {"SPI0Device1", "SPI0Device2", "SPI1Device1", "SPI1Device2"}) rows.push_back({part, part, d});
  return rows;
}

// The device select an image drives: SPI0 devices 1 and 2, then SPI1's.
int DeviceSelect(const std::string& device) { return (device[3] - '0') * 2 + (device[10] - '1'); }

class VoiceSpiImage : public RunnerTest, public ::testing::WithParamInterface<VoiceSpiRow> {};

// A board whose flash hangs on another device answers the image with nothing.
TEST_P(VoiceSpiImage, FindsNothingOnAnotherDevice) {
  const VoiceSpiRow& r = GetParam();
  const std::string image = ImageName(r);
  if (!std::filesystem::exists(ImageFile(image))) GTEST_SKIP() << "target images not built";
  std::optional<sim::ChipProfile> profile = sim::PartChip(r.chip);
  ASSERT_TRUE(profile);
  profile->externalFlashPinSet = (DeviceSelect(r.device) + 1) % 4;
  const sim::ChipRegion* sram = profile->FindRegion("SRAM");
  ASSERT_NE(sram, nullptr);
  AttachChip(*profile);
  if (!chip_->ExternalFlash()) {
    ASSERT_TRUE(chip_->AttachExternalFlash(std::make_shared<sim::SpiFlash>(0x200000u)));
  }
  try {
    CAxf_M0 ext(ice_.get());
    ASSERT_TRUE(ext.LoadFile(ImageFile(image)));
    ice_->MCU_RESET(0, 0, 0, 0);
    ASSERT_TRUE(ext.DownloadToRam(sram->base, sram->size, 1024, 36));
    EXPECT_EQ(ext.Init(0, 0, 4), 0xFFFFu);
    EXPECT_EQ(ext.GetFlashSize(), 0u);
  } catch (const CICEException& e) {
    FAIL() << e.GetText();
  }
}

TEST_P(VoiceSpiImage, ProgramsTheFlashOnTheBoard) {
  const VoiceSpiRow& r = GetParam();
  const std::string image = ImageName(r);
  if (!std::filesystem::exists(ImageFile(image))) GTEST_SKIP() << "target images not built";
  std::optional<sim::ChipProfile> profile = sim::PartChip(r.chip);
  ASSERT_TRUE(profile);
  // The board's flash on the image's own device.
  profile->externalFlashPinSet = DeviceSelect(r.device);
  const sim::ChipRegion* sram = profile->FindRegion("SRAM");
  ASSERT_NE(sram, nullptr);
  AttachChip(*profile);
  // The Haxvel parts tell no SPI flash of their own; their dialog measures the one
  // on the board through the image.
  if (!chip_->ExternalFlash()) {
    ASSERT_TRUE(chip_->AttachExternalFlash(std::make_shared<sim::SpiFlash>(0x200000u)));
  }
  const std::shared_ptr<sim::SpiFlash> flash = chip_->ExternalFlash();
  try {
    CAxf_M0 ext(ice_.get());
    ASSERT_TRUE(ext.LoadFile(ImageFile(image)));
    ice_->MCU_RESET(0, 0, 0, 0);
    ASSERT_TRUE(ext.DownloadToRam(sram->base, sram->size, 1024, 36));
    EXPECT_NE(ext.Init(0, 0, 4), 0xFFFFu);
    ASSERT_EQ(ext.GetFlashSize(), flash->Size());
    const uint32_t block = ext.GetErasePageSize(0);
    ASSERT_NE(block, 0u);
    // Two blocks high in the flash, between blocks that must stay.
    const uint32_t at = flash->Size() - 4 * block;
    ASSERT_TRUE(flash->Load(at - block, std::vector<uint8_t>(5 * block, 0x00)));
    ASSERT_EQ(ext.EraseSector(at), 0u);
    ASSERT_EQ(ext.EraseSector(at + block), 0u);
    EXPECT_EQ(flash->Read(at, 2 * block), std::vector<uint8_t>(2 * block, 0xFF));
    EXPECT_EQ(flash->Read(at - 4, 4), std::vector<uint8_t>(4, 0x00));
    EXPECT_EQ(flash->Read(at + 2 * block, 4), std::vector<uint8_t>(4, 0x00));
    const auto data = RandomBytes(block + 300, at);
    const uint32_t page = ext.GetFlashDevice()->szPage;
    for (uint32_t off = 0; off < data.size(); off += page) {
      const uint32_t n = std::min<uint32_t>(page, uint32_t(data.size()) - off);
      ASSERT_EQ(ext.ProgramPage(at + off, (n + 3) & ~3u, data.data() + off), 0u) << off;
    }
    EXPECT_EQ(flash->Read(at, uint32_t(data.size())), data);
    std::vector<uint8_t> back(data.size() + 4);
    for (uint32_t off = 0; off < data.size(); off += page)
      ASSERT_EQ(ext.ReadPage(at + off, std::min<uint32_t>(page, uint32_t(back.size()) - off), back.data() + off), 0u);
    EXPECT_TRUE(std::equal(data.begin(), data.end(), back.begin()));
    ext.UnInit(0);
  } catch (const CICEException& e) {
    FAIL() << e.GetText();
  }
}

INSTANTIATE_TEST_SUITE_P(VoiceDialogs, VoiceSpiImage, ::testing::ValuesIn(Rows()), [](const auto& info) {
  return std::string(info.param.chip) + "_" + info.param.part + "_" + info.param.device;
});

}  // namespace
}  // namespace quillon::test
