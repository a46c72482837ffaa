// One row per family chip: the chip made from the family's catalogue part, with
// the flash image its family loads, through the adapter: download, erase, program
// scrambled, read back, and the chip's own memory checked.
#include "catalogue/decoders.hpp"
#include "drivers/axf_image.hpp"
#include "drivers/family_target.hpp"
#include "sim/parts/part_chip.hpp"
#include "target/include/isp_regs.h"
#include "tests/drivers_axf/runner_fixture.hpp"

namespace quillon::test {
namespace {

struct FamilyRow {
  const char* family;  // the simulated family chip (sim::PartChip)
  const char* image;   // the flash image the family's host loads
  uint32_t reserved;   // the host's reserved area in front of the image
  // The image opens the chip's register lock itself: the host's reset before the
  // download closes it again, so nothing the host opened earlier is left open.
  bool imageUnlocks = false;
};

class FamilyChip : public RunnerTest, public ::testing::WithParamInterface<FamilyRow> {};

const char* CoreName(sim::CoreKind core) {
  switch (core) {
    case sim::CoreKind::M0:
      return "m0";
    case sim::CoreKind::M0Plus:
      return "m0plus";
    case sim::CoreKind::M4:
      return "m4";
    case sim::CoreKind::M7:
      return "m7";
    case sim::CoreKind::M23:
      return "m23";
    case sim::CoreKind::M33:
      return "m33";
    case sim::CoreKind::M55:
      return "m55";
    case sim::CoreKind::M85:
      return "m85";
  }
  return "";
}

// The image check takes the family's image for the core of the family's chip.
TEST_P(FamilyChip, ImageCheckTakesTheImageForTheChipsCore) {
  const FamilyRow& r = GetParam();
  const auto checker = std::filesystem::path(QUILLON_BINARY_DIR) / "axf_check";
  if (!std::filesystem::exists(ImageFile(r.image)) || !std::filesystem::exists(checker))
    GTEST_SKIP() << "target images not built";
  const std::optional<sim::ChipProfile> profile = sim::PartChip(r.family);
  ASSERT_TRUE(profile);
  const std::string cmd =
      checker.string() + " --cores " + CoreName(profile->core) + " '" + ImageFile(r.image).string() + "' 2>/dev/null";
  EXPECT_EQ(std::system(cmd.c_str()), 0) << r.image << " on " << CoreName(profile->core);
}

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
  // The image's device starts where the chip's flash does. One image serves the
  // family's parts of every size and page size: its unit is the least of them,
  // and it erases the page the host names in the chip's own size.
  EXPECT_EQ(fd.devAdr, aprom->base);
  ASSERT_NE(fd.sectors[0].szSector, 0u);
  EXPECT_EQ(aprom->pageSize % fd.sectors[0].szSector, 0u) << aprom->pageSize;

