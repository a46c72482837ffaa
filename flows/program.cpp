/*
 * Programs, erases or blank-checks the connected chip from a finished plan. The requests are first
 * resolved to address ranges within the chip's regions, and a request that does not fit throws
 * before the target is prepared. ProgramChip then works through erase, programming with
 * verification, serial number and final reset, with one RegionTransfer doing the transfers. The
 * ranges, page map and outcome built on the way are shared by these stages, so their order
 * matters. A stop returns the outcome gathered so far with completed false, while a failure leaves
 * as a CICEException and the outcome is lost.
 */
#include "flows/program.hpp"

#include <algorithm>
#include <cstdio>

#include "flows/connect.hpp"
#include "flows/flow_texts.hpp"
#include "flows/region_transfer.hpp"
#include "platform/ui/string_ids.hpp"

namespace quillon::flows {
namespace {

// The messages for one region kind. Each string id is kept beside its table name because Text and
// TextWithNumber take both.
struct RangeTexts {
  int kind;
  unsigned outOfRange;
  const char* outOfRangeName;
  unsigned exceeds;
  const char* exceedsName;
  unsigned verify;
  const char* verifyName;
};

constexpr unsigned kExceedDflash = 2636, kVerifyDflash = 2616, kHexOutLdrom = 2502, kHexOutSprom = 2503,
                   kExceedLdrom = 2259, kExceedSprom = 2262, kVerifyLdrom = 2239, kVerifySprom = 2243,
                   kVerifyConfig = 2242;

// The APROM row has to stay first, since TextsOf falls back to it. Both data flash kinds use one
// text for an image that starts outside the region and for one that does not fit.
const RangeTexts kTexts[] = {
    {kRegionAprom, IDS_ERROR_HEX_OUT_OF_RANGE_APROM, "IDS_ERROR_HEX_OUT_OF_RANGE_APROM", IDS_EXCEED_APROM,
     "IDS_EXCEED_APROM", IDS_FAILED_TO_VERIFY_APROM, "IDS_FAILED_TO_VERIFY_APROM"},
    {kRegionAprom1, IDS_ERROR_HEX_OUT_OF_RANGE_APROM, "IDS_ERROR_HEX_OUT_OF_RANGE_APROM", IDS_EXCEED_APROM,
     "IDS_EXCEED_APROM", IDS_FAILED_TO_VERIFY_APROM, "IDS_FAILED_TO_VERIFY_APROM"},
    {kRegionDataFlash, kExceedDflash, "IDS_EXCEED_DFLASH", kExceedDflash, "IDS_EXCEED_DFLASH", kVerifyDflash,
     "IDS_FAILED_TO_VERIFY_DFLASH"},
    {kRegionDataFlashInAprom, kExceedDflash, "IDS_EXCEED_DFLASH", kExceedDflash, "IDS_EXCEED_DFLASH",
     kVerifyDflash, "IDS_FAILED_TO_VERIFY_DFLASH"},
    {kRegionLdrom, kHexOutLdrom, "IDS_ERROR_HEX_OUT_OF_RANGE_LDROM", kExceedLdrom, "IDS_EXCEED_LDROM",
     kVerifyLdrom, "IDS_FAILED_TO_VERIFY_LDROM"},
    {kRegionSprom, kHexOutSprom, "IDS_ERROR_HEX_OUT_OF_RANGE_SPROM", kExceedSprom, "IDS_EXCEED_SPROM",
     kVerifySprom, "IDS_FAILED_TO_VERIFY_SPROM"},
};

const RangeTexts& TextsOf(int kind) {
  for (const auto& t : kTexts)
    if (t.kind == kind) return t;
  return kTexts[0];
}

// Lists the page bases that cover a byte range, with the start rounded down to its page. With
// 0x800-byte pages, start 0x1300 and length 0x600 end at 0x1900 and give 0x1000 and 0x1800. An
// empty range or a page size of 0 gives no pages.
std::vector<uint32_t> PagesOf(uint32_t start, uint32_t length, uint32_t pageSize) {
  std::vector<uint32_t> pages;
  if (length == 0 || pageSize == 0) return pages;
  // The loop counts in 64 bits because a range may end at the top of the address space: 0xFFFFF800
  // plus 0x800 is 0x100000000, which would wrap to 0 in 32 bits.
  for (uint64_t a = start - start % pageSize; a < uint64_t(start) + length; a += pageSize)
    pages.push_back(static_cast<uint32_t>(a));
  return pages;
}

}  // namespace

void CheckAlgorithmInit(uint32_t result) {
  if (result == 0) return;
  char text[96];
  std::snprintf(text, sizeof text, "Failed to start the flash algorithm (result %u).", result);
  throw CICEException(text, 1);
}

// The region returned can be of another kind than the one asked for, so callers that care which
// data flash they got look at the result's own kind. Null when the layout has no such region.
const RegionLayout* RegionBounds(const ChipLayout& layout, int kind) {
  // Data flash is the separate one when the part has it, else the one inside APROM.
  if (kind == kRegionDataFlash || kind == kRegionDataFlashInAprom) {
    if (const RegionLayout* r = layout.Find(kRegionDataFlash)) return r;
    return layout.Find(kRegionDataFlashInAprom);
  }
  return layout.Find(kind);
}

std::string VerifyFailureText(int kind) {
  // CONFIG has no row in kTexts and would otherwise be reported with the APROM text.
  if (kind == kRegionConfig) return Text(kVerifyConfig, "IDS_FAILED_TO_VERIFY_CONFIG");
  const RangeTexts& t = TextsOf(kind);
  return Text(t.verify, t.verifyName);
}

void CopySerialNumber(const ChipLayout& layout, uint32_t address, uint32_t value, ProgramOutcome& outcome) {
  for (int kind : {kRegionAprom, kRegionAprom1, kRegionDataFlash, kRegionDataFlashInAprom, kRegionLdrom}) {
    const RegionLayout* r = layout.Find(kind);
    auto buffer = outcome.readBack.find(kind);
    if (!r || buffer == outcome.readBack.end() || !r->Contains(address, 4)) continue;
    const auto start = outcome.readBackStart.find(kind);
    // A buffer without a recorded start is taken to begin at its region's base.
    const uint32_t first = start == outcome.readBackStart.end() ? r->base : start->second;
    for (uint32_t i = 0; i < 4; ++i) {
      const uint64_t at = uint64_t(address) + i;
      // Each byte is tested alone, as a buffer may hold only part of the number. With a buffer
      // starting at 0x1002 and the number at 0x1000, only its upper two bytes are stored, at
      // indexes 0 and 1.
      if (at < first || at - first >= buffer->second.size()) continue;
      buffer->second[static_cast<size_t>(at - first)] = static_cast<uint8_t>(value >> (8 * i));
    }
  }
}

// The results point into plan.regions and into the layout, so both must outlive them unchanged.
// The first request that does not fit ends the whole operation.
std::vector<ResolvedRange> ResolveRanges(const ProgramPlan& plan, const ChipLayout& layout) {
  std::vector<ResolvedRange> out;
  for (const RegionRequest& r : plan.regions) {
    const RangeTexts& t = TextsOf(r.kind);
    const RegionLayout* b = RegionBounds(layout, r.kind);
    if (!b) throw CICEException(Text(t.exceeds, t.exceedsName), 1);
    ResolvedRange rr{&r, b, 0, static_cast<uint32_t>(r.data.size())};
    // Without programming there is no image to place, so the range is the whole region, and the
    // erase and the erased check cover all of it.
    if (!plan.program) {
      rr.start = b->base;
      rr.length = b->size;
      out.push_back(rr);
      continue;
    }
    if (r.hex) {
      rr.start = r.hexStart;
      if (rr.start < b->base || rr.start >= uint64_t(b->base) + b->size)
        throw CICEException(TextWithNumber(t.outOfRange, t.outOfRangeName, rr.start), 1);
    } else {
      // A start of 0 means the region's base. Any other start is not tested here; one outside the
      // region fails the Contains check below and gets the text of an image that does not fit.
      rr.start = r.start ? r.start : b->base;
    }
    // The length above was cut to 32 bits, so a larger image has to be refused before that length
    // is used.
    if (r.data.size() > 0xFFFFFFFFu || !b->Contains(rr.start, r.data.size()))
      throw CICEException(Text(t.exceeds, t.exceedsName), 1);
    out.push_back(rr);
  }
  return out;
}

ProgramOutcome ProgramChip(CICE& ice, const FamilyDescription& d, Algorithms& a, const ChipLayout& layout,
                           const ProgramPlan& plan, FlowEvents& events) {
  ProgramOutcome outcome;
  // Every range is checked before the chip is touched.
  std::vector<ResolvedRange> ranges = ResolveRanges(plan, layout);
  const RegionLayout* config = layout.Find(kRegionConfig);
  // Later steps use config whenever the plan has CONFIG words, without testing the pointer again.
  if (plan.config && !config) QFLOW_FAIL(IDS_USB_DISCONNECTED, 1);
  PrepareTarget(ice, d);
  RegionTransfer t(ice, *a.flash, d, a.transferKey, events);
  const RegionLayout* aprom = layout.Find(kRegionAprom);
  t.ApromBase = aprom ? aprom->base : 0;
  const uint32_t page = aprom ? aprom->pageSize : 512;

  // ---- erase
  // The algorithm's Init is undone on every way out, a stop between erase
  // batches included, so the next operation finds it idle.
  ScopedAxfInit uninit(a.flash.get(), 1, false);
  if (plan.erase) {
    if (!plan.partialErase) {
      events.Post(kCodeShowProgress);
      const ResetRequest& r = d.algorithmReset;
      ice.MCU_RESET(r.method, r.type, r.value, r.extra);
      events.Post(kCodeWriteConfig, 30);
      // A failed chip erase throws: nothing is programmed over a chip in an unknown state.
      ice.Erase_FlashChip(0, nullptr, 0);
      events.Post(kCodeWriteConfig, 60);
      DownloadAlgorithms(ice, d, a, layout.ramSize, true);
      events.Post(kCodeWriteConfig, 100);
      CheckAlgorithmInit(a.flash->Init(0, 0, 1));
      // Set only once Init has succeeded, so a failed start is not closed. The flag also tells the
      // code after the erase that the algorithm is already running.
      uninit.armed = true;
      Progress none{0, 0};
      for (const ResolvedRange& rr : ranges) {
        // The adapter's chip erase leaves SPROM and a separate data flash alone.
        if (rr.request->kind != kRegionSprom && rr.request->kind != kRegionDataFlash) continue;
        // A request for data flash may have resolved to the one inside APROM, which is no separate
        // block and went with the chip erase.
        if (rr.bounds->kind == kRegionDataFlashInAprom) continue;
        if (!t.EraseSectors(PagesOf(rr.bounds->base, rr.bounds->size, rr.bounds->pageSize), rr.bounds->pageSize,
                            none, rr.request->name))
          return outcome;
      }
      events.Post(kCodeShowProgress);
    } else {
      DownloadAlgorithms(ice, d, a, layout.ramSize, true);
      CheckAlgorithmInit(a.flash->Init(0, 0, 1));
      uninit.armed = true;
      // Two lists, because one EraseSectors call takes a single page size and a separate data
      // flash can have its own.
      std::vector<uint32_t> first, second;
      uint32_t secondPage = page;
      for (const ResolvedRange& rr : ranges) {
        std::vector<uint32_t> pages;
        // Each erase range is a start and an exclusive end. They count only when programming; an
        // erase alone takes the whole region.
        if (!rr.request->eraseRanges.empty() && plan.program) {
          for (auto [s, e] : rr.request->eraseRanges)
            for (uint32_t p : PagesOf(s, e - s, rr.bounds->pageSize)) pages.push_back(p);
        } else {
          pages = PagesOf(rr.start, rr.length, rr.bounds->pageSize);
        }
        auto& list = rr.bounds->kind == kRegionDataFlash ? second : first;
        if (rr.bounds->kind == kRegionDataFlash) secondPage = rr.bounds->pageSize;
        // Neighbouring images can share a page, which is erased and counted once. With 512-byte
        // pages, images at 0x000-0x2FF and 0x300-0x4FF both need page 0x200, and the list becomes
        // 0x000, 0x200, 0x400.
        for (uint32_t p : pages)
          if (std::find(list.begin(), list.end(), p) == list.end()) list.push_back(p);
      }
      if (plan.config) first.push_back(config->base);
      // Progress is counted in bytes over both lists: three pages of 512 and two of 2048 make
      // 5632.
      Progress p{0, uint64_t(first.size()) * page + uint64_t(second.size()) * secondPage};
      if (!t.EraseSectors(first, page, p, "flash")) return outcome;
      if (!t.EraseSectors(second, secondPage, p, "Data Flash")) return outcome;
    }
  }
  if (!uninit.armed) {
    // Programming or verifying without an erase still needs a fresh transfer key
    // and an initialised algorithm.
    DownloadAlgorithms(ice, d, a, layout.ramSize, true);
    CheckAlgorithmInit(a.flash->Init(0, 0, 1));
    uninit.armed = true;
  }
  if (events.Stopped()) return outcome;

  // ---- program and verify
  if (plan.program) {
    events.Post(kCodeShowProgress);
    // The whole-flash image of APROM lets the page map skip pages without data.
    std::vector<uint8_t> image;
    bool anyMapped = false;
    if (aprom) {
      // Filled with 0xFF, the value the erased check below expects, so that pages no image covers
      // count as empty.
      image.assign(std::max(layout.record.flashSize, aprom->size), 0xFF);
      for (const ResolvedRange& rr : ranges) {
        // An image below APROM's base has no place in this buffer, and the unsigned offset would
        // wrap.
        if (!rr.request->usePageMap || rr.start < aprom->base) continue;
        uint64_t off = rr.start - aprom->base;
        if (off + rr.length > image.size()) continue;
        std::copy(rr.request->data.begin(), rr.request->data.end(), image.begin() + off);
        anyMapped = true;
      }
      if (anyMapped) UpdatePageMap(image, page, outcome.pageMap);
    }
    // A map without data pages is dropped, so the regions are transferred whole instead of being
    // skipped altogether.
    const PageMap* map = outcome.pageMap.dataPages ? &outcome.pageMap : nullptr;
    uint64_t programTotal = 0, verifyTotal = 0;
    for (const ResolvedRange& rr : ranges) {
      programTotal += rr.length;
      verifyTotal += rr.length;
    }
    // The full CONFIG size is counted here and added again after the write, although at most 16
    // bytes are sent; both must use the same figure for the bar to end at its total.
    if (plan.config) programTotal += config->size;
    Progress pp{0, programTotal}, vp{0, verifyTotal};
    if (plan.config) {
      uint8_t words[16];
      // Lays the four words out low byte first: byte 5 is bits 8 to 15 of word 1.
      for (int i = 0; i < 16; ++i) words[i] = uint8_t((*plan.config)[i / 4] >> (8 * (i % 4)));
      if (!t.ProgramRegion(config->base, std::min<uint32_t>(config->size, 16), config->pageSize, words, nullptr, pp,
                           "CONFIG"))
        return outcome;
      pp.done += config->size;
    }
    for (const ResolvedRange& rr : ranges) {
      const RegionRequest& r = *rr.request;
      const PageMap* m = r.usePageMap ? map : nullptr;
      if (!t.ProgramRegion(rr.start, rr.length, rr.bounds->pageSize, r.data.data(), m, pp, r.name)) return outcome;
      pp.done += rr.length;
      if (plan.verify) {
        std::vector<uint8_t> back;
        if (!t.VerifyRegion(back, rr.start, rr.length, rr.bounds->pageSize, r.data.data(), m, vp,
                            VerifyFailureText(r.kind), r.name))
          return outcome;
        vp.done += rr.length;
        // Stored under the kind the request named, which may differ from the kind of the resolved
        // region. The buffer begins at the image's start, not the region's base, so readBackStart
        // must be set with it.
        outcome.readBack[r.kind] = std::move(back);
        outcome.readBackStart[r.kind] = rr.start;
      }
      // Comes after SPROM has been programmed and, when asked, compared, so neither transfer runs
      // with this word already written.
      if (r.kind == kRegionSprom && plan.secureSprom)
        ice.WriteMemWord(d.peripheralBase + d.controllerOffset + 0x40, 0x80000000u);
    }
    if (plan.serialNumber && !events.Stopped()) {
      uint32_t snPage = page;
      // A serial number at or above the separate data flash's base is written with that flash's
      // page size, any other with APROM's.
      if (const RegionLayout* df = layout.Find(kRegionDataFlash); df && plan.serialAddress >= df->base)
        snPage = df->pageSize;
      if (!t.WriteSerialNumber(plan.serialAddress, plan.serialValue, snPage, plan.verify,
                               Text(IDS_FAILED_TO_VERIFY_SN, "IDS_FAILED_TO_VERIFY_SN")))
        return outcome;
      // The regions were read back before the serial number was written, so their buffers still
      // lack it.
      CopySerialNumber(layout, plan.serialAddress, plan.serialValue, outcome);
    }
  } else if (plan.verify && plan.erase) {
    // Erase only: every selected region must read back erased.
    uint64_t total = 0;
    for (const ResolvedRange& rr : ranges) total += rr.bounds->size;
    Progress vp{0, total};
    for (const ResolvedRange& rr : ranges) {
      std::vector<uint8_t> back(rr.bounds->size);
      if (!t.ReadRegion(rr.bounds->base, rr.bounds->size, rr.bounds->pageSize, back.data(), vp, kCodeVerify, false,
                        rr.request->name))
        return outcome;
      // The first byte that is not 0xFF names the address in the message: index 0x24 in a region
      // based at 0x00100000 is reported as 0x00100024.
      auto bad = std::find_if(back.begin(), back.end(), [](uint8_t b) { return b != 0xFF; });
      if (bad != back.end()) {
        char where[48];
        std::snprintf(where, sizeof where, "\nFirst difference at 0x%08X.",
                      rr.bounds->base + uint32_t(bad - back.begin()));
        throw CICEException(VerifyFailureText(rr.request->kind) + where, 1);
      }
      vp.done += rr.bounds->size;
      outcome.readBack[rr.request->kind] = std::move(back);
      outcome.readBackStart[rr.request->kind] = rr.bounds->base;
    }
  }
  // A stop seen here still counts as stopped, even with every transfer done: the chip is not reset
  // and completed stays false.
  if (events.Stopped()) return outcome;
  if (plan.program && plan.resetAfter) {
    try {
      ice.ChipReset();
    } catch (const CICEException&) {
      // The chip may drop the link while it restarts.
    }
    // Set even when the reset threw, because a link lost during the restart is taken as a reset
    // that ran.
    outcome.chipReset = true;
  }
  outcome.completed = true;
  return outcome;
}

}  // namespace quillon::flows
