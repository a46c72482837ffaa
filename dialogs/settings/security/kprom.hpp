#pragma once
// Key-protected ROM settings: the write-protect code the two region checks
// move between, the limits on wrong key entries, and the container's stored
// form of the code.
#include <cstdint>

namespace quillon::settings {

inline constexpr std::uint32_t kKpromProtectNone = 0xFF;
inline constexpr std::uint32_t kKpromProtectRegions = 0xA5;        // KPROM, LDROM, APROM
inline constexpr std::uint32_t kKpromProtectRegionsConfig = 0xA4;  // and CONFIG
inline constexpr std::uint32_t kKpromStoredNone = 0x5A;

struct KpromChecks {
  bool regions = false;  // "KPROM, LDROM, APROM"
  bool config = false;   // "CONFIG"
  bool operator==(const KpromChecks&) const = default;
};
KpromChecks KpromChecksOf(std::uint32_t code);
// The code after the user left the checks as given; a code other than the
// three known ones is never changed.
std::uint32_t NextKpromCode(std::uint32_t code, const KpromChecks& checks);

std::uint32_t ClampPowerOnLimit(std::uint32_t typed);     // 1..7
std::uint32_t ClampPerPowerOnLimit(std::uint32_t typed);  // 0..31

// The container stores "no protection" as 0x5A; the page works with 0xFF.
std::uint32_t KpromCodeFromStored(std::uint32_t stored);
std::uint32_t KpromCodeToStored(std::uint32_t code);

}  // namespace quillon::settings
