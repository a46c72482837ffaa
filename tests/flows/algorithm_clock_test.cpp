// The clock word a part's record gives the flash algorithm's Init reaches the
// algorithm at every start of a connect and a program operation: the chip's
// flash controller takes its access timing from that word, each start the
// same, and a family whose record names none starts its algorithm with 0.
#include <gtest/gtest.h>

#include <set>

#include "flows/session.hpp"
#include "sim/target/sim_target.hpp"
#include "tests/flows/flow_fixture.hpp"
#include "tests/support/random_bytes.hpp"

namespace quillon::test {
namespace {

struct ClockCase {
  const char* series;
  const char* chip;
  bool secure;
  uint32_t clock;
  // Where the chip keeps its non-secure boundary word (0: none written), for
  // a debugger that reaches only the non-secure flash.
  uint32_t boundaryWord = 0;
};

class AlgorithmClock : public TzChipSession, public ::testing::WithParamInterface<ClockCase> {
 protected:
  AlgorithmClock() : TzChipSession(GetParam().series) {}
};

TEST_P(AlgorithmClock, EveryStartOfTheAlgorithmTakesTheRecordsClockWord) {
  const ClockCase& c = GetParam();
  MakeChip(c.secure, c.chip);
  if (!std::filesystem::exists(ImageFile("FlashAlgorithm_Nyxar.a"))) GTEST_SKIP() << "target images not built";
  if (c.boundaryWord) {
    ASSERT_TRUE(chip_->Load(c.boundaryWord, std::vector<uint8_t>{0x00, 0x00, 0x0C, 0x00}));
    chip_->ResetChip(false);
  }
  ASSERT_EQ(Connect(), flows::ConnectResult::Connected) << Told();
  const flows::RegionLayout* aprom = session_->layout.Find(flows::kRegionAprom);
  if (!aprom) aprom = session_->layout.Find(flows::kRegionApromNs);
  ASSERT_NE(aprom, nullptr);
  // The connect's own read started the algorithm already.
  EXPECT_EQ(chip_->FlashTimingWords(), std::set<uint32_t>{c.clock});

  // A page erase, the program and the verify start it again.
  const std::vector<uint8_t> image = Bytes(0x1200, 7);
  flows::FamilyJob job;
  flows::JobRegion region;
  region.kind = aprom->kind;
  region.segments = std::vector<flows::ImageSegment>{{0, image}};
  job.regions = {region};
  job.resetAfter = false;
  const flows::ProgramOutcome out = session_->Program(job, session_->layout, events_);
  ASSERT_TRUE(out.completed) << Told();
  EXPECT_EQ(chip_->Peek(aprom->base, static_cast<uint32_t>(image.size())), image);
  EXPECT_EQ(chip_->FlashTimingWords(), std::set<uint32_t>{c.clock});
}

INSTANTIATE_TEST_SUITE_P(Families, AlgorithmClock,
                         ::testing::Values(ClockCase{"Nyxar", "Morzik", true, 0x8430u},
                                           ClockCase{"Nyxar", "Morzik", false, 0x8430u, 0x208020u},
                                           ClockCase{"Yoxmer", "Yoxmer", true, 33835u},
                                           ClockCase{"Quzane", "Quzane", true, 0u},
                                           ClockCase{"Hozmar", "Hozmar", true, 0u}),
                         [](const auto& info) {
                           return std::string(info.param.series) + (info.param.secure ? "Secure" : "NonSecure");
                         });

}  // namespace
}  // namespace quillon::test
