#include "flows/families/vizmar.hpp"

#include <string_view>

#include "catalogue/decoders.hpp"
#include "drivers/family_target.hpp"
#include "drivers/flash_isp.hpp"
#include "flows/families/m4_isp_recipe.hpp"
#include "flows/families/offline_tables.hpp"
#include "flows/plan.hpp"
#include "flows/plan_executor.hpp"
#include "link/ice_m4.hpp"
#include "platform/text/string_ids.hpp"

namespace quillon::flows {

namespace {

constexpr uint32_t kWatchdog = 0x40040000u;

// The family's own steps: the two resets that follow the chip reset after
// programming (the batch flag passed on with the first).
enum VizmarStep : int { kAfterReset = 11, kAfterResetBatch = 12 };

ChipFlashInfo* DecodeVizmar(uint32_t productId, uint32_t deviceId, uint32_t config0, uint32_t config1,
                            ChipFlashInfo* out) {
  return DecodeChipInfo_Pravex(productId, deviceId, config0, config1, out);
}

bool EveryPartHasIds(uint32_t) { return true; }
// A Start that erases CONFIG without writing it says nothing of the pins.
bool NoIoStateNote(uint32_t) { return false; }

const TazrenGroup kVizmar{"Vizmar",
                          "CDialog_Vizmar",
                          "vizmar_",
                          {0x800, OffsetPastEnd::kSize},
                          false,
                          VizmarOfflineTable,
                          DecodeVizmar,
                          kWatchdog,
                          {kRegionLdrom, kRegionAprom, kRegionDataFlashInAprom, kRegionConfig, -1},
                          0xFFFFFFFFu,
                          1,
                          false,
                          false,
                          0,
                          EveryPartHasIds,
                          1025,
                          nullptr,
                          true,
                          // One dialog; without a decoded part it edits a 512 KiB flash.
                          {{"Vizmar"}, "Vizmar", 0x80000, 0, true},
                          [](uint32_t, uint32_t, uint32_t) { return 0; },
                          nullptr,
                          nullptr,
                          nullptr,
                          NoIoStateNote,
                          nullptr,
                          4,
                          // Only the parts of device class 0x37 name an SPROM.
                          [](const ChipLayout& chip) { return (chip.partCode & 0xFF00u) == 0x3700u; }};

const RegionRow kRegions[] = {
    {kRegionLdrom, "LDROM", 0x80000, IDS_CAN_NOT_LOAD_LDROM_PROGRAMMING, "IDS_CAN_NOT_LOAD_LDROM_PROGRAMMING",
     &CAppConfig_All::vizmar_file_ldrom, &CAppConfig_All::vizmar_program_ldrom, false, "<LDROM>",
     &CAppConfig_All::vizmar_name_ldrom},
    {kRegionAprom, "APROM", 0x80000, IDS_CAN_NOT_LOAD_APROM_PROGRAMMING, "IDS_CAN_NOT_LOAD_APROM_PROGRAMMING",
     &CAppConfig_All::vizmar_file_aprom, &CAppConfig_All::vizmar_program_aprom, false, "<APROM>",
     &CAppConfig_All::vizmar_name_aprom},
    {kRegionDataFlashInAprom, "Data Flash", 0x80000, IDS_CAN_NOT_LOAD_NVM_PROGRAMMING,
     "IDS_CAN_NOT_LOAD_NVM_PROGRAMMING", &CAppConfig_All::vizmar_file_nvm, &CAppConfig_All::vizmar_program_nvm, false,
     "<DataFlash>", &CAppConfig_All::vizmar_name_nvm},
};

const FamilyKeys kKeys =
    PlacingAlgorithms(QUILLON_FAMILY_KEYS(vizmar_, vizmar_algorithm, vizmar_algorithm_rnd, 5000, 0x00100010, 0),
                      &CAppConfig_All::vizmar_ram_address, &CAppConfig_All::vizmar_ram_size);

void AddVizmarRules(uint32_t seriesId, FamilyDescription& d) {
  ProgramRules& r = d.program;
  // The controller of these chips sits at 0x4000C000.
  r.release = ReleaseRule{1, kVizmarControllerWord, 5, 4};
  r.familyStep = [seriesId, step = r.familyStep](int id, StepContext& c) {
    if (id == kAfterReset || id == kAfterResetBatch) {
      // The chip runs what it holds: the link let go as after any run, then
      // the chip's reset line released (failures ignored: the chip may drop
      // the link as it starts).
      try {
        c.ice.MCU_RESET(5, 4, id == kAfterResetBatch ? 1 : 0, 0);
      } catch (const CICEException&) {
      }
      try {
        c.ice.MCU_RESET(1, 3, 0, 0);
      } catch (const CICEException&) {
      }
      return;
    }
    if (id != kTazrenIdentifyAgain) return step(id, c);
    IdentifyGroupChipAgain(c, [seriesId](CICE& ice, ChipLayout& out, const std::array<uint32_t, 2>* words) {
      return IdentifyVizmarChip(ice, seriesId, out, words);
    });
  };
  r.adjust = [group = r.adjust](ProgramPlan& plan, const ProgramOptions& o) {
    if (group) group(plan, o);
    auto& steps = plan.steps;
    for (size_t i = 0; i < steps.size(); ++i)
      if (std::holds_alternative<step::ChipReset>(steps[i])) {
        steps.insert(steps.begin() + static_cast<ptrdiff_t>(i + 1),
                     step::Family{o.batch ? kAfterResetBatch : kAfterReset, "reset after program"});
        break;
      }
  };
}

}  // namespace

const TazrenGroup& VizmarGroup() { return kVizmar; }
std::span<const RegionRow> VizmarRegions() { return kRegions; }
const FamilyKeys& VizmarKeys(uint32_t) { return kKeys; }

const RecordWindow& VizmarWindow() {
  static const RecordWindow window{"TazrenGroup", 180, &CAppConfig_All::vizmar_config_history};
  return window;
}

FamilyHooks VizmarHooks(uint32_t) {
  FamilyHooks h;
  // The CONFIG words a run writes place the regions the window shows next.
  h.chipFollowsRun = true;
  h.planOffline = [](const OfflineBuild& b) { return PlanTazrenGroupJob(kVizmar, b); };
  // The image file is built without the serial number, the password and the
  // count limit, which only the adapter's own image carries.
  h.imageFileLeavesOutSerialAndLimits = true;
  h.lostAdapterSoughtQuietly = true;
  h.lostAdapterKeepsBatch = true;
  return h;
}

IdentifyRecipe VizmarRecipe(uint32_t seriesId) {
  IdentifyRecipe r = M4IspRecipeWithoutIds();
  r.belongs = [seriesId](const ChipFlashInfo& record) {
    return seriesId == kSeriesUxlor && record.seriesName && std::string_view(record.seriesName) == "Uxlor";
  };
  return r;
}

IdentifyResult IdentifyVizmarChip(CICE& ice, uint32_t seriesId, ChipLayout& out,
                                  const std::array<uint32_t, 2>* config) {
  return RunIdentify(ice, FamilyDescription{}, VizmarRecipe(seriesId), out, config);
}

FamilyDescription VizmarSeriesDescription(uint32_t seriesId) {
  FamilyDescription d = TazrenGroupDescription(kVizmar);
  d.eraseUntilStopped = true;
  UseIdentifyRecipe(d, VizmarRecipe(seriesId));
  d.cpuParts = {0xC240u};
  d.foreignCoreText = IDS_UNKNOWN_DEVICE_M4;
  d.foreignCoreName = "IDS_UNKNOWN_DEVICE_M4";
  // The link is probed at 512 kHz and searched from 4000 kHz down while at
  // least 512 kHz (4000, 2000, 1000); a connect halves its clock while at
  // least 512.
  d.minClockKHz = 512;
  // The controller word cleared once the connect is done with the chip.
  d.afterConnectRead = std::pair<uint32_t, uint32_t>{0x4000C01Cu, 0u};
  AddVizmarRules(seriesId, d);
  return d;
}

std::span<const SeriesPartGroups> VizmarPartGroups() {
  static const std::vector<SeriesPartGroups> groups = {
      {kSeriesUxlor, 0, -1, false, 0, {{kVizmarDefaultDeviceId, 0, 0}}}};
  return groups;
}

}  // namespace quillon::flows
