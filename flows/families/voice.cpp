#include "flows/families/voice.hpp"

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
  return d;
}

}  // namespace quillon::flows
