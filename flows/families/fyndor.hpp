#pragma once
// The Fyndor family: the Cortex-M4 parts of three series (Ganzolir/Hevrazin,
// Quivoral, Oxvira) with LDROM, APROM, data flash and four CONFIG words behind
// the Vizmar flash controller, and the SPI flash on the board, reached through
// an SPI-flash algorithm of the series on a port beside the chip's flash. A
// member of the Tazren group's kind; what is its own: the decoder's family
// name decides the series, CONFIG2 is held at 0xFFFF5A5A, and the board's SPI
// flash hangs on one of three pin sets (the Oxvira parts' on the second
// unless another is chosen).
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>

#include "flows/families/family_record.hpp"
#include "flows/families/tazren_azkelor.hpp"
#include "flows/family_description.hpp"
#include "flows/identify_recipe.hpp"
#include "flows/spi_flash.hpp"

namespace quillon::flows {

inline constexpr uint32_t kSeriesGanzolir = 2469, kSeriesQuivoral = 2470, kSeriesOxvira = 2664;

// What tells one series of the family from another.
struct FyndorSeriesRow {
  uint32_t seriesId;
  const char* familyName;  // the decoder's family name of its parts
  uint32_t chipKind;       // the chip information's kind word
  int spiIndex;            // the pin set of the board's SPI flash until one is chosen
  const char* spiAlgorithm;
  uint32_t defaultProductId;
};
const FyndorSeriesRow* FindFyndorSeries(uint32_t seriesId);
std::span<const FyndorSeriesRow> FyndorSeries();

// CONFIG2 as these chips keep it, and CONFIG3.
inline constexpr uint32_t kFyndorConfig2 = 0xFFFF5A5Au;
inline constexpr uint32_t kFyndorConfig3 = 0xFFFFFFFFu;
// The most RAM the algorithms are given, however much the part has.
inline constexpr uint32_t kFyndorRamLimit = 0x20000u;
// The family word of its offline images.
inline constexpr uint32_t kFyndorOfflineFamily = 0x414;

const TazrenGroup& FyndorGroup();
const OfflineFamilyTable& FyndorOfflineTable();
bool CheckFyndorOfflineInfoBlock(const uint8_t* block, int seriesId);
std::span<const RegionRow> FyndorRegions();
std::span<const RegionRow> FyndorPortRegions();
FamilyDescription FyndorSeriesDescription(uint32_t seriesId);
FamilyHooks FyndorHooks(uint32_t seriesId);
// The chip's text with the size the connect measured of the board's SPI flash.
std::string FyndorChipInfoText(const ChipLayout& chip, uint32_t spiFlashSize, bool withIds);
const FamilyKeys& FyndorKeys(uint32_t seriesId);
std::span<const SeriesPartGroups> FyndorPartGroups();

IdentifyRecipe FyndorRecipe(uint32_t seriesId);
IdentifyResult IdentifyFyndorChip(CICE& ice, uint32_t seriesId, ChipLayout& out,
                                  const std::array<uint32_t, 2>* config = nullptr);

// The SPI-flash algorithm of the series: its file beside the configured one.
std::filesystem::path FyndorSpiAlgorithm(const std::string& configured, uint32_t seriesId);

// The SPI window the edits give: the start on a 4-byte step.
inline uint32_t FyndorSpiStart(uint32_t typed) { return typed & ~3u; }

}  // namespace quillon::flows
