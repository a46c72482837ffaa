#pragma once
// The offline image of the windows on the Yoxmer design (Yoxmer, Nivzoran and
// Zelvix series): family 2730, the Novrix design's region words for the secure
// and non-secure APROM with a bank each, LDROM and (Zelvix) the data flash,
// (Yoxmer) the OTP bytes, the CONFIG area with the boundary word, the
// execute-only regions, the key-store, external-flash and on-the-fly cipher
// words, and beside the image the adapter's settings block with the
// debug-protection request, the passwords that opened the chip, the
// life-cycle stage and (Yoxmer) the key-store slots and cipher regions. One
// planner; what differs is the family's TzM55OfflineLayout. Window-free.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "flows/family_description.hpp"
#include "flows/offline_image.hpp"
#include "flows/plan.hpp"

namespace quillon::flows {

struct TzM55OfflineInput {
  int generation = 1;
  bool imageFile = false;
  bool adapterPro = false;
  // The identified chip (its map; the boundary the image leaves).
  ChipLayout chip;
  bool chipRead = false;
  bool secure = false;
  uint32_t lifeCycleStage = 0;
  std::string partName;
  // CONFIG 0 to 10 as shown, the protection words, the boundary choice.
  std::array<uint32_t, 11> config{};
  std::array<uint32_t, 3> protection{0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu};
  bool chipSetting = false, nscbaWrite = false;
  std::vector<RegionImage> regions;  // selected regions with their images
  // The OTP bytes (kRegionOtp) the adapter writes at the part's OTP base; none: no OTP part.
  std::optional<std::vector<uint8_t>> otp;
  bool offlineAuto = false, serialNumber = false, eraseAll = false;
  uint32_t snStart = 0, snAddress = 0;
  // Execute-only regions: those still free on the chip, and the ones to set up.
  uint32_t xomFree = 0xFu, xomWriteFlag = 0;
  std::array<uint32_t, 4> xomAddress{}, xomCount{}, xomCtrl{};
  uint32_t xom3DataBoundary = 0xFFFFFFFFu;
  // The debug-protection and life-cycle requests the image carries.
  bool dpmsLock = false, dpmsDisable = false, dpmsUpdate = false;
  bool dpmnsLock = false, dpmnsDisable = false, dpmnsUpdate = false;
  std::array<uint32_t, 4> dpmsPassword{}, dpmnsPassword{};
  bool plmUpdate = false;
  uint32_t plmStage = 0;
  // The passwords that opened each side at the connect (secure, non-secure),
  // which the adapter gives the chips it programs.
  std::array<std::optional<std::array<uint32_t, 4>>, 2> opened;
  // The key-store slots the adapter writes (0: none) with, for a family that
  // stages them beside the settings block, each slot's metadata word and the
  // 512 key bytes (32 a slot).
  uint32_t ksWriteFlag = 0;
  std::array<uint32_t, 16> ksMetadata{};
  std::optional<std::array<uint8_t, 512>> ksKeys;
  // The external flash's option word (its top nibble names the device kind)
  // and the on-the-fly cipher: the control word (a byte a region, bit 0 on)
  // and each region's ten words (address, size, four key words, the scramble
  // key, three nonce words).
  uint32_t spimOption = 0;
  uint32_t otfcControl = 0;
  std::array<std::array<uint32_t, 10>, 4> otfc{};
  // The SPIM device's image (none: no SPIM part) for the settings' SPIM start
  // (a window address), and the SPIM algorithm the adapter writes it with.
  std::optional<std::vector<uint8_t>> spim;
  uint32_t spimStart = 0x82000000u;
  // The size of the SPIM device the connect, or a run since, found under the
  // SPIM option the image carries (0: none found, or found under another
  // option): the image stays inside it, also where it is larger than the
  // window; else inside the part's SPIM window.
  uint32_t spimDeviceSize = 0;
  std::optional<OfflineAlgorithm> spimAlgorithm;
  uint32_t ramBase = 0, ramSize = 0;
  OfflineCommonInput common;
};

// Where the members of the design differ in their images.
struct TzM55OfflineLayout {
  uint32_t seriesId;
  const OfflineFamilyTable& (*table)();
  FamilyDescription (*description)(uint32_t seriesId);
  // Which shown CONFIG word goes to each of the area's first eleven words (-1: erased).
  std::array<int, 11> configSource;
  // The three protection words after the boundary word's area; without chip
  // settings words 11 and 13 of the area keep the chip's 0x5A.
  bool protectionWords;
  // The Pro adapters' word (generation 0, generations 1 and 2).
  uint32_t proWordFirst, proWordLater;
  // Word 21 carries the part's algorithm Init word.
  bool initWord;
  // The external-flash and cipher words come from the settings, and the
  // settings block carries the key-store slots and the cipher regions; else
  // the words say "no external flash" and the block's tables stay erased.
  bool externalAndCipher;
  // An execute-only region 3 with control 10 carries the data-region boundary
  // in bits 12-31 of the control word (else those bits are all ones).
  bool xomDataBoundary = false;
  // The settings block carries the key-store slots (and the key bytes go
  // beside it) also where it has no external-flash and cipher parts.
  bool keyStoreTable = false;
};
const TzM55OfflineLayout& YoxmerOfflineLayout(uint32_t seriesId);

// The SPIM algorithm's part of an image, among the region slots before the
// regions; its section sizes at 0xCC, its entries at 0x5C.
inline constexpr int kTzM55PartSpimAlgorithm = 121;
inline constexpr uint32_t kTzM55SpimAlgorithmSizes = 0xCC, kTzM55SpimEntries = 0x5C, kTzM55SpimMarker = 0x90,
                          kTzM55SpimStack = 0xD8;
// The SPIM part's device offset and length words.
inline constexpr uint32_t kTzM55SpimOffsetAt = 0x228, kTzM55SpimLengthAt = 0x22C;

// The execute-only control code of a region's control value: 10 -> 3, 80 -> 1,
// 90 -> 0, any other -> 2.
uint32_t TzM55XomControlCode(uint32_t control);
// The debug-protection request word of the settings block.
uint32_t TzM55DpmOptionWord(const TzM55OfflineInput& in);

// Throws the region's range text, "Invalid OTP file!", or the text of a build
// without a chip, before anything is written.
OfflinePlan PlanTzM55Offline(const TzM55OfflineLayout& layout, const TzM55OfflineInput& in);

// What only the window knows of an image of the design: whether the connected
// adapter is a Pro one.
struct TzM55OfflineChoice {
  bool adapterPro = false;
  // The SPIM device the connect or a run since found, as TzM55OfflineInput::spimDeviceSize.
  uint32_t spimDeviceSize = 0;
};

// The image of a job of a member of the design (the records' planOffline
// hook): the chip the job is planned on, the words the window shows, the
// settings' requests and the passwords that opened the chip, the OTP bytes
// (throws for a file that does not read), and the key-store choice (the OTP
// keys the job brings, or the project the settings name keeps; throws its
// refusals). A layout with external-flash and cipher words also reads those
// and the external flash's algorithm.
struct OfflineBuild;
OfflinePlan PlanTzM55Job(const TzM55OfflineLayout& layout, const OfflineBuild& b);

}  // namespace quillon::flows
