#include "flows/families/sylvex.hpp"

#include <algorithm>
#include <bit>

#include "catalogue/lookup.hpp"
#include "drivers/axf.hpp"
#include "drivers/family_target.hpp"
#include "drivers/flash_isp.hpp"
#include "flows/families/sylvex_offline.hpp"
#include "flows/family_job.hpp"
#include "flows/identify_recipe.hpp"
#include "flows/plan.hpp"
#include "flows/session.hpp"
#include "flows/spi_flash.hpp"
#include "drivers/family_target.hpp"
#include "drivers/flash_isp.hpp"
#include "link/ice_m0.hpp"
#include "link/ice_m4.hpp"
#include "platform/text/string_ids.hpp"

namespace quillon::flows {
namespace {

// The Quorvane chips are Rizvol chips to the adapter, the Wiltrax chips Crozen ones.
const SylvexSeriesRow kRows[] = {
    {kSeriesSylvex, "Sylvex", 0x24, "Sylvex", 0x01130000u, 0x4F93, 0x1002, true},
    {kSeriesBrixol, "Brixol", 0x30, "Brixol", 0x015A2000u, 0x5833, 0x1002, true},
    {kSeriesRizvol, "Rizvol", 0x31, "Rizvol", 0x01130600u, 0x5941, 0x1002, true},
    {kSeriesQuorvane, "Quorvane", 0x41, "Rizvol", 0x01191600u, 0x6042, 0x1002, true},
    {kSeriesCrozen, "Crozen", 0x43, "Crozen", 0x03202000u, 0x7970, 0x0802, true},
    {kSeriesWiltrax, "Wiltrax", 0x4C, "Crozen", 0x06202000u, 0x7970, 0x0802, true},
    {kSeriesOrzmel, "Orzmel", 0x5C, "Orzmel", 0x03200000u, 0x7F42, 0x1002, false},
};

// One row per region file of the window, in the order of its files: APROM, data
// flash, LDROM, SPROM, APROM bank 1.
const RegionRow kRegions[] = {
    {kRegionAprom, "APROM", 0x100000, IDS_CAN_NOT_LOAD_APROM_PROGRAMMING, "IDS_CAN_NOT_LOAD_APROM_PROGRAMMING",
     &CAppConfig_All::axmoor_file_aprom, &CAppConfig_All::axmoor_program_aprom, true, "<APROM>",
     &CAppConfig_All::axmoor_name_aprom},
    {kRegionDataFlash, "Data Flash", 0x80000, IDS_CAN_NOT_LOAD_NVM_PROGRAMMING, "IDS_CAN_NOT_LOAD_NVM_PROGRAMMING",
     &CAppConfig_All::axmoor_file_nvm, &CAppConfig_All::axmoor_program_nvm, false, "<DATA>",
     &CAppConfig_All::axmoor_name_nvm, "DATA"},
    {kRegionLdrom, "LDROM", 0x2000, IDS_CAN_NOT_LOAD_LDROM_PROGRAMMING, "IDS_CAN_NOT_LOAD_LDROM_PROGRAMMING",
     &CAppConfig_All::axmoor_file_ldrom, &CAppConfig_All::axmoor_program_ldrom, false, "<LDROM>",
     &CAppConfig_All::axmoor_name_ldrom},
    {kRegionSprom, "SPROM", 0x800, IDS_CAN_NOT_LOAD_SPROM_PROGRAMMING, "IDS_CAN_NOT_LOAD_SPROM_PROGRAMMING",
     &CAppConfig_All::axmoor_file_sprom, &CAppConfig_All::axmoor_program_sprom, false, "<SPROM>",
     &CAppConfig_All::axmoor_name_sprom},
    {kRegionAprom1, "APROM BANK1", 0x80000, IDS_CAN_NOT_LOAD_APROM_PROGRAMMING, "IDS_CAN_NOT_LOAD_APROM_PROGRAMMING",
     &CAppConfig_All::axmoor_file_aprom_bank1, &CAppConfig_All::axmoor_program_aprom_bank1, true, "<APROM BANK1>",
     &CAppConfig_All::axmoor_name_aprom_bank1},
};

// Regions beside the chip's flash, each on its own port.
const RegionRow kSylvexPortRegions[] = {
    // The board's SPI flash of the Sylvex series: "SPI_Flash.ini" names its file
    // and algorithm, not the settings.
    {kRegionExternalFlash, "SPI flash", 0x2000000, IDS_CAN_NOT_LOAD_SPIFLASH_PROGRAMMING,
     "IDS_CAN_NOT_LOAD_SPIFLASH_PROGRAMMING", nullptr, nullptr, false, nullptr, nullptr, nullptr, PortKind::SpiFlash},
};

// The settings block of the group; the Cortex-M23 series run their own
// algorithms. 1.8 to 5.0 V, and the supply may stay off.
const FamilyKeys kKeys =
    QUILLON_FAMILY_KEYS(axmoor_, TavrelM0_algorithm, TavrelM0_algorithm_rnd, 3300, 0x100010, 0x0100000Fu);
const FamilyKeys kKeysM23 =
    QUILLON_FAMILY_KEYS(axmoor_, TavrelM23_algorithm, TavrelM23_algorithm_rnd, 3300, 0x100010, 0x0100000Fu);

// A Lyxen part ('J') of the Crozen series runs the Lyxen algorithms.
const VariantAlgorithms kCrozenVariants[] = {
    {'J', &CAppConfig_All::lyxen_algorithm, &CAppConfig_All::lyxen_algorithm_rnd},
};

}  // namespace

IdentifyRecipe TavrelIspRecipe(std::function<bool(const ChipFlashInfo&)> ours, int bank1) {
  IdentifyRecipe r;
  r.readControllerStatus = true;
  // The controller's access is the adapter object's core.
  r.openController = [](CICE& ice, const FamilyDescription& d, const ChipLayout&) {
    using M4 = drivers::FamilyTarget<CICE_M4_Cache>;
    using M0 = drivers::FamilyTarget<CICE_M0_Cache>;
    if (auto* m4 = dynamic_cast<M4*>(&ice))
      return IspIdReader(std::make_shared<CFlash_Tavrel<M4>>(m4, d.peripheralBase, d.controllerOffset, 64));
    auto* m0 = dynamic_cast<M0*>(&ice);
    if (!m0) throw CICEException("The adapter object is not one of the family's.", 1);
    return IspIdReader(std::make_shared<CFlash_Tavrel<M0>>(m0, d.peripheralBase, d.controllerOffset, 64));
  };
  r.decode = [bank1](CICE&, const FamilyDescription& d, const ChipIdReader*, const ChipLayout& ids,
                     const std::array<uint32_t, 2>* config, ChipFlashInfo& record) {
    // The second lookup places the data flash and bank 1 by the CONFIG words,
    // and splits the APROM as the family's bank-1 choice asks.
    const int split = bank1 || d.lookupBank1 ? 1 : 0;
    return LookupPartInfo(ids.productId, ids.partCode, config ? (*config)[0] : 0xFFFFFFFFu,
                          config ? (*config)[1] : 0xFFFFFFFFu, config ? split : 0, &record, d.checkPid) == 0;
  };
  r.belongs = std::move(ours);
  r.configFromRecord = true;
  r.configWordsOf = [](const ChipFlashInfo& first) { return first.config.size >= 12 ? 3u : 2u; };
  r.afterConfig = [](CICE&, const FamilyDescription& d, const ChipIdReader& reader, const ChipFlashInfo& first,
                     ChipLayout& out) {
    const uint32_t words = first.config.size >= 12 ? 3 : 2;
    out.configArea.clear();
    if (d.connectConfigWords) {
      out.configArea.assign(static_cast<size_t>(std::bit_width(d.connectConfigWords)), 0xFFFFFFFFu);
      for (uint32_t i = 0; i < out.configArea.size(); ++i) {
        if (!(d.connectConfigWords & (1u << i))) continue;
        out.configArea[i] = i < words ? out.config[i] : reader.word(first.config.base + 4 * i);
      }
    }
    out.ramSize = first.ramSize;
  };
  r.take = [](CICE&, const FamilyDescription&, const ChipIdReader*, ChipFlashInfo& record, ChipLayout& out) {
    out.record = record;
    LayoutFromRecord(record, out);
  };
  r.uniqueIds = UniqueIdsStep::Last;
  return r;
}

const SylvexSeriesRow* FindSylvexSeries(int seriesId) {
  for (const auto& r : kRows)
    if (r.seriesId == seriesId) return &r;
  return nullptr;
}

const drivers::FamilyTraits& SylvexChipFacts(const SylvexSeriesRow& row) {
  return drivers::FamilyTraitsOf(row.chipFacts);
}

std::span<const RegionRow> SylvexRegions() { return kRegions; }
std::span<const RegionRow> SylvexPortRegions() { return kSylvexPortRegions; }

const FamilyKeys& SylvexKeys(uint32_t seriesId) {
  switch (seriesId) {
    case kSeriesCrozen:
    case kSeriesWiltrax:
    case kSeriesOrzmel:
      return kKeysM23;
    default:
      return kKeys;
  }
}

std::span<const VariantAlgorithms> SylvexVariants(uint32_t seriesId) {
  if (seriesId == kSeriesCrozen) return kCrozenVariants;
  return {};
}

FamilyDescription SylvexSeriesDescription(uint32_t seriesId) { return SylvexDescription(static_cast<int>(seriesId)); }

namespace {

// The Sylvex series' connect step: whether the SPI-flash algorithm the job
// names loads, which tells whether there is board-flash work at all. A Start
// that programs the flash loads it again.
class SylvexRun : public FamilyRun {
 public:
  void Connected(FamilyConnectContext& connect) override {
    spiAlgorithmLoads_ = false;
    CICE* ice = connect.session.ice.get();
    const FamilyJob& job = connect.job;
    if (!ice || !job.spiFlash || job.spiFlash->algorithm.empty()) return;
    try {
      CAxf_M0 runner(ice);
      spiAlgorithmLoads_ = runner.LoadFile(job.spiFlash->algorithm);
    } catch (const CICEException&) {
      // Not taken: no SPI-flash work; a lost link is the connected state's to find.
    }
  }
  bool SpiAlgorithmLoads() const { return spiAlgorithmLoads_; }

