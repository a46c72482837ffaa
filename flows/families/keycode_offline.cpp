#include "flows/families/keycode_offline.hpp"

#include <algorithm>
#include <map>

#include "catalogue/offline_layout.hpp"
#include "config/app_config.hpp"
#include "flows/families/keycode.hpp"
#include "flows/family_job.hpp"
#include "flows/flow_texts.hpp"
#include "flows/offline_area.hpp"
#include "platform/text/string_ids.hpp"

namespace quillon::flows {
namespace {

#define VERIFY_TEXT(id) id, #id
using Image = catalogue::KeyCodeImage;

void Put32(uint8_t* p, uint32_t v) {
  for (int b = 0; b < 4; ++b) p[b] = static_cast<uint8_t>(v >> (8 * b));
}

// The code the adapter's chip table knows the series' parts by.
uint32_t ChipTableCode(uint32_t seriesId) {
  switch (seriesId) {
    case kSeriesGavzorn:
      return 0x08400000u;
    case kSeriesHyzvol:
      return 0x004B222Cu;
    default:
      return 0x08000000u;
  }
}

// The start word of each region kind the family's image has.
struct StartWord {
  int kind;
  uint32_t startAt;
};

// Bits of word 436: the first region and D-Flash scrambled page by page.
constexpr uint32_t kFirstPageWise = 0x10u, kDataFlashPageWise = 0x40u;

OfflineFamilyTable TableOf(uint32_t seriesId) {
  OfflineFamilyTable t;
  const bool kezrel = seriesId == kSeriesKezrel;
  const bool aprom = seriesId == kSeriesKezrel;
  t.regions.push_back({kRegionAprom, Image::kFirst.lengthAt, 0x010, -1,
                       aprom ? IDS_FAILED_TO_VERIFY_APROM : IDS_FAILED_TO_VERIFY_I_FLASH,
                       aprom ? "IDS_FAILED_TO_VERIFY_APROM" : "IDS_FAILED_TO_VERIFY_I_FLASH"});
  if (!kezrel)
    t.regions.push_back(
        {kRegionDataFlash, Image::kDataFlash.lengthAt, 0x012, -1, VERIFY_TEXT(IDS_FAILED_TO_VERIFY_D_FLASH)});
  if (seriesId == kSeriesJaxtor) {
    t.regions.push_back({kRegionOption, Image::kOption.lengthAt, 0, -1, VERIFY_TEXT(IDS_FAILED_TO_VERIFY_OPTION)});
    t.regions.push_back({kRegionSOption, Image::kSOption.lengthAt, 0, -1, VERIFY_TEXT(IDS_FAILED_TO_VERIFY_OPTION)});
    t.regions.push_back({kRegionDOption, Image::kDOption.lengthAt, 0, -1, VERIFY_TEXT(IDS_FAILED_TO_VERIFY_OPTION)});
  }
  if (kezrel)
    t.regions.push_back(
        {kRegionOption, Image::kOptionKezrel.lengthAt, 0x018, -1, VERIFY_TEXT(IDS_FAILED_TO_VERIFY_OPTION)});
  t.word164 = 0xFFFFFFFFu;
  t.acceptsBlock = CheckKeyCodeOfflineInfoBlock;
  // A typed password longer than the adapter's field is tried as typed.
  t.longPasswordTried = true;
  // The data is described before it is opened; every reading of an opened
  // image waits 500 ms before the offline flash is left, the window having
  // the result before it.
  t.describedBeforeOpened = true;
  t.readPauseMs = 500;
  t.readPauseAtEveryEnd = true;
  t.handedOverBeforePause = true;
  // Word 436 says which of the first region and D-Flash the image scrambles
  // page by page.
  t.readPageWise = [](const uint8_t* info, const OfflineRegionSlot& slot) {
    const uint32_t bits = InfoWord(info, Image::kMapBitsAt);
    return (slot.kind == kRegionAprom && (bits & kFirstPageWise)) ||
           (slot.kind == kRegionDataFlash && (bits & kDataFlashPageWise));
  };
  return t;
}

std::vector<StartWord> StartWordsOf(uint32_t seriesId) {
  std::vector<StartWord> s = {{kRegionAprom, Image::kFirst.startAt}};
  if (seriesId != kSeriesKezrel) s.push_back({kRegionDataFlash, Image::kDataFlash.startAt});
  if (seriesId == kSeriesJaxtor) {
    s.push_back({kRegionOption, Image::kOption.startAt});
    s.push_back({kRegionSOption, Image::kSOption.startAt});
    s.push_back({kRegionDOption, Image::kDOption.startAt});
  }
  if (seriesId == kSeriesKezrel) s.push_back({kRegionOption, Image::kOptionKezrel.startAt});
  return s;
}

uint32_t Log2(uint32_t v) {
  uint32_t n = 0;
  while (v > 1) v >>= 1, ++n;
  return n;
}

}  // namespace

PageMap BuildKeyCodePageMap(std::span<const KeyCodeBank> banks, uint32_t (*random)()) {
  PageMap map;
  constexpr uint32_t kBankPages = 256;
  for (const KeyCodeBank& b : banks) {
    if (b.pageSize == 0) continue;
    const uint32_t at = static_cast<uint32_t>(b.bank) * 128u;
    // The pages of the named ranges first, from each range's page start;
    // pages past the bank's 256 have no mark.
    if (!b.namedRanges.empty()) {
      for (const auto& [start, end] : b.namedRanges) {
        if (start < b.base) continue;
        for (uint64_t a = start - start % b.pageSize; a < end; a += b.pageSize) {
          const uint64_t k = (a - b.base) / b.pageSize;
          if (k >= kBankPages) break;
          if (map.pages[at + k] == 0xFF) map.pages[at + k] = static_cast<uint8_t>(random() & 0xFEu);
        }
      }
      map.regionBits |= 1u << b.bank;
    }
    // Then every page of the whole-region image: bit 7 tells a page without
    // data; blank pages before the first mark stay unmarked.
    bool seen = false;
    uint32_t count = 0;
    for (uint64_t k = 0; k * b.pageSize < b.regionImage.size() && k < kBankPages; ++k) {
      uint8_t m = map.pages[at + k];
      if (m == 0xFF)
        m = static_cast<uint8_t>(random() | 1u);
      else
        seen = true;
      const size_t from = static_cast<size_t>(k * b.pageSize);
      const size_t to = std::min<size_t>(from + b.pageSize, b.regionImage.size());
      const bool data =
          std::any_of(b.regionImage.begin() + from, b.regionImage.begin() + to, [](uint8_t v) { return v != 0xFF; });
      if (data) {
        map.pages[at + k] = m & 0x7Fu;
        ++count;
      } else {
        map.pages[at + k] = seen || count ? (m | 0x80u) : 0xFFu;
      }
    }
    const uint32_t shift = 8u * static_cast<uint32_t>(b.bank);
    map.dataPages = (map.dataPages & ~(0xFFu << shift)) | ((count & 0xFFu) << shift);
  }
  return map;
}

uint32_t KeyCodeDataPages(const PageMap& map, int bank) { return (map.dataPages >> (8 * bank)) & 0xFFu; }

bool CheckKeyCodeOfflineInfoBlock(const uint8_t* b, int seriesId) {
  if (InfoWord(b, offinfo::kStamp) != kOfflineStamp) return false;
  const uint32_t family = InfoWord(b, offinfo::kFamily), id = InfoWord(b, offinfo::kProductId);
  auto oneOf = [](uint32_t v, std::initializer_list<uint32_t> set) {
    return std::find(set.begin(), set.end(), v) != set.end();
  };
  bool ok = true;
  switch (seriesId) {
    case kSeriesJaxtor:
      ok = family == 0x601u && oneOf(id & ~0xFFu, {0x08000000u, 0x08001000u, 0x08002000u});
      break;
    case kSeriesKezrel:
      ok = family == 0x601u && oneOf(id & ~0xFFu, {0x08003000u, 0x08004000u, 0x08005000u, 0x08006000u});
      break;
    case kSeriesGavzorn:
      ok = family == 0x600u && oneOf(id & ~0xFFu, {0x08400200u, 0x08400300u, 0x08401200u, 0x08401300u, 0x08402200u,
                                                   0x08403000u, 0x08403100u});
      break;
    case kSeriesHyzvol:
      ok = family == 0x600u && oneOf(id & 0xFF0000u, {0x800000u, 0x600000u, 0x400000u});
      break;
    default:
      break;  // another series' window checks the sum only
  }
  return ok && InfoWord(b, offinfo::kChecksum) == InfoChecksum(b);
}

const OfflineFamilyTable& JaxtorOfflineTable() {
  static const OfflineFamilyTable t = TableOf(kSeriesJaxtor);
  return t;
}
const OfflineFamilyTable& KezrelOfflineTable() {
  static const OfflineFamilyTable t = TableOf(kSeriesKezrel);
  return t;
}
const OfflineFamilyTable& PexlorOfflineTable() {
  static const OfflineFamilyTable t = TableOf(kSeriesGavzorn);
  return t;
}

const char* KeyCodeOfflineSeriesName(uint32_t seriesId) {
  switch (seriesId) {
    case kSeriesJaxtor:
      return "Jaxtor Series";
    case kSeriesKezrel:
      return "Kezrel Series";
    case kSeriesGavzorn:
      return "Gavzorn Series";
    default:
      return "Hyzvol/B Series";
  }
}

OfflinePlan PlanKeyCodeJob(const OfflineBuild& b) {
  const uint32_t seriesId = b.series->seriesId;
  const KeyCodeVariant* v = FindKeyCodeVariant(seriesId);
  if (!v) QFLOW_FAIL(IDS_UNKNOWN_DID);
  const CAppConfig_All& c = b.Settings();
  const JobOffline& o = b.Offline();
  const bool adapter = !b.imageFile;
  // A copy: which regions go page by page is this image's own.
  OfflineFamilyTable table = seriesId == kSeriesJaxtor   ? JaxtorOfflineTable()
                             : seriesId == kSeriesKezrel ? KezrelOfflineTable()
                                                         : PexlorOfflineTable();
  // Without a chip the window's part places the regions.
  const ChipLayout& chip = b.chipRead ? b.chip : b.part;
  const FamilyDescription& d = *b.description;
  // The range texts of a region the chip cannot take, before anything else.
  const std::vector<PlacedImage> placed = PlaceImages(d.program, chip, b.request.images, b.request.options);

  OfflineImageRequest r;
  r.generation = b.generation;
  r.imageFile = b.imageFile;
  r.familyCode = static_cast<uint32_t>(d.chipType);
  r.productId = chip.productId ? chip.productId : v->defaultProductId;
  ApplyOfflineCommon(b.common, r);
  const ProgramOptions& opt = b.request.options;
  r.snStart = adapter ? opt.serialValue : 0;
  r.snAddress = adapter ? opt.serialAddress : 0;
  std::map<int, uint32_t> starts;
  for (const PlacedImage& p : placed) {
    starts[p.kind] = p.start;
    r.regions.push_back({p.kind, Flatten(p.segments, p.start, p.end)});
  }

  uint16_t options = kOfflineOptAlways | (1u << 5) | (1u << 14);
  // The adapter resets a Kezrel chip it gave a new key code, so that the chip
  // takes it.
  const std::optional<std::array<uint32_t, 4>> setting = adapter ? KeyCodeSettingOfSettings(seriesId, c) : std::nullopt;
  if (opt.resetAfter || setting) options |= kOfflineOptReset;
  if (o.autoStart) options |= kOfflineOptAuto;
  if (opt.serialNumber && adapter) options |= kOfflineOptSerial;
  if (c.Pexlor_program_option_partial_erase) options |= kOfflineOptPartialErase;
  if (!b.chipRead || chip.productId == 0) options |= kOfflineOptNoChipId;
  r.options = options;

  // A region not chosen keeps its base as its start and no length.
  std::vector<std::pair<uint32_t, uint32_t>> words;
  for (const StartWord& s : StartWordsOf(seriesId)) {
    const RegionLayout* region = chip.Find(s.kind);
    const auto it = starts.find(s.kind);
    words.push_back({s.startAt, it != starts.end() ? it->second : region ? region->base : 0u});
  }
  const RegionLayout* first = chip.Find(kRegionAprom);
  const RegionLayout* dflash = chip.Find(kRegionDataFlash);
  words.push_back({Image::kFirstBaseAt, first ? first->base : 0u});
  if (seriesId != kSeriesKezrel) words.push_back({Image::kDataFlashBaseAt, dflash ? dflash->base : 0u});
  const uint32_t page = first && first->pageSize ? first->pageSize : v->pageSize;
  const uint32_t pageWord = (seriesId == kSeriesGavzorn  ? 0x00090080u
                             : seriesId == kSeriesHyzvol ? 0x00080080u
                                                         : 0x00010080u) +
                            Log2(page);
  words.push_back({Image::kPageWordAt, pageWord});
  words.push_back({Image::kSeriesWordAt, v->seriesWordAddress});
  // A download takes a page map of the first region and D-Flash (Kezrel: its
  // APROM): a bank with data pages is scrambled page by page, and the adapter
  // programs only the pages with data (erasing, where ranges were named, only
  // the pages inside them). An image file has none.
  uint32_t mapBits = 0;
  if (adapter) {
    std::vector<std::vector<uint8_t>> images;
    std::vector<KeyCodeBank> banks;
    const std::pair<int, int> bankOf[] = {{kRegionAprom, 0}, {kRegionDataFlash, 2}};
    for (const auto& [kind, bank] : bankOf) {
      const RegionLayout* region = chip.Find(kind);
      if (!region || (kind == kRegionDataFlash && seriesId == kSeriesKezrel)) continue;
      KeyCodeBank k;
      k.bank = bank;
      k.base = region->base;
      k.pageSize = region->pageSize ? region->pageSize : v->pageSize;
      std::vector<uint8_t>& whole = images.emplace_back(region->size, 0xFF);
      for (const PlacedImage& p : placed) {
        if (p.kind != kind) continue;
        const auto image = std::find_if(b.request.images.begin(), b.request.images.end(),
                                        [&](const RegionImage& i) { return i.kind == kind; });
        const bool named = p.namedRanges || (image != b.request.images.end() && image->hex);
        for (const ImageSegment& seg : p.segments) {
          if (seg.address < region->base) continue;
          const uint64_t from = seg.address - region->base;
          const size_t n = static_cast<size_t>(
              std::min<uint64_t>(seg.bytes.size(), whole.size() - std::min<uint64_t>(from, whole.size())));
          std::copy_n(seg.bytes.begin(), n, whole.begin() + static_cast<std::ptrdiff_t>(from));
          if (named && !seg.bytes.empty()) k.namedRanges.push_back({seg.address, static_cast<uint32_t>(seg.End())});
        }
      }
      banks.push_back(std::move(k));
    }
    for (size_t i = 0; i < banks.size(); ++i) banks[i].regionImage = images[i];
    const PageMap map = BuildKeyCodePageMap(banks, Random32);
    const bool firstPageWise = KeyCodeDataPages(map, 0) != 0;
    const bool dflashPageWise = seriesId != kSeriesKezrel && KeyCodeDataPages(map, 2) != 0;
    for (OfflineRegionSlot& slot : table.regions) {
      if (slot.kind == kRegionAprom) slot.pageWise = firstPageWise;
      if (slot.kind == kRegionDataFlash) slot.pageWise = dflashPageWise;
    }
    mapBits =
        (map.regionBits & 0xFu) | (firstPageWise ? kFirstPageWise : 0u) | (dflashPageWise ? kDataFlashPageWise : 0u);
    if (firstPageWise || dflashPageWise || map.regionBits) {
      r.pageMap = map;
      r.pageSize = first && first->pageSize ? first->pageSize : v->pageSize;
    }
  }
  words.push_back({Image::kMapBitsAt, mapBits});
  words.push_back({Image::kRamBaseAt, 0x20000000u});
  words.push_back({Image::kRamSizeAt, chip.ramSize ? chip.ramSize : v->ramSize});
  // A region programming a file list records the list's sum in place of the
  // sum over the merged image.
  std::vector<std::pair<uint32_t, uint16_t>> listSums;  // sum word, sum
  for (const auto& [kind, sum] : o.listSums)
    if (starts.count(kind))
      if (const OfflineRegionSlot* slot = table.Slot(kind); slot && slot->sumOffset)
        listSums.emplace_back(slot->sumOffset, sum);
  r.fillRegionTable = [words, listSums](uint8_t* info) {
    for (const auto& [at, value] : words) Put32(info + at, value);
    for (const auto& [at, sum] : listSums) {
      info[at] = static_cast<uint8_t>(sum);
      info[at + 1] = static_cast<uint8_t>(sum >> 8);
    }
  };

  SettingsBlockFields f;
  f.partCode = ChipTableCode(seriesId);
  // An identified chip is named by its part; otherwise the image names the
  // series it was built for. The Hyzvol/Irzmar image always names its series.
  const bool partKnown = b.chipRead && chip.productId != 0 && seriesId != kSeriesHyzvol;
  f.partText = partKnown ? o.partName : KeyCodeOfflineSeriesName(seriesId);
  // The adapter presents the key code (a flag word and the four words, by
  // generation) to each chip it programs (an image file
  // carries none: its Start refuses one).
  // A Kezrel image also carries the key-code setting words the adapter writes
  // into each chip (a flag word and the four words).
  // The words go as the settings hold them while the key code is on: the
  // adapter presents them to each chip it programs.
  std::optional<std::array<uint32_t, 4>> key;
  if (adapter && c.Pexlor_EnableKeyCode)
    key = std::array<uint32_t, 4>{c.Pexlor_KeyCode0, c.Pexlor_KeyCode1, c.Pexlor_KeyCode2, c.Pexlor_KeyCode3};
  if (key || setting)
    f.fillFamilyArea = [key, setting](uint8_t* block, const SettingsBlockLayout& l) {
      auto put = [&](uint32_t at, const std::array<uint32_t, 4>& words) {
        Put32(block + at, 1);
        for (uint32_t i = 0; i < 4; ++i) Put32(block + at + 4 + 4 * i, words[i]);
      };
      if (setting) put(l.generation == 0 ? 168u : l.generation == 1 ? 508u : 892u, *setting);
      if (key) put(l.generation == 0 ? 204u : l.generation == 1 ? 544u : 928u, *key);
    };
  return FinishOfflinePlan(table, r, b.common, f);
}

}  // namespace quillon::flows
