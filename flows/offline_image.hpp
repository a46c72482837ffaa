#pragma once
// The offline image: what the adapter keeps to program chips on its own. An
// information block that tells the adapter where everything lies, the random and
// flash algorithms, and the data of every selected region. It goes into the
// adapter's offline flash (with the settings block and the page map in the
// adapter's own flash) or, page-encrypted, into an image file that second- and
// third-generation adapters read from removable storage.
//
// Every family lays the image out the same way; what differs (family code,
// region order and table, option bits, CONFIG words) comes from the family's
// OfflineFamilyTable and from the request the family's builder fills.
#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "drivers/axf.hpp"
#include "flows/flow_events.hpp"
#include "flows/offline_area.hpp"
#include "flows/page_map.hpp"
#include "flows/plan.hpp"
#include "link/cice.hpp"

namespace quillon::flows {

inline constexpr uint32_t kOfflineInfoSize = 576;
inline constexpr uint32_t kOfflineBuildNumber = 8062;
inline constexpr uint32_t kOfflineKeyHeaderSize = 256;
inline constexpr uint32_t kOfflinePasswordMax = 32;
inline constexpr uint32_t kOfflineRandomBlockSize = 128;

// Byte offsets in the information block.
namespace offinfo {
inline constexpr uint32_t kChecksum = 0x000, kBuild = 0x004, kFamily = 0x008, kProductId = 0x00C;
inline constexpr uint32_t kSumAprom = 0x010, kSumDataFlashInAprom = 0x012, kSumAprom1 = 0x014, kSumLdrom = 0x018,
                          kSumDataFlash = 0x01A, kSumSprom = 0x01C;
inline constexpr uint32_t kStamp = 0x020, kFlashEntries = 0x024, kRandomEntries = 0x044, kExtension = 0x054,
                          kFamilyConstant = 0x058, kSecondEntries = 0x05C, kSecondMarker = 0x090, kTime = 0x094,
                          kVoltage = 0x098, kOptions = 0x09A, kSnStart = 0x09C, kSnAddress = 0x0A0, kIdMask = 0x0A4,
                          kGenParam = 0x0A8, kFlashSizes = 0x0AC, kRandomSizes = 0x0BC, kSecondSizes = 0x0CC,
                          kRandomBlock = 0x0DC, kPasswordIndex = 0x15C, kPasswordLength = 0x15E, kSeed = 0x160,
                          kWord164 = 0x164, kRegionTable = 0x168;
}  // namespace offinfo

// Word 40 (offinfo::kSnAddress) of an image that writes a serial number: the
// address, and the page the adapter rewrites it in as the adapter reads it.
// A page the word cannot name (below 256 bytes, above 16 KB, or no power of
// two) is refused: the adapter would rewrite another page.
uint32_t OfflineSnAddressWord(uint32_t address, uint32_t pageSize);

// Option bits (u16 at offinfo::kOptions).
enum OfflineOption : uint16_t {
  kOfflineOptAlways = 1u << 0,
  kOfflineOptReset = 1u << 1,
  kOfflineOptAuto = 1u << 2,
  kOfflineOptSerial = 1u << 3,
  kOfflineOptPartialErase = 1u << 4,
  kOfflineOptPageMap = 1u << 6,
  kOfflineOptNoChipId = 1u << 8,
  kOfflineOptFullErase = 1u << 10,
};

// One region of a family's image, in image order.
struct OfflineRegionSlot {
  int kind;
  uint32_t lengthOffset;  // its recorded length in the information block
  uint32_t sumOffset;     // its 16-bit byte sum (0: none)
  // Its CRC field in the settings block's family area: slot n at the
  // generation's checksum offset + 4n (slot 3 is no region's; -1: none).
  int checksumSlot;
  unsigned verifyTextId;
  const char* verifyTextName;
  bool pageWise = false;  // scrambled page by page when a page map goes with the image
  // The region the bytes show in once read back (-1: kind): a family whose one
  // data-flash row stands for two kinds of image slot.
  int viewKind = -1;
  // Whether the offline views show the part once read back; a part they do not
  // show is stepped over (key records, the information block's own copy).
  bool shown = true;
  // An algorithm part among the regions (the external flash's): its length is
  // the sum of the three section-size words from this offset, which the
  // family's region table fills; lengthOffset is 0.
  uint32_t algorithmSizes = 0;
  int ViewKind() const { return viewKind >= 0 ? viewKind : kind; }
  // A section the adapter programs but nobody reads back from the adapter: its
  // length word is the family's own (written by fillRegionTable, the builder
  // leaves it alone) and the reader stops before it. Such slots come last.
  bool readBack = true;
  // The part keeps its exact length (the adapter writes it as it is); others
  // are rounded up to whole words with erased bytes.
  bool exactLength = false;
  // The largest length the region takes (0: no bound of its own): a block that
  // records more is damaged, and nothing of it is read.
  uint32_t capacity = 0;
  // Where the block records the part's target start, for a page-wise part cut
  // into pieces at the target's page boundaries (0: cut at the image's). A
  // part that shows in another slot's view lies there at its distance from
  // that slot's start (within its capacity), the gap erased.
  uint32_t startOffset = 0;
  // The least the part fills of the image, erased bytes after its data, while
  // its length word records its own length (0: its length): a short code part
  // that the adapter writes as a whole boot block.
  uint32_t minPartLength = 0;
  // A part the adapter programs and the builder checks, which the reader
  // leaves out: it neither reads nor counts it, and the parts after it are
  // looked for where it would begin.
  bool skippedByReader = false;
  uint32_t ImageLength(uint32_t length) const { return length && length < minPartLength ? minPartLength : length; }
};

// What differs between families in the image and in reading it back.
struct OfflineFamilyTable {
  std::vector<OfflineRegionSlot> regions;
  uint32_t familyConstant = 10000;  // word at 0x058
  uint32_t word164 = 0;
  // Second- and third-generation images carry 0xFFFFFFFF in the second-algorithm
  // slots but "ProgramPageEx" and "ReadPageEx".
  bool markSecondSlots = false;
  // The CONFIG words the image carries: present when (word at presenceOffset &
  // presenceMask) != 0; taken from the listed offsets.
  uint32_t configPresenceOffset = 0;
  uint32_t configPresenceMask = 0;
  // The words are the image's record of CONFIG whatever the presence bits say.
  bool configAlways = false;
  std::vector<uint32_t> configOffsets;
  // Bits 29..31 of the serial-number address word hold a page-size code.
  bool snAddressPageBits = false;
  // Whether the offline information tells the reset-after-program choice (a
  // family whose adapter runs leave the chip as they end: no).
  bool infoTellsReset = true;
  // Pause before leaving the offline flash after a reading (ms).
  uint32_t readPauseMs = 0;
  // The pause comes before the offline flash is left however the reading of
  // an opened image ended (a block of another series, a password not given,
  // a stop), not only after its regions were read.
  bool readPauseAtEveryEnd = false;
  // The reading hands its result over (OfflineReader::handOver) before that
  // pause, with the offline flash still open: the window shows the regions and
  // goes on to the chip search while the adapter waits.
  bool handedOverBeforePause = false;
  // The adapter's offline data is described before it is opened with the
  // password (the description opens it with the password held; an open it
  // refuses leaves the statistics line alone), and a cancelled prompt leaves
  // the pane as the description left it.
  bool describedBeforeOpened = false;
  // The adapter firmware from which on the adapter is asked about the offline
  // password and told it (it counts the failed tries), and whether the
  // family's reader then takes only the adapter's acceptance of a password
  // that matches the image's.
  uint32_t passwordCountFirmware = 6536;
  bool passwordAnswerChecked = false;
  // Whether the image's stored password ends at its first zero byte, as a
  // text does, or is every byte of the length the block records.
  bool passwordEndsAtZero = true;
  // Whether a typed password longer than the adapter's 32-byte field is tried
  // all the same: the adapter opens to what its field takes and is told an
  // erased field, and the text is compared with the image's whole stored
  // password here (else such a text is refused as too long).
  bool longPasswordTried = false;
  // Whether the reader of the series asks the adapter about passwords at all
  // (none: every series of the family does, from the firmware above on).
  std::function<bool(int seriesId)> passwordCountedFor;
  // Whether a block read from the adapter belongs to the dialog's series.
  std::function<bool(const uint8_t* block, int seriesId)> acceptsBlock;
  // Whether a slot of a block read back was scrambled page by page, where the
  // image decides that per region (none: the slot's pageWise).
  std::function<bool(const uint8_t* block, const OfflineRegionSlot& slot)> readPageWise;
  // Whether readPageWise alone decides, the option's page-map bit unasked: an
  // image whose block marks each region cut into pieces by its own bit.
  bool readPageWiseAlone = false;
  // The size of the pieces a page-wise part is cut into where the family's
  // image fixes it (0: the page size the reader is given).
  uint32_t readPieceSize = 0;
  // Turns a region's bytes, once unscrambled, into what the chip reads back:
  // a family whose image holds a region as the chip's own scrambler stores it
  // (none: the bytes stand). target is the part's start (0 where the slot
  // records none).
  std::function<void(const uint8_t* block, int kind, uint32_t target, std::vector<uint8_t>& bytes)> readBackPlain;
  // Whether the regions of a block the series accepts are read back (none: always).
  std::function<bool(const uint8_t* block)> regionsReadable;
  // The region a slot's bytes show in, where the block decides it (none: the
  // slot's view kind): one slot standing for the region of either side.
  std::function<int(const uint8_t* block, const OfflineRegionSlot& slot)> viewKindOf;
  // Lines the offline information adds after its chip line (none: nothing).
  std::function<std::string(const uint8_t* block)> infoAfterChip;
  // The series the chip line names for a window of the series that shows its
  // chips as the display series, where that is not the series the block's
  // part belongs to (none, or an empty name: the block's part's).
  std::function<std::string(int seriesId, int displaySeriesId)> chipLineSeries;
  // A block built without a part (its part id 0) names the chip by the series
  // text of the adapter's header, which the builder put there for the series.
  bool chipLineFromHeaderWithoutPart = false;

