// One row per family chip: the chip made from the family's catalogue part, with
// the flash image its family loads, through the adapter: download, erase, program
// scrambled, read back, and the chip's own memory checked.
#include "drivers/axf_image.hpp"
#include "sim/parts/part_chip.hpp"
#include "target/include/isp_regs.h"
#include "tests/drivers_axf/runner_fixture.hpp"

namespace quillon::test {
namespace {

struct FamilyRow {
  const char* family;  // the simulated family chip (sim::PartChip)
  const char* image;   // the flash image the family's host loads
  uint32_t reserved;   // the host's reserved area in front of the image
};

class FamilyChip : public RunnerTest, public ::testing::WithParamInterface<FamilyRow> {};

TEST_P(FamilyChip, DownloadEraseProgramVerify) {
  const FamilyRow& r = GetParam();
  if (!std::filesystem::exists(ImageFile(r.image))) GTEST_SKIP() << "target images not built";
  const std::optional<sim::ChipProfile> profile = sim::PartChip(r.family);
  ASSERT_TRUE(profile);
  drivers::AxfImage image;
  std::string error;
  ASSERT_TRUE(image.Load(ImageFile(r.image), false, &error)) << error;
  const drivers::FlashDevice fd = image.GetFlashDevice();
  ASSERT_FALSE(fd.sectors.empty());
  const sim::ChipRegion* aprom = profile->FindRegion("APROM");
  ASSERT_NE(aprom, nullptr);
  // The image's device starts where the chip's flash does, in the chip's pages
  // (one image serves the family's parts of every size).
  EXPECT_EQ(fd.devAdr, aprom->base);
  EXPECT_EQ(fd.sectors[0].szSector, aprom->pageSize);

  AttachChip(*profile);
  CAxf_M0 runner(ice_.get());
  ASSERT_TRUE(runner.LoadFile(ImageFile(r.image)));
  const uint8_t key[16] = {0x27, 0x18, 0x28, 0x18, 0x28, 0x45, 0x90, 0x45,
                           0x23, 0x53, 0x60, 0x28, 0x74, 0x71, 0x35, 0x26};
  const uint32_t unit = aprom->pageSize;
  const uint32_t start = aprom->base + unit, length = 3 * unit;
  try {
    ASSERT_TRUE(runner.DownloadToRam(0x20000000u, 0x8000u, 1024, r.reserved));
    ice_->Write_Block(runner.GetReservedAddress(), 16, key);  // as the key exchange leaves it
    for (uint8_t b : profile->unlockSequence) ice_->WriteMemWord(profile->peripheralBase + SYS_REG_REGLCTL, b);
    ASSERT_TRUE(chip_->Load(aprom->base, std::vector<uint8_t>(5 * unit, 0x00)));

    ASSERT_EQ(runner.Init(0, 0, 1), 0u);
    std::vector<uint32_t> pages;
    for (uint32_t a = start; a < start + length; a += unit) pages.push_back(a);
    ASSERT_EQ(runner.EraseSectorEx(pages.data(), uint32_t(pages.size()), 0, 0), 0u);
    EXPECT_EQ(chip_->Peek(start, length), std::vector<uint8_t>(length, 0xFF));
    EXPECT_EQ(chip_->Peek(start - 4, 4), std::vector<uint8_t>(4, 0x00));
    EXPECT_EQ(chip_->Peek(start + length, 4), std::vector<uint8_t>(4, 0x00));

    ASSERT_EQ(runner.Init(0, 0, 2), 0u);
    const auto data = RandomBytes(length, unit + 7);
    const uint32_t piece = std::min<uint32_t>({fd.szPage, unit, 0x1000u});
    for (uint32_t off = 0; off < length; off += piece)
      ASSERT_EQ(runner.ProgramPageEx(start + off, piece, data.data() + off, key), 0u) << off;
    EXPECT_EQ(chip_->Peek(start, length), data);

    ASSERT_EQ(runner.Init(0, 0, 4), 0u);
    std::vector<uint8_t> back(length);
    for (uint32_t off = 0; off < length; off += piece)
      ASSERT_EQ(runner.ReadPageEx(start + off, piece, back.data() + off, key), 0) << off;
    EXPECT_EQ(back, data);
  } catch (const CICEException& e) {
    FAIL() << e.GetText();
  }
}

INSTANTIATE_TEST_SUITE_P(
    Families, FamilyChip,
    ::testing::Values(FamilyRow{"Sylvex", "FlashAlgorithm_TavrelM0.a", 36},
                      FamilyRow{"Tazren_Fozrel", "FlashAlgorithm_Azkelor.a", 36},
                      FamilyRow{"Azkelor", "FlashAlgorithm_Azkelor.a", 36},
                      FamilyRow{"Axmoor", "FlashAlgorithm_Axmoor.a", 36},
                      FamilyRow{"Ryxvol", "FlashAlgorithm_Ryxvol.a", 36},
                      FamilyRow{"Bexlorn", "FlashAlgorithm_Bexlorn.a", 36},
                      FamilyRow{"Wexlor", "FlashAlgorithm_Wexlor.a", 36},
                      FamilyRow{"Rexmol", "FlashAlgorithm_Rexmol.a", 36},
                      FamilyRow{"Balqor", "FlashAlgorithm_Cazmir.a", 36},
                      FamilyRow{"Grizvo", "FlashAlgorithm_Cazmir_Grizvo.a", 36},
                      FamilyRow{"Zymvex", "FlashAlgorithm_Zymvex.a", 36},
                      FamilyRow{"Gluvex", "FlashAlgorithm_TavrelM23.a", 36},
                      FamilyRow{"Klozar", "FlashAlgorithm_Klozar_ROM.a", 36},
                      FamilyRow{"Pravex", "FlashAlgorithm_Pravex.a", 36},
                      FamilyRow{"Trezmo", "FlashAlgorithm_TavrelM4.a", 36},
                      FamilyRow{"Rozvek", "FlashAlgorithm_Rozvek.a", 36},
                      FamilyRow{"Wozrik", "FlashAlgorithm_Wozrik.a", 36},
                      FamilyRow{"Fyndor", "FlashAlgorithm_TavrelM4.a", 36},
                      FamilyRow{"Drazmir", "FlashAlgorithm_Drazmir.a", 36},
                      FamilyRow{"Vizmar", "FlashAlgorithm_Vizmar.a", 36},
                      FamilyRow{"Hozmar", "FlashAlgorithm_Hozmar.a", 36},
                      FamilyRow{"Ixtral", "FlashAlgorithm_Ixtral.a", 36},
                      FamilyRow{"Pexlor", "FlashAlgorithm_Pexlor.a", 36},
                      FamilyRow{"Quzane", "FlashAlgorithm_Quzane.a", 36},
                      FamilyRow{"Izmora", "FlashAlgorithm_Izmora.a", 36},
                      FamilyRow{"Jozrek", "FlashAlgorithm_Jozrek.a", 100},
                      FamilyRow{"Frazzik", "FlashAlgorithm_Jozrek.a", 100},
                      FamilyRow{"Krivax", "FlashAlgorithm_Krivax.a", 100},
                      FamilyRow{"Novrix", "FlashAlgorithm_Novrix.a", 100},
                      FamilyRow{"Ozlenar", "FlashAlgorithm_Ozlenar.a", 100},
                      FamilyRow{"Morzik", "FlashAlgorithm_Nyxar.a", 100},
                      FamilyRow{"Yoxmer", "FlashAlgorithm_Yoxmer.a", 100},
                      FamilyRow{"Nivzoran", "FlashAlgorithm_Yoxmer.a", 100},
                      FamilyRow{"Zelvix", "FlashAlgorithm_Zelvix.a", 100}),
    [](const auto& info) { return std::string(info.param.family); });

}  // namespace
}  // namespace quillon::test
