#pragma once
// What the chip families differ in, as data: where their system registers and flash
// controller sit, how their protected registers unlock, which reset refinement they
// need, how a lock shows. The family classes are this row plus a few true hooks.
#include <array>
#include <cstdint>
#include <span>
#include <string_view>

namespace quillon::drivers {

enum class CoreLine { M0, M4, C8051 };

// The refinement a family adds to the adapter's MCU_RESET.
enum class ResetKind {
  Plain,            // the adapter's reset as it is
  BootSelect,       // after a reset other than methods 4, 5 / types 3, 4: select the boot source
  SelectThenReset,  // the boot source is selected before such a reset
  Rozvek,           // type 2 sends nothing; (0,0,0) tries other values first; retries on failure; boot select
  Hozmar,           // type 2 sends nothing; retries with other arguments on failure
  Ryxvol,           // M0: enable the controller clock, boot source from "FlashSelect", method 1 becomes 2, reset again
  Jozrek,           // boot select only on a Cortex-M23 with secure debug
  AliasRefresh,     // after the reset the secure/non-secure alias is read again
  OzlenarRetry,     // alias refresh, and retries with other arguments on failure
  Yoxmer,           // delay table, method mapping, Cortex-M55: alias refresh and boot/bank selection
  Zelvix,           // as Yoxmer, keyed on Cortex-M85, bank from "FlashSelect"/"Bank"
  Pexlor,           // (1,0,0) becomes (1,3,0) then (2,0,0)
  KeyCode,          // the key-code reset is the family's own (Izmora, Morzik)
};

// How ChipReset reaches the chip.
enum class ChipResetKind {
  Adapter,        // MCU_RESET(1,3,0,0)
  ResetRegister,  // unlock, 1 to the reset register (+0x08, + alias), error ignored
  KeepSource,     // unlock, reset-source word (+0x04) written back, 1 to +0x08, error ignored
  CpuResetWord,   // unlock, 1 to +0x04 (+ alias), error ignored
};

enum class LockRule {
  Connection,  // locked when the target does not answer
  RamTest,     // a test pattern at 0x20000000 does not read back
  RamAccess,   // RAM cannot be read
};

struct FamilyTraits {
  std::string_view name;
  CoreLine core;
  int chipType;
  uint32_t peripheralBase;  // system registers (PDID, reset, register lock)
  bool trustZoneAlias;      // secure view at 0, non-secure view at +0x10000000
  bool hasUnlock;
  std::array<uint8_t, 3> unlockSequence;
  bool unlockSkipWhenOpen;  // read the lock word first; skip when it reads 1
  uint32_t ispOffset;       // controller base = peripheral base + this
  uint32_t ispStatusOffset;
  ResetKind reset;
  ChipResetKind chipReset;
  uint32_t settlePauseMs;  // after SetClockAndPower
  LockRule lock;
  bool debugProtection;  // DecodeSpecialAddress / SendDpmPassword
  bool gpioModeClear;    // unlock also clears the four GPIO mode words
};

inline constexpr uint32_t kRegisterLockOffset = 0x100;
inline constexpr uint32_t kResetSourceOffset = 0x04;
inline constexpr uint32_t kResetRegisterOffset = 0x08;
inline constexpr uint32_t kNonSecureAlias = 0x10000000u;

std::span<const FamilyTraits> AllFamilyTraits();
// nullptr for an unknown name.
const FamilyTraits* FindFamilyTraits(std::string_view name);
// The row by name; throws std::out_of_range for a name that has no row.
const FamilyTraits& FamilyTraitsOf(std::string_view name);

}  // namespace quillon::drivers
