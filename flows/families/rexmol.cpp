#include "flows/families/rexmol.hpp"

#include <algorithm>
#include <any>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "catalogue/decoders.hpp"
#include "drivers/family_target.hpp"
#include "drivers/flash_isp.hpp"
#include "flows/algorithms.hpp"
#include "catalogue/offline_layout.hpp"
#include "catalogue/part_names.hpp"
#include "flows/families/offline_tables.hpp"
#include "flows/families/uzvarn.hpp"
#include "flows/family_job.hpp"
#include "flows/flow_texts.hpp"
#include "flows/plan.hpp"
#include "flows/plan_executor.hpp"
#include "flows/session.hpp"
#include "link/ice_m0.hpp"
#include "platform/text/string_ids.hpp"

namespace quillon::flows {

namespace {

// The group's decoder signature over the family's table, which knows its parts
// by device id alone.
ChipFlashInfo* DecodeRexmolPart(uint32_t, uint32_t deviceId, uint32_t config0, uint32_t config1, ChipFlashInfo* out) {
  return DecodeChipInfo_Rexmol(deviceId, config0, config1, out);
}

// Every part of the family carries unique ids.
bool EveryPartHasIds(uint32_t) { return true; }

// Only the Urzvol parts (device ids 0x28xx) have an SPROM, in the image too.
bool UrzvolSprom(uint32_t, uint32_t deviceId) { return (deviceId & 0xFF00u) == 0x2800u; }

const TazrenGroup kRexmol{"Rexmol",
                          "CDialog_Rexmol",
                          "rexmol_",
                          // An offset on a 512-byte page, at most APROM's size.
                          {512, OffsetPastEnd::kSize},
                          true,
                          RexmolOfflineTable,
                          DecodeRexmolPart,
                          kRexmolControlWord,
                          // A partial erase: LDROM, APROM, data flash, SPROM, then CONFIG.
                          {kRegionLdrom, kRegionAprom, kRegionDataFlashInAprom, kRegionSprom, kRegionConfig},
                          0xFFFFFFFFu,
                          1,
                          false,
                          false,
                          0,
                          EveryPartHasIds,
                          0x101,
                          UrzvolSprom,
                          // The option word has no bit for an image built without a chip.
                          false,
                          // The part group's sizes while no chip is identified.
                          {{"Sozvar", "Rexmol", "Urzvol", "Tixmar"}, "Rexmol", 0x10000, 0, false},
                          RexmolConfigKind};

const RegionRow kRegions[] = {
    {kRegionLdrom, "LDROM", 0x40000, IDS_CAN_NOT_LOAD_LDROM_PROGRAMMING, "IDS_CAN_NOT_LOAD_LDROM_PROGRAMMING",
     &CAppConfig_All::rexmol_file_ldrom, &CAppConfig_All::rexmol_program_ldrom, false, "<LDROM>",
     &CAppConfig_All::rexmol_name_ldrom},
    {kRegionAprom, "APROM", 0x40000, IDS_CAN_NOT_LOAD_APROM_PROGRAMMING, "IDS_CAN_NOT_LOAD_APROM_PROGRAMMING",
     &CAppConfig_All::rexmol_file_aprom, &CAppConfig_All::rexmol_program_aprom, false, "<APROM>",
     &CAppConfig_All::rexmol_name_aprom},
    {kRegionDataFlashInAprom, "Data Flash", 0x40000, IDS_CAN_NOT_LOAD_NVM_PROGRAMMING,
     "IDS_CAN_NOT_LOAD_NVM_PROGRAMMING", &CAppConfig_All::rexmol_file_nvm, &CAppConfig_All::rexmol_program_nvm, false,
     "<DataFlash>", &CAppConfig_All::rexmol_name_nvm},
    {kRegionSprom, "SPROM", 512, IDS_CAN_NOT_LOAD_SPROM_PROGRAMMING, "IDS_CAN_NOT_LOAD_SPROM_PROGRAMMING",
     &CAppConfig_All::rexmol_file_sprom, &CAppConfig_All::rexmol_program_sprom, false, "<SPROM>",
     &CAppConfig_All::rexmol_name_sprom},
};

// The block also places the algorithms; its supply flag decides whether the
// adapter powers the target.
const FamilyKeys kKeys =
    PlacingAlgorithms(QUILLON_FAMILY_KEYS(rexmol_, rexmol_algorithm, rexmol_algorithm_rnd, 3300, 0x00100010, 0),
                      &CAppConfig_All::rexmol_ram_address, &CAppConfig_All::rexmol_ram_size);

// The family's own program steps beside the group's (1 and 2).
constexpr int kKeyStep = 11, kBatchKeyStep = 13, kKpromBlankStep = 14, kDataFlashConfigStep = 15;

// Key-status bits: the chip's key protection is active (bit 1), or was opened
// with the key since the last reset (bit 2); either way it is in force.
constexpr uint32_t kKeyProtectionInForce = 0x6u;
constexpr const char* kKpromArea = "KPROM";

using RexmolTarget = drivers::FamilyTarget<CICE_M0_Cache>;

// The KPROM area the job names: with programming, the record to write; without,
// an empty marker that asks the erase and the blank check for it.
const AreaWrite* KpromAreaOf(const ProgramOptions& o) {
  for (const AreaWrite& a : o.areas)
    if (a.name == kKpromArea) return &a;
  return nullptr;
}

// The flash controller's own blank check of the KPROM page (its command at
// address 0 answers for that page).
void CheckKpromBlank(StepContext& c) {
  auto* target = dynamic_cast<RexmolTarget*>(&c.ice);
  if (!target) throw CICEException("The adapter object is not one of the family.", 1);
  drivers::CFlash_Rexmol<RexmolTarget> isp(target);
  if (!isp.IsAllOne(0, 0)) QFLOW_FAIL(IDS_FAILED_TO_VERIFY_KPROM, 1);
}

// On a key-protected chip the data flash is where the CONFIG words the chip
// took at its last reset put it: the new place (CONFIG0 bit 0 with CONFIG1,
// every other CONFIG0 bit left erased, so that no lock or boot choice takes
// effect early) is written and taken by a reset before the data flash is
// programmed. The full words follow where the plan writes them.
void PlaceDataFlashFirst(StepContext& c) {
  if (!(c.ice.ReadMemWord(kRexmolKeyStatus, false) & kKeyProtectionInForce)) return;
  const step::Program* config = nullptr;
  for (const Step& s : c.plan.steps)
    if (const auto* p = std::get_if<step::Program>(&s); p && p->kind == kRegionConfig && p->bytes.size() >= 8)
      config = p;
  if (!config) return;
  std::vector<uint8_t> words(config->bytes.begin(), config->bytes.begin() + 8);
  for (int b = 0; b < 4; ++b) words[b] |= static_cast<uint8_t>(b == 0 ? 0xFEu : 0xFFu);
  const uint32_t r = c.a.flash->ProgramPageEx(config->address, 8, words.data(), c.a.transferKey.data(), false, true);
  if (r != 0) QFLOW_FAIL(IDS_FAILED_TO_VERIFY_CONFIG, 1);
  c.ice.MCU_RESET(1, 0, 0, 0);
  DownloadAlgorithms(c.ice, c.d, c.a, c.layout.ramSize, false, c.layout.ramBase);
  CheckAlgorithmInit(c.a.flash->Init(0, 0, 1));
}

bool ProgramsKind(const ProgramPlan& plan, int kind) {
  return std::any_of(plan.steps.begin(), plan.steps.end(), [kind](const Step& s) {
    const auto* p = std::get_if<step::Program>(&s);
    return p && p->kind == kind;
  });
}

// The data flash's CONFIG words go in with the key given, and the reset that
// makes the chip take them forgets it: the key is given again after it.
void KeyAroundDataFlashStep(ProgramPlan& plan) {
  auto& steps = plan.steps;
  auto isStep = [](const Step& s, int id) {
    const auto* f = std::get_if<step::Family>(&s);
    return f && f->id == id;
  };
  const auto key = std::find_if(steps.begin(), steps.end(),
                                [&](const Step& s) { return isStep(s, kKeyStep) || isStep(s, kBatchKeyStep); });
  if (key == steps.end()) return;
  const step::Family keyStep = std::get<step::Family>(*key);
  const std::ptrdiff_t keyAt = key - steps.begin();
  steps.erase(key);
  const auto place =
      std::find_if(steps.begin(), steps.end(), [&](const Step& s) { return isStep(s, kDataFlashConfigStep); });
  if (place == steps.end()) {
    // No data flash step: the key where the shared rule put it.
    steps.insert(steps.begin() + keyAt, keyStep);
    return;
  }
  const size_t at = static_cast<size_t>(place - steps.begin());
  // Whatever comes first, the key before it, and once more after the reset.
  size_t first = at;
  for (size_t i = 0; i < at; ++i)
    if (std::holds_alternative<step::Erase>(steps[i]) || std::holds_alternative<step::Program>(steps[i]) ||
        std::holds_alternative<step::WriteWords>(steps[i]) || std::holds_alternative<step::ChipErase>(steps[i])) {
      first = i;
      break;
    }
  steps.insert(steps.begin() + static_cast<std::ptrdiff_t>(at + 1), keyStep);
  steps.insert(steps.begin() + static_cast<std::ptrdiff_t>(first), keyStep);
}

// The Tixmar steps around the group's plan: the KPROM erased and checked blank
// by an erase-and-check run that names it; the data flash placed first on a
// key-protected chip when the run writes it with new CONFIG words.
void AdjustTixmarPlan(ProgramPlan& plan, const ProgramOptions& o) {
  auto& steps = plan.steps;
  const ChipFlashInfo& r = plan.layout.record;
  const bool hasKprom = r.kprom.size != 0 && r.kprom.base != kNoAddress;
  if (hasKprom && KpromAreaOf(o) && !o.program && o.erase && o.verify) {
    // After the regions' blank checks, before the chip is let go.
    size_t at = static_cast<size_t>(std::find_if(steps.begin(), steps.end(),
                                                 [](const Step& s) {
                                                   return std::holds_alternative<step::ChipReset>(s) ||
                                                          std::holds_alternative<step::Release>(s);
                                                 }) -
                                    steps.begin());
    for (size_t i = 0; i < steps.size(); ++i)
      if (std::holds_alternative<step::BlankCheck>(steps[i]) ||
          std::holds_alternative<step::ConfigBlankCheck>(steps[i]))
        at = i + 1;
    steps.insert(steps.begin() + static_cast<std::ptrdiff_t>(at), step::Family{kKpromBlankStep, "KPROM blank check"});
    if (o.partialErase) {
      // The KPROM goes after the other regions (behind the key check).
      const RegionLayout* config = plan.layout.Find(kRegionConfig);
      step::Erase e;
      e.kind = kRegionArea;
      e.name = kKpromArea;
      e.address = r.kprom.base;
      e.size = r.kprom.size;
      e.unit = config && config->pageSize ? config->pageSize : 512;
      for (uint64_t p = r.kprom.base; p < uint64_t(r.kprom.base) + r.kprom.size; p += e.unit)
        e.pages.push_back(static_cast<uint32_t>(p));
      e.total = r.kprom.size;
      size_t after = 0;
      for (size_t i = 0; i < steps.size(); ++i)
        if (std::holds_alternative<step::Erase>(steps[i])) after = i + 1;
      if (after) steps.insert(steps.begin() + static_cast<std::ptrdiff_t>(after), std::move(e));
    }
  }
  if (o.program && o.config && ProgramsKind(plan, kRegionDataFlashInAprom)) {
    const auto first = std::find_if(steps.begin(), steps.end(),
                                    [](const Step& s) { return std::holds_alternative<step::Program>(s); });
    steps.insert(first, step::Family{kDataFlashConfigStep, "data flash placed"});
  }
}

// Bit 3 of the control word cleared; where it stays set, bits 0, 4, 5 and 6
// set instead (only those bits written).
void SetUpControlWord(CICE& ice) {
  uint32_t after = 0;
  ice.WriteMemWord(kRexmolControlWord, 0, false, &after, nullptr, 0xFFFFFFF7u);
  if (after & 0x8u) ice.WriteMemWord(kRexmolControlWord, 0x71u, false, nullptr, nullptr, 0xFFFFFF8Eu);
}

void Put32(uint8_t* p, uint32_t v) {
  for (int b = 0; b < 4; ++b) p[b] = static_cast<uint8_t>(v >> (8 * b));
}

OfflineFamilyTable MakeOfflineTable() {
  OfflineFamilyTable t;
  using catalogue::RexmolImage;
  t.regions = {
      {kRegionLdrom, RexmolImage::kLdrom.lengthAt, offinfo::kSumLdrom, -1, IDS_FAILED_TO_VERIFY_LDROM,
       "IDS_FAILED_TO_VERIFY_LDROM"},
      {kRegionAprom, RexmolImage::kAprom.lengthAt, offinfo::kSumAprom, -1, IDS_FAILED_TO_VERIFY_APROM,
       "IDS_FAILED_TO_VERIFY_APROM"},
      {kRegionDataFlashInAprom, RexmolImage::kDataFlash.lengthAt, offinfo::kSumDataFlashInAprom, -1,
       IDS_FAILED_TO_VERIFY_NVM, "IDS_FAILED_TO_VERIFY_NVM"},
      {kRegionSprom, RexmolImage::kSprom.lengthAt, offinfo::kSumSprom, -1, IDS_FAILED_TO_VERIFY_SPROM,
       "IDS_FAILED_TO_VERIFY_SPROM"},
      // The key record is the adapter's to write; the offline views do not show it.
      {kRexmolPartKprom, RexmolImage::kKprom.lengthAt, 0, -1, IDS_FAILED_TO_VERIFY_KPROM, "IDS_FAILED_TO_VERIFY_KPROM",
       false, -1, false},
  };
  t.markSecondSlots = true;
  t.configPresenceOffset = 0x168;
  t.configPresenceMask = 0xFFFFFFFFu;
  t.configOffsets = {0x18C, 0x190};
  t.acceptsBlock = CheckRexmolOfflineInfoBlock;
  // The region sizes a block records are the chip's at most: a block that
  // records more is not read.
  t.regionsReadable = [](const uint8_t* b) {
    return InfoWord(b, RexmolImage::kLdrom.lengthAt) <= 0x1000u &&
           InfoWord(b, RexmolImage::kAprom.lengthAt) <= 0x20000u &&
           InfoWord(b, RexmolImage::kDataFlash.lengthAt) <= 0x20000u &&
           InfoWord(b, RexmolImage::kSprom.lengthAt) <= 0x200u &&
           InfoWord(b, RexmolImage::kKprom.lengthAt) <= kRexmolKpromRecordSize;
  };
  return t;
}

const RexmolJobChoice* ChoiceOf(const FamilyJob& job) { return std::any_cast<RexmolJobChoice>(&job.family); }

void ShapeRexmolOffline(const OfflineBuild& b, TazrenOfflineInput& in) {
  const JobOffline& o = b.Offline();
  const ChipLayout& chip = b.chip;
  const bool tixmar = b.series->seriesId == kSeriesTixmar;
  const RegionLayout* sprom = chip.Find(kRegionSprom);
  in.spromSize = sprom ? sprom->size : 512;
  // Without a chip: the device id of the configuration dialog's group (the
  // Tixmar series' own), and on the Tixmar series its product id.
  in.defaultPartCode = tixmar ? 0x3400u : o.defaultPartCode ? o.defaultPartCode : 0x1400u;
  in.defaultProductId = tixmar ? kTixmarDefaultProductId : 0;
  // The Urzvol parts run with CONFIG0 bit 31 set.
  if ((chip.partCode & 0xFF00u) == 0x2800u) in.config[0] |= 0x80000000u;
  // The KPROM record goes in when KPROM is chosen and the part has one.
  const RexmolJobChoice* choice = ChoiceOf(*b.job);
  if (choice && choice->kprom && chip.record.kprom.size != 0 && chip.record.kprom.base != kNoAddress)
    in.regions.push_back({kRexmolPartKprom, RexmolKpromRecord(*choice->kprom)});
  // An image file carries no serial number.
  if (b.imageFile) in.snStart = in.snAddress = 0;
}

void AddRexmolRules(uint32_t seriesId, FamilyDescription& d) {
  ProgramRules& r = d.program;
  // The chip's options are written once its code and keys are in place: a run
  // that stops early leaves the options the chip had.
  r.configLast = true;
  const auto groupStep = r.familyStep;
  r.familyStep = [groupStep, seriesId](int id, StepContext& c) {
    if (id == kTazrenQuietWatchdog) return SetUpControlWord(c.ice);
    if (id == kKpromBlankStep) return CheckKpromBlank(c);
    if (id == kDataFlashConfigStep) return PlaceDataFlashFirst(c);
    if (id == kKeyStep || id == kBatchKeyStep) {
      // Only the Tixmar parts keep a key.
      if (seriesId == kSeriesTixmar) CheckKpromKey(c, id == kBatchKeyStep, kRexmolKeyStatus, false, false);
      return;
    }
    if (id == kTazrenIdentifyAgain) {
      IdentifyGroupChipAgain(c, [seriesId](CICE& ice, ChipLayout& out, const std::array<uint32_t, 2>* words) {
        return RunIdentify(ice, FamilyDescription{}, RexmolRecipe(seriesId), out, words);
      });
      return;
    }
    groupStep(id, c);
  };
  const auto groupAdjust = r.adjust;
  r.adjust = [groupAdjust, seriesId](ProgramPlan& plan, const ProgramOptions& o) {
    if (groupAdjust) groupAdjust(plan, o);
    if (seriesId != kSeriesTixmar) return;
    AdjustTixmarPlan(plan, o);
    AddKpromErase(plan, o);
    // The key the Start took is given again on the worker, before anything
    // the chip guards changes.
    InsertKpromKeyStep(plan, o, kKeyStep, kBatchKeyStep);
    KeyAroundDataFlashStep(plan);
  };
}

}  // namespace

std::vector<uint8_t> RexmolKpromRecord(const RexmolKprom& k) {
  std::vector<uint8_t> out(kRexmolKpromRecordSize, 0xFF);
  const uint32_t words[] = {k.key[0], k.key[1], k.key[2], k.powerOnMax, k.entryMax, k.protect};
  for (size_t i = 0; i < std::size(words); ++i) Put32(out.data() + 4 * i, words[i]);
  return out;
}

bool RexmolSeriesTakes(uint32_t seriesId, const ChipFlashInfo& record) {
  if (!record.seriesName) return false;
  const std::string_view series = record.seriesName;
  if (seriesId == kSeriesTixmar) return series == "Tixmar";
  return series == "Rexmol" || series == "Urzvol";
}

int RexmolConfigKind(uint32_t seriesId, uint32_t, uint32_t deviceId) {
  if (seriesId == kSeriesTixmar) return 3;
  if (deviceId == 0) return -1;
  switch ((deviceId >> 8) & 0xFFu) {
    case 0x28u:
      return 2;
    case 0x1Cu:
      return 1;
    default:
      return 0;
  }
}

std::string RexmolChipInfoText(const ChipLayout& chip, bool withIds) {
  ChipFlashInfo r{};
  if (!DecodeChipInfo_Rexmol(chip.partCode, chip.config[0], chip.config[1], &r)) return "Invalid device ID";
  std::string text = "LDROM:" + FormatByteSize(r.ldrom.size) + ", APROM:" + FormatByteSize(r.aprom.size) +
                     ", Data:" + FormatByteSize(r.dataFlash.size);
  if ((chip.partCode & 0xFF00u) == 0x2800u) text += ", SPROM:" + FormatByteSize(r.sprom[0].size);
  text += ", RAM:" + FormatByteSize(r.ramSize) + "\n";
  if (!withIds) return text + "UID/UCID: ...";
  auto words = [](const uint32_t* w, size_t n) {
    std::string out;
    char word[16];
    for (size_t i = 0; i < n; ++i) {
      std::snprintf(word, sizeof word, i ? "-%08x" : "%08x", w[i]);
      out += word;
    }
    return out;
  };
  return text + "UID:" + words(chip.uid.data(), 3) + "\nUCID:" + words(chip.ucid.data(), 4);
}

std::string RexmolKeyStatusText(uint32_t entryWord, uint32_t powerOnWord) {
  char text[64];
  std::snprintf(text, sizeof text, "KE: (%u/%u)\nKP: (%u/%u)", entryWord & 0x1Fu, (entryWord >> 8) & 0x1Fu,
                powerOnWord & 0x7u, (powerOnWord >> 8) & 0x7u);
  return text;
}

namespace {

// The Tixmar series' key counters, read when a chip is connected and after a
// run (a KPROM write sets their maxima), for the window to show.
class TixmarRun : public FamilyRun {
 public:
  void Connected(FamilyConnectContext& connect) override {
    keyStatus_.clear();
    Read(connect.session.ice.get());
  }
  void AfterPlan(FamilyRunContext& run, ProgramOutcome&) override { Read(run.session.ice.get()); }
  const std::string& KeyStatus() const { return keyStatus_; }

