#pragma once
// The non-secure boundary of a TrustZone part's flash and the data-flash
// boundary beside it: the rules the boundary pages apply to what is typed or
// stepped, in 64-bit arithmetic so that an erased word cannot wrap a limit.
#include <cstdint>
#include <string>
#include <string_view>

namespace quillon::settings {

// Addresses seen from the non-secure side carry bit 28 (the alias).
inline constexpr std::uint32_t kNonSecureAlias = 0x10000000u;
// "%08X" of the address, with the alias bit when not secure.
std::string AliasText(std::uint32_t address, bool secure);
// The address typed into an aliased edit, alias bit cleared.
std::uint32_t ReadAliased(std::string_view text);
// The same for edits where all ones means "none" and keeps its bits.
std::uint32_t ReadAliasedOrNone(std::string_view text);

// The boundary of the NSCBA pages: aligned down to a page, and with the
// non-secure region on kept within [lowest, top], top being the last page of
// the flash (of its first half with the mirror on).
struct BoundaryLimits {
  std::uint64_t flashBase = 0;
  std::uint64_t flashSize = 0;
  std::uint64_t pageSize = 0;
  std::uint64_t lowest = 0;
};
std::uint32_t ClampBoundary(std::uint32_t nscba, bool clampToFlash, bool mirror, const BoundaryLimits& limits);

// The 2 KB-grid boundary of the Secure Setting page when its edit loses the
// focus: below the flash size it is aligned and raised to 16 KB; otherwise
// the page goes back to the saved boundary and switches the region off.
struct SecureBoundary {
  std::uint32_t nscba = 0;
  bool nsRegion = true;
};
SecureBoundary TypedSecureBoundary(std::uint32_t typed, std::uint32_t flashSize, std::uint32_t saved);

// The data-flash configuration word: bits 3:0 = n, the data-flash non-secure
// boundary lies n + 1 pages above the data-flash start; bit 5 clear = EEPROM
// function on; bit 6 clear = EEPROM non-secure. Other bits are carried.
struct DataFlashArea {
  std::uint64_t base = 0xFFFFFFFFu;
  std::uint64_t size = 0;
  std::uint64_t pageSize = 0;
};
inline constexpr std::uint32_t kDfmcCountMask = 0xF;
inline constexpr std::uint32_t kDfmcEepromOff = 1u << 5;
inline constexpr std::uint32_t kDfmcEepromSecure = 1u << 6;
bool DfmcEepromEnabled(std::uint32_t config);
bool DfmcEepromNonSecure(std::uint32_t config);
std::uint64_t DfmcBoundary(std::uint32_t config, const DataFlashArea& area);
// The checks written back, and with the EEPROM on the boundary kept two pages
// below the end of the data flash. n stays inside its four bits; a data flash
// too small for the rule leaves n as it is.
std::uint32_t DfmcFromControls(std::uint32_t config, bool eepromEnable, bool eepromNonSecure,
                               const DataFlashArea& area);
// The up-down: delta +1 moves the boundary one page down, -1 one page up,
// between one page above the start and the end of the data flash (two pages
// before it with the EEPROM on), and never past what bits 3:0 hold.
std::uint32_t DfmcStep(std::uint32_t config, int delta, const DataFlashArea& area);

}  // namespace quillon::settings
