/*
 * Adds chip-specific reset, register unlocking, lock detection, boot and bank selection and debug
 * passwords on top of a debug core that is given as the template base. The traits row passed at
 * construction selects the steps, and a derived class overrides a virtual where a row cannot
 * express the difference. Multi-step sequences such as resets and unlocks hold the core's mutex_
 * throughout and call one another while holding it, so that mutex has to be recursive. Register
 * addresses depend on the cached alias, which a reset can make stale, so several reset paths read
 * it again.
 */
#pragma once
// The family debug-access classes: CICE_<family><Core> over a caching debug core.
// FamilyTarget holds everything the families share and reads what differs from the
// family's traits row; the named classes add only their true hooks.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <exception>
#include <mutex>
#include <string>
#include <thread>

#include "drivers/family_traits.hpp"
#include "drivers/poll.hpp"
#include "link/cice_exception.hpp"
#include "link/transport.hpp"
#include "target/include/isp_regs.h"

namespace quillon::drivers {

// These three are core registers at addresses fixed by the Arm architecture, so neither the
// peripheral base nor the alias is added to them.
inline constexpr uint32_t kCpuIdAddress = 0xE000ED00u;
inline constexpr uint32_t kDhcsrAddress = 0xE000EDF0u;
inline constexpr uint32_t kDemcrAddress = 0xE000EDFCu;
inline constexpr uint32_t kDhcsrSecureDebug = 1u << 20;
// DHCSR accepts a write only with 0xA05F in its upper half; bit 0 enables halting debug.
inline constexpr uint32_t kDhcsrDebugEnable = 0xA05F0001u;
// Makes the core halt at its reset vector, provided debug is enabled in DHCSR.
inline constexpr uint32_t kDemcrResetCatch = 1u;
inline constexpr uint32_t kCpuPartM0 = 0xC20;
inline constexpr uint32_t kCpuPartM23 = 0xD20;
inline constexpr uint32_t kCpuPartM55 = 0xD22;
inline constexpr uint32_t kCpuPartM85 = 0xD23;

// Boot and bank selection bits of the controller's ISPCTL.
inline constexpr uint32_t kIspCtlBootLdrom = 0x02;
inline constexpr uint32_t kIspCtlBankSwap = 0x80;
inline constexpr const char* kTextBankRemap = "Bank Remapping Failed!";

// RAM probing.
inline constexpr uint32_t kRamBase = 0x20000000u;
inline constexpr uint32_t kProbePattern = 0x5AA55AA5u;

// Debug protection unit: one block per side.
inline constexpr uint32_t kDpmSecureBase = 0xF0001600u;
inline constexpr uint32_t kDpmNonSecureBase = 0xF0001650u;
inline constexpr uint32_t kDpmPasswordOffset = 0x10;
inline constexpr uint32_t kDpmStatusOffset = 0x04;
// Goes to the unit's first word after the four password words, as the last write of the batch.
inline constexpr uint32_t kDpmTrigger = 0x9D938789u;
inline constexpr uint32_t kDpmStatusBusy = 0x1;
inline constexpr uint32_t kDpmStatusUnlocked = 0x40000;
inline constexpr uint32_t kDpmStatusRetryLimit = 0x40;
inline constexpr uint32_t kDpmTimeoutMs = 5000;
inline constexpr const char* kTextDpmTimeout = "Debug protection does not answer.";

// Key-code mailboxes.
inline constexpr uint32_t kKeyMailbox = 0xF0102000u;
inline constexpr uint32_t kKeyMailboxControl = 0xF0102010u;
inline constexpr uint32_t kKeyMailboxEnable = 0x672C0004u;
inline constexpr uint32_t kKeyCodeSettleMs = 500;

inline constexpr const char* kTextKeycodeUnsupported = "ICE: protocol error - MCU_RESET_WITH_KEYCODE!";

// True for the identification word of a debug protection unit: 0x44504D in the top
// three bytes and a low nibble equal to the sum of the other seven nibbles mod 16.
inline bool DecodeDpmWord(uint32_t word, uint32_t* version) {
  // For 0x44504D1F the upper nibbles add up to 4+4+5+0+4+13+1 = 31, which is 15 mod 16 and matches
  // the low nibble F, so the version is 1. On a mismatch version stays untouched; it may be null.
  if ((word & 0xFFFFFF00u) != 0x44504D00u) return false;
  uint32_t sum = 0;
  for (int i = 1; i < 8; ++i) sum += (word >> (4 * i)) & 0xF;
  if ((sum & 0xF) != (word & 0xF)) return false;
  if (version) *version = (word >> 4) & 0xF;
  return true;
}

// Wait before a direct core reset, by adapter generation and interface clock: a slow
// link needs the target to settle longer.
inline uint32_t CoreResetDelayMs(int generation, uint32_t clockKHz) {
  // At 1000 kHz this gives 10 ms, or 20 ms for generation 0; at 999 kHz it is 30 or 60 ms.
  uint32_t ms = clockKHz >= 4000 ? 5 : clockKHz >= 1000 ? 10 : 30;
  return generation == 0 ? 2 * ms : ms;
}

// Core has to supply mutex_, the memory access calls and the virtuals overridden here. Its members
// are reached through this-> because names in a dependent base class are not found otherwise.
template <class Core>
class FamilyTarget : public Core {
 public:
  // Only the address of t is kept, so the row must outlive the object. The peripheral base is
  // copied because it can change per object.
  explicit FamilyTarget(const FamilyTraits& t) : traits_(&t), peripheralBase_(t.peripheralBase) {}

