#include "flows/families/ixtral.hpp"

#include <algorithm>
#include <initializer_list>

#include "catalogue/offline_layout.hpp"
#include "catalogue/family_facts.hpp"
#include "catalogue/lookup.hpp"
#include "catalogue/series.hpp"
#include "drivers/family_target.hpp"
#include "drivers/family_traits.hpp"
#include "drivers/flash_isp.hpp"
#include "flows/families/ixtral_offline.hpp"
#include "flows/families/offline_tables.hpp"
#include "flows/families/sylvex.hpp"
#include "flows/family_job.hpp"
#include "flows/flow_texts.hpp"
#include "flows/identify_recipe.hpp"
#include "flows/plan.hpp"
#include "flows/plan_executor.hpp"
#include "flows/xom_erase.hpp"
#include "link/ice_m4.hpp"
#include "platform/text/string_ids.hpp"

namespace quillon::flows {
namespace {

const IxtralSeriesRow kSeries[] = {
    {kSeriesIxtral, 0x03200100u, 0x7470u},
    {kSeriesZamvorn, 0x06200100u, 0x7470u},
};

// The window's region files, in the order of its rows: APROM bank 0, APROM bank
// 1, data flash, LDROM.
const RegionRow kRegions[] = {
    {kRegionAprom, "APROM", 0x40000, IDS_CAN_NOT_LOAD_APROM_PROGRAMMING, "IDS_CAN_NOT_LOAD_APROM_PROGRAMMING",
     &CAppConfig_All::axmoor_file_aprom, &CAppConfig_All::axmoor_program_aprom, true, "<APROM>",
     &CAppConfig_All::axmoor_name_aprom},
    {kRegionAprom1, "APROM BANK1", 0x20000, IDS_CAN_NOT_LOAD_APROM_PROGRAMMING, "IDS_CAN_NOT_LOAD_APROM_PROGRAMMING",
     &CAppConfig_All::axmoor_file_aprom_bank1, &CAppConfig_All::axmoor_program_aprom_bank1, true, "<APROM BANK1>",
     &CAppConfig_All::axmoor_name_aprom_bank1},
    {kRegionDataFlashInAprom, "Data Flash", 0x40000, IDS_CAN_NOT_LOAD_NVM_PROGRAMMING,
     "IDS_CAN_NOT_LOAD_NVM_PROGRAMMING", &CAppConfig_All::axmoor_file_nvm, &CAppConfig_All::axmoor_program_nvm, false,
     "<DataFlash>", &CAppConfig_All::axmoor_name_nvm},
    {kRegionLdrom, "LDROM", 0x1000, IDS_CAN_NOT_LOAD_LDROM_PROGRAMMING, "IDS_CAN_NOT_LOAD_LDROM_PROGRAMMING",
     &CAppConfig_All::axmoor_file_ldrom, &CAppConfig_All::axmoor_program_ldrom, false, "<LDROM>",
     &CAppConfig_All::axmoor_name_ldrom},
};

// The axmoor_ block with the family's own flash algorithm. The serial number's
// default address lies in the LDROM (its own range check refuses anything else).
const FamilyKeys kKeys =
    QUILLON_FAMILY_KEYS(axmoor_, ixtral_algorithm, TavrelM23_algorithm_rnd, 3300, 0x00100010u, 0x0100000Fu);

using IxtralTarget = drivers::FamilyTarget<CICE_M4_Cache>;

// The window's series index of a catalogue record: the series the part belongs to.
bool OfSeries(const ChipFlashInfo& record, uint32_t seriesId) {
  return record.seriesIndex == catalogue::FindSeriesIndexById(seriesId);
}

// The controller's execute-only registers: a status word (bit j: region j
// active), then base and page count of each region in a pair of words.
constexpr uint32_t kXomStatus = 0xC0E0u, kXomBase = 0xC0D0u;

// The control word each region's record keeps (how the region was set), read
// through the controller at the record's third word.
constexpr uint32_t kXomControl0 = 0x0F200008u, kXomControlStride = 0x10u;

void ReadActiveXom(CICE& ice, const FamilyDescription& d, const ChipIdReader* reader, ChipLayout& out) {
  out.xom.clear();
  out.xomInfo.fill(0);
  const uint32_t count = std::min<uint32_t>(out.record.xomCount, 2);
  if (!count) return;
  const uint32_t page = 1u << out.record.pageExp;
  const uint32_t status = ice.ReadMemWord(d.peripheralBase + kXomStatus, false);
  for (uint32_t j = 0; j < count; ++j) {
    if (!(status & (1u << j))) continue;
    const uint32_t base = ice.ReadMemWord(d.peripheralBase + kXomBase + 8 * j, false);
    const uint32_t pages = ice.ReadMemWord(d.peripheralBase + kXomBase + 8 * j + 4, false);
    out.xom.push_back({j, base, static_cast<uint32_t>(std::min<uint64_t>(uint64_t{pages} * page, 0xFFFFFFFFu - base))});
    if (reader) out.xomInfo[j] = reader->word(kXomControl0 + kXomControlStride * j);
  }
}

void RunXomErase(int id, StepContext& c) {
  if (!RunXomEraseWhole(id, c)) throw CICEException("The family has no such program step.", 1);
}

// The Tavrel recipe on the family's own adapter class, with the words beyond
// the first four it reads and the execute-only regions.
IdentifyRecipe IxtralRecipe(uint32_t seriesId) {
  IdentifyRecipe r = TavrelIspRecipe([seriesId](const ChipFlashInfo& first) { return OfSeries(first, seriesId); }, 0);
  r.readControllerStatus = false;
  r.openController = [](CICE& ice, const FamilyDescription& d, const ChipLayout&) {
    auto* target = dynamic_cast<IxtralTarget*>(&ice);
    if (!target) throw CICEException("The adapter object is not one of the Ixtral family.", 1);
    return IspIdReader(std::make_shared<CFlash_Tavrel<IxtralTarget>>(target, d.peripheralBase, d.controllerOffset, 64));
  };
  r.configWordsOf = nullptr;
  r.configWords = 4;
  r.afterConfig = [](CICE&, const FamilyDescription&, const ChipIdReader& reader, const ChipFlashInfo& first,
                     ChipLayout& out) {
    // Of the words after the first four the chip's CONFIG8 and CONFIG10 are
    // read; the others show erased.
    out.configArea.assign(kIxtralConfigWords, 0xFFFFFFFFu);
    std::copy(out.config.begin(), out.config.end(), out.configArea.begin());
    for (uint32_t i : {8u, 10u}) out.configArea[i] = reader.word(first.config.base + 4 * i);
    out.ramSize = first.ramSize;
  };
  // The data flash lies where CONFIG0 and CONFIG1 put it.
  r.take = [](CICE& ice, const FamilyDescription& d, const ChipIdReader* reader, ChipFlashInfo& record,
              ChipLayout& out) {
    out.record = record;
    LayoutFromRecord(record, out);
    ReadActiveXom(ice, d, reader, out);
  };
  return r;
}

bool MaskedIn(uint32_t id, std::initializer_list<uint32_t> values) {
  return std::find(values.begin(), values.end(), id & 0xFFFFFF00u) != values.end();
}

OfflineFamilyTable MakeOfflineTable() {
  OfflineFamilyTable t;
  t.regions = {
      {kRegionAprom, catalogue::SylvexGroupImage::kAprom.lengthAt, offinfo::kSumAprom, 0, IDS_FAILED_TO_VERIFY_APROM,
       "IDS_FAILED_TO_VERIFY_APROM", true},
      {kRegionAprom1, catalogue::SylvexGroupImage::kAprom1.lengthAt, offinfo::kSumAprom1, 2, IDS_FAILED_TO_VERIFY_APROM,
       "IDS_FAILED_TO_VERIFY_APROM", true},
      {kRegionDataFlashInAprom, catalogue::SylvexGroupImage::kDataFlashInAprom.lengthAt, offinfo::kSumDataFlashInAprom,
       1, IDS_FAILED_TO_VERIFY_DFLASH, "IDS_FAILED_TO_VERIFY_DFLASH"},
      {kRegionLdrom, catalogue::SylvexGroupImage::kLdrom.lengthAt, offinfo::kSumLdrom, 4, IDS_FAILED_TO_VERIFY_LDROM,
       "IDS_FAILED_TO_VERIFY_LDROM"},
  };
  t.word164 = 0xFFFFFFFFu;
  // The CONFIG words are in the image when bits 4-15 of the packed region word say so.
  t.configPresenceOffset = 0x194;
  t.configPresenceMask = 0xFFF0u;
  t.configOffsets = {0x198, 0x19C, 0x1A0, 0x1A4};
  t.readPauseMs = 500;
  t.acceptsBlock = CheckIxtralOfflineInfoBlock;
  BoundSlotsByRegions(t, kRegions);
  return t;
}

}  // namespace

const IxtralSeriesRow& IxtralSeries(uint32_t seriesId) {
  for (const IxtralSeriesRow& r : kSeries)
    if (r.seriesId == seriesId) return r;
  return kSeries[0];
}

std::span<const RegionRow> IxtralRegions() { return kRegions; }
const FamilyKeys& IxtralKeys(uint32_t) { return kKeys; }

const OfflineFamilyTable& IxtralOfflineTable() {
  static const OfflineFamilyTable t = [] {
    OfflineFamilyTable table = MakeOfflineTable();
    // A typed password longer than the adapter's field is tried as a wrong one
    // would be: the adapter is told an erased field and the stored password
    // decides.
    table.longPasswordTried = true;
    // The block's length says how long the stored password is: a 0 byte
    // inside it is one of its bytes.
    table.passwordEndsAtZero = false;
    return table;
  }();
  return t;
}

bool CheckIxtralOfflineInfoBlock(const uint8_t* b, int seriesId) {
  if (InfoWord(b, offinfo::kStamp) != kOfflineStamp) return false;
  const uint32_t family = InfoWord(b, offinfo::kFamily), id = InfoWord(b, offinfo::kProductId);
  if (seriesId == static_cast<int>(kSeriesIxtral) &&
      (family != catalogue::ChipTypeCode("Ixtral") || !MaskedIn(id, {0x03200100u, 0x03200000u, 0x03201000u})))
    return false;
  if (seriesId == static_cast<int>(kSeriesZamvorn) &&
      (family != catalogue::ChipTypeCode("Ixtral") || !MaskedIn(id, {0x06200100u, 0x06200000u})))
    return false;
  return InfoWord(b, offinfo::kChecksum) == InfoChecksum(b);
}

bool IxtralLocked(const std::array<uint32_t, 4>& c) { return (c[0] & 0x2u) == 0 || (c[2] & 0x5Au) != 0x5Au; }

bool XomRangeOverlaps(std::span<const XomRegion> list, uint32_t address, uint32_t length, uint32_t pageSize) {
  for (const XomRegion& x : list) {
    const uint64_t start = x.base, end = start + uint64_t{x.pages} * pageSize;
    if (address < end && start < uint64_t{address} + length) return true;
  }
  return false;
}

bool IxtralXomMeetsWriteProtection(const ChipFlashInfo& part, std::span<const XomRegion> list, uint32_t config8,
                                   uint32_t config9, uint32_t pageSize) {
  const uint32_t unit = part.protUnit;
  if (!unit) return false;
  for (uint32_t i = 0; i < part.flashSize / unit; ++i) {
    const uint32_t word = (i / 32) % 2 == 0 ? config8 : config9;
    if (word & (1u << (i % 32))) continue;
    if (XomRangeOverlaps(list, i * unit, unit, pageSize)) return true;
  }
  return false;
}

void AddIxtralConfigWrites(ProgramOptions& o, const ChipLayout& chip, const IxtralConfigHigh& high,
                           const IxtralXomChoice& xom) {
  if (!o.config) return;
  o.configTail.assign(high.begin(), high.end());
  const uint32_t count = std::min<uint32_t>(chip.record.xomCount, 2);
  if (!count || !xom.writeFlag) return;
  const uint32_t page = 1u << chip.record.pageExp;
  std::array<uint32_t, 8> records{0xFFFFFFFFu, 0, 0x5Au, 0xFFFFFFFFu, 0xFFFFFFFFu, 0, 0x5Au, 0xFFFFFFFFu};
  bool written = false;
  for (uint32_t j = 0; j < count; ++j) {
    if (!(xom.writeFlag & (1u << j))) continue;
    const uint64_t length = uint64_t{xom.count[j]} * page;
    o.xomSettings.push_back({j, xom.address[j], static_cast<uint32_t>(std::min<uint64_t>(length, 0xFFFFFFFFu))});
    if (!xom.count[j]) continue;
    records[4 * j] = xom.address[j];
    records[4 * j + 1] = xom.count[j];
    records[4 * j + 2] = xom.control[j];
    written = true;
  }
  if (written) {
    std::vector<uint8_t> bytes;
    for (uint32_t w : records)
      for (int b = 0; b < 4; ++b) bytes.push_back(static_cast<uint8_t>(w >> (8 * b)));
    // The records are not read back: the chip files them as regions at its next
    // reset, and an active region's record reads as the region's own.
    AreaWrite area{"XOM settings", kIxtralXomRecords, std::move(bytes), {}, false};
    o.areas.push_back(std::move(area));
  }
  // The chip takes new execute-only settings only from a reset.
  if (o.program) o.resetAfter = true;
}

ChipLayout IxtralJobLayout(const FamilyDescription& d, const ChipLayout& chip, const FamilyJob& job) {
  ChipLayout layout = chip;
  const bool bank1 =
      std::any_of(job.regions.begin(), job.regions.end(), [](const JobRegion& r) { return r.kind == kRegionAprom1; });
  if (!layout.productId || !bank1) return layout;
  ChipFlashInfo record{};
  if (LookupPartInfo(layout.productId, layout.partCode, layout.config[0], layout.config[1], 1, &record, d.checkPid) ==
      0) {
    layout.record = record;
    LayoutFromRecord(record, layout);
    for (RegionLayout& region : layout.regions)
      if (const RegionLayout* config = chip.Find(kRegionConfig); config && region.kind == kRegionConfig)
        region = *config;
  }
  return layout;
}

FamilyHooks IxtralHooks(uint32_t) {
  FamilyHooks h;
  // An adapter lost while the window opens it, reads its data or waits for a
  // chip is sought again without a word; a batch ends disconnected instead.
  h.lostAdapterSoughtQuietly = true;
  h.lostAdapterQuietlyEndsBatch = true;
  // The connect's part lookup splits the APROM as the "APROM BANK1" box asks.
  h.lookupBank1 = &CAppConfig_All::axmoor_program_aprom_bank1;
  h.jobLayout = IxtralJobLayout;
  h.planOffline = PlanIxtralOffline;
  h.shapeRequest = [](const ChipLayout& chip, const FamilyJob& job, ProgramRequest& request) {
    if (const auto* choice = std::any_cast<IxtralJobChoice>(&job.family))
      AddIxtralConfigWrites(request.options, chip, choice->high, choice->xom);
  };
  h.project.keepsOfflineMode = true;
  h.forceEraseWarning = {IDS_WARNING_FORCE_ERASE_FLASH, "IDS_WARNING_FORCE_ERASE_FLASH"};
  // After programming the chip stays open only with CONFIG0 bits 1 and 11 set
  // and the CONFIG2 lock byte open.
  h.lockedAfterProgram = [](const std::array<uint32_t, 4>& c) {
    return (c[0] & 0x802u) != 0x802u || (c[2] & 0x5Au) != 0x5Au;
  };
  return h;
}

FamilyDescription IxtralSeriesDescription(uint32_t seriesId) {
  const drivers::FamilyTraits& facts = drivers::FamilyTraitsOf("Ixtral");
  FamilyDescription d;
  d.family = "Ixtral";
  d.settingsPrefix = "axmoor_";
  d.chipType = facts.chipType;
  d.peripheralBase = facts.peripheralBase;
  d.cpuParts = {0xC200u, 0xD200u, 0xC240u};
  d.watchdogWrites = {{0x40008, 0x5AA5}, {0x40000, 0x0800}};
  // Every reset closes the register lock, and the family's flash algorithm
  // does not open it itself.
  d.unlockForAlgorithm = true;
  UseIdentifyRecipe(d, IxtralRecipe(seriesId));
  d.partLayout = [seriesId](uint32_t productId, uint32_t partCode, int checkPid, ChipLayout& out) {
    ChipFlashInfo record{};
    if (LookupPartInfo(productId, partCode, 0xFFFFFFFFu, 0xFFFFFFFFu, 0, &record, checkPid) != 0 ||
        !OfSeries(record, seriesId))
      return false;
    out.record = record;
    out.ramSize = record.ramSize;
    LayoutFromRecord(record, out);
    return true;
  };
  d.isLocked = IxtralLocked;
  // The window's forced erase goes on clock after clock, round after round,
  // until the chip erases or the user stops it.
  d.eraseUntilStopped = true;
  d.program.configWords = kIxtralConfigWords;
  d.program.chipEraseClearsConfig = true;
  // The regions the images meet and those the new settings replace go whole.
  // An erase run that verifies without a write reads the CONFIG words back
  // when it chose CONFIG: they must hold the erased set it leaves.
  d.program.blankCheckConfig = true;
  d.program.adjust = [](ProgramPlan& plan, const ProgramOptions& o) {
    PlanXomEraseReplaced(plan, o);
    if (!o.config)
      std::erase_if(plan.steps, [](const Step& s) { return std::holds_alternative<step::ConfigBlankCheck>(s); });
  };
  d.program.familyStep = RunXomErase;
  // The regions as the CONFIG words the operation leaves on the chip place them:
  // the chip's own unless the operation writes or erases CONFIG. A second bank
  // stays split when the layout given has one.
  d.program.layoutFor = [](const ChipLayout& chip, const std::array<uint32_t, 4>& words, ChipLayout& out) {
    ChipFlashInfo record{};
    const int bank1 = chip.Find(kRegionAprom1) ? 1 : 0;
    if (LookupPartInfo(chip.productId, chip.partCode, words[0], words[1], bank1, &record, 0) != 0) return false;
    out = chip;
    out.record = record;
    LayoutFromRecord(record, out);
    for (RegionLayout& region : out.regions)
      if (const RegionLayout* config = chip.Find(kRegionConfig); config && region.kind == kRegionConfig)
        region = *config;
    return true;
  };
  return d;
}

std::span<const SeriesPartGroups> IxtralPartGroups() {
  // One sub-series an item, the first radio-checked; the confirmed choice
  // becomes the checked item.
  static const std::vector<SeriesPartGroups> groups = {
      {kSeriesIxtral,
       283,
       0,
       true,
       4,
       {{0x7470, 0x03200100}, {0x7450, 0x03200101}, {0x7440, 0x03201000}, {0x7530, 0x03201002}}},
      {kSeriesZamvorn, 284, 0, true, 3, {{0x7470, 0x06200100}, {0x7450, 0x06200101}, {0x7440, 0x06200000}}},
  };
  return groups;
}

}  // namespace quillon::flows
