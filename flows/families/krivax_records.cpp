#include "flows/families/krivax_records.hpp"

#include <algorithm>
#include <cstdio>
#include <variant>

#include "flows/dpm_session.hpp"
#include "flows/families/jozrek_krivax.hpp"
#include "flows/families/jozrek_records.hpp"
#include "flows/flow_texts.hpp"
#include "flows/key_store.hpp"
#include "flows/families/krivax_keys.hpp"
#include "flows/plan_executor.hpp"
#include "flows/region_transfer.hpp"
#include "flows/xom_plan.hpp"
#include "platform/text/string_ids.hpp"

namespace quillon::flows {
namespace {

constexpr uint32_t kNscbaWord = 0x00210800u;
constexpr uint32_t kXomRecords = 0x00200000u;
constexpr uint32_t kDpmRecord = 0x00610000u;
constexpr uint32_t kPlmRecord = 0x00610800u;
// DPM status: bits 8-10 all set, the side takes no new password; bit 16, the
// side is closed.
constexpr uint32_t kDpmPasswordsUsed = 0x700u, kDpmClosed = 0x10000u;

constexpr uint32_t kRegisterAlias = 0x10000000u;
constexpr uint32_t kXomRegions = 0x4000C0D0u, kXomStatus = 0x4000C0E0u;
constexpr uint32_t kDpmSecureState = 0x4002F604u, kDpmNsState = 0x4002F654u, kPlmState = 0x4002F704u;
constexpr uint32_t kXomPage = 2048;
// The secure side's state as a debugger without secure access must take it:
// locked.
constexpr uint32_t kSecureStateUnseen = 0x20000u;

void Put(std::vector<uint8_t>& out, uint32_t w) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(w >> (8 * i)));
}

constexpr uint32_t kOtpBase = kJozrekGroupOtpBase, kOtpSize = kJozrekGroupOtpSize;
// The flash controller's Data Flash scrambling: its key, and its switch.
constexpr uint32_t kScramblingKey = 0x4000C10Cu, kScramblingControl = 0x4000C100u;
constexpr uint32_t kKeyStoreRecords = 0x40035000u;
constexpr uint32_t kRotpk256Meta = 0x80040610u, kRotpk521Meta = 0x80050614u;
constexpr uint32_t kNoMeta = 0xFFFFFFFFu;
// The execute-only regions go whole by the algorithm's list erase (function 1),
// a region taking its pages plus 2 time-out units.
constexpr XomEraseRule kKrivaxXomErase{1, 1, 2, 2048};
// Family steps: the protection opened again; the key store's slots checked
// (low byte: the slots the records wrote).
constexpr int kDpmUnlockStep = 0x220;
constexpr int kConfigErasedStep = 0x221;
constexpr int kKeyStoreCheckStep = 0x7D00;
// The reset the protection is opened after: the debugger holds the core.
constexpr ResetRequest kDpmUnlockReset{5, 0, 1, 0};

[[noreturn]] void Refuse(const char* text) { throw CICEException(text, 1); }

void CheckKeyStoreWrite(const KrivaxKeyStoreWrite& k, const ChipLayout& chip) {
  const uint32_t f = k.word;
  const ChipFlashInfo& part = chip.record;
  if (f & kKsRotpk) {
    if ((f & kKsRotpkP521) && part.keyMeta521 == kNoMeta)
      Refuse("This Part No. cannot support P-521 ROTPK programmimg!");
    const size_t need = (f & kKsRotpkP521) ? 160 : 64;
    // A 64-byte key marked P-521 would leave the five slots' records short.
    if (k.rotpk.size() != need) QFLOW_FAIL(IDS_INVALID_SECURE_KEY_FILE, 1);
  }
  if (f & kKsOtpKeys)
    for (uint32_t i = 0; i < part.keyMetaSlots && i < 8; ++i) {
      if (!(k.otp.slots & (1u << i))) continue;
      const uint32_t m = k.otp.meta[i];
      if (m != part.keyMeta256 && !(part.keyMeta521 != kNoMeta && m == part.keyMeta521))
        Refuse("Incorrect OTP Key MetaData!");
    }
  const uint32_t used = f & chip.keyStoreStatus & 0xFFu;
  for (uint32_t i = 0; i < 8; ++i)
    if (used & (1u << i)) {
      char text[48];
      std::snprintf(text, sizeof text, "OTP Key %u has been Used!", i);
      Refuse(text);
    }
}

