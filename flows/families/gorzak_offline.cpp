// The Gorzak family's offline image: the secure key, the CONFIG slot record
// and, on an adapter with room for it, the board flash's algorithm and image.
#include <algorithm>
#include <string>

#include "catalogue/offline_layout.hpp"
#include "common/file_io.hpp"
#include "config/config.hpp"
#include "flows/families/gorzak.hpp"
#include "flows/families/offline_tables.hpp"
#include "flows/family_job.hpp"
#include "flows/flow_texts.hpp"
#include "link/protocol.hpp"
#include "platform/text/string_ids.hpp"

#define VERIFY_TEXT(id) id, #id

namespace quillon::flows {
namespace {

using GzImage = catalogue::GorzakImage;

// The offline flash an adapter needs to keep the board flash's algorithm and
// image in the image (the same rule as the Cazmir family's).
constexpr uint32_t kGorzakOfflineExtCapacity = 0x800000u;
// The RAM the adapter gives the board flash's algorithm when the chip told none.
constexpr uint32_t kGorzakOfflineDefaultRam = 0x4000u;

void GzPut32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

bool CheckGorzakBlock(const uint8_t* b, int) {
  return InfoWord(b, offinfo::kStamp) == kOfflineStamp && InfoWord(b, offinfo::kFamily) == GzImage::kFamily &&
         InfoWord(b, GzImage::kConfigSizeAt) <= 16 && InfoWord(b, offinfo::kChecksum) == InfoChecksum(b);
}

// The adapter keeps the board flash's parts only with a known offline flash of 8 MiB or more.
bool GorzakOfflineViewAllowed(const OfflineBuild& b) {
  if (!b.ice || (b.generation != 1 && b.generation != 2)) return false;
  uint32_t capacity = 0xFFFFFFFFu;
  b.ice->GetAdapterInfo(link::proto::kHostBuildNumber, nullptr, nullptr, nullptr, nullptr, &capacity);
  return capacity != 0xFFFFFFFFu && capacity >= kGorzakOfflineExtCapacity;
}

}  // namespace

const OfflineFamilyTable& GorzakOfflineTable() {
  static const OfflineFamilyTable table = [] {
    OfflineFamilyTable t;
    // The key goes to the chip's own flash; nobody reads it back into a view.
    OfflineRegionSlot key{kRegionSecureKey, GzImage::kSecureKey.lengthAt, 0, -1,
                          VERIFY_TEXT(IDS_FAILED_TO_VERIFY_SECURE_KEY)};
    key.shown = false;
    key.exactLength = true;
    key.capacity = kGorzakKeySize;
    OfflineRegionSlot algorithm{kTazrenPartExternalAlgorithm, 0, 0, -1,
                                VERIFY_TEXT(IDS_FAILED_TO_VERIFY_ALGORITHM_FILE)};
    algorithm.shown = false;
    algorithm.algorithmSizes = GzImage::kExternalAlgorithm.sizesAt;
    OfflineRegionSlot board{kRegionExternalFlash, GzImage::kExternal.lengthAt, 0, -1,
                            VERIFY_TEXT(IDS_FAILED_TO_VERIFY_SPIFLASH)};
    board.capacity = 0x4000000u;
    t.regions = {key, algorithm, board};
    // Second- and third-generation images mark the board algorithm's entries
    // as absent when they carry none.
    t.markSecondSlots = true;
    // The slot record's CONFIG0..2, present when the record's byte count is not 0.
    t.configPresenceOffset = GzImage::kConfigSizeAt;
    t.configPresenceMask = 0xFFFFFFFFu;
    t.configOffsets = {GzImage::kConfigRecordAt + 4, GzImage::kConfigRecordAt + 8, GzImage::kConfigRecordAt + 12};
    t.acceptsBlock = CheckGorzakBlock;
    t.chipLineFromHeaderWithoutPart = true;
    return t;
  }();
  return table;
}

bool CheckGorzakOfflineInfoBlock(const uint8_t* block, int seriesId) { return CheckGorzakBlock(block, seriesId); }

OfflinePlan PlanGorzakOffline(const OfflineBuild& b) {
  const CAppConfig_All& c = b.Settings();
  const FamilyKeys& k = *b.series->keys;
  const JobOffline& o = b.Offline();
  OfflineImageRequest r;
  r.generation = b.generation;
  r.imageFile = b.imageFile;
  r.familyCode = GzImage::kFamily;
  r.productId = b.chip.productId;
  ApplyOfflineCommon(b.common, r);
  r.snStart = c.*k.snStart;
  r.snAddress = c.*k.snAddress;
  uint16_t options = 0;
  if (c.*k.supplyPower) options |= kOfflineOptAlways;
  if (c.*k.resetAfter) options |= kOfflineOptReset;
  if (c.*k.offlineAuto) options |= kOfflineOptAuto;
  if (c.*k.serialNumber && !b.imageFile) options |= kOfflineOptSerial;
  if (c.*k.partialErase) options |= kOfflineOptPartialErase;
  r.options = options;

  const bool viewAllowed = GorzakOfflineViewAllowed(b);
  std::optional<OfflineAlgorithm> external;
  if (viewAllowed) {
    CAxf_M0 ext(b.ice);
    const std::string name = c.Gorzak_algorithm_ext;
    if (name.empty() || !ext.LoadFile(ExeRelativeToAbsolute(name))) QFLOW_FAIL(IDS_CAN_NOT_PARSE_ALGORITHM, 1);
    external = ExternalFlashAlgorithmPart(ext, static_cast<uint32_t>(c.Gorzak_ram_stack_size_rnd));
  }
  for (const RegionImage& image : b.request.images) {
    if (image.kind == kRegionSecureKey) {
      // The key as the chip takes it: the file's key, decrypted where its name says so.
      r.regions.push_back({kRegionSecureKey, GorzakKeyOfJob(*b.job, image)});
    } else if (image.kind == kRegionExternalFlash) {
      for (OfflineRegionData& d : OfflineRegionsOf({image}, b.chip)) {
        if (d.bytes.empty()) continue;
        // Only an adapter that takes the board flash's algorithm keeps its
        // data: an image without the data the job chose is refused, not built.
        if (!external) QFLOW_FAIL(IDS_EXCEED_OFFLINE_FLASH, 1);
        r.regions.push_back(std::move(d));
      }
    }
  }
  if (external) r.regions.push_back({kTazrenPartExternalAlgorithm, external->bytes});

  // The slot record {0xFFFFFFFF, CONFIG0..2} always; its byte count only when CONFIG is programmed.
  const std::array<uint32_t, 4> words = o.Shown<4>();
  const bool programConfig = o.programConfig;
  const uint32_t channel = static_cast<uint32_t>(GorzakSpiChannel(*b.job));
  const uint32_t ramSize = b.chip.ramSize ? b.chip.ramSize : kGorzakOfflineDefaultRam;
  r.fillRegionTable = [words, programConfig, external, channel, ramSize](uint8_t* info) {
    GzPut32(info + GzImage::kConfigSizeAt, programConfig ? GzImage::kSlotSize : 0);
    GzPut32(info + GzImage::kConfigRecordAt, 0xFFFFFFFFu);
    for (uint32_t i = 0; i < 3; ++i) GzPut32(info + GzImage::kConfigRecordAt + 4 + 4 * i, words[i]);
    if (!external) return;
    // The board flash's algorithm takes the second algorithm's slots: five
    // entries, two empty words, six more; its marker, sizes and stack.
    for (uint32_t i = 0; i < 13; ++i) GzPut32(info + offinfo::kSecondEntries + 4 * i, 0);
    PutSecondAlgorithm(info, *external, GzImage::kExternalAlgorithm.sizesAt);
    // The channel and the RAM words go only with the board flash's data.
    if (InfoWord(info, GzImage::kExternal.lengthAt) != 0) {
      GzPut32(info + GzImage::kInterfaceAt, channel);
      GzPut32(info + GzImage::kRamSizeAt, ramSize);
    }
  };

  SettingsBlockFields f;
  f.partCode = b.chip.productId;
  f.partText = b.series->name;
  f.partTextBytes = 16;
  OfflinePlan plan = FinishOfflinePlan(GorzakOfflineTable(), r, b.common, f);
  // An image file is held to the adapter's offline flash too: the adapter
  // copies it there before it runs it.
  plan.target.fileWithinCapacity = true;
  return plan;
}

}  // namespace quillon::flows
