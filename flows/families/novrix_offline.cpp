#include "flows/families/novrix_offline.hpp"

#include <algorithm>
#include <bit>
#include <iterator>
#include <map>

#include "catalogue/offline_layout.hpp"
#include "catalogue/family_facts.hpp"
#include "flows/families/novrix.hpp"
#include "flows/families/offline_tables.hpp"
#include "flows/families/ozlenar.hpp"
#include "flows/family_job.hpp"
#include "flows/flow_texts.hpp"
#include "platform/text/safe_format.hpp"
#include "platform/text/string_ids.hpp"

namespace quillon::flows {

namespace {

#define VERIFY_TEXT(id) id, #id

void Put32(uint8_t* p, uint32_t v) {
  for (int b = 0; b < 4; ++b) p[b] = static_cast<uint8_t>(v >> (8 * b));
}

// Region starts in the information block (lengths in the table's slots).
struct StartWord {
  int kind;
  uint32_t offset;
};
constexpr StartWord kStarts[] = {
    {kRegionAprom, catalogue::TzImage::kAprom.startAt},
    {kRegionApromNs, catalogue::TzImage::kApromNs.startAt},
    {kRegionAprom1, catalogue::TzImage::kAprom1.startAt},
    {kRegionApromNs1, catalogue::TzImage::kApromNs1.startAt},
    {kRegionLdrom, catalogue::TzImage::kLdrom.startAt},
    {kRegionDataFlash, catalogue::TzImage::kDataFlash.startAt},
    {kRegionDataFlash1, catalogue::TzImage::kDataFlash1.startAt},
    {kRegionDataFlash1Ns, catalogue::TzImage::kDataFlash1Ns.startAt},
    {kRegionEeprom, catalogue::TzImage::kEeprom.startAt},
};
constexpr uint32_t kControl = 0x1B4, kDataFlashWord = 0x1B8, kConfigArea = 0x1BC, kNsBase = 0x1EC, kDfmcWord = 0x1F4,
                   kProtection = 0x1FC, kXomControl = 0x20C, kXomWords = 0x210, kSotpFlags = 0x224, kRamBase = 0x238,
                   kRamSize = 0x23C;
// Where the CONFIG words the image carries come from (-1: erased).
constexpr int kConfigSource[11] = {0, -1, -1, 3, 4, 5, 6, -1, 8, 9, 10};

// The execute-only regions of the Ozlenar parts.
constexpr uint32_t kOzlenarXomRegions = 2;

uint32_t Log2(uint32_t v) { return v ? static_cast<uint32_t>(std::bit_width(v) - 1) : 0; }

// Where a region's image is checked among the others (the EEPROM of either
// side after the data flash of its side); kinds of no region last.
int TzM33OfflineCheckRank(int kind) {
  constexpr int kOrder[] = {kRegionAprom,     kRegionAprom1,     kRegionApromNs, kRegionApromNs1,     kRegionLdrom,
                            kRegionDataFlash, kRegionDataFlash1, kRegionEeprom,  kRegionDataFlash1Ns, kRegionEepromNs};
  const auto* it = std::find(std::begin(kOrder), std::end(kOrder), kind);
  return static_cast<int>(it - std::begin(kOrder));
}

}  // namespace

void FillTzM33OfflineRegions(OfflineFamilyTable& t, bool ozlenar) {
  t.regions = {
      {kRegionAprom, catalogue::TzImage::kAprom.lengthAt, 0x010, -1, VERIFY_TEXT(IDS_FAILED_TO_VERIFY_APROM), true},
      {kRegionApromNs, catalogue::TzImage::kApromNs.lengthAt, 0x012, -1, VERIFY_TEXT(IDS_FAILED_TO_VERIFY_APROMNS),
       true},
      {kRegionAprom1, catalogue::TzImage::kAprom1.lengthAt, 0x014, -1, VERIFY_TEXT(IDS_FAILED_TO_VERIFY_APROM), true},
      {kRegionApromNs1, catalogue::TzImage::kApromNs1.lengthAt, 0x016, -1, VERIFY_TEXT(IDS_FAILED_TO_VERIFY_APROMNS),
       true},
      {kRegionLdrom, catalogue::TzImage::kLdrom.lengthAt, 0x018, -1, VERIFY_TEXT(IDS_FAILED_TO_VERIFY_LDROM)},
  };
  if (!ozlenar) {
    t.regions.push_back(
        {kRegionDataFlash, catalogue::TzImage::kDataFlash.lengthAt, 0x01A, -1, VERIFY_TEXT(IDS_FAILED_TO_VERIFY_NVM)});
  } else {
    t.regions.push_back({kRegionDataFlash, catalogue::TzImage::kDataFlash.lengthAt, 0x01A, -1,
                         VERIFY_TEXT(IDS_FAILED_TO_VERIFY_DFLASH0)});
    t.regions.push_back({kRegionDataFlash1, catalogue::TzImage::kDataFlash1.lengthAt, 0, -1,
                         VERIFY_TEXT(IDS_FAILED_TO_VERIFY_DFLASH1)});
    t.regions.push_back({kRegionDataFlash1Ns, catalogue::TzImage::kDataFlash1Ns.lengthAt, 0, -1,
                         VERIFY_TEXT(IDS_FAILED_TO_VERIFY_DFLASH1NS)});
    // One pair of words for the EEPROM of either side.
    t.regions.push_back(
        {kRegionEeprom, catalogue::TzImage::kEeprom.lengthAt, 0, -1, VERIFY_TEXT(IDS_FAILED_TO_VERIFY_EEPROM)});
    // The EEPROM goes as its bytes are, unpadded: the emulation writes each byte.
    t.regions.back().exactLength = true;
    // The data-flash word tells whose EEPROM the pair holds: the secure one's
    // when the chip has one, else the non-secure one's.
    t.viewKindOf = [](const uint8_t* block, const OfflineRegionSlot& slot) {
      if (slot.kind != kRegionEeprom) return slot.ViewKind();
      return InfoWord(block, kDataFlashWord) & (1u << 16) ? static_cast<int>(kRegionEeprom)
                                                          : static_cast<int>(kRegionEepromNs);
    };
  }
  t.word164 = 0xFFFFFFFFu;
  // CONFIG words present: bits 4 to 23 of the control word.
  t.configPresenceOffset = kControl;
  t.configPresenceMask = 0x00FFFFF0u;
  // CONFIG0 to CONFIG10; an Ozlenar image's record is the nineteen words of its
  // CONFIG area (the eleven, the boundary and data-flash words, the protection
  // words), whichever of them the image writes.
  for (uint32_t i = 0; i < (ozlenar ? 19u : 11u); ++i) t.configOffsets.push_back(kConfigArea + 4 * i);
  t.configAlways = ozlenar;
  t.readPauseMs = 500;
}

uint32_t TzM33XomControlCode(uint32_t control) {
  switch (control) {
    case 0x10:
      return 3;
    case 0x80:
      return 1;
    case 0x90:
      return 0;
    default:
      return 2;
  }
}

OfflinePlan PlanTzM33Offline(const OfflineBuild& b) {
  const CAppConfig_All& c = b.Settings();
  const JobOffline& o = b.Offline();
  const ProgramOptions& opt = b.request.options;
  const TzM33OfflineChoice none;
  const auto* held = std::any_cast<TzM33OfflineChoice>(&o.family);
  const TzM33OfflineChoice& choice = held ? *held : none;
  const uint32_t seriesId = b.series->seriesId;
  const bool ozlenar = seriesId == kSeriesOzlenar;
  // The layout the image leaves on the chip (its boundary, data-flash word and
  // bank-1 choice); the connected chip tells the debug access it grants.
  const ChipLayout& chip = b.chip;
  const bool secure = NovrixSecure(b.connected);
  // CONFIG 0 to 10 as shown, the protection words, the boundary choice and
  // (Ozlenar) the data-flash controller word.
  const std::array<uint32_t, 11> config = o.Shown<11>();
  const std::array<uint32_t, 3> protection = {c.TavrelM33_ldproen, c.TavrelM33_ldwpls, c.TavrelM33_dfproen};
  const bool chipSettingChosen = c.TavrelM33_program_chip_setting, nscbaWrite = c.TavrelM33_nscba_write;
  const uint32_t dfmc = c.TavrelM33_dfmc_cfg;
  const bool dpmsLock = c.TavrelM33_dpms_lock, dpmnsLock = c.TavrelM33_dpmns_lock;
  const bool eraseAll = c.TavrelM33_program_option_erase_all;
  // Execute-only regions can be set up only through secure debug access; an
  // Ozlenar image sets up only the regions the connected chip still has free.
  uint32_t xomFree = secure ? 0xFu : 0u;
  if (ozlenar) {
    uint32_t active = 0;
    for (const XomSpan& x : b.connected.xom) active |= x.index < 32 ? 1u << x.index : 0u;
    xomFree = ~active & ((1u << kOzlenarXomRegions) - 1u);
  }
  const uint32_t xomWriteFlag = c.Tavrel_xom_write_flag;
  const std::array<uint32_t, 4> xomAddress = {c.Tavrel_xom0_address, c.Tavrel_xom1_address, c.Tavrel_xom2_address,
                                              c.Tavrel_xom3_address};
  const std::array<uint32_t, 4> xomCount = {c.Tavrel_xom0_count, c.Tavrel_xom1_count, c.Tavrel_xom2_count,
                                            c.Tavrel_xom3_count};
  const std::array<uint32_t, 4> xomCtrl = {c.Tavrel_xom0_ctrl, c.Tavrel_xom1_ctrl, c.Tavrel_xom2_ctrl,
                                           c.Tavrel_xom3_ctrl};
  const bool programSotp = c.TavrelM33_program_sotp;
  const uint32_t sotpFlag = c.TavrelM33_sotp_write_flag;
  // The RAM the adapter runs the algorithms in: the settings' window on a
  // secure Ozlenar side, else the one the connect found.
  uint32_t ramBase = b.connected.ramBase ? b.connected.ramBase : b.description->ramBase;
  uint32_t ramSize = b.connected.ramSize;
  if (ozlenar && secure) {
    ramBase = c.TavrelM33_ram_address;
    ramSize = static_cast<uint32_t>(c.TavrelM33_ram_size);
  }
  // Without a chip the part, and so every region, is unknown.
  if (!b.chipRead || chip.productId == 0) QFLOW_FAIL(IDS_UNKNOWN_DID);
  const OfflineFamilyTable& table = ozlenar ? OzlenarOfflineTable() : NovrixOfflineTable();
  const FamilyDescription description =
      ozlenar ? OzlenarSeriesDescription(seriesId) : NovrixSeriesDescription(seriesId);
  const ChipFlashInfo& record = chip.record;
  const uint32_t unit = ozlenar ? kOzlenarPageUnit : kNovrixPageUnit;
  const bool chipSetting = secure && chipSettingChosen;
  const bool adapter = !b.imageFile;

  // A binary image lands at its region's offset, as a program run places it.
  ProgramOptions placing;
  placing.offsets = opt.offsets;
  // The regions are checked one after the other in the image's region order,
  // so that the first refused region is the one named.
  std::vector<const RegionImage*> inOrder;
  for (const RegionImage& image : b.request.images) inOrder.push_back(&image);
  std::stable_sort(inOrder.begin(), inOrder.end(), [](const RegionImage* x, const RegionImage* y) {
    return TzM33OfflineCheckRank(x->kind) < TzM33OfflineCheckRank(y->kind);
  });
  std::vector<PlacedImage> placed;
  for (const RegionImage* image : inOrder) {
    // The EEPROM of a side the data-flash word leaves without one cannot take an image.
    if (image->kind == kRegionEeprom || image->kind == kRegionEepromNs) {
      const RegionLayout* r = chip.Find(image->kind);
      if (!r || r->size == 0) {
        if (image->kind == kRegionEeprom) QFLOW_FAIL(IDS_OZ_EEPROM_NOT_ENABLED, 1);
        QFLOW_FAIL(IDS_OZ_EEPROMNS_NOT_ENABLED, 1);
      }
    }
    std::vector<PlacedImage> one = PlaceImages(description.program, chip, {*image}, placing);
    std::move(one.begin(), one.end(), std::back_inserter(placed));
  }
  std::array<std::optional<std::array<uint8_t, 64>>, 3> keys;
  if (programSotp)
    for (int slot = 0; slot < 3; ++slot) {
      if (!(sotpFlag & (1u << slot))) continue;
      if (!choice.rotpk[slot])
        throw CICEException(text::SafeFormat(std::string("Invalid file for ROTPK %d!"), slot), 1);
      keys[slot] = choice.rotpk[slot];
    }

  OfflineImageRequest r;
  r.generation = b.generation;
  r.imageFile = b.imageFile;
  r.familyCode = catalogue::ChipTypeCode("Novrix");
  r.productId = chip.productId;
  ApplyOfflineCommon(b.common, r);
  // The part's clock word (Novrix parts of device 0x76xx and 0x77xx).
  const uint32_t device = chip.partCode & 0xFFFFFF00u;
  r.extension = !ozlenar && (device == 0x7600u || device == 0x7700u) ? 17442u : 0u;
  r.idMask = 0;
  // The serial number's start and address as the options hold them, whether
  // or not this image writes one (option bit 3 says so); an image file carries
  // none.
  r.snStart = static_cast<uint32_t>(c.TavrelM33_program_option_sn_start);
  r.snAddress = static_cast<uint32_t>(c.TavrelM33_program_option_sn_address);
  r.pageSize = unit;

  // The APROM-type regions also go into one whole-flash image, which the page
  // map is made from; a region running past it is left out of the map.
  const RegionLayout* aprom = chip.Find(kRegionAprom);
  const uint32_t apromBase = aprom ? aprom->base : 0;
  std::vector<uint8_t> whole(ozlenar ? 0x100000u : std::max<uint32_t>(record.flashSize, 0x80000u), 0xFF);
  std::map<int, uint32_t> starts;
  PageMap map;
  bool eepromSelected = false, eepromNsSelected = false;
  // The image's one EEPROM pair holds the secure EEPROM when the chip has one,
  // else the non-secure one; its bytes show again under the region they are.
  const RegionLayout* secureEeprom = chip.Find(kRegionEeprom);
  const bool hasSecureEeprom = secureEeprom && secureEeprom->size;
  for (const PlacedImage& p : placed) {
    std::vector<uint8_t> bytes = Flatten(p.segments, p.start, p.end);
    int kind = p.kind, viewKind = -1;
    if (kind == kRegionEeprom || kind == kRegionEepromNs) {
      (kind == kRegionEeprom ? eepromSelected : eepromNsSelected) = true;
      if ((kind == kRegionEeprom) != hasSecureEeprom) continue;
      viewKind = kind;
      kind = kRegionEeprom;
    }
    starts[kind] = p.start;
    if (const uint32_t bit = TzPageMapBit(kind)) {
      const uint64_t offset = uint64_t{p.start} - apromBase;
      if (p.start >= apromBase && offset + bytes.size() <= whole.size())
        std::copy(bytes.begin(), bytes.end(), whole.begin() + static_cast<size_t>(offset));
      std::vector<uint32_t> s, e;
      if (p.namedRanges)
        for (const ImageSegment& seg : p.segments)
          s.push_back(seg.address), e.push_back(static_cast<uint32_t>(seg.End()));
      if (adapter) MarkPageRanges(s, e, bit, apromBase, unit, map);
    }
    r.regions.push_back({kind, std::move(bytes), 0, viewKind});
    if (viewKind == kRegionEepromNs) {
      r.regions.back().verifyTextId = IDS_FAILED_TO_VERIFY_EEPROMNS;
      r.regions.back().verifyTextName = "IDS_FAILED_TO_VERIFY_EEPROMNS";
    }
  }
  if (adapter) {
    UpdatePageMap(whole, unit, map);
    if (map.dataPages || map.regionBits) r.pageMap = map;
  }

  uint16_t options = kOfflineOptAlways | (1u << 13) | (1u << 14);
  if (opt.resetAfter || chipSettingChosen) options |= kOfflineOptReset;
  if (o.autoStart) options |= kOfflineOptAuto;
  if (opt.serialNumber && adapter) options |= kOfflineOptSerial;
  if (!(secure && eraseAll)) options |= kOfflineOptPartialErase;
  if (secure) options |= 1u << 5;
  r.options = options;

  // The words of the region table and the CONFIG area. The EEPROM pair is the
  // secure EEPROM's when the map has one, else the non-secure one's.
  std::map<int, uint32_t> startWords;
  for (const StartWord& s : kStarts) {
    const RegionLayout* region = s.kind != kRegionEeprom ? chip.Find(s.kind)
                                 : hasSecureEeprom       ? secureEeprom
                                                         : chip.Find(kRegionEepromNs);
    auto it = starts.find(s.kind);
    startWords[s.kind] = it != starts.end() ? it->second : region ? region->base : 0u;
  }
  const RegionLayout* df1 = chip.Find(kRegionDataFlash1);
  const uint32_t dataPageShift = Log2(df1 ? df1->pageSize : 0);
  const bool configurableDf1 = ozlenar && record.nsDataFlashSplit;
  const RegionLayout* ns = chip.Find(kRegionApromNs);
  const RegionLayout* ns1 = chip.Find(kRegionApromNs1);
  const uint32_t nsWord = (ns ? ns->base : 0u) | (ns1 && ns1->size ? 0x80000000u : 0u);
  const uint32_t regionBits = r.pageMap ? (map.regionBits & 0xFu) : 0u;
  const uint32_t xomRegions = ozlenar ? kOzlenarXomRegions : (record.xomCount ? record.xomCount : 4u);
  const uint32_t genParam = !choice.adapterPro || b.generation < 0 || b.generation > 2 ? 0u
                            : ozlenar                                                  ? 0x46FFu
                            : b.generation == 0                                        ? 0x0785u
                                                                                       : 0x0799u;
  const uint32_t sotpFlags = secure && adapter && programSotp ? sotpFlag : 0u;
  // A selected bank programming a list records its first file's sum in place
  // of the sum the image builder took over the merged image.
  std::vector<std::pair<uint32_t, uint16_t>> listSums;  // sum word, sum
  for (const auto& [kind, sum] : choice.listSums) {
    if (!starts.count(kind)) continue;
    for (const OfflineRegionSlot& slot : table.regions)
      if (slot.kind == kind && slot.sumOffset) listSums.emplace_back(slot.sumOffset, sum);
  }
  r.fillRegionTable = [=](uint8_t* info) {
    for (const auto& [at, sum] : listSums) {
      info[at] = static_cast<uint8_t>(sum);
      info[at + 1] = static_cast<uint8_t>(sum >> 8);
    }
    for (const auto& [kind, start] : startWords)
      for (const StartWord& s : kStarts)
        if (s.kind == kind && (ozlenar || s.offset < catalogue::TzImage::kDataFlash1.startAt))
          Put32(info + s.offset, start);
    Put32(info + offinfo::kGenParam, genParam);
    uint32_t control = 0xB4000000u | regionBits;
    std::array<uint32_t, 20> area;  // 0x1BC to 0x208
    area.fill(0xFFFFFFFFu);
    if (chipSetting) {
      control = (control & 0xFF70779Fu) | 0x00707790u;
      if (nscbaWrite) control |= 0x00010000u;
      if (configurableDf1) control |= 0x00040000u;
      for (size_t i = 0; i < 11; ++i)
        if (kConfigSource[i] >= 0) area[i] = config[kConfigSource[i]];
      for (size_t i = 0; i < 3; ++i) area[(kProtection - kConfigArea) / 4 + i] = protection[i];
      if (configurableDf1) area[(kDfmcWord - kConfigArea) / 4] = dfmc;
    } else {
      control &= 0xFF00000Fu;
      area[(0x1E8 - kConfigArea) / 4] = 0xFFFFFF5Au;
      area[(0x1F0 - kConfigArea) / 4] = 0xFFFFFF5Au;
    }
    area[(kNsBase - kConfigArea) / 4] = nsWord;
    Put32(info + kControl, control);
    for (size_t i = 0; i < area.size(); ++i) Put32(info + kConfigArea + 4 * i, area[i]);
    if (ozlenar) {
      uint32_t word = (dataPageShift & 0xFu) << 12;
      if (hasSecureEeprom) word |= 1u << 16;
      if (chipSetting && configurableDf1 && record.eepromEmulation &&
          ((dfmc & 0x20u) || eepromSelected || eepromNsSelected))
        word |= 1u << 17;
      Put32(info + kDataFlashWord, word);
    }
    uint32_t xomControl = 0;
    if (chipSettingChosen && xomWriteFlag) {
      xomControl = xomFree & xomWriteFlag & 0xFu;
      for (uint32_t i = 0; i < xomRegions && i < 4; ++i) {
        if (secure && (xomWriteFlag & (1u << i))) {
          Put32(info + kXomWords + 4 * i, (xomAddress[i] << 8) + (xomCount[i] & 0xFFu));
          xomControl |= TzM33XomControlCode(xomCtrl[i]) << (4 + 2 * i);
        } else {
          Put32(info + kXomWords + 4 * i, 0xFFFFFF00u);
        }
      }
      xomControl |= 0xFFFFF000u;
    }
    Put32(info + kXomControl, xomControl);
    Put32(info + kSotpFlags, sotpFlags);
    Put32(info + kRamBase, ramBase);
    Put32(info + kRamSize, ramSize);
  };

  SettingsBlockFields f;
  f.partCode = chip.partCode;
  f.partText = o.partName;
  f.lockWord = !chipSettingChosen ? 0u : dpmnsLock ? 0x00020000u : secure && dpmsLock ? 0x00000002u : 0u;
  OfflinePlan plan = FinishOfflinePlan(table, r, b.common, f);
  if (ozlenar) {
    // An Ozlenar image file is held to the adapter's offline flash too, and its
    // key header always read back.
    plan.target.fileWithinCapacity = true;
    plan.target.fileHeaderAlwaysChecked = true;
  }
  if (adapter && programSotp && (sotpFlag & 7u)) {
    std::vector<uint8_t> block(512, 0xFF);
    for (int slot = 0; slot < 3; ++slot)
      if (keys[slot]) std::copy(keys[slot]->begin(), keys[slot]->end(), block.begin() + 64 * slot);
    plan.target.secondBlock = std::move(block);
  }
  return plan;
}

}  // namespace quillon::flows
