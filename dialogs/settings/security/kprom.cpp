#include "dialogs/settings/security/kprom.hpp"

namespace quillon::settings {

KpromChecks KpromChecksOf(std::uint32_t code) { return {code != kKpromProtectNone, (code & 1) == 0}; }

std::uint32_t NextKpromCode(std::uint32_t code, const KpromChecks& c) {
  switch (code) {
    case kKpromProtectRegionsConfig:
      if (!c.regions) return kKpromProtectNone;
      if (!c.config) return kKpromProtectRegions;
      return code;
    case kKpromProtectRegions:
      if (c.config) return kKpromProtectRegionsConfig;
      if (!c.regions) return kKpromProtectNone;
      return code;
    case kKpromProtectNone:
      if (c.config) return kKpromProtectRegionsConfig;
      if (c.regions) return kKpromProtectRegions;
      return code;
    default:
      return code;
  }
}

std::uint32_t ClampPowerOnLimit(std::uint32_t typed) { return typed > 7 ? 7 : (typed < 1 ? 1 : typed); }
std::uint32_t ClampPerPowerOnLimit(std::uint32_t typed) { return typed > 31 ? 31 : typed; }

std::uint32_t KpromCodeFromStored(std::uint32_t stored) {
  return stored == kKpromStoredNone ? kKpromProtectNone : stored;
}
std::uint32_t KpromCodeToStored(std::uint32_t code) { return code == kKpromProtectNone ? kKpromStoredNone : code; }

}  // namespace quillon::settings
