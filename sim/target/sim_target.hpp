#pragma once
// The simulated target chip: memory map with secure and non-secure views, the debug
// unit (CPUID, DHCSR/DCRSR/DCRDR, DEMCR, AIRCR, SysTick, breakpoint and watchpoint
// units), system registers, the flash controller, the security lock, debug
// protection, the life-cycle stage word, key store and key-code mailboxes, and an
// ARM core that really runs the code in its memory.
#include <array>
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <utility>
#include <vector>

#include "sim/target/arm_core.hpp"
#include "sim/target/chip_profile.hpp"
#include "sim/target/debug_port.hpp"
#include "sim/target/key_code_lock.hpp"
#include "sim/target/key_store.hpp"
#include "sim/target/kprom.hpp"
#include "sim/target/mtp_key_area.hpp"
#include "sim/target/security_blocks.hpp"
#include "sim/spi_flash.hpp"
#include "sim/target_memory.hpp"

namespace quillon::sim {

struct SimTargetOptions {
  // Virtual time: the same requests give the same results and timings on every run.
  bool deterministic = true;
};

class SimTarget : public TargetMemory, public DebugPort, public CoreBus {
 public:
  explicit SimTarget(ChipProfile profile, SimTargetOptions options = {});
  ~SimTarget() override;

  // ---- the debug port's view (adapter thread)
  bool Read(uint32_t address, std::span<uint8_t> out) override;
  bool Write(uint32_t address, std::span<const uint8_t> data) override;
  bool Program(uint32_t address, std::span<const uint8_t> data) override;
  void EraseChip(std::span<const uint32_t> keepConfigWords) override;
  bool EraseRange(uint32_t address, uint32_t length) override;
  std::optional<DebugAnswer> OnDebugCommand(uint32_t cmd, std::span<const uint8_t> request,
                                            bool targetPresent) override;
  std::optional<uint32_t> DebugPortId() const override {
    return profile_.debugPortId ? std::optional<uint32_t>(profile_.debugPortId) : std::nullopt;
  }
  bool AnswersChipType(uint32_t chipType) const override {
    return profile_.onlyChipType == 0 || profile_.onlyChipType == chipType;
  }

  // Chip reset: the chip's reset state, then the core from the vector table; the core
  // halts at the reset vector or runs. Debug protection locks both sides again unless
  // keepDebugUnlock (a reset the debugger holds at the reset vector).
  void ResetChip(bool halt, bool keepDebugUnlock = false);
  // The chip loses power and comes back: what counts per power-on starts again
  // (wrong KPROM keys, debug-protection attempts), the RAM loses its content, and
  // the chip resets as at a power-on (CONFIG words and records read again) and halts.
  void PowerCycle() override;

  // ---- the running code's accesses to peripherals (core thread)
  uint32_t MmioRead(uint32_t address, unsigned size) override;
  void MmioWrite(uint32_t address, unsigned size, uint32_t value) override;

