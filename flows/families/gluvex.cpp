#include "flows/families/gluvex.hpp"

#include "catalogue/family_facts.hpp"
#include "catalogue/lookup.hpp"
#include "drivers/family_target.hpp"
#include "drivers/family_traits.hpp"
#include "flows/families/offline_tables.hpp"
#include "flows/families/sylvex.hpp"
#include "flows/family_job.hpp"
#include "flows/identify_recipe.hpp"
#include "flows/plan.hpp"
#include "link/ice_m0.hpp"
#include "platform/text/string_ids.hpp"

namespace quillon::flows {
namespace {

// One row per region file of the window, in the order of its files: APROM, data
// flash, LDROM, SPROM, APROM bank 1 (the bank shares the APROM controls).
const RegionRow kRegions[] = {
    {kRegionAprom, "APROM", 0x40000, IDS_CAN_NOT_LOAD_APROM_PROGRAMMING, "IDS_CAN_NOT_LOAD_APROM_PROGRAMMING",
     &CAppConfig_All::axmoor_file_aprom, &CAppConfig_All::axmoor_program_aprom, true, "<APROM>",
     &CAppConfig_All::axmoor_name_aprom},
    {kRegionDataFlashInAprom, "Data Flash", 0x40000, IDS_CAN_NOT_LOAD_NVM_PROGRAMMING,
     "IDS_CAN_NOT_LOAD_NVM_PROGRAMMING", &CAppConfig_All::axmoor_file_nvm, &CAppConfig_All::axmoor_program_nvm, false,
     "<DataFlash>", &CAppConfig_All::axmoor_name_nvm, "DATA"},
    {kRegionLdrom, "LDROM", 0x1000, IDS_CAN_NOT_LOAD_LDROM_PROGRAMMING, "IDS_CAN_NOT_LOAD_LDROM_PROGRAMMING",
     &CAppConfig_All::axmoor_file_ldrom, &CAppConfig_All::axmoor_program_ldrom, false, "<LDROM>",
     &CAppConfig_All::axmoor_name_ldrom},
    {kRegionSprom, "SPROM", 0x800, IDS_CAN_NOT_LOAD_SPROM_PROGRAMMING, "IDS_CAN_NOT_LOAD_SPROM_PROGRAMMING",
     &CAppConfig_All::axmoor_file_sprom, &CAppConfig_All::axmoor_program_sprom, false, "<SPROM>",
     &CAppConfig_All::axmoor_name_sprom},
    {kRegionAprom1, "APROM BANK1", 0x20000, IDS_CAN_NOT_LOAD_APROM_PROGRAMMING, "IDS_CAN_NOT_LOAD_APROM_PROGRAMMING",
     &CAppConfig_All::axmoor_file_aprom_bank1, &CAppConfig_All::axmoor_program_aprom_bank1, true, "<APROM BANK1>",
     &CAppConfig_All::axmoor_name_aprom_bank1},
};

// The axmoor_ block with the Cortex-M23 algorithms; 1.8 to 5.0 V. The adapter
// supplies the target as the block's supply flag says, and the options' power
// choice is that flag.
FamilyKeys GluvexBlockKeys() {
  FamilyKeys k =
      QUILLON_FAMILY_KEYS(axmoor_, TavrelM23_algorithm, TavrelM23_algorithm_rnd, 3300, 0x100010, 0x0100000Fu);
  k.supplyFromSetting = true;
  k.powerChoiceInSupplyFlag = true;
  return k;
}
const FamilyKeys kKeys = GluvexBlockKeys();

bool Gluvex(const ChipFlashInfo& r) { return r.seriesIndex == 74; }

// CONFIG0 to CONFIG10 in words 102 to 112 (those the family does not set read
// erased).
OfflineFamilyTable MakeOfflineTable() {
  return BankedOfflineTable(CheckGluvexOfflineInfoBlock, true, false, ElevenOfflineConfigOffsets());
}

}  // namespace

bool GluvexLocked(const std::array<uint32_t, 4>& c) { return (c[0] & 0x2u) == 0 || (c[2] & 0x5Au) != 0x5Au; }

bool GluvexLockedAfterProgram(const std::array<uint32_t, 4>& c) {
  return (c[0] & 0x1002u) != 0x1002u || (c[2] & 0x5Au) != 0x5Au;
}

std::span<const RegionRow> GluvexRegions() { return kRegions; }

const FamilyKeys& GluvexKeys(uint32_t) { return kKeys; }

OfflineFamilyFacts GluvexOfflineFacts(const ConfigWords11& config, const ProgramRules& rules) {
  OfflineFamilyFacts f;
  f.familyCode = 545;
  // An image built without a chip names no product id.
  f.defaultProductId = 0;
  f.defaultPartCode = kGluvexDefaultPartCode;
  f.seriesName = "Gluvex Series";
  f.table = &GluvexOfflineTable();
  f.rules = rules;
  f.familyWords = [config](uint8_t* info, const SylvexOfflineInput&) {
    PutElevenOfflineConfig(info, config);
    // With the CONFIG words present, CONFIG8 and CONFIG10 are among them.
    uint32_t w101 = info[404] | info[405] << 8 | info[406] << 16 | uint32_t(info[407]) << 24;
    if (w101 & 0x70u) w101 |= 0x5000u;
    for (int b = 0; b < 4; ++b) info[404 + b] = static_cast<uint8_t>(w101 >> (8 * b));
  };
  return f;
}

FamilyHooks GluvexHooks(uint32_t) {
  FamilyHooks h;
  // An adapter lost while the window opens it, reads its data or waits for a
  // chip is sought again without a word; a batch ends disconnected instead.
  h.lostAdapterSoughtQuietly = true;
  h.lostAdapterQuietlyEndsBatch = true;
  // The connect's part lookup splits the APROM as the "APROM BANK1" box asks.
  h.lookupBank1 = &CAppConfig_All::axmoor_program_aprom_bank1;
  h.lockedAfterProgram = GluvexLockedAfterProgram;
  // A chip that holds locking CONFIG words (written by an earlier run it has
  // not taken yet) leaves its lock only from a reset: a run that writes new
  // words ends with one.
  h.shapeProgram = [](const ChipLayout& chip, const FamilyJob&, ProgramRequest& r) {
    if (r.options.program && r.options.config && GluvexLocked(chip.config)) r.options.resetAfter = true;
  };
  h.jobLayout = SylvexJobLayout;
  h.planOffline = [](const OfflineBuild& b) {
    // CONFIG0 to CONFIG10 as shown when the build began with Config, else erased.
    const ConfigWords11 words =
        ElevenConfigToWrite(kGluvexConfigFacts, b.Offline().Shown<kElevenConfigWords>(), b.Offline().programConfig);
    return PlanSylvexGroupJob(b, GluvexOfflineFacts(words, b.description->program));
  };
  return h;
}

FamilyDescription GluvexSeriesDescription(uint32_t) {
  FamilyDescription d;
  const drivers::FamilyTraits& facts = drivers::FamilyTraitsOf("Gluvex");
  d.family = "Gluvex";
  d.settingsPrefix = "axmoor_";
  d.chipType = facts.chipType;
  d.peripheralBase = facts.peripheralBase;
  // Cortex-M23 only; another core is an unknown device.
  d.cpuParts = {0xD200u};
  d.watchdogWrites = {{0x40008, 0x5AA5}, {0x40000, 0x0800}};
  // The algorithm's stack has sixteen bytes of its own above the setting.
  d.stackSize += 16;
  UseIdentifyRecipe(d, TavrelIspRecipe(Gluvex, 0));
  d.partLayout = [](uint32_t productId, uint32_t partCode, int checkPid, ChipLayout& out) {
    ChipFlashInfo record{};
    if (LookupPartInfo(productId, partCode, 0xFF, 0xFFFFFFFFu, 0, &record, checkPid) != 0 || !Gluvex(record))
      return false;
    out.record = record;
    out.ramSize = record.ramSize;
    LayoutFromRecord(record, out);
    return true;
  };
  d.isLocked = GluvexLocked;
  // The connect reads the words the window sets: CONFIG0, 1, 2, 8 and 10.
  d.connectConfigWords = kGluvexConfigFacts.editedMask;
  // CONFIG0 to CONFIG10 go as one 44-byte write.
  d.program.configWords = kElevenConfigWords;
  // A SPROM closed by its last byte is secured by the controller right after it
  // was programmed and verified.
  const uint32_t spromSecurity = d.peripheralBase + d.controllerOffset + 0x40;
  d.program.adjust = [spromSecurity](ProgramPlan& plan, const ProgramOptions& o) {
    if (!o.spromLastByte) return;
    if (const std::optional<size_t> at = AfterProgramSteps(plan, kRegionSprom))
      plan.steps.insert(plan.steps.begin() + static_cast<ptrdiff_t>(*at),
                        step::WriteRegister{spromSecurity, 0x80000000u, false});
  };
  return d;
}

bool CheckGluvexOfflineInfoBlock(const uint8_t* b, int) {
  if (InfoWord(b, offinfo::kStamp) != kOfflineStamp ||
      InfoWord(b, offinfo::kFamily) != catalogue::ChipTypeCode("Gluvex"))
    return false;
  const uint32_t id = InfoWord(b, offinfo::kProductId);
  if (InfoHalf(b, offinfo::kOptions) & kOfflineOptNoChipId) {
    if (id != 0) return false;
  } else if ((id & ~0xFFu) != 0x02100000u) {
    return false;
  }
  return InfoWord(b, offinfo::kChecksum) == InfoChecksum(b);
}

const OfflineFamilyTable& GluvexOfflineTable() {
  static const OfflineFamilyTable t = MakeOfflineTable();
  return t;
}

std::span<const SeriesPartGroups> GluvexPartGroups() {
  // One part an item, the first radio-checked; the confirmed choice becomes
  // the checked item.
  static const std::vector<SeriesPartGroups> groups = {
      {kSeriesGluvex, 264, 0, true, 3, {{0x7170, 0x02100000}, {0x7150, 0x02100001}, {0x7140, 0x02100002}}},
  };
  return groups;
}

}  // namespace quillon::flows
