#include "flows/families/bexlorn.hpp"

#include <cstring>
#include <string_view>

#include "catalogue/decoders.hpp"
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

using BexlornTarget = drivers::CICE_Bexlorn<CICE_M0_Cache>;

int BexlornConfigKind(uint32_t, uint32_t productId, uint32_t deviceId) {
  if (productId == 0 && deviceId == 0) return -1;
  ChipFlashInfo record{};
  const char* name =
      DecodeBexlornChipInfo(productId, deviceId, 0xFFFFFFFFu, 0xFFFFFFFFu, &record) ? record.familyName : nullptr;
  return static_cast<int>(BexlornSubSeriesOf(name, deviceId));
}

// The family word of the sub-series' images: the reader takes each of them.
uint32_t OfflineFamilyOfSubSeries(BexlornSubSeries sub) {
  switch (sub) {
    case BexlornSubSeries::Erzvin:
      return 0x121u;
    case BexlornSubSeries::Valdrin:
    case BexlornSubSeries::Oszmere:
      return 1u;
    case BexlornSubSeries::Dexmarn:
      return 3u;
    default:
      return 0x102u;
  }
}

uint32_t OfflineFamilyOf(uint32_t productId, uint32_t deviceId) {
  ChipFlashInfo record{};
  const char* name =
      DecodeBexlornChipInfo(productId, deviceId, 0xFFFFFFFFu, 0xFFFFFFFFu, &record) ? record.familyName : nullptr;
  return OfflineFamilyOfSubSeries(BexlornSubSeriesOf(name, deviceId));
}

uint32_t ConfigKeepOfChip(const ChipLayout& chip) { return BexlornConfigKeep(BexlornSubSeriesOfChip(chip)); }

// The decoders in their order, and whether the chip text names a part's SPROM
// by each: by its size (Tazren, Axmoor), always (Azkelor), never (Ryxvol); and
// whether it gives the part's unique ids always (Axmoor: its parts all carry
// them) or by the device-id rule.
enum class SpromText { BySize, Always, Never };
struct PartDecoder {
  ChipFlashInfo* (*decode)(uint32_t, uint32_t, uint32_t, uint32_t, ChipFlashInfo*);
  SpromText sprom;
  bool idsAlways;
};
const PartDecoder kDecoders[] = {{DecodeChipInfoNoQuery_Tazren, SpromText::BySize, false},
                                 {DecodeChipInfo_Axmoor, SpromText::BySize, true},
                                 {DecodeChipInfo_Azkelor, SpromText::Always, false},
                                 {DecodeChipInfoNoQuery_Ryxvol, SpromText::Never, false}};

bool ChipInfoShowsIds(const ChipLayout& chip) {
  for (const PartDecoder& d : kDecoders) {
    ChipFlashInfo r{};
    if (!d.decode(chip.productId, chip.partCode, chip.config[0], chip.config[1], &r)) continue;
    return d.idsAlways || TazrenHasUniqueIds(chip.partCode);
  }
  return TazrenHasUniqueIds(chip.partCode);
}

bool ChipInfoShowsSprom(const ChipLayout& chip) {
  for (const PartDecoder& d : kDecoders) {
    ChipFlashInfo r{};
    if (!d.decode(chip.productId, chip.partCode, chip.config[0], chip.config[1], &r)) continue;
    return d.sprom == SpromText::Always || (d.sprom == SpromText::BySize && r.sprom[0].size != 0);
  }
  return false;
}

// The image's SPROM word sums the file itself, not the whole part it fills;
// whether the part goes in is the sub-series' (ShapeBexlornOffline).
bool SpromFileSum(uint32_t, uint32_t) { return true; }

const TazrenGroup kBexlorn{"Bexlorn",
                           "CDialog_Bexlorn",
                           "bexlorn_",
                           {512, OffsetPastEnd::kSize},
                           true,
                           BexlornOfflineTable,
                           DecodeBexlornChipInfo,
                           0x40004000u,
                           {kRegionConfig, kRegionLdrom, kRegionAprom, kRegionDataFlashInAprom, kRegionSprom},
                           0xFFFFFBFFu,
                           1,
                           true,
                           false,
                           0,
                           BexlornHasUniqueId,
                           0,
                           SpromFileSum,
                           // An image without a chip is the chosen
                           // sub-series' like any other: no mark of its own.
                           false,
                           // Without a chip the dialog edits for the sub-series
                           // chosen in the popup.
                           // Each sub-series' warnings are its own class's;
                           // the Cruzvel parts keep no pin state.
                           {{"Pozvix", "Tovrex", "Azkelor", "Zorvex", "Bizrel"},
                            "Bizrel",
                            0,
                            0,
                            false,
                            {"Hizvar", "Tovrex", "Azkelor", "Wyxlan", "Bizrel"},
                            {0, 1, 2, 3},
                            // Without a decoded chip each dialog gets its
                            // sub-series' fixed sizes: the popup names a
                            // sub-series, not a part.
                            {{0x10000u, 0x1000u}, {0x20000u, 0u}, {0x40000u, 0u}, {0u, 0u}, {0x4000u, 0u}}},
                           BexlornConfigKind,
                           ConfigKeepOfChip,
                           OfflineFamilyOf,
                           nullptr,
                           nullptr,
                           nullptr,
                           2,
                           ChipInfoShowsSprom,
                           ChipInfoShowsIds};