  const FamilyTraits& Traits() const { return *traits_; }
  int GetChipType() const override {
    // Read once into a local, so a SetChipType from another thread between the test and the return
    // cannot make this return 0.
    const int own = chipType_.load();
    return own ? own : traits_->chipType;
  }
  // Families whose parts take the chip-type code of another family's series
  // (0: the family's own again).
  void SetChipType(int chipType) { chipType_ = chipType; }

  uint32_t GetPeripheralBase() const { return peripheralBase_; }
  void SetPeripheralBase(uint32_t base) { peripheralBase_ = base; }

  // 0 for the secure view, 0x10000000 for the non-secure one; chips without
  // TrustZone always 0.
  uint32_t GetAlias() {
    if (!traits_->trustZoneAlias) return 0;
    std::lock_guard lock(this->mutex_);
    // After the first read the answer comes from the cache. Whatever changes the debug rights must
    // call RefreshAlias, or SystemBase and ControllerBase keep pointing into the old view.
    if (!aliasKnown_) RefreshAlias();
    return alias_;
  }
  void RefreshAlias() {
    std::lock_guard lock(this->mutex_);
    // If the read throws, the old alias and its known flag stay. The TrustZone trait is not tested
    // here, but GetAlias still returns 0 for chips without it.
    alias_ = HasSecureDebug() ? 0u : kNonSecureAlias;
    aliasKnown_ = true;
  }
  bool HasSecureDebug() { return (this->ReadMemWord(kDhcsrAddress, false) & kDhcsrSecureDebug) != 0; }
  // The part number sits in bits 4 to 15 of the CPU identification: 0x410CC200 gives 0xC20, the
  // value of kCpuPartM0.
  uint32_t GetCpuPart() { return (this->ReadCpuId() >> 4) & 0xFFF; }
  // With a peripheral base of 0x40000000 and the non-secure alias of 0x10000000 this is
  // 0x50000000.
  uint32_t SystemBase() { return peripheralBase_ + GetAlias(); }
  uint32_t ControllerBase() { return SystemBase() + traits_->ispOffset; }

  // Opens the protected registers: the family's three bytes to the lock word in one
  // batch, unless the word already reads 1.
  void UnlockRegisters() override {
    if (!traits_->hasUnlock) return;
    std::lock_guard lock(this->mutex_);
    const uint32_t word = SystemBase() + kRegisterLockOffset;
    if (traits_->unlockSkipWhenOpen && this->ReadMemWord(word, false) == 1) return;
    // Room for seven writes: three unlock bytes and the four optional words below. A longer unlock
    // sequence needs larger arrays.
    uint32_t addrs[7], values[7], masks[7] = {}, after[7], before[7];
    uint32_t n = 0;
    // The bytes go to the same word and their order matters, so they travel in one batch with no
    // other access between them.
    for (uint8_t b : traits_->unlockSequence) {
      addrs[n] = word;
      values[n++] = b;
    }
    if (traits_->gpioModeClear)
      for (uint32_t i = 0; i < 4; ++i) {
        // Clears 0x50004000, 0x50004040, 0x50004080 and 0x500040C0. These addresses are absolute
        // and follow neither the peripheral base nor the alias.
        addrs[n] = 0x50004000u + 0x40 * i;
        values[n++] = 0;
      }
    this->AccessMemWords(n, addrs, values, masks, after, before);
  }
  // Clock hooks the flash drivers call before enabling the controller; families
  // whose controller clock is on after reset leave them empty.
  virtual void ProbeClockController() {}
  void EnableIspClock(bool) override {}
  virtual void EnableExtraFlashClock() {}

