#include "flows/families/voice_offline.hpp"

#include <algorithm>

#include "catalogue/offline_layout.hpp"
#include "config/app_config.hpp"
#include "config/config.hpp"
#include "flows/families/voice_record.hpp"
#include "flows/family_job.hpp"
#include "flows/flow_texts.hpp"
#include "link/protocol.hpp"
#include "platform/text/string_ids.hpp"

namespace quillon::flows {
namespace {

using Image = catalogue::VoiceImage;
#define VERIFY_TEXT(id) id, #id

void VoicePut32(uint8_t* p, uint32_t v) {
  for (int b = 0; b < 4; ++b) p[b] = static_cast<uint8_t>(v >> (8 * b));
}

// The bytes of the job's image of a region from the region's start (both
// regions start at 0; empty: none chosen): a binary from its start, a HEX
// image at its records' addresses. Bytes past the region's capacity are
// refused with its text rather than laid out.
std::vector<uint8_t> VoiceImageBytes(const std::vector<RegionImage>& images, int kind, uint32_t capacity,
                                     unsigned exceeds, const char* exceedsName) {
  for (const RegionImage& r : images) {
    if (r.kind != kind || r.segments.empty()) continue;
    std::vector<uint8_t> bytes;
    const uint64_t start = r.hex ? 0 : r.start;
    for (const ImageSegment& s : r.segments) {
      if (start + s.End() > capacity) Fail(exceeds, exceedsName, 1);
      const size_t at = static_cast<size_t>(start + s.address);
      if (bytes.size() < at + s.bytes.size()) bytes.resize(at + s.bytes.size(), 0xFF);
      std::copy(s.bytes.begin(), s.bytes.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at));
    }
    return bytes;
  }
  return {};
}

}  // namespace

bool CheckVoiceOfflineInfoBlock(const uint8_t* b, int) {
  return InfoWord(b, offinfo::kStamp) == kOfflineStamp &&
         InfoWord(b, Image::kConfigSizeAt) <= 4 * Image::kConfigWords &&
         InfoWord(b, offinfo::kFamily) == Image::kFamily && InfoWord(b, offinfo::kChecksum) == InfoChecksum(b);
}

const OfflineFamilyTable& VoiceOfflineImageTable() {
  static const OfflineFamilyTable t = [] {
    OfflineFamilyTable v;
    OfflineRegionSlot aprom{kRegionAprom, Image::kAprom.lengthAt, 0, -1, VERIFY_TEXT(IDS_FAILED_TO_VERIFY_APROM)};
    aprom.capacity = 0x80000;
    OfflineRegionSlot algorithm{kVoicePartSpiAlgorithm, 0, 0, -1, VERIFY_TEXT(IDS_FAILED_TO_VERIFY_ALGORITHM_FILE)};
    algorithm.shown = false;
    algorithm.algorithmSizes = Image::kSpiAlgorithm.sizesAt;
    OfflineRegionSlot spi{kRegionExternalFlash, Image::kSpi.lengthAt, 0, -1, VERIFY_TEXT(IDS_FAILED_TO_VERIFY_NVM)};
    spi.capacity = 0x4000000;
    v.regions = {aprom, algorithm, spi};
    v.configPresenceOffset = Image::kConfigSizeAt;
    v.configPresenceMask = 0xFFFFFFFFu;
    for (uint32_t i = 0; i < Image::kConfigWords; ++i) v.configOffsets.push_back(Image::kConfigAt + 4 * i);
    v.acceptsBlock = CheckVoiceOfflineInfoBlock;
    // Only the Klozar window talks to the adapter about the password: it shows
    // the failed attempts the adapter counts, and an adapter that answers the
    // image's own password with anything but its accept byte is out of step.
    v.passwordCountedFor = [](int seriesId) { return seriesId == static_cast<int>(kSeriesKlozar); };
    v.passwordAnswerChecked = true;
    // The block's length says how many bytes the password has: a zero byte
    // among them is one of its bytes, not its end.
    v.passwordEndsAtZero = false;
    return v;
  }();
  return t;
}

