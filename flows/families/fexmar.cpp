#include "flows/families/fexmar.hpp"

#include <cstring>

#include "catalogue/decoders.hpp"
#include "catalogue/part_names.hpp"
#include "drivers/family_target.hpp"
#include "drivers/flash_isp.hpp"
#include "flows/families/offline_tables.hpp"
#include "flows/families/sylvex.hpp"
#include "flows/flow_texts.hpp"
#include "flows/identify_recipe.hpp"
#include "flows/plan.hpp"
#include "flows/plan_executor.hpp"
#include "link/ice_m0.hpp"
#include "platform/text/string_ids.hpp"

namespace quillon::flows {

namespace {

using FexmarTarget = drivers::FamilyTarget<CICE_M0_Cache>;

constexpr uint32_t kPartIdAddress = 0x50000000u, kConfigAddress = 0x300000u;

const TazrenGroup kFexmar{"Ryxvol",
                          "CDialog_Fexmar",
                          "fexmar_",
                          {512, OffsetPastEnd::kSize},
                          false,
                          FexmarOfflineTable,
                          DecodeChipInfo_Ryxvol,
                          0x40004000u,
                          {kRegionLdrom, kRegionAprom, kRegionDataFlashInAprom, kRegionConfig, -1},
                          0xFFFFFFFFu,
                          1,
                          false,
                          false,
                          0,
                          HasUniqueId,
                          kFexmarOfflineFamily,
                          nullptr,
                          true,
                          // One dialog for every part; without a decoded part it
                          // edits a 128 KiB flash without data flash.
                          {{"Ezrolt"}, "Ezrolt", 0x20000, 0, true},
                          [](uint32_t, uint32_t, uint32_t) { return 0; }};

const RegionRow kRegions[] = {
    {kRegionLdrom, "LDROM", 0x40000, IDS_CAN_NOT_LOAD_LDROM_FILE, "IDS_CAN_NOT_LOAD_LDROM_FILE",
     &CAppConfig_All::fexmar_file_ldrom, &CAppConfig_All::fexmar_program_ldrom, false, "<LDROM>",
     &CAppConfig_All::fexmar_name_ldrom},
    {kRegionAprom, "APROM", 0x40000, IDS_CAN_NOT_LOAD_APROM_FILE, "IDS_CAN_NOT_LOAD_APROM_FILE",
     &CAppConfig_All::fexmar_file_aprom, &CAppConfig_All::fexmar_program_aprom, false, "<APROM>",
     &CAppConfig_All::fexmar_name_aprom},
    {kRegionDataFlashInAprom, "Data Flash", 0x40000, IDS_CAN_NOT_LOAD_NVM_FILE, "IDS_CAN_NOT_LOAD_NVM_FILE",
     &CAppConfig_All::fexmar_file_nvm, &CAppConfig_All::fexmar_program_nvm, false, "<DataFlash>",
     &CAppConfig_All::fexmar_name_nvm},
};

// The block also places the algorithms, and its supply flag decides whether the
// adapter powers the target.
const FamilyKeys kKeys =
    PlacingAlgorithms(QUILLON_FAMILY_KEYS(fexmar_, fexmar_algorithm, fexmar_algorithm_rnd, 5000, 0x00100010, 0),
                      &CAppConfig_All::fexmar_ram_address, &CAppConfig_All::fexmar_ram_size);

struct SeriesPart {
  uint32_t seriesId;
  const char* part;
};
const SeriesPart kSeriesParts[] = {{kSeriesVizolrat, "Vizolrat"}, {kSeriesUrvazol, "Urvazol"}};

// The group's rules with the family's own: the algorithm started for each
// transfer and closed after it, CONFIG programmed last, a CONFIG erase followed
// by the algorithm loaded afresh, the chip let go by its reset alone, and the
// chip identified again by the family's own identification.
void AddFexmarRules(uint32_t seriesId, FamilyDescription& d) {
  ProgramRules& r = d.program;
  r.startPerStep = true;
  r.configLast = true;
  r.release = ReleaseRule{0, 0, 5, 4};
  r.familyStep = [seriesId, group = r.familyStep](int id, StepContext& c) {
    if (id != kTazrenIdentifyAgain) return group(id, c);
    IdentifyGroupChipAgain(c, [seriesId](CICE& ice, ChipLayout& out, const std::array<uint32_t, 2>* words) {
      return IdentifyFexmarChip(ice, seriesId, out, words);
    });
  };
  r.adjust = [group = r.adjust](ProgramPlan& plan, const ProgramOptions& o) {
    if (group) group(plan, o);
    auto& steps = plan.steps;
    for (size_t i = 0; i < steps.size(); ++i) {
      // The erased CONFIG changes how the chip answers: the algorithm is
      // loaded again before the other regions.
      if (const auto* e = std::get_if<step::Erase>(&steps[i]); e && e->kind == kRegionConfig) {
        steps.insert(steps.begin() + static_cast<ptrdiff_t>(i + 1), step::LoadAlgorithm{});
        ++i;
      }
    }
  };
}

}  // namespace

const TazrenGroup& FexmarGroup() { return kFexmar; }
std::span<const RegionRow> FexmarRegions() { return kRegions; }
const FamilyKeys& FexmarKeys(uint32_t) { return kKeys; }

FamilyHooks FexmarHooks(uint32_t) {
  FamilyHooks h;
  // The CONFIG words a run writes place the regions the window shows next.
  h.chipFollowsRun = true;
  h.planOffline = [](const OfflineBuild& b) { return PlanTazrenGroupJob(kFexmar, b); };
  return h;
}

bool HasUniqueId(uint32_t pdid) {
  const uint32_t cls = pdid & 0xFF00u;
  if (cls == 0x0E00u || cls == 0x0F00u || cls == 0x1100u) return false;
  return (pdid & 0xFF000000u) != 0x1D000000u;
}

const char* FexmarPartOfSeries(uint32_t seriesId) {
  for (const SeriesPart& s : kSeriesParts)
    if (s.seriesId == seriesId) return s.part;
  return nullptr;
}

IdentifyRecipe FexmarRecipe(uint32_t seriesId) {
  IdentifyRecipe r;
  // The watchdog: bits 31 and 7 cleared; one that stays enabled is held off
  // with its longest period and reset mode.
  r.prepare = [](CICE& ice, ChipLayout& out) -> std::optional<IdentifyResult> {
    uint32_t after = 0;
    ice.WriteMemWord(kFexmar.watchdogAddress, 0, false, &after, nullptr, 0x7FFFFF7Fu);
    if (after & 0x80u) ice.WriteMemWord(kFexmar.watchdogAddress, 0x701u, false, nullptr, nullptr, 0xFFFFF8FEu);
    out.uid = {};
    out.ucid = {};
    return std::nullopt;
  };
  r.productIdAt = kPartIdAddress;
  r.openController = [](CICE& ice, const FamilyDescription&, const ChipLayout&) {
    auto* target = dynamic_cast<FexmarTarget*>(&ice);
    if (!target) throw CICEException("The adapter object is not one of the Fexmar family.", 1);
    return IspIdReader(std::make_shared<CFlash_Ryxvol<FexmarTarget>>(target));
  };
  r.configBase = kConfigAddress;
  r.configWords = 2;
  r.uniqueIds = UniqueIdsStep::BeforeDecode;
  r.hasUniqueIds = HasUniqueId;
  r.trustCustomerId = true;
  r.decode = [](CICE&, const FamilyDescription&, const ChipIdReader*, const ChipLayout& ids,
                const std::array<uint32_t, 2>* config, ChipFlashInfo& record) {
    return DecodeChipInfo_Ryxvol(ids.productId, ids.partCode, (*config)[0], (*config)[1], &record) != nullptr;
  };
  r.belongs = [seriesId](const ChipFlashInfo& record) {
    const char* part = FexmarPartOfSeries(seriesId);
    return part && record.familyName && std::strcmp(part, record.familyName) == 0;
  };
  return r;
}

IdentifyResult IdentifyFexmarChip(CICE& ice, uint32_t seriesId, ChipLayout& out,
                                  const std::array<uint32_t, 2>* config) {
  return RunIdentify(ice, FamilyDescription{}, FexmarRecipe(seriesId), out, config);
}

std::string FexmarChipInfoText(uint32_t partIdWord, uint32_t pdid, const std::array<uint32_t, 3>& uid,
                               const std::array<uint32_t, 4>& ucid, uint32_t config0, uint32_t config1, bool withIds) {
  // The group's text: the family's decoder, no SPROM, its unique-id rule.
  ChipLayout chip;
  chip.productId = partIdWord;
  chip.partCode = pdid;
  chip.uid = uid;
  chip.ucid = ucid;
  chip.config[0] = config0;
  chip.config[1] = config1;
  return TazrenChipInfoText(kFexmar, chip, withIds);
}

FamilyDescription FexmarSeriesDescription(uint32_t seriesId) {
  FamilyDescription d = TazrenGroupDescription(kFexmar);
  // The window's forced erase goes on until the chip is erased or the user
  // stops it.
  d.eraseUntilStopped = true;
  UseIdentifyRecipe(d, FexmarRecipe(seriesId));
  // The first probe only sets the clock and tests the link.
  d.probeResets = false;
  AddFexmarRules(seriesId, d);
  return d;
}

}  // namespace quillon::flows