// Inserts the protection's opening before each algorithm load that follows a
// region erase (the erase ends with the chip's reset), and first of all.
void AddDpmUnlocks(ProgramPlan& plan) {
  auto& steps = plan.steps;
  for (size_t i = 1; i < steps.size(); ++i) {
    const auto* e = std::get_if<step::Erase>(&steps[i - 1]);
    if (e && e->function && std::holds_alternative<step::LoadAlgorithm>(steps[i]))
      steps.insert(steps.begin() + static_cast<std::ptrdiff_t>(i++), step::Family{kDpmUnlockStep, "DPM unlock"});
  }
  steps.insert(steps.begin(), step::Family{kDpmUnlockStep, "DPM unlock"});
}

void AddKeyStoreCheck(ProgramPlan& plan, uint32_t slots) {
  size_t last = 0;
  for (size_t i = 0; i < plan.steps.size(); ++i)
    if (const auto* p = std::get_if<step::Program>(&plan.steps[i]);
        p && p->kind == kRegionArea && p->name.rfind(kKrivaxKeyStoreArea, 0) == 0)
      last = i + 1;
  if (last)
    plan.steps.insert(plan.steps.begin() + static_cast<std::ptrdiff_t>(last),
                      step::Family{kKeyStoreCheckStep | static_cast<int>(slots & 0xFFu), "key store check"});
}

void CheckKeyStoreSlots(StepContext& c, uint32_t slots) {
  const uint32_t held = StartKeyStore(c.ice, kKrivaxKeyStore);
  c.layout.keyStoreStatus = held;
  for (uint32_t i = 0; i < 8; ++i)
    if ((slots & (1u << i)) && !(held & (1u << i)))
      throw CICEException(TextWithNumber(IDS_FAILED_TO_WRITE_KEY_STORE, "IDS_FAILED_TO_WRITE_KEY_STORE", i), 1);
}

}  // namespace

KrivaxBoundarySettings KrivaxBoundaryFromSettings(const CAppConfig_All& c) {
  return {c.jozrek_program_chipsetting, c.jozrek_nonsecure_base_write, c.jozrek_mirror_boundary,
          c.jozrek_nonsecure_base_address, c.jozrek_program_aprom_bank1};
}

void AddKrivaxBoundary(const KrivaxBoundarySettings& s, ChipLayout& layout, ProgramOptions& o) {
  const uint32_t flash = layout.record.flashSize;
  const uint32_t chipWord = KrivaxBoundaryWord(layout);
  const bool hasBoundary = chipWord != 0xFFFFFFFFu;
  KrivaxBoundaryInput in;
  in.secureAccess = layout.Find(kRegionAprom) != nullptr;
  in.partialErase = o.partialErase;
  in.erase = o.erase;
  in.write = o.program;
  in.programChipSetting = s.chipSetting;
  in.nsBaseWrite = s.nsBaseWrite;
  in.mirrorBoundary = s.mirror;
  in.nsBaseAddress = s.nsBase;
  in.chipBoundary = chipWord;
  in.currentNsBase = hasBoundary ? chipWord & ~kKrivaxMirrorBoundary : flash;
  in.currentMirror = hasBoundary && (chipWord & kKrivaxMirrorBoundary);
  in.flashSize = flash;
  const KrivaxBoundaryPlan plan = DecideKrivaxBoundary(in);
  if (plan.wholeChipErase && o.erase) o.partialErase = false;
  if (plan.nscba) {
    const uint32_t w = *plan.nscba;
    o.areas.push_back({"NSCBA",
                       kNscbaWord,
                       {uint8_t(w), uint8_t(w >> 8), uint8_t(w >> 16), uint8_t(w >> 24)},
                       {IDS_FAILED_TO_VERIFY_CONFIG, "IDS_FAILED_TO_VERIFY_CONFIG"}});
  }
  if (plan.boundary == in.currentNsBase && plan.mirror == in.currentMirror) return;
  // The images go where the new boundary puts the regions.
  const uint32_t word =
      plan.boundary >= flash ? 0xFFFFFFFFu : plan.boundary | (plan.mirror ? kKrivaxMirrorBoundary : 0u);
  if (!KrivaxLayout(layout, word, s.bank1, layout)) QFLOW_FAIL(IDS_UNKNOWN_DID, 1);
}

