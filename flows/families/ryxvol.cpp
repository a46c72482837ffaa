#include "flows/families/ryxvol.hpp"

#include "catalogue/decoders.hpp"
#include "catalogue/series.hpp"
#include "flows/families/fexmar.hpp"
#include "flows/families/offline_tables.hpp"
#include "flows/plan.hpp"
#include "flows/plan_executor.hpp"
#include "platform/text/string_ids.hpp"

namespace quillon::flows {

namespace {

// A CONFIG or whole-chip erase keeps CONFIG0 bits 2 and 10 as the operation
// leaves them: the chip boots and sizes its data flash by them.
constexpr uint32_t kConfigKeep = 0xFFFFFBFBu;

uint32_t KeepOfChip(const ChipLayout&) { return kConfigKeep; }

// Sezmir parts are checked by the Tovrex dialog's rules, every other part by
// the Ryxvol dialog's.
const char* WarningClassOf(uint32_t seriesId) { return seriesId == kSeriesSezmir ? "Tovrex" : "Ryxvol"; }

// The Lorzevin/Mavrizol parts keep no I/O initial state in CONFIG.
bool KeepsIoState(uint32_t seriesId) { return seriesId != kSeriesLorzevin; }

const TazrenGroup kRyxvol{"Ryxvol",
                          "CDialog_Ryxvol",
                          "ryxvol_",
                          {512, OffsetPastEnd::kSize},
                          false,
                          RyxvolOfflineTable,
                          DecodeChipInfo_Ryxvol,
                          0x40004000u,
                          {kRegionConfig, kRegionLdrom, kRegionAprom, kRegionDataFlashInAprom, -1},
                          kConfigKeep,
                          1,
                          true,
                          false,
                          0,
                          HasUniqueId,
                          1,
                          nullptr,
                          true,
                          // Without an identified part each dialog takes its own
                          // default sizes; the kind opened is the one an image
                          // built without a chip names.
                          {{"Ryxvol", "Gyxmor", "Kazvel", "Jyxmor", "Tovrex", "Pozvix"}, "Ryxvol", 0, 0, true},
                          RyxvolConfigKind,
                          KeepOfChip,
                          nullptr,
                          WarningClassOf,
                          KeepsIoState,
                          RyxvolDefaultProductId};

const RegionRow kRegions[] = {
    {kRegionLdrom, "LDROM", 0x40000, IDS_CAN_NOT_LOAD_LDROM_PROGRAMMING, "IDS_CAN_NOT_LOAD_LDROM_PROGRAMMING",
     &CAppConfig_All::ryxvol_file_ldrom, &CAppConfig_All::ryxvol_program_ldrom, false, "<LDROM>",
     &CAppConfig_All::ryxvol_name_ldrom},
    {kRegionAprom, "APROM", 0x40000, IDS_CAN_NOT_LOAD_APROM_PROGRAMMING, "IDS_CAN_NOT_LOAD_APROM_PROGRAMMING",
     &CAppConfig_All::ryxvol_file_aprom, &CAppConfig_All::ryxvol_program_aprom, false, "<APROM>",
     &CAppConfig_All::ryxvol_name_aprom},
    {kRegionDataFlashInAprom, "Data Flash", 0x40000, IDS_CAN_NOT_LOAD_NVM_PROGRAMMING,
     "IDS_CAN_NOT_LOAD_NVM_PROGRAMMING", &CAppConfig_All::ryxvol_file_nvm, &CAppConfig_All::ryxvol_program_nvm, false,
     "<DataFlash>", &CAppConfig_All::ryxvol_name_nvm},
};

// The block also places the algorithms, and its supply flag decides whether the
// adapter powers the target.
const FamilyKeys kKeys =
    PlacingAlgorithms(QUILLON_FAMILY_KEYS(ryxvol_, ryxvol_algorithm, ryxvol_algorithm_rnd, 5000, 0x00100010, 0),
                      &CAppConfig_All::ryxvol_ram_address, &CAppConfig_All::ryxvol_ram_size);

// The part an image without a chip names, by series: product id, and the
// device id of the configuration kind the series edits.
struct SeriesPart {
  uint32_t seriesId;
  uint32_t productId;
  uint32_t deviceId;
  int kind;
};
const SeriesPart kSeriesParts[] = {
    {kSeriesSezmir, 0, 0x1500u, 4},
    {kSeriesUxmira, 0x10051800u, 0x2C00u, 5},
    {kSeriesLorzevin, 0x00032000u, 0x2C00u, 5},
    {kSeriesQezmor, 0x11413100u, 0x5400u, 5},
    {kSeriesKolzeran, 0x100A8600u, 0x2C00u, 5},
};

// An image without a chip names the Lorzevin series by its own parts'
// name, not by the series' longer one (which the name field would cut).
void ShapeRyxvolOffline(const OfflineBuild&, TazrenOfflineInput& in) {
  if (in.productId == 0 && in.seriesId == kSeriesLorzevin) in.seriesText = "Lorzevin Series";
}

void AddRyxvolRules(uint32_t seriesId, FamilyDescription& d) {
  ProgramRules& r = d.program;
  r.familyStep = [seriesId, step = r.familyStep](int id, StepContext& c) {
    if (id != kTazrenIdentifyAgain) return step(id, c);
    IdentifyGroupChipAgain(c, [seriesId](CICE& ice, ChipLayout& out, const std::array<uint32_t, 2>* words) {
      return IdentifyRyxvolChip(ice, seriesId, out, words);
    });
  };
  // The device class 0x11 parts take their program calls one at a time.
  d.forChip = [](FamilyDescription& chipKind, const ChipLayout& chip) {
    chipKind.pipelined = !RyxvolPlainProgram(chip.partCode);
  };
  // The forced whole-chip erase leaves CONFIG0 bit 10 clear.
  d.chipEraseWords = [](const ChipLayout&) { return std::vector<uint32_t>{0xFFFFFBFFu}; };
  d.forcedEraseCountsNoWords = true;
}

}  // namespace

int RyxvolConfigKind(uint32_t seriesId, uint32_t productId, uint32_t deviceId) {
  if (seriesId == kSeriesSezmir) return 4;
  if (seriesId != kSeriesFozrel) return 5;
  if (deviceId == 0) return -1;
  switch ((deviceId >> 8) & 0xFFu) {
    case 0x11:
      return 1;
    case 0x1B:
      return 2;
    case 0x1E:
      return 3;
    case 0x2C:
    case 0x54:
      return 5;
    default: {
      const uint32_t line = productId & 0xF00F0000u;
      return line == 0x30010000u || line == 0x40010000u ? 4 : 0;
    }
  }
}

bool RyxvolPlainProgram(uint32_t deviceId) { return ((deviceId >> 8) & 0xFFu) == 0x11u; }

const TazrenGroup& RyxvolGroup() { return kRyxvol; }
std::span<const RegionRow> RyxvolRegions() { return kRegions; }
const FamilyKeys& RyxvolKeys(uint32_t) { return kKeys; }

const RecordWindow& RyxvolWindow() {
  static const RecordWindow window{"TazrenGroup", 101, &CAppConfig_All::ryxvol_config_history};
  return window;
}

FamilyHooks RyxvolHooks(uint32_t) {
  FamilyHooks h;
  // The CONFIG words a run writes place the regions the window shows next.
  h.chipFollowsRun = true;
  h.planOffline = [](const OfflineBuild& b) { return PlanTazrenGroupJob(kRyxvol, b, ShapeRyxvolOffline); };
  // The image file is built without the serial number, the password and the
  // count limit, which only the adapter's own image carries.
  h.imageFileLeavesOutSerialAndLimits = true;
  h.lostAdapterSoughtQuietly = true;
  h.lostAdapterKeepsBatch = true;
  return h;
}

IdentifyRecipe RyxvolRecipe(uint32_t seriesId) {
  // The chips share the Fexmar parts' controller, watchdog and unique-id rule.
  IdentifyRecipe r = FexmarRecipe(seriesId);
  const int index = catalogue::FindSeriesIndexById(seriesId);
  r.belongs = [index](const ChipFlashInfo& record) { return index >= 0 && record.seriesIndex == index; };
  return r;
}

IdentifyResult IdentifyRyxvolChip(CICE& ice, uint32_t seriesId, ChipLayout& out,
                                  const std::array<uint32_t, 2>* config) {
  return RunIdentify(ice, FamilyDescription{}, RyxvolRecipe(seriesId), out, config);
}

FamilyDescription RyxvolSeriesDescription(uint32_t seriesId) {
  FamilyDescription d = TazrenGroupDescription(kRyxvol);
  d.eraseUntilStopped = true;
  UseIdentifyRecipe(d, RyxvolRecipe(seriesId));
  // The controller word cleared once the connect is done with the chip.
  d.afterConnectRead = std::pair<uint32_t, uint32_t>{0x5000C01Cu, 0u};
  AddRyxvolRules(seriesId, d);
  return d;
}

uint32_t RyxvolDefaultDeviceId(uint32_t seriesId, int kind) {
  for (const SeriesPart& p : kSeriesParts)
    if (p.seriesId == seriesId) return p.deviceId;
  static constexpr uint32_t kByKind[] = {0x1800u, 0x1100u, 0x1B00u, 0x1E00u, 0x1500u, 0x2C00u};
  return kind >= 0 && kind < 6 ? kByKind[kind] : 0x1800u;
}

uint32_t RyxvolDefaultProductId(uint32_t seriesId) {
  for (const SeriesPart& p : kSeriesParts)
    if (p.seriesId == seriesId) return p.productId;
  return 0;
}

std::span<const SeriesPartGroups> RyxvolPartGroups() {
  // Fozrel: commands 8000-8005 of menu 153 choose the kind; the other series
  // edit one kind for their own part.
  static const std::vector<SeriesPartGroups> groups = [] {
    std::vector<PartGroup> fozrel;
    for (int kind = 0; kind <= 5; ++kind) fozrel.push_back({RyxvolDefaultDeviceId(kSeriesFozrel, kind), 0, kind});
    std::vector<SeriesPartGroups> all{{kSeriesFozrel, 153, -1, false, 6, fozrel}};
    for (const SeriesPart& p : kSeriesParts)
      all.push_back({p.seriesId, 0, -1, false, 0, {{p.deviceId, p.productId, p.kind}}});
    return all;
  }();
  return groups;
}

}  // namespace quillon::flows
