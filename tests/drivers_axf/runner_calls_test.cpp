// The runner's layout, its calls on the simulated core and the errors it raises.
#include "tests/drivers_axf/product_chips.hpp"
#include "tests/drivers_axf/runner_fixture.hpp"

namespace quillon::test {
namespace {

struct LayoutCase {
  const char* name;
  uint32_t ramBase, ramSize, stack, reserved;
  bool fits;
};

class RunnerLayout : public RunnerTest, public ::testing::WithParamInterface<LayoutCase> {};

TEST_P(RunnerLayout, PlacesSectionsAndKeepsTheReservedArea) {
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  const LayoutCase& c = GetParam();
  AttachChip(sim::ProfileCortexM33());
  CAxf_M0 flash(ice_.get());
  ASSERT_TRUE(flash.LoadFile(ImageFile("FlashAlgorithm_Ozlenar_NS.a"))) << flash.GetLoadError();
  uint32_t r = (c.ramBase + 3) & ~3u;
  std::vector<uint8_t> marker(c.reserved, 0xA7);
  if (c.reserved) {
    ASSERT_TRUE(chip_->Load(r, marker));
  }
  try {
    ASSERT_EQ(flash.DownloadToRam(c.ramBase, c.ramSize, c.stack, c.reserved), c.fits);
  } catch (const CICEException& e) {
    FAIL() << e.GetText();
  }
  if (!c.fits) {
    EXPECT_EQ(flash.GetBufferSize(), 0u);
    return;
  }
  EXPECT_EQ(flash.GetReservedAddress(), r);
  uint32_t dscr = 0, code = 0, dataBss = 0;
  flash.GetSectionSizes(&dscr, &code, &dataBss);
  uint32_t sb = (r + c.reserved + 3) & ~3u;
  // Code and return word on pages of their own: nothing the core writes shares them.
  const uint32_t page = CAxf::kCodePageSize;
  uint32_t codeAt = (sb + dataBss + page - 1) & ~(page - 1);
  uint32_t ret = (codeAt + code + 3) & ~3u;
  uint32_t buffer = (((ret + 4 + page - 1) & ~(page - 1)) + c.stack + 7) & ~7u;
  EXPECT_EQ(flash.GetBufferAddress(), buffer);
  EXPECT_GE(codeAt, sb + dataBss);
  EXPECT_EQ(flash.GetBufferSize(), c.ramBase + c.ramSize - buffer);
  // The chip holds the code where the layout says, and the reserved area is untouched.
  std::vector<uint8_t> image;
  ASSERT_TRUE(flash.BuildImage(&image));
  EXPECT_EQ(chip_->Peek(codeAt, code), std::vector<uint8_t>(image.begin(), image.begin() + code));
  if (c.reserved) {
    EXPECT_EQ(chip_->Peek(r, c.reserved), marker);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, RunnerLayout,
                         ::testing::Values(LayoutCase{"Aligned", 0x20000000u, 0x8000u, 1024, 100, true},
                                           LayoutCase{"UnalignedBase", 0x20000002u, 0x8000u, 1024, 36, true},
                                           LayoutCase{"OddReserved", 0x20000000u, 0x8000u, 512, 37, true},
                                           LayoutCase{"NoReserved", 0x20000000u, 0x8000u, 256, 0, true},
                                           LayoutCase{"CodeDoesNotFit", 0x20000000u, 0x200u, 64, 36, false},
                                           LayoutCase{"NoRoomForOnePage", 0x20000000u, 0x2400u, 1024, 100, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// A RAM with room for the sections but not for the gaps around the code's own pages
// gets them one after the other, as many chips' small RAMs need; the code still runs.
TEST_F(RunnerTest, RamTooSmallForTheCodePagesGetsTheSectionsBackToBack) {
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  AttachChip(sim::ProfileCortexM33());
  CAxf_M0 flash(ice_.get());
  ASSERT_TRUE(flash.LoadFile(ImageFile("FlashAlgorithm_Ozlenar_NS.a"))) << flash.GetLoadError();
  uint32_t dscr = 0, code = 0, dataBss = 0;
  flash.GetSectionSizes(&dscr, &code, &dataBss);
  const uint32_t base = 0x20000000u, reserved = 36, stack = 512;
  const uint32_t codeAt = (base + reserved + dataBss + 3) & ~3u;
  ASSERT_NE(codeAt % CAxf::kCodePageSize, 0u);
  const uint32_t buffer = (((codeAt + code + 3) & ~3u) + 4 + stack + 7) & ~7u;
  const uint32_t size = buffer - base + flash.GetFlashDevice()->szPage;
  ASSERT_TRUE(flash.DownloadToRam(base, size, stack, reserved));
  EXPECT_EQ(flash.GetBufferAddress(), buffer);
  std::vector<uint8_t> image;
  ASSERT_TRUE(flash.BuildImage(&image));
  EXPECT_EQ(chip_->Peek(codeAt, code), std::vector<uint8_t>(image.begin(), image.begin() + code));
  EXPECT_NO_THROW(flash.Init(0, 0, 1));
}

TEST_F(RunnerTest, ErrorsNameTheEntryAndTheLimit) {
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  AttachChip(sim::ProfileCortexM33());
  CAxf_M0 rnd(ice_.get()), flash(ice_.get());
  ASSERT_TRUE(rnd.LoadFile(ImageFile("RandAlgorithm_TavrelM33.a")));
  ASSERT_TRUE(flash.LoadFile(ImageFile("FlashAlgorithm_Ozlenar_NS.a")));
  // Before any download nothing runs.
  EXPECT_EQ(ThrownText([&] { flash.Init(0, 0, 1); }), "Failed to write flash algorithm file to target RAM.");
  ASSERT_TRUE(rnd.DownloadToRam(0x20000000u, 0x8000u, 192, 36));
  EXPECT_EQ(ThrownText([&] { rnd.Init(0, 0, 1); }), "Init: no function.");
  EXPECT_EQ(ThrownText([&] { rnd.UnInit(1); }), "UnInit: no function.");
  uint32_t list[1] = {0};
  EXPECT_EQ(ThrownText([&] { rnd.EraseSectorEx(list, 1); }), "EraseSectorEx: no function.");
  uint32_t g[4] = {5, 0, 0, 0};
  EXPECT_EQ(ThrownText([&] { rnd.PowMod(12, g, drivers::kExchangeModulus.data(), 0x20000010u); }),
            "PowMod: size not match.");

  ASSERT_TRUE(flash.DownloadToRam(0x20000000u, 0x8000u, 1024, 36));
  std::vector<uint8_t> big(flash.GetBufferSize() + 4, 0);
  uint8_t key[16] = {};
  EXPECT_EQ(ThrownText([&] { flash.ProgramPageEx(0x140000u, uint32_t(big.size()), big.data(), key); }),
            "ProgramPageEx: size exceeds RAM free size.");
  EXPECT_EQ(ThrownText([&] { flash.ReadPageEx(0x140000u, uint32_t(big.size()), big.data(), key); }),
            "ReadPageEx: size exceeds RAM free size.");
  std::vector<uint32_t> many(flash.GetBufferSize() / 4 + 1, 0x140000u);
  EXPECT_EQ(ThrownText([&] { flash.EraseSectorEx(many.data(), uint32_t(many.size()), 0, 0); }),
            "EraseSectorEx: size exceeds RAM free size.");
  EXPECT_EQ(flash.ProgramPageEx(0x140000u, 0, nullptr, key), 0u);  // nothing to do

  ASSERT_TRUE(flash.DownloadToRam(0x20000000u, 0x8000u, 1024, 16));
  EXPECT_EQ(ThrownText([&] { flash.ProgramPageEx(0x140000u, 4, big.data(), key); }),
            "ProgramPageEx: size exceeds RAM reserved size.");
  EXPECT_EQ(ThrownText([&] { flash.ReadPageEx(0x140000u, 4, big.data(), key); }),
            "ReadPageEx: size exceeds RAM reserved size.");
  // Leaving a scope with an armed UnInit never throws, even when the call fails.
  { ScopedAxfInit guard(&rnd, 4); }
}

TEST_F(RunnerTest, RunawayAndCrashingCallsAreErrorsNotResults) {
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  AttachChip(sim::ProfileCortexM33());
  CAxf_M0 rnd(ice_.get());
  ASSERT_TRUE(rnd.LoadFile(ImageFile("RandAlgorithm_TavrelM33.a")));
  ASSERT_TRUE(rnd.DownloadToRam(0x20000000u, 0x8000u, 192, 36));
  uint32_t dscr, code, dataBss;
  rnd.GetSectionSizes(&dscr, &code, &dataBss);
  const uint32_t page = CAxf::kCodePageSize;
  uint32_t codeAt = (0x20000000u + 36 + dataBss + page - 1) & ~(page - 1);
  // StartRand made an endless loop: the call runs out of time.
  const uint8_t loop[2] = {0xFE, 0xE7};  // b .
  ice_->Write_Block(codeAt + rnd.GetSymbolOffset("StartRand"), 2, loop);
  EXPECT_EQ(ThrownText([&] { rnd.StartRand(); }), "Executing a target function, but time-out.");
  // StoreRand made a permanently undefined instruction: the core faults.
  const uint8_t udf[2] = {0x00, 0xDE};
  ice_->Write_Block(codeAt + rnd.GetSymbolOffset("StoreRand"), 2, udf);
  EXPECT_EQ(ThrownText([&] { rnd.StoreRand(0x20000010u); }), "Executing a target function, but time-out.");
  // A fresh download runs again.
  ice_->MCU_RESET(0, 0, 0, 0);
  ASSERT_TRUE(rnd.DownloadToRam(0x20000000u, 0x8000u, 192, 36));
  EXPECT_EQ(ThrownText([&] { rnd.StoreRand(0x20000010u); }), "");
}

// Reading flash through the image with scrambled transfers gives the chip's bytes.
TEST_F(RunnerTest, ScrambledReadsReturnTheChipsFlash) {
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  sim::ChipProfile p = sim::ProfileCortexM23();
  p.regions = {{"APROM", 0x00000000u, 0x40000u, 512, sim::RegionKind::Flash},
               {"CONFIG", 0x00300000u, 0x200u, 512, sim::RegionKind::Config},
               {"SRAM", 0x20000000u, 0x4000u, 0, sim::RegionKind::Ram}};
  AttachChip(p);
  auto content = RandomBytes(0x1000, 5);
  ASSERT_TRUE(chip_->Load(0x800, content));
  CAxf_M0 rnd(ice_.get()), flash(ice_.get());
  ASSERT_TRUE(rnd.LoadFile(ImageFile("RandAlgorithm_CoreM23.a")));
  ASSERT_TRUE(flash.LoadFile(ImageFile("FlashAlgorithm_Lyxen.a")));
  try {
    ASSERT_TRUE(rnd.DownloadToRam(0x20000000u, 0x4000u, 192, 36));
    auto key = Exchange(rnd);
    ASSERT_TRUE(flash.DownloadToRam(0x20000000u, 0x4000u, 512, 36));
    ASSERT_EQ(flash.Init(0, 0, 4), 0u);
    std::vector<uint8_t> back(content.size());
    for (uint32_t off = 0; off < back.size(); off += 1024)
      ASSERT_EQ(flash.ReadPageEx(0x800 + off, 1024, back.data() + off, key.data()), 0);
    EXPECT_EQ(back, content);
    // An odd length: the block asks for whole words, the caller gets its bytes.
    std::vector<uint8_t> odd(7, 0);
    ASSERT_EQ(flash.ReadPageEx(0x801, 7, odd.data(), key.data()), 0);
    EXPECT_TRUE(std::equal(odd.begin(), odd.end(), content.begin() + 1));
    // A failed read leaves the caller's buffer alone.
    std::vector<uint8_t> untouched(16, 0x5C);
    EXPECT_NE(flash.ReadPageEx(0x00500000u, 16, untouched.data(), key.data()), 0);
    EXPECT_EQ(untouched, std::vector<uint8_t>(16, 0x5C));
    ASSERT_EQ(flash.UnInit(4), 0u);
  } catch (const CICEException& e) {
    FAIL() << e.GetText();
  }
}

// An adapter whose block reads come back short: every read of the runner fails with
// the link's error, and the caller's buffer keeps what it held.
TEST_F(RunnerTest, ShortBlockRepliesFailThePlainPageRead) {
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  AttachChip(sim::ProfileCortexM0());
  auto content = RandomBytes(512, 3);
  ASSERT_TRUE(chip_->Load(0x400, content));
  CAxf_M0 flash(ice_.get());
  ASSERT_TRUE(flash.LoadFile(ImageFile("FlashAlgorithm_Klozar_ROM.a")));
  try {
    ASSERT_TRUE(flash.DownloadToRam(0x20000000u, 0x4000u, 512, 36));
    ASSERT_EQ(flash.Init(0, 0, 4), 0u);
    std::vector<uint8_t> back(512);
    ASSERT_EQ(flash.ReadPage(0x400, 512, back.data()), 0u);
    EXPECT_EQ(back, content);
    adapter_->SetShortBlockReads(4);
    std::vector<uint8_t> kept(512, 0x5C);
    EXPECT_EQ(ThrownText([&] { flash.ReadPage(0x400, 512, kept.data()); }), "ICE: protocol error - Read_Block!");
    EXPECT_EQ(kept, std::vector<uint8_t>(512, 0x5C));
  } catch (const CICEException& e) {
    FAIL() << e.GetText();
  }
}

TEST_F(RunnerTest, ShortBlockRepliesFailTheScrambledReadAndTheExchangeResult) {
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  AttachChip(ZelvixChip());
  CAxf_M0 rnd(ice_.get()), flash(ice_.get());
  ASSERT_TRUE(rnd.LoadFile(ImageFile("RandAlgorithm_CoreM85.a")));
  ASSERT_TRUE(flash.LoadFile(ImageFile("FlashAlgorithm_Zelvix.a")));
  try {
    ASSERT_TRUE(rnd.DownloadToRam(0x20000000u, 0x20000u, 192, 36));
    const uint32_t base[4] = {5, 0, 0, 0}, exponent[4] = {3, 0, 0, 0};
    ice_->Write_Block(rnd.GetReservedAddress() + 16, 16, exponent);
    rnd.PowMod(16, base, drivers::kExchangeModulus.data(), rnd.GetReservedAddress() + 16);
    adapter_->SetShortBlockReads(1);
    uint8_t result[16];
    std::fill_n(result, 16, 0x5C);
    EXPECT_EQ(ThrownText([&] { rnd.WaitPowModResult(result); }), "ICE: protocol error - Read_Block!");
    EXPECT_EQ(std::vector<uint8_t>(result, result + 16), std::vector<uint8_t>(16, 0x5C));

    adapter_->SetShortBlockReads(0);
    ASSERT_TRUE(flash.DownloadToRam(0x20000000u, 0x20000u, 1024, 100));
    ASSERT_EQ(flash.Init(0, 0, 4), 0u);
    adapter_->SetShortBlockReads(2);
    std::vector<uint8_t> kept(2048, 0x5C);
    EXPECT_EQ(ThrownText([&] { flash.ReadPageEx(0x00100000u, 2048, kept.data(), result); }),
              "ICE: protocol error - Read_Block!");
    EXPECT_EQ(kept, std::vector<uint8_t>(2048, 0x5C));
  } catch (const CICEException& e) {
    FAIL() << e.GetText();
  }
}

}  // namespace
}  // namespace quillon::test
