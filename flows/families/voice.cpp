#include "flows/families/voice.hpp"

#include <algorithm>

#include "flows/connect.hpp"
#include "flows/flow_texts.hpp"
#include "flows/plan.hpp"
#include "platform/text/string_ids.hpp"

namespace quillon::flows {

FamilyDescription VoiceDescription(const VoiceAlgorithmPlacement& placement) {
  FamilyDescription d;
  d.family = "Klozar";
  d.settingsPrefix = "klozar_";
  d.peripheralBase = 0x50000000u;
  d.controllerOffset = 0xC000u;
  d.connectClockKHz = 4000;
  d.minClockKHz = 500;
  // The probe looks at 500 kHz and then down the ladder from 4000 kHz; a chip
  // that answers only slower than that is not connected, and it is never tried
  // held in reset.
  d.probeReset = {0, 0, 0, 0};
  d.probeHeldInReset = false;
  d.connectReset = {5, 0, 0, 0};
  d.identifyReset = {0, 0, 0, 0};
  d.algorithmReset = {0, 0, 0, 0};
  d.cpuParts = {kVoiceCpuIdPart};
  d.ramBase = placement.ramBase;
  d.stackSize = placement.stackSize;
  d.reservedSize = 0;
  // Plain transfers (no key exchange), one erase unit per call, at most 8 KiB
  // per algorithm call.
  d.scrambled = false;
  d.plainPageEntries = true;
  d.eraseBatchMin = 1;
  d.maxChunk = 8192;
  // The window's whole-chip erase goes round its clocks until the chip is
  // erased or the user stops it.
  d.eraseUntilStopped = true;

  // The window programs its queue one region at a time, each a span of its own
  // in whole erase units: the bytes around the span inside its first and last
  // unit go back as they were, and the span is verified whole. The algorithm
  // takes the operation when it starts, so it is started for each transfer.
#define QT(id) TextRef{id, #id}
  ProgramRules& r = d.program;
  r.texts = {
      {kRegionAprom, QT(IDS_EXCEED_APROM), QT(IDS_EXCEED_APROM), {}, QT(IDS_FAILED_TO_VERIFY_APROM)},
      {kRegionSerialNumber, QT(IDS_EXCEED_APROM), QT(IDS_EXCEED_APROM), {}, QT(IDS_FAILED_TO_VERIFY_SN)},
      {kRegionExternalFlash, QT(IDS_EXCEED_SPIFLASH), QT(IDS_EXCEED_SPIFLASH), {}, QT(IDS_FAILED_TO_VERIFY_SPIFLASH)},
  };
#undef QT
  r.algorithmPages = true;
  r.wholeRegionErase = true;
  r.eraseOrder = {kRegionAprom, kRegionConfig, kRegionSerialNumber, kRegionExternalFlash};
  r.keepEraseUnitEdges = true;
  r.startPerStep = true;
  r.checkErasedWithoutErase = true;
  r.uninitAtExit.reset();
  r.adjust = [](ProgramPlan& plan, const ProgramOptions&) {
    // The window resets the chip and shows its bar itself before the run.
    std::erase_if(plan.steps, [](const Step& s) {
      return std::holds_alternative<step::Prepare>(s) || std::holds_alternative<step::ShowProgress>(s);
    });
  };
  return d;
}

void PrepareVoiceChip(CICE& ice, const FamilyDescription& d) {
  const ResetRequest& r = d.connectReset;
  ice.MCU_RESET(r.method, r.type, r.value, r.extra);
  if ((ice.ReadMemWord(0xE000ED00u, false) & 0xFFF0u) != kVoiceCpuIdPart) QFLOW_FAIL(IDS_UNKNOWN_DEVICE, 2);
  PrepareTarget(ice, d);
  ice.WriteMemWord(kVoiceControlWord, 0, false, nullptr, nullptr, ~kVoiceControlClearMask);
}

void ReadVoiceStatus(CICE& ice) { ice.ReadMemWord(kVoiceStatusWord, false); }

int VoiceRegionKind(std::string_view name) {
  if (name == "APROM") return kRegionAprom;
  if (name == "Config") return kRegionConfig;
  if (name == "SerialNumber") return kRegionSerialNumber;
  return kRegionExternalFlash;
}

ProgramPlan PlanVoiceRegion(const FamilyDescription& d, const VoiceRegionJob& job, uint32_t eraseUnit,
                            uint32_t algorithmPage, uint32_t ramSize) {
  const int kind = VoiceRegionKind(job.name);
  const uint32_t unit = eraseUnit ? eraseUnit : 1;
  const uint64_t end = uint64_t(job.base) + job.size;
  // The region's bounds are what its erase takes.
  RegionLayout bounds{kind, 0, 0, unit};
  if (kind == kRegionAprom) {
    bounds.size = static_cast<uint32_t>(std::max<uint64_t>(job.areaSize, end));
  } else if (kind == kRegionConfig) {
    bounds.base = std::min(kVoiceConfigBase, job.base);
    bounds.size = static_cast<uint32_t>(std::max<uint64_t>(kVoiceConfigBase + kVoiceConfigSize, end) - bounds.base);
  } else {
    bounds.base = job.base - job.base % unit;
    bounds.size = static_cast<uint32_t>((end + unit - 1) / unit * unit - bounds.base);
  }
  ChipLayout layout;
  layout.ramSize = ramSize;
  layout.regions = {bounds};

  RegionImage image;
  image.kind = kind;
  image.name = job.name;
  image.start = job.base;
  image.length = job.size;
  const size_t have = std::min<size_t>(job.bytes.size(), job.size);
  if (have) image.segments.push_back({0, std::vector<uint8_t>(job.bytes.begin(), job.bytes.begin() + have)});

  ProgramOptions o;
  o.erase = job.erase;
  o.program = job.program;
  o.verify = job.verify;
  o.partialErase = true;
  o.algorithmPage = algorithmPage;
  o.eraseUnit = eraseUnit;
  return PlanProgram(d, layout, {image}, o);
}

}  // namespace quillon::flows
