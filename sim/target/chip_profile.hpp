#pragma once
// What the simulated chip is: its core, memory map, system and flash-controller
// registers, security features. One record per chip family; everything the target
// model does is driven by it.
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "sim/target/kprom.hpp"

namespace quillon::sim {

enum class CoreKind { M0, M0Plus, M4, M7, M23, M33, M55, M85 };

enum class RegionKind {
  Flash,   // erased 0xFF, changes only through programming
  Config,  // flash that holds the CONFIG words (whole-chip erase keeps the words asked for)
  Ram,
  Eeprom,  // erased 0xFF; the EEPROM write command replaces a word in place, no erase first
  // One-time area: each word takes one program (a second one that would program
  // any further bit of a programmed word is refused), no erase reaches it, a
  // whole-chip erase keeps it.
  Otp,
};

struct ChipRegion {
  std::string name;
  uint32_t base = 0;
  uint32_t size = 0;
  uint32_t pageSize = 0;  // erase unit (flash kinds)
  RegionKind kind = RegionKind::Flash;
};

struct ChipProfile {
  std::string name;
  CoreKind core = CoreKind::M0;
  uint32_t cpuid = 0;
  uint32_t cpuMHz = 48;  // virtual time: one instruction per cycle
  std::vector<ChipRegion> regions;
  // Areas of the family's chips that no part record describes (they stay when
  // the regions are made from a part record).
  std::vector<ChipRegion> familyAreas;
  // The chip's loader keeps flags in flash from its LDROM's base up to here
  // (0: none); past the LDROM the part record gives, that flash is an area of
  // its own, which the adapter's range erase reaches.
  uint32_t loaderAreaEnd = 0;

  // Secure and non-secure views: every region and the peripheral window are also
  // reachable at address + nsAliasOffset when the chip has TrustZone.
  bool trustZone = false;
  uint32_t nsAliasOffset = 0x10000000u;

  uint32_t peripheralBase = 0x40000000u;  // system registers (PDID, reset, register lock)
  // The bus peripherals' window of chips whose system registers sit elsewhere
  // (0: none); its registers are plain words here.
  uint32_t busPeripheralBase = 0;
  // Where in the system registers a written 1 resets the chip: most families have
  // their reset register at +0x08 (+0x04 holds the reset source there); the
  // Cortex-M55/M85 families reset through the word at +0x04.
  uint32_t resetRegisterOffset = 0x08u;
  uint32_t ispBase = 0x4000C000u;
  uint32_t ispStatusOffset = 0x40u;
  uint32_t ispLatencyUs = 20;  // how long ISPTRG stays busy per command
  uint32_t pdid = 0;
  // The device id, the word the controller's read-device-id command (0x0C) gives:
  // the part's second identity word as the part catalogue keys it. It is a word of
  // its own, never the product id.
  uint32_t partId2 = 0;
  // The company id the controller's command 0x0B gives.
  uint32_t companyId = 0x000000DAu;
  std::array<uint32_t, 4> uid{};
  std::array<uint32_t, 4> ucid{};
  // The chip also shows its ids as registers of its flash controller: the
  // device id at +0x90, the UID at +0xA0 and the UCID at +0xB0.
  bool idRegisters = false;
  // The id the chip's debug port reports (0: the adapter's Cortex-M debug port id).
  uint32_t debugPortId = 0;
  // A chip that answers the debugger only on this adapter chip type (0: on any).
  uint32_t onlyChipType = 0;
  // The flash controller's checksum command sums the range's bytes (32-bit,
  // wrapping) instead of taking their CRC-32.
  bool checksumByteSum = false;
  // Erase unit of the flash when the part's record gives none (0: one byte).
  uint32_t pageSize = 0;
  // The voice chips answer command 0x0C with their OTP information word instead.
  std::optional<uint32_t> otpInfoWord;
  uint32_t DeviceIdWord() const { return otpInfoWord.value_or(partId2); }
  // A chip whose secure-conceal function is on answers the part-number command
  // with 0: it hides which part it is from the debugger.
  bool secureConceal = false;
  // Words that read as fixed values (detection markers and the like).
  std::vector<std::pair<uint32_t, uint32_t>> fixedWords;
  // Flash words as a new chip holds them where they are not erased (CONFIG
  // words whose open state is not all ones).
  std::vector<std::pair<uint32_t, uint32_t>> madeWords;
  // Words a whole-chip erase leaves with these values (where the adapter
  // writes no CONFIG word back over them), as the chip's own erase sets them.
  std::vector<std::pair<uint32_t, uint32_t>> chipEraseWords;
  // Registers that hold these values after every reset and keep what is written
  // to them (option words a family reads, changes and puts back).
  std::vector<std::pair<uint32_t, uint32_t>> resetWords;
  // A register that shows the part's option bits once its key words were written
  // to it in turn, until the next reset (0: none).
  uint32_t optionRegister = 0;
  std::vector<uint32_t> optionKey;
  uint32_t optionBits = 0;
  // Registers with bits a write cannot clear (a watchdog the chip keeps
  // enabled, say): address and those bits.
  std::vector<std::pair<uint32_t, uint32_t>> stuckBits;

