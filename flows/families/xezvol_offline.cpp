#include "flows/families/xezvol_offline.hpp"

#include <algorithm>
#include <cstdio>
#include <map>
#include <utility>

#include "catalogue/decoders.hpp"
#include "flows/families/xezvol.hpp"
#include "flows/family_job.hpp"
#include "flows/flow_texts.hpp"
#include "platform/os/os.hpp"
#include "platform/text/string_ids.hpp"

namespace quillon::flows {

namespace {

using namespace xezvolimage;

constexpr uint32_t kImageChipType = 0x800;
// The LDROM an image may carry when the adapter erases only the pages it
// writes and leaves the CONFIG bytes (and so the LDROM size) as the chip has them.
constexpr uint32_t kImageLdromMost = 4096;
// The adapter's checksum field of the APROM image's CRC-8.
constexpr int kImageCrc8Slot = 0;
// Part record flag: the adapter can check the part's APROM by its CRC-8.
constexpr uint32_t kPartCrc8 = 1u << 25;

void ImagePut32(uint8_t* p, uint32_t v) {
  for (int b = 0; b < 4; ++b) p[b] = static_cast<uint8_t>(v >> (8 * b));
}
void ImagePut16(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}

const OfflineRegionSlot kImageSlots[] = {
    {kRegionSprom, kSpromLength, offinfo::kSumSprom, -1, IDS_FAILED_TO_VERIFY_SPROM, "IDS_FAILED_TO_VERIFY_SPROM",
     false, -1, true, 0, true, false, 128},
    {kRegionLdrom, kLdromLength, offinfo::kSumLdrom, -1, IDS_FAILED_TO_VERIFY_LDROM, "IDS_FAILED_TO_VERIFY_LDROM",
     false, -1, true, 0, true, false, 0x10000},
    {kRegionAprom, kApromLength, offinfo::kSumAprom, -1, IDS_FAILED_TO_VERIFY_APROM, "IDS_FAILED_TO_VERIFY_APROM",
     false, -1, true, 0, true, false, 0x10000},
};

bool SnInRange(uint32_t address, uint32_t base, uint32_t size) {
  return size >= 4 && address >= base && uint64_t{address} <= uint64_t{base} + size - 4;
}

}  // namespace

OfflineFamilyTable OfflineTable8051(std::span<const OfflineRegionSlot> slots, uint32_t configBytes,
                                    std::vector<uint32_t> configOffsets,
                                    std::function<bool(const uint8_t* block, int seriesId)> accepts,
                                    std::function<std::vector<OfflineInfoRow8051>()> rows) {
  OfflineFamilyTable t;
  t.regions.assign(slots.begin(), slots.end());
  t.familyConstant = 10000;
  t.word164 = 0xFFFFFFFFu;
  t.configPresenceOffset = configBytes;
  t.configPresenceMask = 0xFFFFFFFFu;
  t.configOffsets = std::move(configOffsets);
  t.acceptsBlock = std::move(accepts);
  // A block that does not end its header word as built holds no sections to read.
  t.regionsReadable = [](const uint8_t* block) {
    const uint32_t w = InfoWord(block, offinfo::kWord164);
    return w == 0 || w == 0xFFFFFFFFu;
  };
  // Each region the image carries, with its byte sum.
  t.infoAfterChip = [rows = std::move(rows)](const uint8_t* block) {
    std::string lines;
    const std::string checksum = QFLOW_TEXT(IDS_CHECKSUM);
    for (const OfflineInfoRow8051& row : rows())
      if (InfoWord(block, row.lengthAt) != 0) {
        char sum[8];
        std::snprintf(sum, sizeof sum, "%04x", static_cast<unsigned>(InfoHalf(block, row.sumAt)));
        lines += "* " + row.name + " " + checksum + ": " + sum + "\n";
      }
    return lines;
  };
  return t;
}

uint16_t OfflineRequest8051(OfflineImageRequest& r, uint32_t snStart, uint32_t snAddress, bool resetAfter,
                            bool autoStart, bool serialNumber, bool partialErase, bool connected) {
  r.random = {};
  r.flash = {};
  r.snStart = snStart;
  r.snAddress = snAddress;
  uint16_t options = kOfflineOptAlways;
  if (resetAfter) options |= kOfflineOptReset;
  if (autoStart) options |= kOfflineOptAuto;
  if (serialNumber) options |= kOfflineOptSerial;
  if (partialErase) options |= kOfflineOptPartialErase;
  if (!connected) options |= kOfflineOptNoChipId;
  return options;
}

void FillRandomWords8051(uint8_t* info) {
  uint8_t random[4 * 14];
  if (!os::OsRandomBytes(random, sizeof random)) throw CICEException("Can not get random numbers from the system.");
  for (uint32_t w = 9; w <= 20; ++w) std::copy_n(random + 4 * (w - 9), 4, info + 4 * w);
  std::copy_n(random + 48, 4, info + 4 * 46);
  std::copy_n(random + 52, 4, info + 4 * 50);
}

const OfflineFamilyTable& XezvolOfflineTable() {
  static const OfflineFamilyTable table =
      OfflineTable8051(kImageSlots, kConfigBytes, {kConfig0, kConfig4}, XezvolAcceptsOfflineBlock, [] {
        return std::vector<OfflineInfoRow8051>{{"APROM", kApromLength, offinfo::kSumAprom},
                                               {"LDROM", kLdromLength, offinfo::kSumLdrom},
                                               {"SPROM", kSpromLength, offinfo::kSumSprom}};
      });
  return table;
}

std::string XezvolOfflinePartText(uint32_t seriesId, uint32_t selectedId, bool connected, const std::string& partName) {
  std::string text;
  if (connected) {
    text = partName;
  } else if (seriesId == kSeriesNozvaril) {
    text = "Nozvaril Series";
  } else if (seriesId == kSeriesVaskorn) {
    text = "Vaskorn Series";
  } else {
    switch ((selectedId >> 8) & 0xFFu) {
      case 0x36:
        text = "Dimvoraz Series";
        break;
      case 0x2F:
        text = "Ezvoltar Series";
        break;
      case 0x21:
        text = "Fovrazil Series";
        break;
      case 0x4B:
      case 0x52:
      case 0x53:
        text = "Raxzeril Series";
        break;
      case 0x47:
      case 0x48:
      case 0x57:
        text = "Pirzovan Series";
        break;
      case 0x63:
        text = "Sulvorix Series";
        break;
      case 0x67:
      case 0x72:
        text = ((selectedId >> 4) & 0xFu) == 0x5 ? "Gelzovar Series" : "Olvextra Series";
        break;
      default:
        text = "8051 Uvendar Series";
        break;
    }
  }
  return text.substr(0, 15);
}

bool XezvolAcceptsOfflineBlock(const uint8_t* block, int seriesId) {
  if (InfoWord(block, offinfo::kStamp) != kOfflineStamp || InfoWord(block, kConfigBytes) > 8 ||
      InfoWord(block, offinfo::kFamily) != kImageChipType)
    return false;
  const uint32_t id = InfoWord(block, offinfo::kProductId);
  const bool noChip = (InfoHalf(block, offinfo::kOptions) & kOfflineOptNoChipId) != 0;
  const uint32_t kind = (id >> 8) & 0xFFu, sub = (id >> 16) & 0xFFu;
  if (seriesId == static_cast<int>(kSeriesUvendar)) {
    static constexpr uint32_t kKinds[] = {0x21, 0x2F, 0x36, 0x47, 0x48, 0x4B, 0x52, 0x53, 0x57, 0x63, 0x67, 0x72};
    if (std::find(std::begin(kKinds), std::end(kKinds), kind) == std::end(kKinds)) return false;
    if (noChip && sub != 0x00 && sub != 0x10 && sub != 0x11 && sub != 0x12) return false;
    if (id >= 0x10000000u) return false;
  } else if (seriesId == static_cast<int>(kSeriesVaskorn)) {
    if (kind != 0x67 || id < 0x20000000u || id > 0x2FFFFFFFu) return false;
    if (noChip && sub != 0) return false;
  } else if (seriesId == static_cast<int>(kSeriesNozvaril)) {
    if (id != 0x1D004B21u) return false;
  }
  return InfoWord(block, offinfo::kChecksum) == InfoChecksum(block);
}

namespace {

// What an image is built from: the job, its settings and the chip.
struct XezvolOfflineInput {
  uint32_t seriesId = 0;
  int generation = 1;
  bool imageFile = false;
  // The connected chip's part id (0: none was identified) and product id, and
  // the part the window shows.
  uint32_t connectedId = 0, connectedProductId = 0;
  uint32_t selectedId = 0, selectedProductId = 0;
  std::string partName;  // the connected chip's part-number text
  // CONFIG0-3 and CONFIG4 (low byte) as shown, and whether the image writes them.
  std::array<uint32_t, 2> config{0xFFFFFFFFu, 0xFFFFFFFFu};
  bool programConfig = false;
  std::vector<RegionImage> regions;  // selected regions with their images
  bool resetAfter = false, offlineAuto = false, serialNumber = false, partialErase = false, crc8Verify = false;
  uint32_t snStart = 0, snAddress = 0;
  uint32_t apromOffset = 0;
  // The custom serial number: the UID bytes to write (bit i: byte i) at their
  // addresses, and the three operations with their operands.
  uint32_t customSnFlags = 0;
  std::array<uint32_t, 12> customSnAddress{};
  std::array<uint8_t, 3> customSnOperator{}, customSnOperand{};
  OfflineCommonInput common;
};

OfflinePlan PlanXezvolOffline(const XezvolOfflineInput& in) {
  const bool connected = in.connectedId != 0;
  const uint32_t partId = connected ? in.connectedId : in.selectedId;
  const uint32_t productId = connected ? in.connectedProductId : in.selectedProductId;
  // The CONFIG bytes the image writes; erased ones when it writes none.
  std::array<uint32_t, 4> config = XezvolConfigToWrite(partId, in.config);
  if (!in.programConfig) config = {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu};
  ChipFlashInfo record;
  if (!GetPartInfo_Xezvol(partId & 0xFFFFu, productId ? productId : partId >> 16, config[0], &record))
    throw CICEException("The part of the image is not known.", 1);
  // The bits no option of the part uses are written set, as a Start on the chip writes them.
  config[0] |= record.configFixedMask;
  config[1] |= record.configFixedMaskHigh;
  const uint32_t page = record.pageSize ? record.pageSize : 128;

  ChipLayout layout;
  XezvolLayout(record, config, layout);
  std::vector<OfflineRegionData> regions;
  for (OfflineRegionData& r : OfflineRegionsOf(in.regions, layout))
    if (r.kind == kRegionAprom || r.kind == kRegionLdrom || (r.kind == kRegionSprom && record.sprom[0].size))
      regions.push_back(std::move(r));
  auto lengthOf = [&](int kind) -> uint64_t {
    for (const OfflineRegionData& r : regions)
      if (r.kind == kind) return r.bytes.size();
    return 0;
  };
  const uint64_t aprom = lengthOf(kRegionAprom), ldrom = lengthOf(kRegionLdrom), sprom = lengthOf(kRegionSprom);
  // The image's CONFIG bytes lay out the APROM it writes: an offset is kept
  // inside that one, not inside the chip's present APROM.
  const uint32_t offset =
      in.programConfig ? XezvolApromOffset(in.apromOffset, record.aprom.size, page) : in.apromOffset;
  // Pages only: the chip's CONFIG bytes stay, so its LDROM may be up to the
  // largest any part has, and the APROM may reach into the chip's whole flash.
  const bool pagesOnly = in.partialErase && !in.programConfig;
  if (pagesOnly) {
    if (aprom && aprom + offset > record.flashSize) QFLOW_FAIL(IDS_EXCEED_APROM, 1);
    if (ldrom > kImageLdromMost) QFLOW_FAIL(IDS_EXCEED_LDROM, 1);
  } else {
    if (aprom && aprom + offset > record.aprom.size) QFLOW_FAIL(IDS_EXCEED_APROM, 1);
    if (ldrom > record.ldrom.size) QFLOW_FAIL(IDS_EXCEED_LDROM, 1);
  }
  if (sprom > record.sprom[0].size) QFLOW_FAIL(IDS_EXCEED_SPROM, 1);
  if (in.serialNumber && !SnInRange(in.snAddress, record.aprom.base, record.aprom.size) &&
      !SnInRange(in.snAddress, record.ldrom.base, record.ldrom.size) &&
      !SnInRange(in.snAddress, record.sprom[0].base, record.sprom[0].size))
    QFLOW_FAIL(IDS_SN_EXCEED_AP_LD, 1);

  OfflineImageRequest r;
  r.generation = in.generation;
  r.imageFile = in.imageFile;
  r.familyCode = kImageChipType;
  r.productId = partId;
  ApplyOfflineCommon(in.common, r);
  uint16_t options = OfflineRequest8051(r, in.snStart, in.snAddress, in.resetAfter, in.offlineAuto,
                                        in.serialNumber && !in.imageFile, in.partialErase, connected);
  if (record.spromMode) options |= kOptSpromMode;
  // The adapter's CRC-8 check is asked with the whole-chip erase; the sum it
  // compares is there only for a part that has the check (the adapter knows
  // the part) and an image with an APROM.
  if (!in.partialErase && in.crc8Verify) options |= kOptCrc8;
  const bool crc8 = !in.partialErase && in.crc8Verify && (record.flags8051 & kPartCrc8);

  // The custom serial number goes to the adapter only, for parts with a unique id.
  struct SnEntry {
    uint32_t index, address;
  };
  std::vector<SnEntry> entries;
  if (!in.imageFile && record.hasUid && in.customSnFlags) {
    options |= kOptCustomSn;
    std::map<uint32_t, uint32_t> byAddress;  // the lowest index keeps an address
    for (uint32_t i = 0; i < kSnEntries; ++i)
      if (in.customSnFlags & (1u << i)) byAddress.try_emplace(in.customSnAddress[i], i);
    for (const auto& [address, index] : byAddress) entries.push_back({index, address});
  }
  r.options = options;

  const uint32_t apromFrom = record.aprom.base + offset;
  const uint64_t apromSpan = aprom ? (aprom + page - 1) / page * page : 0;
  const uint64_t ldromSpan = ldrom ? (ldrom + page - 1) / page * page : 0;
  const uint32_t ldromFrom = record.ldrom.base;
  const uint32_t spromAddress = record.sprom[0].base;
  const std::array<uint8_t, 3> ops = in.customSnOperator, operands = in.customSnOperand;
  r.fillRegionTable = [=](uint8_t* info) {
    FillRandomWords8051(info);
    ImagePut32(info + kConfigBytes, pagesOnly ? 0 : 8);
    ImagePut32(info + kApromOffset, offset);
    ImagePut32(info + kSpromAddress, spromAddress);
    ImagePut32(info + kConfig0, config[0]);
    ImagePut32(info + kConfig4, 0xFFFFFF00u | (config[1] & 0xFFu));
    if (entries.empty()) return;
    ImagePut32(info + kOperators, ops[0] | ops[1] << 8 | ops[2] << 16);
    ImagePut32(info + kOperands, operands[0] | operands[1] << 8 | operands[2] << 16);
    for (size_t n = 0; n < entries.size(); ++n) {
      info[kSnIndices + n] = static_cast<uint8_t>(entries[n].index);
      ImagePut16(info + kSnAddresses + 2 * n, entries[n].address);
    }
    auto written = [&](uint32_t pageStart) {
      return (apromSpan && pageStart >= apromFrom && pageStart < apromFrom + apromSpan) ||
             (ldromSpan && pageStart >= ldromFrom && pageStart < ldromFrom + ldromSpan);
    };
    for (size_t s = 0; s < entries.size();) {
      const uint32_t pageStart = entries[s].address / page * page;
      size_t e = s;
      while (e < entries.size() && entries[e].address / page * page == pageStart) ++e;
      info[kSnPageCounts + s] = static_cast<uint8_t>(e - s);
      if (!written(pageStart)) info[kSnIndices + s] |= kSnPageOutside;
      s = e;
    }
  };
  r.regions = std::move(regions);

  SettingsBlockFields settings;
  settings.partCode = partId & 0xFFFFu;
  settings.partText = XezvolOfflinePartText(in.seriesId, in.selectedId, connected, in.partName);
  if (crc8)
    for (const OfflineRegionData& d : r.regions)
      if (d.kind == kRegionAprom)
        settings.checksums[kImageCrc8Slot] = XezvolCrc8(d.bytes, XezvolCrcLength(d.bytes.size()));
  return FinishOfflinePlan(XezvolOfflineTable(), r, in.common, std::move(settings));
}

}  // namespace

OfflinePlan PlanXezvolJob(const OfflineBuild& b) {
  const CAppConfig_All& c = b.Settings();
  const JobOffline& o = b.Offline();
  XezvolOfflineInput in;
  in.seriesId = b.series->seriesId;
  in.generation = b.generation;
  in.imageFile = b.imageFile;
  in.connectedId = b.connected.partCode;
  in.connectedProductId = b.connected.productId;
  in.selectedId = b.part.partCode ? b.part.partCode : XezvolDefaultPartId(in.seriesId);
  in.selectedProductId = b.part.productId;
  in.partName = o.partName;
  in.programConfig = o.programConfig;
  const std::array<uint32_t, 2> shown = o.Shown<2>();
  in.config = shown;
  for (const RegionImage& image : b.request.images)
    if (image.kind != kRegionConfig) in.regions.push_back(image);
  const ProgramOptions& opt = b.request.options;
  in.resetAfter = opt.resetAfter;
  in.serialNumber = opt.serialNumber;
  // The window's partial-erase choice (the online run always erases by pages).
  in.partialErase = c.Pyzrel_program_option_offline_specific_program;
  in.crc8Verify = c.Xezvol_program_option_crc8_verify;
  in.snStart = opt.serialValue;
  in.snAddress = opt.serialAddress;
  in.offlineAuto = o.autoStart;
  // With the CONFIG bytes written, the image's own APROM takes the offset.
  const uint32_t apromSize = b.part.Find(kRegionAprom) ? b.part.Find(kRegionAprom)->size : 0;
  in.apromOffset = in.programConfig ? c.Xezvol_aprom_offset
                                    : XezvolApromOffset(c.Xezvol_aprom_offset, apromSize, b.part.record.pageSize);
  in.customSnFlags = c.Xezvol_custom_sn_write_flag;
  in.customSnAddress = {c.Xezvol_custom_sn_addr0, c.Xezvol_custom_sn_addr1,  c.Xezvol_custom_sn_addr2,
                        c.Xezvol_custom_sn_addr3, c.Xezvol_custom_sn_addr4,  c.Xezvol_custom_sn_addr5,
                        c.Xezvol_custom_sn_addr6, c.Xezvol_custom_sn_addr7,  c.Xezvol_custom_sn_addr8,
                        c.Xezvol_custom_sn_addr9, c.Xezvol_custom_sn_addr10, c.Xezvol_custom_sn_addr11};
  in.customSnOperator = {static_cast<uint8_t>(c.Xezvol_custom_sn_operator0),
                         static_cast<uint8_t>(c.Xezvol_custom_sn_operator1),
                         static_cast<uint8_t>(c.Xezvol_custom_sn_operator2)};
  in.customSnOperand = {static_cast<uint8_t>(c.Xezvol_custom_sn_value0),
                        static_cast<uint8_t>(c.Xezvol_custom_sn_value1),
                        static_cast<uint8_t>(c.Xezvol_custom_sn_value2)};
  in.common = b.common;
  in.common.random = nullptr;
  in.common.flash = nullptr;
  return PlanXezvolOffline(in);
}

}  // namespace quillon::flows