  bool SetClockAndPower(uint32_t clockKHz, uint32_t targetMv, bool power, uint16_t* readings = nullptr,
                        uint8_t* powered = nullptr) override {
    bool ok = Core::SetClockAndPower(clockKHz, targetMv, power, readings, powered);
    // Recorded even when the core reports failure, since M55ClassReset sizes its wait by it. If
    // the call above throws, the previous clock stays.
    clockKHz_ = clockKHz;
    if (traits_->settlePauseMs) link::SettlePause(std::chrono::milliseconds(traits_->settlePauseMs));
    return ok;
  }

  void MCU_RESET(int method, int type, int value, int extra) override {
    std::lock_guard lock(this->mutex_);
    // The cases call CoreReset, not MCU_RESET, so they do not come back into this override. Boot
    // selection is added only for resets that IsPlainReset accepts.
    switch (traits_->reset) {
      case ResetKind::Plain:
      case ResetKind::KeyCode:
        CoreReset(method, type, value, extra);
        return;
      case ResetKind::BootSelect:
        CoreReset(method, type, value, extra);
        // The boot source is chosen after the first reset, and a second reset then starts the chip
        // from it. Without a FlashSelect option there is no second reset.
        if (IsPlainReset(method, type)) BootSelectWithReset();
        return;
      case ResetKind::SelectThenReset:
        // Here the selection comes first, so the one reset below already starts from the chosen
        // source.
        if (IsPlainReset(method, type)) SelectBootSource();
        CoreReset(method, type, value, extra);
        return;
      case ResetKind::Rozvek:
        // Type 2 requests are dropped without any reset, as in the Hozmar case.
        if (type == 2) return;
        if (method == 0 && type == 0 && value == 0) {
          ResetTryingValues();
        } else {
          RetryReset(method, type, value, extra);
        }
        if (IsPlainReset(method, type)) BootSelectWithReset();
        return;
      case ResetKind::Hozmar:
        if (type == 2) return;
        RetryReset(method, type, value, extra);
        return;
      case ResetKind::Ryxvol:
        CoreReset(method, type, value, extra);
        if (!IsPlainReset(method, type)) return;
        if (GetCpuPart() == kCpuPartM0) {
          // The controller clock has to be on before ISPCTL is written. The reset that follows
          // runs even without a FlashSelect option, and uses method 2 where the caller asked for
          // 1.
          EnableIspClock(true);
          SelectBootSource();
          CoreReset(method == 1 ? 2 : method, type, value, extra);
        }
        return;
      case ResetKind::Jozrek:
        CoreReset(method, type, value, extra);
        // The tests stop at the first failure, so the target is read only after a plain reset, and
        // DHCSR only on an M23 core.
        if (IsPlainReset(method, type) && GetCpuPart() == kCpuPartM23 && HasSecureDebug()) BootSelectWithReset();
        return;
      case ResetKind::AliasRefresh:
        CoreReset(method, type, value, extra);
        // The reset may have changed the debug rights, so the cached view is read again; chips
        // without TrustZone are spared the access.
        if (traits_->trustZoneAlias) RefreshAlias();
        return;
      case ResetKind::OzlenarRetry:
        RetryReset(method, type, value, extra);
        RefreshAlias();
        return;
      case ResetKind::Yoxmer:
      case ResetKind::Zelvix:
        M55ClassReset(method, type, value, extra);
        return;
      case ResetKind::Pexlor:
        // This one request becomes two resets, method 1 with type 3 and then method 2; other
        // combinations pass through unchanged.
        if (method == 1 && type == 0 && value == 0) {
          CoreReset(1, 3, 0, 0);
          CoreReset(2, 0, 0, 0);
        } else {
          CoreReset(method, type, value, extra);
        }
        return;
    }
  }

  // Resets the chip through its own reset register where it has one. Callers ignore
  // a failure: the chip may drop the link while it resets.
  void ChipReset() override {
    std::lock_guard lock(this->mutex_);
    switch (traits_->chipReset) {
      case ChipResetKind::Adapter:
        // Goes through the virtual call, so the family's own reset steps apply. Type 3 is not a
        // plain reset, so no boot selection follows.
        this->MCU_RESET(1, 3, 0, 0);
        return;
      case ChipResetKind::ResetRegister:
        UnlockRegisters();
        WriteIgnoringError(SystemBase() + kResetRegisterOffset, SYS_RSTCTL_CHIP);
        return;
      case ChipResetKind::KeepSource: {
        UnlockRegisters();
        const uint32_t source = SystemBase() + kResetSourceOffset;
        // An error in this write still reaches the caller; only the reset write after it is
        // allowed to fail quietly.
        this->WriteMemWord(source, this->ReadMemWord(source, false), false, nullptr, nullptr, 0);
        WriteIgnoringError(SystemBase() + kResetRegisterOffset, SYS_RSTCTL_CHIP);
        return;
      }
      case ChipResetKind::CpuResetWord:
        UnlockRegisters();
        WriteIgnoringError(SystemBase() + kResetSourceOffset, 1);
        return;
    }
  }

