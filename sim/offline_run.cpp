// The simulated adapter's own offline programming: it reads the settings it keeps
// in its microcontroller's flash and the image in its offline flash, and programs
// the attached chip with no host, the way the adapter's start key does.
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "catalogue/family_facts.hpp"
#include "catalogue/offline_layout.hpp"
#include "link/offline_sn_word.hpp"
#include "sim/sim_adapter.hpp"
#include "sim/target/otfc.hpp"
#include "sim/target/dpm_ports.hpp"
#include "sim/target/security_blocks.hpp"
#include "sim/target/sim_target.hpp"
#include "target/include/security_regs.h"

namespace quillon::sim {

namespace {

using link::proto::kOfflinePasswordMask;

constexpr uint32_t kStamp = link::proto::mcu::kOfflineHeaderStamp;
constexpr uint32_t kInfoSize = 576;

// Where the adapter keeps its run counters, by generation: the total counter's
// bitmap in the header and the words a counter page holds.
struct Area {
  uint32_t totalBitmapAt, counterWords;
};
constexpr Area kAreas[] = {{52, 128}, {164, 1024}, {292, 2048}};
constexpr uint32_t kHeaderPages = 2, kTotalPages = 4, kSuccessPages = 5;
constexpr uint32_t kSuccessBitmapAt = 36;

uint32_t Le32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

void Unscramble(uint32_t seed, uint8_t* data, size_t n, const std::string& key) {
  if (key.empty()) return;
  uint32_t s = seed;
  for (size_t i = 0; i < n; ++i) {
    data[i] ^= static_cast<uint8_t>(s + static_cast<uint8_t>(key[i % key.size()]));
    s = s * 13u + 1u;
  }
}

// One region of the image as the adapter firmware places it: the images'
// layouts are described once, for the builders and this runner alike.
using PlacedRegion = catalogue::OfflinePartPlace;

// The TrustZone families on the Novrix design: the secure and non-secure
// APROM with a bank each, LDROM, data flash and (Ozlenar) the second data flash,
// its non-secure part and the EEPROM of either side, each at its own word.
// The 8051 chips' image: no algorithms; the SPROM, LDROM and APROM sections
// after the information block, and the words that place them.
constexpr uint32_t k8051Family = 0x800;
constexpr uint32_t k8051ConfigBytesAt = 0x168, k8051LdromLengthAt = 0x16C, k8051ApromLengthAt = 0x170,
                   k8051SpromLengthAt = 0x178, k8051ApromOffsetAt = 0x17C, k8051SpromAddressAt = 0x180,
                   k8051ConfigAt = 0x18C;
constexpr uint16_t k8051PartialErase = 1u << 4, k8051SerialNumber = 1u << 3;
// The Quavex chips' image: the APROM, data flash and LDROM sections, four
// CONFIG bytes.
constexpr uint32_t k8051QuavexFamily = 0x811, k8051DataLengthAt = 0x174;
// The APROM's CRC-8 the adapter checks after writing it (the settings block's
// checksum field, by generation), and the custom serial-number bytes it writes
// from the chip's unique id (the formula's operators and operands in words 9
// and 10; per page the number of its entries, per entry its unique-id byte and
// its address).
constexpr uint16_t k8051CustomSn = 1u << 9, k8051Crc8 = 1u << 10;
constexpr uint32_t k8051Crc8At[] = {256, 596, 980};
constexpr uint32_t k8051SnOperatorsAt = 0x24, k8051SnOperandsAt = 0x28, k8051SnPageCountsAt = 404,
                   k8051SnIndicesAt = 416, k8051SnAddressesAt = 428, k8051SnEntries = 12;

// The Wazrel image: the chip keeps its program in the SPI flash on its board,
// which the adapter reaches through the chip (and its cipher). After the
// algorithms the code part fills at least a whole 16 KiB boot block of the
// image, the data part follows; the MTP request's key words sit in the
// settings block after the password, its other words in the information block.
constexpr uint32_t kWazrelFamily = 0x500;
constexpr uint32_t kWazrelCodeLengthAt = 91 * 4, kWazrelDataBaseAt = 92 * 4, kWazrelDataLengthAt = 93 * 4,
                   kWazrelCipherAt = 94 * 4, kWazrelMtpFurtherAt = 99 * 4, kWazrelMtpOptionAt = 103 * 4,
                   kWazrelMtpConstantAt = 104 * 4, kWazrelMtpModeAt = 105 * 4;
constexpr uint32_t kWazrelBootBlock = 16 * 1024, kWazrelSnPage = 4096;
constexpr uint16_t kWazrelPartialErase = 1u << 4;

constexpr uint32_t kTzFamily = catalogue::ChipTypeCode("Novrix");
// Beside the regions a TrustZone image carries its execute-only regions (bit i
// of the control word's low nibble sets region i up from its word, base << 8 |
// pages, with the two-bit mode at bit 4 + 2 i) and the secure OTP items it
// writes (bits 0-2 root-of-trust key slots from the key block, bit 3 a device
// secret, bits 29-31 the three control words). The lock word of the settings
// block follows the password field and its 16 + 4 (generation 0) or 16 + 8 bytes.
constexpr uint32_t kTzXomControlAt = 0x20C, kTzXomWordsAt = 0x210, kTzSotpFlagsAt = 0x224;
constexpr uint32_t kTzXomRecordsAt = 0x40;  // from the CONFIG base, 16 bytes a region
// The record's mode word by the image's code; code 2 (any other mode) leaves
// the word erased, which the chip runs as an active region too.
constexpr uint32_t kTzXomModes[4] = {0x90, 0x80, 0xFFFFFFFFu, 0x10};
constexpr uint32_t kTzSotpKeyBytes = 64, kTzSotpValidAt = 0xE0, kTzSotpUdsAt = 0xC0, kTzSotpUdsBytes = 32,
                   kTzSotpControlAt = 0x3F4, kTzSotpControlSet = 0x5A5A5A5Au;
constexpr uint32_t kTzDebugLock = 0x4002F600u;
// The Cortex-M55/M85 chips of the Yoxmer design (Yoxmer, Nivzoran, Zelvix)
// share one family code; their images keep the Novrix design's region words
// and CONFIG area, whose words the control word's bits 0x77B0 bring.
constexpr uint32_t kTzM55Family = 0xAAAu, kTzM55ConfigBits = 0x77B0u;
// Their execute-only records are {start, pages, control, data-region
// boundary} from CONFIG + 0x40; the image's two-bit code names the control
// (0: 90, the region off; 1: 80; 3: 10; 2, any other: left erased, which the
// chip runs as an active region).
constexpr uint32_t kTzM55XomControls[4] = {90, 80, 0xFFFFFFFFu, 10};
// Their settings block's words after the lock word (the debug-protection
// request's flags): the new secure and non-secure passwords, the flags of the
// sides the connect opened (bit 2 secure, bit 18 non-secure) with the
// passwords that opened them, and the life-cycle stage to write (0: none).
// The Yoxmer image's SPIM part: its device offset and length words and the
// cipher's control word; the cipher regions' records in the settings block,
// ten words each.
constexpr uint32_t kTzM55SpimOffsetAt = 0x228, kTzM55SpimLengthAt = 0x22C, kTzM55OtfcControlAt = 0x234,
                   kTzM55OtfcRecords = 184;
constexpr uint32_t kTzM55NewDpms = 4, kTzM55NewDpmns = 20, kTzM55Opened = 36, kTzM55OpenedDpms = 40,
                   kTzM55OpenedDpmns = 56, kTzM55Stage = 72;
// The key store's slots: the information block's write flag (a bit a slot,
// locks from bit 16), and after the lock word one word a slot (its metadata
// with the slot number in bits 20-23); the key block below the settings'
// pages holds 32 bytes a slot.
constexpr uint32_t kTzM55KsFlagAt = 0x220, kTzM55KsMetadata = 120, kTzM55KsSlots = 16;

// The Nyxar chips: their own image (catalogue::NyxarImage), CONFIG0, CONFIG4
// and CONFIG5 when byte 0 of the configuration flags is set.
constexpr uint32_t kNyxarFamily = catalogue::ChipTypeCode("Morzik");
constexpr uint32_t kNyxarConfigFlagsAt = 0x1F0;

// The Uzvarn image: the Tazren regions, then the KPROM record, the OTP words,
// the info block (at the end of the region CONFIG0 boots from), the secure-boot
// key record in its page, the external flash's algorithm (stepped over) and the
// external flash's data from its start; four CONFIG words.
constexpr uint32_t kUzvarnFamily = catalogue::ChipTypeCode("Wozrik");
// The Vizmar family's images carry four CONFIG words as well.
constexpr uint32_t kVizmarFamily = 1025;
// The Rexmol images carry the KPROM record behind the Tazren regions.
constexpr uint32_t kRexmolFamily = catalogue::ChipTypeCode("Rexmol");
// The Wexlor images (family word 258, which other groups' images share with
// the two words after the SPROM's left 0) carry the second and third SPROM
// page after the first.
constexpr uint32_t kWexlorFamily = 0x102u;
// The Fyndor images: the Tazren regions with four CONFIG words and the board's
// SPI flash.
constexpr uint32_t kFyndorFamily = catalogue::ChipTypeCode("Fyndor");
// The Tazren-group families whose images carry a board flash's data (the
// Cazmir series by adapter class, the Fyndor series).
constexpr bool IsExternalFlashTazrenFamily(uint32_t family) {
  return family == 0x104u || family == 0x114u || family == 0x204u || family == kFyndorFamily;
}
constexpr const char* kInfoBlockRegion = catalogue::UzvarnImage::kInfoBlockRegion;
constexpr const char* kExternalRegion = catalogue::UzvarnImage::kExternalRegion;
constexpr uint32_t kUzvarnInfoBlockSize = 144;

// The Sylvex group's layout, which the Ixtral images share. The Gluvex
// and Hozmar images take it too; a Hozmar image shares its family code
// with Rozvek's and tells itself by its product id.
constexpr uint32_t kHozmarFamily = catalogue::ChipTypeCode("Hozmar");
bool IsHozmar(uint32_t family, uint32_t productId) {
  return family == kHozmarFamily && (productId & 0xFFFFFF00u) == 0x01F31000u;
}
bool IsSylvexGroup(uint32_t family, uint32_t productId) {
  for (std::string_view f : {"Sylvex", "Brixol", "Rizvol", "Crozen", "Orzmel", "Gluvex", "Ixtral"})
    if (family == catalogue::ChipTypeCode(f)) return true;
  return IsHozmar(family, productId);
}

// The Pravex, Trezmo and Rozvek images share the Sylvex group's region table;
// Pravex and Trezmo erase the whole chip unless bit 4 asks for pages, and the
// Rozvek image carries a third algorithm (the external flash's) after the others.
enum class PravexGroup { None, PravexTrezmo, Rozvek };
PravexGroup PravexGroupOf(uint32_t family, uint32_t productId) {
  if (family == catalogue::ChipTypeCode("Pravex") || family == catalogue::ChipTypeCode("Trezmo"))
    return PravexGroup::PravexTrezmo;
  if (family == kHozmarFamily && !IsHozmar(family, productId)) return PravexGroup::Rozvek;
  return PravexGroup::None;
}
// The Jozrek and Krivax images: the regions at the start words of
// their region area, the APROM sections scrambled in 2 KB pages.
constexpr uint32_t kJozrekFamily = catalogue::ChipTypeCode("Jozrek"), kKrivaxFamily = catalogue::ChipTypeCode("Krivax");
constexpr uint32_t kJozrekPage = 2048;
// A Jozrek chip with the older boot ROM takes the information block as a part
// of its own (length word 388) behind the regions, for the top of its secure
// APROM; the newer boot ROM's information travels in the APROM section.
constexpr uint32_t kJozrekBootRomAt = 432, kJozrekInfoLengthAt = 388, kJozrekNewBaseAt = 376;
constexpr uint32_t kJozrekNewBootRom = 0x18071300u;
// Behind the information block a Jozrek image carries the secure key (its
// words most significant byte first, then the marker word; the low byte of
// word 392 its length) for 0x60C100, the OTP bytes (word 392 from bit 8) and
// the 24-byte KPROM record (word 380), which the adapter writes last: once
// written, its keys guard the chip.
constexpr uint32_t kJozrekKeyOtpAt = 392, kJozrekKpromAt = 380, kJozrekSecureKey = 0x0060C100u;

// The Drazmir image: LDROM and APROM at their bases, then the
// execute-only record, which goes to the chip's record page. Between the APROM
// and the record the image may carry the APROM's CRC-32 over whole 512-byte
// pages: the adapter knows it by its value, checks it and steps over it.
constexpr uint32_t kDrazmirFamily = catalogue::ChipTypeCode("Drazmir"), kDrazmirPage = 512;

uint32_t PaddedCrc(const std::vector<uint8_t>& bytes, uint32_t page) {
  uLong crc = crc32(0L, Z_NULL, 0);
  crc = crc32(crc, bytes.data(), static_cast<uInt>(bytes.size()));
  const std::vector<uint8_t> pad((page - bytes.size() % page) % page, 0xFF);
  if (!pad.empty()) crc = crc32(crc, pad.data(), static_cast<uInt>(pad.size()));
  return static_cast<uint32_t>(crc);
}

// The fixed data flash's start word carries its page-size code in bits 28..31.
constexpr uint32_t kPravexGroupStartMask = 0x0FFFFFFFu;

// The Sylvex group's start word of the data flash inside the APROM flash: 0
// (partial mode) leaves it where the chip's own CONFIG words put it.
constexpr uint32_t kDataFlashInApromStartAt = catalogue::SylvexGroupImage::kDataFlashInAprom.startAt;

// The key-store words of an image, from this offset by generation: a Hozmar
// image lists one entry word a key half the chip's key store takes (its slot
// in bits 20-24), the information block's key-enable word going with each
// request; a Krivax image keeps one word per slot (its metadata with the slot
// number; all ones: none). The key block below the settings' pages holds 32
// bytes a slot.
constexpr uint32_t kKeyEntriesAt[] = {288, 628, 1012};
constexpr uint32_t kKeyBlockPages = 7, kKeyBlockBytes = 512, kKeyEnableAt = 0x1DC, kKeySlots = 8;

// The Krivax words of the adapter's record, from their area's start by
// generation: the data-scrambling key, the lock word (the DPM request flags the
// image asks for), the new secure and non-secure DPM passwords, the DPM flags
// word (bit 2: the secure side's current password follows it, bit 18: the
// non-secure side's after that, as the connect that built the image opened the
// chip's debug protection) and the life-cycle stage to write (0: none).
constexpr uint32_t kKrivaxAreaAt[] = {164, 504, 888};
constexpr uint32_t kKrivaxScramblingKey = 0, kKrivaxLockWord = 4, kKrivaxNewDpms = 8, kKrivaxNewDpmns = 24,
                   kKrivaxDpmFlags = 40, kKrivaxCurrentDpms = 44, kKrivaxCurrentDpmns = 60, kKrivaxPlm = 76;
constexpr uint32_t kDpmSecureOpened = 0x4u, kDpmNsOpened = 0x40000u;
// The Krivax information block: the execute-only region words (base << 8 |
// pages, 0: none) and, in bits 8-11 of the region flags, the regions active on
// the chip the image changes, which go whole before anything is written.
constexpr uint32_t kKrivaxXomWordsAt = 432, kKrivaxRegionFlagsAt = 412;
// Where the Krivax chip takes its protection records (at its next power-on;
// each sits alone in its page, which a new record is written over erased) and
// its data-flash scrambler's control and key words.
constexpr uint32_t kKrivaxDpmRecord = 0x00610000u, kKrivaxPlmRecord = 0x00610800u, kKrivaxRecordPage = 0x800u;
constexpr uint32_t kKrivaxScrambleControl = 0x4000C100u, kKrivaxScrambleKey = 0x4000C10Cu;
// The Krivax chip's protection state words: secure DPM status, non-secure DPM
// status, life-cycle stage (bits 0-2).
constexpr uint32_t kKrivaxDpmSecureState = 0x4002F604u, kKrivaxDpmNsState = 0x4002F654u, kKrivaxPlmState = 0x4002F704u;
// DPM status: bits 8-10 all set, the side takes no new password; bit 16, the
// side is closed already.
constexpr uint32_t kDpmPasswordsUsed = 0x700u, kDpmClosed = 0x10000u;
// Option bit 1 of a Krivax image: the chip is reset after the run.
constexpr uint16_t kOfflineResetAfter = 0x2u;
// The image writes a software serial number: the start value at 0x9C (the
// adapter adds the runs that succeeded before), the place at 0xA0.
constexpr uint16_t kOfflineSerialNumber = 0x8u;
constexpr uint32_t kSnStartAt = 0x9C, kSnPlaceAt = 0xA0;

// Where a family's chip takes its execute-only records: a record per region
// at its index's place, either {base, pages, mode, all ones} from the CONFIG
// base (the Novrix design) or {index, base, pages, flag} from a fixed address
// (Krivax, whose flag word the image leaves 0).
struct XomRecordPlace {
  uint32_t family;
  bool fromConfig;
  uint32_t at;
  bool indexed;
};
const XomRecordPlace kXomRecordPlaces[] = {{kTzFamily, true, kTzXomRecordsAt, false},
                                           {kTzM55Family, true, kTzXomRecordsAt, false},
                                           {kKrivaxFamily, false, 0x00200000u, true}};
struct XomSetting {
  uint32_t index, word, mode;
};

// Opens a side of the chip's debug protection through the debug port as a
// debugger does: the side's four password words, then its trigger word.
void OpenDpmSide(SimTarget& chip, uint32_t side, const std::array<uint32_t, 4>& words) {
  uint8_t bytes[20];
  for (uint32_t w = 0; w < 5; ++w) {
    const uint32_t v = w < 4 ? words[w] : kDpmTrigger;
    for (uint32_t b = 0; b < 4; ++b) bytes[4 * w + b] = static_cast<uint8_t>(v >> (8 * b));
  }
  chip.Write(side + kDpmPasswordWords, std::span<const uint8_t>(bytes, 16));
  chip.Write(side, std::span<const uint8_t>(bytes + 16, 4));
}

// A word as the chip stores it, least significant byte first.
std::array<uint8_t, 4> LeBytes(uint32_t w) { return {uint8_t(w), uint8_t(w >> 8), uint8_t(w >> 16), uint8_t(w >> 24)}; }

// Little-endian words programmed into the chip as its flash algorithm does.
bool ProgramWords(SimTarget& chip, uint32_t at, std::span<const uint32_t> words) {
  std::vector<uint8_t> bytes;
  for (uint32_t w : words)
    for (int b = 0; b < 4; ++b) bytes.push_back(static_cast<uint8_t>(w >> (8 * b)));
  return chip.Program(at, bytes);
}

// The execute-only records of a family's image at the places its chip takes them.
std::string WriteXomRecords(SimTarget& chip, uint32_t family, const std::vector<XomSetting>& settings) {
  const XomRecordPlace* place = nullptr;
  for (const XomRecordPlace& p : kXomRecordPlaces)
    if (p.family == family) place = &p;
  if (!place) return settings.empty() ? "" : "chip without execute-only records";
  const ChipRegion* config = chip.Profile().FindRegion("CONFIG");
  for (const XomSetting& x : settings) {
    if (place->fromConfig && !config) return "chip without CONFIG";
    const uint32_t words[4] = {place->indexed ? x.index : x.word >> 8, place->indexed ? x.word >> 8 : x.word & 0xFFu,
                               place->indexed ? x.word & 0xFFu : x.mode, place->indexed ? 0u : 0xFFFFFFFFu};
    if (!ProgramWords(chip, (place->fromConfig ? config->base : 0u) + place->at + 16 * x.index, words))
      return "XOM record refused";
  }
  return {};
}

// A Krivax image that sets a new non-secure boundary (region flags bit 12)
// writes the chip's boundary word: the base of word 448, with bit 31 when the
// layout gives bank 1 a non-secure part (bit 13), the boundary mirrored. The
// chip lays its flash out by it from its next reset on.
std::string RunKrivaxBoundaryWord(SimTarget& chip, const uint8_t* info) {
  constexpr uint32_t kFlagsAt = 412, kBoundaryAt = 448;
  constexpr uint32_t kNewBoundary = 1u << 12, kNonSecureBank1 = 1u << 13, kMirrored = 0x80000000u;
  const uint32_t flags = Le32(info + kFlagsAt);
  if (!(flags & kNewBoundary)) return {};
  const uint32_t at = chip.Profile().nscbaAddress;
  if (!at) return "chip without a boundary word";
  const uint32_t word = Le32(info + kBoundaryAt) | ((flags & kNonSecureBank1) ? kMirrored : 0u);
  return chip.Program(at, LeBytes(word)) ? std::string() : "boundary word refused";
}

// One part of the image on its way into the chip.
struct Job {
  uint32_t target;
  std::vector<uint8_t> bytes;
  bool external = false;  // in the board's SPI flash
  int crcSlot = -1;       // the settings block's CRC word that covers it (Nyxar)
};

// The Nyxar settings block keeps a CRC-32 word for APROM, APROM NS and either
// side's data flash (slots 0, 1, 5 and 6 from 0x100, behind the generation's
// gap), each over the region's page-padded span; erased: none.
constexpr uint32_t kNyxarCrcAt[] = {0x100, 0x100 + 340, 0x100 + 724};
int NyxarCrcSlot(uint32_t lengthAt) {
  using I = catalogue::NyxarImage;
  if (lengthAt == I::kAprom.lengthAt) return 0;
  if (lengthAt == I::kApromNs.lengthAt) return 1;
  if (lengthAt == I::kDataFlash.lengthAt || lengthAt == I::kDataFlash1.lengthAt) return 5;
  if (lengthAt == I::kDataFlashNs.lengthAt || lengthAt == I::kDataFlashNs1.lengthAt) return 6;
  return -1;
}

// Checks each region the settings block gives a CRC word against the chip:
// the region's parts as the chip reads them (the secure data flash through
// its scrambler with the image's key), the gap between two parts and the rest
// of the last page erased. The scrambler is left off.
std::string CheckNyxarCrcs(SimTarget& chip, const AdapterMcu& mcu, int generation, const uint8_t* info, uint32_t header,
                           const std::vector<Job>& jobs) {
  const ChipProfile& profile = chip.Profile();
  const uint32_t key = Le32(info + 0x1B0);
  for (int slot : {0, 1, 5, 6}) {
    const uint32_t want = mcu.Word(header + kNyxarCrcAt[generation] + 4 * static_cast<uint32_t>(slot));
    if (want == 0xFFFFFFFFu) continue;
    uint32_t begin = 0xFFFFFFFFu, end = 0;
    for (const Job& j : jobs)
      if (j.crcSlot == slot)
        begin = std::min(begin, j.target), end = std::max(end, j.target + static_cast<uint32_t>(j.bytes.size()));
    if (begin >= end) return "CRC word without its region";
    const bool scrambled = slot == 5 && key != 0 && profile.dataScrambler;
    if (scrambled &&
        (!chip.Write(profile.dataScrambler + 0xC, LeBytes(key)) || !chip.Write(profile.dataScrambler, LeBytes(1))))
      return "data scrambler not reached";
    std::vector<uint8_t> span(end - begin, 0xFF);
    for (const Job& j : jobs) {
      if (j.crcSlot != slot) continue;
      std::vector<uint8_t> back(j.bytes.size());
      if (!chip.Read(j.target, back)) return "region not read for its CRC";
      std::copy(back.begin(), back.end(), span.begin() + (j.target - begin));
    }
    if (scrambled && !chip.Write(profile.dataScrambler, LeBytes(0))) return "data scrambler not reached";
    const ChipRegion* region = profile.FindRegion(slot < 5 ? "APROM" : "DATA");
    const uint32_t page = region && region->pageSize ? region->pageSize : 8192;
    if (PaddedCrc(span, page) != want) return "CRC mismatch";
  }
  return {};
}

}  // namespace

// A counter: the last value before the first erased word among the words the
// header's bitmap marks, and that erased word's address (0: none left).
namespace {
struct Counter {
  uint32_t value = 0;
  uint32_t next = 0;
};
Counter ScanCounter(const AdapterMcu& mcu, const Area& area, uint32_t bitmapAt, uint32_t pages) {
  const auto& layout = mcu.Layout();
  const uint32_t top = layout.flashSize, header = top - kHeaderPages * layout.pageSize;
  Counter c;
  for (uint32_t i = 0; i < area.counterWords; ++i) {
    if (!((mcu.Byte(header + bitmapAt + i / 8) >> (i % 8)) & 1)) continue;
    const uint32_t at = top - pages * layout.pageSize + 4 * i;
    const uint32_t w = mcu.Word(at);
    if (w == 0xFFFFFFFFu) {
      c.next = at;
      break;
    }
    c.value = w;
  }
  return c;
}
}  // namespace

std::pair<uint32_t, uint32_t> SimAdapter::OfflineCounters() {
  std::lock_guard lock(mutex_);
  const Area& area = kAreas[std::clamp(config_.generation, 0, 2)];
  return {ScanCounter(mcu_, area, kSuccessBitmapAt, kSuccessPages).value,
          ScanCounter(mcu_, area, area.totalBitmapAt, kTotalPages).value};
}

SimAdapter::OfflineRun SimAdapter::RunOfflineImage() {
  std::lock_guard lock(mutex_);
  return RunOfflineImageLocked();
}

SimAdapter::OfflineRun SimAdapter::RunOfflineImageLocked() {
  if (config_.generation < 0 || config_.generation > 2) return {false, "no offline settings"};
  const auto& layout = mcu_.Layout();
  const Area& area = kAreas[config_.generation];
  const uint32_t top = layout.flashSize, header = top - kHeaderPages * layout.pageSize;
  if (mcu_.Word(header) != kStamp) return {false, "no offline settings"};
  const uint8_t* info = offline_.data();
  if (offline_.size() < kInfoSize || Le32(info + 0x20) != kStamp) return {false, "no offline image"};
  uint32_t sum = 0;
  for (uint32_t off = 4; off < kInfoSize; off += 4) sum += Le32(info + off);
  if (sum != Le32(info) || Le32(info + 0x94) != mcu_.Word(header + 28) || Le32(info + 4) != mcu_.Word(header + 4))
    return {false, "no offline image"};

  // A run counts in the next erased word the header's bitmap marks.
  auto bump = [&](uint32_t bitmapAt, uint32_t pages) {
    const Counter c = ScanCounter(mcu_, area, bitmapAt, pages);
    if (c.next) mcu_.SetWord(c.next, c.value + 1);
  };
  auto fail = [&](const std::string& why) {
    bump(area.totalBitmapAt, kTotalPages);
    return OfflineRun{false, why};
  };
  const uint32_t limit = mcu_.Word(header + 32);
  // The 8051 chips: the adapter programs them by its own in-circuit commands.
  if (Le32(info + 8) == k8051Family || Le32(info + 8) == k8051QuavexFamily) {
    if (limit && ScanCounter(mcu_, area, kSuccessBitmapAt, kSuccessPages).value >= limit)
      return {false, "programming limit reached"};
    if (const std::string why = Run8051Image(info, StoredPasswordLocked(), header); !why.empty()) return fail(why);
    bump(area.totalBitmapAt, kTotalPages);
    bump(kSuccessBitmapAt, kSuccessPages);
    return {true, {}};
  }
  auto* chip = dynamic_cast<SimTarget*>(target_.get());
  if (!chip) return fail("no simulated chip");
  const ChipProfile& profile = chip->Profile();
  auto region = [&](const char* name) { return profile.FindRegion(name); };
  if (limit && ScanCounter(mcu_, area, kSuccessBitmapAt, kSuccessPages).value >= limit)
    return {false, "programming limit reached"};
  if (Le32(info + 8) == catalogue::GorzakImage::kFamily) {
    if (const std::string why = RunGorzakImage(*chip, info, StoredPasswordLocked()); !why.empty()) return fail(why);
    bump(area.totalBitmapAt, kTotalPages);
    bump(kSuccessBitmapAt, kSuccessPages);
    return {true, {}};
  }
  if (Le32(info + 8) == kWazrelFamily) {
    if (const std::string why = RunWazrelImage(*chip, info, header, StoredPasswordLocked()); !why.empty())
      return fail(why);
    bump(area.totalBitmapAt, kTotalPages);
    bump(kSuccessBitmapAt, kSuccessPages);
    return {true, {}};
  }

  // The parts are scrambled with the offline password the stored settings name.
  const std::string key = StoredPasswordLocked();
  const uint32_t family = Le32(info + 8);
  const uint32_t productId = Le32(info + 0x0C);
  const PravexGroup pravexGroup = PravexGroupOf(family, productId);
  const bool jozrek = family == kJozrekFamily || family == kKrivaxFamily;
  const bool tzM55 = family == kTzM55Family;
  const bool tz = family == kTzFamily || tzM55;
  const bool sylvex = IsSylvexGroup(family, productId) || pravexGroup != PravexGroup::None;
  // The key-code chips have no CONFIG words: the image carries none.
  const bool keyCode = catalogue::KeyCodeImage::IsFamily(family);
  // The Quzane parts are key-code chips with images of their own.
  const bool quzane = catalogue::QuzaneImage::IsQuzane(family, productId);
  // The voice chips' images (their chip type's code): APROM, the board's SPI
  // flash algorithm and data, the CONFIG words after the APROM's length.
  const bool voice = family == catalogue::ChipTypeCode("Klozar");
  const uint16_t options = Le16(info + 0x9A);
  const uint32_t seed = Le32(info + 0x160), time = Le32(info + 0x94);
  const ChipRegion* aprom = region("APROM");
  const ChipRegion* config = region("CONFIG");
  if (!aprom || (!config && !keyCode && !voice)) return fail("chip without APROM");

  // CONFIG words the image carries.
  std::vector<std::pair<uint32_t, uint32_t>> configWords;  // address, value
  if (keyCode) {
  } else if (voice) {
    // As many of the image's words as the chip's CONFIG area holds.
    using Voice = catalogue::VoiceImage;
    const uint32_t bytes = std::min(Le32(info + Voice::kConfigSizeAt), 4 * Voice::kConfigWords);
    for (uint32_t i = 0; config && i < bytes / 4 && 4 * i < config->size; ++i)
      configWords.push_back({config->base + 4 * i, Le32(info + Voice::kConfigAt + 4 * i)});
  } else if (jozrek) {
    const bool present = family == kJozrekFamily ? Le32(info + 360) != 0 : ((Le32(info + 412) >> 4) & 0xF) != 0;
    const uint32_t at = family == kJozrekFamily ? 396 : 416;
    if (present)
      for (uint32_t i = 0; i < 4; ++i) configWords.push_back({config->base + 4 * i, Le32(info + at + 4 * i)});
  } else if (sylvex) {
    // Bits 4 to 15 of the region word: CONFIG 0 to 11.
    const uint32_t mask = (Le32(info + 0x194) >> 4) & 0xFFF;
    for (uint32_t i = 0; i < 12; ++i)
      if (mask & (1u << i)) configWords.push_back({config->base + 4 * i, Le32(info + 0x198 + 4 * i)});
  } else if (tz) {
    // With the chip settings the control word carries its fixed bits: CONFIG 0,
    // 3 to 6 and 8 to 10, the protection words at +0x80 and, when asked, the
    // boundary word at +0x30 and the data-flash controller word at +0x38.
    const uint32_t control = Le32(info + 0x1B4);
    const uint32_t configBits = tzM55 ? kTzM55ConfigBits : 0x00707790u;
    if ((control & configBits) == configBits) {
      for (uint32_t i : {0u, 3u, 4u, 5u, 6u, 8u, 9u, 10u})
        configWords.push_back({config->base + 4 * i, Le32(info + 0x1BC + 4 * i)});
      for (uint32_t i = 0; i < 3; ++i) configWords.push_back({config->base + 0x80 + 4 * i, Le32(info + 0x1FC + 4 * i)});
      if (control & 0x10000u) configWords.push_back({config->base + 0x30, Le32(info + 0x1EC)});
      if (control & 0x40000u) configWords.push_back({config->base + 0x38, Le32(info + 0x1F4)});
    }
  } else if (family == kNyxarFamily) {
    if ((Le32(info + kNyxarConfigFlagsAt) & 0xFFu) != 0) {
      configWords.push_back({config->base, Le32(info + 0x1F4)});
      configWords.push_back({config->base + 0x20, Le32(info + 0x204)});
      configWords.push_back({config->base + 0x28, Le32(info + 0x208)});
    }
  } else if (Le32(info + 0x168) != 0) {
    const uint32_t words = family == kUzvarnFamily || family == kVizmarFamily || family == kFyndorFamily ? 4 : 2;
    for (uint32_t i = 0; i < words; ++i) configWords.push_back({config->base + 4 * i, Le32(info + 0x18C + 4 * i)});
  }
  // The data flash of a Tazren-group chip starts where CONFIG1 says.
  uint32_t dataFlashBase = 0xFFFFFFFFu;
  const bool nyxar = family == kNyxarFamily;
  if (!sylvex && !jozrek && !tz && !keyCode && !nyxar && !voice) {
    uint8_t c1[4] = {0xFF, 0xFF, 0xFF, 0xFF};
    chip->Read(config->base + 4, c1);
    dataFlashBase = configWords.size() >= 2 ? configWords[1].second : Le32(c1);
  }

  uint32_t address = kInfoSize + Le32(info + 0xAC) + Le32(info + 0xB0) + Le32(info + 0xB4) + Le32(info + 0xBC) +
                     Le32(info + 0xC0) + Le32(info + 0xC4);
  // The Rozvek and Yoxmer images carry a third algorithm (the external flash's) after the others.
  if (pravexGroup == PravexGroup::Rozvek || tzM55) address += Le32(info + 0xCC) + Le32(info + 0xD0) + Le32(info + 0xD4);
  std::vector<Job> jobs;
  const bool uzvarn = family == kUzvarnFamily;
  const bool drazmir = family == kDrazmirFamily;
  using Parts = std::span<const PlacedRegion>;
  const Parts table = voice                                 ? Parts(catalogue::VoiceImage::kParts)
                      : quzane                              ? Parts(catalogue::QuzaneImage::kParts)
                      : keyCode                             ? Parts(catalogue::KeyCodeImage::kParts)
                      : drazmir                             ? Parts(catalogue::DrazmirImage::kParts)
                      : family == kJozrekFamily             ? Parts(catalogue::JozrekImage::kParts)
                      : family == kKrivaxFamily             ? Parts(catalogue::KrivaxImage::kParts)
                      : tzM55                               ? Parts(catalogue::TzM55Image::kParts)
                      : tz                                  ? Parts(catalogue::TzImage::kParts)
                      : nyxar                               ? Parts(catalogue::NyxarImage::kParts)
                      : sylvex                              ? Parts(catalogue::SylvexGroupImage::kParts)
                      : uzvarn                              ? Parts(catalogue::UzvarnImage::kParts)
                      : family == kRexmolFamily             ? Parts(catalogue::RexmolImage::kParts)
                      : family == kWexlorFamily             ? Parts(catalogue::WexlorImage::kParts)
                      : IsExternalFlashTazrenFamily(family) ? Parts(catalogue::ExternalFlashTazrenImage::kParts)
                                                            : Parts(catalogue::TazrenImage::kParts);
  for (size_t i = 0; i < table.size(); ++i) {
    const PlacedRegion& p = table[i];
    const uint32_t length = p.sizesAt ? Le32(info + p.sizesAt) + Le32(info + p.sizesAt + 4) + Le32(info + p.sizesAt + 8)
                                      : Le32(info + p.lengthAt);
    if (length == 0) continue;
    if (uint64_t{address} + length > offline_.size()) return fail("image beyond the offline flash");
    if (!p.region && !p.fixedTarget) {
      address += length;
      continue;
    }
    Job job;
    job.bytes.assign(offline_.begin() + address, offline_.begin() + address + length);
    // A key-code image says per region (word 436) which it scrambled page by page.
    const uint32_t keyCodeBits = keyCode ? Le32(info + catalogue::KeyCodeImage::kMapBitsAt) : 0;
    const bool keyCodePageWise = (p.lengthAt == catalogue::KeyCodeImage::kFirst.lengthAt && (keyCodeBits & 0x10u)) ||
                                 (p.lengthAt == catalogue::KeyCodeImage::kDataFlash.lengthAt && (keyCodeBits & 0x40u));
    // A Quzane image marks each bank it cut into pieces by its own bit of
    // word 436 (bit 4 + the bank's place among the first four parts).
    const bool quzanePieces =
        quzane && i < 4 && ((Le32(info + catalogue::QuzaneImage::kMapBitsAt) >> (4 + i)) & 1u) != 0;
    const bool pageWise =
        quzane ? quzanePieces
               : (options & 0x40) && (keyCode ? keyCodePageWise : (sylvex || jozrek || tz || nyxar) && p.pageWise);
    if (pageWise && quzane) {
      // 256-byte pieces cut where the target address crosses a 256-byte step;
      // each piece's seed turns by its place in the image.
      constexpr uint32_t kPiece = catalogue::QuzaneImage::kPiece;
      const uint32_t target = Le32(info + p.startAt);
      for (uint32_t o = 0; o < length;) {
        const uint32_t n = std::min(kPiece - (target + o) % kPiece, length - o);
        const uint32_t k = ((address + o) / kPiece) % 4;
        Unscramble(seed + k + ((time >> (8 * k)) & 0xFF), job.bytes.data() + o, n, key);
        o += n;
      }
    } else if (pageWise) {
      const uint32_t page = jozrek ? kJozrekPage : aprom->pageSize;
      for (uint32_t o = 0; o < length; o += page) {
        const uint32_t k = ((address + o) / page) % 4;
        Unscramble(seed + k + ((time >> (8 * k)) & 0xFF), job.bytes.data() + o, std::min(page, length - o), key);
      }
    } else {
      Unscramble(seed, job.bytes.data(), length, key);
    }
    if (p.fixedTarget) {
      job.target = p.fixedTarget;
    } else if (p.startAt) {
      job.target = Le32(info + p.startAt);
      if (pravexGroup != PravexGroup::None && p.startAt == catalogue::SylvexGroupImage::kDataFlash.startAt)
        job.target &= kPravexGroupStartMask;
      if (sylvex && p.startAt == kDataFlashInApromStartAt && job.target == 0) {
        job.target = chip->DataFlash().first;
        if (chip->DataFlash().second == 0) return fail("chip without a data flash");
      }
    } else if (std::strcmp(p.region, "DATAFLASH") == 0) {
      job.target = dataFlashBase;
    } else if (std::strcmp(p.region, kExternalRegion) == 0) {
      if (!chip->ExternalFlash()) return fail("chip without an external flash");
      job.external = true;
      job.target = 0;
    } else if (std::strcmp(p.region, kInfoBlockRegion) == 0) {
      // The last bytes of the region the CONFIG0 the chip boots with names: APROM
      // (ending where a data flash inside it starts) with bit 7 set, else LDROM.
      uint8_t c0[4] = {0xFF, 0xFF, 0xFF, 0xFF};
      chip->Read(config->base, c0);
      const uint32_t config0 = configWords.empty() ? Le32(c0) : configWords[0].second;
      const ChipRegion* boot = region((config0 & 0x80u) ? "APROM" : "LDROM");
      if (!boot || boot->size < kUzvarnInfoBlockSize) return fail("chip without a boot region");
      uint32_t end = boot->base + boot->size;
      if (boot == aprom && dataFlashBase > boot->base && dataFlashBase < end) end = dataFlashBase;
      job.target = end - kUzvarnInfoBlockSize;
    } else {
      const ChipRegion* r = region(p.region);
      if (!r) return fail(std::string("chip without ") + p.region);
      job.target = r->base;
    }
    const bool apromOfDrazmir = drazmir && p.lengthAt == catalogue::DrazmirImage::kAprom.lengthAt;
    const uint32_t crc = apromOfDrazmir ? PaddedCrc(job.bytes, kDrazmirPage) : 0;
    if (nyxar) job.crcSlot = NyxarCrcSlot(p.lengthAt);
    jobs.push_back(std::move(job));
    address += length;
    if (apromOfDrazmir && uint64_t{address} + 4 <= offline_.size()) {
      uint8_t word[4];
      std::copy_n(offline_.begin() + address, 4, word);
      Unscramble(seed, word, 4, key);
      if (Le32(word) == crc) address += 4;
    }
  }

  if (family == kJozrekFamily && Le32(info + kJozrekBootRomAt) != kJozrekNewBootRom) {
    const uint32_t length = Le32(info + kJozrekInfoLengthAt);
    if (length) {
      if (uint64_t{address} + length > offline_.size()) return fail("image beyond the offline flash");
      // The secure APROM ends at the boundary: the one the image sets, or for a
      // partial erase the one the chip keeps; none, the whole flash is secure.
      uint32_t end = aprom->base + aprom->size;
      const uint32_t newBase = Le32(info + kJozrekNewBaseAt);
      if (!(options & 0x10)) {
        if ((options & 0x20) && newBase) end = newBase;
      } else if (profile.secureBoundaryWord) {
        uint8_t w[4];
        if (chip->Read(profile.secureBoundaryWord, w) && Le32(w) != 0xFFFFFFFFu) end = Le32(w);
      }
      Job job;
      job.target = end - length;
      job.bytes.assign(offline_.begin() + address, offline_.begin() + address + length);
      Unscramble(seed, job.bytes.data(), length, key);
      jobs.push_back(std::move(job));
      address += length;
    }
  }

  // The Jozrek security parts behind the information block; the KPROM record waits.
  std::optional<Job> kprom;
  if (family == kJozrekFamily) {
    const uint32_t keyOtp = Le32(info + kJozrekKeyOtpAt);
    const ChipRegion* otp = region("OTP");
    const ChipRegion* kpromRegion = region("KPROM");
    const struct {
      uint32_t length;
      uint32_t target;
      bool last;
    } parts[] = {{keyOtp & 0xFFu, kJozrekSecureKey, false},
                 {keyOtp >> 8, otp ? otp->base : 0, false},
                 {Le32(info + kJozrekKpromAt), kpromRegion ? kpromRegion->base : 0, true}};
    for (const auto& part : parts) {
      if (part.length == 0) continue;
      if (uint64_t{address} + part.length > offline_.size()) return fail("image beyond the offline flash");
      if (part.target == 0) return fail("chip without the image's security area");
      Job job;
      job.target = part.target;
      job.bytes.assign(offline_.begin() + address, offline_.begin() + address + part.length);
      Unscramble(seed, job.bytes.data(), part.length, key);
      address += part.length;
      if (part.last)
        kprom = std::move(job);
      else
        jobs.push_back(std::move(job));
    }
  }

  // A Rozvek image's board flash follows its regions; it goes to its offset in
  // the SPI window, written before anything on the chip.
  if (pravexGroup == PravexGroup::Rozvek && Le32(info + 0x1E8) != 0) {
    const uint32_t length = Le32(info + 0x1E8), offset = Le32(info + 0x1E4);
    if (uint64_t{address} + length > offline_.size()) return fail("image beyond the offline flash");
    std::vector<uint8_t> bytes(offline_.begin() + address, offline_.begin() + address + length);
    Unscramble(seed, bytes.data(), length, key);
    address += length;
    const auto spi = chip->ExternalFlash();
    if (!spi || !spi->Erase(offset, length) || !spi->Program(offset, bytes)) return fail("SPI flash failed");
    if (spi->Read(offset, length) != bytes) return fail("SPI flash verify failed");
  }

  // A Krivax chip's debug protection locks its sides at each power-on: the
  // adapter opens them with the passwords its record keeps before it touches
  // the chip (a side the passwords do not open refuses its writes below).
  const uint32_t krivaxArea = header + kKrivaxAreaAt[config_.generation];
  if (family == kKrivaxFamily) {
    const uint32_t at = krivaxArea + kKrivaxDpmFlags;
    const uint32_t flags = mcu_.Word(at);
    auto password = [&](uint32_t from) {
      return std::array<uint32_t, 4>{mcu_.Word(from), mcu_.Word(from + 4), mcu_.Word(from + 8), mcu_.Word(from + 12)};
    };
    if (flags != 0xFFFFFFFFu) {
      if (flags & kDpmNsOpened) OpenDpmSide(*chip, kDpmNonSecureSide, password(krivaxArea + kKrivaxCurrentDpmns));
      if (flags & kDpmSecureOpened) OpenDpmSide(*chip, kDpmSecureSide, password(krivaxArea + kKrivaxCurrentDpms));
    }
    // The active execute-only regions the image changes go whole, with their
    // records, before the new code is written into their pages.
    const uint32_t changed = (Le32(info + kKrivaxRegionFlagsAt) >> 8) & 0xFu;
    for (uint32_t i = 0; i < 4; ++i)
      if (changed & (1u << i)) chip->EraseXomRegionForAdapter(i);
  }

  // A chip of the Yoxmer design whose debug protection the connect opened is
  // opened by the adapter with the same passwords before it is touched.
  const uint32_t lockAt = header + link::proto::mcu::OfflinePasswordOffset(config_.generation) +
                          link::proto::mcu::kOfflinePasswordBytes + 16 + (config_.generation == 0 ? 4 : 8);
  if (tzM55) {
    const uint32_t opened = mcu_.Word(lockAt + kTzM55Opened);
    auto password = [&](uint32_t from) {
      return std::array<uint32_t, 4>{mcu_.Word(from), mcu_.Word(from + 4), mcu_.Word(from + 8), mcu_.Word(from + 12)};
    };
    if (opened != 0xFFFFFFFFu) {
      if (opened & kDpmNsOpened) OpenDpmSide(*chip, kDpmNonSecureSide, password(lockAt + kTzM55OpenedDpmns));
      if (opened & kDpmSecureOpened) OpenDpmSide(*chip, kDpmSecureSide, password(lockAt + kTzM55OpenedDpms));
    }
  }

  // A Yoxmer image's SPIM bytes follow its OTP bytes. They go to their offset
  // in the device as the chip's SPIM cipher writes them: each byte inside a
  // region the image's control word turns on (the first such region) ciphered
  // with that region's record from the settings block.
  if (tzM55 && Le32(info + kTzM55SpimLengthAt) != 0) {
    const uint32_t length = Le32(info + kTzM55SpimLengthAt), offset = Le32(info + kTzM55SpimOffsetAt);
    if (uint64_t{address} + length > offline_.size()) return fail("image beyond the offline flash");
    std::vector<uint8_t> bytes(offline_.begin() + address, offline_.begin() + address + length);
    Unscramble(seed, bytes.data(), length, key);
    address += length;
    const uint32_t control = Le32(info + kTzM55OtfcControlAt);
    std::vector<OtfcRegion> regions;
    for (uint32_t n = 0; n < 4; ++n) {
      if (!(control & (1u << (8 * n)))) continue;
      const uint32_t at = lockAt + kTzM55OtfcRecords + 40 * n;
      OtfcRegion r;
      r.start = mcu_.Word(at);
      r.end = r.start + mcu_.Word(at + 4);
      for (uint32_t k = 0; k < 4; ++k) r.key[k] = mcu_.Word(at + 8 + 4 * k);
      r.scrambleKey = mcu_.Word(at + 24);
      for (uint32_t k = 0; k < 3; ++k) r.nonce[k] = mcu_.Word(at + 28 + 4 * k);
      r.scramble = (control >> (8 * n)) & 4u;
      regions.push_back(r);
    }
    for (uint32_t i = 0; i < length; ++i)
      for (const OtfcRegion& r : regions)
        if (offset + i >= r.start && offset + i < r.end) {
          bytes[i] ^= OtfcMask(r, offset + i);
          break;
        }
    const auto spim = chip->ExternalFlash();
    if (!spim || !spim->Erase(offset, length) || !spim->Program(offset, bytes)) return fail("SPIM device failed");
    if (spim->Read(offset, length) != bytes) return fail("SPIM device verify failed");
  }

  // A Jozrek image that leaves the chip's KPROM in place opens it with the key
  // the adapter's record keeps behind the password.
  if (family == kJozrekFamily && (options & 0x10)) {
    const uint32_t at =
        header + link::proto::mcu::OfflinePasswordOffset(config_.generation) + link::proto::mcu::kOfflinePasswordBytes;
    if (!chip->GiveKpromKey({mcu_.Word(at), mcu_.Word(at + 4), mcu_.Word(at + 8)})) return fail("KPROM key not taken");
  }

  // The Quzane chips have no whole-chip erase: their pages go one by one.
  const bool fullErase = quzane                                                      ? false
                         : sylvex && pravexGroup != PravexGroup::PravexTrezmo && !tz ? (options & 0x400) != 0
                                                                                     : (options & 0x10) == 0;
  if (fullErase) {
    chip->EraseChip({});
    // Flash the chip's erase leaves alone goes page by page where the image writes.
    for (const Job& j : jobs)
      for (const std::string& name : profile.chipEraseKeeps) {
        const ChipRegion* kept = region(name.c_str());
        // The EEPROM emulation takes its bytes in place.
        if (j.external || !kept || kept->kind == RegionKind::Eeprom || j.target < kept->base ||
            j.target - kept->base >= kept->size)
          continue;
        const uint32_t page = kept->pageSize ? kept->pageSize : 512;
        const uint32_t begin = j.target & ~(page - 1);
        const uint32_t end = (j.target + static_cast<uint32_t>(j.bytes.size()) + page - 1) & ~(page - 1);
        if (!chip->EraseRange(begin, end - begin)) return fail("erase failed");
      }
  } else {
    // The EEPROM emulation takes its bytes in place: it has no pages to erase.
    const ChipRegion* eeprom = region("EEPROM");
    auto inEeprom = [&](const Job& j) {
      return eeprom && j.target >= eeprom->base && uint64_t{j.target} + j.bytes.size() <= eeprom->base + eeprom->size;
    };
    // One-time words are written where they are still erased, never erased.
    auto inOtp = [&](const Job& j) {
      for (const char* name : {"OTP", "OTP_OPTION", "OTP_KEY"}) {
        const ChipRegion* otp = region(name);
        if (otp && j.target >= otp->base && uint64_t{j.target} + j.bytes.size() <= otp->base + otp->size) return true;
      }
      return false;
    };
    for (const Job& j : jobs) {
      if (inEeprom(j) || inOtp(j) || j.external) continue;
      const uint32_t page = aprom->pageSize ? aprom->pageSize : 512;
      const uint32_t begin = j.target & ~(page - 1);
      const uint32_t end = (j.target + static_cast<uint32_t>(j.bytes.size()) + page - 1) & ~(page - 1);
      if (!chip->EraseRange(begin, end - begin)) return fail("erase failed");
    }
  }
  // A Krivax chip scrambles its data flash with the image's key: the adapter
  // switches the scrambler on before the data, as the online program does; it
  // stays on until the reset, so the verify reads the data as written.
  if (family == kKrivaxFamily) {
    const uint32_t scramblingKey = mcu_.Word(krivaxArea + kKrivaxScramblingKey);
    if (scramblingKey != 0 && scramblingKey != 0xFFFFFFFFu) {
      if (!chip->Write(kKrivaxScrambleKey, LeBytes(scramblingKey)) || !chip->Write(kKrivaxScrambleControl, LeBytes(1)))
        return fail("data scrambling refused");
    }
  }
  // The external flash's sectors are erased whatever the chip's erase was.
  for (const Job& j : jobs)
    if (j.external && !chip->ExternalFlash()->Erase(j.target, static_cast<uint32_t>(j.bytes.size())))
      return fail("external flash erase failed");
  // A Nyxar image holds the secure data flash as the chip's scrambler stores
  // it: the adapter writes every part as it stands, the scrambler off.
  if (nyxar && profile.dataScrambler && !chip->Write(profile.dataScrambler, LeBytes(0)))
    return fail("data scrambler not reached");
  for (const Job& j : jobs) {
    const bool written =
        j.external ? chip->ExternalFlash()->Program(j.target, j.bytes) : chip->Program(j.target, j.bytes);
    if (!written) return fail("program failed");
  }
  // The Nyxar CONFIG words share their page: it is erased before them unless
  // the whole chip was.
  if (nyxar && !configWords.empty() && !fullErase) {
    const uint32_t page = config->pageSize ? config->pageSize : aprom->pageSize;
    if (!chip->EraseRange(config->base & ~(page - 1), page)) return fail("erase failed");
  }
  for (const auto& [at, value] : configWords) {
    if (!chip->Program(at, LeBytes(value))) return fail("CONFIG failed");
  }
  if (family == kKrivaxFamily)
    if (const std::string why = RunKrivaxBoundaryWord(*chip, info); !why.empty()) return fail(why);
  for (const Job& j : jobs) {
    std::vector<uint8_t> back(j.bytes.size());
    if (j.external) back = chip->ExternalFlash()->Read(j.target, static_cast<uint32_t>(j.bytes.size()));
    if ((!j.external && !chip->Read(j.target, back)) || back != j.bytes) return fail("verify failed");
  }
  if (nyxar)
    if (const std::string why = CheckNyxarCrcs(*chip, mcu_, config_.generation, info, header, jobs); !why.empty())
      return fail(why);
  // A Quzane record's option word is the life-cycle stage the adapter sets
  // once everything is written and checked (all ones: none).
  if (quzane) {
    const uint32_t stage = mcu_.Word(header + (config_.generation == 0 ? 240u : config_.generation == 1 ? 580u : 964u));
    if (stage != 0xFFFFFFFFu &&
        !chip->Write(catalogue::kQuzanePlmUpdateRegister, LeBytes(catalogue::kQuzanePlmWriteKey << 16 | stage)))
      return fail("PLM update refused");
  }
  // The KPROM record last: its keys guard what was written before. The chip
  // shows no key back; that it takes the record's key tells it holds it.
  if (kprom) {
    if (!fullErase && !chip->EraseRange(kprom->target & ~(kJozrekPage - 1), kJozrekPage)) return fail("erase failed");
    if (!chip->Program(kprom->target, kprom->bytes)) return fail("program failed");
    if (!chip->GiveKpromKey({Le32(&kprom->bytes[0]), Le32(&kprom->bytes[4]), Le32(&kprom->bytes[8])}))
      return fail("KPROM record not taken");
  }
  // The Krivax key store's slots, each record {flags, slot word, key words}.
  if (family == kKrivaxFamily) {
    const uint32_t words = header + kKeyEntriesAt[config_.generation];
    const uint32_t keys = top - kKeyBlockPages * layout.pageSize;
    for (uint32_t n = 0; n < kKeySlots; ++n) {
      const uint32_t slotWord = mcu_.Word(words + 4 * n);
      if (slotWord == 0xFFFFFFFFu) continue;
      std::array<uint32_t, 10> record{};
      record[1] = slotWord;
      for (uint32_t w = 0; w < 8; ++w) record[2 + w] = mcu_.Word(keys + 32 * n + 4 * w);
      if (!chip->StoreKey(record)) return fail("key store refused its record");
    }
  }
  if (IsHozmar(family, productId)) {
    const uint32_t entries = header + kKeyEntriesAt[config_.generation];
    const uint32_t keyBlock = top - kKeyBlockPages * layout.pageSize;
    for (uint32_t i = 0; i < 8; ++i) {
      const uint32_t entry = mcu_.Word(entries + 4 * i);
      if (entry == 0xFFFFFFFFu) break;
      const uint32_t slot = (entry >> 20) & 0x1Fu;
      if (32 * (slot + 1) > kKeyBlockBytes) return fail("key entry beyond the key block");
      std::array<uint32_t, 10> request{Le32(info + kKeyEnableAt), entry};
      for (uint32_t k = 0; k < 8; ++k) request[2 + k] = mcu_.Word(keyBlock + 32 * slot + 4 * k);
      if (!chip->StoreKey(request)) return fail("key store refused the key");
    }
  }
  // The serial number goes in last: its page is read, erased and written back
  // with the number in it, the page as word 40 names it. A word that names no
  // page carries the number's place alone (a voice image, the families whose
  // images give the plain address): the chip's flash that holds the place
  // gives the page, as the adapter knows the chips it programs.
  namespace mcu = link::proto::mcu;
  const uint32_t snPlace = Le32(info + kSnPlaceAt);
  const bool plainPlace = voice || (snPlace >> mcu::kSnPageShift) == 0;
  auto pageHolding = [&](uint32_t at) -> uint32_t {
    for (const ChipRegion& r : chip->Profile().regions)
      if (r.kind == RegionKind::Flash && r.pageSize && at >= r.base && at - r.base < r.size) return r.pageSize;
    return 0;
  };
  const uint32_t snPage = voice        ? (aprom->pageSize ? aprom->pageSize : 512u)
                          : plainPlace ? pageHolding(snPlace)
                                       : mcu::SnPageSize(snPlace >> mcu::kSnPageShift);
  if ((options & kOfflineSerialNumber) && snPage != 0) {
    const uint32_t page = snPage, at = plainPlace ? snPlace : snPlace & mcu::kSnAddressMask;
    const uint32_t begin = at & ~(page - 1), within = at - begin;
    if (within + 4 > page) return fail("serial number across two pages");
    const uint32_t number = Le32(info + kSnStartAt) + ScanCounter(mcu_, area, kSuccessBitmapAt, kSuccessPages).value;
    std::vector<uint8_t> bytes(page);
    if (!chip->Read(begin, bytes)) return fail("serial-number page not read");
    for (uint32_t b = 0; b < 4; ++b) bytes[within + b] = static_cast<uint8_t>(number >> (8 * b));
    if (!chip->EraseRange(begin, page) || !chip->Program(begin, bytes)) return fail("serial number not written");
  }
  // A Kezrel image gives each chip the key code its settings block carries
  // (a flag word of 1, then the four words); the chip takes it at the reset
  // the image asks for.
  if (keyCode && !quzane) {
    constexpr uint32_t kKeyCodeSettingAt[] = {168, 508, 892};
    const uint32_t at = header + kKeyCodeSettingAt[std::min(config_.generation, 2)];
    if (mcu_.Word(at) == 1u) {
      const std::array<uint32_t, 4> words{mcu_.Word(at + 4), mcu_.Word(at + 8), mcu_.Word(at + 12), mcu_.Word(at + 16)};
      if (!chip->ProgramKeyCodeSetting(words)) return fail("key-code setting refused");
    }
    if (options & kOfflineResetAfter) chip->ResetChip(false);
  }
  // The Yoxmer design's chips take their security requests through the
  // algorithm's request blocks, which this adapter does not run.
  if (tz && !tzM55)
    if (const std::string why = RunTzSecurityParts(*chip, info, header); !why.empty()) return fail(why);
  if (tzM55)
    if (const std::string why =
            RunTzM55SecurityParts(*chip, info, lockAt, top - kKeyBlockPages * layout.pageSize, !configWords.empty());
        !why.empty())
      return fail(why);
  if (family == kKrivaxFamily)
    if (const std::string why = RunKrivaxSecurityParts(*chip, info, krivaxArea, (options & kOfflineResetAfter) != 0);
        !why.empty())
      return fail(why);
  bump(area.totalBitmapAt, kTotalPages);
  bump(kSuccessBitmapAt, kSuccessPages);
  return {true, {}};
}

std::string SimAdapter::Run8051Image(const uint8_t* info, const std::string& key, uint32_t header) {
  Chip8051& chip = chip8051_;
  const uint16_t options = Le16(info + 0x9A);
  const uint32_t seed = Le32(info + 0x160);
  const bool quavex = Le32(info + 8) == k8051QuavexFamily;
  enum class Target { Aprom, Data, Ldrom, Sprom };
  struct Section {
    uint32_t length;
    Target target;
  };
  // Image order: SPROM, LDROM, APROM; the Quavex chips' APROM, data flash, LDROM.
  std::vector<Section> sections;
  if (quavex)
    sections = {{Le32(info + k8051ApromLengthAt), Target::Aprom},
                {Le32(info + k8051DataLengthAt), Target::Data},
                {Le32(info + k8051LdromLengthAt), Target::Ldrom}};
  else
    sections = {{Le32(info + k8051SpromLengthAt), Target::Sprom},
                {Le32(info + k8051LdromLengthAt), Target::Ldrom},
                {Le32(info + k8051ApromLengthAt), Target::Aprom}};
  uint64_t address = kInfoSize;
  for (const Section& s : sections) address += s.length;
  if (address > offline_.size()) return "image beyond the offline flash";
  const bool pagesOnly = (options & k8051PartialErase) != 0;
  const bool withConfig = Le32(info + k8051ConfigBytesAt) != 0;
  const uint32_t configSize = quavex ? 4 : 8;
  // Programming mode, left again on every path.
  chip.Reset(0, 5, 0);
  chip.Reset(5, 5, 0);
  struct Leave {
    Chip8051& chip;
    ~Leave() {
      chip.Reset(6, 5, 0);
      chip.Reset(0, 4, 1);
    }
  } leave{chip};
  if (!chip.InProgrammingMode()) return "chip not in programming mode";
  if (!pagesOnly) chip.EraseAll();
  // The CONFIG bytes first: they place the LDROM and data flash the image writes.
  if (withConfig) {
    std::vector<uint8_t> config(configSize);
    for (uint32_t i = 0; i < configSize; ++i) config[i] = info[k8051ConfigAt + i];
    if (pagesOnly && !chip.Erase(Chip8051::kConfigBase, configSize)) return "CONFIG not erased";
    if (!chip.Program(Chip8051::kConfigBase, config)) return "CONFIG not written";
  }
  const uint32_t apromAt = Le32(info + k8051ApromOffsetAt);
  address = kInfoSize;
  for (const Section& s : sections) {
    if (s.length == 0) continue;
    std::vector<uint8_t> bytes(offline_.begin() + address, offline_.begin() + address + s.length);
    Unscramble(seed, bytes.data(), bytes.size(), key);
    address += s.length;
    uint32_t target = apromAt;
    if (s.target == Target::Sprom) target = Le32(info + k8051SpromAddressAt);
    if (s.target == Target::Ldrom) target = chip.LdromBase();
    if (s.target == Target::Data) {
      const auto [base, size] = chip.DataFlash();
      if (s.length > size) return "data-flash image beyond the chip's data flash";
      target = base;
    }
    if (s.target == Target::Ldrom && s.length > chip.LdromSize()) return "LDROM image beyond the chip's LDROM";
    if (s.target == Target::Sprom) {
      chip.Reset(6, 5, 0);
      chip.Reset(5, 5, 1);
      if (!chip.InSpromMode()) return "chip without a SPROM";
    }
    if (pagesOnly && !chip.Erase(target, s.length)) return "erase failed";
    if (!chip.Program(target, bytes)) return "program failed";
    if (s.target == Target::Sprom) {
      chip.Reset(6, 5, 0);
      chip.Reset(5, 5, 0);
    }
  }
  // The APROM's CRC-8 as the chip computes it over the image's whole 256-byte
  // units, against the one the image was built with: on a part that has the
  // check, for an image that carries an APROM.
  const uint32_t apromLength = Le32(info + k8051ApromLengthAt);
  if ((options & k8051Crc8) && !quavex && chip.HasCrc8Check() && apromLength) {
    const uint32_t units = (apromLength + 255) & ~255u;
    const std::optional<uint8_t> crc = chip.Crc8(apromAt, units);
    const uint32_t expected = mcu_.Word(header + k8051Crc8At[std::clamp(config_.generation, 0, 2)]);
    if (!crc || *crc != (expected & 0xFFu)) return "CRC-8 mismatch";
  }
  // The serial number last: its page read, erased and written back with the
  // number (the start plus the runs that went well) in it.
  if (options & k8051SerialNumber) {
    // A block of the largest page: whole pages of either page size.
    const uint32_t at = Le32(info + 0xA0), page = 256;
    const uint32_t begin = at - at % page;
    if (at - begin + 4 > page) return "serial number across two pages";
    const uint32_t number =
        Le32(info + 0x9C) + ScanCounter(mcu_, kAreas[config_.generation], kSuccessBitmapAt, kSuccessPages).value;
    std::vector<uint8_t> bytes(page);
    if (!chip.Read(begin, bytes)) return "serial-number page not read";
    for (uint32_t b = 0; b < 4; ++b) bytes[at - begin + b] = static_cast<uint8_t>(number >> (8 * b));
    if (!chip.Erase(begin, page) || !chip.Program(begin, bytes)) return "serial number not written";
  }
  // The custom serial number: each byte the chip's unique-id byte through the
  // formula, page by page; a page is read, erased and written back whole, so
  // nothing else of it is lost.
  if (options & k8051CustomSn) {
    uint8_t uid[12];
    for (uint32_t w = 0; w < 3; ++w) {
      const std::optional<uint32_t> word = chip.Id(256 + 4 * w);
      if (!word) return "unique id not read";
      for (uint32_t b = 0; b < 4; ++b) uid[4 * w + b] = static_cast<uint8_t>(*word >> (8 * b));
    }
    const uint32_t ops = Le32(info + k8051SnOperatorsAt), operands = Le32(info + k8051SnOperandsAt);
    auto value = [&](uint32_t index) {
      uint8_t v = uid[index];
      for (uint32_t j = 0; j < 3; ++j) {
        const uint8_t op = static_cast<uint8_t>(ops >> (8 * j)), x = static_cast<uint8_t>(operands >> (8 * j));
        v = static_cast<uint8_t>(op == 0 ? v + x : op == 1 ? v - x : op == 2 ? v | x : op == 3 ? v & x : v ^ x);
      }
      return v;
    };
    const uint32_t page = chip.PageSize();
    for (uint32_t s = 0; s < k8051SnEntries && info[k8051SnPageCountsAt + s] != 0;) {
      const uint32_t count = std::min<uint32_t>(info[k8051SnPageCountsAt + s], k8051SnEntries - s);
      const uint32_t first = Le16(info + k8051SnAddressesAt + 2 * s), begin = first - first % page;
      std::vector<uint8_t> bytes(page);
      if (!chip.Read(begin, bytes)) return "custom serial-number page not read";
      for (uint32_t n = s; n < s + count; ++n) {
        const uint32_t index = info[k8051SnIndicesAt + n] & 0x0Fu, at = Le16(info + k8051SnAddressesAt + 2 * n);
        if (index >= 12 || at - begin >= page) return "custom serial-number entry out of its page";
        bytes[at - begin] = value(index);
      }
      if (!chip.Erase(begin, page) || !chip.Program(begin, bytes)) return "custom serial number not written";
      s += count;
    }
  }
  return {};
}

std::string SimAdapter::RunWazrelImage(SimTarget& chip, const uint8_t* info, uint32_t header, const std::string& key) {
  const std::shared_ptr<quillon::sim::SpiFlash> board = chip.ExternalFlash();
  if (!board) return "chip without its board flash";
  const uint16_t options = Le16(info + 0x9A);
  const uint32_t seed = Le32(info + 0x160);
  const uint32_t codeLength = Le32(info + kWazrelCodeLengthAt), dataLength = Le32(info + kWazrelDataLengthAt);
  const uint32_t dataBase = Le32(info + kWazrelDataBaseAt);
  const uint32_t codeSpan = codeLength ? std::max(codeLength, kWazrelBootBlock) : 0;
  const uint32_t start = kInfoSize + Le32(info + 0xAC) + Le32(info + 0xB0) + Le32(info + 0xB4) + Le32(info + 0xBC) +
                         Le32(info + 0xC0) + Le32(info + 0xC4);
  if (uint64_t{start} + codeSpan + dataLength > offline_.size()) return "image beyond the offline flash";
  const uint32_t flashSize = static_cast<uint32_t>(board->Contents().size());
  if (uint64_t{codeSpan} > flashSize || uint64_t{dataBase} + dataLength > flashSize)
    return "image beyond the board flash";
  auto part = [&](uint32_t at, uint32_t length) {
    std::vector<uint8_t> bytes(offline_.begin() + at, offline_.begin() + at + length);
    Unscramble(seed, bytes.data(), bytes.size(), key);
    return bytes;
  };
  // The chip in its programming mode, its cipher's session undecided.
  chip.ResetChip(false);
  if (options & kWazrelPartialErase) {
    if (codeSpan && !board->Erase(0, codeSpan)) return "code area not erased";
    if (dataLength && !board->Erase(dataBase, dataLength)) return "data area not erased";
  } else {
    board->EraseAll();
  }
  // The MTP request the image asks for: its key words from the settings block.
  if (const uint32_t mode = Le32(info + kWazrelMtpModeAt); mode != 0) {
    const uint32_t keyAt =
        header + link::proto::mcu::OfflinePasswordOffset(config_.generation) + link::proto::mcu::kOfflinePasswordBytes;
    std::array<uint32_t, 10> words{};
    for (uint32_t i = 0; i < 4; ++i) words[i] = mcu_.Word(keyAt + 4 * i);
    for (uint32_t i = 0; i < 4; ++i) words[4 + i] = Le32(info + kWazrelMtpFurtherAt + 4 * i);
    words[8] = Le32(info + kWazrelMtpOptionAt);
    words[9] = Le32(info + kWazrelMtpConstantAt);
    const std::optional<uint32_t> status = chip.MtpRequest(words, mode);
    if (!status) return "MTP request refused";
    // As a programming run reads the status: a failed key write, a lock that did
    // not take, or no valid key after the request fails the chip.
    if ((mode & MtpKeyArea::kModeWrite) && (*status & MtpKeyArea::kWriteFailed)) return "Failed to program MTP!";
    if ((mode & MtpKeyArea::kModeLock) && !(*status & MtpKeyArea::kLocked)) return "Failed to lock MTP!";
    if (!(*status & (MtpKeyArea::kKeyValid | MtpKeyArea::kKeyLoaded))) return "Failed to load MTP!";
  }
  // With the cipher disabled a read comes first: the writes that follow go plain.
  if (Le32(info + kWazrelCipherAt) & 1u) {
    uint8_t first[4];
    if (!chip.ReadExternal(0, first)) return "board flash not read";
  }
  if (codeLength && !chip.ProgramExternal(0, part(start, codeLength))) return "code area not written";
  if (dataLength && !chip.ProgramExternal(dataBase, part(start + codeSpan, dataLength))) return "data area not written";
  // The serial number last, into its 4 KiB page read back, erased and written again.
  if (options & kOfflineSerialNumber) {
    const uint32_t at = Le32(info + kSnPlaceAt) & link::proto::mcu::kSnAddressMask, begin = at - at % kWazrelSnPage;
    if (at - begin + 4 > kWazrelSnPage) return "serial number across two pages";
    if (uint64_t{begin} + kWazrelSnPage > flashSize) return "serial number beyond the board flash";
    const uint32_t number =
        Le32(info + kSnStartAt) + ScanCounter(mcu_, kAreas[config_.generation], kSuccessBitmapAt, kSuccessPages).value;
    std::vector<uint8_t> page(kWazrelSnPage);
    if (!chip.ReadExternal(begin, page)) return "serial-number page not read";
    for (uint32_t b = 0; b < 4; ++b) page[at - begin + b] = static_cast<uint8_t>(number >> (8 * b));
    if (!board->Erase(begin, kWazrelSnPage) || !chip.ProgramExternal(begin, page)) return "serial number not written";
  }
  return {};
}

std::string SimAdapter::RunGorzakImage(SimTarget& chip, const uint8_t* info, const std::string& key) {
  using Gz = catalogue::GorzakImage;
  const uint32_t seed = Le32(info + 0x160);
  uint32_t address = kInfoSize + Le32(info + 0xAC) + Le32(info + 0xB0) + Le32(info + 0xB4) + Le32(info + 0xBC) +
                     Le32(info + 0xC0) + Le32(info + 0xC4);
  std::optional<std::vector<uint8_t>> secureKey, board;
  for (const PlacedRegion& p : Gz::kParts) {
    const uint32_t length = p.sizesAt ? Le32(info + p.sizesAt) + Le32(info + p.sizesAt + 4) + Le32(info + p.sizesAt + 8)
                                      : Le32(info + p.lengthAt);
    if (length == 0) continue;
    if (uint64_t{address} + length > offline_.size()) return "image beyond the offline flash";
    if (p.region || p.fixedTarget) {
      std::vector<uint8_t> bytes(offline_.begin() + address, offline_.begin() + address + length);
      Unscramble(seed, bytes.data(), bytes.size(), key);
      (p.fixedTarget ? secureKey : board) = std::move(bytes);
    }
    address += length;
  }
  // The board flash first: its sectors erased, the image written from its start.
  if (board) {
    const std::shared_ptr<quillon::sim::SpiFlash> flash = chip.ExternalFlash();
    if (!flash) return "chip without an external flash";
    const uint32_t n = static_cast<uint32_t>(board->size());
    if (!flash->Erase(0, n) || !flash->Program(0, *board)) return "external flash failed";
    if (flash->Read(0, n) != *board) return "verify failed";
  }
  // The CONFIG set goes to the first erased slot; the slot below is retired.
  // A chip with no slot left takes none.
  if (Le32(info + Gz::kConfigSizeAt) != 0) {
    std::optional<uint32_t> free;
    for (uint32_t i = 0; i < Gz::kSlots && !free; ++i) {
      std::vector<uint8_t> slot(Gz::kSlotSize);
      if (!chip.Read(Gz::kSlotBase + Gz::kSlotSize * i, slot)) return "CONFIG slots not read";
      if (std::all_of(slot.begin(), slot.end(), [](uint8_t b) { return b == 0xFF; }))
        free = Gz::kSlotBase + Gz::kSlotSize * i;
    }
    if (!free) return "The config programming count exceeded!";
    const std::vector<uint8_t> record(info + Gz::kConfigRecordAt, info + Gz::kConfigRecordAt + Gz::kSlotSize);
    if (!chip.Program(*free, record)) return "CONFIG failed";
    if (*free > Gz::kSlotBase && !chip.Program(*free - Gz::kSlotSize, std::vector<uint8_t>(4, 0)))
      return "CONFIG slot not retired";
    std::vector<uint8_t> back(Gz::kSlotSize);
    if (!chip.Read(*free, back) || back != record) return "verify failed";
  }
  if (secureKey) {
    if (!chip.Program(Gz::kSecureKey.fixedTarget, *secureKey)) return "secure key failed";
    std::vector<uint8_t> back(secureKey->size());
    if (!chip.Read(Gz::kSecureKey.fixedTarget, back) || back != *secureKey) return "verify failed";
  }
  return {};
}

std::string SimAdapter::RunKrivaxSecurityParts(SimTarget& chip, const uint8_t* info, uint32_t area, bool reset) {
  // The execute-only regions the image sets (a word without pages sets none).
  std::vector<XomSetting> xom;
  for (uint32_t i = 0; i < 4; ++i)
    if (const uint32_t w = Le32(info + kKrivaxXomWordsAt + 4 * i); (w & 0xFFu) != 0) xom.push_back({i, w, 0});
  if (const std::string why = WriteXomRecords(chip, kKrivaxFamily, xom); !why.empty()) return why;
  reset = reset || !xom.empty();

  // The debug-protection record: the image's lock word, less what the chip in
  // front of the adapter cannot take any more (a side without password updates
  // left takes no new password, a closed side is not closed again), as the
  // online program decides from the chip it connected.
  uint32_t flags = mcu_.Word(area + kKrivaxLockWord);
  if (flags == 0xFFFFFFFFu) flags = 0;
  const uint32_t secure = chip.MmioRead(kKrivaxDpmSecureState, 4), ns = chip.MmioRead(kKrivaxDpmNsState, 4);
  if ((ns & kDpmPasswordsUsed) == kDpmPasswordsUsed) flags &= ~0x80000u;
  if (ns & kDpmClosed) flags &= ~0x10000u;
  if ((secure & kDpmPasswordsUsed) == kDpmPasswordsUsed) flags &= ~0x8u;
  if (secure & kDpmClosed) flags &= ~0x1u;
  if (flags) {
    std::vector<uint32_t> record{flags};
    for (uint32_t i = 0; i < 4; ++i) record.push_back(flags & 0x8u ? mcu_.Word(area + kKrivaxNewDpms + 4 * i) : 0u);
    for (uint32_t i = 0; i < 4; ++i)
      record.push_back(flags & 0x80000u ? mcu_.Word(area + kKrivaxNewDpmns + 4 * i) : 0u);
    if (!chip.EraseRange(kKrivaxDpmRecord, kKrivaxRecordPage) || !ProgramWords(chip, kKrivaxDpmRecord, record))
      return "debug-protection record refused";
    reset = true;
  }
  // The life-cycle stage only moves on.
  const uint32_t stage = mcu_.Word(area + kKrivaxPlm);
  if (stage != 0 && stage != 0xFFFFFFFFu && stage > (chip.MmioRead(kKrivaxPlmState, 4) & 7u)) {
    const uint32_t word[1] = {stage};
    if (!chip.EraseRange(kKrivaxPlmRecord, kKrivaxRecordPage) || !ProgramWords(chip, kKrivaxPlmRecord, word))
      return "life-cycle stage refused";
    reset = true;
  }
  // The chip is reset as the image asks by its option bit 1; the records take
  // hold at its next power-on.
  if (reset) chip.ResetChip(false);
  return {};
}

std::string SimAdapter::RunTzSecurityParts(SimTarget& chip, const uint8_t* info, uint32_t header) {
  const ChipProfile& profile = chip.Profile();
  auto program = [&](uint32_t at, std::span<const uint32_t> words) { return ProgramWords(chip, at, words); };
  const uint32_t xomControl = Le32(info + kTzXomControlAt);
  std::vector<XomSetting> xom;
  for (uint32_t i = 0; i < 4; ++i)
    if (xomControl & (1u << i))
      xom.push_back({i, Le32(info + kTzXomWordsAt + 4 * i), kTzXomModes[(xomControl >> (4 + 2 * i)) & 3u]});
  if (const std::string why = WriteXomRecords(chip, kTzFamily, xom); !why.empty()) return why;
  bool reset = !xom.empty();

  const uint32_t sotpFlags = Le32(info + kTzSotpFlagsAt);
  const ChipRegion* sotp = profile.FindRegion("SOTP");
  if (sotpFlags && !sotp) return "chip without a secure OTP area";
  if (sotpFlags & 7u) {
    const auto& layout = mcu_.Layout();
    const uint32_t keyBlock = layout.flashSize - kKeyBlockPages * layout.pageSize;
    uint32_t valid = 0xFFFFFFFFu;
    for (uint32_t slot = 0; slot < 3; ++slot) {
      if (!(sotpFlags & (1u << slot))) continue;
      uint32_t key[kTzSotpKeyBytes / 4];
      for (uint32_t k = 0; k < std::size(key); ++k) key[k] = mcu_.Word(keyBlock + kTzSotpKeyBytes * slot + 4 * k);
      if (!program(sotp->base + kTzSotpKeyBytes * slot, key)) return "root-of-trust key refused";
      valid &= ~(1u << (8 + slot));
    }
    const uint32_t word[1] = {valid};
    if (!program(sotp->base + kTzSotpValidAt, word)) return "key-valid word refused";
  }
  if (sotpFlags & 8u) {
    // The device secret from the adapter's own random source.
    uint32_t secret[kTzSotpUdsBytes / 4];
    uint32_t x = Le32(info + 0x160) ^ 0x9E3779B9u;
    for (uint32_t& w : secret) w = x = x * 1664525u + 1013904223u;
    if (!program(sotp->base + kTzSotpUdsAt, secret)) return "device secret refused";
  }
  for (uint32_t k = 0; k < 3; ++k) {
    const uint32_t set[1] = {kTzSotpControlSet};
    if ((sotpFlags & (1u << (29 + k))) && !program(sotp->base + kTzSotpControlAt + 4 * k, set))
      return "SOTP control word refused";
  }

  // The lock last: the debug port of the side (or both) shuts at the reset.
  const uint32_t lockAt = header + link::proto::mcu::OfflinePasswordOffset(config_.generation) +
                          link::proto::mcu::kOfflinePasswordBytes + 16 + (config_.generation == 0 ? 4 : 8);
  const uint32_t lock = mcu_.Word(lockAt);
  if (lock != 0 && lock != 0xFFFFFFFFu) {
    const uint32_t at = kTzDebugLock + (profile.secureDebug ? 0u : profile.nsAliasOffset);
    chip.MmioWrite(at, 4, lock);
    if (chip.MmioRead(at + DPM_REQ_STS, 4) != kSecurityRequestApplied) return "debug-port lock refused";
    reset = true;
  }
  if (reset) chip.ResetChip(false);
  return {};
}

std::string SimAdapter::RunTzM55SecurityParts(SimTarget& chip, const uint8_t* info, uint32_t lockAt, uint32_t keyBlock,
                                              bool reset) {
  const ChipProfile& profile = chip.Profile();
  // The execute-only regions the image sets, as records from CONFIG + 0x40.
  const uint32_t xomControl = Le32(info + kTzXomControlAt);
  std::vector<XomSetting> xom;
  for (uint32_t i = 0; i < 4; ++i)
    if (xomControl & (1u << i))
      xom.push_back({i, Le32(info + kTzXomWordsAt + 4 * i), kTzM55XomControls[(xomControl >> (4 + 2 * i)) & 3u]});
  if (const std::string why = WriteXomRecords(chip, kTzM55Family, xom); !why.empty()) return why;
  reset = reset || !xom.empty();

  // The debug-protection request through the chip's request block, as the
  // flash algorithm makes it online: the image's flags less what the chip in
  // front of the adapter cannot take any more (a side without password
  // updates left takes no new password, a closed side is not closed again).
  const SecurityBlockPlacement blocks = SecurityBlocksOf(profile);
  const uint32_t alias = profile.secureDebug ? 0u : profile.nsAliasOffset;
  uint32_t flags = mcu_.Word(lockAt);
  if (flags == 0xFFFFFFFFu) flags = 0;
  if (flags && !blocks.dpmBase) return "chip without a debug-protection block";
  if (flags) {
    const uint32_t secure = chip.MmioRead(blocks.dpmBase + DPM_REG_SSTATE, 4);
    const uint32_t ns = chip.MmioRead(blocks.dpmBase + DPM_REG_NSSTATE, 4);
    if ((ns & kDpmPasswordsUsed) == kDpmPasswordsUsed) flags &= ~0x80000u;
    if (ns & kDpmClosed) flags &= ~0x10000u;
    if ((secure & kDpmPasswordsUsed) == kDpmPasswordsUsed) flags &= ~0x8u;
    if (secure & kDpmClosed) flags &= ~0x1u;
  }
  if (flags) {
    const uint32_t block = blocks.dpmBase + alias;
    for (uint32_t i = 0; i < 4; ++i) {
      chip.MmioWrite(block + DPM_REQ_SPW0 + 4 * i, 4, flags & 0x8u ? mcu_.Word(lockAt + kTzM55NewDpms + 4 * i) : 0u);
      chip.MmioWrite(block + DPM_REQ_NSPW0 + 4 * i, 4,
                     flags & 0x80000u ? mcu_.Word(lockAt + kTzM55NewDpmns + 4 * i) : 0u);
    }
    chip.MmioWrite(block + DPM_REQ_FLAGS, 4, flags);
    if (chip.MmioRead(block + DPM_REQ_STS, 4) != kSecurityRequestApplied) return "debug-protection request refused";
    reset = true;
  }
  // The life-cycle stage only moves on.
  const uint32_t stage = mcu_.Word(lockAt + kTzM55Stage);
  if (stage != 0 && stage != 0xFFFFFFFFu) {
    if (!blocks.plmBase) return "chip without a life-cycle block";
    if (stage > (chip.MmioRead(blocks.plmBase + PLM_REG_STAGE, 4) & 7u)) {
      chip.MmioWrite(blocks.plmBase + alias + PLM_REQ_STAGE, 4, stage);
      if (chip.MmioRead(blocks.plmBase + alias + PLM_REQ_STS, 4) != kSecurityRequestApplied)
        return "life-cycle stage refused";
      reset = true;
    }
  }
  // The key store's slots, each request {write flag, slot word, key words}
  // as the flash algorithm hands it on.
  const uint32_t ksFlag = Le32(info + kTzM55KsFlagAt);
  for (uint32_t slot = 0; slot < kTzM55KsSlots; ++slot) {
    if (!(ksFlag & (1u << slot))) continue;
    std::array<uint32_t, 10> request{ksFlag, mcu_.Word(lockAt + kTzM55KsMetadata + 4 * slot)};
    for (uint32_t k = 0; k < 8; ++k) request[2 + k] = mcu_.Word(keyBlock + 32 * slot + 4 * k);
    if (!chip.StoreKey(request)) return "key store refused its request";
  }
  // The chip takes its CONFIG words, records and protection at the reset.
  if (reset) chip.ResetChip(false);
  return {};
}

}  // namespace quillon::sim