void ReadKrivaxChipState(CICE& ice, bool secure, ChipLayout& out) {
  const uint32_t alias = secure ? 0u : kRegisterAlias;
  const uint32_t active = ice.ReadMemWord(kXomStatus + alias, false);
  out.xom.clear();
  for (uint32_t i = 0; i < 4; ++i) {
    if (!(active & (1u << i))) continue;
    const uint32_t w = ice.ReadMemWord(kXomRegions + 4 * i + alias, false);
    out.xom.push_back({i, w >> 8, (w & 0xFFu) * kXomPage});
  }
  out.dpm.secure = secure ? ice.ReadMemWord(kDpmSecureState, false) : kSecureStateUnseen;
  out.dpm.nonSecure = ice.ReadMemWord(kDpmNsState + alias, false);
  out.dpm.plmStage = secure ? ice.ReadMemWord(kPlmState, false) & 7u : 0u;
  out.keyStoreStatus = secure ? StartKeyStore(ice, kKrivaxKeyStore) : 0u;
}

KrivaxSecurity KrivaxSecurityFromSettings(const CAppConfig_All& c, bool secureAccess) {
  KrivaxSecurity s;
  s.chipSetting = c.jozrek_program_chipsetting;
  s.secureAccess = secureAccess;
  s.xomFlag = c.jozrek_xom_write_flag;
  s.xom = {c.jozrek_xom_setting0, c.jozrek_xom_setting1, c.jozrek_xom_setting2, c.jozrek_xom_setting3};
  s.secureLock = c.jozrek_secure_region_lock;
  s.secureClose = c.jozrek_secure_region_close;
  s.allLock = c.jozrek_all_region_lock;
  s.allClose = c.jozrek_all_region_close;
  s.dpmsUpdate = c.krivax_dpms_update;
  s.dpmnsUpdate = c.krivax_dpmns_update;
  s.dpmsPassword = {c.krivax_dpms_psw0, c.krivax_dpms_psw1, c.krivax_dpms_psw2, c.krivax_dpms_psw3};
  s.dpmnsPassword = {c.krivax_dpmns_psw0, c.krivax_dpmns_psw1, c.krivax_dpmns_psw2, c.krivax_dpmns_psw3};
  s.plmUpdate = c.krivax_plm_update;
  s.plmStage = c.krivax_plm_stage;
  return s;
}

uint32_t KrivaxDpmRequestFlags(const KrivaxSecurity& s, const KrivaxProtectionState& chip) {
  if (s.allLock) return 0x20000u;
  uint32_t flags = 0;
  if (s.dpmnsUpdate && (chip.nonSecure & kDpmPasswordsUsed) != kDpmPasswordsUsed) flags |= 0x80000u;
  if (s.allClose && !(chip.nonSecure & kDpmClosed)) flags |= 0x10000u;
  if (!s.secureAccess) return flags;
  if (s.secureLock) return flags | 0x2u;
  if (s.dpmsUpdate && (chip.secure & kDpmPasswordsUsed) != kDpmPasswordsUsed) flags |= 0x8u;
  if (s.secureClose && !(chip.secure & kDpmClosed)) flags |= 0x1u;
  return flags;
}

