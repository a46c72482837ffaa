#include "flows/families/drazmir_offline.hpp"

#include <any>

#include "catalogue/offline_layout.hpp"
#include "catalogue/family_facts.hpp"
#include "common/hex_sums.hpp"
#include "catalogue/part_names.hpp"
#include "flows/families/drazmir.hpp"
#include "flows/family_job.hpp"
#include "platform/text/string_ids.hpp"

namespace quillon::flows {

namespace {

void Put32(uint8_t* p, uint32_t v) {
  for (int b = 0; b < 4; ++b) p[b] = static_cast<uint8_t>(v >> (8 * b));
}

#define VERIFY_TEXT(id) id, #id

// Information-block words of the family area.
constexpr uint32_t kConfigLength = 0x168, kXomLength = catalogue::DrazmirImage::kXomRecord.lengthAt, kConfig0 = 0x18C;
constexpr uint32_t kXomRecordBytes = 12;

OfflineFamilyTable MakeTable() {
  OfflineFamilyTable t;
  t.regions = {
      {kRegionLdrom, catalogue::DrazmirImage::kLdrom.lengthAt, offinfo::kSumLdrom, 4,
       VERIFY_TEXT(IDS_FAILED_TO_VERIFY_LDROM)},
      {kRegionAprom, catalogue::DrazmirImage::kAprom.lengthAt, offinfo::kSumAprom, 0,
       VERIFY_TEXT(IDS_FAILED_TO_VERIFY_APROM)},
  };
  // The APROM's checksum word has no length word of its own: the adapter
  // knows it by the APROM it follows. Neither it nor the execute-only record
  // is shown again once written.
  OfflineRegionSlot checksum{kDrazmirChecksumSection, 0, 0, -1, VERIFY_TEXT(IDS_FAILED_TO_VERIFY_APROM)};
  OfflineRegionSlot xom{kDrazmirXomSection, kXomLength, 0, -1, VERIFY_TEXT(IDS_FAILED_TO_VERIFY_OFFLINE_INFO)};
  for (OfflineRegionSlot* s : {&checksum, &xom}) {
    s->shown = false;
    s->readBack = false;
    t.regions.push_back(*s);
  }
  t.familyConstant = 1000;
  t.markSecondSlots = true;
  t.configPresenceOffset = kConfigLength;
  t.configPresenceMask = 0xFFFFFFFFu;
  t.configOffsets = {kConfig0, kConfig0 + 4};
  t.acceptsBlock = CheckDrazmirOfflineInfoBlock;
  return t;
}

std::vector<uint8_t> Words(std::initializer_list<uint32_t> words) {
  std::vector<uint8_t> out(4 * words.size());
  size_t i = 0;
  for (uint32_t w : words) Put32(&out[4 * i++], w);
  return out;
}

}  // namespace

const OfflineFamilyTable& DrazmirOfflineTable() {
  static const OfflineFamilyTable t = MakeTable();
  return t;
}

uint32_t DrazmirOfflinePartCode(uint32_t seriesId, int variant) {
  if (seriesId == kSeriesXantrel) return variant == 2 ? 0x5D00u : 0x4100u;
  switch (variant) {
    case 1:
      return 0x5B00u;
    case 2:
      return 0x5D00u;
    case 3:
      return 0x6400u;
    case 4:
      return 0x6500u;
    default:
      return 0x4200u;
  }
}

OfflinePlan PlanDrazmirOffline(const OfflineBuild& b) {
  const CAppConfig_All& c = b.Settings();
  const JobOffline& o = b.Offline();
  const ProgramOptions& opt = b.request.options;
  const uint32_t seriesId = b.series->seriesId;
  // Without a chip the window's part checks the images.
  const ChipLayout& chip = b.part;
  const bool chipRead = b.chipRead;
  const std::string partName = chipRead ? CPartNum().GetPartName(chip.productId) : std::string();
  const auto* choice = std::any_cast<DrazmirOfflineChoice>(&o.family);
  const int settingVariant = choice ? choice->settingVariant : 0;
  const bool partialErase = opt.partialErase;
  const bool checksumVerify = c.drazmir_program_option_checksum_verify;
  const uint32_t xomWriteFlag = c.drazmir_xom_write_flag, xomSetting = c.drazmir_xom_setting0;

  const OfflineFamilyTable& table = DrazmirOfflineTable();
  // The adapter writes every region from its base: the images are checked
  // against the part as for programming, and laid out from the bases.
  const ProgramRules rules = DrazmirSeriesDescription(seriesId).program;
  const std::vector<PlacedImage> placed = PlaceImages(rules, chip, b.request.images, ProgramOptions{});

  OfflineImageRequest r;
  r.generation = b.generation;
  r.imageFile = b.imageFile;
  r.familyCode = catalogue::ChipTypeCode("Drazmir");
  r.productId = chipRead ? chip.productId : DrazmirFamilyValue(seriesId);
  ApplyOfflineCommon(b.common, r);
  // The adapter numbers the chips of its own image; a file carries no number.
  r.snStart = b.imageFile ? 0 : opt.serialValue;
  r.snAddress = b.imageFile ? 0 : opt.serialAddress;

  std::map<int, uint32_t> checksums;
  for (const PlacedImage& p : placed) {
    std::vector<uint8_t> bytes = Flatten(p.segments, p.bounds.base, p.end);
    // The CRC the chip's page-sized load gives: the image padded to whole pages.
    const uint32_t crc = PaddedCrc32(bytes.data(), bytes.size(), kDrazmirPage);
    if (!partialErase) checksums[p.kind == kRegionAprom ? 0 : 4] = crc;
    if (p.kind == kRegionAprom && !bytes.empty() && checksumVerify)
      r.regions.push_back({kDrazmirChecksumSection, Words({crc})});
    r.regions.push_back({p.kind, std::move(bytes)});
  }
  const bool xom = xomWriteFlag != 0;
  if (xom) {
    const std::array<uint32_t, 3> record = DrazmirXomRecord(xomWriteFlag, xomSetting);
    r.regions.push_back({kDrazmirXomSection, Words({record[0], record[1], record[2]})});
  }

  uint16_t options = kOfflineOptAlways;
  if (opt.resetAfter) options |= kOfflineOptReset;
  if (o.autoStart) options |= kOfflineOptAuto;
  if (opt.serialNumber && !b.imageFile) options |= kOfflineOptSerial;
  options |= partialErase ? kOfflineOptPartialErase : kOfflineOptFullErase;
  if (!o.supplyPower) options |= 1u << 12;
  r.options = options;

  // A whole-chip erase takes the CONFIG words with it: they go in again.
  const uint32_t configLength = !partialErase || o.programConfig ? 8 : 0;
  const std::array<uint32_t, 2> config = o.Shown<2>();
  r.fillRegionTable = [=](uint8_t* info) {
    Put32(info + kConfigLength, configLength);
    Put32(info + kXomLength, xom ? kXomRecordBytes : 0);
    Put32(info + kConfig0, config[0]);
    Put32(info + kConfig0 + 4, config[1]);
  };

  SettingsBlockFields f;
  f.partCode = chipRead ? chip.partCode : DrazmirOfflinePartCode(seriesId, settingVariant);
  f.partText = chipRead && !partName.empty()
                   ? partName
                   : (seriesId == kSeriesXantrel ? "Xantrel/Yestrol Series" : "Drazmir Series");
  // The name fills its 16 bytes: it needs no terminator.
  f.partTextBytes = 16;
  f.checksums = checksums;
  return FinishOfflinePlan(table, r, b.common, f);
}

}  // namespace quillon::flows
