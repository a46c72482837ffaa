#pragma once
// What the Rozvek chips carry beyond their on-chip flash: the serial flash on
// the board behind the chip's SPI-memory controller (SPIM), reached through a
// flash algorithm of its own that shares the target RAM with the on-chip one;
// the OTP area; the root-of-trust public key (ROTPK) filed in the key store;
// and the key store's state read after a run.
#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "drivers/axf.hpp"
#include "flows/algorithms.hpp"
#include "flows/families/family_record.hpp"
#include "flows/family_description.hpp"
#include "flows/flow_events.hpp"
#include "flows/key_store.hpp"
#include "flows/operation_start.hpp"
#include "flows/plan.hpp"
#include "flows/spi_flash.hpp"

namespace quillon::flows {

// The serial flash is erased in 4 KiB sectors and moved in 256-byte units.
inline constexpr uint32_t kRozvekSpiSector = 0x1000u, kRozvekSpiUnit = 0x100u;
// Where a chip without an identified part looks for its SPI flash, and how far.
inline constexpr uint32_t kRozvekSpiLimit = 0x2000000u;
// The SPIM cipher: two key words, then bit 0 of the control word cleared.
inline constexpr uint32_t kRozvekSpimControl = 0x40007000u;
inline constexpr uint32_t kRozvekSpimKey1 = 0x4000703Cu, kRozvekSpimKey2 = 0x40007040u;
// The key store: its clock (bit 13), its command and state words.
inline constexpr uint32_t kRozvekKeyStoreClock = 0x40000204u, kRozvekKeyStoreClockBit = 0x2000u;
// The SPIM's clock is bit 14 of the same word.
inline constexpr uint32_t kRozvekSpimClockBit = 0x4000u;
inline constexpr uint32_t kRozvekKeyStore = 0x40035000u;
inline constexpr KeyStorePlace kRozvekKeyStorePlace{kRozvekKeyStore, kRozvekKeyStoreClock, 13};
inline constexpr uint32_t kRozvekKeyStoreStatus = 0x40035008u, kRozvekKeyStoreInfo = 0x40035040u;
// An OTP entry is 16 bytes; a part without its own count has 256 of them.
inline constexpr uint32_t kRozvekOtpEntryBytes = 16, kRozvekOtpEntries = 256;
inline constexpr uint32_t kRozvekOtpBase = 0x0F310000u;
inline constexpr size_t kRozvekRotpkBytes = 64;

// The SPIM settings of a run.
struct RozvekSpim {
  uint32_t option = 0;  // the multi-function pins the algorithm starts with
  uint32_t start = 0;   // memory-map address of the image (window + offset)
  uint32_t size = 0;    // the span erased, and checked when nothing is written
  bool cipher = false;
  uint32_t key1 = 0, key2 = 0;
};

// What the chip's SPI flash answered; kept between runs so that a run probes
// again only when the pins change.
struct RozvekSpiState {
  uint32_t optionInForce = 0xFFFFFFFFu;  // none yet
  uint32_t flashId = 0;                  // the algorithm's Init result
  uint32_t flashSize = 0;                // 0: no SPI flash found
};

// The SPI flash's base in the chip's memory map (the part's SPI window), or
// the flash size where the part record gives no window.
uint32_t RozvekSpiWindow(const ChipLayout& chip);

// The SPIM start as the window takes it: a multiple of 256, at least the base;
// a start whose span would end beyond base + limit becomes the base. The size
// as the window takes it: shortened to end at base + limit.
uint32_t RozvekSpimStart(uint32_t typed, uint32_t size, uint32_t base, uint32_t limit);
uint32_t RozvekSpimSize(uint32_t typed, uint32_t start, uint32_t base, uint32_t limit);
// The SPI window's reach: the part's window size, 32 MiB without a part.
uint32_t RozvekSpiLimit(const ChipLayout& chip);

struct RozvekSpiState;
// The reach an image's SPI span is checked against: the size of the flash the
// last connect found on the identified chip, when it found one under the SPIM
// option in force, else the part's window (RozvekSpiLimit).
uint32_t RozvekSpiLimitFound(const ChipLayout& chip, bool chipRead, const RozvekSpiState* found, uint32_t option);

// Whether the part reaches a board flash through an SPI window of its own.
bool RozvekHasSpim(const ChipLayout& chip);

// The connect's look at the board's SPI flash, asked afresh for each chip:
// the SPIM clock switched on (a part whose controller does not keep it reaches
// no flash), the SPIM algorithm put in target RAM and started under the pins.
// What answered; a flash size of 0 when nothing did. The SPIM algorithm is
// left in target RAM.
RozvekSpiState ProbeRozvekSpiAtConnect(CICE& ice, const FamilyDescription& d, Algorithms& a, CAxf_M0& spim,
                                       const ChipLayout& chip, uint32_t option);

struct RozvekSpiRead {
  bool completed = true;       // false: stopped by the caller
  std::vector<uint8_t> bytes;  // the SPIM span as the flash holds it
};
// The connect's read of the board's SPI flash: the SPIM span [start, start +
// size), when the flash found holds it whole, read with the cipher keys set.
// Nothing is read (and bytes stay empty) for an empty span, a span outside the
// flash or no flash.
RozvekSpiRead ReadRozvekSpiFlash(CICE& ice, const FamilyDescription& d, Algorithms& a, CAxf_M0& spim,
                                 const ChipLayout& chip, const RozvekSpim& span, const RozvekSpiState& state,
                                 FlowEvents& events);

// How a run reaches the board's SPI flash through the SPIM: its algorithm at
// the chip's RAM, asked for the flash under the SPIM pins (none answering: "No
// SPI Flash or Incorrect MFP settings!", nothing erased or written), started
// for each transfer with the cipher keys set for programs and reads, the SPIM
// size erased; what answered goes to state where given. Addresses count from
// the flash's first byte (the SPIM start less the part's SPI window).
SpiFlashAccess RozvekSpiFlashAccess(const std::filesystem::path& algorithm, const ChipLayout& chip,
                                    const RozvekSpim& spim, RozvekSpiState* state = nullptr);

// The OTP area of the chip (the part's base and entry count).
uint32_t RozvekOtpBase(const ChipLayout& chip);
uint32_t RozvekOtpEntries(const ChipLayout& chip);
// The key slots a ROTPK goes into (2 on every Rozvek part).
uint32_t RozvekKeySlots(const ChipLayout& chip);

// The key bits the ROTPK and Lock boxes make: none without the key; with it
// slots 0 and 1 (the key's two halves), and bits 16 and 17 with the lock.
uint32_t RozvekKeyEnable(bool rotpk, bool lock);

// The 40-byte key-store record of slot i: the slot-enable mask, slot << 20 |
// the slot's metadata word, the slot's 32 key bytes.
std::vector<uint8_t> RozvekRotpkRecord(uint32_t enableMask, uint32_t slot, uint32_t metadata,
                                       std::span<const uint8_t, 32> key);

// What the security rows write with a run, each only when given.
struct RozvekSecurity {
  std::optional<std::vector<uint8_t>> otp;    // the OTP file's bytes
  std::optional<std::vector<uint8_t>> rotpk;  // the parsed key (64 bytes)
  uint32_t keyEnable = 0;                     // bit i: slot i is written
  std::array<uint32_t, 8> metadata{};         // the key store's metadata words
};

// Those writes put into a planned run after the regions and the serial
// number, before the chip is let go: the OTP bytes programmed at the part's
// OTP base, then one key-store record per enabled slot below the part's slot
// count (slots 0 and 1 take the key's two halves). Throws "Invalid OTP file!"
// for an OTP image beyond the part's entries and "Invalid Secure Boot Key
// file!" for a key not 64 bytes long, before anything is written.
void AddRozvekSecuritySteps(ProgramPlan& plan, const RozvekSecurity& s, const ChipLayout& chip);

// What a Start of the Rozvek window chose, for its own checks and warnings.
struct RozvekStartChoice {
  bool erase = false, program = false, offline = false, partialErase = false;
  bool otp = false, rotpk = false, chipSetting = false, serialNumber = false;
  uint32_t serialAddress = 0;
  std::array<uint32_t, 4> config{};  // the CONFIG words the Start writes
  uint32_t keyEnable = 0;            // the key bits a ROTPK write sets
  uint32_t keyStoreState = 0;        // the key store's state the connect read
  uint32_t xomWriteFlag = 0;
  std::array<uint32_t, 4> xomSettings{};
  ChipLayout part;  // the window's part
};

// The Start's refusals beyond the shared ones, in their order: the OTP area
// cannot be erased; the execute-only regions it sets up meet the serial number
// or the data flash its CONFIG words place; the serial number outside APROM
// and LDROM; the key store's protection lock without a root-of-trust key. ""
// for none.
std::string RozvekStartRefusal(const RozvekStartChoice& choice);
// Its confirmation items: the chip erase's remark (first, or alone as a
// notice), the ROTPK's and the security locks' (last).
void AddRozvekStartWarnings(const RozvekStartChoice& choice, StartSelection& selection);

// The Rozvek chips' own steps around the plan of a program run: the files the
// job names read before anything is planned (the board's SPI flash image, placed
// at the SPIM start the window's fields give; the OTP image; the root-of-trust
// key), the OTP and key-store writes added once the plan is made, and the key
// store's state read after a run that wrote a key. A run that writes only the
// board's SPI flash leaves the chip alone, its serial number too (the number
// belongs to an on-chip image).
// Their connect step asks the board's SPI flash afresh for each chip: its id
// for the chip texts, its size for the runs' range check and, with the chip
// read whole, the SPIM span's contents (the span's size is the job's
// RozvekJobChoice, the rest the settings'); the flash algorithm is put back
// in target RAM afterwards.
std::unique_ptr<FamilyRun> MakeRozvekRun();
struct RozvekConnectFindings {
  RozvekSpiState spi;                           // what answered (flash size 0: nothing)
  std::optional<std::vector<uint8_t>> spiRead;  // the span read (none: not read whole)
};
// What the last connect found, from the session's steps (null: not Rozvek's).
const RozvekConnectFindings* RozvekAtConnect(const FamilyRun& steps);

// The key store's state word: its clock on, started when it is not ready
// (waiting a bounded time for it), then the low half of its written-slot word
// with its status word in the high half.
uint32_t ReadRozvekKeyStoreState(CICE& ice);

}  // namespace quillon::flows
