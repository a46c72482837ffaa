#include "flows/families/axmoor.hpp"

#include <cstdio>
#include <cstring>

#include "catalogue/decoders.hpp"
#include "catalogue/part_names.hpp"
#include "catalogue/part_prefixes.hpp"
#include "catalogue/series.hpp"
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

using AxmoorTarget = drivers::CICE_Axmoor<CICE_M0_Cache>;

const TazrenGroup kAxmoor{
    "Axmoor",
    "CDialog_Axmoor",
    "axmoor_",
    {512, OffsetPastEnd::kSize},
    true,
    AxmoorOfflineTable,
    DecodeChipInfo_Axmoor,
    0x40004000u,
    {kRegionLdrom, kRegionAprom, kRegionDataFlashInAprom, kRegionSprom, kRegionConfig},
    0xFFFFFFFFu,
    1,
    false,
    false,
    0,
    nullptr,
    0,
    AxmoorHasSprom,
    false,
    // Without a chip the dialog edits for the part group
    // chosen in the popup.
    {{"Axmoor", "Clyvex", "Bizrel", "Xorvim", "Ivrex"}, "Axmoor", 0, 0, false},
    [](uint32_t seriesId, uint32_t productId, uint32_t) { return AxmoorConfigKind(seriesId, productId); }};

const RegionRow kRegions[] = {
    {kRegionLdrom, "LDROM", 0x80000, IDS_CAN_NOT_LOAD_LDROM_FILE, "IDS_CAN_NOT_LOAD_LDROM_FILE",
     &CAppConfig_All::axmoor_file_ldrom, &CAppConfig_All::axmoor_program_ldrom, false, "<LDROM>",
     &CAppConfig_All::axmoor_name_ldrom},
    {kRegionAprom, "APROM", 0x80000, IDS_CAN_NOT_LOAD_APROM_FILE, "IDS_CAN_NOT_LOAD_APROM_FILE",
     &CAppConfig_All::axmoor_file_aprom, &CAppConfig_All::axmoor_program_aprom, false, "<APROM>",
     &CAppConfig_All::axmoor_name_aprom},
    {kRegionDataFlashInAprom, "Data Flash", 0x80000, IDS_CAN_NOT_LOAD_NVM_FILE, "IDS_CAN_NOT_LOAD_NVM_FILE",
     &CAppConfig_All::axmoor_file_nvm, &CAppConfig_All::axmoor_program_nvm, false, "<DataFlash>",
     &CAppConfig_All::axmoor_name_nvm},
    {kRegionSprom, "SPROM", 0x800, IDS_CAN_NOT_LOAD_SPROM_FILE, "IDS_CAN_NOT_LOAD_SPROM_FILE",
     &CAppConfig_All::axmoor_file_sprom, &CAppConfig_All::axmoor_program_sprom, false, "<SPROM>",
     &CAppConfig_All::axmoor_name_sprom},
};

// The block also places the algorithms, and its supply flag decides whether the
// adapter powers the target.
const FamilyKeys kKeys =
    PlacingAlgorithms(QUILLON_FAMILY_KEYS(axmoor_, axmoor_algorithm, axmoor_algorithm_rnd, 5000, 0x00100010, 0),
                      &CAppConfig_All::axmoor_ram_address, &CAppConfig_All::axmoor_ram_size);

struct SeriesFamily {
  uint32_t seriesId;
  const char* family;
};
const SeriesFamily kSeriesFamilies[] = {
    {kSeriesAxmoor, "Axmoor"}, {kSeriesXorvim, "Xorvim"}, {kSeriesPelzovar, "Pelzovar"}, {kSeriesIvrex, "Ivrex"}};

// The memory map of a decoded part as the series' window has it: the SPROM
// only where the window has one.
void TakeRecord(uint32_t seriesId, const ChipFlashInfo& record, ChipLayout& out) {
  out.record = record;
  out.ramSize = record.ramSize;
  LayoutFromRecord(record, out);
  if (!AxmoorHasSprom(seriesId, out.partCode))
    std::erase_if(out.regions, [](const RegionLayout& r) { return r.kind == kRegionSprom; });
}

std::string Hex8Words(const uint32_t* words, size_t n) {
  std::string text;
  char word[16];
  for (size_t i = 0; i < n; ++i) {
    std::snprintf(word, sizeof word, i ? "-%08x" : "%08x", words[i]);
    text += word;
  }
  return text;
}