  bool IsChipLocked() override {
    std::lock_guard lock(this->mutex_);
    switch (traits_->lock) {
      case LockRule::Connection:
        return !this->IsTargetConnected();
      case LockRule::RamAccess:
        // The word's value does not matter: a read that succeeds means unlocked, one that throws
        // means locked.
        try {
          this->ReadMemWord(kRamBase, false);
          return false;
        } catch (const CICEException&) {
          return true;
        }
      case LockRule::RamTest:
        // A target that does not answer gets one reset before it counts as locked. An error of
        // that reset is ignored because the second connection test decides.
        if (!this->IsTargetConnected()) {
          try {
            CoreReset(1, 0, 0, 0);
          } catch (const CICEException&) {
          }
          if (!this->IsTargetConnected()) return true;
        }
        try {
          // This rule writes to target RAM, so it is not a passive check; RamWordWritable puts the
          // word back.
          return !RamWordWritable(kRamBase);
        } catch (const CICEException&) {
          return true;
        }
    }
    return false;
  }

  bool DecodeSpecialAddress(uint32_t word, uint32_t* version) override {
    // The traits are asked first, so a matching word on a family without the unit is not taken for
    // one.
    return traits_->debugProtection && DecodeDpmWord(word, version);
  }

  // Sends one side's password (side 1 secure, 0 non-secure) to the debug protection
  // unit and returns its status once it is no longer busy.
  uint32_t SendDpmPassword(int side, const uint32_t password[4]) override {
    // Returns 0 without sending anything, which reads as neither busy nor unlocked.
    if (!traits_->debugProtection) return 0;
    std::lock_guard lock(this->mutex_);
    // Any side other than 1 goes to the non-secure unit.
    const uint32_t base = side == 1 ? kDpmSecureBase : kDpmNonSecureBase;
    uint32_t addrs[5], values[5], masks[5] = {}, after[5], before[5];
    for (uint32_t i = 0; i < 4; ++i) {
      addrs[i] = base + kDpmPasswordOffset + 4 * i;
      values[i] = password[i];
    }
    // The trigger must come last: it makes the unit take the password words written before it.
    addrs[4] = base;
    values[4] = kDpmTrigger;
    this->AccessMemWords(5, addrs, values, masks, after, before);
    // The wait ends when the busy bit clears, whatever the outcome, so the caller has to test the
    // unlocked and retry-limit bits of the returned status.
    return PollUntil([&] { return this->ReadMemWord(base + kDpmStatusOffset, false); },
                     [](uint32_t v) { return (v & kDpmStatusBusy) == 0; }, kDpmTimeoutMs, kTextDpmTimeout);
  }

  // The key-code reset and the RAM probe are the adapter layer's (refused, nothing
  // found) unless a family class below has its own.

 protected:
  // The qualified name bypasses virtual dispatch. A plain MCU_RESET call here would re-enter the
  // override and never end.
  void CoreReset(int method, int type, int value, int extra) { Core::MCU_RESET(method, type, value, extra); }
  // Methods 4 and 5 and types 3 and 4 are excluded: (1, 0) and (2, 0) are plain, (1, 3) and (5, 0)
  // are not. Type 2 counts as plain here.
  static bool IsPlainReset(int method, int type) { return !(method == 4 || method == 5 || type == 3 || type == 4); }

  void WriteIgnoringError(uint32_t address, uint32_t value) {
    try {
      this->WriteMemWord(address, value, false, nullptr, nullptr, 0);
    } catch (const CICEException&) {
    }
  }

  // Writes a pattern the word does not hold, checks it reads back, restores the word.
  bool RamWordWritable(uint32_t address) {
    const uint32_t old = this->ReadMemWord(address, false);
    // If the word already holds 0x5AA55AA5, 0x5AA55AA6 is written instead, so a write that had no
    // effect cannot pass for a good one.
    const uint32_t pattern = old == kProbePattern ? kProbePattern + 1 : kProbePattern;
    this->WriteMemWord(address, pattern, false, nullptr, nullptr, 0);
    const bool ok = this->ReadMemWord(address, false) == pattern;
    this->WriteMemWord(address, old, false, nullptr, nullptr, 0);
    return ok;
  }

