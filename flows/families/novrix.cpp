#include "flows/families/novrix.hpp"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>

#include "catalogue/lookup.hpp"
#include "catalogue/series.hpp"
#include "drivers/family_target.hpp"
#include "drivers/family_traits.hpp"
#include "drivers/flash_isp.hpp"
#include "flows/families/novrix_offline.hpp"
#include "flows/families/offline_tables.hpp"
#include "flows/families/tz_m33_description.hpp"
#include "flows/family_job.hpp"
#include "flows/flow_texts.hpp"
#include "flows/identify_recipe.hpp"
#include "flows/plan_executor.hpp"
#include "flows/xom_erase.hpp"
#include "link/ice_m4.hpp"
#include "platform/os/os.hpp"
#include "platform/text/string_ids.hpp"

namespace quillon::flows {
namespace {

using NovrixTarget = drivers::FamilyTarget<CICE_M4_Cache>;

constexpr uint32_t kDhcsr = 0xE000EDF0u;
constexpr uint32_t kDhcsrSecureDebug = 1u << 20;
constexpr uint32_t kNsSramMask = 0x4002F020u;
constexpr uint32_t kSotpStatus = 0x4000C0E4u;

#define QT(id) \
  TextRef { id, #id }
const std::vector<RegionTexts> kTexts = {
    {kRegionAprom, QT(IDS_ERROR_HEX_OUT_OF_RANGE_APROM), QT(IDS_EXCEED_APROM), QT(IDS_CAN_NOT_LOAD_APROM_FILE),
     QT(IDS_FAILED_TO_VERIFY_APROM)},
    {kRegionApromNs, QT(IDS_ERROR_HEX_OUT_OF_RANGE_APROMNS), QT(IDS_EXCEED_APROMNS), QT(IDS_CAN_NOT_LOAD_APROMNS_FILE),
     QT(IDS_FAILED_TO_VERIFY_APROMNS)},
    {kRegionLdrom, QT(IDS_ERROR_HEX_OUT_OF_RANGE_LDROM), QT(IDS_EXCEED_LDROM), QT(IDS_CAN_NOT_LOAD_LDROM_FILE),
     QT(IDS_FAILED_TO_VERIFY_LDROM)},
    {kRegionDataFlash, QT(IDS_ERROR_HEX_OUT_OF_RANGE_NVM), QT(IDS_EXCEED_NVM), QT(IDS_CAN_NOT_LOAD_NVM_FILE),
     QT(IDS_FAILED_TO_VERIFY_NVM)},
};
#undef QT

using C = CAppConfig_All;
const RegionRow kRegions[] = {
    {kRegionAprom, "APROM", 0x80000, IDS_CAN_NOT_LOAD_APROM_PROGRAMMING, "IDS_CAN_NOT_LOAD_APROM_PROGRAMMING",
     &C::TavrelM33_file_aprom, &C::TavrelM33_program_aprom, true, "<APROM>", &C::TavrelM33_name_aprom, "APROM"},
    {kRegionAprom1, "APROM BANK1", 0x40000, IDS_CAN_NOT_LOAD_APROM_PROGRAMMING, "IDS_CAN_NOT_LOAD_APROM_PROGRAMMING",
     &C::TavrelM33_file_aprom_bank1, &C::TavrelM33_program_aprom_bank1, true, "<APROM BANK1>",
     &C::TavrelM33_name_aprom_bank1, "APROM"},
    {kRegionApromNs, "APROM_NS", 0x80000, IDS_CAN_NOT_LOAD_APROMNS_PROGRAMMING, "IDS_CAN_NOT_LOAD_APROMNS_PROGRAMMING",
     &C::TavrelM33_file_apromns, &C::TavrelM33_program_apromns, true, "<APROM_NS>", &C::TavrelM33_name_apromns,
     "APROMNS"},
    {kRegionApromNs1, "APROM_NS BANK1", 0x40000, IDS_CAN_NOT_LOAD_APROMNS_PROGRAMMING,
     "IDS_CAN_NOT_LOAD_APROMNS_PROGRAMMING", &C::TavrelM33_file_apromns_bank1, &C::TavrelM33_program_apromns_bank1,
     true, "<APROM_NS BANK1>", &C::TavrelM33_name_apromns_bank1, "APROMNS"},
    {kRegionLdrom, "LDROM", 0x2000, IDS_CAN_NOT_LOAD_LDROM_PROGRAMMING, "IDS_CAN_NOT_LOAD_LDROM_PROGRAMMING",
     &C::TavrelM33_file_ldrom, &C::TavrelM33_program_ldrom, false, "<LDROM>", &C::TavrelM33_name_ldrom, "LDROM"},
    {kRegionDataFlash, "Data Flash", 0x1000, IDS_CAN_NOT_LOAD_NVM_PROGRAMMING, "IDS_CAN_NOT_LOAD_NVM_PROGRAMMING",
     &C::TavrelM33_file_nvm, &C::TavrelM33_program_nvm, false, "<DATA>", &C::TavrelM33_name_nvm, "DATA"},
};

// The TavrelM33_ block: its names do not follow the pattern of the other
// blocks (the chip-setting flag, the serial-number and offline-count keys; the
// whole-chip erase is a flag of its own, not the partial erase's inverse).
const FamilyKeys kKeys{
    &C::TavrelM33_program_chip_setting,
    &C::TavrelM33_program_option_erase,
    nullptr,
    &C::TavrelM33_program_option_write,
    &C::TavrelM33_program_option_verify,
    &C::TavrelM33_program_option_sn_write,
    &C::TavrelM33_program_option_reset_after_program,
    &C::TavrelM33_program_option_offline_mode,
    &C::TavrelM33_program_option_offline_external_trigger,
    &C::TavrelM33_program_option_sn_start,
    &C::TavrelM33_program_option_sn_address,
    &C::TavrelM33_program_option_use_offline_mode_password,
    &C::TavrelM33_program_option_offline_mode_password,
    &C::TavrelM33_program_option_offline_limit,
    &C::TavrelM33_program_option_offline_max_count,
    &C::TavrelM33_program_option_offline_auto,
    nullptr,
    &C::TavrelM33_suppy_power,
    &C::TavrelM33_io_voltage_mv,
    &C::TavrelM33_ram_stack_size,
    &C::TavrelM33_ram_stack_size_rnd,
    &C::novrix_algorithm_s,
    &C::novrix_algorithm_rnd_s,
    3300,
    0,
    7,
    &C::TavrelM33_program_option_erase_all,
};

// A debugger without secure access runs the non-secure images.
const VariantAlgorithms kVariants[] = {{'N', &C::novrix_algorithm_ns, &C::novrix_algorithm_rnd_ns}};

// Where the system registers are reached: behind the non-secure alias on a
// chip without secure access.
uint32_t AliasOf(const ChipLayout& chip) { return chip.nonSecureOnly ? kNovrixNsAlias : 0u; }

// The secure OTP status: its register, else (reading 0) the free-slot bits of
// the key-valid word. A chip without secure access cannot tell.
uint32_t ReadSotpStatus(CICE& ice, const ChipIdReader& reader, bool secure) {
  if (!secure) return 0;
  const uint32_t status = ice.ReadMemWord(kSotpStatus, false);
  if (status != 0) return status;
  return reader.word(kNovrixRotpkValid) & 0x700u;
}

}  // namespace

IdentifyRecipe TzM33Recipe(int seriesIndex, TzM33Part part) {
  IdentifyRecipe r;
  // The side the debugger reaches; the secure one takes the chip's own
  // register writes before its flash controller is driven, the other offers
  // its non-secure RAM for the algorithms.
  r.prepare = [part](CICE& ice, ChipLayout& out) -> std::optional<IdentifyResult> {
    const bool secure = (ice.ReadMemWord(kDhcsr, false) & kDhcsrSecureDebug) != 0;
    out.nonSecureOnly = !secure;
    out.ramBase = 0;
    if (secure) {
      for (const RegisterWrite& w : part.secureWrites) ice.WriteMemWord(w.offset, w.value);
      return std::nullopt;
    }
    const NsRam ram = part.nonSecureRam
                          ? part.nonSecureRam(ice, kNovrixNsAlias)
                          : NonSecureRam(ice.ReadMemWord(kNsSramMask + kNovrixNsAlias, false), part.nsRamBlocks);
    if (ram.size == 0 && part.noNsRamFails) throw CICEException("No Non-Secure RAM!", 1);
    if (ram.size == 0) return IdentifyResult{Identity::Refused, "No Non-Secure RAM!"};
    out.ramBase = ram.base;
    out.ramSize = ram.size;
    return std::nullopt;
  };
  r.productIdAddress = [](const ChipLayout& out) { return 0x40000000u + AliasOf(out); };
  r.checkProductId = [status = part.controllerBase + 0x40u](CICE& ice, ChipLayout& out) {
    out.controllerStatus = ice.ReadMemWord(status + AliasOf(out), false);
  };
  r.openController = [base = part.controllerBase](CICE& ice, const FamilyDescription&, const ChipLayout& out) {
    auto* target = dynamic_cast<NovrixTarget*>(&ice);
    if (!target) throw CICEException("The adapter object is not one of the family.", 1);
    auto flash = std::make_shared<drivers::CFlash_Isp<NovrixTarget>>(
        target, drivers::SecureViewParams(base, !out.nonSecureOnly));
    ChipIdReader reader = IspIdReader(flash);
    reader.partCode = [f = flash.get()] { return f->ReadDeviceId(); };
    return reader;
  };
  r.configWords = 0;
  r.decode = [lookup = part.lookup, boundaryRegister = part.boundaryRegister](
                 CICE& ice, const FamilyDescription& d, const ChipIdReader*, const ChipLayout& ids,
                 const std::array<uint32_t, 2>*, ChipFlashInfo& record) {
    const uint32_t alias = AliasOf(ids);
    const uint32_t boundary = ice.ReadMemWord(boundaryRegister + alias, false);
    const TzM33Lookup chip{
        ids.productId,      ids.partCode, boundary,     (ids.controllerStatus & kNovrixMirrorBit) != 0,
        !ids.nonSecureOnly, alias,        d.lookupBank1};
    return lookup(ice, chip, record) == 0;
  };
  r.belongs = [seriesIndex](const ChipFlashInfo& record) { return record.seriesIndex == seriesIndex; };
  r.otherSeriesName = [](const ChipFlashInfo& record) {
    const catalogue::SeriesEntry* row = catalogue::GetSeries(record.seriesIndex);
    return std::string(row && row->name ? row->name : "");
  };
  r.take = [part](CICE& ice, const FamilyDescription& d, const ChipIdReader* reader, ChipFlashInfo& record,
                  ChipLayout& out) {
    const bool secure = !out.nonSecureOnly;
    record.variant = secure ? 0 : 'N';
    out.configArea.assign(kNovrixConfigSlots, 0xFFFFFFFFu);
    if (secure) {
      for (size_t slot : {0, 3, 4, 5, 6, 8, 9, 10, 12})
        out.configArea[slot] = reader->word(record.config.base + 4 * static_cast<uint32_t>(slot));
      for (size_t slot : part.extraConfigSlots(record))
        out.configArea[slot] = reader->word(record.config.base + 4 * static_cast<uint32_t>(slot));
      for (uint32_t k = 0; k < 3; ++k)
        out.configArea[kNovrixProtectionSlot + k] = reader->word(record.config.base + kNovrixProtectionOffset + 4 * k);
    }
    for (size_t i = 0; i < out.config.size(); ++i) out.config[i] = out.configArea[i];
    if (part.secureOtp) out.configArea[kNovrixSotpSlot] = ReadSotpStatus(ice, *reader, secure);
    out.record = record;
    if (secure) out.ramSize = record.ramSize;
    if (secure && part.secureRamSize) out.ramSize = std::min(out.ramSize, part.secureRamSize);
    if (secure && part.secureRamFromSettings && d.ramSize) {
      out.ramBase = d.ramBase;
      out.ramSize = d.ramSize;
    }
    part.layout(record, secure, out);
    // The region words sit where they sit beside the Novrix controller (0xC0D0
    // from the system base).
    out.xom = ReadXomRegionWords(ice, part.controllerBase - 0xC000u + AliasOf(out), record.xomCount, part.xomPage);
    if (secure && part.xomControlWords)
      for (const XomSpan& x : out.xom) {
        if (x.index >= 4) continue;
        out.configArea.resize(std::max(out.configArea.size(), kNovrixXomControlSlot + x.index + 1), 0xFFFFFFFFu);
        out.configArea[kNovrixXomControlSlot + x.index] = reader->word(record.config.base + 0x48u + 16u * x.index);
        if (x.index == 3 && part.xomBoundaryWord) {
          out.configArea.resize(std::max(out.configArea.size(), kNovrixXomBoundarySlot + 1), 0xFFFFFFFFu);
          out.configArea[kNovrixXomBoundarySlot] = reader->word(record.config.base + kNovrixXomBoundaryOffset);
        }
      }
  };
  r.uniqueIds = UniqueIdsStep::Last;
  return r;
}

IdentifyResult IdentifyTzM33Chip(CICE& ice, int seriesIndex, const TzM33Part& part, ChipLayout& out) {
  return RunIdentify(ice, FamilyDescription{}, TzM33Recipe(seriesIndex, part), out);
}

namespace {

IdentifyRecipe NovrixRecipe(int seriesIndex) {
  TzM33Part part;
  part.lookup = [](CICE&, const TzM33Lookup& c, ChipFlashInfo& record) {
    return ::LookupPartInfoTZ(c.productId, c.partCode, c.boundary, 0xFFFFFFFFu, c.secure, c.mirror, false, false,
                              &record);
  };
  part.layout = NovrixLayoutFromRecord;
  // Without non-secure RAM for the algorithms the connect failed: the user may
  // erase the chip or connect again.
  part.noNsRamFails = true;
  return TzM33Recipe(seriesIndex, std::move(part));
}

}  // namespace

NsRam NonSecureRam(uint32_t w, const std::vector<NsRamBlocks>& layout) {
  NsRam ram;
  if (w == 0) return ram;
  // Clear bits before the first set one move the base; a clear bit after it
  // ends the scan of its block size, and in the last block size the whole scan.
  for (const NsRamBlocks& blocks : layout) {
    for (uint32_t bit = blocks.firstBit; bit <= blocks.lastBit; ++bit) {
      if (w & (1u << bit))
        ram.size += blocks.size;
      else if (ram.size == 0)
        ram.base += blocks.size;
      else
        break;
    }
  }
  return ram;
}

NsRam NonSecureRam(uint32_t w) { return NonSecureRam(w, {{0, 15, 8 * 1024}, {16, 27, 16 * 1024}}); }

int NovrixSeriesIndex(uint32_t seriesId) { return catalogue::FindSeriesIndexById(seriesId); }

void NovrixLayoutFromRecord(const ChipFlashInfo& record, bool secure, ChipLayout& layout) {
  const uint32_t page = kNovrixPageUnit;
  auto sized = [&](const MemRegion& r) { return secure ? r.size : 0u; };
  layout.regions = {
      {kRegionAprom, record.aprom.base, sized(record.aprom), page},
      {kRegionAprom1, record.apromBank1.base, sized(record.apromBank1), page},
      {kRegionApromNs, record.apromNs.base, record.apromNs.size, page},
      {kRegionApromNs1, record.apromNsBank1.base, record.apromNsBank1.size, page},
      {kRegionLdrom, record.ldrom.base, sized(record.ldrom), page},
      // The data flash whole, as the part record has it (the window's file
      // holds at most its first 4 KiB; the read-back and the erase take it all).
      {kRegionDataFlash, record.dataFlash.base, sized(record.dataFlash), page},
      {kRegionConfig, record.config.base, secure ? record.config.size : 0u, page},
  };
}

bool NovrixLayoutWithBoundary(const ChipLayout& chip, uint32_t nscba, bool bank1, ChipLayout& out) {
  const bool secure = NovrixSecure(chip);
  const bool mirror = nscba != 0xFFFFFFFFu && (nscba & 0x80000000u) != 0;
  const uint32_t boundary = nscba == 0xFFFFFFFFu ? 0xFFFFFFFFu : nscba & 0x7FFFFFFFu;
  ChipFlashInfo record{};
  if (::LookupPartInfoTZ(chip.productId, chip.partCode, boundary, 0xFFFFFFFFu, secure, mirror, bank1, false, &record) !=
      0)
    return false;
  record.variant = chip.record.variant;
  out = chip;
  out.record = record;
  NovrixLayoutFromRecord(record, secure, out);
  return true;
}

uint32_t NovrixChipBoundary(const ChipLayout& chip) {
  const RegionLayout* ns = chip.Find(kRegionApromNs);
  if (!ns) return 0xFFFFFFFFu;
  return ns->base | (chip.Find(kRegionApromNs1) ? 0x80000000u : 0u);
}

namespace {

std::vector<uint8_t> Le(std::initializer_list<uint32_t> words) {
  std::vector<uint8_t> bytes;
  for (uint32_t w : words)
    for (int b = 0; b < 4; ++b) bytes.push_back(static_cast<uint8_t>(w >> (8 * b)));
  return bytes;
}

void AddRotpkSlots(const NovrixSpecialAreas& a, uint32_t sotpStatus, ProgramOptions& o);

// The four records in one write when one of them sets a region. A region not
// chosen keeps its record as it is (all ones programs nothing): an active
// region's record rewritten would end the region at the next reset and leave
// its code readable while the run has not erased it.
void AddXomRecords(const NovrixSpecialAreas& a, uint32_t pageUnit, ProgramOptions& o) {
  std::vector<uint32_t> words(16, 0xFFFFFFFFu);
  bool written = false;
  for (uint32_t j = 0; j < 4; ++j) {
    if (!(a.xomWriteFlag & (1u << j))) continue;
    const uint64_t length = uint64_t{a.xomCount[j]} * pageUnit;
    const bool set = a.xomCount[j] != 0 && a.xomControl[j] != kNovrixXomUnset;
    // The run erases the region it replaces (and those the new one meets).
    o.xomSettings.push_back(
        {j, a.xomAddress[j], set ? static_cast<uint32_t>(std::min<uint64_t>(length, 0xFFFFFFFFu)) : 0u});
    words[4 * j] = set ? a.xomAddress[j] : 0xFFFFFFFFu;
    words[4 * j + 1] = set ? a.xomCount[j] : 0u;
    words[4 * j + 2] = set ? a.xomControl[j] : kNovrixXomUnset;
    written = written || set;
  }
  if (!written) return;
  std::vector<uint8_t> bytes;
  for (uint32_t w : words) {
    const std::vector<uint8_t> b = Le({w});
    bytes.insert(bytes.end(), b.begin(), b.end());
  }
  // The chip files the records as regions at its next reset; an active
  // region's record is not read back.
  o.areas.push_back({"XOM settings", kNovrixXomRecords, std::move(bytes), {}, false});
  o.resetAfter = true;
}

}  // namespace

void AddNovrixSettings(const CAppConfig_All& c, bool secure, NovrixSpecialAreas& a) {
  const bool chipSetting = c.TavrelM33_program_chip_setting;
  a.xomWriteFlag = chipSetting && secure ? c.Tavrel_xom_write_flag & 0xFu : 0u;
  a.xomAddress = {c.Tavrel_xom0_address, c.Tavrel_xom1_address, c.Tavrel_xom2_address, c.Tavrel_xom3_address};
  a.xomCount = {c.Tavrel_xom0_count, c.Tavrel_xom1_count, c.Tavrel_xom2_count, c.Tavrel_xom3_count};
  a.xomControl = {c.Tavrel_xom0_ctrl, c.Tavrel_xom1_ctrl, c.Tavrel_xom2_ctrl, c.Tavrel_xom3_ctrl};
  a.lockSecureDebug = chipSetting && secure && c.TavrelM33_dpms_lock;
  a.lockNonSecureDebug = chipSetting && c.TavrelM33_dpmns_lock;
  const uint32_t flag = c.TavrelM33_program_sotp && secure ? c.TavrelM33_sotp_write_flag : 0u;
  a.uds = (flag & 0x8u) != 0;
  a.sotpControl = flag >> 29;
}

bool NovrixLocksDebugPort(const NovrixSpecialAreas& a) { return a.lockSecureDebug || a.lockNonSecureDebug; }

void AddNovrixAreas(const NovrixSpecialAreas& a, const ChipLayout& chip, uint32_t sotpStatus, ProgramOptions& o) {
  const RegionLayout* config = chip.Find(kRegionConfig);
  if (a.chipSetting && config) {
    o.config = std::array<uint32_t, 4>{a.config[0], a.config[1], a.config[2], a.config[3]};
    o.configTail.assign(a.config.begin() + 4, a.config.end());
    o.areas.push_back({"protection words",
                       config->base + kNovrixProtectionOffset,
                       Le({a.protection[0], a.protection[1], a.protection[2]}),
                       {IDS_FAILED_TO_VERIFY_CONFIG, "IDS_FAILED_TO_VERIFY_CONFIG"}});
    if (a.nscba)
      o.areas.push_back({"NSCBA",
                         config->base + kNovrixNscbaOffset,
                         Le({*a.nscba}),
                         {IDS_FAILED_TO_VERIFY_CONFIG, "IDS_FAILED_TO_VERIFY_CONFIG"}});
  }
  // A region's count is in the part's page unit (the CONFIG page's size).
  if (a.chipSetting && config && a.xomWriteFlag)
    AddXomRecords(a, config->pageSize ? config->pageSize : kNovrixPageUnit, o);
  if (a.lockSecureDebug || a.lockNonSecureDebug) {
    // A debugger without secure access reaches the register through the alias
    // and may lock only its own side.
    const bool secure = NovrixSecure(chip);
    const uint32_t value = a.lockNonSecureDebug ? kNovrixLockNonSecureDebug : kNovrixLockSecureDebug;
    if (secure || a.lockNonSecureDebug) {
      // A lock request is taken, not stored: nothing to read back. The chip
      // applies it at its next reset.
      o.areas.push_back({"debug-port lock", kNovrixDebugLock + (secure ? 0u : kNovrixNsAlias), Le({value}), {}, false});
      o.resetAfter = true;
    }
  }
  const bool keys = std::any_of(a.rotpkChosen.begin(), a.rotpkChosen.end(), [](bool chosen) { return chosen; });
  if (!keys && !a.uds && !(a.sotpControl & 7u)) return;
  // The chip takes the secure OTP items at its next reset.
  o.resetAfter = true;
  if ((keys || a.uds) && (sotpStatus & 1u)) throw CICEException("SOTP is locked!", 1);
  if (keys) AddRotpkSlots(a, sotpStatus, o);
  if (a.uds) {
    std::vector<uint8_t> secret(kNovrixUdsSize);
    if (!os::OsRandomBytes(secret.data(), secret.size())) throw CICEException("Failed to Generate Random Number!", 1);
    o.areas.push_back({"UDS", kNovrixUds, std::move(secret), {IDS_FAILED_TO_VERIFY_SOTP, "IDS_FAILED_TO_VERIFY_SOTP"}});
  }
  // The control words close the area for good (the lock, the revoke): they come
  // last, and are not read back from an area they may have closed.
  for (uint32_t k = 0; k < 3; ++k)
    if (a.sotpControl & (1u << k))
      o.areas.push_back({"SOTP control", kNovrixSotpControl + 4 * k, Le({kNovrixSotpControlSet}), {}, false});
}

namespace {

void AddRotpkSlots(const NovrixSpecialAreas& a, uint32_t sotpStatus, ProgramOptions& o) {
  // Slots fill from 0 up: a slot is written only when every lower slot is used
  // or written now and every higher one is still free.
  uint32_t free = (sotpStatus >> 8) & 7u, expected = 7u, valid = 0xFFFFFFFFu;
  for (uint32_t slot = 0; slot < 3; ++slot) {
    expected -= slot;
    if (!a.rotpkChosen[slot]) continue;
    if (free != expected) throw CICEException("Incorrect ROTPK selection!", 1);
    if (!a.rotpk[slot]) {
      char text[40];
      std::snprintf(text, sizeof text, "Invalid file for ROTPK %u!", slot);
      throw CICEException(text, 1);
    }
    free &= ~(1u << slot);
    valid &= ~(1u << (8 + slot));
    const auto& key = *a.rotpk[slot];
    o.areas.push_back({"ROTPK" + std::to_string(slot),
                       kNovrixRotpkBase + kNovrixRotpkSize * slot,
                       std::vector<uint8_t>(key.begin(), key.end()),
                       {IDS_FAILED_TO_VERIFY_SOTP, "IDS_FAILED_TO_VERIFY_SOTP"}});
  }
  o.areas.push_back({"ROTPK valid word",
                     kNovrixRotpkValid,
                     {uint8_t(valid), uint8_t(valid >> 8), uint8_t(valid >> 16), uint8_t(valid >> 24)},
                     {IDS_FAILED_TO_VERIFY_SOTP, "IDS_FAILED_TO_VERIFY_SOTP"}});
}

}  // namespace

uint32_t NovrixBoundaryAfter(const ChipLayout& chip, const NovrixBoundaryChoice& c) {
  if (NovrixSecure(chip) && c.program && c.chipSetting && c.writeBoundary) return c.boundary;
  if (c.erase && c.eraseWholeChip) return 0xFFFFFFFFu;
  return NovrixChipBoundary(chip);
}

uint32_t NovrixRunBoundary(const ChipLayout& chip, const NovrixBoundaryChoice& c) {
  if (NovrixSecure(chip) && c.chipSetting && c.writeBoundary) return c.program ? c.boundary : 0xFFFFFFFFu;
  return NovrixChipBoundary(chip);
}

namespace {

// The words of the CONFIG area a run that writes CONFIG erases: each CONFIG
// word, and each word of the areas it writes there (boundary, protection and
// controller words) and the family's further words. Every one is erased, also
// one the connect read as erased: the chip may hold another word by the time
// of the Start (changed by another tool, or a board swapped), and a word
// written over cleared bits keeps them. The execute-only records are never
// erased this way (a region goes with its record by its own erase).
std::vector<uint32_t> ConfigWordsToErase(uint32_t base, const ProgramOptions& o, std::span<const uint32_t> extraWords) {
  constexpr uint32_t kRecords = kNovrixXomOffset, kEnd = kNovrixProtectionOffset + 12;
  std::vector<uint32_t> words;
  auto add = [&](uint32_t offset) {
    if (std::find(words.begin(), words.end(), base + offset) == words.end()) words.push_back(base + offset);
  };
  for (uint32_t j = 0; j < kNovrixConfigWords; ++j) add(4 * j);
  for (uint32_t offset : extraWords) add(offset);
  for (const AreaWrite& a : o.areas) {
    if (a.address < base || a.address - base >= kEnd || (a.address & 3u)) continue;
    const uint32_t offset = a.address - base;
    if (offset >= kRecords && offset < kNovrixProtectionOffset) continue;
    for (uint32_t at = offset; at < offset + a.bytes.size() && at < kEnd; at += 4) add(at);
  }
  return words;
}

}  // namespace

namespace {

// After the closing reset: the execute-only regions and the secure OTP status
// the chip took from the records and words the run wrote.
constexpr int kChipRefreshStep = 0x7F00;

void RefreshAfterReset(StepContext& c) {
  const bool secure = NovrixSecure(c.layout);
  // The region words sit beside the controller (0xC0D0 from the system base
  // of the Novrix design); only that design has the secure OTP status word.
  const bool novrixController = c.d.controllerOffset == 0xC000u;
  const uint32_t system = c.d.peripheralBase + c.d.controllerOffset - 0xC000u + (secure ? 0u : kNovrixNsAlias);
  try {
    c.layout.xom = ReadXomRegionWords(c.ice, system, c.layout.record.xomCount, 1u << c.layout.record.pageExp);
    if (secure && novrixController && c.layout.configArea.size() > kNovrixSotpSlot)
      if (const uint32_t status = c.ice.ReadMemWord(kSotpStatus, false)) c.layout.configArea[kNovrixSotpSlot] = status;
  } catch (const CICEException&) {
    // A chip that locked its debug port at the reset answers no more: the
    // operation is done all the same, and the next connect reads the chip.
  }
}

}  // namespace

namespace {

// The blank check of an erase run reads the CONFIG words only when it chose the
// chip setting: the CONFIG words but 1, 2 and 7 (which the chip sets itself),
// the protection words, the boundary word when the run took it, and the
// family's further words.
void PlanConfigBlankCheck(ProgramPlan& plan, const ProgramOptions& o, std::span<const uint32_t> extraWords) {
  const auto at = std::find_if(plan.steps.begin(), plan.steps.end(),
                               [](const Step& s) { return std::holds_alternative<step::ConfigBlankCheck>(s); });
  if (at == plan.steps.end()) return;
  const uint32_t pageSize = std::get<step::ConfigBlankCheck>(*at).pageSize;
  const size_t index = static_cast<size_t>(at - plan.steps.begin());
  plan.steps.erase(at);
  const RegionLayout* config = plan.layout.Find(kRegionConfig);
  if (!config || !o.config) return;
  const uint32_t base = config->base;
  std::vector<std::pair<uint32_t, uint32_t>> spans = {{0, 4}, {12, 16}, {32, 12}, {kNovrixProtectionOffset, 12}};
  const bool boundary = std::any_of(o.areas.begin(), o.areas.end(),
                                    [&](const AreaWrite& a) { return a.address == base + kNovrixNscbaOffset; });
  if (boundary) spans.push_back({kNovrixNscbaOffset, 4});
  for (uint32_t offset : extraWords) spans.push_back({offset, 4});
  std::vector<Step> checks;
  for (const auto& [offset, size] : spans)
    checks.push_back(step::BlankCheck{kRegionArea, "CONFIG", base + offset, size, base + offset, pageSize, 0, 0,
                                      QFLOW_TEXT(IDS_FAILED_TO_VERIFY_CONFIG)});
  plan.steps.insert(plan.steps.begin() + static_cast<ptrdiff_t>(index), checks.begin(), checks.end());
}

}  // namespace

void PlanNovrixErase(ProgramPlan& plan, const ProgramOptions& o, std::span<const uint32_t> extraWords) {
  PlanXomEraseReplaced(plan, o);
  if (std::any_of(plan.steps.begin(), plan.steps.end(),
                  [](const Step& s) { return std::holds_alternative<step::ChipReset>(s); }))
    plan.steps.push_back(step::Family{kChipRefreshStep, "chip refresh"});
  PlanConfigBlankCheck(plan, o, extraWords);
  const RegionLayout* config = plan.layout.Find(kRegionConfig);
  if (!config || !o.config) return;
  // The page the planner lists for CONFIG holds the execute-only records too:
  // a page erase would end every region at the next reset and leave its code
  // readable. The words go one by one by the algorithm's CONFIG-word erase.
  for (size_t i = 0; i < plan.steps.size(); ++i) {
    auto* e = std::get_if<step::Erase>(&plan.steps[i]);
    if (!e || e->function) continue;
    const auto page = std::find(e->pages.begin(), e->pages.end(), config->base);
    if (page == e->pages.end()) continue;
    e->pages.erase(page);
    step::Erase words;
    words.kind = kRegionConfig;
    words.name = "CONFIG words";
    words.pages = ConfigWordsToErase(config->base, o, extraWords);
    words.address = config->base;
    words.size = config->size;
    words.unit = e->unit;
    words.function = 2;
    words.done = words.total = e->total;
    if (!words.pages.empty()) plan.steps.insert(plan.steps.begin() + static_cast<ptrdiff_t>(i + 1), std::move(words));
    return;
  }
}

void RunNovrixStep(int id, StepContext& c) {
  if (id == kChipRefreshStep) return RefreshAfterReset(c);
  if (!RunXomEraseWhole(id, c)) throw CICEException("The family has no such program step.", 1);
}

void NovrixUnaliasImage(RegionImage& image) {
  if (image.kind != kRegionApromNs && image.kind != kRegionApromNs1) return;
  NovrixUnaliasAnyImage(image);
}

void NovrixUnaliasAnyImage(RegionImage& image) {
  if (image.hex) {
    // A refusal names the file's start address as the file gives it.
    uint64_t first = UINT64_MAX;
    for (ImageSegment& s : image.segments) {
      const uint32_t placed = s.address & ~kNovrixNsAlias;
      if (!s.bytes.empty() && placed < first) {
        first = placed;
        image.clearedStartBits = s.address & kNovrixNsAlias;
      }
      s.address = placed;
    }
  }
  image.start &= ~kNovrixNsAlias;
}

namespace {

int HexValue(int c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The key of an encoded P-256 public key is its last 64 bytes.
constexpr size_t kEncodedKeySize = 91;

// The 0x.. bytes between braces; nullopt once there are more than an encoded
// key holds (no key file is longer, and the collecting stays bounded).
std::optional<std::vector<uint8_t>> CollectCBytes(const std::string& text) {
  std::vector<uint8_t> bytes;
  bool inside = false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (!inside) {
      inside = c == '{';
      continue;
    }
    if (c == '}') {
      inside = false;
      continue;
    }
    if (c != '0') continue;
    // "0x" and two digits make a byte; anything else ends the collecting
    // until the next brace.
    const bool form = i + 3 < text.size() && (text[i + 1] == 'x' || text[i + 1] == 'X') &&
                      HexValue(static_cast<unsigned char>(text[i + 2])) >= 0 &&
                      HexValue(static_cast<unsigned char>(text[i + 3])) >= 0;
    if (!form) {
      inside = false;
      continue;
    }
    bytes.push_back(static_cast<uint8_t>(HexValue(static_cast<unsigned char>(text[i + 2])) * 16 +
                                         HexValue(static_cast<unsigned char>(text[i + 3]))));
    if (bytes.size() > kEncodedKeySize) return std::nullopt;
    i += 3;
  }
  return bytes;
}

std::optional<std::vector<uint8_t>> TxtBytes(const std::string& text) {
  std::vector<uint8_t> bytes;
  size_t lines = 0;
  for (size_t from = 0; from < text.size();) {
    size_t end = text.find('\n', from);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(from, end - from);
    from = end + 1;
    line.erase(std::remove(line.begin(), line.end(), '\r'), line.end());
    if (++lines > 2 || line.size() != 64) return std::nullopt;
    for (size_t k = 0; k < 64; k += 2) {
      const int hi = HexValue(static_cast<unsigned char>(line[k])),
                lo = HexValue(static_cast<unsigned char>(line[k + 1]));
      if (hi < 0 || lo < 0) return std::nullopt;
      bytes.push_back(static_cast<uint8_t>(hi * 16 + lo));
    }
  }
  return bytes;
}

}  // namespace

std::optional<std::array<uint8_t, kNovrixRotpkSize>> ReadRotpkFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  // A key file is small: anything larger than a few kilobytes is not one.
  std::string text;
  text.resize(16 * 1024 + 1);
  in.read(text.data(), static_cast<std::streamsize>(text.size()));
  text.resize(static_cast<size_t>(in.gcount()));
  if (text.size() > 16 * 1024) return std::nullopt;
  const std::string name = path.string();
  const size_t dot = name.rfind('.');
  const std::string type = dot == std::string::npos ? name : name.substr(dot + 1);
  std::optional<std::vector<uint8_t>> bytes;
  if (type == "bin")
    bytes = std::vector<uint8_t>(text.begin(), text.end());
  else if (type == "c")
    bytes = CollectCBytes(text);
  else if (type == "txt")
    bytes = TxtBytes(text);
  if (!bytes) return std::nullopt;
  if (type == "c" && bytes->size() == kEncodedKeySize) bytes->erase(bytes->begin(), bytes->end() - kNovrixRotpkSize);
  if (bytes->size() != kNovrixRotpkSize) return std::nullopt;
  std::array<uint8_t, kNovrixRotpkSize> key{};
  std::copy(bytes->begin(), bytes->end(), key.begin());
  return key;
}

std::span<const RegionRow> NovrixRegions() { return kRegions; }
const FamilyKeys& NovrixKeys(uint32_t) { return kKeys; }
std::span<const VariantAlgorithms> NovrixVariants(uint32_t) { return kVariants; }

NovrixJob NovrixJobOf(const CAppConfig_All& c, const ChipLayout& chip,
                      const std::array<uint32_t, kNovrixConfigWords>& config,
                      const std::array<std::optional<std::array<uint8_t, kNovrixRotpkSize>>, 3>& rotpk) {
  NovrixJob job;
  NovrixBoundaryChoice& b = job.boundary;
  b.erase = c.TavrelM33_program_option_erase;
  b.eraseWholeChip = c.TavrelM33_program_option_erase_all;
  b.program = c.TavrelM33_program_option_write;
  b.chipSetting = c.TavrelM33_program_chip_setting;
  b.writeBoundary = c.TavrelM33_nscba_write;
  b.boundary = c.TavrelM33_nscba_address | (c.TavrelM33_nscba_mirror_boundary ? 0x80000000u : 0u);
  job.bank1 = c.TavrelM33_program_aprom_bank1;
  job.dfmc = c.TavrelM33_dfmc_cfg;
  job.sotp = c.TavrelM33_program_sotp;
  const bool secure = NovrixSecure(chip);
  NovrixSpecialAreas& areas = job.areas;
  if (!b.program) {
    // An erase with the chip setting takes the CONFIG words, the boundary word
    // (when the boundary is chosen) and the protection words back to erased,
    // and its verify reads them blank; nothing is written.
    if (b.erase && secure && b.chipSetting) {
      areas.chipSetting = true;
      areas.config.fill(0xFFFFFFFFu);
      if (c.TavrelM33_nscba_write) areas.nscba = 0xFFFFFFFFu;
    }
    return job;
  }
  areas.chipSetting = secure && c.TavrelM33_program_chip_setting;
  if (areas.chipSetting) {
    areas.config = config;
    areas.protection = {c.TavrelM33_ldproen, c.TavrelM33_ldwpls, c.TavrelM33_dfproen};
    if (c.TavrelM33_nscba_write) areas.nscba = b.boundary;
  }
  if (secure && c.TavrelM33_program_sotp)
    for (uint32_t slot = 0; slot < 3; ++slot)
      if (c.TavrelM33_sotp_write_flag & (1u << slot)) {
        areas.rotpkChosen[slot] = true;
        areas.rotpk[slot] = rotpk[slot];
      }
  AddNovrixSettings(c, secure, areas);
  // A part has as many execute-only regions as its record says: the settings
  // of the others (left by a part that has more) are neither written nor taken
  // for the erase of the regions they would meet.
  const uint32_t regions = std::min<uint32_t>(chip.record.xomCount, 4);
  areas.xomWriteFlag &= (1u << regions) - 1u;
  return job;
}

bool NovrixSettingErasedBy(const FamilyRunContext& run, const ProgramOutcome& out) {
  const auto* n = std::any_cast<NovrixJob>(&run.job.family);
  return n && out.completed && n->areas.chipSetting && !n->boundary.program && n->boundary.erase;
}

void NovrixRun::AfterPlan(FamilyRunContext& run, ProgramOutcome& out) {
  const auto* n = std::any_cast<NovrixJob>(&run.job.family);
  if (n && NovrixLocksDebugPort(n->areas)) out.reconnect = true;
  if (!NovrixSettingErasedBy(run, out)) return;
  // The words the run erased one by one and read back blank: the chip record
  // holds them erased, as the regions the run was planned on already have
  // them (no non-secure part once the boundary word went).
  ChipLayout& chip = out.layout;
  chip.config.fill(0xFFFFFFFFu);
  auto erase = [&chip](size_t slot) {
    if (slot < chip.configArea.size()) chip.configArea[slot] = 0xFFFFFFFFu;
  };
  for (size_t j = 0; j < kNovrixConfigWords; ++j) erase(j);
  for (size_t k = 0; k < 3; ++k) erase(kNovrixProtectionSlot + k);
  if (n->areas.nscba) erase(kNovrixNscbaSlot);
}

FamilyHooks NovrixHooks(uint32_t) {
  FamilyHooks h;
  // An adapter lost while the window opens it, reads its data or waits for a
  // chip is sought again without a word; a batch ends disconnected instead.
  h.lostAdapterSoughtQuietly = true;
  h.lostAdapterQuietlyEndsBatch = true;
  // The secure OTP is written only by the window's run.
  h.windowOnlyChoices.push_back({"SOTP", &CAppConfig_All::TavrelM33_program_sotp});
  // So are the chip settings: the CONFIG words with the XOM, boundary and
  // protection records that go with them.
  h.windowOnlyChoices.push_back({"CONFIG", &CAppConfig_All::TavrelM33_program_chip_setting});
  // The chip setting's boundary word moves the regions: the window takes the
  // chip as the run leaves it.
  h.chipFollowsRun = true;
  h.run = [] { return std::make_unique<NovrixRun>(); };
  // The regions where the boundary the job writes and its bank-1 choice put
  // them; before a chip is identified, as they are.
  h.jobLayout = [](const FamilyDescription&, const ChipLayout& chip, const FamilyJob& job) {
    const auto* n = std::any_cast<NovrixJob>(&job.family);
    ChipLayout out;
    if (!n || !chip.productId || !NovrixLayoutWithBoundary(chip, NovrixRunBoundary(chip, n->boundary), n->bank1, out))
      return chip;
    return out;
  };
  // Non-secure images (and the serial number's word) are taken without their
  // alias bit; the CONFIG words of a window's job go with its records, not as
  // the plan's words. A job that names its words alone (the command line's
  // -W CFG) has no records: its words are the plan's.
  h.shapeRequest = [](const ChipLayout&, const FamilyJob& job, ProgramRequest& r) {
    for (RegionImage& image : r.images) NovrixUnaliasImage(image);
    r.options.serialAddress &= ~kNovrixNsAlias;
    if (std::any_cast<NovrixJob>(&job.family)) r.options.config.reset();
  };
  // The records the job writes with the CONFIG words, checked against the
  // secure OTP status the connect read before the chip is touched.
  h.shapeProgram = [](const ChipLayout& layout, const FamilyJob& job, ProgramRequest& r) {
    const auto* n = std::any_cast<NovrixJob>(&job.family);
    if (!n) return;
    const uint32_t sotp = layout.configArea.size() > kNovrixSotpSlot ? layout.configArea[kNovrixSotpSlot] : 0x700u;
    AddNovrixAreas(n->areas, layout, sotp, r.options);
    // The chip takes its chip settings and secure OTP items at a reset, and a
    // batch lets each chip go reset: a write run then ends with the reset.
    if (r.options.program && (n->boundary.chipSetting || n->sotp || r.options.batch)) r.options.resetAfter = true;
  };
  // The boundary word sits among the CONFIG words, which only a debugger with
  // secure access reads and writes.
  h.boundaryWord = [](const ChipLayout& chip) -> std::optional<BoundaryWordAt> {
    const RegionLayout* config = chip.Find(kRegionConfig);
    if (!config || !config->Present() || !NovrixSecure(chip) || chip.configArea.size() <= kNovrixNscbaSlot)
      return std::nullopt;
    return BoundaryWordAt{config->base + kNovrixNscbaOffset, chip.configArea[kNovrixNscbaSlot]};
  };
  h.planOffline = PlanTzM33Offline;
  // The chip refuses the debugger after programming only through its
  // debug-port lock, which the window decides on.
  h.lockedAfterProgram = [](const std::array<uint32_t, 4>&) { return false; };
  // Offline mode goes with a project under the default password.
  h.project.keepsOfflineMode = true;
  // Without secure debug access a project holds the non-secure banks only; the
  // non-secure starts are kept without their alias bit.
  h.project.hexStarts = {{kRegionAprom, 0, 0, true},  {kRegionApromNs, 1, kNovrixNsAlias, false},
                         {kRegionAprom1, 2, 0, true}, {kRegionApromNs1, 3, kNovrixNsAlias, false},
                         {kRegionLdrom, 4, 0, true},  {kRegionDataFlash, 5, 0, true}};
  h.project.secureOnlyRegions = {kRegionAprom, kRegionAprom1, kRegionLdrom, kRegionDataFlash};
  return h;
}

FamilyDescription NovrixSeriesDescription(uint32_t seriesId) {
  FamilyDescription d = TrustZoneM33Description("Novrix", kNovrixNsAlias);
  d.settingsPrefix = "TavrelM33_";
  d.connectReset = {5, 0, 1, 0};
  d.chipEraseParameter = 72800;
  // A link that closed during the connect fails it as the chip would: the
  // retries at half the clock, then the erase question.
  d.lostLinkFailsAsTheChip = true;
  // A chip of another core, too, is one the user may erase or connect again.
  d.foreignCoreAsks = true;
  const int seriesIndex = NovrixSeriesIndex(seriesId);
  // The product id the identification reads is behind the alias on a chip
  // without secure access: the hook reads it there itself.
  UseIdentifyRecipe(d, NovrixRecipe(seriesIndex));
  ProgramRules& r = d.program;
  r.texts = kTexts;
  r.configWords = kNovrixConfigWords;
  r.programOrder = {kRegionAprom, kRegionAprom1, kRegionApromNs, kRegionApromNs1, kRegionLdrom, kRegionDataFlash};
  // The adapter's whole-chip erase leaves the data flash: its pages go by the
  // algorithm after it.
  r.chipEraseLeaves = {kRegionDataFlash};
  r.readBackFromBase = true;
  r.serialWordVerify = true;
  r.blankCheckConfig = true;
  r.adjust = [](ProgramPlan& plan, const ProgramOptions& o) { PlanNovrixErase(plan, o); };
  r.familyStep = RunNovrixStep;
  return d;
}

}  // namespace quillon::flows
