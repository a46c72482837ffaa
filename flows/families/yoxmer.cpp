#include "flows/families/yoxmer.hpp"

#include <algorithm>
#include <any>
#include <bit>
#include <chrono>
#include <thread>

#include "catalogue/lookup.hpp"
#include "config/config.hpp"
#include "catalogue/series.hpp"
#include "drivers/family_traits.hpp"
#include "common/mfile.hpp"
#include "flows/dpm_session.hpp"
#include "flows/family_job.hpp"
#include "flows/families/novrix.hpp"
#include "flows/families/tz_m33_start.hpp"
#include "flows/families/tz_m55_offline.hpp"
#include "flows/families/zelvix_offline.hpp"
#include "flows/flow_texts.hpp"
#include "flows/identify_recipe.hpp"
#include "flows/offline_area.hpp"
#include "flows/plan_executor.hpp"
#include "flows/region_transfer.hpp"
#include "flows/session.hpp"
#include "flows/setting_files.hpp"
#include "link/ice_m4.hpp"
#include "platform/text/string_ids.hpp"

namespace quillon::flows {
namespace {

constexpr uint32_t kDhcsr = 0xE000EDF0u;
constexpr uint32_t kDhcsrSecureDebug = 1u << 20;
constexpr uint32_t kNsAlias = 0x10000000u;
// The system-side state words beside the request blocks.
constexpr uint32_t kDpmSecureState = 0x04u, kDpmNsState = 0x54u, kPlmState = 0x04u;
// What a debugger without secure access records for the secure side.
constexpr uint32_t kSecureStateUnseen = 0x20000u;

// The SPI flash's algorithm answers Init with the flash's identification:
// log2 of its size in the low five bits. Nothing on the pins (0, or all ones
// in the low bits), or a size code no flash has, is no flash: a size read
// from it would let a run write past the end.
bool NamesASpiFlash(uint32_t id) {
  const uint32_t code = id & 0xFFu;
  return id != 0 && code >= 12 && code < 32;
}

#define QT(id) \
  TextRef { id, #id }
const std::vector<RegionTexts> kTexts = {
    {kRegionAprom, QT(IDS_ERROR_HEX_OUT_OF_RANGE_APROM), QT(IDS_EXCEED_APROM), QT(IDS_CAN_NOT_LOAD_APROM_PROGRAMMING),
     QT(IDS_FAILED_TO_VERIFY_APROM)},
    {kRegionApromNs, QT(IDS_ERROR_HEX_OUT_OF_RANGE_APROMNS), QT(IDS_EXCEED_APROMNS),
     QT(IDS_CAN_NOT_LOAD_APROMNS_PROGRAMMING), QT(IDS_FAILED_TO_VERIFY_APROMNS)},
    {kRegionLdrom, QT(IDS_ERROR_HEX_OUT_OF_RANGE_LDROM), QT(IDS_EXCEED_LDROM), QT(IDS_CAN_NOT_LOAD_LDROM_PROGRAMMING),
     QT(IDS_FAILED_TO_VERIFY_LDROM)},
    {kRegionDataFlash, QT(IDS_ERROR_HEX_OUT_OF_RANGE_DFLASH), QT(IDS_EXCEED_DFLASH),
     QT(IDS_CAN_NOT_LOAD_DFLASH_PROGRAMMING), QT(IDS_FAILED_TO_VERIFY_DFLASH)},
    {kRegionExternalFlash, QT(IDS_EXCEED_SPIM), QT(IDS_EXCEED_SPIM), QT(IDS_CAN_NOT_LOAD_SPIM_PROGRAMMING),
     QT(IDS_FAILED_TO_VERIFY_SPIM)},
};
#undef QT

using C = CAppConfig_All;
const RegionRow kRegions[] = {
    {kRegionAprom, "APROM", 0x200000, IDS_CAN_NOT_LOAD_APROM_PROGRAMMING, "IDS_CAN_NOT_LOAD_APROM_PROGRAMMING",
     &C::TavrelM55_file_aprom, &C::TavrelM55_program_aprom, true, "<APROM>", &C::TavrelM55_name_aprom, "APROM"},
    {kRegionAprom1, "APROM BANK1", 0x100000, IDS_CAN_NOT_LOAD_APROM_PROGRAMMING, "IDS_CAN_NOT_LOAD_APROM_PROGRAMMING",
     &C::TavrelM55_file_aprom_bank1, &C::TavrelM55_program_aprom_bank1, true, "<APROM BANK1>",
     &C::TavrelM55_name_aprom_bank1, "APROM"},
    {kRegionApromNs, "APROM_NS", 0x200000, IDS_CAN_NOT_LOAD_APROMNS_PROGRAMMING, "IDS_CAN_NOT_LOAD_APROMNS_PROGRAMMING",
     &C::TavrelM55_file_apromns, &C::TavrelM55_program_apromns, true, "<APROM_NS>", &C::TavrelM55_name_apromns,
     "APROMNS"},
    {kRegionApromNs1, "APROM_NS BANK1", 0x100000, IDS_CAN_NOT_LOAD_APROMNS_PROGRAMMING,
     "IDS_CAN_NOT_LOAD_APROMNS_PROGRAMMING", &C::TavrelM55_file_apromns_bank1, &C::TavrelM55_program_apromns_bank1,
     true, "<APROM_NS BANK1>", &C::TavrelM55_name_apromns_bank1, "APROMNS"},
    {kRegionLdrom, "LDROM", 0x2000, IDS_CAN_NOT_LOAD_LDROM_PROGRAMMING, "IDS_CAN_NOT_LOAD_LDROM_PROGRAMMING",
     &C::TavrelM55_file_ldrom, &C::TavrelM55_program_ldrom, false, "<LDROM>", &C::TavrelM55_name_ldrom, "LDROM"},
    // The one-time area: written as given from its start, never erased.
    {kRegionOtp, "OTP", kTzM55OtpSize, IDS_CAN_NOT_LOAD_OTP_PROGRAMMING, "IDS_CAN_NOT_LOAD_OTP_PROGRAMMING",
     &C::TavrelM55_file_otp, &C::TavrelM55_program_otp, false, "<OTP>", &C::TavrelM55_name_otp, "OTP"},
};

// The SPIM device behind the chip's SPI-memory window, on a port of its own.
const RegionRow kPortRegions[] = {
    {kRegionExternalFlash, "SPIM", kTzM55SpimWindowSize, IDS_CAN_NOT_LOAD_SPIM_PROGRAMMING,
     "IDS_CAN_NOT_LOAD_SPIM_PROGRAMMING", &C::TavrelM55_file_spim, &C::TavrelM55_program_spim, false, "<SPIM>",
     &C::TavrelM55_name_spim, "SPIM", PortKind::SpiFlash},
};

// The boards carry an SPI flash on the chip's general SPI port as well,
// reached through an algorithm of its own. It keeps no settings of its own and
// goes into no project.
const RegionRow kYoxmerPortRegions[] = {
    kPortRegions[0],
    {kRegionExternalFlash1, "SPI Flash", kYoxmerSpiFlashCapacity, IDS_CAN_NOT_LOAD_SPIFLASH_PROGRAMMING,
     "IDS_CAN_NOT_LOAD_SPIFLASH_PROGRAMMING", nullptr, nullptr, false, nullptr, nullptr, "SPI", PortKind::SpiFlash},
};

}  // namespace

// The TavrelM55_ block, shared by the Yoxmer and Zelvix windows; the
// whole-chip erase is a flag of its own.
FamilyKeys TzM55Keys(std::string CAppConfig_All::*algorithm, std::string CAppConfig_All::*algorithmRandom) {
  FamilyKeys k{
      &C::TavrelM55_program_chip_setting,
      &C::TavrelM55_program_option_erase,
      nullptr,
      &C::TavrelM55_program_option_write,
      &C::TavrelM55_program_option_verify,
      &C::TavrelM55_program_option_sn_write,
      &C::TavrelM55_program_option_reset_after_program,
      &C::TavrelM55_program_option_offline_mode,
      &C::TavrelM55_program_option_offline_external_trigger,
      &C::TavrelM55_program_option_sn_start,
      &C::TavrelM55_program_option_sn_address,
      &C::TavrelM55_program_option_use_offline_mode_password,
      &C::TavrelM55_program_option_offline_mode_password,
      &C::TavrelM55_program_option_offline_limit,
      &C::TavrelM55_program_option_offline_max_count,
      &C::TavrelM55_program_option_offline_auto,
      nullptr,
      &C::TavrelM55_suppy_power,
      &C::TavrelM55_io_voltage_mv,
      &C::TavrelM55_ram_stack_size,
      &C::TavrelM55_ram_stack_size_rnd,
      algorithm,
      algorithmRandom,
      3300,
      0x0F100010u,
      7,
      &C::TavrelM55_program_option_erase_all,
  };
  k.dpmCheck = &C::TavrelM55_program_option_dpm_check;
  // With secure debug the algorithms run in the settings' RAM window.
  k.ramAddress = &C::TavrelM55_ram_address;
  k.ramSize = &C::TavrelM55_ram_size;
  return k;
}

namespace {

const FamilyKeys kKeys = TzM55Keys(&C::yoxmer_algorithm_s, &C::yoxmer_algorithm_rnd_s);

// A debugger without secure access runs the non-secure images.
const VariantAlgorithms kVariants[] = {{'N', &C::yoxmer_algorithm_ns, &C::yoxmer_algorithm_rnd_ns}};

// The key store's start after its slots are written, waited for a bounded
// time: its clock on, the start command unless it runs already, then its
// written-slot word into the chip's layout.
constexpr int kKeyStoreStartStep = 0x9355;
// The key-store operation's OTP-key bit (bit 0 is the root-of-trust key's).
constexpr uint32_t kKsOtpKeysOperation = 0x10000u;
// The metadata bits a part checks of an OTP key, and what they must say with
// secure debug (owner, size and boot-state fields the key store accepts).
constexpr uint32_t kOtpKeyMetaMask = 0xC0001F10u, kOtpKeyMetaExpected = 0x80000610u;
constexpr uint32_t kKeyStoreClock = 0x40001268u;
constexpr uint32_t kKeyStoreStatus = kYoxmerKeyStore + 0x08u;
constexpr uint32_t kKeyStoreSlots = kYoxmerKeyStore + 0x40u;
constexpr auto kKeyStoreStartLimit = std::chrono::seconds(2);

uint32_t ReadKeyStoreSlots(CICE& ice) {
  ice.WriteMemWord(kKeyStoreClock, ice.ReadMemWord(kKeyStoreClock, false) | 1u);
  if (!(ice.ReadMemWord(kKeyStoreStatus, false) & 0x80u)) {
    ice.WriteMemWord(kYoxmerKeyStore, 0x101u);
    const auto deadline = std::chrono::steady_clock::now() + kKeyStoreStartLimit;
    while ((ice.ReadMemWord(kKeyStoreStatus, false) & 0x84u) != 0x80u) {
      if (std::chrono::steady_clock::now() > deadline) throw CICEException("Key Store start-up time-out!", 1);
      std::this_thread::yield();
    }
  }
  return ice.ReadMemWord(kKeyStoreSlots, false);
}

void StartKeyStore(StepContext& c) { c.layout.keyStoreStatus = ReadKeyStoreSlots(c.ice); }

// The Novrix design's identification with the registers where this design
// keeps them; the debug-protection state of either side and the life-cycle
// stage after it (the secure side's show only to a debugger with secure
// access).
IdentifyRecipe TzM55Recipe(const TzM55Design& design, int seriesIndex) {
  TzM33Part part;
  part.lookup = [](CICE&, const TzM33Lookup& c, ChipFlashInfo& record) {
    return ::LookupPartInfoTZ(c.productId, c.partCode, c.boundary, 0xFFFFFFFFu, c.secure, c.mirror, false, false,
                              &record);
  };
  part.layout = YoxmerLayoutFromRecord;
  part.xomPage = kYoxmerPageUnit;
  part.controllerBase = kYoxmerControllerBase;
  part.boundaryRegister = design.boundaryRegister;
  // The chip's own register writes before its flash controller is driven.
  part.secureWrites = design.secureWrites;
  part.nonSecureRam = [nonSecure = design.nonSecureConnect](CICE& ice, uint32_t alias) {
    // A design whose algorithms never run from the non-secure side offers no RAM to it.
    if (!nonSecure) return NsRam{0x30000000u, 0};
    std::array<uint32_t, 3> masks{};
    for (uint32_t i = 0; i < masks.size(); ++i) masks[i] = ice.ReadMemWord(kYoxmerNsSramMasks + 4 * i + alias, false);
    const YoxmerNsRam ram = YoxmerNonSecureRam(masks);
    return NsRam{ram.base, ram.size};
  };
  // No RAM for the algorithms is a failure of the connect like any other: the
  // user is asked by the chip's life-cycle stage, and may erase the chip whole.
  part.noNsRamFails = true;
  part.secureOtp = false;
  part.secureRamSize = kYoxmerSecureRamSize;
  part.secureRamFromSettings = true;
  part.extraConfigSlots = [slots = design.extraConfigSlots](const ChipFlashInfo&) { return slots; };
  // The chip setting shows an active execute-only region as the chip runs it.
  part.xomControlWords = true;
  part.xomBoundaryWord = design.xomDataBoundary;
  IdentifyRecipe r = TzM33Recipe(seriesIndex, std::move(part));
  r.finish = [dpm = design.dpmRequest, plm = design.plmRequest, unread = design.unreadConfigWords](
                 CICE& ice, const FamilyDescription&, ChipLayout& out) {
    for (const auto& [slot, value] : unread)
      if (slot < out.configArea.size()) out.configArea[slot] = value;
    const bool secure = out.record.variant != 'N';
    const uint32_t alias = secure ? 0u : kNsAlias;
    out.dpm.secure = secure ? ice.ReadMemWord(dpm + kDpmSecureState, false) : kSecureStateUnseen;
    out.dpm.nonSecure = ice.ReadMemWord(dpm + kDpmNsState + alias, false);
    out.dpm.plmStage = secure ? ice.ReadMemWord(plm + kPlmState, false) & 7u : 0u;
    // The key store's written slots, the secure side's to read.
    // A store that does not start leaves the word unknown (0); the connect
    // itself stands, and a key-store write tells its own failure.
    if (secure) {
      try {
        out.keyStoreStatus = ReadKeyStoreSlots(ice);
      } catch (const CICEException&) {
        out.keyStoreStatus = 0;
      }
    }
  };
  return r;
}

std::vector<uint8_t> Le(std::initializer_list<uint32_t> words) {
  std::vector<uint8_t> bytes;
  for (uint32_t w : words)
    for (int b = 0; b < 4; ++b) bytes.push_back(static_cast<uint8_t>(w >> (8 * b)));
  return bytes;
}

// The execute-only records: four of {start, page count, control, data-region
// boundary}; a region not written, or written with no pages or the control
// that turns it off, takes the unused record.
constexpr uint32_t kXomOff = 90, kXomWithBoundary = 10;

// Region j of the records is filled: chosen, with pages, and not turned off.
bool XomRegionSet(const CAppConfig_All& c, uint32_t j) {
  const uint32_t count[4] = {c.TavrelM55_xom0_count, c.TavrelM55_xom1_count, c.TavrelM55_xom2_count,
                             c.TavrelM55_xom3_count};
  const uint32_t control[4] = {c.TavrelM55_xom0_ctrl, c.TavrelM55_xom1_ctrl, c.TavrelM55_xom2_ctrl,
                               c.TavrelM55_xom3_ctrl};
  return (c.TavrelM55_xom_write_flag & 0xFu & (1u << j)) && count[j] != 0 && control[j] != kXomOff;
}

void AddXomRecords(const CAppConfig_All& c, bool dataBoundary, ProgramOptions& o) {
  const uint32_t flag = c.TavrelM55_xom_write_flag & 0xFu;
  if (!flag) return;
  const uint32_t address[4] = {c.TavrelM55_xom0_address, c.TavrelM55_xom1_address, c.TavrelM55_xom2_address,
                               c.TavrelM55_xom3_address};
  const uint32_t count[4] = {c.TavrelM55_xom0_count, c.TavrelM55_xom1_count, c.TavrelM55_xom2_count,
                             c.TavrelM55_xom3_count};
  const uint32_t control[4] = {c.TavrelM55_xom0_ctrl, c.TavrelM55_xom1_ctrl, c.TavrelM55_xom2_ctrl,
                               c.TavrelM55_xom3_ctrl};
  std::vector<uint32_t> words;
  bool filled = false;
  for (uint32_t j = 0; j < 4; ++j) {
    const bool set = XomRegionSet(c, j);
    if (flag & (1u << j)) {
      // The run erases the region it replaces and those the new one meets.
      const uint64_t length = uint64_t{count[j]} * kYoxmerPageUnit;
      o.xomSettings.push_back(
          {j, address[j], set ? static_cast<uint32_t>(std::min<uint64_t>(length, 0xFFFFFFFFu)) : 0u});
    }
    const uint32_t boundary =
        dataBoundary && control[j] == kXomWithBoundary ? c.TavrelM55_xom3_drboundary : 0xFFFFFFFFu;
    const std::vector<uint32_t> record = set ? std::vector<uint32_t>{address[j], count[j], control[j], boundary}
                                             : std::vector<uint32_t>{0xFFFFFFFFu, 0u, kXomOff, 0xFFFFFFFFu};
    words.insert(words.end(), record.begin(), record.end());
    filled = filled || set;
  }
  if (!filled) return;
  std::vector<uint8_t> bytes;
  for (uint32_t w : words) {
    const std::vector<uint8_t> b = Le({w});
    bytes.insert(bytes.end(), b.begin(), b.end());
  }
  // The chip files the records as regions at its next reset: not read back.
  o.areas.push_back({"XOM settings", kYoxmerXomRecords, std::move(bytes), {}, false});
  o.resetAfter = true;
}

}  // namespace

// The debug-protection request {flags, new secure password, new non-secure
// password}; flags: 2 lock, 1 disable, 8 new password (secure side), 0x20000,
// 0x10000, 0x80000 the same for the non-secure side. A lock of the non-secure
// side goes alone.
std::optional<std::array<uint32_t, 9>> TzM55DpmRequest(const CAppConfig_All& c, const ChipLayout& chip, bool secure) {
  const bool secureChange = secure && (c.TavrelM55_dpms_lock || c.TavrelM55_dpms_disable || c.TavrelM55_dpms_update);
  const bool nsChange = c.TavrelM55_dpmns_lock || c.TavrelM55_dpmns_disable || c.TavrelM55_dpmns_update;
  if (!secureChange && !nsChange) return std::nullopt;
  std::array<uint32_t, 9> block{};
  if (c.TavrelM55_dpmns_lock) {
    block[0] = 0x20000u;
    return block;
  }
  uint32_t flags = 0;
  if (c.TavrelM55_dpmns_update && (chip.dpm.nonSecure & 0x700u) < 0x700u) {
    flags |= 0x80000u;
    block[5] = c.TavrelM55_dpmns_psw0, block[6] = c.TavrelM55_dpmns_psw1, block[7] = c.TavrelM55_dpmns_psw2,
    block[8] = c.TavrelM55_dpmns_psw3;
  }
  if (c.TavrelM55_dpmns_disable && !(chip.dpm.nonSecure & 0x10000u)) flags |= 0x10000u;
  if (secure && c.TavrelM55_dpms_lock) {
    flags |= 2u;
  } else if (secure) {
    if (c.TavrelM55_dpms_update && (chip.dpm.secure & 0x700u) < 0x700u) {
      flags |= 8u;
      block[1] = c.TavrelM55_dpms_psw0, block[2] = c.TavrelM55_dpms_psw1, block[3] = c.TavrelM55_dpms_psw2,
      block[4] = c.TavrelM55_dpms_psw3;
    }
    if (c.TavrelM55_dpms_disable && !(chip.dpm.secure & 0x10000u)) flags |= 1u;
  }
  if (!flags) return std::nullopt;
  block[0] = flags;
  return block;
}

bool TzM55XomRequested(const CAppConfig_All& c) {
  for (uint32_t j = 0; j < 4; ++j)
    if (XomRegionSet(c, j)) return true;
  return false;
}

bool TzM55PlmRequested(const CAppConfig_All& c, const ChipLayout& chip) {
  return chip.record.variant != 'N' && c.TavrelM55_plm_update && c.TavrelM55_plm_stage > (chip.dpm.plmStage & 7u);
}

namespace {

void AddDpmRequest(const CAppConfig_All& c, const ChipLayout& chip, bool secure, uint32_t request, ProgramOptions& o) {
  const std::optional<std::array<uint32_t, 9>> block = TzM55DpmRequest(c, chip, secure);
  if (!block) return;
  std::vector<uint8_t> bytes;
  for (uint32_t w : *block) {
    const std::vector<uint8_t> b = Le({w});
    bytes.insert(bytes.end(), b.begin(), b.end());
  }
  // A request is taken, not stored: nothing to read back.
  o.areas.push_back({"DPM request", request + (secure ? 0u : kNsAlias), std::move(bytes), {}, false});
}

void PlanKeyStoreStart(ProgramPlan& plan) {
  size_t last = plan.steps.size();
  for (size_t i = 0; i < plan.steps.size(); ++i) {
    const auto* p = std::get_if<step::Program>(&plan.steps[i]);
    if (p && p->kind == kRegionArea && p->address == kYoxmerKeyStore) last = i;
  }
  if (last == plan.steps.size()) return;
  plan.steps.insert(plan.steps.begin() + static_cast<ptrdiff_t>(last + 1),
                    step::Family{kKeyStoreStartStep, "key store start"});
}

// The OTP image of a program run, taken out of the placed regions: its bytes
// go to the part's OTP area as they are, once (nothing erases the area).
void TakeOtpAsArea(const ChipLayout& chip, ProgramRequest& request) {
  std::optional<std::vector<uint8_t>> bytes = TakeImageBytes(request.images, kRegionOtp);
  if (!bytes || (!request.options.program && !request.options.compareOnly)) return;
  if (bytes->size() > kTzM55OtpSize) QFLOW_FAIL(IDS_INVALID_OTP_FILE, 1);
  // The area is the secure side's.
  if (chip.record.variant == 'N')
    throw CICEException(request.options.program ? "The OTP area is written with secure debug only."
                                                : "The OTP area is read with secure debug only.",
                        1);
  AreaWrite otp;
  otp.name = "OTP";
  otp.address = chip.record.otp.base != kNoAddress && chip.record.otp.size ? chip.record.otp.base : kTzM55Otp;
  otp.bytes = std::move(*bytes);
  // Written only where blank, and read back as the run verifies: bytes over a
  // written entry would leave both ANDed.
  otp.oneTime = true;
  otp.verifyFailure = {IDS_FAILED_TO_VERIFY_OTP, "IDS_FAILED_TO_VERIFY_OTP"};
  if (request.options.compareOnly) {
    // A compare reads the area back as the chip holds it.
    if (!otp.bytes.empty()) request.options.compareAreas.push_back(std::move(otp));
    return;
  }
  request.options.areas.push_back(std::move(otp));
}

}  // namespace

void PlaceTzM55BankImages(const CAppConfig_All& c, const ChipLayout& layout, std::vector<RegionImage>& images,
                          const std::map<int, uint32_t>& jobOffsets) {
  const std::pair<int, uint32_t> kept[] = {{kRegionAprom, c.TavrelM55_aprom_offset},
                                           {kRegionAprom1, c.TavrelM55_aprom_bank1_offset},
                                           {kRegionApromNs, c.TavrelM55_apromns_offset},
                                           {kRegionApromNs1, c.TavrelM55_apromns_bank1_offset}};
  for (RegionImage& image : images) {
    if (image.hex || image.namedRanges || image.start || jobOffsets.count(image.kind)) continue;
    const auto offset = std::find_if(std::begin(kept), std::end(kept),
                                     [&](const std::pair<int, uint32_t>& k) { return k.first == image.kind; });
    const RegionLayout* bank = layout.Find(image.kind);
    if (offset == std::end(kept) || !bank) continue;
    image.start = bank->base + OffsetInRegion(offset->second, bank->size, kTzM55BankOffsetRule);
  }
}

namespace {

// The map of the part, as the side given sees it, with a boundary word of its own.
ChipLayout TzM55LayoutWithBoundary(const CAppConfig_All& c, const ChipLayout& chip, uint32_t boundary, bool mirror,
                                   bool secure = true) {
  ChipFlashInfo record{};
  if (::LookupPartInfoTZ(chip.productId, chip.partCode, boundary, 0xFFFFFFFFu, secure, mirror,
                         c.TavrelM55_program_aprom_bank1, false, &record) != 0)
    return chip;
  ChipLayout out = chip;
  record.variant = chip.record.variant;
  out.record = record;
  YoxmerLayoutFromRecord(record, secure, out);
  return out;
}

}  // namespace

ChipLayout TzM55OffsetLayout(const CAppConfig_All& c, const ChipLayout& chip) {
  if (!chip.productId || chip.record.variant == 'N' || !c.TavrelM55_program_chip_setting || !c.TavrelM55_nscba_write)
    return chip;
  return TzM55LayoutWithBoundary(c, chip, c.TavrelM55_nscba_address, c.TavrelM55_nscba_mirror_boundary);
}

bool TzM55ChipEraseAllowed(const ChipLayout& chip) {
  return chip.record.variant != 'N' && (chip.dpm.plmStage & 7u) <= 1;
}

NovrixBoundaryChoice TzM55BoundaryChoice(const CAppConfig_All& c, const ChipLayout& chip, bool erase, bool wholeChip,
                                         bool program) {
  const bool secure = chip.productId && chip.record.variant != 'N';
  NovrixBoundaryChoice b;
  b.erase = erase;
  b.eraseWholeChip = wholeChip && secure && (chip.dpm.plmStage & 7u) <= 1;
  b.program = program;
  b.chipSetting = c.TavrelM55_program_chip_setting;
  b.writeBoundary = c.TavrelM55_nscba_write;
  b.boundary = c.TavrelM55_nscba_address | (c.TavrelM55_nscba_mirror_boundary ? 0x80000000u : 0u);
  return b;
}

ChipLayout TzM55LayoutAfter(const CAppConfig_All& c, const ChipLayout& chip, const NovrixBoundaryChoice& b) {
  if (!chip.productId || chip.record.variant == 'N') return chip;
  if (b.program && b.chipSetting && b.writeBoundary) return TzM55OffsetLayout(c, chip);
  const bool erasedBySetting = b.erase && !b.program && b.chipSetting && b.writeBoundary;
  const uint32_t word = erasedBySetting ? 0xFFFFFFFFu : NovrixBoundaryAfter(chip, b);
  if (word == NovrixChipBoundary(chip)) return chip;
  if (word == 0xFFFFFFFFu) return TzM55LayoutWithBoundary(c, chip, 0xFFFFFFFFu, false);
  return TzM55LayoutWithBoundary(c, chip, word & 0x7FFFFFFFu, (word & 0x80000000u) != 0);
}

ChipLayout TzM55OfflineMap(const CAppConfig_All& c, const ChipLayout& chip) {
  if (!chip.productId) return chip;
  const bool secure = chip.record.variant != 'N';
  const RegionLayout* ns = chip.Find(kRegionApromNs);
  const RegionLayout* ns1 = chip.Find(kRegionApromNs1);
  uint32_t boundary = ns ? ns->base : 0xFFFFFFFFu;
  bool mirror = ns1 && ns1->size;
  const uint32_t chipBoundary = boundary;
  const bool chipMirror = mirror;
  const bool written = secure && c.TavrelM55_program_chip_setting && c.TavrelM55_nscba_write;
  // The adapter's whole-chip erase takes the boundary word with it where the
  // chip's stage allows that erase; a boundary the chip setting writes
  // replaces it.
  if (secure && (chip.dpm.plmStage & 7u) <= 1 && (c.TavrelM55_program_option_erase_all || written))
    boundary = 0xFFFFFFFFu, mirror = false;
  if (written) boundary = c.TavrelM55_nscba_address, mirror = c.TavrelM55_nscba_mirror_boundary;
  if (boundary == chipBoundary && mirror == chipMirror) return chip;
  return TzM55LayoutWithBoundary(c, chip, boundary, mirror, secure);
}

void TzM55Run::Prepare(FamilyRunContext& run) {
  ProgramRequest& r = run.request;
  // The banks are where the boundary word the run leaves puts them: the
  // plan's ranges and a binary bank image's place go by those banks, not by
  // the ones the chip had at the connect. A run that writes a boundary word
  // with the chip setting leaves that word; a run that only erases takes the
  // chip's word away, and so does a whole-chip erase, with or without images
  // after it, where the chip's stage allows that erase: the whole flash is
  // then the secure side's.
  const CAppConfig_All* settings = run.session.settings;
  if (settings && run.job.action == JobAction::Program) {
    const FamilyJob& job = run.job;
    NovrixBoundaryChoice choice =
        TzM55BoundaryChoice(*settings, run.layout, job.erase, job.erase && !job.partialErase, job.program);
    // Only a job that chose the chip setting writes its boundary.
    choice.chipSetting = choice.chipSetting && job.chipSetting;
    const ChipLayout banks = TzM55LayoutAfter(*settings, run.layout, choice);
    // An image of a non-secure bank the whole-chip erase takes away would go
    // into flash the chip then runs as the secure side's: refused before the
    // chip is touched.
    if (choice.eraseWholeChip && !(choice.program && choice.chipSetting && choice.writeBoundary))
      for (const RegionImage& image : r.images)
        if ((image.kind == kRegionApromNs || image.kind == kRegionApromNs1) && run.layout.Find(image.kind) &&
            !banks.Find(image.kind))
          throw CICEException(image.name +
                                  ": the whole-chip erase takes the boundary word and leaves no non-secure flash; "
                                  "write a boundary or erase pages.",
                              1);
    for (RegionLayout& region : run.layout.regions) {
      if (region.kind != kRegionAprom && region.kind != kRegionAprom1 && region.kind != kRegionApromNs &&
          region.kind != kRegionApromNs1)
        continue;
      const auto moved = std::find_if(banks.regions.begin(), banks.regions.end(),
                                      [&](const RegionLayout& b) { return b.kind == region.kind; });
      if (moved == banks.regions.end()) continue;
      region.base = moved->base;
      region.size = moved->size;
    }
    // The chip's texts name the banks where the run leaves them.
    run.layout.record.aprom = banks.record.aprom;
    run.layout.record.apromBank1 = banks.record.apromBank1;
    run.layout.record.apromNs = banks.record.apromNs;
    run.layout.record.apromNsBank1 = banks.record.apromNsBank1;
  }
  if (run.session.settings) PlaceTzM55BankImages(*run.session.settings, run.layout, r.images, r.options.offsets);
  // An SPIM image the job places nowhere goes where the settings' SPIM
  // start says, counted from the window's start.
  bool spim = false;
  for (RegionImage& image : r.images) {
    if (image.kind != kRegionExternalFlash) continue;
    spim = true;
    // A HEX image names window addresses; the device counts from the window's start.
    if (image.hex)
      for (ImageSegment& segment : image.segments)
        if (segment.address >= kTzM55SpimWindow) segment.address -= kTzM55SpimWindow;
  }
  if (spim && !r.options.offsets.count(kRegionExternalFlash) && run.session.settings)
    r.options.offsets[kRegionExternalFlash] =
        TzM55SpimStart(run.session.settings->TavrelM55_spim_flash_base) - kTzM55SpimWindow;
  // OTP keys chosen for the key store: the job brings their keys (or the
  // project the settings name keeps them); written after the settings' records.
  const CAppConfig_All* c = run.session.settings;
  if (c && run.job.action == JobAction::Program && c->TavrelM55_program_ks &&
      (c->TavrelM55_ks_otpkey_operation & kKsOtpKeysOperation))
    AddTzM55KeyStoreWrites(*c, run.layout, TzM55OtpKeysOf(run.job, *c), r.options);
}

void TzM55Run::AfterPlan(FamilyRunContext& run, ProgramOutcome& out) {
  const CAppConfig_All* c = run.session.settings;
  // The whole-chip erase takes the CONFIG words with the flash: the ones the
  // run did not write again after it read all ones, as the chip now has them.
  if (out.chipErased) {
    const ProgramOptions& o = run.request.options;
    const size_t written = o.config ? 4 + o.configTail.size() : 0;
    for (size_t i = written; i < out.layout.configArea.size(); ++i) out.layout.configArea[i] = 0xFFFFFFFFu;
    if (!o.config) out.layout.config.fill(0xFFFFFFFFu);
  }
  // The chip setting's protection and life-cycle choices end the connection
  // whether or not this run wrote them: a run without Program leaves the
  // window to connect afresh as one that wrote them does.
  if (!c || run.job.action != JobAction::Program || !run.job.chipSetting) return;
  const bool secure = run.layout.record.variant != 'N';
  const bool secureSide = c->TavrelM55_dpms_lock || c->TavrelM55_dpms_disable ||
                          (c->TavrelM55_dpms_update && (run.chip.dpm.secure & 0x10000u)) || c->TavrelM55_plm_update;
  const bool nonSecureSide = c->TavrelM55_dpmns_lock || c->TavrelM55_dpmns_disable ||
                             (c->TavrelM55_dpmns_update && (run.chip.dpm.nonSecure & 0x10000u));
  if ((secure && secureSide) || nonSecureSide) out.reconnect = true;
}

void TzM55Run::Connected(FamilyConnectContext& connect) {
  atConnect_ = {};
  SetLastSpim({});
  CICE* ice = connect.session.ice.get();
  const CAppConfig_All* c = connect.session.settings;
  const ChipLayout& chip = connect.chip;
  // The SPIM window and the SPI port are the secure side's: a debugger
  // without secure access finds neither.
  if (!ice || !c || chip.record.spim.base == kNoAddress || chip.record.spim.size == 0) return;
  atConnect_.probed = true;
  const auto* given = std::any_cast<TzM55ConnectRanges>(&connect.job.family);
  const TzM55ConnectRanges ranges = given ? *given : TzM55ConnectRanges{};
  Session& session = connect.session;
  // Asks one device for itself and, when the chip is read whole and the range
  // lies inside what it answered, reads the range. A device that does not
  // answer (or a link failure on the way) leaves its answer 0: the chip texts
  // go without it and a run finds the link as it is.
  auto look = [&](int kind, auto ask, uint32_t start, uint32_t length, auto beforeRead,
                  std::optional<std::vector<uint8_t>>& read) -> uint32_t {
    uint32_t id = 0;
    try {
      SpiFlashAccess access = session.SpiFlashAccessOf(connect.job, chip, kind);
      // The probe and the read pass the data plain: no key exchange first.
      access.keyExchange = false;
      access.open = [&id, ask](CICE&, CAxf_M0& runner) -> uint32_t {
        id = ask(runner);
        return id ? 1u << (id & 31u) : 0u;
      };
      SpiFlashPort port(*ice, session.description, session.algorithms, std::move(access));
      struct Closing {
        SpiFlashPort& port;
        ~Closing() { port.Close(); }
      } closing{port};
      const uint32_t size = port.Open();
      if (!connect.readAll || !size || !length || uint64_t(start) + length > size) return id;
      beforeRead(*ice);
      std::vector<uint8_t> bytes(length, 0xFF);
      RegionTransfer t(port, session.description, connect.events);
      port.Begin(PortWork::Read);
      if (t.ReadRegion(start, length, port.Access().pageSize, bytes.data(), {0, length}, ProgressEvent::ReadPercent,
                       false, kind == kRegionExternalFlash ? "SPIM" : "SPI Flash"))
        read = std::move(bytes);
      port.End(PortWork::Read, false);
    } catch (const CICEException&) {
    }
    return id;
  };
  const FamilyHooks& hooks = session.series.hooks;
  if (hooks.spiFlash) {
    const uint32_t option = c->TavrelM55_spim_option;
    const TzM55Otfc otfc = TzM55OtfcOf(*c);
    atConnect_.spimOption = option;
    atConnect_.spimId = look(
        kRegionExternalFlash,
        [option](CAxf_M0& runner) {
          // log2 of the device found under the option; 0 or a size no
          // device has is none.
          const uint32_t answer = runner.Init(0, 0, option);
          return answer < 32 ? answer : 0u;
        },
        ranges.spimStart, ranges.spimLength,
        // What the device holds inside the cipher's regions is read deciphered.
        [&otfc](CICE& link) { SetUpTzM55Otfc(link, otfc); }, atConnect_.spimRead);
    SetLastSpim({option, atConnect_.spimId});
  }
  if (hooks.boardDevices.count(kRegionExternalFlash1)) {
    const uint32_t pinSet = connect.job.spiPinSet.value_or(kYoxmerSpiPinSet);
    atConnect_.spiId = look(
        kRegionExternalFlash1,
        [pinSet](CAxf_M0& runner) {
          const uint32_t id = runner.Init(0, 0, pinSet);
          return NamesASpiFlash(id) ? id : 0u;
        },
        ranges.spiStart, ranges.spiLength, [](CICE&) {}, atConnect_.spiRead);
  }
}

TzM55Run::SpimAnswer TzM55Run::LastSpim() const {
  std::lock_guard lock(spimMutex_);
  return lastSpim_;
}

void TzM55Run::SetLastSpim(SpimAnswer answer) {
  std::lock_guard lock(spimMutex_);
  lastSpim_ = answer;
}

void TzM55Run::ShapeSpiFlash(FamilyRunContext& run, SpiFlashAccess& access) {
  if (access.kind == kRegionExternalFlash && run.session.settings) {
    // What the run's SPIM device answers replaces what the connect found: an
    // offline image made next is held to the device the chip has now.
    const uint32_t option = run.session.settings->TavrelM55_spim_option;
    access.open = [this, option, open = std::move(access.open)](CICE& ice, CAxf_M0& runner) -> uint32_t {
      // Asked and not (yet) answered: none found. A cipher set-up that fails
      // after the answer leaves it so too, the safe side for an image's limit.
      SetLastSpim({option, 0});
      const uint32_t size = open(ice, runner);
      if (size) SetLastSpim({option, static_cast<uint32_t>(std::countr_zero(size))});
      return size;
    };
    return;
  }
  if (access.kind != kRegionExternalFlash1 || !atConnect_.probed) return;
  // A connect that looked and found no SPI flash refuses the run before
  // anything is touched; one that found a flash holds the run to it.
  if (!atConnect_.spiId) throw CICEException("No SPI Flash Found!", 1);
  const uint32_t pinSet = run.job.spiPinSet.value_or(kYoxmerSpiPinSet);
  access.open = [pinSet, id = atConnect_.spiId](CICE&, CAxf_M0& runner) {
    return OpenYoxmerSpiFlash(runner, pinSet, id);
  };
}

TzM55SpimUnits TzM55SpimUnitsOf(uint32_t option) {
  return option < kTzM55SpimLargeKind ? TzM55SpimUnits{0x1000u, 0x100u} : TzM55SpimUnits{0x40000u, 0x200u};
}

uint32_t TzM55SpimStart(uint32_t typed) {
  return typed >= kTzM55SpimWindow && typed - kTzM55SpimWindow < kTzM55SpimWindowSize ? typed : kTzM55SpimWindow;
}

TzM55Otfc TzM55OtfcOf(const CAppConfig_All& c) {
  TzM55Otfc o;
  o.control = c.TavrelM55_otfc_ctrl;
  o.regions = {
      {{c.TavrelM55_otfc_pr0_addr, c.TavrelM55_otfc_pr0_size, c.TavrelM55_otfc_pr0_key0, c.TavrelM55_otfc_pr0_key1,
        c.TavrelM55_otfc_pr0_key2, c.TavrelM55_otfc_pr0_key3, c.TavrelM55_otfc_pr0_scramble_key,
        c.TavrelM55_otfc_pr0_nonce0, c.TavrelM55_otfc_pr0_nonce1, c.TavrelM55_otfc_pr0_nonce2},
       {c.TavrelM55_otfc_pr1_addr, c.TavrelM55_otfc_pr1_size, c.TavrelM55_otfc_pr1_key0, c.TavrelM55_otfc_pr1_key1,
        c.TavrelM55_otfc_pr1_key2, c.TavrelM55_otfc_pr1_key3, c.TavrelM55_otfc_pr1_scramble_key,
        c.TavrelM55_otfc_pr1_nonce0, c.TavrelM55_otfc_pr1_nonce1, c.TavrelM55_otfc_pr1_nonce2},
       {c.TavrelM55_otfc_pr2_addr, c.TavrelM55_otfc_pr2_size, c.TavrelM55_otfc_pr2_key0, c.TavrelM55_otfc_pr2_key1,
        c.TavrelM55_otfc_pr2_key2, c.TavrelM55_otfc_pr2_key3, c.TavrelM55_otfc_pr2_scramble_key,
        c.TavrelM55_otfc_pr2_nonce0, c.TavrelM55_otfc_pr2_nonce1, c.TavrelM55_otfc_pr2_nonce2},
       {c.TavrelM55_otfc_pr3_addr, c.TavrelM55_otfc_pr3_size, c.TavrelM55_otfc_pr3_key0, c.TavrelM55_otfc_pr3_key1,
        c.TavrelM55_otfc_pr3_key2, c.TavrelM55_otfc_pr3_key3, c.TavrelM55_otfc_pr3_scramble_key,
        c.TavrelM55_otfc_pr3_nonce0, c.TavrelM55_otfc_pr3_nonce1, c.TavrelM55_otfc_pr3_nonce2}}};
  return o;
}

void SetUpTzM55Otfc(CICE& ice, const TzM55Otfc& otfc) {
  if (!otfc.On()) return;
  for (uint32_t clock : kTzM55OtfcClocks) ice.WriteMemWord(clock, 1u);
  constexpr auto kBusyLimit = std::chrono::seconds(2);
  for (uint32_t i = 0; i < 4; ++i) {
    const uint32_t shift = 8 * i, byte = 0xFFu << shift;
    if (!(otfc.control & (1u << shift))) continue;
    const auto deadline = std::chrono::steady_clock::now() + kBusyLimit;
    while (ice.ReadMemWord(kTzM55OtfcStatus, false) & (1u << shift)) {
      if (std::chrono::steady_clock::now() > deadline) throw CICEException("SPIM cipher (OTFC) busy time-out!", 1);
      std::this_thread::yield();
    }
    // The region is held while its registers change. The other regions'
    // bytes stay as they are: a region set up before this one stays on.
    ice.WriteMemWord(kTzM55OtfcControl, (ice.ReadMemWord(kTzM55OtfcControl, false) & ~byte) | (2u << shift));
    const std::array<uint32_t, 10>& r = otfc.regions[i];
    const uint32_t at = kTzM55OtfcControl + 64 * i;
    ice.WriteMemWord(at + 0x18, 0);
    ice.WriteMemWord(at + 0x10, r[0]);
    ice.WriteMemWord(at + 0x14, r[0] + r[1]);
    for (uint32_t k = 0; k < 4; ++k) ice.WriteMemWord(at + 0x20 + 4 * k, r[2 + k]);
    ice.WriteMemWord(at + 0x40, r[6]);
    for (uint32_t k = 0; k < 3; ++k) ice.WriteMemWord(at + 0x44 + 4 * k, r[7 + k]);
    ice.WriteMemWord(kTzM55OtfcControl, (otfc.control & byte) | (ice.ReadMemWord(kTzM55OtfcControl, false) & ~byte));
  }
  ice.WriteMemWord(kTzM55SpimControl, ice.ReadMemWord(kTzM55SpimControl, false) & ~1u);
}

SpiFlashAccess YoxmerSpiAccess(const std::filesystem::path& algorithm, const ChipLayout& chip, uint32_t pinSet) {
  SpiFlashAccess access;
  access.kind = kRegionExternalFlash1;
  access.algorithm = algorithm;
  access.ramSize = chip.ramSize;
  access.ramBase = chip.ramBase;
  // The SPI flash passes its data plain: no key exchange before its algorithm.
  access.keyExchange = false;
  access.reach = kYoxmerSpiFlashCapacity;
  access.eraseUnit = kSpiFlashSector;
  access.pageSize = kSpiFlashPage;
  // A blank check reads what the file covers, from its start.
  access.blankCheckImage = true;
  access.open = [pinSet](CICE&, CAxf_M0& runner) { return OpenYoxmerSpiFlash(runner, pinSet); };
  return access;
}

uint32_t OpenYoxmerSpiFlash(CAxf_M0& runner, uint32_t pinSet, std::optional<uint32_t> connectId) {
  const uint32_t id = runner.Init(0, 0, pinSet);
  if (!NamesASpiFlash(id)) throw CICEException("No SPI Flash Found!", 1);
  if (connectId && id != *connectId) throw CICEException("SPI Flash Mismatched!", 1);
  return 1u << (id & 31u);
}

SpiFlashAccess TzM55SpimAccess(const std::filesystem::path& algorithm, const ChipLayout& chip, uint32_t option,
                               const TzM55Otfc& otfc) {
  SpiFlashAccess access;
  access.algorithm = algorithm;
  access.ramSize = chip.ramSize;
  access.ramBase = chip.ramBase;
  // The image is held to the device the run finds, not to the 32 MiB window
  // its start is typed in: a larger device takes an image past the window's
  // end, a smaller one refuses it before anything is written.
  access.reach = 0;
  const TzM55SpimUnits units = TzM55SpimUnitsOf(option);
  access.eraseUnit = units.erase;
  access.pageSize = units.page;
  access.exceedText = QFLOW_TEXT(IDS_EXCEED_SPIM);
  // A blank check reads what the file covers, from its start: not the whole
  // 256 KiB blocks of a large-block device.
  access.blankCheckImage = true;
  access.open = [option, otfc](CICE& ice, CAxf_M0& runner) -> uint32_t {
    // The algorithm answers Init with log2 of the device it finds under the option.
    const uint32_t answer = runner.Init(0, 0, option);
    if (answer == 0 || answer >= 32) throw CICEException("No SPIM Device Found!", 1);
    // What the algorithm then writes and reads crosses the cipher: the device
    // holds what the chip reads plain through the window.
    SetUpTzM55Otfc(ice, otfc);
    return 1u << answer;
  };
  return access;
}

std::optional<std::array<uint8_t, 64>> ReadYoxmerRotpkFile(const std::filesystem::path& path) {
  std::optional<std::array<uint8_t, kNovrixRotpkSize>> key = ReadRotpkFile(path);
  if (!key) return std::nullopt;
  std::reverse(key->begin(), key->begin() + 32);
  std::reverse(key->begin() + 32, key->end());
  return *key;
}

std::optional<std::array<uint8_t, 64>> ReadYoxmerRotpk(const std::string& file, const std::string& subFile) {
  if (subFile.empty()) return ReadYoxmerRotpkFile(file);
  // A project keeps the key as loaded, each half already in the store's order.
  const std::optional<std::vector<uint8_t>> kept = ReadRootKey(file, subFile);
  if (!kept || kept->size() != 64) return std::nullopt;
  std::array<uint8_t, 64> key{};
  std::copy(kept->begin(), kept->end(), key.begin());
  return key;
}

void AddYoxmerSettingsWrites(const CAppConfig_All& c, const ChipLayout& chip, ProgramOptions& o) {
  AddTzM55SettingsWrites(YoxmerDesign(), c, chip, c.TavrelM55_program_chip_setting, o);
}

void AddTzM55SettingsWrites(const TzM55Design& design, const CAppConfig_All& c, const ChipLayout& chip,
                            bool chipSetting, ProgramOptions& o) {
  const bool secure = chip.record.variant != 'N';
  // Without secure debug the CONFIG area is out of reach.
  if (!secure) {
    o.config.reset();
    o.configTail.clear();
  }
  if (!o.program) return;
  // A run that writes chip settings, or one of a batch, ends with the chip
  // reset whatever the reset option says: the chip takes the words it was
  // given, and a batch's chip leaves the line running its new program.
  if (chipSetting || o.batch) o.resetAfter = true;
  if (chipSetting) {
    if (secure && c.TavrelM55_nscba_write)
      o.areas.push_back({"NSCBA",
                         kYoxmerNscba,
                         Le({c.TavrelM55_nscba_address | (c.TavrelM55_nscba_mirror_boundary ? 0x80000000u : 0u)}),
                         {IDS_FAILED_TO_VERIFY_CONFIG, "IDS_FAILED_TO_VERIFY_CONFIG"}});
    // The protection words follow the CONFIG words they stand beside: a run
    // that erases them writes them again.
    const RegionLayout* config = chip.Find(kRegionConfig);
    if (secure && design.protectionWords && config)
      o.areas.push_back({"protection words",
                         config->base + kNovrixProtectionOffset,
                         Le({c.TavrelM33_ldproen, c.TavrelM33_ldwpls, c.TavrelM33_dfproen}),
                         {IDS_FAILED_TO_VERIFY_CONFIG, "IDS_FAILED_TO_VERIFY_CONFIG"}});
    if (secure) AddXomRecords(c, design.xomDataBoundary, o);
    AddDpmRequest(c, chip, secure, design.dpmRequest, o);
    if (TzM55PlmRequested(c, chip))
      o.areas.push_back({"PLM request", design.plmRequest, Le({c.TavrelM55_plm_stage}), {}, false});
  }
  // A choice of OTP keys is written by the run, which has their keys (the job's).
  if (c.TavrelM55_program_ks && secure && !(c.TavrelM55_ks_otpkey_operation & kKsOtpKeysOperation))
    AddTzM55KeyStoreWrites(c, chip, std::nullopt, o);
}

std::optional<TzM55OtpKeys> TzM55OtpKeysOfRecords(const std::vector<uint8_t>& metadata,
                                                  const std::vector<uint8_t>& keys) {
  if (metadata.size() != kTzM55KsMetadataSize || keys.size() != kTzM55KsOtpKeySize) return std::nullopt;
  TzM55OtpKeys set;
  for (size_t i = 0; i < set.meta.size(); ++i) {
    const uint8_t* w = metadata.data() + 4 * i;
    set.meta[i] = uint32_t(w[0]) | uint32_t(w[1]) << 8 | uint32_t(w[2]) << 16 | uint32_t(w[3]) << 24;
  }
  std::copy(keys.begin(), keys.end(), set.keys.begin());
  return set;
}

std::vector<uint8_t> TzM55KsMetadataRecord(const TzM55OtpKeys& keys) {
  std::vector<uint8_t> out;
  for (uint32_t w : keys.meta) {
    const std::vector<uint8_t> b = Le({w});
    out.insert(out.end(), b.begin(), b.end());
  }
  return out;
}

namespace {

// A container's sub-file of exactly size bytes.
std::optional<std::vector<uint8_t>> ReadExactEntry(const std::string& container, const char* tag, size_t size) {
  MFileIO in;
  if (!in.OpenPath(MFilePath(container, tag), FileIO::kModeRead)) return std::nullopt;
  // One byte more than wanted tells a longer entry from one of the right length.
  std::vector<uint8_t> bytes(size + 1);
  const int n = in.Read(bytes.data(), static_cast<int>(bytes.size()));
  in.Close();
  if (n != static_cast<int>(size)) return std::nullopt;
  bytes.resize(size);
  return bytes;
}

}  // namespace

std::optional<TzM55OtpKeys> ReadTzM55ProjectOtpKeys(const std::string& container) {
  if (container.empty() || !IsMultiFile(container.c_str())) return std::nullopt;
  const auto meta = ReadExactEntry(container, kTzM55KsMetadataTag, kTzM55KsMetadataSize);
  const auto keys = ReadExactEntry(container, kTzM55KsOtpKeyTag, kTzM55KsOtpKeySize);
  if (!meta || !keys) return std::nullopt;
  return TzM55OtpKeysOfRecords(*meta, *keys);
}

std::optional<TzM55OtpKeys> TzM55OtpKeysOf(const FamilyJob& job, const CAppConfig_All& c) {
  if (const auto* held = std::any_cast<TzM55OtpKeys>(&job.family)) return *held;
  // A project names itself in the key-store setting and keeps the keys beside it.
  if (!c.TavrelM55_name_ks.empty()) return ReadTzM55ProjectOtpKeys(c.TavrelM55_file_ks);
  return std::nullopt;
}

TzM55KeyStage StageTzM55KeyStore(const CAppConfig_All& c, const std::optional<std::array<uint8_t, 64>>& rotpk,
                                 const std::optional<TzM55OtpKeys>& otpKeys) {
  const uint32_t operation = c.TavrelM55_ks_otpkey_operation;
  if (!(operation & 0x1u) && !(operation & kKsOtpKeysOperation))
    throw CICEException("No Operation Selected for ROTPK and Key Store OTP Key!", 1);
  TzM55KeyStage stage;
  if (operation & 0x1u) {
    if (!rotpk) QFLOW_FAIL(IDS_INVALID_SECURE_KEY_FILE, 1);
    stage.meta[0] = stage.meta[1] = kYoxmerRotpkMetadata;
    std::copy(rotpk->begin(), rotpk->end(), stage.keys.begin());
  }
  if (operation & kKsOtpKeysOperation) {
    if (!otpKeys) throw CICEException("No Key Store OTP Key entered!", 1);
    // With the root-of-trust key its two slots stay the key's.
    const uint32_t mask = c.TavrelM55_ks_otpkey_write_flag & ((operation & 0x1u) ? 0xFFFCu : 0xFFFFu);
    for (uint32_t i = 0; i < 16; ++i) {
      if (!(mask & (1u << i))) continue;
      // Every key written is checked, before any is: a slot is written once.
      if ((otpKeys->meta[i] & kOtpKeyMetaMask) != kOtpKeyMetaExpected)
        throw CICEException("Incorrect Key Store OTP Key MetaData!", 1);
      stage.meta[i] = otpKeys->meta[i];
      std::copy_n(otpKeys->keys.begin() + 32 * i, 32, stage.keys.begin() + 32 * i);
    }
  }
  return stage;
}

void AddTzM55KeyStoreWrites(const CAppConfig_All& c, const ChipLayout& chip, const std::optional<TzM55OtpKeys>& otpKeys,
                            ProgramOptions& o) {
  if (!o.program || !c.TavrelM55_program_ks || chip.record.variant == 'N') return;
  const uint32_t operation = c.TavrelM55_ks_otpkey_operation;
  std::optional<std::array<uint8_t, 64>> rotpk;
  if (operation & 0x1u) rotpk = ReadYoxmerRotpk(c.TavrelM55_file_ks, c.TavrelM55_name_ks);
  const TzM55KeyStage stage = StageTzM55KeyStore(c, rotpk, otpKeys);
  const uint32_t flag = c.TavrelM55_ks_otpkey_write_flag;
  for (uint32_t slot = 0; slot < 16; ++slot) {
    if (!(flag & (1u << slot))) continue;
    const bool rootKey = slot < 2 && (operation & 0x1u);
    std::vector<uint8_t> bytes = Le({flag, (slot << 20) | stage.meta[slot]});
    bytes.insert(bytes.end(), stage.keys.begin() + 32 * slot, stage.keys.begin() + 32 * (slot + 1));
    AreaWrite area{rootKey ? "ROTPK" + std::to_string(slot) : "key-store OTP key " + std::to_string(slot),
                   kYoxmerKeyStore,
                   std::move(bytes),
                   {},
                   false,
                   rootKey ? TextRef{IDS_FAILED_TO_WRITE_ROTPK, "IDS_FAILED_TO_WRITE_ROTPK"}
                           : TextRef{IDS_FAILED_TO_WRITE_KS_OTPKEY, "IDS_FAILED_TO_WRITE_KS_OTPKEY"}};
    o.areas.push_back(std::move(area));
  }
}

std::string TzM55StartRefusal(const CAppConfig_All& c, const ChipLayout& chip, bool chipSetting,
                              const StartSelection& sel, uint32_t otpKeysChosen) {
  if (!sel.program) return {};
  TzM33StartChoice choice;
  choice.erase = sel.erase;
  choice.program = sel.program;
  choice.chipSetting = chipSetting;
  choice.xomFlag = c.TavrelM55_xom_write_flag;
  choice.xomAddress = {c.TavrelM55_xom0_address, c.TavrelM55_xom1_address, c.TavrelM55_xom2_address,
                       c.TavrelM55_xom3_address};
  choice.xomCount = {c.TavrelM55_xom0_count, c.TavrelM55_xom1_count, c.TavrelM55_xom2_count, c.TavrelM55_xom3_count};
  choice.writeBoundary = c.TavrelM55_nscba_write;
  choice.mirrorBoundary = c.TavrelM55_nscba_mirror_boundary;
  choice.boundary = c.TavrelM55_nscba_address;
  choice.serialNumber = sel.serialNumber;
  choice.serialAddress = c.TavrelM55_program_option_sn_address;
  TzM33StartFacts facts;
  facts.xomUnit = kYoxmerPageUnit;
  facts.xomRegions = 4;
  facts.chipKnown = chip.productId != 0;
  facts.flashSize = facts.chipKnown && chip.record.flashSize ? chip.record.flashSize : 0x200000u;
  if (std::string refusal = TzM33StartRefusal(chip, facts, choice); !refusal.empty()) return refusal;
  if (!c.TavrelM55_program_ks) return {};
  // Bits 0-1 (and their locks, 16-17) of the write flag are the root-of-trust
  // key's slots; the other slots are the key-store OTP keys'.
  const uint32_t flag = c.TavrelM55_ks_otpkey_write_flag, otpKeys = flag & 0xFFFCu;
  switch (c.TavrelM55_ks_otpkey_operation & 0x10001u) {
    case 0x00001u:
      if ((flag & 0xFFFFu) != 3u) return "Incorrect Operation for ROTPK!";
      break;
    case 0x10000u:
      if ((flag & 0xFFFFu) == 0) return "No Operation Selected for Key Store OTP Key!";
      break;
    case 0x10001u:
      // OTP keys ticked for the key's own slots would be dropped without a
      // word; the user is told instead.
      if (otpKeysChosen & 0x3u) return "The Key Store OTP Key overlaps ROTPK!";
      if (otpKeys == 0) return "No Operation Selected for Key Store OTP Key!";
      break;
    default:
      return "No Operation Selected for ROTPK and Key Store OTP Key!";
  }
  return {};
}

void AddTzM55StartWarnings(const CAppConfig_All& c, const StartSelection& sel, StartSelection& warnings) {
  if (sel.program && c.TavrelM55_program_ks && (c.TavrelM55_ks_otpkey_write_flag & 0x3u))
    warnings.familyWarnings.push_back(QFLOW_TEXT(IDS_WARNING_WRITE_ROTPK));
}

YoxmerNsRam YoxmerNonSecureRam(const std::array<uint32_t, 3>& masks) {
  constexpr uint32_t kBlock = 32 * 1024;
  constexpr uint32_t kBits[3] = {16, 16, 10};
  YoxmerNsRam ram;
  // Clear blocks before the first set one move the base; the first clear block
  // after it ends the run.
  for (size_t w = 0; w < masks.size(); ++w)
    for (uint32_t bit = 0; bit < kBits[w]; ++bit) {
      if (masks[w] & (1u << bit))
        ram.size += kBlock;
      else if (ram.size == 0)
        ram.base += kBlock;
      else
        return ram;
    }
  if (ram.size == 0) ram.base = 0x30100000u;
  return ram;
}

void YoxmerLayoutFromRecord(const ChipFlashInfo& record, bool secure, ChipLayout& layout) {
  const uint32_t page = kYoxmerPageUnit;
  auto sized = [&](const MemRegion& r) { return secure ? r.size : 0u; };
  layout.regions = {
      {kRegionAprom, record.aprom.base, sized(record.aprom), page},
      {kRegionAprom1, record.apromBank1.base, sized(record.apromBank1), page},
      {kRegionApromNs, record.apromNs.base, record.apromNs.size, page},
      {kRegionApromNs1, record.apromNsBank1.base, record.apromNsBank1.size, page},
      {kRegionLdrom, record.ldrom.base, sized(record.ldrom), page},
      {kRegionConfig, record.config.base, secure ? record.config.size : 0u, page},
  };
  // The parts with a data flash beside LDROM; the secure side's only.
  if (record.hasDataFlash)
    layout.regions.push_back({kRegionDataFlash, record.dataFlash.base, sized(record.dataFlash), page});
}

YoxmerDefaultPart YoxmerDefaultPartOf(uint32_t seriesId) {
  return seriesId == kSeriesNivzoran ? YoxmerDefaultPart{0xD320u, 0xA2000000u}
                                     : YoxmerDefaultPart{0xD220u, 0xA2000100u};
}

bool CheckYoxmerOfflineInfoBlock(const uint8_t* b, int seriesId) {
  if (InfoWord(b, offinfo::kStamp) != kOfflineStamp || InfoWord(b, offinfo::kFamily) != kYoxmerFamilyCode) return false;
  const uint32_t id = InfoWord(b, offinfo::kProductId) & 0xFFFFFF00u;
  auto oneOf = [id](std::initializer_list<uint32_t> ids) { return std::find(ids.begin(), ids.end(), id) != ids.end(); };
  if (seriesId == static_cast<int>(kSeriesYoxmer) && !oneOf({0xA2000100u, 0xA2000200u, 0xA2000300u, 0x00551000u}))
    return false;
  if (seriesId == static_cast<int>(kSeriesNivzoran) && !oneOf({0xA2000000u})) return false;
  return InfoWord(b, offinfo::kChecksum) == InfoChecksum(b);
}

const OfflineFamilyTable& YoxmerOfflineTable() {
  static const OfflineFamilyTable t = [] {
    OfflineFamilyTable n;
    // The Zelvix slots without the data flash, then the OTP bytes, which keep
    // their exact length and are not shown once read back.
    FillZelvixOfflineRegions(n);
    std::erase_if(n.regions, [](const OfflineRegionSlot& s) { return s.kind == kRegionDataFlash; });
    OfflineRegionSlot otp{kRegionOtp, kYoxmerOtpLengthAt, 0, -1, IDS_FAILED_TO_VERIFY_OTP, "IDS_FAILED_TO_VERIFY_OTP"};
    otp.shown = false;
    otp.exactLength = true;
    otp.capacity = 4096;
    n.regions.push_back(otp);
    // The SPIM algorithm before the regions, the SPIM device's bytes after
    // the OTP bytes.
    OfflineRegionSlot spimAlgorithm{
        kTzM55PartSpimAlgorithm, 0, 0, -1, IDS_FAILED_TO_VERIFY_ALGORITHM_FILE, "IDS_FAILED_TO_VERIFY_ALGORITHM_FILE"};
    spimAlgorithm.shown = false;
    spimAlgorithm.algorithmSizes = kTzM55SpimAlgorithmSizes;
    n.regions.insert(n.regions.begin(), spimAlgorithm);
    n.regions.push_back(
        {kRegionExternalFlash, kTzM55SpimLengthAt, 0, -1, IDS_FAILED_TO_VERIFY_SPIM, "IDS_FAILED_TO_VERIFY_SPIM"});
    n.acceptsBlock = CheckYoxmerOfflineInfoBlock;
    // The block's length says how long the stored password is: a 0 byte
    // inside it is one of its bytes.
    n.passwordEndsAtZero = false;
    // A typed password longer than the adapter's field is tried as typed.
    n.longPasswordTried = true;
    return n;
  }();
  return t;
}

const TzM55Design& YoxmerDesign() {
  static const TzM55Design design = [] {
    TzM55Design d{
        "Yoxmer",
        0xD220u,
        IDS_UNKNOWN_DEVICE_M55,
        "IDS_UNKNOWN_DEVICE_M55",
        {{0x40447008u, 0x5AA5u}, {0x40447000u, 0x800u}},
        kYoxmerBoundaryRegister,
        kYoxmerDpmRequest,
        kYoxmerPlmRequest,
        true,
        true,
        false,
        kVariants,
        &C::yoxmer_algorithm_spim,
    };
    // All eleven CONFIG words are the chip's: the chip setting writes them back.
    d.extraConfigSlots = {1, 2, 7};
    return d;
  }();
  return design;
}

std::span<const RegionRow> YoxmerRegions() { return kRegions; }
std::span<const RegionRow> YoxmerPortRegions() { return kYoxmerPortRegions; }
const FamilyKeys& YoxmerKeys(uint32_t) { return kKeys; }
std::span<const VariantAlgorithms> YoxmerVariants(uint32_t) { return YoxmerDesign().variants; }

FamilyHooks YoxmerHooks(uint32_t) {
  FamilyHooks h = TzM55Hooks(YoxmerDesign());
  h.planOffline = [](const OfflineBuild& b) {
    return PlanTzM55Job(YoxmerOfflineLayout(b.series ? b.series->seriesId : kSeriesYoxmer), b);
  };
  return h;
}

namespace {

// The SPIM and SPI algorithms' stack, as the settings give it (0: the flash
// algorithm's).
uint32_t SpiStackSize(const CAppConfig_All* c) {
  return c && c->TavrelM55_ram_stack_size_spim > 0 ? static_cast<uint32_t>(c->TavrelM55_ram_stack_size_spim) : 0u;
}

}  // namespace

FamilyHooks TzM55Hooks(const TzM55Design& design) {
  FamilyHooks h;
  // An adapter lost while the window opens it, reads its data or waits for a
  // chip is sought again without a word; a batch ends disconnected instead.
  h.lostAdapterSoughtQuietly = true;
  h.lostAdapterQuietlyEndsBatch = true;
  // A round of the watch that finds no chip drops the whole read asked for:
  // only that round lets the chip run its program first, and the chip that
  // comes next is read whole only when the user asks again.
  h.unknownProbeDropsRead = true;
  // A whole-chip erase takes the non-secure boundary word: the regions move.
  h.chipFollowsRun = true;
  // The CONFIG words never lock the debugger out.
  h.lockedAfterProgram = [](const std::array<uint32_t, 4>&) { return false; };
  // CONFIG0 bit 11 cleared disables the ICE function.
  h.debugPortOffBits = 0x800u;
  h.settingsWrites = [&design](const CAppConfig_All& c, const ChipLayout& chip, const FamilyJob& job,
                               ProgramOptions& o) { AddTzM55SettingsWrites(design, c, chip, job.chipSetting, o); };
  h.run = [] { return std::make_unique<TzM55Run>(); };
  // The windows keep their hardware and system reset items disabled, and the
  // reset states do nothing.
  h.noMenuResets = true;
  // The adapter's whole-chip erase is for a chip reached with secure debug in
  // one of its first two life-cycle stages: any other keeps its flash.
  h.eraseChipRefusal = [](const ChipLayout& chip) -> std::string {
    if (TzM55ChipEraseAllowed(chip)) return {};
    if (chip.record.variant == 'N')
      return "Erase Whole Target Chip is not allowed: the debugger has no secure access to the chip.";
    return "Erase Whole Target Chip is not allowed: the chip is in life-cycle stage " +
           std::to_string(chip.dpm.plmStage & 7u) + " (only stages 0 and 1 allow it).";
  };
  // The OTP area where the part keeps it, for a read or compare.
  h.jobLayout = [](const FamilyDescription&, const ChipLayout& chip, const FamilyJob& job) {
    const bool own = chip.record.otp.base != kNoAddress && chip.record.otp.size;
    return WithOtpForJob(chip, job, own ? chip.record.otp.base : kTzM55Otp, kTzM55OtpSize);
  };
  // An offline image file carries no serial number, offline password or count limit.
  h.imageFileRefusesSerialAndLimits = true;
  // A project carries the offline mode (not a password or a count limit), the
  // start of each region's image, and the root-of-trust key as parsed when the
  // key store is written; the secure side's regions only while that side is
  // reachable.
  h.project.keepsOfflineMode = true;
  h.project.hexStarts = {{kRegionAprom, 0, 0, true},
                         {kRegionApromNs, 1, kNsAlias, false},
                         {kRegionAprom1, 2, 0, true},
                         {kRegionApromNs1, 3, kNsAlias, false},
                         {kRegionLdrom, 4, 0, true}};
  h.project.secureOnlyRegions = {kRegionAprom, kRegionAprom1, kRegionLdrom, kRegionOtp, kRegionExternalFlash};
  h.project.settingFiles = {
      {"<ROTPK>", &C::TavrelM55_file_ks, &C::TavrelM55_name_ks, true, &C::TavrelM55_program_ks,
       &C::TavrelM55_ks_otpkey_operation, 1u},
  };
  // An SPIM image may fill the whole SPIM window.
  h.project.largeFiles = {{kRegionExternalFlash, kTzM55SpimWindowSize}};
  // Non-secure images linked at the non-secure alias, and the serial number's
  // word named there, are taken without the alias bit: the flash is the same.
  h.shapeRequest = [](const ChipLayout& chip, const FamilyJob& job, ProgramRequest& request) {
    // The adapter's whole-chip erase is for a chip in its first two life-cycle
    // stages, with secure debug: any other chip has the pages the images need
    // erased, whatever the settings ask, and keeps its boundary word and the
    // rest of its flash (as its offline image does).
    if (chip.productId && !TzM55ChipEraseAllowed(chip)) request.options.partialErase = true;
    // Without secure debug the secure APROM banks are out of reach; their
    // images are secure programs and are never written to the non-secure
    // flash that stands in for them.
    if (chip.productId && chip.record.variant == 'N')
      for (const JobRegion& region : job.regions)
        if (region.kind == kRegionAprom || region.kind == kRegionAprom1)
          throw CICEException(std::string(region.kind == kRegionAprom ? "APROM" : "APROM BANK1") +
                                  " is the secure side's and this chip grants no secure debug: its image is not "
                                  "written to the non-secure flash (a non-secure image goes to APROM_NS).",
                              1);
    for (RegionImage& image : request.images) NovrixUnaliasImage(image);
    request.options.serialAddress &= ~kNsAlias;
  };
  h.shapeProgram = [](const ChipLayout& chip, const FamilyJob&, ProgramRequest& request) {
    TakeOtpAsArea(chip, request);
  };
  h.boardDevices[kRegionExternalFlash1] = [](const CAppConfig_All* c, const ChipLayout& chip, const FamilyJob& job) {
    // Like the SPIM device, the SPI port is the secure side's, on the parts
    // that have the SPIM window. The connect of a part without the window
    // (a Zelvix part) asks its board for no SPI flash: none was found, and the
    // run stops before anything is touched.
    if (chip.record.spim.base == kNoAddress || chip.record.spim.size == 0)
      throw CICEException(chip.record.variant == 'N' ? "This chip has no SPI flash in reach (it needs secure debug)."
                                                     : "No SPI Flash Found!",
                          1);
    SpiFlashAccess access =
        YoxmerSpiAccess(ExeRelativeToAbsolute(kYoxmerSpiAlgorithm), chip, job.spiPinSet.value_or(kYoxmerSpiPinSet));
    access.stackSize = SpiStackSize(c);
    return access;
  };
  if (design.spimAlgorithm)
    h.spiFlash = [&design](const CAppConfig_All* c, const ChipLayout& chip, const FamilyJob& job) {
      // The window is the secure side's: a debugger without secure access,
      // or a part without the window (every Zelvix part), reaches no SPIM
      // device. The refusal names which, so that nobody looks for a secure
      // debug the chip already grants.
      if (chip.record.spim.base == kNoAddress || chip.record.spim.size == 0)
        throw CICEException(chip.record.variant == 'N'
                                ? "This chip has no SPIM device in reach (it needs secure debug)."
                                : "This part has no SPIM interface: no SPIM device can be reached through it.",
                            1);
      // A blank check reads the device as it is: erased bytes stay erased
      // whatever a cipher region would make of them.
      const bool blankCheck = job.action == JobAction::Program && !job.program && job.erase && job.verify;
      SpiFlashAccess access =
          TzM55SpimAccess(c ? ExeRelativeToAbsolute(SpimAlgorithmName(c->*design.spimAlgorithm)) : std::string(), chip,
                          c ? c->TavrelM55_spim_option : 0u, c && !blankCheck ? TzM55OtfcOf(*c) : TzM55Otfc{});
      access.stackSize = SpiStackSize(c);
      return access;
    };
  return h;
}

FamilyDescription YoxmerSeriesDescription(uint32_t seriesId) {
  return TzM55SeriesDescription(YoxmerDesign(), seriesId);
}

FamilyDescription TzM55SeriesDescription(const TzM55Design& design, uint32_t seriesId) {
  const drivers::FamilyTraits& facts = drivers::FamilyTraitsOf(design.family);
  FamilyDescription d;
  d.family = design.family;
  d.settingsPrefix = "TavrelM55_";
  d.chipType = facts.chipType;
  d.peripheralBase = 0x40000000u;
  d.controllerOffset = kYoxmerControllerBase - d.peripheralBase;
  d.cpuParts = {design.cpuPart};
  d.foreignCoreText = design.foreignCoreText;
  d.foreignCoreName = design.foreignCoreName;
  d.foreignCoreAsks = true;
  d.connectClockKHz = 2000;
  d.probeReset = {1, 0, 1, 0};
  // A chip that does not answer after the first reset is looked for again in
  // the next round, not a second time held in reset.
  d.probeHeldInReset = false;
  d.connectReset = {5, 0, 1, 0};
  // A connect that fails is tried again at half the clock while that is at
  // least the lowest worth trying, the adapter left at the clock the search
  // found; a link that closed meanwhile fails the connect as the chip would,
  // with the question that follows any other failure. "Target flash is
  // unknown." stands alone.
  d.retryKeepsLinkClock = true;
  d.lostLinkFailsAsTheChip = true;
  d.unknownChipTextAlone = true;
  // Each attempt asks the adapter for its firmware build and Pro flag, sends
  // no clock, and a connect reset that fails is the attempt's failure.
  d.attemptAsksAdapter = true;
  d.attemptSendsNoClock = true;
  d.connectResetFailureFails = true;
  // The watch's clock search tries 2000, 1000 and 500 kHz, each after a
  // (2, 0, 1) reset; while the chip views wait for a whole read, the round
  // first lets the chip run its program (the first round that finds no chip
  // drops the read: see the hooks).
  d.clockSteps = {2000, 1000, 500};
  d.searchReset = ResetRequest{2, 0, 1, 0};
  d.wholeReadProbeReset = ResetRequest{5, 4, 1, 0};
  d.identifyReset = {0, 0, 0, 0};
  d.algorithmReset = {2, 0, 0, 0};
  d.eraseReset = {2, 0, 0, 0};
  d.releaseReset = {5, 4, 0, 0};
  d.releaseAfterProgramReset = {6, 4, 0, 0};
  d.chipEraseParameter = 72800;
  // The erase is sent once, at the clock the link runs at.
  d.eraseClocksKHz.clear();
  d.eraseRounds = 1;
  // The erase that took gives the debugger secure access back.
  d.eraseProof = {kDhcsr, kDhcsrSecureDebug};
  d.ramBase = kYoxmerSecureRam;
  d.ramSize = kYoxmerSecureRamSize;
  // The flash algorithm takes at most 128 KiB of the window; the SPI ones all of it.
  d.flashRamLimit = kYoxmerSecureRamSize;
  d.eraseRamFromSettings = true;
  d.reservedSize = 36;
  d.flashReservedSize = 100;
  d.scrambled = true;
  d.eraseBatchMin = 4;
  d.unlockForAlgorithm = true;
  d.locateSystem = [base = d.peripheralBase](CICE& ice) {
    return base + ((ice.ReadMemWord(kDhcsr, false) & kDhcsrSecureDebug) ? 0u : kNsAlias);
  };
  const int seriesIndex = catalogue::FindSeriesIndexById(seriesId);
  UseIdentifyRecipe(d, TzM55Recipe(design, seriesIndex));
  d.partLayout = [seriesIndex](uint32_t productId, uint32_t partCode, int, ChipLayout& out) {
    ChipFlashInfo record{};
    if (::LookupPartInfoTZ(productId, partCode, 0xFFFFFFFFu, 0xFFFFFFFFu, true, false, false, false, &record) != 0 ||
        record.seriesIndex != seriesIndex)
      return false;
    out.productId = productId;
    out.partCode = partCode;
    out.record = record;
    YoxmerLayoutFromRecord(record, true, out);
    return true;
  };
  d.isLocked = [](const std::array<uint32_t, 4>&) { return false; };
  // The passwords the chip's protection took live as long as the description.
  // The chips' protection unit is of type 3.
  DpmPorts ports;
  ports.idType = 3;
  d.dpm = std::make_shared<DpmSession>(ports);
  ProgramRules& r = d.program;
  r.texts = kTexts;
  r.configWords = kNovrixConfigWords;
  r.programOrder = {kRegionAprom, kRegionAprom1, kRegionApromNs, kRegionApromNs1, kRegionLdrom, kRegionDataFlash};
  // The adapter's whole-chip erase leaves a data flash alone: its pages go by
  // the algorithm.
  r.chipEraseLeaves = {kRegionDataFlash};
  r.readBackFromBase = true;
  r.serialWordVerify = true;
  r.blankCheckConfig = true;
  // The CONFIG page holds the execute-only records beside the words, as on
  // the Novrix design: the words are erased one by one.
  r.adjust = [](ProgramPlan& plan, const ProgramOptions& o) {
    PlanNovrixErase(plan, o);
    PlanKeyStoreStart(plan);
  };
  r.familyStep = [](int id, StepContext& c) {
    if (id == kKeyStoreStartStep) return StartKeyStore(c);
    RunNovrixStep(id, c);
  };
  return d;
}

}  // namespace quillon::flows
