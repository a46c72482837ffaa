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
#include "flows/families/jozrek_pages.hpp"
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
  // The KPROM row ticked, whatever its enable word: an erase-only run erases
  // the KPROM pages and checks the keys gone.
  bool kpromChosen = false;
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
// A whole-chip erase clears the boundary word too: a secure run that erases
// whole and writes its images where the chip's boundary put them, without a
// word of its own, writes that word back.
void KeepJozrekBoundary(const ChipLayout& chip, ProgramOptions& o);
void AddJozrekSecurity(const JozrekSecurity& s, const ChipLayout& chip, ProgramOptions& o);

// A run with the chip settings: for an erase-only run the KPROM it erases
// (the KPROM row ticked; its pages are erased and the key status then checked
// off), and for every run a mark that the settings name what the chip's key
// guards (the KPROM row, the execute-only settings or a lock, whether or not
// a record of theirs is written), so that the key is asked for them. The
// areas carry no bytes; the family's plan writes neither (UseJozrekSecurityRecords).
void AddJozrekEraseOnlySecurity(const JozrekSecurity& s, const ChipLayout& chip, ProgramOptions& o);

// Whether the run writes a region lock: the chip, reset with it, lets the
// debugger in no more, so the window does not stay connected to it.
bool JozrekLockWritten(const ProgramOptions& o);

// What a Start writes for the chip's boot ROM beside the regions. The older
// boot ROM checks the firmware against a 144-byte information block at the top
// of the secure APROM, signed with the secure key; the newer one takes the
// KaBL2 information where the first information setting places it, inside the
// APROM. The secure key goes to 0x60C100 with the word 0xA5 that marks it
// present; a chip takes it only on erased pages, so a run that writes it erases
// the whole chip, which leaves the boundary the run writes, or none.
struct JozrekBootRecords {
  bool newBootRom = true;
  bool secureAccess = true;
  // The key file's bytes, zero-padded to 32 (none: the key is not written).
  std::optional<std::vector<uint8_t>> secureKey;
  uint32_t ibWriteFlag = 0;
  std::array<uint32_t, 6> ibSettings{};
  std::vector<uint8_t> kabl2Info;
};

JozrekBootRecords JozrekBootRecordsFromSettings(const CAppConfig_All& c, bool secureAccess, bool newBootRom);

// The request with the boot ROM's records: the KaBL2 information laid into the
// APROM image (written with it when APROM is), or the information block and
// the key as areas ahead of the security records. layout is the one the images
// go in; a whole-chip erase for the key makes it the erased chip's. Refuses an
// APROM image that reaches into the information block (IDS_EXCEED_APROM_IB)
// before anything is written.
void AddJozrekBootRecords(const JozrekBootRecords& b, const JozrekSecurity& s, ChipLayout& layout,
                          ProgramRequest& request);

// The information block's choices over a layout's APROM and LDROM (the caller
// adds the images it writes).
JozrekInfoBlockImages JozrekInfoBlockChoices(const ChipLayout& layout, uint32_t writeFlag,
                                             const std::array<uint32_t, 6>& settings, bool programConfig,
                                             uint32_t xomFlag, const std::array<uint32_t, 4>& xomSettings);

// The boot ROM a connect read (the chip-information word) applied to the
// settings: the newer ROM keeps the information settings only for KaBL2
// information and takes no secure key (the choice is cleared), the older one
// drops KaBL2 information.
// False for a boot ROM this program does not know.
bool ApplyJozrekBootRom(uint32_t bootRomWord, CAppConfig_All& c);

// The names of the areas, which the family's plan hook finds them by.
inline constexpr const char* kJozrekKpromArea = "KPROM keys";
inline constexpr const char* kJozrekXomArea = "XOM settings";
inline constexpr const char* kJozrekInfoBlockArea = "Information Block";
inline constexpr const char* kJozrekSecureKeyArea = "Secure key";
inline constexpr const char* kJozrekKeyGuardedArea = "key-guarded settings";
inline constexpr const char* kJozrekAllLockArea = "all-region lock";
inline constexpr const char* kJozrekSecureLockArea = "secure-region lock";

}  // namespace quillon::flows
