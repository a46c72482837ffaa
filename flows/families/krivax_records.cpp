#include "flows/families/krivax_records.hpp"

#include "catalogue/decoders.hpp"
#include "flows/families/jozrek_krivax.hpp"
#include "flows/families/jozrek_records.hpp"
#include "flows/flow_texts.hpp"
#include "platform/text/string_ids.hpp"

namespace quillon::flows {
namespace {

constexpr uint32_t kNscbaWord = 0x00210800u;
constexpr uint32_t kMirrorBit = 0x80000000u;
constexpr uint32_t kXomRecords = 0x00200000u;
constexpr uint32_t kDpmRecord = 0x00610000u;
constexpr uint32_t kPlmRecord = 0x00610800u;
// DPM status: bits 8-10 all set, the side takes no new password; bit 16, the
// side is closed.
constexpr uint32_t kDpmPasswordsUsed = 0x700u, kDpmClosed = 0x10000u;

void Put(std::vector<uint8_t>& out, uint32_t w) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(w >> (8 * i)));
}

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

KrivaxSecurity KrivaxSecurityFromSettings(const CAppConfig_All& c, bool secureAccess) {
  KrivaxSecurity s;
  s.chipSetting = c.jozrek_program_chipsetting;
  s.secureAccess = secureAccess;
  s.xomFlag = c.jozrek_xom_write_flag;
  s.xom = {c.jozrek_xom_setting0, c.jozrek_xom_setting1, c.jozrek_xom_setting2, c.jozrek_xom_setting3};
  s.secureLock = c.jozrek_secure_region_lock;
  s.secureClose = c.jozrek_secure_region_close;
  s.allLock = c.jozrek_all_region_lock;
  s.allClose = c.jozrek_all_region_close;
  s.dpmsUpdate = c.krivax_dpms_update;
  s.dpmnsUpdate = c.krivax_dpmns_update;
  s.dpmsPassword = {c.krivax_dpms_psw0, c.krivax_dpms_psw1, c.krivax_dpms_psw2, c.krivax_dpms_psw3};
  s.dpmnsPassword = {c.krivax_dpmns_psw0, c.krivax_dpmns_psw1, c.krivax_dpmns_psw2, c.krivax_dpmns_psw3};
  s.plmUpdate = c.krivax_plm_update;
  s.plmStage = c.krivax_plm_stage;
  return s;
}

uint32_t KrivaxDpmRequestFlags(const KrivaxSecurity& s, const KrivaxProtectionState& chip) {
  if (s.allLock) return 0x20000u;
  uint32_t flags = 0;
  if (s.dpmnsUpdate && (chip.dpmNs & kDpmPasswordsUsed) != kDpmPasswordsUsed) flags |= 0x80000u;
  if (s.allClose && !(chip.dpmNs & kDpmClosed)) flags |= 0x10000u;
  if (!s.secureAccess) return flags;
  if (s.secureLock) return flags | 0x2u;
  if (s.dpmsUpdate && (chip.dpmSecure & kDpmPasswordsUsed) != kDpmPasswordsUsed) flags |= 0x8u;
  if (s.secureClose && !(chip.dpmSecure & kDpmClosed)) flags |= 0x1u;
  return flags;
}

void AddKrivaxSecurity(const KrivaxSecurity& s, const KrivaxProtectionState& chip, ProgramOptions& o) {
  if (!s.chipSetting || !o.program) return;
  const TextRef failed{IDS_FAILED_TO_VERIFY_CONFIG, "IDS_FAILED_TO_VERIFY_CONFIG"};
  const std::vector<uint8_t> xom = JozrekXomRecords(s.xomFlag, s.xom);
  // Each record is filed at its region's own place, which the chip does not show.
  if (!xom.empty()) o.areas.push_back({kJozrekXomArea, kXomRecords, xom, failed, false});
  if (const uint32_t flags = KrivaxDpmRequestFlags(s, chip)) {
    std::vector<uint8_t> record;
    Put(record, flags);
    // A lock of all regions carries no passwords.
    for (uint32_t w : s.dpmsPassword) Put(record, flags & 0x8u ? w : 0u);
    for (uint32_t w : s.dpmnsPassword) Put(record, flags & 0x80000u ? w : 0u);
    o.areas.push_back({"DPM record", kDpmRecord, record, failed, false});
  }
  if (s.secureAccess && s.plmUpdate && s.plmStage > chip.plmStage) {
    std::vector<uint8_t> stage;
    Put(stage, s.plmStage);
    o.areas.push_back({"PLM stage", kPlmRecord, stage, failed, false});
  }
}

bool KrivaxSecurityNeedsReconnect(const KrivaxSecurity& s, const KrivaxProtectionState& chip) {
  if (!s.chipSetting) return false;
  if (s.allLock || s.allClose || (s.dpmnsUpdate && (chip.dpmNs & kDpmClosed))) return true;
  return s.secureAccess &&
         (s.secureLock || s.secureClose || (s.dpmsUpdate && (chip.dpmSecure & kDpmClosed)) || s.plmUpdate);
}

}  // namespace quillon::flows