  // A failed reset is tried once more with the other reset method.
  void RetryReset(int method, int type, int value, int extra) {
    try {
      CoreReset(method, type, value, extra);
    } catch (const CICEException&) {
      // Method 1 is followed by 2, and any other method by 1. An error of this second try goes to
      // the caller.
      CoreReset(method == 1 ? 2 : 1, type, value, extra);
    }
  }
  void ResetTryingValues() {
    // Tries the values 0x100 and 0x10000 in turn and stops at the first reset that succeeds. If
    // both fail, the reset with value 0 below is the last try, and its error is passed on.
    for (int v : {0x100, 0x10000}) {
      try {
        CoreReset(0, 0, v, 0);
        return;
      } catch (const CICEException&) {
      }
    }
    CoreReset(0, 0, 0, 0);
  }

  // Boot source from the "FlashSelect" option, through the controller's ISPCTL;
  // false when no option is set.
  bool SelectBootSource() {
    const std::string sel = this->GetOption("FlashSelect");
    if (sel.empty()) return false;
    // ISPCTL is written only after the protected registers have been opened.
    UnlockRegisters();
    const uint32_t bit = sel == "LDROM" ? kIspCtlBootLdrom : 0;
    // The last argument names the bits to keep, so only the boot bit changes. Any option text
    // other than "LDROM" clears it.
    this->WriteMemWord(ControllerBase() + ISP_REG_CTL, bit, false, nullptr, nullptr, ~kIspCtlBootLdrom);
    return true;
  }
  void BootSelectWithReset() {
    // The extra reset makes the chip start from the chosen source; with no option set the target
    // is left alone.
    if (SelectBootSource()) CoreReset(2, 0, 0, 0);
  }
  // Bank from the "Bank" option ("0"/"1"); the controller must take it.
  void SelectBank() {
    const std::string bank = this->GetOption("Bank");
    if (bank.empty()) return;
    UnlockRegisters();
    // Only "1" sets the swap bit; any other non-empty text clears it.
    const uint32_t bit = bank == "1" ? kIspCtlBankSwap : 0;
    const uint32_t ctl = ControllerBase() + ISP_REG_CTL;
    this->WriteMemWord(ctl, bit, false, nullptr, nullptr, ~kIspCtlBankSwap);
    // Reading back catches a controller that ignored the write: asking for bank 1 needs 0x80 here,
    // bank 0 needs 0.
    if ((this->ReadMemWord(ctl, false) & kIspCtlBankSwap) != bit) throw CICEException(kTextBankRemap, 2);
  }

  void M55ClassReset(int method, int type, int value, int extra) {
    if (!IsPlainReset(method, type) || value != 0) {
      // Generation 1 stands when the port state cannot be read, so the wait is then the undoubled
      // one.
      int gen = 1;
      try {
        gen = this->Get_PortState();
      } catch (const CICEException&) {
      }
      link::SettlePause(std::chrono::milliseconds(CoreResetDelayMs(gen, clockKHz_)));
      CoreReset(method, type, value, extra);
      return;
    }
    // Method 1 becomes two resets, 1 and then 2. Method 0 goes straight to 2, and other methods
    // are used once as given.
    if (method == 1) CoreReset(1, 0, 0, extra);
    CoreReset(method == 0 || method == 1 ? 2 : method, type, value, extra);
    const bool zelvix = traits_->reset == ResetKind::Zelvix;
    // A core other than the one this family expects keeps its boot and bank setting.
    if (GetCpuPart() != (zelvix ? kCpuPartM85 : kCpuPartM55)) return;
    // Must run before the alias_ test and before the selections, which build the controller
    // address from the alias.
    RefreshAlias();
    if (zelvix && alias_ != 0) return;  // boot and bank selection need secure debug
    // Unlike BootSelectWithReset, no further reset follows the selection here.
    SelectBootSource();
    SelectBank();
  }

  const FamilyTraits* traits_;
  uint32_t peripheralBase_;
  // Atomic because GetChipType and SetChipType do not take mutex_.
  std::atomic<int> chipType_{0};
  uint32_t alias_ = 0;
  bool aliasKnown_ = false;
  // Assumed until the first SetClockAndPower call; CoreResetDelayMs turns it into a 10 ms wait, or
  // 20 ms for generation 0.
  uint32_t clockKHz_ = 1000;
};

// The public constructor finds the traits row by the class name as text, so Name must match a row.
// The protected one lets a class built on this one pass its own row while it inherits the
// behaviour.
#define QUILLON_FAMILY_CLASS(Name, Base)                     \
  template <class Core>                                      \
  class CICE_##Name : public Base {                          \
   public:                                                   \
    CICE_##Name() : Base(FamilyTraitsOf(#Name)) {}           \
                                                             \
   protected:                                                \
    explicit CICE_##Name(const FamilyTraits& t) : Base(t) {} \
  };

