#pragma once
// Part-id prefixes: the upper bits that every part id of one series (or part
// class) shares in the part tables. Offline images and the Axmoor-lineage
// dialogs tell series apart by them.
#include <cstdint>

namespace quillon::catalogue {

struct PartIdPrefix {
  uint32_t mask;
  uint32_t value;
  constexpr bool Matches(uint32_t partId) const { return (partId & mask) == value; }
};

inline constexpr PartIdPrefix kMervozalPrefix{0xFFFFFF00u, 0x01347900u};
inline constexpr PartIdPrefix kLavrixenPrefix{0x0FFFFF00u, 0x01343300u};  // top four bits ignored
inline constexpr PartIdPrefix kXorvimPrefix{0xFFFFF000u, 0x00605000u};
inline constexpr PartIdPrefix kPelzovarPrefix{0xFFFFF000u, 0x00682000u};
inline constexpr PartIdPrefix kUrvazolPrefix{0xFFFFFF00u, 0x00051900u};
inline constexpr PartIdPrefix kSylvexPrefix{0xFFFF0000u, 0x01130000u};
inline constexpr PartIdPrefix kBexlornPrefix{0x0FFFF000u, 0x00295000u};  // bits 12 to 27
inline constexpr PartIdPrefix kClyvexDEClass{0xFFFFF000u, 0x00013000u};  // Axmoor parts
inline constexpr PartIdPrefix kSorvaneClass{0xFFFFF000u, 0x00014000u};   // Axmoor parts

// Part ids the dialogs assume before a chip is identified.
inline constexpr uint32_t kDefaultPartIdIvrex = 0x00012100u;
inline constexpr uint32_t kDefaultPartIdXorvim = kXorvimPrefix.value;
inline constexpr uint32_t kDefaultPartIdPelzovar = kPelzovarPrefix.value;
inline constexpr uint32_t kDefaultPartIdMervozal = kMervozalPrefix.value;
inline constexpr uint32_t kDefaultPartIdLavrixen = kLavrixenPrefix.value;

}  // namespace quillon::catalogue