 private:
  void Read(CICE* ice) {
    if (!ice) return;
    try {
      const uint32_t entries = ice->ReadMemWord(kRexmolKeyStatus + 4, false);
      const uint32_t powerOns = ice->ReadMemWord(kRexmolKeyStatus + 8, false);
      keyStatus_ = RexmolKeyStatusText(entries, powerOns);
    } catch (const CICEException&) {
      // A chip that stops answering here is found by the connected state's poll.
    }
  }
  std::string keyStatus_;
};

}  // namespace

std::string TixmarKeyStatus(const FamilyRun& steps) {
  const auto* run = dynamic_cast<const TixmarRun*>(&steps);
  return run ? run->KeyStatus() : std::string();
}

bool CheckRexmolOfflineInfoBlock(const uint8_t* b, int seriesId) {
  if (InfoWord(b, offinfo::kStamp) != kOfflineStamp || InfoWord(b, 0x168) > 8 || InfoWord(b, offinfo::kFamily) != 257)
    return false;
  const uint32_t id = InfoWord(b, offinfo::kProductId);
  const bool tixmarId = id >= kTixmarDefaultProductId && id <= kTixmarDefaultProductId + 0xFFu;
  if (tixmarId != (seriesId == static_cast<int>(kSeriesTixmar))) return false;
  return InfoWord(b, offinfo::kChecksum) == InfoChecksum(b);
}

const TazrenGroup& RexmolGroup() { return kRexmol; }
std::span<const RegionRow> RexmolRegions() { return kRegions; }
const FamilyKeys& RexmolKeys(uint32_t) { return kKeys; }

const OfflineFamilyTable& RexmolOfflineTable() {
  static const OfflineFamilyTable t = [] {
    OfflineFamilyTable table = MakeOfflineTable();
    // A typed password longer than the adapter's field is tried as a wrong one
    // would be: the adapter is told an erased field and the stored password
    // decides.
    table.longPasswordTried = true;
    return table;
  }();
  return t;
}

IdentifyRecipe RexmolRecipe(uint32_t seriesId) {
  IdentifyRecipe r = TazrenGroupRecipe(kRexmol);
  // The control word is set up before the flash controller is asked.
  r.prepare = [](CICE& ice, ChipLayout&) -> std::optional<IdentifyResult> {
    SetUpControlWord(ice);
    return std::nullopt;
  };
  r.belongs = [seriesId](const ChipFlashInfo& record) { return RexmolSeriesTakes(seriesId, record); };
  return r;
}

FamilyDescription RexmolSeriesDescription(uint32_t seriesId) {
  FamilyDescription d = TazrenGroupDescription(kRexmol);
  d.heldProbeSearches = true;
  UseIdentifyRecipe(d, RexmolRecipe(seriesId));
  AddRexmolRules(seriesId, d);
  return d;
}

FamilyHooks RexmolHooks(uint32_t seriesId) {
  FamilyHooks h;
  if (seriesId == kSeriesTixmar) h.run = [] { return std::make_unique<TixmarRun>(); };
  // The CONFIG words a run writes place the regions the window shows next.
  h.chipFollowsRun = true;
  h.planOffline = [](const OfflineBuild& b) { return PlanTazrenGroupJob(kRexmol, b, ShapeRexmolOffline); };
  // An adapter pulled while the window looks for or holds a chip is opened
  // again without a word, in a batch too.
  h.lostAdapterSoughtQuietly = true;
  h.lostAdapterKeepsBatch = true;
  // The KPROM record is written on the chip with the CONFIG words when KPROM is
  // chosen and the part has one; it does not read back.
  h.shapeProgram = [](const ChipLayout& layout, const FamilyJob& job, ProgramRequest& request) {
    const RexmolJobChoice* choice = ChoiceOf(job);
    if (!choice || !choice->kprom) return;
    const ChipFlashInfo& r = layout.record;
    if (r.kprom.size == 0 || r.kprom.base == kNoAddress) return;
    // Without programming the area only names the KPROM for the erase and its
    // blank check.
    AreaWrite a{kKpromArea,
                r.kprom.base,
                request.options.program ? RexmolKpromRecord(*choice->kprom) : std::vector<uint8_t>{},
                {},
                false};
    request.options.areas.push_back(std::move(a));
  };
  // The Urzvol parts run with CONFIG0 bit 31 set.
  h.shapeRequest = [](const ChipLayout& layout, const FamilyJob&, ProgramRequest& request) {
    if ((layout.partCode & 0xFF00u) == 0x2800u && request.options.config) (*request.options.config)[0] |= 0x80000000u;
  };
  return h;
}

std::span<const SeriesPartGroups> RexmolPartGroups() {
  // Rexmol: menu 156 with the commands 8000 (Sozvar), 8001 (Rexmol) and 8002
  // (Urzvol); the group's device id is the one an image built without a chip
  // names. Tixmar: no popup; its one dialog (kind 3).
  static const std::vector<SeriesPartGroups> groups = {
      {kSeriesRexmol, 156, -1, false, 3, {{0x1400, 0, 0}, {0x1C00, 0, 1}, {0x2800, 0, 2}}},
      {kSeriesTixmar, 0, -1, false, 0, {{0x3400, kTixmarDefaultProductId, 3}}},
  };
  return groups;
}

}  // namespace quillon::flows
