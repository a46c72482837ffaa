#include "flows/families/quzane.hpp"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <thread>

#include "catalogue/chip_texts.hpp"
#include "catalogue/decoders.hpp"
#include "catalogue/part_names.hpp"
#include "catalogue/family_facts.hpp"
#include "catalogue/series.hpp"
#include "flows/families/keycode.hpp"
#include "flows/families/quzane_offline.hpp"
#include "flows/family_job.hpp"
#include "flows/flow_texts.hpp"
#include "flows/plan.hpp"
#include "flows/plan_executor.hpp"
#include "platform/text/safe_format.hpp"
#include "platform/text/string_ids.hpp"

namespace quillon::flows {
namespace {

using C = CAppConfig_All;
constexpr uint32_t kCoreM7 = 0xC270u;
constexpr int kQuzaneFamilyCode = 64;
// The plan's step that waits for the chip to show its new stage.
constexpr int kPlmWaitStep = 0x6400;
constexpr int kResetWaitStep = 0x6401;
constexpr int kQuzaneResetWaitMs = 20;

#define QT(id) \
  TextRef { id, #id }
const std::vector<RegionTexts> kTexts = {
    {kRegionAprom, QT(IDS_ERROR_HEX_OUT_OF_RANGE_APROM), QT(IDS_EXCEED_APROM_BANK0),
     QT(IDS_CAN_NOT_LOAD_I_FLASH_PROGRAMMING), QT(IDS_FAILED_TO_VERIFY_I_FLASH)},
    {kRegionAprom1, QT(IDS_ERROR_HEX_OUT_OF_RANGE_APROM), QT(IDS_EXCEED_APROM_BANK1),
     QT(IDS_CAN_NOT_LOAD_I_FLASH_PROGRAMMING), QT(IDS_FAILED_TO_VERIFY_I_FLASH)},
    {kRegionDataFlash, QT(IDS_ERROR_HEX_OUT_OF_RANGE_NVM), QT(IDS_EXCEED_D_FLASH_BANK0),
     QT(IDS_CAN_NOT_LOAD_D_FLASH_PROGRAMMING), QT(IDS_FAILED_TO_VERIFY_D_FLASH)},
    {kRegionDataFlashBank1, QT(IDS_ERROR_HEX_OUT_OF_RANGE_NVM), QT(IDS_EXCEED_D_FLASH_BANK1),
     QT(IDS_CAN_NOT_LOAD_D_FLASH_PROGRAMMING), QT(IDS_FAILED_TO_VERIFY_D_FLASH)},
    {kRegionOtpOption, QT(IDS_ERROR_HEX_OUT_OF_RANGE_OPTION), QT(IDS_EXCEED_OTPOPTION),
     QT(IDS_CAN_NOT_LOAD_OTPOPTION_PROGRAMMING), QT(IDS_FAILED_TO_VERIFY_OTP_OPTION)},
    {kRegionOtpKey, QT(IDS_ERROR_HEX_OUT_OF_RANGE_KEYAREA), QT(IDS_EXCEED_OTPKEYAREA),
     QT(IDS_CAN_NOT_LOAD_OTPKEYAREA_PROGRAMMING), QT(IDS_FAILED_TO_VERIFY_OTP_KEYAREA)},
};
#undef QT

// The six regions in the family's fixed order; the first bank takes both banks'
// image in the "0+1" choice.
const RegionRow kRegions[] = {
    {kRegionAprom, "APROM BANK0", 0x80000, IDS_CAN_NOT_LOAD_I_FLASH_PROGRAMMING, "IDS_CAN_NOT_LOAD_I_FLASH_PROGRAMMING",
     &C::Pexlor_file_iflash_bank0, &C::Pexlor_program_iflash, true, "<APROM_BANK0>", &C::Pexlor_name_iflash_bank0,
     "APROM"},
    {kRegionAprom1, "APROM BANK1", 0x40000, IDS_CAN_NOT_LOAD_I_FLASH_PROGRAMMING,
     "IDS_CAN_NOT_LOAD_I_FLASH_PROGRAMMING", &C::Pexlor_file_iflash_bank1, &C::Pexlor_program_iflash_bank1, true,
     "<APROM_BANK1>", &C::Pexlor_name_iflash_bank1, "APROM"},
    {kRegionDataFlash, "D-Flash BANK0", 0x4000, IDS_CAN_NOT_LOAD_D_FLASH_PROGRAMMING,
     "IDS_CAN_NOT_LOAD_D_FLASH_PROGRAMMING", &C::Pexlor_file_dflash_bank0, &C::Pexlor_program_dflash, true,
     "<D-Flash0>", &C::Pexlor_name_dflash_bank0, "D-Flash"},
    {kRegionDataFlashBank1, "D-Flash BANK1", 0x4000, IDS_CAN_NOT_LOAD_D_FLASH_PROGRAMMING,
     "IDS_CAN_NOT_LOAD_D_FLASH_PROGRAMMING", &C::Pexlor_file_dflash_bank1, &C::Pexlor_program_dflash_bank1, true,
     "<D-Flash1>", &C::Pexlor_name_dflash_bank1, "D-Flash"},
    {kRegionOtpOption, "OTP/O", 384, IDS_CAN_NOT_LOAD_OTPOPTION_PROGRAMMING, "IDS_CAN_NOT_LOAD_OTPOPTION_PROGRAMMING",
     &C::Pexlor_file_otp_option, &C::Pexlor_program_otp_option, false, "<OTP/O>", &C::Pexlor_name_otp_option, "OTP/O"},
    {kRegionOtpKey, "OTP/K", 384, IDS_CAN_NOT_LOAD_OTPKEYAREA_PROGRAMMING, "IDS_CAN_NOT_LOAD_OTPKEYAREA_PROGRAMMING",
     &C::Pexlor_file_otp_keyarea, &C::Pexlor_program_otp_keyarea, false, "<OTP/K>", &C::Pexlor_name_otp_keyarea,
     "OTP/K"},
};

const FamilyKeys kKeys =
    PexlorBlockKeys(&C::Quzane_io_voltage_mv, &C::Quzane_algorithm, &C::Pexlor_algorithm_rnd, 3300, 0x00C04010u, 6);

void LayoutOfRecord(const ChipFlashInfo& record, ChipLayout& out) {
  const uint32_t page = record.pageSize ? record.pageSize : kQuzanePage;
  out.record = record;
  out.regions.clear();
  const std::pair<int, MemRegion> areas[] = {
      {kRegionAprom, record.aprom},         {kRegionAprom1, record.apromBank1},
      {kRegionDataFlash, record.dataFlash}, {kRegionDataFlashBank1, record.dflashBank1},
      {kRegionOtpOption, record.otpOption}, {kRegionOtpKey, record.otpKey}};
  for (const auto& [kind, area] : areas) {
    if (area.base == kNoAddress || area.size == 0) continue;
    // The OTP areas are written whole, in place.
    const bool otp = kind == kRegionOtpOption || kind == kRegionOtpKey;
    out.regions.push_back({kind, area.base, area.size, otp ? area.size : page});
  }
  out.ramSize = record.ramSize ? record.ramSize : 0x10000u;
}

IdentifyResult IdentifyQuzane(CICE& ice, ChipLayout& out) {
  const uint32_t a = ice.ReadMemWord(kQuzaneChipWord, false);
  const uint32_t b = ice.ReadMemWord(kQuzaneProductIdWord, false);
  ChipFlashInfo record;
  if (DecodeChipInfo_Izmora(a, b, &record) != 0) return {Identity::Unknown, {}};
  if (record.familyCode != kQuzaneFamilyCode) {
    const catalogue::SeriesEntry* other = catalogue::GetSeries(record.seriesIndex);
    if (!other || !other->name) return {Identity::Unknown, {}};
    return {Identity::OtherSeries, other->name};
  }
  // The debug access stays open past the chip's next resets.
  const uint32_t control = ice.ReadMemWord(kKeyCodeControl, true);
  ice.WriteMemWord(kKeyCodeControl, control | kKeyCodeControlBits, true, nullptr, nullptr, 0);
  out.productId = b;
  out.partCode = a;
  LayoutOfRecord(record, out);
  out.chipInfo.clear();
  out.uid = {};
  if (record.readChipInfoWords) {
    for (uint32_t i = 0; i < 4; ++i) out.chipInfo.push_back(ice.ReadMemWord(kQuzaneInfoWords + 4 * i, false));
    std::copy_n(out.chipInfo.begin(), out.uid.size(), out.uid.begin());
  }
  out.dpm.plmStage = record.readLifeCycle ? ice.ReadMemWord(kQuzanePlmStatus, false) & 7u : 0u;
  return {Identity::Belongs, {}};
}

// "APROM 0+1", "aprom_0+1": letter case, spaces, '_' and '-' aside.
bool IsBothBanksName(const std::string& name) {
  std::string folded;
  for (char ch : name)
    if (ch != ' ' && ch != '_' && ch != '-') folded += static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  return folded == "aprom0+1";
}

// The steps around the chip's final reset: the reset word the chip takes in
// its system reset register right before it.
void AddResetWord(ProgramPlan& plan) {
  auto& steps = plan.steps;
  const auto reset = std::find_if(steps.begin(), steps.end(),
                                  [](const Step& s) { return std::holds_alternative<step::ChipReset>(s); });
  if (reset == steps.end()) return;
  const auto at = steps.insert(reset, step::WriteRegister{kQuzaneResetRegister, kQuzaneResetWord, true});
  steps.insert(at + 2, step::Family{kResetWaitStep, "reset"});
}

// The new life-cycle stage goes last, after every region is written and
// checked and after the serial number: a stage that closes the OTP areas or
// the debugger must find the chip complete.
void AddPlmUpdate(ProgramPlan& plan, uint32_t target) {
  auto& steps = plan.steps;
  auto at = std::find_if(steps.begin(), steps.end(), [](const Step& s) {
    return std::holds_alternative<step::ChipReset>(s) || std::holds_alternative<step::Release>(s);
  });
  at = steps.insert(at, step::WriteRegister{kQuzanePlmUpdate, (kQuzanePlmKey << 16) | (target & 0xFFFFu), false});
  steps.insert(at + 1, step::Family{kPlmWaitStep, "PLM"});
}

void WaitForPlm(StepContext& c) {
  using Clock = std::chrono::steady_clock;
  const auto until = Clock::now() + std::chrono::milliseconds(kQuzanePlmWaitMs);
  for (;;) {
    const uint32_t status = c.ice.ReadMemWord(kQuzanePlmStatus, false);
    if (status & kQuzanePlmDone) {
      c.layout.dpm.plmStage = status & 7u;
      return;
    }
    if (Clock::now() > until) QFLOW_FAIL(IDS_FAILED_TO_UPDATE_PLM, 1);
  }
}

constexpr uint32_t kCpuIdWord = 0xE000ED00u;
constexpr const char* kNotConnected = "Failed to connect to target chip.";

// A run starts from a reset that may close the chip's core again: a core
// that reads as hidden takes the key once more, and one that stays hidden
// ends the run before anything is erased. The debug access is then opened
// past the run's own resets, as the connect did.
void OpenForRun(CICE& ice, const std::optional<std::array<uint32_t, 4>>& key) {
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

class QuzaneRun : public FamilyRun {
 public:
  RunNext BeforePlan(FamilyRunContext& run, ProgramPlan& plan) override {
    const auto* q = std::any_cast<QuzaneJob>(&run.job.family);
    if (q && q->plmUpdate && run.request.options.program) AddPlmUpdate(plan, q->plmTarget);
    return RunNext::Plan;
  }
  // The chip takes its new stage at its next reset: the debugger connects afresh.
  void AfterPlan(FamilyRunContext& run, ProgramOutcome& out) override {
    const auto* q = std::any_cast<QuzaneJob>(&run.job.family);
    if (q && q->plmUpdate && run.request.options.program) out.reconnect = true;
  }
};

}  // namespace

bool QuzaneOtpWritable(uint32_t stage) { return stage == 0 || stage == 1; }

std::string QuzanePlmName(uint32_t stage) {
  switch (stage) {
    case 0:
      return "Vendor";
    case 1:
      return "OEM";
    case 3:
      return "Deployed";
    case 7:
      return "RMA";
    default:
      return "";
  }
}

QuzaneJob QuzaneJobOf(const CAppConfig_All& c, QuzaneBanks banks) {
  QuzaneJob j;
  j.apromBanks = banks;
  j.plmUpdate = c.Pexlor_program_config && (c.Pexlor_flash_option_write_flag & 0x400u) != 0;
  j.plmTarget = c.Pexlor_iflash_option10 == 0xFFFFFFFFu ? 0u : c.Pexlor_iflash_option10;
  return j;
}

QuzaneJob QuzaneCommandJob(QuzaneBanks banks) {
  QuzaneJob j;
  j.apromBanks = banks;
  return j;
}

bool QuzanePartLayout(uint32_t productId, ChipLayout& out) {
  const uint32_t id = productId ? productId : kQuzaneDefaultProductId;
  ChipFlashInfo record;
  if (DecodeChipInfo_Izmora(kQuzaneFamilyWord, id, &record) != 0 || record.familyCode != kQuzaneFamilyCode)
    return false;
  out.productId = id;
  out.partCode = kQuzaneFamilyWord;
  LayoutOfRecord(record, out);
  return true;
}

ChipLayout QuzaneLayoutForBanks(const ChipLayout& chip, QuzaneBanks banks) {
  if (banks != QuzaneBanks::Both) return chip;
  ChipLayout out = chip;
  const RegionLayout* bank1 = chip.Find(kRegionAprom1);
  auto bank0 = std::find_if(out.regions.begin(), out.regions.end(),
                            [](const RegionLayout& r) { return r.kind == kRegionAprom && r.Present(); });
  if (!bank1 || bank0 == out.regions.end()) return chip;
  bank0->size += bank1->size;
  std::erase_if(out.regions, [](const RegionLayout& r) { return r.kind == kRegionAprom1; });
  return out;
}

QuzaneStart QuzaneStartOf(const CAppConfig_All& c, QuzaneBanks banks, uint32_t plmStage) {
  QuzaneStart s;
  s.regions[0] = c.Pexlor_program_iflash;
  s.regions[1] = c.Pexlor_program_iflash_bank1;
  s.regions[2] = c.Pexlor_program_dflash;
  s.regions[3] = c.Pexlor_program_dflash_bank1;
  s.regions[4] = c.Pexlor_program_otp_option;
  s.regions[5] = c.Pexlor_program_otp_keyarea;
  s.chipSetting = c.Pexlor_program_config;
  s.erase = c.Pexlor_program_option_erase;
  s.program = c.Pexlor_program_option_write;
  s.banks = banks;
  s.serialNumber = c.Pexlor_program_option_serial_number;
  s.serialAddress = c.Pexlor_program_option_sn_address;
  s.plmFlag = (c.Pexlor_flash_option_write_flag & 0x400u) != 0;
  s.plmTarget = c.Pexlor_iflash_option10 == 0xFFFFFFFFu ? 0u : c.Pexlor_iflash_option10;
  s.plmStage = plmStage;
  s.offlineLimits = c.Pexlor_program_option_offline_mode &&
                    (c.Pexlor_program_option_use_offline_mode_password || c.Pexlor_program_option_offline_limit);
  s.keyCode = c.Pexlor_EnableKeyCode;
  return s;
}

std::string QuzaneStartRefusal(const QuzaneStart& s, const ChipLayout& chip) {
  if (s.imageFile) {
    if (s.serialNumber) return QFLOW_TEXT(IDS_ERROR_US_FILE_WRITE_SN);
    if (s.offlineLimits) return QFLOW_TEXT(IDS_ERROR_US_FILE_OFFLINE_PASSWORD_LIMIT);
    if (s.keyCode) return QFLOW_TEXT(IDS_ERROR_US_FILE_INPUT_DPM_PASSWORD);
    if (s.program && s.chipSetting && s.plmFlag) return QFLOW_TEXT(IDS_ERROR_US_FILE_UPDATE_PLM);
  }
  if (std::none_of(std::begin(s.regions), std::end(s.regions), [](bool b) { return b; }) && !s.chipSetting)
    return QFLOW_TEXT(IDS_NOT_SELECT_OPERATION);
  if (!s.erase && !s.program) return QFLOW_TEXT(IDS_PLS_SELECT_OPERATION);
  if (s.banks == QuzaneBanks::Both && !(s.regions[0] && s.regions[1])) return QFLOW_TEXT(IDS_PLS_CHECK_APROM0PLUS1);
  if (s.erase && !s.program && (s.regions[4] || s.regions[5])) return QFLOW_TEXT(IDS_CAN_NOT_ERASE_OTP);
  if (!s.program) return {};
  if (s.serialNumber) {
    bool fits = false;
    for (int kind : {kRegionAprom, kRegionAprom1, kRegionDataFlash, kRegionDataFlashBank1}) {
      const RegionLayout* r = chip.Find(kind);
      if (r && r->size >= 4 && s.serialAddress >= r->base &&
          uint64_t{s.serialAddress} <= uint64_t{r->base} + r->size - 4)
        fits = true;
    }
    if (!fits) return QFLOW_TEXT(IDS_SN_EXCEED_I_D_FLASH);
  }
  if ((s.regions[4] || s.regions[5]) && !QuzaneOtpWritable(s.plmStage)) return QFLOW_TEXT(IDS_CAN_NOT_WRITE_OTP);
  if (s.chipSetting) {
    if (!s.plmFlag) return QFLOW_TEXT(IDS_ERROR_PLM_NO_OPERATION);
    if (s.plmTarget != 1 && s.plmTarget != 3 && s.plmTarget != 7) return QFLOW_TEXT(IDS_PLM_UNKNOWN_SETTING);
    if (s.plmTarget <= s.plmStage) {
      char text[160];
      std::snprintf(text, sizeof text, QFLOW_TEXT(IDS_CAN_NOT_UPDATE_PLM).c_str(), QuzanePlmName(s.plmStage).c_str(),
                    QuzanePlmName(s.plmTarget).c_str());
      return text;
    }
  }
  return {};
}

std::string QuzanePlmQuestion(const QuzaneStart& s) {
  if (!s.program || !s.chipSetting || !s.plmFlag) return {};
  return text::SafeFormat(QFLOW_TEXT(IDS_CONFIRM_PLM_STAGE), QuzanePlmName(s.plmTarget).c_str());
}

std::string QuzaneChipInfoText(const ChipLayout& chip, bool withIds) {
  // The catalogue's text of the key-code parts: sizes and stage, with the
  // long form the four information words.
  uint32_t info[4] = {};
  for (size_t i = 0; i < 4 && i < chip.chipInfo.size(); ++i) info[i] = chip.chipInfo[i];
  ChipInfoTextJaxtorOptions o;
  o.uid = info;
  o.lifeCycle = chip.dpm.plmStage;
  o.form = withIds ? 1 : 0;
  return FormatChipInfoText_Jaxtor(chip.record, o);
}

std::span<const RegionRow> QuzaneRegions() { return kRegions; }
const FamilyKeys& QuzaneKeys(uint32_t) { return kKeys; }

FamilyHooks QuzaneHooks(uint32_t) {
  FamilyHooks h;
  h.openDebug = KeyCodePresenter;
  h.operationUnlock = [](const CAppConfig_All* settings) {
    std::optional<std::array<uint32_t, 4>> key;
    if (settings) key = KeyCodeOfSettings(*settings);
    return [key](CICE& ice) { OpenForRun(ice, key); };
  };
  h.planOffline = PlanQuzaneJob;
  // An adapter pulled while the window looks for a chip is opened again
  // without a word; a batch ends there instead, disconnected.
  h.lostAdapterSoughtQuietly = true;
  h.lostAdapterQuietlyEndsBatch = true;
  // "0+1": the first bank spans both.
  h.jobLayout = [](const FamilyDescription&, const ChipLayout& chip, const FamilyJob& job) {
    const auto* q = std::any_cast<QuzaneJob>(&job.family);
    return q ? QuzaneLayoutForBanks(chip, q->apromBanks) : chip;
  };
  h.shapeRequest = [](const ChipLayout& layout, const FamilyJob& job, ProgramRequest& r) {
    const auto* q = std::any_cast<QuzaneJob>(&job.family);
    if (q && q->apromBanks == QuzaneBanks::Both) {
      // The second bank is part of the first's image: a file of its own is not
      // written over it. An image too long for both banks says so.
      std::erase_if(r.images, [](const RegionImage& i) { return i.kind == kRegionAprom1; });
    }
    // Without a chip the offline planner checks the images on the window's part.
    if (q && q->apromBanks == QuzaneBanks::Both && layout.Find(kRegionAprom)) {
      ProgramRules rules;
      rules.texts = kTexts;
      rules.texts[0].exceeds = TextRef{IDS_EXCEED_APROM_BANK0PLUS1, "IDS_EXCEED_APROM_BANK0PLUS1"};
      (void)PlaceImages(rules, layout, r.images, r.options);
    }
    // The chips erase page by page only; they have no CONFIG words.
    r.options.partialErase = true;
    r.options.config.reset();
    r.options.configTail.clear();
  };
  // The OTP areas take data only in the first two stages.
  // A stage update must raise the chip's stage to one it knows; every caller
  // (a window, the command line) is held to that.
  h.shapeProgram = [](const ChipLayout& layout, const FamilyJob& job, ProgramRequest& r) {
    if (!r.options.program) return;
    for (const RegionImage& i : r.images)
      if ((i.kind == kRegionOtpOption || i.kind == kRegionOtpKey) && !QuzaneOtpWritable(layout.dpm.plmStage))
        QFLOW_FAIL(IDS_CAN_NOT_WRITE_OTP, 1);
    const auto* q = std::any_cast<QuzaneJob>(&job.family);
    if (!q || !q->plmUpdate) return;
    QuzaneStart s;
    s.chipSetting = s.plmFlag = true;
    s.regions[0] = true;
    s.plmTarget = q->plmTarget;
    s.plmStage = layout.dpm.plmStage;
    if (const std::string refusal = QuzaneStartRefusal(s, layout); !refusal.empty()) throw CICEException(refusal, 1);
  };
  h.run = [] { return std::make_unique<QuzaneRun>(); };
  // A command line writes both banks as one region by the name "APROM 0+1".
  h.commandRegion = [](const std::string& name) -> const RegionRow* {
    return IsBothBanksName(name) ? &kRegions[0] : nullptr;
  };
  // A command line never steps the life-cycle stage, whatever its settings file holds.
  h.commandJob = [](const CAppConfig_All&, const std::string& name) -> std::any {
    return QuzaneCommandJob(IsBothBanksName(name) ? QuzaneBanks::Both : QuzaneBanks::Bank0);
  };
  h.lockedAfterProgram = [](const std::array<uint32_t, 4>&) { return false; };
  h.project.hexStarts = {{kRegionAprom, 0},          {kRegionDataFlash, 1}, {kRegionAprom1, 2},
                         {kRegionDataFlashBank1, 3}, {kRegionOtpOption, 4}, {kRegionOtpKey, 5}};
  h.project.hexWords = 9;
  // Offline mode goes into a project; the adapter's password or count limit
  // cannot, and the user's own password never does.
  h.project.keepsOfflineMode = true;
  return h;
}

FamilyDescription QuzaneSeriesDescription(uint32_t) {
  // The chips are reached through the Pexlor class, with its facts.
  FamilyDescription d = KeyCodeBlockDescription("Pexlor");
  d.cpuParts = {kCoreM7};
  d.foreignCoreText = IDS_UNKNOWN_DEVICE_M7;
  d.foreignCoreName = "IDS_UNKNOWN_DEVICE_M7";
  d.foreignCoreAsks = true;
  d.hiddenCoreText = IDS_CONFIRM_DPM_PASSWORD;
  d.hiddenCoreName = "IDS_CONFIRM_DPM_PASSWORD";
  d.ramSize = 0x10000u;
  // The watch searches its clocks with a (5, 0, 1) reset at each, after the
  // first (1, 0, 1) reset.
  d.clockSteps = {4000, 2000, 1000, 500};
  d.searchReset = ResetRequest{5, 0, 1, 0};
  d.noEraseOnFailure = true;
  d.isLocked = [](const std::array<uint32_t, 4>&) { return false; };
  // Past its first two stages the chip's OTP areas take no data: their copies
  // stay empty rather than show what can no longer be changed.
  d.readsAtConnect = [](const ChipLayout& chip, int kind) {
    return (kind != kRegionOtpOption && kind != kRegionOtpKey) || QuzaneOtpWritable(chip.dpm.plmStage);
  };
  d.identify = [](CICE& ice, const FamilyDescription&, ChipLayout& out) { return IdentifyQuzane(ice, out); };
  d.partLayout = [](uint32_t productId, uint32_t, int, ChipLayout& out) { return QuzanePartLayout(productId, out); };
  ProgramRules& r = d.program;
  r.texts = kTexts;
  r.programOrder = {kRegionAprom,          kRegionAprom1,    kRegionDataFlash,
                    kRegionDataFlashBank1, kRegionOtpOption, kRegionOtpKey};
  // The OTP areas are written once, never erased.
  r.inPlaceRegions = {kRegionOtpOption, kRegionOtpKey};
  r.oneTimeRegions = {kRegionOtpOption, kRegionOtpKey};
  r.chipEraseLeaves.clear();
  // Every on-board copy starts at its region's base.
  r.readBackFromBase = true;
  // Pages a file list finds erased on the chip are not erased again.
  r.listPagesReadFirst = true;
  // A batch's chip is reset at the end of its run like one reset after
  // programming, with the adapter's (5, 4, 1) reset.
  r.batchResets = true;
  r.chipResetRequest = std::array<int, 4>{5, 4, 1, 0};
  r.adjust = [](ProgramPlan& plan, const ProgramOptions&) { AddResetWord(plan); };
  r.familyStep = [](int id, StepContext& c) {
    if (id == kPlmWaitStep) WaitForPlm(c);
    // The chip restarts before the link is used again.
    if (id == kResetWaitStep) std::this_thread::sleep_for(std::chrono::milliseconds(kQuzaneResetWaitMs));
  };
  return d;
}

}  // namespace quillon::flows
