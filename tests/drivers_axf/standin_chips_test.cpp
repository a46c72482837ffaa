// Every stand-in flash image on a simulated chip of its family's kind (the core its
// chips have, the controller where they keep it), through the adapter: download,
// erase, program scrambled, verify, with the chip's own memory checked, and the
// family's pseudo-address record landing in the chip.
#include "drivers/axf_image.hpp"
#include "tests/drivers_axf/runner_fixture.hpp"

namespace quillon::test {
namespace {

constexpr uint32_t P4 = 0x40000000u, P5 = 0x50000000u;
const std::vector<uint8_t> kNoLock;
const std::vector<uint8_t> kLockA{0x59, 0x16, 0x88};
const std::vector<uint8_t> kLockB{0x20, 0x37, 0x66};

struct ChipRow {
  const char* name;
  const char* image;
  sim::CoreKind core;
  uint32_t peripheralBase;
  uint32_t ispOffset;                // the controller's place in the system window
  const std::vector<uint8_t>* lock;  // the register lock in front of the controller
  bool hostUnlocks;                  // the family's host opens it before the algorithm runs
  bool newLayoutMarker;              // 0x20171011 at 0x40003FFC
  uint32_t reserved;
  uint32_t record, recordSize;  // one pseudo-address record (0: none)
};

sim::ChipProfile ChipFor(const ChipRow& r, const drivers::FlashDevice& fd) {
  using sim::CoreKind;
  sim::ChipProfile p;
  switch (r.core) {
    case CoreKind::M0:
    case CoreKind::M0Plus:
      p = sim::ProfileCortexM0();
      break;
    case CoreKind::M4:
    case CoreKind::M7:
      p = sim::ProfileCortexM4();
      break;
    case CoreKind::M23:
      p = sim::ProfileCortexM23();
      break;
    case CoreKind::M33:
      p = sim::ProfileCortexM33();
      break;
    case CoreKind::M55:
      p = sim::ProfileCortexM55();
      break;
    case CoreKind::M85:
      p = sim::ProfileCortexM85();
      break;
  }
  p.core = r.core;
  p.dpm = false;
  p.peripheralBase = r.peripheralBase;
  p.busPeripheralBase = r.peripheralBase == P5 ? P4 : 0;
  p.ispBase = r.peripheralBase + r.ispOffset;
  p.unlockSequence = *r.lock;
  p.ispNeedsUnlock = !r.lock->empty();
  p.fixedWords.clear();
  if (r.newLayoutMarker) p.fixedWords.push_back({0x40003FFCu, 0x20171011u});
  const uint32_t unit = fd.sectors[0].szSector;
  p.regions = {{"CONFIG", 0x00300000u, 0x1000u, 0x1000u, sim::RegionKind::Config},
               {"SRAM", 0x20000000u, 0x10000u, 0, sim::RegionKind::Ram}};
  // An external-flash image's device is a serial flash on the board.
  if (fd.devAdr >= 0x80000000u)
    p.externalFlashSize = 0x400000u;
  else
    p.regions.push_back({"APROM", fd.devAdr, std::min<uint32_t>(fd.szDev, 0x40000u), unit, sim::RegionKind::Flash});
  if (r.record && (r.record & ~0xFFFu) != 0x00300000u)
    p.regions.push_back({"INFO", r.record & ~0xFFFu, 0x1000u, 0x1000u, sim::RegionKind::Config});
  p.configBase = 0x00300000u;
  return p;
}

class StandInChip : public RunnerTest, public ::testing::WithParamInterface<ChipRow> {};

TEST_P(StandInChip, DownloadEraseProgramVerifyOnTheChip) {
  const ChipRow& r = GetParam();
  if (!std::filesystem::exists(ImageFile(r.image))) GTEST_SKIP() << "target images not built";
  drivers::AxfImage image;
  std::string error;
  ASSERT_TRUE(image.Load(ImageFile(r.image), false, &error)) << error;
  const drivers::FlashDevice fd = image.GetFlashDevice();
  ASSERT_FALSE(fd.sectors.empty());
  AttachChip(ChipFor(r, fd));
  CAxf_M0 runner(ice_.get());
  ASSERT_TRUE(runner.LoadFile(ImageFile(r.image)));
  const uint8_t key[16] = {0x31, 0x41, 0x59, 0x26, 0x53, 0x58, 0x97, 0x93,
                           0x23, 0x84, 0x62, 0x64, 0x33, 0x83, 0x27, 0x95};
  const uint32_t unit = fd.sectors[0].szSector;
  const uint32_t start = fd.devAdr + unit, length = 3 * unit;
  const bool external = fd.devAdr >= 0x80000000u;  // answers Init with its device
  // The device's memory: the chip's flash, or the serial flash from its start.
  auto peek = [&](uint32_t address, uint32_t n) {
    return external ? chip_->ExternalFlash()->Read(address - fd.devAdr, n) : chip_->Peek(address, n);
  };
  auto init = [&](uint32_t fnc) {
    uint32_t answer = runner.Init(0, 0, fnc);
    if (external)
      EXPECT_NE(answer, 0u);
    else
      EXPECT_EQ(answer, 0u);
  };
  try {
    ASSERT_TRUE(runner.DownloadToRam(0x20000000u, 0x10000u, 1024, r.reserved));
    ice_->Write_Block(runner.GetReservedAddress(), 16, key);  // as the exchange leaves it
    if (r.hostUnlocks)
      for (uint8_t b : *r.lock) ice_->WriteMemWord(r.peripheralBase + 0x100u, b);
    const std::vector<uint8_t> zeros(5 * unit, 0x00);
    ASSERT_TRUE(external ? chip_->ExternalFlash()->Load(0, zeros) : chip_->Load(fd.devAdr, zeros));

    init(1);
    std::vector<uint32_t> pages;
    for (uint32_t a = start; a < start + length; a += unit) pages.push_back(a);
    ASSERT_EQ(runner.EraseSectorEx(pages.data(), uint32_t(pages.size()), 0, 0), 0u);
    EXPECT_EQ(peek(start, length), std::vector<uint8_t>(length, 0xFF));
    EXPECT_EQ(peek(start - 4, 4), std::vector<uint8_t>(4, 0x00));  // the pages around are kept
    EXPECT_EQ(peek(start + length, 4), std::vector<uint8_t>(4, 0x00));

    init(2);
    auto data = RandomBytes(length, unit);
    const uint32_t piece = std::min<uint32_t>(fd.szPage, 0x1000u);
    for (uint32_t off = 0; off < length; off += piece)
      ASSERT_EQ(runner.ProgramPageEx(start + off, piece, data.data() + off, key), 0u) << off;
    EXPECT_EQ(peek(start, length), data);

    init(4);
    std::vector<uint8_t> back(length);
    for (uint32_t off = 0; off < length; off += piece)
      ASSERT_EQ(runner.ReadPageEx(start + off, piece, back.data() + off, key), 0) << off;
    EXPECT_EQ(back, data);

    if (r.record) {
      std::vector<uint8_t> rec(r.recordSize);
      for (uint32_t i = 0; i < r.recordSize; ++i) rec[i] = uint8_t(0x40 + i);
      ASSERT_EQ(runner.ProgramPageEx(r.record, r.recordSize, rec.data(), key), 0u);
      EXPECT_EQ(chip_->Peek(r.record, r.recordSize), rec);
    }
    // Bytes for an address where the chip has no memory are refused, not dropped.
    const uint8_t word[4] = {1, 2, 3, 4};
    EXPECT_NE(runner.ProgramPageEx(0x0E000000u, 4, word, key), 0u);
    if (image.FindKnownSymbol("BusyLoop")) {
      // Left running between routines; the next call halts it and runs.
      runner.BusyLoop();
      EXPECT_FALSE(ice_->IsCoreHalted());
      init(4);
    }
  } catch (const CICEException& e) {
    FAIL() << e.GetText();
  }
}

using sim::CoreKind;
INSTANTIATE_TEST_SUITE_P(
    Profiles, StandInChip,
    ::testing::Values(
        ChipRow{"Sylvex", "FlashAlgorithm_Sylvex.a", CoreKind::M0, P4, 0xC000, &kLockA, false, true, 36, 0, 0},
        ChipRow{"Bexlorn", "FlashAlgorithm_Bexlorn.a", CoreKind::M0, P5, 0xC000, &kLockB, true, false, 36, 0, 0},
        ChipRow{"Fexmar", "FlashAlgorithm_Fexmar.a", CoreKind::M0, P5, 0xC000, &kLockB, true, false, 36, 0, 0},
        ChipRow{"AxmoorNewLayout", "FlashAlgorithm_Axmoor.a", CoreKind::M0, P4, 0xC000, &kLockA, false, true, 36, 0, 0},
        ChipRow{"AxmoorOldLayout", "FlashAlgorithm_Axmoor.a", CoreKind::M0, P5, 0xC000, &kLockB, false, false, 36, 0,
                0},
        ChipRow{"Izmora", "FlashAlgorithm_Izmora.a", CoreKind::M0Plus, P4, 0xC000, &kNoLock, false, false, 36, 0, 0},
        ChipRow{"Jaxtor", "FlashAlgorithm_Jaxtor.a", CoreKind::M0Plus, P4, 0xC000, &kNoLock, false, false, 36, 0, 0},
        ChipRow{"Zymvex", "FlashAlgorithm_Zymvex.a", CoreKind::M23, P4, 0xC000, &kLockB, true, false, 36, 0, 0},
        ChipRow{"Gorzak", "FlashAlgorithm_Gorzak.a", CoreKind::M0, P4, 0xC000, &kLockB, true, true, 36, 0, 0},
        ChipRow{"KlozarRom", "FlashAlgorithm_Klozar_ROM.a", CoreKind::M0, P5, 0xC000, &kLockB, true, false, 36, 0, 0},
        ChipRow{"TavrelM4", "FlashAlgorithm_TavrelM4.a", CoreKind::M4, P4, 0xC000, &kLockB, true, true, 36, 0, 0},
        ChipRow{"Wozrik", "FlashAlgorithm_Wozrik.a", CoreKind::M4, P4, 0xC000, &kLockB, true, true, 36, 0, 0},
        ChipRow{"Hozmar", "FlashAlgorithm_Hozmar.a", CoreKind::M4, P4, 0xC000, &kLockB, true, false, 36, 0x0F200000u,
                64},
        ChipRow{"Quzane", "FlashAlgorithm_Quzane.a", CoreKind::M7, P4, 0xC000, &kNoLock, false, false, 36, 0, 0},
        ChipRow{"Jozrek", "FlashAlgorithm_Jozrek.a", CoreKind::M23, P4, 0xC000, &kLockB, true, false, 100, 0x00200800u,
                4},
        ChipRow{"Drazmir", "FlashAlgorithm_Drazmir.a", CoreKind::M23, P4, 0xC000, &kLockB, true, false, 36, 0x00200000u,
                12},
        ChipRow{"Krivax", "FlashAlgorithm_Krivax.a", CoreKind::M23, P4, 0xC000, &kLockB, true, false, 100, 0x00210800u,
                4},
        // The Tavrel images open either of the two lock sequences themselves.
        ChipRow{"TavrelM23", "FlashAlgorithm_TavrelM23.a", CoreKind::M23, P4, 0xC000, &kLockB, false, false, 36, 0, 0},
        // The same image on a chip with its system registers at 0x50000000, whose
        // lock it opens itself.
        ChipRow{"TavrelM23AtP5", "FlashAlgorithm_TavrelM23.a", CoreKind::M23, P5, 0xC000, &kLockA, false, false, 36, 0,
                0},
        ChipRow{"Ixtral", "FlashAlgorithm_Ixtral.a", CoreKind::M23, P4, 0xC000, &kLockB, true, false, 36, 0x0F200000u,
                32},
        ChipRow{"Novrix", "FlashAlgorithm_Novrix.a", CoreKind::M33, P4, 0xC000, &kLockB, true, false, 100, 0x0F300030u,
                4},
        ChipRow{"Ozlenar", "FlashAlgorithm_Ozlenar.a", CoreKind::M33, P4, 0xC000, &kLockB, true, false, 100,
                0x0F300040u, 64},
        ChipRow{"Yoxmer", "FlashAlgorithm_Yoxmer.a", CoreKind::M55, P4, 0x44000, &kLockB, true, false, 100, 0x0F300040u,
                64},
        ChipRow{"ZelvixNs", "FlashAlgorithm_Zelvix_NS.a", CoreKind::M85, P4, 0x44000, &kLockA, true, false, 100, 0, 0},
        ChipRow{"YoxmerSpim", "FlashAlgorithm_Yoxmer_SPIM.a", CoreKind::M55, P4, 0xC000, &kLockB, true, false, 100, 0,
                0},
        ChipRow{"WozrikSpi", "FlashAlgorithm_Wozrik_SPI.a", CoreKind::M4, P4, 0xC000, &kLockB, true, false, 100, 0, 0},
        ChipRow{"CazmirExt", "FlashAlgorithm_Cazmir_Ext_Balqor.a", CoreKind::M0, P4, 0xC000, &kLockB, true, false, 100,
                0, 0}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quillon::test
