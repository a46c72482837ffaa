// The data flash inside the application flash, end to end on the simulated Sylvex
// chip: CONFIG words written by the program move it at the chip's reset, the next
// connect finds it there, and the program writes and verifies it in the chip's own
// memory at that place.
#include <gtest/gtest.h>

#include "flows/connect.hpp"
#include "flows/program.hpp"
#include "tests/flows/flow_fixture.hpp"

namespace quillon::test {
namespace {

class DataFlash : public SylvexFlowTest {
 protected:
  flows::ConnectResult Connect() {
    LoadImages();
    flows::ConnectOptions o;
    return flows::ConnectTarget(*ice_, desc_, algorithms_, layout_, clock_, o, events_, nullptr);
  }
  static flows::RegionImage Region(int kind, const char* name, const std::vector<uint8_t>& data) {
    flows::RegionImage r;
    r.kind = kind;
    r.name = name;
    r.segments.push_back({0, data});
    return r;
  }
  flows::ChipLayout layout_;
  uint32_t clock_ = 4000;
};

TEST_F(DataFlash, ConfigWordsMoveItAndTheProgramWritesItThere) {
  if (!HaveImages()) GTEST_SKIP();
  ASSERT_EQ(Connect(), flows::ConnectResult::Connected);
  const flows::RegionLayout* none = layout_.Find(flows::kRegionDataFlashInAprom);
  EXPECT_TRUE(none == nullptr || none->size == 0);

  // Program the CONFIG words that enable an 8 KB data flash at 0x7E000, and reset.
  auto code = RandomBytes(0x1000, 21);
  flows::ProgramRequest plan;
  plan.images.push_back(Region(flows::kRegionAprom, "APROM", code));
  plan.options.config = std::array<uint32_t, 4>{0xFFFFFFFEu, 0x0007E000u, 0xFFFFFFFFu, 0xFFFFFFFFu};
  plan.options.resetAfter = true;
  ASSERT_TRUE(flows::ProgramChip(*ice_, desc_, algorithms_, layout_, plan, events_).completed);
  EXPECT_EQ(chip_->DataFlash(), (std::pair<uint32_t, uint32_t>{0x7E000u, 0x2000u}));

  ASSERT_EQ(Connect(), flows::ConnectResult::Connected);
  const flows::RegionLayout* df = layout_.Find(flows::kRegionDataFlashInAprom);
  ASSERT_NE(df, nullptr);
  EXPECT_EQ(df->base, 0x7E000u);
  EXPECT_EQ(df->size, 0x2000u);
  EXPECT_EQ(layout_.Find(flows::kRegionAprom)->size, 0x7E000u);

  // The data flash alone: erase, program and verify land at the chip's data flash.
  ASSERT_TRUE(chip_->Load(0x7E000u, std::vector<uint8_t>(0x2000, 0x00)));  // old content
  auto data = RandomBytes(0x1800, 22);
  flows::ProgramRequest second;
  second.options.erase = true;
  second.options.partialErase = true;
  second.images.push_back(Region(flows::kRegionDataFlash, "Data Flash", data));
  ASSERT_TRUE(flows::ProgramChip(*ice_, desc_, algorithms_, layout_, second, events_).completed);
  EXPECT_EQ(ChipBytes(0x7E000u, 0x1800), data);
  EXPECT_EQ(ChipBytes(0x7F800u, 0x800), std::vector<uint8_t>(0x800, 0x00));  // partial erase: page kept
  EXPECT_EQ(ChipBytes(0, 0x1000), code);                                     // the application is left alone
}

// An image larger than the data flash the CONFIG words made is refused before
// anything is erased.
TEST_F(DataFlash, ImageBeyondTheDataFlashIsRefused) {
  if (!HaveImages()) GTEST_SKIP();
  std::vector<uint8_t> config(8);
  const uint32_t words[2] = {0xFFFFFFFEu, 0x0007F800u};
  for (int i = 0; i < 8; ++i) config[i] = uint8_t(words[i / 4] >> (8 * (i % 4)));
  ASSERT_TRUE(chip_->Load(0x00300000u, config));
  chip_->ResetChip(true);
  ASSERT_EQ(Connect(), flows::ConnectResult::Connected);
  ASSERT_EQ(chip_->DataFlash(), (std::pair<uint32_t, uint32_t>{0x7F800u, 0x800u}));
  std::vector<uint8_t> old(0x800, 0x5A);
  ASSERT_TRUE(chip_->Load(0x7F800u, old));
  auto data = RandomBytes(0x801, 23);
  flows::ProgramRequest plan;
  plan.images.push_back(Region(flows::kRegionDataFlash, "Data Flash", data));
  EXPECT_THROW(flows::ProgramChip(*ice_, desc_, algorithms_, layout_, plan, events_), CICEException);
  EXPECT_EQ(ChipBytes(0x7F800u, 0x800), old);
}

}  // namespace
}  // namespace quillon::test
