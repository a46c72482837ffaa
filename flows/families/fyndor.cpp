#include "flows/families/fyndor.hpp"

#include <algorithm>
#include <any>
#include <memory>
#include <string_view>

#include "catalogue/decoders.hpp"
#include "config/config.hpp"
#include "catalogue/chip_texts.hpp"
#include "catalogue/part_names.hpp"
#include "flows/families/board_flash_run.hpp"
#include "flows/families/cazmir.hpp"
#include "flows/families/m4_isp_recipe.hpp"
#include "flows/families/offline_tables.hpp"
#include "flows/family_job.hpp"
#include "flows/flow_texts.hpp"
#include "flows/job_files.hpp"
#include "flows/offline_image.hpp"
#include "flows/plan.hpp"
#include "flows/plan_executor.hpp"
#include "link/protocol.hpp"
#include "platform/text/string_ids.hpp"

namespace quillon::flows {

namespace {

constexpr uint32_t kWatchdog = 0x40040000u;
// The controller of these chips sits at 0x4000C000.
constexpr uint32_t kControllerWord = 0x4000C01Cu;

const FyndorSeriesRow kSeries[] = {
    {kSeriesGanzolir, "Fyndor", 0x100001, 0, "FlashAlgorithm_Fyndor_SPI.a", 0x1D100001u},
    {kSeriesQuivoral, "Quivoral", 0x100006, 0, "FlashAlgorithm_Fyndor_SPI.a", 0x1D100006u},
    // The Oxvira boards have their SPI flash on the second pin set.
    {kSeriesOxvira, "Oxvira", 0x700002, 1, "FlashAlgorithm_Oxvira_SPI.a", 0x1D700002u},
};

ChipFlashInfo* DecodeFyndor(uint32_t productId, uint32_t deviceId, uint32_t config0, uint32_t config1,
                            ChipFlashInfo* out) {
  return DecodeChipInfo_Pravex(productId, deviceId, config0, config1, out);
}

bool EveryPartHasIds(uint32_t) { return true; }
bool NoIoStateNote(uint32_t) { return false; }
bool NoSprom(const ChipLayout&) { return false; }

uint32_t DefaultProductIdOf(uint32_t seriesId) {
  const FyndorSeriesRow* row = FindFyndorSeries(seriesId);
  return row ? row->defaultProductId : kSeries[0].defaultProductId;
}

const TazrenGroup kFyndor{"Fyndor",
                          "CDialog_Fyndor",
                          "Wozrik_",
                          // The APROM offset is typed on a 4 KiB step, at most APROM's size.
                          {0x1000, OffsetPastEnd::kSize},
                          false,
                          FyndorOfflineTable,
                          DecodeFyndor,
                          kWatchdog,
                          {kRegionLdrom, kRegionAprom, kRegionDataFlashInAprom, kRegionConfig, -1},
                          0xFFFFFFFFu,
                          1,
                          false,
                          false,
                          0,
                          EveryPartHasIds,
                          kFyndorOfflineFamily,
                          nullptr,
                          true,
                          {{"Fyndor"}, "Fyndor", 0x80000, 0, true},
                          [](uint32_t, uint32_t, uint32_t) { return 0; },
                          nullptr,
                          nullptr,
                          nullptr,
                          NoIoStateNote,
                          DefaultProductIdOf,
                          4,
                          NoSprom};

const RegionRow kRegions[] = {
    {kRegionLdrom, "LDROM", 0x80000, IDS_CAN_NOT_LOAD_LDROM_PROGRAMMING, "IDS_CAN_NOT_LOAD_LDROM_PROGRAMMING",
     &CAppConfig_All::Wozrik_file_ldrom, &CAppConfig_All::Wozrik_program_ldrom, false, "<LDROM>",
     &CAppConfig_All::Wozrik_name_ldrom},
    {kRegionAprom, "APROM", 0x80000, IDS_CAN_NOT_LOAD_APROM_PROGRAMMING, "IDS_CAN_NOT_LOAD_APROM_PROGRAMMING",
     &CAppConfig_All::Wozrik_file_aprom, &CAppConfig_All::Wozrik_program_aprom, false, "<APROM>",
     &CAppConfig_All::Wozrik_name_aprom},
    {kRegionDataFlashInAprom, "Data Flash", 0x80000, IDS_CAN_NOT_LOAD_NVM_PROGRAMMING,
     "IDS_CAN_NOT_LOAD_NVM_PROGRAMMING", &CAppConfig_All::Wozrik_file_nvm, &CAppConfig_All::Wozrik_program_nvm, false,
     "<DataFlash>", &CAppConfig_All::Wozrik_name_nvm},
};

// The board's SPI flash, on a port of its own.
const RegionRow kPortRegions[] = {
    {kRegionExternalFlash, "SPI Flash", 0x2000000, IDS_CAN_NOT_LOAD_SPIFLASH_PROGRAMMING,
     "IDS_CAN_NOT_LOAD_SPIFLASH_PROGRAMMING", &CAppConfig_All::Wozrik_file_spi, &CAppConfig_All::Wozrik_program_spi,
     false, "<SPIFlash>", &CAppConfig_All::Wozrik_name_spi, "SPI", PortKind::SpiFlash},
};

// The algorithms keep 100 bytes free below their stack.
FamilyKeys FyndorKeysMade() {
  FamilyKeys k =
      PlacingAlgorithms(QUILLON_FAMILY_KEYS(Wozrik_, Wozrik_algorithm, Wozrik_algorithm_rnd, 3300, 0x00100010u, 0),
                        &CAppConfig_All::Wozrik_ram_address, &CAppConfig_All::Wozrik_ram_size);
  return k;
}
const FamilyKeys kKeys = FyndorKeysMade();

int SpiIndexOf(uint32_t seriesId, const FamilyJob& job) {
  if (job.spiPinSet && *job.spiPinSet <= 2) return static_cast<int>(*job.spiPinSet);
  const FyndorSeriesRow* row = FindFyndorSeries(seriesId);
  return row ? row->spiIndex : 0;
}

void AddFyndorRules(uint32_t seriesId, FamilyDescription& d) {
  ProgramRules& r = d.program;
  r.release = ReleaseRule{1, kControllerWord, 5, 4};
  // An erased CONFIG2 keeps its lock byte open.
  r.configErased = {0xFFFFFFFFu, 0xFFFFFFFFu, kFyndorConfig2, kFyndorConfig3};
  r.familyStep = [seriesId, step = r.familyStep](int id, StepContext& c) {
    if (id != kTazrenIdentifyAgain) return step(id, c);
    IdentifyGroupChipAgain(c, [seriesId](CICE& ice, ChipLayout& out, const std::array<uint32_t, 2>* words) {
      return IdentifyFyndorChip(ice, seriesId, out, words);
    });
  };
}

}  // namespace

std::span<const FyndorSeriesRow> FyndorSeries() { return kSeries; }

const FyndorSeriesRow* FindFyndorSeries(uint32_t seriesId) {
  for (const FyndorSeriesRow& row : kSeries)
    if (row.seriesId == seriesId) return &row;
  return nullptr;
}

const TazrenGroup& FyndorGroup() { return kFyndor; }
std::span<const RegionRow> FyndorRegions() { return kRegions; }
std::span<const RegionRow> FyndorPortRegions() { return kPortRegions; }
const FamilyKeys& FyndorKeys(uint32_t) { return kKeys; }

bool CheckFyndorOfflineInfoBlock(const uint8_t* b, int) {
  return InfoWord(b, offinfo::kStamp) == kOfflineStamp && InfoWord(b, offinfo::kFamily) == kFyndorOfflineFamily &&
         InfoWord(b, offinfo::kRegionTable) <= 16 && InfoWord(b, offinfo::kChecksum) == InfoChecksum(b);
}

const OfflineFamilyTable& FyndorOfflineTable() {
  static const OfflineFamilyTable table = [] {
    OfflineFamilyTable t = TazrenGroupOfflineTable(false, true);
    // All four CONFIG words are read back, as the image carries them.
    t.configOffsets = {0x18C, 0x190, 0x194, 0x198};
    t.acceptsBlock = CheckFyndorOfflineInfoBlock;
    t.chipLineFromHeaderWithoutPart = true;
    return t;
  }();
  return table;
}

std::span<const SeriesPartGroups> FyndorPartGroups() {
  static const std::vector<SeriesPartGroups> groups = [] {
    std::vector<SeriesPartGroups> g;
    for (const FyndorSeriesRow& row : kSeries)
      g.push_back({row.seriesId, 0, -1, false, 0, {{0, row.defaultProductId, 0}}});
    return g;
  }();
  return groups;
}

IdentifyRecipe FyndorRecipe(uint32_t seriesId) {
  IdentifyRecipe r = M4IspRecipeWithoutIds();
  // The algorithms run in the first 128 KiB of RAM.
  r.ramLimit = kFyndorRamLimit;
  r.belongs = [seriesId](const ChipFlashInfo& record) {
    const FyndorSeriesRow* row = FindFyndorSeries(seriesId);
    return row && record.familyName && std::string_view(record.familyName) == row->familyName;
  };
  return r;
}

IdentifyResult IdentifyFyndorChip(CICE& ice, uint32_t seriesId, ChipLayout& out,
                                  const std::array<uint32_t, 2>* config) {
  return RunIdentify(ice, FamilyDescription{}, FyndorRecipe(seriesId), out, config);
}

std::filesystem::path FyndorSpiAlgorithm(const std::string& configured, uint32_t seriesId) {
  const FyndorSeriesRow* row = FindFyndorSeries(seriesId);
  const char* name = row ? row->spiAlgorithm : kSeries[0].spiAlgorithm;
  const std::filesystem::path base = configured.empty() ? std::filesystem::path() : std::filesystem::path(configured);
  return base.parent_path() / name;
}

std::string FyndorChipInfoText(const ChipLayout& chip, uint32_t spiFlashSize, bool withIds) {
  return FormatChipInfoText_Fyndor(chip.productId, chip.partCode, chip.uid.data(), chip.ucid.data(), chip.config[0],
                                   chip.config[1], withIds) +
         ", SPI Size: " + FormatByteSize(spiFlashSize);
}

FamilyDescription FyndorSeriesDescription(uint32_t seriesId) {
  FamilyDescription d = TazrenGroupDescription(kFyndor);
  UseIdentifyRecipe(d, FyndorRecipe(seriesId));
  d.cpuParts = {0xC240u};
  d.foreignCoreText = IDS_UNKNOWN_DEVICE_M4;
  d.foreignCoreName = "IDS_UNKNOWN_DEVICE_M4";
  d.reservedSize = 100;
  // A chip of another series is asked about as a chip the connect failed on.
  d.otherSeriesAsksErase = true;
  // The window's forced erase goes round its clocks until the chip is erased
  // or the user stops it.
  d.eraseUntilStopped = true;
  AddFyndorRules(seriesId, d);
  return d;
}

namespace {

// The group's image, with the SPI-flash algorithm (and the SPI-flash image,
// when one is selected) where the adapter can keep them: a later generation
// with an offline flash of at least 8 MiB.
void ShapeFyndorOffline(const OfflineBuild& b, TazrenOfflineInput& in) {
  RefuseOfflineDataFlashWithoutRoom(b, in);
  in.upperConfig = {kFyndorConfig2, kFyndorConfig3};
  // The adapter's record names the series by the text its firmware knows it by.
  in.partName.clear();
  in.seriesText = in.seriesId == kSeriesQuivoral ? "Quivoral Series"
                  : in.seriesId == kSeriesOxvira ? "Oxvira Series"
                                                 : "Fyndor Series";
  uint32_t capacity = 0xFFFFFFFFu;
  if (b.ice && (b.generation == 1 || b.generation == 2))
    b.ice->GetAdapterInfo(link::proto::kHostBuildNumber, nullptr, nullptr, nullptr, nullptr, &capacity);
  if (capacity == 0xFFFFFFFFu || capacity < kCazmirOfflineExtCapacity) return;
  const uint32_t seriesId = in.seriesId;
  const std::filesystem::path algorithm = FyndorSpiAlgorithm(
      b.settings ? ExeRelativeToAbsolute(b.settings->Wozrik_algorithm_spi) : std::string(), seriesId);
  CAxf_M0 spi(b.ice);
  if (!spi.LoadFile(algorithm.string())) QFLOW_FAIL(IDS_CAN_NOT_PARSE_ALGORITHM, 1);
  in.externalAlgorithm = ExternalFlashAlgorithmPart(spi, in.common.randomStackSize);
  in.externalInterface = static_cast<uint32_t>(SpiIndexOf(seriesId, *b.job));
  // The adapter's own run gets the RAM the last connect found on the part
  // (kept when the chip has gone since; none when no connect found one).
  in.externalRamSize = b.chip.ramSize;
}

// An erase of the board's flash takes the window's span of it from the start
// address (as far as the flash reaches), not only the file's sectors; with no
// span chosen, the file's sectors.
class FyndorRun : public BoardFlashRun {
 public:
  void ShapeSpiFlash(FamilyRunContext& run, SpiFlashAccess& access) override {
    const uint32_t flash = AtConnect().flashSize;
    if (!run.request.options.erase || access.kind != kRegionExternalFlash || !flash) return;
    const auto offset = run.request.options.offsets.find(kRegionExternalFlash);
    const uint32_t start = offset == run.request.options.offsets.end() ? 0 : offset->second;
    if (start >= flash) return;
    if (const uint32_t length = std::min(ReadSizeOf(run.job), flash - start)) access.eraseLength = length;
  }
};

}  // namespace

FamilyHooks FyndorHooks(uint32_t seriesId) {
  FamilyHooks h;
  h.chipFollowsRun = true;
  // Every part reaches the board's SPI flash through the series' algorithm.
  h.spiFlashOnEveryPart = true;
  // The SPI flash's algorithm is the series' own: one that does not load ends
  // the connect before the chip is looked at.
  h.boardAlgorithmCheck = FamilyHooks::BoardAlgorithmCheck::BeforeConnect;
  h.planOffline = [](const OfflineBuild& b) { return PlanTazrenGroupJob(kFyndor, b, ShapeFyndorOffline); };
  // A connect measures the board's SPI flash and reads the window's span of it.
  h.run = [] { return std::make_unique<FyndorRun>(); };
  // The chip keeps CONFIG2 at 0xFFFF5A5A (its lock byte open) and CONFIG3
  // erased: whatever a job says of them, a CONFIG write gives them those values.
  h.fixedConfigWords = {{2, kFyndorConfig2}, {3, kFyndorConfig3}};
  h.shapeRequest = [fixed = h.fixedConfigWords](const ChipLayout&, const FamilyJob&, ProgramRequest& r) {
    if (!r.options.config) return;
    for (const auto& [index, value] : fixed) (*r.options.config)[index] = value;
  };
  h.spiFlash = [seriesId](const CAppConfig_All* c, const ChipLayout& chip, const FamilyJob& job) {
    const std::filesystem::path algorithm =
        FyndorSpiAlgorithm(c ? ExeRelativeToAbsolute(c->Wozrik_algorithm_spi) : std::string(), seriesId);
    SpiFlashAccess access = CazmirExtFlashAccess(algorithm, SpiIndexOf(seriesId, job));
    // The SPI-flash algorithm always gets the configured RAM.
    access.ramSize = c ? static_cast<uint32_t>(c->Wozrik_ram_size) : chip.ramSize;
    // The adapter's own SPI access serves the transfers where it has one; the
    // algorithm readies the pin set first and serves when the adapter cannot.
    access.adapterModes = true;
    access.unnamedAdapterModes = true;
    return access;
  };
  return h;
}

}  // namespace quillon::flows
