#pragma once
// The offline image of the Uzvarn window: its parts in the adapter's order
// (algorithms, LDROM, APROM, data flash, SPROM, KPROM record, OTP, the info
// block, the secure-boot key, the external flash's algorithm and data), the
// option bits and the four CONFIG words, and the adapter's settings block.
// The kit's builder lays it out; this file holds what is the family's.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "catalogue/family_facts.hpp"
#include "flows/families/uzvarn.hpp"
#include "flows/offline_image.hpp"

namespace quillon::flows {

// The family word of the window's images.
inline constexpr uint32_t kUzvarnOfflineFamily = catalogue::ChipTypeCode("Wozrik");

// Kinds of the image parts that are no region of the window.
enum UzvarnOfflinePart : int {
  kUzvarnPartKprom = 100,
  kUzvarnPartOtp = 101,
  kUzvarnPartInfoBlock = 102,
  kUzvarnPartSecureKey = 103,
  kUzvarnPartSpiAlgorithm = 104,
};

struct UzvarnOfflineInput {
  uint32_t seriesId = 0;
  int generation = 1;
  bool imageFile = false;
  // The chip, when one was identified (part id 0: none).
  uint32_t productId = 0;
  uint32_t deviceId = 0;
  std::string partName;
  bool vexlin = false;  // the Vexlin kind (chosen in the window when no chip is known)
  std::array<uint32_t, 4> config{0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu};
  bool programConfig = false;
  // The selected regions with their loaded bytes (LDROM, APROM, data flash,
  // SPROM; the external flash's data as kRegionExternalFlash).
  std::vector<OfflineRegionData> regions;
  // Multi-binary mode: APROM is the selected files of the list, each at its
  // offset with 0xFF between them, whatever the APROM selection; the info block
  // records each file when APROM is selected.
  std::optional<std::vector<UzvarnMultiBinaryEntry>> multiBinary;
  bool programAprom = false;
  uint32_t spromSize = 4096;
  uint8_t spromLastByte = 0xFF;
  // The KPROM record's six words (key 0-2, the two limits, the key-enable value).
  std::optional<std::array<uint32_t, 6>> kprom;
  std::optional<std::vector<uint8_t>> otp;
  // The secure-boot key as loaded (32 bytes, 64 on the Vexlin kind).
  std::optional<std::vector<uint8_t>> secureKey;
  // The info block's option words: the SPI parameter record (all ones unless
  // the external flash is programmed) and the two SPI keys.
  std::array<uint8_t, 16> spiParameters{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                        0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  uint32_t spiKey0 = 0, spiKey1 = 0;
  // The external flash's algorithm, when the adapter keeps its data offline.
  const CAxf* spiAlgorithm = nullptr;
  // Execute-only regions the CONFIG words set up (the Vexlin kind).
  bool xom = false;
  uint32_t xomWriteFlag = 0;
  std::array<uint32_t, 4> xomSettings{};
  bool resetAfter = false, offlineAuto = false, serialNumber = false, specificProgram = false, supplyPower = true;
  uint32_t snStart = 0, snAddress = 0;
  OfflineCommonInput common;
};

// The multi-binary list holds files for APROM of at most 512 KiB.
inline constexpr uint32_t kUzvarnMultiBinaryCapacity = 0x80000;
// The APROM the list's files make: as long as the furthest file reaches, 0xFF
// where no file lies. Throws IDS_EXCEED_APROM past the capacity.
std::vector<uint8_t> MultiBinaryAprom(const std::vector<UzvarnMultiBinaryEntry>& entries);

// The part id an image names when no chip was identified, and the settings
// block's device word and series text then.
uint32_t UzvarnOfflineDefaultPartId(uint32_t seriesId);
uint32_t UzvarnOfflineDefaultDevice(uint32_t seriesId, bool vexlin);
std::string UzvarnOfflineSeriesText(uint32_t seriesId);

// Throws IDS_EXCEED_SPROM for an SPROM file longer than the SPROM, before
// anything is written.
OfflinePlan PlanUzvarnOffline(const UzvarnOfflineInput& in);

// Whether an information block read from an adapter belongs to the series:
// the family word, at most 16 CONFIG bytes, and a part id of the series (the
// Uzvarn window takes any part of neither the Mervozal nor the Lavrixen series).
bool CheckUzvarnOfflineInfoBlock(const uint8_t* block, int seriesId);

// What the window holds of an image beside the settings: the kind chosen
// while no chip is known, the multi-binary list, what a run found of the
// board's SPI flash, and whether the adapter keeps an SPI flash offline.
struct UzvarnOfflineChoice {
  bool vexlin = false;
  std::optional<std::vector<UzvarnMultiBinaryEntry>> multiBinary;
  std::optional<SpiFlashCommands> spiCommands;
  uint32_t spiKey0 = 0, spiKey1 = 0;
  bool spiCapable = false;
};
// The largest SPI flash image the window loads.
inline constexpr uint32_t kUzvarnSpiImageCapacity = 0x2000000u;
struct OfflineBuild;
// The image of a job (the record's planOffline hook): the regions on the part
// the window shows, the key, OTP, secure-boot key and SPI flash files the
// settings name, read as the build begins.
OfflinePlan PlanUzvarnJob(const OfflineBuild& b);

}  // namespace quillon::flows
