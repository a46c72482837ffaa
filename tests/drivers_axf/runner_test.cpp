// The runner: layout in target RAM, calls and their errors, and each product image
// programming the simulated chip's flash through it.
#include <atomic>
#include <thread>

#include "tests/drivers_axf/product_chips.hpp"
#include "tests/drivers_axf/runner_fixture.hpp"

namespace quillon::test {
namespace {

struct FlowCase {
  const char* name;
  sim::ChipProfile (*profile)();
  const char* flashImage;
  const char* randImage;
  uint32_t ramBase, ramSize, reserved;
  uint32_t start, length, eraseUnit;
};

class ImageFlow : public RunnerTest, public ::testing::WithParamInterface<FlowCase> {
 protected:
  void Flow(const FlowCase& c);
  std::string stage_;  // where an exception left the flow
};

// Exchange, erase, program with scrambled transfers, read back, and compare with
// the simulated flash itself.
TEST_P(ImageFlow, ExchangeEraseProgramVerifyOnTheChip) {
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  try {
    Flow(GetParam());
  } catch (const CICEException& e) {
    FAIL() << stage_ << ": " << e.GetText();
  }
}

void ImageFlow::Flow(const FlowCase& c) {
  AttachChip(c.profile());
  CAxf_M0 rnd(ice_.get()), flash(ice_.get());
  ASSERT_TRUE(rnd.LoadFile(ImageFile(c.randImage))) << rnd.GetLoadError();
  ASSERT_TRUE(flash.LoadFile(ImageFile(c.flashImage))) << flash.GetLoadError();
  stage_ = "exchange";
  ASSERT_TRUE(rnd.DownloadToRam(c.ramBase, c.ramSize, 192, 36));
  auto key = Exchange(rnd);
  ASSERT_EQ(lastTargetKey_, std::vector<uint8_t>(key.begin(), key.end()));
  ASSERT_TRUE(flash.DownloadToRam(c.ramBase, c.ramSize, 1024, c.reserved));
  EXPECT_EQ(flash.GetReservedAddress(), rnd.GetReservedAddress());  // the key stays where both look

  // Old content, then erase the pages.
  std::vector<uint8_t> old(c.length, 0x00);
  ASSERT_TRUE(chip_->Load(c.start, old));
  stage_ = "erase";
  {
    ScopedAxfInit init(&flash, 1);
    ASSERT_EQ(flash.Init(0, 0, 1), 0u);
    std::vector<uint32_t> pages;
    for (uint32_t a = c.start; a < c.start + c.length; a += c.eraseUnit) pages.push_back(a);
    ASSERT_EQ(flash.EraseSectorEx(pages.data(), uint32_t(pages.size()), 0, 0), 0u);
  }
  auto erased = chip_->Peek(c.start, c.length);
  EXPECT_TRUE(std::all_of(erased.begin(), erased.end(), [](uint8_t b) { return b == 0xFF; }));

  auto data = RandomBytes(c.length, c.length);
  stage_ = "program";
  ASSERT_EQ(flash.Init(0, 0, 2), 0u);
  const uint32_t chunk = std::min<uint32_t>(4096, flash.GetBufferSize());
  for (uint32_t off = 0; off < c.length; off += chunk) {
    uint32_t n = std::min(chunk, c.length - off);
    ASSERT_EQ(flash.ProgramPageEx(c.start + off, n, data.data() + off, key.data()), 0u) << off;
  }
  ASSERT_EQ(flash.UnInit(2), 0u);
  EXPECT_EQ(chip_->Peek(c.start, c.length), data);

  stage_ = "read";
  ASSERT_EQ(flash.Init(0, 0, 4), 0u);
  std::vector<uint8_t> back(c.length, 0);
  for (uint32_t off = 0; off < c.length; off += chunk) {
    uint32_t n = std::min(chunk, c.length - off);
    ASSERT_EQ(flash.ReadPageEx(c.start + off, n, back.data() + off, key.data()), 0);
  }
  EXPECT_EQ(back, data);
  // Plain reads give the same bytes.
  std::vector<uint8_t> plain(64);
  ASSERT_EQ(flash.ReadPageEx(c.start, 64, plain.data(), nullptr, false, true), 0);
  EXPECT_TRUE(std::equal(plain.begin(), plain.end(), data.begin()));
}

INSTANTIATE_TEST_SUITE_P(
    Product, ImageFlow,
    ::testing::Values(FlowCase{"Zelvix", ZelvixChip, "FlashAlgorithm_Zelvix.a", "RandAlgorithm_CoreM85.a", 0x20000000u,
                               0x20000u, 100, 0x00102000u, 0x6000u, 8192},
                      FlowCase{"ZelvixDataFlash", ZelvixChip, "FlashAlgorithm_Zelvix.a", "RandAlgorithm_CoreM85.a",
                               0x20000000u, 0x20000u, 100, 0x0F400000u, 0x4000u, 8192},
                      FlowCase{"OzlenarNs", OzlenarChip, "FlashAlgorithm_Ozlenar_NS.a", "RandAlgorithm_TavrelM33.a",
                               0x30000000u, 0x10000u, 100, 0x00140000u, 0x4000u, 8192},
                      FlowCase{"OzlenarNsDataFlash", OzlenarChip, "FlashAlgorithm_Ozlenar_NS.a",
                               "RandAlgorithm_TavrelM33.a", 0x30000000u, 0x10000u, 100, 0x0F214000u, 0x3000u, 4096},
                      FlowCase{"Lyxen", LyxenChip, "FlashAlgorithm_Lyxen.a", "RandAlgorithm_CoreM23.a", 0x20000000u,
                               0x4000u, 36, 0x00000400u, 0x1000u, 512},
                      FlowCase{"LyxenLdrom", LyxenChip, "FlashAlgorithm_Lyxen.a", "RandAlgorithm_CoreM23.a",
                               0x20000000u, 0x4000u, 36, 0x00100000u, 0x1000u, 512},
                      FlowCase{"LyxenSprom", LyxenChip, "FlashAlgorithm_Lyxen.a", "RandAlgorithm_CoreM23.a",
                               0x20000000u, 0x4000u, 36, 0x00200000u, 0x400u, 512},
                      FlowCase{"ZelvixLdrom", ZelvixChip, "FlashAlgorithm_Zelvix.a", "RandAlgorithm_CoreM85.a",
                               0x20000000u, 0x20000u, 100, 0x0F100000u, 0x2000u, 8192}),
    [](const auto& info) { return std::string(info.param.name); });

// Zelvix records reach the chip through the runner: CONFIG words erased and
// written, and a key-store write that the chip takes once and refuses after.
TEST_F(RunnerTest, ZelvixConfigAndKeyStoreTakeEffectInTheChip) {
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  AttachChip(ZelvixChip());
  CAxf_M0 flash(ice_.get());
  ASSERT_TRUE(flash.LoadFile(ImageFile("FlashAlgorithm_Zelvix.a")));
  const uint8_t key[16] = {};
  try {
    ASSERT_TRUE(flash.DownloadToRam(0x20000000u, 0x20000u, 1024, 100));
    ice_->Write_Block(flash.GetReservedAddress(), 16, key);
    ASSERT_TRUE(chip_->Load(0x0F300000u, std::vector<uint8_t>(0x34, 0x00)));
    ASSERT_EQ(flash.Init(0, 0, 1), 0u);
    std::vector<uint32_t> words;
    for (uint32_t i = 0; i < 11; ++i) words.push_back(0x0F300000u + 4 * i);
    words.push_back(0x0F300030u);
    ASSERT_EQ(flash.EraseSectorEx(words.data(), uint32_t(words.size()), 0, 2), 0u);
    EXPECT_EQ(chip_->Peek(0x0F300000u, 44), std::vector<uint8_t>(44, 0xFF));

    ASSERT_EQ(flash.Init(0, 0, 2), 0u);
    auto config = RandomBytes(44, 11);
    ASSERT_EQ(flash.ProgramPageEx(0x0F300000u, 44, config.data(), key), 0u);
    EXPECT_EQ(chip_->Peek(0x0F300000u, 44), config);

    // The host starts the key store, then writes slot 3.
    ice_->WriteMemWord(0x40220000u, 0x101u);
    std::vector<uint8_t> request(40);
    const uint32_t meta = (3u << 20) | 0x610u;
    for (int i = 0; i < 4; ++i) request[i] = uint8_t(0x80000001u >> (8 * i)), request[4 + i] = uint8_t(meta >> (8 * i));
    for (int i = 0; i < 32; ++i) request[8 + i] = uint8_t(0x40 + i);
    ASSERT_EQ(flash.ProgramPageEx(0x40220000u, 40, request.data(), key), 0u);
    auto slot = chip_->KeyStoreSlot(3);
    ASSERT_TRUE(slot.has_value());
    EXPECT_EQ(slot->meta, meta);
    EXPECT_EQ(slot->key[0], 0x43424140u);
    EXPECT_EQ(slot->key[7], 0x5F5E5D5Cu);
    // A slot is written once: the second write is refused, and the result says so.
    EXPECT_NE(flash.ProgramPageEx(0x40220000u, 40, request.data(), key), 0u);
  } catch (const CICEException& e) {
    FAIL() << e.GetText();
  }
}

// The pipelined call: pieces go up while the previous one is programmed; the
// flash ends up as one program call per piece would leave it, and a failed piece
// surfaces as a result.
class PipelinedTest : public RunnerTest, public ::testing::WithParamInterface<uint32_t> {};

TEST_P(PipelinedTest, ProgramMatchesTheFlash) {
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  AttachChip(ZelvixChip(), GetParam());
  CAxf_M0 flash(ice_.get());
  ASSERT_TRUE(flash.LoadFile(ImageFile("FlashAlgorithm_Zelvix.a")));
  const uint8_t key[16] = {0xA1, 0xB2, 0xC3, 0xD4, 0xE5, 0xF6, 0x07, 0x18,
                           0x29, 0x3A, 0x4B, 0x5C, 0x6D, 0x7E, 0x8F, 0x90};
  try {
    ASSERT_TRUE(flash.DownloadToRam(0x20000000u, 0x20000u, 1024, 100));
    ice_->Write_Block(flash.GetReservedAddress(), 16, key);  // as an exchange leaves it
    const uint32_t start = 0x00100000u, length = 0x10000u;
    ASSERT_EQ(flash.Init(0, 0, 1), 0u);
    std::vector<uint32_t> pages;
    for (uint32_t a = start; a < start + length; a += 8192) pages.push_back(a);
    ASSERT_EQ(flash.EraseSectorEx(pages.data(), uint32_t(pages.size()), 0, 0), 0u);
    ASSERT_EQ(flash.Init(0, 0, 2), 0u);
    auto data = RandomBytes(length, 77);
    const uint32_t chunk = 0x1000;
    uint64_t callsBefore = flash.CallCount();
    for (uint32_t off = 0; off < length; off += chunk)
      ASSERT_EQ(flash.ProgramPageExPipelined(start + off, chunk, data.data() + off, key, false, off + chunk >= length),
                0u)
          << off;
    EXPECT_EQ(flash.CallCount() - callsBefore, length / chunk);
    EXPECT_EQ(chip_->Peek(start, length), data);

    // A piece outside the flash fails; the result comes back, the next piece is
    // not started.
    ASSERT_EQ(flash.ProgramPageExPipelined(0x00200000u, 64, data.data(), key, false, false), 0u);
    EXPECT_NE(flash.ProgramPageExPipelined(start, 64, data.data(), key, false, true), 0u);
    // A failed piece collected by another call is still reported by the next one.
    ASSERT_EQ(flash.ProgramPageExPipelined(0x00200000u, 64, data.data(), key, false, false), 0u);
    EXPECT_EQ(flash.UnInit(2), 0u);
    EXPECT_NE(flash.ProgramPageExPipelined(start, 64, data.data(), key, false, true), 0u);
    EXPECT_EQ(flash.ProgramPageExPipelined(start, 0, nullptr, key, false, true), 0u);
  } catch (const CICEException& e) {
    FAIL() << e.GetText();
  }
}

// The piece size the runner names for its pipelined calls is what they take, in a
// RAM where it is not a round number: pieces of that size program the flash, one
// word more is refused before anything is sent.
TEST_P(PipelinedTest, PiecesOfTheNamedSizeProgramTheFlash) {
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  AttachChip(ZelvixChip(), GetParam());
  CAxf_M0 flash(ice_.get());
  ASSERT_TRUE(flash.LoadFile(ImageFile("FlashAlgorithm_Zelvix.a")));
  const uint8_t key[16] = {2, 7, 1, 8, 2, 8, 1, 8, 2, 8, 4, 5, 9, 0, 4, 5};
  try {
    ASSERT_TRUE(flash.DownloadToRam(0x20000000u, 0x3A64u, 1024, 100));
    ice_->Write_Block(flash.GetReservedAddress(), 16, key);
    const uint32_t piece = flash.GetPipelinedPieceSize();
    ASSERT_GT(piece, 0u);
    ASSERT_LT(piece, flash.GetBufferSize() / 2);
    const uint32_t start = 0x00100000u, length = 3 * piece + 0x40;
    ASSERT_EQ(flash.Init(0, 0, 1), 0u);
    std::vector<uint32_t> pages;
    for (uint32_t a = start; a < start + length; a += 8192) pages.push_back(a);
    ASSERT_EQ(flash.EraseSectorEx(pages.data(), uint32_t(pages.size()), 0, 0), 0u);
    ASSERT_EQ(flash.Init(0, 0, 2), 0u);
    const auto data = RandomBytes(length, 5);
    for (uint32_t off = 0; off < length; off += piece) {
      const uint32_t n = std::min(piece, length - off);
      ASSERT_EQ(flash.ProgramPageExPipelined(start + off, n, data.data() + off, key, false, off + n >= length), 0u)
          << off;
    }
    EXPECT_EQ(chip_->Peek(start, length), data);
    std::vector<uint8_t> more(piece + 4, 0);
    EXPECT_EQ(ThrownText([&] { flash.ProgramPageExPipelined(start, piece + 4, more.data(), key); }),
              "ProgramPageEx: size exceeds RAM free size.");
    EXPECT_EQ(ThrownText([&] { flash.ReadPageExPipelined(start, piece + 4, more.data(), key); }),
              "ReadPageEx: size exceeds RAM free size.");
    EXPECT_EQ(chip_->Peek(start, length), data);
  } catch (const CICEException& e) {
    FAIL() << e.GetText();
  }
}

// Reading runs one piece ahead: the bytes are the flash's (a shorter last piece
// included), a read that does not follow on gets its own bytes, and a piece past the
// flash fails with the algorithm's result.
TEST_P(PipelinedTest, ReadReturnsTheFlash) {
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  AttachChip(ZelvixChip(), GetParam());
  CAxf_M0 flash(ice_.get());
  ASSERT_TRUE(flash.LoadFile(ImageFile("FlashAlgorithm_Zelvix.a")));
  const uint8_t key[16] = {3, 1, 4, 1, 5, 9, 2, 6, 5, 3, 5, 8, 9, 7, 9, 3};
  const uint32_t start = 0x00100000u, length = 0x9000u, chunk = 0x2000u;
  auto content = RandomBytes(0x10000, 31);
  ASSERT_TRUE(chip_->Load(start, content));
  try {
    ASSERT_TRUE(flash.DownloadToRam(0x20000000u, 0x20000u, 1024, 100));
    ice_->Write_Block(flash.GetReservedAddress(), 16, key);
    ASSERT_EQ(flash.Init(0, 0, 4), 0u);
    std::vector<uint8_t> back(length);
    uint64_t callsBefore = flash.CallCount();
    for (uint32_t off = 0; off < length; off += chunk) {
      uint32_t n = std::min(chunk, length - off);
      ASSERT_EQ(flash.ReadPageExPipelined(start + off, n, back.data() + off, key, false, off + n >= length), 0) << off;
    }
    EXPECT_TRUE(std::equal(back.begin(), back.end(), content.begin()));
    EXPECT_EQ(flash.CallCount() - callsBefore, (length + chunk - 1) / chunk);
    // Not the piece read ahead: the right bytes all the same.
    std::vector<uint8_t> some(100);
    ASSERT_EQ(flash.ReadPageExPipelined(start + 0x100, 100, some.data(), key, false, false), 0);
    ASSERT_EQ(flash.ReadPageExPipelined(start + 0x3000, 100, some.data(), key, false, false), 0);
    EXPECT_TRUE(std::equal(some.begin(), some.end(), content.begin() + 0x3000));
    // Past the end of the flash: the algorithm's failure, the buffer untouched.
    std::vector<uint8_t> kept(64, 0x5C);
    EXPECT_NE(flash.ReadPageExPipelined(0x00200000u, 64, kept.data(), key, false, true), 0);
    EXPECT_EQ(kept, std::vector<uint8_t>(64, 0x5C));
    EXPECT_EQ(flash.UnInit(4), 0u);
  } catch (const CICEException& e) {
    FAIL() << e.GetText();
  }
}

// Told the size of the piece that follows, the read-ahead stops where the caller's
// range does: a shorter last piece that ends at the flash's end is read ahead as
// it is, never past the memory, so no call fails and none is repeated.
TEST_P(PipelinedTest, ReadAheadOfTheNamedSizeStaysInTheRange) {
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  AttachChip(ZelvixChip(), GetParam());
  CAxf_M0 flash(ice_.get());
  ASSERT_TRUE(flash.LoadFile(ImageFile("FlashAlgorithm_Zelvix.a")));
  const uint8_t key[16] = {1, 4, 1, 4, 2, 1, 3, 5, 6, 2, 3, 7, 3, 0, 9, 5};
  const uint32_t end = 0x00140000u, chunk = 0x1000u, length = 3 * chunk + 0x234u, start = end - length;
  try {
    ASSERT_TRUE(flash.DownloadToRam(0x20000000u, 0x20000u, 1024, 100));
    ice_->Write_Block(flash.GetReservedAddress(), 16, key);
    ASSERT_EQ(flash.Init(0, 0, 4), 0u);
    auto content = RandomBytes(length, 77);
    ASSERT_TRUE(chip_->Load(start, content));
    std::vector<uint8_t> back(length, 0xA5);
    const uint64_t callsBefore = flash.CallCount();
    for (uint32_t off = 0; off < length; off += chunk) {
      const uint32_t n = std::min(chunk, length - off), rest = length - off - n;
      ASSERT_EQ(flash.ReadPageExPipelined(start + off, n, back.data() + off, key, false, rest == 0, false,
                                          std::min(chunk, rest)),
                0)
          << off;
    }
    EXPECT_EQ(back, content);
    EXPECT_EQ(flash.CallCount() - callsBefore, 4u);
    EXPECT_EQ(flash.UnInit(4), 0u);
  } catch (const CICEException& e) {
    FAIL() << e.GetText();
  }
}

// Reading ahead up to the very end of the flash: the piece after the last one lies
// past the memory and fails in the algorithm, and the pieces read are the flash's,
// however often it is done.
TEST_P(PipelinedTest, ReadAheadToTheEndOfTheFlash) {
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  AttachChip(ZelvixChip(), GetParam());
  CAxf_M0 flash(ice_.get());
  ASSERT_TRUE(flash.LoadFile(ImageFile("FlashAlgorithm_Zelvix.a")));
  const uint8_t key[16] = {2, 7, 1, 8, 2, 8, 1, 8, 2, 8, 4, 5, 9, 0, 4, 5};
  const uint32_t end = 0x00140000u;  // the APROM's end
  try {
    ASSERT_TRUE(flash.DownloadToRam(0x20000000u, 0x20000u, 1024, 100));
    ice_->Write_Block(flash.GetReservedAddress(), 16, key);
    ASSERT_EQ(flash.Init(0, 0, 4), 0u);
    for (uint32_t round = 0; round < 20; ++round) {
      const uint32_t chunk = round % 2 ? 0x1000u : 0x800u, length = 0x4000u, start = end - length;
      auto content = RandomBytes(length, 500 + round);
      ASSERT_TRUE(chip_->Load(start, content));
      std::vector<uint8_t> back(length, 0xA5);
      // Not marked last: the read-ahead of the piece after the end runs each time.
      for (uint32_t off = 0; off < length; off += chunk)
        ASSERT_EQ(flash.ReadPageExPipelined(start + off, chunk, back.data() + off, key, false, false), 0)
            << round << " " << off;
      ASSERT_EQ(back, content) << round;
      // The last 4 KiB alone, read twice in a row.
      std::vector<uint8_t> tail(0x1000, 0);
      ASSERT_EQ(flash.ReadPageExPipelined(end - 0x1000u, 0x1000u, tail.data(), key, false, false), 0) << round;
      ASSERT_TRUE(std::equal(tail.begin(), tail.end(), content.end() - 0x1000)) << round;
      ASSERT_EQ(flash.ReadPageExPipelined(end - 0x1000u, 0x1000u, tail.data(), key, false, round % 3 == 0), 0) << round;
      ASSERT_TRUE(std::equal(tail.begin(), tail.end(), content.end() - 0x1000)) << round;
    }
    EXPECT_EQ(flash.UnInit(4), 0u);
  } catch (const CICEException& e) {
    FAIL() << e.GetText();
  }
}

// A piece read ahead that is halted before it ends (nobody waited long enough for
// it on a busy machine) stops inside a flash command, which the controller goes on
// with. The next read is a call of its own: its first command is not lost behind
// that one, and its first word is not the halted command's.
TEST_P(PipelinedTest, AReadAfterAReadHaltedInsideACommandGetsItsOwnBytes) {
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  AttachChip(ZelvixChip(), GetParam());
  CAxf_M0 flash(ice_.get());
  ASSERT_TRUE(flash.LoadFile(ImageFile("FlashAlgorithm_Zelvix.a")));
  const uint8_t key[16] = {1, 4, 1, 4, 2, 1, 3, 5, 6, 2, 3, 7, 3, 0, 9, 5};
  const uint32_t start = 0x00100000u;
  const auto content = RandomBytes(0x8000, 41);
  ASSERT_TRUE(chip_->Load(start, content));
  try {
    ASSERT_TRUE(flash.DownloadToRam(0x20000000u, 0x20000u, 1024, 100));
    ice_->Write_Block(flash.GetReservedAddress(), 16, key);
    ASSERT_EQ(flash.Init(0, 0, 4), 0u);
    for (uint32_t round = 0; round < 10; ++round) {
      std::vector<uint8_t> first(0x1000);
      ASSERT_EQ(flash.ReadPageExPipelined(start, 0x1000, first.data(), key, false, false), 0) << round;
      ASSERT_TRUE(std::equal(first.begin(), first.end(), content.begin())) << round;
      // The algorithm now reads the next piece, one controller command a word.
      ice_->MCU_Stop_Run();
      const uint32_t at = start + 0x4000 + 0x100 * round;
      std::vector<uint8_t> other(0x100);
      ASSERT_EQ(flash.ReadPageExPipelined(at, 0x100, other.data(), key, false, true), 0) << round;
      ASSERT_TRUE(std::equal(other.begin(), other.end(), content.begin() + (at - start))) << round;
    }
    EXPECT_EQ(flash.UnInit(4), 0u);
  } catch (const CICEException& e) {
    FAIL() << e.GetText();
  }
}

INSTANTIATE_TEST_SUITE_P(Firmware, PipelinedTest,
                         ::testing::Values(RunnerTest::kFirmwareWithCalls, RunnerTest::kFirmwareWithoutCalls),
                         [](const auto& info) {
                           return info.param >= link::proto::kCoreCallFirmware ? "Calls" : "Polls";
                         });

// Pieces go up into target RAM while the emulated core runs the previous piece: on a
// machine busy with other work, fifty pipelined programs in a row all finish and
// leave exactly their bytes in the flash.
TEST_F(RunnerTest, PipelinedProgramHoldsOnALoadedMachine) {
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  AttachChip(ZelvixChip());
  CAxf_M0 flash(ice_.get());
  ASSERT_TRUE(flash.LoadFile(ImageFile("FlashAlgorithm_Zelvix.a")));
  const uint8_t key[16] = {9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 1, 2, 3, 4, 5, 6};
  std::atomic<bool> stop{false};
  std::vector<std::thread> load;
  for (unsigned i = 0; i < std::max(2u, std::thread::hardware_concurrency()); ++i)
    load.emplace_back([&stop] {
      volatile uint64_t x = 0;
      while (!stop.load(std::memory_order_relaxed)) x = x * 6364136223846793005ull + 1;
    });
  try {
    ASSERT_TRUE(flash.DownloadToRam(0x20000000u, 0x20000u, 1024, 100));
    ice_->Write_Block(flash.GetReservedAddress(), 16, key);
    const uint32_t start = 0x00104000u, length = 0x2000u, chunk = 0x400u;
    for (uint32_t round = 0; round < 50; ++round) {
      ASSERT_EQ(flash.Init(0, 0, 1), 0u) << round;
      ASSERT_EQ(flash.EraseSectorEx(&start, 1, 0, 0), 0u) << round;
      ASSERT_EQ(flash.Init(0, 0, 2), 0u) << round;
      auto data = RandomBytes(length, 1000 + round);
      for (uint32_t off = 0; off < length; off += chunk)
        ASSERT_EQ(
            flash.ProgramPageExPipelined(start + off, chunk, data.data() + off, key, false, off + chunk >= length), 0u)
            << round << " " << off;
      ASSERT_EQ(chip_->Peek(start, length), data) << round;
    }
  } catch (const CICEException& e) {
    ADD_FAILURE() << e.GetText();
  }
  stop = true;
  for (auto& t : load) t.join();
}

}  // namespace
}  // namespace quillon::test
