#pragma once
// The Axmoor family: the Axmoor, Xorvim, Pelzovar and Ivrex/Sivrozal series of
// Cortex-M0 parts. A member of the Tazren/Fozrel group's kind (LDROM, APROM at
// an offset, data flash, SPROM with its last byte, two CONFIG words, plain
// pipelined transfers); what is its own: two layouts of the system registers
// (the newer chips keep them at 0x40000000 and carry a marker word below them),
// the ClyvexDE parts' lock test, which parts have an SPROM, and CONFIG
// programmed before the other regions.
#include <array>
#include <cstdint>
#include <span>
#include <string>

#include "flows/families/family_record.hpp"
#include "flows/families/tazren_azkelor.hpp"
#include "flows/family_description.hpp"
#include "flows/identify_recipe.hpp"

namespace quillon::flows {

inline constexpr uint32_t kSeriesAxmoor = 2191, kSeriesXorvim = 2451, kSeriesPelzovar = 2459, kSeriesIvrex = 2201;

// The newer chips carry this word at kAxmoorLayoutMarkerAddress.
inline constexpr uint32_t kAxmoorLayoutMarkerAddress = 0x40003FFCu;
inline constexpr uint32_t kAxmoorLayoutMarker = 0x20171011u;

// Where a chip keeps its system registers, and what follows from that.
struct AxmoorLayout {
  bool newLayout = false;
  uint32_t SystemBase() const { return newLayout ? 0x40000000u : 0x50000000u; }
  uint32_t ControllerWord() const { return SystemBase() + 0xC01Cu; }
  uint32_t WatchdogAddress() const { return newLayout ? 0x40040000u : 0x40004000u; }
  // A watchdog still enabled after bits 31 and 7 were cleared gets its longest
  // period and reset mode: the bits set, and the keep mask of the write.
  uint32_t WatchdogHoldValue() const { return newLayout ? 0xF01u : 0x701u; }
  uint32_t WatchdogHoldKeep() const { return newLayout ? 0xFFFFF0FEu : 0xFFFFF8FEu; }
};

// The layout of the connected chip, read from its marker word; the adapter
// object's peripheral base follows it.
AxmoorLayout ProbeAxmoorLayout(CICE& ice);
// The watchdog quietened by masked writes at the layout's control word.
void QuietAxmoorWatchdog(CICE& ice, const AxmoorLayout& layout);

const TazrenGroup& AxmoorGroup();

// The family's parts of the registry.
std::span<const RegionRow> AxmoorRegions();
// The part groups of the family's series (the Setting popup before a chip is identified).
std::span<const SeriesPartGroups> AxmoorPartGroups();
FamilyDescription AxmoorSeriesDescription(uint32_t seriesId);
FamilyHooks AxmoorHooks(uint32_t seriesId);
const FamilyKeys& AxmoorKeys(uint32_t seriesId);

// The family name the decoder reports for a series' parts (null: none).
const char* AxmoorFamilyOfSeries(uint32_t seriesId);
// Whether the series' window has an SPROM for a chip of this device id: the
// ClyvexDE device class 0x3000, or any chip in the Ivrex/Sivrozal window.
bool AxmoorHasSprom(uint32_t seriesId, uint32_t deviceId);
// The ClyvexDE parts lock the debugger out of their RAM when secured.
bool IsClyvexDEPart(uint32_t productId);

// The recipe that identifies the connected chip (the chip reset, its layout probed and its
// watchdog quiet): product id, device id, CONFIG words (or the given ones),
// unique ids; the memory map the decoder gives, the SPROM only where the
// window has one. A secured ClyvexDE part is refused before its flash
// controller is touched (IDS_FLASH_LOCK_PROTECTED, code 2); a chip of another
// of the family's series names that series.
IdentifyRecipe AxmoorRecipe(uint32_t seriesId);
IdentifyResult IdentifyAxmoorChip(CICE& ice, uint32_t seriesId, ChipLayout& out,
                                  const std::array<uint32_t, 2>* config = nullptr);

// The chip-information text: sizes ("SPROM" only for a part that has one),
// then the unique ids in lower-case hexadecimal (withIds) or "UID/UCID: ...";
// "Invalid device ID" for a part the decoder does not know.
std::string AxmoorChipInfoText(const ChipLayout& chip, bool withIds);

// The configuration dialog of the Setting button: 0 Axmoor, 1 Clyvex,
// 2 Bizrel, 3 Xorvim, 4 Ivrex; -1 when no chip tells (the part-group popup
// chooses).
int AxmoorConfigKind(uint32_t seriesId, uint32_t productId);

}  // namespace quillon::flows
