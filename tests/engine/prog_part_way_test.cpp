// A region's write that fails part of the way: what quillon-prog says the chip
// holds names the region written (the LDROM, the SPROM), never the main flash,
// and the simulated chip shows it: the region holds the image up to the word
// that failed, and the main flash is as it was.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "flows/families/registry.hpp"
#include "engine/prog_command.hpp"
#include "engine/prog_engine_setup.hpp"
#include "flows/families/registry.hpp"
#include "sim/target/sim_target.hpp"
#include "tests/engine/prog_sim_fixture.hpp"
#include "tests/support/random_bytes.hpp"

namespace quillon::test {
namespace {
namespace part_way {

// The texts alone, by how far the run got: each names what holds the image.
TEST(ProgPartWayTexts, EachNamesWhatHoldsTheImage) {
  using engine::ImageHolder;
  using engine::ProgOperation;
  using flows::ProgressEvent;
  struct Case {
    const char* what;
    ProgressEvent reached;
    ImageHolder holder;
    const char* stop;
    const char* failed;
  };
  const ImageHolder ldrom{"the LDROM", "ldrom", false, std::nullopt};
  const ImageHolder dataFlash{"the Data Flash", "Data Flash", false, std::nullopt};
  const ImageHolder settings{"the regions the settings select", "", true, std::nullopt};
  // An image placed at an offset is compared there: the -V offered says where.
  const ImageHolder placed{"the main flash", "", false, 0x3000};
  const ImageHolder ldromPlaced{"the LDROM", "ldrom", false, 0x200};
  const Case cases[] = {
      {"main flash programming",
       ProgressEvent::ProgramPercent,
       {},
       "Stopped while programming: the main flash holds part of the image only. Run -P again.",
       "The main flash holds part of the image only. Run -P again."},
      {"LDROM programming", ProgressEvent::ProgramPercent, ldrom,
       "Stopped while programming: the LDROM holds part of the image only. Run -P again.",
       "The LDROM holds part of the image only. Run -P again."},
      {"LDROM erasing", ProgressEvent::ErasePercent, ldrom,
       "Stopped while erasing: the LDROM is partly erased. Run -P again.", "The LDROM is partly erased. Run -P again."},
      {"data flash verifying", ProgressEvent::VerifyPercent, dataFlash,
       "Stopped while verifying: the image was programmed but not verified. Run -V \"Data Flash\" d.bin to check it.",
       "The image was programmed but not verified. Run -V \"Data Flash\" d.bin to check it."},
      {"main flash at an offset verifying", ProgressEvent::VerifyPercent, placed,
       "Stopped while verifying: the image was programmed but not verified. Run -V d.bin@0x3000 to check it.",
       "The image was programmed but not verified. Run -V d.bin@0x3000 to check it."},
      {"LDROM at an offset verifying", ProgressEvent::VerifyPercent, ldromPlaced,
       "Stopped while verifying: the image was programmed but not verified. Run -V ldrom d.bin@0x200 to check it.",
       "The image was programmed but not verified. Run -V ldrom d.bin@0x200 to check it."},
      {"main flash at an offset programming", ProgressEvent::ProgramPercent, placed,
       "Stopped while programming: the main flash holds part of the image only. Run -P again.",
       "The main flash holds part of the image only. Run -P again."},
      {"settings' regions programming", ProgressEvent::ProgramPercent, settings,
       "Stopped while programming: the regions the settings select hold part of their images only. Run -P again.",
       "The regions the settings select hold part of their images only. Run -P again."},
      {"settings' regions erasing", ProgressEvent::ErasePercent, settings,
       "Stopped while erasing: the regions the settings select are partly erased. Run -P again.",
       "The regions the settings select are partly erased. Run -P again."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const engine::PhaseReached reached = [&c](ProgressEvent e) {
      // Each phase reached means the ones before it were too.
      if (c.reached == ProgressEvent::VerifyPercent) return true;
      if (c.reached == ProgressEvent::ProgramPercent) return e != ProgressEvent::VerifyPercent;
      return e == c.reached;
    };
    const std::string file = "d.bin";
    EXPECT_EQ(engine::StopText(ProgOperation::Program, reached, file, c.holder), c.stop);
    EXPECT_EQ(engine::FailedPartWayText(ProgOperation::Program, reached, file, c.holder), c.failed);
  }
}

// Without a REGION the texts call the family's main region by its own name:
// the main flash, or the External Flash of a chip without a flash of its own
// for code.
TEST(ProgPartWayTexts, TheMainRegionByTheFamilysName) {
  for (const auto& [family, words] :
       {std::pair{"Sylvex", "the main flash"}, std::pair{"Gorzak", "the External Flash"}}) {
    SCOPED_TRACE(family);
    const std::optional<flows::FamilySeries> series = flows::FindFamilySeries(family);
    ASSERT_TRUE(series.has_value());
    engine::ProgOptions o;
    o.operation = engine::ProgOperation::Program;
    const engine::ImageHolder holder = engine::ProgImageHolder(*series, o);
    EXPECT_EQ(holder.words, words);
    const engine::PhaseReached programming = [](flows::ProgressEvent e) {
      return e != flows::ProgressEvent::VerifyPercent;
    };
    EXPECT_EQ(engine::FailedPartWayText(engine::ProgOperation::Program, programming, "d.bin", holder),
              "T" + std::string(words).substr(1) + " holds part of the image only. Run -P again.");
  }
}

struct RegionCase {
  const char* family;  // --family, and the simulated chip's series
  const char* region;  // as the command line names it
  const char* chipRegion;
  const char* words;  // what the texts call it
};

class ProgPartWay : public ProgSimTest<::testing::TestWithParam<RegionCase>> {
 protected:
  ProgPartWay() : ProgSimTest("quillon-prog-part-way") {}
};

TEST_P(ProgPartWay, ARegionWriteThatFailsPartWayNamesTheRegion) {
  const RegionCase& c = GetParam();
  if (!HaveProgImages()) GTEST_SKIP() << "target images not built";
  const std::optional<flows::FamilySeries> series = flows::FindFamilySeries(c.family);
  ASSERT_TRUE(series.has_value());
  ASSERT_TRUE(MakeChip(series->seriesIndex, c.family));
  ASSERT_FALSE(Is8051());
  const sim::ChipRegion* region = chip_->Profile().FindRegion(c.chipRegion);
  const sim::ChipRegion* aprom = chip_->Profile().FindRegion("APROM");
  ASSERT_NE(region, nullptr);
  ASSERT_NE(aprom, nullptr);
  const std::vector<uint8_t> main = Bytes(0x800, 31);
  ASSERT_TRUE(chip_->Load(aprom->base, main));
  const uint32_t size = std::min<uint32_t>(region->size, 0x400);
  const std::vector<uint8_t> image = Bytes(size, 32);
  const uint32_t failAt = size / 2;
  chip_->FailProgramAt(region->base + failAt);

  EXPECT_EQ(Prog({"--family", c.family, "-P", c.region, Write("region.bin", image)}), engine::kExitFailed) << Said();
  const std::string said = err_.str();
  EXPECT_NE(said.find(std::string(c.words) + " holds part of the image only. Run -P again."), std::string::npos)
      << Said();
  EXPECT_EQ(said.find("main flash"), std::string::npos) << Said();
  // In the chip: the region's bytes before the word that failed are the
  // image's, that word is not, and the main flash is untouched.
  const std::vector<uint8_t> now = chip_->Peek(region->base, size);
  EXPECT_TRUE(std::equal(now.begin(), now.begin() + failAt, image.begin())) << Said();
  EXPECT_NE(std::vector<uint8_t>(now.begin() + failAt, now.begin() + failAt + 4),
            std::vector<uint8_t>(image.begin() + failAt, image.begin() + failAt + 4));
  EXPECT_EQ(chip_->Peek(aprom->base, static_cast<uint32_t>(main.size())), main) << Said();
}

void PrintTo(const RegionCase& c, std::ostream* out) { *out << c.family << " " << c.region; }

// The session's own run (Tazren) and a family engine's (Sylvex, Azkelor).
INSTANTIATE_TEST_SUITE_P(Regions, ProgPartWay,
                         ::testing::Values(RegionCase{"Tazren", "LDROM", "LDROM", "The LDROM"},
                                           RegionCase{"Sylvex", "LDROM", "LDROM", "The LDROM"},
                                           RegionCase{"Azkelor", "SPROM", "SPROM", "The SPROM"}),
                         [](const auto& info) { return std::string(info.param.family) + "_" + info.param.region; });

}  // namespace part_way
}  // namespace
}  // namespace quillon::test
