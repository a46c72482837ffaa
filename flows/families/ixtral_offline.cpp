#include "flows/families/ixtral_offline.hpp"

#include "catalogue/family_facts.hpp"
#include "catalogue/offline_layout.hpp"
#include "flows/families/ixtral.hpp"
#include "flows/families/sylvex_offline.hpp"
#include "flows/family_job.hpp"

namespace quillon::flows {

namespace {

void Put32(uint8_t* p, uint32_t v) {
  for (int b = 0; b < 4; ++b) p[b] = static_cast<uint8_t>(v >> (8 * b));
}

// Where the CONFIG words the image carries come from: CONFIG 0, 1, 2, 8 and 10;
// the others stay erased.
constexpr int kConfigSource[12] = {0, 1, 2, -1, -1, -1, -1, -1, 8, -1, 10, -1};

}  // namespace

OfflinePlan PlanIxtralOffline(const OfflineBuild& b) {
  const CAppConfig_All& c = b.Settings();
  const JobOffline& o = b.Offline();
  const ProgramOptions& opt = b.request.options;
  const uint32_t seriesId = b.series->seriesId;
  const IxtralSeriesRow& series = IxtralSeries(seriesId);
  OfflineFamilyFacts facts;
  facts.familyCode = catalogue::ChipTypeCode("Ixtral");
  facts.defaultProductId = series.defaultProductId;
  facts.defaultPartCode = series.defaultPartCode;
  facts.seriesName = seriesId == kSeriesZamvorn ? "Zamvorn Series" : "Ixtral Series";
  facts.table = &IxtralOfflineTable();
  facts.rules = IxtralSeriesDescription(series.seriesId).program;
  facts.checksumsWithWholeErase = true;

  // Without a chip the window's part places the regions; a ticked APROM bank 1
  // splits the flash into its two banks as a Start's does.
  const ChipLayout chip = b.description && b.job ? IxtralJobLayout(*b.description, b.part, *b.job) : b.part;
  const ChipFlashInfo& record = chip.record;
  // The CONFIG words as shown (used when CONFIG programming is on).
  const std::array<uint32_t, 11> shown = o.Shown<11>();
  std::array<uint32_t, 12> config;
  for (size_t i = 0; i < config.size(); ++i)
    config[i] = o.programConfig && kConfigSource[i] >= 0 ? shown[kConfigSource[i]] : 0xFFFFFFFFu;
  if (!o.programConfig) config[2] = 0xFFFFFF5Au;
  // Execute-only regions go in only with the CONFIG words, for the regions the
  // part has, as the settings set them up.
  const uint32_t xomFlag = record.xomCount && o.programConfig ? c.Tavrel_xom_write_flag : 0;
  const std::array<uint32_t, 4> xomAddress = {c.Tavrel_xom0_address, c.Tavrel_xom1_address, c.Tavrel_xom2_address,
                                              c.Tavrel_xom3_address};
  const std::array<uint32_t, 4> xomCount = {c.Tavrel_xom0_count, c.Tavrel_xom1_count, c.Tavrel_xom2_count,
                                            c.Tavrel_xom3_count};
  const bool partialErase = opt.partialErase;
  const bool wholeFlash = partialErase && !o.programConfig;
  const bool imageFile = b.imageFile;
  const uint32_t snAddress = opt.serialAddress | ((record.pageExp + 1u) << 29);
  const bool twoBanks = record.hasBank1 || record.dualBank;
  facts.familyWords = [=](uint8_t* info, const SylvexOfflineInput&) {
    uint32_t word = InfoWord(info, 0x194) & 0xFu;  // the page map's region bits
    if (!wholeFlash) word |= (1u << 4) | (1u << 5) | (1u << 6) | (1u << 12) | (1u << 14);
    word |= (xomFlag & 3u) << 16;
    word |= uint32_t{record.offlineParam8} << 24;
    Put32(info + 0x194, word);
    for (size_t i = 0; i < config.size(); ++i) Put32(info + 0x198 + 4 * i, config[i]);
    for (uint32_t k = 0; k < 4; ++k) {
      const bool written = k < record.xomCount && (xomFlag & (1u << k));
      Put32(info + 0x1C8 + 8 * k, written ? xomAddress[k] : k == 2 ? 0xFFFFFFFFu : 0u);
      Put32(info + 0x1CC + 8 * k, written ? xomCount[k] : 0u);
    }
    Put32(info + offinfo::kIdMask, 0);
    if (!imageFile) Put32(info + offinfo::kSnAddress, snAddress);
    uint16_t options = InfoHalf(info, offinfo::kOptions);
    options = static_cast<uint16_t>(options & ~(kOfflineOptFullErase | (1u << 15)));
    // The whole chip is erased unless pages are asked for, or an APROM image
    // crosses the middle of a flash whose banks erase apart.
    const uint32_t apromStart = InfoWord(info, catalogue::SylvexGroupImage::kAprom.startAt),
                   apromLength = InfoWord(info, catalogue::SylvexGroupImage::kAprom.lengthAt);
    const uint32_t half = record.flashSize / 2;
    const bool crosses = record.bankCrossing && apromLength && apromStart < half &&
                         uint64_t{apromStart} + apromLength > uint64_t{record.aprom.base} + half;
    if (!partialErase && !crosses) options |= kOfflineOptFullErase;
    if (twoBanks) options |= 1u << 15;
    info[offinfo::kOptions] = static_cast<uint8_t>(options);
    info[offinfo::kOptions + 1] = static_cast<uint8_t>(options >> 8);
  };

  SylvexOfflineInput s;
  s.seriesId = static_cast<int>(seriesId);
  s.family = facts;
  s.generation = b.generation;
  s.imageFile = b.imageFile;
  s.chip = chip;
  s.chipRead = b.chipRead;
  s.partName = o.partName;
  s.programConfig = o.programConfig;
  s.config = {config[0], config[1], config[2], config[3]};
  s.regions = b.request.images;
  s.resetAfter = opt.resetAfter;
  s.offlineAuto = o.autoStart;
  s.serialNumber = opt.serialNumber;
  s.partialErase = partialErase;
  s.snStart = opt.serialValue;
  s.snAddress = opt.serialAddress;
  // The adapter cuts the target's supply after each offline run as the window does at a disconnect.
  s.powerOffAfter = o.powerOffAfter;
  s.common = b.common;
  return PlanSylvexOffline(s);
}

}  // namespace quillon::flows