const RegionRow kRegions[] = {
    {kRegionLdrom, "LDROM", 0x40000, IDS_CAN_NOT_LOAD_LDROM_PROGRAMMING, "IDS_CAN_NOT_LOAD_LDROM_PROGRAMMING",
     &CAppConfig_All::bexlorn_file_ldrom, &CAppConfig_All::bexlorn_program_ldrom, false, "<LDROM>",
     &CAppConfig_All::bexlorn_name_ldrom},
    {kRegionAprom, "APROM", 0x40000, IDS_CAN_NOT_LOAD_APROM_PROGRAMMING, "IDS_CAN_NOT_LOAD_APROM_PROGRAMMING",
     &CAppConfig_All::bexlorn_file_aprom, &CAppConfig_All::bexlorn_program_aprom, false, "<APROM>",
     &CAppConfig_All::bexlorn_name_aprom},
    {kRegionDataFlashInAprom, "Data Flash", 0x40000, IDS_CAN_NOT_LOAD_NVM_PROGRAMMING,
     "IDS_CAN_NOT_LOAD_NVM_PROGRAMMING", &CAppConfig_All::bexlorn_file_nvm, &CAppConfig_All::bexlorn_program_nvm, false,
     "<DataFlash>", &CAppConfig_All::bexlorn_name_nvm},
    {kRegionSprom, "SPROM", 0x800, IDS_CAN_NOT_LOAD_SPROM_PROGRAMMING, "IDS_CAN_NOT_LOAD_SPROM_PROGRAMMING",
     &CAppConfig_All::bexlorn_file_sprom, &CAppConfig_All::bexlorn_program_sprom, false, "<SPROM>",
     &CAppConfig_All::bexlorn_name_sprom},
};

const FamilyKeys kKeys =
    PlacingAlgorithms(QUILLON_FAMILY_KEYS(bexlorn_, bexlorn_algorithm, bexlorn_algorithm_rnd, 5000, 0x00100010, 0),
                      &CAppConfig_All::bexlorn_ram_address, &CAppConfig_All::bexlorn_ram_size);

// The names the decoders give the family's parts, by series. The catalogue's
// own names (Bexlorn, Cruzvel, Dexmarn, Erzvin, Jurvexa) stand beside the
// sub-series names.
struct NameSeries {
  const char* name;
  bool prefix;
  uint32_t seriesId;
};
const NameSeries kNames[] = {
    {"Bexlorn", true, kSeriesBexlorn},   {"Valdrin", false, kSeriesBexlorn},   {"Oszmere", false, kSeriesBexlorn},
    {"Erzvin", false, kSeriesBexlorn},   {"Cruzvel", false, kSeriesBexlorn},   {"Dexmarn", false, kSeriesBexlorn},
    {"Jurvexa", true, kSeriesJurvexa},   {"Sorvathel", false, kSeriesJurvexa}, {"Trivolen", false, kSeriesJurvexa},
    {"Quendrit", false, kSeriesJurvexa},
};

// The Erzvin parts run an algorithm of their own, with a small stack, online
// and in an offline image.
constexpr char kErzvinVariant = 'E';
const VariantAlgorithms kVariants[] = {
    {kErzvinVariant, &CAppConfig_All::erzvin_algorithm, &CAppConfig_All::bexlorn_algorithm_rnd, 128, true}};

// The SPROM only where the sub-series has one.
void TakeRecord(const ChipFlashInfo& record, uint32_t deviceId, ChipLayout& out) {
  out.record = record;
  out.ramSize = record.ramSize;
  LayoutFromRecord(record, out);
  if (BexlornSubSeriesOf(record.familyName, deviceId) != BexlornSubSeries::Erzvin)
    std::erase_if(out.regions, [](const RegionLayout& r) { return r.kind == kRegionSprom; });
  else
    out.record.variant = kErzvinVariant;
}

