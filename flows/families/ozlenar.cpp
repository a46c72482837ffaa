#include "flows/families/ozlenar.hpp"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "catalogue/lookup.hpp"
#include "drivers/family_target.hpp"
#include "drivers/flash_isp.hpp"
#include "flows/algorithms.hpp"
#include "flows/families/novrix.hpp"
#include "flows/families/tz_m33_start.hpp"
#include "flows/family_job.hpp"
#include "flows/session.hpp"
#include "flows/flow_texts.hpp"
#include "flows/plan_executor.hpp"
#include "link/ice_m4.hpp"
#include "platform/text/string_ids.hpp"

namespace quillon::flows {
namespace {

constexpr uint32_t kDataFlashMask = 0x4002F03Cu;
// The data-flash controller's status words: the EEPROM emulation is running
// (bit 11 of the secure word, bit 25 of the word a non-secure debugger reads).
constexpr uint32_t kEepromActive = 0x4000F040u;
constexpr uint32_t kEepromActiveBit = 1u << 11;
constexpr uint32_t kDataFlashStatus = 0x4000F000u;
constexpr uint32_t kDataFlashStatusEepromBit = 1u << 25;

// Beside the Novrix texts of APROM, APROM_NS and LDROM, the data flashes' own.
#define QT(id) \
  TextRef { id, #id }
const std::vector<RegionTexts> kDataTexts = {
    {kRegionDataFlash, QT(IDS_ERROR_HEX_OUT_OF_RANGE_DFLASH0), QT(IDS_EXCEED_DFLASH0),
     QT(IDS_CAN_NOT_LOAD_DFLASH0_PROGRAMMING), QT(IDS_FAILED_TO_VERIFY_DFLASH0)},
    {kRegionDataFlash1, QT(IDS_ERROR_HEX_OUT_OF_RANGE_DFLASH1), QT(IDS_EXCEED_DFLASH1),
     QT(IDS_CAN_NOT_LOAD_DFLASH1_PROGRAMMING), QT(IDS_FAILED_TO_VERIFY_DFLASH1)},
    {kRegionDataFlash1Ns, QT(IDS_ERROR_HEX_OUT_OF_RANGE_DFLASH1NS), QT(IDS_EXCEED_DFLASH1NS),
     QT(IDS_CAN_NOT_LOAD_DFLASH1NS_PROGRAMMING), QT(IDS_FAILED_TO_VERIFY_DFLASH1NS)},
    // The EEPROM of a side exists only while the data-flash controller word gives it that side.
    {kRegionEeprom, QT(IDS_ERROR_HEX_OUT_OF_RANGE_EEPROM), QT(IDS_EXCEED_EEPROM),
     QT(IDS_CAN_NOT_LOAD_EEPROM_PROGRAMMING), QT(IDS_FAILED_TO_VERIFY_EEPROM), QT(IDS_OZ_EEPROM_NOT_ENABLED)},
    {kRegionEepromNs, QT(IDS_ERROR_HEX_OUT_OF_RANGE_EEPROMNS), QT(IDS_EXCEED_EEPROMNS),
     QT(IDS_CAN_NOT_LOAD_EEPROMNS_PROGRAMMING), QT(IDS_FAILED_TO_VERIFY_EEPROMNS), QT(IDS_OZ_EEPROMNS_NOT_ENABLED)},
};
#undef QT

using C = CAppConfig_All;
const RegionRow kRegions[] = {
    {kRegionAprom, "APROM", 0x100000, IDS_CAN_NOT_LOAD_APROM_PROGRAMMING, "IDS_CAN_NOT_LOAD_APROM_PROGRAMMING",
     &C::TavrelM33_file_aprom, &C::TavrelM33_program_aprom, true, "<APROM>", &C::TavrelM33_name_aprom, "APROM"},
    {kRegionAprom1, "APROM BANK1", 0x80000, IDS_CAN_NOT_LOAD_APROM_PROGRAMMING, "IDS_CAN_NOT_LOAD_APROM_PROGRAMMING",
     &C::TavrelM33_file_aprom_bank1, &C::TavrelM33_program_aprom_bank1, true, "<APROM BANK1>",
     &C::TavrelM33_name_aprom_bank1, "APROM"},
    {kRegionApromNs, "APROM_NS", 0x100000, IDS_CAN_NOT_LOAD_APROMNS_PROGRAMMING, "IDS_CAN_NOT_LOAD_APROMNS_PROGRAMMING",
     &C::TavrelM33_file_apromns, &C::TavrelM33_program_apromns, true, "<APROM_NS>", &C::TavrelM33_name_apromns,
     "APROM NS"},
    {kRegionApromNs1, "APROM_NS BANK1", 0x80000, IDS_CAN_NOT_LOAD_APROMNS_PROGRAMMING,
     "IDS_CAN_NOT_LOAD_APROMNS_PROGRAMMING", &C::TavrelM33_file_apromns_bank1, &C::TavrelM33_program_apromns_bank1,
     true, "<APROM_NS BANK1>", &C::TavrelM33_name_apromns_bank1, "APROM NS"},
    {kRegionLdrom, "LDROM", 0x4000, IDS_CAN_NOT_LOAD_LDROM_PROGRAMMING, "IDS_CAN_NOT_LOAD_LDROM_PROGRAMMING",
     &C::TavrelM33_file_ldrom, &C::TavrelM33_program_ldrom, false, "<LDROM>", &C::TavrelM33_name_ldrom, "LDROM"},
    {kRegionDataFlash, "D-Flash 0", 0x4000, IDS_CAN_NOT_LOAD_DFLASH0_PROGRAMMING,
     "IDS_CAN_NOT_LOAD_DFLASH0_PROGRAMMING", &C::TavrelM33_file_nvm, &C::TavrelM33_program_nvm, false, "<DATA>",
     &C::TavrelM33_name_nvm, "DATA"},
    {kRegionDataFlash1, "D-Flash 1", 0x10000, IDS_CAN_NOT_LOAD_DFLASH1_PROGRAMMING,
     "IDS_CAN_NOT_LOAD_DFLASH1_PROGRAMMING", &C::TavrelM33_file_datarom, &C::TavrelM33_program_datarom, false,
     "<DATA1>", &C::TavrelM33_name_datarom, "DATA"},
    {kRegionEeprom, "EEPROM", 0x100, IDS_CAN_NOT_LOAD_EEPROM_PROGRAMMING, "IDS_CAN_NOT_LOAD_EEPROM_PROGRAMMING",
     &C::TavrelM33_file_eeprom, &C::TavrelM33_program_eeprom, false, "<EEPROM>", &C::TavrelM33_name_eeprom, "DATA"},
    {kRegionDataFlash1Ns, "D-Flash 1 NS", 0x10000, IDS_CAN_NOT_LOAD_DFLASH1NS_PROGRAMMING,
     "IDS_CAN_NOT_LOAD_DFLASH1NS_PROGRAMMING", &C::TavrelM33_file_dataromns, &C::TavrelM33_program_dataromns, false,
     "<DATA1_NS>", &C::TavrelM33_name_dataromns, "DATA NS"},
    {kRegionEepromNs, "EEPROM NS", 0x100, IDS_CAN_NOT_LOAD_EEPROMNS_PROGRAMMING,
     "IDS_CAN_NOT_LOAD_EEPROMNS_PROGRAMMING", &C::TavrelM33_file_eepromns, &C::TavrelM33_program_eepromns, false,
     "<EEPROM_NS>", &C::TavrelM33_name_eepromns, "DATA NS"},
};

// The Novrix settings block with the family's own algorithms.
const FamilyKeys kKeys = [] {
  FamilyKeys k = NovrixKeys(kSeriesOzlenar);
  k.algorithm = &C::ozlenar_algorithm_s;
  k.algorithmRandom = &C::ozlenar_algorithm_rnd_s;
  // The secure side runs the algorithms in the RAM window of the settings.
  k.ramAddress = &C::TavrelM33_ram_address;
  k.ramSize = &C::TavrelM33_ram_size;
  return k;
}();

// A debugger without secure access runs the non-secure images, and so do the
// adapter's own runs of an image built on such a chip.
const VariantAlgorithms kVariants[] = {{'N', &C::ozlenar_algorithm_ns, &C::ozlenar_algorithm_rnd_ns, 0, true}};

// The part is known by its ids alone first; then the registers the chip runs
// with (boundary, data-flash split, EEPROM) give its memory map.
int LookupOzlenarPart(CICE& ice, const TzM33Lookup& c, ChipFlashInfo& record) {
  if (::LookupPartInfoTZ(c.productId, c.partCode, 0x100000u, 0xFu, c.secure, false, false, false, &record) != 0)
    return -1;
  const uint32_t mask = record.nsDataFlashSplit ? ice.ReadMemWord(kDataFlashMask + c.alias, false) : 0xFu;
  bool eeprom = false;
  if (record.eepromEmulation)
    eeprom = c.secure ? (ice.ReadMemWord(kEepromActive + c.alias, false) & kEepromActiveBit) != 0
                      : (ice.ReadMemWord(kDataFlashStatus + c.alias, false) & kDataFlashStatusEepromBit) != 0;
  ChipFlashInfo set{};
  // A register set the part does not decode with leaves the plain record.
  if (::LookupPartInfoTZ(c.productId, c.partCode, c.boundary, mask, c.secure, c.mirror, c.bank1, eeprom, &set) == 0)
    record = set;
  return 0;
}

// The data-flash controller word goes in before the CONFIG words. The chip
// applies it only at a reset: when it switches the EEPROM emulation on for an
// operation that writes an EEPROM, or switches a running emulation off, the
// chip is reset and the algorithms loaded again before anything else is
// written.
constexpr int kDataFlashWordStep = 0x9220;

bool WritesEeprom(const ProgramPlan& plan) {
  return std::any_of(plan.steps.begin(), plan.steps.end(), [](const Step& s) {
    const auto* p = std::get_if<step::Program>(&s);
    return p && (p->kind == kRegionEeprom || p->kind == kRegionEepromNs);
  });
}

void PlanDataFlashWord(ProgramPlan& plan, const ProgramOptions& o) {
  const RegionLayout* config = plan.layout.Find(kRegionConfig);
  if (!o.program || !o.config || !config || !NovrixSecure(plan.layout)) return;
  const uint32_t at = config->base + kOzlenarDfmcOffset;
  auto isWord = [&](const Step& s) {
    const auto* p = std::get_if<step::Program>(&s);
    return p && p->kind == kRegionArea && p->address == at;
  };
  for (const AreaWrite& a : o.areas)
    if (a.address == at && a.bytes.size() == 4) plan.familyAreas.push_back(a);
  std::erase_if(plan.steps, isWord);
  const auto configStep = std::find_if(plan.steps.begin(), plan.steps.end(), [](const Step& s) {
    const auto* p = std::get_if<step::Program>(&s);
    return p && p->kind == kRegionConfig;
  });
  plan.steps.insert(configStep, step::Family{kDataFlashWordStep, "data-flash controller word"});
}

void RunDataFlashWord(StepContext& c) {
  const RegionLayout* config = c.layout.Find(kRegionConfig);
  if (!config) QFLOW_FAIL(IDS_USB_DISCONNECTED, 1);
  const uint32_t at = config->base + kOzlenarDfmcOffset;
  uint32_t w = 0xFFFFFFFFu;
  for (const AreaWrite& a : c.plan.familyAreas)
    if (a.address == at && a.bytes.size() == 4)
      w = a.bytes[0] | a.bytes[1] << 8 | a.bytes[2] << 16 | uint32_t(a.bytes[3]) << 24;
  const bool active = (c.ice.ReadMemWord(kEepromActive, false) & kEepromActiveBit) != 0;
  const bool reset = (w & 0x20u) ? active : !active && WritesEeprom(c.plan);
  // An erased word is not written: nothing programmed it.
  if (w != 0xFFFFFFFFu) {
    const uint8_t bytes[4] = {uint8_t(w), uint8_t(w >> 8), uint8_t(w >> 16), uint8_t(w >> 24)};
    if (const uint32_t r = c.a.flash->ProgramPageEx(at, 4, bytes, c.a.transferKey.data(), false, !c.d.scrambled)) {
      char text[128];
      std::snprintf(text, sizeof text, "Failed to program the data-flash controller word at 0x%08X (result %u).", at,
                    r);
      throw CICEException(text, 1);
    }
    if (c.layout.configArea.size() > kOzlenarDfmcSlot) c.layout.configArea[kOzlenarDfmcSlot] = w;
  }
  if (!reset) return;
  try {
    c.ice.ChipReset();
  } catch (const CICEException&) {
    // The chip may drop the link while it restarts; the download reconnects it.
  }
  DownloadAlgorithms(c.ice, c.d, c.a, c.layout.ramSize, c.d.scrambled, c.layout.ramBase);
  CheckAlgorithmInit(c.a.flash->Init(0, c.layout.record.algoInitArg, 2));
}

// The controller word as the connected side knows it. A debugger without
// secure access cannot read the word (it is one of the secure CONFIG words):
// its connect took D-Flash 1's split and the EEPROM's side from the registers
// it reaches, and the part record holds them; this is the word that gives the
// same map.
uint32_t ConnectedDfmc(const ChipLayout& chip) {
  const ChipFlashInfo& r = chip.record;
  if (NovrixSecure(chip) || r.dflash1.size < kOzlenarDataPage) return OzlenarChipDfmc(chip);
  uint32_t w = 0xFFFFFFF0u | ((r.dflash1.size / kOzlenarDataPage - 1) & 0xFu);
  if (r.eeprom.size) w &= ~0x20u;
  if (r.eepromNs.size) w &= ~0x60u;
  return w;
}

IdentifyRecipe OzlenarRecipe(int seriesIndex) {
  TzM33Part part;
  part.lookup = LookupOzlenarPart;
  part.extraConfigSlots = [](const ChipFlashInfo& record) {
    return record.nsDataFlashSplit ? std::vector<size_t>{kOzlenarDfmcSlot} : std::vector<size_t>{};
  };
  part.layout = OzlenarLayoutFromRecord;
  // One mask word of 32 blocks of 8 KiB.
  part.nsRamBlocks = {{0, 31, 8 * 1024}};
  part.xomPage = kOzlenarPageUnit;
  part.secureRamFromSettings = true;
  part.xomControlWords = true;
  // Without non-secure RAM for the algorithms the connect failed.
  part.noNsRamFails = true;
  return TzM33Recipe(seriesIndex, std::move(part));
}

}  // namespace

OzlenarDataFlashCode OzlenarDataFlashCodeOf(uint32_t w) {
  OzlenarDataFlashCode c;
  c.code = ((w & 0x40u) ? 0u : 0x80000000u) | (w & 0xFu);
  c.eeprom = (w & 0x20u) == 0;
  return c;
}

void OzlenarLayoutFromRecord(const ChipFlashInfo& record, bool secure, ChipLayout& layout) {
  const uint32_t page = kOzlenarPageUnit, data = kOzlenarDataPage;
  auto sized = [&](const MemRegion& r) { return secure ? r.size : 0u; };
  layout.regions = {
      {kRegionAprom, record.aprom.base, sized(record.aprom), page},
      {kRegionAprom1, record.apromBank1.base, sized(record.apromBank1), page},
      {kRegionApromNs, record.apromNs.base, record.apromNs.size, page},
      {kRegionApromNs1, record.apromNsBank1.base, record.apromNsBank1.size, page},
      {kRegionLdrom, record.ldrom.base, sized(record.ldrom), page},
      {kRegionDataFlash, record.dflash0.base, sized(record.dflash0), page},
      {kRegionDataFlash1, record.dflash1.base, sized(record.dflash1), data},
      {kRegionEeprom, record.eeprom.base, sized(record.eeprom), record.eeprom.size},
      {kRegionDataFlash1Ns, record.dflash1Ns.base, record.dflash1Ns.size, data},
      {kRegionEepromNs, record.eepromNs.base, record.eepromNs.size, record.eepromNs.size},
      {kRegionConfig, record.config.base, sized(record.config), page},
  };
}

uint32_t OzlenarChipDfmc(const ChipLayout& chip) {
  return chip.configArea.size() > kOzlenarDfmcSlot ? chip.configArea[kOzlenarDfmcSlot] : 0xFFFFFFFFu;
}

bool OzlenarLayoutWith(const ChipLayout& chip, uint32_t nscba, uint32_t dfmc, bool bank1, ChipLayout& out) {
  const bool secure = NovrixSecure(chip);
  const bool mirror = nscba != 0xFFFFFFFFu && (nscba & 0x80000000u) != 0;
  const uint32_t boundary = nscba == 0xFFFFFFFFu ? 0xFFFFFFFFu : nscba & 0x7FFFFFFFu;
  const OzlenarDataFlashCode code = OzlenarDataFlashCodeOf(dfmc);
  ChipFlashInfo record{};
  if (::LookupPartInfoTZ(chip.productId, chip.partCode, boundary, code.code, secure, mirror, bank1, code.eeprom,
                         &record) != 0)
    return false;
  record.variant = chip.record.variant;
  out = chip;
  out.record = record;
  OzlenarLayoutFromRecord(record, secure, out);
  return true;
}

std::optional<uint32_t> ReadOzlenarChipDfmc(CICE& ice, const ChipLayout& chip) {
  auto* target = dynamic_cast<drivers::FamilyTarget<CICE_M4_Cache>*>(&ice);
  const RegionLayout* config = chip.Find(kRegionConfig);
  if (!target || !config || !NovrixSecure(chip)) return std::nullopt;
  try {
    drivers::CFlash_Novrix<drivers::FamilyTarget<CICE_M4_Cache>> flash(target, true);
    const uint32_t word = flash.IspCommand(ISP_CMD_READ, config->base + kOzlenarDfmcOffset, nullptr, nullptr,
                                           drivers::kIspDefaultTimeoutMs, false);
    if (flash.LastCommandFailed()) return std::nullopt;
    return word;
  } catch (const CICEException&) {
    return std::nullopt;
  }
}

std::string OzlenarSerialRefusal(const ChipLayout& chip, uint32_t address, std::span<const XomRegion> xom) {
  if (std::string range = TzM33SerialRangeRefusal(chip, address); !range.empty()) return range;
  if (XomRangeOverlaps(xom, address & ~kNovrixNsAlias, 4, kOzlenarPageUnit)) return QFLOW_TEXT(IDS_SN_OVERLAP_XOM);
  return {};
}

std::span<const RegionRow> OzlenarRegions() { return kRegions; }
const FamilyKeys& OzlenarKeys(uint32_t) { return kKeys; }
std::span<const VariantAlgorithms> OzlenarVariants(uint32_t) { return kVariants; }

namespace {

// The data-flash controller word the chip holds after a run: the one it wrote,
// else as the chip tells (a run that ends early may have written it or not).
class OzlenarRun : public NovrixRun {
 public:
  void AfterPlan(FamilyRunContext& run, ProgramOutcome& out) override {
    NovrixRun::AfterPlan(run, out);
    // The erase of the chip setting's words took the controller word too.
    if (NovrixSettingErasedBy(run, out)) Record(out.layout, 0xFFFFFFFFu);
    if (const std::optional<uint32_t> written = Written(run))
      Record(out.layout, out.completed ? written : ReadOzlenarChipDfmc(*run.session.ice, run.layout));
  }
  void Failed(FamilyRunContext& run, ChipLayout& after) override {
    if (Written(run)) Record(after, ReadOzlenarChipDfmc(*run.session.ice, run.layout));
  }

