#pragma once
// The non-secure boundary of a Krivax program operation: the layout the
// operation programs in, whether it erases the whole chip first, and the
// boundary word (NSCBA) it writes, checked like the other areas. A new
// boundary the chip cannot take is refused before the chip is touched.
#include <array>
#include <cstdint>

#include "config/app_config.hpp"
#include "flows/family_description.hpp"
#include "flows/plan.hpp"

namespace quillon::flows {

struct KrivaxBoundarySettings {
  bool chipSetting = false;
  bool nsBaseWrite = false;
  bool mirror = false;
  uint32_t nsBase = 0;
};

KrivaxBoundarySettings KrivaxBoundaryFromSettings(const CAppConfig_All& c);

// Changes layout to the boundary the operation leaves (the images are placed in
// it) and o to erase the whole chip where the new word needs it and to write
// the word. Throws the refusals of DecideKrivaxBoundary.
void AddKrivaxBoundary(const KrivaxBoundarySettings& s, ChipLayout& layout, ProgramOptions& o);

// The security records of a Krivax program operation with the chip settings,
// beside the boundary: the execute-only settings, the debug-protection (DPM)
// record and the life-cycle (PLM) stage.
struct KrivaxSecurity {
  bool chipSetting = false;
  bool secureAccess = true;
  uint32_t xomFlag = 0;
  std::array<uint32_t, 4> xom{};
  bool secureLock = false, secureClose = false, allLock = false, allClose = false;
  bool dpmsUpdate = false, dpmnsUpdate = false;
  std::array<uint32_t, 4> dpmsPassword{}, dpmnsPassword{};
  bool plmUpdate = false;
  uint32_t plmStage = 0;
};

// The chip's protection state as the connect read it: the secure and
// non-secure DPM status words and the PLM stage.
struct KrivaxProtectionState {
  uint32_t dpmSecure = 0, dpmNs = 0;
  uint32_t plmStage = 0;
};

KrivaxSecurity KrivaxSecurityFromSettings(const CAppConfig_All& c, bool secureAccess);

// The flags word of the DPM record a program operation writes (0: none):
// 0x20000 locks all regions and stands alone; otherwise 0x80000 a new
// non-secure password (while that side can still take one), 0x10000 closes all
// regions (not already closed), then the secure side with secure access: 0x2
// its lock, else 0x8 a new secure password and 0x1 its close, by the same rules.
uint32_t KrivaxDpmRequestFlags(const KrivaxSecurity& s, const KrivaxProtectionState& chip);

// The operation with the records added after the regions, each write checked:
// the execute-only records, the 36-byte DPM record {flags, secure password,
// non-secure password} at 0x610000 and a PLM stage beyond the chip's at
// 0x610800. The chip shows none of them back.
void AddKrivaxSecurity(const KrivaxSecurity& s, const KrivaxProtectionState& chip, ProgramOptions& o);

// Whether the chip must be connected afresh after the records: a lock, a close,
// a password that closes its side, or a new life-cycle stage.
bool KrivaxSecurityNeedsReconnect(const KrivaxSecurity& s, const KrivaxProtectionState& chip);

}  // namespace quillon::flows
