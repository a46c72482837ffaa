#include "flows/families/nyxar.hpp"

#include <algorithm>
#include <cstdio>

#include "catalogue/lookup.hpp"
#include "catalogue/part_names.hpp"
#include "catalogue/series.hpp"
#include "drivers/family_target.hpp"
#include "drivers/family_traits.hpp"
#include "drivers/flash_isp.hpp"
#include "flows/dpm_request.hpp"
#include "flows/families/novrix.hpp"
#include "flows/families/nyxar_offline.hpp"
#include "flows/families/tz_m33_description.hpp"
#include "flows/family_job.hpp"
#include "flows/flow_texts.hpp"
#include "flows/plan_executor.hpp"
#include "flows/session.hpp"
#include "flows/xom_plan.hpp"
#include "link/ice_m4.hpp"
#include "platform/text/string_ids.hpp"

namespace quillon::flows {
namespace {

using NyxarTarget = drivers::FamilyTarget<CICE_M4_Cache>;
// How long the flash controller's whole-chip erase may take.
constexpr uint32_t kNyxarMassEraseMs = 8000;

#define QT(id) \
  TextRef { id, #id }
const std::vector<RegionTexts> kTexts = {
    {kRegionAprom, QT(IDS_ERROR_HEX_OUT_OF_RANGE_APROM), QT(IDS_EXCEED_APROM), QT(IDS_CAN_NOT_LOAD_APROM_FILE),
     QT(IDS_FAILED_TO_VERIFY_APROM)},
    {kRegionApromNs, QT(IDS_ERROR_HEX_OUT_OF_RANGE_APROMNS), QT(IDS_EXCEED_APROMNS), QT(IDS_CAN_NOT_LOAD_APROM_FILE),
     QT(IDS_FAILED_TO_VERIFY_APROMNS)},
    {kRegionDataFlash, QT(IDS_ERROR_HEX_OUT_OF_RANGE_NVM), QT(IDS_EXCEED_NVM), QT(IDS_CAN_NOT_LOAD_NVM_FILE),
     QT(IDS_FAILED_TO_VERIFY_NVM)},
    {kRegionDataFlashPart1, QT(IDS_ERROR_HEX_OUT_OF_RANGE_NVM), QT(IDS_EXCEED_NVM), QT(IDS_CAN_NOT_LOAD_NVM_FILE),
     QT(IDS_FAILED_TO_VERIFY_NVM)},
    {kRegionDataFlashNs, QT(IDS_ERROR_HEX_OUT_OF_RANGE_DFLASHNS), QT(IDS_EXCEED_DFLASHNS),
     QT(IDS_CAN_NOT_LOAD_NVM_FILE), QT(IDS_FAILED_TO_VERIFY_DFLASHNS)},
    {kRegionDataFlashNsPart1, QT(IDS_ERROR_HEX_OUT_OF_RANGE_DFLASHNS), QT(IDS_EXCEED_DFLASHNS),
     QT(IDS_CAN_NOT_LOAD_NVM_FILE), QT(IDS_FAILED_TO_VERIFY_DFLASHNS)},
    {kRegionOtp, QT(IDS_INVALID_OTP_FILE), QT(IDS_INVALID_OTP_FILE), QT(IDS_CAN_NOT_LOAD_OTP_PROGRAMMING),
     QT(IDS_FAILED_TO_VERIFY_OTP)},
};
#undef QT

using C = CAppConfig_All;
const RegionRow kRegions[] = {
    {kRegionAprom, "APROM", 0x100000, IDS_CAN_NOT_LOAD_APROM_PROGRAMMING, "IDS_CAN_NOT_LOAD_APROM_PROGRAMMING",
     &C::nyxar_file_aprom, &C::nyxar_program_aprom, true, "<APROM>", &C::nyxar_name_aprom, "APROM"},
    {kRegionApromNs, "APROM_NS", 0x100000, IDS_CAN_NOT_LOAD_APROMNS_PROGRAMMING, "IDS_CAN_NOT_LOAD_APROMNS_PROGRAMMING",
     &C::nyxar_file_apromns, &C::nyxar_program_apromns, true, "<APROM_NS>", &C::nyxar_name_apromns, "APROM NS"},
    {kRegionDataFlash, "Data Flash", 0x8000, IDS_CAN_NOT_LOAD_NVM_PROGRAMMING, "IDS_CAN_NOT_LOAD_NVM_PROGRAMMING",
     &C::nyxar_file_dflash, &C::nyxar_program_dflash, false, "<DATA>", &C::nyxar_name_dflash, "DATA"},
    {kRegionDataFlashNs, "Data Flash NS", 0x8000, IDS_CAN_NOT_LOAD_DFLASHNS_PROGRAMMING,
     "IDS_CAN_NOT_LOAD_DFLASHNS_PROGRAMMING", &C::nyxar_file_dflashns, &C::nyxar_program_dflashns, false, "<DATA_NS>",
     &C::nyxar_name_dflashns, "DATA NS"},
    {kRegionOtp, "OTP", kNyxarOtpSize, IDS_CAN_NOT_LOAD_OTP_PROGRAMMING, "IDS_CAN_NOT_LOAD_OTP_PROGRAMMING",
     &C::nyxar_file_otp, &C::nyxar_program_otp, false, "<OTP>", &C::nyxar_name_otp, "OTP"},
};

const FamilyKeys kKeys{
    &C::nyxar_program_chip_setting,
    &C::nyxar_program_option_erase,
    nullptr,
    &C::nyxar_program_option_write,
    &C::nyxar_program_option_verify,
    &C::nyxar_program_option_sn_write,
    &C::nyxar_program_option_reset_after_program,
    &C::nyxar_program_option_offline_mode,
    &C::nyxar_program_option_offline_external_trigger,
    &C::nyxar_program_option_sn_start,
    &C::nyxar_program_option_sn_address,
    &C::nyxar_program_option_use_offline_mode_password,
    &C::nyxar_program_option_offline_mode_password,
    &C::nyxar_program_option_offline_limit,
    &C::nyxar_program_option_offline_max_count,
    &C::nyxar_program_option_offline_auto,
    &C::nyxar_program_option_partial_erase,
    &C::nyxar_suppy_power,
    &C::nyxar_io_voltage_mv,
    &C::nyxar_ram_stack_size,
    &C::nyxar_ram_stack_size_rnd,
    &C::nyxar_algorithm_s,
    &C::nyxar_algorithm_rnd_s,
    3300,
    0x200010,
    7,
};

// A debugger without secure access runs the non-secure images.
const VariantAlgorithms kVariants[] = {{'N', &C::nyxar_algorithm_ns, &C::nyxar_algorithm_rnd_ns}};

// Without secure access the secure side's protection reads as locked and the
// stage as the first one.
constexpr uint32_t kSecureDpmUnreachable = 0x20000u;

void ReadNyxarState(CICE& ice, ChipLayout& out) {
  const bool secure = !out.nonSecureOnly;
  const uint32_t alias = secure ? 0u : kNyxarNsAlias;
  std::array<uint32_t, 4> uid{};
  for (uint32_t i = 0; i < 4; ++i) {
    uid[i] = ice.ReadMemWord(kNyxarUidRegisters + 4 * i + alias, false);
    out.ucid[i] = ice.ReadMemWord(kNyxarUcidRegisters + 4 * i + alias, false);
  }
  std::copy_n(uid.begin(), out.uid.size(), out.uid.begin());
  out.uid3 = uid[3];
  out.dpm.secure = secure ? ice.ReadMemWord(kNyxarDpmSecureState, false) : kSecureDpmUnreachable;
  out.dpm.nonSecure = ice.ReadMemWord(kNyxarDpmNsState + alias, false);
  out.dpm.plmStage = secure ? ice.ReadMemWord(kNyxarPlmStage, false) & 0xFu : 0u;
}

// The part, with the boundary and the data-flash bank mask the chip runs with.
int LookupNyxarPart(CICE& ice, const TzM33Lookup& c, ChipFlashInfo& record) {
  const uint32_t mask = ice.ReadMemWord(kNyxarDataFlashMaskRegister + c.alias, false);
  return ::GetPartInfo_Nyxar(c.productId, c.boundary, mask, c.secure, &record);
}

IdentifyRecipe NyxarRecipe(int seriesIndex) {
  TzM33Part part;
  part.lookup = LookupNyxarPart;
  part.layout = NyxarLayoutFromRecord;
  part.xomPage = kNyxarPage;
  part.boundaryRegister = kNyxarBoundaryRegister;
  // The chip needs no register writes before its controller is driven.
  part.secureWrites.clear();
  part.nonSecureRam = [](CICE& ice, uint32_t alias) {
    const NyxarNsRam ram = NyxarNonSecureRam(ice.ReadMemWord(kNyxarNsSramMask + alias, false));
    return NsRam{ram.base, ram.size};
  };
  part.secureOtp = false;
  // Without non-secure RAM the connect failed: the user may connect again.
  part.noNsRamFails = true;
  IdentifyRecipe r = TzM33Recipe(seriesIndex, std::move(part));
  // Beside each active execute-only region the chip keeps an information word
  // that tells how the region was set; only the secure side's controller
  // reads it.
  r.take = [take = std::move(r.take)](CICE& ice, const FamilyDescription& d, const ChipIdReader* reader,
                                      ChipFlashInfo& record, ChipLayout& out) {
    take(ice, d, reader, record, out);
    out.xomInfo.fill(0);
    if (out.nonSecureOnly || !reader) return;
    for (const XomSpan& x : out.xom)
      if (x.index < out.xomInfo.size())
        out.xomInfo[x.index] = reader->word(kNyxarXomInfo + kNyxarXomInfoStride * x.index);
  };
  // The ids (four UID words, where the controller gives three), the debug
  // protection of both sides and the life-cycle stage are registers the chip
  // shows on the side the debugger reaches.
  r.finish = [](CICE& ice, const FamilyDescription&, ChipLayout& out) { ReadNyxarState(ice, out); };
  return r;
}

// The one-time entries go in a step of their own: an entry already written
// answers with its index, which the refusal names.
constexpr int kOtpStep = 0x8430;

void PlanOtp(ProgramPlan& plan, const ProgramOptions& o) {
  const auto otp = std::find_if(o.areas.begin(), o.areas.end(),
                                [](const AreaWrite& a) { return a.address == kNyxarOtpBase && a.name == "OTP"; });
  if (otp == o.areas.end()) return;
  plan.familyAreas.push_back(*otp);
  std::erase_if(plan.steps, [](const Step& s) {
    const auto* p = std::get_if<step::Program>(&s);
    return p && p->kind == kRegionArea && p->address == kNyxarOtpBase;
  });
  // After the flash regions, before the CONFIG words; without them last (the
  // serial number before it), and always while the algorithm still runs: the
  // chip reset and release end the run.
  auto at = std::find_if(plan.steps.begin(), plan.steps.end(), [](const Step& s) {
    const auto* p = std::get_if<step::Program>(&s);
    return p && (p->kind == kRegionConfig || p->kind == kRegionArea);
  });
  if (at == plan.steps.end())
    while (at != plan.steps.begin() && (std::holds_alternative<step::Release>(*std::prev(at)) ||
                                        std::holds_alternative<step::ChipReset>(*std::prev(at))))
      --at;
  plan.steps.insert(at, step::Family{kOtpStep, "OTP"});
}

// The entries the run writes are looked at before anything else is touched:
// the chip refuses a word of an entry already written only when it comes to
// it, after the flash and the earlier entries have taken their bytes.
constexpr int kOtpCheckStep = 0x8431;
constexpr uint32_t kEntryBytes = kNyxarOtpSize / kNyxarOtpEntries;

void PlanOtpCheck(ProgramPlan& plan) {
  if (std::none_of(plan.familyAreas.begin(), plan.familyAreas.end(),
                   [](const AreaWrite& a) { return a.address == kNyxarOtpBase && a.name == "OTP"; }))
    return;
  auto first = std::find_if(plan.steps.begin(), plan.steps.end(), [](const Step& s) {
    return !std::holds_alternative<step::Prepare>(s) && !std::holds_alternative<step::ShowProgress>(s) &&
           !std::holds_alternative<step::LoadAlgorithm>(s);
  });
  const bool loaded = std::any_of(plan.steps.begin(), first,
                                  [](const Step& s) { return std::holds_alternative<step::LoadAlgorithm>(s); });
  first = plan.steps.insert(first, step::Family{kOtpCheckStep, "OTP check"});
  if (!loaded) plan.steps.insert(first, step::LoadAlgorithm{});
}

// Each word the entries set (a byte other than the erased value) must still
// read erased in the chip; the first that does not names its entry, as the
// chip's own refusal does.
void RunOtpCheck(StepContext& c) {
  for (const AreaWrite& a : c.plan.familyAreas) {
    if (a.address != kNyxarOtpBase || a.name != "OTP" || a.bytes.empty()) continue;
    const uint32_t length = (static_cast<uint32_t>(a.bytes.size()) + 3u) & ~3u;
    std::vector<uint8_t> held(length, 0xFF);
    const uint32_t chunk = std::max<uint32_t>(16u, (c.a.flash->GetBufferSize() / 16u) * 16u);
    for (uint32_t done = 0; done < length; done += chunk) {
      const uint32_t n = std::min(chunk, length - done);
      if (const int r = c.a.flash->ReadPageEx(a.address + done, n, held.data() + done, c.a.transferKey.data(), false,
                                              !c.d.scrambled)) {
        char text[160];
        std::snprintf(text, sizeof text, "Failed to read OTP at 0x%08X (flash algorithm result %u).", a.address + done,
                      static_cast<uint32_t>(r));
        throw CICEException(text, 1);
      }
    }
    for (uint32_t w = 0; w < length; w += 4) {
      bool sets = false, written = false;
      for (uint32_t b = w; b < w + 4; ++b) {
        sets = sets || (b < a.bytes.size() && a.bytes[b] != 0xFF);
        written = written || held[b] != 0xFF;
      }
      if (sets && written) throw CICEException(NyxarOtpRefusal((w / kEntryBytes) << 16 | 1u), 1);
    }
  }
}

void RunOtp(StepContext& c) {
  for (const AreaWrite& a : c.plan.familyAreas) {
    if (a.address != kNyxarOtpBase || a.name != "OTP") continue;
    const uint32_t chunk = std::max<uint32_t>(16u, (c.a.flash->GetBufferSize() / 16u) * 16u);
    for (size_t done = 0; done < a.bytes.size(); done += chunk) {
      const size_t n = std::min<size_t>(chunk, a.bytes.size() - done);
      // The controller takes whole words: the tail is padded with erased bytes.
      std::vector<uint8_t> piece(a.bytes.begin() + static_cast<std::ptrdiff_t>(done),
                                 a.bytes.begin() + static_cast<std::ptrdiff_t>(done + n));
      piece.resize((n + 3) & ~size_t{3}, 0xFF);
      const uint32_t r =
          c.a.flash->ProgramPageEx(a.address + static_cast<uint32_t>(done), static_cast<uint32_t>(piece.size()),
                                   piece.data(), c.a.transferKey.data(), false, !c.d.scrambled);
      if (r != 0) throw CICEException(NyxarOtpRefusal(r), 1);
    }
  }
}

// The execute-only settings of a program run's chip settings (secure access
// only): the block the chip files its regions from at the next reset, and the
// configured list the erase plans around. The chip keeps the records in a
// form of its own, so the block is not read back.
void AddNyxarXomSettings(const CAppConfig_All& c, const ChipLayout& chip, ProgramOptions& o) {
  const NyxarXomChoices xom = NyxarXomChoicesOf(c);
  if (!xom.writeFlag || !NyxarSecure(chip)) return;
  const std::string refusal =
      NyxarXomStartRefusal(xom, true, o.configTail.size() > 4 ? o.configTail[4] : 0xFFFFFFFFu,
                           o.serialNumber ? std::optional<uint32_t>(o.serialAddress & ~kNyxarNsAlias) : std::nullopt);
  if (!refusal.empty()) throw CICEException(refusal, 1);
  o.xomSettings = xom.Spans();
  if (std::optional<std::vector<uint8_t>> block = NyxarXomBlock(xom))
    o.areas.push_back({"XOM settings", kNyxarXomBlock, std::move(*block), {}, false});
}

// The chip's debug protection and life-cycle requests, taken with the chip
// settings of a program run: they are requests the chip acts on, not data it
// keeps, so nothing reads them back.
void AddNyxarProtectionRequests(const CAppConfig_All& c, const ChipLayout& chip, ProgramOptions& o) {
  if (!c.nyxar_program_chip_setting || !o.program) return;
  const bool secure = NyxarSecure(chip);
  AddNyxarXomSettings(c, chip, o);
  std::vector<uint8_t> block = DpmRequestBlock(NyxarDpmChoicesOf(c), chip.dpm, secure);
  if (!block.empty())
    o.areas.push_back({"DPM request", kNyxarDpmRequest + (secure ? 0u : kNyxarNsAlias), std::move(block), {}, false});
  if (secure && c.nyxar_plm_update && c.nyxar_plm_stage > chip.dpm.plmStage) {
    const uint32_t stage = c.nyxar_plm_stage;
    o.areas.push_back({"PLM request",
                       kNyxarPlmRequest,
                       {uint8_t(stage), uint8_t(stage >> 8), uint8_t(stage >> 16), uint8_t(stage >> 24)},
                       {},
                       false});
  }
}

// Whether a run writes the chip settings: only a job of the window, whose
// Chip Setting the user ticked for it. A command-line job takes the settings
// file for its algorithms and voltages, never its protection choices (a debug
// lock or a life-cycle step cannot be undone).
bool ChosenChipSetting(const FamilyRunContext& run) {
  const auto* n = std::any_cast<NyxarJob>(&run.job.family);
  return n && n->chipSettingChosen && run.session.settings;
}

// The run's protection requests join it before anything is planned; a run
// whose chip settings changed the chip's debug access (or stepped its
// life-cycle stage) leaves the debugger to connect afresh.
class NyxarRun : public FamilyRun {
 public:
  void Prepare(FamilyRunContext& run) override {
    if (run.job.action != JobAction::Program || !ChosenChipSetting(run)) return;
    ProgramOptions& o = run.request.options;
    AddNyxarProtectionRequests(*run.session.settings, run.layout, o);
    // The chip's regions of the indexes the Chip Setting names go whole in a
    // page erase whether or not the run programs or reaches the secure side;
    // a program run also takes those its regions meet. Only a program run with
    // secure access writes the new settings (above).
    const NyxarXomChoices xom = NyxarXomChoicesOf(*run.session.settings);
    if (!o.erase || !o.xomSettings.empty() || !xom.writeFlag) return;
    if (o.program) {
      o.xomSettings = xom.Spans();
      return;
    }
    for (uint32_t i = 0; i < 4; ++i)
      if (xom.writeFlag & (1u << i)) o.xomSettings.push_back({i, 0, 0});
  }
  void AfterPlan(FamilyRunContext& run, ProgramOutcome& out) override {
    const CAppConfig_All* c = run.session.settings;
    if (!ChosenChipSetting(run) || !run.request.options.program) return;
    // The regions the run set up, and how each was set, as the chip now has them.
    if (out.completed && run.request.options.config) {
      const NyxarXomChoices xom = NyxarXomChoicesOf(*c);
      for (const XomSpan& x : run.request.options.xomSettings)
        if (x.length && x.index < out.layout.xomInfo.size()) out.layout.xomInfo[x.index] = xom.control[x.index] & 0xFFu;
    }
    if (DpmChoicesEndConnection(NyxarDpmChoicesOf(*c), run.chip.dpm, NyxarSecure(run.chip), c->nyxar_plm_update))
      out.reconnect = true;
  }
};

}  // namespace

std::vector<XomSpan> NyxarXomChoices::Spans() const {
  std::vector<XomSpan> spans;
  for (uint32_t i = 0; i < 4; ++i)
    if (writeFlag & (1u << i))
      spans.push_back(
          {i, address[i],
           Sets(i) ? static_cast<uint32_t>(std::min<uint64_t>(uint64_t(count[i]) * kNyxarPage, 0xFFFFFFFFu)) : 0u});
  return spans;
}

bool NyxarXomChoices::Sets(uint32_t i) const {
  return i < 4 && (writeFlag & (1u << i)) && count[i] != 0 && control[i] != kNyxarXomUnset;
}

NyxarXomChoices NyxarXomChoicesOf(const CAppConfig_All& c) {
  NyxarXomChoices x;
  x.writeFlag = c.nyxar_xom_write_flag & 0xFu;
  x.address = {c.nyxar_xom0_address, c.nyxar_xom1_address, c.nyxar_xom2_address, c.nyxar_xom3_address};
  x.count = {c.nyxar_xom0_count, c.nyxar_xom1_count, c.nyxar_xom2_count, c.nyxar_xom3_count};
  x.control = {c.nyxar_xom0_ctrl, c.nyxar_xom1_ctrl, c.nyxar_xom2_ctrl, c.nyxar_xom3_ctrl};
  return x;
}

std::optional<std::vector<uint8_t>> NyxarXomBlock(const NyxarXomChoices& xom) {
  std::vector<uint8_t> block;
  bool used = false;
  for (uint32_t i = 0; i < 4; ++i) {
    const bool sets = xom.Sets(i);
    used = used || sets;
    const uint32_t words[4] = {sets ? xom.address[i] : 0xFFFFFFFFu, sets ? xom.count[i] : 0u,
                               sets ? xom.control[i] : kNyxarXomUnset, 0xFFFFFFFFu};
    for (uint32_t w : words)
      for (int b = 0; b < 4; ++b) block.push_back(static_cast<uint8_t>(w >> (8 * b)));
  }
  if (!used) return std::nullopt;
  return block;
}

std::string NyxarXomStartRefusal(const NyxarXomChoices& xom, bool secure, uint32_t config4,
                                 std::optional<uint32_t> serialAddress) {
  if (!xom.writeFlag) return {};
  // Every region the flag names, with the pages it gives.
  std::vector<XomSpan> configured;
  for (uint32_t i = 0; i < 4; ++i)
    if (xom.writeFlag & (1u << i))
      configured.push_back(
          {i, xom.address[i],
           static_cast<uint32_t>(std::min<uint64_t>(uint64_t(xom.count[i]) * kNyxarPage, 0xFFFFFFFFu))});
  if (secure && FindXomOverlap(configured, config4, 4)) return QFLOW_TEXT(IDS_XOM_OVERLAP_NSCBA);
  if (serialAddress && FindXomOverlap(configured, *serialAddress & ~kNyxarNsAlias, 4))
    return QFLOW_TEXT(IDS_SN_OVERLAP_XOM);
  return {};
}

std::string NyxarSerialRangeRefusal(const ChipLayout& chip, uint32_t address) {
  const uint64_t a = address & ~kNyxarNsAlias;
  // [base, base + size - 4]: the word fits.
  auto within = [&](uint64_t base, uint64_t size) { return size >= 4 && a >= base && a <= base + size - 4; };
  auto region = [&](int kind) {
    const RegionLayout* r = chip.Find(kind);
    return r && within(r->base & ~kNyxarNsAlias, r->size);
  };
  bool inside = region(kRegionDataFlashNs) || region(kRegionDataFlashNsPart1);
  if (NyxarSecure(chip)) {
    const RegionLayout* aprom = chip.Find(kRegionAprom);
    inside = inside || within(aprom ? aprom->base : 0u, kNyxarFlashSize) || region(kRegionDataFlash) ||
             region(kRegionDataFlashPart1);
  } else {
    inside = inside || region(kRegionApromNs);
  }
  return inside ? std::string() : QFLOW_TEXT(IDS_SN_EXCEED_APROM_NVM);
}

DpmChoices NyxarDpmChoicesOf(const CAppConfig_All& c) {
  DpmChoices d;
  d.secure = {c.nyxar_dpms_lock,
              c.nyxar_dpms_disable,
              c.nyxar_dpms_update,
              {c.nyxar_dpms_psw0, c.nyxar_dpms_psw1, c.nyxar_dpms_psw2, c.nyxar_dpms_psw3}};
  d.nonSecure = {c.nyxar_dpmns_lock,
                 c.nyxar_dpmns_disable,
                 c.nyxar_dpmns_update,
                 {c.nyxar_dpmns_psw0, c.nyxar_dpmns_psw1, c.nyxar_dpmns_psw2, c.nyxar_dpmns_psw3}};
  return d;
}

NyxarNsRam NyxarNonSecureRam(uint32_t mask) {
  NyxarNsRam ram;
  for (uint32_t bit = 0; bit < 32; ++bit) {
    if (mask & (1u << bit))
      ram.size += 0x4000u;
    else if (ram.size == 0)
      ram.base += 0x4000u;
    else
      break;
  }
  if (ram.size == 0) ram.base = 0x30000000u;
  return ram;
}

void NyxarLayoutFromRecord(const ChipFlashInfo& record, bool secure, ChipLayout& layout) {
  const uint32_t page = kNyxarPage;
  auto sized = [&](const MemRegion& r) { return secure && r.base != kNoAddress ? r.size : 0u; };
  auto anySide = [&](const MemRegion& r) { return r.base != kNoAddress ? r.size : 0u; };
  layout.regions = {
      {kRegionAprom, record.aprom.base, sized(record.aprom), page},
      {kRegionApromNs, record.apromNs.base, anySide(record.apromNs), page},
      {kRegionDataFlash, record.dfSecure[0].base, sized(record.dfSecure[0]), page},
      {kRegionDataFlashPart1, record.dfSecure[1].base, sized(record.dfSecure[1]), page},
      {kRegionDataFlashNs, record.dfNonSecure[0].base, anySide(record.dfNonSecure[0]), page},
      {kRegionDataFlashNsPart1, record.dfNonSecure[1].base, anySide(record.dfNonSecure[1]), page},
      {kRegionOtp, kNyxarOtpBase, secure ? kNyxarOtpSize : 0u, kNyxarOtpSize},
      {kRegionConfig, record.config.base, secure ? record.config.size : 0u, page},
  };
}

bool NyxarChipEraseAllowed(const ChipLayout& chip) {
  const uint32_t stage = chip.dpm.plmStage;
  return NyxarSecure(chip) && (stage == 0 || stage == 3);
}

bool NyxarWholeChipErase(const ChipLayout& chip, const FamilyJob& job) {
  return job.erase && !job.partialErase && NyxarChipEraseAllowed(chip);
}

bool NyxarClearsConfig(const ChipLayout& chip, const FamilyJob& job) {
  const auto* n = std::any_cast<NyxarJob>(&job.family);
  return n && n->chipSettingChosen && job.erase && !job.program && NyxarSecure(chip);
}

bool NyxarLayoutWith(const ChipLayout& chip, uint32_t config4, uint32_t config5, ChipLayout& out) {
  const bool secure = NyxarSecure(chip);
  ChipFlashInfo record{};
  if (::GetPartInfo_Nyxar(chip.productId, config4, config5, secure, &record) != 0) return false;
  record.variant = chip.record.variant;
  out = chip;
  out.record = record;
  NyxarLayoutFromRecord(record, secure, out);
  return true;
}

std::vector<RegionImage> SplitNyxarDataFlash(const RegionImage& file, const RegionLayout* range0,
                                             const RegionLayout* range1, int kind0, int kind1) {
  const uint32_t base = range0 ? range0->base : 0;
  std::vector<ImageSegment> absolute = NormalizeSegments(file.segments);
  if (!file.hex) {
    const uint32_t start = file.start ? file.start : base;
    for (ImageSegment& s : absolute) s.address += start;
  }
  const std::string exceeds =
      kind0 == kRegionDataFlashNs ? QFLOW_TEXT(IDS_EXCEED_DFLASHNS) : QFLOW_TEXT(IDS_EXCEED_NVM);
  if (!range0) throw CICEException(exceeds, 1);
  RegionImage part[2];
  const RegionLayout* ranges[2] = {range0, range1};
  const int kinds[2] = {kind0, kind1};
  for (int k = 0; k < 2; ++k) {
    part[k] = file;
    part[k].kind = kinds[k];
    part[k].hex = true;
    part[k].start = 0;
    part[k].segments.clear();
    part[k].length = 0;
  }
  for (const ImageSegment& s : absolute) {
    uint64_t from = s.address;
    const uint64_t end = uint64_t(s.address) + s.bytes.size();
    while (from < end) {
      int in = -1;
      for (int k = 0; k < 2; ++k)
        if (ranges[k] && from >= ranges[k]->base && from < uint64_t(ranges[k]->base) + ranges[k]->size) in = k;
      // Bytes that fall between or past the side's banks would land on the other
      // side's flash: refused before the chip is touched.
      if (in < 0) throw CICEException(exceeds, 1);
      const uint64_t stop = std::min<uint64_t>(end, uint64_t(ranges[in]->base) + ranges[in]->size);
      const auto first = s.bytes.begin() + static_cast<std::ptrdiff_t>(from - s.address);
      const auto last = s.bytes.begin() + static_cast<std::ptrdiff_t>(stop - s.address);
      part[in].segments.push_back({static_cast<uint32_t>(from), std::vector<uint8_t>(first, last)});
      from = stop;
    }
  }
  std::vector<RegionImage> out;
  for (int k = 0; k < 2; ++k)
    if (!part[k].segments.empty()) out.push_back(std::move(part[k]));
  return out;
}

NyxarDataFlashParts NyxarDataFlashPartsOf(bool hex, uint32_t start, uint32_t length, const RegionLayout* range0,
                                          const RegionLayout* range1) {
  if (!range0) return kNyxarNoDataFlashParts;
  const uint64_t end0 = uint64_t(range0->base) + range0->size, end = uint64_t(start) + length;
  if (!hex) return {range0->base, length, 0xFFFFFFFFu, 0};
  if (start >= range0->base && start < end0 && end > end0 && range1)
    return {start, static_cast<uint32_t>(end0 - start), range1->base, static_cast<uint32_t>(end - range1->base)};
  return {start, length, 0xFFFFFFFFu, 0};
}

std::vector<uint8_t> NyxarDataFlashRangeBytes(const std::array<NyxarDataFlashParts, 2>& sides) {
  std::vector<uint8_t> bytes;
  for (const NyxarDataFlashParts& side : sides)
    for (uint32_t w : side)
      for (int b = 0; b < 4; ++b) bytes.push_back(static_cast<uint8_t>(w >> (8 * b)));
  return bytes;
}

std::optional<std::array<NyxarDataFlashParts, 2>> ParseNyxarDataFlashRange(std::span<const uint8_t> bytes) {
  if (bytes.size() != kNyxarDataFlashRangeBytes) return std::nullopt;
  std::array<NyxarDataFlashParts, 2> sides{};
  for (size_t i = 0; i < 8; ++i)
    sides[i / 4][i % 4] = uint32_t(bytes[4 * i]) | uint32_t(bytes[4 * i + 1]) << 8 | uint32_t(bytes[4 * i + 2]) << 16 |
                          uint32_t(bytes[4 * i + 3]) << 24;
  return sides;
}

RegionImage PlaceNyxarDataFlashParts(const RegionImage& file, const NyxarDataFlashParts& parts) {
  const std::string exceeds =
      file.kind == kRegionDataFlashNs ? QFLOW_TEXT(IDS_EXCEED_DFLASHNS) : QFLOW_TEXT(IDS_EXCEED_NVM);
  // The image's bytes from its offset 0, erased where it has none.
  std::vector<uint8_t> data;
  for (const ImageSegment& s : NormalizeSegments(file.segments)) {
    if (data.size() < uint64_t(s.address) + s.bytes.size()) data.resize(size_t(s.address) + s.bytes.size(), 0xFF);
    std::copy(s.bytes.begin(), s.bytes.end(), data.begin() + static_cast<std::ptrdiff_t>(s.address));
  }
  RegionImage out = file;
  out.hex = out.namedRanges = true;
  out.start = 0;
  out.length = 0;
  out.segments.clear();
  for (int k = 0; k < 2; ++k) {
    const uint32_t at = parts[2 * k], length = parts[2 * k + 1];
    if (at == 0xFFFFFFFFu || length == 0) continue;
    // A part before the first one, or past the image, is not this image's.
    if (at < parts[0]) throw CICEException(exceeds, 1);
    const uint64_t from = uint64_t(at) - parts[0];
    if (from + length > data.size()) throw CICEException(exceeds, 1);
    out.segments.push_back({at, std::vector<uint8_t>(data.begin() + static_cast<std::ptrdiff_t>(from),
                                                     data.begin() + static_cast<std::ptrdiff_t>(from + length))});
  }
  return out;
}

std::string NyxarOtpRefusal(uint32_t result) {
  const int32_t index = static_cast<int32_t>(result) >> 16;
  char text[128];
  std::snprintf(text, sizeof text, QFLOW_TEXT(IDS_ERROR_OTP_INDEX_PROGRAMMED).c_str(), static_cast<int>(index));
  return text;
}

std::string NyxarChipInfoText(const ChipLayout& chip, bool withIds) {
  const bool secure = NyxarSecure(chip);
  auto size = [&](std::initializer_list<int> kinds) {
    uint32_t n = 0;
    for (int k : kinds)
      if (const RegionLayout* r = chip.Find(k)) n += r->size;
    return ::FormatByteSize(n);
  };
  std::string text;
  if (secure)
    text = "APROM:" + size({kRegionAprom}) + ", APROM_NS:" + size({kRegionApromNs}) +
           ", DATA:" + size({kRegionDataFlash, kRegionDataFlashPart1}) + ",";
  else
    text = "APROM_NS:" + size({kRegionApromNs}) + ",";
  text += " DATA_NS:" + size({kRegionDataFlashNs, kRegionDataFlashNsPart1}) +
          ", RAM:" + ::FormatByteSize(chip.record.ramSize ? chip.record.ramSize : chip.ramSize);
  if (!withIds) {
    // The rest waits in the long form.
    text += std::string("\nUID/UCID") + (secure && chip.record.xomCount ? "/XOM" : "") + "/DPM/PLM: ...";
    return text;
  }
  char word[16];
  auto words = [&](std::span<const uint32_t> ws) {
    std::string out;
    for (size_t i = 0; i < ws.size(); ++i) {
      std::snprintf(word, sizeof word, "%08X", ws[i]);
      out += (i ? "-" : "") + std::string(word);
    }
    return out;
  };
  const std::array<uint32_t, 4> uid{chip.uid[0], chip.uid[1], chip.uid[2], chip.uid3};
  text += "\nUID:" + words(uid) + "\nUCID:" + words(chip.ucid);
  if (secure) {
    for (uint32_t i = 0; i < 4; ++i) {
      const auto x = std::find_if(chip.xom.begin(), chip.xom.end(), [i](const XomSpan& s) { return s.index == i; });
      char line[48];
      if (x == chip.xom.end() || x->length == 0)
        std::snprintf(line, sizeof line, "\nXOM%u:Inactive", i);
      else
        std::snprintf(line, sizeof line, "\nXOM%u:0x%08X-0x%08X", i, x->base, x->base + x->length - 1);
      text += line;
    }
  }
  // Bit 16 of a side's state: its debug disable is taken and can no longer
  // change, the protection state this text names "OPEN"; bits 8-10: the
  // password updates made of the seven it takes.
  auto dpm = [](const char* side, uint32_t state) {
    char line[64];
    std::snprintf(line, sizeof line, "%s:%s state, Updated Times:%u/7", side, (state & 0x10000u) ? "OPEN" : "DEFAULT",
                  (state >> 8) & 7u);
    return std::string(line);
  };
  text += "\n";
  if (secure) text += dpm("DPM_S", chip.dpm.secure) + "\n";
  text += dpm("DPM_NS", chip.dpm.nonSecure);
  text += std::string("\nPLM:") + NyxarPlmStageName(chip.dpm.plmStage) + " Stage";
  return text;
}

const char* NyxarPlmStageName(uint32_t stage) {
  switch (stage) {
    case 0:
      return "Vendor";
    case 3:
      return "OEM";
    case 7:
      return "Deployed";
    case 15:
      return "RMA";
    default:
      return "ERROR";
  }
}

uint32_t NyxarSearchStart(int settingKHz) {
  for (uint32_t clock : kNyxarStartClocksKHz)
    if (settingKHz >= 0 && static_cast<uint32_t>(settingKHz) == clock) return clock;
  return kNyxarStartClocksKHz[0];
}

NyxarUnlockCodes NyxarUnlockCodesOf(const CAppConfig_All& c) {
  NyxarUnlockCodes codes;
  if (c.nyxar_dpms_keycode_enable)
    codes.secure = {c.nyxar_dpms_keycode0, c.nyxar_dpms_keycode1, c.nyxar_dpms_keycode2, c.nyxar_dpms_keycode3};
  if (c.nyxar_dpmns_keycode_enable)
    codes.nonSecure = {c.nyxar_dpmns_keycode0, c.nyxar_dpmns_keycode1, c.nyxar_dpmns_keycode2, c.nyxar_dpmns_keycode3};
  return codes;
}

NyxarJob NyxarJobOf(const CAppConfig_All& c, const ChipLayout& chip, uint32_t config0, uint32_t config4,
                    uint32_t config5) {
  NyxarJob job;
  job.chipSettingChosen = c.nyxar_program_chip_setting;
  job.chipSetting = c.nyxar_program_chip_setting && c.nyxar_program_option_write && NyxarSecure(chip);
  job.config0 = config0;
  job.config4 = config4;
  job.config5 = config5;
  job.scramble = c.nyxar_dflash_scramble_enable && NyxarSecure(chip);
  job.scrambleKey = c.nyxar_dflash_scramble_key;
  return job;
}

void AddNyxarDataScrambling(const NyxarJob& job, ProgramOptions& o) {
  if (!job.scramble) return;
  for (int kind : {kRegionDataFlash, kRegionDataFlashPart1}) {
    o.regionSetUp.push_back({kind, kNyxarScramblerKey, job.scrambleKey});
    o.regionSetUp.push_back({kind, kNyxarScramblerControl, 1});
  }
  for (int kind : {kRegionDataFlashNs, kRegionDataFlashNsPart1})
    o.regionSetUp.push_back({kind, kNyxarScramblerControl, 0});
}

namespace {

bool SecureDataFlash(int kind) { return kind == kRegionDataFlash || kind == kRegionDataFlashPart1; }

// The chip's data-flash scrambler turns only what the chip reads: the secure
// data flash is given its bytes scrambled by the host (whole words, the key
// by the target address, as an offline image holds them) with the scrambler
// off, and the scrambler is on for their verify alone, so that it reads the
// file's bytes back; off again after, the chip reads plain for whatever runs
// on it next.
void ScrambleDataFlashOnHost(ProgramPlan& plan, const ProgramOptions& o) {
  std::optional<uint32_t> key;
  for (const RegionSetUp& s : o.regionSetUp)
    if (s.address == kNyxarScramblerKey && SecureDataFlash(s.kind)) key = s.value;
  if (!key || !o.program) return;
  std::vector<Step> steps;
  steps.reserve(plan.steps.size() + 8);
  for (Step& s : plan.steps) {
    if (const auto* w = std::get_if<step::WriteRegister>(&s);
        w && (w->address == kNyxarScramblerKey || w->address == kNyxarScramblerControl))
      continue;
    if (auto* p = std::get_if<step::Program>(&s); p && SecureDataFlash(p->kind)) {
      const uint32_t lead = p->address & 3u;
      if (lead) {
        p->bytes.insert(p->bytes.begin(), lead, 0xFF);
        p->address -= lead;
      }
      p->bytes.resize((p->bytes.size() + 3) & ~size_t{3}, 0xFF);
      XorNyxarDataFlash(p->bytes, p->address, *key);
    }
    // The serial number's page is patched as the chip stores it: a number in
    // the secure data flash goes in scrambled like the bytes around it.
    if (auto* n = std::get_if<step::SerialNumber>(&s))
      for (int kind : {kRegionDataFlash, kRegionDataFlashPart1})
        if (const RegionLayout* r = plan.layout.Find(kind); r && r->Contains(n->address, 4)) n->scrambleKey = *key;
    if (const auto* v = std::get_if<step::Verify>(&s); v && SecureDataFlash(v->kind)) {
      steps.push_back(step::WriteRegister{kNyxarScramblerKey, *key, false});
      steps.push_back(step::WriteRegister{kNyxarScramblerControl, 1, false});
      steps.push_back(std::move(s));
      steps.push_back(step::WriteRegister{kNyxarScramblerControl, 0, false});
      continue;
    }
    steps.push_back(std::move(s));
  }
  plan.steps = std::move(steps);
}

}  // namespace

std::span<const RegionRow> NyxarRegions() { return kRegions; }
const FamilyKeys& NyxarKeys(uint32_t) { return kKeys; }
std::span<const VariantAlgorithms> NyxarVariants(uint32_t) { return kVariants; }

FamilyHooks NyxarHooks(uint32_t) {
  FamilyHooks h;
  // The regions where the CONFIG words the job writes put them, or where the
  // erased words of a whole-chip erase put them (all flash and every data-flash
  // bank secure); before a chip is identified, as they are.
  h.jobLayout = [](const FamilyDescription&, const ChipLayout& chip, const FamilyJob& job) {
    const auto* n = std::any_cast<NyxarJob>(&job.family);
    // A compare writes nothing: the chip stays as it is.
    if (!chip.productId || job.action != JobAction::Program) return chip;
    uint32_t config4 = 0xFFFFFFFFu, config5 = 0xFFFFFFFFu;
    const bool writes = n && n->chipSetting && job.program;
    if (writes)
      config4 = n->config4, config5 = n->config5;
    else if (!NyxarWholeChipErase(chip, job) && !NyxarClearsConfig(chip, job))
      return chip;
    ChipLayout out;
    if (!NyxarLayoutWith(chip, config4, config5, out)) return chip;
    // The run leaves the CONFIG page erased but for the words it writes: the
    // window's words and the chip's texts follow the chip.
    const uint32_t config0 = writes ? n->config0 : 0xFFFFFFFFu;
    out.config = {config0, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu};
    std::fill(out.configArea.begin(), out.configArea.end(), 0xFFFFFFFFu);
    out.configArea.resize(std::max(out.configArea.size(), kNyxarConfig5Slot + 1), 0xFFFFFFFFu);
    out.configArea[0] = config0;
    out.configArea[kNyxarConfig4Slot] = config4;
    out.configArea[kNyxarConfig5Slot] = config5;
    return out;
  };
  // Non-secure images are taken without their alias bit; each side's data-flash
  // file goes to the side's one or two ranges; the one-time entries are written
  // by a step of their own.
  h.shapeRequest = [](const ChipLayout& layout, const FamilyJob& job, ProgramRequest& r) {
    const auto* n = std::any_cast<NyxarJob>(&job.family);
    // A chip that may not take the whole-chip erase has its pages erased,
    // whatever the settings ask.
    if (!NyxarChipEraseAllowed(layout)) r.options.partialErase = true;
    std::vector<RegionImage> images;
    for (RegionImage& image : r.images) {
      // A binary data-flash image from a project goes where its record says.
      if (n && !image.hex && (image.kind == kRegionDataFlash || image.kind == kRegionDataFlashNs)) {
        const NyxarDataFlashParts& parts = n->dataFlashParts[image.kind == kRegionDataFlashNs ? 1 : 0];
        if (NyxarHasDataFlashParts(parts)) image = PlaceNyxarDataFlashParts(image, parts);
      }
      // An erase alone takes both of a side's data-flash ranges whole, with or
      // without a file.
      if (!r.options.program && (image.kind == kRegionDataFlash || image.kind == kRegionDataFlashNs)) {
        const bool ns = image.kind == kRegionDataFlashNs;
        for (int kind :
             {ns ? kRegionDataFlashNs : kRegionDataFlash, ns ? kRegionDataFlashNsPart1 : kRegionDataFlashPart1}) {
          const RegionLayout* range = layout.Find(kind);
          if (!range || range->size == 0) continue;
          RegionImage whole = image;
          whole.kind = kind;
          whole.hex = whole.namedRanges = false;
          whole.start = range->base;
          whole.segments.clear();
          images.push_back(std::move(whole));
        }
        continue;
      }
      NovrixUnaliasImage(image);
      if (image.kind == kRegionDataFlashNs && image.hex)
        for (ImageSegment& s : image.segments) s.address &= ~kNyxarNsAlias;
      if (image.kind == kRegionDataFlash || image.kind == kRegionDataFlashNs) {
        const bool ns = image.kind == kRegionDataFlashNs;
        std::vector<RegionImage> parts = SplitNyxarDataFlash(
            image, layout.Find(ns ? kRegionDataFlashNs : kRegionDataFlash),
            layout.Find(ns ? kRegionDataFlashNsPart1 : kRegionDataFlashPart1),
            ns ? kRegionDataFlashNs : kRegionDataFlash, ns ? kRegionDataFlashNsPart1 : kRegionDataFlashPart1);
        for (RegionImage& p : parts) images.push_back(std::move(p));
        continue;
      }
      images.push_back(std::move(image));
    }
    r.images = std::move(images);
    r.options.serialAddress &= ~kNyxarNsAlias;
    if (std::optional<std::vector<uint8_t>> otp = TakeImageBytes(r.images, kRegionOtp)) {
      if (otp->size() > kNyxarOtpSize) QFLOW_FAIL(IDS_INVALID_OTP_FILE, 1);
      if (r.options.erase && !r.options.program) QFLOW_FAIL(IDS_CAN_NOT_ERASE_OTP, 1);
      // A compare reads the area back as the chip holds it.
      if (r.options.compareOnly && !otp->empty())
        r.options.compareAreas.push_back(
            {"OTP", kNyxarOtpBase, std::move(*otp), {IDS_FAILED_TO_VERIFY_OTP, "IDS_FAILED_TO_VERIFY_OTP"}});
      else if (r.options.program && !otp->empty())
        r.options.areas.push_back({"OTP", kNyxarOtpBase, std::move(*otp), {}, false});
    }
    // A window's job writes the words its choices name (below); a job that
    // names its words alone (the command line's -W CFG) writes them as given.
    if (n) r.options.config.reset();
  };
  // The data-flash scrambling; CONFIG0, CONFIG4 and CONFIG5 in their 11-word
  // block, the others erased.
  h.shapeProgram = [](const ChipLayout& layout, const FamilyJob& job, ProgramRequest& r) {
    const auto* n = std::any_cast<NyxarJob>(&job.family);
    if (!n) return;
    AddNyxarDataScrambling(*n, r.options);
    // The chip is reset after a program run that writes chip settings or
    // serves a batch, whatever the reset option says.
    if (r.options.program && (n->chipSettingChosen || r.options.batch)) r.options.resetAfter = true;
    // An erase alone with Chip Setting leaves the CONFIG page erased (and,
    // with Verify, checks its words read erased).
    if (!r.options.program && NyxarClearsConfig(layout, job))
      r.options.config = std::array<uint32_t, 4>{0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu};
    if (!n->chipSetting || !r.options.program || !NyxarSecure(layout)) return;
    r.options.config = std::array<uint32_t, 4>{n->config0, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu};
    r.options.configTail = {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, n->config4, 0xFFFFFFFFu, n->config5};
  };
  // The chip refuses the debugger after programming only through its debug
  // protection.
  h.lockedAfterProgram = [](const std::array<uint32_t, 4>&) { return false; };
  // Every connect's reset presents the unlock codes the user keeps for each
  // side (none for a side whose codes are off); so does the reset a program
  // run starts with, and the one after it erased execute-only regions: a
  // plain reset would leave a protected side closed to the run.
  h.connectUnlock = [](const CAppConfig_All* settings) {
    const NyxarUnlockCodes codes = settings ? NyxarUnlockCodesOf(*settings) : NyxarUnlockCodes{};
    return [codes](CICE& ice) {
      ice.MCU_RESET_WITH_KEYCODE(1, 2, 0, codes.secure ? codes.secure->data() : nullptr,
                                 codes.nonSecure ? codes.nonSecure->data() : nullptr);
    };
  };
  h.operationUnlock = h.connectUnlock;
  // The view of the secure data flash read at connect shows the bytes the user
  // wrote: with data-flash scrambling on, the chip's scrambler turns the
  // stored bytes back while it is read, and is switched off again after.
  h.wholeReadAround = [](const CAppConfig_All& c) {
    std::vector<FamilyDescription::ReadAroundWord> words;
    if (!c.nyxar_dflash_scramble_enable) return words;
    for (int kind : {kRegionDataFlash, kRegionDataFlashPart1}) {
      words.push_back({kind, kNyxarScramblerKey, c.nyxar_dflash_scramble_key, std::nullopt});
      words.push_back({kind, kNyxarScramblerControl, 1u, 0u});
    }
    return words;
  };
  // Without secure access the chip is erased page by page and reset after
  // programming, whatever the settings hold.
  h.shapeOptions = [](const ChipLayout& chip, OptionsShown& o) {
    if (NyxarSecure(chip)) return;
    o.partialErase = o.resetAfter = true;
  };
  h.run = [] { return std::make_unique<NyxarRun>(); };
  // The window's map, CONFIG words and chip texts follow what a run leaves in
  // the chip (a boundary the chip settings moved, the words a whole-chip erase
  // cleared).
  h.chipFollowsRun = true;
  // A chip past its OEM stage (or in a stage of no name) keeps its flash from
  // the adapter's whole-chip erase.
  h.eraseChipRefusal = [](const ChipLayout& chip) -> std::string {
    const uint32_t stage = chip.dpm.plmStage;
    if (stage == 0 || stage == 3) return {};
    return std::string("Erase Whole Target Chip is not allowed: the chip is in its ") + NyxarPlmStageName(stage) +
           " stage (only the Vendor and OEM stages allow it).";
  };
  // An adapter lost while it is opened, read or waits for a chip is sought
  // again without a word; in a batch the wait for a chip ends instead.
  h.lostAdapterSoughtQuietly = true;
  h.lostAdapterQuietlyEndsBatch = true;
  h.searchClock = &CAppConfig_All::nyxar_ice_max_clock;
  h.searchStart = NyxarSearchStart;
  h.planOffline = PlanNyxarJob;
  h.project.hexStarts = {{kRegionAprom, 0, 0, true},
                         {kRegionApromNs, 1, kNyxarNsAlias, false},
                         {kRegionDataFlash, 5, 0, true},
                         {kRegionDataFlashNs, 6, kNyxarNsAlias, false}};
  h.project.hexWords = 9;
  h.project.secureOnlyRegions = {kRegionAprom, kRegionDataFlash, kRegionOtp};
  // Offline mode goes into a project; the adapter's password or count limit
  // cannot, and the user's own password never does.
  h.project.keepsOfflineMode = true;
  return h;
}

namespace {

constexpr uint32_t kNyxarDebugStatus = 0xE000EDF0u;

// The flash controller's whole-chip erase (flash, data flash and CONFIG
// words), in secure mode, a failure raised.
void NyxarControllerChipErase(CICE& ice) {
  auto* target = dynamic_cast<NyxarTarget*>(&ice);
  if (!target) throw CICEException("The adapter object is not one of the family.", 1);
  drivers::CFlash_Morzik<NyxarTarget> flash(target, true);
  flash.IspCommand(ISP_CMD_CHIP_ERASE, 0, nullptr, nullptr, nullptr, kNyxarMassEraseMs, true);
}

}  // namespace

FamilyDescription NyxarSeriesDescription(uint32_t seriesId) {
  FamilyDescription d = TrustZoneM33Description("Morzik", kNyxarNsAlias);
  d.settingsPrefix = "nyxar_";
  d.connectClockKHz = 4000;
  d.minClockKHz = 1000;
  d.sameClockRetries = 2;
  // Whatever the chip's stage, a failed connect only offers to connect again.
  d.onlyReconnectOnFailure = true;
  // A chip of another core, too, is offered another connect.
  d.foreignCoreAsks = true;
  d.clockSteps.assign(std::begin(kNyxarClocksKHz), std::end(kNyxarClocksKHz));
  d.searchReset = ResetRequest{2, 0, 1, 0};
  // The watch looks for the chip with its reset and clock search alone.
  d.probeHeldInReset = false;
  d.connectReset = {1, 2, 0, 0};
  d.chipEraseParameter = 0;
  UseIdentifyRecipe(d, NyxarRecipe(catalogue::FindSeriesIndexById(seriesId)));
  ProgramRules& r = d.program;
  r.texts = kTexts;
  r.configWords = kNyxarConfigWords;
  r.programOrder = {kRegionAprom,          kRegionApromNs,     kRegionDataFlash,
                    kRegionDataFlashPart1, kRegionDataFlashNs, kRegionDataFlashNsPart1};
  // The connect reads the APROM of each side, then the data flash of each
  // side, a side's two ranges shown as one at their distance (only a whole
  // read touches the data flash).
  d.connectReadOrder = r.programOrder;
  d.connectReadJoins = {{kRegionDataFlash, kRegionDataFlashPart1}, {kRegionDataFlashNs, kRegionDataFlashNsPart1}};
  for (int kind : {kRegionDataFlash, kRegionDataFlashPart1, kRegionDataFlashNs, kRegionDataFlashNsPart1})
    d.probeBytes.push_back({kind, 0u});
  // A program run erases the whole chip through its flash controller (flash,
  // data flash and CONFIG words), then resets it without unlock codes; the
  // algorithms are loaded again after.
  d.runChipErase = [](CICE& ice) {
    NyxarControllerChipErase(ice);
    ice.MCU_RESET_WITH_KEYCODE(0, 0, 0, nullptr, nullptr);
  };
  // The Erase Whole Target Chip command goes the same way; the adapter's
  // erase does not reach this chip's data flash and CONFIG words. The
  // debugger's status word read after it shows the link survived the erase.
  d.flashChipErase = [](CICE& ice) {
    NyxarControllerChipErase(ice);
    ice.ReadMemWord(kNyxarDebugStatus, false);
  };
  // The adapter's whole-chip erase takes the data flash too.
  r.chipEraseLeaves = {};
  r.readBackFromBase = true;
  r.serialWordVerify = true;
  r.adjust = [](ProgramPlan& plan, const ProgramOptions& o) {
    PlanOtp(plan, o);
    ScrambleDataFlashOnHost(plan, o);
    // An erase alone that cleared the CONFIG page checks, with Verify, that
    // its words read erased, after the regions' blank checks.
    if (o.config && o.erase && o.verify && !o.program)
      if (const RegionLayout* config = plan.layout.Find(kRegionConfig)) {
        auto at = plan.steps.end();
        while (at != plan.steps.begin() && std::holds_alternative<step::Release>(*std::prev(at))) --at;
        step::ConfigBlankCheck check;
        check.address = config->base;
        check.words = kNyxarConfigWords;
        check.pageSize = kNyxarPage;
        // CONFIG0, CONFIG4 and CONFIG5 (words 0, 8 and 10) hold the chip's settings.
        check.checked = (1u << 0) | (1u << 8) | (1u << 10);
        plan.steps.insert(at, check);
      }
    // The chip's execute-only regions in the page erase's way, those the new
    // settings replace or meet and, with new settings, the one holding the
    // serial number go whole (pages + 2 time-out units each); then the chip
    // is reset, opened again with the unlock codes, and the algorithms are
    // loaded again.
    uint32_t serial = 0;
    if (!o.xomSettings.empty() && o.serialNumber) serial = FindXomOverlap(plan.layout.xom, o.serialAddress, 4);
    AddXomPlan(plan, o.xomSettings, XomEraseRule{1, 1, 2, kNyxarPage, true, 2}, serial);
    PlanOtpCheck(plan);
  };
  r.familyStep = [](int id, StepContext& c) {
    if (id == kOtpCheckStep) RunOtpCheck(c);
    if (id == kOtpStep) RunOtp(c);
  };
  return d;
}

}  // namespace quillon::flows
