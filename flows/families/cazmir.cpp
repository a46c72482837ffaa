#include "flows/families/cazmir.hpp"

#include <algorithm>
#include <any>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <string_view>

#include "catalogue/chip_texts.hpp"
#include "catalogue/decoders.hpp"
#include "config/config.hpp"
#include "drivers/family_target.hpp"
#include "drivers/flash_isp.hpp"
#include "flows/families/offline_tables.hpp"
#include "flows/family_job.hpp"
#include "flows/flow_texts.hpp"
#include "flows/identify_recipe.hpp"
#include "flows/job_files.hpp"
#include "flows/plan.hpp"
#include "flows/plan_executor.hpp"
#include "flows/region_transfer.hpp"
#include "flows/session.hpp"
#include "link/ice_m0.hpp"
#include "platform/os/os.hpp"
#include "platform/os/program_log.hpp"
#include "platform/text/string_ids.hpp"

namespace quillon::flows {

namespace {

using CazmirTarget = drivers::FamilyTarget<CICE_M0_Cache>;

constexpr uint32_t kConfigAddress = 0x300000u;
// The Cortex-M23 parts keep their system registers and flash controller in
// the 0x40000000 block, the Cortex-M0 parts in the 0x50000000 block.
constexpr uint32_t kM23Part = 0xD200u;
constexpr uint32_t kCpuId = 0xE000ED00u;
constexpr uint32_t kCazmirM0Watchdog = 0x40004000u, kCazmirM23Watchdog = 0x40040000u;

// The Naxvol dialog edits for the large parts (kNaxvolLarge) with a flash of
// their size while no chip is identified.
enum CazmirConfigKind : int { kAzurex, kGrizvo, kDovrex, kNaxvol, kElzara, kZymvex, kNaxvolLarge };

struct SeriesKinds {
  uint32_t seriesId;
  int configKind;
};
constexpr SeriesKinds kKinds[] = {
    {kSeriesBovzenar, kAzurex}, {kSeriesBextoral, kAzurex}, {kSeriesZervolax, kGrizvo}, {kSeriesCadvorix, kGrizvo},
    {kSeriesDulzeran, kDovrex}, {kSeriesXolvazen, kGrizvo}, {kSeriesInzvoral, kGrizvo}, {kSeriesNaxvol, kNaxvol},
    {kSeriesElzara, kElzara},   {kSeriesRozvelin, kNaxvol}, {kSeriesArgozi, kZymvex},
};

const CazmirSeriesRow kSeries[] = {
    {kSeriesBovzenar, 6, "Balqor", "Azurex", 0, 1, 0, 0x114, 0x0B000700u, 0x00700002u},
    {kSeriesBextoral, 19, "Balqor", "Azurex", 0, 1, 0, 0x114, 0x0B000A00u, 0x00600001u},
    {kSeriesZervolax, 20, "Grizvo", "Grizvo", 1, 7, 3, 0x104, 0x0B000B00u, 0x00100001u, true},
    {kSeriesCadvorix, 27, "Grizvo", "Grizvo", 0, 3, 1, 0x104, 0x0B000D00u, 0x00100005u, true},
    {kSeriesDulzeran, 30, "Grizvo", "Dovrex", 0, 2, 0, 0x104, 0x0B000E00u, 0x00100002u, true},
    {kSeriesXolvazen, 31, "Grizvo", "Grizvo", 1, 3, 1, 0x104, 0x0B000F00u, 0x00400001u, true},
    {kSeriesInzvoral, 37, "Grizvo", "Grizvo", 0, 7, 0, 0x104, 0x0B001000u, 0x00800001u, true},
    {kSeriesNaxvol, 57, "Grizvo", "Naxvol", 1, 3, 0, 0x104, 0x0B001100u, 0x00600002u},
    {kSeriesElzara, 58, "Grizvo", "Elzara", 2, 2, 0, 0x104, 0x0B001200u, 0x00100008u, true},
    {kSeriesRozvelin, 68, "Grizvo", "Naxvol", 1, 2, 0, 0x104, 0x0B001300u, 0x00600004u},
    {kSeriesArgozi, 78, "Zymvex", "Zymvex", 1, 3, 2, 0x204, 0x0B001400u, 0x00900001u},
};

ChipFlashInfo* DecodeCazmirPart(uint32_t productId, uint32_t deviceId, uint32_t config0, uint32_t config1,
                                ChipFlashInfo* out) {
  return out && DecodeChipInfo_Hexlan(productId, deviceId, config0, config1, out) ? out : nullptr;
}

int CazmirConfigKindOf(uint32_t seriesId, uint32_t, uint32_t deviceId) {
  // Without a chip the part-size popup chooses the dialog of these series.
  if ((seriesId == kSeriesNaxvol || seriesId == kSeriesRozvelin) && deviceId == 0) return -1;
  for (const SeriesKinds& k : kKinds)
    if (k.seriesId == seriesId) return k.configKind;
  return kGrizvo;
}

// The CONFIG bytes an image of these chips carries: never more than the two words.
constexpr uint32_t kCazmirConfigBytesAt = offinfo::kRegionTable, kCazmirConfigBytesMost = 8;

bool CheckCazmirOfflineInfoBlock(const uint8_t* b, int) {
  if (InfoWord(b, offinfo::kStamp) != kOfflineStamp || InfoWord(b, offinfo::kChecksum) != InfoChecksum(b)) return false;
  if (InfoWord(b, kCazmirConfigBytesAt) > kCazmirConfigBytesMost) return false;
  // An image of any of the three adapter families of these series is one of theirs.
  const uint32_t family = InfoWord(b, offinfo::kFamily);
  return family == 0x104 || family == 0x114 || family == 0x204;
}

}  // namespace

const OfflineFamilyTable& CazmirOfflineTable() {
  static const OfflineFamilyTable table = [] {
    OfflineFamilyTable t = TazrenGroupOfflineTable(false, true);
    t.acceptsBlock = CheckCazmirOfflineInfoBlock;
    t.chipLineFromHeaderWithoutPart = true;
    return t;
  }();
  return table;
}

namespace {

// Without a chip each dialog edits for its own flash size (the dialogs'
// defaults); the Naxvol dialog of the large parts for theirs.
const TazrenConfigDialogs kConfigDialogs{
    {"Azurex", "Grizvo", "Dovrex", "Naxvol", "Elzara", "Zymvex", "Naxvol"}, "Azurex", 0, 0, true, {}, {},
    {{0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0x180000, 0}}};

TazrenGroup MakeGroup(const char* family, uint32_t offlineFamily) {
  return TazrenGroup{family,
                     "CDialog_Cazmir",
                     "cazmir_",
                     // The window has no APROM offset: APROM starts at its base.
                     {512, OffsetPastEnd::kZero},
                     false,
                     CazmirOfflineTable,
                     DecodeCazmirPart,
                     0x40004000u,
                     {kRegionConfig, kRegionLdrom, kRegionAprom, kRegionDataFlashInAprom, -1},
                     kCazmirChipEraseConfigBits,
                     1,
                     false,
                     false,
                     0,
                     CazmirHasUniqueIds,
                     offlineFamily,
                     nullptr,
                     true,
                     kConfigDialogs,
                     CazmirConfigKindOf};
}
const TazrenGroup kBalqor = MakeGroup("Balqor", 0x114);
const TazrenGroup kGrizvoGroup = MakeGroup("Grizvo", 0x104);
const TazrenGroup kZymvexGroup = MakeGroup("Zymvex", 0x204);

const RegionRow kRegions[] = {
    {kRegionLdrom, "LDROM", 0x180000, IDS_CAN_NOT_LOAD_LDROM_PROGRAMMING, "IDS_CAN_NOT_LOAD_LDROM_PROGRAMMING",
     &CAppConfig_All::cazmir_file_ldrom, &CAppConfig_All::cazmir_program_ldrom, false, "<LDROM>",
     &CAppConfig_All::cazmir_name_ldrom},
    {kRegionAprom, "APROM", 0x180000, IDS_CAN_NOT_LOAD_APROM_PROGRAMMING, "IDS_CAN_NOT_LOAD_APROM_PROGRAMMING",
     &CAppConfig_All::cazmir_file_aprom, &CAppConfig_All::cazmir_program_aprom, false, "<APROM>",
     &CAppConfig_All::cazmir_name_aprom},
    {kRegionDataFlashInAprom, "Data Flash", 0x180000, IDS_CAN_NOT_LOAD_NVM_PROGRAMMING,
     "IDS_CAN_NOT_LOAD_NVM_PROGRAMMING", &CAppConfig_All::cazmir_file_nvm, &CAppConfig_All::cazmir_program_nvm, false,
     "<DataFlash>", &CAppConfig_All::cazmir_name_nvm},
};

// The board's external flash, on a port of its own.
const RegionRow kPortRegions[] = {
    {kRegionExternalFlash, "External Flash", 0x10000000, IDS_CAN_NOT_LOAD_SPIFLASH_PROGRAMMING,
     "IDS_CAN_NOT_LOAD_SPIFLASH_PROGRAMMING", &CAppConfig_All::cazmir_file_ext, &CAppConfig_All::cazmir_program_ext,
     false, "<EXT>", &CAppConfig_All::cazmir_name_ext, "EXT", PortKind::SpiFlash},
};

// The block also places the algorithms; its supply flag decides whether the
// adapter powers the target. The series differ in their algorithm files.
#define CAZMIR_KEYS(ALGORITHM, RANDOM)                                                    \
  PlacingAlgorithms(QUILLON_FAMILY_KEYS(cazmir_, ALGORITHM, RANDOM, 5000, 0x00100010, 0), \
                    &CAppConfig_All::cazmir_ram_address, &CAppConfig_All::cazmir_ram_size)
const FamilyKeys kBalqorKeys = CAZMIR_KEYS(cazmir_algorithm, cazmir_algorithm_rnd);
const FamilyKeys kGrizvoKeys = CAZMIR_KEYS(cazmir_algorithm_grizvo, cazmir_algorithm_rnd);
const FamilyKeys kDovrexKeys = CAZMIR_KEYS(cazmir_algorithm_dovrex, cazmir_algorithm_rnd);
const FamilyKeys kZymvexKeys = CAZMIR_KEYS(zymvex_algorithm, zymvex_algorithm_rnd);
#undef CAZMIR_KEYS

// The last occurrence of from in text becomes to (a text without it stays).
void ReplaceLast(std::string& text, std::string_view from, std::string_view to) {
  const size_t at = text.rfind(from);
  if (at != std::string::npos) text.replace(at, from.size(), to);
}

bool StartsWith(const std::string& text, std::string_view prefix) { return text.rfind(prefix, 0) == 0; }

bool OneOf(const std::string& text, std::initializer_list<std::string_view> names) {
  for (std::string_view n : names)
    if (text == n) return true;
  return false;
}

// The SPI interface table of the on-chip SPI memory controller's parts.
void ReplaceBySpiTable(std::string& name, int index) {
  static constexpr const char* kTable[] = {"SPI0", nullptr, "SPIM1", "SPIM2", "SPIM_NAND", "SPIM1_NAND", "SPIM2_NAND"};
  if (index >= 0 && index < 7 && kTable[index]) ReplaceLast(name, "SPIM", kTable[index]);
}

// The core's block: the part id word and the flash controller.
uint32_t SystemBaseOf(bool m23) { return m23 ? 0x40000000u : 0x50000000u; }

// The watchdog off: the Cortex-M23 parts take its control word whole (at
// their own peripheral address), the Cortex-M0 parts have bit 7 of theirs
// cleared.
void QuietCazmirWatchdog(CICE& ice, bool m23) {
  if (m23)
    ice.WriteMemWord(kCazmirM23Watchdog, 0x00000700u, false, nullptr, nullptr, 0);
  else
    ice.WriteMemWord(kCazmirM0Watchdog, 0, true, nullptr, nullptr, 0xFFFFFF7Fu);
}

void EraseLoaderArea(CICE& ice) {
  for (uint32_t k = 0; k < kCazmirLoaderPages; ++k)
    ice.Erase_Flash(kCazmirLoaderBase + k * kCazmirLoaderPage, kCazmirLoaderPage);
  ice.Erase_Flash(kConfigAddress, 8);
}

void AddCazmirRules(uint32_t seriesId, bool m23, FamilyDescription& d) {
  const CazmirSeriesRow* row = FindCazmirSeries(seriesId);
  if (row && row->loaderArea) d.beforeChipErase = EraseLoaderArea;
  // An erase the chip refused once is taken after its CONFIG words are cleared.
  d.beforeChipEraseRetry = [](CICE& ice) { ice.Erase_Flash(kConfigAddress, 8); };
  ProgramRules& r = d.program;
  // The whole-chip erase leaves CONFIG0's bit 2 as the operation writes it
  // (all ones when it writes no CONFIG): the chip starts from the erase as it
  // will run.
  r.chipEraseKeep = [](const ChipLayout&, const ProgramOptions& o) -> std::optional<std::vector<uint32_t>> {
    const uint32_t config0 = o.config && o.program ? (*o.config)[0] : 0xFFFFFFFFu;
    return std::vector<uint32_t>{CazmirChipEraseWord(config0)};
  };
  r.adjust = [group = r.adjust, keep = r.chipEraseKeep](ProgramPlan& plan, const ProgramOptions& o) {
    if (group) group(plan, o);
    for (Step& s : plan.steps)
      if (auto* erase = std::get_if<step::ChipErase>(&s)) erase->keepWords = keep(plan.layout, o);
    // The CONFIG erase leaves the flash controller as the algorithm cannot
    // use it: the algorithm is started afresh before the other regions.
    auto& steps = plan.steps;
    for (size_t i = 0; i < steps.size(); ++i) {
      const auto* e = std::get_if<step::Erase>(&steps[i]);
      if (!e || e->kind != kRegionConfig) continue;
      size_t at = i + 1;
      while (at < steps.size() && (std::holds_alternative<step::WriteWords>(steps[at]) ||
                                   std::holds_alternative<step::WriteRegister>(steps[at])))
        ++at;
      if (at == steps.size() || !std::holds_alternative<step::LoadAlgorithm>(steps[at]))
        steps.insert(steps.begin() + static_cast<ptrdiff_t>(at), step::LoadAlgorithm{});
      break;
    }
  };
  r.chipEraseNeedsChipRegion = true;
  r.startPerStep = true;
  r.release = ReleaseRule{1, SystemBaseOf(m23) + 0xC01Cu, 5, 4};
  r.familyStep = [seriesId, m23, group = r.familyStep](int id, StepContext& c) {
    if (id == kTazrenQuietWatchdog) return QuietCazmirWatchdog(c.ice, m23);
    if (id != kTazrenIdentifyAgain) return group(id, c);
    IdentifyGroupChipAgain(c, [seriesId](CICE& ice, ChipLayout& out, const std::array<uint32_t, 2>* words) {
      return IdentifyCazmirChip(ice, seriesId, out, words);
    });
  };
}

}  // namespace

std::span<const CazmirSeriesRow> CazmirSeries() { return kSeries; }

const CazmirSeriesRow* FindCazmirSeries(uint32_t seriesId) {
  for (const CazmirSeriesRow& row : kSeries)
    if (row.seriesId == seriesId) return &row;
  return nullptr;
}

const TazrenGroup& CazmirGroup(uint32_t seriesId) {
  const CazmirSeriesRow* row = FindCazmirSeries(seriesId);
  const std::string_view family = row ? row->adapterFamily : "Grizvo";
  if (family == "Balqor") return kBalqor;
  if (family == "Zymvex") return kZymvexGroup;
  return kGrizvoGroup;
}

std::span<const SeriesPartGroups> CazmirPartGroups() {
  // The part-size popups: the small parts, then the large ones, the first
  // marked when the window opens and the confirmed one after.
  static const std::vector<SeriesPartGroups> groups = {
      {kSeriesNaxvol, 168, 0, true, 2, {{0, 0, kNaxvol}, {0, 0, kNaxvolLarge}}},
      {kSeriesRozvelin, 265, 0, true, 2, {{0, 0, kNaxvol}, {0, 0, kNaxvolLarge}}},
  };
  return groups;
}

std::span<const RegionRow> CazmirRegions() { return kRegions; }
std::span<const RegionRow> CazmirPortRegions() { return kPortRegions; }

const FamilyKeys& CazmirKeys(uint32_t seriesId) {
  switch (seriesId) {
    case kSeriesBovzenar:
    case kSeriesBextoral:
      return kBalqorKeys;
    case kSeriesDulzeran:
    case kSeriesElzara:
      return kDovrexKeys;
    case kSeriesArgozi:
      return kZymvexKeys;
    default:
      return kGrizvoKeys;
  }
}

bool CazmirHasUniqueIds(uint32_t deviceId) {
  switch (deviceId & 0xFF00FF00u) {
    case 0x0B000700u:
    case 0x0B000A00u:
    case 0x0B000B00u:
    case 0x0B000D00u:
      return true;
    default:
      return false;
  }
}

IdentifyRecipe CazmirRecipe(uint32_t seriesId) {
  IdentifyRecipe r;
  r.prepare = [](CICE& ice, ChipLayout& out) -> std::optional<IdentifyResult> {
    const bool m23 = (ice.ReadMemWord(kCpuId) & 0xFFF0u) == kM23Part;
    out.systemBase = SystemBaseOf(m23);
    QuietCazmirWatchdog(ice, m23);
    out.uid.fill(0xFFFFFFFFu);
    out.ucid.fill(0xFFFFFFFFu);
    return std::nullopt;
  };
  r.productIdAt = kAtProbedSystemBase;
  r.openController = [](CICE& ice, const FamilyDescription&, const ChipLayout& out) {
    auto* target = dynamic_cast<CazmirTarget*>(&ice);
    if (!target) throw CICEException("The adapter object is not one of the Cazmir family.", 1);
    return IspIdReader(std::make_shared<CFlash_Balqor<CazmirTarget>>(target, out.systemBase == 0x40000000u));
  };
  r.configBase = kConfigAddress;
  r.configWords = 2;
  r.uniqueIds = UniqueIdsStep::BeforeDecode;
  r.hasUniqueIds = CazmirHasUniqueIds;
  r.decode = [](CICE&, const FamilyDescription&, const ChipIdReader*, const ChipLayout& ids,
                const std::array<uint32_t, 2>* config, ChipFlashInfo& record) {
    return DecodeCazmirPart(ids.productId, ids.partCode, config ? (*config)[0] : 0xFFFFFFFFu,
                            config ? (*config)[1] : 0xFFFFFFFFu, &record) != nullptr;
  };
  r.belongs = [seriesId](const ChipFlashInfo& record) {
    const CazmirSeriesRow* row = FindCazmirSeries(seriesId);
    return row && record.seriesIndex == row->seriesIndex;
  };
  return r;
}

IdentifyResult IdentifyCazmirChip(CICE& ice, uint32_t seriesId, ChipLayout& out,
                                  const std::array<uint32_t, 2>* config) {
  return RunIdentify(ice, FamilyDescription{}, CazmirRecipe(seriesId), out, config);
}

std::string CazmirChipInfoText(const ChipLayout& chip, uint32_t externalFlashSize, bool withIds) {
  CString text;
  FormatChipInfoText_Cazmir(text, chip.productId, chip.partCode, chip.uid.data(), chip.ucid.data(), chip.config[0],
                            chip.config[1], externalFlashSize, withIds ? 1 : 0);
  return text.str();
}

std::string CazmirExtAlgorithmName(const std::string& f, int index, const CazmirExtAlgorithmNames& names) {
  std::string name;
  if (OneOf(f, {"Travmelin", "Corzavel"})) return names.quesmarl;
  if (OneOf(f, {"Inzvoral", "Grizvo", "Solvarix", "Pexvoral"})) {
    name = names.grizvo;
    ReplaceBySpiTable(name, index);
    return name;
  }
  if (OneOf(f, {"Wizvaral", "Zervolax", "Alzovrin", "Kivrazel"})) {
    name = names.grizvo;
    ReplaceLast(name, "Grizvo", "Zervolax");
    ReplaceBySpiTable(name, index);
    return name;
  }
  if (StartsWith(f, "Naxvol") || StartsWith(f, "Rozvelin") || StartsWith(f, "Zymvex")) {
    name = names.grizvo;
    ReplaceLast(name, "Grizvo", StartsWith(f, "Zymvex") ? "Zymvex" : "Naxvol");
    static constexpr const char* kSpim[] = {"SPIFlash_SPI0Device1", "SPIFlash_SPI0Device2", "SPIM1"};
    if (index >= 0 && index < 3) ReplaceLast(name, "SPIM", kSpim[index]);
    return name;
  }
  if (f == "Dovrex") {
    name = names.dovrex;
    static constexpr const char* kSpi[] = {nullptr, "SPI1", "SPI0_NAND", "SPI1_NAND"};
    if (index >= 1 && index < 4) ReplaceLast(name, "SPI0", kSpi[index]);
    return name;
  }
  if (f == "Elzara") {
    name = names.dovrex;
    ReplaceLast(name, "Dulzeran", "Elzara");
    if (index == 1) ReplaceLast(name, "SPI0", "SPI1");
    return name;
  }
  return names.balqor;
}

uint32_t CazmirExtFlashSize(const std::string& f, int index, uint32_t record, uint32_t measured) {
  const uint32_t a = (measured & 0xFFFu) ? 0 : measured;
  const uint32_t d = record;
  const uint32_t first = d && a && a >= d ? d : a;
  const uint32_t recordOrMeasured = d ? d : a;
  if (OneOf(f, {"Pexvoral", "Grizvo"})) {
    if (index == 0 || index == 2) return a;
    if (index == 1) return recordOrMeasured;
  } else if (OneOf(f, {"Wizvaral", "Alzovrin"})) {
    if (index >= 0 && index <= 2) return a;
    if (index == 3) return recordOrMeasured;
  }
  return first;
}

SpiFlashAccess CazmirExtFlashAccess(const std::filesystem::path& algorithm, int spiIndex) {
  SpiFlashAccess access;
  access.algorithm = algorithm;
  access.keyExchange = false;
  const uint32_t function = static_cast<uint32_t>(spiIndex < 0 ? 0 : spiIndex);
  access.open = [function](CICE&, CAxf_M0& spi) {
    // The algorithm answers Init with the device it found under the interface.
    if ((spi.Init(0, 0, function) & 0xFFFFu) == 0xFFFFu) QFLOW_FAIL(IDS_CAN_NOT_DETECT_SPIFLASH_FOR_PROGRAMMING, 1);
    const uint32_t size = spi.GetFlashSize();
    if (size == 0 || (size & 0xFFFu)) QFLOW_FAIL(IDS_CAN_NOT_DETECT_SPIFLASH_FOR_PROGRAMMING, 1);
    return size;
  };
  access.exceedText = QFLOW_TEXT(IDS_EXCEED_SPIFLASH);
  // A partial erase takes whole sectors and leaves what was beside the image.
  access.keepAround = true;
  return access;
}

FamilyDescription CazmirSeriesDescription(uint32_t seriesId) {
  const TazrenGroup& group = CazmirGroup(seriesId);
  FamilyDescription d = TazrenGroupDescription(group);
  UseIdentifyRecipe(d, CazmirRecipe(seriesId));
  // Either core; the Cortex-M23 parts are told by their CPUID alone.
  d.cpuParts = {0xC200u, kM23Part};
  d.cpuProbes.clear();
  d.foreignCoreText = IDS_UNKNOWN_DEVICE;
  d.foreignCoreName = "IDS_UNKNOWN_DEVICE";
  // The probes reset the chip before each test of the link, at every clock
  // of the search: a chip its own program keeps busy answers after a reset.
  d.probeResets = true;
  // A chip of another series is asked about as a chip the connect failed on.
  d.otherSeriesAsksErase = true;
  // The window's forced erase goes round its clocks until the chip is erased
  // or the user stops it.
  d.eraseUntilStopped = true;
  const bool m23 = std::string_view(group.family) == "Zymvex";
  if (m23) {
    d.peripheralBase = 0x40000000u;
  }
  // An erase list goes to the algorithm in two calls, the second half after the first.
  d.eraseSlices = 2;
  // The on-chip algorithms keep to the RAM every part of the series has (the
  // board's flash algorithm takes the part's whole RAM).
  d.flashRamLimit = seriesId == kSeriesZervolax || seriesId == kSeriesInzvoral ? 0x1800u : 0x1000u;
  AddCazmirRules(seriesId, m23, d);
  return d;
}

namespace {

int CazmirSpiIndexOf(const FamilyJob& job) {
  const auto* choice = std::any_cast<CazmirJobChoice>(&job.family);
  return choice ? choice->spiIndex : 0;
}

// The external flash's algorithm for the chip's part and the interface.
std::string CazmirExtAlgorithmFor(const CAppConfig_All* c, const ChipLayout& chip, int index) {
  CazmirExtAlgorithmNames names;
  if (c)
    names = {c->cazmir_algorithm_ext_balqor, c->cazmir_algorithm_ext_quesmarl, c->cazmir_algorithm_ext_grizvo,
             c->cazmir_algorithm_ext_dovrex};
  const std::string family = chip.record.familyName ? chip.record.familyName : "";
  return CazmirExtAlgorithmName(family, index, names);
}

// The group's image, with the external flash's algorithm (and the external
// image, when one is selected) where the adapter can keep them: a later
// generation with an offline flash of at least 8 MiB.
void ShapeCazmirOffline(const OfflineBuild& b, TazrenOfflineInput& in) {
  RefuseOfflineDataFlashWithoutRoom(b, in);
  // The adapter's record names the series by the text its firmware knows it
  // by, not by the chip's part.
  in.partName.clear();
  in.seriesText = CazmirAdapterSeriesText(in.seriesId);
  uint32_t capacity = 0xFFFFFFFFu;
  if (b.ice && (b.generation == 1 || b.generation == 2))
    b.ice->GetAdapterInfo(link::proto::kHostBuildNumber, nullptr, nullptr, nullptr, nullptr, &capacity);
  if (capacity != 0xFFFFFFFFu && capacity >= kCazmirOfflineExtCapacity) {
    const int index = CazmirSpiIndexOf(*b.job);
    const std::string name = CazmirExtAlgorithmFor(b.settings, b.chip, index);
    CAxf_M0 ext(b.ice);
    if (name.empty() || !ext.LoadFile(ExeRelativeToAbsolute(name))) QFLOW_FAIL(IDS_CAN_NOT_PARSE_ALGORITHM, 1);
    in.externalAlgorithm = ExternalFlashAlgorithmPart(ext, in.common.randomStackSize);
    in.externalInterface = static_cast<uint32_t>(index < 0 ? 0 : index);
    in.externalRamSize = b.chip.ramSize;
  }
}

OfflinePlan PlanCazmirOffline(const TazrenGroup& group, const OfflineBuild& b) {
  return PlanTazrenGroupJob(group, b, ShapeCazmirOffline);
}

}  // namespace

std::string CazmirAdapterSeriesText(uint32_t seriesId) {
  switch (seriesId) {
    case kSeriesCadvorix:
      return "Cadvorix Series";
    case kSeriesDulzeran:
      return "Dulzeran Series";
    case kSeriesElzara:
      return "Elzara Series";
    case kSeriesXolvazen:
      return "Vexzoran Series";
    case kSeriesZervolax:
      return "Grizvo Series";
    case kSeriesNaxvol:
      return "Naxvol Series";
    case kSeriesBextoral:
      return "Bextoral Series";
    case kSeriesInzvoral:
      return "Inzvoral Series";
    case kSeriesRozvelin:
      return "Rozvelin Series";
    case kSeriesArgozi:
      return "Argozi Series";
    default:
      return "Efrazon Series";
  }
}

std::filesystem::path CazmirLogPath(int kind, const std::string& fileText, const std::filesystem::path& home) {
  const size_t slash = fileText.find_last_of("/\\");
  std::string name = fileText.substr(slash == std::string::npos ? 0 : slash + 1);
  if (const size_t dot = name.rfind('.'); dot != std::string::npos) name.erase(dot);
  if (name.empty()) return {};
  if (kind == kRegionExternalFlash) return os::ExecutableFolder() / (name + ".xlsx");
  if (home.empty()) return {};
  return home / "ProgramExcelLog" / "Quillon" / (name + ".xlsx");
}

namespace {

// What a connect looks at on the board: the external flash through its
// interface's algorithm, its size by the family's rule, and the window's span
// of it when the chip is read whole.
class CazmirRun : public BoardFlashRun {
 public:
  // An erase takes the board's flash whole (as far as the connect found it)
  // unless it goes with a write that erases in part: an erase alone, or one
  // before a write without the partial erase, and a blank check after an
  // erase alone reads it whole.
  void Prepare(FamilyRunContext& run) override {
    const ProgramOptions& o = run.request.options;
    const bool board = std::any_of(run.request.images.begin(), run.request.images.end(),
                                   [](const RegionImage& r) { return r.kind == kRegionExternalFlash; });
    eraseWhole_ = board && o.erase && (!o.program || !o.partialErase) && AtConnect().flashSize != 0;
    if (eraseWhole_ && !o.program) run.request.options.offsets[kRegionExternalFlash] = 0;
  }
  void ShapeSpiFlash(FamilyRunContext&, SpiFlashAccess& access) override {
    if (eraseWhole_ && access.kind == kRegionExternalFlash) access.eraseDevice = AtConnect().flashSize;
  }
  // Every verify of a file's image adds a row to that file's programming log.
  void Verified(FamilyRunContext& run, const VerifyResult& result) override {
    const auto region = std::find_if(run.job.regions.begin(), run.job.regions.end(),
                                     [&](const JobRegion& r) { return r.kind == result.kind; });
    if (region == run.job.regions.end()) return;
    AddLogRow(run, *region, result);
    const auto* choice = std::any_cast<CazmirJobChoice>(&run.job.family);
    if (result.matched && result.kind == kRegionExternalFlash && choice && choice->largeImage)
      run.events.Tell(QFLOW_TEXT(IDS_FILE_MATCH_MSG), Icon::None);
  }

