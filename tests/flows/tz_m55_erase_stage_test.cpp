// The Yoxmer, Nivzoran and Zelvix chips with the whole-chip erase chosen: the
// adapter's whole-chip erase goes only to a chip the debugger reaches with
// secure access in one of its first two life-cycle stages. A chip in a later
// stage, or one without secure access, has the pages its image needs erased:
// it keeps its boundary word and the rest of its flash, read in the simulated
// chip after the run.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "config/app_config.hpp"
#include "flows/families/yoxmer.hpp"
#include "flows/family_job.hpp"
#include "flows/session.hpp"
#include "sim/sim_adapter.hpp"
#include "sim/target/sim_target.hpp"
#include "tests/flows/flow_fixture.hpp"
#include "tests/support/random_bytes.hpp"

namespace quillon::test {
namespace {

struct TzM55Chip {
  const char* series;
  const char* chip;
  bool zelvix;  // a Zelvix chip is reached with secure access only
};

std::vector<uint8_t> Le(uint32_t w) { return {uint8_t(w), uint8_t(w >> 8), uint8_t(w >> 16), uint8_t(w >> 24)}; }

bool Erased(const std::vector<uint8_t>& bytes) {
  return std::all_of(bytes.begin(), bytes.end(), [](uint8_t b) { return b == 0xFF; });
}

// A secure APROM of 64 KiB from 0x100000; the flash above it the non-secure side's.
constexpr uint32_t kBoundary = 0x110000u;

class TzM55EraseStage : public TzChipSession, public ::testing::WithParamInterface<TzM55Chip> {
 protected:
  TzM55EraseStage() : TzChipSession(GetParam().series) {}
  bool HaveImages() const {
    const std::string& s = GetParam().zelvix ? settings_.zelvix_algorithm_s : settings_.yoxmer_algorithm_s;
    const std::string& ns = GetParam().zelvix ? settings_.zelvix_algorithm_ns : settings_.yoxmer_algorithm_ns;
    return std::filesystem::exists(ExeRelativeToAbsolute(s)) && std::filesystem::exists(ExeRelativeToAbsolute(ns));
  }
};

TEST_P(TzM55EraseStage, OnlyASecureChipInAnEarlyStageTakesTheWholeChipErase) {
  struct Case {
    const char* what;
    bool secure;
    uint32_t stage;
    bool whole;  // the adapter's whole-chip erase is sent
  } const cases[] = {
      {"secure, stage 0", true, 0, true},       {"secure, stage 2", true, 2, false},
      {"secure, stage 3", true, 3, false},      {"secure, stage 7", true, 7, false},
      {"non-secure, stage 1", false, 1, false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    if (!k.secure && GetParam().zelvix) continue;
    MakeChip(k.secure, GetParam().chip, [&k](sim::ChipProfile& p) { p.plmStage = k.stage; });
    if (!HaveImages()) GTEST_SKIP() << "target images not built";
    // What the chip holds beside the image: secure and non-secure pages the
    // image does not reach, and its boundary word.
    const std::vector<uint8_t> secureHeld = Bytes(0x800, 31), nsHeld = Bytes(0x800, 32);
    ASSERT_TRUE(chip_->Load(flows::kYoxmerNscba, Le(kBoundary)));
    ASSERT_TRUE(chip_->Load(0x108000u, secureHeld));
    ASSERT_TRUE(chip_->Load(0x120000u, nsHeld));
    chip_->ResetChip(false);
    settings_.TavrelM55_program_chip_setting = false;
    settings_.TavrelM55_aprom_offset = settings_.TavrelM55_apromns_offset = 0;
    try {
      ASSERT_EQ(Connect(), flows::ConnectResult::Connected) << Told();
      const std::vector<uint8_t> image = Bytes(0x600, 33);
      flows::FamilyJob job;
      flows::JobRegion region;
      // Without secure access the application goes to the non-secure flash.
      region.kind = k.secure ? flows::kRegionAprom : flows::kRegionApromNs;
      region.segments = std::vector<flows::ImageSegment>{{0, image}};
      job.regions = {region};
      job.erase = job.program = job.verify = true;
      job.partialErase = false;
      const flows::ProgramOutcome out = session_->Program(job, session_->layout, events_);
      ASSERT_TRUE(out.completed) << Told();
      EXPECT_EQ(chip_->Peek(k.secure ? 0x100000u : kBoundary, static_cast<uint32_t>(image.size())), image);
      const auto erases = adapter_->TargetErases();
      EXPECT_EQ(std::any_of(erases.begin(), erases.end(), [](const auto& e) { return e.wholeChip; }), k.whole);
      if (k.whole) {
        EXPECT_TRUE(Erased(chip_->Peek(0x120000u, 0x800)));
        EXPECT_TRUE(Erased(chip_->Peek(flows::kYoxmerNscba, 4)));
      } else {
        EXPECT_EQ(chip_->Peek(0x108000u, 0x800), secureHeld);
        EXPECT_EQ(chip_->Peek(0x120000u, 0x800), nsHeld);
        EXPECT_EQ(chip_->Peek(flows::kYoxmerNscba, 4), Le(kBoundary));
      }
      Disconnect();
    } catch (const CICEException& e) {
      FAIL() << e.GetText();
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Chips, TzM55EraseStage,
                         ::testing::Values(TzM55Chip{"Yoxmer", "Yoxmer", false},
                                           TzM55Chip{"Nivzoran", "Nivzoran", false},
                                           TzM55Chip{"Zelvix", "Zelvix", true}),
                         [](const auto& info) { return std::string(info.param.chip); });

}  // namespace
}  // namespace quillon::test
