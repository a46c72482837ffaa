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
  bool chipErased;
  std::vector<int> leaves;        // regions the family's chip erase leaves
  std::map<int, Bytes> readBack;  // what the run read, from each region's base
  std::vector<int> written;       // regions the run wrote
  std::optional<std::pair<uint32_t, uint32_t>> serialNumber;
  std::map<int, Bytes> want;  // the views afterwards
  std::vector<int> unknown;   // regions no one knows the chip erase of
  // The ranges (address, length) the run erased page by page, by region.
  std::map<int, std::vector<flows::RegionSpan>> erased = {};
};

TEST(RunView, RegionsShowWhatTheRunReadOrWhatTheWholeChipEraseLeft) {
  // What the connect showed: every region full of 0x11, and a non-secure
  // APROM the chip no longer has after the run.
  const std::map<int, Bytes> connect{{flows::kRegionAprom, Filled(0x1000, 0x11)},
                                     {flows::kRegionLdrom, Filled(0x800, 0x11)},
                                     {flows::kRegionDataFlash, Filled(0x800, 0x11)},
                                     {flows::kRegionOtp, Filled(0x100, 0x11)},
                                     {flows::kRegionApromNs, Filled(0x400, 0x11)}};
  Bytes programmed = Filled(0x100, 0x22);
  Bytes programmedThenErased = programmed;
  programmedThenErased.resize(0x1000, 0xFF);
  Bytes ldromWithSerial = Filled(0x800, 0xFF);
  ldromWithSerial[0x7FE] = 0x78, ldromWithSerial[0x7FF] = 0x56;
  Bytes dataFlashSecondPageErased = Filled(0x800, 0x11);
  std::fill(dataFlashSecondPageErased.begin() + 0x200, dataFlashSecondPageErased.begin() + 0x400, 0xFF);
  const ViewCase cases[] = {
      {"page erase: what was neither read nor erased shows what the connect read",
       false,
       {},
       {{flows::kRegionAprom, programmed}},
       {flows::kRegionAprom},
       std::nullopt,
       {{flows::kRegionAprom, programmed},
        {flows::kRegionLdrom, Filled(0x800, 0x11)},
        {flows::kRegionDataFlash, Filled(0x800, 0x11)},
        {flows::kRegionOtp, Filled(0x100, 0x11)},
        {flows::kRegionApromNs, Filled(0x400, 0x11)}},
       {}},
      {"page erase: pages erased and not read show erased, the rest what the connect read",
       false,
       {},
       {},
       {},
       std::nullopt,
       {{flows::kRegionAprom, Filled(0x1000, 0x11)},
        {flows::kRegionLdrom, Filled(0x800, 0xFF)},
        {flows::kRegionDataFlash, dataFlashSecondPageErased},
        {flows::kRegionOtp, Filled(0x100, 0x11)},
        {flows::kRegionApromNs, Filled(0x400, 0x11)}},
       {},
       {{flows::kRegionLdrom, {{0x100000, 0x200}, {0x100200, 0x200}, {0x100400, 0x200}, {0x100600, 0x200}}},
        {flows::kRegionDataFlash, {{0x1F200, 0x200}}}}},
      {"page erase: written without a read back: not shown",
       false,
       {},
       {},
       {flows::kRegionAprom},
       std::nullopt,
       {{flows::kRegionLdrom, Filled(0x800, 0x11)},
        {flows::kRegionDataFlash, Filled(0x800, 0x11)},
        {flows::kRegionOtp, Filled(0x100, 0x11)},
        {flows::kRegionApromNs, Filled(0x400, 0x11)}},
       {},
       {{flows::kRegionAprom, {{0x0, 0x200}}}}},
      {"whole-chip erase that leaves the data flash, its pages erased after it: erased",
       true,
       {flows::kRegionDataFlash},
       {{flows::kRegionAprom, programmed}},
       {flows::kRegionAprom},
       std::nullopt,
       {{flows::kRegionAprom, programmedThenErased},
        {flows::kRegionLdrom, Filled(0x800, 0xFF)},
        {flows::kRegionDataFlash, Filled(0x800, 0xFF)},
        {flows::kRegionOtp, Filled(0x100, 0x11)}},
       {},
       {{flows::kRegionDataFlash, {{0x1F000, 0x200}, {0x1F200, 0x200}, {0x1F400, 0x200}, {0x1F600, 0x200}}}}},
      {"whole-chip erase: unread regions erased, the one-time area kept",
       true,
       {},
       {{flows::kRegionAprom, programmed}},
       {flows::kRegionAprom},
       std::nullopt,
       {{flows::kRegionAprom, programmedThenErased},
        {flows::kRegionLdrom, Filled(0x800, 0xFF)},
        {flows::kRegionDataFlash, Filled(0x800, 0xFF)},
        {flows::kRegionOtp, Filled(0x100, 0x11)}},
       {}},
      {"whole-chip erase that leaves the data flash",
       true,
       {flows::kRegionDataFlash},
       {{flows::kRegionAprom, programmed}},
       {flows::kRegionAprom},
       std::nullopt,
       {{flows::kRegionAprom, programmedThenErased},
        {flows::kRegionLdrom, Filled(0x800, 0xFF)},
        {flows::kRegionDataFlash, Filled(0x800, 0x11)},
        {flows::kRegionOtp, Filled(0x100, 0x11)}},
       {}},
      {"whole-chip erase, written without a read back: not shown",
       true,
       {},
       {},
       {flows::kRegionAprom},
       std::nullopt,
       {{flows::kRegionLdrom, Filled(0x800, 0xFF)},
        {flows::kRegionDataFlash, Filled(0x800, 0xFF)},
        {flows::kRegionOtp, Filled(0x100, 0x11)}},
       {}},
      {"whole-chip erase with a serial number across an unread region's end",
       true,
       {},
       {{flows::kRegionAprom, programmed}},
       {flows::kRegionAprom},
       std::make_pair(0x1007FEu, 0x12345678u),
       {{flows::kRegionAprom, programmedThenErased},
        {flows::kRegionLdrom, ldromWithSerial},
        {flows::kRegionDataFlash, Filled(0x800, 0xFF)},
        {flows::kRegionOtp, Filled(0x100, 0x11)}},
       {}},
      {"whole-chip erase that leaves the data flash, written there without a read back: not shown",
       true,
       {flows::kRegionDataFlash},
       {{flows::kRegionAprom, programmed}},
       {flows::kRegionAprom, flows::kRegionDataFlash},
       std::nullopt,
       {{flows::kRegionAprom, programmedThenErased},
        {flows::kRegionLdrom, Filled(0x800, 0xFF)},
        {flows::kRegionOtp, Filled(0x100, 0x11)}},
       {}},
      {"whole-chip erase that leaves the data flash, the serial number there: not shown",
       true,
       {flows::kRegionDataFlash},
       {{flows::kRegionAprom, programmed}},
       {flows::kRegionAprom},
       std::make_pair(0x1F010u, 0x12345678u),
       {{flows::kRegionAprom, programmedThenErased},
        {flows::kRegionLdrom, Filled(0x800, 0xFF)},
        {flows::kRegionOtp, Filled(0x100, 0x11)}},
       {}},
      {"whole-chip erase of which no one knows what it does to LDROM: not shown",
       true,
       {},
       {{flows::kRegionAprom, programmed}},
       {flows::kRegionAprom},
       std::nullopt,
       {{flows::kRegionAprom, programmedThenErased},
        {flows::kRegionDataFlash, Filled(0x800, 0xFF)},
        {flows::kRegionOtp, Filled(0x100, 0x11)}},
       {flows::kRegionLdrom}},
      {"whole-chip erase of which no one knows what it does to LDROM, read back: as read",
       true,
       {},
       {{flows::kRegionAprom, programmed}, {flows::kRegionLdrom, Filled(0x800, 0x33)}},
       {flows::kRegionAprom},
       std::nullopt,
       {{flows::kRegionAprom, programmedThenErased},
        {flows::kRegionLdrom, Filled(0x800, 0x33)},
        {flows::kRegionDataFlash, Filled(0x800, 0xFF)},
        {flows::kRegionOtp, Filled(0x100, 0x11)}},
       {flows::kRegionLdrom}},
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