// A class used as a base must be listed before the class built on it: Xezvol before Quavex, Wozrik
// before Fyndor, Novrix before Ozlenar.
QUILLON_FAMILY_CLASS(Sylvex, FamilyTarget<Core>)
QUILLON_FAMILY_CLASS(Brixol, FamilyTarget<Core>)
QUILLON_FAMILY_CLASS(Rizvol, FamilyTarget<Core>)
QUILLON_FAMILY_CLASS(Crozen, FamilyTarget<Core>)
QUILLON_FAMILY_CLASS(Orzmel, FamilyTarget<Core>)
QUILLON_FAMILY_CLASS(Tazren_Fozrel, FamilyTarget<Core>)
QUILLON_FAMILY_CLASS(Azkelor, FamilyTarget<Core>)
QUILLON_FAMILY_CLASS(Bexlorn, FamilyTarget<Core>)
QUILLON_FAMILY_CLASS(Wexlor, FamilyTarget<Core>)
QUILLON_FAMILY_CLASS(Rexmol, FamilyTarget<Core>)
QUILLON_FAMILY_CLASS(Balqor, FamilyTarget<Core>)
QUILLON_FAMILY_CLASS(Grizvo, FamilyTarget<Core>)
QUILLON_FAMILY_CLASS(Zymvex, FamilyTarget<Core>)
QUILLON_FAMILY_CLASS(Gorzak, FamilyTarget<Core>)
QUILLON_FAMILY_CLASS(Gluvex, FamilyTarget<Core>)
QUILLON_FAMILY_CLASS(Klozar, FamilyTarget<Core>)
QUILLON_FAMILY_CLASS(Xezvol, FamilyTarget<Core>)
// The Quavex chips: the 8051 class, telling the adapter their own chip type.
QUILLON_FAMILY_CLASS(Quavex, CICE_Xezvol<Core>)
QUILLON_FAMILY_CLASS(Pravex, FamilyTarget<Core>)
QUILLON_FAMILY_CLASS(Trezmo, FamilyTarget<Core>)
QUILLON_FAMILY_CLASS(Rozvek, FamilyTarget<Core>)
QUILLON_FAMILY_CLASS(Wozrik, FamilyTarget<Core>)
QUILLON_FAMILY_CLASS(Fyndor, CICE_Wozrik<Core>)
QUILLON_FAMILY_CLASS(Krivax, FamilyTarget<Core>)
QUILLON_FAMILY_CLASS(Drazmir, FamilyTarget<Core>)
QUILLON_FAMILY_CLASS(Vizmar, FamilyTarget<Core>)
QUILLON_FAMILY_CLASS(Wazrel, FamilyTarget<Core>)
QUILLON_FAMILY_CLASS(Hozmar, FamilyTarget<Core>)
QUILLON_FAMILY_CLASS(Ixtral, FamilyTarget<Core>)
QUILLON_FAMILY_CLASS(Novrix, FamilyTarget<Core>)
QUILLON_FAMILY_CLASS(Ozlenar, CICE_Novrix<Core>)
QUILLON_FAMILY_CLASS(Yoxmer, FamilyTarget<Core>)
QUILLON_FAMILY_CLASS(Pexlor, FamilyTarget<Core>)

#undef QUILLON_FAMILY_CLASS

// Peripherals at 0x50000000 unless told otherwise; connect sets the probed base.
template <class Core>
class CICE_Axmoor : public FamilyTarget<Core> {
 public:
  explicit CICE_Axmoor(bool peripheralsAt0x40000000 = false) : FamilyTarget<Core>(FamilyTraitsOf("Axmoor")) {
    // Replaces the base the constructor took from the traits row.
    this->SetPeripheralBase(peripheralsAt0x40000000 ? 0x40000000u : 0x50000000u);
  }
};

template <class Core>
class CICE_Ryxvol : public FamilyTarget<Core> {
 public:
  CICE_Ryxvol() : FamilyTarget<Core>(FamilyTraitsOf("Ryxvol")) {}
  // The name its dialogs call the unlock hook by.
  void WriteUnlockSequence() { this->UnlockRegisters(); }
};

template <class Core>
class CICE_Jozrek : public FamilyTarget<Core> {
 public:
  CICE_Jozrek() : FamilyTarget<Core>(FamilyTraitsOf("Jozrek")) {}

