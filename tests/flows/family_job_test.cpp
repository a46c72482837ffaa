// A job as the windows and quillon-prog hand it to the session: its regions
// placed on the chip the family's hooks plan it on, the window's placements
// (from a region's base, a list's named ranges), records and options carried,
// the parts only a program run takes kept out of an offline image's request,
// and the chip as a run leaves it.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>

#include "flows/families/registry.hpp"
#include "flows/family_job.hpp"

namespace quillon::test {
namespace {

flows::ChipLayout TwoRegionChip() {
  flows::ChipLayout chip;
  chip.regions = {{flows::kRegionAprom, 0x0, 0x10000, 0x200}, {flows::kRegionLdrom, 0x100000, 0x1000, 0x200}};
  return chip;
}

flows::JobRegion Binary(int kind, std::vector<uint8_t> bytes) {
  flows::JobRegion r;
  r.kind = kind;
  r.segments = std::vector<flows::ImageSegment>{{0, std::move(bytes)}};
  return r;
}

TEST(FamilyJob, TheWindowsPlacementsRecordsAndOptionsReachTheRequest) {
  const std::optional<flows::FamilySeries> sylvex = flows::FindFamilySeries("Sylvex");
  ASSERT_TRUE(sylvex.has_value());
  flows::FamilyJob job;
  flows::JobRegion aprom = Binary(flows::kRegionAprom, {1, 2, 3});
  aprom.start = 0x400;
  aprom.fromRegionBase = true;
  flows::JobRegion ldrom = Binary(flows::kRegionLdrom, {4, 5});
  ldrom.start = 0x100010;
  ldrom.namedRanges = true;
  job.regions = {aprom, ldrom};
  job.offsets[flows::kRegionDataFlash] = 0x800;  // a region the job does not program
  job.spromLastByte = 0x5A;
  job.batch = true;
  job.checksumVerify = true;
  job.areas.push_back(flows::AreaWrite{"record", 0x300000, {7, 8}, {}, false});

  const flows::ProgramRequest r = flows::RequestOf(*sylvex->family, job, TwoRegionChip());
  ASSERT_EQ(r.images.size(), 2u);
  EXPECT_EQ(r.images[0].name, "APROM");
  EXPECT_EQ(r.images[0].start, 0x400u);  // the region's base plus the window's offset
  EXPECT_FALSE(r.images[0].namedRanges);
  EXPECT_EQ(r.images[1].start, 0x100010u);
  EXPECT_TRUE(r.images[1].namedRanges);
  EXPECT_EQ(r.options.offsets.at(flows::kRegionDataFlash), 0x800u);
  EXPECT_EQ(r.options.spromLastByte, std::optional<uint8_t>(0x5A));
  EXPECT_TRUE(r.options.batch);
  EXPECT_TRUE(r.options.checksumVerify);
  ASSERT_EQ(r.options.areas.size(), 1u);
  EXPECT_EQ(r.options.areas[0].name, "record");
}

// The Hozmar OTP file is an area of a program run; an offline image takes it as
// the region it is.
TEST(FamilyJob, OnlyAProgramRunTakesTheFamilysProgramParts) {
  const std::optional<flows::FamilySeries> hozmar = flows::FindFamilySeries("Hozmar");
  ASSERT_TRUE(hozmar.has_value());
  ASSERT_TRUE(hozmar->hooks.shapeProgram);
  flows::FamilyJob job;
  job.regions = {Binary(flows::kRegionOtp, {1, 2, 3, 4})};
  flows::ChipLayout chip;
  chip.record.otp.base = 0x310000;
  chip.record.otp.size = 0x100;
  const flows::PlannedJob offline = flows::PlanJob(*hozmar, hozmar->description, job, chip, false);
  ASSERT_EQ(offline.request.images.size(), 1u);
  EXPECT_EQ(offline.request.images[0].kind, flows::kRegionOtp);
  const flows::PlannedJob run = flows::PlanJob(*hozmar, hozmar->description, job, chip, true);
  EXPECT_TRUE(run.request.images.empty());
  const auto& areas = run.request.options.areas;
  EXPECT_TRUE(std::any_of(areas.begin(), areas.end(), [](const flows::AreaWrite& a) { return a.name == "OTP"; }));
}

TEST(FamilyJob, TheChipAfterARunKeepsItsRegionsWithTheWordsAndExecuteOnlyRegionsTheRunLeft) {
  flows::FamilyDescription d;
  d.program.chipEraseClearsConfig = true;
  const flows::ChipLayout chip = TwoRegionChip();
  flows::ProgramOutcome out;
  out.layout.regions = {{flows::kRegionAprom, 0x0, 0x8000, 0x200}};
  out.layout.xom = {{0, 0x1000, 0x800}, {1, 0, 0}};
  out.layout.config = {1, 2, 3, 4};
  out.layout.keyStoreStatus = 0x3u;  // a step started the key store and read its slots

  struct Case {
    std::optional<std::array<uint32_t, 4>> config;
    bool partialErase;
    std::array<uint32_t, 4> words;
  };
  const std::array<uint32_t, 4> erased{0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu};
  for (const Case& c : {Case{std::array<uint32_t, 4>{9, 9, 9, 9}, true, {9, 9, 9, 9}},
                        Case{std::nullopt, true, chip.config}, Case{std::nullopt, false, erased}}) {
    flows::ProgramOptions o;
    o.config = c.config;
    o.partialErase = c.partialErase;
    const flows::ChipLayout after = flows::ChipAfterRun(chip, o, out, d);
    EXPECT_EQ(after.regions.size(), 2u);
    EXPECT_EQ(after.config, c.words);
    ASSERT_EQ(after.xom.size(), 1u);  // a region left unset is no region
    EXPECT_EQ(after.xom[0].length, 0x800u);
    EXPECT_EQ(after.keyStoreStatus, 0x3u);
  }
  // The words the run wrote carry the bits the family's write sets.
  d.program.configSetBits = {0, 0, 0, 0xFFFFFFF8u};
  flows::ProgramOptions set;
  set.config = std::array<uint32_t, 4>{0xFFFFFF7Fu, 0x00000000u, 0x12345678u, 0x00000005u};
  EXPECT_EQ(flows::ChipAfterRun(chip, set, out, d).config,
            (std::array<uint32_t, 4>{0xFFFFFF7Fu, 0x00000000u, 0x12345678u, 0xFFFFFFFDu}));
  // A family whose words place its regions takes the run's layout whole.
  const flows::ChipLayout follows = flows::ChipAfterRun(chip, {}, out, d, true);
  EXPECT_EQ(follows.regions.size(), 1u);
  EXPECT_EQ(follows.config, out.layout.config);
}

// Whether the window reads the chip again after a completed run: where the
// run may have left the regions otherwise than the window holds them, and
// only there (a read of a large chip takes long).
TEST(FamilyJob, AWindowReadsTheChipAgainOnlyWhereTheRunMayHaveMovedItsRegions) {
  const flows::ChipLayout chip = TwoRegionChip();
  const std::vector<flows::RegionLayout> carved = {{flows::kRegionAprom, 0x0, 0xF000, 0x200},
                                                   {flows::kRegionLdrom, 0x100000, 0x1000, 0x200},
                                                   {flows::kRegionDataFlash, 0xF000, 0x1000, 0x200}};
  struct Case {
    const char* name;
    bool layoutFor, followsRun, config, chipErased;
    std::vector<flows::RegionLayout> placed;
    bool read;
    bool writes = true;
  };
  const Case cases[] = {
      {"words that place regions, placed as the window has them", true, false, true, false, chip.regions, false},
      {"words that carve a data flash", true, false, true, false, carved, true},
      {"a data flash the words take away", true, false, true, false, {chip.regions[0]}, true},
      {"no placement told: read", true, false, true, false, {}, true},
      {"the words' page erased, nothing written: the erased words place", true, false, true, false, chip.regions, true,
       false},
      {"the window follows the run's own layout", true, true, true, false, carved, false},
      {"words that place no region", false, false, true, false, carved, false},
      {"no CONFIG chosen", true, false, false, false, carved, false},
      {"a whole-chip erase that left words the run did not write", false, false, false, true, chip.regions, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    flows::FamilyDescription d;
    if (c.layoutFor)
      d.program.layoutFor = [](const flows::ChipLayout&, const std::array<uint32_t, 4>&, flows::ChipLayout&) {
        return true;
      };
    flows::FamilyHooks hooks;
    hooks.chipFollowsRun = c.followsRun;
    flows::FamilyJob job;
    job.program = c.writes;
    if (c.config) job.config = std::array<uint32_t, 4>{0xFFFFFFFEu, 0xF000u, 0xFFFFFFFFu, 0xFFFFFFFFu};
    flows::ProgramOutcome out;
    out.completed = true;
    out.chipErased = c.chipErased;
    out.layout = chip;
    out.placedRegions = c.placed;
    EXPECT_EQ(flows::ChipToReadAfterRun(job, chip, out, d, hooks), c.read);
  }
}

// On a chip that grants only its non-secure side, the APROM row stands in for
// APROM_NS: a job that programs neither keeps each offset its own region's,
// and one that programs the APROM row places it at the APROM row's offset.
TEST(FamilyJob, ARegionsOwnOffsetComesBeforeTheOneOfTheRegionItStandsInFor) {
  const std::optional<flows::FamilySeries> novrix = flows::FindFamilySeries("Novrix");
  ASSERT_TRUE(novrix.has_value());
  flows::ChipLayout nonSecure;
  nonSecure.regions = {{flows::kRegionApromNs, 0x30000, 0x10000, 0x400}};
  flows::FamilyJob job;
  job.offsets = {{flows::kRegionAprom, 0x400}, {flows::kRegionApromNs, 0x800}};
  EXPECT_EQ(flows::RequestOf(*novrix->family, job, nonSecure).options.offsets.at(flows::kRegionApromNs), 0x800u);
  job.regions = {Binary(flows::kRegionAprom, {1, 2, 3, 4})};
  const flows::ProgramRequest r = flows::RequestOf(*novrix->family, job, nonSecure);
  ASSERT_EQ(r.images.size(), 1u);
  EXPECT_EQ(r.images[0].kind, flows::kRegionApromNs);
  EXPECT_EQ(r.options.offsets.at(flows::kRegionApromNs), 0x400u);
}

}  // namespace
}  // namespace quillon::test
