#pragma once
// The Tazren/Fozrel and Azkelor groups: the rules their dialogs share and the
// few values that tell them apart (settings prefix, APROM offset step, SPROM,
// family code), and their offline images.
#include <array>
#include <functional>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "flows/families/family_keys.hpp"
#include "flows/families/family_record.hpp"
#include "flows/family_description.hpp"
#include "flows/identify_recipe.hpp"
#include "flows/offline_image.hpp"
#include "flows/region_offset.hpp"

namespace quillon::flows {

// The series of the two families.
inline constexpr uint32_t kSeriesTazren = 2190, kSeriesExzolt = 2456;
inline constexpr uint32_t kSeriesAzkelor = 2206, kSeriesLozrin = 2202, kSeriesNezvar = 2477;

// The configuration dialogs a group's window opens for its CONFIG words.
struct TazrenConfigDialogs {
  std::vector<const char*> names;  // the dialog of each kind
  // The class whose rules tell the CONFIG words a Start should confirm.
  const char* warningClass = nullptr;
  // Sizes the dialog gets when the part does not decode.
  uint32_t fallbackFlashSize = 0, fallbackDataFlashSize = 0;
  // true: opening a kind makes its group the chosen one at once, and the sizes
  // are the detected part's; false: the sizes are the group's part's while no
  // chip is identified, and it becomes the chosen part on OK.
  bool kindChosenAtOpen = false;
  // The warning class of each kind, where the part's sub-series decides it
  // (empty: warningClass for every kind).
  std::vector<const char*> warningClassByKind{};
  // The kinds whose parts keep the pins' initial state of the old CONFIG words
  // after a CONFIG erase, which a Start that erases CONFIG without writing it
  // tells (empty: every kind).
  std::vector<int> keepIoKinds{};
  // The sizes (flash, data flash) each kind's dialog gets while the chip's
  // ids do not decode, no chip identified included, where the group gives
  // fixed ones rather than its part's (empty: by the rules above).
  std::vector<std::pair<uint32_t, uint32_t>> defaultSizes{};
};

struct TazrenGroup {
  const char* family;          // "Tazren_Fozrel": also the driver-traits row of its chips
  const char* dialogClass;     // "CDialog_Tazren_Fozrel"
  const char* settingsPrefix;  // "ryxvol_"
  OffsetRule apromOffset;      // the APROM offset typed in the window
  bool sprom;                  // SPROM with its last byte
  const OfflineFamilyTable& (*offlineTable)();
  // The group's part decoder (product id, device id, CONFIG0, CONFIG1).
  ChipFlashInfo* (*decode)(uint32_t, uint32_t, uint32_t, uint32_t, ChipFlashInfo*);
  // Program operation: the watchdog control word quietened first, the regions
  // of a partial erase in their order, the CONFIG0 bits a CONFIG erase keeps
  // clear at once, the algorithm's closing function, whether a part with the
  // option flag needs the algorithms again after a CONFIG0 bit 2 change, and
  // whether each erase batch is written to the trace.
  uint32_t watchdogAddress;
  std::array<int, 5> eraseOrder;  // region kinds; -1 ends a shorter list
  uint32_t configEraseKeep;
  uint32_t uninitFunction;
  bool reloadOnOptionFlag;
  bool traceErase;
  // The group's Cortex-M23 chips carry a word at this address, which tells them
  // from other chips of that core (0: the group has Cortex-M0 chips only).
  uint32_t m23MarkerAddress;
  // Which device ids' chips carry unique ids (null: TazrenHasUniqueIds), and
  // the family word of the group's offline images (0: the Tazren/Fozrel rule,
  // or the chip type where the group has an SPROM).
  bool (*hasUniqueIds)(uint32_t deviceId) = nullptr;
  uint32_t offlineFamily = 0;
  // Whether an offline image carries the SPROM part for a chip of the series
  // and device id (null: whenever the group has an SPROM); the byte sum of a
  // selected SPROM file goes in either way.
  bool (*offlineSprom)(uint32_t seriesId, uint32_t deviceId) = nullptr;
  // Whether an image built without a chip says so in its option bits.
  bool offlineMarksNoChip = true;
  TazrenConfigDialogs configDialogs{};
  // The kind of configuration dialog for a chip of the series with the product
  // and device id; -1: the part-group popup chooses (no chip identified).
  int (*configKind)(uint32_t seriesId, uint32_t productId, uint32_t deviceId) = nullptr;
  // The CONFIG0 bits a CONFIG erase and a whole-chip erase keep clear, where
  // the chip's sub-series decides them (null: configEraseKeep for every chip).
  // The whole-chip erase then has the adapter write CONFIG0 of the operation
  // with those bits back at once.
  uint32_t (*configKeepFor)(const ChipLayout& chip) = nullptr;
  // The family word of an image for the part with the product and device id
  // (the default part's without a chip), where the part's sub-series decides
  // it (null: offlineFamily's rule).
  uint32_t (*offlineFamilyOf)(uint32_t productId, uint32_t deviceId) = nullptr;
  // The configuration class whose rules name the risky bits a Start confirms,
  // where the series decides it (null: by the part's configuration kind, see
  // configDialogs).
  const char* (*warningClassFor)(uint32_t seriesId) = nullptr;
  // Whether a Start that erases CONFIG without writing it notes that the I/O
  // initial state stays as the board had it, where the series decides it
  // (null: by the part's configuration kind, see configDialogs).
  bool (*configEraseNoteFor)(uint32_t seriesId) = nullptr;
  // The product id an image built without a chip names, where the series has
  // one (null: none).
  uint32_t (*defaultProductIdFor)(uint32_t seriesId) = nullptr;
  // The CONFIG words the chip keeps, programs and the images carry (2 or 4);
  // the window shows the first two.
  unsigned configWords = 2;
  // Whether the chip-information text names the SPROM of a part, where the
  // decoder that knows the part decides it (null: the group has an SPROM, or
  // the part names one).
  bool (*chipInfoShowsSprom)(const ChipLayout& chip) = nullptr;
  // Whether the chip-information text gives the unique ids of a part, where
  // the decoder that knows the part decides it (null: hasUniqueIds' rule).
  bool (*chipInfoShowsIds)(const ChipLayout& chip) = nullptr;
};
// The group's watchdog quietened: disabled and held off while the debugger
// holds the core, or, where the CONFIG words keep it on, its counter reset
// with the longest period.
void QuietGroupWatchdog(CICE& ice, const TazrenGroup& g, bool hideBreakpoints = false);
// Whether a device id's chips carry unique ids, by the group's rule.
bool GroupHasUniqueIds(const TazrenGroup& group, uint32_t deviceId);
const TazrenGroup& TazrenFozrelGroup();
const TazrenGroup& AzkelorGroup();
// The chip-type code of the group's chips (sent with clock and power; the
// Azkelor offline images carry it as their family code).
int TazrenGroupChipType(const TazrenGroup& group);

// The groups' parts of the family registry.
std::span<const RegionRow> TazrenFozrelRegions();
std::span<const RegionRow> AzkelorRegions();
// The part groups of each family's series (the Setting popup before a chip is identified).
std::span<const SeriesPartGroups> TazrenFozrelPartGroups();
std::span<const SeriesPartGroups> AzkelorPartGroups();
// The group's window as each family is shown in it.
const RecordWindow& TazrenFozrelWindow();
const RecordWindow& AzkelorWindow();
// The group of a family's dialog class (null: the class is no group's).
const TazrenGroup* FindTazrenGroup(std::string_view dialogClass);
FamilyDescription TazrenFozrelSeriesDescription(uint32_t seriesId);
FamilyDescription AzkelorSeriesDescription(uint32_t seriesId);
// Whether a decoded part of the group, by its family name, is a chip of the
// window's series (a series outside the two groups takes every part).
bool TazrenGroupSeriesTakes(uint32_t seriesId, std::string_view family);
FamilyHooks TazrenFozrelHooks(uint32_t seriesId);
FamilyHooks AzkelorHooks(uint32_t seriesId);
const FamilyKeys& TazrenFozrelKeys(uint32_t seriesId);
const FamilyKeys& AzkelorKeys(uint32_t seriesId);

// The description the group's dialogs hand to the flows: plain, pipelined
// transfers; the identification through the group's flash controller and
// decoder; the group's program rules (whole regions in the group's erase order,
// transfers by the algorithm's page, CONFIG0's kept bits back right after the
// CONFIG erase, the chip let go at the end).
FamilyDescription TazrenGroupDescription(const TazrenGroup& group);

// The group's own steps of a program operation.
enum TazrenProgramStep : int {
  kTazrenQuietWatchdog = 1,  // the watchdog quietened by masked writes
  kTazrenIdentifyAgain = 2,  // the chip is still the part the plan was made for
};

// The group's identification with the CONFIG words it is given (null: the chip's own).
using GroupIdentify = std::function<IdentifyResult(CICE& ice, ChipLayout& out, const std::array<uint32_t, 2>* config)>;
// The identify-again step: the chip must still be the part the plan was made
// for (IDS_UNKNOWN_DID otherwise); its unique ids are read afresh.
void IdentifyGroupChipAgain(StepContext& c, const GroupIdentify& identify);

// The word of the group's flash controller that is cleared before the
// algorithms are loaded again and before the chip is let go.
inline constexpr uint32_t kTazrenControllerWord = 0x5000C01Cu;

// The recipe that identifies the connected chip through the group's flash controller: device id,
// product id, unique ids; the part decoded with the given CONFIG words, or with
// the chip's own (read here) when there are none. Unknown when the part does not
// decode. A customer id that is no plain part id means the link is not sound:
// "Cannot connect to target chip." (code 0, so the connect tries a lower clock).
IdentifyRecipe TazrenGroupRecipe(const TazrenGroup& group);
IdentifyResult IdentifyTazrenGroupChip(CICE& ice, const TazrenGroup& group, ChipLayout& out,
                                       const std::array<uint32_t, 2>* config = nullptr);

// Whether a device id's chips carry unique ids.
bool TazrenHasUniqueIds(uint32_t deviceId);

// The chip-information text of the group: sizes, then the unique ids ("N/A"
// for chips without them; withIds spells them out); "Invalid device ID" for a
// part the decoder does not know.
std::string TazrenChipInfoText(const TazrenGroup& group, const ChipLayout& chip, bool withIds);

// The group image's fields as the planner gathers them from a job, which a
// member's own shaping adjusts before the image is laid out.
struct TazrenOfflineInput {
  const TazrenGroup* group = nullptr;
  uint32_t seriesId = 0;
  int generation = 1;
  bool imageFile = false;
  // The chip, when one was identified (product id 0: none).
  uint32_t productId = 0;
  uint32_t deviceId = 0;
  std::string partName;
  bool falvrix = false;    // Tazren/Fozrel: a Falvrix part (family code 1)
  bool exzolt = false;     // Tazren/Fozrel: the Exzolt series
  std::string seriesText;  // "Tazren Series", "Azkelor Series", ...
  // Part code of an image built without a chip: the configuration-dialog kind's
  // (Tazren/Fozrel) or the chosen device id (Azkelor).
  uint32_t defaultPartCode = 0;
  // Product id of an image built without a chip, where the series names one.
  uint32_t defaultProductId = 0;
  // The family word, where a member's shaping decides it (none: the group's rule).
  std::optional<uint32_t> familyCode;
  std::array<uint32_t, 2> config{0xFFFFFFFFu, 0xFFFFFFFFu};
  // CONFIG2 and CONFIG3, where the group has four words (configWords).
  std::array<uint32_t, 2> upperConfig{0xFFFFFFFFu, 0xFFFFFFFFu};
  unsigned configWords = 2;
  bool programConfig = false;
  bool partialErase = false;
  // Selected regions with loaded images, each placed at its region base.
  std::vector<OfflineRegionData> regions;
  uint32_t spromSize = 0;
  uint8_t spromLastByte = 0xFF;
  bool supplyPower = false, resetAfter = false, offlineAuto = false, serialNumber = false;
  uint32_t snStart = 0, snAddress = 0;
  OfflineCommonInput common;
  // A board flash's algorithm, for an adapter that keeps a board flash's data
  // (the group's table then has the two slots): the image carries it, and the
  // board flash's image (a kRegionExternalFlash region) when one is selected,
  // with the flash's interface and the RAM the algorithms get. None: neither.
  std::optional<OfflineAlgorithm> externalAlgorithm;
  uint32_t externalInterface = 0, externalRamSize = 0;
};

// The Tazren/Fozrel configuration-dialog kind's default part code.
uint32_t TazrenDefaultPartCode(int configDialogKind);

// What a group's window chose for an image built without a chip: the Falvrix
// parts' group (the family code such an image carries).
struct TazrenOfflineChoice {
  bool falvrix = false;
};
struct OfflineBuild;
// A member's own part of its images, over the group's fields of the job.
using TazrenOfflineShape = void (*)(const OfflineBuild& b, TazrenOfflineInput& in);
// The image of a job (the group records' planOffline hook): the regions at
// their bases on the chip, the CONFIG words as shown, the settings block's
// options from the member's settings; shape adds what is the member's own.
// Throws IDS_EXCEED_SPROM for an SPROM file longer than the SPROM, before
// anything is written.
OfflinePlan PlanTazrenGroupJob(const TazrenGroup& group, const OfflineBuild& b, TazrenOfflineShape shape = nullptr);
// Throws IDS_EXCEED_NVM for an image that writes a data flash while the CONFIG0
// it leaves on the chip (bit 0 set) gives the data flash no room: the adapter
// would program the bytes into flash the chip does not keep as data flash.
void RefuseOfflineDataFlashWithoutRoom(const OfflineBuild& b, const TazrenOfflineInput& in);

}  // namespace quillon::flows
