#include "flows/families/jozrek_offline.hpp"

#include <algorithm>
#include <cstring>
#include <optional>

#include "catalogue/offline_layout.hpp"
#include "catalogue/decoders.hpp"
#include "common/crypto/crypto_helpers.hpp"
#include "flows/dpm_session.hpp"
#include "flows/families/frazzik.hpp"
#include "flows/families/jozrek_pages.hpp"
#include "flows/families/jozrek_records.hpp"
#include "flows/families/krivax_keys.hpp"
#include "flows/family_job.hpp"
#include "flows/setting_files.hpp"
#include "flows/flow_texts.hpp"
#include "platform/text/string_ids.hpp"

namespace quillon::flows {

namespace {

// What an image is built from: the job, its settings and the connected chip
// as the group's planner reads them.
struct JozrekOfflineInput {
  const JozrekGroup* group = nullptr;  // JozrekFamilyGroup() or KrivaxFamilyGroup()
  int generation = 1;
  bool imageFile = false;
  // The chip as the connect identified it (product id 0: none identified).
  ChipLayout chip;
  bool secureAccess = true;
  std::string partName;
  bool programConfig = false;
  std::array<uint32_t, 4> config{0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu};
  std::vector<RegionImage> regions;  // selected regions with their images
  std::map<int, uint32_t> offsets;   // a binary image's offset from its region's base
  bool resetAfter = false, offlineAuto = false, serialNumber = false, partialErase = false, supplyPower = true;
  uint32_t snStart = 0, snAddress = 0;
  uint32_t xomWriteFlag = 0;
  std::array<uint32_t, 4> xomSettings{};
  bool nsBaseWrite = false;
  uint32_t nsBaseAddress = 0;
  // Krivax: the new boundary mirrored into bank 1 (jozrek_mirror_boundary), and
  // APROM bank 1 programmed (jozrek_program_aprom_bank1), which splits a flash
  // without a boundary into two banks.
  bool mirrorBoundary = false;
  bool apromBank1 = false;
  bool secureRegionLock = false, allRegionLock = false, secureRegionClose = false, allRegionClose = false;

  // Jozrek: the boot ROM, the non-secure RAM, the KPROM key accepted at connect
  // and the KPROM record, the secure key (32 bytes) and the OTP bytes.
  uint32_t bootRomVersion = 0;
  uint32_t nsRamBase = 0;
  std::array<uint32_t, 3> kpromKey{0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu};
  bool programKprom = false;
  std::array<uint32_t, 6> kpromRecord{};  // key0..2, KP max, KE max, key enable
  bool programSecureKey = false;
  std::vector<uint8_t> secureKey;
  std::vector<uint8_t> otp;
  // The information data: the block's settings (jozrek_ib_write_flag and
  // jozrek_ib_setting0..5) and, for the newer boot ROM, the KaBL2 information
  // the first setting places (180 to 676 bytes; the tag in the flag).
  uint32_t ibWriteFlag = 0;
  std::array<uint32_t, 6> ibSettings{};
  std::vector<uint8_t> kabl2Info;

  // Krivax: data scrambling of the Data Flash, DPM passwords, the key store.
  // The chip's life-cycle stage and its execute-only regions are the ones the
  // connect read into chip; the DPM passwords the chip's sides took at the
  // connect come from its session (TakeKrivaxDpmPasswords).
  bool dataScrambling = false;
  uint32_t dataScramblingKey = 0;
  bool dpmsUpdate = false, dpmnsUpdate = false;
  std::array<uint32_t, 4> dpmsPassword{}, dpmnsPassword{};
  bool dpmSecureUnlocked = false, dpmNsUnlocked = false;
  std::array<uint32_t, 4> dpmSecureCurrent{}, dpmNsCurrent{};
  bool plmUpdate = false;
  uint32_t plmStageToWrite = 0;
  uint32_t keyStoreFlag = 0;  // krivax_ks_otpkey_write_flag
  std::vector<uint8_t> rotpk;
  std::array<KrivaxKeySlot, 8> keySlots{};
  uint32_t keySlotMask = 0;
  uint32_t algoRamBase = 0, algoRamSize = 0;

