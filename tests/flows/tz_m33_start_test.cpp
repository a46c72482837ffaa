// The Start checks of the Novrix design's windows, over a secure and a
// non-secure chip layout: the secure OTP area an erase cannot reach, the
// execute-only regions over the boundary and serial-number words, the
// serial-number word's ranges, the secure OTP operations and the first adapter
// generation's missing UDS generation.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "flows/families/novrix.hpp"
#include "flows/families/tz_m33_start.hpp"
#include "flows/flow_texts.hpp"
#include "platform/text/string_ids.hpp"

namespace quillon::test {
namespace {

using flows::ChipLayout;
using flows::TzM33StartChoice;
using flows::TzM33StartFacts;

// A part with 512 KiB of flash split in the middle, LDROM and a data flash.
ChipLayout Chip(bool secure) {
  ChipLayout c;
  c.productId = 0x03300100u;
  // The whole flash is larger than the regions listed below, which end at 0x50000. The secure case
  // with a serial number at 0x7FFFC is accepted although it lies in none of them, so the size must
  // stay 0x80000 for that case to hold.
  c.record.flashSize = 0x80000u;
  c.record.aprom = {0, 0x40000u};
  c.record.variant = secure ? 0 : 'N';
  // Without secure access the layout lists the non-secure APROM alone, so a serial number at
  // 0x7FFC has no region to fall in and is refused.
  if (secure) {
    c.regions.push_back({flows::kRegionAprom, 0, 0x40000u});
    c.regions.push_back({flows::kRegionLdrom, 0x0F100000u, 0x2000u});
    c.regions.push_back({flows::kRegionDataFlash, 0x0F200000u, 0x1000u});
  }
  // The region ends at 0x50000. The non-secure cases address it with 0x10000000 added, so its last
  // word is 0x1004FFFC.
  c.regions.push_back({flows::kRegionApromNs, 0x40000u, 0x10000u});
  return c;
}

struct Case {
  const char* name;
  bool secure;
  // Takes both structures by reference, because some cases change what is known of the chip as
  // well as what the user chose.
  std::function<void(TzM33StartChoice&, TzM33StartFacts&)> set;
  std::string expected;
};

// Program with the CONFIG words, one execute-only region of four 1 KiB pages at 0x1000.
void XomAt0x1000(TzM33StartChoice& c, TzM33StartFacts&) {
  // Cases call this first and then override single fields; called last, it would undo a moved
  // region or a cleared flag.
  c.program = c.chipSetting = true;
  // Bit n of the flag selects entry n of the address and count arrays: 1 is the first region, 0xC
  // the third and fourth.
  c.xomFlag = 1;
  c.xomAddress[0] = 0x1000u;
  // Counted in units of xomUnit, which the loop sets to 1024: 4 * 1024 = 0x1000 bytes, so the
  // region runs from 0x1000 to 0x1FFF and its last word is at 0x1FFC.
  c.xomCount[0] = 4;
}

TEST(TzM33StartChecks, RefuseWhatTheChipCannotTake) {
  const std::string sotpErase = QFLOW_TEXT(IDS_CAN_NOT_ERASE_SOTP), snXom = QFLOW_TEXT(IDS_SN_OVERLAP_XOM),
                    nscbaXom = QFLOW_TEXT(IDS_XOM_OVERLAP_NSCBA), snRange = QFLOW_TEXT(IDS_SN_EXCEED_AP_LD);
  // Most limits are tried from both sides. A serial number takes four bytes: at 0x7FFFC it ends
  // exactly at 0x80000 and passes, at 0x7FFFD it ends one byte past the flash and is refused.
  const Case cases[] = {
      {"page erase of SOTP alone", true, [](auto& c, auto&) { c.erase = c.programSotp = true, c.sotpFlag = 1; },
       sotpErase},
      {"whole-chip erase with SOTP", true,
       [](auto& c, auto&) { c.erase = c.eraseWholeChip = c.programSotp = true, c.sotpFlag = 1; }, ""},
      {"SN on the region's last word", true,
       [](auto& c, auto& f) { XomAt0x1000(c, f), c.serialNumber = true, c.serialAddress = 0x1FFCu; }, snXom},
      {"SN after the region", true,
       [](auto& c, auto& f) { XomAt0x1000(c, f), c.serialNumber = true, c.serialAddress = 0x2000u; }, ""},
      {"SN in the region's alias", false,
       [](auto& c, auto& f) { XomAt0x1000(c, f), c.serialNumber = true, c.serialAddress = 0x10001000u; }, snXom},
      {"no region chosen: no overlap test", true,
       [](auto& c, auto& f) { XomAt0x1000(c, f), c.xomFlag = 0, c.serialNumber = true, c.serialAddress = 0x1FFCu; },
       ""},
      {"boundary in the region", true,
       [](auto& c, auto& f) { XomAt0x1000(c, f), c.writeBoundary = true, c.boundary = 0x1C00u; }, nscbaXom},
      {"mirrored boundary in the region", true,
       [](auto& c, auto& f) {
         // The region moves to 0x44000, which is the boundary 0x4000 plus half the flash, 0x40000.
         // Only the mirrored boundary can meet it, as the next case shows by leaving the mirror
         // off.
         XomAt0x1000(c, f), c.xomAddress[0] = 0x44000u, c.writeBoundary = c.mirrorBoundary = true, c.boundary = 0x4000u;
       },
       nscbaXom},
      {"boundary, not mirrored", true,
       [](auto& c, auto& f) {
         XomAt0x1000(c, f), c.xomAddress[0] = 0x44000u, c.writeBoundary = true, c.boundary = 0x4000u;
       },
       ""},
      {"boundary without secure access", false,
       [](auto& c, auto& f) { XomAt0x1000(c, f), c.writeBoundary = true, c.boundary = 0x1C00u; }, ""},
      {"SN on the flash's last word", true,
       [](auto& c, auto&) { c.program = c.serialNumber = true, c.serialAddress = 0x7FFFCu; }, ""},
      {"SN a byte further", true, [](auto& c, auto&) { c.program = c.serialNumber = true, c.serialAddress = 0x7FFFDu; },
       snRange},
      {"SN in the data flash", true,
       [](auto& c, auto&) { c.program = c.serialNumber = true, c.serialAddress = 0x0F200FFCu; }, ""},
      {"SN on the non-secure flash's last word", false,
       [](auto& c, auto&) { c.program = c.serialNumber = true, c.serialAddress = 0x1004FFFCu; }, ""},
      {"SN in the secure flash without secure access", false,
       [](auto& c, auto&) { c.program = c.serialNumber = true, c.serialAddress = 0x7FFCu; }, snRange},
      {"SN before a chip is known", true,
       [](auto& c, auto& f) { c.program = c.serialNumber = true, c.serialAddress = 0x7FFFDu, f.chipKnown = false; },
       ""},
      {"regions the part lacks", true,
       [](auto& c, auto& f) {
         // The serial number lies in the range of both the first and the third entry. The first is
         // not selected and the third is beyond the part's two regions, so neither may count.
         XomAt0x1000(c, f), c.xomFlag = 0xC, c.xomAddress[2] = 0x1000u, c.xomCount[2] = 4, f.xomRegions = 2,
                            c.serialNumber = true, c.serialAddress = 0x1000u;
       },
       ""},
      {"SOTP without an operation", true, [](auto& c, auto&) { c.program = c.programSotp = true; },
       "No Operation Selected for SOTP!"},
      {"SOTP revoke with a key", true,
       [](auto& c, auto&) { c.program = c.programSotp = true, c.sotpFlag = 0x80000001u; },
       "Incorrect Operation for SOTP!"},
      {"SOTP revoke alone", true, [](auto& c, auto&) { c.program = c.programSotp = true, c.sotpFlag = 0x80000000u; },
       ""},
      {"UDS into a first-generation adapter", true,
       [](auto& c, auto&) {
         // Generations count from 0, so 0 is the first adapter generation and 1 in the next case
         // the second.
         c.program = c.programSotp = c.offlineToAdapter = true, c.sotpFlag = 8, c.adapterGeneration = 0;
       },
       "Varrow1 does not support UDS generation!"},
      {"UDS into a second-generation adapter", true,
       [](auto& c, auto&) {
         c.program = c.programSotp = c.offlineToAdapter = true, c.sotpFlag = 8, c.adapterGeneration = 1;
       },
       ""},
  };
  for (const Case& k : cases) {
    // Fresh objects for each case keep one case's settings out of the next.
    TzM33StartChoice choice;
    TzM33StartFacts facts;
    facts.xomUnit = 1024;
    facts.flashSize = 0x80000u;
    facts.chipKnown = true;
    // Runs after the defaults above so that a case can replace them, as the one with chipKnown
    // false does.
    k.set(choice, facts);
    // The whole text is compared, and a mismatch does not stop the loop, so one run reports every
    // failing case by name.
    EXPECT_EQ(flows::TzM33StartRefusal(Chip(k.secure), facts, choice), k.expected) << k.name;
  }
}

}  // namespace
}  // namespace quillon::test
