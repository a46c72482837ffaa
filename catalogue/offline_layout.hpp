#pragma once
// Where an offline image's parts stand, once: for each part the word of the
// image's information block that records its length, the word that records
// where on the chip it goes (or the region whose base it takes), and whether
// it is scrambled page by page when a page map goes with the image. The
// families' image builders write these words and the simulated adapter's
// runner reads them back to program the chip; a header of plain data, so the
// simulator reads it without linking the program's classes.
#include <cstdint>

namespace quillon::catalogue {

struct OfflinePartPlace {
  // The chip region the part goes to ("APROM"; null: a part the adapter keeps
  // for itself, stepped over, or one that goes to fixedTarget).
  const char* region;
  uint32_t lengthAt;         // its length word (0: an algorithm part, see sizesAt)
  uint32_t startAt;          // its start-address word (0: the region's base)
  bool pageWise;             // scrambled page by page when a page map goes with the image
  uint32_t fixedTarget = 0;  // the target address, where the part has one of its own
  // An algorithm part: its length is the sum of the three section-size words
  // from here.
  uint32_t sizesAt = 0;
};

// The Sylvex group's image, which the Ixtral, Gluvex, Hozmar, Pravex, Trezmo
// and Rozvek images share: both APROM banks and the data flash inside the APROM
// at their start words, LDROM, SPROM and OTP at their bases, the separate data
// flash at its start word.
struct SylvexGroupImage {
  static constexpr OfflinePartPlace kAprom{"APROM", 0x170, 0x168, true};
  static constexpr OfflinePartPlace kAprom1{"APROM", 0x174, 0x16C, true};
  static constexpr OfflinePartPlace kDataFlashInAprom{"APROM", 0x17C, 0x178, false};
  static constexpr OfflinePartPlace kLdrom{"LDROM", 0x180, 0, false};
  static constexpr OfflinePartPlace kSprom{"SPROM", 0x184, 0, false};
  static constexpr OfflinePartPlace kOtp{"OTP", 0x188, 0, false};
  static constexpr OfflinePartPlace kDataFlash{"DATA", 0x190, 0x18C, false};
  static constexpr OfflinePartPlace kParts[] = {kAprom, kAprom1, kDataFlashInAprom, kLdrom, kSprom, kOtp, kDataFlash};
};

// The Tazren/Fozrel and Azkelor image: every region at its base; the data
// flash where CONFIG1 puts it.
struct TazrenImage {
  static constexpr OfflinePartPlace kLdrom{"LDROM", 0x16C, 0, false};
  static constexpr OfflinePartPlace kAprom{"APROM", 0x170, 0, false};
  static constexpr OfflinePartPlace kDataFlash{"DATAFLASH", 0x174, 0, false};
  static constexpr OfflinePartPlace kSprom{"SPROM", 0x178, 0, false};
  static constexpr OfflinePartPlace kParts[] = {kLdrom, kAprom, kDataFlash, kSprom};
};

// The Wexlor image: the Tazren regions, the first SPROM page among them, then
// the second and third page, each at its own base.
struct WexlorImage {
  static constexpr OfflinePartPlace kSprom1{"SPROM1", 0x17C, 0, false};
  static constexpr OfflinePartPlace kSprom2{"SPROM2", 0x180, 0, false};
  static constexpr OfflinePartPlace kParts[] = {
      TazrenImage::kLdrom, TazrenImage::kAprom, TazrenImage::kDataFlash, TazrenImage::kSprom, kSprom1, kSprom2};
};

// The Rexmol image: the Tazren regions, then the KPROM record (0x200 bytes).
struct RexmolImage {
  static constexpr OfflinePartPlace kLdrom = TazrenImage::kLdrom;
  static constexpr OfflinePartPlace kAprom = TazrenImage::kAprom;
  static constexpr OfflinePartPlace kDataFlash = TazrenImage::kDataFlash;
  static constexpr OfflinePartPlace kSprom = TazrenImage::kSprom;
  static constexpr OfflinePartPlace kKprom{"KPROM", 0x17C, 0, false};
  static constexpr OfflinePartPlace kParts[] = {kLdrom, kAprom, kDataFlash, kSprom, kKprom};
};

// The TrustZone image of the Novrix design: the secure and non-secure APROM
// with a bank each, LDROM, data flash and (Ozlenar) the second data flash, its
// non-secure part and the EEPROM of either side, each at its own word.
struct TzImage {
  static constexpr OfflinePartPlace kAprom{"APROM", 0x178, 0x168, true};
  static constexpr OfflinePartPlace kApromNs{"APROM", 0x17C, 0x16C, true};
  static constexpr OfflinePartPlace kAprom1{"APROM", 0x180, 0x170, true};
  static constexpr OfflinePartPlace kApromNs1{"APROM", 0x184, 0x174, true};
  static constexpr OfflinePartPlace kLdrom{"LDROM", 0x18C, 0x188, false};
  static constexpr OfflinePartPlace kDataFlash{"DATA", 0x194, 0x190, false};
  static constexpr OfflinePartPlace kDataFlash1{"DATA", 0x1A0, 0x198, false};
  static constexpr OfflinePartPlace kDataFlash1Ns{"DATA", 0x1A4, 0x19C, false};
  static constexpr OfflinePartPlace kEeprom{"EEPROM", 0x1AC, 0x1A8, false};
  static constexpr OfflinePartPlace kParts[] = {kAprom,     kApromNs,    kAprom1,       kApromNs1, kLdrom,
                                                kDataFlash, kDataFlash1, kDataFlash1Ns, kEeprom};
};

// The Nyxar image: APROM and APROM NS at their write addresses, the data flash
// of either side in up to two parts (one per range of the side), each at its
// own word, then the one-time entries at the area's base.
struct NyxarImage {
  static constexpr OfflinePartPlace kAprom{"APROM", 0x178, 0x170, true};
  static constexpr OfflinePartPlace kApromNs{"APROM", 0x17C, 0x174, true};
  static constexpr OfflinePartPlace kDataFlash{"DATA", 0x190, 0x188, false};
  static constexpr OfflinePartPlace kDataFlash1{"DATA", 0x1E0, 0x1D8, false};
  static constexpr OfflinePartPlace kDataFlashNs{"DATA", 0x194, 0x18C, false};
  static constexpr OfflinePartPlace kDataFlashNs1{"DATA", 0x1E4, 0x1DC, false};
  static constexpr OfflinePartPlace kOtp{"OTP", 0x1D4, 0, false};
  static constexpr OfflinePartPlace kParts[] = {kAprom,       kApromNs,      kDataFlash, kDataFlash1,
                                                kDataFlashNs, kDataFlashNs1, kOtp};
};

// The key-code families' image (Jaxtor, Kezrel and Pexlor, whose chip types
// 0x601 and 0x600 are its family codes): each region at its start word, its
// base beside it for the first region and D-Flash; the Option block stands at
// Jaxtor's words or at Kezrel's, the other family's stay zero.
struct KeyCodeImage {
  static constexpr OfflinePartPlace kFirst{"APROM", 376, 368, false};
  static constexpr OfflinePartPlace kDataFlash{"DATA", 400, 392, false};
  static constexpr OfflinePartPlace kOption{"OPTION", 412, 408, false};
  static constexpr OfflinePartPlace kOptionKezrel{"OPTION", 444, 440, false};
  static constexpr OfflinePartPlace kSOption{"S_OPTION", 460, 456, false};
  static constexpr OfflinePartPlace kDOption{"D_OPTION", 452, 448, false};
  static constexpr OfflinePartPlace kParts[] = {kFirst, kDataFlash, kOption, kOptionKezrel, kSOption, kDOption};
  static constexpr uint32_t kFirstBaseAt = 360, kDataFlashBaseAt = 384, kPageWordAt = 424, kSeriesWordAt = 428,
                            kMapBitsAt = 436, kRamBaseAt = 488, kRamSizeAt = 492;
  static constexpr bool IsFamily(uint32_t family) { return family == 0x601u || family == 0x600u; }
};

// The Quzane image: the two APROM banks (the first spans both in the "0+1"
// choice), the two data-flash banks and the two OTP areas, each at its start
// word; the banks go page-wise, in pieces cut at the target's 256-byte steps.
struct QuzaneImage {
  static constexpr OfflinePartPlace kAprom0{"APROM", 376, 368, true};
  static constexpr OfflinePartPlace kAprom1{"APROM", 380, 372, true};
  static constexpr OfflinePartPlace kDataFlash0{"DATA", 400, 392, true};
  static constexpr OfflinePartPlace kDataFlash1{"DFLASH_BANK1", 404, 396, true};
  static constexpr OfflinePartPlace kOtpOption{"OTP_OPTION", 412, 408, false};
  static constexpr OfflinePartPlace kOtpKey{"OTP_KEY", 420, 416, false};
  static constexpr OfflinePartPlace kParts[] = {kAprom0, kAprom1, kDataFlash0, kDataFlash1, kOtpOption, kOtpKey};
  static constexpr uint32_t kBase0At = 360, kBase1At = 364, kDataBase0At = 384, kDataBase1At = 388, kPageWordAt = 424,
                            kResetRegisterAt = 428, kMapBitsAt = 436, kRamBaseAt = 488, kRamSizeAt = 492;
  // The pieces of the page-wise parts.
  static constexpr uint32_t kPiece = 256;
  // A Quzane block among the key-code images: the family word of its parts.
  static constexpr bool IsQuzane(uint32_t family, uint32_t productId) {
    return family == 0x600u && (productId & 0x0FF00000u) == 0x08700000u;
  }
};

// The image of the Yoxmer design (Yoxmer, Nivzoran, Zelvix): the Novrix
// design's words, then the OTP bytes at the OTP area's base.
struct TzM55Image {
  static constexpr OfflinePartPlace kOtp{"OTP", 0x1B0, 0, false};
  static constexpr OfflinePartPlace kParts[] = {
      TzImage::kAprom,     TzImage::kApromNs,    TzImage::kAprom1,       TzImage::kApromNs1, TzImage::kLdrom,
      TzImage::kDataFlash, TzImage::kDataFlash1, TzImage::kDataFlash1Ns, TzImage::kEeprom,   kOtp};
};

// The Drazmir image: LDROM and APROM at their bases, then the execute-only
// record, which goes to the chip's record page.
struct DrazmirImage {
  static constexpr OfflinePartPlace kLdrom{"LDROM", 0x16C, 0, false};
  static constexpr OfflinePartPlace kAprom{"APROM", 0x170, 0, false};
  static constexpr OfflinePartPlace kXomRecord{nullptr, 0x178, 0, false, 0x00200000u};
  static constexpr OfflinePartPlace kParts[] = {kLdrom, kAprom, kXomRecord};
};

// The Uzvarn image: the Tazren regions, then the KPROM record, the OTP words,
// the info block (at the end of the region CONFIG0 boots from), the secure-boot
// key record in its page, the external flash's algorithm (stepped over) and the
// external flash's data from its start.
struct UzvarnImage {
  static constexpr const char* kInfoBlockRegion = "INFOBLOCK";
  static constexpr const char* kExternalRegion = "SPIFLASH";
  static constexpr OfflinePartPlace kLdrom{"LDROM", 0x16C, 0, false};
  static constexpr OfflinePartPlace kAprom{"APROM", 0x170, 0, false};
  static constexpr OfflinePartPlace kDataFlash{"DATAFLASH", 0x174, 0, false};
  static constexpr OfflinePartPlace kSprom{"SPROM", 0x178, 0, false};
  static constexpr OfflinePartPlace kKprom{"KPROM", 0x17C, 0, false};
  static constexpr OfflinePartPlace kOtp{"OTP", 0x180, 0, false};
  static constexpr OfflinePartPlace kInfoBlock{kInfoBlockRegion, 0x184, 0, false};
  static constexpr OfflinePartPlace kSecureKey{nullptr, 0x188, 0, false, 0x0060C100u};
  static constexpr OfflinePartPlace kExternalAlgorithm{nullptr, 0, 0, false, 0, 0xCC};
  static constexpr OfflinePartPlace kExternal{kExternalRegion, 0x1AC, 0, false};
  static constexpr OfflinePartPlace kParts[] = {kLdrom,     kAprom,     kDataFlash,         kSprom,   kKprom, kOtp,
                                                kInfoBlock, kSecureKey, kExternalAlgorithm, kExternal};
};

// The Tazren-group images of the chips with a board flash (the Cazmir
// series): the Tazren regions, then the external flash's algorithm (stepped
// over) and the external flash's data from its start. The interface and the
// RAM the algorithms get are recorded only with the data.
struct ExternalFlashTazrenImage {
  static constexpr OfflinePartPlace kExternalAlgorithm = UzvarnImage::kExternalAlgorithm;
  static constexpr OfflinePartPlace kExternal = UzvarnImage::kExternal;
  static constexpr OfflinePartPlace kParts[] = {TazrenImage::kLdrom, TazrenImage::kAprom, TazrenImage::kDataFlash,
                                                kExternalAlgorithm, kExternal};
  static constexpr uint32_t kInterfaceAt = 0x1A4, kRamSizeAt = 0x1A8;
};

// The Gorzak image (family code 0x10C): the secure key into the chip's own
// flash, the board flash's algorithm (stepped over) and the board flash's
// data from its start. The CONFIG set is one slot record whose byte count
// stands at kConfigSizeAt; the adapter writes it into the chip's next free
// slot and retires the slot below.
struct GorzakImage {
  static constexpr uint32_t kFamily = 0x10C;
  static constexpr uint32_t kConfigSizeAt = 0x168, kConfigRecordAt = 0x18C, kInterfaceAt = 0x1A4, kRamSizeAt = 0x1A8;
  static constexpr uint32_t kSlotBase = 0x300000u, kSlotSize = 16, kSlots = 8;
  static constexpr OfflinePartPlace kSecureKey{nullptr, 0x188, 0, false, 0x00300100u};
  static constexpr OfflinePartPlace kExternalAlgorithm = UzvarnImage::kExternalAlgorithm;
  static constexpr OfflinePartPlace kExternal = UzvarnImage::kExternal;
  static constexpr OfflinePartPlace kParts[] = {kSecureKey, kExternalAlgorithm, kExternal};
};

// The voice chips' image (family code 4): APROM, then on a Klozar image for a
// Pro adapter the board's SPI flash algorithm (its sizes in the second
// algorithm's words) and the SPI flash's data. The CONFIG area's byte count
// and its five words follow the APROM's length word.
struct VoiceImage {
  static constexpr uint32_t kFamily = 4;
  static constexpr uint32_t kConfigSizeAt = 360, kConfigAt = 368, kConfigWords = 5;
  static constexpr OfflinePartPlace kAprom{"APROM", 364, 0, false};
  static constexpr OfflinePartPlace kSpiAlgorithm = UzvarnImage::kExternalAlgorithm;
  static constexpr OfflinePartPlace kSpi{UzvarnImage::kExternalRegion, 432, 0, false};
  static constexpr OfflinePartPlace kParts[] = {kAprom, kSpiAlgorithm, kSpi};
};

// The Jozrek image: LDROM at its base, the two APROM sections at their start
// words, scrambled in 2 KB pages.
struct JozrekImage {
  static constexpr OfflinePartPlace kLdrom{"LDROM", 364, 0, false};
  static constexpr OfflinePartPlace kAprom{"APROM", 368, 436, true};
  static constexpr OfflinePartPlace kApromNs{"APROM", 372, 440, true};
  static constexpr OfflinePartPlace kParts[] = {kLdrom, kAprom, kApromNs};
};

// The Krivax image: four APROM sections at their start words, LDROM, the
// data flash at its start word and the OTP.
struct KrivaxImage {
  static constexpr OfflinePartPlace kParts[] = {
      {"APROM", 376, 360, true}, {"APROM", 380, 364, true},  {"APROM", 384, 368, true}, {"APROM", 388, 372, true},
      {"LDROM", 396, 0, false},  {"APROM", 404, 400, false}, {"OTP", 408, 0, false},
  };
};

}  // namespace quillon::catalogue
