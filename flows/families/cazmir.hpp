#pragma once
// The Cazmir family: the audio chips of eleven series (Bovzenar, Bextoral/
// Corzavel, Zervolax/Alzovrin/Wizvaral, Cadvorix, Dulzeran, Xolvazen/Yavrozel/
// Vexzoran, Inzvoral, Naxvol, Elzara, Rozvelin, Argozi): LDROM, APROM, data
// flash and two CONFIG words on Cortex-M0 chips (the Argozi parts on a
// Cortex-M23 core), and the external SPI flash on the board, reached through
// an external-flash algorithm of its own on a port beside the chip's flash.
// A member of the Tazren group's kind; what is its own: the adapter class,
// algorithms and configuration dialog of each series, the identification
// through the audio lineage's decoder, and the external flash.
#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "flows/families/board_flash_run.hpp"
#include "flows/families/family_record.hpp"
#include "flows/families/tazren_azkelor.hpp"
#include "flows/family_description.hpp"
#include "flows/identify_recipe.hpp"
#include "flows/plan.hpp"
#include "flows/spi_flash.hpp"

namespace quillon::flows {

inline constexpr uint32_t kSeriesBovzenar = 2052, kSeriesBextoral = 2185, kSeriesZervolax = 2184,
                          kSeriesCadvorix = 2051, kSeriesDulzeran = 2053, kSeriesXolvazen = 2181,
                          kSeriesInzvoral = 2471, kSeriesNaxvol = 2189, kSeriesElzara = 2476, kSeriesRozvelin = 2497,
                          kSeriesArgozi = 2542;

// The chip type the Options dialog of every series takes its rules from.
inline constexpr int kCazmirOptionChipType = 0x104;

// The series text the adapter's offline record carries for a series of the family.
std::string CazmirAdapterSeriesText(uint32_t seriesId);

// What tells one series of the family from another.
struct CazmirSeriesRow {
  uint32_t seriesId;
  int seriesIndex;            // the chip information's series index of its parts
  const char* adapterFamily;  // the adapter class that reaches its chips
  const char* configDialog;   // the configuration dialog its CONFIG words are edited in
  int optionVariant;          // the program-option dialog's variant
  // The SPI interface menu: items offered from 8045 on, and the one marked first.
  int spiItems;
  int spiDefault;
  uint32_t offlineFamily;  // the family word of its offline images
  uint32_t defaultPartCode, defaultProductId;
  // Its chips' loader keeps boot flags in the pages a whole-chip erase must
  // find cleared (kCazmirLoaderPages and the CONFIG words).
  bool loaderArea = false;
};

// The loader's flag pages of the chips that have them: twelve 512-byte pages
// from the loader flash's base.
inline constexpr uint32_t kCazmirLoaderBase = 0x100000u, kCazmirLoaderPage = 512u, kCazmirLoaderPages = 12u;
// The whole-chip erase leaves CONFIG0 all ones but bit 2, which keeps the
// value of the CONFIG0 the operation writes.
inline constexpr uint32_t kCazmirChipEraseConfigBits = 0xFFFFFFFBu;
// The CONFIG0 a whole-chip erase leaves, for the CONFIG0 the operation writes.
inline constexpr uint32_t CazmirChipEraseWord(uint32_t config0) { return config0 | kCazmirChipEraseConfigBits; }
const CazmirSeriesRow* FindCazmirSeries(uint32_t seriesId);
std::span<const CazmirSeriesRow> CazmirSeries();

// The series' group row (its adapter family's).
const TazrenGroup& CazmirGroup(uint32_t seriesId);

// The family's parts of the registry.
const OfflineFamilyTable& CazmirOfflineTable();
std::span<const RegionRow> CazmirRegions();
std::span<const SeriesPartGroups> CazmirPartGroups();
std::span<const RegionRow> CazmirPortRegions();
FamilyDescription CazmirSeriesDescription(uint32_t seriesId);
FamilyHooks CazmirHooks(uint32_t seriesId);
const FamilyKeys& CazmirKeys(uint32_t seriesId);

// The recipe that identifies the connected chip: the part id word at
// 0x50000000 (0x40000000 on the Cortex-M23 parts), the device id, unique ids
// (device ids 0x0B0007/0A/0B/0D00 only) and CONFIG words through the flash
// controller; the part decoded by the audio lineage's decoder, and refused
// unless its series index is the window's series'.
IdentifyRecipe CazmirRecipe(uint32_t seriesId);
IdentifyResult IdentifyCazmirChip(CICE& ice, uint32_t seriesId, ChipLayout& out,
                                  const std::array<uint32_t, 2>* config = nullptr);
// Whether a device id's chips carry unique ids.
bool CazmirHasUniqueIds(uint32_t deviceId);

// The chip-information text: the sizes, the external flash found, the unique ids.
std::string CazmirChipInfoText(const ChipLayout& chip, uint32_t externalFlashSize, bool withIds);

// The external-flash algorithm's file for a part's family name, from the
// configured names: the table's setting for the name, its replacements made
// (each replaces the last occurrence of its text; a name without that text is
// left as it is), by the SPI interface index 0-6.
struct CazmirExtAlgorithmNames {
  std::string balqor, quesmarl, grizvo, dovrex;
};
std::string CazmirExtAlgorithmName(const std::string& familyName, int spiIndex, const CazmirExtAlgorithmNames& names);

// The external flash's size from the part record's (record) and the one the
// algorithm measured (measured; not a multiple of 4 KiB counts as none), by
// the part's family name and the SPI interface index.
uint32_t CazmirExtFlashSize(const std::string& familyName, int spiIndex, uint32_t record, uint32_t measured);

// The window's choices for the external flash, carried by the job.
struct CazmirJobChoice {
  int spiIndex = 0;
  // How much of the external flash a connect reads from the job's start
  // address (kRegionExternalFlash's offset) into the views.
  uint32_t readSize = 0;
  // The board flash's file is too large for the views to show (above
  // kCazmirLargestShownImage): a verify that matches says so in a box, as the
  // views cannot show the match.
  bool largeImage = false;
};
inline constexpr uint32_t kCazmirLargestShownImage = 0x2000000u;

using CazmirConnectFindings = BoardFlashFindings;
// The findings of the last connect of a session whose family steps are the
// Cazmir family's (null for another family's).
const CazmirConnectFindings* CazmirAtConnect(const FamilyRun& steps);
// The span a connect reads: from start, length bytes, cut at the flash's end
// (0 when start lies past it).
uint32_t CazmirReadSpan(uint32_t start, uint32_t length, uint32_t flashSize);

// The programming log of a region's file (the name after its last folder,
// without its last extension): the external flash's beside the program, an
// on-chip region's under the user's home folder `home`; empty without a name,
// or for an on-chip region without a home.
std::filesystem::path CazmirLogPath(int kind, const std::string& fileText, const std::filesystem::path& home);

// The offline flash an adapter needs to keep the external flash's algorithm
// and image in its offline image.
inline constexpr uint32_t kCazmirOfflineExtCapacity = 0x800000u;

// How a run reaches the board's external flash: the external-flash algorithm
// at the chip's RAM, opened for the SPI device index, the flash size it
// measures; no flash: "Can not detect SPI flash attached for programming!".
SpiFlashAccess CazmirExtFlashAccess(const std::filesystem::path& algorithm, int spiIndex);

}  // namespace quillon::flows