OfflinePlan PlanVoiceOffline(const OfflineBuild& b) {
  const CAppConfig_All& c = b.Settings();
  const VoiceVariant* variant = b.series ? VoiceVariantOf(b.series->seriesId) : nullptr;
  if (!variant) variant = &KlozarVariant();
  const bool klozar = variant->seriesId == kSeriesKlozar;
  // The voice windows' images go into the adapter only, on the three
  // generations whose header writers there are.
  if (b.imageFile || b.generation < 0 || b.generation > 2 || !b.ice) QFLOW_FAIL(IDS_NO_OFFLINE_DOWNLOAD, 1);

  uint8_t pro = 0;
  uint32_t capacity = 0xFFFFFFFFu;
  b.ice->GetAdapterInfo(link::proto::kHostBuildNumber, nullptr, &pro, nullptr, nullptr, &capacity);
  const bool spiGoes = klozar && pro != 0;

  const ChipLayout& chip = b.chipRead ? b.chip : b.part;
  OfflineImageRequest r;
  r.generation = b.generation;
  r.imageFile = false;
  r.familyCode = Image::kFamily;
  r.productId = b.chipRead ? b.chip.productId : b.part.productId;
  ApplyOfflineCommon(b.common, r);
  // A Klozar image runs the part's own flash image (the Lexvorn one until a
  // part is known); a Haxvel image the series' setting whatever the part.
  const std::filesystem::path beside =
      std::filesystem::path(ExeRelativeToAbsolute(c.klozar_algorithm_rom)).parent_path();
  if (klozar) {
    const std::string file =
        chip.record.partName.empty() ? BuildAlgorithmFileName(*variant, "Lexvorn") : VoicePartAlgorithm(*variant, chip);
    CAxf_M0 flash(b.ice);
    if (!flash.LoadFile(beside / file)) QFLOW_FAIL(IDS_CAN_NOT_PARSE_ALGORITHM, 1);
    r.flash = FlashAlgorithmPart(flash, b.common.stackSize);
  }
  std::optional<OfflineAlgorithm> spiAlgorithm;
  if (spiGoes) {
    std::string device;
    const std::string storage =
        GetStorageNames(c.klozar_default_extstorage_type, c.klozar_default_extstorage_channel, &device);
    const std::string part =
        chip.record.partName == "Mizrok" || (!chip.record.partName.empty() && chip.record.partName != "Lexvorn")
            ? "Mizrok"
            : "Lexvorn";
    CAxf_M0 spi(b.ice);
    if (!spi.LoadFile(beside / BuildStorageAlgorithmFileName(*variant, part, storage, device)))
      QFLOW_FAIL(IDS_CAN_NOT_PARSE_ALGORITHM, 1);
    spiAlgorithm = ExternalFlashAlgorithmPart(spi, static_cast<uint32_t>(c.cazmir_ram_stack_size_rnd));
  }

  const ProgramOptions& opt = b.request.options;
  r.snStart = opt.serialNumber ? opt.serialValue : static_cast<uint32_t>(c.klozar_program_option_sn_start);
  r.snAddress = opt.serialNumber ? opt.serialAddress : static_cast<uint32_t>(c.klozar_program_option_sn_address);
  uint16_t options = 0;
  if (b.Offline().supplyPower) options |= kOfflineOptAlways;
  if (opt.resetAfter) options |= kOfflineOptReset;
  if (b.Offline().autoStart) options |= kOfflineOptAuto;
  if (opt.serialNumber) options |= kOfflineOptSerial;
  r.options = options;

  // The APROM's and (with its algorithm) the SPI flash's data, each rounded up
  // to whole words with erased bytes by the layout.
  const RegionLayout* apromArea = chip.Find(kRegionAprom);
  const uint32_t apromCapacity = apromArea && apromArea->size ? apromArea->size : 0x80000u;
  if (std::vector<uint8_t> aprom =
          VoiceImageBytes(b.request.images, kRegionAprom, apromCapacity, IDS_EXCEED_APROM, "IDS_EXCEED_APROM");
      !aprom.empty())
    r.regions.push_back({kRegionAprom, std::move(aprom)});
  if (spiAlgorithm) {
    r.regions.push_back({kVoicePartSpiAlgorithm, spiAlgorithm->bytes});
    if (std::vector<uint8_t> spi = VoiceImageBytes(b.request.images, kRegionExternalFlash, 0x4000000u,
                                                   IDS_EXCEED_SPIFLASH, "IDS_EXCEED_SPIFLASH");
        !spi.empty())
      r.regions.push_back({kRegionExternalFlash, std::move(spi)});
  }

  const std::array<uint32_t, Image::kConfigWords> config = b.Offline().Shown<Image::kConfigWords>();
  const bool marked = klozar && !spiGoes && b.generation >= 1;
  r.fillRegionTable = [config, spiAlgorithm, marked](uint8_t* info) {
    VoicePut32(info + Image::kConfigSizeAt, 4 * Image::kConfigWords);
    for (uint32_t i = 0; i < Image::kConfigWords; ++i) VoicePut32(info + Image::kConfigAt + 4 * i, config[i]);
    // The board flash's algorithm takes the second algorithm's slots: five
    // entries, two empty words, six more; its marker, sizes and stack. A
    // Klozar image for an adapter without them marks the entries absent.
    for (uint32_t i = 0; i < 13; ++i) VoicePut32(info + offinfo::kSecondEntries + 4 * i, 0);
    if (marked)
      for (uint32_t i = 0; i < 11; ++i) VoicePut32(info + offinfo::kSecondEntries + 4 * (i < 5 ? i : i + 2), ~0u);
    if (!spiAlgorithm) return;
    PutSecondAlgorithm(info, *spiAlgorithm, Image::kSpiAlgorithm.sizesAt);
  };

  SettingsBlockFields f;
  f.partCode = r.productId;
  f.partText = klozar ? "Klozar Series" : "Haxvel Series";
  f.partTextBytes = 16;
  OfflinePlan plan = FinishOfflinePlan(VoiceOfflineImageTable(), r, b.common, f);
  // Nothing is written when the image does not fit the adapter's offline flash.
  if (capacity != 0xFFFFFFFFu && capacity < plan.image.total) QFLOW_FAIL(IDS_EXCEED_OFFLINE_FLASH, 1);
  return plan;
}

}  // namespace quillon::flows
