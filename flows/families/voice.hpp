#pragma once
// The voice-chip families (Klozar, Haxvel): one description for both. Their
// dialogs hand it to the shared probe, reset and transfer steps; the region
// queue lives with the voice-chip dialog base, and each region it programs is
// a plan the one executor runs.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "flows/family_description.hpp"
#include "flows/plan.hpp"
#include "link/cice.hpp"

namespace quillon::flows {

// Settings that place the flash algorithm in target RAM.
struct VoiceAlgorithmPlacement {
  uint32_t ramBase = 0x20000000u;
  uint32_t stackSize = 1024;
};

FamilyDescription VoiceDescription(const VoiceAlgorithmPlacement& placement = {});

// The chip made ready for its regions to be read: the connect's reset, the
// core checked a Cortex-M0 (IDS_UNKNOWN_DEVICE, code 2, when it is not), the
// chip reset with its protected registers opened, then the control word's bit
// 7 cleared.
void PrepareVoiceChip(CICE& ice, const FamilyDescription& d);
// The status word the chip wants read before each region is read.
void ReadVoiceStatus(CICE& ice);

// One region of the voice window's queue.
struct VoiceRegionJob {
  // "APROM", "Config", "SerialNumber"; any other names a range of an external
  // SPI flash.
  std::string name;
  bool erase = false;
  bool program = false;
  bool verify = false;
  uint32_t base = 0;
  uint32_t size = 0;
  std::vector<uint8_t> bytes;  // the region's image (bytes past size are not its)
  uint32_t areaSize = 0;       // APROM: the whole area its erase takes
};

// The region kind a queue region's name gives.
int VoiceRegionKind(std::string_view name);

// The plan of one queue region on the chip: eraseUnit is what the region's
// flash algorithm erases at once, algorithmPage its page, ramSize the target
// RAM it runs in. APROM's erase takes its whole area (at least to the region's
// end), Config's the CONFIG words, any other region its span in whole erase
// units; the bytes around the span inside those units go back as they were.
ProgramPlan PlanVoiceRegion(const FamilyDescription& d, const VoiceRegionJob& job, uint32_t eraseUnit,
                            uint32_t algorithmPage, uint32_t ramSize);

// The words the voice chips' connect touches.
inline constexpr uint32_t kVoiceCpuIdPart = 0xC200u;        // Cortex-M0
inline constexpr uint32_t kVoiceControlWord = 0x40004000u;  // bit 7 cleared at connect
inline constexpr uint32_t kVoiceControlClearMask = 0x80u;
inline constexpr uint32_t kVoiceStatusWord = 0x50000148u;  // read before each region read
inline constexpr uint32_t kVoiceConfigBase = 0x00300000u;
inline constexpr uint32_t kVoiceConfigSize = 20;

}  // namespace quillon::flows
