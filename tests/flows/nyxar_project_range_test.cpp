// A project's record of where its binary data-flash images go: the parts a
// loaded image makes, the record's bytes and back (another length refused),
// the image laid into its parts, and a program run that writes such an image
// over both secure data-flash ranges of the simulated chip.
#include <gtest/gtest.h>

#include "flows/families/nyxar.hpp"
#include "flows/families/registry.hpp"
#include "flows/session.hpp"
#include "sim/parts/part_chip.hpp"
#include "sim/sim_adapter.hpp"
#include "sim/target/sim_target.hpp"
#include "tests/flows/flow_fixture.hpp"
#include "tests/support/random_bytes.hpp"

namespace quillon::test {
namespace {

// The two ranges cover 0x200000 to 0x201FFF and 0x204000 to 0x205FFF, so a hole of 0x2000 bytes at
// 0x202000 belongs to neither.
constexpr flows::RegionLayout kDfRange0{flows::kRegionDataFlash, 0x200000u, 0x2000u, 0x2000u};
constexpr flows::RegionLayout kDfRange1{flows::kRegionDataFlashPart1, 0x204000u, 0x2000u, 0x2000u};
// Stands in the address slot of a part that is absent; the length beside it is then 0.
constexpr uint32_t kNoPartAt = 0xFFFFFFFFu;

TEST(NyxarDataFlashRange, PartsOfTheLoadedImage) {
  struct Row {
    const char* name;
    bool hex;
    uint32_t start, length;
    bool second;
    // Two address and length pairs: the first part, then the second.
    flows::NyxarDataFlashParts parts;
  };
  // A binary image starts at 0, so its part takes range 0's base address, while a HEX image keeps
  // its own addresses. In the third row the image ends at 0x201000 + 0x3800 = 0x204800: 0x1000
  // bytes fit before range 0 ends at 0x202000, 0x800 lie in range 1 from 0x204000, and the 0x2000
  // between them are in no part. With no range 1, as in the last row, the length stays whole and
  // isn't cut at range 0's end.
  const Row rows[] = {
      {"binary from range 0", false, 0, 0x1234, true, {0x200000u, 0x1234u, kNoPartAt, 0}},
      {"HEX inside range 0", true, 0x200800u, 0x800u, true, {0x200800u, 0x800u, kNoPartAt, 0}},
      {"HEX over both ranges", true, 0x201000u, 0x3800u, true, {0x201000u, 0x1000u, 0x204000u, 0x800u}},
      {"HEX from range 1", true, 0x204000u, 0x100u, true, {0x204000u, 0x100u, kNoPartAt, 0}},
      {"HEX past a side without range 1", true, 0x201000u, 0x3800u, false, {0x201000u, 0x3800u, kNoPartAt, 0}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(flows::NyxarDataFlashPartsOf(r.hex, r.start, r.length, &kDfRange0, r.second ? &kDfRange1 : nullptr),
              r.parts);
  }
  // With neither range present there is nothing to split against, so even a HEX image with bytes
  // gives the empty record.
  EXPECT_EQ(flows::NyxarDataFlashPartsOf(true, 0x200000u, 4, nullptr, nullptr), flows::kNyxarNoDataFlashParts);
}

TEST(NyxarDataFlashRange, RecordBytesRoundTripAndOtherLengthsAreRefused) {
  const std::array<flows::NyxarDataFlashParts, 2> sides{
      flows::NyxarDataFlashParts{0x201000u, 0x1000u, 0x204000u, 0x800u}, flows::kNyxarNoDataFlashParts};
  const std::vector<uint8_t> bytes = flows::NyxarDataFlashRangeBytes(sides);
  // Two sides of two parts, each an address and a length of 4 bytes: 2 * 2 * 2 * 4 = 32. The check
  // is fatal because the slice below reads the first 8 bytes.
  ASSERT_EQ(bytes.size(), 32u);
  // Little-endian words, the secure side first.
  EXPECT_EQ((std::vector<uint8_t>(bytes.begin(), bytes.begin() + 8)),
            (std::vector<uint8_t>{0x00, 0x10, 0x20, 0x00, 0x00, 0x10, 0x00, 0x00}));
  EXPECT_EQ(flows::ParseNyxarDataFlashRange(bytes), sides);
  // 36 is a whole number of words, so a length that merely divides by 4 is still refused.
  for (size_t n : {size_t{0}, size_t{31}, size_t{33}, size_t{36}})
    EXPECT_FALSE(flows::ParseNyxarDataFlashRange(Bytes(n, 3)).has_value()) << n;
}

TEST(NyxarDataFlashRange, BinaryImageLaidIntoItsParts) {
  const std::vector<uint8_t> data = Bytes(0x3800, 4);
  flows::RegionImage file;
  file.kind = flows::kRegionDataFlash;
  file.segments = {{0, data}};
  // A part's place in the image is its distance from the first part's address: 0x204000 - 0x201000
  // = 0x3000. The 0x2000 image bytes from offset 0x1000 fall in the hole and are dropped.
  const flows::RegionImage placed = flows::PlaceNyxarDataFlashParts(file, {0x201000u, 0x1000u, 0x204000u, 0x800u});
  EXPECT_TRUE(placed.hex);
  ASSERT_EQ(placed.segments.size(), 2u);
  EXPECT_EQ(placed.segments[0].address, 0x201000u);
  EXPECT_EQ(placed.segments[0].bytes, std::vector<uint8_t>(data.begin(), data.begin() + 0x1000));
  EXPECT_EQ(placed.segments[1].address, 0x204000u);
  EXPECT_EQ(placed.segments[1].bytes, std::vector<uint8_t>(data.begin() + 0x3000, data.end()));
  // A record that reaches past the image, or before its first part, is not this image's.
  const struct {
    // The first row needs 0x3000 + 0x801 = 0x3801 bytes of a 0x3800 byte image, one too many. The
    // second row's second part lies below its first, which would give a negative offset. The third
    // is one byte too long with a single part.
    flows::NyxarDataFlashParts parts;
    // The region kind selects which name the error text carries.
    int kind;
    const char* text;
  } refused[] = {
      {{0x201000u, 0x1000u, 0x204000u, 0x801u},
       flows::kRegionDataFlash,
       "The write address or size exceeds the range of Data Flash!"},
      {{0x201000u, 0x1000u, 0x200000u, 0x10u},
       flows::kRegionDataFlash,
       "The write address or size exceeds the range of Data Flash!"},
      {{0x202000u, 0x3801u, kNoPartAt, 0},
       flows::kRegionDataFlashNs,
       "The write address or size exceeds the range of Data Flash NS!"},
  };
  for (const auto& r : refused) {
    file.kind = r.kind;
    try {
      flows::PlaceNyxarDataFlashParts(file, r.parts);
      // Non-fatal, so the remaining rows still run.
      ADD_FAILURE() << "a record past the image was taken";
    } catch (const CICEException& e) {
      EXPECT_STREQ(e.GetText(), r.text);
    }
  }
}

class NyxarRecordedParts : public TzChipSession {
 protected:
  NyxarRecordedParts() : TzChipSession("Nyxar") {}
};

TEST_F(NyxarRecordedParts, ProgramRunWritesTheBinaryImageIntoBothSecureRanges) {
  MakeChip(true, "Morzik");
  if (!std::filesystem::exists(ExeRelativeToAbsolute(settings_.nyxar_algorithm_s)))
    GTEST_SKIP() << "target images not built";
  // CONFIG4: non-secure flash from 0x80000; CONFIG5: banks 0 and 2 secure.
  ASSERT_TRUE(chip_->Load(0x208020, std::vector<uint8_t>{0x00, 0x00, 0x08, 0x00}));
  ASSERT_TRUE(chip_->Load(0x208028, std::vector<uint8_t>{0x05, 0x00, 0x00, 0x00}));
  chip_->ResetChip(false);
  ASSERT_EQ(Connect(), flows::ConnectResult::Connected) << Told();
  const std::vector<uint8_t> data = Bytes(0x3800, 5);
  flows::FamilyJob job;
  flows::JobRegion r;
  r.kind = flows::kRegionDataFlash;
  r.segments = {{0, data}};
  job.regions = {r};
  job.resetAfter = false;
  flows::NyxarJob n = flows::NyxarJobOf(settings_, session_->layout, kNoPartAt, kNoPartAt, kNoPartAt);
  // Index 0 is the secure side. The region itself still starts at address 0, so these parts alone
  // carry the target addresses.
  n.dataFlashParts[0] = {0x201000u, 0x1000u, 0x204000u, 0x800u};
  job.family = n;
  ASSERT_TRUE(session_->Program(job, session_->layout, events_).completed) << Told();
  EXPECT_EQ(chip_->Peek(0x201000, 0x1000), std::vector<uint8_t>(data.begin(), data.begin() + 0x1000));
  EXPECT_EQ(chip_->Peek(0x204000, 0x800), std::vector<uint8_t>(data.begin() + 0x3000, data.end()));
  // The non-secure bank between them keeps its erased bytes.
  const std::vector<uint8_t> gap = chip_->Peek(0x202000, 0x2000);
  // Image bytes 0x1000 to 0x2FFF correspond to this bank, so a run that wrote the image in one
  // piece from 0x201000 would show up here.
  EXPECT_TRUE(std::all_of(gap.begin(), gap.end(), [](uint8_t b) { return b == 0xFF; }));
}

}  // namespace
}  // namespace quillon::test
