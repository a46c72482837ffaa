// What a Hozmar program operation writes besides its region images: the OTP
// file, the key store's requests for the root key and the execute-only records,
// and what it refuses before the chip is touched.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

#include "catalogue/lookup.hpp"
#include "flows/families/hozmar.hpp"
#include "link/cice_exception.hpp"
#include "platform/text/string_ids.hpp"

namespace quillon::test {
namespace {

// Checks which area writes AddHozmarAreas appends to the program options for a key, an OTP file or
// execute-only settings, and which CICEException texts it raises for input of a wrong length. Each
// test fills a HozmarSpecialAreas, passes it with the layout from DefaultPart, then reads the
// resulting bytes back through WordAt. The last two tests stand apart: one looks parts up directly
// to see how CONFIG words split the flash, the other hands a prepared info block to
// PutHozmarOfflineWords and checks both the words it sets and the bits it must keep.
uint32_t WordAt(const std::vector<uint8_t>& b, size_t i) {
  // Little-endian: bytes 10 06 04 80 read as 0x80040610. The top byte is cast before its shift
  // because a promoted int would run into the sign bit from 0x80 up.
  return b[4 * i] | b[4 * i + 1] << 8 | b[4 * i + 2] << 16 | uint32_t(b[4 * i + 3]) << 24;
}

flows::ChipLayout DefaultPart() {
  flows::ChipLayout chip;
  // EXPECT, since ASSERT cannot be used in a function that returns a value; after a failed lookup
  // the caller still gets the layout.
  EXPECT_EQ(LookupPartInfo(flows::kHozmarDefaultProductId, flows::kHozmarDefaultPartCode, 0xFFFFFFFFu, 0xFFFFFFFFu, 0,
                           &chip.record, 0),
            0);
  return chip;
}

std::vector<uint8_t> Key() {
  std::vector<uint8_t> key(64);
  // Bytes run from 0xA0 to 0xDF without a repeat, so swapped halves or a shifted copy cannot pass:
  // half 0 begins with 0xA0, half 1 with 0xC0.
  for (size_t i = 0; i < key.size(); ++i) key[i] = static_cast<uint8_t>(0xA0 + i);
  return key;
}

TEST(HozmarAreas, KeyStoreRequestsCarryTheEnableWordTheHalfAndItsBytes) {
  const flows::ChipLayout chip = DefaultPart();
  // Bit 0 of the enable word asks for half 0 and bit 1 for half 1, so 0x30003 gives the same
  // halves as 3, and 0 gives no request even with a key loaded.
  struct Case {
    uint32_t keyEnable;
    std::vector<uint32_t> halves;
  } cases[] = {{3, {0, 1}}, {0x30003, {0, 1}}, {1, {0}}, {2, {1}}, {0, {}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keyEnable);
    flows::HozmarSpecialAreas a;
    a.rotpk = Key();
    a.keyEnable = c.keyEnable;
    flows::ProgramOptions o;
    flows::AddHozmarAreas(a, chip, o);
    ASSERT_EQ(o.areas.size(), c.halves.size());
    for (size_t n = 0; n < c.halves.size(); ++n) {
      const flows::AreaWrite& w = o.areas[n];
      const uint32_t i = c.halves[n];
      // Both halves go to the same address; only the second word tells them apart.
      EXPECT_EQ(w.address, 0x40035000u);
      ASSERT_EQ(w.bytes.size(), 40u);
      EXPECT_EQ(WordAt(w.bytes, 0), c.keyEnable);
      // Half 0 gives 0x80040610, half 1 gives 0x80140610.
      EXPECT_EQ(WordAt(w.bytes, 1), i << 20 | 0x80040610u);
      const std::vector<uint8_t> key = Key();
      EXPECT_EQ(std::vector<uint8_t>(w.bytes.begin() + 8, w.bytes.end()),
                std::vector<uint8_t>(key.begin() + 32 * i, key.begin() + 32 * i + 32));
      EXPECT_FALSE(w.verify);
      EXPECT_EQ(w.writeFailure.id, IDS_FAILED_TO_WRITE_ROTPK);
    }
  }
}

TEST(HozmarAreas, OtpFileUpToSixteenBytesAnEntryIsWrittenPaddedToWords) {
  const flows::ChipLayout chip = DefaultPart();
  // 256 entries of 16 bytes make 4096 the longest file taken and 4097 the first refused.
  ASSERT_EQ(chip.record.otp.size, 256u);
  for (size_t size : {size_t{5}, size_t{4096}}) {
    flows::HozmarSpecialAreas a;
    a.otp = std::vector<uint8_t>(size, 0x11);
    flows::ProgramOptions o;
    flows::AddHozmarAreas(a, chip, o);
    ASSERT_EQ(o.areas.size(), 1u);
    EXPECT_EQ(o.areas[0].address, 0x0F310000u);
    // Five bytes round up to 8, while 4096 stays as it is.
    EXPECT_EQ(o.areas[0].bytes.size(), (size + 3) & ~size_t{3});
    // The fill is 0xFF, so the last byte belongs to the file only when its length is a multiple of
    // four.
    EXPECT_EQ(o.areas[0].bytes.back(), size % 4 ? 0xFF : 0x11);
  }
  flows::HozmarSpecialAreas a;
  a.otp = std::vector<uint8_t>(4097, 0x11);
  flows::ProgramOptions o;
  try {
    flows::AddHozmarAreas(a, chip, o);
    FAIL() << "an OTP file one byte too long was taken";
  } catch (const CICEException& e) {
    EXPECT_STREQ(e.GetText(), "Invalid OTP file!");
  }
}

TEST(HozmarAreas, AKeyOfAnotherLengthIsRefused) {
  // Size 0 is a key that was set but is empty; it is refused, unlike the key left unset in the OTP
  // and XOM tests.
  for (size_t size : {size_t{0}, size_t{63}, size_t{65}}) {
    flows::HozmarSpecialAreas a;
    a.rotpk = std::vector<uint8_t>(size, 1);
    flows::ProgramOptions o;
    try {
      flows::AddHozmarAreas(a, DefaultPart(), o);
      FAIL() << size;
    } catch (const CICEException& e) {
      EXPECT_STREQ(e.GetText(), "Invalid Secure Boot Key file!");
    }
  }
}

TEST(HozmarAreas, XomRecordsForTheWrittenRegionsOnlyWithChipSetting) {
  const flows::ChipLayout chip = DefaultPart();
  // Each setting is the start shifted left by 8 with the page count in the low byte: 0x00400002 is
  // two pages from 0x4000.
  const std::array<uint32_t, 4> settings{0x00400002u, 0x00800003u, 0x00C00000u, 0x01000001u};
  // Regions 0, 2 (no pages: not written) and 3 (mode 0x50).
  const uint32_t flag = 0x1u | 0x4u | 0x8u | 1u << 27;
  flows::HozmarSpecialAreas a;
  a.chipSetting = true;
  a.xomWriteFlag = flag;
  a.xomSettings = settings;
  flows::ProgramOptions o;
  flows::AddHozmarAreas(a, chip, o);
  ASSERT_EQ(o.areas.size(), 1u);
  EXPECT_EQ(o.areas[0].address, 0x0F200000u);
  // Four words a region: start, pages, mode and an erased word. Regions 1 and 2 keep their place
  // with an erased start, no pages and 0x5A, so region 3 stays at word 12.
  const std::vector<uint32_t> expected{0x4000u,     2, 0x12, 0xFFFFFFFFu, 0xFFFFFFFFu, 0, 0x5A, 0xFFFFFFFFu,
                                       0xFFFFFFFFu, 0, 0x5A, 0xFFFFFFFFu, 0x10000u,    1, 0x50, 0xFFFFFFFFu};
  ASSERT_EQ(o.areas[0].bytes.size(), 64u);
  for (size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(WordAt(o.areas[0].bytes, i), expected[i]) << i;
  // Without Chip Setting, or with nothing to write, there are no records.
  a.chipSetting = false;
  flows::ProgramOptions none;
  flows::AddHozmarAreas(a, chip, none);
  EXPECT_TRUE(none.areas.empty());
  a.chipSetting = true;
  // Region 2 is selected but has no pages, so the whole record write is dropped, not filled with
  // empty records.
  a.xomWriteFlag = 0x4u;
  flows::AddHozmarAreas(a, chip, none);
  EXPECT_TRUE(none.areas.empty());
}

TEST(HozmarAreas, DataRramFollowsConfig0AndConfig1) {
  ChipFlashInfo record{};
  ASSERT_EQ(LookupPartInfo(flows::kHozmarDefaultProductId, flows::kHozmarDefaultPartCode, 0xFFFFFFFEu, 0x00070000u, 0,
                           &record, 0),
            0);
  EXPECT_EQ(record.dataFlash.base, 0x70000u);
  // The Data RRAM takes everything from CONFIG1 to the end of flash, and APROM shrinks to what
  // lies below.
  EXPECT_EQ(record.dataFlash.size, record.flashSize - 0x70000u);
  EXPECT_EQ(record.aprom.size, 0x70000u);
  // Data RRAM off (CONFIG0 bit 0 set): none.
  ASSERT_EQ(LookupPartInfo(flows::kHozmarDefaultProductId, flows::kHozmarDefaultPartCode, 0xFFFFFFFFu, 0x00070000u, 0,
                           &record, 0),
            0);
  // The record is reused, so this also shows that the lookup clears the earlier size.
  EXPECT_EQ(record.dataFlash.size, 0u);
}

TEST(HozmarOfflineWords, GenerationConfigAndExecuteOnlyWords) {
  // Word 101 depends on two flags: a partial erase without Chip Setting turns the preset 0x75 into
  // 0x05, while the other rows gain the 0x77F0 bits. The XOM flag 0x9 reaches bits 16 up only with
  // Chip Setting.
  struct Case {
    int generation;
    bool partial, chipSetting;
    uint32_t xomFlag;
    uint32_t w42, w101, w114, w117;
  } cases[] = {
      {0, false, false, 0x9, 820, 0xAB0077F5u, 0, 0}, {1, false, false, 0x9, 855, 0xAB0077F5u, 0, 0},
      {2, true, false, 0x9, 855, 0xAB000005u, 0, 0},  {1, true, true, 0x9, 855, 0xAB0977F5u, 0x00400002u, 0x01000001u},
      {1, false, true, 0x0, 855, 0xAB0077F5u, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.generation << " " << c.partial << " " << c.chipSetting);
    std::vector<uint8_t> info(576, 0);
    // What the shared words left: the page map's kinds, the part value, a high half in word 42.
    info[4 * 101] = 0x75;
    info[4 * 101 + 3] = 0xAB;
    info[4 * 42 + 2] = 0x12;
    flows::HozmarOfflineWords w;
    w.generation = c.generation;
    w.partialErase = c.partial;
    w.chipSetting = c.chipSetting;
    w.xomCount = 4;
    w.xomWriteFlag = c.xomFlag;
    w.xomSettings = {0x00400002u, 0x00800003u, 0x00C00000u, 0x01000001u};
    w.keyEnable = 0x30003u;
    flows::PutHozmarOfflineWords(info.data(), w);
    // Only the low half is replaced: generation 0 gives 0x00120334.
    EXPECT_EQ(WordAt(info, 42), 0x00120000u | c.w42);
    EXPECT_EQ(WordAt(info, 101), c.w101);
    // Region n's setting goes to word 114 + n, so flag 0x9 fills words 114 and 117 and leaves 115
    // at 0.
    EXPECT_EQ(WordAt(info, 114), c.w114);
    EXPECT_EQ(WordAt(info, 115), 0u);
    EXPECT_EQ(WordAt(info, 117), c.w117);
    // The block began as zeros, so the all-ones words on either side of the settings are written
    // by the call.
    EXPECT_EQ(WordAt(info, 113), 0xFFFFFFFFu);
    EXPECT_EQ(WordAt(info, 118), 0xFFFFFFFFu);
    EXPECT_EQ(WordAt(info, 119), 0x30003u);
  }
}

}  // namespace
}  // namespace quillon::test