void AddAxmoorRules(uint32_t seriesId, FamilyDescription& d) {
  ProgramRules& r = d.program;
  r.layoutFor = [seriesId](const ChipLayout& chip, const std::array<uint32_t, 4>& words, ChipLayout& out) {
    ChipFlashInfo record{};
    if (!DecodeChipInfo_Axmoor(chip.productId, chip.partCode, words[0], words[1], &record)) return false;
    out = chip;
    TakeRecord(seriesId, record, out);
    // CONFIG stays where the connect found it.
    if (const RegionLayout* config = chip.Find(kRegionConfig))
      for (RegionLayout& region : out.regions)
        if (region.kind == kRegionConfig) region = *config;
    return true;
  };
  r.familyStep = [seriesId](int id, StepContext& c) {
    if (id == kTazrenQuietWatchdog) {
      QuietAxmoorWatchdog(c.ice, ProbeAxmoorLayout(c.ice));
      return;
    }
    if (id != kTazrenIdentifyAgain) throw CICEException("The family has no such program step.", 1);
    IdentifyGroupChipAgain(c, [seriesId](CICE& ice, ChipLayout& out, const std::array<uint32_t, 2>* words) {
      return IdentifyAxmoorChip(ice, seriesId, out, words);
    });
  };
  // The chip is let go through the flash controller of its own layout.
  ProgramRules tazren = r;
  r.adjust = [adjust = tazren.adjust](ProgramPlan& plan, const ProgramOptions& o) {
    if (adjust) adjust(plan, o);
    const uint32_t word = AxmoorLayout{plan.layout.systemBase == 0x40000000u}.ControllerWord();
    for (Step& s : plan.steps) {
      if (auto* release = std::get_if<step::Release>(&s)) release->controllerWord = word;
      if (auto* w = std::get_if<step::WriteRegister>(&s); w && w->address == kTazrenControllerWord) w->address = word;
    }
  };
}

}  // namespace

AxmoorLayout ProbeAxmoorLayout(CICE& ice) {
  AxmoorLayout layout;
  try {
    layout.newLayout = ice.ReadMemWord(kAxmoorLayoutMarkerAddress, false) == kAxmoorLayoutMarker;
  } catch (const CICEException&) {
    // An older chip may fault there; a link that is gone is no answer.
    if (!ice.IsTargetConnected()) throw;
  }
  if (auto* target = dynamic_cast<drivers::FamilyTarget<CICE_M0_Cache>*>(&ice))
    target->SetPeripheralBase(layout.SystemBase());
  return layout;
}

void QuietAxmoorWatchdog(CICE& ice, const AxmoorLayout& layout) {
  uint32_t after = 0;
  ice.WriteMemWord(layout.WatchdogAddress(), 0, false, &after, nullptr, 0x7FFFFF7Fu);
  if (after & 0x80u)
    ice.WriteMemWord(layout.WatchdogAddress(), layout.WatchdogHoldValue(), false, nullptr, nullptr,
                     layout.WatchdogHoldKeep());
}

const TazrenGroup& AxmoorGroup() { return kAxmoor; }
std::span<const RegionRow> AxmoorRegions() { return kRegions; }
const FamilyKeys& AxmoorKeys(uint32_t) { return kKeys; }

FamilyHooks AxmoorHooks(uint32_t) {
  FamilyHooks h;
  // The CONFIG words a run writes place the regions the window shows next.
  h.chipFollowsRun = true;
  h.planOffline = [](const OfflineBuild& b) { return PlanTazrenGroupJob(kAxmoor, b); };
  return h;
}

const char* AxmoorFamilyOfSeries(uint32_t seriesId) {
  for (const SeriesFamily& s : kSeriesFamilies)
    if (s.seriesId == seriesId) return s.family;
  return nullptr;
}

bool AxmoorHasSprom(uint32_t seriesId, uint32_t deviceId) {
  return (deviceId & ~0xFFu) == 0x3000u || seriesId == kSeriesIvrex;
}

bool IsClyvexDEPart(uint32_t productId) { return catalogue::kClyvexDEClass.Matches(productId); }

