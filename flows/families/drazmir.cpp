#include "flows/families/drazmir.hpp"

#include <algorithm>
#include <cstdio>
#include <variant>

#include "catalogue/family_facts.hpp"
#include "catalogue/chip_texts.hpp"
#include "catalogue/decoders.hpp"
#include "catalogue/part_names.hpp"
#include "drivers/family_target.hpp"
#include "drivers/family_traits.hpp"
#include "drivers/flash_isp.hpp"
#include "flows/families/drazmir_offline.hpp"
#include "flows/flow_texts.hpp"
#include "flows/identify_recipe.hpp"
#include "flows/plan.hpp"
#include "flows/plan_executor.hpp"
#include "link/ice_m4.hpp"
#include "platform/text/string_ids.hpp"

namespace quillon::flows {
namespace {

using DrazmirTarget = drivers::FamilyTarget<CICE_M4_Cache>;

// The execute-only area's registers in the flash controller.
constexpr uint32_t kXomBase = 0x4000C0D0u, kXomPages = 0x4000C0D4u, kXomStatus = 0x4000C0E0u;
constexpr uint32_t kIspTimeoutMs = 8000;
constexpr uint32_t kConfigBase = 0x300000u;
// The watchdog control word: its enable (bit 7) and bit 31 cleared; where
// anything from bit 7 up stays set, bits 0 and 8 to 11 set.
constexpr uint32_t kWatchdog = 0x40040000u;

#define QT(id) \
  TextRef { id, #id }
const std::vector<RegionTexts> kTexts = {
    {kRegionLdrom, QT(IDS_ERROR_HEX_OUT_OF_RANGE_LDROM), QT(IDS_EXCEED_LDROM), QT(IDS_CAN_NOT_LOAD_LDROM_FILE),
     QT(IDS_FAILED_TO_VERIFY_LDROM)},
    {kRegionAprom, QT(IDS_ERROR_HEX_OUT_OF_RANGE_APROM), QT(IDS_EXCEED_APROM), QT(IDS_CAN_NOT_LOAD_APROM_FILE),
     QT(IDS_FAILED_TO_VERIFY_APROM)},
};
#undef QT

// The window's two region files, always LDROM then APROM.
const RegionRow kRegions[] = {
    {kRegionLdrom, "LDROM", 0x80000, IDS_CAN_NOT_LOAD_LDROM_PROGRAMMING, "IDS_CAN_NOT_LOAD_LDROM_PROGRAMMING",
     &CAppConfig_All::drazmir_file_ldrom, &CAppConfig_All::drazmir_program_ldrom, false, "<LDROM>",
     &CAppConfig_All::drazmir_name_ldrom},
    {kRegionAprom, "APROM", 0x80000, IDS_CAN_NOT_LOAD_APROM_PROGRAMMING, "IDS_CAN_NOT_LOAD_APROM_PROGRAMMING",
     &CAppConfig_All::drazmir_file_aprom, &CAppConfig_All::drazmir_program_aprom, false, "<APROM>",
     &CAppConfig_All::drazmir_name_aprom},
};

// The drazmir_ block names its CONFIG check box "chipsetting". The options'
// power choice is its supply flag: letting the link go with the flag cleared
// switches the supply off.
FamilyKeys DrazmirBlockKeys() {
  FamilyKeys k{&CAppConfig_All::drazmir_program_chipsetting,
               &CAppConfig_All::drazmir_program_option_erase,
               &CAppConfig_All::drazmir_program_option_blank_check,
               &CAppConfig_All::drazmir_program_option_write,
               &CAppConfig_All::drazmir_program_option_verify,
               &CAppConfig_All::drazmir_program_option_serial_number,
               &CAppConfig_All::drazmir_program_option_reset_after_program,
               &CAppConfig_All::drazmir_program_option_offline_mode,
               &CAppConfig_All::drazmir_program_option_offline_external_trigger,
               &CAppConfig_All::drazmir_program_option_sn_start,
               &CAppConfig_All::drazmir_program_option_sn_address,
               &CAppConfig_All::drazmir_program_option_use_offline_mode_password,
               &CAppConfig_All::drazmir_program_option_offline_mode_password,
               &CAppConfig_All::drazmir_program_option_offline_limit,
               &CAppConfig_All::drazmir_program_option_offline_count,
               &CAppConfig_All::drazmir_program_option_offline_auto,
               &CAppConfig_All::drazmir_program_option_offline_specific_program,
               &CAppConfig_All::drazmir_suppy_power,
               &CAppConfig_All::drazmir_io_voltage_mv,
               &CAppConfig_All::drazmir_ram_stack_size,
               &CAppConfig_All::drazmir_ram_stack_size_rnd,
               &CAppConfig_All::drazmir_algorithm,
               &CAppConfig_All::drazmir_algorithm_rnd,
               5000,
               0x00100010u,
               0x0100000Eu};
  k.powerChoiceInSupplyFlag = true;
  k.supplyOffAtDisconnect = true;
  return k;
}
const FamilyKeys kKeys = DrazmirBlockKeys();

// The catalogue's series index of the parts a series' window takes.
int SeriesIndexOf(uint32_t seriesId) { return seriesId == kSeriesXantrel ? 87 : 34; }

void QuietenWatchdog(CICE& ice) {
  const uint32_t now = ice.ReadMemWord(kWatchdog, false);
  const uint32_t first = now & 0x7FFFFF7Fu;
  ice.WriteMemWord(kWatchdog, first);
  if (ice.ReadMemWord(kWatchdog, false) & 0xFFFFFF80u) ice.WriteMemWord(kWatchdog, (first & 0xFFFFF0FEu) | 0x00000F01u);
}

// The memory map of a decoded part: LDROM, APROM and the CONFIG area in 512-byte pages.
void DrazmirLayout(const ChipFlashInfo& record, ChipLayout& out) {
  out.record = record;
  out.ramSize = record.ramSize;
  out.regions = {
      {kRegionLdrom, record.ldrom.base, record.ldrom.size, kDrazmirPage},
      {kRegionAprom, record.aprom.base, record.aprom.size, kDrazmirPage},
      {kRegionConfig, record.config.base, record.config.size, kDrazmirPage},
  };
}

IdentifyRecipe DrazmirRecipe(uint32_t seriesId) {
  IdentifyRecipe r;
  // The watchdog quiet, and the execute-only area as the controller shows it
  // before anything else is asked.
  r.prepare = [](CICE& ice, ChipLayout& out) -> std::optional<IdentifyResult> {
    QuietenWatchdog(ice);
    const DrazmirXom xom = ReadDrazmirXom(ice);
    out.xom.clear();
    if (xom.active && xom.pages != 0) out.xom.push_back({0, xom.base, xom.pages * kDrazmirPage});
    // The one region's registers as read, active or not (the chip-setting
    // dialog opens on them): base, page count, status.
    out.xomInfo = {xom.base, xom.pages, xom.active ? 1u : 0u, 0u};
    return std::nullopt;
  };
  r.productIdAt = 0x40000000u;
  r.openController = [](CICE& ice, const FamilyDescription&, const ChipLayout&) {
    auto* target = dynamic_cast<DrazmirTarget*>(&ice);
    if (!target) throw CICEException("The adapter object is not one of a Cortex-M23 family.", 1);
    return IspIdReader(std::make_shared<CFlash_Vizmar<DrazmirTarget>>(target));
  };
  r.configPreset = std::array<uint32_t, 4>{0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu};
  r.configBase = kConfigBase;
  r.configWords = 2;
  r.uniqueIds = UniqueIdsStep::BeforeDecode;
  r.trustCustomerId = true;
  r.decode = [](CICE&, const FamilyDescription&, const ChipIdReader*, const ChipLayout& ids,
                const std::array<uint32_t, 2>* config, ChipFlashInfo& record) {
    return DecodeChipInfo_Pravex(ids.productId, ids.partCode, (*config)[0], (*config)[1], &record) != nullptr;
  };
  r.belongs = [seriesId](const ChipFlashInfo& record) { return record.seriesIndex == SeriesIndexOf(seriesId); };
  r.take = [](CICE&, const FamilyDescription&, const ChipIdReader*, ChipFlashInfo& record, ChipLayout& out) {
    DrazmirLayout(record, out);
    if ((out.config[0] & 0x2u) == 0) QFLOW_FAIL(IDS_FLASH_LOCK_PROTECTED, 2);
  };
  return r;
}

// The execute-only area refuses a page erase: it goes whole, by a page erase of
// its base with the key in the controller's data register. The page erase of
// the images leaves its pages out and names it; the area is erased after that
// erase, the chip reset (the record that made the area is gone with it, so it
// stays gone) and the algorithms loaded again before anything is programmed.
constexpr int kDrazmirXomErase = 0x100;
constexpr uint32_t kIspData = 0x4000C008u, kXomEraseKey = 0x1642FD87u;

bool WritesXomRecord(const ProgramOptions& o) {
  return std::any_of(o.areas.begin(), o.areas.end(),
                     [](const AreaWrite& a) { return a.address == kDrazmirXomRecordAddress; });
}

void EraseXomAfterPages(ProgramPlan& plan, const ProgramOptions& o) {
  if (!o.erase || !o.partialErase) return;
  const bool record = WritesXomRecord(o);
  auto& steps = plan.steps;
  for (size_t i = 0; i < steps.size(); ++i) {
    auto* e = std::get_if<step::Erase>(&steps[i]);
    if (!e) continue;
    // A new record goes into an erased record page.
    if (record && std::find(e->pages.begin(), e->pages.end(), kDrazmirXomRecordAddress) == e->pages.end()) {
      e->pages.push_back(kDrazmirXomRecordAddress);
      e->size += kDrazmirPage;
      e->total += kDrazmirPage;
    }
    // The area goes when the page erase meets it or a new record replaces it.
    if (plan.layout.xom.empty() || !(e->xomSkipped || record)) return;
    std::vector<Step> after{step::Family{kDrazmirXomErase, "XOM erase"}, step::LoadAlgorithm{}};
    // An erase left with no page is no erase.
    if (e->pages.empty()) steps.erase(steps.begin() + static_cast<ptrdiff_t>(i--));
    steps.insert(steps.begin() + static_cast<ptrdiff_t>(i + 1), after.begin(), after.end());
    return;
  }
}

void RunDrazmirStep(int id, StepContext& c) {
  if (id != kDrazmirXomErase) throw CICEException("The family has no such program step.", 1);
  if (c.layout.xom.empty() || !c.a.flash) return;
  const XomSpan x = c.layout.xom.front();
  c.ice.WriteMemWord(kIspData, kXomEraseKey);
  const uint32_t base = x.base;
  if (const uint32_t r = c.a.flash->EraseSectorEx(&base, 1, x.length / kDrazmirPage); r != 0) {
    char text[96];
    std::snprintf(text, sizeof text, "Failed to erase the XOM area at 0x%08X (flash algorithm result %u).", base, r);
    throw CICEException(text, 1);
  }
  c.layout.xom.clear();
  try {
    c.ice.ChipReset();
  } catch (const CICEException&) {
    // The chip may drop the link while it restarts.
  }
}

}  // namespace

uint32_t DrazmirFamilyValue(uint32_t seriesId) {
  return seriesId == kSeriesDrazmir ? 0x00F25000u : seriesId == kSeriesXantrel ? 0x06204000u : 0u;
}

std::string DrazmirChipInfoText(const ChipLayout& chip, bool withIds) {
  return FormatPravexChipInfoText(chip.productId, chip.partCode, chip.uid.data(), chip.ucid.data(), chip.config[0],
                                  chip.config[1], withIds, ((chip.partCode >> 8) & 0xFFu) == 0x37u);
}

DrazmirXom ReadDrazmirXom(CICE& ice) {
  DrazmirXom x;
  x.base = ice.ReadMemWord(kXomBase, false);
  x.pages = ice.ReadMemWord(kXomPages, false);
  x.active = (ice.ReadMemWord(kXomStatus, false) & 1u) != 0;
  return x;
}

std::array<uint32_t, 3> DrazmirXomRecord(uint32_t flag, uint32_t setting) {
  return {setting >> 9, setting & 0x1FFu, flag < 16 ? 0xA5u : 0x50u};
}

std::optional<AreaWrite> DrazmirXomRecordWrite(uint32_t flag, uint32_t setting) {
  if (flag == 0) return std::nullopt;
  AreaWrite a;
  a.name = "XOM";
  a.address = kDrazmirXomRecordAddress;
  for (uint32_t w : DrazmirXomRecord(flag, setting))
    for (int b = 0; b < 4; ++b) a.bytes.push_back(static_cast<uint8_t>(w >> (8 * b)));
  // The controller takes the record at the next reset; its page is not read back.
  a.verify = false;
  return a;
}

std::span<const RegionRow> DrazmirRegions() { return kRegions; }
const FamilyKeys& DrazmirKeys(uint32_t) { return kKeys; }

FamilyHooks DrazmirHooks(uint32_t) {
  FamilyHooks h;
  // An adapter lost while the window opens it, reads its data or waits for a
  // chip is sought again without a word, in a batch too.
  h.lostAdapterSoughtQuietly = true;
  h.planOffline = PlanDrazmirOffline;
  // The image file is built without the serial number, the password and the
  // count limit, which only the adapter's own image carries.
  h.imageFileLeavesOutSerialAndLimits = true;
  return h;
}

FamilyDescription DrazmirSeriesDescription(uint32_t seriesId) {
  const drivers::FamilyTraits& facts = drivers::FamilyTraitsOf("Drazmir");
  FamilyDescription d;
  d.family = "Drazmir";
  d.settingsPrefix = "drazmir_";
  d.chipType = facts.chipType;
  d.peripheralBase = facts.peripheralBase;
  d.controllerOffset = 0xC000u;
  d.cpuParts = {0xD200u};
  d.foreignCoreText = IDS_UNKNOWN_DEVICE_M23;
  d.foreignCoreName = "IDS_UNKNOWN_DEVICE_M23";
  d.connectClockKHz = 4000;
  d.reservedSize = 36;
  d.scrambled = true;
  d.pipelined = true;
  d.unlockForAlgorithm = true;
  UseIdentifyRecipe(d, DrazmirRecipe(seriesId));
  d.partLayout = [seriesId](uint32_t productId, uint32_t partCode, int, ChipLayout& out) {
    ChipFlashInfo record{};
    if (!DecodeChipInfo_Pravex(productId, partCode, 0xFFFFFFFFu, 0xFFFFFFFFu, &record) ||
        record.seriesIndex != SeriesIndexOf(seriesId))
      return false;
    DrazmirLayout(record, out);
    return true;
  };
  d.isLocked = [](const std::array<uint32_t, 4>& c) { return (c[0] & 0x2u) == 0; };
  ProgramRules& p = d.program;
  p.texts = kTexts;
  p.configWords = 2;
  p.adjust = EraseXomAfterPages;
  p.familyStep = RunDrazmirStep;
  // The whole-chip erase leaves nothing the window programs.
  p.chipEraseLeaves = {};
  // The CONFIG area is rebuilt from the words the run leaves.
  p.layoutFor = [seriesId](const ChipLayout& chip, const std::array<uint32_t, 4>& words, ChipLayout& out) {
    ChipFlashInfo record{};
    if (!DecodeChipInfo_Pravex(chip.productId, chip.partCode, words[0], words[1], &record) ||
        record.seriesIndex != SeriesIndexOf(seriesId))
      return false;
    out = chip;
    DrazmirLayout(record, out);
    return true;
  };
  return d;
}

bool CheckDrazmirOfflineInfoBlock(const uint8_t* b, int) {
  if (!b) return false;
  if (InfoWord(b, offinfo::kStamp) != kOfflineStamp ||
      InfoWord(b, offinfo::kFamily) != catalogue::ChipTypeCode("Drazmir"))
    return false;
  if (InfoWord(b, 90 * 4) > 8) return false;
  return InfoWord(b, offinfo::kChecksum) == InfoChecksum(b);
}

std::span<const SeriesPartGroups> DrazmirPartGroups() {
  // Command k opens configuration page variant k; the part code is the one an
  // image without a chip names. The confirmed item is radio-checked.
  static const std::vector<SeriesPartGroups> groups = [] {
    std::vector<PartGroup> drazmir, xantrel;
    for (int variant = 0; variant <= 4; ++variant)
      drazmir.push_back({DrazmirOfflinePartCode(kSeriesDrazmir, variant), 0, variant, false});
    for (int variant = 0; variant <= 1; ++variant)
      xantrel.push_back({DrazmirOfflinePartCode(kSeriesXantrel, variant), 0, variant, false});
    return std::vector<SeriesPartGroups>{{kSeriesDrazmir, 145, 0, true, 5, drazmir},
                                         {kSeriesXantrel, 294, 0, true, 2, xantrel}};
  }();
  return groups;
}

}  // namespace quillon::flows