// An image is its sub-series': the chip's, else the one chosen in the window
// (its family word; the SPROM only where the sub-series has one).
void ShapeBexlornOffline(const OfflineBuild&, TazrenOfflineInput& in) {
  std::optional<BexlornSubSeries> sub;
  if (in.productId != 0) {
    ChipFlashInfo record{};
    const char* name = DecodeBexlornChipInfo(in.productId, in.deviceId, 0xFFFFFFFFu, 0xFFFFFFFFu, &record)
                           ? record.familyName
                           : nullptr;
    sub = BexlornSubSeriesOf(name, in.deviceId);
  } else {
    sub = BexlornSubSeriesOfDefault(in.seriesId, in.defaultPartCode);
    if (sub) in.familyCode = OfflineFamilyOfSubSeries(*sub);
  }
  if (sub != BexlornSubSeries::Erzvin)
    std::erase_if(in.regions, [](const OfflineRegionData& r) { return r.kind == kRegionSprom; });
}

void AddBexlornRules(uint32_t seriesId, FamilyDescription& d) {
  ProgramRules& r = d.program;
  r.layoutFor = [](const ChipLayout& chip, const std::array<uint32_t, 4>& words, ChipLayout& out) {
    ChipFlashInfo record{};
    if (!DecodeBexlornChipInfo(chip.productId, chip.partCode, words[0], words[1], &record)) return false;
    out = chip;
    TakeRecord(record, chip.partCode, out);
    // CONFIG stays where the connect found it.
    if (const RegionLayout* config = chip.Find(kRegionConfig))
      for (RegionLayout& region : out.regions)
        if (region.kind == kRegionConfig) region = *config;
    return true;
  };
  r.familyStep = [seriesId, step = r.familyStep](int id, StepContext& c) {
    if (id != kTazrenIdentifyAgain) return step(id, c);
    IdentifyGroupChipAgain(c, [seriesId](CICE& ice, ChipLayout& out, const std::array<uint32_t, 2>* words) {
      return IdentifyBexlornChip(ice, seriesId, out, words);
    });
  };
}

}  // namespace

BexlornSubSeries BexlornSubSeriesOf(const char* familyName, uint32_t deviceId) {
  const std::string_view name = familyName ? familyName : "";
  if (name == "Erzvin" || name == "Trivolen") return BexlornSubSeries::Erzvin;
  switch ((deviceId >> 8) & 0xFFu) {
    case 0x3D:
      return BexlornSubSeries::Oszmere;
    case 0x2C:
    case 0x54:
      return BexlornSubSeries::Valdrin;
    case 0x16:
    case 0x25:
      return BexlornSubSeries::Dexmarn;
    default:
      return BexlornSubSeries::Cruzvel;
  }
}

uint32_t BexlornConfigKeep(BexlornSubSeries sub) {
  switch (sub) {
    case BexlornSubSeries::Valdrin:
      return 0xFFFFFBFBu;
    case BexlornSubSeries::Cruzvel:
      return 0xFFFFFFFFu;
    default:
      return 0xFFFFFBFFu;
  }
}

BexlornSubSeries BexlornSubSeriesOfChip(const ChipLayout& chip) {
  return BexlornSubSeriesOf(chip.record.familyName, chip.partCode);
}

uint32_t BexlornSeriesOfFamilyName(const char* familyName) {
  if (!familyName) return 0;
  const std::string_view name = familyName;
  for (const NameSeries& n : kNames)
    if (n.prefix ? name.starts_with(n.name) : name == n.name) return n.seriesId;
  return 0;
}

ChipFlashInfo* DecodeBexlornChipInfo(uint32_t productId, uint32_t deviceId, uint32_t config0, uint32_t config1,
                                     ChipFlashInfo* out) {
  for (const PartDecoder& d : kDecoders) {
    ChipFlashInfo record{};
    if (d.decode(productId, deviceId, config0, config1, &record)) {
      *out = record;
      return out;
    }
  }
  return nullptr;
}

bool BexlornHasUniqueId(uint32_t deviceId) {
  // Only the parts the Tazren decoder knows by their device id alone lack the
  // ids by their device class; every other part is asked for them.
  ChipFlashInfo record{};
  if (!DecodeChipInfoNoQuery_Tazren(0, deviceId, 0xFFFFFFFFu, 0xFFFFFFFFu, &record)) return true;
  return TazrenHasUniqueIds(deviceId);
}

const TazrenGroup& BexlornGroup() { return kBexlorn; }
std::span<const RegionRow> BexlornRegions() { return kRegions; }
const FamilyKeys& BexlornKeys(uint32_t) { return kKeys; }
std::span<const VariantAlgorithms> BexlornVariants(uint32_t) { return kVariants; }

FamilyHooks BexlornHooks(uint32_t) {
  FamilyHooks h;
  // The CONFIG words a run writes place the regions the window shows next.
  h.chipFollowsRun = true;
  h.planOffline = [](const OfflineBuild& b) { return PlanTazrenGroupJob(kBexlorn, b, ShapeBexlornOffline); };
  h.imageFileLeavesOutSerialAndLimits = true;
  h.lostAdapterSoughtQuietly = true;
  return h;
}

