// The chip's regions as a window shows them after a program run: what the run
// read back, and after a whole-chip erase what the erase left in the regions
// the run did not read back.
#include <gtest/gtest.h>

#include "flows/plan_executor.hpp"

namespace quillon::test {
namespace {

using Bytes = std::vector<uint8_t>;

Bytes Filled(size_t n, uint8_t value) { return Bytes(n, value); }

flows::ChipLayout Chip() {
  flows::ChipLayout chip;
  chip.regions = {{flows::kRegionAprom, 0x0, 0x1000, 0x200},
                  {flows::kRegionLdrom, 0x100000, 0x800, 0x200},
                  {flows::kRegionDataFlash, 0x1F000, 0x800, 0x200},
                  {flows::kRegionOtp, 0x300000, 0x100, 0x100}};
  return chip;
}

struct ViewCase {
  const char* name;
  bool chipErased = false;
  std::vector<int> leaves = {};        // regions the family's chip erase leaves
  std::map<int, Bytes> readBack = {};  // what the run read, from each region's base
  std::vector<int> written = {};       // regions the run wrote
  std::optional<std::pair<uint32_t, uint32_t>> serialNumber = std::nullopt;
  std::map<int, Bytes> want = {};  // the views afterwards
  std::vector<int> unknown = {};   // regions no one knows the chip erase of
  // The ranges (address, length) the run erased page by page, by region.
  std::map<int, std::vector<flows::RegionSpan>> erased = {};
};

TEST(RunView, RegionsShowWhatTheRunReadOrWhatTheWholeChipEraseLeft) {
  using View = std::pair<const int, Bytes>;
  const Bytes programmed = Filled(0x100, 0x22);
  Bytes programmedThenErased = programmed;
  programmedThenErased.resize(0x1000, 0xFF);
  Bytes ldromWithSerial = Filled(0x800, 0xFF);
  ldromWithSerial[0x7FE] = 0x78, ldromWithSerial[0x7FF] = 0x56;
  Bytes dataFlashSecondPageErased = Filled(0x800, 0x11);
  std::fill(dataFlashSecondPageErased.begin() + 0x200, dataFlashSecondPageErased.begin() + 0x400, 0xFF);
  // What the connect showed: every region full of 0x11, and a non-secure
  // APROM the chip no longer has after the run.
  const View apromShown{flows::kRegionAprom, Filled(0x1000, 0x11)},
      ldromShown{flows::kRegionLdrom, Filled(0x800, 0x11)}, dataShown{flows::kRegionDataFlash, Filled(0x800, 0x11)},
      otpShown{flows::kRegionOtp, Filled(0x100, 0x11)}, nsShown{flows::kRegionApromNs, Filled(0x400, 0x11)};
  const std::map<int, Bytes> connect{apromShown, ldromShown, dataShown, otpShown, nsShown};
  const View apromProgrammed{flows::kRegionAprom, programmed},
      apromProgrammedThenErased{flows::kRegionAprom, programmedThenErased},
      ldromErased{flows::kRegionLdrom, Filled(0x800, 0xFF)}, dataErased{flows::kRegionDataFlash, Filled(0x800, 0xFF)};
  const ViewCase cases[] = {
      {.name = "page erase: what was neither read nor erased shows what the connect read",
       .readBack = {apromProgrammed},
       .written = {flows::kRegionAprom},
       .want = {apromProgrammed, ldromShown, dataShown, otpShown, nsShown}},
      {.name = "page erase: pages erased and not read show erased, the rest what the connect read",
       .want = {apromShown, ldromErased, {flows::kRegionDataFlash, dataFlashSecondPageErased}, otpShown, nsShown},
       .erased = {{flows::kRegionLdrom, {{0x100000, 0x200}, {0x100200, 0x200}, {0x100400, 0x200}, {0x100600, 0x200}}},
                  {flows::kRegionDataFlash, {{0x1F200, 0x200}}}}},
      {.name = "page erase: written without a read back: not shown",
       .written = {flows::kRegionAprom},
       .want = {ldromShown, dataShown, otpShown, nsShown},
       .erased = {{flows::kRegionAprom, {{0x0, 0x200}}}}},
      {.name = "whole-chip erase that leaves the data flash, its pages erased after it: erased",
       .chipErased = true,
       .leaves = {flows::kRegionDataFlash},
       .readBack = {apromProgrammed},
       .written = {flows::kRegionAprom},
       .want = {apromProgrammedThenErased, ldromErased, dataErased, otpShown},
       .erased = {{flows::kRegionDataFlash, {{0x1F000, 0x200}, {0x1F200, 0x200}, {0x1F400, 0x200}, {0x1F600, 0x200}}}}},
      {.name = "whole-chip erase: unread regions erased, the one-time area kept",
       .chipErased = true,
       .readBack = {apromProgrammed},
       .written = {flows::kRegionAprom},
       .want = {apromProgrammedThenErased, ldromErased, dataErased, otpShown}},
      {.name = "whole-chip erase that leaves the data flash",
       .chipErased = true,
       .leaves = {flows::kRegionDataFlash},
       .readBack = {apromProgrammed},
       .written = {flows::kRegionAprom},
       .want = {apromProgrammedThenErased, ldromErased, dataShown, otpShown}},
      {.name = "whole-chip erase, written without a read back: not shown",
       .chipErased = true,
       .written = {flows::kRegionAprom},
       .want = {ldromErased, dataErased, otpShown}},
      {.name = "whole-chip erase with a serial number across an unread region's end",
       .chipErased = true,
       .readBack = {apromProgrammed},
       .written = {flows::kRegionAprom},
       .serialNumber = std::make_pair(0x1007FEu, 0x12345678u),
       .want = {apromProgrammedThenErased, {flows::kRegionLdrom, ldromWithSerial}, dataErased, otpShown}},
      {.name = "whole-chip erase that leaves the data flash, written there without a read back: not shown",
       .chipErased = true,
       .leaves = {flows::kRegionDataFlash},
       .readBack = {apromProgrammed},
       .written = {flows::kRegionAprom, flows::kRegionDataFlash},
       .want = {apromProgrammedThenErased, ldromErased, otpShown}},
      {.name = "whole-chip erase that leaves the data flash, the serial number there: not shown",
       .chipErased = true,
       .leaves = {flows::kRegionDataFlash},
       .readBack = {apromProgrammed},
       .written = {flows::kRegionAprom},
       .serialNumber = std::make_pair(0x1F010u, 0x12345678u),
       .want = {apromProgrammedThenErased, ldromErased, otpShown}},
      {.name = "whole-chip erase of which no one knows what it does to LDROM: not shown",
       .chipErased = true,
       .readBack = {apromProgrammed},
       .written = {flows::kRegionAprom},
       .want = {apromProgrammedThenErased, dataErased, otpShown},
       .unknown = {flows::kRegionLdrom}},
      {.name = "whole-chip erase of which no one knows what it does to LDROM, read back: as read",
       .chipErased = true,
       .readBack = {apromProgrammed, {flows::kRegionLdrom, Filled(0x800, 0x33)}},
       .written = {flows::kRegionAprom},
       .want = {apromProgrammedThenErased, {flows::kRegionLdrom, Filled(0x800, 0x33)}, dataErased, otpShown},
       .unknown = {flows::kRegionLdrom}},
  };
  for (const ViewCase& c : cases) {
    SCOPED_TRACE(c.name);
    flows::FamilyDescription d;
    d.program.chipEraseLeaves = c.leaves;
    d.program.chipEraseUnknown = c.unknown;
    flows::ProgramOutcome out;
    out.chipErased = c.chipErased;
    out.readBack = c.readBack;
    for (int kind : c.written) out.written[kind] = {0, 0x100};
    out.serialNumber = c.serialNumber;
    out.erased = c.erased;
    flows::ReadBackBuffers shown = connect;
    flows::ShowRunReadBack(Chip(), d, out, shown);
    EXPECT_EQ(shown.size(), c.want.size());
    for (const auto& [kind, bytes] : c.want) {
      ASSERT_TRUE(shown.count(kind)) << "region " << kind;
      EXPECT_EQ(shown.at(kind), bytes) << "region " << kind;
    }
  }
}

}  // namespace
}  // namespace quillon::test
