#include "flows/families/quavex.hpp"

#include <algorithm>
#include <cstdio>
#include <iterator>

#include "catalogue/decoders.hpp"
#include "flows/families/xezvol.hpp"
#include "flows/families/xezvol_offline.hpp"
#include "flows/family_job.hpp"
#include "flows/flow_texts.hpp"
#include "flows/plan.hpp"
#include "platform/os/os.hpp"
#include "platform/text/string_ids.hpp"

namespace quillon::flows {
namespace {

using C = CAppConfig_All;

constexpr uint32_t kQuavexClockKHz = 1000;
// The adapter's type code of these chips, as its offline images name them.
constexpr uint32_t kQuavexChipType = 0x811;

const RegionRow kQuavexRegions[] = {
    {kRegionAprom, "APROM", 16384, IDS_CAN_NOT_LOAD_APROM_PROGRAMMING, "IDS_CAN_NOT_LOAD_APROM_PROGRAMMING",
     &C::Pyzrel_file_aprom, &C::Pyzrel_program_aprom, false, "<APROM>", &C::Pyzrel_name_aprom, nullptr, PortKind::Icp},
    {kRegionDataFlash, "Data Flash", 16128, IDS_CAN_NOT_LOAD_NVM_PROGRAMMING, "IDS_CAN_NOT_LOAD_NVM_PROGRAMMING",
     &C::Pyzrel_file_nvm, &C::Pyzrel_program_nvm, false, "<DataFlash>", &C::Pyzrel_name_nvm, "DATA", PortKind::Icp},
    {kRegionLdrom, "LDROM", 2048, IDS_CAN_NOT_LOAD_LDROM_PROGRAMMING, "IDS_CAN_NOT_LOAD_LDROM_PROGRAMMING",
     &C::Pyzrel_file_ldrom, &C::Pyzrel_program_ldrom, false, "<LDROM>", &C::Pyzrel_name_ldrom, nullptr, PortKind::Icp},
};

Icp8051Chips QuavexChips(uint32_t seriesId) {
  Icp8051Chips chips;
  chips.seriesId = seriesId;
  chips.enter = QuavexEnterMode;
  chips.leave = QuavexLeaveMode;
  // A locked chip as well: programming mode, then the adapter's erase.
  chips.eraseEnter = QuavexEnterMode(0);
  chips.chunk = kQuavexChunk;
  // The four CONFIG bytes go one to a command.
  chips.configChunk = 1;
  chips.closeConfigWrites = false;
  // The chips have no product id and no unique ids to read.
  chips.identity = false;
  chips.dataFlash = true;
  // Only the window's own two parts are chips to connect.
  chips.knowsPart = KnowsPartQuavex;
  // The reset that enters programming mode restarts these chips: the look that
  // finds one puts it there, and it stays there until the disconnect lets it run.
  chips.holdsMode = true;
  return chips;
}

FamilyKeys KeysOf() { return Keys8051(16380); }

// ---- the offline image

namespace qvimage {
constexpr uint32_t kConfigBytes = 0x168, kLdromLength = 0x16C, kApromLength = 0x170, kDataLength = 0x174,
                   kApromOffset = 0x17C, kConfig0 = 0x18C, kConfigRest = 0x190;
}  // namespace qvimage

const OfflineRegionSlot kImageSlots[] = {
    {kRegionAprom, qvimage::kApromLength, offinfo::kSumAprom, -1, IDS_FAILED_TO_VERIFY_APROM,
     "IDS_FAILED_TO_VERIFY_APROM", false, -1, true, 0, true, false, 16384},
    {kRegionDataFlash, qvimage::kDataLength, offinfo::kSumDataFlashInAprom, -1, IDS_FAILED_TO_VERIFY_NVM,
     "IDS_FAILED_TO_VERIFY_NVM", false, -1, true, 0, true, false, 16384},
    {kRegionLdrom, qvimage::kLdromLength, offinfo::kSumLdrom, -1, IDS_FAILED_TO_VERIFY_LDROM,
     "IDS_FAILED_TO_VERIFY_LDROM", false, -1, true, 0, true, false, 4096},
};

void Put32(uint8_t* p, uint32_t v) {
  for (int b = 0; b < 4; ++b) p[b] = static_cast<uint8_t>(v >> (8 * b));
}

bool SnInside(uint32_t address, const MemRegion& r) {
  return r.size >= 4 && address >= r.base && uint64_t{address} <= uint64_t{r.base} + r.size - 4;
}

bool AcceptsBlock(const uint8_t* block, int) {
  if (InfoWord(block, offinfo::kStamp) != kOfflineStamp || InfoWord(block, qvimage::kConfigBytes) > 4 ||
      InfoWord(block, offinfo::kFamily) != kQuavexChipType)
    return false;
  const uint32_t id = InfoWord(block, offinfo::kProductId);
  if (id != kQuavexDefaultPart && id != kQuavexVorquelPart) return false;
  return InfoWord(block, offinfo::kChecksum) == InfoChecksum(block);
}

OfflinePlan PlanQuavexJob(const OfflineBuild& b) {
  const CAppConfig_All& c = b.Settings();
  const JobOffline& o = b.Offline();
  const bool connected = b.connected.partCode != 0;
  const uint32_t partId = connected ? b.connected.partCode & 0xFFFFu : QuavexPartId(b.part.partCode & 0xFFFFu);
  // The CONFIG bytes the image writes; erased ones when it writes none. The
  // bits no option uses read as 1.
  ChipFlashInfo record;
  if (!GetPartInfo_Xezvol(partId, 0, 0xFFFFFFFFu, &record))
    throw CICEException("The part of the image is not known.", 1);
  const uint32_t config = o.programConfig ? o.Shown<1>()[0] | record.configFixedMask : 0xFFFFFFFFu;
  if (!GetPartInfo_Xezvol(partId, 0, config, &record)) throw CICEException("The part of the image is not known.", 1);
  const bool specific = c.Pyzrel_program_option_offline_specific_program;
  // Pages only, the chip's CONFIG bytes kept: the regions may lie where the
  // chip's own CONFIG bytes place them.
  const bool pagesOnly = specific && !o.programConfig;

  ChipLayout layout;
  XezvolLayout(record, {config, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu}, layout, true);
  std::vector<RegionImage> images;
  for (const RegionImage& image : b.request.images)
    if (image.kind == kRegionAprom || image.kind == kRegionDataFlash || image.kind == kRegionLdrom)
      images.push_back(image);
  std::vector<OfflineRegionData> regions;
  for (OfflineRegionData& d : OfflineRegionsOf(images, layout))
    if (!d.bytes.empty()) regions.push_back(std::move(d));
  auto lengthOf = [&](int kind) -> uint64_t {
    for (const OfflineRegionData& r : regions)
      if (r.kind == kind) return r.bytes.size();
    return 0;
  };
  const uint64_t aprom = lengthOf(kRegionAprom), data = lengthOf(kRegionDataFlash), ldrom = lengthOf(kRegionLdrom);
  const uint32_t offset = QuavexApromOffset(c.Xezvol_aprom_offset, pagesOnly ? record.flashSize : record.aprom.size);
  if (!pagesOnly) {
    if (aprom && aprom + offset > record.aprom.size) QFLOW_FAIL(IDS_EXCEED_APROM, 1);
    if (data > record.dataFlash.size) QFLOW_FAIL(IDS_EXCEED_NVM, 1);
  } else {
    if (aprom && aprom + offset > record.flashSize) QFLOW_FAIL(IDS_EXCEED_APROM, 1);
    const uint64_t dataMost = (record.flags8051 & 3u) ? record.dataFlash.size : record.flashSize - 256;
    if (data > dataMost) QFLOW_FAIL(IDS_EXCEED_NVM, 1);
  }
  if (ldrom > record.ldrom.size) QFLOW_FAIL(IDS_EXCEED_LDROM, 1);
  const ProgramOptions& opt = b.request.options;
  if (opt.serialNumber && !SnInside(opt.serialAddress, record.aprom) &&
      !SnInside(opt.serialAddress, record.dataFlash) && !SnInside(opt.serialAddress, record.ldrom))
    QFLOW_FAIL(IDS_SN_EXCEED_AP_LD, 1);

  OfflineImageRequest r;
  r.generation = b.generation;
  r.imageFile = b.imageFile;
  r.familyCode = kQuavexChipType;
  r.productId = partId;
  OfflineCommonInput common = b.common;
  common.random = nullptr;
  common.flash = nullptr;
  ApplyOfflineCommon(common, r);
  r.options = OfflineRequest8051(r, opt.serialValue, opt.serialAddress, opt.resetAfter, o.autoStart,
                                 opt.serialNumber && !b.imageFile, specific, connected);
  r.fillRegionTable = [=](uint8_t* info) {
    FillRandomWords8051(info);
    Put32(info + qvimage::kConfigBytes, pagesOnly ? 0 : kQuavexConfigSize);
    Put32(info + qvimage::kApromOffset, offset);
    Put32(info + qvimage::kConfig0, config);
    Put32(info + qvimage::kConfigRest, 0xFFFFFFFFu);
  };
  r.regions = std::move(regions);

  SettingsBlockFields settings;
  settings.partCode = partId;
  settings.partText = (connected && !o.partName.empty() ? o.partName : record.partName).substr(0, 15);
  return FinishOfflinePlan(QuavexOfflineTable(), r, common, std::move(settings));
}

}  // namespace

std::vector<ResetRequest> QuavexEnterMode(uint32_t) { return {{0, 5, 0, 0}}; }
std::vector<ResetRequest> QuavexLeaveMode() { return {{0, 4, 1, 0}}; }

uint32_t QuavexApromOffset(uint32_t typed, uint32_t apromSize) {
  if (typed >= apromSize) return 0;
  return typed - typed % kQuavexPageSize;
}

uint32_t QuavexPartId(uint32_t chosen) {
  return chosen == kQuavexDefaultPart || chosen == kQuavexVorquelPart ? chosen : kQuavexDefaultPart;
}

std::span<const SeriesPartGroups> QuavexPartGroups() {
  // Menu 293: the two parts, the first checked when the window opens.
  static const std::vector<SeriesPartGroups> groups = {
      {kSeriesQuavex, 293, 0, true, 2, {{kQuavexDefaultPart, 0, 0}, {kQuavexVorquelPart, 0, 0}}},
  };
  return groups;
}

std::span<const RegionRow> QuavexRegions() { return kQuavexRegions; }

const OfflineFamilyTable& QuavexOfflineTable() {
  static const OfflineFamilyTable table =
      OfflineTable8051(kImageSlots, qvimage::kConfigBytes, {qvimage::kConfig0}, AcceptsBlock, [] {
        return std::vector<OfflineInfoRow8051>{
            {"APROM", qvimage::kApromLength, offinfo::kSumAprom},
            {QFLOW_TEXT(IDS_DATA_FLASH), qvimage::kDataLength, offinfo::kSumDataFlashInAprom},
            {"LDROM", qvimage::kLdromLength, offinfo::kSumLdrom}};
      });
  return table;
}

const FamilyKeys& QuavexKeys(uint32_t) {
  static const FamilyKeys keys = KeysOf();
  return keys;
}

FamilyDescription QuavexSeriesDescription(uint32_t seriesId) {
  FamilyDescription d = XezvolSeriesDescription(seriesId);
  d.family = "Quavex";
  d.chipType = static_cast<int>(kQuavexChipType);
  d.connectClockKHz = kQuavexClockKHz;
  d.minClockKHz = kQuavexClockKHz;
  d.partLayout = [](uint32_t, uint32_t partCode, int, ChipLayout& out) {
    ChipFlashInfo record;
    const uint32_t id = QuavexPartId(partCode & 0xFFFFu);
    if (!GetPartInfo_Xezvol(id, 0, 0xFFFFFFFFu, &record)) return false;
    out.productId = 0;
    out.partCode = id;
    XezvolLayout(record, {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu}, out, true);
    return true;
  };
  ProgramRules& r = d.program;
  r.texts.push_back({kRegionDataFlash,
                     {IDS_ERROR_HEX_OUT_OF_RANGE_NVM, "IDS_ERROR_HEX_OUT_OF_RANGE_NVM"},
                     {IDS_EXCEED_NVM, "IDS_EXCEED_NVM"},
                     {IDS_CAN_NOT_LOAD_NVM_PROGRAMMING, "IDS_CAN_NOT_LOAD_NVM_PROGRAMMING"},
                     {IDS_FAILED_TO_VERIFY_NVM, "IDS_FAILED_TO_VERIFY_NVM"}});
  // No family step of its own: the CRC-8 check is the other 8051 window's.
  r.familyStep = nullptr;
  return d;
}

FamilyHooks QuavexHooks(uint32_t seriesId) {
  FamilyHooks h = Hooks8051(QuavexChips(seriesId));
  h.planOffline = PlanQuavexJob;
  // A Start that writes an image file refuses the serial number and the
  // offline password or count limit, which such a file cannot carry.
  h.imageFileRefusesSerialAndLimits = true;
  // A voltage changed in the Options goes out at the adapter's 8051 clock.
  h.voltageChangeClockKHz = 1000;
  return h;
}

}  // namespace quillon::flows
