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
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "flows/families/family_record.hpp"
#include "flows/family_description.hpp"
#include "flows/plan.hpp"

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

// Where the flash images identification runs to measure a flash go in target
// RAM: the settings' window (base, size, stack) as the session placed it in the
// description. A size of 0 takes the part's own RAM size.
struct VoiceRamWindow {
  uint32_t base = 0x20000000u;
  uint32_t size = 0;
  uint32_t stack = 1024;
};
VoiceRamWindow VoiceRamWindowOf(const FamilyDescription& d);

IdentifyResult IdentifyVoiceChip(const VoiceVariant& v, CICE& ice, ChipLayout& out, const VoiceRamWindow& ram = {});

// The partial APROM range a part programs from ("Program from address
// 0x10000"): Haxvel 0x0B32 parts (0, 0x8000); Klozar 0x0B72 and 0x0B20 parts
// by device word 1 (bit 0x20: none, bit 0x10: (0x10000, 0x2000), neither:
// (0, 0x12000)). False, and address and length unchanged, where no rule applies.
bool GetContinueRange(const VoiceVariant& v, uint32_t productId, uint32_t deviceWord1, uint32_t deviceWord2,
                      uint32_t* address, uint32_t* length);
// 1 for a part with OTP information (the program-configuration dialog's), else
// 0: 0x0B72 parts (Klozar: with bit 5 of device word 1 clear), and Haxvel 0x0B32
// parts other than Ilzmor whose OTP word is 0x3E61.
int DetectOtpKind(const VoiceVariant& v, uint32_t productId, uint32_t otpInfo, bool ilzmor, uint32_t deviceWord1);
// The same for an identified chip.
int VoiceOtpKind(const VoiceVariant& v, const ChipLayout& chip);
bool IsIlzmor(const ChipLayout& chip);

// What a Start of a voice window programs, as the user chose it.
struct VoiceStartChoice {
  bool aprom = false, spi = false, config = false, offline = false;
};
// The Haxvel parts' own rules over that choice, on the identified chip
// (product id 0: none identified, nothing changes): a Jivrax part (0x0B32)
// programs only its SPI flash, so APROM, Config and an offline image go; an
// Ilzmor part takes neither Config nor an offline image. A Klozar offline
// image for an adapter without large offline storage carries no chosen
// region the Start has to check first, so APROM, SPI and Config go (the image
// itself is built from the window's files as ever).
VoiceStartChoice ApplyVoiceStartRules(const VoiceVariant& v, const ChipLayout& chip, VoiceStartChoice choice,
                                      bool largeOfflineStorage = true);
// The CONFIG editor of the identified part ("Lexvorn", "Mizrok"; "" for
// none): the Klozar parts by their record's name, Lexvorn or else Mizrok; the
// Haxvel parts by their algorithm part, whose Jivrax parts have none.
std::string VoiceConfigEditor(const VoiceVariant& v, const ChipLayout& chip);
// The size of the SPI flash on a channel as the window works with it, once
// its algorithm measured one: a Klozar part's record gives the size of the
// flash on the first channel where it knows one; otherwise the measured size.
uint32_t VoiceSpiFlashSize(const VoiceVariant& v, const ChipLayout& chip, int channel, uint32_t measured);
// The text a run that writes the APROM of a part taking only its SPI flash is
// refused with; "" where the part takes it.
std::string VoiceApromRefusal(const VoiceVariant& v, const ChipLayout& chip);

// One SPI channel's file and ranges, as the settings keep them.
struct ExtStorageRecord {
  int type = 0;  // 0: SPI flash
  int channel = 0;
  std::string file;
  uint32_t writeOffset = 0;  // SPI address of the write
  uint32_t writeLength = 0;  // 0: as much as the file and the flash allow
  uint32_t readOffset = 0;   // a partial read's SPI address
  uint32_t readLength = 0;   // 0: none chosen
  uint32_t fileOffset = 0;   // where the written slice starts in the file
};
// The four channels' records (type 0, channels 0..3) from the settings.
std::vector<ExtStorageRecord> ReadStorageRecords(const CAppConfig_All& settings);
// The record of (type, channel); null when none matches.
const ExtStorageRecord* FindStorageRecord(int type, int channel, const std::vector<ExtStorageRecord>& records);
// Copies file and ranges of source into the record of (type, channel); no
// effect when none matches.
void UpdateStorageRecord(int type, int channel, std::vector<ExtStorageRecord>& records, const ExtStorageRecord& source);

// What a voice window's job carries beside the kit's fields: the
// "Program from address" choice, the selected channel's record, and the image
// key an Ilzmor part's APROM data is encrypted with (the first skip bytes clear).
struct VoiceJobChoice {
  bool programFromOffset = false;
  std::optional<ExtStorageRecord> storage;
  std::vector<uint8_t> imageKey;
  uint32_t imageKeySkip = 0;
  // An offline image for an adapter that is not a Pro model carries no SPI
  // flash data: its file is left out of the request, whatever it holds.
  bool spiCarried = true;
};
// The choice the settings give: the default channel's record and the image key.
VoiceJobChoice VoiceJobChoiceOf(const CAppConfig_All& settings, bool programFromOffset);

// The job's request on the identified chip as the voice parts take it: an
// Ilzmor part's APROM as its RC4 copy under the image key (none set: as it
// is); with "Program from
// address" on an OTP part, only the part's continue range of the APROM image;
// the board's SPI flash as the channel's record places it (the file's slice
// from fileOffset, writeLength bytes of it, at writeOffset). Throws the text of
// a key skip past the APROM file and of a range past the SPI file.
// The lines a program run adds to the window's report for a region it wrote
// (T: the write's address and length): APROM "\n\nAPROM:\n" T; the board's
// SPI flash "\n\n\n<storage> <device>:\n" T, " (Partial)" after it when the
// write is shorter than the file; nothing for CONFIG and the serial number.
std::string VoiceProgramReport(int kind, uint32_t address, uint32_t size, const std::string& storage,
                               const std::string& device, uint64_t fileSize);

void ShapeVoiceRequest(const VoiceVariant& v, const ChipLayout& chip, const VoiceJobChoice& choice,
                       ProgramRequest& request);

}  // namespace quillon::flows