 protected:
  uint32_t ReadSizeOf(const FamilyJob& job) const override {
    const auto* choice = std::any_cast<CazmirJobChoice>(&job.family);
    return choice ? choice->readSize : 0;
  }
  // The family's rule weighs the measure against the part record's size.
  uint32_t FlashSizeOf(const ChipLayout& chip, const FamilyJob& job, uint32_t measured) const override {
    const std::string family = chip.record.familyName ? chip.record.familyName : "";
    return CazmirExtFlashSize(family, CazmirSpiIndexOf(job), chip.record.externalFlashSize, measured);
  }

 private:
  static void AddLogRow(FamilyRunContext& run, const JobRegion& region, const VerifyResult& result) {
    const std::filesystem::path& home = run.session.userHome;
    const std::filesystem::path path = CazmirLogPath(result.kind, region.file, home.empty() ? os::HomeFolder() : home);
    if (path.empty()) return;
    if (ProgramLog::Create(path)) run.events.Trace("create xlsx file success.");
    ProgramLog log;
    if (!log.Open(path)) return;
    char checksum[16];
    std::snprintf(checksum, sizeof checksum, "0x%04X", result.sum);
    log.AddRow(result.matched ? 0 : 1, checksum, 0, result.matched ? std::string() : result.failure);
    log.EndRow();
  }