  // ---- for tests: direct views without bus rules
  const ChipProfile& Profile() const { return profile_; }
  // Whether the debugger reaches the secure side from now on (another chip
  // of the part on the same board, say).
  void SetSecureDebug(bool on);
  std::vector<uint8_t> Peek(uint32_t address, uint32_t length);
  // Stores bytes anywhere in a region (flash content made in a factory, say).
  bool Load(uint32_t address, std::span<const uint8_t> data);
  bool IsLocked();
  // The SPROM security bit of the flash controller's status word (bit 31): set by
  // writing it, kept through resets, cleared by a whole-chip erase.
  bool SpromSecured() const { return spromSecured_.load(); }
  ArmCore& Core() { return *core_; }
  // The key the adapter's own offline run gives the chip's KPROM unit, as its
  // flash algorithm would: true when the chip took it or its keys guard nothing.
  bool GiveKpromKey(const std::array<uint32_t, 3>& key);
  std::vector<std::pair<uint32_t, uint32_t>> MailboxWrites();
  // The key code the chip is locked with now (none: open).
  std::optional<std::array<uint32_t, 4>> KeyCode();
  // The key-code setting words as the adapter's own offline run writes them
  // (taken at the next reset); false on a chip without them.
  bool ProgramKeyCodeSetting(const std::array<uint32_t, 4>& words);
  using KeySlot = KeyStore::Slot;
  std::optional<KeySlot> KeyStoreSlot(uint32_t slot);
  // A key-store request as the adapter's own offline run makes it through the
  // flash algorithm: false when the chip has no store or it refuses the key.
  bool StoreKey(const std::array<uint32_t, 10>& request);
  // Execute-only region i erased whole with the record that made it, as the
  // adapter's own offline run asks the flash algorithm's region erase: false
  // when the region is not active.
  bool EraseXomRegionForAdapter(size_t i);
  uint32_t IspCommandCount();
  // The resets the watchdog made since the chip was made.
  uint32_t WatchdogResets() const { return watchdogResets_.load(); }
  // Programs and erases of a one-time area the chip refused since it was made
  // (a second program of a word, an erase): what a real chip would have
  // failed, or been harmed by.
  uint32_t OneTimeRefusals();
  // The debugger's writes into RAM (address as written, length), kept from the
  // call that switches the record on until the next switch: where a host put
  // its loaders, stacks and mailbox words. Off, nothing is kept.
  void RecordRamWrites(bool on);
  std::vector<std::pair<uint32_t, uint32_t>> RamWrites();
  // What guards the chip as it stands: the lock its words in flash give it
  // from the next reset (CONFIG lock bits, the all-region lock word), the
  // secure flash the region lock keeps from the debugger, the life-cycle
  // stage, each side's debug protection (0 non-secure, 1 secure), the
  // execute-only regions in force (base, pages) and the SPROM security bit.
  struct Protection {
    bool lockFromWords = false;
    uint32_t secureLockedEnd = 0;
    uint32_t stage = 0;
    std::array<uint32_t, 2> dpmState{};
    std::array<bool, 2> dpmGuarded{}, dpmDisabled{};
    std::array<std::optional<std::array<uint32_t, 4>>, 2> dpmPassword;
    std::array<std::pair<uint32_t, uint32_t>, 4> xom{};
    bool spromSecured = false;
    bool operator==(const Protection&) const = default;
  };
  Protection ProtectionNow();
  // The clock words the flash algorithms set the controller's access timing
  // from (the word each algorithm's Init was given), each once, since the chip
  // was made.
  std::set<uint32_t> FlashTimingWords();
  // The non-secure flash boundary the chip took at its last reset (0xFFFFFFFF:
  // none, the whole flash secure).
  uint32_t NonSecureBoundary();
  // Cells whose charge lies near the read threshold, per flash word: a normal
  // read gives the stored word; the program-verify margin read sees the weakly
  // programmed bits (weakZeros, stored 0) as 1, the erase-verify margin read the
  // weakly erased bits (weakOnes, stored 1) as 0. Both masks 0 makes the word
  // sound again; a whole-chip erase makes every word sound.
  void SetWeakCells(uint32_t address, uint32_t weakZeros, uint32_t weakOnes);
  // A flash word whose program command fails from now on (the word stays as it
  // is), so a test can end an operation at a chosen step after the connect;
  // nullopt: none.
  void FailProgramAt(std::optional<uint32_t> address);
  // A flash word that a page erase leaves as it is while the erase reports
  // done (a worn cell), so a test can see whether a flow checks what it
  // erased; nullopt: none.
  void KeepWordOnPageErase(std::optional<uint32_t> address);
  // A register word whose single-word debug read fails from now on (as a bus
  // fault would), so a test can break a status read a flow only reports;
  // nullopt: none.
  void FailRegisterReadAt(std::optional<uint32_t> address);
  // The data flash the CONFIG words placed at the last reset ({0, 0}: none).
  std::pair<uint32_t, uint32_t> DataFlash();
  // The external SPI flash on the board (null: none). Attaching one puts it
  // behind the chip's SPI controller; the adapter shares it.
  std::shared_ptr<SpiFlash> ExternalFlash();
  // The second serial flash on the general SPI port (null: none).
  std::shared_ptr<SpiFlash> SecondExternalFlash();
  // False for a chip that reads its flash in place: it keeps the one it was built with.
  bool AttachExternalFlash(std::shared_ptr<SpiFlash> flash);
  // Another serial flash on the general SPI port (null: none), on the pin set
  // the profile wires (a board whose flash was changed while connected).
  void AttachSecondExternalFlash(std::shared_ptr<SpiFlash> flash);
  // The adapter's flash commands on that flash as the chip's programming port
  // takes them: through the cipher of a chip with an MTP key area.
  bool ProgramExternal(uint32_t address, std::span<const uint8_t> data);
  bool ReadExternal(uint32_t address, std::span<uint8_t> out);
  // An MTP request (ten words, mode): the status word; nullopt when the chip has no
  // key area or refuses the request.
  std::optional<uint32_t> MtpRequest(const std::array<uint32_t, 10>& words, uint32_t mode);
  bool HasMtpKeyArea() const { return mtp_.has_value(); }
  // The words after the key the MTP area keeps (all 0 without one).
  std::array<uint32_t, 7> MtpFurther();
  // What the MTP area keeps for good: its write count, lock and whether it
  // holds a valid key (not which key a reset took into use); 0 without one.
  uint32_t MtpKept();
  // Time the adapter spent waiting for the core on the host's behalf (core wait and
  // call requests), so a benchmark can tell link time from core time.
  uint64_t CoreWaitNs() const { return waitedNs_.load(); }

