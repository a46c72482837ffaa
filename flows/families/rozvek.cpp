#include "flows/families/rozvek.hpp"

#include <algorithm>
#include <any>

#include "catalogue/lookup.hpp"
#include "config/config.hpp"
#include "drivers/axf.hpp"
#include "flows/families/pravex.hpp"
#include "flows/families/pravex_offline.hpp"
#include "flows/flow_texts.hpp"
#include "flows/job_files.hpp"
#include "flows/key_store.hpp"
#include "flows/region_transfer.hpp"
#include "flows/session.hpp"
#include "flows/spi_flash.hpp"
#include "platform/text/string_ids.hpp"

namespace quillon::flows {
namespace {

// The SPIM algorithm's read function.
constexpr uint32_t kRead = 4;

void PutWord(std::vector<uint8_t>& out, uint32_t w) {
  for (int b = 0; b < 4; ++b) out.push_back(static_cast<uint8_t>(w >> (8 * b)));
}

// The SPI flash holds the image as it is: the SPIM algorithm takes plain pages.
FamilyDescription PlainTransfers(const FamilyDescription& d) {
  FamilyDescription plain = d;
  plain.plainPageEntries = true;
  plain.scrambled = false;
  plain.pipelined = false;
  return plain;
}

void StartSpim(CAxf_M0& spim, const RozvekSpiState& state) {
  // The algorithm answers Init with the flash it finds under the pins in force.
  if (spim.Init(0, 0, state.optionInForce) == 0) throw CICEException("No SPI Flash or Incorrect MFP settings!", 1);
}

void SetCipherKeys(CICE& ice, const RozvekSpim& spim) {
  if (!spim.cipher) return;
  ice.WriteMemWord(kRozvekSpimKey1, spim.key1);
  ice.WriteMemWord(kRozvekSpimKey2, spim.key2);
  ice.WriteMemWord(kRozvekSpimControl, ice.ReadMemWord(kRozvekSpimControl) & ~1u);
}

// The flash size an Init answer names: 2 to the power of its low byte; 0 for
// no answer, or one beyond what this address space can hold.
uint32_t FlashSizeOf(uint32_t answer) {
  const uint32_t log2 = answer & 0xFFu;
  return answer != 0 && log2 < 32 ? 1u << log2 : 0;
}

}  // namespace

uint32_t RozvekSpiWindow(const ChipLayout& chip) {
  if (chip.record.spiWindow.base != kNoAddress && chip.record.spiWindow.size != 0) return chip.record.spiWindow.base;
  return chip.record.flashSize;
}

uint32_t RozvekSpimStart(uint32_t typed, uint32_t size, uint32_t base, uint32_t limit) {
  uint32_t start = typed & ~0xFFu;
  if (start < base) start = base;
  if (uint64_t(start) + size > uint64_t(base) + limit) start = base;
  return start;
}

uint32_t RozvekSpimSize(uint32_t typed, uint32_t start, uint32_t base, uint32_t limit) {
  const uint64_t end = uint64_t(base) + limit;
  if (uint64_t(start) + typed > end) return start >= end ? 0 : static_cast<uint32_t>(end - start);
  return typed;
}

uint32_t RozvekSpiLimit(const ChipLayout& chip) {
  return chip.record.spiWindow.base != kNoAddress && chip.record.spiWindow.size ? chip.record.spiWindow.size
                                                                                : kRozvekSpiLimit;
}

uint32_t RozvekSpiLimitFound(const ChipLayout& chip, bool chipRead, const RozvekSpiState* found, uint32_t option) {
  // Only a flash found on this chip, under the pins set now, says how large it is.
  if (chipRead && found && found->flashId && found->flashSize && found->optionInForce == option)
    return found->flashSize;
  return RozvekSpiLimit(chip);
}

bool RozvekHasSpim(const ChipLayout& chip) {
  return chip.record.spiWindow.base != kNoAddress && chip.record.spiWindow.size != 0;
}

RozvekSpiState ProbeRozvekSpiAtConnect(CICE& ice, const FamilyDescription& d, Algorithms& a, CAxf_M0& spim,
                                       const ChipLayout& chip, uint32_t option) {
  RozvekSpiState state;
  if (!RozvekHasSpim(chip)) return state;
  ice.WriteMemWord(kRozvekKeyStoreClock, ice.ReadMemWord(kRozvekKeyStoreClock) | kRozvekSpimClockBit);
  if (!(ice.ReadMemWord(kRozvekKeyStoreClock) & kRozvekSpimClockBit)) return state;
  DownloadAlgorithms(ice, d, a, spim, chip.ramSize, false, chip.ramBase);
  state.flashId = spim.Init(0, 0, option);
  state.flashSize = FlashSizeOf(state.flashId);
  if (state.flashSize) state.optionInForce = option;
  return state;
}

RozvekSpiRead ReadRozvekSpiFlash(CICE& ice, const FamilyDescription& d, Algorithms& a, CAxf_M0& spim,
                                 const ChipLayout& chip, const RozvekSpim& s, const RozvekSpiState& state,
                                 FlowEvents& events) {
  RozvekSpiRead read;
  const uint32_t window = RozvekSpiWindow(chip);
  if (!state.flashSize || !s.size || s.start < window ||
      uint64_t(s.start) + s.size > uint64_t(window) + state.flashSize)
    return read;
  DownloadAlgorithms(ice, d, a, spim, chip.ramSize, false, chip.ramBase);
  // The flash that answered at the probe; none now, nothing to read.
  if (spim.Init(0, 0, state.optionInForce) == 0) return read;
  ScopedAxfInit uninit(&spim, kRead);
  SetCipherKeys(ice, s);
  const FamilyDescription plain = PlainTransfers(d);
  RegionTransfer t(ice, spim, plain, a.transferKey, events);
  read.bytes.assign(s.size, 0);
  read.completed = t.ReadRegion(s.start - window, s.size, kRozvekSpiUnit, read.bytes.data(), Progress{0, s.size},
                                ProgressEvent::ReadPercent, false, "SPI flash");
  return read;
}

SpiFlashAccess RozvekSpiFlashAccess(const std::filesystem::path& algorithm, const ChipLayout& chip,
                                    const RozvekSpim& spim, RozvekSpiState* state) {
  SpiFlashAccess access;
  access.algorithm = algorithm;
  access.ramSize = chip.ramSize;
  access.ramBase = chip.ramBase;
  access.reach = RozvekSpiLimit(chip);
  const uint32_t option = spim.option;
  access.open = [option, state](CICE& ice, CAxf_M0& runner) {
    // The SPIM's clock on, as the connect's look switches it on.
    ice.WriteMemWord(kRozvekKeyStoreClock, ice.ReadMemWord(kRozvekKeyStoreClock) | kRozvekSpimClockBit);
    // The algorithm answers Init with the flash it finds under the pins.
    const uint32_t answer = runner.Init(0, 0, option);
    const uint32_t size = FlashSizeOf(answer);
    if (state) {
      state->flashId = answer;
      state->flashSize = size;
      if (size) state->optionInForce = option;
    }
    if (!size) throw CICEException("No SPI Flash or Incorrect MFP settings!", 1);
    return size;
  };
  // Each transfer starts the algorithm for its work; programs and reads go
  // through the cipher keys.
  access.begin = [spim](CICE& ice, CAxf_M0& runner, PortWork work) {
    RozvekSpiState inForce;
    inForce.optionInForce = spim.option;
    StartSpim(runner, inForce);
    if (work != PortWork::Erase) SetCipherKeys(ice, spim);
  };
  // The span erased is the SPIM size, whatever the image's length.
  if (spim.size) access.eraseLength = spim.size;
  return access;
}

uint32_t RozvekOtpBase(const ChipLayout& chip) {
  return chip.record.otp.base != kNoAddress && chip.record.otp.size ? chip.record.otp.base : kRozvekOtpBase;
}

uint32_t RozvekOtpEntries(const ChipLayout& chip) {
  return chip.record.otp.base != kNoAddress && chip.record.otp.size ? chip.record.otp.size : kRozvekOtpEntries;
}

uint32_t RozvekKeySlots(const ChipLayout& chip) { return chip.record.keySlots ? chip.record.keySlots : 2; }

uint32_t RozvekKeyEnable(bool rotpk, bool lock) { return !rotpk ? 0u : lock ? 0x30003u : 3u; }

std::vector<uint8_t> RozvekRotpkRecord(uint32_t enableMask, uint32_t slot, uint32_t metadata,
                                       std::span<const uint8_t, 32> key) {
  std::vector<uint8_t> out;
  PutWord(out, enableMask);
  PutWord(out, (slot << 20) | metadata);
  out.insert(out.end(), key.begin(), key.end());
  return out;
}

void AddRozvekSecuritySteps(ProgramPlan& plan, const RozvekSecurity& s, const ChipLayout& chip) {
  std::vector<Step> steps;
  if (s.otp) {
    if (s.otp->size() > uint64_t(RozvekOtpEntries(chip)) * kRozvekOtpEntryBytes) QFLOW_FAIL(IDS_INVALID_OTP_FILE, 1);
    const RegionLayout* aprom = plan.layout.Find(kRegionAprom);
    const uint32_t page = aprom && aprom->pageSize ? aprom->pageSize : 4096;
    const uint64_t n = s.otp->size();
    if (n) steps.push_back(step::Program{kRegionOtp, "OTP", RozvekOtpBase(chip), *s.otp, page, 0, n});
  }
  if (s.rotpk) {
    if (s.rotpk->size() != kRozvekRotpkBytes) QFLOW_FAIL(IDS_INVALID_SECURE_KEY_FILE, 1);
    // Eight slots of 32 bytes, the key's halves in the first two.
    std::array<uint8_t, 256> keys;
    keys.fill(0xFF);
    std::copy(s.rotpk->begin(), s.rotpk->end(), keys.begin());
    const uint32_t slots = std::min<uint32_t>(RozvekKeySlots(chip), 8);
    for (uint32_t i = 0; i < slots; ++i) {
      if (!(s.keyEnable & (1u << i))) continue;
      steps.push_back(step::WriteWords{
          "ROTPK", kRozvekKeyStore,
          RozvekRotpkRecord(s.keyEnable, i, s.metadata[i], std::span<const uint8_t, 32>(&keys[32 * i], 32)),
          QFLOW_TEXT(IDS_FAILED_TO_WRITE_ROTPK)});
    }
  }
  if (steps.empty()) return;
  // After the regions and the serial number, before the chip is let go.
  auto at = std::find_if(plan.steps.begin(), plan.steps.end(), [](const Step& x) {
    return std::holds_alternative<step::ChipReset>(x) || std::holds_alternative<step::Release>(x);
  });
  plan.steps.insert(at, steps.begin(), steps.end());
}

std::string RozvekStartRefusal(const RozvekStartChoice& c) {
  if (c.erase && !c.program && c.otp) return QFLOW_TEXT(IDS_CAN_NOT_ERASE_OTP);
  if (!c.program) return {};
  const ChipFlashInfo& part = c.part.record;
  if (part.xomCount && c.chipSetting && c.xomWriteFlag) {
    const uint32_t page = 1u << part.pageExp;
    std::vector<XomSpan> spans;
    for (uint32_t i = 0; i < std::min<uint32_t>(part.xomCount, 4); ++i)
      if (c.xomWriteFlag & (1u << i)) spans.push_back({i, c.xomSettings[i] >> 8, (c.xomSettings[i] & 0xFFu) * page});
    // The data flash the words the Start writes place.
    std::optional<std::pair<uint32_t, uint32_t>> dataFlash;
    ChipFlashInfo placed{};
    if (LookupPartInfo(c.part.productId, c.part.partCode, c.config[0], c.config[1], 0, &placed, 0) == 0 &&
        placed.dataFlash.base != kNoAddress && placed.dataFlash.size)
      dataFlash = std::pair{placed.dataFlash.base, placed.dataFlash.size};
    const std::optional<uint32_t> serial = c.serialNumber ? std::optional(c.serialAddress) : std::nullopt;
    if (std::string refusal = XomStartRefusal(spans, serial, dataFlash); !refusal.empty()) return refusal;
  }
  // The serial number's four bytes inside APROM or LDROM, before the key
  // store's lock is weighed.
  if (c.serialNumber && !PravexGroupSerialNumberFits(RozvekRow(), c.part, c.serialAddress))
    return QFLOW_TEXT(IDS_SN_EXCEED_AP_LD);
  if (c.chipSetting) return KeyStoreLockRefusal(c.config[2], c.rotpk ? c.keyEnable : c.keyStoreState);
  return {};
}

void AddRozvekStartWarnings(const RozvekStartChoice& c, StartSelection& s) {
  // The chip erase's remark leads the list, or stands alone (OK only) when
  // nothing else needs confirming.
  if (!c.offline && c.erase && !c.partialErase) s.chipEraseRemark = true;
  if (c.program && c.rotpk && (c.keyEnable & 3u)) s.familyWarnings.push_back(QFLOW_TEXT(IDS_WARNING_WRITE_ROTPK));
  if (c.program && c.chipSetting && (c.config[2] & 0x5A5Au) != 0x5A5Au)
    s.lastWarnings.push_back(QFLOW_TEXT(IDS_WARNING_ENABLE_ALOCK_KSPLOCK));
}

uint32_t ReadRozvekKeyStoreState(CICE& ice) {
  const uint32_t written = StartKeyStore(ice, kRozvekKeyStorePlace);
  return (written & 0xFFFFu) | (ice.ReadMemWord(kRozvekKeyStoreStatus) << 16);
}

namespace {

// The OTP image takes at most the largest part's entries.
constexpr uint32_t kRozvekOtpCapacity = kRozvekOtpEntryBytes * kRozvekOtpEntries;

class RozvekRun : public FamilyRun {
 public:
  void Connected(FamilyConnectContext& connect) override {
    atConnect_ = {};
    CICE* ice = connect.session.ice.get();
    const CAppConfig_All* c = connect.session.settings;
    const ChipLayout& chip = connect.chip;
    if (!ice || !c || !RozvekHasSpim(chip)) return;
    const auto* choice = std::any_cast<RozvekJobChoice>(&connect.job.family);
    const RozvekSpim spim{c->rozvek_spim_option,        c->rozvek_spim_flash_base,  choice ? choice->spimSize : 0,
                          c->rozvek_spim_cipher_enable, c->rozvek_spim_cipher_key1, c->rozvek_spim_cipher_key2};
    const FamilyDescription& d = connect.session.description;
    Algorithms& a = connect.session.algorithms;
    try {
      CAxf_M0 runner(ice);
      if (!runner.LoadFile(ExeRelativeToAbsolute(c->rozvek_algorithm_spim))) return;
      atConnect_.spi = ProbeRozvekSpiAtConnect(*ice, d, a, runner, chip, spim.option);
      if (connect.readAll) {
        RozvekSpiRead read = ReadRozvekSpiFlash(*ice, d, a, runner, chip, spim, atConnect_.spi, connect.events);
        if (!read.completed) return;
        atConnect_.spiRead = std::move(read.bytes);
      }
      // The chip as the connect leaves it: the flash algorithm in target RAM.
      DownloadAlgorithms(*ice, d, a, chip.ramSize, false, chip.ramBase);
    } catch (const CICEException&) {
      // The SPI flash is not reached (its algorithm not taken, the link lost on
      // the way): the chip texts name none, and a run that needs it probes
      // again. A lost link is the connected state's to find.
    }
  }
  const RozvekConnectFindings& AtConnect() const { return atConnect_; }
  void Prepare(FamilyRunContext& run) override {
    security_ = {};
    const FamilyJob& job = run.job;
    const CAppConfig_All* c = run.session.settings;
    ProgramRequest& r = run.request;
    const auto* choice = std::any_cast<RozvekJobChoice>(&job.family);
    bool spi = false;
    if (const JobFile* f = job.File(JobFileKind::SpiFlash)) {
      RegionImage image;
      image.kind = kRegionExternalFlash;
      image.name = "SPI flash";
      std::vector<uint8_t> bytes =
          ReadJobImage(*f, kRozvekSpiLimit, kRozvekSpiUnit,
                       {IDS_CAN_NOT_LOAD_SPIM_PROGRAMMING, "IDS_CAN_NOT_LOAD_SPIM_PROGRAMMING"});
      if (choice) {
        // A start the window would not take (below the SPI window, or a span
        // beyond its reach) is the window's base, as its Start field makes it.
        const uint32_t size = choice->spimSize ? choice->spimSize : static_cast<uint32_t>(bytes.size());
        const uint32_t window = RozvekSpiWindow(run.layout), limit = RozvekSpiLimit(run.layout);
        r.options.offsets[kRegionExternalFlash] = RozvekSpimStart(choice->spimStart, size, window, limit) - window;
      }
      image.segments = {{0, std::move(bytes)}};
      r.images.push_back(std::move(image));
      spi = true;
    }
    if (const JobFile* f = job.File(JobFileKind::Otp))
      security_.otp = ReadJobImage(*f, kRozvekOtpCapacity, 4, {IDS_INVALID_OTP_FILE, "IDS_INVALID_OTP_FILE"});
    if (const JobFile* f = job.File(JobFileKind::RootKey)) {
      std::optional<std::vector<uint8_t>> key = ReadJobRootKey(*f);
      if (!key) QFLOW_FAIL(IDS_INVALID_SECURE_KEY_FILE, 1);
      security_.rotpk = std::move(*key);
      // The slots follow the Lock choice, not the raw key-enable word the
      // settings share with the Uzvarn window's KPROM byte.
      security_.keyEnable = RozvekKeyEnable(true, c && c->Uzvarn_kprom_update);
      if (choice && choice->keyMetadata) {
        security_.metadata = *choice->keyMetadata;
      } else {
        const uint32_t word = c ? c->rozvek_keystore_metadata : 0;
        security_.metadata.fill(word ? word : run.layout.record.keyMetaDefault);
      }
    }
    // Only the board's flash to write: the chip is left as it is.
    const bool onChip = std::any_of(r.images.begin(), r.images.end(),
                                    [](const RegionImage& i) { return i.kind != kRegionExternalFlash; }) ||
                        r.options.config || security_.otp || security_.rotpk;
    if (spi && !onChip) r.options.serialNumber = false;
  }
  RunNext BeforePlan(FamilyRunContext& run, ProgramPlan& plan) override {
    if (run.request.options.program) AddRozvekSecuritySteps(plan, security_, run.layout);
    return RunNext::Plan;
  }
  void AfterPlan(FamilyRunContext& run, ProgramOutcome& out) override {
    // The key store's state as the written key leaves it.
    if (out.completed && run.request.options.program && security_.rotpk && run.session.ice)
      out.layout.keyStoreStatus = ReadRozvekKeyStoreState(*run.session.ice);
  }

 private:
  RozvekSecurity security_;
  RozvekConnectFindings atConnect_;
};

}  // namespace

std::unique_ptr<FamilyRun> MakeRozvekRun() { return std::make_unique<RozvekRun>(); }

const RozvekConnectFindings* RozvekAtConnect(const FamilyRun& steps) {
  const auto* run = dynamic_cast<const RozvekRun*>(&steps);
  return run ? &run->AtConnect() : nullptr;
}

}  // namespace quillon::flows
