// Every stand-in profile end to end on the modelled flash controller, without a
// connection: download, erase, program with scrambled transfers, verify; then the
// family's own records and entries.
#include <gtest/gtest.h>

#include <random>

#include "tests/target/image_bench.hpp"

using namespace quillon::target_test;
using quillon::drivers::AxfImage;

namespace {

struct StandInCase {
  const char* file;
  uint32_t ispBase;
  uint32_t reserved;
  // One pseudo-address record the family's host sends, programmed as flash words
  // (0 = none), and its size.
  uint32_t record;
  uint32_t recordSize;
};

const uint8_t kStandInKey[16] = {9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 0xF1, 0xE2, 0xD3, 0xC4, 0xB5, 0xA6};

class StandIn : public ::testing::TestWithParam<StandInCase> {};

TEST_P(StandIn, DownloadEraseProgramVerify) {
  const StandInCase& c = GetParam();
  auto path = ImagePath(c.file);
  if (!std::filesystem::exists(path)) GTEST_SKIP() << "target images not built";
  AxfImage image;
  std::string error;
  ASSERT_TRUE(image.Load(path, false, &error)) << error;
  const auto& fd = image.GetFlashDevice();
  ASSERT_FALSE(fd.sectors.empty());
  const uint32_t unit = fd.sectors[0].szSector;

  // External-flash images reach their device through the SPI controller and
  // answer Init with it; the others program the flash controller's region and
  // answer 0.
  const bool external = fd.devAdr >= 0x80000000u;
  ChipModel chip;
  chip.ispBase = c.ispBase;
  // Images that open the protected registers themselves write the system block.
  chip.sysBase = c.ispBase & 0xFFFF0000u;
  if (external)
    chip.spiFlash = std::make_shared<quillon::sim::SpiFlash>(0x400000u);
  else
    chip.regions = {{"FLASH", fd.devAdr, std::min<uint32_t>(fd.szDev, 0x20000u), unit}};
  if (c.record) chip.regions.push_back({"RECORDS", c.record & ~0xFFu, 0x1000u, 0x1000u, true});
  ImageBench bench(chip);
  bench.Load(image, c.reserved);
  bench.SetKey(kStandInKey);
  // The device's bytes from its start.
  auto device = [&](uint32_t offset, uint32_t n) {
    if (external) return chip.spiFlash->Read(offset, n);
    auto& b = bench.Region("FLASH").bytes;
    return std::vector<uint8_t>(b.begin() + offset, b.begin() + offset + n);
  };
  if (external)
    chip.spiFlash->Load(0, std::vector<uint8_t>(0x10000u, 0x00));
  else
    std::fill(bench.Region("FLASH").bytes.begin(), bench.Region("FLASH").bytes.end(), 0x00);

  const uint32_t start = fd.devAdr + 2 * unit, length = 3 * unit;
  if (external)
    ASSERT_NE(bench.Call("Init", 0, 0, 1), 0u);
  else
    ASSERT_EQ(bench.Call("Init", 0, 0, 1), 0u);
  std::vector<uint32_t> pages;
  for (uint32_t a = start; a < start + length; a += unit) pages.push_back(a);
  ASSERT_EQ(bench.EraseSectorEx(pages, 0), 0u);
  ASSERT_EQ(bench.Call("UnInit", 1), 0u);
  EXPECT_EQ(device(2 * unit - 1, 1)[0], 0x00);  // pages around the range are kept
  EXPECT_EQ(device(5 * unit, 1)[0], 0x00);
  EXPECT_EQ(device(2 * unit, length), std::vector<uint8_t>(length, 0xFF));

  std::mt19937 g(length);
  std::vector<uint8_t> data(length);
  for (auto& b : data) b = uint8_t(g());
  ASSERT_EQ(bench.Call("Init", 0, 0, 2) != 0, external);
  for (uint32_t off = 0; off < length; off += fd.szPage) {
    std::vector<uint8_t> piece(data.begin() + off, data.begin() + std::min(length, off + fd.szPage));
    ASSERT_EQ(bench.ProgramPageEx(start + off, piece, false), 0u);
  }
  EXPECT_EQ(device(2 * unit, length), data);
  ASSERT_EQ(bench.Call("Init", 0, 0, 4) != 0, external);
  std::vector<uint8_t> back;
  ASSERT_EQ(bench.ReadPageEx(start, length, false, &back), 0u);
  EXPECT_EQ(back, data);

  if (c.record) {
    std::vector<uint8_t> rec(c.recordSize);
    for (uint32_t i = 0; i < c.recordSize; ++i) rec[i] = uint8_t(0xA0 + i);
    ASSERT_EQ(bench.ProgramPageEx(c.record, rec, false), 0u);
    FlashRegion& r = bench.Region("RECORDS");
    EXPECT_TRUE(std::equal(rec.begin(), rec.end(), r.bytes.begin() + (c.record & 0xFFu)));
    // A record longer than the family's is refused, not written past.
    EXPECT_NE(bench.ProgramPageEx(c.record, std::vector<uint8_t>(c.recordSize + 4, 0), false), 0u);
  }
}

// Scrambled pieces at any address, of any length, from a buffer at any byte: an
// image that unscrambles a word at a time (Sylvex) and one that does it a byte
// at a time (TavrelM4) write the same bytes, leave the bytes around them erased
// and read the same bytes back.
class ScrambledPieces : public ::testing::TestWithParam<const char*> {};

TEST_P(ScrambledPieces, AnyAddressLengthAndBuffer) {
  auto path = ImagePath(GetParam());
  if (!std::filesystem::exists(path)) GTEST_SKIP() << "target images not built";
  AxfImage image;
  std::string error;
  ASSERT_TRUE(image.Load(path, false, &error)) << error;
  const auto& fd = image.GetFlashDevice();
  ChipModel chip;
  chip.sysBase = 0x40000000u;
  chip.regions = {{"FLASH", fd.devAdr, 0x4000u, 0x200u}};
  ImageBench bench(chip);
  bench.Load(image, 36);
  bench.SetKey(kStandInKey);
  auto& flash = bench.Region("FLASH").bytes;
  std::fill(flash.begin(), flash.end(), 0xFF);
  ASSERT_EQ(bench.Call("Init", 0, 0, 2), 0u);

  struct Piece {
    uint32_t offset, size, bufferOffset;
  };
  const Piece pieces[] = {{0, 64, 0}, {1, 13, 0}, {6, 9, 0}, {3, 30, 1}, {8, 21, 2}, {5, 3, 3}, {12, 4, 1}};
  std::mt19937 g(7);
  uint32_t at = 0x400;
  for (const Piece& p : pieces) {
    const uint32_t address = fd.devAdr + at + p.offset;
    std::vector<uint8_t> data(p.size);
    for (auto& b : data) b = uint8_t(g());
    std::vector<uint8_t> sent = data;
    for (uint32_t i = 0; i < p.size; ++i) sent[i] ^= quillon_scramble_mask(address + i, kStandInKey);
    bench.Write(bench.Buffer() + p.bufferOffset, sent);
    bench.WriteWords(bench.Reserved() + PAGE_REQUEST_OFFSET,
                     {address, p.size, bench.Buffer() + p.bufferOffset, PAGE_FLAGS_KEYED, bench.Reserved()});
    ASSERT_EQ(bench.Call("ProgramPageEx", bench.Reserved() + PAGE_REQUEST_OFFSET), 0u) << p.offset << "+" << p.size;
    const uint32_t o = address - fd.devAdr;
    EXPECT_EQ(flash[o - 1], 0xFF) << p.offset;
    EXPECT_EQ(std::vector<uint8_t>(flash.begin() + o, flash.begin() + o + p.size), data) << p.offset << "+" << p.size;
    EXPECT_EQ(flash[o + p.size], 0xFF) << p.offset;
    std::vector<uint8_t> back;
    ASSERT_EQ(bench.ReadPageEx(address, p.size, false, &back), 0u);
    EXPECT_EQ(back, data) << p.offset << "+" << p.size;
    at += 0x100;
  }

  // The image's Verify finds the first differing byte; a command the controller
  // refuses (no flash there) fails its call, and the fail flag it leaves does not
  // fail the next one.
  const uint32_t first = fd.devAdr + 0x400;
  std::vector<uint8_t> expected(flash.begin() + 0x400, flash.begin() + 0x440);
  bench.Write(bench.Buffer(), expected);
  EXPECT_EQ(bench.Call("Verify", first, 64, bench.Buffer()), first + 64);
  expected[9] ^= 0x10;
  bench.Write(bench.Buffer(), expected);
  EXPECT_EQ(bench.Call("Verify", first, 64, bench.Buffer()), first + 9);
  const uint32_t nowhere = fd.devAdr + 0x4000u;  // past the modelled flash
  EXPECT_EQ(bench.ProgramPageEx(nowhere, std::vector<uint8_t>(8, 0x11), false), 1u);
  std::vector<uint8_t> back;
  EXPECT_EQ(bench.ReadPageEx(nowhere, 8, false, &back), 1u);
  // A read whose first words are there and whose last is not fails as well.
  EXPECT_EQ(bench.ReadPageEx(nowhere - 8, 12, false, &back), 1u);
  ASSERT_EQ(bench.ReadPageEx(first, 64, false, &back), 0u);
  EXPECT_EQ(back, std::vector<uint8_t>(flash.begin() + 0x400, flash.begin() + 0x440));
}

// Words of all ones are not sent but still checked, at a piece's start, in its
// middle and at its end; a piece that runs past the flash writes the words that
// are there and fails on the first that is not.
TEST_P(ScrambledPieces, AllOnesWordsAndTheFlashEnd) {
  auto path = ImagePath(GetParam());
  if (!std::filesystem::exists(path)) GTEST_SKIP() << "target images not built";
  AxfImage image;
  std::string error;
  ASSERT_TRUE(image.Load(path, false, &error)) << error;
  const auto& fd = image.GetFlashDevice();
  ChipModel chip;
  chip.sysBase = 0x40000000u;
  chip.regions = {{"FLASH", fd.devAdr, 0x4000u, 0x200u}};
  ImageBench bench(chip);
  bench.Load(image, 36);
  auto& flash = bench.Region("FLASH").bytes;
  std::fill(flash.begin(), flash.end(), 0xFF);
  ASSERT_EQ(bench.Call("Init", 0, 0, 2), 0u);

  std::vector<uint8_t> data(64);
  for (size_t i = 0; i < data.size(); ++i) data[i] = uint8_t(i * 7 + 1);
  for (size_t i : {0, 1, 2, 3, 20, 21, 22, 23, 24, 25, 26, 27, 60, 61, 62, 63}) data[i] = 0xFF;
  ASSERT_EQ(bench.ProgramPageEx(fd.devAdr + 0x400, data, false), 0u);
  EXPECT_EQ(std::vector<uint8_t>(flash.begin() + 0x400, flash.begin() + 0x440), data);

  const uint32_t end = fd.devAdr + 0x4000u;  // past the modelled flash
  EXPECT_EQ(bench.ProgramPageEx(end - 8, std::vector<uint8_t>(12, 0x22), false), 1u);
  EXPECT_EQ(std::vector<uint8_t>(flash.end() - 8, flash.end()), std::vector<uint8_t>(8, 0x22));
  EXPECT_EQ(bench.ProgramPageEx(end - 24, std::vector<uint8_t>(12, 0xFF), false), 0u);
  EXPECT_EQ(bench.ProgramPageEx(end - 4, std::vector<uint8_t>(8, 0xFF), false), 1u);
  std::vector<uint8_t> back;
  ASSERT_EQ(bench.ReadPageEx(fd.devAdr + 0x400, 64, false, &back), 0u);
  EXPECT_EQ(back, data);
}

INSTANTIATE_TEST_SUITE_P(Images, ScrambledPieces,
                         ::testing::Values("FlashAlgorithm_Sylvex.a", "FlashAlgorithm_TavrelM4.a"));

INSTANTIATE_TEST_SUITE_P(Profiles, StandIn,
                         ::testing::Values(StandInCase{"FlashAlgorithm_Sylvex.a", 0x4000C000u, 36, 0, 0},
                                           StandInCase{"FlashAlgorithm_TavrelM4.a", 0x4000C000u, 36, 0, 0},
                                           StandInCase{"FlashAlgorithm_Jozrek.a", 0x4000C000u, 100, 0x00200800u, 4},
                                           StandInCase{"FlashAlgorithm_Krivax.a", 0x4000C000u, 100, 0x00210800u, 4},
                                           StandInCase{"FlashAlgorithm_Krivax_NS.a", 0x5000C000u, 100, 0x00610000u, 36},
                                           StandInCase{"FlashAlgorithm_Drazmir.a", 0x4000C000u, 36, 0x00200000u, 12},
                                           StandInCase{"FlashAlgorithm_Hozmar.a", 0x4000C000u, 36, 0x0F200000u, 64},
                                           StandInCase{"FlashAlgorithm_TavrelM23.a", 0x4000C000u, 36, 0, 0},
                                           StandInCase{"FlashAlgorithm_Ixtral.a", 0x4000C000u, 36, 0x0F200000u, 32},
                                           StandInCase{"FlashAlgorithm_Novrix.a", 0x4000C000u, 100, 0x0F300030u, 4},
                                           StandInCase{"FlashAlgorithm_Yoxmer.a", 0x40044000u, 100, 0x0F300040u, 64},
                                           StandInCase{"FlashAlgorithm_Wozrik.a", 0x4000C000u, 36, 0, 0},
                                           StandInCase{"FlashAlgorithm_Klozar_ROM.a", 0x5000C000u, 0, 0, 0},
                                           StandInCase{"FlashAlgorithm_Yoxmer_SPIM.a", 0x4000C000u, 100, 0, 0},
                                           StandInCase{"FlashAlgorithm_Fyndor_SPI.a", 0x4000C000u, 100, 0, 0}),
                         [](const ::testing::TestParamInfo<StandInCase>& i) {
                           std::string n = std::string(i.param.file).substr(15);
                           return n.substr(0, n.size() - 2);
                         });

AxfImage LoadOrSkip(const char* file, bool* ok) {
  AxfImage image;
  *ok = std::filesystem::exists(ImagePath(file)) && image.Load(ImagePath(file), false);
  return image;
}

TEST(StandInEntries, KeyCompareAcceptsOnlyTheChipsKey) {
  bool ok;
  AxfImage image = LoadOrSkip("FlashAlgorithm_Wozrik.a", &ok);
  if (!ok) GTEST_SKIP() << "target images not built";
  ChipModel chip;
  chip.regions = {{"KPROM", 0x00301000u, 0x100u, 0x100u}};
  chip.kpromStatus = KPROM_STS_ENABLED | KPROM_STS_KEY_NEEDED;
  ImageBench bench(chip);
  bench.Load(image, 36);
  auto& kprom = bench.Region("KPROM").bytes;
  const uint32_t key[3] = {0x11223344u, 0x55667788u, 0x99AABBCCu};
  for (int i = 0; i < 12; ++i) kprom[i] = uint8_t(key[i / 4] >> (8 * (i % 4)));
  ASSERT_EQ(bench.Call("Init", 0, 0, 0), 0u);
  // A wrong key first: once the right one is in, the chip stays open until a reset.
  EXPECT_NE(bench.Call("KeyCompare", key[0], key[1], key[2] ^ 1u), 0u);
  EXPECT_EQ(bench.Call("KeyCompare", key[0], key[1], key[2]), 0u);
}

TEST(StandInEntries, JozrekChipInformationAndKeySubmission) {
  bool ok;
  AxfImage image = LoadOrSkip("FlashAlgorithm_Jozrek.a", &ok);
  if (!ok) GTEST_SKIP() << "target images not built";
  ChipModel chip;
  chip.sysBase = 0x40000000u;
  chip.regions = {{"CONFIG", 0x00300000u, 0x10u, 0x10u, true},
                  {"KPROM", 0x00311000u, 0x100u, 0x100u},
                  {"RECORDS", 0x00200000u, 0x1000u, 0x1000u}};
  chip.pdid = 0x00235000u;
  chip.did = 0x00003940u;
  chip.kpromStatus = 0x12u;
  chip.kpromKe = 0x0702u;  // 2 of 7 key errors
  chip.kpromKp = 0x0301u;  // 1 of 3 power-ons
  ImageBench bench(chip);
  bench.Load(image, 100);
  bench.SetKey(kStandInKey);
  auto put = [&](const char* region, uint32_t address, uint32_t w) {
    auto& r = bench.Region(region);
    for (int i = 0; i < 4; ++i) r.bytes[address - r.base + i] = uint8_t(w >> (8 * i));
  };
  put("CONFIG", 0x00300000u, 0xFFFFFF7Eu);
  put("CONFIG", 0x0030000Cu, 0x5A5A5A5Au);
  put("RECORDS", 0x00200800u, 0x00040000u);
  const uint32_t block = bench.Buffer() + 0x400;
  bench.Write(block, std::vector<uint8_t>(80, 0xEE));
  ASSERT_EQ(bench.Call("Init", block, 0, 4), 0u);
  // The block as the connect reads it: ids, UID, non-secure boundary, key
  // protection, XOM, CONFIG0, boot ROM, CONFIG3, UCID.
  EXPECT_EQ(bench.ReadWord(block), 0x00235000u);
  EXPECT_EQ(bench.ReadWord(block + 0x04), 0x00003940u);
  for (uint32_t i = 0; i < 3; ++i) EXPECT_EQ(bench.ReadWord(block + 0x08 + 4 * i), chip.uid[i]);
  EXPECT_EQ(bench.ReadWord(block + 0x14), 0x00040000u);
  EXPECT_EQ(bench.ReadWord(block + 0x18), 0x12u);
  EXPECT_EQ(bench.ReadWord(block + 0x1C), 0x03010702u);
  EXPECT_EQ(bench.ReadWord(block + 0x30), 0xFFFFFF7Eu);
  EXPECT_EQ(bench.ReadWord(block + 0x34), 0x18071300u);
  EXPECT_EQ(bench.ReadWord(block + 0x3C), 0x5A5A5A5Au);
  for (uint32_t i = 0; i < 4; ++i) EXPECT_EQ(bench.ReadWord(block + 0x40 + 4 * i), chip.uid[4 + i]);
  // Before programming: status and counters at +24 / +28.
  ASSERT_EQ(bench.Call("Init", block + 0x100, 0, 0), 0u);
  EXPECT_EQ(bench.ReadWord(block + 0x118), 0x12u);
  EXPECT_EQ(bench.ReadWord(block + 0x11C), 0x03010702u);

  // The chip compares the key with its KPROM at 0x311000. A wrong one: the reply
  // block tells the refusal.
  const uint32_t key[3] = {0x0BADF00Du, 0x12345678u, 0x9ABCDEF0u};
  for (uint32_t i = 0; i < 3; ++i) put("KPROM", 0x00311000u + 4 * i, key[i]);
  auto submit = [&](uint32_t k2, uint32_t reply) {
    std::vector<uint32_t> words = {key[0], key[1], k2, reply};
    std::vector<uint8_t> req;
    for (uint32_t w : words)
      for (int b = 0; b < 4; ++b) req.push_back(uint8_t(w >> (8 * b)));
    return bench.ProgramPageEx(0x00311800u, req, false);
  };
  const uint32_t reply = bench.Buffer() + 0x800;
  EXPECT_NE(submit(key[2] ^ 1u, reply), 0u);
  EXPECT_EQ(bench.ReadWord(reply), 0xF0F0000Bu);
  EXPECT_EQ(bench.ReadWord(reply + 4), 0x12u);
  EXPECT_EQ(bench.ReadWord(reply + 8), 0x03010702u);
  EXPECT_EQ(submit(key[2], reply), 0u);
}

TEST(StandInEntries, ExternalFlashImagesReportTheirDevice) {
  bool ok;
  AxfImage spim = LoadOrSkip("FlashAlgorithm_Yoxmer_SPIM.a", &ok);
  if (!ok) GTEST_SKIP() << "target images not built";
  ChipModel board;
  board.spiFlash = std::make_shared<quillon::sim::SpiFlash>(0x400000u);
  ImageBench bench(board);
  bench.Load(spim, 100);
  EXPECT_EQ(bench.Call("Init", 0, 0, 0x13), 22u);  // log2 of the 4 MiB device
  EXPECT_EQ(bench.Call("SPIM_ReadID") & 0xFF, 0xEFu);
  EXPECT_EQ(bench.Call("GetFlashSize"), 0x400000u);
  EXPECT_EQ(bench.Call("GetErasePageSize", 0x80001000u), 4096u);

  AxfImage spi = LoadOrSkip("FlashAlgorithm_Zelvix_SPIx.a", &ok);
  ASSERT_TRUE(ok);
  ImageBench bench2(board);
  bench2.Load(spi, 100);
  // Init answers the device's identification for any pin set (1 after the
  // dialog starts), log2 of the 4 MiB size in bits 0-4; the JEDEC id word too.
  for (uint32_t pins : {0u, 1u, 2u, 3u}) EXPECT_EQ(bench2.Call("Init", 0, 0, pins), 0x00EF4016u) << pins;
  EXPECT_EQ(bench2.Call("Init", 0, 0, 1) & 0x1Fu, 22u);
  EXPECT_EQ(bench2.Call("SPIM_ReadID"), 0x001640EFu);
  EXPECT_EQ(bench2.Call("SPIM_SetCommand", bench2.Buffer()), 0u);

  // A 1 MiB device reports its own size.
  ChipModel small;
  small.spiFlash = std::make_shared<quillon::sim::SpiFlash>(0x100000u);
  ImageBench bench3(small);
  bench3.Load(spi, 100);
  EXPECT_EQ(bench3.Call("Init", 0, 0, 0), 0x00EF4014u);
  EXPECT_EQ(bench3.Call("GetFlashSize"), 0x100000u);
}

// The Yoxmer SPI image drives the flash on the general SPI port, not the
// device behind the SPI-memory controller, and reaches it only on the pin set
// it hangs on.
TEST(StandInEntries, YoxmerSpiImageReachesTheGeneralPortOnItsPinSet) {
  bool ok;
  AxfImage spi = LoadOrSkip("FlashAlgorithm_Yoxmer_SPIx.a", &ok);
  if (!ok) GTEST_SKIP() << "target images not built";
  ChipModel board;
  board.spiFlash = std::make_shared<quillon::sim::SpiFlash>(0x400000u);
  board.spiFlash1 = std::make_shared<quillon::sim::SpiFlash>(0x200000u, 0xC2, 0x20);
  board.spiFlash1PinSet = 1;
  ImageBench bench(board);
  bench.Load(spi, 100);
  EXPECT_EQ(bench.Call("Init", 0, 0, 1), 0x00C22015u);
  EXPECT_EQ(bench.Call("GetFlashSize"), 0x200000u);
  for (uint32_t pins : {0u, 2u, 3u}) EXPECT_EQ(bench.Call("Init", 0, 0, pins) & 0xFFFFu, 0xFFFFu) << pins;
}

TEST(StandInEntries, ExternalFlashImagesTellWhenNoDeviceAnswers) {
  bool ok;
  AxfImage spi = LoadOrSkip("FlashAlgorithm_Fyndor_SPI.a", &ok);
  if (!ok) GTEST_SKIP() << "target images not built";
  ImageBench bench(ChipModel{});
  bench.Load(spi, 100);
  EXPECT_EQ(bench.Call("Init", 0, 0, 0) & 0xFFFFu, 0xFFFFu);
  EXPECT_EQ(bench.Call("GetFlashSize"), 0u);
  AxfImage spim = LoadOrSkip("FlashAlgorithm_Yoxmer_SPIM.a", &ok);
  ASSERT_TRUE(ok);
  ImageBench bench2(ChipModel{});
  bench2.Load(spim, 100);
  EXPECT_EQ(bench2.Call("Init", 0, 0, 0x13), 0u);
}

// The device keeps the busy bit a while after each program and erase: the image
// waits it out, and the bytes are the device's own (a program only clears bits).
TEST(StandInEntries, ExternalFlashImageProgramsAcrossDevicePagesAndErasesWholeChip) {
  bool ok;
  AxfImage spi = LoadOrSkip("FlashAlgorithm_Klozar_SPI.a", &ok);
  if (!ok) GTEST_SKIP() << "target images not built";
  ChipModel board;
  board.spiFlash = std::make_shared<quillon::sim::SpiFlash>(0x100000u, 0xEF, 0x40, 50);
  ImageBench bench(board);
  bench.Load(spi, 100);
  ASSERT_NE(bench.Call("Init", 0, 0, 0) & 0xFFFFu, 0xFFFFu);
  // 300 bytes from 0x1F0 cross two device pages.
  std::vector<uint8_t> data(300);
  for (size_t i = 0; i < data.size(); ++i) data[i] = uint8_t(i * 7 + 1);
  bench.Write(bench.Buffer(), data);
  ASSERT_EQ(bench.Call("ProgramPage", 0x800001F0u, uint32_t(data.size()), bench.Buffer()), 0u);
  EXPECT_EQ(board.spiFlash->Read(0x1F0, 300), data);
  EXPECT_EQ(board.spiFlash->Read(0x1EF, 1)[0], 0xFF);
  EXPECT_EQ(bench.Call("Verify", 0x800001F0u, 300, bench.Buffer()), 0x800001F0u + 300);
  data[100] ^= 0xFF;
  bench.Write(bench.Buffer(), data);
  EXPECT_EQ(bench.Call("Verify", 0x800001F0u, 300, bench.Buffer()), 0x800001F0u + 100);
  ASSERT_EQ(bench.Call("EraseChip"), 0u);
  EXPECT_EQ(board.spiFlash->Read(0, 0x1000), std::vector<uint8_t>(0x1000, 0xFF));
}

}  // namespace
