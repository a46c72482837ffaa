#pragma once
// The security records a Jozrek program operation writes with the chip's
// settings: the execute-only settings, the non-secure boundary, the KPROM keys
// and the region locks. They go through the flash algorithm's pseudo-addresses
// after the regions are programmed and checked, the locks last (the chip lets
// the debugger in no more once it is reset with them), and each write's result
// is checked: read back where the chip shows the word, the KPROM keys by the
// key status they set.
#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "config/app_config.hpp"
#include "flows/family_description.hpp"
#include "flows/plan.hpp"

namespace quillon::flows {

struct JozrekSecurity {
  bool chipSetting = false;
  bool secureAccess = true;
  // The non-secure boundary to write (jozrek_nonsecure_base_write).
  std::optional<uint32_t> nsBase;
  bool secureLock = false;
  bool allLock = false;
  // The execute-only settings: bit i of the flag chooses setting i (start << 8 |
  // 2 KB pages), bit 24 + i is that region's own flag.
  uint32_t xomFlag = 0;
  std::array<uint32_t, 4> xom{};
  // The KPROM record: three key words, power-on limit, key-error limit, enable
  // word (none: no key written, which an enable word of 0x5A also means).
  std::optional<std::array<uint32_t, 6>> kprom;
};

JozrekSecurity JozrekSecurityFromSettings(const CAppConfig_All& c, bool secureAccess);

// The 16-byte execute-only records {index, start, pages, flag} of the chosen
// settings with pages, in index order.
std::vector<uint8_t> JozrekXomRecords(uint32_t flag, const std::array<uint32_t, 4>& settings);

// Whether the operation must erase the whole chip: a new non-secure boundary is
// written only to an erased information page (secure access only).
bool JozrekNeedsWholeChipErase(const JozrekSecurity& s);

// The operation with the records added: the areas in the order written, a
// whole-chip erase where the boundary needs one. Refuses a boundary the chip
// cannot take: a chip that has another one when the operation does not erase.
void AddJozrekSecurity(const JozrekSecurity& s, const ChipLayout& chip, ProgramOptions& o);

// The names of the areas, which the family's plan hook finds them by.
inline constexpr const char* kJozrekKpromArea = "KPROM keys";
inline constexpr const char* kJozrekXomArea = "XOM settings";

}  // namespace quillon::flows