  // Blocks of step bytes are tested from the top of [start, start + size) down; the
  // result is the contiguous writable run that reaches the top (none when the top
  // block is not writable). Every probed word is restored.
  bool ProbeRamRange(uint32_t start, uint32_t size, uint32_t step, uint32_t* base, uint32_t* outSize) override {
    // low marks the bottom of the writable run and starts at the end, meaning nothing found. Take
    // start 0x20000000, size 0x4000 and step 0x1000: if the top two blocks pass and the third
    // fails, low is 0x20002000 and the size found 0x2000.
    uint32_t low = start + size;
    // A step of 0 would never move the loop, and a step below 4 is smaller than the probed word.
    if (step >= 4 && size >= step) {
      std::lock_guard lock(this->mutex_);
      // Comparing the distance to start keeps the probe inside the range; a rest at the bottom
      // smaller than step is not tested.
      for (uint32_t top = start + size; top - start >= step; top -= step) {
        bool ok = false;
        try {
          // One word, the lowest of the block, stands for the whole block. An access error counts
          // as not writable.
          ok = this->RamWordWritable(top - step);
        } catch (const CICEException&) {
        }
        if (!ok) break;
        low = top - step;
      }
    }
    if (base) *base = low == start + size ? 0 : low;
    if (outSize) *outSize = start + size - low;
    return low != start + size;
  }
};

template <class Core>
class CICE_Zelvix : public CICE_Yoxmer<Core> {
 public:
  // Uses the inherited protected constructor so that Zelvix's own traits row applies, not
  // Yoxmer's.
  CICE_Zelvix() : CICE_Yoxmer<Core>(FamilyTraitsOf("Zelvix")) {}

  // Controller clock: bit 2 of the clock-enable word, and the flash clock gate.
  void EnableIspClock(bool on) override {
    std::lock_guard lock(this->mutex_);
    this->UnlockRegisters();
    // Each write changes one bit and keeps the others. In the non-secure view the address becomes
    // 0x50001000.
    this->WriteMemWord(0x40001000u + this->GetAlias(), on ? 0x4u : 0u, false, nullptr, nullptr, ~0x4u);
    this->WriteMemWord(0x4000123Cu + this->GetAlias(), on ? 0x1u : 0u, false, nullptr, nullptr, ~0x1u);
  }
};

// Key-code reset through the chip's mailboxes.
template <class Core>
class CICE_Izmora : public FamilyTarget<Core> {
 public:
  CICE_Izmora() : FamilyTarget<Core>(FamilyTraitsOf("Izmora")) {}

  void MCU_RESET_WITH_KEYCODE(int method, int type, int value, const uint32_t* key,
                              const uint32_t* /*unused*/) override {
    std::lock_guard lock(this->mutex_);
    if (type == 2) {
      this->CoreReset(1, 3, 1, 0);
      this->CoreReset(5, 0, 1, 0);
      const uint32_t ctl = this->ReadMemWord(kKeyMailboxControl, true);
      // The enable bits are added to what the register holds, before the key words are written.
      this->WriteMemWord(kKeyMailboxControl, ctl | kKeyMailboxEnable, true, nullptr, nullptr, 0);
      WriteKey(key);
      // With debug enabled and the reset catch set, the core halts at its reset vector instead of
      // running its program.
      this->WriteMemWord(kDhcsrAddress, kDhcsrDebugEnable, true, nullptr, nullptr, 0);
      this->WriteMemWord(kDemcrAddress, kDemcrResetCatch, true, nullptr, nullptr, 0);
      this->CoreReset(1, 3, 0x1000001, 0);
      link::SettlePause(std::chrono::milliseconds(kKeyCodeSettleMs));
      // Only value 0 gets this closing reset; other values leave the target as the key sequence
      // left it.
      if (value == 0) this->CoreReset(2, 0, 0, 0);
      return;
    }
    // Method 0 first tries an ordinary reset without the key. Only if that fails does it go on as
    // method 1, which sends the key.
    if (method == 0) {
      try {
        this->CoreReset(2, 0, 0, 0);
        return;
      } catch (const CICEException&) {
      }
      method = 1;
    }
    if (method == 1) {
      this->CoreReset(1, 3, 1, 0);
      link::SettlePause(std::chrono::milliseconds(100));
      this->CoreReset(1, 3, 0x1000001, 0);
      this->CoreReset(5, 0, 1, 0);
      // The key is written between the two method 5 calls, after the one with value 1 and before
      // the one with value 0.
      WriteKey(key);
      this->CoreReset(5, 0, 0, 0);
      return;
    }
    this->CoreReset(method, type, value, 0);
  }

 private:
  void WriteKey(const uint32_t* key) {
    // A null key skips only the mailbox writes; the resets around them still run.
    if (!key) return;
    for (uint32_t i = 0; i < 4; ++i) this->WriteMemWord(kKeyMailbox + 4 * i, key[i], true, nullptr, nullptr, 0);
  }
};

