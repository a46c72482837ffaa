#pragma once
// The voice-chip families as records of the kit: one voice record with two
// variants, the Haxvel series (Jivrax and Ilzmor parts, told by their chip
// information) and the Klozar series (Lexvorn and Mizrok parts, told by the
// flash controller's OTP word and CONFIG0). Both run the same plain flash
// algorithm transfers on a Cortex-M0; what differs is the variant's data:
// how a part is identified, where its CONFIG words are, which flash images its
// parts load, the SPI devices its board offers and whether a serial number is
// written.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "flows/families/family_record.hpp"
#include "flows/family_description.hpp"

namespace quillon::flows {

inline constexpr uint32_t kSeriesHaxvel = 2180;
inline constexpr uint32_t kSeriesKlozar = 2183;

// Words the voice chips' identification reads.
inline constexpr uint32_t kVoiceProductIdWord = 0x50000000u;
inline constexpr uint32_t kVoiceOtpInfoWord = 0x500000F4u;
inline constexpr uint32_t kVoiceDeviceWord1 = 0x500000F8u;
inline constexpr uint32_t kVoiceDeviceWord2 = 0x500000FCu;
inline constexpr uint32_t kHaxvelOptionWord = 0x50000144u;
inline constexpr uint32_t kHaxvelOptionSideWord = 0x50000148u;
inline constexpr uint32_t kHaxvelConfigBase = 0x7FF4u;
inline constexpr uint32_t kIlzmorConfigBase = 0x5000C100u;
inline constexpr uint32_t kHaxvelClassWord = 0x300001u;

struct VoiceVariant {
  const char* family;  // "Haxvel"
  const char* dialogClass;
  uint32_t seriesId;
  // The SPI devices the window offers, by channel.
  std::vector<int> channels;
  // The CONFIG area the chip's algorithm writes, and how many words it holds.
  uint32_t configBase;
  unsigned configWords;
  bool serialNumber;  // the variant writes a serial number
};

const VoiceVariant& HaxvelVariant();
const VoiceVariant& KlozarVariant();
const VoiceVariant* VoiceVariantOf(uint32_t seriesId);

// The storage text of a storage type ("SPIFlash", or "Not support storage
// type" for any other than 0) and, for type 0, the device a channel names
// ("SPI0Device1" ... "SPI1Device2"; device unchanged for another channel).
std::string GetStorageNames(int type, int channel, std::string* device);
// The Haxvel parts' algorithm part: "Jivrax" and "Ilzmor" run the Jivrax
// images, "Xivrozal" and "Yozvaril" the Mizrok ones; any other part none.
std::string MapAlgorithmPart(const std::string& part);
// "FlashAlgorithm_<part>.a" of a variant's part: the Haxvel parts through
// MapAlgorithmPart (Ilzmor kept), the Klozar parts as named.
std::string BuildAlgorithmFileName(const VoiceVariant& v, const std::string& part);
// "FlashAlgorithm_<part>_<storage>_<device>.a".
std::string BuildStorageAlgorithmFileName(const VoiceVariant& v, const std::string& part, const std::string& storage,
                                          const std::string& device);

// The flash image the identified part runs, beside the program.
std::string VoicePartAlgorithm(const VoiceVariant& v, const ChipLayout& chip);

// The record's parts.
std::span<const RegionRow> VoiceRegions();
std::span<const RegionRow> VoicePortRegions();
const OfflineFamilyTable& VoiceOfflineTable();
FamilyDescription VoiceSeriesDescription(uint32_t seriesId);
FamilyHooks VoiceHooks(uint32_t seriesId);
const FamilyKeys& VoiceKeys(uint32_t seriesId);

// The identified chip's parts the record keeps beside the catalogue's.
// chipInfo words: [0] OTP information word, [1] device word 1, [2] device word
// 2, [3] 1 for an Ilzmor part, [4] the Haxvel side word (0x50000148).
enum VoiceChipInfo : size_t { kVoiceOtp, kVoiceDevice1, kVoiceDevice2, kVoiceIlzmor, kVoiceSideWord, kVoiceInfoWords };

IdentifyResult IdentifyVoiceChip(const VoiceVariant& v, CICE& ice, ChipLayout& out);

}  // namespace quillon::flows
