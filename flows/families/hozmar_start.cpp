/*
 * Checks the settings of a start before it runs: one function returns the text of the first
 * conflict it finds, or an empty string when there is none, and the other fills in the remarks
 * shown with a start. Both work from the same facts, whose CONFIG words are the ones to be
 * written. Protected, secure-conceal and execute-only areas are turned into byte ranges so that
 * one overlap test serves them all.
 */
#include "flows/families/hozmar_start.hpp"

#include <algorithm>
#include <vector>

#include "catalogue/lookup.hpp"
#include "flows/flow_texts.hpp"
#include "platform/text/string_ids.hpp"

namespace quillon::flows {
namespace {

constexpr unsigned kLockNote = 2478, kXomOverDataRram = 2489, kXomOverSecureConceal = 2490,
                   kSecureConcealOverProtection = 2492, kKeyStoreLockWithoutKey = 2528;

// Half-open: from 0x1000 to 0x2000 does not meet an area starting at 0x2000. A zero length
// strictly inside a range still counts as meeting it, so callers rule out empty areas first.
struct Range {
  uint64_t from, to;
  bool Meets(uint64_t a, uint64_t length) const { return a < to && from < a + length; }
};

bool AnyMeets(const std::vector<Range>& list, uint64_t a, uint64_t length) {
  return std::any_of(list.begin(), list.end(), [&](const Range& r) { return r.Meets(a, length); });
}

// CONFIG2 keeps both lock bytes open with all bits of 0x5A5A set; the key-store
// lock alone with those of 0x5A00.
constexpr uint32_t kLocksOpen = 0x5A5Au, kKeyStoreLockOpen = 0x5A00u;

// The write-protected APROM regions: bit j of CONFIG8 (CONFIG9 from 32 on)
// clear protects region j.
std::vector<Range> ProtectedRegions(const HozmarStartFacts& f) {
  std::vector<Range> out;
  const uint32_t size = f.part.apwprotRegionSize;
  if (!size) return out;
  const uint64_t bits = uint64_t(f.config[9]) << 32 | f.config[8];
  // The limit of 64 matches the bits at hand and keeps the shift defined. With regions of 0x4000
  // bytes, CONFIG8 = 0xFFFFFFFD yields 0x4000 to 0x8000.
  for (uint32_t j = 0; j < f.part.flashSize / size && j < 64; ++j)
    if (!(bits & (uint64_t{1} << j))) out.push_back({uint64_t(j) * size, uint64_t(j + 1) * size});
  return out;
}

// The secure-conceal region the words set (none with CONFIG6 erased).
bool SecureConceal(const HozmarStartFacts& f, Range& out) {
  if (f.config[6] == 0xFFFFFFFFu) return false;
  const uint32_t page = f.part.pageExp ? 1u << f.part.pageExp : 2048;
  // The start is rounded down to its page, while CONFIG5 counts pages: 0x10900 with 3 pages of
  // 2048 gives 0x10800 to 0x12000.
  const uint64_t from = f.config[4] & ~uint64_t(page - 1);
  out = {from, from + uint64_t(f.config[5]) * page};
  return true;
}

}  // namespace

std::string HozmarStartRefusal(const HozmarStartFacts& f) {
  if (!f.program) return f.erase && f.otp ? QFLOW_TEXT(IDS_CAN_NOT_ERASE_OTP) : std::string();
  const uint32_t page = f.part.pageExp ? 1u << f.part.pageExp : 2048;
  Range conceal{};
  const bool hasConceal = SecureConceal(f, conceal);
  const std::vector<Range> protectedRegions = ProtectedRegions(f);
  if (f.chipSetting && f.part.xomCount && f.xomWriteFlag) {
    // The Data RRAM where the words to write place it.
    ChipFlashInfo placed{};
    // New CONFIG0 and CONFIG1 values can move the Data RRAM, so it is looked up anew; a failed
    // lookup falls back to the part's present place.
    const MemRegion dataFlash =
        LookupPartInfo(f.part.productId, f.part.deviceId, f.config[0], f.config[1], 0, &placed, 0) == 0
            ? placed.dataFlash
            : f.part.dataFlash;
    std::vector<Range> xom;
    for (uint32_t i = 0; i < std::min<uint32_t>(f.part.xomCount, 4); ++i)
      if (f.xomWriteFlag & (1u << i)) {
        // 0x00800004 is start 0x8000 and 4 pages, so with 2048-byte pages the range ends at
        // 0xA000.
        const uint64_t from = f.xomSettings[i] >> 8;
        xom.push_back({from, from + uint64_t(f.xomSettings[i] & 0xFFu) * page});
      }
    if (f.serialNumber && AnyMeets(xom, f.snAddress, 4)) return QFLOW_TEXT(IDS_SN_OVERLAP_XOM);
    if (dataFlash.size && AnyMeets(xom, dataFlash.base, dataFlash.size))
      return Text(kXomOverDataRram, "IDS_XOM_OVERLAP_DATA_RRAM");
    if (hasConceal && AnyMeets(xom, conceal.from, conceal.to - conceal.from))
      return Text(kXomOverSecureConceal, "IDS_XOM_OVERLAP_SECURE_CONCEAL");
    for (const Range& r : protectedRegions)
      if (AnyMeets(xom, r.from, r.to - r.from)) return QFLOW_TEXT(IDS_XOM_OVERLAP_APWPROT);
  }
  if (f.chipSetting && hasConceal && AnyMeets(protectedRegions, conceal.from, conceal.to - conceal.from))
    return Text(kSecureConcealOverProtection, "IDS_SECURE_CONCEAL_OVERLAP_APWPROT");
  if (f.serialNumber) {
    auto inside = [&](uint64_t base, uint64_t size) {
      // Testing the size first keeps an area below 4 bytes from wrapping the subtraction; all four
      // serial number bytes must fit.
      return size >= 4 && f.snAddress >= base && f.snAddress <= base + size - 4;
    };
    if (!inside(f.part.aprom.base, f.part.flashSize) && !inside(f.part.ldrom.base, f.part.ldrom.size))
      return QFLOW_TEXT(IDS_SN_EXCEED_AP_LD);
  }
  // Not from the string table: the key store's operation is what is missing.
  if (f.rotpk && f.keyEnable == 0) return "No Operation Selected for OTP Key!";
  if (f.chipSetting && (f.config[2] & kKeyStoreLockOpen) != kKeyStoreLockOpen) {
    // A key being written counts by its enable bits, otherwise the status decides: 0x30003 passes,
    // 1 is refused.
    const uint32_t halves = (f.rotpk ? f.keyEnable : f.rotpkStatus) & 3u;
    if (halves != 3u) return Text(kKeyStoreLockWithoutKey, "IDS_ERROR_CAN_NOT_KSPLOCK_WITHOUT_ROTPK");
  }
  return {};
}

// The key and lock notes are assigned only when they apply, so s should arrive with them empty.
void HozmarStartNotes(const HozmarStartFacts& f, StartSelection& s) {
  s.chipEraseRemark = !f.offline && f.erase && !f.specificProgram;
  if (!f.program) return;
  if (f.rotpk && (f.keyEnable & 3u)) s.keyNote = QFLOW_TEXT(IDS_WARNING_WRITE_ROTPK);
  // Either lock byte raises this note: 0xFFFF5A00 does, though it leaves the key-store lock open.
  if (f.chipSetting && (f.config[2] & kLocksOpen) != kLocksOpen)
    s.lockNote = Text(kLockNote, "IDS_WARNING_ENABLE_ALOCK_KSPLOCK");
}

}  // namespace quillon::flows
