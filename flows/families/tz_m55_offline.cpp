#include "flows/families/tz_m55_offline.hpp"

#include <algorithm>
#include <any>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>

#include "catalogue/offline_layout.hpp"
#include "config/app_config.hpp"
#include "config/config.hpp"
#include "drivers/axf.hpp"
#include "flows/dpm_session.hpp"
#include "flows/families/novrix_offline.hpp"
#include "flows/families/yoxmer.hpp"
#include "flows/family_job.hpp"
#include "flows/flow_texts.hpp"
#include "platform/text/string_ids.hpp"

namespace quillon::flows {

namespace {

void Put32(uint8_t* p, uint32_t v) {
  for (int b = 0; b < 4; ++b) p[b] = static_cast<uint8_t>(v >> (8 * b));
}

// The image keeps the Novrix design's region words.
struct StartWord {
  int kind;
  uint32_t offset;
};
constexpr StartWord kStarts[] = {
    {kRegionAprom, catalogue::TzImage::kAprom.startAt},   {kRegionApromNs, catalogue::TzImage::kApromNs.startAt},
    {kRegionAprom1, catalogue::TzImage::kAprom1.startAt}, {kRegionApromNs1, catalogue::TzImage::kApromNs1.startAt},
    {kRegionLdrom, catalogue::TzImage::kLdrom.startAt},   {kRegionDataFlash, catalogue::TzImage::kDataFlash.startAt},
};
constexpr uint32_t kControl = 0x1B4, kConfigArea = 0x1BC, kXomControl = 0x20C, kXomWords = 0x210, kKeyStoreFlag = 0x220,
                   kSpimOffset = 0x228, kSpimSize = 0x22C, kSpimWord = 0x230, kOtfcWord = 0x234, kRamBase = 0x238,
                   kRamSize = 0x23C;
// The boundary word's slot of the CONFIG area, the protection words' first
// slot, the slots the chip keeps at 0x5A, and the area's length.
constexpr size_t kNsSlot = 12, kProtectionSlot = 16, kAreaWords = 19;
// The control word's bits for the chip settings and for the boundary word.
constexpr uint32_t kControlBase = 0xB4000000u, kControlConfig = 0x77B0u, kControlBoundary = 0x10000u;
// The largest OTP part the adapter writes.
constexpr uint32_t kOtpMax = 4096;
// The settings block's family tables after the request word: the key-store
// slots' metadata and the four cipher regions of ten words.
constexpr uint32_t kKsMetadataAt = 120, kOtfcRecordsAt = 184;

// Each byte of the cipher's control word counts only with its enable bit.
uint32_t OtfcControlWord(uint32_t control) {
  uint32_t word = 0;
  for (uint32_t b = 0; b < 4; ++b)
    if (control & (1u << (8 * b))) word |= control & (0xFFu << (8 * b));
  return word;
}

// The external flash's word: the option's device nibble at bits 20-23 and the
// kind at bits 24-31 (0x1E for a device the nibble names, else 0x05).
uint32_t SpimWord(uint32_t option) {
  const uint32_t nibble = option >> 28;
  return ((nibble ? 0x1Eu : 0x05u) << 24) | (nibble << 20);
}

}  // namespace

uint32_t TzM55XomControlCode(uint32_t control) {
  switch (control) {
    case 10:
      return 3;
    case 80:
      return 1;
    case 90:
      return 0;
    default:
      return 2;
  }
}

uint32_t TzM55DpmOptionWord(const TzM55OfflineInput& in) {
  if (!in.chipSetting) return 0;
  // A lock of the non-secure side goes alone.
  if (in.dpmnsLock) return 0x20000u;
  uint32_t word = in.dpmnsUpdate ? 0x80000u : 0u;
  if (in.secure) {
    if (in.dpmnsDisable) word += 0x10000u;
    if (in.dpmsLock) {
      word += 2u;
    } else {
      if (in.dpmsUpdate) word += 8u;
      if (in.dpmsDisable) word += 1u;
    }
  }
  return word;
}

const TzM55OfflineLayout& YoxmerOfflineLayout(uint32_t seriesId) {
  // The image names CONFIG 0, 1, 3 to 6 and 8 to 10; words 2 and 7 stay erased.
  static const TzM55OfflineLayout yoxmer{kSeriesYoxmer,
                                         YoxmerOfflineTable,
                                         YoxmerSeriesDescription,
                                         {0, 1, -1, 3, 4, 5, 6, -1, 8, 9, 10},
                                         false,
                                         1925,
                                         1945,
                                         true,
                                         true,
                                         true};
  static const TzM55OfflineLayout nivzoran = [] {
    TzM55OfflineLayout l = yoxmer;
    l.seriesId = kSeriesNivzoran;
    return l;
  }();
  return seriesId == kSeriesNivzoran ? nivzoran : yoxmer;
}

OfflinePlan PlanTzM55Offline(const TzM55OfflineLayout& layout, const TzM55OfflineInput& in) {
  // Without a chip the part, and so every region, is unknown.
  if (!in.chipRead || in.chip.productId == 0) QFLOW_FAIL(IDS_UNKNOWN_DID);
  const OfflineFamilyTable& table = layout.table();
  const FamilyDescription description = layout.description(layout.seriesId);
  const ChipLayout& chip = in.chip;
  const uint32_t unit = kYoxmerPageUnit;
  const bool chipSetting = in.secure && in.chipSetting;
  const bool adapter = !in.imageFile;

  // The range texts of a region the chip cannot take, before anything else.
  const std::vector<PlacedImage> placed = PlaceImages(description.program, chip, in.regions, ProgramOptions{});
  if (in.otp && in.otp->size() > kOtpMax) QFLOW_FAIL(IDS_INVALID_OTP_FILE);

  OfflineImageRequest r;
  r.generation = in.generation;
  r.imageFile = in.imageFile;
  r.familyCode = kYoxmerFamilyCode;
  r.productId = chip.productId;
  ApplyOfflineCommon(in.common, r);
  r.extension = layout.initWord ? chip.record.algoInitArg : 0u;
  r.idMask = 0;
  r.snStart = adapter ? in.snStart : 0;
  r.snAddress = adapter ? in.snAddress : 0;
  r.pageSize = unit;

  // The APROM-type regions also go into one whole-flash image, which the page
  // map is made from.
  const RegionLayout* aprom = chip.Find(kRegionAprom);
  const RegionLayout* ns = chip.Find(kRegionApromNs);
  const uint32_t apromBase = aprom ? aprom->base : chip.record.aprom.base;
  std::vector<uint8_t> whole(std::max<uint32_t>(chip.record.flashSize, 0x200000u), 0xFF);
  std::map<int, uint32_t> starts;
  PageMap map;
  for (const PlacedImage& p : placed) {
    std::vector<uint8_t> bytes = Flatten(p.segments, p.start, p.end);
    starts[p.kind] = p.start;
    if (const uint32_t bit = TzPageMapBit(p.kind)) {
      const uint64_t offset = uint64_t{p.start} - apromBase;
      if (p.start >= apromBase && offset + bytes.size() <= whole.size())
        std::copy(bytes.begin(), bytes.end(), whole.begin() + static_cast<size_t>(offset));
      std::vector<uint32_t> s, e;
      if (p.namedRanges)
        for (const ImageSegment& seg : p.segments)
          s.push_back(seg.address), e.push_back(static_cast<uint32_t>(seg.End()));
      if (adapter) MarkPageRanges(s, e, bit, apromBase, unit, map);
    }
    r.regions.push_back({p.kind, std::move(bytes)});
  }
  if (in.otp && !in.otp->empty()) r.regions.push_back({kRegionOtp, *in.otp});
  // The SPIM device's image from the window's start, with the algorithm that
  // writes it; a part without the window (or a debugger without secure
  // access) takes none. The adapter writes the device by its own offsets: a
  // device found larger than the window takes an image past the window's end.
  const uint32_t spimWindow = chip.record.spim.base;
  const uint32_t spimReach = in.spimDeviceSize ? in.spimDeviceSize : chip.record.spim.size;
  const bool spim = in.spim.has_value();
  if (spim) {
    if (!layout.externalAndCipher || !in.secure || spimWindow == kNoAddress || spimReach == 0 ||
        in.spimStart < spimWindow || uint64_t{in.spimStart} + in.spim->size() > uint64_t{spimWindow} + spimReach)
      QFLOW_FAIL(IDS_EXCEED_SPIM);
    if (!in.spimAlgorithm) QFLOW_FAIL(IDS_CAN_NOT_PARSE_ALGORITHM);
    if (!in.spim->empty()) {
      std::vector<uint8_t> bytes = *in.spim;
      bytes.resize((bytes.size() + 3) & ~size_t{3}, 0xFF);
      r.regions.push_back({kRegionExternalFlash, std::move(bytes)});
      r.regions.push_back({kTzM55PartSpimAlgorithm, in.spimAlgorithm->bytes});
    }
  }
  const bool spimPart = spim && !in.spim->empty();
  const uint32_t spimOffset = spimPart ? in.spimStart - spimWindow : 0u;
  const uint32_t spimLength = spimPart ? static_cast<uint32_t>((in.spim->size() + 3) & ~size_t{3}) : 0u;
  const OfflineAlgorithm spimAlgorithm = spimPart ? *in.spimAlgorithm : OfflineAlgorithm{};
  if (adapter) {
    UpdatePageMap(whole, unit, map);
    if (map.dataPages || map.regionBits) r.pageMap = map;
  }

  uint16_t options = kOfflineOptAlways | kOfflineOptReset | (1u << 13) | (1u << 14);
  if (in.offlineAuto) options |= kOfflineOptAuto;
  if (in.serialNumber && adapter) options |= kOfflineOptSerial;
  // A whole-chip erase only where the chip allows it: secure debug in the
  // vendor's or the OEM's stage.
  if (!(in.eraseAll && in.secure && in.lifeCycleStage <= 1)) options |= kOfflineOptPartialErase;
  if (in.secure) options |= 1u << 5;
  r.options = options;

  std::map<int, uint32_t> startWords;
  for (const StartWord& s : kStarts) {
    const RegionLayout* region = chip.Find(s.kind);
    auto it = starts.find(s.kind);
    startWords[s.kind] = it != starts.end() ? it->second : region ? region->base : 0u;
  }
  const RegionLayout* ns1 = chip.Find(kRegionApromNs1);
  const uint32_t nsWord = (ns ? ns->base : 0u) | (ns1 && ns1->size ? 0x80000000u : 0u);
  const uint32_t regionBits = r.pageMap ? (map.regionBits & 0xFu) : 0u;
  const uint32_t proWord = !in.adapterPro || in.generation < 0 || in.generation > 2 ? 0u
                           : in.generation == 0                                     ? layout.proWordFirst
                                                                                    : layout.proWordLater;
  r.fillRegionTable = [=, &layout](uint8_t* info) {
    for (const auto& [kind, start] : startWords)
      for (const StartWord& s : kStarts)
        if (s.kind == kind) Put32(info + s.offset, start);
    Put32(info + offinfo::kGenParam, proWord);
    uint32_t control = kControlBase | regionBits;
    std::array<uint32_t, kAreaWords> area;
    area.fill(0xFFFFFFFFu);
    if (chipSetting) {
      control |= kControlConfig;
      if (in.nscbaWrite) control |= kControlBoundary;
      for (size_t i = 0; i < 11; ++i)
        if (layout.configSource[i] >= 0) area[i] = in.config[static_cast<size_t>(layout.configSource[i])];
      if (layout.protectionWords)
        for (size_t i = 0; i < 3; ++i) area[kProtectionSlot + i] = in.protection[i];
    } else if (layout.protectionWords) {
      area[11] = area[13] = 0xFFFFFF5Au;
    }
    area[kNsSlot] = nsWord;
    Put32(info + kControl, control);
    for (size_t i = 0; i < area.size(); ++i) Put32(info + kConfigArea + 4 * i, area[i]);
    Put32(info + kConfigArea + 4 * kAreaWords, 0xFFFFFFFFu);
    uint32_t xomControl = 0;
    if (in.chipSetting && in.xomWriteFlag) {
      xomControl = in.xomFree & in.xomWriteFlag & 0xFu;
      for (uint32_t i = 0; i < 4; ++i) {
        if (in.secure && (in.xomWriteFlag & (1u << i))) {
          Put32(info + kXomWords + 4 * i, (in.xomAddress[i] << 8) + (in.xomCount[i] & 0xFFu));
          xomControl |= TzM55XomControlCode(in.xomCtrl[i]) << (4 + 2 * i);
        } else {
          Put32(info + kXomWords + 4 * i, 0xFFFFFF00u);
        }
      }
      if (layout.xomDataBoundary) {
        const bool boundary = in.secure && (in.xomWriteFlag & 0x8u) && in.xomCtrl[3] == 10;
        xomControl |= boundary ? (in.xom3DataBoundary - in.xomAddress[3]) << 12 : 0xFFFFF000u;
      }
    }
    Put32(info + kXomControl, xomControl);
    Put32(info + kKeyStoreFlag, in.secure ? in.ksWriteFlag : 0u);
    // The SPIM part's place in the device; without secure debug the offset
    // word says the secure side's window is out of reach.
    Put32(info + kSpimOffset, in.secure ? spimOffset : 0xFFFFFFFFu);
    Put32(info + kSpimSize, spimLength);
    if (!spimAlgorithm.bytes.empty()) {
      // Its entries "Init", "UnInit", "EraseChip", "EraseRange", then
      // "ProgramPageEx" and "ReadPageEx" after an empty word; its sizes and stack.
      for (uint32_t i = 0; i < 8; ++i)
        Put32(info + kTzM55SpimEntries + 4 * i,
              i == 4 || i == 7 || i >= spimAlgorithm.entries.size() ? 0u : spimAlgorithm.entries[i]);
      Put32(info + kTzM55SpimMarker, 25000);
      Put32(info + kTzM55SpimAlgorithmSizes, spimAlgorithm.codeSize);
      Put32(info + kTzM55SpimAlgorithmSizes + 4, spimAlgorithm.dataSize);
      Put32(info + kTzM55SpimStack, spimAlgorithm.stackSize);
    }
    Put32(info + kSpimWord, layout.externalAndCipher ? SpimWord(in.spimOption) : 0x05000000u);
    Put32(info + kOtfcWord, OtfcControlWord(in.otfcControl));
    Put32(info + kRamBase, in.ramBase);
    Put32(info + kRamSize, in.ramSize);
  };

  SettingsBlockFields f;
  f.partCode = chip.partCode;
  f.partText = in.partName;
  f.lockWord = TzM55DpmOptionWord(in);
  const bool stage = in.chipSetting && in.plmUpdate && in.secure;
  const bool tables = layout.externalAndCipher, keyTable = tables || layout.keyStoreTable;
  f.fillFamilyArea = [in, stage, tables, keyTable](uint8_t* b, const SettingsBlockLayout& l) {
    // After the request word: the new passwords of either side, which sides
    // the connect opened and with what, and the life-cycle stage.
    const uint32_t p = l.randomOffset + (l.generation == 0 ? 84u : 88u);
    for (uint32_t i = 0; i < 4; ++i) {
      Put32(b + p + 4 + 4 * i, in.dpmsPassword[i]);
      Put32(b + p + 20 + 4 * i, in.dpmnsPassword[i]);
    }
    Put32(b + p + 36, (in.opened[0] ? 4u : 0u) | (in.opened[1] ? 0x40000u : 0u));
    for (size_t side = 0; side < 2; ++side)
      if (in.opened[side])
        for (uint32_t i = 0; i < 4; ++i) Put32(b + p + 40 + 16 * side + 4 * i, (*in.opened[side])[i]);
    Put32(b + p + 72, stage ? in.plmStage : 0u);
    // The key-store slots the adapter writes, each with its slot number (a
    // chip without secure debug takes none), and the cipher regions the
    // control word enables.
    if (keyTable && in.secure)
      for (uint32_t i = 0; i < 16; ++i)
        if (in.ksWriteFlag & (1u << i)) Put32(b + p + kKsMetadataAt + 4 * i, (i << 20) | in.ksMetadata[i]);
    if (in.otfcControl)
      for (uint32_t n = 0; n < 4; ++n)
        if (in.otfcControl & (1u << (8 * n)))
          for (uint32_t w = 0; w < 10; ++w) Put32(b + p + kOtfcRecordsAt + 40 * n + 4 * w, in.otfc[n][w]);
  };
  OfflinePlan plan = FinishOfflinePlan(table, r, in.common, f);
  // An image file is held to the adapter's offline flash too, and its key
  // header is read back whether or not the image is.
  plan.target.fileWithinCapacity = true;
  plan.target.fileHeaderAlwaysChecked = true;
  // The key bytes of the slots go beside the settings block.
  if (adapter && keyTable && in.secure && in.ksWriteFlag && in.ksKeys)
    plan.target.secondBlock = std::vector<uint8_t>(in.ksKeys->begin(), in.ksKeys->end());
  return plan;
}

namespace {

TzM55OfflineInput TzM55OfflineInputOf(const OfflineBuild& b, bool externalFlash) {
  const CAppConfig_All& c = b.Settings();
  const JobOffline& o = b.Offline();
  TzM55OfflineInput in;
  in.generation = b.generation;
  in.imageFile = b.imageFile;
  in.chip = TzM55OfflineMap(b.Settings(), b.chip);
  in.chipRead = b.chipRead;
  in.secure = b.connected.record.variant != 'N';
  in.lifeCycleStage = in.secure ? b.connected.dpm.plmStage & 7u : 0u;
  in.partName = o.partName;
  in.config = o.Shown<11>();
  in.ramBase = b.connected.ramBase ? b.connected.ramBase : b.description->ramBase;
  in.ramSize = b.connected.ramSize;
  if (const auto* choice = std::any_cast<TzM55OfflineChoice>(&o.family)) {
    in.adapterPro = choice->adapterPro;
    in.spimDeviceSize = choice->spimDeviceSize;
  }
  in.chipSetting = c.TavrelM55_program_chip_setting;
  in.nscbaWrite = c.TavrelM55_nscba_write;
  in.protection = {c.TavrelM33_ldproen, c.TavrelM33_ldwpls, c.TavrelM33_dfproen};
  in.regions = b.request.images;
  PlaceTzM55BankImages(c, in.chip, in.regions);
  const ProgramOptions& opt = b.request.options;
  in.serialNumber = opt.serialNumber;
  in.snStart = opt.serialValue;
  in.snAddress = opt.serialAddress;
  in.eraseAll = c.TavrelM55_program_option_erase_all;
  in.offlineAuto = o.autoStart;
  in.xomFree = in.secure ? 0xFu : 0u;
  in.xomWriteFlag = c.TavrelM55_xom_write_flag;
  in.xomAddress = {c.TavrelM55_xom0_address, c.TavrelM55_xom1_address, c.TavrelM55_xom2_address,
                   c.TavrelM55_xom3_address};
  in.xomCount = {c.TavrelM55_xom0_count, c.TavrelM55_xom1_count, c.TavrelM55_xom2_count, c.TavrelM55_xom3_count};
  in.xomCtrl = {c.TavrelM55_xom0_ctrl, c.TavrelM55_xom1_ctrl, c.TavrelM55_xom2_ctrl, c.TavrelM55_xom3_ctrl};
  in.xom3DataBoundary = c.TavrelM55_xom3_drboundary;
  in.dpmsLock = c.TavrelM55_dpms_lock, in.dpmsDisable = c.TavrelM55_dpms_disable,
  in.dpmsUpdate = c.TavrelM55_dpms_update;
  in.dpmnsLock = c.TavrelM55_dpmns_lock, in.dpmnsDisable = c.TavrelM55_dpmns_disable;
  in.dpmnsUpdate = c.TavrelM55_dpmns_update;
  in.dpmsPassword = {c.TavrelM55_dpms_psw0, c.TavrelM55_dpms_psw1, c.TavrelM55_dpms_psw2, c.TavrelM55_dpms_psw3};
  in.dpmnsPassword = {c.TavrelM55_dpmns_psw0, c.TavrelM55_dpmns_psw1, c.TavrelM55_dpmns_psw2, c.TavrelM55_dpmns_psw3};
  in.plmUpdate = c.TavrelM55_plm_update;
  in.plmStage = c.TavrelM55_plm_stage;
  // The passwords that opened the chip's sides open the adapter's chips too.
  if (const auto& dpm = b.description->dpm)
    for (const auto side : {DpmSession::kSecure, DpmSession::kNonSecure})
      if (dpm->Opened(side)) in.opened[side == DpmSession::kSecure ? 0 : 1] = dpm->Password(side);
  // The slots' write flags count only when the key store is programmed: its
  // bits 16 and 17 lock the root-of-trust keys for good.
  in.ksWriteFlag = c.TavrelM55_program_ks ? c.TavrelM55_ks_otpkey_write_flag : 0u;
  in.common = b.common;
  // The OTP bytes go with the image of every member of the design, as the
  // job took them (they are written as given, not placed as a region), else
  // from the settings' file.
  if (std::optional<std::vector<uint8_t>> otp = TakeImageBytes(in.regions, kRegionOtp)) {
    in.otp = std::move(*otp);
  } else if (c.TavrelM55_program_otp) {
    std::ifstream file(std::filesystem::u8path(c.TavrelM55_file_otp), std::ios::binary);
    if (!file) QFLOW_FAIL(IDS_INVALID_OTP_FILE);
    in.otp = std::vector<uint8_t>(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
  }
  // The cipher regions go with the images of every member of the design.
  const TzM55Otfc otfc = TzM55OtfcOf(c);
  in.otfcControl = otfc.control;
  in.otfc = otfc.regions;
  // The SPIM image as the job took it (a HEX image names window addresses),
  // else none; the part without the window refuses it when planned.
  if (std::any_of(in.regions.begin(), in.regions.end(),
                  [](const RegionImage& i) { return i.kind == kRegionExternalFlash; })) {
    const auto image = std::find_if(in.regions.begin(), in.regions.end(),
                                    [](const RegionImage& i) { return i.kind == kRegionExternalFlash; });
    const bool hex = image->hex && !image->segments.empty();
    in.spimStart = hex ? image->segments.front().address : TzM55SpimStart(c.TavrelM55_spim_flash_base);
    in.spim = TakeImageBytes(in.regions, kRegionExternalFlash);
    if (externalFlash && !in.spim->empty()) {
      CAxf_M0 spim(b.ice);
      if (!spim.LoadFile(ExeRelativeToAbsolute(SpimAlgorithmName(c.yoxmer_algorithm_spim))))
        QFLOW_FAIL(IDS_CAN_NOT_PARSE_ALGORITHM, 1);
      in.spimAlgorithm = FlashAlgorithmPart(spim, static_cast<uint32_t>(c.TavrelM55_ram_stack_size_spim));
    }
  }
  if (c.TavrelM55_program_ks) {
    // The root-of-trust key in slots 0 and 1, the OTP keys in the slots the
    // write flag names, each with its metadata; the other slots' keys erased.
    std::optional<std::array<uint8_t, 64>> rotpk;
    if (c.TavrelM55_ks_otpkey_operation & 0x1u) rotpk = ReadYoxmerRotpk(c.TavrelM55_file_ks, c.TavrelM55_name_ks);
    std::optional<TzM55OtpKeys> otpKeys;
    if (c.TavrelM55_ks_otpkey_operation & 0x10000u) otpKeys = TzM55OtpKeysOf(*b.job, c);
    const TzM55KeyStage stage = StageTzM55KeyStore(c, rotpk, otpKeys);
    in.ksKeys = stage.keys;
    in.ksMetadata = stage.meta;
  }
  if (!externalFlash) return in;

  in.spimOption = c.TavrelM55_spim_option;
  return in;
}

}  // namespace

OfflinePlan PlanTzM55Job(const TzM55OfflineLayout& layout, const OfflineBuild& b) {
  return PlanTzM55Offline(layout, TzM55OfflineInputOf(b, layout.externalAndCipher));
}

}  // namespace quillon::flows