  // Protected registers: ISPCTL changes only after this byte sequence went to
  // peripheralBase + SYS_REG_REGLCTL (when ispNeedsUnlock).
  std::vector<uint8_t> unlockSequence{0x59, 0x16, 0x88};
  bool ispNeedsUnlock = false;

  // TrustZone unit at peripheralBase + 0x2F000 (chips with TrustZone and their
  // system registers at 0x40000000): the non-secure SRAM block masks (+0x20 in
  // 8 KiB blocks, +0x24 in 16 KiB blocks, from the SRAM's non-secure alias) and the
  // non-secure flash boundary (+0x28, also at +0x2C). The boundary is taken at reset
  // from the flash word at nscbaAddress (0: none): bit 31 marks a boundary mirrored in
  // both banks and shows as bit 29 of the controller's status word; an erased word
  // leaves the whole flash secure (the register reads 0xFFFFFFFF).
  uint32_t nscbaAddress = 0;
  // The data-flash controller word in flash (0: none). At reset it sets the
  // data-flash mask register (+0x2F03C: bits 0-3 the word's, bit 31 when its
  // bit 6 is clear) and, with its bit 5 clear, the EEPROM-active bits (bit 11
  // of 0x4000F040, bit 25 of 0x4000F000).
  uint32_t dataFlashControlAddress = 0;
  // The data-flash bank mask word in flash (0: none): at reset it sets the
  // register at peripheralBase + 0x2F0E0 (bit k set: bank k of the data flash is
  // secure; an erased word leaves every bank secure).
  uint32_t dataFlashBankMaskAddress = 0;
  // A further register that shows the boundary, in both views (0: none): the
  // Cortex-M55/M85 chips keep theirs in their system-protection unit.
  uint32_t nsBoundaryRegister = 0;
  // Where in the SRAM its non-secure part starts (0: the upper half).
  uint32_t nsSramStart = 0;
  // Chips that tell the non-secure SRAM in mask words of their own (0: none):
  // consecutive words from this address, nsSramMaskBits blocks of nsSramMaskBlock
  // bytes each, counted from the start of the SRAM; the last word holds the rest.
  uint32_t nsSramMaskWords = 0;
  uint32_t nsSramMaskBits = 16;
  // How many such words there are.
  uint32_t nsSramMaskWordCount = 16;
  uint32_t nsSramMaskBlock = 32 * 1024;

  // The data flash that the CONFIG words carve out of the flash: given CONFIG0 and
  // CONFIG1 it answers the data flash's {base, size} ({0, 0}: none). The chip takes
  // it at reset (empty function: no such data flash).
  std::function<std::pair<uint32_t, uint32_t>(uint32_t config0, uint32_t config1)> dataFlashByConfig;

