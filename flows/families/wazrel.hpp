#pragma once
// The Wazrel chips keep no program in their own flash: code and data live in
// the SPI flash on the board, which the adapter programs through the chip by
// its own flash commands, through the chip's cipher. The chip's key for that
// cipher sits in a small multiple-time-programmable (MTP) area, written at most
// fifteen times and lockable, reached by the adapter's MTP requests.
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "flows/families/family_keys.hpp"
#include "flows/families/family_record.hpp"
#include "flows/family_description.hpp"
#include "link/adapter_types.hpp"

namespace quillon::flows {

inline constexpr uint32_t kSeriesWazrel = 2209;
// The high half of every Wazrel id word (its part id).
inline constexpr uint32_t kWazrelPartHalf = 0x0505u;
// What an Arm debug port answers: the chip is not in its programming mode.
inline constexpr uint32_t kWazrelArmDebugPort = 0x2BA01477u;
inline constexpr uint32_t kWazrelRamSize = 0x20000u;
// The most of the SPI flash a transfer reaches, and the most a region file holds.
inline constexpr uint32_t kWazrelUsableLimit = 0x1000000u;
// The first 16 KiB of the code area: written whole while no key is in use.
inline constexpr uint32_t kWazrelBootBlock = 0x4000u;
// The serial number's page.
inline constexpr uint32_t kWazrelSnPage = 0x1000u;
// The first adapter firmware that programs Wazrel chips offline.
inline constexpr uint32_t kWazrelOfflineFirmware = 6451;

// The MTP status word of every request.
inline constexpr uint32_t kMtpKeyValidBits = 0x6u;  // zero: no valid key
inline constexpr uint32_t kMtpKeyLoaded = 0x4u;     // the chip uses a key
inline constexpr uint32_t kMtpLocked = 0x8u;
inline constexpr uint32_t kMtpWriteFailed = 0x10u;
// The status before any chip was read.
inline constexpr uint32_t kMtpStatusUnread = kMtpKeyLoaded;
inline constexpr uint32_t kMtpMaxWrites = 15;
inline uint32_t MtpCount(uint32_t status) { return (status >> 16) & 0xFu; }
// Locked, or no write left.
inline bool MtpClosed(uint32_t status) { return (status & kMtpLocked) || MtpCount(status) >= kMtpMaxWrites; }
inline bool MtpKeyLoaded(uint32_t status) { return (status & kMtpKeyLoaded) != 0; }

// The SPI flash the id word tells (0: unknown), and the part of it a transfer reaches.
uint32_t WazrelSpiFlashSize(uint32_t idWord);
inline uint32_t WazrelUsableSize(uint32_t spiFlashSize) {
  return spiFlashSize < kWazrelUsableLimit ? spiFlashSize : kWazrelUsableLimit;
}
// The data area's base as a chip takes it: whole 256-byte blocks, and half the
// flash when the value is not below its size (a known size only).
uint32_t WazrelDataBase(uint32_t typed, uint32_t spiFlashSize);
// The connected chip's areas placed again for a data base the user typed (as
// WazrelDataBase takes it): the code from 0, the data from its base.
void WazrelPlaceAreas(ChipLayout& layout, uint32_t typedDataBase);

// The MTP request's mode: 4 always, 2 write the key words, 1 lock.
uint32_t WazrelMtpMode(bool write, bool lock);
// A request with the MTP option settings, and the status query (words 0-8 zero).
link::MtpRequest WazrelMtpRequest(const CAppConfig_All& settings, const std::array<uint32_t, 4>& further);
link::MtpRequest WazrelMtpQuery();
// The status as the window's MTP line shows it.
std::string WazrelMtpStatusText(uint32_t status);
// " RAM:128 KB, SPI Flash:256 KB," and, with the MTP, its state.
std::string WazrelChipInfoText(uint32_t idWord, uint32_t status, bool withMtp);

// The SPI-flash layout of a write: the code from 0 (its length), the data at
// its base (its length), the serial number's address when one is written.
// Throws the refusal's text: beyond the flash, code over the data, a
// serial-number page inside either area or beyond the flash, a serial number
// that would cross its page. code and data count as they are erased (whole
// sectors, the boot block where it applies).
void WazrelCheckLayout(uint32_t code, uint32_t data, uint32_t dataBase, uint32_t usable,
                       std::optional<uint32_t> snAddress);
// The bytes a code area of `length` erases: whole sectors, and the whole boot
// block while no key is in use or the MTP is about to be written.
uint32_t WazrelCodeEraseLength(uint32_t length, bool bootBlock);

// What the Options dialog shows for the chip: the serial number's address
// inside the flash (its last page by default; 0: the flash unknown, the
// family's default), and Verify off where a run could not compare what it
// wrote (the chip enciphers without a key in use, or the key is rewritten),
// unless the image goes to the adapter.
uint32_t WazrelDefaultSnAddress(uint32_t spiFlashSize);
uint32_t WazrelSnAddressShown(uint32_t address, uint32_t spiFlashSize);
bool WazrelVerifyShown(bool verify, uint32_t status, bool programMtp, bool cipherDisabled, bool offline);

// The setting of the key area and cipher a run reads.
struct WazrelMtpChoice {
  bool program = false;  // MTP chosen
  bool write = false, lock = false;
  std::array<uint32_t, 2> key{};
  // The MTP check box may be offered: a key worth writing, or a lock alone.
  bool Offered(uint32_t status) const;
};
WazrelMtpChoice WazrelMtpOf(const CAppConfig_All& settings);

// The family's part of a job: the file the cipher's output goes to (none: not written).
struct WazrelJobChoice {
  std::string cipherOutput;
  // The four further words of the MTP request as the MTP options took them
  // (kept for the session only: no setting stores them).
  std::array<uint32_t, 4> mtpFurther{};
  // How much of each area a read-back reads, and an erase checked without
  // programming checks (none: the area's image, as loaded).
  std::optional<uint32_t> codeReadSize, dataReadSize;
  // The window's MTP box ticked for this run. The key area takes only a few
  // writes and a lock ends them for good, so only a job that carries the
  // user's tick writes it: a command-line job, whose settings file is the
  // window's too, never does.
  bool programMtp = false;
};

std::span<const RegionRow> WazrelRegions();
const OfflineFamilyTable& WazrelOfflineTable();
// An offline image holds the image's own family code, stamp and checksum.
bool WazrelAcceptsOfflineBlock(const uint8_t* block, int seriesId);
// The offline image of a job: the code (a whole boot block at least) and the
// data at its base, the MTP request words; the layout refused before anything
// is written, against the SPI flash of the chip last connected.
OfflinePlan PlanWazrelJob(const OfflineBuild& build);
FamilyDescription WazrelSeriesDescription(uint32_t seriesId);
FamilyHooks WazrelHooks(uint32_t seriesId);
const FamilyKeys& WazrelKeys(uint32_t seriesId);

}  // namespace quillon::flows
