#pragma once
// Fields that many configuration editors share bit for bit. Each returns a
// Field for the codec; an editor's table lists them beside its own rows.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "dialogs/settings/codec.hpp"

namespace quillon::settings {

// Control ids the shared fields belong to.
inline constexpr int kIdWatchdogInactive = 3136;
inline constexpr int kIdDataFlashEnable = 3080;
inline constexpr int kIdDataFlashBase = 3082;
inline constexpr int kIdSecurityLock = 3090;
inline constexpr int kIdAdvanceLock = 3089;
inline constexpr int kIdKeyStoreLock = 1591;
inline constexpr int kIdWatchdog = 3092;
inline constexpr int kIdWatchdogPowerDown = 3093;
inline constexpr int kIdBootOptions = 3031;
inline constexpr int kIdBrownOutLevel = 3047;

// Plain flag: ticked when the bit equals checkedWhen.
Field FlagField(int id, int word, int bit, int checkedWhen = 0);
// Radio group or combo over `mask`: index i writes encodeValues[i]; decode
// tries decodeMap in order (no match: index 0).
Field ChoiceField(int id, int word, std::uint32_t mask, std::vector<std::uint32_t> encodeValues,
                  std::vector<std::pair<std::uint32_t, int>> decodeMap, NoSelection none = {});
// A field whose rule is code rather than a map.
Field CustomField(int id, int word, std::uint32_t mask, CustomDecode decode, CustomEncode encode);

// Watchdog over bits 31, 30, 4, 3 of `word`, three radios: 0 inactive,
// 1 active with the clock always on, 2 clock controlled in power-down.
// Index 1 leaves a word that already decodes to 1 as it is, so it depends on
// the word the encoding starts from.
Field WatchdogThreeState(int word = 0);
// Two radios: 0 inactive, 1 active (3137 absent).
Field WatchdogTwoState(int word = 0);
// "Watchdog" and "Watchdog Clock Power-down" as one field (value bit 0 = the
// watchdog box, bit 1 = the power-down box); which box was clicked matters.
Field WatchdogPair(int word = 0);
// The same two boxes over bits 31 and 30 only: bits 4 and 3 are left alone.
Field WatchdogPairShort(int word = 0);

// A check box over one bit (checked when the bit is 0) that also writes a
// marker byte at `shift` of `markerWord`: 0x00 when checked, 0x5A when not.
// The marker is not read back: the box follows the bit.
Field MarkedFlag(int id, int word, int bit, int markerWord, int shift);
// A check box over a marker byte alone: checked when the byte is not 0x5A;
// encoding writes 0x00 when checked, 0x5A when not.
Field MarkerByteFlag(int id, int word, int shift);

// Brown-out level over a contiguous field: index i stands for field value
// (levels - 1 - i); no selection writes all ones.
Field BrownOutLevels(int id, int word, std::uint32_t mask, int levels);

// Boot source over bits 7:6: "LDROM" 01, "APROM" 11, "LDROM with IAP" 00,
// "APROM with IAP" 10; no selection keeps the bits.
Field BootField(int word = 0);

// "Security Lock" (CONFIG0 bit 1) with the advance-lock byte (bits 7:0 of
// `lockWord`) in one field: value = the box, text = the byte's edit.
Field SecurityLockToggle(int configWord = 0, int lockWord = 2);
// A lock byte kept to its 0x5A bits: text = the edit, `shift` = 0 or 8.
Field LockByte(int id, int word, int shift);

// The data-flash region of the word pages: enable = `word0` bit 0 clear,
// base = `baseWord`, aligned and kept inside [page, flashSize - page). The
// field's value is the box, its text the base as "%X"; `size` is reported in
// the decoded value's text only through DataFlashSize below.
struct RegionSizes {
  std::uint64_t flashSize = 0;  // upper bound of a base
  std::uint64_t pageSize = 0;   // 0: the part has no regions
  std::uint64_t flashBase = 0;  // address of the memory's first byte
};
Field DataFlashRegion(RegionSizes sizes, int word0 = 0, int baseWord = 1);
// Bytes from the aligned base to the top of the memory, 0 when the data
// flash is off, the base lies above the memory or there are no regions.
std::uint64_t DataFlashSize(std::uint32_t word0, std::uint32_t base, RegionSizes sizes);
// The base a page keeps: aligned, raised to one page, lowered to the last page.
std::uint32_t PlaceDataFlashBase(std::uint64_t base, RegionSizes sizes);

// The dialogs' data-flash base edit: the word as typed ("%X" of the bits in
// `showMask`), all ones when the field `enableField` (the "Data Flash" box,
// an index into the table) is clear.
Field DataFlashBaseText(int enableField, int word = 1, std::uint32_t showMask = 0xFFFFF);

// CRC-8 (polynomial 0x07, start 0xFF) per byte lane of the given words: lane
// k of the result is the CRC of byte k of each word in order.
std::uint32_t LaneCrc8(const Words& words, std::size_t count);

}  // namespace quillon::settings