  // The watchdog control word (0: none). It resets to 0x700; while CONFIG0 keeps
  // the watchdog on (bits 31, 4 and 3 not all set) its enable bit 7 reads 1 and
  // does not clear. Its other bits read back what was written.
  uint32_t watchdogControl = 0;
  // The watchdog counts (else its word is only kept): enabled (bit 7) with
  // bit 31 set, it counts on while the debugger holds the core and resets the
  // chip when its period (16 << 2 x bits 8-10 ticks of 100 us) passes without
  // a write of bit 0 (the counter's reset); bit 31 clear holds it off while
  // the core is halted.
  bool watchdogCounts = false;
  // The control word the chip's program set before the debugger came (0:
  // none, the word resets to 0x700): it holds from power-on, and the chip's
  // other resets keep whatever the word holds then.
  uint32_t watchdogLeftByProgram = 0;

  // Execute-only regions: base << 8 | pages per word (0 = none); an active region
  // refuses debug reads and goes away only with its own erase command.
  std::array<uint32_t, 4> xomRegions{};
  // Chips that set their execute-only regions up from records in an information
  // page (0: none), from the next reset on. The chip brings the page if no region
  // holds it; the region's own erase wipes its record. The records come in one of
  // these forms (XomRecordForm):
  //  - Slot: record i, 16 bytes at xomRecordBase + 16 i, reads {base, page count,
  //    control, 0xFFFFFFFF}; region i is active unless the control is 0x5A (unused);
  //  - Indexed: up to xomRecordCount records of 16 bytes {region index, base, page
  //    count, flag}, in any order; a record names its region by its index;
  //  - Single: one 12-byte record {base, page count (9 bits), state}, a region only
  //    while the state is 0xA5 or 0x50;
  //  - Wide: record i, 32 bytes at xomRecordBase + 0x20 i, reads {base, page count,
  //    -, -, control}; region i is active unless the control's low byte is 0xFF.
  //    A chip of this form made with regions (xomRegions) carries their records,
  //    with control 0.
  // A base of all ones, a page count of 0 or a range outside the flash makes no region.
  enum class XomRecordForm { Slot, Indexed, Single, Wide };
  uint32_t xomRecordBase = 0;
  uint32_t xomRecordCount = 4;
  XomRecordForm xomRecordForm = XomRecordForm::Slot;
  // The bytes one page of a region's page count stands for (0: the page size of
  // the flash the region lies in).
  uint32_t xomPageUnit = 0;
  // Chips that erase a region with a page erase of its base while the controller's
  // data register holds this key (0: only through their execute-only erase command).
  uint32_t xomEraseKey = 0;
  // Chips that read their records only at a power-on, not at any other reset.
  bool xomAtPowerOnOnly = false;
  // The region registers: one word per region (base << 8 | pages) at +0xD0 + 4 i,
  // or with xomPairRegisters the base at +0xD0 + 8 i and the page count at +0xD4 + 8 i.
  bool xomPairRegisters = false;

  // How the record in the chip's KPROM region (if it has one) reads its protection code.
  KpromCode kpromCode = KpromCode::GuardBits;
  // Chips whose blank check (ISP_CMD_ALL_ONE) at address 0 asks whether the
  // KPROM page is erased, whatever the data register holds.
  bool kpromBlankCheckAtZero = false;

  // Regions a whole-chip erase leaves as they are, by name: flash the chip
  // erases only page by page (an SPROM on every chip).
  std::vector<std::string> chipEraseKeeps{"SPROM", "SPROM1", "SPROM2"};