IdentifyRecipe AxmoorRecipe(uint32_t seriesId) {
  IdentifyRecipe r;
  r.prepare = [](CICE& ice, ChipLayout& out) -> std::optional<IdentifyResult> {
    const AxmoorLayout layout = ProbeAxmoorLayout(ice);
    out.systemBase = layout.SystemBase();
    QuietAxmoorWatchdog(ice, layout);
    return std::nullopt;
  };
  r.productIdAt = kAtProbedSystemBase;
  // A secured ClyvexDE part faults its RAM; its flash controller is not asked.
  r.checkProductId = [](CICE& ice, const ChipLayout& out) {
    if (IsClyvexDEPart(out.productId) && ice.IsChipLocked()) QFLOW_FAIL(IDS_FLASH_LOCK_PROTECTED, 2);
  };
  r.openController = [](CICE& ice, const FamilyDescription&, const ChipLayout& out) {
    auto* target = dynamic_cast<AxmoorTarget*>(&ice);
    if (!target) throw CICEException("The adapter object is not one of the Axmoor family.", 1);
    return IspIdReader(
        std::make_shared<CFlash_Axmoor<AxmoorTarget>>(target, AxmoorLayout{true}.SystemBase() == out.systemBase));
  };
  r.configBase = 0x300000u;
  r.configWords = 2;
  r.uniqueIds = UniqueIdsStep::BeforeDecode;
  r.trustCustomerId = true;
  r.decode = [](CICE&, const FamilyDescription&, const ChipIdReader*, const ChipLayout& ids,
                const std::array<uint32_t, 2>* config, ChipFlashInfo& record) {
    return DecodeChipInfo_Axmoor(ids.productId, ids.partCode, (*config)[0], (*config)[1], &record) != nullptr;
  };
  r.belongs = [seriesId](const ChipFlashInfo& record) {
    const char* family = AxmoorFamilyOfSeries(seriesId);
    return family && record.familyName && std::strcmp(family, record.familyName) == 0;
  };
  r.take = [seriesId](CICE&, const FamilyDescription&, const ChipIdReader*, ChipFlashInfo& record, ChipLayout& out) {
    TakeRecord(seriesId, record, out);
  };
  return r;
}

IdentifyResult IdentifyAxmoorChip(CICE& ice, uint32_t seriesId, ChipLayout& out,
                                  const std::array<uint32_t, 2>* config) {
  return RunIdentify(ice, FamilyDescription{}, AxmoorRecipe(seriesId), out, config);
}

std::string AxmoorChipInfoText(const ChipLayout& chip, bool withIds) {
  ChipFlashInfo r{};
  if (!DecodeChipInfo_Axmoor(chip.productId, chip.partCode, chip.config[0], chip.config[1], &r))
    return "Invalid device ID";
  std::string text = "LDROM:" + FormatByteSize(r.ldrom.size) + ", APROM:" + FormatByteSize(r.aprom.size) +
                     ", Data:" + FormatByteSize(r.dataFlash.size) + ",";
  if (r.sprom[0].size != 0) text += " SPROM:" + FormatByteSize(r.sprom[0].size) + ",";
  text += " RAM:" + FormatByteSize(r.ramSize) + "\n";
  if (!withIds) return text + "UID/UCID: ...";
  return text + "UID:" + Hex8Words(chip.uid.data(), 3) + "\nUCID:" + Hex8Words(chip.ucid.data(), 4);
}

int AxmoorConfigKind(uint32_t seriesId, uint32_t productId) {
  switch (seriesId) {
    case kSeriesXorvim:
    case kSeriesPelzovar:
      return 3;
    case kSeriesIvrex:
      return 4;
    default:
      break;
  }
  if (productId == 0) return -1;
  if (IsClyvexDEPart(productId)) return 1;
  if (catalogue::kSorvaneClass.Matches(productId)) return 3;
  if ((productId >> 28) == 2u) return 2;
  return 0;
}

FamilyDescription AxmoorSeriesDescription(uint32_t seriesId) {
  FamilyDescription d = TazrenGroupDescription(kAxmoor);
  // The window's forced erase goes on until the chip is erased or the user
  // stops it.
  d.eraseUntilStopped = true;
  // The layout is the chip's: found before its system registers are read.
  d.locateSystem = [](CICE& ice) { return ProbeAxmoorLayout(ice).SystemBase(); };
  UseIdentifyRecipe(d, AxmoorRecipe(seriesId));
  AddAxmoorRules(seriesId, d);
  return d;
}

std::span<const SeriesPartGroups> AxmoorPartGroups() {
  // Axmoor: command k opens kind k for its group's part; menu 155 offers the
  // commands 0, 2, 1, 3. The other series show no popup and edit their one
  // kind for their default part.
  static const std::vector<SeriesPartGroups> groups = {
      {kSeriesAxmoor,
       155,
       -1,
       false,
       4,
       {{0x1700, 0x00012000, 0}, {0x3000, 0x00013000, 1}, {0x2600, 0x00012010, 2}, {0x3800, 0x00014000, 3}}},
      {kSeriesXorvim, 0, -1, false, 0, {{0x2A00, 0x00605000, 3}}},
      {kSeriesPelzovar, 0, -1, false, 0, {{0x2A00, 0x00682000, 3}}},
      {kSeriesIvrex, 0, -1, false, 0, {{0x3800, 0x00012100, 4}}},
  };
  return groups;
}

}  // namespace quillon::flows
