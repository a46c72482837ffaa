#include "flows/families/pravex_offline.hpp"

#include <algorithm>
#include <bit>
#include <initializer_list>
#include <map>

#include "catalogue/offline_layout.hpp"
#include "catalogue/family_facts.hpp"
#include "catalogue/lookup.hpp"
#include "catalogue/part_tables.hpp"
#include "common/hex_sums.hpp"
#include "config/config.hpp"
#include "flows/families/rozvek.hpp"
#include "flows/family_job.hpp"
#include "flows/setting_files.hpp"
#include "flows/flow_texts.hpp"
#include "flows/offline_area.hpp"
#include "platform/text/string_ids.hpp"

namespace quillon::flows {

namespace {

void Put32(uint8_t* p, uint32_t v) {
  for (int b = 0; b < 4; ++b) p[b] = static_cast<uint8_t>(v >> (8 * b));
}

uint32_t Log2(uint32_t v) { return v ? static_cast<uint32_t>(std::bit_width(v) - 1) : 0; }

#define VERIFY_TEXT(id) id, #id

// What the three families' images differ in besides the regions they have.
struct OfflineRow {
  uint32_t seriesId;
  uint32_t code;  // word 2
  const char* seriesText;
  unsigned configWords;  // CONFIG words the image carries
  // Product ids (low byte cleared) whose images the window reads back.
  std::initializer_list<uint32_t> productIds;
};

const OfflineRow kRows[] = {
    {kSeriesPravex,
     catalogue::ChipTypeCode("Pravex"),
     "Pravex Series",
     2,
     {0x00845000u, 0x00845100u, 0x00845200u, 0x00845300u, 0x00845400u, 0x00845700u, 0x00945000u, 0x00945100u,
      0x00945200u, 0x00945300u, 0x00E45200u}},
    {kSeriesTrezmo, catalogue::ChipTypeCode("Trezmo"), "Trezmo Series", 4, {0x01647100u}},
    {kSeriesRozvek,
     catalogue::ChipTypeCode("Rozvek"),
     "Rozvek Series",
     4,
     {0x01B46300u, 0x01B46400u, 0x01B46700u, 0x01B46B00u, 0x01B46F00u, 0x01C46000u, 0x01C46300u, 0x01C46400u,
      0x01C46A00u}},
};

const OfflineRow* RowOf(uint32_t seriesId) {
  for (const OfflineRow& r : kRows)
    if (r.seriesId == seriesId) return &r;
  return nullptr;
}

// Information-block word offsets of the region table.
constexpr uint32_t kSpimEntries = 0x05C, kSpimMarker = 0x090, kSpimSizes = 0x0CC, kSpimStack = 0x0D8,
                   kSpiLength = 0x1E8, kSpimMarkerValue = 25000,
                   kOtpLength = catalogue::SylvexGroupImage::kOtp.lengthAt;
constexpr uint32_t kApromStart = catalogue::SylvexGroupImage::kAprom.startAt,
                   kBank1Start = catalogue::SylvexGroupImage::kAprom1.startAt,
                   kDataFlashStart = catalogue::SylvexGroupImage::kDataFlashInAprom.startAt,
                   kFixedDataFlashStart = catalogue::SylvexGroupImage::kDataFlash.startAt;
constexpr uint32_t kFlags = 0x194, kConfig = 0x198, kXom = 0x1C8, kConfig0Mask = 0x1D8, kKeyEnable = 0x1DC,
                   kSpiStart = 0x1E4, kSpimOption = 0x1EC, kRamSize = 0x1F0, kGenerationWord = 0x0A8;

OfflineFamilyTable MakeTable(const OfflineRow& row) {
  OfflineFamilyTable t;
  const bool pravex = row.seriesId == kSeriesPravex;
  const bool rozvek = row.seriesId == kSeriesRozvek;
  // The settings block carries region checksums for the Rozvek adapter only.
  const int apromSum = rozvek ? 0 : -1, dataSum = rozvek ? 1 : -1, bank1Sum = rozvek ? 2 : -1,
            ldromSum = rozvek ? 4 : -1;
  // The SPIM algorithm follows the other two, before the regions.
  if (rozvek)
    t.regions.push_back({kRozvekPartSpimAlgorithm, 0, 0, -1, VERIFY_TEXT(IDS_FAILED_TO_VERIFY_ALGORITHM_FILE), false,
                         -1, false, kSpimSizes});
  t.regions.push_back({kRegionAprom, catalogue::SylvexGroupImage::kAprom.lengthAt, offinfo::kSumAprom, apromSum,
                       VERIFY_TEXT(IDS_FAILED_TO_VERIFY_APROM), !pravex});
  if (!pravex)
    t.regions.push_back({kRegionAprom1, catalogue::SylvexGroupImage::kAprom1.lengthAt, offinfo::kSumAprom1, bank1Sum,
                         VERIFY_TEXT(IDS_FAILED_TO_VERIFY_APROM), true});
  if (row.seriesId == kSeriesTrezmo) {
    // The window's one data-flash row: carved from APROM on some parts, the
    // DATAROM at its fixed base on others.
    t.regions.push_back({kRegionDataFlashInAprom, catalogue::SylvexGroupImage::kDataFlashInAprom.lengthAt,
                         offinfo::kSumDataFlashInAprom, -1, VERIFY_TEXT(IDS_FAILED_TO_VERIFY_DFLASH), false,
                         kRegionDataFlash});
    t.regions.push_back({kRegionLdrom, catalogue::SylvexGroupImage::kLdrom.lengthAt, offinfo::kSumLdrom, -1,
                         VERIFY_TEXT(IDS_FAILED_TO_VERIFY_LDROM)});
    t.regions.push_back({kRegionDataFlash, catalogue::SylvexGroupImage::kDataFlash.lengthAt, offinfo::kSumDataFlash, -1,
                         VERIFY_TEXT(IDS_FAILED_TO_VERIFY_DFLASH)});
  } else {
    t.regions.push_back({kRegionDataFlashInAprom, catalogue::SylvexGroupImage::kDataFlashInAprom.lengthAt,
                         offinfo::kSumDataFlashInAprom, dataSum, VERIFY_TEXT(IDS_FAILED_TO_VERIFY_NVM)});
    t.regions.push_back({kRegionLdrom, catalogue::SylvexGroupImage::kLdrom.lengthAt, offinfo::kSumLdrom, ldromSum,
                         VERIFY_TEXT(IDS_FAILED_TO_VERIFY_LDROM)});
  }
  if (rozvek) {
    // The OTP file after LDROM with its exact length (word 98); checked when
    // read back, not shown.
    OfflineRegionSlot otp{kRegionOtp, kOtpLength, 0, -1, VERIFY_TEXT(IDS_FAILED_TO_VERIFY_OTP)};
    otp.shown = false;
    otp.exactLength = true;
    t.regions.push_back(otp);
    t.regions.push_back({kRegionExternalFlash, kSpiLength, 0, -1, VERIFY_TEXT(IDS_FAILED_TO_VERIFY_SPIFLASH)});
  }
  t.word164 = 0xFFFFFFFFu;
  // CONFIG words present: bits 4 to 15 of the flags word.
  t.configPresenceOffset = kFlags;
  t.configPresenceMask = 0xFFF0u;
  for (unsigned i = 0; i < row.configWords; ++i) t.configOffsets.push_back(kConfig + 4 * i);
  t.snAddressPageBits = true;
  t.readPauseMs = 500;
  t.acceptsBlock = CheckPravexGroupOfflineInfoBlock;
  return t;
}

// Whether a product id is a part of the family: the ids the adapters know, or
// a catalogue part of the family's series (the chips these windows identify).
bool FamilyProductId(const OfflineRow& row, uint32_t id) {
  const uint32_t masked = id & 0xFFFFFF00u;
  if (std::find(row.productIds.begin(), row.productIds.end(), masked) != row.productIds.end()) return true;
  const PravexFamilyRow* family = FindPravexFamily(row.seriesId);
  if (!family) return false;
  static const std::vector<catalogue::KnownChip> known = catalogue::KnownChips();
  return std::any_of(known.begin(), known.end(), [&](const catalogue::KnownChip& k) {
    return k.seriesIndex == family->seriesIndex && (k.productId & 0xFFFFFF00u) == masked;
  });
}

// Copies [start, start + n) of the whole-flash buffer; bytes beyond it read erased.
std::vector<uint8_t> BoundedSlice(const std::vector<uint8_t>& whole, uint32_t start, size_t n) {
  std::vector<uint8_t> out(n, 0xFF);
  if (start < whole.size()) {
    const size_t take = std::min(n, whole.size() - start);
    std::copy_n(whole.begin() + start, take, out.begin());
  }
  return out;
}

// Trezmo's DATAROM, where the part has one: a data flash at a fixed base.
const RegionLayout* FixedDataFlash(const PravexFamilyRow& row, const ChipLayout& chip) {
  const ChipFlashInfo& record = chip.record;
  if (row.seriesId != kSeriesTrezmo || record.dataRom.size == 0 || record.dataRom.base == kNoAddress) return nullptr;
  return chip.Find(kRegionDataFlash);
}

}  // namespace

bool PravexGroupSerialNumberFits(const PravexFamilyRow& row, const ChipLayout& chip, uint32_t address) {
  auto inside = [&](uint32_t base, uint32_t size) {
    return size >= 4 && address >= base && uint64_t{address} <= uint64_t{base} + size - 4;
  };
  const RegionLayout* aprom = chip.Find(kRegionAprom);
  const RegionLayout* ldrom = chip.Find(kRegionLdrom);
  const RegionLayout* fixed = FixedDataFlash(row, chip);
  return inside(aprom ? aprom->base : chip.record.aprom.base, chip.record.flashSize) ||
         (ldrom && inside(ldrom->base, ldrom->size)) || (fixed && inside(fixed->base, fixed->size));
}

uint32_t PravexGroupOfflineCode(uint32_t seriesId) {
  const OfflineRow* r = RowOf(seriesId);
  return r ? r->code : 0;
}

bool CheckPravexGroupOfflineInfoBlock(const uint8_t* b, int seriesId) {
  if (InfoWord(b, offinfo::kStamp) != kOfflineStamp) return false;
  const uint32_t id = InfoWord(b, offinfo::kProductId);
  const bool anyPart = InfoHalf(b, offinfo::kOptions) & kOfflineOptNoChipId;
  if (anyPart && id != 0) return false;
  if (const OfflineRow* row = RowOf(static_cast<uint32_t>(seriesId))) {
    if (InfoWord(b, offinfo::kFamily) != row->code) return false;
    if (!anyPart && !FamilyProductId(*row, id)) return false;
  }
  return InfoWord(b, offinfo::kChecksum) == InfoChecksum(b);
}

const OfflineFamilyTable& PravexGroupOfflineTable(uint32_t seriesId) {
  static const OfflineFamilyTable tables[] = {MakeTable(kRows[0]), MakeTable(kRows[1]), MakeTable(kRows[2])};
  for (size_t i = 0; i < std::size(kRows); ++i)
    if (kRows[i].seriesId == seriesId) return tables[i];
  return tables[0];
}

const OfflineFamilyTable& PravexOfflineTable() { return PravexGroupOfflineTable(kSeriesPravex); }
const OfflineFamilyTable& TrezmoOfflineTable() { return PravexGroupOfflineTable(kSeriesTrezmo); }
const OfflineFamilyTable& RozvekOfflineTable() { return PravexGroupOfflineTable(kSeriesRozvek); }

namespace {

// What the image takes of a job, gathered from the build.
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
  // The size of the flash the last connect found there (0: the part's window).
  uint32_t spiLimit = 0;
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

OfflinePlan PlanPravexGroupOffline(const PravexOfflineInput& in) {
  const PravexFamilyRow& family = in.row ? *in.row : PravexRow();
  const OfflineRow& row = *RowOf(family.seriesId);
  const bool pravex = family.seriesId == kSeriesPravex;
  const bool trezmo = family.seriesId == kSeriesTrezmo;
  const bool rozvek = family.seriesId == kSeriesRozvek;
  const OfflineFamilyTable& table = PravexGroupOfflineTable(family.seriesId);
  const ChipFlashInfo& record = in.chip.record;
  const RegionLayout* apromBounds = in.chip.Find(kRegionAprom);
  const uint32_t apromBase = apromBounds ? apromBounds->base : record.aprom.base;
  const uint32_t page = apromBounds ? apromBounds->pageSize : (1u << record.pageExp);
  // Whole-flash mode: the image stands for the whole flash, CONFIG left alone.
  const bool wholeFlash = in.partialErase && !in.programConfig;

  // The CONFIG words: the texts when programmed, else the erased words; the
  // bits the part keeps clear stay clear in either.
  std::array<uint32_t, 4> config{0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu};
  if (in.programConfig) {
    for (unsigned i = 0; i < family.configWords && i < 4; ++i) config[i] = in.config[i];
  } else if (trezmo) {
    config[2] = record.thirdConfigWord ? 0xFFFFFF5Au : 0xFFFFFFFFu;
  } else if (rozvek) {
    config = family.erasedConfig;
  }
  if (pravex) config[0] &= 0xFFFEFFFFu;
  if (trezmo && record.config0Mask) config[0] &= record.config0Mask;

  // In whole-flash mode APROM may run over the data flash up to the whole
  // flash, bank 1 over half of it; otherwise the chip's own ranges hold.
  ChipLayout bounds = in.chip;
  // An LDROM HEX image is placed by the CONFIG0 the image writes.
  bounds.record.ldromRelative = PravexLdromRelative(family, config[0]);
  if (wholeFlash)
    for (RegionLayout& r : bounds.regions) {
      if (r.kind == kRegionAprom && record.flashSize > r.size) r.size = record.flashSize;
      if (r.kind == kRegionAprom1 && record.flashSize / 2 > r.size) r.size = record.flashSize / 2;
    }
  const RegionLayout* fixedDataFlash = FixedDataFlash(family, in.chip);
  if (wholeFlash) {
    // A data flash inside the APROM area stands at address 0 of the whole
    // flash: a file that names another place for it is refused.
    for (RegionLayout& r : bounds.regions)
      if ((r.kind == kRegionDataFlashInAprom || (r.kind == kRegionDataFlash && !fixedDataFlash)) && record.flashSize) {
        r.base = apromBase;
        r.size = record.flashSize;
      }
    for (const RegionImage& image : in.regions) {
      const bool inAprom = image.kind == kRegionDataFlashInAprom || (image.kind == kRegionDataFlash && !fixedDataFlash);
      if (inAprom && (image.hex || image.start != 0)) QFLOW_FAIL(IDS_EXCEED_NVM, 1);
    }
  }
  const ProgramRules rules = PravexFamilyDescription(family).program;
  ProgramOptions placing;
  placing.offsets = in.offsets;
  const std::vector<PlacedImage> placed = PlaceImages(rules, bounds, in.regions, placing);
  // The adapter writes LDROM from its base: an image placed anywhere else
  // would land where it was not meant to.
  for (const PlacedImage& p : placed)
    if (p.kind == kRegionLdrom && p.start != p.bounds.base) QFLOW_FAIL(IDS_EXCEED_LDROM, 1);

  if (in.serialNumber && !PravexGroupSerialNumberFits(family, in.chip, in.snAddress))
    QFLOW_FAIL(IDS_SN_EXCEED_AP_LD, 1);

  OfflineImageRequest r;
  r.generation = in.generation;
  r.imageFile = in.imageFile;
  r.familyCode = row.code;
  r.productId = in.chipRead ? in.chip.productId : 0;
  ApplyOfflineCommon(in.common, r);
  r.extension = record.offlineParam32;
  r.idMask = 0;
  r.snStart = in.snStart;
  r.pageSize = page;
  {
    const uint32_t snPage = fixedDataFlash && in.snAddress >= fixedDataFlash->base ? fixedDataFlash->pageSize : page;
    r.snAddress = in.snAddress | ((Log2(snPage) + 1) << 29);
  }

  // APROM and bank 1 go out of one buffer the size of the part's flash; a
  // payload's round-up past its end reads erased.
  std::vector<uint8_t> whole(std::max<uint32_t>(record.flashSize, apromBounds ? apromBounds->size : 0), 0xFF);
  uint32_t apromStart = 0, bank1Start = 0, dataFlashStart = 0, fixedStart = 0;
  std::map<int, uint32_t> checksums;
  PageMap map;
  bool apromCrossesBanks = false;
  const bool pageWise = !pravex && !in.imageFile;
  for (const PlacedImage& p : placed) {
    std::vector<uint8_t> bytes = Flatten(p.segments, p.start, p.end);
    int kind = p.kind;
    // Trezmo's data-flash row is the DATAROM slot or the APROM-carved one.
    if (kind == kRegionDataFlash && !fixedDataFlash) kind = kRegionDataFlashInAprom;
    switch (kind) {
      case kRegionAprom:
      case kRegionAprom1: {
        const uint32_t offset = p.start - apromBase;
        if (offset < whole.size())
          std::copy_n(bytes.begin(), std::min<size_t>(bytes.size(), whole.size() - offset), whole.begin() + offset);
        (kind == kRegionAprom ? apromStart : bank1Start) = p.start;
        if (kind == kRegionAprom && !bytes.empty() && record.bankCrossing)
          apromCrossesBanks =
              p.start < record.flashSize / 2 && p.start + bytes.size() > apromBase + record.flashSize / 2;
        // The ranges a file names itself mark their pages for the adapter's
        // partial erase.
        std::vector<uint32_t> starts, ends;
        if (p.namedRanges)
          for (const ImageSegment& s : p.segments)
            starts.push_back(s.address), ends.push_back(static_cast<uint32_t>(s.End()));
        if (pageWise) MarkPageRanges(starts, ends, kind == kRegionAprom ? 1u : 2u, 0, page, map);
        break;
      }
      case kRegionDataFlashInAprom:
        dataFlashStart = wholeFlash ? 0 : p.start;
        break;
      case kRegionDataFlash:
        fixedStart = p.start;
        break;
      default:
        break;
    }
    if (const OfflineRegionSlot* slot = table.Slot(kind); slot && slot->checksumSlot >= 0 && !in.partialErase)
      checksums[slot->checksumSlot] = PaddedCrc32(bytes.data(), bytes.size(), p.bounds.pageSize);
    r.regions.push_back({kind, std::move(bytes)});
  }
  for (auto& region : r.regions) {
    if (region.kind != kRegionAprom && region.kind != kRegionAprom1) continue;
    const uint32_t start = (region.kind == kRegionAprom ? apromStart : bank1Start) - apromBase;
    // (The round-up to whole words pads with erased bytes; the byte sum is the image's.)
    region.bytes = BoundedSlice(whole, start, region.bytes.size());
  }
  // The board's SPI flash: inside the part's SPI window, padded to whole
  // 256-byte units, with the SPIM algorithm that writes it.
  // The OTP bytes as the file holds them, no more than the part's entries take.
  if (rozvek && !in.otp.empty()) {
    if (in.otp.size() > uint64_t{kRozvekOtpEntryBytes} * RozvekOtpEntries(in.chip)) QFLOW_FAIL(IDS_INVALID_OTP_FILE, 1);
    r.regions.push_back({kRegionOtp, in.otp});
  }
  OfflineAlgorithm spim;
  uint32_t spiStart = record.flashSize - record.spiWindow.base;
  if (rozvek && in.spimAlgorithm && !in.spi.empty()) {
    const uint64_t window = record.spiWindow.base, limit = in.spiLimit ? in.spiLimit : record.spiWindow.size;
    if (record.spiWindow.base == kNoAddress || limit == 0 || in.spiStart < window ||
        in.spiStart + uint64_t{in.spi.size()} > window + limit)
      QFLOW_FAIL(IDS_EXCEED_SPIFLASH, 1);
    spiStart = static_cast<uint32_t>(in.spiStart - window);
    std::vector<uint8_t> bytes = in.spi;
    bytes.resize((bytes.size() + 255) & ~size_t{255}, 0xFF);
    r.regions.push_back({kRegionExternalFlash, std::move(bytes)});
    spim = FlashAlgorithmPart(*in.spimAlgorithm, in.common.randomStackSize);
    r.regions.push_back({kRozvekPartSpimAlgorithm, spim.bytes});
  }
  if (pageWise) {
    UpdatePageMap(whole, page, map);
    if (map.dataPages || map.regionBits) r.pageMap = map;
  }

  uint16_t options = kOfflineOptAlways;
  if (in.resetAfter || in.programConfig) options |= kOfflineOptReset;
  if (in.offlineAuto) options |= kOfflineOptAuto;
  if (in.serialNumber && !in.imageFile) options |= kOfflineOptSerial;
  if (in.partialErase) options |= kOfflineOptPartialErase;
  if (r.productId == 0) options |= kOfflineOptNoChipId;
  // Bits 12 to 15: 2 when the adapter powers the target, else 3; Trezmo adds 8
  // for an extended part.
  options |= static_cast<uint16_t>(((in.supplyPower ? 2u : 3u) + (trezmo && record.extended ? 8u : 0u)) << 12);
  if (rozvek) {
    if (!in.partialErase && !apromCrossesBanks) options |= kOfflineOptFullErase;
    // The part can split APROM into two banks (the bank-1 flag of its record).
    if (record.bankSplit) options |= 1u << 15;
  }
  r.options = options;

  uint32_t flags = r.pageMap ? (map.regionBits & 0xFu) : 0;
  if (!wholeFlash) {
    flags |= 1u << 4;
    if (pravex || record.config.size >= 8) flags |= 1u << 5;
    if (!pravex && record.config.size >= 12) flags |= 1u << 6;
    if (rozvek && record.config.size >= 16) flags |= 1u << 7;
  }
  std::array<uint32_t, 4> xom{};
  if (!pravex && in.programConfig && record.xomCount && in.xomWriteFlag) {
    flags |= (in.xomWriteFlag & 0xFu) << 16;
    for (uint32_t i = 0; i < std::min<uint32_t>(record.xomCount, 4); ++i)
      if (in.xomWriteFlag & (1u << i)) xom[i] = in.xomSettings[i];
  }
  flags |= 1u << 20;
  flags |= uint32_t{record.offlineParam8} << 24;

  const uint32_t ramSize = rozvek ? record.ramSize : in.chip.ramSize ? in.chip.ramSize : record.ramSize;
  const uint32_t fixedWord = fixedDataFlash ? fixedStart | (record.dataRomPageExp << 28) : 0;
  const uint32_t configWords = row.configWords;
  const uint32_t mask0 = rozvek ? 0xFFFFFFFFu : record.config0Mask;
  const int generation = in.generation;
  const uint32_t keyEnable = in.keyEnable, spimOption = in.spimOption;
  r.fillRegionTable = [=](uint8_t* info) {
    Put32(info + kApromStart, apromStart);
    Put32(info + kBank1Start, bank1Start);
    Put32(info + kDataFlashStart, dataFlashStart);
    Put32(info + kFixedDataFlashStart, fixedWord);
    Put32(info + kFlags, flags);
    for (uint32_t i = 0; i < 12; ++i) Put32(info + kConfig + 4 * i, i < configWords ? config[i] : 0xFFFFFFFFu);
    for (uint32_t i = 0; i < 4; ++i) Put32(info + kXom + 4 * i, xom[i]);
    Put32(info + kConfig0Mask, mask0);
    Put32(info + kRamSize, ramSize);
    if (rozvek) {
      if (generation >= 0 && generation <= 2) Put32(info + kGenerationWord, 213);
      Put32(info + kKeyEnable, keyEnable);
      Put32(info + kSpiStart, spiStart);
      Put32(info + kSpimOption, spimOption);
      if (!spim.bytes.empty()) {
        // The SPIM entries in the flash algorithm's slot order; its sector
        // erase and verify are not used.
        for (uint32_t i = 0; i < 8; ++i)
          Put32(info + kSpimEntries + 4 * i, i == 4 || i == 7 || i >= spim.entries.size() ? 0 : spim.entries[i]);
        Put32(info + kSpimMarker, kSpimMarkerValue);
        Put32(info + kSpimSizes, spim.codeSize);
        Put32(info + kSpimSizes + 4, spim.dataSize);
        Put32(info + kSpimStack, spim.stackSize);
      }
    }
  };

  SettingsBlockFields f;
  f.partCode = in.chipRead ? in.chip.partCode : family.defaultPartCode;
  f.partText = r.productId != 0 && !in.partName.empty() ? in.partName : std::string(row.seriesText);
  f.checksums = checksums;
  if (rozvek) {
    // The adapter's own words of the record: the SPI cipher keys (both, or
    // none), then one key-store word per key of the root-of-trust key it files.
    const bool cipher = in.cipher && in.cipherKey1 && in.cipherKey2;
    const uint32_t key1 = cipher ? in.cipherKey1 : 0, key2 = cipher ? in.cipherKey2 : 0;
    std::array<uint32_t, 8> storeWords{};
    uint32_t storeMask = 0;
    if (in.rotpk)
      for (uint32_t i = 0; i < std::min<uint32_t>(record.keyStore ? record.keyStore : 2, 8); ++i)
        if (in.keyEnable & (1u << i)) storeWords[i] = i << 20 | in.keyMetadata[i], storeMask |= 1u << i;
    f.fillFamilyArea = [=](uint8_t* b, const SettingsBlockLayout& l) {
      Put32(b + l.checksumOffset - 12, key1);
      Put32(b + l.checksumOffset - 8, key2);
      for (uint32_t i = 0; i < 8; ++i)
        if (storeMask & (1u << i)) Put32(b + l.checksumOffset + 32 + 4 * i, storeWords[i]);
    };
  }
  OfflinePlan plan = FinishOfflinePlan(table, r, in.common, f);
  plan.target.fileWithinCapacity = rozvek;
  if (rozvek && in.rotpk && !in.imageFile) {
    // The key block: the key's 64 bytes, the rest erased.
    if (in.rotpk->size() != 64) QFLOW_FAIL(IDS_INVALID_SECURE_KEY_FILE, 1);
    std::vector<uint8_t> block(4 * kOfflineBlockWords, 0xFF);
    std::copy(in.rotpk->begin(), in.rotpk->end(), block.begin());
    plan.target.secondBlock = std::move(block);
  }
  return plan;
}

}  // namespace

OfflinePlan PlanPravexGroupJob(const PravexFamilyRow& row, const OfflineBuild& b) {
  const CAppConfig_All& c = b.Settings();
  const JobOffline& o = b.Offline();
  PravexOfflineInput in;
  in.row = &row;
  TakeOfflineBuild(b, in);
  // Without a chip the window's part places the regions.
  in.chip = b.part;
  in.chipRead = b.chipRead;
  in.partName = o.partName;
  // A binary image of a bank goes to the bank's base plus its offset.
  in.offsets = b.request.options.offsets;
  in.programConfig = o.programConfig;
  in.config = o.Shown<4>();
  if (row.seriesId != kSeriesPravex) {
    in.xomWriteFlag = c.Wozrik_xom_write_flag;
    in.xomSettings = {c.Wozrik_xom_setting0, c.Wozrik_xom_setting1, c.Wozrik_xom_setting2, c.Wozrik_xom_setting3};
  }
  CAxf_M0 spim(b.ice);
  if (row.seriesId == kSeriesRozvek) {
    in.spimOption = c.rozvek_spim_option;
    in.cipher = c.rozvek_spim_cipher_enable;
    in.cipherKey1 = c.rozvek_spim_cipher_key1;
    in.cipherKey2 = c.rozvek_spim_cipher_key2;
    if (c.Wozrik_program_securekey && SettingNamesFile(c.rozvek_file_rotpk)) {
      in.rotpk = ReadRootKey(c.rozvek_file_rotpk, c.rozvek_name_rotpk);
      if (!in.rotpk) QFLOW_FAIL(IDS_INVALID_SECURE_KEY_FILE, 1);
      // The key slots the ROTPK and Lock choices make (the key-enable word is
      // shared with the Uzvarn window's KPROM byte); none without a key.
      in.keyEnable = RozvekKeyEnable(true, c.Uzvarn_kprom_update);
      const auto* choice = std::any_cast<RozvekOfflineChoice>(&o.family);
      if (choice && choice->keyMetadata) {
        in.keyMetadata = *choice->keyMetadata;
      } else {
        in.keyMetadata.fill(c.rozvek_keystore_metadata ? c.rozvek_keystore_metadata : in.chip.record.keyMetaDefault);
      }
    }
    // The OTP file as it is, its length recorded exactly.
    if (c.Wozrik_program_otp && SettingNamesFile(c.Wozrik_file_otp)) {
      auto otp = LoadSettingImage(c.Wozrik_file_otp, c.Wozrik_name_otp, kRozvekOtpEntryBytes * kRozvekOtpEntries, 4);
      if (!otp) QFLOW_FAIL(IDS_INVALID_OTP_FILE, 1);
      in.otp = std::move(*otp);
    }
    // The board's SPI flash goes with the SPIM algorithm that writes it.
    if (c.Wozrik_program_spi && SettingNamesFile(c.Wozrik_file_spi)) {
      auto spi = LoadSettingImage(c.Wozrik_file_spi, c.Wozrik_name_spi, kRozvekSpiLimit, kRozvekSpiUnit);
      if (!spi) QFLOW_FAIL(IDS_CAN_NOT_LOAD_SPIM_PROGRAMMING, 1);
      if (!spim.LoadFile(ExeRelativeToAbsolute(c.rozvek_algorithm_spim))) QFLOW_FAIL(IDS_CAN_NOT_PARSE_ALGORITHM, 1);
      in.spi = std::move(*spi);
      // A start the window would not take is the window's base, as for a Start
      // on the chip.
      // The flash the last connect found under the same SPIM option bounds the
      // image; without one the part's window does.
      const RozvekConnectFindings* found = b.steps ? RozvekAtConnect(*b.steps) : nullptr;
      in.spiLimit = RozvekSpiLimitFound(in.chip, b.chipRead, found ? &found->spi : nullptr, c.rozvek_spim_option);
      const uint32_t window = RozvekSpiWindow(in.chip), limit = in.spiLimit;
      in.spiStart = RozvekSpimStart(c.rozvek_spim_flash_base, static_cast<uint32_t>(in.spi.size()), window, limit);
      in.spimAlgorithm = &spim;
    }
  }
  return PlanPravexGroupOffline(in);
}

}  // namespace quillon::flows
