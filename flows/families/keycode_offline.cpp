#include "flows/families/keycode_offline.hpp"

#include <algorithm>
#include <map>

#include "catalogue/offline_layout.hpp"
#include "config/app_config.hpp"
#include "flows/families/keycode.hpp"
#include "flows/family_job.hpp"
#include "flows/flow_texts.hpp"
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

OfflineFamilyTable TableOf(uint32_t seriesId) {
  OfflineFamilyTable t;
  const bool kezrel = seriesId == kSeriesKezrel;
  const bool aprom = seriesId == kSeriesKezrel;
  t.regions.push_back({kRegionAprom, Image::kFirst.lengthAt, 0x010, -1,
                       aprom ? IDS_FAILED_TO_VERIFY_APROM : IDS_FAILED_TO_VERIFY_I_FLASH,
                       aprom ? "IDS_FAILED_TO_VERIFY_APROM" : "IDS_FAILED_TO_VERIFY_I_FLASH"});
  if (!kezrel)
    t.regions.push_back(
        {kRegionDataFlash, Image::kDataFlash.lengthAt, 0x01A, -1, VERIFY_TEXT(IDS_FAILED_TO_VERIFY_D_FLASH)});
  if (seriesId == kSeriesJaxtor) {
    t.regions.push_back({kRegionOption, Image::kOption.lengthAt, 0, -1, VERIFY_TEXT(IDS_FAILED_TO_VERIFY_OPTION)});
    t.regions.push_back({kRegionSOption, Image::kSOption.lengthAt, 0, -1, VERIFY_TEXT(IDS_FAILED_TO_VERIFY_OPTION)});
    t.regions.push_back({kRegionDOption, Image::kDOption.lengthAt, 0, -1, VERIFY_TEXT(IDS_FAILED_TO_VERIFY_OPTION)});
  }
  if (kezrel)
    t.regions.push_back(
        {kRegionOption, Image::kOptionKezrel.lengthAt, 0, -1, VERIFY_TEXT(IDS_FAILED_TO_VERIFY_OPTION)});
  t.acceptsBlock = CheckKeyCodeOfflineInfoBlock;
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

OfflinePlan PlanKeyCodeJob(const OfflineBuild& b) {
  const uint32_t seriesId = b.series->seriesId;
  const KeyCodeVariant* v = FindKeyCodeVariant(seriesId);
  if (!v) QFLOW_FAIL(IDS_UNKNOWN_DID);
  const CAppConfig_All& c = b.Settings();
  const JobOffline& o = b.Offline();
  const bool adapter = !b.imageFile;
  const OfflineFamilyTable& table = seriesId == kSeriesJaxtor   ? JaxtorOfflineTable()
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
  // The image scrambles every region whole: no page map goes with it.
  words.push_back({Image::kMapBitsAt, 0u});
  words.push_back({Image::kRamBaseAt, 0x20000000u});
  words.push_back({Image::kRamSizeAt, chip.ramSize ? chip.ramSize : v->ramSize});
  r.fillRegionTable = [words](uint8_t* info) {
    for (const auto& [at, value] : words) Put32(info + at, value);
  };

  SettingsBlockFields f;
  f.partCode = ChipTableCode(seriesId);
  f.partText = o.partName;
  // The adapter presents the key code (a flag word and the four words, by
  // generation) to each chip it programs (an image file
  // carries none: its Start refuses one).
  // A Kezrel image also carries the key-code setting words the adapter writes
  // into each chip (a flag word and the four words).
  const std::optional<std::array<uint32_t, 4>> key = adapter ? KeyCodeOfSettings(c) : std::nullopt;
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
