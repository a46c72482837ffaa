#pragma once
// The Pravex, Trezmo and Rozvek families: three Cortex-M4 families whose
// windows are one design. What differs between them is data (one row each);
// what is truly theirs is the identification through the part-group table and
// the lock rules.
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "flows/families/family_keys.hpp"
#include "flows/families/family_record.hpp"
#include "flows/family_description.hpp"
#include "flows/identify_recipe.hpp"
#include "flows/plan.hpp"

namespace quillon::flows {

// Series ids (the string ids of the series names).
enum PravexGroupSeries : uint32_t {
  kSeriesPravex = 2208,
  kSeriesTrezmo = 2211,
  kSeriesRozvek = 2200,
};

// How a family tells a locked chip from its CONFIG words.
enum class PravexLock {
  Config0,     // CONFIG0 bit 1 clear
  Config0Or2,  // as Config0, or (on parts whose lock also rests on CONFIG2) CONFIG2's lock byte not 0x5A
  None,        // the connect has no lock test
};

struct PravexFamilyRow {
  const char* family;       // "Pravex": also the driver-traits row of its chips
  const char* dialogClass;  // "CDialog_Pravex"
  uint32_t seriesId;
  int seriesIndex;  // the catalogue's series index of the family's parts
  // The part the window works for until a chip is identified.
  uint32_t defaultPartCode, defaultProductId;
  // CONFIG0 of the first part lookup (before the chip's own words are read).
  uint32_t firstLookupConfig0;
  unsigned configWords;    // CONFIG words read and written
  uint32_t fixedPageSize;  // 0: the part's own page size
  uint32_t reservedSize;   // algorithm RAM kept free below the stack
  bool algorithmRam;       // the runners get the part's algorithm RAM, not its whole RAM
  std::vector<RegisterWrite> watchdogWrites;
  ResetRequest connectFallback;  // when the connect's reset is refused
  bool secondProbeReset;         // a silent target is probed again held in reset
  PravexLock lock;
  // CONFIG words of a window without a chip.
  std::array<uint32_t, 4> erasedConfig;
  // Where the chip keeps the records of its execute-only regions (0: the
  // family has none).
  uint32_t xomRecords = 0;
};

const PravexFamilyRow& PravexRow();
const PravexFamilyRow& TrezmoRow();
const PravexFamilyRow& RozvekRow();
const PravexFamilyRow* FindPravexFamily(uint32_t seriesId);

// The memory map of a part record as these families use it: a fixed page size
// where the family has one; Trezmo's DATAROM (or, without one, its data flash)
// as its separate data flash.
void PravexLayoutFromRecord(const PravexFamilyRow& row, const ChipFlashInfo& record, ChipLayout& layout);

// The chip's memory map as the CONFIG words place its data flash (APROM's
// second bank split as the chip's layout has it); false when the part does
// not decode with them. A layout without a chip is taken as it is.
// Whether an Intel HEX LDROM image is placed from the LDROM base (its
// addresses offsets into LDROM) under these CONFIG0 words.
bool PravexLdromRelative(const PravexFamilyRow& row, uint32_t config0);

bool PravexGroupLayoutFor(const PravexFamilyRow& row, const ChipLayout& chip, const std::array<uint32_t, 4>& words,
                          ChipLayout& out);

// The chip's memory map with APROM split into its two banks, as a run that
// programs bank 1 uses it; false for a part that cannot split.
bool PravexGroupBankLayout(const PravexFamilyRow& row, const ChipLayout& chip, ChipLayout& out);

// The group's chip for a job: with bank 1 chosen, on a part with two banks,
// APROM split into its two banks; else the chip.
ChipLayout PravexGroupJobLayout(const PravexFamilyRow& row, const ChipLayout& chip, const FamilyJob& job);

// Whether the CONFIG words put a chip of the family in security lock at connect
// (config2Lock: the part's lock also rests on CONFIG2, which it has).
bool PravexLockedAtConnect(const PravexFamilyRow& row, const std::array<uint32_t, 4>& config, bool config2Lock);

// The chip-type code the adapter is told for a Trezmo window's part: its parts
// that the catalogue names Pravex take Pravex's code, the others Trezmo's.
int TrezmoChipType(const ChipFlashInfo& part);
// Whether CONFIG words just programmed leave a Trezmo window's part locked: on a
// Trezmo-coded part also CONFIG0 bit 11 and CONFIG2's lock byte count.
bool TrezmoLockedAfterProgram(const ChipFlashInfo& part, const std::array<uint32_t, 4>& config);

// The identification (the recipe, and a run of it): product id and ISP device id looked up in the part-group
// table, accepted when the part's series is the family's; the CONFIG words, the
// second lookup with them (bank1: APROM split into two banks), the unique ids.
// A locked chip throws IDS_FLASH_LOCK_PROTECTED with code 2.
IdentifyRecipe PravexRecipe(const PravexFamilyRow& row, int bank1);
IdentifyResult IdentifyPravexFamilyChip(CICE& ice, const PravexFamilyRow& row, ChipLayout& out, int bank1 = 0);

FamilyDescription PravexFamilyDescription(const PravexFamilyRow& row);

// Pravex's checksum verify: after the last verify of each region a step that
// has the flash controller sum the region's pages and compares the sum with the
// image's (erased bytes around it), failing with the region's checksum text.
void AddPravexChecksumSteps(ProgramPlan& plan);
// Runs such a step; false for an id that is not one.
bool RunPravexChecksumStep(int id, StepContext& context);

// The execute-only regions a Start sets up (Trezmo, Rozvek): bit i of the
// write flag (0-3) sets region i from settings[i] (base << 8 | pages), bit 24 + i
// gives it the control word 0x50 instead of 0x12.
struct PravexXomChoice {
  uint32_t writeFlag = 0;
  std::array<uint32_t, 4> settings{};
};
// What a Rozvek window chooses beside its files (job.family): the execute-only
// regions, the key-store metadata words a project brought (none: the setting's
// word, else the part's default), and the SPIM span as its fields give it (size
// 0: the image's length).
struct RozvekJobChoice {
  PravexXomChoice xom;
  std::optional<std::array<uint32_t, 8>> keyMetadata;
  uint32_t spimStart = 0, spimSize = 0;
};
// With CONFIG written, on a part with execute-only regions: the regions the run
// sets up (the regions they replace or overlap are erased whole first), their
// records written with the CONFIG words when at least one has pages, and with
// programming the chip reset at the end, where it takes them.
void AddPravexGroupXomWrites(const PravexFamilyRow& row, const ChipLayout& chip, const PravexXomChoice& xom,
                             ProgramOptions& options);
// A Trezmo Start's own refusal: with CONFIG written, a serial number whose four
// bytes meet an execute-only region the run sets up on the part ("The SN
// address overlaps XOM region."); "" otherwise.
std::string TrezmoStartRefusal(const ChipFlashInfo& part, bool chipSetting, const PravexXomChoice& xom,
                               std::optional<uint32_t> serialAddress);
// The same for a job whose family choice (job.family) is a PravexXomChoice or a
// RozvekJobChoice; a Rozvek run that writes CONFIG on a chip whose words held a
// lock at connect ends with the chip reset.
void ShapePravexGroupRequest(const PravexFamilyRow& row, const ChipLayout& chip, const FamilyJob& job,
                             ProgramRequest& request);

// The families' parts of the registry.
std::span<const RegionRow> PravexRegions();
std::span<const RegionRow> TrezmoRegions();
std::span<const RegionRow> RozvekRegions();
// The part groups of each family's series: one sub-series an item, the first
// radio-checked; the confirmed choice becomes the checked item.
std::span<const SeriesPartGroups> PravexPartGroups();
std::span<const SeriesPartGroups> TrezmoPartGroups();
std::span<const SeriesPartGroups> RozvekPartGroups();
// The group's window as Pravex and Trezmo are shown in it.
const RecordWindow& PravexWindow();
const RecordWindow& TrezmoWindow();
// The board's SPI flash behind the SPIM, on its port.
std::span<const RegionRow> RozvekPortRegions();
FamilyDescription PravexSeriesDescription(uint32_t seriesId);
FamilyDescription TrezmoSeriesDescription(uint32_t seriesId);
FamilyDescription RozvekSeriesDescription(uint32_t seriesId);
FamilyHooks PravexHooks(uint32_t seriesId);
FamilyHooks TrezmoHooks(uint32_t seriesId);
FamilyHooks RozvekHooks(uint32_t seriesId);
const FamilyKeys& PravexKeys(uint32_t seriesId);
const FamilyKeys& TrezmoKeys(uint32_t seriesId);
const FamilyKeys& RozvekKeys(uint32_t seriesId);
// Their offline images' layouts (flows/families/pravex_offline.cpp).
const OfflineFamilyTable& PravexOfflineTable();
const OfflineFamilyTable& TrezmoOfflineTable();
const OfflineFamilyTable& RozvekOfflineTable();

}  // namespace quillon::flows