  const OfflineRegionSlot* Slot(int kind) const {
    for (const auto& s : regions)
      if (s.kind == kind) return &s;
    return nullptr;
  }
};

// Settings-block offsets per adapter generation.
struct SettingsBlockLayout {
  int generation;
  uint32_t size;
  uint32_t randomOffset, passwordOffset;
  uint32_t checksumOffset;  // the six CRC fields of the family area
  uint32_t zeroByteOffset;  // 0: none
  // Where the family's own words start (behind the marker word, where there is one).
  uint32_t familyOffset;
};
const SettingsBlockLayout* SettingsLayoutFor(int generation);

// The settings block's family-independent fields plus the family's checksums.
struct SettingsBlockFields {
  uint32_t partCode = 0;
  std::string partText;  // at most partTextBytes bytes are kept
  // 15 keeps a terminator in the 16-byte field; a family whose adapter reads
  // all 16 bytes as the name takes 16.
  uint32_t partTextBytes = 15;
  uint32_t time = 0;
  uint32_t limit = 0;
  std::string password;               // at most 32 bytes are kept
  std::map<int, uint32_t> checksums;  // checksum slot -> CRC
  // The family's own words of the block (keys, lock words), set last.
  std::function<void(uint8_t* block, const SettingsBlockLayout& layout)> fillFamilyArea;
  // The lock option word after the password's 16 erased bytes and the zero
  // byte (the TrustZone families' debug-protection lock); none: left erased.
  std::optional<uint32_t> lockWord;
};
std::vector<uint8_t> BuildSettingsBlock(int generation, const SettingsBlockFields& f);

// An algorithm as the image carries it.
struct OfflineAlgorithm {
  std::vector<uint8_t> bytes;  // PrgCode, PrgData, zero bytes for BSS
  uint32_t codeSize = 0, dataSize = 0, stackSize = 0;
  std::vector<uint32_t> entries;  // offsets into PrgCode, 0xFFFFFFFF where missing
};
// Entries in image order: the flash algorithm's eight, the random algorithm's four.
OfflineAlgorithm FlashAlgorithmPart(const CAxf& axf, uint32_t stackSize);
OfflineAlgorithm RandomAlgorithmPart(const CAxf& axf, uint32_t stackSize);
// An external flash's algorithm: its eleven entries, "Init" to "GetProgramPageSize".
OfflineAlgorithm ExternalFlashAlgorithmPart(const CAxf& axf, uint32_t stackSize);
// A board flash's algorithm in an information block's second-algorithm slots:
// five entries, two words left as they are, six more; the marker; and its code,
// data and stack sizes at sizesAt, sizesAt + 4 and sizesAt + 12.
void PutSecondAlgorithm(uint8_t* info, const OfflineAlgorithm& algorithm, uint32_t sizesAt);

struct OfflineRegionData {
  int kind;
  std::vector<uint8_t> bytes;  // the part's bytes before the round-up to 4
  // The part's target start, for a slot cut at the target's pages.
  uint32_t target = 0;
  // The region its bytes show in once read back (-1: the slot's): one slot
  // standing for the region of either side.
  int viewKind = -1;
  // The text a failed comparison names when it is not the slot's (0: the
  // slot's): the slot of either side names the side its bytes are.
  unsigned verifyTextId = 0;
  const char* verifyTextName = nullptr;
};

// A window's selected images as image parts: each from its region's base; a
// HEX image inside its region keeps its records' places there.
std::vector<OfflineRegionData> OfflineRegionsOf(const std::vector<RegionImage>& images, const ChipLayout& layout);

// Everything the family's builder decided; the image builder lays it out.
struct OfflineImageRequest {
  int generation = 1;
  bool imageFile = false;
  uint32_t familyCode = 0;
  uint32_t productId = 0;
  uint32_t time = 0;
  uint16_t voltageMv = 3300;
  uint16_t options = 0;  // without the page-map bit; the builder sets it
  uint32_t snStart = 0, snAddress = 0;
  uint32_t idMask = 0, extension = 0;
  std::string password;  // download with the password option on; cut to 32 bytes
  OfflineAlgorithm random, flash;
  std::vector<OfflineRegionData> regions;  // any order; laid out in the table's order
  // A page map going with a download (page-wise scrambling of the page-wise regions).
  std::optional<PageMap> pageMap;
  uint32_t pageSize = 0;  // page size of page-wise scrambling
  // The family's region-table words other than the lengths (CONFIG, addresses).
  std::function<void(uint8_t* info)> fillRegionTable;
};

struct OfflinePart {
  int kind = -1;      // -1: an algorithm
  int viewKind = -1;  // the region its read-back bytes show in
  uint32_t address = 0;
  std::vector<uint8_t> plain;    // as the chip gets it (regions) or as built (algorithms)
  std::vector<uint8_t> written;  // scrambled as stored
  bool pageWise = false;
  uint32_t pageSize = 0;
  std::optional<uint32_t> target;  // pieces cut at the target's pages
  unsigned verifyTextId = 0;
  const char* verifyTextName = "";
};

struct OfflineImage {
  std::array<uint8_t, kOfflineInfoSize> info{};
  // The table's readBackPlain, for the read-back after writing.
  std::function<void(const uint8_t* block, int kind, uint32_t target, std::vector<uint8_t>& bytes)> readBackPlain;
  std::vector<OfflinePart> parts;  // in image order, after the information block
  uint32_t total = 0;              // T: a multiple of 256
  uint32_t dataEnd = 0;            // 576 + every part's length
};

OfflineImage BuildOfflineImage(const OfflineFamilyTable& table, const OfflineImageRequest& request);

// Information-block helpers.
uint32_t InfoWord(const uint8_t* info, uint32_t offset);
uint16_t InfoHalf(const uint8_t* info, uint32_t offset);
// The sum of the 143 words after word 0.
uint32_t InfoChecksum(const uint8_t* info);
// The local wall-clock time counted as UTC seconds (low 32 bits).
uint32_t OfflineCreationTime();
// Unscrambles (or scrambles: the rule is its own inverse) one part in place.
// A page-wise part is cut into pieces at the image's page boundaries, or with
// a target at the target address's ones (the first piece runs up to the next);
// either way a piece's seed turns by its image address.
void ScramblePart(std::vector<uint8_t>& bytes, uint32_t address, bool pageWise, uint32_t pageSize, uint32_t seed,
                  uint32_t time, const std::string& key, std::optional<uint32_t> target = std::nullopt);

// Puts a part's bytes, read back, into the view they show in: a part with a
// start behind the first part of its view (by at most maxDistance bytes) lies
// at its distance from it, the gap erased; any other part replaces the view.
void PutInView(std::map<int, std::vector<uint8_t>>& views, std::map<int, uint32_t>& viewStarts, int viewKind,
               std::optional<uint32_t> start, uint32_t maxDistance, std::vector<uint8_t> bytes);

// The ".us" key header of an image file for a generation (1 or 2) and the page
// key the image-file target encrypts with. Throws "Create offline USB/SD file
// failed" for a generation without image files.
struct KeyHeader {
  std::array<uint8_t, kOfflineKeyHeaderSize> bytes{};
  ImageFileKey key;
};
KeyHeader BuildKeyHeader(int generation);
// The file name of a generation's image file ("Varrow2.us", "Varrow3.us").
std::string ImageFileName(int generation);

// Offline flash transfers in the adapter's block sizes. Both stop early (false)
// when the caller stops; the write posts ProgramPercent, the read the given event.
bool WriteOfflineFlash(CICE& ice, uint32_t address, const uint8_t* data, uint32_t length, uint32_t done, uint32_t total,
                       FlowEvents& events);
bool ReadOfflineFlash(CICE& ice, uint32_t address, uint8_t* out, uint32_t length, uint32_t done, uint32_t total,
                      ProgressEvent event, FlowEvents& events);

// Where the image goes.
struct OfflineTarget {
  bool imageFile = false;
  std::filesystem::path file;  // image file: the whole path
  std::string workText;        // download: the password that opens the current data
  std::string newPassword;     // download: the password of the new image
  // Download: the firmware from which on the adapter learns the new password.
  uint32_t passwordCountFirmware = 6536;
  int generation = 1;
  std::vector<uint8_t> settingsBlock;  // download
  std::optional<PageMap> pageMap;      // download: stored beside the settings block
  // Download: the block stored beside the settings block, kOfflineBlockWords
  // words (a family's key data: the root-of-trust keys of the TrustZone
  // families, the Krivax key words); none: that page is left erased.
  std::optional<std::vector<uint8_t>> secondBlock;
  bool verify = true;
  // An image file is held to the adapter's offline flash too: the adapter
  // copies it there before it runs it.
  bool fileWithinCapacity = false;
  // An image file's key header is read back and compared also without verify.
  bool fileHeaderAlwaysChecked = false;
};

struct OfflineWriteResult {
  bool completed = false;                        // false: the caller stopped it; nothing valid is left
  std::map<int, std::vector<uint8_t>> readBack;  // region kind -> bytes read back, unscrambled
  // A download whose adapter, shown the new image's password, refused it or
  // did not answer: the image stands, but the adapter still counts the failed
  // tries of before, so the caller warns instead of reporting plain success.
  bool passwordRefused = false;
};

// What every family's builder takes from its settings besides its own fields.
struct OfflineCommonInput {
  bool usePassword = false;
  std::string password;
  bool limit = false;
  uint32_t limitCount = 0;
  uint16_t voltageMv = 3300;
  const CAxf* random = nullptr;
  const CAxf* flash = nullptr;
  uint32_t stackSize = 1024, randomStackSize = 1024;
  // The key gate on the connected chip, for an image that leaves the chip's
  // KPROM keys in place (none: no chip to ask). needed says, from the chip's
  // key status word, whether the image needs the key; the result is the key
  // the chip took (none: none was needed).
  std::function<std::optional<std::array<uint32_t, 3>>(const std::function<bool(uint32_t status)>& needed)> kpromGate;
};

struct OfflinePlan {
  OfflineImage image;
  OfflineTarget target;
  std::string scrambleKey;
};

// The password an image is built with, when it fits (OfflinePasswordFits);
// a longer one throws CICEException "The password for offline data can be at
// most 32 bytes long." (IDS_OFFLINE_PASSWORD_TOO_LONG) before anything is written.
const std::string& OfflineImagePassword(const std::string& password);
// Fills the request's shared fields: creation time, voltage, the password of a
// download (refused when it does not fit, OfflineImagePassword), the algorithm
// parts.
void ApplyOfflineCommon(const OfflineCommonInput& in, OfflineImageRequest& r);
// Lays the image out and, for a download, the settings block with the family's
// part code, text and checksums.
OfflinePlan FinishOfflinePlan(const OfflineFamilyTable& table, const OfflineImageRequest& r,
                              const OfflineCommonInput& in, SettingsBlockFields settings);

// Writes the image and checks it. The old image is erased first; every part is
// written and (with verify) read back before the information block, and, for a
// download, before the settings block and the "ready" flush: an interrupted run
// leaves no image the adapter would take. Failures throw CICEException with the
// part's verification text.
OfflineWriteResult WriteOfflineImage(CICE& ice, const OfflineImage& image, const OfflineTarget& target,
                                     const std::string& scrambleKey, FlowEvents& events);

}  // namespace quillon::flows