 private:
  struct Store {
    ChipRegion region;
    // Whole 4 KiB pages for the engine: the area starts `lead` bytes into its first
    // page. Offsets into `bytes` (Located::offset) count from the page start.
    std::vector<uint8_t> bytes;
    uint32_t lead = 0;
  };
  enum class Action { None, Halt, Run, Step, RegTransfer, Reset, ResetHalt };
  struct Located {
    Store* store = nullptr;
    uint32_t offset = 0;
    bool nonSecure = false;
  };

  struct Stop {
    uint32_t state = 0;  // kCoreStateHalted / kCoreStateLockup; 0 while the core runs
    uint32_t r0 = 0, pc = 0;
  };
  Stop StopState();
  void WaitForCore(uint32_t ms);
  std::optional<DebugAnswer> CoreCall(std::span<const uint8_t> request);
  std::atomic<uint64_t> waitedNs_{0};

  // busRules: the EEPROM emulation decides what answers at the top of the
  // second data flash (off for the test views, which see every region's own
  // bytes).
  Located Locate(uint32_t address, uint32_t length, bool busRules = true);
  bool IsMmio(uint32_t address) const;
  bool DebugMayAccess(const Located& at);  // security lock and debug protection
  // What a debugger without secure access reaches (secure debug off): the
  // non-secure memory through its non-secure view, and registers outside the
  // secure peripheral windows.
  bool NonSecureLocation(const Located& at) const;
  bool DebugReachesRegister(uint32_t address) const;
  uint32_t RegRead(uint32_t address);                                               // dev_ held
  Action RegWrite(uint32_t address, uint32_t value, bool fromCore);                 // dev_ held
  bool OptionRegisterOpen(uint32_t address) const;                                  // dev_ held
  void Perform(Action action);                                                      // dev_ not held
  ArmCore::ResetPlan ResetState(bool haltRequested, bool keepDebugUnlock = false);  // takes dev_
  bool ComputeLocked();
  bool InXom(uint32_t address, uint32_t length);  // dev_ held
  // Bounds of execute-only region i (byte range), false when it is not active.
  bool XomRange(size_t i, uint64_t* begin, uint64_t* end);
  void LoadXomRecords();  // dev_ held
  // The protection records filed in the information flash since the last
  // reset, taken by the chip's own rules (dev_ held).
  void TakeProtectionRecords();
  bool InDpmRequestPage(uint32_t address) const;
  // Whether code without secure access reaches this word of the information
  // flash (to program it: with the value it takes): the lock of all regions,
  // and, to program, the execute-only records of regions that lie in the
  // non-secure flash.
  bool NonSecureRecord(uint32_t address, std::optional<uint32_t> value);
  uint32_t XomRegister(uint32_t offset);
  // The secure OTP area's status word (bit 0 locked, bit 1 revoked, bits 8-10
  // the key slots still free), from its valid and control words; nullopt for a
  // chip without the area.
  std::optional<uint32_t> SotpStatus();
  // A locked or revoked secure OTP area takes no more keys or device secret;
  // only its control words are still written.
  bool SotpClosedAt(const Located& at);
  // A program of `data` at `at` that reaches a one-time word already programmed
  // (counted; dev_ held).
  bool OneTimeRefuses(const Located& at, const uint8_t* data, std::size_t n);
  // A range or page erase that reaches a one-time area (counted; dev_ held).
  bool OneTimeEraseRefused(const Located& at);
  uint32_t oneTimeRefusals_ = 0;
  bool recordRamWrites_ = false;
  std::vector<std::pair<uint32_t, uint32_t>> ramWrites_;
  void NoteRamWrite(const Located& at, uint32_t address, std::size_t length);  // dev_ held
  // Ends region i with its code and the record that made it.
  bool EraseXomRegion(size_t i);  // dev_ held
  void UpdateBreakpoints();
  void CodeChanged(uint32_t address, uint32_t length);
  uint32_t ReadFlashWord(uint32_t address, bool* ok);

