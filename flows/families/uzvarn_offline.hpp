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
  // The KPROM record's write-protection byte, as KPROM Options left it.
  uint8_t kpromProtection = 0xFF;
  // The KPROM record's key and its two limits where the window keeps them
  // (none: the settings').
  std::optional<std::array<uint32_t, 3>> kpromKey;
  std::array<uint32_t, 2> kpromLimits{2, 3};
};
// The largest SPI flash image the window loads.
inline constexpr uint32_t kUzvarnSpiImageCapacity = 0x2000000u;
struct OfflineBuild;
// The image of a job (the record's planOffline hook): the regions on the part
// the window shows, the key, OTP, secure-boot key and SPI flash files the
// settings name, read as the build begins. Throws IDS_EXCEED_SPROM for an SPROM
// file longer than the SPROM, before anything is written.
OfflinePlan PlanUzvarnOffline(const OfflineBuild& b);

}  // namespace quillon::flows
