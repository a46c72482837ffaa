#include "flows/families/tazren_azkelor.hpp"

#include <algorithm>
#include <any>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string_view>

#include "common/hex_text.hpp"
#include "catalogue/decoders.hpp"
#include "catalogue/offline_layout.hpp"
#include "catalogue/part_names.hpp"
#include "drivers/family_target.hpp"
#include "drivers/family_traits.hpp"
#include "drivers/flash_isp.hpp"
#include "flows/families/axmoor.hpp"
#include "flows/families/bexlorn.hpp"
#include "flows/families/fexmar.hpp"
#include "flows/families/offline_tables.hpp"
#include "flows/families/rexmol.hpp"
#include "flows/families/ryxvol.hpp"
#include "flows/families/vizmar.hpp"
#include "flows/families/sylvex.hpp"
#include "flows/families/wexlor.hpp"
#include "flows/family_job.hpp"
#include "flows/flow_texts.hpp"
#include "flows/identify_recipe.hpp"
#include "flows/plan.hpp"
#include "flows/plan_executor.hpp"
#include "link/ice_m0.hpp"
#include "platform/text/string_ids.hpp"

namespace quillon::flows {

void QuietGroupWatchdog(CICE& ice, const TazrenGroup& g, bool hideBreakpoints) {
  // Bits 31 and 7 cleared, the others kept; a watchdog that stays enabled
  // (bit 7) is at least held off with its longest period and reset mode.
  uint32_t after = 0;
  ice.WriteMemWord(g.watchdogAddress, 0, hideBreakpoints, &after, nullptr, 0x7FFFFF7Fu);
  if (after & 0x80u) ice.WriteMemWord(g.watchdogAddress, 0x701u, hideBreakpoints, nullptr, nullptr, 0xFFFFF8FEu);
}

namespace {

int TazrenFozrelConfigKind(uint32_t seriesId, uint32_t p, uint32_t d) {
  if (seriesId == kSeriesExzolt) return 1;
  if (p == 0) return -1;
  switch (d & 0xFF00u) {
    case 0x5400u:
      return 4;
    case 0x2200u:
      return 2;
    case 0x2500u:
      return 1;
    case 0x1600u:
      return p >= 0x20005000u && p <= 0x20005FFFu ? 1 : 3;
    case 0x1000u:
      return p >= 0x5000u && p <= 0x5FFFu ? 0 : 3;
    default:
      return 3;
  }
}

int AzkelorConfigKind(uint32_t seriesId, uint32_t, uint32_t d) {
  if (d == 0) return seriesId == kSeriesNezvar ? 3 : -1;
  const uint32_t cls = d & 0xFF00u;
  return cls == 0x5E00u ? 2 : cls == 0x6B00u ? 3 : 0;
}

void Put32(uint8_t* p, uint32_t v) {
  for (int b = 0; b < 4; ++b) p[b] = static_cast<uint8_t>(v >> (8 * b));
}

const TazrenGroup kTazren{"Tazren_Fozrel",
                          "CDialog_Tazren_Fozrel",
                          "ryxvol_",
                          {512, OffsetPastEnd::kSize},
                          false,
                          TazrenOfflineTable,
                          DecodeChipInfo_Tazren,
                          0x40004000u,
                          {kRegionConfig, kRegionLdrom, kRegionAprom, kRegionDataFlashInAprom, -1},
                          0xFFFFFBFBu,
                          1,
                          true,
                          false,
                          0,
                          nullptr,
                          0,
                          nullptr,
                          true,
                          // Sizes of the dialogs while the part is unknown; the
                          // kind opened is the one an image built without a chip
                          // names.
                          {{"Xandor", "Zorvex", "Vorzel", "Yzmeral", "Pozvix"}, "Wyxlan", 0x10000, 0x1000, true},
                          TazrenFozrelConfigKind,
                          // A whole-chip erase has the adapter write CONFIG0 back
                          // at once with the bits the chip keeps clear: an erase
                          // that leaves it erased loses the user's settings.
                          [](const ChipLayout&) { return 0xFFFFFBFBu; }};
const TazrenGroup kAzkelor{"Azkelor",
                           "CDialog_Azkelor",
                           "azkelor_",
                           {2048, OffsetPastEnd::kSize},
                           true,
                           AzkelorOfflineTable,
                           DecodeChipInfo_Azkelor,
                           0x40040000u,
                           {kRegionLdrom, kRegionAprom, kRegionDataFlashInAprom, kRegionSprom, kRegionConfig},
                           0xFFFFFBFFu,
                           4,
                           false,
                           true,
                           0x50003FFCu,
                           nullptr,
                           0,
                           nullptr,
                           true,
                           // The part's sizes are used unchecked (an unknown part
                           // gives 0); without a chip the dialog edits for the
                           // chosen group's device id.
                           {{"Azkelor", "Azkelor", "Myxol", "Nezvar"}, "Azkelor", 0, 0, false},
                           AzkelorConfigKind,
                           [](const ChipLayout&) { return 0xFFFFFBFFu; }};

using GroupTarget = drivers::FamilyTarget<CICE_M0_Cache>;

#define QT(id) \
  TextRef { id, #id }
const std::vector<RegionTexts> kGroupTexts = {
    {kRegionLdrom, QT(IDS_ERROR_HEX_OUT_OF_RANGE_LDROM), QT(IDS_EXCEED_LDROM), QT(IDS_CAN_NOT_LOAD_LDROM_FILE),
     QT(IDS_FAILED_TO_VERIFY_LDROM)},
    {kRegionAprom, QT(IDS_ERROR_HEX_OUT_OF_RANGE_APROM), QT(IDS_EXCEED_APROM), QT(IDS_CAN_NOT_LOAD_APROM_FILE),
     QT(IDS_FAILED_TO_VERIFY_APROM)},
    {kRegionDataFlashInAprom, QT(IDS_ERROR_HEX_OUT_OF_RANGE_NVM), QT(IDS_EXCEED_NVM), QT(IDS_CAN_NOT_LOAD_NVM_FILE),
     QT(IDS_FAILED_TO_VERIFY_NVM)},
    {kRegionSprom, QT(IDS_ERROR_HEX_OUT_OF_RANGE_SPROM), QT(IDS_EXCEED_SPROM), QT(IDS_CAN_NOT_LOAD_SPROM_FILE),
     QT(IDS_FAILED_TO_VERIFY_SPROM)},
};
#undef QT

// The group's program rules and the steps of its own.
// The chip's CONFIG0 as the operation leaves it, with the bits it must not
// run without: the adapter writes it back right after its whole-chip erase
// (none: the group's chips keep no bits).
std::optional<std::vector<uint32_t>> GroupChipEraseKeep(const TazrenGroup& g, const ChipLayout& chip,
                                                        const ProgramOptions& o) {
  if (!g.configKeepFor) return std::nullopt;
  const uint32_t keepBits = g.configKeepFor(chip);
  const uint32_t leave = !o.config ? chip.config[0] : o.program ? (*o.config)[0] : 0xFFFFFFFFu;
  return std::vector<uint32_t>{keepBits == 0xFFFFFFFFu ? 0xFFFFFFFFu : (leave | keepBits)};
}

void AddProgramRules(const TazrenGroup* g, FamilyDescription& d) {
  ProgramRules& r = d.program;
  r.texts = kGroupTexts;
  r.algorithmPages = true;
  r.wholeRegionErase = true;
  for (int kind : g->eraseOrder)
    if (kind >= 0) r.eraseOrder.push_back(kind);
  r.programOrder = {kRegionLdrom, kRegionAprom, kRegionDataFlashInAprom, kRegionSprom};
  r.chipEraseLeaves = {kRegionSprom};
  r.readBackFromBase = true;
  r.configWords = g->configWords;
  r.serialWordVerify = true;
  r.blankCheckConfig = true;
  r.verifyInProgramProgress = true;
  r.traceErase = g->traceErase;
  r.uninitAtExit.reset();
  r.release = ReleaseRule{g->uninitFunction, kTazrenControllerWord, 5, 4};
  r.layoutFor = [g](const ChipLayout& chip, const std::array<uint32_t, 4>& words, ChipLayout& out) {
    ChipFlashInfo record{};
    if (!g->decode(chip.productId, chip.partCode, words[0], words[1], &record)) return false;
    out = chip;
    out.record = record;
    out.ramSize = record.ramSize;
    LayoutFromRecord(record, out);
    // CONFIG stays where the connect found it.
    for (RegionLayout& region : out.regions)
      if (const RegionLayout* config = chip.Find(kRegionConfig); config && region.kind == kRegionConfig)
        region = *config;
    return true;
  };
  r.familyStep = [g](int id, StepContext& c) {
    if (id == kTazrenQuietWatchdog) {
      // The Fyndor chips' program run writes it with the breakpoints hidden.
      QuietGroupWatchdog(c.ice, *g, std::string_view(g->family) == "Fyndor");
      return;
    }
    if (id != kTazrenIdentifyAgain) throw CICEException("The group has no such program step.", 1);
    IdentifyGroupChipAgain(c, [g](CICE& ice, ChipLayout& out, const std::array<uint32_t, 2>* words) {
      return IdentifyTazrenGroupChip(ice, *g, out, words);
    });
  };
  r.chipEraseKeep = [g](const ChipLayout& chip, const ProgramOptions& o) { return GroupChipEraseKeep(*g, chip, o); };
  r.adjust = [g](ProgramPlan& plan, const ProgramOptions& o) {
    auto& steps = plan.steps;
    auto insert = [&](size_t at, std::initializer_list<Step> added) {
      steps.insert(steps.begin() + static_cast<ptrdiff_t>(at), added.begin(), added.end());
    };
    // Before anything else: the watchdog quiet, and the chip still the part.
    insert(1, {step::Family{kTazrenQuietWatchdog, "quiet watchdog"},
               step::Family{kTazrenIdentifyAgain, "identify again"}});
    // The SPROM program leaves the controller as the algorithm cannot use it.
    if (const std::optional<size_t> at = AfterProgramSteps(plan, kRegionSprom)) insert(*at, {step::LoadAlgorithm{}});
    const uint32_t keepBits = g->configKeepFor ? g->configKeepFor(plan.layout) : g->configEraseKeep;
    if (const auto keep = GroupChipEraseKeep(*g, plan.layout, o))
      for (Step& s : steps)
        if (auto* erase = std::get_if<step::ChipErase>(&s)) erase->keepWords = keep;
    if (!o.config) return;
    const uint32_t word0 = o.program ? (*o.config)[0] : 0xFFFFFFFFu;
    for (size_t i = 0; i < steps.size(); ++i) {
      const auto* e = std::get_if<step::Erase>(&steps[i]);
      if (!e || e->kind != kRegionConfig) continue;
      std::vector<Step> after;
      // CONFIG0 bits the chip must not run without go back at once, before the
      // rest of the erase: a reset meanwhile finds them as they were.
      if (const uint32_t keep = word0 | keepBits; keep != 0xFFFFFFFFu)
        after.push_back(step::WriteWords{
            "CONFIG", e->address, {uint8_t(keep), uint8_t(keep >> 8), uint8_t(keep >> 16), uint8_t(keep >> 24)}});
      // Parts whose CONFIG0 bit 2 changes how the flash answers need the
      // algorithm started afresh before the other regions.
      if (g->reloadOnOptionFlag && plan.layout.record.reloadOnConfigBit2 && ((word0 ^ plan.layout.config[0]) & 0x4u)) {
        after.push_back(step::WriteRegister{kTazrenControllerWord, 0, true});
        after.push_back(step::LoadAlgorithm{});
      }
      steps.insert(steps.begin() + static_cast<ptrdiff_t>(i + 1), after.begin(), after.end());
      break;
    }
  };
}

// The group's rows of LDROM, APROM and data flash for a settings prefix.
#define QUILLON_TAZREN_ROWS(P, LDROM_CAPACITY)                                                              \
  {kRegionLdrom,                                                                                            \
   "LDROM",                                                                                                 \
   LDROM_CAPACITY,                                                                                          \
   IDS_CAN_NOT_LOAD_LDROM_FILE,                                                                             \
   "IDS_CAN_NOT_LOAD_LDROM_FILE",                                                                           \
   &CAppConfig_All::P##file_ldrom,                                                                          \
   &CAppConfig_All::P##program_ldrom,                                                                       \
   false,                                                                                                   \
   "<LDROM>",                                                                                               \
   &CAppConfig_All::P##name_ldrom},                                                                         \
      {kRegionAprom,                                                                                        \
       "APROM",                                                                                             \
       0x40000,                                                                                             \
       IDS_CAN_NOT_LOAD_APROM_FILE,                                                                         \
       "IDS_CAN_NOT_LOAD_APROM_FILE",                                                                       \
       &CAppConfig_All::P##file_aprom,                                                                      \
       &CAppConfig_All::P##program_aprom,                                                                   \
       false,                                                                                               \
       "<APROM>",                                                                                           \
       &CAppConfig_All::P##name_aprom},                                                                     \
  {                                                                                                         \
    kRegionDataFlashInAprom, "Data Flash", 0x40000, IDS_CAN_NOT_LOAD_NVM_FILE, "IDS_CAN_NOT_LOAD_NVM_FILE", \
        &CAppConfig_All::P##file_nvm, &CAppConfig_All::P##program_nvm, false, "<DataFlash>",                \
        &CAppConfig_All::P##name_nvm                                                                        \
  }

// The region files of the windows, in the order of their rows.
const RegionRow kTazrenRegions[] = {QUILLON_TAZREN_ROWS(ryxvol_, 0x2000)};
const RegionRow kAzkelorRegions[] = {
    QUILLON_TAZREN_ROWS(azkelor_, 0x40000),
    {kRegionSprom, "SPROM", 0x800, IDS_CAN_NOT_LOAD_SPROM_FILE, "IDS_CAN_NOT_LOAD_SPROM_FILE",
     &CAppConfig_All::azkelor_file_sprom, &CAppConfig_All::azkelor_program_sprom, false, "<SPROM>",
     &CAppConfig_All::azkelor_name_sprom},
};
#undef QUILLON_TAZREN_ROWS

// The ryxvol_ and azkelor_ settings blocks.
const FamilyKeys kTazrenKeys =
    QUILLON_FAMILY_KEYS(ryxvol_, ryxvol_algorithm, ryxvol_algorithm_rnd, 5000, 0x00100010, 0);
const FamilyKeys kAzkelorKeys =
    QUILLON_FAMILY_KEYS(azkelor_, azkelor_algorithm, azkelor_algorithm_rnd, 5000, 0x00100010, 0);

}  // namespace

void IdentifyGroupChipAgain(StepContext& c, const GroupIdentify& identify) {
  ChipLayout again = c.layout;
  const std::array<uint32_t, 2> words{c.layout.config[0], c.layout.config[1]};
  if (identify(c.ice, again, &words).identity != Identity::Belongs || again.productId != c.layout.productId ||
      again.partCode != c.layout.partCode)
    QFLOW_FAIL(IDS_UNKNOWN_DID, 1);
  c.layout.uid = again.uid;
  c.layout.ucid = again.ucid;
}

int TazrenGroupChipType(const TazrenGroup& group) { return drivers::FamilyTraitsOf(group.family).chipType; }

std::span<const RegionRow> TazrenFozrelRegions() { return kTazrenRegions; }
std::span<const RegionRow> AzkelorRegions() { return kAzkelorRegions; }
bool TazrenGroupSeriesTakes(uint32_t seriesId, std::string_view family) {
  switch (seriesId) {
    case kSeriesTazren:
      return family == "Tazren" || family == "Falvrix";
    case kSeriesExzolt:
      return family == "Exzolt";
    case kSeriesAzkelor:
      return family == "Azkelor";
    case kSeriesLozrin:
      return family.starts_with("Lozrin") && !family.starts_with("Nezvar");
    case kSeriesNezvar:
      return family.starts_with("Nezvar");
    default:
      return true;
  }
}

namespace {

// Where the group's windows read CONFIG0 and CONFIG1 at connect.
constexpr uint32_t kGroupConfigBase = 0x00300000u;

// The group's description for one of its windows: a part of the group's other
// series is that series' chip, offered as the switch.
FamilyDescription GroupSeriesDescription(const TazrenGroup& g, uint32_t seriesId) {
  FamilyDescription d = TazrenGroupDescription(g);
  IdentifyRecipe r = TazrenGroupRecipe(g);
  r.belongs = [seriesId](const ChipFlashInfo& record) {
    return TazrenGroupSeriesTakes(seriesId, record.familyName ? record.familyName : "");
  };
  // The watchdog quiet before the chip is asked anything: a chip whose
  // program runs it would reset under the connect.
  r.prepare = [group = &g](CICE& ice, ChipLayout&) -> std::optional<IdentifyResult> {
    QuietGroupWatchdog(ice, *group);
    return std::nullopt;
  };
  r.productIdHidesBreakpoints = true;
  // CONFIG0 and CONFIG1 are read with the ids, before the customer id, and
  // the part decoded once with them.
  r.configFromRecord = false;
  r.configBase = kGroupConfigBase;
  r.configWords = 2;
  r.secondDecodeRequired = false;
  UseIdentifyRecipe(d, std::move(r));
  // The chip is reset, its registers opened and its watchdog quietened before
  // it is asked for its ids.
  d.preparesBeforeProductId = true;
  d.connectEndsAtLastPiece = true;
  d.cpuIdHidesBreakpoints = true;
  d.detectedSeriesNamesPart = true;
  d.probeReadsChunk = true;
  // The controller word cleared once the connect is done with the chip, as an
  // operation that lets the chip go clears it.
  d.afterConnectRead = std::pair<uint32_t, uint32_t>{0x5000C01Cu, 0u};
  // The connect reads LDROM first, then APROM and the data flash, the SPROM last.
  d.connectReadOrder = {kRegionLdrom, kRegionAprom, kRegionAprom1, kRegionDataFlash, kRegionDataFlashInAprom,
                        kRegionSprom};
  return d;
}

}  // namespace

FamilyDescription TazrenFozrelSeriesDescription(uint32_t seriesId) {
  FamilyDescription d = GroupSeriesDescription(kTazren, seriesId);
  // The window's second look resets the chip held at the clock the link has
  // and searches from the connect clock down with that reset.
  d.heldProbeSearches = true;
  // The window's forced erase goes on until the chip takes it or the user stops.
  d.eraseUntilStopped = true;
  // It has the adapter write CONFIG0 back with bit 10 clear.
  d.forcedEraseWord = 0xFFFFFBFFu;
  return d;
}
FamilyDescription AzkelorSeriesDescription(uint32_t seriesId) {
  FamilyDescription d = GroupSeriesDescription(kAzkelor, seriesId);
  d.heldProbeSearches = true;
  d.eraseUntilStopped = true;
  d.forcedEraseWord = 0xFFFFFBFFu;
  return d;
}
const FamilyKeys& TazrenFozrelKeys(uint32_t) { return kTazrenKeys; }
const FamilyKeys& AzkelorKeys(uint32_t) { return kAzkelorKeys; }

FamilyHooks TazrenFozrelHooks(uint32_t) {
  FamilyHooks h;
  // The CONFIG words a run writes place the regions the window shows next.
  h.chipFollowsRun = true;
  h.planOffline = [](const OfflineBuild& b) { return PlanTazrenGroupJob(kTazren, b); };
  // The image file goes out without the serial number, password and limit.
  h.imageFileLeavesOutSerialAndLimits = true;
  // An adapter lost while the window opens it, reads its data or waits for a
  // chip is sought again without a word, in a batch too.
  h.lostAdapterSoughtQuietly = true;
  return h;
}
FamilyHooks AzkelorHooks(uint32_t) {
  FamilyHooks h;
  // The CONFIG words a run writes place the regions the window shows next.
  h.chipFollowsRun = true;
  h.planOffline = [](const OfflineBuild& b) { return PlanTazrenGroupJob(kAzkelor, b); };
  // The image file goes out without the serial number, password and limit.
  h.imageFileLeavesOutSerialAndLimits = true;
  // An adapter lost while the window opens it, reads its data or waits for a
  // chip is sought again without a word, in a batch too.
  h.lostAdapterSoughtQuietly = true;
  return h;
}

IdentifyRecipe TazrenGroupRecipe(const TazrenGroup& g) {
  IdentifyRecipe r;
  r.productIdAt = 0x50000000u;
  r.openController = [](CICE& ice, const FamilyDescription&, const ChipLayout&) {
    auto* target = dynamic_cast<GroupTarget*>(&ice);
    if (!target) throw CICEException("The adapter object is not one of the group.", 1);
    return IspIdReader(std::make_shared<CFlash_Tazren_Fozrel<GroupTarget>>(target));
  };
  r.uniqueIds = UniqueIdsStep::BeforeDecode;
  r.hasUniqueIds = TazrenHasUniqueIds;
  r.trustCustomerId = true;
  r.decode = [&g](CICE&, const FamilyDescription&, const ChipIdReader*, const ChipLayout& ids,
                  const std::array<uint32_t, 2>* config, ChipFlashInfo& record) {
    return g.decode(ids.productId, ids.partCode, config ? (*config)[0] : 0xFFFFFFFFu,
                    config ? (*config)[1] : 0xFFFFFFFFu, &record) != nullptr;
  };
  // The CONFIG words place the data flash.
  r.configFromRecord = true;
  r.configWords = 2;
  r.secondDecodeRequired = true;
  r.secondDecodeAfresh = true;
  return r;
}

IdentifyResult IdentifyTazrenGroupChip(CICE& ice, const TazrenGroup& g, ChipLayout& out,
                                       const std::array<uint32_t, 2>* config) {
  return RunIdentify(ice, FamilyDescription{}, TazrenGroupRecipe(g), out, config);
}

namespace {

std::string Hex8Words(const uint32_t* words, size_t n) {
  std::string text;
  char word[16];
  for (size_t i = 0; i < n; ++i) {
    std::snprintf(word, sizeof word, i ? "-%08X" : "%08X", words[i]);
    text += word;
  }
  return text;
}

}  // namespace

const TazrenGroup& TazrenFozrelGroup() { return kTazren; }
const TazrenGroup& AzkelorGroup() { return kAzkelor; }

FamilyDescription TazrenGroupDescription(const TazrenGroup& group) {
  const TazrenGroup* g = &group;
  const drivers::FamilyTraits& facts = drivers::FamilyTraitsOf(g->family);
  FamilyDescription d;
  d.family = g->family;
  d.settingsPrefix = g->settingsPrefix;
  d.chipType = facts.chipType;
  d.peripheralBase = facts.peripheralBase;
  d.controllerOffset = 0xC000u;
  d.scrambled = false;
  d.pipelined = true;
  // An eighth of the page list per erase call, however short the list.
  d.eraseBatchMin = 1;
  d.unlockForAlgorithm = true;
  if (g->m23MarkerAddress) {
    d.cpuProbes = {{0xD200u, g->m23MarkerAddress}};
  } else {
    d.foreignCoreText = IDS_UNKNOWN_DEVICE_M0;
    d.foreignCoreName = "IDS_UNKNOWN_DEVICE_M0";
  }
  UseIdentifyRecipe(d, TazrenGroupRecipe(*g));
  // CONFIG0 bit 1 clear: the chip refuses the debugger.
  d.isLocked = [](const std::array<uint32_t, 4>& c) { return (c[0] & 0x2u) == 0; };
  AddProgramRules(g, d);
  return d;
}

bool GroupHasUniqueIds(const TazrenGroup& g, uint32_t deviceId) {
  return g.hasUniqueIds ? g.hasUniqueIds(deviceId) : TazrenHasUniqueIds(deviceId);
}

bool TazrenHasUniqueIds(uint32_t deviceId) {
  const uint32_t cls = deviceId & 0xFF00u;
  if (cls == 0x0E00u || cls == 0x0F00u || cls == 0x1000u || cls == 0x1100u) return false;
  return !(deviceId >= 0x1D000000u && deviceId <= 0x1DFFFFFFu);
}

std::string TazrenChipInfoText(const TazrenGroup& g, const ChipLayout& chip, bool withIds) {
  ChipFlashInfo r{};
  if (!g.decode(chip.productId, chip.partCode, chip.config[0], chip.config[1], &r)) return "Invalid device ID";
  std::string text = "LDROM:" + FormatByteSize(r.ldrom.size) + ", APROM:" + FormatByteSize(r.aprom.size) +
                     ", Data:" + FormatByteSize(r.dataFlash.size);
  const bool sprom = g.chipInfoShowsSprom ? g.chipInfoShowsSprom(chip) : g.sprom || r.sprom[0].size != 0;
  if (sprom) text += ", SPROM:" + FormatByteSize(r.sprom[0].size);
  text += ", RAM:" + FormatByteSize(r.ramSize) + "\n";
  const bool ids = g.chipInfoShowsIds ? g.chipInfoShowsIds(chip) : GroupHasUniqueIds(g, chip.partCode);
  if (!ids) return text + "UID/UCID:N/A";
  if (!withIds) return text + "UID/UCID: ...";
  return text + "UID:" + Hex8Words(chip.uid.data(), 3) + "\nUCID:" + Hex8Words(chip.ucid.data(), 4);
}

uint32_t TazrenDefaultPartCode(int kind) {
  switch (kind) {
    case 0:
    case 3:
      return 0x1600;
    case 2:
      return 0x2200;
    case 4:
      return 0x5400;
    default:
      return 0x2500;
  }
}

namespace {

// The group image of the gathered fields.
OfflinePlan PlanTazrenOffline(const TazrenOfflineInput& in) {
  const TazrenGroup& g = in.group ? *in.group : kTazren;
  const bool chipRead = in.productId != 0;
  OfflineImageRequest r;
  r.generation = in.generation;
  r.imageFile = in.imageFile;
  r.familyCode = in.familyCode       ? *in.familyCode
                 : g.offlineFamilyOf ? g.offlineFamilyOf(chipRead ? in.productId : in.defaultProductId,
                                                         chipRead ? in.deviceId : in.defaultPartCode)
                 : g.offlineFamily ? g.offlineFamily
                 : g.sprom         ? static_cast<uint32_t>(TazrenGroupChipType(g))
                 : in.falvrix      ? 1u
                                   : 3u;
  r.productId = chipRead              ? in.productId
                : in.defaultProductId ? in.defaultProductId
                                      : (!g.sprom && in.exzolt ? 0x30005810u : 0u);
  ApplyOfflineCommon(in.common, r);
  r.snStart = in.snStart;
  r.snAddress = in.snAddress;
  const bool spromPart = g.sprom && (!g.offlineSprom || g.offlineSprom(in.seriesId, in.deviceId));
  std::optional<uint16_t> spromSum;
  for (const OfflineRegionData& region : in.regions) {
    if (region.bytes.empty()) continue;
    // The board flash's data goes only with its algorithm, which an adapter
    // with a small offline flash does not take: an image without the data
    // the job chose would be built as if it had it.
    if (region.kind == kRegionExternalFlash && !in.externalAlgorithm) QFLOW_FAIL(IDS_EXCEED_OFFLINE_FLASH, 1);
    OfflineRegionData part = region;
    if (part.kind == kRegionSprom && g.sprom) {
      // A file longer than the SPROM would be cut short without a word.
      if (part.bytes.size() > in.spromSize) QFLOW_FAIL(IDS_EXCEED_SPROM, 1);
      uint32_t sum = 0;
      for (uint8_t b : part.bytes) sum += b;
      spromSum = static_cast<uint16_t>(sum);
      if (!spromPart) continue;
      // The whole SPROM goes in, its last byte the dialog's.
      part.bytes.resize(std::max<size_t>(in.spromSize, 1), 0xFF);
      part.bytes.back() = in.spromLastByte;
    }
    r.regions.push_back(std::move(part));
  }
  const std::optional<OfflineAlgorithm> external = in.externalAlgorithm;
  if (external) r.regions.push_back({kTazrenPartExternalAlgorithm, external->bytes});
  uint16_t options = 0;
  if (in.supplyPower) options |= kOfflineOptAlways;
  if (in.resetAfter) options |= kOfflineOptReset;
  if (in.offlineAuto) options |= kOfflineOptAuto;
  if (in.serialNumber && !in.imageFile) options |= kOfflineOptSerial;
  if (in.partialErase) options |= kOfflineOptPartialErase;
  if (g.sprom && g.offlineMarksNoChip && !chipRead) options |= kOfflineOptNoChipId;
  r.options = options;
  const unsigned words = in.configWords == 4 ? 4u : 2u;
  const uint32_t configBytes = in.partialErase && !in.programConfig ? 0 : 4 * words;
  const std::array<uint32_t, 2> config = in.config, upper = in.upperConfig;
  const bool fileSum = g.offlineSprom != nullptr;
  const uint32_t externalInterface = in.externalInterface, externalRamSize = in.externalRamSize;
  r.fillRegionTable = [configBytes, config, upper, words, fileSum, spromSum, external, externalInterface,
                       externalRamSize](uint8_t* info) {
    Put32(info + 0x168, configBytes);
    if (fileSum && spromSum) {
      info[offinfo::kSumSprom] = static_cast<uint8_t>(*spromSum);
      info[offinfo::kSumSprom + 1] = static_cast<uint8_t>(*spromSum >> 8);
    }
    Put32(info + 0x18C, config[0]);
    Put32(info + 0x190, config[1]);
    if (words == 4) {
      Put32(info + 0x194, upper[0]);
      Put32(info + 0x198, upper[1]);
    }
    if (!external) return;
    // The board flash's algorithm takes the second algorithm's slots: five
    // entries, two empty words, six more; its marker, sizes and stack.
    using Image = catalogue::ExternalFlashTazrenImage;
    for (uint32_t i = 0; i < 13; ++i) Put32(info + offinfo::kSecondEntries + 4 * i, 0);
    PutSecondAlgorithm(info, *external, Image::kExternalAlgorithm.sizesAt);
    // The interface and RAM words go only with the board flash's data.
    if (InfoWord(info, Image::kExternal.lengthAt) != 0) {
      Put32(info + Image::kInterfaceAt, externalInterface);
      Put32(info + Image::kRamSizeAt, externalRamSize);
    }
  };

  SettingsBlockFields f;
  f.partCode = chipRead ? in.deviceId : in.defaultPartCode;
  f.partText = chipRead && !in.partName.empty() ? in.partName : in.seriesText;
  return FinishOfflinePlan(g.offlineTable(), r, in.common, f);
}

// The group's fields of a member's job, from its settings block and chip.
TazrenOfflineInput TazrenGroupOfflineInput(const TazrenGroup& g, const OfflineBuild& b) {
  const CAppConfig_All& c = b.Settings();
  const FamilyKeys& k = *b.series->keys;
  const JobOffline& o = b.Offline();
  TazrenOfflineInput in;
  in.group = &g;
  in.seriesId = b.series->seriesId;
  in.generation = b.generation;
  in.imageFile = b.imageFile;
  const ChipLayout& chip = b.chip;
  in.productId = chip.productId;
  in.deviceId = chip.partCode;
  in.partName = chip.record.partName;
  // A Falvrix part's image carries that group's family code.
  const auto* choice = std::any_cast<TazrenOfflineChoice>(&o.family);
  in.falvrix = chip.productId != 0 ? chip.record.familyName && std::string_view(chip.record.familyName) == "Falvrix"
                                   : choice && choice->falvrix;
  in.programConfig = o.programConfig;
  const RegionLayout* sprom = chip.Find(kRegionSprom);
  in.spromSize = sprom ? sprom->size : 0x800;
  in.spromLastByte = b.request.options.spromLastByte.value_or(0xFF);
  in.defaultPartCode = o.defaultPartCode;
  in.defaultProductId = o.defaultProductId;
  // The two words the window shows; the group's CONFIG has no more.
  const std::array<uint32_t, 4> words = o.Shown<4>();
  in.config = {words[0], words[1]};
  // The group's CONFIG has two words, or four where the record says so.
  in.configWords = g.configWords;
  if (g.configWords == 4) in.upperConfig = {words[2], words[3]};
  in.exzolt = b.series->seriesId == 2456;
  in.seriesText = b.series->name;
  for (OfflineRegionData& r : OfflineRegionsOf(b.request.images, chip))
    if (r.kind != kRegionSprom || g.sprom) in.regions.push_back(std::move(r));
  in.partialErase = c.*k.partialErase;
  in.supplyPower = c.*k.supplyPower;
  in.resetAfter = c.*k.resetAfter;
  in.offlineAuto = c.*k.offlineAuto;
  in.serialNumber = c.*k.serialNumber;
  in.snStart = c.*k.snStart;
  in.snAddress = c.*k.snAddress;
  in.common = b.common;
  return in;
}

}  // namespace

void RefuseOfflineDataFlashWithoutRoom(const OfflineBuild& b, const TazrenOfflineInput& in) {
  if (!b.request.options.program) return;
  const bool dataFlash = std::any_of(in.regions.begin(), in.regions.end(),
                                     [](const OfflineRegionData& r) { return r.kind == kRegionDataFlashInAprom; });
  // The CONFIG0 the run leaves: the one written, the chip's own kept by a
  // partial erase, else the one shown.
  const uint32_t config0 = !in.programConfig && in.partialErase ? b.chip.config[0] : in.config[0];
  if (dataFlash && (config0 & 1u)) QFLOW_FAIL(IDS_EXCEED_NVM, 1);
}

OfflinePlan PlanTazrenGroupJob(const TazrenGroup& g, const OfflineBuild& b, TazrenOfflineShape shape) {
  TazrenOfflineInput in = TazrenGroupOfflineInput(g, b);
  if (shape) shape(b, in);
  return PlanTazrenOffline(in);
}

std::span<const SeriesPartGroups> TazrenFozrelPartGroups() {
  // Commands 0-3 open the configuration dialog of kind 0-3, 4 the Falvrix
  // parts' (kind 4); menu 154 offers the commands 0, 3, 1, 2 and nothing sends
  // 4. The Exzolt series always edits kind 1 and shows no popup. The part code
  // is the one an image without a chip names.
  static const std::vector<SeriesPartGroups> groups = [] {
    std::vector<PartGroup> kinds;
    for (int kind = 0; kind <= 4; ++kind) kinds.push_back({TazrenDefaultPartCode(kind), 0, kind, kind == 4});
    return std::vector<SeriesPartGroups>{{kSeriesTazren, 154, -1, false, 5, kinds},
                                         {kSeriesExzolt, 0, -1, false, 5, kinds}};
  }();
  return groups;
}
std::span<const SeriesPartGroups> AzkelorPartGroups() {
  // Command k opens kind k for the device id of the group; there are no
  // commands 3 and 4. The confirmed item is radio-checked. Nezvar: no popup;
  // its one dialog (kind 3) edits for its one device id.
  static const std::vector<SeriesPartGroups> groups = {
      {kSeriesAzkelor, 151, 0, true, 2, {{0x3390, 0, 0}, {0x3380, 0, 1}}},
      {kSeriesLozrin, 160, 0, true, 3, {{0x4D90, 0, 0}, {0x4D80, 0, 1}, {0x5E5D, 0, 2}}},
      {kSeriesNezvar, 0, -1, false, 0, {{0x6B40, 0, 3}}},
  };
  return groups;
}

const RecordWindow& TazrenFozrelWindow() {
  static const RecordWindow window{"TazrenGroup", 101, &CAppConfig_All::ryxvol_config_history};
  return window;
}
const RecordWindow& AzkelorWindow() {
  static const RecordWindow window{"TazrenGroup", 202, &CAppConfig_All::azkelor_config_history};
  return window;
}
const TazrenGroup* FindTazrenGroup(std::string_view dialogClass) {
  for (const TazrenGroup* g : {&kTazren, &kAzkelor, &AxmoorGroup(), &FexmarGroup(), &RexmolGroup(), &BexlornGroup(),
                               &RyxvolGroup(), &VizmarGroup(), &WexlorGroup(), &YazrelGroup()})
    if (dialogClass == g->dialogClass) return g;
  return nullptr;
}

}  // namespace quillon::flows