template <class Core>
class CICE_Morzik : public FamilyTarget<Core> {
 public:
  CICE_Morzik() : FamilyTarget<Core>(FamilyTraitsOf("Morzik")) {}

  // Passwords go to each side's debug protection unit that shows the side locked.
  void MCU_RESET_WITH_KEYCODE(int method, int type, int value, const uint32_t* keyS, const uint32_t* keyNs) override {
    std::lock_guard lock(this->mutex_);
    // Any type but 2 is an ordinary reset: no password is sent, and the view is read again only
    // for value 0.
    if (type != 2) {
      this->CoreReset(method, type, value, 0);
      if (value == 0) this->RefreshAlias();
      return;
    }
    this->CoreReset(1, 3, 1, 0);
    // Both sides are handled before debug is enabled and the reset catch set, the secure side
    // first; each has its own password.
    UnlockSide(kDpmSecureBase, keyS);
    UnlockSide(kDpmNonSecureBase, keyNs);
    this->WriteMemWord(kDhcsrAddress, kDhcsrDebugEnable, true, nullptr, nullptr, 0);
    this->WriteMemWord(kDemcrAddress, kDemcrResetCatch, true, nullptr, nullptr, 0);
    this->CoreReset(1, 3, 0x1000001, 0);
    link::SettlePause(std::chrono::milliseconds(kKeyCodeSettleMs));
    // Value 0 lets the core run and reads the view again, since an accepted password may have
    // opened secure debug. Other values do neither.
    if (value == 0) {
      this->MCU_Run();
      this->RefreshAlias();
    }
  }

 private:
  void UnlockSide(uint32_t base, const uint32_t* key) {
    if (!key) return;
    // A side that already shows unlocked gets no password, and a null key leaves its side alone.
    if (this->ReadMemWord(base + kDpmStatusOffset, false) & kDpmStatusUnlocked) return;
    uint32_t addrs[5], values[5], masks[5] = {}, after[5], before[5];
    for (uint32_t i = 0; i < 4; ++i) {
      addrs[i] = base + kDpmPasswordOffset + 4 * i;
      values[i] = key[i];
    }
    addrs[4] = base;
    values[4] = kDpmTrigger;
    this->AccessMemWords(5, addrs, values, masks, after, before);
    PollUntil([&] { return this->ReadMemWord(base + kDpmStatusOffset, false); },
              [](uint32_t v) { return (v & kDpmStatusBusy) == 0; }, kDpmTimeoutMs, kTextDpmTimeout);
  }
};

}  // namespace quillon::drivers

using quillon::drivers::CICE_Axmoor;
using quillon::drivers::CICE_Azkelor;
using quillon::drivers::CICE_Balqor;
using quillon::drivers::CICE_Bexlorn;
using quillon::drivers::CICE_Brixol;
using quillon::drivers::CICE_Crozen;
using quillon::drivers::CICE_Drazmir;
using quillon::drivers::CICE_Fyndor;
using quillon::drivers::CICE_Gluvex;
using quillon::drivers::CICE_Gorzak;
using quillon::drivers::CICE_Grizvo;
using quillon::drivers::CICE_Hozmar;
using quillon::drivers::CICE_Ixtral;
using quillon::drivers::CICE_Izmora;
using quillon::drivers::CICE_Jozrek;
using quillon::drivers::CICE_Klozar;
using quillon::drivers::CICE_Krivax;
using quillon::drivers::CICE_Morzik;
using quillon::drivers::CICE_Novrix;
using quillon::drivers::CICE_Orzmel;
using quillon::drivers::CICE_Ozlenar;
using quillon::drivers::CICE_Pexlor;
using quillon::drivers::CICE_Pravex;
using quillon::drivers::CICE_Quavex;
using quillon::drivers::CICE_Rexmol;
using quillon::drivers::CICE_Rizvol;
using quillon::drivers::CICE_Rozvek;
using quillon::drivers::CICE_Ryxvol;
using quillon::drivers::CICE_Sylvex;
using quillon::drivers::CICE_Tazren_Fozrel;
using quillon::drivers::CICE_Trezmo;
using quillon::drivers::CICE_Vizmar;
using quillon::drivers::CICE_Wazrel;
using quillon::drivers::CICE_Wexlor;
using quillon::drivers::CICE_Wozrik;
using quillon::drivers::CICE_Xezvol;
using quillon::drivers::CICE_Yoxmer;
using quillon::drivers::CICE_Zelvix;
using quillon::drivers::CICE_Zymvex;