  // Security lock: CONFIG0 bit 1 clear locks; with lockByConfig2 also CONFIG2 & 0x5A != 0x5A.
  uint32_t configBase = 0x00300000u;
  bool lockByConfig2 = false;
  // Chips whose CONFIG words hold no lock bit: no word of theirs shuts the
  // debugger out.
  bool configLock = true;
  // Chips whose CONFIG2 holds no advance-lock byte, however many CONFIG words
  // they have: CONFIG2 is carried as it is and locks nothing.
  bool advanceLockByte = true;
  // Region locks kept as words in information flash (address 0: none). The word
  // 0xA5 at allRegionLockWord locks the whole chip against the debugger from the
  // next reset on, as the CONFIG lock does. At secureRegionLockWord it shuts the
  // debugger out of the secure flash: the flash below the boundary word at
  // secureBoundaryWord (all of it while that word is erased). A whole-chip erase
  // clears both with the rest of the flash.
  uint32_t allRegionLockWord = 0;
  uint32_t secureRegionLockWord = 0;
  uint32_t secureBoundaryWord = 0;
  // Chips that write each new CONFIG set into the next of this many 16-byte slots
  // {marker, CONFIG0, CONFIG1, CONFIG2} from configBase (0: fixed words) and retire
  // the slot below by clearing its marker: the words in force are those of the slot
  // whose marker is still erased and whose words are written.
  uint32_t configSlots = 0;

  // Debug unit.
  uint32_t dauthStatus = 0;  // 0xE000EFB8
  int fpbComparators = 4;
  int fpbRevision = 0;  // 0: comparators match the code region only; 1: any address
  int dwtComparators = 2;
  // DHCSR bit 20. A TrustZone chip without it has a non-secure debugger: it
  // reaches the memory only through the non-secure views, and there only the flash
  // from the non-secure boundary on and the SRAM's non-secure part; registers only
  // in the peripherals' non-secure window and the core's own windows. The code
  // such a debugger runs is non-secure as well: the flash controller takes its
  // commands only on the non-secure flash.
  bool secureDebug = false;
  // A chip without secure debug gets it back from a whole-chip erase (the
  // erase clears what withheld it); else it stays without.
  bool chipEraseOpensSecureDebug = false;
  // The whole-chip erase also lifts the debug-protection locks of both sides
  // at once, not at the next power-on (the password and its update count stay,
  // and so does a side's debug disabled for good).
  bool chipEraseOpensDebugProtection = false;

  // Debug protection (identification word, per-side passwords, status, stage word).
  bool dpm = false;
  // The type the identification word reports (bits 4-7): the families check it.
  uint32_t dpmType = 1;
  std::optional<std::array<uint32_t, 4>> dpmSecurePassword;  // set = that side is locked
  std::optional<std::array<uint32_t, 4>> dpmNsPassword;
  uint32_t dpmAttempts = 3;
  uint32_t plmStage = 1;  // the stage word's stage (bits 0-2; 0-3 where the chip counts to 15)
  // Where the chip's system side shows its protection to its own software and
  // to the debugger (0: nowhere): the secure side's status at +0x04, the
  // non-secure side's at +0x54 (in the form the debug port gives them) and the
  // life-cycle stage at +0x104. A debugger without secure access reads the
  // non-secure side's through the peripherals' non-secure window.
  uint32_t dpmStateRegisters = 0;
  // Chips whose flash algorithms file protection requests as records in their
  // information flash (0: none): the debug-protection record {flags, secure
  // password, non-secure password} and the life-cycle stage word. The chip
  // takes a record it has not taken yet at its next reset, or at its next
  // power-on where `recordsAtPowerOnOnly` says so.
  uint32_t dpmRecordAddress = 0;
  uint32_t plmRecordAddress = 0;
  // Chips that read their information-flash settings (the records above and the
  // non-secure boundary word) only at a power-on: a system or debugger reset
  // keeps what the chip took at the last power-on.
  bool recordsAtPowerOnOnly = false;
  // Chips whose stage rises through a register of their own (0: none): it
  // takes {write key << 16 | stage} and raises the stage to 1, 3 or 7 (never
  // back); the status word at +4 shows the stage in bits 0-2 and bit 8 once an
  // update was done.
  uint32_t plmUpdateRegister = 0;
  uint32_t plmUpdateKey = 0;
  // Chips that scramble their data flash ("DATA") with a key (0: none): bit 0 of
  // the control word here switches it on, the key is at +0xC; both go back to 0
  // at a reset. While it is on, the controller stores byte o of the data flash
  // (o counted from its base) XOR-ed with byte o mod 4 of the little-endian key,
  // and reads it back the same way; while it is off, reads give the stored bytes.
  uint32_t dataScrambler = 0;
  // The scrambler turns only what is read: the data flash stores the bytes it
  // is given, which the host scrambled itself (the Nyxar chips).
  bool scramblerReadsOnly = false;