  // Peripherals.
  uint32_t IspRead(uint32_t offset);
  void IspWrite(uint32_t offset, uint32_t value);
  void IspExecute();
  uint32_t SysTickRead(uint32_t address);
  void SysTickWrite(uint32_t address, uint32_t value);
  uint32_t DpmRead(uint32_t address);
  void DpmWrite(uint32_t address, uint32_t value);
  uint32_t DpmStatus(int side);
  uint32_t DhcsrValue();
  bool KeyStoreClocked();
  // The KPROM record (six words, all ones when the chip has no KPROM) and the part
  // of the chip's flash an update at `at` touches, as the KPROM unit guards it.
  std::array<uint32_t, 6> KpromRecord();
  bool KpromAllows(const Located& at);
  bool KpromHidden(const Located& at);  // the key words are not readable while guarded

  ChipProfile profile_;
  SimTargetOptions options_;
  std::vector<Store> stores_;
  std::unique_ptr<ArmCore> core_;
  std::recursive_mutex dev_;

  // Debug unit.
  uint32_t dcrdr_ = 0, dcrsr_ = 0, demcr_ = 0, vtor_ = 0;
  bool debugEnabled_ = false;
  bool resetSeen_ = false;
  uint32_t fpCtrl_ = 0;
  std::vector<uint32_t> fpComp_;
  std::map<uint32_t, uint32_t> plain_;  // registers without behaviour read back what was written
  // SysTick.
  uint32_t systCsr_ = 0, systRvr_ = 0;
  uint64_t systStartNs_ = 0;
  uint64_t systLastWrap_ = 0;
  // System registers.
  size_t unlockStep_ = 0;
  size_t optionStep_ = 0;  // key words of the option register written so far
  bool regsUnlocked_ = false;
  bool locked_ = false;
  // The secure flash the region lock keeps from the debugger, as taken at reset
  // (end 0: none).
  uint32_t secureLockedEnd_ = 0;
  uint32_t SecureLockedEnd();
  std::atomic<bool> spromSecured_{false};
  // Flash controller.
  uint32_t ispCtl_ = 0, ispAddr_ = 0, ispDat_ = 0, ispCmd_ = 0, ispSts_ = 0;
  uint64_t ispBusyUntil_ = 0;
  // Set by a read that found the controller busy: when its command ends.
  uint64_t busyReadUntil_ = 0;
  // The execute-only regions in force (pages 0: none).
  struct XomRegion {
    uint32_t base = 0;
    uint32_t pages = 0;
  };
  std::array<XomRegion, 4> xom_{};
  // The next reset is the one of a power-on.
  bool powerOn_ = true;
  uint32_t cksStart_ = 0, cksSize_ = 0, cksValue_ = 0;
  uint32_t ispCount_ = 0;
  std::set<uint32_t> timingWords_;
  struct WeakCells {
    uint32_t zeros = 0, ones = 0;
  };
  std::map<uint32_t, WeakCells> weak_;       // by word address as the controller sees it
  std::optional<uint32_t> failProgramAt_;    // the same
  std::optional<uint32_t> keepOnPageErase_;  // the same
  // The register word whose debug read fails (FailRegisterReadAt).
  std::optional<uint32_t> failRegisterReadAt_;
  // TrustZone unit: the boundary and its mirror flag as taken at the last reset.
  uint32_t nsBoundary_ = 0xFFFFFFFFu;
  // The data-flash controller's state taken at reset from its CONFIG word.
  uint32_t dataFlashMask_ = 0xFu;
  uint32_t dataFlashBankMask_ = 0xFFFFFFFFu;
  bool eepromActive_ = false;
  uint32_t dataFlash1Secure_ = 0xFFFFFFFFu;
  bool nsMirror_ = false;
  uint32_t NsSramMask(uint32_t blockSize, uint32_t firstBlock = 0, uint32_t blocks = 32) const;
  // Data flash as taken at reset, and whether CONFIG0 keeps the watchdog on.
  uint32_t dfBase_ = 0, dfSize_ = 0;
  bool watchdogForced_ = false;
  // When the watchdog's counter last started from 0 (virtual time), and the
  // resets it made.
  uint64_t watchdogFedNs_ = 0;
  std::atomic<uint32_t> watchdogResets_{0};
  // A watchdog that counts while the debugger holds the core and whose
  // period has passed resets the chip, as the next debug access finds it.
  void ServeWatchdog();
  bool InDataFlash(uint32_t address) const;
  // The data-flash scrambler (ChipProfile::dataScrambler): on/off and key since the last reset.
  bool scramblerOn_ = false;
  uint32_t scramblerKey_ = 0;
  // XORs the bytes of `at` that lie in the scrambled data flash with the key
  // while the scrambler is on: the same step stores and reads them (dev_ held).
  void Scramble(const Located& at, uint8_t* bytes, std::size_t n) const;
  // Debug protection, per side (0 non-secure, 1 secure).
  struct DpmSide {
    std::array<uint32_t, 4> entered{};
    bool configured = false;
    bool unlocked = false;
    uint32_t attemptsLeft = 0;
  };
  DpmSide dpm_[2];
  uint32_t plm_ = 0;
  bool plmUpdated_ = false;  // the stage register took an update
  // The debug-protection record the chip took last: the same record stays in
  // the flash across resets and counts once.
  std::optional<std::array<uint32_t, 9>> dpmRecordTaken_;
  // The debug-protection record was last written by non-secure code.
  bool dpmRecordNonSecure_ = false;
  KeyStore keyStore_{
      {profile_.keyStoreBase, profile_.keyStoreClockRegister, profile_.keyStoreClockBit, profile_.keyStoreSlots},
      profile_.keyStoreStatus,
      profile_.keyStoreInfo};
  KeyCodeLock keyCode_{profile_.keyCode};
  KpromUnit kprom_{profile_.kpromCode};
  // The external flash and the SPI controller in front of it.
  std::shared_ptr<SpiFlash> spiFlash_;
  SpiController spi_{nullptr};
  std::shared_ptr<SpiFlash> spiFlash1_;
  SpiController spi1_{nullptr};
  // The byte at a device offset as it crosses the SPI-memory cipher (dev_ held).
  uint8_t SpimCipher(uint32_t offset, uint8_t byte);
  std::optional<MtpKeyArea> mtp_;  // dev_ held
  // The window the core reads the external flash through ([xipBase_, +xipSize_)).
  uint32_t xipBase_ = 0, xipSize_ = 0;
  bool InXip(uint32_t address, uint32_t length) const {
    return xipSize_ && address >= xipBase_ && uint64_t{address} + length <= uint64_t{xipBase_} + xipSize_;
  }
  // The debug-protection and life-cycle request blocks that the running code writes.
  SecurityBlocks security_{profile_};
};

}  // namespace quillon::sim
