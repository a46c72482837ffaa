#include "flows/families/keycode.hpp"

#include <algorithm>
#include <string_view>

#include "catalogue/decoders.hpp"
#include "catalogue/family_facts.hpp"
#include "catalogue/series.hpp"
#include "flows/families/keycode_offline.hpp"
#include "flows/family_job.hpp"
#include "flows/flow_texts.hpp"
#include "flows/plan.hpp"
#include "flows/plan_executor.hpp"
#include "platform/text/string_ids.hpp"

namespace quillon::flows {
namespace {

using C = CAppConfig_All;

// Cores of the families' chips.
constexpr uint32_t kCoreM0Plus = 0xC600u, kCoreM4 = 0xC240u, kCoreM7 = 0xC270u;

// The identity words: the part word and the product id in the system
// registers; the Hyzvol/Irzmar chips tell theirs by the ROM table's part bytes
// and a word of their own.
constexpr uint32_t kPartWord = 0x40000008u, kProductIdWord = 0x40000000u;
constexpr uint32_t kRomPart0 = 0xE00FDFE0u, kRomPart1 = 0xE00FDFE4u, kRomPart2 = 0xE00FDFE8u;
constexpr uint32_t kHyzvolIdWord = 0x4001C160u;
constexpr uint32_t kUidWords = 0x40000010u;
constexpr uint32_t kCpuIdWord = 0xE000ED00u;

const KeyCodeVariant kVariants[] = {
    {kSeriesJaxtor, "Jaxtor", "Izmora", 70, kCoreM0Plus, IDS_UNKNOWN_DEVICE_M0P, "IDS_UNKNOWN_DEVICE_M0P", false, 2048,
     32768, 0x40001200u, 0x5AC30001u, 0x08000000u, &C::Jaxtor_algorithm, &C::Izmora_algorithm_rnd},
    {kSeriesKezrel, "Kezrel", "Izmora", 72, kCoreM0Plus, IDS_UNKNOWN_DEVICE_M0P, "IDS_UNKNOWN_DEVICE_M0P", false, 2048,
     16384, 0x40001200u, 0x5AC30001u, 0x08003000u, &C::Izmora_algorithm, &C::Izmora_algorithm_rnd},
    {kSeriesGavzorn, "Pexlor", "Pexlor", 63, kCoreM4, IDS_UNKNOWN_DEVICE_M4, "IDS_UNKNOWN_DEVICE_M4", false, 4096,
     16384, 0x40002000u, 0x5AC30002u, 0x08403000u, &C::Ovrazi_algorithm, &C::Ovrazi_algorithm_rnd},
    {kSeriesHyzvol, "Pexlor", "Pexlor", 56, kCoreM7, IDS_UNKNOWN_DEVICE_M7, "IDS_UNKNOWN_DEVICE_M7", true, 4096, 32768,
     0x40001000u, 0x5AC30002u, 0x00800000u, &C::Pexlor_algorithm, &C::Pexlor_algorithm_rnd},
};

const RegionRow kJaxtorRegions[] = {
    {kRegionAprom, "APROM", 0x80000, IDS_CAN_NOT_LOAD_APROM_PROGRAMMING, "IDS_CAN_NOT_LOAD_APROM_PROGRAMMING",
     &C::Pexlor_file_iflash, &C::Pexlor_program_iflash, false, "<APROM>", &C::Pexlor_name_iflash},
    {kRegionDataFlash, "D-Flash", 0xC000, IDS_CAN_NOT_LOAD_D_FLASH_PROGRAMMING, "IDS_CAN_NOT_LOAD_D_FLASH_PROGRAMMING",
     &C::Pexlor_file_dflash, &C::Pexlor_program_dflash, false, "<D-Flash>", &C::Pexlor_name_dflash},
    {kRegionOption, "A-Option/OTP", 1792, IDS_CAN_NOT_LOAD_OPTION_PROGRAMMING, "IDS_CAN_NOT_LOAD_OPTION_PROGRAMMING",
     &C::Pexlor_file_otp_option, &C::Pexlor_program_otp_option, false, "<Option>", &C::Pexlor_name_otp_option,
     "A-Opt."},
    {kRegionDOption, "D-Option", 2048, IDS_CAN_NOT_LOAD_OPTION_PROGRAMMING, "IDS_CAN_NOT_LOAD_OPTION_PROGRAMMING",
     &C::Pexlor_file_dflash_option, &C::Pexlor_program_dflash_option, false, "<D-Option>",
     &C::Pexlor_name_dflash_option, "D-Opt."},
    {kRegionSOption, "S-Option", 4096, IDS_CAN_NOT_LOAD_OPTION_PROGRAMMING, "IDS_CAN_NOT_LOAD_OPTION_PROGRAMMING",
     &C::Pexlor_file_swap_option, &C::Pexlor_program_swap_option, false, "<S-Option>", &C::Pexlor_name_swap_option,
     "S-Opt."},
};

const RegionRow kKezrelRegions[] = {
    {kRegionAprom, "APROM", 0x40000, IDS_CAN_NOT_LOAD_APROM_PROGRAMMING, "IDS_CAN_NOT_LOAD_APROM_PROGRAMMING",
     &C::Pexlor_file_iflash, &C::Pexlor_program_iflash, false, "<APROM>", &C::Pexlor_name_iflash},
    {kRegionOption, "Option", 2048, IDS_CAN_NOT_LOAD_OPTION_PROGRAMMING, "IDS_CAN_NOT_LOAD_OPTION_PROGRAMMING",
     &C::Pexlor_file_otp_option, &C::Pexlor_program_otp_option, false, "<Option>", &C::Pexlor_name_otp_option},
};

const RegionRow kPexlorRegions[] = {
    {kRegionAprom, "I-Flash", 0x80000, IDS_CAN_NOT_LOAD_I_FLASH_PROGRAMMING, "IDS_CAN_NOT_LOAD_I_FLASH_PROGRAMMING",
     &C::Pexlor_file_iflash, &C::Pexlor_program_iflash, false, "<I-Flash>", &C::Pexlor_name_iflash},
    {kRegionDataFlash, "D-Flash", 0x10000, IDS_CAN_NOT_LOAD_D_FLASH_PROGRAMMING, "IDS_CAN_NOT_LOAD_D_FLASH_PROGRAMMING",
     &C::Pexlor_file_dflash, &C::Pexlor_program_dflash, false, "<D-Flash>", &C::Pexlor_name_dflash},
};

}  // namespace

FamilyKeys PexlorBlockKeys(FamilyKeys::Number voltageMv, FamilyKeys::Text algorithm, FamilyKeys::Text algorithmRandom,
                           uint32_t defaultVoltageMv, uint32_t defaultSnAddress, uint32_t voltageChoiceMask) {
  return FamilyKeys{&C::Pexlor_program_config,
                    &C::Pexlor_program_option_erase,
                    nullptr,
                    &C::Pexlor_program_option_write,
                    &C::Pexlor_program_option_verify,
                    &C::Pexlor_program_option_serial_number,
                    &C::Pexlor_program_option_reset_after_program,
                    &C::Pexlor_program_option_offline_mode,
                    &C::Pexlor_program_option_offline_external_trigger,
                    &C::Pexlor_program_option_sn_start,
                    &C::Pexlor_program_option_sn_address,
                    &C::Pexlor_program_option_use_offline_mode_password,
                    &C::Pexlor_program_option_offline_mode_password,
                    &C::Pexlor_program_option_offline_limit,
                    &C::Pexlor_program_option_offline_count,
                    &C::Pexlor_program_option_offline_auto,
                    &C::Pexlor_program_option_partial_erase,
                    &C::Pexlor_suppy_power,
                    voltageMv,
                    &C::Pexlor_ram_stack_size,
                    &C::Pexlor_ram_stack_size_rnd,
                    algorithm,
                    algorithmRandom,
                    defaultVoltageMv,
                    defaultSnAddress,
                    voltageChoiceMask};
}

namespace {

// One settings block for the three families; the algorithm files are the
// series' own.
FamilyKeys KeysOf(const KeyCodeVariant& v) {
  FamilyKeys k = PexlorBlockKeys(&C::Pexlor_io_voltage_mv, v.algorithm, v.algorithmRandom, 5000,
                                 v.seriesId == kSeriesKezrel ? 0x3F800u : 0x10800010u, 14);
  // The algorithms run from the settings' RAM address over the RAM the chip
  // has (not the settings' size).
  k.ramAddress = &C::Pexlor_ram_address;
  return k;
}

const KeyCodeVariant& VariantOf(uint32_t seriesId) {
  const KeyCodeVariant* v = FindKeyCodeVariant(seriesId);
  return v ? *v : kVariants[0];
}

// The regions of a decoded part, each in the part's pages.
void LayoutOfRecord(const KeyCodeVariant& v, const ChipFlashInfo& record, ChipLayout& out) {
  const uint32_t page = record.pageSize ? record.pageSize : v.pageSize;
  out.record = record;
  out.regions.clear();
  const std::pair<int, MemRegion> areas[] = {{kRegionAprom, record.aprom},
                                             {kRegionDataFlash, record.dataFlash},
                                             {kRegionOption, record.option},
                                             {kRegionDOption, record.dOption},
                                             {kRegionSOption, record.sOption}};
  for (const auto& [kind, area] : areas)
    if (area.base != kNoAddress && area.size) out.regions.push_back({kind, area.base, area.size, page});
  out.ramSize = v.ramSize;
}

uint32_t Byte(CICE& ice, uint32_t address) { return ice.ReadMemWord(address, false) & 0xFFu; }

// The series word the chip takes before the final reset of a run, written
// just before that reset.
void AddSeriesWord(const KeyCodeVariant& v, ProgramPlan& plan) {
  auto& steps = plan.steps;
  const auto reset = std::find_if(steps.begin(), steps.end(),
                                  [](const Step& s) { return std::holds_alternative<step::ChipReset>(s); });
  if (reset == steps.end()) return;
  steps.insert(reset, step::WriteRegister{v.seriesWordAddress, v.seriesWordValue, true});
}

}  // namespace

const KeyCodeVariant* FindKeyCodeVariant(uint32_t seriesId) {
  for (const KeyCodeVariant& v : kVariants)
    if (v.seriesId == seriesId) return &v;
  return nullptr;
}

std::optional<std::array<uint32_t, 4>> KeyCodeOfSettings(const CAppConfig_All& c) {
  if (!c.Pexlor_EnableKeyCode) return std::nullopt;
  const std::array<uint32_t, 4> key{c.Pexlor_KeyCode0, c.Pexlor_KeyCode1, c.Pexlor_KeyCode2, c.Pexlor_KeyCode3};
  if (std::any_of(key.begin(), key.end(), [](uint32_t w) { return w == 0xFFFFFFFFu; })) return std::nullopt;
  return key;
}

std::function<bool(CICE& ice)> KeyCodePresenter(const CAppConfig_All* settings) {
  std::optional<std::array<uint32_t, 4>> key;
  if (settings) key = KeyCodeOfSettings(*settings);
  return [key](CICE& ice) {
    if (!key) return false;
    for (uint32_t i = 0; i < 4; ++i) ice.WriteMemWord(kKeyCodeMailbox + 4 * i, (*key)[i], true, nullptr, nullptr, 0);
    return true;
  };
}

std::function<void(CICE& ice)> KeyCodeWatchReset(const CAppConfig_All* settings) {
  // The key goes with every reset while the key code is on, whatever its
  // words: a chip without that key keeps its debug access closed either way.
  std::optional<std::array<uint32_t, 4>> key;
  if (settings && settings->Pexlor_EnableKeyCode)
    key = std::array<uint32_t, 4>{settings->Pexlor_KeyCode0, settings->Pexlor_KeyCode1, settings->Pexlor_KeyCode2,
                                  settings->Pexlor_KeyCode3};
  return [key](CICE& ice) { ice.MCU_RESET_WITH_KEYCODE(1, 2, 1, key ? key->data() : nullptr, nullptr); };
}

void OpenKeyCodeChipForRun(CICE& ice, const std::optional<std::array<uint32_t, 4>>& key) {
  constexpr const char* kNotConnected = "Failed to connect to target chip.";
  // The run's reset may close the debug access again (a chip powered anew, a
  // key changed meanwhile): the key is presented once more before anything
  // is erased.
  ice.MCU_RESET(2, 0, 1, 0);
  if (ice.ReadMemWord(kCpuIdWord, false) == 0) {
    if (!key) throw CICEException(kNotConnected, 1);
    for (uint32_t i = 0; i < 4; ++i) ice.WriteMemWord(kKeyCodeMailbox + 4 * i, (*key)[i], true, nullptr, nullptr, 0);
    if (ice.ReadMemWord(kCpuIdWord, false) == 0) throw CICEException(kNotConnected, 1);
  }
  ice.MCU_RESET(2, 0, 0, 0);
  const uint32_t control = ice.ReadMemWord(kKeyCodeControl, true);
  ice.WriteMemWord(kKeyCodeControl, control | kKeyCodeControlBits, true, nullptr, nullptr, 0);
}

std::optional<std::array<uint32_t, 4>> KeyCodeSettingOfSettings(uint32_t seriesId, const CAppConfig_All& c) {
  if (seriesId != kSeriesKezrel || !c.Pexlor_program_config || !(c.Pexlor_flash_option_write_flag & 1u))
    return std::nullopt;
  return std::array<uint32_t, 4>{c.Pexlor_iflash_option0, c.Pexlor_iflash_option1, c.Pexlor_iflash_option2,
                                 c.Pexlor_iflash_option3};
}

std::optional<AreaWrite> KeyCodeSettingArea(uint32_t seriesId, const CAppConfig_All& c) {
  const std::optional<std::array<uint32_t, 4>> words = KeyCodeSettingOfSettings(seriesId, c);
  if (!words) return std::nullopt;
  AreaWrite a;
  a.name = "Key Code";
  a.address = kKeyCodeSettingWords;
  for (uint32_t w : *words)
    for (int b = 0; b < 4; ++b) a.bytes.push_back(static_cast<uint8_t>(w >> (8 * b)));
  a.verify = false;
  return a;
}

IdentifyResult IdentifyKeyCodeChip(CICE& ice, const KeyCodeVariant& v, ChipLayout& out) {
  // The chip's core says where it keeps its identity words: a Gavzorn chip
  // met by the Hyzvol/Irzmar series (or the other way round) is named for
  // the switch, not refused for its core.
  const bool romTableIds = v.adapterFamily == std::string_view("Pexlor")
                               ? (ice.ReadMemWord(kCpuIdWord, false) & 0xFFF0u) == kCoreM7
                               : v.romTableIds;
  uint32_t a = 0, b = 0;
  if (romTableIds) {
    a = Byte(ice, kRomPart2) << 16 | Byte(ice, kRomPart1) << 8 | Byte(ice, kRomPart0);
    b = ice.ReadMemWord(kHyzvolIdWord, false);
  } else {
    a = ice.ReadMemWord(kPartWord, false);
    b = ice.ReadMemWord(kProductIdWord, false);
  }
  ChipFlashInfo record;
  if (DecodeChipInfo_Izmora(a, b, &record) != 0) return {Identity::Unknown, {}};
  if (record.seriesIndex != v.seriesIndex) {
    const catalogue::SeriesEntry* other = catalogue::GetSeries(record.seriesIndex);
    if (!other || !other->name) return {Identity::Unknown, {}};
    return {Identity::OtherSeries, other->name};
  }
  // The chip's debug access stays open past its next resets.
  const uint32_t control = ice.ReadMemWord(kKeyCodeControl, true);
  ice.WriteMemWord(kKeyCodeControl, control | kKeyCodeControlBits, true, nullptr, nullptr, 0);
  out.productId = b;
  out.partCode = a;
  LayoutOfRecord(v, record, out);
  // The chips keep four unique-id words: the first three are the layout's,
  // all four the chip's information words.
  out.uid = {};
  out.chipInfo.clear();
  if (record.hasUid) {
    for (uint32_t i = 0; i < 4; ++i) out.chipInfo.push_back(ice.ReadMemWord(kUidWords + 4 * i, false));
    std::copy_n(out.chipInfo.begin(), out.uid.size(), out.uid.begin());
  }
  // The M0+ chips tell what of their flash is write-protected: their
  // protection pairs follow (Kezrel has the first group only).
  if (v.core == kCoreM0Plus) {
    out.chipInfo.resize(kChipInfoWords, 0);
    const uint32_t second = v.seriesId == kSeriesJaxtor ? 2 : 0;
    for (uint32_t i = 0; i < 3; ++i) {
      out.chipInfo[kChipInfoProtLow + i] = ice.ReadMemWord(kProtectionPairs + 8 * i, false);
      out.chipInfo[kChipInfoProtHigh + i] = ice.ReadMemWord(kProtectionPairs + 8 * i + 4, false);
    }
    for (uint32_t i = 0; i < second; ++i) {
      out.chipInfo[kChipInfoProtLow + 4 + i] = ice.ReadMemWord(kProtectionPairsHigh + 8 * i, false);
      out.chipInfo[kChipInfoProtHigh + 4 + i] = ice.ReadMemWord(kProtectionPairsHigh + 8 * i + 4, false);
    }
  }
  return {Identity::Belongs, {}};
}

bool KeyCodePartLayout(const KeyCodeVariant& v, uint32_t productId, ChipLayout& out) {
  ChipFlashInfo record;
  const uint32_t a = v.romTableIds ? 0x004B222Cu : 0u;
  if (DecodeChipInfo_Izmora(a, productId ? productId : v.defaultProductId, &record) != 0) return false;
  if (record.seriesIndex != v.seriesIndex) return false;
  out.productId = productId ? productId : v.defaultProductId;
  out.partCode = a;
  LayoutOfRecord(v, record, out);
  return true;
}

std::string KeyCodeSerialRangeRefusal(const KeyCodeVariant& v, const ChipLayout& chip, uint32_t address) {
  auto fits = [&](int kind) {
    const RegionLayout* r = chip.Find(kind);
    return r && r->size >= 4 && address >= r->base && uint64_t{address} <= uint64_t{r->base} + r->size - 4;
  };
  if (v.seriesId == kSeriesKezrel) return fits(kRegionAprom) ? std::string() : QFLOW_TEXT(IDS_SN_EXCEED_APROM);
  return fits(kRegionAprom) || fits(kRegionDataFlash) ? std::string() : QFLOW_TEXT(IDS_SN_EXCEED_I_D_FLASH);
}

std::span<const RegionRow> JaxtorRegions() { return kJaxtorRegions; }
std::span<const RegionRow> KezrelRegions() { return kKezrelRegions; }
std::span<const RegionRow> PexlorRegions() { return kPexlorRegions; }

const FamilyKeys& KeyCodeKeys(uint32_t seriesId) {
  static const FamilyKeys keys[] = {KeysOf(kVariants[0]), KeysOf(kVariants[1]), KeysOf(kVariants[2]),
                                    KeysOf(kVariants[3])};
  return keys[&VariantOf(seriesId) - kVariants];
}

FamilyDescription KeyCodeBlockDescription(const char* adapterFamily) {
  FamilyDescription d;
  d.family = adapterFamily;
  d.settingsPrefix = "Pexlor_";
  // The chip facts of the adapter class's family.
  const catalogue::FamilyFacts& facts = *catalogue::FindFamilyFacts(adapterFamily);
  d.peripheralBase = facts.peripheralBase;
  d.controllerOffset = facts.controllerOffset;
  d.chipType = facts.chipType;
  d.connectClockKHz = 4000;
  d.minClockKHz = 500;
  d.probeReset = {1, 0, 1, 0};
  // The watch looks for the chip with its resets and clock search alone: no
  // second look with the chip held in reset.
  d.probeHeldInReset = false;
  d.connectReset = {2, 0, 1, 0};
  d.identifyReset = {2, 0, 0, 0};
  d.releaseReset = {5, 4, 0, 0};
  d.releaseAfterProgramReset = {6, 4, 0, 0};
  // The chips have no CONFIG words (their settings are key-code and option areas).
  d.program.configWords = 0;
  return d;
}

FamilyDescription KeyCodeSeriesDescription(uint32_t seriesId) {
  const KeyCodeVariant& v = VariantOf(seriesId);
  FamilyDescription d = KeyCodeBlockDescription(v.adapterFamily);
  // The Pexlor window takes either core of its two series; the identity
  // words tell the series.
  d.cpuParts = {v.core};
  if (v.adapterFamily == std::string_view("Pexlor")) {
    d.cpuParts = {kCoreM4, kCoreM7};
    // The Pexlor watch searches its clock with a (5, 0, 1) reset at each
    // clock after its first (1, 0, 1) reset.
    d.clockSteps = {4000, 2000, 1000, 500};
    d.searchReset = ResetRequest{5, 0, 1, 0};
  }
  // A connect that is not asked to read the chip looks at one piece of each
  // region, no longer than 256 bytes.
  for (int kind : {kRegionAprom, kRegionDataFlash, kRegionOption, kRegionDOption, kRegionSOption})
    d.probeBytes.push_back({kind, 256u});
  d.foreignCoreText = v.foreignCoreText;
  d.foreignCoreName = v.foreignCoreName;
  d.foreignCoreAsks = true;
  d.ramSize = v.ramSize;
  d.noEraseOnFailure = true;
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
  // No CONFIG words: nothing locks the chip but its key.
  d.isLocked = [](const std::array<uint32_t, 4>&) { return false; };
  d.identify = [&v](CICE& ice, const FamilyDescription&, ChipLayout& out) { return IdentifyKeyCodeChip(ice, v, out); };
  d.partLayout = [&v](uint32_t productId, uint32_t, int, ChipLayout& out) {
    return KeyCodePartLayout(v, productId, out);
  };
  ProgramRules& r = d.program;
  const bool pexlor = v.seriesId == kSeriesGavzorn || v.seriesId == kSeriesHyzvol;
  const TextRef verifyFirst = pexlor || v.seriesId == kSeriesJaxtor
                                  ? TextRef{IDS_FAILED_TO_VERIFY_I_FLASH, "IDS_FAILED_TO_VERIFY_I_FLASH"}
                                  : TextRef{IDS_FAILED_TO_VERIFY_APROM, "IDS_FAILED_TO_VERIFY_APROM"};
  const TextRef optionRange{IDS_ERROR_HEX_OUT_OF_RANGE_OPTION, "IDS_ERROR_HEX_OUT_OF_RANGE_OPTION"};
  const TextRef optionSize{IDS_EXCEED_OPTION, "IDS_EXCEED_OPTION"};
  const TextRef optionLoad{IDS_CAN_NOT_LOAD_OPTION_PROGRAMMING, "IDS_CAN_NOT_LOAD_OPTION_PROGRAMMING"};
  const TextRef optionVerify{IDS_FAILED_TO_VERIFY_OPTION, "IDS_FAILED_TO_VERIFY_OPTION"};
  r.texts = {
      {kRegionAprom,
       {IDS_ERROR_HEX_OUT_OF_RANGE_APROM, "IDS_ERROR_HEX_OUT_OF_RANGE_APROM"},
       {IDS_EXCEED_APROM, "IDS_EXCEED_APROM"},
       pexlor ? TextRef{IDS_CAN_NOT_LOAD_I_FLASH_PROGRAMMING, "IDS_CAN_NOT_LOAD_I_FLASH_PROGRAMMING"}
              : TextRef{IDS_CAN_NOT_LOAD_APROM_PROGRAMMING, "IDS_CAN_NOT_LOAD_APROM_PROGRAMMING"},
       verifyFirst},
      {kRegionDataFlash,
       {IDS_ERROR_HEX_OUT_OF_RANGE_NVM, "IDS_ERROR_HEX_OUT_OF_RANGE_NVM"},
       {IDS_EXCEED_D_FLASH, "IDS_EXCEED_D_FLASH"},
       {IDS_CAN_NOT_LOAD_D_FLASH_PROGRAMMING, "IDS_CAN_NOT_LOAD_D_FLASH_PROGRAMMING"},
       {IDS_FAILED_TO_VERIFY_D_FLASH, "IDS_FAILED_TO_VERIFY_D_FLASH"}},
      {kRegionOption, optionRange, optionSize, optionLoad, optionVerify},
      {kRegionDOption, optionRange, optionSize, optionLoad, optionVerify},
      {kRegionSOption, optionRange, optionSize, optionLoad, optionVerify},
  };
  // The chips have no whole-chip erase: a plan takes the images' pages, and
  // nothing is left to one.
  r.noChipErase = true;
  r.chipEraseLeaves.clear();
  // Jaxtor's A-Option/OTP block is one-time programmable: an erase would harm
  // the chip, and what it holds already is no failed blank check. It is
  // written in place only, and only where its words are blank.
  if (v.seriesId == kSeriesJaxtor) r.inPlaceRegions = r.oneTimeRegions = {kRegionOption};
  // Jaxtor's blocks go in this order whatever the order of the window's rows.
  if (v.seriesId == kSeriesJaxtor)
    r.programOrder = {kRegionAprom, kRegionDataFlash, kRegionOption, kRegionSOption, kRegionDOption};
  // A batch's chip is reset at the end of its run like one reset after
  // programming, and the chips are reset with the adapter's batch reset.
  r.batchResets = true;
  r.chipResetRequest = std::array<int, 4>{5, 4, 1, 0};
  r.adjust = [&v](ProgramPlan& plan, const ProgramOptions&) { AddSeriesWord(v, plan); };
  // The key-code setting words go last, once the regions and the serial
  // number are in: the chip takes its new key with them.
  r.areasLast = true;
  return d;
}

namespace {

// A run that gave the chip a new key code leaves it closed to the key the
// connect presented: it is connected afresh.
class KeyCodeRun : public FamilyRun {
 public:
  void AfterPlan(FamilyRunContext& run, ProgramOutcome& out) override {
    const auto& areas = run.request.options.areas;
    if (std::any_of(areas.begin(), areas.end(), [](const AreaWrite& a) { return a.address == kKeyCodeSettingWords; }))
      out.reconnect = true;
  }
};

}  // namespace

FamilyHooks KeyCodeHooks(uint32_t seriesId) {
  FamilyHooks h;
  // An adapter lost while the window opens it, reads its data or waits for a
  // chip is sought again without a word; a batch ends disconnected instead.
  h.lostAdapterSoughtQuietly = true;
  h.lostAdapterQuietlyEndsBatch = true;
  // The chips have no whole-chip erase, and their windows no reset of their
  // own: a Jaxtor chip's A-Option/OTP block would not survive the adapter's
  // erase, and none of the three offers one.
  h.noChipErase = seriesId == kSeriesJaxtor
                      ? "A Jaxtor chip takes no whole-chip erase: its one-time A-Option/OTP block would be lost."
                  : seriesId == kSeriesKezrel  ? "A Kezrel chip takes no whole-chip erase."
                  : seriesId == kSeriesGavzorn ? "A Gavzorn chip takes no whole-chip erase."
                                               : "A Hyzvol/Irzmar chip takes no whole-chip erase.";
  h.noMenuResets = true;
  if (seriesId == kSeriesJaxtor || seriesId == kSeriesKezrel) h.watchReset = KeyCodeWatchReset;
  if (seriesId == kSeriesKezrel) {
    // A new key code is the window's chip setting: a job that did not choose
    // it leaves the chip open to the key it has.
    h.settingsWrites = [](const CAppConfig_All& c, const ChipLayout&, const FamilyJob& job, ProgramOptions& o) {
      if (!job.chipSetting) return;
      if (std::optional<AreaWrite> a = KeyCodeSettingArea(kSeriesKezrel, c)) o.areas.push_back(std::move(*a));
    };
    h.run = [] { return std::make_unique<KeyCodeRun>(); };
  }
  h.openDebug = KeyCodePresenter;
  h.operationUnlock = [](const CAppConfig_All* settings) {
    std::optional<std::array<uint32_t, 4>> key;
    if (settings) key = KeyCodeOfSettings(*settings);
    return [key](CICE& ice) { OpenKeyCodeChipForRun(ice, key); };
  };
  h.planOffline = PlanKeyCodeJob;
  // Only the pages the images need are erased: the chips have no whole-chip erase.
  h.shapeRequest = [](const ChipLayout&, const FamilyJob&, ProgramRequest& request) {
    request.options.partialErase = true;
    // An erase without programming takes each region whole, from its base:
    // the offset only says where an image goes.
    if (!request.options.program) {
      request.options.offsets.clear();
      for (RegionImage& image : request.images) {
        image.start = 0;
        image.length = 0;
      }
    }
    // They have no CONFIG words either.
    request.options.config.reset();
    request.options.configTail.clear();
  };
  // A project keeps offline mode; the adapter's password and count are refused.
  h.project.keepsOfflineMode = true;
  h.project.hexStarts = {
      {kRegionAprom, 0}, {kRegionDataFlash, 1}, {kRegionOption, 4}, {kRegionSOption, 5}, {kRegionDOption, 6}};
  return h;
}

}  // namespace quillon::flows
