#include "flows/families/uzvarn_offline.hpp"

#include <algorithm>

#include "catalogue/offline_layout.hpp"
#include "catalogue/part_prefixes.hpp"
#include "common/crypto/crypto_helpers.hpp"
#include "flows/families/uzvarn.hpp"
#include "common/hex_bin_file.hpp"
#include "config/config.hpp"
#include "flows/family_job.hpp"
#include "flows/flow_texts.hpp"
#include "flows/setting_files.hpp"
#include "flows/region_kind.hpp"
#include "platform/text/string_ids.hpp"

namespace quillon::flows {

namespace {

#define VERIFY_TEXT(id) id, #id

// What an image is planned from, once read from the build.
struct UzvarnOfflineInput {
  uint32_t seriesId = 0;
  int generation = 1;
  bool imageFile = false;
  // The chip, when one was identified (part id 0: none).
  uint32_t productId = 0;
  uint32_t deviceId = 0;
  std::string partName;
  bool vexlin = false;  // the Vexlin kind (chosen in the window when no chip is known)
  std::array<uint32_t, 4> config{0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu};
  bool programConfig = false;
  // The selected regions with their loaded bytes (LDROM, APROM, data flash,
  // SPROM; the external flash's data as kRegionExternalFlash).
  std::vector<OfflineRegionData> regions;
  // Multi-binary mode: APROM is the selected files of the list, each at its
  // offset with 0xFF between them, whatever the APROM selection; the info block
  // records each file when APROM is selected.
  std::optional<std::vector<UzvarnMultiBinaryEntry>> multiBinary;
  bool programAprom = false;
  uint32_t spromSize = 4096;
  uint8_t spromLastByte = 0xFF;
  // The KPROM record's six words (key 0-2, the two limits, the key-enable value).
  std::optional<std::array<uint32_t, 6>> kprom;
  std::optional<std::vector<uint8_t>> otp;
  // The secure-boot key as loaded (32 bytes, 64 on the Vexlin kind).
  std::optional<std::vector<uint8_t>> secureKey;
  // The info block's option words: the SPI parameter record (all ones unless
  // the external flash is programmed) and the two SPI keys.
  std::array<uint8_t, 16> spiParameters{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                        0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  uint32_t spiKey0 = 0, spiKey1 = 0;
  // The external flash's algorithm, when the adapter keeps its data offline.
  const CAxf* spiAlgorithm = nullptr;
  // Execute-only regions the CONFIG words set up (the Vexlin kind).
  bool xom = false;
  uint32_t xomWriteFlag = 0;
  std::array<uint32_t, 4> xomSettings{};
  bool resetAfter = false, offlineAuto = false, serialNumber = false, specificProgram = false, supplyPower = true;
  uint32_t snStart = 0, snAddress = 0;
  OfflineCommonInput common;
};

void Put32(uint8_t* p, uint32_t v) {
  for (int b = 0; b < 4; ++b) p[b] = static_cast<uint8_t>(v >> (8 * b));
}

uint32_t Le32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// Information-block offsets of the family's own words.
constexpr uint32_t kConfigBytes = 0x168, kConfig = 0x18C, kXom = 0x19C,
                   kSpiDataLength = catalogue::UzvarnImage::kExternal.lengthAt;
constexpr uint32_t kSpiEntries = 0x05C, kSpiMarker = 0x090,
                   kSpiSizes = catalogue::UzvarnImage::kExternalAlgorithm.sizesAt, kSpiStack = 0x0D8;
constexpr uint32_t kSpiMarkerValue = 25000;
// Where the adapter's info block records the two regions it covers.
constexpr uint32_t kInfoLdromStart = 0x100000;

OfflineFamilyTable MakeTable() {
  OfflineFamilyTable t;
  t.regions = {
      {kRegionLdrom, catalogue::UzvarnImage::kLdrom.lengthAt, offinfo::kSumLdrom, -1,
       VERIFY_TEXT(IDS_FAILED_TO_VERIFY_LDROM)},
      {kRegionAprom, catalogue::UzvarnImage::kAprom.lengthAt, offinfo::kSumAprom, -1,
       VERIFY_TEXT(IDS_FAILED_TO_VERIFY_APROM)},
      {kRegionDataFlashInAprom, catalogue::UzvarnImage::kDataFlash.lengthAt, offinfo::kSumDataFlashInAprom, -1,
       VERIFY_TEXT(IDS_FAILED_TO_VERIFY_NVM)},
      {kRegionSprom, catalogue::UzvarnImage::kSprom.lengthAt, offinfo::kSumSprom, -1,
       VERIFY_TEXT(IDS_FAILED_TO_VERIFY_SPROM)},
      {kUzvarnPartKprom, catalogue::UzvarnImage::kKprom.lengthAt, 0, -1, VERIFY_TEXT(IDS_FAILED_TO_VERIFY_KPROM), false,
       -1, false},
      {kUzvarnPartOtp, catalogue::UzvarnImage::kOtp.lengthAt, 0, -1, VERIFY_TEXT(IDS_FAILED_TO_VERIFY_OTP), false, -1,
       false},
      {kUzvarnPartInfoBlock, catalogue::UzvarnImage::kInfoBlock.lengthAt, 0, -1,
       VERIFY_TEXT(IDS_FAILED_TO_VERIFY_INFO_BLOCK), false, -1, false},
      {kUzvarnPartSecureKey, catalogue::UzvarnImage::kSecureKey.lengthAt, 0, -1,
       VERIFY_TEXT(IDS_FAILED_TO_VERIFY_SECURE_KEY), false, -1, false},
      {kUzvarnPartSpiAlgorithm, 0, 0, -1, VERIFY_TEXT(IDS_FAILED_TO_VERIFY_ALGORITHM_FILE), false, -1, false,
       kSpiSizes},
      {kRegionExternalFlash, kSpiDataLength, 0, -1, VERIFY_TEXT(IDS_FAILED_TO_VERIFY_SPIFLASH)},
  };
  t.markSecondSlots = true;
  t.configPresenceOffset = kConfigBytes;
  t.configPresenceMask = 0xFFFFFFFFu;
  t.configOffsets = {kConfig, kConfig + 4, kConfig + 8, kConfig + 12};
  t.acceptsBlock = CheckUzvarnOfflineInfoBlock;
  return t;
}

const OfflineRegionData* Find(const std::vector<OfflineRegionData>& regions, int kind) {
  for (const OfflineRegionData& r : regions)
    if (r.kind == kind && !r.bytes.empty()) return &r;
  return nullptr;
}

std::vector<uint8_t> Padded(std::vector<uint8_t> v) {
  v.resize((v.size() + 3) & ~size_t{3}, 0xFF);
  return v;
}

// The 144-byte block that lets the chip check LDROM and APROM at boot.
std::vector<uint8_t> InfoBlockPart(const UzvarnOfflineInput& in) {
  std::vector<InfoRegion> regions;
  std::vector<std::vector<uint8_t>> data;
  if (const OfflineRegionData* l = Find(in.regions, kRegionLdrom)) {
    data.push_back(Padded(l->bytes));
    regions.push_back({kInfoLdromStart, static_cast<uint32_t>(data.back().size())});
  }
  if (in.multiBinary) {
    if (in.programAprom)
      for (const UzvarnMultiBinaryEntry& e : *in.multiBinary) {
        data.push_back(Padded(e.bytes));
        regions.push_back({e.offset, static_cast<uint32_t>(data.back().size())});
      }
  } else if (const OfflineRegionData* a = Find(in.regions, kRegionAprom)) {
    data.push_back(Padded(a->bytes));
    regions.push_back({0, static_cast<uint32_t>(data.back().size())});
  }
  // The block describes six regions at most: the first six are taken.
  if (regions.size() > kInfoBlockMaxRegions) {
    regions.resize(kInfoBlockMaxRegions);
    data.resize(kInfoBlockMaxRegions);
  }
  std::vector<const uint8_t*> pointers;
  for (const auto& d : data) pointers.push_back(d.data());
  const std::vector<uint8_t>& key = *in.secureKey;
  const uint8_t* p = in.spiParameters.data();
  std::vector<uint8_t> out(kInfoBlockSize, 0xFF);
  BuildInfoBlock(out.data(), static_cast<uint32_t>(regions.size()), regions.data(), pointers.data(),
                 key.size() >= 32 ? key.data() : nullptr, Le32(p), Le32(p + 4), Le32(p + 8), Le32(p + 12), in.spiKey0,
                 in.spiKey1, 0xFF);
  return out;
}

}  // namespace

std::vector<uint8_t> MultiBinaryAprom(const std::vector<UzvarnMultiBinaryEntry>& entries) {
  uint64_t end = 0;
  for (const UzvarnMultiBinaryEntry& e : entries)
    if (!e.bytes.empty()) end = std::max<uint64_t>(end, uint64_t{e.offset} + e.bytes.size());
  if (end > kUzvarnMultiBinaryCapacity) QFLOW_FAIL(IDS_EXCEED_APROM, 1);
  std::vector<uint8_t> out(static_cast<size_t>(end), 0xFF);
  for (const UzvarnMultiBinaryEntry& e : entries) std::copy(e.bytes.begin(), e.bytes.end(), out.begin() + e.offset);
  return out;
}

const OfflineFamilyTable& UzvarnOfflineTable() {
  static const OfflineFamilyTable t = MakeTable();
  return t;
}

bool CheckUzvarnOfflineInfoBlock(const uint8_t* b, int seriesId) {
  if (InfoWord(b, offinfo::kStamp) != kOfflineStamp || InfoWord(b, kConfigBytes) > 16 ||
      InfoWord(b, offinfo::kFamily) != kUzvarnOfflineFamily)
    return false;
  const uint32_t id = InfoWord(b, offinfo::kProductId);
  const bool mervozal = catalogue::kMervozalPrefix.Matches(id), lavrixen = catalogue::kLavrixenPrefix.Matches(id);
  const bool fits = seriesId == static_cast<int>(kSeriesMervozal)   ? mervozal
                    : seriesId == static_cast<int>(kSeriesLavrixen) ? lavrixen
                                                                    : !mervozal && !lavrixen;
  return fits && InfoWord(b, offinfo::kChecksum) == InfoChecksum(b);
}

uint32_t UzvarnOfflineDefaultPartId(uint32_t seriesId) {
  if (seriesId == kSeriesMervozal) return catalogue::kDefaultPartIdMervozal;
  if (seriesId == kSeriesLavrixen) return catalogue::kDefaultPartIdLavrixen;
  return 0;
}

uint32_t UzvarnOfflineDefaultDevice(uint32_t seriesId, bool vexlin) {
  return seriesId == kSeriesUzvarn && !vexlin ? 0x3700u : 0x5000u;
}

std::string UzvarnOfflineSeriesText(uint32_t seriesId) {
  switch (seriesId) {
    case kSeriesUzvarn:
      return "Uzvarn Series";
    case kSeriesMervozal:
      return "Mervozal Series";
    case kSeriesLavrixen:
      return "Lavrixen Series";
    default:
      return {};
  }
}

namespace {

OfflinePlan PlanInput(const UzvarnOfflineInput& in) {
  const bool chipRead = in.productId != 0;
  OfflineImageRequest r;
  r.generation = in.generation;
  r.imageFile = in.imageFile;
  r.familyCode = kUzvarnOfflineFamily;
  r.productId = chipRead ? in.productId : UzvarnOfflineDefaultPartId(in.seriesId);
  ApplyOfflineCommon(in.common, r);
  r.snStart = in.snStart;
  r.snAddress = in.snAddress;

  for (const OfflineRegionData& region : in.regions) {
    if (region.bytes.empty() || (in.multiBinary && region.kind == kRegionAprom)) continue;
    OfflineRegionData part = region;
    if (part.kind == kRegionSprom) {
      // The whole SPROM goes in with the window's last byte; a longer file
      // would not fit it.
      if (part.bytes.size() > in.spromSize) QFLOW_FAIL(IDS_EXCEED_SPROM, 1);
      part.bytes.resize(std::max<size_t>(in.spromSize, 1), 0xFF);
      part.bytes.back() = in.spromLastByte;
    }
    if (part.kind == kRegionExternalFlash && !in.spiAlgorithm) continue;
    r.regions.push_back(std::move(part));
  }
  if (in.multiBinary) {
    std::vector<uint8_t> aprom = MultiBinaryAprom(*in.multiBinary);
    if (!aprom.empty()) r.regions.push_back({kRegionAprom, std::move(aprom)});
  }
  if (in.kprom) {
    const auto& k = *in.kprom;
    r.regions.push_back({kUzvarnPartKprom, KpromKeyRecord({k[0], k[1], k[2]}, k[3], k[4], static_cast<uint8_t>(k[5]))});
    // The record's sixth word is the key-enable value whole.
    Put32(r.regions.back().bytes.data() + 20, k[5]);
  }
  if (in.otp && !in.otp->empty()) {
    if (in.otp->size() > kUzvarnOtpSize) QFLOW_FAIL(IDS_INVALID_OTP_FILE, 1);
    r.regions.push_back({kUzvarnPartOtp, *in.otp});
  }
  if (in.secureKey) {
    // Refuses a key of the wrong length before anything is written.
    std::vector<uint8_t> record = SecureKeyRecord(*in.secureKey, in.vexlin);
    if (!in.vexlin) r.regions.push_back({kUzvarnPartInfoBlock, InfoBlockPart(in)});
    r.regions.push_back({kUzvarnPartSecureKey, std::move(record)});
  }
  OfflineAlgorithm spi;
  if (in.spiAlgorithm) {
    spi = ExternalFlashAlgorithmPart(*in.spiAlgorithm, in.common.randomStackSize);
    r.regions.push_back({kUzvarnPartSpiAlgorithm, spi.bytes});
  }

  uint16_t options = kOfflineOptAlways;
  if (in.resetAfter) options |= kOfflineOptReset;
  if (in.offlineAuto) options |= kOfflineOptAuto;
  if (in.serialNumber && !in.imageFile) options |= kOfflineOptSerial;
  if (in.specificProgram) options |= kOfflineOptPartialErase;
  if (!in.supplyPower) options |= 1u << 12;
  r.options = options;

  const uint32_t configBytes = in.specificProgram && !in.programConfig ? 0 : 16;
  const std::array<uint32_t, 4> config = in.config;
  std::array<uint32_t, 4> xom{};
  if (in.xom && in.programConfig)
    for (uint32_t i = 0; i < 4; ++i)
      if (in.xomWriteFlag & (1u << i)) xom[i] = in.xomSettings[i];
  const bool withSpi = in.spiAlgorithm != nullptr;
  // The SPROM's sum is the loaded file's, not the part's with its last byte.
  const OfflineRegionData* spromFile = Find(in.regions, kRegionSprom);
  uint32_t spromSum = 0;
  if (spromFile)
    for (uint8_t b : spromFile->bytes) spromSum += b;
  r.fillRegionTable = [=](uint8_t* info) {
    Put32(info + kConfigBytes, configBytes);
    if (spromFile) {
      info[offinfo::kSumSprom] = static_cast<uint8_t>(spromSum);
      info[offinfo::kSumSprom + 1] = static_cast<uint8_t>(spromSum >> 8);
    }
    for (uint32_t i = 0; i < 4; ++i) {
      Put32(info + kConfig + 4 * i, config[i]);
      Put32(info + kXom + 4 * i, xom[i]);
    }
    if (!withSpi) return;
    // The external flash's algorithm takes the second algorithm's slots.
    for (uint32_t i = 0; i < 13; ++i) Put32(info + kSpiEntries + 4 * i, 0);
    for (uint32_t i = 0; i < 5; ++i) Put32(info + kSpiEntries + 4 * i, spi.entries[i]);
    for (uint32_t i = 5; i < spi.entries.size(); ++i) Put32(info + kSpiEntries + 4 * (i + 2), spi.entries[i]);
    Put32(info + kSpiMarker, kSpiMarkerValue);
    Put32(info + kSpiSizes, spi.codeSize);
    Put32(info + kSpiSizes + 4, spi.dataSize);
    Put32(info + kSpiStack, spi.stackSize);
  };

  SettingsBlockFields f;
  f.partCode = chipRead ? in.deviceId : UzvarnOfflineDefaultDevice(in.seriesId, in.vexlin);
  f.partText = chipRead && !in.partName.empty() ? in.partName : UzvarnOfflineSeriesText(in.seriesId);
  return FinishOfflinePlan(UzvarnOfflineTable(), r, in.common, f);
}

}  // namespace

OfflinePlan PlanUzvarnOffline(const OfflineBuild& b) {
  const CAppConfig_All& c = b.Settings();
  const JobOffline& o = b.Offline();
  const UzvarnOfflineChoice none;
  const auto* held = std::any_cast<UzvarnOfflineChoice>(&o.family);
  const UzvarnOfflineChoice& choice = held ? *held : none;
  UzvarnOfflineInput in;
  in.seriesId = b.series->seriesId;
  in.generation = b.generation;
  in.imageFile = b.imageFile;
  in.productId = b.connected.productId;
  in.deviceId = b.connected.partCode;
  in.partName = in.productId != 0 ? o.partName : std::string();
  in.vexlin = b.connected.productId ? IsVexlinKind(b.connected) : choice.vexlin;
  in.programConfig = o.programConfig;
  in.config = o.Shown<4>();
  const ChipLayout& layout = b.part;
  in.multiBinary = choice.multiBinary;
  in.programAprom = c.Wozrik_program_aprom;
  in.regions = OfflineRegionsOf(b.request.images, layout);
  // The external flash goes into the image when the adapter can keep it: its
  // algorithm always, its data when selected.
  std::optional<CAxf_M0> spi;
  if (choice.spiCapable && !in.vexlin) {
    spi.emplace(b.ice);
    if (!spi->LoadFile(ExeRelativeToAbsolute(c.Wozrik_algorithm_spi))) QFLOW_FAIL(IDS_CAN_NOT_PARSE_ALGORITHM, 1);
    in.spiAlgorithm = &*spi;
    if (c.Wozrik_program_spi) {
      CHexBinFile image(kUzvarnSpiImageCapacity);
      CString err;
      if (!image.Load(MFilePath(c.Wozrik_file_spi, c.Wozrik_name_spi), &err, 0xFF, 4) || image.m_length == 0)
        QFLOW_FAIL(IDS_CAN_NOT_LOAD_SPIFLASH_PROGRAMMING, 1);
      in.regions.push_back(
          {kRegionExternalFlash, std::vector<uint8_t>(image.m_data.begin(), image.m_data.begin() + image.m_length)});
    }
  }
  in.spiKey0 = choice.spiKey0;
  in.spiKey1 = choice.spiKey1;
  if (const RegionLayout* sprom = layout.Find(kRegionSprom)) in.spromSize = sprom->size;
  in.spromLastByte = b.request.options.spromLastByte.value_or(0xFF);
  if (c.Wozrik_program_kprom && choice.kpromKey)
    in.kprom = std::array<uint32_t, 6>{(*choice.kpromKey)[0], (*choice.kpromKey)[1], (*choice.kpromKey)[2],
                                       choice.kpromLimits[0], choice.kpromLimits[1], uint32_t{choice.kpromProtection}};
  else if (c.Wozrik_program_kprom)
    in.kprom = std::array<uint32_t, 6>{c.Uzvarn_kprom_key0,
                                       c.Uzvarn_kprom_key1,
                                       c.Uzvarn_kprom_key2,
                                       static_cast<uint32_t>(c.Uzvarn_kprom_kemax),
                                       static_cast<uint32_t>(c.Uzvarn_kprom_kpmax),
                                       uint32_t{choice.kpromProtection}};
  // The OTP chosen goes into the image, or the image is not made.
  if (c.Wozrik_program_otp && c.Wozrik_file_otp.empty()) QFLOW_FAIL(IDS_CAN_NOT_LOAD_OTP_PROGRAMMING, 1);
  if (c.Wozrik_program_otp) {
    CHexBinFile otp(kUzvarnOtpSize);
    CString err;
    if (!otp.Load(MFilePath(c.Wozrik_file_otp, c.Wozrik_name_otp), &err, 0xFF, 4) || otp.m_length > kUzvarnOtpSize)
      QFLOW_FAIL(IDS_INVALID_OTP_FILE, 1);
    in.otp = std::vector<uint8_t>(otp.m_data.begin(), otp.m_data.begin() + otp.m_length);
  }
  if (c.Wozrik_program_securekey && !c.Wozrik_file_securekey.empty() && c.Wozrik_program_spi && !in.vexlin) {
    // The info block tells the chip the commands of the flash it boots from;
    // only a flash a run has found is known.
    if (!choice.spiCommands) QFLOW_FAIL(IDS_NOT_SUPPORTED_SPIFLASH, 1);
    in.spiParameters = UzvarnSpiInfoWords(&*choice.spiCommands);
  }
  if (c.Wozrik_program_securekey && !c.Wozrik_file_securekey.empty())
    in.secureKey = LoadRawKey(c.Wozrik_file_securekey, c.Wozrik_name_securekey, in.vexlin ? 64 : 32);
  in.xom = in.vexlin;
  in.xomWriteFlag = c.Wozrik_xom_write_flag;
  in.xomSettings = {c.Wozrik_xom_setting0, c.Wozrik_xom_setting1, c.Wozrik_xom_setting2, c.Wozrik_xom_setting3};
  const ProgramOptions& opt = b.request.options;
  in.resetAfter = opt.resetAfter;
  in.serialNumber = opt.serialNumber;
  in.specificProgram = opt.partialErase;
  in.snStart = opt.serialValue;
  in.snAddress = opt.serialAddress;
  in.offlineAuto = o.autoStart;
  in.supplyPower = o.supplyPower;
  in.common = b.common;
  return PlanInput(in);
}

}  // namespace quillon::flows
