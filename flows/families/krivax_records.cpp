#include "flows/families/krivax_records.hpp"

#include "catalogue/decoders.hpp"
#include "flows/families/jozrek_krivax.hpp"
#include "flows/flow_texts.hpp"
#include "platform/text/string_ids.hpp"

namespace quillon::flows {
namespace {

constexpr uint32_t kNscbaWord = 0x00210800u;
constexpr uint32_t kMirrorBit = 0x80000000u;

}  // namespace

KrivaxBoundarySettings KrivaxBoundaryFromSettings(const CAppConfig_All& c) {
  return {c.jozrek_program_chipsetting, c.jozrek_nonsecure_base_write, c.jozrek_mirror_boundary,
          c.jozrek_nonsecure_base_address};
}

void AddKrivaxBoundary(const KrivaxBoundarySettings& s, ChipLayout& layout, ProgramOptions& o) {
  const RegionLayout* ns = layout.Find(kRegionApromNs);
  const uint32_t flash = layout.record.flashSize;
  const bool hasBoundary = ns && ns->base < flash;
  KrivaxBoundaryInput in;
  in.secureAccess = layout.Find(kRegionAprom) != nullptr;
  in.partialErase = o.partialErase;
  in.erase = o.erase;
  in.write = o.program;
  in.programChipSetting = s.chipSetting;
  in.nsBaseWrite = s.nsBaseWrite;
  in.mirrorBoundary = s.mirror;
  in.nsBaseAddress = s.nsBase;
  in.chipBoundary = hasBoundary ? ns->base | (layout.Find(kRegionApromNs1) ? kMirrorBit : 0u) : 0xFFFFFFFFu;
  in.currentNsBase = hasBoundary ? ns->base : flash;
  in.currentMirror = hasBoundary && layout.Find(kRegionApromNs1);
  in.flashSize = flash;
  const KrivaxBoundaryPlan plan = DecideKrivaxBoundary(in);
  if (plan.wholeChipErase && o.erase) o.partialErase = false;
  if (plan.nscba) {
    const uint32_t w = *plan.nscba;
    o.areas.push_back({"NSCBA",
                       kNscbaWord,
                       {uint8_t(w), uint8_t(w >> 8), uint8_t(w >> 16), uint8_t(w >> 24)},
                       {IDS_FAILED_TO_VERIFY_CONFIG, "IDS_FAILED_TO_VERIFY_CONFIG"}});
  }
  if (plan.boundary == in.currentNsBase && plan.mirror == in.currentMirror) return;
  // The images go where the new boundary puts the regions.
  ChipFlashInfo record{};
  const uint32_t word = plan.boundary >= flash ? 0xFFFFFFFFu : plan.boundary | (plan.mirror ? kMirrorBit : 0u);
  if (!DecodeChipInfo_Jozrek(layout.productId, layout.partCode, word, 1, 0, 0, &record)) QFLOW_FAIL(IDS_UNKNOWN_DID, 1);
  layout.record = record;
  JozrekLayoutFromRecord(record, layout);
}

}  // namespace quillon::flows
