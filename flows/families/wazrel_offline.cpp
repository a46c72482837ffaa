#include "flows/families/wazrel.hpp"

#include <algorithm>
#include <any>
#include <cstring>

#include "catalogue/part_names.hpp"
#include "flows/family_job.hpp"
#include "flows/flow_texts.hpp"
#include "link/protocol.hpp"
#include "platform/os/os.hpp"
#include "platform/text/string_ids.hpp"

namespace quillon::flows {
namespace {

constexpr uint32_t kImageFamily = 0x500;
// Words of the information block the Wazrel image uses after the common ones.
constexpr uint32_t kWordConfigCount = 90 * 4, kWordCodeLength = 91 * 4, kWordDataBase = 92 * 4,
                   kWordDataLength = 93 * 4, kWordCipher = 94 * 4, kWordRandom = 95 * 4, kWordMtpFurther = 99 * 4,
                   kWordMtpOption = 103 * 4, kWordMtpConstant = 104 * 4, kWordMtpMode = 105 * 4;
// Option bits of the Wazrel image beside the common ones.
constexpr uint16_t kOptSupply = 1u << 0, kOptSpecific = 1u << 4, kOptAlways = 1u << 14;
constexpr uint32_t kImageUnit = 256;

void Put32(uint8_t* p, uint32_t v) {
  for (int b = 0; b < 4; ++b) p[b] = static_cast<uint8_t>(v >> (8 * b));
}

uint32_t Rounded(uint64_t length) { return static_cast<uint32_t>((length + kImageUnit - 1) / kImageUnit * kImageUnit); }

const OfflineRegionSlot kImageSlots[] = {
    {kRegionAprom, kWordCodeLength, offinfo::kSumAprom, -1, IDS_FAILED_TO_VERIFY_CODE_AREA,
     "IDS_FAILED_TO_VERIFY_CODE_AREA", false, -1, true, 0, true, true, kWazrelUsableLimit, 0, kWazrelBootBlock},
    {kRegionDataFlash, kWordDataLength, offinfo::kSumDataFlashInAprom, -1, IDS_FAILED_TO_VERIFY_DATA_AREA,
     "IDS_FAILED_TO_VERIFY_DATA_AREA", false, -1, true, 0, true, true, kWazrelUsableLimit},
};

}  // namespace

bool WazrelAcceptsOfflineBlock(const uint8_t* block, int) {
  return InfoWord(block, offinfo::kStamp) == kOfflineStamp && InfoWord(block, offinfo::kFamily) == kImageFamily &&
         InfoWord(block, offinfo::kChecksum) == InfoChecksum(block);
}

const OfflineFamilyTable& WazrelOfflineTable() {
  static const OfflineFamilyTable table = [] {
    OfflineFamilyTable t;
    t.regions.assign(std::begin(kImageSlots), std::end(kImageSlots));
    t.familyConstant = 60000;
    t.markSecondSlots = true;
    t.infoTellsReset = false;
    // The Wazrel adapters count the password's failed tries from an earlier
    // firmware on, and must accept the image's own password.
    t.passwordCountFirmware = 6347;
    t.passwordAnswerChecked = true;
    t.acceptsBlock = WazrelAcceptsOfflineBlock;
    // The block's length says how long the stored password is: a 0 byte
    // inside it is one of its bytes.
    t.passwordEndsAtZero = false;
    return t;
  }();
  return table;
}

OfflinePlan PlanWazrelJob(const OfflineBuild& b) {
  const CAppConfig_All& c = b.Settings();
  // The layout is checked against the SPI flash of the last chip read (the
  // window keeps it when the chip goes): before any chip was read there is
  // nothing to check it against.
  if (!b.connected.record.externalFlashSize) QFLOW_FAIL(IDS_EXCEED_SPIFLASH, 1);
  const uint32_t spi = b.connected.record.externalFlashSize, usable = WazrelUsableSize(spi);
  const uint32_t dataBase = WazrelDataBase(c.wazrel_spi_data_base_address, spi);
  ChipLayout layout = b.connected;
  layout.regions = {{kRegionAprom, 0, usable, kImageUnit}};
  if (dataBase < usable) layout.regions.push_back({kRegionDataFlash, dataBase, usable - dataBase, kImageUnit});
  std::vector<OfflineRegionData> regions;
  uint32_t code = 0, data = 0;
  for (OfflineRegionData& r : OfflineRegionsOf(b.request.images, layout)) {
    if (r.bytes.empty()) continue;
    // Whole 256-byte units, erased bytes after the image.
    r.bytes.resize(Rounded(r.bytes.size()), 0xFF);
    (r.kind == kRegionAprom ? code : data) = static_cast<uint32_t>(r.bytes.size());
    if (r.kind == kRegionAprom || r.kind == kRegionDataFlash) regions.push_back(std::move(r));
  }
  // The serial number goes only into an adapter's own image.
  const bool serial = b.request.options.serialNumber && !b.imageFile;

  OfflineImageRequest r;
  r.generation = b.generation;
  r.imageFile = b.imageFile;
  r.familyCode = kImageFamily;
  r.productId = b.connected.productId;
  ApplyOfflineCommon(b.common, r);
  r.voltageMv = static_cast<uint16_t>(c.wazrel_io_voltage_mv);
  uint16_t options = kOptAlways;
  if (c.wazrel_suppy_power) options |= kOptSupply;
  if (c.wazrel_program_option_reset_after_program) options |= kOfflineOptReset;
  if (c.wazrel_program_option_offline_auto) options |= kOfflineOptAuto;
  if (serial) options |= kOfflineOptSerial;
  if (c.wazrel_program_option_offline_specific_program) options |= kOptSpecific;
  r.options = options;
  r.snStart = serial ? b.request.options.serialValue : 0;
  r.snAddress = serial ? b.request.options.serialAddress : 0;
  r.regions = std::move(regions);
  const WazrelMtpChoice mtp = WazrelMtpOf(c);
  const auto* choice = b.job ? std::any_cast<WazrelJobChoice>(&b.job->family) : nullptr;
  const link::MtpRequest words = WazrelMtpRequest(c, choice ? choice->mtpFurther : std::array<uint32_t, 4>{});
  const uint32_t cipher = (c.wazrel_program_option_disable_cipher ? 1u : 0u) | (c.wazrel_ext_mode ? 1u << 16 : 0u);
  r.fillRegionTable = [=](uint8_t* info) {
    Put32(info + kWordConfigCount, 0);
    Put32(info + kWordCodeLength, code);
    Put32(info + kWordDataBase, dataBase);
    Put32(info + kWordDataLength, data);
    Put32(info + kWordCipher, cipher);
    uint8_t random[16];
    if (!os::OsRandomBytes(random, sizeof random)) throw CICEException("Can not get random numbers from the system.");
    std::copy_n(random, sizeof random, info + kWordRandom);
    for (int i = 0; i < 4; ++i) Put32(info + kWordMtpFurther + 4 * i, words.words[4 + i]);
    Put32(info + kWordMtpOption, words.words[8]);
    Put32(info + kWordMtpConstant, words.words[9]);
    Put32(info + kWordMtpMode, mtp.program ? WazrelMtpMode(mtp.write, mtp.lock) : 0);
  };

  SettingsBlockFields settings;
  // The header names the chip by its whole id word.
  settings.partCode = b.connected.partCode;
  // Without a chip the header names no part: the ids are 0, and so is the
  // part the catalogue gives for them (not the last chip's name beside them).
  settings.partText =
      b.connected.partCode ? b.connected.record.partName.substr(0, 16) : CPartNum().GetPartName(0).substr(0, 16);
  // The key words reach the adapter only in its own image, and only when they are written.
  const bool keys = mtp.program && mtp.write;
  settings.fillFamilyArea = [=](uint8_t* block, const SettingsBlockLayout& l) {
    for (int i = 0; i < 4; ++i)
      Put32(block + l.passwordOffset + kOfflinePasswordMax + 4 * i, keys ? words.words[i] : 0xFFFFFFFFu);
  };
  OfflinePlan plan = FinishOfflinePlan(WazrelOfflineTable(), r, b.common, std::move(settings));
  // Refused before the adapter's offline flash or the image file is opened.
  // An image file goes into the adapter's offline flash as well, so it is held
  // to the size the adapter reports too (none reported: any size).
  uint32_t capacity = 0xFFFFFFFFu;
  b.ice->GetAdapterInfo(link::proto::kHostBuildNumber, nullptr, nullptr, nullptr, nullptr, &capacity);
  if (capacity != 0xFFFFFFFFu && plan.image.total > capacity) QFLOW_FAIL(IDS_EXCEED_OFFLINE_FLASH, 1);
  // The layout on the chip's flash counts the code as long as it is: the boot
  // block the image pads it to is erased before the code is written, and a
  // serial number behind the code goes in after it.
  WazrelCheckLayout(code, data, dataBase, usable,
                    serial ? std::optional<uint32_t>(b.request.options.serialAddress) : std::nullopt);
  return plan;
}

}  // namespace quillon::flows