  OfflineCommonInput common;
};

void Put32(uint8_t* p, uint32_t v) {
  for (int b = 0; b < 4; ++b) p[b] = static_cast<uint8_t>(v >> (8 * b));
}

constexpr uint32_t kNonSecureAlias = 0x10000000u;
constexpr uint32_t kRegionFlagsMark = 0xB4u;

#define VERIFY_TEXT(id) id, #id

// Information-block words of the Jozrek region area.
namespace jz {
constexpr uint32_t kLdromLength = catalogue::JozrekImage::kLdrom.lengthAt,
                   kApromLength = catalogue::JozrekImage::kAprom.lengthAt,
                   kApromNsLength = catalogue::JozrekImage::kApromNs.lengthAt;
constexpr uint32_t kConfigBytes = 360, kNsBase = 376, kKpromLength = 380, kLockWord = 384, kInfoLength = 388,
                   kOtpKeyLengths = 392, kConfig = 396, kXom = 412, kBootRom = 432,
                   kApromStart = catalogue::JozrekImage::kAprom.startAt,
                   kApromNsStart = catalogue::JozrekImage::kApromNs.startAt, kRegionKinds = 444;
}  // namespace jz
// And of the Krivax one.
namespace kv {
// The four APROM sections' start and length words, then the others.
constexpr uint32_t kStarts = catalogue::KrivaxImage::kParts[0].startAt,
                   kLengths = catalogue::KrivaxImage::kParts[0].lengthAt, kLdromAddress = 392,
                   kLdromLength = catalogue::KrivaxImage::kParts[4].lengthAt,
                   kDataFlashStart = catalogue::KrivaxImage::kParts[5].startAt,
                   kDataFlashLength = catalogue::KrivaxImage::kParts[5].lengthAt,
                   kOtpLength = catalogue::KrivaxImage::kParts[6].lengthAt;
constexpr uint32_t kFlags = 412, kConfig = 416, kXom = 432, kNsBase = 448, kSlots = 452, kRamBase = 492, kRamSize = 496;
constexpr uint32_t kLdromBase = 0x00100000u;
}  // namespace kv

// The Krivax adapter record's words from the family area's start.
namespace kvrec {
constexpr uint32_t kScramblingKey = 0, kLockWord = 4, kNewDpms = 8, kNewDpmns = 24, kDpmFlags = 40, kCurrentDpms = 44,
                   kCurrentDpmns = 60, kPlm = 76, kChecksums = 92, kKeySlots = 124;
}

// Bit 5 of the chip's KPROM status: its keys guard the CONFIG words as well.
constexpr uint32_t kKpromGuardsConfig = 0x20u;

bool IsKrivax(const JozrekGroup& g) { return &g == &KrivaxFamilyGroup(); }
// The Frazzik chips have no non-secure side: their images are the Jozrek
// layout without its non-secure words, their word 89 and option bit 15 stay 0,
// and word 108 carries the chip's security word.
bool IsFrazzik(const JozrekGroup& g) { return &g == &FrazzikFamilyGroup(); }

uint32_t RoundUp4(size_t n) { return static_cast<uint32_t>((n + 3) & ~size_t{3}); }

// The layout the adapter programs into. An image that erases the whole chip
// takes the boundary the CONFIG words write, or none: the erase takes the chip's.
ChipLayout OfflineLayout(const JozrekOfflineInput& in, const JozrekGroup& group, bool chipLayout) {
  // Without an identified part nothing says where the regions lie.
  if (in.chip.productId == 0) QFLOW_FAIL(IDS_UNKNOWN_DID);
  const bool newBase = in.secureAccess && in.programConfig && in.nsBaseWrite;
  if (IsKrivax(group) && in.secureAccess) {
    // Laid out by the rule of the run on the chip: the new boundary with its
    // mirror, else the chip's own or none, and bank 1 where no boundary takes
    // the flash.
    const uint32_t word = newBase      ? in.nsBaseAddress | (in.mirrorBoundary ? kKrivaxMirrorBoundary : 0u)
                          : chipLayout ? KrivaxBoundaryWord(in.chip)
                                       : 0xFFFFFFFFu;
    ChipLayout layout;
    if (!KrivaxLayout(in.chip, word, in.apromBank1, layout)) QFLOW_FAIL(IDS_UNKNOWN_DID);
    return layout;
  }
  if (chipLayout && !newBase) return in.chip;
  return JozrekLayoutAtBoundary(in.chip, newBase ? in.nsBaseAddress : 0xFFFFFFFFu, in.secureAccess);
}

// The images the adapter programs: without secure access the secure flash is
// not the program's to write, and its images count as not selected.
std::vector<RegionImage> SelectedImages(const JozrekOfflineInput& in, const ChipLayout& layout) {
  std::vector<RegionImage> out;
  const RegionLayout* ns = layout.Find(kRegionApromNs);
  for (RegionImage image : in.regions) {
    if (!in.secureAccess && (image.kind == kRegionAprom || image.kind == kRegionAprom1)) continue;
    if (image.hex && (image.kind == kRegionApromNs || image.kind == kRegionApromNs1) &&
        !(ns && (ns->base & kNonSecureAlias)))
      for (ImageSegment& s : image.segments) s.address &= ~kNonSecureAlias;
    out.push_back(std::move(image));
  }
  return out;
}

// CRC-32 of the bytes padded with 0xFF to whole 2 KB pages.
uint32_t PagedCrc(const std::vector<uint8_t>& bytes) { return Crc32Padded(bytes.data(), bytes.size(), kMapPage); }

}  // namespace

OfflineFamilyTable JozrekGroupOfflineTable(const JozrekGroup& group) {
  OfflineFamilyTable t;
  if (IsKrivax(group)) {
    t.regions = {
        {kRegionAprom, kv::kLengths, offinfo::kSumAprom, -1, VERIFY_TEXT(IDS_FAILED_TO_VERIFY_APROM), true},
        {kRegionApromNs, kv::kLengths + 4, 0x12, -1, VERIFY_TEXT(IDS_FAILED_TO_VERIFY_APROMNS), true},
        {kRegionAprom1, kv::kLengths + 8, 0x14, -1, VERIFY_TEXT(IDS_FAILED_TO_VERIFY_APROM), true},
        {kRegionApromNs1, kv::kLengths + 12, 0x16, -1, VERIFY_TEXT(IDS_FAILED_TO_VERIFY_APROMNS), true},
        {kRegionLdrom, kv::kLdromLength, offinfo::kSumLdrom, -1, VERIFY_TEXT(IDS_FAILED_TO_VERIFY_LDROM)},
        {kRegionDataFlash, kv::kDataFlashLength, 0x1A, -1, VERIFY_TEXT(IDS_FAILED_TO_VERIFY_NVM)},
    };
    OfflineRegionSlot otp{kRegionOtp, kv::kOtpLength, 0, -1, VERIFY_TEXT(IDS_FAILED_TO_VERIFY_OTP)};
    otp.readBack = false;
    // The Krivax OTP travels at the file's own length, which word 408 names.
    otp.exactLength = true;
    t.regions.push_back(otp);
    // An image whose word 356 is neither 0 nor all ones is shown but not read.
    t.regionsReadable = [](const uint8_t* block) {
      const uint32_t w = InfoWord(block, offinfo::kWord164);
      return w == 0 || w == 0xFFFFFFFFu;
    };
    t.configPresenceOffset = kv::kFlags;
    t.configPresenceMask = 0xF0u;
    t.configOffsets = {kv::kConfig, kv::kConfig + 4, kv::kConfig + 8, kv::kConfig + 12};
  } else {
    t.regions = {
        {kRegionLdrom, jz::kLdromLength, offinfo::kSumLdrom, -1, VERIFY_TEXT(IDS_FAILED_TO_VERIFY_LDROM)},
        {kRegionAprom, jz::kApromLength, offinfo::kSumAprom, -1, VERIFY_TEXT(IDS_FAILED_TO_VERIFY_APROM), true},
        {kRegionApromNs, jz::kApromNsLength, 0x12, -1, VERIFY_TEXT(IDS_FAILED_TO_VERIFY_APROMNS), true},
    };
    for (OfflineRegionSlot s : {
             OfflineRegionSlot{kJozrekInfoBlockSection, jz::kInfoLength, 0, -1,
                               VERIFY_TEXT(IDS_FAILED_TO_VERIFY_INFO_BLOCK)},
             OfflineRegionSlot{kJozrekSecureKeySection, jz::kOtpKeyLengths, 0, -1,
                               VERIFY_TEXT(IDS_FAILED_TO_VERIFY_SECURE_KEY)},
             OfflineRegionSlot{kRegionOtp, jz::kOtpKeyLengths, 0, -1, VERIFY_TEXT(IDS_FAILED_TO_VERIFY_OTP)},
             OfflineRegionSlot{kJozrekKpromSection, jz::kKpromLength, 0, -1, VERIFY_TEXT(IDS_FAILED_TO_VERIFY_KPROM)},
         }) {
      s.readBack = false;
      t.regions.push_back(s);
    }
    t.configPresenceOffset = jz::kConfigBytes;
    t.configPresenceMask = 0xFFFFFFFFu;
    t.configOffsets = {jz::kConfig, jz::kConfig + 4, jz::kConfig + 8, jz::kConfig + 12};
  }
  t.word164 = IsFrazzik(group) ? 0u : 0xFFFFFFFFu;
  const JozrekGroup* g = &group;
  t.acceptsBlock = [g](const uint8_t* block, int) { return CheckJozrekOfflineInfoBlock(*g, block); };
  return t;
}

uint32_t KrivaxXomEditMask(const ChipLayout& chip, bool secureAccess) {
  uint32_t mask = 0;
  for (const XomSpan& x : chip.xom) {
    if (x.index >= 4) continue;
    if (!secureAccess) {
      // The non-secure view reaches a region only where the non-secure flash holds it whole.
      auto holds = [&](int kind) {
        const RegionLayout* r = chip.Find(kind);
        if (!r) return false;
        const uint64_t from = r->base & ~kNonSecureAlias, base = x.base & ~kNonSecureAlias;
        return base >= from && base + x.length <= from + r->size;
      };
      if (!holds(kRegionApromNs) && !holds(kRegionApromNs1)) continue;
    }
    mask |= 1u << x.index;
  }
  return mask;
}

namespace {

// The DPM passwords the chip's sides took at the connect, which the adapter
// gives each chip it programs before it touches that side.
void TakeKrivaxDpmPasswords(const DpmSession* dpm, JozrekOfflineInput& in) {
  in.dpmSecureUnlocked = dpm && dpm->Opened(DpmSession::kSecure);
  in.dpmNsUnlocked = dpm && dpm->Opened(DpmSession::kNonSecure);
  in.dpmSecureCurrent = in.dpmSecureUnlocked ? dpm->Password(DpmSession::kSecure) : std::array<uint32_t, 4>{};
  in.dpmNsCurrent = in.dpmNsUnlocked ? dpm->Password(DpmSession::kNonSecure) : std::array<uint32_t, 4>{};
}

OfflinePlan PlanJozrekGroupOffline(const JozrekOfflineInput& in) {
  const JozrekGroup& group = in.group ? *in.group : JozrekFamilyGroup();
  const bool krivax = IsKrivax(group);
  const bool frazzik = IsFrazzik(group);
  const bool download = !in.imageFile;
  const bool newBase = in.secureAccess && in.programConfig && in.nsBaseWrite;
  const bool secureKey = !krivax && in.programSecureKey && in.secureKey.size() >= 32;

  // Whether the adapter erases the whole chip first (option bit 4 clear).
  bool wholeChip;
  if (krivax)
    wholeChip = in.secureAccess && in.chip.dpm.plmStage <= 1 && (!in.partialErase || newBase);
  else
    wholeChip = in.secureAccess && (!in.partialErase || secureKey || newBase);
  const ChipLayout layout = OfflineLayout(in, group, !wholeChip);
  // A new boundary word on a chip that holds another and is past its
  // development stages cannot be written (only a whole-chip erase clears the
  // word, and such a chip refuses it): refused as the run on the chip refuses
  // it, rather than an image that lays its regions out by a boundary the chip
  // does not take.
  if (krivax && newBase) {
    KrivaxBoundaryInput boundary;
    boundary.partialErase = in.partialErase;
    boundary.programChipSetting = boundary.nsBaseWrite = true;
    boundary.mirrorBoundary = in.mirrorBoundary;
    boundary.nsBaseAddress = in.nsBaseAddress;
    boundary.chipBoundary = KrivaxBoundaryWord(in.chip);
    boundary.plmStage = in.chip.dpm.plmStage;
    boundary.flashSize = in.chip.record.flashSize;
    DecideKrivaxBoundary(boundary);
  }

  // The information data: on the newer boot ROM the KaBL2 information, which
  // travels inside the APROM section; on the older one the 144-byte block the
  // secure key signs, a section of its own for the top of the secure APROM.
  const bool newBootRom = !krivax && in.bootRomVersion == kJozrekNewBootRom;
  uint32_t infoAddress = 0, infoLength = 0;
  if (newBootRom) {
    if (in.ibWriteFlag == kJozrekKabl2Tag && in.kabl2Info.size() >= 180 && in.kabl2Info.size() <= 676) {
      infoAddress = in.ibSettings[0];
      infoLength = static_cast<uint32_t>(in.kabl2Info.size());
    }
  } else if (secureKey) {
    infoLength = kJozrekInfoBlockBytes;
  }

  // The regions in their ranges; an LDROM image starts at the LDROM's base.
  ProgramOptions options;
  options.offsets = in.offsets;
  const std::vector<RegionImage> images = SelectedImages(in, layout);
  const std::vector<PlacedImage> placed = PlaceImages(JozrekGroupDescription(group).program, layout, images, options);
  std::vector<uint8_t> otp = in.otp;
  // The chip's OTP holds 4096 bytes: a longer file is no OTP image.
  if ((krivax || frazzik) && otp.size() > 4096) QFLOW_FAIL(IDS_INVALID_OTP_FILE);

  // An image that leaves the chip's KPROM in place must bring the key to each
  // chip: the connected chip takes it now, once the ranges are known to fit.
  std::array<uint32_t, 3> kpromKey = in.kpromKey;
  if (!krivax && !wholeChip && in.common.kpromGate) {
    const bool regions = std::any_of(placed.begin(), placed.end(), [](const PlacedImage& p) {
      return p.kind == kRegionAprom || p.kind == kRegionApromNs || p.kind == kRegionLdrom;
    });
    const bool records = in.programConfig && (in.programKprom || in.xomWriteFlag != 0 ||
                                              (in.secureAccess && in.secureRegionLock) || in.allRegionLock);
    // CONFIG words need the key too where the chip's status says its keys guard them.
    const bool config = in.programConfig && in.secureAccess;
    if (regions || records || config) {
      const std::optional<std::array<uint32_t, 3>> taken = in.common.kpromGate(
          [=](uint32_t status) { return regions || records || (config && (status & kKpromGuardsConfig)); });
      if (taken) kpromKey = *taken;
    }
  }

  // Key store: the root-of-trust key and the OTP key slots the flag selects.
  const uint32_t slotBits = in.keyStoreFlag & 0xFFu;
  std::vector<uint8_t> keyBytes(256, 0xFF);
  std::array<uint32_t, 8> slotWords;
  slotWords.fill(0xFFFFFFFFu);
  const bool keyStore = krivax && in.programSecureKey;
  if (keyStore) {
    std::array<uint32_t, 8> attributes{};
    if (in.keyStoreFlag & (1u << 16)) {
      const bool p521 = in.keyStoreFlag & (1u << 17);
      if (p521 && in.chip.record.keyMeta521 == 0xFFFFFFFFu)
        throw CICEException("This Part No. cannot support P-521 ROTPK programmimg!", 1);
      // A P-521 key is the 160-byte form, whose last byte is the key's flag; a
      // 64-byte key is a P-256 one and has no byte to hold it.
      if ((in.rotpk.size() != 64 && in.rotpk.size() != 160) || (p521 && in.rotpk.size() != 160))
        QFLOW_FAIL(IDS_INVALID_SECURE_KEY_FILE, 1);
      std::vector<uint8_t> rotpk = in.rotpk;
      if (p521) {
        rotpk[159] = (in.keyStoreFlag & (1u << 18)) ? 1 : 0;
        for (int i = 0; i < 5; ++i) attributes[i] = 0x80050614u;
      } else {
        attributes[0] = attributes[1] = 0x80040610u;
      }
      std::copy(rotpk.begin(), rotpk.end(), keyBytes.begin());
    }
    if (in.keyStoreFlag & (1u << 20)) {
      // The chip takes an OTP key only with metadata of a curve the part knows.
      const ChipFlashInfo& part = in.chip.record;
      for (uint32_t n = 0; n < std::min<uint32_t>(part.keySlots, 8); ++n) {
        if (!(in.keySlotMask & (1u << n))) continue;
        const uint32_t a = in.keySlots[n].attribute;
        const bool known = a == part.keyMeta256 || (part.keyMeta521 != 0xFFFFFFFFu && a == part.keyMeta521);
        if (!known) throw CICEException("Incorrect OTP Key MetaData!", 1);
      }
    }
    if (in.keyStoreFlag & (1u << 20))
      for (uint32_t n = 0; n < 8; ++n)
        if (in.keySlotMask & (1u << n)) {
          attributes[n] = in.keySlots[n].attribute;
          std::copy(in.keySlots[n].key.begin(), in.keySlots[n].key.end(), keyBytes.begin() + 32 * n);
        }
    for (uint32_t n = 0; n < 8; ++n)
      if (slotBits & (1u << n)) slotWords[n] = attributes[n] | (n << 20);
  }

  OfflineImageRequest r;
  r.generation = in.generation;
  r.imageFile = in.imageFile;
  r.familyCode = group.formatCode;
  r.productId = in.chip.productId;
  ApplyOfflineCommon(in.common, r);
  r.snStart = in.snStart;
  r.snAddress = in.snAddress;
  r.pageSize = kMapPage;

  // The secure and non-secure APROM come out of one buffer of the whole flash
  // (offsets are physical addresses); the others as they are.
  const uint32_t flashSize = std::max<uint32_t>(layout.record.flashSize, 1);
  std::vector<uint8_t> whole(flashSize, 0xFF);
  std::map<int, uint32_t> starts;
  std::map<int, uint32_t> checksums;  // region kind -> CRC of its padded span
  uint32_t dataFlashCrc = 0xFFFFFFFFu;
  uint32_t dataFlashKey = 0;
  bool dataFlashScrambled = false;
  PageMap map;
  const bool pageWise = download;
  std::vector<uint8_t> apromBytes, ldromBytes;
  const bool kabl2 = newBootRom && infoLength && in.secureAccess;
  for (const PlacedImage& p : placed) {
    std::vector<uint8_t> bytes = Flatten(p.segments, p.start, p.end);
    if (p.kind == kRegionLdrom && p.start != p.bounds.base) QFLOW_FAIL(IDS_EXCEED_LDROM);
    // The older boot ROM keeps the information block in the secure APROM's top bytes.
    if (p.kind == kRegionAprom && !newBootRom && infoLength &&
        uint64_t(p.end) + infoLength > uint64_t(p.bounds.base) + p.bounds.size)
      QFLOW_FAIL(IDS_EXCEED_APROM_IB);
    starts[p.kind] = p.start;
    if (p.kind == kRegionAprom) apromBytes = bytes;
    if (p.kind == kRegionLdrom) ldromBytes = bytes;
    const bool apromLike =
        p.kind == kRegionAprom || p.kind == kRegionAprom1 || p.kind == kRegionApromNs || p.kind == kRegionApromNs1;
    if (apromLike) {
      const uint32_t at = p.start & ~kNonSecureAlias;
      if (at < whole.size())
        std::copy_n(bytes.begin(), std::min<size_t>(bytes.size(), whole.size() - at), whole.begin() + at);
      if (p.kind == kRegionAprom && kabl2) {
        // The KaBL2 information goes where the first setting puts it, inside the APROM.
        if (infoAddress < p.bounds.base ||
            uint64_t(infoAddress) + infoLength > uint64_t(p.bounds.base) + p.bounds.size ||
            uint64_t(infoAddress) + infoLength > whole.size())
          QFLOW_FAIL(IDS_EXCEED_APROM);
        std::copy(in.kabl2Info.begin(), in.kabl2Info.end(), whole.begin() + infoAddress);
      }
      if (pageWise && p.namedRanges) {
        std::vector<uint32_t> from, to;
        for (const ImageSegment& s : p.segments) {
          from.push_back(s.address & ~kNonSecureAlias);
          to.push_back(static_cast<uint32_t>((s.address & ~kNonSecureAlias) + s.bytes.size()));
        }
        if (p.kind == kRegionAprom && kabl2) {
          from.push_back(infoAddress);
          to.push_back(infoAddress + infoLength);
        }
        const uint32_t bit = p.kind == kRegionAprom     ? 1u
                             : p.kind == kRegionApromNs ? 2u
                             : p.kind == kRegionAprom1  ? 4u
                                                        : 8u;
        MarkSegmentPages(from, to, krivax ? bit : (bit & 3u), map, Random32);
      }
    }
    if (krivax && p.kind == kRegionDataFlash && in.secureAccess && in.dataScrambling) {
      // The chip scrambles its Data Flash with the key: the adapter checks what
      // the chip will hold, the scrambled bytes from the start of their page.
      dataFlashKey = in.dataScramblingKey;
      dataFlashScrambled = true;
      const uint32_t offset = p.start - p.bounds.base, first = offset & ~(kMapPage - 1);
      std::vector<uint8_t> span(offset - first, 0xFF);
      for (size_t k = 0; k < bytes.size(); ++k)
        span.push_back(bytes[k] ^ static_cast<uint8_t>(dataFlashKey >> (8 * ((offset + k) % 4))));
      dataFlashCrc = PagedCrc(span);
    } else {
      checksums[p.kind] = PagedCrc(bytes);
    }
    r.regions.push_back({p.kind, std::move(bytes)});
  }
  // With KaBL2 information the APROM section widens to hold it too; the APROM
  // sum stays the image's own.
  std::optional<uint16_t> apromSum;
  if (kabl2 && starts.count(kRegionAprom)) {
    uint32_t sum = 0;
    for (uint8_t b : apromBytes) sum += b;
    apromSum = static_cast<uint16_t>(sum);
    const uint32_t from = std::min(starts[kRegionAprom], infoAddress);
    const uint32_t to =
        std::max<uint32_t>(starts[kRegionAprom] + static_cast<uint32_t>(apromBytes.size()), infoAddress + infoLength);
    starts[kRegionAprom] = from;
    for (OfflineRegionData& d : r.regions)
      if (d.kind == kRegionAprom) d.bytes.assign(to - from, 0xFF);
  }
  // The APROM sections are the whole-flash buffer's bytes.
  for (OfflineRegionData& d : r.regions)
    if (d.kind == kRegionAprom || d.kind == kRegionAprom1 || d.kind == kRegionApromNs || d.kind == kRegionApromNs1) {
      const uint32_t at = starts[d.kind] & ~kNonSecureAlias;
      std::vector<uint8_t> slice(d.bytes.size(), 0xFF);
      if (at < whole.size()) std::copy_n(whole.begin() + at, std::min(slice.size(), whole.size() - at), slice.begin());
      d.bytes = std::move(slice);
    }
  if (!newBootRom && infoLength) {
    JozrekInfoBlockImages ib = JozrekInfoBlockChoices(layout, in.ibWriteFlag, in.ibSettings, in.programConfig,
                                                      in.xomWriteFlag, in.xomSettings);
    if (starts.count(kRegionAprom)) ib.apromStart = starts[kRegionAprom];
    ib.aprom = apromBytes;
    ib.ldrom = ldromBytes;
    r.regions.push_back({kJozrekInfoBlockSection, JozrekInfoBlockOverImages(ib, in.secureKey)});
  }
  if (secureKey) r.regions.push_back({kJozrekSecureKeySection, JozrekSecureKeyRecord(in.secureKey)});
  if (!otp.empty()) r.regions.push_back({kRegionOtp, otp});
  const bool kprom = !krivax && in.secureAccess && in.programConfig && in.programKprom;
  if (kprom) {
    std::vector<uint8_t> record(24);
    for (uint32_t i = 0; i < 6; ++i) Put32(&record[4 * i], in.kpromRecord[i]);
    r.regions.push_back({kJozrekKpromSection, record});
  }
  if (pageWise && krivax) {
    ComputeKrivaxPageMap(whole, map, Random32);
    if (map.dataPages || map.regionBits) r.pageMap = map;
  } else if (pageWise) {
    // Each side of the boundary is a pass of its own: the non-secure pages
    // before its image's data stay unused, not erased.
    const RegionLayout* ns = layout.Find(kRegionApromNs);
    const uint32_t boundary = ns ? ns->base & ~kNonSecureAlias : flashSize;
    JozrekPageMapPasses(whole, boundary, in.secureAccess && starts.count(kRegionAprom), starts.count(kRegionApromNs),
                        map, Random32);
    if (map.dataPages || map.regionBits) r.pageMap = map;
  }
  const bool pageMapped = r.pageMap.has_value();

  auto length = [&](int kind) -> uint32_t {
    for (const OfflineRegionData& d : r.regions)
      if (d.kind == kind) return RoundUp4(d.bytes.size());
    return 0;
  };
  auto start = [&](int kind) -> uint32_t { return starts.count(kind) ? starts.at(kind) : 0; };

  // Option bits.
  const bool partial = !wholeChip;
  uint16_t o = kOfflineOptAlways;
  if (in.offlineAuto) o |= kOfflineOptAuto;
  if (in.serialNumber && download) o |= kOfflineOptSerial;
  if (partial) o |= kOfflineOptPartialErase;
  if (in.secureAccess) o |= 1u << 5;
  if (!in.supplyPower) o |= 1u << 12;
  if (krivax) {
    if (in.resetAfter || in.programConfig) o |= kOfflineOptReset;
    bool fullErase = !partial;
    const uint32_t apromLength = length(kRegionAprom), half = layout.record.flashSize / 2;
    const RegionLayout* aprom = layout.Find(kRegionAprom);
    const uint32_t apromBase = aprom ? aprom->base : 0;
    if (apromLength && start(kRegionAprom) < half && start(kRegionAprom) + apromLength > apromBase + half)
      fullErase = false;
    if (fullErase) o |= kOfflineOptFullErase;
    o |= (1u << 13) | (1u << 14);
  } else {
    if (in.resetAfter || !in.secureAccess) o |= kOfflineOptReset;
    if (!frazzik) o |= 1u << 15;
  }
  r.options = o;

  // CONFIG words as the image carries them.
  std::array<uint32_t, 4> config{};
  if (in.secureAccess)
    config = {in.config[0], 0xFFFFFFFFu, 0xFFFFFFFFu, krivax ? in.config[3] : (in.config[3] | 0xFFFFFFF8u)};
  std::array<uint32_t, 4> xom{};
  if (in.programConfig && in.xomWriteFlag)
    for (uint32_t i = 0; i < 4; ++i)
      if (in.xomWriteFlag & (1u << i)) xom[i] = in.xomSettings[i];

  // Lock word.
  uint32_t lock = 0;
  if (in.programConfig) {
    if (krivax) {
      if (in.allRegionLock) {
        lock = 0x20000u;
      } else {
        if (in.dpmnsUpdate) lock |= 0x80000u;
        if (in.secureAccess && in.allRegionClose) lock |= 0x10000u;
        if (in.secureAccess && in.secureRegionLock) lock |= 0x2u;
        if (in.secureAccess && !in.secureRegionLock && in.dpmsUpdate) lock |= 0x8u;
        if (in.secureAccess && !in.secureRegionLock && in.secureRegionClose) lock |= 0x1u;
      }
    } else {
      lock = in.allRegionLock ? 0x210804u : in.secureRegionLock ? 0x200804u : 0;
    }
  }

  const uint32_t regionBits = pageMapped ? map.regionBits : 0;
  if (krivax) {
    const RegionLayout* df = layout.Find(kRegionDataFlash);
    const RegionLayout* ns1 = layout.Find(kRegionApromNs1);
    uint32_t flags = (regionBits & 0xFu) | (kRegionFlagsMark << 16);
    if (in.secureAccess && (!partial || in.programConfig)) flags |= 9u << 4;
    if (in.programConfig && in.xomWriteFlag)
      flags |= ((KrivaxXomEditMask(in.chip, in.secureAccess) & in.xomWriteFlag) & 0xFu) << 8;
    if (newBase) flags |= 1u << 12;
    if (ns1 && ns1->size) flags |= 1u << 13;
    const uint32_t dfStart = df && length(kRegionDataFlash) ? start(kRegionDataFlash) : 0;
    const uint32_t nsBase = layout.record.apromNs.base;
    const uint32_t otpLength = static_cast<uint32_t>(otp.size());
    const uint32_t ramBase = in.algoRamBase, ramSize = in.algoRamSize;
    const std::array<uint32_t, 4> starts4{start(kRegionAprom), start(kRegionApromNs), start(kRegionAprom1),
                                          start(kRegionApromNs1)};
    const uint32_t slots = in.secureAccess ? slotBits : 0;
    r.fillRegionTable = [=](uint8_t* info) {
      for (uint32_t i = 0; i < 4; ++i) Put32(info + kv::kStarts + 4 * i, starts4[i]);
      Put32(info + kv::kLdromAddress, kv::kLdromBase);
      Put32(info + kv::kDataFlashStart, dfStart);
      Put32(info + kv::kOtpLength, otpLength);
      Put32(info + kv::kFlags, flags);
      for (uint32_t i = 0; i < 4; ++i) Put32(info + kv::kConfig + 4 * i, config[i]);
      for (uint32_t i = 0; i < 4; ++i) Put32(info + kv::kXom + 4 * i, xom[i]);
      Put32(info + kv::kNsBase, nsBase);
      Put32(info + kv::kSlots, slots);
      Put32(info + kv::kRamBase, ramBase);
      Put32(info + kv::kRamSize, ramSize);
    };
  } else {
    const uint32_t configBytes = in.secureAccess && (!partial || in.programConfig) ? 16 : 0;
    const uint32_t nsWord = in.secureAccess ? (newBase ? in.nsBaseAddress : 0) : in.nsRamBase;
    const uint32_t kpromLength = kprom ? 24 : 0;
    // The secure-key length goes in whenever its section is written, so that
    // the adapter finds the OTP behind it.
    const uint32_t otpKey = (length(kRegionOtp) << 8) | (secureKey ? 36 : 0);
    const uint32_t bootRom = in.bootRomVersion;
    // A Frazzik image names the APROM's base when it carries no APROM.
    const RegionLayout* apromRegion = layout.Find(kRegionAprom);
    const uint32_t apromStart =
        frazzik && !starts.count(kRegionAprom) && apromRegion ? apromRegion->base : start(kRegionAprom);
    const uint32_t nsStart = start(kRegionApromNs);
    const uint32_t kinds = 0x00B40000u | (regionBits & 3u);
    r.fillRegionTable = [=](uint8_t* info) {
      if (apromSum) {
        info[offinfo::kSumAprom] = static_cast<uint8_t>(*apromSum);
        info[offinfo::kSumAprom + 1] = static_cast<uint8_t>(*apromSum >> 8);
      }
      Put32(info + jz::kConfigBytes, configBytes);
      Put32(info + jz::kNsBase, nsWord);
      Put32(info + jz::kKpromLength, kpromLength);
      Put32(info + jz::kLockWord, lock);
      Put32(info + jz::kInfoLength, infoLength);
      Put32(info + jz::kOtpKeyLengths, otpKey);
      for (uint32_t i = 0; i < 4; ++i) Put32(info + jz::kConfig + 4 * i, config[i]);
      for (uint32_t i = 0; i < 4; ++i) Put32(info + jz::kXom + 4 * i, xom[i]);
      Put32(info + jz::kBootRom, bootRom);
      Put32(info + jz::kApromStart, apromStart);
      Put32(info + jz::kApromNsStart, nsStart);
      Put32(info + jz::kRegionKinds, kinds);
    };
  }

  // The adapter's record of the image.
  SettingsBlockFields f;
  f.partCode = in.chip.partCode;
  f.partText = in.partName;
  if (krivax) {
    std::array<uint32_t, 6> crcs;
    crcs.fill(0xFFFFFFFFu);
    if (in.secureAccess && !in.partialErase) {
      const int order[] = {kRegionAprom, kRegionApromNs, kRegionAprom1, kRegionApromNs1, kRegionLdrom};
      for (int i = 0; i < 5; ++i)
        if (checksums.count(order[i])) crcs[i] = checksums.at(order[i]);
      if (checksums.count(kRegionDataFlash)) crcs[5] = checksums.at(kRegionDataFlash);
      if (dataFlashScrambled) crcs[5] = dataFlashCrc;
    }
    const bool programConfig = in.programConfig, secure = in.secureAccess;
    const JozrekOfflineInput copy = in;
    f.fillFamilyArea = [=](uint8_t* b, const SettingsBlockLayout& l) {
      uint8_t* a = b + l.familyOffset;
      Put32(a + kvrec::kScramblingKey, dataFlashKey);
      Put32(a + kvrec::kLockWord, lock);
      for (uint32_t i = 0; i < 4; ++i) {
        Put32(a + kvrec::kNewDpms + 4 * i, copy.dpmsPassword[i]);
        Put32(a + kvrec::kNewDpmns + 4 * i, copy.dpmnsPassword[i]);
        if (copy.dpmSecureUnlocked) Put32(a + kvrec::kCurrentDpms + 4 * i, copy.dpmSecureCurrent[i]);
        if (copy.dpmNsUnlocked) Put32(a + kvrec::kCurrentDpmns + 4 * i, copy.dpmNsCurrent[i]);
      }
      Put32(a + kvrec::kDpmFlags, (copy.dpmSecureUnlocked ? 4u : 0u) | (copy.dpmNsUnlocked ? 0x40000u : 0u));
      Put32(a + kvrec::kPlm, programConfig && secure && copy.plmUpdate ? copy.plmStageToWrite : 0);
      for (uint32_t i = 0; i < 6; ++i) Put32(a + kvrec::kChecksums + 4 * i, crcs[i]);
      for (uint32_t i = 0; i < 8; ++i) Put32(a + kvrec::kKeySlots + 4 * i, keyStore ? slotWords[i] : 0xFFFFFFFFu);
    };
  } else {
    const std::array<uint32_t, 3> key = kpromKey;
    f.fillFamilyArea = [key](uint8_t* b, const SettingsBlockLayout& l) {
      for (uint32_t i = 0; i < 3; ++i) Put32(b + l.passwordOffset + 32 + 4 * i, key[i]);
    };
  }
  OfflinePlan plan = FinishOfflinePlan(JozrekGroupOfflineTable(group), r, in.common, f);
  if (download && keyStore && slotBits) {
    keyBytes.resize(4 * kOfflineBlockWords, 0xFF);
    plan.target.secondBlock = std::move(keyBytes);
  }
  return plan;
}

constexpr uint32_t kSecureKeyBytes = 32;
// Without secure access a Jozrek chip's algorithms run above the chip-information
// block at the front of its non-secure RAM.
constexpr uint32_t kNonSecureRamBlock = 96;

// A Frazzik job's image: the Jozrek chips' image with the OTP bytes as a
// section, the KaBL2 record placed as for a program run, and only a KPROM key
// this build asks for.
OfflinePlan PlanFrazzikGroupJob(const OfflineBuild& b) {
  const CAppConfig_All& c = b.Settings();
  const JobOffline& o = b.Offline();
  JozrekOfflineInput in;
  in.group = &FrazzikFamilyGroup();
  TakeOfflineBuild(b, in);
  // The OTP bytes are a section of the image, not a region the adapter places.
  if (auto otp = TakeImageBytes(in.regions, kRegionOtp)) in.otp = std::move(*otp);
  // The image is built for the chip the last connect identified.
  in.chip = b.chip;
  in.partName = o.partName;
  in.programConfig = o.programConfig;
  in.config = o.Shown<4>();
  const auto* choice = std::any_cast<FrazzikJobChoice>(&b.job->family);
  const uint32_t apromOffset = choice ? choice->apromOffset : 0;
  in.offsets = {{kRegionAprom, apromOffset}};
  if (b.request.options.program && choice) {
    const RegionLayout* aprom = b.part.Find(kRegionAprom);
    TakeFrazzikKabl2(in.regions, choice->kabl2, aprom ? aprom->base : 0, apromOffset);
  }
  // Word 108 of a Frazzik image carries the chip's security word.
  in.bootRomVersion = b.chip.chipInfo.size() > kJozrekBootRomInfoWord ? b.chip.chipInfo[kJozrekBootRomInfoWord] : 0;
  in.secureAccess = true;
  in.xomWriteFlag = c.jozrek_xom_write_flag;
  in.xomSettings = {c.jozrek_xom_setting0, c.jozrek_xom_setting1, c.jozrek_xom_setting2, c.jozrek_xom_setting3};
  in.allRegionLock = c.jozrek_all_region_lock;
  in.programKprom = c.jozrek_program_kprom;
  in.kpromRecord = {c.jozrek_kprom_option_key0,
                    c.jozrek_kprom_option_key1,
                    c.jozrek_kprom_option_key2,
                    static_cast<uint32_t>(c.jozrek_kprom_option_kpmax),
                    static_cast<uint32_t>(c.jozrek_kprom_option_kemax),
                    c.jozrek_kprom_option_keyen};
  // The key the chip took before; a key the build asks for replaces it.
  if (b.kpromKey) in.kpromKey = *b.kpromKey;
  return PlanJozrekGroupOffline(in);
}

}  // namespace

OfflinePlan PlanJozrekGroupJob(const JozrekGroup& group, const OfflineBuild& b) {
  if (IsFrazzik(group)) return PlanFrazzikGroupJob(b);
  const CAppConfig_All& c = b.Settings();
  const JobOffline& o = b.Offline();
  const bool krivax = &group == &KrivaxFamilyGroup();
  const JozrekOfflineChoice none;
  const auto* held = std::any_cast<JozrekOfflineChoice>(&o.family);
  const JozrekOfflineChoice& choice = held ? *held : none;
  JozrekOfflineInput in;
  in.group = &group;
  TakeOfflineBuild(b, in);
  // The image is built for the chip the last connect identified, its banks
  // as the job splits them.
  in.chip = b.chip;
  if (krivax)
    in.apromBank1 = std::any_of(b.job->regions.begin(), b.job->regions.end(),
                                [](const JobRegion& r) { return r.kind == kRegionAprom1; });
  in.kabl2Info = choice.kabl2Info;
  in.partName = o.partName;
  in.programConfig = o.programConfig;
  in.config = o.Shown<4>();
  // A binary image of a bank goes to the bank's base plus its offset.
  in.offsets = b.request.options.offsets;
  // Without secure debug access the chip shows its flash at the non-secure addresses.
  const RegionLayout* ns = in.chip.Find(kRegionApromNs);
  in.secureAccess = in.chip.Find(kRegionAprom) && !(ns && (ns->base & 0x10000000u));
  in.xomWriteFlag = c.jozrek_xom_write_flag;
  in.xomSettings = {c.jozrek_xom_setting0, c.jozrek_xom_setting1, c.jozrek_xom_setting2, c.jozrek_xom_setting3};
  in.nsBaseWrite = c.jozrek_nonsecure_base_write;
  in.nsBaseAddress = c.jozrek_nonsecure_base_address;
  in.mirrorBoundary = c.jozrek_mirror_boundary;
  in.secureRegionLock = c.jozrek_secure_region_lock;
  in.allRegionLock = c.jozrek_all_region_lock;
  in.secureRegionClose = c.jozrek_secure_region_close;
  in.allRegionClose = c.jozrek_all_region_close;
  if (krivax) {
    in.dataScrambling = c.krivax_data_scrambling_enable;
    in.dataScramblingKey = c.krivax_data_scrambling_key;
    in.dpmsUpdate = c.krivax_dpms_update;
    in.dpmsPassword = {c.krivax_dpms_psw0, c.krivax_dpms_psw1, c.krivax_dpms_psw2, c.krivax_dpms_psw3};
    in.dpmnsUpdate = c.krivax_dpmns_update;
    in.dpmnsPassword = {c.krivax_dpmns_psw0, c.krivax_dpmns_psw1, c.krivax_dpmns_psw2, c.krivax_dpmns_psw3};
    in.plmUpdate = c.krivax_plm_update;
    in.plmStageToWrite = c.krivax_plm_stage;
    in.algoRamBase = in.chip.ramBase;
    in.algoRamSize = in.chip.ramSize;
    // The adapter opens each chip's debug protection with the passwords this connect gave.
    TakeKrivaxDpmPasswords(b.description->dpm.get(), in);
    in.programSecureKey = c.jozrek_program_securekey;
    in.keyStoreFlag = c.krivax_ks_otpkey_write_flag;
    in.rotpk = choice.rotpk;
    // The OTP key set the key-store dialog edits, in the image's slot form.
    in.keySlotMask = choice.keySlotMask;
    in.keySlots = choice.keySlots;
    // The root-key file chosen, read now; a project's container is no key file
    // and leaves the project's key.
    if (in.programSecureKey && (in.keyStoreFlag & kKsRotpk) && !c.krivax_file_rotpk.empty()) {
      bool loaded = false;
      LoadRotpkFile(c.krivax_file_rotpk, in.rotpk, loaded);
    }
  } else {
    // The key the chip took before; a key the build asks for replaces it.
    if (b.kpromKey) in.kpromKey = *b.kpromKey;
    in.programKprom = c.jozrek_program_kprom;
    in.kpromRecord = {c.jozrek_kprom_option_key0,
                      c.jozrek_kprom_option_key1,
                      c.jozrek_kprom_option_key2,
                      static_cast<uint32_t>(c.jozrek_kprom_option_kpmax),
                      static_cast<uint32_t>(c.jozrek_kprom_option_kemax),
                      c.jozrek_kprom_option_keyen};
  }
  // The OTP row's image is a section of its own, not a region the adapter places.
  if (auto otp = TakeImageBytes(in.regions, kRegionOtp)) in.otp = std::move(*otp);
  if (&group != &JozrekFamilyGroup()) return PlanJozrekGroupOffline(in);
  in.programSecureKey = c.jozrek_program_securekey;
  if (in.programSecureKey) {
    // The key file's bytes, zero-padded to the key's 32.
    in.secureKey = SettingFileBytes(c.jozrek_file_securekey, c.jozrek_name_securekey, kSecureKeyBytes,
                                    IDS_CAN_NOT_LOAD_SECURE_KEY_PROGRAMMING, "IDS_CAN_NOT_LOAD_SECURE_KEY_PROGRAMMING",
                                    IDS_INVALID_SECURE_KEY_FILE, "IDS_INVALID_SECURE_KEY_FILE");
    in.secureKey.resize(kSecureKeyBytes, 0);
  }
  // The information block's settings count only with secure access, which
  // writes the block.
  in.ibWriteFlag = in.secureAccess ? c.jozrek_ib_write_flag : 0;
  in.ibSettings = {c.jozrek_ib_setting0, c.jozrek_ib_setting1, c.jozrek_ib_setting2,
                   c.jozrek_ib_setting3, c.jozrek_ib_setting4, c.jozrek_ib_setting5};
  if (in.chip.chipInfo.size() > kJozrekBootRomInfoWord) in.bootRomVersion = in.chip.chipInfo[kJozrekBootRomInfoWord];
  if (in.chip.nonSecureOnly && in.chip.ramBase >= kNonSecureRamBlock)
    in.nsRamBase = in.chip.ramBase - kNonSecureRamBlock;
  return PlanJozrekGroupOffline(in);
}

}  // namespace quillon::flows
