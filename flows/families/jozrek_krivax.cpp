#include "flows/families/jozrek_krivax.hpp"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <optional>
#include <variant>

#include "catalogue/family_facts.hpp"
#include "common/hex_text.hpp"
#include "catalogue/decoders.hpp"
#include "catalogue/lookup.hpp"
#include "catalogue/part_names.hpp"
#include "drivers/family_target.hpp"
#include "drivers/family_traits.hpp"
#include "drivers/flash_isp.hpp"
#include "flows/algorithms.hpp"
#include "flows/area_erase.hpp"
#include "flows/dpm_session.hpp"
#include "flows/family_job.hpp"
#include "flows/flow_texts.hpp"
#include "flows/families/krivax_keys.hpp"
#include "flows/session.hpp"
#include "flows/identify_recipe.hpp"
#include "flows/families/jozrek_offline.hpp"
#include "flows/families/jozrek_pages.hpp"
#include "flows/families/jozrek_records.hpp"
#include "flows/families/krivax_records.hpp"
#include "flows/kprom_gate.hpp"
#include "flows/plan.hpp"
#include "flows/plan_executor.hpp"
#include "flows/xom_plan.hpp"
#include "flows/offline_area.hpp"
#include "link/ice_m4.hpp"
#include "platform/text/string_ids.hpp"

