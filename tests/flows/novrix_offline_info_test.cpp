// The offline image check of the Novrix window's series: the block names the
// family and a product of the series (the catalogue's Novrix parts; the three
// Abzirel products), any revision byte, and its sum holds.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>

#include "catalogue/family_facts.hpp"
#include "flows/families/novrix.hpp"
#include "flows/families/offline_tables.hpp"
#include "flows/offline_image.hpp"

namespace quillon::test {
namespace {

// One row: the product id written into the block, the series it is checked for, and the answer
// expected.
struct NovrixInfoCase {
  const char* name;
  int seriesId;
  uint32_t productId;
  bool accepted;
};

// GoogleTest finds this by argument-dependent lookup; without it a failing row would be printed as
// raw bytes.
void PrintTo(const NovrixInfoCase& c, std::ostream* out) { *out << c.name; }

class NovrixOfflineInfo : public ::testing::TestWithParam<NovrixInfoCase> {};

TEST_P(NovrixOfflineInfo, TheBlockNamesTheFamilyAndAProductOfTheSeries) {
  std::array<uint8_t, flows::kOfflineInfoSize> block{};
  // Stores a word low byte first whatever the host's byte order: 0x033000A5 becomes A5 00 30 03.
  auto put = [&](uint32_t offset, uint32_t w) {
    for (int b = 0; b < 4; ++b) block[offset + b] = static_cast<uint8_t>(w >> (8 * b));
  };
  put(flows::offinfo::kStamp, flows::kOfflineStamp);
  // The Abzirel rows carry this same family code, so only the product id separates the two series
  // here.
  put(flows::offinfo::kFamily, catalogue::ChipTypeCode("Novrix"));
  put(flows::offinfo::kProductId, GetParam().productId);
  // Comes after the other fields because the sum is computed from the block's contents.
  put(flows::offinfo::kChecksum, flows::InfoChecksum(block.data()));
  EXPECT_EQ(flows::CheckNovrixOfflineInfoBlock(block.data(), GetParam().seriesId), GetParam().accepted);
  // A block whose sum does not hold is refused whatever it names.
  put(flows::offinfo::kChecksum, flows::InfoChecksum(block.data()) + 1);
  // In the accepted rows the sum is all that changed since the check above, so the refusal must
  // come from it.
  EXPECT_FALSE(flows::CheckNovrixOfflineInfoBlock(block.data(), GetParam().seriesId));
}

constexpr int kNovrix = 2544, kAbzirel = 2553;

// The low byte is the revision, so 0x033000A5 passes like 0x03300000. The next byte picks the
// product: 0x03300200 is the last Novrix one taken and 0x03300300 is refused. The crossed rows
// give each series a product id of the other.
INSTANTIATE_TEST_SUITE_P(Products, NovrixOfflineInfo,
                         ::testing::Values(NovrixInfoCase{"NovrixFirst", kNovrix, 0x03300000u, true},
                                           NovrixInfoCase{"NovrixRevision", kNovrix, 0x033000A5u, true},
                                           NovrixInfoCase{"NovrixSecond", kNovrix, 0x03300100u, true},
                                           NovrixInfoCase{"NovrixThird", kNovrix, 0x03300200u, true},
                                           NovrixInfoCase{"NovrixNoSuchPart", kNovrix, 0x03300300u, false},
                                           NovrixInfoCase{"NovrixTakesNoAbzirel", kNovrix, 0x06300000u, false},
                                           NovrixInfoCase{"AbzirelFirst", kAbzirel, 0x06300000u, true},
                                           NovrixInfoCase{"AbzirelThird", kAbzirel, 0x06300200u, true},
                                           NovrixInfoCase{"AbzirelTakesNoNovrix", kAbzirel, 0x03300000u, false}),
                         [](const ::testing::TestParamInfo<NovrixInfoCase>& info) {
                           // GoogleTest needs these names unique within the suite and made of
                           // letters and digits.
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace quillon::test