IdentifyRecipe BexlornRecipe(uint32_t seriesId) {
  IdentifyRecipe r = TazrenGroupRecipe(kBexlorn);
  r.openController = [](CICE& ice, const FamilyDescription&, const ChipLayout&) {
    auto* target = dynamic_cast<BexlornTarget*>(&ice);
    if (!target) throw CICEException("The adapter object is not one of the Bexlorn family.", 1);
    return IspIdReader(std::make_shared<CFlash_Bexlorn<BexlornTarget>>(target));
  };
  r.hasUniqueIds = BexlornHasUniqueId;
  // The watchdog quiet before the chip is asked for its ids: a chip whose
  // program runs it would reset under the connect and its read-back.
  r.prepare = [](CICE& ice, ChipLayout&) -> std::optional<IdentifyResult> {
    QuietGroupWatchdog(ice, kBexlorn);
    return std::nullopt;
  };
  r.belongs = [seriesId](const ChipFlashInfo& record) {
    return BexlornSeriesOfFamilyName(record.familyName) == seriesId;
  };
  r.take = [](CICE&, const FamilyDescription&, const ChipIdReader*, ChipFlashInfo& record, ChipLayout& out) {
    TakeRecord(record, out.partCode, out);
  };
  return r;
}

IdentifyResult IdentifyBexlornChip(CICE& ice, uint32_t seriesId, ChipLayout& out,
                                   const std::array<uint32_t, 2>* config) {
  return RunIdentify(ice, FamilyDescription{}, BexlornRecipe(seriesId), out, config);
}

FamilyDescription BexlornSeriesDescription(uint32_t seriesId) {
  FamilyDescription d = TazrenGroupDescription(kBexlorn);
  d.eraseUntilStopped = true;
  // The watch's first look at the target only sets the clock: the chip is
  // reset only on the pass that holds it in reset.
  d.probeResets = false;
  // The forced erase of a chip that cannot be read has the adapter write
  // CONFIG0 back with bit 10 clear, whatever the part.
  d.chipEraseWords = [](const ChipLayout&) { return std::vector<uint32_t>{0xFFFFFBFFu}; };
  d.forcedEraseCountsNoWords = true;
  UseIdentifyRecipe(d, BexlornRecipe(seriesId));
  // The controller word cleared once the connect is done with the chip.
  d.afterConnectRead = std::pair<uint32_t, uint32_t>{0x5000C01Cu, 0u};
  AddBexlornRules(seriesId, d);
  return d;
}

uint32_t BexlornDefaultProductId(uint32_t seriesId) { return seriesId == kSeriesJurvexa ? 0x01607100u : 0x00295000u; }

uint32_t BexlornDefaultDeviceId(uint32_t seriesId, int kind) {
  if (seriesId == kSeriesJurvexa) return kind == 0 ? 0x5400u : kind == 1 ? 0x3D00u : 0x3300u;
  static constexpr uint32_t kByKind[] = {0x2C00u, 0x3D00u, 0x3300u, 0x2500u};
  return kind >= 0 && kind < 4 ? kByKind[kind] : 0x2600u;
}

std::optional<BexlornSubSeries> BexlornSubSeriesOfDefault(uint32_t seriesId, uint32_t defaultDeviceId) {
  const int kinds = seriesId == kSeriesJurvexa ? 3 : 5;
  for (int kind = 0; kind < kinds; ++kind)
    if (BexlornDefaultDeviceId(seriesId, kind) == defaultDeviceId) return static_cast<BexlornSubSeries>(kind);
  return std::nullopt;
}

char BexlornOfflineVariant(uint32_t seriesId, uint32_t defaultDeviceId) {
  return BexlornSubSeriesOfDefault(seriesId, defaultDeviceId) == BexlornSubSeries::Erzvin ? kErzvinVariant : 0;
}

std::span<const SeriesPartGroups> BexlornPartGroups() {
  // Commands 8000-8004 choose the sub-series (Jurvexa: the first three); the
  // part group names the device id an image without a chip carries.
  static const std::vector<SeriesPartGroups> groups = [] {
    std::vector<PartGroup> bexlorn, jurvexa;
    for (int kind = 0; kind <= 4; ++kind)
      bexlorn.push_back({BexlornDefaultDeviceId(kSeriesBexlorn, kind), BexlornDefaultProductId(kSeriesBexlorn), kind});
    for (int kind = 0; kind <= 2; ++kind)
      jurvexa.push_back({BexlornDefaultDeviceId(kSeriesJurvexa, kind), BexlornDefaultProductId(kSeriesJurvexa), kind});
    return std::vector<SeriesPartGroups>{{kSeriesBexlorn, 152, -1, false, 5, bexlorn},
                                         {kSeriesJurvexa, 157, -1, false, 3, jurvexa}};
  }();
  return groups;
}

}  // namespace quillon::flows