void AddKrivaxSecurity(const KrivaxSecurity& s, const KrivaxProtectionState& chip, ProgramOptions& o) {
  if (!s.chipSetting || !o.program) return;
  const TextRef failed{IDS_FAILED_TO_VERIFY_CONFIG, "IDS_FAILED_TO_VERIFY_CONFIG"};
  const std::vector<uint8_t> xom = JozrekXomRecords(s.xomFlag, s.xom);
  // Each record is filed at its region's own place, which the chip does not show.
  if (!xom.empty()) o.areas.push_back({kJozrekXomArea, kXomRecords, xom, failed, false});
  if (const uint32_t flags = KrivaxDpmRequestFlags(s, chip)) {
    std::vector<uint8_t> record;
    Put(record, flags);
    // A lock of all regions carries no passwords.
    for (uint32_t w : s.dpmsPassword) Put(record, flags & 0x8u ? w : 0u);
    for (uint32_t w : s.dpmnsPassword) Put(record, flags & 0x80000u ? w : 0u);
    o.areas.push_back({"DPM record", kDpmRecord, record, failed, false});
  }
  if (s.secureAccess && s.plmUpdate && s.plmStage > chip.plmStage) {
    std::vector<uint8_t> stage;
    Put(stage, s.plmStage);
    o.areas.push_back({"PLM stage", kPlmRecord, stage, failed, false});
  }
}

bool KrivaxSecurityNeedsReconnect(const KrivaxSecurity& s, const KrivaxProtectionState& chip) {
  if (!s.chipSetting) return false;
  if (s.allLock || s.allClose || (s.dpmnsUpdate && (chip.nonSecure & kDpmClosed))) return true;
  return s.secureAccess &&
         (s.secureLock || s.secureClose || (s.dpmsUpdate && (chip.secure & kDpmClosed)) || s.plmUpdate);
}

void AddJozrekGroupOtp(const std::vector<uint8_t>& otp, ProgramOptions& o) {
  if (otp.size() > kOtpSize) QFLOW_FAIL(IDS_INVALID_OTP_FILE, 1);
  if (otp.empty()) return;
  if (o.compareOnly) {
    // A compare reads the area back as the chip holds it.
    o.compareAreas.push_back({"OTP", kOtpBase, otp, {IDS_FAILED_TO_VERIFY_OTP, "IDS_FAILED_TO_VERIFY_OTP"}});
    return;
  }
  if (!o.program) return;
  std::vector<uint8_t> bytes = otp;
  // Whole words; the padding leaves the OTP bits as they are.
  bytes.resize((bytes.size() + 3) & ~size_t{3}, 0xFF);
  // Written only where blank, and read back as the run verifies: bytes over a
  // written entry would leave both ANDed.
  AreaWrite w{"OTP", kOtpBase, std::move(bytes), {IDS_FAILED_TO_VERIFY_OTP, "IDS_FAILED_TO_VERIFY_OTP"}};
  w.oneTime = true;
  o.areas.push_back(std::move(w));
}

void AddKrivaxDataScrambling(bool enable, uint32_t key, ProgramOptions& o) {
  if (!enable) return;
  o.regionSetUp.push_back({kRegionDataFlash, kScramblingKey, key});
  o.regionSetUp.push_back({kRegionDataFlash, kScramblingControl, 1});
}

void AddKrivaxKeyStore(const KrivaxKeyStoreWrite& k, const ChipLayout& chip, ProgramOptions& o) {
  CheckKeyStoreWrite(k, chip);
  if (!o.program) return;
  const uint32_t f = k.word;
  std::array<uint32_t, 8> meta{};
  std::array<std::array<uint8_t, 32>, 8> keys = KrivaxOtpKeys::Erased();
  if (f & kKsRotpk) {
    std::vector<uint8_t> rotpk = k.rotpk;
    const bool p521 = (f & kKsRotpkP521) != 0;
    if (p521) rotpk[159] = (f & kKsRotpkFlag) ? 1 : 0;
    for (uint32_t i = 0; i < (p521 ? 5u : 2u); ++i) meta[i] = p521 ? kRotpk521Meta : kRotpk256Meta;
    for (size_t b = 0; b < rotpk.size() && b < 8 * 32; ++b) keys[b / 32][b % 32] = rotpk[b];
  }
  if (f & kKsOtpKeys)
    for (uint32_t i = 0; i < 8; ++i)
      if (k.otp.slots & (1u << i)) {
        meta[i] = k.otp.meta[i];
        keys[i] = k.otp.keys[i];
      }
  for (uint32_t i = 0; i < 8; ++i) {
    if (!(f & (1u << i))) continue;
    std::vector<uint8_t> record;
    Put(record, f & 0xFFu);
    Put(record, i << 20 | meta[i]);
    record.insert(record.end(), keys[i].begin(), keys[i].end());
    // The store shows no key back: the check after the records asks it which
    // slots hold one.
    o.areas.push_back({std::string(kKrivaxKeyStoreArea) + " " + std::to_string(i),
                       kKeyStoreRecords,
                       std::move(record),
                       {IDS_FAILED_TO_VERIFY_CONFIG, "IDS_FAILED_TO_VERIFY_CONFIG"},
                       false});
  }
}

