// The Drazmir and Frazzik records' own rules: the family value of a series, the
// execute-only record and area, the Frazzik region words and KPROM counters,
// and the offline information blocks each family takes for its own.
#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <string>
#include <vector>

#include "flows/families/drazmir.hpp"
#include "flows/families/frazzik.hpp"
#include "flows/offline_image.hpp"
#include "flows/plan.hpp"

namespace quillon::test {
namespace {

// A series number with no entry gives 0 instead of an error. 2199, which the Frazzik offline test
// below passes with its own blocks, is such a number here.
TEST(DrazmirRules, FamilyValueOfEachSeries) {
  EXPECT_EQ(flows::DrazmirFamilyValue(2198), 0x00F25000u);
  EXPECT_EQ(flows::DrazmirFamilyValue(2569), 0x06204000u);
  EXPECT_EQ(flows::DrazmirFamilyValue(2199), 0u);
}

TEST(DrazmirRules, ExecuteOnlyRecordFromTheChipSetting) {
  // Base 0x2000 in the setting's upper bits, 3 pages in its low 9 bits.
  const uint32_t setting = 0x2000u << 9 | 3u;
  // The setting is 0x00400003: shifted right by 9 it gives the base 0x2000, and its low nine bits
  // give 3 pages. The first argument picks the record's third word: 1 and 15 give 0xA5, while 17
  // gives 0x50.
  EXPECT_EQ(flows::DrazmirXomRecord(1, setting), (std::array<uint32_t, 3>{0x2000u, 3u, 0xA5u}));
  EXPECT_EQ(flows::DrazmirXomRecord(17, setting), (std::array<uint32_t, 3>{0x2000u, 3u, 0x50u}));
  // With all nine page bits set and nothing above them, the count is 511 and the base stays 0, so
  // the two fields must not leak into each other.
  EXPECT_EQ(flows::DrazmirXomRecord(15, 0x1FFu), (std::array<uint32_t, 3>{0u, 0x1FFu, 0xA5u}));
}

TEST(DrazmirRules, ExecuteOnlyAreaOverlap) {
  flows::DrazmirXom x;
  x.base = 0x2000;
  x.pages = 3;  // [0x2000, 0x2600)
  struct Case {
    uint32_t address, size;
    bool overlaps;
  };
  // The area is half open. 0x1E00 + 0x200 stops exactly at 0x2000 and misses it, and one more byte
  // touches it; 0x25FF is the last byte inside, 0x2600 the first outside. The last row ends at
  // 0xFFFFFFFF, the highest end that 32 bits hold without wrapping.
  for (const Case& c : {Case{0x1E00, 0x200, false}, Case{0x1E00, 0x201, true}, Case{0x25FF, 1, true},
                        Case{0x2600, 0x100, false}, Case{0, 0xFFFFFFFFu, true}}) {
    SCOPED_TRACE(c.address);
    EXPECT_EQ(x.Overlaps(c.address, c.size), c.overlaps);
  }
  // No area: nothing overlaps it.
  EXPECT_FALSE(flows::DrazmirXom{}.Overlaps(0, 0x80000));
}

TEST(FrazzikRules, RegionWordsAndTheirMask) {
  // Start address << 8 | 2 KB pages; 0 and 1 name no region, yet 1 counts in the mask.
  const std::array<uint32_t, 4> words{0x00100002u, 0u, 1u, 0x00300001u};
  // 0x00100002 shifted right by 8 gives the base 0x1000, and its low byte gives 2 pages of 0x800,
  // so the length is 0x1000. Words that name no region are left out of the result, which is why
  // each span carries the index of its word.
  const std::vector<flows::XomSpan> spans = flows::FrazzikXomSpans(words);
  ASSERT_EQ(spans.size(), 2u);
  EXPECT_EQ(spans[0].index, 0u);
  EXPECT_EQ(spans[0].base, 0x1000u);
  EXPECT_EQ(spans[0].length, 0x1000u);
  // The second span keeps index 3, its place among the words, not its place in the result.
  EXPECT_EQ(spans[1].index, 3u);
  EXPECT_EQ(spans[1].base, 0x3000u);
  EXPECT_EQ(spans[1].length, 0x800u);
  // Bits 0, 2 and 3 are set: the mask takes each nonzero word, including the 1 that yields no
  // span. The mask therefore can't be rebuilt from the spans.
  EXPECT_EQ(flows::FrazzikXomMask(words), 0b1101u);
}

TEST(FrazzikRules, KpromCountersShownOnlyWithKeysSet) {
  // 2 of 7 key errors, 1 of 3 power-ons.
  const uint32_t counters = 0x03010702u;
  // From the low byte up, the counters hold key errors 2, their limit 7, power-ons 1 and their
  // limit 3. The first argument is the key status: 0x10 and 0x12 show the counters, while 0x0F,
  // with bit 4 clear, gives an empty text.
  EXPECT_EQ(flows::FrazzikKpromText(0x10u, counters), "KE: (2/7)\nKP: (1/3)");
  EXPECT_EQ(flows::FrazzikKpromText(0x0Fu, counters), "");
  // Only the counters' own bits count.
  EXPECT_EQ(flows::FrazzikKpromText(0x12u, 0xF8F8E0E0u | counters), "KE: (2/7)\nKP: (1/3)");
}

// A 576-byte information block: stamp, family code, product id, the CONFIG
// length word and the sum of words 1 to 143.
std::vector<uint8_t> InfoBlock(uint32_t family, uint32_t productId, uint32_t configLength) {
  std::vector<uint8_t> b(flows::kOfflineInfoSize, 0);
  auto put = [&](uint32_t offset, uint32_t w) {
    // Shifting the bytes out low first makes the block little-endian whatever the host's own byte
    // order.
    for (int i = 0; i < 4; ++i) b[offset + i] = uint8_t(w >> (8 * i));
  };
  put(flows::offinfo::kStamp, flows::kOfflineStamp);
  put(flows::offinfo::kFamily, family);
  put(flows::offinfo::kProductId, productId);
  put(90 * 4, configLength);
  // This has to be the last word put, since the sum covers the CONFIG length and the other summed
  // words written above; changing one of them afterwards leaves a checksum that no longer fits.
  put(flows::offinfo::kChecksum, flows::InfoChecksum(b.data()));
  return b;
}

// The family's parts have no SPROM: the text names none (the device class 0x37xx
// that has one is not among them).
TEST(DrazmirRules, ChipInformationOfThePartWithoutAnSprom) {
  flows::ChipLayout chip;
  chip.productId = 0x00D52000u;
  chip.uid = {0x11223344u, 0x55667788u, 0x99AABBCCu};
  chip.ucid = {1, 2, 3, 4};
  chip.config = {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu};
  chip.partCode = 0xD520u;
  // The flag decides whether the ids are spelled out. Without it one shortened line stands for
  // both; with it each word is printed as eight hex digits, so a UCID word of 1 shows as 00000001.
  EXPECT_EQ(flows::DrazmirChipInfoText(chip, false), "LDROM:4K, APROM:256K, Data:0K, RAM:64K\nUID/UCID: ...");
  EXPECT_EQ(flows::DrazmirChipInfoText(chip, true),
            "LDROM:4K, APROM:256K, Data:0K, RAM:64K\nUID:11223344-55667788-99AABBCC\n"
            "UCID:00000001-00000002-00000003-00000004");
  chip.productId = 0x0D000000u;  // no such part
  chip.partCode = 0x0D00u;
  // An unknown part gives the error text alone, even though the ids and CONFIG words are still
  // filled in.
  EXPECT_EQ(flows::DrazmirChipInfoText(chip, false), "Invalid device ID");
}

TEST(DrazmirRules, OfflineBlockOfTheFamily) {
  struct Case {
    uint32_t family, configLength;
    bool broken;
    bool accepted;
  };
  for (const Case& c :
       {Case{513, 8, false, true}, Case{513, 9, false, false}, Case{801, 8, false, false}, Case{513, 0, true, false}}) {
    // Family times 100 plus length gives each row its own trace number, for example 51308 and
    // 51309 for the first two.
    SCOPED_TRACE(c.family * 100 + c.configLength);
    std::vector<uint8_t> b = InfoBlock(c.family, 0x00D52000u, c.configLength);
    // The flip comes after InfoBlock has stored the checksum. Byte 100 lies in word 25, inside the
    // summed range, so the sum moves by one and no longer matches.
    if (c.broken) b[100] ^= 1;
    EXPECT_EQ(flows::DrazmirOfflineTable().acceptsBlock(b.data(), 2198), c.accepted);
  }
}

TEST(FrazzikRules, OfflineBlockOfTheFamily) {
  struct Case {
    uint32_t family, productId, configLength;
    bool accepted;
  };
  // Here the family code is not enough: 0x00235000 is refused although its 801 and its length of
  // 16 match the accepted rows. The length differs from the Drazmir one, which is 8.
  for (const Case& c :
       {Case{801, 0x00260000u, 16, true}, Case{801, 0x00261000u, 16, true}, Case{801, 0x00235000u, 16, false},
        Case{801, 0x00260000u, 17, false}, Case{513, 0x00260000u, 16, false}}) {
    SCOPED_TRACE(c.productId);
    const std::vector<uint8_t> b = InfoBlock(c.family, c.productId, c.configLength);
    EXPECT_EQ(flows::FrazzikOfflineTable().acceptsBlock(b.data(), 2199), c.accepted);
  }
}

// A Frazzik part as the connect lays it out: 256 KB of APROM from 0, 8 KB of
// LDROM at 1 MB, one execute-only region the chip keeps at [0x8000, 0x9000).
flows::ChipLayout FrazzikChip() {
  flows::ChipLayout c;
  c.productId = 0x00260000u;
  c.partCode = 0x3941u;
  c.record.flashSize = 0x40000;
  c.regions = {{flows::kRegionAprom, 0, 0x40000, 2048}, {flows::kRegionLdrom, 0x100000, 0x2000, 2048}};
  // The leading 1 is the region's index. The start cases rely on it: writing region 1 replaces
  // this span, while writing region 3 leaves it in place.
  c.xom = {{1, 0x8000, 0x1000}};
  return c;
}

// A 200-byte KaBL2 record naming its trusted boot code at [0x3000, 0x3800).
std::vector<uint8_t> Kabl2Record() {
  // The filler 0x5C differs from the 0x42 of ApromFile and from erased 0xFF, so the merge test can
  // tell whose byte ended up where.
  std::vector<uint8_t> r(200, 0x5C);
  const uint32_t words[] = {0x3000, 0x800};
  // Bytes 72 to 75 take the boot code's address and 76 to 79 its size, both low byte first.
  for (int i = 0; i < 8; ++i) r[72 + i] = uint8_t(words[i / 4] >> (8 * (i % 4)));
  return r;
}

// A binary APROM file of n bytes of data, erased over [blankFrom, blankTo),
// with the marker "KaBL" and the word `named` at `markerAt` when asked.
flows::RegionImage ApromFile(size_t n, size_t blankFrom = 0, size_t blankTo = 0, int markerAt = -1,
                             uint32_t named = 0) {
  flows::RegionImage i;
  i.kind = flows::kRegionAprom;
  std::vector<uint8_t> bytes(n, 0x42);
  // Callers must keep blankTo, and markerAt + 8, within n, because the writes here are not
  // bounds-checked.
  for (size_t k = blankFrom; k < blankTo; ++k) bytes[k] = 0xFF;
  if (markerAt >= 0) {
    const uint32_t words[] = {0x4C42614Bu, named};
    // Written low byte first, 0x4C42614B becomes the bytes 4B 61 42 4C, which read "KaBL". The
    // named address follows directly after it.
    for (int k = 0; k < 8; ++k) bytes[size_t(markerAt) + size_t(k)] = uint8_t(words[k / 4] >> (8 * (k % 4)));
  }
  i.segments = {{0, bytes}};
  return i;
}

struct StartCase {
  const char* what;
  std::function<void(flows::FrazzikStartInput&)> change;
  const char* refusal;  // "" for none
};
// GoogleTest finds this by argument-dependent lookup and prints the case's name; otherwise it
// would dump the struct's raw bytes.
void PrintTo(const StartCase& c, std::ostream* out) { *out << c.what; }

class FrazzikStartChecks : public ::testing::TestWithParam<StartCase> {};

TEST_P(FrazzikStartChecks, RefuseWhatCannotBeWritten) {
  flows::FrazzikStartInput in;
  in.chip = FrazzikChip();
  in.kabl2.program = true;
  in.kabl2.offset = 0x1000;
  in.kabl2.info = Kabl2Record();
  // The change runs last, so a case can override anything set above. The unchanged input gives no
  // refusal, so a refusal comes from what the case altered.
  GetParam().change(in);
  EXPECT_EQ(flows::FrazzikStartRefusal(in), GetParam().refusal);
}

// The texts are compared whole, so any change of wording in the refusals has to be made here too.
constexpr const char* kExceeds = "The Trusted Boot Code Info exceeds the limitation of APROM size.";
constexpr const char* kOverData = "The Trusted Boot Code Info overlaps APROM Data.";
constexpr const char* kXomOverInfo = "The XOM region overlaps the Trusted Boot Code Info.";
constexpr const char* kXomOverBoot = "The XOM region overlaps the Trusted Boot.";
constexpr const char* kSnOverInfo = "The SN address overlaps the Trusted Boot Code Info.";
constexpr const char* kSnExceeds = "The SN address exceeds the limitation of APROM or LDROM size.";
constexpr const char* kSnOverXom = "The SN address overlaps XOM region.";

// The offset moves the file, not the record: 0x1000 bytes at 0x800 cover [0x800, 0x1800) and so
// hit the record at [0x1000, 0x10C8). It also sets where the erase starts, so offset 0x8000 clears
// the chip's region there and 0x9000 spares it, except in an offline image.
void Aprom(flows::FrazzikStartInput& in, flows::RegionImage file, uint32_t offset = 0) {
  in.programAprom = true;
  in.aprom = std::move(file);
  in.apromOffset = offset;
}
// The serial number takes four bytes from its address. At 0x1000 - 4 it ends just below the
// record; at 0x1000 - 3 its last byte falls on the record's first.
void Sn(flows::FrazzikStartInput& in, uint32_t address) {
  in.serialNumber = true;
  in.snAddress = address;
}
// The word has the region format, start address << 8 | 2 KB pages: 0x00350001 is [0x3500, 0x3D00)
// and cuts into the boot code at [0x3000, 0x3800), while 0x00380001 starts right at its end. The
// flag bit is or-ed in, so one case can write several regions.
void Xom(flows::FrazzikStartInput& in, uint32_t index, uint32_t word) {
  in.chipSetting = true;
  in.xomWriteFlag |= 1u << index;
  in.xomSettings[index] = word;
}

// clang-format off
const StartCase kStartCases[] = {
    {"nothing in the way", [](auto&) {}, ""},
    {"record ends at the APROM's end", [](auto& in) { in.kabl2.offset = 0x40000 - 200; }, ""},
    {"record one byte past the APROM", [](auto& in) { in.kabl2.offset = 0x40000 - 199; }, kExceeds},
    {"record of 179 bytes is no record", [](auto& in) { in.kabl2.offset = 0x3FFFF; in.kabl2.info.resize(179); }, ""},
    {"record not selected", [](auto& in) { in.kabl2.program = false; in.kabl2.offset = 0x3FFFF; }, ""},
    {"record over file data", [](auto& in) { Aprom(in, ApromFile(0x2000)); }, kOverData},
    {"record over erased file bytes", [](auto& in) { Aprom(in, ApromFile(0x2000, 0x1000, 0x10C8)); }, ""},
    {"record one byte over data", [](auto& in) { Aprom(in, ApromFile(0x2000, 0x1000, 0x10C7)); }, kOverData},
    {"record beyond the file at its offset", [](auto& in) { Aprom(in, ApromFile(0x800), 0x1800); }, ""},
    {"record under a file at an offset", [](auto& in) { Aprom(in, ApromFile(0x1000), 0x800); }, kOverData},
    {"file names the record", [](auto& in) { Aprom(in, ApromFile(0x2000, 0, 0, 0x40, 0x1000)); }, ""},
    {"file names another record", [](auto& in) { Aprom(in, ApromFile(0x2000, 0, 0, 0x40, 0x1800)); }, kOverData},
    {"file names the record but ends in it", [](auto& in) { Aprom(in, ApromFile(0x1080, 0, 0, 0x40, 0x1000)); },
     kOverData},
    {"marker in the file's last four words", [](auto& in) { Aprom(in, ApromFile(0x2000, 0, 0, 0x1FF0, 0x1000)); },
     kOverData},
    {"new region over the record", [](auto& in) { Xom(in, 2, 0x00100001u); }, kXomOverInfo},
    {"new region over the boot code", [](auto& in) { Xom(in, 0, 0x00350001u); }, kXomOverBoot},
    {"new region clear of both", [](auto& in) { Xom(in, 0, 0x00380001u); }, ""},
    {"regions not written without Chip Setting",
     [](auto& in) { Xom(in, 0, 0x00350001u); in.chipSetting = false; }, ""},
    {"serial number just below the record", [](auto& in) { Sn(in, 0x1000 - 4); }, ""},
    {"serial number into the record", [](auto& in) { Sn(in, 0x1000 - 3); }, kSnOverInfo},
    {"serial number in the record's last word", [](auto& in) { Sn(in, 0x1000 + 196); }, kSnOverInfo},
    {"serial number just after the record", [](auto& in) { Sn(in, 0x1000 + 200); }, ""},
    {"serial number in the last APROM word", [](auto& in) { Sn(in, 0x40000 - 4); }, ""},
    {"serial number past the APROM", [](auto& in) { Sn(in, 0x40000 - 3); }, kSnExceeds},
    {"serial number in the last LDROM word", [](auto& in) { Sn(in, 0x101FFC); }, ""},
    {"serial number in a region the chip keeps", [](auto& in) { Sn(in, 0x8800); }, kSnOverXom},
    {"serial number in a region the APROM erase takes",
     [](auto& in) { Sn(in, 0x8800); Aprom(in, ApromFile(0x800), 0x8000); }, ""},
    {"serial number in a region above an APROM offset past it",
     [](auto& in) { Sn(in, 0x8800); Aprom(in, ApromFile(0x800), 0x9000); }, kSnOverXom},
    {"the same in an offline image, whose erase starts at the base",
     [](auto& in) { Sn(in, 0x8800); Aprom(in, ApromFile(0x800), 0x9000); in.offline = true; }, ""},
    {"serial number in a region the settings replace",
     [](auto& in) { Sn(in, 0x8800); Xom(in, 1, 0x00500001u); }, ""},
    {"serial number in a region the settings write", [](auto& in) { Sn(in, 0x30100); Xom(in, 3, 0x03000002u); },
     kSnOverXom},
};
// clang-format on
INSTANTIATE_TEST_SUITE_P(Frazzik, FrazzikStartChecks, ::testing::ValuesIn(kStartCases));

// The record lies over the APROM image where the chip takes it, winning where
// the file named it; a binary image takes its absolute place.
TEST(FrazzikRules, Kabl2RecordJoinsTheAprom) {
  flows::FrazzikKabl2 k;
  k.program = true;
  k.offset = 0x1000;
  k.info = Kabl2Record();
  flows::RegionImage below = ApromFile(0x800);
  // The file's offset 0x2000 becomes part of its addresses, since a record at 0x1000 can't be
  // expressed relative to a file that starts above it. The record's own offset is already absolute
  // and is not shifted.
  flows::PlaceFrazzikKabl2(below, k, 0, 0x2000);
  ASSERT_TRUE(below.hex);
  std::vector<uint8_t> expected(0x1800, 0xFF);
  std::copy(k.info.begin(), k.info.end(), expected.begin());
  std::fill(expected.begin() + 0x1000, expected.end(), 0x42);
  // The range is 0x1800 bytes long: the record first, then 0xFF for what neither names, then the
  // file's 0x800 bytes from index 0x1000, which is address 0x2000.
  EXPECT_EQ(flows::Flatten(below.segments, 0x1000, 0x2800), expected);
  EXPECT_EQ(below.segments.front().address, 0x1000u);

  flows::RegionImage over = ApromFile(0x2000, 0, 0, 0x40, 0x1000);
  // The merge works in place, so the untouched file is copied first, both to build the expected
  // bytes and for the last check.
  const flows::RegionImage file = over;
  flows::PlaceFrazzikKabl2(over, k, 0, 0);
  std::vector<uint8_t> merged = file.segments[0].bytes;
  std::copy(k.info.begin(), k.info.end(), merged.begin() + 0x1000);
  ASSERT_EQ(over.segments.size(), 1u);
  EXPECT_EQ(over.segments[0].bytes, merged);

  // Selected alone, the record is an APROM image of its own.
  std::vector<flows::RegionImage> images;
  // The APROM offset of 0x800 leaves the record at 0x1000, as the segment address below shows.
  flows::TakeFrazzikKabl2(images, k, 0, 0x800);
  ASSERT_EQ(images.size(), 1u);
  EXPECT_EQ(images[0].kind, flows::kRegionAprom);
  EXPECT_TRUE(images[0].namedRanges);
  ASSERT_EQ(images[0].segments.size(), 1u);
  EXPECT_EQ(images[0].segments[0].address, 0x1000u);
  EXPECT_EQ(images[0].segments[0].bytes, k.info);

  flows::RegionImage unchanged = file;
  // At 677 bytes the data no longer count as a record, so placing them neither alters the image
  // nor turns it into a hex one. The resize comes last because the checks above need the 200-byte
  // record.
  k.info.resize(677);
  flows::PlaceFrazzikKabl2(unchanged, k, 0, 0);
  EXPECT_FALSE(unchanged.hex);
  EXPECT_EQ(unchanged.segments[0].bytes, file.segments[0].bytes);
}

}  // namespace
}  // namespace quillon::test