namespace quillon::flows {
namespace {

using GroupTarget = drivers::FamilyTarget<CICE_M4_Cache>;

constexpr uint32_t kDhcsr = 0xE000EDF0u;
constexpr uint32_t kSecureDebugBit = 0x00100000u;
// Non-secure addresses of the secure APROM's flash: the same flash, bit 28 set.
constexpr uint32_t kNonSecureAlias = 0x10000000u;
// The Krivax chips' Data Flash scrambler: its key and its switch.
constexpr uint32_t kKrivaxScramblingKey = 0x4000C10Cu, kKrivaxScramblingControl = 0x4000C100u;
constexpr uint32_t kConfigBase = 0x300000u;
constexpr uint32_t kXomPage = 2048;
constexpr uint32_t kJozrekChipInfoWords = 20;
// The non-secure RAM a chip without secure debug access offers is looked for
// in 8 KB steps from 0x30000000; its first bytes take the chip-information
// block, the algorithms run above them.
constexpr uint32_t kNonSecureRamStart = 0x30000000u, kNonSecureRamSpan = 0x18000u, kNonSecureRamStep = 0x2000u;
constexpr uint32_t kNonSecureRamBlock = 96;
constexpr char kJozrekNonSecureVariant = 'N';
const VariantAlgorithms kJozrekVariants[] = {
    {kJozrekNonSecureVariant, &CAppConfig_All::jozrek_algorithm_ns, &CAppConfig_All::jozrek_algorithm_rnd_ns}};
const VariantAlgorithms kKrivaxVariants[] = {
    {kJozrekNonSecureVariant, &CAppConfig_All::krivax_algorithm_ns, &CAppConfig_All::krivax_algorithm_rnd_ns}};
// A Krivax chip tells its non-secure RAM in a mask word of 16 KB blocks from
// 0x30000000, and its non-secure boundary in the word beside it (both read in
// their non-secure view).
constexpr uint32_t kKrivaxNsRamMask = 0x5002F024u, kKrivaxNsBoundary = 0x5002F028u;
constexpr uint32_t kKrivaxNsRamBlock = 0x4000u;

const JozrekGroup kJozrek{"Jozrek",
                          "CDialog_Jozrek",
                          catalogue::ChipTypeCode("Jozrek"),
                          catalogue::FamilyFactsOf("Jozrek").boundaryWord,
                          {{0x40000, 0x700}, {0x40008, 0x5AA5}},
                          {0, 0, 0, 0},
                          {5, 0, 0, 0},
                          {0x00235000u},
                          0xFFFFF000u,
                          true};
// The Krivax parts of the catalogue: two 256 KB parts and the P-521 one.
const JozrekGroup kKrivax{"Krivax",
                          "CDialog_Krivax",
                          catalogue::ChipTypeCode("Krivax"),
                          catalogue::FamilyFactsOf("Krivax").boundaryWord,
                          {{0x40008, 0x5AA5}, {0x40000, 0x800}},
                          {1, 0, 1, 0},
                          {5, 0, 1, 0},
                          {0xA0514000u, 0xA0512000u, 0xB0518000u},
                          0xFFFFFF00u,
                          false};

#define QT(id) \
  TextRef { id, #id }
const std::vector<RegionTexts> kTexts = {
    {kRegionAprom, QT(IDS_ERROR_HEX_OUT_OF_RANGE_APROM), QT(IDS_EXCEED_APROM), QT(IDS_CAN_NOT_LOAD_APROM_FILE),
     QT(IDS_FAILED_TO_VERIFY_APROM)},
    {kRegionAprom1, QT(IDS_ERROR_HEX_OUT_OF_RANGE_APROM), QT(IDS_EXCEED_APROM), QT(IDS_CAN_NOT_LOAD_APROM_FILE),
     QT(IDS_FAILED_TO_VERIFY_APROM)},
    {kRegionApromNs, QT(IDS_ERROR_HEX_OUT_OF_RANGE_APROMNS), QT(IDS_EXCEED_APROMNS), QT(IDS_CAN_NOT_LOAD_APROMNS_FILE),
     QT(IDS_FAILED_TO_VERIFY_APROMNS)},
    {kRegionApromNs1, QT(IDS_ERROR_HEX_OUT_OF_RANGE_APROMNS), QT(IDS_EXCEED_APROMNS), QT(IDS_CAN_NOT_LOAD_APROMNS_FILE),
     QT(IDS_FAILED_TO_VERIFY_APROMNS)},
    {kRegionLdrom, QT(IDS_ERROR_HEX_OUT_OF_RANGE_LDROM), QT(IDS_EXCEED_LDROM), QT(IDS_CAN_NOT_LOAD_LDROM_FILE),
     QT(IDS_FAILED_TO_VERIFY_LDROM)},
    {kRegionDataFlash, QT(IDS_ERROR_HEX_OUT_OF_RANGE_NVM), QT(IDS_EXCEED_NVM), QT(IDS_CAN_NOT_LOAD_NVM_FILE),
     QT(IDS_FAILED_TO_VERIFY_NVM)},
};
#undef QT

#define QUILLON_JOZREK_ROW(KIND, NAME, CAPACITY, TEXT, STEM, TAG)                                                   \
  {                                                                                                                 \
    KIND, NAME, CAPACITY, TEXT, #TEXT, &CAppConfig_All::jozrek_file_##STEM, &CAppConfig_All::jozrek_program_##STEM, \
        false, TAG, &CAppConfig_All::jozrek_name_##STEM                                                             \
  }

// The region files of the windows, in the order of their rows. The LDROM file
// takes the largest LDROM of the family's catalogue parts.
const RegionRow kJozrekRegions[] = {
    QUILLON_JOZREK_ROW(kRegionLdrom, "LDROM", 0x2000, IDS_CAN_NOT_LOAD_LDROM_PROGRAMMING, ldrom, "<LDROM>"),
    QUILLON_JOZREK_ROW(kRegionAprom, "APROM", 0x80000, IDS_CAN_NOT_LOAD_APROM_PROGRAMMING, aprom, "<APROM>"),
    QUILLON_JOZREK_ROW(kRegionApromNs, "APROM_NS", 0x80000, IDS_CAN_NOT_LOAD_APROMNS_PROGRAMMING, apromns,
                       "<APROM_NS>"),
    // The one-time area is written as given after the regions, not placed.
    QUILLON_JOZREK_ROW(kRegionOtp, "OTP", 0x1000, IDS_CAN_NOT_LOAD_OTP_PROGRAMMING, otp, "<OTP>"),
};
const RegionRow kKrivaxRegions[] = {
    QUILLON_JOZREK_ROW(kRegionLdrom, "LDROM", 0x4000, IDS_CAN_NOT_LOAD_LDROM_PROGRAMMING, ldrom, "<LDROM>"),
    QUILLON_JOZREK_ROW(kRegionAprom, "APROM", 0x100000, IDS_CAN_NOT_LOAD_APROM_PROGRAMMING, aprom, "<APROM>"),
    QUILLON_JOZREK_ROW(kRegionAprom1, "APROM BANK1", 0x80000, IDS_CAN_NOT_LOAD_APROM_PROGRAMMING, aprom_bank1,
                       "<APROM BANK1>"),
    QUILLON_JOZREK_ROW(kRegionApromNs, "APROM_NS", 0x100000, IDS_CAN_NOT_LOAD_APROMNS_PROGRAMMING, apromns,
                       "<APROM_NS>"),
    QUILLON_JOZREK_ROW(kRegionApromNs1, "APROM_NS BANK1", 0x80000, IDS_CAN_NOT_LOAD_APROMNS_PROGRAMMING, apromns_bank1,
                       "<APROM_NS BANK1>"),
    QUILLON_JOZREK_ROW(kRegionDataFlash, "Data Flash", 0x2000, IDS_CAN_NOT_LOAD_NVM_PROGRAMMING, nvm, "<DataFlash>"),
    QUILLON_JOZREK_ROW(kRegionOtp, "OTP", 0x1000, IDS_CAN_NOT_LOAD_OTP_PROGRAMMING, otp, "<OTP>"),
};
#undef QUILLON_JOZREK_ROW

// The option keys are the jozrek_ block's for both families; the Krivax chips
// run their own algorithms.
#define QUILLON_JOZREK_KEYS(ALGORITHM, ALGORITHM_RANDOM)                                                            \
  FamilyKeys {                                                                                                      \
    &CAppConfig_All::jozrek_program_chipsetting, &CAppConfig_All::jozrek_program_option_erase,                      \
        &CAppConfig_All::jozrek_program_option_blank_check, &CAppConfig_All::jozrek_program_option_write,           \
        &CAppConfig_All::jozrek_program_option_verify, &CAppConfig_All::jozrek_program_option_serial_number,        \
        &CAppConfig_All::jozrek_program_option_reset_after_program,                                                 \
        &CAppConfig_All::jozrek_program_option_offline_mode,                                                        \
        &CAppConfig_All::jozrek_program_option_offline_external_trigger,                                            \
        &CAppConfig_All::jozrek_program_option_sn_start, &CAppConfig_All::jozrek_program_option_sn_address,         \
        &CAppConfig_All::jozrek_program_option_use_offline_mode_password,                                           \
        &CAppConfig_All::jozrek_program_option_offline_mode_password,                                               \
        &CAppConfig_All::jozrek_program_option_offline_limit, &CAppConfig_All::jozrek_program_option_offline_count, \
        &CAppConfig_All::jozrek_program_option_offline_auto,                                                        \
        &CAppConfig_All::jozrek_program_option_offline_specific_program, &CAppConfig_All::jozrek_suppy_power,       \
        &CAppConfig_All::jozrek_io_voltage_mv, &CAppConfig_All::jozrek_ram_stack_size,                              \
        &CAppConfig_All::jozrek_ram_stack_size_rnd, &CAppConfig_All::ALGORITHM, &CAppConfig_All::ALGORITHM_RANDOM,  \
        3300, kJozrekSnAddressShown, 0                                                                              \
  }
const FamilyKeys kJozrekKeys = QUILLON_JOZREK_KEYS(jozrek_algorithm, jozrek_algorithm_rnd);
// A Krivax connect passes the chip's debug-protection gate as its block says.
const FamilyKeys kKrivaxKeys = [] {
  FamilyKeys k = QUILLON_JOZREK_KEYS(krivax_algorithm, krivax_algorithm_rnd);
  k.dpmCheck = &CAppConfig_All::krivax_program_option_dpm_check;
  return k;
}();
#undef QUILLON_JOZREK_KEYS

uint32_t Word(const uint8_t* b, uint32_t index) {
  const uint8_t* p = b + 4 * index;
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

OfflineFamilyTable MakeOfflineTable(const JozrekGroup* g) { return JozrekGroupOfflineTable(*g); }

// The KPROM keys do not read back: the key status says whether the chip took
// them, and with its key-error and power-on counters it goes where the
// chip-information block keeps them (words 6 and 7), so that the window's key
// text shows the chip as the run leaves it.
constexpr int kKpromReadStep = 0x210, kKpromCheckStep = 0x211, kKpromBlankStep = 0x212;
constexpr uint32_t kKpromStatus = 0x4000C060u, kKpromKeyErrors = 0x4000C064u, kKpromPowerOns = 0x4000C068u;
constexpr uint32_t kKpromEnabled = 0x10u;
constexpr size_t kInfoKeyStatus = 6, kInfoKeyCounters = 7;

// The execute-only regions a page erase meets or the new settings replace go
// whole; the settings are the records the operation writes.
void AddJozrekXomPlan(ProgramPlan& plan, const ProgramOptions& o) {
  std::vector<XomSpan> settings;
  for (const AreaWrite& a : o.areas)
    if (a.name == kJozrekXomArea) settings = XomSpansOfRecords(a.bytes, kXomPage);
  AddXomPlan(plan, settings, XomEraseRule{1, 32, 3, kXomPage});
}

void AddKpromCheck(ProgramPlan& plan, const ProgramOptions& o) {
  for (size_t i = 0; i < plan.steps.size(); ++i) {
    const auto* p = std::get_if<step::Program>(&plan.steps[i]);
    if (!p || p->kind != kRegionArea || p->name != kJozrekKpromArea) continue;
    plan.steps.insert(
        plan.steps.begin() + static_cast<ptrdiff_t>(i + 1),
        o.verify ? step::Family{kKpromCheckStep, "KPROM check"} : step::Family{kKpromReadStep, "KPROM state"});
    return;
  }
}

// The KPROM's two pages, where the record goes.
constexpr uint32_t kKpromPages = 4096, kKpromPage = 2048;

void AddKpromPageErase(ProgramPlan& plan, const ProgramOptions& o) {
  for (const AreaWrite& a : o.areas)
    if (a.name == kJozrekKpromArea)
      AddAreaPageErase(plan, o, {kJozrekKpromArea, a.address & ~(kKpromPage - 1), kKpromPages, kKpromPage});
}

bool Checks(const Step& s) {
  return std::holds_alternative<step::BlankCheck>(s) || std::holds_alternative<step::ConfigBlankCheck>(s) ||
         std::holds_alternative<step::ChipReset>(s) || std::holds_alternative<step::Release>(s);
}

// An erase-only run that names the KPROM: its two pages go after the other
// erases (a whole-chip erase empties them anyway), and with Verify the key
// status must then say the keys are gone, before the regions are checked
// blank: a run that left them would end OK with the old keys still guarding
// the chip.
void AddKpromEraseOnly(ProgramPlan& plan, const ProgramOptions& o) {
  if (o.program || !o.erase) return;
  const auto kprom =
      std::find_if(o.areas.begin(), o.areas.end(), [](const AreaWrite& a) { return a.name == kJozrekKpromArea; });
  if (kprom == o.areas.end()) return;
  auto& steps = plan.steps;
  if (o.partialErase) {
    step::Erase e;
    e.kind = kRegionArea;
    e.name = kJozrekKpromArea;
    e.address = kprom->address & ~(kKpromPage - 1);
    e.size = kKpromPages;
    e.unit = kKpromPage;
    for (uint32_t p = 0; p < kKpromPages; p += kKpromPage) e.pages.push_back(e.address + p);
    e.total = kKpromPages;
    std::optional<size_t> at;
    for (size_t i = 0; i < steps.size(); ++i)
      if (std::holds_alternative<step::Erase>(steps[i])) at = i + 1;
    if (!at) at = static_cast<size_t>(std::find_if(steps.begin(), steps.end(), Checks) - steps.begin());
    steps.insert(steps.begin() + static_cast<ptrdiff_t>(*at), std::move(e));
  }
  if (!o.verify) return;
  const auto at = std::find_if(steps.begin(), steps.end(), Checks);
  steps.insert(at, step::Family{kKpromBlankStep, "KPROM erased"});
}

// What of a run the chip's KPROM key guards: the regions of its flash, the
// KPROM, the execute-only settings and the locks whatever the key status says,
// the CONFIG words (secure access only) while the status says the key guards
// them too. A run of the one-time area alone, or of CONFIG words the key
// leaves open, is not asked for a key it does not need.
KpromKeyNeed JozrekKeyNeed(const ProgramPlan& plan, const ProgramOptions& o) {
  for (int kind : {kRegionAprom, kRegionApromNs, kRegionLdrom})
    if (plan.imageSpans.count(kind)) return KpromKeyNeed::Always;
  for (const AreaWrite& a : o.areas)
    for (const char* guarded :
         {kJozrekKpromArea, kJozrekXomArea, kJozrekKeyGuardedArea, kJozrekAllLockArea, kJozrekSecureLockArea})
      if (a.name == guarded) return KpromKeyNeed::Always;
  if (o.config && !plan.layout.nonSecureOnly) return KpromKeyNeed::WhenConfigGuarded;
  return KpromKeyNeed::Never;
}

// The mark of the key-guarded settings only tells the key gate: nothing is
// written for it.
void DropKeyGuardMark(ProgramPlan& plan) {
  std::erase_if(plan.steps, [](const Step& s) {
    const auto* p = std::get_if<step::Program>(&s);
    return p && p->kind == kRegionArea && p->name == kJozrekKeyGuardedArea;
  });
}

// The erase-only check reads CONFIG only where the run erased it for the chip
// settings, not after every whole-chip erase.
void KeepConfigBlankCheckForChipSettings(ProgramPlan& plan, const ProgramOptions& o) {
  if (o.config) return;
  std::erase_if(plan.steps, [](const Step& s) { return std::holds_alternative<step::ConfigBlankCheck>(s); });
}

void ReadKpromState(StepContext& c, bool check) {
  const uint32_t status = c.ice.ReadMemWord(kKpromStatus, false);
  const uint32_t errors = c.ice.ReadMemWord(kKpromKeyErrors, false);
  const uint32_t powerOns = c.ice.ReadMemWord(kKpromPowerOns, false);
  std::vector<uint32_t>& info = c.layout.chipInfo;
  if (info.size() <= kInfoKeyCounters) info.resize(kInfoKeyCounters + 1, 0);
  info[kInfoKeyStatus] = status;
  // The block's counters word: key errors and their limit in bytes 0 and 1,
  // power-ons and theirs in bytes 2 and 3.
  info[kInfoKeyCounters] = (errors & 0x1F1Fu) | (powerOns & 0x0707u) << 16;
  if (check && !(status & kKpromEnabled)) QFLOW_FAIL(IDS_FAILED_TO_VERIFY_KPROM, 1);
}

// After an erase-only run's KPROM erase: the keys no longer enable the
// protection.
void CheckKpromErased(StepContext& c) {
  ReadKpromState(c, false);
  if (c.layout.chipInfo[kInfoKeyStatus] & kKpromEnabled) QFLOW_FAIL(IDS_FAILED_TO_VERIFY_KPROM, 1);
}

constexpr uint32_t kSecureKeyBytes = 32;

// A non-secure APROM image goes to the region as this connect reaches it.
void PlaceNonSecureImage(const ChipLayout& chip, RegionImage& image) {
  if (image.kind != kRegionApromNs && image.kind != kRegionApromNs1) return;
  const RegionLayout* ns = chip.Find(image.kind);
  // Without secure access the region itself lies at the non-secure addresses.
  const uint32_t alias = ns ? ns->base & kNonSecureAlias : 0;
  if (!image.hex) {
    // A project's recorded start names the region with or without the alias
    // (the Jozrek record keeps it, the Krivax record drops it).
    if (image.start) image.start = (image.start & ~kNonSecureAlias) | alias;
    return;
  }
  // A HEX image of the non-secure APROM names its addresses with the alias
  // bit: the same flash as the physical addresses the plan takes.
  if (alias) return;
  uint32_t first = UINT32_MAX;
  for (ImageSegment& s : image.segments) {
    const uint32_t placed = s.address & ~kNonSecureAlias;
    if (!s.bytes.empty() && placed < first) {
      first = placed;
      image.clearedStartBits = s.address & kNonSecureAlias;
    }
    s.address = placed;
  }
}

// The group's records of a program run, every file read and checked before
// the chip is touched; after the run, the KPROM's key status and counters as
// the run read them.
class JozrekGroupRun : public FamilyRun {
 public:
  void Prepare(FamilyRunContext& run) override {
    ProgramRequest& r = run.request;
    ChipLayout& layout = run.layout;
    const JozrekJob* j = std::any_cast<JozrekJob>(&run.job.family);
    security_ = j && run.job.action == JobAction::Program && j->security.has_value();
    reconnect_ = false;
    if (!j || run.job.action != JobAction::Program) {
      TakeOtp(r);
      return;
    }
    if (j->security) {
      AddJozrekSecurity(*j->security, layout, r.options);
      AddJozrekEraseOnlySecurity(*j->security, layout, r.options);
    }
    // The boot ROM's records, the key file read and checked first.
    if (j->security && j->boot) {
      JozrekBootRecords boot = *j->boot;
      // The newer boot ROM takes no secure key (its window clears the choice).
      if (j->programKey && r.options.program && !boot.newBootRom) {
        const JobFile* file = run.job.File(JobFileKind::SecureKey);
        std::vector<uint8_t> key =
            ReadJobImage(file ? *file : JobFile{}, kSecureKeyBytes, 4,
                         {IDS_CAN_NOT_LOAD_SECURE_KEY_PROGRAMMING, "IDS_CAN_NOT_LOAD_SECURE_KEY_PROGRAMMING"},
                         {IDS_INVALID_SECURE_KEY_FILE, "IDS_INVALID_SECURE_KEY_FILE"});
        key.resize(kSecureKeyBytes, 0);
        boot.secureKey = std::move(key);
      }
      AddJozrekBootRecords(boot, *j->security, layout, r);
    }
    // The Krivax boundary: the layout the images go in, the erase and the word.
    if (j->boundary)
      AddKrivaxBoundary(*j->boundary, layout, r.options);
    else
      KeepJozrekBoundary(layout, r.options);
    TakeOtp(r);
    if (j->keyStore && (j->keys.word & (kKsRotpk | kKsOtpKeys))) {
      KrivaxKeyStoreWrite keys = j->keys;
      if (keys.word & kKsRotpk) {
        // The key file chosen, read now; a project's record (a sub-file of its
        // container) is the key the project brought, the job's.
        const JobFile* file = run.job.File(JobFileKind::RootKey);
        bool loaded = false;
        if (file && file->subFile.empty()) LoadRotpkFile(file->file, keys.rotpk, loaded);
        if (file && !file->subFile.empty()) loaded = keys.rotpk.size() == 64 || keys.rotpk.size() == 160;
        if (!loaded) QFLOW_FAIL(IDS_INVALID_SECURE_KEY_FILE, 1);
      }
      AddKrivaxKeyStore(keys, layout, r.options);
    }
    // The protection records by the state the connect read.
    if (j->krivaxSecurity) {
      AddKrivaxSecurity(*j->krivaxSecurity, layout.dpm, r.options);
      reconnect_ = r.options.program && KrivaxSecurityNeedsReconnect(*j->krivaxSecurity, layout.dpm);
    }
  }
  void AfterPlan(FamilyRunContext& run, ProgramOutcome& out) override {
    if (reconnect_) out.reconnect = true;
    if (out.completed && JozrekLockWritten(run.request.options)) out.reconnect = true;
    if (!security_ || !run.ran) return;
    const std::vector<uint32_t>& info = run.ran->chipInfo;
    for (size_t i : {kInfoKeyStatus, kInfoKeyCounters})
      if (i < info.size() && i < out.layout.chipInfo.size()) out.layout.chipInfo[i] = info[i];
  }

 private:
  // The OTP row's image (both families' chips have the area) is written as
  // its area after the regions.
  static void TakeOtp(ProgramRequest& r) {
    if (std::optional<std::vector<uint8_t>> otp = TakeImageBytes(r.images, kRegionOtp))
      AddJozrekGroupOtp(*otp, r.options);
  }
  bool security_ = false;
  bool reconnect_ = false;
};

FamilyHooks GroupHooks(bool krivax) {
  FamilyHooks h;
  h.shapeOptions = ShapeJozrekOptions;
  // With APROM bank 1 chosen, a Krivax APROM splits into its two banks.
  h.jobLayout = [](const FamilyDescription&, const ChipLayout& chip, const FamilyJob& job) {
    ChipLayout split;
    const bool bank1 =
        std::any_of(job.regions.begin(), job.regions.end(), [](const JobRegion& r) { return r.kind == kRegionAprom1; });
    return WithOtpForJob(bank1 && KrivaxBankLayout(chip, split) ? split : chip, job, kJozrekGroupOtpBase,
                         kJozrekGroupOtpSize);
  };
  h.shapeRequest = [krivax](const ChipLayout& layout, const FamilyJob& job, ProgramRequest& r) {
    // A write run lets the chip go reset in a batch, on a chip without secure
    // access, and on a Krivax chip whose settings it wrote (the chip takes
    // them at its reset).
    const bool chipSetting = job.chipSetting || job.config.has_value();
    if (r.options.program && (r.options.batch || layout.nonSecureOnly || (krivax && chipSetting)))
      r.options.resetAfter = true;
    if (layout.nonSecureOnly) {
      // Without secure access the chip is erased page by page (the adapter's
      // whole-chip erase is the secure side's), and its CONFIG words are the
      // secure side's: the chip settings write only their records.
      r.options.partialErase = true;
      r.options.config.reset();
    }
    for (RegionImage& image : r.images) PlaceNonSecureImage(layout, image);
    if (const JozrekJob* j = std::any_cast<JozrekJob>(&job.family); j && j->boundary)
      AddKrivaxDataScrambling(j->scrambling, j->scramblingKey, r.options);
  };
  if (krivax)
    // The Data Flash the connect reads back shows the bytes the user wrote:
    // with data scrambling on, the chip's scrambler takes the key and is
    // switched on around the reads, and off again after them.
    h.wholeReadAround = [](const CAppConfig_All& c) {
      std::vector<FamilyDescription::ReadAroundWord> words;
      if (!c.krivax_data_scrambling_enable) return words;
      words.push_back({kRegionDataFlash, kKrivaxScramblingKey, c.krivax_data_scrambling_key, std::nullopt});
      words.push_back({kRegionDataFlash, kKrivaxScramblingControl, 1u, 0u});
      return words;
    };
  h.run = [] { return std::make_unique<JozrekGroupRun>(); };
  // Without secure access a project carries the non-secure APROM alone.
  h.project.secureOnlyRegions = {kRegionAprom, kRegionAprom1, kRegionLdrom, kRegionDataFlash, kRegionOtp};
  return h;
}

// The map of the pages the run programs: the secure APROM and the non-secure
// image placed in one image of the flash, each side of the boundary mapped on
// its own, so the non-secure pages before that image's data stay unused.
bool JozrekPlacedPageMap(const ChipLayout& chip, const std::vector<PlacedImage>& placed, PageMap& map) {
  const uint32_t flashSize = chip.record.flashSize;
  if (!flashSize) return false;
  const RegionLayout* ns = chip.Find(kRegionApromNs);
  const uint32_t boundary = ns ? ns->base & ~kNonSecureAlias : flashSize;
  std::vector<uint8_t> whole(flashSize, 0xFF);
  bool secure = false, nonSecure = false;
  for (const PlacedImage& p : placed) {
    if (p.kind != kRegionAprom && p.kind != kRegionApromNs) continue;
    (p.kind == kRegionAprom ? secure : nonSecure) = true;
    for (const ImageSegment& s : p.segments) {
      const uint32_t at = s.address & ~kNonSecureAlias;
      if (at >= whole.size()) continue;
      std::copy_n(s.bytes.begin(), std::min<size_t>(s.bytes.size(), whole.size() - at), whole.begin() + at);
    }
  }
  if (!secure && !nonSecure) return false;
  JozrekPageMapPasses(whole, boundary, secure, nonSecure, map, Random32);
  return true;
}

}  // namespace

void UseJozrekSecurityRecords(ProgramRules& r) {
  r.areasLast = true;
  r.adjust = [](ProgramPlan& plan, const ProgramOptions& o) {
    AddJozrekXomPlan(plan, o);
    AddKpromPageErase(plan, o);
    AddKpromCheck(plan, o);
    AddKpromEraseOnly(plan, o);
    KeepConfigBlankCheckForChipSettings(plan, o);
    DropKeyGuardMark(plan);
  };
  r.familyStep = [](int id, StepContext& c) {
    if (id == kKpromBlankStep) return CheckKpromErased(c);
    if (id != kKpromCheckStep && id != kKpromReadStep) throw CICEException("The family has no such program step.", 1);
    ReadKpromState(c, id == kKpromCheckStep);
  };
}

const JozrekGroup& JozrekFamilyGroup() { return kJozrek; }
const JozrekGroup& KrivaxFamilyGroup() { return kKrivax; }

std::span<const RegionRow> JozrekRegions() { return kJozrekRegions; }
std::span<const RegionRow> KrivaxRegions() { return kKrivaxRegions; }
FamilyDescription JozrekSeriesDescription(uint32_t) { return JozrekGroupDescription(kJozrek); }
FamilyDescription KrivaxSeriesDescription(uint32_t) { return JozrekGroupDescription(kKrivax); }
FamilyHooks JozrekHooks(uint32_t) {
  FamilyHooks h = GroupHooks(false);
  // An adapter lost while the window opens it, reads its data or waits for a
  // chip is sought again without a word; a batch ends disconnected instead. A
  // round that finds no chip drops a whole read asked for meanwhile.
  h.lostAdapterSoughtQuietly = true;
  h.lostAdapterQuietlyEndsBatch = true;
  h.unknownProbeDropsRead = true;
  // A whole-chip erase done is told on standard output too.
  h.eraseDoneOnStandardOutput = true;
  // The chip settings (the XOM, boundary, KPROM and lock records) and the
  // secure-boot key are written by the window's run alone.
  h.windowOnlyChoices = {{"Chip Setting (XOM, boundary, KPROM, lock)", &CAppConfig_All::jozrek_program_chipsetting},
                         {"Secure Key", &CAppConfig_All::jozrek_program_securekey}};
  h.planOffline = [](const OfflineBuild& b) { return PlanJozrekGroupJob(kJozrek, b); };
  return h;
}
FamilyHooks KrivaxHooks(uint32_t) {
  FamilyHooks h = GroupHooks(true);
  // An adapter lost while the window opens it, reads its data or waits for a
  // chip is sought again without a word; a batch ends disconnected instead. A
  // round that finds no chip drops a whole read asked for meanwhile.
  h.lostAdapterSoughtQuietly = true;
  h.lostAdapterQuietlyEndsBatch = true;
  h.unknownProbeDropsRead = true;
  // A whole-chip erase done is told on standard output too.
  h.eraseDoneOnStandardOutput = true;
  // The chip settings (the XOM, life-cycle, DPM and boundary records) and the
  // key store are written by the window's run alone.
  h.windowOnlyChoices = {{"Chip Setting (XOM, life-cycle, DPM, boundary)", &CAppConfig_All::jozrek_program_chipsetting},
                         {"Key Store", &CAppConfig_All::jozrek_program_securekey}};
  h.planOffline = [](const OfflineBuild& b) { return PlanJozrekGroupJob(kKrivax, b); };
  // A Krivax project keeps offline mode (under the exported password); the
  // options it cannot carry refuse the export.
  h.project.keepsOfflineMode = true;
  // The whole-chip erase is for a chip in one of its first two life-cycle
  // stages: a Deployed or RMA chip keeps its flash (the window offers the
  // erase of such a chip neither from its menu nor after a failed connect).
  h.eraseChipRefusal = [](const ChipLayout& chip) -> std::string {
    const uint32_t stage = chip.dpm.plmStage & 7u;
    if (stage <= 1) return {};
    return "Erase Whole Target Chip is not allowed: the chip is in life-cycle stage " + std::to_string(stage) +
           " (only stages 0 and 1 allow it).";
  };
  return h;
}
const FamilyKeys& JozrekKeys(uint32_t) { return kJozrekKeys; }
const FamilyKeys& KrivaxKeys(uint32_t) { return kKrivaxKeys; }
std::span<const VariantAlgorithms> JozrekVariants(uint32_t) { return kJozrekVariants; }
std::span<const VariantAlgorithms> KrivaxVariants(uint32_t) { return kKrivaxVariants; }

const OfflineFamilyTable& JozrekOfflineTable() {
  static const OfflineFamilyTable table = MakeOfflineTable(&kJozrek);
  return table;
}
const OfflineFamilyTable& KrivaxOfflineTable() {
  static const OfflineFamilyTable table = MakeOfflineTable(&kKrivax);
  return table;
}

void ShapeJozrekOptions(const ChipLayout& chip, OptionsShown& o) {
  const uint32_t flash = chip.record.flashSize;
  if (chip.productId == 0 || flash < 4) return;
  const uint64_t last = flash - 4;
  if (chip.Find(kRegionAprom)) {
    // The word goes into the flash or the LDROM's first 4 KB.
    const bool ldrom = o.snAddress >= 0x100000u && o.snAddress <= 0x100FFCu;
    if (o.snAddress > last && !ldrom) o.snAddress = kJozrekSnAddressShown;
    return;
  }
  // Without secure access only the non-secure flash, by its non-secure
  // addresses; the chip is reset after programming and erased page by page.
  const RegionLayout* ns = chip.Find(kRegionApromNs);
  const uint64_t limit = last | kNonSecureAlias, from = (ns ? ns->base : flash) | kNonSecureAlias;
  if (o.snAddress < from || o.snAddress > limit) o.snAddress = static_cast<uint32_t>(limit);
  o.resetAfter = true;
  o.partialErase = true;
}

std::string JozrekSerialNumberRefusal(uint32_t s, const ChipLayout& chip) {
  const uint32_t flash = chip.record.flashSize;
  // Before any chip was read the part has no window the number could lie in.
  if (flash < 4) return QFLOW_TEXT(IDS_SN_EXCEED_AP_LD);
  const uint64_t last = flash - 4;
  bool inside = false;
  if (const RegionLayout* ns = chip.Find(kRegionApromNs); ns && (ns->base & kNonSecureAlias)) {
    // Without secure access the chip's regions are its non-secure ones.
    inside = s >= ns->base && s <= (last | kNonSecureAlias);
  } else {
    const RegionLayout* ldrom = chip.Find(kRegionLdrom);
    inside =
        s <= last || (ldrom && ldrom->size >= 4 && s >= ldrom->base && s <= uint64_t(ldrom->base) + ldrom->size - 4);
  }
  return inside ? std::string() : QFLOW_TEXT(IDS_SN_EXCEED_AP_LD);
}

bool SecureDebugAccess(CICE& ice) { return (ice.ReadMemWord(kDhcsr, false) & kSecureDebugBit) != 0; }

ChipLayout JozrekLayoutAtBoundary(const ChipLayout& chip, uint32_t boundary, bool secureAccess) {
  ChipFlashInfo record{};
  if (!DecodeChipInfo_Jozrek(chip.productId, chip.partCode, boundary, secureAccess ? 1 : 0, 0, 0, &record))
    QFLOW_FAIL(IDS_UNKNOWN_DID);
  ChipLayout layout = chip;
  layout.record = record;
  JozrekLayoutFromRecord(record, layout);
  return layout;
}

void JozrekLayoutFromRecord(const ChipFlashInfo& record, ChipLayout& layout) {
  const uint32_t page = record.pageSize ? record.pageSize : 2048;
  layout.regions = {
      {kRegionAprom, record.aprom.base, record.aprom.size, page},
      {kRegionAprom1, record.apromBank1.base, record.apromBank1.size, page},
      {kRegionApromNs, record.apromNs.base, record.apromNs.size, page},
      {kRegionApromNs1, record.apromNsBank1.base, record.apromNsBank1.size, page},
      {kRegionLdrom, record.ldrom.base, record.ldrom.size, page},
      {kRegionDataFlash, record.dataFlash.base, record.dataFlash.size, page},
      {kRegionConfig, record.config.base, record.config.size, page},
  };
  // A part without a second bank, or whose flash the boundary leaves whole
  // secure, has no region there.
  for (RegionLayout& r : layout.regions)
    if (r.size == 0) r.base = kNoAddress;
}

bool KrivaxLayout(const ChipLayout& chip, uint32_t boundaryWord, bool bank1, ChipLayout& out) {
  const bool known = boundaryWord != 0xFFFFFFFFu;
  const bool mirror = known && (boundaryWord & kKrivaxMirrorBoundary) != 0;
  const uint32_t boundary = known ? boundaryWord & ~kKrivaxMirrorBoundary : boundaryWord;
  ChipFlashInfo record{};
  if (LookupPartInfoTZ(chip.productId, chip.partCode, boundary, 0xFFFFFFFFu, true, mirror, bank1, false, &record) != 0)
    return false;
  // The family's flash is programmed in 2 KB pages, as the decoder gives it.
  record.pageExp = 11;
  record.pageSize = 2048;
  ChipLayout laid = chip;
  laid.record = record;
  JozrekLayoutFromRecord(record, laid);
  out = std::move(laid);
  return true;
}

uint32_t KrivaxBoundaryWord(const ChipLayout& layout) {
  const RegionLayout* ns = layout.Find(kRegionApromNs);
  if (!ns || !ns->Present() || ns->base >= layout.record.flashSize) return 0xFFFFFFFFu;
  const RegionLayout* ns1 = layout.Find(kRegionApromNs1);
  return ns->base | (ns1 && ns1->Present() ? kKrivaxMirrorBoundary : 0u);
}

bool KrivaxBankLayout(const ChipLayout& chip, ChipLayout& out) {
  const RegionLayout* bank1 = chip.Find(kRegionAprom1);
  if (chip.productId == 0 || !chip.Find(kRegionAprom) || (bank1 && bank1->Present())) return false;
  ChipLayout split;
  if (!KrivaxLayout(chip, KrivaxBoundaryWord(chip), true, split)) return false;
  const RegionLayout* aprom1 = split.Find(kRegionAprom1);
  if (!aprom1 || !aprom1->Present()) return false;
  out = std::move(split);
  return true;
}

IdentifyRecipe JozrekGroupRecipe(const JozrekGroup& g) {
  IdentifyRecipe r;
  r.prepare = [](CICE& ice, ChipLayout& out) -> std::optional<IdentifyResult> {
    out.nonSecureOnly = !SecureDebugAccess(ice);
    return std::nullopt;
  };
  r.productIdAddress = [](const ChipLayout& out) { return out.nonSecureOnly ? 0x50000000u : 0x40000000u; };
  r.openController = [](CICE& ice, const FamilyDescription&, const ChipLayout& out) {
    auto* target = dynamic_cast<GroupTarget*>(&ice);
    if (!target) throw CICEException("The adapter object is not one of the Jozrek group.", 1);
    auto flash = std::make_shared<CFlash_Jozrek<GroupTarget>>(target, !out.nonSecureOnly);
    ChipIdReader reader = IspIdReader(flash);
    reader.partCode = [f = flash.get()] { return f->ReadDeviceId(); };
    return reader;
  };
  // A customer id that is no plain part id: the link is not to be trusted.
  r.uniqueIds = UniqueIdsStep::BeforeDecode;
  r.trustCustomerId = true;
  // The family first: the other family keeps its boundary word elsewhere.
  // The boundary word's page is the secure side's; without secure access the
  // chip shows the boundary in its register.
  r.decode = [&g](CICE& ice, const FamilyDescription&, const ChipIdReader* reader, const ChipLayout& ids,
                  const std::array<uint32_t, 2>* config, ChipFlashInfo& record) {
    const bool secure = !ids.nonSecureOnly;
    const uint32_t boundary = !config  ? 0xFFFFFFFFu
                              : secure ? reader->word(g.boundaryWord)
                                       : ice.ReadMemWord(kKrivaxNsBoundary, false);
    return DecodeChipInfo_Jozrek(ids.productId, ids.partCode, boundary, secure ? 1 : 0, 0, 0, &record) != nullptr;
  };
  r.belongs = [&g](const ChipFlashInfo& record) {
    return record.seriesName && std::strcmp(record.seriesName, g.family) == 0;
  };
  r.configFromRecord = true;
  r.configWords = 0;
  // The CONFIG words are the secure side's: erased without secure access.
  r.afterConfig = [](CICE&, const FamilyDescription&, const ChipIdReader& reader, const ChipFlashInfo&,
                     ChipLayout& out) {
    if (out.nonSecureOnly) {
      out.config = {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu};
      return;
    }
    for (uint32_t i = 0; i < 4; ++i) out.config[i] = reader.word(kConfigBase + 4 * i);
  };
  r.secondDecodeRequired = true;
  r.take = [&g](CICE& ice, const FamilyDescription&, const ChipIdReader*, ChipFlashInfo& record, ChipLayout& out) {
    const bool secure = !out.nonSecureOnly;
    // Without secure access the algorithms keep the RAM the connect found.
    if (secure) out.ramSize = record.ramSize;
    out.record = record;
    JozrekLayoutFromRecord(record, out);
    if (!secure) {
      // Without secure access only the non-secure APROM is there, by its
      // non-secure addresses.
      for (RegionLayout& region : out.regions) {
        if (region.kind == kRegionApromNs || region.kind == kRegionApromNs1) {
          if (region.Present()) region.base |= kNonSecureAlias;
        } else {
          region.base = kNoAddress;
          region.size = 0;
        }
      }
    }
    // The Krivax chips tell their protection to the debugger directly.
    if (&g == &kKrivax) ReadKrivaxChipState(ice, secure, out);
  };
  return r;
}

IdentifyResult IdentifyJozrekGroupChip(CICE& ice, const JozrekGroup& g, ChipLayout& out) {
  return RunIdentify(ice, FamilyDescription{}, JozrekGroupRecipe(g), out);
}

std::vector<XomSpan> JozrekXomSpans(const std::array<uint32_t, 4>& words) {
  std::vector<XomSpan> spans;
  for (uint32_t i = 0; i < 4; ++i) {
    const uint32_t w = words[i];
    if (w == 0 || w == 1) continue;
    spans.push_back({i, w >> 8, (w & 0xFFu) * kXomPage});
  }
  return spans;
}

uint32_t JozrekChipInfoBlock(const ChipLayout& chip, Algorithms& a) {
  return chip.nonSecureOnly ? chip.ramBase - kNonSecureRamBlock : a.flash->GetBufferAddress();
}

std::vector<uint32_t> ReadJozrekChipInfo(CICE& ice, Algorithms& a, ChipLayout& out) {
  const uint32_t block = JozrekChipInfoBlock(out, a);
  if (a.flash->Init(block, 0, 4) != 0) QFLOW_FAIL(IDS_NO_LINK, 0);
  std::vector<uint32_t> w(kJozrekChipInfoWords);
  for (uint32_t i = 0; i < kJozrekChipInfoWords; ++i) w[i] = ice.ReadMemWord(block + 4 * i, false);
  out.productId = w[0];
  out.partCode = w[1];
  out.uid = {w[2], w[3], w[4]};
  out.ucid = {w[16], w[17], w[18], w[19]};
  return w;
}

AlgorithmPlace PlaceJozrekAlgorithms(CICE& ice) {
  if (SecureDebugAccess(ice)) return {};
  uint32_t base = 0, size = 0;
  ice.ProbeRamRange(kNonSecureRamStart, kNonSecureRamSpan, kNonSecureRamStep, &base, &size);
  AlgorithmPlace p{false, kJozrekNonSecureVariant, 0, 0, {}};
  if (size <= kNonSecureRamBlock) {
    p.refusal = "No Non-Secure RAM!";
    return p;
  }
  p.ramBase = base + kNonSecureRamBlock;
  p.ramSize = size - kNonSecureRamBlock;
  return p;
}

AlgorithmPlace PlaceKrivaxAlgorithms(CICE& ice) {
  if (SecureDebugAccess(ice)) return {};
  // The first run of non-secure blocks.
  const uint32_t mask = ice.ReadMemWord(kKrivaxNsRamMask, false);
  uint32_t base = kNonSecureRamStart, size = 0;
  for (uint32_t bit = 0; bit < 32; ++bit) {
    if (mask & (1u << bit))
      size += kKrivaxNsRamBlock;
    else if (size)
      break;
    else
      base += kKrivaxNsRamBlock;
  }
  AlgorithmPlace p{false, kJozrekNonSecureVariant, base, size, {}};
  if (size == 0) p.refusal = "No Non-Secure RAM!";
  return p;
}

IdentifyRecipe JozrekAlgorithmRecipe(const JozrekGroup& g) {
  IdentifyRecipe r;
  r.prepare = [](CICE& ice, ChipLayout&) -> std::optional<IdentifyResult> {
    if (!dynamic_cast<GroupTarget*>(&ice)) throw CICEException("The adapter object is not one of the Jozrek group.", 1);
    return std::nullopt;
  };
  r.readInfoBlock = ReadJozrekChipInfo;
  r.checkInfo = [](CICE&, ChipLayout& out) -> std::optional<IdentifyResult> {
    std::vector<uint32_t>& w = out.chipInfo;
    // The non-secure side shows an active region of the secure flash only as
    // active.
    if (out.nonSecureOnly) {
      for (uint32_t i = 8; i < 12; ++i)
        if ((w[i] >> 16) == 0xF0F0u) w[i] = 1;
      return std::nullopt;
    }
    // The boot ROM decides what the chip takes beside its regions (the
    // information block or the KaBL2 information): a chip with another one is
    // not programmed by guesswork.
    if (w[kJozrekBootRomInfoWord] != kJozrekNewBootRom && w[kJozrekBootRomInfoWord] != kJozrekOldBootRom)
      QFLOW_FAIL(IDS_UNKNOWN_TARGET, 1);
    if (!IsPlainPartId(w[19])) return IdentifyResult{Identity::LinkRefused, {}};
    return std::nullopt;
  };
  // The family first, then the part with the flash the chip reports.
  r.decode = [&g](CICE&, const FamilyDescription&, const ChipIdReader*, const ChipLayout& ids,
                  const std::array<uint32_t, 2>*, ChipFlashInfo& record) {
    const std::vector<uint32_t>& w = ids.chipInfo;
    const int secure = ids.nonSecureOnly ? 0 : 1;
    if (!DecodeChipInfo_Jozrek(w[0], w[1], 0xFFFFFFFFu, secure, 0, 0, &record)) return false;
    if (!record.seriesName || std::strcmp(record.seriesName, g.family) != 0) return true;
    return DecodeChipInfo_Jozrek(w[0], w[1], w[5], secure, 0, 0, &record) != nullptr;
  };
  r.belongs = [&g](const ChipFlashInfo& record) {
    return record.seriesName && std::strcmp(record.seriesName, g.family) == 0;
  };
  r.take = [](CICE& ice, const FamilyDescription&, const ChipIdReader*, ChipFlashInfo& record, ChipLayout& out) {
    const std::vector<uint32_t>& w = out.chipInfo;
    out.record = record;
    if (out.nonSecureOnly) {
      // Only the non-secure APROM is there, by its non-secure addresses; the
      // algorithms keep the RAM the connect found.
      out.config = {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu};
      JozrekLayoutFromRecord(record, out);
      for (RegionLayout& region : out.regions) {
        if (region.kind == kRegionApromNs && region.Present()) {
          region.base |= kNonSecureAlias;
        } else {
          region.base = kNoAddress;
          region.size = 0;
        }
      }
      out.xom.clear();
      return;
    }
    // CONFIG0 and CONFIG3 come with the block; the two between from the controller.
    CFlash_Jozrek<GroupTarget> flash(dynamic_cast<GroupTarget*>(&ice), true);
    out.config = {w[12], flash.IspCommand(ISP_CMD_READ, kConfigBase + 4),
                  flash.IspCommand(ISP_CMD_READ, kConfigBase + 8), w[15]};
    out.ramSize = record.ramSize;
    JozrekLayoutFromRecord(record, out);
    out.xom = JozrekXomSpans({w[8], w[9], w[10], w[11]});
  };
  return r;
}

FamilyDescription JozrekGroupDescription(const JozrekGroup& group) {
  const JozrekGroup* g = &group;
  const drivers::FamilyTraits& facts = drivers::FamilyTraitsOf(g->family);
  FamilyDescription d;
  d.family = g->family;
  d.settingsPrefix = "jozrek_";
  d.chipType = facts.chipType;
  d.peripheralBase = facts.peripheralBase;
  d.controllerOffset = 0xC000u;
  d.cpuParts = {0xD200u};
  d.foreignCoreText = IDS_UNKNOWN_DEVICE_M23;
  d.foreignCoreName = "IDS_UNKNOWN_DEVICE_M23";
  // A chip of another core is a failed connect, answered with the question
  // that follows the group's other failures.
  d.foreignCoreAsks = true;
  d.probeReset = g->probeReset;
  // A Jozrek chip silent after the first look is held in reset once more at
  // the lowest clock, and when it answers so the clocks are searched again
  // from the top with the first look's reset; a Krivax chip gets no second look.
  if (g == &kJozrek || g == &kKrivax) {
    d.probeHeldInReset = g == &kJozrek;
    d.heldProbeReset = {1, 2, 0, 0};
    d.heldProbeSearches = true;
    d.heldSearchTakesProbeReset = true;
  }
  d.connectReset = g->connectReset;
  d.identifyReset = {0, 0, 0, 0};
  d.algorithmReset = {2, 0, 0, 0};
  d.watchdogWrites = g->setUp;
  d.unlockForAlgorithm = true;
  // The flash algorithm keeps its chip-information block and request block in
  // a reserved area of 100 bytes; the random algorithm needs the usual 36.
  d.reservedSize = 36;
  d.flashReservedSize = 100;
  d.scrambled = true;
  UseIdentifyRecipe(d, JozrekGroupRecipe(*g));
  // The connect has no CONFIG lock test: the chips' CONFIG words hold no lock
  // bit. A Jozrek chip locks through the region-lock words its image writes
  // into the information flash, a Krivax chip through its debug protection
  // and life-cycle stage; a chip locked so refuses the connect itself.
  d.isLocked = [](const std::array<uint32_t, 4>&) { return false; };
  ProgramRules& r = d.program;
  r.texts = kTexts;
  r.configWords = 4;
  r.chipEraseLeaves = {};
  // The Jozrek chips' KPROM key guards their flash (the Krivax chips have
  // none), and their security records come after the regions, checked.
  // Without secure access the system registers show only in their non-secure
  // view, and the algorithms run from the non-secure RAM.
  d.locateSystem = [base = d.peripheralBase](CICE& ice) {
    return base + (SecureDebugAccess(ice) ? 0u : kNonSecureAlias);
  };
  // The RAM window the algorithms go back into after a forced erase when the
  // chip never told its own (a chip met locked is erased before its record is
  // read): the settings' window, 16 KiB from the start of the RAM, the one the
  // connect loaded the algorithm into. Without it the reload would fail after
  // the erase took, and the erased chip be counted not erased (and erased
  // again, where the erase goes on until it takes).
  d.ramSize = 0x4000;
  if (g == &kJozrek) {
    // The window's forced erase goes round its clocks until the chip is erased
    // or the user stops it; an attempt whose clock the adapter does not take
    // gives way to the next clock.
    d.eraseUntilStopped = true;
    d.eraseClockInAttempt = true;
    // The chip tells its execute-only regions and key status to its algorithm.
    UseIdentifyRecipe(d, JozrekAlgorithmRecipe(*g));
    d.placeAlgorithms = PlaceJozrekAlgorithms;
    UseJozrekSecurityRecords(r);
    // An erase-only run checks the CONFIG words it erased for the chip settings.
    r.blankCheckConfig = true;
    r.pageMap = JozrekPlacedPageMap;
    r.pageMapRegions = {kRegionAprom, kRegionApromNs};
    d.kprom = std::make_shared<KpromGateState>();
    UseKpromGate(r, d.kprom, JozrekKeyNeed);
    r.configSetBits = kJozrekConfigSetBits;
  } else {
    d.placeAlgorithms = PlaceKrivaxAlgorithms;
    // The passwords the chip's protection took live as long as the description.
    d.dpm = std::make_shared<DpmSession>();
    UseKrivaxProgramRules(r, d.dpm);
  }
  if (g == &kKrivax) {
    // The whole-chip erase is tried once, at the link's clock, after a reset
    // of its own.
    d.eraseClocksKHz.clear();
    d.eraseReset = {2, 0, 0, 0};
    // The probe is the family's own reset alone: a chip that does not answer
    // it is looked for again in the next round, not held in reset.
    d.probeHeldInReset = false;
    // The Data Flash scrambler is keyed and switched on around every read of
    // the Data Flash a connect makes, the short one too, and off after it.
    d.readAroundProbe = true;
  }
  return d;
}

bool CheckJozrekOfflineInfoBlock(const JozrekGroup& g, const uint8_t* block) {
  if (!block) return false;
  uint32_t sum = 0;
  for (uint32_t i = 1; i < kOfflineInfoSize / 4; ++i) sum += Word(block, i);
  if (Word(block, 0) != sum || Word(block, 2) != g.formatCode || Word(block, 8) != kOfflineStamp) return false;
  const uint32_t block3 = Word(block, 3) & g.partIdBlockMask;
  if (std::find(g.partIdBlocks.begin(), g.partIdBlocks.end(), block3) == g.partIdBlocks.end()) return false;
  return !g.limitInfoLength || Word(block, 90) <= 16;
}

uint32_t FindOverlappingRange(std::span<const XomEntry> list, uint32_t address, uint32_t length) {
  const uint64_t from = address, to = uint64_t(address) + length;
  for (size_t i = 0; i < list.size() && i < 32; ++i) {
    const uint64_t base = list[i].base, end = base + uint64_t(list[i].pages) * kXomPage;
    if (from < end && base < to) return 1u << i;
  }
  return 0;
}

bool OverlapsChipXom(const std::array<uint32_t, 4>& chipXom, uint32_t address, uint32_t length) {
  const uint64_t from = address & ~kNonSecureAlias, to = from + length;
  for (uint32_t word : chipXom) {
    if (word == 0 || word == 1) continue;
    // The region's start address shifted left by 8, its 2 KiB pages in the low byte.
    const uint64_t base = word >> 8, end = base + uint64_t(word & 0xFFu) * kXomPage;
    if (from < end && base < to) return true;
  }
  return false;
}

KrivaxBoundaryPlan DecideKrivaxBoundary(const KrivaxBoundaryInput& in) {
  KrivaxBoundaryPlan p;
  p.boundary = in.currentNsBase;
  p.mirror = in.currentMirror;
  p.wholeChipErase = in.secureAccess && !in.partialErase;
  if (!(in.secureAccess && in.programChipSetting && in.nsBaseWrite)) {
    // A whole-chip erase clears the boundary word too; a run that then writes
    // the images where the chip's boundary put them writes the word back, or
    // the chip would take its non-secure images as secure ones.
    if (p.wholeChipErase && in.erase && in.write && in.chipBoundary != 0xFFFFFFFFu) p.nscba = in.chipBoundary;
    return p;
  }
  const uint32_t requested = in.nsBaseAddress | (in.mirrorBoundary ? kKrivaxMirrorBoundary : 0u);
  const bool chipHasOne = in.chipBoundary != 0xFFFFFFFFu;
  const bool sameOnChip = in.write && in.chipBoundary == requested;
  if (chipHasOne && !sameOnChip) {
    if (in.plmStage != 0 && in.plmStage != 1) throw CICEException("NSCBA has been Written", 1);
    p.wholeChipErase = true;
    // Without Erase the chip keeps its boundary: the new one could not be written.
    if (!in.erase) QFLOW_FAIL(IDS_NSCBA_NEEDS_ERASE, 1);
  }
  if (sameOnChip && !p.wholeChipErase) return p;
  if (in.write) {
    p.boundary = in.nsBaseAddress;
    p.mirror = in.mirrorBoundary;
    // Written on a chip without one, or on one this operation erases whole.
    if (!chipHasOne || (p.wholeChipErase && in.erase)) p.nscba = requested;
  } else if (p.wholeChipErase) {
    p.boundary = in.flashSize;
    p.mirror = false;
  }
  return p;
}

}  // namespace quillon::flows
