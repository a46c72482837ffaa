#include "flows/families/tz_m33_start.hpp"

#include <algorithm>
#include <vector>

#include "flows/families/ixtral.hpp"
#include "flows/families/novrix.hpp"
#include "flows/flow_texts.hpp"
#include "platform/text/string_ids.hpp"

namespace quillon::flows {
namespace {

// The second data flash keeps its last two pages for the EEPROM emulation.
constexpr uint32_t kDataFlash1Page = 4096;
// The secure OTP operations: the three key slots, the UDS, the revoke.
constexpr uint32_t kSotpKeySlots = 0x7u, kSotpUds = 1u << 3, kSotpRevoke = 1u << 31;

}  // namespace

std::string TzM33SerialRangeRefusal(const ChipLayout& chip, uint32_t address) {
  const uint64_t a = address & ~kNovrixNsAlias;
  // [base, base + size - 4]: the word fits.
  auto within = [&](uint64_t base, uint64_t size) { return size >= 4 && a >= base && a <= base + size - 4; };
  auto size = [&](int kind) -> uint64_t {
    const RegionLayout* r = chip.Find(kind);
    return r ? r->size : 0;
  };
  auto base = [&](int kind) -> uint64_t {
    const RegionLayout* r = chip.Find(kind);
    return r ? r->base : 0;
  };
  bool inside = false;
  if (NovrixSecure(chip)) {
    const uint64_t df1 = size(kRegionDataFlash1) + size(kRegionDataFlash1Ns);
    inside = within(chip.record.aprom.base, chip.record.flashSize) || within(base(kRegionLdrom), size(kRegionLdrom)) ||
             within(base(kRegionDataFlash), size(kRegionDataFlash)) ||
             (df1 > 2 * kDataFlash1Page && within(chip.record.dflash1.base, df1 - 2 * kDataFlash1Page));
  } else {
    inside = within(base(kRegionApromNs), size(kRegionApromNs)) ||
             within(base(kRegionApromNs1), size(kRegionApromNs1)) ||
             within(base(kRegionDataFlash1Ns), size(kRegionDataFlash1Ns));
  }
  return inside ? std::string() : QFLOW_TEXT(IDS_SN_EXCEED_AP_LD);
}

std::string TzM33StartRefusal(const ChipLayout& chip, const TzM33StartFacts& facts, const TzM33StartChoice& c) {
  // An erase that leaves the rest of the chip cannot reach the secure OTP area.
  if (c.erase && !c.eraseWholeChip && !c.program && c.programSotp) return QFLOW_TEXT(IDS_CAN_NOT_ERASE_SOTP);
  if (c.program) {
    if (c.chipSetting && c.xomFlag) {
      std::vector<XomRegion> xom;
      for (uint32_t i = 0; i < std::min<uint32_t>(facts.xomRegions, 4); ++i)
        if (c.xomFlag & (1u << i)) xom.push_back({c.xomAddress[i], c.xomCount[i]});
      auto overlaps = [&](uint32_t a) { return XomRangeOverlaps(xom, a, 4, facts.xomUnit); };
      if (NovrixSecure(chip) && c.writeBoundary &&
          (overlaps(c.boundary) || (c.mirrorBoundary && overlaps(c.boundary + facts.flashSize / 2))))
        return QFLOW_TEXT(IDS_XOM_OVERLAP_NSCBA);
      if (c.serialNumber && overlaps(c.serialAddress & ~kNovrixNsAlias)) return QFLOW_TEXT(IDS_SN_OVERLAP_XOM);
    }
    if (c.serialNumber && facts.chipKnown)
      if (std::string range = TzM33SerialRangeRefusal(chip, c.serialAddress); !range.empty()) return range;
    if (c.programSotp) {
      if (c.sotpFlag == 0) return "No Operation Selected for SOTP!";
      if ((c.sotpFlag & kSotpRevoke) && (c.sotpFlag & (kSotpKeySlots | kSotpUds)))
        return "Incorrect Operation for SOTP!";
    }
  }
  // The first adapter generation cannot generate the UDS in its offline run.
  if (c.offlineToAdapter && c.adapterGeneration == 0 && c.programSotp && (c.sotpFlag & kSotpUds))
    return "Varrow1 does not support UDS generation!";
  return {};
}

}  // namespace quillon::flows
