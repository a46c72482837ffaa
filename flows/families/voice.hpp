#pragma once
// The voice-chip families (Klozar, Haxvel): one description for both. Their
// dialogs hand it to the shared probe, reset and transfer steps; the region
// queue and the per-region rules live with the voice-chip dialog base.
#include <cstdint>

#include "flows/family_description.hpp"

namespace quillon::flows {

// Settings that place the flash algorithm in target RAM.
struct VoiceAlgorithmPlacement {
  uint32_t ramBase = 0x20000000u;
  uint32_t stackSize = 1024;
};

FamilyDescription VoiceDescription(const VoiceAlgorithmPlacement& placement = {});

// The words the voice chips' connect touches.
inline constexpr uint32_t kVoiceCpuIdPart = 0xC200u;           // Cortex-M0
inline constexpr uint32_t kVoiceControlWord = 0x40004000u;     // bit 7 cleared at connect
inline constexpr uint32_t kVoiceControlClearMask = 0x80u;
inline constexpr uint32_t kVoiceStatusWord = 0x50000148u;      // read before each region read
inline constexpr uint32_t kVoiceConfigBase = 0x00300000u;
inline constexpr uint32_t kVoiceConfigSize = 20;

}  // namespace quillon::flows