  bool eraseWhole_ = false;
};

}  // namespace

uint32_t CazmirReadSpan(uint32_t start, uint32_t length, uint32_t flashSize) {
  return BoardFlashReadSpan(start, length, flashSize);
}

const CazmirConnectFindings* CazmirAtConnect(const FamilyRun& steps) {
  return dynamic_cast<const CazmirRun*>(&steps) ? BoardFlashAtConnect(steps) : nullptr;
}

FamilyHooks CazmirHooks(uint32_t seriesId) {
  FamilyHooks h;
  h.chipFollowsRun = true;
  // The Options dialog follows the audio chips' rules (their chip type and
  // the series' variant), whichever adapter class reaches the series.
  h.optionChipType = kCazmirOptionChipType;
  if (const CazmirSeriesRow* row = FindCazmirSeries(seriesId)) h.optionVariant = row->optionVariant;
  // Every part reaches the board's external flash through its interface's
  // algorithm: the row is offered whatever the part's memory map.
  h.spiFlashOnEveryPart = true;
  // The board flash's algorithm follows the identified part: one that does not
  // load fails the connect as the link would.
  h.boardAlgorithmCheck = FamilyHooks::BoardAlgorithmCheck::AfterIdentify;
  const TazrenGroup* group = &CazmirGroup(seriesId);
  h.planOffline = [group](const OfflineBuild& b) { return PlanCazmirOffline(*group, b); };
  h.run = [] { return std::make_unique<CazmirRun>(); };
  h.spiFlash = [](const CAppConfig_All* c, const ChipLayout& chip, const FamilyJob& job) {
    const int index = CazmirSpiIndexOf(job);
    const std::string name = CazmirExtAlgorithmFor(c, chip, index);
    SpiFlashAccess access = CazmirExtFlashAccess(
        name.empty() ? std::filesystem::path() : std::filesystem::path(ExeRelativeToAbsolute(name)), index);
    access.ramSize = chip.ramSize;
    // The adapter's own SPI access serves the transfers where it has one: by
    // its named modes when the part says so, else the unnamed ones after the
    // algorithm readied the interface; the algorithm when none opens.
    access.adapterModes = true;
    access.unnamedAdapterModes = chip.record.externalFlashAccess == 0;
    return access;
  };
  return h;
}

}  // namespace quillon::flows
