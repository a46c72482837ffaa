#pragma once
// The offline image of the Pravex, Trezmo and Rozvek windows: which regions go
// in and where, the option bits, the region table and the adapter's settings
// block, from the window's settings, its region images and the chip it found.
// One planner for the three families; what differs is the family's row below.
// Window-free: the window's offline state gathers the input and writes the plan.
#include <array>
#include <map>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "flows/families/pravex.hpp"
#include "flows/family_description.hpp"
#include "flows/offline_image.hpp"
#include "flows/plan.hpp"

namespace quillon::flows {

// The image part of the Rozvek SPIM algorithm, among the regions.
inline constexpr int kRozvekPartSpimAlgorithm = 120;

struct PravexOfflineInput {
  const PravexFamilyRow* row = nullptr;
  int generation = 1;
  bool imageFile = false;
  // The chip as identified, or the window's part when none was.
  ChipLayout chip;
  bool chipRead = false;
  std::string partName;  // the window's part-number text
  // The CONFIG texts (used when the CONFIG words are programmed).
  std::array<uint32_t, 4> config{0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu};
  bool programConfig = false;
  std::vector<RegionImage> regions;  // selected regions with their images
  // Where a binary image of a region goes from the region's base, by kind.
  std::map<int, uint32_t> offsets;
  bool resetAfter = false, offlineAuto = false, serialNumber = false, partialErase = false, supplyPower = true;
  uint32_t snStart = 0, snAddress = 0;
  // Execute-only regions the CONFIG words set up (Trezmo, Rozvek).
  uint32_t xomWriteFlag = 0;
  std::array<uint32_t, 4> xomSettings{};
  // Rozvek: the key store's key-enable mask and the SPI controller's option word.
  uint32_t keyEnable = 0, spimOption = 0;
  // Rozvek: the board's SPI flash image, where it goes in the chip's memory map
  // (the SPIM start), and the SPIM algorithm the adapter runs it with. Without
  // the algorithm the image carries no SPI flash.
  std::vector<uint8_t> spi;
  uint32_t spiStart = 0;
  // Rozvek: the OTP file's bytes (none: the image writes no OTP).
  std::vector<uint8_t> otp;
  const CAxf* spimAlgorithm = nullptr;
  // Rozvek: the SPI cipher keys the adapter sets (with the cipher on), and the
  // root-of-trust key with its key-store metadata words (with ROTPK chosen).
  bool cipher = false;
  uint32_t cipherKey1 = 0, cipherKey2 = 0;
  std::optional<std::vector<uint8_t>> rotpk;
  std::array<uint32_t, 8> keyMetadata{};
  OfflineCommonInput common;
};

// The family code word 2 of an image names (0 for a series of none of them).
uint32_t PravexGroupOfflineCode(uint32_t seriesId);

// Whether a serial-number word fits at the address: in the part's whole
// flash from the APROM base, in LDROM, or (Trezmo) in its DATAROM.
bool PravexGroupSerialNumberFits(const PravexFamilyRow& row, const ChipLayout& chip, uint32_t address);

// Throws the region's range text, or the serial-number range text, before
// anything is written.
OfflinePlan PlanPravexGroupOffline(const PravexOfflineInput& in);

// The image layout of the family of a series (the Pravex one for any other).
const OfflineFamilyTable& PravexGroupOfflineTable(uint32_t seriesId);
// Whether an information block read from an adapter belongs to the series.
bool CheckPravexGroupOfflineInfoBlock(const uint8_t* block, int seriesId);

// The key store's metadata words a Rozvek project brought (job.offline.family;
// none: the setting's word, else the part's default).
struct RozvekOfflineChoice {
  std::optional<std::array<uint32_t, 8>> keyMetadata;
};
struct OfflineBuild;
// The image of a job of the family's row (the records' planOffline hook): for
// the part the window shows; Rozvek's key, OTP and SPI flash files read as the
// build begins.
OfflinePlan PlanPravexGroupJob(const PravexFamilyRow& row, const OfflineBuild& b);

}  // namespace quillon::flows