 private:
  bool spiAlgorithmLoads_ = false;
};

}  // namespace

bool SylvexSpiAlgorithmLoaded(const FamilyRun& steps) {
  const auto* run = dynamic_cast<const SylvexRun*>(&steps);
  return run && run->SpiAlgorithmLoads();
}

FamilyHooks SylvexHooks(uint32_t seriesId) {
  const SylvexSeriesRow* row = FindSylvexSeries(static_cast<int>(seriesId));
  if (!row) row = FindSylvexSeries(kSeriesSylvex);
  FamilyHooks h;
  h.imageFileRefusesSerialAndLimits = true;
  // An adapter lost while the window opens it, reads its data or waits for a
  // chip is sought again without a word; a batch ends disconnected instead.
  h.lostAdapterSoughtQuietly = true;
  h.lostAdapterQuietlyEndsBatch = true;
  h.jobLayout = SylvexJobLayout;
  h.planOffline = [](const OfflineBuild& b) { return PlanSylvexGroupJob(b); };
  // After programming the chip stays open only with the series' CONFIG0 bits set
  // (and the CONFIG2 lock byte open where the series has one).
  const uint32_t mask = row->lockMask;
  const bool byConfig2 = row->lockByConfig2;
  h.lockedAfterProgram = [mask, byConfig2](const std::array<uint32_t, 4>& c) {
    return (c[0] & mask) != mask || (byConfig2 && (c[2] & 0x5Au) != 0x5Au);
  };
  if (row->seriesId == kSeriesSylvex) h.run = [] { return std::make_unique<SylvexRun>(); };
  if (row->seriesId == kSeriesSylvex)
    h.spiFlash = [](const CAppConfig_All*, const ChipLayout&, const FamilyJob& job) {
      // The algorithm is the one "SPI_Flash.ini" names (ProgramAlgorithm).
      if (!job.spiFlash || job.spiFlash->algorithm.empty())
        throw CICEException("No SPI flash algorithm: \"SPI_Flash.ini\" names it (ProgramAlgorithm).", 1);
      SpiFlashAccess access;
      access.algorithm = job.spiFlash->algorithm;
      return access;
    };
  switch (row->seriesId) {
    case kSeriesBrixol:
    case kSeriesWiltrax:
      h.newAdapter = [] { return std::make_unique<CICE_Brixol<CICE_M0_Cache>>(); };
      break;
    case kSeriesRizvol:
    case kSeriesQuorvane:
      h.newAdapter = [] { return std::make_unique<CICE_Rizvol<CICE_M0_Cache>>(); };
      break;
    case kSeriesCrozen:
      h.newAdapter = [] { return std::make_unique<CICE_Crozen<CICE_M0_Cache>>(); };
      break;
    case kSeriesOrzmel:
      h.newAdapter = [] {
        auto ice = std::make_unique<CICE_Orzmel<CICE_M0_Cache>>();
        ice->SetPeripheralBase(0x50000000u);
        return ice;
      };
      break;
    default:
      h.newAdapter = [] { return std::make_unique<CICE_Sylvex<CICE_M0_Cache>>(); };
      break;
  }
  return h;
}

ChipLayout SylvexJobLayout(const FamilyDescription& d, const ChipLayout& chip, const FamilyJob& job) {
  ChipLayout layout = chip;
  if (!layout.productId) return layout;
  std::array<uint32_t, 4> config = chip.config;
  config[3] = 0xFFFFFFFFu;
  if (job.config)
    config = *job.config;
  else if (!job.partialErase)
    config = {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFF5Au, 0xFFFFFFFFu};  // as the chip erase leaves them
  const bool bank1 =
      std::any_of(job.regions.begin(), job.regions.end(), [](const JobRegion& r) { return r.kind == kRegionAprom1; });
  ChipFlashInfo record{};
  if (LookupPartInfo(layout.productId, layout.partCode, config[0], config[1], bank1 ? 1 : 0, &record, d.checkPid) ==
      0) {
    LayoutFromRecord(record, layout);
    layout.record = record;
  }
  return layout;
}

void LayoutFromRecord(const ChipFlashInfo& record, ChipLayout& layout) {
  const uint32_t page = 1u << record.pageExp;
  const uint32_t page2 = 1u << record.dataFlash2PageExp;
  layout.regions = {
      {kRegionAprom, record.aprom.base, record.aprom.size, page},
      {kRegionAprom1, record.apromBank1.base, record.apromBank1.size, page},
      {kRegionDataFlashInAprom, record.dataFlash.base, record.dataFlash.size, page},
      {kRegionLdrom, record.ldrom.base, record.ldrom.size, page},
      {kRegionSprom, record.sprom[0].base, record.sprom[0].size, page},
      {kRegionConfig, record.config.base, record.config.size, page},
      {kRegionDataFlash, record.dataFlash2.base, record.dataFlash2.size, page2},
  };
}

FamilyDescription SylvexDescription(int seriesId, bool bank1) {
  const SylvexSeriesRow* row = FindSylvexSeries(seriesId);
  if (!row) row = FindSylvexSeries(kSeriesSylvex);
  FamilyDescription d;
  const drivers::FamilyTraits& facts = SylvexChipFacts(*row);
  d.family = row->name;
  d.settingsPrefix = "axmoor_";
  d.chipType = facts.chipType;
  d.peripheralBase = facts.peripheralBase;
  d.cpuParts = {0xC200u, 0xC240u, 0xD200u};
  if (row->seriesId == kSeriesOrzmel)
    d.watchdogWrites = {{0x4008, 0x5AA5}, {0x4000, 0x0700}};
  else
    d.watchdogWrites = {{0x40008, 0x5AA5}, {0x40000, 0x0800}};
  const uint8_t code = row->seriesCode;
  const int b1 = bank1 ? 1 : 0;
  UseIdentifyRecipe(d, TavrelIspRecipe([code](const ChipFlashInfo& r) { return r.seriesCode == code; }, b1));
  // Without a chip the part's own record places the regions; a part of another
  // series is not the window's.
  d.partLayout = [code](uint32_t productId, uint32_t partCode, int checkPid, ChipLayout& out) {
    ChipFlashInfo record{};
    if (LookupPartInfo(productId, partCode, 0xFF, 0xFFFFFFFFu, 0, &record, checkPid) != 0 || record.seriesCode != code)
      return false;
    out.record = record;
    out.ramSize = record.ramSize;
    LayoutFromRecord(record, out);
    return true;
  };
  const bool byConfig2 = row->lockByConfig2;
  // At connect the chip refuses the debugger when CONFIG0 bit 1 is clear or the
  // CONFIG2 lock byte is not open.
  d.isLocked = [byConfig2](const std::array<uint32_t, 4>& c) {
    return (c[0] & 0x2u) == 0 || (byConfig2 && (c[2] & 0x5Au) != 0x5Au);
  };
  // A SPROM closed by its last byte is secured by the controller right after
  // it was programmed and verified.
  const uint32_t spromSecurity = d.peripheralBase + d.controllerOffset + 0x40;
  d.program.adjust = [spromSecurity](ProgramPlan& plan, const ProgramOptions& o) {
    if (!o.spromLastByte) return;
    if (const std::optional<size_t> at = AfterProgramSteps(plan, kRegionSprom))
      plan.steps.insert(plan.steps.begin() + static_cast<ptrdiff_t>(*at),
                        step::WriteRegister{spromSecurity, 0x80000000u, false});
  };
  // The window's forced erase goes on until the chip takes it or the user stops.
  d.eraseUntilStopped = true;
  return d;
}

std::span<const SeriesPartGroups> SylvexPartGroups() {
  // Item n sends command n, every one of the ten commands exists and one past
  // the list chooses the series' last part. The chosen item stays checked.
  static const std::vector<SeriesPartGroups> groups = [] {
    std::vector<SeriesPartGroups> t;
    const auto series = [&](uint32_t id, unsigned menu, int checked, std::vector<PartGroup> parts) {
      t.push_back({id, menu, menu ? checked : -1, menu != 0, 10, std::move(parts)});
    };
    series(kSeriesSylvex, 149, 0,
           {{0x4F93, 0x01130000},
            {0x4E71, 0x01130000},
            {0x4653, 0x01130000},
            {0x4542, 0x01130000},
            {0x5542, 0x01130000},
            {0x4532, 0x01130000},
            {0x5532, 0x01130000},
            {0x4431, 0x01130000},
            {0x5631, 0x01130000},
            {0x4320, 0x01130000}});
    series(kSeriesBrixol, 148, 0, {{0x5833, 0x015A2000}, {0x5823, 0x015A2000}});
    series(
        kSeriesRizvol, 147, 1,
        {{0x5930, 0x01129600}, {0x5941, 0x01130600}, {0x5930, 0x01130600}, {0x6042, 0x01131600}, {0x6031, 0x01131600}});
    series(kSeriesQuorvane, 261, 0, {{0x6042, 0x01191600}, {0x6032, 0x01191600}});
    series(kSeriesCrozen, 263, 2,
           {{0x7BBF, 0x03205031},
            {0x7B9F, 0x03205032},
            {0x7970, 0x03202000},
            {0x7A50, 0x03203000},
            {0x7A40, 0x03203001},
            {0x6E30, 0x01F03C00},
            {0x6E30, 0x01F03CFF}});
    series(kSeriesWiltrax, 274, 0,
           {{0x7970, 0x06202000}, {0x7A50, 0x06203000}, {0x7A40, 0x06203001}, {0x6E30, 0x01F03C01}});
    // Orzmel has one part and no popup.
    series(kSeriesOrzmel, 0, 0, {{0x7F42, 0x03200000}});
    return t;
  }();
  return groups;
}

}  // namespace quillon::flows
