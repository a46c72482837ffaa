#pragma once
// Where the debug port shows a chip's debug protection (DPM) unit: each side's
// trigger word with its four password words behind it, the life-cycle stage
// word and the unit's identification word. The simulated chip answers there;
// the simulated adapter's own offline run writes there as the debugger does.
#include <cstdint>

namespace quillon::sim {

inline constexpr uint32_t kDpmBase = 0xF0001600u;
inline constexpr uint32_t kDpmSecureSide = kDpmBase;             // the secure side's trigger word
inline constexpr uint32_t kDpmNonSecureSide = kDpmBase + 0x50u;  // the non-secure side's
inline constexpr uint32_t kDpmPasswordWords = 0x10u;             // from a side's trigger word
inline constexpr uint32_t kDpmTrigger = 0x9D938789u;
inline constexpr uint32_t kPlmWord = 0xF00016F0u;
inline constexpr uint32_t kDpmIdWord = 0xF00016FCu;

}  // namespace quillon::sim