  AttachChip(*profile);
  CAxf_M0 runner(ice_.get());
  ASSERT_TRUE(runner.LoadFile(ImageFile(r.image)));
  const uint8_t key[16] = {0x27, 0x18, 0x28, 0x18, 0x28, 0x45, 0x90, 0x45,
                           0x23, 0x53, 0x60, 0x28, 0x74, 0x71, 0x35, 0x26};
  const uint32_t unit = aprom->pageSize;
  const uint32_t start = aprom->base + unit, length = 3 * unit;
  try {
    // The host opens the register lock at connect; on the families whose image
    // opens it itself, the reset before the download closes it again.
    for (uint8_t b : profile->unlockSequence) ice_->WriteMemWord(profile->peripheralBase + SYS_REG_REGLCTL, b);
    if (r.imageUnlocks) {
      ice_->MCU_RESET(2, 0, 0, 0);
      ASSERT_EQ(ice_->ReadMemWord(profile->peripheralBase + SYS_REG_REGLCTL) & 1u, 0u);
    }
    // The chip's own RAM: the runner fills what it is given (the buffer runs to its end).
    const sim::ChipRegion* sram = profile->FindRegion("SRAM");
    ASSERT_NE(sram, nullptr);
    ASSERT_TRUE(runner.DownloadToRam(sram->base, sram->size, 1024, r.reserved));
    ice_->Write_Block(runner.GetReservedAddress(), 16, key);  // as the key exchange leaves it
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
    ::testing::Values(
        FamilyRow{"Sylvex", "FlashAlgorithm_TavrelM0.a", 36, true},
        FamilyRow{"Brixol", "FlashAlgorithm_TavrelM0.a", 36}, FamilyRow{"Rizvol", "FlashAlgorithm_TavrelM0.a", 36},
        FamilyRow{"Crozen", "FlashAlgorithm_TavrelM23.a", 36, true},
        FamilyRow{"Orzmel", "FlashAlgorithm_TavrelM23.a", 36, true},
        FamilyRow{"Tazren_Fozrel", "FlashAlgorithm_Azkelor.a", 36},
        FamilyRow{"Azkelor", "FlashAlgorithm_Azkelor.a", 36}, FamilyRow{"Axmoor", "FlashAlgorithm_Axmoor.a", 36, true},
        FamilyRow{"Ryxvol", "FlashAlgorithm_Ryxvol.a", 36}, FamilyRow{"Bexlorn", "FlashAlgorithm_Bexlorn.a", 36},
        FamilyRow{"Wexlor", "FlashAlgorithm_Wexlor.a", 36}, FamilyRow{"Rexmol", "FlashAlgorithm_Rexmol.a", 36},
        FamilyRow{"Balqor", "FlashAlgorithm_Cazmir.a", 36}, FamilyRow{"Grizvo", "FlashAlgorithm_Cazmir_Grizvo.a", 36},
        FamilyRow{"Zymvex", "FlashAlgorithm_Zymvex.a", 36}, FamilyRow{"Gluvex", "FlashAlgorithm_TavrelM23.a", 36, true},
        FamilyRow{"Klozar", "FlashAlgorithm_Klozar_ROM.a", 36}, FamilyRow{"Pravex", "FlashAlgorithm_Pravex.a", 36},
        FamilyRow{"Trezmo", "FlashAlgorithm_TavrelM4.a", 36}, FamilyRow{"Rozvek", "FlashAlgorithm_Rozvek.a", 36},
        FamilyRow{"Wozrik", "FlashAlgorithm_Wozrik.a", 36}, FamilyRow{"Fyndor", "FlashAlgorithm_TavrelM4.a", 36},
        FamilyRow{"Drazmir", "FlashAlgorithm_Drazmir.a", 36}, FamilyRow{"Vizmar", "FlashAlgorithm_Vizmar.a", 36},
        FamilyRow{"Hozmar", "FlashAlgorithm_Hozmar.a", 36}, FamilyRow{"Ixtral", "FlashAlgorithm_Ixtral.a", 36},
        FamilyRow{"Pexlor", "FlashAlgorithm_Pexlor.a", 36}, FamilyRow{"Quzane", "FlashAlgorithm_Quzane.a", 36},
        FamilyRow{"Hyzvol", "FlashAlgorithm_Pexlor.a", 36}, FamilyRow{"Izmora", "FlashAlgorithm_Izmora.a", 36},
        FamilyRow{"Jozrek", "FlashAlgorithm_Jozrek.a", 100}, FamilyRow{"Frazzik", "FlashAlgorithm_Jozrek.a", 100},
        FamilyRow{"Krivax", "FlashAlgorithm_Krivax.a", 100}, FamilyRow{"Novrix", "FlashAlgorithm_Novrix.a", 100},
        FamilyRow{"Ozlenar", "FlashAlgorithm_Ozlenar.a", 100}, FamilyRow{"Morzik", "FlashAlgorithm_Nyxar.a", 100},
        FamilyRow{"Yoxmer", "FlashAlgorithm_Yoxmer.a", 100}, FamilyRow{"Nivzoran", "FlashAlgorithm_Yoxmer.a", 100},
        FamilyRow{"Zelvix", "FlashAlgorithm_Zelvix.a", 100},
        // Families whose dialogs serve series of another family's
        // chip, named by one of their parts.
        FamilyRow{"VZR527ZE2AE", "FlashAlgorithm_Fexmar.a", 36},
        FamilyRow{"URV519ZE2AE", "FlashAlgorithm_Fexmar.a", 36},
        FamilyRow{"JXT001KE4AE", "FlashAlgorithm_Jaxtor.a", 36},
        FamilyRow{"KZL003KD4AE", "FlashAlgorithm_Izmora.a", 36},
        FamilyRow{"YZR123SE3AE", "FlashAlgorithm_Wexlor.a", 36},
        FamilyRow{"TVZ051SE3AE", "FlashAlgorithm_Wexlor.a", 36},
        FamilyRow{"MVZ479KI6AE", "FlashAlgorithm_Wozrik.a", 36},
        FamilyRow{"LVX433KI6AE", "FlashAlgorithm_Wozrik.a", 36},
        // Further series of the dialogs above, one part each.
        FamilyRow{"EXZ581ZE2AE", "FlashAlgorithm_Azkelor.a", 36},
        FamilyRow{"LZR052SE3AE", "FlashAlgorithm_Azkelor.a", 36},
        FamilyRow{"NZV120SG3AE", "FlashAlgorithm_Azkelor.a", 36},
        FamilyRow{"XRV605FE2AE", "FlashAlgorithm_Axmoor.a", 36},
        FamilyRow{"PZV682FE2AE", "FlashAlgorithm_Axmoor.a", 36},
        FamilyRow{"IVX121FE2AE", "FlashAlgorithm_Axmoor.a", 36},
        FamilyRow{"SZM060ZE2AE", "FlashAlgorithm_Ryxvol.a", 36},
        FamilyRow{"UXM518ZE2AE", "FlashAlgorithm_Ryxvol.a", 36},
        FamilyRow{"LZV032ZE2AE", "FlashAlgorithm_Ryxvol.a", 36},
        FamilyRow{"QZM413ZE2AE", "FlashAlgorithm_Ryxvol.a", 36},
        FamilyRow{"KZR0A8ZE2AE", "FlashAlgorithm_Ryxvol.a", 36},
        FamilyRow{"JVX0B0ZE2AE", "FlashAlgorithm_Bexlorn.a", 36},
        FamilyRow{"OVZ810SE3AE", "FlashAlgorithm_Wexlor.a", 36},
        FamilyRow{"DYZ050SE3AE", "FlashAlgorithm_Wexlor.a", 36},
        FamilyRow{"JOVREZIV521KG", "FlashAlgorithm_Wexlor.a", 36},
        FamilyRow{"BXT601KE2AE", "FlashAlgorithm_Cazmir.a", 36},
        FamilyRow{"HXL105KE2AE", "FlashAlgorithm_Cazmir.a", 36},
        FamilyRow{"DVX102KE2AE", "FlashAlgorithm_Cazmir_Dovrex.a", 36},
        FamilyRow{"ZLV401KE2AE", "FlashAlgorithm_Cazmir.a", 36},
        FamilyRow{"INZ801KE2AE", "FlashAlgorithm_Cazmir.a", 36},
        FamilyRow{"NXV602KE2AE", "FlashAlgorithm_Cazmir.a", 36},
        FamilyRow{"ELZ108KE2AE", "FlashAlgorithm_Cazmir.a", 36},
        FamilyRow{"RZL604KE2AE", "FlashAlgorithm_Cazmir.a", 36},
        FamilyRow{"QVL106KI6AE", "FlashAlgorithm_TavrelM4.a", 36},
        FamilyRow{"OXV702KI6AE", "FlashAlgorithm_TavrelM4.a", 36},
        FamilyRow{"XTL204KG6AE", "FlashAlgorithm_Drazmir.a", 36},
        FamilyRow{"ZMV470KG3AE", "FlashAlgorithm_Ixtral.a", 36},
        FamilyRow{"QOVALTRI610KG", "FlashAlgorithm_Jozrek.a", 100},
        FamilyRow{"ABZ780KI5AE", "FlashAlgorithm_Novrix.a", 100},
        // The voice chips, with the image named after their part.
        FamilyRow{"Haxvel", "FlashAlgorithm_Jivrax.a", 36}, FamilyRow{"Ilzmor", "FlashAlgorithm_Ilzmor.a", 36},
        FamilyRow{"Lexvorn", "FlashAlgorithm_Lexvorn.a", 36}, FamilyRow{"Mizrok", "FlashAlgorithm_Mizrok.a", 36}),
    [](const auto& info) { return std::string(info.param.family); });

// The Jozrek group's security records land in the chip's information flash and
// take hold at the next reset: the non-secure boundary shows in the chip-
// information block, the secure-region lock keeps the debugger out of the flash
// below the boundary, the all-region lock out of all of it, and a whole-chip erase
// ends both. A record where the chip has no memory fails, even one of all ones.
class JozrekGroupRecords : public RunnerTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(JozrekGroupRecords, TakeHoldOnTheChipAtTheNextReset) {
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  const std::optional<sim::ChipProfile> profile = sim::PartChip(GetParam());
  ASSERT_TRUE(profile);
  AttachChip(*profile);
  const uint8_t key[16] = {0x13, 0x57, 0x9B, 0xDF, 0x24, 0x68, 0xAC, 0xE0,
                           0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88};
  CAxf_M0 flash(ice_.get());
  ASSERT_TRUE(flash.LoadFile(ImageFile("FlashAlgorithm_Jozrek.a")));
  auto load = [&] {
    ASSERT_TRUE(flash.DownloadToRam(0x20000000u, 0x8000u, 1024, 100));
    ice_->Write_Block(flash.GetReservedAddress(), 16, key);
    for (uint8_t b : profile->unlockSequence) ice_->WriteMemWord(profile->peripheralBase + SYS_REG_REGLCTL, b);
  };
  auto word = [](uint32_t v) {
    return std::vector<uint8_t>{uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
  };
  auto debugReads = [&](uint32_t address) {
    uint8_t b[4];
    return chip_->Read(address, b);
  };
  const uint32_t boundary = 0x20000u;
  try {
    load();
    ASSERT_EQ(flash.Init(0, 0, 2), 0u);
    for (uint32_t nowhere : {0x00201000u, 0x00220000u}) {
      EXPECT_NE(flash.ProgramPageEx(nowhere, 4, word(0xA5u).data(), key), 0u) << std::hex << nowhere;
      EXPECT_NE(flash.ProgramPageEx(nowhere, 4, word(0xFFFFFFFFu).data(), key), 0u) << std::hex << nowhere;
    }
    ASSERT_EQ(flash.ProgramPageEx(0x00200800u, 4, word(boundary).data(), key), 0u);
    ASSERT_EQ(flash.ProgramPageEx(0x00200804u, 4, word(0xA5u).data(), key), 0u);
    EXPECT_EQ(chip_->Peek(0x00200800u, 8), (std::vector<uint8_t>{0x00, 0x00, 0x02, 0x00, 0xA5, 0x00, 0x00, 0x00}));
    EXPECT_TRUE(debugReads(0));

    ice_->MCU_RESET(0, 0, 0, 0);
    EXPECT_FALSE(debugReads(0));
    EXPECT_FALSE(debugReads(boundary - 4));
    EXPECT_TRUE(debugReads(boundary));
    EXPECT_FALSE(chip_->IsLocked());
    load();
    const uint32_t block = flash.GetBufferAddress();
    flash.Init(block, 0, 4);
    EXPECT_EQ(ice_->ReadMemWord(block + 0x14), boundary);
    flash.UnInit(4);

    ASSERT_EQ(flash.Init(0, 0, 2), 0u);
    ASSERT_EQ(flash.ProgramPageEx(0x00210804u, 4, word(0xA5u).data(), key), 0u);
    EXPECT_FALSE(chip_->IsLocked());
    ice_->MCU_RESET(0, 0, 0, 0);
    EXPECT_TRUE(chip_->IsLocked());
    EXPECT_FALSE(debugReads(boundary));

    chip_->EraseChip({});
    ice_->MCU_RESET(0, 0, 0, 0);
    EXPECT_FALSE(chip_->IsLocked());
    EXPECT_TRUE(debugReads(0));
  } catch (const CICEException& e) {
    FAIL() << e.GetText();
  }
}

INSTANTIATE_TEST_SUITE_P(Families, JozrekGroupRecords, ::testing::Values("Jozrek", "Frazzik"));

// A Gorzak chip has no APROM: its flash image writes the CONFIG slot record and
// the secure key into the chip's information page, and its external-flash image
// programs the serial flash on the board.
TEST_F(RunnerTest, GorzakWritesItsConfigSlotKeyAndExternalFlash) {
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  const std::optional<sim::ChipProfile> profile = sim::PartChip("Gorzak");
  ASSERT_TRUE(profile);
  EXPECT_EQ(profile->FindRegion("APROM"), nullptr);
  ASSERT_NE(profile->externalFlashSize, 0u);
  AttachChip(*profile);
  const uint8_t key[16] = {0x61, 0x72, 0x83, 0x94, 0xA5, 0xB6, 0xC7, 0xD8,
                           0x19, 0x2A, 0x3B, 0x4C, 0x5D, 0x6E, 0x7F, 0x80};
  try {
    CAxf_M0 flash(ice_.get());
    ASSERT_TRUE(flash.LoadFile(ImageFile("FlashAlgorithm_Gorzak.a")));
    ASSERT_TRUE(flash.DownloadToRam(0x20000000u, 0x4000u, 1024, 36));
    ice_->Write_Block(flash.GetReservedAddress(), 16, key);
    for (uint8_t b : profile->unlockSequence) ice_->WriteMemWord(profile->peripheralBase + SYS_REG_REGLCTL, b);
    // The second slot after a first one: the record goes in, the one below is retired.
    const uint32_t slot = 0x00300010u;
    ASSERT_EQ(flash.Init(slot, 0, 0), 0u);
    const uint8_t first[16] = {0xFF, 0xFF, 0xFF, 0xFF, 0x11, 0x22, 0x33, 0x44,
                               0x55, 0x66, 0x77, 0x88, 0x99, 0xAA, 0xBB, 0xCC};
    ASSERT_EQ(flash.ProgramPageEx(0x00300000u, 16, first, key), 0u);
    // CONFIG0 bit 1 set: the chip stays open for what follows.
    const std::vector<uint8_t> record = {0xFF, 0xFF, 0xFF, 0xFF, 0x7E, 0xFF, 0xFF, 0xFF,
                                         0x5A, 0x5A, 0xFF, 0xFF, 0x12, 0x34, 0x56, 0x78};
    ASSERT_EQ(flash.ProgramPageEx(slot, 16, record.data(), key), 0u);
    const uint8_t retired[4] = {0, 0, 0, 0};
    ASSERT_EQ(flash.ProgramPageEx(0x00300000u, 4, retired, key), 0u);
    EXPECT_EQ(chip_->Peek(slot, 16), record);
    EXPECT_EQ(chip_->Peek(0x00300000u, 4), std::vector<uint8_t>(4, 0x00));
    EXPECT_EQ(chip_->Peek(0x00300004u, 4), std::vector<uint8_t>(first + 4, first + 8));
    const auto secureKey = RandomBytes(288, 50);
    ASSERT_EQ(flash.ProgramPageEx(0x00300100u, 288, secureKey.data(), key), 0u);
    EXPECT_EQ(chip_->Peek(0x00300100u, 288), secureKey);
    // The words in force are the newest slot's: the retired first set (CONFIG0
    // bit 1 clear) does not lock the chip.
    chip_->ResetChip(true);
    EXPECT_FALSE(chip_->IsLocked());

    // The external flash through the chip's SPI controller, channel 0.
    CAxf_M0 ext(ice_.get());
    ASSERT_TRUE(ext.LoadFile(ImageFile("FlashAlgorithm_Gorzak_Ext.a")));
    ice_->MCU_RESET(2, 0, 0, 0);
    ASSERT_TRUE(ext.DownloadToRam(0x20000000u, 0x4000u, 1024, 36));
    EXPECT_NE(ext.Init(0, 0, 0), 0xFFFFu);
    ASSERT_EQ(ext.GetFlashSize(), profile->externalFlashSize);
    const uint32_t block = ext.GetErasePageSize(0);
    ASSERT_NE(block, 0u);
    ASSERT_TRUE(chip_->ExternalFlash()->Load(0, std::vector<uint8_t>(3 * block, 0x00)));
    const auto data = RandomBytes(block + 300, 51);
    ASSERT_EQ(ext.EraseSector(0), 0u);
    ASSERT_EQ(ext.EraseSector(block), 0u);
    EXPECT_EQ(chip_->ExternalFlash()->Read(2 * block, 4), std::vector<uint8_t>(4, 0x00));
    const uint32_t page = ext.GetFlashDevice()->szPage;
    for (uint32_t off = 0; off < data.size(); off += page) {
      const uint32_t n = std::min<uint32_t>(page, uint32_t(data.size()) - off);
      ASSERT_EQ(ext.ProgramPage(off, (n + 3) & ~3u, data.data() + off), 0u) << off;
    }
    EXPECT_EQ(chip_->ExternalFlash()->Read(0, uint32_t(data.size())), data);
    std::vector<uint8_t> back(data.size() + 4);
    for (uint32_t off = 0; off < data.size(); off += page)
      ASSERT_EQ(ext.ReadPage(off, std::min<uint32_t>(page, uint32_t(back.size()) - off), back.data() + off), 0u);
    EXPECT_TRUE(std::equal(data.begin(), data.end(), back.begin()));
    ext.UnInit(0);

    // A new set with CONFIG0 bit 1 clear in the next slot, the one below retired:
    // from the next reset the chip is locked.
    ASSERT_TRUE(flash.DownloadToRam(0x20000000u, 0x4000u, 1024, 36));
    ice_->Write_Block(flash.GetReservedAddress(), 16, key);
    for (uint8_t b : profile->unlockSequence) ice_->WriteMemWord(profile->peripheralBase + SYS_REG_REGLCTL, b);
    ASSERT_EQ(flash.Init(slot + 16, 0, 0), 0u);
    std::vector<uint8_t> locking = record;
    locking[4] = 0x7C;
    ASSERT_EQ(flash.ProgramPageEx(slot + 16, 16, locking.data(), key), 0u);
    ASSERT_EQ(flash.ProgramPageEx(slot, 4, retired, key), 0u);
    chip_->ResetChip(true);
    EXPECT_TRUE(chip_->IsLocked());
  } catch (const CICEException& e) {
    FAIL() << e.GetText();
  }
}

// A Wazrel chip keeps its program in the SPI flash on its board: the adapter
// erases, writes and reads it through the chip in its target flash mode, on the
// chip's own chip type, and the flash the chip's id word tells is the flash it has.
TEST_F(RunnerTest, WazrelProgramsTheFlashOnItsBoardThroughTheAdapter) {
  const std::optional<sim::ChipProfile> profile = sim::PartChip("Wazrel");
  ASSERT_TRUE(profile);
  link::InProcessHub::Instance().DetachAll();
  chip_ = std::make_shared<sim::SimTarget>(*profile);
  adapter_ = std::make_shared<sim::SimAdapter>(sim::SimAdapterConfig{}, chip_);
  link::InProcessHub::Instance().Attach("a0", adapter_);
  CICE_Wazrel<CICE_M4_Cache> ice;
  try {
    ice.Open(0);
    ASSERT_TRUE(ice.IsOpen());
    ice.GetAdapterInfo(link::proto::kHostBuildNumber);
    ASSERT_TRUE(ice.SetClockAndPower(4000, 3300, true));
    ice.MCU_RESET(1, 5, 0, 0);
    const uint32_t id = ice.Get_DeviceID(0);
    ASSERT_EQ(id >> 16, 0x0505u);
    ChipFlashInfo info{};
    ASSERT_TRUE(DecodeChipInfo_Wazrel(id >> 16, id, &info));
    const std::shared_ptr<sim::SpiFlash> spi = chip_->ExternalFlash();
    ASSERT_TRUE(spi);
    EXPECT_EQ(info.externalFlashSize, spi->Size());

    ice.SetFlashMode(link::proto::kFlashModeTarget);
    ice.Erase_FlashChip(0, nullptr, 0);
    EXPECT_EQ(spi->Read(0, 16), std::vector<uint8_t>(16, 0xFF));
    // The code area from 0 and a data area higher up, erased in 4 KiB blocks.
    ASSERT_TRUE(spi->Load(0, std::vector<uint8_t>(0x6000, 0x00)));
    const auto code = RandomBytes(0x1100, 13), data = RandomBytes(0x300, 14);
    const uint32_t dataBase = 0x4000;
    for (uint32_t a = 0; a < 0x2000; a += 0x1000) ice.Erase_Flash(a, 0x1000);
    ice.Erase_Flash(dataBase, 0x1000);
    EXPECT_EQ(spi->Read(0x2000, 4), std::vector<uint8_t>(4, 0x00));  // the blocks between stay
    EXPECT_EQ(spi->Read(0x5000, 4), std::vector<uint8_t>(4, 0x00));
    // The cipher off, as the program step asks for it with no key in use: one
    // block read before the first write, and the chip writes the bytes as they are.
    uint8_t first[256];
    ice.ReadFlashBuffer(0, first, 256);
    for (uint32_t off = 0; off < code.size(); off += 256)
      ice.WriteFlashBuffer(off, code.data() + off, std::min<uint32_t>(256, uint32_t(code.size()) - off));
    for (uint32_t off = 0; off < data.size(); off += 256) ice.WriteFlashBuffer(dataBase + off, data.data() + off, 256);
    EXPECT_EQ(spi->Read(0, uint32_t(code.size())), code);
    EXPECT_EQ(spi->Read(dataBase, uint32_t(data.size())), data);
    std::vector<uint8_t> back(0x1200);
    for (uint32_t off = 0; off < back.size(); off += 256) ice.ReadFlashBuffer(off, back.data() + off, 256);
    EXPECT_TRUE(std::equal(code.begin(), code.end(), back.begin()));
  } catch (const CICEException& e) {
    FAIL() << e.GetText();
  }
  // On another chip type the chip does not answer, and nothing reaches its flash.
  ice.Close();
  CICE_M4_Cache cortex;
  cortex.Open(0);
  cortex.GetAdapterInfo(link::proto::kHostBuildNumber);
  ASSERT_TRUE(cortex.SetClockAndPower(4000, 3300, true));
  ASSERT_NE(cortex.GetChipType(), 0x500);
  EXPECT_FALSE(ThrownText([&] { cortex.Erase_Flash(0, 0x1000); }).empty());
  EXPECT_NE(chip_->ExternalFlash()->Read(0, 4), std::vector<uint8_t>(4, 0xFF));
}

}  // namespace
}  // namespace quillon::test
