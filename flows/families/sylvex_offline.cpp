#include "flows/families/sylvex_offline.hpp"

#include <algorithm>
#include <bit>
#include <optional>

#include "catalogue/offline_layout.hpp"
#include "common/hex_sums.hpp"
#include "flows/families/offline_tables.hpp"
#include "catalogue/lookup.hpp"
#include "flows/families/sylvex.hpp"
#include "flows/family_job.hpp"
#include "flows/flow_texts.hpp"
#include "link/cice_exception.hpp"
#include "platform/text/string_ids.hpp"

namespace quillon::flows {

namespace {

void Put32(uint8_t* p, uint32_t v) {
  for (int b = 0; b < 4; ++b) p[b] = static_cast<uint8_t>(v >> (8 * b));
}

uint32_t Log2(uint32_t v) { return v ? static_cast<uint32_t>(std::bit_width(v) - 1) : 0; }

// The id mask of an image built without a chip: the bits the series' parts share.
uint32_t DefaultIdMask(int seriesId) {
  switch (seriesId) {
    case kSeriesSylvex:
      return 0xFFFF0000u;
    case kSeriesBrixol:
      return 0xFFFFF000u;
    case kSeriesCrozen:
    case kSeriesWiltrax:
      return 0xFFFFFF0Fu;
    default:
      return 0xFFFFFF00u;
  }
}

}  // namespace

OfflinePlan PlanSylvexOffline(const SylvexOfflineInput& in) {
  const SylvexSeriesRow* row = FindSylvexSeries(in.seriesId);
  if (!row) row = FindSylvexSeries(kSeriesSylvex);
  OfflineFamilyFacts facts;
  if (in.family) {
    facts = *in.family;
  } else {
    facts.familyCode = static_cast<uint32_t>(SylvexChipFacts(*row).chipType);
    facts.defaultProductId = row->defaultProductId;
    facts.defaultPartCode = row->defaultPartCode;
    facts.defaultIdMask = DefaultIdMask(row->seriesId);
    facts.seriesName = std::string(row->name) + " Series";
    facts.table = &SylvexOfflineTable();
    facts.rules = SylvexDescription(row->seriesId).program;
  }
  const bool rizvol = !in.family && row->seriesId == kSeriesRizvol;
  const ChipFlashInfo& record = in.chip.record;
  const RegionLayout* apromBounds = in.chip.Find(kRegionAprom);
  const uint32_t page = apromBounds ? apromBounds->pageSize : (1u << record.pageExp);
  const bool partial = in.partialErase && !in.programConfig;

  // In partial mode an APROM image may run over the data flash up to the
  // whole flash; the other checks are those of programming a chip.
  ChipLayout bounds = in.chip;
  if (partial)
    for (RegionLayout& r : bounds.regions)
      if (r.kind == kRegionAprom && record.flashSize > r.size) r.size = record.flashSize;
  ProgramOptions placing;
  if (in.spromLastByte != 0xFF) placing.spromLastByte = in.spromLastByte;
  // One-time words are no flash region: the file goes as given, when the part
  // can hold it.
  std::vector<RegionImage> flashImages;
  std::optional<std::vector<uint8_t>> otp;
  // In partial mode a data flash inside the APROM flash stays where the chip's
  // own CONFIG words put it: the image names no start of its own (0), and the
  // adapter takes at most the whole flash from it.
  std::optional<std::vector<uint8_t>> dataFlashInPlace;
  for (const RegionImage& image : in.regions) {
    const RegionLayout* inAprom = RegionBounds(in.chip, image.kind);
    if (partial && inAprom && inAprom->kind == kRegionDataFlashInAprom) {
      const std::vector<ImageSegment> segments = NormalizeSegments(image.segments);
      const uint64_t end = segments.empty() ? 0 : segments.back().End();
      const uint64_t whole = uint64_t{apromBounds ? apromBounds->base : 0} + record.flashSize;
      if (image.hex || image.start || end > whole) {
        const TextRef& exceeds = RegionTextsOf(facts.rules, image.kind).exceeds;
        throw CICEException(Text(exceeds.id, exceeds.name), 1);
      }
      dataFlashInPlace = Flatten(segments, 0, end);
      continue;
    }
    if (image.kind != kRegionOtp) {
      flashImages.push_back(image);
      continue;
    }
    const uint64_t end = image.segments.empty() ? 0 : image.segments.back().End();
    if (end > 16u * uint64_t{record.otp.size}) QFLOW_FAIL(IDS_INVALID_OTP_FILE, 1);
    otp = Flatten(image.segments, 0, static_cast<uint32_t>(end));
  }
  const std::vector<PlacedImage> placed = PlaceImages(facts.rules, bounds, flashImages, placing);

  if (in.serialNumber) {
    auto inside = [&](int kind) {
      const RegionLayout* r = in.chip.Find(kind);
      return r && r->size >= 4 && in.snAddress >= r->base && in.snAddress <= r->base + r->size - 4;
    };
    if (!inside(kRegionAprom) && !inside(kRegionLdrom) && !inside(kRegionDataFlash))
      throw BuildRefused(QFLOW_TEXT(IDS_SN_EXCEED_AP_LD));
  }

  OfflineImageRequest r;
  r.generation = in.generation;
  r.imageFile = in.imageFile;
  r.familyCode = facts.familyCode;
  r.productId = in.chipRead ? in.chip.productId : facts.defaultProductId;
  ApplyOfflineCommon(in.common, r);
  r.extension = record.offlineParam32;
  r.idMask = in.chipRead ? 0xFFFFFFFFu : facts.defaultIdMask;
  r.snStart = in.snStart;
  r.pageSize = page;
  {
    const RegionLayout* dataFlash = in.chip.Find(kRegionDataFlash);
    const uint32_t snPage = dataFlash && in.snAddress >= dataFlash->base ? dataFlash->pageSize : page;
    // Only an image that writes the number needs a page the adapter can name.
    r.snAddress = in.serialNumber ? OfflineSnAddressWord(in.snAddress, snPage)
                                  : (in.snAddress & 0x1FFFFFFFu) | (((Log2(snPage) + 1) & 7u) << 29);
  }

  // Region parts, APROM and bank 1 out of one whole-flash buffer.
  std::vector<uint8_t> whole(std::max<uint32_t>(record.flashSize, apromBounds ? apromBounds->size : 0), 0xFF);
  uint32_t apromStart = 0, bank1Start = 0, dataFlashStart = 0, separateStart = 0;
  std::map<int, uint32_t> checksums;
  PageMap map;
  bool apromSpansHalf = false;
  auto addChecksum = [&](int kind, const std::vector<uint8_t>& bytes, uint32_t regionPage) {
    const OfflineRegionSlot* slot = facts.table->Slot(kind);
    if (slot && slot->checksumSlot >= 0 && !(facts.checksumsWithWholeErase && in.partialErase))
      checksums[slot->checksumSlot] = PaddedCrc32(bytes.data(), bytes.size(), regionPage);
  };
  for (const PlacedImage& p : placed) {
    // (A SPROM closed by its last byte was made to run to its end when placed.)
    std::vector<uint8_t> bytes = Flatten(p.segments, p.start, p.end);
    int kind = p.kind;
    if (kind == kRegionDataFlash && p.bounds.kind == kRegionDataFlashInAprom) kind = kRegionDataFlashInAprom;
    switch (kind) {
      case kRegionAprom:
      case kRegionAprom1: {
        const uint32_t offset = p.start - (apromBounds ? apromBounds->base : 0);
        if (uint64_t{offset} + bytes.size() <= whole.size())
          std::copy(bytes.begin(), bytes.end(), whole.begin() + offset);
        (kind == kRegionAprom ? apromStart : bank1Start) = p.start;
        if (kind == kRegionAprom && record.bankSplit)
          apromSpansHalf = offset < record.flashSize / 2 && offset + bytes.size() > record.flashSize / 2;
        // The ranges a file names mark their pages for a partial erase.
        std::vector<uint32_t> starts, ends;
        if (p.namedRanges)
          for (const ImageSegment& s : p.segments)
            starts.push_back(s.address), ends.push_back(static_cast<uint32_t>(s.End()));
        if (!in.imageFile) MarkPageRanges(starts, ends, kind == kRegionAprom ? 1u : 2u, 0, page, map);
        break;
      }
      case kRegionDataFlashInAprom:
        dataFlashStart = partial ? 0 : p.start;
        break;
      case kRegionDataFlash:
        separateStart = p.start;
        break;
      default:
        break;
    }
    addChecksum(kind, bytes, p.bounds.pageSize);
    r.regions.push_back({kind, std::move(bytes)});
  }
  if (dataFlashInPlace && !dataFlashInPlace->empty()) {
    const RegionLayout* inAprom = in.chip.Find(kRegionDataFlashInAprom);
    addChecksum(kRegionDataFlashInAprom, *dataFlashInPlace, inAprom ? inAprom->pageSize : page);
    r.regions.push_back({kRegionDataFlashInAprom, std::move(*dataFlashInPlace)});
  }
  if (otp && !otp->empty()) r.regions.push_back({kRegionOtp, std::move(*otp)});
  // APROM and bank 1 parts are the whole-flash buffer's bytes over their ranges.
  for (auto& region : r.regions) {
    if (region.kind != kRegionAprom && region.kind != kRegionAprom1) continue;
    const uint32_t start =
        (region.kind == kRegionAprom ? apromStart : bank1Start) - (apromBounds ? apromBounds->base : 0);
    // (The round-up to whole words pads with erased bytes: the byte sum is the image's.)
    const size_t n = region.bytes.size();
    if (uint64_t{start} + n <= whole.size()) region.bytes.assign(whole.begin() + start, whole.begin() + start + n);
  }
  if (!in.imageFile) {
    UpdatePageMap(whole, page, map);
    if (map.dataPages || map.regionBits) r.pageMap = map;
  }

  uint16_t options = kOfflineOptAlways | (1u << 13);
  if (in.resetAfter || in.programConfig || rizvol) options |= kOfflineOptReset;
  if (in.offlineAuto) options |= kOfflineOptAuto;
  if (in.serialNumber && !in.imageFile) options |= kOfflineOptSerial;
  if (in.partialErase) options |= kOfflineOptPartialErase;
  if (!in.chipRead) options |= kOfflineOptNoChipId;
  if (!in.partialErase && !(record.bankSplit && apromSpansHalf)) options |= kOfflineOptFullErase;
  if (in.directProgramming) options |= 1u << 11;
  if (in.powerOffAfter) options |= 1u << 12;
  if (record.offlineOptionBit15) options |= 1u << 15;
  r.options = options;
  if (in.imageFile) r.snAddress = 0;

  const std::array<uint32_t, 4> config =
      in.programConfig ? in.config : std::array<uint32_t, 4>{0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFF5Au, 0xFFFFFFFFu};
  const bool hasSprom =
      std::any_of(placed.begin(), placed.end(), [](const PlacedImage& p) { return p.kind == kRegionSprom; });
  const RegionLayout* sprom = in.chip.Find(kRegionSprom);
  const uint32_t regionBits = r.pageMap ? (map.regionBits & 0xF) : 0;
  const uint32_t sramSize = record.ramSize;
  const auto familyWords = facts.familyWords;
  // The family's words need the choices, not the images.
  SylvexOfflineInput choices = in;
  choices.regions.clear();
  r.fillRegionTable = [=](uint8_t* info) {
    Put32(info + catalogue::SylvexGroupImage::kAprom.startAt, apromStart);
    Put32(info + catalogue::SylvexGroupImage::kAprom1.startAt, bank1Start);
    Put32(info + catalogue::SylvexGroupImage::kDataFlashInAprom.startAt, dataFlashStart);
    Put32(info + catalogue::SylvexGroupImage::kDataFlash.startAt, separateStart);
    uint32_t packed = regionBits;
    if (!partial) packed |= (record.config.size >= 12 ? 0x7u : 0x3u) << 4;
    if (hasSprom && sprom && page) packed |= ((sprom->size >> Log2(page)) & 7u) << 21;
    packed |= uint32_t{record.offlineParam8} << 24;
    Put32(info + 0x194, packed);
    for (int i = 0; i < 4; ++i) Put32(info + 0x198 + 4 * i, config[i]);
    for (int i = 0; i < 8; ++i) Put32(info + 0x1A8 + 4 * i, 0xFFFFFFFFu);
    Put32(info + 0x1D8, 0xFFFFFFFFu);
    Put32(info + 0x1F0, sramSize);
    if (familyWords) familyWords(info, choices);
  };

  SettingsBlockFields f;
  f.partCode = in.chipRead ? in.chip.partCode : facts.defaultPartCode;
  f.partText = in.chipRead && !in.partName.empty() ? in.partName : facts.seriesName;
  f.checksums = checksums;
  std::optional<std::vector<uint8_t>> keyBlock;
  if (facts.keyData) facts.keyData(in, f, keyBlock);
  OfflinePlan plan = FinishOfflinePlan(*facts.table, r, in.common, f);
  if (!in.imageFile && keyBlock) plan.target.secondBlock = std::move(*keyBlock);
  return plan;
}

OfflinePlan PlanSylvexGroupJob(const OfflineBuild& b, std::optional<OfflineFamilyFacts> facts) {
  const CAppConfig_All& c = b.Settings();
  const FamilyKeys& k = *b.series->keys;
  const JobOffline& o = b.Offline();
  SylvexOfflineInput in;
  in.seriesId = static_cast<int>(b.series->seriesId);
  in.family = std::move(facts);
  in.generation = b.generation;
  in.imageFile = b.imageFile;
  in.chip = b.chip;
  in.chipRead = b.chipRead;
  in.partName = o.partName;
  in.programConfig = o.programConfig;
  in.config = b.chip.config;
  if (!in.chipRead) {
    // Without a chip the window's part places the regions.
    ChipFlashInfo record{};
    if (LookupPartInfo(o.defaultProductId, o.defaultPartCode, 0xFFFFFFFFu, 0xFFFFFFFFu, 0, &record, o.checkPid) == 0) {
      in.chip.record = record;
      LayoutFromRecord(record, in.chip);
    }
  }
  in.regions = b.request.images;
  in.spromLastByte = b.request.options.spromLastByte.value_or(0xFF);
  in.resetAfter = c.*k.resetAfter;
  in.offlineAuto = c.*k.offlineAuto;
  in.serialNumber = c.*k.serialNumber;
  in.partialErase = c.*k.partialErase;
  in.snStart = c.*k.snStart;
  in.snAddress = c.*k.snAddress;
  in.directProgramming = o.directProgramming;
  in.powerOffAfter = o.powerOffAfter;
  in.common = b.common;
  return PlanSylvexOffline(in);
}

}  // namespace quillon::flows