  // Key store at keyStoreBase (0 = none): control +0, status +8, slot mask +0x40,
  // key requests +0x10.. (target/include/security_regs.h). keyStoreStatus is the
  // status after a reset (0x80 = ready), keyStoreInfo the slots already written.
  uint32_t keyStoreBase = 0;
  uint32_t keyStoreStatus = 0;
  uint32_t keyStoreInfo = 0;
  uint32_t keyStoreSlots = 16;
  // The clock-enable bit the key store needs before it answers (register 0: none).
  uint32_t keyStoreClockRegister = 0;
  uint32_t keyStoreClockBit = 0;
  // Key-code mailboxes at 0xF0102000..0xF0102010 (KeyCodeLock).
  bool keyMailboxes = false;
  // The chip's key code: set, the debug access stays closed (the core's id word
  // reads 0) until the mailboxes hold these four words.
  std::optional<std::array<uint32_t, 4>> keyCode;
  // The flash controller programs the key-code setting words (0x4000E120..2C):
  // the key the chip takes at its next reset.
  bool keyCodeSetting = false;

  // An external SPI flash on the board (0: none), reached through the chip's SPI
  // controller and the adapter's own SPI path alike.
  uint32_t externalFlashSize = 0;
  // Where the core and the debugger read that flash in place (the parts that run
  // from it); kNoXip: nowhere. The window ends where another region begins.
  static constexpr uint32_t kNoXip = 0xFFFFFFFFu;
  uint32_t externalFlashXip = kNoXip;
  // The adapter's flash commands in its target mode (erase, write, read, checksum)
  // reach that flash through the chip, the way the chip's own programming port
  // takes them.
  bool adapterFlashIsExternal = false;
  // An MTP key area with the cipher in front of that flash (MtpKeyArea).
  bool mtpKeyArea = false;
  // The SPI-memory controller's on-the-fly cipher in front of that flash
  // (sim/target/otfc.hpp): what the chip reads through it is what it wrote.
  bool spimCipher = false;
  // A second serial flash on the board (0: none) on the chip's general SPI
  // port (SPI1_CTRL_BASE), wired to one of the port's pin sets.
  uint32_t secondFlashSize = 0;
  uint32_t secondFlashPinSet = 1;
  // The pin set (device select) of the chip's SPI controller the first flash
  // on the board hangs on; a transfer on another set reaches nothing (-1: it
  // answers on every set).
  int externalFlashPinSet = -1;
  // The part keeps its program in that flash and its APROM is not the tools'
  // to write: the flash is the chip's main one.
  bool programOnBoardFlash = false;

  const ChipRegion* FindRegion(const std::string& regionName) const;
};

// Profiles for each kind of core, close to the family chips that use them.
ChipProfile ProfileCortexM0();
ChipProfile ProfileCortexM0Plus();
ChipProfile ProfileCortexM4();
ChipProfile ProfileCortexM7();
ChipProfile ProfileCortexM23();  // TrustZone, debug protection and key store
ChipProfile ProfileCortexM33();
ChipProfile ProfileCortexM55();
ChipProfile ProfileCortexM85();
// By core name ("m0", "m0plus", "m4", "m7", "m23", "m33", "m55", "m85"), letter case
// ignored; nullopt for another name. A family's chip comes from its catalogue part
// (sim/parts, FindChip).
std::optional<ChipProfile> FindCoreProfile(const std::string& name);
// Every chip name: the core names, then the family names.
std::vector<std::string> ProfileNames();

}  // namespace quillon::sim
