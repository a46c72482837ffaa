#include "dialogs/settings/security/boundaries.hpp"

#include <cstdio>

#include "dialogs/settings/region_math.hpp"

namespace quillon::settings {

std::string AliasText(std::uint32_t address, bool secure) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%08X", secure ? address : (address | kNonSecureAlias));
  return buf;
}

std::uint32_t ReadAliased(std::string_view text) { return ParseHex(text) & ~kNonSecureAlias; }

std::uint32_t ReadAliasedOrNone(std::string_view text) {
  const std::uint32_t v = ParseHex(text);
  return v == 0xFFFFFFFFu ? v : (v & ~kNonSecureAlias);
}

std::uint32_t ClampBoundary(std::uint32_t nscba, bool clampToFlash, bool mirror, const BoundaryLimits& l) {
  std::uint64_t v = AlignDown(nscba, l.pageSize);
  if (clampToFlash) {
    const std::uint64_t end = (mirror ? l.flashSize / 2 : l.flashSize) + l.flashBase;
    const std::uint64_t top = end >= l.pageSize ? end - l.pageSize : 0;
    v = Clamp(v, l.lowest, top);
  }
  return v > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<std::uint32_t>(v);
}

SecureBoundary TypedSecureBoundary(std::uint32_t typed, std::uint32_t flashSize, std::uint32_t saved) {
  if (typed < flashSize) {
    std::uint32_t v = typed & ~0x7FFu;
    if (v < 0x4000) v = 0x4000;
    return {v, true};
  }
  return {saved, false};
}

bool DfmcEepromEnabled(std::uint32_t config) { return (config & kDfmcEepromOff) == 0; }
bool DfmcEepromNonSecure(std::uint32_t config) { return (config & kDfmcEepromSecure) == 0; }

std::uint64_t DfmcBoundary(std::uint32_t config, const DataFlashArea& area) {
  return area.base + ((config & kDfmcCountMask) + 1) * area.pageSize;
}

namespace {
// The highest n the area allows: the boundary may end `reserve` pages before
// the end of the data flash; -1 when not even n = 0 fits.
long long MaxCount(const DataFlashArea& area, std::uint64_t reserve) {
  if (area.pageSize == 0) return -1;
  const std::uint64_t pages = area.size / area.pageSize;
  if (pages < reserve + 1) return -1;
  const std::uint64_t n = pages - reserve - 1;
  return static_cast<long long>(n < kDfmcCountMask ? n : kDfmcCountMask);
}

std::uint32_t WithCount(std::uint32_t config, std::uint64_t n) {
  return (config & ~kDfmcCountMask) | static_cast<std::uint32_t>(n & kDfmcCountMask);
}
}  // namespace

std::uint32_t DfmcFromControls(std::uint32_t config, bool eepromEnable, bool eepromNonSecure,
                               const DataFlashArea& area) {
  config = eepromNonSecure ? (config & ~kDfmcEepromSecure) : (config | kDfmcEepromSecure);
  config = eepromEnable ? (config & ~kDfmcEepromOff) : (config | kDfmcEepromOff);
  if (eepromEnable) {
    const long long max = MaxCount(area, 2);
    if (max >= 0 && (config & kDfmcCountMask) > static_cast<std::uint64_t>(max))
      config = WithCount(config, static_cast<std::uint64_t>(max));
  }
  return config;
}

std::uint32_t DfmcStep(std::uint32_t config, int delta, const DataFlashArea& area) {
  const long long max = MaxCount(area, DfmcEepromEnabled(config) ? 2 : 0);
  if (max < 0) return config;
  long long n = config & kDfmcCountMask;
  if (delta > 0)
    --n;
  else if (delta < 0)
    ++n;
  if (n < 0) n = 0;
  if (n > max) n = max;
  return WithCount(config, static_cast<std::uint64_t>(n));
}

}  // namespace quillon::settings
