#pragma once
// The key-code families: Jaxtor and Kezrel (Cortex-M0+) and Pexlor with its
// Gavzorn (Cortex-M4) and Hyzvol/Irzmar (Cortex-M7) series. Their chips hide
// their core until the four words of a key code stand in the chip's
// mailboxes; the key comes from the settings. One design for the three: what
// differs is a variant per series (core, identity words, regions, algorithms,
// the series word the chip takes before its final reset).
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>

#include "flows/families/family_keys.hpp"
#include "flows/families/family_record.hpp"
#include "flows/family_description.hpp"
#include "flows/plan.hpp"

namespace quillon::flows {

enum KeyCodeSeries : uint32_t {
  kSeriesJaxtor = 2508,
  kSeriesKezrel = 2509,
  kSeriesGavzorn = 2510,
  kSeriesHyzvol = 2511,
};

// The key-code mailboxes and the control word the connect sets once the chip
// is identified.
inline constexpr uint32_t kKeyCodeMailbox = 0xF0102000u;
inline constexpr uint32_t kKeyCodeControl = 0xF0102010u;
inline constexpr uint32_t kKeyCodeControlBits = 0x672C0004u;
// Where a Kezrel chip takes the key code it is to be locked with from now on:
// four words, written through the flash algorithm.
inline constexpr uint32_t kKeyCodeSettingWords = 0x4000E120u;

// The description the key-code families and Quzane share: the adapter class's
// chip facts, the clocks and the resets.
FamilyDescription KeyCodeBlockDescription(const char* adapterFamily);

// The keys of the key-code settings block, which the key-code families and
// Quzane share; the supply voltage key, the algorithm files and the option
// dialog's values are each series' own.
FamilyKeys PexlorBlockKeys(FamilyKeys::Number voltageMv, FamilyKeys::Text algorithm, FamilyKeys::Text algorithmRandom,
                           uint32_t defaultVoltageMv, uint32_t defaultSnAddress, uint32_t voltageChoiceMask);

struct KeyCodeVariant {
  uint32_t seriesId;
  const char* family;         // the record: "Jaxtor", "Kezrel", "Pexlor"
  const char* adapterFamily;  // the adapter class that reaches the chips: "Izmora", "Pexlor"
  int seriesIndex;            // the decoder's series index of the series' parts
  uint32_t core;              // CPUID & 0xFFF0
  unsigned foreignCoreText;
  const char* foreignCoreName;
  bool romTableIds;            // identity from the ROM table and 0x4001C160 (Hyzvol/Irzmar)
  uint32_t pageSize, ramSize;  // presets until a chip tells its own
  // Written before the final reset of a run that resets the chip.
  uint32_t seriesWordAddress, seriesWordValue;
  // The series' default part (product id), for a window without a chip.
  uint32_t defaultProductId;
  std::string CAppConfig_All::*algorithm;
  std::string CAppConfig_All::*algorithmRandom;
};

const KeyCodeVariant* FindKeyCodeVariant(uint32_t seriesId);

// The key the settings hold for the chip: none unless it is enabled and none
// of its words is 0xFFFFFFFF.
std::optional<std::array<uint32_t, 4>> KeyCodeOfSettings(const CAppConfig_All& settings);
// What writes the key the settings hold now into a chip's mailboxes; it
// answers false when they held no key to present.
std::function<bool(CICE& ice)> KeyCodePresenter(const CAppConfig_All* settings);
// The Jaxtor and Kezrel check-target reset: the adapter's reset with the key
// code, (1, 2, 1) with the settings' key while it is on (else none).
std::function<void(CICE& ice)> KeyCodeWatchReset(const CAppConfig_All* settings);

// A run's first step on a key-code chip: it resets the chip with (2, 0, 1),
// presents the key when the core stays hidden (failing with "Failed to
// connect to target chip." without a key, or when the key does not open it),
// resets with (2, 0, 0) and sets the control word's bits.
void OpenKeyCodeChipForRun(CICE& ice, const std::optional<std::array<uint32_t, 4>>& key);

// The flash-protection register pairs of the Jaxtor and Kezrel chips: three
// at 0x4000E030 + 8i (both families) and two at 0x4000E050 + 8i (Jaxtor). The
// connect keeps them in the layout's chip-information words after the four
// unique-id words: six first words of the pairs, then six second words (the
// fourth pair of each six is none).
inline constexpr uint32_t kProtectionPairs = 0x4000E030u, kProtectionPairsHigh = 0x4000E050u;
inline constexpr size_t kChipInfoProtLow = 4, kChipInfoProtHigh = 10, kChipInfoWords = 16;

// The key-code setting words a Kezrel run writes into the chip: when the
// settings choose the chip settings and mark the words to be written.
std::optional<std::array<uint32_t, 4>> KeyCodeSettingOfSettings(uint32_t seriesId, const CAppConfig_All& settings);
// The same as the area the run writes last (not read back: the chip keeps the
// key to itself).
std::optional<AreaWrite> KeyCodeSettingArea(uint32_t seriesId, const CAppConfig_All& settings);

// Reads the identity words of the series' chip, decodes them and lays the
// regions out; a chip of another key-code series is named for the switch.
IdentifyResult IdentifyKeyCodeChip(CICE& ice, const KeyCodeVariant& v, ChipLayout& out);
// The memory map of a part of the series without a chip.
bool KeyCodePartLayout(const KeyCodeVariant& v, uint32_t productId, ChipLayout& out);

// Where a serial number may go: its word inside the first region or D-Flash
// (Kezrel: APROM) of the chip; the refusal's text otherwise ("" when it fits).
std::string KeyCodeSerialRangeRefusal(const KeyCodeVariant& v, const ChipLayout& chip, uint32_t address);

// The families' parts of the registry.
std::span<const RegionRow> JaxtorRegions();
std::span<const RegionRow> KezrelRegions();
std::span<const RegionRow> PexlorRegions();
FamilyDescription KeyCodeSeriesDescription(uint32_t seriesId);
FamilyHooks KeyCodeHooks(uint32_t seriesId);
const FamilyKeys& KeyCodeKeys(uint32_t seriesId);

}  // namespace quillon::flows
