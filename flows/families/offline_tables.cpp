#include "flows/families/offline_tables.hpp"

#include <algorithm>
#include <initializer_list>
#include <string_view>

#include "catalogue/offline_layout.hpp"
#include "catalogue/family_facts.hpp"
#include "catalogue/decoders.hpp"
#include "catalogue/part_tables.hpp"
#include "catalogue/part_prefixes.hpp"

#include "flows/families/novrix.hpp"
#include "flows/families/novrix_offline.hpp"
#include "flows/families/ozlenar.hpp"
#include "flows/families/sylvex.hpp"
#include "flows/families/tazren_azkelor.hpp"
#include "platform/text/string_ids.hpp"

namespace quillon::flows {

namespace {

#define VERIFY_TEXT(id) id, #id

// Stamp and checksum: what every family's block must carry.
bool StampAndSum(const uint8_t* b) {
  return InfoWord(b, offinfo::kStamp) == kOfflineStamp && InfoWord(b, offinfo::kChecksum) == InfoChecksum(b);
}

bool MaskedIn(uint32_t id, uint32_t mask, std::initializer_list<uint32_t> values) {
  return std::find(values.begin(), values.end(), id & mask) != values.end();
}

// The product ids of each Sylvex-group series, as CheckOfflineInfoBlock tests word 3.
struct SylvexIdRule {
  int seriesId;
  uint32_t mask;
  std::initializer_list<uint32_t> ids;
};
const SylvexIdRule kSylvexIds[] = {
    {kSeriesSylvex,
     0xFFFFFF00u,
     {0x01131B00u, 0x01131C00u, 0x01130D00u, 0x01131D00u, 0x01131E00u, 0x01132E00u, 0x01131600u, 0x01132600u,
      0x01131100u, 0x01132100u, 0x01132C00u, 0x01132D00u}},
    {kSeriesBrixol, 0xFFFFFF00u, {0x015A2100u, 0x015A2300u}},
    {kSeriesRizvol, 0xFFFFFF00u, {0x01129600u, 0x01130600u, 0x01131600u}},
    {kSeriesQuorvane, 0xFFFFFF00u, {0x01191600u}},
    {kSeriesCrozen,
     0xFFFFFF0Fu,
     {0x01F03C00u, 0x01F03C0Fu, 0x03202000u, 0x03203000u, 0x03203001u, 0x03205001u, 0x03205002u}},
    {kSeriesWiltrax, 0xFFFFFF0Fu, {0x01F03C01u, 0x06202000u, 0x06203000u, 0x06203001u}},
    {kSeriesOrzmel, 0xFFFFFF00u, {0x03200000u}},
};

OfflineFamilyTable MakeSylvex() {
  return BankedOfflineTable(CheckSylvexOfflineInfoBlock, true, true, {0x198, 0x19C, 0x1A0, 0x1A4});
}

OfflineFamilyTable MakeTazren(bool sprom) {
  OfflineFamilyTable t;
  t.regions = {
      {kRegionLdrom, catalogue::TazrenImage::kLdrom.lengthAt, offinfo::kSumLdrom, -1,
       VERIFY_TEXT(IDS_FAILED_TO_VERIFY_LDROM)},
      {kRegionAprom, catalogue::TazrenImage::kAprom.lengthAt, offinfo::kSumAprom, -1,
       VERIFY_TEXT(IDS_FAILED_TO_VERIFY_APROM)},
      {kRegionDataFlashInAprom, catalogue::TazrenImage::kDataFlash.lengthAt, offinfo::kSumDataFlashInAprom, -1,
       VERIFY_TEXT(IDS_FAILED_TO_VERIFY_NVM)},
  };
  if (sprom)
    t.regions.push_back({kRegionSprom, catalogue::TazrenImage::kSprom.lengthAt, offinfo::kSumSprom, -1,
                         VERIFY_TEXT(IDS_FAILED_TO_VERIFY_SPROM)});
  t.markSecondSlots = true;
  t.configPresenceOffset = 0x168;
  t.configPresenceMask = 0xFFFFFFFFu;
  t.configOffsets = {0x18C, 0x190};
  t.acceptsBlock = sprom ? CheckAzkelorOfflineInfoBlock : CheckTazrenOfflineInfoBlock;
  return t;
}

}  // namespace

OfflineFamilyTable TazrenGroupOfflineTable(bool sprom, bool externalFlash) {
  OfflineFamilyTable t = MakeTazren(sprom);
  if (externalFlash) {
    using Image = catalogue::ExternalFlashTazrenImage;
    OfflineRegionSlot algorithm{kTazrenPartExternalAlgorithm, 0, 0, -1,
                                VERIFY_TEXT(IDS_FAILED_TO_VERIFY_ALGORITHM_FILE)};
    algorithm.shown = false;
    algorithm.algorithmSizes = Image::kExternalAlgorithm.sizesAt;
    t.regions.push_back(algorithm);
    t.regions.push_back(
        {kRegionExternalFlash, Image::kExternal.lengthAt, 0, -1, VERIFY_TEXT(IDS_FAILED_TO_VERIFY_SPIFLASH)});
  }
  return t;
}

OfflineFamilyTable BankedOfflineTable(bool (*acceptsBlock)(const uint8_t*, int), bool sprom, bool separateDataFlash,
                                      std::vector<uint32_t> configOffsets) {
  OfflineFamilyTable t;
  t.regions = {
      {kRegionAprom, catalogue::SylvexGroupImage::kAprom.lengthAt, offinfo::kSumAprom, 0,
       VERIFY_TEXT(IDS_FAILED_TO_VERIFY_APROM), catalogue::SylvexGroupImage::kAprom.pageWise},
      {kRegionAprom1, catalogue::SylvexGroupImage::kAprom1.lengthAt, offinfo::kSumAprom1, 2,
       VERIFY_TEXT(IDS_FAILED_TO_VERIFY_APROMNS), catalogue::SylvexGroupImage::kAprom1.pageWise},
      {kRegionDataFlashInAprom, catalogue::SylvexGroupImage::kDataFlashInAprom.lengthAt, offinfo::kSumDataFlashInAprom,
       1, VERIFY_TEXT(IDS_FAILED_TO_VERIFY_DFLASH)},
      {kRegionLdrom, catalogue::SylvexGroupImage::kLdrom.lengthAt, offinfo::kSumLdrom, 4,
       VERIFY_TEXT(IDS_FAILED_TO_VERIFY_LDROM)},
  };
  if (sprom)
    t.regions.push_back({kRegionSprom, catalogue::SylvexGroupImage::kSprom.lengthAt, offinfo::kSumSprom, 6,
                         VERIFY_TEXT(IDS_FAILED_TO_VERIFY_SPROM)});
  if (separateDataFlash)
    t.regions.push_back({kRegionDataFlash, catalogue::SylvexGroupImage::kDataFlash.lengthAt, offinfo::kSumDataFlash, 5,
                         VERIFY_TEXT(IDS_FAILED_TO_VERIFY_DFLASH)});
  t.word164 = 0xFFFFFFFFu;
  // CONFIG present: bits 4 to 15 of the packed region word.
  t.configPresenceOffset = 0x194;
  t.configPresenceMask = 0xFFF0u;
  t.configOffsets = std::move(configOffsets);
  t.snAddressPageBits = true;
  t.readPauseMs = 500;
  t.acceptsBlock = acceptsBlock;
  return t;
}

bool CheckSylvexOfflineInfoBlock(const uint8_t* b, int seriesId) {
  if (InfoWord(b, offinfo::kStamp) != kOfflineStamp) return false;
  const uint32_t id = InfoWord(b, offinfo::kProductId);
  for (const auto& rule : kSylvexIds) {
    if (rule.seriesId != seriesId) continue;
    const SylvexSeriesRow* row = FindSylvexSeries(seriesId);
    if (InfoWord(b, offinfo::kFamily) != static_cast<uint32_t>(SylvexChipFacts(*row).chipType)) return false;
    // An image built without a chip names the series' default part, and so does
    // one built on a chip that is that part.
    if (id != row->defaultProductId && !MaskedIn(id, rule.mask, rule.ids)) return false;
  }
  return InfoWord(b, offinfo::kChecksum) == InfoChecksum(b);
}

bool CheckTazrenOfflineInfoBlock(const uint8_t* b, int) {
  const uint32_t family = InfoWord(b, offinfo::kFamily);
  return (family == 1 || family == 3) && StampAndSum(b);
}

bool CheckAzkelorOfflineInfoBlock(const uint8_t* b, int seriesId) {
  const uint32_t family = static_cast<uint32_t>(TazrenGroupChipType(AzkelorGroup()));
  if (InfoWord(b, offinfo::kFamily) != family || InfoWord(b, offinfo::kStamp) != kOfflineStamp) return false;
  const uint32_t id = InfoWord(b, offinfo::kProductId);
  if (InfoHalf(b, offinfo::kOptions) & kOfflineOptNoChipId) {
    if (id != 0) return false;
  } else if (seriesId == static_cast<int>(kSeriesLozrin)) {
    if (!MaskedIn(id, 0xFFFFFF00u, {0x00C05200u, 0x01205200u, 0x01812600u})) return false;
  } else if (seriesId == static_cast<int>(kSeriesAzkelor)) {
    if (!MaskedIn(id, 0xFFFFFF00u, {0x00C56400u, 0x01256400u})) return false;
  }
  return InfoWord(b, offinfo::kChecksum) == InfoChecksum(b);
}

bool CheckAxmoorOfflineInfoBlock(const uint8_t* b, int seriesId) {
  const uint32_t family = InfoWord(b, offinfo::kFamily);
  // At most the two CONFIG words the window shows.
  if ((family != 258 && family != 266 && family != 298) || InfoWord(b, offinfo::kRegionTable) > 8 || !StampAndSum(b))
    return false;
  const uint32_t id = InfoWord(b, offinfo::kProductId);
  switch (seriesId) {
    case 2451:
      return catalogue::kXorvimPrefix.Matches(id);
    case 2459:
      return catalogue::kPelzovarPrefix.Matches(id);
    case 2201: {
      // Its own images name its default part, or a part of its own.
      ChipFlashInfo r{};
      return id == catalogue::kDefaultPartIdIvrex || (DecodeChipInfo_Axmoor(id, 0, 0xFFFFFFFFu, 0xFFFFFFFFu, &r) &&
                                                      r.familyName && std::string_view(r.familyName) == "Ivrex");
    }
    default:
      return !catalogue::kXorvimPrefix.Matches(id) && !catalogue::kPelzovarPrefix.Matches(id) &&
             !catalogue::kSylvexPrefix.Matches(id) && !catalogue::kBexlornPrefix.Matches(id);
  }
}

bool CheckBexlornOfflineInfoBlock(const uint8_t* b, int seriesId) {
  const uint32_t family = InfoWord(b, offinfo::kFamily);
  if ((family != 1 && family != 3 && family != 0x102 && family != 0x121) || InfoWord(b, offinfo::kRegionTable) > 8 ||
      !StampAndSum(b))
    return false;
  const uint32_t id = InfoWord(b, offinfo::kProductId);
  // The Jurvexa series' images name its default part or one of its own parts
  // (the Bexlorn rule alone would refuse every image the series writes).
  if (seriesId == 2462) {
    if ((id & 0xFFFFFF00u) == 0x01607100u) return true;
    constexpr int kJurvexaIndex = 54;
    static const std::vector<catalogue::KnownChip> chips = catalogue::KnownChips();
    return std::any_of(chips.begin(), chips.end(), [&](const catalogue::KnownChip& k) {
      return k.seriesIndex == kJurvexaIndex && k.productId == id;
    });
  }
  return catalogue::kBexlornPrefix.Matches(id);
}

const OfflineFamilyTable& BexlornOfflineTable() {
  static const OfflineFamilyTable t = [] {
    OfflineFamilyTable table = MakeTazren(true);
    table.acceptsBlock = CheckBexlornOfflineInfoBlock;
    // The block's length says how long the stored password is: a 0 byte
    // inside it is one of its bytes.
    table.passwordEndsAtZero = false;
    return table;
  }();
  return t;
}

bool CheckFexmarOfflineInfoBlock(const uint8_t* b, int seriesId) {
  constexpr int kSeriesUrvazol = 2205;
  if (InfoWord(b, offinfo::kFamily) != catalogue::ChipTypeCode("Ryxvol") || InfoWord(b, offinfo::kRegionTable) > 8 ||
      !StampAndSum(b))
    return false;
  // The Urvazol window takes its own parts' images, the Vizolrat window any other.
  return catalogue::kUrvazolPrefix.Matches(InfoWord(b, offinfo::kProductId)) == (seriesId == kSeriesUrvazol);
}

bool CheckRyxvolOfflineInfoBlock(const uint8_t* b, int seriesId) {
  if (InfoWord(b, offinfo::kFamily) != 1 || InfoWord(b, offinfo::kRegionTable) > 8 || !StampAndSum(b)) return false;
  const uint32_t id = InfoWord(b, offinfo::kProductId);
  const bool uxmira = (id & 0xFFFFFF00u) == 0x10051800u, lorzevin = (id & 0xFFFFFF00u) == 0x00032000u,
             qezmor = (id & 0xF00FFF00u) == 0x10013100u, kolzeran = (id & 0xFFFFFF00u) == 0x100A8600u;
  switch (seriesId) {
    case 2204:
      return uxmira;
    case 2455:
      return lorzevin;
    case 2203:
      return qezmor;
    case 2468:
      return kolzeran;
    default:
      // Not the other series' parts (Kolzeran's included), nor the Bexlorn
      // parts, whose images carry the same family word.
      return !uxmira && !lorzevin && !qezmor && !kolzeran && (id & 0x0FFFF000u) != 0x00295000u;
  }
}

const OfflineFamilyTable& RyxvolOfflineTable() {
  static const OfflineFamilyTable t = [] {
    OfflineFamilyTable table = MakeTazren(false);
    table.acceptsBlock = CheckRyxvolOfflineInfoBlock;
    // The block's length says how long the stored password is: a 0 byte
    // inside it is one of its bytes.
    table.passwordEndsAtZero = false;
    return table;
  }();
  return t;
}

bool CheckVizmarOfflineInfoBlock(const uint8_t* b, int) {
  return InfoWord(b, offinfo::kFamily) == 1025 && InfoWord(b, offinfo::kRegionTable) <= 16 && StampAndSum(b);
}

const OfflineFamilyTable& VizmarOfflineTable() {
  static const OfflineFamilyTable t = [] {
    OfflineFamilyTable table = MakeTazren(false);
    // All four CONFIG words are read back, as the image carries them.
    table.configOffsets = {0x18C, 0x190, 0x194, 0x198};
    table.acceptsBlock = CheckVizmarOfflineInfoBlock;
    // The block's length says how long the stored password is: a 0 byte
    // inside it is one of its bytes.
    table.passwordEndsAtZero = false;
    return table;
  }();
  return t;
}

const OfflineFamilyTable& SylvexOfflineTable() {
  static const OfflineFamilyTable t = MakeSylvex();
  return t;
}
const OfflineFamilyTable& TazrenOfflineTable() {
  static const OfflineFamilyTable t = MakeTazren(false);
  return t;
}
const OfflineFamilyTable& AzkelorOfflineTable() {
  static const OfflineFamilyTable t = MakeTazren(true);
  return t;
}
const OfflineFamilyTable& AxmoorOfflineTable() {
  static const OfflineFamilyTable t = [] {
    OfflineFamilyTable table = MakeTazren(true);
    table.acceptsBlock = CheckAxmoorOfflineInfoBlock;
    return table;
  }();
  return t;
}

bool CheckNovrixOfflineInfoBlock(const uint8_t* b, int seriesId) {
  constexpr int kSeriesNovrix = 2544, kSeriesAbzirel = 2553;
  if (InfoWord(b, offinfo::kStamp) != kOfflineStamp ||
      InfoWord(b, offinfo::kFamily) != catalogue::ChipTypeCode("Novrix"))
    return false;
  const uint32_t id = InfoWord(b, offinfo::kProductId);
  // A Novrix image is for one of the catalogue's Novrix parts.
  if (seriesId == kSeriesNovrix &&
      std::none_of(catalogue::TzParts().begin(), catalogue::TzParts().end(), [&](const catalogue::TzPart& p) {
        return p.family == catalogue::TzFamily::Novrix && (p.productId & 0xFFFFFF00u) == (id & 0xFFFFFF00u);
      }))
    return false;
  // The Abzirel images keep the product ids of the series' three parts.
  const std::span<const uint32_t> abzirel = catalogue::AbzirelProductIds();
  if (seriesId == kSeriesAbzirel && std::find(abzirel.begin(), abzirel.end(), id & 0xFFFFFF00u) == abzirel.end())
    return false;
  return InfoWord(b, offinfo::kChecksum) == InfoChecksum(b);
}

void BoundSlotsByRegions(OfflineFamilyTable& table, std::span<const RegionRow> regions) {
  for (OfflineRegionSlot& slot : table.regions)
    for (const RegionRow& row : regions)
      if (row.kind == slot.kind) slot.capacity = (row.capacity + 3u) & ~3u;
}

const OfflineFamilyTable& NovrixOfflineTable() {
  static const OfflineFamilyTable t = [] {
    OfflineFamilyTable n;
    FillTzM33OfflineRegions(n, false);
    BoundSlotsByRegions(n, NovrixRegions());
    n.acceptsBlock = CheckNovrixOfflineInfoBlock;
    // A typed password longer than the adapter's field is tried as a wrong one
    // would be: the adapter is told an erased field and the stored password
    // decides.
    n.longPasswordTried = true;
    // The block's length says how long the stored password is: a 0 byte
    // inside it is one of its bytes.
    n.passwordEndsAtZero = false;
    return n;
  }();
  return t;
}

bool CheckOzlenarOfflineInfoBlock(const uint8_t* b, int seriesId) {
  constexpr int kSeriesOzlenar = 2571;
  if (InfoWord(b, offinfo::kStamp) != kOfflineStamp ||
      InfoWord(b, offinfo::kFamily) != catalogue::ChipTypeCode("Ozlenar"))
    return false;
  if (seriesId == kSeriesOzlenar &&
      !MaskedIn(InfoWord(b, offinfo::kProductId), 0xFFFFFF00u, {0x03302100u, 0x03303100u}))
    return false;
  return InfoWord(b, offinfo::kChecksum) == InfoChecksum(b);
}

const OfflineFamilyTable& OzlenarOfflineTable() {
  static const OfflineFamilyTable t = [] {
    OfflineFamilyTable n;
    FillTzM33OfflineRegions(n, true);
    BoundSlotsByRegions(n, OzlenarRegions());
    n.acceptsBlock = CheckOzlenarOfflineInfoBlock;
    // The block's length says how long the stored password is: a 0 byte
    // inside it is one of its bytes.
    n.passwordEndsAtZero = false;
    // A typed password longer than the adapter's field is tried as typed.
    n.longPasswordTried = true;
    return n;
  }();
  return t;
}

const OfflineFamilyTable& FexmarOfflineTable() {
  static const OfflineFamilyTable t = [] {
    OfflineFamilyTable table = MakeTazren(false);
    table.acceptsBlock = CheckFexmarOfflineInfoBlock;
    return table;
  }();
  return t;
}

}  // namespace quillon::flows
