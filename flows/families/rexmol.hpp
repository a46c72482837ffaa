#pragma once
// The Rexmol family: the Rexmol series (with its Urzvol parts, which carry an
// SPROM) and the Tixmar series (whose parts keep a key-protected KPROM), one
// window over the Tazren group's kind (LDROM, APROM at an offset, data flash
// placed by CONFIG, SPROM with its last byte, two CONFIG words, plain
// pipelined transfers). What is its own: the parts by device id, the control
// word at 0x40004000 set up before the flash is touched, the KPROM record and
// the key the chip asks before anything it guards changes.
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "flows/families/family_keys.hpp"
#include "flows/families/family_record.hpp"
#include "flows/families/tazren_azkelor.hpp"
#include "flows/kprom_start.hpp"
#include "flows/family_description.hpp"
#include "flows/identify_recipe.hpp"
#include "flows/offline_image.hpp"

namespace quillon::flows {

inline constexpr uint32_t kSeriesRexmol = 2193, kSeriesTixmar = 2195;

// The key-protection status word; the key-entry and power-on counters follow.
inline constexpr uint32_t kRexmolKeyStatus = 0x5000C060u;
// The control word set up at connect and before a program operation: bit 3
// cleared, and where it stays set, bits 0, 4, 5 and 6 set.
inline constexpr uint32_t kRexmolControlWord = 0x40004000u;
// The product id an image built without a chip names on the Tixmar series.
inline constexpr uint32_t kTixmarDefaultProductId = 0x110300u;
// The KPROM record an image and a program operation write: 0x200 bytes.
inline constexpr uint32_t kRexmolKpromRecordSize = 0x200;
// The offline image's KPROM part (a slot of the family's table, no region row).
inline constexpr int kRexmolPartKprom = 110;

// What the Key Options dialog holds: the key and the chip's limits and
// protection bits the KPROM record carries.
struct RexmolKprom {
  std::array<uint32_t, 3> key{0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu};
  uint32_t powerOnMax = 2;  // power-ons with a wrong key the chip allows (1..7)
  uint32_t entryMax = 3;    // wrong keys per power-on (0..31)
  uint32_t protect = 255;   // bit 0 clear: CONFIG guarded; bit 1 clear: SPROM guarded
};
// The window's own choices a job carries (FamilyJob::family): the KPROM record
// to write, when KPROM is selected.
struct RexmolJobChoice {
  std::optional<RexmolKprom> kprom;
};

// The KPROM record: Key0-Key2, the power-on maximum, the entry maximum and the
// protection bits as little-endian words, then erased bytes to 0x200.
std::vector<uint8_t> RexmolKpromRecord(const RexmolKprom& k);

// Whether a part of this record belongs to the series' window: Rexmol and
// Urzvol parts to the Rexmol series, Tixmar parts to the Tixmar series.
bool RexmolSeriesTakes(uint32_t seriesId, const ChipFlashInfo& record);

// The configuration dialog of the Setting button: 0 Sozvar, 1 Rexmol, 2 Urzvol,
// 3 Tixmar; -1 when no chip tells (the part-group popup chooses).
int RexmolConfigKind(uint32_t seriesId, uint32_t productId, uint32_t deviceId);

// The chip-information text: sizes (SPROM only for the Urzvol parts, device
// ids 0x28xx), then the unique ids in lower-case hexadecimal (withIds) or
// "UID/UCID: ..."; "Invalid device ID" for a device id the table lacks.
std::string RexmolChipInfoText(const ChipLayout& chip, bool withIds);

// The key-status text: "KE: (count/max)\nKP: (count/max)".
std::string RexmolKeyStatusText(uint32_t entryWord, uint32_t powerOnWord);
// The Tixmar chip's key counters as its session's steps last read them, after
// a connect and after each run (empty: none read since the connect).
std::string TixmarKeyStatus(const FamilyRun& steps);

// An adapter's offline image is the series' own: family 257, at most eight
// CONFIG bytes, a part id in 0x110300..0x1103FF exactly on the Tixmar series,
// and a sound checksum.
bool CheckRexmolOfflineInfoBlock(const uint8_t* block, int seriesId);

const TazrenGroup& RexmolGroup();
std::span<const RegionRow> RexmolRegions();
std::span<const SeriesPartGroups> RexmolPartGroups();
const OfflineFamilyTable& RexmolOfflineTable();
FamilyDescription RexmolSeriesDescription(uint32_t seriesId);
FamilyHooks RexmolHooks(uint32_t seriesId);
const FamilyKeys& RexmolKeys(uint32_t seriesId);
IdentifyRecipe RexmolRecipe(uint32_t seriesId);

}  // namespace quillon::flows