 private:
  static std::optional<uint32_t> Written(const FamilyRunContext& run) {
    const RegionLayout* config = run.layout.Find(kRegionConfig);
    if (!config || !run.session.ice) return std::nullopt;
    for (const AreaWrite& a : run.request.options.areas)
      if (a.address == config->base + kOzlenarDfmcOffset && a.bytes.size() == 4)
        return a.bytes[0] | a.bytes[1] << 8 | a.bytes[2] << 16 | uint32_t(a.bytes[3]) << 24;
    return std::nullopt;
  }
  static void Record(ChipLayout& chip, std::optional<uint32_t> word) {
    if (word && chip.configArea.size() > kOzlenarDfmcSlot) chip.configArea[kOzlenarDfmcSlot] = *word;
  }
};

}  // namespace

FamilyHooks OzlenarHooks(uint32_t seriesId) {
  FamilyHooks h = NovrixHooks(seriesId);
  // The part as the "APROM BANK1" box splits it, from the connect on.
  h.lookupBank1 = &CAppConfig_All::TavrelM33_program_aprom_bank1;
  h.offlineResetsChip = true;
  h.offlineViewsKeptThroughChecks = h.offlineInfoBeforeChip = true;
  // The data-flash controller word follows the chip setting: the one the job
  // writes, none when the job erases the chip setting's words or the whole
  // chip, else the chip's. Without secure access the job can do neither: the
  // map stays as the connect found it.
  h.jobLayout = [](const FamilyDescription&, const ChipLayout& chip, const FamilyJob& job) {
    const auto* n = std::any_cast<NovrixJob>(&job.family);
    if (!n || !chip.productId) return chip;
    const NovrixBoundaryChoice& b = n->boundary;
    const bool secure = NovrixSecure(chip);
    const uint32_t dfmc = !secure                       ? ConnectedDfmc(chip)
                          : b.program && b.chipSetting  ? n->dfmc
                          : b.erase && b.eraseWholeChip ? 0xFFFFFFFFu
                          : b.erase && b.chipSetting    ? 0xFFFFFFFFu
                                                        : OzlenarChipDfmc(chip);
    ChipLayout out;
    if (!OzlenarLayoutWith(chip, NovrixRunBoundary(chip, b), dfmc, n->bank1, out)) return chip;
    return out;
  };
  // The word is written with the chip setting, after the Novrix records; an
  // erased word is not written: the erase left it so.
  h.shapeProgram = [novrix = h.shapeProgram](const ChipLayout& layout, const FamilyJob& job, ProgramRequest& r) {
    const auto* n = std::any_cast<NovrixJob>(&job.family);
    const RegionLayout* config = layout.Find(kRegionConfig);
    if (n && r.options.program && config && n->areas.chipSetting && n->dfmc != 0xFFFFFFFFu) {
      const uint32_t w = n->dfmc;
      r.options.areas.push_back({"data-flash controller word",
                                 config->base + kOzlenarDfmcOffset,
                                 {uint8_t(w), uint8_t(w >> 8), uint8_t(w >> 16), uint8_t(w >> 24)},
                                 {IDS_FAILED_TO_VERIFY_CONFIG, "IDS_FAILED_TO_VERIFY_CONFIG"}});
    }
    novrix(layout, job, r);
  };
  h.run = [] { return std::make_unique<OzlenarRun>(); };
  // The non-secure data regions' images too are taken without the alias bit.
  h.shapeRequest = [novrix = h.shapeRequest](const ChipLayout& layout, const FamilyJob& job, ProgramRequest& r) {
    novrix(layout, job, r);
    for (RegionImage& image : r.images)
      if (image.kind == kRegionDataFlash1Ns || image.kind == kRegionEepromNs) NovrixUnaliasAnyImage(image);
  };
  // Eleven words: the Novrix ones, the second data flash and the EEPROMs of
  // both sides (word 6 stays 0).
  ProjectRules& p = h.project;
  p.hexWords = 11;
  p.hexStarts.push_back({kRegionDataFlash1, 7, 0, true});
  p.hexStarts.push_back({kRegionDataFlash1Ns, 8, kNovrixNsAlias, false});
  p.hexStarts.push_back({kRegionEeprom, 9, 0, true});
  p.hexStarts.push_back({kRegionEepromNs, 10, kNovrixNsAlias, false});
  p.secureOnlyRegions.push_back(kRegionDataFlash1);
  p.secureOnlyRegions.push_back(kRegionEeprom);
  return h;
}

FamilyDescription OzlenarSeriesDescription(uint32_t) {
  // The Novrix chip facts, with the family's flash, erase parameter and parts.
  FamilyDescription d = NovrixSeriesDescription(kSeriesNovrix);
  d.family = "Ozlenar";
  d.chipType = drivers::FamilyTraitsOf("Ozlenar").chipType;
  d.chipEraseParameter = 72700;
  // A chip of another core, too, is one the user may erase or connect again.
  d.foreignCoreAsks = true;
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
  // The chip may fault while it is looked for: only the round ends. A whole
  // read waiting for the chip releases it into its program at each round.
  d.probeFaultsEndRound = true;
  d.wholeReadProbeReset = ResetRequest{5, 4, 1, 0};
  const int seriesIndex = NovrixSeriesIndex(kSeriesOzlenar);
  UseIdentifyRecipe(d, OzlenarRecipe(seriesIndex));
  ProgramRules& r = d.program;
  std::erase_if(r.texts, [](const RegionTexts& t) { return t.kind == kRegionDataFlash; });
  r.texts.insert(r.texts.end(), kDataTexts.begin(), kDataTexts.end());
  r.programOrder = {kRegionAprom,     kRegionAprom1,     kRegionApromNs, kRegionApromNs1,     kRegionLdrom,
                    kRegionDataFlash, kRegionDataFlash1, kRegionEeprom,  kRegionDataFlash1Ns, kRegionEepromNs};
  r.inPlaceRegions = {kRegionEeprom, kRegionEepromNs};
  // The adapter's whole-chip erase leaves both data flashes, with the EEPROMs
  // at their tops: their pages go by the algorithm after it.
  r.chipEraseLeaves = {kRegionDataFlash, kRegionDataFlash1, kRegionEeprom, kRegionDataFlash1Ns, kRegionEepromNs};
  // The connect reads in the order the regions are programmed; a probe of an
  // emulated EEPROM reads its first word.
  d.connectReadOrder = r.programOrder;
  d.probeBytes = {{kRegionEeprom, 4}, {kRegionEepromNs, 4}};
  r.adjust = [](ProgramPlan& plan, const ProgramOptions& o) {
    // The controller word goes with the CONFIG words: a run that leaves it
    // unwritten leaves it erased.
    constexpr uint32_t kDfmc[] = {kOzlenarDfmcOffset};
    PlanNovrixErase(plan, o, kDfmc);
    PlanDataFlashWord(plan, o);
  };
  r.familyStep = [](int id, StepContext& c) {
    if (id != kDataFlashWordStep) return RunNovrixStep(id, c);
    RunDataFlashWord(c);
  };
  return d;
}

}  // namespace quillon::flows