// An erase-only run with the chip settings checks the CONFIG page it erased
// after the regions: CONFIG0 and CONFIG3 read erased, or the run fails (a
// page the erase did not clear would otherwise end OK). The window shows the
// words read.
void AddConfigErasedCheck(ProgramPlan& plan, const ProgramOptions& o) {
  if (o.program || !o.erase || !o.verify || !o.config || !plan.layout.Find(kRegionConfig)) return;
  auto& steps = plan.steps;
  const auto at = std::find_if(steps.begin(), steps.end(), [](const Step& s) {
    return std::holds_alternative<step::ChipReset>(s) || std::holds_alternative<step::Release>(s);
  });
  steps.insert(at, step::Family{kConfigErasedStep, "CONFIG erased"});
}

void CheckConfigErased(StepContext& c) {
  const RegionLayout* config = c.plan.layout.Find(kRegionConfig);
  if (!config) QFLOW_FAIL(IDS_FAILED_TO_VERIFY_CONFIG, 1);
  RegionTransfer t(c.ice, *c.a.flash, c.d, c.a.transferKey, c.events);
  std::vector<uint8_t> bytes(16, 0xFF);
  if (!t.ReadRegion(config->base, 16, config->pageSize ? config->pageSize : kXomPage, bytes.data(), {0, 0},
                    ProgressEvent::QuietRead, false, "CONFIG"))
    return;
  std::array<uint32_t, 4> words{};
  for (size_t i = 0; i < 4; ++i)
    words[i] = uint32_t(bytes[4 * i]) | uint32_t(bytes[4 * i + 1]) << 8 | uint32_t(bytes[4 * i + 2]) << 16 |
               uint32_t(bytes[4 * i + 3]) << 24;
  if (words[0] != 0xFFFFFFFFu || words[3] != 0xFFFFFFFFu) QFLOW_FAIL(IDS_FAILED_TO_VERIFY_CONFIG, 1);
  c.layout.config = words;
}

void UseKrivaxProgramRules(ProgramRules& r, std::shared_ptr<DpmSession> dpm) {
  r.areasLast = true;
  r.adjust = [dpm](ProgramPlan& plan, const ProgramOptions& o) {
    std::vector<XomSpan> settings;
    uint32_t slots = 0;
    for (const AreaWrite& a : o.areas) {
      if (a.name == kJozrekXomArea) settings = XomSpansOfRecords(a.bytes, kXomPage);
      if (a.name.rfind(kKrivaxKeyStoreArea, 0) == 0 && a.bytes.size() >= 4) slots = a.bytes[0];
    }
    // A region that holds the serial number's word goes whole with new settings.
    const uint32_t serial = o.serialNumber && !settings.empty()
                                ? FindXomOverlap(plan.layout.xom, o.serialAddress & ~kRegisterAlias, 4)
                                : 0u;
    AddXomPlan(plan, settings, kKrivaxXomErase, serial);
    if (dpm && dpm->AnyOpened()) AddDpmUnlocks(plan);
    AddKeyStoreCheck(plan, slots);
    AddConfigErasedCheck(plan, o);
  };
  r.familyStep = [dpm](int id, StepContext& c) {
    if (id == kDpmUnlockStep) {
      if (dpm) dpm->Unlock(c.ice, kDpmUnlockReset);
      return;
    }
    if (id == kConfigErasedStep) return CheckConfigErased(c);
    if ((id & ~0xFF) == kKeyStoreCheckStep) return CheckKeyStoreSlots(c, static_cast<uint32_t>(id & 0xFF));
    throw CICEException("The family has no such program step.", 1);
  };
}

}  // namespace quillon::flows
